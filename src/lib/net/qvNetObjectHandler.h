#pragma once
// The thread that serves one connection, in both directions: it executes the peer's requests
// (response objects made from the command registry) and carries this side's own requests to the
// peer. It is the only thread that reads or writes the connection; other threads hand it objects
// through two inboxes under its mutex and wake it with the nudge event.
//
// Every object travels as packets, each one object header and at most one chunk of its data.
// One chunk per pass of the loop, so long replies interleave with other traffic. An idle
// connection gets a keep-alive; a silent peer loses the connection (773).
//
// A connection accepted without its secure hello (qvSecureTCPEndpoint::acceptConnection) runs
// the hello first, on this thread; compression is applied once the hello has settled it.

#include "foundation/qvIPv6.h"
#include "foundation/qvMessage.h"
#include "foundation/qvTimer.h"
#include "net/qvNetObject.h"
#include "net/qvNetObjectHeader.h"
#include "net/qvNetPacketLayer.h"
#include "net/qvReplyMemory.h"
#include "runtime/qvEvent.h"
#include "runtime/qvMemMutex.h"
#include "runtime/qvThread.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

class qvNetEndpoint;
class qvNetRequest;
class qvNetResponse;

// What one connection may make the daemon hold for the peer's requests, before anything it sends
// is trusted. Each is a preference of the daemon (the names beside them); over a limit the
// object is refused with 259, or before Login the connection is closed, and the first hit of
// each limit is logged.
struct qvNetConnectionLimits {
    // "MaxRequestSizeBeforeLogin": bytes all requests of a connection may gather before Login
    // (Connect and Login take a few hundred).
    std::uint32_t itsRequestBytesBeforeLogin = 16384;
    // "MaxRequestsBeforeLogin": requests in progress at once before Login.
    std::uint32_t itsRequestsBeforeLogin = 4;
    // "MaxRequestSize": bytes one request (or the reply to one of this side's requests) may
    // gather; room for a zone of a million records (about 48.5 MB).
    std::uint64_t itsRequestBytes = 64ull * 1024 * 1024;
    // "MaxConnectionRequestSize": bytes all objects of one connection may hold at once of what
    // the peer sent; the replies have bounds of their own below.
    std::uint64_t itsConnectionBytes = 256ull * 1024 * 1024;
    // "MaxRequestsPerConnection": requests of the peer in progress at once.
    std::uint32_t itsRequests = 1024;
    // "MaxConnectionReplySize": bytes one connection's commands may hold from their start until
    // their replies are sent, working set and reply while one runs, its reply then (room for the
    // reply to a zone of a million records). Past it the next command waits to start, refused
    // never: one that exceeds it alone starts once the connection holds nothing.
    std::uint64_t itsReplyBytes = 128ull * 1024 * 1024;
    // "MaxTotalReplySize": the same for all connections together; above the one of a
    // connection, so that a peer that never reads its replies holds up only its own commands.
    // An eighth of it is the lane of small commands, which large ones never take.
    std::uint64_t itsTotalReplyBytes = 512ull * 1024 * 1024;
    // "LoginDeadline": milliseconds from the accept within which the peer must log in, or the
    // connection is closed; 0 for none (connections this side made, or a handler on its own).
    std::uint32_t itsLoginDeadline = 0;
};

// Makes the response object for one command type, or null.
using qvResponseCreator = qvNetResponse* (*)(std::uint16_t inType);
using qvResponseFactory = std::map<std::uint16_t, qvResponseCreator>;

class qvNetObjectHandler : public qvThread, public qvNetObjectHandlerLink {
public:
    static constexpr std::uint32_t kDefaultKeepAliveInterval = 30000;
    static constexpr std::uint32_t kDefaultIdleLimit = 240000;
    static constexpr std::uint32_t kDefaultMaxChunkSize = 30000;

