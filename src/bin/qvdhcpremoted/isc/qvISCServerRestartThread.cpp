/*
 * Keeps the ISC DHCP server in step with its configuration by running one control script, from a
 * background thread for restarts and on the caller's thread for start and stop. Static entry
 * points reach the single instance through an atomic pointer and do nothing without one. Restart
 * requests only set flags and an event; the loop in run() sleeps on that event, checks the
 * server's status and decides when a restart is due. Every script run passes through doControl(),
 * which refuses until both a mutex and a script path have been set.
 */
#include "isc/qvISCServerRestartThread.h"

#include "foundation/qvLog.h"
#include "runtime/qvExec.h"

#include <algorithm>
#include <utility>

std::atomic<qvISCServerRestartThread*> qvISCServerRestartThread::self{nullptr};

// The first wait is fixed at a minute, while the two intervals are raised to their minimum before
// conversion: a lazy value of 5 becomes 10000 ms.
qvISCServerRestartThread::qvISCServerRestartThread(ServerPresent inServerPresent, std::uint32_t inLazySeconds,
                                                   std::uint32_t inMaxSeconds)
    : qvISCServerRestartThread(std::move(inServerPresent),
                               Timing{60000, std::max(inLazySeconds, kMinLazySeconds) * 1000,
                                      std::max(inMaxSeconds, kMinMaxLazySeconds) * 1000, kScriptTimeout}) {}

qvISCServerRestartThread::qvISCServerRestartThread(ServerPresent inServerPresent, const Timing& inTiming)
    : itsLazyRestartInterval(inTiming.itsLazyRestartInterval),
      itsMaxLazyRestartInterval(inTiming.itsMaxLazyRestartInterval), itsFirstWait(inTiming.itsFirstWait),
      itsScriptTimeout(inTiming.itsScriptTimeout), itsServerPresent(std::move(inServerPresent)) {
    setName("ISCRestart");
    QV_ASSERT_AS(!self.load(), "!self");
    self.store(this);
}

qvISCServerRestartThread::~qvISCServerRestartThread() {
    qvISCServerRestartThread* theThis = this;
    // Clears the pointer only if it still names this object. The exchange needs a local copy
    // because it overwrites its expected value when it fails.
    self.compare_exchange_strong(theThis, nullptr);
}

// The order matters: the timer is restarted before the flag is raised, so a thread that sees the
// flag measures from this change, and the event comes last, so a woken thread finds both in place.
void qvISCServerRestartThread::requestRestart() {
    qvISCServerRestartThread* theSelf = self.load();
    if (!theSelf) return;
    {
        std::lock_guard<std::mutex> theLock(theSelf->itsTimerLock);
        theSelf->itsLastChangeTimer.start();
    }
    theSelf->itsRestartPending.store(true);
    theSelf->itsWakeEvent.set();
}

// The flag skips the quiet period and also gets past the test for a registered server.
void qvISCServerRestartThread::restartNow() {
    qvISCServerRestartThread* theSelf = self.load();
    if (!theSelf) return;
    theSelf->itsRestartNowFlag.store(true);
    theSelf->itsWakeEvent.set();
}

void qvISCServerRestartThread::setMutex(qvMutex* inMutex) {
    qvISCServerRestartThread* theSelf = self.load();
    if (!theSelf) return;
    theSelf->itsMutex.store(inMutex);
    // A separate event, so sleepOn() makes the check and then sleeps out its remaining time, where
    // itsWakeEvent would end the sleep. The mutex is stored first because the check needs it.
    if (inMutex) theSelf->itsStatusWanted.set();
}

bool qvISCServerRestartThread::runScript(const std::vector<std::string>& inArgv, int inTimeout, qvEvent* inStop,
                                         int& outStatus, std::string& outOutput) {
    qvExec theExec;
    auto [theRun, theOutput] = theExec.run(inArgv, inTimeout, inStop);
    outStatus = theExec.getExitCode();
    outOutput = std::move(theOutput);
    return theRun;
}

