#pragma once
// Events that threads wait for with a time limit. A waiting thread registers on the event and
// sleeps on its own nudge pipe; every change of the event writes one byte to the pipe of each
// registered thread. Because the wake-up is a readable descriptor, one wait can cover an event and
// sockets or child-process pipes (qvThread::prepareWait, qvThread::select, qvThread::endWait).
// An event must outlive every wait on it and every set or clear still in progress: a waiter that
// sees the flag may go on before the setter has finished waking the others.

#include "runtime/qvMemMutex.h"

#include <atomic>
#include <cstdint>
#include <vector>

class qvThread;

class qvEvent {
public:
    qvEvent() = default;
    virtual ~qvEvent() = default;

    virtual bool isSet() const = 0;
    // The single event that makes this event set, or null.
    virtual qvEvent* getSignalledEvent() = 0;
    // Sets the flag and wakes the waiters.
    virtual void set() = 0;
    // Clears the flag without waking anybody; true when it was set.
    virtual bool testAndReset() = 0;
    // Clears the flag and wakes the waiters.
    virtual void clear() = 0;
    virtual std::uint32_t getEventCount() const = 0;
    // Counts changes, so that a caller can tell whether the event changed since it looked.
    virtual std::uint32_t getChangeCount() const = 0;
    virtual void addWaiter(qvThread* inThread) = 0;
    virtual void removeWaiter(qvThread* inThread) = 0;
};

// One flag. set, clear, testAndReset, isSet and getChangeCount are lock-free and may be called
// from any thread, the signal thread included.
class qvSingleEvent : public qvEvent {
public:
    qvSingleEvent() = default;
    qvSingleEvent(const qvSingleEvent&) = delete;
    qvSingleEvent& operator=(const qvSingleEvent&) = delete;
    ~qvSingleEvent() override = default;

    bool isSet() const override { return itsSignalled.load(); }
    qvEvent* getSignalledEvent() override { return isSet() ? this : nullptr; }
    void set() override;
    bool testAndReset() override { return itsSignalled.exchange(false); }
    void clear() override;
    std::uint32_t getEventCount() const override { return 1; }
    std::uint32_t getChangeCount() const override { return itsChangeCount.load(); }
    void addWaiter(qvThread* inThread) override;
    void removeWaiter(qvThread* inThread) override;

private:
    void notifyWaiters();

    std::atomic<bool> itsSignalled{false};
    std::atomic<std::uint32_t> itsChangeCount{0};
    qvMemMutex itsMutex;
    std::vector<qvThread*> itsWaiters;
};

// Set when any member is set. Holds only pointers to its members (which may be multi-events
// themselves); usually built on the stack for one wait.
class qvMultiEvent : public qvEvent {
public:
    explicit qvMultiEvent(qvEvent* inFirst = nullptr, qvEvent* inSecond = nullptr, qvEvent* inThird = nullptr,
                          qvEvent* inFourth = nullptr);
    qvMultiEvent(const qvMultiEvent&) = default;
    qvMultiEvent& operator=(const qvMultiEvent&) = default;
    ~qvMultiEvent() override = default;

    void addEvent(qvEvent* inEvent);
    void removeEvent(qvEvent* inEvent);
    bool containsEvent(const qvEvent* inEvent) const;

    bool isSet() const override;
    qvEvent* getSignalledEvent() override;
    void set() override;
    // Clears every member; true when any of them was set.
    bool testAndReset() override;
    void clear() override;
    std::uint32_t getEventCount() const override;
    std::uint32_t getChangeCount() const override;
    void addWaiter(qvThread* inThread) override;
    void removeWaiter(qvThread* inThread) override;

private:
    std::vector<qvEvent*> itsEvents;
};
