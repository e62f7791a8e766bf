// A Generic server through the daemon: the administrator-style script of tests/support runs
// against a real named on a free loopback port, and the central server's commands go through the
// protocol client.

#include "tyTestDaemonRun.h"

#include "support/qvNamedFixture.h"

#include "dns/qvRecordTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace qvtest;
using nlohmann::json;

namespace {

const std::string kStaticZone =
    "$TTL 3600\n"
    "@\tIN\tSOA\tns1.gen.test. hostmaster.gen.test. 31 3600 600 86400 300\n"
    "@\tIN\tNS\tns1\n"
    "@\tIN\tMX\t10 mail\n"
    "ns1\tIN\tA\t192.0.2.1\n"
    "mail\tIN\tA\t192.0.2.2\n"
    "www\tIN\tCNAME\tmail\n";
const std::string kDynamicZone =
    "$TTL 3600\n"
    "@\tIN\tSOA\tns1.dyn.test. hostmaster.dyn.test. 7 3600 600 86400 300\n"
    "@\tIN\tNS\tns1\n"
    "ns1\tIN\tA\t192.0.2.1\n";

// "type data" of each record dig transfers, the closing SOA left out.
std::multiset<std::string> digRecords(const std::string& inOutput) {
    std::multiset<std::string> theRecords;
    bool theSOASeen = false;
    std::istringstream theStream(inOutput);
    for (std::string theLine; std::getline(theStream, theLine);) {
        if (theLine.empty() || theLine[0] == ';') continue;
        std::istringstream theFields(theLine);
        std::string theOwner, theTTL, theClass, theType, theWord, theData;
        theFields >> theOwner >> theTTL >> theClass >> theType;
        if (theType == "TSIG" || (theType == "SOA" && std::exchange(theSOASeen, true))) continue;
        while (theFields >> theWord) theData += (theData.empty() ? "" : " ") + theWord;
        theRecords.insert(theType + " " + theData);
    }
    return theRecords;
}

long statusKb(pid_t inPid, const std::string& inKey) {
    std::ifstream theStatus("/proc/" + std::to_string(inPid) + "/status");
    for (std::string theLine; std::getline(theStatus, theLine);)
        if (theLine.rfind(inKey + ":", 0) == 0) return std::stol(theLine.substr(inKey.size() + 1));
    return -1;
}

}  // namespace

