// A Meraki account as a DHCP server of the real qvdhcpremoted, against the Dashboard stand-in:
// registration, settings, full synchronisation, removal.

#include "lib/runtime/qvThreadTestSupport.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvMerakiStandin.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

using nlohmann::json;

const std::string kProgram = qvtest::daemonBinary("qvdhcpremoted");
const std::string kKey = "K-daemon-Qw71-secret";

json account() {
    json theData;
    theData["keys"] = {kKey};
    theData["now"] = "2024-03-08T00:00:00Z";
    theData["organizations"] = json::parse(R"([{"id":"1","name":"Acme"}])");
    theData["networks"] =
        json::parse(R"([{"id":"N_1","name":"HQ","organizationId":"1","productTypes":["appliance"]}])");
    theData["vlans"]["N_1"] = json::parse(R"([
        {"id":10,"name":"Office","subnet":"10.1.0.0/24","applianceIp":"10.1.0.1","networkId":"N_1",
         "dhcpHandling":"Run a DHCP server","fixedIpAssignments":{},"reservedIpRanges":[]}])");
    theData["clients"]["N_1"] = json::parse(R"([
        {"id":"c1","mac":"aa:bb:cc:00:00:01","ip":"10.1.0.10","vlan":"10","description":"one",
         "firstSeen":"2024-03-01T00:00:00Z","lastSeen":"2024-03-07T00:00:00Z","status":"Online"}])");
    return theData;
}

class MerakiDaemon {
public:
    MerakiDaemon() {
        std::filesystem::create_directories(itsDir.file("data"));
        qvtest::writeFile(itsDir.file("data/preferences.cfg"), qvtest::preferenceFile({{"CAFile", standin.caFile()}}));
        standin.load(account());
        itsPort = qvtest::freePort();
        const std::vector<std::string> theArguments = {
            "-f", "-4", "-p", std::to_string(itsPort), "-ll", "7", "-d", itsDir.file("data"),
            "-c", itsDir.file("dhcpd.conf"), "-e", itsDir.file("dhcpd.leases"), "-r", itsDir.file("restart.sh")};
        itsProcess = std::make_unique<qvtest::ChildProcess>(
            kProgram, theArguments, itsDir.str(),
            std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", itsDir.file("root")},
                                               {"VELMORA_MERAKI_BASE_URL", standin.baseURL()}});
        itsStarted = itsProcess->waitForErr("Listening started on port [" + std::to_string(itsPort) + "].", 20000);
    }
    ~MerakiDaemon() {
        itsProcess->signal(SIGTERM);
        itsProcess->waitExit(20000);
    }
    bool started() const { return itsStarted; }
    std::string log() const { return itsProcess->err(); }

    json replies(const json& inSteps) const {
        const std::string theFile = itsDir.file("steps-" + std::to_string(itsSessions++) + ".json");
        qvtest::writeFile(theFile, inSteps.dump());
        const std::string theOutput =
            qvtest::runCommand(std::string("timeout 300 ") + qvtest::systemPython() + " " + QV_SOURCE_DIR +
                               "/tests/support/dhcp_forms.py session --port " + std::to_string(itsPort) +
                               " --steps @" + theFile + " 2>&1");
        const auto theStart = theOutput.rfind("\n{");
        json theResult;
        try {
            theResult = json::parse(theStart == std::string::npos ? theOutput : theOutput.substr(theStart + 1));
        } catch (const std::exception&) {
            ADD_FAILURE() << theOutput;
            return json::array();
        }
        EXPECT_TRUE(theResult.contains("steps") && theResult["steps"].size() == inSteps.size()) << theResult.dump();
        return theResult.value("steps", json::array());
    }
    std::set<std::string> paths() const {
        std::set<std::string> thePaths;
        for (const json& theEntry : standin.log()) thePaths.insert(theEntry["path"].get<std::string>());
        return thePaths;
    }

    qvtest::MerakiStandin standin;

private:
    qvtest::TempDir itsDir;
    std::unique_ptr<qvtest::ChildProcess> itsProcess;
    std::uint16_t itsPort = 0;
    bool itsStarted = false;
    mutable int itsSessions = 0;
};

