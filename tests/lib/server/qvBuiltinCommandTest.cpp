// The commands every daemon answers, against the real daemon programs through the independent
// protocol client (tests/support/qv_client.py): Connect, Login and its claim, TestConnection,
// GetMetadata, CrashDump, and the serve loop's connection limit and encryption rule.

#include "qvDaemonTestSupport.h"
#include "support/qvClientRunner.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qvtest;
using nlohmann::json;

namespace {

std::string listeningLine(std::uint16_t inPort) {
    return "Listening started on port [" + std::to_string(inPort) + "].";
}

// A daemon in the foreground on a free loopback port, with its own data directory and preference
// file; stopped with SIGTERM at the end.
class RunningDaemon {
public:
    explicit RunningDaemon(const std::string& inProgram,
                           const std::vector<std::pair<std::string, std::string>>& inPreferences = {},
                           const std::string& inRawPreferences = std::string())
        : itsPort(freePort()) {
        ::chmod(itsDir.str().c_str(), 0755);
        std::filesystem::create_directories(dataPath());
        std::filesystem::create_directories(itsDir.file("root"));
        if (!inPreferences.empty()) writeFile(preferencePath(), preferenceFile(inPreferences));
        if (!inRawPreferences.empty()) writeFile(preferencePath(), inRawPreferences);
        itsProcess = std::make_unique<ChildProcess>(
            daemonBinary(inProgram),
            std::vector<std::string>{"-f", "-4", "-d", dataPath(), "-p", std::to_string(itsPort), "-ll", "5"},
            itsDir.str(), std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", itsDir.file("root")}});
        itsStarted = itsProcess->waitForErr(listeningLine(itsPort), 20000);
    }
    ~RunningDaemon() {
        itsProcess->signal(SIGTERM);
        itsProcess->waitExit(10000);
    }

    bool started() const { return itsStarted; }
    std::uint16_t port() const { return itsPort; }
    std::string dataPath() const { return itsDir.file("data"); }
    std::string preferencePath() const { return itsDir.file("data") + "/preferences.cfg"; }
    std::string preferences() const { return readIfExists(preferencePath()); }
    std::string log() const { return itsProcess->err(); }

    json session(const json& inSteps, const std::string& inArgs = std::string()) const {
        return runProtocolClient("session", itsPort, "--steps " + shellQuote(inSteps.dump()) + " " + inArgs);
    }

private:
    TempDir itsDir;
    std::uint16_t itsPort;
    std::unique_ptr<ChildProcess> itsProcess;
    bool itsStarted = false;
};

TEST(BuiltinCommands, EncryptedConnectLoginAndTheBuiltinsOnARealDaemon) {
    RunningDaemon theDaemon("qvupdaterd");
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const json theResult = theDaemon.session(
        json::array({{"test", 3, true}, {"test", 70000, true}, {"test", 3, false}, {"metadata"}, {"connect", true}}),
        "--fingerprint central-1");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump() << theDaemon.log();
    EXPECT_EQ(theResult["options"], json::array({1, 0, 1, 1}));

    const json& theInfo = theResult["connect"]["info"];
    EXPECT_EQ(theInfo["protocol"], 9504);
    EXPECT_EQ(theInfo["claimed"], false);
    EXPECT_EQ(theInfo["kind"], 12);
    EXPECT_EQ(theInfo["format"], 1);
    EXPECT_EQ(theInfo["version"], "25.2.0");
    EXPECT_EQ(theInfo["notReady"], false);
    EXPECT_EQ(theInfo["option"], false);
    EXPECT_EQ(theInfo["consumed"], true);
    EXPECT_FALSE(theInfo["guid"].get<std::string>().empty());
    EXPECT_FALSE(theInfo["serverGuid"].get<std::string>().empty());
    // The daemon runs in the foreground: not updatable.
    EXPECT_EQ(theInfo["updatable"], false);
    EXPECT_EQ(theResult["login"]["error"], 0);

    const json& theSteps = theResult["steps"];
    EXPECT_EQ(theSteps[0]["data_hex"], "00000003303132");
    EXPECT_TRUE(theSteps[1]["echo_ok"].get<bool>());
    EXPECT_EQ(theSteps[1]["chunks"].size(), 3u);
    EXPECT_EQ(theSteps[2]["data_hex"], "00000000");

    ASSERT_EQ(theSteps[3]["error"], 0) << theSteps[3].dump();
    const std::string theText = theSteps[3]["text"];
    const json theMetadata = json::parse(theText);
    EXPECT_EQ(theMetadata["type"], "updater");
    EXPECT_EQ(theMetadata["protocol"], "25.20");
    EXPECT_EQ(theMetadata["name"], "Pondra");
    EXPECT_EQ(theMetadata["apiBase"], "/api/v1");
    EXPECT_EQ(theMetadata["status"], "healthy");
    EXPECT_EQ(theMetadata["version"], "25.2.0");
    EXPECT_EQ(theMetadata["uid"], theInfo["guid"]);
    EXPECT_EQ(theMetadata["platform"]["uid"], theInfo["serverGuid"]);
    EXPECT_EQ(theMetadata["platform"]["arch"], "x86_64");
    EXPECT_EQ(theMetadata["build"].get<std::string>().size(), 8u);
    // Keys in ascending order, compact.
    EXPECT_EQ(theText.rfind("{\"apiBase\":", 0), 0u) << theText;
    EXPECT_LT(theText.find("\"uid\""), theText.find("\"updatable\""));

    // The same record whatever option byte the client sends; now the daemon is claimed.
    EXPECT_EQ(theSteps[4]["info"]["option"], false);
    EXPECT_EQ(theSteps[4]["info"]["claimed"], true);
    EXPECT_NE(theDaemon.preferences().find("<FingerPrint value=\"central-1\""), std::string::npos);
    // The claim is logged, the fingerprint never.
    EXPECT_NE(theDaemon.log().find("This server now belongs to the central server"), std::string::npos);
    EXPECT_EQ(theDaemon.log().find("central-1"), std::string::npos);
}

TEST(BuiltinCommands, MetadataNamesTheKindOfDaemon) {
    for (const auto& [theProgram, theType] : std::vector<std::pair<std::string, std::string>>{
             {"qvremoted", "dns"}, {"qvdhcpremoted", "dhcp"}}) {
        SCOPED_TRACE(theProgram);
        RunningDaemon theDaemon(theProgram);
        ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
        const json theResult = theDaemon.session(json::array({{"metadata"}}));
        ASSERT_EQ(theResult["steps"][0]["error"], 0) << theResult.dump();
        EXPECT_EQ(json::parse(theResult["steps"][0]["text"].get<std::string>())["type"], theType);
    }
}

TEST(BuiltinCommands, TheFirstCentralServerClaimsTheDaemon) {
    RunningDaemon theDaemon("qvupdaterd");
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const json theFirst = theDaemon.session(json::array(), "--fingerprint fp-one");
    EXPECT_EQ(theFirst["login"]["error"], 0);

    // Another fingerprint, also one that only shares a prefix: 1035, and still not logged in.
    for (const char* theOther : {"fp-two", "fp-on", "fp-one-more"}) {
        SCOPED_TRACE(theOther);
        const json theSecond =
            theDaemon.session(json::array({{"test", 3, true}}), std::string("--fingerprint ") + theOther);
        EXPECT_EQ(theSecond["login"]["error"], 1035);
        EXPECT_EQ(theSecond["login"]["message"]["text"],
                  "Unable to log onto the server \"$s\" because it is being used by another Velmora Central.");
        EXPECT_EQ(theSecond["steps"][0]["error"], 770);
    }
    const json theAgain = theDaemon.session(json::array({{"test", 3, true}}), "--fingerprint fp-one");
    EXPECT_EQ(theAgain["login"]["error"], 0);
    EXPECT_EQ(theAgain["steps"][0]["error"], 0);
}

TEST(BuiltinCommands, OfConcurrentFirstLoginsExactlyOneClaims) {
    RunningDaemon theDaemon("qvupdaterd");
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const json theResult = runProtocolClient("logins", theDaemon.port(), "--fingerprints fp-a,fp-b,fp-c,fp-d");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    int theWinners = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int theLogin = theResult["login_errors"][i];
        const int theTest = theResult["test_errors"][i];
        if (theLogin == 0) {
            ++theWinners;
            EXPECT_EQ(theTest, 0);
        } else {
            EXPECT_EQ(theLogin, 1035);
            EXPECT_EQ(theTest, 770);
        }
    }
    EXPECT_EQ(theWinners, 1) << theResult.dump();
}

TEST(BuiltinCommands, APreferenceFileReadOnlyInPartNeverLetsALoginClaim) {
    // The first element reads, the rest is no XML: the file may hold a claim we cannot see.
    const std::string theContent = "<ServerName value=\"a\" />\n<Broken value=\"b\n";
    RunningDaemon theDaemon("qvupdaterd", {}, theContent);
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const json theResult = theDaemon.session(json::array({{"connect", false}}), "--fingerprint fp-x");
    EXPECT_EQ(theResult["login"]["error"], 1031) << theResult.dump();
    EXPECT_EQ(theResult["login"]["message"]["text"], "Unable to set fingerprint on server.");
    EXPECT_EQ(theResult["steps"][0]["info"]["claimed"], false);
    EXPECT_EQ(theDaemon.preferences(), theContent);
}

TEST(BuiltinCommands, CrashDumpOnRequest) {
    {
        RunningDaemon theDaemon("qvupdaterd");
        ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
        const json theResult = theDaemon.session(json::array({{"crashdump"}}));
        ASSERT_EQ(theResult["steps"][0]["error"], 0) << theResult.dump() << theDaemon.log();
        const std::string thePath = theResult["steps"][0]["path"];
        EXPECT_TRUE(std::filesystem::exists(thePath)) << thePath;
        EXPECT_GT(theResult["steps"][0]["time"].get<std::uint32_t>(), 1700000000u);
    }
    {
        RunningDaemon theDaemon("qvupdaterd", {{"CrashDumpEnabled", "0"}});
        ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
        const json theResult = theDaemon.session(json::array({{"crashdump"}}));
        EXPECT_EQ(theResult["steps"][0]["error"], 4096) << theResult.dump();
        EXPECT_EQ(theResult["steps"][0]["message"]["text"], "Crash dumping is not enabled.");
    }
}

TEST(BuiltinCommands, AConnectionOverTheLimitCompletesTheHelloThenHears1030) {
    RunningDaemon theDaemon("qvupdaterd", {{"MaxCurrentConnections", "1"}});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const json theResult = runProtocolClient("many", theDaemon.port(), "--count 2");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    EXPECT_EQ(theResult["accepted"], 1);
    ASSERT_TRUE(theResult["last"].is_object()) << theResult.dump();
    EXPECT_EQ(theResult["last"]["type"], 5);
    EXPECT_EQ(theResult["last"]["status"], 0x01);
    EXPECT_EQ(theResult["last"]["error"], 1030);
    EXPECT_EQ(theResult["last_closed"], true);
    EXPECT_TRUE(theDaemon.log().find("Connection request from [127.0.0.1] rejected.") != std::string::npos);
}

TEST(BuiltinCommands, RequiredEncryptionRefusesAPlainSession) {
    RunningDaemon theDaemon("qvupdaterd", {{"RequireEncryption", "1"}});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const json thePlain = runProtocolClient("hello", theDaemon.port(), "--no-encrypt --wait 3");
    EXPECT_EQ(thePlain.value("closed", false), true) << thePlain.dump();
    EXPECT_FALSE(thePlain.contains("options"));
    const json theEncrypted = theDaemon.session(json::array({{"test", 3, true}}));
    EXPECT_EQ(theEncrypted["steps"][0]["error"], 0) << theEncrypted.dump();
}

}  // namespace