    static constexpr std::uint16_t kErrorOutOfMemory = 259;
    static constexpr std::uint16_t kErrorInternal = 261;
    static constexpr std::uint16_t kErrorInternalAt = 264;
    static constexpr std::uint16_t kErrorNotLoggedIn = 770;
    static constexpr std::uint16_t kErrorUnsupported = 771;
    static constexpr std::uint16_t kErrorUnexpectedData = 772;
    static constexpr std::uint16_t kErrorNotRunning = 773;
    static constexpr std::uint16_t kErrorNotRegistered = 774;
    static constexpr std::uint16_t kErrorTooManyConnections = 1030;
    static constexpr std::uint16_t kErrorRequestsDisabled = 1037;

    using CloseCallback = std::function<void(qvNetObjectHandler*)>;

    // Takes ownership of the endpoint. The connection waits on this thread's stop event.
    qvNetObjectHandler(qvThread* inParent, qvNetEndpoint* inEndpoint, bool inCompression,
                       std::uint32_t inMaxChunkSize = kDefaultMaxChunkSize);
    // Stops and joins the thread, then frees the connection.
    ~qvNetObjectHandler() override;

    // Registers a request of this side and queues its output; throws 773 when not connected.
    virtual void addObject(qvNetObject* inRequest);
    // Asks for the cancellation of a registered request.
    virtual void removeObject(qvNetObject* inRequest);
    virtual void setRequestsDisabled(bool inDisabled) { itsRequestsDisabled.store(inDisabled); }
    virtual bool isLoggedIn() const { return itsLoginState.load() == kLoggedIn; }
    // At shutdown: the connection takes on nothing new (the peer's new requests and one still
    // arriving get 773, this side's are refused), asks the commands in progress to stop, and
    // ends by itself once their replies have gone out; the owner's stop ends it at any time.
    // A connection still in its hello, or one that only refuses, ends at once.
    void closeAfterReplies();
    // A connection closed before its login (closeBeforeLogin) is not logged in any more.
    virtual void setLoggedIn(bool inLoggedIn);
    // Closes the connection unless it has logged in, in one step with the login, so that a
    // connection that logs in at that moment stays; true when it is being closed.
    bool closeBeforeLogin();
    // How far a connection that has not logged in has come. The budget of such connections
    // makes room by closing the least advanced: one whose failed Login waits out its delay, then
    // one that has only opened (TCP, the hello), then one that has only connected; never one
    // whose Login is being checked.
    enum LoginProgress : int {
        kProgressOpened,
        kProgressConnected,
        kProgressLoginChecked,
        kProgressLoginDelayed,
        kProgressRefused
    };
    int getLoginProgress() const { return itsLoginProgress.load(); }
    // Records the progress; false (and nothing changes) once the connection has been refused.
    bool setLoginProgress(int inProgress);
    // Closes a connection that has not logged in, for another one: with inReport it hears 1030,
    // as a connection over the limit does (one still in its hello has no channel yet and is only
    // closed), else it is only closed. False when it has logged in, its Login is being checked,
    // or it was refused already.
    bool refuseBeforeLogin(bool inReport);
    // The peer's address as accepted; fixed for the handler's life, so any thread may read it.
    const qvIPv6& getPeerAddress() const { return itsPeerAddress; }
    // How long ago the connection was accepted (or the handler made), in milliseconds.
    std::uint32_t getAge() const { return itsAgeTimer.elapsed(); }
    void objectChanged(qvNetObject* inObject) override;
    // On the handler's thread, as the command's request is complete.
    bool admitReply(qvNetObject* inObject) override;
    // Bytes this connection's replies hold (building or waiting to be sent), and commands held
    // back for want of room.
    std::uint64_t getReplyBytes() const { return itsReplyAccount->held() + itsSmallReplyAccount->held(); }
    std::size_t getWaitingForRoom() const { return itsWaitingForRoom.size(); }
    virtual qvNetObject* createResponseObject(std::uint16_t inRefId, std::uint16_t inType);
    virtual void processCancelled();
    virtual void releaseDueObjects();
    virtual void checkWriting();
    virtual void CheckReading(std::uint32_t inWaitMs);
    virtual void queueObject(qvNetObject* inObject);
    virtual void abortAllObjects();