TEST(tyGenericDaemon, TheScriptAgainstNamed) {
    NamedServer theNamed;
    const NamedServer::Key theKey = theNamed.addKey("gen-key", "hmac-sha256");
    theNamed.addZone({"gen.test.", kStaticZone, "any;", ""});
    theNamed.addZone({"dyn.test.", kDynamicZone, "any;", "key gen-key;"});
    std::string theError;
    ASSERT_TRUE(theNamed.start(&theError)) << theError;

    TestDaemonRun theDaemon;
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();
    const std::string theStatePath = theDaemon.dir().file("state.json");
    const std::string theKeyText = theKey.itsAlgorithm + ":" + theKey.itsName + ":" + theKey.itsSecret;
    json theState = {{"server", "127.0.0.1"},
                     {"port", theNamed.port()},
                     {"key", theKeyText},
                     {"views", {"b", "", "b"}},
                     {"zones", {{{"name", "gen.test"}}, {{"name", "dyn.test."}, {"type", "Master"}, {"dynamic", "1"}}}}};
    writeFile(theDaemon.data() + "/preferences.cfg",
              "<GenericDNSScript value=\"" + std::string(systemPython()) + " " + QV_SOURCE_DIR +
                  "/tests/support/generic_dns_script.py " + theStatePath + "\" />\n");

    // A status word outside the table leaves no server behind; "stopped" is a server that is down.
    theState["serviceStatus"] = "sideways";
    writeFile(theStatePath, theState.dump());
    json theStep = theDaemon.call("AddDNSServer", {{"server", serverInfo(5, "gen")}});
    EXPECT_EQ(theStep["error"], 4688) << theStep.dump();
    theState["serviceStatus"] = "stopped";
    writeFile(theStatePath, theState.dump());
    theStep = theDaemon.call("AddDNSServer", {{"server", serverInfo(5, "gen")}});
    ASSERT_EQ(theStep["error"], 0) << theStep.dump();
    const json theServer = theStep["reply"]["server"];
    EXPECT_EQ(theServer["productName"], "Unknown");
    EXPECT_EQ(theServer["serviceCode"], 11);
    EXPECT_EQ(theServer["isLocal"], 1);
    const int theID = theServer["serverID"];
    EXPECT_TRUE(theDaemon.process().waitForErr("Generic server delegate initialized, service status is down.", 10000))
        << theDaemon.log();
    theState.erase("serviceStatus");
    writeFile(theStatePath, theState.dump());

    const json theSteps = theDaemon.dns(json::array({
        json::array({"GetZoneList", {{"serverID", theID}, {"reread", false}, {"first", false}, {"static", true},
                                     {"dynamic", false}}}),
        json::array({"GetZone", {{"serverID", theID}, {"zone", zoneID("gen.test.")}, {"wins", false}}}),
        json::array({"UpdateZone",
                     {{"serverID", theID},
                      {"zone", zoneID("dyn.test.")},
                      {"changes", {{{"kind", "create"}, {"index", 0},
                                    {"after", {{"name", "fresh"}, {"ttl", "300"}, {"type", kARecord},
                                               {"data", "192.0.2.55"}}}}}},
                      {"replace", false}}}),
        json::array({"UpdateZone",
                     {{"serverID", theID},
                      {"zone", zoneID("gen.test.")},
                      {"changes", {{{"kind", "create"}, {"index", 0},
                                    {"after", {{"name", "refused"}, {"type", kARecord}, {"data", "192.0.2.56"}}}}}},
                      {"replace", false}}}),
        json::array({"GetZoneIncrement",
                     {{"serverID", theID}, {"zone", zoneID("gen.test.")}, {"wins", false}, {"soa", json::object()}}}),
        json::array({"ReloadZone", {{"serverID", theID}, {"view", ""}, {"name", "gen.test."}}}),
        json::array({"EnableZone", {{"serverID", theID}, {"view", ""}, {"name", "gen.test."}, {"enable", false}}}),
        json::array({"GetZoneInfo", {{"serverID", theID}, {"zone", zoneID("dyn.test.")}}}),
        json::array({"GetZoneInfo", {{"serverID", theID}, {"zone", zoneID("nowhere.test.")}}}),
    }));
    ASSERT_TRUE(theSteps.contains("steps")) << theSteps.dump();
    const json& s = theSteps["steps"];
    ASSERT_EQ(s.size(), 9u) << theSteps.dump();

    // The views once each, sorted; Master by default and by word; the final dot added.
    ASSERT_EQ(s[0]["error"], 0) << s[0].dump();
    EXPECT_EQ(s[0]["reply"]["views"], json({"", "b"}));
    const json& theZones = s[0]["reply"]["zones"];
    ASSERT_EQ(theZones.size(), 2u) << s[0].dump();
    EXPECT_EQ(theZones[0]["zoneID"]["name"], "gen.test.");
    EXPECT_EQ(theZones[0]["zoneType"], 0);
    EXPECT_EQ(theZones[0]["updateMode"], 1);
    EXPECT_EQ(theZones[0]["serial"], "31");
    EXPECT_EQ(theZones[0]["timestamp"], 0);
    EXPECT_EQ(theZones[1]["updateMode"], 3);

    // The records are what dig transfers.
    ASSERT_EQ(s[1]["error"], 0) << s[1].dump();
    EXPECT_EQ(s[1]["reply"]["modInfo"]["serial"], "31") << s[1].dump();
    std::multiset<std::string> theOurs;
    for (const json& theRecord : s[1]["reply"]["collection"]["records"]) {
        std::string theData = theRecord["data"];
        std::replace(theData.begin(), theData.end(), '\t', ' ');
        theOurs.insert(std::string(recordTypeName(theRecord["type"])) + " " + theData);
    }
    const std::multiset<std::string> theServed = digRecords(theNamed.dig("axfr gen.test."));
    EXPECT_EQ(theOurs.size(), theServed.size()) << s[1].dump();
    std::multiset<std::string> theTypes, theServedTypes;
    for (const std::string& t : theOurs) theTypes.insert(t.substr(0, t.find(' ')));
    for (const std::string& t : theServed) theServedTypes.insert(t.substr(0, t.find(' ')));
    EXPECT_EQ(theTypes, theServedTypes);
    EXPECT_TRUE(theOurs.count("A 192.0.2.2")) << s[1].dump();

    // A change named takes, and one it refuses, by index, code and text.
    ASSERT_EQ(s[2]["error"], 0) << s[2].dump();
    EXPECT_EQ(s[2]["reply"]["failed"], json::array()) << s[2].dump();
    EXPECT_EQ(s[2]["reply"]["updateError"], 0);
    EXPECT_EQ(s[2]["reply"]["modInfo"]["serial"], std::to_string(theNamed.serial("dyn.test.")));
    EXPECT_NE(theNamed.dig("+short fresh.dyn.test. A").find("192.0.2.55"), std::string::npos);
    ASSERT_EQ(s[3]["error"], 0) << s[3].dump();
    ASSERT_EQ(s[3]["reply"]["failed"].size(), 1u) << s[3].dump();
    EXPECT_EQ(s[3]["reply"]["failed"][0]["changeIndex"], 0);
    EXPECT_EQ(s[3]["reply"]["failed"][0]["errorCode"], 5);
    EXPECT_NE(s[3]["reply"]["failed"][0]["errorText"].get<std::string>().find("REFUSED"), std::string::npos);
    EXPECT_EQ(s[3]["reply"]["updateError"], 1);
    EXPECT_EQ(theNamed.dig("+short refused.gen.test. A"), "");

    // No increments: the whole zone instead.
    ASSERT_EQ(s[4]["error"], 0) << s[4].dump();
    EXPECT_EQ(s[4]["reply"]["full"], 1);
    EXPECT_EQ(s[4]["reply"]["modInfo"]["serial"], "31");

    EXPECT_EQ(s[5]["error"], 771);
    EXPECT_EQ(s[5]["message"]["text"], "Reloading server is not supported for this type of server.");
    EXPECT_EQ(s[6]["error"], 771);
    EXPECT_EQ(s[6]["message"]["text"], "Enabling/Disabling zone is not supported for this type of server.");

    ASSERT_EQ(s[7]["error"], 0) << s[7].dump();
    EXPECT_EQ(s[7]["reply"]["zone"]["zoneID"]["name"], "dyn.test.");
    EXPECT_EQ(s[7]["reply"]["zone"]["serial"], std::to_string(theNamed.serial("dyn.test.")));
    EXPECT_EQ(s[8]["error"], 4609) << s[8].dump();
    EXPECT_EQ(s[8]["message"]["text"], "The zone \"$z\" does not exist.");

    EXPECT_EQ(theDaemon.stop(), 0) << theDaemon.log();
    EXPECT_NE(theDaemon.log().find("error while updating zone \"gen.test.\". [5]"), std::string::npos)
        << theDaemon.log();
}

