// The server commands through the test build of the daemon, with requests built and replies
// decoded by the protocol client's own forms, and the test build's start-up when the local
// server's initialisation throws.

#include "tyTestDaemonRun.h"

#include <gtest/gtest.h>

#include "dns/qvRecordTypes.h"

#include <algorithm>
#include <set>
#include <sstream>

using namespace qvtest;
using nlohmann::json;

// All eighteen requests go out as one list, and each reply is picked below by its position in that
// list. A step put in the middle therefore shifts the indexes of the checks after it. Server 1 is
// the local server; 999 is an ID that nothing registers.
TEST(tyClientForms, ServerCommands) {
    TempDir theFiles;
    writeFile(theFiles.file("named.conf"), "options { directory \"/var/named\"; };\n");
    writeFile(theFiles.file("empty.conf"), "");
    // The length has to be given: built from the bare literal, the string would end at the zero
    // byte and the file would hold just "a", so the check on step 9 would no longer see a zero
    // byte.
    writeFile(theFiles.file("nul.conf"), std::string("a\0b", 3));
    // missing.conf is listed here but never written. It still counts among the four names of step
    // 5, and step 10 uses it for a listed file that cannot be read.
    TestDaemonRun theDaemon(json{{"serverFiles",
                                  {theFiles.file("named.conf"), theFiles.file("empty.conf"), theFiles.file("nul.conf"),
                                   theFiles.file("missing.conf")}}});
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();

    const json theResult = theDaemon.dns(json::array({
        step("AddDNSServer", {{"server", serverInfo(2, "")}}),
        step("AddDNSServer", {{"server", serverInfo(99, "other")}}),
        step("AddDNSServer", {{"server", serverInfo(5, "script")}}),
        step("ServerStat", {{"serverID", 999}}),
        step("GetSystemSettings", json::object()),
        step("GetServerFileNames", {{"serverID", 1}}),
        step("GetServerFile", {{"serverID", 1}, {"name", "named.conf"}}),
        step("GetServerFile", {{"serverID", 1}, {"name", theFiles.file("named.conf")}}),
        step("GetServerFile", {{"serverID", 1}, {"name", "empty.conf"}}),
        step("GetServerFile", {{"serverID", 1}, {"name", "nul.conf"}}),
        step("GetServerFile", {{"serverID", 1}, {"name", "missing.conf"}}),
        step("GetDNSOptions", {{"serverID", 1}, {"zone", nullptr}}),
        step("GetAccessControlLists", {{"serverID", 1}}),
        step("GetTSIGKeys", {{"serverID", 1}, {"view", ""}}),
        step("GetServerPropertiesInfo", {{"serverID", 1}}),
        step("GetServerProperties", {{"serverID", 1}}),
        step("SetServerOptions", {{"serverID", 1}, {"flag", true}, {"options", {{"a", "1"}}}}),
        step("ServerReload", {{"serverID", 1}, {"flag", false}}),
    }));
    // Reading an absent key of a const json with [] is undefined behaviour, so the key is checked
    // first, and with ASSERT, which ends the test instead of going on to the next line.
    ASSERT_TRUE(theResult.contains("steps")) << theResult.dump();
    const json& theSteps = theResult["steps"];
    // Guards the fixed indexes 0 to 17 used from here on.
    ASSERT_EQ(theSteps.size(), 18u) << theResult.dump();
    // For steps that must succeed; refused ones are read straight from theSteps. The return type
    // has to be spelled out as a reference: a plain lambda would return a copy, and theLocal and
    // theSettings, bound to members of that temporary, would dangle. EXPECT lets the remaining
    // steps be checked after one has failed.
    auto reply = [&](std::size_t inStep) -> const json& {
        EXPECT_EQ(theSteps[inStep]["error"], 0) << theSteps[inStep].dump();
        EXPECT_EQ(theSteps[inStep]["reply"]["rest"], 0) << theSteps[inStep].dump();
        return theSteps[inStep]["reply"];
    };

    // The local server registered at start-up, completed.
    const json& theLocal = reply(0)["server"];
    // Adding a server of type 2 with an empty second argument gives back ID 1 with isLocal set, so
    // the request found the existing local server and made no second one.
    EXPECT_EQ(theLocal["serverID"], 1);
    EXPECT_EQ(theLocal["isLocal"], 1);
    EXPECT_EQ(theLocal["serverType"], 2);
    // The address is sixteen bytes in hex, with IPv4 in its IPv6-mapped form: ten zero bytes,
    // ffff, then 7f 00 00 01 for 127.0.0.1.
    EXPECT_EQ(theLocal["address"], "00000000000000000000ffff7f000001");
    // A refused type is named in the message parameter t as text, not as a number: 99 comes back
    // as "99" here, and 5 as "5" in the next step.
    EXPECT_EQ(theSteps[1]["error"], 4688);
    EXPECT_EQ(theSteps[1]["message"]["params"]["t"], "99");
    EXPECT_EQ(theSteps[2]["error"], 4688);
    EXPECT_EQ(theSteps[2]["message"]["params"]["t"], "5");
    // An unknown server ID gives error 288 and a reply with no payload at all.
    EXPECT_EQ(theSteps[3]["error"], 288);
    EXPECT_EQ(theSteps[3]["size"], 0);

    // 107 settings in name order; the private ones are not set, so they go out empty: a mask
    // would tell the central server they are.
    const json& theSettings = reply(4)["settings"];
    EXPECT_EQ(theSettings.size(), 107u);
    std::vector<std::string> theNames;
    int theMasked = 0;
    for (const auto& [theName, theValue] : theSettings.items()) {
        theNames.push_back(theName);
        if (theValue == "**********") ++theMasked;
    }
    EXPECT_TRUE(std::is_sorted(theNames.begin(), theNames.end()));
    EXPECT_EQ(theMasked, 0);
    for (const char* thePrivate : {"caIntermediateKey", "caRootKey", "webProxyPassword"})
        EXPECT_EQ(theSettings.value(thePrivate, "<none>"), "") << thePrivate;

    EXPECT_EQ(reply(5)["names"].size(), 4u);
    EXPECT_EQ(reply(6)["contents"], "options { directory \"/var/named\"; };\n");
    // Step 6 got this same file by its bare name; asked for by its full path it is refused with
    // 1537. So the name in the request has to be one in the form the server hands out, not a path.
    EXPECT_EQ(theSteps[7]["error"], 1537);
    // An empty file is a success with empty contents, kept apart from the 1538 that the next two
    // steps get for a file with a zero byte in it and for one that does not exist.
    EXPECT_EQ(reply(8)["contents"], "");
    EXPECT_EQ(theSteps[9]["error"], 1538);
    EXPECT_EQ(theSteps[10]["error"], 1538);
    // Two different refusals on a server that is not BIND: the options request gets 261 with its
    // own text, while the access control lists and the TSIG keys get 517.
    EXPECT_EQ(theSteps[11]["error"], 261);
    EXPECT_EQ(theSteps[11]["message"]["text"], "This request is only supported on BIND") << theSteps[11].dump();
    EXPECT_EQ(theSteps[12]["error"], 517);
    EXPECT_EQ(theSteps[12]["size"], 0);
    EXPECT_EQ(theSteps[13]["error"], 517);
    // The two property requests are not refused on this server: they succeed with empty arrays, so
    // a client has to take an empty list as a valid answer.
    EXPECT_EQ(reply(14)["definitions"], json::array());
    EXPECT_EQ(reply(15)["values"], json::array());
    EXPECT_EQ(theSteps[16]["size"], 0);
    EXPECT_EQ(theSteps[17]["size"], 0);

    // The daemon is stopped before its calls are read, so the counts below cover the whole run,
    // shutdown included.
    EXPECT_EQ(theDaemon.stop(), 0) << theDaemon.log();
    const std::vector<std::string> theCalls = theDaemon.calls();
    // Once in total, although step 0 added the local server again: that request must not
    // initialise the server a second time.
    EXPECT_EQ(std::count(theCalls.begin(), theCalls.end(), "initialize@1"), 1);
    EXPECT_EQ(std::count(theCalls.begin(), theCalls.end(), "reloadServer@1"), 1) << theDaemon.log();
}

