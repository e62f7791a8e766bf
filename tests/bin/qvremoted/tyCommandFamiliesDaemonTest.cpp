// The DNSSEC, timestamp-cache, Wardex and JSON commands through the test build of the daemon,
// driven only through the independent protocol client.

#include "tyControllerTestSupport.h"

#include "lib/server/qvDaemonTestSupport.h"
#include "net/qvNetWriter.h"
#include "settings/orvoDNSNetForms.h"
#include "support/qvClientRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

using namespace qvtest;

namespace {

// Hand-written request fields and expected reply payloads, from the wire tables.
std::string text(const std::string& inText) {
    // Strings go through the daemon's own writer, so their encoding is not spelled out here; the
    // numbers and single bytes around them are written as hex by hand.
    qvDynamicNetWriter theWriter;
    theWriter.writeString(inText);
    return hexOf(theWriter);
}
std::string u32(std::uint32_t inValue) {
    // Eight digits and the closing zero. The padding keeps the width fixed with the high byte
    // first, so 999 becomes "000003e7" and the pieces can simply be joined into a payload.
    char theText[9];
    std::snprintf(theText, sizeof(theText), "%08x", inValue);
    return theText;
}

// Has to stay above kDescriptor and kState: objects at namespace scope in one file are initialised
// in the order of their definitions, and both are built from this one.
const std::string kGUID = "0102030405060708090a0b0c0d0e0f10";
const std::string kDescriptor = kGUID + text("p") + "010102" + u32(1) + u32(2) + u32(3) + u32(4) + u32(5) + u32(6) +
                                u32(7) + u32(8);
const std::string kState = kGUID + u32(10) + u32(20) + u32(1) + u32(2) + text("a") + text("b") + text("c");
// The reply to all three descriptor commands, 0x402d to 0x402f, whatever was sent: none of the
// values in kDescriptor comes back.
const std::string kFreshDescriptor = std::string(32, '0') + "00" + "000005" + "00000080" + "00000000" + "0003f480" +
                                     "0003f480" + "000d2f00" + "00000000" + "00278d00" + "00000000";

// One row of the command table. The fields leave out the server ID because the test sends each row
// twice, with 1 and with 999 in front. For a row with an error the reply is given as empty and is
// compared all the same.
struct CommandCase {
    std::uint16_t type;
    std::string fields;  // after the server id
    std::string reply;   // for server 1; nullopt-like "-" when an error is expected
    int error;
};

// The test build of the daemon on a free port, its data in the directory, logging to its
// standard error.
std::unique_ptr<ChildProcess> startTestDaemon(const TempDir& inDir, std::uint16_t inPort) {
    const std::string theData = inDir.file("data");
    std::filesystem::create_directories(theData);
    std::filesystem::create_directories(inDir.file("root"));
    // Written before the process is created, so the delegate's answers are settled from the start.
    // The option is stored in the negative: NoRecursion "0" is what a client later reads as
    // recursion true.
    writeFile(theData + "/test-delegate.json",
              R"({"scopeOptionTypes":[7],"scopeOptions":{"NoRecursion":"0"},"takesTimestamps":true})");
    auto theDaemon = std::make_unique<ChildProcess>(
        std::string(QV_BINARY_DIR) + "/tests/bin/qvremoted_testd/qvremoted_testd",
        std::vector<std::string>{"-f", "-4", "-d", theData, "-p", std::to_string(inPort), "-ll", "5"}, inDir.str(),
        std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", inDir.file("root")}}, "qvremoted");
    // ASSERT cannot be used in a function that returns a value, so a failed start is just recorded
    // here. Callers have to check HasFailure() before they use the process.
    EXPECT_TRUE(theDaemon->waitForErr("Listening started on port [" + std::to_string(inPort) + "]."))
        << theDaemon->err();
    return theDaemon;
}

}  // namespace

// One client session carries everything: a server is added, then come the binary commands in
// pairs, the JSON commands, and one unsupported command at the end. The replies are found by
// position, and after the daemon has ended its record of calls shows which requests got as far as
// the delegate.
TEST(tyCommandFamiliesDaemon, ThroughTheTestDaemon) {
    TempDir theDir;
    const std::string theData = theDir.file("data");
    const std::uint16_t thePort = freePort();
    const std::unique_ptr<ChildProcess> theProcess = startTestDaemon(theDir, thePort);
    ASSERT_FALSE(HasFailure());
    ChildProcess& theDaemon = *theProcess;

    const std::string theZone = text("ctx") + text("z.example.");
    const std::string theEmptyWardexSettings = "00" + text("") + u32(0) + u32(0);
    // The rows share the two texts of theZone where a command names a zone. The order is free,
    // because the reply index is worked out from the row's place, but a row and its expected reply
    // have to stay together.
    const std::vector<CommandCase> theCommands = {
        {0x402a, theZone, "", 0},
        {0x402b, theZone, "", 0},
        {0x402c, theZone, "", 0},
        {0x402d, theZone + kDescriptor, kFreshDescriptor, 0},
        {0x402e, theZone + kGUID, kFreshDescriptor, 0},
        {0x402f, theZone + kDescriptor, kFreshDescriptor, 0},
        {0x4030, theZone, u32(0), 0},
        {0x4031, theZone, u32(0), 0},
        {0x4032, theZone + kGUID, std::string(70, '0'), 0},
        {0x4033, theZone + kState, std::string(70, '0'), 0},
        {0x4034, theZone, std::string(42, '0'), 0},
        {0x403f, theZone + text("k1"), "", 0},
        {0x4040, theZone + text("k1"), "", 0},
        {0x4042, theZone + "01", "", 0},
        // The same zone twice: the first time stays.
        {0x4048, u32(2) + text("a.example.") + text("") + text("") + text("") + u32(100) + text("a.example.") +
                     text("") + text("") + text("") + u32(200),
         "01", 0},
        {0x4060, text("v") + u32(2) + "0000" + theEmptyWardexSettings, "", 517},
        {0x4061, text("v") + u32(1) + "00", "", 517},
        {0x4062, text("v") + u32(0) + u32(0) + u32(0) + theEmptyWardexSettings, "", 517},
        {0x4063, "", "", 517},
    };
    // This step has to come first: it adds the server that the JSON steps below address as 2. The
    // local server is 1.
    qvDynamicNetWriter theCloud;
    theCloud << serverInfo(7, "acct7");
    nlohmann::json theSteps = nlohmann::json::array({{"call_full", 0x4019, hexOf(theCloud)}});
    // Two steps for each row, behind the one that adds the server: row i has its replies at 1 + 2i
    // for server 1 and at 2 + 2i for the unknown server. Row 3, 0x402d, is thus found at 7 and 8.
    for (const CommandCase& theCase : theCommands) {
        theSteps.push_back({"call_full", theCase.type, u32(1) + theCase.fields});
        theSteps.push_back({"call_full", theCase.type, u32(999) + theCase.fields});
    }
    // Taken before the JSON steps are added, so it is the index of the first of them: 1 + 2 * 19 =
    // 39 with the present table.
    const std::size_t theJsonStart = theSteps.size();
    // Plain "error" accepts any non-zero code, and an empty text means success with nothing in the
    // reply. The order counts for server 2: its scope option is set before it is read back, and
    // the refused subnet list comes before the accepted one.
    const std::vector<std::pair<nlohmann::json, std::string>> theJson = {
        // {step, expected reply text or "error:<code>"}
        {{"json", "NoSuchCommand", "{}", 1}, "error:771"},
        {{"json", "GetDNSPolicies", "{not json", 1}, "error:1812"},
        {{"json", "GetDNSPolicies", R"({"PolicyType":"zone transfer","ZoneName":"z.example."})", 1},
         R"({"DNSPolicies":[],"Level":"Zone","PolicyType":"Zone Transfer","ZoneName":"z.example."})"},
        {{"json", "GetDNSPolicies", R"({"PolicyType":"Recursion"})", 1},
         R"({"DNSPolicies":[],"Level":"Server","PolicyType":"Recursion"})"},
        {{"json", "GetDNSPolicies", R"({"PolicyType":"Zone Transfers"})", 1}, "error"},
        {{"json", "SetDNSPolicies", R"({"PolicyType":"Query Processing","DNSPolicies":[]})", 1}, R"({"warnings":[]})"},
        {{"json", "GetServerScopeOptions", R"({"serverScopeName":"s"})", 1}, "error:2310"},
        {{"json", "SetServerScopeOptions", R"({"serverScopeName":"s","options":{"recursion":false}})", 2}, ""},
        {{"json", "GetServerScopeOptions", R"({"serverScopeName":"s"})", 2}, R"({"recursion":true})"},
        {{"json", "SetClientSubnetRecords", R"([{"ClientSubnetName":"x","Subnets":["10.0.0.1-10.0.0.2"]}])", 2},
         "error:2049"},
        {{"json", "SetClientSubnetRecords", R"([{"ClientSubnetName":"x","Subnets":["10.0.0.0/8"]}])", 2}, ""},
        {{"json", "GetRRLSettings", "{}", 2},
         R"({"DetectionWindow":0,"ErrorsPerSec":0,"IPv4PrefixLength":0,"IPv6PrefixLength":0,"LeakRate":0,)"
         R"("MaxResponsesPerWindow":0,"ResponsesPerSec":0,"Status":"Statistics","TruncateRate":0})"},
        {{"json", "GetClientSubnetRecords", "{}", 999}, "error:288"},
    };
    for (const auto& [theStep, theExpected] : theJson) theSteps.push_back(theStep);
    // Stays last, because its reply is taken with back().
    theSteps.push_back({"call", 0x4014, ""});

    // The steps travel as one command-line argument, and their JSON is full of quotes, so they
    // have to be quoted for the shell.
    const nlohmann::json theResult = runProtocolClient("session", thePort, "--steps " + shellQuote(theSteps.dump()));
    ASSERT_TRUE(theResult.contains("steps")) << theResult.dump();
    const nlohmann::json& theReplies = theResult["steps"];
    ASSERT_EQ(theReplies.size(), theSteps.size()) << theResult.dump();
    // Ends the test here if the server was not added, since the JSON steps for server 2 would then
    // fail for a reason that is not their own.
    ASSERT_EQ(theReplies[0]["error"], 0) << theResult.dump();

    for (std::size_t i = 0; i < theCommands.size(); ++i) {
        const CommandCase& theCase = theCommands[i];
        SCOPED_TRACE(theCase.type);
        const nlohmann::json& theKnown = theReplies[1 + 2 * i];
        const nlohmann::json& theUnknown = theReplies[2 + 2 * i];
        EXPECT_EQ(theKnown["error"], theCase.error) << theKnown.dump();
        EXPECT_EQ(theKnown["data_hex"], theCase.reply) << theKnown.dump();
        if (theCase.error == 517) {
            EXPECT_EQ(theKnown["message"]["text"], "Wardex is currently only supported on BIND servers.");
        }
        // Holds for the Wardex rows as well, which give 517 on server 1: the server is looked up
        // before its kind is checked.
        EXPECT_EQ(theUnknown["error"], 288) << theUnknown.dump();
        EXPECT_EQ(theUnknown["message"]["text"], "Server not found.");
        EXPECT_EQ(theUnknown["size"], 0);
    }
    for (std::size_t i = 0; i < theJson.size(); ++i) {
        const nlohmann::json& theReply = theReplies[theJsonStart + i];
        const std::string& theExpected = theJson[i].second;
        SCOPED_TRACE(theJson[i].first.dump());
        // rfind with position 0 tests for a prefix. "error" has five letters, so a code is there
        // only when the text is longer than six: from "error:771", substr(6) takes "771".
        if (theExpected.rfind("error", 0) == 0) {
            EXPECT_NE(theReply["error"], 0) << theReply.dump();
            if (theExpected.size() > 6) {
                EXPECT_EQ(theReply["error"], std::stoi(theExpected.substr(6))) << theReply.dump();
            }
            continue;
        }
        EXPECT_EQ(theReply["error"], 0) << theReply.dump();
        EXPECT_EQ(theReply["text"], theExpected) << theReply.dump();
    }
    EXPECT_EQ(theReplies[theJsonStart + 9]["message"]["text"], "Invalid Client Subnet Record encountered.");
    const nlohmann::json& theUnsupported = theReplies.back();
    EXPECT_NE(theUnsupported["message"].dump().find("is not supported"), std::string::npos) << theUnsupported.dump();

    // The daemon has to end before its call file is read, otherwise lines could still be missing
    // from it. The exit code 0 also shows that it shut down in order after the refused requests.
    theDaemon.signal(SIGTERM);
    EXPECT_EQ(theDaemon.waitExit(20000), 0) << theDaemon.err();
    const std::vector<std::string> theCalls = [&] {
        std::vector<std::string> theLines;
        std::istringstream theStream(readIfExists(theData + "/delegate-calls.log"));
        for (std::string theLine; std::getline(theStream, theLine);) theLines.push_back(theLine);
        return theLines;
    }();
    auto count = [&](const std::string& inLine) { return std::count(theCalls.begin(), theCalls.end(), inLine); };
    auto countPrefix = [&](const std::string& inPrefix) {
        return std::count_if(theCalls.begin(), theCalls.end(),
                             [&](const std::string& inLine) { return inLine.rfind(inPrefix, 0) == 0; });
    };
    // The request named a.example. twice, with 100 and then 200; the delegate is given one entry,
    // with the 100.
    EXPECT_EQ(count("initializeTimestampCache a.example./=100@1"), 1) << theDaemon.err();
    // The policy word outside the table never reached the delegate; the others did.
    EXPECT_EQ(count("getDNSPolicies 1 z.example.@1"), 1);
    // Recursion was asked for without a zone, so nothing stands between the policy number and the
    // @.
    EXPECT_EQ(count("getDNSPolicies 3 @1"), 1);
    EXPECT_EQ(countPrefix("getDNSPolicies"), 2);
    EXPECT_EQ(count("setDNSPolicies 0  0@1"), 1);
    // Exactly one property, and the refused subnet list never reached the delegate.
    EXPECT_EQ(count("setServerScopeOptions s NoRecursion=1@2"), 1);
    EXPECT_EQ(count("setClientSubnetRecords 1@2"), 1);
    EXPECT_EQ(countPrefix("setClientSubnetRecords"), 1);
    const std::string theLog = theDaemon.err();
    EXPECT_NE(theLog.find("Rollover key \"k1\" in zone \"z.example.\" queued by ["), std::string::npos) << theLog;
    EXPECT_NE(theLog.find("JsonCommand executed in"), std::string::npos);
}

// Texts that a client controls, namely zone names, a command name and the user name, are sent with
// line breaks in them. Each must stay inside the log record it belongs to, on the success paths
// and on the failing one.
TEST(tyCommandFamiliesDaemon, LineBreaksInRequestTextsForgeNoLogRecord) {
    TempDir theDir;
    const std::uint16_t thePort = freePort();
    const std::unique_ptr<ChildProcess> theDaemon = startTestDaemon(theDir, thePort);
    ASSERT_FALSE(HasFailure());

    // Each text field carries a line that would read as a record of its own.
    const std::string kForged = "2026-12-28 06:00:00.000 | error   | FORGED";
    // Carries the line twice, once after a bare line feed and once after a carriage return and
    // line feed, so both kinds of break are covered.
    const std::string theName = "z.example.\n" + kForged + "\r\n" + kForged;
    qvDynamicNetWriter theCloud;
    theCloud << serverInfo(7, "acct7");
    const nlohmann::json theSteps = nlohmann::json::array({
        {"call_full", 0x4019, hexOf(theCloud)},
        {"call_full", 0x402a, u32(1) + text("ctx") + text(theName)},          // a DNSSEC command
        {"call_full", 0x401f, u32(1) + text("") + text(theName)},             // ReloadZone
        {"call_full", 0x401f, u32(999) + text("") + text(theName)},           // and its failure
        {"json", "GetDNSPolicies", nlohmann::json({{"PolicyType", "Zone Transfer"}, {"ZoneName", theName}}).dump(), 1},
        {"json", "No\nSuch" + kForged, "{}", 1},
    });
    // The user name goes in with a break of its own, so records that name the user are tested
    // along with those that name the zone.
    const nlohmann::json theResult = runProtocolClient(
        "session", thePort, "--user " + shellQuote("admin\n" + kForged) + " --steps " + shellQuote(theSteps.dump()));
    ASSERT_TRUE(theResult.contains("steps")) << theResult.dump();
    ASSERT_EQ(theResult["steps"].size(), theSteps.size()) << theResult.dump();

    theDaemon->signal(SIGTERM);
    EXPECT_EQ(theDaemon->waitExit(20000), 0) << theDaemon->err();
    const ForgedLines theLines = forgedLogLines(theDaemon->err(), "FORGED", kForged);
    // front() is reached only when the check fails, and then the list has an entry: the message
    // after an EXPECT is not evaluated on success.
    EXPECT_TRUE(theLines.forged.empty()) << theLines.forged.front();
    // Keeps the check above from passing for nothing: the texts must really have been logged, at
    // least five times, for the absence of separate records to mean anything.
    EXPECT_GE(theLines.mentions, 5u) << theDaemon->err();
}
