#pragma once
// The response side of net objects: a qvNetResponse is created for every request that arrives and
// executes it; a qvThreadedNetResponse executes on a qvResponseThread of its own. Every command
// class of the daemons derives from one of them and supplies its type, wire name, short name and
// execute operation.

#include "foundation/qvTimer.h"
#include "net/qvNetObject.h"
#include "net/qvReplyMemory.h"
#include "runtime/qvThread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class qvNetResponse : public qvNetObject {
public:
    static constexpr int kReportInterval = 500;

    qvNetResponse();

    bool isRequest() const override { return false; }
    void setState(int inState) override;
    std::uint32_t getRemainingWaitTime() override;
    std::uint16_t receiveData(const std::uint8_t* inBytes, std::uint32_t inLength, bool inIsLast) override;
    std::uint32_t readOutputChunk(std::uint8_t* outBuffer, std::uint32_t inCapacity, std::uint16_t& outError,
                                  bool& outIsLast) override;
    // Called once before the work starts: plain responses get their handler, threaded ones
    // their response thread.
    virtual void beforeExecute(void* /*inContext*/) {}
    virtual void logExecutionTime();

    void setError(std::uint16_t inCode, const std::string& inText);
    void setError(std::uint16_t inCode, const std::string& inText, char inParam, const std::string& inValue);
    std::string getClientDescription() const;
    bool notifyHandler();
    void logError(unsigned char inLevel, const qvErrorMessage& inMessage);
    // Logs "Request from [client]." in the form every command uses.
    void logRequest();

protected:
    qvTimer itsExecutionTimer{1};
};

class qvThreadedNetResponse;

// The thread a threaded response executes on. It behaves as a thread of the response's own,
// started by the thread that received the request (its child, named after the command, in the
// registry while it executes, stopped by the response), but the POSIX thread under it is
// reused: when the execution ends it parks, and the next response is handed to a parked thread
// when there is one. A new thread is made whenever none is parked, so no command waits for
// another. Parked threads that find no work for a while end.
class qvResponseThread : public qvThread {
public:
    // At most this many threads are parked at once; a thread parked this long ends.
    static constexpr std::size_t kMaxParked = 64;
    static constexpr int kParkedLifetimeMs = 60000;
    // How long endParkedThreads waits for threads still on their way to the park.
    static constexpr int kEndWaitMs = 5000;

    // Starts the execution of the response on a parked thread or a new one and returns that
    // thread, which the response uses until finish(); throws qvException 260 when no thread can
    // be made.
    static qvResponseThread* runFor(qvThreadedNetResponse* inResponse);
    // Ends the parked threads and waits for them and for those that have handed their response
    // back, up to kEndWaitMs; those still executing end when they are done.
    // Threads are parked again after the next runFor.
    static void endParkedThreads();

    // Asks the response's execution to stop, as stopping its own thread would, and returns once
    // the thread has let go of the response; at once when it already has.
    void finish(qvThreadedNetResponse* inResponse);
    // The same request without the wait.
    void askToStop(qvThreadedNetResponse* inResponse);

    ~qvResponseThread() override;

protected:
    void run() override;
    void afterRun() override;
    void threadBody() override;

private:
    friend class qvThreadedNetResponse;
    explicit qvResponseThread(qvThreadedNetResponse* inResponse);
    // After an execution: gives up the response, and parks until handed the next one (true) or
    // until the thread is to end (false).
    bool park();
    void release();
    // Deletes the threads that ended and that no response refers to any more; the others are
    // kept for a later round.
    static void reap(std::vector<qvResponseThread*>& ioEnded);

    std::mutex itsJobMutex;
    std::condition_variable itsJobChange;
    // The response executing, or null while parked.
    qvThreadedNetResponse* itsResponse;
    // The response once its execution has handed it back to its connection: from then on the
    // thread no longer touches it, and it may go without waiting for the thread.
    std::atomic<qvThreadedNetResponse*> itsHandedBack{nullptr};
    // Responses that still refer to this thread: it is not deleted while one may look at it.
    std::atomic<int> itsHolders{0};
    bool itsEnding = false;
};

class qvThreadedNetResponse : public qvNetResponse {
public:
    qvThreadedNetResponse() = default;
    ~qvThreadedNetResponse() override;

    std::uint16_t receiveData(const std::uint8_t* inBytes, std::uint32_t inLength, bool inIsLast) override;
    // Stops the execution and waits until its thread has let go of the response, so that a
    // command cancelled while it executes never runs on in a half-destroyed object.
    void stopWork() override;
    void askToStop() override;
    // Its thread handed it back through objectChanged and is done with it: nothing to wait for.
    void takenBackByHandler() override;
    // Hands the request to a response thread.
    void startHeldBack() override;
    // The reservation goes to the meter of the work, which counts the reply too while it is
    // built; the writer is charged for the reply once the work is done.
    void reserveForWork(std::uint64_t inBytes, std::int64_t inUnknownTurn, qvReplyCharge&& inCharge) override;
    // The command's work: reads the request and writes the reply into the writer.
    virtual std::uint16_t execute(qvNetReader& inReader);
    // A command that answers from its request alone, at once and without waiting on anything,
    // executes on the connection's own thread: the trip to a response thread and back would cost
    // two wake-ups more than the command itself. Such a command has no stop event.
    virtual bool answersAtOnce() const { return false; }
    // Such a command holds its request's copy and its reply, each no larger than the request,
    // beside a writer's first buffer.
    std::uint64_t workBytesByRequest() const override {
        return answersAtOnce() ? 2 * itsPayload.size() + qvDynamicNetWriter::kNetObjectInitialSize : 0;
    }

    qvEvent* getStopEvent() const;
    bool needsToStop() const;
    bool isExecutingElsewhere() const override { return itsExecuting.load(std::memory_order_acquire); }

private:
    friend class qvResponseThread;
    void threadFinished(qvResponseThread* inThread);
    // Executes an answersAtOnce command on the calling thread, the connection's, and leaves its
    // reply (or its error) ready to send.
    void executeHere();
    // The work has ended or never started: its charge goes, the writer's reply is charged, and
    // what it held is remembered for the next of its kind.
    void endMeasure(bool inRan);
    // The last use of the response thread by this response.
    void letGoOfThread();

    // Set by runFor before the execution starts; cleared by stopWork once the thread let go.
    qvResponseThread* itsResponseThread = nullptr;
    std::unique_ptr<qvNetReader> itsReaderPtr;
    std::atomic<bool> itsExecuting{false};
    qvWorkMeter itsMeter;
    bool itsMeasuring = false;
    std::int64_t itsUnknownTurn = 0;
};
