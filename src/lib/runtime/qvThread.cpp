#include "runtime/qvThread.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvPlatform.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include <fmt/format.h>

namespace {

// Names this module in the internal-error notice of an exception that is no std::exception.
constexpr const char* kThreadModulePath = "src/lib/runtime/qvThread";

std::atomic<std::uint32_t> gStartedThreads{0};

}  // namespace

const char* qvThread::childMutexName() {
    static const std::string theName = sourceLocationText(__FILE__, __LINE__);
    return theName.c_str();
}

std::uint32_t qvThread::startedThreadsCount() { return gStartedThreads.load(); }

// --- construction and destruction -------------------------------------------------------------

void qvThread::createNudgePipe() {
    // Both ends non-blocking: a notifier never stalls on a pipe full of unread nudges, and the
    // waiter empties its pipe without asking first. Child programs do not inherit the pipe.
    if (::pipe2(itsNudgePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        itsNudgePipe[0] = itsNudgePipe[1] = -1;
        logPrintf(7, "%s", "throwing qvErr_resFull");
        throw qvException(qvErr_resFull);
    }
}

qvThread::qvThread() {
    if (!isMainThreadRegistered()) registerMainThread();
    createNudgePipe();
    qvThread* theParent = getCurrentThread();
    qvStMutex theLock(&moduleMutex());
    itsParent.store(theParent);
    theParent->addChildThread(this);
}

qvThread::qvThread(qvThread* inParent) {
    createNudgePipe();
    if (inParent) {
        if (!isMainThreadRegistered()) registerMainThread();
        qvStMutex theLock(&moduleMutex());
        itsParent.store(inParent);
        inParent->addChildThread(this);
    }
}

void qvThread::reportRunningAtDestruction() noexcept {
    const std::string theText = fmt::format(
        "qvThread::~qvThread - the thread {} (\"{}\") is destroyed while it runs; its owner must stop and join "
        "it first. Ending the process.",
        threadIdToText(itsThreadID.load()), nameUnlocked());
    logText(0, theText);
    std::fprintf(stderr, "%s\n", theText.c_str());
    std::abort();
}

qvThread::~qvThread() {
    {
        // Lets a state change that is still in progress on the thread itself complete.
        qvStMutex theLock(&moduleMutex());
    }
    const State theState = getThreadState();
    if (theState == State::running || theState == State::suspended) {
        QV_ASSERT_TEXT("state == State::starting || state == State::stopped");
        // Detaching would leave the body running on freed memory.
        if (itsHandle.load() != kNoThreadId) reportRunningAtDestruction();
    }
    {
        qvStMutex theLock(&moduleMutex());
        if (qvThread* theParent = itsParent.exchange(nullptr)) theParent->removeChildThread(this);
        // Children that outlive this object are nobody's children from now on.
        qvStMutex theChildLock(&itsChildMutex);
        for (qvThread* theChild : itsChildren) theChild->itsParent.store(nullptr);
        itsChildren.clear();
    }
    closeHandles();
    if (itsThreadID.load() != kNoThreadId) unregisterThreadId(itsThreadID.load(), this);
    for (int& theEnd : itsNudgePipe) {
        if (theEnd >= 0) ::close(theEnd);
        theEnd = -1;
    }
}

// --- start and the thread body ----------------------------------------------------------------

void qvThread::start() {
    if (itsThreadID.load() != kNoThreadId) QV_ASSERT_TEXT("itsThreadID == std::thread::id{}");
    const State theState = getThreadState();
    if (theState == State::running || theState == State::suspended) {
        // One object never carries two POSIX threads.
        QV_ASSERT_TEXT("getThreadState() != State::running");
        return;
    }
    closeHandles();
    getStopEvent()->testAndReset();
    getStoppedEvent()->testAndReset();
    if (!canStart()) return;
    setThreadState(State::starting);

    pthread_attr_t theAttributes;
    if (pthread_attr_init(&theAttributes) != 0) QV_ASSERT_TEXT("returnCode == 0");
    if (pthread_attr_setdetachstate(&theAttributes, PTHREAD_CREATE_JOINABLE) != 0) QV_ASSERT_TEXT("returnCode == 0");
    if (pthread_attr_setinheritsched(&theAttributes, PTHREAD_INHERIT_SCHED) != 0) QV_ASSERT_TEXT("returnCode == 0");
    {
        std::lock_guard<std::mutex> theLock(itsStartMutex);
        itsEntered = false;
    }
    pthread_t theHandle{};
    const int theResult = pthread_create(&theHandle, &theAttributes, &qvThread::threadEntry, this);
    if (theResult != 0) {
        logPrintf(7, "pthread_create returned an error %i", theResult);
        pthread_attr_destroy(&theAttributes);
        throw qvException(qvErr_resFull);
    }
    itsHandle.store(theHandle);
    gStartedThreads.fetch_add(1);
    {
        std::unique_lock<std::mutex> theLock(itsStartMutex);
        itsStartCondition.wait(theLock, [this] { return itsEntered; });
    }
    if (pthread_attr_destroy(&theAttributes) != 0) QV_ASSERT_TEXT("returnCode == 0");
}

void* qvThread::threadEntry(void* inThread) {
    qvThread* theThread = static_cast<qvThread*>(inThread);
    if (!theThread) {
        QV_ASSERT_TEXT("theThreadObj");
        return nullptr;
    }
    srand(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(theThread)));
    srand(static_cast<unsigned>(rand()) ^ qvTimer::getTickCount());
    const qvThreadId theId = currentThreadId();
    registerThreadId(theId, theThread);
    theThread->setThreadState(State::running);
    theThread->itsThreadID.store(theId);
    {
        // Signalled under the mutex: once the starter is released, this thread no longer touches
        // the condition variable.
        std::lock_guard<std::mutex> theLock(theThread->itsStartMutex);
        theThread->itsEntered = true;
        theThread->itsStartCondition.notify_all();
    }
    theThread->threadBody();
    return nullptr;
}

