// The real qvdhcpremoted: its command line, usage text, registry over the protocol client,
// start-up threads and shut-down order.
#include "foundation/qvVersionData.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvClientRunner.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kProgram = qvtest::daemonBinary("qvdhcpremoted");

// One daemon on a free loopback port with its own data root and preference file.
class DhcpHost {
public:
    explicit DhcpHost(const std::vector<std::pair<std::string, std::string>>& inPreferences) {
        std::filesystem::create_directories(itsDir.file("data"));
        if (!inPreferences.empty())
            qvtest::writeFile(itsDir.file("data/preferences.cfg"), qvtest::preferenceFile(inPreferences));
    }
    bool start(const std::vector<std::string>& inExtra = {}) {
        itsPort = qvtest::freePort();
        std::vector<std::string> theArguments = {"-f", "-4", "-p", std::to_string(itsPort), "-ll", "7",
                                                 "-d", itsDir.file("data")};
        theArguments.insert(theArguments.end(), inExtra.begin(), inExtra.end());
        itsProcess = std::make_unique<qvtest::ChildProcess>(kProgram, theArguments, itsDir.str(),
                                                            std::map<std::string, std::string>{
                                                                {"VELMORA_DATA_ROOT", itsDir.file("root")}});
        return itsProcess->waitForErr("Listening started on port [" + std::to_string(itsPort) + "].", 20000);
    }
    int stop() {
        itsProcess->signal(SIGTERM);
        return itsProcess->waitExit(20000);
    }
    std::string log() const { return itsProcess->err(); }
    std::uint16_t port() const { return itsPort; }

private:
    qvtest::TempDir itsDir;
    std::unique_ptr<qvtest::ChildProcess> itsProcess;
    std::uint16_t itsPort = 0;
};

std::size_t countOf(const std::string& inText, const std::string& inPart) {
    std::size_t theCount = 0;
    for (std::size_t thePos = inText.find(inPart); thePos != std::string::npos; thePos = inText.find(inPart, thePos + 1))
        ++theCount;
    return theCount;
}

}  // namespace

TEST(rkDaemon, UsageTextAndVersion) {
    qvtest::TempDir theDir;
    qvtest::ChildProcess theHelp(kProgram, {"-h", "-p", "9876"}, theDir.str());
    ASSERT_EQ(theHelp.waitExit(), 0);
    const std::string kUsage =
        "usage: qvdhcpremoted [-ll <level>][-p <port>][-4|-6][-u <user>][-g <group>][-t <dir>][-c <file>][-e <file>]"
        "[-r <file>][-d <path>][-f][-v][-h]\n"
        "where:  ll <level> Sets log level. Possible levels from 0 - 5 (default 3).\n"
        "                   Log level 0 logs only errors, level 5 logs everything.\n"
        "        p <port>   Set port number to listen to (default 4151)\n"
        "        4         IPv4 only.\n"
        "        6         IPv6 only.\n"
        "        u <user>   Specifies the user name or user id that the program should\n"
        "                   run as.\n"
        "        g <group>  Specifies the group name or group id that the program\n"
        "                   should run as.\n"
        "        t <dir>    Specifies the directory for the program to chroot() to.\n"
        "        c <file>   Server configuration file (default \"/etc/dhcpd.conf\")\n"
        "        e <file>   Lease database file (default \"/var/lib/dhcpd/dhcpd.leases\")\n"
        "        r <file>   Restart script file (default \"<datapath>/scripts/restartdhcp.sh\")\n"
        "        d <path>   Set the path where data files should be located.\n"
        "        f          Runs the program in the foreground.\n"
        "        v          Prints out version information.\n"
        "        h          Prints this help screen.\n"
        "\n"
        "example: qvdhcpremoted -p 9876 -ll 5\n"
        "\n";
    const std::string theOut = theHelp.out();
    ASSERT_GE(theOut.size(), kUsage.size());
    EXPECT_EQ(theOut.substr(theOut.size() - kUsage.size()), kUsage);
    EXPECT_NE(theOut.find("Tollenby DHCP Server Controller"), std::string::npos);

    qvtest::ChildProcess theVersion(kProgram, {"-vv"}, theDir.str());
    ASSERT_EQ(theVersion.waitExit(), 0);
    EXPECT_EQ(theVersion.out(), std::string(getFullVersionString()) + "\n");
    EXPECT_EQ(std::string(getFullVersionString()).rfind("25.2.0:", 0), 0u);
}

