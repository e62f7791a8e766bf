// The Wardex feeds of the BIND 9 delegate against the real named. Feed zones transfer from port 53
// of the feed's servers, so those tests run inside private mount, pid and network namespaces: a
// second named on 127.0.0.3:53 (an address of its own on lo, as named listens only on interface
// addresses) serves the feed zones to TSIG-signed transfers only, the managed
// named listens on 127.0.0.1:53. The clean-up a quarter of an hour later runs through the real
// qvremoted with a preloaded libfaketime whose clock the test moves on.

#include "tyBIND9TestWorld.h"

#include "bind/tyBIND9Delegate.h"

#include "runtime/qvExec.h"
#include "support/qvLogCapture.h"
#include "support/qvNamedFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace qvtest;
using namespace bind9test;
using json = nlohmann::json;

namespace {

const std::string kHigh = "high.rpz.brindlemark-wdx.net.";
const std::string kMedium = "medium.rpz.brindlemark-wdx.net.";
const std::string kLow = "low.rpz.brindlemark-wdx.net.";
const std::string kUnverified = "unverified.rpz.brindlemark-wdx.net.";
constexpr const char* kIncludeFile = "brindlemark-wardex.inc";
constexpr std::uint32_t kFeedSerial = 2026121907;

std::size_t occurrences(const std::string& inText, const std::string& inWhat) {
    std::size_t theCount = 0;
    for (std::size_t theAt = inText.find(inWhat); theAt != std::string::npos; theAt = inText.find(inWhat, theAt + 1))
        ++theCount;
    return theCount;
}

// How often named was told to read its configuration again, from its own log.
std::size_t reloads(const NamedServer& inNamed) {
    const std::string theLog = readFile(inNamed.dir().file("named.log"));
    return occurrences(theLog, "received control channel command 'reconfig'") +
           occurrences(theLog, "received SIGHUP signal");
}

qvWardexKey key(const std::string& inName, const std::string& inAlgorithm, const std::string& inSecret) {
    qvWardexKey theKey;
    theKey.name = inName;
    theKey.algorithm = inAlgorithm;
    theKey.secret = qvSecretText(inSecret);
    return theKey;
}

qvWardexSettings settings(std::set<qvWardexLevel> inLevels, ResponsePolicyAction inAction = 0,
                          std::uint32_t inRefresh = 0) {
    qvWardexSettings theSettings;
    theSettings.levels = std::move(inLevels);
    theSettings.action = inAction;
    theSettings.refreshSeconds = inRefresh;
    return theSettings;
}

}  // namespace

