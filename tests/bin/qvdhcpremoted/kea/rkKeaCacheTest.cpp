// The Kea delegate's configuration cache and commit, and the scope operations built on them,
// against Debian's kea-dhcp4 over its control socket. The clock is the test's.
#include "kea/rkKeaServerDelegate.h"
#include "kea/rkKeaTestWorld.h"

#include "foundation/qvDigest.h"
#include "foundation/qvException.h"
#include "lib/kea/keaTestSupport.h"
#include "runtime/qvPreferences.h"
#include "support/qvHTTPStandin.h"
#include "support/qvKeaFixture.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

using json = nlohmann::json;

using rkkeatest::address;
using rkkeatest::outcome;

rkScope scope(const char* inFirst, const char* inLast, bool inEnabled = true, const std::string& inSuperscope = {}) {
    rkScope theScope;
    theScope.itsAddress = address(inFirst);
    theScope.itsLastAddress = address(inLast);
    theScope.itsEnabled = inEnabled ? 1 : 0;
    theScope.itsSuperscope = inSuperscope;
    theScope.itsName = "n";
    return theScope;
}

// One kea-dhcp4 reached over its socket by a delegate whose clock the test sets.
struct CacheSite {
    // The order matters: Kea must be running before the delegate initializes, and the preferences
    // must be complete before the delegate is built from them. The checks here are EXPECT and not
    // ASSERT, because the ASSERT macros return from the function and a constructor does not allow
    // that, so after a failed start the construction goes on.
    CacheSite() : itsPreferences(false, true) {
        itsPreferences.setFileName(itsDir.file("preferences.cfg"));
        std::string theError;
        EXPECT_TRUE(itsKea.start(&theError)) << theError;
        EXPECT_TRUE(itsPreferences.setPreference("keaControlChannelSocketName", itsKea.socketPath()));
        // A port that was free a moment ago: no agent is expected to answer there, which leaves
        // the delegate the socket.
        EXPECT_TRUE(itsPreferences.setPreference("keaControlAgentPort", std::to_string(qvtest::freePort())));
        rkServerInfo theInfo = rkkeatest::localKeaInfo("kea-cache");
        itsDelegate = std::make_unique<rkKeaServerDelegate>(theInfo, &itsPreferences);
        // The clock reads itsNow at each call, so a test moves the delegate's time by changing
        // that member. It has to be installed before initialize(), whose fetch already stamps
        // itsFetchTime with it. The captured pointer binds the delegate to this very object.
        itsDelegate->setClock([this] { return itsNow; });
        EXPECT_TRUE(itsDelegate->initialize());
    }
    json running() const { return keatest::runningService(itsKea); }
    // Changes Kea behind the delegate's back.
    void setBehind(const std::function<void(json&)>& inEdit) {
        // "config-set" replaces the whole configuration, so the edit is applied to a full copy of
        // what runs and not sent alone. The delegate is not told, and its cache stays as old as it
        // was. The ASSERT below ends this helper, not the test that called it.
        json theService = running();
        inEdit(theService);
        const json theReply = keatest::command(itsKea.socketPath(), "config-set", json{{"Dhcp4", theService}});
        ASSERT_EQ(theReply.at("result"), 0) << theReply.dump();
    }
    bool fileAccepted() const {
        std::string theOutput;
        // Reads the file back from disk, so this judges what was persisted, where running() shows
        // what the service holds in memory. A refusal is already recorded here as a test failure;
        // callers may ignore the result.
        const bool theAccepted = itsKea.check(json::parse(qvtest::readFile(itsKea.configPath())), &theOutput);
        EXPECT_TRUE(theAccepted) << theOutput;
        return theAccepted;
    }
    // Tests keep this reference across refreshes, commits and invalidations, so it relies on
    // getConfig returning the same object each time.
    rkKeaConfig& cache() { return itsDelegate->getConfig(4); }

    // Members are destroyed in reverse order: the delegate goes first, while the preferences it
    // points to, the clock's itsNow and the Kea it talks to still exist, and the directory goes
    // last.
    qvtest::TempDir itsDir;
    qvPreferences itsPreferences;
    qvtest::KeaServer itsKea{4};
    qvDateTime itsNow{qvDateTime::makeTime(1, 3, 2026, 10, 0, 0)};
    std::unique_ptr<rkKeaServerDelegate> itsDelegate;
};

// A kea-dhcp4 and a kea-dhcp6, each over its socket, behind one delegate managing both.
struct BothFamiliesSite {
    BothFamiliesSite() : itsPreferences(false, true) { itsPreferences.setFileName(itsDir.file("preferences.cfg")); }
    // Edits to either service come before; call under ASSERT_NO_FATAL_FAILURE.
    void start(const char* inName) {
        // Starting is separate from construction so that ASSERT can be used, and so that a test
        // can change service() on either Kea first. No clock is set here, so tests on this site
        // should not depend on the age of the cache.
        std::string theError;
        ASSERT_TRUE(itsFour.start(&theError)) << theError;
        ASSERT_TRUE(itsSix.start(&theError)) << theError;
        ASSERT_TRUE(itsPreferences.setPreference("keaControlChannelSocketName", itsFour.socketPath()));
        ASSERT_TRUE(itsPreferences.setPreference("keaControlChannelSocketName6", itsSix.socketPath()));
        ASSERT_TRUE(itsPreferences.setPreference("keaControlAgentPort", std::to_string(qvtest::freePort())));
        itsDelegate = std::make_unique<rkKeaServerDelegate>(rkkeatest::localKeaInfo(inName, true), &itsPreferences);
        ASSERT_TRUE(itsDelegate->initialize());
    }

    qvtest::TempDir itsDir;
    qvPreferences itsPreferences;
    qvtest::KeaServer itsFour{4}, itsSix{6};
    std::unique_ptr<rkKeaServerDelegate> itsDelegate;
};

// How many configurations a service was given: its own log names each config-set it received.
std::size_t configSets(const qvtest::KeaServer& inKea) {
    // The count runs from the start of the log and includes sets that a test sends itself, so a
    // test compares counts taken before and after the call it examines.
    const std::string theLog = qvtest::readFile(inKea.dir().file("kea.log"));
    std::size_t theCount = 0;
    for (auto i = theLog.find("Received command 'config-set'"); i != std::string::npos;
         i = theLog.find("Received command 'config-set'", i + 1))
        ++theCount;
    return theCount;
}

// "valid-lifetime" is the probe: Kea starts with 7200, the test makes it 5000 behind the
// delegate's back, and the value in the cache then tells whether a fetch took place. The clock
// starts at 10:00:00 and moves only when the test moves it.
TEST(rkKeaCache, RefreshBySixtyOneSecondsHashAndInvalidation) {
    CacheSite theSite;
    rkKeaConfig& theCache = theSite.cache();
    ASSERT_TRUE(theCache.itsLoaded);
    EXPECT_EQ(theCache.itsConfigHash.size(), 32u);  // Kea 2.2 sends no hash: MD5 of the answer
    EXPECT_EQ(theCache.itsFetchTime, theSite.itsNow);
    const std::string theFirstHash = theCache.itsConfigHash;
    const qvDate theFirstDate = theCache.changeDate();
    EXPECT_EQ(theCache.changeTime().hour, 10);

    theSite.setBehind([](json& ioService) { ioService["valid-lifetime"] = 5000; });
    // At 10:01:00 the cache is exactly 60 seconds old and still serves 7200. One second later its
    // age is 61 and it is fetched, so the change is stamped 10:01:01, the time of discovery and
    // not the time at which Kea was changed.
    theSite.itsNow.add(60, qvDateTime::kSeconds);
    theSite.itsDelegate->refreshConfig(4);
    EXPECT_EQ(theCache.familyObject().value("valid-lifetime", 0), 7200) << "60 s: still cached";
    theSite.itsNow.add(1, qvDateTime::kSeconds);
    theSite.itsDelegate->refreshConfig(4);
    EXPECT_EQ(theCache.familyObject().value("valid-lifetime", 0), 5000) << "61 s: fetched";
    EXPECT_NE(theCache.itsConfigHash, theFirstHash);
    EXPECT_EQ(theCache.changeTime().minute, 1);
    EXPECT_EQ(theCache.changeTime().second, 1);

    // An unchanged answer keeps the parsed model (a local mark survives) and the stamp.
    theCache.familyObject()["user-context"]["local-mark"] = true;
    const std::string theSecondHash = theCache.itsConfigHash;
    theSite.itsNow.add(61, qvDateTime::kSeconds);
    theSite.itsDelegate->refreshConfig(4);
    // It is now 10:02:02. The fetch time moves with each fetch, because the next one is measured
    // from it; the change time stays at 10:01:01, because the hash is the same. Readers who watch
    // the change time thus see no change where there was none.
    EXPECT_EQ(theCache.itsFetchTime, theSite.itsNow);
    EXPECT_EQ(theCache.itsConfigHash, theSecondHash);
    EXPECT_EQ(theCache.changeTime().minute, 1);
    EXPECT_TRUE(theCache.familyObject()["user-context"].contains("local-mark"));

    // An invalidation fetches within the minute and reloads although the hash is the same.
    theSite.itsDelegate->invalidateConfigCache(4);
    // The clock has not moved since the last fetch, so nothing but the invalidation can cause this
    // one. The local mark exists in the parsed model alone, and its loss proves that the model was
    // rebuilt from Kea's answer.
    theSite.itsDelegate->refreshConfig(4);
    EXPECT_TRUE(theCache.itsLoaded);
    EXPECT_EQ(theCache.itsConfigHash, theSecondHash);
    // contains() has to come first: operator[] on a non-const json object would insert the missing
    // "user-context" and so change the cache under test.
    EXPECT_FALSE(theCache.familyObject().contains("user-context") &&
                 theCache.familyObject()["user-context"].contains("local-mark"));
    EXPECT_EQ(theCache.changeDate(), theFirstDate);
}

// The comparable hash decides whether two members have the same configuration. Each row adds
// something to a small base document and states whether the hash must stay that of the base.
// Members that merely spell out a default must not count, nor those that belong to one server,
// such as its tag, interfaces and hook libraries.
TEST(rkKeaCache, ComparableHashIgnoresDefaultsAndMemberOwnKeys) {
    const auto hash = [](int inFamily, const json& inRoot) {
        return rkKeaServerDelegate::comparableConfigHash(json{{inFamily == 6 ? "Dhcp6" : "Dhcp4", inRoot}}, inFamily);
    };
    const json theBase = {{"subnet4", json::array()}, {"renew-timer", 900}};
    const json theBase6 = {{"subnet6", json::array()}};
    // extra is merged into the base of the given family; same tells whether the hash of the result
    // equals the hash of the bare base.
    struct Row {
        int family;
        json extra;
        bool same;
    };
    // Defaults depend on the family. For "t2-percent", 0.875 leaves the DHCPv4 hash alone and 0.80
    // changes it, while 0.80 leaves the DHCPv6 hash alone. "calculate-tee-times" set to true is
    // likewise a default for DHCPv6 and a difference for DHCPv4.
    const std::vector<Row> theRows = {
        {4, {{"valid-lifetime", 7200}}, true},
        {4, {{"valid-lifetime", 7201}}, false},
        {4, {{"t2-percent", 0.875}}, true},
        {4, {{"t2-percent", 0.80}}, false},
        {6, {{"t2-percent", 0.80}}, true},
        {4, {{"echo-client-id", true}}, true},
        {4, {{"echo-client-id", false}}, false},
        {4, {{"next-server", "0.0.0.0"}}, true},
        {4, {{"valid-lifetime", "7200"}}, false},  // a string is not the integer default
        {4, {{"server-tag", "s1"}, {"interfaces-config", {{"interfaces", {"eth9"}}}}}, true},
        {4, {{"hooks-libraries", json::array({{{"library", "/x.so"}}})}}, true},
        {6, {{"calculate-tee-times", true}}, true},
        {4, {{"calculate-tee-times", true}}, false},
    };
    for (const Row& theRow : theRows) {
        json theRoot = theRow.family == 6 ? theBase6 : theBase;
        // update() replaces top-level members by name and keeps the rest, so the "renew-timer" of
        // the DHCPv4 base is present on both sides of the comparison.
        theRoot.update(theRow.extra);
        EXPECT_EQ(hash(theRow.family, theRoot) == hash(theRow.family, theRow.family == 6 ? theBase6 : theBase),
                  theRow.same)
            << theRow.family << " " << theRow.extra.dump();
    }
    // A top-level hash never counts.
    json theWithHash = {{"Dhcp4", theBase}, {"hash", "abc"}};
    EXPECT_EQ(rkKeaServerDelegate::comparableConfigHash(theWithHash, 4), hash(4, theBase));
    // No root: the hash of what there is, with the assertion when level 6 is logged.
    qvtest::LogCapture theLog;
    // The document has just a DHCPv6 root and is asked for as DHCPv4. The call must still return a
    // full 32-character hash and not throw. The capture is created before it, so that the logged
    // assertion is caught.
    EXPECT_EQ(rkKeaServerDelegate::comparableConfigHash(json{{"Dhcp6", theBase6}}, 4).size(), 32u);
    EXPECT_TRUE(theLog->contains("config.contains(root)")) << theLog->all();
}

