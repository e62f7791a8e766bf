/*
 * Checks when and how often the restart thread calls the DHCP restart script, by using a script
 * that records its calls and comparing the recorded times with the test's own clock readings. The
 * fixture's tests give the thread timings in milliseconds, ask for restarts or status runs, then
 * read the calls back from a temporary directory. Mutex and script name go through static setters,
 * so they belong to the process rather than to one thread object, and a test hands them over again
 * for itself. The later tests add a delegate that writes the configuration under the same mutex,
 * and the last one follows a written change through to a new pid of a real dhcpd.
 */
#include "isc/qvISCServerRestartThread.h"

#include "isc/rkISCDHCPServerDelegateCommon.h"
#include "iscTestSupport.h"
#include "lib/runtime/qvThreadTestSupport.h"
#include "support/qvDhcpdFixture.h"

#include "runtime/qvExec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Epoch seconds from the system clock, because the results are compared with the times recorded
// for the script's calls. A steady clock has another origin and would make those differences
// meaningless.
double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Leaves out the "status" and "-config" runs, which the thread and the delegate also cause. The
// order of the calls is kept, so the tests take the front as the first restart and the back as the
// last.
std::vector<double> restarts(const std::string& inDirectory) {
    std::vector<double> theTimes;
    for (const auto& theCall : qvtest::readDhcpScriptCalls(inDirectory))
        if (theCall.itsArgument == "restart") theTimes.push_back(theCall.itsTime);
    return theTimes;
}

// A restart thread on the test's counting script, with millisecond intervals.
class RestartThread : public ::testing::Test {
protected:
    void SetUp() override {
        itsScript = qvtest::writeDhcpRestartScript(itsDir.str());
        qvtest::writeFile(itsDir.file("fake"), "");
        // A status run that ends with 0 counts as a running server; StatusAndFailures writes 1
        // here to make the same script report a stopped one.
        qvtest::writeFile(itsDir.file("status.code"), "0");
    }
    void TearDown() override {
        // The thread calls back into the fixture for itsPresent and uses itsMutex, so it has to be
        // joined while those members still exist.
        if (itsThread) itsThread->stopAndJoin();
        itsThread.reset();
    }
    // Mutex and script name are set before start(), so the first status run already finds both. A
    // test that needs another order builds the thread itself.
    void start(qvISCServerRestartThread::Timing inTiming) {
        itsThread = std::make_unique<qvISCServerRestartThread>([this] { return itsPresent.load(); }, inTiming);
        qvISCServerRestartThread::setMutex(&itsMutex);
        qvISCServerRestartThread::setRestartScriptName(itsScript);
        itsThread->start();
    }

    qvtest::TempDir itsDir;
    std::string itsScript;
    qvMemMutex itsMutex{"ISCConfig"};
    // Answer of the callback given to the thread. Atomic, because the thread may read it while the
    // test body runs.
    std::atomic<bool> itsPresent{true};
    std::unique_ptr<qvISCServerRestartThread> itsThread;
};

TEST_F(RestartThread, OneChangeOneRestartAfterTheQuietTime) {
    start({50, 400, 4000});
    std::this_thread::sleep_for(200ms);
    const double theChange = now();
    qvISCServerRestartThread::requestRestart();
    // Five times the quiet time of 400 ms, so a second restart for the same change would show up
    // in the count.
    std::this_thread::sleep_for(2000ms);
    const std::vector<double> theRestarts = restarts(itsDir.str());
    ASSERT_EQ(theRestarts.size(), 1u);
    EXPECT_GE(theRestarts[0] - theChange, 0.4);
}

TEST_F(RestartThread, BurstIsBoundedByTheMaximum) {
    start({50, 400, 1200});
    std::this_thread::sleep_for(200ms);
    // A change every 150 ms for 3 s never leaves the quiet time of 400 ms.
    const double theFirst = now();
    // 20 requests 150 ms apart last about 3 s. Were the quiet time the sole rule, no restart could
    // come before the burst ends; with the maximum of 1200 ms the first is due about 1.2 s after
    // theFirst, well within the 2.0 s allowed below.
    for (int i = 0; i < 20; ++i) {
        qvISCServerRestartThread::requestRestart();
        std::this_thread::sleep_for(150ms);
    }
    const double theLast = now();
    // Leaves the 400 ms quiet time after the last request room to pass, so that its restart is
    // recorded before the calls are read.
    std::this_thread::sleep_for(1200ms);
    const std::vector<double> theRestarts = restarts(itsDir.str());
    std::size_t theDuring = 0;
    for (double theTime : theRestarts)
        if (theTime < theLast) ++theDuring;
    // The first restart comes once the maximum has passed, not at the end of the burst.
    ASSERT_GE(theDuring, 1u);
    EXPECT_LT(theRestarts[0] - theFirst, 2.0);
    // Far fewer restarts than changes, and the last change still gets one.
    EXPECT_LE(theRestarts.size(), 5u);
    // theLast is taken after the final 150 ms sleep, so the last request was made about 0.15 s
    // earlier. A final restart older than that would have missed the last change.
    EXPECT_GT(theRestarts.back(), theLast - 0.15);
}

