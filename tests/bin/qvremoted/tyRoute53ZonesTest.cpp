// Route 53 hosted zones and record sets through the delegate, against moto_server behind the
// front that checks change batches whole: listing, reading, creating, deleting, updates, change
// batches and the VPCs of private zones.

#include "tyConcurrentUpdates.h"
#include "tyRoute53TestWorld.h"

#include "route53/Route53ChangeBatcher.h"
#include "route53/tyRoute53ServerDelegate.h"
#include "route53/tyRoute53Utils.h"
#include "tyServerController.h"

#include "aws/awsLayer.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvRecordTypes.h"
#include "settings/uloSystemSettings.h"
#include "support/qvAwsWorld.h"
#include "support/qvClientRunner.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <map>

#include <unistd.h>

namespace {

using Aws::Route53::Model::ChangeAction;
using Aws::Route53::Model::ResourceRecord;
using Aws::Route53::Model::ResourceRecordSet;
using Aws::Route53::Model::RRType;
using nlohmann::json;
using qvtest::LogCapture;

using route53test::thrownBy;
using route53test::withStop;

// Builds a set of inValues identical values, each inLength times the letter x, with a TTL of 60.
// The batcher tests need only the number and length of the values, so the values need not be valid
// for the type. With inValues 0 the set has a name, type and TTL but no values, and the tests that
// talk to the service add real ones themselves.
ResourceRecordSet valueSet(const std::string& inName, RRType inType, std::size_t inValues, std::size_t inLength = 1) {
    ResourceRecordSet theSet;
    theSet.SetName(inName);
    theSet.SetType(inType);
    theSet.SetTTL(60);
    for (std::size_t i = 0; i < inValues; ++i) theSet.AddResourceRecords(ResourceRecord().WithValue(std::string(inLength, 'x')));
    return theSet;
}

// ---- change batches, counted without a service ------------------------------------------------

TEST(tyRoute53Batcher, LimitsOpenBatches) {
    // One sequence of changes and the batches it has to end up in. The changes go to addChange in
    // the order of the vector, so a row also fixes at which change a new batch is opened.
    struct Row {
        const char* what;
        std::vector<std::pair<ChangeAction, ResourceRecordSet>> changes;
        std::vector<std::size_t> sizes;  // changes per batch, the first batch included
    };
    std::vector<Row> theRows;
    // Makes inCount changes with the names n0.example., n1.example. and so on. The names differ so
    // that no two changes concern the same set and only the sums of values and characters decide
    // where a batch ends.
    const auto many = [](ChangeAction inAction, std::size_t inCount, std::size_t inValues, std::size_t inLength) {
        std::vector<std::pair<ChangeAction, ResourceRecordSet>> theChanges;
        for (std::size_t i = 0; i < inCount; ++i)
            theChanges.emplace_back(inAction, valueSet("n" + std::to_string(i) + ".example.", RRType::TXT, inValues, inLength));
        return theChanges;
    };
    // A batch holds up to 950 values. With one value per CREATE, 950 changes just fill the first
    // batch and the 951st opens a second one.
    theRows.push_back({"950 creates", many(ChangeAction::CREATE, 950, 1, 1), {950}});
    theRows.push_back({"951 creates", many(ChangeAction::CREATE, 951, 1, 1), {950, 1}});
    // An UPSERT counts twice, so 475 of them with one value each make 2 * 475 = 950 and fill the
    // batch. One more would make 952 and goes to the next.
    theRows.push_back({"475 upserts", many(ChangeAction::UPSERT, 475, 1, 1), {475}});
    theRows.push_back({"476 upserts", many(ChangeAction::UPSERT, 476, 1, 1), {475, 1}});
    {
        // The second limit is on the characters of the values: 304 * 100 = 30400 still fit. The
        // 304 values are far below 950, so when one more character opens a new batch it can only
        // be the character limit that did it.
        auto theChanges = many(ChangeAction::CREATE, 304, 1, 100);
        theRows.push_back({"30400 characters", theChanges, {304}});
        theChanges.emplace_back(ChangeAction::CREATE, valueSet("one.example.", RRType::TXT, 1, 1));
        theRows.push_back({"30400 characters and one", theChanges, {304, 1}});
        // Characters of an UPSERT count twice as well: 152 * 100 * 2 = 30400 fills the batch, and
        // the single character added after it goes to a second one.
        auto theUpserts = many(ChangeAction::UPSERT, 152, 1, 100);
        theUpserts.emplace_back(ChangeAction::UPSERT, valueSet("one.example.", RRType::TXT, 1, 1));
        theRows.push_back({"15200 upsert characters and one", theUpserts, {152, 1}});
    }
    {
        std::vector<std::pair<ChangeAction, ResourceRecordSet>> theChanges;
        // A change that is over the limit by itself is not split or refused. Adding its 1000
        // values to the still empty first batch would pass 950, so a new batch is opened and the
        // first stays empty. The small change then no longer fits beside the 1000 values, which
        // gives 0, 1, 1.
        theChanges.emplace_back(ChangeAction::CREATE, valueSet("big.example.", RRType::A, 1000));
        theChanges.emplace_back(ChangeAction::CREATE, valueSet("small.example.", RRType::A, 1));
        theRows.push_back({"a first change of 1000 values", theChanges, {0, 1, 1}});
    }
    {
        // The batch is already full with 950 values when the alias arrives. An alias set has a
        // target instead of values and adds nothing to either sum, so it becomes the 951st change
        // of the same batch.
        auto theChanges = many(ChangeAction::CREATE, 950, 1, 1);
        ResourceRecordSet theAlias;
        theAlias.SetName("alias.example.");
        theAlias.SetType(RRType::A);
        theAlias.SetAliasTarget({"Z2FDTNDATAQYW2", "d1.cloudfront.net.", false});
        theChanges.emplace_back(ChangeAction::CREATE, theAlias);
        theRows.push_back({"an alias counts nothing", theChanges, {951}});
    }
    for (const Row& theRow : theRows) {
        // Sorting changes into batches does not use the client, so a null one is enough as long as
        // nothing has to be sent.
        Route53ChangeBatcher theBatcher(nullptr);
        for (const auto& [theAction, theSet] : theRow.changes) theBatcher.addChange(theAction, theSet);
        std::vector<std::size_t> theSizes;
        for (const auto& theBatch : theBatcher.batches()) theSizes.push_back(theBatch.changes.size());
        EXPECT_EQ(theSizes, theRow.sizes) << theRow.what;
    }
    // A set replaced as a DELETE and a CREATE never has the two in different batches.
    {
        Route53ChangeBatcher theBatcher(nullptr);
        // The 949 creates leave room for one value. The DELETE of the replacement would still fit
        // as the 950th, but the CREATE would be the 951st, so both move on together. The result 1
        // matches the index of the batch that holds them, and the sizes become 949 and 2.
        for (int i = 0; i < 949; ++i)
            theBatcher.addChange(ChangeAction::CREATE, valueSet("n" + std::to_string(i) + ".example.", RRType::A, 1));
        EXPECT_EQ(theBatcher.addReplacement(valueSet("r.example.", RRType::A, 1), valueSet("r.example.", RRType::A, 1)), 1u);
        std::vector<std::size_t> theSizes;
        for (const auto& theBatch : theBatcher.batches()) theSizes.push_back(theBatch.changes.size());
        EXPECT_EQ(theSizes, (std::vector<std::size_t>{949, 2}));
    }
    // Nothing added: nothing to send, and no client is needed for it.
    Route53ChangeBatcher theEmpty(nullptr);
    EXPECT_NO_THROW(theEmpty.submit("Z1"));
}

// These helpers bring Route 53's spellings to the form the delegate compares and stores. The zone
// id loses its "/hostedzone/" prefix. A key name has its octal escape decoded, is lowercased and
// gets a final dot, so "\052.Example.COM" and "*.example.com." are the same key.
TEST(tyRoute53Batcher, TextsOfTheRecordSetHelpers) {
    EXPECT_EQ(bareHostedZoneId("/hostedzone/Z123"), "Z123");
    EXPECT_EQ(route53KeyName("\\052.Example.COM"), "*.example.com.");
    // Each entity once, left to right: "&amp;lt;" is "&lt;", not "<".
    EXPECT_EQ(unescapeRoute53Text("a &amp; b &lt;c&gt; &amp;lt;"), "a & b <c> &lt;");
}

// ---- against the service ------------------------------------------------------------------------

class tyRoute53Zones : public route53test::WorldTest {
protected:
    // A fatal failure in the base SetUp ends only that function, not this one. Without the check
    // the next lines would call world() and dereference a null pointer when the world did not
    // start.
    void SetUp() override {
        WorldTest::SetUp();
        if (HasFatalFailure()) return;
        tyServerInfo theInfo;
        theInfo.serverID = 7002;
        theInfo.name = "route53-zones";
        // The delegate gets its credentials as JSON text in the provider properties, under these
        // two keys. They are those of the world's user.
        theInfo.providerProperties = json({{"accessKeyID", world().userKey()}, {"secretAccessKey", world().userSecret()}}).dump();
        itsDelegate = std::make_unique<tyRoute53ServerDelegate>(theInfo);
        ASSERT_TRUE(itsDelegate->initialize());
        // Drops whatever initialize() sent, so that a test which counts requests sees only those
        // of its own calls.
        world().clearRequests();
    }

