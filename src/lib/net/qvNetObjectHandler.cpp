#include "net/qvNetObjectHandler.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringEscape.h"
#include "net/qvNetEndpoint.h"
#include "net/qvNetReader.h"
#include "net/qvNetRequest.h"
#include "net/qvNetResponse.h"
#include "net/qvNetWriter.h"
#include "net/qvSecureTCPEndpoint.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

constexpr const char* kSourceName = "shared/rovan/netobjects/qvNetObjectHandler";
constexpr const char* kSourceLine = "303";
constexpr const char* kNotRunningText = "Unable to complete operation. Netobject handler not running.";
constexpr const char* kNetworkErrorText = "Network error \"$e\" occurred.";
constexpr std::uint32_t kMaxRefId = 65534;

bool isFinal(int inState) {
    return inState == qvNetObject::kDone || inState == qvNetObject::kAbandoned || inState == qvNetObject::kFailed;
}

// A packet that could not be sent: it ends the connection and is never answered on it.
class NetworkFailure : public qvException {
public:
    using qvException::qvException;
};

// A peer that has not logged in and asks for more than a login needs: the connection ends.
class LimitBreach : public NetworkFailure {
public:
    using NetworkFailure::NetworkFailure;
};

enum LimitBit : unsigned {
    kLimitBytesBeforeLogin = 1u << 0,
    kLimitRequestsBeforeLogin = 1u << 1,
    kLimitRequestBytes = 1u << 2,
    kLimitConnectionBytes = 1u << 3,
    kLimitRequests = 1u << 4,
    kLimitReplyBytes = 1u << 5,
    kLimitTotalReplyBytes = 1u << 6,
};

// How often a command held back for the process's reply memory looks for room again: it is
// freed on other connections' threads, which do not wake this one.
constexpr std::uint32_t kRoomPollMs = 10;
// A command forecast at no more than this starts on a connection that holds nothing, room or not
// (fitsReply): a connection's own buffers at rest hold about as much.
constexpr std::uint64_t kTinyWorkBytes = 64 * 1024;

constexpr const char* kOutOfMemoryText = "Could not perform operation because available memory is exhausted.";

[[noreturn]] void throwSendFailure(std::uint16_t inCode, bool inDataChunk) {
    if (inDataChunk) throw NetworkFailure(inCode, kNetworkErrorText, 'e', std::to_string(inCode));
    throw NetworkFailure(inCode, qvSupportNoticeUnspecified(), 'e', std::to_string(inCode));
}

std::string peerAddressText(const qvNetEndpoint* inEndpoint) {
    if (!inEndpoint) return std::string();
    const qvIPv6& theAddress = inEndpoint->getRemoteAddress();
    if (theAddress.isIPv4()) return fmt::format("{}:{}", theAddress.toString(true), inEndpoint->getRemotePort());
    return fmt::format("[{}]:{}", theAddress.toString(true), inEndpoint->getRemotePort());
}

}  // namespace

// --- construction -----------------------------------------------------------------------------

qvNetObjectHandler::qvNetObjectHandler(qvThread* inParent, qvNetEndpoint* inEndpoint, bool inCompression,
                                       std::uint32_t inMaxChunkSize)
    : qvThread(inParent),
      itsMaxChunkSize(inMaxChunkSize),
      itsSendBuffer(inMaxChunkSize + qvNetObjectHeader::kExtendedLength),
      itsReceiveBuffer(inMaxChunkSize + qvNetObjectHeader::kExtendedLength),
      itsCompression(inCompression) {
    setName("qvNetObjectHandler");
    if (inEndpoint) {
        // The connection waits on this thread's stop event, not on the listener's.
        inEndpoint->setStopEvent(getStopEvent());
        itsPeerAddressText = peerAddressText(inEndpoint);
        itsPeerAddress = inEndpoint->getRemoteAddress();
    }
    const auto* theSecure = dynamic_cast<const qvSecureTCPEndpoint*>(inEndpoint);
    if (theSecure && theSecure->isHelloPending())
        itsPendingEndpoint.reset(inEndpoint);
    else
        itsPacketLayer = std::make_unique<qvNetPacketLayer>(inEndpoint, inCompression);
    if (itsPacketLayer) itsPacketLayer->setMaxFrameLength(inMaxChunkSize + qvNetObjectHeader::kExtendedLength);
    updateDescription();
}

qvNetObjectHandler::~qvNetObjectHandler() {
    stopAndJoin(0);
    // A thread that ended by itself is stopped but not yet joined, and the server deletes it as
    // soon as it reads that state: the thread may still be finishing that very state change,
    // which reads this object, as its members go.
    join();
    // A handler whose thread never ran still releases what was posted on it.
    if (!itsClosing.load()) {
        itsClosing.store(true);
        abortAllObjects();
    }
    if (itsPacketLayer && isConnected()) itsPacketLayer->close();
}

qvNetEndpoint* qvNetObjectHandler::getEndpoint() const {
    if (itsPacketLayer) return itsPacketLayer->getEndpoint();
    return itsPendingEndpoint.get();
}

bool qvNetObjectHandler::isConnected() const {
    const qvNetEndpoint* theEndpoint = getEndpoint();
    return theEndpoint && theEndpoint->isOpen();
}

bool qvNetObjectHandler::establish() {
    if (itsPacketLayer) return true;
    auto* theSecure = dynamic_cast<qvSecureTCPEndpoint*>(itsPendingEndpoint.get());
    if (theSecure && theSecure->isHelloPending()) {
        if (theSecure->handshakeAsServer() != qvNetEndpoint::kResultOK) return false;
    }
    const bool theCompression = itsCompression && (!theSecure || theSecure->getCompression());
    itsPacketLayer = std::make_unique<qvNetPacketLayer>(itsPendingEndpoint.release(), theCompression);
    // One header and one chunk is all a frame ever needs to carry.
    itsPacketLayer->setMaxFrameLength(itsMaxChunkSize + qvNetObjectHeader::kExtendedLength);
    return true;
}

// --- client information -----------------------------------------------------------------------

void qvNetObjectHandler::updateDescription() {
    // The description goes into log records: the peer's own texts go in escaped.
    itsClientDescription = isLoggedIn() || !itsUserName.empty()
                               ? fmt::format("{} {}", qvStringUtils::escapeControlChars(itsUserName),
                                             qvStringUtils::escapeControlChars(itsPeerAddressText))
                               : fmt::format("anonymous {}", qvStringUtils::escapeControlChars(itsPeerAddressText));
}

