// Kea high-availability pairs through the real qvdhcpremoted: two kea-dhcp4 services with the ha
// hook, each with its Control Agent on port 8000 in a network and mount namespace of its own; the
// daemon runs in the primary's network and registers both. What each member runs is read back
// from its own agent, and kea-dhcp4 -t judges the files Kea rewrote.
#include "kea/rkKeaServerDelegate.h"
#include "kea/rkKeaTestWorld.h"

#include "lib/server/qvDaemonTestSupport.h"
#include "runtime/qvPreferences.h"
#include "kea/rkKeaPairDaemon.h"
#include "rkDaemonProcess.h"
#include "support/qvDhcpSession.h"
#include "support/qvKeaFixture.h"
#include "support/qvTestSupport.h"
#include "support/rkKeaHAPair.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <csignal>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using json = nlohmann::json;
using Mode = qvtest::KeaHAPair::Mode;


using qvtest::step;

json keaScope(const std::string& inFirst, const std::string& inLast) {
    return {{"address", inFirst}, {"lastAddress", inLast}, {"value1", -1},   {"value2", -1},
            {"value3", -1},       {"serverAddress", "::"}, {"name", "s"},    {"description", ""},
            {"enabled", 1},       {"superscope", ""},      {"available", 0}, {"used", 0},
            {"value4", -1},       {"text4", ""}};
}

// The real qvdhcpremoted on the primary's host (its network and mount namespaces), spoken to from
// there. The primary is local to it: found by its control socket and by its agent on 127.0.0.1.
class DaemonBesidePrimary : public rktest::KeaPairDaemon {
public:
    explicit DaemonBesidePrimary(const qvtest::KeaHAPair& inPair,
                                 std::vector<std::pair<std::string, std::string>> inPreferences = {})
        : KeaPairDaemon(inPair, true, withSocket(inPair, std::move(inPreferences))) {}

private:
    static std::vector<std::pair<std::string, std::string>> withSocket(
        const qvtest::KeaHAPair& inPair, std::vector<std::pair<std::string, std::string>> inPreferences) {
        inPreferences.emplace_back("keaControlChannelSocketName", inPair.socketPath());
        return inPreferences;
    }
};

std::size_t countOf(const std::string& inText, const std::string& inPart) {
    std::size_t theCount = 0;
    for (auto i = inText.find(inPart); i != std::string::npos; i = inText.find(inPart, i + 1)) ++theCount;
    return theCount;
}

// How many times the member's service was sent the command, from its own log.
std::size_t received(const qvtest::KeaHAPair& inPair, int inSide, const std::string& inCommand) {
    return countOf(qvtest::readFile(inPair.hostFile(inSide, "kea.log")), "Received command '" + inCommand + "'");
}

json running(const qvtest::KeaHAPair& inPair, int inSide) {
    const json theAnswer = inPair.command(inSide, "config-get");
    EXPECT_EQ(theAnswer.value("result", -1), 0) << theAnswer.dump();
    return theAnswer.value("arguments", json::object()).value("Dhcp4", json::object());
}

std::vector<std::string> subnetsOf(const json& inService) {
    std::vector<std::string> theSubnets;
    for (const json& theSubnet : inService.value("subnet4", json::array())) theSubnets.push_back(theSubnet.at("subnet"));
    return theSubnets;
}

void expectFilesAccepted(const qvtest::KeaHAPair& inPair) {
    for (int theSide = 0; theSide < 2; ++theSide) {
        std::string theOutput;
        EXPECT_TRUE(inPair.checkConfigFile(theSide, &theOutput)) << inPair.name(theSide) << ": " << theOutput;
    }
}

