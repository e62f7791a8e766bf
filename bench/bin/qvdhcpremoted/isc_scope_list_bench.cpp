// The scope list of the ISC delegate beside dhcpd's own tests on the same files: 2,000 subnets
// and 50,000 hosts over two include files, 100,000 leases (every uid distinct). The first list
// parses dhcpd.conf; the second reuses the tree and reads only the lease file again. Deleting a
// subnet whose 10,000 hosts stand at the top level shows the cost of the fixed-address pruning.

#include "isc/rkISCDHCPServerDelegate4.h"

#include "rkBenchDirectory.h"
#include "rkBenchIscFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The counts are tied to the address plan: leases take .10 upwards and hosts .200 upwards in each
// subnet. More than 190 leases per subnet would run into the hosts, and more than 55 hosts would
// pass .254, the end of the range.
constexpr unsigned kSubnets = 2000;
constexpr unsigned kHostsPerSubnet = 25;
constexpr unsigned kLeasesPerSubnet = 50;
constexpr unsigned kLeases = kSubnets * kLeasesPerSubnet;
// Hosts fill 250 addresses per third octet, so the /18 of the delete case has room for 16,000 of
// them at most.
constexpr unsigned kDeletedHosts = 10000;

using Files = rkbench::IscFiles;
using rkbench::subnetText;

// Kept for the whole run and removed at its end.
const fs::path& benchDirectory() { return rkbench::benchDirectory("isc_scope_list_bench"); }

