// Kept connections of the libcurl transfer: counted by a server that keeps them, scripted by the
// stand-in where the order of connections matters, and through tinyproxy.

#include "http/qvCprClient.h"
#include "http/qvCurlTransfer.h"

#include "lib/http/qvHTTPTestSupport.h"
#include "lib/runtime/qvThreadTestSupport.h"
#include "support/qvCountingServer.h"
#include "support/qvTinyproxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using qvtest::CountingServer;
using qvtest::HTTPStandin;
using qvtest::readStep;
using qvtest::sendStep;
using json = nlohmann::json;
using namespace qv::http;

const std::string kOK = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

bool hasHeader(const HTTPStandin::Received& inRecord, const std::string& inName) {
    bool theFound = false;
    inRecord.header(inName, &theFound);
    return theFound;
}

TEST(qvCurlTransfer, OneConnectionPerHostForAThousandRequests) {
    const qvtest::TestPKI thePKI;
    const CountingServer theTLS(thePKI.path("localhost.pem"), thePKI.path("localhost.key"));
    CprClient theClient("t0ken");
    theClient.setCAFileOverride(thePKI.caFile());
    Request theRequest;
    for (int i = 0; i < 1000; ++i) {
        theRequest.url = theTLS.url("/r/" + std::to_string(i), "localhost");
        const Response theResponse = theClient.get(theRequest);
        ASSERT_EQ(theResponse.statusCode, 200) << i;
        ASSERT_EQ(theResponse.body, "ok") << i;
    }
    EXPECT_EQ(theTLS.requests(), 1000);
    EXPECT_EQ(theTLS.connections(), 1);
    EXPECT_EQ(theTLS.handshakes(), 1);

    // Two names of the same server are two hosts: a connection each.
    const CountingServer thePlain;
    for (int i = 0; i < 200; ++i) {
        theRequest.url = thePlain.url("/h/" + std::to_string(i), i % 2 ? "localhost" : "127.0.0.1");
        ASSERT_EQ(theClient.get(theRequest).statusCode, 200) << i;
    }
    EXPECT_EQ(thePlain.connections(), 2);
    std::map<int, std::set<std::string>> theHostsByConnection;
    for (const auto& theRecord : thePlain.received()) theHostsByConnection[theRecord.conn].insert(theRecord.header("Host"));
    EXPECT_EQ(theHostsByConnection.size(), 2u);
    for (const auto& [theConnection, theHosts] : theHostsByConnection) EXPECT_EQ(theHosts.size(), 1u) << theConnection;
}

TEST(qvCurlTransfer, ThreadsSharingAClientUseAConnectionEachAtMost) {
    constexpr int kThreads = 4;
    constexpr int kRequests = 100;
    const qvtest::TestPKI thePKI;
    const CountingServer theServer(thePKI.path("localhost.pem"), thePKI.path("localhost.key"));
    auto theClient = std::make_shared<CprClient>("");
    theClient->setCAFileOverride(thePKI.caFile());
    std::atomic<int> theFailures{0};
    std::vector<std::unique_ptr<qvtest::FunctionThread>> theThreads;
    for (int t = 0; t < kThreads; ++t) {
        theThreads.push_back(std::make_unique<qvtest::FunctionThread>([&, t](qvtest::FunctionThread&) {
            Request theRequest;
            for (int i = 0; i < kRequests; ++i) {
                theRequest.url = theServer.url("/t" + std::to_string(t) + "/" + std::to_string(i), "localhost");
                try {
                    if (theClient->get(theRequest).body != "ok") ++theFailures;
                } catch (const std::exception&) {
                    ++theFailures;
                }
            }
        }));
        theThreads.back()->start();
    }
    for (auto& theThread : theThreads) theThread->join();
    EXPECT_EQ(theFailures.load(), 0);
    EXPECT_EQ(theServer.requests(), kThreads * kRequests);
    EXPECT_GE(theServer.connections(), 1);
    EXPECT_LE(theServer.connections(), kThreads);
}

TEST(qvCurlTransfer, AConnectionTheServerClosedIsReopened) {
    HTTPStandin theStandin(json::array({json::array({readStep(), sendStep(kOK), qvtest::closeStep()}),
                                        json::array({readStep(), sendStep(kOK), readStep(), sendStep(kOK)})})
                               .dump());
    CprClient theClient("");
    Request theRequest;
    theRequest.url = theStandin.url("/first");
    EXPECT_EQ(theClient.get(theRequest).body, "ok");
    ASSERT_TRUE(theStandin.waitForRecords(1));
    theRequest.url = theStandin.url("/second");
    theRequest.body = "abc";
    EXPECT_EQ(theClient.post(theRequest).body, "ok");
    theRequest.url = theStandin.url("/third");
    theRequest.body.clear();
    EXPECT_EQ(theClient.get(theRequest).body, "ok");
    ASSERT_TRUE(theStandin.waitForRecords(3));
    const auto theReceived = theStandin.received();
    ASSERT_EQ(theReceived.size(), 3u);
    EXPECT_EQ(theReceived[0].conn, 0);
    EXPECT_EQ(theReceived[1].startLine(), "POST /second HTTP/1.1");
    EXPECT_EQ(theReceived[1].body, "abc");
    EXPECT_EQ(theReceived[1].conn, 1);
    EXPECT_EQ(theReceived[2].conn, 1);
}