bool waitForState(const qvtest::KeaHAPair& inPair, int inSide, const std::string& inState, int inSeconds) {
    const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(inSeconds);
    while (std::chrono::steady_clock::now() < theDeadline) {
        if (inPair.state(inSide) == inState) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// The HA lines of both services' logs, for a failure's message.
std::string haLog(const qvtest::KeaHAPair& inPair) {
    std::string theText;
    for (int theSide = 0; theSide < 2; ++theSide) {
        theText += "--- " + inPair.name(theSide) + "\n";
        std::istringstream theLog(qvtest::readFileOrEmpty(inPair.hostFile(theSide, "kea.log")));
        for (std::string theLine; std::getline(theLog, theLine);)
            if (theLine.find("HA_") != std::string::npos) theText += theLine + "\n";
    }
    return theText;
}

std::unique_ptr<qvtest::KeaHAPair> startedPair(Mode inMode) {
    auto thePair = std::make_unique<qvtest::KeaHAPair>(inMode);
    thePair->service()["subnet4"] = {{{"id", 1}, {"subnet", "10.80.0.0/24"}}};
    std::string theError;
    EXPECT_TRUE(thePair->start(&theError)) << theError;
    EXPECT_TRUE(thePair->waitUntilOperational(60, &theError)) << theError;
    return thePair;
}

}  // namespace

// The primary compares the partner after each fetch and writes it only when the comparable hash
// differs: a partner apart in "server-tag" and "interfaces-config" alone is left alone, and a
// change made on the primary reaches it with those keys of its own kept.
TEST(rkKeaHAPair, ThePartnerIsWrittenOnlyWhenItDiffers) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    const auto thePair = startedPair(Mode::loadBalancing);
    ASSERT_FALSE(HasFailure());

    json thePartner = running(*thePair, 1);
    thePartner["server-tag"] = "side-b";
    thePartner["interfaces-config"]["re-detect"] = false;
    const json theSet = thePair->command(1, "config-set", {{"Dhcp4", thePartner}});
    ASSERT_EQ(theSet.value("result", -1), 0) << theSet.dump();
    ASSERT_TRUE(thePair->waitUntilOperational(60)) << "the partner did not come back after its own change";
    const std::size_t theSets = received(*thePair, 1, "config-set");
    const std::size_t theGets = received(*thePair, 1, "config-get");

    DaemonBesidePrimary theDaemon(*thePair);
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const std::uint32_t thePrimary = theDaemon.add(*thePair, 0);
    ASSERT_NE(thePrimary, 0u);
    // Compared, not written.
    EXPECT_GT(received(*thePair, 1, "config-get"), theGets);
    EXPECT_EQ(received(*thePair, 1, "config-set"), theSets);

    const json r = theDaemon.replies(json::array({
        step("CreateScope", {{"serverID", thePrimary}, {"scope", keaScope("10.81.0.0", "10.81.0.255")}}),
        step("GetScopeList", {{"serverID", thePrimary}}),
    }));
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0]["error"], 0) << r[0].dump() << theDaemon.log();
    EXPECT_EQ(r[1]["reply"]["scopes"].size(), 2u) << r[1].dump();
    EXPECT_EQ(received(*thePair, 1, "config-set"), theSets + 1);
    const std::vector<std::string> theExpected = {"10.80.0.0/24", "10.81.0.0/24"};
    EXPECT_EQ(subnetsOf(running(*thePair, 0)), theExpected);
    const json theWritten = running(*thePair, 1);
    EXPECT_EQ(subnetsOf(theWritten), theExpected);
    EXPECT_EQ(theWritten.value("server-tag", ""), "side-b");
    EXPECT_EQ(theWritten["interfaces-config"].value("re-detect", true), false);
    EXPECT_EQ(theWritten["hooks-libraries"][1]["parameters"]["high-availability"][0]["this-server-name"],
              thePair->name(1));
    // Both members persisted it, in files their own kea-dhcp4 accepts.
    for (int theSide = 0; theSide < 2; ++theSide)
        EXPECT_NE(qvtest::readFile(thePair->hostFile(theSide, "kea.json")).find("10.81.0.0/24"), std::string::npos)
            << thePair->name(theSide);
    expectFilesAccepted(*thePair);

    // The same daemon registers the partner too: it lists what the primary's change gave it.
    const std::uint32_t theSecondary = theDaemon.add(*thePair, 1);
    ASSERT_NE(theSecondary, 0u);
    const json s = theDaemon.replies(json::array({step("GetScopeList", {{"serverID", theSecondary}})}));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]["reply"]["scopes"].size(), 2u) << s[0].dump();
    EXPECT_EQ(theDaemon.stop(), 0);
}

