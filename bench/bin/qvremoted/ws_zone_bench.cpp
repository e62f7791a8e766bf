// The Akamai Edge DNS and NS1 delegates against the tests' stand-in, each beside curl sending the
// same requests (replayed from what the stand-in received from us) in the same run over one
// connection: reading a zone of 10,000 records, and an update of 1,000 changes.
#include "akamai/tyAkamaiServerDelegate.h"
#include "ns1/tyNS1ServerDelegate.h"
#include "tyServerController.h"

#include "dns/qvRecordCollection.h"
#include "settings/uloSystemSettings.h"
#include "support/qvTestSupport.h"
#include "support/qvWSStandin.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using nlohmann::json;

constexpr int kRecords = 10000;
constexpr int kChanges = 1000;

double secondsOf(const std::function<void()>& inWork) {
    const auto theStart = std::chrono::steady_clock::now();
    inWork();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count();
}

std::string hostName(int inIndex) {
    char theName[16];
    std::snprintf(theName, sizeof theName, "host%06d", inIndex);
    return theName;
}

std::string address(int inIndex) { return "10.0." + std::to_string(inIndex >> 8) + "." + std::to_string(inIndex & 255); }

struct World {
    explicit World(const std::string& inService) : service(inService), standin(inService) {
        tyServerController::instance().setSystemSettings(uloSystemSettings({{"SSLCARootCertificate", standin.caFile()}}));
        if (service == "akamai") {
            standin.config({{"check_signatures", false}, {"check_serial", false}});
            json theSets = json::array({
                {{"name", "big.example"}, {"type", "SOA"}, {"ttl", 86400}, {"rdata", {"a1.akam.net. hostmaster.big.example. 1 3600 600 604800 300"}}},
                {{"name", "big.example"}, {"type", "NS"}, {"ttl", 86400}, {"rdata", {"a1.akam.net."}}}});
            for (int i = 0; i < kRecords; ++i)
                theSets.push_back({{"name", hostName(i) + ".big.example"}, {"type", "A"}, {"ttl", 300}, {"rdata", {address(i)}}});
            standin.seed({{"zone", "big.example"}, {"recordsets", theSets}});
            tyServerInfo theInfo;
            theInfo.providerProperties = json{{"host", standin.host()}, {"clientToken", "c"}, {"accessToken", "a"}, {"clientSecret", "s"}}.dump();
            auto theDelegate = std::make_unique<tyAkamaiServerDelegate>(theInfo);
            theDelegate->initialize();
            delegate = std::move(theDelegate);
        } else {
            json theRecords = json::array();
            for (int i = 0; i < kRecords; ++i)
                theRecords.push_back({{"domain", hostName(i) + ".big.example"}, {"type", "A"}, {"ttl", 300}, {"answers", {{{"answer", {address(i)}}}}}});
            standin.seed({{"zone", {{"id", "z"}, {"zone", "big.example"}, {"ttl", 3600}, {"nx_ttl", 300}, {"serial", 1}, {"refresh", 1},
                                    {"retry", 1}, {"expiry", 1}, {"hostmaster", "h@big.example"}, {"dns_servers", {"dns1.p01.nsone.net"}}}},
                          {"records", theRecords}});
            // No daemon, so no preference file: the stand-in's host is set directly.
            tyServerInfo theInfo;
            theInfo.providerProperties = json{{"apiKey", "ns1-key"}}.dump();
            auto theDelegate = std::make_unique<tyNS1ServerDelegate>(theInfo);
            theDelegate->setHost(standin.host());
            theDelegate->initialize();
            delegate = std::move(theDelegate);
        }
    }
    // curl replays every request the stand-in received since the last reset.
    std::string replay(const qvtest::TempDir& inDirectory) const {
        const std::string theConfig = inDirectory.file(service + ".cfg");
        std::ofstream theFile(theConfig);
        int theCount = 0;
        for (const json& theRequest : standin.requests()) {
            theFile << "next\ncacert = \"" << standin.caFile() << "\"\nfail\n";
            if (service == "ns1") theFile << "header = \"X-NSONE-Key: ns1-key\"\n";
            theFile << "request = \"" << theRequest["method"].get<std::string>() << "\"\n";
            const std::string theBody = theRequest["body"];
            if (!theBody.empty()) {
                const std::string theBodyFile = inDirectory.file("body-" + std::to_string(++theCount) + ".json");
                std::ofstream(theBodyFile) << theBody;
                theFile << "header = \"Content-Type: application/json\"\ndata-binary = \"@" << theBodyFile << "\"\n";
            }
            theFile << "url = \"https://" << standin.host() << theRequest["rawtarget"].get<std::string>() << "\"\n";
            theFile << "output = \"/dev/null\"\n";
        }
        return "curl -sS --fail -K '" + theConfig + "'";
    }