TEST(rkKeaCache, PeerURLTakesTheAgentPort) {
    const std::vector<std::pair<std::string, std::string>> theRows = {
        {"http://10.80.0.2:80/", "http://10.80.0.2:8000/"},
        {"http://10.80.0.2:8080/", "http://10.80.0.2:8000/"},
        {"http://10.80.0.2/", "http://10.80.0.2:8000/"},
        {"http://10.80.0.2", "http://10.80.0.2:8000"},
        {"https://[2001:db8::80]:80/ha", "https://[2001:db8::80]:8000/ha"},
        {"http://[2001:db8::1]/", "http://[2001:db8::1]:8000/"},
        {"http://peer80.example:80/", "http://peer80.example:8000/"},
    };
    for (const auto& [theURL, theExpected] : theRows)
        EXPECT_EQ(rkKeaServerDelegate::agentURL(theURL, "8000"), theExpected) << theURL;
}

// Follows a commit through its three outcomes: accepted and persisted, refused by Kea at the set,
// and accepted but not persisted. The second must restore the cache, the third must not be
// reported as a failure, because Kea already runs the change.
TEST(rkKeaCache, CommitTestsSetsWritesAndARefusedSetLeavesNoTrace) {
    CacheSite theSite;
    qvtest::LogCapture theLog;
    theSite.itsDelegate->createScope(scope("192.0.2.0", "192.0.2.255"));
    const json theRunning = theSite.running();
    ASSERT_EQ(theRunning.at("subnet4").size(), 1u) << theRunning.dump();
    EXPECT_EQ(theRunning.at("subnet4")[0].at("subnet"), "192.0.2.0/24");
    EXPECT_FALSE(theSite.cache().itsLoaded);  // the commit leaves the next operation to fetch
    theSite.fileAccepted();
    EXPECT_NE(qvtest::readFile(theSite.itsKea.configPath()).find("192.0.2.0/24"), std::string::npos);

    // Kea tests this change happily but cannot apply it: the lease file's directory is missing.
    theSite.itsDelegate->refreshConfig(4);
    // The edit goes straight into the cached document, as the delegate's own operations do before
    // they commit. commitConfig then sends the document as a whole.
    theSite.cache().familyObject()["lease-database"]["name"] = theSite.itsDir.file("missing/leases4.csv");
    const auto [theCode, theText] = outcome([&] { theSite.itsDelegate->commitConfig(4); });
    EXPECT_EQ(theCode, 5376);
    EXPECT_TRUE(theText.starts_with("Unable to update the configuration due to an error: ")) << theText;
    // The prefix alone is not enough: some characters must follow it, which is Kea's own reason
    // for the refusal.
    EXPECT_GT(theText.size(), std::string("Unable to update the configuration due to an error: ").size() + 5);
    // The cache holds again what Kea runs.
    EXPECT_TRUE(theSite.cache().itsLoaded);
    // Had the refused document stayed in the cache, its bad lease file name would be sent again
    // with the next commit of that document and make an unrelated change fail.
    EXPECT_EQ(theSite.cache().familyObject().at("lease-database"), theSite.running().at("lease-database"));

    // A good change within the minute does not carry the refused one.
    theSite.itsNow.add(30, qvDateTime::kSeconds);
    theSite.itsDelegate->createScope(scope("198.51.100.0", "198.51.100.255"));
    const json theAfter = theSite.running();
    EXPECT_EQ(theAfter.at("subnet4").size(), 2u);
    // Both scopes are there, and the lease file is still the one Kea started with.
    EXPECT_EQ(theAfter.at("lease-database").at("name"), theSite.itsKea.dir().file("leases4.csv"));
    theSite.fileAccepted();

    // A failed persist still counts as done: the running configuration has the change.
    const std::string thePath = theSite.itsKea.configPath();
    // A directory now stands where the configuration file was, so the file cannot be written while
    // "config-set" still succeeds. This separates a failure to persist from a failure to apply.
    std::filesystem::remove(thePath);
    std::filesystem::create_directory(thePath);
    theSite.itsDelegate->enableScopes({address("198.51.100.0")}, false);
    EXPECT_TRUE(theLog->contains("Unable to persist the configuration due to an error: ")) << theLog->all();
    // Two scopes were served and one of them was disabled, which takes it out of "subnet4"; the
    // count of 1 shows that the change is in effect in spite of the logged error.
    EXPECT_EQ(theSite.running().at("subnet4").size(), 1u);
}

// Walks three scopes through every place a scope can be in: 10.1 is served from "subnet4", 10.2 is
// disabled and so outside it, and 10.3 sits in the shared network "net-a". The counts after each
// step follow from where the three are at that point.
TEST(rkKeaCache, ScopesAndSuperscopes) {
    CacheSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    theDelegate.createScope(scope("10.1.0.0", "10.1.0.255"));
    theDelegate.createScope(scope("10.2.0.0", "10.2.0.255", false));
    theDelegate.createScope(scope("10.3.0.0", "10.3.0.255", true, "net-a"));
    // outcome yields the code and text of what the call throws; a code of -1 stands for a call
    // that threw nothing, as later tests use it.
    EXPECT_EQ(outcome([&] { theDelegate.createScope(scope("10.1.0.0", "10.1.0.255")); }),
              std::make_pair(5383, std::string("A scope with address \"10.1.0.0\" already exists on the server.")));

    json theRunning = theSite.running();
    ASSERT_EQ(theRunning.at("subnet4").size(), 1u);
    ASSERT_EQ(theRunning.at("shared-networks").size(), 1u);
    EXPECT_EQ(theRunning.at("shared-networks")[0].at("name"), "net-a");
    // A disabled scope is kept where Kea does not serve it.
    EXPECT_NE(theRunning.dump().find("10.2.0.0/24"), std::string::npos);
    theSite.fileAccepted();

    // The list joins all three places, so it has 3 entries while "subnet4" has 1. The map by
    // address keeps the checks free of the order in which the scopes are returned.
    std::vector<rkScope> theList = theDelegate.getScopeList();
    ASSERT_EQ(theList.size(), 3u);
    std::map<std::string, rkScope> theByAddress;
    for (const rkScope& theScope : theList) theByAddress[theScope.itsAddress.toString(true)] = theScope;
    EXPECT_EQ(theByAddress.at("10.2.0.0").itsEnabled, 0u);
    EXPECT_EQ(theByAddress.at("10.3.0.0").itsSuperscope, "net-a");
    rkScope theRead;
    theDelegate.getScope(address("10.1.0.0"), theRead);
    EXPECT_EQ(theRead.itsLastAddress.toString(true), "10.1.0.255");
    EXPECT_EQ(outcome([&] { theDelegate.getScope(address("10.9.0.0"), theRead); }).second,
              "DHCP subnet with address \"10.9.0.0\" was not found on the server.");

    // Enabling, a superscope move, a removal of the superscope and a deletion.
    theDelegate.enableScopes({address("10.2.0.0")}, true);
    // An empty list means no scopes, not all of them; the call must simply succeed.
    theDelegate.enableScopes({}, true);
    rkScope theMoved = scope("10.1.0.0", "10.1.0.255", true, "net-b");
    // The new state comes first, the scope as it was second. The move takes 10.1 out of "subnet4"
    // into a new shared network, which leaves 10.2 as the one subnet there and "net-a" and "net-b"
    // side by side.
    theDelegate.updateScope(theMoved, scope("10.1.0.0", "10.1.0.255"), false, false);
    theRunning = theSite.running();
    EXPECT_EQ(theRunning.at("subnet4").size(), 1u);  // 10.2 back in service
    ASSERT_EQ(theRunning.at("shared-networks").size(), 2u);
    // Removing a superscope dissolves the group and keeps its scopes: 10.3 returns to "subnet4"
    // beside 10.2, which makes 2. An unknown name is accepted without an error.
    theDelegate.removeSuperscope("net-a");
    theDelegate.removeSuperscope("no-such-network");
    theRunning = theSite.running();
    EXPECT_EQ(theRunning.at("subnet4").size(), 2u);
    theDelegate.deleteScope(scope("10.3.0.0", "10.3.0.255"));
    // A scope that does not exist is deleted without an error, and the count drops by one for 10.3
    // alone.
    theDelegate.deleteScope(scope("10.4.0.0", "10.4.0.255"));
    theRunning = theSite.running();
    EXPECT_EQ(theRunning.at("subnet4").size(), 1u);
    EXPECT_EQ(theRunning.at("subnet4")[0].at("subnet"), "10.2.0.0/24");
    theSite.fileAccepted();
}

rkPool pool(const char* inFrom, const char* inTo) {
    rkPool thePool;
    thePool.itsFrom = address(inFrom);
    thePool.itsTo = address(inTo);
    return thePool;
}

// The identifier may be spelled with dashes or colons. The address list may be empty, which a test
// uses to build a reservation just for comparing its identifier.
qvDHCPReservation reservation(const std::string& inMAC, std::vector<qvIPv6> inAddresses,
                              const std::string& inHost = {}) {
    qvDHCPReservation theReservation;
    theReservation.itsClientIdentifier = qvReservationIdentifier(inMAC, qvReservationIdentifier::kMAC, false);
    theReservation.itsAddresses = std::move(inAddresses);
    theReservation.itsDdnsHostName = inHost;
    return theReservation;
}

// Reads and reservation calls name a scope by both of its ends, unlike the pool calls, which take
// the first address alone.
rkScopeRef scopeRef(const char* inFirst, const char* inLast) {
    rkScopeRef theRef;
    theRef.itsAddress = address(inFirst);
    theRef.itsLastAddress = address(inLast);
    return theRef;
}

