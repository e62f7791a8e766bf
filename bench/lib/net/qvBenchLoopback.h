#pragma once
// A loopback server as the daemons serve (the hello on each handler's thread, a login without
// the fingerprint rule, TestConnection) and a client that sends request packets by hand: what
// the net benchmarks share, and the loop of a round-trip benchmark.

#include "net/qvNResTestConnection.h"
#include "net/qvNetObjectHandler.h"
#include "net/qvNetObjectHeader.h"
#include "net/qvNetPacketLayer.h"
#include "net/qvNetWriter.h"
#include "net/qvSecureTCPEndpoint.h"
#include "runtime/qvEvent.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qvbench {


constexpr std::uint32_t kPayloadSize = 64;

// As a daemon does first, on the process's main thread (static initialisation runs there):
// otherwise the first response thread, made on a handler's thread, would register that thread as
// the main one and take over its waits.
inline const bool kMainRegistered = (qvThread::registerMainThread(), true);

// The login step without the daemon's fingerprint rule.
class BenchLogin : public qvNetResponse {
public:
    std::uint16_t getType() const override { return 1; }
    bool requiresLogin() const override { return false; }
    std::uint16_t readFromNet(qvNetReader&) override {
        if (auto* theHandler = dynamic_cast<qvNetObjectHandler*>(getHandler())) theHandler->setLoggedIn(true);
        return 0;
    }
};

inline qvNetResponse* makeLogin(std::uint16_t) { return new BenchLogin; }

class BenchServer {
public:
    // inCommands: the requests a benchmark adds beside the login and TestConnection.
    explicit BenchServer(const qvResponseFactory& inCommands = {}) : itsListener(&itsStop, -1, true) {
        itsFactory = inCommands;
        itsFactory[1] = &makeLogin;
        itsFactory[qvNResTestConnection::kType] = &qvNResTestConnection::create;
        itsListener.setAddressFamily(qvSecureTCPEndpoint::kFamilyIPv4);
        if (itsListener.startListen(0, qvIPv6("127.0.0.1")) != 0) throw std::runtime_error("listen failed");
        sockaddr_in theAddress{};
        socklen_t theLength = sizeof theAddress;
        ::getsockname(itsListener.getListenSockets().at(0), reinterpret_cast<sockaddr*>(&theAddress), &theLength);
        itsPort = ntohs(theAddress.sin_port);
        itsAcceptor = std::make_unique<Acceptor>([this] {
            while (!itsStop.isSet()) {
                qvSecureTCPEndpoint* theConnection = itsListener.acceptConnection();
                if (!theConnection) continue;
                auto theHandler = std::make_unique<qvNetObjectHandler>(nullptr, theConnection, true, 30000);
                theHandler->setResponseFactory(itsFactory);
                theHandler->start();
                std::lock_guard<std::mutex> theLock(itsMutex);
                // Connections that ended go, so that a run with many short ones holds no more
                // than the open ones.
                std::erase_if(itsHandlers, [](const std::unique_ptr<qvNetObjectHandler>& inHandler) {
                    return inHandler->getThreadState() == qvThread::State::stopped;
                });
                itsHandlers.push_back(std::move(theHandler));
            }
        });
        itsAcceptor->start();
    }
    ~BenchServer() {
        itsStop.set();
        itsAcceptor->stopAndJoin(0);
        for (auto& theHandler : itsHandlers) theHandler->stopAndJoin(0);
    }
    std::uint16_t port() const { return itsPort; }

private:
    qvSingleEvent itsStop;
    qvSecureTCPEndpoint itsListener;
    qvResponseFactory itsFactory;
    std::uint16_t itsPort = 0;
    // A thread of our own: waits use the waiting thread's nudge pipe, which a plain std::thread
    // shares with every other thread that is no qvThread.
    class Acceptor : public qvThread {
    public:
        explicit Acceptor(std::function<void()> inBody) : qvThread(nullptr), itsBody(std::move(inBody)) {}
        ~Acceptor() override { stopAndJoin(0); }

    protected:
        void run() override { itsBody(); }

    private:
        std::function<void()> itsBody;
    };
    std::unique_ptr<Acceptor> itsAcceptor;
    std::mutex itsMutex;
    std::vector<std::unique_ptr<qvNetObjectHandler>> itsHandlers;
};

inline BenchServer& server() {
    static BenchServer theServer;
    return theServer;
}

inline std::string text(const qvNetWriter& inWriter) {
    return std::string(reinterpret_cast<const char*>(inWriter.data()), inWriter.length());
}

