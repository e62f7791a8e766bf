#include "runtime/qvExec.h"

#include "foundation/qvException.h"
#include "foundation/qvTimer.h"
#include "runtime/qvEvent.h"
#include "runtime/qvThread.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

bool processExists(int inPid) { return ::kill(inPid, 0) == 0; }

// A process that has ended but was not reaped still exists for kill(); its /proc state says Z.
bool isZombie(int inPid) {
    const std::string theStat = qvtest::runCommand("cat /proc/" + std::to_string(inPid) + "/stat 2>/dev/null");
    const std::size_t theParen = theStat.rfind(')');
    return theParen != std::string::npos && theParen + 2 < theStat.size() && theStat[theParen + 2] == 'Z';
}

bool waitUntil(const std::function<bool()>& inCondition, int inMilliseconds) {
    const qvTimer theTimer;
    while (theTimer.elapsed() < static_cast<std::uint32_t>(inMilliseconds)) {
        if (inCondition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return inCondition();
}

class qvExecTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qvThread::startSignalThread(); }
};

TEST_F(qvExecTest, ExitCodesAndSignals) {
    const struct {
        const char* command;
        bool result;
        int exitCode;
    } theCases[] = {
        {"exit 0", true, 0},
        {"exit 3", true, 3},
        {"exit 255", true, 255},
        {"kill -TERM $$", true, 128 + SIGTERM},
        {"kill -KILL $$", true, 128 + SIGKILL},
    };
    for (const auto& theCase : theCases) {
        qvExec theExec;
        std::ostringstream theOutput;
        EXPECT_EQ(theExec.runWithInput(theCase.command, "", "", &theOutput, 10000, nullptr), theCase.result)
            << theCase.command;
        EXPECT_EQ(theExec.getExitCode(), theCase.exitCode) << theCase.command;
        EXPECT_EQ(theExec.getCommandLine(), theCase.command);
    }
    // The command and its arguments are joined with one blank.
    qvExec theJoined;
    const auto [theOk, theText] = theJoined.run("echo", "one two", 10000, nullptr);
    EXPECT_TRUE(theOk);
    EXPECT_EQ(theText, "one two\n");
    EXPECT_EQ(theJoined.getCommandLine(), "echo one two");
}

TEST_F(qvExecTest, LineEndsAreNormalised) {
    const struct {
        const char* bytes;  // printf format
        const char* expected;
    } theCases[] = {
        {"word\\n", "word\n"},
        {"a\\r\\nb\\rc\\n\\r", "a\nb\nc\n"},
        {"a\\r\\r", "a\n\n"},
        {"a\\n\\nb", "a\n\nb"},
        {"x\\r\\n\\r\\ny", "x\n\ny"},
        {"no end", "no end"},
    };
    // The shell's own printf writes line by line, and a CR LF pair split between two reads gives
    // two line ends; the stand-alone program writes once.
    for (const auto& theCase : theCases) {
        qvExec theExec;
        std::ostringstream theOutput;
        EXPECT_TRUE(theExec.runWithInput("/usr/bin/printf", std::string("'") + theCase.bytes + "'", "", &theOutput,
                                         10000, nullptr));
        EXPECT_EQ(theOutput.str(), theCase.expected) << theCase.bytes;
        qvExec theRun;
        EXPECT_EQ(theRun.run({"/usr/bin/printf", theCase.bytes}, 10000, nullptr).second, theCase.expected);
    }
}

TEST_F(qvExecTest, DelimiterSplitsChunksWithoutAnotherRead) {
    qvExec theExec;
    ASSERT_TRUE(theExec.startWithPipes("printf", "'x>y>z'"));
    theExec.closeInput();
    ASSERT_TRUE(theExec.waitForProcess(10000, nullptr));
    char theBuffer[64];
    std::uint32_t theSize = sizeof theBuffer;
    ASSERT_TRUE(theExec.readChunk(theBuffer, theSize, '>', false));
    EXPECT_EQ(std::string(theBuffer, theSize), "x>");
    // The rest is held back; the pipe is closed meanwhile, so these cannot come from a read.
    theExec.closePipes();
    theSize = sizeof theBuffer;
    ASSERT_TRUE(theExec.readChunk(theBuffer, theSize, '>', false));
    EXPECT_EQ(std::string(theBuffer, theSize), "y>");
    theSize = 1;
    ASSERT_TRUE(theExec.readChunk(theBuffer, theSize, '>', false));
    EXPECT_EQ(std::string(theBuffer, theSize), "z");
    theSize = sizeof theBuffer;
    EXPECT_FALSE(theExec.readChunk(theBuffer, theSize, '>', false));
    EXPECT_EQ(theSize, 0u);
}

