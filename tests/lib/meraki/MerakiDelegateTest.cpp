// The Meraki delegate on its own, against the Dashboard stand-in: settings parsing, the client
// set-up and its reconfiguration, the credential check, full synchronisation with and without
// the background operations, and the reads of one scope.

#include "meraki/MerakiDelegate.h"

#include "lib/runtime/qvThreadTestSupport.h"
#include "support/qvLogCapture.h"
#include "support/qvMerakiStandin.h"
#include "support/qvTestSupport.h"
#include "support/qvTinyproxy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace {

using json = nlohmann::json;
using namespace meraki;

// The one key that account() lists and that make() puts into the settings. Tests search captured
// logs for this exact text, so it has to stay distinctive enough not to turn up there by chance.
const std::string kKey = "K-delegate-Zx93";

json account() {
    json theData;
    theData["keys"] = {kKey};
    theData["now"] = "2024-03-08T00:00:00Z";
    theData["organizations"] = json::parse(R"([{"id":"1","name":"Acme"}])");
    theData["networks"] =
        json::parse(R"([{"id":"N_1","name":"HQ","organizationId":"1","productTypes":["appliance"]}])");
    theData["vlans"]["N_1"] = json::parse(R"([
        {"id":10,"name":"Office","subnet":"10.1.0.0/24","applianceIp":"10.1.0.1","networkId":"N_1",
         "dhcpHandling":"Run a DHCP server","fixedIpAssignments":{},"reservedIpRanges":[]},
        {"id":20,"name":"Guests","subnet":"10.2.0.0/24","applianceIp":"10.2.0.1","networkId":"N_1",
         "dhcpHandling":"Run a DHCP server","fixedIpAssignments":{},"reservedIpRanges":[]}])");
    theData["clients"]["N_1"] = json::parse(R"([
        {"id":"c1","mac":"aa:bb:cc:00:00:01","ip":"10.1.0.10","vlan":"10","description":"one",
         "firstSeen":"2024-03-01T00:00:00Z","lastSeen":"2024-03-07T00:00:00Z","status":"Online"},
        {"id":"c2","mac":"aa:bb:cc:00:00:02","ip":"10.2.0.20","vlan":"20","description":"two",
         "firstSeen":"2024-03-01T00:00:00Z","lastSeen":"2024-03-07T00:00:00Z","status":"Online"}])");
    return theData;
}

// Compares the whole path after the API prefix, so a count for "networks/N_1/clients" leaves out
// longer or shorter paths. The count starts at the last point where the log was emptied; the tests
// that load() again before counting depend on load() doing that too.
std::size_t countRequests(const qvtest::MerakiStandin& inStandin, const std::string& inPath) {
    std::size_t theCount = 0;
    for (const json& theEntry : inStandin.log()) theCount += theEntry["path"] == "/api/v1/" + inPath;
    return theCount;
}

// The delegate's JSON settings travel in the connection text at index 3; the other texts stay at
// their defaults.
rkServerInfo serverInfo(const std::string& inSettings) {
    rkServerInfo theInfo;
    theInfo.itsName = "meraki-1";
    theInfo.itsServerType = DHCPServerType::meraki;
    theInfo.itsConnectionTexts[3] = inSettings;
    return theInfo;
}

class MerakiDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvThread::registerMainThread();
        ::setenv(MerakiAPI::kBaseURLVariable, standin.baseURL().c_str(), 1);
        standin.load(account());
    }
    void TearDown() override { ::unsetenv(MerakiAPI::kBaseURLVariable); }
    // Replaces the complete settings rather than merging, so a call must repeat each value that is
    // to stay. The earlier object lives on for whoever still holds a pointer to it, which lets a
    // test pass old and new settings side by side. The store is atomic because a source may be
    // called from another thread.
    void useSettings(const std::map<std::string, std::string>& inValues) {
        std::atomic_store(&settings, std::make_shared<const uloSystemSettings>(inValues));
    }
    // Loads the pointer at each call, so a delegate sees settings swapped in after it was made.
    // The lambda captures the fixture itself, not a copy of the settings.
    SettingsSource source() {
        return [this] { return std::atomic_load(&settings); };
    }
    // The default text joins raw string pieces around kKey into an object with apiKey as its
    // single member. The constructor may throw, in which case no delegate exists.
    std::unique_ptr<MerakiDelegate> make(const std::string& inSettings = R"({"apiKey":")" + kKey + R"("})") {
        return std::make_unique<MerakiDelegate>(serverInfo(inSettings), source(), standin.caFile());
    }

    qvtest::MerakiStandin standin;
    // Starts out empty, so a test that doesn't call useSettings() runs on the delegate's defaults.
    // The tests of the background pair rely on incremental synchronisation being on by default.
    std::shared_ptr<const uloSystemSettings> settings = std::make_shared<const uloSystemSettings>();
};

// The key is checked in the constructor: make() itself throws, without a call to initialize().
TEST_F(MerakiDelegateTest, SettingsWithoutKeyFailBeforeAnyRequest) {
    try {
        make(R"({"ignoreList":[]})");
        FAIL() << "made without a key";
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 293u) << theError.what();
    }
    // An empty log shows that the settings were refused locally and not by an answer from the
    // server.
    EXPECT_TRUE(standin.log().empty());
}

TEST_F(MerakiDelegateTest, ConstructionLogsTheIgnoreListNeverTheKey) {
    // The capture has to exist before the delegate, because the configuration line is written
    // during construction.
    qvtest::LogCapture theLog(7);
    auto theDelegate = make(R"({"apiKey":")" + kKey + R"(","ignoreList":["networks/N_9"]})");
    // Finding the line and the ignore list entry first gives the check for the key its meaning:
    // the configuration did reach the log, and the key was left out of it.
    EXPECT_NE(theLog->all().find("Initializing Meraki delegate with config: "), std::string::npos) << theLog->all();
    EXPECT_NE(theLog->all().find("networks/N_9"), std::string::npos);
    EXPECT_EQ(theLog->all().find(kKey), std::string::npos);
    EXPECT_TRUE(theDelegate->initialize());
}