TEST_F(RestartThread, RestartNowClearsAPendingChange) {
    start({50, 500, 5000});
    std::this_thread::sleep_for(200ms);
    const double theAsked = now();
    qvISCServerRestartThread::requestRestart();
    // The lazy restart would be due 500 ms after the request. A restart within 0.4 s must
    // therefore come from restartNow(), and the single call after 1800 ms shows that the pending
    // request was dropped with it.
    qvISCServerRestartThread::restartNow();
    std::this_thread::sleep_for(1800ms);
    const std::vector<double> theRestarts = restarts(itsDir.str());
    ASSERT_EQ(theRestarts.size(), 1u);
    EXPECT_LT(theRestarts[0] - theAsked, 0.4);
}

TEST_F(RestartThread, RestartNowEndsTheSleepWithoutServer) {
    // Set before start(), so that the thread finds no server from its first look onwards.
    itsPresent = false;
    // A lazy interval far beyond the wait: a restart that comes at all was the request's.
    start({50, 60000, 120000});
    std::this_thread::sleep_for(300ms);
    const double theAsked = now();
    qvISCServerRestartThread::restartNow();
    // Waits at most 30 s, half the lazy interval of 60 s, so a thread that slept its interval out
    // would fail here.
    ASSERT_TRUE(qvtest::eventually([&] { return !restarts(itsDir.str()).empty(); }, 30000));
    const std::vector<double> theRestarts = restarts(itsDir.str());
    ASSERT_EQ(theRestarts.size(), 1u);
    EXPECT_LT(theRestarts[0] - theAsked, 30.0);
}

TEST_F(RestartThread, StatusAndFailures) {
    // The first interval of 60 s keeps the thread's regular pass out of this test. The status at
    // its start has run after 300 ms, and later script runs are those the test asks for.
    start({60000, 1000, 5000});
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(qvISCServerRestartThread::isServerRunning());
    qvtest::writeFile(itsDir.file("status.code"), "1");
    // isServerRunning() returns the result of the last status run, so the changed code has to be
    // fetched by a new run first.
    itsThread->checkStatus();
    EXPECT_FALSE(qvISCServerRestartThread::isServerRunning());
    EXPECT_TRUE(qvISCServerRestartThread::startServer());
    EXPECT_TRUE(qvISCServerRestartThread::stopServer());
    // A script that fails to start or stop the server is a failure the caller hears of.
    const std::string theFailing = itsDir.file("failing.sh");
    qvtest::writeFile(theFailing, "#!/bin/sh\nexit 3\n");
    ::chmod(theFailing.c_str(), 0755);
    qvISCServerRestartThread::setRestartScriptName(theFailing);
    EXPECT_FALSE(qvISCServerRestartThread::startServer());
    EXPECT_FALSE(qvISCServerRestartThread::stopServer());
    qvISCServerRestartThread::setRestartScriptName("");
    int theStatus = -1;
    EXPECT_FALSE(itsThread->doControl(theStatus, "status"));
    // Without a mutex doControl() must fail, even though the working script is set again on the
    // next line.
    qvISCServerRestartThread::setMutex(nullptr);
    qvISCServerRestartThread::setRestartScriptName(itsScript);
    EXPECT_FALSE(itsThread->doControl(theStatus, "status"));
}

TEST_F(RestartThread, TheStatusIsCheckedAsSoonAsTheMutexIsHandedOver) {
    // The daemon starts the thread before any delegate hands it the mutex.
    itsThread = std::make_unique<qvISCServerRestartThread>([] { return true; },
                                                           qvISCServerRestartThread::Timing{60000, 60000, 300000});
    qvISCServerRestartThread::setRestartScriptName(itsScript);
    itsThread->start();
    // While no mutex has been handed over, the server must not be reported as running, although
    // the script would answer 0.
    ASSERT_TRUE(qvtest::eventually([] { return !qvISCServerRestartThread::isServerRunning(); }, 10000));
    qvISCServerRestartThread::setMutex(&itsMutex);
    EXPECT_TRUE(qvtest::eventually([] { return qvISCServerRestartThread::isServerRunning(); }, 10000));
    const auto theCalls = qvtest::readDhcpScriptCalls(itsDir.str());
    // Exactly one call: no run was made before the mutex arrived, and the one after it came within
    // 10 s rather than with the 60 s interval.
    ASSERT_EQ(theCalls.size(), 1u);
    EXPECT_EQ(theCalls[0].itsArgument, "status");
}

