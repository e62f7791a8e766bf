// The libcurl REST client and its retry loop against the stand-in, with tinyproxy as the proxy.

#include "http/qvCprClient.h"

#include "lib/http/qvHTTPTestSupport.h"
#include "lib/runtime/qvThreadTestSupport.h"
#include "support/qvCountingServer.h"
#include "support/qvTestSupport.h"
#include "support/qvTinyproxy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using qvtest::HTTPStandin;
using qvtest::readStep;
using qvtest::sendStep;
using qvtest::sleepStep;
using json = nlohmann::json;
using namespace qv::http;

// The Content-Length of 2 marks the end of the body without closing the connection, so another
// reply can follow on it.
const std::string kOK = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// One kept connection that answers each request with the next reply.
std::string replies(const std::vector<std::string>& inReplies) {
    // The outer array has one entry per connection and the inner one lists its steps in order:
    // replies({A, B}) gives one connection with read, send A, read, send B.
    json theSteps = json::array();
    for (const std::string& theReply : inReplies) {
        theSteps.push_back(readStep());
        theSteps.push_back(sendStep(theReply));
    }
    return json::array({theSteps}).dump();
}

std::string sameReplies(const std::string& inReply, std::size_t inCount) {
    return replies(std::vector<std::string>(inCount, inReply));
}

// Retries every response after a fixed delay; counts what it was asked.
class AlwaysRetry : public RetryStrategy {
public:
    // The delay is in seconds and applies between attempts after a response. A transfer that fails
    // without a response waits its own time, as FailedTransfersAreRetriedAfterASecond shows.
    AlwaysRetry(int inMaxRetries, std::uint32_t inDelaySeconds) : itsMaxRetries(inMaxRetries), itsDelay(inDelaySeconds) {}
    RetryDecision shouldRetry(const Response&) override {
        ++itsAsked;
        return {true, itsDelay};
    }
    // Counts retries, not attempts: a value of 4 allows five requests.
    int maxRetries() override { return itsMaxRetries; }
    // Atomic because a policy belongs to a client that several threads may use at once, as the
    // last test does.
    std::atomic<int> itsAsked{0};

private:
    int itsMaxRetries;
    std::uint32_t itsDelay;
};

// Uses the steady clock so that a change of the system time cannot upset the limits. The cast
// drops fractions: 1999.9 ms counts as 1999 and would miss a lower limit of 2000.
long millisecondsSince(std::chrono::steady_clock::time_point inStart) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inStart).count());
}

TEST(qvCprClient, HeadersParametersAndTheBearerToken) {
    // The reply writes retry-after in lower case and sends X-Twice two times in different case, to
    // show that lookup in the response headers ignores case and that repeated headers are joined
    // with a comma and a space.
    HTTPStandin theStandin(replies({"HTTP/1.1 200 OK\r\nretry-after: 3\r\nX-Twice: a\r\nx-twice: b\r\nContent-Length: 4\r\n\r\nbody"}));
    CprClient theClient("");
    theClient.setDefaultHeaders({{"Content-Type", "text/plain"}, {"X-Default", "d"}, {"X-Empty", ""}});
    Request theRequest;
    theRequest.url = theStandin.url("/p");
    // Differs from the default Content-Type in case as well as value. It has to replace the
    // default rather than go out beside it, which is why the whole request head is searched for
    // text/plain below.
    theRequest.headers = {{"content-type", "application/json"}};
    // The parameters go out in key order, not in the order given here: a before b, with the space
    // in "x y" sent as %20.
    theRequest.params = {{"b", "2"}, {"a", "x y"}};
    const Response theResponse = theClient.get(theRequest);
    EXPECT_EQ(theResponse.statusCode, 200);
    EXPECT_EQ(theResponse.body, "body");
    ASSERT_EQ(theResponse.headers.count("Retry-After"), 1u);
    EXPECT_EQ(theResponse.headers.at("Retry-After"), "3");
    EXPECT_EQ(theResponse.headers.at("X-TWICE"), "a, b");

    ASSERT_TRUE(theStandin.waitForRecords(1));
    const HTTPStandin::Received theReceived = theStandin.received()[0];
    EXPECT_EQ(theReceived.startLine(), "GET /p?a=x%20y&b=2 HTTP/1.1");
    EXPECT_EQ(theReceived.header("Content-Type"), "application/json");
    EXPECT_EQ(theReceived.head.find("text/plain"), std::string::npos) << theReceived.head;
    EXPECT_EQ(theReceived.header("X-Default"), "d");
    // An empty text alone would not prove that X-Empty was sent, so the flag reports whether the
    // header was present.
    bool theFound = false;
    EXPECT_EQ(theReceived.header("X-Empty", &theFound), "");
    EXPECT_TRUE(theFound);
    // The empty token still goes out as bearer authentication; no user agent of our own.
    EXPECT_EQ(qvStringUtils::trim(theReceived.header("Authorization", &theFound)), "Bearer");
    EXPECT_TRUE(theFound) << theReceived.head;
    // The flag is still true from the Authorization check, so this call has to clear it for the
    // next line to pass.
    theReceived.header("User-Agent", &theFound);
    EXPECT_FALSE(theFound) << theReceived.head;
}

