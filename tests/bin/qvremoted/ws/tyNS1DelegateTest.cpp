// The NS1 delegate: the reply check, answer conversions both ways, and against the loopback
// stand-in the key, zone lists, zone documents with their pages, and record sets written by
// DELETE, PUT or POST.

#include "ns1/tyNS1ServerDelegate.h"
#include "tyServerController.h"

#include "bin/qvremoted/tyConcurrentUpdates.h"

#include "bin/qvremoted/tyControllerTestSupport.h"
#include "bin/qvremoted/ws/tyWSListedRecords.h"
#include "foundation/qvJson.h"
#include "settings/uloSystemSettings.h"
#include "support/qvLogCapture.h"
#include "support/qvWSStandin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace {

using nlohmann::json;
using qvtest::TestDaemon;
using qvtest::WSStandin;

// The outcome of one call. A code of 0 with an empty text means that nothing was thrown, so one
// comparison covers both the passing and the failing cases of a table.
struct Thrown {
    int code = 0;
    std::string text;
    bool invalidInput = false;
};
// Runs the call and turns what it throws into values a test can compare. An exception that neither
// handler matches leaves this helper and fails the test.
template <typename F>
Thrown thrownBy(F&& inCall) {
    try {
        // Handlers are tried in order, so the NS1 type stands first. A handler for a base class
        // placed ahead of it would take the exception and leave invalidInput false.
        inCall();
    } catch (const ty::ex::ns1::InvalidInput& e) {
        return {e.getCode(), e.what(), true};
    } catch (const qvException& e) {
        return {e.getCode(), e.what()};
    }
    return {};
}

// The parameters are ordered name, type, data, TTL, while the constructor wants the TTL before the
// type. The TTL is text and the type is the DNS number, such as 1 for A, 15 for MX or 6 for SOA.
// Names without a final dot are relative to the zone.
qvResourceRecord rec(const std::string& inName, std::int32_t inType, const std::string& inData, const std::string& inTTL = "300") {
    return qvResourceRecord(nullptr, inName, inTTL, inType, inData);
}

// Feeds status and body pairs straight into checkResponse. Success is narrower than the 2xx class:
// 200 and 206 pass whatever the body holds, while 207 already fails.
TEST(tyNS1Replies, CheckResponse) {
    // Built from an empty server info and never initialized, since the reply check needs neither a
    // key nor a connection.
    tyNS1ServerDelegate theDelegate{tyServerInfo()};
    // The message in the body counts before the status. A 429 with plain text is the rate limit
    // error 525, but a 429 whose message says "Input validation failed" becomes an InvalidInput
    // with code 523. The phrase is found in lower case and in mid-text too, as "oops: input
    // validation failed" shows. A body that is not JSON, such as "<html/>", leaves just the status
    // text "Not Found".
    struct Case {
        std::uint16_t status;
        const char* body;
        int code;
        bool invalid;
        const char* text;
    } const kCases[] = {
        {200, "", 0, false, ""},
        {206, "not json", 0, false, ""},
        {207, "", 523, false, "HTTP error:"},
        {400, R"j({"message":"Input validation failed (Value failed validation)"})j", 523, true,
         "Bad Request (400): Input validation failed (Value failed validation)"},
        {400, R"({"message":"oops: input validation failed"})", 523, true, "Bad Request (400): oops: input validation failed"},
        {429, "slow down", 525, false, "Rate limit exceeded"},
        {429, R"({"message":"Input validation failed"})", 523, true, "Too Many Requests (429): Input validation failed"},
        {404, "<html/>", 523, false, "HTTP error: Not Found"},
        {404, R"({"message":"zone not found"})", 523, false, "Not Found (404): zone not found"},
    };
    for (const Case& theCase : kCases) {
        const Thrown theError = thrownBy([&] { theDelegate.checkResponse(theCase.status, theCase.body); });
        EXPECT_EQ(theError.code, theCase.code) << theCase.status << " " << theCase.body;
        EXPECT_EQ(theError.invalidInput, theCase.invalid) << theCase.status << " " << theCase.body;
        // The system's message rule ends every text with a full stop.
        EXPECT_EQ(theError.text, theCase.code ? std::string(theCase.text) + "." : std::string()) << theCase.status;
    }
}

