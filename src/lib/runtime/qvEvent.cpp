#include "runtime/qvEvent.h"

#include "foundation/qvLog.h"
#include "foundation/qvTimer.h"
#include "runtime/qvThread.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// --- qvSingleEvent ----------------------------------------------------------------------------

void qvSingleEvent::set() {
    itsChangeCount.fetch_add(1);
    itsSignalled.store(true);
    notifyWaiters();
}

void qvSingleEvent::clear() {
    itsChangeCount.fetch_add(1);
    itsSignalled.store(false);
    notifyWaiters();
}

void qvSingleEvent::addWaiter(qvThread* inThread) {
    qvStMutex theLock(&itsMutex);
    itsWaiters.push_back(inThread);
}

void qvSingleEvent::removeWaiter(qvThread* inThread) {
    qvStMutex theLock(&itsMutex);
    const auto theFound = std::find(itsWaiters.begin(), itsWaiters.end(), inThread);
    if (theFound != itsWaiters.end()) itsWaiters.erase(theFound);
}

void qvSingleEvent::notifyWaiters() {
    // The nudges go out while the list is locked. A nudge is one non-blocking write, so the lock
    // stays short; in exchange a thread that has left the list (removeWaiter returned) is never
    // nudged afterwards and may be destroyed at once, and its descriptors with it.
    qvStMutex theLock(&itsMutex);
    for (qvThread* theThread : itsWaiters) theThread->nudge(this);
}

// --- qvMultiEvent -----------------------------------------------------------------------------

qvMultiEvent::qvMultiEvent(qvEvent* inFirst, qvEvent* inSecond, qvEvent* inThird, qvEvent* inFourth) {
    for (qvEvent* theEvent : {inFirst, inSecond, inThird, inFourth})
        if (theEvent) addEvent(theEvent);
}

void qvMultiEvent::addEvent(qvEvent* inEvent) {
    if (containsEvent(inEvent)) QV_ASSERT_TEXT("!containsEvent(inEvent)");
    itsEvents.push_back(inEvent);
}

void qvMultiEvent::removeEvent(qvEvent* inEvent) {
    const auto theFound = std::find(itsEvents.begin(), itsEvents.end(), inEvent);
    if (theFound == itsEvents.end()) {
        QV_ASSERT_TEXT("containsEvent(inEvent)");
        return;
    }
    itsEvents.erase(theFound);
}

bool qvMultiEvent::containsEvent(const qvEvent* inEvent) const {
    return std::find(itsEvents.begin(), itsEvents.end(), inEvent) != itsEvents.end();
}

bool qvMultiEvent::isSet() const {
    return std::any_of(itsEvents.begin(), itsEvents.end(), [](const qvEvent* e) { return e->isSet(); });
}

qvEvent* qvMultiEvent::getSignalledEvent() {
    for (qvEvent* theEvent : itsEvents)
        if (qvEvent* theSignalled = theEvent->getSignalledEvent()) return theSignalled;
    return nullptr;
}

void qvMultiEvent::set() {
    for (qvEvent* theEvent : itsEvents) theEvent->set();
}

bool qvMultiEvent::testAndReset() {
    bool theWasSet = false;
    for (qvEvent* theEvent : itsEvents) theWasSet = theEvent->testAndReset() || theWasSet;
    return theWasSet;
}

void qvMultiEvent::clear() {
    for (qvEvent* theEvent : itsEvents) theEvent->clear();
}

std::uint32_t qvMultiEvent::getEventCount() const {
    std::uint32_t theCount = 0;
    for (const qvEvent* theEvent : itsEvents) theCount += theEvent->getEventCount();
    return theCount;
}

std::uint32_t qvMultiEvent::getChangeCount() const {
    std::uint32_t theCount = 0;
    for (const qvEvent* theEvent : itsEvents) theCount += theEvent->getChangeCount();
    return theCount;
}

