// The TLS policies, certificate policies and the TLS endpoint against `openssl s_server` on
// loopback, with a test CA and leaves made by `openssl req` / `openssl x509` for each run.

#include "support/qvLogCapture.h"
#include "net/qvCertificatePolicy.h"
#include "net/qvEndpointLineIO.h"
#include "net/qvOpenSSL.h"
#include "net/qvTCPEndpoint.h"
#include "net/qvTLSEndpoint.h"
#include "net/qvTLSPolicy.h"

#include "foundation/qvException.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvLog.h"
#include "foundation/qvTimer.h"
#include "runtime/qvEvent.h"
#include "runtime/qvThread.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using LogScope = qvtest::LogCapture;

// Program level L is logged at severity L + 2.
constexpr int severity(int inLevel) { return inLevel + 2; }

using qvtest::freePort;

// Tries one TCP connection to loopback and closes it at once, without a TLS hello. SServer polls
// with it to learn when its child is listening.
bool canConnect(std::uint16_t inPort) {
    const int theSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    theAddress.sin_port = htons(inPort);
    const bool theConnected = ::connect(theSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0;
    ::close(theSocket);
    return theConnected;
}

// The test PKI: a CA, leaves it signed, and two unrelated self-signed certificates.
class TestPKI {
public:
    // The CA has to come first: each leaf is signed with the ca.key and ca.pem that the first
    // command leaves in the directory.
    TestPKI() {
        // CA:TRUE and keyCertSign let this certificate act as an issuer; without them OpenSSL
        // would reject the chains built on it.
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
            " -days 30 -subj '/CN=Velmora Test CA' -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign");
        leaf("good", "localhost", "DNS:localhost", "30");
        // A life of -1 days puts the end date a day in the past, so the leaf has expired as soon
        // as it is made, while its name and issuer are right.
        leaf("expired", "localhost", "DNS:localhost", "-1");
        // Signed by the trusted CA and still valid, so the host name is the only thing wrong with
        // it.
        leaf("wrongname", "other.example", "DNS:other.example", "30");
        leaf("wildcard", "wildcard", "DNS:*.w.example", "30");
        selfSigned("pinned");
        selfSigned("stranger");
    }
    std::string path(const std::string& inName) const { return itsDir.file(inName); }
    std::string pem(const std::string& inName) const { return qvtest::readFile(path(inName + ".pem")); }
    const qvtest::TempDir& dir() const { return itsDir; }

private:
    // Runs a command inside the temporary directory, which is why the file names in the commands
    // are relative. Its error output is merged in, so the exception carries openssl's own message.
    void run(const std::string& inCommand) {
        int theStatus = -1;
        const std::string theOutput =
            qvtest::runCommand("cd '" + itsDir.str() + "' && " + inCommand + " 2>&1", &theStatus);
        // Throwing out of the constructor stops the suite's set-up, rather than letting tests run
        // with certificates that were never made.
        if (theStatus != 0) throw std::runtime_error(inCommand + ": " + theOutput);
    }
    // Makes a key and a signing request, then has the CA sign it. The alternative name goes
    // through an .ext file, because openssl x509 -req takes extensions from there and does not
    // copy them from the request by default.
    void leaf(const std::string& inName, const std::string& inCN, const std::string& inAltNames,
              const std::string& inDays) {
        qvtest::writeFile(path(inName + ".ext"), "subjectAltName=" + inAltNames + "\n");
        run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + inName +
            ".key -out " + inName + ".csr -subj '/CN=" + inCN + "'");
        run("openssl x509 -req -in " + inName + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days " + inDays +
            " -extfile " + inName + ".ext -out " + inName + ".pem");
    }
    // Such a certificate is its own issuer and is not in ca.pem, so no chain leads from it to the
    // test CA.
    void selfSigned(const std::string& inName) {
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + inName +
            ".key -out " + inName + ".pem -days 30 -subj '/CN=" + inName +
            ".example' -addext subjectAltName=DNS:" + inName + ".example");
    }

    qvtest::TempDir itsDir;
};

