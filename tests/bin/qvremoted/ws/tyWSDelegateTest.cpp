// The web-service delegate base: the request cycle against a loopback service (retries and their
// schedule, the stop event, one re-authentication), the record-set working state, and the
// EdgeGrid signing core.

#include "akamai/tyAkamaiServerDelegate.h"
#include "akamai/tyEdgeGrid.h"
#include "tyServerController.h"
#include "ws/tyWSServerDelegate.h"

#include "lib/runtime/qvThreadTestSupport.h"
#include "settings/uloSystemSettings.h"
#include "support/qvLogCapture.h"
#include "support/qvWSStandin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using qvtest::WSStandin;

// Answers every reply with the failures it was told to raise, then accepts.
class CycleDelegate : public tyWSServerDelegate {
public:
    CycleDelegate(const std::string& inHost) : tyWSServerDelegate(tyServerInfo()), itsHost(inHost) {}

    std::string makeUrl(const std::string& inPath) const override { return "https://" + itsHost + "/v1/" + inPath; }
    // The argument says whether the request comes after an authentication failure. The first
    // request goes out even though this returns false by default; the answer decides only whether
    // a failed authentication is followed by another attempt.
    bool beforeRequest(bool inAfterFailure) override {
        itsCalls.push_back(inAfterFailure);
        return itsReauthenticate;
    }
    // Stands in for a service's judgement of a reply, so the real status and body are ignored.
    // Each throw uses up one of the failures asked for, the retryable ones before the
    // authentication ones, and once both counts are zero the reply is accepted. The attempt is
    // counted before the throw, so refused replies count too.
    void checkResponse(std::uint16_t, const std::string&) override {
        ++itsAttempts;
        if (itsRetryable > 0) {
            --itsRetryable;
            throw qv::ex::http::RetryableException("busy", 0);
        }
        if (itsAuthFailures > 0) {
            --itsAuthFailures;
            throw qv::ex::http::AuthenticationFailed("expired");
        }
    }
    qvHTTPHeaderMap getRequestHeaders(int, const std::string&, const std::string&, const Parameters&) override {
        return {{"X-NSONE-Key", "ns1-key"}};
    }
    void createRemoteZone(const tyZone&, const qvResourceRecord&) override {}
    void readZoneRecords(const std::string&, tyWSZoneRecords&) override {}
    void applyRecordChanges(const qvZoneIdentifier&, tyWSZoneRecords&, const tyWSZoneRecords::Key&, tyWSRecordSet&,
                            std::vector<tyFailedRecordChange>&) override {}
    void getZones(std::vector<tyZone>&, bool, bool, bool) override {}
    void deleteZone(const qvZoneIdentifier&) override {}
    bool initialize() override { return true; }

    std::string itsHost;
    int itsRetryable = 0;
    int itsAuthFailures = 0;
    bool itsReauthenticate = false;
    // Read by the test while a request runs on another thread.
    std::atomic<int> itsAttempts{0};
    // One entry per beforeRequest call, in order. It is a plain vector, so read it only when no
    // request is running on another thread.
    std::vector<bool> itsCalls;
};

class tyWSCycle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { theStandin = new WSStandin("ns1"); }
    static void TearDownTestSuite() {
        tyServerController::instance().setSystemSettings(uloSystemSettings());
        delete theStandin;
        theStandin = nullptr;
    }
    void SetUp() override {
        theStandin->clear();
        tyServerController::instance().setSystemSettings(uloSystemSettings({{"SSLCARootCertificate", theStandin->caFile()}}));
    }
    static WSStandin* theStandin;
};

WSStandin* tyWSCycle::theStandin = nullptr;

// Turns the outcome of a call into a number: the code of the qvException it threw, or 0 when it
// threw none. Exceptions of other types pass through and fail the test. outText is written only
// when a qvException was caught.
int codeOf(const std::function<void()>& inCall, std::string* outText = nullptr) {
    try {
        inCall();
    } catch (const qvException& e) {
        if (outText) *outText = e.what();
        return e.getCode();
    }
    return 0;
}

