// Reservations on a large ISC server beside dhcpd's own test of the same file: 50,000 hosts at
// the top level with their addresses in 200 subnets (a dhcpd.conf of about 6 MB). CreateReservation
// runs its checks over every host, carves the address out of its range and writes the file (the
// restart script's "-config" is a no-op here, so dhcpd's test is not counted twice); re-parsing
// follows an outside edit. Each reports its time as a ratio to dhcpd -t on the same file, measured
// in the same run.

#include "isc/rkISCDHCPServerDelegate4.h"

#include "dhcp/qvReservationIdentifier.h"
#include "rkBenchDhcpd.h"
#include "rkBenchDirectory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr unsigned kSubnets = 200;
constexpr unsigned kHostsPerSubnet = 250;

const fs::path& benchDirectory() { return rkbench::benchDirectory("isc_reservations_bench"); }

std::string confPath() { return (benchDirectory() / "dhcpd.conf").string(); }
std::string scriptPath() { return (benchDirectory() / "restart.sh").string(); }

// The hosts stand at the top level, where dhcpd keeps them; each address lies in its subnet.
void writeConf() {
    std::FILE* theOut = std::fopen(confPath().c_str(), "w");
    std::fputs("authoritative;\nddns-update-style none;\n", theOut);
    for (unsigned s = 0; s < kSubnets; ++s)
        std::fprintf(theOut, "subnet 10.%u.0.0 netmask 255.255.0.0 {\n\tpool {\n\t\trange 10.%u.100.0 10.%u.100.255;\n\t}\n}\n",
                     s, s, s);
    for (unsigned s = 0; s < kSubnets; ++s) {
        for (unsigned h = 0; h < kHostsPerSubnet; ++h) {
            const unsigned theNumber = s * kHostsPerSubnet + h;
            std::fprintf(theOut,
                         "host host-%u {\n\thardware ethernet 02:00:00:%02x:%02x:%02x;\n\tfixed-address "
                         "10.%u.%u.%u;\n\tddns-hostname \"host-%u\";\n}\n",
                         theNumber, (theNumber >> 16) & 0xFF, (theNumber >> 8) & 0xFF, theNumber & 0xFF, s, 1 + h / 200,
                         1 + h % 200, theNumber);
        }
    }
    std::fclose(theOut);
}

void prepare() {
    static const bool theDone = [] {
        writeConf();
        std::ofstream(scriptPath()) << "#!/bin/sh\nexit 0\n";
        ::chmod(scriptPath().c_str(), 0755);
        return true;
    }();
    (void)theDone;
}

double runDhcpdOnce() { return rkbench::timeDhcpd({"-t", "-cf", confPath()}); }

// dhcpd -t on the file as it stands, the median of three.
double dhcpdSeconds() {
    std::vector<double> theTimes;
    for (int i = 0; i < 3; ++i) theTimes.push_back(runDhcpdOnce());
    std::sort(theTimes.begin(), theTimes.end());
    return theTimes[1];
}

std::unique_ptr<rkISCDHCPServerDelegate4> makeDelegate() {
    rkServerInfo theInfo;
    theInfo.itsServerType = DHCPServerType::iscDHCP;
    auto theDelegate = std::make_unique<rkISCDHCPServerDelegate4>(theInfo);
    theDelegate->itsConfigFileName = confPath();
    theDelegate->itsLeaseFileName = (benchDirectory() / "dhcpd.leases").string();
    theDelegate->itsRestartScriptName = scriptPath();
    return theDelegate;
}

void BM_DhcpdConfigTest(benchmark::State& ioState) {
    prepare();
    for (auto _ : ioState)
        if (runDhcpdOnce() < 0) ioState.SkipWithError("dhcpd -t failed");
}

void BM_CreateReservation(benchmark::State& ioState) {
    prepare();
    writeConf();
    auto theDelegate = makeDelegate();
    theDelegate->getAllReservations();
    double theSeconds = 0;
    unsigned theNumber = 0;
    for (auto _ : ioState) {
        qvDHCPReservation theReservation;
        theReservation.itsName = "new-" + std::to_string(theNumber);
        char theMAC[18];
        std::snprintf(theMAC, sizeof theMAC, "04:00:00:00:%02x:%02x", (theNumber >> 8) & 0xFF, theNumber & 0xFF);
        theReservation.itsClientIdentifier = qvReservationIdentifier(theMAC, qvReservationIdentifier::kMAC, true);
        theReservation.itsAddresses.push_back(qvIPv6(10, static_cast<std::uint8_t>(theNumber % kSubnets), 100,
                                                     static_cast<std::uint8_t>(1 + theNumber / kSubnets)));
        rkScopeRef theScope;
        theScope.itsAddress = qvIPv6(10, static_cast<std::uint8_t>(theNumber % kSubnets), 0, 0);
        std::string theText;
        const auto theStart = std::chrono::steady_clock::now();
        theDelegate->createReservation(theScope, "", theReservation, theText);
        theSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count();
        ++theNumber;
    }
    const double theDhcpd = dhcpdSeconds();
    ioState.counters["ratio_to_dhcpd_t"] = theSeconds / static_cast<double>(ioState.iterations()) / theDhcpd;
    ioState.counters["dhcpd_t_ms"] = theDhcpd * 1000;
}

void BM_ReparseAfterOutsideEdit(benchmark::State& ioState) {
    prepare();
    auto theDelegate = makeDelegate();
    theDelegate->getAllReservations();
    double theSeconds = 0;
    time_t theClock = ::time(nullptr) + 10;
    for (auto _ : ioState) {
        ioState.PauseTiming();
        theClock += 2;
        const struct timespec theTimes[2] = {{theClock, 0}, {theClock, 0}};
        ::utimensat(AT_FDCWD, confPath().c_str(), theTimes, 0);
        ioState.ResumeTiming();
        const auto theStart = std::chrono::steady_clock::now();
        rkScopeRef theScope;
        theScope.itsAddress = qvIPv6(10, 7, 0, 0);
        if (theDelegate->getReservations(theScope).size() < kHostsPerSubnet) ioState.SkipWithError("hosts missing");
        theSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count();
    }
    const double theDhcpd = dhcpdSeconds();
    ioState.counters["ratio_to_dhcpd_t"] = theSeconds / static_cast<double>(ioState.iterations()) / theDhcpd;
    ioState.counters["dhcpd_t_ms"] = theDhcpd * 1000;
}

}  // namespace

BENCHMARK(BM_DhcpdConfigTest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CreateReservation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_ReparseAfterOutsideEdit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
