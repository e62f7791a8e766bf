// The transport under the clients: standard retries, time-outs, a stop during a wait, TLS
// verification and the web proxy, through the front before moto.

#include "support/qvAwsWorld.h"

#include "aws/awsAccountDiscovery.h"
#include "foundation/qvTimer.h"
#include "runtime/qvThread.h"
#include "settings/uloSystemSettings.h"
#include "support/qvLogCapture.h"
#include "support/qvTinyproxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>

namespace {

using nlohmann::json;

class BodyThread : public qvThread {
public:
    explicit BodyThread(std::function<void()> inBody) : itsBody(std::move(inBody)) {}
    ~BodyThread() override { stopAndJoin(); }

protected:
    void run() override { itsBody(); }

private:
    std::function<void()> itsBody;
};

class awsTransport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { theWorld = new awstest::World(1); }
    static void TearDownTestSuite() {
        delete theWorld;
        theWorld = nullptr;
    }
    void SetUp() override {
        world().configure(json::object());
        world().clearRequests();
    }
    static awstest::World& world() { return *theWorld; }

    std::unique_ptr<awsClientHolder> holder(const uloSystemSettings& inSettings = uloSystemSettings()) {
        itsCAFile = world().caFile();
        return std::make_unique<awsClientHolder>(Aws::Auth::AWSCredentials(world().userKey(), world().userSecret()),
                                                 &itsCAFile, inSettings);
    }
    std::size_t count(const std::string& inAction) const {
        std::size_t n = 0;
        for (const json& r : world().requests()) n += r.value("action", "") == inAction;
        return n;
    }
    static json steps(const json& inSteps) {
        static int theGeneration = 0;
        return {{"script", {{"generation", ++theGeneration}, {"steps", inSteps}}}};
    }
    static int codeOf(const std::function<void()>& inCall) {
        try {
            inCall();
        } catch (const qvException& theError) {
            return theError.getCode();
        }
        return 0;
    }

    static awstest::World* theWorld;
    std::string itsCAFile;
};

awstest::World* awsTransport::theWorld = nullptr;

TEST_F(awsTransport, StandardRetries) {
    struct Case {
        const char* name;
        json steps;
        int code;
        std::size_t attempts;
    };
    const json k503 = {{"match", "GetCallerIdentity"}, {"status", 503}, {"code", "ServiceUnavailable"}};
    std::string theDeep = "<GetCallerIdentityResponse>";
    for (int i = 0; i < 200000; ++i) theDeep += "<a>";
    const std::vector<Case> kCases = {
        {"503, 503, 200", json::array({k503, k503}), 0, 3},
        {"three 503s", json::array({k503, k503, k503}), 292, 3},
        {"400 is final", json::array({{{"match", "GetCallerIdentity"}, {"status", 400}, {"code", "InvalidParameterValue"}}}), 292, 1},
        {"throttling codes", json::array({{{"match", "GetCallerIdentity"}, {"status", 400}, {"code", "Throttling"}},
                                          {{"match", "GetCallerIdentity"}, {"status", 400}, {"code", "ThrottlingException"}}}),
         0, 3},
        {"reply without the account", json::array({{{"match", "GetCallerIdentity"}, {"status", 200},
                                                    {"body", "<GetCallerIdentityResponse><GetCallerIdentityResult><Arn>x</Arn>"
                                                             "</GetCallerIdentityResult></GetCallerIdentityResponse>"}}}),
         292, 1},
        {"reply that is not XML", json::array({{{"match", "GetCallerIdentity"}, {"status", 200}, {"body", "{]"}}}), 292, 1},
        // Far deeper than the stack would hold were it parsed.
        {"reply nested 200000 deep", json::array({{{"match", "GetCallerIdentity"}, {"status", 200}, {"body", theDeep}}}),
         292, 1},
        {"error nested 200000 deep", json::array({{{"match", "GetCallerIdentity"}, {"status", 400}, {"body", theDeep}}}),
         292, 1},
    };
    auto theHolder = holder();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        world().configure(steps(c.steps));
        world().clearRequests();
        std::uint64_t theAccount = 0;
        EXPECT_EQ(codeOf([&] { theAccount = theHolder->getAccountId(); }), c.code);
        if (c.code == 0) EXPECT_EQ(theAccount, 123456789012ull);
        EXPECT_EQ(count("GetCallerIdentity"), c.attempts);
    }
}

