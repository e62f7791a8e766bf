#pragma once
// Recursive, named mutexes. qvMemMutex refuses to close a cycle of threads waiting for each
// other's mutexes: the thread that would close it gets qvException 261 with a report of the cycle
// instead of hanging for ever. qvSimpleMemMutex is the same lock without that check.

#include "runtime/qvThreadRegistry.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

class qvMutex {
public:
    explicit qvMutex(const char* inName) : itsName(inName ? inName : "") {}
    explicit qvMutex(const std::string& inName) : itsName(inName) {}
    qvMutex(const qvMutex&) = delete;
    qvMutex& operator=(const qvMutex&) = delete;
    virtual ~qvMutex() = default;

    // True when the caller now holds the mutex.
    virtual bool lock() = 0;
    virtual void unlock() = 0;

    const std::string& getName() const { return itsName; }

protected:
    const std::string itsName;
};

class qvSimpleMemMutex : public qvMutex {
public:
    explicit qvSimpleMemMutex(const char* inName = nullptr) : qvMutex(inName) {}
    explicit qvSimpleMemMutex(const std::string& inName) : qvMutex(inName) {}
    ~qvSimpleMemMutex() override;

    bool lock() override;
    void unlock() override;
    virtual bool isLocked() const;

    qvThreadId getOwner() const { return itsLockingThreadID.load(std::memory_order_acquire); }
    // "name(N)" or "N", N being the low 32 bits of the object's address: how reports name it.
    std::string description() const;

protected:
    // The lock and unlock of the POSIX mutex when the mutex changes hands.
    virtual bool lockImpl(qvThreadId inThread);
    virtual void unlockImpl(qvThreadId inThread);
    // The POSIX mutex when it is free, without waiting.
    bool tryLockImpl();

private:
    std::int32_t numLocks = 0;
    std::atomic<qvThreadId> itsLockingThreadID{kNoThreadId};
    pthread_mutex_t itsPosixMutex = PTHREAD_MUTEX_INITIALIZER;
};

class qvMemMutex : public qvSimpleMemMutex {
public:
    explicit qvMemMutex(const char* inName = nullptr) : qvSimpleMemMutex(inName) {}
    explicit qvMemMutex(const std::string& inName) : qvSimpleMemMutex(inName) {}
    ~qvMemMutex() override;

protected:
    bool lockImpl(qvThreadId inThread) override;

private:
    // True when no cycle starts at inThread waiting for inMutex; appends the chain to outReport
    // when one is given.
    static bool checkForDeadlock(const qvMemMutex* inMutex, qvThreadId inThread, std::string* outReport);
};

// A scoped lock of one qvMutex count.
class qvStMutex {
public:
    explicit qvStMutex(qvMutex* inMutex);
    qvStMutex(const qvStMutex&) = delete;
    qvStMutex& operator=(const qvStMutex&) = delete;
    virtual ~qvStMutex();

    void unlock();
    void relock();
    bool isLocked() const { return itsLocked; }

private:
    qvMutex* itsMutex;
    bool itsLocked = false;
};
