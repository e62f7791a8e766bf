// The Akamai Edge DNS delegate against the loopback stand-in, which checks every EdgeGrid
// signature: credentials, zone listings and their pages, the SOA serial, zone creation under the
// one contract, updates as one replacement of the record-set list, deletion, and error texts.

#include "akamai/tyAkamaiServerDelegate.h"
#include "tyServerController.h"

#include "bin/qvremoted/tyConcurrentUpdates.h"
#include "bin/qvremoted/ws/tyWSListedRecords.h"

#include "settings/uloSystemSettings.h"
#include "support/qvWSStandin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace {

using nlohmann::json;
using qvtest::WSStandin;

struct Thrown {
    int code = 0;
    std::string text;
};
template <typename F>
Thrown thrownBy(F&& inCall) {
    try {
        inCall();
    } catch (const qvException& e) {
        return {e.getCode(), e.what()};
    }
    return {};
}

qvResourceRecord rec(const std::string& inName, std::int32_t inType, const std::string& inData, const std::string& inTTL = "300") {
    return qvResourceRecord(nullptr, inName, inTTL, inType, inData);
}

const json kZoneSets = json::array({
    {{"name", "example.com"}, {"type", "SOA"}, {"ttl", 86400}, {"rdata", {"a1-1.akam.net. hostmaster.example.com. 10 3600 600 604800 300"}}},
    {{"name", "example.com"}, {"type", "NS"}, {"ttl", 86400}, {"rdata", {"a1-1.akam.net.", "a2-2.akam.net."}}},
    {{"name", "www.example.com"}, {"type", "A"}, {"ttl", 300}, {"rdata", {"192.0.2.1"}}},
    {{"name", "www.example.com"}, {"type", "WKS"}, {"ttl", 300}, {"rdata", {"x"}}},
});

class tyAkamaiDelegate : public ::testing::Test {
protected:
    static void SetUpTestSuite() { theStandin = new WSStandin("akamai"); }
    static void TearDownTestSuite() {
        tyServerController::instance().setSystemSettings(uloSystemSettings());
        delete theStandin;
        theStandin = nullptr;
    }
    void SetUp() override {
        standin().clear();
        standin().config({{"max_skew", 300}, {"contracts", json::array({{{"contractId", "ctr_1"}, {"authorities", {"a1-1.akam.net.", "a2-2.akam.net."}}}})}});
        tyServerController::instance().setSystemSettings(uloSystemSettings({{"SSLCARootCertificate", standin().caFile()}}));
        standin().seed({{"zone", "example.com"}, {"type", "PRIMARY"}, {"recordsets", kZoneSets}});
    }
    static WSStandin& standin() { return *theStandin; }
    static tyServerInfo info(const json& inProperties) {
        tyServerInfo theInfo;
        theInfo.name = "akamai-account";
        theInfo.providerProperties = inProperties.dump();
        return theInfo;
    }
    static json credentials() {
        return {{"host", "HTTPS://" + standin().host() + "/"}, {"clientToken", "akab-client"},
                {"accessToken", "akab-access"}, {"clientSecret", "c2VjcmV0"}};
    }
    static std::unique_ptr<tyAkamaiServerDelegate> delegate() {
        auto theDelegate = std::make_unique<tyAkamaiServerDelegate>(info(credentials()));
        EXPECT_TRUE(theDelegate->initialize());
        theDelegate->setFirstRetryWait(1);
        return theDelegate;
    }
    static std::vector<json> requestsTo(const std::string& inMethod, const std::string& inPart) {
        std::vector<json> theFound;
        for (const json& theRequest : standin().requests())
            if (theRequest["method"] == inMethod && theRequest["path"].get<std::string>().find(inPart) != std::string::npos)
                theFound.push_back(theRequest);
        return theFound;
    }
    static json storedSets(const std::string& inZone) { return standin().control("/state")[inZone]["recordsets"]; }

    static WSStandin* theStandin;
};

WSStandin* tyAkamaiDelegate::theStandin = nullptr;