void qvNetObjectHandler::setClientInfo(const std::string& inUserName, const std::string& inAddressText, int inKind) {
    qvStMutex theLock(&itsMutex);
    itsUserName = inUserName;
    if (!inAddressText.empty()) itsPeerAddressText = inAddressText;
    itsClientKind.store(inKind);
    updateDescription();
}

void qvNetObjectHandler::setLoggedIn(bool inLoggedIn) {
    int theState = inLoggedIn ? kNotLoggedIn : kLoggedIn;
    itsLoginState.compare_exchange_strong(theState, inLoggedIn ? kLoggedIn : kNotLoggedIn);
}

bool qvNetObjectHandler::closeBeforeLogin() {
    int theState = kNotLoggedIn;
    if (!itsLoginState.compare_exchange_strong(theState, kClosedBeforeLogin) && theState != kClosedBeforeLogin)
        return false;
    stop(0);
    return true;
}

bool qvNetObjectHandler::setLoginProgress(int inProgress) {
    int theProgress = itsLoginProgress.load();
    do {
        if (theProgress == kProgressRefused) return false;
    } while (!itsLoginProgress.compare_exchange_weak(theProgress, inProgress));
    return true;
}

bool qvNetObjectHandler::refuseBeforeLogin(bool inReport) {
    int theProgress = itsLoginProgress.load();
    do {
        if (theProgress == kProgressLoginChecked || theProgress == kProgressRefused) return false;
    } while (!itsLoginProgress.compare_exchange_weak(theProgress, kProgressRefused));
    int theState = kNotLoggedIn;
    if (!itsLoginState.compare_exchange_strong(theState, kClosedBeforeLogin) && theState != kClosedBeforeLogin)
        return false;
    // The connection's own thread sends the report; a wait for the hello ends only by the stop.
    if (inReport && itsServing.load()) {
        itsNudgeEvent.set();
    } else {
        stop(0);
    }
    return true;
}

std::string qvNetObjectHandler::getClientDescription() const {
    qvStMutex theLock(&itsMutex);
    return itsClientDescription;
}

std::string qvNetObjectHandler::getUserName() const {
    qvStMutex theLock(&itsMutex);
    return itsUserName;
}

void qvNetObjectHandler::setKeepAliveInterval(std::uint32_t inMilliseconds) {
    if (inMilliseconds != 0) itsKeepAliveInterval.store(inMilliseconds);
}

void qvNetObjectHandler::setIdleLimit(std::uint32_t inMilliseconds) {
    if (inMilliseconds != 0) itsIdleLimit.store(inMilliseconds);
}

qvNetObjectHandler::CloseCallback qvNetObjectHandler::setCloseCallback(CloseCallback inCallback) {
    qvStMutex theLock(&itsMutex);
    std::swap(itsCloseCallback, inCallback);
    return inCallback;
}

qvErrorMessage qvNetObjectHandler::getConnectionError() const {
    qvStMutex theLock(&itsMutex);
    return itsConnectionError;
}

// --- errors -----------------------------------------------------------------------------------

void qvNetObjectHandler::exceptionToMessage(const std::exception& inException, qvErrorMessage& ioMessage) {
    if (const auto* theQv = dynamic_cast<const qvException*>(&inException)) {
        if (ioMessage.getErrorValue() == 0 || ioMessage.getErrorValue() != theQv->getCode())
            ioMessage = theQv->errorMessage;
        return;
    }
    if (typeid(inException) == typeid(std::out_of_range)) {
        ioMessage = qvErrorMessage(kErrorUnexpectedData,
                                   "Got unexpected data while handling the request. The server and the client might "
                                   "be incompatible.");
        return;
    }
    if (typeid(inException) == typeid(std::bad_alloc)) {
        ioMessage = qvErrorMessage(kErrorOutOfMemory, "Could not perform operation because available memory is exhausted.");
        return;
    }
    ioMessage = qvErrorMessage(kErrorInternal, qvSupportNoticeInternalError(), 'e', std::string(inException.what()));
}

void qvNetObjectHandler::completeErrorText(qvErrorMessage& ioMessage) {
    if (!ioMessage.rawText().empty()) return;
    switch (ioMessage.getErrorValue()) {
        case kErrorOutOfMemory:
            ioMessage.setText("Could not perform operation because available memory is exhausted.");
            break;
        case kErrorUnexpectedData:
            ioMessage.setText(
                "Got unexpected data while handling the request. The server and the client might be incompatible.");
            break;
        case kErrorInternal:
        case kErrorInternalAt:
            ioMessage.setText(qvSupportNoticeInternalAt());
            ioMessage.addParam('f', kSourceName);
            ioMessage.addParam('l', kSourceLine);
            break;
        default: break;
    }
}

void qvNetObjectHandler::handleException(const std::exception& inException) {
    qvThread::handleException(inException);
    qvErrorMessage theMessage;
    {
        qvStMutex theLock(&itsMutex);
        exceptionToMessage(inException, itsConnectionError);
        theMessage = itsConnectionError;
    }
    // The text may be the peer's own error report.
    logPrintf(5, "Connection [%s] ended: %s", getClientDescription(),
              qvStringUtils::escapeControlChars(theMessage.text()));
}

// --- the connection loop ----------------------------------------------------------------------

void qvNetObjectHandler::run() {
    if (!establish()) return;
    if (itsRefusalCode != 0) {
        sendErrorHeader(itsRefusalCode);
        return;
    }
    if (itsLoginProgress.load() == kProgressRefused) {
        sendErrorHeader(kErrorTooManyConnections);
        return;
    }
    qvNetEndpoint* theEndpoint = itsPacketLayer->getEndpoint();
    if (!theEndpoint) return;
    qvMultiEvent theWakeUp(&itsNudgeEvent, getStopEvent());
    // The read waits for the wake-up event; everything else only for the stop event.
    struct StopEventScope {
        qvNetEndpoint* itsEndpoint;
        qvEvent* itsStop;
        ~StopEventScope() { itsEndpoint->setStopEvent(itsStop); }
    };

    itsServing.store(true);
    while (!isStopRequested()) {
        if (itsLoginProgress.load() == kProgressRefused) {
            sendErrorHeader(kErrorTooManyConnections);
            return;
        }
        processCancelled();
        if (isStopRequested()) break;
        releaseDueObjects();
        if (isStopRequested()) break;
        startWaitingForRoom();
        if (isStopRequested()) break;
        checkWriting();
        if (isStopRequested()) break;
        if (itsClosingAfterReplies.load() && repliesFinished()) break;
        if (itsPacketLayer->getSendTimer().elapsed() >= itsKeepAliveInterval.load())
            sendHeader(0, qvNetObjectHeader::kTypeKeepAlive, qvNetObjectHeader::kLast, 0);
        if (isStopRequested()) break;
        const std::uint32_t theWait = computeWait();
        // Nothing more to write for now: what a frame written with more to come left in the
        // kernel goes out before the wait.
        if (theWait != 0) itsPacketLayer->pushHeldBack();
        {
            StopEventScope theScope{theEndpoint, getStopEvent()};
            theEndpoint->setStopEvent(&theWakeUp);
            CheckReading(theWait);
        }
        if (itsPacketLayer->getReceiveTimer().elapsed() >= itsIdleLimit.load())
            throw qvException(kErrorNotRunning, kNotRunningText);
        if (loginOverdue()) return;
    }
}

