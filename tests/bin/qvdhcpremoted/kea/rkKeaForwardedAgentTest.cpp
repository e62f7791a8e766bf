// The Kea delegate against the real Kea Control Agent seen through kea_agent_standin.py, which
// adds the marker commands of the premium hook libraries to what the agent lists: the premium
// flags follow the preference, and everything else is the real agent's answer.
#include "kea/rkKeaServerDelegate.h"
#include "kea/rkKeaTestWorld.h"

#include "foundation/qvException.h"
#include "runtime/qvPreferences.h"
#include "support/qvKeaFixture.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using json = nlohmann::json;

// The forwarding stand-in in front of an agent; its port is the first line it prints.
class ForwardingAgent {
public:
    // With inHashCommand the service seems to know "config-hash-get"; inHooks (as "class" or
    // "subnet,class") lists only the markers of those hook libraries.
    // inListen, when given, is the address it listens on, at inPort.
    explicit ForwardingAgent(std::uint16_t inAgentPort, bool inHashCommand = false, const std::string& inHooks = {},
                             const std::string& inListen = {}, std::uint16_t inPort = 0) {
        std::vector<std::string> theArguments = {
            qvtest::systemPython(), std::string(QV_SOURCE_DIR) + "/tests/support/kea_agent_standin.py", "forward",
            "--upstream", "http://127.0.0.1:" + std::to_string(inAgentPort), "--record", itsDir.file("requests.jsonl")};
        if (inHashCommand) theArguments.push_back("--hash-command");
        if (!inHooks.empty()) theArguments.insert(theArguments.end(), {"--hooks", inHooks});
        if (!inListen.empty())
            theArguments.insert(theArguments.end(), {"--listen", inListen + ":" + std::to_string(inPort)});
        if (!itsProcess.start(theArguments, itsDir.file("out.txt"))) return;
        itsPort = qvtest::standinPort(itsProcess, itsDir.file("out.txt"));
    }
    std::uint16_t port() const { return itsPort; }
    // The commands forwarded so far, in order.
    std::vector<std::string> commands() const {
        return qvtest::recordedAgentCommands(itsDir.file("requests.jsonl"));
    }

private:
    qvtest::TempDir itsDir;
    qvtest::BackgroundProcess itsProcess;
    std::uint16_t itsPort = 0;
};

// One kea-dhcp4 behind the real agent and the forwarding stand-in, and preferences that reach it
// through the stand-in with the premium hooks on.
struct ForwardedFour {
    explicit ForwardedFour(bool inHashCommand = false) {
        if (!four.start(&error)) return;
        agent.addService(4, four.socketPath());
        if (!agent.start(&error)) return;
        standin = std::make_unique<ForwardingAgent>(agent.port(), inHashCommand);
        if (standin->port() == 0) {
            error = "the forwarding stand-in did not start";
            return;
        }
        preferences.setFileName(dir.file("preferences.cfg"));
        preferences.setPreference("keaControlAgentPort", std::to_string(standin->port()));
        preferences.setPreference("UseKeaPremiumHooks", std::string("1"));
        started = true;
    }
    qvtest::KeaServer four{4};
    qvtest::KeaAgent agent;
    std::unique_ptr<ForwardingAgent> standin;
    qvtest::TempDir dir;
    qvPreferences preferences{false, true};
    std::string error;
    bool started = false;
};