TEST_F(tyAkamaiDelegate, CredentialsAndTheConnectionTest) {
    auto theDelegate = delegate();
    EXPECT_EQ(theDelegate->credentials().host, standin().host());
    tyServerInfo theInfo;
    theDelegate->getServerInfo(theInfo);
    EXPECT_EQ(theInfo.serverType, 10);
    EXPECT_EQ(theInfo.serviceCode, 160);
    const std::vector<json> theLists = requestsTo("GET", "/zones");
    ASSERT_EQ(theLists.size(), 1u);
    EXPECT_EQ(theLists[0]["params"], json({{"pageSize", "1000"}, {"sortBy", "zone"}}));

    standin().clear();
    for (const char* theKey : {"host", "accessToken", "clientToken", "clientSecret"}) {
        json theProperties = credentials();
        theProperties[theKey] = "";
        tyAkamaiServerDelegate theIncomplete(info(theProperties));
        const Thrown theError = thrownBy([&] { theIncomplete.initialize(); });
        EXPECT_EQ(theError.code, 2308) << theKey;
        EXPECT_EQ(theError.text, "Could not initialize server controller: Missing connection information.") << theKey;
    }
    EXPECT_TRUE(standin().requests().empty());

    // A host clock the service does not accept: the stand-in's answer becomes the clock text.
    standin().config({{"max_skew", -1}});
    tyAkamaiServerDelegate theLate(info(credentials()));
    const Thrown theError = thrownBy([&] { theLate.initialize(); });
    EXPECT_EQ(theError.code, 2308);
    EXPECT_NE(theError.text.find("The timestamp on the DNS agent host does not match"), std::string::npos) << theError.text;
}

TEST_F(tyAkamaiDelegate, ZoneListsFollowTheirPages) {
    standin().seed({{"zone", "alias.example"}, {"type", "ALIAS"}, {"recordsets", json::array()}});
    standin().seed({{"zone", "second.example"}, {"type", "SECONDARY"}, {"recordsets", json::array()}});
    auto theDelegate = delegate();
    std::vector<tyZone> theZones;
    theDelegate->getZones(theZones, false, false, false);
    ASSERT_EQ(theZones.size(), 2u);
    EXPECT_EQ(theZones[0].getZoneID().name(), "example.com.");
    EXPECT_EQ(theZones[0].getZoneType(), 0);
    EXPECT_EQ(theZones[1].getZoneID().name(), "second.example.");
    EXPECT_EQ(theZones[1].getZoneType(), 1);

    // The first page claims three: pages 2 and 3 follow with the same parameters.
    standin().reset();
    standin().script({{{"match", "/zones"}, {"method", "GET"}, {"count", 1},
                       {"body", {{"metadata", {{"page", 1}, {"lastPage", 3}}}, {"zones", {{{"zone", "p1.example"}, {"type", "PRIMARY"}}}}}}}});
    theZones.clear();
    theDelegate->getZones(theZones, false, false, false);
    const std::vector<json> theLists = requestsTo("GET", "/zones");
    ASSERT_EQ(theLists.size(), 3u);
    EXPECT_FALSE(theLists[0]["params"].contains("page"));
    EXPECT_EQ(theLists[1]["params"]["page"], "2");
    EXPECT_EQ(theLists[2]["params"]["page"], "3");
    EXPECT_EQ(theLists[2]["params"]["pageSize"], "1000");
    EXPECT_EQ(theZones.front().getZoneID().name(), "p1.example.");
}

TEST_F(tyAkamaiDelegate, ZoneReadAndSerial) {
    auto theDelegate = delegate();
    qvRecordCollection theRecords;
    tyZoneModInfo theModInfo;
    theDelegate->getZone(qvZoneIdentifier("", "example.com."), theRecords, false, theModInfo, false);
    EXPECT_EQ(theModInfo.itsSerial, "10");
    // SOA, two NS, one A; the WKS set is not a type the service is known to carry.
    EXPECT_EQ(theRecords.recordCount(), 4u);
    ASSERT_NE(theRecords.getRecord(0, 1, 0), nullptr);
    EXPECT_EQ(theRecords.getRecord(0, 1, 0)->name(), "www");
    EXPECT_EQ(requestsTo("GET", "/recordsets").back()["params"]["pageSize"], "50000");

    tyZone theZone;
    EXPECT_TRUE(theDelegate->getZoneInfo(qvZoneIdentifier("", "example.com."), theZone, true));
    EXPECT_EQ(theZone.getSerial(), "10");
    EXPECT_EQ(requestsTo("GET", "/recordsets").back()["params"]["types"], "SOA");
    EXPECT_EQ(thrownBy([&] { theDelegate->getZoneInfo(qvZoneIdentifier("", "missing.example."), theZone, true); }).code, 288);
}

