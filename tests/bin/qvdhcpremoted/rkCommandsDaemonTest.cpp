// The DHCP command frame end to end: the real qvdhcpremoted on loopback with its stand-in
// delegates, driven by the independent request and reply forms of tests/support/dhcp_forms.py.

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvSshdFixture.h"
#include "support/qvAwsWorld.h"
#include "support/qvClientRunner.h"
#include "support/qvKeaFixture.h"
#include "rkDaemonProcess.h"
#include "support/qvDhcpSession.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

const std::string kProgram = qvtest::daemonBinary("qvdhcpremoted");

class DhcpDaemon {
public:
    explicit DhcpDaemon(const std::vector<std::pair<std::string, std::string>>& inPreferences = {}) {
        std::filesystem::create_directories(itsDir.file("data"));
        if (!inPreferences.empty())
            qvtest::writeFile(itsDir.file("data/preferences.cfg"), qvtest::preferenceFile(inPreferences));
    }
    bool start() {
        itsPort = qvtest::freePort();
        std::map<std::string, std::string> theEnvironment = environment;
        theEnvironment["VELMORA_DATA_ROOT"] = itsDir.file("root");
        return itsProcess.start(kProgram, qvtest::dhcpDaemonArguments(itsPort, itsDir), itsDir.str(), theEnvironment,
                                itsPort);
    }
    int stop() { return itsProcess.stop(); }
    std::string log() const { return itsProcess.log(); }
    // Added to the daemon's environment (a preloaded clock, for one).
    std::map<std::string, std::string> environment;

    // The steps' replies after Login (or without it), after checking that every step answered.
    json replies(const json& inSteps, bool inLogin = true) const {
        return qvtest::dhcpSessionReplies(itsPort, inSteps,
                                          itsDir.file("steps-" + std::to_string(itsSessions++) + ".json"), std::string(),
                                          inLogin ? std::string() : std::string(" --no-login"));
    }

private:
    qvtest::TempDir itsDir;
    rktest::DaemonProcess itsProcess;
    std::uint16_t itsPort = 0;
    mutable int itsSessions = 0;
};

json serverRecord(int inType, int inSubType, int inCloud, const std::string& inName, const std::string& inAddress,
                  const std::string& inSecret = std::string(), const std::string& inProperties = std::string()) {
    return {{"id", 0xFFFFFFFFu}, {"name", inName},     {"address", inAddress}, {"local", false},
            {"versionText", ""}, {"serverType", inType}, {"serverSubType", inSubType}, {"cloudType", inCloud},
            {"manageIPv6", true}, {"value1", 0},        {"value2", 0},          {"text1", "admin"},
            {"text2", inSecret}, {"text3", inSecret},    {"text4", inProperties},  {"running", false}};
}

using qvtest::step;

json network() {
    return {{"name", "net"}, {"id", "vpc-1"}, {"ranges", json::array({json::array({"10.0.0.0", "10.0.255.255"})})},
            {"properties", json::object()}};
}

json subnet() {
    return {{"name", "sub"},         {"id", "subnet-1"},          {"address", "10.0.1.0"},
            {"lastAddress", "10.0.1.255"}, {"scopeInfo", nullptr}, {"networkText", "vpc-1"},
            {"properties", json::object()}};
}

json fileRecord() {
    return {{"date", {19, 12, 2026}}, {"time", {10, 0, 0, 0}}, {"name", "dhcpd.conf"}, {"contents", "6f7074"},
            {"flag", false}};
}

// Every command of the frame with a server id, its arguments for that id and the text that a
// server id nobody registered gets.
struct Built {
    const char* name;
    json args;
    const char* missing;
};

std::vector<Built> builtCommands(std::uint32_t inID) {
    const char* kServer = "Server not found.";
    const char* kDelegate = "Delegate not found.";
    return {
        {"DHCPConfigBackup", {{"serverID", inID}}, kServer},
        {"GetServiceStatus", {{"serverID", inID}}, kServer},
        {"SetServiceStatus", {{"serverID", inID}, {"action", 1}}, kServer},
        {"GetServerPropertiesInfo", {{"serverID", inID}}, kServer},
        {"GetServerProperties", {{"serverID", inID}}, kServer},
        {"SetServerProperties",
         {{"serverID", inID}, {"values", json::array({{{"id", "authoritative"}, {"value", "1"}, {"flag", false}}})}},
         kServer},
        {"RestartServer", {{"serverID", inID}}, kServer},
        {"GetPeerInfo", {{"serverID", inID}, {"family", 4}}, kServer},
        {"GetVendorAndUserClasses", {{"serverID", inID}, {"family", 4}}, kServer},
        {"GetAdvancedServerOptions", {{"serverID", inID}}, kServer},
        {"SetAdvancedServerOptions", {{"serverID", inID}, {"files", json::array({fileRecord()})}}, kServer},
        {"GetNetworks", {{"serverID", inID}}, kDelegate},
        {"CreateNetwork", {{"serverID", inID}, {"network", network()}}, kDelegate},
        {"DeleteNetwork", {{"serverID", inID}, {"network", network()}}, kDelegate},
        {"GetSubnets", {{"serverID", inID}, {"network", network()}}, kDelegate},
        {"CreateSubnet", {{"serverID", inID}, {"subnet", subnet()}}, kDelegate},
        {"DeleteSubnet", {{"serverID", inID}, {"subnet", subnet()}}, kDelegate},
        {"GetClients", {{"serverID", inID}, {"subnet", subnet()}, {"flag", 1}}, kDelegate},
        {"FullSync", {{"serverID", inID}}, kDelegate},
        {"DiscoverCloudAccounts", {{"serverID", inID}, {"settings", "{\"accessKeyID\":\"k\"}"}}, kServer},
    };
}

std::size_t countOf(const std::string& inText, const std::string& inPart) {
    std::size_t theCount = 0;
    for (std::size_t thePos = inText.find(inPart); thePos != std::string::npos; thePos = inText.find(inPart, thePos + 1))
        ++theCount;
    return theCount;
}

const std::map<std::string, int> kLevels = {
    {"DHCPConfigBackup", 4}, {"GetServiceStatus", 4}, {"SetServiceStatus", 4}, {"GetServerPropertiesInfo", 4},
    {"GetServerProperties", 4}, {"SetServerProperties", 3}, {"RestartServer", 3}, {"GetPeerInfo", 4},
    {"GetVendorAndUserClasses", 4}, {"GetAdvancedServerOptions", 4}, {"SetAdvancedServerOptions", -1},
    {"GetNetworks", 4}, {"CreateNetwork", -1}, {"DeleteNetwork", -1}, {"GetSubnets", 4}, {"CreateSubnet", -1},
    {"DeleteSubnet", -1}, {"GetClients", 4}, {"FullSync", 4}, {"DiscoverCloudAccounts", -1},
};

// A kea-dhcp4 with a Control Agent in front of it, for the daemon's Kea delegate.
struct KeaBehindAgent {
    // inEdit changes the service's configuration before it starts; it gets the agent's port.
    explicit KeaBehindAgent(const std::string& inUser = std::string(), const std::string& inPassword = std::string(),
                            const std::function<void(json&, std::uint16_t)>& inEdit = {}) {
        if (inEdit) inEdit(itsKea.service(), itsAgent.port());
        std::string theError;
        EXPECT_TRUE(itsKea.start(&theError)) << theError;
        itsAgent.addService(4, itsKea.socketPath());
        if (!inUser.empty()) itsAgent.addClient(inUser, inPassword);
        EXPECT_TRUE(itsAgent.start(&theError)) << theError;
    }
    // The file Kea wrote is one kea-dhcp4 -t takes.
    void checkFile() {
        std::string theOutput;
        EXPECT_TRUE(itsKea.check(json::parse(qvtest::readFile(itsKea.configPath())), &theOutput)) << theOutput;
    }
    qvtest::KeaServer itsKea{4};
    qvtest::KeaAgent itsAgent;
};

json keaRecord(const std::string& inName, const std::string& inUser, const std::string& inPassword, bool inSix) {
    json theRecord = serverRecord(4, 50, 0, inName, "127.0.0.1");
    theRecord["text1"] = inUser;
    theRecord["text2"] = inPassword;
    theRecord["manageIPv6"] = inSix;
    return theRecord;
}

}  // namespace

TEST(rkCommandsDaemon, TheCommandPatternOverEveryCommand) {
    DhcpDaemon theDaemon;
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const std::uint32_t kUnknown = 999999;

    // Before Login no DHCP command runs.
    const json theRefused = theDaemon.replies(json::array({step("GetServiceStatus", {{"serverID", 1}})}), false);
    ASSERT_EQ(theRefused.size(), 1u);
    EXPECT_EQ(theRefused[0]["error"], 770) << theRefused.dump();

    json theSteps = json::array();
    const std::vector<Built> theCommands = builtCommands(kUnknown);
    for (const Built& theCommand : theCommands) theSteps.push_back(step(theCommand.name, theCommand.args));
    for (const Built& theCommand : theCommands) theSteps.push_back({{"cuts", theCommand.name}, {"args", theCommand.args}});
    // The requests without a server id, cut as well.
    const json kSystemCuts[] = {
        {{"cuts", "SetSystemSettings"}, {"args", {{"settings", {{"checkLeaseNames", "0"}}}}}},
        {{"cuts", "GetDHCPServerInfo"}, {"args", {{"server", serverRecord(2, 30, 0, "isc", "127.0.0.1")}}}},
        {{"cuts", "ProbeDHCPServer"}, {"args", {{"unused", 0}, {"address", "127.0.0.1"}, {"text", "probe"}}}},
    };
    for (const json& theCut : kSystemCuts) theSteps.push_back(theCut);
    theSteps.push_back(step("GetSystemSettings"));
    // The types inside the ranges that no command answers; the connection serves on.
    for (const int theGap : {24642, 24643, 24667, 24668, 24669, 24681, 24682, 24683, 24684, 24689, 25125})
        theSteps.push_back({{"type", theGap}, {"hex", "00000001"}});
    theSteps.push_back(step("GetServiceStatus", {{"serverID", kUnknown}}));

    const json theReplies = theDaemon.replies(theSteps);
    ASSERT_EQ(theReplies.size(), theSteps.size());
    std::size_t theIndex = 0;
    for (const Built& theCommand : theCommands) {
        const json& theReply = theReplies[theIndex++];
        SCOPED_TRACE(std::string(theCommand.name) + " " + theReply.dump());
        EXPECT_EQ(theReply["error"], 288);
        EXPECT_EQ(theReply["message"]["text"], theCommand.missing);
    }
    std::size_t theCuts = 0;
    for (std::size_t i = 0; i < theCommands.size() + std::size(kSystemCuts); ++i) {
        const json& theReply = theReplies[theIndex++];
        SCOPED_TRACE(theReply.dump());
        for (const json& theCut : theReply["cuts"]) {
            ++theCuts;
            EXPECT_EQ(theCut["error"], 261);
            const std::string theWhere = theCut["message"]["params"].value("e", "");
            EXPECT_TRUE(theWhere == "qvNetReader::getData" || theWhere == "qvNetReader::getConstString") << theWhere;
        }
    }
    EXPECT_EQ(theCuts, 38u);  // one for each field of the 23 requests
    // Nothing of the cut settings request was taken.
    const json& theSettings = theReplies[theIndex++];
    ASSERT_EQ(theSettings["error"], 0) << theSettings.dump();
    EXPECT_EQ(theSettings["reply"]["settings"]["checkLeaseNames"], "1");
    for (int i = 0; i < 11; ++i) {
        const json& theReply = theReplies[theIndex++];
        EXPECT_NE(theReply["error"], 0) << theReply.dump();
        EXPECT_NE(theReply["message"]["text"].get<std::string>().find("is not supported"), std::string::npos)
            << theReply.dump();
    }
    EXPECT_EQ(theReplies[theIndex++]["error"], 288);

    EXPECT_EQ(theDaemon.stop(), 0);
    const std::string theLog = theDaemon.log();
    // One request line for each whole request, none for a cut one; none at all for the silent
    // commands.
    for (const Built& theCommand : theCommands) {
        const int theLevel = kLevels.at(theCommand.name);
        // GetServiceStatus is asked once more after the unregistered types.
        const std::size_t theWhole = std::string(theCommand.name) == "GetServiceStatus" ? 2u : 1u;
        EXPECT_EQ(countOf(theLog, std::string(theCommand.name) + ": Request from"), theLevel < 0 ? 0u : theWhole)
            << theCommand.name;
    }
    EXPECT_EQ(countOf(theLog, "Set server options request from"), 1u);
    EXPECT_EQ(countOf(theLog, "SetSystemSettings: Request from"), 0u);
    EXPECT_EQ(countOf(theLog, "GetDHCPServerInfo: Request from"), 0u);
    EXPECT_NE(theLog.find("Syncing service ID 999999"), std::string::npos);
}