// A partner whose agent is gone: the primary's change succeeds, the partner's state becomes
// unknown, and nothing is sent to it.
TEST(rkKeaHAPair, AStoppedPartnerAgentLeavesTheChangeStanding) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    const auto thePair = startedPair(Mode::loadBalancing);
    ASSERT_FALSE(HasFailure());
    DaemonBesidePrimary theDaemon(*thePair);
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const std::uint32_t thePrimary = theDaemon.add(*thePair, 0);
    ASSERT_NE(thePrimary, 0u);
    thePair->stopAgent(1);

    const json r = theDaemon.replies(json::array({
        step("CreateScope", {{"serverID", thePrimary}, {"scope", keaScope("10.82.0.0", "10.82.0.255")}}),
        step("GetPeerInfo", {{"serverID", thePrimary}, {"family", 4}}),
    }));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["error"], 0) << r[0].dump() << theDaemon.log();
    const std::vector<std::string> theExpected = {"10.80.0.0/24", "10.82.0.0/24"};
    EXPECT_EQ(subnetsOf(running(*thePair, 0)), theExpected);
    ASSERT_EQ(r[1]["reply"]["peers"].size(), 2u) << r[1].dump();
    EXPECT_EQ(r[1]["reply"]["peers"][0]["name"], thePair->name(0));
    EXPECT_EQ(r[1]["reply"]["peers"][1]["name"], thePair->name(1));
    EXPECT_EQ(r[1]["reply"]["peers"][1]["url"], thePair->agentURL(1));
    EXPECT_EQ(r[1]["reply"]["peers"][1]["state"], "unknown") << r[1].dump();
    EXPECT_EQ(received(*thePair, 1, "config-set"), 0u);
    EXPECT_NE(theDaemon.log().find("Unable to update member \"" + thePair->name(1) + "\" in HA configuration"),
              std::string::npos)
        << theDaemon.log();
    expectFilesAccepted(*thePair);
    EXPECT_EQ(theDaemon.stop(), 0);
}

// The secondary, reached over its agent, refuses every change: the primary's changes would
// overwrite it. Through its own control socket the same service takes the change.
TEST(rkKeaHAPair, TheSecondaryRefusesChangesOverItsAgent) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    const auto thePair = startedPair(Mode::loadBalancing);
    ASSERT_FALSE(HasFailure());
    DaemonBesidePrimary theDaemon(*thePair);
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const std::uint32_t theSecondary = theDaemon.add(*thePair, 1);
    ASSERT_NE(theSecondary, 0u);
    const std::string theRefusal =
        "This operation is not possible because the server \"" + thePair->name(1) +
        "\" is a secondary server in a failover relationship. Any changes made directly to the secondary server "
        "would be overwritten when changes made to the primary are replicated.";
    const json theRelationship = {
        {"name", "r"},        {"primaryServer", ""}, {"secondaryServer", ""}, {"text4", ""},
        {"primaryAddress", "0.0.0.0"}, {"secondaryAddress", "0.0.0.0"}, {"mclt", 0}, {"splitPercent", 0},
        {"extraNumberA", 0},  {"serverType", 0},     {"mode", 0},              {"state", 0},
        {"extraNumberB", 0},  {"scopes", json::array()}, {"extraByte", 4},     {"primaryPort", 0},
        {"loadBalanceMaxSeconds", 0}, {"maxResponseDelay", 0}, {"maxUnackedUpdates", 0}, {"secondaryPort", 0}};
    const json r = theDaemon.replies(json::array({
        step("CreateScope", {{"serverID", theSecondary}, {"scope", keaScope("10.83.0.0", "10.83.0.255")}}),
        step("UpdateFailoverRelationship", {{"serverID", theSecondary}, {"relationship", theRelationship}}),
        step("GetScopeList", {{"serverID", theSecondary}}),
    }));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["error"], 261) << r[0].dump();
    EXPECT_EQ(r[0]["message"].value("text", ""), theRefusal);
    EXPECT_EQ(r[1]["error"], 261) << r[1].dump();
    EXPECT_EQ(r[2]["error"], 0) << r[2].dump();
    EXPECT_EQ(subnetsOf(running(*thePair, 1)), std::vector<std::string>{"10.80.0.0/24"});
    EXPECT_EQ(theDaemon.stop(), 0);

    // The control socket, from the secondary's own host: the same service takes the change.
    char theSelf[4096] = {};
    const ssize_t theLength = ::readlink("/proc/self/exe", theSelf, sizeof theSelf - 1);
    ASSERT_GT(theLength, 0);
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand("timeout 120 " + thePair->enter(1) + " env QV_KEA_HA_SOCKET=" +
                                                     thePair->socketPath() + " " + theSelf +
                                                     " --gtest_filter=rkKeaHAPairChild.* 2>&1",
                                                     &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput;
    EXPECT_NE(theOutput.find("[  PASSED  ] 1 test"), std::string::npos) << theOutput;
    const std::vector<std::string> theExpected = {"10.80.0.0/24", "10.83.0.0/24"};
    EXPECT_EQ(subnetsOf(running(*thePair, 1)), theExpected);
    expectFilesAccepted(*thePair);
}

