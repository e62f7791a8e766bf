// The local BIND 9 server through the real qvremoted and the independent protocol client: named
// runs from the configuration the daemon is given with -c, and dig and rndc judge the results.

#include "tyBIND9TestWorld.h"

#include "support/qvNamedFixture.h"
#include "support/qvTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>

using namespace qvtest;
using namespace bind9test;
using json = nlohmann::json;

namespace {

std::string withSerial(int inSerial) {
    std::string theText = kZoneText;
    return theText.replace(theText.find(" 1 "), 3, " " + std::to_string(inSerial) + " ");
}

}  // namespace

TEST(tyBIND9Daemon, RegistersControlsAndReloadsTheLocalNamed) {
    NamedServer theNamed;
    theNamed.usePidFile();
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    theNamed.addZone({"a.test.", kZoneText, "", ""});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;

    NamedDaemon theDaemon(theNamed.configPath());
    ASSERT_TRUE(theDaemon.start()) << theDaemon.err();

    const std::string theZoneFile = theNamed.dir().file("db.a.test.zone");

    const json theFirst = theDaemon.run(json::array({step("AddDNSServer", {{"server", localServerJson()}})}));
    ASSERT_EQ(theFirst.size(), 1u);
    ASSERT_EQ(theFirst[0]["error"], 0) << theFirst.dump() << theDaemon.err();
    const json& theServer = theFirst[0]["reply"]["server"];
    EXPECT_EQ(theServer["serverType"], 2);
    EXPECT_EQ(theServer["serviceCode"], 64);
    EXPECT_EQ(theServer["productName"], "BIND 9");
    const int theID = theServer["serverID"];

    writeFile(theZoneFile, withSerial(2));
    const json theSteps = theDaemon.run(json::array({
        step("ServerStat", {{"serverID", theID}}),
        step("ServerReload", {{"serverID", theID}, {"flag", false}}),
        step("SetServerOptions", {{"serverID", theID}, {"flag", true}, {"options", {{"a", "1"}}}}),
        step("ReloadZone", {{"serverID", theID}, {"view", ""}, {"name", "none.test."}}),
    }));
    ASSERT_EQ(theSteps.size(), 4u);
    EXPECT_EQ(theSteps[0]["error"], 0) << theSteps[0].dump();
    std::map<std::string, std::string> theStatus;
    for (const json& thePair : theSteps[0]["reply"]["status"]) theStatus[thePair[0]] = thePair[1];
    const std::string theOracle = theNamed.rndc("status");
    ASSERT_FALSE(theStatus["version"].empty()) << theSteps[0].dump();
    EXPECT_NE(theOracle.find("version: " + theStatus["version"]), std::string::npos) << theOracle;
    EXPECT_NE(theOracle.find("server is up and running"), std::string::npos);
    EXPECT_EQ(theSteps[1]["error"], 0) << theSteps[1].dump();
    EXPECT_EQ(theNamed.serial("a.test."), 2u);
    EXPECT_EQ(theSteps[2]["error"], 2310);
    EXPECT_EQ(theSteps[3]["error"], 4609);

    writeFile(theZoneFile, withSerial(3));
    const json theZone = theDaemon.run(json::array({step("ReloadZone", {{"serverID", theID}, {"view", ""}, {"name", "a.test."}})}));
    ASSERT_EQ(theZone.size(), 1u);
    EXPECT_EQ(theZone[0]["error"], 0) << theZone.dump();
    EXPECT_EQ(theNamed.serial("a.test."), 3u);
    EXPECT_EQ(theDaemon.err().find("SIGHUP"), std::string::npos) << theDaemon.err();
}