TEST_F(awsTransport, AwkwardValuesAreSignedAsTheyTravel) {
    const std::string kValue = "a b+c/d~e%25f\xc3\xa9*";
    auto theHolder = holder();
    const auto theIAM = theHolder->factory->createAwsClient<Aws::IAM::IAMClient>("", "");
    theIAM->ListGroupPolicies(kValue);  // in a form body
    const auto theRoute53 = theHolder->factory->createAwsClient<Aws::Route53::Route53Client>("", "");
    theRoute53->ListHostedZones(kValue);  // in a query
    std::size_t theChecked = 0;
    for (const json& r : world().requests()) {
        if (r.value("action", "") == "ListGroupPolicies") {
            EXPECT_EQ(r["form"]["GroupName"], kValue);
        } else if (r.value("service", "") == "route53") {
            EXPECT_EQ(r["query"][0][1], kValue);
        } else {
            continue;
        }
        EXPECT_EQ(r["verdict"], "ok") << r.dump();
        ++theChecked;
    }
    // moto fails on such a page size with a 500, which is retried: every attempt signed anew.
    EXPECT_GE(theChecked, 2u);
    // The same request with a wrong secret is refused by the signature check.
    awsClientFactory theFactory(5000, 1000);
    theFactory.setCredentials(Aws::Auth::AWSCredentials(world().userKey(), "wrong"));
    theFactory.setCAFile(world().caFile());
    const auto theOutcome = theFactory.createAwsClient<Aws::IAM::IAMClient>("", "")->ListGroupPolicies(kValue);
    ASSERT_FALSE(theOutcome.IsSuccess());
    EXPECT_EQ(theOutcome.GetError().code, "SignatureDoesNotMatch");
    EXPECT_EQ(theOutcome.GetError().status, 403);
}

TEST_F(awsTransport, SilenceEndsInTheTimeOut) {
    world().configure(steps(json::array({{{"match", "GetCallerIdentity"}, {"silence", 3}}})));
    awsClientFactory theFactory(500, 500);
    theFactory.setCredentials(Aws::Auth::AWSCredentials(world().userKey(), world().userSecret()));
    theFactory.setCAFile(world().caFile());
    const auto theSTS = theFactory.createAwsClient<Aws::STS::STSClient>("", "");
    const qvTimer theTimer;
    const auto theOutcome = theSTS->GetCallerIdentity();
    EXPECT_FALSE(theOutcome.IsSuccess());
    EXPECT_TRUE(theOutcome.GetError().network);
    EXPECT_LT(theTimer.elapsed(), 2500u);
    // With retries the next attempt gets the answer.
    world().configure(steps(json::array({{{"match", "GetCallerIdentity"}, {"silence", 3}}})));
    theFactory.setRetryStrategy(std::make_shared<Aws::Client::StandardRetryStrategy>(3));
    EXPECT_TRUE(theFactory.createAwsClient<Aws::STS::STSClient>("", "")->GetCallerIdentity().IsSuccess());
}

