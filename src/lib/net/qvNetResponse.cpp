#include "net/qvNetResponse.h"

#include "foundation/qvLog.h"
#include "foundation/qvStringEscape.h"
#include "net/qvReplyMemory.h"

#include <openssl/err.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

qvNetResponse::qvNetResponse() = default;

void qvNetResponse::setState(int inState) {
    if (inState == kDelayed) {
        itsExecutionTimer.start();
        itsSendState = kOutputReady;
    }
    qvNetObject::setState(inState);
}

std::uint32_t qvNetResponse::getRemainingWaitTime() {
    const std::uint32_t theElapsed = itsExecutionTimer.elapsed();
    return theElapsed >= kReportInterval ? 0 : kReportInterval - theElapsed;
}

std::uint16_t qvNetResponse::receiveData(const std::uint8_t* inBytes, std::uint32_t inLength, bool inIsLast) {
    const std::uint32_t thePrefix = std::min(readPrefix(inBytes, inLength), inLength);
    if (itsReceivedChunks == 1) beforeExecute(itsHandler);
    const std::uint16_t theResult = qvNetObject::receiveData(inBytes + thePrefix, inLength - thePrefix, inIsLast);
    if (!inIsLast) return theResult;
    logExecutionTime();
    if (theResult == 0) queueOutput();
    return theResult;
}

std::uint32_t qvNetResponse::readOutputChunk(std::uint8_t* outBuffer, std::uint32_t inCapacity, std::uint16_t& outError,
                                             bool& outIsLast) {
    const std::uint32_t theCount = qvNetObject::readOutputChunk(outBuffer, inCapacity, outError, outIsLast);
    if (outIsLast) itsSendState = kAllSent;
    return theCount;
}

void qvNetResponse::logExecutionTime() {
    if (logLevelFiltered(5)) return;
    logPrintf(5, "%s executed in %i msec.", getName(), static_cast<int>(itsExecutionTimer.elapsed()));
}

void qvNetResponse::setError(std::uint16_t inCode, const std::string& inText) {
    itsErrorMessage.setErrorValue(inCode);
    itsErrorMessage.setText(std::string_view(inText));
}

void qvNetResponse::setError(std::uint16_t inCode, const std::string& inText, char inParam, const std::string& inValue) {
    setError(inCode, inText);
    itsErrorMessage.addParam(inParam, inValue);
}

std::string qvNetResponse::getClientDescription() const {
    return itsHandler ? itsHandler->getClientDescription() : std::string();
}

bool qvNetResponse::notifyHandler() {
    if (!itsHandler) {
        QV_ASSERT_TEXT("false");
        return false;
    }
    itsHandler->objectChanged(this);
    return true;
}

void qvNetResponse::logError(unsigned char inLevel, const qvErrorMessage& inMessage) {
    // Error texts carry the peer's words (command names, parser reports on its request).
    logPrintf(inLevel, "%s: %s", getName(), qvStringUtils::escapeControlChars(inMessage.text()));
}

void qvNetResponse::logRequest() {
    if (logLevelFiltered(4)) return;
    const qvMessage theMessage("Request from [$d].", 'd', getClientDescription());
    logPrintf(4, "%s: %s", getName(), theMessage.text());
}