// SetSystemSettings replaces the whole set: a named value is kept, an unnamed one goes back to
// its default, a private one sent back masked keeps its stored value and one sent back empty is
// cleared.
TEST(tyClientForms, SystemSettingsRoundTrip) {
    TestDaemonRun theDaemon;
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();
    // The settings as first read are the baseline: the requests below are made from copies of
    // them, and the later replies are compared with them.
    const json theFirst = theDaemon.call("GetSystemSettings", json::object());
    ASSERT_EQ(theFirst["error"], 0) << theFirst.dump();
    json theSettings = theFirst["reply"]["settings"];
    const std::string thePrivate = "webProxyPassword";
    // The private value has to start out empty. Otherwise the mask seen in step 1 could come from
    // an older value and not from the one set in step 0.
    ASSERT_EQ(theSettings.value(thePrivate, "<none>"), "");
    // A private value set in the clear is masked on the way back, and the mask keeps it.
    json theChanged = theSettings;
    theChanged[thePrivate] = "s3cret";
    json theMasked = theSettings;
    // Serves twice: as the request of step 2, and as the complete reply expected in step 3.
    theMasked[thePrivate] = "**********";
    // Sets and gets alternate, so a get at an odd index shows the effect of the set just before
    // it. The order matters: step 2 can keep a private value only because step 0 stored one.
    const json theSteps = theDaemon.dns(json::array({
        step("SetSystemSettings", {{"settings", theChanged}}),
        step("GetSystemSettings", json::object()),
        step("SetSystemSettings", {{"settings", theMasked}}),
        step("GetSystemSettings", json::object()),
        step("SetSystemSettings", {{"settings", theSettings}}),
        step("GetSystemSettings", json::object()),
        step("SetSystemSettings", {{"settings", json::object()}}),
        step("GetSystemSettings", json::object()),
    }))["steps"];
    ASSERT_EQ(theSteps.size(), 8u) << theSteps.dump();
    for (const json& theStep : theSteps) EXPECT_EQ(theStep["error"], 0) << theStep.dump();
    EXPECT_EQ(theSteps[1]["reply"]["settings"][thePrivate], "**********");
    // The whole set is compared, not just the private value: sending the mask must leave that
    // value set and change nothing else.
    EXPECT_EQ(theSteps[3]["reply"]["settings"], theMasked);
    // The baseline carries the private value as an empty string, so sending it clears the value,
    // and the reply shows "" again where step 3 still had the mask.
    EXPECT_EQ(theSteps[5]["reply"]["settings"], theSettings);
    // An empty object names no setting, so each goes back to its default. That this equals the
    // first read also shows that the daemon had started with the defaults.
    EXPECT_EQ(theSteps[7]["reply"]["settings"], theSettings);
}

