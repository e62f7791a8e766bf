// The "ReadConfig" worker with short intervals over test delegates.

#include "tyControllerTestSupport.h"

#include "tyReadConfigThread.h"

#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace qvtest;

namespace {

bool eventually(const std::function<bool()>& inCondition, int inLimitMs = 10000) {
    const auto theEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(inLimitMs);
    while (!inCondition()) {
        if (std::chrono::steady_clock::now() > theEnd) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

class tyReadConfigThreadTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        tyServerInfo theInfo = serverInfo(6, "acct");
        itsController->addServer(theInfo);
        itsJournal->clear();
    }
    std::size_t passes() const { return itsJournal->count("readConfiguration@1"); }
};

TEST_F(tyReadConfigThreadTest, PassesComeOneIntervalApart) {
    LogCapture theLog;
    tyReadConfigThread theThread(300, *itsController);
    theThread.start();
    EXPECT_EQ(passes(), 0u);
    EXPECT_TRUE(eventually([&] { return passes() >= 2; }));
    theThread.stopAndJoin(0);
    EXPECT_GE(theLog->count("tyReadConfigThread: Starting to read configuration"), 2u);
    EXPECT_GE(theLog->count("tyReadConfigThread: Read configuration done"), 2u);
}

TEST_F(tyReadConfigThreadTest, TriggersAndStops) {
    std::promise<void> theRelease;
    std::shared_future<void> theReleased = theRelease.get_future().share();
    std::promise<void> theEntered;
    // Only the second pass is held. The behaviour is in place before the thread starts and stays
    // until it has ended: the thread reads it, and replacing it while a pass runs it would destroy
    // the function being run.
    std::atomic<bool> theHolding{false};
    itsBehaviour->readConfigurationFor = [&](std::uint32_t) {
        if (theHolding.exchange(false)) {
            theEntered.set_value();
            theReleased.wait();
        }
        return true;
    };
    tyReadConfigThread theThread(600000, *itsController);
    theThread.start();
    // A trigger while waiting starts a pass at once.
    theThread.trigger();
    ASSERT_TRUE(eventually([&] { return passes() == 1; }));

    // A trigger during a pass is spent by that pass.
    theHolding.store(true);
    theThread.trigger();
    theEntered.get_future().wait();
    theThread.trigger();
    theRelease.set_value();
    ASSERT_TRUE(eventually([&] { return passes() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(passes(), 2u);

    // triggerAndWait returns after the pass it asked for.
    theThread.triggerAndWait(nullptr);
    EXPECT_EQ(passes(), 3u);

    // A stop while waiting ends the thread without a further pass.
    theThread.stopAndJoin(0);
    EXPECT_EQ(theThread.getThreadState(), qvThread::State::stopped);
    EXPECT_EQ(passes(), 3u);
    itsBehaviour->readConfigurationFor = nullptr;
}

TEST_F(tyReadConfigThreadTest, AFailedPassIsLoggedAndTheNextStillComes) {
    LogCapture theLog;
    tyReadConfigThread theThread(600000, *itsController);
    theThread.start();
    itsBehaviour->readConfigurationFor = [&](std::uint32_t) -> bool {
        throw qvException(4712, "configuration unreadable on purpose");
    };
    theThread.trigger();
    ASSERT_TRUE(eventually([&] { return theLog->contains("tyReadConfigThread: configuration unreadable on purpose"); }))
        << theLog->all();
    EXPECT_EQ(theLog->severityOf("configuration unreadable on purpose"), qvLevelToSeverity(0));
    itsBehaviour->readConfigurationFor = nullptr;
    theThread.trigger();
    EXPECT_TRUE(eventually([&] { return passes() == 2; }));
    EXPECT_NE(theThread.getThreadState(), qvThread::State::stopped);
    theThread.stopAndJoin(0);
}