// Started by the test above inside the secondary's namespaces: the delegate reaches the service
// by its control socket only (no agent on the port its preferences name) and is not refused.
TEST(rkKeaHAPairChild, TheSecondaryTakesChangesOverItsSocket) {
    const char* theSocket = std::getenv("QV_KEA_HA_SOCKET");
    if (!theSocket) GTEST_FAIL() << "runs only inside rkKeaHAPair.TheSecondaryRefusesChangesOverItsAgent";
    qvtest::TempDir theDir;
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(theDir.file("preferences.cfg"));
    thePreferences.setPreference("keaControlAgentPort", std::to_string(qvtest::freePort()));
    thePreferences.setPreference("keaControlChannelSocketName", std::string(theSocket));
    rkKeaServerDelegate theDelegate(rkkeatest::localKeaInfo("kea-secondary"), &thePreferences);
    ASSERT_EQ(theDelegate.transport(), kKeaTransportSocket);
    ASSERT_TRUE(theDelegate.initialize());
    rkScope theScope;
    theScope.itsAddress = rkkeatest::address("10.83.0.0");
    theScope.itsLastAddress = rkkeatest::address("10.83.0.255");
    theScope.itsName = "s";
    theScope.itsEnabled = 1;
    const auto [theCode, theText] = rkkeatest::outcome([&] { theDelegate.createScope(theScope); });
    EXPECT_EQ(theCode, -1) << theText;
}

// The status follows the member's own HA state: 1 while serving, 2 in maintenance, 5 once the
// partner is gone.
TEST(rkKeaHAPair, StatusFollowsTheRelationship) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    const auto thePair = startedPair(Mode::hotStandby);
    ASSERT_FALSE(HasFailure());
    DaemonBesidePrimary theDaemon(*thePair);
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const std::uint32_t thePrimary = theDaemon.add(*thePair, 0);
    ASSERT_NE(thePrimary, 0u);
    const auto status = [&] {
        const json r = theDaemon.replies(json::array({
            step("GetPeerInfo", {{"serverID", thePrimary}, {"family", 4}}),
            step("GetServiceStatus", {{"serverID", thePrimary}}),
            step("GetDHCPServerInfo", {{"server", memberRecord(*thePair, 0)}}),
        }));
        if (r.size() != 3) return std::make_tuple(-1, json(), json());
        return std::make_tuple(r[1]["reply"].value("status", -1), r[0]["reply"]["peers"], r[2]["reply"]["server"]);
    };

    auto [theStatus, thePeers, theRecord] = status();
    EXPECT_EQ(theStatus, 1) << thePeers.dump();
    ASSERT_EQ(thePeers.size(), 2u);
    EXPECT_EQ(thePeers[0]["state"], "hot-standby");
    EXPECT_EQ(thePeers[1]["role"], "standby");
    EXPECT_EQ(theRecord["value1"], 1) << theRecord.dump();  // hot-standby, DHCPv4 only
    EXPECT_EQ(theRecord["running"], true);

    thePair->stopService(1);
    ASSERT_TRUE(waitForState(*thePair, 0, "partner-down", 30)) << thePair->state(0);
    std::tie(theStatus, thePeers, theRecord) = status();
    EXPECT_EQ(theStatus, 5) << thePeers.dump();
    ASSERT_EQ(thePeers.size(), 2u);
    // Kea's "partner-down" shares its code with "communication-recovery", the name the code reads back as.
    EXPECT_EQ(thePeers[0]["state"], "communication-recovery");
    EXPECT_EQ(thePeers[1]["state"], "unknown");
    EXPECT_EQ(theRecord["running"], true);

    // Maintenance comes last: Kea 2.2 can take a cancel back at once, when a heartbeat answered
    // before it arrives after it (both members then go into maintenance again, for good).
    std::string theError;
    ASSERT_TRUE(thePair->startService(1, &theError)) << theError;
    ASSERT_TRUE(thePair->waitUntilOperational(60, &theError)) << theError << "\n" << haLog(*thePair);
    // Sent to the member that stays up: the primary goes into maintenance.
    const json theMaintenance = thePair->command(1, "ha-maintenance-start");
    ASSERT_EQ(theMaintenance.value("result", -1), 0) << theMaintenance.dump();
    ASSERT_TRUE(waitForState(*thePair, 0, "in-maintenance", 30)) << thePair->state(0);
    std::tie(theStatus, thePeers, theRecord) = status();
    EXPECT_EQ(theStatus, 2) << thePeers.dump();
    EXPECT_EQ(theRecord["running"], false);
    EXPECT_EQ(theDaemon.stop(), 0);
}

