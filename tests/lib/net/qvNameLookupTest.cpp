// Host texts and name lookups. The text operations run anywhere; the lookups run against a
// private resolver: the runner below re-executes this binary in a private mount and network
// namespace whose /etc/hosts and /etc/resolv.conf are test files (the real ones stay untouched),
// and the suites named qvIsolated* run only there.

#include "net/qvLookupThread.h"

#include "foundation/qvException.h"
#include "foundation/qvTimer.h"
#include "runtime/qvEvent.h"
#include "runtime/qvThread.h"
#include "support/qvTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Where the private resolver's name server lives: nothing answers there unless a test binds it.
constexpr const char* kSilentServer = "127.0.0.77";

constexpr const char* kPrivateHosts =
    "127.0.0.1 localhost\n"
    "::1 localhost ip6-localhost\n"
    "127.0.0.2 multi.qvtest\n"
    "127.0.0.3 multi.qvtest\n"
    "::1 multi.qvtest\n"
    "127.0.0.1 dual.qvtest\n"
    "::1 dual.qvtest\n"
    "127.0.0.2 qvsingle\n";

bool inIsolatedResolver() { return std::getenv("QV_ISOLATED_RESOLVER") != nullptr; }

class qvFunctionThread : public qvThread {
public:
    explicit qvFunctionThread(std::function<void()> inBody) : qvThread(nullptr), itsBody(std::move(inBody)) {}
    ~qvFunctionThread() override { join(); }

protected:
    void run() override { itsBody(); }

private:
    std::function<void()> itsBody;
};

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

}  // namespace

// --- host texts -------------------------------------------------------------------------------

TEST(qvNameLookup, ParseHostPortTable) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        std::uint16_t port;
    };
    const Case theCases[] = {
        {"host1", true, "host1", 1231},
        {"host1:80", true, "host1", 80},
        {"10.1.2.3", true, "10.1.2.3", 1231},
        {"10.1.2.3:4444", true, "10.1.2.3", 4444},
        {"[2001:db8::1]:4444", true, "2001:db8::1", 4444},
        {"[2001:db8::1]", true, "2001:db8::1", 1231},
        {"2001:db8::1", true, "2001:db8::1", 1231},  // unbracketed: the whole text is the host
        {"::1", true, "::1", 1231},
        {"host:65535", true, "host", 65535},
        {"host:65536", false, "", 0},
        {"host:8x", false, "", 0},
        {"host:", false, "", 0},
        {"a:b:c", false, "", 0},                // two colons and no address
        {"[2001:db8::1]4444", false, "", 0},    // the bracket must be followed by ':'
        {"[2001:db8::1]x:1", false, "", 0},
        {"[::1]:1]", false, "", 0},
        {"[::1", false, "", 0},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.text);
        std::string theHost = "unchanged";
        std::uint16_t thePort = 1231;
        ASSERT_EQ(qvNameLookuper::parseHostPort(theCase.text, theHost, thePort), theCase.ok);
        if (!theCase.ok) continue;
        EXPECT_EQ(theHost, theCase.host);
        EXPECT_EQ(thePort, theCase.port);
    }
}

TEST(qvNameLookup, SplitHostAndPortTable) {
    struct Case {
        const char* server;
        const char* address;
        const char* second;
        const char* host;      // null: an error with this text
        const char* addressOut;
        std::uint16_t port;
        const char* error;
    };
    const Case theCases[] = {
        {"ns1", "", "", "ns1.", "", 53, nullptr},
        {"ns1.example.com:5353", "10.0.0.1", "", "ns1.example.com.", "10.0.0.1", 5353, nullptr},
        {"ns1.example.com.", "", "alias.example.com", "ns1.example.com.", "", 53, nullptr},
        {"10.0.0.5:99", "", "", "10.0.0.5", "", 99, nullptr},
        {"[fd00::5]:99", "", "10.0.0.9", "fd00::5", "", 99, nullptr},
        {"", "", "", nullptr, "", 0, "Server name is missing."},
        {"ns1:99999", "", "", nullptr, "", 0, "\"ns1:99999\" is not a legal host name."},
        {"bad host", "", "", nullptr, "", 0, "\"bad host\" is not a legal host name."},
        {"a..b:7", "", "", nullptr, "", 0, "\"a..b\" is not a legal host name."},
        {"ns1", "", "no way", nullptr, "", 0, "\"no way\" is not a legal host name."},
        {"ns1", "ns2.example.com", "", nullptr, "", 0, "\"ns2.example.com\" is not a legal IP address."},
        {"ns1", "0.0.0.0", "", nullptr, "", 0, "\"0.0.0.0\" is not a legal IP address."},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.server);
        std::string theHost;
        qvIPv6 theAddress("10.9.9.9");
        std::uint16_t thePort = 0;
        if (!theCase.host) {
            const qvException theError = expectThrows([&] {
                qvNameLookuper::splitHostAndPort(theCase.server, theCase.address, theCase.second, 53, theHost,
                                                 theAddress, thePort);
            });
            EXPECT_EQ(theError.getCode(), 2049);
            EXPECT_STREQ(theError.what(), theCase.error);
            continue;
        }
        qvNameLookuper::splitHostAndPort(theCase.server, theCase.address, theCase.second, 53, theHost, theAddress,
                                         thePort);
        EXPECT_EQ(theHost, theCase.host);
        EXPECT_EQ(thePort, theCase.port);
        if (*theCase.addressOut)
            EXPECT_EQ(theAddress, qvIPv6(theCase.addressOut));
        else
            EXPECT_FALSE(theAddress.isSet());
    }
}