void qvNetObjectHandler::closeAfterReplies() {
    {
        qvStMutex theLock(&itsMutex);
        itsClosingAfterReplies.store(true);
        itsNudgeEvent.set();
    }
    // Nothing can be in progress before the connection serves.
    if (itsRefusalCode != 0 || !itsServing.load()) stop(0);
}

bool qvNetObjectHandler::repliesFinished() {
    if (!itsCommandsStopped) {
        itsCommandsStopped = true;
        std::vector<qvNetObject*> theResponses;
        {
            qvStMutex theLock(&itsMutex);
            for (const auto& [theId, theResponse] : itsResponseMap) theResponses.push_back(theResponse);
        }
        // Only this thread finishes responses: failing one leaves the others in place.
        for (qvNetObject* theResponse : theResponses) {
            const bool theWaiting =
                std::find(itsWaitingForRoom.begin(), itsWaitingForRoom.end(), theResponse) != itsWaitingForRoom.end();
            if (theResponse->itsReceivedLast && !theWaiting) {
                theResponse->askToStop();
                continue;
            }
            // Its last chunk, or room for its reply, would start a command after the stop: it is
            // answered now instead.
            theResponse->itsErrorMessage = qvErrorMessage(kErrorNotRunning, kNotRunningText);
            sendErrorReply(false, theResponse->getRefId(), theResponse->getType(), kErrorNotRunning,
                           theResponse->itsErrorMessage, qvNetObjectHeader::kLast);
            failObject(theResponse, kErrorNotRunning);
        }
    }
    qvStMutex theLock(&itsMutex);
    return itsResponseMap.empty();
}

bool qvNetObjectHandler::loginOverdue() {
    if (isLoggedIn()) return false;
    const std::uint32_t theDeadline = getLimits().itsLoginDeadline;
    if (theDeadline == 0 || getAge() < theDeadline || !closeBeforeLogin()) return false;
    // Logged for the first such connection of the process: a peer that keeps coming back
    // without logging in would fill the log otherwise.
    static std::atomic<bool> theLogged{false};
    if (!theLogged.exchange(true))
        logText(1, fmt::format("Connection [{}] did not log in within {} ms, the limit \"LoginDeadline\", and is closed; "
                               "later such connections are closed without a word.",
                               getClientDescription(), theDeadline));
    return true;
}

std::uint32_t qvNetObjectHandler::computeWait() {
    qvStMutex theLock(&itsMutex);
    itsNudgeEvent.testAndReset();
    if (itsLoginProgress.load() == kProgressRefused) return 0;
    if (!itsChangeInbox.empty() || !itsCancelInbox.empty() || !itsOutgoing.empty()) return 0;
    // The closing is taken up, or has nothing left to wait for.
    if (itsClosingAfterReplies.load() && (!itsCommandsStopped || itsResponseMap.empty())) return 0;
    const auto theRemaining = [](std::uint32_t inLimit, std::uint32_t inElapsed) {
        return inElapsed >= inLimit ? 0u : inLimit - inElapsed;
    };
    std::uint32_t theWait = theRemaining(itsKeepAliveInterval.load(), itsPacketLayer->getSendTimer().elapsed());
    if (!itsDelayed.empty()) theWait = std::min(theWait, itsDelayed.front()->getRemainingWaitTime());
    if (!itsWaitingForRoom.empty()) theWait = std::min(theWait, kRoomPollMs);
    // A short idle limit is noticed on time even when keep-alives are far apart.
    theWait = std::min(theWait, theRemaining(itsIdleLimit.load(), itsPacketLayer->getReceiveTimer().elapsed()));
    if (itsLimits.itsLoginDeadline != 0 && !isLoggedIn())
        theWait = std::min(theWait, theRemaining(itsLimits.itsLoginDeadline, getAge()));
    return theWait;
}

void qvNetObjectHandler::afterRun() {
    itsClosing.store(true);
    abortAllObjects();
    qvReplyAccount::releaseIfIdle();
    if (itsPacketLayer && isConnected()) itsPacketLayer->close();
    if (itsPendingEndpoint) itsPendingEndpoint->close();
    CloseCallback theCallback;
    {
        qvStMutex theLock(&itsMutex);
        theCallback = itsCloseCallback;
    }
    if (theCallback) theCallback(this);
}

void qvNetObjectHandler::abortAllObjects() {
    std::vector<qvNetObject*> theObjects;
    {
        qvStMutex theLock(&itsMutex);
        for (const auto& [theId, theObject] : itsRequestMap) theObjects.push_back(theObject);
        for (const auto& [theId, theObject] : itsResponseMap) theObjects.push_back(theObject);
        itsRequestMap.clear();
        itsResponseMap.clear();
        itsCancelInbox.clear();
        itsChangeInbox.clear();
        // Under the mutex, where objectChanged reads it from a command's thread.
        for (qvNetObject* theObject : theObjects) theObject->setRefId(0);
    }
    itsOutgoing.clear();
    itsDelayed.clear();
    itsWaitingForRoom.clear();
    itsGatheredBytes = 0;
    const qvErrorMessage theError = getConnectionError();
    // Outside the mutex: a response's deletion joins its thread, which may be waiting for it.
    for (qvNetObject* theObject : theObjects) {
        theObject->itsGatheredBytes = 0;
        // A command still executing writes its own error message: it is abandoned unanswered,
        // and writing the connection's error there raced its thread.
        if (theError.getErrorValue() != 0 && !theObject->isExecutingElsewhere() &&
            theObject->itsErrorMessage.getErrorValue() == 0)
            theObject->itsErrorMessage = theError;
        theObject->setState(qvNetObject::kAbandoned);
    }
}

