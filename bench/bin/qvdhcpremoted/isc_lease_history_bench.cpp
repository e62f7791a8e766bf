// The lease history of the ISC delegate over lease files of 100,000 and 1,000,000 leases, set
// beside dhcpd -T (the server's own lease-file test) on a copy of the 100,000-lease file in the
// same run; and the client-identifier report over 50,000 hosts and the 1,000,000 leases.

#include "isc/rkISCDHCPServerDelegate4.h"

#include "rkBenchDhcpd.h"
#include "rkBenchDirectory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr unsigned kHosts = 50000;

const fs::path& benchDirectory() { return rkbench::benchDirectory("isc_lease_history_bench"); }

std::string leaseFile(unsigned inCount) {
    const std::string thePath = (benchDirectory() / ("dhcpd." + std::to_string(inCount) + ".leases")).string();
    if (fs::exists(thePath)) return thePath;
    std::FILE* theOut = std::fopen(thePath.c_str(), "w");
    static const char* const kStates[] = {"active", "free", "expired", "backup"};
    for (unsigned i = 0; i < inCount; ++i)
        std::fprintf(theOut,
                     "lease 10.%u.%u.%u {\n  starts 4 2026/12/17 10:00:00;\n  ends 3 2036/12/17 12:00:00;\n"
                     "  tstp 3 2036/12/17 12:00:00;\n  cltt 4 2026/12/17 10:00:00;\n"
                     "  binding state %s;\n  next binding state free;\n  hardware ethernet 52:54:00:%02x:%02x:%02x;\n"
                     "  client-hostname \"client%u\";\n}\n",
                     (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF, kStates[i % 4], (i >> 16) & 0xFF, (i >> 8) & 0xFF,
                     i & 0xFF, i);
    std::fclose(theOut);
    return thePath;
}

// The subnet that holds every lease; with the hosts for the report.
std::string confFile(bool inHosts) {
    const std::string thePath = (benchDirectory() / (inHosts ? "hosts.conf" : "subnet.conf")).string();
    if (fs::exists(thePath)) return thePath;
    std::FILE* theConf = std::fopen(thePath.c_str(), "w");
    std::fputs("ddns-update-style none;\nsubnet 10.0.0.0 netmask 255.0.0.0 {\n  range 10.250.0.1 10.250.0.200;\n", theConf);
    if (inHosts)
        for (unsigned i = 0; i < kHosts; ++i)
            std::fprintf(theConf, "  host h%u { hardware ethernet 52:54:01:%02x:%02x:%02x; fixed-address 10.200.%u.%u; }\n", i,
                         (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    std::fputs("}\n", theConf);
    std::fclose(theConf);
    return thePath;
}

std::unique_ptr<rkISCDHCPServerDelegate4> makeDelegate(const std::string& inConf, const std::string& inLeases) {
    rkServerInfo theInfo;
    theInfo.itsServerType = DHCPServerType::iscDHCP;
    auto theDelegate = std::make_unique<rkISCDHCPServerDelegate4>(theInfo);
    theDelegate->itsConfigFileName = inConf;
    theDelegate->itsLeaseFileName = inLeases;
    return theDelegate;
}

// One dhcpd -T on a fresh copy of the 100,000-lease file, in milliseconds; negative on failure.
double dhcpdLeaseTest() {
    const fs::path theCopy = benchDirectory() / "copy" / "dhcpd.leases";
    fs::create_directories(theCopy.parent_path());
    fs::copy_file(leaseFile(100000), theCopy, fs::copy_options::overwrite_existing);
    const std::string theConf = confFile(false);
    const double theSeconds = rkbench::timeDhcpd({"-T", "-cf", theConf, "-lf", theCopy.string()});
    return theSeconds < 0 ? -1 : theSeconds * 1000;
}

void BM_DhcpdLeaseTest(benchmark::State& ioState) {
    (void)leaseFile(100000);
    for (auto _ : ioState)
        if (dhcpdLeaseTest() < 0) ioState.SkipWithError("dhcpd -T failed");
}

void BM_LeaseHistory(benchmark::State& ioState) {
    const unsigned theCount = static_cast<unsigned>(ioState.range(0));
    auto theDelegate = makeDelegate(confFile(false), leaseFile(theCount));
    double theRuns = 0;
    std::size_t theEntries = 0;
    const auto theStart = std::chrono::steady_clock::now();
    for (auto _ : ioState) {
        std::vector<rkLeaseHistoryEntry> theHistory;
        theDelegate->getLeaseHistory(qvDateTime(), theHistory);
        theEntries = theHistory.size();
        ++theRuns;
    }
    const double theCall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - theStart).count() / theRuns;
    if (theEntries != theCount / 4 * 3) ioState.SkipWithError("unexpected entries");
    ioState.counters["entries"] = static_cast<double>(theEntries);
    ioState.counters["call_ms"] = theCall;
    if (theCount == 100000) {
        double theDhcpd = 0;
        for (int i = 0; i < 3; ++i) theDhcpd += dhcpdLeaseTest() / 3;
        ioState.counters["dhcpd_T_ms"] = theDhcpd;
        ioState.counters["history_vs_dhcpd_T"] = theCall / theDhcpd;
    }
}

void BM_ClientReport(benchmark::State& ioState) {
    auto theDelegate = makeDelegate(confFile(true), leaseFile(1000000));
    std::size_t theHosts = 0;
    std::size_t theLeases = 0;
    for (auto _ : ioState) {
        std::vector<qvDHCPReservation> theReservations;
        std::vector<rkLeaseAddress> theFound;
        // The MAC of host 300, then the MAC of lease 300 (10.0.1.44, active): one host, one lease.
        theDelegate->getIPFromClientIdentifierReport("52:54:01:00:01:2c", theReservations, theFound);
        theDelegate->getIPFromClientIdentifierReport("52-54-00-00-01-2c", theReservations, theFound);
        theHosts = theReservations.size();
        theLeases = theFound.size();
    }
    if (theHosts != 1 || theLeases != 1) ioState.SkipWithError("unexpected report");
}

}  // namespace

BENCHMARK(BM_DhcpdLeaseTest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LeaseHistory)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ClientReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