// Both 401 and 400 with the invalid key message come out as code 1028, the refused credentials. A
// 403 with another message keeps a different code, so callers can tell the two situations apart.
TEST_F(MerakiDelegateTest, InitializeMapsARefusedKey) {
    const struct {
        int status;
        const char* body;
        std::uint32_t code;
        const char* text;
    } kCases[] = {
        {401, R"({"errors":["Invalid API key"]})", 1028, "Could not use the credentials to connect to the service"},
        {400, R"({"errors":["Invalid API key"]})", 1028, "Could not use the credentials to connect to the service"},
        {403, R"({"errors":["Forbidden"]})", 65535, nullptr},
    };
    // One delegate serves all three cases, so a failed initialize() must leave it able to try
    // again.
    auto theDelegate = make();
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.status);
        standin.load(account());
        // json::array keeps the outer level a list; the inner braces, being name and value pairs,
        // become one object. The result is a list with a single scripted answer for the
        // organizations request.
        standin.script(json::array({{{"path", "organizations"}, {"status", theCase.status}, {"body", theCase.body}}}));
        try {
            theDelegate->initialize();
            FAIL() << "initialised";
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), theCase.code) << theError.what();
            // A null text means that just the code is checked. Where a text is given, what() must
            // return it with a full stop added.
            if (theCase.text) {
                EXPECT_EQ(std::string(theError.what()), std::string(theCase.text) + ".");
            }
        }
    }
}

// configureHttpClient() takes the new settings and the previous ones and rebuilds the client when
// a setting that concerns it differs. clientConfigurations() makes that visible: construction
// counts as 1.
TEST_F(MerakiDelegateTest, ClientReconfiguredOnlyWhenItsSettingsChange) {
    useSettings({{"merakiThrottlingMaxWaitTime", "3"}, {"merakiServerErrorDefaultWaitTime", "0"}});
    auto theDelegate = make();
    EXPECT_EQ(theDelegate->clientConfigurations(), 1u);
    // The configured values are not taken as they are: a maximum wait of 3 becomes 10, and a
    // server error wait of 0 becomes 1.
    EXPECT_EQ(theDelegate->retryStrategy()->maxRetryAfter, 10u);
    EXPECT_EQ(theDelegate->retryStrategy()->serverErrorDelay, 1u);

    // Copies the pointer before useSettings() swaps it; afterwards this is the way to reach the
    // old values for the comparison.
    const auto thePrevious = settings;
    // The two Meraki values are repeated because useSettings() replaces everything. The health
    // check setting is then the single difference, and it doesn't concern the client.
    useSettings({{"merakiThrottlingMaxWaitTime", "3"}, {"merakiServerErrorDefaultWaitTime", "0"},
                 {"disableHealthChecks", "1"}});
    theDelegate->configureHttpClient(settings, thePrevious);
    EXPECT_EQ(theDelegate->clientConfigurations(), 1u);  // unrelated

    const auto theSecond = settings;
    // Here the difference is certificate revocation checking, which does belong to the client, so
    // the count goes from 1 to 2 although the retry values are equal.
    useSettings({{"merakiThrottlingMaxWaitTime", "3"}, {"merakiServerErrorDefaultWaitTime", "0"},
                 {"disableHealthChecks", "1"}, {"checkCertificateRevocation", "0"}});
    const auto theStrategy = theDelegate->retryStrategy();
    theDelegate->configureHttpClient(settings, theSecond);
    EXPECT_EQ(theDelegate->clientConfigurations(), 2u);
    EXPECT_NE(theDelegate->retryStrategy(), theStrategy);  // a new strategy with the same values
    EXPECT_EQ(theDelegate->retryStrategy()->maxRetryAfter, 10u);
    // The reconfigured client still reaches the Dashboard.
    EXPECT_TRUE(theDelegate->initialize());
}

// With incremental synchronisation off, each getState() is a full read and leaves nothing behind
// that other calls could use.
TEST_F(MerakiDelegateTest, FullSyncWithoutIncrementalReadsEverythingEachTime) {
    useSettings({{"enableIncrementalMerakiSync", "0"}});
    auto theDelegate = make();
    for (int theRound = 0; theRound < 2; ++theRound) {
        const rkCloudState theState = theDelegate->getState();
        // Stops the test before at("N_1") below is asked of an empty result.
        ASSERT_EQ(theState.itsNetworks.size(), 1u);
        EXPECT_EQ(theState.itsSubnets.at("N_1").size(), 2u);
    }
    // Two rounds, two reads of the network list: the second round did not reuse the first one's
    // answer.
    EXPECT_EQ(countRequests(standin, "organizations/1/networks"), 2u);
    try {
        // Lease history needs a state kept by the delegate. In this mode two successful getState()
        // calls have not provided one, so the call fails with code 291 instead of returning an
        // empty history.
        theDelegate->getScopeLeaseHistory(qvDateTime(), rkScopeRef{{}, {}, "v1/organizations/1/networks/N_1/vlans/10"});
        FAIL() << "lease history without a state";
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 291u);
        EXPECT_NE(std::string(theError.what())
                      .find("Unable to send request to the server \"meraki-1\" because it has not been initialized"),
                  std::string::npos)
            << theError.what();
    }
}

// The first getState() reads everything and starts the two background operations. Later calls ask
// for the configuration changes and build on what is already known.
TEST_F(MerakiDelegateTest, IncrementalSyncReadsThroughTheRunningPair) {
    auto theDelegate = make();
    const rkCloudState theFirst = theDelegate->getState();
    EXPECT_EQ(theFirst.itsSubnets.at("N_1").size(), 2u);
    // Let the pair's own first cycles pass before counting.
    ASSERT_TRUE(qvtest::eventually([&] { return countRequests(standin, "networks/N_1/clients") >= 2; }, 60000));
    // Both operations have to be seen at work, one by its client reads and the other by its change
    // requests. Otherwise their first requests could fall into the log examined below.
    ASSERT_TRUE(qvtest::eventually(
        [&] { return countRequests(standin, "organizations/1/configurationChanges") >= 1; }, 60000));
    // From here on the log holds the requests around the second getState().
    standin.clearLog();
    const rkCloudState theSecond = theDelegate->getState();
    EXPECT_EQ(theSecond.itsSubnets.at("N_1").size(), 2u);
    // A set, because the same path may be asked for more than once; what counts is which paths
    // occur, not how often.
    std::set<std::string> thePaths;
    for (const json& theEntry : standin.log()) thePaths.insert(theEntry["path"].get<std::string>());
    // Neither networks, VLANs, devices nor clients are read again, yet the second state still has
    // both subnets.
    EXPECT_EQ(thePaths, (std::set<std::string>{"/api/v1/organizations", "/api/v1/organizations/1/configurationChanges"}));
}