namespace {

json zoneJson(const std::string& inName) {
    const json theID = {{"name", inName}, {"view", ""}, {"second", ""}, {"provider", ""}};
    return {{"zoneID", theID}, {"zoneType", 0}, {"updateMode", 1}, {"auxFlag1", 0}, {"enabled", 1},
            {"isRootHints", 0}, {"isAbsent", 0}, {"auxFlag2", 0}, {"zoneFile", ""}, {"optionFile", ""},
            {"auxText1", ""}, {"auxAddress", kNoAddress}, {"masters", json::array()}, {"alsoNotify", json::array()},
            {"auxMode", 0}, {"auxText2", ""}, {"timestamp", 0}, {"serial", ""}, {"signed", 0}, {"isRPZ", 0},
            {"rpzActionOverride", 0}, {"rpzCNAMEDomain", ""}, {"auxFlag3", 0}, {"networks", json::array()},
            {"dependentZones", json::array()}, {"sharedZoneFileZones", json::array()},
            {"sourceZone", {{"name", ""}, {"view", ""}, {"second", ""}, {"provider", ""}}},
            {"providerProperties", json::object()}};
}

json create(const std::string& inName, int inType, const std::string& inData, const std::string& inTTL = "300") {
    return {{"kind", "create"}, {"after", {{"name", inName}, {"ttl", inTTL}, {"type", inType}, {"data", inData}}}};
}

}  // namespace

TEST(tyBIND9Daemon, CreatesUpdatesAndDeletesAZone) {
    NamedServer theNamed;
    theNamed.usePidFile();
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    theNamed.addZone({"a.test.", kZoneText, "", ""});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    NamedDaemon theDaemon(theNamed.configPath(), "data");
    ASSERT_TRUE(theDaemon.start()) << theDaemon.err();
    const json theFirst = theDaemon.run(json::array({step("AddDNSServer", {{"server", localServerJson()}})}));
    ASSERT_EQ(theFirst.size(), 1u);
    ASSERT_EQ(theFirst[0]["error"], 0) << theFirst.dump();
    const int theID = theFirst[0]["reply"]["server"]["serverID"];
    const json theZoneID = {{"name", "new.test."}, {"view", ""}, {"second", ""}, {"provider", ""}};

    const json theSteps = theDaemon.run(json::array({
        step("CreateZone", {{"serverID", theID}, {"zone", zoneJson("new.test.")}, {"writeTTL", true},
                            {"records", json::array({create("", 6, "ns\thostmaster\t7\t3600\t600\t86400\t300"),
                                                     create("", 2, "ns"), create("ns", 1, "127.0.0.1"),
                                                     create("www", 1, "192.0.2.5")})},
                            {"check?", true}}),
        step("CreateZone", {{"serverID", theID}, {"zone", zoneJson("new.test.")}, {"writeTTL", true},
                            {"records", json::array()}, {"check?", true}}),
    }));
    ASSERT_EQ(theSteps.size(), 2u);
    ASSERT_EQ(theSteps[0]["error"], 0) << theSteps[0].dump() << theDaemon.err();
    const std::string theFile = theNamed.dir().file("master/new.test");
    EXPECT_EQ(theSteps[0]["reply"]["zone"]["zoneFile"], theFile);
    EXPECT_EQ(theSteps[1]["error"], 4610);
    EXPECT_EQ(theNamed.serial("new.test."), 7u);
    EXPECT_NE(theNamed.dig("+short www.new.test. A").find("192.0.2.5"), std::string::npos);

    const json theUpdate = theDaemon.run(json::array({
        step("UpdateZone", {{"serverID", theID}, {"zone", theZoneID},
                            {"changes", json::array({create("mail", 1, "192.0.2.6")})}, {"replace", false}}),
    }));
    ASSERT_EQ(theUpdate.size(), 1u);
    EXPECT_EQ(theUpdate[0]["error"], 0) << theUpdate.dump();
    EXPECT_NE(theNamed.dig("+short mail.new.test. A").find("192.0.2.6"), std::string::npos);
    EXPECT_EQ(theNamed.serial("new.test."), 8u);

    const json theDelete = theDaemon.run(json::array({step("DeleteZone", {{"serverID", theID}, {"zone", theZoneID}}),
                                            step("DeleteZone", {{"serverID", theID}, {"zone", theZoneID}})}));
    ASSERT_EQ(theDelete.size(), 2u);
    EXPECT_EQ(theDelete[0]["error"], 0) << theDelete.dump();
    EXPECT_EQ(theDelete[1]["error"], 4609);
    EXPECT_FALSE(std::filesystem::exists(theFile));
    EXPECT_EQ(theNamed.serial("new.test."), 0u);
    EXPECT_EQ(readFile(theNamed.configPath()).find("new.test"), std::string::npos);
}

