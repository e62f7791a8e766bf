// The Route 53 delegate against moto_server behind the signature-checking front: credentials,
// roles, status, errors, retries, the zone count and the CloudTrail event cache.

#include "tyRoute53TestWorld.h"

#include "route53/tyRoute53ServerDelegate.h"
#include "route53/tyRoute53Utils.h"
#include "tyServerController.h"

#include "aws/awsLayer.h"
#include "dns/qvResourceRecord.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvClientRunner.h"
#include "settings/uloSystemSettings.h"
#include "support/qvAwsWorld.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <set>

#include <unistd.h>

namespace {

using nlohmann::json;
using qvtest::LogCapture;

// Serves two purposes: the "action" under which the front records a health check request, and the
// path that fail() matches to script an answer to it.
const char kHealthChecks[] = "/2013-04-01/healthcheck";

using route53test::thrownBy;
using route53test::withStop;

// ---- functions without a service ------------------------------------------------------------

TEST(tyRoute53Utils, ErrorsTranslateByKind) {
    // One kind of service error with the code and the text it must turn into.
    struct Row {
        int kind;
        qvErrorCode code;
        const char* text;
    };
    // Several kinds share one outcome: two for an unreachable service, three for refused access,
    // two for a missing zone. The last two rows have no text of their own and the code 65535.
    const Row theRows[] = {
        {aws::kServiceUnavailable, 515, "Unable to connect to AWS Route53 services. Connection timed out."},
        {aws::kNetworkConnection, 515, "Unable to connect to AWS Route53 services. Connection timed out."},
        {aws::kAccessDenied, 1028, "Unable to connect to AWS Route53 services. Service refused access."},
        {aws::kInvalidAccessKeyId, 1028, "Unable to connect to AWS Route53 services. Service refused access."},
        {aws::kNotAuthorized, 1028, "Unable to connect to AWS Route53 services. Service refused access."},
        {aws::kHostedZoneAlreadyExists, 4610, "A zone with that name already exists on the service."},
        {aws::kHostedZoneNotEmpty, 4617, "Failed to remove resource records before attempting to delete zone."},
        {aws::kHostedZoneNotFound, 4609, "Failed to locate a zone with that name or ID on the service."},
        {aws::kNoSuchHostedZone, 4609, "Failed to locate a zone with that name or ID on the service."},
        {aws::kInvalidDomainName, 4612, "Failed to create zone because the domain name is invalid"},
        {aws::kInvalidInput, 4635, "Failed to edit zone records. The zone changes contain invalid data."},
        {aws::kInvalidChangeBatch, 65535, ""},
        {aws::kPriorRequestNotComplete, 65535, ""},
    };
    for (const Row& theRow : theRows) {
        const qvException e = thrownBy([&] { reportRoute53Error(theRow.kind, "M"); });
        EXPECT_EQ(e.getCode(), theRow.code) << theRow.kind;
        // The service's own message follows the text after " : ". A kind without a text therefore
        // gives " : M", which the retry test below meets again as " : busy".
        EXPECT_EQ(std::string(e.what()), withStop(std::string(theRow.text) + " : M")) << theRow.kind;
    }
    // The kinds come from the code texts.
    Aws::Client::AWSError theError;
    theError.code = "NotAuthorizedException";
    EXPECT_EQ(aws::errorKindOf(theError), aws::kNotAuthorized);
    theError.code = "SomethingElse";
    EXPECT_EQ(aws::errorKindOf(theError), aws::kUnknownError);
    // The code is still "SomethingElse", so the network flag alone turns an unknown error into a
    // connection error.
    theError.network = true;
    EXPECT_EQ(aws::errorKindOf(theError), aws::kNetworkConnection);
}

TEST(tyRoute53Utils, TypesValuesAndSOAMerge) {
    // CAA and 105 map to each other in both directions. 257 has no mapping and gives NOT_SET
    // instead of an exception, so a caller has to test for it or ask isRoute53RecordType() first.
    EXPECT_TRUE(isRoute53RecordType(105));
    EXPECT_EQ(toRoute53RecordType(105), Aws::Route53::Model::RRType::CAA);
    EXPECT_EQ(fromRoute53RecordType(Aws::Route53::Model::RRType::CAA), 105);
    EXPECT_FALSE(isRoute53RecordType(257));
    EXPECT_EQ(toRoute53RecordType(257), Aws::Route53::Model::RRType::NOT_SET);
    {
        // The capture has a block of its own, so it holds only what this conversion logs: an
        // unknown type is reported in the log and returned as 0, not thrown.
        LogCapture theLog;
        EXPECT_EQ(fromRoute53RecordType(Aws::Route53::Model::RRType::NOT_SET), 0);
        EXPECT_TRUE(theLog->contains("Encountered unknown record type")) << theLog->all();
    }

    // Two things change on the way: the TAB between preference and host becomes a space, and the
    // relative host is completed with the zone name, so "10\tmail" in example.com. becomes "10
    // mail.example.com.".
    qvResourceRecord theMX;
    theMX.setName("www");
    theMX.setType(15);
    theMX.setData("10\tmail");
    theMX.setTTL("300");
    EXPECT_EQ(toRoute53ResourceRecord(theMX, ty::DnsName("example.com.")).GetValue(), "10 mail.example.com.");

    // The merge keeps Route 53's name server, mailbox and serial and takes the last four fields
    // from the given value. Here the serial stays 1, not 5, and 7200 900 1209600 86400 gives way
    // to 3600 600 86400 300. The given value separates fields by TABs, Route 53's by spaces, and
    // the merged one uses TABs.
    const std::string theAws = "ns-1.awsdns-00.com. awsdns-hostmaster.amazon.com. 1 7200 900 1209600 86400";
    EXPECT_EQ(mergeRoute53SOAValue("ns.example.com.\thost.example.com.\t5\t3600\t600\t86400\t300", theAws),
              "ns-1.awsdns-00.com.\tawsdns-hostmaster.amazon.com.\t1\t3600\t600\t86400\t300");
    // Only two TABs: no timers to take, so Route 53's value stays.
    EXPECT_EQ(mergeRoute53SOAValue("ns.example.com.\thost.example.com.\t5", theAws), theAws);
    // One timer that is not a number is enough to drop the merge as a whole. Route 53's value
    // comes back unchanged, still with its spaces, and the three good timers are not used.
    EXPECT_EQ(mergeRoute53SOAValue("a\tb\t1\t3600\t600\tx\t300", theAws), theAws);

    Aws::Client::AWSError theError;
    theError.code = "ThrottlingException";
    theError.message = "Rate exceeded";
    // The exception's own code is 523; the service's code survives only inside the text, in front
    // of the message.
    const ty::Route53::AwsException e(theError);
    EXPECT_EQ(e.getCode(), 523);
    EXPECT_EQ(std::string(e.what()), withStop("AWS error ThrottlingException occurred: Rate exceeded"));
}

// Type 0 and the two flags set to 1 differ from what the delegate reports, which lets
// RefusalsAndDescriptor see that it replaces them. The properties travel as JSON text inside the
// info, not as a structure.
tyServerInfo route53Info(const json& inProperties) {
    tyServerInfo theInfo;
    theInfo.serverID = 7001;
    theInfo.name = "route53-account";
    theInfo.serverType = 0;
    theInfo.useTTLDirective = 1;
    theInfo.keepRecordsAsGiven = 1;
    theInfo.providerProperties = inProperties.dump();
    return theInfo;
}

TEST(tyRoute53Delegate, RefusalsAndDescriptor) {
    // The AWS layer must be up before the delegate is made and may go down only after it is
    // destroyed. The inner block sees to that: theDelegate ends with it, before shutdownAwsLayer()
    // runs.
    aws::initAwsLayer();
    {
        // The constructor accepts properties without credentials. They are refused later, by
        // initialize(), which this test does not call, so nothing here needs the service.
        tyRoute53ServerDelegate theDelegate(route53Info(json::object()));
        tyServerInfo theInfo;
        theDelegate.getServerInfo(theInfo);
        EXPECT_EQ(theInfo.serverType, 7);
        EXPECT_EQ(theInfo.serviceCode, 112);
        EXPECT_EQ(theInfo.useTTLDirective, 0);
        EXPECT_EQ(theInfo.keepRecordsAsGiven, 0);
        const char* const kReload = "Reloading server is not supported for this type of server.";
        qvException e = thrownBy([&] { theDelegate.reloadServer(false); });
        EXPECT_EQ(e.getCode(), 771);
        EXPECT_EQ(std::string(e.what()), withStop(kReload));
        // Flushing a cache entry is refused with the text for reloading a server, not with one of
        // its own.
        e = thrownBy([&] { theDelegate.flushEntryFromCache("a", "", false); });
        EXPECT_EQ(std::string(e.what()), withStop(kReload));
        e = thrownBy([&] { theDelegate.reloadZone("", "example.com"); });
        EXPECT_EQ(e.getCode(), 771);
        e = thrownBy([&] { theDelegate.enableZone("", "example.com", true); });
        EXPECT_EQ(e.getCode(), 771);
        EXPECT_EQ(std::string(e.what()), withStop("Enabling/Disabling zone is not supported for this type of server."));
        qvRecordChangeList theChanges;
        tyZoneModInfo theModInfo;
        bool theFull = false;
        e = thrownBy([&] {
            theDelegate.getZoneIncrement(qvZoneIdentifier("", "example.com"), qvResourceRecord(), theChanges, false,
                                         theModInfo, theFull, false);
        });
        EXPECT_EQ(e.getCode(), 4645);
        // The zone was given without a final dot, and the message shows it with one.
        EXPECT_EQ(std::string(e.what()), withStop("Zone increment not supported for zone \"example.com.\"."));
        EXPECT_TRUE(theDelegate.readConfiguration(nullptr));
        // The file and dynamic-update operations only report.
        EXPECT_NO_THROW(theDelegate.writeZoneFile(nullptr, qvRecordCollection(), true));
        EXPECT_NO_THROW(theDelegate.addDynamicRecord(nullptr, qvResourceRecord()));
        EXPECT_EQ(theDelegate.getModInfo(nullptr, theModInfo), 0);
        // No preference file: the default time-outs.
        EXPECT_EQ(theDelegate.clientFactory().getConfiguration().connectTimeoutMs, 10000);
        EXPECT_EQ(theDelegate.clientFactory().getConfiguration().requestTimeoutMs, 60000);
    }
    aws::shutdownAwsLayer();
}

// ---- against the service ----------------------------------------------------------------------

class tyRoute53World : public route53test::WorldTest {
protected:
    // An empty inSecret means the right one. Any other text keeps the known key ID and makes the
    // signature wrong, so the service refuses it as a signature error and not as an unknown key.
    static json staticKeys(const std::string& inSecret = "") {
        return {{"accessKeyID", world().userKey()},
                {"secretAccessKey", inSecret.empty() ? world().userSecret() : inSecret}};
    }
    static std::string role() { return world().seed["roles"][world().seed["members"][0].get<std::string>()]; }