// The first checks turn the service's space-separated text into tab-separated record data; the
// table goes the other way, into the JSON answer array the service takes.
TEST(tyNS1Answers, ConversionsPerType) {
    EXPECT_EQ(tyNS1ServerDelegate::fromWSData(15, "10 mail.example.com."), "10\tmail.example.com.");
    EXPECT_EQ(tyNS1ServerDelegate::fromWSData(33, "1 2 5060 sip.example.com."), "1\t2\t5060\tsip.example.com.");
    // The quoted value contains a space and still arrives as one field, without its quotes.
    // Splitting at every space would give four fields here instead of three.
    EXPECT_EQ(tyNS1ServerDelegate::fromWSData(105, "0 issue \"ca.example.net; x=y\""), "0\tissue\tca.example.net; x=y");
    EXPECT_EQ(tyNS1ServerDelegate::fromWSData(1, "192.0.2.1"), "192.0.2.1");
    // A CAA answer needs flags, tag and value. With two fields the conversion throws instead of
    // returning shortened data.
    EXPECT_EQ(thrownBy([] { tyNS1ServerDelegate::fromWSData(105, "0 issue"); }).code, 261);

    // Expected answers by type. Numeric fields become JSON numbers, not strings, and a relative
    // host name is completed with the zone: "10\tmail" in example.com. gives
    // [10,"mail.example.com."], while "mx.other.net." ends in a dot and stays as it is. TXT
    // strings are split at the tab, not at the space. "null" marks a type that yields no answer,
    // here the SOA.
    struct Case {
        std::int32_t type;
        const char* data;
        const char* answer;
    } const kCases[] = {
        {1, "192.0.2.1", R"(["192.0.2.1"])"},
        {5, "target", R"(["target.example.com."])"},
        {15, "10\tmail", R"([10,"mail.example.com."])"},
        {15, "10\tmx.other.net.", R"([10,"mx.other.net."])"},
        {33, "1\t2\t5060\tsip", R"([1,2,5060,"sip.example.com."])"},
        {105, "0\tissue\t\"ca.example.net\"", R"([0,"issue","ca.example.net"])"},
        {16, "first string\tsecond", R"(["first string","second"])"},
        {6, "ns.\tmail.\t1\t2\t3\t4\t5", "null"},
    };
    for (const Case& theCase : kCases) {
        // A new object for each case, so that an answer left by the case before cannot satisfy a
        // type that writes none.
        Json::Value theAnswer(Json::objectValue);
        tyNS1ServerDelegate::toWSData(rec("x", theCase.type, theCase.data), "example.com.", theAnswer);
        // The answer is a Json::Value and the expectation an nlohmann value, so the answer goes
        // through text to be compared by content. An empty answer is mapped to null, the value
        // that parsing "null" gives.
        const json theGot = theAnswer["answer"].empty() ? json() : json::parse(qv::json::toText(theAnswer["answer"], false));
        EXPECT_EQ(theGot, json::parse(theCase.answer)) << theCase.type << " " << theCase.data;
    }
    Json::Value theAnswer(Json::objectValue);
    // A preference that is not a number throws code 2049. ANumberThatDoesNotConvertFailsItsSetOnly
    // expects the same code from a whole zone update.
    EXPECT_EQ(thrownBy([&] { tyNS1ServerDelegate::toWSData(rec("x", 15, "ten\tmail"), "example.com.", theAnswer); }).code, 2049);
}

// Checks how a zone's JSON becomes a descriptor: the name gains its final dot, and an enabled
// "secondary" object decides both the zone type and the masters.
TEST(tyNS1Zones, DocumentsToDescriptors) {
    const Json::Value theSecondary = qv::json::fromText(
        R"({"zone":"sec.example","secondary":{"enabled":true,"primary_ip":"192.0.2.53","other_ips":["2001:db8::53"]}})");
    const tyZone theZone = tyNS1ServerDelegate::zoneFromJson(theSecondary);
    EXPECT_EQ(theZone.getZoneID().name(), "sec.example.");
    EXPECT_EQ(theZone.getZoneType(), 1);
    ASSERT_EQ(theZone.getMasters().size(), 2u);
    // The primary address comes first and the other addresses follow it. IPv4 and IPv6 masters
    // share the one address type.
    EXPECT_EQ(theZone.getMasters()[0], qvIPv6("192.0.2.53"));
    EXPECT_EQ(theZone.getMasters()[1], qvIPv6("2001:db8::53"));
    // A disabled secondary object must read like a missing one. The first text still carries a
    // primary_ip, which must not turn up as a master.
    for (const char* theText : {R"({"zone":"p.example","secondary":{"enabled":false,"primary_ip":"192.0.2.1"}})", R"({"zone":"p.example"})"}) {
        const tyZone thePrimary = tyNS1ServerDelegate::zoneFromJson(qv::json::fromText(theText));
        EXPECT_EQ(thePrimary.getZoneType(), 0);
        EXPECT_TRUE(thePrimary.getMasters().empty());
    }
}

