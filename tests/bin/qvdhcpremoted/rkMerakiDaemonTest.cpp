// A Meraki account as a DHCP server of the real qvdhcpremoted, against the Dashboard stand-in:
// registration, settings, full synchronisation, scope contents and lease history, removal.

#include "lib/runtime/qvThreadTestSupport.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvMerakiStandin.h"
#include "support/qvSshdFixture.h"
#include "support/qvDhcpSession.h"
#include "support/qvTestSupport.h"

#include "dhcp/qvDHCPLeaseTypes.h"
#include "dhcp/qvDHCPTypes.h"
#include "foundation/qvIPv6.h"
#include "net/qvNetReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
        itsProcess = std::make_unique<qvtest::ChildProcess>(
            kProgram, qvtest::dhcpDaemonArguments(itsPort, itsDir), itsDir.str(),
            std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", itsDir.file("root")},
                                               {"VELMORA_MERAKI_BASE_URL", standin.baseURL()}});
        itsStarted = itsProcess->waitForErr(qvtest::dhcpListeningLine(itsPort), 20000);
    }
    ~MerakiDaemon() {
        itsProcess->signal(SIGTERM);
        itsProcess->waitExit(20000);
    }
    bool started() const { return itsStarted; }
    std::string log() const { return itsProcess->err(); }
    std::string dataFile(const std::string& inName) const { return itsDir.file("data/" + inName); }

    json replies(const json& inSteps) const {
        return qvtest::dhcpSessionReplies(itsPort, inSteps,
                                          itsDir.file("steps-" + std::to_string(itsSessions++) + ".json"));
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

using qvtest::step;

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

TEST(rkMerakiDaemon, ExclusionCommandsReachTheVlan) {
    MerakiDaemon theDaemon;
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    json r = theDaemon.replies(json::array({step("GetDHCPServerInfo", {{"server", merakiRecord("m-1", keySettings(kKey))}})}));
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0]["error"], 0) << r[0].dump();
    const std::uint32_t theID = r[0]["reply"]["server"]["id"];
    const json theScope = {{"address", "10.1.0.0"}, {"lastAddress", "10.1.0.255"},
                           {"text", "v1/organizations/1/networks/N_1/vlans/10"}};
    theDaemon.standin.clearLog();
    r = theDaemon.replies(json::array({
        step("SaveExcludeRange", {{"serverID", theID}, {"scope", theScope}, {"first", "10.1.0.50"}, {"last", "10.1.0.60"},
                                  {"oldFirst", "0.0.0.0"}, {"oldLast", "0.0.0.0"}}),
        step("DeleteExcludeRange", {{"serverID", theID}, {"scope", theScope}, {"first", "10.1.0.50"}, {"last", "10.1.0.60"}}),
        step("DeleteExcludeRange", {{"serverID", theID}, {"scope", theScope}, {"first", "10.1.0.50"}, {"last", "10.1.0.60"}}),
    }));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["error"], 0) << r[0].dump();
    EXPECT_EQ(r[0]["reply"]["text"], "");
    EXPECT_EQ(r[1]["error"], 0) << r[1].dump();
    EXPECT_EQ(r[2]["error"], 288) << "already gone: " << r[2].dump();
    std::vector<json> thePuts;
    for (const json& theEntry : theDaemon.standin.log())
        if (theEntry["method"] == "PUT" && theEntry["path"] == "/api/v1/networks/N_1/appliance/vlans/10") thePuts.push_back(theEntry);
    ASSERT_EQ(thePuts.size(), 2u) << theDaemon.standin.log().dump();
    EXPECT_NE(thePuts[0]["body"].dump().find("10.1.0.50"), std::string::npos) << thePuts[0].dump();
    EXPECT_EQ(thePuts[1]["body"].dump().find("10.1.0.50"), std::string::npos) << thePuts[1].dump();
}