    void setResponseFactory(const qvResponseFactory& inFactory) { itsFactory = inFactory; }
    // Any time; the next chunk is judged by the new limits.
    void setLimits(const qvNetConnectionLimits& inLimits);
    qvNetConnectionLimits getLimits() const;
    // Bytes the peer's objects hold on this connection now (read on the handler's thread).
    std::uint64_t getGatheredBytes() const { return itsGatheredBytes; }
    const qvResponseFactory& getResponseFactory() const { return itsFactory; }
    bool areRequestsDisabled() const { return itsRequestsDisabled.load(); }
    // An empty address text keeps the peer's address.
    void setClientInfo(const std::string& inUserName, const std::string& inAddressText, int inKind);
    // Zero keeps the current value.
    void setKeepAliveInterval(std::uint32_t inMilliseconds);
    void setIdleLimit(std::uint32_t inMilliseconds);
    std::uint32_t getKeepAliveInterval() const { return itsKeepAliveInterval.load(); }
    std::uint32_t getIdleLimit() const { return itsIdleLimit.load(); }
    CloseCallback setCloseCallback(CloseCallback inCallback);
    qvNetEndpoint* getEndpoint() const;
    bool isConnected() const;
    // When connected: one header (reference id 0, the error-report type, the request flag, the
    // code, no payload), then the connection is closed.
    void sendErrorHeader(std::uint16_t inCode);
    // A handler that only refuses: once started it completes the secure hello and then sends
    // the error header with this code (the connection limit's 1030).
    void setRefusal(std::uint16_t inCode) { itsRefusalCode = inCode; }
    std::uint16_t getRefusal() const { return itsRefusalCode; }

    std::string getClientDescription() const override;
    std::string getUserName() const;
    int getClientKind() const { return itsClientKind.load(); }
    void setServerOptionFlag(bool inFlag) { itsServerOptionFlag.store(inFlag); }
    bool getServerOptionFlag() const { return itsServerOptionFlag.load(); }
    void setPeerOptionFlag(bool inFlag) { itsPeerOptionFlag.store(inFlag); }
    bool getPeerOptionFlag() const { return itsPeerOptionFlag.load(); }
    // Posts the request here and waits for it without limit (or until the calling thread is
    // asked to stop, 257); throws the request's error, else the connection's.
    void performRequest(qvNetRequest& inRequest);
    // The error that ended the connection (code 0 while it runs or after a plain end).
    qvErrorMessage getConnectionError() const;

    static void exceptionToMessage(const std::exception& inException, qvErrorMessage& ioMessage);
    static void completeErrorText(qvErrorMessage& ioMessage);

protected:
    void run() override;
    void afterRun() override;
    void handleException(const std::exception& inException) override;

    void sendErrorReply(bool inDirection, std::uint16_t inRefId, std::uint16_t inType, std::uint16_t inCode,
                        const qvErrorMessage& inMessage, std::uint8_t inFlags);
    void setObjectState(qvNetObject* inObject, int inState);
    void failObject(qvNetObject* inObject, std::uint16_t inCode);

private:
    // Runs the secure hello when the endpoint still needs one and builds the packet layer;
    // false when the hello failed (the endpoint is closed then).
    bool establish();
    // One header without data; a send failure throws with the unspecified-error text.
    void sendHeader(std::uint16_t inRefId, std::uint16_t inType, std::uint8_t inStatus, std::uint16_t inError);
    void deliver(qvNetObject* inObject, const qvNetObjectHeader& inHeader, const std::uint8_t* inData,
                 std::uint32_t inLength);
    void route(const qvNetObjectHeader& inHeader, const std::uint8_t* inData, std::uint32_t inLength);
    void takeOffQueue(qvNetObject* inObject);
    std::uint32_t computeWait();
    // Once the connection is closing after its replies: true when none is left to send. The
    // first call asks the commands in progress to stop and answers the requests still arriving.
    bool repliesFinished();
    // True when the peer has not logged in within the deadline: the connection is to end.
    bool loginOverdue();
    void updateDescription();
    // Throws (ends the connection before Login, else refuses the object) when the chunk would
    // take the object or the connection past its limits; counts the bytes otherwise.
    void checkGathering(qvNetObject* inObject, bool inIncomingRequest, std::uint32_t inLength);
    void checkRequestCount();
    // The first hit of a limit on this connection is logged (at warning level), later ones not.
    void logLimit(unsigned inLimit, const std::string& inText);
    void releaseGathered(qvNetObject* inObject);
    // A command that has room: what it reserves, where it is charged, and the process's turn
    // for a type that never ran when it took it.
    struct Admission {
        std::uint64_t itsBytes = 0;
        std::int64_t itsUnknownTurn = 0;
        qvReplyCharge itsCharge;
    };
    // Whether what the commands hold leaves room for what this one is expected to hold.
    bool fitsReply(qvNetObject* inObject, Admission& outAdmission);
    // Starts the commands held back, in the order they came, as far as there is room.
    void startWaitingForRoom();