// The local server's initialisation throws: start-up stops there, and shutdown stops only what
// had started (the zone-error check and listening), never the workers that were not started.
TEST(tyClientForms, AFailedStartStopsOnlyWhatStarted) {
    // The -1 makes the initialize call of the test delegate throw, with the text looked for in the
    // log below.
    TestDaemonRun theDaemon(json{{"initialize", -1}});
    // The log is read after the wait for the exit, because the checks that a line is absent mean
    // something only when no more lines can follow.
    const int theExit = theDaemon.process().waitExit(30000);
    const std::string theLog = theDaemon.log();
    EXPECT_NE(theExit, -1) << theLog;
    // Ties the early end to the intended cause. Without this check, a daemon that gave up for some
    // other reason, before it reached the workers, would pass the loop below.
    EXPECT_NE(theLog.find("initialize failed on purpose"), std::string::npos) << theLog;
    for (const char* theWorker : {"ReadConfig", "TimerThread"}) {
        EXPECT_EQ(theLog.find(std::string("Starting ") + theWorker), std::string::npos) << theLog;
        EXPECT_EQ(theLog.find(std::string("Stopping ") + theWorker), std::string::npos) << theLog;
    }
    // The counterpart of the loop above: shutdown did run and did stop a part that was already
    // going, so the missing worker lines are not due to a skipped shutdown.
    EXPECT_NE(theLog.find("Zone error check is running. Attempting to stop it."), std::string::npos) << theLog;
}