json merakiRecord(const std::string& inName, const std::string& inSettings) {
    return {{"id", 0xFFFFFFFFu}, {"name", inName},  {"address", "0.0.0.0"}, {"local", false},
            {"versionText", ""}, {"serverType", 5}, {"serverSubType", 0},   {"cloudType", 0},
            {"manageIPv6", false}, {"value1", 0},   {"value2", 0},          {"text1", ""},
            {"text2", ""},       {"text3", ""},     {"text4", inSettings},  {"running", false}};
}

json step(const std::string& inCommand, const json& inArgs = json::object()) {
    return {{"command", inCommand}, {"args", inArgs}};
}

std::string keySettings(const std::string& inKey) { return json{{"apiKey", inKey}, {"ignoreList", json::array()}}.dump(); }

TEST(rkMerakiDaemon, RegistrationChecksTheKeyAndRemovalStopsRequests) {
    MerakiDaemon theDaemon;
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    json r = theDaemon.replies(json::array({
        step("GetDHCPServerInfo", {{"server", merakiRecord("m-nokey", R"({"ignoreList":[]})")}}),
    }));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["error"], 293) << r[0].dump();
    EXPECT_TRUE(theDaemon.standin.log().empty());

    r = theDaemon.replies(json::array({
        step("GetDHCPServerInfo", {{"server", merakiRecord("m-wrong", keySettings("K-wrong"))}}),
        step("GetDHCPServerInfo", {{"server", merakiRecord("m-1", keySettings(kKey))}}),
    }));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NE(r[0]["error"], 0) << r[0].dump();
    EXPECT_NE(r[0].dump().find("Could not use the credentials to connect to the service"), std::string::npos)
        << r[0].dump();
    ASSERT_EQ(r[1]["error"], 0) << r[1].dump();
    const std::uint32_t theID = r[1]["reply"]["server"]["id"];

    // A key the Dashboard knows but refuses: the access error, wrapped by the registration.
    theDaemon.standin.script(json::parse(R"([{"path":"organizations","status":403,"body":"{\"errors\":[\"Forbidden\"]}"}])"));
    r = theDaemon.replies(json::array({
        step("GetDHCPServerInfo", {{"server", merakiRecord("m-403", keySettings(kKey))}}),
    }));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["error"], 522) << r[0].dump();
    EXPECT_NE(r[0].dump().find("Failed to initialize service: "), std::string::npos) << r[0].dump();
    EXPECT_NE(r[0].dump().find("You do not have the required Meraki access"), std::string::npos) << r[0].dump();

    theDaemon.standin.clearLog();
    r = theDaemon.replies(json::array({
        step("RemoveServer", {{"serverID", theID}}),
        step("FullSync", {{"serverID", theID}}),
    }));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["error"], 0) << r[0].dump();
    EXPECT_NE(r[1]["error"], 0);
    EXPECT_TRUE(theDaemon.standin.log().empty()) << theDaemon.standin.log().dump();
    EXPECT_EQ(theDaemon.log().find(kKey), std::string::npos);
    EXPECT_EQ(theDaemon.log().find("K-wrong"), std::string::npos);
}

TEST(rkMerakiDaemon, FullSyncReadsEverythingThenReadsThrough) {
    MerakiDaemon theDaemon;
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    json r = theDaemon.replies(json::array({
        step("SetSystemSettings", {{"settings", {{"enableIncrementalMerakiSync", "0"}}}}),
        step("GetDHCPServerInfo", {{"server", merakiRecord("m-1", keySettings(kKey))}}),
    }));
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[1]["error"], 0) << r[1].dump();
    const std::uint32_t theID = r[1]["reply"]["server"]["id"];

    // Off: every call reads the networks anew.
    theDaemon.standin.clearLog();
    r = theDaemon.replies(json::array({step("FullSync", {{"serverID", theID}}), step("FullSync", {{"serverID", theID}})}));
    ASSERT_EQ(r.size(), 2u);
    for (const json& theReply : r) {
        ASSERT_EQ(theReply["error"], 0) << theReply.dump();
        ASSERT_EQ(theReply["reply"]["state"]["networks"].size(), 1u) << theReply.dump();
    }
    std::size_t theNetworkReads = 0;
    for (const json& theEntry : theDaemon.standin.log()) theNetworkReads += theEntry["path"] == "/api/v1/organizations/1/networks";
    EXPECT_EQ(theNetworkReads, 2u);

    // On: the first call reads everything and starts the pair, the next reads the change logs.
    r = theDaemon.replies(json::array({
        step("SetSystemSettings", {{"settings", {{"enableIncrementalMerakiSync", "1"}}}}),
        step("FullSync", {{"serverID", theID}}),
    }));
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[1]["error"], 0) << r[1].dump();
    ASSERT_TRUE(qvtest::eventually([&] { return theDaemon.log().find("Starting Network Client Meraki sync") != std::string::npos; }, 60000));
    ASSERT_TRUE(qvtest::eventually([&] {
        std::size_t theClients = 0;
        for (const json& theEntry : theDaemon.standin.log()) theClients += theEntry["path"] == "/api/v1/networks/N_1/clients";
        return theClients >= 2;
    }, 60000));
    ASSERT_TRUE(qvtest::eventually([&] { return theDaemon.paths().count("/api/v1/organizations/1/configurationChanges") > 0; }, 60000));
    theDaemon.standin.clearLog();
    r = theDaemon.replies(json::array({step("FullSync", {{"serverID", theID}})}));
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0]["error"], 0) << r[0].dump();
    EXPECT_EQ(r[0]["reply"]["state"]["networks"].size(), 1u);
    EXPECT_EQ(theDaemon.paths(),
              (std::set<std::string>{"/api/v1/organizations", "/api/v1/organizations/1/configurationChanges"}));
}

}  // namespace

