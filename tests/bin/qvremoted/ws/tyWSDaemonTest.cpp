// An Akamai Edge DNS and an NS1 account through the real qvremoted, driven only by the protocol
// client: the account added, its zones listed, read, created, updated and deleted.

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvClientRunner.h"
#include "support/qvWSStandin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

using nlohmann::json;

// An address field without an address: 32 digits, the length of a 128-bit address in hex. The
// parentheses matter, because braces would make a string of two characters.
const std::string kNoAddress(32, '0');

// Names a zone for the protocol. Names are passed absolute, with the final dot; the remaining
// parts of the identifier stay empty.
json zoneId(const std::string& inName) { return {{"name", inName}, {"view", ""}, {"second", ""}, {"provider", ""}}; }

// A complete zone descriptor in which the name is the one thing that varies. The other fields hold
// neutral values, with zoneType 0, the type a primary zone has in the NS1 test.
json newZone(const std::string& inName) {
    return {{"zoneID", zoneId(inName)}, {"zoneType", 0}, {"updateMode", 1}, {"auxFlag1", 0}, {"enabled", 1},
            {"isRootHints", 0}, {"isAbsent", 0}, {"auxFlag2", 0}, {"zoneFile", ""}, {"optionFile", ""},
            {"auxText1", ""}, {"auxAddress", kNoAddress}, {"masters", json::array()}, {"alsoNotify", json::array()},
            {"auxMode", 0}, {"auxText2", ""}, {"timestamp", 0}, {"serial", ""}, {"signed", 0}, {"isRPZ", 0},
            {"rpzActionOverride", 0}, {"rpzCNAMEDomain", ""}, {"auxFlag3", 0}, {"networks", json::array()},
            {"dependentZones", json::array()}, {"sharedZoneFileZones", json::array()}, {"sourceZone", zoneId("")},
            {"providerProperties", json::object()}};
}