TEST_F(RestartThread, OneDeadlineForAScriptThatKeepsTalking) {
    // A status that never ends but prints now and then: no silence for a limit to notice.
    const std::string theHanging = itsDir.file("hanging.sh");
    qvtest::writeFile(theHanging, "#!/bin/sh\ni=0\nwhile [ $i -lt 200 ]; do echo still checking; sleep 0.1; i=$((i+1)); done\n");
    ::chmod(theHanging.c_str(), 0755);
    // The fourth timing value limits a script run to 1000 ms. The thread is never started;
    // doControl() is called directly and timed here.
    itsThread = std::make_unique<qvISCServerRestartThread>(
        [] { return true; }, qvISCServerRestartThread::Timing{60000, 60000, 300000, 1000});
    qvISCServerRestartThread::setMutex(&itsMutex);
    qvISCServerRestartThread::setRestartScriptName(theHanging);
    const auto theStart = std::chrono::steady_clock::now();
    int theStatus = 0;
    EXPECT_FALSE(itsThread->doControl(theStatus, "status"));
    // The loop in the script takes 200 times 0.1 s, or 20 s. The bound is the 1 s limit, the grace
    // converted from milliseconds, and 2 s to spare for a slow machine.
    const double theSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count();
    // The limit and at most the grace between SIGTERM and SIGKILL, not the script's 20 s.
    EXPECT_LT(theSeconds, 1.0 + qvExec::kTerminateGrace / 1000.0 + 2.0);
}

TEST(RestartThreadSettings, PreferenceSecondsAreRaisedToTheirMinimum) {
    // The constructor takes seconds and the getters return milliseconds: 5 and 10 become 10000 and
    // 30000, while 60 and 300 lie above both minimums and pass through unchanged.
    qvISCServerRestartThread theThread(nullptr, 5, 10);
    EXPECT_EQ(theThread.lazyRestartInterval(), 10000u);
    EXPECT_EQ(theThread.maxLazyRestartInterval(), 30000u);
    qvISCServerRestartThread theOther(nullptr, 60, 300);
    EXPECT_EQ(theOther.lazyRestartInterval(), 60000u);
    EXPECT_EQ(theOther.maxLazyRestartInterval(), 300000u);
}

// Hands out the test's mutex as the configuration mutex, so that a write through this delegate and
// a status run of the thread exclude each other.
class WriteDelegate : public rkISCDHCPServerDelegateCommon {
public:
    explicit WriteDelegate(qvMemMutex* inMutex) : itsMutex(inMutex) {}
    qvMemMutex* getConfigMutex() override { return itsMutex; }
    const std::set<std::int32_t>& getIndexedStatementTypes() override {
        // Static, because the set is returned by reference and must outlive the call.
        static const std::set<std::int32_t> kTypes{1030, 1065};
        return kTypes;
    }

private:
    qvMemMutex* itsMutex;
};

TEST_F(RestartThread, StatusRunWaitsForAWriteHoldingTheMutex) {
    start({60000, 1000, 5000});
    std::this_thread::sleep_for(300ms);
    const std::string theConf = itsDir.file("dhcpd.conf");
    qvtest::writeFile(theConf, "authoritative;\nsubnet 10.77.0.0 netmask 255.255.255.0 { }\n");
    qvtest::writeFile(itsDir.file("config.sleep"), "1");
    WriteDelegate theDelegate(&itsMutex);
    theDelegate.itsConfigFileName = theConf;
    theDelegate.itsRestartScriptName = itsScript;
    std::atomic<double> theWriteDone{0};
    std::thread theWriter([&] {
        qvStMutex theLock(theDelegate.getConfigMutex());
        theDelegate.loadConfig();
        theDelegate.writeConfig();
        // Stored while the lock is still held. A status run that waits for the mutex can therefore
        // not end before this time.
        theWriteDone = now();
    });
    // Gives the writer time to take the mutex and get into its one-second configuration check, so
    // that checkStatus() meets a held lock.
    std::this_thread::sleep_for(300ms);
    itsThread->checkStatus();
    const double theStatusDone = now();
    theWriter.join();
    EXPECT_GT(theWriteDone.load(), 0);
    EXPECT_GE(theStatusDone, theWriteDone.load());
    const auto theCalls = qvtest::readDhcpScriptCalls(itsDir.str());
    ASSERT_GE(theCalls.size(), 3u);
    EXPECT_EQ(theCalls[theCalls.size() - 2].itsArgument, "-config");
    EXPECT_EQ(theCalls.back().itsArgument, "status");
    // The check sleeps for 1 s before the writer lets go, so the status call must be recorded
    // about that much later; 0.1 s is left for the clock.
    EXPECT_GE(theCalls.back().itsTime, theCalls[theCalls.size() - 2].itsTime + 0.9);
}

