// The ISC scope list at 410 subnets, 10,000 hosts and 100,000 leases (every uid distinct, a host
// made over OMAPI and a failover state block among them, as dhcpd writes them), in one run with
// its anchors on the same files: the token reader of dhcpd.leases that the scope counts used to
// read the file with, the lease scanner behind GetAllLeases, and dhcpd's own lease-file test.
// Each figure is the mean of its iterations; the ratios divide ours by the anchor.
//
//   first:     a new delegate lists the scopes: dhcpd.conf parsed, the lease file read whole
//   unchanged: the same delegate lists them again, nothing changed
//   grown:     dhcpd appended 100 declarations since the last list

#include "isc/isc_lease_parser.h"
#include "isc/qvISCLeasesParser.h"
#include "isc/rkISCDHCPServerDelegate4.h"
#include "runtime/qvMemMutex.h"

#include "rkBenchDhcpd.h"
#include "rkBenchDirectory.h"
#include "rkBenchIscFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr unsigned kSubnets = 410;
constexpr unsigned kHosts = 10000;
constexpr unsigned kLeases = 100000;
constexpr unsigned kAppended = 100;

using Files = rkbench::IscFiles;
using rkbench::subnetText;

const fs::path& benchDirectory() { return rkbench::benchDirectory("isc_scope_counts_bench"); }

// The i-th declaration: the subnets take the leases in turn, .10 upwards.
void writeLease(std::FILE* inOut, unsigned i, const char* inState) {
    const unsigned a = (i >> 16) & 0xFF, b = (i >> 8) & 0xFF, c = i & 0xFF;
    std::fprintf(inOut,
                 "lease %s.%u {\n  starts 4 2026/12/17 10:00:00;\n  ends 3 2036/12/17 12:00:00;\n"
                 "  tstp 3 2036/12/17 12:00:00;\n  cltt 4 2026/12/17 10:00:00;\n  binding state %s;\n"
                 "  next binding state free;\n  rewind binding state free;\n  hardware ethernet 52:54:00:%02x:%02x:%02x;\n"
                 "  uid \"\\001RT\\000%03o\\%03o\\%03o\";\n  client-hostname \"client-%u\";\n}\n",
                 subnetText(i % kSubnets).c_str(), 10 + i / kSubnets, inState, a, b, c, a, b, c, i);
}

