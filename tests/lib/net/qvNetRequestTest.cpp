// Client requests and outgoing connections. The request objects are checked on their own and
// over a loopback connection to a handler of ours; connecting out is checked against the
// central server's stand-in (tests/support/central_standin.py), which is written from the wire
// description alone. Connections by name run in the private resolver of qvNameLookupTest.

#include "support/qvCentralStandin.h"
#include "support/qvLogCapture.h"
#include "net/qvNetRequest.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvTimer.h"
#include "net/qvConnectInfo.h"
#include "net/qvNResTestConnection.h"
#include "net/qvNetObjectHandler.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "net/qvOutgoingConnection.h"
#include "net/qvSecureTCPEndpoint.h"
#include "runtime/qvEvent.h"
#include "runtime/qvThread.h"
#include "support/qvTestSupport.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kServerName = "central";

bool inIsolatedResolver() { return std::getenv("QV_ISOLATED_RESOLVER") != nullptr; }

std::string hex(const std::uint8_t* inBytes, std::size_t inLength) {
    static const char* kDigits = "0123456789abcdef";
    std::string theText;
    for (std::size_t i = 0; i < inLength; ++i) {
        theText += kDigits[inBytes[i] >> 4];
        theText += kDigits[inBytes[i] & 15];
    }
    return theText;
}

template <typename F>
qvException expectThrows(F&& inCall) {
    try {
        inCall();
    } catch (const qvException& theException) {
        return theException;
    }
    ADD_FAILURE() << "no qvException thrown";
    return qvException(0);
}


using Standin = qvtest::CentralStandin;

class qvFunctionThread : public qvThread {
public:
    explicit qvFunctionThread(std::function<void()> inBody) : qvThread(nullptr), itsBody(std::move(inBody)) {}
    ~qvFunctionThread() override { join(); }

protected:
    void run() override { itsBody(); }

private:
    std::function<void()> itsBody;
};

// --- a loopback server of our own -------------------------------------------------------------

class TestConnect : public qvNetResponse {
public:
    std::uint16_t getType() const override { return 2; }
    const char* getName() const override { return "Connect"; }
    bool requiresLogin() const override { return false; }
    std::uint16_t readFromNet(qvNetReader&) override {
        qvConnectInfo theInfo;
        theInfo.platform = "ours";
        theInfo.version = "1.0";
        theInfo.serverGUID = "server-guid";
        theInfo.write(itsWriter);
        return 0;
    }
};

// A command that runs until its thread is asked to stop.
class SlowCommand : public qvThreadedNetResponse {
public:
    std::uint16_t getType() const override { return 200; }
    bool requiresLogin() const override { return false; }
    std::uint16_t execute(qvNetReader&) override {
        while (!needsToStop() && qvThread::waitForEvent(20000, getStopEvent())) {
        }
        return 0;
    }
};

// Answers whatever arrives with the same bytes, on the connection's thread.
class PlainEcho : public qvNetResponse {
public:
    std::uint16_t getType() const override { return 201; }
    bool requiresLogin() const override { return false; }
    std::uint16_t readFromNet(qvNetReader& inReader) override {
        std::string theData(inReader.size(), '\0');
        inReader.getData(theData.data(), inReader.size());
        itsWriter.writeBytes(theData.data(), static_cast<std::uint32_t>(theData.size()));
        return 0;
    }
};

class UnlockedTestConnection : public qvNResTestConnection {
public:
    bool requiresLogin() const override { return false; }
};

template <typename T>
qvNetResponse* make(std::uint16_t) {
    return new T;
}

