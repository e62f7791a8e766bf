// The Generic delegate and its script exchange in process, against the administrator-style
// script of tests/support: what the script is given (argument and input bytes) and how each
// kind of answer comes back.

#include "tyControllerTestSupport.h"

#include "generic/tyGenericServerDelegate.h"

#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "runtime/qvThread.h"
#include "support/qvLogCapture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace qvtest;
using nlohmann::json;

namespace {

const std::string kScript = std::string(QV_SOURCE_DIR) + "/tests/support/generic_dns_script.py";

// The script's state file and its record of runs.
class ScriptWorld {
public:
    ScriptWorld() { setState(json::object()); }
    void setState(json inState) {
        inState["record"] = itsDir.file("runs.jsonl");
        writeFile(itsDir.file("state.json"), inState.dump());
    }
    // The preference names the script, with a variant of wrong answers when one is given.
    void usePreference(const std::string& inVariant = "") const {
        TestDaemon::get().setPreferences(
            {{"GenericDNSScript", std::string(systemPython()) + " " + kScript + " " + itsDir.file("state.json") +
                                      (inVariant.empty() ? "" : " --variant " + inVariant)}});
    }
    std::vector<json> runs() const {
        std::vector<json> theRuns;
        std::ifstream theFile(itsDir.file("runs.jsonl"));
        for (std::string theLine; std::getline(theFile, theLine);) theRuns.push_back(json::parse(theLine));
        return theRuns;
    }

private:
    TempDir itsDir;
};

qvResourceRecord record(const std::string& inName, std::int32_t inType, const std::string& inData) {
    return qvResourceRecord(nullptr, inName, "3600", inType, inData, "", 0, true);
}

std::string joined(const std::set<std::string>& inTexts) {
    std::string theText;
    bool theFirst = true;
    for (const std::string& t : inTexts) {
        theText += (theFirst ? "" : ",") + t;
        theFirst = false;
    }
    return theText;
}

}  // namespace

