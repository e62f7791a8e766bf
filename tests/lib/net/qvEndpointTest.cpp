// Socket endpoints over loopback (TCP on 127.0.0.1 and ::1, UDP, Unix-domain) and the buffered
// operations of the base class over an in-memory transport.

#include "net/qvIPEndpoint.h"
#include "net/qvLocalAddresses.h"
#include "net/qvTCPEndpoint.h"
#include "net/qvUDPEndpoint.h"

#include "foundation/qvException.h"
#include "foundation/qvTimer.h"
#include "runtime/qvEvent.h"
#include "runtime/qvThread.h"
#include "support/qvTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the network endpoints against real loopback peers first and then drives the base class
// alone through a scripted transport. The socket tests mostly start from connectPair, which
// listens on a port the kernel picks, connects to it and accepts, all on one thread; sendText and
// readText then move bytes through the buffered write, flush and readExact path. Stop tests share
// one event between the endpoints and a helper thread that sets it after a delay, so the event has
// to outlive both. The buffer tests use qvMemoryEndpoint, whose netRead and netWrite record what
// the base class asks of its transport, so buffering shows in the number and size of those calls.
// Elapsed-time checks use wide margins to tolerate a busy machine.
constexpr std::int32_t kTestTimeout = 5000;

// A port of 127.0.0.1 held by a socket that is bound and never listens: a connect to it is
// refused. A port only found free could be taken by another test's listener before the connect,
// or be the connect's own (a TCP self-connect); one held this way can be neither.
class RefusingPort {
public:
    // Binds to port 0 so that the kernel picks a free port, then reads the choice back with
    // getsockname. If a step fails, itsPort keeps its initial 0, which the test using it checks
    // for before connecting.
    RefusingPort() : itsSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in theAddress{};
        theAddress.sin_family = AF_INET;
        theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t theLength = sizeof theAddress;
        if (itsSocket >= 0 && ::bind(itsSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0 &&
            ::getsockname(itsSocket, reinterpret_cast<sockaddr*>(&theAddress), &theLength) == 0)
            itsPort = ntohs(theAddress.sin_port);
    }
    ~RefusingPort() {
        // Closing the descriptor gives the port up, so the object has to live as long as refusals
        // are expected from it.
        if (itsSocket >= 0) ::close(itsSocket);
    }
    // A copy would hold the same descriptor and close it a second time, by then perhaps belonging
    // to another socket.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return itsPort; }

private:
    int itsSocket;
    std::uint16_t itsPort = 0;
};

// Runs a function on a thread of its own (with its own nudge pipe, unlike a plain std::thread).
class qvFunctionThread : public qvThread {
public:
    // Only stores the body; nothing runs until start() is called.
    explicit qvFunctionThread(std::function<void()> inBody) : qvThread(nullptr), itsBody(std::move(inBody)) {}
    // Joins here because run() uses itsBody, which is destroyed right after this destructor body.
    // The bodies also capture local variables of the tests by reference, so a thread must not
    // outlive its test.
    ~qvFunctionThread() override { join(); }

protected:
    void run() override { itsBody(); }

private:
    std::function<void()> itsBody;
};

// Returns the local port in host byte order, or 0 if the socket's address can't be read. A family
// other than AF_INET is read as IPv6, so it must not be given a Unix-domain socket.
std::uint16_t boundPort(int inSocket) {
    // sockaddr_storage is large enough and suitably aligned for either family, which is not known
    // until getsockname has filled it.
    sockaddr_storage theAddress{};
    socklen_t theLength = sizeof theAddress;
    if (::getsockname(inSocket, reinterpret_cast<sockaddr*>(&theAddress), &theLength) != 0) return 0;
    if (theAddress.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&theAddress)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&theAddress)->sin6_port);
}

// A TCP port that nothing listens on right now (both families).
std::uint16_t freePort() {
    // Listens on port 0 of ::1 and reports the port the kernel chose. The probe is local, so the
    // caller gets the number after it has been destroyed and can then listen on that port itself.
    // A result of 0 means that no port was found.
    qvTCPEndpoint theProbe(nullptr, kTestTimeout);
    if (theProbe.startListen(0, qvIPv6("::1")) != 0) return 0;
    return boundPort(theProbe.getListenSockets().front());
}

// A connected pair over loopback: the client connects, the listener accepts.
struct Connection {
    // Owns the three endpoints of one connection. Members are destroyed in reverse order: the
    // accepted end first, then the client, then the listener.
    std::unique_ptr<qvTCPEndpoint> itsListener;
    std::unique_ptr<qvTCPEndpoint> itsClient;
    std::unique_ptr<qvNetEndpoint> itsServer;
    std::uint16_t itsPort = 0;
};

// Works on a single thread because the kernel completes the TCP handshake for a listening socket
// before accept is called, so connect returns without anyone accepting yet. The checks are EXPECT
// because ASSERT needs a function returning void; a failure therefore still returns a Connection,
// and callers must test itsServer for null before using it.
Connection connectPair(const char* inAddress, qvEvent* inStop = nullptr, std::int32_t inTimeout = kTestTimeout) {
    Connection theConnection;
    theConnection.itsListener = std::make_unique<qvTCPEndpoint>(inStop, inTimeout);
    EXPECT_EQ(theConnection.itsListener->startListen(0, qvIPv6(inAddress)), 0);
    // Without a listening socket there is no port to read; the client and the server stay null and
    // the port stays 0.
    if (theConnection.itsListener->getListenSockets().empty()) return theConnection;
    theConnection.itsPort = boundPort(theConnection.itsListener->getListenSockets().front());
    theConnection.itsClient = std::make_unique<qvTCPEndpoint>(inStop, inTimeout);
    EXPECT_EQ(theConnection.itsClient->connect(qvIPv6(inAddress), theConnection.itsPort), 0);
    // accept() hands over a raw pointer that the caller owns, so it goes straight into the
    // unique_ptr.
    theConnection.itsServer.reset(theConnection.itsListener->accept());
    EXPECT_NE(theConnection.itsServer, nullptr);
    return theConnection;
}

