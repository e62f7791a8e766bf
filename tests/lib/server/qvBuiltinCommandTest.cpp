// The commands every daemon answers, against the real daemon programs through the independent
// protocol client (tests/support/qv_client.py): Connect, Login and its claim, TestConnection,
// GetMetadata, CrashDump, and the serve loop's connection limit and encryption rule.

#include "qvDaemonTestSupport.h"
#include "support/qvClientRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

using namespace qvtest;
using nlohmann::json;

namespace {

std::string listeningLine(std::uint16_t inPort) {
    return "Listening started on port [" + std::to_string(inPort) + "].";
}

// A network namespace of the daemon's own in which every address of the prefixes (each a /64) is
// the host's, so that clients may connect from any of them.
struct OwnNetwork {
    std::vector<std::string> itsLocalPrefixes;
};

// A daemon in the foreground on a free loopback port, with its own data directory and preference
// file; stopped with SIGTERM at the end.
class RunningDaemon {
public:
    explicit RunningDaemon(const std::string& inProgram,
                           const std::vector<std::pair<std::string, std::string>>& inPreferences = {},
                           const std::string& inRawPreferences = std::string(),
                           const std::map<std::string, std::string>& inEnvironment = {})
        : itsPort(freePort()) {
        prepare(inPreferences, inRawPreferences);
        itsProcess = std::make_unique<ChildProcess>(daemonBinary(inProgram), arguments("-4"), itsDir.str(),
                                                    environment(inEnvironment));
        itsStarted = itsProcess->waitForErr(listeningLine(itsPort));
    }
    // Listening on IPv6 in a network namespace of its own; client() runs there.
    RunningDaemon(const std::string& inProgram, const std::vector<std::pair<std::string, std::string>>& inPreferences,
                  const OwnNetwork& inNetwork)
        : itsPort(freePort()) {
        prepare(inPreferences, std::string());
        std::string theScript = "ip link set lo up && sysctl -qw net.ipv6.ip_nonlocal_bind=1";
        for (const std::string& thePrefix : inNetwork.itsLocalPrefixes)
            theScript += " && ip -6 route add local " + thePrefix + "/64 dev lo";
        theScript += " && exec \"$0\" \"$@\"";
        std::vector<std::string> theArguments = {"--net", "/bin/sh", "-c", theScript, daemonBinary(inProgram)};
        for (const std::string& theArgument : arguments("-6")) theArguments.push_back(theArgument);
        itsProcess = std::make_unique<ChildProcess>("/usr/bin/unshare", theArguments, itsDir.str(), environment({}));
        itsStarted = itsProcess->waitForErr(listeningLine(itsPort));
        itsWrapper = "nsenter --net=/proc/" + std::to_string(itsProcess->pid()) + "/ns/net";
    }
    ~RunningDaemon() {
        itsProcess->signal(SIGTERM);
        itsProcess->waitExit(10000);
    }

    std::map<std::string, std::string> environment(std::map<std::string, std::string> inExtra) const {
        inExtra["VELMORA_DATA_ROOT"] = itsDir.file("root");
        return inExtra;
    }

    bool started() const { return itsStarted; }
    std::uint16_t port() const { return itsPort; }
    std::string dataPath() const { return itsDir.file("data"); }
    std::string preferencePath() const { return itsDir.file("data") + "/preferences.cfg"; }
    std::string preferences() const { return readIfExists(preferencePath()); }
    std::string log() const { return itsProcess->err(); }
    pid_t pid() const { return itsProcess->pid(); }
    // Running, and no zombie.
    bool alive() const {
        const std::string theStat = readIfExists("/proc/" + std::to_string(pid()) + "/stat");
        const auto theClose = theStat.rfind(')');
        return processAlive(pid()) && theClose != std::string::npos && theStat.size() > theClose + 2 &&
               theStat[theClose + 2] != 'Z';
    }
    // Resident memory in KiB, 0 when unknown.
    std::uint64_t residentKiB() const {
        const std::string theStatus = readIfExists("/proc/" + std::to_string(pid()) + "/status");
        const auto theLine = theStatus.find("VmRSS:");
        return theLine == std::string::npos ? 0 : std::stoull(theStatus.substr(theLine + 6));
    }
    std::string dir() const { return itsDir.str(); }

    // A scenario of the protocol client where the daemon's network is.
    json client(const std::string& inScenario, const std::string& inArgs) const {
        return runProtocolClient(inScenario, itsPort, inArgs, itsWrapper);
    }

