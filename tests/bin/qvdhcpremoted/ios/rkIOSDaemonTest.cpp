// A router registered with the real qvdhcpremoted and driven over sshd and the router stand-in:
// registration, scope list and scope creation through the daemon's commands.

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvSshdFixture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>

namespace {

using nlohmann::json;

const std::string kProgram = qvtest::daemonBinary("qvdhcpremoted");

json step(const std::string& inCommand, const json& inArgs = json::object()) {
    return {{"command", inCommand}, {"args", inArgs}};
}

json routerRecord(const std::string& inPassword) {
    return {{"id", 0xFFFFFFFFu}, {"name", "router"},  {"address", "127.0.0.1"}, {"local", false},
            {"versionText", ""}, {"serverType", 3},  {"serverSubType", 0},     {"cloudType", 0},
            {"manageIPv6", false}, {"value1", 0},    {"value2", 0},            {"text1", qvtest::SshdServer::kUser},
            {"text2", inPassword}, {"text3", "enable-pw"}, {"text4", ""},      {"running", false}};
}

json scopeRecord(const std::string& inFirst, const std::string& inLast, const std::string& inName) {
    return {{"address", inFirst}, {"lastAddress", inLast}, {"value1", -1}, {"value2", -1}, {"value3", -1},
            {"serverAddress", "0.0.0.0"}, {"name", inName}, {"description", ""}, {"enabled", 1},
            {"superscope", ""}, {"available", 0}, {"used", 0}, {"value4", -1}, {"text4", ""}};
}

TEST(rkIOSDaemon, RegistersTheRouterAndChangesItsScopes) {
    qvtest::SshdServer theSshd;
    std::string theError;
    ASSERT_TRUE(theSshd.start(&theError)) << theError;
    const std::string theKnownHosts = theSshd.writeKnownHosts(theSshd.knownHostsLine());
    qvtest::TempDir theDir;
    std::filesystem::create_directories(theDir.file("data"));
    qvtest::writeFile(theDir.file("data/preferences.cfg"), qvtest::preferenceFile({{"SSHKnownHostsFile", theKnownHosts}}));
    const std::uint16_t thePort = qvtest::freePort();
    qvtest::ChildProcess theDaemon(
        kProgram,
        {"-f", "-4", "-p", std::to_string(thePort), "-ll", "7", "-d", theDir.file("data"), "-c",
         theDir.file("dhcpd.conf"), "-e", theDir.file("dhcpd.leases"), "-r", theDir.file("restart.sh")},
        theDir.str(),
        std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", theDir.file("root")},
                                           {"VELMORA_IOS_SSH_PORT", std::to_string(theSshd.port())}});
    ASSERT_TRUE(theDaemon.waitForErr("Listening started on port [" + std::to_string(thePort) + "].", 20000))
        << theDaemon.err();
    const auto replies = [&](const json& inSteps) {
        const std::string theFile = theDir.file("steps.json");
        qvtest::writeFile(theFile, inSteps.dump());
        const std::string theOutput = qvtest::runCommand(
            std::string("timeout 300 ") + qvtest::systemPython() + " " + QV_SOURCE_DIR +
            "/tests/support/dhcp_forms.py session --port " + std::to_string(thePort) + " --steps @" + theFile + " 2>&1");
        const auto theStart = theOutput.rfind("\n{");
        try {
            return json::parse(theStart == std::string::npos ? theOutput : theOutput.substr(theStart + 1))
                .value("steps", json::array());
        } catch (const std::exception&) {
            ADD_FAILURE() << theOutput;
            return json::array();
        }
    };

    json r = replies(json::array({step("GetDHCPServerInfo", {{"server", routerRecord("wrong")}}),
                                  step("GetDHCPServerInfo", {{"server", routerRecord(qvtest::SshdServer::kPassword)}})}));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NE(r[0]["error"], 0) << r[0].dump();
    ASSERT_EQ(r[1]["error"], 0) << r[1].dump();
    const std::uint32_t theID = r[1]["reply"]["server"]["id"];
    EXPECT_EQ(r[1]["reply"]["server"]["versionText"], "Cisco IOS 15.2(4)M3") << r[1].dump();

    r = replies(json::array({
        step("CreateScope", {{"serverID", theID}, {"scope", scopeRecord("10.5.0.0", "10.5.0.255", "LAN")}}),
        step("GetScopeList", {{"serverID", theID}}),
        step("CreateScope", {{"serverID", theID}, {"scope", scopeRecord("10.6.0.0", "10.6.0.200", "BAD")}}),
    }));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["error"], 0) << r[0].dump();
    ASSERT_EQ(r[1]["error"], 0) << r[1].dump();
    ASSERT_EQ(r[1]["reply"]["scopes"].size(), 1u) << r[1].dump();
    EXPECT_EQ(r[1]["reply"]["scopes"][0]["name"], "LAN");
    EXPECT_EQ(r[2]["error"], 5376) << r[2].dump();
    EXPECT_TRUE(theSshd.state().contains("startup"));
    EXPECT_EQ(theDaemon.err().find(qvtest::SshdServer::kPassword), std::string::npos);
    EXPECT_EQ(theDaemon.err().find("enable-pw"), std::string::npos);
    theDaemon.signal(SIGTERM);
    theDaemon.waitExit(20000);
}

}  // namespace