// The text always comes back with inCount characters; whatever a failed read did not fill is still
// NUL. Callers therefore check outResult as well as the text.
std::string readText(qvNetEndpoint& inEndpoint, std::uint32_t inCount, std::uint16_t& outResult) {
    std::string theText(inCount, '\0');
    outResult = inEndpoint.readExact(theText.data(), inCount);
    return theText;
}

// write() may only collect the bytes in the buffer, so the flush is what makes them reach the
// peer. A failing ASSERT leaves this function only, not the test that called it.
void sendText(qvNetEndpoint& inEndpoint, const std::string& inText) {
    ASSERT_EQ(inEndpoint.write(inText.data(), static_cast<std::uint32_t>(inText.size())), 0);
    ASSERT_EQ(inEndpoint.flush(), 0);
}

// --- TCP over both loopback families ------------------------------------------------------------

class qvTCPLoopbackTest : public ::testing::TestWithParam<const char*> {};

// Follows one connection from accept to the peer's close, once for each address family.
TEST_P(qvTCPLoopbackTest, ConnectAcceptExchangeAndPeerClose) {
    Connection theConnection = connectPair(GetParam());
    ASSERT_NE(theConnection.itsServer, nullptr);
    qvNetEndpoint& theServer = *theConnection.itsServer;
    qvTCPEndpoint& theClient = *theConnection.itsClient;

    EXPECT_TRUE(theServer.isOpen());
    EXPECT_EQ(theServer.getKind(), qvNetEndpoint::kKindStream);
    EXPECT_NE(dynamic_cast<qvTCPEndpoint*>(&theServer), nullptr);
    // Both sides pass through qvIPv6 and toString, so the comparison holds for the IPv4 and the
    // IPv6 parameter without a separate expected text.
    EXPECT_EQ(theServer.getRemoteAddress().toString(true), qvIPv6(GetParam()).toString(true));
    EXPECT_EQ(theClient.getRemotePort(), theConnection.itsPort);
    EXPECT_TRUE(theClient.getLocalAddress().isLoopback());

    sendText(theClient, "hello over loopback");
    // Starts at a value other than success, so that a result that was never assigned would fail
    // the check below.
    std::uint16_t theResult = 1;
    EXPECT_EQ(readText(theServer, 19, theResult), "hello over loopback");
    EXPECT_EQ(theResult, 0);
    sendText(theServer, "and back");
    EXPECT_EQ(readText(theClient, 8, theResult), "and back");
    EXPECT_EQ(theResult, 0);
    // The counters are seen from the server's end: it read the 19 characters of the greeting and
    // wrote the 8 of the reply.
    EXPECT_EQ(theServer.getBytesRead(), 19u);
    EXPECT_EQ(theServer.getBytesWritten(), 8u);

    theClient.close();
    EXPECT_FALSE(theClient.isOpen());
    char theByte;
    // An orderly close by the peer ends a read that still needs bytes with kResultBroken, not with
    // a short success or a time-out.
    EXPECT_EQ(theServer.readExact(&theByte, 1), qvNetEndpoint::kResultBroken);
    // A closed endpoint reports itself as such.
    std::uint32_t theLength = 1;
    EXPECT_EQ(theClient.read(&theByte, theLength), qvNetEndpoint::kResultNotOpen);
}

// Replies go out in frames: no end of a connection may hold a frame back for an acknowledgement,
// and what is written while more is to come arrives with the write that ends it.
TEST_P(qvTCPLoopbackTest, BothEndsSendWithoutNagleAndMoreToComeArrivesWhole) {
    // The option is read from the sockets themselves, on the accepting and the connecting end,
    // because each end sets it for its own socket.
    Connection theConnection = connectPair(GetParam());
    ASSERT_NE(theConnection.itsServer, nullptr);
    auto* theServer = dynamic_cast<qvIPEndpoint*>(theConnection.itsServer.get());
    ASSERT_NE(theServer, nullptr);
    for (const int theSocket : {theServer->getSocket(), theConnection.itsClient->getSocket()}) {
        int theValue = 0;
        socklen_t theLength = sizeof theValue;
        ASSERT_EQ(::getsockopt(theSocket, IPPROTO_TCP, TCP_NODELAY, &theValue, &theLength), 0);
        EXPECT_NE(theValue, 0) << theSocket;
    }
    // The flag has to be on before the first flush and off before the second, so that the second
    // write is the one that ends the message.
    theServer->setMoreToCome(true);
    sendText(*theServer, std::string(30006, 'a'));
    theServer->setMoreToCome(false);
    sendText(*theServer, "end");
    std::uint16_t theResult = 1;
    // One read for 30006 + 3 = 30009 bytes has to return both writes in order, with nothing left
    // behind.
    EXPECT_EQ(readText(*theConnection.itsClient, 30009, theResult), std::string(30006, 'a') + "end");
    EXPECT_EQ(theResult, 0);
    // Held back with nothing after it: the push sends it.
    theServer->setMoreToCome(true);
    sendText(*theServer, "alone");
    theServer->setMoreToCome(false);
    theServer->pushHeldBack();
    EXPECT_EQ(readText(*theConnection.itsClient, 5, theResult), "alone");
    EXPECT_EQ(theResult, 0);
}

TEST_P(qvTCPLoopbackTest, ReadTimesOutWith258) {
    // The 200 goes to the listener and the client, yet the read is timed on the accepted endpoint,
    // so the test relies on accept passing the listener's time-out on.
    Connection theConnection = connectPair(GetParam(), nullptr, 200);
    ASSERT_NE(theConnection.itsServer, nullptr);
    char theByte;
    const qvTimer theTimer;
    EXPECT_EQ(theConnection.itsServer->readExact(&theByte, 1), qvNetEndpoint::kResultTimedOut);
    // The lower bound shows that the read really waited and allows for coarse timers; the upper
    // one lies below kTestTimeout, so a wait of 5000 would fail.
    EXPECT_GE(theTimer.elapsed(), 150u);
    EXPECT_LT(theTimer.elapsed(), 4000u);
    // Time-out 0 only looks.
    theConnection.itsServer->setTimeout(0);
    EXPECT_EQ(theConnection.itsServer->readExact(&theByte, 1), qvNetEndpoint::kResultTimedOut);
}