namespace {

std::vector<std::uint8_t> hexBytes(const std::string& inHex) {
    std::vector<std::uint8_t> theBytes;
    for (std::size_t i = 0; i + 1 < inHex.size(); i += 2)
        theBytes.push_back(static_cast<std::uint8_t>(std::stoul(inHex.substr(i, 2), nullptr, 16)));
    return theBytes;
}

const char* const kVlanPath = "v1/organizations/1/networks/N_1/vlans/10";

json scopeRef(const std::string& inPath = kVlanPath) {
    return {{"address", "10.1.0.0"}, {"lastAddress", "10.1.0.255"}, {"text", inPath}};
}

json contentsStep(std::uint32_t inID, bool inPools, bool inExclusions, bool inReservations, bool inLeases) {
    return step("GetScopeContents", {{"serverID", inID}, {"scope", scopeRef()}, {"pools", inPools},
                                     {"exclusions", inExclusions}, {"reservations", inReservations},
                                     {"leases", inLeases}});
}

json historyStep(std::uint32_t inID, std::uint32_t inSince) {
    return step("GetScopeLeaseHistory", {{"serverID", inID}, {"since", inSince}, {"scope", scopeRef()}});
}

// The scope of kVlanPath with one reservation and one exclusion, and DHCP events of its own
// client, of a client the account does not know and of another VLAN's client.
json scopeAccount() {
    json theData = account();
    json& theVlan = theData["vlans"]["N_1"][0];
    theVlan["fixedIpAssignments"] = json::parse(R"({"aa:bb:cc:00:00:05":{"ip":"10.1.0.50","name":"printer"}})");
    theVlan["reservedIpRanges"] = json::parse(R"([{"start":"10.1.0.200","end":"10.1.0.220","comment":"phones"}])");
    theData["vlans"]["N_1"].push_back(json::parse(R"(
        {"id":20,"name":"Lab","subnet":"10.2.0.0/24","applianceIp":"10.2.0.1","networkId":"N_1",
         "dhcpHandling":"Run a DHCP server","fixedIpAssignments":{},"reservedIpRanges":[]})"));
    theData["clients"]["N_1"].push_back(json::parse(R"(
        {"id":"c2","mac":"aa:bb:cc:00:00:02","ip":"10.2.0.20","vlan":"20","description":"two",
         "firstSeen":"2024-03-01T00:00:00Z","lastSeen":"2024-03-07T00:00:00Z","status":"Online"})"));
    theData["events"]["N_1"] = json::parse(R"([
        {"occurredAt":"2024-03-05T11:00:00.000000Z","type":"dhcp_lease","clientMac":"aa:bb:cc:00:00:01","clientId":"c1",
         "eventData":{"ip":"10.1.0.10","vlan":"10","server_ip":"10.1.0.1"}},
        {"occurredAt":"2024-03-05T12:00:00.000000Z","type":"dhcp_lease","clientMac":"aa:bb:cc:00:00:01","clientId":"c1",
         "eventData":{"ip":"10.1.0.10","vlan":"10","server_ip":"10.1.0.1"}},
        {"occurredAt":"2024-03-05T13:00:00.000000Z","type":"dhcp_lease","clientMac":"aa:bb:cc:00:00:02","clientId":"c2",
         "eventData":{"ip":"10.2.0.20","vlan":"20","server_ip":"10.2.0.1"}},
        {"occurredAt":"2024-03-05T14:00:00.000000Z","type":"dhcp_lease","clientMac":"aa:bb:cc:00:00:09","clientId":"c9",
         "eventData":{"ip":"10.1.0.99","vlan":"10","server_ip":"10.1.0.1"}}])");
    return theData;
}

}  // namespace

TEST(rkMerakiDaemon, ScopeContentsAndLeaseHistoryOverTheWire) {
    // The other server is a router, a real delegate that logs in to a stand-in router.
    qvtest::SshdServer theRouter;
    std::string theRouterError;
    ASSERT_TRUE(theRouter.start(&theRouterError)) << theRouterError;
    theRouter.setState({{"hostname", "R1"}, {"domain", json::array({json::array({"ip domain name", "example.com"})})},
                        {"knobs", {{"first_prompt", "privileged"}}}});
    ::setenv("VELMORA_IOS_SSH_PORT", std::to_string(theRouter.port()).c_str(), 1);
    MerakiDaemon theDaemon;
    ::unsetenv("VELMORA_IOS_SSH_PORT");
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    qvtest::writeFile(theDaemon.dataFile("known_hosts"), theRouter.knownHostsLine());
    json theData = scopeAccount();
    theDaemon.standin.load(theData);
    json theOther = merakiRecord("ios-1", "");
    theOther["serverType"] = 3;
    theOther["address"] = "127.0.0.1";
    theOther["text1"] = qvtest::SshdServer::kUser;
    theOther["text2"] = qvtest::SshdServer::kPassword;
    json r = theDaemon.replies(json::array({
        step("SetSystemSettings", {{"settings", {{"enableIncrementalMerakiSync", "0"}}}}),
        step("GetDHCPServerInfo", {{"server", merakiRecord("m-1", keySettings(kKey))}}),
        step("GetDHCPServerInfo", {{"server", theOther}}),
    }));
    ASSERT_EQ(r.size(), 3u);
    ASSERT_EQ(r[1]["error"], 0) << r[1].dump();
    ASSERT_EQ(r[2]["error"], 0) << r[2].dump();
    const std::uint32_t theID = r[1]["reply"]["server"]["id"];
    const std::uint32_t theOtherID = r[2]["reply"]["server"]["id"];

    // Without the incremental pair there is no state to take the scope's clients from.
    r = theDaemon.replies(json::array({step("FullSync", {{"serverID", theID}}), historyStep(theID, 0),
                                       historyStep(theOtherID, 0)}));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["error"], 0) << r[0].dump();
    EXPECT_EQ(r[1]["error"], 291) << r[1].dump();
    EXPECT_EQ(r[2]["error"], 293) << r[2].dump();
    EXPECT_NE(r[2].dump().find("Get scope lease history is only supported on Meraki servers"), std::string::npos)
        << r[2].dump();