// --- sending ----------------------------------------------------------------------------------

void qvNetObjectHandler::sendHeader(std::uint16_t inRefId, std::uint16_t inType, std::uint8_t inStatus,
                                    std::uint16_t inError) {
    qvNetObjectHeader theHeader;
    theHeader.refId = inRefId;
    theHeader.type = inType;
    theHeader.status = inStatus;
    theHeader.error = inError;
    const std::uint32_t theLength = theHeader.write(itsSendBuffer.payload());
    const std::uint16_t theResult = itsPacketLayer->writeFrame(itsSendBuffer, theLength);
    if (theResult != 0 && theResult != qvNetEndpoint::kResultStopped) throwSendFailure(theResult, false);
}

void qvNetObjectHandler::sendErrorReply(bool inDirection, std::uint16_t inRefId, std::uint16_t inType,
                                        std::uint16_t inCode, const qvErrorMessage& inMessage, std::uint8_t inFlags) {
    qvNetObjectHeader theHeader;
    theHeader.refId = inRefId;
    theHeader.type = inType;
    theHeader.status = static_cast<std::uint8_t>(inFlags | (inDirection ? qvNetObjectHeader::kRequest : 0));
    theHeader.error = inCode;
    const std::uint32_t theHeaderLength = theHeader.write(itsSendBuffer.payload());
    qvNetWriter theWriter(itsSendBuffer.payload() + theHeaderLength, itsMaxChunkSize);
    try {
        theWriter.writeErrorMessage(inMessage);
    } catch (const std::out_of_range&) {
        // A message that does not fit one chunk goes without its text; the code still tells.
        theWriter.clear();
    }
    const std::uint16_t theResult = itsPacketLayer->writeFrame(itsSendBuffer, theHeaderLength + theWriter.length());
    if (theResult != 0 && theResult != qvNetEndpoint::kResultStopped) throwSendFailure(theResult, false);
}

void qvNetObjectHandler::sendErrorHeader(std::uint16_t inCode) {
    if (!itsPacketLayer && !establish()) return;
    if (!isConnected()) return;
    try {
        sendHeader(0, qvNetObjectHeader::kTypeErrorReport, qvNetObjectHeader::kRequest, inCode);
    } catch (const std::exception& e) {
        logPrintf(7, "Sending the error header failed: %s", e.what());
    }
    itsPacketLayer->close();
}

void qvNetObjectHandler::checkWriting() {
    if (itsOutgoing.empty()) return;
    qvNetObject* theObject = itsOutgoing.front();
    itsOutgoing.pop_front();

    const std::uint32_t theHeaderLength = qvNetObjectHeader::lengthFor(theObject->getType());
    ++theObject->itsSentChunks;
    std::uint32_t theCount = 0;
    bool theLast = false;
    try {
        std::uint16_t theError = 0;
        theCount = theObject->readOutputChunk(itsSendBuffer.payload() + theHeaderLength, itsMaxChunkSize, theError,
                                              theLast);
        if (theError != 0) {
            theObject->itsErrorMessage.setErrorValue(theError);
            completeErrorText(theObject->itsErrorMessage);
        }
    } catch (const std::exception& e) {
        exceptionToMessage(e, theObject->itsErrorMessage);
        if (theObject->itsErrorMessage.getErrorValue() == 0) theObject->itsErrorMessage.setErrorValue(kErrorInternal);
    }

    const std::uint16_t theCode = theObject->itsErrorMessage.getErrorValue();
    if (theCode != 0) {
        completeErrorText(theObject->itsErrorMessage);
        sendErrorReply(theObject->isRequest(), theObject->getRefId(), theObject->getType(), theCode,
                       theObject->itsErrorMessage, qvNetObjectHeader::kLast);
        setObjectState(theObject, qvNetObject::kFailed);
        return;
    }
    if (theCount == 0 && !theLast) {
        queueObject(theObject);
        return;
    }

    qvNetObjectHeader theHeader;
    theHeader.refId = theObject->getRefId();
    theHeader.type = theObject->getType();
    theHeader.status = theLast ? qvNetObjectHeader::kLast : 0;
    if (theObject->isRequest())
        theHeader.status |= theObject->itsSentChunks == 1 ? (qvNetObjectHeader::kRequest | qvNetObjectHeader::kNew)
                                                          : qvNetObjectHeader::kRequest;
    if (theHeader.write(itsSendBuffer.payload()) != theHeaderLength)
        throw qvException(kErrorInternal, "Message header mismatch. Please contact Tollenby services.");
    // Another frame is written at once when this object has more or another waits: the kernel
    // joins them into full segments, and the last frame of the queue sends what it held back.
    const bool theMoreFollows = !theLast || !itsOutgoing.empty();
    const std::uint16_t theResult =
        itsPacketLayer->writeFrame(itsSendBuffer, theHeaderLength + theCount, theMoreFollows);
    if (theResult == qvNetEndpoint::kResultStopped) {
        queueObject(theObject);
        return;
    }
    if (theResult != 0) throwSendFailure(theResult, true);
    queueObject(theObject);
}

// --- queues and states ------------------------------------------------------------------------

void qvNetObjectHandler::takeOffQueue(qvNetObject* inObject) {
    itsOutgoing.remove(inObject);
    itsDelayed.remove(inObject);
    itsWaitingForRoom.remove(inObject);
}

void qvNetObjectHandler::queueObject(qvNetObject* inObject) {
    if (inObject->getState() == qvNetObject::kQueued || inObject->getState() == qvNetObject::kDelayed)
        takeOffQueue(inObject);
    const int theSendState = inObject->getSendState();
    if (theSendState == qvNetObject::kOutputReady) {
        itsOutgoing.push_back(inObject);
    } else if (theSendState == qvNetObject::kSendDelayed) {
        const std::uint32_t theWait = inObject->getRemainingWaitTime();
        const auto thePlace = std::find_if(itsDelayed.begin(), itsDelayed.end(), [theWait](qvNetObject* inOther) {
            return inOther->getRemainingWaitTime() > theWait;
        });
        itsDelayed.insert(thePlace, inObject);
    }
    setObjectState(inObject, theSendState);
}

void qvNetObjectHandler::releaseDueObjects() {
    while (!itsDelayed.empty() && itsDelayed.front()->getRemainingWaitTime() == 0) {
        qvNetObject* theObject = itsDelayed.front();
        itsDelayed.pop_front();
        queueObject(theObject);
    }
}

