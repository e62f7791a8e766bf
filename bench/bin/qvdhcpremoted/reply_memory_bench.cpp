// What the roads that build the largest DHCP answers hold while they run, through the real
// qvdhcpremoted's socket: GetAllLeases of an ISC DHCP server with 100,000 declarations in
// dhcpd.leases, GetAllLeases of a real kea-dhcp4 holding 100,000 leases behind its real Control
// Agent, and the pool list (GetScopeList) of a large router behind sshd and the router stand-in
// (2,000 network and 10,000 host pools), with the router's registration, which reads its whole
// running configuration. Beside each, in the same run on the same connection, a TestConnection
// that echoes a payload of that reply's size: the reply's own cost through the same road with no
// DHCP work behind it.
//
// Figures per call: the daemon's peak resident memory over its resident memory just before the
// call (its high-water mark reset through /proc/<pid>/clear_refs), the reply's payload bytes and
// the ratio of the two; "anon_MB" is the peak of the anonymous part alone, sampled every
// millisecond (the ISC road maps the lease file: those pages are the file's, shared and given
// back by the kernel when memory runs short).

#include "dhcp/rkNetTypes.h"
#include "lib/net/qvBenchLoopback.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "rkKeaBenchSite.h"
#include "support/qvDhcpdFixture.h"
#include "support/qvSshdFixture.h"
#include "support/qvTestSupport.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using json = nlohmann::json;

constexpr std::uint16_t kGetDHCPServerInfo = 24641;
constexpr std::uint16_t kGetAllLeases = 24619;
constexpr std::uint16_t kGetScopeList = 24652;
constexpr int kLeases = 100000;
constexpr int kSubnets = 410;

// The n-th "lease" of the ISC server, as dhcpd writes it: every uid distinct, two in three active.
std::string iscLease(int i) {
    const int a = i >> 16 & 255, b = i >> 8 & 255, c = i & 255;
    return fmt::format("lease 10.{}.{}.{} {{\n  starts 4 2026/12/17 10:00:00;\n  ends 3 2036/12/17 12:00:00;\n"
                       "  tstp 3 2036/12/17 12:00:00;\n  cltt 4 2026/12/17 10:00:00;\n  binding state {};\n"
                       "  next binding state free;\n  rewind binding state free;\n"
                       "  hardware ethernet 52:54:00:{:02x}:{:02x}:{:02x};\n  uid \"\\001RT\\000\\{:03o}\\{:03o}\\{:03o}\";\n"
                       "  client-hostname \"client-{}\";\n}}\n",
                       (i % kSubnets) / 256, (i % kSubnets) % 256, 10 + i / kSubnets, i % 3 ? "active" : "free", a, b, c,
                       a, b, c, i);
}

// The router of the pool list: the same device as the refresh benchmark's.
json largeRouter() {
    json thePools = json::array();
    json theBindings = json::array();
    for (int i = 0; i < 2000; ++i) {
        const std::string theNet = fmt::format("10.{}.{}", i / 256, i % 256);
        thePools.push_back({{"name", fmt::format("NET{:04}", i)},
                            {"lines", json::array({"import all", "network " + theNet + ".0 255.255.255.0",
                                                   "default-router " + theNet + ".1",
                                                   "dns-server " + theNet + ".2 " + theNet + ".3",
                                                   "domain-name site" + std::to_string(i) + ".example.com",
                                                   "lease 1 2 30", "address range " + theNet + ".10 " + theNet + ".250"})}});
        for (int h = 0; h < 5; ++h) {
            const int theHost = i * 5 + h;
            thePools.push_back({{"name", fmt::format("host{:05}", theHost)},
                                {"lines", json::array({"host " + theNet + "." + std::to_string(20 + h) + " 255.255.255.0",
                                                       fmt::format("hardware-address 0011.22{:02x}.{:04x}", theHost >> 16,
                                                                   theHost & 0xFFFF),
                                                       fmt::format("client-name workstation-{:05}", theHost),
                                                       "default-router " + theNet + ".1", "lease 7"})}});
        }
        for (int b = 0; b < 25; ++b)
            theBindings.push_back({{"ip", theNet + "." + std::to_string(100 + b)},
                                   {"id", fmt::format("0100.5e{:02x}.{:04x}.{:02x}", (i * 25 + b) >> 16,
                                                      (i * 25 + b) & 0xFFFF, b)},
                                   {"expires", "Mar 02 2027 10:00 AM"}});
    }
    return {{"hostname", "R1"},
            {"domain", json::array({json::array({"ip domain name", "example.com"})})},
            {"pools", thePools},
            {"excluded", json::array()},
            {"bindings", theBindings},
            {"knobs", {{"first_prompt", "privileged"}}}};
}