TEST(rkKeaForwardedAgent, PremiumMarkersFollowThePreference) {
    qvtest::KeaServer theFour{4};
    qvtest::KeaServer theSix{6};
    qvtest::KeaAgent theAgent;
    std::string theError;
    ASSERT_TRUE(theFour.start(&theError)) << theError;
    ASSERT_TRUE(theSix.start(&theError)) << theError;
    theAgent.addService(4, theFour.socketPath());
    theAgent.addService(6, theSix.socketPath());
    ASSERT_TRUE(theAgent.start(&theError)) << theError;
    const ForwardingAgent theStandin(theAgent.port());
    ASSERT_NE(theStandin.port(), 0) << "the forwarding stand-in did not start";

    rkServerInfo theInfo = rkkeatest::localKeaInfo("kea-forwarded", true);

    for (const bool thePremium : {true, false}) {
        SCOPED_TRACE(thePremium ? "premium" : "no premium");
        qvtest::TempDir theDir;
        qvPreferences thePreferences(false, true);
        thePreferences.setFileName(theDir.file("preferences.cfg"));
        thePreferences.setPreference("keaControlAgentPort", std::to_string(theStandin.port()));
        thePreferences.setPreference("keaControlChannelSocketName", theFour.socketPath());
        thePreferences.setPreference("keaControlChannelSocketName6", theSix.socketPath());
        thePreferences.setPreference("UseKeaPremiumHooks", std::string(thePremium ? "1" : "0"));
        qvtest::LogCapture theLog;
        rkKeaServerDelegate theDelegate(theInfo, &thePreferences);
        ASSERT_EQ(theDelegate.transport(), kKeaTransportAgent) << theLog->all();
        for (const int theFamily : {4, 6}) {
            const rkKeaHookSet& theHooks = theDelegate.hooks(theFamily);
            EXPECT_TRUE(theHooks.leaseCommands) << theFamily;  // Debian's own lease_cmds
            EXPECT_EQ(theHooks.subnetCommands, thePremium) << theFamily;
            EXPECT_EQ(theHooks.hostCommands, thePremium) << theFamily;
            EXPECT_EQ(theHooks.classCommands, thePremium) << theFamily;
        }
        // Both families list the premium hooks alike: no line about one family only.
        EXPECT_FALSE(theLog->contains("Premium Kea hook libraries only detected")) << theLog->all();
        ASSERT_TRUE(theDelegate.initialize());
        EXPECT_TRUE(theDelegate.getConfig(4).familyObject().contains("subnet4"));
    }

    // What the real agent answers passes unchanged: the markers are only listed, Kea itself
    // still refuses a command of a library it has not loaded.
    qvtest::TempDir theDir;
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(theDir.file("preferences.cfg"));
    thePreferences.setPreference("keaControlAgentPort", std::to_string(theStandin.port()));
    thePreferences.setPreference("UseKeaPremiumHooks", std::string("1"));
    theInfo.itsManageIPv6 = false;
    rkKeaServerDelegate theDelegate(theInfo, &thePreferences);
    const json theList = theDelegate.sendKeaCommand(json{{"command", "list-commands"}, {"service", {"dhcp4"}}});
    ASSERT_TRUE(theList.is_array()) << theList.dump();
    for (const char* theName : {"lease4-get-all", "subnet4-list", "reservation-get-all", "class-list"})
        EXPECT_NE(std::find(theList.begin(), theList.end(), theName), theList.end()) << theName;
    try {
        theDelegate.sendKeaCommand(json{{"command", "subnet4-list"}});
        ADD_FAILURE() << "Kea 2.2 without subnet_cmds answered subnet4-list";
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 771u) << theError.what();
    }
    const std::vector<std::string> theCommands = theStandin.commands();
    EXPECT_NE(std::find(theCommands.begin(), theCommands.end(), "subnet4-list"), theCommands.end());
    EXPECT_NE(std::find(theCommands.begin(), theCommands.end(), "config-get"), theCommands.end());
}