TEST_F(tyWSCycle, RetriesOnADoublingScheduleThenGiveUp) {
    qvtest::LogCapture theLog;
    CycleDelegate theDelegate(theStandin->host());
    // With a first wait of 1 ms the seven waits are 1, 2, 4 and so on up to 64 ms, 127 ms
    // together. Starting from 200 ms they would add up to 25.4 seconds.
    theDelegate.setFirstRetryWait(1);
    // Eight failures are one more than the retries can absorb: the first attempt and seven retries
    // are all refused, and the last refusal ends the call.
    theDelegate.itsRetryable = 8;
    std::string theText;
    EXPECT_EQ(codeOf([&] { theDelegate.sendRequest(qvHTTPMethod::kGet, theDelegate.makeUrl("zones/"), "", {}); }, &theText),
              525);
    // The final text carries the message of the exception thrown by checkResponse.
    EXPECT_EQ(theText, "Request failed after 7 retries: busy.");
    EXPECT_EQ(theDelegate.itsAttempts, 8);
    // The wait before retry n + 1 is 1 << n ms, so the log must run from "Retrying (1 of 7) after
    // 1 ms" to "Retrying (7 of 7) after 64 ms".
    for (int n = 0; n < 7; ++n)
        EXPECT_TRUE(theLog->contains("Retrying (" + std::to_string(n + 1) + " of 7) after " + std::to_string(1 << n) + " ms"))
            << n;
    // The real schedule starts at 200 ms.
    EXPECT_EQ(tyWSServerDelegate::kFirstRetryWaitMs << 6, 12800u);

    // Seven failures: the eighth attempt is accepted.
    CycleDelegate theSecond(theStandin->host());
    theSecond.setFirstRetryWait(1);
    theSecond.itsRetryable = 7;
    EXPECT_EQ(theSecond.sendRequest(qvHTTPMethod::kGet, theSecond.makeUrl("zones/"), "", {}).itsStatus, 200);
    EXPECT_EQ(theSecond.itsAttempts, 8);
    EXPECT_EQ(theStandin->requests().size(), 16u);
}