    // The requests recorded under this action, oldest first. The action is a path for the health
    // checks and an operation name such as "AssumeRole" or "LookupEvents" elsewhere, and it must
    // match in full. Requests dropped by clearRequests() are no longer found.
    std::vector<json> requestsFor(const std::string& inAction) const {
        std::vector<json> theFound;
        for (const json& r : world().requests())
            if (r.value("action", "") == inAction) theFound.push_back(r);
        return theFound;
    }
    // One scripted answer to one health check request. Once the steps given to script() are used
    // up, requests get the service's real answer again.
    static json fail(const std::string& inCode, int inStatus = 400, const std::string& inMessage = "scripted") {
        return {{"match", kHealthChecks}, {"status", inStatus}, {"code", inCode}, {"message", inMessage}};
    }
    // Initializing sends a health check of its own. Steps meant for a later call must therefore be
    // scripted after this returns, or initialize() uses up the first of them.
    std::unique_ptr<tyRoute53ServerDelegate> initialized(const json& inProperties) {
        auto theDelegate = std::make_unique<tyRoute53ServerDelegate>(route53Info(inProperties));
        EXPECT_TRUE(theDelegate->initialize());
        return theDelegate;
    }
};

// Status 1 stands for a service that answers, 3 for one that refuses access and 2 for other
// failures.
TEST_F(tyRoute53World, StaticKeysStatusAndRefusals) {
    auto theDelegate = initialized(staticKeys());
    const auto theChecks = requestsFor(kHealthChecks);
    ASSERT_EQ(theChecks.size(), 1u);
    EXPECT_EQ(theChecks[0]["verdict"], "ok");
    EXPECT_EQ(theChecks[0]["akid"], world().userKey());
    EXPECT_EQ(theChecks[0]["region"], "us-east-1");
    EXPECT_EQ(theDelegate->getServiceStatus(), 1);
    for (const char* theCode : {"AccessDenied", "InvalidAccessKeyId", "NotAuthorizedException"}) {
        // One step is enough, which shows that a refusal is not retried: a second attempt would
        // find the script empty, succeed and give status 1.
        script(json::array({fail(theCode, 403)}));
        EXPECT_EQ(theDelegate->getServiceStatus(), 3) << theCode;
    }
    script(json::array({fail("ServiceUnavailable", 400)}));
    EXPECT_EQ(theDelegate->getServiceStatus(), 2);
    script(json::array({fail("SomethingOdd", 400)}));
    EXPECT_EQ(theDelegate->getServiceStatus(), 2);
}

TEST_F(tyRoute53World, InitializeFailuresAndBadProperties) {
    {
        // The front refuses the wrong signature, and the service's message is passed on behind a
        // fixed text. The secret itself must not turn up in it, which the last check of this block
        // looks for.
        tyRoute53ServerDelegate theDelegate(route53Info(staticKeys("wrong-secret")));
        const qvException e = thrownBy([&] { theDelegate.initialize(); });
        EXPECT_EQ(e.getCode(), 514);
        EXPECT_EQ(std::string(e.what()), withStop("Could not connect to AWS: The request signature we calculated does not match the signature you provided."));
        EXPECT_EQ(std::string(e.what()).find("wrong-secret"), std::string::npos);
    }
    {
        // Scripted before the delegate is made, because the request to fail is the one
        // initialize() sends.
        script(json::array({fail("AccessDenied", 403, "denied here")}));
        tyRoute53ServerDelegate theDelegate(route53Info(staticKeys()));
        const qvException e = thrownBy([&] { theDelegate.initialize(); });
        EXPECT_EQ(e.getCode(), 514);
        EXPECT_EQ(std::string(e.what()), withStop("Could not connect to AWS: denied here"));
    }
    // Empties the record, so that the check for no requests below speaks about the next delegate
    // alone.
    world().clearRequests();
    {
        // Neither keys nor instance roles: the properties are refused before anything is sent.
        tyRoute53ServerDelegate theDelegate(route53Info(json::object()));
        const qvException e = thrownBy([&] { theDelegate.initialize(); });
        // Unusable properties have a code of their own, different from the 514 of a service that
        // was asked and failed.
        EXPECT_EQ(e.getCode(), 293);
        EXPECT_TRUE(world().requests().empty());
    }
}

TEST_F(tyRoute53World, PriorRequestNotCompleteIsRetriedThreeTimes) {
    LogCapture theLog;
    auto theDelegate = initialized(staticKeys());
    const json theBusy = fail("PriorRequestNotComplete", 400, "busy");
    // Three steps match the three retries: the first attempt and two retries are refused, the
    // third retry is the fourth request, finds no step left and succeeds.
    script(json::array({theBusy, theBusy, theBusy}));
    EXPECT_TRUE(theDelegate->makeRoute53Client()->ListHealthChecks().IsSuccess());
    EXPECT_EQ(theLog->count("Retrying due to error from Route53: busy"), 3u) << theLog->all();

    // With a fourth step the last retry is refused as well, and the error comes back in the
    // outcome instead of as an exception. The caller has to pass it to reportRoute53Error() to get
    // one.
    script(json::array({theBusy, theBusy, theBusy, theBusy}));
    const auto theOutcome = theDelegate->makeRoute53Client()->ListHealthChecks();
    ASSERT_FALSE(theOutcome.IsSuccess());
    const qvException e =
        thrownBy([&] { reportRoute53Error(aws::errorKindOf(theOutcome.GetError()), theOutcome.GetError().GetMessage()); });
    EXPECT_EQ(e.getCode(), 65535);
    EXPECT_EQ(std::string(e.what()), withStop(" : busy"));
}

TEST_F(tyRoute53World, RefusedPortLogsTheTimeoutHintOnEveryAttempt) {
    auto theDelegate = initialized(staticKeys());
    // Nothing listens on a port just found free, so connections to it are refused at once and the
    // test needs no real time-out.
    const std::uint16_t thePort = qvtest::freePort();
    LogCapture theLog;
    ::setenv("AWS_ENDPOINT_URL_ROUTE_53", ("https://127.0.0.1:" + std::to_string(thePort)).c_str(), 1);
    // The delegate was made before the variable was set and still goes to the dead port, so the
    // endpoint is looked up at the operation. The variable is removed right after the call, so
    // that later requests of this process do not use it.
    const std::int32_t theStatus = theDelegate->getServiceStatus();
    ::unsetenv("AWS_ENDPOINT_URL_ROUTE_53");
    EXPECT_EQ(theStatus, 2);
    // A failed connection is tried three times in all, one less than a request refused with
    // PriorRequestNotComplete, and the hint is logged at each attempt.
    EXPECT_EQ(theLog->count("This could be due to a timeout. Please consider adjusting the preferences "
                            "\"Route53ConnectTimeoutMs\" and \"Route53RequestTimeoutMs\""),
              3u)
        << theLog->all();
}

// With a role in the properties the account is reached under two identities: Route 53 under the
// assumed role, CloudTrail with the user's own keys.
TEST_F(tyRoute53World, AssumedRoleForRoute53OwnKeysForCloudTrail) {
    json theProperties = staticKeys();
    theProperties["DNSRole"] = role();
    setSettings({{"enableIncrementalRoute53Sync", "1"}});
    auto theDelegate = initialized(theProperties);
    EXPECT_EQ(theDelegate->getServiceStatus(), 1);
    const auto theAssumes = requestsFor("AssumeRole");
    // Two in total over initialize() and getServiceStatus(). Asking for the role is itself signed
    // with the user's key.
    ASSERT_EQ(theAssumes.size(), 2u);
    EXPECT_EQ(theAssumes[0]["form"]["RoleSessionName"], "TollenbyCloudAccountDiscovery");
    EXPECT_EQ(theAssumes[0]["akid"], world().userKey());
    for (const json& r : requestsFor(kHealthChecks)) {
        EXPECT_EQ(r["verdict"], "ok");
        EXPECT_EQ(r["identity"], role());
        // Credentials from an assumed role are temporary and need their session token sent along,
        // so this header tells them from static keys.
        EXPECT_TRUE(r["headers"].contains("x-amz-security-token"));
    }
    // The setting is on, and with static keys alone SwitchFollowsTheSetting gets true for it. What
    // differs here is the role, with which the cache stays off. fetchEvents() does not depend on
    // that and can still be called directly.
    EXPECT_FALSE(theDelegate->eventCache().isEnabled());
    world().clearRequests();
    EXPECT_NO_THROW(theDelegate->eventCache().fetchEvents(qvDateTime(1u)));
    const auto theLookups = requestsFor("LookupEvents");
    ASSERT_EQ(theLookups.size(), 1u);
    EXPECT_EQ(theLookups[0]["akid"], world().userKey());
    // No token and the user's own key: the lookup did not go through the role.
    EXPECT_FALSE(theLookups[0]["headers"].contains("x-amz-security-token"));
}

TEST_F(tyRoute53World, InstanceRolesUseTheMetadataService) {
    // Sets what the metadata service hands out. The properties below contain no keys, so a request
    // signed with this key ID must have got it from there.
    world().configure({{"imds", {{"role", "dns-host"}, {"AccessKeyId", "ASIAINSTANCE00000001"},
                                 {"SecretAccessKey", "instance-secret"}, {"Token", "instance-token"}}}});
    auto theDelegate = initialized({{"useInstanceRoles", true}});
    EXPECT_NO_THROW(theDelegate->eventCache().fetchEvents(qvDateTime(1u)));
    for (const char* theAction : {kHealthChecks, "LookupEvents"}) {
        const auto theFound = requestsFor(theAction);
        ASSERT_FALSE(theFound.empty()) << theAction;
        // The newest request of each action is looked at, so both the Route 53 client and the
        // CloudTrail client are shown to use the instance's credentials.
        EXPECT_EQ(theFound.back()["akid"], "ASIAINSTANCE00000001") << theAction;
        EXPECT_EQ(theFound.back()["verdict"], "ok") << theAction;
    }
}

TEST_F(tyRoute53World, ProxySettingsTakeEffectAtTheNextOperation) {
    auto theDelegate = initialized(staticKeys());
    // A free port again, this time as the proxy: if the delegate uses the proxy settings, its
    // requests fail and the status is 2.
    const std::uint16_t thePort = qvtest::freePort();
    setSettings({{"useWebProxyAWS", "1"}, {"webProxyServer", "127.0.0.1"}, {"webProxyPort", std::to_string(thePort)}});
    theDelegate->systemSettingsChanged();
    EXPECT_EQ(theDelegate->getServiceStatus(), 2);
    setSettings({});
    // The same delegate goes back to direct connections once the settings are gone. It is told of
    // the change both times and needs no new initialize().
    theDelegate->systemSettingsChanged();
    EXPECT_EQ(theDelegate->getServiceStatus(), 1);
}

TEST_F(tyRoute53World, CloudServiceInfoCountsTheZones) {
    auto theDelegate = initialized(staticKeys());
    std::vector<qvFieldValue> theValues;
    theDelegate->getServerProperties(theValues);
    ASSERT_EQ(theValues.size(), 1u);
    // Earlier tests may have left zones in the service, so the script below fills up to 12 instead
    // of adding a fixed number. With 3 present it makes 9, z0 to z8. More than 12 at this point
    // would make the check for 12 fail.
    const int theBefore = json::parse(theValues[0].itsValue)["regions"][0]["numberOfZones"];
    int theStatus = -1;
    // Goes to moto directly, past the front that checks signatures, which is why "x" will do as
    // the secret. The time in the caller reference keeps it unique, as Route 53 takes a reference
    // only once.
    const std::string theOutput = qvtest::runCommand(
        "python3 -c 'import boto3,sys\n"
        "c=boto3.client(\"route53\",endpoint_url=sys.argv[1],region_name=\"us-east-1\",aws_access_key_id=sys.argv[2],"
        "aws_secret_access_key=\"x\")\n"
        "[c.create_hosted_zone(Name=\"z%d.count.example.\" % i,CallerReference=\"r%d-%s\" % (i,sys.argv[3])) for i in range(12 - int(sys.argv[4]))]' " +
            world().motoURL() + " " + world().userKey() + " " + std::to_string(std::time(nullptr)) + " " +
            std::to_string(theBefore) + " 2>&1",
        &theStatus);
    ASSERT_EQ(theStatus, 0) << theOutput;
    theValues.clear();
    theDelegate->getServerProperties(theValues);
    ASSERT_EQ(theValues.size(), 1u);
    EXPECT_EQ(theValues[0].itsID, "cloudServiceInfo");
    // Compared as text, so the order of the keys, the absence of spaces and the count being a
    // number all matter.
    EXPECT_EQ(theValues[0].itsValue, "{\"regions\":[{\"name\":\"global\",\"numberOfZones\":12}]}");
    EXPECT_FALSE(theValues[0].itsFlag);

    world().configure({{"script", {{"generation", 900}, {"steps", json::array({{{"match", "/2013-04-01/hostedzonecount"},
                                                                    {"status", 403}, {"code", "AccessDenied"},
                                                                    {"message", "no count"}}})}}}});
    const qvException e = thrownBy([&] { theDelegate->getServerProperties(theValues); });
    EXPECT_EQ(e.getCode(), 292);
    EXPECT_EQ(std::string(e.what()), withStop("Failed to retrieve number of zones: no count"));
    // The failed call left the vector as it was: the value from the call before is still there and
    // none was added.
    EXPECT_EQ(theValues.size(), 1u);

    // Two first calls at once make one definition.
    tyRoute53ServerDelegate theFresh(route53Info(staticKeys()));
    auto theFirst = std::async(std::launch::async, [&] {
        qvFieldDefList theList;
        theFresh.getServerPropertiesInfo(theList);
        return theList;
    });
    qvFieldDefList theSecond;
    theFresh.getServerPropertiesInfo(theSecond);
    // Waits for the other thread and passes on what it threw. Its list is not looked at: if both
    // calls had added a definition, the third call below would return two.
    theFirst.get();
    qvFieldDefList theAfter;
    theFresh.getServerPropertiesInfo(theAfter);
    ASSERT_EQ(theAfter.size(), 1u);
    EXPECT_EQ(theAfter[0].itsID, "cloudServiceInfo");
    EXPECT_TRUE(theAfter[0].itsReadOnly);
    EXPECT_EQ(theAfter[0].itsType, qvFieldDef::type_str);
    EXPECT_EQ(theAfter[0].itsMinimum, 1);
}

// inZone is JSON and not a string, so that a test can also pass an ID of the wrong type. The event
// is JSON text inside JSON, as CloudTrail delivers it, hence the inner dump().
json event(std::int64_t inTime, const json& inZone) {
    return {{"EventTime", inTime},
            {"CloudTrailEvent", json({{"eventName", "ChangeResourceRecordSets"},
                                      {"requestParameters", {{"hostedZoneId", inZone}}}}).dump()}};
}

TEST_F(tyRoute53World, EventCachePagesSkipsAndFails) {
    auto theDelegate = initialized(staticKeys());
    const std::int64_t theBase = std::time(nullptr) - 3600;
    json theEvents = json::array();
    // Zones Z0 to Z119, one second apart, so that each result can be checked against its index for
    // both zone and time.
    for (int i = 0; i < 120; ++i) theEvents.push_back(event(theBase + i, "Z" + std::to_string(i)));
    // Two events that cannot be used follow: one whose zone ID is a number, one whose text is not
    // JSON. Both must be skipped without ending the fetch, so 122 events give 120 results.
    theEvents.push_back(event(theBase, 12345));
    theEvents.push_back({{"EventTime", theBase}, {"CloudTrailEvent", "not json"}});
    world().configure({{"events", theEvents}, {"recordedEvents", false}});
    const auto theFound = theDelegate->eventCache().fetchEvents(qvDateTime(static_cast<std::uint32_t>(theBase)));
    ASSERT_EQ(theFound.size(), 120u);
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(theFound[i].first, qvZoneID("", "Z" + std::to_string(i)));
        EXPECT_EQ(theFound[i].second.getSeconds(), static_cast<std::uint32_t>(theBase + i));
    }
    const auto theLookups = requestsFor("LookupEvents");
    // CloudTrail returns at most 50 events a page, so the 122 events take pages of 50, 50 and 22.
    EXPECT_EQ(theLookups.size(), 3u);