std::string adminLogin() {
    qvDynamicNetWriter theLogin;
    theLogin.writeString(std::string("admin"));
    theLogin.writeString(std::string());
    theLogin.writeString(std::string("fp-bench"));
    theLogin.writeUInt32(0);
    theLogin.writeUInt32(0);
    return qvbench::text(theLogin);
}

// A number of kB from the process's status file.
long statusKiB(pid_t inPid, const char* inField) {
    std::ifstream theStatus("/proc/" + std::to_string(inPid) + "/status");
    for (std::string theLine; std::getline(theStatus, theLine);)
        if (theLine.rfind(inField, 0) == 0) return std::stol(theLine.substr(std::string(inField).size()));
    return -1;
}

struct Site {
    Site() {
        // The ISC server's files.
        {
            std::ofstream theConf(itsDir.file("dhcpd.conf"));
            theConf << "authoritative;\nddns-update-style none;\n";
            for (int s = 0; s < kSubnets; ++s)
                theConf << fmt::format("subnet 10.{0}.{1}.0 netmask 255.255.255.0 {{\n\trange 10.{0}.{1}.10 10.{0}.{1}.254;\n}}\n",
                                       s / 256, s % 256);
            std::ofstream theLeases(itsDir.file("dhcpd.leases"));
            theLeases << "authoring-byte-order little-endian;\n";
            for (int i = 0; i < kLeases; ++i) theLeases << iscLease(i);
        }
        // Old files: a file of this very second could still change unseen, and would be read again.
        const std::time_t theOld = std::time(nullptr) - 3600;
        for (const char* theName : {"dhcpd.conf", "dhcpd.leases"})
            qvtest::runCommand(fmt::format("touch -d @{} '{}'", theOld, itsDir.file(theName)));
        qvtest::writeFile(itsDir.file("fake"), "");
        const std::string theScript = qvtest::writeDhcpRestartScript(itsDir.str());

        // The Kea service with its memfile, behind the agent.
        itsKea.itsKea.service()["subnet4"] = {{{"id", 1}, {"subnet", "10.0.0.0/8"}}};
        std::string theFile = "address,hwaddr,client_id,valid_lifetime,expire,subnet_id,fqdn_fwd,fqdn_rev,hostname,"
                              "state,user_context\n";
        const long theExpiry = static_cast<long>(std::time(nullptr)) + 86400 * 30;
        for (int i = 0; i < kLeases; ++i)
            theFile += fmt::format("10.{}.{}.{},0a:00:00:{:02x}:{:02x}:{:02x},,7200,{},1,0,0,host-{}.example,0,\n",
                                   1 + i / 65536, i / 256 % 256, i % 256, i >> 16 & 255, i >> 8 & 255, i & 255,
                                   theExpiry, i);
        qvtest::writeFile(itsKea.itsKea.dir().file("leases4.csv"), theFile);
        itsKea.start(true);

        // The router.
        itsSshd.setState(largeRouter());
        std::string theError;
        if (!itsSshd.start(&theError)) throw std::runtime_error(theError);
        const std::string theKnownHosts = itsSshd.writeKnownHosts(itsSshd.knownHostsLine());

        std::filesystem::create_directories(itsDir.file("data"));
        qvtest::writeFile(itsDir.file("data/preferences.cfg"),
                          qvtest::preferenceFile({{"SSHKnownHostsFile", theKnownHosts},
                                                  {"keaControlAgentPort", std::to_string(itsKea.itsAgent.port())}}));
        itsPort = qvtest::freePort();
        itsDaemon = std::make_unique<qvtest::ChildProcess>(
            std::string(QV_BINARY_DIR) + "/src/bin/qvdhcpremoted/qvdhcpremoted",
            std::vector<std::string>{"-f", "-4", "-p", std::to_string(itsPort), "-ll", "2", "-d", itsDir.file("data"),
                                     "-c", itsDir.file("dhcpd.conf"), "-e", itsDir.file("dhcpd.leases"), "-r", theScript},
            itsDir.str(),
            std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", itsDir.file("root")},
                                               {"VELMORA_IOS_SSH_PORT", std::to_string(itsSshd.port())}});
        if (!itsDaemon->waitForErr("Listening started on port [" + std::to_string(itsPort) + "].", 60000))
            throw std::runtime_error("qvdhcpremoted did not start: " + itsDaemon->err());
        itsClient = std::make_unique<qvbench::BenchClient>(itsPort, adminLogin(), 30000, 300000);