// ---- the zone commands, on zone files that named serves ----------------------------------------

#include "support/qvNamedFixture.h"

namespace {

const char* kFormsZone =
    "$TTL 3600\n"
    "@\tIN\tSOA\tns1.forms.test. hostmaster.forms.test. 7 3600 600 86400 300\n"
    "@\tIN\tNS\tns1\n"
    "ns1\tIN\tA\t192.0.2.1\n"
    "www\tIN\tA\t192.0.2.10\n";

// The type is the DNS type number: 1 for A, 2 for NS, 6 for SOA. Data of several fields, such as
// the SOA's, is passed with tabs between them.
json rec(const std::string& inName, int inType, const std::string& inData) {
    return {{"name", inName}, {"type", inType}, {"data", inData}};
}

// Callers number the changes from 0 in list order, and a change that fails is reported by that
// number as changeIndex.
json create(const json& inRecord, int inIndex) {
    return {{"kind", "create"}, {"index", inIndex}, {"before_pos", -1}, {"after_pos", -1}, {"after", inRecord}};
}

// "owner type data" of dig's answer lines, lower case, quotes dropped.
std::set<std::string> digSet(const std::string& inOutput) {
    // The set matters for zone transfers: the SOA comes both first and last, and its two equal
    // lines fall together here. The five lines of the forms zone thus give four entries, the
    // number of its records.
    std::set<std::string> theLines;
    std::istringstream theStream(inOutput);
    for (std::string theLine; std::getline(theStream, theLine);) {
        if (theLine.empty() || theLine[0] == ';') continue;
        std::istringstream theFields(theLine);
        std::string theOwner, theTTL, theClass, theType, theWord, theData;
        theFields >> theOwner >> theTTL >> theClass >> theType;
        while (theFields >> theWord) theData += (theData.empty() ? "" : " ") + theWord;
        theLines.insert(theOwner + " " + theType + " " + theData);
    }
    return theLines;
}

}  // namespace

