// Disabling a zone of the local named through the real qvremoted and the independent protocol
// client, and enabling it again after the daemon restarted.

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvClientRunner.h"
#include "support/qvNamedFixture.h"
#include "support/qvTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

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

std::string status(const NamedServer& inNamed, const std::string& inZone) {
    const std::string theOutput = inNamed.dig(inZone + " SOA");
    const std::size_t theAt = theOutput.find("status: ");
    return theAt == std::string::npos ? theOutput : theOutput.substr(theAt + 8, theOutput.find(',', theAt) - theAt - 8);
}

}  // namespace

TEST(tyBIND9DisableDaemon, ADisabledZoneStaysDisabledAcrossRestarts) {
    NamedServer theNamed;
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    theNamed.addZone({"a.test.", kZoneText, "", ""});
    theNamed.addZone({"b.test.", kZoneText, "", ""});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;

    TempDir theDir;
    const std::string theData = theDir.file("data");
    std::filesystem::create_directories(theData);
    std::filesystem::create_directories(theDir.file("root"));
    const std::uint16_t thePort = freePort();
    const auto start = [&] {
        auto theDaemon = std::make_unique<ChildProcess>(
            daemonBinary("qvremoted"),
            std::vector<std::string>{"-f", "-4", "-d", theData, "-p", std::to_string(thePort), "-ll", "5", "-c",
                                     theNamed.configPath()},
            theDir.str(), std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", theDir.file("root")}});
        EXPECT_TRUE(theDaemon->waitForErr("Listening started on port [" + std::to_string(thePort) + "]."))
            << theDaemon->err();
        return theDaemon;
    };
    const auto run = [&](const json& inSteps) {
        const std::string theFile = theDir.file("steps.json");
        writeFile(theFile, inSteps.dump());
        const json theResult = runProtocolClient("dns", thePort, "--steps @" + shellQuote(theFile));
        EXPECT_TRUE(theResult.contains("steps")) << theResult.dump();
        return theResult.value("steps", json::array());
    };

    auto theDaemon = start();
    const json theFirst = run(json::array({step("AddDNSServer", {{"server", localServer()}})}));
    ASSERT_EQ(theFirst.size(), 1u);
    ASSERT_EQ(theFirst[0]["error"], 0) << theFirst.dump() << theDaemon->err();
    const int theID = theFirst[0]["reply"]["server"]["serverID"];
    const auto enable = [&](const std::string& inZone, bool inEnable) {
        const json theSteps =
            run(json::array({step("EnableZone", {{"serverID", theID}, {"view", ""}, {"name", inZone}, {"enable", inEnable}})}));
        return theSteps.empty() ? -1 : theSteps[0].value("error", -1);
    };
    EXPECT_EQ(enable("a.test.", false), 0);
    EXPECT_EQ(status(theNamed, "a.test."), "REFUSED");
    EXPECT_EQ(status(theNamed, "b.test."), "NOERROR");
    EXPECT_EQ(enable("none.test.", false), 4609);

    theDaemon.reset();
    theDaemon = start();
    EXPECT_EQ(status(theNamed, "a.test."), "REFUSED");
    EXPECT_EQ(enable("a.test.", true), 0) << theDaemon->err();
    EXPECT_EQ(status(theNamed, "a.test."), "NOERROR");

    // The transfer list gains localhost once; the second request changes nothing.
    const json theAdjust = run(json::array({step("AdjustZoneTransfer", {{"serverID", theID}, {"view", ""}, {"name", "b.test."}}),
                                            step("AdjustZoneTransfer", {{"serverID", theID}, {"view", ""}, {"name", "b.test."}})}));
    ASSERT_EQ(theAdjust.size(), 2u);
    EXPECT_EQ(theAdjust[0]["error"], 0) << theAdjust.dump();
    EXPECT_EQ(theAdjust[0]["reply"]["changed"], 1) << theAdjust.dump();
    EXPECT_EQ(theAdjust[1]["reply"]["changed"], 0) << theAdjust.dump();
    EXPECT_NE(readFile(theNamed.configPath()).find("localhost"), std::string::npos);
}

TEST(tyBIND9DisableDaemon, TheResolverCacheOverTheWire) {
    NamedServer theAuthority;
    theAuthority.addZone({"example.com.", std::string(kZoneText) + "www IN A 192.0.2.80\n", "", ""});
    std::string theWhy;
    ASSERT_TRUE(theAuthority.start(&theWhy)) << theWhy;
    NamedServer theResolver;
    theResolver.enableControls(theResolver.addKey("rndc-key", "hmac-sha256"));
    theResolver.appendConfig("view \"internal\" {\n  recursion yes;\n  forward only;\n  forwarders { 127.0.0.1 port " +
                             std::to_string(theAuthority.port()) + "; };\n};\n");
    ASSERT_TRUE(theResolver.start(&theWhy)) << theWhy;
    ASSERT_NE(theResolver.dig("www.example.com. A").find("192.0.2.80"), std::string::npos);

    TempDir theDir;
    const std::string theData = theDir.file("data");
    std::filesystem::create_directories(theData);
    std::filesystem::create_directories(theDir.file("root"));
    const std::uint16_t thePort = freePort();
    ChildProcess theDaemon(daemonBinary("qvremoted"),
                           {"-f", "-4", "-d", theData, "-p", std::to_string(thePort), "-ll", "5", "-c",
                            theResolver.configPath()},
                           theDir.str(), {{"VELMORA_DATA_ROOT", theDir.file("root")}});
    ASSERT_TRUE(theDaemon.waitForErr("Listening started on port [" + std::to_string(thePort) + "]."))
        << theDaemon.err();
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
    const int theID = theFirst[0]["reply"]["server"]["serverID"];
    const json theSearch = run(json::array(
        {step("GetDNSRecordsInCache", {{"serverID", theID}, {"view", ""}, {"number", 0}, {"name", "example.com."}})}));
    ASSERT_EQ(theSearch.size(), 1u);
    EXPECT_EQ(theSearch[0]["error"], 0) << theSearch.dump() << theDaemon.err();
    const std::string theText = theSearch.dump();
    EXPECT_NE(theText.find("www.example.com."), std::string::npos) << theText;
    EXPECT_NE(theText.find("192.0.2.80"), std::string::npos) << theText;
    EXPECT_NE(theText.find("internal"), std::string::npos) << theText;
}