    std::string service;
    qvtest::WSStandin standin;
    std::unique_ptr<tyWSServerDelegate> delegate;
};

void report(benchmark::State& ioState, double inOurs, double inCurl, int inStatus, std::size_t inRequests) {
    if (inStatus != 0) ioState.SkipWithError("curl failed");
    ioState.SetIterationTime(inOurs);
    ioState.counters["ours_s"] = inOurs;
    ioState.counters["curl_s"] = inCurl;
    ioState.counters["ratio_ours_to_curl"] = inOurs / inCurl;
    ioState.counters["requests"] = static_cast<double>(inRequests);
}

void getZoneBesideCurl(benchmark::State& ioState, const std::string& inService) {
    World theWorld(inService);
    const qvtest::TempDir theDirectory;
    for (auto _ : ioState) {
        theWorld.standin.reset();
        qvRecordCollection theRecords;
        tyZoneModInfo theInfo;
        const double theOurs = secondsOf(
            [&] { theWorld.delegate->getZone(qvZoneIdentifier("", "big.example."), theRecords, false, theInfo, false); });
        if (theRecords.recordCount() < static_cast<std::uint32_t>(kRecords)) ioState.SkipWithError("records missing");
        const std::size_t theRequests = theWorld.standin.requests().size();
        const std::string theCurl = theWorld.replay(theDirectory);
        int theStatus = -1;
        const double theCurlTime = secondsOf([&] { qvtest::runCommand(theCurl, &theStatus); });
        report(ioState, theOurs, theCurlTime, theStatus, theRequests);
    }
}

void updateZoneBesideCurl(benchmark::State& ioState, const std::string& inService) {
    World theWorld(inService);
    const qvtest::TempDir theDirectory;
    // A second address for each of 1,000 existing names: 1,000 changed sets.
    qvRecordChangeList theChanges;
    for (int i = 0; i < kChanges; ++i)
        theChanges.addCreate(qvResourceRecord(nullptr, hostName(i), "300", 1, "192.168." + std::to_string(i / 256) + "." + std::to_string(i % 256)),
                             -1, -1, i);
    for (auto _ : ioState) {
        theWorld.standin.reset();
        std::vector<tyFailedRecordChange> theFailures;
        tyZoneModInfo theInfo;
        bool theFlag = false;
        const double theOurs = secondsOf([&] {
            theWorld.delegate->updateZone(qvZoneIdentifier("", "big.example."), theChanges, false, theInfo, theFlag, theFailures);
        });
        if (!theFailures.empty()) ioState.SkipWithError("changes failed");
        const std::size_t theRequests = theWorld.standin.requests().size();
        const std::string theCurl = theWorld.replay(theDirectory);
        int theStatus = -1;
        const double theCurlTime = secondsOf([&] { qvtest::runCommand(theCurl, &theStatus); });
        report(ioState, theOurs, theCurlTime, theStatus, theRequests);
    }
}

void BM_AkamaiGetZone(benchmark::State& ioState) { getZoneBesideCurl(ioState, "akamai"); }
void BM_AkamaiUpdateZone(benchmark::State& ioState) { updateZoneBesideCurl(ioState, "akamai"); }
void BM_NS1GetZone(benchmark::State& ioState) { getZoneBesideCurl(ioState, "ns1"); }
void BM_NS1UpdateZone(benchmark::State& ioState) { updateZoneBesideCurl(ioState, "ns1"); }

}  // namespace

BENCHMARK(BM_AkamaiGetZone)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AkamaiUpdateZone)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NS1GetZone)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NS1UpdateZone)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