    // Runs the Python seeding tool against moto's own URL and returns the JSON it prints. Only
    // inArgument is quoted for the shell, so inWhat has to be a plain word such as "seed" or
    // "sets". Standard error is merged into the output so that a failed run shows its message in
    // the test report.
    static json seedTool(const std::string& inWhat, const std::string& inArgument) {
        int theStatus = -1;
        const std::string theOutput = qvtest::runCommand("python3 " + std::string(QV_SOURCE_DIR) +
                                                             "/tests/support/aws_route53_seed.py " + world().motoURL() +
                                                             " " + inWhat + " " + qvtest::shellQuote(inArgument) + " 2>&1",
                                                         &theStatus);
        EXPECT_EQ(theStatus, 0) << theOutput;
        // With exceptions turned off, text that is not JSON gives a discarded value instead of a
        // throw here. The failed exit status has then already been reported along with the whole
        // output.
        return json::parse(theOutput, nullptr, false);
    }
    // Zones named "<n>.<suffix>" made in moto directly; their bare ids.
    std::vector<std::string> seed(const json& inZones) {
        // The directory is a local of this function, so the seed file is there for the whole run
        // of the tool, which reads it by path. The ids come back in the order the tests rely on:
        // element 0 belongs to the first zone passed in.
        qvtest::TempDir theDir;
        qvtest::writeFile(theDir.file("seed.json"), json({{"zones", inZones}}).dump());
        const json theIds = seedTool("seed", theDir.file("seed.json"));
        return theIds.get<std::vector<std::string>>();
    }
    // The moto server lives as long as the suite and zones of earlier tests stay in it, so each
    // zone needs a name of its own. The stem is followed by a counter and the process id: stem "u"
    // on the first call in process 4711 gives "u1-4711.example.". The final dot is part of the
    // name.
    static std::string uniqueName(const std::string& inStem) {
        static std::atomic<int> theCounter{0};
        return inStem + std::to_string(++theCounter) + "-" + std::to_string(::getpid()) + ".example.";
    }
    // (name, type) → (TTL, sorted values) of the zone in moto.
    static std::map<std::pair<std::string, std::string>, std::pair<int, std::vector<std::string>>> setsOf(const std::string& inId) {
        // Reads what the service really holds, independent of the delegate's own reading. The
        // values are sorted, so expected lists have to be in string order too. An alias set shows
        // up with TTL 0 and no values. Weighted sets of one name and type share a key here, and
        // the later one replaces the earlier.
        std::map<std::pair<std::string, std::string>, std::pair<int, std::vector<std::string>>> theSets;
        for (const json& theSet : seedTool("sets", inId)) {
            std::vector<std::string> theValues;
            for (const json& theValue : theSet.value("ResourceRecords", json::array())) theValues.push_back(theValue["Value"]);
            std::sort(theValues.begin(), theValues.end());
            theSets[{theSet["Name"], theSet["Type"]}] = {theSet.value("TTL", 0), theValues};
        }
        return theSets;
    }
    // Returns the recorded requests in order, filtered by method and by a part of the path. The
    // part may match more than one kind of call: "/2013-04-01/hostedzone" also finds the record
    // set calls below a zone. The verdict is not the status of the answer: the batch scripted to
    // get a 400 in BatchOrderFailuresAndStaleSets is counted there as well.
    std::vector<json> requests(const std::string& inMethod, const std::string& inPathPart) const {
        std::vector<json> theFound;
        for (const json& r : world().requests())
            if (r.value("method", "") == inMethod && r.value("path", "").find(inPathPart) != std::string::npos &&
                r.value("verdict", "") == "ok")
                theFound.push_back(r);
        return theFound;
    }
    std::unique_ptr<tyRoute53ServerDelegate> itsDelegate;
};

// A record set in the JSON form that the seeding tool takes and setsOf reads back. The name is
// passed on unchanged, so it has to be fully qualified, except in UpdateZoneTable, whose loop adds
// the zone.
json set(const std::string& inName, const std::string& inType, int inTTL, const std::vector<std::string>& inValues) {
    json theRecords = json::array();
    for (const std::string& theValue : inValues) theRecords.push_back({{"Value", theValue}});
    return {{"Name", inName}, {"Type", inType}, {"TTL", inTTL}, {"ResourceRecords", theRecords}};
}

// A record as the central server hands it to the delegate: the name is relative to the zone and
// empty at the apex, the type is the DNS type number, and the fields of the data are separated by
// tabs. The TTL is text, and an empty one means that none was given.
qvResourceRecord record(const std::string& inName, std::int32_t inType, const std::string& inData,
                        const std::string& inTTL = "60") {
    return qvResourceRecord(nullptr, inName, inTTL, inType, inData);
}

// Fills an entry directly so that a table row can hold it. A create has no record before and a
// delete none after, and kNone stands in for the missing side. inIndex is the number under which a
// failure of this change is reported.
qvRecordChangeList::Entry change(qvRecordChangeList::ChangeType inType, const qvResourceRecord& inBefore,
                                 const qvResourceRecord& inAfter, std::int32_t inIndex) {
    qvRecordChangeList::Entry theEntry;
    theEntry.type = inType;
    theEntry.before = inBefore;
    theEntry.after = inAfter;
    theEntry.changeIndex = inIndex;
    return theEntry;
}

// Each row seeds a zone of its own, runs one updateZone and compares three results: the batches
// sent, the changes reported failed and the sets in moto afterwards. Sets are looked up by the
// keys of the row only, so a set the row does not name is not checked. A failed ASSERT ends the
// whole table, while a failed EXPECT lets the next rows run.
TEST_F(tyRoute53Zones, UpdateZoneTable) {
    using CT = qvRecordChangeList::ChangeType;
    const qvResourceRecord kNone;
    struct Row {
        const char* what;
        json before;  // sets beside SOA and NS, names relative ("@" the apex)
        std::vector<qvRecordChangeList::Entry> changes;
        // (name, type) → (TTL, values) expected afterwards; TTL -1: the set is gone
        std::map<std::pair<std::string, std::string>, std::pair<int, std::vector<std::string>>> after;
        // The number of change requests sent. Zero is a real expectation: a change that leaves the
        // set as it is, or changes that cancel each other out, must not cause a request.
        std::size_t batches;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> failures;
    };
    // The TTLs tell which side wins. A value added to an existing set keeps the set's 120 although
    // the record says 60, and so does a set whose only value is deleted and another created in the
    // same update. A modify brings its own TTL: the MX set goes from 300 to 60 and the renamed one
    // from 120 to 60. A new set without a TTL gets 300, or the TTL of an SOA in the same update.
    const std::vector<Row> theRows = {
        {"add to a 2-value set", json::array({set("a", "A", 120, {"192.0.2.1", "192.0.2.2"})}),
         {change(CT::type_create, kNone, record("a", 1, "192.0.2.3"), 0)},
         {{{"a", "A"}, {120, {"192.0.2.1", "192.0.2.2", "192.0.2.3"}}}}, 1, {}},
        {"an equal value", json::array({set("a", "A", 120, {"192.0.2.1"})}),
         {change(CT::type_create, kNone, record("a", 1, "192.0.2.1"), 0)}, {{{"a", "A"}, {120, {"192.0.2.1"}}}}, 0, {}},
        {"delete 1 of 2", json::array({set("a", "A", 120, {"192.0.2.1", "192.0.2.2"})}),
         {change(CT::type_delete, record("a", 1, "192.0.2.1"), kNone, 0)}, {{{"a", "A"}, {120, {"192.0.2.2"}}}}, 1, {}},
        {"delete both", json::array({set("a", "A", 120, {"192.0.2.1", "192.0.2.2"})}),
         {change(CT::type_delete, record("a", 1, "192.0.2.1"), kNone, 0),
          change(CT::type_delete, record("a", 1, "192.0.2.2"), kNone, 1)},
         {{{"a", "A"}, {-1, {}}}}, 1, {}},
        {"delete the only value, create another", json::array({set("a", "A", 120, {"192.0.2.1"})}),
         {change(CT::type_delete, record("a", 1, "192.0.2.1"), kNone, 0),
          change(CT::type_create, kNone, record("a", 1, "192.0.2.9"), 1)},
         {{{"a", "A"}, {120, {"192.0.2.9"}}}}, 1, {}},
        {"delete of an absent value", json::array({set("a", "A", 120, {"192.0.2.1"})}),
         {change(CT::type_delete, record("a", 1, "192.0.2.7"), kNone, 0)}, {{{"a", "A"}, {120, {"192.0.2.1"}}}}, 0, {}},
        {"no TTL gives 300", json::array(), {change(CT::type_create, kNone, record("n", 1, "192.0.2.1", ""), 0)},
         {{{"n", "A"}, {300, {"192.0.2.1"}}}}, 1, {}},
        {"no TTL after an SOA of 3600", json::array(),
         {change(CT::type_create, kNone, record("", 6, "ns.example.\thost.example.\t1\t7200\t900\t1209600\t60", "3600"), 0),
          change(CT::type_create, kNone, record("n", 1, "192.0.2.1", ""), 1)},
         {{{"n", "A"}, {3600, {"192.0.2.1"}}}}, 1, {}},
        {"a rename", json::array({set("old", "A", 120, {"192.0.2.1"})}),
         {change(CT::type_modify, record("old", 1, "192.0.2.1"), record("new", 1, "192.0.2.1"), 0)},
         {{{"old", "A"}, {-1, {}}}, {{"new", "A"}, {60, {"192.0.2.1"}}}}, 1, {}},
        {"an unsupported type among valid ones", json::array(),
         {change(CT::type_create, kNone, record("v", 1, "192.0.2.1"), 0),
          change(CT::type_create, kNone, record("v", 39, "target.example."), 1),
          change(CT::type_create, kNone, record("w", 1, "192.0.2.2"), 2)},
         {{{"v", "A"}, {60, {"192.0.2.1"}}}, {{"w", "A"}, {60, {"192.0.2.2"}}}}, 1, {{1, 4635}}},
        {"create then delete of a new set", json::array(),
         {change(CT::type_create, kNone, record("t", 1, "192.0.2.1"), 0),
          change(CT::type_delete, record("t", 1, "192.0.2.1"), kNone, 1)},
         {{{"t", "A"}, {-1, {}}}}, 0, {}},
        {"modify a value keeps the rest", json::array({set("m", "MX", 300, {"10 a.example.", "20 b.example."})}),
         {change(CT::type_modify, record("m", 15, "10\ta.example."), record("m", 15, "30\tc.example."), 0)},
         {{{"m", "MX"}, {60, {"20 b.example.", "30 c.example."}}}}, 1, {}},
    };
    for (const Row& theRow : theRows) {
        const std::string theZone = uniqueName("u");
        json theBefore = json::array();
        for (json theSet : theRow.before) {
            // The rows name their sets relative to the zone because its name is made only here:
            // "a" becomes "a." followed by the zone. The row is const, so the loop works on a copy
            // of the set.
            theSet["Name"] = theSet["Name"].get<std::string>() + "." + theZone;
            theBefore.push_back(theSet);
        }
        const std::string theId = seed(json::array({{{"name", theZone}, {"sets", theBefore}}}))[0];
        world().clearRequests();
        qvRecordChangeList theChanges;
        for (qvRecordChangeList::Entry theEntry : theRow.changes) theChanges.add(theEntry);
        tyZoneModInfo theModInfo;
        // The serial and the flag start with the opposite of what is expected, so the checks after
        // the call show that updateZone itself cleared the serial and set the flag to false.
        theModInfo.itsSerial = "x";
        bool theFailed = true;
        std::vector<tyFailedRecordChange> theFailures;
        LogCapture theLog;
        ASSERT_NO_THROW(itsDelegate->updateZone(qvZoneIdentifier("", theZone, "", theId), theChanges, false, theModInfo,
                                                theFailed, theFailures))
            << theRow.what;
        // The flag stays false even for the row with an unsupported type. A change that cannot be
        // made is reported in the list of failures, by its index, while the valid changes around
        // it are still applied.
        EXPECT_FALSE(theFailed);
        EXPECT_EQ(theModInfo.itsSerial, "");
        EXPECT_EQ(requests("POST", "/rrset").size(), theRow.batches) << theRow.what << "\n" << theLog->all();
        std::vector<std::pair<std::uint32_t, std::uint16_t>> theGot;
        for (const tyFailedRecordChange& f : theFailures) theGot.emplace_back(f.itsChangeIndex, f.itsErrorCode);
        EXPECT_EQ(theGot, theRow.failures) << theRow.what;
        const auto theSets = setsOf(theId);
        for (const auto& [theKey, theWanted] : theRow.after) {
            const auto theFound = theSets.find({theKey.first + "." + theZone, theKey.second});
            // A negative TTL in the table means the set must not exist any more. Without the
            // continue the lookup below would fail for exactly the rows where the set has gone as
            // expected.
            if (theWanted.first < 0) {
                EXPECT_EQ(theFound, theSets.end()) << theRow.what << " " << theKey.first;
                continue;
            }
            ASSERT_NE(theFound, theSets.end()) << theRow.what << " " << theKey.first;
            EXPECT_EQ(theFound->second, theWanted) << theRow.what << " " << theKey.first;
        }
        // The only row with a failure is the one with the unsupported type. The code 4635 is also
        // used for other failures, such as a set that keeps changing on the service, so the text
        // is needed to tell them apart.
        if (!theFailures.empty()) EXPECT_EQ(theFailures[0].itsErrorText, "Record type is not supported") << theRow.what;
    }
}

// Eight updates at once, each adding one value to one set, through two delegates of the same
// account: every value lands, none is reported failed.
TEST_F(tyRoute53Zones, ConcurrentAddsToOneSetAllLand) {
    const std::string theZone = uniqueName("cc");
    const std::string theId =
        seed(json::array({{{"name", theZone}, {"sets", json::array({set("c." + theZone, "A", 60, {"192.0.2.100"})})}}}))[0];
    // The second delegate has another server id but the same keys, so both write to the same zone
    // through separate objects. State held inside one delegate can therefore not be what makes all
    // the values land.
    tyServerInfo theInfo;
    theInfo.serverID = 7003;
    theInfo.name = "route53-second";
    theInfo.providerProperties =
        json({{"accessKeyID", world().userKey()}, {"secretAccessKey", world().userSecret()}}).dump();
    tyRoute53ServerDelegate theSecond(theInfo);
    ASSERT_TRUE(theSecond.initialize());
    constexpr int kWriters = 8;
    qvtest::expectConcurrentAddsApplied({itsDelegate.get(), &theSecond}, qvZoneIdentifier("", theZone, "", theId), kWriters,
                                        [](int i) { return record("c", 1, "192.0.2." + std::to_string(i + 1)); });
    std::vector<std::string> theWanted{"192.0.2.100"};
    for (int i = 0; i < kWriters; ++i) theWanted.push_back("192.0.2." + std::to_string(i + 1));
    std::sort(theWanted.begin(), theWanted.end());
    EXPECT_EQ(setsOf(theId).at({"c." + theZone, "A"}).second, theWanted);
}

// Another writer changes sets between the daemon's read and its batch: Route 53 refuses the
// batch, the zone is read again and the changes are made on what the other wrote; when that
// keeps happening the changes are reported failed and the other's sets stay as they wrote them.
TEST_F(tyRoute53Zones, ASetChangedMeanwhileIsReadAgainOrReportedFailed) {
    // The other writer's change as raw XML. It is sent by the front and not through the delegate,
    // so it has to be complete here, TTL included. The action can be overridden where a CREATE is
    // wanted.
    const auto upsert = [](const std::string& inName, const std::string& inType, const std::vector<std::string>& inValues,
                           const char* inAction = "UPSERT") {
        std::string theValues;
        for (const std::string& theValue : inValues)
            theValues += "<ResourceRecord><Value>" + theValue + "</Value></ResourceRecord>";
        return std::string("<Change><Action>") + inAction + "</Action><ResourceRecordSet><Name>" + inName + "</Name><Type>" +
               inType + "</Type><TTL>60</TTL><ResourceRecords>" + theValues +
               "</ResourceRecords></ResourceRecordSet></Change>";
    };
    const auto batch = [](const std::string& inChanges) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ChangeResourceRecordSetsRequest "
               "xmlns=\"https://route53.amazonaws.com/doc/2013-04-01/\"><ChangeBatch><Changes>" +
               inChanges + "</Changes></ChangeBatch></ChangeResourceRecordSetsRequest>";
    };
    // Runs one update and returns its failures. A conflict that cannot be resolved must come back
    // in that list and not as an exception, which is why the call is expected not to throw in
    // either case below.
    const auto update = [&](const std::string& inZone, const std::string& inId, const qvRecordChangeList& inChanges) {
        std::vector<tyFailedRecordChange> theFailures;
        tyZoneModInfo theModInfo;
        bool theFailed = false;
        EXPECT_NO_THROW(itsDelegate->updateZone(qvZoneIdentifier("", inZone, "", inId), inChanges, false, theModInfo,
                                                theFailed, theFailures));
        return theFailures;
    };
    {
        // Once: the second attempt merges with the other's values.
        const std::string theZone = uniqueName("cm");
        const std::string theId = seed(
            json::array({{{"name", theZone}, {"sets", json::array({set("s." + theZone, "A", 60, {"192.0.2.1"})})}}}))[0];
        world().configure({{"interpose",
                            {{"zone", theId},
                             {"count", 1},
                             {"body", batch(upsert("s." + theZone, "A", {"192.0.2.1", "192.0.2.50"}) +
                                            upsert("n." + theZone, "A", {"203.0.113.9"}, "CREATE"))}}}});
        world().clearRequests();
        qvRecordChangeList theChanges;
        // The last argument is the index under which a failure is reported. The three changes
        // cover a set that is changed meanwhile, one that appears meanwhile, and the SOA.
        theChanges.addCreate(record("s", 1, "192.0.2.2"), 0, -1, 0);
        theChanges.addCreate(record("n", 1, "203.0.113.1"), 0, -1, 1);
        theChanges.addCreate(record("", 6, "ns.example.\thost.example.\t1\t7200\t900\t1209600\t60", "3600"), 0, -1, 2);
        EXPECT_TRUE(update(theZone, theId, theChanges).empty());
        const auto theSets = setsOf(theId);
        EXPECT_EQ(theSets.at({"s." + theZone, "A"}).second,
                  (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "192.0.2.50"}));
        EXPECT_EQ(theSets.at({"n." + theZone, "A"}).second, (std::vector<std::string>{"203.0.113.1", "203.0.113.9"}));
        // Two requests are the refused one and the accepted one. The batch of the other writer is
        // not among them.
        const auto theBatches = requests("POST", "/rrset");
        ASSERT_EQ(theBatches.size(), 2u);
        // A set read is deleted as read and created anew; the SOA alone is an UPSERT.
        const std::string theBody = theBatches[1]["body"];
        // The DELETE repeats the set exactly as it was read, and Route 53 refuses it if the set
        // has changed since. That is how a conflict is noticed at all: an UPSERT would succeed and
        // silently overwrite the other writer's values, so none may be sent for "s".
        EXPECT_NE(theBody.find("<Action>DELETE</Action><ResourceRecordSet><Name>s." + theZone), std::string::npos)
            << theBody;
        EXPECT_NE(theBody.find("<Action>UPSERT</Action><ResourceRecordSet><Name>" + theZone + "</Name><Type>SOA"),
                  std::string::npos)
            << theBody;
        EXPECT_EQ(theBody.find("<Action>UPSERT</Action><ResourceRecordSet><Name>s."), std::string::npos) << theBody;
    }
    {
        // Every time: both changes of the refused batch fail, nothing of ours is written.
        const std::string theZone = uniqueName("ce");
        const std::string theId = seed(
            json::array({{{"name", theZone}, {"sets", json::array({set("t." + theZone, "A", 60, {"192.0.2.1"})})}}}))[0];
        // The count of 100 is more than the delegate ever tries, so each attempt meets a fresh
        // change. The front replaces {n} with the number of the interposed batch, which makes the
        // set differ each time from the one just read.
        world().configure({{"interpose",
                            {{"zone", theId},
                             {"count", 100},
                             {"body", batch(upsert("t." + theZone, "A", {"192.0.2.1", "198.51.100.{n}"}))}}}});
        world().clearRequests();
        qvRecordChangeList theChanges;
        theChanges.addCreate(record("t", 1, "192.0.2.2"), 0, -1, 0);
        // Nobody else touches "u", and its change would succeed alone. It fails because it is in
        // the same batch as "t", and Route 53 applies a batch as a whole or not at all.
        theChanges.addCreate(record("u", 1, "192.0.2.3"), 0, -1, 1);
        LogCapture theLog;
        const std::vector<tyFailedRecordChange> theFailures = update(theZone, theId, theChanges);
        ASSERT_EQ(theFailures.size(), 2u) << theLog->all();
        for (std::uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(theFailures[i].itsChangeIndex, i);
            EXPECT_EQ(theFailures[i].itsErrorCode, 4635);
            // rfind with position 0 looks only at the start of the text, so a result of 0 means
            // that the text begins with this sentence. What follows it comes from the service and
            // is not compared.
            EXPECT_EQ(theFailures[i].itsErrorText.rfind(
                          "It changed on the service while the change was applied, 4 times in a row: ", 0),
                      0u)
                << theFailures[i].itsErrorText;
        }
        EXPECT_EQ(requests("POST", "/rrset").size(), 4u);
        const auto theSets = setsOf(theId);
        EXPECT_EQ(theSets.at({"t." + theZone, "A"}).second, (std::vector<std::string>{"192.0.2.1", "198.51.100.4"}));
        EXPECT_EQ(theSets.count({"u." + theZone, "A"}), 0u);
    }
}