namespace {

// The name of the response thread that the calling thread starts for a command: the same for
// every command of one kind that a connection runs, so it is made once per kind and thread.
const std::string& responseThreadName(const char* inName) {
    struct Made {
        std::string itsCommand;
        bool itsRunning = false;
        std::string itsName;
    };
    thread_local Made tLast;
    const qvThread* theCreator = qvThread::getCurrentThread();
    const bool theRunning = theCreator && theCreator->getThreadState() != qvThread::State::stopped;
    if (tLast.itsName.empty() || tLast.itsRunning != theRunning || tLast.itsCommand != inName) {
        tLast.itsName = theRunning ? fmt::format("{} ({})", inName, threadIdToText(currentThreadId()))
                                   : fmt::format("{} (thread::id of a non-executing thread)", inName);
        tLast.itsCommand = inName;
        tLast.itsRunning = theRunning;
    }
    return tLast.itsName;
}

// The parked threads, and those that ended and wait to be joined. Made on first use and never
// destroyed: a thread parked while the process exits still finds it.
struct Park {
    std::mutex itsMutex;
    // Most recently parked last: the next response gets the thread whose memory is warmest.
    std::vector<qvResponseThread*> itsParked;
    std::vector<qvResponseThread*> itsEnded;
    bool itsClosed = false;
    // POSIX threads made and not yet ended, parked or not; signalled as each ends.
    std::size_t itsLive = 0;
    std::condition_variable itsThreadEnded;
};

Park& parkedThreads() {
    static Park* thePark = new Park;
    return *thePark;
}

}  // namespace

// Outside the park's lock: the deletion joins.
void qvResponseThread::reap(std::vector<qvResponseThread*>& ioEnded) {
    if (ioEnded.empty()) return;
    std::vector<qvResponseThread*> theHeld;
    for (qvResponseThread* theThread : ioEnded) {
        // A response that has not let go yet may still look at the thread (its stopWork).
        if (theThread->itsHolders.load(std::memory_order_acquire) != 0)
            theHeld.push_back(theThread);
        else
            delete theThread;
    }
    ioEnded.clear();
    if (theHeld.empty()) return;
    Park& thePark = parkedThreads();
    std::lock_guard<std::mutex> theLock(thePark.itsMutex);
    thePark.itsEnded.insert(thePark.itsEnded.end(), theHeld.begin(), theHeld.end());
}

qvResponseThread::qvResponseThread(qvThreadedNetResponse* inResponse) : itsResponse(inResponse) {
    setName(responseThreadName(inResponse->getName()));
}

qvResponseThread::~qvResponseThread() {
    // The POSIX thread may still be on its way out after it said it ended.
    join();
}

qvResponseThread* qvResponseThread::runFor(qvThreadedNetResponse* inResponse) {
    Park& thePark = parkedThreads();
    qvResponseThread* theThread = nullptr;
    std::vector<qvResponseThread*> theEnded;
    {
        std::lock_guard<std::mutex> theLock(thePark.itsMutex);
        thePark.itsClosed = false;
        theEnded.swap(thePark.itsEnded);
        if (!thePark.itsParked.empty()) {
            theThread = thePark.itsParked.back();
            thePark.itsParked.pop_back();
        }
    }
    reap(theEnded);
    if (theThread) {
        const std::string& theName = responseThreadName(inResponse->getName());
        {
            std::lock_guard<std::mutex> theLock(theThread->itsJobMutex);
            theThread->setName(theName);
            theThread->beginRun(qvThread::getCurrentThread());
            theThread->itsHolders.fetch_add(1, std::memory_order_relaxed);
            inResponse->itsResponseThread = theThread;
            theThread->itsHandedBack.store(nullptr, std::memory_order_relaxed);
            theThread->itsResponse = inResponse;
        }
        theThread->nudge(nullptr);
        return theThread;
    }
    auto theNew = std::unique_ptr<qvResponseThread>(new qvResponseThread(inResponse));
    theNew->itsHolders.store(1, std::memory_order_relaxed);
    inResponse->itsResponseThread = theNew.get();
    {
        std::lock_guard<std::mutex> theLock(thePark.itsMutex);
        ++thePark.itsLive;
    }
    try {
        theNew->start();
    } catch (...) {
        inResponse->itsResponseThread = nullptr;
        std::lock_guard<std::mutex> theLock(thePark.itsMutex);
        --thePark.itsLive;
        throw;
    }
    // From here on the park owns it: it is deleted once it has ended.
    return theNew.release();
}