// Class changes with the class commands: the stand-in carries them out on the real Kea.
TEST(rkKeaForwardedAgent, ClassChangesTakeTheClassCommands) {
    ForwardedFour theKea;
    ASSERT_TRUE(theKea.started) << theKea.error;
    qvtest::KeaServer& theFour = theKea.four;
    const ForwardingAgent& theStandin = *theKea.standin;
    qvPreferences& thePreferences = theKea.preferences;
    rkServerInfo theInfo = rkkeatest::localKeaInfo("kea-classes");
    rkKeaServerDelegate theDelegate(theInfo, &thePreferences);
    ASSERT_TRUE(theDelegate.initialize());
    ASSERT_TRUE(theDelegate.hooks(4).classCommands);
    const auto running = [&] {
        return theDelegate.sendKeaCommand(json{{"command", "config-get"}, {"service", {"dhcp4"}}}).at("Dhcp4");
    };
    // The commands since the previous call, without the reads.
    std::size_t theSeen = theStandin.commands().size();
    const auto sent = [&] {
        const std::vector<std::string> theAll = theStandin.commands();
        std::vector<std::string> theNew;
        for (std::size_t i = theSeen; i < theAll.size(); ++i)
            if (theAll[i] != "config-get" && theAll[i] != "list-commands") theNew.push_back(theAll[i]);
        theSeen = theAll.size();
        return theNew;
    };
    using Commands = std::vector<std::string>;

    rkClientClass theClass;
    theClass.itsName = "phones";
    theClass.itsTest = "option[60].text == 'phone'";
    theDelegate.createClientClass(theClass, {{"::15", "phones.test", true}}, 4);
    EXPECT_EQ(sent(), Commands{"class-add"});
    json theClasses = running().at("client-classes");
    ASSERT_EQ(theClasses.size(), 1u);
    EXPECT_EQ(theClasses[0].at("option-data")[0].at("data"), "phones.test");

    // Taken name: nothing sent. A class-add Kea refuses leaves no class behind in the cache.
    EXPECT_THROW(theDelegate.createClientClass(theClass, {}, 4), qv::ex::Exception<16555>);
    EXPECT_EQ(sent(), Commands{});
    rkClientClass theBad = theClass;
    theBad.itsName = "bad";
    theBad.itsTest = "member('a' and";
    EXPECT_THROW(theDelegate.createClientClass(theBad, {}, 4), qvException);
    EXPECT_EQ(sent(), Commands{"class-add"});
    for (const rkClientClass& theCached : theDelegate.getClientClasses(4)) EXPECT_NE(theCached.itsName, "bad");

    // Options of a class and an update in place: class-update only.
    rkOptionLocation theLocation;
    theLocation.itsClientClass.itsName = "phones";
    theDelegate.setOptions(theLocation, {{"::15", "voice.test", true}});
    EXPECT_EQ(sent(), Commands{"class-update"});
    EXPECT_EQ(running().at("client-classes")[0].at("option-data")[0].at("data"), "voice.test");
    theClass.itsBootFileName = "phone.cfg";
    theDelegate.updateClientClass(theClass, "phones", 4);
    EXPECT_EQ(sent(), Commands{"class-update"});
    EXPECT_EQ(running().at("client-classes")[0].at("boot-file-name"), "phone.cfg");

    // A rename of an unassigned class with subnet commands: class-del of the old, class-add of the new.
    rkClientClass theRenamed = theClass;
    theRenamed.itsName = "handsets";
    theDelegate.updateClientClass(theRenamed, "phones", 4);
    EXPECT_EQ(sent(), (Commands{"class-del", "class-add"}));
    EXPECT_EQ(running().at("client-classes")[0].at("name"), "handsets");
    theDelegate.removeClientClass(theRenamed, 4);
    EXPECT_EQ(sent(), Commands{"class-del"});
    EXPECT_TRUE(running().value("client-classes", json::array()).empty());
    // A class Kea does not have (result 3) counts as removed.
    EXPECT_NO_THROW(theDelegate.deleteClientClassByCommand("handsets", 4));
    std::string theOutput;
    EXPECT_TRUE(theFour.check(json::parse(qvtest::readFile(theFour.configPath())), &theOutput)) << theOutput;
}

// Written files load or drop hook libraries: the hooks are detected again after a write, and
// not at all when no record changed.
TEST(rkKeaForwardedAgent, WrittenFilesDetectTheHooksAgain) {
    ForwardedFour theKea;
    ASSERT_TRUE(theKea.started) << theKea.error;
    const ForwardingAgent& theStandin = *theKea.standin;
    qvPreferences& thePreferences = theKea.preferences;
    rkKeaServerDelegate theDelegate(rkkeatest::localKeaInfo("kea-files"), &thePreferences);
    ASSERT_TRUE(theDelegate.initialize());
    ASSERT_EQ(theDelegate.transport(), kKeaTransportAgent);
    std::vector<orvoFileRecord> theFiles;
    theDelegate.getAdvancedServerOptions(theFiles);
    ASSERT_EQ(theFiles.size(), 1u);
    const auto commandsAfter = [&](std::size_t inSeen) {
        const std::vector<std::string> theAll = theStandin.commands();
        return std::vector<std::string>(theAll.begin() + static_cast<std::ptrdiff_t>(inSeen), theAll.end());
    };

    std::size_t theSeen = theStandin.commands().size();
    theDelegate.setAdvancedServerOptions(theFiles);
    EXPECT_EQ(commandsAfter(theSeen), std::vector<std::string>{});

    json theDocument = json::parse(theFiles[0].value);
    theDocument["Dhcp4"]["valid-lifetime"] = 4321;
    theFiles[0].value = theDocument.dump(1);
    theFiles[0].itsFlag = true;
    theSeen = theStandin.commands().size();
    theDelegate.setAdvancedServerOptions(theFiles);
    const std::vector<std::string> theSent = commandsAfter(theSeen);
    const auto theWrite = std::find(theSent.begin(), theSent.end(), "config-write");
    ASSERT_NE(theWrite, theSent.end()) << testing::PrintToString(theSent);
    EXPECT_NE(std::find(theWrite, theSent.end(), "list-commands"), theSent.end()) << testing::PrintToString(theSent);
    EXPECT_TRUE(theDelegate.hooks(4).classCommands);
    EXPECT_EQ(theDelegate.sendKeaCommand(json{{"command", "config-get"}, {"service", {"dhcp4"}}})
                  .at("Dhcp4")
                  .at("valid-lifetime"),
              4321);
}