TEST(qvNameLookup, HostNameRecogniser) {
    EXPECT_TRUE(qvNameLookuper::isHostName("a-b.example_1.com."));
    EXPECT_FALSE(qvNameLookuper::isHostName(""));
    EXPECT_FALSE(qvNameLookuper::isHostName("."));
    EXPECT_FALSE(qvNameLookuper::isHostName("*.example.com"));
    EXPECT_TRUE(qvNameLookuper::isHostName(std::string(63, 'a') + ".com"));
    EXPECT_FALSE(qvNameLookuper::isHostName(std::string(64, 'a') + ".com"));
    EXPECT_TRUE(qvNameLookuper::isAddressText("::1"));
    EXPECT_TRUE(qvNameLookuper::isAddressText("192.0.2.1"));
    EXPECT_FALSE(qvNameLookuper::isAddressText("1.2.0.192.in-addr.arpa"));
    EXPECT_FALSE(qvNameLookuper::isAddressText("host"));
}

TEST(qvNameLookup, LiteralAddressesNeedNoThread) {
    std::vector<qvIPv6> theList{qvIPv6("10.0.0.1")};
    const std::uint32_t theThreads = qvThread::startedThreadsCount();
    qvNameLookuper::getAddresses("192.0.2.7", theList, nullptr, true);
    qvNameLookuper::getAddresses("2001:db8::7", theList, nullptr, true);
    EXPECT_EQ(qvThread::startedThreadsCount(), theThreads);
    ASSERT_EQ(theList.size(), 3u);
    EXPECT_EQ(theList[1], qvIPv6("192.0.2.7"));
    EXPECT_TRUE(theList[1].isIPv4());
    EXPECT_EQ(theList[2], qvIPv6("2001:db8::7"));
}

TEST(qvNameLookup, MalformedHostsRefusedBeforeLookup) {
    std::vector<qvIPv6> theList;
    qvException theError = expectThrows([&] { qvNameLookuper::getAddresses("", theList, nullptr, false); });
    EXPECT_EQ(theError.getCode(), 518);
    EXPECT_STREQ(theError.what(), "\"\" is not a legal hostname.");
    theError = expectThrows([&] { qvNameLookuper::getAddresses("qvsingle", theList, nullptr, true); });
    EXPECT_EQ(theError.getCode(), 518);
    EXPECT_STREQ(theError.what(), "You must enter a fully qualified host name for the server.");

    std::vector<std::string> theNames{"kept"};
    qvNameLookuper::getHostNames(qvIPv6(), theNames, nullptr);
    EXPECT_EQ(theNames, std::vector<std::string>{"kept"});
}

// A stopped lookup cancels its thread inside the resolver. That forced unwind starts in the C
// library, past AddressSanitizer, which then reports the frames it left as still poisoned: the
// sanitizer build leaves this one case to the plain build.
#ifdef __SANITIZE_ADDRESS__
constexpr const char* kCancelUnderSanitizer = "AddressSanitizer does not follow a thread through pthread_cancel";
const std::string kIsolatedExclusions = "-qvIsolatedNameLookupChild.StopEventEndsAHangingLookup";
#else
const std::string kIsolatedExclusions;
#endif

// Runs every qvIsolated* suite of this binary in a private mount and network namespace with the
// test's own /etc/hosts and /etc/resolv.conf.
TEST(qvNameLookup, IsolatedResolverSuites) {
    if (::geteuid() != 0) GTEST_SKIP() << "private namespaces need root";
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("hosts"), kPrivateHosts);
    qvtest::writeFile(theDir.file("resolv.conf"),
                      std::string("nameserver ") + kSilentServer + "\noptions timeout:30 attempts:1\n");
    char theSelf[4096] = {};
    const ssize_t theLength = ::readlink("/proc/self/exe", theSelf, sizeof theSelf - 1);
    ASSERT_GT(theLength, 0);
    const std::string theCommand =
        "timeout 240 unshare -mn sh -c 'ip link set lo up && mount --bind " + theDir.file("hosts") +
        " /etc/hosts && mount --bind " + theDir.file("resolv.conf") +
        " /etc/resolv.conf && exec env QV_ISOLATED_RESOLVER=1 " + std::string(theSelf) +
        " --gtest_filter=qvIsolated*" + kIsolatedExclusions + "' 2>&1";
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand(theCommand, &theStatus);
    if (theOutput.find("unshare failed") != std::string::npos) GTEST_SKIP() << theOutput;
    EXPECT_EQ(theStatus, 0) << theOutput;
    EXPECT_EQ(theOutput.find("[  SKIPPED ]"), std::string::npos) << theOutput;
    EXPECT_NE(theOutput.find("[  PASSED  ]"), std::string::npos) << theOutput;
}

