// Groups, reservations and options of an ISC DHCP server through the real qvdhcpremoted: the
// daemon, the protocol client and dhcpd in the server's network namespace, and a real dhclient in
// a second namespace on the other end of the veth pair, which must get what the commands set.

#include "lib/server/qvDaemonTestSupport.h"
#include "iscTestSupport.h"
#include "isc/rkISCTestWorld.h"
#include "support/qvDhcpdFixture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using nlohmann::json;

const std::string kProgram = qvtest::daemonBinary("qvdhcpremoted");

const char* const kMain = R"(ddns-update-style none;
default-lease-time 600;
authoritative;
subnet 10.77.0.0 netmask 255.255.255.0 {
	pool {
		range 10.77.0.100 10.77.0.150;
	}
}
host printer {
	hardware ethernet 00:11:22:33:44:55;
	fixed-address 10.77.0.20;
}
)";

json step(const std::string& inCommand, const json& inArgs = json::object()) {
    return {{"command", inCommand}, {"args", inArgs}};
}

json reservationRecord(const std::string& inName, const std::string& inMAC, const json& inAddresses) {
    return {{"name", inName},   {"addresses", inAddresses}, {"description", ""}, {"protocol", ""},
            {"ddnsHostName", ""}, {"filename", ""},          {"serverName", ""},  {"nextServer", ""},
            {"clientIdentifier", {{"kind", 80}, {"text", inMAC}}}};
}

json groupRecord(const std::string& inName, const std::string& inScope) {
    return {{"number", -1},      {"serverAddress", "10.77.0.1"}, {"scopeAddress", inScope}, {"groupID", -1},
            {"groupName", inName}, {"parentGroupID", -1},         {"parentGroupName", ""}};
}

const json kNoScope = {{"address", ""}, {"lastAddress", ""}, {"text", ""}};
const json kNoPool = {{"from", ""}, {"to", ""}, {"failoverPeer", ""}, {"text2", ""}, {"failoverRole", ""}};
const json kNoClass = {{"name", ""},         {"test", ""},           {"nextServer", ""}, {"serverHostname", ""},
                       {"bootFileName", ""}, {"assignments", json::array()}, {"text6", ""}};

json valueLocation(std::uint32_t inID, const std::string& inGroup) {
    return {{"serverID", inID},   {"scope", kNoScope}, {"policyName", ""}, {"groupName", inGroup},
            {"reservation", reservationRecord("", "", json::array())}, {"pool", kNoPool},
            {"clientClass", kNoClass}, {"superscopeName", ""}, {"version", 4}};
}

class ISCHostsDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        std::string theReason;
        ASSERT_TRUE(itsNamespace.start(theReason)) << theReason;
        itsNetns = "--net=/proc/" + qvtest::readFile(itsDir.file("netns.pid")) + "/ns/net";
        std::filesystem::create_directories(itsDir.file("data"));
        qvtest::writeFile(itsDir.file("dhcpd.conf"), kMain);
        qvtest::writeFile(itsDir.file("dhcpd.leases"), "");
        qvtest::writeDhcpRestartScript(itsDir.str());
        itsPort = qvtest::freePort();
        itsDaemon = std::make_unique<qvtest::ChildProcess>(
            "/usr/bin/nsenter",
            std::vector<std::string>{itsNetns, kProgram, "-f", "-4", "-p", std::to_string(itsPort), "-ll", "7", "-d",
                                     itsDir.file("data"), "-c", itsDir.file("dhcpd.conf"), "-e",
                                     itsDir.file("dhcpd.leases"), "-r", itsDir.file("restartdhcp.sh")},
            itsDir.str(), std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", itsDir.file("root")}});
        ASSERT_TRUE(itsDaemon->waitForErr("Listening started on port [" + std::to_string(itsPort) + "].", 20000))
            << itsDaemon->err();
    }
    void TearDown() override {
        if (itsDaemon) {
            itsDaemon->signal(SIGTERM);
            itsDaemon->waitExit(20000);
        }
        qvtest::runCommand("'" + itsDir.file("restartdhcp.sh") + "' stop");
        const isctest::CheckResult theCheck = isctest::dhcpdCheck(itsDir.file("dhcpd.conf"));
        EXPECT_EQ(theCheck.itsStatus, 0) << theCheck.itsOutput;
    }

    json replies(const json& inSteps) {
        return isctest::formSession(itsNetns, itsPort,
                                    itsDir.file("steps-" + std::to_string(itsSessions++) + ".json"), inSteps);
    }

    std::uint32_t registerServer() {
        const json theRecord = isctest::localServerRecord("isc", "10.77.0.1");
        const json r = replies(json::array({step("GetDHCPServerInfo", {{"server", theRecord}})}));
        EXPECT_EQ(r[0]["error"], 0) << r[0].dump() << itsDaemon->err();
        return r[0]["reply"]["server"]["id"];
    }

    qvtest::TempDir itsDir;
    qvtest::DhcpNamespace itsNamespace{itsDir.str()};
    std::string itsNetns;
    std::uint16_t itsPort = 0;
    std::unique_ptr<qvtest::ChildProcess> itsDaemon;
    int itsSessions = 0;
};