// A NAPTR replacement relative to the zone reaches Route 53 qualified with it, and the record
// read back is the one the central server holds, so that its deletion finds it.
TEST_F(tyRoute53Zones, NAPTRReplacementIsQualified) {
    const std::string theZone = uniqueName("np");
    const std::string theId = seed(json::array({{{"name", theZone}}}))[0];
    // The replacement, the last field, has no final dot and is therefore relative to the zone. The
    // second record ends in ".", the root, which is already absolute and must not get the zone
    // appended.
    const qvResourceRecord theRecord = record("sip", 35, "100\t10\tU\tE2U+sip\t!^.*$!sip:info@example.com!\t_sip._udp");
    const qvResourceRecord theRoot = record("sip", 35, "200\t10\tU\tE2U+sip\t!^.*$!sip:other@example.com!\t.");
    std::vector<tyFailedRecordChange> theFailures;
    tyZoneModInfo theModInfo;
    bool theFailed = false;
    qvRecordChangeList theChanges;
    theChanges.addCreate(theRecord, 0, -1, 0);
    theChanges.addCreate(theRoot, 0, -1, 1);
    world().clearRequests();
    itsDelegate->updateZone(qvZoneIdentifier("", theZone, "", theId), theChanges, false, theModInfo, theFailed, theFailures);
    EXPECT_TRUE(theFailures.empty());
    const auto theBatches = requests("POST", "/rrset");
    ASSERT_EQ(theBatches.size(), 1u);
    EXPECT_NE(theBatches[0]["body"].get<std::string>().find(" _sip._udp." + theZone + "</Value>"), std::string::npos)
        << theBatches[0]["body"];
    // On the service the fields are separated by spaces and the three text fields are quoted. Only
    // the relative replacement has gained the zone name.
    EXPECT_EQ(setsOf(theId).at({"sip." + theZone, "NAPTR"}).second,
              (std::vector<std::string>{"100 10 \"U\" \"E2U+sip\" \"!^.*$!sip:info@example.com!\" _sip._udp." + theZone,
                                        "200 10 \"U\" \"E2U+sip\" \"!^.*$!sip:other@example.com!\" ."}));

    qvRecordCollection theRead;
    itsDelegate->getZone(qvZoneIdentifier("", theZone, "", theId), theRead, false, theModInfo, false);
    // The way back has to undo the quoting and the qualification exactly. The record is looked up
    // by its original data, so a replacement still carrying the zone name would not be found.
    EXPECT_TRUE(theRead.hasRecord("sip", 35, theRecord.data(), 0)) << theRead.getRecord(0, 35, 0)->data();

    qvRecordChangeList theDeletes;
    theDeletes.addDelete(theRecord, 0, 0);
    // The delete carries the relative form, as the central server holds it. It has to match the
    // qualified value in Route 53 and take only that one, leaving the record with the root
    // replacement in the set.
    itsDelegate->updateZone(qvZoneIdentifier("", theZone, "", theId), theDeletes, false, theModInfo, theFailed, theFailures);
    EXPECT_TRUE(theFailures.empty());
    EXPECT_EQ(setsOf(theId).at({"sip." + theZone, "NAPTR"}).second,
              (std::vector<std::string>{"200 10 \"U\" \"E2U+sip\" \"!^.*$!sip:other@example.com!\" ."}));
}