TEST(qvCurlTransfer, AKeptConnectionCarriesNothingOfTheRequestBefore) {
    json theSteps = json::array();
    for (int i = 0; i < 4; ++i) {
        theSteps.push_back(readStep());
        theSteps.push_back(sendStep(kOK));
    }
    HTTPStandin theStandin(json::array({theSteps}).dump());
    TransferOptions theFull;
    theFull.method = "POST";
    theFull.url = theStandin.url("/one");
    theFull.headers = {{"X-One", "1"}, {"Content-Type", "application/json"}};
    theFull.body = "payload";
    theFull.sendBody = true;
    theFull.useBearer = true;
    theFull.bearerToken = "s3cret";
    TransferOptions thePlain;
    thePlain.url = theStandin.url("/two");
    TransferOptions theDelete;
    theDelete.method = "DELETE";
    theDelete.url = theStandin.url("/three");
    theDelete.headers = {{"X-Three", "3"}};
    TransferOptions theLast;
    theLast.url = theStandin.url("/four");
    for (const TransferOptions* theOptions : {&theFull, &thePlain, &theDelete, &theLast}) {
        const TransferResult theResult = performTransfer(*theOptions);
        ASSERT_EQ(theResult.code, 0) << theOptions->url << ": " << theResult.error;
        EXPECT_EQ(theResult.body, "ok");
    }
    ASSERT_TRUE(theStandin.waitForRecords(4));
    const auto theReceived = theStandin.received();
    ASSERT_EQ(theReceived.size(), 4u);
    for (const auto& theRecord : theReceived) EXPECT_EQ(theRecord.conn, 0) << theRecord.head;
    EXPECT_EQ(theReceived[0].header("Authorization"), "Bearer s3cret");
    EXPECT_EQ(theReceived[0].body, "payload");
    EXPECT_EQ(theReceived[2].startLine(), "DELETE /three HTTP/1.1");
    for (const std::size_t i : {1u, 3u}) {
        const auto& theRecord = theReceived[i];
        EXPECT_EQ(theRecord.startLine(), i == 1 ? "GET /two HTTP/1.1" : "GET /four HTTP/1.1");
        for (const char* theName : {"X-One", "X-Three", "Authorization", "Content-Type", "Content-Length"})
            EXPECT_FALSE(hasHeader(theRecord, theName)) << theName << " in " << theRecord.head;
        EXPECT_EQ(theRecord.body, "");
    }
}

TEST(qvCurlTransfer, AConnectionMadeWithoutCheckingThePeerNeverCarriesARequestThatChecks) {
    const qvtest::TestPKI thePKI;
    // Signed by itself, unknown to the CA.
    const CountingServer theServer(thePKI.path("self.pem"), thePKI.path("self.key"));
    TransferOptions theUnchecked;
    theUnchecked.url = theServer.url("/unchecked", "localhost");
    theUnchecked.caFile = thePKI.caFile();
    theUnchecked.verifyPeer = false;
    TransferOptions theChecked = theUnchecked;
    theChecked.url = theServer.url("/checked", "localhost");
    theChecked.verifyPeer = true;
    EXPECT_EQ(performTransfer(theUnchecked).code, 0);
    const TransferResult theRefused = performTransfer(theChecked);
    EXPECT_NE(theRefused.code, 0);
    EXPECT_EQ(theRefused.status, 0);
    EXPECT_EQ(performTransfer(theUnchecked).code, 0);
    const auto theReceived = theServer.received();
    ASSERT_EQ(theReceived.size(), 2u);
    for (const auto& theRecord : theReceived) EXPECT_EQ(theRecord.startLine(), "GET /unchecked HTTP/1.1");
    EXPECT_EQ(theReceived[1].conn, theReceived[0].conn);
}

TEST(qvCurlTransfer, ProxiedAndDirectRequestsNeverShareAConnection) {
    const qvtest::Tinyproxy theProxy;
    ASSERT_TRUE(theProxy.listening()) << "tinyproxy did not start";
    const CountingServer theServer;
    CprClient theDirect("");
    CprClient theProxied("");
    theProxied.setProxy({"127.0.0.1", std::to_string(theProxy.port()), qvtest::Tinyproxy::kUser,
                         qvtest::Tinyproxy::kPassword});
    Request theRequest;
    const auto get = [&](CprClient& inClient, const std::string& inPath) {
        theRequest.url = theServer.url(inPath);
        EXPECT_EQ(inClient.get(theRequest).statusCode, 200) << inPath;
    };
    get(theDirect, "/direct-1");
    get(theProxied, "/proxied-1");
    get(theDirect, "/direct-2");
    get(theProxied, "/proxied-2");
    // The same client without its proxy goes direct again.
    theProxied.setProxy({});
    get(theProxied, "/direct-3");
    const auto theReceived = theServer.received();
    ASSERT_EQ(theReceived.size(), 5u);
    const int theDirectConnection = theReceived[0].conn;
    for (const auto& theRecord : theReceived) {
        const bool theViaProxy = theRecord.startLine().find("/proxied-") != std::string::npos;
        EXPECT_EQ(hasHeader(theRecord, "Via"), theViaProxy) << theRecord.head;
        if (theViaProxy)
            EXPECT_NE(theRecord.conn, theDirectConnection) << theRecord.head;
        else
            EXPECT_EQ(theRecord.conn, theDirectConnection) << theRecord.head;
    }
}

}  // namespace
