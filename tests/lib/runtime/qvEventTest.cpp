/*
 * Exercises events, the threads that wait for them and the select calls underneath. A wait checks
 * its event, registers the thread with it, checks again and then sleeps on the thread's own pipe;
 * set() and clear() both count as changes and nudge registered threads through that pipe.
 * waitForEvent() returns true when the time ran out and false when the event ended the wait. Tests
 * that need a certain interleaving use event subclasses that act on registration, or repeat a
 * change until the waiter has stopped.
 */
#include "runtime/qvEvent.h"

#include "foundation/qvTimer.h"
#include "lib/runtime/qvThreadTestSupport.h"
#include "runtime/qvThread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <optional>

using qvtest::eventually;
using qvtest::FunctionThread;

namespace {

// True when a nudge is waiting in the calling thread's pipe.
bool nudgePending() {
    // A limit of 0 only polls, and the nudge stays in the pipe.
    return qvThread::select(qvThread::getCurrentThread()->getWaitDescriptor(), qvThread::kSelectRead, 0) != 0;
}

// An event that becomes set while the waiter registers: between the two checks of a wait.
class SetOnRegistration : public qvSingleEvent {
public:
    // Registers first and sets afterwards, so the change falls after the wait's first check has
    // found the event unset.
    void addWaiter(qvThread* inThread) override {
        qvSingleEvent::addWaiter(inThread);
        set();
    }
};

// Counts registrations, so that a test can tell when a waiter is in place.
class CountingEvent : public qvSingleEvent {
public:
    void addWaiter(qvThread* inThread) override {
        qvSingleEvent::addWaiter(inThread);
        // Raised only after the base class has registered the thread, so a count above 0 proves
        // that a change will reach it.
        ++itsRegistrations;
    }
    // Written by the waiting thread while the test thread polls it.
    std::atomic<int> itsRegistrations{0};
};

// Owns both ends of a pipe. A test that closes an end itself must put -1 there, or the destructor
// would close that number a second time.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int theFd : fds)
            if (theFd >= 0) ::close(theFd);
    }
};

}  // namespace

TEST(qvEvent, SingleEventFlagAndCounter) {
    qvSingleEvent theEvent;
    EXPECT_FALSE(theEvent.isSet());
    EXPECT_EQ(theEvent.getChangeCount(), 0u);
    EXPECT_EQ(theEvent.getSignalledEvent(), nullptr);
    theEvent.set();
    theEvent.set();
    EXPECT_TRUE(theEvent.isSet());
    EXPECT_EQ(theEvent.getSignalledEvent(), &theEvent);
    // Counts calls, not transitions: the second set() found the flag already up and still made 2.
    EXPECT_EQ(theEvent.getChangeCount(), 2u);
    EXPECT_TRUE(theEvent.testAndReset());
    EXPECT_FALSE(theEvent.testAndReset());
    EXPECT_EQ(theEvent.getChangeCount(), 2u);  // testAndReset is no change
    theEvent.clear();
    EXPECT_EQ(theEvent.getChangeCount(), 3u);
}

TEST(qvEvent, TimeoutZeroNeverRegisters) {
    qvThread::getCurrentThread()->prepareWait(nullptr);  // empties the pipe
    qvSingleEvent theEvent;
    // True, since nothing set the event within a limit of 0.
    EXPECT_TRUE(qvThread::waitForEvent(0, &theEvent));
    // Had the wait left the thread registered, this would nudge it.
    theEvent.set();
    EXPECT_FALSE(nudgePending());
    EXPECT_FALSE(qvThread::waitForEvent(0, &theEvent));
    EXPECT_FALSE(qvThread::waitForEvent(-1, &theEvent));  // set: no wait at all
}

TEST(qvEvent, SetBetweenRegistrationAndSecondCheckEndsTheWait) {
    SetOnRegistration theEvent;
    const qvTimer theTimer;
    EXPECT_FALSE(qvThread::waitForEvent(10000, &theEvent));
    // Far below the 10 second limit, yet roomy enough for a loaded machine.
    EXPECT_LT(theTimer.elapsed(), 5000u);
    // Not left registered: the next set reaches nobody.
    qvThread::getCurrentThread()->prepareWait(nullptr);
    // clear() nudges registered threads just as set() does, so a leftover registration would show
    // in the pipe.
    theEvent.clear();
    EXPECT_FALSE(nudgePending());
}