TEST_F(tyRoute53Zones, BatchOrderFailuresAndStaleSets) {
    const std::string theZone = uniqueName("b");
    const std::string theId = seed(json::array({{{"name", theZone}, {"sets", json::array({set("a." + theZone, "A", 60, {"192.0.2.1"})})}}}))[0];
    {
        // One batch: per name DELETE, CREATE, UPSERT; a prefix name first.
        Route53ChangeBatcher theBatcher(itsDelegate->makeRoute53Client());
        // The set to delete has to agree with the seeded one in TTL and value, since Route 53
        // deletes a set only if it is given exactly as it stands. The TTL of 60 from valueSet is
        // the seeded one.
        ResourceRecordSet theOld = valueSet("a." + theZone, RRType::A, 0);
        theOld.AddResourceRecords(ResourceRecord().WithValue("192.0.2.1"));
        ResourceRecordSet theNew = valueSet("a." + theZone, RRType::TXT, 0);
        theNew.AddResourceRecords(ResourceRecord().WithValue("\"t\""));
        ResourceRecordSet theLonger = valueSet("ab." + theZone, RRType::A, 0);
        theLonger.AddResourceRecords(ResourceRecord().WithValue("192.0.2.5"));
        // The changes are added in the reverse of the order expected in the request, so the checks
        // on the body show that submit sorts them. Names are compared in such a way that "a."
        // comes before "ab.", although one begins with the other.
        theBatcher.addChange(ChangeAction::CREATE, theLonger);
        theBatcher.addChange(ChangeAction::CREATE, theNew);
        theBatcher.addChange(ChangeAction::DELETE, theOld);
        world().clearRequests();
        ASSERT_NO_THROW(theBatcher.submit(theId));
        const auto theSent = requests("POST", "/rrset");
        ASSERT_EQ(theSent.size(), 1u);
        const std::string theBody = theSent[0]["body"];
        const std::size_t theDelete = theBody.find("<Action>DELETE</Action>");
        const std::size_t theCreate = theBody.find("<Action>CREATE</Action><ResourceRecordSet><Name>a.");
        const std::size_t theLong = theBody.find("<Name>ab.");
        EXPECT_LT(theDelete, theCreate) << theBody;
        EXPECT_LT(theCreate, theLong) << theBody;
    }
    {
        // A set changed in Route 53 after it was read: the batch is refused whole.
        ResourceRecordSet theStale = valueSet("a." + theZone, RRType::A, 0);
        theStale.AddResourceRecords(ResourceRecord().WithValue("192.0.2.1"));
        Route53ChangeBatcher theBatcher(itsDelegate->makeRoute53Client());
        theBatcher.addChange(ChangeAction::DELETE, theStale);
        const qvException e = thrownBy([&] { theBatcher.submit(theId); });
        // This refusal has code 65535 and a text that starts with " : " followed by the service's
        // own message. A scripted InvalidInput further down gives 4635 and a sentence of the
        // delegate's instead.
        EXPECT_EQ(e.getCode(), 65535);
        EXPECT_EQ(std::string(e.what()).rfind(" : [Tried to delete", 0), 0u) << e.what();
    }
    {
        // Batch 2 of 3 fails: batch 1 stays applied, batch 3 is never sent.
        Route53ChangeBatcher theBatcher(itsDelegate->makeRoute53Client());
        for (int i = 0; i < 3; ++i) theBatcher.addChange(ChangeAction::CREATE, [&] {
            ResourceRecordSet theSet = valueSet("big" + std::to_string(i) + "." + theZone, RRType::A, 0);
            for (int v = 0; v < 600; ++v)
                theSet.AddResourceRecords(ResourceRecord().WithValue("10.0." + std::to_string(v / 250) + "." + std::to_string(v % 250)));
            return theSet;
        }());
        const std::string thePath = "/2013-04-01/hostedzone/" + theId + "/rrset/";
        // The steps are used in order for requests to this path: the first batch passes through to
        // moto and the second is answered with a 400. No step is needed for a third, as it must
        // not be sent.
        script(json::array({{{"match", thePath}, {"pass", true}},
                            {{"match", thePath}, {"status", 400}, {"code", "InvalidInput"}, {"message", "bad batch"}}}));
        world().clearRequests();
        const qvException e = thrownBy([&] { theBatcher.submit(theId); });
        EXPECT_EQ(e.getCode(), 4635);
        EXPECT_EQ(std::string(e.what()),
                  withStop("Failed to edit zone records. The zone changes contain invalid data. : bad batch"));
        EXPECT_EQ(requests("POST", "/rrset").size(), 2u);
        // Batches are separate transactions on the service. The sets of a batch already accepted
        // are not taken back when a later one fails, so a caller can find the changes half applied
        // after an exception.
        const auto theSets = setsOf(theId);
        EXPECT_EQ(theSets.count({"big0." + theZone, "A"}), 1u);
        EXPECT_EQ(theSets.count({"big2." + theZone, "A"}), 0u);
    }
}

