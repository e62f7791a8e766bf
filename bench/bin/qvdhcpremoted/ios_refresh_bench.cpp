// A large router's pool model read again through sshd and the router stand-in (2,000 network
// and 10,000 host pools, about 3 MB of running configuration, 50,000 bindings), beside
// "ssh -tt" fetching the same three outputs from the same stand-in in the same run; and the
// readers alone on the outputs the stand-in printed, at a quarter and at the whole size.

#include "ios/rkIOSServerDelegate4.h"

#include "support/qvSshdFixture.h"
#include "support/qvTestSupport.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using json = nlohmann::json;

constexpr int kNetworkPools = 2000;
constexpr int kHostsPerNetwork = 5;
constexpr int kBindingsPerNetwork = 25;

std::string networkOf(int inIndex) { return fmt::format("10.{}.{}", inIndex / 256, inIndex % 256); }

json largeDevice() {
    json thePools = json::array();
    json theBindings = json::array();
    for (int i = 0; i < kNetworkPools; ++i) {
        const std::string theNet = networkOf(i);
        thePools.push_back({{"name", fmt::format("NET{:04}", i)},
                            {"lines", json::array({"import all", "network " + theNet + ".0 255.255.255.0",
                                                   "default-router " + theNet + ".1",
                                                   "dns-server " + theNet + ".2 " + theNet + ".3",
                                                   "domain-name site" + std::to_string(i) + ".example.com",
                                                   "netbios-name-server " + theNet + ".4", "lease 1 2 30",
                                                   "option 150 ip " + theNet + ".5",
                                                   "address range " + theNet + ".10 " + theNet + ".250"})}});
        for (int h = 0; h < kHostsPerNetwork; ++h) {
            const int theHost = i * kHostsPerNetwork + h;
            thePools.push_back(
                {{"name", fmt::format("host{:05}", theHost)},
                 {"lines", json::array({"host " + theNet + "." + std::to_string(20 + h) + " 255.255.255.0",
                                        fmt::format("hardware-address 0011.22{:02x}.{:04x}", theHost >> 16,
                                                    theHost & 0xFFFF),
                                        fmt::format("client-name workstation-{:05}", theHost),
                                        "default-router " + theNet + ".1",
                                        "dns-server " + theNet + ".2 " + theNet + ".3",
                                        "domain-name site" + std::to_string(i) + ".example.com", "lease 7",
                                        "option 150 ip " + theNet + ".5"})}});
        }
        for (int b = 0; b < kBindingsPerNetwork; ++b) {
            const int theBinding = i * kBindingsPerNetwork + b;
            theBindings.push_back({{"ip", theNet + "." + std::to_string(100 + b)},
                                   {"id", fmt::format("0100.5e{:02x}.{:04x}.{:02x}", theBinding >> 16,
                                                      theBinding & 0xFFFF, b)},
                                   {"expires", "Mar 02 2027 10:00 AM"}});
        }
    }
    return {{"hostname", "R1"},
            {"domain", json::array({json::array({"ip domain name", "example.com"})})},
            {"pools", thePools},
            {"excluded", json::array({json::array({"10.0.0.1", "10.0.0.9"})})},
            {"bindings", theBindings},
            {"knobs", {{"first_prompt", "privileged"}}}};
}

// The delegate whose cached model the benchmark marks stale before each refresh.
class StaleDelegate : public rkIOSServerDelegate4 {
public:
    using rkIOSServerDelegate4::rkIOSServerDelegate4;
    void markStale() { itsConfigTimer.clear(); }
};

struct Site {
    Site() {
        itsSshd.setState(largeDevice());
        std::string theError;
        if (!itsSshd.start(&theError)) throw std::runtime_error(theError);
        itsKnownHosts = itsSshd.writeKnownHosts(itsSshd.knownHostsLine());

        rkServerInfo theInfo;
        theInfo.itsName = "bench";
        theInfo.itsAddress = qvIPv6("127.0.0.1");
        theInfo.itsServerType = DHCPServerType::ciscoIOS;
        theInfo.itsConnectionTexts = {qvtest::SshdServer::kUser, qvtest::SshdServer::kPassword, "", ""};
        rkIOSSessionSettings theSettings;
        theSettings.itsPort = itsSshd.port();
        theSettings.itsKnownHostsFile = itsKnownHosts;
        itsDelegate = std::make_unique<StaleDelegate>(theInfo, theSettings);
        if (!itsDelegate->initialize()) throw std::runtime_error("the delegate did not initialise");

        // The outputs as the stand-in prints them, for the byte counts and the readers.
        itsLength = itsDelegate->runCommand("terminal length 0", false);
        itsRunning = itsDelegate->runCommand("show running-config", false);
        itsStatistics = itsDelegate->runCommand("show ip dhcp pool", false);
        itsBindings = itsDelegate->runCommand("show ip dhcp binding", false);

        qvtest::writeFile(itsSshd.dir().file("askpass.sh"),
                          std::string("#!/bin/sh\necho '") + qvtest::SshdServer::kPassword + "'\n");
        qvtest::runCommand("chmod 700 '" + itsSshd.dir().file("askpass.sh") + "'");
        qvtest::writeFile(itsSshd.dir().file("commands.txt"),
                          "terminal length 0\nshow running-config\nshow ip dhcp pool\nexit\n");
    }
    std::size_t refreshBytes() const { return itsLength.size() + itsRunning.size() + itsStatistics.size(); }

