// Restarting Kea on a host whose process 1 is "init": the delegate runs Debian's own
// /etc/init.d/kea-dhcp4-server. The test runs in private mount, pid and network namespaces with
// their own /proc (the script's stop kills every kea-dhcp4 it can see) and a fresh /run, its
// process 1 named "init", and a temporary directory mounted over /etc/kea.
#include "kea/rkKeaServerDelegate.h"
#include "foundation/qvLog.h"
#include "kea/rkKeaTestWorld.h"

#include "runtime/qvPreferences.h"
#include "support/qvKeaFixture.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using json = nlohmann::json;

constexpr const char* kSocket = "/run/kea/kea4.sock";

bool waitForSocket(bool inUp, int inSeconds) {
    const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(inSeconds);
    while (std::chrono::steady_clock::now() < theDeadline) {
        if (qvtest::acceptsUnixConnections(kSocket) == inUp) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The pid kea-dhcp4 wrote into its run directory (the script's start-stop-daemon writes none).
std::string servicePid() {
    std::error_code theError;
    for (const auto& theEntry : std::filesystem::directory_iterator("/run/kea", theError)) {
        if (theEntry.path().extension() != ".pid") continue;
        try {
            std::string theText = qvtest::readFile(theEntry.path().string());
            while (!theText.empty() && (theText.back() == '\n' || theText.back() == ' ')) theText.pop_back();
            return theText;
        } catch (const std::exception&) {
        }
    }
    return std::string();
}

// A new kea-dhcp4 serving the socket. Its socket alone does not tell it: the script takes the
// old process for gone once its program is unmapped, while its sockets, closed last, still
// accept connections. The new process writes its pid file only after the old one has been
// reaped, and before it opens its socket.
bool waitForNewService(const std::string& inOldPid, int inSeconds) {
    const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(inSeconds);
    while (std::chrono::steady_clock::now() < theDeadline) {
        const std::string thePid = servicePid();
        if (!thePid.empty() && thePid != inOldPid && qvtest::acceptsUnixConnections(kSocket)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

TEST(rkKeaInitScript, RestartThroughTheInitScript) {
    if (::geteuid() != 0) GTEST_SKIP() << "private namespaces need root";
    ASSERT_TRUE(std::filesystem::exists("/etc/init.d/kea-dhcp4-server")) << "kea-dhcp4-server is not installed";
    qvtest::TempDir theDir;
    std::filesystem::create_directories(theDir.file("etc-kea"));
    // What the script starts: a configuration of the test's own, its files in the test directory.
    const json theConfig = {
        {"Dhcp4",
         {{"interfaces-config", {{"interfaces", json::array()}}},
          {"control-socket", {{"socket-type", "unix"}, {"socket-name", kSocket}}},
          {"lease-database", {{"type", "memfile"}, {"name", theDir.file("leases4.csv")}, {"lfc-interval", 0}}},
          {"hooks-libraries", {{{"library", std::string(qvtest::kKeaHooksDirectory) + "/libdhcp_lease_cmds.so"}}}},
          {"subnet4", {{{"id", 1}, {"subnet", "10.84.0.0/24"}}}},
          {"loggers",
           {{{"name", "kea-dhcp4"}, {"output_options", {{{"output", theDir.file("kea.log")}}}}, {"severity", "INFO"}}}}}}};
    qvtest::writeFile(theDir.file("etc-kea/kea-dhcp4.conf"), theConfig.dump(2));
    // The init system is told by the file name of process 1's program: a copy of the shell named "init".
    std::filesystem::copy_file("/usr/bin/dash", theDir.file("init"));
    std::filesystem::permissions(theDir.file("init"), std::filesystem::perms::owner_all);

    char theSelf[4096] = {};
    const ssize_t theLength = ::readlink("/proc/self/exe", theSelf, sizeof theSelf - 1);
    ASSERT_GT(theLength, 0);
    // Process 1 stays the shell named "init" while the child suite runs under it (its end takes
    // every process of the namespace with it); the script keeps its pid and lock files under
    // /run, which starts empty.
    const std::string theSetup =
        "mount -t tmpfs tmpfs /run && mkdir -p /run/kea /run/lock && mount --bind " + theDir.file("etc-kea") +
        " /etc/kea && ip link set lo up && env QV_KEA_INIT_DIR=" + theDir.str() + " " + theSelf +
        " --gtest_filter=rkKeaInitScriptChild.*; exit $?";
    int theStatus = -1;
    const std::string theOutput =
        qvtest::runCommand("timeout 280 unshare --mount --pid --net --fork --mount-proc " + theDir.file("init") +
                               " -c '" + theSetup + "' 2>&1",
                           &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput;
    EXPECT_EQ(theOutput.find("[  SKIPPED ]"), std::string::npos) << theOutput;
    EXPECT_NE(theOutput.find("[  PASSED  ] 1 test"), std::string::npos) << theOutput;
}

TEST(rkKeaInitScriptChild, StartStopAndRestart) {
    const char* theDirectory = std::getenv("QV_KEA_INIT_DIR");
    if (!theDirectory) GTEST_FAIL() << "runs only inside rkKeaInitScript.RestartThroughTheInitScript, which starts it";
    ASSERT_TRUE(rkKeaServerDelegate::usesSysVInit());
    // The delegate's own account (which action it sent, why a status failed), for a failure.
    const qvtest::LogCapture theDelegateLog(qvLevelToSeverity(5));
    const std::string theScript = "/etc/init.d/kea-dhcp4-server";
    int theStatus = -1;
    const std::string theStart = qvtest::runCommand(theScript + " start 2>&1", &theStatus);
    ASSERT_EQ(theStatus, 0) << theStart;
    ASSERT_TRUE(waitForSocket(true, 30)) << qvtest::runCommand(std::string("cat ") + theDirectory + "/kea.log 2>&1");

    qvtest::TempDir theDir;
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(theDir.file("preferences.cfg"));
    thePreferences.setPreference("keaControlAgentPort", std::to_string(qvtest::freePort()));
    thePreferences.setPreference("keaControlChannelSocketName", std::string(kSocket));
    // Blanks around the name are not part of it.
    thePreferences.setPreference("keaServiceScriptName", std::string(" kea-dhcp4-server "));
    rkKeaServerDelegate theDelegate(rkkeatest::localKeaInfo("kea-init"), &thePreferences);
    ASSERT_EQ(theDelegate.transport(), kKeaTransportSocket);
    ASSERT_TRUE(theDelegate.initialize());
    EXPECT_EQ(theDelegate.getServiceStatus(), 1);

    // What the script and Kea did, for a failure.
    const auto theLog = [&] {
        return "delegate:\n" + theDelegateLog->all() +
               qvtest::runCommand(std::string("cat ") + theDirectory + "/kea.log; ps -eo pid,ppid,stat,args 2>&1");
    };

    // Running: a restart, a new process.
    const std::string theFirst = servicePid();
    ASSERT_FALSE(theFirst.empty());
    EXPECT_TRUE(theDelegate.restartService());
    ASSERT_TRUE(waitForNewService(theFirst, 30)) << theLog();
    const std::string theSecond = servicePid();
    EXPECT_FALSE(theSecond.empty());
    EXPECT_NE(theSecond, theFirst) << theLog();
    EXPECT_EQ(theDelegate.getServiceStatus(), 1) << theLog();

    // Stopped: status 2, and the restart starts it.
    EXPECT_TRUE(theDelegate.keaControl(1));
    ASSERT_TRUE(waitForSocket(false, 30));
    EXPECT_EQ(theDelegate.getServiceStatus(), 2);
    EXPECT_TRUE(theDelegate.restartService());
    ASSERT_TRUE(waitForSocket(true, 30));
    EXPECT_EQ(theDelegate.getServiceStatus(), 1);
}