json zoneDocument(const std::string& inName) {
    return {{"id", "zid-" + inName}, {"zone", inName}, {"ttl", 3600}, {"nx_ttl", 300}, {"serial", 42}, {"refresh", 43200},
            {"retry", 7200}, {"expiry", 1209600}, {"hostmaster", "hostmaster@example.com"},
            {"dns_servers", {"dns1.p01.nsone.net", "dns2.p01.nsone.net"}}};
}

class tyNS1Delegate : public ::testing::Test {
protected:
    static void SetUpTestSuite() { theStandin = new WSStandin("ns1"); }
    static void TearDownTestSuite() {
        tyServerController::instance().setSystemSettings(uloSystemSettings());
        TestDaemon::get().setPreferences({});
        delete theStandin;
        theStandin = nullptr;
    }
    void SetUp() override {
        standin().clear();
        // Restores what tests change here: KeyAndZoneList lowers the page size to 2, and
        // ZoneDocumentsBecomeRecords redirects the page links.
        standin().config({{"link_base", nullptr}, {"zone_page", 2500}});
        tyServerController::instance().setSystemSettings(uloSystemSettings({{"SSLCARootCertificate", standin().caFile()}}));
        TestDaemon::get().setPreferences({{"NS1APIHost", standin().host()}});
        // Five record sets in one zone. The A set carries "meta" on the set and on its first
        // answer, which a write must keep. The set of type BOGUS has no known type number, and a
        // read of the zone has to get past it without an error. The number of sets also fixes the
        // page count in ZoneDocumentsBecomeRecords.
        standin().seed({{"zone", zoneDocument("example.com")},
                        {"records", json::array({
                                        {{"domain", "example.com"}, {"type", "NS"}, {"ttl", 3600}, {"zone", "example.com"},
                                         {"answers", {{{"answer", {"dns1.p01.nsone.net"}}}, {{"answer", {"dns2.p01.nsone.net"}}}}}},
                                        {{"domain", "www.example.com"}, {"type", "A"}, {"ttl", 300}, {"zone", "example.com"},
                                         {"meta", {{"note", "kept"}}},
                                         {"answers", {{{"answer", {"192.0.2.1"}}, {"meta", {{"up", true}}}}, {{"answer", {"192.0.2.2"}}}}}},
                                        {{"domain", "example.com"}, {"type", "MX"}, {"ttl", 300}, {"zone", "example.com"},
                                         {"answers", {{{"answer", {10, "mail.example.com."}}}}}},
                                        {{"domain", "example.com"}, {"type", "CAA"}, {"ttl", 300}, {"zone", "example.com"},
                                         {"answers", {{{"answer", {0, "issue", "ca.example.net"}}}}}},
                                        {{"domain", "odd.example.com"}, {"type", "BOGUS"}, {"ttl", 300}, {"zone", "example.com"},
                                         {"answers", {{{"answer", {"x"}}}}}},
                                    })}});
    }
    static WSStandin& standin() { return *theStandin; }
    // The provider properties travel as JSON text inside the server info, so a test can pass an
    // object without the key or with another one.
    static tyServerInfo info(const json& inProperties = {{"apiKey", "ns1-key"}}) {
        tyServerInfo theInfo;
        theInfo.name = "ns1-account";
        theInfo.providerProperties = inProperties.dump();
        return theInfo;
    }
    static std::unique_ptr<tyNS1ServerDelegate> delegate() {
        auto theDelegate = std::make_unique<tyNS1ServerDelegate>(info());
        EXPECT_TRUE(theDelegate->initialize());
        theDelegate->setFirstRetryWait(1);
        return theDelegate;
    }
    // Returns the recorded requests in the order they arrived, so back() is the latest. The path
    // is matched by substring: "/v1/zones/example.com" also finds requests for the record sets
    // below that zone. An empty method or part matches everything.
    static std::vector<json> requestsTo(const std::string& inMethod, const std::string& inPart, const std::string& inListener = "main") {
        std::vector<json> theFound;
        for (const json& theRequest : standin().requests())
            if (theRequest["listener"] == inListener && (inMethod.empty() || theRequest["method"] == inMethod) &&
                theRequest["path"].get<std::string>().find(inPart) != std::string::npos)
                theFound.push_back(theRequest);
        return theFound;
    }
    static json stored(const std::string& inZone, const std::string& inDomain, const std::string& inType) {
        const json theState = standin().control("/state");
        for (const json& theRecord : theState[inZone]["records"])
            if (theRecord["domain"] == inDomain && theRecord["type"] == inType) return theRecord;
        return nullptr;
    }