// Each TEST_P above runs twice, with the address as GetParam().
INSTANTIATE_TEST_SUITE_P(Loopback, qvTCPLoopbackTest, ::testing::Values("127.0.0.1", "::1"));

// --- the stop event -----------------------------------------------------------------------------

TEST(qvIPEndpointTest, StopEventEndsBlockedReadAndAccept) {
    // Declared before the endpoints and the threads that point to it, so it is destroyed after
    // them.
    qvSingleEvent theStop;
    // Without a time-out, only the event can end the waits below; if it failed to, the test would
    // hang instead of passing by accident.
    Connection theConnection = connectPair("127.0.0.1", &theStop, qvNetEndpoint::kNoTimeout);
    ASSERT_NE(theConnection.itsServer, nullptr);

    // The event is set from a second thread because this one is blocked in the read. Waiting with
    // no event serves as a plain delay that gives the read time to block.
    qvFunctionThread theSetter([&theStop]() {
        qvThread::waitForEvent(150, nullptr);
        theStop.set();
    });
    theSetter.start();
    const qvTimer theTimer;
    char theByte;
    EXPECT_EQ(theConnection.itsServer->readExact(&theByte, 1), qvNetEndpoint::kResultStopped);
    EXPECT_LT(theTimer.elapsed(), 4000u);
    theSetter.join();

    // A set event ends the next wait at once; cleared, the accept blocks until it is set again.
    EXPECT_EQ(theConnection.itsListener->accept(), nullptr);
    // The event stays set after ending a wait, so without this the next accept would return at
    // once and prove nothing about blocking.
    theStop.clear();
    qvFunctionThread theSecondSetter([&theStop]() {
        qvThread::waitForEvent(150, nullptr);
        theStop.set();
    });
    theSecondSetter.start();
    const qvTimer theAcceptTimer;
    EXPECT_EQ(theConnection.itsListener->accept(), nullptr);
    // The lower bound tells a blocked accept from one that returned immediately, since both give a
    // null pointer.
    EXPECT_GE(theAcceptTimer.elapsed(), 100u);
    EXPECT_LT(theAcceptTimer.elapsed(), 4000u);
    theSecondSetter.join();

    // A connect gives up too.
    qvTCPEndpoint theLate(&theStop, qvNetEndpoint::kNoTimeout);
    // The event is still set from the second thread. The listener is still open on this port, so
    // the stop is what keeps this connect from succeeding.
    EXPECT_EQ(theLate.connect(qvIPv6("127.0.0.1"), theConnection.itsPort), qvNetEndpoint::kResultStopped);
    EXPECT_FALSE(theLate.isOpen());
}

// Bytes that have arrived are read without a wait, yet a stop asked for before comes first and
// leaves them for the next read.
TEST(qvIPEndpointTest, ArrivedBytesAreTakenAtOnceUnlessAStopWasAsked) {
    // Outlives the connection, whose endpoints keep a pointer to it.
    qvSingleEvent theStop;
    Connection theConnection = connectPair("127.0.0.1", &theStop);
    ASSERT_NE(theConnection.itsServer, nullptr);
    auto* theServer = dynamic_cast<qvIPEndpoint*>(theConnection.itsServer.get());
    ASSERT_NE(theServer, nullptr);
    theServer->setTimeout(0);
    sendText(*theConnection.itsClient, "abc");
    // With time-out 0 the endpoint does not wait for data, so the test waits here until the bytes
    // are at the server's socket. Otherwise the read below could run before they arrive.
    ASSERT_EQ(qvThread::select(theServer->getSocket(), qvThread::kSelectRead, kTestTimeout), qvThread::kSelectRead);

    char theBytes[8] = {};
    std::uint32_t theLength = sizeof theBytes;
    theStop.set();
    // Calls netRead directly, so the result comes from the transport and not from bytes already in
    // the base class's buffer.
    EXPECT_EQ(theServer->netRead(theBytes, theLength), qvNetEndpoint::kResultStopped);
    EXPECT_EQ(theLength, 0u);
    // Takes the stop back; the same three bytes must still be waiting in the socket.
    theStop.testAndReset();
    // The length is both input and output: the stopped read set it to 0, so the capacity has to be
    // given again before each call.
    theLength = sizeof theBytes;
    EXPECT_EQ(theServer->netRead(theBytes, theLength), qvNetEndpoint::kResultOK);
    EXPECT_EQ(std::string(theBytes, theLength), "abc");
    // Time-out 0 with nothing left only looks.
    theLength = sizeof theBytes;
    EXPECT_EQ(theServer->netRead(theBytes, theLength), qvNetEndpoint::kResultTimedOut);
    EXPECT_EQ(theLength, 0u);
}

TEST(qvIPEndpointTest, AcceptTimesOutAndNeedsListeningSockets) {
    // The same null pointer stands for two cases: first there is no socket to wait on, then there
    // is one and the 100 runs out with no connection made.
    qvTCPEndpoint theListener(nullptr, 100);
    EXPECT_EQ(theListener.accept(), nullptr);
    ASSERT_EQ(theListener.startListen(0, qvIPv6("127.0.0.1")), 0);
    EXPECT_EQ(theListener.accept(), nullptr);
}

// --- connecting ---------------------------------------------------------------------------------

TEST(qvIPEndpointTest, ConnectFailures) {
    // Kept for the whole test, since the port refuses only while this object holds it.
    const RefusingPort theRefusing;
    const std::uint16_t thePort = theRefusing.port();
    ASSERT_NE(thePort, 0);
    qvTCPEndpoint theClient(nullptr, kTestTimeout);
    // A refusal is reported as kResultNotOpen and leaves the endpoint closed but reusable, as the
    // further connects on the same object show.
    EXPECT_EQ(theClient.connect(qvIPv6("127.0.0.1"), thePort), qvNetEndpoint::kResultNotOpen);
    EXPECT_FALSE(theClient.isOpen());
    EXPECT_EQ(theClient.connectToHost("127.0.0.1", 0), qvNetEndpoint::kResultNotOpen);
    // An IPv4 address is not resolvable as IPv6.
    theClient.setFamily(AF_INET6);
    EXPECT_EQ(theClient.connect(qvIPv6("127.0.0.1"), thePort), qvNetEndpoint::kResultNotOpen);
}