TEST(qvCprClient, MethodsAndBodies) {
    // Five replies on one connection, one for each method that is expected to send something.
    HTTPStandin theStandin(sameReplies(kOK, 5));
    CprClient theClient("t0ken");
    Request theRequest;
    // The URL already carries a query, so the parameter must be joined with an ampersand: /m?x=1
    // and y=2 become /m?x=1&y=2.
    theRequest.url = theStandin.url("/m?x=1");
    theRequest.params = {{"y", "2"}};
    theRequest.body = "{}";
    theClient.post(theRequest);
    theClient.put(theRequest);
    theClient.patch(theRequest);
    // DELETE and GET go out without a body; the three calls above send {}.
    theRequest.body.clear();
    theClient.del(theRequest);
    theClient.get(theRequest);
    // A method the client does not know sends nothing.
    const Response theNothing = theClient.request(static_cast<Method>(7), theRequest);
    // Status 0 and an empty body are what the caller gets when no request was made; there is no
    // exception.
    EXPECT_EQ(theNothing.statusCode, 0);
    EXPECT_EQ(theNothing.body, "");
    ASSERT_TRUE(theStandin.waitForRecords(5));
    const auto theReceived = theStandin.received();
    const char* theLines[] = {"POST /m?x=1&y=2 HTTP/1.1", "PUT /m?x=1&y=2 HTTP/1.1", "PATCH /m?x=1&y=2 HTTP/1.1",
                              "DELETE /m?x=1&y=2 HTTP/1.1", "GET /m?x=1&y=2 HTTP/1.1"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(theReceived[i].startLine(), theLines[i]);
        EXPECT_EQ(theReceived[i].header("Authorization"), "Bearer t0ken");
    }
    EXPECT_EQ(theReceived[0].body, "{}");
    EXPECT_EQ(theReceived[2].body, "{}");
    // Even without a body, DELETE states a length of zero.
    EXPECT_EQ(theReceived[3].header("Content-Length"), "0");
    // Six calls, five records: the call with the unknown method left none.
    EXPECT_EQ(theReceived.size(), 5u);
}

TEST(qvCprClient, RetriesAskThePolicy) {
    struct Case {
        int maxRetries;  // -1: no policy
        std::size_t attempts;
    };
    for (const Case& theCase : {Case{-1, 1}, Case{0, 1}, Case{1, 2}, Case{4, 5}}) {
        // The bodies number the attempts, so the body of the result tells which reply it came
        // from. With four retries the result is "5". The sixth reply is a 200, which would give
        // away one attempt too many through its status.
        HTTPStandin theStandin(replies({"HTTP/1.1 503 A\r\nContent-Length: 1\r\n\r\n1", "HTTP/1.1 503 B\r\nContent-Length: 1\r\n\r\n2",
                                        "HTTP/1.1 503 C\r\nContent-Length: 1\r\n\r\n3", "HTTP/1.1 503 D\r\nContent-Length: 1\r\n\r\n4",
                                        "HTTP/1.1 503 E\r\nContent-Length: 1\r\n\r\n5", kOK}));
        CprClient theClient("");
        std::shared_ptr<AlwaysRetry> thePolicy;
        if (theCase.maxRetries >= 0) {
            // A delay of 0 keeps the retries immediate.
            thePolicy = std::make_shared<AlwaysRetry>(theCase.maxRetries, 0);
            theClient.setRetryStrategy(thePolicy);
        }
        Request theRequest;
        theRequest.url = theStandin.url("/r");
        const Response theResponse = theClient.get(theRequest);
        // When the retries run out the last response comes back as it is.
        EXPECT_EQ(theResponse.statusCode, 503) << theCase.maxRetries;
        EXPECT_EQ(theResponse.body, std::to_string(theCase.attempts));
        // Gives an unwanted extra request time to arrive before the records are counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(theStandin.received().size(), theCase.attempts) << theCase.maxRetries;
        if (thePolicy) {
            // The policy is not asked after the last permitted attempt: one retry means two
            // requests but one question, and zero retries means no question.
            EXPECT_EQ(thePolicy->itsAsked.load(), theCase.maxRetries);
        }
    }
}