void qvThread::executeRunMethod() {
    itsStartTimer.start();
    try {
        beforeRun();
        run();
    } catch (abi::__forced_unwind&) {
        logText(6, "This thread is being canceled.");
        throw;
    } catch (const std::exception& theException) {
        handleException(theException);
    } catch (...) {
        logText(7, fmt::format("qvThread::executeRunMethod - unhandled exception threadId = {} threadName = \"{}\"",
                               threadIdToText(itsThreadID.load()), getName()));
        QV_ASSERT_TEXT("false");
        handleException(qvException(qvErrorMessage(qvErr_internal, qvSupportNoticeInternalAt(), 'f',
                                                   kThreadModulePath, 'l', std::to_string(__LINE__))));
    }
    try {
        afterRun();
    } catch (abi::__forced_unwind&) {
        logText(6, "This thread is being canceled.");
        throw;
    } catch (...) {
        logText(7, fmt::format("qvThread::executeRunMethod - unhandled exception threadId = {} threadName = \"{}\"",
                               threadIdToText(itsThreadID.load()), getName()));
        QV_ASSERT_TEXT("false");
    }
    setThreadState(State::stopped);
}

void qvThread::handleException(const std::exception& inException) {
    const bool theSameOrFirst =
        itsErrorMessage.getErrorValue() == qvErr_noError ||
        (typeid(inException) == typeid(qvException) &&
         static_cast<const qvException&>(inException).errorMessage.getErrorValue() == itsErrorMessage.getErrorValue());
    if (!theSameOrFirst)
        QV_ASSERT_TEXT(
            "(itsErrorMessage.getErrorValue() == qvErr_noError) || ((typeid(inException) == typeid(qvException)) && "
            "(static_cast<const qvException&>(inException)).errorMessage.getErrorValue() == "
            "itsErrorMessage.getErrorValue())");
    itsErrorMessage = qvErrorMessage::fromException(inException);
}