// The detection after a write asks every peer: a partner whose agent lists other commands gets
// the mismatch line. The partner's agent is a second stand-in on 127.0.0.2 at the port the peers
// share, in front of the same agent, listing the class commands only.
TEST(rkKeaForwardedAgent, AWrittenFileFindsAPartnerWithOtherHooks) {
    qvtest::KeaServer theFour{4};
    qvtest::KeaAgent theAgent;
    const ForwardingAgent theStandin(theAgent.port());
    ASSERT_NE(theStandin.port(), 0) << "the forwarding stand-in did not start";
    const ForwardingAgent thePartner(theAgent.port(), false, "class", "127.0.0.2", theStandin.port());
    ASSERT_EQ(thePartner.port(), theStandin.port()) << "the partner's stand-in did not start";
    const std::string thePort = std::to_string(theStandin.port());
    const std::string theHooks = qvtest::kKeaHooksDirectory;
    theFour.service()["hooks-libraries"] = json::array(
        {{{"library", theHooks + "/libdhcp_lease_cmds.so"}},
         {{"library", theHooks + "/libdhcp_ha.so"},
          {"parameters",
           {{"high-availability",
             json::array({{{"this-server-name", "alpha"},
                           {"mode", "passive-backup"},
                           {"peers", json::array({{{"name", "alpha"}, {"url", "http://127.0.0.1:" + thePort + "/"},
                                                   {"role", "primary"}},
                                                  {{"name", "beta"}, {"url", "http://127.0.0.2:" + thePort + "/"},
                                                   {"role", "backup"}}})}}})}}}}});
    std::string theError;
    ASSERT_TRUE(theFour.start(&theError)) << theError;
    theAgent.addService(4, theFour.socketPath());
    ASSERT_TRUE(theAgent.start(&theError)) << theError;
    qvtest::TempDir theDir;
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(theDir.file("preferences.cfg"));
    thePreferences.setPreference("keaControlAgentPort", thePort);
    thePreferences.setPreference("UseKeaPremiumHooks", std::string("1"));
    rkKeaServerDelegate theDelegate(rkkeatest::localKeaInfo("alpha"), &thePreferences);
    ASSERT_TRUE(theDelegate.initialize());
    ASSERT_EQ(theDelegate.getHAState(4).getPeers().size(), 2u);
    std::vector<orvoFileRecord> theFiles;
    theDelegate.getAdvancedServerOptions(theFiles);
    json theDocument = json::parse(theFiles.at(0).value);
    theDocument["Dhcp4"]["valid-lifetime"] = 4321;
    theFiles[0].value = theDocument.dump(1);
    theFiles[0].itsFlag = true;
    qvtest::LogCapture theLog;
    theDelegate.setAdvancedServerOptions(theFiles);
    EXPECT_EQ(theLog->count("Mismatch in installed Kea hooks"), 1u) << theLog->all();
    EXPECT_TRUE(theLog->contains("(peer), detected when examining: \"beta\" (DHCPv4).")) << theLog->all();
    const std::vector<std::string> theAsked = thePartner.commands();
    EXPECT_NE(std::find(theAsked.begin(), theAsked.end(), "list-commands"), theAsked.end());
}

