// The signal thread blocks signals for the whole process, so every test runs in a forked child and
// real signals are sent to that child with kill(); the test runner's own signals stay untouched.

#include "runtime/qvSignalThread.h"

#include "lib/runtime/qvThreadTestSupport.h"
#include "runtime/qvThread.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

struct ChildProcess {
    pid_t pid = -1;
    int fromChild = -1;

    ~ChildProcess() {
        if (fromChild >= 0) ::close(fromChild);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // One line that the child wrote; false at its end or after the limit.
    bool readLine(std::string& outLine, int inLimitMs = 10000) {
        outLine.clear();
        for (;;) {
            pollfd theFd{fromChild, POLLIN, 0};
            if (::poll(&theFd, 1, inLimitMs) <= 0) return false;
            char theChar;
            if (::read(fromChild, &theChar, 1) != 1) return false;
            if (theChar == '\n') return true;
            outLine += theChar;
        }
    }

    // The result the child reported; -1 when it ended without one or did not end in time. The
    // result travels through the pipe, not the exit status, which a sanitizer may change.
    int wait(int inLimitMs = 10000) {
        std::string theLine;
        int theResult = -1;
        while (readLine(theLine, inLimitMs)) {
            if (theLine.rfind("result=", 0) == 0) {
                theResult = std::stoi(theLine.substr(7));
                break;
            }
        }
        const auto theEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(inLimitMs);
        while (::waitpid(pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= theEnd) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pid = -1;
        return theResult;
    }
};

void writeLine(int inFd, const std::string& inLine) {
    const std::string theLine = inLine + "\n";
    [[maybe_unused]] ssize_t theWritten = ::write(inFd, theLine.data(), theLine.size());
}

// inBody runs in the child, which ends with its result.
void forkChild(ChildProcess& outChild, const std::function<int(int)>& inBody) {
    int thePipe[2];
    ASSERT_EQ(::pipe(thePipe), 0);
    const pid_t thePid = ::fork();
    ASSERT_GE(thePid, 0);
    if (thePid == 0) {
        ::close(thePipe[0]);
        int theResult = 99;
        try {
            theResult = inBody(thePipe[1]);
        } catch (...) {
        }
        writeLine(thePipe[1], "result=" + std::to_string(theResult));
        ::_exit(theResult);
    }
    ::close(thePipe[1]);
    outChild.pid = thePid;
    outChild.fromChild = thePipe[0];
}

std::atomic<int> gHandled{0};
std::atomic<int> gReplaced{0};
std::atomic<qvThreadId> gHandlerThread{kNoThreadId};
// Global: a handler may still be inside set() when the waiter has seen the flag and gone on.
qvSingleEvent gHandledEvent;

void recordSignal(int inSignal) {
    gHandlerThread = currentThreadId();
    gHandled = inSignal;
    gHandledEvent.set();
}

void replacedHandler(int inSignal) {
    gReplaced = inSignal;
    gHandledEvent.set();
}


}  // namespace

class qvSignalThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef __SANITIZE_THREAD__
        // Another suite of this process may have started a signal thread, which never ends;
        // ThreadSanitizer cannot start threads in a child forked from such a process.
        if (qvSignalThread::instance()) GTEST_SKIP() << "ThreadSanitizer: fork of a multi-threaded process";
#endif
    }
};

class StopSignal : public qvSignalThreadTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, StopsTheMainThreadWithExitCodeZero) {
    const int theSignal = GetParam();
    ChildProcess theChild;
    forkChild(theChild, [](int inToParent) {
        qvThread::startSignalThread();
        qvThread* theMain = qvThread::getMainThread();
        theMain->setExitCode(7);
        writeLine(inToParent, "ready");
        if (qvThread::waitForEvent(10000, theMain->getStopEvent())) return 1;  // timed out
        if (theMain->getExitCode() != 0) return 2;
        if (theMain->getThreadState() != qvThread::State::running) return 3;
        return 0;
    });
    std::string theLine;
    ASSERT_TRUE(theChild.readLine(theLine));
    ASSERT_EQ(theLine, "ready");
    ASSERT_EQ(::kill(theChild.pid, theSignal), 0);
    EXPECT_EQ(theChild.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(qvSignalThread, StopSignal, ::testing::Values(SIGINT, SIGQUIT, SIGTERM),
                         [](const auto& inInfo) { return std::string(sigabbrev_np(inInfo.param)); });

TEST_F(qvSignalThreadTest, HandlersRunOnTheSignalThreadAndIgnoredSignalsDoNoHarm) {
    ChildProcess theChild;
    forkChild(theChild, [](int inToParent) {
        qvThread::startSignalThread();
        qvSignalThread* theSignalThread = qvSignalThread::instance();
        if (!theSignalThread || theSignalThread->getName() != "SignalThread") return 10;
        qvSingleEvent& theHandled = gHandledEvent;
        if (!qvThread::setSignalHandler(SIGUSR2, &recordSignal)) return 11;
        writeLine(inToParent, "ready");
        // The parent sends SIGHUP first, then SIGUSR2: the first must leave us alive and quiet.
        if (qvThread::waitForEvent(10000, &theHandled)) return 12;
        if (gHandled != SIGUSR2) return 13;
        if (!pthread_equal(gHandlerThread.load(), theSignalThread->getThreadId())) return 14;
        if (qvThread::getMainThread()->getStopEvent()->isSet()) return 15;

        // SIGPIPE is ignored process-wide: writing to a closed pipe fails with EPIPE instead.
        int thePipe[2];
        if (::pipe(thePipe) != 0) return 16;
        ::close(thePipe[0]);
        if (::write(thePipe[1], "x", 1) != -1 || errno != EPIPE) return 17;

        // A second start creates nothing.
        qvThread::startSignalThread();
        if (qvSignalThread::instance() != theSignalThread) return 18;

        // A replaced handler is not called any more.
        theHandled.testAndReset();
        qvThread::setSignalHandler(SIGUSR2, &replacedHandler);
        gHandled = 0;
        writeLine(inToParent, "replaced");
        if (qvThread::waitForEvent(10000, &theHandled)) return 19;
        if (gReplaced != SIGUSR2 || gHandled != 0) return 20;
        return 0;
    });
    std::string theLine;
    ASSERT_TRUE(theChild.readLine(theLine));
    ASSERT_EQ(theLine, "ready");
    ASSERT_EQ(::kill(theChild.pid, SIGHUP), 0);
    ASSERT_EQ(::kill(theChild.pid, SIGUSR2), 0);
    ASSERT_TRUE(theChild.readLine(theLine));
    ASSERT_EQ(theLine, "replaced");
    ASSERT_EQ(::kill(theChild.pid, SIGUSR2), 0);
    EXPECT_EQ(theChild.wait(), 0);
}

TEST_F(qvSignalThreadTest, ChildSignalGoesToTheRegisteredHandler) {
    ChildProcess theChild;
    forkChild(theChild, [](int) {
        qvThread::startSignalThread();
        qvSingleEvent& theHandled = gHandledEvent;
        if (!qvThread::setSignalHandler(SIGCHLD, &recordSignal)) return 30;
        const pid_t theGrandchild = ::fork();
        if (theGrandchild == 0) ::_exit(0);
        if (qvThread::waitForEvent(10000, &theHandled)) return 31;
        if (gHandled != SIGCHLD) return 32;
        ::waitpid(theGrandchild, nullptr, 0);
        return 0;
    });
    EXPECT_EQ(theChild.wait(), 0);
}