void qvNetObjectHandler::setObjectState(qvNetObject* inObject, int inState) {
    if (isFinal(inState)) {
        takeOffQueue(inObject);
        releaseGathered(inObject);
        qvStMutex theLock(&itsMutex);
        itsCancelInbox.remove(inObject);
        itsChangeInbox.remove(inObject);
        auto& theMap = inObject->isRequest() ? itsRequestMap : itsResponseMap;
        const auto theEntry = theMap.find(inObject->getRefId());
        if (theEntry != theMap.end() && theEntry->second == inObject) theMap.erase(theEntry);
        inObject->setRefId(0);
    } else if (inState == qvNetObject::kTaken) {
        takeOffQueue(inObject);
    }
    const bool theEndedReply = isFinal(inState) && !inObject->isRequest();
    // Outside the mutex: the completion callback may delete the object or wake other threads.
    inObject->setState(inState);
    if (theEndedReply) qvReplyAccount::releaseIfIdle();
}

void qvNetObjectHandler::failObject(qvNetObject* inObject, std::uint16_t inCode) {
    inObject->itsErrorMessage.setErrorValue(inCode);
    setObjectState(inObject, qvNetObject::kFailed);
}

void qvNetObjectHandler::processCancelled() {
    // One entry at a time from the inbox itself: handling one cancel may finish an object that
    // also waits in the change inbox, and finishing removes it there.
    for (;;) {
        qvNetObject* theObject = nullptr;
        {
            qvStMutex theLock(&itsMutex);
            if (itsCancelInbox.empty()) break;
            theObject = itsCancelInbox.front();
            itsCancelInbox.pop_front();
        }
        takeOffQueue(theObject);
        theObject->setState(qvNetObject::kTaken);
        sendHeader(theObject->getRefId(), theObject->getType(),
                   qvNetObjectHeader::kRequest | qvNetObjectHeader::kCancel | qvNetObjectHeader::kLast, 0);
        setObjectState(theObject, qvNetObject::kAbandoned);
    }
    for (;;) {
        qvNetObject* theObject = nullptr;
        {
            qvStMutex theLock(&itsMutex);
            if (itsChangeInbox.empty()) break;
            theObject = itsChangeInbox.front();
            itsChangeInbox.pop_front();
        }
        // Taken under the mutex that objectChanged held: its caller has left it.
        theObject->takenBackByHandler();
        queueObject(theObject);
    }
}

// --- registration -----------------------------------------------------------------------------

void qvNetObjectHandler::addObject(qvNetObject* inRequest) {
    qvStMutex theLock(&itsMutex);
    if (!isConnected() || itsClosing.load() || itsClosingAfterReplies.load()) {
        inRequest->setState(qvNetObject::kAbandoned);
        throw qvException(kErrorNotRunning, kNotRunningText);
    }
    int theWraps = 0;
    do {
        if (++itsLastRefId > kMaxRefId) {
            itsLastRefId = 1;
            if (++theWraps >= 2) {
                inRequest->setState(qvNetObject::kAbandoned);
                throw qvException(kErrorInternal, qvSupportNoticeInternalAt(), 'f', std::string(kSourceName), 'l',
                                  std::to_string(__LINE__));
            }
        }
    } while (itsRequestMap.count(itsLastRefId) != 0);

    itsRequestMap[itsLastRefId] = inRequest;
    if (inRequest->getRefId() != 0) QV_ASSERT_TEXT("aReq->getRefId() == 0");
    inRequest->setRefId(static_cast<std::uint16_t>(itsLastRefId));
    inRequest->itsReceivedChunks = 0;
    inRequest->itsSentChunks = 0;
    itsChangeInbox.push_back(inRequest);
    itsNudgeEvent.set();
    logRaw(8, fmt::format("Sending {} to [{}]", inRequest->getName(), itsPeerAddressText));
}

void qvNetObjectHandler::removeObject(qvNetObject* inRequest) {
    if (!inRequest) throw qvException(kErrorNotRegistered, "Object not registered.");
    qvStMutex theLock(&itsMutex);
    if (itsClosing.load()) return;
    if (inRequest->getRefId() == 0 || isFinal(inRequest->getState())) return;
    const auto theEntry = itsRequestMap.find(inRequest->getRefId());
    if (theEntry != itsRequestMap.end() && theEntry->second != inRequest)
        throw qvException(kErrorNotRegistered, "Object not registered.");
    if (!isConnected()) {
        logText(1, "Trying to cancel but connection not active");
        return;
    }
    itsCancelInbox.push_back(inRequest);
    itsNudgeEvent.set();
}

void qvNetObjectHandler::objectChanged(qvNetObject* inObject) {
    if (itsClosing.load() || !inObject) return;
    qvStMutex theLock(&itsMutex);
    if (isFinal(inObject->getState()) || inObject->getRefId() == 0) return;
    const auto& theMap = inObject->isRequest() ? itsRequestMap : itsResponseMap;
    const auto theEntry = theMap.find(inObject->getRefId());
    if (theEntry == theMap.end() || theEntry->second != inObject) return;
    itsChangeInbox.push_back(inObject);
    itsNudgeEvent.set();
}

qvNetObject* qvNetObjectHandler::createResponseObject(std::uint16_t inRefId, std::uint16_t inType) {
    const auto theCreator = itsFactory.find(inType);
    qvNetResponse* theResponse =
        theCreator != itsFactory.end() && theCreator->second ? theCreator->second(inType) : nullptr;
    if (!theResponse) {
        qvErrorMessage theMessage(
            kErrorUnsupported,
            "Request of type \"$t\" is not supported. The server and the client might be incompatible.");
        theMessage.addParamUInt('t', inType);
        logWriteMessage(0, theMessage);
        throw qvException(theMessage);
    }
    if (!isLoggedIn() && theResponse->requiresLogin()) {
        logRaw(7, fmt::format("qvNetObjectHandler::createResponseObject (noAuthority) id: {} type: {:X} address: {} ({})",
                              inRefId, inType, fmt::ptr(theResponse), theResponse->getTypeName()));
        delete theResponse;
        throw qvException(kErrorNotLoggedIn, "Invalid authority for user \"$u\".", 'u', getUserName());
    }
    if (areRequestsDisabled() && theResponse->requiresLogin()) {
        delete theResponse;
        throw qvException(kErrorRequestsDisabled,
                          "Incoming requests have been disabled on this server. Please select a server that is in a "
                          "mode that accepts incoming requests and try again.");
    }
    theResponse->setCompletionCallback(deleteNetObject);
    theResponse->setHandler(this);
    theResponse->writer().chargeTo(itsReplyAccount);
    qvNetObject* theEarlier = nullptr;
    {
        qvStMutex theLock(&itsMutex);
        qvNetObject*& theEntry = itsResponseMap[inRefId];
        if (theEntry && theEntry != theResponse) theEarlier = theEntry;
        theEntry = theResponse;
    }
    theResponse->setRefId(inRefId);
    // The peer reused an id still being served: the earlier object can no longer be reached
    // and is finished here.
    if (theEarlier) setObjectState(theEarlier, qvNetObject::kAbandoned);
    return theResponse;
}