TEST(qvIPEndpointTest, ConnectToHostResolvesNamesAndLiterals) {
    const std::uint16_t thePort = freePort();
    ASSERT_NE(thePort, 0);
    qvTCPEndpoint theListener(nullptr, kTestTimeout);
    // An unset address listens on both families, which the loop needs: its hosts include an IPv4
    // and an IPv6 literal.
    ASSERT_EQ(theListener.startListen(thePort, qvIPv6()), 0);

    for (const char* theHost : {"localhost", "127.0.0.1", "::1"}) {
        SCOPED_TRACE(theHost);
        qvTCPEndpoint theClient(nullptr, kTestTimeout);
        EXPECT_EQ(theClient.connectToHost(theHost, thePort), 0);
        // Accepting in each round takes that round's connection off the queue, so the next round
        // gets its own and not a leftover.
        std::unique_ptr<qvNetEndpoint> theServer(theListener.accept());
        ASSERT_NE(theServer, nullptr);
        EXPECT_TRUE(theServer->getRemoteAddress().isLoopback());
    }

    std::vector<qvIPv6> theAddresses;
    EXPECT_EQ(qvIPEndpoint::resolveHost("localhost", theAddresses), 0);
    ASSERT_FALSE(theAddresses.empty());
    EXPECT_TRUE(theAddresses.front().isLoopback());
    EXPECT_EQ(qvIPEndpoint::resolveHost("", theAddresses), qvNetEndpoint::kResultNotOpen);
    // A null host is treated as a programming error and throws, while a name that can't be
    // resolved comes back as a result code.
    EXPECT_THROW(qvIPEndpoint::getAddressInfo(nullptr), qvException);
    std::string theName;
    EXPECT_EQ(qvIPEndpoint::reverseLookup(qvIPv6(), theName), qvNetEndpoint::kResultFailed);
}

TEST(qvIPEndpointTest, ListeningGivesOneSocketPerFamily) {
    const std::uint16_t thePort = freePort();
    ASSERT_NE(thePort, 0);
    {
        // The inner scope ends this endpoint's hold on the port before the IPv4 endpoint below
        // listens on the same number.
        qvTCPEndpoint theBoth(nullptr, kTestTimeout);
        ASSERT_EQ(theBoth.startListen(thePort, qvIPv6()), 0);
        // An unset address with no family chosen opens one IPv4 and one IPv6 socket, both on the
        // requested port.
        EXPECT_EQ(theBoth.getListenSockets().size(), 2u);
        EXPECT_EQ(theBoth.getLocalPort(), thePort);
        // Both families reach the same endpoint.
        for (const char* theAddress : {"127.0.0.1", "::1"}) {
            qvTCPEndpoint theClient(nullptr, kTestTimeout);
            EXPECT_EQ(theClient.connect(qvIPv6(theAddress), thePort), 0);
            // One accept() watches both listening sockets, so the caller needn't know which family
            // the client used.
            std::unique_ptr<qvNetEndpoint> theServer(theBoth.accept());
            EXPECT_NE(theServer, nullptr);
        }
        theBoth.close();
        EXPECT_TRUE(theBoth.getListenSockets().empty());
    }
    qvTCPEndpoint theIPv4(nullptr, kTestTimeout);
    theIPv4.setFamily(AF_INET);
    ASSERT_EQ(theIPv4.startListen(thePort, qvIPv6()), 0);
    // Choosing a family beforehand limits the same unset address to a single socket.
    EXPECT_EQ(theIPv4.getListenSockets().size(), 1u);
    // The port is taken now: a second endpoint cannot bind it.
    qvTCPEndpoint theSecond(nullptr, kTestTimeout);
    theSecond.setFamily(AF_INET);
    // theIPv4 is still listening at this point, which is what makes the second bind fail.
    EXPECT_EQ(theSecond.startListen(thePort, qvIPv6()), qvNetEndpoint::kResultFailed);
}

// --- writes that cannot go out ------------------------------------------------------------------

TEST(qvIPEndpointTest, WriteToAPeerThatStopsReadingFailsOrStops) {
    // One chunk is 1 << 20 = 1048576 bytes. That is far beyond the endpoint's own buffer, so the
    // writes reach the socket and fill the kernel's buffers on both ends, as the server never
    // reads.
    const std::vector<char> theChunk(1 << 20, 'x');
    {
        Connection theConnection = connectPair("127.0.0.1");
        ASSERT_NE(theConnection.itsServer, nullptr);
        // Limits how long a write may make no progress; it is set well below kTestTimeout so that
        // the test ends early.
        theConnection.itsClient->setWriteStallLimit(300);
        std::uint16_t theResult = 0;
        const qvTimer theTimer;
        // The first writes succeed while the kernel still has room, so the loop goes on until one
        // fails. The bound of 512 chunks, or 512 MiB, keeps it from running forever if none does.
        for (int i = 0; i < 512 && theResult == 0; ++i)
            theResult = theConnection.itsClient->write(theChunk.data(), static_cast<std::uint32_t>(theChunk.size()));
        EXPECT_EQ(theResult, qvNetEndpoint::kResultBroken);
        EXPECT_LT(theTimer.elapsed(), 20000u);
    }
    {
        qvSingleEvent theStop;
        Connection theConnection = connectPair("127.0.0.1", &theStop);
        ASSERT_NE(theConnection.itsServer, nullptr);
        // Declared after the event and the connection, so its destructor joins the thread before
        // either of them goes away.
        qvFunctionThread theSetter([&theStop]() {
            qvThread::waitForEvent(300, nullptr);
            theStop.set();
        });
        theSetter.start();
        std::uint16_t theResult = 0;
        for (int i = 0; i < 512 && theResult == 0; ++i)
            theResult = theConnection.itsClient->write(theChunk.data(), static_cast<std::uint32_t>(theChunk.size()));
        // The same blocked write now ends because of the event, and the distinct code lets a
        // caller tell a requested stop from a stuck peer.
        EXPECT_EQ(theResult, qvNetEndpoint::kResultStopped);
    }
}

