// Pool edits and failover relationships of the ISC delegate on a large server: 2,000 subnets,
// 5,000 ranges, 20 failover peers whose pools spread over the subnets, and a 1M-lease file. A
// createPool/deletePool cycle (our edit and two writes, the configuration test a no-op) is set
// beside dhcpd -t on the same file in the same run; GetFailoverRelationships reports how often
// it opened the lease file (inotify on the file).

#include "isc/rkISCDHCPServerDelegate4.h"

#include "rkBenchDhcpd.h"
#include "rkBenchDirectory.h"
#include "rkBenchIscFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr unsigned kSubnets = 2000;
constexpr unsigned kRanges = 5000;
constexpr unsigned kPeers = 20;
constexpr unsigned kLeases = 1000000;

using Files = rkbench::IscFiles;
using rkbench::subnetText;

const fs::path& benchDirectory() { return rkbench::benchDirectory("isc_pools_bench"); }

std::string peerName(unsigned inIndex) { return "peer" + std::to_string(inIndex); }

const Files& files() {
    static const Files theFiles = [] {
        const fs::path& theDir = benchDirectory();
        Files theResult = Files::in(theDir);
        std::FILE* theConf = std::fopen(theResult.itsConf.c_str(), "w");
        std::fputs("ddns-update-style none;\n", theConf);
        for (unsigned p = 0; p < kPeers; ++p)
            std::fprintf(theConf,
                         "failover peer \"%s\" {\n\tprimary;\n\taddress 10.250.0.1;\n\tport %u;\n\tpeer address "
                         "10.250.0.2;\n\tpeer port %u;\n\tmax-response-delay 30;\n\tmax-unacked-updates 10;\n"
                         "\tmclt 3600;\n\tsplit 128;\n}\n",
                         peerName(p).c_str(), 1000 + 2 * p, 1001 + 2 * p);
        // Subnets below 1,000 hold three ranges, the others two: 5,000 in all. The first range of
        // every subnet is a pool of one of the peers.
        unsigned theRanges = 0;
        for (unsigned s = 0; s < kSubnets; ++s) {
            const std::string theNet = subnetText(s);
            std::fprintf(theConf, "subnet %s.0 netmask 255.255.255.0 {\n\tpool {\n\t\trange %s.10 %s.59;\n"
                                  "\t\tfailover peer \"%s\";\n\t\tdeny dynamic bootp clients;\n\t}\n"
                                  "\trange %s.60 %s.99;\n",
                         theNet.c_str(), theNet.c_str(), theNet.c_str(), peerName(s % kPeers).c_str(), theNet.c_str(),
                         theNet.c_str());
            theRanges += 2;
            if (s < kRanges - 2 * kSubnets) {
                std::fprintf(theConf, "\trange %s.100 %s.149;\n", theNet.c_str(), theNet.c_str());
                ++theRanges;
            }
            std::fputs("}\n", theConf);
        }
        std::fclose(theConf);
        std::FILE* theOut = std::fopen(theResult.itsLeases.c_str(), "w");
        for (unsigned i = 0; i < kLeases; ++i)
            std::fprintf(theOut,
                         "lease 10.%u.%u.%u {\n  starts 4 2026/12/17 10:00:00;\n  ends 3 2036/12/17 12:00:00;\n"
                         "  binding state active;\n  hardware ethernet 52:54:00:%02x:%02x:%02x;\n}\n",
                         (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF, (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
        std::fclose(theOut);
        theResult.writeScript();
        return theResult;
    }();
    return theFiles;
}

std::unique_ptr<rkISCDHCPServerDelegate4> makeDelegate() { return rkbench::makeIscDelegate(files(), "bench"); }

// One dhcpd -t on the file, in milliseconds; negative when it failed.
double dhcpdTest() {
    const double theSeconds = rkbench::timeDhcpd({"-t", "-cf", files().itsConf});
    return theSeconds < 0 ? -1 : theSeconds * 1000;
}

void BM_DhcpdConfigTest(benchmark::State& ioState) {
    (void)files();
    for (auto _ : ioState)
        if (dhcpdTest() < 0) ioState.SkipWithError("dhcpd -t failed");
}

void BM_CreateDeletePoolCycle(benchmark::State& ioState) {
    auto theDelegate = makeDelegate();
    rkScopeRef theScope;
    theScope.itsAddress = qvIPv6(10, 7, 207, 0);  // the last subnet: two ranges
    if (theDelegate->getPools(theScope).size() != 2) ioState.SkipWithError("unexpected subnet");
    rkPool thePool;
    thePool.itsFrom = qvIPv6(10, 7, 207, 200);
    thePool.itsTo = qvIPv6(10, 7, 207, 220);
    thePool.itsFailoverPeer = peerName(3);
    double theCycles = 0;
    const auto theStart = std::chrono::steady_clock::now();
    for (auto _ : ioState) {
        std::string theText;
        theDelegate->createPool(theScope.itsAddress, thePool, theText, rkFailoverPeer());
        theDelegate->deletePool(theScope.itsAddress, thePool, false);
        ++theCycles;
    }
    const double theCycle =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - theStart).count() / theCycles;
    if (theDelegate->getPools(theScope).size() != 2) ioState.SkipWithError("pool left behind");
    double theDhcpd = 0;
    for (int i = 0; i < 3; ++i) theDhcpd += dhcpdTest() / 3;
    ioState.counters["cycle_ms"] = theCycle;
    ioState.counters["dhcpd_t_ms"] = theDhcpd;
    ioState.counters["cycle_vs_dhcpd_t"] = theCycle / theDhcpd;
}

void BM_GetFailoverRelationships(benchmark::State& ioState) {
    (void)files();
    auto theDelegate = makeDelegate();
    const int theWatch = ::inotify_init1(IN_NONBLOCK);
    ::inotify_add_watch(theWatch, files().itsLeases.c_str(), IN_OPEN);
    // The tree is parsed before: each call is a read of a server already loaded.
    std::vector<rkFailoverPeer> thePeers;
    theDelegate->getFailoverPeers(thePeers);
    double theOpens = 0;
    for (auto _ : ioState) {
        std::vector<rkFailoverRelationship> theRelationships;
        theDelegate->getFailoverRelationships(theRelationships);
        if (theRelationships.size() != kPeers || theRelationships[0].itsScopes.size() != kSubnets / kPeers)
            ioState.SkipWithError("unexpected relationships");
        ioState.PauseTiming();
        alignas(inotify_event) char theEvents[4096];
        for (ssize_t theRead; (theRead = ::read(theWatch, theEvents, sizeof theEvents)) > 0;)
            for (char* p = theEvents; p < theEvents + theRead; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++theOpens;
        ioState.ResumeTiming();
    }
    ::close(theWatch);
    ioState.counters["lease_file_opens_per_call"] = theOpens / static_cast<double>(ioState.iterations());
}

}  // namespace

BENCHMARK(BM_DhcpdConfigTest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CreateDeletePoolCycle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GetFailoverRelationships)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
