#include "runtime/qvSignalThread.h"

#include "foundation/qvLog.h"
#include "foundation/qvPlatform.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

namespace {

std::atomic<qvSignalThread*> gSignalThread{nullptr};
// A forked child inherits the pointer but not the thread: the object counts only in the process
// that started it.
std::atomic<pid_t> gSignalThreadProcess{0};
std::atomic<bool (*)()> gCrashDumperProbe{nullptr};

void emptySignalHandler(int) {}

// The process-wide action of a signal that is not waited for.
void installAction(int inSignal, qvSignalHandler inHandler) {
    struct sigaction theAction {};
    theAction.sa_handler = inHandler;
    sigemptyset(&theAction.sa_mask);
    theAction.sa_flags = SA_RESTART;
    errno = 0;
    if (sigaction(inSignal, &theAction, nullptr) != 0) logText(1, "Unable to set a signal handler.");
}

}  // namespace

qvSignalThread::qvSignalThread(int inNudgeSignal)
    : qvThread(nullptr), itsMutex(sourceLocationText(__FILE__, __LINE__)), itsNudgeSignal(inNudgeSignal) {}

qvSignalThread::~qvSignalThread() = default;

qvSignalThread* qvSignalThread::instance() {
    return gSignalThreadProcess.load() == ::getpid() ? gSignalThread.load() : nullptr;
}

void qvSignalThread::setInstance(qvSignalThread* inThread) {
    gSignalThread.store(inThread);
    gSignalThreadProcess.store(::getpid());
}

void qvSignalThread::setCrashDumperProbe(bool (*inIsInitialized)()) { gCrashDumperProbe.store(inIsInitialized); }

bool qvSignalThread::canStart() {
    QV_ASSERT_MSG(!getParentThread() && !startedThreadsCount(),
                  "qvSignalThread needs to be the first thread started from the main thread.");
    bool (*theProbe)() = gCrashDumperProbe.load();
    if (!logLevelFiltered(6) && theProbe && theProbe())
        qvReportAssertion(__FILE__, __LINE__, "!gDumper.isInitialized()",
                          "The qvDumper must be initialized after qvSignalThread.");
    sigset_t theSignals;
    if (sigfillset(&theSignals) != 0) return false;
    // Faults stay with the thread that faults; SIGALRM and SIGPIPE keep process-wide actions.
    for (int theSignal : {SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGALRM, SIGPIPE}) sigdelset(&theSignals, theSignal);
    return pthread_sigmask(SIG_BLOCK, &theSignals, nullptr) == 0;
}

void qvSignalThread::nudge() {
    const qvThreadId theHandle = getHandle();
    if (theHandle != kNoThreadId) pthread_kill(theHandle, itsNudgeSignal);
}

bool qvSignalThread::setSignalHandler(int inSignal, qvSignalHandler inHandler) {
    QV_ASSERT_MSG(inSignal != itsNudgeSignal, "You can not use the special nudge signal.");
    if (inHandler) {
        if (inSignal == SIGPIPE || inSignal == SIGALRM) {
            installAction(inSignal, inHandler);
            return true;
        }
        if (inHandler == SIG_IGN) {
            installAction(inSignal, SIG_IGN);
            qvStMutex theLock(&itsMutex);
            if (itsSignalHandlers.erase(inSignal) == 0) return true;
        } else {
            // Their default action is to discard them, which a pending blocked signal must not meet.
            if (inSignal == SIGCHLD || inSignal == SIGURG) installAction(inSignal, &emptySignalHandler);
            qvStMutex theLock(&itsMutex);
            itsSignalHandlers[inSignal] = inHandler;
        }
    } else {
        qvStMutex theLock(&itsMutex);
        if (itsSignalHandlers.erase(inSignal) == 0) return true;
    }
    nudge();
    return true;
}

void qvSignalThread::run() {
    for (;;) {
        sigset_t theWaitSet;
        sigemptyset(&theWaitSet);
        {
            qvStMutex theLock(&itsMutex);
            for (const auto& [theSignal, theHandler] : itsSignalHandlers) sigaddset(&theWaitSet, theSignal);
        }
        sigaddset(&theWaitSet, itsNudgeSignal);
        for (;;) {
            int theSignal = 0;
            const int theResult = sigwait(&theWaitSet, &theSignal);
            if (theResult != 0) {
                logPrintf(1, "Error waiting on signals. %d", theResult);
                continue;
            }
            if (theSignal == itsNudgeSignal) break;
            qvSignalHandler theHandler = nullptr;
            {
                qvStMutex theLock(&itsMutex);
                const auto theFound = itsSignalHandlers.find(theSignal);
                if (theFound != itsSignalHandlers.end()) theHandler = theFound->second;
            }
            // Called without the lock, so that a handler may register or remove handlers.
            if (theHandler && theHandler != SIG_IGN) theHandler(theSignal);
        }
    }
}

// --- the operations of qvThread that go through the signal thread -----------------------------

void qvThread::startSignalThread() {
    qvSignalThread* theSignalThread = qvSignalThread::instance();
    const bool theCreated = theSignalThread == nullptr;
    if (theCreated) {
        logText(5, "SignalThread thread starting...");
        theSignalThread = new qvSignalThread(SIGUSR1);
        qvSignalThread::setInstance(theSignalThread);
        theSignalThread->setName("SignalThread");
        theSignalThread->start();
        logText(5, "SignalThread started");
    }
    qvThread* theMain = getMainThread();
    if (!isMainThreadRegistered()) {
        registerMainThread();
    } else if (!theCreated && !pthread_equal(currentThreadId(), theMain->getThreadId())) {
        // The daemon has forked into the background since the registration.
        const qvThreadId theId = currentThreadId();
        theMain->itsThreadID.store(theId);
        theMain->itsHandle.store(theId);
        registerThreadId(theId, theMain);
    }
    // The defaults come with the signal thread itself, so that they are in place also when some
    // thread object registered the main thread before.
    if (theCreated) {
        theSignalThread->setSignalHandler(SIGALRM, &emptySignalHandler);
        theSignalThread->setSignalHandler(SIGPIPE, SIG_IGN);
        theSignalThread->setSignalHandler(SIGHUP, SIG_IGN);
        for (int theSignal : {SIGINT, SIGQUIT, SIGTERM})
            theSignalThread->setSignalHandler(theSignal, &qvThread::stopSignalHandler);
    }
}

bool qvThread::setSignalHandler(int inSignal, qvSignalHandler inHandler) {
    qvSignalThread* theSignalThread = qvSignalThread::instance();
    return theSignalThread && theSignalThread->setSignalHandler(inSignal, inHandler);
}

void qvThread::stopSignalHandler(int inSignal) {
    logPrintf(7, "Got signal %i for process %i", inSignal, static_cast<int>(getpid()));
    qvThread* theMain = getMainThread();
    logText(7, fmt::format("stopping thread: {}; id: {}", theMain->getName(), threadIdToText(theMain->getThreadId())));
    const State theState = theMain->getThreadState();
    if (theState == State::running || theState == State::suspended) {
        theMain->resume();
        theMain->setExitCode(0);
        theMain->getStopEvent()->set();
    }
}