TEST(rkCommandsDaemon, ServerServiceSettingsNetworkAndJsonAnswers) {
    KeaBehindAgent theKeaSite;
    const std::string kSecret = "pw-Zq81-never-logged";
    // The router servers are real delegates: they log in to a stand-in router that accepts them.
    qvtest::SshdServer theRouter("admin", kSecret);
    std::string theRouterError;
    ASSERT_TRUE(theRouter.start(&theRouterError)) << theRouterError;
    theRouter.setState({{"hostname", "R1"}, {"domain", json::array({json::array({"ip domain name", "example.com"})})},
                        {"knobs", {{"first_prompt", "privileged"}, {"version", "15.0(1)M"}}}});
    ::setenv("VELMORA_IOS_SSH_PORT", std::to_string(theRouter.port()).c_str(), 1);
    DhcpDaemon theDaemon({{"keaControlAgentPort", std::to_string(theKeaSite.itsAgent.port())},
                          {"SSHKnownHostsFile", theRouter.writeKnownHosts(theRouter.knownHostsLine())}});
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    ::unsetenv("VELMORA_IOS_SSH_PORT");

    const json theRegistration = theDaemon.replies(json::array({
        // A stand-in server: the ISC DHCP delegate is a real one, tested with its own files.
        step("GetDHCPServerInfo", {{"server", serverRecord(3, 30, 0, "isc-1", "127.0.0.1", kSecret)}}),
        step("GetDHCPServerInfo", {{"server", serverRecord(3, 30, 0, "isc-1", "127.0.0.1", kSecret)}}),
        step("GetDHCPServerInfo", {{"server", keaRecord("kea-1", "admin", "", false)}}),
        step("GetDHCPServerInfo", {{"server", serverRecord(3, 0, 0, "ios-1", "127.0.0.2", kSecret)}}),
        // The Azure network delegate is a real one: without its account settings it does not register.
        step("GetDHCPServerInfo", {{"server", serverRecord(0, 0, 3, "azure-1", "")}}),
    }));
    ASSERT_EQ(theRegistration.size(), 5u);
    EXPECT_EQ(theRegistration[4]["error"], 522) << theRegistration[4].dump();
    for (int i = 0; i < 4; ++i) {
        const json& theReply = theRegistration[i];
        ASSERT_EQ(theReply["error"], 0) << theReply.dump();
        EXPECT_TRUE(theReply["consumed"].get<bool>());
        EXPECT_EQ(theReply["reply"]["warning"], "");
    }
    const std::uint32_t theISC = theRegistration[0]["reply"]["server"]["id"];
    EXPECT_EQ(theRegistration[1]["reply"]["server"]["id"], theISC);
    EXPECT_EQ(theRegistration[0]["reply"]["server"]["name"], "isc-1");
    const std::uint32_t theKea = theRegistration[2]["reply"]["server"]["id"];
    const std::uint32_t theRemoved = theRegistration[3]["reply"]["server"]["id"];
    EXPECT_NE(theKea, theISC);

    const json kFirst = {{"checkLeaseNames", "0"}};
    const json kSecond = {{"checkPoolCollisions", "0"}};
    const json theSteps = json::array({
        step("GetServiceStatus", {{"serverID", theISC}}),                                    // 0
        step("SetServiceStatus", {{"serverID", theKea}, {"action", 1}}),                     // 1
        step("GetVendorAndUserClasses", {{"serverID", theISC}, {"family", 4}}),              // 2
        step("DHCPConfigBackup", {{"serverID", theISC}}),                                    // 3
        step("ProbeDHCPServer", {{"unused", 7}, {"address", "127.0.0.1"}, {"text", "x"}}),   // 4
        step("GetSystemSettings"),                                                           // 5
        step("SetSystemSettings", {{"settings", kFirst}}),                                   // 6
        step("SetSystemSettings", {{"settings", kSecond}}),                                  // 7
        step("GetSystemSettings"),                                                           // 8
        step("RemoveServer", {{"serverID", 424242}}),                                        // 9
        step("RemoveServer", {{"serverID", theRemoved}}),                                     // 10
        step("GetServiceStatus", {{"serverID", theRemoved}}),                                 // 11
        step("GetNetworks", {{"serverID", theISC}}),                                         // 12
        step("CreateSubnet", {{"serverID", theKea}, {"subnet", subnet()}}),                  // 13
        step("GetSubnets", {{"serverID", theKea}, {"network", nullptr}}),                    // 14
        step("FullSync", {{"serverID", theKea}}),                                            // 15
        step("DiscoverCloudAccounts", {{"serverID", theISC}, {"settings", "{}"}}),           // 16
        step("DiscoverCloudAccounts", {{"serverID", theKea}, {"settings", "{}"}}),           // 17
        {{"json", "GetServerPropertiesAsJson"}, {"text", "{}"}, {"server", theISC}},         // 18
        {{"json", "SetServerPropertiesAsJson"}, {"text", "{}"}, {"server", theISC}},         // 19
        {{"json", "SendKeaCommand"}, {"text", "{\"command\":\"x\"}"}, {"server", theISC}},   // 20
        {{"json", "getServerPropertiesAsJson"}, {"text", "{}"}, {"server", theISC}},         // 21
        {{"json", "SendKeaCommand"}, {"text", "{not json"}, {"server", theKea}},             // 22
        step("SetAdvancedServerOptions", {{"serverID", theISC}, {"files", json::array()}}),  // 23
        step("GetServerProperties", {{"serverID", theISC}}),                                 // 24
        step("RestartServer", {{"serverID", theKea}}),                                       // 25
        {{"command", "GetServiceStatus"}, {"args", {{"serverID", theISC}}}, {"extra", "0102"}},  // 26
    });
    const json r = theDaemon.replies(theSteps);
    ASSERT_EQ(r.size(), theSteps.size());
    auto refusal = [&](int i, int inCode, const std::string& inText) {
        SCOPED_TRACE(std::to_string(i) + " " + r[i].dump());
        EXPECT_EQ(r[i]["error"], inCode);
        EXPECT_EQ(r[i]["message"].value("text", "<none>"), inText);
    };
    EXPECT_EQ(r[0]["error"], 0);
    EXPECT_EQ(r[0]["reply"]["status"], 1);  // the router answers
    refusal(1, 293, "");
    EXPECT_EQ(r[2]["error"], 0);
    EXPECT_EQ(r[2]["data_hex"], "0000000000000000");
    EXPECT_EQ(r[3]["error"], 0);
    EXPECT_EQ(r[3]["size"], 0);
    EXPECT_EQ(r[4]["error"], 1281);
    EXPECT_EQ(r[4]["message"].value("text", "<none>"), "");
    // The second settings request sets the first one's setting back to its default.
    json theExpected = r[5]["reply"]["settings"];
    ASSERT_EQ(theExpected["checkPoolCollisions"], "1") << r[5].dump();
    theExpected["checkPoolCollisions"] = "0";
    EXPECT_EQ(r[6]["error"], 0);
    EXPECT_EQ(r[7]["error"], 0);
    EXPECT_EQ(r[8]["reply"]["settings"], theExpected);
    EXPECT_EQ(r[9]["error"], 0);
    EXPECT_EQ(r[9]["size"], 0);
    EXPECT_EQ(r[10]["error"], 0);
    refusal(11, 288, "Server not found.");
    refusal(12, 293, "This net request is not implemented for this service type");
    refusal(13, 293, "This net request is not implemented for this service type");
    refusal(14, 293, "This net request is not implemented for this service type");
    refusal(15, 293, "FullSync not implemented for this service type");
    refusal(16, 288, "Server not found.");
    refusal(17, 288, "Server not found.");
    EXPECT_EQ(r[18]["error"], 0);
    EXPECT_EQ(r[18]["text"], "null");
    refusal(19, 293, "");
    EXPECT_EQ(r[20]["error"], 517);
    refusal(21, 771, "Unknown command: \"$c\"");
    EXPECT_EQ(r[21]["message"]["params"]["c"], "getServerPropertiesAsJson");
    EXPECT_EQ(r[22]["error"], 1812);
    EXPECT_EQ(r[22]["message"]["text"], "Error parsing json request: $e");
    refusal(23, 293, "");
    EXPECT_EQ(r[24]["error"], 0);
    EXPECT_TRUE(r[24]["consumed"].get<bool>());
    EXPECT_EQ(r[25]["error"], 0);
    EXPECT_EQ(r[26]["error"], 0);
    EXPECT_EQ(r[26]["reply"]["status"], 1);

    EXPECT_EQ(theDaemon.stop(), 0);
    const std::string theLog = theDaemon.log();
    EXPECT_EQ(theLog.find(kSecret), std::string::npos);
    EXPECT_NE(theLog.find("GetDHCPServerInfo: Request from ["), std::string::npos);
    EXPECT_EQ(theLog.find("CreateSubnet: Request"), std::string::npos);
    EXPECT_EQ(theLog.find("DiscoverCloudAccounts: Request"), std::string::npos);
    EXPECT_NE(theLog.find("Set server options request from ["), std::string::npos);
    EXPECT_EQ(theLog.find("Server options changed by"), std::string::npos);
    EXPECT_NE(theLog.find("RestartServer: Request from ["), std::string::npos);
    EXPECT_NE(theLog.find("Offending command: \"inReader.good() && (inReader.count() == inReader.size())\""),
              std::string::npos);
}