class TestServer {
public:
    TestServer() : itsListener(&itsStop, -1, true) {
        itsListener.setAddressFamily(qvSecureTCPEndpoint::kFamilyIPv4);
        if (itsListener.startListen(0, qvIPv6("127.0.0.1")) != 0) throw std::runtime_error("listen failed");
        sockaddr_in theAddress{};
        socklen_t theLength = sizeof theAddress;
        ::getsockname(itsListener.getListenSockets().at(0), reinterpret_cast<sockaddr*>(&theAddress), &theLength);
        itsPort = ntohs(theAddress.sin_port);
        // A thread of ours, with its own nudge pipe: a plain std::thread would wait on the main
        // thread's pipe and take the wake-ups meant for the test's own waits.
        itsAcceptor = std::make_unique<qvFunctionThread>([this] { acceptLoop(); });
        itsAcceptor->start();
    }
    ~TestServer() {
        itsStop.set();
        itsAcceptor->join();
        stopHandlers();
    }
    void stopHandlers() {
        std::lock_guard<std::mutex> theLock(itsMutex);
        for (auto& theHandler : itsHandlers) theHandler->stopAndJoin(0);
        itsHandlers.clear();
    }
    std::uint16_t port() const { return itsPort; }

private:
    void acceptLoop() {
        const qvResponseFactory theFactory = {{2, &make<TestConnect>},
                                              {44, &make<UnlockedTestConnection>},
                                              {200, &make<SlowCommand>},
                                              {201, &make<PlainEcho>}};
        while (!itsStop.isSet()) {
            qvSecureTCPEndpoint* theConnection = itsListener.acceptConnection();
            if (!theConnection) continue;
            auto theHandler = std::make_unique<qvNetObjectHandler>(nullptr, theConnection, true, 30000);
            theHandler->setResponseFactory(theFactory);
            theHandler->start();
            std::lock_guard<std::mutex> theLock(itsMutex);
            itsHandlers.push_back(std::move(theHandler));
        }
    }

    qvSingleEvent itsStop;
    qvSecureTCPEndpoint itsListener;
    std::uint16_t itsPort = 0;
    std::unique_ptr<qvFunctionThread> itsAcceptor;
    std::mutex itsMutex;
    std::vector<std::unique_ptr<qvNetObjectHandler>> itsHandlers;
};

// A request of a caller's type whose reply is kept whole.
class PlainRequest : public qvNetRequest {
public:
    explicit PlainRequest(std::uint16_t inType) : itsType(inType) {}
    std::uint16_t getType() const override { return itsType; }
    std::uint16_t readFromNet(qvNetReader& inReader) override {
        itsReply.assign(inReader.remaining(), '\0');
        inReader.getData(itsReply.data(), inReader.remaining());
        return 0;
    }
    std::string itsReply;

private:
    std::uint16_t itsType;
};

}  // namespace

// --- request objects on their own -------------------------------------------------------------

namespace {

class SimpleRequest : public qvSimpleNetRequest {
public:
    std::uint16_t getType() const override { return 99; }
    std::uint16_t readFromNet(qvNetReader& inReader) override {
        itsReply.assign(inReader.remaining(), '\0');
        inReader.getData(itsReply.data(), inReader.remaining());
        return 0;
    }
    std::string itsReply;
};

class StreamRequest : public qvNetReqStreamToNet {
public:
    std::uint16_t getType() const override { return 98; }
};

class SinkRequest : public qvNetReqNetToStream {
public:
    std::uint16_t getType() const override { return 97; }
};

class ServerRequest : public qvServerNetRequest {
public:
    using qvServerNetRequest::qvServerNetRequest;
    std::uint16_t getType() const override { return 96; }
};

// Hands out the object's output chunk by chunk as the handler does.
std::vector<std::string> drainOutput(qvNetObject& inObject, std::uint32_t inCapacity, std::vector<bool>* outLast) {
    std::vector<std::string> theChunks;
    std::vector<std::uint8_t> theBuffer(inCapacity);
    for (int i = 0; i < 20; ++i) {
        ++inObject.itsSentChunks;
        std::uint16_t theError = 0;
        bool theLast = false;
        const std::uint32_t theCount = inObject.readOutputChunk(theBuffer.data(), inCapacity, theError, theLast);
        theChunks.emplace_back(reinterpret_cast<const char*>(theBuffer.data()), theCount);
        if (outLast) outLast->push_back(theLast);
        if (theLast) break;
    }
    return theChunks;
}

}  // namespace