// Creates one pool and then changes it under the delegate's checks: a pool must lie inside its
// subnet, must leave out the network and broadcast addresses of an IPv4 subnet, and must not
// overlap another pool.
TEST(rkKeaCache, PoolsChecksAndChanges) {
    CacheSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    theDelegate.createScope(scope("192.0.2.0", "192.0.2.255"));
    const qvIPv6 theScope = address("192.0.2.0");
    // Preset to something, so that finding it empty after the call proves that the call cleared
    // it.
    std::string theText = "x";
    const rkFailoverPeer thePeer;
    const std::string theInside = "Error creating an address pool: Address pool with start address ";
    struct Refusal {
        rkPool pool;
        int code;
        std::string text;
    };
    theDelegate.createPool(theScope, pool("192.0.2.10", "192.0.2.100"), theText, thePeer);
    EXPECT_EQ(theText, "");
    // Each row breaks one rule. The first begins at the network address .0, the second ends at the
    // broadcast address .255. The third shares a single address, .100, with the existing pool 10
    // to 100, which shows that both ends of a range count. The overlap has a code of its own,
    // 5384.
    const std::vector<Refusal> theRefusals = {
        {pool("192.0.2.0", "192.0.2.9"), 5376,
         theInside + "\"192.0.2.0\" and end address \"192.0.2.9\" is not inside the DHCP subnet \"192.0.2.0\"."},
        {pool("192.0.2.200", "192.0.2.255"), 5376,
         theInside + "\"192.0.2.200\" and end address \"192.0.2.255\" is not inside the DHCP subnet \"192.0.2.0\"."},
        {pool("192.0.2.100", "192.0.2.120"), 5384,
         theInside + "\"192.0.2.100\" and end address \"192.0.2.120\" overlaps an existing address pool in the "
                     "DHCP subnet \"192.0.2.0\"."},
    };
    for (const Refusal& theRefusal : theRefusals)
        EXPECT_EQ(outcome([&] { theDelegate.createPool(theScope, theRefusal.pool, theText, thePeer); }),
                  std::make_pair(theRefusal.code, theRefusal.text));
    // A shrink does not overlap its own old range.
    theDelegate.updatePool(theScope, pool("192.0.2.20", "192.0.2.90"), pool("192.0.2.10", "192.0.2.100"), theText,
                           thePeer, false);
    // The range named as the old one, 10 to 100, is gone since the shrink, so it excuses nothing:
    // 20 to 30 is compared with the existing pool 20 to 90 and refused as an overlap.
    EXPECT_EQ(outcome([&] {
                  theDelegate.updatePool(theScope, pool("192.0.2.20", "192.0.2.30"), pool("192.0.2.10", "192.0.2.100"),
                                         theText, thePeer, false);
              }).first,
              5384);
    json theRunning = theSite.running();
    ASSERT_EQ(theRunning.at("subnet4")[0].at("pools").size(), 1u);
    EXPECT_EQ(theRunning.at("subnet4")[0].at("pools")[0].at("pool"), "192.0.2.20-192.0.2.90");
    const std::vector<rkPool> thePools = theDelegate.getPools(scopeRef("192.0.2.0", "192.0.2.255"));
    ASSERT_EQ(thePools.size(), 1u);
    EXPECT_EQ(thePools[0].itsTo.toString(true), "192.0.2.90");
    theSite.fileAccepted();
    theDelegate.deletePool(theScope, pool("192.0.2.20", "192.0.2.90"), false);
    // value() with a default accepts both an empty "pools" list and none at all, so the check does
    // not depend on which form Kea reports.
    EXPECT_TRUE(theSite.running().at("subnet4")[0].value("pools", json::array()).empty());

    // The whole IPv6 prefix is a pool.
    rkScope theSix = scope("2001:db8::", "2001:db8::ffff:ffff:ffff:ffff");
    EXPECT_EQ(rkKeaServerDelegate::familyOf(theSix.itsAddress, theSix.itsLastAddress), 6);
    // One IPv6 end is enough to make the range IPv6, even if the first address is IPv4.
    EXPECT_EQ(rkKeaServerDelegate::familyOf(address("10.0.0.0"), address("2001:db8::")), 6);
}

// Creates, renames and deletes one reservation and tries every check in between. Refusals carry
// the common prefix "Error creating a reservation: ", and none of them may reach Kea.
TEST(rkKeaCache, ReservationsChecksAndChanges) {
    CacheSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    theDelegate.createScope(scope("192.0.2.0", "192.0.2.255"));
    const rkScopeRef theScope = scopeRef("192.0.2.0", "192.0.2.255");
    std::string theText = "x";
    // A dashed MAC reaches Kea with colons (Kea refuses dashes).
    theDelegate.createReservation(theScope, "", reservation("aa-bb-cc-dd-ee-01", {address("192.0.2.5")}, "host1"),
                                  theText);
    EXPECT_EQ(theText, "");
    json theRunning = theSite.running();
    ASSERT_EQ(theRunning.at("subnet4")[0].at("reservations").size(), 1u);
    EXPECT_EQ(theRunning.at("subnet4")[0].at("reservations")[0].at("hw-address"), "aa:bb:cc:dd:ee:01");
    theSite.fileAccepted();

    const std::string theCreate = "Error creating a reservation: ";
    struct Refusal {
        qvDHCPReservation reservation;
        std::string group;
        int code;
        std::string text;
    };
    // The rows use the MAC ending in 02 and the address .6, both still free, so that each fails
    // for one reason. Two rows reuse what host1 holds, once its address .5 and once its MAC ending
    // in 01, and both give 5385. A row with an empty text has its code and prefix checked, not the
    // full wording.
    const std::vector<Refusal> theRefusals = {
        {reservation("aa:bb:cc:dd:ee:02", {address("192.0.2.6"), address("192.0.2.7")}), "", 5376,
         theCreate + "Only one IP address is supported per DHCPv4 reservation."},
        {reservation("aa:bb:cc:dd:ee:02", {address("198.51.100.6")}), "", 5376,
         theCreate + "The reserved address \"198.51.100.6\" is not inside the DHCP subnet \"192.0.2.0\"."},
        {reservation("aa:bb:cc:dd:ee:02", {address("192.0.2.6")}, "bad_host!"), "", 5376,
         theCreate + "Invalid hostname for DCHPv4 reservation."},
        {reservation("aa:bb:cc:dd:ee:02", {address("192.0.2.5")}), "", 5385,
         theCreate + "Reservation for address \"192.0.2.5\" already exists in the DHCP subnet \"192.0.2.0\"."},
        {reservation("aa:bb:cc:dd:ee", {address("192.0.2.6")}), "", 5376, ""},
        {reservation("aa:bb:cc:dd:ee:01", {address("192.0.2.6")}), "", 5385, ""},
        {reservation("aa:bb:cc:dd:ee:02", {address("192.0.2.6")}), "g1", 5379, theCreate + "Group not found."},
    };
    for (const Refusal& theRefusal : theRefusals) {
        const auto [theCode, theMessage] =
            outcome([&] { theDelegate.createReservation(theScope, theRefusal.group, theRefusal.reservation, theText); });
        EXPECT_EQ(theCode, theRefusal.code) << theMessage;
        if (!theRefusal.text.empty()) EXPECT_EQ(theMessage, theRefusal.text);
        EXPECT_TRUE(theMessage.starts_with(theCreate)) << theMessage;
    }
    // Still the one reservation from the start, so no refused one got through.
    EXPECT_EQ(theSite.running().at("subnet4")[0].at("reservations").size(), 1u);

    // Only the host name changes: both duplicate checks pass.
    theDelegate.saveReservation(theScope, "", reservation("aa:bb:cc:dd:ee:01", {address("192.0.2.5")}, "host2."),
                                reservation("aa:bb:cc:dd:ee:01", {address("192.0.2.5")}, "host1"), theText);
    theRunning = theSite.running();
    EXPECT_EQ(theRunning.at("subnet4")[0].at("reservations")[0].at("hostname"), "host2.");
    const std::vector<qvDHCPReservation> theRead = theDelegate.getReservations(theScope);
    ASSERT_EQ(theRead.size(), 1u);
    // Kea returns the MAC with colons, and the identifier read from it must equal one built from
    // the same address. Without that, the reservation just read could not be used to name the one
    // to delete, as the next step does.
    EXPECT_TRUE(theRead[0].itsClientIdentifier == reservation("aa:bb:cc:dd:ee:01", {}).itsClientIdentifier)
        << theRead[0].itsClientIdentifier.value();

    theDelegate.deleteReservation(theScope, "", theRead[0], theText);
    EXPECT_TRUE(theSite.running().at("subnet4")[0].value("reservations", json::array()).empty());
    EXPECT_TRUE(theDelegate.getReservations(theScope).empty());
    // A scope that does not exist is an error, while an existing scope without reservations gives
    // an empty list, as the line before shows.
    EXPECT_EQ(outcome([&] { theDelegate.getReservations(scopeRef("10.9.0.0", "10.9.0.255")); }).first, 288);
    theSite.fileAccepted();
}

// Covers server and scope properties, both as lists of values and as JSON. The rule under test is
// all or nothing: when one value of a call is refused, the values before it must neither reach Kea
// nor wait in the cache for the next commit.
TEST(rkKeaCache, PropertiesAndNoTraceOfARefusedOne) {
    CacheSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    qvFieldDefList theServerRows, theScopeRows;
    theDelegate.getServerPropertiesInfo(theServerRows);
    theDelegate.getScopePropertiesInfo(theScopeRows);
    ASSERT_EQ(theServerRows.size(), 20u);
    EXPECT_EQ(theServerRows[10].getID(), "min-preferred-lifetime (v6)");
    EXPECT_EQ(theServerRows[10].itsName, "Mininum preferred lifetime ");
    // The socket reports no version (0.0): the deprecated reservation mode is offered.
    ASSERT_EQ(theScopeRows.size(), 11u);
    EXPECT_EQ(theScopeRows[6].getID(), "reservation-mode");

    qvDHCPOptionValueList theValues;
    theDelegate.getServerProperties(theValues);
    EXPECT_FALSE(theValues.empty());

    // An unknown property after a valid one: refused, and the valid one does not stay behind.
    bool theChanged = false;
    const auto [theCode, theText] = outcome([&] {
        // The valid property comes first on purpose, so it has already been looked at when the
        // unknown one is found. The third member of each entry marks the value as changed.
        theDelegate.setServerProperties({{"valid-lifetime", "5000", true}, {"no-such-thing", "1", true}}, theChanged);
    });
    EXPECT_EQ(theCode, 772);
    EXPECT_EQ(theText, "Unknown Kea server property \"no-such-thing\" received.");
    EXPECT_FALSE(theChanged);
    theSite.itsNow.add(20, qvDateTime::kSeconds);
    // "valid-lifetime" comes here without its mark, so its value 1 must be ignored. That Kea still
    // shows 7200 proves two things: the unmarked 1 was not applied, and the 5000 from the refused
    // call did not come along. The clock has moved by 20 seconds only, so the cache has not gone
    // stale by age.
    theDelegate.setServerProperties({{"renew-timer", "900", true}, {"valid-lifetime", "1", false}}, theChanged);
    EXPECT_TRUE(theChanged);
    json theRunning = theSite.running();
    EXPECT_EQ(theRunning.value("renew-timer", 0), 900);
    EXPECT_EQ(theRunning.value("valid-lifetime", 0), 7200);
    theSite.fileAccepted();

    // Nothing flagged: nothing written.
    theChanged = false;
    theDelegate.setServerProperties({{"renew-timer", "100", false}}, theChanged);
    EXPECT_FALSE(theChanged);

    // Scope properties go out with the whole configuration (no subnet commands here).
    theDelegate.createScope(scope("192.0.2.0", "192.0.2.255"));
    theDelegate.setScopeProperties(address("192.0.2.0"), {{"valid-lifetime", "3600", true}});
    theRunning = theSite.running();
    EXPECT_EQ(theRunning.at("subnet4")[0].value("valid-lifetime", 0), 3600);
    qvDHCPOptionValueList theScopeValues;
    theDelegate.getScopeProperties(address("192.0.2.0"), theScopeValues);
    // Looked up by ID, so the check does not depend on the order of the properties; the ASSERT
    // guards the access through the iterator after it.
    const auto theLifetime = std::find_if(theScopeValues.begin(), theScopeValues.end(),
                                          [](const qvDHCPOptionValue& inValue) { return inValue.itsID == "valid-lifetime"; });
    ASSERT_NE(theLifetime, theScopeValues.end());
    EXPECT_EQ(theLifetime->itsValue, "3600");

    // A refused scope value within the minute leaves nothing for the next change.
    EXPECT_NE(outcome([&] {
                  // As above, the acceptable value comes first and the unusable "maybe" second.
                  // The test asks for any exception, not for a particular code: -1 would mean that
                  // none was thrown.
                  theDelegate.setScopeProperties(address("192.0.2.0"),
                                                 {{"min-valid-lifetime", "60", true}, {"match-client-id", "maybe", true}});
              }).first,
              -1);
    theDelegate.setScopeProperties(address("192.0.2.0"), {{"valid-lifetime", "4000", true}});
    theRunning = theSite.running();
    EXPECT_EQ(theRunning.at("subnet4")[0].value("valid-lifetime", 0), 4000);
    // The default 0 covers a member that is not there; the point is that the 60 from the refused
    // call did not travel with the 4000.
    EXPECT_NE(theRunning.at("subnet4")[0].value("min-valid-lifetime", 0), 60);

    json theJson;
    theDelegate.getServerPropertiesAsJson(theJson);
    EXPECT_EQ(theJson.value("renew-timer", 0), 900) << theJson.dump();
    bool theSync = false;
    theDelegate.setServerPropertiesFromJson(json{{"rebind-timer", 1800}}, theSync);
    EXPECT_TRUE(theSync);
    EXPECT_EQ(theSite.running().value("rebind-timer", 0), 1800);
    theSite.fileAccepted();
}