    std::map<std::uint32_t, qvNetObject*> itsRequestMap;
    std::map<std::uint32_t, qvNetObject*> itsResponseMap;
    std::list<qvNetObject*> itsCancelInbox;
    std::list<qvNetObject*> itsChangeInbox;
    std::list<qvNetObject*> itsOutgoing;
    std::list<qvNetObject*> itsDelayed;
    // Until the hello has run the endpoint waits here; the packet layer then owns it.
    std::unique_ptr<qvNetEndpoint> itsPendingEndpoint;
    std::unique_ptr<qvNetPacketLayer> itsPacketLayer;
    qvResponseFactory itsFactory;
    mutable qvMemMutex itsMutex{"qvNetObjectHandler"};
    qvSingleEvent itsNudgeEvent;
    std::uint32_t itsLastRefId = 0;
    enum LoginState : int { kNotLoggedIn, kLoggedIn, kClosedBeforeLogin };
    std::atomic<int> itsLoginState{kNotLoggedIn};
    std::atomic<int> itsLoginProgress{kProgressOpened};
    qvIPv6 itsPeerAddress;
    qvTimer itsAgeTimer{1};
    std::string itsUserName;
    std::atomic<int> itsClientKind{0};
    std::string itsPeerAddressText;
    std::string itsClientDescription;
    std::uint32_t itsMaxChunkSize;
    qvNetPacketBuffer itsSendBuffer;
    qvNetPacketBuffer itsReceiveBuffer;
    std::atomic<std::uint32_t> itsKeepAliveInterval{kDefaultKeepAliveInterval};
    std::atomic<std::uint32_t> itsIdleLimit{kDefaultIdleLimit};
    std::atomic<bool> itsClosing{false};
    std::atomic<bool> itsClosingAfterReplies{false};
    // Past the hello, in the loop that serves the connection.
    std::atomic<bool> itsServing{false};
    bool itsCommandsStopped = false;
    CloseCallback itsCloseCallback;
    std::atomic<bool> itsServerOptionFlag{false};
    std::atomic<bool> itsPeerOptionFlag{false};
    std::atomic<bool> itsRequestsDisabled{false};
    bool itsCompression;
    std::uint16_t itsRefusalCode = 0;
    qvErrorMessage itsConnectionError;
    qvNetConnectionLimits itsLimits;
    std::uint64_t itsGatheredBytes = 0;
    unsigned itsLoggedLimits = 0;
    // Shared with the writers of the replies, which may outlive a moment of the handler's. The
    // commands admitted as small are charged to the second, in the process's small lane, up to
    // a small one's size; all else to the first.
    std::shared_ptr<qvReplyAccount> itsReplyAccount = std::make_shared<qvReplyAccount>(&qvReplyAccount::process());
    std::shared_ptr<qvReplyAccount> itsSmallReplyAccount =
        std::make_shared<qvReplyAccount>(&qvReplyAccount::smallLane());
    std::list<qvNetObject*> itsWaitingForRoom;
};