    static WSStandin* theStandin;
};

WSStandin* tyNS1Delegate::theStandin = nullptr;

TEST_F(tyNS1Delegate, KeyAndZoneList) {
    // A missing key and an empty key are the same error, found before anything is sent, as the
    // empty request list after the loop shows.
    for (const json& theProperties : {json::object(), json{{"apiKey", ""}}}) {
        tyNS1ServerDelegate theDelegate(info(theProperties));
        const Thrown theError = thrownBy([&] { theDelegate.initialize(); });
        EXPECT_EQ(theError.code, 2308);
        EXPECT_EQ(theError.text, "Could not initialize server controller: Missing API Key in connection information.");
    }
    EXPECT_TRUE(standin().requests().empty());
    tyNS1ServerDelegate theWrongKey(info({{"apiKey", "other"}}));
    // A wrong key can be recognized by the service alone, yet initialize reports it under the same
    // code as a missing one.
    EXPECT_EQ(thrownBy([&] { theWrongKey.initialize(); }).code, 2308);

    standin().seed({{"zone", zoneDocument("b.example")}});
    standin().seed({{"zone", zoneDocument("c.example")}});
    // Three zones at two per page force a second read of the list.
    standin().config({{"zone_page", 2}});
    // The capture must exist before the delegate is made, because it is initialize that logs the
    // request header.
    qvtest::LogCapture theLog;
    auto theDelegate = delegate();
    // The key is an account's password: the logged request header hides it.
    EXPECT_TRUE(theLog->contains("X-NSONE-Key")) << theLog->all();
    EXPECT_FALSE(theLog->contains("ns1-key")) << theLog->all();
    tyServerInfo theInfo;
    theDelegate->getServerInfo(theInfo);
    // These two numbers identify the service: the daemon test adds its NS1 account with type 8,
    // and the numbered read below passes 128 to its zone state.
    EXPECT_EQ(theInfo.serverType, 8);
    EXPECT_EQ(theInfo.serviceCode, 128);
    std::vector<tyZone> theZones;
    theDelegate->getZones(theZones, false, false, false);
    ASSERT_EQ(theZones.size(), 3u);  // two pages
    // The third zone lies on the second page, so finding it here proves that the next page was
    // read and appended after the first.
    EXPECT_EQ(theZones[2].getZoneID().name(), "example.com.");
    // The counterpart of the log check: the request itself must carry the real key, not the hidden
    // form.
    EXPECT_EQ(requestsTo("GET", "/v1/zones").back()["headers"]["X-NSONE-Key"], "ns1-key");
}

