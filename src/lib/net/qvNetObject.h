#pragma once
// One request or reply in flight on a connection. The object gathers its incoming data chunk by
// chunk, decodes it, holds its output in a growing writer and hands that out again in chunks; the
// connection's handler drives every step and owns the states.

#include "foundation/qvMessage.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class qvNetObject;
struct qvReplyCharge;

// What an object needs of the connection that carries it. The connection handler implements it.
class qvNetObjectHandlerLink {
public:
    virtual ~qvNetObjectHandlerLink() = default;
    // The object changed (its output is ready): requeue it. Called from any thread.
    virtual void objectChanged(qvNetObject* inObject) = 0;
    // The text that names the peer in log lines, e.g. "10.0.0.5:50123".
    virtual std::string getClientDescription() const = 0;
    // A command about to build its reply asks for room in the reply memory: true lets the caller
    // start it now; false holds it back, and the handler starts it (startHeldBack) once there is
    // room.
    virtual bool admitReply(qvNetObject* /*inObject*/) { return true; }
};

class qvNetObject {
public:
    // States as the handler sets them: 3, 5 and 6 are final.
    enum State : int { kNew = 0, kQueued = 1, kDelayed = 2, kDone = 3, kTaken = 4, kAbandoned = 5, kFailed = 6 };
    // Output states.
    enum SendState : int { kNothingToSend = 0, kOutputReady = 1, kSendDelayed = 2, kAllSent = 3 };
    using CompletionCallback = void (*)(qvNetObject*);

    qvNetObject() = default;
    qvNetObject(const qvNetObject&) = delete;
    qvNetObject& operator=(const qvNetObject&) = delete;
    virtual ~qvNetObject();

    virtual bool succeeded() const { return itsState == kDone && itsErrorMessage.getErrorValue() == 0; }
    virtual std::uint16_t getType() const = 0;
    virtual const char* getTypeName() const { return "NetObject"; }
    virtual const char* getName() const { return "NetObject"; }
    virtual bool requiresLogin() const { return true; }
    // Whether the object keeps the chunks it receives (false for one that passes them on at
    // once); only what is kept counts against the connection's size limits.
    virtual bool gathersInput() const { return true; }
    // True while another thread executes the object: its error message, output and send state
    // are that thread's until it hands the object back (objectChanged).
    virtual bool isExecutingElsewhere() const { return false; }
    // The most the command holds while it runs and until its reply is sent, when its request
    // alone tells (0 when only its runs before can).
    virtual std::uint64_t workBytesByRequest() const { return 0; }
    virtual bool isRequest() const = 0;
    virtual void reset();
    virtual void setHandler(qvNetObjectHandlerLink* inHandler) { itsHandler = inHandler; }
    virtual void setState(int inState);
    virtual void setSendState(int inSendState) { itsSendState = inSendState; }
    virtual std::uint16_t getRefId() const { return itsRefId; }
    virtual void setRefId(std::uint16_t inId) { itsRefId = inId; }
    virtual void onFinished() {}
    virtual std::uint32_t getRemainingWaitTime() { return 0; }
    // Collects and decodes one chunk; returns an error code (0 = success).
    virtual std::uint16_t receiveData(const std::uint8_t* inBytes, std::uint32_t inLength, bool inIsLast);
    virtual std::uint16_t readFromNet(qvNetReader& inReader);
    // Places up to inCapacity output bytes in the buffer and returns how many.
    virtual std::uint32_t readOutputChunk(std::uint8_t* outBuffer, std::uint32_t inCapacity, std::uint16_t& outError,
                                          bool& outIsLast);
    virtual void queueOutput();
    virtual void onRequestReceived(qvNetReader& /*inReader*/) {}
    virtual std::uint32_t readPrefix(const std::uint8_t* /*inBytes*/, std::uint32_t /*inLength*/) { return 0; }
    virtual std::uint32_t writePrefix(std::uint8_t* /*outBuffer*/) { return 0; }
    // Ends whatever still runs for the object; called before it is deleted, while every member
    // of the most-derived class still exists.
    virtual void stopWork() {}
    // Asks whatever runs for the object to end soon, without waiting for it.
    virtual void askToStop() {}
    // The handler has taken the object off its change inbox: whoever called objectChanged for
    // it has left that call and no longer touches the object.
    virtual void takenBackByHandler() {}
    // Starts the work that admitReply held back.
    virtual void startHeldBack() {}
    // Admitted: the work about to start reserves inBytes of the reply memory, charged as inCharge
    // says; with a token it holds the process's turn for a command type that never ran, until it
    // has run.
    virtual void reserveForWork(std::uint64_t inBytes, std::int64_t inUnknownTurn, qvReplyCharge&& inCharge);

    CompletionCallback setCompletionCallback(CompletionCallback inCallback);

    int getState() const { return itsState; }
    int getSendState() const { return itsSendState; }
    qvNetObjectHandlerLink* getHandler() const { return itsHandler; }
    // The handler counts chunks before each call of receiveData / readOutputChunk.
    int itsReceivedChunks = 0;
    int itsSentChunks = 0;
    // Set by the handler when the last chunk of the peer's object has come.
    bool itsReceivedLast = false;
    // Bytes of the peer's chunks this object was given, counted against the connection's limits.
    std::uint64_t itsGatheredBytes = 0;
    // The digest of the complete request (qvReplyAccount::digest), by which what it holds is
    // foreseen.
    std::uint64_t itsRequestDigest = 0;
    std::uint32_t getPendingSize() const { return itsPendingSize; }
    qvDynamicNetWriter& writer() { return itsWriter; }

    qvErrorMessage itsErrorMessage;

protected:
    qvNetObjectHandlerLink* itsHandler = nullptr;
    std::vector<std::uint8_t> itsPayload;
    qvDynamicNetWriter itsWriter{qvDynamicNetWriter::kNetObjectInitialSize};
    std::uint16_t itsRefId = 0;
    // Written by the handler's thread, read by whoever waits for the object.
    std::atomic<int> itsState{kNew};
    int itsSendState = kNothingToSend;
    CompletionCallback itsCompletionCallback = nullptr;
    std::uint32_t itsPendingSize = 0;
    const std::uint8_t* itsPendingPos = nullptr;
};

// The completion callback the handler installs on every response: deletes the object.
void deleteNetObject(qvNetObject* inObject);