TEST(qvNetRequest, ServerRequestStartsWithItsId) {
    ServerRequest theNone;
    theNone.writer().writeString("x");
    ASSERT_GE(theNone.writer().length(), 4u);
    EXPECT_EQ(hex(theNone.writer().data(), theNone.writer().length()), "ffffffff7800");
    EXPECT_EQ(theNone.getServerId(), -1);
    theNone.setServerId(7);
    EXPECT_EQ(hex(theNone.writer().data(), theNone.writer().length()), "000000077800");
    EXPECT_EQ(theNone.getServerId(), 7);
    ServerRequest theSome(0x01020304);
    EXPECT_EQ(hex(theSome.writer().data(), theSome.writer().length()), "01020304");
}

TEST(qvNetRequest, SimpleRequestFlagsAndLengths) {
    SimpleRequest theRequest;
    theRequest.setRequestFlag(0x5A);
    const std::string thePayload = "0123456789abcdefghij";  // 20 bytes
    theRequest.writer().writeBytes(thePayload.data(), 20);
    theRequest.queueOutput();
    std::vector<bool> theLast;
    const std::vector<std::string> theChunks = drainOutput(theRequest, 16, &theLast);
    ASSERT_EQ(theChunks.size(), 2u);
    EXPECT_EQ(theChunks[0], "\x5A" + thePayload.substr(0, 15));
    EXPECT_EQ(theChunks[1], thePayload.substr(15));
    EXPECT_EQ(theLast, (std::vector<bool>{false, true}));
    EXPECT_EQ(theRequest.getOutputLength(), 20u);
    EXPECT_EQ(theRequest.getSendState(), qvNetObject::kNothingToSend);

    // The reply: flag byte and 32-bit total length in front of the first chunk only.
    const std::uint8_t theFirst[] = {0x07, 0x00, 0x00, 0x00, 0x05, 'a', 'b'};
    const std::uint8_t theSecond[] = {'c', 'd', 'e'};
    theRequest.itsReceivedChunks = 1;
    EXPECT_EQ(theRequest.receiveData(theFirst, sizeof theFirst, false), 0);
    theRequest.itsReceivedChunks = 2;
    EXPECT_EQ(theRequest.receiveData(theSecond, sizeof theSecond, true), 0);
    EXPECT_EQ(theRequest.getReplyFlag(), 7);
    EXPECT_EQ(theRequest.getReplyLength(), 5u);
    EXPECT_EQ(theRequest.itsReply, "abcde");
    EXPECT_EQ(theRequest.getSendState(), qvNetObject::kAllSent);

    SimpleRequest theShort;
    theShort.itsReceivedChunks = 1;
    EXPECT_EQ(theShort.receiveData(theFirst, 3, true), 772);
}