// A kea-dhcp4 behind its agent behind the forwarding stand-in, and a delegate with the premium
// hooks on: it sees the subnet and class commands listed.
struct ForwardedSite {
    // inHooks: the hook libraries listed, all of them when empty.
    explicit ForwardedSite(const std::function<void(json&)>& inEdit, const std::string& inHooks = {})
        : itsPreferences(false, true) {
        inEdit(itsKea.service());
        std::string theError;
        EXPECT_TRUE(itsKea.start(&theError)) << theError;
        itsAgent.addService(4, itsKea.socketPath());
        EXPECT_TRUE(itsAgent.start(&theError)) << theError;
        itsStandin = std::make_unique<ForwardingAgent>(itsAgent.port(), false, inHooks);
        EXPECT_NE(itsStandin->port(), 0) << "the forwarding stand-in did not start";
        itsPreferences.setFileName(itsDir.file("preferences.cfg"));
        itsPreferences.setPreference("keaControlAgentPort", std::to_string(itsStandin->port()));
        itsPreferences.setPreference("UseKeaPremiumHooks", std::string("1"));
        itsDelegate = std::make_unique<rkKeaServerDelegate>(rkkeatest::localKeaInfo("kea-routes"), &itsPreferences);
        EXPECT_TRUE(itsDelegate->initialize());
        itsSeen = itsStandin->commands().size();
    }
    json running() const {
        return itsDelegate->sendKeaCommand(json{{"command", "config-get"}, {"service", {"dhcp4"}}}).at("Dhcp4");
    }
    // The changes sent since the previous call, without the reads.
    std::vector<std::string> sent() {
        const std::vector<std::string> theAll = itsStandin->commands();
        std::vector<std::string> theNew;
        for (std::size_t i = itsSeen; i < theAll.size(); ++i)
            if (theAll[i] != "config-get" && theAll[i] != "list-commands") theNew.push_back(theAll[i]);
        itsSeen = theAll.size();
        return theNew;
    }
    bool fileAccepted() const {
        std::string theOutput;
        const bool theAccepted = itsKea.check(json::parse(qvtest::readFile(itsKea.configPath())), &theOutput);
        EXPECT_TRUE(theAccepted) << theOutput;
        return theAccepted;
    }

    qvtest::TempDir itsDir;
    qvtest::KeaServer itsKea{4};
    qvtest::KeaAgent itsAgent;
    std::unique_ptr<ForwardingAgent> itsStandin;
    qvPreferences itsPreferences;
    std::unique_ptr<rkKeaServerDelegate> itsDelegate;
    std::size_t itsSeen = 0;
};

using Commands = std::vector<std::string>;
const Commands kWholeCommit = {"config-test", "config-set", "config-write"};

// With the subnet commands listed, what a disabled scope or no scope at all touches still goes
// out as the whole configuration.
TEST(rkKeaForwardedAgent, ChangesOutsideEnabledScopesCommitTheWholeConfiguration) {
    ForwardedSite theSite([](json& ioService) {
        ioService["subnet4"] = json::parse(R"([{"id": 1, "subnet": "10.0.0.0/24"}])");
        ioService["user-context"] = json::parse(R"({"disabledSubnet4": [{"id": 2, "subnet": "10.1.0.0/24"}]})");
        ioService["client-classes"] = json::parse(R"([{"name": "c1", "test": "option[60].text == 'c1'"}])");
    });
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    ASSERT_TRUE(theDelegate.hooks(4).subnetCommands);
    rkOptionLocation theDisabled;
    theDisabled.itsScopeRef.itsAddress = rkkeatest::address("10.1.0.0");
    theDelegate.setOptions(theDisabled, {{"::3", "10.1.0.1", true}});
    EXPECT_EQ(theSite.sent(), kWholeCommit);
    EXPECT_EQ(theSite.running().at("user-context").at("disabledSubnet4")[0].at("option-data")[0].at("data"), "10.1.0.1");

    theDelegate.setOptions(rkOptionLocation(), {{"::15", "example.test", true}});
    EXPECT_EQ(theSite.sent(), kWholeCommit);
    EXPECT_EQ(theSite.running().at("option-data")[0].at("data"), "example.test");

    rkScope theScope;
    theScope.itsAddress = rkkeatest::address("10.1.0.0");
    theScope.itsLastAddress = rkkeatest::address("10.1.0.255");
    theScope.itsEnabled = 0;
    theDelegate.assignClientClassToScope(theScope, "c1");
    EXPECT_EQ(theSite.sent(), kWholeCommit);
    EXPECT_EQ(theSite.running().at("user-context").at("disabledSubnet4")[0].at("client-class"), "c1");
    EXPECT_TRUE(theSite.fileAccepted());
}

