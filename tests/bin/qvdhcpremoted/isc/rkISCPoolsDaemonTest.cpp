// Pools, permits and failover relationships of ISC DHCP servers managed through the real
// qvdhcpremoted: daemon, client and dhcpd run in network namespaces of the test's own. One server
// for the commands; then a real failover pair, two namespaces joined by a veth pair, each with its
// own daemon, files and dhcpd, judged by omshell.

#include "lib/runtime/qvThreadTestSupport.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "iscTestSupport.h"
#include "isc/rkISCTestWorld.h"
#include "support/qvDhcpdFixture.h"
#include "support/qvNamedFixture.h"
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

json step(const std::string& inCommand, const json& inArgs = json::object()) {
    return {{"command", inCommand}, {"args", inArgs}};
}

json pool(const std::string& inFrom, const std::string& inTo, const std::string& inPeer = "") {
    return {{"from", inFrom}, {"to", inTo}, {"failoverPeer", inPeer}, {"text2", ""}, {"failoverRole", ""}};
}

json peerRecord(const std::string& inName, bool inPrimary, const std::string& inAddress, int inPort,
                const std::string& inPeerAddress, int inPeerPort, int inMclt = 3600) {
    return {{"name", inName},         {"primary", inPrimary},         {"address", inAddress},
            {"port", inPort},         {"peerAddress", inPeerAddress}, {"peerPort", inPeerPort},
            {"maxResponseDelay", 30}, {"maxUnackedUpdates", 10},      {"mclt", inMclt},
            {"split", 128},           {"loadBalanceMaxSeconds", 3}};
}

json relationship(const std::string& inName, int inServerType, int inMclt) {
    return {{"name", inName},       {"primaryServer", "10.77.0.1"}, {"secondaryServer", "10.77.0.2"},
            {"text4", ""},          {"primaryAddress", "0.0.0.0"},  {"secondaryAddress", "0.0.0.0"},
            {"mclt", inMclt},       {"splitPercent", 50},           {"extraNumberA", 0},
            {"serverType", inServerType}, {"mode", 0},              {"state", 0},
            {"extraNumberB", 0},    {"scopes", json::array()},      {"extraByte", 4},
            {"primaryPort", 647},   {"loadBalanceMaxSeconds", 3},   {"maxResponseDelay", 30},
            {"maxUnackedUpdates", 10}, {"secondaryPort", 847}};
}

json serverRecord(const std::string& inAddress) { return isctest::localServerRecord("isc-" + inAddress, inAddress); }

// One managed server: its files, restart script and daemon inside the namespace given.
class Site {
public:
    Site(const std::string& inDirectory, const std::string& inConfig) : itsDir(inDirectory) {
        std::filesystem::create_directories(itsDir + "/data");
        qvtest::writeFile(itsDir + "/data/preferences.cfg", qvtest::preferenceFile({}));
        qvtest::writeFile(itsDir + "/dhcpd.conf", inConfig);
        qvtest::writeFile(itsDir + "/dhcpd.leases", "");
        qvtest::writeDhcpRestartScript(itsDir);
    }
    ~Site() {
        if (itsDaemon) {
            itsDaemon->signal(SIGTERM);
            itsDaemon->waitExit(20000);
        }
        qvtest::runCommand("'" + itsDir + "/restartdhcp.sh' stop");
    }
    bool start(std::string& outLog) {
        itsNetns = "--net=/proc/" + qvtest::readFile(itsDir + "/netns.pid") + "/ns/net";
        itsPort = qvtest::freePort();
        itsDaemon = std::make_unique<qvtest::ChildProcess>(
            "/usr/bin/nsenter",
            std::vector<std::string>{itsNetns, kProgram, "-f", "-4", "-p", std::to_string(itsPort), "-ll", "7", "-d",
                                     itsDir + "/data", "-c", itsDir + "/dhcpd.conf", "-e", itsDir + "/dhcpd.leases",
                                     "-r", itsDir + "/restartdhcp.sh"},
            itsDir, std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", itsDir + "/root"}});
        const bool theStarted =
            itsDaemon->waitForErr("Listening started on port [" + std::to_string(itsPort) + "].", 60000);
        outLog = itsDaemon->err();
        return theStarted;
    }
    json replies(const json& inSteps) {
        return isctest::formSession(itsNetns, itsPort,
                                    itsDir + "/steps-" + std::to_string(itsSessions++) + ".json", inSteps);
    }
    std::uint32_t registerServer(const std::string& inAddress) {
        const json r = replies(json::array({step("GetDHCPServerInfo", {{"server", serverRecord(inAddress)}})}));
        EXPECT_EQ(r.at(0)["error"], 0) << r.dump() << itsDaemon->err();
        return r.at(0)["reply"]["server"]["id"];
    }
    // omshell on the server's OMAPI port: the two states of the failover peer, as omshell prints them.
    std::string failoverState(const std::string& inName) const {
        const std::string theInput = itsDir + "/omshell.in";
        qvtest::writeFile(theInput, "server 127.0.0.1\nport 7911\nconnect\nnew failover-state\nset name = \"" + inName +
                                        "\"\nopen\n");
        return qvtest::runCommand("timeout 20 nsenter " + itsNetns + " omshell < '" + theInput + "' 2>&1");
    }
    std::string text() const { return qvtest::readFile(itsDir + "/dhcpd.conf"); }
    std::string log() const { return itsDaemon ? itsDaemon->err() : std::string(); }
    const std::string& dir() const { return itsDir; }

private:
    std::string itsDir;
    std::string itsNetns;
    std::uint16_t itsPort = 0;
    std::unique_ptr<qvtest::ChildProcess> itsDaemon;
    int itsSessions = 0;
};

const char* const kCommandsConfig = R"(# pools of the test's server
ddns-update-style none;

class "phones" {
	match hardware;
}

# the served subnet
subnet 10.77.0.0 netmask 255.255.255.0 {
	range 10.77.0.10 10.77.0.19;
}
subnet 10.78.0.0 netmask 255.255.255.0 {
}
)";