TEST(rkCommandsDaemon, DiscoverCloudAccountsThroughAnAWSServer) {
    // Signing dates must not follow the local zone.
    ::setenv("TZ", "America/Los_Angeles", 1);
    ::tzset();
    awstest::World theWorld(2);
    DhcpDaemon theDaemon({{"CAFile", theWorld.caFile()}});
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const std::string theSettings =
        json{{"accessKeyID", theWorld.userKey()}, {"secretAccessKey", theWorld.userSecret()}}.dump();
    // The AWS network delegate signs in when it registers, trusting the test CA of the settings.
    const json theRegistration = theDaemon.replies(json::array({
        step("SetSystemSettings", {{"settings", {{"SSLCARootCertificate", theWorld.caFile()}}}}),
        step("GetDHCPServerInfo", {{"server", serverRecord(0, 0, 4, "aws-1", "", "", theSettings)}}),
    }));
    ASSERT_EQ(theRegistration.size(), 2u);
    ASSERT_EQ(theRegistration[0]["error"], 0) << theRegistration.dump();
    ASSERT_EQ(theRegistration[1]["error"], 0) << theRegistration.dump();
    const std::uint32_t theAWS = theRegistration[1]["reply"]["server"]["id"];

    // Bad settings texts that hold the secret: refused without repeating it.
    const std::string theBroken = "{\"secretAccessKey\":\"" + theWorld.userSecret() + "\",";
    const std::string theMissing = json{{"secretAccessKey", theWorld.userSecret()}}.dump();
    const json r = theDaemon.replies(json::array({
        step("DiscoverCloudAccounts", {{"serverID", theAWS}, {"settings", theSettings}}),
        step("DiscoverCloudAccounts", {{"serverID", theAWS}, {"settings", theBroken}}),
        step("DiscoverCloudAccounts", {{"serverID", theAWS}, {"settings", theMissing}}),
    }));
    ASSERT_EQ(r.size(), 3u);
    ASSERT_EQ(r[0]["error"], 0) << r[0].dump();
    EXPECT_TRUE(r[0]["consumed"].get<bool>());
    const json& theAccounts = r[0]["reply"]["result"]["accounts"];
    ASSERT_FALSE(theAccounts.empty()) << r[0].dump();
    EXPECT_EQ(theAccounts[0]["accountId"], 123456789012ull);
    for (int i = 1; i < 3; ++i) {
        EXPECT_NE(r[i]["error"], 0) << r[i].dump();
        EXPECT_EQ(r[i]["message"].dump().find(theWorld.userSecret()), std::string::npos) << r[i].dump();
    }

    EXPECT_EQ(theDaemon.stop(), 0);
    const std::string theLog = theDaemon.log();
    EXPECT_NE(theLog.find("AWSAccountDiscovery"), std::string::npos) << theLog;
    EXPECT_EQ(theLog.find(theWorld.userSecret()), std::string::npos);
    EXPECT_EQ(theLog.find("secretAccessKey"), std::string::npos);
    EXPECT_EQ(theLog.find("DiscoverCloudAccounts: Request"), std::string::npos);
}

TEST(rkCommandsDaemon, KeaRegistrationAndPassthrough) {
    const std::string kPassword = "Agent-pw-never-logged-4f";
    KeaBehindAgent theSite("kea-admin", kPassword);
    DhcpDaemon theDaemon({{"keaControlAgentPort", std::to_string(theSite.itsAgent.port())}});
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();

    const json r = theDaemon.replies(json::array({
        step("GetDHCPServerInfo", {{"server", keaRecord("kea-a", "kea-admin", "wrong", false)}}),   // 0
        step("GetDHCPServerInfo", {{"server", keaRecord("kea-a", "kea-admin", kPassword, false)}}),  // 1
        step("GetDHCPServerInfo", {{"server", keaRecord("kea-a", "kea-admin", kPassword, true)}}),   // 2
        step("GetDHCPServerInfo", {{"server", keaRecord("kea-a", "kea-admin", kPassword, false)}}),  // 3
    }));
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0]["error"], 522) << r[0].dump();
    EXPECT_EQ(r[0]["message"].value("text", ""), "Failed to initialize service: Unable to connect to Kea Control Agent.");
    ASSERT_EQ(r[1]["error"], 0) << r[1].dump();
    const std::uint32_t theKea = r[1]["reply"]["server"]["id"];
    EXPECT_EQ(r[1]["reply"]["server"]["serverType"], 4);
    EXPECT_EQ(r[1]["reply"]["server"]["serverSubType"], 50);
    // DHCPv6 managed, but the agent forwards to no DHCPv6 service: refused, the known one kept.
    EXPECT_EQ(r[2]["error"], 522) << r[2].dump();
    EXPECT_EQ(r[2]["message"].value("text", ""),
              "Failed to initialize service: The Kea Control Agent is failing to communicate with its DHCPv6 service. "
              "Either fix the configuration problem or exclude management of DHCPv6 for this service.");
    EXPECT_EQ(r[3]["reply"]["server"]["id"], theKea);

    const json p = theDaemon.replies(json::array({
        {{"json", "SendKeaCommand"}, {"text", R"({"command":"config-get"})"}, {"server", theKea}},
        {{"json", "SendKeaCommand"}, {"text", R"({"command":"list-commands","service":["DHCP4"]})"}, {"server", theKea}},
        {{"json", "SendKeaCommand"}, {"text", R"({"command":"rm -rf"})"}, {"server", theKea}},
        {{"json", "SendKeaCommand"}, {"text", R"({"command":"lease4-get-all"})"}, {"server", theKea}},
    }));
    ASSERT_EQ(p.size(), 4u);
    ASSERT_EQ(p[0]["error"], 0) << p[0].dump();
    EXPECT_TRUE(json::parse(p[0]["text"].get<std::string>()).contains("Dhcp4"));
    ASSERT_EQ(p[1]["error"], 0) << p[1].dump();
    const json theCommands = json::parse(p[1]["text"].get<std::string>());
    EXPECT_NE(std::find(theCommands.begin(), theCommands.end(), "lease4-get-all"), theCommands.end());
    EXPECT_EQ(p[2]["error"], 2049);
    EXPECT_EQ(p[2]["message"].value("text", ""), "Invalid REST Command");
    EXPECT_EQ(p[3]["error"], 5379) << p[3].dump();

    // The peers are asked as the HA hook would ask them, without credentials: an agent that wants
    // them refuses the relationship before anything is written.
    json theRelationship = {{"name", "pair"}, {"primaryServer", "kea-a"}, {"secondaryServer", "beta"}, {"text4", ""},
                            {"primaryAddress", "127.0.0.1"}, {"secondaryAddress", "127.0.0.2"}, {"mclt", 0},
                            {"splitPercent", 0}, {"extraNumberA", 0}, {"serverType", 0}, {"mode", 0}, {"state", 0},
                            {"extraNumberB", 0}, {"scopes", json::array()}, {"extraByte", 4}, {"primaryPort", 0},
                            {"loadBalanceMaxSeconds", 0}, {"maxResponseDelay", 0}, {"maxUnackedUpdates", 0},
                            {"secondaryPort", 0}};
    // Refused, the delegate still reaches its agent with its credentials and reports no relationship.
    const json h = theDaemon.replies(json::array({
        step("CreateFailoverRelationship", {{"serverID", theKea}, {"relationship", theRelationship}}),
        {{"json", "SendKeaCommand"}, {"text", R"({"command":"config-get"})"}, {"server", theKea}},
        step("GetDHCPServerInfo", {{"server", keaRecord("kea-a", "kea-admin", kPassword, false)}}),
    }));
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[2]["reply"]["server"]["value1"], 0) << h[2].dump();
    EXPECT_EQ(h[0]["error"], 261) << h[0].dump();
    EXPECT_EQ(h[0]["message"].value("text", "").rfind("Unable to create failover relationship on peer \"kea-a\", url: "
                                                      "\"http://127.0.0.1:",
                                                      0),
              0u)
        << h[0].dump();
    ASSERT_EQ(h[1]["error"], 0) << h[1].dump();
    EXPECT_EQ(h[1]["text"].get<std::string>().find("libdhcp_ha"), std::string::npos);

    EXPECT_EQ(theDaemon.stop(), 0);
    const std::string theLog = theDaemon.log();
    EXPECT_EQ(theLog.find(kPassword), std::string::npos);
    EXPECT_NE(theLog.find("Detected usable Control Agent: \"http://127.0.0.1:"), std::string::npos) << theLog;
}

namespace {

json keaScope(const std::string& inFirst, const std::string& inLast, int inEnabled, const std::string& inSuperscope) {
    return {{"address", inFirst}, {"lastAddress", inLast}, {"value1", -1},   {"value2", -1},
            {"value3", -1},       {"serverAddress", "::"}, {"name", "s"},    {"description", ""},
            {"enabled", inEnabled}, {"superscope", inSuperscope}, {"available", 0}, {"used", 0},
            {"value4", -1},       {"text4", ""}};
}

// What the agent says Kea runs, asked with curl beside the daemon.
json curlConfigGet(std::uint16_t inPort) {
    const std::string theCommand = "curl -s -X POST -H 'Content-Type: application/json' -d "
                                   "'{\"command\":\"config-get\",\"service\":[\"dhcp4\"]}' http://127.0.0.1:" +
                                   std::to_string(inPort) + "/";
    std::string theText;
    if (FILE* thePipe = popen(theCommand.c_str(), "r")) {
        char theBuffer[4096];
        std::size_t theRead = 0;
        while ((theRead = fread(theBuffer, 1, sizeof theBuffer, thePipe)) > 0) theText.append(theBuffer, theRead);
        pclose(thePipe);
    }
    const json theReply = json::parse(theText);
    EXPECT_EQ(theReply.at(0).at("result"), 0) << theText;
    return theReply.at(0).at("arguments").at("Dhcp4");
}

}  // namespace