TEST_F(qvExecTest, LargeOutputAndLargeInputDoNotDeadlock) {
    qvExec theRun;
    const auto [theOk, theText] = theRun.run("head -c 300000 /dev/zero | tr '\\0' x", "", 30000, nullptr);
    EXPECT_TRUE(theOk);
    EXPECT_EQ(theText, std::string(300000, 'x'));

    // The child echoes its input while we still write: both pipes fill unless input and output
    // move together.
    std::string theInput;
    for (int i = 0; i < 40000; ++i) theInput += "line " + std::to_string(i) + "\n";
    qvExec theEcho;
    std::ostringstream theOutput;
    EXPECT_TRUE(theEcho.runWithInput("cat", "", theInput, &theOutput, 30000, nullptr));
    EXPECT_EQ(theOutput.str(), theInput);
    EXPECT_EQ(theEcho.getExitCode(), 0);

    // Without a stream the output is drained, so a talkative child still ends.
    qvExec theSilent;
    EXPECT_TRUE(theSilent.runWithInput("head -c 500000 /dev/zero", "", "", nullptr, 30000, nullptr));
    EXPECT_EQ(theSilent.getExitCode(), 0);

    // A child that stops reading early: the input is not all written, so the run fails.
    qvExec theEarly;
    std::ostringstream theNone;
    EXPECT_FALSE(theEarly.runWithInput("exec 0<&-; sleep 0.2", "", theInput, &theNone, 30000, nullptr));
}

TEST_F(qvExecTest, TimeLimitTerminatesTheProcessGroup) {
    qvtest::TempDir theDir;
    const std::string thePidFile = theDir.file("bg.pid");
    qvExec theExec;
    const qvTimer theTimer;
    // A background grandchild keeps the output pipe open: only the run's own limit ends it.
    const auto [theOk, theText] =
        theExec.run("sleep 60 & echo $! > " + thePidFile + "; echo started; sleep 60", "", 500, nullptr);
    EXPECT_FALSE(theOk);
    EXPECT_EQ(theText, "started\n");
    EXPECT_LT(theTimer.elapsed(), 8000u);
    EXPECT_EQ(theExec.getExitCode(), 128 + SIGTERM);
    const int theChild = theExec.getPid();
    const int theGrandchild = std::atoi(qvtest::readFile(thePidFile).c_str());
    ASSERT_GT(theGrandchild, 0);
    EXPECT_FALSE(processExists(theChild));
    EXPECT_TRUE(waitUntil([&] { return !processExists(theGrandchild) || isZombie(theGrandchild); }, 5000));

    // A child that ignores SIGTERM gets SIGKILL after the grace period.
    qvExec theStubborn;
    EXPECT_FALSE(theStubborn.execute("trap '' TERM; sleep 60", "", 300, nullptr));
    EXPECT_EQ(theStubborn.getExitCode(), 128 + SIGKILL);
    EXPECT_FALSE(processExists(theStubborn.getPid()));
}