void qvISCServerRestartThread::setRestartScriptName(const std::string& inPath) {
    qvISCServerRestartThread* theSelf = self.load();
    if (!theSelf) return;
    std::lock_guard<std::mutex> theLock(theSelf->itsScriptLock);
    theSelf->itsRestartScriptName = inPath;
}

// inFailure is a format string taking one integer. doControl() zeroes the status first, so a
// logged 0 can mean that no script was run.
bool qvISCServerRestartThread::control(const char* inArgument, const char* inFailure) {
    int theStatus = 0;
    const bool theRun = doControl(theStatus, inArgument);
    if (theRun && theStatus == 0) return true;
    // A script that ran but failed is a failure too: the caller gets to hear of it.
    logPrintf(0, inFailure, theStatus);
    return false;
}

bool qvISCServerRestartThread::startServer() {
    qvISCServerRestartThread* theSelf = self.load();
    return theSelf && theSelf->control("start", "qvISCServerRestartThread: Failed to start server, script returned %i.");
}

bool qvISCServerRestartThread::stopServer() {
    qvISCServerRestartThread* theSelf = self.load();
    return theSelf && theSelf->control("stop", "qvISCServerRestartThread: Failed to stop server, script returned %i.");
}

// Reads true until the first check has stored a result.
bool qvISCServerRestartThread::isServerRunning() {
    qvISCServerRestartThread* theSelf = self.load();
    return theSelf && theSelf->itsServerRunning.load();
}

bool qvISCServerRestartThread::doControl(int& outStatus, const std::string& inArgument) {
    outStatus = 0;
    qvMutex* theMutex = itsMutex.load();
    if (!theMutex) {
        logText(5, "qvISCServerRestartThread::doControl() will not send control to server, mutex has not been set.");
        return false;
    }
    std::string theScript;
    {
        // The path is copied so that this lock is not held while the script runs, which may take
        // up to the whole timeout.
        std::lock_guard<std::mutex> theLock(itsScriptLock);
        theScript = itsRestartScriptName;
    }
    if (theScript.empty()) {
        logText(0, "qvISCServerRestartThread: Failed to control server, no script defined.");
        return false;
    }
    qvStMutex theLock(theMutex);
    logPrintf(5, "qvISCServerRestartThread::doControl starting an exec <%s,%s>.", theScript, inArgument);
    std::vector<std::string> theArgv{theScript};
    if (!inArgument.empty()) theArgv.push_back(inArgument);
    std::string theOutput;
    const bool theRun = runScript(theArgv, itsScriptTimeout, getStopEvent(), outStatus, theOutput);
    if (theRun) {
        logPrintf(5, "qvISCServerRestartThread::doControl exec done reading (%i).", outStatus);
        logText(5, theOutput);
    } else {
        logPrintf(5, "qvISCServerRestartThread::doControl exec failed (%i).", outStatus);
    }
    return theRun;
}

// A script that could not be run counts as a server that is down; an exception leaves the previous
// result standing.
void qvISCServerRestartThread::checkStatus() {
    logText(6, "qvISCServerRestartThread::run doing status check.");
    try {
        int theStatus = 0;
        const bool theRun = doControl(theStatus, "status");
        itsServerRunning.store(theRun && theStatus == 0);
    } catch (const std::exception&) {
        logText(5, "qvISCServerRestartThread::run caught an unhandled exception during status check.");
    }
}

std::uint32_t qvISCServerRestartThread::sinceLastChange() const {
    std::lock_guard<std::mutex> theLock(itsTimerLock);
    return itsLastChangeTimer.elapsed();
}

bool qvISCServerRestartThread::sleepOn(std::uint32_t inMilliseconds, qvEvent* inEvent) {
    // A wait may end early without cause; only the event or the time decides.
    qvTimer theTimer;
    theTimer.start();
    qvMultiEvent theEvents(inEvent, &itsStatusWanted);
    for (;;) {
        // Tested before the time, so an event already set is reported even for a wait of 0. It is
        // not reset here; that is left to the caller.
        if (inEvent->isSet()) return false;
        if (itsStatusWanted.testAndReset()) checkStatus();
        const std::uint32_t theElapsed = theTimer.elapsed();
        if (theElapsed >= inMilliseconds) return true;
        // The difference cannot wrap below zero, as the test above has returned for an elapsed
        // time at or past the limit.
        qvThread::waitForEvent(static_cast<int>(inMilliseconds - theElapsed), &theEvents);
    }
}