// A command the stop cuts short still answers before the connection closes, and the daemon
// ends without waiting out the grace.
TEST(tyGenericDaemon, ACommandInProgressAtTheStopStillAnswers) {
    TestDaemonRun theDaemon;
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();
    const std::string theStatePath = theDaemon.dir().file("state.json");
    const std::string theRuns = theDaemon.dir().file("runs.jsonl");
    writeFile(theStatePath, json({{"serviceStatus", "running"}, {"zones", json::array()}, {"record", theRuns}}).dump());
    const std::string theScript =
        std::string(systemPython()) + " " + QV_SOURCE_DIR + "/tests/support/generic_dns_script.py " + theStatePath;
    writeFile(theDaemon.data() + "/preferences.cfg", "<GenericDNSScript value=\"" + theScript + "\" />\n");
    const json theAdded = theDaemon.call("AddDNSServer", {{"server", serverInfo(5, "gen")}});
    ASSERT_EQ(theAdded["error"], 0) << theAdded.dump();
    const int theID = theAdded["reply"]["server"]["serverID"];

    writeFile(theDaemon.data() + "/preferences.cfg",
              "<GenericDNSScript value=\"" + theScript + " --variant sleep\" />\n");
    // The runs recorded, and of them those for the views, which GetZoneList asks first.
    const auto theRunCount = [&](const char* inMethod) {
        std::istringstream theLines(readIfExists(theRuns));
        std::size_t theCount = 0;
        for (std::string theLine; std::getline(theLines, theLine);)
            if (!inMethod || theLine.find(inMethod) != std::string::npos) ++theCount;
        return theCount;
    };
    const std::size_t theRunsBefore = theRunCount(nullptr);
    const std::size_t theViewsBefore = theRunCount("\"GetViews\"");
    json theReply;
    std::thread theClient([&] {
        theReply = theDaemon.call("GetZoneList", {{"serverID", theID}, {"reread", true}, {"first", false},
                                                  {"static", true}, {"dynamic", false}});
    });
    // The script sleeps once it has recorded its run.
    const bool theSleeping = waitUntil([&] { return theRunCount("\"GetViews\"") > theViewsBefore; }, 20000);
    const int theExit = theDaemon.stop();
    theClient.join();
    ASSERT_TRUE(theSleeping) << theDaemon.log();
    EXPECT_EQ(theExit, 0) << theDaemon.log();
    EXPECT_EQ(theReply.value("error", 0), 262) << theReply.dump();
    EXPECT_EQ(theDaemon.log().find("had not sent its replies"), std::string::npos) << theDaemon.log();

    // The stop ends the wait for the script, not the script: every run since the preference
    // changed still sleeps.
    std::istringstream theLines(readIfExists(theRuns));
    std::size_t theLine = 0;
    for (std::string theText; std::getline(theLines, theText);) {
        if (theLine++ < theRunsBefore) continue;
        const json theRun = json::parse(theText, nullptr, false);
        if (theRun.is_object() && theRun.contains("pid")) ::kill(theRun["pid"].get<int>(), SIGKILL);
    }
}