TEST(qvCprClient, FailedTransfersAreRetriedAfterASecond) {
    // Nothing is expected to listen on this port, so the connection fails and no HTTP status ever
    // arrives.
    const std::string theURL = "http://127.0.0.1:" + std::to_string(qvtest::freePort()) + "/down";
    CprClient theClient("");
    Request theRequest;
    theRequest.url = theURL;
    {
        // The capture sits in its own scope so that it ends before the second one starts, and the
        // count of 3 below covers just the later attempts.
        const qvtest::LogCapture theLog(qvtest::severity(6));
        const auto theStart = std::chrono::steady_clock::now();
        try {
            theClient.get(theRequest);
            ADD_FAILURE() << "no exception";
        } catch (const qv::ex::http::RetryableException& theError) {
            EXPECT_EQ(theError.getCode(), 525);
            // The exception carries the suggested delay in milliseconds. Nothing has waited for it
            // yet, as no policy is set: the elapsed time checked below stays under one second.
            EXPECT_EQ(theError.getDelay(), 1000);
            // Searching backwards from position 0 tests for a prefix. The reason after the colon
            // comes from the transfer and is left open.
            EXPECT_EQ(std::string(theError.what()).rfind("Request to \"" + theURL + "\" failed: ", 0), 0u) << theError.what();
        }
        EXPECT_LT(millisecondsSince(theStart), 1000);
        // A failed transfer is logged with status 0, once per attempt, so counting this line
        // counts the attempts.
        EXPECT_EQ(theLog->count("Received response (0) from " + theURL), 1u) << theLog->all();
    }
    // The policy's own delay is 0, yet the failed transfers still wait a second each: two retries
    // take at least 2000 ms and leave three log lines.
    theClient.setRetryStrategy(std::make_shared<AlwaysRetry>(2, 0));
    const qvtest::LogCapture theLog(qvtest::severity(6));
    const auto theStart = std::chrono::steady_clock::now();
    EXPECT_THROW(theClient.get(theRequest), qv::ex::http::RetryableException);
    EXPECT_GE(millisecondsSince(theStart), 2000);
    EXPECT_EQ(theLog->count("Received response (0) from " + theURL), 3u);
}

TEST(qvCprClient, StopDuringAWaitBetweenAttempts) {
    // The second reply is there for a retry that must not happen; if one went out after the stop,
    // it would be answered and show up as a second record.
    HTTPStandin theStandin(sameReplies("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n", 2));
    CprClient theClient("");
    // The delay of 60 seconds is far above the limit of 5 seconds checked below, so a quick return
    // can only come from the stop.
    theClient.setRetryStrategy(std::make_shared<AlwaysRetry>(3, 60));
    Request theRequest;
    theRequest.url = theStandin.url("/w");
    // Stays -1 if the thread never gets to a result, becomes 0 if get returns, and otherwise holds
    // the exception code. The test reads it after join, so it needs no lock.
    int theCode = -1;
    qvtest::FunctionThread theThread([&](qvtest::FunctionThread&) {
        try {
            theClient.get(theRequest);
            theCode = 0;
        } catch (const qvException& theError) {
            theCode = theError.getCode();
        }
    });
    theThread.start();
    ASSERT_TRUE(theStandin.waitForRecords(1));
    // The record shows that the request arrived, not that the reply was read. The pause lets the
    // client take in the 503 and start its wait, so that the stop hits the wait and not the
    // transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto theStop = std::chrono::steady_clock::now();
    theThread.stop();
    theThread.join();
    EXPECT_LT(millisecondsSince(theStop), 5000);
    EXPECT_EQ(theCode, 257);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(theStandin.received().size(), 1u);
}