TEST_F(tyWSCycle, AStopRequestEndsTheWait) {
    CycleDelegate theDelegate(theStandin->host());
    // The first wait alone is longer than the 30 seconds allowed below, so the test can pass only
    // if the stop cuts the wait short.
    theDelegate.setFirstRetryWait(60000);
    // More failures than there are retries, so no attempt can succeed and hide a missed stop.
    theDelegate.itsRetryable = 100;
    std::atomic<int> theCode{-1};
    const auto theStart = std::chrono::steady_clock::now();
    {
        // The thread works on the delegate and theCode by reference. The inner scope ends after
        // the join, so both outlive the thread and the code is final when it is checked.
        qvtest::FunctionThread theThread([&](qvtest::FunctionThread&) {
            theCode = codeOf([&] { theDelegate.sendRequest(qvHTTPMethod::kGet, theDelegate.makeUrl("zones/"), "", {}); });
        });
        theThread.start();
        // The stop should come after the first reply was refused, so the test polls for the first
        // counted attempt. The 20 second limit keeps a request that never gets a reply from
        // looping here forever. The count rises just before the exception, so the stop may arrive
        // slightly ahead of the wait; the expected result is the same.
        while (theDelegate.itsAttempts == 0 && std::chrono::steady_clock::now() - theStart < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        theThread.stopAndJoin();
    }
    // 257 is the code of a call ended by a stop, as distinct from 525 for used-up retries. A value
    // of -1 would mean the thread never stored a result.
    EXPECT_EQ(theCode.load(), 257);
    EXPECT_LT(std::chrono::steady_clock::now() - theStart, std::chrono::seconds(30));
}

TEST_F(tyWSCycle, OneReauthenticationPerCall) {
    CycleDelegate theDelegate(theStandin->host());
    // The first reply fails authentication, the hook answers true, and the repeated request finds
    // no failures left and is accepted.
    theDelegate.itsAuthFailures = 1;
    theDelegate.itsReauthenticate = true;
    EXPECT_EQ(theDelegate.sendRequest(qvHTTPMethod::kGet, theDelegate.makeUrl("zones/"), "", {}).itsStatus, 200);
    EXPECT_EQ(theDelegate.itsCalls, (std::vector<bool>{false, true}));

    // The same delegate is used again on purpose: the allowance of one re-authentication belongs
    // to the call, so this second call gets its own although the first call already used one.
    theDelegate.itsCalls.clear();
    // The second failure comes after the re-authentication and ends the call with 524. The hook is
    // not asked a third time, so its calls look the same as in the successful case.
    theDelegate.itsAuthFailures = 2;
    EXPECT_EQ(codeOf([&] { theDelegate.sendRequest(qvHTTPMethod::kGet, theDelegate.makeUrl("zones/"), "", {}); }), 524);
    EXPECT_EQ(theDelegate.itsCalls, (std::vector<bool>{false, true}));

    // A hook that cannot re-authenticate lets the first failure through.
    theDelegate.itsCalls.clear();
    theDelegate.itsAuthFailures = 1;
    theDelegate.itsReauthenticate = false;
    EXPECT_EQ(codeOf([&] { theDelegate.sendRequest(qvHTTPMethod::kGet, theDelegate.makeUrl("zones/"), "", {}); }), 524);
    EXPECT_EQ(theDelegate.itsCalls, (std::vector<bool>{false, true}));
}

// ---- the record-set working state ---------------------------------------------------------

struct ZoneFixture {
    // Leaves one set of two address records, with references 1 and 2, as if just read from a
    // service. Members are built in declaration order, so collection has to stay declared before
    // state, which takes it as an argument.
    ZoneFixture() : state(collection, qvZoneIdentifier("", "example.com."), 128) {
        collection.setDomainName("example.com.", false);
        read(1, "www", "300", "192.0.2.1");
        read(1, "www", "300", "192.0.2.2");
    }
    // Fills the set directly instead of through addRecord, so the set does not count as changed.
    // The set holds a pointer to the record that the collection returned, and repeated reads of
    // one type and name go to the same set.
    void read(std::int32_t inType, const std::string& inName, const std::string& inTTL, const std::string& inData) {
        qvResourceRecord* const theRecord =
            collection.addRecord(qvResourceRecord(nullptr, inName, inTTL, inType, inData), kAnswerSection);
        // The count is taken after the record was added, so references start at 1. A record added
        // later as a change has -1 instead, which tells the two apart.
        theRecord->setRef(static_cast<std::int32_t>(collection.recordCount()));
        tyWSRecordSet& theSet = state.setFor(inType, inName);
        theSet.records.push_back(theRecord);
        theSet.itsServiceKey = "id-" + inName;
    }
    qvRecordCollection collection;
    tyWSZoneRecords state;
};

qvResourceRecord rec(const std::string& inName, const std::string& inTTL, const std::string& inData, std::int32_t inType = 1) {
    return qvResourceRecord(nullptr, inName, inTTL, inType, inData);
}

TEST(tyWSZoneRecords, ChangesMarkOnlyWhatTheyChange) {
    {   // same data and TTL: nothing
        ZoneFixture f;
        f.state.addRecord(rec("www", "300", "192.0.2.1"));
        EXPECT_FALSE(f.state.itsRecMap.begin()->second.changed);
        EXPECT_EQ(f.collection.recordCount(), 2u);
    }
    {   // other TTL: the TTL only, no new record
        ZoneFixture f;
        // The index is set before the change is made, and the change is then noted under it in
        // changeIndexes, so that an outcome can be traced to the change that caused it.
        f.state.changeIndex = 4;
        // Names are matched without regard to case: "WWW" finds the set read as "www". The TTL
        // belongs to the set, so a record with known data and a new TTL changes the set and adds
        // nothing.
        f.state.addRecord(rec("WWW", "600", "192.0.2.1"));
        const tyWSRecordSet& theSet = f.state.itsRecMap.begin()->second;
        EXPECT_TRUE(theSet.changed);
        EXPECT_EQ(theSet.ttl, "600");
        EXPECT_EQ(theSet.records.size(), 2u);
        EXPECT_EQ(f.collection.recordCount(), 2u);
        EXPECT_EQ(theSet.changeIndexes.begin()->second, 4);
    }
    {   // modify of old data the set does not hold: an addition
        ZoneFixture f;
        f.state.modifyRecord(rec("www", "300", "192.0.2.9"), rec("www", "300", "192.0.2.3"));
        const tyWSRecordSet& theSet = f.state.itsRecMap.begin()->second;
        EXPECT_EQ(theSet.records.size(), 3u);
        EXPECT_EQ(theSet.records.back()->ref(), -1);
        EXPECT_TRUE(theSet.priors.empty());
    }
    {   // modify in place keeps the prior version
        ZoneFixture f;
        // The record at position 1 is replaced where it stands, so the set keeps its size and
        // order, and the old version is kept in priors.
        f.state.modifyRecord(rec("www", "300", "192.0.2.2"), rec("www", "60", "192.0.2.5"));
        const tyWSRecordSet& theSet = f.state.itsRecMap.begin()->second;
        ASSERT_EQ(theSet.records.size(), 2u);
        EXPECT_EQ(theSet.records[1]->data(), "192.0.2.5");
        EXPECT_EQ(theSet.records[1]->ttl(), "60");
        ASSERT_EQ(theSet.priors.size(), 1u);
        EXPECT_EQ(theSet.priors.begin()->second.data(), "192.0.2.2");
    }
    {   // delete of data not there: nothing; of a missing set: nothing
        ZoneFixture f;
        f.state.deleteRecord(rec("www", "300", "192.0.2.7"));
        // Deleting from a set that does not exist must not create an empty one, hence the check
        // that the map still has one entry.
        f.state.deleteRecord(rec("mail", "300", "192.0.2.7"));
        EXPECT_EQ(f.state.itsRecMap.size(), 1u);
        EXPECT_FALSE(f.state.itsRecMap.begin()->second.changed);
        f.state.deleteRecord(rec("Www", "300", "192.0.2.1"));
        const tyWSRecordSet& theSet = f.state.itsRecMap.begin()->second;
        EXPECT_TRUE(theSet.changed);
        EXPECT_EQ(theSet.records.size(), 1u);
        // The deleted record leaves records but stays listed in removed.
        EXPECT_EQ(theSet.removed.size(), 1u);
    }
}

TEST(tyWSZoneRecords, AnUnsupportedTypeIsOneFailureAndTheRestApplies) {
    ZoneFixture f;
    qvRecordChangeList theChanges;
    // The last argument is the change's index. It comes back in the failure entry, so the caller
    // can tell which change was refused.
    theChanges.addCreate(rec("loc", "300", "52 22 23.000 N 4 53 32.000 E -2.00m 0.00m 10000m 10m", 29), -1, -1, 3);
    theChanges.addCreate(rec("www", "300", "192.0.2.3"), -1, -1, 4);
    std::vector<tyFailedRecordChange> theFailures;
    f.state.applyChanges(theChanges, theFailures);
    ASSERT_EQ(theFailures.size(), 1u);
    EXPECT_EQ(theFailures[0].itsChangeIndex, 3u);
    EXPECT_EQ(theFailures[0].itsErrorCode, 4635);
    EXPECT_EQ(theFailures[0].itsErrorText, "Record type is not supported");
    // The refused type must not leave an empty set behind, and the change after it still brings
    // the existing set from two records to three.
    EXPECT_EQ(f.state.itsRecMap.size(), 1u);
    EXPECT_EQ(f.state.itsRecMap.begin()->second.records.size(), 3u);
}

// ---- EdgeGrid ----------------------------------------------------------------------------

// Expected values computed independently with Python's hmac and hashlib over the same inputs.
TEST(tyEdgeGrid, SignaturesOfKnownRequests) {
    // Filled by position. The second and third values show up in the header as client_token and
    // access_token; the last is the secret and must not appear there.
    const ty::edgegrid::Credentials theCredentials{"akab-h.luna.example.net", "akab-c-1", "akab-a-1",
                                                   "SGVsbG8gc2VjcmV0IQ=="};
    const std::string theStamp = "20240102T03:04:05+0000";
    const std::string theNonce = "{6e2ba3c4-7ae1-4bcb-9d0b-1f2e3d4c5b6a}";
    // The first signing step: the timestamp is signed with the client secret, and the result is
    // the key for the request's own signature.
    EXPECT_EQ(ty::edgegrid::hmacSha256Base64(theStamp, theCredentials.clientSecret),
              "K1VCU24lQlECqe/v0EtJUmfywv8oCMwH2TIqOOCjuuw=");
    EXPECT_EQ(ty::edgegrid::sha256Base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    // Longer than both limits used below, so each of its two cases really cuts the body. They
    // differ in path as well as limit.
    const std::string theLong(200000, 'x');
    struct Case {
        const char* method;
        const char* path;
        std::string body;
        std::size_t maxBody;
        const char* signature;
    } const kCases[] = {
        {"GET", "/config-dns/v2/zones?page=2&pageSize=1000&sortBy=zone", "", 131072,
         "g/zhBATdAIORAs/1mN2ux4pJ8qS4QNY7xPWVlakvs9Y="},
        {"POST", "/config-dns/v2/zones/?contractId=ctr_1", "{\"zone\":\"example.com.\"}", 131072,
         "9VnttzT5nFQl0lwgG64RmgjCF3sgOYyJXYFtELxWlHw="},
        // a PUT body is not hashed
        {"PUT", "/config-dns/v2/zones/example.com/recordsets", "{\"recordsets\":[]}", 131072,
         "9jqeuiTokLA0tleRTC9KY6LxzP2GEXGOpTyREdWEBag="},
        {"GET", "/config-dns/v2//data/contracts", "", 131072, "4C9HijjyRvZsBZJKYMODXR6xfl9jtVDbdwdqCkmtIm8="},
        // 200000 bytes hashed as their first 131072 (or 2048)
        {"POST", "/config-dns/v2/zones/delete-requests", theLong, 131072, "bjUnVwWhezEXELa82tJOTD6GG6DswJ7grbYg77ll750="},
        {"POST", "/p", theLong, 2048, "KgR/loRnRp6gst0DN31oPB6gppshW5cRa+VJY74cFJ0="},
    };
    // Timestamp and nonce are passed in and held fixed, which makes the signature repeatable. The
    // whole header is compared, so the order of its fields and the separators between them are
    // fixed as well.
    for (const Case& theCase : kCases) {
        const std::string theValue = ty::edgegrid::authorization(theCredentials, theCase.method, theCase.path,
                                                                 theCase.body, theStamp, theNonce, theCase.maxBody);
        EXPECT_EQ(theValue, "EG1-HMAC-SHA256 client_token=akab-c-1;access_token=akab-a-1;timestamp=" + theStamp +
                                ";nonce=" + theNonce + ";signature=" + theCase.signature)
            << theCase.method << " " << theCase.path;
    }
}

TEST(tyEdgeGrid, SignedPathsTimestampsAndNonces) {
    const std::string theBase = "https://h.example/config-dns/v2/";
    // The base ends in a slash. Scheme and host are dropped from the result, and the parameters
    // come out in key order: page before pageSize, though given the other way round.
    EXPECT_EQ(tyAkamaiServerDelegate::signedPathAndQuery(theBase + "zones", {{"pageSize", "1000"}, {"page", "2"}}),
              "/config-dns/v2/zones?page=2&pageSize=1000");
    // The doubled slash must be kept. The signature covers the path as sent, so tidying it here
    // would make the two disagree.
    EXPECT_EQ(tyAkamaiServerDelegate::signedPathAndQuery(theBase + "/data/contracts", {}),
              "/config-dns/v2//data/contracts");
    // A space becomes %20, not a plus sign, and an ampersand inside a value becomes %26 so that it
    // does not read as a separator.
    EXPECT_EQ(tyAkamaiServerDelegate::signedPathAndQuery(theBase + "zones", {{"search", "a b&c"}}),
              "/config-dns/v2/zones?search=a%20b%26c");
    const std::string theStamp = ty::edgegrid::timestampNow();
    // 17 characters of date and time, as in 20240102T03:04:05, and 5 for the offset.
    ASSERT_EQ(theStamp.size(), 22u);
    EXPECT_EQ(theStamp[8], 'T');
    EXPECT_EQ(theStamp.substr(17), "+0000");
    const std::string theNonce = ty::edgegrid::newNonce();
    // 36 characters of identifier and the two braces around it.
    EXPECT_EQ(theNonce.size(), 38u);
    EXPECT_NE(theNonce, ty::edgegrid::newNonce());
}

}  // namespace