void qvThread::setThreadState(State inState) {
    qvStMutex theLock(&moduleMutex());
    if (getThreadState() == inState) return;
    itsState.store(static_cast<std::int32_t>(inState));
    if (inState == State::stopped) {
        getStoppedEvent()->set();
        unregisterThreadId(itsThreadID.load(), this);
    }
}

void qvThread::endRun() {
    {
        qvStMutex theLock(&moduleMutex());
        if (qvThread* theParent = itsParent.exchange(nullptr)) theParent->removeChildThread(this);
        qvStMutex theChildLock(&itsChildMutex);
        for (qvThread* theChild : itsChildren) theChild->itsParent.store(nullptr);
        itsChildren.clear();
    }
    if (getThreadState() != State::stopped) setThreadState(State::stopped);
    itsErrorMessage = qvErrorMessage();
    itsExitCode.store(0);
    getStopEvent()->testAndReset();
    // Nudges meant for the body that ended are emptied by the next body's first wait, as every
    // wait does.
    itsSignalledEvent.store(nullptr);
}

void qvThread::beginRun(qvThread* inParent) {
    if (inParent && !isMainThreadRegistered()) registerMainThread();
    getStoppedEvent()->testAndReset();
    qvStMutex theLock(&moduleMutex());
    itsState.store(static_cast<std::int32_t>(State::starting));
    if (inParent) {
        itsParent.store(inParent);
        inParent->addChildThread(this);
    }
}

void qvThread::enterRun() {
    // One hold of the module lock for both steps: a reused thread passes here for every piece of
    // work it is handed, and every thread of the process contends for that lock.
    qvStMutex theLock(&moduleMutex());
    registerThreadId(itsThreadID.load(), this);
    setThreadState(State::running);
}

void qvThread::adoptCallingThread() {
    itsAdoptedFrom = getCurrentThread();
    const qvThreadId theId = currentThreadId();
    itsThreadID.store(theId);
    setThreadState(State::running);
    registerThreadId(theId, this);
    setCurrentThread(this);
}

void qvThread::releaseCallingThread() {
    setThreadState(State::stopped);
    if (getCurrentThread() == this) setCurrentThread(itsAdoptedFrom);
    itsAdoptedFrom = nullptr;
}

// --- stopping and joining ---------------------------------------------------------------------

void qvThread::stop(std::int32_t inExitCode) {
    const State theState = getThreadState();
    if (theState != State::running && theState != State::suspended) return;
    resume();
    itsExitCode.store(inExitCode);
    getStopEvent()->set();
}

void qvThread::stopAndJoin(std::int32_t inExitCode) {
    const State theState = getThreadState();
    if (theState != State::running && theState != State::suspended) return;
    stop(inExitCode);
    join(false);
}

void qvThread::join(bool inCancelIfNeeded) {
    const qvThreadId theHandle = itsHandle.load();
    if (theHandle == kNoThreadId) return;
    const qvThreadId theCaller = currentThreadId();
    if (pthread_equal(theCaller, itsThreadID.load())) return;
    qvStMutex theLock(&itsJoinMutex);
    if (itsHandle.load() == kNoThreadId) return;
    // A POSIX thread is joined once: a second pthread_join of the same thread is undefined.
    if (itsJoinThreadID.load() != kNoThreadId) return;
    if (getThreadState() != State::stopped && inCancelIfNeeded) {
        const int theCancel = pthread_cancel(theHandle);
        if (theCancel != 0) QV_ASSERT_TEXT("retCode == 0");
    }
    itsJoinThreadID.store(theCaller);
    // Every connection's end joins a thread: the record is made only when the level keeps it.
    if (!logLevelFiltered(7))
        logText(7, fmt::format("qvThread::join - starting a join for threadId = {}, joiningThreadID  = {}",
                               threadIdToText(itsThreadID.load()), threadIdToText(theCaller)));
    const int theResult = pthread_join(theHandle, nullptr);
    if (theResult != 0) {
        logText(7, fmt::format("qvThread::join detected problems with joining threadId = {} - error {}, threadState {}",
                               threadIdToText(itsThreadID.load()), theResult, static_cast<int>(getThreadState())));
        itsJoinThreadID.store(kNoThreadId);
        QV_ASSERT_TEXT("retCode == 0");
    }
    theLock.unlock();
    {
        qvStMutex theModuleLock(&moduleMutex());
    }
    if (!inCancelIfNeeded && getThreadState() != State::stopped)
        QV_ASSERT_TEXT("inCancelIfNeeded || (getThreadState() == State::stopped)");
}