TEST(qvNetRequest, StreamToNetChunks) {
    {
        // An empty stream: the pending payload goes out in one last chunk.
        StreamRequest theRequest;
        std::istringstream theEmpty;
        theRequest.setInputStream(&theEmpty);
        theRequest.writer().writeBytes("pay", 3);
        theRequest.queueOutput();
        std::vector<bool> theLast;
        EXPECT_EQ(drainOutput(theRequest, 100, &theLast), std::vector<std::string>{"pay"});
        EXPECT_EQ(theLast, std::vector<bool>{true});
        EXPECT_EQ(theRequest.getSendState(), qvNetObject::kNothingToSend);
    }
    {
        StreamRequest theRequest;
        std::istringstream theStream("ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 bytes
        theRequest.setInputStream(&theStream);
        theRequest.writer().writeBytes("pay", 3);
        theRequest.queueOutput();
        std::vector<bool> theLast;
        const std::vector<std::string> theChunks = drainOutput(theRequest, 10, &theLast);
        EXPECT_EQ(theChunks, (std::vector<std::string>{"payABCDEFG", "HIJKLMNOPQ", "RSTUVWXY"}));
        EXPECT_EQ(theLast, (std::vector<bool>{false, false, true}));
    }
}

TEST(qvNetRequest, NetToStreamWritesChunksAsTheyCome) {
    SinkRequest theRequest;
    std::ostringstream theSink;
    theRequest.setOutputStream(&theSink);
    theRequest.itsReceivedChunks = 1;
    EXPECT_EQ(theRequest.receiveData(reinterpret_cast<const std::uint8_t*>("abc"), 3, false), 0);
    EXPECT_EQ(theSink.str(), "abc");
    EXPECT_NE(theRequest.getSendState(), qvNetObject::kAllSent);
    theRequest.itsReceivedChunks = 2;
    EXPECT_EQ(theRequest.receiveData(reinterpret_cast<const std::uint8_t*>("de"), 2, true), 0);
    EXPECT_EQ(theSink.str(), "abcde");
    EXPECT_EQ(theRequest.getSendState(), qvNetObject::kAllSent);
}

TEST(qvNetRequest, ConnectReplyOfAnOlderPeer) {
    // Fields 1 to 5 only: the rest of a fresh record keeps its defaults.
    qvDynamicNetWriter theReply;
    theReply.writeUInt16(9504);
    theReply.writeBool(true);
    theReply.writeUInt8(12);
    theReply.writeString("old-os");
    theReply.writeUInt8(1);
    qvConnectInfo theInfo;
    qvNetReqConnect theConnect;
    theConnect.setConnectInfo(&theInfo);
    EXPECT_EQ(hex(theConnect.writer().data(), theConnect.writer().length()), "00");
    qvNetReader theReader(theReply.data(), theReply.length());
    EXPECT_EQ(theConnect.readFromNet(theReader), 0);
    EXPECT_EQ(theInfo.protocol, 9504);
    EXPECT_TRUE(theInfo.claimed);
    EXPECT_EQ(theInfo.platform, "old-os");
    EXPECT_EQ(theInfo.version, "");
    EXPECT_EQ(theInfo.identity, "");
    EXPECT_EQ(theInfo.serverGUID, "");
    EXPECT_EQ(theInfo.buildNumber, 0u);
    EXPECT_TRUE(theInfo.updatable);
    EXPECT_FALSE(theInfo.notReady);

    qvNetReader theShort(theReply.data(), 3);
    EXPECT_EQ(theConnect.readFromNet(theShort), 772);
}

TEST(qvNetRequest, BuiltInRepliesAndPayloads) {
    std::string thePath = "unchanged";
    qvDateTime theTime;
    qvNetReqCrashDump theDump(&thePath, &theTime);
    qvDynamicNetWriter theReply;
    theReply.writeString("/var/dump.core");
    theReply.writeUInt32(1700000000);
    qvNetReader theShort(theReply.data(), theReply.length() - 1);
    EXPECT_EQ(theDump.readFromNet(theShort), 772);
    EXPECT_EQ(thePath, "unchanged");
    qvNetReader theFull(theReply.data(), theReply.length());
    EXPECT_EQ(theDump.readFromNet(theFull), 0);
    EXPECT_EQ(thePath, "/var/dump.core");
    EXPECT_EQ(theTime.getSeconds(), 1700000000u);

    qvNetReqTestConnection theTest(true, "xyz");
    theTest.queueOutput();
    EXPECT_EQ(hex(theTest.writer().data(), theTest.writer().length()), "010000000378797a");

    qvConnectInfo theLocal;
    theLocal.platform = "p";
    theLocal.version = "v";
    vekNReqAddReverseConnection theAnnounce("dns1", theLocal);
    qvDynamicNetWriter theExpected;
    theExpected.writeString("dns1");
    theLocal.write(theExpected);
    EXPECT_EQ(hex(theAnnounce.writer().data(), theAnnounce.writer().length()),
              hex(theExpected.data(), theExpected.length()));
    EXPECT_EQ(theAnnounce.getType(), 26);
    EXPECT_STREQ(theAnnounce.getTypeName(), "qvNOT_AddReverseConnection");
}

TEST(qvNetRequest, CompletionEventFollowsFinalStates) {
    PlainRequest theRequest(201);
    std::shared_ptr<qvSingleEvent> theEvent = theRequest.getCompletionEvent();
    EXPECT_FALSE(theEvent->isSet());
    theRequest.setState(qvNetObject::kQueued);
    EXPECT_FALSE(theEvent->isSet());
    EXPECT_FALSE(theRequest.wait(0));
    theRequest.setState(qvNetObject::kFailed);
    EXPECT_TRUE(theEvent->isSet());
    EXPECT_TRUE(theRequest.wait(0));
    // Without a handler post and detach only report.
    EXPECT_FALSE(theRequest.post(nullptr));
    EXPECT_FALSE(theRequest.detach());
}

// The handler finishes a request while its owner polls: the owner may destroy it the moment it
// sees the final state, and the handler touches nothing of it afterwards.
TEST(qvNetRequest, AnOwnerMayDestroyTheRequestAsSoonAsItSeesItFinal) {
    constexpr int kRounds = 20000;
    std::atomic<PlainRequest*> theHanded{nullptr};
    std::atomic<bool> theEnd{false};
    std::thread theFinisher([&] {
        while (!theEnd.load()) {
            if (PlainRequest* theRequest = theHanded.exchange(nullptr)) theRequest->setState(qvNetObject::kDone);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        auto* theRequest = new PlainRequest(201);
        theHanded.store(theRequest);
        while (!theRequest->isFinal()) {
        }
        delete theRequest;
    }
    theEnd.store(true);
    theFinisher.join();
}

// --- requests over a loopback connection ------------------------------------------------------

class qvNetRequestLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        qvConnectInfo theInfo;
        itsHandler.reset(qvOutgoingConnection::connectToServer("127.0.0.1", qvIPv6(), itsServer.port(), kServerName,
                                                               nullptr, 9504, theInfo, true));
        ASSERT_TRUE(itsHandler);
        EXPECT_EQ(theInfo.platform, "ours");
        EXPECT_EQ(theInfo.serverGUID, "server-guid");
    }

    TestServer itsServer;
    std::unique_ptr<qvNetObjectHandler> itsHandler;
};

TEST_F(qvNetRequestLoopback, PostWaitAndPostAgain) {
    qvNetReqTestConnection theTest(true, "abc");
    ASSERT_TRUE(theTest.post(itsHandler.get()));
    ASSERT_TRUE(theTest.wait(10000));
    EXPECT_TRUE(theTest.succeeded());
    EXPECT_EQ(theTest.getReplyData(), "abc");
    EXPECT_EQ(theTest.getRefId(), 0);

    // A command that never answers: cancelling ends the request as aborted.
    PlainRequest theSlow(200);
    ASSERT_TRUE(theSlow.post(itsHandler.get()));
    EXPECT_FALSE(theSlow.wait(50));
    ASSERT_TRUE(theSlow.detach());
    ASSERT_TRUE(theSlow.wait(10000));
    EXPECT_EQ(theSlow.getState(), qvNetObject::kAbandoned);
    const std::shared_ptr<qvSingleEvent> theEvent = theSlow.getCompletionEvent();
    ASSERT_TRUE(theEvent->isSet());

    // Posted again, the old completion is forgotten: the wait blocks until the new outcome.
    ASSERT_TRUE(theSlow.post(itsHandler.get()));
    EXPECT_FALSE(theEvent->isSet());
    EXPECT_FALSE(theSlow.wait(100));
    ASSERT_TRUE(theSlow.detach());
    ASSERT_TRUE(theSlow.wait(10000));
    EXPECT_TRUE(theEvent->isSet());

    // The extra event of a wait ends it early.
    ASSERT_TRUE(theTest.post(itsHandler.get()));
    ASSERT_TRUE(theTest.wait(10000));
    qvSingleEvent theExtra;
    theExtra.set();
    ASSERT_TRUE(theSlow.post(itsHandler.get()));
    const qvTimer theTimer(1);
    EXPECT_FALSE(theSlow.wait(20000, &theExtra));
    EXPECT_LT(theTimer.elapsed(), 5000u);
    ASSERT_TRUE(theSlow.detach());
    ASSERT_TRUE(theSlow.wait(10000));
}

// Many connections at once, each sending short commands one after another: the threads that
// run them are handed from one connection's command to another's, also while the connection
// that started a thread has not yet seen it run. Every command is answered.
TEST(qvNetRequestMany, ShortCommandsOnManyConnectionsAreAllAnswered) {
    TestServer theServer;
    constexpr int kConnections = 16;
    constexpr int kCommands = 1500;
    std::atomic<int> theAnswered{0};
    std::atomic<int> theFailed{0};
    std::vector<std::unique_ptr<qvFunctionThread>> theClients;
    for (int c = 0; c < kConnections; ++c) {
        theClients.push_back(std::make_unique<qvFunctionThread>([&] {
            qvConnectInfo theInfo;
            std::unique_ptr<qvNetObjectHandler> theHandler(qvOutgoingConnection::connectToServer(
                "127.0.0.1", qvIPv6(), theServer.port(), kServerName, nullptr, 9504, theInfo, false));
            if (!theHandler) {
                theFailed += kCommands;
                return;
            }
            for (int i = 0; i < kCommands; ++i) {
                qvNetReqTestConnection theTest(true, "abc");
                // Far longer than a round trip takes: a command that is never answered fails.
                if (!theTest.post(theHandler.get()) || !theTest.wait(20000) || !theTest.succeeded()) {
                    ++theFailed;
                    return;
                }
                ++theAnswered;
            }
        }));
    }
    for (auto& theClient : theClients) theClient->start();
    theClients.clear();
    EXPECT_EQ(theFailed.load(), 0);
    EXPECT_EQ(theAnswered.load(), kConnections * kCommands);
}

TEST_F(qvNetRequestLoopback, RepliesAndErrorsOfThePeer) {
    PlainRequest theEcho(201);
    theEcho.writer().writeBytes("hello", 5);
    ASSERT_TRUE(theEcho.post(itsHandler.get()));
    ASSERT_TRUE(theEcho.wait(10000));
    EXPECT_TRUE(theEcho.succeeded());
    EXPECT_EQ(theEcho.itsReply, "hello");

    // A type the peer does not serve: its error message comes back and the request fails.
    PlainRequest theUnknown(123);
    ASSERT_TRUE(theUnknown.post(itsHandler.get()));
    ASSERT_TRUE(theUnknown.wait(10000));
    EXPECT_EQ(theUnknown.getState(), qvNetObject::kFailed);
    EXPECT_EQ(theUnknown.itsErrorMessage.getErrorValue(), 771);
    EXPECT_EQ(std::string(theUnknown.itsErrorMessage.text()),
              "Request of type \"123\" is not supported. The server and the client might be incompatible.");
}

TEST_F(qvNetRequestLoopback, LostConnectionAbortsAndRefusesPosts) {
    PlainRequest theSlow(200);
    ASSERT_TRUE(theSlow.post(itsHandler.get()));
    itsServer.stopHandlers();
    ASSERT_TRUE(theSlow.wait(10000));
    EXPECT_EQ(theSlow.getState(), qvNetObject::kAbandoned);
    itsHandler->join();

    PlainRequest theLate(201);
    const qvException theError = expectThrows([&] { theLate.post(itsHandler.get()); });
    EXPECT_EQ(theError.getCode(), 773);
    EXPECT_EQ(theLate.getState(), qvNetObject::kAbandoned);
    EXPECT_TRUE(theLate.getCompletionEvent()->isSet());
}

// --- connecting out to the stand-in -----------------------------------------------------------

TEST(qvOutgoingConnection, ConnectToServerFillsTheRecord) {
    Standin theStandin("--connections 1 --lifetime 20 --no-compression");
    qvConnectInfo theInfo;
    std::unique_ptr<qvNetObjectHandler> theHandler(qvOutgoingConnection::connectToServer(
        "127.0.0.1", qvIPv6(), theStandin.port(), kServerName, nullptr, 9504, theInfo, true));
    ASSERT_TRUE(theHandler);
    EXPECT_TRUE(theHandler->isConnected());
    EXPECT_EQ(theInfo.protocol, 9504);
    EXPECT_EQ(theInfo.platform, "standin-os");
    EXPECT_EQ(theInfo.version, "25.2.0");
    EXPECT_EQ(theInfo.buildNumber, 141256u);
    EXPECT_EQ(theInfo.serverGUID, "standin-server-guid");
    EXPECT_FALSE(theHandler->getPeerOptionFlag());

    // The request the handler carries besides Connect.
    qvNetReqTestConnection theTest(true, "abc");
    ASSERT_TRUE(theTest.post(theHandler.get()));
    ASSERT_TRUE(theTest.wait(10000));
    EXPECT_EQ(theTest.getState(), qvNetObject::kFailed);
    EXPECT_EQ(theTest.itsErrorMessage.getErrorValue(), 771);
    theHandler.reset();
    EXPECT_EQ(theStandin.count("HELLO enc=1 comp=0"), 1) << theStandin.all();
    EXPECT_EQ(theStandin.count("CONNECT option=0"), 1) << theStandin.all();
}

TEST(qvOutgoingConnection, ConnectToServerFailures) {
    struct Case {
        const char* standin;  // null: nothing listens
        std::uint16_t expected;
        qvErrorCode code;
        const char* text;
    };
    const Case theCases[] = {
        {"--refuse 127.0.0.1=1030", 9504, 1030,
         "Unable to connect to the server \"central\". Too many open connections."},
        {"--protocol 9505", 9504, 775, "The server is a newer version. Please download a new program from Tollenby."},
        {"--protocol 9503", 9504, 775,
         "The client is a newer version than the server \"central\". Please download a new program from Tollenby."},
        {nullptr, 9504, 515, "Unable to connect to the server \"central\"."},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.standin ? theCase.standin : "nothing listens");
        std::unique_ptr<Standin> theStandin;
        std::uint16_t thePort = 1;
        if (theCase.standin) {
            theStandin = std::make_unique<Standin>(std::string("--connections 1 --lifetime 20 ") + theCase.standin);
            thePort = theStandin->port();
        }
        qvConnectInfo theInfo;
        const qvException theError = expectThrows([&] {
            delete qvOutgoingConnection::connectToServer("", qvIPv6("127.0.0.1"), thePort, kServerName, nullptr,
                                                         theCase.expected, theInfo, true);
        });
        EXPECT_EQ(theError.getCode(), theCase.code);
        EXPECT_STREQ(theError.what(), theCase.text);
    }
}