// --- descriptors above the select() limit -------------------------------------------------------

TEST(qvIPEndpointTest, WaitsWorkOnDescriptorsAbove1023) {
    // Uses up the low descriptor numbers. select() can only represent descriptors below
    // FD_SETSIZE, usually 1024, so a wait built on it could not handle the sockets opened
    // afterwards.
    std::vector<int> theFillers;
    const int theNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(theNull, 0);
    while (theFillers.size() < 1100) {
        // dup returns the lowest free number, so the copies climb steadily and close the gaps on
        // the way up.
        const int theCopy = ::dup(theNull);
        if (theCopy < 0) break;
        theFillers.push_back(theCopy);
        if (theCopy > 1030) break;
    }
    // Fails if the process may not open enough descriptors, since the sockets below would then get
    // low numbers and the test would show nothing.
    ASSERT_GT(theFillers.back(), 1030);
    {
        // The sockets are opened and closed inside this scope, while the fillers still occupy the
        // low numbers.
        Connection theConnection = connectPair("127.0.0.1", nullptr, 200);
        ASSERT_NE(theConnection.itsServer, nullptr);
        EXPECT_GT(dynamic_cast<qvIPEndpoint&>(*theConnection.itsServer).getSocket(), 1023);
        char theByte;
        // Checks both outcomes of a wait on a high descriptor: first the time-out with nothing
        // sent, then data arriving.
        EXPECT_EQ(theConnection.itsServer->readExact(&theByte, 1), qvNetEndpoint::kResultTimedOut);
        sendText(*theConnection.itsClient, "z");
        EXPECT_EQ(theConnection.itsServer->readExact(&theByte, 1), 0);
        EXPECT_EQ(theByte, 'z');
    }
    for (const int theCopy : theFillers) ::close(theCopy);
    ::close(theNull);
}

// --- Unix-domain sockets ------------------------------------------------------------------------

TEST(qvIPEndpointTest, LocalSocketsConnectAcceptAndCleanUp) {
    qvtest::TempDir theDirectory;
    const std::string thePath = theDirectory.file("control.sock");
    qvTCPEndpoint theListener(nullptr, kTestTimeout);
    ASSERT_EQ(theListener.startListenLocal(thePath.c_str()), 0);
    struct stat theStat {};
    ASSERT_EQ(::stat(thePath.c_str(), &theStat), 0);
    EXPECT_TRUE(S_ISSOCK(theStat.st_mode));
    // Only the owner may read or write the socket file, whatever umask the test runs under.
    EXPECT_EQ(theStat.st_mode & 0777, 0600u);

    // Covers a connect with a limited wait and one without any limit.
    for (const std::int32_t theTimeout : {kTestTimeout, qvNetEndpoint::kNoTimeout}) {
        qvTCPEndpoint theClient(nullptr, theTimeout);
        ASSERT_EQ(theClient.connectLocal(thePath.c_str()), 0);
        // A Unix-domain peer has no IP address; the endpoint reports the IPv4 loopback address for
        // it, so code that asks for the remote address sees a local peer.
        EXPECT_EQ(theClient.getRemoteAddress().toString(true), "127.0.0.1");
        std::unique_ptr<qvNetEndpoint> theServer(theListener.accept());
        ASSERT_NE(theServer, nullptr);
        sendText(theClient, "local");
        std::uint16_t theResult = 1;
        EXPECT_EQ(readText(*theServer, 5, theResult), "local");
        EXPECT_EQ(theResult, 0);
    }
    qvTCPEndpoint theStray(nullptr, kTestTimeout);
    // A missing path gives kResultFailed, unlike a refused TCP connect, which gives
    // kResultNotOpen.
    EXPECT_EQ(theStray.connectLocal(theDirectory.file("missing.sock").c_str()), qvNetEndpoint::kResultFailed);

    theListener.close();
    // Closing the listener also removes the socket file, which the kernel does not do by itself.
    EXPECT_FALSE(std::filesystem::exists(thePath));
    // The base class has no local sockets.
    qvUDPEndpoint theDatagram(nullptr, kTestTimeout);
    // The qualified name bypasses virtual dispatch, so the base implementation runs whatever the
    // derived class does.
    EXPECT_EQ(theDatagram.qvNetEndpoint::connectLocal(thePath.c_str()), qvNetEndpoint::kResultNotSupported);
}

// --- UDP ----------------------------------------------------------------------------------------