// The login body of a client that names nobody: enough for BenchServer's login.
inline std::string anonymousLogin() { return std::string(3, '\0') + std::string(8, '\0'); }

// One client connection: the hello, a login, then request and reply packets by hand.
// inReadTimeout bounds the wait for each reply packet: a request that runs long on the server
// (an archive of a large directory) needs more than a round trip does. With inConnectFirst the
// login is preceded by Connect, as the central server opens a session.
class BenchClient {
public:
    explicit BenchClient(std::uint16_t inPort, const std::string& inLogin = anonymousLogin(),
                         int inEndpointTimeout = 30000, int inReadTimeout = 30000, bool inConnectFirst = false)
        : itsReadTimeout(inReadTimeout) {
        auto* theEndpoint = new qvSecureTCPEndpoint(nullptr, inEndpointTimeout, false);
        if (theEndpoint->connect(qvIPv6("127.0.0.1"), inPort) != 0) {
            delete theEndpoint;
            throw std::runtime_error("connect failed");
        }
        itsLayer = std::make_unique<qvNetPacketLayer>(theEndpoint, false);
        if (inConnectFirst && !request(2, std::string())) throw std::runtime_error("connect request failed");
        if (!request(1, inLogin)) throw std::runtime_error("login failed");
        qvDynamicNetWriter theWriter;
        theWriter.writeBool(true);
        theWriter.writeBlob(std::string(kPayloadSize, 'x'));
        itsEcho = text(theWriter);
    }

    // Sends one request in chunks of at most 30000 bytes and reads packets until its last reply
    // chunk; the reply's payload goes to outReply when given, and its size is kept either way.
    bool request(std::uint16_t inType, const std::string& inBody, std::string* outReply = nullptr) {
        constexpr std::size_t kChunk = 30000;
        const std::uint16_t theId = static_cast<std::uint16_t>(itsNextId++ % 65534 + 1);
        std::size_t theOffset = 0;
        do {
            const std::size_t thePiece = std::min(kChunk, inBody.size() - theOffset);
            qvNetObjectHeader theHeader;
            theHeader.refId = theId;
            theHeader.type = inType;
            theHeader.status = qvNetObjectHeader::kRequest;
            if (theOffset == 0) theHeader.status |= qvNetObjectHeader::kNew;
            if (theOffset + thePiece == inBody.size()) theHeader.status |= qvNetObjectHeader::kLast;
            itsSend.grow(static_cast<std::uint32_t>(thePiece) + 10);
            const std::uint32_t theLength = theHeader.write(itsSend.payload());
            std::memcpy(itsSend.payload() + theLength, inBody.data() + theOffset, thePiece);
            if (itsLayer->writeFrame(itsSend, theLength + static_cast<std::uint32_t>(thePiece)) != 0) return false;
            theOffset += thePiece;
        } while (theOffset < inBody.size());
        itsReplySize = 0;
        for (;;) {
            std::uint32_t theSize = 0;
            if (itsLayer->readFrame(itsReceive, theSize, itsReadTimeout) != 0) return false;
            qvNetObjectHeader theReply;
            const std::uint32_t theHeaderLength = qvNetObjectHeader::read(itsReceive.payload(), theSize, theReply);
            if (theHeaderLength == 0) return false;
            if (theReply.refId != theId) continue;
            itsReplySize += theSize - theHeaderLength;
            if (outReply)
                outReply->append(reinterpret_cast<const char*>(itsReceive.payload()) + theHeaderLength,
                                 theSize - theHeaderLength);
            if (theReply.status & qvNetObjectHeader::kLast) return theReply.error == 0;
        }
    }

    bool echo() { return request(qvNResTestConnection::kType, itsEcho); }

    // The payload size of the last request's reply, over all its chunks.
    std::uint64_t replySize() const { return itsReplySize; }

private:
    std::unique_ptr<qvNetPacketLayer> itsLayer;
    qvNetPacketBuffer itsSend{30010};
    qvNetPacketBuffer itsReceive{30010};
    std::uint32_t itsNextId = 0;
    std::uint64_t itsReplySize = 0;
    int itsReadTimeout = 30000;
    std::string itsEcho;
};

// One round trip per iteration; a failed one ends the run with an error.
template <typename RoundTrip>
void runRoundTrips(benchmark::State& ioState, RoundTrip inRoundTrip) {
    for (auto _ : ioState) {
        if (!inRoundTrip()) {
            ioState.SkipWithError("round trip failed");
            break;
        }
    }
    ioState.SetItemsProcessed(ioState.iterations());
}

}  // namespace qvbench
