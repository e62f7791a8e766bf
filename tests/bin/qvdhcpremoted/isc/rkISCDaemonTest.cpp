// The ISC DHCP server managed through the real qvdhcpremoted: daemon, client and dhcpd all run in
// the test's own network namespace (loopback and the veth end qv0 10.77.0.1/24), the restart
// script tests with dhcpd -t and drives dhcpd on the test's files.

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

// Set during static initialisation, before any test body runs, so both tests start the same
// binary.
const std::string kProgram = qvtest::daemonBinary("qvdhcpremoted");

const char* const kMain = R"(# The test's own server.
ddns-update-style none;
default-lease-time 600;

include "@DIR@/subnets.conf";
include "@DIR@/classes.conf";

shared-network "Campus" {
	# both floors
	subnet 10.77.0.0 netmask 255.255.255.0 {
		pool {
			range 10.77.0.100 10.77.0.150;
		}
	}
	subnet 10.78.0.0 netmask 255.255.255.0 {
		not authoritative;
	}
}
host printer {
	hardware ethernet 00:11:22:33:44:55;
	fixed-address 10.77.0.20;
}
)";

// Kept in an included file so that deleting this scope has to change a file other than the one
// given to the daemon. The range counts both ends, .10 to .19, which makes ten addresses.
const char* const kSubnets = R"(subnet 10.79.0.0 netmask 255.255.255.0 {
	range 10.79.0.10 10.79.0.19;
}
)";

const char* const kClasses = R"(class "phones" {
	match pick-first-value (option dhcp-client-identifier, hardware);
}
subclass "phones" 1:00:11:22:33:44:66;
)";

// Works on its own copy of the text. The search starts again from the beginning after each
// replacement, so the directory name must not contain the marker itself or the loop would not end.
// The 5 is the length of @DIR@.
std::string substituted(std::string inText, const std::string& inDirectory) {
    for (std::size_t thePos; (thePos = inText.find("@DIR@")) != std::string::npos;) inText.replace(thePos, 5, inDirectory);
    return inText;
}

// The nested pairs become a JSON object, because each inner list has two elements and starts with
// a string. Commands without arguments still carry an empty args object.
json step(const std::string& inCommand, const json& inArgs = json::object()) {
    return {{"command", inCommand}, {"args", inArgs}};
}

// Only the address range, the superscope and the enabled state vary; the rest is fixed filler.
// Enabled is a number here, not a boolean, and the replies are compared with 0 and 1 in the same
// way.
json scopeRecord(const std::string& inFirst, const std::string& inLast, const std::string& inSuperscope, int inEnabled) {
    return {{"address", inFirst},   {"lastAddress", inLast}, {"value1", -1},          {"value2", -1},
            {"value3", -1},          {"serverAddress", "0.0.0.0"}, {"name", ""},     {"description", ""},
            {"enabled", inEnabled}, {"superscope", inSuperscope}, {"available", 0}, {"used", 0},
            {"value4", -1},          {"text4", ""}};
}