// Outside the namespaces: the include file and the key checks need no transfer.
TEST(tyBIND9WardexKey, TheIncludeFileHoldsAKeyThatIsChecked) {
    TestDaemon::get().setPreferences({{"adjustZTOnStartup", "no"}});
    NamedServer theNamed;
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    theNamed.addZone({"a.test.", kZoneText, "", ""});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    TempDir theData;
    LocalBIND9 theDelegate({theNamed.configPath(), std::string(), theData.str()});
    {
        LogCapture theLog;
        ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    }
    const std::string theInclude = theNamed.dir().file(kIncludeFile);
    const std::string theConf = readFile(theNamed.configPath());
    const std::string theSecret = "c2VjcmV0LWZvci10aGUtd2FyZGV4LWZlZWQ=";
    const std::vector<qvIPv6> theServers = {qvIPv6("127.0.0.3"), qvIPv6("2001:db8::53")};

    // Texts that would leave the key statement, and unknown algorithms: nothing is written.
    struct Bad {
        const char* what;
        std::string name, algorithm, secret;
        qvErrorCode code;
    };
    for (const Bad& theCase : {Bad{"quote in the name", "wardex\"; }; include \"/etc/shadow", "hmac-sha256", theSecret, 2049},
                               Bad{"blank in the name", "wardex key", "hmac-sha256", theSecret, 2049},
                               Bad{"unknown algorithm", "wardex-key", "hmac-sha999", theSecret, 272},
                               Bad{"quote in the secret", "wardex-key", "hmac-sha256", "c2Vj\"; };", 2049},
                               Bad{"not Base64", "wardex-key", "hmac-sha256", "c2VjcmV0!", 2049}}) {
        SCOPED_TRACE(theCase.what);
        EXPECT_EQ(codeOf([&] {
                      theDelegate.writeWardexIncludeFile(key(theCase.name, theCase.algorithm, theCase.secret),
                                                         qvDateTime(1600000000), theServers);
                  }),
                  theCase.code);
        EXPECT_FALSE(std::filesystem::exists(theInclude));
        EXPECT_EQ(readFile(theNamed.configPath()), theConf);
    }

    // A write of the file killed half-way left its temporary: the next write takes it away.
    writeFile(theInclude + ".qvtmpK1lled", "# Brindlemark Wardex\n");
    const std::size_t theReloads = reloads(theNamed);
    theDelegate.writeWardexIncludeFile(key("wardex-key", "hmac-sha256", theSecret), qvDateTime(1600000000), theServers);
    EXPECT_FALSE(std::filesystem::exists(theInclude + ".qvtmpK1lled"));
    const std::string theText = "# Brindlemark Wardex\nkey \"wardex-key\" {\n\talgorithm \"hmac-sha256\";\n\tsecret \"" +
                                theSecret + "\";\n};\n\nserver 127.0.0.3 { keys wardex-key; };\n"
                                            "server 2001:db8::53 { keys wardex-key; };\n";
    EXPECT_EQ(readFile(theInclude), theText);
    struct stat theStat {};
    ASSERT_EQ(::stat(theInclude.c_str(), &theStat), 0);
    EXPECT_EQ(theStat.st_mode & 07777, 0640u);
    EXPECT_EQ(occurrences(readFile(theNamed.configPath()), kIncludeFile), 1u) << readFile(theNamed.configPath());
    EXPECT_GT(reloads(theNamed), theReloads);
    int theCheck = -1;
    const std::string theCheckOutput =
        runCommand("/usr/bin/named-checkconf " + shellQuote(theNamed.configPath()) + " 2>&1", &theCheck);
    EXPECT_EQ(theCheck, 0) << theCheckOutput;

    // A file newer than the key time and not empty stays; the include exists: no reload.
    const std::string theConfWithInclude = readFile(theNamed.configPath());
    const std::size_t theAfter = reloads(theNamed);
    theDelegate.writeWardexIncludeFile(key("wardex-key", "hmac-sha256", "b3RoZXI="), qvDateTime(1600000000), theServers);
    EXPECT_EQ(readFile(theInclude), theText);
    EXPECT_EQ(readFile(theNamed.configPath()), theConfWithInclude);
    EXPECT_EQ(reloads(theNamed), theAfter);
    // A key time after the file's: written again.
    theDelegate.writeWardexIncludeFile(key("wardex-key", "hmac-sha256", "b3RoZXI="), qvDateTime(qvDateTime(true, false).getSeconds() + 3600),
                                       {qvIPv6("127.0.0.3")});
    EXPECT_NE(readFile(theInclude).find("secret \"b3RoZXI=\";"), std::string::npos) << readFile(theInclude);
    EXPECT_EQ(occurrences(readFile(theNamed.configPath()), kIncludeFile), 1u);

    // Emptied, the include statement stays.
    theDelegate.clearWardexIncludeFile();
    EXPECT_EQ(readFile(theInclude), "");
    EXPECT_EQ(occurrences(readFile(theNamed.configPath()), kIncludeFile), 1u);

    // A level past the table would be the root zone: refused before anything changes.
    EXPECT_EQ(codeOf([&] { theDelegate.addWardex("", settings({5}), {qvIPv6("127.0.0.3")}); }), 2049);
    EXPECT_EQ(codeOf([&] { theDelegate.removeWardex("", {9}); }), 2049);
    EXPECT_EQ(readFile(theNamed.configPath()), theConfWithInclude);
    // Nothing disabled yet: the clean-up finds nothing.
    theDelegate.cleanupDisabledWardexZones();
    EXPECT_EQ(codeOf([&] { theDelegate.removeWardex("", {1}); }), 4609);

    // named cannot take the new key: the file is emptied again, so no later reload trips over it.
    theNamed.stop();
    std::string theMessage;
    EXPECT_EQ(codeOf(
                  [&] {
                      theDelegate.writeWardexIncludeFile(key("wardex-key", "hmac-sha256", theSecret),
                                                         qvDateTime(qvDateTime(true, false).getSeconds() + 3600),
                                                         theServers);
                  },
                  &theMessage),
              1793);
    EXPECT_NE(theMessage.find("TSIG key for Wardex"), std::string::npos) << theMessage;
    EXPECT_EQ(readFile(theInclude), "");
    TestDaemon::get().setPreferences({});
}