// getScopeContents() reads from the server instead of answering from the kept state, and then
// writes what it found into that state for the next getState().
TEST_F(MerakiDelegateTest, ScopeContentsComeFreshAndReachTheState) {
    auto theDelegate = make();
    theDelegate->getState();
    // The client moves within its VLAN and another leaves the subnet.
    json theData = account();
    theData["clients"]["N_1"][0]["ip"] = "10.1.0.11";
    standin.load(theData);
    const ScopeDetails theDetails =
        theDelegate->getScopeContents(rkScopeRef{{}, {}, "v1/organizations/1/networks/N_1/vlans/10"});
    // c2 has its address in VLAN 20, so c1 is the one lease left for this scope.
    ASSERT_EQ(theDetails.leases.size(), 1u);
    EXPECT_EQ(theDetails.leases[0].itsIP, qvIPv6("10.1.0.11"));
    EXPECT_EQ(theDetails.subnet.itsAddress, qvIPv6("10.1.0.0"));
    ASSERT_TRUE(theDetails.subnet.itsScopeInfo.has_value());
    // The log restarted with the load() above, so these counts belong to the scope read: the
    // devices once and the one VLAN once, rather than the whole VLAN list.
    EXPECT_EQ(countRequests(standin, "organizations/1/devices"), 1u);
    EXPECT_EQ(countRequests(standin, "networks/N_1/appliance/vlans/10"), 1u);

    const rkCloudState theState = theDelegate->getState();
    std::set<qvIPv6> theAddresses;
    for (const rkNetworkClient& theClient : theState.itsClients.at("N_1")) theAddresses.insert(theClient.itsLease.itsIP);
    EXPECT_TRUE(theAddresses.count(qvIPv6("10.1.0.11")));
    // The old address has to be gone too. If the fresh leases were merely added to the state, c1
    // would appear at both .10 and .11.
    EXPECT_FALSE(theAddresses.count(qvIPv6("10.1.0.10")));
}

// The two background operations are replaced together. When getState() finds that the incremental
// one has ended, it reads everything again, starts a new pair and stops the client operation left
// over from the old one.
TEST_F(MerakiDelegateTest, AnEndedIncrementalOperationStartsANewPairAndStopsTheOldClientCycle) {
    auto theDelegate = make();
    theDelegate->getState();
    // Holds on to the first pair so that it can still be watched after the delegate has moved on
    // to another.
    const auto theFirst = theDelegate->incrementalSync();
    const auto theFirstClients = theDelegate->networkClientSync();
    ASSERT_TRUE(theFirst && theFirstClients);
    // cancel() reports that the request was accepted; the operation ends some time later, hence
    // the wait on isDone().
    EXPECT_TRUE(theFirst->cancel());
    ASSERT_TRUE(qvtest::eventually([&] { return theFirst->isDone(); }, 60000));
    // The end of one operation does not by itself end its partner. That happens in the next
    // getState().
    EXPECT_FALSE(theFirstClients->isDone());

    standin.clearLog();
    theDelegate->getState();
    EXPECT_EQ(countRequests(standin, "organizations/1/networks"), 1u);  // a full read
    EXPECT_NE(theDelegate->incrementalSync(), theFirst);
    EXPECT_NE(theDelegate->networkClientSync(), theFirstClients);
    // The test did not cancel this operation itself, so its end must come from the switch to the
    // new pair. It is awaited because the running cycle may need time to notice.
    EXPECT_TRUE(qvtest::eventually([&] { return theFirstClients->isDone(); }, 60000));
    EXPECT_FALSE(theDelegate->networkClientSync()->isDone());
}

TEST_F(MerakiDelegateTest, LeaseHistoryKeepsTheScopesKnownClients) {
    json theData = account();
    // Four events for three cases: c1 has two leases in VLAN 10, c2 has one in VLAN 20, and c9 has
    // one in VLAN 10 although account() lists no such client.
    theData["events"]["N_1"] = json::parse(R"([
        {"occurredAt":"2024-03-05T11:00:00.000000Z","type":"dhcp_lease","clientMac":"aa:bb:cc:00:00:01","clientId":"c1",
         "eventData":{"ip":"10.1.0.10","vlan":"10","server_ip":"10.1.0.1"}},
        {"occurredAt":"2024-03-05T12:00:00.000000Z","type":"dhcp_lease","clientMac":"aa:bb:cc:00:00:01","clientId":"c1",
         "eventData":{"ip":"10.1.0.10","vlan":"10","server_ip":"10.1.0.1"}},
        {"occurredAt":"2024-03-05T13:00:00.000000Z","type":"dhcp_lease","clientMac":"aa:bb:cc:00:00:02","clientId":"c2",
         "eventData":{"ip":"10.2.0.20","vlan":"20","server_ip":"10.2.0.1"}},
        {"occurredAt":"2024-03-05T14:00:00.000000Z","type":"dhcp_lease","clientMac":"aa:bb:cc:00:00:09","clientId":"c9",
         "eventData":{"ip":"10.1.0.99","vlan":"10","server_ip":"10.1.0.1"}}])");
    standin.load(theData);
    auto theDelegate = make();
    // Needed first, since it supplies the known clients against which the events are matched;
    // without a state the history call fails with code 291.
    theDelegate->getState();
    const std::vector<rkScopeLeaseHistory> theHistory = theDelegate->getScopeLeaseHistory(
        qvDateTime(), rkScopeRef{{}, {}, "v1/organizations/1/networks/N_1/vlans/10"});
    // c2 drops out because of its VLAN and c9 because it is unknown. c1's two events become two
    // entries of one history, not two histories.
    ASSERT_EQ(theHistory.size(), 1u);
    ASSERT_EQ(theHistory[0].itsEntries.size(), 2u);
    // The earlier event, at 11:00, comes first, and its time is kept as the text that the server
    // sent.
    EXPECT_EQ(theHistory[0].itsEntries[0].itsText, "2024-03-05T11:00:00.000000Z");
    EXPECT_EQ(theHistory[0].itsLease.itsIP, qvIPv6("10.1.0.10"));
}