// Reads the seeded zone in one page, then in pages of two, then with page links that point to
// http, to another host, and finally with a malformed link.
TEST_F(tyNS1Delegate, ZoneDocumentsBecomeRecords) {
    auto theDelegate = delegate();
    qvRecordCollection theRecords;
    tyZoneModInfo theModInfo;
    theDelegate->getZone(qvZoneIdentifier("", "example.com."), theRecords, false, theModInfo, false);
    EXPECT_EQ(theModInfo.itsSerial, "42");
    const qvResourceRecord* const theSOA = theRecords.getRecord(0, 6, 0);
    ASSERT_NE(theSOA, nullptr);
    EXPECT_EQ(theSOA->ttl(), "3600");
    EXPECT_EQ(theSOA->data(), "dns1.p01.nsone.net.\thostmaster\t42\t43200\t7200\t1209600\t300");
    ASSERT_NE(theRecords.getRecord(0, 15, 0), nullptr);
    // The service holds "mail.example.com."; a name inside the zone is made relative on reading.
    EXPECT_EQ(theRecords.getRecord(0, 15, 0)->data(), "10\tmail");
    ASSERT_NE(theRecords.getRecord(0, 105, 0), nullptr);
    EXPECT_EQ(theRecords.getRecord(0, 105, 0)->data(), "0\tissue\tca.example.net");
    // Apex name servers of the service's own domain are absolute names.
    ASSERT_EQ(theRecords.countRecords(2, 0), 2);
    EXPECT_EQ(theRecords.getRecord(0, 2, 0)->data(), "dns1.p01.nsone.net.");
    EXPECT_EQ(theRecords.countRecords(1, 0), 2);
    // Without the preference the read asks for this limit.
    EXPECT_EQ(requestsTo("GET", "/v1/zones/example.com").back()["params"]["limit"], "40000");

    // "NS1RecordLimit" sets the limit of both reads; pages follow the Link header.
    TestDaemon::get().setPreferences({{"NS1APIHost", standin().host()}, {"NS1RecordLimit", "2"}});
    // The requests recorded so far must go, or the read above would be counted among the pages
    // below. The zone itself stays.
    standin().reset();
    qvRecordCollection thePaged;
    theDelegate->getZone(qvZoneIdentifier("", "example.com."), thePaged, false, theModInfo, false);
    EXPECT_EQ(thePaged.recordCount(), theRecords.recordCount());
    const std::vector<json> theReads = requestsTo("GET", "/v1/zones/example.com");
    // Five sets at two per page make pages of 2, 2 and 1, hence three reads.
    ASSERT_EQ(theReads.size(), 3u);
    EXPECT_EQ(theReads[0]["params"]["limit"], "2");
    // The position comes from the link of the first reply. A delegate that ignored it would read
    // the first page again.
    EXPECT_EQ(theReads[1]["params"]["after"], "2");
    tyZone theZone;
    EXPECT_TRUE(theDelegate->getZoneInfo(qvZoneIdentifier("", "example.com."), theZone, true));
    EXPECT_EQ(requestsTo("GET", "/v1/zones/example.com").back()["params"]["limit"], "2");

    // An http link to the API itself is followed over https.
    standin().config({{"link_base", "http://" + standin().host()}});
    qvRecordCollection theUpgraded;
    theDelegate->getZone(qvZoneIdentifier("", "example.com."), theUpgraded, false, theModInfo, false);
    EXPECT_EQ(theUpgraded.recordCount(), theRecords.recordCount());

    // A link elsewhere is refused before anything reaches it.
    standin().config({{"link_base", "https://" + standin().otherHost()}});
    qvRecordCollection theForeign;
    // The key goes out in a header of each request, so a link to another host must end the read
    // with an error. The empty list for the "other" listener below shows that no connection
    // carried it there.
    const Thrown theError = thrownBy([&] { theDelegate->getZone(qvZoneIdentifier("", "example.com."), theForeign, false, theModInfo, false); });
    EXPECT_TRUE(theError.invalidInput);
    EXPECT_TRUE(requestsTo("", "", "other").empty());

    // The link lacks the angle brackets that the header format requires. The whole value is then
    // quoted in the error, instead of the zone being returned with its later pages left out.
    standin().script({{{"match", "/v1/zones/example.com"}, {"method", "GET"}, {"count", 1},
                       {"headers", {{"Link", "https://x/v1/zones/example.com; rel=\"next\""}}}, {"body", zoneDocument("example.com")}}});
    const Thrown theMalformed = thrownBy([&] { theDelegate->getZone(qvZoneIdentifier("", "example.com."), theForeign, false, theModInfo, false); });
    EXPECT_TRUE(theMalformed.invalidInput);
    EXPECT_EQ(theMalformed.text, "Incorrect format of HTTP header link argument \"https://x/v1/zones/example.com; rel=\"next\"\".");
}

