#include "runtime/qvTimerThread.h"

#include "foundation/qvException.h"
#include "lib/runtime/qvThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include <unistd.h>

#include "foundation/qvTimer.h"

using qvtest::eventually;

namespace {

std::atomic<int> gCalls{0};
std::atomic<bool> gHold{false};
std::atomic<bool> gInCall{false};

void countCall() { ++gCalls; }

void holdingCall() {
    ++gCalls;
    gInCall = true;
    while (gHold) ::usleep(1000);
    gInCall = false;
}

void throwRuntime() {
    ++gCalls;
    throw std::runtime_error("disk gone");
}

void throwQv() {
    ++gCalls;
    throw qvException(1234, "Zone \"$z\" is locked", 'z', "example.com");
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls = 0;
        gHold = false;
        gInCall = false;
    }
};

}  // namespace

TEST_F(TimerTest, CallsAtTheInterval) {
    qvTimerThread theTimer(&countCall, 10);
    theTimer.start();
    EXPECT_TRUE(eventually([] { return gCalls >= 3; }));
    theTimer.stopAndJoin();
    EXPECT_EQ(theTimer.getThreadState(), qvThread::State::stopped);
}

TEST_F(TimerTest, IntervalZeroRunsBackToBackAndStillStops) {
    qvTimerThread theTimer(&countCall, 0);
    theTimer.start();
    EXPECT_TRUE(eventually([] { return gCalls >= 100; }));
    theTimer.stopAndJoin();
}

TEST_F(TimerTest, TriggerCallsAtOnce) {
    qvTimerThread theTimer(&countCall, 1000000);
    theTimer.start();
    theTimer.trigger();
    EXPECT_TRUE(eventually([] { return gCalls == 1; }));
    theTimer.trigger();
    EXPECT_TRUE(eventually([] { return gCalls == 2; }));
}

TEST_F(TimerTest, TriggerDuringACallMakesTheNextFollowAtOnce) {
    gHold = true;
    qvTimerThread theTimer(&holdingCall, 1000000);
    theTimer.start();
    theTimer.trigger();
    ASSERT_TRUE(eventually([] { return gInCall.load(); }));
    theTimer.trigger();
    gHold = false;
    EXPECT_TRUE(eventually([] { return gCalls == 2; }));
}

TEST_F(TimerTest, StopDuringTheWaitMakesNoCall) {
    qvTimerThread theTimer(&countCall, 1000000);
    theTimer.start();
    const qvTimer theClock;
    theTimer.stopAndJoin();
    EXPECT_LT(theClock.elapsed(), 10000u);
    EXPECT_EQ(gCalls, 0);
}

TEST_F(TimerTest, ExceptionsAreLoggedAndTheTimerGoesOn) {
    struct Case {
        qvTimerThread::Callback callback;
        const char* logged;
    };
    for (const Case& theCase : {Case{&throwRuntime, "Unexpected error in timer thread"},
                                Case{&throwQv, "Error in timer thread: Zone \"example.com\" is locked."}}) {
        SCOPED_TRACE(theCase.logged);
        qvtest::LogCapture theCapture;
        gCalls = 0;
        qvTimerThread theTimer(theCase.callback, 5);
        theTimer.start();
        EXPECT_TRUE(eventually([] { return gCalls >= 2; }));
        theTimer.stopAndJoin();
        const auto theRecords = theCapture.log().find(theCase.logged);
        ASSERT_FALSE(theRecords.empty());
        EXPECT_EQ(theRecords[0].text, theCase.logged);
        EXPECT_EQ(theRecords[0].severity, 2);  // level 0
    }
}

TEST_F(TimerTest, NullCallbackWaitsAndCallbackCanBeReplaced) {
    qvTimerThread theTimer(nullptr, 5);
    theTimer.start();
    ::usleep(30000);
    EXPECT_EQ(theTimer.setCallback(&countCall), nullptr);
    EXPECT_TRUE(eventually([] { return gCalls >= 1; }));
    EXPECT_EQ(theTimer.setCallback(nullptr), &countCall);
    theTimer.stopAndJoin();
}