    json session(const json& inSteps, const std::string& inArgs = std::string()) const {
        return runProtocolClient("session", itsPort, "--steps " + shellQuote(inSteps.dump()) + " " + inArgs);
    }

private:
    void prepare(const std::vector<std::pair<std::string, std::string>>& inPreferences,
                 const std::string& inRawPreferences) {
        ::chmod(itsDir.str().c_str(), 0755);
        std::filesystem::create_directories(dataPath());
        std::filesystem::create_directories(itsDir.file("root"));
        if (!inPreferences.empty()) writeFile(preferencePath(), preferenceFile(inPreferences));
        if (!inRawPreferences.empty()) writeFile(preferencePath(), inRawPreferences);
    }
    std::vector<std::string> arguments(const char* inFamily) const {
        return {"-f", inFamily, "-d", dataPath(), "-p", std::to_string(itsPort), "-ll", "5"};
    }

    TempDir itsDir;
    std::uint16_t itsPort;
    std::unique_ptr<ChildProcess> itsProcess;
    bool itsStarted = false;
    std::string itsWrapper;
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

// --- connections that do not log in --------------------------------------------------------------

std::size_t occurrences(const std::string& inText, const std::string& inPart) {
    std::size_t theCount = 0;
    for (std::size_t thePos = inText.find(inPart); thePos != std::string::npos; thePos = inText.find(inPart, thePos + 1))
        ++theCount;
    return theCount;
}

// Two hundred peers that complete the hello and Connect and then only send keep-alives, as many
// as the DNS controller's connection limit, hold a budget of their own: the central server still
// logs in and is served beside them.
TEST(ConnectionsBeforeLogin, PeersThatNeverLogInLeaveTheCentralServerItsSlot) {
    RunningDaemon theDaemon("qvremoted");
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const json theResult =
        runProtocolClient("squatters", theDaemon.port(), "--count 200 --wait 3 --fingerprint central-1");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    EXPECT_EQ(theResult["good"]["login"], 0) << theResult.dump() << theDaemon.log();
    EXPECT_EQ(theResult["good"]["test"], 0) << theResult.dump();
    // The newest of them keep the budget ("MaxConnectionsBeforeLogin", 64); each newcomer
    // closed the oldest.
    EXPECT_LE(theResult["still_open"].get<int>(), 64) << theResult.dump();
    EXPECT_EQ(occurrences(theDaemon.log(), "\"MaxConnectionsBeforeLogin\""), 1u) << theDaemon.log();
    EXPECT_TRUE(theDaemon.alive());
}

TEST(ConnectionsBeforeLogin, AConnectionThatDoesNotLogInInTimeIsClosed) {
    RunningDaemon theDaemon("qvupdaterd", {{"LoginDeadline", "1500"}});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    // Logged in, it outlives the deadline; not logged in, it is closed, answered until then.
    const json theLoggedIn = theDaemon.session(json::array({{"sleep", 2.5}, {"test", 3, true}}));
    EXPECT_EQ(theLoggedIn["steps"][0]["error"], 0) << theLoggedIn.dump();
    for (int i = 0; i < 2; ++i) {
        const json theIdle =
            theDaemon.session(json::array({{"connect", false}, {"closed_within", 6}}), "--no-login");
        EXPECT_EQ(theIdle["steps"][0]["error"], 0) << theIdle.dump();
        EXPECT_EQ(theIdle["steps"][1]["closed"], true) << theIdle.dump();
    }
    EXPECT_EQ(occurrences(theDaemon.log(), "\"LoginDeadline\""), 1u) << theDaemon.log();
}

// Failed Logins are logged with the peer's address and never what it presented; after three the
// answers to a peer's further failed attempts wait, longer each time, and the right fingerprint
// is answered at once.
TEST(ConnectionsBeforeLogin, RepeatedFailedLoginsAreDelayedNeverLockedOut) {
    RunningDaemon theDaemon("qvupdaterd", {{"FailedLoginDelay", "800"}});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    ASSERT_EQ(theDaemon.session(json::array(), "--fingerprint fp-owner")["login"]["error"], 0);
    const json theResult =
        runProtocolClient("attempts", theDaemon.port(), "--fingerprints fp-guess,fp-guess,fp-guess,fp-guess,fp-owner");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    const json& theAttempts = theResult["attempts"];
    ASSERT_EQ(theAttempts.size(), 5u) << theResult.dump();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(theAttempts[i]["error"], 1035) << theResult.dump();
    EXPECT_GE(theAttempts[3]["seconds"].get<double>(), 0.8) << theResult.dump();
    EXPECT_EQ(theAttempts[4]["error"], 0) << theResult.dump();
    EXPECT_LT(theAttempts[4]["seconds"].get<double>(), 0.8) << theResult.dump();
    const std::string theLog = theDaemon.log();
    EXPECT_EQ(occurrences(theLog, "failed: another fingerprint"), 4u) << theLog;
    EXPECT_NE(theLog.find("Login from [anonymous 127.0.0.1:"), std::string::npos) << theLog;
    EXPECT_EQ(theLog.find("fp-guess"), std::string::npos) << theLog;
    EXPECT_EQ(theLog.find("fp-owner"), std::string::npos) << theLog;
    // A Login that succeeded forgets the failures.
    const json theAgain = runProtocolClient("attempts", theDaemon.port(), "--fingerprints fp-owner");
    ASSERT_EQ(theAgain["attempts"].size(), 1u) << theAgain.dump();
    EXPECT_EQ(theAgain["attempts"][0]["error"], 0);
    EXPECT_LT(theAgain["attempts"][0]["seconds"].get<double>(), 0.8) << theAgain.dump();
}

// Failed Logins count by the address the budget before Login counts by: from a /64, every guess
// after the third waits whatever address of it the guess comes from; another /64 has its own
// three, and the right fingerprint from the first /64 forgets its failures.
TEST(ConnectionsBeforeLogin, FailedLoginsFromOneSlash64AreDelayedAsOneAddress) {
    RunningDaemon theDaemon("qvupdaterd", {{"FailedLoginDelay", "800"}}, OwnNetwork{{"fd00:87:1::", "fd00:87:2::"}});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const json theResult = theDaemon.client(
        "attempts",
        "--host ::1 --fingerprints fp-owner,fp-guess,fp-guess,fp-guess,fp-guess,fp-guess,fp-guess,fp-owner,fp-guess "
        "--sources fd00:87:2::9,fd00:87:1::1,fd00:87:1::2,fd00:87:1:0:5:6:7:8,fd00:87:1::4,fd00:87:2::1,"
        "fd00:87:1:0:ffff::1,fd00:87:1::7,fd00:87:1::8");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    const json& theAttempts = theResult["attempts"];
    ASSERT_EQ(theAttempts.size(), 9u) << theResult.dump();
    struct Expected {
        int itsError;
        bool itsDelayed;
    };
    const Expected theExpected[] = {{0, false},    {1035, false}, {1035, false}, {1035, false}, {1035, true},
                                    {1035, false}, {1035, true},  {0, false},    {1035, false}};
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(theAttempts[i]["error"], theExpected[i].itsError) << theResult.dump();
        const double theSeconds = theAttempts[i]["seconds"].get<double>();
        EXPECT_EQ(theSeconds >= 0.8, theExpected[i].itsDelayed) << theSeconds << " s: " << theResult.dump();
    }
    EXPECT_NE(theDaemon.log().find("Login from [anonymous [fd00:87:1::4]:"), std::string::npos) << theDaemon.log();
}

// A flood spread so that every address holds one connection, as the central server's own waiting
// connection does: the newcomers push out the flood's, never that of the address that logged in.
TEST(ConnectionsBeforeLogin, ASpreadFloodPushesOutItsOwnBeforeAnAddressThatLoggedIn) {
    RunningDaemon theDaemon("qvremoted", {{"MaxConnectionsBeforeLogin", "3"}});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    // The central server's address is the lowest of all, first in any order by address.
    const json theResult = runProtocolClient(
        "spread", theDaemon.port(),
        "--fingerprint central-1 --source 127.0.0.2 --sources 127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    EXPECT_EQ(theResult["first_login"], 0) << theResult.dump();
    EXPECT_EQ(theResult["central"], "open") << theResult.dump() << theDaemon.log();
    EXPECT_EQ(theResult["login"], 0) << theResult.dump();
    EXPECT_EQ(theResult["test"], 0) << theResult.dump();
    EXPECT_EQ(theResult["closed"], 3) << theResult.dump();
}

// A peer on another address (127.0.0.2) that opens connections as fast as it can, with the hello
// and Connect, and holds them: the central server on 127.0.0.1 logs in and is served every time,
// one connection after another and 32 at once, and the flood's connections closed for its own
// newcomers hear 1030.
TEST(ConnectionsBeforeLogin, AFloodFromAnotherAddressOnlyPushesOutItsOwn) {
    struct Case {
        const char* itsName;
        int itsRounds;
        int itsBurst;
    };
    for (const Case& theCase : {Case{"one at a time", 20, 1}, Case{"32 at once", 3, 32}}) {
        SCOPED_TRACE(theCase.itsName);
        RunningDaemon theDaemon("qvremoted");
        ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
        const json theResult = runProtocolClient(
            "flood", theDaemon.port(),
            "--source 127.0.0.2 --threads 16 --count " + std::to_string(theCase.itsRounds) + " --burst " +
                std::to_string(theCase.itsBurst) + " --fingerprint central-1");
        ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
        ASSERT_EQ(theResult["rounds"].size(), static_cast<std::size_t>(theCase.itsRounds * theCase.itsBurst))
            << theResult.dump();
        for (const json& theRound : theResult["rounds"])
            EXPECT_EQ(theRound, json({{"connect", 0}, {"login", 0}, {"test", 0}})) << theResult.dump();
        // The flood did fill the budget and was closed with the report of a full server.
        EXPECT_GT(theResult["made"].get<int>(), 64) << theResult.dump();
        EXPECT_GT(theResult["reports"].get<int>(), 0) << theResult.dump();
        EXPECT_TRUE(theDaemon.alive());
    }
}

// The central server opening 32 connections at once, with no one else connecting: all log in.
TEST(ConnectionsBeforeLogin, ABurstOfTheCentralServersConnectionsAllLogIn) {
    RunningDaemon theDaemon("qvremoted");
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const json theResult = runProtocolClient("burst", theDaemon.port(), "--count 32 --fingerprint central-1");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    ASSERT_EQ(theResult["results"].size(), 32u) << theResult.dump();
    for (const json& theOne : theResult["results"])
        EXPECT_EQ(theOne, json({{"connect", 0}, {"login", 0}, {"test", 0}})) << theResult.dump() << theDaemon.log();
}

// Within one address the least advanced connection makes room, whatever its age: first the one
// whose failed Login waits for its answer, then the one that has only done its hello; each hears
// 1030, the one that has connected stays.
TEST(ConnectionsBeforeLogin, TheLeastAdvancedConnectionMakesRoom) {
    RunningDaemon theDaemon("qvupdaterd", {{"MaxConnectionsBeforeLogin", "3"}, {"FailedLoginDelay", "5000"}});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    ASSERT_EQ(theDaemon.session(json::array(), "--fingerprint fp-owner")["login"]["error"], 0);
    const json theResult = runProtocolClient("progress", theDaemon.port(), "--guess fp-guess");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    EXPECT_EQ(theResult["newcomer1"], 0) << theResult.dump();
    EXPECT_EQ(theResult["newcomer2"], 0) << theResult.dump();
    EXPECT_EQ(theResult["after1"], json({{"delayed", "1030"}, {"opened", "open"}, {"connected", "open"}}))
        << theResult.dump() << theDaemon.log();
    EXPECT_EQ(theResult["after2"], json({{"delayed", "closed"}, {"opened", "1030"}, {"connected", "open"}}))
        << theResult.dump() << theDaemon.log();
}

// Ten failed Logins from the address at once: the first three are answered at once, the others
// later each, but none after the connection's "LoginDeadline"; the right fingerprint from the
// same address then is answered at once.
TEST(ConnectionsBeforeLogin, TheRightFingerprintNeverWaitsOutOtherFailures) {
    RunningDaemon theDaemon("qvupdaterd", {{"FailedLoginDelay", "400"}, {"LoginDeadline", "3000"}});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    ASSERT_EQ(theDaemon.session(json::array(), "--fingerprint fp-owner")["login"]["error"], 0);
    const json theResult = runProtocolClient("guesses", theDaemon.port(),
                                             "--count 10 --guess fp-guess --fingerprint fp-owner");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    ASSERT_EQ(theResult["guesses"].size(), 10u) << theResult.dump();
    int theAtOnce = 0;
    double theSlowest = 0;
    for (const json& theGuess : theResult["guesses"]) {
        ASSERT_TRUE(theGuess.is_object()) << theResult.dump();
        EXPECT_EQ(theGuess["error"], 1035) << theResult.dump();
        const double theSeconds = theGuess["seconds"].get<double>();
        if (theSeconds < 0.3) ++theAtOnce;
        theSlowest = std::max(theSlowest, theSeconds);
    }
    EXPECT_EQ(theAtOnce, 3) << theResult.dump();
    // The last ones would wait 6.4 and 12.8 s: the deadline holds them to under 3 s from the accept.
    EXPECT_GT(theSlowest, 1.5) << theResult.dump();
    EXPECT_LT(theSlowest, 3.0) << theResult.dump();
    EXPECT_EQ(theResult["right"]["error"], 0) << theResult.dump();
    EXPECT_LT(theResult["right"]["seconds"].get<double>(), 1.0) << theResult.dump();
    EXPECT_EQ(theResult["test"], 0) << theResult.dump();
}

// --- hostile input -----------------------------------------------------------------------------

std::string hexOf(const std::string& inBytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string theText;
    for (const unsigned char c : inBytes) {
        theText += kDigits[c >> 4];
        theText += kDigits[c & 15];
    }
    return theText;
}

std::string be32(std::uint32_t inValue) {
    std::string theBytes;
    for (int theShift : {24, 16, 8, 0}) theBytes += static_cast<char>((inValue >> theShift) & 0xFF);
    return theBytes;
}

std::string text(const std::string& inText) { return inText + std::string(1, '\0'); }

// What a case may be answered with: an error code above 0, success, the connection closed, or
// nothing at all for a packet the protocol drops.
enum class Answer { kError, kSuccess, kClosed, kSilent, kErrorOrSuccess };

struct HostileCase {
    std::string itsName;
    json itsCase;
    Answer itsAnswer;
};

json packet(int inRefId, int inType, int inStatus, const std::string& inPayload, int inError = 0) {
    return json::array({inRefId, inType, inStatus, inError, hexOf(inPayload)});
}

HostileCase request(const std::string& inName, int inType, const std::string& inPayload, Answer inAnswer,
                    bool inLogin = true) {
    return {inName,
            {{"name", inName}, {"login", inLogin}, {"packets", json::array({packet(1, inType, 0x0B, inPayload)})}},
            inAnswer};
}

bool answerMatches(const json& inAnswer, Answer inExpected) {
    switch (inExpected) {
        case Answer::kError: return inAnswer.is_number() && inAnswer.get<int>() > 0;
        case Answer::kSuccess: return inAnswer.is_number() && inAnswer.get<int>() == 0;
        case Answer::kClosed: return inAnswer == "closed";
        case Answer::kSilent: return inAnswer == "silent";
        case Answer::kErrorOrSuccess: return inAnswer.is_number();
    }
    return false;
}

// Runs the cases against the daemon from a fresh connection each, while one logged-in connection
// stays open and must be served after every case; the daemon must live through all of them.
void runHostileCases(const RunningDaemon& inDaemon, const std::vector<HostileCase>& inCases) {
    json theSteps = json::array();
    for (const HostileCase& theCase : inCases) theSteps.push_back(theCase.itsCase);
    const std::string theFile = inDaemon.dir() + "/hostile-cases.json";
    writeFile(theFile, theSteps.dump());
    const json theResult =
        runProtocolClient("hostile", inDaemon.port(), "--wait 3 --fingerprint central-h --steps @" + theFile);
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump() << inDaemon.log();
    ASSERT_EQ(theResult["good_login"], 0) << theResult.dump();
    ASSERT_EQ(theResult["cases"].size(), inCases.size()) << theResult.dump();
    for (std::size_t i = 0; i < inCases.size(); ++i) {
        const json& theOutcome = theResult["cases"][i];
        SCOPED_TRACE(inCases[i].itsName);
        EXPECT_TRUE(answerMatches(theOutcome["answer"], inCases[i].itsAnswer)) << theOutcome.dump();
        EXPECT_TRUE(theOutcome["good_ok"].get<bool>()) << theOutcome.dump();
    }
    EXPECT_TRUE(inDaemon.alive()) << inDaemon.log();
}

// A TestConnection payload whose blob length word is 0xFFFFFFFC once killed the daemon: the
// length plus 4 wrapped in 32 bits and about 4 GiB were copied.
TEST(HostileInput, TheBlobLengthThatWrappedNoLongerCrashesTheDaemon) {
    RunningDaemon theDaemon("qvremoted");
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const std::string theNineBytes = std::string(1, '\1') + be32(0xFFFFFFFCu) + be32(0);
    ASSERT_EQ(theNineBytes.size(), 9u);
    runHostileCases(theDaemon, {request("TestConnection 0xFFFFFFFC", 44, theNineBytes, Answer::kError)});
}

TEST(HostileInput, EveryBuiltinCommandAnswersOrClosesAndOthersAreServed) {
    RunningDaemon theDaemon("qvremoted");
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const std::string theEcho(1, '\1');
    std::vector<HostileCase> theCases;
    // TestConnection: flag and blob.
    for (const std::uint32_t theLength : {0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu, 5u})
        theCases.push_back(request("TestConnection blob length " + std::to_string(theLength), 44,
                                   theEcho + be32(theLength) + "abcd", Answer::kError));
    theCases.push_back(request("TestConnection empty", 44, "", Answer::kError));
    theCases.push_back(request("TestConnection flag only", 44, theEcho, Answer::kError));
    theCases.push_back(request("TestConnection short length word", 44, theEcho + "\0\0", Answer::kError));
    theCases.push_back(request("TestConnection trailing bytes", 44, theEcho + be32(0) + "junk", Answer::kSuccess));
    // Login: user, password, fingerprint, keep-alive and idle limit.
    theCases.push_back(request("Login empty", 1, "", Answer::kError, false));
    theCases.push_back(request("Login user without NUL", 1, "admin", Answer::kError, false));
    theCases.push_back(request("Login without fingerprint", 1, text("admin") + text(""), Answer::kError, false));
    theCases.push_back(
        request("Login without timings", 1, text("admin") + text("") + text("central-h"), Answer::kError, false));
    theCases.push_back(request("Login long user without NUL", 1, std::string(12000, 'u'), Answer::kError, false));
    theCases.push_back(request("Login other fingerprint", 1,
                               text("admin") + text("") + text("intruder") + be32(0) + be32(0), Answer::kError,
                               false));
    // Connect: an optional flag; what follows is not read.
    theCases.push_back(request("Connect with junk", 2, std::string(12000, '\xAB'), Answer::kSuccess, false));
    theCases.push_back(request("Connect too large before Login", 2, std::string(20000, '\xAB'), Answer::kClosed,
                               false));
    {
        json thePackets = json::array({packet(1, 2, 0x03, std::string(1000, 'c'))});
        for (int i = 0; i < 30; ++i) thePackets.push_back(packet(1, 2, 0x01, std::string(1000, 'c')));
        theCases.push_back({"Connect that never ends", {{"name", "Connect that never ends"}, {"packets", thePackets}},
                            Answer::kClosed});
        json theMany = json::array();
        for (int i = 1; i <= 6; ++i) theMany.push_back(packet(i, 1, 0x03, "x"));
        theCases.push_back({"Logins that never end", {{"name", "Logins that never end"}, {"packets", theMany}},
                            Answer::kClosed});
    }
    // GetMetadata and CrashDump read nothing.
    theCases.push_back(request("GetMetadata with junk", 27, std::string(5000, '\xFF'), Answer::kSuccess));
    theCases.push_back(request("CrashDump with junk", 14, be32(0xFFFFFFFFu), Answer::kErrorOrSuccess));
    theCases.push_back(request("GetMetadata before Login", 27, "", Answer::kError, false));
    // Headers and frames.
    theCases.push_back(request("unknown extended type", 999, "x", Answer::kError));
    theCases.push_back({"header shorter than six bytes",
                        {{"name", "short header"}, {"login", true}, {"frames", json::array({{"<", "0001"}})}},
                        Answer::kSilent});
    theCases.push_back({"cancel of an unknown object",
                        {{"name", "cancel"}, {"login", true}, {"packets", json::array({packet(7, 44, 0x0D, "")})}},
                        Answer::kSilent});
    theCases.push_back(
        {"peer error report",
         {{"name", "error report"}, {"login", true}, {"packets", json::array({packet(0, 5, 0x01, "", 77)})}},
         Answer::kClosed});
    theCases.push_back({"bad lead byte", {{"name", "lead"}, {"frames", json::array({{"[", "000100080000"}})}},
                        Answer::kClosed});
    theCases.push_back({"frame length 0xFFFFFFFB", {{"name", "length"}, {"raw", json::array({"3cfffffffb00"})}},
                        Answer::kClosed});
    theCases.push_back({"frame one byte above the chunk", {{"name", "above"}, {"frames",
                        json::array({{"<", hexOf(std::string(30011, 'f'))}})}}, Answer::kClosed});
    theCases.push_back({"compressed frame that is no zlib stream",
                        {{"name", "zlib"}, {"frames", json::array({{"(", hexOf("no zlib here")}})}}, Answer::kClosed});
    theCases.push_back({"compressed frame that inflates past the chunk",
                        {{"name", "bomb"}, {"frames", json::array({{"Z", hexOf(std::string(40000, '\0'))}})}},
                        Answer::kClosed});
    runHostileCases(theDaemon, theCases);
}

// The serve loop gives each connection the limits of the preferences; a hit is logged once.
TEST(HostileInput, TheRequestSizeLimitIsAPreference) {
    RunningDaemon theDaemon("qvupdaterd", {{"MaxRequestSize", "5000"}});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const json theResult =
        theDaemon.session(json::array({{"test", 6000, true}, {"test", 6000, true}, {"test", 100, true}}));
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    EXPECT_EQ(theResult["steps"][0]["error"], 259);
    EXPECT_EQ(theResult["steps"][1]["error"], 259);
    EXPECT_EQ(theResult["steps"][2]["error"], 0);
    EXPECT_TRUE(theResult["steps"][2]["echo_ok"].get<bool>());
    const std::string theLog = theDaemon.log();
    const std::size_t theFirst = theLog.find("\"MaxRequestSize\"");
    ASSERT_NE(theFirst, std::string::npos) << theLog;
    EXPECT_EQ(theLog.find("\"MaxRequestSize\"", theFirst + 1), std::string::npos) << theLog;
}

// Before Login nothing a client streams is gathered past a login's size: the daemon's resident
// memory stays flat while twenty clients send chunks of requests that never end.
TEST(HostileInput, NeverEndingChunksBeforeLoginKeepTheDaemonsMemoryBounded) {
    // Under AddressSanitizer freed memory waits in a quarantine that would count as resident;
    // the option is read by nothing else.
    const char* theAsan = std::getenv("ASAN_OPTIONS");
    // Room for all twenty before Login: the size limit is what this test is about, not the budget
    // of connections waiting for their Login, which would close the oldest of them first.
    RunningDaemon theDaemon(
        "qvremoted", {{"MaxConnectionsBeforeLogin", "64"}}, std::string(),
        {{"ASAN_OPTIONS", std::string(theAsan ? theAsan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    // Warm up: the first connections allocate what every later one reuses.
    theDaemon.session(json::array({{"test", 70000, true}}));
    const std::uint64_t theBaseline = theDaemon.residentKiB();
    ASSERT_GT(theBaseline, 0u);
    auto theClients = std::async(std::launch::async, [&] {
        return runProtocolClient("stream", theDaemon.port(), "--count 20 --wait 6 --size 1000 --type 2");
    });
    std::uint64_t thePeak = theBaseline;
    while (theClients.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        thePeak = std::max(thePeak, theDaemon.residentKiB());
    const json theResult = theClients.get();
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    EXPECT_TRUE(theResult["errors"].empty()) << theResult.dump();
    EXPECT_GT(theResult["connections"].get<int>(), 20) << theResult.dump();
    // Every streaming connection was closed by the daemon; only the last one of each client
    // may still have been streaming when the client stopped.
    EXPECT_GE(theResult["closed"].get<int>(), theResult["connections"].get<int>() - 20) << theResult.dump();
    EXPECT_LT(thePeak - theBaseline, 32u * 1024u) << "baseline " << theBaseline << " KiB, peak " << thePeak
                                                  << " KiB, client " << theResult.dump();
    EXPECT_TRUE(theDaemon.alive());
    const json theAfter = theDaemon.session(json::array({{"test", 3, true}}));
    EXPECT_EQ(theAfter["steps"][0]["error"], 0) << theAfter.dump();
    // The limit is logged once per connection that hit it, never in a flood of lines per chunk.
    const std::string theLog = theDaemon.log();
    std::size_t theHits = 0;
    for (std::size_t thePos = theLog.find("MaxRequestSizeBeforeLogin"); thePos != std::string::npos;
         thePos = theLog.find("MaxRequestSizeBeforeLogin", thePos + 1))
        ++theHits;
    EXPECT_GE(theHits, 1u);
    EXPECT_LE(theHits, static_cast<std::size_t>(theResult["connections"].get<int>()));
}

}  // namespace