// A read for changes numbers its records over all pages in the order read; a set listed on two
// pages, its owner in other letter case, holds the records of both, marked by the last reference.
TEST_F(tyAkamaiDelegate, AReadForChangesNumbersItsRecordsOverThePages) {
    auto theDelegate = delegate();
    const json theFirst = {{"metadata", {{"page", 1}, {"lastPage", 2}}},
                           {"recordsets", {kZoneSets[0], kZoneSets[1],
                                           {{"name", "WWW.example.com"}, {"type", "A"}, {"ttl", 300}, {"rdata", {"192.0.2.1"}}}}}};
    const json theSecond = {{"metadata", {{"page", 2}, {"lastPage", 2}}},
                            {"recordsets", {{{"name", "www.example.com"}, {"type", "A"}, {"ttl", 300},
                                             {"rdata", {"192.0.2.2", "192.0.2.3"}}}}}};
    standin().script({{{"match", "/recordsets"}, {"method", "GET"}, {"count", 1}, {"body", theFirst}},
                      {{"match", "/recordsets"}, {"method", "GET"}, {"count", 1}, {"body", theSecond}}});
    qvRecordCollection theRecords;
    tyWSZoneRecords theState(theRecords, qvZoneIdentifier("", "example.com."), 160);
    theDelegate->readZoneRecords("example.com.", theState);
    EXPECT_EQ(requestsTo("GET", "/recordsets").back()["params"]["page"], "2");
    EXPECT_EQ(qvtest::listedRecords(theRecords),
              (std::vector<std::string>{" 6 a1-1.akam.net.\thostmaster\t10\t3600\t600\t604800\t300 1",
                                        " 2 a1-1.akam.net. 2", " 2 a2-2.akam.net. 3", "WWW 1 192.0.2.1 4",
                                        "www 1 192.0.2.2 5", "www 1 192.0.2.3 6"}));
    EXPECT_EQ(qvtest::listedSets(theState), (std::vector<std::string>{"1 WWW 6: 4 5 6", "2  3: 2 3", "6  1: 1"}));
}

TEST_F(tyAkamaiDelegate, UpdatesReplaceTheListWithTheAcceptedChanges) {
    auto theDelegate = delegate();
    tyZoneModInfo theModInfo;
    bool theFailed = true;
    std::vector<tyFailedRecordChange> theFailures;
    theDelegate->updateZone(qvZoneIdentifier("", "example.com."), qvRecordChangeList(), false, theModInfo, theFailed, theFailures);
    EXPECT_TRUE(standin().requests().size() == 1u);  // the connection test only
    EXPECT_FALSE(theFailed);

    // A 429 on the PUT is retried; a CNAME beside the A record is refused and left out.
    standin().script({{{"match", "/recordsets"}, {"method", "PUT"}, {"status", 429}, {"count", 1}, {"body", {{"title", "Too many"}}}}});
    qvRecordChangeList theChanges;
    theChanges.addCreate(rec("mail", 1, "192.0.2.25"), -1, -1, -1);
    theChanges.addCreate(rec("www", 5, "elsewhere.example."), -1, -1, -1);
    theDelegate->updateZone(qvZoneIdentifier("", "example.com."), theChanges, false, theModInfo, theFailed, theFailures);
    ASSERT_EQ(theFailures.size(), 1u);
    EXPECT_EQ(theFailures[0].itsChangeIndex, 1u);
    EXPECT_EQ(requestsTo("PUT", "/recordsets").size(), 2u);
    const json theSets = storedSets("example.com");
    bool theMail = false, theCNAME = false;
    for (const json& theSet : theSets) {
        theMail = theMail || (theSet["name"] == "mail.example.com" && theSet["rdata"] == json({"192.0.2.25"}));
        theCNAME = theCNAME || theSet["type"] == "CNAME";
        if (theSet["type"] == "SOA") EXPECT_EQ(theSet["rdata"][0], "a1-1.akam.net. hostmaster.example.com. 11 3600 600 604800 300");
    }
    EXPECT_TRUE(theMail) << theSets.dump();
    EXPECT_FALSE(theCNAME) << theSets.dump();

    // A refusal of the replacement reaches the caller whole.
    theChanges.clear();
    theChanges.addCreate(rec("other", 1, "192.0.2.26"), -1, -1, -1);
    standin().script({{{"match", "/recordsets"}, {"method", "PUT"}, {"status", 400}, {"count", 1},
                       {"body", {{"title", "Bad request"}, {"detail", "Nope"}}}}});
    const Thrown theError = thrownBy([&] {
        theDelegate->updateZone(qvZoneIdentifier("", "example.com."), theChanges, false, theModInfo, theFailed, theFailures);
    });
    EXPECT_EQ(theError.code, 523);
    EXPECT_EQ(theError.text, "Bad request (400): Nope.");
}