TEST(qvEvent, ChangedCountEndsTheWaitAtOnce) {
    qvSingleEvent theEvent;
    const std::uint32_t theSeen = theEvent.getChangeCount();
    theEvent.clear();
    const qvTimer theTimer;
    // The count seen was 0 and clear() made it 1, so the wait ends although the event is not set.
    // With the current count, as below, nothing has changed and the 20 ms run out.
    EXPECT_FALSE(qvThread::waitForEvent(10000, &theEvent, theSeen, true));
    EXPECT_LT(theTimer.elapsed(), 5000u);
    EXPECT_TRUE(qvThread::waitForEvent(20, &theEvent, theEvent.getChangeCount(), true));
}

// Emptying the pipe is skipped while no nudge came since the last one; nudges that come while it
// is emptied, from another thread, are never left behind to end a later wait at once.
TEST(qvEvent, PrepareWaitLeavesNoNudgeBehind) {
    // Filled in by the waiter thread and read only after join(); -1 would mean a step was never
    // reached.
    int theLeft = -1;
    int theAfterQuiet = -1;
    int theAfterNudge = -1;
    int theAfterEmptying = -1;
    FunctionThread theWaiter([&](FunctionThread& inSelf) {
        FunctionThread theNudger([&](FunctionThread&) {
            // Runs against the emptying loop below, so that nudges land before, during and after a
            // read of the pipe.
            for (int i = 0; i < 20000; ++i) inSelf.nudge(nullptr);
        });
        theNudger.start();
        while (theNudger.getThreadState() != qvThread::State::stopped) inSelf.prepareWait(nullptr);
        theNudger.join();
        const auto thePending = [&] { return qvThread::select(inSelf.getWaitDescriptor(), qvThread::kSelectRead, 0); };
        // The last nudge may have come after the loop's final pass, so one more call is needed
        // before the pipe must be empty.
        inSelf.prepareWait(nullptr);
        theLeft = thePending();
        // No nudge came since the last call, so this is the skipped case; the nudge that follows
        // must still get through.
        inSelf.prepareWait(nullptr);
        theAfterQuiet = thePending();
        inSelf.nudge(nullptr);
        theAfterNudge = thePending();
        inSelf.prepareWait(nullptr);
        theAfterEmptying = thePending();
    });
    theWaiter.start();
    theWaiter.join();
    EXPECT_EQ(theLeft, 0);
    EXPECT_EQ(theAfterQuiet, 0);
    EXPECT_EQ(theAfterNudge, qvThread::kSelectRead);
    EXPECT_EQ(theAfterEmptying, 0);
}

TEST(qvEvent, SetAndClearWakeAWaiter) {
    for (const bool theClear : {false, true}) {
        SCOPED_TRACE(theClear ? "clear" : "set");
        qvSingleEvent theEvent;
        // Stays empty unless the wait returned, which tells a missing result from a false one.
        std::optional<bool> theResult;
        FunctionThread theWaiter([&](FunctionThread&) { theResult = qvThread::waitForEvent(20000, &theEvent); });
        theWaiter.start();
        // The waiter may not be registered yet when the first change comes: change until it wakes.
        EXPECT_TRUE(eventually([&] {
            // A clear() of an event that is not set is still a change and must wake the waiter.
            theClear ? theEvent.clear() : theEvent.set();
            return theWaiter.getStoppedEvent()->isSet();
        }));
        theWaiter.join();
        ASSERT_TRUE(theResult.has_value());
        EXPECT_FALSE(*theResult);
    }
}

TEST(qvEvent, EmptyMultiEventIsNeverSet) {
    qvMultiEvent theEvent;
    EXPECT_FALSE(theEvent.isSet());
    EXPECT_EQ(theEvent.getEventCount(), 0u);
    EXPECT_EQ(theEvent.getChangeCount(), 0u);
    const qvTimer theTimer;
    EXPECT_TRUE(qvThread::waitForEvent(50, &theEvent));
    // Leaves 5 ms of slack for the coarseness of the timers.
    EXPECT_GE(theTimer.elapsed(), 45u);
}