// The daemon edits the very zone file that a running named serves, and tells named about it
// through rndc. named is started first, because its file name, its rndc configuration and its
// control port go into the daemon's own configuration.
TEST(tyClientForms, ZoneCommandsOnNamedZoneFiles) {
    NamedServer theNamed;
    const NamedServer::Key theKey = theNamed.addKey("rndc-key", "hmac-sha256");
    theNamed.addZone({"forms.test.", kFormsZone, "any;", ""});
    theNamed.enableControls(theKey);
    std::string theError;
    ASSERT_TRUE(theNamed.start(&theError)) << theError;
    const std::string theFile = theNamed.dir().file("db.forms.test.zone");
    // Zones made by CreateZone get their files here, apart from the directory that named works in.
    TempDir theNew;
    TestDaemonRun theDaemon(json{{"zoneWork", true},
                                 {"zoneDirectory", theNew.str()},
                                 {"rndc", {"/usr/sbin/rndc", "-c", theNamed.rndcConfPath(), "-s", "127.0.0.1", "-p",
                                           std::to_string(theNamed.controlPort())}},
                                 {"zones", {{{"name", "forms.test"}, {"file", theFile}}}}});
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();

    const json theZone = zoneID("forms.test");
    // zoneFile is left empty on purpose, so the daemon has to choose the name itself; step 3
    // checks the one it chose.
    json theNewZone = {{"zoneID", zoneID("new.test")}, {"zoneType", 0}, {"updateMode", 1}, {"auxFlag1", 0},
                       {"enabled", 1}, {"isRootHints", 0}, {"isAbsent", 0}, {"auxFlag2", 0}, {"zoneFile", ""},
                       {"optionFile", ""}, {"auxText1", ""}, {"auxAddress", kNoAddress}, {"masters", json::array()},
                       {"alsoNotify", json::array()}, {"auxMode", 0}, {"auxText2", ""}, {"timestamp", 0},
                       {"serial", ""}, {"signed", 0}, {"isRPZ", 0}, {"rpzActionOverride", 0}, {"rpzCNAMEDomain", ""},
                       {"auxFlag3", 0}, {"networks", json::array()}, {"dependentZones", json::array()},
                       {"sharedZoneFileZones", json::array()}, {"sourceZone", zoneID("")},
                       {"providerProperties", json::object()}};
    // The last record is the bad one: 300 does not fit in an octet of an IPv4 address. The other
    // three are a valid SOA, NS and A.
    const json theNewRecords = json::array({create(rec("", 6, "ns1\thostmaster\t1\t3600\t600\t86400\t300"), 0),
                                            create(rec("", 2, "ns1"), 1), create(rec("ns1", 1, "192.0.2.1"), 2),
                                            create(rec("bad", 1, "300.1.1.1"), 3)});
    // The same zone under a second name, so the two CreateZone steps differ in name and in the
    // check flag, and the refused one cannot get in the way of the other.
    json theOtherZone = theNewZone;
    theOtherZone["zoneID"] = zoneID("other.test");
    // Taken before the steps run, because UpdateZone changes what named serves. This is the state
    // that GetZone, as step 0, has to match.
    std::set<std::string> theServed = digSet(theNamed.dig("axfr forms.test."));
    // GetZone comes before UpdateZone so that it sees the zone unchanged, and other.test is
    // created in step 3 before step 7 deletes it. In the update, beta is the one change whose name
    // is written in full with a final dot.
    const json theSteps = theDaemon.dns(json::array({
        step("GetZone", {{"serverID", 1}, {"zone", theZone}, {"wins", false}}),
        step("UpdateZone", {{"serverID", 1},
                            {"zone", theZone},
                            {"changes", json::array({create(rec("alpha", 1, "192.0.2.31"), 0),
                                                     create(rec("beta.forms.test.", 1, "192.0.2.32"), 1),
                                                     create(rec("gamma", 1, "192.0.2.33"), 2)})},
                            {"replace", false}}),
        // Without the trailing byte the records are checked; with it 0 they are not.
        step("CreateZone", {{"serverID", 1}, {"zone", theNewZone}, {"writeTTL", true}, {"records", theNewRecords}}),
        step("CreateZone",
             {{"serverID", 1}, {"zone", theOtherZone}, {"writeTTL", true}, {"records", theNewRecords}, {"check", false}}),
        step("GetZone", {{"serverID", 1}, {"zone", zoneID("nowhere.test")}, {"wins", false}}),
        step("ReloadZone", {{"serverID", 1}, {"view", ""}, {"name", "forms.test"}}),
        step("EnableZone", {{"serverID", 1}, {"view", ""}, {"name", "forms.test"}, {"enable", false}}),
        step("DeleteZone", {{"serverID", 1}, {"zone", zoneID("other.test")}}),
        step("SetRecordAging", {{"serverID", 1}, {"zone", theZone}, {"record", rec("www", 1, "192.0.2.10")},
                                {"flag", true}}),
    }))["steps"];
    ASSERT_EQ(theSteps.size(), 9u) << theSteps.dump();

    // GetZone: the count covers the default-TTL record, and the records are those named serves.
    ASSERT_EQ(theSteps[0]["error"], 0) << theSteps[0].dump();
    const json& theGot = theSteps[0]["reply"];
    EXPECT_EQ(theGot["rest"], 0);
    EXPECT_NE(theGot["modInfo"]["time"], 0);
    EXPECT_EQ(theGot["collection"]["default_ttl"]["type"], 300);
    std::set<std::string> theOurs;
    for (const json& theRecord : theGot["collection"]["records"]) {
        std::string theData = theRecord["data"];
        std::replace(theData.begin(), theData.end(), '\t', ' ');
        const std::string theName = theRecord["name"];
        const std::string theOwner =
            theName.empty() || theName == "@" ? "forms.test." : (theName.back() == '.' ? theName : theName + ".forms.test.");
        theOurs.insert(theOwner + " " + recordTypeName(theRecord["type"]) + " " + theData);
    }
    // Relative names in our data: compare the address records and the SOA serial, which need no
    // qualification.
    for (const char* theLine : {"ns1.forms.test. A 192.0.2.1", "www.forms.test. A 192.0.2.10"}) {
        EXPECT_TRUE(theOurs.count(theLine)) << theLine;
        EXPECT_TRUE(theServed.count(theLine)) << theLine;
    }
    // The remaining records can differ in text, as the NS data may be "ns1" on one side and the
    // full name on the other, so for them just the number is compared. It works because digSet has
    // merged the transfer's two SOA lines.
    EXPECT_EQ(theOurs.size(), theServed.size());

    // UpdateZone: the second change fails by its index, named serves the other two.
    ASSERT_EQ(theSteps[1]["error"], 0) << theSteps[1].dump();
    const json& theUpdated = theSteps[1]["reply"];
    EXPECT_EQ(theUpdated["updateError"], 0);
    ASSERT_EQ(theUpdated["failed"].size(), 1u);
    EXPECT_EQ(theUpdated["failed"][0]["changeIndex"], 1);
    EXPECT_EQ(theUpdated["failed"][0]["errorCode"], 4633);
    // From 7 to 8: the serial rises once for the whole request, not once for each change that was
    // applied.
    EXPECT_EQ(theUpdated["modInfo"]["serial"], "8");
    // named loads the new file in its own time. Without this wait the transfer below could still
    // show the old zone.
    EXPECT_TRUE(waitUntil([&] { return theNamed.serial("forms.test.") == 8; }, 20000));
    theServed = digSet(theNamed.dig("axfr forms.test."));
    EXPECT_TRUE(theServed.count("alpha.forms.test. A 192.0.2.31"));
    EXPECT_TRUE(theServed.count("gamma.forms.test. A 192.0.2.33"));
    EXPECT_FALSE(theServed.count("beta.forms.test. A 192.0.2.32"));

    // The request without the check field is refused as a whole with 4635, for its one bad record.
    // Step 3 sends the same records with check false and gets through, with nothing in its failed
    // list.
    EXPECT_EQ(theSteps[2]["error"], 4635) << theSteps[2].dump();
    EXPECT_EQ(theSteps[2]["message"]["params"]["e"], "Incorrect record syntax.");
    ASSERT_EQ(theSteps[3]["error"], 0) << theSteps[3].dump();
    EXPECT_EQ(theSteps[3]["reply"]["zone"]["zoneFile"], theNew.file("db.other.test.zone"));
    EXPECT_EQ(theSteps[3]["reply"]["reconfigFailed"], 0);
    EXPECT_EQ(theSteps[3]["reply"]["failed"], json::array());
    EXPECT_EQ(theSteps[4]["error"], 4609);
    for (std::size_t i : {5u, 6u, 7u}) {
        EXPECT_EQ(theSteps[i]["error"], 0) << theSteps[i].dump();
        EXPECT_EQ(theSteps[i]["size"], 0);
    }
    EXPECT_EQ(theSteps[8]["reply"]["result"], 0);
    EXPECT_EQ(theDaemon.stop(), 0) << theDaemon.log();
    const std::vector<std::string> theCalls = theDaemon.calls();
    // The replies of these steps carry no payload, so the record of calls is what shows that each
    // request reached server 1 exactly once.
    EXPECT_EQ(std::count(theCalls.begin(), theCalls.end(), "enableZone@1"), 1);
    EXPECT_EQ(std::count(theCalls.begin(), theCalls.end(), "deleteZone@1"), 1);
    EXPECT_NE(theDaemon.log().find("Disable zone \"forms.test\" request from ["), std::string::npos);
}