// One GetZone of a large zone holds little beside its reply: the script's answer is read as it
// comes, never whole as text, copy and tree (which took about fifty times the reply).
TEST(tyGenericDaemon, AGetZoneOfALargeZoneHoldsLittleBesideItsReply) {
    constexpr int kRecords = 150000;
    const char* theAsan = std::getenv("ASAN_OPTIONS");
    TestDaemonRun theDaemon(json::object(), {},
                            {{"ASAN_OPTIONS", std::string(theAsan ? theAsan : "") +
                                                  ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}});
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();
    const pid_t thePid = theDaemon.process().pid();
    std::string theAnswer = R"({"result": {"dnsRecords": [{"name": "big.test.", "type": "SOA", "ttl": "3600", )"
                            R"("data": "ns.big.test.\thostmaster.big.test.\t7\t3600\t600\t86400\t300"})";
    char theLine[160];
    for (int i = 1; i < kRecords; ++i) {
        std::snprintf(theLine, sizeof theLine,
                      R"(, {"name": "host%d", "type": "A", "ttl": "3600", "data": "10.%d.%d.%d", "comment": ""})", i,
                      (i >> 16) & 255, (i >> 8) & 255, i & 255);
        theAnswer += theLine;
    }
    theAnswer += "]}}\n";
    const std::string theRecords = theDaemon.dir().file("records.json");
    writeFile(theRecords, theAnswer);
    theAnswer = std::string();
    const std::string theScript = theDaemon.dir().file("script.sh");
    writeFile(theScript, "#!/bin/sh\nREQUEST=$(cat)\ncase \"$1\" in\n"
                         "GetRecords) case \"$REQUEST\" in *big.test.*) exec cat " + theRecords + " ;; esac\n"
                         "  echo '{\"result\": {\"dnsRecords\": [{\"name\": \"small.test.\", \"type\": \"NS\", "
                         "\"data\": \"ns\"}]}}' ;;\n"
                         "GetServiceStatus) echo '{\"result\": {\"serviceStatus\": \"running\"}}' ;;\n"
                         "*) echo '{\"result\": {}}' ;;\nesac\n");
    std::filesystem::permissions(theScript, std::filesystem::perms::owner_all);
    writeFile(theDaemon.data() + "/preferences.cfg", "<GenericDNSScript value=\"" + theScript + "\" />\n");
    const json theAdded = theDaemon.call("AddDNSServer", {{"server", serverInfo(5, "gen")}});
    ASSERT_EQ(theAdded["error"], 0) << theAdded.dump();
    const int theID = theAdded["reply"]["server"]["serverID"];

    // The first command of any kind starts what every later one shares.
    const json theSmall = theDaemon.call("GetZone", {{"serverID", theID}, {"zone", zoneID("small.test.")}, {"wins", false}});
    ASSERT_EQ(theSmall["error"], 0) << theSmall.dump();
    const long theBefore = statusKb(thePid, "VmRSS");
    std::ofstream("/proc/" + std::to_string(thePid) + "/clear_refs") << "5";
    const json theBig = theDaemon.call("GetZone", {{"serverID", theID}, {"zone", zoneID("big.test.")}, {"wins", false}});
    const long thePeak = statusKb(thePid, "VmHWM");
    ASSERT_EQ(theBig["error"], 0) << theBig.dump().substr(0, 2000);
    const json& theCollection = theBig["reply"]["collection"]["records"];
    ASSERT_EQ(theCollection.size(), static_cast<std::size_t>(kRecords));
    EXPECT_EQ(theCollection[kRecords - 1]["name"], "host149999");
    EXPECT_EQ(theCollection[kRecords - 1]["data"], "10.2.73.239");
    EXPECT_EQ(theBig["reply"]["modInfo"]["serial"], "7");
    const long theReplyKb = theBig["size"].get<long>() / 1024;
    EXPECT_GT(theReplyKb, 4000);
    EXPECT_LE(thePeak - theBefore, 6 * theReplyKb)
        << "peak " << thePeak << " KiB, " << theBefore << " KiB before, reply " << theReplyKb << " KiB";
    EXPECT_EQ(theDaemon.stop(), 0) << theDaemon.log();
}
