#include "net/qvNetRequest.h"

#include "foundation/qvLog.h"
#include "net/qvConnectInfo.h"
#include "net/qvNetObjectHandler.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "runtime/qvThread.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace {

constexpr std::uint16_t kUnexpectedData = 772;
// Flag byte and the 32-bit total length in front of a simple reply.
constexpr std::uint32_t kSimpleReplyPrefix = 5;

bool isFinalState(int inState) {
    return inState == qvNetObject::kDone || inState == qvNetObject::kAbandoned || inState == qvNetObject::kFailed;
}

}  // namespace

// --- qvNetRequest -----------------------------------------------------------------------------

qvNetRequest::qvNetRequest() : itsCompletionEvent(std::make_shared<qvSingleEvent>()) {}

qvNetRequest::~qvNetRequest() = default;

bool qvNetRequest::isFinal() const { return isFinalState(itsState); }

void qvNetRequest::setState(int inState) {
    if (!isFinalState(inState)) {
        itsState = inState;
        return;
    }
    onFinished();
    // Taken before the final state is stored: a waiter looks at the state whenever its wait
    // ends, sees it final without the event and may destroy this request at once.
    const std::shared_ptr<qvSingleEvent> theEvent = itsCompletionEvent;
    const CompletionCallback theCallback = itsCompletionCallback;
    itsState = inState;
    if (theEvent) theEvent->set();
    if (theCallback) theCallback(this);
}

std::uint16_t qvNetRequest::receiveData(const std::uint8_t* inBytes, std::uint32_t inLength, bool inIsLast) {
    const std::uint16_t theResult = qvNetObject::receiveData(inBytes, inLength, inIsLast);
    // The complete reply makes the handler finish the request.
    if (inIsLast && theResult == 0) itsSendState = kAllSent;
    return theResult;
}

std::uint32_t qvNetRequest::readOutputChunk(std::uint8_t* outBuffer, std::uint32_t inCapacity,
                                            std::uint16_t& outError, bool& outIsLast) {
    std::uint32_t thePrefix = itsSentChunks <= 1 ? writePrefix(outBuffer) : 0;
    thePrefix = std::min(thePrefix, inCapacity);
    const std::uint32_t theCount =
        qvNetObject::readOutputChunk(outBuffer + thePrefix, inCapacity - thePrefix, outError, outIsLast);
    // Everything is out; the request waits for its reply.
    if (outIsLast) itsSendState = kNothingToSend;
    return thePrefix + theCount;
}

bool qvNetRequest::post(qvNetObjectHandler* inHandler) {
    if (!inHandler) {
        QV_ASSERT_TEXT("inNetObjectHandler");
        return false;
    }
    itsNetObjectHandler = inHandler;
    setHandler(inHandler);
    // A request posted again starts clean: an old final state would end its new wait at once,
    // an old error would fail its new reply.
    reset();
    writeRequest();
    queueOutput();
    if (itsCompletionEvent) itsCompletionEvent->testAndReset();
    inHandler->addObject(this);
    return true;
}

bool qvNetRequest::detach() {
    if (!getNetObjectHandler()) {
        QV_ASSERT_TEXT("getNetObjectHandler()");
        return false;
    }
    getNetObjectHandler()->removeObject(this);
    return true;
}

std::shared_ptr<qvSingleEvent> qvNetRequest::getCompletionEvent() {
    if (!itsCompletionEvent) {
        itsCompletionEvent = std::make_shared<qvSingleEvent>();
        if (isFinal()) itsCompletionEvent->set();
    }
    return itsCompletionEvent;
}

bool qvNetRequest::wait(std::uint32_t inTimeout, qvEvent* inExtraEvent) {
    const std::shared_ptr<qvSingleEvent> theCompletion = getCompletionEvent();
    qvMultiEvent theEither(theCompletion.get(), inExtraEvent);
    qvEvent* theEvent = inExtraEvent ? static_cast<qvEvent*>(&theEither) : theCompletion.get();
    const qvTimer theTimer(1);
    // A wait may end without a change, so the conditions are looked at again every time.
    while (!isFinal()) {
        if (inExtraEvent && inExtraEvent->isSet()) break;
        int theWait = -1;
        if (inTimeout != kWaitForever) {
            const std::uint32_t theElapsed = theTimer.elapsed();
            if (theElapsed >= inTimeout) break;
            theWait = static_cast<int>(std::min<std::uint32_t>(inTimeout - theElapsed, 0x7FFFFFFF));
        }
        qvThread::waitForEvent(theWait, theEvent);
    }
    return isFinal();
}

// --- qvSimpleNetRequest -----------------------------------------------------------------------

std::uint16_t qvSimpleNetRequest::receiveData(const std::uint8_t* inBytes, std::uint32_t inLength, bool inIsLast) {
    if (itsReceivedChunks == 1) {
        if (inLength < kSimpleReplyPrefix) return kUnexpectedData;
        qvNetReader thePrefix(inBytes, kSimpleReplyPrefix);
        itsReplyFlag = thePrefix.readUInt8();
        itsReplyLength = thePrefix.readUInt32();
        inBytes += kSimpleReplyPrefix;
        inLength -= kSimpleReplyPrefix;
    }
    return qvNetRequest::receiveData(inBytes, inLength, inIsLast);
}

