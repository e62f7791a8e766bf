// The Azure DNS delegate against the loopback Resource Manager stand-in: account sources, the
// zone list, record-set updates, zone creation and deletion, virtual-network links with their
// rollback, the activity-log cache and the cloud service information.

#include "azure/tyAzureServerDelegate.h"
#include "tyConcurrentUpdates.h"
#include "tyControllerTestSupport.h"
#include "tyServerController.h"

#include "dns/qvRecordCollection.h"
#include "lib/azure/qvAzureTestSupport.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvClientRunner.h"
#include "settings/uloSystemSettings.h"
#include "support/qvAzureStandin.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <set>

namespace {

using nlohmann::json;
using qvtest::AzureStandin;
using qvtest::LogCapture;
using qvtest::TestDaemon;

// Test ids start with this prefix, and writes() both filters on it and cuts it off, so the paths
// expected below begin at "/resourceGroups/". The "sub-1" in it has to agree with the
// subscriptionID in info().
const std::string kSub = "/subscriptions/sub-1";
const std::string kVNet = kSub + "/resourceGroups/rg-net/providers/Microsoft.Network/virtualNetworks/";

// Builds the resource id that serves as a zone's provider id. zoneId(true, "rg-a", "priv.example")
// gives
// "/subscriptions/sub-1/resourceGroups/rg-a/providers/Microsoft.Network/privateDnsZones/priv.example".
// Tests compare ids as exact text, so the lower-case "dnszones" of the public form matters.
std::string zoneId(bool inPrivate, const std::string& inGroup, const std::string& inZone) {
    return kSub + "/resourceGroups/" + inGroup + "/providers/Microsoft.Network/" +
           (inPrivate ? "privateDnsZones/" : "dnszones/") + inZone;
}

// The resource group takes the place of the view, and the full resource id goes in as the provider
// id. The zone name is passed without its final dot, while names read back from the delegate carry
// one.
qvZoneIdentifier zone(bool inPrivate, const std::string& inGroup, const std::string& inZone) {
    return qvZoneIdentifier(inGroup, inZone, "", zoneId(inPrivate, inGroup, inZone));
}

// The TTL comes last here so that it can be left out; an empty text means that the record names
// none. Data with several fields uses tabs between them, as in "10\tmx" for an MX record.
qvResourceRecord record(const std::string& inName, std::int32_t inType, const std::string& inData,
                        const std::string& inTTL = "") {
    return qvResourceRecord(nullptr, inName, inTTL, inType, inData);
}

// What a call threw. The code stays -1 when nothing was thrown, so comparing it with an expected
// error code also fails for a call that returned normally.
struct Thrown {
    int code = -1;
    std::string text;
};
// Runs the call and turns a qvException into a value whose code and text can be compared.
// Exceptions of other types are not caught here and fail the test through gtest.
template <typename F>
Thrown thrownBy(F&& inCall) {
    try {
        inCall();
    } catch (const qvException& e) {
        return {e.getCode(), e.what()};
    }
    return {};
}

class tyAzureDelegate : public ::testing::Test {
protected:
    static void SetUpTestSuite() { theStandin = new AzureStandin(); }
    static void TearDownTestSuite() {
        tyServerController::instance().setSystemSettings(uloSystemSettings());
        delete theSeeder;
        theSeeder = nullptr;
        delete theStandin;
        theStandin = nullptr;
    }
    void SetUp() override {
        // Clears what earlier tests seeded. This is stronger than standin().reset(), which tests
        // use halfway through to forget the recorded requests while the seeded zones stay in
        // place.
        standin().control("/clear", json::object());
        TestDaemon::get().setPreferences({});
        setSettings({});
    }

    static AzureStandin& standin() { return *theStandin; }
    // A client of its own that puts the stand-in's state in place.
    static azure::APIClient& seeder() {
        if (!theSeeder) theSeeder = new qvtest::SignedIn(standin());
        return theSeeder->client;
    }
    // Takes the map by value because it adds the certificate entry, overriding any the caller
    // passed. The settings are built anew from this map on each call, so values from an earlier
    // call have to be given again if they are still wanted.
    static void setSettings(std::map<std::string, std::string> inValues) {
        inValues["SSLCARootCertificate"] = standin().caFile();
        tyServerController::instance().setSystemSettings(uloSystemSettings(inValues));
    }
    // An account whose credentials travel as JSON text in providerProperties. The name matters
    // too: it shows up in the error texts that CreateAndDeleteZones expects.
    static tyServerInfo info() {
        tyServerInfo theInfo;
        theInfo.serverID = 6001;
        theInfo.name = "azure-account";
        theInfo.providerProperties =
            json{{"tenantID", "tenant-1"}, {"subscriptionID", "sub-1"}, {"clientID", "client-1"}, {"clientSecret", "secret"}}
                .dump();
        return theInfo;
    }
    // A failed initialize() marks the test as failed but does not stop it, and the delegate is
    // returned all the same. Preferences and settings a test needs should be in place before this
    // call.
    static std::unique_ptr<tyAzureServerDelegate> delegate() {
        auto theDelegate = std::make_unique<tyAzureServerDelegate>(info());
        EXPECT_TRUE(theDelegate->initialize());
        return theDelegate;
    }
    // A count of 0 leaves the zone without record sets, not even an SOA;
    // UpdateZoneWritesEachTouchedSetOnce relies on that for nosoa.example, which reads back with
    // no records.
    static void seedZone(bool inPrivate, const std::string& inGroup, const std::string& inZone) {
        standin().control("/seed", {{"kind", inPrivate ? "privatednszones" : "dnszones"}, {"group", inGroup}, {"zone", inZone}, {"count", 0}});
    }
    // Writes one record set through the API client, with the properties in Azure's own JSON form.
    // The type is the DNS type number: 1 for A, 2 for NS, 5 for CNAME, 6 for SOA; "@" names the
    // zone's apex.
    static void seedSet(const std::string& inZoneId, const std::string& inName, std::int32_t inType, const json& inProperties) {
        seeder().createOrUpdateRecordSet(inZoneId, inName, inType, {{"properties", inProperties}});
    }
    // "METHOD path" of every write that reached Resource Manager.
    static std::vector<std::string> writes() {
        std::vector<std::string> theWrites;
        for (const json& theRequest : standin().requests()) {
            const std::string theMethod = theRequest["method"];
            // Searching backwards from position 0 can match at the start alone, which makes this a
            // prefix test. Reads and sign-ins are left out, and the writes keep the order in which
            // they arrived.
            if ((theMethod == "PUT" || theMethod == "DELETE") && theRequest["path"].get<std::string>().rfind(kSub, 0) == 0)
                theWrites.push_back(theMethod + " " + theRequest["path"].get<std::string>().substr(kSub.size()));
        }
        return theWrites;
    }
    // Each PUT overwrites the one before, so the body of the last PUT remains. Without any PUT
    // since the last reset the result is a null JSON value.
    static json lastBody() {
        json theBody;
        for (const json& theRequest : standin().requests())
            if (theRequest["method"] == "PUT") theBody = json::parse(theRequest["body"].get<std::string>());
        return theBody;
    }
    static json refusal(const std::string& inMatch, const std::string& inMethod, int inCount = 1) {
        return {{"match", inMatch}, {"method", inMethod}, {"status", 400}, {"count", inCount},
                {"body", {{"error", {{"code", "BadRequest"}, {"message", "No."}}}}}};
    }