namespace {

json change(const std::string& inKind, const json& inBefore, const json& inAfter) {
    return {{"kind", inKind}, {"before", inBefore}, {"after", inAfter}};
}

std::string repeated(const std::string& inText, int inCount) {
    std::string theText;
    for (int i = 0; i < inCount; ++i) theText += inText;
    return theText;
}

}  // namespace

// A zone file as other servers' files hold it: generic data of types with names after $ORIGIN,
// strings that differ only in letter case, a string of control octets held as escapes. An edit
// of other records (long strings with escapes among them) keeps every one of them for named, and
// the escaped string's own TTL change goes through and is served with the same octets.
TEST(tyBIND9Daemon, EditsKeepWhatTheZoneFileHeld) {
    const std::string theEscaped = repeated("\\018", 100);
    const std::string theZoneText = std::string(kZoneText) + "c TXT \"abc\"\nc TXT \"ABC\"\nt TXT \"" + theEscaped +
                                    "\"\n$ORIGIN sub.a.test.\nm MX \\# 7 000a036d787800\nn CNAME \\# 5 036d787800\n";
    NamedServer theNamed;
    theNamed.usePidFile();
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    theNamed.addZone({"a.test.", theZoneText, "", ""});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    NamedDaemon theDaemon(theNamed.configPath(), "data");
    ASSERT_TRUE(theDaemon.start()) << theDaemon.err();
    const json theFirst = theDaemon.run(json::array({step("AddDNSServer", {{"server", localServerJson()}})}));
    ASSERT_EQ(theFirst.size(), 1u);
    ASSERT_EQ(theFirst[0]["error"], 0) << theFirst.dump();
    const int theID = theFirst[0]["reply"]["server"]["serverID"];
    const json theZoneID = {{"name", "a.test."}, {"view", ""}, {"second", ""}, {"provider", ""}};

    const json theEdit = theDaemon.run(json::array({
        step("UpdateZone", {{"serverID", theID}, {"zone", theZoneID},
                            {"changes", json::array({create("u", 1, "192.0.2.9"),
                                                     create("l1", 16, std::string(253, 'a') + "\\065b"),
                                                     create("l2", 16, std::string(254, 'a') + "\\\""),
                                                     create("l3", 16, std::string(300, 'a') + "\\066")})},
                            {"replace", false}}),
        step("GetZone", {{"serverID", theID}, {"zone", theZoneID}, {"wins", false}}),
    }));
    ASSERT_EQ(theEdit.size(), 2u);
    ASSERT_EQ(theEdit[0]["error"], 0) << theEdit.dump() << theDaemon.err();
    // A string of more than 255 octets is no character string: refused, with the rest written.
    ASSERT_EQ(theEdit[0]["reply"]["failed"].size(), 1u) << theEdit.dump();
    EXPECT_EQ(theEdit[0]["reply"]["failed"][0]["changeIndex"], 3);
    EXPECT_EQ(theEdit[0]["reply"]["failed"][0]["errorCode"], 4635);
    EXPECT_EQ(theNamed.serial("a.test."), 2u) << readFile(theNamed.dir().file("db.a.test.zone"));
    EXPECT_EQ(theNamed.dig("+short u.a.test. A"), "192.0.2.9\n");
    EXPECT_EQ(theNamed.dig("+short m.sub.a.test. MX"), "10 mxx.\n");
    EXPECT_EQ(theNamed.dig("+short n.sub.a.test. CNAME"), "mxx.\n");
    // Strings of at most 255 octets, though written in more characters, are kept whole.
    EXPECT_EQ(theNamed.dig("+short l1.a.test. TXT"), "\"" + std::string(253, 'a') + "Ab\"\n");
    EXPECT_EQ(theNamed.dig("+short l2.a.test. TXT"), "\"" + std::string(254, 'a') + "\\\"\"\n");
    EXPECT_EQ(theNamed.dig("+short l3.a.test. TXT"), "");
    const std::string theCase = theNamed.dig("+short c.a.test. TXT");
    EXPECT_NE(theCase.find("\"abc\""), std::string::npos) << theCase;
    EXPECT_NE(theCase.find("\"ABC\""), std::string::npos) << theCase;

    ASSERT_EQ(theEdit[1]["error"], 0) << theEdit.dump();
    json theBefore;
    for (const json& theRecord : theEdit[1]["reply"]["collection"]["records"])
        if (theRecord["name"] == "t" && theRecord["type"] == 16) theBefore = theRecord;
    ASSERT_FALSE(theBefore.is_null()) << theEdit[1].dump();
    json theAfter = theBefore;
    theAfter["ttl"] = "600";
    const json theTTL = theDaemon.run(json::array({
        step("UpdateZone", {{"serverID", theID}, {"zone", theZoneID},
                            {"changes", json::array({change("modify", theBefore, theAfter)})}, {"replace", false}}),
    }));
    ASSERT_EQ(theTTL.size(), 1u);
    EXPECT_EQ(theTTL[0]["error"], 0) << theTTL.dump();
    const std::string theServed = theNamed.dig("+noall +answer t.a.test. TXT");
    EXPECT_NE(theServed.find("\t600\tIN\tTXT\t\"" + theEscaped + "\"\n"), std::string::npos) << theServed;
}