TEST(rkCommandsDaemon, KeaScopesThroughTheDaemon) {
    KeaBehindAgent theSite;
    DhcpDaemon theDaemon({{"keaControlAgentPort", std::to_string(theSite.itsAgent.port())}});
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const json theRegistration =
        theDaemon.replies(json::array({step("GetDHCPServerInfo", {{"server", keaRecord("kea-s", "", "", false)}})}));
    ASSERT_EQ(theRegistration[0]["error"], 0) << theRegistration.dump();
    const std::uint32_t theKea = theRegistration[0]["reply"]["server"]["id"];

    const json r = theDaemon.replies(json::array({
        step("CreateScope", {{"serverID", theKea}, {"scope", keaScope("10.5.0.0", "10.5.0.255", 1, "")}}),   // 0
        step("CreateScope", {{"serverID", theKea}, {"scope", keaScope("10.6.0.0", "10.6.0.255", 0, "")}}),   // 1
        step("CreateScope", {{"serverID", theKea}, {"scope", keaScope("10.5.0.0", "10.5.0.255", 1, "")}}),   // 2
        step("GetScopeList", {{"serverID", theKea}}),                                                        // 3
    }));
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0]["error"], 0) << r[0].dump();
    EXPECT_EQ(r[1]["error"], 0) << r[1].dump();
    EXPECT_EQ(r[2]["error"], 5383) << r[2].dump();
    ASSERT_EQ(r[3]["error"], 0) << r[3].dump();
    EXPECT_EQ(r[3]["reply"]["scopes"].size(), 2u) << r[3].dump();
    json theRunning = curlConfigGet(theSite.itsAgent.port());
    ASSERT_EQ(theRunning.at("subnet4").size(), 1u);
    EXPECT_EQ(theRunning.at("subnet4")[0].at("subnet"), "10.5.0.0/24");
    theSite.checkFile();

    const json u = theDaemon.replies(json::array({
        step("EnableScopes", {{"serverID", theKea}, {"enable", true}, {"addresses", json::array({"10.6.0.0"})}}),
        step("UpdateScope", {{"serverID", theKea},
                             {"scope", keaScope("10.5.0.0", "10.5.0.255", 1, "office")},
                             {"old", keaScope("10.5.0.0", "10.5.0.255", 1, "")},
                             {"flag1", false},
                             {"flag2", false}}),
    }));
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[0]["error"], 0) << u[0].dump();
    EXPECT_EQ(u[1]["error"], 0) << u[1].dump();
    theRunning = curlConfigGet(theSite.itsAgent.port());
    ASSERT_EQ(theRunning.at("subnet4").size(), 1u);
    EXPECT_EQ(theRunning.at("subnet4")[0].at("subnet"), "10.6.0.0/24");
    ASSERT_EQ(theRunning.at("shared-networks").size(), 1u);
    EXPECT_EQ(theRunning.at("shared-networks")[0].at("name"), "office");
    theSite.checkFile();

    const json d = theDaemon.replies(json::array({
        step("RemoveSuperscope", {{"serverID", theKea}, {"name", "office"}}),
        step("DeleteScope", {{"serverID", theKea}, {"scope", keaScope("10.6.0.0", "10.6.0.255", 1, "")}}),
    }));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]["error"], 0) << d[0].dump();
    EXPECT_EQ(d[1]["error"], 0) << d[1].dump();
    theRunning = curlConfigGet(theSite.itsAgent.port());
    ASSERT_EQ(theRunning.at("subnet4").size(), 1u);
    EXPECT_EQ(theRunning.at("subnet4")[0].at("subnet"), "10.5.0.0/24");
    EXPECT_TRUE(theRunning.value("shared-networks", json::array()).empty());
    theSite.checkFile();

    // Status, properties and leases of the same server.
    const json p = theDaemon.replies(json::array({
        step("GetServiceStatus", {{"serverID", theKea}}),
        step("GetServerPropertiesInfo", {{"serverID", theKea}}),
        step("SetServerProperties",
             {{"serverID", theKea}, {"values", json::array({{{"id", "renew-timer"}, {"value", "900"}, {"flag", true}}})}}),
        step("GetAllLeases", {{"serverID", theKea}, {"version", 4}}),
        step("DeleteLease", {{"serverID", theKea}, {"scope", "10.5.0.0"}, {"lease", "10.5.0.9"}}),
        step("GetScopeInfoList", {{"serverID", theKea}}),
    }));
    ASSERT_EQ(p.size(), 6u);
    ASSERT_EQ(p[5]["error"], 0) << p[5].dump();
    ASSERT_EQ(p[5]["reply"]["scopes"].size(), 1u) << p[5].dump();
    EXPECT_EQ(p[5]["reply"]["scopes"][0]["scope"]["address"], "10.5.0.0");
    EXPECT_EQ(p[0]["reply"]["status"], 1) << p[0].dump();
    EXPECT_EQ(p[1]["reply"]["definitions"].size(), 20u) << p[1].dump();
    EXPECT_EQ(p[2]["reply"]["flag"], true) << p[2].dump();
    EXPECT_EQ(curlConfigGet(theSite.itsAgent.port()).value("renew-timer", 0), 900);
    EXPECT_EQ(p[3]["error"], 0) << p[3].dump();
    EXPECT_TRUE(p[3]["reply"]["leases"].empty());
    EXPECT_EQ(p[4]["error"], 2308) << p[4].dump();
    theSite.checkFile();
    EXPECT_EQ(theDaemon.stop(), 0);
}

namespace {

// An option location naming the scope (or nothing at all for the server level).
json keaOptionLocation(std::uint32_t inServer, const std::string& inScope) {
    const json theNoReservation = {{"name", ""},         {"addresses", json::array()}, {"description", ""},
                                   {"protocol", ""},     {"ddnsHostName", ""},         {"filename", ""},
                                   {"serverName", ""},   {"nextServer", ""},
                                   {"clientIdentifier", {{"kind", 80}, {"text", ""}}}};
    return {{"serverID", inServer},
            {"scope", {{"address", inScope}, {"lastAddress", "::"}, {"text", ""}}},
            {"policyName", ""},
            {"groupName", ""},
            {"reservation", theNoReservation},
            {"pool", {{"from", "::"}, {"to", "::"}, {"failoverPeer", ""}, {"text2", ""}, {"failoverRole", ""}}},
            {"clientClass", {{"name", ""}, {"test", ""}, {"nextServer", "::"}, {"serverHostname", ""},
                             {"bootFileName", ""}, {"assignments", json::array()}, {"text6", ""}}},
            {"superscopeName", ""},
            {"version", 4}};
}

json keaCustomDefinition(const std::string& inID, const std::string& inName) {
    return {{"type", 16},     {"id", inID},       {"name", inName},      {"description", ""}, {"readOnly", false},
            {"mandatory", false}, {"default", ""}, {"minimum", 0},        {"maximum", 300},    {"arrayMin", 0},
            {"arrayMax", 0},  {"multiLine", false}, {"fqdn", false},     {"parent", ""},      {"items", json::array()}};
}

std::string hexOf(const std::string& inText) {
    static const char* kDigits = "0123456789abcdef";
    std::string theHex;
    for (const unsigned char theByte : inText) {
        theHex += kDigits[theByte >> 4];
        theHex += kDigits[theByte & 15];
    }
    return theHex;
}

std::string textOfHex(const std::string& inHex) {
    std::string theText;
    for (std::size_t i = 0; i + 1 < inHex.size(); i += 2)
        theText += static_cast<char>(std::stoi(inHex.substr(i, 2), nullptr, 16));
    return theText;
}

}  // namespace

TEST(rkCommandsDaemon, KeaOptionsAndFilesThroughTheDaemon) {
    KeaBehindAgent theSite;
    DhcpDaemon theDaemon({{"keaControlAgentPort", std::to_string(theSite.itsAgent.port())}});
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const json theRegistration =
        theDaemon.replies(json::array({step("GetDHCPServerInfo", {{"server", keaRecord("kea-o", "", "", false)}})}));
    ASSERT_EQ(theRegistration[0]["error"], 0) << theRegistration.dump();
    const std::uint32_t theKea = theRegistration[0]["reply"]["server"]["id"];

    json theScopeOptions = keaOptionLocation(theKea, "10.7.0.0");
    theScopeOptions["values"] = json::array({{{"id", "::6"}, {"value", "10.7.0.53"}, {"flag", true}},
                                             {{"id", "::51"}, {"value", "3600"}, {"flag", true}}});
    json theBadAddress = keaOptionLocation(theKea, "10.7.0.0");
    theBadAddress["values"] = json::array({{{"id", "::6"}, {"value", "10.0.0.300"}, {"flag", true}}});
    json theGroup = keaOptionLocation(theKea, "10.7.0.0");
    theGroup["groupName"] = "g";
    const json r = theDaemon.replies(json::array({
        step("CreateScope", {{"serverID", theKea}, {"scope", keaScope("10.7.0.0", "10.7.0.255", 1, "")}}),    // 0
        step("GetOptionsInfo", {{"serverID", theKea}, {"unused", 0}, {"version", 4}}),                       // 1
        step("CreateOptionInfo", {{"serverID", theKea}, {"definition", keaCustomDefinition("::222", "site-code")},
                                  {"version", 4}}),                                                          // 2
        step("CreateOptionInfo", {{"serverID", theKea}, {"definition", keaCustomDefinition("::223", "Caf\xc3\xa9")},
                                  {"version", 4}}),                                                          // 3
        step("SetOptions", theScopeOptions),                                                                 // 4
        step("GetOptions", keaOptionLocation(theKea, "10.7.0.0")),                                           // 5
        step("SetOptions", theBadAddress),                                                                   // 6
        step("GetOptions", theGroup),                                                                        // 7
        step("GetVendorAndUserClasses", {{"serverID", theKea}, {"family", 4}}),                              // 8
    }));
    ASSERT_EQ(r.size(), 9u);
    for (const int i : {0, 1, 2, 4, 5, 8}) EXPECT_EQ(r[i]["error"], 0) << i << r[i].dump();
    std::size_t theValidLifetimes = 0;
    for (const json& theDefinition : r[1]["reply"]["definitions"]) theValidLifetimes += theDefinition["id"] == "::51";
    EXPECT_EQ(theValidLifetimes, 1u);
    EXPECT_EQ(r[3]["error"], 2049) << r[3].dump();
    json theValues = json::object();
    for (const json& theValue : r[5]["reply"]["values"]) theValues[theValue["id"].get<std::string>()] = theValue["value"];
    EXPECT_EQ(theValues.value("::6.1", ""), "10.7.0.53") << r[5].dump();
    EXPECT_EQ(theValues.value("::51", ""), "3600") << r[5].dump();
    EXPECT_FALSE(theValues.contains("::82"));
    EXPECT_NE(r[6]["error"], 0);
    EXPECT_NE(r[6]["message"].dump().find("Failed to convert string to address"), std::string::npos) << r[6].dump();
    EXPECT_EQ(r[7]["message"].value("text", ""), "Group not found.") << r[7].dump();
    json theRunning = curlConfigGet(theSite.itsAgent.port());
    EXPECT_EQ(theRunning.at("option-def")[0].at("name"), "site-code");
    EXPECT_EQ(theRunning.at("subnet4")[0].at("option-data")[0].at("data"), "10.7.0.53");
    EXPECT_EQ(theRunning.at("subnet4")[0].at("valid-lifetime"), 3600);
    theSite.checkFile();

    // The custom definition moved to another code, then removed; a second removal finds nothing.
    const json d = theDaemon.replies(json::array({
        step("UpdateOptionInfo", {{"serverID", theKea}, {"definition", keaCustomDefinition("::224", "site-code")},
                                  {"version", 4}}),
        step("DeleteOptionInfo", {{"serverID", theKea}, {"definition", keaCustomDefinition("::224", "site-code")},
                                  {"version", 4}}),
        step("DeleteOptionInfo", {{"serverID", theKea}, {"definition", keaCustomDefinition("::224", "site-code")},
                                  {"version", 4}}),
    }));
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0]["error"], 0) << d[0].dump();
    EXPECT_EQ(d[1]["error"], 0) << d[1].dump();
    EXPECT_EQ(d[2]["error"], 288) << d[2].dump();
    EXPECT_TRUE(curlConfigGet(theSite.itsAgent.port()).value("option-def", json::array()).empty());
    theSite.checkFile();

    // The whole configuration as a file, edited and written back.
    const json f = theDaemon.replies(json::array({step("GetAdvancedServerOptions", {{"serverID", theKea}})}));
    ASSERT_EQ(f[0]["error"], 0) << f[0].dump();
    ASSERT_EQ(f[0]["reply"]["files"].size(), 1u);
    json theFile = f[0]["reply"]["files"][0];
    EXPECT_EQ(theFile["name"], "[kea-dhcp4]");
    json theDocument = json::parse(textOfHex(theFile["contents"].get<std::string>()));
    theDocument["Dhcp4"]["renew-timer"] = 1234;
    theFile["contents"] = hexOf(theDocument.dump(1));
    theFile["flag"] = true;
    json theBadJson = theFile;
    theBadJson["contents"] = hexOf("{\"Dhcp4\": ");
    const json w = theDaemon.replies(json::array({
        step("SetAdvancedServerOptions", {{"serverID", theKea}, {"files", json::array({theBadJson})}}),
        step("SetAdvancedServerOptions", {{"serverID", theKea}, {"files", json::array({theFile})}}),
    }));
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0]["error"], 8193) << w[0].dump();
    EXPECT_EQ(w[1]["error"], 0) << w[1].dump();
    EXPECT_EQ(curlConfigGet(theSite.itsAgent.port()).value("renew-timer", 0), 1234);
    theSite.checkFile();

    // A client class created with an option, assigned, read back by scope and removed.
    const json theClass = {{"name", "printers"}, {"test", "option[60].text == 'printer'"}, {"nextServer", "::"},
                           {"serverHostname", ""}, {"bootFileName", ""}, {"assignments", json::array()},
                           {"text6", ""}};
    const json c = theDaemon.replies(json::array({
        step("CreateClientClass", {{"serverID", theKea}, {"clientClass", theClass},
                                   {"options", json::array({{{"id", "::15"}, {"value", "print.test"}, {"flag", true}}})},
                                   {"version", 4}}),
        step("CreateClientClass", {{"serverID", theKea}, {"clientClass", theClass}, {"options", json::array()},
                                   {"version", 4}}),
        step("AssignClientClassToScope", {{"serverID", theKea}, {"scope", keaScope("10.7.0.0", "10.7.0.255", 1, "")},
                                          {"className", "printers"}}),
        step("GetClientClassByScope", {{"serverID", theKea}, {"scope", keaScope("10.7.0.0", "10.7.0.255", 1, "")}}),
        step("GetFailoverRelationships", {{"serverID", theKea}}),
    }));
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0]["error"], 0) << c[0].dump();
    EXPECT_EQ(c[1]["error"], 16555) << c[1].dump();
    EXPECT_EQ(c[2]["error"], 0) << c[2].dump();
    EXPECT_EQ(c[3]["reply"]["className"], "printers") << c[3].dump();
    EXPECT_EQ(c[4]["error"], 0) << c[4].dump();
    EXPECT_TRUE(c[4]["reply"]["relationships"].empty()) << c[4].dump();
    theRunning = curlConfigGet(theSite.itsAgent.port());
    EXPECT_EQ(theRunning.at("client-classes")[0].at("option-data")[0].at("data"), "print.test");
    EXPECT_EQ(theRunning.at("subnet4")[0].at("client-class"), "printers");
    theSite.checkFile();
    const json x = theDaemon.replies(
        json::array({step("RemoveClientClass", {{"serverID", theKea}, {"clientClass", theClass}, {"version", 4}})}));
    EXPECT_EQ(x[0]["error"], 0) << x[0].dump();
    theRunning = curlConfigGet(theSite.itsAgent.port());
    EXPECT_TRUE(theRunning.value("client-classes", json::array()).empty());
    EXPECT_FALSE(theRunning.at("subnet4")[0].contains("client-class"));
    theSite.checkFile();
    EXPECT_EQ(theDaemon.stop(), 0);
}