// inKind tells how the identifier text is to be read. The tests use MAC for ordinary DHCPv4
// leases, a client identifier to provoke Kea's refusal and a DUID for DHCPv6.
rkLease lease(const char* inAddress, const std::string& inIdentifier, std::int32_t inKind) {
    rkLease theLease;
    theLease.itsIP = address(inAddress);
    theLease.itsClientIdentifier = qvReservationIdentifier(inIdentifier, inKind, false);
    return theLease;
}

// Works through a Kea that has the lease commands loaded: list, add, read by scope and delete.
// Leases are held by the service and not by its configuration, so the results are also checked by
// asking Kea directly.
TEST(rkKeaCache, LeasesThroughTheLeaseCommands) {
    CacheSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    // The list starts with one entry to show that getAllLeases replaces what it is given: after
    // Kea's "nothing found" it must be empty, not unchanged.
    std::vector<rkLease> theLeases = {lease("10.0.0.1", "aa:aa:aa:aa:aa:aa", qvReservationIdentifier::kMAC)};
    theDelegate.getAllLeases(theLeases, 4);  // Kea: nothing found
    EXPECT_TRUE(theLeases.empty());

    theDelegate.createScope(scope("192.0.2.0", "192.0.2.255"));
    theDelegate.createScope(scope("198.51.100.0", "198.51.100.255", false));
    theDelegate.createLeases(address("192.0.2.0"),
                             {lease("192.0.2.10", "aa-bb-cc-00-00-10", qvReservationIdentifier::kMAC),
                              lease("192.0.2.11", "aa:bb:cc:00:00:11", qvReservationIdentifier::kMAC)});
    // An empty list of leases is accepted and adds nothing, so Kea has the 2 from the call before.
    theDelegate.createLeases(address("192.0.2.0"), {});
    const json theKea = keatest::command(theSite.itsKea.socketPath(), "lease4-get-all");
    ASSERT_EQ(theKea.at("arguments").at("leases").size(), 2u) << theKea.dump();
    EXPECT_EQ(theKea.at("arguments").at("leases")[0].at("hw-address"), "aa:bb:cc:00:00:10");

    const auto [theCode, theText] = outcome([&] {
        // The lease has a client identifier and no MAC. For DHCPv4 Kea requires "hw-address", and
        // its own text must follow the delegate's prefix.
        theDelegate.createLeases(address("192.0.2.0"), {lease("192.0.2.12", "01aabbcc", qvReservationIdentifier::kClientID)});
    });
    EXPECT_EQ(theCode, 2308);
    EXPECT_TRUE(theText.starts_with("Error creating lease: missing parameter 'hw-address'")) << theText;

    theDelegate.getAllLeases(theLeases, 4);
    EXPECT_EQ(theLeases.size(), 2u);
    EXPECT_EQ(theDelegate.getLeases(scopeRef("192.0.2.0", "192.0.2.255")).size(), 2u);
    // This scope is disabled, so Kea does not serve it; reading its leases gives an empty list and
    // no error.
    EXPECT_TRUE(theDelegate.getLeases(scopeRef("198.51.100.0", "198.51.100.255")).empty());

    theDelegate.deleteLease(address("192.0.2.0"), address("192.0.2.10"));
    EXPECT_EQ(keatest::command(theSite.itsKea.socketPath(), "lease4-get-all").at("arguments").at("leases").size(), 1u);
    // The same deletion a second time finds no lease, and that is an error here, unlike the
    // deletion of an unknown scope.
    EXPECT_EQ(outcome([&] { theDelegate.deleteLease(address("192.0.2.0"), address("192.0.2.10")); }).first, 2308);

    std::vector<rkScopeInfo> theInfos;
    std::vector<rkFailoverRelationship> theRelationships;
    std::vector<rkLease> theAll;
    std::vector<rkClientClass> theFour, theSix;
    theDelegate.getScopeInfoList(theInfos, theRelationships, theAll, theFour, theSix);
    // Both scopes are listed, the disabled one too. Of the two leases one was deleted, which
    // leaves 1.
    EXPECT_EQ(theInfos.size(), 2u);
    EXPECT_EQ(theAll.size(), 1u);
    std::vector<qvDHCPReservation> theReservations;
    std::vector<rkLeaseAddress> theAddresses;
    EXPECT_EQ(outcome([&] { theDelegate.getIPFromClientIdentifierReport("x", theReservations, theAddresses); }).first,
              2310);
}

// The hook libraries are emptied before Kea starts, because the service loads them with its
// configuration. CacheSite cannot be used, as its constructor starts Kea at once.
TEST(rkKeaCache, LeasesNeedTheLeaseCommands) {
    qvtest::TempDir theDir;
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(theDir.file("preferences.cfg"));
    qvtest::KeaServer theKea(4);
    theKea.service()["hooks-libraries"] = json::array();
    std::string theError;
    ASSERT_TRUE(theKea.start(&theError)) << theError;
    ASSERT_TRUE(thePreferences.setPreference("keaControlChannelSocketName", theKea.socketPath()));
    ASSERT_TRUE(thePreferences.setPreference("keaControlAgentPort", std::to_string(qvtest::freePort())));
    rkServerInfo theInfo = rkkeatest::localKeaInfo("kea-bare");
    rkKeaServerDelegate theDelegate(theInfo, &thePreferences);
    ASSERT_TRUE(theDelegate.initialize());
    const std::string theText =
        "The Kea lease commands hook (lease_cmds) needs to be installed on the service to be able to work with leases.";
    std::vector<rkLease> theLeases;
    // The delegate refuses by itself, with the name of the hook in the text, where passing on
    // Kea's answer would give a message about an unknown command.
    EXPECT_EQ(outcome([&] { theDelegate.getAllLeases(theLeases, 4); }), std::make_pair(2308, theText));
    EXPECT_EQ(outcome([&] { theDelegate.deleteLease(address("192.0.2.0"), address("192.0.2.1")); }),
              std::make_pair(2308, theText));
    // Reading a scope's leases asks Kea all the same: result 2 is an empty list.
    theDelegate.createScope(scope("192.0.2.0", "192.0.2.255"));
    EXPECT_TRUE(theDelegate.getLeases(scopeRef("192.0.2.0", "192.0.2.255")).empty());
    // The scope list does not depend on the lease commands.
    std::vector<rkScopeInfo> theInfos;
    std::vector<rkFailoverRelationship> theRelationships;
    std::vector<rkLease> theAll;
    std::vector<rkClientClass> theFour, theSix;
    // -1 is the success case: the scope list must come back complete, with an empty list of
    // leases.
    EXPECT_EQ(outcome([&] { theDelegate.getScopeInfoList(theInfos, theRelationships, theAll, theFour, theSix); }).first,
              -1);
    ASSERT_EQ(theInfos.size(), 1u);
    EXPECT_TRUE(theAll.empty());
}

// Checks two pure functions, so no server is needed. The first turns an action (1 stop, 2 start, 3
// restart) into argument lists, one per program to run; the second maps a pair of high
// availability modes to a failover type.
TEST(rkKeaCache, ServiceCommandsAndFailoverTypes) {
    using Commands = std::vector<std::vector<std::string>>;
    const std::vector<std::string> theStop = {"keactrl", "stop", "-s", "dhcp4,dhcp6"};
    const std::vector<std::string> theStart = {"keactrl", "start", "-s", "dhcp4,dhcp6"};
    EXPECT_EQ(rkKeaServerDelegate::buildServiceControlCommands(2, false, ""), Commands({theStart}));
    // A script name of blanks counts as none, so keactrl is used. It has no single restart step
    // here, so a restart becomes a stop followed by a start, in that order.
    EXPECT_EQ(rkKeaServerDelegate::buildServiceControlCommands(3, false, " \t"), Commands({theStop, theStart}));
    EXPECT_EQ(rkKeaServerDelegate::buildServiceControlCommands(1, true, ""), Commands({theStop}));
    // A given name is trimmed and replaces keactrl. The flag then selects the form: "systemctl",
    // action, name when false, or the script under /etc/init.d with the action as its argument
    // when true. A restart is one command in this form.
    EXPECT_EQ(rkKeaServerDelegate::buildServiceControlCommands(3, false, "  kea-dhcp4-server "),
              Commands({{"systemctl", "restart", "kea-dhcp4-server"}}));
    EXPECT_EQ(rkKeaServerDelegate::buildServiceControlCommands(1, true, "kea-dhcp4-server"),
              Commands({{"/etc/init.d/kea-dhcp4-server", "stop"}}));
    // A name with shell words stays one argument.
    EXPECT_EQ(rkKeaServerDelegate::buildServiceControlCommands(2, false, "kea; rm -rf /"),
              Commands({{"systemctl", "start", "kea; rm -rf /"}}));

    // six says whether the DHCPv6 mode counts. With it false, the modes 11 and 7 give 2, and 0 and
    // 11 give 0, whatever the second one is. With it true the pair decides, and order matters: 7
    // and 11 give 8, 11 and 7 give 10. A pair that is not known, such as 3 and 5, gives 0.
    struct Row {
        bool six;
        int four, sixMode, type;
    };
    const Row theRows[] = {{false, 11, 7, 2}, {false, 0, 11, 0}, {true, 11, 11, 11}, {true, 0, 15, 6},
                           {true, 7, 0, 1},   {true, 7, 11, 8},  {true, 7, 15, 9},   {true, 11, 7, 10},
                           {true, 11, 15, 12}, {true, 15, 7, 13}, {true, 15, 11, 14}, {true, 0, 0, 0},
                           {true, 3, 5, 0}};
    for (const Row& theRow : theRows)
        EXPECT_EQ(rkKeaServerDelegate::haModesToFailoverType(theRow.six, theRow.four, theRow.sixMode), theRow.type)
            << theRow.six << " " << theRow.four << " " << theRow.sixMode;
}

