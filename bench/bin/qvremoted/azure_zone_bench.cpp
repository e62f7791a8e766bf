// The Azure delegate against the stand-in, each beside curl sending the same requests in the same
// run over one connection: reading a zone of 10,000 record sets (40 pages of 250), and an update
// of 1,000 changes over 1,000 sets (the listing, then one PUT per set).
#include "azure/tyAzureServerDelegate.h"
#include "tyServerController.h"

#include "dns/qvRecordCollection.h"
#include "settings/uloSystemSettings.h"
#include "support/qvAzureStandin.h"
#include "support/qvTestSupport.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using nlohmann::json;

constexpr int kPageSize = 250;
const std::string kSub = "/subscriptions/sub-1";

double secondsOf(const std::function<void()>& inWork) {
    const auto theStart = std::chrono::steady_clock::now();
    inWork();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count();
}

struct World {
    explicit World(int inSets, const std::string& inZone) : zone(inZone) {
        standin.config({{"page_size", kPageSize}});
        standin.control("/seed", {{"kind", "dnszones"}, {"group", "G"}, {"zone", inZone}, {"count", inSets}});
        tyServerController::instance().setSystemSettings(uloSystemSettings({{"SSLCARootCertificate", standin.caFile()}}));
        tyServerInfo theInfo;
        theInfo.name = "bench";
        theInfo.providerProperties =
            json{{"tenantID", "tenant-1"}, {"subscriptionID", "sub-1"}, {"clientID", "client-1"}, {"clientSecret", "secret"}}
                .dump();
        delegate = std::make_unique<tyAzureServerDelegate>(theInfo);
        delegate->initialize();
        id = kSub + "/resourceGroups/G/providers/Microsoft.Network/dnszones/" + inZone;
    }
    qvZoneIdentifier zoneId() const { return qvZoneIdentifier("G", zone, "", id); }
    std::string base() const { return "https://localhost:" + std::to_string(standin.port()); }
    // The bearer token the delegate signed in with, for curl.
    std::string authorization() const {
        std::string theHeader;
        for (const json& theRequest : standin.requests())
            if (theRequest["headers"].contains("Authorization")) theHeader = theRequest["headers"]["Authorization"];
        return theHeader;
    }
    std::string curl(const std::string& inConfig) const { return "curl -sS --fail -K '" + inConfig + "'"; }
    // "next" starts a new set of options: each block names the CA again.
    void block(std::ofstream& ioFile, const std::string& inAuthorization) const {
        ioFile << "next\ncacert = \"" << standin.caFile() << "\"\nfail\nheader = \"Authorization: " << inAuthorization << "\"\n";
    }
    void pages(std::ofstream& ioFile, int inSets, const std::string& inAuthorization) const {
        const std::string theList = base() + id + "/recordsets?api-version=2018-05-01";
        for (int theSkip = 0; theSkip < inSets; theSkip += kPageSize) {
            block(ioFile, inAuthorization);
            ioFile << "url = \"" << theList << (theSkip ? "&$skiptoken=" + std::to_string(theSkip) : "") << "\"\n";
            ioFile << "output = \"/dev/null\"\n";
        }
    }

    qvtest::AzureStandin standin;
    std::string zone;
    std::string id;
    std::unique_ptr<tyAzureServerDelegate> delegate;
};

void report(benchmark::State& ioState, double inOurs, double inCurl, int inStatus) {
    if (inStatus != 0) ioState.SkipWithError("curl failed");
    ioState.SetIterationTime(inOurs);
    ioState.counters["ours_s"] = inOurs;
    ioState.counters["curl_s"] = inCurl;
    ioState.counters["ratio_ours_to_curl"] = inOurs / inCurl;
}

void BM_GetZoneBesideCurl(benchmark::State& ioState) {
    constexpr int kSets = 10000;
    World theWorld(kSets, "big.example");
    const qvtest::TempDir theDirectory;
    const std::string theConfig = theDirectory.file("pages.cfg");
    {
        std::ofstream theFile(theConfig);
        theWorld.pages(theFile, kSets, theWorld.authorization());
    }
    for (auto _ : ioState) {
        qvRecordCollection theRecords;
        tyZoneModInfo theInfo;
        const double theOurs = secondsOf([&] { theWorld.delegate->getZone(theWorld.zoneId(), theRecords, false, theInfo, false); });
        if (theRecords.recordCount() != static_cast<std::uint32_t>(kSets)) ioState.SkipWithError("wrong number of records");
        int theStatus = -1;
        const double theCurl = secondsOf([&] { qvtest::runCommand(theWorld.curl(theConfig), &theStatus); });
        report(ioState, theOurs, theCurl, theStatus);
    }
    ioState.counters["pages"] = kSets / kPageSize;
}

void BM_UpdateZoneBesideCurl(benchmark::State& ioState) {
    constexpr int kSets = 1000;
    World theWorld(kSets, "upd.example");
    qvRecordChangeList theChanges;
    for (int i = 0; i < kSets; ++i) {
        char theName[16];
        std::snprintf(theName, sizeof theName, "host%06d", i);
        theChanges.addCreate(qvResourceRecord(nullptr, theName, "", 1, "192.168." + std::to_string(i / 256) + "." + std::to_string(i % 256)),
                             0, -1, i);
    }
    // curl sends the same listing and the same 1,000 bodies.
    const qvtest::TempDir theDirectory;
    const std::string theConfig = theDirectory.file("update.cfg");
    const std::string theAuthorization = theWorld.authorization();
    {
        std::ofstream theFile(theConfig);
        theWorld.pages(theFile, kSets, theAuthorization);
        for (int i = 0; i < kSets; ++i) {
            char theName[16];
            std::snprintf(theName, sizeof theName, "host%06d", i);
            const std::string theBodyFile = theDirectory.file(std::string(theName) + ".json");
            const json theBody = {{"name", theName},
                                  {"etag", "e" + std::to_string(i)},
                                  {"properties",
                                   {{"TTL", 3600},
                                    {"ARecords", {{{"ipv4Address", "10.0." + std::to_string(i >> 8) + "." + std::to_string(i & 255)}},
                                                  {{"ipv4Address", "192.168." + std::to_string(i / 256) + "." + std::to_string(i % 256)}}}}}}};
            std::ofstream(theBodyFile) << theBody.dump();
            theWorld.block(theFile, theAuthorization);
            theFile << "header = \"Content-Type: application/json\"\n";
            theFile << "request = \"PUT\"\ndata-binary = \"@" << theBodyFile << "\"\n";
            theFile << "url = \"" << theWorld.base() << theWorld.id << "/A/" << theName << "?api-version=2018-05-01\"\n";
            theFile << "output = \"/dev/null\"\n";
        }
    }
    for (auto _ : ioState) {
        std::vector<tyFailedRecordChange> theFailures;
        tyZoneModInfo theInfo;
        bool theFlag = false;
        const double theOurs = secondsOf(
            [&] { theWorld.delegate->updateZone(theWorld.zoneId(), theChanges, false, theInfo, theFlag, theFailures); });
        if (!theFailures.empty()) ioState.SkipWithError("changes failed");
        int theStatus = -1;
        const double theCurl = secondsOf([&] { qvtest::runCommand(theWorld.curl(theConfig), &theStatus); });
        report(ioState, theOurs, theCurl, theStatus);
    }
    ioState.counters["requests"] = kSets + kSets / kPageSize;
}

}  // namespace

BENCHMARK(BM_GetZoneBesideCurl)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateZoneBesideCurl)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