TEST_F(tyRoute53Zones, ZoneListPagesAndCounts) {
    json theZones = json::array();
    // With the private zone this makes 241 zones, more than two of Route 53's pages of at most
    // 100, so the listing has to follow the marker to a third request. The checks use "at least"
    // because zones of earlier tests are still on the server.
    for (int i = 0; i < 240; ++i) theZones.push_back({{"name", uniqueName("l")}});
    theZones.push_back({{"name", uniqueName("p")}, {"private", true},
                        {"vpcs", json::array({json::array({"eu-west-1", "vpc-a1"}), json::array({"us-east-2", "vpc-b2"})})}});
    const std::vector<std::string> theIds = seed(theZones);
    std::vector<tyZone> theList;
    itsDelegate->getZones(theList, false, true, true);
    EXPECT_GE(theList.size(), 241u);
    EXPECT_GE(requests("GET", "/2013-04-01/hostedzone").size(), 3u);
    const auto thePrivate = std::find_if(theList.begin(), theList.end(),
                                         [&](const tyZone& z) { return z.getZoneID().providerId() == theIds.back(); });
    ASSERT_NE(thePrivate, theList.end());
    // A private hosted zone is reported as type 9 and a public one as 0. Each VPC becomes a
    // network whose name is the VPC id and whose value holds the region.
    EXPECT_EQ(thePrivate->getZoneType(), 9);
    EXPECT_EQ(thePrivate->getUpdateMode(), 1);
    EXPECT_EQ(thePrivate->getZoneID().name(), theZones.back()["name"].get<std::string>());
    ASSERT_EQ(thePrivate->getNetworks().size(), 2u);
    EXPECT_EQ(thePrivate->getNetworks()[0].name, "vpc-a1");
    EXPECT_EQ(thePrivate->getNetworks()[0].value, json({{"region", "eu-west-1"}}));
    EXPECT_EQ(thePrivate->getNetworks()[1].value, json({{"region", "us-east-2"}}));
    const auto thePublic = std::find_if(theList.begin(), theList.end(),
                                        [&](const tyZone& z) { return z.getZoneID().providerId() == theIds[0]; });
    ASSERT_NE(thePublic, theList.end());
    EXPECT_EQ(thePublic->getZoneType(), 0);
    EXPECT_TRUE(thePublic->getNetworks().empty());

    tyZone theInfo;
    // The identifier carries nothing but the provider id, so the name has to come from the
    // service. The identifier in the result has the name but an empty provider id, so a caller
    // that needs the id has to keep its own.
    EXPECT_TRUE(itsDelegate->getZoneInfo(qvZoneIdentifier("", "", "", theIds.back()), theInfo, true));
    EXPECT_EQ(theInfo.getZoneID().name(), theZones.back()["name"].get<std::string>());
    EXPECT_EQ(theInfo.getZoneID().providerId(), "");
    EXPECT_EQ(theInfo.getZoneType(), 9);
    EXPECT_EQ(theInfo.getNetworks().size(), 2u);
    EXPECT_EQ(itsDelegate->getViews(), std::set<std::string>{""});

    // An empty listing while Route 53 counts zones.
    world().configure({{"emptyZoneList", true}});
    // An empty listing is compared with the zone count of the service. If the two disagree the
    // call throws 292 and does not return an empty list, which a caller could not tell from an
    // account without zones.
    const qvException e = thrownBy([&] { itsDelegate->getZones(theList, false, true, true); });
    EXPECT_EQ(e.getCode(), 292);
    EXPECT_NE(std::string(e.what()).find("ListHostedZones returned no zones but the zone count is "), std::string::npos);
}