// Puts small recording scripts in front of the real service programs, so that a restart can be
// observed without touching the machine's services. The real Kea keeps running meanwhile, and its
// status is what makes restartService choose a restart.
TEST(rkKeaCache, StatusAndRestartWithRecordingPrograms) {
    CacheSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    EXPECT_EQ(theDelegate.getServiceStatus(), 1);
    rkServerInfo theInfo;
    theDelegate.getServerInfo(theInfo);
    EXPECT_TRUE(theInfo.itsRunning);
    EXPECT_EQ(theInfo.itsValue1, 0u);

    const std::string theCalls = theSite.itsDir.file("calls");
    const std::string theBin = theSite.itsDir.file("bin");
    std::filesystem::create_directory(theBin);
    for (const char* theName : {"keactrl", "systemctl"}) {
        const std::string thePath = theBin + "/" + theName;
        // Each script appends its name and arguments to one shared file, which keeps the order of
        // calls across programs. It fails when its second argument is "failing": in "systemctl
        // start failing" that is the service name, so the name set in the preferences controls the
        // exit status.
        qvtest::writeFile(thePath, std::string("#!/bin/sh\necho \"") + theName + " $*\" >> " + theCalls +
                                       "\n[ \"$2\" = failing ] && exit 1\nexit 0\n");
        std::filesystem::permissions(thePath, std::filesystem::perms::owner_all);
    }
    // The value is copied into a string at once, because the setenv below may invalidate the
    // pointer that getenv returned. The scripts' directory goes first in PATH and so wins over
    // installed programs of the same name.
    const std::string theOldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (theBin + ":" + theOldPath).c_str(), 1);
    const bool theInit = rkKeaServerDelegate::usesSysVInit();
    EXPECT_TRUE(theDelegate.restartService());  // running: a restart
    // The name has blanks around it to show that the preference is trimmed before it is used.
    ASSERT_TRUE(theSite.itsPreferences.setPreference("keaServiceScriptName", "  failing "));
    const bool theFailed = theDelegate.keaControl(2);
    setenv("PATH", theOldPath.c_str(), 1);
    // 57 characters are exactly the two expected lines, 28 for the stop and 29 for the start, each
    // with its line end. Whatever keaControl appended afterwards is checked separately below.
    EXPECT_EQ(qvtest::readFile(theCalls).substr(0, 57),
              "keactrl stop -s dhcp4,dhcp6\nkeactrl start -s dhcp4,dhcp6\n");
    // On a machine with SysV init a named service is controlled through /etc/init.d, which the
    // scripts do not cover, so this part applies to systemctl alone.
    if (!theInit) {
        EXPECT_FALSE(theFailed);
        EXPECT_NE(qvtest::readFile(theCalls).find("systemctl start failing\n"), std::string::npos);
    }

    // A stopped service: status 2.
    theSite.itsKea.stop();
    EXPECT_EQ(theDelegate.getServiceStatus(), 2);
}

// A service that takes the status request and never answers is there, hung: the restart must
// reach it. Only one that cannot be reached at all gets a mere start.
TEST(rkKeaCache, AHungServiceIsRestartedAnUnreachableOneStarted) {
    CacheSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    const std::string theCalls = theSite.itsDir.file("calls");
    const std::string theBin = theSite.itsDir.file("bin");
    std::filesystem::create_directory(theBin);
    qvtest::writeFile(theBin + "/keactrl", "#!/bin/sh\necho \"keactrl $*\" >> " + theCalls + "\n");
    std::filesystem::permissions(theBin + "/keactrl", std::filesystem::perms::owner_all);
    const std::string theOldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (theBin + ":" + theOldPath).c_str(), 1);
    // Restores PATH on every way out of the test, including an ASSERT that returns early, so that
    // later tests do not find the recording script.
    struct PathBack {
        std::string itsPath;
        ~PathBack() { setenv("PATH", itsPath.c_str(), 1); }
    } thePathBack{theOldPath};

    // Connections are taken by the kernel and never answered.
    theSite.itsKea.stop();
    const std::string theSocketPath = theSite.itsKea.socketPath();
    ::unlink(theSocketPath.c_str());
    // A listening socket that nobody accepts from: the kernel completes the connection while there
    // is room in the queue, the request is taken, and no answer ever comes. The old socket file
    // had to be removed before, as bind fails on a path that exists.
    const int theListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(theListener, 0);
    sockaddr_un theAddress{};
    theAddress.sun_family = AF_UNIX;
    ASSERT_LT(theSocketPath.size(), sizeof theAddress.sun_path);
    // One byte less than the array is copied into a zeroed structure, so the path stays
    // terminated; the ASSERT before has already made sure that it fits.
    std::strncpy(theAddress.sun_path, theSocketPath.c_str(), sizeof theAddress.sun_path - 1);
    ASSERT_EQ(::bind(theListener, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress), 0);
    ASSERT_EQ(::listen(theListener, 8), 0);
    // The stop in the record is the point: a hung service that merely got a start would stay hung.
    EXPECT_TRUE(theDelegate.restartService());
    EXPECT_EQ(qvtest::readFile(theCalls), "keactrl stop -s dhcp4,dhcp6\nkeactrl start -s dhcp4,dhcp6\n");

    ::close(theListener);
    ::unlink(theSocketPath.c_str());
    // The record is deleted so that the next reading shows the second restart alone. With the
    // socket closed and its file gone, the connection fails at once, there is nothing to stop, and
    // one start is expected.
    std::filesystem::remove(theCalls);
    EXPECT_TRUE(theDelegate.restartService());
    EXPECT_EQ(qvtest::readFile(theCalls), "keactrl start -s dhcp4,dhcp6\n");
}

// Two delegates share one Kea: the site's own reaches it over the socket, the second over an
// agent. Both are given the same secondary state, so a different result can come only from the way
// they reach the server.
TEST(rkKeaCache, ASecondaryRefusesOverTheAgentOnly) {
    CacheSite theSite;
    qvtest::KeaAgent theAgent;
    theAgent.addService(4, theSite.itsKea.socketPath());
    std::string theError;
    ASSERT_TRUE(theAgent.start(&theError)) << theError;
    // Changed after the site's delegate was built and initialized with the socket. The second
    // delegate is created from the new value, and the check of its transport below makes sure that
    // it really took the agent.
    ASSERT_TRUE(theSite.itsPreferences.setPreference("keaControlAgentPort", std::to_string(theAgent.port())));
    rkServerInfo theInfo = rkkeatest::localKeaInfo("kea-second");
    rkKeaServerDelegate theAgentDelegate(theInfo, &theSite.itsPreferences);
    ASSERT_EQ(theAgentDelegate.transport(), kKeaTransportAgent);
    ASSERT_TRUE(theAgentDelegate.initialize());

    // Writes the relationship into the delegate's state by hand, since this Kea has none
    // configured. The server itself comes first in the list, as a blank entry if there is no peer
    // yet, and the primary second. It must run after initialize(), because loading a configuration
    // sets this state anew.
    const auto makeSecondary = [](rkKeaServerDelegate& ioDelegate) {
        rkKeaHAState& theState = ioDelegate.getHAState(4);
        std::vector<rkKeaHAPeer> thePeers = theState.getPeers();
        rkKeaHAPeer thePrimary;
        thePrimary.itsName = "kea-first";
        thePrimary.itsURL = "http://127.0.0.1:1/";
        thePrimary.itsRole = kHARolePrimary;
        if (thePeers.empty()) thePeers.push_back(rkKeaHAPeer());
        thePeers.push_back(thePrimary);
        theState.setPeers(thePeers);
        theState.setReplicateConfig(true);
        theState.setLocalIsPrimary(false);
    };
    makeSecondary(theAgentDelegate);
    const auto [theCode, theText] =
        outcome([&] { theAgentDelegate.createScope(scope("192.0.2.0", "192.0.2.255")); });
    EXPECT_EQ(theCode, 261);
    EXPECT_EQ(theText, "This operation is not possible because the server \"kea-second\" is a secondary server in a "
                       "failover relationship. Any changes made directly to the secondary server would be overwritten "
                       "when changes made to the primary are replicated.");
    // The refusal as a secondary comes before the general one: over the agent this call gives 261,
    // over the socket further down the same call gives 517.
    EXPECT_EQ(outcome([&] { theAgentDelegate.updateFailoverRelationship(rkFailoverRelationship()); }).first, 261);
    // The refused scope must not have reached Kea; both a missing and an empty "subnet4" are
    // accepted.
    EXPECT_FALSE(theSite.running().contains("subnet4") && !theSite.running().at("subnet4").empty());

    // The same state reached over the socket: accepted.
    makeSecondary(*theSite.itsDelegate);
    theSite.itsDelegate->createScope(scope("192.0.2.0", "192.0.2.255"));
    EXPECT_EQ(theSite.running().at("subnet4").size(), 1u);
    EXPECT_EQ(outcome([&] { theSite.itsDelegate->updateFailoverRelationship(rkFailoverRelationship()); }),
              std::make_pair(517, std::string("Modifying high availability relationships is not supported for Kea DHCP")));
}

// This server behind its agent as the replicating primary of a partner whose agent does not
// answer: the change stands, the partner's state becomes unknown.
TEST(rkKeaCache, APrimaryWithAnUnreachablePartner) {
    CacheSite theSite;
    qvtest::KeaAgent theAgent;
    theAgent.addService(4, theSite.itsKea.socketPath());
    std::string theError;
    ASSERT_TRUE(theAgent.start(&theError)) << theError;
    ASSERT_TRUE(theSite.itsPreferences.setPreference("keaControlAgentPort", std::to_string(theAgent.port())));
    rkServerInfo theInfo = rkkeatest::localKeaInfo("kea-one");
    rkKeaServerDelegate theDelegate(theInfo, &theSite.itsPreferences);
    ASSERT_TRUE(theDelegate.initialize());
    rkKeaHAState& theState = theDelegate.getHAState(4);
    std::vector<rkKeaHAPeer> thePeers = theState.getPeers();
    // The server's own entry is the first peer. The partner added below is therefore at index 1,
    // where its state is read later.
    ASSERT_EQ(thePeers.size(), 1u);
    rkKeaHAPeer thePartner;
    thePartner.itsName = "kea-two";
    thePartner.itsURL = fmt::format("http://127.0.0.1:{}/", qvtest::freePort());
    thePartner.itsRole = kHARoleSecondary;
    thePartner.itsState = 1;
    thePeers.push_back(thePartner);
    theState.setPeers(thePeers);
    theState.setReplicateConfig(true);
    theState.setLocalIsPrimary(true);
    // A precondition for the rest: if the delegate did not see itself as a replicating primary, it
    // would not contact the partner and the checks below would prove nothing.
    ASSERT_TRUE(theDelegate.isReplicatingPrimary(theState));

    qvtest::LogCapture theLog;
    theDelegate.createScope(scope("198.51.100.0", "198.51.100.255"));
    EXPECT_EQ(theSite.running().at("subnet4").size(), 1u);
    theSite.fileAccepted();  // persisted through this server's own agent
    // The partner's failure is logged with its name and not thrown, so the caller sees the change
    // succeed, as it did on this server.
    EXPECT_TRUE(theLog->contains("Unable to update member \"kea-two\" in HA configuration, due to an error: "))
        << theLog->all();
    EXPECT_EQ(theState.getPeers().at(1).itsState, kHAStateUnknown);
    // Kea's configuration names no relationship: the next fetch keeps only the first peer and
    // clears both flags.
    theDelegate.refreshConfig(4);
    EXPECT_TRUE(theDelegate.getConfig(4).itsLoaded);
    EXPECT_EQ(theState.peerCount(), 1u);
    EXPECT_FALSE(theState.isLocalPrimary());
    EXPECT_FALSE(theState.replicateConfig());
}

