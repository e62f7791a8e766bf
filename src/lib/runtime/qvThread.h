#pragma once
// The base of every thread of the daemons. A subclass supplies run(); the base owns one joinable
// POSIX thread with a name, a parent, a state, a stop event that asks it to end, a stopped event
// that tells it has ended, an exit code, the error message of an exception that ended it, and the
// nudge pipe through which it waits.
//
// Starting is a handshake: start() returns when the new thread runs. Stopping is cooperative: the
// owner calls stop(), run() sees its stop event and returns, and the owner joins. A thread must be
// stopped and joined by its owner (or by its most-derived destructor) before its members go:
// destroying an object whose thread still runs ends the process with a report.

#include "foundation/qvMessage.h"
#include "foundation/qvTimer.h"
#include "runtime/qvEvent.h"
#include "runtime/qvMemMutex.h"
#include "runtime/qvThreadRegistry.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

using qvSignalHandler = void (*)(int);

class qvThread {
public:
    enum class State : std::int32_t { starting = 0, running = 1, suspended = 2, stopped = 3 };

    // Event bits of select(): asked for in `events`, found in `revents`. kSelectError is ignored
    // in requests.
    static constexpr std::uint16_t kSelectError = 1;
    static constexpr std::uint16_t kSelectRead = 2;
    static constexpr std::uint16_t kSelectWrite = 4;
    static constexpr std::uint16_t kSelectException = 8;

    struct SelectEntry {
        std::int32_t fd = -1;
        std::uint16_t events = 0;
        std::uint16_t revents = 0;
    };

    // The parent is the current thread.
    qvThread();
    // The given parent; null makes the thread nobody's child.
    explicit qvThread(qvThread* inParent);
    qvThread(const qvThread&) = delete;
    qvThread& operator=(const qvThread&) = delete;
    virtual ~qvThread();

    // Creates the POSIX thread and returns when it runs; throws qvException 260 when it cannot.
    void start();

    virtual void stop(std::int32_t inExitCode = 0);
    virtual void stopAndJoin(std::int32_t inExitCode = 0);
    virtual void join(bool inCancelIfNeeded = false);
    virtual qvEvent* getStopEvent() { return &itsStopEvent; }
    virtual qvEvent* getStoppedEvent() { return &itsStoppedEvent; }
    virtual bool isStopRequested() { return getStopEvent()->isSet(); }

    // Stops the thread, cancelling its POSIX thread when it does not end by itself.
    void terminate();
    // Suspension only changes the state; the body keeps running (see the .cpp).
    void suspend();
    void resume();

    State getThreadState() const { return static_cast<State>(itsState.load()); }
    std::string getName() const;
    void setName(const std::string& inName);
    qvThread* getParentThread() const { return itsParent.load(); }
    qvThreadId getThreadId() const { return itsThreadID.load(); }
    std::int32_t getExitCode() const { return itsExitCode.load(); }
    void setExitCode(std::int32_t inExitCode) { itsExitCode.store(inExitCode); }
    // Read it after the join: code 0 unless an exception escaped run().
    const qvErrorMessage& getErrorMessage() const { return itsErrorMessage; }
    const qvTimer& getStartTimer() const { return itsStartTimer; }

    void stopChildThreads(std::int32_t inExitCode = 0);
    void joinChildThreads();
    void deleteChildThreads();
    // The child takes this thread's compatibility level.
    void addChildThread(qvThread* inChild);
    void removeChildThread(qvThread* inChild);
    std::vector<qvThread*> getChildThreads();

    // Releases the POSIX thread: joins a thread that has stopped.
    void closeHandles();

    // --- waiting (times in milliseconds, -1 for no limit) ---

    // True for timed out: false when the event was set, became set or changed during the wait
    // (with inCheckChangeCount: or had changed from inLastChangeCount already). A null event
    // sleeps for the time-out unless the thread is nudged. Every wait may end early without a
    // change; callers check their condition again.
    static bool waitForEvent(int inTimeout, qvEvent* inEvent, std::uint32_t inLastChangeCount = 0,
                             bool inCheckChangeCount = false);
    // For waits on descriptors and an event, on the current thread: registers on the event and
    // returns null, or returns the event that is already signalled (then nothing stays
    // registered). After a null result, add getWaitDescriptor() asking kSelectRead to the list,
    // call select(), then endWait() to learn whether the event ended the wait.
    qvEvent* prepareWait(qvEvent* inEvent);
    qvEvent* endWait(qvEvent* inEvent);
    // The reading end of the nudge pipe.
    int getWaitDescriptor() const { return itsNudgePipe[0]; }
    // 0 on time-out, 1 on error, else the OR of the event bits found ready; fills `revents`.
    // Descriptors of any value may be waited for.
    static int select(std::vector<SelectEntry>& ioList, int inTimeout);
    static int select(int inDescriptor, unsigned inEvents, int inTimeout);
    // Records the event and writes one byte to the nudge pipe.
    void nudge(qvEvent* inEvent);

    // --- registry and main thread ---