TEST(tyBIND9Wardex, PrivateNamespaceSuites) {
    if (::geteuid() != 0) GTEST_SKIP() << "private mount, pid and network namespaces need root";
    expectPrivateSuitesPass("ip link set lo up && ip addr add 127.0.0.3/32 dev lo", "tyBIND9WardexChild.*", 2);
}

namespace {

// The feed on 127.0.0.3:53 with the zones of three levels, transferred only with the feed's
// key; the managed named on 127.0.0.1:53 with a pid file (rndc with a clock moved on fails, the
// signal does not), a plain zone and a zone that takes the name of level 3.
class tyBIND9WardexChild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inPrivateNamespaces()) GTEST_FAIL() << "runs only inside tyBIND9Wardex.PrivateNamespaceSuites";
        itsFeed.useAddress("127.0.0.3");
        itsFeed.usePort(53);
        itsKey = itsFeed.addKey("wardex-key", "hmac-sha256");
        for (const std::string& theZone : {kHigh, kMedium, kLow})
            itsFeed.addZone({theZone,
                             "$TTL 300\n@ IN SOA ns.feed.test. hostmaster.feed.test. " + std::to_string(kFeedSerial) +
                                 " 3600 600 86400 300\n@ IN NS ns.feed.test.\nbad.example CNAME .\n",
                             "key wardex-key;", ""});
        std::string theWhy;
        ASSERT_TRUE(itsFeed.start(&theWhy)) << theWhy;
        // No transfer without the key.
        ASSERT_EQ(runCommand("/usr/bin/dig @127.0.0.3 -p 53 +time=5 +tries=1 " + kHigh + " AXFR 2>&1").find("XFR size"),
                  std::string::npos);

        itsNamed.usePort(53);
        itsNamed.usePidFile();
        itsNamed.enableControls(itsNamed.addKey("rndc-key", "hmac-sha256"));
        itsNamed.addZone({"a.test.", kZoneText, "", ""});
        itsNamed.addZone({kUnverified, kZoneText, "", ""});
        ASSERT_TRUE(itsNamed.start(&theWhy)) << theWhy;
    }
    void TearDown() override { TestDaemon::get().setPreferences({}); }

    // The serial named serves for the zone once it has transferred it; 0 after 20 seconds.
    std::uint32_t transferredSerial(const std::string& inZone) {
        for (int i = 0; i < 200; ++i) {
            if (const std::uint32_t theSerial = itsNamed.serial(inZone)) return theSerial;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }
    std::string conf() const { return readFile(itsNamed.configPath()); }
    std::string includeFile() const { return itsNamed.dir().file(kIncludeFile); }

    NamedServer itsFeed;
    NamedServer::Key itsKey;
    NamedServer itsNamed;
};

}  // namespace