TEST(qvIPEndpointTest, DatagramsReadOnlyAfterSendingAndOnlyFromThePeer) {
    // The peers are plain sockets, so the test decides exactly who sends what. The stranger is
    // never bound; the kernel gives it a port of its own on its first send, so its datagrams
    // differ from the server's by port alone.
    const int theServer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int theStranger = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(theServer, 0);
    ASSERT_GE(theStranger, 0);
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(theServer, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress), 0);
    const std::uint16_t thePort = boundPort(theServer);

    qvUDPEndpoint theClient(nullptr, 2000);
    EXPECT_EQ(theClient.getKind(), qvNetEndpoint::kKindDatagram);
    ASSERT_EQ(theClient.connect(qvIPv6("127.0.0.1"), thePort), 0);
    char theBuffer[64];
    std::uint32_t theLength = sizeof theBuffer;
    // Connecting a datagram endpoint sends nothing, so there can be no answer to wait for and the
    // read is refused at once.
    EXPECT_EQ(theClient.read(theBuffer, theLength), qvNetEndpoint::kResultReadBeforeSend);
    EXPECT_TRUE(theClient.setRemoteAddress(qvIPv6("127.0.0.1")));

    sendText(theClient, "ping");
    sockaddr_in theFrom{};
    socklen_t theFromLength = sizeof theFrom;
    // Besides the payload, this yields the client's own address in theFrom, which the sends below
    // need to reach it.
    ASSERT_EQ(::recvfrom(theServer, theBuffer, sizeof theBuffer, 0, reinterpret_cast<sockaddr*>(&theFrom),
                         &theFromLength),
              4);
    EXPECT_EQ(std::string(theBuffer, 4), "ping");
    // A stranger's datagram arrives first and is dropped; the server's answer is read.
    ASSERT_EQ(::sendto(theStranger, "evil", 4, 0, reinterpret_cast<sockaddr*>(&theFrom), theFromLength), 4);
    ASSERT_EQ(::sendto(theServer, "pong", 4, 0, reinterpret_cast<sockaddr*>(&theFrom), theFromLength), 4);
    theLength = sizeof theBuffer;
    // A single read has to skip the first queued datagram and return the second, not fail on it or
    // report an empty result.
    ASSERT_EQ(theClient.read(theBuffer, theLength), 0);
    EXPECT_EQ(std::string(theBuffer, theLength), "pong");
    // Nothing else comes: the read ends with the time-out.
    ASSERT_EQ(::sendto(theStranger, "more", 4, 0, reinterpret_cast<sockaddr*>(&theFrom), theFromLength), 4);
    theClient.setTimeout(200);
    theLength = sizeof theBuffer;
    // The stranger's datagram wakes the wait but does not count as data, so the caller sees a
    // time-out.
    EXPECT_EQ(theClient.read(theBuffer, theLength), qvNetEndpoint::kResultTimedOut);

    std::uint16_t theTTL = 0;
    EXPECT_EQ(theClient.setTTL(17), 0);
    EXPECT_EQ(theClient.getTTL(theTTL), 0);
    EXPECT_EQ(theTTL, 17);
    ::close(theServer);
    ::close(theStranger);
}

TEST(qvIPEndpointTest, StreamEndpointsRefuseARemoteAddress) {
    // Never connected, so it has neither a remote address nor a socket; that is why getTTL below
    // reports kResultNotOpen.
    qvTCPEndpoint theStream(nullptr, kTestTimeout);
    EXPECT_FALSE(theStream.setRemoteAddress(qvIPv6("10.0.0.1")));
    EXPECT_FALSE(theStream.getRemoteAddress().isSet());
    std::uint16_t theTTL = 0;
    EXPECT_EQ(theStream.getTTL(theTTL), qvNetEndpoint::kResultNotOpen);
    // newEndpoint creates an unopened endpoint of the same concrete class with the time-out it is
    // given, and the caller owns it.
    std::unique_ptr<qvNetEndpoint> theNew(theStream.newEndpoint(nullptr, 7));
    EXPECT_NE(dynamic_cast<qvTCPEndpoint*>(theNew.get()), nullptr);
    EXPECT_EQ(theNew->getTimeout(), 7);
    EXPECT_FALSE(theNew->isOpen());
}

// --- interfaces ---------------------------------------------------------------------------------

TEST(qvIPEndpointTest, InterfacesAndLocalAddresses) {
    bool theLoopbackFound = false;
    for (const qvNetInterface& theInterface : qvIPEndpoint::getInterfaces(true, true)) {
        EXPECT_TRUE(theInterface.itsAddress.isIPv4());
        if (theInterface.itsAddress.toString(true) == "127.0.0.1") {
            theLoopbackFound = true;
            // An IPv4 address takes the last 32 of the 128 bits, so its prefix is counted from 96:
            // 96 + 8 = 104.
            EXPECT_EQ(theInterface.itsPrefixLength, 104);  // /8 over the 128-bit form
        }
    }
    EXPECT_TRUE(theLoopbackFound);

    qvLocalAddresses theLocal;
    theLocal.update();
    // update() leaves loopback addresses out, although the interface list above contains one.
    for (const qvIPv6& theAddress : theLocal.getAddresses()) EXPECT_FALSE(theAddress.isLoopback());

    qvLocalAddresses theList;
    // The list is filled by hand so that the expected answers don't depend on the machine. The
    // unset entry in front must be passed over by each lookup.
    theList.getAddresses() = {qvIPv6(), qvIPv6("127.0.0.1"), qvIPv6("2001:db8::7"), qvIPv6("192.0.2.9")};
    qvIPv6 theFound;
    ASSERT_TRUE(theList.getFirstIPv4(theFound, false));
    EXPECT_EQ(theFound.toString(true), "192.0.2.9");
    ASSERT_TRUE(theList.getFirstIPv4(theFound, true));
    EXPECT_EQ(theFound.toString(true), "127.0.0.1");
    ASSERT_TRUE(theList.getFirstAddress(theFound, false));
    EXPECT_EQ(theFound.toString(true), "2001:db8::7");

    qvLocalAddresses theOther;
    // Nothing has been put into theOther yet, so there is no common address to find.
    EXPECT_FALSE(theList.findFirstIn(theOther, theFound, false, true));
    theOther.getAddresses() = {qvIPv6("192.0.2.9"), qvIPv6("2001:db8::7")};
    ASSERT_TRUE(theList.findFirstIn(theOther, theFound, false, false));
    EXPECT_EQ(theFound.toString(true), "2001:db8::7");
    // With the third argument true the IPv6 match is passed over and the common IPv4 address is
    // returned.
    ASSERT_TRUE(theList.findFirstIn(theOther, theFound, true, false));
    EXPECT_EQ(theFound.toString(true), "192.0.2.9");

    // The count is compared with its value beforehand because other code in the process may
    // already be using the library. Each start needs its own stop to bring it back.
    const std::int32_t theUsers = getNetworkLibraryCount();
    EXPECT_TRUE(startNetworkLibrary());
    EXPECT_EQ(getNetworkLibraryCount(), theUsers + 1);
    EXPECT_TRUE(stopNetworkLibrary());
    EXPECT_EQ(getNetworkLibraryCount(), theUsers);
}