void qvISCServerRestartThread::run() {
    checkStatus();
    // Only a stop ends this wait. Restart requests made meanwhile stay in their flags until the
    // loop reads them.
    if (!sleepOn(itsFirstWait, getStopEvent())) return;
    for (;;) {
        qvMultiEvent theEvents(&itsWakeEvent, getStopEvent());
        qvTimer theSinceRestart;
        theSinceRestart.start();
        std::uint32_t theDeferrals = 0;
        bool theRestartLoop = false;
        while (!theRestartLoop) {
            checkStatus();
            if (itsServerPresent && !itsServerPresent()) {
                itsWakeEvent.testAndReset();
                logPrintf(6, "qvISCServerRestartThread::run no ISC server detected, sleep for %us.",
                          5 * itsLazyRestartInterval / 1000);
                const bool theWoken = !sleepOn(5 * itsLazyRestartInterval, &theEvents);
                if (isStopRequested()) return;
                // The full time passed without an event, so the next pass looks again for a
                // server.
                if (!theWoken) continue;
                if (!itsRestartNowFlag.load()) {
                    // Woken by a change: a fresh start of the loop's timers.
                    theRestartLoop = true;
                    continue;
                }
                // Asked to restart now: that happens at once, registered server or not.
                theSinceRestart.start();
                theDeferrals = 0;
            }
            if (!itsRestartNowFlag.load()) {
                std::uint32_t theSleep = itsLazyRestartInterval;
                if (itsRestartPending.load()) {
                    const std::uint32_t theElapsed = sinceLastChange();
                    // Sleeps only the rest of the quiet period: with an interval of 60000 ms and a
                    // change 20000 ms ago, 40000 ms remain.
                    theSleep = theElapsed >= itsLazyRestartInterval ? 0 : itsLazyRestartInterval - theElapsed;
                }
                logPrintf(6, "qvISCServerRestartThread::run sleep for %us.", theSleep / 1000);
                sleepOn(theSleep, &theEvents);
            }
            // Reset before the flags are read: a request arriving after this line sets the event
            // again and cuts the next sleep short.
            itsWakeEvent.testAndReset();

            bool theRestart = false;
            if (itsRestartNowFlag.load()) {
                theRestart = true;
            } else if (!itsRestartPending.load()) {
            } else if (sinceLastChange() > itsLazyRestartInterval) {
                theRestart = true;
            } else if (theDeferrals == 0) {
                // The first pass to find a recent change always defers, however long ago the last
                // restart was. Otherwise a change after hours of quiet would meet the upper bound
                // at once and get no time to settle.
                theDeferrals = 1;
            } else if (theSinceRestart.elapsed() >= itsMaxLazyRestartInterval) {
                // Changes keep arriving: with a bound of 300000 ms, a pass 310000 ms after the
                // last restart no longer waits for quiet.
                theRestart = true;
            } else {
                ++theDeferrals;
            }

            if (theRestart) {
                // Restarted before the script runs, so the bound also counts the time the script
                // takes.
                theSinceRestart.start();
                logText(4, "qvISCServerRestartThread: Restarting server to load changed configuration.");
                try {
                    int theStatus = 0;
                    const bool theRun = doControl(theStatus, std::string());
                    if (theRun && theStatus == 0) logText(4, "qvISCServerRestartThread: Server restarted.");
                    else logPrintf(0, "qvISCServerRestartThread: Failed to restart server, script returned %i.", theStatus);
                    // Reached whatever the script returned, so a failed restart is not repeated
                    // until another request; an exception skips these lines and leaves the request
                    // standing.
                    itsRestartPending.store(false);
                    itsRestartNowFlag.store(false);
                    theDeferrals = 0;
                } catch (const std::exception&) {
                    logText(5, "qvISCServerRestartThread::run caught an unhandled exception.");
                }
            }
            if (isStopRequested()) return;
        }
    }
}