namespace {

// One command to the agent with curl beside the daemon; its first reply.
json curlKeaCommand(std::uint16_t inPort, const json& inCommand) {
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("body.json"), inCommand.dump());
    const std::string theText = qvtest::runCommand("curl -s -X POST -H 'Content-Type: application/json' --data-binary @" +
                                                   theDir.file("body.json") + " http://127.0.0.1:" +
                                                   std::to_string(inPort) + "/");
    return json::parse(theText).at(0);
}

json keaPool(const std::string& inFrom, const std::string& inTo) {
    return {{"from", inFrom}, {"to", inTo}, {"failoverPeer", ""}, {"text2", ""}, {"failoverRole", ""}};
}

json noPeer() {
    return {{"name", ""},         {"primary", false}, {"address", ""}, {"port", 0},  {"peerAddress", ""},
            {"peerPort", 0},      {"maxResponseDelay", 0}, {"maxUnackedUpdates", 0}, {"mclt", 0},
            {"split", 0},         {"loadBalanceMaxSeconds", 0}};
}

json keaReservation(const std::string& inMAC, const std::string& inAddress, const std::string& inHost) {
    return {{"name", ""},           {"addresses", {inAddress}}, {"description", ""}, {"protocol", ""},
            {"ddnsHostName", inHost}, {"filename", ""},        {"serverName", ""},  {"nextServer", ""},
            {"clientIdentifier", {{"kind", 80}, {"text", inMAC}}}};
}

}  // namespace

TEST(rkCommandsDaemon, KeaPoolsAndReservationsThroughTheDaemon) {
    KeaBehindAgent theSite;
    DhcpDaemon theDaemon({{"keaControlAgentPort", std::to_string(theSite.itsAgent.port())}});
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const json theRegistration =
        theDaemon.replies(json::array({step("GetDHCPServerInfo", {{"server", keaRecord("kea-p", "", "", false)}})}));
    ASSERT_EQ(theRegistration[0]["error"], 0) << theRegistration.dump();
    const std::uint32_t theKea = theRegistration[0]["reply"]["server"]["id"];
    const std::uint16_t theAgent = theSite.itsAgent.port();
    const auto savePool = [&](const json& inPool, const json& inOld) {
        return step("SaveAddressPool", {{"serverID", theKea}, {"scope", "10.5.0.0"}, {"pool", inPool}, {"old", inOld},
                                        {"peer", noPeer()}, {"flag", 0}});
    };
    const json theScopeRef = {{"address", "10.5.0.0"}, {"lastAddress", "10.5.0.255"}, {"text", ""}};
    const auto reservationStep = [&](const std::string& inCommand, const std::string& inGroup, const json& inValue) {
        return step(inCommand, {{"serverID", theKea}, {"scope", theScopeRef}, {"group", inGroup}, {"reservation", inValue}});
    };

    const json p = theDaemon.replies(json::array({
        step("CreateScope", {{"serverID", theKea}, {"scope", keaScope("10.5.0.0", "10.5.0.255", 1, "")}}),
        savePool(keaPool("10.5.0.10", "10.5.0.100"), keaPool("", "")),
        savePool(keaPool("10.5.0.0", "10.5.0.9"), keaPool("", "")),                  // the network address
        savePool(keaPool("10.5.0.20", "10.5.0.90"), keaPool("10.5.0.10", "10.5.0.100")),  // a shrink
        savePool(keaPool("10.5.0.95", "10.5.0.255"), keaPool("", "")),              // the broadcast address
    }));
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0]["error"], 0) << p[0].dump();
    EXPECT_EQ(p[1]["error"], 0) << p[1].dump();
    EXPECT_EQ(p[2]["error"], 5376) << p[2].dump();
    EXPECT_EQ(p[2]["message"].value("text", ""),
              "Error creating an address pool: Address pool with start address \"10.5.0.0\" and end address "
              "\"10.5.0.9\" is not inside the DHCP subnet \"10.5.0.0\".");
    EXPECT_EQ(p[3]["error"], 0) << p[3].dump();
    EXPECT_EQ(p[4]["error"], 5376) << p[4].dump();
    json theRunning = curlConfigGet(theAgent);
    ASSERT_EQ(theRunning.at("subnet4").size(), 1u);
    ASSERT_EQ(theRunning.at("subnet4")[0].at("pools").size(), 1u);
    EXPECT_EQ(theRunning.at("subnet4")[0].at("pools")[0].at("pool"), "10.5.0.20-10.5.0.90");
    theSite.checkFile();

    const json theFirst = keaReservation("aa-bb-cc-dd-ee-01", "10.5.0.150", "host1");
    json theRenamed = keaReservation("aa:bb:cc:dd:ee:01", "10.5.0.150", "host2");
    const json r = theDaemon.replies(json::array({
        reservationStep("CreateReservation", "", theFirst),
        reservationStep("CreateReservation", "", keaReservation("aa:bb:cc:dd:ee:02", "10.9.0.5", "h")),
        reservationStep("CreateReservation", "lab", keaReservation("aa:bb:cc:dd:ee:03", "10.5.0.151", "h")),
        reservationStep("CreateReservation", "", keaReservation("aa:bb:cc:dd:ee:04", "10.5.0.150", "h")),
        step("SaveReservation", {{"serverID", theKea}, {"scope", theScopeRef}, {"group", ""},
                                 {"reservation", theRenamed}, {"old", theFirst}}),
    }));
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0]["error"], 0) << r[0].dump();
    EXPECT_EQ(r[1]["error"], 5376) << r[1].dump();
    EXPECT_EQ(r[2]["error"], 5379) << r[2].dump();
    EXPECT_EQ(r[3]["error"], 5385) << r[3].dump();
    EXPECT_EQ(r[3]["message"].value("text", ""),
              "Error creating a reservation: Reservation for address \"10.5.0.150\" already exists in the DHCP subnet "
              "\"10.5.0.0\".");
    EXPECT_EQ(r[4]["error"], 0) << r[4].dump();
    theRunning = curlConfigGet(theAgent);
    const json theHosts = theRunning.at("subnet4")[0].value("reservations", json::array());
    ASSERT_EQ(theHosts.size(), 1u) << theHosts.dump();
    // Kea refuses dashes: the identifier reached it with colons.
    EXPECT_EQ(theHosts[0].value("hw-address", ""), "aa:bb:cc:dd:ee:01");
    EXPECT_EQ(theHosts[0].value("ip-address", ""), "10.5.0.150");
    EXPECT_EQ(theHosts[0].value("hostname", ""), "host2");
    theSite.checkFile();

    const json d = theDaemon.replies(json::array({
        reservationStep("DeleteReservation", "", theRenamed),
        reservationStep("DeleteReservation", "", theRenamed),
        step("DeleteAddressPool",
             {{"serverID", theKea}, {"scope", "10.5.0.0"}, {"pool", keaPool("10.5.0.20", "10.5.0.90")}, {"flag", 0}}),
        step("DeleteAddressPool",
             {{"serverID", theKea}, {"scope", "10.5.0.0"}, {"pool", keaPool("10.5.0.20", "10.5.0.90")}, {"flag", 0}}),
        step("GetClientClasses", {{"serverID", theKea}, {"version", 4}}),
    }));
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0]["error"], 0) << d[0].dump();
    // Nothing left to erase: the document is pushed all the same and the delete succeeds.
    EXPECT_EQ(d[1]["error"], 0) << d[1].dump();
    EXPECT_EQ(d[2]["error"], 0) << d[2].dump();
    EXPECT_EQ(d[3]["error"], 5384) << d[3].dump();
    EXPECT_EQ(d[4]["error"], 0) << d[4].dump();
    EXPECT_TRUE(d[4]["reply"]["classes"].empty()) << d[4].dump();
    theRunning = curlConfigGet(theAgent);
    EXPECT_TRUE(theRunning.at("subnet4")[0].value("reservations", json::array()).empty());
    EXPECT_TRUE(theRunning.at("subnet4")[0].value("pools", json::array()).empty());
    theSite.checkFile();
    EXPECT_EQ(theDaemon.stop(), 0);
}