TEST_F(tyRoute53Zones, GetZoneReadsAliasesTextsAndWeightedSets) {
    const std::string theZone = uniqueName("g");
    const auto alias = [&](const std::string& inName, const std::string& inTarget) {
        return json{{"Name", inName + "." + theZone}, {"Type", "A"},
                    {"AliasTarget", {{"HostedZoneId", "Z2FDTNDATAQYW2"}, {"DNSName", inTarget}, {"EvaluateTargetHealth", false}}}};
    };
    // The two sets have the same name and type and differ only in SetIdentifier and weight. A
    // reader that keys sets by name and type alone sees them as one.
    json theWeighted1 = set("w." + theZone, "A", 60, {"192.0.2.1"});
    theWeighted1["SetIdentifier"] = "one";
    theWeighted1["Weight"] = 10;
    json theWeighted2 = set("w." + theZone, "A", 60, {"192.0.2.2"});
    theWeighted2["SetIdentifier"] = "two";
    theWeighted2["Weight"] = 20;
    const std::string theId = seed(json::array({{{"name", theZone},
                                                 {"sets", json::array({alias("both", "my-lb.eu-west-1.elb.amazonaws.com."),
                                                                       alias("service", "d111.cloudfront.net."),
                                                                       alias("region", "thing.us-west-2.example.com."),
                                                                       alias("neither", "plain.example.net."),
                                                                       set("t." + theZone, "TXT", 60, {"\"a &amp; b\"", "\"&lt;x&gt;\"", "\"&amp;lt;\""}),
                                                                       theWeighted1, theWeighted2})}}}))[0];
    // Makes the front hand out three sets per page. The seven seeded sets and the SOA and NS of
    // the zone make nine, so reading the zone takes several requests.
    world().configure({{"rrsetPageSize", 3}});
    qvRecordCollection theRecords;
    tyZoneModInfo theModInfo;
    itsDelegate->getZone(qvZoneIdentifier("", theZone, "", theId), theRecords, false, theModInfo, false);
    std::map<std::string, std::string> theAliases;
    std::vector<std::string> theTexts;
    std::vector<std::string> theWeighted;
    // 255 asks for records of any type, and the loop ends when getRecord returns null for an index
    // past the last one. The zone also holds SOA and NS records, which the conditions pass over.
    for (std::uint32_t i = 0; const qvResourceRecord* r = theRecords.getRecord(i, 255, 0); ++i) {
        if (r->type() == kALIASRecord) theAliases[r->name()] = r->data();
        if (r->type() == 16) theTexts.push_back(r->data());
        if (r->type() == 1 && r->name() == "w") theWeighted.push_back(r->data());
    }
    // The alias data is the type, a description and the target, separated by tabs. The description
    // depends on what the target name gives away: service and region for "both", the service alone
    // for "service", the target with its region for "region", and just the target again for
    // "neither".
    EXPECT_EQ(theAliases["both"], "A\tElastic Load Balancer: Europe (Ireland)\tmy-lb.eu-west-1.elb.amazonaws.com.");
    EXPECT_EQ(theAliases["service"], "A\tCloudFront distribution\td111.cloudfront.net.");
    EXPECT_EQ(theAliases["region"], "A\tthing.us-west-2.example.com.: US West (Oregon)\tthing.us-west-2.example.com.");
    EXPECT_EQ(theAliases["neither"], "A\tplain.example.net.\tplain.example.net.");
    std::sort(theTexts.begin(), theTexts.end());
    // The quotes around a text are removed and its entities decoded once. The seeded "&amp;lt;"
    // comes back as "&lt;"; decoding it twice would give "<".
    EXPECT_EQ(theTexts, (std::vector<std::string>{"&lt;", "<x>", "a & b"}));
    // Of the weighted sets only the first is reported as a record. The second one is not lost on
    // the service, which the deletion below depends on.
    EXPECT_EQ(theWeighted, std::vector<std::string>{"192.0.2.1"});
    EXPECT_FALSE(theModInfo.itsSerial.empty());
    EXPECT_GT(theModInfo.itsModTime.getSeconds(), 0u);
    // Nine sets in pages of three.
    EXPECT_EQ(requests("GET", "/rrset").size(), 3u);

    // Deleting the zone removes every set Route 53 lets go, both weighted ones included.
    world().configure(json::object());
    world().clearRequests();
    // deleteZone has to empty the zone first, since Route 53 does not delete one that holds other
    // sets than its own SOA and NS. It must work from the raw sets and not from what getZone
    // returned, or the second weighted set would be left and the zone could not go.
    ASSERT_NO_THROW(itsDelegate->deleteZone(qvZoneIdentifier("", theZone, "", theId))) << world().requests().back().dump();
    const auto theBatches = requests("POST", "/rrset");
    ASSERT_EQ(theBatches.size(), 1u);
    const std::string theBody = theBatches[0]["body"];
    EXPECT_EQ(theBody.find("<Type>SOA</Type>"), std::string::npos);
    EXPECT_EQ(theBody.find("<Type>NS</Type>"), std::string::npos);
    EXPECT_NE(theBody.find("<SetIdentifier>two</SetIdentifier>"), std::string::npos);
    EXPECT_EQ(requests("DELETE", "/2013-04-01/hostedzone/" + theId).size(), 1u);
}