    static AzureStandin* theStandin;
    static qvtest::SignedIn* theSeeder;
};

// Null until SetUpTestSuite runs; the seeder below stays null until a test first asks for it.
AzureStandin* tyAzureDelegate::theStandin = nullptr;
qvtest::SignedIn* tyAzureDelegate::theSeeder = nullptr;

TEST_F(tyAzureDelegate, AccountSourcesAndRefusals) {
    // Preference mode: the resource groups are read first, then the account.
    TestDaemon::get().setPreferences({{"AzureSubscriptionID", "sub-1"}});
    {
        // info() carries a complete account, yet initialize() fails below. Having
        // AzureSubscriptionID in the preferences is enough to switch the delegate to them, and the
        // account's own properties do not fill the gaps.
        tyAzureServerDelegate theDelegate(info());
        tyServerInfo theInfo;
        theDelegate.getServerInfo(theInfo);
        EXPECT_EQ(theInfo.serverType, 6);
        // The service code tells where the account comes from: 95 for the preferences, 96 further
        // down for the server's own properties. It is available before initialize() has been
        // called.
        EXPECT_EQ(theInfo.serviceCode, 95);
        EXPECT_EQ(theInfo.productName, "Microsoft Azure");
        LogCapture theLog;
        EXPECT_FALSE(theDelegate.initialize());
        EXPECT_TRUE(theLog->contains("tyAzureServerDelegate: Resource group not defined in preferences")) << theLog->all();
    }
    TestDaemon::get().setPreferences({{"AzureSubscriptionID", "sub-1"}, {"AzureResourceGroups", " rg-a , rg-b"}});
    {
        tyAzureServerDelegate theDelegate(info());
        LogCapture theLog;
        EXPECT_FALSE(theDelegate.initialize());
        EXPECT_TRUE(theLog->contains("tyAzureServerDelegate: Missing subscription information in preferences")) << theLog->all();
        // The list " rg-a , rg-b" is split at the comma and trimmed. The groups are set although
        // initialize() failed, because the missing account is noticed after they have been read.
        EXPECT_EQ(theDelegate.resourceGroups(), (std::set<std::string>{"rg-a", "rg-b"}));
    }
    // Both attempts failed on the preferences alone, so no sign-in was tried.
    EXPECT_TRUE(standin().requestsTo(qvtest::kTokenPath).empty());
    TestDaemon::get().setPreferences({{"AzureSubscriptionID", "sub-1"},
                                      {"AzureResourceGroups", "rg-a"},
                                      {"AzureTenantID", "tenant-1"},
                                      {"AzureClientID", "client-1"},
                                      {"AzureClientSecret", "secret"}});
    {
        tyServerInfo theBare = info();
        // With the properties emptied, a successful initialize() can have taken the account from
        // nowhere but the preferences.
        theBare.providerProperties.clear();
        tyAzureServerDelegate theDelegate(theBare);
        EXPECT_TRUE(theDelegate.initialize());
        // The delegate's client and the activity log's.
        EXPECT_EQ(standin().requestsTo(qvtest::kTokenPath).size(), 2u);
    }
    // Without AzureSubscriptionID the next delegate goes back to the account in info().
    TestDaemon::get().setPreferences({});
    const auto theDelegate = delegate();
    tyServerInfo theInfo;
    theDelegate->getServerInfo(theInfo);
    EXPECT_EQ(theInfo.serviceCode, 96);
    EXPECT_EQ(theDelegate->getServiceStatus(), 1);

    const char* const kReload = "Reloading server is not supported for this type of server.";
    // One row for each operation that this kind of server does not offer. The rows hold callables
    // so that thrownBy can run them one after another and compare both code and text.
    const struct {
        std::function<void()> call;
        int code;
        std::string text;
    } theRefusals[] = {
        {[&] { theDelegate->reloadServer(false); }, 771, kReload},
        {[&] { theDelegate->flushEntryFromCache("a", "", false); }, 771, kReload},
        {[&] { theDelegate->reloadZone("", "a"); }, 771, kReload},
        {[&] { theDelegate->enableZone("", "a", true); }, 771, "Enabling/Disabling zone is not supported for this type of server."},
        {[&] {
             // These are output arguments that the signature asks for; the call throws, so nothing
             // is read from them. The zone appears in the message as "example.com.[rg]", its name
             // followed by the group in brackets.
             qvRecordChangeList theChanges;
             tyZoneModInfo theInfo;
             bool theFull = false;
             theDelegate->getZoneIncrement(zone(false, "rg", "example.com"), qvResourceRecord(), theChanges, false, theInfo,
                                           theFull, false);
         },
         4645, "Zone increment not supported for zone \"example.com.[rg]\"."},
    };
    for (const auto& theRefusal : theRefusals) {
        const Thrown theError = thrownBy(theRefusal.call);
        // The expected text is printed on a mismatch, so that the failing row can be told from the
        // others that share code 771.
        EXPECT_EQ(theError.code, theRefusal.code) << theRefusal.text;
        EXPECT_EQ(theError.text, theRefusal.text);
    }

    // Zone information needs no call and answers for any id.
    standin().reset();
    tyZone theZone;
    EXPECT_TRUE(theDelegate->getZoneInfo(zone(true, "rg", "nowhere.example"), theZone, false));
    // Type 9 is the private zone type and 0 the public one. In the identifier given here, the
    // "privateDnsZones" part of the provider id is the one thing that sets the two apart.
    EXPECT_EQ(theZone.getZoneType(), 9);
    EXPECT_EQ(theZone.getZoneID().name(), "nowhere.example.");
    EXPECT_TRUE(writes().empty());
}

// Goes from an empty account to a normal list and then to damaged answers. The list has to survive
// single bad entries, whereas an empty list can be made an error by preference.
TEST_F(tyAzureDelegate, ZoneListAndViews) {
    const auto theDelegate = delegate();
    std::vector<tyZone> theZones;
    {
        LogCapture theLog;
        // By default an empty list is accepted and leaves a log entry.
        theDelegate->getZones(theZones, false, false, false);
        EXPECT_TRUE(theZones.empty());
        EXPECT_TRUE(theLog->contains("Empty zone list retrieved from Azure")) << theLog->all();
    }
    TestDaemon::get().setPreferences({{"IgnoreEmptyZoneListFromAzure", "1"}});
    // With the preference set, the same empty answer throws code 513 instead, so a caller does not
    // mistake it for an account whose zones are all gone.
    EXPECT_EQ(thrownBy([&] { theDelegate->getZones(theZones, false, false, false); }).code, 513);
    TestDaemon::get().setPreferences({});

    // The group list writes the group in lower case; the zone's id does not.
    seedZone(false, "RG-A", "pub.example");
    seedZone(true, "rg-a", "priv.example");
    const std::string thePrivate = zoneId(true, "rg-a", "priv.example");
    // Linked with the registration flag on, so that the networks of the private zone have
    // something to show.
    seeder().createVirtualNetworkLink(thePrivate, kVNet + "v1", "l1", true);
    theDelegate->getZones(theZones, false, false, false);
    ASSERT_EQ(theZones.size(), 2u);
    EXPECT_EQ(theZones[0].getZoneID().view(), "rg-a");
    EXPECT_EQ(theZones[0].getZoneID().name(), "pub.example.");
    // View and provider id may differ in letter case: the view follows the group list ("rg-a"),
    // while the id keeps the letters it came with ("RG-A").
    EXPECT_EQ(theZones[0].getZoneID().providerId(), zoneId(false, "RG-A", "pub.example"));
    EXPECT_EQ(theZones[0].getZoneType(), 0);
    EXPECT_TRUE(theZones[0].getNetworks().empty());
    EXPECT_EQ(theZones[1].getZoneType(), 9);
    ASSERT_EQ(theZones[1].getNetworks().size(), 1u);
    // A link is named by its full resource id, not by the short "l1", and its value holds the
    // registration flag and nothing else.
    EXPECT_EQ(theZones[1].getNetworks()[0].name, thePrivate + "/virtualNetworkLinks/l1");
    EXPECT_EQ(theZones[1].getNetworks()[0].value, json({{"registrationEnabled", true}}));
    // Two zones in the same group give one view, since the groups are collected in a set.
    EXPECT_EQ(theDelegate->getViews(), (std::set<std::string>{"rg-a"}));
    // Both clients share one HTTP client: a token that expires is renewed once for both.
    standin().control("/expire", json::object());
    EXPECT_EQ(theDelegate->getViews(), (std::set<std::string>{"rg-a"}));

    // Ids without a group are skipped; a link without the flag reads false.
    standin().script(json::array(
        {{{"match", kSub + "/providers/Microsoft.Network/dnszones"},
          {"body",
           {{"value",
             {{{"id", kSub + "/providers/Microsoft.Network/dnszones/bad.example"}, {"name", "bad.example"}},
              {{"id", kSub + "/resourceGroups"}, {"name", "end.example"}},
              {{"id", zoneId(false, "nogroup", "lost.example")}, {"name", "lost.example"}},
              {{"id", zoneId(false, "RG-A", "pub.example")}, {"name", "pub.example"}}}}}}},
         {{"match", thePrivate + "/virtualNetworkLinks"}, {"body", {{"value", {{{"id", "L2"}, {"name", "l2"}, {"properties", json::object()}}}}}}}}));
    // Emptied so that the size checked below counts the zones of this call alone.
    theZones.clear();
    LogCapture theLog;
    theDelegate->getZones(theZones, false, false, false);
    // Of the four scripted public zones only pub.example survives. The id of bad.example has no
    // group part, that of end.example stops right after "resourceGroups", and "nogroup" is not in
    // the group list. The second zone is priv.example, whose list was not scripted.
    ASSERT_EQ(theZones.size(), 2u);
    EXPECT_TRUE(theLog->contains("Azure DNS API returned invalid id for zone \"bad.example\"")) << theLog->all();
    EXPECT_TRUE(theLog->contains("Azure DNS API returned invalid id for zone \"end.example\"")) << theLog->all();
    EXPECT_TRUE(theLog->contains("Skipping zone lost.example because no matching resource group could be found")) << theLog->all();
    EXPECT_EQ(theZones[1].getNetworks()[0].value, json({{"registrationEnabled", false}}));
}

// The changes are gathered by record set and each set is written as a whole, so the number and
// order of the writes are checked along with their content. The blocks build on one another: a
// later one finds the sets as the earlier ones left them.
TEST_F(tyAzureDelegate, UpdateZoneWritesEachTouchedSetOnce) {
    const std::string theId = zoneId(false, "rg-u", "upd.example");
    const qvZoneIdentifier theZone = zone(false, "rg-u", "upd.example");
    seedZone(false, "rg-u", "upd.example");
    // "www" serves the TTL change and later the rename, "old" the delete with create, the two "@"
    // sets and "cn" the refused or ignored deletes, and "al" the name held by an ALIAS.
    seedSet(theId, "www", 1, {{"TTL", 3600}, {"ARecords", {{{"ipv4Address", "10.0.0.1"}}}}});
    seedSet(theId, "old", 1, {{"TTL", 3600}, {"ARecords", {{{"ipv4Address", "10.0.0.2"}}}}});
    seedSet(theId, "@", 6,
            {{"TTL", 3600}, {"SOARecord", {{"host", "ns1.example.net."}, {"email", "admin.example.net."}, {"serialNumber", 7}}}});
    seedSet(theId, "@", 2, {{"TTL", 3600}, {"NSRecords", {{{"nsdname", "ns1.example.net."}}}}});
    seedSet(theId, "cn", 5, {{"TTL", 3600}, {"CNAMERecord", {{"cname", "target.example.net."}}}});
    // A targetResource in place of ARecords makes this an alias set: it points to an Azure
    // resource and has no addresses of its own.
    seedSet(theId, "al", 1, {{"TTL", 60}, {"targetResource", {{"id", kSub + "/resourceGroups/rg-u/providers/Microsoft.Network/publicIPAddresses/ip1"}}}});
    const auto theDelegate = delegate();

    // The fields of a failed change that the test cares about. The defaulted comparison lets whole
    // vectors be compared at once, the order of the failures included.
    struct Failure {
        std::uint32_t index;
        std::uint16_t code;
        std::string text;
        bool operator==(const Failure&) const = default;
    };
    const auto update = [&](const qvRecordChangeList& inChanges) {
        // Forgets the seeding and the previous block, so that writes() and lastBody() speak of
        // this update alone. The records already in the zone stay.
        standin().reset();
        std::vector<tyFailedRecordChange> theFailures;
        tyZoneModInfo theInfo;
        // Starts as true so that the check after the call proves that updateZone really sets it to
        // false.
        bool theFlag = true;
        theDelegate->updateZone(theZone, inChanges, false, theInfo, theFlag, theFailures);
        EXPECT_FALSE(theFlag);
        std::vector<Failure> theResult;
        for (const tyFailedRecordChange& f : theFailures) theResult.push_back({f.itsChangeIndex, f.itsErrorCode, f.itsErrorText});
        return theResult;
    };
    // The paths as writes() returns them, with the subscription already cut off.
    const std::string theSets = "/resourceGroups/rg-u/providers/Microsoft.Network/dnszones/upd.example/";

    {  // The same data in other letters: only the TTL changes.
        qvRecordChangeList theChanges;
        theChanges.addCreate(record("WWW", 1, "10.0.0.1", "300"), 0, -1, 0);
        EXPECT_TRUE(update(theChanges).empty());
        // The write goes to the set as it is stored, "www", not to "WWW" as the change spells it.
        EXPECT_EQ(writes(), std::vector<std::string>{"PUT " + theSets + "A/www"});
        const json theBody = lastBody();
        EXPECT_EQ(theBody["properties"]["TTL"], "300");
        EXPECT_EQ(theBody["properties"]["ARecords"], json::array({{{"ipv4Address", "10.0.0.1"}}}));
        // The set was read with its id and type, and these are taken out before it is sent back.
        EXPECT_FALSE(theBody.contains("id"));
        EXPECT_FALSE(theBody.contains("type"));
    }
    {  // The last value deleted and another created: one write.
        qvRecordChangeList theChanges;
        theChanges.addDelete(record("old", 1, "10.0.0.2"), 0, 0);
        theChanges.addCreate(record("old", 1, "10.0.0.3"), 0, -1, 1);
        EXPECT_TRUE(update(theChanges).empty());
        EXPECT_EQ(writes(), std::vector<std::string>{"PUT " + theSets + "A/old"});
        EXPECT_EQ(lastBody()["properties"]["ARecords"], json::array({{{"ipv4Address", "10.0.0.3"}}}));
    }
    {  // A rename empties one set and fills another.
        qvRecordChangeList theChanges;
        qvRecordChangeList::Entry theModify;
        theModify.type = qvRecordChangeList::type_modify;
        theModify.before = record("www", 1, "10.0.0.1");
        theModify.after = record("www2", 1, "10.0.0.1");
        theModify.changeIndex = 0;
        theChanges.add(theModify);
        EXPECT_TRUE(update(theChanges).empty());
        EXPECT_EQ(writes(), (std::vector<std::string>{"DELETE " + theSets + "A/www", "PUT " + theSets + "A/www2"}));
    }
    {  // The SOA and the apex NS cannot go; an ALIAS holds its name; unknown types and other
       // CNAME data are refused or left alone without a call.
        qvRecordChangeList theChanges;
        // A delete has to match the record as the delegate builds it from the set. The seed gave
        // host, email and serial 7, so the four remaining SOA fields are empty and show as bare
        // tabs.
        theChanges.addDelete(record("", 6, "ns1.example.net.\tadmin.example.net.\t7\t\t\t\t"), 0, 0);
        theChanges.addDelete(record("", 2, "ns1.example.net."), 0, 1);
        theChanges.addCreate(record("AL", 1, "10.0.0.9"), 0, -1, 2);
        theChanges.addCreate(record("h", 13, "a\tb"), 0, -1, 3);
        // The set holds target.example.net., not this name, so there is nothing to delete. That
        // counts neither as a failure nor as a reason to write, which is why index 4 is missing
        // from the list below.
        theChanges.addDelete(record("cn", 5, "other.example.net."), 0, 4);
        const std::vector<Failure> theFailures = update(theChanges);
        // Failures do not come in the order of the changes: the two refused creates are first,
        // then the apex NS with 4634 and the SOA with 4631. The comparison includes this order.
        EXPECT_EQ(theFailures, (std::vector<Failure>{{2, 293, ""}, {3, 4635, "Record type is not supported"}, {1, 4634, ""}, {0, 4631, ""}}));
        EXPECT_TRUE(writes().empty());
    }
    {  // A refused write is an entry for each change of its set; the other sets are written.
        // One refusal is enough, because changes 0 and 2 belong to the same set and go out in a
        // single PUT. Were they sent apart, the second would succeed and index 2 would be missing
        // from the failures.
        standin().script(json::array({refusal(theSets + "A/bad", "PUT")}));
        qvRecordChangeList theChanges;
        theChanges.addCreate(record("bad", 1, "10.0.0.4"), 0, -1, 0);
        theChanges.addCreate(record("good", 1, "10.0.0.6"), 0, -1, 1);
        theChanges.addCreate(record("bad", 1, "10.0.0.5"), 0, -1, 2);
        const std::vector<Failure> theFailures = update(theChanges);
        const std::string kText = "Azure error BadRequest occurred: No.";
        EXPECT_EQ(theFailures, (std::vector<Failure>{{0, 523, kText}, {2, 523, kText}}));
        EXPECT_EQ(writes(), (std::vector<std::string>{"PUT " + theSets + "A/bad", "PUT " + theSets + "A/good"}));
    }

    // Reading the zone: every set's records, the serial from the SOA.
    qvRecordCollection theRecords;
    tyZoneModInfo theInfo;
    theDelegate->getZone(theZone, theRecords, false, theInfo, false);
    EXPECT_EQ(theRecords.getDomainName(), "upd.example.");
    EXPECT_EQ(theInfo.itsSerial, "7");
    EXPECT_FALSE(theInfo.itsModTime.isEmpty());
    // The zone shows the sum of the blocks above: the renamed "www2" and the accepted "good" are
    // there, the refused "bad" is not.
    EXPECT_TRUE(theRecords.hasRecord("www2", 1, "10.0.0.1", 0));
    EXPECT_TRUE(theRecords.hasRecord("good", 1, "10.0.0.6", 0));
    EXPECT_FALSE(theRecords.hasRecordNamed("bad", 1, 0));
    EXPECT_EQ(theRecords.countRecords(401, 0), 1);
    seedZone(true, "rg-u", "nosoa.example");
    qvRecordCollection theNoSOA;
    // theInfo still holds serial "7" from the read before. The empty serial expected afterwards
    // shows that getZone overwrites it when the zone has no SOA.
    theDelegate->getZone(zone(true, "rg-u", "nosoa.example"), theNoSOA, false, theInfo, false);
    EXPECT_EQ(theNoSOA.recordCount(), 0u);
    EXPECT_EQ(theInfo.itsSerial, "");
}

// Eight updates at once, each adding one value to one set, through two delegates of the same
// account: every value lands, none is reported failed.
TEST_F(tyAzureDelegate, ConcurrentAddsToOneSetAllLand) {
    const std::string theId = zoneId(false, "rg-c", "conc.example");
    const qvZoneIdentifier theZone = zone(false, "rg-c", "conc.example");
    seedZone(false, "rg-c", "conc.example");
    // The starting value lies outside the range the writers use. If it is still there at the end,
    // the adds were merged into the set and did not replace it.
    seedSet(theId, "c", 1, {{"TTL", 3600}, {"ARecords", {{{"ipv4Address", "10.0.0.100"}}}}});
    const auto theFirst = delegate();
    // A second delegate for the same account, with state of its own, so the updates cannot rely on
    // one shared object to keep them apart.
    const auto theSecond = delegate();
    constexpr int kWriters = 8;
    qvtest::expectConcurrentAddsApplied({theFirst.get(), theSecond.get()}, theZone, kWriters,
                                        [](int i) { return record("c", 1, "10.0.1." + std::to_string(i + 1)); });
    qvRecordCollection theRecords;
    tyZoneModInfo theInfo;
    theFirst->getZone(theZone, theRecords, false, theInfo, false);
    for (int i = 0; i < kWriters; ++i) EXPECT_TRUE(theRecords.hasRecord("c", 1, "10.0.1." + std::to_string(i + 1), 0)) << i;
    EXPECT_TRUE(theRecords.hasRecord("c", 1, "10.0.0.100", 0));
}

// Another writer changes sets between the daemon's read and its writes: Azure refuses the write
// on the etag read (or on the set that now exists), the set is read again and the change made on
// what the other wrote; when that keeps happening the change is reported failed.
TEST_F(tyAzureDelegate, ASetChangedMeanwhileIsReadAgainOrReportedFailed) {
    const std::string theId = zoneId(false, "rg-m", "meanwhile.example");
    const qvZoneIdentifier theZone = zone(false, "rg-m", "meanwhile.example");
    seedZone(false, "rg-m", "meanwhile.example");
    seedSet(theId, "s", 1, {{"TTL", 3600}, {"ARecords", {{{"ipv4Address", "10.0.0.1"}}}}});
    seedSet(theId, "t", 1, {{"TTL", 3600}, {"ARecords", {{{"ipv4Address", "10.0.0.1"}}}}});
    const auto theDelegate = delegate();
    const std::string theSets = "/dnszones/meanwhile.example/A/";
    const auto update = [&](const qvRecordChangeList& inChanges) {
        standin().reset();
        std::vector<tyFailedRecordChange> theFailures;
        tyZoneModInfo theInfo;
        bool theFlag = false;
        // A conflict on one set has to come back in the failure list. An exception would also hide
        // what became of the other sets in the same update.
        EXPECT_NO_THROW(theDelegate->updateZone(theZone, inChanges, false, theInfo, theFlag, theFailures));
        return theFailures;
    };
    // The addresses the service now holds under one name, read through the delegate. The loop ends
    // at the first index for which getRecord returns null, and the set makes the comparison
    // independent of record order.
    const auto values = [&](const std::string& inName) {
        qvRecordCollection theRecords;
        tyZoneModInfo theInfo;
        theDelegate->getZone(theZone, theRecords, false, theInfo, false);
        std::set<std::string> theValues;
        for (std::uint32_t i = 0; const qvResourceRecord* r = theRecords.getRecord(i, 1, 0); ++i)
            if (r->name() == inName) theValues.insert(r->data());
        return theValues;
    };
    {
        standin().control(
            "/interpose",
            json::array({
                {{"match", theSets + "s"},
                 {"count", 1},
                 {"properties",
                  {{"TTL", 3600}, {"ARecords", {{{"ipv4Address", "10.0.0.1"}}, {{"ipv4Address", "10.0.0.50"}}}}}}},
                {{"match", theSets + "n"},
                 {"count", 1},
                 {"properties", {{"TTL", 3600}, {"ARecords", {{{"ipv4Address", "10.0.0.9"}}}}}}},
            }));
        qvRecordChangeList theChanges;
        theChanges.addCreate(record("s", 1, "10.0.0.2"), 0, -1, 0);
        theChanges.addCreate(record("n", 1, "10.0.0.3"), 0, -1, 1);
        // No failure is reported, although the first write to each of the two sets is refused.
        EXPECT_TRUE(update(theChanges).empty());
        // A set read is written on its etag, a new one only while there is none; each is
        // refused once and written on what the other wrote.
        std::map<std::string, std::vector<json>> thePuts;
        // Collects the headers of the PUTs for each set, in order of arrival. Cutting the path at
        // the last "/A/" leaves short keys such as "/A/s".
        for (const json& theRequest : standin().requests())
            if (const std::string thePath = theRequest["path"]; theRequest["method"] == "PUT")
                thePuts[thePath.substr(thePath.rfind("/A/"))].push_back(theRequest["headers"]);
        // Two writes for each set: the refused one and its repeat. The asserts stop the test here,
        // since the lines below index into both lists.
        ASSERT_EQ(thePuts["/A/s"].size(), 2u);
        ASSERT_EQ(thePuts["/A/n"].size(), 2u);
        EXPECT_TRUE(thePuts["/A/s"][0].contains("If-Match")) << thePuts["/A/s"][0].dump();
        EXPECT_EQ(thePuts["/A/n"][0].value("If-None-Match", ""), "*") << thePuts["/A/n"][0].dump();
        // A different etag on the second try proves that the set was read again; sending the first
        // request once more would have carried the old one.
        EXPECT_NE(thePuts["/A/s"][0]["If-Match"], thePuts["/A/s"][1]["If-Match"]);
        // For "s" the delegate first tried {1, 2} on the etag of {1}, then read {1, 50} and wrote
        // {1, 2, 50}, taking the last number of each address. Neither writer loses a value.
        EXPECT_EQ(values("s"), (std::set<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.50"}));
        EXPECT_EQ(values("n"), (std::set<std::string>{"10.0.0.3", "10.0.0.9"}));
    }
    {
        // A count of 100 is far more than the delegate's tries, so every one of them meets a
        // conflict. It gives up after four, and the other change in the same update must still go
        // through.
        standin().control("/interpose",
                          json::array({
                              {{"match", theSets + "t"},
                               {"count", 100},
                               {"properties", {{"TTL", 3600}, {"ARecords", {{{"ipv4Address", "10.0.0.77"}}}}}}},
                          }));
        qvRecordChangeList theChanges;
        theChanges.addCreate(record("t", 1, "10.0.0.2"), 0, -1, 0);
        theChanges.addCreate(record("u", 1, "10.0.0.4"), 0, -1, 1);
        const std::vector<tyFailedRecordChange> theFailures = update(theChanges);
        ASSERT_EQ(theFailures.size(), 1u);
        EXPECT_EQ(theFailures[0].itsChangeIndex, 0u);
        EXPECT_EQ(theFailures[0].itsErrorCode, 4635);
        // Only the start of the text is compared; what follows the colon is the error that came
        // back from the service.
        EXPECT_EQ(theFailures[0].itsErrorText.rfind(
                      "It changed on the service while the change was applied, 4 times in a row: ", 0),
                  0u)
            << theFailures[0].itsErrorText;
        EXPECT_EQ(values("t"), std::set<std::string>{"10.0.0.77"});
        EXPECT_EQ(values("u"), std::set<std::string>{"10.0.0.4"});
    }
}

TEST_F(tyAzureDelegate, CreateAndDeleteZones) {
    const auto theDelegate = delegate();
    // Only name, type and update mode vary. Type 0 is a public zone and 9 a private one; mode 1 is
    // accepted, whereas mode 3 is refused as dynamic. The provider id is left empty for createZone
    // to fill in.
    const auto make = [](const std::string& inName, std::uint8_t inType, std::int32_t inMode) {
        return tyZone("rg-c", inName, "", inType, inMode, "", 0, "", "", "", 0, 0, 0, 1, 0);
    };
    qvRecordCollection theRecords("new.example.");
    // The SOA and the apex NS are part of the given records but do not appear among the expected
    // writes: Azure makes both itself when it creates a zone.
    theRecords.addRecord(record("", 6, "ns1.\tadmin.\t1\t2\t3\t4\t5"), kAnswerSection);
    theRecords.addRecord(record("", 2, "ns1.example.net."), kAnswerSection);
    theRecords.addRecord(record("www", 1, "10.0.0.1", "300"), kAnswerSection);
    theRecords.addRecord(record("mail", 15, "10\tmx"), kAnswerSection);
    qvRecordCollection theBad(theRecords);
    // A copy of the good records plus one whose data is no address, so the refusal can be due to
    // this record alone.
    theBad.addRecord(record("oops", 1, "not-an-address"), kAnswerSection);

    std::vector<tyFailedRecordChange> theFailures;
    const struct {
        tyZone zone;
        const qvRecordCollection* records;
        int code;
        std::string text;
    } theRefused[] = {
        {make("new.example", 0, 3), &theRecords, 4612,
         "Unable to create zone \"new.example.\" on server \"azure-account\". Dynamic zones are not supported."},
        {make("new.example", 1, 1), &theRecords, 4612,
         "Unable to create zone \"new.example.\" on server \"azure-account\". Zone type not supported."},
        {make("new.example", 0, 1), &theBad, 4635,
         "Unable to add the record \"oops\" to zone \"rg-c:new.example.\". Incorrect record syntax."},
    };
    for (const auto& theCase : theRefused) {
        // createZone writes to the zone it is given, hence the copy from the constant table.
        tyZone theZone = theCase.zone;
        const Thrown theError = thrownBy([&] { theDelegate->createZone(theZone, *theCase.records, false, true, theFailures); });
        EXPECT_EQ(theError.code, theCase.code);
        EXPECT_EQ(theError.text, theCase.text);
    }
    // All three cases are refused before the first write. This matters most for the bad record,
    // which would otherwise leave behind a zone that is only partly filled.
    EXPECT_TRUE(writes().empty());

    // The zone itself is written under "dnsZones" and its record sets under "dnszones", the
    // spelling of the id that createZone hands back. The paths are compared letter by letter, so
    // the two must not be unified here.
    const std::string theSets = "/resourceGroups/rg-c/providers/Microsoft.Network/dnsZones/new.example";
    tyZone theZone = make("new.example", 0, 1);
    theDelegate->createZone(theZone, theRecords, false, true, theFailures);
    EXPECT_TRUE(theFailures.empty());
    EXPECT_EQ(theZone.getZoneID().providerId(), zoneId(false, "rg-c", "new.example"));
    // The zone has to exist before its sets can be written, so its PUT comes first. The sets do
    // not follow the order in which the records were added: MX is written before A.
    EXPECT_EQ(writes(), (std::vector<std::string>{"PUT " + theSets,
                                                  "PUT /resourceGroups/rg-c/providers/Microsoft.Network/dnszones/new.example/MX/mail",
                                                  "PUT /resourceGroups/rg-c/providers/Microsoft.Network/dnszones/new.example/A/www"}));

    // A private zone is unlinked before it goes.
    standin().reset();
    tyZone thePrivate = make("p.example", 9, 1);
    theDelegate->createZone(thePrivate, qvRecordCollection("p.example."), false, true, theFailures);
    const std::string thePrivateId = thePrivate.getZoneID().providerId();
    // Made by the seeder without the delegate's knowledge, so deleteZone has to look the links up
    // on the service. Azure does not delete a private zone that still has links, hence the order
    // checked below.
    seeder().createVirtualNetworkLink(thePrivateId, kVNet + "v1", "l1", false);
    standin().reset();
    theDelegate->deleteZone(thePrivate.getZoneID());
    const std::string thePath = thePrivateId.substr(kSub.size());
    EXPECT_EQ(writes(), (std::vector<std::string>{"DELETE " + thePath + "/virtualNetworkLinks/l1", "DELETE " + thePath}));
    const json theLeft = seeder().listDnsZones();
    ASSERT_EQ(theLeft.size(), 1u);
    EXPECT_EQ(theLeft[0]["name"], "new.example");
}

// setDNSOptions takes the complete list of wanted links and works out the difference from the
// present ones. When a step fails it undoes the steps already taken, and the error text says
// whether that worked.
TEST_F(tyAzureDelegate, LinksWithRollback) {
    const qvZoneIdentifier theZone = zone(true, "rg-l", "links.example");
    const std::string theId = theZone.providerId();
    const std::string theLinks = theId.substr(kSub.size()) + "/virtualNetworkLinks/";
    seedZone(true, "rg-l", "links.example");
    seeder().createVirtualNetworkLink(theId, kVNet + "v1", "l1", false);
    seeder().createVirtualNetworkLink(theId, kVNet + "v2", "l2", true);
    const auto theDelegate = delegate();
    // Both the form getDNSOptions returns and the form setDNSOptions takes: one element for each
    // virtual network, with its resource id, link name and registration flag.
    const json theBefore = {{"VNets",
                             {{{"id", kVNet + "v1"}, {"linkname", "l1"}, {"registrationEnabled", false}},
                              {{"id", kVNet + "v2"}, {"linkname", "l2"}, {"registrationEnabled", true}}}}};
    EXPECT_EQ(theDelegate->getDNSOptions(theZone), theBefore);

    // Equal links (another link name does not count): no call.
    standin().reset();
    json theEqual = theBefore;
    theEqual["VNets"][1]["linkname"] = "renamed";
    const tyDNSOptionsResult theResult = theDelegate->setDNSOptions(theZone, theEqual);
    // The given options come back as they were sent, "renamed" included, although the link on the
    // service is still called l2.
    EXPECT_EQ(theResult.itsOptions, theEqual);
    EXPECT_EQ(theResult.itsStatus.itsValue, 0);
    EXPECT_TRUE(writes().empty());

    // A flipped flag re-creates that link.
    json theFlipped = theBefore;
    theFlipped["VNets"][0]["registrationEnabled"] = true;
    theDelegate->setDNSOptions(theZone, theFlipped);
    // One PUT on the existing link name is all it takes; l2 is unchanged and gets no call.
    EXPECT_EQ(writes(), std::vector<std::string>{"PUT " + theLinks + "l1"});
    // The state before the failing change, with both flags now true. The rollback is measured
    // against this and not against theBefore.
    const json theCurrent = theDelegate->getDNSOptions(theZone);

    // The second of three new links fails: everything goes back.
    const json theThree = {{"VNets",
                            {{{"id", kVNet + "v3"}, {"linkname", "l3"}, {"registrationEnabled", false}},
                             {{"id", kVNet + "v4"}, {"linkname", "l4"}, {"registrationEnabled", false}},
                             {{"id", kVNet + "v5"}, {"linkname", "l5"}, {"registrationEnabled", false}}}}};
    // l3 can be created before l4 is refused, so there is at least one step to undo. The rule is
    // used up by that one request and does not get in the way of the rollback.
    standin().script(json::array({refusal(theLinks + "l4", "PUT")}));
    Thrown theError = thrownBy([&] { theDelegate->setDNSOptions(theZone, theThree); });
    EXPECT_EQ(theError.code, 261);
    // The outcome of the rollback stands before the cause, so a reader learns first whether the
    // links are as they were.
    EXPECT_EQ(theError.text,
              "Unexpected error: \nRollback completed successfully.\nFailed to associate VNet: l4, Azure error BadRequest occurred: No.");
    // Equal in every field: l1 and l2 are present with their names and flags, and l3 is gone.
    EXPECT_EQ(theDelegate->getDNSOptions(theZone), theCurrent);

    // A rollback that fails says so.
    standin().script(json::array({refusal(theLinks + "l4", "PUT"), refusal(theLinks + "l3", "DELETE")}));
    {
        LogCapture theLog;
        theError = thrownBy([&] { theDelegate->setDNSOptions(theZone, theThree); });
        // The error text speaks of a failed rollback in general; which network could not be undone
        // is found in the log.
        EXPECT_TRUE(theLog->contains("Unsuccessful rollback on VNet: l3")) << theLog->all();
    }
    EXPECT_EQ(theError.text.rfind("Unexpected error: \nROLLBACK FAILED: changes may be partially applied, refer to the logs for more info.\nFailed to associate VNet: l4, ", 0),
              0u)
        << theError.text;
    // The refused DELETE left l3 on the service, so it is taken away by hand.
    seeder().deleteVirtualNetworkLink(theId, "l3");

    // A bad element is refused before anything changes.
    standin().reset();
    theError = thrownBy([&] {
        // The flag is the text "yes" where a boolean is needed. The whole list is read before the
        // first call goes out, so a bad element cannot leave the links half changed.
        theDelegate->setDNSOptions(theZone, {{"VNets", {{{"id", kVNet + "v9"}, {"linkname", "x"}, {"registrationEnabled", "yes"}}}}});
    });
    EXPECT_EQ(theError.code, 65535);
    EXPECT_EQ(theError.text.rfind("Failed to read network associations from json ", 0), 0u) << theError.text;
    EXPECT_TRUE(writes().empty());

    // Public zones have no options.
    EXPECT_EQ(theDelegate->getDNSOptions(zone(false, "rg-l", "pub.example")), json::object());
    // A public zone ignores even a valid list of links and answers with an empty object, where an
    // error might be expected.
    EXPECT_EQ(theDelegate->setDNSOptions(zone(false, "rg-l", "pub.example"), theThree).itsOptions, json::object());
    EXPECT_TRUE(writes().empty());
}

// An activity-log entry as Azure writes it, with status and resource type wrapped in a "value"
// object. The resource id and the group are taken as JSON, not text, so that a test can put a
// number there.
json logItem(const std::string& inStatus, const std::string& inType, const json& inId, const json& inGroup,
             const std::string& inTime = "2025-03-30T10:00:00.1234567Z") {
    return {{"status", {{"value", inStatus}}}, {"resourceType", {{"value", inType}}}, {"resourceId", inId},
            {"resourceGroupName", inGroup}, {"eventTimestamp", inTime}};
}

// Separates entries that are passed over from entries that are errors: a well-formed entry that
// does not apply is dropped, while a missing field or one of the wrong kind throws code 1793.
TEST_F(tyAzureDelegate, ActivityLogEvents) {
    using ty::Azure::AzureEventCache;
    const std::string kRecordSet = kSub + "/resourceGroups/RG-E/providers/Microsoft.Network/dnszones/e.example/A/www";
    const std::string kType = "Microsoft.Network/dnszones/A";
    const std::vector<AzureEventCache::Event> theEvents = AzureEventCache::eventsFromLog(json::array({
        logItem("Succeeded", kType, kRecordSet, "RG-E"),
        logItem("Failed", kType, kRecordSet, "RG-E"),
        logItem("Succeeded", "Microsoft.Network/dnszones", kRecordSet, "RG-E"),
        logItem("Succeeded", "Microsoft.Network/privateDnsZones/A", kRecordSet, "RG-E"),
        logItem("Succeeded", kType, kRecordSet, "RG-E", "not a time"),
    }));
    // Only the first entry counts. The second has failed, the third concerns the zone and not a
    // record set, the fourth is of the private type, and the fifth has a time that cannot be read,
    // which drops the entry without an error.
    ASSERT_EQ(theEvents.size(), 1u);
    // The key has the group in lower case although the entry says "RG-E". This is the form the
    // zone list uses for its views, so the two can be matched.
    EXPECT_EQ(theEvents[0].first, qvZoneID("rg-e", "e.example"));
    std::uint32_t theSeconds = 0;
    ASSERT_TRUE(qvDateTime::parse("2025-03-30T10:00:00", theSeconds));
    // The seven-digit fraction of the entry's time is dropped, leaving whole seconds.
    EXPECT_EQ(theEvents[0].second, qvDateTime(theSeconds));

    const Thrown theNoZone = thrownBy([&] {
        AzureEventCache::eventsFromLog(json::array({logItem("Succeeded", kType, kSub + "/resourceGroups/RG-E", "RG-E")}));
    });
    EXPECT_EQ(theNoZone.code, 1793);
    EXPECT_EQ(theNoZone.text, "Unable to extract zone name from resource id.");
    // A number in place of the group name is an error, as is the empty object on the next line,
    // which has none of the fields.
    EXPECT_EQ(thrownBy([&] { AzureEventCache::eventsFromLog(json::array({logItem("Succeeded", kType, kRecordSet, 5)})); }).code, 1793);
    EXPECT_EQ(thrownBy([&] { AzureEventCache::eventsFromLog(json::array({json::object()})); }).code, 1793);

    std::uint32_t theMarch = 0, theJanuary = 0;
    ASSERT_TRUE(qvDateTime::parse("2025-03-31T00:00:00", theMarch));
    ASSERT_TRUE(qvDateTime::parse("2025-01-02T00:00:00", theJanuary));
    // From 31 March back to 2 January 2025 is 31 + 28 + 29 = 88 days, which stays just inside the
    // 90 days for which Azure keeps the activity log.
    EXPECT_EQ(AzureEventCache::oldestAvailableTimeAt(qvDateTime(theMarch)), qvDateTime(theJanuary));

    // The same object is asked three times while the settings change under it, so isEnabled() has
    // to look at the current settings and not at those of its construction. Without the setting
    // the cache is off.
    AzureEventCache theCache;
    EXPECT_FALSE(theCache.isEnabled());
    setSettings({{"enableIncrementalAzureSync", "1"}});
    EXPECT_TRUE(theCache.isEnabled());
    setSettings({{"enableIncrementalAzureSync", "0"}});
    EXPECT_FALSE(theCache.isEnabled());
}

TEST_F(tyAzureDelegate, ActivityLogDatesZones) {
    setSettings({{"enableIncrementalAzureSync", "1"}});
    const qvZoneIdentifier theZone = zone(false, "RG-E", "ev.example");
    seedZone(false, "RG-E", "ev.example");
    // Lists the zones and returns the timestamp of the only one. The size check does not end the
    // test, so an empty list is handled before the first element is touched.
    const auto zoneTime = [&](tyAzureServerDelegate& inDelegate) {
        std::vector<tyZone> theZones;
        inDelegate.getZones(theZones, false, false, false);
        EXPECT_EQ(theZones.size(), 1u);
        return theZones.empty() ? qvDateTime() : theZones[0].getTimestamp();
    };

    // A log item of the wrong kind fails the refresh, not the zone list.
    standin().control("/events", {{"events", {logItem("Succeeded", "Microsoft.Network/dnszones/A", 7, "RG-E")}}});
    {
        const auto theDelegate = delegate();
        LogCapture theLog;
        // The resource id in the log is the number 7, which makes reading the events throw. The
        // zone is listed nevertheless, just without a time.
        EXPECT_TRUE(zoneTime(*theDelegate).isEmpty());
        EXPECT_TRUE(theLog->contains("Failed to retrieve events")) << theLog->all();
    }
    // With the log emptied, a time found from here on cannot come from the bad entry above.
    standin().control("/events", {{"events", json::array()}});

    // Two seconds early, to allow for whole-second times that are rounded down.
    const qvDateTime theStart(static_cast<std::uint32_t>(std::time(nullptr) - 2));
    const auto theDelegate = delegate();
    // The first call sets the cache up and returns true; the second finds that done and returns
    // false.
    EXPECT_TRUE(theDelegate->initializeTimestampCache({}));
    EXPECT_FALSE(theDelegate->initializeTimestampCache({}));
    qvRecordChangeList theChanges;
    theChanges.addCreate(record("www", 1, "10.0.0.1"), 0, -1, 0);
    std::vector<tyFailedRecordChange> theFailures;
    tyZoneModInfo theInfo;
    bool theFlag = false;
    theDelegate->updateZone(theZone, theChanges, false, theInfo, theFlag, theFailures);
    ASSERT_TRUE(theFailures.empty());
    // Drops the requests made so far, so the loop below sees just those that the next zone list
    // causes.
    standin().reset();
    // The zone had no time before, and the update just made through this delegate is what dates
    // it.
    EXPECT_GE(zoneTime(*theDelegate), theStart);
    // The loop skips all other requests, so without this flag the test would pass even if the
    // activity log had not been queried at all.
    bool theQueried = false;
    for (const json& theRequest : standin().requests()) {
        if (theRequest["path"] != kSub + "/providers/microsoft.insights/eventtypes/management/values") continue;
        theQueried = true;
        EXPECT_EQ(theRequest["params"]["api-version"], "2017-03-01-preview");
        EXPECT_EQ(theRequest["params"]["$select"], "status,resourceType,resourceId,eventTimestamp,resourceGroupName");
        EXPECT_NE(theRequest["params"]["$filter"].get<std::string>().find("resourceTypes eq 'Microsoft.Network/dnsZones'"),
                  std::string::npos);
    }
    EXPECT_TRUE(theQueried);
}

TEST_F(tyAzureDelegate, CloudServiceInformation) {
    const auto theDelegate = delegate();
    qvFieldDefList theDefinitions;
    theDelegate->getServerPropertiesInfo(theDefinitions);
    // Called a second time on the same list on purpose: the definition must not be added twice.
    theDelegate->getServerPropertiesInfo(theDefinitions);
    ASSERT_EQ(theDefinitions.size(), 1u);
    EXPECT_EQ(theDefinitions[0].itsID, "cloudServiceInfo");
    EXPECT_TRUE(theDefinitions[0].itsReadOnly);

    std::vector<qvFieldValue> theValues;
    theDelegate->getServerProperties(theValues);
    ASSERT_EQ(theValues.size(), 1u);
    // The value is JSON text compared character by character, so key order counts. An account
    // without groups still gives both arrays, empty rather than left out.
    EXPECT_EQ(theValues[0].itsValue, R"({"regions":[],"resourceGroups":[]})");

    seedZone(false, "rg-a", "a1.example");
    seedZone(false, "rg-a", "a2.example");
    // A private zone in the same group. The expected count for rg-a is 2, so it is not included in
    // numberOfZones.
    seedZone(true, "rg-a", "p1.example");
    // Adds a group that has no zones; it must be listed with a count of 0 and not be dropped.
    standin().config({{"groups", {"rg-b"}}});
    theValues.clear();
    theDelegate->getServerProperties(theValues);
    ASSERT_EQ(theValues.size(), 1u);
    EXPECT_EQ(theValues[0].itsID, "cloudServiceInfo");
    EXPECT_EQ(theValues[0].itsValue,
              R"({"regions":[],"resourceGroups":[{"name":"rg-a","numberOfZones":2},{"name":"rg-b","numberOfZones":0}]})");
}

// ---- through the daemon ----------------------------------------------------------------------

TEST_F(tyAzureDelegate, ThroughTheDaemon) {
    using qvtest::ChildProcess;
    // From here the delegate runs inside a real daemon process, driven through its network
    // protocol. This covers what the tests above cannot: that accounts, zones, records and options
    // pass through the protocol in both directions.
    const std::string theId = zoneId(false, "rg-d", "daemon.example");
    const std::string thePrivateId = zoneId(true, "rg-d", "inside.example");
    seedZone(false, "rg-d", "daemon.example");
    seedZone(true, "rg-d", "inside.example");
    seeder().createVirtualNetworkLink(thePrivateId, kVNet + "v1", "l1", true);

    qvtest::TempDir theDir;
    const std::string theData = theDir.file("data");
    std::filesystem::create_directories(theData);
    std::filesystem::create_directories(theDir.file("root"));
    const std::uint16_t thePort = qvtest::freePort();
    // Data directory and data root both lie in the temporary directory, so the daemon does not
    // touch an installation on the same machine and starts without any servers.
    ChildProcess theDaemon(qvtest::daemonBinary("qvremoted"),
                           {"-f", "-4", "-d", theData, "-p", std::to_string(thePort), "-ll", "5"}, theDir.str(),
                           {{"VELMORA_DATA_ROOT", theDir.file("root")}});
    // The port is open once this line is in the log; a client started earlier could be refused the
    // connection.
    ASSERT_TRUE(theDaemon.waitForErr("Listening started on port [" + std::to_string(thePort) + "].")) << theDaemon.err();
    int theRuns = 0;
    // Runs one client process for a list of steps and returns their results in order. If the
    // client gives no "steps", the result is an empty array, so the callers check its size before
    // they index into it.
    const auto run = [&](const json& inSteps) {
        const std::string theFile = theDir.file("steps-" + std::to_string(++theRuns) + ".json");
        // The steps go through a numbered file, which keeps the JSON out of the shell's quoting
        // and leaves the input of each run in the directory.
        qvtest::writeFile(theFile, inSteps.dump());
        const json theResult = qvtest::runProtocolClient("dns", thePort, "--steps @" + qvtest::shellQuote(theFile));
        EXPECT_TRUE(theResult.contains("steps")) << theResult.dump();
        return theResult.value("steps", json::array());
    };
    const std::string kNoAddress(32, '0');
    // The caller leaves serverID and serviceCode at 0; the daemon answers with the real ones, and
    // the service code 96 shows that it used the account's own properties.
    const json theServer = {{"guid", "{00000000-0000-0000-0000-000000000000}"}, {"serverID", 0}, {"name", "azure-account"},
                            {"address", kNoAddress}, {"isLocal", 0}, {"serverType", 6}, {"serviceCode", 0},
                            {"queryAddress", kNoAddress}, {"auxAddress", kNoAddress}, {"productName", ""}, {"auxText1", ""},
                            {"auxText2", ""}, {"providerProperties", info().providerProperties},
                            {"expandControlStatements", 0}, {"useTTLDirective", 0}};
    const json theAdded = run(json::array({
        json::array({"SetSystemSettings", {{"settings", {{"SSLCARootCertificate", standin().caFile()}}}}}),
        json::array({"AddDNSServer", {{"server", theServer}}}),
    }));
    ASSERT_EQ(theAdded.size(), 2u) << theAdded.dump();
    ASSERT_EQ(theAdded[1]["error"], 0) << theAdded.dump() << theDaemon.err();
    const json& theInfo = theAdded[1]["reply"]["server"];
    EXPECT_EQ(theInfo["serverType"], 6);
    EXPECT_EQ(theInfo["serviceCode"], 96);
    const std::uint32_t theServerID = theInfo["serverID"];

    // The four parts of a zone identifier as the protocol spells them; "view" carries the resource
    // group and "provider" the resource id.
    const json theZone = {{"name", "daemon.example."}, {"view", "rg-d"}, {"second", ""}, {"provider", theId}};
    const json theRecord = {{"name", "www"}, {"ttl", "300"}, {"type", 1}, {"data", "10.1.2.3"}};
    // The order of the steps matters: the record is created by the second and must be found by the
    // third.
    const json theSteps = run(json::array({
        json::array({"GetServerProperties", {{"serverID", theServerID}}}),
        json::array({"UpdateZone", {{"serverID", theServerID}, {"zone", theZone}, {"changes", {{{"kind", "create"}, {"index", 0}, {"after", theRecord}}}}, {"replace", false}}}),
        json::array({"GetZone", {{"serverID", theServerID}, {"zone", theZone}, {"wins", false}}}),
        json::array({"GetDNSOptions", {{"serverID", theServerID}, {"zone", {{"name", "inside.example."}, {"view", "rg-d"}, {"second", ""}, {"provider", thePrivateId}}}}}),
    }));
    ASSERT_EQ(theSteps.size(), 4u) << theSteps.dump();
    for (const json& theStep : theSteps) EXPECT_EQ(theStep["error"], 0) << theStep.dump() << theDaemon.err();
    // The property is JSON text inside a JSON reply, so its quotes appear escaped in the dump. The
    // count is 1 because inside.example is private.
    EXPECT_NE(theSteps[0].dump().find(R"({\"name\":\"rg-d\",\"numberOfZones\":1})"), std::string::npos) << theSteps[0].dump();
    EXPECT_NE(theSteps[2].dump().find("10.1.2.3"), std::string::npos) << theSteps[2].dump();
    EXPECT_NE(theSteps[3].dump().find("registrationEnabled"), std::string::npos) << theSteps[3].dump();
    // A new private zone with a record, then gone again.
    const json theNoZone = {{"name", ""}, {"view", ""}, {"second", ""}, {"provider", ""}};
    // A zone as the protocol carries it, with all its fields. The provider id is empty, since
    // Azure assigns the resource id at creation.
    const json theNewZone = {{"zoneID", {{"name", "made.example."}, {"view", "rg-d"}, {"second", ""}, {"provider", ""}}},
                             {"zoneType", 9}, {"updateMode", 1}, {"auxFlag1", 0}, {"enabled", 1}, {"isRootHints", 0},
                             {"isAbsent", 0}, {"auxFlag2", 0}, {"zoneFile", ""}, {"optionFile", ""}, {"auxText1", ""},
                             {"auxAddress", kNoAddress}, {"masters", json::array()}, {"alsoNotify", json::array()},
                             {"auxMode", 0}, {"auxText2", ""}, {"timestamp", 0}, {"serial", ""}, {"signed", 0},
                             {"isRPZ", 0}, {"rpzActionOverride", 0}, {"rpzCNAMEDomain", ""}, {"auxFlag3", 0},
                             {"networks", json::array()}, {"dependentZones", json::array()},
                             {"sharedZoneFileZones", json::array()}, {"sourceZone", theNoZone},
                             {"providerProperties", json::object()}};
    const json theCreated = run(json::array({json::array(
        {"CreateZone", {{"serverID", theServerID}, {"zone", theNewZone}, {"writeTTL", false},
                        {"records", {{{"kind", "create"}, {"index", 0}, {"after", theRecord}}}}}})}));
    ASSERT_EQ(theCreated.size(), 1u);
    ASSERT_EQ(theCreated[0]["error"], 0) << theCreated.dump() << theDaemon.err();
    // The identifier from the reply, now with its provider id, is what the delete below has to
    // use.
    const json theMade = theCreated[0]["reply"]["zone"]["zoneID"];
    EXPECT_EQ(theMade["provider"], zoneId(true, "rg-d", "made.example"));
    EXPECT_TRUE(theCreated[0]["reply"]["failed"].empty()) << theCreated.dump();
    const json theDeleted = run(json::array({json::array({"DeleteZone", {{"serverID", theServerID}, {"zone", theMade}}})}));
    ASSERT_EQ(theDeleted.size(), 1u);
    EXPECT_EQ(theDeleted[0]["error"], 0) << theDeleted.dump() << theDaemon.err();
    const json theLeft = seeder().listDnsZones();
    EXPECT_EQ(theLeft.dump().find("made.example"), std::string::npos) << theLeft.dump();

    // The secret went to the sign-in endpoint only, never into the log.
    EXPECT_EQ(theDaemon.err().find("\"secret\""), std::string::npos);
    // The daemon has to handle the signal itself and end with code 0; a process simply killed by
    // it would not report that.
    theDaemon.signal(SIGTERM);
    EXPECT_EQ(theDaemon.waitExit(20000), 0) << theDaemon.err();
}

}  // namespace
