// What one GetZone of a large cloud zone makes the real qvremoted hold, through its socket, on
// each cloud road: Azure DNS (the tests' Azure stand-in), Route 53 (moto_server behind the tests'
// AWS front), NS1 and Akamai Edge DNS (the tests' web-service stand-in). The daemon's peak
// resident memory during the command above what it held just before, beside the reply the
// command sends (the anchor): the counters give both and their ratio. A GetZone of a small zone
// of the same account comes first, so that what the first command costs once (threads, the TLS
// setup) is not the large command's; every road has a daemon of its own.
//   build/bench/bin/qvremoted/cloud_getzone_memory [--benchmark_filter=NS1]
// QV_CLOUD_RECORDS sets the records of the large zone (100,000 by default).

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvAwsWorld.h"
#include "support/qvAzureStandin.h"
#include "support/qvClientRunner.h"
#include "support/qvTestSupport.h"
#include "support/qvWSStandin.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using nlohmann::json;

int records() {
    const char* theValue = std::getenv("QV_CLOUD_RECORDS");
    return theValue != nullptr ? std::atoi(theValue) : 100000;
}

std::string hostName(int inIndex) {
    char theName[16];
    std::snprintf(theName, sizeof theName, "host%06d", inIndex);
    return theName;
}

std::string address(int inIndex) {
    return "10." + std::to_string((inIndex >> 16) & 255) + "." + std::to_string((inIndex >> 8) & 255) + "." +
           std::to_string(inIndex & 255);
}

long statusKb(int inPid, const std::string& inKey) {
    std::ifstream theStatus("/proc/" + std::to_string(inPid) + "/status");
    for (std::string theLine; std::getline(theStatus, theLine);)
        if (theLine.rfind(inKey + ":", 0) == 0) return std::stol(theLine.substr(inKey.size() + 1));
    return -1;
}

