// Kea high-availability relationships made and ended through the real qvdhcpremoted: two
// kea-dhcp4 services in namespaces of their own start as two unrelated servers, the daemon (in
// the primary's network) creates the relationship on each until both services run it, then
// removes it from each. Every member is read back from its own agent, and kea-dhcp4 -t judges
// the files Kea rewrote.
#include "lib/server/qvDaemonTestSupport.h"
#include "kea/rkKeaPairDaemon.h"
#include "rkDaemonProcess.h"
#include "support/qvDhcpSession.h"
#include "support/qvTestSupport.h"
#include "support/rkKeaHAPair.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace {

using json = nlohmann::json;
using Mode = qvtest::KeaHAPair::Mode;

using qvtest::step;

// The relationship as the central server sends it to each member.
json relationshipRecord(const qvtest::KeaHAPair& inPair) {
    return {{"name", "pair"},
            {"primaryServer", inPair.name(0)},
            {"secondaryServer", inPair.name(1)},
            {"text4", ""},
            {"primaryAddress", inPair.address(0)},
            {"secondaryAddress", inPair.address(1)},
            {"mclt", 0},
            {"splitPercent", 0},
            {"extraNumberA", 0},
            {"serverType", 0},
            {"mode", inPair.mode() == Mode::hotStandby ? 1 : 0},
            {"state", 0},
            {"extraNumberB", 0},
            {"scopes", json::array()},
            {"extraByte", 4},
            {"primaryPort", 0},
            {"loadBalanceMaxSeconds", 0},
            {"maxResponseDelay", 0},
            {"maxUnackedUpdates", 0},
            {"secondaryPort", 0}};
}

// The real qvdhcpremoted in the primary's network, reaching both members over their agents by
// address. Configuration replication is off, so that each member takes its own part of the
// relationship, as the central server sends it to each.
class DaemonInPrimaryNetwork : public rktest::KeaPairDaemon {
public:
    explicit DaemonInPrimaryNetwork(const qvtest::KeaHAPair& inPair)
        : KeaPairDaemon(inPair, false, {{"keaReplicateConfig", "0"}}) {}
};

json running(const qvtest::KeaHAPair& inPair, int inSide) {
    const json theAnswer = inPair.command(inSide, "config-get");
    EXPECT_EQ(theAnswer.value("result", -1), 0) << theAnswer.dump();
    return theAnswer.value("arguments", json::object()).value("Dhcp4", json::object());
}

// The HA mode the member's own service reports in "status-get"; empty without a relationship.
std::string statusMode(const qvtest::KeaHAPair& inPair, int inSide) {
    const json theStatus = inPair.command(inSide, "status-get").value("arguments", json::object());
    const json theHA = theStatus.value("high-availability", json::array());
    return theHA.empty() ? std::string() : theHA[0].value("ha-mode", std::string());
}

std::vector<std::string> classNames(const json& inService) {
    std::vector<std::string> theNames;
    for (const json& theClass : inService.value("client-classes", json::array())) theNames.push_back(theClass.value("name", ""));
    return theNames;
}

bool lists(const qvtest::KeaHAPair& inPair, int inSide, const std::string& inCommand) {
    const json theCommands = inPair.command(inSide, "list-commands").value("arguments", json::array());
    return std::find(theCommands.begin(), theCommands.end(), inCommand) != theCommands.end();
}

void expectFilesAccepted(const qvtest::KeaHAPair& inPair) {
    for (int theSide = 0; theSide < 2; ++theSide) {
        std::string theOutput;
        EXPECT_TRUE(inPair.checkConfigFile(theSide, &theOutput)) << inPair.name(theSide) << ": " << theOutput;
    }
}

}  // namespace

