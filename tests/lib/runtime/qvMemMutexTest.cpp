#include "runtime/qvMemMutex.h"

#include "foundation/qvException.h"
#include "lib/runtime/qvThreadTestSupport.h"
#include "runtime/qvThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <optional>

using qvtest::FunctionThread;

TEST(qvMemMutex, RecursiveLockIsReleasedByTheLastUnlock) {
    qvMemMutex theMutex("jobs");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(theMutex.lock());
    EXPECT_TRUE(pthread_equal(theMutex.getOwner(), currentThreadId()));
    theMutex.unlock();
    theMutex.unlock();
    EXPECT_TRUE(theMutex.isLocked());
    theMutex.unlock();
    EXPECT_FALSE(theMutex.isLocked());

    // Another thread gets it now, so the POSIX mutex was released as well.
    std::atomic<bool> theTaken{false};
    FunctionThread theOther([&](FunctionThread&) {
        qvStMutex theLock(&theMutex);
        theTaken = true;
    });
    theOther.start();
    theOther.join();
    EXPECT_TRUE(theTaken);
}

TEST(qvMemMutex, ScopedLockUnlocksOnceAndRelocks) {
    qvMemMutex theMutex;
    theMutex.lock();
    {
        qvStMutex theScope(&theMutex);
        EXPECT_TRUE(theScope.isLocked());
        theScope.unlock();
        theScope.unlock();  // holds nothing any more: changes nothing
        EXPECT_TRUE(theMutex.isLocked());
        theScope.relock();
        EXPECT_TRUE(theScope.isLocked());
    }
    // The scope gave back its own count only.
    EXPECT_TRUE(theMutex.isLocked());
    theMutex.unlock();
    EXPECT_FALSE(theMutex.isLocked());
}

TEST(qvMemMutex, UnlockByANonOwnerIsReportedAndIgnored) {
    qvtest::LogCapture theCapture;
    qvMemMutex theMutex("held");
    std::latch theLocked(1);
    qvSingleEvent theRelease;
    FunctionThread theOwner([&](FunctionThread&) {
        qvStMutex theLock(&theMutex);
        theLocked.count_down();
        qvThread::waitForEvent(10000, &theRelease);
    });
    theOwner.start();
    theLocked.wait();
    theMutex.unlock();
    EXPECT_TRUE(theMutex.isLocked());
    EXPECT_TRUE(pthread_equal(theMutex.getOwner(), theOwner.getThreadId()));
    EXPECT_FALSE(theCapture.log().find("Offending command: \"false\"").empty());
    theRelease.set();
    theOwner.join();
    EXPECT_FALSE(theMutex.isLocked());
}

TEST(qvMemMutex, CrossLockingThreadsGetOneDeadlockReport) {
    qvtest::LogCapture theCapture;
    qvMemMutex theJobs("jobs");
    qvMemMutex theUnnamed;
    std::latch theBothHold(2);
    std::mutex theResultMutex;
    std::vector<std::pair<std::string, qvException>> theFailures;
    std::atomic<int> theCompleted{0};

    const auto theBody = [&](qvMemMutex& inFirst, qvMemMutex& inSecond) {
        return [&](FunctionThread& inSelf) {
            qvStMutex theFirst(&inFirst);
            theBothHold.arrive_and_wait();
            try {
                qvStMutex theSecond(&inSecond);
                ++theCompleted;
            } catch (const qvException& theException) {
                std::lock_guard<std::mutex> theLock(theResultMutex);
                theFailures.emplace_back(inSelf.getName(), theException);
            }
        };
    };
    FunctionThread theAlpha(theBody(theJobs, theUnnamed), "Alpha");
    FunctionThread theBeta(theBody(theUnnamed, theJobs), "Beta");
    theAlpha.start();
    theBeta.start();
    theAlpha.join();
    theBeta.join();

    ASSERT_EQ(theFailures.size(), 1u);
    EXPECT_EQ(theCompleted, 1);
    const qvException& theError = theFailures[0].second;
    EXPECT_EQ(theError.getCode(), 261);
    // The thread that would close the cycle reports it, starting with itself.
    const bool theAlphaFailed = theFailures[0].first == "Alpha";
    const qvThread& theFailed = theAlphaFailed ? theAlpha : theBeta;
    const qvThread& theOther = theAlphaFailed ? theBeta : theAlpha;
    const qvMemMutex& theWanted = theAlphaFailed ? theUnnamed : theJobs;
    const qvMemMutex& theHeld = theAlphaFailed ? theJobs : theUnnamed;
    const auto theDescribe = [](const qvThread& inThread) {
        return inThread.getName() + "(" + threadIdToText(inThread.getThreadId()) + ")";
    };
    const std::string theExpected = "Detected deadlock. " + theDescribe(theFailed) + "->[" + theWanted.description() +
                                    "]-" + theDescribe(theOther) + "->[" + theHeld.description() + "]-" +
                                    theDescribe(theFailed);
    EXPECT_EQ(theError.errorMessage.rawText(), theExpected);
    EXPECT_NE(theJobs.description().find("jobs("), std::string::npos);
    const auto theLogged = theCapture.log().find("Detected deadlock. ");
    ASSERT_EQ(theLogged.size(), 1u);
    EXPECT_EQ(theLogged[0].severity, 2);  // level 0
    EXPECT_FALSE(theJobs.isLocked());
    EXPECT_FALSE(theUnnamed.isLocked());
}

TEST(qvMemMutex, ChainWithoutCycleWaitsNormally) {
    qvMemMutex theFirst("first");
    qvMemMutex theSecond("second");
    qvSingleEvent theReleaseSecond;
    std::latch theSecondHeld(1);
    std::latch theFirstHeld(1);
    FunctionThread theHolder([&](FunctionThread&) {
        qvStMutex theLock(&theSecond);
        theSecondHeld.count_down();
        qvThread::waitForEvent(10000, &theReleaseSecond);
    });
    FunctionThread theChain([&](FunctionThread&) {
        qvStMutex theLock(&theFirst);
        theFirstHeld.count_down();
        qvStMutex theWaitForSecond(&theSecond);
    });
    theHolder.start();
    theSecondHeld.wait();
    theChain.start();
    theFirstHeld.wait();

    std::optional<int> theCode;
    std::atomic<bool> theGotFirst{false};
    FunctionThread theWaiter([&](FunctionThread&) {
        try {
            qvStMutex theLock(&theFirst);
            theGotFirst = true;
        } catch (const qvException& theException) {
            theCode = theException.getCode();
        }
    });
    theWaiter.start();
    EXPECT_TRUE(qvThread::waitForEvent(100, theWaiter.getStoppedEvent()));  // timed out: still waiting
    theReleaseSecond.set();
    theWaiter.join();
    EXPECT_TRUE(theGotFirst);
    EXPECT_FALSE(theCode.has_value());
}