// A read for changes numbers its records over all pages in the order read, and a set listed on
// two pages, its owner in other letter case, holds the records of both under the later key.
TEST_F(tyNS1Delegate, AReadForChangesNumbersItsRecordsOverThePages) {
    auto theDelegate = delegate();
    json theFirst = zoneDocument("example.com");
    // These sets give their data as "short_answers", plain strings, where the seeded sets use
    // "answers" with nested arrays. Each set has its own id, which becomes its key in the state.
    theFirst["records"] = json::array({
        {{"id", "ns-id"}, {"domain", "example.com"}, {"type", "NS"}, {"ttl", 3600},
         {"short_answers", {"dns1.p01.nsone.net", "dns2.p01.nsone.net"}}},
        {{"id", "www-1"}, {"domain", "WWW.example.com"}, {"type", "A"}, {"ttl", 300}, {"short_answers", {"192.0.2.1"}}}});
    json theSecond = zoneDocument("example.com");
    theSecond["records"] = json::array({{{"id", "www-2"}, {"domain", "www.example.com"}, {"type", "A"}, {"ttl", 300},
                                         {"short_answers", {"192.0.2.2", "192.0.2.3"}}}});
    const std::string theLink = "<https://" + standin().host() + "/v1/zones/example.com?after=2>; rel=\"next\"";
    // Both replies match the same path and serve one request each, so the second answers the
    // follow-up read. It has no Link header, and that ends the paging.
    standin().script({{{"match", "/v1/zones/example.com"}, {"method", "GET"}, {"count", 1},
                       {"headers", {{"Link", theLink}}}, {"body", theFirst}},
                      {{"match", "/v1/zones/example.com"}, {"method", "GET"}, {"count", 1}, {"body", theSecond}}});
    qvRecordCollection theRecords;
    tyWSZoneRecords theState(theRecords, qvZoneIdentifier("", "example.com."), 128);
    theDelegate->readZoneRecords("example.com.", theState);
    // Each line shows owner, type, data and number. The SOA has -1 because it is built from the
    // zone document. The others count on across the page border: 1 and 2 for NS, 3 for the first
    // page's A record, 4 and 5 for the second's.
    EXPECT_EQ(qvtest::listedRecords(theRecords),
              (std::vector<std::string>{" 6 dns1.p01.nsone.net.\thostmaster\t42\t43200\t7200\t1209600\t300 -1",
                                        " 2 dns1.p01.nsone.net. 1", " 2 dns2.p01.nsone.net. 2", "WWW 1 192.0.2.1 3",
                                        "www 1 192.0.2.2 4", "www 1 192.0.2.3 5"}));
    // Each line shows type, owner, key and record numbers. "WWW" and "www" are one set: it keeps
    // the owner as first read, takes the key www-2 from the second page and lists 3, 4 and 5. Two
    // separate sets would make a later write drop the records of one page.
    EXPECT_EQ(qvtest::listedSets(theState), (std::vector<std::string>{"1 WWW www-2: 3 4 5", "2  ns-id: 1 2",
                                                                      "6  zid-example.com: -1"}));
}

// One update touches four sets. The way each is written depends on whether the set exists and on
// what remains in it after the change.
TEST_F(tyNS1Delegate, SetsWrittenByState) {
    auto theDelegate = delegate();
    tyZoneModInfo theModInfo;
    bool theFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    qvRecordChangeList theChanges;
    theChanges.addCreate(rec("www", 1, "192.0.2.3", "600"), -1, -1, -1);        // read set: POST, extras kept
    theChanges.addCreate(rec("new", 28, "2001:db8::1"), -1, -1, -1);           // new set: PUT
    theChanges.addDelete(rec("", 15, "10\tmail"), -1, -1);                      // emptied set: DELETE
    theChanges.addCreate(rec("loc", 29, "52 22 23.000 N 4 53 32.000 E -2.00m 0.00m 10000m 10m"), -1, -1, -1);
    theDelegate->updateZone(qvZoneIdentifier("", "example.com."), theChanges, false, theModInfo, theFailed, theFailures);
    // The LOC record cannot be written and is reported under its own position, 3. The other three
    // changes are still carried out, as the stored state below shows.
    ASSERT_EQ(theFailures.size(), 1u);
    EXPECT_EQ(theFailures[0].itsChangeIndex, 3u);
    EXPECT_EQ(theFailures[0].itsErrorCode, 4635);
    theFailures.clear();
    EXPECT_TRUE(theFailures.empty());
    const json theWWW = stored("example.com", "www.example.com", "A");
    ASSERT_TRUE(theWWW.is_object());
    // A set has one TTL, so the 600 of the added record replaces the 300 that the set had.
    EXPECT_EQ(theWWW["ttl"], 600);
    EXPECT_EQ(theWWW["meta"], json({{"note", "kept"}}));
    // The existing answer keeps its own meta: the set is changed in the form in which it was read,
    // not rebuilt from plain records.
    EXPECT_EQ(theWWW["answers"][0], json({{"answer", {"192.0.2.1"}}, {"meta", {{"up", true}}}}));
    // The new value is appended behind the two seeded answers, hence index 2.
    EXPECT_EQ(theWWW["answers"][2], json({{"answer", {"192.0.2.3"}}}));
    EXPECT_EQ(stored("example.com", "new.example.com", "AAAA")["answers"], json::array({{{"answer", {"2001:db8::1"}}}}));
    EXPECT_TRUE(stored("example.com", "example.com", "MX").is_null());
    // One request per set. The counts would also show a repeated write, which the stored result
    // would hide.
    EXPECT_EQ(requestsTo("POST", "/www.example.com/A").size(), 1u);
    EXPECT_EQ(requestsTo("PUT", "/new.example.com/AAAA").size(), 1u);
    EXPECT_EQ(requestsTo("DELETE", "/example.com/MX").size(), 1u);
}