// The daemon's own clock, moved by a preloaded libfaketime: a change made behind its back shows within a minute
// only once 61 seconds have passed.
TEST(rkCommandsDaemon, KeaSixtyOneSecondRuleOnTheDaemonsClock) {
    const std::string kLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    ASSERT_TRUE(std::filesystem::exists(kLibrary)) << "libfaketime is missing: scripts/install-deps installs faketime";
    KeaBehindAgent theSite;
    qvtest::TempDir theClockDir;
    const std::string theClock = theClockDir.file("offset");
    qvtest::writeFile(theClock, "+0\n");
    DhcpDaemon theDaemon({{"keaControlAgentPort", std::to_string(theSite.itsAgent.port())}});
    theDaemon.environment = {{"LD_PRELOAD", kLibrary},
                             {"FAKETIME_TIMESTAMP_FILE", theClock},
                             {"FAKETIME_NO_CACHE", "1"},
                             {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
    // A sanitizer build refuses to run behind another preloaded library unless told the order is known.
    const char* theSanitizer = std::getenv("ASAN_OPTIONS");
    theDaemon.environment["ASAN_OPTIONS"] =
        std::string(theSanitizer ? theSanitizer : "") + (theSanitizer && *theSanitizer ? ":" : "") + "verify_asan_link_order=0";
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const json theRegistration =
        theDaemon.replies(json::array({step("GetDHCPServerInfo", {{"server", keaRecord("kea-t", "", "", false)}})}));
    ASSERT_EQ(theRegistration[0]["error"], 0) << theRegistration.dump();
    const std::uint32_t theKea = theRegistration[0]["reply"]["server"]["id"];
    const json theBefore = theDaemon.replies(json::array({step("GetScopeList", {{"serverID", theKea}})}));
    ASSERT_EQ(theBefore[0]["error"], 0) << theBefore.dump();
    const std::size_t theCount = theBefore[0]["reply"]["scopes"].size();

    // A subnet added to Kea directly, not through the daemon.
    json theConfig = curlConfigGet(theSite.itsAgent.port());
    theConfig.erase("hash");
    theConfig["subnet4"].push_back({{"id", 4242}, {"subnet", "10.77.0.0/24"}});
    const json theSet =
        curlKeaCommand(theSite.itsAgent.port(),
                       {{"command", "config-set"}, {"service", {"dhcp4"}}, {"arguments", {{"Dhcp4", theConfig}}}});
    ASSERT_EQ(theSet.at("result"), 0) << theSet.dump();

    const json theCached = theDaemon.replies(json::array({step("GetScopeList", {{"serverID", theKea}})}));
    EXPECT_EQ(theCached[0]["reply"]["scopes"].size(), theCount) << theCached.dump();
    qvtest::writeFile(theClock, "+61\n");
    const json theFetched = theDaemon.replies(json::array({step("GetScopeList", {{"serverID", theKea}})}));
    ASSERT_EQ(theFetched[0]["reply"]["scopes"].size(), theCount + 1) << theFetched.dump();
    bool theSeen = false;
    for (const json& theScope : theFetched[0]["reply"]["scopes"]) theSeen |= theScope.value("address", "") == "10.77.0.0";
    EXPECT_TRUE(theSeen) << theFetched.dump();
    EXPECT_EQ(theDaemon.stop(), 0);
}

namespace {

json keaClientClass(const std::string& inName, const std::string& inTest) {
    return {{"name", inName},          {"test", inTest},        {"nextServer", "::"}, {"serverHostname", ""},
            {"bootFileName", ""},      {"assignments", json::array()}, {"text6", ""}};
}

// The names of the client classes Kea runs with.
std::vector<std::string> classNames(const json& inService) {
    std::vector<std::string> theNames;
    for (const json& theClass : inService.value("client-classes", json::array())) theNames.push_back(theClass.value("name", ""));
    return theNames;
}

json keaLease(const std::string& inAddress, int inKind, const std::string& inIdentifier) {
    return {{"ip", inAddress}, {"hostName", ""}, {"text2", ""}, {"expires", ""}, {"state", ""}, {"text4", ""},
            {"clientIdentifier", {{"kind", inKind}, {"text", inIdentifier}}}, {"extra", nullptr}};
}

}  // namespace

// Classes renamed, changed and assigned to a pool and a superscope through the daemon, each step
// read back from Kea with curl; the file Kea wrote stays one kea-dhcp4 -t takes.
TEST(rkCommandsDaemon, KeaClassUpdatesAndAssignmentsThroughTheDaemon) {
    KeaBehindAgent theSite;
    DhcpDaemon theDaemon({{"keaControlAgentPort", std::to_string(theSite.itsAgent.port())}});
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const json theRegistration =
        theDaemon.replies(json::array({step("GetDHCPServerInfo", {{"server", keaRecord("kea-c", "", "", false)}})}));
    ASSERT_EQ(theRegistration[0]["error"], 0) << theRegistration.dump();
    const std::uint32_t theKea = theRegistration[0]["reply"]["server"]["id"];
    const std::uint16_t theAgent = theSite.itsAgent.port();
    const json thePool = keaPool("10.8.0.10", "10.8.0.50");

    const json s = theDaemon.replies(json::array({
        step("CreateScope", {{"serverID", theKea}, {"scope", keaScope("10.8.0.0", "10.8.0.255", 1, "")}}),
        step("SaveAddressPool", {{"serverID", theKea}, {"scope", "10.8.0.0"}, {"pool", thePool}, {"old", keaPool("", "")},
                                 {"peer", noPeer()}, {"flag", 0}}),
        step("CreateScope", {{"serverID", theKea}, {"scope", keaScope("10.9.0.0", "10.9.0.255", 1, "office")}}),
        step("CreateClientClass", {{"serverID", theKea}, {"clientClass", keaClientClass("printers", "option[60].text == 'p'")},
                                   {"options", json::array()}, {"version", 4}}),
        step("CreateClientClass", {{"serverID", theKea}, {"clientClass", keaClientClass("phones", "option[60].text == 'v'")},
                                   {"options", json::array()}, {"version", 4}}),
    }));
    ASSERT_EQ(s.size(), 5u);
    for (const json& theReply : s) EXPECT_EQ(theReply["error"], 0) << theReply.dump();
    ASSERT_EQ(curlConfigGet(theAgent).value("shared-networks", json::array()).size(), 1u);

    json theChanged = keaClientClass("print-room", "option[60].text == 'printer'");
    theChanged["bootFileName"] = "print.cfg";
    const json a = theDaemon.replies(json::array({
        step("UpdateClientClass", {{"serverID", theKea}, {"clientClass", theChanged}, {"previous", "printers"},
                                   {"version", 4}}),                                                             // 0
        step("AssignClientClassToPool", {{"serverID", theKea}, {"pool", thePool}, {"className", "phones"},
                                         {"address", "10.8.0.0"}}),                                              // 1
        step("AssignClientClassToSuperscope", {{"serverID", theKea}, {"name", "office"}, {"className", "print-room"},
                                               {"version", 4}}),                                                 // 2
        step("AssignClientClassToSuperscope", {{"serverID", theKea}, {"name", "nowhere"}, {"className", "print-room"},
                                               {"version", 4}}),                                                 // 3
        step("GetClientClassByPool", {{"serverID", theKea}, {"pool", thePool}, {"address", "10.8.0.0"}}),       // 4
        step("GetClientClassBySuperscope", {{"serverID", theKea}, {"name", "office"}, {"version", 4}}),          // 5
        step("UpdateClientClass", {{"serverID", theKea}, {"clientClass", keaClientClass("phones", "option[60].text == 'x'")},
                                   {"previous", "absent"}, {"version", 4}}),                                     // 6
    }));
    ASSERT_EQ(a.size(), 7u);
    for (const int i : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(a[i]["error"], 0) << i << a[i].dump();
    EXPECT_EQ(a[4]["reply"]["className"], "phones") << a[4].dump();
    EXPECT_EQ(a[5]["reply"]["className"], "print-room") << a[5].dump();
    EXPECT_NE(a[6]["error"], 0) << a[6].dump();
    json theRunning = curlConfigGet(theAgent);
    EXPECT_EQ(classNames(theRunning), (std::vector<std::string>{"print-room", "phones"}));
    EXPECT_EQ(theRunning.at("client-classes")[0].at("test"), "option[60].text == 'printer'");
    EXPECT_EQ(theRunning.at("client-classes")[0].at("boot-file-name"), "print.cfg");
    EXPECT_EQ(theRunning.at("client-classes")[1].at("test"), "option[60].text == 'v'");
    EXPECT_EQ(theRunning.at("subnet4")[0].at("pools")[0].at("client-class"), "phones");
    EXPECT_EQ(theRunning.at("shared-networks")[0].at("client-class"), "print-room");
    theSite.checkFile();

    // A rename reaches the superscope that names the class; the removal takes the reference.
    const json r = theDaemon.replies(json::array({
        step("UpdateClientClass", {{"serverID", theKea}, {"clientClass", keaClientClass("printing", "option[60].text == 'p'")},
                                   {"previous", "print-room"}, {"version", 4}}),
        step("RemoveClientClass", {{"serverID", theKea}, {"clientClass", keaClientClass("phones", "")}, {"version", 4}}),
    }));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["error"], 0) << r[0].dump();
    EXPECT_EQ(r[1]["error"], 0) << r[1].dump();
    theRunning = curlConfigGet(theAgent);
    EXPECT_EQ(classNames(theRunning), std::vector<std::string>{"printing"});
    EXPECT_EQ(theRunning.at("shared-networks")[0].at("client-class"), "printing");
    EXPECT_FALSE(theRunning.at("subnet4")[0].at("pools")[0].contains("client-class"));
    theSite.checkFile();
    EXPECT_EQ(theDaemon.stop(), 0);
}

namespace {

// The HA hook's setup in a service about to start: this server at 127.0.0.1 in the given role and
// its partner at 127.0.0.2, where no agent listens; both urls carry the agent's port, as the
// delegate builds them. This server's peer entry holds a password.
std::function<void(json&, std::uint16_t)> keaHASetup(const std::string& inThis, const std::string& inPartner,
                                                     const std::string& inMode, const std::string& inThisRole,
                                                     const std::string& inPartnerRole) {
    return [=](json& ioService, std::uint16_t inAgentPort) {
        const std::string thePort = std::to_string(inAgentPort);
        const std::string theHooks = qvtest::kKeaHooksDirectory;
        ioService["hooks-libraries"] = json::array(
            {{{"library", theHooks + "/libdhcp_lease_cmds.so"}},
             {{"library", theHooks + "/libdhcp_ha.so"},
              {"parameters",
               {{"high-availability",
                 json::array({{{"this-server-name", inThis},
                               {"mode", inMode},
                               {"heartbeat-delay", 10000},
                               {"peers", json::array({{{"name", inThis}, {"url", "http://127.0.0.1:" + thePort + "/"},
                                                       {"role", inThisRole}, {"basic-auth-user", "ha"},
                                                       {"basic-auth-password", "Peer-pw-7c1"}},
                                                      {{"name", inPartner}, {"url", "http://127.0.0.2:" + thePort + "/"},
                                                       {"role", inPartnerRole}}})}}})}}}}});
        ioService["subnet4"] = json::parse(R"([{"id": 1, "subnet": "10.4.0.0/24"}])");
    };
}

json failoverRecord(const std::string& inName, int inMode) {
    return {{"name", inName},          {"primaryServer", "alpha"}, {"secondaryServer", "beta"}, {"text4", ""},
            {"primaryAddress", "127.0.0.1"}, {"secondaryAddress", "127.0.0.2"}, {"mclt", 0}, {"splitPercent", 0},
            {"extraNumberA", 0},       {"serverType", 0},          {"mode", inMode},            {"state", 0},
            {"extraNumberB", 0},       {"scopes", json::array()},  {"extraByte", 4},            {"primaryPort", 0},
            {"loadBalanceMaxSeconds", 0}, {"maxResponseDelay", 0}, {"maxUnackedUpdates", 0},    {"secondaryPort", 0}};
}

bool libraryLoaded(const json& inService, const std::string& inLibrary) {
    return inService.value("hooks-libraries", json::array()).dump().find(inLibrary) != std::string::npos;
}

}  // namespace

// A load-balancing relationship through the daemon: listed with its classes added once, the file
// view without the peer's password and written back keeping it, removed with Kea keeping its
// lease commands and the server info without a failover type; then a new relationship whose
// partner agent is down is refused naming that peer, with Kea's configuration untouched.
TEST(rkCommandsDaemon, KeaFailoverListedRemovedAndRefusedThroughTheDaemon) {
    KeaBehindAgent theSite("", "", keaHASetup("alpha", "beta", "load-balancing", "primary", "secondary"));
    const std::uint16_t theAgent = theSite.itsAgent.port();
    DhcpDaemon theDaemon({{"keaControlAgentPort", std::to_string(theAgent)}});
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const json theRegistration =
        theDaemon.replies(json::array({step("GetDHCPServerInfo", {{"server", keaRecord("alpha", "", "", false)}})}));
    ASSERT_EQ(theRegistration[0]["error"], 0) << theRegistration.dump();
    const std::uint32_t theKea = theRegistration[0]["reply"]["server"]["id"];
    EXPECT_NE(theRegistration[0]["reply"]["server"]["value1"], 0) << theRegistration.dump();

    const json l = theDaemon.replies(json::array({step("GetFailoverRelationships", {{"serverID", theKea}})}));
    ASSERT_EQ(l[0]["error"], 0) << l[0].dump();
    ASSERT_EQ(l[0]["reply"]["relationships"].size(), 1u) << l[0].dump();
    const json theListed = l[0]["reply"]["relationships"][0];
    EXPECT_EQ(theListed["name"], "alpha-beta");
    EXPECT_EQ(theListed["primaryServer"], "alpha");
    EXPECT_EQ(theListed["secondaryServer"], "beta");
    EXPECT_EQ(theListed["secondaryAddress"], "127.0.0.2");
    EXPECT_EQ(theListed["mode"], 0);
    EXPECT_EQ(theListed["extraByte"], 4);
    json theRunning = curlConfigGet(theAgent);
    EXPECT_EQ(classNames(theRunning), (std::vector<std::string>{"HA_server1", "HA_server2"}));
    EXPECT_EQ(theRunning.at("client-classes")[0].at("test"), "member('HA_alpha')");
    theSite.checkFile();
    // Listed again: the classes are there, nothing is written.
    const json theBefore = curlConfigGet(theAgent);
    const json l2 = theDaemon.replies(json::array({step("GetFailoverRelationships", {{"serverID", theKea}})}));
    EXPECT_EQ(l2[0]["reply"]["relationships"].size(), 1u) << l2[0].dump();
    EXPECT_EQ(curlConfigGet(theAgent), theBefore);

    // The file view masks the peer's password; written back, Kea keeps it.
    const json f = theDaemon.replies(json::array({step("GetAdvancedServerOptions", {{"serverID", theKea}})}));
    ASSERT_EQ(f[0]["error"], 0) << f[0].dump();
    json theFile = f[0]["reply"]["files"][0];
    const std::string theText = textOfHex(theFile["contents"].get<std::string>());
    EXPECT_EQ(theText.find("Peer-pw-7c1"), std::string::npos);
    json theDocument = json::parse(theText);
    theDocument["Dhcp4"]["valid-lifetime"] = 4321;
    theFile["contents"] = hexOf(theDocument.dump(1));
    theFile["flag"] = true;
    const json w = theDaemon.replies(
        json::array({step("SetAdvancedServerOptions", {{"serverID", theKea}, {"files", json::array({theFile})}})}));
    EXPECT_EQ(w[0]["error"], 0) << w[0].dump();
    theRunning = curlConfigGet(theAgent);
    EXPECT_EQ(theRunning.value("valid-lifetime", 0), 4321);
    EXPECT_NE(theRunning.at("hooks-libraries").dump().find("\"Peer-pw-7c1\""), std::string::npos) << theRunning.dump();
    theSite.checkFile();

    // A new class comes back with the role its name or test gives it in this relationship.
    const json k = theDaemon.replies(json::array({
        step("CreateClientClass", {{"serverID", theKea}, {"clientClass", keaClientClass("HA_beta", "")},
                                   {"options", json::array()}, {"version", 4}}),
        step("CreateClientClass", {{"serverID", theKea}, {"clientClass", keaClientClass("plain", "option[60].text == 'p'")},
                                   {"options", json::array()}, {"version", 4}}),
        step("RemoveClientClass", {{"serverID", theKea}, {"clientClass", keaClientClass("HA_beta", "")}, {"version", 4}}),
        step("RemoveClientClass", {{"serverID", theKea}, {"clientClass", keaClientClass("plain", "")}, {"version", 4}}),
    }));
    ASSERT_EQ(k.size(), 4u);
    for (const json& theReply : k) EXPECT_EQ(theReply["error"], 0) << theReply.dump();
    EXPECT_EQ(k[0]["reply"]["clientClass"]["text6"], "secondary") << k[0].dump();
    EXPECT_EQ(k[1]["reply"]["clientClass"]["text6"], "") << k[1].dump();

    const json x = theDaemon.replies(json::array({
        step("RemoveFailoverRelationship", {{"serverID", theKea}, {"name", "alpha-beta"}, {"mode", 0}, {"family", 4}}),
        step("GetFailoverRelationships", {{"serverID", theKea}}),
        step("GetDHCPServerInfo", {{"server", keaRecord("alpha", "", "", false)}}),
    }));
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(x[0]["error"], 0) << x[0].dump();
    EXPECT_TRUE(x[1]["reply"]["relationships"].empty()) << x[1].dump();
    EXPECT_EQ(x[2]["reply"]["server"]["value1"], 0) << x[2].dump();
    theRunning = curlConfigGet(theAgent);
    EXPECT_FALSE(libraryLoaded(theRunning, "libdhcp_ha")) << theRunning.dump();
    EXPECT_TRUE(classNames(theRunning).empty()) << theRunning.dump();
    const json theCommands =
        curlKeaCommand(theAgent, {{"command", "list-commands"}, {"service", {"dhcp4"}}}).at("arguments");
    EXPECT_NE(std::find(theCommands.begin(), theCommands.end(), "lease4-get-all"), theCommands.end());
    EXPECT_EQ(std::find(theCommands.begin(), theCommands.end(), "ha-heartbeat"), theCommands.end());
    theSite.checkFile();

    // This server's agent answers status-get, the partner's does not.
    const json theUntouched = curlConfigGet(theAgent);
    const json c = theDaemon.replies(
        json::array({step("CreateFailoverRelationship", {{"serverID", theKea}, {"relationship", failoverRecord("pair", 0)}}),
                     step("GetFailoverRelationships", {{"serverID", theKea}})}));
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0]["error"], 261) << c[0].dump();
    EXPECT_EQ(c[0]["message"].value("text", "").rfind("Unable to create failover relationship on peer \"beta\", url: "
                                                      "\"http://127.0.0.2:" + std::to_string(theAgent),
                                                      0),
              0u)
        << c[0].dump();
    EXPECT_TRUE(c[1]["reply"]["relationships"].empty()) << c[1].dump();
    EXPECT_EQ(curlConfigGet(theAgent), theUntouched);
    const json theInfo =
        theDaemon.replies(json::array({step("GetDHCPServerInfo", {{"server", keaRecord("alpha", "", "", false)}})}));
    EXPECT_EQ(theInfo[0]["reply"]["server"]["value1"], 0) << theInfo.dump();
    EXPECT_EQ(theDaemon.stop(), 0);
    EXPECT_EQ(theDaemon.log().find("Peer-pw-7c1"), std::string::npos);
}

