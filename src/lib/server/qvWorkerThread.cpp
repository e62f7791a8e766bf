#include "server/qvWorkerThread.h"

#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvProperties.h"
#include "server/qvServer.h"

#include <cxxabi.h>

#include <algorithm>
#include <climits>
#include <limits>

#include <fmt/format.h>

qvWorkerThread::qvWorkerThread(const std::string& inName, const void* inPreferenceOwner,
                               const std::string& inPreferenceKey, std::int32_t inDefaultInterval,
                               std::uint32_t inMinInterval, std::uint32_t inMaxInterval)
    : qvThread(qvThread::getMainThread()),
      itsStateTimerMutex(sourceLocationText(__FILE__, __LINE__)),
      itsPreferenceOwner(inPreferenceOwner),
      itsPreferenceKey(inPreferenceKey),
      itsDefaultInterval(inDefaultInterval),
      itsMinInterval(inMinInterval),
      itsMaxInterval(inMaxInterval) {
    setName(inName);
    itsStopOrStandbyEvent.addEvent(qvThread::getStopEvent());
    itsStopOrStandbyEvent.addEvent(&itsStandbyRequestEvent);
    itsStopOrWorkEvent.addEvent(qvThread::getStopEvent());
    itsStopOrWorkEvent.addEvent(&itsWorkRequestEvent);
}

qvWorkerThread::~qvWorkerThread() {
    // The loop waits on members of this object: it must end before they go.
    stopAndJoin(0);
}

bool qvWorkerThread::isStopRequested() {
    return itsStopOrStandbyEvent.isSet() || !itsIsActive.load();
}

void qvWorkerThread::setActive(bool inActive) {
    if (itsIsActive.load() == inActive) return;
    {
        qvStMutex theLock(&itsStateTimerMutex);
        itsStateTimer.start();
    }
    itsIsActive.store(inActive);
    if (inActive)
        itsStandbyRequestEvent.testAndReset();
    else
        itsStandbyRequestEvent.set();
    itsWorkRequestEvent.set();
}

void qvWorkerThread::requestWork(bool inWait, std::int32_t inTimeout) {
    if (!inWait) {
        itsWorkRequestEvent.set();
        return;
    }
    qvMultiEvent theDone(&itsWorkDoneEvent, ownStopEvent());
    const std::uint32_t theCount = theDone.getChangeCount();
    itsWorkRequestEvent.set();
    qvThread::waitForEvent(inTimeout, &theDone, theCount, true);
}

std::uint32_t qvWorkerThread::clampInterval(std::int32_t inInterval) const {
    const std::uint32_t theInterval = static_cast<std::uint32_t>(inInterval);
    return std::min(std::max(theInterval, itsMinInterval), itsMaxInterval);
}

std::int32_t qvWorkerThread::getWorkInterval() {
    qvServer* theServer = qvServer::serverInstance();
    if (!itsPreferenceOwner || !theServer) return itsDefaultInterval;
    qvPreferences& thePreferences = theServer->getPreferences();
    qvStMutex theLock(thePreferences.getMutex());
    if (!thePreferences.readPreferences()) return itsDefaultInterval;
    return static_cast<std::int32_t>(
        thePreferences.getProperties().getUIntClamped(itsPreferenceKey, static_cast<std::uint32_t>(itsDefaultInterval),
                                                      0, std::numeric_limits<std::uint32_t>::max()));
}

void qvWorkerThread::logRunTime(std::uint32_t inMilliseconds) {
    const std::uint32_t theSeconds = inMilliseconds / 1000;
    const std::string theText = inMilliseconds < 1000 ? std::string("< 1") : std::to_string(theSeconds);
    logText(theSeconds > itsLongRunLimit ? 3 : 6, fmt::format("{} thread ran in {} sec.", getName(), theText));
}

void qvWorkerThread::runPass(std::int32_t& ioNextInterval) {
    const std::string theName = getName();
    try {
        if (itsIsActive.load()) {
            itsStandbyEvent.testAndReset();
            itsWorkTimer.start();
            itsIsWorking = true;
            beforeWork();
            doWork(ioNextInterval);
            afterWork();
            itsIsWorking = false;
            logRunTime(itsWorkTimer.elapsed());
            ++itsWorkCount;
        } else {
            standbyWork(ioNextInterval);
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        if (theName.empty()) {
            QV_ASSERT_TEXT("false");
        } else {
            logText(4,
                    fmt::format("Error occurred in {} thread: {}", theName, qvErrorMessage::fromException(e).text()));
        }
    } catch (...) {
        if (theName.empty())
            QV_ASSERT_TEXT("false");
        else
            logText(4, fmt::format("Caught unhandled exception in {} thread", theName));
    }
}

void qvWorkerThread::run() {
    while (!ownStopEvent()->isSet()) {
        std::int32_t theNextInterval = -1;
        if (itsIsWorking) QV_ASSERT_TEXT("!itsIsWorking");
        // Cleared before the pass, not after it: a request or a switch of state that arrives
        // while the pass runs stays set, and the wait after the pass returns at once for it.
        itsWorkRequestEvent.testAndReset();
        runPass(theNextInterval);
        itsIsWorking = false;
        if (!itsIsActive.load() && !itsStandbyEvent.isSet()) itsStandbyEvent.set();

        {
            qvStMutex theLock(&itsStateTimerMutex);
            if (!itsStateTimer.isClear()) {
                const std::uint32_t theElapsed = itsStateTimer.elapsed();
                if (theElapsed >= kStateSwitchReportLimit)
                    logText(3, fmt::format("{} thread switched to {} state in {} sec", getName(),
                                           itsIsActive.load() ? "active" : "standby", theElapsed / 1000));
                itsStateTimer.clear();
            }
        }
        if (ownStopEvent()->isSet()) return;

        if (theNextInterval == -1) theNextInterval = getWorkInterval();
        const std::uint64_t theWait = static_cast<std::uint64_t>(clampInterval(theNextInterval)) * 1000;

        itsWorkDoneEvent.clear();
        qvThread::waitForEvent(static_cast<int>(std::min<std::uint64_t>(theWait, INT_MAX)), &itsStopOrWorkEvent);
    }
}

void qvWorkerThread::afterRun() {
    if (!ownStopEvent()->isSet()) logText(4, fmt::format("{} thread quit unexpectedly", getName()));
}