// One daemon process with its own directory and port. The order of use is construct, wait with
// started(), call add for a server ID, then pass that ID to zoneCommands.
struct Daemon {
    explicit Daemon(const std::string& inPreferences) {
        std::filesystem::create_directories(dir.file("data"));
        std::filesystem::create_directories(dir.file("root"));
        // The preferences must be on disk before the process starts, as they are handed over as a
        // file in its data directory and not through the protocol.
        qvtest::writeFile(dir.file("data") + "/preferences.cfg", inPreferences);
        port = qvtest::freePort();
        process = std::make_unique<qvtest::ChildProcess>(
            qvtest::daemonBinary("qvremoted"),
            std::vector<std::string>{"-f", "-4", "-d", dir.file("data"), "-p", std::to_string(port), "-ll", "5"}, dir.str(),
            std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", dir.file("root")}});
    }
    // Waits for the daemon's own message, since a client that connects earlier would find no
    // listener on the port.
    bool started() { return process->waitForErr("Listening started on port [" + std::to_string(port) + "]."); }
    // Sends a list of steps through one client run and returns their results in the same order. If
    // the client gives no steps, the check here fails and an empty array comes back, so callers
    // compare the size before they index.
    json run(const json& inSteps) {
        const std::string theFile = dir.file("steps-" + std::to_string(++runs) + ".json");
        qvtest::writeFile(theFile, inSteps.dump());
        const json theResult = qvtest::runProtocolClient("dns", port, "--steps @" + qvtest::shellQuote(theFile));
        EXPECT_TRUE(theResult.contains("steps")) << theResult.dump();
        return theResult.value("steps", json::array());
    }
    // Adds the account and returns the server ID the daemon gave it, or 0 on failure. It cannot
    // use ASSERT macros, which need a function that returns void.
    std::uint32_t add(const std::string& inCAFile, std::int32_t inType, const json& inProperties) {
        // serverID goes in as 0 because the daemon assigns it. The provider properties are JSON
        // text inside the JSON message, hence the dump.
        const json theServer = {{"guid", "{00000000-0000-0000-0000-000000000000}"}, {"serverID", 0}, {"name", "ws-account"},
                                {"address", kNoAddress}, {"isLocal", 0}, {"serverType", inType}, {"serviceCode", 0},
                                {"queryAddress", kNoAddress}, {"auxAddress", kNoAddress}, {"productName", ""},
                                {"auxText1", ""}, {"auxText2", ""}, {"providerProperties", inProperties.dump()},
                                {"expandControlStatements", 0}, {"useTTLDirective", 0}};
        const json theAdded = run(json::array({
            json::array({"SetSystemSettings", {{"settings", {{"SSLCARootCertificate", inCAFile}}}}}),
            json::array({"AddDNSServer", {{"server", theServer}}}),
        }));
        EXPECT_EQ(theAdded.size(), 2u) << theAdded.dump();
        // The size is tested first, so a short result is reported without indexing past its end.
        if (theAdded.size() != 2u || theAdded[1]["error"] != 0) {
            ADD_FAILURE() << theAdded.dump() << process->err();
            return 0;
        }
        EXPECT_EQ(theAdded[1]["reply"]["server"]["serverType"], inType);
        return theAdded[1]["reply"]["server"]["serverID"];
    }
    // The zone commands on one account: list, info, read, update, create with a record, delete.
    void zoneCommands(std::uint32_t inServer, const json& inSOA) {
        const json theRecord = {{"name", "www"}, {"ttl", "300"}, {"type", 1}, {"data", "192.0.2.80"}};
        // The update stands before GetZone, so the read must show the new record.
        const json theSteps = run(json::array({
            json::array({"GetZoneList", {{"serverID", inServer}, {"reread", false}, {"first", false}, {"static", true}, {"dynamic", false}}}),
            json::array({"GetZoneInfo", {{"serverID", inServer}, {"zone", zoneId("example.com.")}}}),
            json::array({"UpdateZone", {{"serverID", inServer}, {"zone", zoneId("example.com.")},
                                        {"changes", {{{"kind", "create"}, {"index", 0}, {"after", theRecord}}}}, {"replace", false}}}),
            json::array({"GetZone", {{"serverID", inServer}, {"zone", zoneId("example.com.")}, {"wins", false}}}),
        }));
        // ASSERT leaves this function but not the calling test, whose later checks still run.
        ASSERT_EQ(theSteps.size(), 4u) << theSteps.dump();
        // The daemon's error output is added to the message, because the reply alone seldom tells
        // why a step failed.
        for (const json& theStep : theSteps) EXPECT_EQ(theStep["error"], 0) << theStep.dump() << process->err();
        EXPECT_NE(theSteps[0].dump().find("example.com."), std::string::npos) << theSteps[0].dump();
        EXPECT_TRUE(theSteps[2]["reply"]["failed"].empty()) << theSteps[2].dump();
        EXPECT_NE(theSteps[3].dump().find("192.0.2.80"), std::string::npos) << theSteps[3].dump();

        json theRecords = json::array();
        // Akamai passes an SOA for the new zone and NS1 passes null. The www record keeps index 1
        // in both cases, so without an SOA the list starts at 1.
        if (!inSOA.is_null()) theRecords.push_back({{"kind", "create"}, {"index", 0}, {"after", inSOA}});
        theRecords.push_back({{"kind", "create"}, {"index", 1}, {"after", theRecord}});
        const json theCreated = run(json::array({json::array(
            {"CreateZone", {{"serverID", inServer}, {"zone", newZone("made.example.")}, {"writeTTL", false}, {"records", theRecords}}})}));
        ASSERT_EQ(theCreated.size(), 1u);
        EXPECT_EQ(theCreated[0]["error"], 0) << theCreated.dump() << process->err();
        EXPECT_TRUE(theCreated[0]["reply"]["failed"].empty()) << theCreated.dump();
        // Read and delete go in one run, in this order: the read proves that the record was
        // created with the zone before the zone goes away.
        const json theRead = run(json::array({
            json::array({"GetZone", {{"serverID", inServer}, {"zone", zoneId("made.example.")}, {"wins", false}}}),
            json::array({"DeleteZone", {{"serverID", inServer}, {"zone", zoneId("made.example.")}}}),
        }));
        ASSERT_EQ(theRead.size(), 2u);
        EXPECT_NE(theRead[0].dump().find("192.0.2.80"), std::string::npos) << theRead[0].dump();
        EXPECT_EQ(theRead[1]["error"], 0) << theRead.dump();
    }

    // Declared before the process, so it is destroyed after it: the directory outlives the daemon
    // that works in it.
    qvtest::TempDir dir;
    std::uint16_t port = 0;
    std::unique_ptr<qvtest::ChildProcess> process;
    // Numbers the step files, so each run gets its own and the earlier ones stay as they were.
    int runs = 0;
};

// Takes an Akamai account through the daemon from adding it to deleting a zone.
TEST(tyWSDaemon, AkamaiAccount) {
    qvtest::WSStandin theStandin("akamai");
    theStandin.seed({{"zone", "example.com"}, {"type", "PRIMARY"}, {"recordsets", json::array({
        {{"name", "example.com"}, {"type", "SOA"}, {"ttl", 86400}, {"rdata", {"a1-1.akam.net. hostmaster.example.com. 5 3600 600 604800 300"}}},
        {{"name", "example.com"}, {"type", "NS"}, {"ttl", 86400}, {"rdata", {"a1-1.akam.net."}}}})}});
    // No preferences are needed here, as the API host is one of the account's properties.
    Daemon theDaemon("");
    ASSERT_TRUE(theDaemon.started()) << theDaemon.process->err();
    const std::uint32_t theServer = theDaemon.add(theStandin.caFile(), 10,
        {{"host", theStandin.host()}, {"clientToken", "akab-client"}, {"accessToken", "akab-access"}, {"clientSecret", "c2VjcmV0"}});
    ASSERT_NE(theServer, 0u);
    // The SOA names are absolute, and the hostmaster already lies in the zone that is to be
    // created.
    theDaemon.zoneCommands(theServer, {{"name", ""}, {"ttl", "86400"}, {"type", 6},
                                       {"data", "a1-1.akam.net.\thostmaster.made.example.\t1\t3600\t600\t604800\t300"}});
    EXPECT_FALSE(theStandin.control("/state").contains("made.example"));
    // The secret signs requests; it is never written to the log.
    EXPECT_EQ(theDaemon.process->err().find("c2VjcmV0"), std::string::npos);
}

// The same sequence for NS1. The seeded zone has no record sets at all, so the www record of the
// update starts a new set.
TEST(tyWSDaemon, NS1Account) {
    qvtest::WSStandin theStandin("ns1");
    theStandin.seed({{"zone", {{"id", "z1"}, {"zone", "example.com"}, {"ttl", 3600}, {"nx_ttl", 300}, {"serial", 7},
                               {"refresh", 43200}, {"retry", 7200}, {"expiry", 1209600}, {"hostmaster", "hostmaster@example.com"},
                               {"dns_servers", {"dns1.p01.nsone.net"}}}},
                     {"records", json::array()}});
    Daemon theDaemon("<NS1APIHost value=\"" + theStandin.host() + "\" />\n");
    ASSERT_TRUE(theDaemon.started()) << theDaemon.process->err();
    const std::uint32_t theServer = theDaemon.add(theStandin.caFile(), 8, {{"apiKey", "ns1-key"}});
    ASSERT_NE(theServer, 0u);
    theDaemon.zoneCommands(theServer, nullptr);
    EXPECT_FALSE(theStandin.control("/state").contains("made.example"));
    // The search covers what the daemon has written to its error output since it started,
    // including the adding of the account.
    EXPECT_EQ(theDaemon.process->err().find("ns1-key"), std::string::npos);
}

}  // namespace