using qvtest::Tinyproxy;

TEST_F(MerakiDelegateTest, RequestsGoThroughTheConfiguredProxy) {
    const Tinyproxy theProxy;
    ASSERT_TRUE(theProxy.listening()) << "tinyproxy did not start";
    // Set up before the delegate, so that lines written during construction are covered by the
    // searches for the password and the key at the end.
    const qvtest::LogCapture theLog(7);
    useSettings({{"webProxyServer", "127.0.0.1"}, {"webProxyPort", std::to_string(theProxy.port())},
                 {"webProxyUsername", Tinyproxy::kUser}, {"webProxyPassword", Tinyproxy::kPassword}});
    auto theDelegate = make();
    EXPECT_TRUE(theDelegate->initialize());
    // A successful initialize() alone proves little, as a direct connection would succeed too. The
    // CONNECT in the proxy's own log shows which way the request went.
    EXPECT_NE(theProxy.log().find("CONNECT"), std::string::npos) << theProxy.log();

    const auto thePrevious = settings;
    // Just the password differs from the previous settings, and that is enough to have the client
    // rebuilt.
    useSettings({{"webProxyServer", "127.0.0.1"}, {"webProxyPort", std::to_string(theProxy.port())},
                 {"webProxyUsername", Tinyproxy::kUser}, {"webProxyPassword", "wrong"}});
    theDelegate->configureHttpClient(settings, thePrevious);
    EXPECT_EQ(theDelegate->clientConfigurations(), 2u);
    // The failure shows two things: the rebuilt client uses the new password, and it does not fall
    // back to a direct connection when the proxy refuses it.
    EXPECT_THROW(theDelegate->initialize(), qvException);
    // Checked after both the accepted and the refused attempt, so error messages are covered as
    // well.
    EXPECT_EQ(theLog->all().find(Tinyproxy::kPassword), std::string::npos);
    EXPECT_EQ(theLog->all().find(kKey), std::string::npos);
}

// Covers the way from a VLAN's settings to option values. Some options come from the dhcpOptions
// list, others from dedicated settings such as dnsNameservers, and both sources meet in one
// result.
TEST_F(MerakiDelegateTest, OptionDefinitionsAndTheLansValues) {
    json theData = account();
    json& theVlan = theData["vlans"]["N_1"][0];
    // Each entry takes a different path: 42 is an ordinary list, 7 carries a number where the
    // others carry text, 5 is a code that Meraki does not support, and 66 collides with the boot
    // server set below.
    theVlan["dhcpOptions"] = json::parse(R"([
        {"code":"42","type":"ip","value":"10.1.0.5, 10.1.0.6"},
        {"code":"7","type":"integer","value":12},
        {"code":"5","type":"ip","value":"10.1.0.7"},
        {"code":"66","type":"text","value":"tftp.example"}])");
    theVlan["dnsNameservers"] = "8.8.8.8\n1.1.1.1";
    theVlan["dhcpLeaseTime"] = "1 day";
    theVlan["dhcpBootOptionsEnabled"] = true;
    theVlan["dhcpBootNextServer"] = "10.1.0.9";
    theVlan["dhcpBootFilename"] = "pxe.0";
    // "3 days" is a lease time outside the known ones, and "google_dns" is a keyword instead of
    // addresses. The first is left out of the result, the second passes through unchanged.
    theData["vlans"]["N_1"][1]["dhcpLeaseTime"] = "3 days";
    theData["vlans"]["N_1"][1]["dnsNameservers"] = "google_dns";
    standin.load(theData);
    auto theDelegate = make();

    qvFieldDefList theDefinitions{qvFieldDef()};
    theDelegate->getOptionsInfo(theDefinitions);
    std::set<std::string> theIds;
    for (const qvFieldDef& theDefinition : theDefinitions) theIds.insert(theDefinition.itsID);
    EXPECT_TRUE(theIds.count("::6") && theIds.count("::51") && theIds.count("::42"));
    // Options 1 and 5 must not be offered, nor anything below them. rfind with position 0 tests
    // for a prefix, and the dot in it matters: "::1.2" is caught, while "::15" is not.
    for (const std::string& theId : theIds) {
        EXPECT_NE(theId, "::1");
        EXPECT_NE(theId, "::5");
        EXPECT_NE(theId.rfind("::1.", 0), 0u) << theId;
        EXPECT_NE(theId.rfind("::5.", 0), 0u) << theId;
    }

    const qvtest::LogCapture theLog(7);
    // A location without a scope stands for the server level, which has no options here and
    // therefore needs no VLAN request.
    rkOptionLocation theLocation;
    EXPECT_TRUE(theDelegate->getOptions(theLocation).empty());  // the server level asks nothing
    EXPECT_EQ(countRequests(standin, "networks/N_1/appliance/vlans/10"), 0u);

    theLocation.itsScopeRef.itsText = "v1/organizations/1/networks/N_1/vlans/10";
    const qvDHCPOptionValueList theValues = theDelegate->getOptions(theLocation);
    // Expected from the settings above: the blank in option 42's list goes, the line break between
    // the name servers becomes a comma, and "1 day" becomes 86400 seconds. Option 66 is set twice,
    // so a warning text takes the place of either value. Option 67 has the boot file name as its
    // single source. Options 7 and 5 are missing here and appear as log lines instead.
    const qvDHCPOptionValueList kExpected = {
        {"::42", "10.1.0.5,10.1.0.6", false},
        {"::66", "WARNING_MULTIPLE_VALUES_UNDEFINED_BEHAVIOR", false},
        {"::6", "8.8.8.8,1.1.1.1", false},
        {"::51", "86400", false},
        {"::67", "pxe.0", false},
    };
    EXPECT_EQ(theValues, kExpected);
    EXPECT_TRUE(theLog->contains("as it does not not conform to the Meraki schema.")) << theLog->all();
    EXPECT_TRUE(theLog->contains("Option: ::5 is not supported on Meraki"));

    theLocation.itsScopeRef.itsText = "v1/organizations/1/networks/N_1/vlans/20";
    const qvDHCPOptionValueList theOther = theDelegate->getOptions(theLocation);
    EXPECT_EQ(theOther, (qvDHCPOptionValueList{{"::6", "google_dns", false}}));
    EXPECT_TRUE(theLog->contains("Found unknown value value for DHCP lease time, skipping"));
}