TEST(ISCPoolsDaemon, PoolPermitAndFailoverCommandsEndToEnd) {
    qvtest::TempDir theDir;
    qvtest::DhcpNamespace theNamespace(theDir.str());
    std::string theReason;
    ASSERT_TRUE(theNamespace.start(theReason)) << theReason;
    Site theSite(theDir.str(), kCommandsConfig);
    ASSERT_TRUE(theSite.start(theReason)) << theReason;
    const std::uint32_t theID = theSite.registerServer("10.77.0.1");
    const json kNone = peerRecord("", true, "", 0, "", 0);
    const json kScope = {{"address", "10.77.0.0"}, {"lastAddress", "10.77.0.255"}, {"text", ""}};
    const json P = peerRecord("P", true, "10.77.0.1", 647, "10.77.0.2", 847);
    const json r = theSite.replies(json::array({
        step("SaveAddressPool", {{"serverID", theID}, {"scope", "10.77.0.0"}, {"pool", pool("10.77.0.100", "10.77.0.150", "P")},
                                 {"old", pool("0.0.0.0", "10.77.0.9", "x")}, {"peer", P}, {"flag", 0}}),            // 0
        step("GetFailoverPeers", {{"serverID", theID}}),                                                              // 1
        step("GetFailoverRelationships", {{"serverID", theID}}),                                                      // 2
        step("GetFailoverRelationship", {{"serverID", theID}, {"name", "p"}}),                                        // 3
        step("UpdateFailoverRelationship", {{"serverID", theID}, {"relationship", relationship("P", 0, 30)}}),        // 4
        step("GetFailoverRelationship", {{"serverID", theID}, {"name", "P"}}),                                        // 5
        step("SaveAddressPool", {{"serverID", theID}, {"scope", "10.77.0.0"}, {"pool", pool("10.77.0.10", "10.77.0.29")},
                                 {"old", pool("10.77.0.10", "10.77.0.19")}, {"peer", kNone}, {"flag", 0}}),         // 6
        step("SetPoolPermitList", {{"serverID", theID}, {"scope", "10.77.0.0"}, {"pool", pool("10.77.0.10", "10.77.0.29")},
                                   {"permits", json::array({{{"permit", 5}, {"access", 1}, {"className", "phones"}}})}}),  // 7
        step("GetPoolPermitList", {{"serverID", theID}, {"scope", "10.77.0.0"}, {"pool", pool("10.77.0.10", "10.77.0.29")}}),  // 8
        step("SaveExcludeRange", {{"serverID", theID}, {"scope", kScope}, {"first", "10.77.0.30"}, {"last", "10.77.0.31"},
                                  {"oldFirst", "10.77.0.40"}, {"oldLast", "10.77.0.41"}}),                           // 9
        step("DeleteExcludeRange", {{"serverID", theID}, {"scope", kScope}, {"first", "10.77.0.30"}, {"last", "10.77.0.31"}}),  // 10
        step("DeleteAddressPool", {{"serverID", theID}, {"scope", "10.77.0.0"}, {"pool", pool("10.77.0.100", "10.77.0.150", "P")},
                                   {"flag", 0}}),                                                                      // 11
        step("ReplicateFailover", {{"serverID", theID}, {"name", "P"}, {"scope", "10.77.0.0"}}),                      // 12
        step("AddScopesToFailoverRelationship", {{"serverID", theID}, {"name", "P"}, {"scopes", json::array({"10.78.0.0"})}}),  // 13
        step("RemoveScopesFromFailoverRelationship", {{"serverID", theID}, {"name", "P"},
                                                      {"scopes", json::array({"10.77.0.0"})}, {"mode", 0}}),         // 14
        step("GetFailoverRelationships", {{"serverID", theID}}),                                                      // 15
        {{"command", "RemoveFailoverRelationship"}, {"args", {{"serverID", theID}, {"name", "P"}, {"mode", 0}, {"family", 4}}},
         {"cut", 1}},                                                                                                 // 16
        step("CreateFailoverRelationship", {{"serverID", theID}, {"relationship", relationship("Q", 0, 30)}}),        // 17
        step("DeleteAddressPool", {{"serverID", theID}, {"scope", "10.77.0.0"}, {"pool", pool("10.77.0.100", "10.77.0.150")},
                                   {"flag", 0}}),                                                                      // 18
    }));
    ASSERT_EQ(r.size(), 19u);
    for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 14, 15, 18}) EXPECT_EQ(r[i]["error"], 0) << i << " " << r[i].dump();
    EXPECT_EQ(r[0]["reply"]["text"], "") << "created: the old pool's from is unset";
    ASSERT_EQ(r[1]["reply"]["peers"].size(), 1u);
    EXPECT_EQ(r[1]["reply"]["peers"][0]["peerAddress"], "10.77.0.2");
    const json& theListed = r[2]["reply"]["relationships"];
    ASSERT_EQ(theListed.size(), 1u);
    EXPECT_EQ(theListed[0]["scopes"], json::array({"10.77.0.0"}));
    EXPECT_EQ(theListed[0]["primaryServer"], "isc-10.77.0.1");
    EXPECT_EQ(theListed[0]["secondaryServer"], "10.77.0.2");
    EXPECT_EQ(r[3]["error"], 5389) << "names are read exactly";
    EXPECT_EQ(r[5]["reply"]["relationship"]["mclt"], 30);
    EXPECT_EQ(r[8]["reply"]["permits"], json::parse(R"([{"permit":5,"access":1,"className":"phones"}])"));
    EXPECT_EQ(r[9]["reply"]["text"], "") << "ISC accepts exclusions and does nothing";
    EXPECT_EQ(r[11]["error"], 5391);
    EXPECT_EQ(r[11]["message"]["text"], "Cannot remove last reference to failover peer \"$n\"");
    EXPECT_EQ(r[12]["error"], 293);
    EXPECT_EQ(r[13]["error"], 293);
    EXPECT_TRUE(r[15]["reply"]["relationships"].empty()) << r[15].dump();
    EXPECT_EQ(r[16]["error"], 5389) << "gone with its last pool";
    // A declaration that no pool names does not pass dhcpd -t.
    EXPECT_EQ(r[17]["error"], 8193) << r[17].dump();
    EXPECT_EQ(theSite.text(), R"(# pools of the test's server
ddns-update-style none;

class "phones" {
	match hardware;
}

# the served subnet
subnet 10.77.0.0 netmask 255.255.255.0 {
	pool {
		range 10.77.0.10 10.77.0.29;
		allow members of "phones";
	}
}
subnet 10.78.0.0 netmask 255.255.255.0 {
}
)");
    const isctest::CheckResult theCheck = isctest::dhcpdCheck(theDir.file("dhcpd.conf"));
    EXPECT_EQ(theCheck.itsStatus, 0) << theCheck.itsOutput;
}

