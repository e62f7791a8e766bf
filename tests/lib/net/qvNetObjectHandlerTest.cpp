// The connection handler driven by the independent protocol client (tests/support/qv_client.py):
// a listener on loopback accepts connections as the serve loop does (the hello runs on the
// handler's thread) and gives each one a handler with a small command registry.

#include "net/qvNetObjectHandler.h"
#include "net/qvReplyMemory.h"

#include "foundation/qvException.h"
#include "net/qvConnectInfo.h"
#include "net/qvNetRequest.h"
#include "net/qvJsonCommand.h"
#include "net/qvNResTestConnection.h"
#include "net/qvSecureTCPEndpoint.h"
#include "runtime/qvEvent.h"
#include "support/qvClientRunner.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

std::atomic<int> gSleepersAlive{0};
std::atomic<int> gSleepersStopped{0};

// Login as the built-in command reads it, without the fingerprint rule.
class TestLogin : public qvNetResponse {
public:
    std::uint16_t getType() const override { return 1; }
    const char* getName() const override { return "Login"; }
    bool requiresLogin() const override { return false; }
    std::uint16_t readFromNet(qvNetReader& inReader) override {
        const std::string theUser = inReader.readString();
        inReader.readString();
        inReader.readString();
        const std::uint32_t theKeepAlive = inReader.readUInt32();
        const std::uint32_t theIdle = inReader.readUInt32();
        auto* theHandler = dynamic_cast<qvNetObjectHandler*>(getHandler());
        theHandler->setKeepAliveInterval(theKeepAlive);
        theHandler->setIdleLimit(theIdle);
        theHandler->setLoggedIn(true);
        theHandler->setClientInfo(theUser, "", 0);
        itsWriter.clear();
        return 0;
    }
};

class TestConnect : public qvNetResponse {
public:
    std::uint16_t getType() const override { return 2; }
    const char* getName() const override { return "Connect"; }
    bool requiresLogin() const override { return false; }
    std::uint16_t readFromNet(qvNetReader&) override {
        qvConnectInfo theInfo;
        theInfo.platform = "test";
        theInfo.version = "1";
        theInfo.write(itsWriter);
        return 0;
    }
};

// Runs until its thread is asked to stop (or 20 s pass).
class Sleeper : public qvThreadedNetResponse {
public:
    Sleeper() { ++gSleepersAlive; }
    ~Sleeper() override { --gSleepersAlive; }
    std::uint16_t getType() const override { return 200; }
    const char* getName() const override { return "Sleeper"; }
    std::uint16_t execute(qvNetReader&) override {
        if (!qvThread::waitForEvent(20000, getStopEvent())) ++gSleepersStopped;
        while (!needsToStop() && qvThread::waitForEvent(20000, getStopEvent())) {
        }
        return 0;
    }
};

