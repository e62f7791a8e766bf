#include "net/qvNetObject.h"

#include "foundation/qvLog.h"
#include "net/qvReplyMemory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

qvNetObject::~qvNetObject() { QV_ASSERT(itsRefId == 0); }

void qvNetObject::reserveForWork(std::uint64_t inBytes, std::int64_t inUnknownTurn, qvReplyCharge&& inCharge) {
    // Work on the handler's own thread is not measured: only its reply is counted.
    if (inUnknownTurn != 0) qvReplyAccount::releaseUnknownTurn(inUnknownTurn);
    itsWriter.chargeTo(std::move(inCharge.itsAccount));
    itsWriter.reserve(inBytes);
}

void qvNetObject::reset() {
    itsErrorMessage.clear();
    itsState = kNew;
    itsSendState = kNothingToSend;
}

void qvNetObject::setState(int inState) {
    itsState = inState;
    if (inState == kDone || inState == kAbandoned || inState == kFailed) {
        onFinished();
        // The callback may delete this object: nothing touches it afterwards.
        if (itsCompletionCallback) itsCompletionCallback(this);
    }
}

std::uint16_t qvNetObject::receiveData(const std::uint8_t* inBytes, std::uint32_t inLength, bool inIsLast) {
    if (itsReceivedChunks == 1 && inIsLast) {
        // A request in one chunk decodes in place.
        qvNetReader theReader(inBytes, inLength);
        return readFromNet(theReader);
    }
    if (itsReceivedChunks == 1 && inLength == 0) return 0;
    itsPayload.insert(itsPayload.end(), inBytes, inBytes + inLength);
    if (!inIsLast) return 0;
    qvNetReader theReader(itsPayload.data(), static_cast<std::uint32_t>(itsPayload.size()));
    const std::uint16_t theResult = readFromNet(theReader);
    itsPayload.clear();
    itsPayload.shrink_to_fit();
    return theResult;
}

std::uint16_t qvNetObject::readFromNet(qvNetReader& /*inReader*/) { return 0; }

std::uint32_t qvNetObject::readOutputChunk(std::uint8_t* outBuffer, std::uint32_t inCapacity, std::uint16_t& outError,
                                           bool& outIsLast) {
    const std::uint32_t theCount = std::min(inCapacity, itsPendingSize);
    if (theCount) std::memcpy(outBuffer, itsPendingPos, theCount);
    outIsLast = theCount == itsPendingSize;
    itsPendingPos += theCount;
    itsPendingSize -= theCount;
    outError = itsErrorMessage.getErrorValue();
    return theCount;
}

void qvNetObject::queueOutput() {
    if (!itsWriter.good()) {
        itsPendingSize = 0;
        throw std::bad_alloc();
    }
    itsPendingPos = itsWriter.data();
    itsPendingSize = itsWriter.length();
    itsSendState = kOutputReady;
}

qvNetObject::CompletionCallback qvNetObject::setCompletionCallback(CompletionCallback inCallback) {
    CompletionCallback thePrevious = itsCompletionCallback;
    itsCompletionCallback = inCallback;
    return thePrevious;
}

void deleteNetObject(qvNetObject* inObject) {
    if (inObject == nullptr) {
        QV_ASSERT_TEXT("inObj");
        return;
    }
    inObject->stopWork();
    delete inObject;
}