void qvNetObjectHandler::performRequest(qvNetRequest& inRequest) {
    qvThread* theCaller = qvThread::getCurrentThread();
    qvEvent* theCallerStop = theCaller ? theCaller->getStopEvent() : nullptr;
    inRequest.post(this);
    inRequest.wait(qvNetRequest::kWaitForever, theCallerStop);
    if (!inRequest.isFinal()) {
        // Cancelled on this connection; the handler still finishes it.
        inRequest.detach();
        inRequest.wait(qvNetRequest::kWaitForever);
    }
    if (theCallerStop && theCallerStop->isSet()) throw qvException(qvNetEndpoint::kResultStopped, "");
    if (inRequest.succeeded()) return;
    if (inRequest.itsErrorMessage.getErrorValue() != 0) throw qvException(inRequest.itsErrorMessage);
    const qvErrorMessage theConnectionError = getConnectionError();
    if (theConnectionError.getErrorValue() != 0) throw qvException(theConnectionError);
    QV_ASSERT_TEXT("false");
    throw qvException(65535, "Request failed with unknown error.");
}

// --- reading ----------------------------------------------------------------------------------

void qvNetObjectHandler::CheckReading(std::uint32_t inWaitMs) {
    std::uint32_t theSize = 0;
    const std::uint16_t theResult = itsPacketLayer->readFrame(itsReceiveBuffer, theSize, inWaitMs);
    if (theResult == qvNetEndpoint::kResultStopped || theResult == qvNetEndpoint::kResultTimedOut ||
        theResult == qvNetEndpoint::kResultReadBeforeSend)
        return;
    if (theResult != 0) {
        qvErrorMessage theMessage(theResult, kNetworkErrorText);
        theMessage.addParamUInt('e', theResult);
        if (theResult == qvNetEndpoint::kResultBroken)
            theMessage.setText("Network connection was unexpectedly broken.");
        else
            logWriteMessage(0, theMessage);
        throw qvException(theMessage);
    }

    const std::uint8_t* thePayload = itsReceiveBuffer.payload();
    if (theSize == 0) {
        QV_ASSERT_TEXT("dataSize > 0");
        return;
    }
    qvNetObjectHeader theHeader;
    const std::uint32_t theHeaderLength = qvNetObjectHeader::read(thePayload, theSize, theHeader);
    if (theHeaderLength == 0) {
        // Nothing beyond the payload is read: the packet is dropped.
        QV_ASSERT_TEXT("dataSize >= un32DataHeaderSize");
        return;
    }
    const std::uint8_t* theData = thePayload + theHeaderLength;
    const std::uint32_t theLength = theSize - theHeaderLength;

    if (theHeader.type == qvNetObjectHeader::kTypeKeepAlive) {
        if (theHeader.status & qvNetObjectHeader::kRequest)
            sendHeader(0, qvNetObjectHeader::kTypeKeepAlive, qvNetObjectHeader::kLast, 0);
        return;
    }
    if (theHeader.type == qvNetObjectHeader::kTypeErrorReport) {
        qvErrorMessage theMessage(theHeader.error);
        if (theLength > 0) {
            qvNetReader theReader(theData, theLength);
            try {
                theReader.readErrorMessage(theMessage);
            } catch (const std::out_of_range&) {
            }
            QV_ASSERT(theReader.good() && (theReader.count() == theReader.size()));
        }
        // The payload's code word is no code: the header's code is the peer's error.
        theMessage.setErrorValue(theHeader.error);
        throw qvException(theMessage);
    }
    route(theHeader, theData, theLength);
}

// --- limits -----------------------------------------------------------------------------------

void qvNetObjectHandler::setLimits(const qvNetConnectionLimits& inLimits) {
    qvStMutex theLock(&itsMutex);
    itsLimits = inLimits;
}

qvNetConnectionLimits qvNetObjectHandler::getLimits() const {
    qvStMutex theLock(&itsMutex);
    return itsLimits;
}

void qvNetObjectHandler::logLimit(unsigned inLimit, const std::string& inText) {
    if (itsLoggedLimits & inLimit) return;
    itsLoggedLimits |= inLimit;
    logText(1, fmt::format("Connection [{}]: {}", getClientDescription(), inText));
}

void qvNetObjectHandler::releaseGathered(qvNetObject* inObject) {
    itsGatheredBytes -= std::min(itsGatheredBytes, inObject->itsGatheredBytes);
    inObject->itsGatheredBytes = 0;
}

void qvNetObjectHandler::checkRequestCount() {
    std::size_t theCount = 0;
    qvNetConnectionLimits theLimits;
    {
        qvStMutex theLock(&itsMutex);
        theCount = itsResponseMap.size();
        theLimits = itsLimits;
    }
    if (!isLoggedIn()) {
        if (theCount < theLimits.itsRequestsBeforeLogin) return;
        const std::string theText = fmt::format(
            "more than {} requests at once before Login pass the limit \"MaxRequestsBeforeLogin\"; the connection "
            "is closed.",
            theLimits.itsRequestsBeforeLogin);
        logLimit(kLimitRequestsBeforeLogin, theText);
        throw LimitBreach(kErrorOutOfMemory, kOutOfMemoryText);
    }
    if (theCount < theLimits.itsRequests) return;
    logLimit(kLimitRequests,
             fmt::format("more than {} requests at once pass the limit \"MaxRequestsPerConnection\"; further ones are "
                         "refused.",
                         theLimits.itsRequests));
    throw qvException(kErrorOutOfMemory, kOutOfMemoryText);
}