        itsIsc = registerServer(DHCPServerType::iscDHCP, 30, "isc", {"", "", "", ""});
        itsKeaId = registerServer(DHCPServerType::kea, 50, "kea", {"", "", "", ""});
    }

    std::uint32_t registerServer(DHCPServerType inType, std::uint16_t inSubType, const std::string& inName,
                                 const std::array<std::string, 4>& inTexts) {
        rkServerInfo theInfo;
        theInfo.itsServerType = inType;
        theInfo.itsServerSubType = inSubType;
        theInfo.itsName = inName;
        theInfo.itsAddress = qvIPv6("127.0.0.1");
        theInfo.itsConnectionTexts = inTexts;
        theInfo.itsManageIPv6 = false;
        qvDynamicNetWriter theRequest;
        theRequest << theInfo;
        std::string theReply;
        if (!itsClient->request(kGetDHCPServerInfo, qvbench::text(theRequest), &theReply))
            throw std::runtime_error("the registration of " + inName + " failed: " + itsDaemon->err());
        qvNetReader theReader(theReply.data(), static_cast<std::uint32_t>(theReply.size()));
        rkServerInfo theRegistered;
        theReader >> theRegistered;
        return theRegistered.itsID;
    }

    // One request: its reply's payload bytes, the daemon's peak over its memory before it, and
    // the peak of the anonymous part alone, in bytes.
    struct Measure {
        std::uint64_t itsReply = 0;
        double itsPeak = 0;
        double itsAnon = 0;
    };
    Measure measure(const std::function<bool()>& inRequest) {
        const pid_t thePid = itsDaemon->pid();
        std::ofstream("/proc/" + std::to_string(thePid) + "/clear_refs") << "5";
        const long theBefore = statusKiB(thePid, "VmRSS:");
        const long theAnonBefore = statusKiB(thePid, "RssAnon:");
        std::atomic<bool> theDone{false};
        long theAnonPeak = theAnonBefore;
        std::thread theSampler([&] {
            while (!theDone) {
                theAnonPeak = std::max(theAnonPeak, statusKiB(thePid, "RssAnon:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const bool theOk = inRequest();
        theDone = true;
        theSampler.join();
        if (!theOk) {
            const std::string theLog = itsDaemon->err();
            throw std::runtime_error("the request failed: " + theLog.substr(theLog.size() > 600 ? theLog.size() - 600 : 0));
        }
        Measure theMeasure;
        theMeasure.itsReply = itsClient->replySize();
        theMeasure.itsPeak = static_cast<double>(statusKiB(thePid, "VmHWM:") - theBefore) * 1024;
        theMeasure.itsAnon = static_cast<double>(theAnonPeak - theAnonBefore) * 1024;
        return theMeasure;
    }

    qvtest::TempDir itsDir;
    rkkeabench::KeaSite itsKea;
    qvtest::SshdServer itsSshd;
    std::uint16_t itsPort = 0;
    std::unique_ptr<qvtest::ChildProcess> itsDaemon;
    std::unique_ptr<qvbench::BenchClient> itsClient;
    std::uint32_t itsIsc = 0;
    std::uint32_t itsKeaId = 0;
    std::uint32_t itsRouter = 0;
    // The reply sizes the echoes copy, by road.
    std::map<std::string, std::uint64_t> itsReplySizes;
};

Site& site() {
    static Site theSite;
    return theSite;
}

void report(benchmark::State& ioState, const Site::Measure& inWorst) {
    ioState.counters["reply_MB"] = static_cast<double>(inWorst.itsReply) / 1e6;
    ioState.counters["peak_MB"] = inWorst.itsPeak / 1e6;
    ioState.counters["anon_MB"] = inWorst.itsAnon / 1e6;
    ioState.counters["peak_per_reply"] = inWorst.itsReply ? inWorst.itsPeak / static_cast<double>(inWorst.itsReply) : 0;
}

// The road's request once per iteration; the figures of the largest peak.
void road(benchmark::State& ioState, const std::string& inRoad, std::uint16_t inType,
          const std::function<std::string()>& inBody) {
    Site& theSite = site();
    Site::Measure theWorst;
    for (auto _ : ioState) {
        const std::string theBody = inBody();
        Site::Measure theMeasure;
        try {
            theMeasure = theSite.measure([&] { return theSite.itsClient->request(inType, theBody); });
        } catch (const std::exception& theError) {
            ioState.SkipWithError(theError.what());
            return;
        }
        if (theMeasure.itsPeak >= theWorst.itsPeak) theWorst = theMeasure;
    }
    theSite.itsReplySizes[inRoad] = theWorst.itsReply;
    report(ioState, theWorst);
}

// TestConnection echoing as many bytes as the road's reply held.
void echo(benchmark::State& ioState, const std::string& inRoad) {
    Site& theSite = site();
    const auto theSize = theSite.itsReplySizes.find(inRoad);
    if (theSize == theSite.itsReplySizes.end()) {
        ioState.SkipWithError("run the road first");
        return;
    }
    qvDynamicNetWriter theWriter;
    theWriter.writeBool(true);
    theWriter.writeBlob(std::string(theSize->second, 'x'));
    const std::string theBody = qvbench::text(theWriter);
    Site::Measure theWorst;
    for (auto _ : ioState) {
        Site::Measure theMeasure;
        try {
            theMeasure = theSite.measure([&] { return theSite.itsClient->request(qvNResTestConnection::kType, theBody); });
        } catch (const std::exception& theError) {
            ioState.SkipWithError(theError.what());
            return;
        }
        if (theMeasure.itsPeak >= theWorst.itsPeak) theWorst = theMeasure;
    }
    report(ioState, theWorst);
}

std::string leasesOf(std::uint32_t inServer) {
    qvDynamicNetWriter theWriter;
    theWriter.writeUInt32(inServer);
    theWriter.writeUInt8(4);
    return qvbench::text(theWriter);
}

std::string scopesOf(std::uint32_t inServer) {
    qvDynamicNetWriter theWriter;
    theWriter.writeUInt32(inServer);
    return qvbench::text(theWriter);
}

void BM_IscGetAllLeases(benchmark::State& ioState) {
    road(ioState, "isc", kGetAllLeases, [] { return leasesOf(site().itsIsc); });
}
void BM_IscEcho(benchmark::State& ioState) { echo(ioState, "isc"); }
void BM_KeaGetAllLeases(benchmark::State& ioState) {
    road(ioState, "kea", kGetAllLeases, [] { return leasesOf(site().itsKeaId); });
}
void BM_KeaEcho(benchmark::State& ioState) { echo(ioState, "kea"); }
// The registration reads the router's running configuration, pool statistics and bindings.
void BM_RouterRegistration(benchmark::State& ioState) {
    Site& theSite = site();
    Site::Measure theWorst;
    for (auto _ : ioState) {
        try {
            theWorst = theSite.measure([&] {
                theSite.itsRouter = theSite.registerServer(DHCPServerType::ciscoIOS, 0, "router",
                                                           {qvtest::SshdServer::kUser, qvtest::SshdServer::kPassword,
                                                            "enable-pw", ""});
                return true;
            });
        } catch (const std::exception& theError) {
            ioState.SkipWithError(theError.what());
            return;
        }
    }
    report(ioState, theWorst);
}
void BM_RouterGetScopeList(benchmark::State& ioState) {
    road(ioState, "router", kGetScopeList, [] { return scopesOf(site().itsRouter); });
}
void BM_RouterEcho(benchmark::State& ioState) { echo(ioState, "router"); }

BENCHMARK(BM_IscGetAllLeases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IscEcho)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_KeaGetAllLeases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_KeaEcho)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RouterRegistration)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RouterGetScopeList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RouterEcho)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    site();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