// --- lookups in the private resolver ------------------------------------------------------------

class qvIsolatedNameLookupChild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inIsolatedResolver()) GTEST_FAIL() << "runs only inside qvNameLookup.IsolatedResolverSuites, which starts it";
    }
};

TEST_F(qvIsolatedNameLookupChild, ForwardLookupReplacesTheList) {
    std::vector<qvIPv6> theList{qvIPv6("10.0.0.1")};
    qvNameLookuper::getAddresses("multi.qvtest", theList, nullptr, true);
    std::vector<qvIPv6> theExpected{qvIPv6("127.0.0.2"), qvIPv6("127.0.0.3"), qvIPv6("::1")};
    std::sort(theList.begin(), theList.end());
    std::sort(theExpected.begin(), theExpected.end());
    EXPECT_EQ(theList, theExpected);

    // A single-label name resolves when no fully qualified name is demanded.
    const std::vector<qvIPv6> theSingle = qvNameLookuper::getAddresses("qvsingle");
    EXPECT_EQ(theSingle, std::vector<qvIPv6>{qvIPv6("127.0.0.2")});
}

TEST_F(qvIsolatedNameLookupChild, UnknownNameIsUnableToLocate) {
    std::vector<qvIPv6> theList{qvIPv6("10.0.0.1")};
    const qvException theError =
        expectThrows([&] { qvNameLookuper::getAddresses("nothere.qvtest", theList, nullptr, false); });
    EXPECT_EQ(theError.getCode(), 518);
    EXPECT_STREQ(theError.what(), "Unable to locate the server \"nothere.qvtest\".");
    EXPECT_EQ(theList, std::vector<qvIPv6>{qvIPv6("10.0.0.1")});
}

TEST_F(qvIsolatedNameLookupChild, ReverseLookup) {
    std::vector<std::string> theNames{"old"};
    qvNameLookuper::getHostNames(qvIPv6("127.0.0.3"), theNames, nullptr);
    EXPECT_EQ(theNames, std::vector<std::string>{"multi.qvtest"});

    const qvException theError =
        expectThrows([&] { qvNameLookuper::getHostNames(qvIPv6("127.0.0.9"), theNames, nullptr); });
    EXPECT_EQ(theError.getCode(), 516);
    EXPECT_STREQ(theError.what(), "Unable to locate the server \"127.0.0.9\".");
    EXPECT_EQ(theNames, std::vector<std::string>{"multi.qvtest"});
}

TEST_F(qvIsolatedNameLookupChild, StopEventEndsAHangingLookup) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << kCancelUnderSanitizer;
#endif
    // A name server that takes every query and never answers: the resolver would wait 30 s.
    const int theServer = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(theServer, 0);
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_port = htons(53);
    ::inet_pton(AF_INET, kSilentServer, &theAddress.sin_addr);
    ASSERT_EQ(::bind(theServer, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress), 0);

    qvSingleEvent theStop;
    qvFunctionThread theStopper([&theStop] {
        qvThread::waitForEvent(300, nullptr);
        theStop.set();
    });
    theStopper.start();
    std::vector<qvIPv6> theList{qvIPv6("10.0.0.1")};
    const qvTimer theTimer(1);
    const qvException theError =
        expectThrows([&] { qvNameLookuper::getAddresses("hangs.qvtest", theList, &theStop, false); });
    EXPECT_EQ(theError.getCode(), 257);
    EXPECT_STREQ(theError.what(), "");
    EXPECT_LT(theTimer.elapsed(), 10000u);
    EXPECT_EQ(theList, std::vector<qvIPv6>{qvIPv6("10.0.0.1")});
    theStopper.join();

    // A thread that has been asked to stop does not start a lookup at all.
    qvFunctionThread theStopped([&] {
        qvThread::getCurrentThread()->getStopEvent()->set();
        const qvException theInner =
            expectThrows([&] { qvNameLookuper::lookupAddresses("multi.qvtest", theList, nullptr); });
        EXPECT_EQ(theInner.getCode(), 257);
    });
    theStopped.start();
    theStopped.join();
    ::close(theServer);
}