    qvtest::SshdServer itsSshd;
    std::string itsKnownHosts;
    std::unique_ptr<StaleDelegate> itsDelegate;
    std::string itsLength;
    std::string itsRunning;
    std::string itsStatistics;
    std::string itsBindings;
};

Site& site() {
    static Site theSite;
    return theSite;
}

// The first part of an output, cut at a line end.
std::string part(const std::string& inText, int inPercent) {
    if (inPercent >= 100) return inText;
    const std::size_t theCut = inText.find('\n', inText.size() * static_cast<std::size_t>(inPercent) / 100);
    return theCut == std::string::npos ? inText : inText.substr(0, theCut + 1);
}

void BM_DelegateRefresh(benchmark::State& ioState) {
    Site& theSite = site();
    for (auto _ : ioState) {
        theSite.itsDelegate->markStale();
        theSite.itsDelegate->parseConfigIfNeeded();
    }
    ioState.counters["pools"] = static_cast<double>(theSite.itsDelegate->getScopeList().size());
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations() * theSite.refreshBytes()));
}
BENCHMARK(BM_DelegateRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_SshTTSameOutputs(benchmark::State& ioState) {
    Site& theSite = site();
    const std::string theCommand = fmt::format(
        "SSH_ASKPASS='{}' SSH_ASKPASS_REQUIRE=force timeout 120 ssh -tt -p {} -o UserKnownHostsFile='{}' "
        "-o StrictHostKeyChecking=yes -o PubkeyAuthentication=no -o PreferredAuthentications=password "
        "-o LogLevel=ERROR {}@127.0.0.1 <'{}' >'{}' 2>/dev/null",
        theSite.itsSshd.dir().file("askpass.sh"), theSite.itsSshd.port(), theSite.itsKnownHosts,
        qvtest::SshdServer::kUser, theSite.itsSshd.dir().file("commands.txt"), theSite.itsSshd.dir().file("tt.out"));
    for (auto _ : ioState) {
        std::system(theCommand.c_str());
    }
    const std::string theOutput = qvtest::readFile(theSite.itsSshd.dir().file("tt.out"));
    if (theOutput.find("ip dhcp pool host09999") == std::string::npos) ioState.SkipWithError("ssh -tt got no configuration");
    ioState.counters["bytes"] = static_cast<double>(theOutput.size());
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations() * theSite.refreshBytes()));
}
BENCHMARK(BM_SshTTSameOutputs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// One reader on inText once per iteration; inCounter names how many records the last read gave.
template <class Read>
void readText(benchmark::State& ioState, const std::string& inText, const char* inCounter, Read&& inRead) {
    std::size_t theRecords = 0;
    for (auto _ : ioState) {
        std::istringstream theStream(inText);
        theRecords = inRead(theStream);
    }
    ioState.counters[inCounter] = static_cast<double>(theRecords);
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations() * inText.size()));
}

void BM_ReadRunningConfig(benchmark::State& ioState) {
    Site& theSite = site();
    readText(ioState, part(theSite.itsRunning, static_cast<int>(ioState.range(0))) + "end\r\n", "pools",
             [&](std::istream& ioStream) {
                 const rkIOSConfig theConfig = theSite.itsDelegate->parseRunningConfig(ioStream);
                 return theConfig.networkPools.size() + theConfig.hostPools.size();
             });
}
BENCHMARK(BM_ReadRunningConfig)->Unit(benchmark::kMillisecond)->Arg(25)->Arg(100);

void BM_ReadPoolStatistics(benchmark::State& ioState) {
    Site& theSite = site();
    readText(ioState, part(theSite.itsStatistics, static_cast<int>(ioState.range(0))), "records",
             [&](std::istream& ioStream) { return theSite.itsDelegate->parsePoolStatistics(ioStream).size(); });
}
BENCHMARK(BM_ReadPoolStatistics)->Unit(benchmark::kMillisecond)->Arg(25)->Arg(100);

void BM_ReadBindings(benchmark::State& ioState) {
    readText(ioState, part(site().itsBindings, static_cast<int>(ioState.range(0))), "bindings",
             [](std::istream& ioStream) { return rkIOSServerDelegate4::parseBindings(ioStream).size(); });
}
BENCHMARK(BM_ReadBindings)->Unit(benchmark::kMillisecond)->Arg(25)->Arg(100);

}  // namespace