TEST(tyGenericScript, ExchangeTable) {
    tyGenericServerDelegate theDelegate(serverInfo(5, "script"));
    const qvZoneIdentifier theZone("", "gen.test", "", "");
    using Call = std::function<std::string()>;
    const Call views = [&] { return joined(theDelegate.getViews()); };
    const Call createZone = [&] {
        tyZone theNew("", "gen.test", "", zt_master, 3, "", 0, "", "", "", 0, 0, 0, 0, 0);
        theNew.setMasters({qvIPv6("192.0.2.1"), qvIPv6("2001:db8::1")});
        qvRecordCollection theRecords;
        theRecords.addRecord(record("mail", kMXRecord, "10\tmx.gen.test."), 1);
        std::vector<tyFailedRecordChange> theFailures;
        theDelegate.createZone(theNew, theRecords, true, true, theFailures);
        return std::string("created");
    };
    const Call update = [&] {
        qvRecordChangeList theChanges;
        theChanges.addCreate(record("www", kARecord, "192.0.2.7"), -1, -1, 4);
        tyZoneModInfo theInfo;
        theInfo.itsSerial = "untouched";
        bool theFailed = true;
        std::vector<tyFailedRecordChange> theFailures;
        theDelegate.updateZone(theZone, theChanges, false, theInfo, theFailed, theFailures);
        return theInfo.itsSerial + (theFailed ? " failed" : " applied");
    };
    const Call zoneInfo = [&] {
        tyZone theFound;
        return std::string(theDelegate.getZoneInfo(theZone, theFound, true) ? "found" : "none");
    };

    struct Case {
        const char* name;
        const char* variant;  // nullptr: no preference at all
        json state;
        Call call;
        std::string result;  // the call's answer, or the error's code and text
        std::string input;   // the exact request text; empty: not looked at
    };
    const json theViews = {{"views", {"b", "a", "b", ""}}};
    const std::vector<Case> theCases = {
        {"a method without parameters", "", theViews, views, ",a,b", R"({"method":"GetViews"})"},
        {"no views member", "", json::object(), views, "", ""},
        {"a non-zero exit with a valid result", "exit3", json::object(), views, "v", ""},
        {"nothing printed", "empty", json::object(), views, "1793 Error while parsing result.", ""},
        {"a warning before the JSON", "warning", theViews, views, "1793 Error while parsing result.", ""},
        {"two objects", "two", json::object(), views, "1793 Error while parsing result.", ""},
        {"error as an empty object", "error-empty", json::object(), views, "262 Unknown error occurred.", ""},
        {"error with a null message", "error-null", json::object(), views, "262 Unknown error occurred.", ""},
        {"error as a string", "error-string", json::object(), views, "262 Unknown error occurred.", ""},
        {"error with a message", "error-message", json::object(), views, "262 zone store is locked.", ""},
        {"no script configured", nullptr, json::object(), views, "262 Missing generic DNS script definition.", ""},
        {"records with TABs, addresses and flags", "echo", json::object(), createZone, "created",
         R"({"method":"CreateZone","params":{"view":"","name":"gen.test.","type":"Master","dynamic":"1",)"
         R"("masters":["192.0.2.1","2001:db8::1"],"dnsRecords":[{"name":"mail","type":"MX","ttl":"3600",)"
         R"("data":"10\tmx.gen.test.","comment":""}]}})"},
        {"a created record and its empty before, no result back", "bare", json::object(), update, "untouched failed",
         R"({"method":"UpdateZone","params":{"view":"","name":"gen.test.","replaceZone":"0","dnsRecordChanges":[)"
         R"({"type":"AddDNSRecord","changeIndex":"4","dnsRecordBefore":{"name":"","type":"Comment","ttl":"",)"
         R"("data":"","comment":""},"dnsRecordAfter":{"name":"www","type":"A","ttl":"3600",)"
         R"("data":"192.0.2.7","comment":""}}]}})"},
        {"a zone the script does not know", "", json::object(), zoneInfo, "none",
         R"({"method":"GetZone","params":{"view":"","name":"gen.test."}})"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        ScriptWorld theWorld;
        theWorld.setState(theCase.state);
        if (theCase.variant)
            theWorld.usePreference(theCase.variant);
        else
            TestDaemon::get().setPreferences({});
        std::string theResult;
        try {
            theResult = theCase.call();
        } catch (const qvException& e) {
            theResult = std::to_string(e.getCode()) + " " + e.what();
        }
        EXPECT_EQ(theResult, theCase.result);
        const std::vector<json> theRuns = theWorld.runs();
        if (!theCase.variant) {
            EXPECT_TRUE(theRuns.empty());
            continue;
        }
        ASSERT_EQ(theRuns.size(), 1u);
        EXPECT_EQ(theRuns[0]["argv"].size(), 1u) << theRuns[0].dump();
        if (!theCase.input.empty()) {
            EXPECT_EQ(theRuns[0]["input"], theCase.input);
        }
    }
    TestDaemon::get().setPreferences({});
}

TEST(tyGenericScript, StopOfTheCallingThreadEndsASleepingScript) {
    ScriptWorld theWorld;
    theWorld.usePreference("sleep");
    tyGenericServerDelegate theDelegate(serverInfo(5, "script"));
    class Caller : public qvThread {
    public:
        explicit Caller(tyGenericServerDelegate& inDelegate) : itsDelegate(inDelegate) {}
        ~Caller() override { stopAndJoin(); }
        std::string itsResult;

    protected:
        void run() override {
            try {
                itsDelegate.getViews();
                itsResult = "returned";
            } catch (const qvException& e) {
                itsResult = std::to_string(e.getCode()) + " " + e.what();
            }
        }

    private:
        tyGenericServerDelegate& itsDelegate;
    };
    const auto theStart = std::chrono::steady_clock::now();
    {
        Caller theCaller(theDelegate);
        theCaller.start();
        // The script is running once it has recorded its run.
        for (int i = 0; i < 400 && theWorld.runs().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(theWorld.runs().size(), 1u);
        theCaller.stopAndJoin();
        EXPECT_EQ(theCaller.itsResult.rfind("262 Error while starting <", 0), 0u) << theCaller.itsResult;
    }
    // Well before the script's own minute is over.
    EXPECT_LT(std::chrono::steady_clock::now() - theStart, std::chrono::seconds(40));
    ::kill(theWorld.runs()[0]["pid"].get<int>(), SIGKILL);
    TestDaemon::get().setPreferences({});
}

TEST(tyGenericDelegate, InitializeReadsTypeAndStatus) {
    struct Case {
        const char* name;
        json state;
        bool configured;
        std::string result;  // "true", "false", or the error's code
        std::string product;
        const char* suffix;  // the initialisation line's ending; nullptr: no such line
    };
    const std::vector<Case> theCases = {
        {"a status word in other case", {{"productType", "zonekeeper 2"}, {"serviceStatus", "RUNNING"}}, true,
         "true", "zonekeeper 2", "initialized."},
        {"impaired counts as up, no type", {{"serviceStatus", "impaired"}}, true, "true", "Unknown", "initialized."},
        {"stopped", {{"serviceStatus", "stopped"}}, true, "true", "Unknown", "initialized, service status is down."},
        {"a word outside the table", {{"serviceStatus", "sideways"}}, true, "false", "Unknown", nullptr},
        {"no script", json::object(), false, "false", "Generic", nullptr},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        ScriptWorld theWorld;
        theWorld.setState(theCase.state);
        if (theCase.configured)
            theWorld.usePreference();
        else
            TestDaemon::get().setPreferences({});
        LogCapture theCapture;
        CapturedLog& theLog = theCapture.log();
        tyGenericServerDelegate theDelegate(serverInfo(5, "script"));
        std::string theResult;
        try {
            theResult = theDelegate.initialize() ? "true" : "false";
        } catch (const qvException& e) {
            theResult = std::to_string(e.getCode());
        }
        EXPECT_EQ(theResult, theCase.result);
        tyServerInfo theInfo;
        theDelegate.getServerInfo(theInfo);
        EXPECT_EQ(theInfo.productName, theCase.product);
        EXPECT_EQ(theInfo.serviceCode, 11);
        EXPECT_EQ(theLog.contains("Adding generic DNS server, using script: "), theCase.configured) << theLog.all();
        if (theCase.suffix)
            EXPECT_TRUE(theLog.contains(std::string("Generic server delegate ") + theCase.suffix)) << theLog.all();
        else
            EXPECT_FALSE(theLog.contains("Generic server delegate initialized")) << theLog.all();
    }

    // A failing script run is the initialisation's error.
    ScriptWorld theWorld;
    theWorld.usePreference("error-message");
    tyGenericServerDelegate theDelegate(serverInfo(5, "script"));
    try {
        theDelegate.initialize();
        ADD_FAILURE() << "initialize succeeded";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 2308);
        EXPECT_STREQ(e.what(), "Could not initialize server controller: zone store is locked.");
    }
    TestDaemon::get().setPreferences({});
}

TEST(tyGenericDelegate, RefusalsAndZoneReplies) {
    tyGenericServerDelegate theDelegate(serverInfo(5, "script"));
    const struct {
        const char* name;
        std::function<void()> call;
        const char* text;
    } theRefusals[] = {
        {"reloadServer", [&] { theDelegate.reloadServer(true); },
         "Reloading server is not supported for this type of server."},
        {"flushEntryFromCache", [&] { theDelegate.flushEntryFromCache("a", "", false); },
         "Reloading server is not supported for this type of server."},
        {"reloadZone", [&] { theDelegate.reloadZone("", "gen.test."); },
         "Reloading server is not supported for this type of server."},
        {"enableZone", [&] { theDelegate.enableZone("", "gen.test.", false); },
         "Enabling/Disabling zone is not supported for this type of server."},
    };
    for (const auto& theRefusal : theRefusals) {
        SCOPED_TRACE(theRefusal.name);
        try {
            theRefusal.call();
            ADD_FAILURE() << "no refusal";
        } catch (const qvException& e) {
            EXPECT_EQ(e.getCode(), 771);
            EXPECT_STREQ(e.what(), theRefusal.text);
        }
    }

    // Zone objects: the type by the naming style, the final dot, the dynamic flag, the serial.
    ScriptWorld theWorld;
    theWorld.setState({{"server", "127.0.0.1"}, {"port", 9},
                       {"zones", {{{"name", "plain.test"}},
                                  {{"name", "dyn.test."}, {"view", "inside"}, {"type", "Slave"}, {"dynamic", "true"}},
                                  {{"name", "odd.test."}, {"type", "Primary"}, {"dynamic", nullptr}}}}});
    theWorld.usePreference();
    std::vector<tyZone> theZones;
    theDelegate.getZones(theZones, false, false, false);
    ASSERT_EQ(theZones.size(), 3u);
    EXPECT_EQ(theZones[0].getZoneID().name(), "plain.test.");
    EXPECT_EQ(theZones[0].getZoneType(), zt_master);
    EXPECT_EQ(theZones[0].getUpdateMode(), 1);
    EXPECT_EQ(theZones[1].getZoneID().view(), "inside");
    EXPECT_EQ(theZones[1].getZoneType(), zt_slave);
    EXPECT_EQ(theZones[1].getUpdateMode(), 3);
    EXPECT_EQ(theZones[2].getZoneType(), zt_unknown);
    EXPECT_EQ(theZones[2].getUpdateMode(), 1);
    for (const tyZone& theZone : theZones) {
        EXPECT_TRUE(theZone.getTimestamp().isEmpty());
        EXPECT_EQ(theZone.getSerial(), "");  // nothing answers on port 9
    }
    tyZone theFound;
    EXPECT_TRUE(theDelegate.getZoneInfo(qvZoneIdentifier("inside", "dyn.test", "", ""), theFound, false));
    EXPECT_EQ(theFound.getZoneID().name(), "dyn.test.");
    EXPECT_EQ(theFound.getZoneType(), zt_slave);

    // Records: type names without regard to case, an unknown one as a comment entry, no SOA and
    // so no serial.
    theWorld.setState({{"records", {{{"name", "www"}, {"type", "a"}, {"ttl", "60"}, {"data", "192.0.2.1"}},
                                    {{"name", "x"}, {"type", "NOPE"}}}}});
    qvRecordCollection theRecords;
    tyZoneModInfo theModInfo;
    theModInfo.itsSerial = "old";
    theDelegate.getZone(qvZoneIdentifier("", "gen.test", "", ""), theRecords, false, theModInfo, false);
    ASSERT_EQ(theRecords.recordCount(), 2u);
    EXPECT_EQ(theRecords.getDomainName(), "gen.test.");
    EXPECT_EQ(theRecords.getRecord(0, kAnyRecordType, 0)->type(), kARecord);
    EXPECT_EQ(theRecords.getRecord(0, kAnyRecordType, 0)->ttl(), "60");
    EXPECT_EQ(theRecords.getRecord(1, kAnyRecordType, 0)->type(), kUnknownRecord);
    EXPECT_EQ(theModInfo.itsSerial, "");

    theWorld.setState({{"zones", {{{"name", "bad.test."}, {"dynamic", "maybe"}}}}});
    theZones.clear();
    EXPECT_THROW(theDelegate.getZones(theZones, false, true, true), qvException);
    TestDaemon::get().setPreferences({});
}

// The records are read while the script writes them: an answer cut short, a script that dies or
// writes in slow pieces, a late "error", and deep nesting get what the whole text read at once
// got, and a run that fails leaves the collection as it was.
TEST(tyGenericDelegate, RecordsAreReadAsTheScriptWritesThem) {
    const std::string theTwo =
        R"({"result": {"dnsRecords": [{"name": "www", "type": "A", "ttl": "60", "data": "192.0.2.1"}, )"
        R"({"name": "t\u00e9\"x", "type": "txt", "data": "\"a b\"\t\"c\\\\d\""}]}})";
    std::string theDeep = R"({"result":{"dnsRecords":[{"name":"deep","type":"A","data":"192.0.2.9","x":)";
    for (int i = 0; i < 252; ++i) theDeep += "[";
    for (int i = 0; i < 252; ++i) theDeep += "]";
    theDeep += "}]}}";
    const std::string theTooDeep = std::string(theDeep).insert(theDeep.find('['), "[").insert(theDeep.rfind(']'), "]");
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool die;
        std::string result;  // "name type ttl data|" per record, or the error's code and text
    };
    const std::vector<Case> theCases = {
        {"in slow pieces cut inside names, escapes and numbers",
         {theTwo.substr(0, 31), theTwo.substr(31, 50), theTwo.substr(81, 40), theTwo.substr(121)}, false,
         "www A 60 192.0.2.1|t\xC3\xA9\"x TXT  \"a b\"\t\"c\\\\d\"|"},
        {"cut inside a record", {theTwo.substr(0, 100)}, false, "1793 Error while parsing result."},
        {"cut after the last record", {theTwo.substr(0, theTwo.size() - 2)}, false, "1793 Error while parsing result."},
        {"a script that dies half way", {theTwo.substr(0, 90), theTwo.substr(90, 40)}, true,
         "1793 Error while parsing result."},
        {"a script that dies after its answer", {theTwo}, true, "www A 60 192.0.2.1|t\xC3\xA9\"x TXT  \"a b\"\t\"c\\\\d\"|"},
        {"an error after the records", {theTwo.substr(0, theTwo.size() - 1), R"(, "error": {"message": "late"}})"},
         false, "262 late."},
        {"nesting at the bound", {theDeep}, false, "deep A  192.0.2.9|"},
        {"nesting past the bound", {theTooDeep}, false, "1793 Error while parsing result."},
    };
    tyGenericServerDelegate theDelegate(serverInfo(5, "script"));
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        ScriptWorld theWorld;
        theWorld.setState({{"pieces", theCase.pieces}, {"pause", 0.2}, {"die", theCase.die}});
        theWorld.usePreference("pieces");
        // Read into the collection, and handed on one by one as GetZone takes them.
        for (const bool theHandedOn : {false, true}) {
            SCOPED_TRACE(theHandedOn ? "handed on" : "collected");
            qvRecordCollection theRecords;
            tyZoneModInfo theModInfo;
            std::string theResult;
            const auto summary = [&](const qvResourceRecord& r) {
                theResult += r.name() + " " + recordTypeName(r.type()) + " " + r.ttl() + " " + r.data() + "|";
            };
            try {
                const qvZoneIdentifier theZone("", "gen.test", "", "");
                if (theHandedOn) {
                    theDelegate.streamZone(theZone, theRecords, false, theModInfo, false, summary);
                    EXPECT_EQ(theRecords.recordCount(), 0u);
                } else {
                    theDelegate.getZone(theZone, theRecords, false, theModInfo, false);
                    for (std::uint32_t i = 0; i < theRecords.recordCount(); ++i)
                        summary(*theRecords.getRecord(i, kAnyRecordType, 0));
                }
            } catch (const qvException& e) {
                theResult = std::to_string(e.getCode()) + " " + e.what();
                EXPECT_EQ(theRecords.recordCount(), 0u);
                EXPECT_EQ(theRecords.getDomainName(), "");
            }
            EXPECT_EQ(theResult, theCase.result);
        }
    }
    TestDaemon::get().setPreferences({});
}
