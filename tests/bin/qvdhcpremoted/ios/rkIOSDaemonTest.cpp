// A router registered with the real qvdhcpremoted and driven over sshd and the router stand-in:
// registration, scope list and scope creation through the daemon's commands.

#include "dhcp/qvDHCPTypes.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "net/qvNetReader.h"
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

// sshd with the router stand-in and qvdhcpremoted trusting its key, on free loopback ports.
class rkIOSDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        std::string theError;
        ASSERT_TRUE(theSshd.start(&theError)) << theError;
        const std::string theKnownHosts = theSshd.writeKnownHosts(theSshd.knownHostsLine());
        std::filesystem::create_directories(theDir.file("data"));
        qvtest::writeFile(theDir.file("data/preferences.cfg"),
                          qvtest::preferenceFile({{"SSHKnownHostsFile", theKnownHosts}}));
        thePort = qvtest::freePort();
        theDaemon = std::make_unique<qvtest::ChildProcess>(
            kProgram,
            std::vector<std::string>{"-f", "-4", "-p", std::to_string(thePort), "-ll", "7", "-d", theDir.file("data"),
                                     "-c", theDir.file("dhcpd.conf"), "-e", theDir.file("dhcpd.leases"), "-r",
                                     theDir.file("restart.sh")},
            theDir.str(),
            std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", theDir.file("root")},
                                               {"VELMORA_IOS_SSH_PORT", std::to_string(theSshd.port())}});
        ASSERT_TRUE(theDaemon->waitForErr("Listening started on port [" + std::to_string(thePort) + "].", 20000))
            << theDaemon->err();
    }
    void TearDown() override {
        if (!theDaemon) return;
        theDaemon->signal(SIGTERM);
        theDaemon->waitExit(20000);
    }

    json replies(const json& inSteps) {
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
    }

    qvtest::SshdServer theSshd;
    qvtest::TempDir theDir;
    std::uint16_t thePort = 0;
    std::unique_ptr<qvtest::ChildProcess> theDaemon;
};

TEST_F(rkIOSDaemon, RegistersTheRouterAndChangesItsScopes) {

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
    EXPECT_EQ(theDaemon->err().find(qvtest::SshdServer::kPassword), std::string::npos);
    EXPECT_EQ(theDaemon->err().find("enable-pw"), std::string::npos);
}

json scopeRef(const std::string& inFirst, const std::string& inLast) {
    return {{"address", inFirst}, {"lastAddress", inLast}, {"text", ""}};
}

json reservationRecord(const std::string& inName, const std::string& inAddress, const std::string& inMAC,
                       const std::string& inClientName) {
    return {{"name", inName},         {"addresses", json::array({inAddress})}, {"description", ""},
            {"protocol", ""},         {"ddnsHostName", inClientName},          {"filename", ""},
            {"serverName", ""},       {"nextServer", ""},
            {"clientIdentifier", {{"kind", 80}, {"text", inMAC}}}};
}

json optionLocation(const json& inScope) {
    const json theNoReservation = reservationRecord("", "", "", "");
    json theLocation = {{"scope", inScope},
                        {"policyName", ""},
                        {"groupName", ""},
                        {"reservation", theNoReservation},
                        {"pool", {{"from", ""}, {"to", ""}, {"failoverPeer", ""}, {"text2", ""}, {"failoverRole", ""}}},
                        {"clientClass",
                         {{"name", ""}, {"test", ""}, {"nextServer", ""}, {"serverHostname", ""},
                          {"bootFileName", ""}, {"assignments", json::array()}, {"text6", ""}}},
                        {"superscopeName", ""},
                        {"version", 4}};
    theLocation["reservation"]["addresses"] = json::array();
    return theLocation;
}

std::string unhex(const std::string& inHex) {
    std::string theBytes;
    for (std::size_t i = 0; i + 1 < inHex.size(); i += 2)
        theBytes += static_cast<char>(std::stoi(inHex.substr(i, 2), nullptr, 16));
    return theBytes;
}

