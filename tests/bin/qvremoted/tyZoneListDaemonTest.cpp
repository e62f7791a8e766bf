// The zone list, zone info and zone-error commands through the test build of the daemon. Their
// SOA queries go to port 53 of the server's query address, so the runner re-executes this binary
// in a private network namespace (loopback only) where named listens on 127.0.0.1:53.

#include "tyTestDaemonRun.h"

#include "support/qvNamedFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace qvtest;
using nlohmann::json;

namespace {

bool inZoneListNetwork() { return std::getenv("QV_ZONELIST_NETWORK") != nullptr; }

json cloudServer() {
    const std::string theNone(32, '0');
    return {{"guid", "{00000000-0000-0000-0000-000000000000}"}, {"serverID", 0}, {"name", "another"},
            {"address", theNone}, {"isLocal", 0}, {"serverType", 6}, {"serviceCode", 0}, {"queryAddress", theNone},
            {"auxAddress", theNone}, {"productName", ""}, {"auxText1", ""}, {"auxText2", ""},
            {"providerProperties", ""}, {"expandControlStatements", 0}, {"useTTLDirective", 0}};
}

json listing(int inServer) {
    return json::array({"GetZoneList", {{"serverID", inServer}, {"reread", false}, {"first", false}, {"static", true},
                                        {"dynamic", true}}});
}

// Adding another server starts a zone-error pass over every server; then GetZoneErrors until a
// finished pass answers (or its error does), within a generous bound.
json zoneErrorsOnceChecked(TestDaemonRun& ioDaemon, int inServer) {
    json theStep = ioDaemon.call("AddDNSServer", {{"server", cloudServer()}});
    if (theStep["error"] != 0) return theStep;
    for (int i = 0; i < 300; ++i) {
        theStep = ioDaemon.call("GetZoneErrors", {{"serverID", inServer}});
        if (theStep["error"] != 0 || (theStep.contains("reply") && theStep["reply"]["finished"] == 1)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return theStep;
}

const std::string kDynamicZone =
    "$TTL 3600\n"
    "@\tIN\tSOA\tns1.dyn.test. hostmaster.dyn.test. 17 3600 600 86400 300\n"
    "@\tIN\tNS\tns1\n"
    "ns1\tIN\tA\t192.0.2.1\n";
const std::string kStaticZone =
    "$TTL 3600\n"
    "@\tIN\tSOA\tns1.st.test. hostmaster.st.test. 3 3600 600 86400 300\n"
    "@\tIN\tNS\tns1\n"
    "ns1\tIN\tA\t192.0.2.1\n";

}  // namespace

TEST(tyZoneListDaemon, PrivateNetworkSuites) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private network namespace needs root";
    char theSelf[4096] = {};
    const ssize_t theLength = ::readlink("/proc/self/exe", theSelf, sizeof theSelf - 1);
    ASSERT_GT(theLength, 0);
    const std::string theCommand = "timeout 240 unshare -n sh -c 'ip link set lo up && exec env QV_ZONELIST_NETWORK=1 " +
                                   std::string(theSelf) + " --gtest_filter=tyZoneListDaemonChild.*' 2>&1";
    int theStatus = -1;
    const std::string theOutput = runCommand(theCommand, &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput;
    EXPECT_EQ(theOutput.find("[  SKIPPED ]"), std::string::npos) << theOutput;
    EXPECT_NE(theOutput.find("[  PASSED  ]"), std::string::npos) << theOutput;
}

class tyZoneListDaemonChild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inZoneListNetwork()) GTEST_FAIL() << "runs only inside tyZoneListDaemon.PrivateNetworkSuites";
    }
    // The local server made at start-up carries the zones and is asked at this address.
    json settings(const std::string& inQueryAddress) const {
        return {{"zoneWork", true},
                {"queryAddress", inQueryAddress},
                {"zoneCheck", true},
                {"zones",
                 {{{"name", "dyn.test."}, {"type", 0}, {"updateMode", 3}},
                  {{"name", "st.test."}, {"type", 0}, {"updateMode", 1}, {"file", itsFiles.file("db.st.test")}},
                  {{"name", "gone.test."}, {"type", 0}, {"updateMode", 3}}}}};
    }
    TempDir itsFiles;
};