// Eight updates at once, each adding one value to one set, through two delegates of the same
// account: every value lands, none fails on the serial of another.
TEST_F(tyAkamaiDelegate, ConcurrentAddsToOneSetAllLand) {
    const auto theFirst = delegate();
    const auto theSecond = delegate();
    constexpr int kWriters = 8;
    qvtest::expectConcurrentAddsApplied({theFirst.get(), theSecond.get()}, qvZoneIdentifier("", "example.com."), kWriters,
                                        [](int i) { return rec("www", 1, "192.0.2." + std::to_string(i + 10)); });
    std::set<std::string> theValues;
    for (const json& theSet : storedSets("example.com"))
        if (theSet["name"] == "www.example.com" && theSet["type"] == "A")
            for (const json& theValue : theSet["rdata"]) theValues.insert(theValue.get<std::string>());
    for (int i = 0; i < kWriters; ++i) EXPECT_EQ(theValues.count("192.0.2." + std::to_string(i + 10)), 1u) << i;
    EXPECT_EQ(theValues.size(), 9u);
}

// Another writer changes the zone between the daemon's read and its replacement: Edge DNS
// refuses a serial that no longer rises, the zone is read again and the change made on what the
// other wrote; when that keeps happening the update fails and the other's sets stay.
TEST_F(tyAkamaiDelegate, AZoneChangedMeanwhileIsReadAgainOrRefused) {
    auto theDelegate = delegate();
    const auto theirs = [](const std::string& inValue) {
        return json{{"name", "x.example.com"}, {"type", "A"}, {"ttl", 300}, {"rdata", {inValue}}};
    };
    const auto valuesOf = [](const std::string& inName) {
        std::set<std::string> theValues;
        for (const json& theSet : storedSets("example.com"))
            if (theSet["name"] == inName && theSet["type"] == "A")
                for (const json& theValue : theSet["rdata"]) theValues.insert(theValue.get<std::string>());
        return theValues;
    };
    tyZoneModInfo theModInfo;
    bool theFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    qvRecordChangeList theChanges;
    theChanges.addCreate(rec("www", 1, "192.0.2.2"), -1, -1, -1);

    standin().control("/interpose",
                      json::array({{{"zone", "example.com"}, {"count", 1}, {"recordsets", {theirs("192.0.2.77")}}}}));
    theDelegate->updateZone(qvZoneIdentifier("", "example.com."), theChanges, false, theModInfo, theFailed, theFailures);
    EXPECT_TRUE(theFailures.empty());
    EXPECT_EQ(requestsTo("PUT", "/recordsets").size(), 2u);
    EXPECT_EQ(valuesOf("x.example.com"), std::set<std::string>{"192.0.2.77"});
    EXPECT_EQ(valuesOf("www.example.com"), (std::set<std::string>{"192.0.2.1", "192.0.2.2"}));

    standin().clear();
    standin().seed({{"zone", "example.com"}, {"type", "PRIMARY"}, {"recordsets", kZoneSets}});
    standin().control("/interpose",
                      json::array({{{"zone", "example.com"}, {"count", 100}, {"recordsets", {theirs("192.0.2.88")}}}}));
    const Thrown theError = thrownBy([&] {
        theDelegate->updateZone(qvZoneIdentifier("", "example.com."), theChanges, false, theModInfo, theFailed, theFailures);
    });
    EXPECT_EQ(theError.code, 523);
    EXPECT_EQ(theError.text, "Bad request (400): SOA serial must increase.");
    EXPECT_EQ(requestsTo("PUT", "/recordsets").size(), 4u);
    EXPECT_EQ(valuesOf("x.example.com"), std::set<std::string>{"192.0.2.88"});
    EXPECT_EQ(valuesOf("www.example.com"), std::set<std::string>{"192.0.2.1"});

    // A refusal while the serial stays is no conflict: it is not made again.
    standin().clear();
    standin().seed({{"zone", "example.com"}, {"type", "PRIMARY"}, {"recordsets", kZoneSets}});
    standin().script({{{"match", "/recordsets"},
                       {"method", "PUT"},
                       {"status", 400},
                       {"count", 1},
                       {"body", {{"title", "Bad request"}}}}});
    EXPECT_EQ(thrownBy([&] {
                  theDelegate->updateZone(qvZoneIdentifier("", "example.com."), theChanges, false, theModInfo, theFailed,
                                          theFailures);
              }).code,
              523);
    EXPECT_EQ(requestsTo("PUT", "/recordsets").size(), 1u);
}