TEST_F(rkIOSDaemon, ExclusionsReservationsOptionsAndLeases) {
    json theState = theSshd.state();
    theState["pools"] = json::array(
        {{{"name", "LAN"}, {"lines", json::array({"import all", "network 10.5.0.0 255.255.255.0"})}}});
    theState["bindings"] = json::array(
        {{{"ip", "10.5.0.20"}, {"id", "0100.1122.3344.66"}, {"expires", "Mar 02 2024 10:00 AM"}},
         {{"ip", "10.5.0.21"}, {"id", "0063.6973.636f.2d30.3030.312d.4769.302f.30"}, {"expires", "Infinite"}}});
    theSshd.setState(theState);

    json r = replies(json::array({step("GetDHCPServerInfo", {{"server", routerRecord(qvtest::SshdServer::kPassword)}})}));
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0]["error"], 0) << r[0].dump();
    const std::uint32_t theID = r[0]["reply"]["server"]["id"];
    const json theLAN = scopeRef("10.5.0.0", "10.5.0.255");
    const auto contents = [&](bool inExclusions, bool inReservations, bool inLeases) {
        return step("GetScopeContents", {{"serverID", theID}, {"scope", theLAN}, {"pools", false},
                                         {"exclusions", inExclusions}, {"reservations", inReservations},
                                         {"leases", inLeases}});
    };
    json theSetOptions = optionLocation(theLAN);
    theSetOptions["serverID"] = theID;
    theSetOptions["values"] = json::array({{{"id", "::6.1"}, {"value", "10.5.0.1"}, {"flag", true}},
                                           {{"id", "::51"}, {"value", "86400"}, {"flag", true}}});
    json theGetOptions = optionLocation(theLAN);
    theGetOptions["serverID"] = theID;

    r = replies(json::array({
        step("SaveExcludeRange", {{"serverID", theID}, {"scope", theLAN}, {"first", "10.5.0.1"}, {"last", "10.5.0.10"},
                                  {"oldFirst", ""}, {"oldLast", ""}}),
        step("CreateReservation", {{"serverID", theID}, {"scope", theLAN}, {"group", ""},
                                   {"reservation", reservationRecord("pc2", "10.5.0.6", "00:11:22:33:44:77", "pc2")}}),
        step("SetOptions", theSetOptions),
        step("GetOptions", theGetOptions),
        contents(true, false, false),
        contents(false, true, false),
        contents(false, false, true),
        step("DeleteLease", {{"serverID", theID}, {"scope", "10.5.0.0"}, {"lease", "10.5.0.20"}}),
        step("CreateReservation", {{"serverID", theID}, {"scope", theLAN}, {"group", ""},
                                   {"reservation", reservationRecord("pc3\nreload", "10.5.0.7", "00:11:22:33:44:78", "")}}),
        step("GetServerProperties", {{"serverID", theID}}),
    }));
    ASSERT_EQ(r.size(), 10u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(r[i]["error"], 0) << i << ": " << r[i].dump();
    std::map<std::string, std::string> theOptions;
    for (const json& theValue : r[3]["reply"]["values"]) theOptions[theValue["id"]] = theValue["value"];
    EXPECT_EQ(theOptions["::6.1"], "10.5.0.1") << r[3].dump();
    EXPECT_EQ(theOptions["::51"], "86400");

    const std::string theExclusionBytes = unhex(r[4]["reply"]["contents"]);
    qvNetReader theExclusionReader(theExclusionBytes.data(), static_cast<std::uint32_t>(theExclusionBytes.size()));
    std::vector<qvIPRange> theRanges;
    readExcludeRanges(theExclusionReader, theRanges);
    ASSERT_EQ(theRanges.size(), 1u);
    EXPECT_EQ(theRanges[0].last, qvIPv6("10.5.0.10"));

    const std::string theReservationBytes = unhex(r[5]["reply"]["contents"]);
    qvNetReader theReservationReader(theReservationBytes.data(), static_cast<std::uint32_t>(theReservationBytes.size()));
    std::vector<qvDHCPReservation> theReservations;
    readReservations(theReservationReader, theReservations);
    ASSERT_EQ(theReservations.size(), 1u);
    EXPECT_EQ(theReservations[0].itsName, "pc2");
    EXPECT_EQ(theReservations[0].itsDdnsHostName, "pc2");
    EXPECT_EQ(theReservations[0].itsClientIdentifier.toString(), "00:11:22:33:44:77");

    // Both bindings, the wrapped identifier's among them.
    const std::string theLeaseBytes = unhex(r[6]["reply"]["contents"]);
    qvNetReader theLeaseReader(theLeaseBytes.data(), static_cast<std::uint32_t>(theLeaseBytes.size()));
    EXPECT_EQ(theLeaseReader.readUInt32(), 2u);

    EXPECT_EQ(r[8]["error"], 2049) << r[8].dump();
    ASSERT_EQ(r[9]["error"], 0) << r[9].dump();
    EXPECT_EQ(r[9]["reply"]["values"].size(), 2u) << r[9].dump();

    // What the device holds and saved.
    const json theDevice = theSshd.state();
    EXPECT_EQ(theDevice["bindings"].size(), 1u);
    const json& theStartup = theDevice["startup"];
    EXPECT_EQ(theStartup["excluded"], json::array({json::array({"10.5.0.1", "10.5.0.10"})}));
    bool theSawHost = false;
    for (const json& thePool : theStartup["pools"])
        if (thePool["name"] == "pc2")
            for (const json& theLine : thePool["lines"]) theSawHost = theSawHost || theLine == "hardware-address 0011.2233.4477";
    EXPECT_TRUE(theSawHost) << theStartup.dump();
    for (const json& theLine : theSshd.recordedLines())
        EXPECT_EQ(theLine["line"].get<std::string>().find("pc3"), std::string::npos);
}

}  // namespace