// Eight updates at once, each adding one value to one set, through two delegates of the same
// account: the sets are read and written back one update at a time, so every value lands.
TEST_F(tyNS1Delegate, ConcurrentAddsToOneSetAllLand) {
    // Two delegates, because a lock held inside one delegate would not order the updates of the
    // other.
    const auto theFirst = delegate();
    const auto theSecond = delegate();
    constexpr int kWriters = 8;
    qvtest::expectConcurrentAddsApplied({theFirst.get(), theSecond.get()}, qvZoneIdentifier("", "example.com."), kWriters,
                                        [](int i) { return rec("www", 1, "192.0.2." + std::to_string(i + 10)); });
    const json theSet = stored("example.com", "www.example.com", "A");
    // Concurrent updates land in no fixed order, so the answers are compared as a set.
    std::set<json> theAnswers;
    for (const json& theAnswer : theSet["answers"]) theAnswers.insert(theAnswer["answer"]);
    for (int i = 0; i < kWriters; ++i)
        EXPECT_EQ(theAnswers.count(json::array({"192.0.2." + std::to_string(i + 10)})), 1u) << i;
    // Two seeded answers plus eight added ones. A lower count means that one update overwrote
    // another's result.
    EXPECT_EQ(theAnswers.size(), 10u) << theSet.dump();
}

TEST_F(tyNS1Delegate, SOAWriteBackAndVanishedSets) {
    auto theDelegate = delegate();
    tyZoneModInfo theModInfo;
    bool theFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    qvRecordChangeList theChanges;
    // The change touches the serial, the last number and the TTL. The new hostmaster is given as
    // an absolute name where the old one is relative; both mean the same mailbox.
    theChanges.addModify(rec("", 6, "dns1.p01.nsone.net.\thostmaster\t42\t43200\t7200\t1209600\t300", "3600"),
                         rec("", 6, "dns1.p01.nsone.net.\thostmaster.example.com.\t43\t43200\t7200\t1209600\t600", "1800"), -1, -1);
    theDelegate->updateZone(qvZoneIdentifier("", "example.com."), theChanges, false, theModInfo, theFailed, theFailures);
    EXPECT_TRUE(theFailures.empty());
    const std::vector<json> thePosts = requestsTo("POST", "/v1/zones/example.com");
    // The substring match covers record set paths too, so a count of one also shows that no set
    // was posted along with the zone.
    ASSERT_EQ(thePosts.size(), 1u);
    EXPECT_EQ(json::parse(thePosts[0]["body"].get<std::string>()),
              json({{"zone", "example.com"}, {"hostmaster", "hostmaster@example.com"}, {"serial", 43}, {"refresh", 43200},
                    {"retry", 7200}, {"expiry", 1209600}, {"nx_ttl", 600}, {"ttl", 1800}}));

    // The set went away at the service after the read: its GET answers 404 and it is PUT anew.
    standin().script({{{"match", "/www.example.com/A"}, {"method", "GET"}, {"status", 404}, {"count", 1},
                       {"body", {{"message", "record not found"}}}}});
    standin().control("/seed", {{"zone", zoneDocument("gone.example")}, {"records", json::array({{{"domain", "www.gone.example"}, {"type", "A"}, {"ttl", 300}, {"answers", {{{"answer", {"192.0.2.1"}}}}}}})}});
    standin().script({{{"match", "/www.gone.example/A"}, {"method", "GET"}, {"status", 404}, {"count", 1}, {"body", {{"message", "record not found"}}}}});
    // and PUT then refused once because it exists: the failure names the caller's change
    qvRecordChangeList theSecond;
    theSecond.addCreate(rec("www", 1, "192.0.2.9"), -1, -1, -1);
    theDelegate->updateZone(qvZoneIdentifier("", "gone.example."), theSecond, false, theModInfo, theFailed, theFailures);
    ASSERT_EQ(theFailures.size(), 1u);
    EXPECT_EQ(theFailures[0].itsChangeIndex, 0u);
    EXPECT_EQ(theFailures[0].itsErrorCode, 523);
    // The refused PUT is not repeated.
    EXPECT_EQ(requestsTo("PUT", "/www.gone.example/A").size(), 1u);

    // A rename splits into a delete and a create; both failures carry the caller's index 1.
    theFailures.clear();
    // The old owner is the apex and the new one is mx, so the two halves go to different paths and
    // each needs its own refusal.
    standin().script({{{"match", "/example.com/example.com/MX"}, {"method", "DELETE"}, {"status", 400}, {"count", 1}, {"body", {{"message", "no"}}}},
                      {{"match", "/mx.example.com/MX"}, {"method", "PUT"}, {"status", 400}, {"count", 1}, {"body", {{"message", "no"}}}}});
    qvRecordChangeList theRename;
    // Takes index 0, so that the rename has index 1. It succeeds and adds nothing to the failures.
    theRename.addCreate(rec("ok", 1, "192.0.2.10"), -1, -1, -1);
    theRename.addModify(rec("", 15, "10\tmail"), rec("mx", 15, "10\tmail"), -1, -1);
    theDelegate->updateZone(qvZoneIdentifier("", "example.com."), theRename, false, theModInfo, theFailed, theFailures);
    ASSERT_EQ(theFailures.size(), 2u) << theFailures.size();
    EXPECT_EQ(theFailures[0].itsChangeIndex, 1u);
    EXPECT_EQ(theFailures[1].itsChangeIndex, 1u);
}

}  // namespace