    r = theDaemon.replies(json::array({
        step("SetSystemSettings", {{"settings", {{"enableIncrementalMerakiSync", "1"}}}}),
        step("FullSync", {{"serverID", theID}}),
    }));
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[1]["error"], 0) << r[1].dump();

    // The client moves within its VLAN after the sync: the contents come fresh all the same.
    theData["clients"]["N_1"][0]["ip"] = "10.1.0.11";
    theDaemon.standin.load(theData);
    r = theDaemon.replies(json::array({
        contentsStep(theID, true, true, true, true),
        contentsStep(theID, false, false, false, true),
        contentsStep(theID, false, true, false, false),
        historyStep(theID, 0),
        historyStep(theID, 1709638200),  // 2024-03-05T11:30:00Z
        step("FullSync", {{"serverID", theID}}),
    }));
    ASSERT_EQ(r.size(), 6u);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(r[i]["error"], 0) << i << " " << r[i].dump();

    const std::vector<std::uint8_t> theAll = hexBytes(r[0]["data_hex"]);
    qvNetReader theReader(theAll.data(), static_cast<std::uint32_t>(theAll.size()));
    std::vector<rkPool> thePools;
    std::vector<qvIPRange> theExclusions;
    std::vector<qvDHCPReservation> theReservations;
    readPools(theReader, thePools);
    readExcludeRanges(theReader, theExclusions);
    readReservations(theReader, theReservations);
    std::vector<rkLease> theLeases(theReader.readCount(1));
    for (rkLease& theLease : theLeases) theReader >> theLease;
    EXPECT_TRUE(theReader.good() && theReader.remaining() == 0) << "every list and nothing more";
    ASSERT_EQ(theExclusions.size(), 1u);
    EXPECT_EQ(theExclusions[0].first, qvIPv6("10.1.0.200"));
    EXPECT_EQ(theExclusions[0].last, qvIPv6("10.1.0.220"));
    ASSERT_EQ(theReservations.size(), 1u);
    ASSERT_EQ(theReservations[0].itsAddresses.size(), 1u);
    EXPECT_EQ(theReservations[0].itsAddresses[0], qvIPv6("10.1.0.50"));
    ASSERT_EQ(theLeases.size(), 1u) << "the other VLAN's client is not in this scope";
    EXPECT_EQ(theLeases[0].itsIP, qvIPv6("10.1.0.11"));

    // Only what was asked for travels.
    const std::vector<std::uint8_t> theOnlyLeases = hexBytes(r[1]["data_hex"]);
    qvNetReader theLeaseReader(theOnlyLeases.data(), static_cast<std::uint32_t>(theOnlyLeases.size()));
    std::vector<rkLease> theSame(theLeaseReader.readCount(1));
    for (rkLease& theLease : theSame) theLeaseReader >> theLease;
    EXPECT_TRUE(theLeaseReader.good() && theLeaseReader.remaining() == 0);
    EXPECT_EQ(theSame, theLeases);
    const std::vector<std::uint8_t> theOnlyExclusions = hexBytes(r[2]["data_hex"]);
    qvNetReader theExclusionReader(theOnlyExclusions.data(), static_cast<std::uint32_t>(theOnlyExclusions.size()));
    std::vector<qvIPRange> theSameExclusions;
    readExcludeRanges(theExclusionReader, theSameExclusions);
    EXPECT_TRUE(theExclusionReader.good() && theExclusionReader.remaining() == 0);
    EXPECT_EQ(theSameExclusions, theExclusions);

    const json& theHistory = r[3]["reply"]["history"];
    ASSERT_EQ(theHistory.size(), 1u) << "another VLAN's client and an unknown client are left out: " << r[3].dump();
    ASSERT_EQ(theHistory[0]["entries"].size(), 2u) << r[3].dump();
    EXPECT_EQ(theHistory[0]["entries"][0]["text"], "2024-03-05T11:00:00.000000Z");
    EXPECT_EQ(theHistory[0]["entries"][0]["address"], "10.1.0.10");
    EXPECT_EQ(theHistory[0]["lease"]["ip"], "10.1.0.11");
    EXPECT_TRUE(r[3]["consumed"].get<bool>());
    const json& theLater = r[4]["reply"]["history"];
    ASSERT_EQ(theLater.size(), 1u) << r[4].dump();
    ASSERT_EQ(theLater[0]["entries"].size(), 1u) << "only the events after the time asked for: " << r[4].dump();
    EXPECT_EQ(theLater[0]["entries"][0]["text"], "2024-03-05T12:00:00.000000Z");

    // The fresh read reached the state the next synchronisation answers.
    const std::string theState = r[5]["reply"]["state"]["clients"].dump();
    EXPECT_NE(theState.find("10.1.0.11"), std::string::npos) << theState;
    EXPECT_EQ(theState.find("10.1.0.10\""), std::string::npos) << theState;
}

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