// The answering address wins in the first wave. The caller here is no qvThread and registers
// no main thread, as a library user may do: the connector thread that makes the first handler
// must not become the main thread (the two then shared one nudge pipe and the connector's wait
// for the Connect reply could lose its wake-up to the race's wait, until the stand-in ended).
TEST(qvOutgoingConnection, RaceReturnsTheAnsweringAddress) {
    const qvtest::LogCapture theCapture;
    // ::1 sorts first and refuses; 127.0.0.2 answers; 127.0.0.3 refuses.
    Standin theStandin("--listen 127.0.0.2 --connections 1 --lifetime 20");
    const std::set<qvIPv6> theAddresses{qvIPv6("::1"), qvIPv6("127.0.0.2"), qvIPv6("127.0.0.3")};
    qvConnectInfo theInfo;
    const qvTimer theTimer(1);
    std::unique_ptr<qvNetObjectHandler> theHandler(qvOutgoingConnection::raceServers(
        theAddresses, theStandin.port(), kServerName, nullptr, 9504, theInfo, true,
        qvOutgoingConnection::RaceLimits()));
    ASSERT_TRUE(theHandler);
    EXPECT_LT(theTimer.elapsed(), 5000u);
    EXPECT_EQ(theHandler->getEndpoint()->getRemoteAddress(), qvIPv6("127.0.0.2"));
    EXPECT_EQ(theInfo.serverGUID, "standin-server-guid");
    EXPECT_EQ(theCapture->count("connectToAnyServer found a healthy connection at 127.0.0.2"), 1);
    theHandler.reset();
    EXPECT_EQ(theStandin.count("ACCEPT 127.0.0.2"), 1) << theStandin.all();
}