    // The failure comes after two good pages. fetchEvents() must throw instead of returning the
    // 100 events it has read by then.
    world().configure({{"events", theEvents}, {"recordedEvents", false}, {"failEventsPage", 3}});
    const qvException e = thrownBy([&] { theDelegate->eventCache().fetchEvents(qvDateTime(1u)); });
    EXPECT_EQ(e.getCode(), 523);
    EXPECT_EQ(std::string(e.what()), withStop("AWS error ThrottlingException occurred: Rate exceeded"));

    // Through the refresh: nothing applied, the failure logged.
    setSettings({{"enableIncrementalRoute53Sync", "1"}});
    LogCapture theLog;
    const qvZoneID theZone("", "Z5");
    theDelegate->eventCache().initialize({{theZone, qvDateTime(1u)}});
    theDelegate->eventCache().refreshIfDue();
    EXPECT_TRUE(theLog->contains("Failed to retrieve events: AWS error ThrottlingException occurred")) << theLog->all();
    // The zone reads 0, neither the 1 given to initialize() nor the time of its event on the first
    // page, which was read before the failure. refreshIfDue() itself does not throw.
    EXPECT_EQ(theDelegate->eventCache().getZoneTimestamp(theZone).getSeconds(), 0u);
}

TEST_F(tyRoute53World, SwitchFollowsTheSetting) {
    auto theDelegate = initialized(staticKeys());
    // The settings catalogue refuses "" and texts that are not numbers for this boolean setting,
    // so only numbers reach the cache.
    const std::pair<const char*, bool> theCases[] = {{"0", false}, {"7", true}, {"1", true}};
    // One delegate is asked after each change, and the test does not call systemSettingsChanged()
    // in between. 7 switches the cache on just as 1 does.
    for (const auto& [theValue, theOn] : theCases) {
        setSettings({{"enableIncrementalRoute53Sync", theValue}});
        EXPECT_EQ(theDelegate->eventCache().isEnabled(), theOn) << "\"" << theValue << "\"";
    }
}