TEST(qvCprClient, StopDuringATransferAbortsIt) {
    // -1 runs without a policy, 2 with one that would allow two retries.
    for (const int theRetries : {-1, 2}) {
        // Both connections read a request and then stay silent, so the client is stuck waiting for
        // a reply when the stop comes. The second one would take a retry.
        HTTPStandin theStandin(json::array({json::array({readStep(), sleepStep(60)}), json::array({readStep(), sleepStep(60)})}).dump());
        CprClient theClient("");
        if (theRetries >= 0) theClient.setRetryStrategy(std::make_shared<AlwaysRetry>(theRetries, 0));
        Request theRequest;
        theRequest.url = theStandin.url("/slow");
        int theCode = -1;
        std::string theText;
        qvtest::FunctionThread theThread([&](qvtest::FunctionThread&) {
            try {
                theClient.get(theRequest);
                theCode = 0;
            } catch (const qvException& theError) {
                theCode = theError.getCode();
                theText = theError.what();
            }
        });
        theThread.start();
        // The stop must come after the request has arrived, or it could hit the thread before the
        // transfer began.
        ASSERT_TRUE(theStandin.waitForRecords(1));
        const auto theStop = std::chrono::steady_clock::now();
        theThread.stop();
        theThread.join();
        EXPECT_LT(millisecondsSince(theStop), 5000);
        // Without retries the aborted transfer itself; with retries the wait after it ends at once.
        EXPECT_EQ(theCode, theRetries < 0 ? 525 : 257) << theText;
        // One record in both cases: even the policy with two retries sends nothing more once the
        // thread is told to stop.
        EXPECT_EQ(theStandin.received().size(), 1u);
    }
}

// ---- certificates --------------------------------------------------------------------------

class qvCprClientTLS : public ::testing::Test {
protected:
    // The test certificates are made once and shared by the suite. The pointer is static because
    // this hook runs before any fixture object exists; tests may use it until TearDownTestSuite
    // deletes it.
    static void SetUpTestSuite() { gPKI = new qvtest::TestPKI(); }
    static void TearDownTestSuite() {
        delete gPKI;
        gPKI = nullptr;
    }
    static qvtest::TestPKI* gPKI;
};
qvtest::TestPKI* qvCprClientTLS::gPKI = nullptr;

TEST_F(qvCprClientTLS, PeerAndHostNameChecks) {
    struct Case {
        const char* what;
        const char* host;
        bool ownCA;
        // The first value switches the revocation check, the second the check of the chain.
        // Turning off the chain check accepts an unknown CA but leaves the host name check on, so
        // the last case still fails.
        VerifyFlags flags;
        bool works;
    };
    const Case theCases[] = {
        {"trusted CA, right name", "localhost", true, {true, true}, true},
        {"no revocation check changes nothing", "localhost", true, {false, true}, true},
        {"unknown CA", "localhost", false, {true, true}, false},
        {"unknown CA, chain not verified", "localhost", false, {true, false}, true},
        {"wrong name", "127.0.0.1", true, {true, true}, false},
        {"wrong name, chain not verified", "127.0.0.1", false, {true, false}, false},
    };
    for (const Case& theCase : theCases) {
        HTTPStandin theStandin(sameReplies(kOK, 1), gPKI->path("localhost.pem"), gPKI->path("localhost.key"));
        CprClient theClient("");
        // Without the override the client does not know the test CA, which gives the "unknown CA"
        // cases.
        if (theCase.ownCA) theClient.setCAFileOverride(gPKI->caFile());
        theClient.setVerifyFlags(theCase.flags);
        Request theRequest;
        theRequest.url = theStandin.url("/tls", theCase.host);
        try {
            const Response theResponse = theClient.get(theRequest);
            // Getting here at all means the handshake was accepted; a refused one arrives as an
            // exception in the handler below. Both paths compare with the expected outcome, so a
            // case that wrongly succeeds fails too.
            EXPECT_TRUE(theCase.works) << theCase.what;
            EXPECT_EQ(theResponse.statusCode, 200) << theCase.what;
        } catch (const qv::ex::http::RetryableException& theError) {
            EXPECT_FALSE(theCase.works) << theCase.what << ": " << theError.what();
        }
    }
}

// ---- redirects -----------------------------------------------------------------------------