TEST_F(awsTransport, AStopDuringTheWaitEndsWith257) {
    // Every attempt refused: the waits between them are where the stop lands.
    json theSteps = json::array();
    for (int i = 0; i < 20; ++i) theSteps.push_back({{"match", "GetCallerIdentity"}, {"status", 503}, {"code", "ServiceUnavailable"}});
    world().configure(steps(theSteps));
    awsClientFactory theFactory(5000, 1000);
    theFactory.setCredentials(Aws::Auth::AWSCredentials(world().userKey(), world().userSecret()));
    theFactory.setCAFile(world().caFile());
    struct LongWaits : Aws::Client::StandardRetryStrategy {
        LongWaits() : StandardRetryStrategy(20) {}
        long CalculateDelayBeforeNextRetry(const Aws::Client::AWSError&, long) const override { return 60000; }
    };
    theFactory.setRetryStrategy(std::make_shared<LongWaits>());
    std::atomic<int> theCode{-1};
    const qvTimer theTimer;
    {
        BodyThread theThread([&] {
            const auto theSTS = theFactory.createAwsClient<Aws::STS::STSClient>("", "");
            theCode = codeOf([&] { theSTS->GetCallerIdentity(); });
        });
        theThread.start();
        for (int i = 0; i < 100 && count("GetCallerIdentity") == 0; ++i) qvThread::waitForEvent(50, nullptr);
        theThread.stopAndJoin();
    }
    EXPECT_EQ(theCode, 257);
    EXPECT_LT(theTimer.elapsed(), 10000u);
    EXPECT_EQ(count("GetCallerIdentity"), 1u);
}

TEST_F(awsTransport, CertificatesAreVerified) {
    auto theHolder = holder();
    EXPECT_EQ(theHolder->getAccountId(), 123456789012ull);
    // A CA that did not sign the front's certificate.
    qvtest::TestPKI theOther;
    std::string theWrongCA = theOther.caFile();
    EXPECT_EQ(codeOf([&] {
                  awsClientHolder(Aws::Auth::AWSCredentials(world().userKey(), world().userSecret()), &theWrongCA,
                                  uloSystemSettings())
                      .getAccountId();
              }),
              292);
    // The right CA, but the certificate does not name 127.0.0.1.
    ::setenv("AWS_ENDPOINT_URL_STS", ("https://127.0.0.1:" + world().frontURL().substr(world().frontURL().rfind(':') + 1)).c_str(), 1);
    EXPECT_EQ(codeOf([&] { holder()->getAccountId(); }), 292);
    ::unsetenv("AWS_ENDPOINT_URL_STS");
    // The CA file the system settings name.
    uloSystemSettings theSettings(std::map<std::string, std::string>{{"SSLCARootCertificate", world().caFile()}});
    std::string theFile = theSettings.getCACertificateFile();
    EXPECT_EQ(awsClientHolder(Aws::Auth::AWSCredentials(world().userKey(), world().userSecret()), &theFile, theSettings)
                  .getAccountId(),
              123456789012ull);
}

TEST_F(awsTransport, TheWebProxyTunnelsWithItsCredentials) {
    const qvtest::Tinyproxy theProxy;
    ASSERT_TRUE(theProxy.listening()) << "tinyproxy did not start: " << theProxy.log();
    const std::uint16_t thePort = theProxy.port();
    const auto settings = [&](const std::string& inUse, const std::string& inPassword) {
        return uloSystemSettings(std::map<std::string, std::string>{{"useWebProxyAWS", inUse},
                                                                    {"webProxyServer", "127.0.0.1"},
                                                                    {"webProxyPort", std::to_string(thePort)},
                                                                    {"webProxyUsername", qvtest::Tinyproxy::kUser},
                                                                    {"webProxyPassword", inPassword}});
    };
    qvtest::LogCapture theLog;
    EXPECT_EQ(holder(settings("1", qvtest::Tinyproxy::kPassword))->getAccountId(), 123456789012ull);
    EXPECT_NE(theProxy.log().find("CONNECT"), std::string::npos);
    EXPECT_EQ(codeOf([&] { holder(settings("1", "wrong"))->getAccountId(); }), 292);
    EXPECT_FALSE(theLog->contains(qvtest::Tinyproxy::kPassword));
    EXPECT_TRUE(theLog->contains("Setting proxy settings in awsClientFactory 127.0.0.1 " + std::to_string(thePort) +
                                 " " + qvtest::Tinyproxy::kUser));
    // Off: straight to the front, the proxy sees nothing more.
    const std::string theBefore = theProxy.log();
    EXPECT_EQ(holder(settings("0", "wrong"))->getAccountId(), 123456789012ull);
    EXPECT_EQ(theProxy.log(), theBefore);
    EXPECT_TRUE(theLog->contains("Clearing proxy settings in awsClientFactory"));
}

}  // namespace
