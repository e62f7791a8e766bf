// Options, files, access lists and keys of the local BIND 9 server through the real qvremoted
// and the independent protocol client; dig from two loopback sources judges the effect.

#include "tyBIND9TestWorld.h"

#include "support/qvNamedFixture.h"
#include "support/qvTestSupport.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace qvtest;
using namespace bind9test;
using json = nlohmann::json;

namespace {

// The zone document the requests below take. With an empty name the steps below set a list for the
// whole server, with "a.test." one for that zone alone.
json zoneID(const std::string& inName) { return {{"name", inName}, {"view", ""}, {"second", ""}, {"provider", ""}}; }

// Cuts the response code out of dig's output: in "status: REFUSED, id: 7" the 8 characters of
// "status: " are skipped and the text up to the comma is returned, "REFUSED". Without a status the
// whole output comes back, so a failed comparison shows what dig said.
std::string status(const NamedServer& inNamed, const std::string& inSource) {
    const std::string theOutput = inNamed.dig("-b " + inSource + " a.test. SOA");
    const std::size_t theAt = theOutput.find("status: ");
    return theAt == std::string::npos ? theOutput : theOutput.substr(theAt + 8, theOutput.find(',', theAt) - theAt - 8);
}

}  // namespace

TEST(tyBIND9OptionsDaemon, OptionsFilesAccessListsAndKeysOverTheWire) {
    NamedServer theNamed;
    // rndc-key goes in before xfer: the default update key checked further down is the first one
    // outside any view.
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    theNamed.addKey("xfer", "hmac-sha256");
    theNamed.addZone({"a.test.", kZoneText, "", ""});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    // A logging channel and an access list of the administrator's.
    const std::string theLogFile = theNamed.dir().file("q.log");
    writeFile(theLogFile, "before\n");
    {
        // Appended after named has started: the running named knows neither the channel nor the
        // access list until a later write makes it reconfigure. The daemon starts afterwards and
        // finds both in the file.
        std::ofstream theConf(theNamed.configPath(), std::ios::app);
        theConf << "logging { channel q { file \"" << theLogFile << "\"; severity info; }; category default { q; }; };\n"
                << "acl trusted { 127.0.0.1; };\n";
    }

    NamedDaemon theDaemon(theNamed.configPath());
    ASSERT_TRUE(theDaemon.start()) << theDaemon.err();
    const json theFirst = theDaemon.run(json::array({step("AddDNSServer", {{"server", localServerJson()}})}));
    ASSERT_EQ(theFirst.size(), 1u);
    ASSERT_EQ(theFirst[0]["error"], 0) << theFirst.dump() << theDaemon.err();
    const int theID = theFirst[0]["reply"]["server"]["serverID"];
    // The state before any change. Only because this source is answered now does its REFUSED
    // further down show the effect of a write.
    ASSERT_EQ(status(theNamed, "127.0.0.2"), "NOERROR");

    const json theOnlyLocal = json::array({{{"access", "allow"}, {"type", "acl"}, {"value", "trusted"}}});
    // The replies are checked by position, so a step put in between shifts the indices below. The
    // option reads stand before the two writes and show the options as the fixture set them.
    const json theSteps = theDaemon.run(json::array({
        step("GetServerOptions", {{"serverID", theID}}),
        step("GetDNSOptions", {{"serverID", theID}, {"zone", nullptr}}),
        step("SetDNSOptions", {{"serverID", theID}, {"zone", zoneID("")}, {"options", {{"allowQuery", theOnlyLocal}}}}),
        step("SetDNSOptions", {{"serverID", theID}, {"zone", zoneID("a.test.")},
                               {"options", {{"allowTransfer", json::array({{{"access", "allow"}, {"type", "key"},
                                                                            {"value", "xfer"}}})}}}}),
        step("GetTSIGKeys", {{"serverID", theID}, {"view", ""}}),
        step("GetAccessControlLists", {{"serverID", theID}}),
        step("GetServerFileNames", {{"serverID", theID}}),
        step("GetServerFile", {{"serverID", theID}, {"name", "q.log"}}),
    }));
    ASSERT_EQ(theSteps.size(), 8u);
    for (const json& theStep : theSteps) EXPECT_EQ(theStep["error"], 0) << theStep.dump() << theDaemon.err();

    // The options arrive as pairs of name and value, not as an object. A name that is missing
    // reads as "" from the map and fails its comparison.
    std::map<std::string, std::string> theOptions;
    for (const json& thePair : theSteps[0]["reply"]["options"]) theOptions[thePair[0]] = thePair[1];
    EXPECT_EQ(theOptions["recursion"], "no");
    EXPECT_EQ(theOptions["channel:q"], "file " + theLogFile + "\tseverity info");
    EXPECT_EQ(theOptions["serverType"], "2");
    // The same setting in its other form: the text "no" among the server options, a JSON false
    // among the DNS options.
    EXPECT_EQ(theSteps[1]["reply"]["options"].value("recursion", json()), json(false));
    EXPECT_EQ(theSteps[2]["reply"]["options"].value("allowQuery", json()), theOnlyLocal);
    EXPECT_EQ(theSteps[2]["reply"]["rest"], 0);
    EXPECT_EQ(theSteps[3]["reply"]["status"]["firstFlag"], false) << theSteps[3].dump();
    EXPECT_EQ(theSteps[4]["reply"]["names"], json::array({"rndc-key", "xfer"}));
    EXPECT_EQ(theSteps[5]["reply"]["names"], json::array({"trusted"}));
    EXPECT_EQ(theSteps[6]["reply"]["names"], json::array({"q.log"}));
    EXPECT_EQ(theSteps[7]["reply"]["contents"], readFile(theLogFile));

    EXPECT_EQ(status(theNamed, "127.0.0.2"), "REFUSED");
    EXPECT_EQ(status(theNamed, "127.0.0.1"), "NOERROR");
    EXPECT_NE(theNamed.dig("-b 127.0.0.1 a.test. AXFR").find("Transfer failed"), std::string::npos);

    // null takes the statement out again. A zone the server does not have is an error even when
    // the options to set are empty.
    const json theUndo = theDaemon.run(json::array({
        step("SetDNSOptions", {{"serverID", theID}, {"zone", zoneID("")}, {"options", {{"allowQuery", nullptr}}}}),
        step("SetDNSOptions", {{"serverID", theID}, {"zone", zoneID("none.test.")}, {"options", json::object()}}),
    }));
    ASSERT_EQ(theUndo.size(), 2u);
    EXPECT_EQ(theUndo[0]["error"], 0) << theUndo.dump();
    EXPECT_EQ(theUndo[1]["error"], 276) << theUndo.dump();
    EXPECT_EQ(status(theNamed, "127.0.0.2"), "NOERROR");

    // The configuration file as a record, sent back changed; the zone as properties and as text.
    const json theRead = theDaemon.run(json::array({
        step("GetAdvancedServerOptions", {{"serverID", theID}}),
        step("GetZoneOptions", {{"serverID", theID}, {"view", ""}, {"name", "a.test."}}),
        step("GetAdvancedZoneOptions", {{"serverID", theID}, {"view", ""}, {"name", "a.test."}}),
    }));
    ASSERT_EQ(theRead.size(), 3u);
    for (const json& theStep : theRead) ASSERT_EQ(theStep["error"], 0) << theStep.dump() << theDaemon.err();
    json theFiles = theRead[0]["reply"]["files"];
    ASSERT_EQ(theFiles.size(), 1u) << theFiles.dump();
    std::string theText;
    // The contents are hexadecimal, two digits a byte: "61636c" gives "acl". Comparing i + 1 with
    // the size also covers an empty text, where the loop does not run.
    for (std::size_t i = 0; i + 1 < theFiles[0]["contents"].get<std::string>().size(); i += 2)
        theText += static_cast<char>(std::stoi(theFiles[0]["contents"].get<std::string>().substr(i, 2), nullptr, 16));
    EXPECT_EQ(theText, readFile(theNamed.configPath()));
    theText += "acl added { 10.0.0.0/8; };\n";
    std::string theHex;
    // Taken as unsigned char, a byte above 127 does not turn negative, and the width of two keeps
    // a line feed as "0a"; with a single digit the pairs after it would be split wrongly.
    for (const unsigned char c : theText) theHex += fmt::format("{:02x}", c);
    theFiles[0]["contents"] = theHex;
    // Marks the record as changed, which asks for it to be written.
    theFiles[0]["flag"] = true;
    json theProperties = theRead[1]["reply"]["options"];
    bool theFound = false;
    for (json& thePair : theProperties)
        if (thePair[0] == "allow-query") theFound = true;
    EXPECT_FALSE(theFound);
    // No view selects a transfer key: the first key outside any view is the default update key.
    std::string theUpdateKey;
    for (const json& thePair : theProperties)
        if (thePair[0] == "allow-update-key") theUpdateKey = thePair[1];
    EXPECT_EQ(theUpdateKey, "key rndc-key");
    theProperties.push_back(json::array({"allow-query", "127.0.0.1\t127.0.0.3"}));
    EXPECT_NE(theRead[2]["reply"]["file"]["contents"].get<std::string>().size(), 0u);

    // The writes come a while after the reads, as a central server's do.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The order matters: the second step must see the access list the first one wrote, and the
    // last sends a zone statement that both earlier writes have outdated.
    const json theWrite = theDaemon.run(json::array({
        step("SetAdvancedServerOptions", {{"serverID", theID}, {"files", theFiles}}),
        step("GetAccessControlLists", {{"serverID", theID}}),
        step("SetZoneOptions", {{"serverID", theID}, {"view", ""}, {"name", "a.test."}, {"flag", false},
                                {"options", theProperties}}),
        step("SetAdvancedZoneOptions", {{"serverID", theID}, {"view", ""}, {"name", "a.test."},
                                        {"file", theRead[2]["reply"]["file"]}}),
    }));
    ASSERT_EQ(theWrite.size(), 4u);
    EXPECT_EQ(theWrite[0]["error"], 0) << theWrite.dump();
    EXPECT_EQ(theWrite[1]["reply"]["names"], json::array({"added", "trusted"})) << theWrite.dump();
    EXPECT_EQ(theWrite[2]["error"], 0) << theWrite.dump();
    EXPECT_EQ(status(theNamed, "127.0.0.2"), "REFUSED");
    // The statement text was read before those changes.
    EXPECT_EQ(theWrite[3]["error"], 4642) << theWrite.dump();
}