    static qvThread* getCurrentThread();
    // Long loops call this between steps: a stop request on the current thread ends them with
    // qv::ex::Exception<257>. Threads the runtime did not start have no request to honour.
    static void throwIfStopRequested();
    // The compatibility level of the calling thread (the main thread's for a thread without an
    // object): 1 for every new thread; a child takes its parent's when it is registered.
    static std::int16_t getCompatLevel();
    static void setCurrentThread(qvThread* inThread);
    static qvThread* getMainThread();
    static void registerMainThread();
    static bool isMainThreadRegistered();
    static void registerThreadId(qvThreadId inId, qvThread* inThread);
    static void unregisterThreadId(qvThreadId inId, qvThread* inThread);
    static qvThread* findThreadById(qvThreadId inId);
    static qvThread* findThreadByName(const std::string& inName);
    static std::size_t getThreadCount();
    // How many times start() has created a POSIX thread in this process.
    static std::uint32_t startedThreadsCount();
    // The lock of the registry and of every state change.
    static qvMemMutex& moduleMutex();

    // --- signals (the signal thread) ---

    // Starts the signal thread once, before any other thread, registers the main thread and
    // installs its handlers (SIGINT, SIGQUIT and SIGTERM stop the main thread; SIGPIPE and SIGHUP
    // are ignored). A later call only records a new id of the main thread after a fork.
    static void startSignalThread();
    // Registers (a function or SIG_IGN) or removes (null) the handler of a signal; handlers run as
    // ordinary code on the signal thread. This is also how the child-process module takes
    // SIGCHLD. False when there is no signal thread yet.
    static bool setSignalHandler(int inSignal, qvSignalHandler inHandler);
    static void stopSignalHandler(int inSignal);

protected:
    virtual bool canStart() { return true; }
    virtual void beforeRun() {}
    virtual void run() = 0;
    virtual void afterRun() {}
    virtual void handleException(const std::exception& inException);

    void setThreadState(State inState);
    qvThreadId getHandle() const { return itsHandle.load(); }

    // The POSIX thread's whole life: one body by default. A thread that runs one body after
    // another (a parked thread handed the next piece of work) overrides it and runs each with
    // executeRunMethod, which does what a started thread does: the start timer, beforeRun, run,
    // afterRun and the stopped state, whatever they throw.
    virtual void threadBody() { executeRunMethod(); }
    void executeRunMethod();
    // Between two bodies of one POSIX thread. endRun, on the thread after a body, leaves what a
    // thread that ended leaves: no children of its own (they become nobody's), no parent, no stop
    // asked, no error, exit code 0, the stopped event set and nothing in the registry.
    // beginRun, by the thread that hands over the next body, makes the object a thread that
    // inParent has just started (its child, with its compatibility level); enterRun, on the
    // thread, then registers it as running.
    void endRun();
    void beginRun(qvThread* inParent);
    void enterRun();
    // For an object that stands for a thread it did not start (work handed to a pool or to
    // std::async): takes the calling thread's id, registers itself and becomes the calling
    // thread's current thread, running. Release on the same thread before destruction; it leaves
    // the thread stopped and unregistered and puts the previous current thread back.
    void adoptCallingThread();
    void releaseCallingThread();

private:
    friend class qvMainThread;
    friend std::string threadDescription(qvThreadId inId);
    struct MainThreadTag {};
    explicit qvThread(MainThreadTag);

    static const char* childMutexName();
    // Creates the nudge pipe; throws 260 when it cannot.
    void createNudgePipe();
    static void* threadEntry(void* inThread);
    [[noreturn]] void reportRunningAtDestruction() noexcept;
    // The name for callers that hold the registry lock already.
    const std::string& nameUnlocked() const { return itsName; }

    std::atomic<qvThread*> itsParent{nullptr};
    std::atomic<std::int16_t> itsCompatLevel{1};
    std::atomic<qvThreadId> itsThreadID{kNoThreadId};
    std::atomic<qvThreadId> itsJoinThreadID{kNoThreadId};
    std::string itsName;
    std::atomic<std::int32_t> itsState{static_cast<std::int32_t>(State::starting)};
    std::atomic<std::int32_t> itsExitCode{0};
    qvTimer itsStartTimer;
    std::atomic<qvThreadId> itsHandle{kNoThreadId};
    qvThread* itsAdoptedFrom = nullptr;
    qvErrorMessage itsErrorMessage;
    std::atomic<qvEvent*> itsSignalledEvent{nullptr};
    qvMemMutex itsChildMutex{childMutexName()};
    qvMemMutex itsJoinMutex;
    std::condition_variable itsStartCondition;
    std::mutex itsStartMutex;
    // Set by the new thread under itsStartMutex once it runs. A thread that runs one body after
    // another may be running its next one before its starter looks, in any state.
    bool itsEntered = false;
    std::vector<qvThread*> itsChildren;
    int itsNudgePipe[2] = {-1, -1};
    // Nudges begun, and nudges whose byte is written. After an emptying of the pipe that left
    // no nudge on its way: twice the count of begun ones then, plus one; else 0 (prepareWait).
    std::atomic<std::uint64_t> itsNudgesStarted{0};
    std::atomic<std::uint64_t> itsNudgesFinished{0};
    std::atomic<std::uint64_t> itsPipeEmptiedAt{0};
    qvSingleEvent itsStopEvent;
    qvSingleEvent itsStoppedEvent;
};