// With the subnet and class commands, a change of one enabled scope goes out as its own
// subnet4-update, and removing a class updates each scope that named it, with one configuration
// test before the first.
TEST(rkKeaForwardedAgent, EnabledScopesTakeTheSubnetCommands) {
    ForwardedSite theSite([](json& ioService) {
        ioService["subnet4"] = json::parse(R"([{"id": 1, "subnet": "10.0.0.0/24", "pools": [{"pool": "10.0.0.10-10.0.0.20"}]},
                                               {"id": 2, "subnet": "10.2.0.0/24"}])");
        ioService["client-classes"] = json::parse(R"([{"name": "c1", "test": "option[60].text == 'c1'"}])");
    });
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    rkOptionLocation theLocation;
    theLocation.itsScopeRef.itsAddress = rkkeatest::address("10.0.0.0");
    theDelegate.setOptions(theLocation, {{"::3", "10.0.0.1", true}});
    EXPECT_EQ(theSite.sent(), (Commands{"config-test", "subnet4-update"}));
    EXPECT_EQ(theSite.running().at("subnet4")[0].at("option-data")[0].at("data"), "10.0.0.1");

    rkPool thePool;
    thePool.itsFrom = rkkeatest::address("10.0.0.10");
    thePool.itsTo = rkkeatest::address("10.0.0.20");
    theDelegate.assignClientClassToPool(thePool, "c1", theLocation.itsScopeRef.itsAddress);
    EXPECT_EQ(theSite.sent(), (Commands{"config-test", "subnet4-update"}));
    rkScope theSecond;
    theSecond.itsAddress = rkkeatest::address("10.2.0.0");
    theSecond.itsLastAddress = rkkeatest::address("10.2.0.255");
    theSecond.itsEnabled = 1;
    theDelegate.assignClientClassToScope(theSecond, "c1");
    EXPECT_EQ(theSite.sent(), (Commands{"config-test", "subnet4-update"}));
    json theRunning = theSite.running();
    EXPECT_EQ(theRunning.at("subnet4")[0].at("pools")[0].at("client-class"), "c1");
    EXPECT_EQ(theRunning.at("subnet4")[1].at("client-class"), "c1");

    // A rename moves the class at Kea, then the scopes that name it.
    rkClientClass theClass;
    theClass.itsName = "c2";
    theDelegate.updateClientClass(theClass, "c1", 4);
    EXPECT_EQ(theSite.sent(), (Commands{"class-del", "class-add", "config-test", "subnet4-update", "subnet4-update"}));
    theRunning = theSite.running();
    EXPECT_EQ(theRunning.at("client-classes")[0].at("name"), "c2");
    EXPECT_EQ(theRunning.at("subnet4")[0].at("pools")[0].at("client-class"), "c2");
    EXPECT_EQ(theRunning.at("subnet4")[1].at("client-class"), "c2");

    theDelegate.removeClientClass(theClass, 4);
    EXPECT_EQ(theSite.sent(), (Commands{"class-del", "config-test", "subnet4-update", "subnet4-update"}));
    theRunning = theSite.running();
    EXPECT_TRUE(theRunning.value("client-classes", json::array()).empty()) << theRunning.dump();
    EXPECT_FALSE(theRunning.at("subnet4")[0].at("pools")[0].contains("client-class"));
    EXPECT_FALSE(theRunning.at("subnet4")[1].contains("client-class"));
    EXPECT_TRUE(theSite.fileAccepted());
}