TEST_F(tyRoute53Zones, CreateZoneAndItsRefusals) {
    // Makes a zone that differs only in type and name. The type decides which refusal applies: 0
    // is a public zone, 9 a private one, and 1 a kind that Route 53 does not offer.
    const auto zoneOf = [](std::uint8_t inType, const std::string& inName) {
        tyZone theZone("", inName, "", inType, 1, "", 0, "", "", "", 0, 0, 0, 1, 0);
        return theZone;
    };
    std::vector<tyFailedRecordChange> theFailures;
    {
        tyZone theZone = zoneOf(1, uniqueName("c"));
        const qvException e = thrownBy([&] { itsDelegate->createZone(theZone, qvRecordCollection(), false, true, theFailures); });
        EXPECT_EQ(e.getCode(), 4612);
        const std::string theText = e.what();
        EXPECT_TRUE(theText.find("\"Slave\"") != std::string::npos || theText.find("\"Secondary\"") != std::string::npos)
            << theText;
    }
    {
        // A private zone needs a VPC from the start, and this one has none in its provider
        // properties. The error comes before any request, so nothing is left behind on the
        // service.
        tyZone theZone = zoneOf(9, uniqueName("c"));
        const qvException e = thrownBy([&] { itsDelegate->createZone(theZone, qvRecordCollection(), false, true, theFailures); });
        EXPECT_EQ(e.getCode(), 293);
        EXPECT_TRUE(requests("POST", "/2013-04-01/hostedzone").empty());
    }
    {
        tyZone theZone = zoneOf(0, uniqueName("c"));
        qvRecordCollection theRecords(theZone.getZoneID().name());
        // The record types are checked before the zone is created. If they were checked
        // afterwards, the refusal would leave an empty zone in Route 53.
        theRecords.addRecord(record("x", 39, "target.example."), -1, 1);
        const qvException e = thrownBy([&] { itsDelegate->createZone(theZone, theRecords, false, true, theFailures); });
        EXPECT_EQ(e.getCode(), 4635);
        EXPECT_NE(std::string(e.what()).find("This record type is not supported on Route53."), std::string::npos);
        EXPECT_TRUE(requests("POST", "/2013-04-01/hostedzone").empty());
    }
    {
        // The step answers one request only: the successful createZone further down gets through
        // without the script being reset.
        script(json::array({{{"match", "/2013-04-01/hostedzone"}, {"status", 409}, {"code", "HostedZoneAlreadyExists"},
                             {"message", "taken"}}}));
        tyZone theZone = zoneOf(0, uniqueName("c"));
        const qvException e = thrownBy([&] { itsDelegate->createZone(theZone, qvRecordCollection(), false, true, theFailures); });
        EXPECT_EQ(e.getCode(), 4610);
    }
    {
        tyZone theZone = zoneOf(0, "bad..name.example.");
        const qvException e = thrownBy([&] { itsDelegate->createZone(theZone, qvRecordCollection(), false, false, theFailures); });
        EXPECT_EQ(e.getCode(), 4612) << e.what();
    }
    // A private zone with its VPC and records; the apex NS of the collection is left to Route 53.
    const std::string theName = uniqueName("c");
    tyZone theZone = zoneOf(9, theName);
    // The VPC to create the zone with is given in the provider properties of the zone, as an id
    // and a region.
    theZone.setProviderProperties(ProviderProperties(json{{"VPC", {{"id", "vpc-c1"}, {"region", "eu-central-1"}}}}));
    qvRecordCollection theRecords(theName);
    theRecords.addRecord(record("", 2, "ns.elsewhere.example."), -1, 1);
    theRecords.addRecord(record("www", 1, "192.0.2.80"), -1, 1);
    ASSERT_NO_THROW(itsDelegate->createZone(theZone, theRecords, false, true, theFailures));
    EXPECT_TRUE(theFailures.empty());
    // createZone writes the id of the new zone back into theZone, in the bare form without
    // "/hostedzone/". The calls below use that identifier.
    const std::string theId = theZone.getZoneID().providerId();
    ASSERT_FALSE(theId.empty());
    EXPECT_EQ(theId.find("/hostedzone/"), std::string::npos);
    const auto theCreates = requests("POST", "/2013-04-01/hostedzone");
    ASSERT_FALSE(theCreates.empty());
    // The create call comes before the record sets, whose path matches the same search, so it is
    // element 0.
    EXPECT_NE(theCreates[0]["body"].get<std::string>().find("<CallerReference>{"), std::string::npos);
    const auto theSets = setsOf(theId);
    EXPECT_EQ(theSets.at({"www." + theName, "A"}).second, std::vector<std::string>{"192.0.2.80"});
    EXPECT_EQ(itsDelegate->getDNSOptions(theZone.getZoneID()),
              json({{"VPCs", json::array({{{"id", "vpc-c1"}, {"region", "eu-central-1"}}})}}));

    // A zone that still holds sets cannot go.
    script(json::array({{{"match", "/2013-04-01/hostedzone/" + theId}, {"status", 400}, {"code", "HostedZoneNotEmpty"},
                         {"message", "not empty"}}}));
    const qvException e = thrownBy([&] { itsDelegate->deleteZone(theZone.getZoneID()); });
    EXPECT_EQ(e.getCode(), 4617);
}