class ISCDaemon : public ::testing::Test {
protected:
    // A failed ASSERT leaves this method early and skips the test body, but TearDown still runs.
    // All files have to be in place before the daemon starts, since its command line points at
    // them.
    void SetUp() override {
        std::string theReason;
        ASSERT_TRUE(itsNamespace.start(theReason)) << theReason;
        // Read only after the namespace has started, because the path needs the pid recorded in
        // netns.pid. The finished string is an nsenter option, used for the daemon and for every
        // client session.
        itsNetns = "--net=/proc/" + qvtest::readFile(itsDir.file("netns.pid")) + "/ns/net";
        std::filesystem::create_directories(itsDir.file("data"));
        // With a one-second interval, the eleven rounds before the first scope error report take
        // about eleven seconds, well inside the 90 seconds the first test waits.
        qvtest::writeFile(itsDir.file("data/preferences.cfg"),
                          qvtest::preferenceFile({{"CheckForScopeErrorsInterval", "1"}}));
        qvtest::writeFile(itsDir.file("dhcpd.conf"), substituted(kMain, itsDir.str()));
        qvtest::writeFile(itsDir.file("subnets.conf"), kSubnets);
        qvtest::writeFile(itsDir.file("classes.conf"), kClasses);
        // dhcpd wants its lease file to exist, even if empty. Being empty, it also fixes the
        // expected results: no leases to list, and none to delete.
        qvtest::writeFile(itsDir.file("dhcpd.leases"), "");
        qvtest::writeDhcpRestartScript(itsDir.str());
        itsPort = qvtest::freePort();
        // nsenter enters only the network namespace and then replaces itself with the daemon, so
        // the SIGTERM in TearDown reaches the daemon directly.
        itsDaemon = std::make_unique<qvtest::ChildProcess>(
            "/usr/bin/nsenter",
            std::vector<std::string>{itsNetns, kProgram, "-f", "-4", "-p", std::to_string(itsPort), "-ll", "7", "-d",
                                     itsDir.file("data"), "-c", itsDir.file("dhcpd.conf"), "-e",
                                     itsDir.file("dhcpd.leases"), "-r", itsDir.file("restartdhcp.sh")},
            itsDir.str(), std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", itsDir.file("root")}});
        // Sessions connect to this port, so no test may go on before the daemon reports that it is
        // listening. On a timeout the daemon's error output becomes the failure message.
        ASSERT_TRUE(itsDaemon->waitForErr("Listening started on port [" + std::to_string(itsPort) + "].", 20000))
            << itsDaemon->err();
    }
    void TearDown() override {
        // Null when SetUp stopped before creating the process. The daemon goes down first, so it
        // can neither rewrite the configuration nor drive dhcpd while the steps below run.
        if (itsDaemon) {
            itsDaemon->signal(SIGTERM);
            itsDaemon->waitExit(20000);
        }
        // The server's own stop, as the script does it.
        qvtest::runCommand("'" + itsDir.file("restartdhcp.sh") + "' stop");
        // Checking the main file covers subnets.conf and classes.conf too, since dhcpd follows the
        // includes. Whatever a test changed must still add up to a configuration dhcpd accepts.
        for (const char* theFile : {"dhcpd.conf"}) {
            const isctest::CheckResult theCheck = isctest::dhcpdCheck(itsDir.file(theFile));
            EXPECT_EQ(theCheck.itsStatus, 0) << theCheck.itsOutput;
        }
    }

    // Runs the steps as one session and returns the answers in the same order, so a test finds the
    // answer to step n at index n. The counter gives each session its own step file, such as
    // steps-0.json and then steps-1.json.
    json replies(const json& inSteps) {
        return isctest::formSession(itsNetns, itsPort,
                                    itsDir.file("steps-" + std::to_string(itsSessions++) + ".json"), inSteps);
    }

    // Hands back the id the daemon gave the server, which the later commands need as serverID.
    // EXPECT is used because a gtest ASSERT cannot return from a function with a result.
    std::uint32_t registerServer() {
        const json theRecord = isctest::localServerRecord("isc", "10.77.0.1");
        const json r = replies(json::array({step("GetDHCPServerInfo", {{"server", theRecord}})}));
        EXPECT_EQ(r[0]["error"], 0) << r[0].dump() << itsDaemon->err();
        return r[0]["reply"]["server"]["id"];
    }

    // Must stay ahead of itsNamespace, whose initialiser uses the directory. Destruction runs in
    // reverse: the daemon object goes first, then the namespace, and the directory last.
    qvtest::TempDir itsDir;
    qvtest::DhcpNamespace itsNamespace{itsDir.str()};
    std::string itsNetns;
    std::uint16_t itsPort = 0;
    std::unique_ptr<qvtest::ChildProcess> itsDaemon;
    int itsSessions = 0;
};

TEST_F(ISCDaemon, ScopesAndSuperscopesEndToEnd) {
    const std::uint32_t theID = registerServer();
    // Before the check's first report.
    const json theFirst = replies(json::array({step("GetScopeErrors", {{"serverID", theID}})}));
    ASSERT_EQ(theFirst.size(), 1u);
    EXPECT_EQ(theFirst[0]["error"], 0) << theFirst[0].dump();
    EXPECT_EQ(theFirst[0]["data_hex"], "0000000000");
    // One session whose steps build on each other: step 1 creates the scope that steps 2 and 4 to
    // 12 work on, and step 14 sees the result of all changes. Inserting or moving a step shifts
    // the indexes used in the checks below.
    const json r = replies(json::array({
        step("GetScopeList", {{"serverID", theID}}),                                                          // 0
        step("CreateScope", {{"serverID", theID}, {"scope", scopeRecord("10.80.0.0", "10.80.0.255", "Annex", 1)}}),  // 1
        step("CreateScope", {{"serverID", theID}, {"scope", scopeRecord("10.80.0.0", "10.80.0.255", "", 1)}}),       // 2
        step("CreateScope", {{"serverID", theID}, {"scope", scopeRecord("10.81.0.5", "10.81.0.200", "", 1)}}),       // 3
        step("GetScopeContents", {{"serverID", theID},
                                  {"scope", {{"address", "10.80.0.0"}, {"lastAddress", "10.80.0.255"}, {"text", ""}}},
                                  {"pools", false}, {"exclusions", false}, {"reservations", false}, {"leases", false}}),  // 4
        step("GetScopeInfoList", {{"serverID", theID}}),                                                      // 5
        step("RemoveSuperscope", {{"serverID", theID}, {"name", "Annex"}}),                                   // 6
        step("EnableScopes", {{"serverID", theID}, {"enable", false}, {"addresses", json::array({"10.80.0.0"})}}),  // 7
        step("UpdateScope", {{"serverID", theID}, {"scope", scopeRecord("10.80.0.0", "10.80.0.255", "", 1)},
                             {"old", scopeRecord("10.80.0.0", "10.80.0.255", "Annex", 0)}, {"flag1", false},
                             {"flag2", false}}),                                                               // 8
        step("GetScopePropertiesInfo", {{"serverID", theID}}),                                                // 9
        step("SetScopeProperties", {{"serverID", theID}, {"address", "10.80.0.0"},
                                    {"values", json::array({{{"id", "filename"}, {"value", "pxe.0"}, {"flag", false}}})}}),  // 10
        step("GetScopeProperties", {{"serverID", theID}, {"address", "10.80.0.0"}}),                          // 11
        step("ReconcileScope", {{"serverID", theID}, {"address", "10.80.0.0"}, {"flag", true}}),              // 12
        step("DeleteScope", {{"serverID", theID}, {"scope", scopeRecord("10.79.0.0", "10.79.0.255", "", 1)}}),  // 13
        step("GetScopeList", {{"serverID", theID}}),                                                          // 14
        step("GetScopeInfoList", {{"serverID", theID}}),                                                      // 15
        step("GetScopeProperties", {{"serverID", theID}, {"address", "10.99.0.0"}}),                          // 16
    }));
    // Fatal on purpose: indexing a const json array past its end is undefined, so the size has to
    // be right before the checks go on.
    ASSERT_EQ(r.size(), 17u);
    // Steps 2, 3, 6 and 16 are left out because they are meant to fail; each has its own error
    // code below.
    for (int i : {0, 1, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(r[i]["error"], 0) << i << " " << r[i].dump();
    const json& theList = r[0]["reply"]["scopes"];
    ASSERT_EQ(theList.size(), 3u) << r[0].dump();
    EXPECT_EQ(theList[0]["address"], "10.79.0.0");
    EXPECT_EQ(theList[0]["available"], 10);
    EXPECT_EQ(theList[1]["superscope"], "Campus");
    EXPECT_EQ(theList[1]["used"], 1) << "the printer's reservation";
    EXPECT_EQ(theList[2]["enabled"], 0);
    const json& theCreated = r[1]["reply"]["scope"];
    EXPECT_EQ(theCreated["superscope"], "Annex");
    EXPECT_EQ(theCreated["name"], "[[qvMagic]]") << "read back, not echoed";
    EXPECT_EQ(theCreated["serverAddress"], "10.77.0.1");
    EXPECT_EQ(theCreated["enabled"], 1);
    // Step 2 repeats the range of step 1 without a superscope; the address alone makes it a
    // duplicate.
    EXPECT_EQ(r[2]["error"], 5383);
    EXPECT_EQ(r[3]["error"], 8193) << r[3].dump();
    EXPECT_NE(r[3]["message"].dump().find("dhcpd -t"), std::string::npos);
    EXPECT_EQ(r[4]["size"], 0);
    EXPECT_EQ(r[5]["data_hex"], "0000000000000000000000000000000000000000");
    // The refusal leaves Annex in place, which is why the old record in step 8 still names it.
    // Step 8 then moves its only scope out, and the superscope disappears with that.
    EXPECT_EQ(r[6]["error"], 517);
    EXPECT_EQ(r[8]["reply"]["scope"]["superscope"], "");
    EXPECT_EQ(r[8]["reply"]["scope"]["enabled"], 1);
    EXPECT_EQ(r[9]["reply"]["definitions"].size(), 11u);
    EXPECT_EQ(r[10]["reply"]["scope"]["address"], "10.80.0.0");
    bool theFilename = false;
    for (const json& theValue : r[11]["reply"]["values"]) theFilename |= theValue["id"] == "filename" && theValue["value"] == "pxe.0";
    EXPECT_TRUE(theFilename) << r[11].dump();
    EXPECT_EQ(r[12]["data_hex"], "00000000");
    // Three scopes at the start, one created and one deleted make three again, so the refused
    // creations in steps 2 and 3 left nothing behind.
    ASSERT_EQ(r[14]["reply"]["scopes"].size(), 3u);
    EXPECT_EQ(r[14]["reply"]["scopes"][2]["address"], "10.80.0.0");
    EXPECT_EQ(r[16]["error"], 5380);
    // The text keeps its $a placeholder; the address is not filled in here.
    EXPECT_EQ(r[16]["message"]["text"], "Scope with address \"$a\" not found on server.");
    const std::string theMain = qvtest::readFile(itsDir.file("dhcpd.conf"));
    EXPECT_EQ(theMain.find("Annex"), std::string::npos) << "emptied superscope dropped: " << theMain;
    EXPECT_NE(theMain.find("# both floors"), std::string::npos);
    EXPECT_EQ(qvtest::readFile(itsDir.file("subnets.conf")).find("10.79.0.0"), std::string::npos);

    // The check runs every second and reports after its first eleven rounds.
    bool theValid = false;
    // Each poll opens a new session. An empty answer counts as not ready and is tested first,
    // before anything is indexed. The flag outlives the wait, so a timeout shows up in the check
    // after it.
    qvtest::waitUntil(
        [&] {
            const json e = replies(json::array({step("GetScopeErrors", {{"serverID", theID}})}));
            theValid = !e.empty() && e[0]["error"] == 0 && e[0]["reply"]["valid"] == true;
            return theValid;
        },
        90000);
    EXPECT_TRUE(theValid);

    // Started through the script, dhcpd serves on qv0.
    const json s = replies(json::array({step("SetServiceStatus", {{"serverID", theID}, {"action", 1}})}));
    EXPECT_EQ(s[0]["error"], 0) << s[0].dump() << qvtest::readFile(itsDir.file("dhcpd.log"));
    // Starts at -1 so that a command that never ran cannot pass as success. Signal 0 delivers
    // nothing and only tests whether the process exists; without a pid file, kill gets no pid and
    // fails.
    int theStatus = -1;
    qvtest::runCommand("kill -0 $(cat '" + itsDir.file("dhcpd.pid") + "')", &theStatus);
    EXPECT_EQ(theStatus, 0) << qvtest::readFile(itsDir.file("dhcpd.log"));
}

TEST_F(ISCDaemon, ClassesClientClassesAndPolicies) {
    const std::uint32_t theID = registerServer();
    const std::string theIDHex = [&] {
        // Eight hex digits and the terminating null. An id of 1 becomes 00000001.
        char theText[9];
        std::snprintf(theText, sizeof theText, "%08x", theID);
        return std::string(theText);
    }();
    // CreatePolicy whose condition count says 4294967295: refused before anything is allocated.
    const std::string theForged = theIDHex + "00000000000000000000ffff0a4d0000" + "7000" + "00" + "00000000" + "00" +
                                  "ffffffff";
    const json r = replies(json::array({
        step("GetClassNames", {{"serverID", theID}}),                                                         // 0
        step("GetSubclasses", {{"serverID", theID}, {"className", "phones"}}),                                // 1
        step("SetSubclasses", {{"serverID", theID}, {"className", "phones"},
                               {"values", json::array({"1:00:11:22:33:44:66", "1:aa:bb:cc:dd:ee:ff", "desk set"})}}),  // 2
        step("GetSubclasses", {{"serverID", theID}, {"className", "phones"}}),                                // 3
        step("SetSubclasses", {{"serverID", theID}, {"className", "Phones"}, {"values", json::array()}}),    // 4
        step("SetSubclasses", {{"serverID", theID}, {"className", "phones"}, {"values", json::array({"a\"b"})}}),  // 5
        step("GetClientClasses", {{"serverID", theID}, {"version", 4}}),                                      // 6
        step("GetClientClassBySuperscope", {{"serverID", theID}, {"name", "Campus"}, {"version", 4}}),       // 7
        step("GetPolicyEnforcement", {{"serverID", theID}, {"address", "10.77.0.0"}}),                        // 8
        step("GetPolicies", {{"serverID", theID}, {"address", "10.77.0.0"}}),                                 // 9
        step("DeletePolicy", {{"serverID", theID}, {"address", "10.77.0.0"}, {"name", "p"}}),                 // 10
        {{"type", 24625}, {"hex", theForged}},                                                                // 11
        step("SetPolicyEnforcement", {{"serverID", theID}, {"address", "10.77.0.0"}, {"enforce", true}}),    // 12
        step("SetSubclasses", {{"serverID", theID}, {"className", "phones"}, {"values", json::array()}}),    // 13
        step("GetAllLeases", {{"serverID", theID}, {"version", 4}}),                                          // 14
        step("DeleteLease", {{"serverID", theID}, {"scope", "10.77.0.0"}, {"lease", "10.77.0.120"}}),         // 15
    }));
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r[14]["error"], 0) << r[14].dump();
    EXPECT_EQ(r[14]["data_hex"], "00000000");
    EXPECT_EQ(r[15]["error"], 5387) << r[15].dump();
    EXPECT_EQ(r[0]["reply"]["names"], json::array({"phones"})) << r[0].dump();
    EXPECT_EQ(r[1]["reply"]["values"], json::array({"1:00:11:22:33:44:66"}));
    EXPECT_EQ(r[2]["error"], 0) << r[2].dump();
    // Step 2 replaces the whole set, and the old entry survives only because it was sent again.
    // Hardware values and plain text with a space both come back unchanged and in order.
    EXPECT_EQ(r[3]["reply"]["values"], json::array({"1:00:11:22:33:44:66", "1:aa:bb:cc:dd:ee:ff", "desk set"}));
    // Class names are case-sensitive: Phones does not match phones.
    EXPECT_EQ(r[4]["error"], 5376);
    EXPECT_EQ(r[4]["message"]["text"], "Class $n not found.");
    // A double quote inside a value is refused; just the failure is checked, not its code.
    EXPECT_NE(r[5]["error"], 0);
    for (int i : {6, 7}) {
        EXPECT_EQ(r[i]["error"], 293) << r[i].dump();
        EXPECT_EQ(r[i]["message"]["text"], "Client Classification is only supported on Kea servers");
    }
    EXPECT_EQ(r[8]["error"], 0);
    EXPECT_EQ(r[8]["reply"]["enforce"], false);
    EXPECT_EQ(r[9]["data_hex"], "00000000");
    // Reading the enforcement state and the policy list succeeds with false and an empty list,
    // while deleting a policy or setting enforcement is refused. Unlike the client class answers,
    // this one has no text, and a missing text field passes as well.
    for (int i : {10, 12}) {
        EXPECT_EQ(r[i]["error"], 293) << r[i].dump();
        EXPECT_EQ(r[i]["message"].value("text", ""), "");
    }
    // The code differs from the 293 of the other policy changes, so the refusal is for the forged
    // count and not for policies as such.
    EXPECT_EQ(r[11]["error"], 261) << r[11].dump();
    EXPECT_EQ(r[13]["error"], 0);
    const std::string theMain = qvtest::readFile(itsDir.file("dhcpd.conf"));
    // The empty list in step 13 must remove every subclass line. Both files are searched, so
    // entries moved from the included file into the main one would be noticed too.
    EXPECT_EQ(theMain.find("subclass"), std::string::npos) << theMain;
    EXPECT_EQ(qvtest::readFile(itsDir.file("classes.conf")).find("subclass"), std::string::npos);
}

}  // namespace