// Leaving a relationship as its standby: with keaReplicateConfig on the change is refused as a
// secondary's before anything happens; with it off, treatment 1 disables the scopes and 2 removes
// them, and the HA hook goes either way.
TEST(rkCommandsDaemon, KeaFailoverLeftAsTheStandbyThroughTheDaemon) {
    struct Row {
        const char* replicate;
        int treatment;
        int error;
    };
    for (const Row& theRow : {Row{"1", 1, 261}, Row{"0", 1, 0}, Row{"0", 2, 0}}) {
        SCOPED_TRACE(std::string("keaReplicateConfig ") + theRow.replicate + ", treatment " +
                     std::to_string(theRow.treatment));
        KeaBehindAgent theSite("", "", keaHASetup("beta", "alpha", "hot-standby", "standby", "primary"));
        const std::uint16_t theAgent = theSite.itsAgent.port();
        DhcpDaemon theDaemon(
            {{"keaControlAgentPort", std::to_string(theAgent)}, {"keaReplicateConfig", theRow.replicate}});
        ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
        const json theRegistration =
            theDaemon.replies(json::array({step("GetDHCPServerInfo", {{"server", keaRecord("beta", "", "", false)}})}));
        ASSERT_EQ(theRegistration[0]["error"], 0) << theRegistration.dump();
        const std::uint32_t theKea = theRegistration[0]["reply"]["server"]["id"];
        const json theBefore = curlConfigGet(theAgent);
        const json r = theDaemon.replies(json::array({
            step("GetFailoverRelationships", {{"serverID", theKea}}),
            step("RemoveFailoverRelationship",
                 {{"serverID", theKea}, {"name", "alpha-beta"}, {"mode", theRow.treatment}, {"family", 4}}),
            step("GetScopeList", {{"serverID", theKea}}),
        }));
        ASSERT_EQ(r.size(), 3u);
        ASSERT_EQ(r[0]["reply"]["relationships"].size(), 1u) << r[0].dump();
        EXPECT_EQ(r[0]["reply"]["relationships"][0]["mode"], 1);
        EXPECT_EQ(r[0]["reply"]["relationships"][0]["primaryServer"], "alpha");
        EXPECT_EQ(r[1]["error"], theRow.error) << r[1].dump();
        const json theRunning = curlConfigGet(theAgent);
        if (theRow.error != 0) {
            EXPECT_NE(r[1]["message"].value("text", "").find("is a secondary server in a failover relationship"),
                      std::string::npos)
                << r[1].dump();
            EXPECT_EQ(theRunning, theBefore);
            // Nor can the secondary's file be written.
            const json f = theDaemon.replies(json::array({step("GetAdvancedServerOptions", {{"serverID", theKea}})}));
            ASSERT_EQ(f[0]["error"], 0) << f[0].dump();
            json theFile = f[0]["reply"]["files"][0];
            json theDocument = json::parse(textOfHex(theFile["contents"].get<std::string>()));
            theDocument["Dhcp4"]["valid-lifetime"] = 4321;
            theFile["contents"] = hexOf(theDocument.dump());
            theFile["flag"] = true;
            const json w = theDaemon.replies(
                json::array({step("SetAdvancedServerOptions", {{"serverID", theKea}, {"files", json::array({theFile})}})}));
            EXPECT_EQ(w[0]["error"], 261) << w[0].dump();
            EXPECT_EQ(curlConfigGet(theAgent), theBefore);
            continue;
        }
        EXPECT_FALSE(libraryLoaded(theRunning, "libdhcp_ha")) << theRunning.dump();
        EXPECT_TRUE(theRunning.value("subnet4", json::array()).empty()) << theRunning.dump();
        const json theScopes = r[2]["reply"]["scopes"];
        if (theRow.treatment == 1) {
            ASSERT_EQ(theScopes.size(), 1u) << r[2].dump();
            EXPECT_EQ(theScopes[0]["enabled"], 0);
        } else {
            EXPECT_TRUE(theScopes.empty()) << r[2].dump();
        }
        theSite.checkFile();
        EXPECT_EQ(theDaemon.stop(), 0);
    }
}