void qvNetObjectHandler::checkGathering(qvNetObject* inObject, bool inIncomingRequest, std::uint32_t inLength) {
    if (!inObject->gathersInput()) return;
    const qvNetConnectionLimits theLimits = getLimits();
    // Sums in 64 bits: no count the peer controls can wrap them.
    const std::uint64_t theObjectBytes = inObject->itsGatheredBytes + inLength;
    const std::uint64_t theConnectionBytes = itsGatheredBytes + inLength;
    if (inIncomingRequest && !isLoggedIn()) {
        const std::uint64_t theLimit = theLimits.itsRequestBytesBeforeLogin;
        if (theObjectBytes > theLimit || theConnectionBytes > theLimit) {
            logLimit(kLimitBytesBeforeLogin,
                     fmt::format("requests of more than {} bytes before Login pass the limit "
                                 "\"MaxRequestSizeBeforeLogin\"; the connection is closed.",
                                 theLimit));
            throw LimitBreach(kErrorOutOfMemory, kOutOfMemoryText);
        }
    }
    if (theObjectBytes > theLimits.itsRequestBytes) {
        logLimit(kLimitRequestBytes,
                 fmt::format("{} {} of more than {} bytes passes the limit \"MaxRequestSize\" and is refused.",
                             inIncomingRequest ? "a request" : "the reply to", inObject->getName(),
                             theLimits.itsRequestBytes));
        throw qvException(kErrorOutOfMemory, kOutOfMemoryText);
    }
    if (theConnectionBytes > theLimits.itsConnectionBytes) {
        logLimit(kLimitConnectionBytes,
                 fmt::format("requests holding more than {} bytes at once pass the limit "
                             "\"MaxConnectionRequestSize\"; {} is refused.",
                             theLimits.itsConnectionBytes, inObject->getName()));
        throw qvException(kErrorOutOfMemory, kOutOfMemoryText);
    }
    inObject->itsGatheredBytes = theObjectBytes;
    itsGatheredBytes = theConnectionBytes;
}

bool qvNetObjectHandler::fitsReply(qvNetObject* inObject, Admission& outAdmission) {
    const std::uint64_t theByRequest = inObject->workBytesByRequest();
    const qvReplyAccount::Expectation theExpected =
        theByRequest != 0 ? qvReplyAccount::Expectation{theByRequest, true}
                          : qvReplyAccount::expected(inObject->getType(), inObject->itsRequestDigest);
    const qvNetConnectionLimits theLimits = getLimits();
    // Whatever its size, a command starts when nothing else holds room: none is ever refused.
    const std::uint64_t theHeld = getReplyBytes();
    if (theHeld != 0 && theHeld + theExpected.itsBytes > theLimits.itsReplyBytes) {
        logLimit(kLimitReplyBytes,
                 fmt::format("commands holding more than {} bytes pass the limit \"MaxConnectionReplySize\"; the "
                             "next command starts when their replies have been sent.",
                             theLimits.itsReplyBytes));
        return false;
    }
    // An eighth of the room is the small commands' lane, which the large ones never take: large
    // commands that grow past their forecast, or replies that a peer does not read, hold up only
    // the large ones. A small command is counted there at most at a small one's size, an eighth
    // of the lane, so that the lane holds many at once; beyond that it counts with the large
    // ones. One of a type that never ran is small: it runs alone, and is counted so too.
    const std::uint64_t theLane = theLimits.itsTotalReplyBytes / 8;
    const std::uint64_t theSmallSize = theLane / 8;
    // A command of a few kilobytes on a connection that holds nothing starts in the lane whatever
    // the others hold: it holds less than the connection itself does at rest, and other peers'
    // commands of a few megabytes each, as many as fill the lane, must not hold up a peer's probe
    // of its connection or its one small question.
    const bool theTiny = theHeld == 0 && theExpected.itsKnown && theExpected.itsBytes <= kTinyWorkBytes;
    const std::uint64_t theSmallHeld = qvReplyAccount::smallLane().held();
    const std::uint64_t theTotal = qvReplyAccount::process().held();
    const std::uint64_t theLargeHeld = theTotal > theSmallHeld ? theTotal - theSmallHeld : 0;
    const bool theSmall = !theExpected.itsKnown || theExpected.itsBytes <= theSmallSize;
    if (theTiny || (theSmall && theSmallHeld + std::min(theExpected.itsBytes, theSmallSize) <= theLane)) {
        outAdmission.itsCharge = {itsSmallReplyAccount, itsReplyAccount, theSmallSize};
    } else if (theLargeHeld == 0 || theLargeHeld + theExpected.itsBytes <= theLimits.itsTotalReplyBytes - theLane) {
        // A small command finds room beside the large ones too while its lane is full.
        outAdmission.itsCharge = {itsReplyAccount, nullptr, UINT64_MAX};
    } else {
        logLimit(kLimitTotalReplyBytes,
                 fmt::format("the commands of all connections holding more than {} bytes pass the limit "
                             "\"MaxTotalReplySize\"; the next command starts when there is room.",
                             theLimits.itsTotalReplyBytes));
        return false;
    }
    outAdmission.itsBytes = theExpected.itsBytes;
    // A type that never ran may need any amount: one such command at a time, until it is known.
    outAdmission.itsUnknownTurn = theExpected.itsKnown ? 0 : qvReplyAccount::claimUnknownTurn();
    return theExpected.itsKnown || outAdmission.itsUnknownTurn != 0;
}

bool qvNetObjectHandler::admitReply(qvNetObject* inObject) {
    // In the order the requests came: a large command is not overtaken for ever by small ones.
    Admission theAdmission;
    if (itsWaitingForRoom.empty() && fitsReply(inObject, theAdmission)) {
        inObject->reserveForWork(theAdmission.itsBytes, theAdmission.itsUnknownTurn, std::move(theAdmission.itsCharge));
        return true;
    }
    itsWaitingForRoom.push_back(inObject);
    return false;
}

void qvNetObjectHandler::startWaitingForRoom() {
    while (!itsWaitingForRoom.empty()) {
        qvNetObject* theObject = itsWaitingForRoom.front();
        Admission theAdmission;
        if (!fitsReply(theObject, theAdmission)) return;
        itsWaitingForRoom.pop_front();
        theObject->reserveForWork(theAdmission.itsBytes, theAdmission.itsUnknownTurn, std::move(theAdmission.itsCharge));
        try {
            theObject->startHeldBack();
        } catch (const std::exception& e) {
            exceptionToMessage(e, theObject->itsErrorMessage);
            if (theObject->itsErrorMessage.getErrorValue() == 0)
                theObject->itsErrorMessage.setErrorValue(kErrorInternal);
            completeErrorText(theObject->itsErrorMessage);
            sendErrorReply(false, theObject->getRefId(), theObject->getType(),
                           theObject->itsErrorMessage.getErrorValue(), theObject->itsErrorMessage,
                           qvNetObjectHeader::kLast);
            failObject(theObject, theObject->itsErrorMessage.getErrorValue());
        }
    }
}