TEST(qvOutgoingConnection, NotReadyServerIsAskedAgain) {
    const qvtest::LogCapture theCapture;
    Standin theStandin("--listen 127.0.0.2 --not-ready 127.0.0.2=2 --connections 1 --lifetime 20");
    const std::set<qvIPv6> theAddresses{qvIPv6("::1"), qvIPv6("127.0.0.2")};
    qvConnectInfo theInfo;
    qvOutgoingConnection::RaceLimits theLimits;
    theLimits.wave = 200;
    std::unique_ptr<qvNetObjectHandler> theHandler(qvOutgoingConnection::raceServers(
        theAddresses, theStandin.port(), kServerName, nullptr, 9504, theInfo, true, theLimits));
    ASSERT_TRUE(theHandler);
    EXPECT_FALSE(theInfo.notReady);
    EXPECT_EQ(theCapture->count("connectToAnyServer re-checking 127.0.0.2"), 2);
    // The refusing address got a connector in later waves as well.
    EXPECT_GE(theCapture->count("connectToAnyServer connecting to ::1"), 2);
    theHandler.reset();
    // One connection, asked three times.
    EXPECT_EQ(theStandin.count("ACCEPT"), 1) << theStandin.all();
    EXPECT_EQ(theStandin.count("CONNECT"), 3) << theStandin.all();
}

