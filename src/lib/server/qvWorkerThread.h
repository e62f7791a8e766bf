#pragma once
// A thread that repeats a pass of work at an interval and can be switched between active (it
// does its work) and standby (it idles). Between passes it sleeps until the interval has passed,
// a pass is requested or it is stopped. The interval comes from the last pass, else from a
// preference of the daemon, else from a default, and is held within a minimum and a maximum.
// An exception from a pass is logged and the thread goes on.

#include "foundation/qvTimer.h"
#include "runtime/qvEvent.h"
#include "runtime/qvThread.h"

#include <atomic>
#include <cstdint>
#include <string>

class qvWorkerThread : public qvThread {
public:
    static constexpr std::uint32_t kStateSwitchReportLimit = 3000;

    // Intervals in seconds; the preference owner may be null (no preference is read then).
    qvWorkerThread(const std::string& inName, const void* inPreferenceOwner, const std::string& inPreferenceKey,
                   std::int32_t inDefaultInterval, std::uint32_t inMinInterval, std::uint32_t inMaxInterval);
    ~qvWorkerThread() override;

    // Ends also when the thread is switched to standby, so that a pass in progress notices.
    qvEvent* getStopEvent() override { return &itsStopOrStandbyEvent; }
    bool isStopRequested() override;

    virtual qvEvent* getStandbyEvent() { return &itsStandbyEvent; }
    virtual void setActive(bool inActive);
    bool isActive() const { return itsIsActive.load(); }
    std::int32_t getWorkCount() const { return itsWorkCount.load(); }

    // Asks for a pass now; with inWait, returns when a pass has ended, the thread stopped, or
    // the time-out (milliseconds, -1 none) passed.
    void requestWork(bool inWait, std::int32_t inTimeout);

protected:
    void run() override;
    void afterRun() override;

    virtual void doWork(std::int32_t& ioNextInterval) = 0;
    virtual void beforeWork() {}
    virtual void afterWork() {}
    virtual void standbyWork(std::int32_t& /*ioNextInterval*/) {}
    virtual std::int32_t getWorkInterval();
    virtual void logRunTime(std::uint32_t inMilliseconds);

    // The thread's own stop event, without the standby request.
    qvEvent* ownStopEvent() { return qvThread::getStopEvent(); }
    void setLongRunLimit(std::uint32_t inSeconds) { itsLongRunLimit = inSeconds; }
    // The wait the loop makes after a pass that asked for inInterval seconds (-1: none).
    std::uint32_t clampInterval(std::int32_t inInterval) const;

private:
    void runPass(std::int32_t& ioNextInterval);

    std::atomic<bool> itsIsActive{false};
    std::atomic<std::int32_t> itsWorkCount{0};
    qvTimer itsStateTimer{0};
    qvMemMutex itsStateTimerMutex;
    bool itsIsWorking = false;
    qvTimer itsWorkTimer{0};
    qvSingleEvent itsWorkRequestEvent;
    qvSingleEvent itsStandbyRequestEvent;
    qvSingleEvent itsWorkDoneEvent;
    qvMultiEvent itsStopOrStandbyEvent;
    qvMultiEvent itsStopOrWorkEvent;
    qvSingleEvent itsStandbyEvent;
    const void* itsPreferenceOwner;
    std::string itsPreferenceKey;
    std::int32_t itsDefaultInterval;
    std::uint32_t itsMinInterval;
    std::uint32_t itsMaxInterval;
    std::uint32_t itsLongRunLimit = 300;
};