namespace {

// The forwarding stand-in in one side's network, on every address at the port given, in front of
// that side's agent: it carries out the subnet commands on the real service.
class SideStandin {
public:
    SideStandin(const qvtest::KeaHAPair& inPair, int inSide, std::uint16_t inPort) {
        const std::vector<std::string> theArguments = {
            "/usr/bin/nsenter", "--net=/proc/" + std::to_string(inPair.holder(inSide)) + "/ns/net",
            qvtest::systemPython(), std::string(QV_SOURCE_DIR) + "/tests/support/kea_agent_standin.py", "forward",
            "--upstream", "http://127.0.0.1:" + std::to_string(qvtest::KeaHAPair::kAgentPort), "--listen",
            "0.0.0.0:" + std::to_string(inPort), "--record", itsDir.file("requests.jsonl")};
        if (!itsProcess.start(theArguments, itsDir.file("out.txt"))) return;
        itsStarted = qvtest::standinPort(itsProcess, itsDir.file("out.txt")) != 0;
    }
    bool started() const { return itsStarted; }
    std::vector<std::string> commands() const {
        return qvtest::recordedAgentCommands(itsDir.file("requests.jsonl"));
    }

private:
    qvtest::TempDir itsDir;
    qvtest::BackgroundProcess itsProcess;
    bool itsStarted = false;
};

}  // namespace

// With the subnet commands a replicating primary sends an enabled scope as one command, and the
// same command, with a config-write after it, to the partner.
TEST(rkKeaHAPair, SubnetCommandsReachThePartner) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    const auto thePair = startedPair(Mode::hotStandby);
    ASSERT_FALSE(HasFailure());
    constexpr std::uint16_t kStandinPort = 8100;
    const SideStandin thePrimarySide(*thePair, 0, kStandinPort);
    const SideStandin thePartnerSide(*thePair, 1, kStandinPort);
    ASSERT_TRUE(thePrimarySide.started() && thePartnerSide.started()) << "the forwarding stand-ins did not start";
    // The peers' urls are rewritten to the stand-ins' port, as to an agent's.
    DaemonBesidePrimary theDaemon(*thePair, {{"keaControlAgentPort", std::to_string(kStandinPort)},
                                             {"UseKeaPremiumHooks", "1"}});
    ASSERT_TRUE(theDaemon.start()) << theDaemon.log();
    const std::uint32_t thePrimary = theDaemon.add(*thePair, 0);
    ASSERT_NE(thePrimary, 0u);

    const json r = theDaemon.replies(json::array({
        step("CreateScope", {{"serverID", thePrimary}, {"scope", keaScope("10.85.0.0", "10.85.0.255")}}),
    }));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["error"], 0) << r[0].dump() << theDaemon.log();
    const std::vector<std::string> theExpected = {"10.80.0.0/24", "10.85.0.0/24"};
    EXPECT_EQ(subnetsOf(running(*thePair, 0)), theExpected);
    EXPECT_EQ(subnetsOf(running(*thePair, 1)), theExpected);
    const std::vector<std::string> theOwn = thePrimarySide.commands();
    EXPECT_NE(std::find(theOwn.begin(), theOwn.end(), "subnet4-add"), theOwn.end());
    EXPECT_EQ(std::find(theOwn.begin(), theOwn.end(), "config-set"), theOwn.end());
    std::vector<std::string> thePartner = thePartnerSide.commands();
    const auto theAdd = std::find(thePartner.begin(), thePartner.end(), "subnet4-add");
    ASSERT_NE(theAdd, thePartner.end());
    EXPECT_NE(std::find(theAdd, thePartner.end(), "config-write"), thePartner.end());
    EXPECT_NE(qvtest::readFile(thePair->hostFile(1, "kea.json")).find("10.85.0.0/24"), std::string::npos);
    expectFilesAccepted(*thePair);
    EXPECT_EQ(theDaemon.stop(), 0);
}