void qvNetObjectHandler::deliver(qvNetObject* inObject, const qvNetObjectHeader& inHeader, const std::uint8_t* inData,
                                 std::uint32_t inLength) {
    checkGathering(inObject, inHeader.status & qvNetObjectHeader::kRequest, inLength);
    ++inObject->itsReceivedChunks;
    if (inHeader.status & qvNetObjectHeader::kLast) inObject->itsReceivedLast = true;
    const std::uint16_t theResult = inObject->receiveData(inData, inLength, inHeader.status & qvNetObjectHeader::kLast);
    // A command now running on its response thread owns its error message and output: the
    // handler takes the object up again when the thread hands it back (objectChanged). Reading
    // them here raced the thread (an error could go out before its parameters were set).
    if (theResult == 0 && inObject->isExecutingElsewhere()) return;
    if (theResult != 0) inObject->itsErrorMessage.setErrorValue(theResult);
    const std::uint16_t theCode = inObject->itsErrorMessage.getErrorValue();
    if (theCode == 0) {
        queueObject(inObject);
        return;
    }
    completeErrorText(inObject->itsErrorMessage);
    const bool theIncomingRequest = inHeader.status & qvNetObjectHeader::kRequest;
    if (!(inHeader.status & (qvNetObjectHeader::kCancel | qvNetObjectHeader::kLast)) || theIncomingRequest)
        sendErrorReply(!theIncomingRequest, inHeader.refId, inObject->getType(), theCode, inObject->itsErrorMessage,
                       qvNetObjectHeader::kLast);
    failObject(inObject, theCode);
}

void qvNetObjectHandler::route(const qvNetObjectHeader& inHeader, const std::uint8_t* inData, std::uint32_t inLength) {
    const bool theIncomingRequest = inHeader.status & qvNetObjectHeader::kRequest;
    const bool theCancel = inHeader.status & qvNetObjectHeader::kCancel;
    qvNetObject* theObject = nullptr;
    try {
        {
            qvStMutex theLock(&itsMutex);
            const auto& theMap = theIncomingRequest ? itsResponseMap : itsRequestMap;
            const auto theEntry = theMap.find(inHeader.refId);
            if (theEntry != theMap.end()) theObject = theEntry->second;
        }
        if (theObject && !theCancel && inHeader.error == 0 && theIncomingRequest && theObject->itsReceivedLast) {
            // The peer's request is complete: a further chunk of it is dropped as one for no
            // object, and a new request under its id replaces it (createResponseObject). Handed
            // on, the chunk would change the request under the command executing it on its
            // thread, and run the command a second time.
            if (!(inHeader.status & qvNetObjectHeader::kNew)) {
                logPrintf(7, "qvNetObjectHandler::CheckReading chunk after the last one dropped: ID: %u; type: 0x%02X; "
                             "status: 0x%02X",
                          static_cast<unsigned>(inHeader.refId), static_cast<unsigned>(inHeader.type),
                          static_cast<unsigned>(inHeader.status));
                return;
            }
            theObject = nullptr;
        }
        if (theObject) {
            if (!theCancel && inHeader.error == 0) {
                deliver(theObject, inHeader, inData, inLength);
            } else if (!theCancel && theObject->isExecutingElsewhere()) {
                // The peer failed its own request while the command executes: it ends as if
                // cancelled, its error message left to its thread, which writes it.
                setObjectState(theObject, qvNetObject::kAbandoned);
            } else if (!theCancel) {
                if (inLength > 0) {
                    qvNetReader theReader(inData, inLength);
                    theReader.readErrorMessage(theObject->itsErrorMessage);
                    QV_ASSERT(theReader.good() && (theReader.count() == theReader.size()));
                }
                failObject(theObject, inHeader.error);
            } else if (!theIncomingRequest) {
                setObjectState(theObject, qvNetObject::kAbandoned);
            } else {
                takeOffQueue(theObject);
                theObject->setState(qvNetObject::kTaken);
                sendHeader(inHeader.refId, theObject->getType(), qvNetObjectHeader::kCancel | qvNetObjectHeader::kLast,
                           0);
                setObjectState(theObject, qvNetObject::kAbandoned);
            }
            return;
        }
        if (!theIncomingRequest || theCancel || inHeader.error != 0) {
            logPrintf(7,
                      "qvNetObjectHandler::CheckReading REMOTE OBJECT NOT AVAILABLE <== ID: %u; type: 0x%02X; status: "
                      "0x%02X; error: 0x%02X",
                      static_cast<unsigned>(inHeader.refId), static_cast<unsigned>(inHeader.type),
                      static_cast<unsigned>(inHeader.status), static_cast<unsigned>(inHeader.error));
            return;
        }
        if (!(inHeader.status & qvNetObjectHeader::kNew)) return;
        if (itsClosingAfterReplies.load()) throw qvException(kErrorNotRunning, kNotRunningText);
        checkRequestCount();
        theObject = createResponseObject(inHeader.refId, inHeader.type);
        deliver(theObject, inHeader, inData, inLength);
    } catch (const NetworkFailure&) {
        throw;
    } catch (const std::exception& e) {
        qvErrorMessage theMessage;
        exceptionToMessage(e, theMessage);
        if (theMessage.getErrorValue() == 0) theMessage.setErrorValue(kErrorInternal);
        if (theObject && !theObject->isRequest())
            logPrintf(0, "%s: Error (value %u): %s", theObject->getName(),
                      static_cast<unsigned>(theMessage.getErrorValue()),
                      qvStringUtils::escapeControlChars(theMessage.text()));
        completeErrorText(theMessage);
        if (!(inHeader.status & (qvNetObjectHeader::kCancel | qvNetObjectHeader::kLast)) || theIncomingRequest)
            sendErrorReply(!theIncomingRequest, inHeader.refId, inHeader.type, theMessage.getErrorValue(), theMessage,
                           theCancel ? (qvNetObjectHeader::kCancel | qvNetObjectHeader::kLast)
                                     : qvNetObjectHeader::kLast);
        if (theObject) {
            theObject->itsErrorMessage = theMessage;
            failObject(theObject, theMessage.getErrorValue());
        }
    }
}