// An absent or unreadable pid file gives an empty string, which callers must expect while the
// server is between stop and start. Trailing line breaks and spaces are cut so that two pids can
// be compared as text.
std::string readPid(const std::string& inDirectory) {
    std::string thePid;
    try {
        thePid = qvtest::readFile(inDirectory + "/dhcpd.pid");
    } catch (const std::runtime_error&) {
    }
    while (!thePid.empty() && (thePid.back() == '\n' || thePid.back() == ' ')) thePid.pop_back();
    return thePid;
}

// The real dhcpd in a namespace of its own, after the thread's fixed first minute.
TEST(RestartThreadWithDhcpd, WrittenChangeRestartsTheServerOnce) {
    qvtest::TempDir theDir;
    const std::string theScript = qvtest::writeDhcpRestartScript(theDir.str());
    const std::string theConf = theDir.file("dhcpd.conf");
    qvtest::writeFile(theConf,
                      "authoritative;\nddns-update-style none;\n\n"
                      "subnet 10.77.0.0 netmask 255.255.255.0 {\n  range 10.77.0.100 10.77.0.150;\n}\n");
    qvtest::DhcpNamespace theNamespace(theDir.str());
    std::string theReason;
    ASSERT_TRUE(theNamespace.start(theReason)) << theReason;

    qvMemMutex theMutex("ISCConfig");
    auto theThread = std::make_unique<qvISCServerRestartThread>([] { return true; },
                                                                qvISCServerRestartThread::Timing{60000, 1000, 5000});
    qvISCServerRestartThread::setMutex(&theMutex);
    qvISCServerRestartThread::setRestartScriptName(theScript);
    // Cleans up when an ASSERT leaves the test early as well. The thread is joined first, as it
    // could otherwise start the server again after the stop. Declared after theNamespace and
    // theMutex, it is destroyed before them, while both are still usable.
    struct Stopper {
        std::unique_ptr<qvISCServerRestartThread>& itsThread;
        std::string itsScript;
        ~Stopper() {
            if (itsThread) itsThread->stopAndJoin();
            qvtest::runCommand("'" + itsScript + "' stop");
        }
    } theStopper{theThread, theScript};
    ASSERT_TRUE(qvISCServerRestartThread::startServer()) << qvtest::readFile(theDir.file("dhcpd.log"));
    const std::string theFirstPid = readPid(theDir.str());
    ASSERT_FALSE(theFirstPid.empty());
    theThread->start();

    WriteDelegate theDelegate(&theMutex);
    theDelegate.itsConfigFileName = theConf;
    theDelegate.itsRestartScriptName = theScript;
    {
        qvStMutex theLock(&theMutex);
        theDelegate.loadConfig();
        theDelegate.itsLookupMap.clear();
        // The two statements ahead of the subnet are skipped. The walk has no end test and relies
        // on the text above holding a subnet, whose first child is the range changed below.
        qvISCPosition theSubnet = theDelegate.itsParserTree.firstChild(theDelegate.itsParserTree.root());
        while (theSubnet->type != 1065) theSubnet = theDelegate.itsParserTree.nextSibling(theSubnet);
        theDelegate.itsParserTree.firstChild(theSubnet)->value = "10.77.0.100 10.77.0.160";
        theDelegate.writeConfig();
    }
    // The first pass comes a minute after the start; the restart one quiet time later.
    std::string thePid = theFirstPid;
    // 700 steps of 100 ms give 70 s: the first minute, 1 s of quiet time and some reserve.
    for (int i = 0; i < 700 && thePid == theFirstPid; ++i) {
        std::this_thread::sleep_for(100ms);
        thePid = readPid(theDir.str());
        // An empty pid means that the server is just being restarted. Taking it for a new pid
        // would end the loop too early.
        if (thePid.empty()) thePid = theFirstPid;
    }
    EXPECT_NE(thePid, theFirstPid);
    // Three times the quiet time, so that a second restart for the same write would change the pid
    // or the count.
    std::this_thread::sleep_for(3000ms);
    EXPECT_EQ(readPid(theDir.str()), thePid);
    EXPECT_EQ(restarts(theDir.str()).size(), 1u);
    EXPECT_TRUE(qvISCServerRestartThread::isServerRunning());
    EXPECT_NE(qvtest::readFile(theConf).find("range 10.77.0.100 10.77.0.160;"), std::string::npos);
}

}  // namespace
