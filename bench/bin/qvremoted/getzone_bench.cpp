// GetZone of a dynamic zone of 1,000,000 records end to end: a client connection through the
// secure endpoint, the connection handler, a response thread, the server controller and the BIND
// 9 delegate, which transfers the zone from a real named, until the client has the last chunk of
// the reply. Beside it, in the same run and against the same named, `dig axfr` of the zone to
// /dev/null, and GetZone of a static zone of the same records, which the delegate reads from its
// file once and then answers from memory. The ratios are printed after the table. Transfers go
// to port 53, so run it in a private network namespace:
//   unshare -n sh -c 'ip link set lo up && build/bench/bin/qvremoted/getzone_bench'

#include "commands/tyNResZoneCommands.h"
#include "support/qvNamedFixture.h"
#include "tyBIND9BenchDelegate.h"
#include "tyServerController.h"

#include "lib/net/qvBenchLoopback.h"

#include "dns/qvZoneIdentifier.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 1000000;

// A, AAAA, TXT and MX records in a ratio that makes typical transfer messages.
std::string zoneText(const std::string& inZone) {
    std::string theText = "$TTL 3600\n@ SOA ns." + inZone + " hostmaster." + inZone +
                          " 1 3600 600 86400 300\n@ NS ns\nns A 127.0.0.1\n";
    theText.reserve(static_cast<std::size_t>(kRecords) * 40);
    char theLine[160];
    for (int i = 0; i < kRecords - 3; ++i) {
        switch (i % 8) {
        case 0: case 1: case 2: case 3:
            std::snprintf(theLine, sizeof theLine, "h%d A 10.%d.%d.%d\n", i, (i >> 16) & 255, (i >> 8) & 255, i & 255);
            break;
        case 4: case 5:
            std::snprintf(theLine, sizeof theLine, "h%d AAAA 2001:db8::%x:%x\n", i, i >> 16, i & 0xffff);
            break;
        case 6:
            std::snprintf(theLine, sizeof theLine, "h%d TXT \"v=spf1 include:_spf.example.net ~all\" \"record %d\"\n", i, i);
            break;
        default:
            std::snprintf(theLine, sizeof theLine, "h%d MX 10 mail%d.example.net.\n", i, i % 100);
        }
        theText += theLine;
    }
    return theText;
}

// The BIND 9 delegate over the named of the benchmark, with the identity the controller gives it.
class Delegate : public ty::BIND9Delegate {
public:
    Delegate(const tyServerInfo& inInfo, const std::string& inConfig) : BIND9Delegate(inInfo), itsConfig(inConfig) {}

protected:
    DaemonOptions daemonOptions() const override { return {itsConfig, std::string(), std::string()}; }

private:
    std::string itsConfig;
};

struct World {
    qvtest::NamedServer itsNamed;
    std::unique_ptr<qvbench::BenchServer> itsServer;
    std::uint32_t itsServerID = 0;
    World() {
        const qvtest::NamedServer::Key theKey = itsNamed.addKey("bench-key", "hmac-sha256");
        itsNamed.addZone({"dyn.test.", zoneText("dyn.test."), "any;", "key " + theKey.itsName + ";"});
        itsNamed.addZone({"static.test.", zoneText("static.test."), "any;", ""});
        itsNamed.usePort(53);
        std::string theError;
        if (!itsNamed.start(&theError)) throw std::runtime_error(theError);
        tyServerController& theController = tyServerController::instance();
        const std::string theConfig = itsNamed.configPath();
        theController.setDelegateCreator(2, [theConfig](const tyServerInfo& inInfo) -> std::unique_ptr<tyServerDelegate> {
            return std::make_unique<Delegate>(inInfo, theConfig);
        });
        tyServerInfo theInfo = tyBIND9BenchInfo();
        theController.addServer(theInfo);
        itsServerID = theInfo.serverID;
        itsServer = std::make_unique<qvbench::BenchServer>(
            qvResponseFactory{{tyNResGetZone::tyNResGetZone_type, &tyNResGetZone::create}});
    }
};

World& world() {
    static World theWorld;
    return theWorld;
}

std::string getZoneRequest(std::uint32_t inServerID, const std::string& inZone) {
    qvDynamicNetWriter theWriter;
    theWriter.writeUInt32(inServerID);
    theWriter << qvZoneIdentifier("", inZone, "", "");
    theWriter.writeBool(false);  // WINS records
    theWriter.writeBool(true);   // DNSSEC records
    return qvbench::text(theWriter);
}

double seconds(const std::function<bool()>& inRun) {
    const auto theStart = std::chrono::steady_clock::now();
    if (!inRun()) throw std::runtime_error("GetZone failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count();
}

double median(std::vector<double> inValues) {
    std::sort(inValues.begin(), inValues.end());
    return inValues[inValues.size() / 2];
}

std::vector<double> gRatios;

// One GetZone and one dig per iteration, by turns the one first and the other, so that both
// see the same load of the machine; the ratio of each pair is kept.
void BM_GetZoneDynamic1MBesideDig(benchmark::State& ioState) {
    World& theWorld = world();
    const std::string theRequest = getZoneRequest(theWorld.itsServerID, "dyn.test.");
    qvbench::BenchClient theClient(theWorld.itsServer->port(), qvbench::anonymousLogin(), 600000, 600000);
    const auto getZone = [&] { return theClient.request(tyNResGetZone::tyNResGetZone_type, theRequest); };
    const auto dig = [&] {
        theWorld.itsNamed.dig("axfr dyn.test. > /dev/null");
        return true;
    };
    std::vector<double> theOurs, theDigs;
    bool theOursFirst = true;
    for (auto _ : ioState) {
        double theOur = 0, theDig = 0;
        if (theOursFirst) {
            theOur = seconds(getZone);
            theDig = seconds(dig);
        } else {
            theDig = seconds(dig);
            theOur = seconds(getZone);
        }
        theOursFirst = !theOursFirst;
        theOurs.push_back(theOur);
        theDigs.push_back(theDig);
        gRatios.push_back(theOur / theDig);
        ioState.SetIterationTime(theOur);
    }
    ioState.counters["getzone_s"] = median(theOurs);
    ioState.counters["dig_s"] = median(theDigs);
    ioState.counters["reply_bytes"] = static_cast<double>(theClient.replySize());
}
BENCHMARK(BM_GetZoneDynamic1MBesideDig)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// The static zone answered from memory, for comparison: the reply's making and sending alone.
void BM_GetZoneStatic1M(benchmark::State& ioState) {
    World& theWorld = world();
    const std::string theRequest = getZoneRequest(theWorld.itsServerID, "static.test.");
    qvbench::BenchClient theClient(theWorld.itsServer->port(), qvbench::anonymousLogin(), 600000, 600000);
    const auto getZone = [&] { return theClient.request(tyNResGetZone::tyNResGetZone_type, theRequest); };
    seconds(getZone);  // the first read parses the file
    for (auto _ : ioState) ioState.SetIterationTime(seconds(getZone));
    ioState.counters["reply_bytes"] = static_cast<double>(theClient.replySize());
}
BENCHMARK(BM_GetZoneStatic1M)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gRatios.empty())
        std::printf("GetZone (dynamic zone, 1M records) / dig axfr, median of %zu pairs: %.3f of the time\n",
                    gRatios.size(), median(gRatios));
    return 0;
}