TEST(qvEvent, MultiEventAppliesToMembers) {
    qvSingleEvent theA;
    qvSingleEvent theB;
    qvMultiEvent theInner(&theB);
    qvMultiEvent theBoth(&theA, &theInner);
    // Counts direct members only: theInner is one, whatever it holds.
    EXPECT_EQ(theBoth.getEventCount(), 2u);
    theB.set();
    EXPECT_TRUE(theBoth.isSet());
    // The search goes through the nested event and names theB itself, not theInner.
    EXPECT_EQ(theBoth.getSignalledEvent(), &theB);
    // The sum over the members: 0 for theA and 1 for theB. The set() below adds one to each,
    // giving 3, and testAndReset() adds none.
    EXPECT_EQ(theBoth.getChangeCount(), 1u);
    theBoth.set();
    EXPECT_TRUE(theA.isSet());
    // Both are set now, and the member added first is named.
    EXPECT_EQ(theBoth.getSignalledEvent(), &theA);
    EXPECT_TRUE(theBoth.testAndReset());
    EXPECT_FALSE(theA.isSet() || theB.isSet());
    EXPECT_EQ(theBoth.getChangeCount(), 3u);

    qvtest::LogCapture theCapture;
    theBoth.addEvent(&theA);  // a duplicate is reported and added all the same
    EXPECT_EQ(theBoth.getEventCount(), 3u);
    EXPECT_FALSE(theCapture.log().find("!containsEvent(inEvent)").empty());
    qvSingleEvent theStranger;
    // Removing an event that is no member is likewise logged and changes nothing.
    theBoth.removeEvent(&theStranger);
    EXPECT_EQ(theBoth.getEventCount(), 3u);
    EXPECT_FALSE(theCapture.log().find("\"containsEvent(inEvent)\"").empty());
}

TEST(qvEvent, EndWaitNamesTheMemberThatWoke) {
    qvSingleEvent theA;
    CountingEvent theB;
    std::atomic<qvEvent*> theWoke{nullptr};
    std::atomic<int> theSelect{-1};
    FunctionThread theWaiter([&](FunctionThread& inSelf) {
        qvMultiEvent theEither(&theA, &theB);
        // A member already set ends the matter here, without select() or endWait().
        if (qvEvent* theAlready = inSelf.prepareWait(&theEither)) {
            theWoke = theAlready;
            return;
        }
        // The steps of waitForEvent() done by hand, as a thread would that also watches
        // descriptors of its own.
        std::vector<qvThread::SelectEntry> theList{{inSelf.getWaitDescriptor(), qvThread::kSelectRead, 0}};
        theSelect = qvThread::select(theList, 20000);
        theWoke = inSelf.endWait(&theEither);
    });
    theWaiter.start();
    // Registration with theEither reaches its members, so theB's own count tells that the waiter
    // is in place.
    ASSERT_TRUE(eventually([&] { return theB.itsRegistrations > 0; }));
    ::usleep(20000);
    theB.set();
    theWaiter.join();
    EXPECT_EQ(theWoke.load(), &theB);
    // A nudge ended the select; a timeout would have given 0.
    EXPECT_EQ(theSelect.load(), qvThread::kSelectRead);
}

TEST(qvEvent, SetOfAMultiEventWakesAWaiterOnAMember) {
    qvSingleEvent theA;
    CountingEvent theB;
    qvMultiEvent theBoth(&theA, &theB);
    std::optional<bool> theResult;
    FunctionThread theWaiter([&](FunctionThread&) { theResult = qvThread::waitForEvent(20000, &theB); });
    theWaiter.start();
    ASSERT_TRUE(eventually([&] { return theB.itsRegistrations > 0; }));
    // The waiter knows only theB, so the change must be passed down to the member to reach it.
    theBoth.set();
    theWaiter.join();
    ASSERT_TRUE(theResult.has_value());
    EXPECT_FALSE(*theResult);
}

TEST(qvEvent, SelectOnDescriptors) {
    std::vector<qvThread::SelectEntry> theEmpty;
    const qvTimer theTimer;
    // With no descriptors, select just sleeps for the time given.
    EXPECT_EQ(qvThread::select(theEmpty, 50), 0);
    EXPECT_GE(theTimer.elapsed(), 45u);

    Pipe thePipe;
    std::vector<qvThread::SelectEntry> theList{{thePipe.fds[0], qvThread::kSelectRead, 0},
                                               {thePipe.fds[1], qvThread::kSelectWrite, 0}};
    // The result joins the revents of all entries: the empty pipe can be written but not read.
    // After one byte is written, both bits appear.
    EXPECT_EQ(qvThread::select(theList, 1000), qvThread::kSelectWrite);
    EXPECT_EQ(theList[0].revents, 0);
    EXPECT_EQ(theList[1].revents, qvThread::kSelectWrite);
    ASSERT_EQ(::write(thePipe.fds[1], "x", 1), 1);
    EXPECT_EQ(qvThread::select(theList, 1000), qvThread::kSelectRead | qvThread::kSelectWrite);
    EXPECT_EQ(theList[0].revents, qvThread::kSelectRead);

    // A closed peer reads as readable (the read then sees the end), as select() reports it.
    Pipe theHungUp;
    ::close(theHungUp.fds[1]);
    theHungUp.fds[1] = -1;
    EXPECT_EQ(qvThread::select(theHungUp.fds[0], qvThread::kSelectRead, 1000), qvThread::kSelectRead);
    // Only an exception asked for: the hang-up is not reported and does not spin.
    const qvTimer theSecond;
    EXPECT_EQ(qvThread::select(theHungUp.fds[0], qvThread::kSelectException, 50), 0);
    EXPECT_GE(theSecond.elapsed(), 45u);

    // Gives a number that was valid a moment ago and now names no open descriptor; select must
    // report it instead of waiting out the second.
    const int theClosed = ::dup(thePipe.fds[0]);
    ::close(theClosed);
    EXPECT_EQ(qvThread::select(theClosed, qvThread::kSelectRead, 1000), 1);
}