// Leases, scope contents and properties, the JSON server properties, the slots Kea refuses and a
// restart through a recording keactrl on the daemon's PATH; Kea's own answers beside each.
TEST(rkCommandsDaemon, KeaLeasesPropertiesAndServiceThroughTheDaemon) {
    KeaBehindAgent theSite;
    qvtest::TempDir theBin;
    const std::string theCalls = theBin.file("calls");
    qvtest::writeFile(theBin.file("keactrl"), "#!/bin/sh\necho \"keactrl $*\" >> " + theCalls + "\nexit 0\n");
    std::filesystem::permissions(theBin.file("keactrl"), std::filesystem::perms::owner_all);
    DhcpDaemon theDaemon({{"keaControlAgentPort", std::to_string(theSite.itsAgent.port())}});
    theDaemon.environment["PATH"] = theBin.str() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const json theRegistration =
        theDaemon.replies(json::array({step("GetDHCPServerInfo", {{"server", keaRecord("kea-l", "", "", false)}})}));
    ASSERT_EQ(theRegistration[0]["error"], 0) << theRegistration.dump();
    const std::uint32_t theKea = theRegistration[0]["reply"]["server"]["id"];
    const std::uint16_t theAgent = theSite.itsAgent.port();
    const json theScopeRef = {{"address", "10.5.0.0"}, {"lastAddress", "10.5.0.255"}, {"text", ""}};

    const json l = theDaemon.replies(json::array({
        step("CreateScope", {{"serverID", theKea}, {"scope", keaScope("10.5.0.0", "10.5.0.255", 1, "")}}),     // 0
        step("CreateLeases", {{"serverID", theKea}, {"scope", "10.5.0.0"},
                              {"leases", json::array({keaLease("10.5.0.20", 80, "aa-bb-cc-00-00-20")})}}),   // 1
        step("CreateLeases", {{"serverID", theKea}, {"scope", "10.5.0.0"},
                              {"leases", json::array({keaLease("10.5.0.21", 61, "01aabbcc")})}}),            // 2
        step("GetAllLeases", {{"serverID", theKea}, {"version", 4}}),                                        // 3
        step("GetScopeContents", {{"serverID", theKea}, {"scope", theScopeRef}, {"pools", true},
                                  {"exclusions", true}, {"reservations", true}, {"leases", true}}),         // 4
        step("DeleteLease", {{"serverID", theKea}, {"scope", "10.5.0.0"}, {"lease", "10.5.0.20"}}),          // 5
        step("GetAllLeases", {{"serverID", theKea}, {"version", 4}}),                                        // 6
    }));
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[0]["error"], 0) << l[0].dump();
    EXPECT_EQ(l[1]["error"], 0) << l[1].dump();
    EXPECT_EQ(l[2]["error"], 2308) << l[2].dump();
    EXPECT_TRUE(l[2]["message"].value("text", "").starts_with("Error creating lease: missing parameter 'hw-address'"))
        << l[2].dump();
    ASSERT_EQ(l[3]["reply"]["leases"].size(), 1u) << l[3].dump();
    EXPECT_EQ(l[3]["reply"]["leases"][0]["ip"], "10.5.0.20");
    EXPECT_EQ(l[4]["error"], 0) << l[4].dump();
    EXPECT_EQ(l[5]["error"], 0) << l[5].dump();
    EXPECT_EQ(l[6]["error"], 0) << l[6].dump();
    EXPECT_TRUE(l[6]["reply"]["leases"].empty());
    // Kea's own listing: nothing left (result 3).
    EXPECT_EQ(curlKeaCommand(theAgent, {{"command", "lease4-get-all"}, {"service", {"dhcp4"}}}).at("result"), 3);

    const json p = theDaemon.replies(json::array({
        step("GetScopePropertiesInfo", {{"serverID", theKea}}),                                              // 0
        step("SetScopeProperties", {{"serverID", theKea}, {"address", "10.5.0.0"},
                                    {"values", json::array({{{"id", "valid-lifetime"}, {"value", "3600"},
                                                             {"flag", true}}})}}),                           // 1
        step("GetScopeProperties", {{"serverID", theKea}, {"address", "10.5.0.0"}}),                        // 2
        {{"json", "SetServerPropertiesAsJson"}, {"text", R"({"rebind-timer":1800})"}, {"server", theKea}},  // 3
        {{"json", "GetServerPropertiesAsJson"}, {"text", "{}"}, {"server", theKea}},                        // 4
        step("UpdateFailoverRelationship",
             {{"serverID", theKea},
              {"relationship",
               {{"name", "r"}, {"primaryServer", ""}, {"secondaryServer", ""}, {"text4", ""},
                {"primaryAddress", "0.0.0.0"}, {"secondaryAddress", "0.0.0.0"}, {"mclt", 0}, {"splitPercent", 0},
                {"extraNumberA", 0}, {"serverType", 0}, {"mode", 0}, {"state", 0}, {"extraNumberB", 0},
                {"scopes", json::array()}, {"extraByte", 4}, {"primaryPort", 0}, {"loadBalanceMaxSeconds", 0},
                {"maxResponseDelay", 0}, {"maxUnackedUpdates", 0}, {"secondaryPort", 0}}}}),               // 5
        step("IPFromClientIdentifierReport", {{"serverID", theKea}, {"identifier", "aa:bb:cc:00:00:20"}}),  // 6
        step("RestartServer", {{"serverID", theKea}}),                                                       // 7
    }));
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0]["reply"]["definitions"].size(), 11u) << p[0].dump();
    EXPECT_EQ(p[1]["error"], 0) << p[1].dump();
    bool theSeen = false;
    for (const json& theValue : p[2]["reply"]["values"])
        theSeen |= theValue["id"] == "valid-lifetime" && theValue["value"] == "3600";
    EXPECT_TRUE(theSeen) << p[2].dump();
    ASSERT_EQ(p[3]["error"], 0) << p[3].dump();
    EXPECT_EQ(json::parse(p[3]["text"].get<std::string>()).value("requiresSync", false), true) << p[3].dump();
    ASSERT_EQ(p[4]["error"], 0) << p[4].dump();
    EXPECT_EQ(json::parse(p[4]["text"].get<std::string>()).value("rebind-timer", 0), 1800) << p[4].dump();
    EXPECT_EQ(p[5]["error"], 517) << p[5].dump();
    EXPECT_EQ(p[5]["message"].value("text", ""), "Modifying high availability relationships is not supported for Kea DHCP");
    EXPECT_EQ(p[6]["error"], 2310) << p[6].dump();
    EXPECT_EQ(p[7]["error"], 0) << p[7].dump();
    const json theRunning = curlConfigGet(theAgent);
    EXPECT_EQ(theRunning.value("rebind-timer", 0), 1800);
    EXPECT_EQ(theRunning.at("subnet4")[0].value("valid-lifetime", 0), 3600);
    // Running: a restart, with the service name empty by default.
    EXPECT_EQ(qvtest::readFile(theCalls), "keactrl stop -s dhcp4,dhcp6\nkeactrl start -s dhcp4,dhcp6\n");
    theSite.checkFile();
    EXPECT_EQ(theDaemon.stop(), 0);
}

TEST(rkCommandsDaemon, PrivateSettingsLeaveTheDaemonMasked) {
    DhcpDaemon theDaemon;
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const std::string kKey = "-----BEGIN PRIVATE KEY----- never sent";
    const json r = theDaemon.replies(json::array({
        step("SetSystemSettings", {{"settings", {{"caRootKey", kKey}, {"caIntermediateKey", ""}}}}),
        step("GetSystemSettings"),
        step("SetSystemSettings", {{"settings", {{"caRootKey", "**********"}, {"checkLeaseNames", "0"}}}}),
        step("GetSystemSettings"),
    }));
    ASSERT_EQ(r.size(), 4u);
    for (const json& theReply : r) ASSERT_EQ(theReply["error"], 0) << theReply.dump();
    for (const int i : {1, 3}) {
        SCOPED_TRACE(r[i].dump());
        EXPECT_EQ(r[i]["reply"]["settings"]["caRootKey"], "**********");
        EXPECT_EQ(r[i]["reply"]["settings"]["caIntermediateKey"], "");
        EXPECT_EQ(r[i].dump().find("never sent"), std::string::npos);
    }
    EXPECT_EQ(r[3]["reply"]["settings"]["checkLeaseNames"], "0");
    EXPECT_EQ(theDaemon.stop(), 0);
    EXPECT_EQ(theDaemon.log().find("never sent"), std::string::npos);
}

TEST(rkCommandsDaemon, LineBreaksInRequestTextsForgeNoLogRecord) {
    DhcpDaemon theDaemon;
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const std::string kForged = "2026-12-28 06:00:00.000 | error   | FORGED";
    const std::string theText = "x\n" + kForged + "\r\n" + kForged;
    const json r = theDaemon.replies(json::array({
        step("GetDHCPServerInfo", {{"server", serverRecord(3, 30, 0, theText, "127.0.0.1")}}),
        step("GetDHCPServerInfo", {{"server", serverRecord(3, 0, 0, theText, "127.0.0.9")}}),
        step("ProbeDHCPServer", {{"unused", 7}, {"address", "127.0.0.1"}, {"text", theText}}),
        step("SetSystemSettings", {{"settings", {{"checkLeaseNames", theText}}}}),
        {{"json", "SendKeaCommand"}, {"text", json({{"command", theText}}).dump()}, {"server", 1}},
        {{"json", theText}, {"text", "{}"}, {"server", 1}},
    }));
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(theDaemon.stop(), 0);
    const qvtest::ForgedLines theLines = qvtest::forgedLogLines(theDaemon.log(), "FORGED", kForged);
    EXPECT_TRUE(theLines.forged.empty()) << theLines.forged.front();
    EXPECT_GE(theLines.mentions, 2u) << theDaemon.log();
}