std::uint32_t qvSimpleNetRequest::readOutputChunk(std::uint8_t* outBuffer, std::uint32_t inCapacity,
                                                  std::uint16_t& outError, bool& outIsLast) {
    if (itsSentChunks > 1) return qvNetRequest::readOutputChunk(outBuffer, inCapacity, outError, outIsLast);
    qvNetWriter theFlag(outBuffer, inCapacity);
    theFlag.writeUInt8(itsRequestFlag);
    itsOutputLength = itsPendingSize;
    return 1 + qvNetRequest::readOutputChunk(outBuffer + 1, inCapacity - 1, outError, outIsLast);
}

// --- qvServerNetRequest -----------------------------------------------------------------------

qvServerNetRequest::qvServerNetRequest(std::int32_t inServerId) : itsServerId(inServerId) {
    itsWriter.writeInt32(inServerId);
}

void qvServerNetRequest::setServerId(std::int32_t inServerId) {
    itsServerId = inServerId;
    if (itsWriter.length() < 4) return;
    qvNetWriter theField(itsWriter.mutableData(), 4);
    theField.writeInt32(inServerId);
}

// --- stream requests --------------------------------------------------------------------------

std::uint32_t qvNetReqStreamToNet::readOutputChunk(std::uint8_t* outBuffer, std::uint32_t inCapacity,
                                                   std::uint16_t& outError, bool& outIsLast) {
    std::uint32_t theCount = 0;
    outError = itsErrorMessage.getErrorValue();
    outIsLast = false;
    if (itsPendingSize > 0 || itsSentChunks <= 1) {
        theCount = qvNetObject::readOutputChunk(outBuffer, inCapacity, outError, outIsLast);
        if (itsPendingSize > 0) {
            // The payload fills this chunk; the stream follows in the next ones.
            outIsLast = false;
            itsSendState = kOutputReady;
            return theCount;
        }
    }
    if (itsInputStream && itsInputStream->good() && theCount < inCapacity) {
        itsInputStream->read(reinterpret_cast<char*>(outBuffer + theCount), inCapacity - theCount);
        theCount += static_cast<std::uint32_t>(std::max<std::streamsize>(0, itsInputStream->gcount()));
    }
    if (itsInputStream && itsInputStream->good()) {
        outIsLast = false;
        itsSendState = kOutputReady;
    } else {
        outIsLast = true;
        itsSendState = kNothingToSend;
    }
    return theCount;
}

std::uint16_t qvNetReqNetToStream::receiveData(const std::uint8_t* inBytes, std::uint32_t inLength, bool inIsLast) {
    if (itsReceivedChunks == 1) {
        const std::uint32_t theSkip = std::min(readPrefix(inBytes, inLength), inLength);
        inBytes += theSkip;
        inLength -= theSkip;
    }
    if (itsOutputStream && inLength > 0) itsOutputStream->write(reinterpret_cast<const char*>(inBytes), inLength);
    if (inIsLast) itsSendState = kAllSent;
    return 0;
}

// --- built-in requests ------------------------------------------------------------------------

void qvNetReqConnect::setConnectInfo(qvConnectInfo* inInfo) {
    itsConnectInfo = inInfo;
    itsWriter.clear();
    itsWriter.writeBool(itsOption);
}

std::uint16_t qvNetReqConnect::readFromNet(qvNetReader& inReader) {
    qvConnectInfo theScratch;
    qvConnectInfo& theInfo = itsConnectInfo ? *itsConnectInfo : theScratch;
    try {
        theInfo.read(inReader);
    } catch (const std::out_of_range&) {
        return kUnexpectedData;
    }
    if (itsNetObjectHandler) itsNetObjectHandler->setPeerOptionFlag(itsOption ? theInfo.optionFlag : false);
    return 0;
}

vekNReqAddReverseConnection::vekNReqAddReverseConnection(const std::string& inName,
                                                         const qvConnectInfo& inLocalInfo) {
    itsWriter.writeString(inName);
    inLocalInfo.write(itsWriter);
}

std::uint16_t qvNetReqCrashDump::readFromNet(qvNetReader& inReader) {
    try {
        std::string thePath = inReader.readString();
        const qvDateTime theTime = inReader.readDateTime();
        if (itsPath) *itsPath = std::move(thePath);
        if (itsTime) *itsTime = theTime;
    } catch (const std::out_of_range&) {
        return kUnexpectedData;
    }
    return 0;
}

std::uint16_t qvNetReqGetMetadata::readFromNet(qvNetReader& inReader) {
    nlohmann::json theMetadata;
    inReader.readJson(theMetadata);
    if (itsMetadata) *itsMetadata = std::move(theMetadata);
    return 0;
}

void qvNetReqTestConnection::queueOutput() {
    itsWriter.clear();
    itsWriter.writeBool(itsOption);
    itsWriter.writeBlob(itsTestData);
    itsReplyTimer.start();
    qvNetRequest::queueOutput();
}

std::uint16_t qvNetReqTestConnection::readFromNet(qvNetReader& inReader) {
    inReader.readBlob(itsReplyData);
    itsReplyTime = itsReplyTimer.elapsed();
    QV_ASSERT(inReader.good() && (inReader.count() == inReader.size()));
    return 0;
}