TEST_F(qvExecTest, WaitingLimitsAndStopEvent) {
    qvExec theExec;
    ASSERT_TRUE(theExec.startExec("sleep", "30"));
    EXPECT_TRUE(theExec.isProcessActive());
    EXPECT_FALSE(theExec.waitForProcess(0, nullptr));
    const qvTimer theTimer;
    EXPECT_FALSE(theExec.waitForProcess(200, nullptr));
    EXPECT_GE(theTimer.elapsed(), 190u);

    qvSingleEvent theStop;
    std::thread theSetter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        theStop.set();
    });
    EXPECT_TRUE(theExec.waitForProcess(-1, &theStop));
    theSetter.join();
    EXPECT_TRUE(theExec.isProcessActive());
    // closeAndWait never kills: the child still runs after a timed-out wait.
    EXPECT_FALSE(theExec.closeAndWait(100, nullptr));
    EXPECT_TRUE(processExists(theExec.getPid()));
    ::kill(theExec.getPid(), SIGKILL);
    EXPECT_TRUE(theExec.waitForProcess(-1, nullptr));
    EXPECT_EQ(theExec.getExitCode(), 128 + SIGKILL);

    // A run cut short by the stop event has not succeeded, and its child is left running.
    qvSingleEvent theStopNow;
    theStopNow.set();
    qvExec theStopped;
    EXPECT_FALSE(theStopped.run("sleep", "30", 10000, &theStopNow).first);
    EXPECT_TRUE(processExists(theStopped.getPid()));
    ::kill(theStopped.getPid(), SIGKILL);
    EXPECT_TRUE(theStopped.waitForProcess(10000, nullptr));
}

TEST_F(qvExecTest, EnvironmentVariablesNeedTheVelmoraPrefix) {
    qvExec theExec;
    EXPECT_NO_THROW(theExec.setEnvironment({{"VELMORA_ZONE", "example.com"}, {"VELMORA_", "bare"}}));
    const auto [theOk, theText] = theExec.run("echo \"$VELMORA_ZONE\"", "", 10000, nullptr);
    EXPECT_TRUE(theOk);
    EXPECT_EQ(theText, "example.com\n");

    for (const char* theName : {"PATH", "VELMORA", "velmora_x", ""}) {
        qvExec theRefused(qvExec::Environment{{"VELMORA_KEPT", "1"}});
        try {
            theRefused.setEnvironment({{"VELMORA_OK", "1"}, {theName, "x"}});
            ADD_FAILURE() << theName;
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), 261) << theName;
        }
        // Left as it was.
        EXPECT_EQ(theRefused.run("echo \"$VELMORA_KEPT$VELMORA_OK\"", "", 10000, nullptr).second, "1\n");
    }
}

TEST_F(qvExecTest, ArgumentVectorRunsWithoutShell) {
    const std::vector<std::string> theArguments = {"a b", "$(id)", "'q'", "x;echo y", "", "*", "\\n"};
    std::vector<std::string> theArgv = {"printf", "[%s]"};
    theArgv.insert(theArgv.end(), theArguments.begin(), theArguments.end());
    std::string theExpected;
    for (const auto& theArgument : theArguments) theExpected += "[" + theArgument + "]";

    qvExec theDirect;
    const auto [theOk, theText] = theDirect.run(theArgv, 10000, nullptr);
    EXPECT_TRUE(theOk);
    EXPECT_EQ(theText, theExpected);

    // The quoting helper makes the same words survive the shell.
    std::string theLine = "'[%s]'";
    for (const auto& theArgument : theArguments) theLine += " " + qvExec::quoteArgument(theArgument);
    qvExec theShell;
    EXPECT_EQ(theShell.run("printf", theLine, 10000, nullptr).second, theExpected);
    EXPECT_EQ(qvExec::quoteArgument("plain-name_1.zone"), "plain-name_1.zone");
    EXPECT_EQ(qvExec::quoteArgument("it's"), "'it'\\''s'");

    qvExec theMissing;
    EXPECT_FALSE(theMissing.execute(std::vector<std::string>{"/nonexistent/program"}, 10000, nullptr));
    EXPECT_EQ(theMissing.getExitCode(), ENOENT);
    qvExec theUnknown;
    EXPECT_FALSE(theUnknown.execute(std::vector<std::string>{"no-such-program-anywhere"}, 10000, nullptr));
    EXPECT_EQ(theUnknown.getExitCode(), ENOENT);
    qvExec theEmpty;
    EXPECT_FALSE(theEmpty.execute(std::vector<std::string>{}, 10000, nullptr));
}

