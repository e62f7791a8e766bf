// The two readers of dhcpd.leases beside dhcpd's own lease-file test on the same files: the
// mapped scanner behind the lease lists, the token reader with its map of leases, and
// "dhcpd -T -cf -lf". Leases per second and peak memory for 100,000 and 1,000,000 declarations,
// every uid distinct (equal uids cost dhcpd minutes), in subnets whose ranges hold them all.

#include "isc/isc_lease_parser.h"
#include "isc/qvISCLeasesParser.h"

#include "rkBenchDirectory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPerSubnet = 65534;

struct Files {
    std::string itsConf;
    std::string itsLeases;
};

// Kept for the whole run and removed at its end.
const fs::path& benchDirectory() { return rkbench::benchDirectory("lease_file_bench"); }

// One /16 subnet per 65534 leases, its range exactly the addresses the leases take.
const Files& filesFor(std::uint32_t inCount) {
    static std::map<std::uint32_t, Files> theCache;
    auto theEntry = theCache.find(inCount);
    if (theEntry != theCache.end()) return theEntry->second;
    Files theFiles;
    theFiles.itsConf = (benchDirectory() / ("dhcpd." + std::to_string(inCount) + ".conf")).string();
    theFiles.itsLeases = (benchDirectory() / ("dhcpd." + std::to_string(inCount) + ".leases")).string();
    const std::uint32_t theSubnets = (inCount + kPerSubnet - 1) / kPerSubnet;
    {
        std::ofstream theConf(theFiles.itsConf);
        theConf << "authoritative;\nddns-update-style none;\n";
        for (std::uint32_t s = 0; s < theSubnets; ++s)
            theConf << "subnet 10." << s << ".0.0 netmask 255.255.0.0 {\n  range 10." << s << ".0.1 10." << s
                    << ".255.254;\n}\n";
    }
    std::FILE* theOut = std::fopen(theFiles.itsLeases.c_str(), "w");
    std::fputs("# The format of this file is documented in the dhcpd.leases(5) manual page.\n"
               "authoring-byte-order little-endian;\n\n",
               theOut);
    for (std::uint32_t i = 0; i < inCount; ++i) {
        const std::uint32_t theSubnet = i / kPerSubnet;
        const std::uint32_t theHost = i % kPerSubnet + 1;
        const unsigned a = (i >> 16) & 0xFF, b = (i >> 8) & 0xFF, c = i & 0xFF;
        std::fprintf(theOut,
                     "lease 10.%u.%u.%u {\n  starts 4 2026/12/17 10:00:00;\n  ends 3 2036/12/17 12:00:00;\n"
                     "  cltt 4 2026/12/17 10:00:00;\n  binding state active;\n  next binding state free;\n"
                     "  rewind binding state free;\n  hardware ethernet 52:54:00:%02x:%02x:%02x;\n"
                     "  uid \"\\001RT\\000%03o\\%03o\\%03o\";\n  client-hostname \"host-%u\";\n}\n",
                     theSubnet, theHost >> 8, theHost & 0xFF, a, b, c, a, b, c, i);
    }
    std::fclose(theOut);
    return theCache.emplace(inCount, theFiles).first->second;
}

// Peak resident memory of this process since the last reset, in MB.
void resetPeak() {
    std::ofstream theReset("/proc/self/clear_refs");
    theReset << "5";
}
double peakMegabytes() {
    std::ifstream theStatus("/proc/self/status");
    for (std::string theLine; std::getline(theStatus, theLine);)
        if (theLine.rfind("VmHWM:", 0) == 0) return std::stod(theLine.substr(6)) / 1024.0;
    return 0;
}

void report(benchmark::State& ioState, std::uint32_t inCount, double inPeak) {
    ioState.counters["leases_per_s"] =
        benchmark::Counter(static_cast<double>(inCount) * static_cast<double>(ioState.iterations()),
                           benchmark::Counter::kIsRate);
    ioState.counters["peak_MB"] = inPeak;
}

void BM_Scanner(benchmark::State& ioState) {
    const auto theCount = static_cast<std::uint32_t>(ioState.range(0));
    const Files& theFiles = filesFor(theCount);
    resetPeak();
    for (auto _ : ioState) {
        std::vector<rkLease> theLeases;
        iscAppendAllLeases(theFiles.itsLeases, theLeases);
        if (theLeases.size() != theCount) ioState.SkipWithError("lease count");
        benchmark::DoNotOptimize(theLeases.data());
    }
    report(ioState, theCount, peakMegabytes());
}


void BM_ScanOnly(benchmark::State& ioState) {
    const auto theCount = static_cast<std::uint32_t>(ioState.range(0));
    const Files& theFiles = filesFor(theCount);
    std::ifstream theIn(theFiles.itsLeases, std::ios::binary);
    std::string theText((std::istreambuf_iterator<char>(theIn)), std::istreambuf_iterator<char>());
    for (auto _ : ioState) {
        const isc_lease_map theMap = scan_lease_file(theText.size(), theText.data());
        if (theMap.size() != theCount) ioState.SkipWithError("lease count");
        benchmark::DoNotOptimize(theMap.size());
    }
    report(ioState, theCount, 0);
}
BENCHMARK(BM_ScanOnly)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_Parser(benchmark::State& ioState) {
    const auto theCount = static_cast<std::uint32_t>(ioState.range(0));
    const Files& theFiles = filesFor(theCount);
    resetPeak();
    for (auto _ : ioState) {
        std::map<qvIPv6, rkLease> theLeases;
        qvISCLeasesParser4 theParser(theFiles.itsLeases);
        if (!theParser.collectLeases(theLeases) || theLeases.size() != theCount) ioState.SkipWithError("lease count");
    }
    report(ioState, theCount, peakMegabytes());
}

void BM_DhcpdTest(benchmark::State& ioState) {
    const auto theCount = static_cast<std::uint32_t>(ioState.range(0));
    const Files& theFiles = filesFor(theCount);
    double thePeak = 0;
    for (auto _ : ioState) {
        const pid_t thePid = ::fork();
        if (thePid == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            ::execl("/usr/sbin/dhcpd", "dhcpd", "-4", "-q", "-T", "-cf", theFiles.itsConf.c_str(), "-lf",
                    theFiles.itsLeases.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int theStatus = 0;
        struct rusage theUsage {};
        ::wait4(thePid, &theStatus, 0, &theUsage);
        if (!WIFEXITED(theStatus) || WEXITSTATUS(theStatus) != 0) ioState.SkipWithError("dhcpd -T failed");
        thePeak = std::max(thePeak, static_cast<double>(theUsage.ru_maxrss) / 1024.0);
    }
    report(ioState, theCount, thePeak);
}

}  // namespace

// dhcpd first, while this process is small: a forked child's peak counts the pages it shares.
BENCHMARK(BM_DhcpdTest)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Scanner)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Parser)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
