// The local BIND 9 server through the real qvremoted and the independent protocol client: named
// runs from the configuration the daemon is given with -c, and dig and rndc judge the results.

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvClientRunner.h"
#include "support/qvNamedFixture.h"
#include "support/qvTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>

using namespace qvtest;
using json = nlohmann::json;

namespace {

constexpr const char* kZoneText =
    "$TTL 300\n@ IN SOA ns hostmaster 1 3600 600 86400 300\n@ IN NS ns\nns IN A 127.0.0.1\n";
const std::string kNoAddress(32, '0');

json localServer() {
    return {{"guid", "{00000000-0000-0000-0000-000000000000}"}, {"serverID", 0}, {"name", "local"},
            {"address", kNoAddress}, {"isLocal", 1}, {"serverType", 2}, {"serviceCode", 0},
            {"queryAddress", kNoAddress}, {"auxAddress", kNoAddress}, {"productName", ""}, {"auxText1", ""},
            {"auxText2", ""}, {"providerProperties", ""}, {"expandControlStatements", 0}, {"useTTLDirective", 0}};
}

json step(const std::string& inName, const json& inFields) { return json::array({inName, inFields}); }

std::string withSerial(int inSerial) {
    std::string theText = kZoneText;
    return theText.replace(theText.find(" 1 "), 3, " " + std::to_string(inSerial) + " ");
}

}  // namespace

TEST(tyBIND9Daemon, RegistersControlsAndReloadsTheLocalNamed) {
    NamedServer theNamed;
    theNamed.usePidFile();
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    theNamed.addZone({"a.test.", kZoneText, "", ""});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;

    TempDir theDir;
    const std::string theData = theDir.file("data");
    std::filesystem::create_directories(theData);
    std::filesystem::create_directories(theDir.file("root"));
    const std::uint16_t thePort = freePort();
    ChildProcess theDaemon(daemonBinary("qvremoted"),
                           {"-f", "-4", "-d", theData, "-p", std::to_string(thePort), "-ll", "5", "-c",
                            theNamed.configPath()},
                           theDir.str(), {{"VELMORA_DATA_ROOT", theDir.file("root")}});
    ASSERT_TRUE(theDaemon.waitForErr("Listening started on port [" + std::to_string(thePort) + "]."))
        << theDaemon.err();

    const std::string theZoneFile = theNamed.dir().file("db.a.test.zone");
    const auto run = [&](const json& inSteps) {
        const std::string theFile = theDir.file("steps.json");
        writeFile(theFile, inSteps.dump());
        const json theResult = runProtocolClient("dns", thePort, "--steps @" + shellQuote(theFile));
        EXPECT_TRUE(theResult.contains("steps")) << theResult.dump();
        return theResult.value("steps", json::array());
    };

    const json theFirst = run(json::array({step("AddDNSServer", {{"server", localServer()}})}));
    ASSERT_EQ(theFirst.size(), 1u);
    ASSERT_EQ(theFirst[0]["error"], 0) << theFirst.dump() << theDaemon.err();
    const json& theServer = theFirst[0]["reply"]["server"];
    EXPECT_EQ(theServer["serverType"], 2);
    EXPECT_EQ(theServer["serviceCode"], 64);
    EXPECT_EQ(theServer["productName"], "BIND 9");
    const int theID = theServer["serverID"];

    writeFile(theZoneFile, withSerial(2));
    const json theSteps = run(json::array({
        step("ServerStat", {{"serverID", theID}}),
        step("ServerReload", {{"serverID", theID}, {"flag", false}}),
        step("SetServerOptions", {{"serverID", theID}, {"flag", true}, {"options", {{"a", "1"}}}}),
        step("ReloadZone", {{"serverID", theID}, {"view", ""}, {"name", "none.test."}}),
    }));
    ASSERT_EQ(theSteps.size(), 4u);
    EXPECT_EQ(theSteps[0]["error"], 0) << theSteps[0].dump();
    std::map<std::string, std::string> theStatus;
    for (const json& thePair : theSteps[0]["reply"]["status"]) theStatus[thePair[0]] = thePair[1];
    const std::string theOracle = theNamed.rndc("status");
    ASSERT_FALSE(theStatus["version"].empty()) << theSteps[0].dump();
    EXPECT_NE(theOracle.find("version: " + theStatus["version"]), std::string::npos) << theOracle;
    EXPECT_NE(theOracle.find("server is up and running"), std::string::npos);
    EXPECT_EQ(theSteps[1]["error"], 0) << theSteps[1].dump();
    EXPECT_EQ(theNamed.serial("a.test."), 2u);
    EXPECT_EQ(theSteps[2]["error"], 2310);
    EXPECT_EQ(theSteps[3]["error"], 4609);

    writeFile(theZoneFile, withSerial(3));
    const json theZone = run(json::array({step("ReloadZone", {{"serverID", theID}, {"view", ""}, {"name", "a.test."}})}));
    ASSERT_EQ(theZone.size(), 1u);
    EXPECT_EQ(theZone[0]["error"], 0) << theZone.dump();
    EXPECT_EQ(theNamed.serial("a.test."), 3u);
    EXPECT_EQ(theDaemon.err().find("SIGHUP"), std::string::npos) << theDaemon.err();
}