void qvMultiEvent::addWaiter(qvThread* inThread) {
    for (qvEvent* theEvent : itsEvents) theEvent->addWaiter(inThread);
}

void qvMultiEvent::removeWaiter(qvThread* inThread) {
    for (qvEvent* theEvent : itsEvents) theEvent->removeWaiter(inThread);
}

// --- waiting operations of qvThread -----------------------------------------------------------

void qvThread::nudge(qvEvent* inEvent) {
    itsSignalledEvent.exchange(inEvent);
    itsNudgesStarted.fetch_add(1);
    ssize_t theBytes;
    do {
        theBytes = ::write(itsNudgePipe[1], "+", 1);
    } while (theBytes < 0 && errno == EINTR);
    itsNudgesFinished.fetch_add(1);
    // The writing end is non-blocking: a full pipe means a wake-up is pending already.
    if (theBytes != 1 && !(theBytes < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) QV_ASSERT_TEXT("bytes == 1");
}

qvEvent* qvThread::prepareWait(qvEvent* inEvent) {
    itsSignalledEvent.store(nullptr);
    // The reading end is non-blocking too: empty it of nudges meant for earlier waits. A pipe
    // that was empty after the last emptying and has had no nudge since is left alone, which
    // saves most waits a read. Finished is read before started: when they are equal, every nudge
    // counted wrote its byte before the read below, so that read takes them all.
    const std::uint64_t theFinished = itsNudgesFinished.load();
    const std::uint64_t theStarted = itsNudgesStarted.load();
    const std::uint64_t theEmpty = (theStarted << 1) | 1u;
    if (itsPipeEmptiedAt.load() != theEmpty) {
        char theBuffer[256];
        for (;;) {
            const ssize_t theRead = ::read(itsNudgePipe[0], theBuffer, sizeof theBuffer);
            if (theRead < 0 && errno == EINTR) continue;
            if (theRead < static_cast<ssize_t>(sizeof theBuffer)) break;
        }
        // A nudge still on its way may write after the read: then the next wait empties again.
        // Count and verdict go in one word, as threads that are no qvThread share one pipe.
        itsPipeEmptiedAt.store(theFinished == theStarted ? theEmpty : 0u);
    }
    if (!inEvent) return nullptr;
    if (inEvent->isSet()) return inEvent->getSignalledEvent();
    inEvent->addWaiter(this);
    if (inEvent->isSet()) {
        inEvent->removeWaiter(this);
        return inEvent->getSignalledEvent();
    }
    if (qvEvent* theNudger = itsSignalledEvent.load()) {
        inEvent->removeWaiter(this);
        return theNudger;
    }
    return nullptr;
}

qvEvent* qvThread::endWait(qvEvent* inEvent) {
    if (inEvent) {
        inEvent->removeWaiter(this);
        if (!itsSignalledEvent.load()) return inEvent->getSignalledEvent();
    }
    return itsSignalledEvent.load();
}

bool qvThread::waitForEvent(int inTimeout, qvEvent* inEvent, std::uint32_t inLastChangeCount,
                            bool inCheckChangeCount) {
    if (inEvent && inEvent->isSet()) return false;
    if (inTimeout == 0) return true;
    qvThread* theThread = getCurrentThread();
    if (theThread->prepareWait(inEvent)) return false;
    // Unregisters on every way out, the unwinding of a cancelled thread included, so that no
    // event keeps a pointer to a thread that has gone.
    struct Registration {
        qvEvent* itsEvent;
        qvThread* itsThread;
        ~Registration() {
            if (itsEvent) itsEvent->removeWaiter(itsThread);
        }
    } theRegistration{inEvent, theThread};
    if (inEvent && inCheckChangeCount && inEvent->getChangeCount() != inLastChangeCount) return false;
    // One wait only: the first nudge, for whatever reason, ends it.
    select(theThread->itsNudgePipe[0], kSelectRead | kSelectException, inTimeout);
    if (!inEvent) return theThread->itsSignalledEvent.load() == nullptr;
    inEvent->removeWaiter(theThread);
    theRegistration.itsEvent = nullptr;
    if (theThread->itsSignalledEvent.load()) return false;
    return inEvent->getSignalledEvent() == nullptr;
}

namespace {

// The readiness that select() would report for what poll() found: a descriptor in error or hung
// up counts as readable, one in error as writable, urgent data as an exception.
std::uint16_t selectBits(short inAsked, short inFound) {
    std::uint16_t theBits = 0;
    if ((inAsked & POLLIN) && (inFound & (POLLIN | POLLHUP | POLLERR))) theBits |= qvThread::kSelectRead;
    if ((inAsked & POLLOUT) && (inFound & (POLLOUT | POLLERR))) theBits |= qvThread::kSelectWrite;
    if ((inAsked & POLLPRI) && (inFound & POLLPRI)) theBits |= qvThread::kSelectException;
    return theBits;
}

int pollEntries(qvThread::SelectEntry* ioList, std::size_t inCount, int inTimeout) {
    // poll() rather than select(): the daemons hold far more than 1024 descriptors, and a fd_set
    // cannot hold those above 1023. A wait mostly covers a descriptor or two and the nudge pipe:
    // those need no allocation.
    constexpr std::size_t kOnStack = 8;
    pollfd theStack[kOnStack];
    std::vector<pollfd> theHeap;
    if (inCount > kOnStack) theHeap.resize(inCount);
    pollfd* const theFds = inCount > kOnStack ? theHeap.data() : theStack;
    for (std::size_t i = 0; i < inCount; ++i) {
        ioList[i].revents = 0;
        short theAsked = 0;
        if (ioList[i].events & qvThread::kSelectRead) theAsked |= POLLIN;
        if (ioList[i].events & qvThread::kSelectWrite) theAsked |= POLLOUT;
        if (ioList[i].events & qvThread::kSelectException) theAsked |= POLLPRI;
        // An entry that asks for nothing is not waited for, as select() would not watch it.
        theFds[i].fd = theAsked ? ioList[i].fd : -1;
        theFds[i].events = theAsked;
        theFds[i].revents = 0;
    }
    const qvTimer theTimer;
    int theRemaining = inTimeout < 0 ? -1 : inTimeout;
    for (;;) {
        const int theResult = ::poll(theFds, inCount, theRemaining);
        if (theResult == 0) return 0;
        if (theResult < 0) {
            if (errno != EINTR && errno != 514) return 1;
            errno = 0;
        } else {
            int theBits = 0;
            for (std::size_t i = 0; i < inCount; ++i) {
                if (theFds[i].revents & POLLNVAL) {
                    // select() fails as a whole on a descriptor that is not open.
                    errno = EBADF;
                    return 1;
                }
                if (!theFds[i].revents) continue;
                const std::uint16_t theFound = selectBits(theFds[i].events, theFds[i].revents);
                ioList[i].revents = theFound;
                theBits |= theFound;
                // Readiness that select() would not report (a hang-up seen while only an
                // exception is asked for) must not spin the loop: that entry is left out.
                if (!theFound) theFds[i].fd = -1;
            }
            if (theBits) return theBits;
        }
        if (inTimeout >= 0) {
            const std::uint32_t theElapsed = theTimer.elapsed();
            if (theElapsed >= static_cast<std::uint32_t>(inTimeout)) return 0;
            theRemaining = inTimeout - static_cast<int>(theElapsed);
        }
    }
}

}  // namespace

int qvThread::select(std::vector<SelectEntry>& ioList, int inTimeout) {
    return pollEntries(ioList.data(), ioList.size(), inTimeout);
}

int qvThread::select(int inDescriptor, unsigned inEvents, int inTimeout) {
    SelectEntry theEntry{inDescriptor, static_cast<std::uint16_t>(inEvents), 0};
    return pollEntries(&theEntry, 1, inTimeout);
}