const char* const kPairConfig = R"(ddns-update-style none;
omapi-port 7911;
default-lease-time 600;

subnet 10.77.0.0 netmask 255.255.255.0 {
}
)";

TEST(ISCPoolsDaemon, ARealFailoverPairTurnsNormal) {
    qvtest::TempDir theDir;
    const std::string theA = theDir.file("a"), theB = theDir.file("b");
    std::filesystem::create_directories(theA);
    std::filesystem::create_directories(theB);
    qvtest::DhcpNamespace theNamespace(theA);
    std::string theReason;
    ASSERT_TRUE(theNamespace.start(theReason)) << theReason;
    // The second namespace takes the veth pair's other end as its own qv0.
    qvtest::BackgroundProcess theHolder;
    ASSERT_TRUE(theHolder.start({"/usr/bin/unshare", "--net", "/bin/sleep", "3600"}, theB + "/netns.log"));
    const std::string thePidA = qvtest::readFile(theA + "/netns.pid");
    const std::string thePidB = std::to_string(theHolder.pid());
    ASSERT_TRUE(qvtest::waitForOwnNetwork(theHolder.pid()));
    int theStatus = -1;
    const std::string theSetup = qvtest::runCommand(
        "nsenter --net=/proc/" + thePidA + "/ns/net ip link set qv1 netns " + thePidB + " && nsenter --net=/proc/" +
            thePidB + "/ns/net sh -c 'ip link set lo up && ip link set qv1 name qv0 && ip addr add 10.77.0.2/24 dev qv0 "
                      "&& ip link set qv0 up' 2>&1",
        &theStatus);
    ASSERT_EQ(theStatus, 0) << theSetup;
    qvtest::writeFile(theB + "/netns.pid", thePidB);

    Site thePrimary(theA, kPairConfig), theSecondary(theB, kPairConfig);
    ASSERT_TRUE(thePrimary.start(theReason)) << theReason;
    ASSERT_TRUE(theSecondary.start(theReason)) << theReason;
    const std::uint32_t theIDA = thePrimary.registerServer("10.77.0.1");
    const std::uint32_t theIDB = theSecondary.registerServer("10.77.0.2");

    // An mclt of a few seconds: a fresh pair waits it out before it turns normal.
    const json kPool = pool("10.77.0.100", "10.77.0.150", "pair");
    const json theA1 = thePrimary.replies(json::array({
        step("CreateFailoverRelationship", {{"serverID", theIDA}, {"relationship", relationship("pair", 0, 5)}}),
        step("SaveAddressPool", {{"serverID", theIDA}, {"scope", "10.77.0.0"}, {"pool", kPool},
                                 {"old", pool("0.0.0.0", "0.0.0.0")},
                                 {"peer", peerRecord("pair", true, "10.77.0.1", 647, "10.77.0.2", 847, 5)}, {"flag", 0}}),
        step("RestartServer", {{"serverID", theIDA}}),
    }));
    const json theB1 = theSecondary.replies(json::array({
        step("SaveAddressPool", {{"serverID", theIDB}, {"scope", "10.77.0.0"}, {"pool", kPool},
                                 {"old", pool("0.0.0.0", "0.0.0.0")},
                                 {"peer", peerRecord("pair", false, "10.77.0.2", 847, "10.77.0.1", 647)}, {"flag", 0}}),
        step("RestartServer", {{"serverID", theIDB}}),
    }));
    ASSERT_EQ(theA1.size(), 3u);
    ASSERT_EQ(theB1.size(), 2u);
    // dhcpd -t refuses a declaration without pools, so the relationship comes with its first pool.
    EXPECT_EQ(theA1[0]["error"], 8193) << theA1[0].dump();
    EXPECT_EQ(theA1[1]["error"], 0) << theA1[1].dump();
    EXPECT_EQ(theA1[2]["error"], 0);
    EXPECT_EQ(theB1[0]["error"], 0) << theB1[0].dump();
    EXPECT_EQ(theB1[1]["error"], 0);
    EXPECT_NE(thePrimary.text().find("\tmclt 5;\n"), std::string::npos) << thePrimary.text();
    EXPECT_NE(theSecondary.text().find("failover peer \"pair\" {\n\tsecondary;"), std::string::npos) << theSecondary.text();

    // local-state and partner-state 2 (normal) on both sides.
    const std::string kNormal = "00:00:00:02";
    for (Site* theSite : {&thePrimary, &theSecondary}) {
        std::string theState;
        const bool theNormal = qvtest::eventually([&] {
            theState = theSite->failoverState("pair");
            return theState.find("partner-state = " + kNormal) != std::string::npos &&
                   theState.find("local-state = " + kNormal) != std::string::npos;
        }, 180000);
        EXPECT_TRUE(theNormal) << theState << "\n" << qvtest::readFile(theSite->dir() + "/dhcpd.log");
    }
    // Both daemons read the pair back: the primary its own side, the secondary the swapped one.
    const json theA2 = thePrimary.replies(json::array({step("GetFailoverRelationships", {{"serverID", theIDA}})}));
    const json theB2 = theSecondary.replies(json::array({step("GetFailoverRelationships", {{"serverID", theIDB}})}));
    ASSERT_EQ(theA2.at(0)["reply"]["relationships"].size(), 1u) << theA2.dump();
    ASSERT_EQ(theB2.at(0)["reply"]["relationships"].size(), 1u) << theB2.dump();
    EXPECT_EQ(theA2[0]["reply"]["relationships"][0]["state"], 3) << "running";
    EXPECT_EQ(theB2[0]["reply"]["relationships"][0]["serverType"], 1);
    EXPECT_EQ(theB2[0]["reply"]["relationships"][0]["primaryServer"], "10.77.0.1");
    EXPECT_EQ(theB2[0]["reply"]["relationships"][0]["primaryPort"], 647);
}

}  // namespace
