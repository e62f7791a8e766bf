#include "runtime/qvMemMutex.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"

#include <cerrno>
#include <map>
#include <set>
#include <system_error>

namespace {

// Which thread is blocked in the lock of which mutex. Created on first use and never destroyed, so
// that threads still locking while the process exits find it intact.
struct WaitMap {
    qvSimpleMemMutex itsLock{"qvMemMutex"};
    std::map<qvThreadId, const qvMemMutex*> itsWaits;
};

WaitMap& waitMap() {
    static WaitMap* theMap = new WaitMap;
    return *theMap;
}

// Makes sure the map exists before main, while only one thread runs.
const bool kWaitMapCreated = (waitMap(), true);

}  // namespace

// --- qvSimpleMemMutex -------------------------------------------------------------------------

qvSimpleMemMutex::~qvSimpleMemMutex() {
    // A mutex that is still owned is a misuse of its owner; destroying the POSIX mutex under it
    // would be undefined, so only the free one is destroyed.
    if (isLocked()) {
        QV_ASSERT_TEXT("!isLocked()");
        return;
    }
    pthread_mutex_destroy(&itsPosixMutex);
}

bool qvSimpleMemMutex::isLocked() const { return getOwner() != kNoThreadId; }

std::string qvSimpleMemMutex::description() const {
    const std::uint32_t theNumber = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
    if (itsName.empty()) return std::to_string(theNumber);
    return itsName + "(" + std::to_string(theNumber) + ")";
}

bool qvSimpleMemMutex::lock() {
    const qvThreadId theThread = currentThreadId();
    if (theThread == kNoThreadId) QV_ASSERT_TEXT("curThreadID != std::thread::id{}");
    if (pthread_equal(getOwner(), theThread)) {
        ++numLocks;
        return true;
    }
    if (!lockImpl(theThread)) return false;
    if (isLocked()) QV_ASSERT_TEXT("itsLockingThreadID == std::thread::id{}");
    itsLockingThreadID.store(theThread, std::memory_order_release);
    numLocks = 1;
    return true;
}

void qvSimpleMemMutex::unlock() {
    const qvThreadId theThread = currentThreadId();
    if (!pthread_equal(getOwner(), theThread)) {
        QV_ASSERT_TEXT("false");
        return;
    }
    if (numLocks <= 0) {
        QV_ASSERT_TEXT("numLocks > 0");
        numLocks = 1;
    }
    if (--numLocks == 0) {
        itsLockingThreadID.store(kNoThreadId, std::memory_order_release);
        unlockImpl(theThread);
    }
}

bool qvSimpleMemMutex::lockImpl(qvThreadId) {
    const int theResult = pthread_mutex_lock(&itsPosixMutex);
    if (theResult != 0) throw std::system_error(theResult, std::generic_category(), "pthread_mutex_lock");
    return true;
}

void qvSimpleMemMutex::unlockImpl(qvThreadId) { pthread_mutex_unlock(&itsPosixMutex); }

bool qvSimpleMemMutex::tryLockImpl() { return pthread_mutex_trylock(&itsPosixMutex) == 0; }

// --- qvMemMutex -------------------------------------------------------------------------------

qvMemMutex::~qvMemMutex() = default;

bool qvMemMutex::checkForDeadlock(const qvMemMutex* inMutex, qvThreadId inThread, std::string* outReport) {
    std::set<qvThreadId> theVisited{inThread};
    if (outReport) *outReport += threadDescription(inThread);
    const std::map<qvThreadId, const qvMemMutex*>& theWaits = waitMap().itsWaits;
    const qvMemMutex* theMutex = inMutex;
    for (;;) {
        const qvThreadId theOwner = theMutex->getOwner();
        if (theOwner == kNoThreadId) return true;
        if (outReport) *outReport += "->[" + theMutex->description() + "]-" + threadDescription(theOwner);
        if (!theVisited.insert(theOwner).second) return false;
        const auto theWait = theWaits.find(theOwner);
        if (theWait == theWaits.end() || theWait->second == nullptr) return true;
        theMutex = theWait->second;
    }
}

bool qvMemMutex::lockImpl(qvThreadId inThread) {
    // A thread that does not wait closes no cycle: only a lock held by another is looked into,
    // and the map of waits, which every contended lock of the process shares, is left alone.
    // Locks are held for a few instructions mostly: a short spin usually finds this one free
    // without the sleep and wake-up of a wait.
    constexpr int kSpins = 64;
    for (int i = 0; i < kSpins; ++i) {
        if (tryLockImpl()) return true;
        __builtin_ia32_pause();
    }
    WaitMap& theMap = waitMap();
    bool theInserted = false;
    {
        qvStMutex theMapLock(&theMap.itsLock);
        theInserted = theMap.itsWaits.emplace(inThread, this).second;
        if (isLocked() && !checkForDeadlock(this, inThread, nullptr)) {
            std::string theReport = "Detected deadlock. ";
            if (!checkForDeadlock(this, inThread, &theReport)) {
                if (theInserted) theMap.itsWaits.erase(inThread);
                theMapLock.unlock();
                logText(0, theReport);
                QV_ASSERT_TEXT("false");
                throw qvException(qvErr_internal, theReport);
            }
        }
    }
    const auto theForget = [&] {
        if (theInserted) {
            qvStMutex theMapLock(&theMap.itsLock);
            theMap.itsWaits.erase(inThread);
        }
    };
    bool theResult = false;
    try {
        // This is where the thread blocks; the map lock is not held.
        theResult = qvSimpleMemMutex::lockImpl(inThread);
    } catch (...) {
        theForget();
        throw;
    }
    theForget();
    return theResult;
}

// --- qvStMutex --------------------------------------------------------------------------------

qvStMutex::qvStMutex(qvMutex* inMutex) : itsMutex(inMutex) {
    if (!itsMutex) QV_ASSERT_TEXT("itsMutex");
    if (itsMutex) itsLocked = itsMutex->lock();
}

qvStMutex::~qvStMutex() {
    if (itsLocked) itsMutex->unlock();
}

void qvStMutex::unlock() {
    if (itsLocked) {
        itsMutex->unlock();
        itsLocked = false;
    }
}

void qvStMutex::relock() {
    if (!itsLocked && itsMutex) itsLocked = itsMutex->lock();
}