TEST(qvCprClient, RedirectsKeepCredentialsOnTheFirstHost) {
    HTTPStandin theTarget(sameReplies(kOK, 2));
    const std::string theOtherHost = theTarget.url("/landed", "localhost");
    // The redirect on the same host reuses the transfer's connection, and so does the next request.
    HTTPStandin theStart(json::array({json::array({readStep(), sendStep("HTTP/1.1 302 Found\r\nLocation: /moved\r\n"
                                                                        "Content-Length: 0\r\n\r\n"),
                                                   readStep(), sendStep(kOK),
                                                   readStep(), sendStep("HTTP/1.1 302 Found\r\nLocation: " + theOtherHost +
                                                                        "\r\nContent-Length: 0\r\n\r\n")})})
                             .dump());
    CprClient theClient("t0ken");
    Request theRequest;
    theRequest.url = theStart.url("/first");
    // The first get uses two steps of theStart, /first and /moved. The second uses the third step
    // and then lands on theTarget, hence three records there and one here.
    EXPECT_EQ(theClient.get(theRequest).body, "ok");
    EXPECT_EQ(theClient.get(theRequest).body, "ok");
    ASSERT_TRUE(theStart.waitForRecords(3));
    ASSERT_TRUE(theTarget.waitForRecords(1));
    EXPECT_EQ(theStart.received()[1].startLine(), "GET /moved HTTP/1.1");
    // Connection 0 is the first one accepted: the redirect did not open another.
    EXPECT_EQ(theStart.received()[1].conn, 0);
    EXPECT_EQ(theStart.received()[1].header("Authorization"), "Bearer t0ken");
    // Starts as true so that the check passes only if the lookup clears it, meaning the token was
    // not passed on to the other host.
    bool theFound = true;
    theTarget.received()[0].header("Authorization", &theFound);
    EXPECT_FALSE(theFound) << theTarget.received()[0].head;
}

// ---- proxies -------------------------------------------------------------------------------

using qvtest::Tinyproxy;

TEST(qvCprClient, ThroughTinyproxyWithAndWithoutCredentials) {
    const Tinyproxy theProxy;
    ASSERT_TRUE(theProxy.listening()) << "tinyproxy did not start";
    const qvtest::TestPKI thePKI;
    // The proxy's connection, then the direct one.
    HTTPStandin thePlain(json::array({json::array({readStep(), sendStep(kOK)}), json::array({readStep(), sendStep(kOK)})}).dump());
    // Needs a certificate because the client checks the server's identity through the tunnel as
    // well; the request therefore uses the name localhost and the test CA.
    HTTPStandin theTLS(sameReplies(kOK, 1), thePKI.path("localhost.pem"), thePKI.path("localhost.key"));
    const std::string thePort = std::to_string(theProxy.port());
    CprClient theClient("");
    theClient.setCAFileOverride(thePKI.caFile());
    Request theRequest;
    {
        const qvtest::LogCapture theLog(qvtest::severity(7));
        theClient.setProxy({"127.0.0.1", thePort, Tinyproxy::kUser, Tinyproxy::kPassword});
        EXPECT_TRUE(theLog->contains("Using http proxy http://127.0.0.1:" + thePort + " and authenticating as proxyuser"));
        theRequest.url = thePlain.url("/via-proxy");
        EXPECT_EQ(theClient.get(theRequest).statusCode, 200);
        // HTTPS goes through the same proxy as a tunnel.
        theRequest.url = theTLS.url("/tunnel", "localhost");
        EXPECT_EQ(theClient.get(theRequest).statusCode, 200);
        // The capture covers setProxy and both requests, so the password may not appear in
        // anything logged for them. The user name does appear.
        EXPECT_EQ(theLog->all().find(Tinyproxy::kPassword), std::string::npos) << theLog->all();
    }
    ASSERT_TRUE(thePlain.waitForRecords(1));
    // A client sends the full URL to a proxy; the proxy passes on the path form seen here.
    EXPECT_EQ(thePlain.received()[0].startLine(), "GET /via-proxy HTTP/1.1");
    ASSERT_TRUE(theTLS.waitForRecords(1));
    // The server sees the inner GET. The CONNECT that opened the tunnel ended at the proxy.
    EXPECT_EQ(theTLS.received()[0].startLine(), "GET /tunnel HTTP/1.1");

    {
        // A user name without a password is no credential: the proxy refuses.
        const qvtest::LogCapture theLog(qvtest::severity(6));
        theClient.setProxy({"127.0.0.1", thePort, Tinyproxy::kUser, ""});
        EXPECT_TRUE(theLog->contains("Using http proxy http://127.0.0.1:" + thePort + " without authentication"));
        theRequest.url = thePlain.url("/refused");
        // The refusal is an ordinary response, not an exception. It comes from the proxy, so
        // thePlain gets no record of /refused and its second connection stays free for /direct.
        EXPECT_EQ(theClient.get(theRequest).statusCode, 407);
    }
    {
        // An empty server clears the proxy and logs nothing.
        const qvtest::LogCapture theLog(qvtest::severity(7));
        // The port and credentials are still filled in; the empty server name alone switches the
        // proxy off.
        theClient.setProxy({"", thePort, Tinyproxy::kUser, Tinyproxy::kPassword});
        EXPECT_FALSE(theLog->contains("proxy"));
        theRequest.url = thePlain.url("/direct");
        EXPECT_EQ(theClient.get(theRequest).statusCode, 200);
        // A proxy adds a Via header to what it forwards, so its absence shows a direct connection.
        // The flag starts as true and has to be cleared by the lookup.
        bool theVia = true;
        ASSERT_TRUE(thePlain.waitForRecords(2));
        thePlain.received()[1].header("Via", &theVia);
        EXPECT_FALSE(theVia);
    }
}