TEST_F(tyZoneListDaemonChild, ListingInfoAndZoneErrorsFromNamed) {
    NamedServer theNamed;
    theNamed.usePort(53);
    theNamed.addZone({"dyn.test.", kDynamicZone, "any;", ""});
    theNamed.addZone({"st.test.", kStaticZone, "any;", ""});
    std::string theError;
    ASSERT_TRUE(theNamed.start(&theError)) << theError;
    writeFile(itsFiles.file("db.st.test"), kStaticZone);

    TestDaemonRun theDaemon(settings("127.0.0.1"));
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();
    const int theID = 1;

    const json theSteps = theDaemon.dns(json::array({
        listing(theID),
        json::array({"GetZoneInfo", {{"serverID", theID}, {"zone", zoneID("dyn.test.")}}}),
        json::array({"GetZoneInfo", {{"serverID", theID}, {"zone", zoneID("nowhere.test.")}}}),
    }));
    ASSERT_TRUE(theSteps.contains("steps")) << theSteps.dump();
    const json& s = theSteps["steps"];
    ASSERT_EQ(s.size(), 3u) << theSteps.dump();
    ASSERT_EQ(s[0]["error"], 0) << s[0].dump();
    EXPECT_EQ(s[0]["reply"]["views"], json::array({""}));
    const json& theZones = s[0]["reply"]["zones"];
    ASSERT_EQ(theZones.size(), 3u) << s[0].dump();
    // Key order: dyn, gone, st. The dynamic zone's serial is named's; a zone named does not serve
    // has none; the static zone has its file's time.
    EXPECT_EQ(theZones[0]["zoneID"]["name"], "dyn.test.");
    EXPECT_EQ(theZones[0]["serial"], "17") << s[0].dump() << theDaemon.log();
    EXPECT_EQ(theZones[1]["zoneID"]["name"], "gone.test.");
    EXPECT_EQ(theZones[1]["serial"], "");
    EXPECT_EQ(theZones[2]["zoneID"]["name"], "st.test.");
    EXPECT_NE(theZones[2]["timestamp"], 0);
    EXPECT_EQ(theZones[2]["serial"], "");
    ASSERT_EQ(s[1]["error"], 0) << s[1].dump();
    EXPECT_EQ(s[1]["reply"]["zone"]["serial"], "17");
    EXPECT_EQ(s[2]["error"], 4609) << s[2].dump();

    const json theErrors = zoneErrorsOnceChecked(theDaemon, theID);
    ASSERT_EQ(theErrors["error"], 0) << theErrors.dump();
    ASSERT_EQ(theErrors["reply"]["finished"], 1) << theErrors.dump();
    ASSERT_EQ(theErrors["reply"]["errors"].size(), 1u) << theErrors.dump();
    const json& theZoneError = theErrors["reply"]["errors"][0];
    EXPECT_EQ(theZoneError["zoneName"], "gone.test.");
    EXPECT_EQ(theZoneError["code"], 4746);
    EXPECT_EQ(theZoneError["message"], "Unable to do a SOA query for the zone \"gone.test.\" on server \"[servername]\".");
    EXPECT_EQ(theDaemon.stop(), 0) << theDaemon.log();
}

TEST_F(tyZoneListDaemonChild, AServerWithNothingBehindItsAddress) {
    TestDaemonRun theDaemon(settings("127.0.0.2"));
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();
    const int theID = 1;

    // Listed all the same, without serials.
    const json theList = theDaemon.call("GetZoneList", listing(theID)[1]);
    ASSERT_EQ(theList["error"], 0) << theList.dump();
    ASSERT_EQ(theList["reply"]["zones"].size(), 3u) << theList.dump();
    for (const json& theZone : theList["reply"]["zones"]) EXPECT_EQ(theZone["serial"], "") << theZone.dump();

    // The pass ends at the first zone, and GetZoneErrors answers with that error.
    const json theErrors = zoneErrorsOnceChecked(theDaemon, theID);
    EXPECT_EQ(theErrors["error"], 515) << theErrors.dump();
    EXPECT_EQ(theDaemon.stop(), 0) << theDaemon.log();
}