// The static local runs the lambda on the first call only, so the benchmarks that use these files
// share one set and must leave it unchanged.
const Files& files() {
    static const Files theFiles = [] {
        const fs::path& theDir = benchDirectory();
        Files theResult = Files::in(theDir);
        {
            // The inner block closes the stream, which flushes the file before anything reads it.
            std::ofstream theMain(theResult.itsConf);
            theMain << "authoritative;\nddns-update-style none;\ninclude \"" << (theDir / "subnets.conf").string()
                    << "\";\ninclude \"" << (theDir / "hosts.conf").string() << "\";\n";
        }
        {
            std::ofstream theSubnets(theDir / "subnets.conf");
            for (unsigned s = 0; s < kSubnets; ++s)
                theSubnets << "subnet " << subnetText(s) << ".0 netmask 255.255.255.0 {\n\trange " << subnetText(s)
                           << ".10 " << subnetText(s) << ".254;\n}\n";
        }
        {
            std::FILE* theHosts = std::fopen((theDir / "hosts.conf").c_str(), "w");
            // Host 60 lands in subnet 60 / 25 = 2 at .210 (200 + 60 % 25).
            for (unsigned h = 0; h < kSubnets * kHostsPerSubnet; ++h)
                std::fprintf(theHosts, "host h%u {\n\thardware ethernet 02:00:00:%02x:%02x:%02x;\n\tfixed-address %s.%u;\n}\n",
                             h, (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF, subnetText(h / kHostsPerSubnet).c_str(),
                             200 + h % kHostsPerSubnet);
            std::fclose(theHosts);
        }
        std::FILE* theOut = std::fopen(theResult.itsLeases.c_str(), "w");
        for (unsigned i = 0; i < kLeases; ++i) {
            // The three bytes of i keep each hardware address and uid distinct: lease 70,000 gives
            // 1, 17 and 112, so its address ends in 01:11:70. Every third lease is free, the
            // others active.
            const unsigned a = (i >> 16) & 0xFF, b = (i >> 8) & 0xFF, c = i & 0xFF;
            std::fprintf(theOut,
                         "lease %s.%u {\n  starts 4 2026/12/17 10:00:00;\n  ends 3 2036/12/17 12:00:00;\n"
                         "  binding state %s;\n  hardware ethernet 52:54:00:%02x:%02x:%02x;\n"
                         "  uid \"\\001RT\\000%03o\\%03o\\%03o\";\n}\n",
                         subnetText(i / kLeasesPerSubnet).c_str(), 10 + i % kLeasesPerSubnet, i % 3 ? "active" : "free",
                         a, b, c, a, b, c);
        }
        std::fclose(theOut);
        theResult.writeScript();
        return theResult;
    }();
    return theFiles;
}

// Takes the delegate for the shared files and replaces only its configuration path, which lets the
// delete case work on a file of its own.
std::unique_ptr<rkISCDHCPServerDelegate4> makeDelegate(const std::string& inConf) {
    auto theDelegate = rkbench::makeIscDelegate(files());
    theDelegate->itsConfigFileName = inConf;
    return theDelegate;
}

// Total leases over all iterations, which the library divides by the elapsed time; three
// iterations count as 300,000.
void leaseRate(benchmark::State& ioState) {
    ioState.counters["leases_per_s"] = benchmark::Counter(
        static_cast<double>(kLeases) * static_cast<double>(ioState.iterations()), benchmark::Counter::kIsRate);
}

void runDhcpd(benchmark::State& ioState, bool inLeases) {
    // Fetched before the loop, so writing the files on first use is not timed.
    const Files& theFiles = files();
    for (auto _ : ioState) {
        const pid_t thePid = ::fork();
        if (thePid == 0) {
            // Redirected in the child only, so dhcpd's output stays out of the benchmark table.
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            if (inLeases)
                ::execl("/usr/sbin/dhcpd", "dhcpd", "-4", "-q", "-T", "-cf", theFiles.itsConf.c_str(), "-lf",
                        theFiles.itsLeases.c_str(), static_cast<char*>(nullptr));
            else
                ::execl("/usr/sbin/dhcpd", "dhcpd", "-4", "-q", "-t", "-cf", theFiles.itsConf.c_str(),
                        static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int theStatus = 0;
        ::waitpid(thePid, &theStatus, 0);
        // A child killed by a signal fails the first test; a failed exec ends in status 127 and
        // fails the second.
        if (!WIFEXITED(theStatus) || WEXITSTATUS(theStatus) != 0) ioState.SkipWithError("dhcpd failed");
    }
}

void BM_DhcpdConfigTest(benchmark::State& ioState) { runDhcpd(ioState, false); }

void BM_DhcpdLeaseTest(benchmark::State& ioState) {
    runDhcpd(ioState, true);
    leaseRate(ioState);
}

void BM_FirstScopeList(benchmark::State& ioState) {
    for (auto _ : ioState) {
        // A new delegate per iteration has no tree yet, so each pass parses the configuration.
        auto theDelegate = makeDelegate(files().itsConf);
        const std::vector<rkScope> theScopes = theDelegate->getScopeList();
        // Subnet 0 holds leases 0 to 49, of which 17 are free and 33 active; with its 25 hosts
        // that makes 58 used. The count suits this subnet but not each one: subnet 2 has 34 active
        // leases.
        if (theScopes.size() != kSubnets || theScopes[0].itsUsed != kHostsPerSubnet + 2 * kLeasesPerSubnet / 3)
            ioState.SkipWithError("unexpected scope list");
        // Tearing down the delegate and its tree is kept out of the measured time.
        ioState.PauseTiming();
        theDelegate.reset();
        ioState.ResumeTiming();
    }
    leaseRate(ioState);
}

void BM_SecondScopeList(benchmark::State& ioState) {
    auto theDelegate = makeDelegate(files().itsConf);
    // Builds the tree before timing starts, so the loop measures only repeated calls.
    theDelegate->getScopeList();
    for (auto _ : ioState) benchmark::DoNotOptimize(theDelegate->getScopeList().size());
    leaseRate(ioState);
}

// One /18 subnet whose 10,000 hosts are declared globally, as dhcpd keeps them.
void BM_DeleteSubnetOfManyHosts(benchmark::State& ioState) {
    const fs::path theConf = benchDirectory() / "delete.conf";
    for (auto _ : ioState) {
        ioState.PauseTiming();
        {
            // Written anew for each iteration, because the previous one deleted the subnet.
            std::FILE* theOut = std::fopen(theConf.c_str(), "w");
            std::fputs("subnet 10.200.0.0 netmask 255.255.192.0 {\n}\nsubnet 10.201.0.0 netmask 255.255.255.0 {\n}\n",
                       theOut);
            for (unsigned h = 0; h < kDeletedHosts; ++h)
                std::fprintf(theOut, "host d%u {\n\thardware ethernet 02:01:00:00:%02x:%02x;\n\tfixed-address 10.200.%u.%u;\n}\n",
                             h, (h >> 8) & 0xFF, h & 0xFF, h / 250, 1 + h % 250);
            std::fclose(theOut);
        }
        auto theDelegate = makeDelegate(theConf.string());
        // Loads the configuration untimed, so that the first parse is not charged to the deletion.
        theDelegate->getScopeList();
        rkScope theScope;
        theScope.itsAddress = qvIPv6(10, 200, 0, 0);
        theScope.itsLastAddress = qvIPv6(10, 200, 63, 255);
        ioState.ResumeTiming();
        theDelegate->deleteScope(theScope);
        ioState.PauseTiming();
        if (theDelegate->getScopeList().size() != 1) ioState.SkipWithError("subnet not deleted");
        theDelegate.reset();
        // The timer has to run again before the loop takes its next step.
        ioState.ResumeTiming();
    }
}

}  // namespace

// Real time is needed here because dhcpd works in a child process, whose CPU time the benchmark's
// own thread does not show.
BENCHMARK(BM_DhcpdConfigTest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DhcpdLeaseTest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FirstScopeList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SecondScopeList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DeleteSubnetOfManyHosts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