TEST_F(tyRoute53World, ChangedZoneShowsItsEventTime) {
    setSettings({{"enableIncrementalRoute53Sync", "1"}});
    auto theDelegate = initialized(staticKeys());
    int theStatus = -1;
    // Unlike the script that counts zones, this one goes through the front and signs with the real
    // secret, so the change is recorded there as an event. It prints the bare ID, the part after
    // the last slash of what Route 53 returns.
    const std::string theZone = qvtest::runCommand(
        "python3 -c 'import boto3,sys,time\n"
        "c=boto3.client(\"route53\",endpoint_url=sys.argv[1],region_name=\"us-east-1\",aws_access_key_id=sys.argv[2],"
        "aws_secret_access_key=sys.argv[3],verify=sys.argv[4])\n"
        "z=c.create_hosted_zone(Name=\"changed.example.\",CallerReference=str(time.time()))[\"HostedZone\"][\"Id\"].split(\"/\")[-1]\n"
        "c.change_resource_record_sets(HostedZoneId=z,ChangeBatch={\"Changes\":[{\"Action\":\"CREATE\",\"ResourceRecordSet\":"
        "{\"Name\":\"a.changed.example.\",\"Type\":\"A\",\"TTL\":60,\"ResourceRecords\":[{\"Value\":\"192.0.2.1\"}]}}]})\n"
        "print(z)' " +
            world().frontURL() + " " + world().userKey() + " " + world().userSecret() + " " + world().caFile() + " 2>&1",
        &theStatus);
    ASSERT_EQ(theStatus, 0) << theZone;
    // Cuts the newline that print() adds. With nothing but newlines, find_last_not_of() gives
    // npos, the added 1 wraps it to 0 and the ID is empty.
    const std::string theId = theZone.substr(0, theZone.find_last_not_of("\n") + 1);
    const qvZoneID theKey("", theId);
    // The zone starts with a time of 1 second, older than any real event, so a recent time
    // afterwards can only come from the event found by the refresh.
    theDelegate->eventCache().initialize({{theKey, qvDateTime(1u)}});
    theDelegate->eventCache().refreshIfDue();
    const qvDateTime theTime = theDelegate->eventCache().getZoneTimestamp(theKey);
    // Ten minutes of room, since the time is set by the service and not by this test.
    EXPECT_GT(theTime.getSeconds(), static_cast<std::uint32_t>(std::time(nullptr) - 600)) << theId;
}