// References no command reaches: without the subnet commands a class named by a scope is renamed
// and removed with the whole configuration; so is one that a superscope names, with them. Kea
// never keeps a reference to a class it no longer has.
TEST(rkKeaForwardedAgent, ReferencesNoCommandReachesGoWithTheWholeConfiguration) {
    const auto theSetup = [](json& ioService) {
        ioService["subnet4"] = json::parse(R"([{"id": 1, "subnet": "10.0.0.0/24"}])");
        ioService["shared-networks"] = json::parse(R"([{"name": "office", "subnet4": [{"id": 3, "subnet": "10.3.0.0/24"}]}])");
    };
    rkScope theScope;
    theScope.itsAddress = rkkeatest::address("10.0.0.0");
    theScope.itsLastAddress = rkkeatest::address("10.0.0.255");
    theScope.itsEnabled = 1;
    {
        SCOPED_TRACE("class commands only");
        ForwardedSite theSite(theSetup, "class");
        rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
        ASSERT_TRUE(theDelegate.hooks(4).classCommands);
        ASSERT_FALSE(theDelegate.hooks(4).subnetCommands);
        rkClientClass theClass;
        theClass.itsName = "phones";
        theClass.itsTest = "option[60].text == 'phone'";
        theDelegate.createClientClass(theClass, {}, 4);
        EXPECT_EQ(theSite.sent(), Commands{"class-add"});
        theClass.itsBootFileName = "phone.cfg";
        theDelegate.updateClientClass(theClass, "phones", 4);
        EXPECT_EQ(theSite.sent(), Commands{"class-update"});
        theDelegate.assignClientClassToScope(theScope, "phones");
        EXPECT_EQ(theSite.sent(), kWholeCommit);

        rkClientClass theRenamed = theClass;
        theRenamed.itsName = "handsets";
        theDelegate.updateClientClass(theRenamed, "phones", 4);
        EXPECT_EQ(theSite.sent(), kWholeCommit);
        EXPECT_EQ(theSite.running().at("subnet4")[0].at("client-class"), "handsets");
        theDelegate.removeClientClass(theRenamed, 4);
        EXPECT_EQ(theSite.sent(), kWholeCommit);
        json theRunning = theSite.running();
        EXPECT_TRUE(theRunning.value("client-classes", json::array()).empty()) << theRunning.dump();
        EXPECT_FALSE(theRunning.at("subnet4")[0].contains("client-class")) << theRunning.dump();

        // Named by nothing: class-del alone.
        rkClientClass theIdle;
        theIdle.itsName = "idle";
        theDelegate.createClientClass(theIdle, {}, 4);
        EXPECT_EQ(theSite.sent(), Commands{"class-add"});
        theDelegate.removeClientClass(theIdle, 4);
        EXPECT_EQ(theSite.sent(), Commands{"class-del"});
        EXPECT_TRUE(theSite.fileAccepted());
    }
    {
        SCOPED_TRACE("a superscope names the class");
        ForwardedSite theSite(theSetup);
        rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
        rkClientClass theClass;
        theClass.itsName = "guests";
        theDelegate.createClientClass(theClass, {}, 4);
        theDelegate.assignClientClassToSuperscope("nowhere", "guests", 4);
        EXPECT_EQ(theSite.sent(), Commands{"class-add"});
        theDelegate.assignClientClassToSuperscope("office", "guests", 4);
        EXPECT_EQ(theSite.sent(), kWholeCommit);
        rkClientClass theRenamed = theClass;
        theRenamed.itsName = "visitors";
        theDelegate.updateClientClass(theRenamed, "guests", 4);
        EXPECT_EQ(theSite.sent(), kWholeCommit);
        EXPECT_EQ(theSite.running().at("shared-networks")[0].at("client-class"), "visitors");
        theDelegate.removeClientClass(theRenamed, 4);
        EXPECT_EQ(theSite.sent(), kWholeCommit);
        const json theRunning = theSite.running();
        EXPECT_TRUE(theRunning.value("client-classes", json::array()).empty()) << theRunning.dump();
        EXPECT_FALSE(theRunning.at("shared-networks")[0].contains("client-class")) << theRunning.dump();
        EXPECT_TRUE(theSite.fileAccepted());
    }
}

}  // namespace