void qvThread::terminate() {
    stop(0);
    if (itsHandle.load() == kNoThreadId) return;
    const State theState = getThreadState();
    if (theState == State::running || theState == State::suspended) {
        logText(7, fmt::format("qvThread::terminate warning calling terminate for thread {}",
                               threadIdToText(itsThreadID.load())));
        join(true);
        setThreadState(State::stopped);
    }
}

void qvThread::closeHandles() {
    if (itsHandle.load() == kNoThreadId) return;
    if (getThreadState() == State::suspended) terminate();
    const State theState = getThreadState();
    if (theState == State::running || theState == State::suspended) {
        // Never detached under its object: the owner stops and joins it.
        QV_ASSERT_TEXT("false");
        return;
    }
    if (theState == State::starting) QV_ASSERT_TEXT("false");
    // Threads without a parent are joined as well, so that none is left unreleased.
    if (theState == State::stopped && itsJoinThreadID.load() == kNoThreadId) join(false);
    itsHandle.store(kNoThreadId);
}

// Suspension only changes the state. Stopping a POSIX thread with SIGSTOP would stop the whole
// process; nothing in the daemons suspends a thread, so the body is not held.
void qvThread::suspend() {
    if (itsHandle.load() == kNoThreadId || getThreadState() != State::running) return;
    setThreadState(State::suspended);
    if (itsJoinThreadID.load() != kNoThreadId) QV_ASSERT_TEXT("itsJoinThreadID == std::thread::id{}");
}

void qvThread::resume() {
    if (itsHandle.load() == kNoThreadId || getThreadState() != State::suspended) return;
    setThreadState(State::running);
    if (itsJoinThreadID.load() != kNoThreadId) QV_ASSERT_TEXT("itsJoinThreadID == std::thread::id{}");
}

// --- children ---------------------------------------------------------------------------------

void qvThread::throwIfStopRequested() {
    qvThread* theThread = getCurrentThread();
    if (theThread && theThread->isStopRequested()) throw qv::ex::Exception<257>();
}

std::int16_t qvThread::getCompatLevel() { return getCurrentThread()->itsCompatLevel.load(); }

void qvThread::addChildThread(qvThread* inChild) {
    inChild->itsCompatLevel.store(itsCompatLevel.load());
    qvStMutex theLock(&itsChildMutex);
    itsChildren.push_back(inChild);
}

void qvThread::removeChildThread(qvThread* inChild) {
    qvStMutex theLock(&itsChildMutex);
    itsChildren.erase(std::remove(itsChildren.begin(), itsChildren.end(), inChild), itsChildren.end());
}

std::vector<qvThread*> qvThread::getChildThreads() {
    qvStMutex theLock(&itsChildMutex);
    return itsChildren;
}

void qvThread::stopChildThreads(std::int32_t inExitCode) {
    for (qvThread* theChild : getChildThreads()) theChild->stop(inExitCode);
}

void qvThread::joinChildThreads() {
    for (qvThread* theChild : getChildThreads()) theChild->join(false);
}

void qvThread::deleteChildThreads() {
    for (qvThread* theChild : getChildThreads()) delete theChild;
}