TEST(rkDaemon, PathOptionWithoutValueStartsNothing) {
    const std::pair<std::vector<std::string>, const char*> kCases[] = {
        {{"-c"}, "c"}, {{"-c", "-f"}, "c"}, {{"-E"}, "e"}, {{"-r", "-4"}, "r"}, {{"-rx", "-e"}, "e"},
    };
    for (const auto& [theOptions, theLetter] : kCases) {
        SCOPED_TRACE(theOptions.front());
        qvtest::TempDir theDir;
        std::vector<std::string> theArguments = {"-f", "-p", std::to_string(qvtest::freePort())};
        theArguments.insert(theArguments.end(), theOptions.begin(), theOptions.end());
        qvtest::ChildProcess theDaemon(kProgram, theArguments, theDir.str(),
                                       {{"VELMORA_DATA_ROOT", theDir.file("root")}});
        EXPECT_NE(theDaemon.waitExit(15000), -1);
        const std::string theLog = theDaemon.err();
        EXPECT_NE(theLog.find(std::string("Option \"") + theLetter + "\" requires an argument."), std::string::npos)
            << theLog;
        EXPECT_EQ(theLog.find("Listening started"), std::string::npos);
        EXPECT_EQ(theLog.find("Check for scope errors thread starting"), std::string::npos);
    }
}

TEST(rkDaemon, RegistryThreadsAndShutdownOrder) {
    DhcpHost theHost({{"LazyRestartInterval", "5"}, {"MaxLazyRestartInterval", "0"}, {"ReverseConnections", ""}});
    ASSERT_TRUE(theHost.start({"-c", "/tmp/x.conf", "-Eleases", "-r", "restart.sh"})) << theHost.log();
    // 24620 makes CreateLeases, whose reader fails on a request without its fields; 53 is no command here;
    // 24642 lies in the command range but is none.
    const nlohmann::json theSteps = nlohmann::json::array({{"call", 24620, ""}, {"call", 53, ""}, {"call", 24642, ""}});
    const nlohmann::json theResult =
        qvtest::runProtocolClient("session", theHost.port(), "--steps " + qvtest::shellQuote(theSteps.dump()));
    ASSERT_TRUE(theResult.contains("steps")) << theResult.dump();
    ASSERT_EQ(theResult["steps"].size(), 3u) << theResult.dump();
    EXPECT_EQ(theResult["steps"][0]["error"], 261) << theResult.dump();
    EXPECT_NE(theResult["steps"][1]["error"], 0);
    EXPECT_NE(theResult["steps"][1]["error"], 293);
    EXPECT_NE(theResult["steps"][2]["error"], 0);
    EXPECT_NE(theResult["steps"][2]["error"], 293);
    ASSERT_TRUE(qvtest::waitUntil([&] { return theHost.log().find("CreateLeases") != std::string::npos; }, 5000));
    EXPECT_EQ(theHost.stop(), 0);

    const std::string theLog = theHost.log();
    EXPECT_NE(theLog.find("Request of type \"53\" is not supported."), std::string::npos) << theLog;
    EXPECT_EQ(countOf(theLog, "Starting ReverseConnection"), 1u);
    // Start order: the scope-error check, then "ISCRestart"; shut-down stops the check first.
    const std::size_t theCheckStarted = theLog.find("Check for scope errors thread started");
    const std::size_t theRestartStarted = theLog.find("Starting ISCRestart");
    ASSERT_NE(theCheckStarted, std::string::npos);
    ASSERT_NE(theRestartStarted, std::string::npos);
    EXPECT_LT(theCheckStarted, theRestartStarted);
    const std::size_t theCheckStopped = theLog.find("Scope error check is running. Attempting to stop it.");
    const std::size_t theWorkersStopped = theLog.find("Stopping ISCRestart");
    ASSERT_NE(theCheckStopped, std::string::npos) << theLog;
    ASSERT_NE(theWorkersStopped, std::string::npos);
    EXPECT_LT(theCheckStopped, theWorkersStopped);
    EXPECT_LT(theCheckStopped, theLog.find("Stopping LogCheckerThread"));
}