TEST(rkKeaHARelationship, CreatedOnEachMemberUntilBothRunItThenRemoved) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    for (const Mode theMode : {Mode::loadBalancing, Mode::hotStandby}) {
        const bool theHotStandby = theMode == Mode::hotStandby;
        const std::string theModeName = theHotStandby ? "hot-standby" : "load-balancing";
        SCOPED_TRACE(theModeName);
        qvtest::KeaHAPair thePair(theMode);
        thePair.startWithoutRelationship();
        thePair.service()["subnet4"] = {{{"id", 1}, {"subnet", "10.80.0.0/24"}}};
        std::string theError;
        ASSERT_TRUE(thePair.start(&theError)) << theError;
        DaemonInPrimaryNetwork theDaemon(thePair);
        ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
        const std::uint32_t thePrimary = theDaemon.add(thePair, 0);
        const std::uint32_t theSecondary = theDaemon.add(thePair, 1);
        ASSERT_NE(thePrimary, 0u);
        ASSERT_NE(theSecondary, 0u);
        const json theRelationship = relationshipRecord(thePair);

        // The partner's agent is down: every peer is asked first, and nothing reaches Kea.
        const json theUntouched = running(thePair, 0);
        thePair.stopAgent(1);
        const json theRefused =
            theDaemon.reply("CreateFailoverRelationship", {{"serverID", thePrimary}, {"relationship", theRelationship}});
        EXPECT_EQ(theRefused["error"], 261) << theRefused.dump();
        EXPECT_EQ(theRefused["message"].value("text", "").rfind("Unable to create failover relationship on peer \"" +
                                                                    thePair.name(1) + "\", url: \"http://10.80.0.2:8000",
                                                                0),
                  0u)
            << theRefused.dump();
        EXPECT_EQ(running(thePair, 0), theUntouched);
        EXPECT_TRUE(theDaemon.reply("GetFailoverRelationships", {{"serverID", thePrimary}})["reply"]["relationships"].empty());
        ASSERT_TRUE(thePair.startAgent(1, &theError)) << theError;

        for (const std::uint32_t theMember : {thePrimary, theSecondary}) {
            const json r =
                theDaemon.reply("CreateFailoverRelationship", {{"serverID", theMember}, {"relationship", theRelationship}});
            EXPECT_EQ(r["error"], 0) << r.dump() << theDaemon.log();
        }
        ASSERT_TRUE(thePair.waitUntilOperational(120, &theError)) << theError;
        for (int theSide = 0; theSide < 2; ++theSide) {
            EXPECT_EQ(statusMode(thePair, theSide), theModeName) << thePair.name(theSide);
            const json theService = running(thePair, theSide);
            // Load balancing splits the pools by the two classes; hot standby needs none.
            const std::vector<std::string> theClasses =
                theHotStandby ? std::vector<std::string>() : std::vector<std::string>({"HA_server1", "HA_server2"});
            EXPECT_EQ(classNames(theService), theClasses) << thePair.name(theSide);
        }
        expectFilesAccepted(thePair);

        const json l = theDaemon.replies(json::array({
            step("GetFailoverRelationships", {{"serverID", thePrimary}}),
            step("GetDHCPServerInfo", {{"server", memberRecord(thePair, 0)}}),
        }));
        ASSERT_EQ(l.size(), 2u);
        ASSERT_EQ(l[0]["reply"]["relationships"].size(), 1u) << l[0].dump();
        const json theListed = l[0]["reply"]["relationships"][0];
        EXPECT_EQ(theListed["name"], "pair");
        EXPECT_EQ(theListed["primaryServer"], thePair.name(0));
        EXPECT_EQ(theListed["secondaryServer"], thePair.name(1));
        EXPECT_EQ(theListed["secondaryAddress"], thePair.address(1));
        EXPECT_EQ(theListed["mode"], theHotStandby ? 1 : 0);
        EXPECT_EQ(theListed["state"], 3) << theListed.dump();
        EXPECT_NE(l[1]["reply"]["server"]["value1"], 0) << l[1].dump();

        // Removed from each member: the HA hook and its classes go, the lease commands stay.
        for (const std::uint32_t theMember : {thePrimary, theSecondary}) {
            const json r = theDaemon.reply("RemoveFailoverRelationship",
                                           {{"serverID", theMember}, {"name", "pair"}, {"mode", 0}, {"family", 4}});
            EXPECT_EQ(r["error"], 0) << r.dump() << theDaemon.log();
        }
        for (int theSide = 0; theSide < 2; ++theSide) {
            SCOPED_TRACE(thePair.name(theSide));
            EXPECT_EQ(statusMode(thePair, theSide), "");
            EXPECT_TRUE(lists(thePair, theSide, "lease4-get-all"));
            EXPECT_FALSE(lists(thePair, theSide, "ha-heartbeat"));
            const json theService = running(thePair, theSide);
            EXPECT_TRUE(classNames(theService).empty()) << theService.dump();
            EXPECT_EQ(theService.value("subnet4", json::array()).size(), 1u);
            const json theInfo = theDaemon.reply("GetDHCPServerInfo", {{"server", memberRecord(thePair, theSide)}});
            EXPECT_EQ(theInfo["reply"]["server"]["value1"], 0) << theInfo.dump();
        }
        expectFilesAccepted(thePair);
        EXPECT_EQ(theDaemon.stop(), 0);
    }
}