TEST(qvOutgoingConnection, RaceEndsAtTheOverallLimitAndOnStop) {
    Standin theStandin("--listen 127.0.0.2 --not-ready 127.0.0.2=1000 --connections 1 --lifetime 20");
    const std::set<qvIPv6> theAddresses{qvIPv6("127.0.0.2"), qvIPv6("127.0.0.3")};
    qvConnectInfo theInfo;
    qvOutgoingConnection::RaceLimits theLimits;
    theLimits.overall = 1200;
    theLimits.wave = 200;
    const qvTimer theTimer(1);
    qvException theError = expectThrows([&] {
        delete qvOutgoingConnection::raceServers(theAddresses, theStandin.port(), kServerName, nullptr, 9504,
                                                 theInfo, true, theLimits);
    });
    EXPECT_EQ(theError.getCode(), 515);
    EXPECT_STREQ(theError.what(), "Unable to connect to the server \"central\".");
    EXPECT_GE(theTimer.elapsed(), 1200u);
    EXPECT_LT(theTimer.elapsed(), 10000u);

    // A stop ends the race at once, with an empty text.
    qvSingleEvent theStop;
    theStop.set();
    theError = expectThrows([&] {
        delete qvOutgoingConnection::raceServers(theAddresses, theStandin.port(), kServerName, &theStop, 9504,
                                                 theInfo, true, qvOutgoingConnection::RaceLimits());
    });
    EXPECT_EQ(theError.getCode(), 257);
    EXPECT_STREQ(theError.what(), "");
}