TEST_F(tyRoute53Zones, VPCsWithRollback) {
    // Seeds a private zone and returns its identifier. The seeding tool takes each VPC as region
    // then id, while vpcs() below takes id then region, so the two lists are written the other way
    // round.
    const auto zoneWith = [&](const json& inVPCs) {
        const std::string theName = uniqueName("v");
        return qvZoneIdentifier("", theName, "", seed(json::array({{{"name", theName}, {"private", true}, {"vpcs", inVPCs}}}))[0]);
    };
    const auto vpcs = [](const std::vector<std::pair<std::string, std::string>>& inList) {
        json theList = json::array();
        for (const auto& [theId, theRegion] : inList) theList.push_back({{"id", theId}, {"region", theRegion}});
        return json{{"VPCs", theList}};
    };
    const qvZoneIdentifier theZone = zoneWith(json::array({json::array({"eu-west-1", "vpc-a"}), json::array({"eu-west-1", "vpc-b"})}));
    world().clearRequests();
    // The zone has A and B and is to have B and C. Only the difference is sent: one association
    // for C, one disassociation for A and nothing for B.
    const json theWanted = vpcs({{"vpc-b", "eu-west-1"}, {"vpc-c", "us-west-2"}});
    const tyDNSOptionsResult theResult = itsDelegate->setDNSOptions(theZone, theWanted);
    EXPECT_EQ(theResult.itsOptions, theWanted);
    const auto theAssociations = requests("POST", "/associatevpc");
    const auto theDisassociations = requests("POST", "/disassociatevpc");
    ASSERT_EQ(theAssociations.size(), 1u);
    EXPECT_NE(theAssociations[0]["body"].get<std::string>().find("<VPCId>vpc-c</VPCId>"), std::string::npos);
    ASSERT_EQ(theDisassociations.size(), 1u);
    EXPECT_NE(theDisassociations[0]["body"].get<std::string>().find("<VPCId>vpc-a</VPCId>"), std::string::npos);
    EXPECT_EQ(itsDelegate->getDNSOptions(theZone), vpcs({{"vpc-b", "eu-west-1"}, {"vpc-c", "us-west-2"}}));

    // Same ids in other regions: nothing to do.
    world().clearRequests();
    // VPCs are compared by id alone. Other regions for B and C count as no change, and the zone
    // keeps the regions it had. The search for "vpc" covers both associatevpc and disassociatevpc.
    EXPECT_NO_THROW(itsDelegate->setDNSOptions(theZone, vpcs({{"vpc-b", "ap-south-1"}, {"vpc-c", "ap-south-1"}})));
    EXPECT_TRUE(requests("POST", "vpc").empty());

    // The association of D fails: B is put back and the report names D.
    world().configure({{"failVPCs", json::array({"vpc-d"})}});
    // From B and C the zone is to go to C and D, but the front refuses the association of D. The
    // error lists each VPC that failed with the service's error code and says whether the rollback
    // worked. Since D never got in, the two VPCs counted below are C and B.
    qvException e = thrownBy([&] { itsDelegate->setDNSOptions(theZone, vpcs({{"vpc-c", "us-west-2"}, {"vpc-d", "us-west-2"}})); });
    EXPECT_EQ(e.getCode(), 261);
    EXPECT_EQ(std::string(e.what()),
              withStop("Unexpected Error: Unable to associate the following VPCs to zone: " + theZone.name() +
                       "\nVPC ID: vpc-d, error: ConflictingDomainExists\nRollback completed successfully."));
    world().configure(json::object());
    EXPECT_EQ(itsDelegate->getDNSOptions(theZone)["VPCs"].size(), 2u);

    // Removing the last VPC is refused by Route 53.
    const qvZoneIdentifier theSingle = zoneWith(json::array({json::array({"eu-west-1", "vpc-s"})}));
    e = thrownBy([&] { itsDelegate->setDNSOptions(theSingle, vpcs({})); });
    EXPECT_EQ(e.getCode(), 261);
    EXPECT_NE(std::string(e.what()).find("Unable to disassociate the following VPCs to zone: " + theSingle.name() +
                                         "\nVPC ID: vpc-s, error: LastVPCAssociation\n"),
              std::string::npos)
        << e.what();

    // Refused before any change.
    world().clearRequests();
    // The options need a VPCs list, and each entry in it an id. The first value lacks the list and
    // the second has a region without an id. Both are refused with 1793 before anything is sent.
    for (const json& theBad : {json::object(), json{{"VPCs", json::array({{{"region", "eu-west-1"}}})}}}) {
        e = thrownBy([&] { itsDelegate->setDNSOptions(theZone, theBad); });
        EXPECT_EQ(e.getCode(), 1793) << theBad.dump();
    }
    const std::string thePublicName = uniqueName("pub");
    const qvZoneIdentifier thePublic("", thePublicName, "", seed(json::array({{{"name", thePublicName}}}))[0]);
    // A public zone cannot have VPCs, so setting them is refused with 517 even for an empty list.
    // Reading the options of such a zone is no error and gives an empty list.
    e = thrownBy([&] { itsDelegate->setDNSOptions(thePublic, vpcs({})); });
    EXPECT_EQ(e.getCode(), 517);
    EXPECT_TRUE(requests("POST", "vpc").empty());
    EXPECT_EQ(itsDelegate->getDNSOptions(thePublic), json({{"VPCs", json::array()}}));
}

}  // namespace