// ---- Changes of one VLAN ---------------------------------------------------------------

const std::string kOffice = "v1/organizations/1/networks/N_1/vlans/10";

// The bodies of the updates the stand-in received, oldest first.
std::vector<json> putBodies(const qvtest::MerakiStandin& inStandin) {
    std::vector<json> theBodies;
    for (const json& theEntry : inStandin.log())
        if (theEntry["method"] == "PUT") theBodies.push_back(json::parse(theEntry["body"].get<std::string>()));
    return theBodies;
}

rkScopeRef scope(const std::string& inPath) {
    rkScopeRef theScope;
    theScope.itsText = inPath;
    return theScope;
}

// Has the shape that the delegate accepts: one address and a MAC address as identifier. Tests of
// refused shapes start from this and change one part.
qvDHCPReservation reservation(const std::string& inName, const std::string& inAddress, const std::string& inMac) {
    qvDHCPReservation theReservation;
    theReservation.itsName = inName;
    theReservation.itsAddresses = {qvIPv6(inAddress)};
    theReservation.itsClientIdentifier = qvReservationIdentifier(inMac, qvReservationIdentifier::kMAC, true);
    return theReservation;
}

// An error's text as the message layer ends it.
std::string sentence(const std::string& inText) { return inText.ends_with('.') ? inText : inText + "."; }

// Returns 0 when the call succeeds. outText is written just on failure, so after a success it
// still holds the text of an earlier error. Exceptions of other types pass through.
std::uint32_t codeOf(const std::function<void()>& inCall, std::string* outText = nullptr) {
    try {
        inCall();
    } catch (const qvException& theError) {
        if (outText) *outText = theError.what();
        return theError.getCode();
    }
    return 0;
}