// The real daemon on a free port, with the account of one road added.
class Daemon {
public:
    explicit Daemon(const std::string& inPreferences) {
        std::filesystem::create_directories(itsDir.file("data"));
        std::filesystem::create_directories(itsDir.file("root"));
        qvtest::writeFile(itsDir.file("data") + "/preferences.cfg", inPreferences);
        itsPort = qvtest::freePort();
        itsProcess = std::make_unique<qvtest::ChildProcess>(
            qvtest::daemonBinary("qvremoted"),
            std::vector<std::string>{"-f", "-4", "-d", itsDir.file("data"), "-p", std::to_string(itsPort), "-ll", "2"},
            itsDir.str(), std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", itsDir.file("root")}});
        if (!itsProcess->waitForErr("Listening started on port [" + std::to_string(itsPort) + "]."))
            throw std::runtime_error("the daemon did not start: " + itsProcess->err());
    }
    json run(const json& inSteps) {
        const std::string theFile = itsDir.file("steps-" + std::to_string(++itsRuns) + ".json");
        qvtest::writeFile(theFile, inSteps.dump());
        const json theResult = qvtest::runProtocolClient("dns", itsPort, "--steps @" + qvtest::shellQuote(theFile));
        if (!theResult.contains("steps")) throw std::runtime_error(theResult.dump().substr(0, 2000));
        return theResult["steps"];
    }
    // Adds the account; the zone identities of the named zones as the zone list gives them.
    std::uint32_t add(const std::string& inCAFile, int inType, const json& inProperties) {
        const std::string theNone(32, '0');
        const json theServer = {{"guid", "{00000000-0000-0000-0000-000000000000}"}, {"serverID", 0}, {"name", "cloud"},
                                {"address", theNone}, {"isLocal", 0}, {"serverType", inType}, {"serviceCode", 0},
                                {"queryAddress", theNone}, {"auxAddress", theNone}, {"productName", ""},
                                {"auxText1", ""}, {"auxText2", ""}, {"providerProperties", inProperties.dump()},
                                {"expandControlStatements", 0}, {"useTTLDirective", 0}};
        const json theSteps = run(json::array({
            json::array({"SetSystemSettings", {{"settings", {{"SSLCARootCertificate", inCAFile}}}}}),
            json::array({"AddDNSServer", {{"server", theServer}}}),
        }));
        if (theSteps.size() != 2 || theSteps[1]["error"] != 0)
            throw std::runtime_error("AddDNSServer: " + theSteps.dump() + itsProcess->err());
        return theSteps[1]["reply"]["server"]["serverID"];
    }
    json zoneID(std::uint32_t inServer, const std::string& inName) {
        const json theSteps = run(json::array({json::array(
            {"GetZoneList",
             {{"serverID", inServer}, {"reread", true}, {"first", false}, {"static", true}, {"dynamic", true}}})}));
        for (const json& theZone : theSteps[0]["reply"]["zones"])
            if (theZone["zoneID"]["name"] == inName) return theZone["zoneID"];
        throw std::runtime_error("no zone " + inName + " in " + theSteps.dump().substr(0, 2000));
    }
    int pid() const { return itsProcess->pid(); }

private:
    qvtest::TempDir itsDir;
    std::uint16_t itsPort = 0;
    std::unique_ptr<qvtest::ChildProcess> itsProcess;
    int itsRuns = 0;
};

// The small zone read first, then the large one measured.
void measure(benchmark::State& ioState, Daemon& ioDaemon, std::uint32_t inServer, const std::string& inSmall,
             const std::string& inLarge) {
    const json theSmall = ioDaemon.zoneID(inServer, inSmall);
    const json theLarge = ioDaemon.zoneID(inServer, inLarge);
    for (auto _ : ioState) {
        const json theWarm =
            ioDaemon.run(json::array({json::array({"GetZone", {{"serverID", inServer}, {"zone", theSmall}, {"wins", false}}})}));
        if (theWarm[0]["error"] != 0) ioState.SkipWithError(("small GetZone: " + theWarm.dump()).c_str());
        const long theBefore = statusKb(ioDaemon.pid(), "VmRSS");
        std::ofstream("/proc/" + std::to_string(ioDaemon.pid()) + "/clear_refs") << "5";
        const auto theStart = std::chrono::steady_clock::now();
        const json theSteps =
            ioDaemon.run(json::array({json::array({"GetZone", {{"serverID", inServer}, {"zone", theLarge}, {"wins", false}}})}));
        const double theSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count();
        const long thePeak = statusKb(ioDaemon.pid(), "VmHWM");
        if (theSteps[0]["error"] != 0) {
            ioState.SkipWithError(("GetZone: " + theSteps.dump().substr(0, 500)).c_str());
            return;
        }
        const double theReply = theSteps[0]["size"].get<double>();
        const double theWorking = static_cast<double>(thePeak - theBefore) * 1024;
        ioState.SetIterationTime(theSeconds);
        ioState.counters["records"] = static_cast<double>(theSteps[0]["reply"]["collection"]["records"].size());
        ioState.counters["reply_MB"] = theReply / 1e6;
        ioState.counters["working_MB"] = theWorking / 1e6;
        ioState.counters["ratio_working_to_reply"] = theWorking / theReply;
    }
}

void ws(benchmark::State& ioState, const std::string& inService) {
    qvtest::WSStandin theStandin(inService);
    const int theCount = records();
    std::unique_ptr<Daemon> theDaemon;
    std::uint32_t theServer = 0;
    if (inService == "akamai") {
        theStandin.config({{"check_signatures", false}});
        for (const auto& [theZone, theSize] : {std::pair<std::string, int>{"small.example", 10}, {"big.example", theCount}}) {
            json theSets = json::array({
                {{"name", theZone}, {"type", "SOA"}, {"ttl", 86400}, {"rdata", {"a1.akam.net. hostmaster." + theZone + " 1 3600 600 604800 300"}}},
                {{"name", theZone}, {"type", "NS"}, {"ttl", 86400}, {"rdata", {"a1.akam.net."}}}});
            for (int i = 0; i < theSize; ++i)
                theSets.push_back({{"name", hostName(i) + "." + theZone}, {"type", "A"}, {"ttl", 300}, {"rdata", {address(i)}}});
            theStandin.seed({{"zone", theZone}, {"type", "PRIMARY"}, {"recordsets", theSets}});
        }
        theDaemon = std::make_unique<Daemon>("");
        theServer = theDaemon->add(theStandin.caFile(), 10,
                                   {{"host", theStandin.host()}, {"clientToken", "akab-client"},
                                    {"accessToken", "akab-access"}, {"clientSecret", "c2VjcmV0"}});
    } else {
        for (const auto& [theZone, theSize] : {std::pair<std::string, int>{"small.example", 10}, {"big.example", theCount}}) {
            json theRecords = json::array();
            for (int i = 0; i < theSize; ++i)
                theRecords.push_back({{"domain", hostName(i) + "." + theZone}, {"type", "A"}, {"ttl", 300},
                                      {"answers", {{{"answer", {address(i)}}}}}});
            theStandin.seed({{"zone", {{"id", theZone}, {"zone", theZone}, {"ttl", 3600}, {"nx_ttl", 300}, {"serial", 1},
                                       {"refresh", 1}, {"retry", 1}, {"expiry", 1}, {"hostmaster", "h@" + theZone},
                                       {"dns_servers", {"dns1.p01.nsone.net"}}}},
                             {"records", theRecords}});
        }
        theDaemon = std::make_unique<Daemon>("<NS1APIHost value=\"" + theStandin.host() + "\" />\n");
        theServer = theDaemon->add(theStandin.caFile(), 8, {{"apiKey", "ns1-key"}});
    }
    measure(ioState, *theDaemon, theServer, "small.example.", "big.example.");
}

void azureRoad(benchmark::State& ioState) {
    qvtest::AzureStandin theStandin;
    theStandin.control("/seed", {{"kind", "dnszones"}, {"group", "G"}, {"zone", "small.example"}, {"count", 10}});
    theStandin.control("/seed", {{"kind", "dnszones"}, {"group", "G"}, {"zone", "big.example"}, {"count", records()}});
    Daemon theDaemon("");
    const std::uint32_t theServer = theDaemon.add(
        theStandin.caFile(), 6,
        {{"tenantID", "tenant-1"}, {"subscriptionID", "sub-1"}, {"clientID", "client-1"}, {"clientSecret", "secret"}});
    measure(ioState, theDaemon, theServer, "small.example.", "big.example.");
}

void route53Road(benchmark::State& ioState) {
    awstest::World theWorld(1);
    qvtest::TempDir theDir;
    json theZones = json::array();
    for (const auto& [theZone, theSize] : {std::pair<std::string, int>{"small.example.", 10}, {"big.example.", records()}}) {
        json theSets = json::array();
        for (int i = 0; i < theSize; ++i)
            theSets.push_back({{"Name", hostName(i) + "." + theZone}, {"Type", "A"}, {"TTL", 300},
                               {"ResourceRecords", json::array({{{"Value", address(i)}}})}});
        theZones.push_back({{"name", theZone}, {"sets", theSets}});
    }
    qvtest::writeFile(theDir.file("seed.json"), json({{"zones", theZones}}).dump());
    qvtest::runCommand("python3 " + std::string(QV_SOURCE_DIR) + "/tests/support/aws_route53_seed.py " +
                       theWorld.motoURL() + " seed " + theDir.file("seed.json"));
    Daemon theDaemon("");
    const std::uint32_t theServer = theDaemon.add(
        theWorld.caFile(), 7, {{"accessKeyID", theWorld.userKey()}, {"secretAccessKey", theWorld.userSecret()}});
    measure(ioState, theDaemon, theServer, "small.example.", "big.example.");
}

BENCHMARK_CAPTURE(ws, Akamai, std::string("akamai"))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(ws, NS1, std::string("ns1"))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(azureRoad)->Name("Azure")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(route53Road)->Name("Route53")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