// --- buffered operations over an in-memory transport --------------------------------------------

// Serves reads from scripted pieces (a piece is bytes, or a result code) and records writes.
class qvMemoryEndpoint : public qvNetEndpoint {
public:
    // itsKind belongs to the base class, so it is assigned in the body; an initializer list can't
    // initialize an inherited member.
    explicit qvMemoryEndpoint(std::int32_t inKind = kKindStream) : qvNetEndpoint(nullptr, kTestTimeout) {
        itsKind = inKind;
    }

    // One step of the script. A result other than 0 takes precedence, and the bytes of such a
    // piece are never delivered.
    struct Piece {
        std::string itsBytes;
        std::uint16_t itsResult = 0;
    };
    std::deque<Piece> itsIncoming;
    std::vector<std::string> itsWrites;
    // Holds the length passed to each netRead, which shows whether the base class asked for the
    // caller's count or for a whole buffer.
    std::vector<std::uint32_t> itsReadRequests;
    // While this is not 0, each netWrite fails with it and records nothing.
    std::uint16_t itsWriteResult = 0;

    std::uint16_t connect(const qvIPv6&, std::uint16_t) override { return kResultNotSupported; }
    std::uint16_t connectToHost(const char*, std::uint16_t) override { return kResultNotSupported; }
    std::uint16_t startListen(std::uint16_t, const qvIPv6&) override { return kResultNotSupported; }
    qvNetEndpoint* accept() override { return nullptr; }
    std::uint16_t close() override { return 0; }
    bool isOpen() const override { return true; }
    qvNetEndpoint* newEndpoint(qvEvent*, std::int32_t) override { return new qvMemoryEndpoint(itsKind); }

    // Adds one entry per call, so a test can see where the base class split or joined the data.
    std::uint16_t netWrite(const void* inData, std::uint32_t inLength) override {
        if (itsWriteResult) return itsWriteResult;
        itsWrites.emplace_back(static_cast<const char*>(inData), inLength);
        return 0;
    }
    std::uint16_t netRead(void* outBuffer, std::uint32_t& ioLength) override {
        itsReadRequests.push_back(ioLength);
        // An exhausted script reports a time-out at once without waiting, which keeps these tests
        // fast.
        if (itsIncoming.empty()) {
            ioLength = 0;
            return kResultTimedOut;
        }
        Piece& thePiece = itsIncoming.front();
        if (thePiece.itsResult) {
            // Copied before pop_front, because thePiece refers to the element being removed.
            const std::uint16_t theResult = thePiece.itsResult;
            itsIncoming.pop_front();
            ioLength = 0;
            return theResult;
        }
        // Returns data from one piece at most, as a stream socket may return less than was asked
        // for. With 300 bytes queued and 100 requested, 100 are delivered and 200 stay at the
        // front for the next call.
        const std::uint32_t theCount = std::min<std::uint32_t>(ioLength, static_cast<std::uint32_t>(thePiece.itsBytes.size()));
        std::memcpy(outBuffer, thePiece.itsBytes.data(), theCount);
        thePiece.itsBytes.erase(0, theCount);
        if (thePiece.itsBytes.empty()) itsIncoming.pop_front();
        ioLength = theCount;
        return 0;
    }
};

TEST(qvNetEndpointTest, LargeReadsBypassTheBufferAndSmallReadsAreServedFromIt) {
    qvMemoryEndpoint theEndpoint;
    theEndpoint.itsIncoming.push_back({std::string(6000, 'a')});
    std::vector<char> theBuffer(10240);
    std::uint32_t theLength = 6000;
    ASSERT_EQ(theEndpoint.read(theBuffer.data(), theLength), 0);
    EXPECT_EQ(theLength, 6000u);
    // The transport was asked for exactly the caller's 6000 bytes, so they went into the caller's
    // memory and none remained in the buffer.
    EXPECT_EQ(theEndpoint.itsReadRequests, std::vector<std::uint32_t>{6000});
    EXPECT_EQ(theEndpoint.getReadPending(), 0u);

    theEndpoint.itsIncoming.push_back({std::string(300, 'b')});
    theLength = 100;
    ASSERT_EQ(theEndpoint.read(theBuffer.data(), theLength), 0);
    EXPECT_EQ(theLength, 100u);
    // For 100 bytes the base class asks for a whole buffer of 10240, receives the 300 that are
    // there, hands out 100 and keeps 200.
    EXPECT_EQ(theEndpoint.itsReadRequests.back(), 10240u);
    // Counts what came from the transport, 6000 + 300, and not the 6100 handed to the caller so
    // far.
    EXPECT_EQ(theEndpoint.getBytesRead(), 6300u);
    theLength = 250;
    ASSERT_EQ(theEndpoint.read(theBuffer.data(), theLength), 0);
    // A read is answered from the buffer alone while that holds anything: 250 are wanted, 200 are
    // returned, and the transport is not asked again. A caller needing the full count uses
    // readExact.
    EXPECT_EQ(theLength, 200u);
    EXPECT_EQ(theEndpoint.itsReadRequests.size(), 2u);
}