// Each flagged value goes to the setting that holds it: 6, 51, 66 and 67 have their own, other
// codes go into dhcpOptions. That list is replaced as a whole by an update, so it is part of each
// body sent, even when no custom option changed.
TEST_F(MerakiDelegateTest, SetOptionsDistributesTheValuesOverTheVlansSettings) {
    // The custom options present before each case. Those that a case does not name must come back
    // unchanged.
    const json kCustom = json::parse(R"([{"code":"42","type":"ip","value":"10.1.0.5"},
                                         {"code":"150","type":"text","value":"x"}])");
    const struct {
        const char* name;
        // Id, value and flag. The flag marks a value to be applied: the "not flagged" case still
        // sends an update, but without the name server.
        qvDHCPOptionValueList values;
        json body;  // null: refused with nothing sent
        // Cases that leave out the code and text get 0 and null. For a refused case 0 means that
        // some error is required but its code is not fixed.
        std::uint32_t code;
        const char* text;
    } kCases[] = {
        {"name servers", {{"::6", "10.0.0.1, 10.0.0.2", true}},
         {{"dnsNameservers", "10.0.0.1\n10.0.0.2"}, {"dhcpOptions", kCustom}}},
        {"name-server keyword", {{"::6", "google_dns", true}},
         {{"dnsNameservers", "google_dns"}, {"dhcpOptions", kCustom}}},
        {"no name server", {{"::6", "", true}}, nullptr, 293, "Must specify domain name server, option 6"},
        {"lease time", {{"::51", "3600", true}}, {{"dhcpLeaseTime", "1 hour"}, {"dhcpOptions", kCustom}}},
        {"lease time outside the table", {{"::51", "7200", true}}, nullptr, 293,
         "DHCP lease time must be one of: 1800, 3600, 14400, 43200, 86400, or 604800"},
        {"boot options", {{"::66", "10.1.1.5", true}, {"::67", "pxelinux.0", true}},
         {{"dhcpBootOptionsEnabled", true},
          {"dhcpBootNextServer", "10.1.1.5"},
          {"dhcpBootFilename", "pxelinux.0"},
          {"dhcpOptions", kCustom}}},
        {"boot options cleared", {{"::66", "", true}, {"::67", "", true}},
         {{"dhcpBootOptionsEnabled", false}, {"dhcpOptions", kCustom}}},
        {"one boot option", {{"::66", "10.1.1.5", true}}, nullptr, 293,
         "Ensure that boot options 66 and 67 are either both set or both left unconfigured."},
        {"custom replaced, type kept", {{"::42", "10.1.0.9", true}},
         {{"dhcpOptions", json::parse(R"([{"code":"42","type":"ip","value":"10.1.0.9"},
                                          {"code":"150","type":"text","value":"x"}])")}}},
        {"custom removed", {{"::42", "", true}},
         {{"dhcpOptions", json::parse(R"([{"code":"150","type":"text","value":"x"}])")}}},
        {"custom added", {{"::26", "1500", true}},
         {{"dhcpOptions", json::parse(R"([{"code":"42","type":"ip","value":"10.1.0.5"},
                                          {"code":"150","type":"text","value":"x"},
                                          {"code":"26","type":"integer","value":1500}])")}}},
        {"empty custom that is not there", {{"::19", "", true}}, nullptr, 293, "Cannot add empty option"},
        {"not flagged", {{"::6", "10.0.0.1", false}}, {{"dhcpOptions", kCustom}}},
        {"integer that is none", {{"::26", "abc", true}}, nullptr, 0, nullptr},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.name);
        json theData = account();
        theData["vlans"]["N_1"][0]["dhcpOptions"] = kCustom;
        standin.load(theData);
        // A new delegate and freshly loaded data for each case keep one case's update from
        // becoming the next one's starting point.
        auto theDelegate = make();
        rkOptionLocation theLocation;
        theLocation.itsScopeRef.itsText = kOffice;
        std::string theText;
        const std::uint32_t theCode = codeOf([&] { theDelegate->setOptions(theLocation, theCase.values); }, &theText);
        if (theCase.body.is_null()) {
            EXPECT_NE(theCode, 0u);
            if (theCase.code) EXPECT_EQ(theCode, theCase.code);
            if (theCase.text) EXPECT_EQ(theText, sentence(theCase.text));
            // A refusal must come before the update, so that a bad value can't leave the VLAN
            // partly changed.
            EXPECT_TRUE(putBodies(standin).empty());
        } else {
            EXPECT_EQ(theCode, 0u) << theText;
            const std::vector<json> theBodies = putBodies(standin);
            ASSERT_EQ(theBodies.size(), 1u);
            // Compares the complete body, so a setting that the case did not ask to change would
            // fail the test as well. For the lease time, 3600 has to arrive as "1 hour".
            EXPECT_EQ(theBodies[0], theCase.body) << theBodies[0].dump();
        }
    }
}

// Reading and writing have to be inverse to each other: 86400 must turn back into "1 day", and the
// name servers must get their line break back.
TEST_F(MerakiDelegateTest, GetOptionsValuesSentBackLeaveTheSettingsAsTheyWere) {
    json theData = account();
    json& theVlan = theData["vlans"]["N_1"][0];
    theVlan["dnsNameservers"] = "8.8.8.8\n1.1.1.1";
    theVlan["dhcpLeaseTime"] = "1 day";
    theVlan["dhcpBootOptionsEnabled"] = true;
    theVlan["dhcpBootNextServer"] = "10.1.0.9";
    theVlan["dhcpBootFilename"] = "pxe.0";
    standin.load(theData);
    auto theDelegate = make();
    rkOptionLocation theLocation;
    theLocation.itsScopeRef.itsText = kOffice;
    const qvDHCPOptionValueList theOriginal = theDelegate->getOptions(theLocation);
    qvDHCPOptionValueList theValues = theOriginal;
    qvFieldDefList theDefinitions;
    // The definitions tell expandArrayValues() which options are arrays and so have to be split.
    theDelegate->getOptionsInfo(theDefinitions);
    // As the central server sends them: flagged, arrays split into their elements.
    for (qvDHCPOptionValue& theValue : theValues) theValue.itsFlag = true;
    expandArrayValues(theValues, theDefinitions);
    theDelegate->setOptions(theLocation, theValues);
    const std::vector<json> theBodies = putBodies(standin);
    ASSERT_EQ(theBodies.size(), 1u);
    EXPECT_EQ(theBodies[0]["dnsNameservers"], "8.8.8.8\n1.1.1.1") << theBodies[0].dump();
    EXPECT_EQ(theBodies[0]["dhcpLeaseTime"], "1 day");
    EXPECT_EQ(theBodies[0]["dhcpBootOptionsEnabled"], true);
    EXPECT_EQ(theBodies[0]["dhcpBootNextServer"], "10.1.0.9");
    EXPECT_EQ(theBodies[0]["dhcpBootFilename"], "pxe.0");
    // Reads once more from the server. The values match the original list, in which the flags are
    // still unset because theValues is a copy.
    EXPECT_EQ(theDelegate->getOptions(theLocation), theOriginal);
}

// Every change on a single LAN, on a VLAN that does not answer DHCP and on one that relays it.
TEST_F(MerakiDelegateTest, ChangesRefuseSingleLansAndVlansWithoutDhcp) {
    json theData = account();
    // Both VLANs get an entry for the update and delete calls to find. Otherwise those calls could
    // fail as "not found" and hide the outcome that the test is after.
    for (json& theVlan : theData["vlans"]["N_1"]) {
        theVlan["fixedIpAssignments"] = json::parse(R"({"aa:bb:cc:dd:ee:01":{"ip":"10.1.0.50","name":"r1"}})");
        theVlan["reservedIpRanges"] = json::parse(R"([{"start":"10.1.0.100","end":"10.1.0.110","comment":"c"}])");
    }
    // The two modes end differently below: a VLAN that does not respond to DHCP refuses all six
    // changes, while one that relays DHCP accepts them.
    theData["vlans"]["N_1"][0]["dhcpHandling"] = "Do not respond to DHCP requests";
    theData["vlans"]["N_1"][1]["dhcpHandling"] = "Relay DHCP to another server";
    // Has the same ends as the reserved range above, and the next line repeats reservation r1 by
    // name, address and MAC, so the delete and update calls match.
    const qvIPRange theRange{qvIPv6("10.1.0.100"), qvIPv6("10.1.0.110")};
    const qvDHCPReservation theExisting = reservation("r1", "10.1.0.50", "aa:bb:cc:dd:ee:01");
    const struct {
        // Not just a label: the words are part of the expected message, as in "Cannot create
        // exclusions on Office when DHCP is disabled."
        const char* verb;
        std::function<void(MerakiDelegate&, const rkScopeRef&)> call;
    } kOperations[] = {
        {"update scope options",
         [](MerakiDelegate& ioDelegate, const rkScopeRef& inScope) {
             rkOptionLocation theLocation;
             theLocation.itsScopeRef = inScope;
             ioDelegate.setOptions(theLocation, {{"::26", "1500", true}});
         }},
        {"create exclusions",
         [](MerakiDelegate& ioDelegate, const rkScopeRef& inScope) {
             ioDelegate.createExcludeRange(inScope, {qvIPv6("10.1.0.120"), qvIPv6("10.1.0.130")});
         }},
        {"delete exclusions",
         [&](MerakiDelegate& ioDelegate, const rkScopeRef& inScope) { ioDelegate.deleteExcludeRange(inScope, theRange); }},
        {"create reservations",
         [](MerakiDelegate& ioDelegate, const rkScopeRef& inScope) {
             ioDelegate.createReservation(inScope, "", reservation("r3", "10.1.0.52", "aa:bb:cc:dd:ee:03"));
         }},
        {"update reservations",
         [&](MerakiDelegate& ioDelegate, const rkScopeRef& inScope) {
             ioDelegate.saveReservation(inScope, "", reservation("r2", "10.1.0.51", "aa:bb:cc:dd:ee:02"), theExisting);
         }},
        {"delete reservations",
         [&](MerakiDelegate& ioDelegate, const rkScopeRef& inScope) {
             ioDelegate.deleteReservation(inScope, "", theExisting);
         }},
    };
    for (const auto& theOperation : kOperations) {
        SCOPED_TRACE(theOperation.verb);
        // Restores the data for each operation, because the accepted change on VLAN 20 alters it
        // and the PUT counts have to start from zero.
        standin.load(theData);
        auto theDelegate = make();
        std::string theText;
        EXPECT_EQ(codeOf([&] { theOperation.call(*theDelegate, scope("v1/organizations/1/networks/N_1/singlelan")); },
                         &theText),
                  517u);
        EXPECT_EQ(theText,
                  "Updating Single LAN Networks is currently not supported through Velmora.  Please use the Meraki "
                  "Dashboard to update the network.");
        // The path alone shows that this is a single LAN, so the refusal needs no request at all.
        EXPECT_TRUE(standin.log().empty());

        EXPECT_EQ(codeOf([&] { theOperation.call(*theDelegate, scope(kOffice)); }, &theText), 5376u);
        EXPECT_EQ(theText, std::string("Cannot ") + theOperation.verb + " on Office when DHCP is disabled.");
        // Here a read is allowed, since the VLAN's name and DHCP mode have to come from the
        // server; what must not follow is an update.
        EXPECT_TRUE(putBodies(standin).empty());

        EXPECT_EQ(codeOf([&] { theOperation.call(*theDelegate, scope("v1/organizations/1/networks/N_1/vlans/20")); },
                         &theText),
                  0u)
            << theText;
        EXPECT_EQ(putBodies(standin).size(), 1u);
    }
}

TEST_F(MerakiDelegateTest, ReservationsOnAVlan) {
    json theData = account();
    // Meraki keys the reservations by MAC address. Two reservations with one MAC therefore can't
    // exist side by side, which is what the checks for duplicates protect.
    theData["vlans"]["N_1"][0]["fixedIpAssignments"] =
        json::parse(R"({"aa:bb:cc:dd:ee:ff":{"ip":"10.1.0.40","name":"printer"},
                        "aa:bb:cc:dd:ee:01":{"ip":"10.1.0.41","name":"scanner"}})");
    standin.load(theData);
    auto theDelegate = make();
    const rkScopeRef theScope = scope(kOffice);
    std::string theText;
    // Empties the log before the call, so the final check sees updates from this refusal and not
    // from an earlier accepted step.
    const auto refused = [&](const std::function<void()>& inCall, std::uint32_t inCode, const std::string& inText) {
        standin.clearLog();
        EXPECT_EQ(codeOf(inCall, &theText), inCode);
        EXPECT_EQ(theText, sentence(inText));
        EXPECT_TRUE(putBodies(standin).empty());
    };

    // What Meraki cannot hold is refused before any request.
    qvDHCPReservation theTwo = reservation("two", "10.1.0.60", "aa:bb:cc:dd:ee:60");
    theTwo.itsAddresses.push_back(qvIPv6("10.1.0.61"));
    refused([&] { theDelegate->createReservation(theScope, "", theTwo); }, 293,
            "Meraki reservation needs to have 1 address");
    qvDHCPReservation theDuid = reservation("duid", "10.1.0.62", "aa:bb:cc:dd:ee:62");
    // Replaces just the identifier; the address is still valid, so the error can come from the
    // identifier type alone.
    theDuid.itsClientIdentifier = qvReservationIdentifier("00:01:02:03", qvReservationIdentifier::kDUID, false);
    refused([&] { theDelegate->createReservation(theScope, "", theDuid); }, 293,
            "Meraki reservations only support MAC addresses as client identifiers");
    EXPECT_TRUE(standin.log().empty());

    // Written with capitals and dashes, the MAC still matches the printer's entry. The comparison
    // works on a common form, and the message shows it in lower case with colons.
    refused([&] { theDelegate->createReservation(theScope, "", reservation("x", "10.1.0.70", "AA-BB-CC-DD-EE-FF")); },
            289, "Reservation for mac address: aa:bb:cc:dd:ee:ff already exists on server");
    // The MAC is new but the address is the printer's, so addresses are checked separately from
    // MACs.
    refused([&] { theDelegate->createReservation(theScope, "", reservation("x", "10.1.0.40", "aa:bb:cc:dd:ee:70")); },
            289, "Reservation for ip address: 10.1.0.40 already exists on server");

    standin.clearLog();
    theDelegate->createReservation(theScope, "", reservation("cam", "10.1.0.70", "AA-BB-CC-DD-EE-70"));
    // The update carries the two existing reservations along with the new one, since the member is
    // sent as a whole. The new key is written in the common form, not as the caller typed it.
    EXPECT_EQ(putBodies(standin).back(), json::parse(R"({"fixedIpAssignments":{
        "aa:bb:cc:dd:ee:ff":{"ip":"10.1.0.40","name":"printer"},
        "aa:bb:cc:dd:ee:01":{"ip":"10.1.0.41","name":"scanner"},
        "aa:bb:cc:dd:ee:70":{"ip":"10.1.0.70","name":"cam"}}})"));

    // A save onto another entry's MAC would merge two reservations into one member.
    refused([&] {
        theDelegate->saveReservation(theScope, "", reservation("cam", "10.1.0.70", "aa:bb:cc:dd:ee:01"),
                                     reservation("cam", "10.1.0.70", "aa:bb:cc:dd:ee:70"));
    }, 289, "Reservation for mac address: aa:bb:cc:dd:ee:01 already exists on server");
    // The MAC ending in 99 names no existing reservation. A save does not create what it can't
    // find: it fails with 288.
    refused([&] {
        theDelegate->saveReservation(theScope, "", reservation("cam", "10.1.0.70", "aa:bb:cc:dd:ee:71"),
                                     reservation("cam", "10.1.0.70", "aa:bb:cc:dd:ee:99"));
    }, 288, "Reservation for AA:BB:CC:DD:EE:99 not found on server");
    standin.clearLog();
    theDelegate->saveReservation(theScope, "", reservation("cam2", "10.1.0.71", "aa:bb:cc:dd:ee:71"),
                                 reservation("cam", "10.1.0.70", "AA:BB:CC:DD:EE:70"));
    // A changed MAC means a changed key, so the save has to add the entry under the new key and
    // take away the old one; the next check covers the second half.
    EXPECT_EQ(putBodies(standin).back()["fixedIpAssignments"]["aa:bb:cc:dd:ee:71"],
              json::parse(R"({"ip":"10.1.0.71","name":"cam2"})"));
    EXPECT_FALSE(putBodies(standin).back()["fixedIpAssignments"].contains("aa:bb:cc:dd:ee:70"));

    // Deleting needs the name Meraki holds.
    refused([&] { theDelegate->deleteReservation(theScope, "", reservation("Printer", "10.1.0.40", "aa:bb:cc:dd:ee:ff")); },
            288, "Reservation not found on server");
    standin.clearLog();
    // The MAC may be written differently from the stored one, but the name must match exactly, as
    // the refused "Printer" shows.
    theDelegate->deleteReservation(theScope, "", reservation("printer", "10.1.0.40", "AA:BB:CC:DD:EE:FF"));
    EXPECT_EQ(putBodies(standin).back(), json::parse(R"({"fixedIpAssignments":{
        "aa:bb:cc:dd:ee:01":{"ip":"10.1.0.41","name":"scanner"},
        "aa:bb:cc:dd:ee:71":{"ip":"10.1.0.71","name":"cam2"}}})"));
}