namespace {

TEST_F(tyNS1Delegate, CreationRefusedAndDone) {
    auto theDelegate = delegate();
    qvRecordCollection theRecords;
    theRecords.addRecord(rec("www", 1, "192.0.2.4"), kAnswerSection);
    std::vector<tyFailedRecordChange> theFailures;
    // The underscore makes the name illegal. The error names the account from the server info, not
    // the API host.
    tyZone theBad("", "bad_name.example.", "", 0, 1, "", 0, "", "", "", 0, 0, 0, 1, 0);
    const Thrown theError = thrownBy([&] { theDelegate->createZone(theBad, theRecords, false, false, theFailures); });
    EXPECT_EQ(theError.code, 4612);
    EXPECT_EQ(theError.text, "Unable to create zone \"bad_name.example.\" on server \"ns1-account\". Illegal zone name.");

    tyZone theZone("", "made.example.", "", 0, 1, "", 0, "", "", "", 0, 0, 0, 1, 0);
    theDelegate->createZone(theZone, theRecords, false, false, theFailures);
    EXPECT_TRUE(theFailures.empty());
    // The zone's own PUT has to come first, since its record sets need an existing zone. Their
    // paths contain the same text, so front() picks the zone request. Its body is just the name,
    // without the final dot.
    EXPECT_EQ(json::parse(requestsTo("PUT", "/v1/zones/made.example").front()["body"].get<std::string>()),
              json({{"zone", "made.example"}}));
    EXPECT_EQ(stored("made.example", "www.made.example", "A")["answers"], json::array({{{"answer", {"192.0.2.4"}}}}));
    theDelegate->deleteZone(qvZoneIdentifier("", "made.example."));
    // The set was found in this zone a moment ago, so its absence now is the work of deleteZone.
    EXPECT_FALSE(standin().control("/state").contains("made.example"));
}

}  // namespace

namespace {

// The conversion error must stay with the change that caused it and not stop the whole update.
TEST_F(tyNS1Delegate, ANumberThatDoesNotConvertFailsItsSetOnly) {
    auto theDelegate = delegate();
    tyZoneModInfo theModInfo;
    bool theFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    qvRecordChangeList theChanges;
    theChanges.addCreate(rec("mx", 15, "ten\tmail"), -1, -1, -1);
    theChanges.addCreate(rec("fine", 1, "192.0.2.11"), -1, -1, -1);
    theDelegate->updateZone(qvZoneIdentifier("", "example.com."), theChanges, false, theModInfo, theFailed, theFailures);
    ASSERT_EQ(theFailures.size(), 1u);
    EXPECT_EQ(theFailures[0].itsChangeIndex, 0u);
    EXPECT_EQ(theFailures[0].itsErrorCode, 2049);
    // The conversion fails before anything is sent, so the service sees no incomplete MX set.
    EXPECT_TRUE(requestsTo("PUT", "/mx.example.com/MX").empty());
    // This change comes after the failing one and must still reach the service.
    EXPECT_FALSE(stored("example.com", "fine.example.com", "A").is_null());
}

}  // namespace