const Files& files() {
    static const Files theFiles = [] {
        const fs::path& theDir = benchDirectory();
        Files theResult = Files::in(theDir);
        {
            std::ofstream theMain(theResult.itsConf);
            theMain << "authoritative;\nddns-update-style none;\n";
            for (unsigned s = 0; s < kSubnets; ++s)
                theMain << "subnet " << subnetText(s) << ".0 netmask 255.255.255.0 {\n\trange " << subnetText(s) << ".10 "
                        << subnetText(s) << ".254;\n}\n";
        }
        {
            std::FILE* theHosts = std::fopen(theResult.itsConf.c_str(), "a");
            for (unsigned h = 0; h < kHosts; ++h)
                std::fprintf(theHosts, "host h%u {\n\thardware ethernet 02:00:00:%02x:%02x:%02x;\n\tfixed-address %s.%u;\n}\n",
                             h, (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF, subnetText(h % kSubnets).c_str(),
                             2 + h / kSubnets % 8);
            std::fclose(theHosts);
        }
        std::FILE* theOut = std::fopen(theResult.itsLeases.c_str(), "w");
        std::fputs("# The format of this file is documented in the dhcpd.leases(5) manual page.\n"
                   "authoring-byte-order little-endian;\nserver-duid \"\\000\\001\\000\\001{}\\\"#\";\n\n",
                   theOut);
        for (unsigned i = 0; i < kLeases; ++i) {
            writeLease(theOut, i, i % 3 ? "active" : "free");
            if (i == kLeases / 2)
                std::fputs("host omapi-made {\n  dynamic;\n  hardware ethernet 52:54:00:ff:ff:01;\n"
                           "  fixed-address 10.0.0.250;\n}\nfailover peer \"fo\" state {\n"
                           "  my state normal at 4 2026/12/17 10:00:00;\n  partner state normal at 4 2026/12/17 10:00:00;\n}\n",
                           theOut);
        }
        std::fclose(theOut);
        theResult.writeScript();
        // Old files: what a read sees of them cannot be repeated by a later write.
        const auto theOld = fs::file_time_type::clock::now() - std::chrono::hours(1);
        fs::last_write_time(theResult.itsConf, theOld);
        fs::last_write_time(theResult.itsLeases, theOld);
        return theResult;
    }();
    return theFiles;
}

std::unique_ptr<rkISCDHCPServerDelegate4> makeDelegate() { return rkbench::makeIscDelegate(files()); }

double threadSeconds() {
    timespec theTime{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &theTime);
    return static_cast<double>(theTime.tv_sec) + static_cast<double>(theTime.tv_nsec) / 1e9;
}

// The wall time of the work; its CPU time goes into ioCPU. On a machine shared with other work
// the CPU time is the steadier figure.
template <typename Work>
double secondsOf(Work&& inWork, double& ioCPU) {
    const double theCPU = threadSeconds();
    const auto theStart = std::chrono::steady_clock::now();
    inWork();
    const double theWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count();
    ioCPU += threadSeconds() - theCPU;
    return theWall;
}

struct Figures {
    double itsOurs = 0, itsOursCPU = 0, itsTokensCPU = 0, itsScannerCPU = 0, itsDhcpd = 0;
};

// The used count of the first subnet: its 8 hosts' addresses and its active leases.
bool plausible(const std::vector<rkScope>& inScopes) {
    return inScopes.size() == kSubnets && inScopes[0].itsUsed > 8 && inScopes[0].itsUsed < 250;
}

// The anchor of the counts: the token reader's map of every lease, as the counts were read.
void tokenReader(Figures& ioFigures, benchmark::State& ioState) {
    std::size_t theCount = 0;
    secondsOf(
        [&] {
            std::map<qvIPv6, rkLease> theLeases;
            qvISCLeasesParser4 theParser(files().itsLeases);
            theParser.collectLeases(theLeases);
            theCount = theLeases.size();
        },
        ioFigures.itsTokensCPU);
    if (theCount != kLeases) ioState.SkipWithError("the token reader saw another number of leases");
}

void scanner(Figures& ioFigures) {
    secondsOf(
        [] {
            std::vector<rkLease> theLeases;
            iscAppendAllLeases(files().itsLeases, theLeases);
            benchmark::DoNotOptimize(theLeases.data());
        },
        ioFigures.itsScannerCPU);
}

// One list of ours, timed; the anchors after it, on the same files.
void listAndAnchors(benchmark::State& ioState, rkISCDHCPServerDelegate4& ioDelegate, Figures& ioFigures) {
    std::vector<rkScope> theScopes;
    const double theSeconds = secondsOf([&] { theScopes = ioDelegate.getScopeList(); }, ioFigures.itsOursCPU);
    if (!plausible(theScopes)) ioState.SkipWithError("unexpected scope list");
    ioState.SetIterationTime(theSeconds);
    ioFigures.itsOurs += theSeconds;
    tokenReader(ioFigures, ioState);
    scanner(ioFigures);
}

void report(benchmark::State& ioState, const Figures& inFigures) {
    const double n = static_cast<double>(ioState.iterations());
    ioState.counters["ours_s"] = inFigures.itsOurs / n;
    ioState.counters["ours_cpu_s"] = inFigures.itsOursCPU / n;
    ioState.counters["token_reader_cpu_s"] = inFigures.itsTokensCPU / n;
    ioState.counters["scanner_cpu_s"] = inFigures.itsScannerCPU / n;
    if (inFigures.itsDhcpd > 0) ioState.counters["dhcpd_T_s"] = inFigures.itsDhcpd / n;
    ioState.counters["ratio_cpu_ours_to_token_reader"] = inFigures.itsOursCPU / inFigures.itsTokensCPU;
    ioState.counters["ratio_cpu_ours_to_scanner"] = inFigures.itsOursCPU / inFigures.itsScannerCPU;
}

void BM_FirstScopeList(benchmark::State& ioState) {
    Figures theFigures;
    for (auto _ : ioState) {
        auto theDelegate = makeDelegate();
        listAndAnchors(ioState, *theDelegate, theFigures);
        const double theTest = rkbench::timeDhcpd({"-T", "-cf", files().itsConf, "-lf", files().itsLeases});
        if (theTest < 0) ioState.SkipWithError("dhcpd -T failed");
        theFigures.itsDhcpd += theTest;
    }
    report(ioState, theFigures);
}

// Where the first list's time goes (CPU): parsing dhcpd.conf, reading the lease file, and the
// rest (reserved addresses, pools and the counts of every subnet).
void BM_FirstScopeListParts(benchmark::State& ioState) {
    double theParse = 0, theRead = 0, theList = 0;
    for (auto _ : ioState) {
        auto theDelegate = makeDelegate();
        secondsOf(
            [&] {
                qvStMutex theLock(theDelegate->getConfigMutex());
                theDelegate->loadConfig();
            },
            theParse);
        rkISCLeaseStates theStates;
        secondsOf([&] { theStates.refresh(files().itsLeases); }, theRead);
        ioState.SetIterationTime(
            secondsOf([&] { benchmark::DoNotOptimize(theDelegate->getScopeList().size()); }, theList));
    }
    const double n = static_cast<double>(ioState.iterations());
    ioState.counters["parse_cpu_s"] = theParse / n;
    ioState.counters["lease_read_cpu_s"] = theRead / n;
    ioState.counters["counts_cpu_s"] = (theList - theRead) / n;
}

void BM_UnchangedScopeList(benchmark::State& ioState) {
    auto theDelegate = makeDelegate();
    theDelegate->getScopeList();
    Figures theFigures;
    for (auto _ : ioState) listAndAnchors(ioState, *theDelegate, theFigures);
    report(ioState, theFigures);
}

void BM_GrownScopeList(benchmark::State& ioState) {
    // A copy of the lease file of its own, which dhcpd's appends grow.
    const std::string theLeases = (benchDirectory() / "grown.leases").string();
    fs::copy_file(files().itsLeases, theLeases, fs::copy_options::overwrite_existing);
    auto theDelegate = makeDelegate();
    theDelegate->itsLeaseFileName = theLeases;
    theDelegate->getScopeList();
    Figures theFigures;
    unsigned theNext = kLeases;
    for (auto _ : ioState) {
        ioState.PauseTiming();
        std::FILE* theOut = std::fopen(theLeases.c_str(), "a");
        for (unsigned i = 0; i < kAppended; ++i) writeLease(theOut, theNext++ % kLeases, "active");
        std::fclose(theOut);
        ioState.ResumeTiming();
        listAndAnchors(ioState, *theDelegate, theFigures);
    }
    report(ioState, theFigures);
}

}  // namespace

BENCHMARK(BM_FirstScopeList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_FirstScopeListParts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_UnchangedScopeList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_GrownScopeList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