TEST_F(MerakiDelegateTest, ExclusionsOnAVlan) {
    json theData = account();
    // The first and third range have the same ends and differ in their comment, which allows one
    // deletion to match two entries.
    theData["vlans"]["N_1"][0]["reservedIpRanges"] = json::parse(R"([
        {"start":"10.1.0.100","end":"10.1.0.110","comment":"printers"},
        {"start":"10.1.0.200","end":"10.1.0.210","comment":"cameras"},
        {"start":"10.1.0.100","end":"10.1.0.110","comment":"again"}])");
    standin.load(theData);
    auto theDelegate = make();
    const rkScopeRef theScope = scope(kOffice);
    // No check for equal or overlapping ranges on the way in.
    theDelegate->createExcludeRange(theScope, {qvIPv6("10.1.0.200"), qvIPv6("10.1.0.205")});
    // The new range goes to the end of the list with a fixed comment. It starts at .200 like the
    // camera range but ends at .205.
    EXPECT_EQ(putBodies(standin).back()["reservedIpRanges"].back(),
              json::parse(R"({"start":"10.1.0.200","end":"10.1.0.205","comment":"Created through Velmora"})"));
    standin.clearLog();
    // Every range with the same ends goes, whatever its comment.
    theDelegate->deleteExcludeRange(theScope, {qvIPv6("10.1.0.100"), qvIPv6("10.1.0.110")});
    // Both ranges from .100 to .110 are gone in one update. The two that start at .200 remain, in
    // their earlier order.
    EXPECT_EQ(putBodies(standin).back(), json::parse(R"({"reservedIpRanges":[
        {"start":"10.1.0.200","end":"10.1.0.210","comment":"cameras"},
        {"start":"10.1.0.200","end":"10.1.0.205","comment":"Created through Velmora"}]})"));
    standin.clearLog();
    std::string theText;
    // The same deletion again now matches nothing. That is reported as code 288 and no unchanged
    // list is sent.
    EXPECT_EQ(codeOf([&] { theDelegate->deleteExcludeRange(theScope, {qvIPv6("10.1.0.100"), qvIPv6("10.1.0.110")}); },
                     &theText),
              288u);
    EXPECT_EQ(theText, sentence("Exclusion not found on server"));
    EXPECT_TRUE(putBodies(standin).empty());
}