void qvResponseThread::endParkedThreads() {
    Park& thePark = parkedThreads();
    std::vector<qvResponseThread*> theParked;
    {
        std::lock_guard<std::mutex> theLock(thePark.itsMutex);
        thePark.itsClosed = true;
        theParked.swap(thePark.itsParked);
    }
    for (qvResponseThread* theThread : theParked) {
        {
            std::lock_guard<std::mutex> theLock(theThread->itsJobMutex);
            theThread->itsEnding = true;
        }
        theThread->nudge(nullptr);
    }
    for (qvResponseThread* theThread : theParked) theThread->join();
    // A thread that handed its response back just before is on its way to the park, which it
    // now finds closed: it ends, and is waited for, so that no thread runs on as the process
    // exits. One still executing a command is left to end when done.
    std::vector<qvResponseThread*> theEnded;
    {
        std::unique_lock<std::mutex> theLock(thePark.itsMutex);
        thePark.itsThreadEnded.wait_for(theLock, std::chrono::milliseconds(kEndWaitMs),
                                        [&] { return thePark.itsLive == 0; });
        theEnded.swap(thePark.itsEnded);
    }
    reap(theEnded);
}

void qvResponseThread::finish(qvThreadedNetResponse* inResponse) {
    // Usually the connection lets a response go once it has sent its reply, when the thread is
    // done with it: no lock then, which the thread, parking at that moment, would contend for.
    if (itsHandedBack.load(std::memory_order_acquire) == inResponse) return;
    std::unique_lock<std::mutex> theLock(itsJobMutex);
    const auto theLetGo = [&] {
        return itsResponse != inResponse || itsHandedBack.load(std::memory_order_acquire) == inResponse;
    };
    if (theLetGo()) return;
    // Set directly: until the thread has taken the response up its state is not yet running,
    // and a stop asked then must not be lost.
    setExitCode(0);
    getStopEvent()->set();
    itsJobChange.wait(theLock, theLetGo);
}

void qvResponseThread::askToStop(qvThreadedNetResponse* inResponse) {
    if (itsHandedBack.load(std::memory_order_acquire) == inResponse) return;
    std::lock_guard<std::mutex> theLock(itsJobMutex);
    // Once the response is handed back the thread may be executing another one, which this stop
    // is not for.
    if (itsResponse != inResponse || itsHandedBack.load(std::memory_order_acquire) == inResponse) return;
    setExitCode(0);
    getStopEvent()->set();
}

void qvResponseThread::threadBody() {
    // Whatever ends the POSIX thread, a cancellation included, the response is let go and the
    // thread is left to be joined.
    struct Ending {
        qvResponseThread& itsThread;
        ~Ending() {
            itsThread.release();
            Park& thePark = parkedThreads();
            {
                std::lock_guard<std::mutex> theLock(thePark.itsMutex);
                thePark.itsEnded.push_back(&itsThread);
                --thePark.itsLive;
            }
            thePark.itsThreadEnded.notify_all();
        }
    } theEnding{*this};
    do {
        executeRunMethod();
    } while (park());
}

void qvResponseThread::release() {
    {
        std::lock_guard<std::mutex> theLock(itsJobMutex);
        if (!itsResponse) return;
        endRun();
        // An OpenSSL error a command left behind must not be reported as the next one's.
        ERR_clear_error();
        itsResponse = nullptr;
    }
    itsJobChange.notify_all();
}