// --- connecting by name in the private resolver -------------------------------------------------

class qvIsolatedOutgoingChild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inIsolatedResolver()) GTEST_FAIL() << "runs only inside qvNameLookup.IsolatedResolverSuites, which starts it";
    }
};

TEST_F(qvIsolatedOutgoingChild, ConnectToAnyServerByName) {
    // multi.qvtest is 127.0.0.2, 127.0.0.3 and ::1; only 127.0.0.3 answers.
    Standin theStandin("--listen 127.0.0.3 --connections 1 --lifetime 20");
    qvConnectInfo theInfo;
    std::unique_ptr<qvNetObjectHandler> theHandler(qvOutgoingConnection::connectToAnyServer(
        "multi.qvtest", qvIPv6(), theStandin.port(), kServerName, nullptr, 0, theInfo, true));
    ASSERT_TRUE(theHandler);
    EXPECT_EQ(theHandler->getEndpoint()->getRemoteAddress(), qvIPv6("127.0.0.3"));
    EXPECT_EQ(theInfo.version, "25.2.0");
}

TEST_F(qvIsolatedOutgoingChild, OneOfEachFamilyIsTheEndpointsChoice) {
    const qvtest::LogCapture theCapture;
    // dual.qvtest is 127.0.0.1 and ::1; the stand-in listens on the IPv4 one.
    Standin theStandin("--connections 1 --lifetime 20");
    qvConnectInfo theInfo;
    std::unique_ptr<qvNetObjectHandler> theHandler(qvOutgoingConnection::connectToAnyServer(
        "dual.qvtest", qvIPv6(), theStandin.port(), kServerName, nullptr, 9504, theInfo, true));
    ASSERT_TRUE(theHandler);
    EXPECT_EQ(theCapture->count("connectToAnyServer connecting to"), 0);

    const qvException theError = expectThrows([&] {
        delete qvOutgoingConnection::connectToAnyServer("nothere.qvtest", qvIPv6(), theStandin.port(), kServerName,
                                                        nullptr, 9504, theInfo, true);
    });
    EXPECT_EQ(theError.getCode(), 518);
    EXPECT_STREQ(theError.what(), "Unable to locate the server \"central\".");
}