// ---- through the daemon ----------------------------------------------------------------------

json accountInfo(const std::string& inName, const json& inProperties) {
    const std::string theNoAddress(32, '0');
    return {{"guid", "{00000000-0000-0000-0000-000000000000}"}, {"serverID", 0}, {"name", inName},
            {"address", theNoAddress}, {"isLocal", 0}, {"serverType", 7}, {"serviceCode", 0},
            {"queryAddress", theNoAddress}, {"auxAddress", theNoAddress}, {"productName", ""}, {"auxText1", ""},
            {"auxText2", ""}, {"providerProperties", inProperties.dump()}, {"expandControlStatements", 0},
            {"useTTLDirective", 0}};
}

// The real daemon with a preference file of short time-outs: an account is added and read, and
// an account whose health check answers later than the request time-out fails as unreachable.
TEST_F(tyRoute53World, AccountThroughTheDaemon) {
    qvtest::TempDir theDir;
    const std::string theData = theDir.file("data");
    std::filesystem::create_directories(theData);
    std::filesystem::create_directories(theDir.file("root"));
    // Must be written before the daemon starts. The 700 ms for a request, instead of the default
    // 60000, let the last part of the test run into the time-out within seconds.
    qvtest::writeFile(theData + "/preferences.cfg",
                      "<Route53ConnectTimeoutMs value=\"2000\" />\n<Route53RequestTimeoutMs value=\"700\" />\n");
    const std::uint16_t thePort = qvtest::freePort();
    qvtest::ChildProcess theDaemon(qvtest::daemonBinary("qvremoted"),
                                   {"-f", "-4", "-d", theData, "-p", std::to_string(thePort), "-ll", "5"}, theDir.str(),
                                   {{"VELMORA_DATA_ROOT", theDir.file("root")}});
    ASSERT_TRUE(theDaemon.waitForErr("Listening started on port [" + std::to_string(thePort) + "].")) << theDaemon.err();
    // Each call runs the protocol client anew, so what one run leaves for the next is held by the
    // daemon. If the client reports no steps, an empty array comes back, and the size check after
    // each call stops the test before it indexes into it.
    const auto run = [&](const json& inSteps) {
        const std::string theFile = theDir.file("steps.json");
        qvtest::writeFile(theFile, inSteps.dump());
        const json theResult = qvtest::runProtocolClient("dns", thePort, "--steps @" + qvtest::shellQuote(theFile));
        EXPECT_TRUE(theResult.contains("steps")) << theResult.dump();
        return theResult.value("steps", json::array());
    };
    const json theSettings = {{"SSLCARootCertificate", world().caFile()}};
    // The order matters: adding the account already connects to the front over TLS, and that needs
    // the root certificate from the first step.
    json theSteps = run(json::array({json::array({"SetSystemSettings", {{"settings", theSettings}}}),
                                     json::array({"AddDNSServer", {{"server", accountInfo("account-a", staticKeys())}}})}));
    ASSERT_EQ(theSteps.size(), 2u);
    EXPECT_EQ(theSteps[0]["error"], 0) << theSteps[0].dump();
    ASSERT_EQ(theSteps[1]["error"], 0) << theSteps[1].dump() << theDaemon.err();
    const json& theServer = theSteps[1]["reply"]["server"];
    EXPECT_EQ(theServer["serverType"], 7);
    EXPECT_EQ(theServer["serviceCode"], 112);
    // Copied out at this point because theServer refers into theSteps, which the next run()
    // overwrites.
    const int theID = theServer["serverID"];
    EXPECT_TRUE(theDaemon.err().find("Adding Route53 DNS service, for account: account-a") != std::string::npos);

    // Reads answer what the account holds; a new setting reaches the delegate.
    theSteps = run(json::array({json::array({"GetServerPropertiesInfo", {{"serverID", theID}}}),
                                json::array({"GetServerProperties", {{"serverID", theID}}})}));
    ASSERT_EQ(theSteps.size(), 2u);
    ASSERT_EQ(theSteps[0]["error"], 0) << theSteps[0].dump();
    ASSERT_EQ(theSteps[0]["reply"]["definitions"].size(), 1u) << theSteps[0].dump();
    EXPECT_EQ(theSteps[0]["reply"]["definitions"][0].dump().find("cloudServiceInfo") != std::string::npos, true)
        << theSteps[0].dump();
    ASSERT_EQ(theSteps[1]["error"], 0) << theSteps[1].dump();
    const std::string theValue = theSteps[1]["reply"]["values"][0].dump();
    EXPECT_NE(theValue.find("numberOfZones"), std::string::npos) << theValue;
    EXPECT_NE(theValue.find("global"), std::string::npos) << theValue;

    // A zone made, changed, read and removed through the zone commands.
    const std::string theZoneName = "daemon-" + std::to_string(::getpid()) + ".example.";
    // The provider part is the ID the service gives to a zone. It is empty for a zone still to be
    // created and must be filled in for the commands that follow.
    const auto idOf = [](const std::string& inName, const std::string& inProvider) {
        return json{{"name", inName}, {"view", ""}, {"second", ""}, {"provider", inProvider}};
    };
    const std::string theNoAddress(32, '0');
    const json theZone = {{"zoneID", idOf(theZoneName, "")}, {"zoneType", 0}, {"updateMode", 1}, {"auxFlag1", 0},
                          {"enabled", 1}, {"isRootHints", 0}, {"isAbsent", 0}, {"auxFlag2", 0}, {"zoneFile", ""},
                          {"optionFile", ""}, {"auxText1", ""}, {"auxAddress", theNoAddress}, {"masters", json::array()},
                          {"alsoNotify", json::array()}, {"auxMode", 0}, {"auxText2", ""}, {"timestamp", 0},
                          {"serial", ""}, {"signed", 0}, {"isRPZ", 0}, {"rpzActionOverride", 0}, {"rpzCNAMEDomain", ""},
                          {"auxFlag3", 0}, {"networks", json::array()}, {"dependentZones", json::array()},
                          {"sharedZoneFileZones", json::array()}, {"sourceZone", idOf("", "")},
                          {"providerProperties", json::object()}};
    // Builds one added A record. The same form serves as a record of CreateZone and as a change of
    // UpdateZone.
    const auto create = [](const std::string& inName, const std::string& inData, int inIndex) {
        return json{{"kind", 1}, {"index", inIndex}, {"after", {{"name", inName}, {"ttl", "60"}, {"type", 1}, {"data", inData}}}};
    };
    theSteps = run(json::array({json::array({"CreateZone", {{"serverID", theID}, {"zone", theZone}, {"writeTTL", false},
                                                             {"records", json::array({create("www", "192.0.2.1", 0)})}}})}));
    ASSERT_EQ(theSteps.size(), 1u);
    ASSERT_EQ(theSteps[0]["error"], 0) << theSteps[0].dump();
    // Only the reply to CreateZone tells the provider's ID. Without it the update, read and delete
    // below could not name this zone.
    const std::string theProvider = theSteps[0]["reply"]["zone"]["zoneID"]["provider"];
    ASSERT_FALSE(theProvider.empty()) << theSteps[0].dump();
    const json theId = idOf(theZoneName, theProvider);
    // Run in this order by one client: the read has to come after the update and before the
    // removal. "replace" is false, so the new address joins the one from the creation instead of
    // taking its place.
    theSteps = run(json::array(
        {json::array({"UpdateZone", {{"serverID", theID}, {"zone", theId},
                                     {"changes", json::array({create("www", "192.0.2.2", 0)})}, {"replace", false}}}),
         json::array({"GetZone", {{"serverID", theID}, {"zone", theId}, {"wins", false}}}),
         json::array({"DeleteZone", {{"serverID", theID}, {"zone", theId}}})}));
    ASSERT_EQ(theSteps.size(), 3u);
    for (const json& theStep : theSteps) EXPECT_EQ(theStep["error"], 0) << theStep.dump();
    // A set, so that the order in which the service returns the two addresses does not matter.
    std::set<std::string> theAddresses;
    for (const json& theRecord : theSteps[1]["reply"]["collection"]["records"])
        if (theRecord["type"] == 1 && theRecord["name"] == "www") theAddresses.insert(theRecord["data"].get<std::string>());
    EXPECT_EQ(theAddresses, (std::set<std::string>{"192.0.2.1", "192.0.2.2"})) << theSteps[1].dump();

    // Every attempt stays silent for longer than the request time-out.
    const json theSilence = {{"match", kHealthChecks}, {"silence", 3}};
    script(json::array({theSilence, theSilence, theSilence}));
    theSteps = run(json::array({json::array({"AddDNSServer", {{"server", accountInfo("account-b", staticKeys())}}})}));
    ASSERT_EQ(theSteps.size(), 1u);
    // The same code and text that initialize() gives for refused credentials, so a client cannot
    // tell the two apart by the number. The hint about the time-out appears in the daemon's log.
    EXPECT_EQ(theSteps[0]["error"], 514) << theSteps[0].dump();
    EXPECT_NE(theSteps[0].dump().find("Could not connect to AWS"), std::string::npos) << theSteps[0].dump();
    EXPECT_NE(theDaemon.err().find("This could be due to a timeout"), std::string::npos) << theDaemon.err();

    theDaemon.signal(SIGTERM);
    // The daemon must end by itself with code 0 within 30 seconds, even after an account that
    // could not be added.
    EXPECT_EQ(theDaemon.waitExit(30000), 0) << theDaemon.err();
}

}  // namespace