bool qvResponseThread::park() {
    release();
    Park& thePark = parkedThreads();
    {
        std::lock_guard<std::mutex> theLock(thePark.itsMutex);
        if (thePark.itsClosed || thePark.itsParked.size() >= kMaxParked) return false;
        thePark.itsParked.push_back(this);
    }
    // The wait is on the thread's nudge pipe, which runFor and endParkedThreads nudge: woken
    // through a pipe, the thread is run where the handler that hands it the next command is
    // about to wait itself, rather than queued elsewhere. The pipe is emptied before each look
    // at the job, so a nudge that comes after the look ends the wait.
    const qvTimer theParkedTimer;
    bool theTaken = false;
    for (;;) {
        prepareWait(nullptr);
        {
            std::lock_guard<std::mutex> theLock(itsJobMutex);
            if (itsResponse) break;
            if (itsEnding) return false;
        }
        const std::uint32_t theElapsed = theParkedTimer.elapsed();
        if (!theTaken && theElapsed >= static_cast<std::uint32_t>(kParkedLifetimeMs)) {
            // Idle for long: the thread ends unless it was taken for a response just now.
            std::lock_guard<std::mutex> theParkLock(thePark.itsMutex);
            const auto theEntry = std::find(thePark.itsParked.begin(), thePark.itsParked.end(), this);
            if (theEntry != thePark.itsParked.end()) {
                thePark.itsParked.erase(theEntry);
                return false;
            }
            // The response is on its way, with its nudge.
            theTaken = true;
        }
        const int theWait = theTaken ? -1 : kParkedLifetimeMs - static_cast<int>(theElapsed);
        select(getWaitDescriptor(), kSelectRead, theWait);
    }
    enterRun();
    return true;
}

void qvResponseThread::run() {
    QV_ASSERT(itsResponse->itsReaderPtr);
    itsResponse->beforeExecute(this);
    std::uint16_t theResult;
    {
        const qvAllocationMeter::Scope theMeasure(&itsResponse->itsMeter);
        theResult = itsResponse->execute(*itsResponse->itsReaderPtr);
    }
    if (theResult != 0 && theResult != itsResponse->itsErrorMessage.getErrorValue())
        itsResponse->itsErrorMessage.setErrorValue(theResult);
}

void qvResponseThread::afterRun() {
    itsResponse->threadFinished(this);
    {
        std::lock_guard<std::mutex> theLock(itsJobMutex);
        itsHandedBack.store(itsResponse, std::memory_order_release);
    }
    itsJobChange.notify_all();
}

qvThreadedNetResponse::~qvThreadedNetResponse() {
    stopWork();
    endMeasure(false);
}

void qvThreadedNetResponse::stopWork() {
    if (!itsResponseThread) return;
    itsResponseThread->finish(this);
    letGoOfThread();
}

void qvThreadedNetResponse::takenBackByHandler() {
    // objectChanged, from threadFinished, was the thread's last use of this response: the
    // response may go at once, without asking the thread, which may be parking at that moment.
    letGoOfThread();
}

void qvThreadedNetResponse::letGoOfThread() {
    qvResponseThread* theThread = itsResponseThread;
    if (!theThread) return;
    itsResponseThread = nullptr;
    // From here on the thread may be deleted once it has ended.
    theThread->itsHolders.fetch_sub(1, std::memory_order_release);
}

void qvThreadedNetResponse::askToStop() {
    // Only while it executes: the thread is then certain to be there.
    if (itsResponseThread && isExecutingElsewhere()) itsResponseThread->askToStop(this);
}

std::uint16_t qvThreadedNetResponse::receiveData(const std::uint8_t* inBytes, std::uint32_t inLength, bool inIsLast) {
    itsPayload.insert(itsPayload.end(), inBytes, inBytes + inLength);
    if (!inIsLast) return 0;
    itsSendState = kNothingToSend;
    itsReaderPtr = std::make_unique<qvNetReader>(itsPayload.empty() ? nullptr : itsPayload.data(),
                                                 static_cast<std::uint32_t>(itsPayload.size()));
    onRequestReceived(*itsReaderPtr);
    itsRequestDigest = qvReplyAccount::digest(getType(), itsPayload.data(), itsPayload.size());
    // The reply it will build must find room first; the handler starts it later otherwise.
    if (itsHandler && !itsHandler->admitReply(this)) return 0;
    if (answersAtOnce()) {
        // The handler sends what it left as it does for any request that is complete.
        executeHere();
        return 0;
    }
    startHeldBack();
    return 0;
}