// A delegate that cannot give increments: the whole zone in the collection form, full set. And
// a zone created while the server could not be reconfigured: no error, the flag byte set.
TEST(tyClientForms, GetZoneIncrementFallsBackToTheWholeZone) {
    TempDir theFiles;
    writeFile(theFiles.file("db.forms.test"), kFormsZone);
    // No named runs here: the daemon reads the file directly, and the two error settings make the
    // delegate refuse increments and make the server's reconfiguration fail.
    TestDaemonRun theDaemon(json{{"zoneWork", true},
                                 {"incrementError", 4645},
                                 {"writeZoneFileError", 4692},
                                 {"zones", {{{"name", "forms.test"}, {"file", theFiles.file("db.forms.test")}}}}});
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();
    // The client claims to hold serial 5 while the file is at 7, so it is behind and would be due
    // the changes in between.
    const json theStep = theDaemon.call(
        "GetZoneIncrement", {{"serverID", 1}, {"zone", zoneID("forms.test")}, {"wins", false},
                             {"soa", rec("", 6, "ns1\thostmaster\t5\t3600\t600\t86400\t300")}});
    ASSERT_EQ(theStep["error"], 0) << theStep.dump();
    EXPECT_EQ(theStep["reply"]["full"], 1);
    EXPECT_NE(theStep["reply"]["modInfo"]["time"], 0);
    ASSERT_TRUE(theStep["reply"]["body"].contains("collection")) << theStep.dump();
    // The SOA, the NS and the two A records; the $TTL line is not among them.
    EXPECT_EQ(theStep["reply"]["body"]["collection"]["records"].size(), 4u);
    EXPECT_EQ(theStep["reply"]["rest"], 0);

    json theNewZone = {{"zoneID", zoneID("new.test")}, {"zoneType", 0}, {"updateMode", 1}, {"auxFlag1", 0},
                       {"enabled", 1}, {"isRootHints", 0}, {"isAbsent", 0}, {"auxFlag2", 0}, {"zoneFile", ""},
                       {"optionFile", ""}, {"auxText1", ""}, {"auxAddress", kNoAddress}, {"masters", json::array()},
                       {"alsoNotify", json::array()}, {"auxMode", 0}, {"auxText2", ""}, {"timestamp", 0},
                       {"serial", ""}, {"signed", 0}, {"isRPZ", 0}, {"rpzActionOverride", 0}, {"rpzCNAMEDomain", ""},
                       {"auxFlag3", 0}, {"networks", json::array()}, {"dependentZones", json::array()},
                       {"sharedZoneFileZones", json::array()}, {"sourceZone", zoneID("")},
                       {"providerProperties", json::object()}};
    // Every entry of kind 0: an empty zone.
    const json theCreated = theDaemon.call(
        "CreateZone", {{"serverID", 1}, {"zone", theNewZone}, {"writeTTL", false},
                       {"records", json::array({{{"kind", 0}, {"after", rec("x", 1, "300.0.0.1")}}})}});
    ASSERT_EQ(theCreated["error"], 0) << theCreated.dump();
    // The one sign that the server was not reconfigured: the error stays 0, so a client that looks
    // at nothing else would miss it.
    EXPECT_EQ(theCreated["reply"]["reconfigFailed"], 1);
    EXPECT_EQ(theCreated["reply"]["failed"], json::array());
    EXPECT_EQ(theDaemon.stop(), 0);
    EXPECT_NE(theDaemon.log().find("Zone \"new.test\"  of type (0) created by ["), std::string::npos) << theDaemon.log();
}