TEST_F(ISCHostsDaemon, ADhclientGetsTheReservationAndTheGroupsOptions) {
    const std::uint32_t theID = registerServer();
    // The client's end of the veth pair goes into a namespace of its own.
    qvtest::ChildProcess theClientSpace("/usr/bin/unshare", std::vector<std::string>{"--net", "/bin/sleep", "600"},
                                        itsDir.str(), std::map<std::string, std::string>{});
    ASSERT_TRUE(qvtest::waitForOwnNetwork(theClientSpace.pid()));
    const std::string theClientNetns = "--net=/proc/" + std::to_string(theClientSpace.pid()) + "/ns/net";
    // sysfs still shows the machine's own interfaces: ip reads the namespace's.
    const std::string theLink = qvtest::runCommand("nsenter " + itsNetns + " ip -o link show qv1");
    const std::size_t theEther = theLink.find("link/ether ");
    const std::string theMAC = theEther == std::string::npos ? theLink : theLink.substr(theEther + 11, 17);
    ASSERT_EQ(theMAC.size(), 17u) << theMAC;
    bool theMoved = false;
    qvtest::waitUntil(
        [&] {
            int theStatus = -1;
            qvtest::runCommand("nsenter " + itsNetns + " ip link set qv1 netns " + std::to_string(theClientSpace.pid()) +
                                   " 2>&1",
                               &theStatus);
            theMoved = theStatus == 0;
            return theMoved;
        },
        10000);
    ASSERT_TRUE(theMoved);
    qvtest::runCommand("nsenter " + theClientNetns + " sh -c 'ip link set lo up; ip link set qv1 up'");

    json theSet = valueLocation(theID, "Clients");
    theSet["values"] = json::array({{{"id", "::6"}, {"value", "10.77.0.53, 10.77.0.54"}, {"flag", true}},
                                    {{"id", "::3"}, {"value", "10.77.0.1"}, {"flag", true}},
                                    {{"id", "::51"}, {"value", "1234"}, {"flag", true}}});
    json theGet = valueLocation(theID, "Clients");
    json theUnknownGroup = valueLocation(theID, "Nobody");
    const json r = replies(json::array({
        step("CreateGroup", {{"serverID", theID}, {"group", groupRecord("Clients", "10.77.0.0")}}),  // 0
        step("CreateReservation", {{"serverID", theID}, {"scope", kNoScope}, {"group", "Clients"},
                                   {"reservation", reservationRecord("laptop", theMAC, {"10.77.0.120"})}}),  // 1
        step("SetOptions", theSet),                                                                // 2
        step("GetOptions", theGet),                                                                // 3
        step("GetGroupList", {{"serverID", theID}}),                                               // 4
        step("GetGroupReservations", {{"serverID", theID}, {"groupName", "Clients"}}),             // 5
        step("GetAllReservations", {{"serverID", theID}}),                                         // 6
        step("CreateReservation", {{"serverID", theID}, {"scope", kNoScope}, {"group", ""},
                                   {"reservation", reservationRecord("other", "00:11:22:33:44:66", {"10.77.0.20"})}}),  // 7
        step("UpdateGroup", {{"serverID", theID}, {"group", groupRecord("Clients", "10.77.0.0")},
                             {"old", groupRecord("Clients", "10.77.0.0")}}),                       // 8
        step("GetSingleOption", {{"serverID", theID}, {"number", 1}, {"first", "10.77.0.0"}, {"second", ""}, {"byte", 0}}),  // 9
        step("SetSingleOption", {{"serverID", theID}, {"number", 1}, {"first", "10.77.0.0"}, {"second", ""},
                                 {"value", {{"id", "::3"}, {"value", "1"}, {"flag", false}}}, {"byte", 0}}),  // 10
        step("ScopeOptionsReport", {{"serverID", theID}, {"code", 3}, {"first", "Standard"}, {"second", ""},
                                    {"mode", 0}, {"value", "10.77.0.1"}}),                          // 11
        // A reservation inherits first from its group: read only where groupName comes before policyName.
        step("GetInheritedOptions", {{"serverID", theID}, {"scopeAddress", ""}, {"groupName", "Clients"},
                                     {"policyName", ""}, {"reservation", reservationRecord("laptop", "", json::array())},
                                     {"pool", kNoPool}, {"superscopeName", ""}, {"version", 4}}),  // 12
        step("GetOptionsInfo", {{"serverID", theID}, {"unused", 0}, {"version", 4}}),              // 13
        step("GetOptionsInfo", {{"serverID", theID}, {"unused", 1}, {"version", 4}}),              // 14
        step("GetOptions", theUnknownGroup),                                                       // 15
        step("SaveReservation", {{"serverID", theID}, {"scope", kNoScope}, {"group", ""},
                                 {"reservation", reservationRecord("laptop1", theMAC, {"10.77.0.120"})},
                                 {"old", reservationRecord("laptop", theMAC, {"10.77.0.120"})}}),  // 16
    }));
    ASSERT_EQ(r.size(), 17u);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 13, 14, 16}) EXPECT_EQ(r[i]["error"], 0) << i << " " << r[i].dump();
    EXPECT_EQ(r[1]["reply"]["text"], "");
    const json kValues = json::array({{{"id", "::6"}, {"value", ""}, {"flag", false}},
                                      {{"id", "::6.1"}, {"value", "10.77.0.53"}, {"flag", false}},
                                      {{"id", "::6.2"}, {"value", "10.77.0.54"}, {"flag", false}},
                                      {{"id", "::3"}, {"value", ""}, {"flag", false}},
                                      {{"id", "::3.1"}, {"value", "10.77.0.1"}, {"flag", false}},
                                      {{"id", "::51"}, {"value", "1234"}, {"flag", false}}});
    EXPECT_EQ(r[3]["reply"]["values"], kValues) << r[3].dump();
    ASSERT_EQ(r[4]["reply"]["groups"].size(), 1u);
    EXPECT_EQ(r[4]["reply"]["groups"][0]["groupName"], "Clients");
    EXPECT_EQ(r[4]["reply"]["groups"][0]["scopeAddress"], "10.77.0.0");
    ASSERT_EQ(r[5]["reply"]["reservations"].size(), 1u);
    EXPECT_EQ(r[5]["reply"]["reservations"][0]["name"], "laptop");
    ASSERT_EQ(r[6]["reply"]["reservations"].size(), 1u);
    EXPECT_EQ(r[6]["reply"]["reservations"][0]["name"], "printer");
    EXPECT_EQ(r[7]["error"], 5385);
    EXPECT_EQ(r[9]["reply"]["value"], (json{{"id", ""}, {"value", ""}, {"flag", false}}));
    EXPECT_EQ(r[10]["error"], 293);
    ASSERT_EQ(r[11]["reply"]["entries"].size(), 1u) << r[11].dump();
    EXPECT_EQ(r[11]["reply"]["entries"][0]["scopeText"], "10.77.0.0/24");
    bool theGroupLevel = false;
    for (const json& theEntry : r[12]["reply"]["entries"])
        theGroupLevel |= theEntry["groupName"] == "Clients" && !theEntry["values"].empty();
    EXPECT_TRUE(theGroupLevel) << r[12].dump();
    EXPECT_EQ(r[13]["reply"], r[14]["reply"]);
    EXPECT_GT(r[13]["reply"]["definitions"].size(), 50u);
    EXPECT_EQ(r[15]["error"], 5379);
    const std::string theConf = qvtest::readFile(itsDir.file("dhcpd.conf"));
    EXPECT_NE(theConf.find("range 10.77.0.100 10.77.0.119;"), std::string::npos) << theConf;
    EXPECT_NE(theConf.find("range 10.77.0.121 10.77.0.150;"), std::string::npos) << theConf;
    EXPECT_NE(theConf.find("host laptop1 {"), std::string::npos) << theConf;

    const json s = replies(json::array({step("SetServiceStatus", {{"serverID", theID}, {"action", 1}})}));
    EXPECT_EQ(s[0]["error"], 0) << s[0].dump() << qvtest::readFile(itsDir.file("dhcpd.log"));
    // The default client script rewrites the machine's resolv.conf: a no-op one takes its place.
    qvtest::writeFile(itsDir.file("noop.sh"), "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(itsDir.file("noop.sh"), std::filesystem::perms::owner_all);
    qvtest::writeFile(itsDir.file("dhclient.conf"),
                      "request subnet-mask, routers, domain-name-servers, dhcp-lease-time;\n");
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand(
        "timeout 120 nsenter " + theClientNetns + " /usr/sbin/dhclient -1 -v -cf '" + itsDir.file("dhclient.conf") +
            "' -lf '" + itsDir.file("client.leases") + "' -pf '" + itsDir.file("dhclient.pid") + "' -sf '" +
            itsDir.file("noop.sh") + "' qv1 2>&1",
        &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput << qvtest::readFile(itsDir.file("dhcpd.log"));
    qvtest::runCommand("kill $(cat '" + itsDir.file("dhclient.pid") + "') 2>/dev/null");
    const std::string theLease = qvtest::readFile(itsDir.file("client.leases"));
    EXPECT_NE(theLease.find("fixed-address 10.77.0.120;"), std::string::npos) << theLease;
    EXPECT_NE(theLease.find("option domain-name-servers 10.77.0.53,10.77.0.54;"), std::string::npos) << theLease;
    EXPECT_NE(theLease.find("option routers 10.77.0.1;"), std::string::npos) << theLease;
    EXPECT_NE(theLease.find("option dhcp-lease-time 1234;"), std::string::npos) << theLease;

    // The new group comes first; the lease-time statements are neither hosts nor options, so
    // the group goes only by force.
    const json g = replies(json::array({
        step("UpdateGroup", {{"serverID", theID}, {"group", groupRecord("Office", "10.77.0.0")},
                             {"old", groupRecord("Clients", "10.77.0.0")}}),
        step("GetGroupList", {{"serverID", theID}}),
        step("DeleteGroup", {{"serverID", theID}, {"group", groupRecord("Office", "10.77.0.0")}, {"force", false}}),
        step("DeleteGroup", {{"serverID", theID}, {"group", groupRecord("Office", "10.77.0.0")}, {"force", true}}),
        step("GetGroupList", {{"serverID", theID}}),
        step("DeleteReservation", {{"serverID", theID}, {"scope", kNoScope}, {"group", ""},
                                   {"reservation", reservationRecord("printer", "", json::array())}}),
        step("GetAllReservations", {{"serverID", theID}}),
    }));
    ASSERT_EQ(g.size(), 7u);
    for (int i : {0, 1, 3, 4, 5, 6}) EXPECT_EQ(g[i]["error"], 0) << g[i].dump();
    EXPECT_EQ(g[2]["error"], 5376);
    ASSERT_EQ(g[1]["reply"]["groups"].size(), 1u);
    EXPECT_EQ(g[1]["reply"]["groups"][0]["groupName"], "Office");
    EXPECT_TRUE(g[4]["reply"]["groups"].empty());
    EXPECT_TRUE(g[6]["reply"]["reservations"].empty());
    EXPECT_EQ(qvtest::readFile(itsDir.file("dhcpd.conf")).find("laptop1"), std::string::npos);
}

}  // namespace
