#include "foundation/qvTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(qvTimerTest, ClearTimerReadsAsInfinitelyLongAgo) {
    qvTimer theTimer(0);
    EXPECT_TRUE(theTimer.isClear());
    EXPECT_EQ(theTimer.elapsed(), qvTimer::kNoLimit);
    EXPECT_EQ(theTimer.remaining(5000), 0u);
    EXPECT_EQ(theTimer.remaining(0), 0u);
    EXPECT_EQ(theTimer.remaining(qvTimer::kNoLimit - 1), 0u);
    EXPECT_EQ(theTimer.remaining(qvTimer::kNoLimit), qvTimer::kNoLimit);

    theTimer.start();
    EXPECT_FALSE(theTimer.isClear());
    theTimer.clear();
    EXPECT_TRUE(theTimer.isClear());
    EXPECT_EQ(theTimer.elapsed(), qvTimer::kNoLimit);
}

TEST(qvTimerTest, RemainingCountsDownAndStopsAtZero) {
    qvTimer theTimer(1);
    EXPECT_FALSE(theTimer.isClear());
    const std::uint32_t theRemaining = theTimer.remaining(5000);
    EXPECT_LE(theRemaining, 5000u);
    EXPECT_GT(theRemaining, 4000u);
    EXPECT_EQ(theTimer.remaining(qvTimer::kNoLimit), qvTimer::kNoLimit);

    std::this_thread::sleep_for(30ms);
    EXPECT_GE(theTimer.elapsed(), 30u);
    EXPECT_EQ(theTimer.remaining(25), 0u);
    EXPECT_EQ(theTimer.remaining(qvTimer::kNoLimit), qvTimer::kNoLimit);
}

TEST(qvTimerTest, DurationsRoundToTheNearestMillisecond) {
    EXPECT_EQ(qvTimer::durationBetween(10, 0, 10, 1499), 1.0);
    EXPECT_EQ(qvTimer::durationBetween(10, 0, 10, 1500), 2.0);
    EXPECT_EQ(qvTimer::durationBetween(10, 0, 10, 499), 0.0);
    // Across a second boundary the microsecond part goes negative.
    EXPECT_EQ(qvTimer::durationBetween(1, 999000, 2, 500), 2.0);
    EXPECT_EQ(qvTimer::durationBetween(5, 0, 8, 0), 3000.0);
}

TEST(qvTimerTest, DifferenceCompareAndOrder) {
    qvTimer theFirst(1);
    std::this_thread::sleep_for(20ms);
    qvTimer theSecond(1);
    EXPECT_GE(theFirst.difference(theSecond), 20u);
    EXPECT_GT(theFirst.compare(theSecond), 0);
    EXPECT_LT(theSecond.compare(theFirst), 0);
    EXPECT_TRUE(theFirst < theSecond);
    EXPECT_FALSE(theSecond < theFirst);

    qvTimer theCopy(theFirst);
    EXPECT_EQ(theCopy.difference(theFirst), 0u);
    EXPECT_EQ(theCopy.compare(theFirst), 0);

    // A clear start lies far before any started one: saturated, and the sign kept.
    const qvTimer theClear(0);
    EXPECT_EQ(theClear.difference(theFirst), qvTimer::kNoLimit);
    EXPECT_GT(theClear.compare(theFirst), 0);
    EXPECT_LT(theFirst.compare(theClear), 0);
}

TEST(qvTimerTest, TickCountAdvancesWithTime) {
    const std::uint32_t theStart = qvTimer::getTickCount();
    std::this_thread::sleep_for(15ms);
    const std::uint32_t theDelta = qvTimer::getTickCount() - theStart;
    EXPECT_GE(theDelta, 14u);
    EXPECT_LT(theDelta, 60000u);
}

}  // namespace