// Once asked to stop, still runs until the test lets it go (or 10 s pass), then answers.
std::atomic<int> gLingerersRunning{0};
std::atomic<bool> gLingerersReleased{false};
class Lingerer : public qvThreadedNetResponse {
public:
    std::uint16_t getType() const override { return 206; }
    const char* getName() const override { return "Lingerer"; }
    std::uint16_t execute(qvNetReader&) override {
        ++gLingerersRunning;
        while (!needsToStop() && qvThread::waitForEvent(20000, getStopEvent())) {
        }
        for (int i = 0; i < 1000 && !gLingerersReleased.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    }
};

// Builds a reply of the size its request names, slowly enough that replies built at once overlap,
// and counts how many are building at once.
std::atomic<int> gFillsBuilding{0};
std::atomic<int> gFillsMostAtOnce{0};
class Fill : public qvThreadedNetResponse {
public:
    std::uint16_t getType() const override { return 207; }
    const char* getName() const override { return "Fill"; }
    std::uint16_t execute(qvNetReader& inReader) override {
        const std::uint32_t theSize = inReader.readUInt32();
        const int theNow = ++gFillsBuilding;
        int theMost = gFillsMostAtOnce.load();
        while (theNow > theMost && !gFillsMostAtOnce.compare_exchange_weak(theMost, theNow)) {
        }
        const std::string thePiece(10000, 'f');
        for (std::uint32_t theDone = 0; theDone < theSize; theDone += 10000) {
            itsWriter.writeBytes(thePiece.data(), std::min<std::uint32_t>(10000, theSize - theDone));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        --gFillsBuilding;
        return 0;
    }
};

// Held on their threads until the test lets them go (or 20 s pass): a Grower after growing to the
// size its request names, in blocks of a mebibyte (counted by the meter of its thread), a Holder
// at once. Each counts itself once it holds.
constexpr std::uint64_t kMiB = 1u << 20;
std::atomic<int> gGrown{0};
std::atomic<bool> gGrowersReleased{false};
std::atomic<int> gHolding{0};
std::atomic<bool> gHoldersReleased{false};

// What a request carries beyond what the command reads.
void skipRest(qvNetReader& inReader) {
    std::string theRest(inReader.remaining(), '\0');
    inReader.getData(theRest.data(), inReader.remaining());
}

void holdUntil(const std::atomic<bool>& inReleased, const qvThreadedNetResponse& inCommand) {
    for (int i = 0; i < 2000 && !inReleased.load() && !inCommand.needsToStop(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class Grower : public qvThreadedNetResponse {
public:
    std::uint16_t getType() const override { return 209; }
    const char* getName() const override { return "Grower"; }
    std::uint16_t execute(qvNetReader& inReader) override {
        const std::uint32_t theSize = inReader.readUInt32();
        skipRest(inReader);
        std::vector<std::unique_ptr<char[]>> theBlocks;
        for (std::uint64_t theHeld = 0; theHeld < theSize; theHeld += kMiB) theBlocks.emplace_back(new char[kMiB]);
        ++gGrown;
        holdUntil(gGrowersReleased, *this);
        return 0;
    }
};

class Holder : public qvThreadedNetResponse {
public:
    std::uint16_t getType() const override { return 210; }
    const char* getName() const override { return "Holder"; }
    std::uint16_t execute(qvNetReader& inReader) override {
        skipRest(inReader);
        ++gHolding;
        holdUntil(gHoldersReleased, *this);
        return 0;
    }
};

// An echo whose type needs the extended header.
class WideEcho : public qvThreadedNetResponse {
public:
    std::uint16_t getType() const override { return 300; }
    std::uint16_t execute(qvNetReader& inReader) override {
        std::string theData(inReader.size(), '\0');
        inReader.getData(theData.data(), inReader.size());
        itsWriter.writeBytes(theData.data(), static_cast<std::uint32_t>(theData.size()));
        return 0;
    }
};

// Two echoes whose replies become ready only once the gate below holds the connection's thread:
// both are then ready at the same moment, whatever the machine's load.
struct HeldReplies {
    std::mutex itsMutex;
    std::condition_variable itsChange;
    bool itsGateEntered = false;
    // The stopped events of the echoes' response threads: set once a thread has handed its
    // reply over and ended the execution.
    std::vector<qvEvent*> itsStopped;

    template <typename P>
    bool waitFor(P inCondition) {
        std::unique_lock<std::mutex> theLock(itsMutex);
        return itsChange.wait_for(theLock, std::chrono::seconds(10), inCondition);
    }
    void change(const std::function<void()>& inChange) {
        {
            std::lock_guard<std::mutex> theLock(itsMutex);
            inChange();
        }
        itsChange.notify_all();
    }
};
HeldReplies gHeld;

class HeldEcho : public qvThreadedNetResponse {
public:
    std::uint16_t getType() const override { return 201; }
    const char* getName() const override { return "HeldEcho"; }
    std::uint16_t execute(qvNetReader& inReader) override {
        qvEvent* theStopped = qvThread::getCurrentThread()->getStoppedEvent();
        gHeld.change([theStopped] { gHeld.itsStopped.push_back(theStopped); });
        if (!gHeld.waitFor([] { return gHeld.itsGateEntered; })) return 261;
        std::string theData(inReader.size(), '\0');
        inReader.getData(theData.data(), inReader.size());
        itsWriter.writeBytes(theData.data(), static_cast<std::uint32_t>(theData.size()));
        return 0;
    }
};

// Runs on the connection's own thread and keeps it until both held echoes have handed over.
class Gate : public qvNetResponse {
public:
    std::uint16_t getType() const override { return 202; }
    std::uint16_t readFromNet(qvNetReader&) override {
        gHeld.change([] { gHeld.itsGateEntered = true; });
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> theLock(gHeld.itsMutex);
                if (gHeld.itsStopped.size() >= 2 &&
                    std::all_of(gHeld.itsStopped.begin(), gHeld.itsStopped.end(), [](qvEvent* e) { return e->isSet(); }))
                    return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 261;
    }
};

// A command whose response thread sets its error code at once and the rest of the message
// later, while the connection's thread dawdles after starting it.
class SlowError : public qvThreadedNetResponse {
public:
    std::uint16_t getType() const override { return 203; }
    std::uint16_t receiveData(const std::uint8_t* inBytes, std::uint32_t inLength, bool inIsLast) override {
        const std::uint16_t theResult = qvThreadedNetResponse::receiveData(inBytes, inLength, inIsLast);
        if (inIsLast) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return theResult;
    }
    std::uint16_t execute(qvNetReader&) override {
        itsErrorMessage.setErrorValue(4242);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        itsErrorMessage.setText(std::string_view("Slow failure $p."));
        itsErrorMessage.addParam('p', "detail");
        return 4242;
    }
};

// What a command saw of the thread it executed on.
struct ThreadSight {
    std::string itsName;
    bool itsRegistered = false;
    bool itsStopAsked = false;
    std::uint16_t itsError = 0;
    std::size_t itsChildren = 0;
    bool itsChildOfHandler = false;
    unsigned long itsOpenSSLError = 0;
};
std::mutex gSightsMutex;
std::vector<ThreadSight> gSights;

class Probe : public qvThreadedNetResponse {
public:
    std::uint16_t getType() const override { return 204; }
    const char* getName() const override { return "Probe"; }
    std::uint16_t execute(qvNetReader&) override {
        qvThread* theThread = qvThread::getCurrentThread();
        ThreadSight theSight;
        theSight.itsName = theThread->getName();
        theSight.itsRegistered = qvThread::findThreadById(currentThreadId()) == theThread;
        theSight.itsStopAsked = needsToStop() || theThread->isStopRequested();
        theSight.itsError = theThread->getErrorMessage().getErrorValue();
        theSight.itsChildren = theThread->getChildThreads().size();
        theSight.itsChildOfHandler = dynamic_cast<qvNetObjectHandler*>(theThread->getParentThread()) != nullptr;
        theSight.itsOpenSSLError = ERR_peek_error();
        std::lock_guard<std::mutex> theLock(gSightsMutex);
        gSights.push_back(theSight);
        return 0;
    }
};

// A thread object that is never started.
class Idle : public qvThread {
protected:
    void run() override {}
};
std::unique_ptr<Idle> gLeftBehind;

// Leaves on its thread what a command may: an OpenSSL error, a thread object of its own, a stop
// it asked itself, and the exception that ends it.
class Litterer : public qvThreadedNetResponse {
public:
    std::uint16_t getType() const override { return 205; }
    const char* getName() const override { return "Litterer"; }
    std::uint16_t execute(qvNetReader&) override {
        ERR_raise(ERR_LIB_USER, 1);
        {
            // The test reads it once the reply has come through the client, an order no
            // sanitizer can see.
            std::lock_guard<std::mutex> theLock(gSightsMutex);
            gLeftBehind = std::make_unique<Idle>();
        }
        getStopEvent()->set();
        throw qvException(1234, "left behind");
    }
};

// An echo that takes a while on its thread and counts its executions, so that what the
// connection does with the peer's further chunks meanwhile shows.
std::atomic<int> gSlowEchoes{0};
class SlowEcho : public qvThreadedNetResponse {
public:
    std::uint16_t getType() const override { return 208; }
    const char* getName() const override { return "SlowEcho"; }
    std::uint16_t execute(qvNetReader& inReader) override {
        ++gSlowEchoes;
        qvThread::waitForEvent(400, getStopEvent());
        std::string theData(inReader.size(), '\0');
        inReader.getData(theData.data(), inReader.size());
        itsWriter.writeBytes(theData.data(), static_cast<std::uint32_t>(theData.size()));
        return 0;
    }
};

class EchoNlohmann : public qvNlohmannJsonCommand {
public:
    std::string getName() const override { return "echo"; }
    void execute(std::uint32_t inServerId, const nlohmann::json& inRequest, nlohmann::json& outReply) override {
        outReply = {{"server", inServerId}, {"request", inRequest}};
    }
};
class EchoJsoncpp : public qvJsoncppJsonCommand {
public:
    std::string getName() const override { return "jecho"; }
    void execute(std::uint32_t, const Json::Value& inRequest, Json::Value& outReply) override {
        outReply["request"] = inRequest;
        outReply["none"] = Json::Value();
    }
};
class DefaultNlohmann : public qvNlohmannJsonCommand {
public:
    std::string getName() const override { return "ndefault"; }
};
class DefaultJsoncpp : public qvJsoncppJsonCommand {
public:
    std::string getName() const override { return "jdefault"; }
};

class TestJsonCommand : public qvNResJsonCommand {
public:
    TestJsonCommand() {
        addCommand(std::shared_ptr<qvNlohmannJsonCommand>(std::make_shared<EchoNlohmann>()));
        addCommand(std::shared_ptr<qvJsoncppJsonCommand>(std::make_shared<EchoJsoncpp>()));
        addCommand(std::shared_ptr<qvNlohmannJsonCommand>(std::make_shared<DefaultNlohmann>()));
        addCommand(std::shared_ptr<qvJsoncppJsonCommand>(std::make_shared<DefaultJsoncpp>()));
    }
};

template <typename T>
qvNetResponse* make(std::uint16_t) {
    return new T;
}

std::uint16_t listeningPort(const qvIPEndpoint& inEndpoint) {
    sockaddr_in theAddress{};
    socklen_t theLength = sizeof theAddress;
    ::getsockname(inEndpoint.getListenSockets().at(0), reinterpret_cast<sockaddr*>(&theAddress), &theLength);
    return ntohs(theAddress.sin_port);
}

// Accepts as the daemon's serve loop does, on its own thread.
class TestServer {
public:
    TestServer() : itsListener(&itsStop, -1, true) {
        // As a daemon does first: otherwise the first response thread, made on a handler's
        // thread, would register that thread as the main one and take over its waits.
        qvThread::registerMainThread();
        itsFactory = {{1, &make<TestLogin>},
                      {2, &make<TestConnect>},
                      {15, &make<TestJsonCommand>},
                      {44, &qvNResTestConnection::create},
                      {200, &make<Sleeper>},
                      {201, &make<HeldEcho>},
                      {202, &make<Gate>},
                      {203, &make<SlowError>},
                      {204, &make<Probe>},
                      {205, &make<Litterer>},
                      {206, &make<Lingerer>},
                      {207, &make<Fill>},
                      {208, &make<SlowEcho>},
                      {209, &make<Grower>},
                      {210, &make<Holder>},
                      {300, &make<WideEcho>}};
        itsListener.setAddressFamily(qvSecureTCPEndpoint::kFamilyIPv4);
        if (itsListener.startListen(0, qvIPv6("127.0.0.1")) != 0) throw std::runtime_error("listen failed");
        itsPort = listeningPort(itsListener);
        itsAcceptor = std::make_unique<Acceptor>(*this);
        itsAcceptor->start();
    }
    ~TestServer() { stop(); }

    // Ends every connection; what their commands held is given back once their handlers go.
    void stop() {
        itsStop.set();
        itsAcceptor->stopAndJoin(0);
        std::lock_guard<std::mutex> theLock(itsMutex);
        for (auto& theHandler : itsHandlers) theHandler->stopAndJoin(0);
        itsHandlers.clear();
    }

    std::uint16_t port() const { return itsPort; }
    std::atomic<bool> itsRequestsDisabled{false};
    std::atomic<std::uint16_t> itsRefusal{0};

    // The handler of the last connection accepted, or null.
    qvNetObjectHandler* lastHandler() {
        std::lock_guard<std::mutex> theLock(itsMutex);
        return itsHandlers.empty() ? nullptr : itsHandlers.back().get();
    }

    // The last handler, once its thread has ended (bounded wait).
    qvNetObjectHandler* waitForEnd(int inMilliseconds = 5000) {
        for (int i = 0; i < inMilliseconds / 10; ++i) {
            {
                std::lock_guard<std::mutex> theLock(itsMutex);
                if (!itsHandlers.empty() && itsHandlers.back()->getThreadState() == qvThread::State::stopped)
                    return itsHandlers.back().get();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }

private:
    // A thread of our own: waits use the waiting thread's nudge pipe, which a plain std::thread
    // would share with the test's main thread.
    class Acceptor : public qvThread {
    public:
        explicit Acceptor(TestServer& inServer) : qvThread(nullptr), itsServer(inServer) {}
        ~Acceptor() override { stopAndJoin(0); }

    protected:
        void run() override { itsServer.acceptLoop(); }

    private:
        TestServer& itsServer;
    };

    void acceptLoop() {
        while (!itsStop.isSet()) {
            qvSecureTCPEndpoint* theConnection = itsListener.acceptConnection();
            if (!theConnection) continue;
            auto theHandler = std::make_unique<qvNetObjectHandler>(nullptr, theConnection, true, 30000);
            theHandler->setResponseFactory(itsFactory);
            {
                std::lock_guard<std::mutex> theLock(itsMutex);
                theHandler->setLimits(itsLimits);
            }
            theHandler->setRequestsDisabled(itsRequestsDisabled.load());
            if (itsRefusal.load()) theHandler->setRefusal(itsRefusal.load());
            theHandler->start();
            std::lock_guard<std::mutex> theLock(itsMutex);
            itsHandlers.push_back(std::move(theHandler));
        }
    }

public:
    void setLimits(const qvNetConnectionLimits& inLimits) {
        std::lock_guard<std::mutex> theLock(itsMutex);
        itsLimits = inLimits;
    }

private:
    qvSingleEvent itsStop;
    qvSecureTCPEndpoint itsListener;
    qvResponseFactory itsFactory;
    std::uint16_t itsPort = 0;
    std::unique_ptr<Acceptor> itsAcceptor;
    std::mutex itsMutex;
    qvNetConnectionLimits itsLimits;
    std::vector<std::unique_ptr<qvNetObjectHandler>> itsHandlers;
};

json session(TestServer& inServer, const json& inSteps, const std::string& inArgs = "") {
    return qvtest::runProtocolClient("session", inServer.port(),
                                     "--steps " + qvtest::shellQuote(inSteps.dump()) + " " + inArgs);
}

json raw(TestServer& inServer, const json& inPackets, const std::string& inArgs) {
    return qvtest::runProtocolClient("raw", inServer.port(),
                                     "--steps " + qvtest::shellQuote(inPackets.dump()) + " " + inArgs);
}

std::string hex(const std::string& inBytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string theText;
    for (const unsigned char c : inBytes) {
        theText += kDigits[c >> 4];
        theText += kDigits[c & 15];
    }
    return theText;
}

bool waitUntilLogged(const qvtest::LogCapture& inLog, const std::string& inText) {
    for (int i = 0; i < 200 && !inLog->contains(inText); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return inLog->contains(inText);
}

class qvNetObjectHandlerTest : public ::testing::Test {
protected:
    // On every road a command takes (answered, failed, cancelled, its connection closed) it gives
    // back exactly what it was charged.
    void TearDown() override {
        itsServer.stop();
        EXPECT_EQ(qvReplyAccount::process().held(), 0u);
        EXPECT_EQ(qvReplyAccount::smallLane().held(), 0u);
    }

    TestServer itsServer;
};

TEST_F(qvNetObjectHandlerTest, EncryptedAndPlainRoundTrips) {
    for (const char* theArgs : {"", "--no-encrypt --no-compress"}) {
        SCOPED_TRACE(theArgs);
        const json theResult = session(itsServer, json::array({{"test", 3, true}, {"test", 3, false}}), theArgs);
        ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
        EXPECT_EQ(theResult["login"]["error"], 0);
        EXPECT_EQ(theResult["connect"]["info"]["protocol"], 9504);
        // 00 00 00 03 and the bytes; four zero bytes without the echo flag.
        EXPECT_EQ(theResult["steps"][0]["data_hex"], "00000003303132");
        EXPECT_EQ(theResult["steps"][0]["chunks"][0]["status"], 0x08);
        EXPECT_EQ(theResult["steps"][1]["data_hex"], "00000000");
    }
}

TEST_F(qvNetObjectHandlerTest, RequestAndReplyChunkFlags) {
    const json theResult = qvtest::runProtocolClient("chunks", itsServer.port(), "--size 70000");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    // First chunk 0x03, then 0x01, the last 0x09; reply chunks 0x00 and the last 0x08.
    EXPECT_EQ(theResult["request_statuses"], json::array({0x03, 0x01, 0x09}));
    EXPECT_EQ(theResult["reply_statuses_a"], json::array({0x00, 0x00, 0x08}));
    EXPECT_EQ(theResult["reply_statuses_b"], json::array({0x00, 0x00, 0x08}));
    EXPECT_TRUE(theResult["a_ok"].get<bool>());
    EXPECT_TRUE(theResult["b_ok"].get<bool>());
}

TEST_F(qvNetObjectHandlerTest, RepliesReadyTogetherTakeTurnsChunkByChunk) {
    gHeld.change([] {
        gHeld.itsGateEntered = false;
        gHeld.itsStopped.clear();
    });
    // A type seen before: both echoes start at once (one of a type never run would wait for the
    // other, which waits for the gate).
    qvReplyAccount::recordWork(201, 0, 70000);
    // 70000 bytes: three reply chunks each. One chunk per pass of the loop, so two replies that
    // are ready at once alternate; a handler that sends a reply whole gives 0 0 0 1 1 1.
    const json theResult =
        qvtest::runProtocolClient("held", itsServer.port(), "--size 70000 --type 201 --gate-type 202");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    EXPECT_EQ(theResult["gate_error"], 0);
    EXPECT_TRUE(theResult["a_ok"].get<bool>());
    EXPECT_TRUE(theResult["b_ok"].get<bool>());
    const json& theOrder = theResult["order"];
    ASSERT_EQ(theOrder.size(), 6u) << theResult.dump();
    for (std::size_t i = 1; i < theOrder.size(); ++i) EXPECT_NE(theOrder[i], theOrder[i - 1]) << theOrder.dump();
}

// Before Login a peer may make the connection hold no more than Connect and Login need; past
// that the connection is closed, the first hit logged, and the server serves the next client.
TEST_F(qvNetObjectHandlerTest, LimitsBeforeLoginCloseTheConnection) {
    const std::string theKilobyte = hex(std::string(1000, 'k'));
    json theStream = json::array({{1, 2, 0x03, 0, theKilobyte}});
    for (int i = 0; i < 20; ++i) theStream.push_back({1, 2, 0x01, 0, theKilobyte});
    json theMany = json::array();
    for (int i = 1; i <= 5; ++i) theMany.push_back({i, 2, 0x03, 0, ""});
    json theFour = json::array();
    for (int i = 1; i <= 4; ++i) theFour.push_back({i, 2, 0x03, 0, ""});
    struct Case {
        const char* itsName;
        json itsPackets;
        bool itsClosed;
        const char* itsLogged;
    };
    const std::vector<Case> theCases = {
        {"a Connect that never ends", theStream, true, "\"MaxRequestSizeBeforeLogin\""},
        {"five Connects at once", theMany, true, "\"MaxRequestsBeforeLogin\""},
        {"four Connects at once", theFour, false, nullptr},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.itsName);
        qvtest::LogCapture theLog;
        const json theResult = raw(itsServer, theCase.itsPackets, "--no-login --wait 2");
        ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
        EXPECT_EQ(theResult["closed"].get<bool>(), theCase.itsClosed) << theResult.dump();
        if (theCase.itsLogged) {
            EXPECT_TRUE(waitUntilLogged(theLog, theCase.itsLogged)) << theLog->all();
            EXPECT_EQ(theLog->count(theCase.itsLogged), 1u) << theLog->all();
            EXPECT_EQ(theLog->severityOf(theCase.itsLogged), qvLevelToSeverity(1));
        }
        const json theNext = session(itsServer, json::array({{"test", 5, true}}));
        EXPECT_EQ(theNext["steps"][0]["error"], 0) << theNext.dump();
    }
}

// After Login a request past its limit, or past what the connection may hold at once, gets 259
// and the connection goes on serving; each limit is logged once however often it is hit.
TEST_F(qvNetObjectHandlerTest, LimitsAfterLoginRefuseTheObjectWith259) {
    qvNetConnectionLimits theLimits;
    theLimits.itsRequestBytes = 5000;
    theLimits.itsConnectionBytes = 8000;
    theLimits.itsRequests = 3;
    itsServer.setLimits(theLimits);
    qvtest::LogCapture theLog;

    const json theLarge =
        session(itsServer, json::array({{"test", 6000, true}, {"test", 6000, true}, {"test", 4000, true}}));
    ASSERT_FALSE(theLarge.contains("exception")) << theLarge.dump();
    EXPECT_EQ(theLarge["steps"][0]["error"], 259);
    EXPECT_EQ(theLarge["steps"][0]["message"]["text"],
              "Could not perform operation because available memory is exhausted.");
    EXPECT_EQ(theLarge["steps"][1]["error"], 259);
    EXPECT_EQ(theLarge["steps"][2]["error"], 0);
    EXPECT_TRUE(theLarge["steps"][2]["echo_ok"].get<bool>());
    EXPECT_EQ(theLog->count("\"MaxRequestSize\""), 1u) << theLog->all();

    // Two sleepers hold 4500 bytes each: the second passes the connection's 8000; a third
    // request (the limit is three at once) would be served, a fourth is refused.
    const std::string theHeld = hex(std::string(4500, 'h'));
    const json theHolding = raw(itsServer,
                                json::array({{1, 200, 0x0B, 0, theHeld},
                                             {2, 200, 0x0B, 0, theHeld},
                                             {3, 200, 0x0B, 0, ""},
                                             {4, 200, 0x0B, 0, ""},
                                             {5, 200, 0x0B, 0, ""},
                                             {6, 44, 0x0B, 0, "0100000003616263"}}),
                                "--wait 1");
    ASSERT_FALSE(theHolding.contains("exception")) << theHolding.dump();
    std::map<int, int> theErrors;
    for (const json& thePacket : theHolding["packets"]) theErrors[thePacket["refid"].get<int>()] = thePacket["error"];
    EXPECT_EQ(theErrors.count(1), 0u) << theHolding.dump();
    EXPECT_EQ(theErrors[2], 259) << theHolding.dump();
    EXPECT_EQ(theErrors.count(3), 0u) << theHolding.dump();
    EXPECT_EQ(theErrors.count(4), 0u) << theHolding.dump();
    EXPECT_EQ(theErrors[5], 259) << theHolding.dump();
    EXPECT_EQ(theErrors[6], 259) << theHolding.dump();
    EXPECT_FALSE(theHolding["closed"].get<bool>());
    EXPECT_EQ(theLog->count("\"MaxConnectionRequestSize\""), 1u) << theLog->all();
    EXPECT_EQ(theLog->count("\"MaxRequestsPerConnection\""), 1u) << theLog->all();
}

// Replies take room from the start of their command until they are sent: past the connection's
// bound the next command waits to start instead of every command building its reply at once, and
// each is answered in full; one larger than the bound alone runs once nothing else holds room.
TEST_F(qvNetObjectHandlerTest, CommandsWaitForRoomForTheirRepliesAndAllAreAnswered) {
    qvNetConnectionLimits theLimits;
    theLimits.itsReplyBytes = 256 * 1024;
    itsServer.setLimits(theLimits);
    qvtest::LogCapture theLog;
    const auto theSize = [](std::uint32_t inSize) {
        std::string theBytes(4, '\0');
        for (int i = 0; i < 4; ++i) theBytes[i] = static_cast<char>(inSize >> (24 - 8 * i));
        return hex(theBytes);
    };
    // The first shows what a Fill takes (100000 bytes in a writer of 163840); then twelve at
    // once, of which one fits the bound at a time, and one of 600000 among them.
    json thePackets = json::array({{1, 207, 0x0B, 0, theSize(100000)}, {1, "await", 0, 0, ""}});
    for (int i = 2; i <= 13; ++i) thePackets.push_back({i, 207, 0x0B, 0, theSize(i == 7 ? 600000 : 100000)});
    gFillsMostAtOnce = 0;
    const json theOut = raw(itsServer, thePackets, "--wait 8");
    ASSERT_FALSE(theOut.contains("exception")) << theOut.dump();
    std::map<int, std::uint64_t> theBytes;
    std::set<int> theEnded;
    for (const json& thePacket : theOut["packets"]) {
        if (thePacket["type"] != 207) continue;
        const int theId = thePacket["refid"];
        EXPECT_EQ(thePacket["error"], 0) << thePacket.dump();
        theBytes[theId] += thePacket["size"].get<std::uint64_t>();
        if (thePacket["status"].get<int>() & 0x08) theEnded.insert(theId);
    }
    EXPECT_EQ(theEnded.size(), 13u) << theOut.dump();
    for (int i = 1; i <= 13; ++i) EXPECT_EQ(theBytes[i], i == 7 ? 600000u : 100000u) << i;
    EXPECT_LE(gFillsMostAtOnce.load(), 2);
    EXPECT_EQ(theLog->count("\"MaxConnectionReplySize\""), 1u) << theLog->all();
}

// A TestConnection answers on the connection's own thread, and one held back behind commands that
// wait for room starts in its turn, after them, and is answered whole.
TEST_F(qvNetObjectHandlerTest, AnEchoHeldBackForRoomIsAnsweredAfterTheCommandsBeforeIt) {
    qvNetConnectionLimits theLimits;
    theLimits.itsReplyBytes = 256 * 1024;
    itsServer.setLimits(theLimits);
    const std::string theFill = "000186a0";  // 100000 bytes
    const std::string theEcho = "0100000003" + hex("abc");
    const json theOut = raw(itsServer,
                            json::array({{1, 44, 0x0B, 0, theEcho},
                                         {1, "await", 0, 0, ""},
                                         {2, 207, 0x0B, 0, theFill},
                                         {2, "await", 0, 0, ""},
                                         {3, 207, 0x0B, 0, theFill},
                                         {4, 207, 0x0B, 0, theFill},
                                         {5, 44, 0x0B, 0, theEcho},
                                         {5, "await", 0, 0, ""}}),
                            "--wait 1");
    ASSERT_FALSE(theOut.contains("exception")) << theOut.dump();
    std::vector<int> theEnds;
    for (const json& thePacket : theOut["packets"]) {
        EXPECT_EQ(thePacket["error"], 0) << theOut.dump();
        if (thePacket["type"] == 44) {
            EXPECT_EQ(thePacket["size"], 7) << theOut.dump();
        }
        if (thePacket["status"].get<int>() & 0x08) theEnds.push_back(thePacket["refid"]);
    }
    // The echo waits until the Fill before it has started, which is once the one before that
    // has been sent; it may end before that Fill does.
    std::sort(theEnds.begin() + 3, theEnds.end());
    EXPECT_EQ(theEnds, (std::vector<int>{1, 2, 3, 4, 5})) << theOut.dump();
}

// A peer's texts reach log records with their control bytes escaped: no forged lines.
TEST_F(qvNetObjectHandlerTest, PeerTextsAreEscapedInLogRecords) {
    qvtest::LogCapture theLog;
    const json theSession = session(itsServer, json::array({{"test", 3, true}, {"json", "no\nsuch", "{}"}}),
                                    "--user " + qvtest::shellQuote("ad\nmin 2026 [0] forged\x1b[2J"));
    ASSERT_FALSE(theSession.contains("exception")) << theSession.dump();
    // An error report whose text holds a line break ends the connection and is logged.
    const std::string thePayload = "0000ffff0000ffff" + hex("bye\nforged") + "00" + "00000000";
    raw(itsServer, json::array({{0, 5, 0x01, 1234, thePayload}}), "--wait 1");
    ASSERT_TRUE(waitUntilLogged(theLog, "bye\\x0Aforged")) << theLog->all();
    EXPECT_TRUE(theLog->contains("ad\\x0Amin 2026 [0] forged\\x1B[2J")) << theLog->all();
    EXPECT_TRUE(theLog->contains("no\\x0Asuch")) << theLog->all();
    for (const auto& theRecord : theLog->records()) {
        EXPECT_EQ(theRecord.text.find('\n'), std::string::npos) << theRecord.text;
        EXPECT_EQ(theRecord.text.find('\x1b'), std::string::npos) << theRecord.text;
    }
}

// A command on its response thread owns its error until it hands the object back: the reply
// carries the whole message, not what the thread had set when the connection looked.
TEST_F(qvNetObjectHandlerTest, AThreadedCommandsErrorGoesOutWhole) {
    const json theResult = session(itsServer, json::array({{"call", 203, ""}, {"test", 3, true}}));
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    EXPECT_EQ(theResult["steps"][0]["error"], 4242) << theResult.dump();
    EXPECT_EQ(theResult["steps"][0]["message"]["text"], "Slow failure $p.") << theResult.dump();
    EXPECT_EQ(theResult["steps"][0]["message"]["params"]["p"], "detail") << theResult.dump();
    EXPECT_EQ(theResult["steps"][1]["error"], 0);
}

TEST_F(qvNetObjectHandlerTest, KeepAlives) {
    const json theResult =
        session(itsServer, json::array({{"keepalive_probe"}, {"wait_keepalive", 5}}), "--keepalive 300");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    // A probe in request direction is answered in reply direction.
    EXPECT_EQ(theResult["steps"][0]["type"], 0);
    EXPECT_EQ(theResult["steps"][0]["status"], 0x08);
    // Idle: 00 00 00 08 00 00 after the interval set by Login.
    EXPECT_EQ(theResult["steps"][1]["payload_hex"], "000000080000");
    EXPECT_LT(theResult["steps"][1]["after"].get<double>(), 2.0);
}

TEST_F(qvNetObjectHandlerTest, RefusalsKeepTheConnection) {
    // Before Login: 770 with an empty user name; an unknown type: 771.
    const json theBefore = raw(itsServer, json::array({{1, 44, 0x0B, 0, "0000000000"}, {2, 99, 0x0B, 0, ""}}),
                               "--no-login --wait 1");
    ASSERT_FALSE(theBefore.contains("exception")) << theBefore.dump();
    ASSERT_EQ(theBefore["packets"].size(), 2u) << theBefore.dump();
    EXPECT_EQ(theBefore["packets"][0]["error"], 770);
    EXPECT_EQ(theBefore["packets"][0]["status"], 0x08);
    EXPECT_EQ(theBefore["packets"][0]["message"]["text"], "Invalid authority for user \"$u\".");
    EXPECT_EQ(theBefore["packets"][0]["message"]["params"]["u"], "");
    EXPECT_EQ(theBefore["packets"][1]["error"], 771);
    EXPECT_EQ(theBefore["packets"][1]["message"]["params"]["t"], "99");
    EXPECT_FALSE(theBefore["closed"].get<bool>());

    // After Login the unknown type still gets 771 and the next request is served.
    const json theAfter = session(itsServer, json::array({{"call", 99, ""}, {"test", 5, true}}));
    EXPECT_EQ(theAfter["steps"][0]["error"], 771);
    EXPECT_EQ(theAfter["steps"][1]["error"], 0);
    EXPECT_TRUE(theAfter["steps"][1]["echo_ok"].get<bool>());

    // Requests disabled: 1037 for what needs Login; Connect and Login still pass.
    itsServer.itsRequestsDisabled = true;
    const json theDisabled = session(itsServer, json::array({{"test", 5, true}}));
    EXPECT_EQ(theDisabled["login"]["error"], 0);
    EXPECT_EQ(theDisabled["steps"][0]["error"], 1037);
}

TEST_F(qvNetObjectHandlerTest, ExtendedTypeTravelsWithTenByteHeader) {
    const json theResult = raw(itsServer, json::array({{7, 300, 0x0B, 0, hex("abcd")}}), "--wait 0.5");
    ASSERT_EQ(theResult["packets"].size(), 1u) << theResult.dump();
    EXPECT_EQ(theResult["packets"][0]["type"], 300);
    EXPECT_EQ(theResult["packets"][0]["refid"], 7);
    EXPECT_EQ(theResult["packets"][0]["size"], 4);
}

TEST_F(qvNetObjectHandlerTest, SilentPeerLosesTheConnectionWith773) {
    const json theResult = session(itsServer, json::array({{"closed_within", 5}}), "--idle 400 --keepalive 60000");
    EXPECT_TRUE(theResult["steps"][0]["closed"].get<bool>()) << theResult.dump();
    qvNetObjectHandler* theHandler = itsServer.waitForEnd();
    ASSERT_TRUE(theHandler);
    EXPECT_EQ(theHandler->getConnectionError().getErrorValue(), 773);
}

TEST_F(qvNetObjectHandlerTest, PeerErrorReportEndsTheConnectionWithItsCode) {
    // An error message payload: code word, marker, text "bye", no parameters.
    const std::string thePayload = "0000ffff0000ffff" + hex("bye") + "00" + "00000000";
    const json theResult = raw(itsServer, json::array({{0, 5, 0x01, 1234, thePayload}}), "--wait 2");
    EXPECT_TRUE(theResult["closed"].get<bool>()) << theResult.dump();
    qvNetObjectHandler* theHandler = itsServer.waitForEnd();
    ASSERT_TRUE(theHandler);
    EXPECT_EQ(theHandler->getConnectionError().getErrorValue(), 1234);
    EXPECT_EQ(theHandler->getConnectionError().rawText(), "bye");
}

TEST_F(qvNetObjectHandlerTest, ClientCancelsARunningThreadedCommand) {
    const int theStoppedBefore = gSleepersStopped.load();
    const json theResult =
        raw(itsServer, json::array({{9, 200, 0x0B, 0, ""}, {0.3, "sleep", 0, 0, ""}, {9, 200, 0x0D, 0, ""}}),
            "--wait 1");
    ASSERT_EQ(theResult["packets"].size(), 1u) << theResult.dump();
    EXPECT_EQ(theResult["packets"][0]["refid"], 9);
    EXPECT_EQ(theResult["packets"][0]["status"], 0x0C);
    EXPECT_EQ(gSleepersStopped.load(), theStoppedBefore + 1);
    EXPECT_EQ(gSleepersAlive.load(), 0);
}

// Chunks for a request whose last chunk has come, sent while its command executes, once ran the
// command again on a second thread over the first one's request: the first to end deleted the
// object under the other. They are dropped, a new request under the id replaces the command, and
// a request the peer fails meanwhile is abandoned.
TEST_F(qvNetObjectHandlerTest, ChunksAfterTheLastOneLeaveAnExecutingCommandAlone) {
    const int theBefore = gSlowEchoes.load();
    const json theResult = raw(itsServer,
                               json::array({{9, 208, 0x0B, 0, hex("first")},
                                            {9, 208, 0x09, 0, hex("more")},
                                            {9, 208, 0x0B, 0, hex("again!")},
                                            {9, 208, 0x01, 0, hex("and")},
                                            {10, 208, 0x0B, 0, hex("failed")},
                                            {10, 208, 0x09, 77, ""},
                                            {11, 44, 0x0B, 0, "0100000002" + hex("ok")}}),
                               "--wait 1.5");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    std::vector<json> theNine;
    bool theOtherServed = false;
    for (const json& thePacket : theResult["packets"]) {
        if (thePacket["refid"] == 9) theNine.push_back(thePacket);
        if (thePacket["refid"] == 11) theOtherServed = thePacket["error"] == 0;
        EXPECT_NE(thePacket["refid"], 10) << theResult.dump();
    }
    ASSERT_EQ(theNine.size(), 1u) << theResult.dump();
    EXPECT_EQ(theNine[0]["status"], 0x08);
    EXPECT_EQ(theNine[0]["error"], 0);
    EXPECT_EQ(theNine[0]["size"], 6) << theResult.dump();
    EXPECT_TRUE(theOtherServed) << theResult.dump();
    EXPECT_EQ(gSlowEchoes.load(), theBefore + 3);
    EXPECT_FALSE(theResult["closed"].get<bool>());
}

TEST_F(qvNetObjectHandlerTest, ClosedSocketAbortsEveryObjectWithoutLeakingThreads) {
    const std::size_t theThreadsBefore = qvThread::getThreadCount();
    const json theResult = raw(itsServer, json::array({{1, 200, 0x0B, 0, ""}, {2, 200, 0x0B, 0, ""}}),
                               "--wait 0.3 --close-abruptly");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    qvNetObjectHandler* theHandler = itsServer.waitForEnd();
    ASSERT_TRUE(theHandler);
    EXPECT_EQ(gSleepersAlive.load(), 0);
    // The handler's own thread has ended too; only its object remains until the server drops it.
    EXPECT_LE(qvThread::getThreadCount(), theThreadsBefore + 1);
    EXPECT_NE(theHandler->getConnectionError().getErrorValue(), 0);
}

bool waitFor(const std::function<bool()>& inCondition) {
    for (int i = 0; i < 1000 && !inCondition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return inCondition();
}

// At shutdown a connection answers what is in progress and takes on nothing new: its commands
// are asked to stop and their replies still go out, a request still arriving and a new one get
// 773, and the connection ends by itself once the last reply has gone.
TEST_F(qvNetObjectHandlerTest, ClosingAfterRepliesAnswersWhatIsInProgress) {
    qvtest::TempDir theDir;
    const std::string theRefused = theDir.file("refused");
    gLingerersRunning = 0;
    gLingerersReleased = false;
    json theResult;
    std::thread theClient([&] {
        theResult = raw(itsServer,
                        json::array({{5, 200, 0x03, 0, "00"},  // the first of two chunks
                                     {1, 200, 0x0B, 0, ""},
                                     {2, 206, 0x0B, 0, ""},
                                     {1, "await", 0, 0, ""},
                                     {3, 200, 0x0B, 0, ""},
                                     {3, "await", 0, 0, ""},
                                     {5, 200, 0x09, 0, "00"},
                                     {theRefused, "touch", 0, 0, ""}}),
                        "--wait 10");
    });
    // The lingerer runs once the chunk before it has been taken in.
    const bool theRunning = waitFor([] { return gLingerersRunning.load() == 1; });
    qvNetObjectHandler* theHandler = itsServer.lastHandler();
    if (theRunning && theHandler) theHandler->closeAfterReplies();
    // The lingerer holds the connection open until the new request has been answered.
    const bool theAnswered = waitFor([&] { return std::filesystem::exists(theRefused); });
    gLingerersReleased = true;
    theClient.join();
    ASSERT_TRUE(theRunning && theHandler) << theResult.dump();
    EXPECT_TRUE(theAnswered) << theResult.dump();

    std::vector<std::pair<int, int>> theReplies;
    for (const json& thePacket : theResult["packets"])
        if (thePacket["type"] != 0) theReplies.emplace_back(thePacket["refid"].get<int>(), thePacket["error"].get<int>());
    const std::vector<std::pair<int, int>> theExpected = {{5, 773}, {1, 0}, {3, 773}, {2, 0}};
    EXPECT_EQ(theReplies, theExpected) << theResult.dump();
    EXPECT_TRUE(theResult.value("closed", false)) << theResult.dump();
    ASSERT_EQ(itsServer.waitForEnd(), theHandler);
    EXPECT_FALSE(theHandler->isStopRequested()) << "ended by itself, not by its owner's stop";
    EXPECT_EQ(gSleepersAlive.load(), 0);

    // With nothing in progress the connection ends at once.
    std::thread theCloser([&] {
        const auto theNext = [&] {
            qvNetObjectHandler* theLast = itsServer.lastHandler();
            return theLast != theHandler && theLast->isLoggedIn();
        };
        if (waitFor(theNext)) itsServer.lastHandler()->closeAfterReplies();
    });
    const json theIdle = session(itsServer, json::array({{"closed_within", 10}}));
    theCloser.join();
    ASSERT_TRUE(theIdle.contains("steps") && theIdle["steps"].size() == 1) << theIdle.dump();
    EXPECT_TRUE(theIdle["steps"][0].value("closed", false)) << theIdle.dump();
    qvNetObjectHandler* theIdleHandler = itsServer.waitForEnd();
    ASSERT_TRUE(theIdleHandler);
    EXPECT_NE(theIdleHandler, theHandler);
    EXPECT_FALSE(theIdleHandler->isStopRequested());
}

// Small commands have a lane of the process's room that large ones cannot take: while large
// commands that grew past their forecast hold more than all the room, a small command of another
// connection starts at once, and only small commands that would hold more than the lane wait,
// until there is room again; a command of a few kilobytes on a connection that holds nothing
// never waits. Everything held is given back once the commands have ended.
TEST_F(qvNetObjectHandlerTest, SmallCommandsStartWhileLargeOnesHoldAllTheRoom) {
    // The lane: 8 MiB; a small command: one forecast at 1 MiB at most.
    qvNetConnectionLimits theLimits;
    theLimits.itsTotalReplyBytes = 64 * kMiB;
    itsServer.setLimits(theLimits);
    // A Grower is forecast at 2 MiB, large, as its type is after many such runs, and grows to
    // 24 MiB; a Holder at a small one's most. Requests new to the process (a run's own number
    // after what the command reads) are forecast by their type.
    for (int i = 0; i < 40; ++i) qvReplyAccount::recordWork(209, 0, 2 * kMiB);
    for (int i = 0; i < 40; ++i) qvReplyAccount::recordWork(210, 0, kMiB);
    static int theRun = 0;
    const std::string theRunTag = hex("run " + std::to_string(++theRun));
    gGrown = 0;
    gGrowersReleased = false;
    gHolding = 0;
    gHoldersReleased = false;
    qvtest::LogCapture theLog;
    json theLarge;
    std::thread theLargeClient([&] {
        json thePackets = json::array();
        for (int i = 1; i <= 3; ++i) thePackets.push_back({i, 209, 0x0B, 0, "01800000" + theRunTag});
        for (int i = 1; i <= 3; ++i) thePackets.push_back({i, "await", 0, 0, ""});
        theLarge = raw(itsServer, thePackets, "--wait 30");
    });
    // All three start, in whatever order they grow, and together they hold more than the limit.
    const bool theGrown = waitFor([&] {
        return gGrown.load() == 3 && qvReplyAccount::process().held() > theLimits.itsTotalReplyBytes;
    });
    qvNetObjectHandler* theLargeConnection = itsServer.lastHandler();
    const std::string theEcho = "0100000003" + hex("abc");
    json theSmall;
    std::thread theSmallClient([&] {
        json thePackets = json::array({{1, 44, 0x0B, 0, theEcho}, {1, "await", 0, 0, ""}});
        for (int i = 2; i <= 9; ++i) thePackets.push_back({i, 210, 0x0B, 0, theRunTag});
        thePackets.push_back({10, 44, 0x0B, 0, theEcho});
        thePackets.push_back({10, "await", 0, 0, ""});
        theSmall = raw(itsServer, thePackets, "--wait 8");
    });
    // The echo is answered and the eight Holders fill the lane; the echo after them waits.
    const bool theHolding = theGrown && waitFor([] { return gHolding.load() == 8; });
    const std::uint64_t theLaneHeld = qvReplyAccount::smallLane().held();
    const bool theWaited = theHolding && waitUntilLogged(theLog, "\"MaxTotalReplySize\"");
    // Even now a probe on a connection that holds nothing is answered: it is too small to wait.
    const json theProbe =
        theWaited ? raw(itsServer, json::array({{1, 44, 0x0B, 0, theEcho}, {1, "await", 0, 0, ""}}), "--wait 2")
                  : json::object();
    gHoldersReleased = true;
    gGrowersReleased = true;
    // Ends once the large ones' replies have gone out, so that their client need not wait on.
    if (theLargeConnection) theLargeConnection->closeAfterReplies();
    theSmallClient.join();
    theLargeClient.join();
    ASSERT_TRUE(theGrown) << theLarge.dump();
    ASSERT_TRUE(theHolding) << "small commands waited behind the large ones: " << theSmall.dump();
    EXPECT_EQ(theLaneHeld, 8 * kMiB);
    EXPECT_TRUE(theWaited) << theLog->all();
    EXPECT_EQ(theLog->count("\"MaxTotalReplySize\""), 1u) << theLog->all();

    ASSERT_FALSE(theLarge.contains("exception")) << theLarge.dump();
    ASSERT_FALSE(theSmall.contains("exception")) << theSmall.dump();
    const auto theAnswers = [](const json& inResult) {
        std::map<int, int> theErrors;
        for (const json& thePacket : inResult["packets"])
            if (thePacket["type"] != 0 && (thePacket["status"].get<int>() & 0x08))
                theErrors[thePacket["refid"].get<int>()] = thePacket["error"].get<int>();
        return theErrors;
    };
    EXPECT_EQ(theAnswers(theLarge), (std::map<int, int>{{1, 0}, {2, 0}, {3, 0}})) << theLarge.dump();
    std::map<int, int> theSmallAnswers;
    for (int i = 1; i <= 10; ++i) theSmallAnswers[i] = 0;
    EXPECT_EQ(theAnswers(theSmall), theSmallAnswers) << theSmall.dump();
    ASSERT_FALSE(theProbe.contains("exception")) << theProbe.dump();
    EXPECT_EQ(theAnswers(theProbe), (std::map<int, int>{{1, 0}})) << theProbe.dump();
}

// Commands run on parked threads that are handed the next one, and each finds its thread as a
// thread of its own: after a command cancelled by the peer, one that threw and left things on
// its thread, and one stopped by the connection's end.
TEST_F(qvNetObjectHandlerTest, ThreadsAreReusedAndEachCommandFindsItsOwn) {
    {
        std::lock_guard<std::mutex> theLock(gSightsMutex);
        gSights.clear();
    }
    const std::uint32_t theStartedBefore = qvThread::startedThreadsCount();
    const json theResult = raw(itsServer,
                               json::array({{1, 204, 0x0B, 0, ""},
                                            {0.3, "sleep", 0, 0, ""},
                                            {2, 200, 0x0B, 0, ""},
                                            {0.3, "sleep", 0, 0, ""},
                                            {2, 200, 0x0D, 0, ""},
                                            {0.3, "sleep", 0, 0, ""},
                                            {3, 204, 0x0B, 0, ""},
                                            {0.3, "sleep", 0, 0, ""},
                                            {4, 205, 0x0B, 0, ""},
                                            {0.3, "sleep", 0, 0, ""},
                                            {5, 204, 0x0B, 0, ""}}),
                               "--wait 1");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    std::map<int, json> theReplies;
    for (const json& thePacket : theResult["packets"]) theReplies[thePacket["refid"].get<int>()] = thePacket;
    ASSERT_EQ(theReplies.size(), 5u) << theResult.dump();
    EXPECT_EQ(theReplies[1]["error"], 0);
    EXPECT_EQ(theReplies[2]["status"], 0x0C);
    EXPECT_EQ(theReplies[3]["error"], 0);
    EXPECT_EQ(theReplies[4]["error"], 1234);
    EXPECT_EQ(theReplies[4]["message"]["text"], "left behind");
    EXPECT_EQ(theReplies[5]["error"], 0);
    // The connection's thread, and five commands one after another: a thread for the first,
    // reused for the rest (the margin covers a machine so slow that one still ran when the next
    // came).
    EXPECT_LE(qvThread::startedThreadsCount() - theStartedBefore, 3u);
    {
        std::lock_guard<std::mutex> theLock(gSightsMutex);
        ASSERT_TRUE(gLeftBehind);
        EXPECT_EQ(gLeftBehind->getParentThread(), nullptr);
        gLeftBehind.reset();
    }

    // A command stopped by the end of its connection, then a command on a new connection.
    const int theStoppedBefore = gSleepersStopped.load();
    raw(itsServer, json::array({{1, 200, 0x0B, 0, ""}}), "--wait 0.3 --close-abruptly");
    ASSERT_TRUE(itsServer.waitForEnd());
    EXPECT_EQ(gSleepersStopped.load(), theStoppedBefore + 1);
    const json theNext = raw(itsServer, json::array({{1, 204, 0x0B, 0, ""}}), "--wait 0.5");
    ASSERT_EQ(theNext["packets"].size(), 1u) << theNext.dump();
    EXPECT_EQ(theNext["packets"][0]["error"], 0);

    std::lock_guard<std::mutex> theLock(gSightsMutex);
    ASSERT_EQ(gSights.size(), 4u);
    for (const ThreadSight& theSight : gSights) {
        SCOPED_TRACE(theSight.itsName);
        EXPECT_EQ(theSight.itsName.rfind("Probe (", 0), 0u);
        EXPECT_TRUE(theSight.itsRegistered);
        EXPECT_FALSE(theSight.itsStopAsked);
        EXPECT_EQ(theSight.itsError, 0);
        EXPECT_EQ(theSight.itsChildren, 0u);
        EXPECT_TRUE(theSight.itsChildOfHandler);
        EXPECT_EQ(theSight.itsOpenSSLError, 0ul);
    }
}

TEST_F(qvNetObjectHandlerTest, RefusingHandlerSendsTheErrorHeaderAfterTheHello) {
    itsServer.itsRefusal = 1030;
    const json theResult = raw(itsServer, json::array(), "--no-login --wait 2");
    ASSERT_EQ(theResult["packets"].size(), 1u) << theResult.dump();
    EXPECT_EQ(theResult["packets"][0]["type"], 5);
    EXPECT_EQ(theResult["packets"][0]["refid"], 0);
    EXPECT_EQ(theResult["packets"][0]["status"], 0x01);
    EXPECT_EQ(theResult["packets"][0]["error"], 1030);
    EXPECT_TRUE(theResult["closed"].get<bool>());
}

TEST_F(qvNetObjectHandlerTest, JsonCommandErrorsAndEncodings) {
    const std::string theDeep = std::string(1001, '[') + std::string(1001, ']');
    const json theSteps = json::array({
        {"json", "missing", "{}"},                    // 0: unknown name
        {"json", "echo", ""},                         // 1: empty text, nlohmann form
        {"json", "jecho", ""},                        // 2: empty text, jsoncpp form
        {"json", "echo", "{\"s\":\"caf\u00e9\"}"},    // 3: sent as Latin-1, becomes UTF-8
        {"json", "jecho", "{'a':'b'}"},               // 4: single quotes
        {"json", "jecho", "/* c */ {\"a\":1}"},       // 5: no comments
        {"json", "jecho", "5"},                       // 6: a scalar root
        {"json", "ndefault", "{}"},                   // 7: default execute, nlohmann: null
        {"json", "jdefault", "{}"},                   // 8: default execute, jsoncpp: empty
        {"json", "echo", theDeep},                    // 9: nested too deep
        {"json", "jecho", theDeep},                   // 10
    });
    const json theResult = session(itsServer, theSteps);
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump();
    const json& s = theResult["steps"];
    ASSERT_EQ(s.size(), theSteps.size()) << theResult.dump();
    EXPECT_EQ(s[0]["error"], 771);
    EXPECT_EQ(s[0]["message"]["text"], "Unknown command: \"$c\"");
    EXPECT_EQ(s[0]["message"]["params"]["c"], "missing");
    for (const int i : {1, 2, 5, 9, 10}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i]["error"], 1812);
        EXPECT_EQ(s[i]["message"]["text"], "Error parsing json request: $e");
    }
    // The reply text is UTF-8, read back by the client as Latin-1 bytes: C3 A9.
    EXPECT_EQ(s[3]["text_hex"], hex("{\"request\":{\"s\":\"caf\xC3\xA9\"},\"server\":0}"));
    EXPECT_EQ(s[4]["text"], "{\"none\":,\"request\":{\"a\":\"b\"}}");
    EXPECT_EQ(s[6]["text"], "{\"none\":,\"request\":5}");
    EXPECT_EQ(s[7]["text"], "null");
    EXPECT_EQ(s[8]["text"], "");
}

}  // namespace

namespace {

class LoginRequest : public qvNetRequest {
public:
    std::uint16_t getType() const override { return 1; }
    void writeRequest() override {
        itsWriter.clear();
        itsWriter.writeString(std::string("admin"));
        itsWriter.writeString(std::string());
        itsWriter.writeString(std::string("fp"));
        itsWriter.writeUInt32(0);
        itsWriter.writeUInt32(0);
    }
};

// This side's requests through a handler of our own: performRequest waits for the reply and
// throws the peer's error; the connection ending fails what is in flight.
TEST_F(qvNetObjectHandlerTest, PerformRequestOverOwnClientHandler) {
    auto* theEndpoint = new qvSecureTCPEndpoint(nullptr, 5000, true);
    ASSERT_EQ(theEndpoint->connect(qvIPv6("127.0.0.1"), itsServer.port()), 0);
    qvNetObjectHandler theClient(nullptr, theEndpoint, theEndpoint->getCompression());
    theClient.start();

    // Not logged in yet: the peer answers 770, which performRequest throws.
    qvNetReqTestConnection theEarly(true, "abc");
    try {
        theClient.performRequest(theEarly);
        ADD_FAILURE() << "no exception";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 770);
    }

    LoginRequest theLogin;
    theClient.performRequest(theLogin);
    EXPECT_TRUE(theLogin.succeeded());

    // 40000 bytes: a request in two chunks, a reply in two chunks.
    const std::string theData(40000, 'q');
    qvNetReqTestConnection theEcho(true, theData);
    theClient.performRequest(theEcho);
    EXPECT_EQ(theEcho.getReplyData(), theData);
    EXPECT_EQ(theEcho.getRefId(), 0);

    theClient.stopAndJoin(0);
    qvNetReqTestConnection theLate(true, "x");
    EXPECT_THROW(theClient.performRequest(theLate), qvException);
}

}  // namespace