// The hash command and the subnet commands, carried out by the stand-in on the real Kea: an
// unchanged hash costs one command, an enabled scope goes out as one subnet command, a disabled
// one as the whole configuration, and a subnet Kea no longer has counts as deleted.
TEST(rkKeaForwardedAgent, HashAndSubnetCommandsOnTheRealKea) {
    ForwardedFour theKea{true};
    ASSERT_TRUE(theKea.started) << theKea.error;
    qvtest::KeaAgent& theAgent = theKea.agent;
    const ForwardingAgent& theStandin = *theKea.standin;
    qvPreferences& thePreferences = theKea.preferences;
    rkKeaServerDelegate theDelegate(rkkeatest::localKeaInfo("kea-subnets"), &thePreferences);
    ASSERT_TRUE(theDelegate.initialize());
    ASSERT_TRUE(theDelegate.hooks(4).subnetCommands);
    EXPECT_EQ(theDelegate.getConfig(4).itsConfigHash.size(), 64u);  // the service's own hash
    // What Kea runs, asked beside the delegate.
    const auto subnets = [&] {
        std::map<std::string, json> theSubnets;
        const json theService = json::parse(
            qvtest::runCommand("curl -s -X POST -H 'Content-Type: application/json' -d "
                               "'{\"command\":\"config-get\",\"service\":[\"dhcp4\"]}' http://127.0.0.1:" +
                               std::to_string(theAgent.port()) + "/"))[0]["arguments"]["Dhcp4"];
        for (const json& theSubnet : theService.value("subnet4", json::array())) theSubnets[theSubnet["subnet"]] = theSubnet;
        return theSubnets;
    };
    std::size_t theSeen = theStandin.commands().size();
    const auto sent = [&] {
        const std::vector<std::string> theAll = theStandin.commands();
        const std::vector<std::string> theNew(theAll.begin() + static_cast<std::ptrdiff_t>(theSeen), theAll.end());
        theSeen = theAll.size();
        return theNew;
    };
    using Commands = std::vector<std::string>;

    theDelegate.refreshConfig(4);
    EXPECT_EQ(sent(), Commands{"config-hash-get"});

    rkScope theScope;
    theScope.itsAddress = rkkeatest::address("10.90.0.0");
    theScope.itsLastAddress = rkkeatest::address("10.90.0.255");
    theScope.itsName = "s";
    theScope.itsEnabled = 1;
    theDelegate.createScope(theScope);
    EXPECT_EQ(sent(), (Commands{"config-hash-get", "config-test", "subnet4-add"}));
    ASSERT_EQ(subnets().count("10.90.0.0/24"), 1u);

    rkPool thePool;
    thePool.itsFrom = rkkeatest::address("10.90.0.10");
    thePool.itsTo = rkkeatest::address("10.90.0.50");
    std::string theText;
    theDelegate.createPool(theScope.itsAddress, thePool, theText, rkFailoverPeer());
    // The subnet command left the cache to be fetched again.
    EXPECT_EQ(sent(), (Commands{"config-get", "config-test", "subnet4-update"}));
    EXPECT_EQ(subnets()["10.90.0.0/24"].at("pools")[0].at("pool"), "10.90.0.10-10.90.0.50");

    // A disabled scope never goes out by subnet4-add: the whole configuration does.
    rkScope theDisabled = theScope;
    theDisabled.itsAddress = rkkeatest::address("10.91.0.0");
    theDisabled.itsLastAddress = rkkeatest::address("10.91.0.255");
    theDisabled.itsEnabled = 0;
    theDelegate.createScope(theDisabled);
    // Right before the set: Kea still holds what the edit was made to.
    EXPECT_EQ(sent(), (Commands{"config-get", "config-test", "config-hash-get", "config-set", "config-write"}));
    EXPECT_EQ(subnets().count("10.91.0.0/24"), 0u);

    theDelegate.deleteScope(theScope);
    const Commands theDelete = sent();
    EXPECT_NE(std::find(theDelete.begin(), theDelete.end(), "subnet4-del"), theDelete.end());
    EXPECT_EQ(subnets().count("10.90.0.0/24"), 0u);
    // A scope Kea does not know: deleted without a command.
    rkScope theUnknown = theScope;
    theUnknown.itsAddress = rkkeatest::address("10.99.0.0");
    theUnknown.itsLastAddress = rkkeatest::address("10.99.0.255");
    EXPECT_EQ(rkkeatest::outcome([&] { theDelegate.deleteScope(theUnknown); }).first, -1);
    for (const std::string& theCommand : sent())
        EXPECT_TRUE(theCommand == "config-get" || theCommand == "config-hash-get") << theCommand;

    // Gone from Kea behind the delegate's back: Kea's "not found" counts as deleted.
    rkScope theThird = theScope;
    theThird.itsAddress = rkkeatest::address("10.92.0.0");
    theThird.itsLastAddress = rkkeatest::address("10.92.0.255");
    theDelegate.createScope(theThird);
    theDelegate.refreshConfig(4);
    const json theId = subnets()["10.92.0.0/24"].at("id");
    const json theGone = theDelegate.sendKeaCommand(
        json{{"command", "subnet4-del"}, {"service", {"dhcp4"}}, {"arguments", {{"id", theId}}}});
    EXPECT_EQ(subnets().count("10.92.0.0/24"), 0u) << theGone.dump();
    sent();  // the cached document still holds the subnet
    EXPECT_EQ(rkkeatest::outcome([&] { theDelegate.deleteSubnetByCommand(theThird.itsAddress); }).first, -1);
    EXPECT_EQ(sent(), Commands{"subnet4-del"});
}