// Two creations on one VLAN at once, the first held between its read and its update: the
// second waits for that update instead of overwriting it with the list it read before.
TEST_F(MerakiDelegateTest, OverlappingReservationsOnOneVlanBothLand) {
    // Both threads share this delegate, so the waiting that the test looks for has to happen
    // inside it.
    auto theDelegate = make();
    standin.script(json::parse(R"([{"path":"networks/N_1/appliance/vlans/10","method":"PUT","hold":"first","count":1}])"));
    const auto puts = [&] {
        std::size_t theCount = 0;
        for (const json& theEntry : standin.log()) theCount += theEntry["method"] == "PUT";
        return theCount;
    };
    // Both start at 1, a value that counts as failure, so the checks at the end pass only if each
    // thread stored its 0.
    std::atomic<std::uint32_t> theFirst{1};
    std::atomic<std::uint32_t> theSecond{1};
    std::thread theFirstThread([&] {
        // codeOf() turns a failure into a number. A qvException leaving the thread function would
        // end the whole process.
        theFirst = codeOf([&] {
            theDelegate->createReservation(scope(kOffice), "", reservation("a", "10.1.0.80", "aa:bb:cc:dd:ee:80"));
        });
    });
    // Waits up to 400 times 25 ms, that is ten seconds, for the first update to arrive. By then
    // the first thread has done its read, and its update is being held.
    for (int i = 0; i < 400 && puts() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(puts(), 1u);
    std::thread theSecondThread([&] {
        theSecond = codeOf([&] {
            theDelegate->createReservation(scope(kOffice), "", reservation("b", "10.1.0.81", "aa:bb:cc:dd:ee:81"));
        });
    });
    // Time for the second to read and update if nothing held it back.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Lets the first update finish. It has to come before the joins, as the first thread can't
    // return while its request is held.
    standin.release("first");
    theFirstThread.join();
    theSecondThread.join();
    EXPECT_EQ(theFirst, 0u);
    EXPECT_EQ(theSecond, 0u);
    std::set<std::string> theMacs;
    // Asks the server instead of a kept state. Had both threads started from the same empty list,
    // the later update would have replaced the earlier one and a single MAC would be left.
    for (const FixedIpAssignment& theEntry : theDelegate->api().getVlan("N_1", "10").dhcp.fixedIpAssignments)
        theMacs.insert(theEntry.mac);
    EXPECT_EQ(theMacs, (std::set<std::string>{"aa:bb:cc:dd:ee:80", "aa:bb:cc:dd:ee:81"}));
}

}  // namespace