// One `openssl s_server -www` child on 127.0.0.1 and a free port; always killed and reaped.
class SServer {
public:
    // Starts the child and returns once its port answers, so a test can connect right after
    // construction.
    SServer(const TestPKI& inPKI, const std::string& inName) : itsPort(freePort()) {
        int thePipe[2];
        if (::pipe(thePipe) != 0) throw std::runtime_error("pipe");
        // The strings are built before the fork, so the child only makes plain system calls until
        // it becomes openssl; allocating there could hang if another thread held the heap's lock.
        const std::string theAccept = "127.0.0.1:" + std::to_string(itsPort);
        const std::string theCert = inPKI.path(inName + ".pem");
        const std::string theKey = inPKI.path(inName + ".key");
        itsPid = ::fork();
        if (itsPid == 0) {
            // Dies with the test process, even one that crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Its standard input stays open and silent, so the server never ends a session itself.
            ::dup2(thePipe[0], 0);
            const int theNull = ::open("/dev/null", O_WRONLY);
            ::dup2(theNull, 1);
            ::dup2(theNull, 2);
            ::execlp("openssl", "openssl", "s_server", "-accept", theAccept.c_str(), "-cert", theCert.c_str(), "-key",
                     theKey.c_str(), "-www", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(thePipe[0]);
        // The parent keeps the writing end for as long as the server lives; closing it earlier
        // would give the child an end of file on its input.
        itsInput = thePipe[1];
        // Waits at most 100 times 50 ms, about 5 seconds. It does not report a server that failed
        // to start; the test's own connect shows that.
        for (int i = 0; i < 100 && !canConnect(itsPort); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Asks with SIGTERM, gives the child 40 times 50 ms, about 2 seconds, and only then kills it.
    ~SServer() {
        ::kill(itsPid, SIGTERM);
        int theStatus = 0;
        // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has been reaped.
        for (int i = 0; i < 40 && ::waitpid(itsPid, &theStatus, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // If the loop has already reaped the child, this returns -1 and not 0, so no signal goes
        // to a pid that may belong to another process by now.
        if (::waitpid(itsPid, &theStatus, WNOHANG) == 0) {
            ::kill(itsPid, SIGKILL);
            ::waitpid(itsPid, &theStatus, 0);
        }
        ::close(itsInput);
    }
    std::uint16_t port() const { return itsPort; }

private:
    std::uint16_t itsPort;
    pid_t itsPid = -1;
    int itsInput = -1;
};

// The certificates are made once for the suite, as each takes openssl runs of its own. Tests that
// add files to the directory have to use names that are not taken.
class qvTLSTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The daemons ignore SIGPIPE; a test process must too when a peer goes away mid-write.
        ::signal(SIGPIPE, SIG_IGN);
        // Owned by the suite: deleted in TearDownTestSuite. If the constructor throws, gPKI stays
        // null.
        gPKI = new TestPKI();
    }
    static void TearDownTestSuite() {
        delete gPKI;
        gPKI = nullptr;
    }
    // Makes a new policy on each call that trusts the test CA's file, strict unless the caller
    // asks for another mode.
    static std::shared_ptr<qvTLSLocalPolicy> trustingCA(std::int32_t inMode = qvTLSLocalPolicy::kVerifyStrict) {
        return std::make_shared<qvTLSLocalPolicy>(inMode, gPKI->path("ca.pem"));
    }

    static TestPKI* gPKI;
};

TestPKI* qvTLSTest::gPKI = nullptr;

// A client on a thread of its own: every waiting thread needs its own nudge pipe, which a bare
// std::thread would share with the main thread.
class ClientThread : public qvThread {
public:
    // The thread starts in the constructor's body, after itsBody has been moved in, so run() finds
    // it ready.
    explicit ClientThread(std::function<void()> inBody) : itsBody(std::move(inBody)) { start(); }
    // The join has to be here and not be left to the base class: after this destructor itsBody is
    // gone, and the thread may still be running it. Destroying the object is therefore how the
    // tests wait for the client.
    ~ClientThread() override { join(); }

protected:
    void run() override { itsBody(); }

private:
    std::function<void()> itsBody;
};

// Runs the call and returns a copy of the qvException it throws, so a test can check both code and
// text. If nothing is thrown it records a failure and returns code 0, which the callers' checks
// reject too; other exception types pass through.
template <typename F>
qvException caught(F&& inCall) {
    try {
        inCall();
    } catch (const qvException& theException) {
        return theException;
    }
    ADD_FAILURE() << "no exception";
    return qvException(0);
}

TEST_F(qvTLSTest, GoodLeafConnectsAndCarriesLines) {
    const SServer theServer(*gPKI, "good");
    const LogScope theLog;
    qvTLSEndpoint theEndpoint(trustingCA(), nullptr, 5000);
    ASSERT_EQ(theEndpoint.connectToHost("localhost", theServer.port()), 0) << theLog->all();
    EXPECT_TRUE(theEndpoint.isOpen());
    EXPECT_EQ(theEndpoint.getRemotePort(), theServer.port());
    EXPECT_TRUE(theLog->contains("Connected a secure connection to \"localhost\" using "));
    // A second connect leaves the open connection alone.
    EXPECT_EQ(theEndpoint.connectToHost("localhost", theServer.port()), 516);
    EXPECT_TRUE(theEndpoint.isOpen());

    // A complete HTTP request: the request line, then an empty line that ends the headers. Without
    // the second, the server would go on waiting and send no page.
    ASSERT_EQ(qvEndpointLineIO::writeLine(theEndpoint, "GET / HTTP/1.0"), 0);
    ASSERT_EQ(qvEndpointLineIO::writeLine(theEndpoint, ""), 0);
    ASSERT_EQ(theEndpoint.flush(), 0);
    char theLine[200];
    // Goes in as the size of the buffer and comes back as the length of the line.
    std::uint32_t theLength = sizeof theLine;
    bool theComplete = false;
    ASSERT_EQ(qvEndpointLineIO::readLine(theEndpoint, theLine, theLength, theComplete), 0);
    EXPECT_TRUE(theComplete);
    EXPECT_STREQ(theLine, "HTTP/1.0 200 ok");
    // "HTTP/1.0 200 ok" has 8 + 1 + 3 + 1 + 2 = 15 characters; neither the line end nor the
    // terminating null is counted.
    EXPECT_EQ(theLength, 15u);

    EXPECT_EQ(theEndpoint.close(), 0);
    EXPECT_FALSE(theEndpoint.isOpen());
    // After the close, reading and writing must report 515 instead of reaching for the connection
    // that is gone.
    std::uint32_t theCount = sizeof theLine;
    EXPECT_EQ(theEndpoint.netRead(theLine, theCount), 515);
    EXPECT_EQ(theEndpoint.netWrite("x", 1), 515);
}

TEST_F(qvTLSTest, StrictPolicyRefusesWithTheReason) {
    struct Case {
        const char* leaf;
        const char* reason;
    };
    // The first two fail on one point each, the date and the name. The third is outside the CA and
    // names another host as well; the chain is the finding that gets logged.
    const Case kCases[] = {
        {"expired", "certificate has expired"},
        {"wrongname", "The certificate does not name the host \"localhost\""},
        {"stranger", "self-signed certificate"},
    };
    for (const Case& theCase : kCases) {
        const SServer theServer(*gPKI, theCase.leaf);
        const LogScope theLog;
        qvTLSEndpoint theEndpoint(trustingCA(), nullptr, 5000);
        EXPECT_EQ(theEndpoint.connectToHost("localhost", theServer.port()), 516) << theCase.leaf;
        EXPECT_FALSE(theEndpoint.isOpen());
        // The level matters as much as the text: a refusal is logged at level 1, which is severity
        // 3.
        EXPECT_EQ(theLog->severityOf(std::string("Failed to verify certificate in strict mode: ") + theCase.reason),
                  severity(1))
            << theLog->all();
        EXPECT_TRUE(theLog->contains("Failing on a secure connection: Failed to verify the presented certificate."));

        // The permissive policy logs the same finding at level 5 and connects.
        const LogScope thePermissiveLog;
        // Connects to the same server, so both policies judge the same certificate and only the
        // mode differs. Here the finding has severity 7.
        qvTLSEndpoint thePermissive(trustingCA(qvTLSLocalPolicy::kVerifyPermissive), nullptr, 5000);
        EXPECT_EQ(thePermissive.connectToHost("localhost", theServer.port()), 0) << theCase.leaf;
        EXPECT_EQ(thePermissiveLog->severityOf(std::string("Failed to verify certificate in permissive mode: ") +
                                               theCase.reason),
                  severity(5));
    }
}

TEST_F(qvTLSTest, PinnedCertificateIsAcceptedAndAnotherRefused) {
    const SServer theServer(*gPKI, "pinned");
    {
        const LogScope theLog;
        qvTLSEndpoint theEndpoint(trustingCA(), nullptr, 5000);
        // Pinning has to come before the connect: on an open endpoint it throws, as the end of
        // this block shows.
        theEndpoint.pinCertificate(gPKI->pem("pinned"));
        // Pinning replaces the policy that checks the certificate, even though the endpoint was
        // made with a strict one.
        EXPECT_EQ(theEndpoint.getCertPolicy()->getModeName(), "pinned mode");
        EXPECT_EQ(theEndpoint.connectToHost("localhost", theServer.port()), 0) << theLog->all();
        // The failed strict check before the comparison is only a level-5 line.
        EXPECT_EQ(theLog->severityOf("Failed to verify certificate in pinned mode: "), severity(5));
        // Refused with 261 while the connection is open, and the connection survives the refusal.
        const qvException theOpen = caught([&] { theEndpoint.pinCertificate(gPKI->pem("pinned")); });
        EXPECT_EQ(theOpen.getCode(), 261);
        EXPECT_TRUE(theEndpoint.isOpen());
    }
    {
        const LogScope theLog;
        qvTLSEndpoint theEndpoint(trustingCA(), nullptr, 5000);
        // The server presents "pinned" while the endpoint expects "stranger", so only the
        // comparison can tell them apart: both are self-signed.
        theEndpoint.pinCertificate(gPKI->pem("stranger"));
        EXPECT_EQ(theEndpoint.connectToHost("localhost", theServer.port()), 516);
        EXPECT_EQ(theLog->severityOf("Failed to verify certificate in pinned mode: The presented certificate did "
                                     "not match the pinned certificate."),
                  severity(1));
    }
    qvTLSEndpoint theEndpoint(trustingCA(), nullptr, 5000);
    // Text that holds no certificate fails here already, before there is any connection.
    const qvException theBad = caught([&] { theEndpoint.pinCertificate("no certificate here"); });
    EXPECT_EQ(theBad.getCode(), 516);
    EXPECT_STREQ(theBad.what(), "Failed to verify certificate in pinned mode: Failed to parse a certificate for pinning.");
}

TEST_F(qvTLSTest, StalledHandshakeTimesOut) {
    // A port that takes the TCP connection (the kernel's backlog) but never answers the hello.
    const int theListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(theListener, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress), 0);
    ASSERT_EQ(::listen(theListener, 4), 0);
    socklen_t theLength = sizeof theAddress;
    ::getsockname(theListener, reinterpret_cast<sockaddr*>(&theAddress), &theLength);

    const LogScope theLog;
    qvTLSEndpoint theEndpoint(trustingCA(), nullptr, 300);
    const qvTimer theTimer;
    // Connecting by address leaves out name resolution, so the 300 ms are spent on the handshake.
    // 258 is the time-out, unlike the 257 that a stop event gives.
    EXPECT_EQ(theEndpoint.connect(qvIPv6("127.0.0.1"), ntohs(theAddress.sin_port)), 258);
    EXPECT_LT(theTimer.elapsed(), 3000u);
    // A little under 300, to allow for coarse timers; a connect that failed at once would not
    // reach it.
    EXPECT_GE(theTimer.elapsed(), 250u);
    EXPECT_FALSE(theEndpoint.isOpen());
    EXPECT_TRUE(theLog->contains("Failing on a secure connection: Error waiting on a socket."));
    ::close(theListener);
}

// No request is sent, so the server has nothing to answer and the read waits until the stop event
// is set. It must then return 257.
TEST_F(qvTLSTest, StopEventEndsAWaitingRead) {
    const SServer theServer(*gPKI, "good");
    qvSingleEvent theStop;
    qvTLSEndpoint theEndpoint(trustingCA(), &theStop, -1);
    ASSERT_EQ(theEndpoint.connectToHost("localhost", theServer.port()), 0);
    // A plain std::thread is enough here, because it sleeps and sets the event but never waits on
    // one itself.
    std::thread theStopper([&theStop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        theStop.set();
    });
    const qvTimer theTimer;
    char theBuffer[100];
    std::uint32_t theCount = sizeof theBuffer;
    EXPECT_EQ(theEndpoint.netRead(theBuffer, theCount), 257);
    // Joined before the test ends: destroying a std::thread that is still joinable would terminate
    // the program.
    theStopper.join();
    EXPECT_LT(theTimer.elapsed(), 5000u);
}

// Whatever step a connect is in when the stop event is set, it ends then, not at the time-out:
// the TCP connection to a full backlog, which the peer never completes, and the handshake with
// a peer that takes the connection and never answers.
TEST_F(qvTLSTest, StopEventEndsEveryStepOfAConnect) {
    qvtest::SilentListener theUnanswered;
    qvtest::SilentListener theFull;
    ASSERT_NE(theUnanswered.port(), 0);
    ASSERT_NE(theFull.port(), 0);
    ASSERT_TRUE(theFull.fillBacklog());
    // The second case uses a TLS endpoint but stalls before TLS begins; the third completes the
    // TCP connection and stalls in the handshake.
    const struct {
        const char* name;
        bool tls;
        std::uint16_t port;
    } kCases[] = {
        {"TCP, never completed", false, theFull.port()},
        {"TLS, never completed", true, theFull.port()},
        {"TLS, handshake never answered", true, theUnanswered.port()},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.name);
        qvSingleEvent theStop;
        // Held by the base type, so the plain and the TLS endpoint go through the same call and
        // the same checks.
        std::unique_ptr<qvNetEndpoint> theEndpoint;
        if (theCase.tls)
            theEndpoint = std::make_unique<qvTLSEndpoint>(trustingCA(), &theStop, 20000);
        else
            theEndpoint = std::make_unique<qvTCPEndpoint>(&theStop, 20000);
        // The wait has no event to end it, so it simply takes 300 ms. The thread is declared after
        // theStop and thus joined before it is destroyed, even if a check fails.
        ClientThread theStopper([&theStop] {
            qvThread::waitForEvent(300, nullptr);
            theStop.set();
        });
        const qvTimer theTimer;
        EXPECT_EQ(theEndpoint->connectToHost("localhost", theCase.port), 257);
        // The lower bound shows that the connect really waited for the event; the upper one lies
        // far below the time-out of 20000, so that can't have ended it.
        EXPECT_GE(theTimer.elapsed(), 250u);
        EXPECT_LT(theTimer.elapsed(), 5000u);
        EXPECT_FALSE(theEndpoint->isOpen());
    }
}

TEST_F(qvTLSTest, UnresolvableHostGives518) {
    qvTLSEndpoint theEndpoint(trustingCA(), nullptr, 3000);
    // The .invalid domain is reserved and never resolves. A name that isn't found has its own
    // code, 518, apart from the 516 of a failed connection.
    EXPECT_EQ(theEndpoint.connectToHost("no-such-host.invalid", 443), 518);
    EXPECT_FALSE(theEndpoint.isOpen());
}

TEST_F(qvTLSTest, UnsupportedAndIdleOperations) {
    qvTLSEndpoint theEndpoint(trustingCA(), nullptr, 1000);
    // TLS endpoints don't work over local sockets: connecting and listening both give 517.
    EXPECT_EQ(theEndpoint.connectLocal("/tmp/x"), 517);
    EXPECT_EQ(theEndpoint.startListenLocal("/tmp/x"), 517);
    EXPECT_FALSE(theEndpoint.setRemoteAddress(qvIPv6("127.0.0.1")));
    // An endpoint that isn't listening returns null from accept().
    EXPECT_EQ(theEndpoint.accept(), nullptr);
    EXPECT_EQ(theEndpoint.close(), 0);
    // The caller owns the new endpoint. It starts closed and takes the time-out it is given, 10,
    // not the 1000 of the endpoint that made it.
    std::unique_ptr<qvNetEndpoint> theNew(theEndpoint.newEndpoint(nullptr, 10));
    EXPECT_FALSE(theNew->isOpen());
    EXPECT_EQ(theNew->getTimeout(), 10);
}

TEST_F(qvTLSTest, ListenerAcceptsOurOwnClient) {
    auto theServerPolicy = std::make_shared<qvTLSServerPolicy>(gPKI->path("good.pem"), gPKI->path("good.key"));
    const std::uint16_t thePort = freePort();
    // The short time-out keeps the accept without a client quick; it is raised to 5000 before the
    // real client comes.
    qvTLSEndpoint theListener(theServerPolicy, nullptr, 300);
    ASSERT_EQ(theListener.startListen(thePort, qvIPv6("127.0.0.1")), 0);
    // Nobody connecting ends the accept, not the listening.
    EXPECT_EQ(theListener.accept(), nullptr);

    theListener.setTimeout(5000);
    const LogScope theLog;
    std::string theClientLine;
    // Starts at 1, so a client that never got as far as connecting can't look like a success.
    std::uint16_t theClientResult = 1;
    // Held by a pointer so that reset() can wait for the thread at a chosen moment.
    auto theClient = std::make_unique<ClientThread>([&] {
        qvTLSEndpoint theEndpoint(trustingCA(), nullptr, 5000);
        theClientResult = theEndpoint.connectToHost("localhost", thePort);
        if (theClientResult != 0) return;
        qvEndpointLineIO::writeLine(theEndpoint, "hello from the client");
        theEndpoint.flush();
        char theLine[100];
        std::uint32_t theLength = sizeof theLine;
        bool theComplete = false;
        if (qvEndpointLineIO::readLine(theEndpoint, theLine, theLength, theComplete) == 0) theClientLine = theLine;
        theEndpoint.close();
    });
    std::unique_ptr<qvNetEndpoint> theAccepted(theListener.accept());
    // Waits for the client first, so that its part of the log is there when the assertion below
    // prints it and leaves the test.
    if (!theAccepted) theClient.reset();
    ASSERT_NE(theAccepted, nullptr) << theLog->all();
    EXPECT_TRUE(theAccepted->isOpen());
    char theLine[100];
    std::uint32_t theLength = sizeof theLine;
    bool theComplete = false;
    EXPECT_EQ(qvEndpointLineIO::readLine(*theAccepted, theLine, theLength, theComplete), 0);
    EXPECT_STREQ(theLine, "hello from the client");
    EXPECT_EQ(qvEndpointLineIO::writeLine(*theAccepted, "hello from the server"), 0);
    EXPECT_EQ(theAccepted->flush(), 0);
    // This wait has to follow the flush, as the client is still reading its line, and precede the
    // checks below: the client thread writes both variables without a lock.
    theClient.reset();
    EXPECT_EQ(theClientResult, 0);
    EXPECT_EQ(theClientLine, "hello from the server");
    EXPECT_EQ(theAccepted->close(), 0);
    EXPECT_EQ(theListener.close(), 0);
}

TEST_F(qvTLSTest, ListensAndConnectsOverIPv6Addresses) {
    auto theServerPolicy = std::make_shared<qvTLSServerPolicy>(gPKI->path("good.pem"), gPKI->path("good.key"));
    const std::uint16_t thePort = freePort();
    const LogScope theLog;
    qvTLSEndpoint theListener(theServerPolicy, nullptr, 5000);
    ASSERT_EQ(theListener.startListen(thePort, qvIPv6("::1")), 0);
    // An IPv6 address is put in brackets, so that its colons can't be confused with the one before
    // the port.
    EXPECT_TRUE(theLog->contains("Listening for secure connection on \"[::1]:" + std::to_string(thePort) + "\""));

    // An address names no host of the certificate: only the pinned certificate lets it through.
    std::uint16_t theClientResult = 1;
    auto theClient = std::make_unique<ClientThread>([&] {
        qvTLSEndpoint theEndpoint(trustingCA(), nullptr, 5000);
        theEndpoint.pinCertificate(gPKI->pem("good"));
        theClientResult = theEndpoint.connect(qvIPv6("::1"), thePort);
    });
    std::unique_ptr<qvNetEndpoint> theAccepted(theListener.accept());
    // Joined before anything is checked, whether or not the accept worked, so theClientResult is
    // final and the log complete.
    theClient.reset();
    ASSERT_NE(theAccepted, nullptr) << theLog->all();
    EXPECT_EQ(theClientResult, 0) << theLog->all();
}

TEST_F(qvTLSTest, ClientPolicyConstruction) {
    const qvTLSLocalPolicy theDefault(qvTLSLocalPolicy::kVerifyStrict, "");
    EXPECT_EQ(theDefault.getVerifyMode(), 0);
    EXPECT_EQ(theDefault.getCAFile(), "");
    // Read from the OpenSSL context itself, so it shows the limit that connections really get:
    // nothing older than TLS 1.2.
    EXPECT_EQ(SSL_CTX_get_min_proto_version(theDefault.getContext().get()), TLS1_2_VERSION);
    EXPECT_EQ(defaultTLSLocalPolicy(), defaultTLSLocalPolicy());

    const std::string theMissing = gPKI->path("missing-ca.pem");
    // A CA file that can't be loaded is fatal to a strict policy, which throws 272; a permissive
    // one with the same path is still constructed.
    const qvException theStrict = caught([&] { qvTLSLocalPolicy(qvTLSLocalPolicy::kVerifyStrict, theMissing); });
    EXPECT_EQ(theStrict.getCode(), 272);
    EXPECT_EQ(std::string(theStrict.what()), "Certificate Authority file \"" + theMissing + "\" could not be loaded.");
    const qvTLSLocalPolicy thePermissive(qvTLSLocalPolicy::kVerifyPermissive, theMissing);
    EXPECT_EQ(thePermissive.getVerifyMode(), 1);

    // A directory of hashed certificates serves as the trust store.
    const std::string theDirectory = gPKI->path("cadir");
    std::filesystem::create_directory(theDirectory);
    std::filesystem::copy_file(gPKI->path("ca.pem"), theDirectory + "/ca.pem");
    int theStatus = -1;
    // OpenSSL looks certificates up in a directory by names made from a hash of the subject.
    // rehash creates those links; with ca.pem alone the CA would not be found.
    qvtest::runCommand("openssl rehash '" + theDirectory + "' 2>&1", &theStatus);
    ASSERT_EQ(theStatus, 0);
    const SServer theServer(*gPKI, "good");
    qvTLSEndpoint theEndpoint(std::make_shared<qvTLSLocalPolicy>(qvTLSLocalPolicy::kVerifyStrict, theDirectory),
                              nullptr, 5000);
    EXPECT_EQ(theEndpoint.connectToHost("localhost", theServer.port()), 0);
}

TEST_F(qvTLSTest, ServerPolicyConstruction) {
    const qvTLSServerPolicy theEmpty("", "");
    EXPECT_EQ(theEmpty.getVerifyMode(), 0);
    const qvTLSServerPolicy theGood(gPKI->path("good.pem"), gPKI->path("good.key"));
    // For a server policy getCAFile() returns the path of its own certificate.
    EXPECT_EQ(theGood.getCAFile(), gPKI->path("good.pem"));
    EXPECT_EQ(theGood.getPrivateKeyFile(), gPKI->path("good.key"));
    EXPECT_EQ(theGood.getProtocolVersion(), qvTLSLocalPolicy::TLSv1_2);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(theGood.getContext().get()), TLS1_2_VERSION);

    struct Case {
        std::string certificate;
        std::string key;
        const char* text;
    };
    // In the first case both files load but don't belong together. In the second the certificate
    // loads and the key is missing; in the third the certificate itself is missing, and that is
    // what gets reported.
    const Case kCases[] = {
        {gPKI->path("good.pem"), gPKI->path("pinned.key"), "Private key does not match certificate."},
        {gPKI->path("good.pem"), gPKI->path("missing.key"), "Failed to set private key."},
        {gPKI->path("missing.pem"), "", "Failed to set certificate."},
    };
    for (const Case& theCase : kCases) {
        const qvException theError = caught([&] { qvTLSServerPolicy(theCase.certificate, theCase.key); });
        EXPECT_EQ(theError.getCode(), 516);
        EXPECT_STREQ(theError.what(), theCase.text);
    }
}

TEST_F(qvTLSTest, CertificatePoliciesWithoutACertificate) {
    auto thePolicy = trustingCA();
    // Never connected, so it has no certificate from a peer. The test owns it and frees it at the
    // end.
    SSL* theSSL = thePolicy->newSSL();
    ASSERT_NE(theSSL, nullptr);
    {
        const LogScope theLog;
        CertPolicy_Strict theStrict(thePolicy);
        // The three policies answer a missing certificate differently: strict returns 516,
        // permissive logs it and returns 0, and the pinned one throws.
        EXPECT_EQ(theStrict.verify(theSSL, nullptr, "localhost"), 516);
        EXPECT_EQ(theLog->severityOf("Failed to verify certificate in strict mode: No certificate from server."),
                  severity(1));
    }
    {
        const LogScope theLog;
        CertPolicy_Permissive thePermissive(thePolicy);
        EXPECT_EQ(thePermissive.verify(theSSL, nullptr, "localhost"), 0);
        EXPECT_EQ(theLog->severityOf("Failed to verify certificate in permissive mode: No certificate from server."),
                  severity(5));
    }
    {
        const LogScope theLog;
        const qvOpenSSL::Certificate thePinned = qvOpenSSL::certificateFromPEM(gPKI->pem("pinned"));
        // The policy gets a copy with its own X509_free. Sharing the pointer of thePinned would
        // free the same certificate twice.
        CertPolicy_SelfSigned theSelfSigned(thePolicy, std::shared_ptr<X509>(X509_dup(thePinned.get()), X509_free));
        const qvException theError = caught([&] { theSelfSigned.verify(theSSL, nullptr, "localhost"); });
        EXPECT_EQ(theError.getCode(), 516);
        EXPECT_STREQ(theError.what(),
                     "Failed to verify certificate in pinned mode: Failing to encode the presented certificate.");
    }
    // The wildcard leaf verifies its names, not the chain, through the same host check.
    const qvOpenSSL::Certificate theWildcard = qvOpenSSL::certificateFromPEM(gPKI->pem("wildcard"));
    // The wildcard stands for exactly one label: "api" fits *.w.example, while "a.b" is two labels
    // and does not.
    EXPECT_TRUE(qvOpenSSL::certificateMatchesHost(theWildcard.get(), "api.w.example"));
    EXPECT_FALSE(qvOpenSSL::certificateMatchesHost(theWildcard.get(), "a.b.w.example"));
    SSL_free(theSSL);
}

}  // namespace