TEST(qvNetEndpointTest, WritesUpToHalfTheBufferAreCollected) {
    qvMemoryEndpoint theEndpoint;
    // Exactly half of the 10240-byte buffer, the largest write that is still collected.
    const std::string theHalf(5120, 'h');
    ASSERT_EQ(theEndpoint.write(theHalf.data(), 5120), 0);
    EXPECT_TRUE(theEndpoint.itsWrites.empty());
    EXPECT_EQ(theEndpoint.getWritePending(), 5120u);
    // One byte over half goes straight to the transport, but the pending 5120 must go out first or
    // the stream would be out of order. That makes two writes.
    const std::string theLarger(5121, 'L');
    ASSERT_EQ(theEndpoint.write(theLarger.data(), 5121), 0);
    ASSERT_EQ(theEndpoint.itsWrites.size(), 2u);
    EXPECT_EQ(theEndpoint.itsWrites[0], theHalf);
    EXPECT_EQ(theEndpoint.itsWrites[1], theLarger);
    // 5120 + 5121 = 10241.
    EXPECT_EQ(theEndpoint.getBytesWritten(), 10241u);

    // Writes that no longer fit flush what is pending first.
    ASSERT_EQ(theEndpoint.write(theHalf.data(), 5120), 0);
    ASSERT_EQ(theEndpoint.write(theHalf.data(), 5120), 0);
    // The two halves fill the buffer exactly without a flush; this single byte no longer fits and
    // pushes the 10240 out as one write.
    ASSERT_EQ(theEndpoint.write("x", 1), 0);
    EXPECT_EQ(theEndpoint.itsWrites.size(), 3u);
    EXPECT_EQ(theEndpoint.itsWrites[2].size(), 10240u);
    ASSERT_EQ(theEndpoint.flush(), 0);
    EXPECT_EQ(theEndpoint.itsWrites.back(), "x");

    // A failed flush discards the pending bytes.
    ASSERT_EQ(theEndpoint.write("lost", 4), 0);
    theEndpoint.itsWriteResult = qvNetEndpoint::kResultBroken;
    EXPECT_EQ(theEndpoint.flush(), qvNetEndpoint::kResultBroken);
    // The bytes are gone after the failure, so flushing again would not send them a second time.
    EXPECT_EQ(theEndpoint.getWritePending(), 0u);
}

TEST(qvNetEndpointTest, BufferSizeZeroBypassesTheBuffers) {
    qvMemoryEndpoint theEndpoint;
    theEndpoint.setBufferSize(0);
    ASSERT_EQ(theEndpoint.write("1", 1), 0);
    // With no buffer, the byte reaches the transport without a flush.
    EXPECT_EQ(theEndpoint.itsWrites.size(), 1u);
    theEndpoint.itsIncoming.push_back({"abc"});
    char theBuffer[8];
    std::uint32_t theLength = 1;
    ASSERT_EQ(theEndpoint.read(theBuffer, theLength), 0);
    // The request is the caller's own length, not a larger one meant to fill a buffer.
    EXPECT_EQ(theEndpoint.itsReadRequests.back(), 1u);

    theEndpoint.setBufferSize(10240);
    EXPECT_EQ(theEndpoint.getBufferSize(), 10240u);
    ASSERT_EQ(theEndpoint.write("2", 1), 0);
    // Still the one write from before: with a buffer again, the second byte is held back.
    EXPECT_EQ(theEndpoint.itsWrites.size(), 1u);
    // Enlarged while a byte is pending, which must survive the change. Half the new size is 10240,
    // so the 10000 bytes are collected and 1 + 10000 = 10001 are pending; with the previous size
    // they would have gone out directly.
    theEndpoint.setBufferSize(20480);
    ASSERT_EQ(theEndpoint.write(std::string(10000, 'w').data(), 10000), 0);
    EXPECT_EQ(theEndpoint.itsWrites.size(), 1u);
    EXPECT_EQ(theEndpoint.getWritePending(), 10001u);
}

TEST(qvNetEndpointTest, ReadExactCollectsPiecesWithinTheTimeout) {
    qvMemoryEndpoint theEndpoint;
    // Without a buffer each piece reaches readExact through a transport read of its own.
    theEndpoint.setBufferSize(0);
    // Two, two and one bytes make up the five requested, so readExact has to keep reading after a
    // short result.
    theEndpoint.itsIncoming = {{"ab"}, {"cd"}, {"e"}};
    char theBuffer[8] = {};
    ASSERT_EQ(theEndpoint.readExact(theBuffer, 5), 0);
    EXPECT_EQ(std::string(theBuffer, 5), "abcde");
    // The time-out set on the endpoint must read the same after the call, however many reads it
    // took.
    EXPECT_EQ(theEndpoint.getTimeout(), kTestTimeout);

    // What does not arrive ends the read with the transport's time-out, and the time-out is
    // restored.
    theEndpoint.setTimeout(0);
    theEndpoint.itsIncoming = {{"xy"}};
    // Two of five bytes arrive and then the script is empty. A partial result counts as failure,
    // so the caller can't rely on the buffer holding the full count.
    EXPECT_EQ(theEndpoint.readExact(theBuffer, 5), qvNetEndpoint::kResultTimedOut);
    EXPECT_EQ(theEndpoint.getTimeout(), 0);
    // An error in the middle of the data ends the read with that same code, so a stop isn't
    // mistaken for a time-out.
    theEndpoint.itsIncoming = {{"x"}, {"", qvNetEndpoint::kResultStopped}};
    EXPECT_EQ(theEndpoint.readExact(theBuffer, 5), qvNetEndpoint::kResultStopped);
}

TEST(qvNetEndpointTest, DatagramEndpointsReadOnlyAfterSending) {
    qvMemoryEndpoint theEndpoint(qvNetEndpoint::kKindDatagram);
    // The answer is available from the start, so the refusals below come from the base class's
    // rule and not from missing data.
    theEndpoint.itsIncoming.push_back({"answer"});
    char theBuffer[8];
    std::uint32_t theLength = sizeof theBuffer;
    EXPECT_EQ(theEndpoint.read(theBuffer, theLength), qvNetEndpoint::kResultReadBeforeSend);
    ASSERT_EQ(theEndpoint.write("q", 1), 0);
    theLength = sizeof theBuffer;
    // The write has only been collected so far. Nothing has been sent, so reading is still refused
    // until the flush.
    EXPECT_EQ(theEndpoint.read(theBuffer, theLength), qvNetEndpoint::kResultReadBeforeSend);
    ASSERT_EQ(theEndpoint.flush(), 0);
    theLength = sizeof theBuffer;
    // The flush has sent the request, and the first read afterwards delivers the queued answer.
    EXPECT_EQ(theEndpoint.read(theBuffer, theLength), 0);
    EXPECT_EQ(std::string(theBuffer, theLength), "answer");
    EXPECT_EQ(theEndpoint.handshakeAsServer(), qvNetEndpoint::kResultNotSupported);
}

}  // namespace
