// GetServiceStatus round trips through the real qvdhcpremoted (secure endpoint, connection
// handler, response thread, the controller's look-up and an ISC DHCP delegate), beside
// TestConnection over the same connections without the look-up: one client connection, and 200
// at once (one benchmark thread per connection). The ratios are printed after the table.

#include "dhcp/rkNetTypes.h"
#include "lib/net/qvBenchLoopback.h"
#include "lib/qvBenchRatioReporter.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvDhcpdFixture.h"
#include "support/qvTestSupport.h"
#include "net/qvNResTestConnection.h"
#include "net/qvNetObjectHeader.h"
#include "net/qvNetPacketLayer.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "net/qvSecureTCPEndpoint.h"
#include "runtime/qvThread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr std::uint16_t kGetServiceStatus = 55;
constexpr std::uint16_t kGetDHCPServerInfo = 24641;

// The daemon, started once for the whole run with a data directory of its own, and the files of
// the ISC DHCP server it manages: one subnet, no leases, and the tests' restart script, which here
// only records starts and stops.
class Daemon {
public:
    Daemon() : itsPort(qvtest::freePort()) {
        std::filesystem::create_directories(itsDir.file("data"));
        qvtest::writeFile(itsDir.file("dhcpd.conf"), "subnet 10.77.0.0 netmask 255.255.255.0 {\n}\n");
        qvtest::writeFile(itsDir.file("dhcpd.leases"), "");
        qvtest::writeFile(itsDir.file("fake"), "");
        const std::string theScript = qvtest::writeDhcpRestartScript(itsDir.str());
        itsProcess = std::make_unique<qvtest::ChildProcess>(
            std::string(QV_BINARY_DIR) + "/src/bin/qvdhcpremoted/qvdhcpremoted",
            std::vector<std::string>{"-f", "-4", "-p", std::to_string(itsPort), "-d", itsDir.file("data"), "-c",
                                     itsDir.file("dhcpd.conf"), "-e", itsDir.file("dhcpd.leases"), "-r", theScript},
            itsDir.str(), std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", itsDir.file("root")}});
        if (!itsProcess->waitForErr("Listening started on port [" + std::to_string(itsPort) + "].", 20000))
            throw std::runtime_error("qvdhcpremoted did not start");
    }
    std::uint16_t port() const { return itsPort; }
    std::uint32_t serverID = 0;

private:
    qvtest::TempDir itsDir;
    std::uint16_t itsPort;
    std::unique_ptr<qvtest::ChildProcess> itsProcess;
};

// A client that logs in as the daemon's administrator.
std::string adminLogin() {
    qvDynamicNetWriter theLogin;
    theLogin.writeString(std::string("admin"));
    theLogin.writeString(std::string());
    theLogin.writeString(std::string("fp-bench"));
    theLogin.writeUInt32(0);
    theLogin.writeUInt32(0);
    return qvbench::text(theLogin);
}

class Client : public qvbench::BenchClient {
public:
    explicit Client(std::uint16_t inPort) : BenchClient(inPort, adminLogin()) {}
    static std::string text(const qvNetWriter& inWriter) { return qvbench::text(inWriter); }
    bool serviceStatus(std::uint32_t inServerID) {
        qvDynamicNetWriter theWriter;
        theWriter.writeUInt32(inServerID);
        return request(kGetServiceStatus, text(theWriter));
    }
};

// One ISC server to ask: its delegate answers the status from the restart thread's last look,
// without a call to the script.
std::uint32_t registerServer(std::uint16_t inPort) {
    Client theClient(inPort);
    rkServerInfo theInfo;
    theInfo.itsServerType = DHCPServerType::iscDHCP;
    theInfo.itsServerSubType = 30;
    theInfo.itsName = "bench-isc";
    theInfo.itsAddress = qvIPv6("127.0.0.1");
    qvDynamicNetWriter theRequest;
    theRequest << theInfo;
    std::string theReply;
    if (!theClient.request(kGetDHCPServerInfo, Client::text(theRequest), &theReply))
        throw std::runtime_error("registration failed");
    qvNetReader theReader(theReply.data(), static_cast<std::uint32_t>(theReply.size()));
    rkServerInfo theRegistered;
    theReader >> theRegistered;
    return theRegistered.itsID;
}

Daemon& daemon() {
    static Daemon theDaemon;
    static const bool theRegistered = (theDaemon.serverID = registerServer(theDaemon.port()), true);
    (void)theRegistered;
    return theDaemon;
}

void BM_GetServiceStatusRoundTrip(benchmark::State& ioState) {
    Client theClient(daemon().port());
    qvbench::runRoundTrips(ioState, [&] { return theClient.serviceStatus(daemon().serverID); });
}

void BM_TestConnectionRoundTrip(benchmark::State& ioState) {
    Client theClient(daemon().port());
    qvbench::runRoundTrips(ioState, [&] { return theClient.echo(); });
}

BENCHMARK(BM_GetServiceStatusRoundTrip)->UseRealTime()->Threads(1)->Threads(200)->MinTime(2.0);
BENCHMARK(BM_TestConnectionRoundTrip)->UseRealTime()->Threads(1)->Threads(200)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    daemon();
    qvbench::RatioReporter theReporter("GetServiceStatus", [](int inThreads, double inRate, double inReference) {
        std::printf("threads %3d: GetServiceStatus %.4g round trips/s, TestConnection %.4g round trips/s, "
                    "ratio %.2f\n",
                    inThreads, inRate, inReference, inRate / inReference);
    });
    benchmark::RunSpecifiedBenchmarks(&theReporter);
    benchmark::Shutdown();
    return 0;
}