TEST_F(tyBIND9WardexChild, FeedZonesFollowTheLevels) {
    TestDaemon::get().setPreferences({{"adjustZTOnStartup", "no"}});
    TempDir theData;
    LocalBIND9 theDelegate({itsNamed.configPath(), std::string(), theData.str()});
    {
        LogCapture theLog;
        ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    }
    const std::vector<qvIPv6> theServers = {qvIPv6("127.0.0.3")};
    theDelegate.writeWardexIncludeFile(key(itsKey.itsName, itsKey.itsAlgorithm, itsKey.itsSecret), qvDateTime(1600000000),
                                       theServers);

    // Levels high and low: two slave response-policy zones from the feed, refreshed every 300 s.
    theDelegate.addWardex("", settings({0, 2}), theServers);
    for (const std::string& theName : {kHigh, kLow}) {
        SCOPED_TRACE(theName);
        const tyZonePtr theZone = theDelegate.zone(theName);
        ASSERT_TRUE(theZone);
        EXPECT_EQ(theZone->getZoneType(), zt_slave);
        EXPECT_TRUE(theZone->getIsRPZ());
        ASSERT_EQ(theZone->getMasters().size(), 1u);
        EXPECT_EQ(theZone->getMasters()[0].toString(true), "127.0.0.3");
        qvProperties theOptions;
        theDelegate.getZoneOptions("", theName, theOptions);
        EXPECT_EQ(theOptions.getValue("min-refresh-time"), "300");
        EXPECT_EQ(theOptions.getValue("max-refresh-time"), "300");
        EXPECT_EQ(transferredSerial(theName), kFeedSerial) << readFile(itsNamed.dir().file("named.log"));
        EXPECT_NE(conf().find("zone \"" + theName + "\";"), std::string::npos) << conf();
    }
    EXPECT_FALSE(theDelegate.zone(kMedium));
    const std::string theHighFile = theDelegate.zone(kHigh)->getZoneFile();
    for (int i = 0; i < 200 && !std::filesystem::exists(theHighFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(std::filesystem::exists(theHighFile)) << theHighFile;

    // Removing high only disables it: still configured and transferred, not applied.
    theDelegate.removeWardex("", {0});
    EXPECT_NE(conf().find("zone \"" + kHigh + "\" policy disabled"), std::string::npos) << conf();
    EXPECT_EQ(theDelegate.zone(kHigh)->getRPZActionOverride(), 8);
    EXPECT_EQ(itsNamed.serial(kHigh), kFeedSerial);
    // The quarter of an hour has not passed.
    theDelegate.cleanupDisabledWardexZones();
    ASSERT_TRUE(theDelegate.zone(kHigh));
    EXPECT_TRUE(std::filesystem::exists(theHighFile));

    // Given back: the same statement, the action written back, the refresh rewritten.
    theDelegate.addWardex("", settings({0}, 1, 600), theServers);
    EXPECT_EQ(occurrences(conf(), "zone \"" + kHigh + "\" {"), 1u) << conf();
    EXPECT_NE(conf().find("zone \"" + kHigh + "\" policy nxdomain"), std::string::npos) << conf();
    EXPECT_EQ(theDelegate.zone(kHigh)->getRPZActionOverride(), 1);
    qvProperties theOptions;
    theDelegate.getZoneOptions("", kHigh, theOptions);
    EXPECT_EQ(theOptions.getValue("max-refresh-time"), "600");
    theOptions.clear();
    theDelegate.getZoneOptions("", kLow, theOptions);
    EXPECT_EQ(theOptions.getValue("max-refresh-time"), "300");

    // Nothing to change: no file written, no reload.
    theDelegate.updateWardexFeeds("", {0, 2}, 600, settings({0, 2}, 1, 600), theServers);
    const std::string theSame = conf();
    const std::size_t theReloads = reloads(itsNamed);
    theDelegate.updateWardexFeeds("", {0, 2}, 600, settings({0, 2}, 1, 600), theServers);
    EXPECT_EQ(conf(), theSame);
    EXPECT_EQ(reloads(itsNamed), theReloads);
    // Only the refresh: every kept feed zone's options.
    theDelegate.updateWardexFeeds("", {0, 2}, 600, settings({0, 2}, 1, 900), theServers);
    for (const std::string& theName : {kHigh, kLow}) {
        theOptions.clear();
        theDelegate.getZoneOptions("", theName, theOptions);
        EXPECT_EQ(theOptions.getValue("min-refresh-time"), "900") << theName;
    }
    // PASSTHRU: both entries taken out and written anew, each pass-through feed entry in front of
    // the feed entries already there, so low (written second) now comes before high.
    ASSERT_LT(conf().find("zone \"" + kHigh + "\" policy"), conf().find("zone \"" + kLow + "\" policy")) << conf();
    theDelegate.updateWardexFeeds("", {0, 2}, 900, settings({0, 2}, 4, 900), theServers);
    const std::size_t theHighEntry = conf().find("zone \"" + kHigh + "\" policy passthru");
    const std::size_t theLowEntry = conf().find("zone \"" + kLow + "\" policy passthru");
    ASSERT_NE(theHighEntry, std::string::npos) << conf();
    ASSERT_NE(theLowEntry, std::string::npos) << conf();
    EXPECT_LT(theLowEntry, theHighEntry) << conf();
    int theCheck = -1;
    const std::string theCheckOutput = runCommand("/usr/bin/named-checkconf " + shellQuote(itsNamed.configPath()) + " 2>&1", &theCheck);
    EXPECT_EQ(theCheck, 0) << theCheckOutput;

    // Level unverified cannot be made (a plain zone has its name): medium, made before it in the
    // same call, goes again; the others stay.
    {
        LogCapture theLog;
        EXPECT_EQ(codeOf([&] { theDelegate.addWardex("", settings({1, 3}, 4, 900), theServers); }), 4610);
        EXPECT_TRUE(theLog->contains("Failed to create zone for Wardex feed \"" + kUnverified + "\"")) << theLog->all();
    }
    EXPECT_FALSE(theDelegate.zone(kMedium));
    EXPECT_EQ(conf().find(kMedium), std::string::npos) << conf();
    EXPECT_TRUE(theDelegate.zone(kHigh));
    EXPECT_FALSE(theDelegate.zone(kUnverified)->getIsRPZ());
    EXPECT_EQ(itsNamed.serial(kLow), kFeedSerial);
}

// The clean-up through the daemon: a quarter of an hour after the last disabling the zone goes
// with its file, and with the last feed zone the include file is emptied.
TEST_F(tyBIND9WardexChild, CleanupAQuarterOfAnHourLaterThroughTheDaemon) {
    const std::string kLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    ASSERT_TRUE(std::filesystem::exists(kLibrary)) << "libfaketime is missing: scripts/install-deps installs faketime";
    TempDir theClockDir;
    const std::string theClock = theClockDir.file("offset");
    writeFile(theClock, "+0\n");
    NamedDaemon theDaemon(itsNamed.configPath());
    theDaemon.itsEnvironment = {{"LD_PRELOAD", kLibrary},
                                {"FAKETIME_TIMESTAMP_FILE", theClock},
                                {"FAKETIME_NO_CACHE", "1"},
                                {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
    const char* theSanitizer = std::getenv("ASAN_OPTIONS");
    theDaemon.itsEnvironment["ASAN_OPTIONS"] =
        std::string(theSanitizer ? theSanitizer : "") + (theSanitizer && *theSanitizer ? ":" : "") + "verify_asan_link_order=0";
    // named-checkconf does not run behind libfaketime (it loops in clock_gettime): the check runs
    // with the preload taken away.
    theDaemon.itsPreferences = {{"adjustZTOnStartup", "no"},
                                {"named-checkconf", "/usr/bin/env -u LD_PRELOAD /usr/bin/named-checkconf " +
                                                        shellQuote(itsNamed.configPath())}};
    ASSERT_TRUE(theDaemon.start()) << theDaemon.err();
    const json theFirst = theDaemon.run(json::array({step("AddDNSServer", {{"server", localServerJson()}})}));
    ASSERT_EQ(theFirst.size(), 1u);
    ASSERT_EQ(theFirst[0]["error"], 0) << theFirst.dump() << theDaemon.err();
    const int theID = theFirst[0]["reply"]["server"]["serverID"];
    const std::string theFeedServer = "00000000000000000000ffff7f000003";
    const auto call = [&](const std::string& inName, const json& inFields) {
        const json theSteps = theDaemon.run(json::array({step(inName, inFields)}));
        return theSteps.empty() ? json{{"error", -1}} : theSteps[0];
    };

    const json theAdd = call("AddWardex", {{"serverID", theID}, {"view", ""}, {"levels", {0}}, {"action", 0},
                                           {"cnameDomain", ""}, {"refresh", 0}, {"servers", {theFeedServer}},
                                           {"keyTime", 1600000000}, {"keyName", itsKey.itsName},
                                           {"algorithm", itsKey.itsAlgorithm}, {"secret", itsKey.itsSecret}});
    ASSERT_EQ(theAdd["error"], 0) << theAdd.dump() << theDaemon.err();
    EXPECT_EQ(theDaemon.err().find(itsKey.itsSecret), std::string::npos);
    ASSERT_EQ(transferredSerial(kHigh), kFeedSerial) << readFile(itsNamed.dir().file("named.log"));
    const std::string theZoneFile = itsNamed.dir().file("slave/high.rpz.brindlemark-wdx.net");
    for (int i = 0; i < 200 && !std::filesystem::exists(theZoneFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(std::filesystem::exists(theZoneFile));

    const json theModify = call("ModifyWardex", {{"serverID", theID}, {"view", ""}, {"oldLevels", {0}}, {"oldRefresh", 0},
                                                 {"levels", {0}}, {"action", 0}, {"cnameDomain", ""}, {"refresh", 600},
                                                 {"servers", {theFeedServer}}});
    ASSERT_EQ(theModify["error"], 0) << theModify.dump() << theDaemon.err();
    EXPECT_NE(conf().find("max-refresh-time 600;"), std::string::npos) << conf();

    const json theRemove = call("RemoveWardex", {{"serverID", theID}, {"view", ""}, {"levels", {0}}});
    ASSERT_EQ(theRemove["error"], 0) << theRemove.dump();
    EXPECT_NE(conf().find("policy disabled"), std::string::npos) << conf();
    // Right after: nothing goes.
    ASSERT_EQ(call("CleanupDisabledWardexZones", {{"serverID", theID}})["error"], 0);
    EXPECT_NE(conf().find("zone \"" + kHigh + "\" {"), std::string::npos) << conf();
    writeFile(theClock, "+840\n");
    ASSERT_EQ(call("CleanupDisabledWardexZones", {{"serverID", theID}})["error"], 0);
    EXPECT_NE(conf().find("zone \"" + kHigh + "\" {"), std::string::npos) << "fourteen minutes are not enough";

    writeFile(theClock, "+960\n");
    const json theCleanup = call("CleanupDisabledWardexZones", {{"serverID", theID}});
    ASSERT_EQ(theCleanup["error"], 0) << theCleanup.dump() << theDaemon.err();
    EXPECT_EQ(conf().find(kHigh), std::string::npos) << conf();
    EXPECT_FALSE(std::filesystem::exists(theZoneFile));
    EXPECT_EQ(readFile(includeFile()), "");
    EXPECT_NE(conf().find(kIncludeFile), std::string::npos);
    // named no longer serves it (rndc fails on the moved clock; the signal told named).
    for (int i = 0; i < 100 && itsNamed.serial(kHigh) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(itsNamed.serial(kHigh), 0u);
    const json theList = call("GetZoneList", {{"serverID", theID}, {"reread", true}, {"first", false}, {"static", true},
                                              {"dynamic", true}});
    EXPECT_EQ(theList.dump().find(kHigh), std::string::npos) << theList.dump();
}