// Files the administrator linked into place: the zone file "master/lnk.test -> ../real/lnk.db"
// and the include "zones.conf -> real/zones.conf" that holds the zone's statement. Two record
// changes and two option changes reach the real files, one after the other, with the backups
// beside them; the links stay links, and named serves what the real files hold.
TEST(tyBIND9Daemon, FilesLinkedIntoPlaceAreChangedWhereTheyLie) {
    namespace fs = std::filesystem;
    NamedServer theNamed;
    theNamed.usePidFile();
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    const NamedServer::Key theTransferKey = theNamed.addKey("xfer", "hmac-sha256");
    theNamed.addZone({"a.test.", kZoneText, "", ""});
    const TempDir& theDir = theNamed.dir();
    fs::create_directories(theDir.file("master"));
    fs::create_directories(theDir.file("real"));
    writeFile(theDir.file("real/lnk.db"), kZoneText);
    fs::create_symlink("../real/lnk.db", theDir.file("master/lnk.test"));
    writeFile(theDir.file("real/zones.conf"),
              "// the linked zones\nzone \"lnk.test\" {\n\ttype primary;\n\tfile \"master/lnk.test\";\n};\n");
    fs::create_symlink("real/zones.conf", theDir.file("zones.conf"));
    theNamed.appendConfig("include \"" + theDir.file("zones.conf") + "\";\n");
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    ASSERT_EQ(theNamed.serial("lnk.test."), 1u) << readFile(theDir.file("named.log"));

    NamedDaemon theDaemon(theNamed.configPath());
    ASSERT_TRUE(theDaemon.start()) << theDaemon.err();
    const json theFirst = theDaemon.run(json::array({step("AddDNSServer", {{"server", localServerJson()}})}));
    ASSERT_EQ(theFirst.size(), 1u);
    ASSERT_EQ(theFirst[0]["error"], 0) << theFirst.dump() << theDaemon.err();
    const int theID = theFirst[0]["reply"]["server"]["serverID"];
    const json theZoneID = {{"name", "lnk.test."}, {"view", ""}, {"second", ""}, {"provider", ""}};
    const auto expectLinks = [&] {
        ASSERT_TRUE(fs::is_symlink(theDir.file("master/lnk.test")));
        EXPECT_EQ(fs::read_symlink(theDir.file("master/lnk.test")).string(), "../real/lnk.db");
        ASSERT_TRUE(fs::is_symlink(theDir.file("zones.conf")));
        EXPECT_EQ(fs::read_symlink(theDir.file("zones.conf")).string(), "real/zones.conf");
        for (const char* theBeside : {"master/lnk.test.bak", "zones.conf.bak", "zones.conf.patch"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(theDir.file(theBeside)))) << theBeside;
    };

    for (const auto& [theOwner, theAddress] : {std::pair{"one", "192.0.2.1"}, std::pair{"two", "192.0.2.2"}}) {
        SCOPED_TRACE(theOwner);
        const json theUpdate = theDaemon.run(json::array({
            step("UpdateZone", {{"serverID", theID}, {"zone", theZoneID},
                                {"changes", json::array({create(theOwner, 1, theAddress)})}, {"replace", false}}),
        }));
        ASSERT_EQ(theUpdate.size(), 1u);
        EXPECT_EQ(theUpdate[0]["error"], 0) << theUpdate.dump() << theDaemon.err();
        expectLinks();
    }
    const std::string theZone = readFile(theDir.file("real/lnk.db"));
    EXPECT_NE(theZone.find("192.0.2.1"), std::string::npos) << theZone;
    EXPECT_NE(theZone.find("192.0.2.2"), std::string::npos) << theZone;
    EXPECT_NE(readFile(theDir.file("real/lnk.db.bak")).find("192.0.2.1"), std::string::npos);
    EXPECT_EQ(theNamed.serial("lnk.test."), 3u);
    EXPECT_NE(theNamed.dig("+short one.lnk.test. A").find("192.0.2.1"), std::string::npos);
    EXPECT_NE(theNamed.dig("+short two.lnk.test. A").find("192.0.2.2"), std::string::npos);

    const json theOnlyKey = json::array({{{"access", "allow"}, {"type", "key"}, {"value", "xfer"}}});
    const json theOnlyLocal = json::array({{{"access", "allow"}, {"type", "ipaddress"}, {"value", "127.0.0.1"}}});
    for (const auto& [theOption, theValue] :
         {std::pair{"allowTransfer", theOnlyKey}, std::pair{"allowQuery", theOnlyLocal}}) {
        SCOPED_TRACE(theOption);
        const json theSet = theDaemon.run(json::array({
            step("SetDNSOptions", {{"serverID", theID}, {"zone", theZoneID}, {"options", {{theOption, theValue}}}}),
        }));
        ASSERT_EQ(theSet.size(), 1u);
        EXPECT_EQ(theSet[0]["error"], 0) << theSet.dump() << theDaemon.err();
        expectLinks();
    }
    const std::string theInclude = readFile(theDir.file("real/zones.conf"));
    EXPECT_NE(theInclude.find("// the linked zones"), std::string::npos) << theInclude;
    EXPECT_NE(theInclude.find("xfer"), std::string::npos) << theInclude;
    EXPECT_NE(theInclude.find("127.0.0.1"), std::string::npos) << theInclude;
    EXPECT_NE(readFile(theDir.file("real/zones.conf.bak")).find("xfer"), std::string::npos);
    // named holds both: a transfer needs the key, and only 127.0.0.1 may ask.
    EXPECT_NE(theNamed.dig("-b 127.0.0.1 lnk.test. AXFR").find("Transfer failed"), std::string::npos);
    const std::string theSigned = theNamed.dig("-b 127.0.0.1 -y " + theTransferKey.itsAlgorithm + ":xfer:" +
                                               theTransferKey.itsSecret + " lnk.test. AXFR");
    EXPECT_NE(theSigned.find("192.0.2.2"), std::string::npos) << theSigned;
    EXPECT_NE(theNamed.dig("-b 127.0.0.2 lnk.test. SOA").find("status: REFUSED"), std::string::npos);
    EXPECT_NE(theNamed.dig("-b 127.0.0.1 lnk.test. SOA").find("status: NOERROR"), std::string::npos);
}