void qvThreadedNetResponse::executeHere() {
    try {
        beforeExecute(itsHandler);
        std::uint16_t theResult;
        {
            // Counted as on a response thread, so that the command's kind becomes known.
            const qvAllocationMeter::Scope theMeasure(&itsMeter);
            theResult = execute(*itsReaderPtr);
        }
        if (theResult != 0 && theResult != itsErrorMessage.getErrorValue()) itsErrorMessage.setErrorValue(theResult);
    } catch (const std::exception& e) {
        if (itsErrorMessage.getErrorValue() == 0) {
            itsErrorMessage = qvErrorMessage::fromException(e);
            logError(0, itsErrorMessage);
        }
    }
    logExecutionTime();
    endMeasure(true);
    queueOutput();
    itsSendState = kOutputReady;
}

void qvThreadedNetResponse::startHeldBack() {
    if (answersAtOnce()) {
        // Started by the handler once there is room: it takes the reply up as it would from a
        // response thread.
        executeHere();
        notifyHandler();
        return;
    }
    itsExecuting.store(true, std::memory_order_release);
    try {
        qvResponseThread::runFor(this);
    } catch (...) {
        itsExecuting.store(false, std::memory_order_release);
        endMeasure(false);
        throw;
    }
}

void qvThreadedNetResponse::reserveForWork(std::uint64_t inBytes, std::int64_t inUnknownTurn,
                                           qvReplyCharge&& inCharge) {
    endMeasure(false);
    // The meter counts the writer too while the work runs.
    itsWriter.chargeTo(nullptr);
    itsMeter.start(std::move(inCharge), inBytes);
    itsMeasuring = true;
    itsUnknownTurn = inUnknownTurn;
}

void qvThreadedNetResponse::endMeasure(bool inRan) {
    if (!itsMeasuring) return;
    itsMeasuring = false;
    const std::uint64_t theReplyBytes = itsWriter.chargeableBytes();
    itsWriter.takeCharge(itsMeter.finish(theReplyBytes));
    if (inRan) {
        const std::uint64_t thePeak = static_cast<std::uint64_t>(std::max<std::int64_t>(itsMeter.peak(), 0));
        const std::uint64_t theReply = itsWriter.getChargedBytes();
        qvReplyAccount::recordWork(getType(), itsRequestDigest, std::max(thePeak, theReply));
        qvReplyAccount::releaseAfterLargeWork(thePeak > theReply ? thePeak - theReply : 0);
    }
    if (const std::int64_t theTurn = std::exchange(itsUnknownTurn, 0)) qvReplyAccount::releaseUnknownTurn(theTurn);
}

std::uint16_t qvThreadedNetResponse::execute(qvNetReader& /*inReader*/) { return 0; }

qvEvent* qvThreadedNetResponse::getStopEvent() const {
    return itsResponseThread ? itsResponseThread->getStopEvent() : nullptr;
}

bool qvThreadedNetResponse::needsToStop() const {
    return itsResponseThread ? itsResponseThread->isStopRequested() : false;
}

void qvThreadedNetResponse::threadFinished(qvResponseThread* inThread) {
    QV_ASSERT(inThread);
    QV_ASSERT(itsReaderPtr && itsReaderPtr->good() &&
              (itsReaderPtr->count() == itsReaderPtr->size() || inThread->isStopRequested()));
    logExecutionTime();
    if (itsErrorMessage.getErrorValue() == 0 && inThread->getErrorMessage().getErrorValue() != 0) {
        itsErrorMessage = inThread->getErrorMessage();
        logError(0, itsErrorMessage);
    }
    endMeasure(true);
    queueOutput();
    itsSendState = kOutputReady;
    // Everything above is written before the handler may look at it again.
    itsExecuting.store(false, std::memory_order_release);
    notifyHandler();
}