TEST(qvCprClient, ProxyPortDefaultsTo80) {
    const qvtest::LogCapture theLog(qvtest::severity(6));
    CprClient theClient("");
    // No request follows: setProxy itself writes the log line, so the host does not have to exist.
    // The empty port becomes 80.
    theClient.setProxy({"proxy.example", "", "", ""});
    EXPECT_TRUE(theLog->contains("Using http proxy http://proxy.example:80 without authentication"));
}

// ---- settings replaced while requests run ------------------------------------------------

TEST(qvCprClient, SettingsAndPolicyReplacedDuringRequests) {
    constexpr int kThreads = 4;
    constexpr int kRequests = 8;
    const qvtest::CountingServer theServer;
    auto theClient = std::make_shared<CprClient>("first");
    std::atomic<int> theDone{0};
    std::atomic<int> theFailures{0};
    std::vector<std::unique_ptr<qvtest::FunctionThread>> theThreads;
    // Four threads share one client and send eight requests each while this thread keeps changing
    // the settings. The lambdas hold references to locals, so the threads must be joined before
    // the test returns.
    for (int i = 0; i < kThreads; ++i) {
        theThreads.push_back(std::make_unique<qvtest::FunctionThread>([&](qvtest::FunctionThread&) {
            Request theRequest;
            theRequest.url = theServer.url("/c");
            for (int j = 0; j < kRequests; ++j) {
                try {
                    if (theClient->get(theRequest).statusCode != 200) ++theFailures;
                } catch (const std::exception&) {
                    ++theFailures;
                }
            }
            ++theDone;
        }));
        theThreads.back()->start();
    }
    int theRound = 0;
    while (theDone.load() < kThreads) {
        ++theRound;
        theClient->setDefaultHeaders({{"X-Round", std::to_string(theRound)}});
        theClient->setBearerToken("token-" + std::to_string(theRound));
        // Alternates the first flag from round to round so that the setting really changes under
        // running requests.
        theClient->setVerifyFlags({theRound % 2 == 0, true});
        // Clears the proxy, which is unset already. The requests keep going straight to the server
        // while the setter runs beside them.
        theClient->setProxy({});
        // Odd rounds install a new policy, even rounds remove it, possibly while a request is
        // using the old one. The policy allows no retries, so a failed request is not hidden by a
        // second attempt.
        theClient->setRetryStrategy(theRound % 2 ? std::make_shared<AlwaysRetry>(0, 0) : nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // theDone is raised just before a thread's function returns, so the threads may still be
    // finishing when the loop ends.
    for (auto& theThread : theThreads) theThread->join();
    EXPECT_EQ(theFailures.load(), 0);
    // Four times eight makes 32: no request was lost or sent twice.
    EXPECT_EQ(theServer.received().size(), static_cast<std::size_t>(kThreads * kRequests));
    // Which token a request carried depends on timing, "first" or one of the token- values, so the
    // check covers just the Bearer prefix.
    for (const auto& theRecord : theServer.received())
        EXPECT_EQ(theRecord.header("Authorization").rfind("Bearer ", 0), 0u) << theRecord.head;
}

}  // namespace