// Scripts one exchange: wait for the request, send the answer, close. The body is an array with
// one entry, because an agent returns one result per service addressed. Content-Length is taken
// from the body itself, so the client knows where it ends.
json agentAnswer(const json& inArguments) {
    const std::string theBody = json::array({{{"result", 0}, {"arguments", inArguments}}}).dump();
    const std::string theText = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(theBody.size()) + "\r\n\r\n" + theBody;
    return json::array({{{"read", true}}, {{"send", theText}}, {{"close", true}}});
}

// A failed command: the agent's answer carries the result and its text only.
json agentFailure(int inResult, const std::string& inText) {
    const std::string theBody = json::array({{{"result", inResult}, {"text", inText}}}).dump();
    return json::array({{{"read", true}},
                        {{"send", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(theBody.size()) +
                                      "\r\n\r\n" + theBody}},
                        {{"close", true}}});
}

// The delegate tries TLS first: a plain agent refuses the handshake.
json agentWithoutTLS() {
    // There is no "read" step, as what arrives is a TLS handshake and not a request. Every script
    // here starts with two of these, and after them each command uses up one answer, so answers
    // must stand in the exact order in which the delegate sends its commands.
    return json::array({{{"send", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"}}, {{"close", true}}});
}

// A delegate that reaches Kea over a scripted agent only.
struct ScriptedAgentSite {
    explicit ScriptedAgentSite(const json& inScript) : itsAgent(inScript.dump()), itsPreferences(false, true) {
        itsPreferences.setFileName(itsDir.file("preferences.cfg"));
    }
    // Any other preference is set before; call under ASSERT_NO_FATAL_FAILURE.
    void connect(const char* inName, bool inManageIPv6 = false) {
        ASSERT_TRUE(itsPreferences.setPreference("keaControlAgentPort", std::to_string(itsAgent.port())));
        rkServerInfo theInfo = rkkeatest::localKeaInfo(inName, inManageIPv6);
        // With the socket ruled out, each command of the delegate passes through the scripted
        // agent, and received() holds the full sequence. Preferences have to be set before this
        // point, because the delegate is built right after.
        theInfo.itsConnectionTexts[0] = "u";  // the agent only
        itsDelegate = std::make_unique<rkKeaServerDelegate>(theInfo, &itsPreferences);
    }

    qvtest::HTTPStandin itsAgent;
    qvtest::TempDir itsDir;
    qvPreferences itsPreferences;
    std::unique_ptr<rkKeaServerDelegate> itsDelegate;
};

// An agent that offers "config-hash-get", scripted: one command per refresh while the hash
// stands, a fetch when it moves, and a commit whose "config-set" reports the new hash.
TEST(rkKeaCache, TheHashCommandPath) {
    // The three documents differ in both hash and "valid-lifetime" (4000, 5000, 6000), so the
    // value in the cache tells which one was loaded last.
    const json theFirst = {{"Dhcp4", {{"subnet4", json::array()}, {"valid-lifetime", 4000}}}, {"hash", "H1"}};
    const json theSecond = {{"Dhcp4", {{"subnet4", json::array()}, {"valid-lifetime", 5000}}}, {"hash", "H2"}};
    const json theThird = {{"Dhcp4", {{"subnet4", json::array()}, {"valid-lifetime", 6000}}}, {"hash", "H3"}};
    const json theScript = json::array({
        agentWithoutTLS(), agentWithoutTLS(),
        agentAnswer({{"extended", "2.4.1"}}),                               // version-get (check)
        agentAnswer({{"extended", "2.4.1"}}),                               // version-get
        agentAnswer({"config-get", "config-hash-get", "lease4-get-all"}),   // list-commands
        agentAnswer(theFirst),                                              // config-get
        agentAnswer({{"hash", "H1"}}),                                      // unchanged
        agentAnswer({{"hash", "H2"}}),                                      // moved
        agentAnswer(theSecond),                                             // config-get
        agentAnswer(json::object()),                                        // config-test
        agentAnswer({{"hash", "H2"}}),                                      // still the base
        agentAnswer({{"hash", "H3"}}),                                      // config-set
        agentAnswer(json::object()),                                        // config-write
        agentAnswer(theThird),                                              // config-get
    });
    ScriptedAgentSite theSite(theScript);
    ASSERT_NO_FATAL_FAILURE(theSite.connect("kea-hash"));
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    qvDateTime theNow(qvDateTime::makeTime(1, 3, 2026, 10, 0, 0));
    theDelegate.setClock([&] { return theNow; });
    ASSERT_TRUE(theDelegate.initialize());
    rkKeaConfig& theCache = theDelegate.getConfig(4);
    EXPECT_EQ(theCache.itsConfigHash, "H1");
    // The agent reports H1, the hash already held, so one "config-hash-get" is all that is sent
    // and the model stays.
    theDelegate.refreshConfig(4);  // one command
    EXPECT_EQ(theCache.familyObject().value("valid-lifetime", 0), 4000);
    // Five seconds would be far too little for a fetch by age. With the hash command the age does
    // not matter: H2 differs from H1, so the document is fetched at once and the change is stamped
    // 10:00:05.
    theNow.add(5, qvDateTime::kSeconds);
    theDelegate.refreshConfig(4);  // moved: fetched
    EXPECT_EQ(theCache.itsConfigHash, "H2");
    EXPECT_EQ(theCache.familyObject().value("valid-lifetime", 0), 5000);
    EXPECT_EQ(theCache.changeTime().second, 5);

    theNow.add(5, qvDateTime::kSeconds);
    // The commit asks for the hash once more between the test and the set. It is still H2, the one
    // the document was based on, so the set may go out.
    theDelegate.commitConfig(4);
    // H3 comes from the answer to "config-set", as no fetch has taken place yet; the cache is
    // unloaded, and the new hash is already known.
    EXPECT_EQ(theCache.itsConfigHash, "H3");
    EXPECT_FALSE(theCache.itsLoaded);
    theNow.add(5, qvDateTime::kSeconds);
    theDelegate.refreshConfig(4);  // invalidated: fetched and reloaded, the stamp unchanged
    EXPECT_TRUE(theCache.itsLoaded);
    EXPECT_EQ(theCache.familyObject().value("valid-lifetime", 0), 6000);
    // The fetched document carries H3, which the commit had recorded, so the fetch at 10:00:15
    // finds nothing new and the stamp stays at second 5.
    EXPECT_EQ(theCache.changeTime().second, 5);

    std::vector<std::string> theCommands;
    // The two TLS attempts are in the record as well, without a body, and are left out. What
    // remains is compared as a whole, so an extra or missing command fails the test just like a
    // wrong one.
    for (const auto& theRequest : theSite.itsAgent.received())
        if (!theRequest.body.empty()) theCommands.push_back(json::parse(theRequest.body).at("command"));
    const std::vector<std::string> theExpected = {"version-get", "version-get", "list-commands", "config-get",
                                                  "config-hash-get", "config-hash-get", "config-get", "config-test",
                                                  "config-hash-get", "config-set", "config-write", "config-get"};
    EXPECT_EQ(theCommands, theExpected);
}

// A change that reaches Kea between the fetch a change is made to and the set (scripted: Kea
// answers the last look with another configuration): the set is never sent, the change is
// refused with 5393, and the cache holds what Kea holds, under a new stamp. With
// "config-hash-get" the last look is that command, confirmed by a fetch.
TEST(rkKeaCache, AConfigurationThatMovedBeforeTheSetIsNotOverwritten) {
    const json theRead = {{"Dhcp4", {{"subnet4", json::array()}}}};
    const json theMoved = {{"Dhcp4", {{"subnet4", json::array({{{"id", 9}, {"subnet", "192.0.2.0/24"}}})}}}};
    // lastLook holds the answers to the check just before the set; commands is what the delegate
    // must send from the change on. Neither list has a "config-set", since the conflict is found
    // before it.
    struct Row {
        bool hashCommand;
        json lastLook;
        std::vector<std::string> commands;
    };
    const std::vector<Row> theRows = {
        {false, json::array({agentAnswer(theMoved)}), {"config-get", "config-test", "config-get", "config-get"}},
        {true, json::array({agentAnswer({{"hash", "other"}}), agentAnswer(theMoved)}),
         {"config-hash-get", "config-test", "config-hash-get", "config-get", "config-get"}},
    };
    for (const Row& theRow : theRows) {
        SCOPED_TRACE(theRow.hashCommand);
        json theCommands = {"config-get", "lease4-get-all"};
        if (theRow.hashCommand) theCommands.push_back("config-hash-get");
        json theScript = json::array({agentWithoutTLS(), agentWithoutTLS(), agentAnswer({{"extended", "2.2.0"}}),
                                      agentAnswer({{"extended", "2.2.0"}}), agentAnswer(theCommands),
                                      agentAnswer(theRead)});  // initialize
        // The first document has no "hash", so the delegate uses the MD5 of the answer. The
        // scripted hash is computed in the same way and thus says "unchanged": the change starts
        // from the cached document without a fetch. Without the hash command, a full fetch takes
        // this place.
        if (theRow.hashCommand) theScript.push_back(agentAnswer({{"hash", qv::crypto::md5Hex(theRead.dump())}}));
        else theScript.push_back(agentAnswer(theRead));  // the change's fetch
        theScript.push_back(agentAnswer(json::object()));  // config-test
        for (const json& theStep : theRow.lastLook) theScript.push_back(theStep);
        theScript.push_back(agentAnswer(theMoved));  // the cache takes what Kea holds
        ScriptedAgentSite theSite(theScript);
        ASSERT_NO_FATAL_FAILURE(theSite.connect("kea-moved"));
        rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
        qvDateTime theNow(qvDateTime::makeTime(1, 3, 2026, 10, 0, 0));
        theDelegate.setClock([&] { return theNow; });
        ASSERT_TRUE(theDelegate.initialize());
        const qvTime theStamp = theDelegate.getConfig(4).changeTime();

        EXPECT_EQ(outcome([&] { theDelegate.createScope(scope("198.51.100.0", "198.51.100.255")); }).first, 5393);
        std::vector<std::string> theSent;
        for (const auto& theRequest : theSite.itsAgent.received())
            if (!theRequest.body.empty()) theSent.push_back(json::parse(theRequest.body).at("command"));
        ASSERT_GE(theSent.size(), 4u);
        // The first four commands belong to initialize: two for the version, the command list and
        // the configuration. The ASSERT before this makes sure that there are four to skip.
        EXPECT_EQ(std::vector<std::string>(theSent.begin() + 4, theSent.end()), theRow.commands);
        rkKeaConfig& theCache = theDelegate.getConfig(4);
        // The cache shows the subnet that someone else added and not the refused scope, so a
        // repeated attempt starts from what Kea really holds.
        EXPECT_TRUE(theCache.hasScope(address("192.0.2.0")));
        EXPECT_FALSE(theCache.hasScope(address("198.51.100.0")));
        // The test's clock stands still throughout, so the new stamp has to differ from the old
        // one even when both fall into the same second.
        EXPECT_NE(theCache.changeTime(), theStamp);
    }
}

// An agent with the subnet commands, scripted: an enabled scope goes out as one subnet4-add
// without its reservations after a config-test; a deletion Kea knows nothing of (3) succeeds;
// one Kea refuses otherwise fails.
TEST(rkKeaCache, SubnetCommands) {
    // The subnet has a reservation from the start, so that its absence from the commands sent
    // later means that it was taken out.
    const json theSubnet = {{"id", 7}, {"subnet", "192.0.2.0/24"},
                            {"reservations", json::array({{{"hw-address", "aa:bb:cc:dd:ee:ff"}}})}};
    const json theDocument = {{"Dhcp4", {{"subnet4", json::array({theSubnet})}}}};
    const json theScript = json::array({
        agentWithoutTLS(), agentWithoutTLS(), agentAnswer({{"extended", "2.4.1"}}), agentAnswer({{"extended", "2.4.1"}}),
        agentAnswer({"config-get", "lease4-get-all", "subnet4-list", "subnet4-add", "subnet4-del"}),
        agentAnswer({"config-get", "lease4-get-all", "subnet4-list", "subnet4-add", "subnet4-del"}),  // peers' hooks
        agentAnswer(theDocument),                          // config-get (initialize)
        agentAnswer(theDocument),                          // config-get (a change fetches)
        agentAnswer(json::object()),                       // config-test
        agentAnswer(json::object()),                       // subnet4-add
        agentAnswer(theDocument),                          // config-get
        agentAnswer(json::object()),                       // subnet4-update
        agentAnswer(theDocument),                          // config-get (a change fetches)
        agentFailure(3, "no subnet with id 7"),            // subnet4-del: gone already
        agentAnswer(theDocument),                          // config-get (deleteScope)
        agentFailure(1, "subnet is in use"),               // subnet4-del refused
        agentAnswer(theDocument),                          // config-get (a change fetches)
        agentAnswer(json::object()),                       // config-test
        agentFailure(1, "subnet refused"),                 // subnet4-add refused
        agentAnswer(theDocument),                          // config-get
        agentAnswer(json::object()),                       // config-test
        agentAnswer(json::object()),                       // subnet4-add
    });
    ScriptedAgentSite theSite(theScript);
    // Has to be set before connect() creates the delegate. The check of subnetCommands below
    // confirms that it took effect; otherwise whole configurations would be sent and the script
    // would not match.
    ASSERT_TRUE(theSite.itsPreferences.setPreference("UseKeaPremiumHooks", "1"));
    ASSERT_NO_FATAL_FAILURE(theSite.connect("kea-subnets"));
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    ASSERT_TRUE(theDelegate.hooks(4).subnetCommands);
    ASSERT_TRUE(theDelegate.initialize());

    theDelegate.createScope(scope("198.51.100.0", "198.51.100.255"));
    // A subnet command leaves the cache unloaded, just as a full commit does. The refresh after it
    // brings back the scripted document with subnet 7, which pushSubnet then sends as an update.
    EXPECT_FALSE(theDelegate.getConfig(4).itsLoaded);
    theDelegate.refreshConfig(4);
    theDelegate.pushSubnet(address("192.0.2.0"), false, false);
    // The same call twice, because the script still returns the subnet after the first deletion.
    // Result 3 means that it was gone already, which is what was wanted; result 1 is a real
    // refusal, and Kea's text is passed on unchanged.
    theDelegate.deleteScope(scope("192.0.2.0", "192.0.2.255"));
    EXPECT_EQ(outcome([&] { theDelegate.deleteScope(scope("192.0.2.0", "192.0.2.255")); }),
              std::make_pair(5376, std::string("subnet is in use")));
    // A refused subnet command leaves nothing for the next change within the minute.
    EXPECT_EQ(outcome([&] { theDelegate.createScope(scope("203.0.113.0", "203.0.113.255")); }),
              std::make_pair(5376, std::string("subnet refused")));
    theDelegate.createScope(scope("198.18.0.0", "198.18.0.255"));

    std::vector<json> theBodies;
    for (const auto& theRequest : theSite.itsAgent.received())
        if (!theRequest.body.empty()) theBodies.push_back(json::parse(theRequest.body));
    // Positions without the two TLS attempts: 0 to 4 are initialization, 5 to 7 the first scope, 8
    // and 9 the refresh and update, 10 to 13 the two deletions, 14 to 16 the refused scope and 17
    // to 19 the last one.
    ASSERT_EQ(theBodies.size(), 20u);
    EXPECT_EQ(theBodies[18].at("command"), "config-test");
    // "config-test" carries the whole configuration, so a leftover of the refused scope would be
    // visible here, although "subnet4-add" sends one subnet alone.
    EXPECT_EQ(theBodies[18].dump().find("203.0.113.0"), std::string::npos);
    EXPECT_NE(theBodies[18].dump().find("198.18.0.0/24"), std::string::npos);
    EXPECT_EQ(theBodies[6].at("command"), "config-test");
    EXPECT_EQ(theBodies[7].at("command"), "subnet4-add");
    const json& theAdded = theBodies[7].at("arguments").at("subnet4");
    ASSERT_EQ(theAdded.size(), 1u);
    EXPECT_EQ(theAdded[0].at("subnet"), "198.51.100.0/24");
    EXPECT_FALSE(theAdded[0].contains("reservations"));
    // The subnet goes out without its reservations.
    EXPECT_EQ(theBodies[9].at("command"), "subnet4-update");
    EXPECT_EQ(theBodies[9].at("arguments").at("subnet4")[0].at("id"), 7);
    EXPECT_FALSE(theBodies[9].at("arguments").at("subnet4")[0].contains("reservations"));
    EXPECT_EQ(theBodies[11].at("command"), "subnet4-del");
    // A deletion names the subnet by its number in Kea, which the delegate looks up from the
    // scope's address, and sends nothing else.
    EXPECT_EQ(theBodies[11].at("arguments"), json({{"id", 7}}));
}

// DHCPv6 managed, scripted: an IPv6 lease is deleted by its compressed address.
TEST(rkKeaCache, AnIPv6LeaseIsDeletedByItsCompressedAddress) {
    const json theScript = json::array({
        agentWithoutTLS(), agentWithoutTLS(), agentAnswer({{"extended", "2.4.1"}}), agentAnswer({{"extended", "2.4.1"}}),
        agentAnswer({{"extended", "2.4.1"}}),
        agentAnswer({"config-get", "lease4-get-all"}), agentAnswer({"config-get", "lease6-get-all"}),
        agentAnswer({{"Dhcp4", {{"subnet4", json::array()}}}}), agentAnswer({{"Dhcp6", {{"subnet6", json::array()}}}}),
        agentAnswer(json::object()),  // lease6-del
    });
    ScriptedAgentSite theSite(theScript);
    ASSERT_NO_FATAL_FAILURE(theSite.connect("kea-six", true));
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    ASSERT_TRUE(theDelegate.initialize());
    // The address decides the service: an IPv6 one leads to "lease6-del" for "dhcp6". The script
    // has a single answer left, so the deletion must be one command without a fetch before it.
    theDelegate.deleteLease(address("2001:db8::"), address("2001:db8::5"));
    const auto theRequests = theSite.itsAgent.received();
    ASSERT_FALSE(theRequests.empty());
    // The complete body is compared, so the address must be in its short form and no further
    // argument may be present.
    EXPECT_EQ(json::parse(theRequests.back().body),
              json({{"command", "lease6-del"}, {"service", {"dhcp6"}}, {"arguments", {{"ip-address", "2001:db8::5"}}}}));
}

TEST(rkKeaCache, PeerListAndLeavingARelationship) {
    CacheSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    // Without a relationship the given list stays as it was.
    std::vector<rkPeerInfo> thePeers = {{"given", "http://x/", "primary", "ready"}};
    theDelegate.getPeerInfo(thePeers, 4);
    ASSERT_EQ(thePeers.size(), 1u);
    EXPECT_EQ(thePeers[0].itsName, "given");

    theDelegate.createScope(scope("192.0.2.0", "192.0.2.255"));
    theDelegate.createScope(scope("198.51.100.0", "198.51.100.255"));
    // Action 1 disables every scope (written at once), action 2 empties the cached lists for the
    // caller's commit; a primary does neither.
    theDelegate.refreshConfig(4);
    // Set after the refresh, not before: this Kea has no relationship configured, so loading its
    // configuration would clear the flag again.
    theDelegate.getHAState(4).setLocalIsPrimary(true);
    theDelegate.leaveHARelationship(2, 4);
    // As a primary the server keeps its scopes, so action 2 must leave both in the cache.
    EXPECT_EQ(theDelegate.getConfig(4).getAllScopes().size(), 2u);
    theDelegate.getHAState(4).setLocalIsPrimary(false);
    theDelegate.leaveHARelationship(1, 4);
    // No commit by the test was needed: action 1 writes by itself. The scopes are disabled and not
    // lost, so the list below still has both.
    EXPECT_TRUE(theSite.running().at("subnet4").empty());
    theDelegate.refreshConfig(4);
    EXPECT_EQ(theDelegate.getScopeList().size(), 2u);
    theDelegate.leaveHARelationship(2, 4);
    // Action 2 changes the cache alone. Until this commit Kea still has the scopes.
    theDelegate.commitConfig(4);
    EXPECT_TRUE(theDelegate.getScopeList().empty());
    theSite.fileAccepted();
}

// Kea 2.2 has no "config-hash-get": an administrator's change made at Kea itself within the
// minute after the last fetch is not seen by reads, but every change is made to what Kea holds
// then, so the administrator's subnet stays; a configuration file read before it is refused.
TEST(rkKeaCache, AChangeAtKeaWithinTheMinuteSurvivesTheNextCommit) {
    CacheSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    theDelegate.createScope(scope("10.1.0.0", "10.1.0.255"));
    theDelegate.refreshConfig(4);
    std::vector<orvoFileRecord> theFiles;
    // Taken before any of the changes below; this copy later plays the outdated file.
    theDelegate.getAdvancedServerOptions(theFiles);
    ASSERT_EQ(theFiles.size(), 1u);
    std::string theText;
    bool theChanged = false;
    // Three operations from different areas, because each has to fetch before it edits. One that
    // edited the cached document directly would remove the administrator's subnet with its
    // whole-configuration set.
    const std::vector<std::pair<const char*, std::function<void()>>> theChanges = {
        {"createScope", [&] { theDelegate.createScope(scope("10.2.0.0", "10.2.0.255")); }},
        {"createPool", [&] { theDelegate.createPool(address("10.1.0.0"), pool("10.1.0.10", "10.1.0.20"), theText, {}); }},
        {"setServerProperties", [&] { theDelegate.setServerProperties({{"valid-lifetime", "5000", true}}, theChanged); }},
    };
    int theBehind = 0;
    for (const auto& [theName, theChange] : theChanges) {
        SCOPED_TRACE(theName);
        const std::string theSubnet = fmt::format("192.0.{}.0/24", ++theBehind);
        theSite.setBehind([&](json& ioService) {
            ioService["subnet4"].push_back({{"id", 1000 + 10 * theBehind}, {"subnet", theSubnet}});
        });
        theChange();
        EXPECT_NE(theSite.running().at("subnet4").dump().find(theSubnet), std::string::npos)
            << theSite.running().at("subnet4").dump();
    }
    // The 5 are 10.1 and 10.2 from the delegate and the three added behind its back.
    EXPECT_EQ(theSite.running().at("subnet4").size(), 5u);
    EXPECT_EQ(theSite.running().at("valid-lifetime"), 5000);

    theSite.setBehind([](json& ioService) { ioService["renew-timer"] = 600; });
    // The edited file changes "rebind-timer" while the administrator changed "renew-timer".
    // Although the two do not touch each other, the file replaces the configuration as a whole and
    // would undo everything done since it was read, so it is refused with the code for a
    // configuration that has moved.
    const orvoFileRecord theStale = rkkeatest::editedFile(theFiles[0], "rebind-timer", 1200);
    const json theBefore = theSite.running();
    EXPECT_EQ(outcome([&] { theDelegate.setAdvancedServerOptions({theStale}); }).first, 5393);
    EXPECT_EQ(theSite.running(), theBefore);
    theSite.fileAccepted();
}

// A service command that never ends is given up after the minute the delegate allows it: the
// control fails and says so, and the next command is not held up behind it.
TEST(rkKeaCache, AHangingServiceCommandIsGivenUp) {
    CacheSite theSite;
    const std::string theBin = theSite.itsDir.file("bin");
    std::filesystem::create_directory(theBin);
    const std::string thePidFile = theSite.itsDir.file("hanging.pid");
    // The script notes its own process id and then turns into the sleep through exec, which keeps
    // that id. The test can therefore end the sleep itself and does not leave it behind for ten
    // minutes.
    qvtest::writeFile(theBin + "/keactrl", "#!/bin/sh\necho $$ > " + thePidFile + "\nexec sleep 600\n");
    std::filesystem::permissions(theBin + "/keactrl", std::filesystem::perms::owner_all);
    const std::string theOldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (theBin + ":" + theOldPath).c_str(), 1);
    qvtest::LogCapture theLog;
    // This call takes real time, about a minute, since the wait for a program does not follow the
    // test's clock.
    const bool theDone = theSite.itsDelegate->keaControl(2);
    setenv("PATH", theOldPath.c_str(), 1);
    // The delegate never kills what it started: the test does, by the pid the script wrote.
    const pid_t theHanging = static_cast<pid_t>(std::stol(qvtest::readFile(thePidFile)));
    ::kill(theHanging, SIGKILL);
    EXPECT_FALSE(theDone);
    EXPECT_TRUE(theLog->contains("rkKeaServerDelegate::keaControl exec failed waiting for command (keactrl start -s "
                                 "dhcp4,dhcp6)."))
        << theLog->all();
}

// How many configurations the scope operations write: Kea's own log counts the config-set
// commands it received.
TEST(rkKeaCache, ScopeWritesAreCounted) {
    CacheSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    const auto sets = [&] { return configSets(theSite.itsKea); };
    theDelegate.createScope(scope("10.1.0.0", "10.1.0.255"));
    // Counts are taken relative to this one, so the test does not depend on how many sets the
    // first creation needs.
    const std::size_t theFirst = sets();
    EXPECT_GE(theFirst, 1u);
    theDelegate.enableScopes({}, false);
    EXPECT_EQ(sets(), theFirst) << "an empty list writes nothing";
    // Same superscope (and the same enabled state): one write. Another superscope: two.
    theDelegate.updateScope(scope("10.1.0.0", "10.1.0.255"), scope("10.1.0.0", "10.1.0.255"), false, false);
    EXPECT_EQ(sets(), theFirst + 1);
    theDelegate.updateScope(scope("10.1.0.0", "10.1.0.255", true, "net-x"), scope("10.1.0.0", "10.1.0.255"), false,
                            false);
    // One write came from the update before and two from this one, which makes 3 more than at the
    // start. Moving a scope to another superscope takes two steps, each committed by itself.
    EXPECT_EQ(sets(), theFirst + 3);
    EXPECT_EQ(theSite.running().at("shared-networks")[0].at("name"), "net-x");
    // A range from an IPv4 first address to an IPv6 last one belongs to the DHCPv6 service.
    EXPECT_EQ(rkKeaServerDelegate::familyOf(address("10.0.0.0"), address("2001:db8::ff")), 6);
    EXPECT_EQ(rkKeaServerDelegate::familyOf(address("10.0.0.0"), address("10.0.0.255")), 4);
    theSite.fileAccepted();
}

// Server properties of a server managing both families: a "(v6)" member goes to Dhcp6, and a
// value Kea cannot take in its encoding is refused before either family is written.
TEST(rkKeaCache, ServerPropertiesOfBothFamilies) {
    BothFamiliesSite theSite;
    ASSERT_NO_FATAL_FAILURE(theSite.start("kea-both"));
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    const qvtest::KeaServer &theFour = theSite.itsFour, &theSix = theSite.itsSix;

    bool theSync = false;
    theDelegate.setServerPropertiesFromJson(json{{"renew-timer (v6)", 1000}}, theSync);
    EXPECT_TRUE(theSync);
    EXPECT_EQ(keatest::runningService(theSix).value("renew-timer", 0), 1000);
    EXPECT_FALSE(keatest::runningService(theFour).contains("renew-timer"));
    // Not even an unchanged configuration may be sent to the family that the call does not
    // concern.
    EXPECT_EQ(configSets(theFour), 0u);

    // Taken here because the DHCPv6 service has already received the set from above.
    const std::size_t theSixSets = configSets(theSix);
    bool theChanged = false;
    const auto [theCode, theText] = outcome([&] {
        // The DHCPv4 value is valid and comes first, and the DHCPv6 value with characters outside
        // ASCII is the one refused. If each family were checked just before its own write, the
        // DHCPv4 service would already have been changed by then.
        theDelegate.setServerProperties({{"renew-timer", "900", true}, {"server-tag (v6)", "caf\xe2\x82\xac", true}},
                                        theChanged);
    });
    EXPECT_EQ(theCode, 2049) << theText;
    EXPECT_FALSE(theChanged);
    EXPECT_EQ(configSets(theFour), 0u);
    EXPECT_EQ(configSets(theSix), theSixSets);
    EXPECT_FALSE(keatest::runningService(theFour).contains("renew-timer"));
}

// Lease commands on the DHCPv4 service only: DHCPv6 requests pass the hook check and Kea's
// "not supported" decides, an empty list for reads and 2308 for adds.
TEST(rkKeaCache, LeaseCommandsOnOneFamilyOnly) {
    BothFamiliesSite theSite;
    // Done before start(), as the hooks are loaded when the service starts. The two checks of
    // leaseCommands below confirm that the families really differ.
    theSite.itsSix.service()["hooks-libraries"] = json::array();
    ASSERT_NO_FATAL_FAILURE(theSite.start("kea-half"));
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    ASSERT_TRUE(theDelegate.hooks(4).leaseCommands);
    ASSERT_FALSE(theDelegate.hooks(6).leaseCommands);
    std::vector<rkLease> theLeases;
    // No exception and an empty list: one family with the lease commands is enough to pass the
    // delegate's own check, and Kea's answer for the other is read as "no leases".
    EXPECT_EQ(outcome([&] { theDelegate.getAllLeases(theLeases, 6); }).first, -1);
    EXPECT_TRUE(theLeases.empty());
    theDelegate.createScope(scope("2001:db8::", "2001:db8::ffff"));
    EXPECT_TRUE(theDelegate.getLeases(scopeRef("2001:db8::", "2001:db8::ffff")).empty());
    const auto [theCode, theText] = outcome([&] {
        theDelegate.createLeases(address("2001:db8::"), {lease("2001:db8::5", "00:01:02:03", qvReservationIdentifier::kDUID)});
    });
    EXPECT_EQ(theCode, 2308);
    EXPECT_TRUE(theText.starts_with("Error creating lease: ")) << theText;
}

// Any other failure of the lease listing is an error, also one without a text: an empty list
// would read as a server without leases.
TEST(rkKeaCache, ALeaseListingFailureIsAnError) {
    // The script has no "config-get", because this test does not initialize the delegate: the
    // lease listing needs just the version and the list of commands. The last two answers serve
    // the two calls below, one each.
    const json theScript = json::array({
        agentWithoutTLS(), agentWithoutTLS(), agentAnswer({{"extended", "2.2.0"}}), agentAnswer({{"extended", "2.2.0"}}),
        agentAnswer({"config-get", "lease4-get-all"}),
        agentFailure(1, "lease database unavailable"),
        agentFailure(1, ""),
    });
    ScriptedAgentSite theSite(theScript);
    ASSERT_NO_FATAL_FAILURE(theSite.connect("kea-leases"));
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    std::vector<rkLease> theLeases;
    // The message quotes Kea's text and adds a full stop inside the quotes, which the scripted
    // text does not have.
    EXPECT_EQ(outcome([&] { theDelegate.getAllLeases(theLeases, 4); }),
              std::make_pair(265, std::string("Kea API error when fetching leases: \"lease database unavailable.\".")));
    EXPECT_EQ(outcome([&] { theDelegate.getAllLeases(theLeases, 4); }).first, 265);
}

// An IPv6 pool may cover the whole prefix: no network or broadcast address to keep out.
TEST(rkKeaCache, AnIPv6PoolMayCoverTheWholePrefix) {
    BothFamiliesSite theSite;
    ASSERT_NO_FATAL_FAILURE(theSite.start("kea-six"));
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    const qvtest::KeaServer& theSix = theSite.itsSix;
    // The ends differ in the last 64 bits, from all zero to all one, so the subnet comes out as
    // 2001:db8:1::/64.
    theDelegate.createScope(scope("2001:db8:1::", "2001:db8:1::ffff:ffff:ffff:ffff"));
    std::string theText;
    // The pool has the same two ends as the scope. The IPv4 counterpart is refused: there a pool
    // may include neither .0 nor .255 of its subnet.
    theDelegate.createPool(address("2001:db8:1::"), pool("2001:db8:1::", "2001:db8:1::ffff:ffff:ffff:ffff"), theText,
                           rkFailoverPeer());
    const json theRunning = keatest::runningService(theSix);
    ASSERT_EQ(theRunning.at("subnet6").size(), 1u);
    EXPECT_EQ(theRunning.at("subnet6")[0].at("subnet"), "2001:db8:1::/64");
    ASSERT_EQ(theRunning.at("subnet6")[0].at("pools").size(), 1u);
    // Kea writes a pool that is a whole prefix in the prefix form.
    EXPECT_EQ(theRunning.at("subnet6")[0].at("pools")[0].at("pool"), "2001:db8:1::/64");
    std::string theOutput;
    EXPECT_TRUE(theSix.check(json::parse(qvtest::readFile(theSix.configPath())), &theOutput)) << theOutput;
}

// The scope property table follows the Kea version: the deprecated reservation mode up to 2.5,
// between "reservations-out-of-pool" and "relay-ip-address".
TEST(rkKeaCache, ScopePropertyRowsFollowTheVersion) {
    // Each pair is a version and its number of rows: 2.6.1 gives 10, 2.4.1 gives 11 with the
    // additional reservation mode.
    for (const auto& [theVersion, theRows] : {std::pair<std::string, std::size_t>{"2.6.1", 10}, {"2.4.1", 11}}) {
        SCOPED_TRACE(theVersion);
        const json theScript = json::array({agentWithoutTLS(), agentWithoutTLS(), agentAnswer({{"extended", theVersion}}),
                                            agentAnswer({{"extended", theVersion}}),
                                            agentAnswer({"config-get", "lease4-get-all"})});
        ScriptedAgentSite theSite(theScript);
        ASSERT_NO_FATAL_FAILURE(theSite.connect("kea-version"));
        qvFieldDefList theDefinitions;
        theSite.itsDelegate->getScopePropertiesInfo(theDefinitions);
        ASSERT_EQ(theDefinitions.size(), theRows);
        EXPECT_EQ(theDefinitions[5].getID(), "reservations-out-of-pool");
        // The row after the optional one moves with it: "relay-ip-address" is at 7 when the
        // reservation mode takes index 6, and at 6 otherwise. Index 5 is the same for both
        // versions.
        EXPECT_EQ(theDefinitions[theRows == 11 ? 7 : 6].getID(), "relay-ip-address");
        if (theRows == 11) EXPECT_EQ(theDefinitions[6].getID(), "reservation-mode");
    }
}

}  // namespace