TEST(rkMerakiDaemon, ReservationAndOptionCommandsReachTheDelegate) {
    MerakiDaemon theDaemon;
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    json r = theDaemon.replies(json::array({step("GetDHCPServerInfo", {{"server", merakiRecord("m-1", keySettings(kKey))}})}));
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0]["error"], 0) << r[0].dump();
    const std::uint32_t theID = r[0]["reply"]["server"]["id"];
    const std::string kOffice = "v1/organizations/1/networks/N_1/vlans/10";
    const json theScope = {{"address", "10.1.0.0"}, {"lastAddress", "10.1.0.255"}, {"text", kOffice}};
    const json theReservation = {{"name", "printer"},     {"addresses", {"10.1.0.50"}}, {"description", ""},
                                 {"protocol", ""},        {"ddnsHostName", ""},         {"filename", ""},
                                 {"serverName", ""},      {"nextServer", ""},
                                 {"clientIdentifier", {{"kind", 80}, {"text", "aa:bb:cc:00:00:02"}}}};
    const json theEmpty = {{"name", ""},         {"addresses", json::array()}, {"description", ""}, {"protocol", ""},
                           {"ddnsHostName", ""}, {"filename", ""},             {"serverName", ""},  {"nextServer", ""},
                           {"clientIdentifier", {{"kind", 80}, {"text", ""}}}};
    const json theLocation = {
        {"serverID", theID}, {"scope", theScope}, {"policyName", ""}, {"groupName", ""}, {"reservation", theEmpty},
        {"pool", {{"from", ""}, {"to", ""}, {"failoverPeer", ""}, {"text2", ""}, {"failoverRole", ""}}},
        {"clientClass", {{"name", ""}, {"test", ""}, {"nextServer", ""}, {"serverHostname", ""}, {"bootFileName", ""},
                         {"assignments", json::array()}, {"text6", ""}}},
        {"superscopeName", ""}, {"version", 4}};
    r = theDaemon.replies(json::array({
        step("GetOptionsInfo", {{"serverID", theID}, {"unused", 0}, {"version", 4}}),
        step("CreateReservation", {{"serverID", theID}, {"scope", theScope}, {"group", ""}, {"reservation", theReservation}}),
        step("GetOptions", theLocation),
        step("GetGroupReservations", {{"serverID", theID}, {"groupName", "any"}}),
        step("GetGroupList", {{"serverID", theID}}),
    }));
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0]["error"], 0) << r[0].dump();
    EXPECT_FALSE(r[0]["reply"]["definitions"].empty()) << r[0].dump();
    EXPECT_EQ(r[1]["error"], 0) << r[1].dump();
    EXPECT_EQ(r[2]["error"], 0) << r[2].dump();
    EXPECT_EQ(r[3]["error"], 288);
    EXPECT_EQ(r[4]["error"], 0);
    EXPECT_TRUE(r[4]["reply"]["groups"].empty());
    bool theWritten = false;
    for (const json& theEntry : theDaemon.standin.log())
        theWritten |= theEntry.dump().find("aa:bb:cc:00:00:02") != std::string::npos;
    EXPECT_TRUE(theWritten) << theDaemon.standin.log().dump();
}