// Whatever the starting thread blocks, ignores or holds open, the program starts with no signal
// blocked, SIGPIPE as it expects it, only its three standard descriptors (its input and output
// the pipes), and a process group of its own.
TEST_F(qvExecTest, TheProgramStartsCleanWhateverTheDaemonHolds) {
    sigset_t theUser;
    sigset_t theOld;
    sigemptyset(&theUser);
    sigaddset(&theUser, SIGUSR2);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &theUser, &theOld), 0);
    const auto thePipeBefore = ::signal(SIGPIPE, SIG_IGN);
    const int theInherited = ::dup(2);
    qvExec theExec;
    const bool theStarted = theExec.startWithPipes(std::vector<std::string>{"cat"});
    ::close(theInherited);
    ::signal(SIGPIPE, thePipeBefore);
    pthread_sigmask(SIG_SETMASK, &theOld, nullptr);
    ASSERT_GE(theInherited, 0);
    ASSERT_TRUE(theStarted);

    // Once cat has echoed a line it runs and waits on its input: what it started with is there
    // to see.
    ASSERT_TRUE(theExec.writeInput("echoed\n", 7));
    char theLine[16] = {};
    std::uint32_t theSize = sizeof theLine;
    ASSERT_TRUE(theExec.readChunk(theLine, theSize, '\n', false));
    EXPECT_EQ(std::string(theLine, theSize), "echoed\n");
    const std::string theProc = "/proc/" + std::to_string(theExec.getPid());
    std::string theBlocked, theIgnored;
    std::istringstream theStatus(qvtest::readFile(theProc + "/status"));
    for (std::string theLine; std::getline(theStatus, theLine);) {
        if (theLine.rfind("SigBlk:", 0) == 0) theBlocked = theLine.substr(7);
        if (theLine.rfind("SigIgn:", 0) == 0) theIgnored = theLine.substr(7);
    }
    EXPECT_EQ(std::stoull(theBlocked, nullptr, 16), 0u) << theBlocked;
    EXPECT_EQ(std::stoull(theIgnored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << theIgnored;
    std::vector<std::string> theDescriptors;
    for (const auto& theEntry : std::filesystem::directory_iterator(theProc + "/fd"))
        theDescriptors.push_back(theEntry.path().filename().string());
    std::sort(theDescriptors.begin(), theDescriptors.end());
    EXPECT_EQ(theDescriptors, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(::getpgid(theExec.getPid()), theExec.getPid());

    theExec.closeInput();
    std::ostringstream theOutput;
    EXPECT_TRUE(theExec.readOutput(theOutput, '\0', 10000, nullptr));
    EXPECT_TRUE(theExec.waitForProcess(10000, nullptr));
    EXPECT_EQ(theOutput.str(), "");
    EXPECT_EQ(theExec.getExitCode(), 0);
}

TEST_F(qvExecTest, RunToFileIsPrivateAndRefusesLinks) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.file("out.txt");
    qvExec theExec;
    EXPECT_TRUE(theExec.runToFile("echo out; echo err >&2", "", thePath, 10000, nullptr));
    EXPECT_EQ(qvtest::readFile(thePath), "out\nerr\n");
    struct stat theInfo;
    ASSERT_EQ(::stat(thePath.c_str(), &theInfo), 0);
    EXPECT_EQ(theInfo.st_mode & 0777, 0600u);

    const std::string theTarget = theDir.file("target");
    qvtest::writeFile(theTarget, "keep");
    const std::string theLink = theDir.file("link");
    ASSERT_EQ(::symlink(theTarget.c_str(), theLink.c_str()), 0);
    qvExec theLinked;
    EXPECT_FALSE(theLinked.runToFile(std::vector<std::string>{"echo", "overwritten"}, theLink, 10000, nullptr));
    EXPECT_EQ(theLinked.getExitCode(), ELOOP);
    EXPECT_EQ(qvtest::readFile(theTarget), "keep");
}

TEST_F(qvExecTest, ChildrenOfOthersAndOrphansAreHandledApart) {
    // The SIGCHLD handler takes only this module's children: popen keeps its status.
    qvExec theBusy;
    ASSERT_TRUE(theBusy.startExec("sleep", "0.3"));
    for (int i = 0; i < 5; ++i) {
        int theStatus = -1;
        qvtest::runCommand("exit 7", &theStatus);
        EXPECT_EQ(theStatus, 7);
    }
    EXPECT_TRUE(theBusy.waitForProcess(10000, nullptr));

    // A child whose object goes away keeps running, and is reaped when it ends.
    int thePid = -1;
    {
        qvExec theShortLived;
        ASSERT_TRUE(theShortLived.startExec("sleep", "30"));
        thePid = theShortLived.getPid();
    }
    EXPECT_TRUE(processExists(thePid));
    ::kill(thePid, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return !processExists(thePid); }, 5000)) << "left as a zombie";
}