// An fd_set ends at descriptor 1023, so waits must not depend on one.
TEST(qvEvent, WaitsWorkWithDescriptorsAbove1023) {
    rlimit theOld{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &theOld), 0);
    if (theOld.rlim_max != RLIM_INFINITY && theOld.rlim_max < 2200) GTEST_SKIP() << "hard descriptor limit too low";
    rlimit theRaised = theOld;
    theRaised.rlim_cur = 2200;
    // Keeps a soft limit that is already higher, so the test never lowers it.
    if (theOld.rlim_cur == RLIM_INFINITY || theOld.rlim_cur > 2200) theRaised.rlim_cur = theOld.rlim_cur;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &theRaised), 0);

    // A descriptor above 1023 waited for directly.
    Pipe thePipe;
    // F_DUPFD_CLOEXEC takes the lowest free number from 1500 up; the duplicate reads the same pipe
    // as fds[0].
    const int theHigh = ::fcntl(thePipe.fds[0], F_DUPFD_CLOEXEC, 1500);
    ASSERT_GE(theHigh, 1500);
    EXPECT_EQ(qvThread::select(theHigh, qvThread::kSelectRead, 20), 0);
    ASSERT_EQ(::write(thePipe.fds[1], "x", 1), 1);
    EXPECT_EQ(qvThread::select(theHigh, qvThread::kSelectRead, 1000), qvThread::kSelectRead);

    // A thread whose nudge pipe lies above 1023 still wakes for its event.
    std::vector<int> theFillers;
    // open() hands out the lowest free number, so once one reaches 1100 those below are taken and
    // the next pipe must lie above.
    while (theFillers.empty() || theFillers.back() < 1100) {
        const int theFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(theFd, 0);
        theFillers.push_back(theFd);
    }
    {
        qvSingleEvent theEvent;
        std::optional<bool> theResult;
        FunctionThread theWaiter([&](FunctionThread&) { theResult = qvThread::waitForEvent(20000, &theEvent); });
        // The pipe exists from construction on, so its number can be checked before the thread
        // starts.
        EXPECT_GT(theWaiter.getWaitDescriptor(), 1023);
        theWaiter.start();
        const qvTimer theTimer;
        EXPECT_TRUE(eventually([&] {
            theEvent.clear();
            return theWaiter.getStoppedEvent()->isSet();
        }));
        theWaiter.join();
        ASSERT_TRUE(theResult.has_value());
        EXPECT_FALSE(*theResult);
        EXPECT_LT(theTimer.elapsed(), 10000u);
    }
    // Closed only after the waiter is gone, and the old limit is restored last for the tests that
    // follow.
    for (int theFd : theFillers) ::close(theFd);
    ::close(theHigh);
    setrlimit(RLIMIT_NOFILE, &theOld);
}

TEST(qvEvent, NudgesBeyondThePipeCapacityNeverBlockTheNotifier) {
    // A waiter that stays registered and never reads its pipe: the notifier keeps going.
    qvSingleEvent theEvent;
    // Makes the sets begin only once the idle thread is registered; earlier ones would nudge
    // nobody.
    std::latch theRegistered(1);
    qvSingleEvent theRelease;
    FunctionThread theIdle([&](FunctionThread& inSelf) {
        inSelf.prepareWait(&theEvent);
        theRegistered.count_down();
        while (!theRelease.isSet()) ::usleep(1000);
        inSelf.endWait(&theEvent);
    });
    theIdle.start();
    theRegistered.wait();
    const qvTimer theTimer;
    // More nudges than the 65536 bytes a Linux pipe holds by default. The release comes only after
    // this loop, so a blocking nudge would hang the test here.
    for (int i = 0; i < 100000; ++i) theEvent.set();
    EXPECT_LT(theTimer.elapsed(), 60000u);
    theRelease.set();
    theIdle.join();
}
