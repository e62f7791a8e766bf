// The two largest DHCP replies: a server's whole lease list (about a million leases) and one
// scope info holding 50,000 reservations, written and read. Besides records/s and bytes/s each
// case reports its heap allocations per record, counted by the replaced operator new.

#include "dhcp/qvDHCPLeaseTypes.h"
#include "dhcp/qvDHCPTypes.h"
#include "dhcp/qvDHCPWire.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include "lib/qvBenchAllocations.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

using qvbench::gAllocations;

constexpr std::size_t kLeases = 1000000;
constexpr std::size_t kReservations = 50000;

std::string mac(std::size_t inNumber) {
    char theText[18];
    std::snprintf(theText, sizeof theText, "00:16:3E:%02X:%02X:%02X", static_cast<unsigned>((inNumber >> 16) & 0xFF),
                  static_cast<unsigned>((inNumber >> 8) & 0xFF), static_cast<unsigned>(inNumber & 0xFF));
    return theText;
}

qvIPv6 address(std::size_t inNumber) {
    return qvIPv6(10, static_cast<unsigned>((inNumber >> 16) & 0xFF), static_cast<unsigned>((inNumber >> 8) & 0xFF),
                  static_cast<unsigned>(inNumber & 0xFF));
}

const std::vector<rkLease>& leases() {
    static const std::vector<rkLease> theLeases = [] {
        std::vector<rkLease> theList(kLeases);
        for (std::size_t i = 0; i < kLeases; ++i) {
            rkLease& l = theList[i];
            l.itsIP = address(i);
            l.itsHostName = "host-" + std::to_string(i);
            l.itsExpires = "2026/12/20 10:00:00";
            l.itsState = "active";
            l.itsClientIdentifier = qvReservationIdentifier(mac(i), qvReservationIdentifier::kMAC, false);
        }
        return theList;
    }();
    return theLeases;
}

const rkScopeInfo& scopeInfo() {
    static const rkScopeInfo theInfo = [] {
        rkScopeInfo theScope;
        theScope.itsAddress = qvIPv6(10, 0, 0, 0);
        theScope.itsLastAddress = qvIPv6(10, 255, 255, 255);
        theScope.itsName = "large";
        theScope.itsPools.push_back({});
        for (std::size_t i = 0; i < kReservations; ++i) {
            qvDHCPReservation r;
            r.itsName = "res-" + std::to_string(i);
            r.itsAddresses = {address(i)};
            r.itsClientIdentifier = qvReservationIdentifier(mac(i), qvReservationIdentifier::kMAC, false);
            theScope.itsReservations.push_back(std::move(r));
        }
        return theScope;
    }();
    return theInfo;
}

void writeLeases(qvNetWriter& ioWriter, const std::vector<rkLease>& inLeases) {
    ioWriter.writeUInt32(static_cast<std::uint32_t>(inLeases.size()));
    for (const rkLease& theLease : inLeases) ioWriter << theLease;
}

void report(benchmark::State& ioState, std::size_t inRecords, std::size_t inBytes, std::uint64_t inAllocations) {
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations() * inRecords));
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations() * inBytes));
    ioState.counters["allocs/record"] =
        static_cast<double>(inAllocations) / static_cast<double>(ioState.iterations() * inRecords);
}

void BM_WriteLeaseList(benchmark::State& ioState) {
    const std::vector<rkLease>& theLeases = leases();
    std::uint64_t theAllocations = 0;
    for (auto _ : ioState) {
        const std::uint64_t theStart = gAllocations.load();
        qvDynamicNetWriter theFresh;  // a reply grows its own buffer
        writeLeases(theFresh, theLeases);
        benchmark::DoNotOptimize(theFresh.data());
        theAllocations += gAllocations.load() - theStart;
    }
    qvDynamicNetWriter theSize;
    writeLeases(theSize, theLeases);
    report(ioState, kLeases, theSize.length(), theAllocations);
}

void BM_ReadLeaseList(benchmark::State& ioState) {
    qvDynamicNetWriter theWriter;
    writeLeases(theWriter, leases());
    std::uint64_t theAllocations = 0;
    for (auto _ : ioState) {
        const std::uint64_t theStart = gAllocations.load();
        qvNetReader theReader(theWriter.data(), theWriter.length());
        std::vector<rkLease> theRead;
        for (std::uint32_t n = theReader.readCount(qvDHCPWire::kLeaseBytes, "leases"); n > 0; --n) {
            rkLease theLease;
            theReader >> theLease;
            theRead.push_back(std::move(theLease));
        }
        benchmark::DoNotOptimize(theRead.data());
        theAllocations += gAllocations.load() - theStart;
        ioState.PauseTiming();
        theRead = {};  // freeing a million leases is not reading them
        ioState.ResumeTiming();
    }
    report(ioState, kLeases, theWriter.length(), theAllocations);
}

void BM_WriteScopeInfo(benchmark::State& ioState) {
    const rkScopeInfo& theInfo = scopeInfo();
    std::uint64_t theAllocations = 0;
    std::size_t theBytes = 0;
    for (auto _ : ioState) {
        const std::uint64_t theStart = gAllocations.load();
        qvDynamicNetWriter theWriter;
        theWriter << theInfo;
        benchmark::DoNotOptimize(theWriter.data());
        theBytes = theWriter.length();
        theAllocations += gAllocations.load() - theStart;
    }
    report(ioState, kReservations, theBytes, theAllocations);
}

void BM_ReadScopeInfo(benchmark::State& ioState) {
    qvDynamicNetWriter theWriter;
    theWriter << scopeInfo();
    std::uint64_t theAllocations = 0;
    for (auto _ : ioState) {
        const std::uint64_t theStart = gAllocations.load();
        qvNetReader theReader(theWriter.data(), theWriter.length());
        rkScopeInfo theRead;
        theReader >> theRead;
        benchmark::DoNotOptimize(theRead.itsReservations.data());
        theAllocations += gAllocations.load() - theStart;
        ioState.PauseTiming();
        theRead = rkScopeInfo();
        ioState.ResumeTiming();
    }
    report(ioState, kReservations, theWriter.length(), theAllocations);
}

}  // namespace

BENCHMARK(BM_WriteLeaseList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadLeaseList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WriteScopeInfo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadScopeInfo)->Unit(benchmark::kMillisecond);