TEST_F(tyAkamaiDelegate, CreationUnderTheOneContractAndDeletion) {
    auto theDelegate = delegate();
    qvRecordCollection theRecords;
    theRecords.addRecord(rec("", 6, "a1-1.akam.net.\thostmaster.new.example.\t1\t3600\t600\t604800\t300", "86400"), kAnswerSection);
    theRecords.addRecord(rec("www", 1, "192.0.2.7"), kAnswerSection);
    theRecords.addRecord(rec("loc", 29, "52 22 23.000 N 4 53 32.000 E -2.00m 0.00m 10000m 10m"), kAnswerSection);
    std::vector<tyFailedRecordChange> theFailures;

    for (const json& theContracts : {json::array(), json::array({{{"contractId", "a"}}, {{"contractId", "b"}}})}) {
        standin().config({{"contracts", theContracts}});
        tyZone theZone("", "new.example.", "", 0, 1, "", 0, "", "", "", 0, 0, 0, 1, 0);
        const Thrown theError = thrownBy([&] { theDelegate->createZone(theZone, theRecords, false, false, theFailures); });
        EXPECT_EQ(theError.code, 4612);
        EXPECT_NE(theError.text.find("ambiguity about which contract"), std::string::npos);
    }
    standin().config({{"contracts", json::array({{{"contractId", "ctr_1"}, {"authorities", {"a1-1.akam.net.", "a2-2.akam.net."}}}})}});
    tyZone theUpper("", "New.example.", "", 0, 1, "", 0, "", "", "", 0, 0, 0, 1, 0);
    const Thrown theCase = thrownBy([&] { theDelegate->createZone(theUpper, theRecords, false, false, theFailures); });
    EXPECT_EQ(theCase.code, 4612);
    EXPECT_EQ(theCase.text, "Unable to create zone \"New.example.\" as Akamai zones must have lowercase names.");
    EXPECT_TRUE(requestsTo("POST", "/zones").empty());

    tyZone theZone("", "new.example.", "", 0, 1, "", 0, "", "", "", 0, 0, 0, 1, 0);
    theDelegate->createZone(theZone, theRecords, false, false, theFailures);
    const std::vector<json> theCreates = requestsTo("POST", "zones/");
    ASSERT_GE(theCreates.size(), 2u);
    EXPECT_EQ(theCreates[0]["params"]["contractId"], "ctr_1");
    // The LOC record, third of the caller's records, is the one failure.
    ASSERT_EQ(theFailures.size(), 1u);
    EXPECT_EQ(theFailures[0].itsChangeIndex, 2u);
    EXPECT_EQ(theFailures[0].itsErrorCode, 4635);
    const json theSets = storedSets("new.example");
    std::set<std::string> theKinds;
    for (const json& theSet : theSets) theKinds.insert(theSet["type"].get<std::string>() + " " + theSet["name"].get<std::string>());
    EXPECT_EQ(theKinds, (std::set<std::string>{"A www.new.example", "NS new.example", "SOA new.example"})) << theSets.dump();

    theDelegate->deleteZone(qvZoneIdentifier("", "new.example."));
    EXPECT_EQ(json::parse(requestsTo("POST", "delete-requests").back()["body"].get<std::string>()),
              json({{"zones", {"new.example."}}}));
    EXPECT_FALSE(standin().control("/state").contains("new.example"));
}

TEST(tyAkamaiReplies, ErrorTexts) {
    tyAkamaiServerDelegate theDelegate{tyServerInfo()};
    struct Case {
        std::uint16_t status;
        const char* body;
        int code;
        const char* text;
    } const kCases[] = {
        {200, "", 0, ""},
        {206, "x", 0, ""},
        {403, R"({"title":"Forbidden","detail":"Invalid timestamp"})", 523,
         "Authorization failed: The timestamp on the DNS agent host does not match the timestamp on Akamai Edge, please "
         "verify that the time on the DNS agent host is correct"},
        {403, R"({"title":"Forbidden"})", 523, "Forbidden (403)"},
        {403, "<html>no</html>", 523, "HTTP error: Forbidden"},
        {400, R"({"title":"Bad","detail":"Wrong serial"})", 523, "Bad (400): Wrong serial"},
        {429, "", 525, "Rate limit exceeded"},
        {503, "", 525, "Service is temporarily unavailable"},
    };
    for (const Case& theCase : kCases) {
        const Thrown theError = thrownBy([&] { theDelegate.checkResponse(theCase.status, theCase.body); });
        EXPECT_EQ(theError.code, theCase.code) << theCase.status;
        // The system's message rule ends every text with a full stop.
        EXPECT_EQ(theError.text, theCase.code ? std::string(theCase.text) + "." : std::string()) << theCase.status;
    }
}

}  // namespace