TEST_F(qvExecTest, DaemonisingChildDoesNotHoldTheRun) {
    // A service script that leaves a daemon holding our output pipe: once the script has ended
    // and the pipe is quiet, the run is over.
    qvtest::TempDir theDir;
    const std::string thePidFile = theDir.file("daemon.pid");
    qvExec theExec;
    std::ostringstream theOutput;
    const qvTimer theTimer;
    EXPECT_TRUE(theExec.runWithInput("sleep 30 & echo $! > " + thePidFile + "; echo started", "", "", &theOutput,
                                     30000, nullptr));
    EXPECT_LT(theTimer.elapsed(), 5000u);
    EXPECT_EQ(theOutput.str(), "started\n");
    const int theDaemon = std::atoi(qvtest::readFile(thePidFile).c_str());
    ASSERT_GT(theDaemon, 0);
    ::kill(theDaemon, SIGKILL);
}

TEST_F(qvExecTest, ShellChoice) {
    EXPECT_EQ(qvExec::chooseShell("/nonexistent/bash"), (std::pair<std::string, std::string>{"/bin/sh", "sh"}));
    const bool theBashMissing = std::getenv("QV_EXEC_EXPECT_SH") != nullptr;
    if (!theBashMissing) {
        EXPECT_EQ(qvExec::chooseShell("/bin/bash"), (std::pair<std::string, std::string>{"/bin/bash", "bash"}));
    }
    EXPECT_EQ(qvExec::getShell().second, theBashMissing ? "sh" : "bash");
    qvExec theExec;
    EXPECT_EQ(theExec.run("echo $0", "", 10000, nullptr).second, theBashMissing ? "sh\n" : "bash\n");
}

// The program itself, started where /bin/bash does not exist, runs its commands through /bin/sh.
TEST_F(qvExecTest, FallsBackToShWhenBashIsMissing) {
    if (std::getenv("QV_EXEC_EXPECT_SH")) GTEST_SKIP() << "already inside the namespace";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    char theSelf[4096];
    const ssize_t theLength = ::readlink("/proc/self/exe", theSelf, sizeof theSelf - 1);
    ASSERT_GT(theLength, 0);
    theSelf[theLength] = '\0';
    qvtest::TempDir theDir;
    // A private mount namespace where /usr/bin (and with it /bin/bash) holds only sh.
    const std::string theScript =
        "set -e; mkdir -p " + theDir.file("bin") + "; mount --bind /usr/bin " + theDir.file("bin") +
        "; mount -t tmpfs none /usr/bin; " + theDir.file("bin") + "/ln -s " + theDir.file("bin") +
        "/dash /usr/bin/sh; " +
        "[ ! -e /bin/bash ]; QV_EXEC_EXPECT_SH=1 exec " + theSelf +
        " --gtest_filter=qvExecTest.ShellChoice 2>&1";
    int theStatus = -1;
    const std::string theOutput =
        qvtest::runCommand("unshare -m /bin/sh -c " + qvExec::quoteArgument(theScript) + " 2>&1", &theStatus);
    if (theOutput.find("unshare failed") != std::string::npos || theOutput.find("Operation not permitted") != std::string::npos)
        GTEST_SKIP() << "no mount namespace here: " << theOutput;
    EXPECT_EQ(theStatus, 0) << theOutput;
    EXPECT_NE(theOutput.find("[  PASSED  ] 1 test"), std::string::npos) << theOutput;
}

// Where no signal thread runs, the end of a child is noticed by polling.
TEST(qvExecWithoutSignalThread, EndIsNoticedByPolling) {
    qvExec theExec;
    const qvTimer theTimer;
    EXPECT_TRUE(theExec.execute("exit 4", "", 10000, nullptr));
    EXPECT_EQ(theExec.getExitCode(), 4);
    EXPECT_LT(theTimer.elapsed(), 3000u);
}

}  // namespace
