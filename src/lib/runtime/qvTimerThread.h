#pragma once
// A thread that calls a function at an interval until it is stopped; its owner can also trigger a
// call at once. The period runs from the start of one call to the start of the next.

#include "runtime/qvEvent.h"
#include "runtime/qvThread.h"

#include <atomic>
#include <cstdint>

class qvTimerThread : public qvThread {
public:
    using Callback = void (*)();

    // The parent is the current thread; the callback may be null.
    qvTimerThread(Callback inCallback, std::int32_t inInterval);
    // Stops and joins the thread before the events go.
    ~qvTimerThread() override;

    // Returns the previous callback; takes effect at the next call.
    Callback setCallback(Callback inCallback);
    // Ends the current wait; the callback runs at once.
    virtual void trigger();

protected:
    void run() override;

private:
    std::atomic<Callback> itsCallback;
    std::int32_t itsInterval;
    qvSingleEvent itsTriggerEvent;
    qvMultiEvent itsWaitEvent;
};
