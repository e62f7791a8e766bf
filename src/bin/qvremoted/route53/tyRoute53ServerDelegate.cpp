#include "route53/tyRoute53ServerDelegate.h"

#include "route53/tyRoute53Utils.h"
#include "tyPreferenceAccess.h"
#include "tyServerController.h"

#include "datastruct/ProviderProperties.h"
#include "foundation/qvLog.h"
#include "settings/uloSystemSettings.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace {


}  // namespace

tyRoute53Timeouts readRoute53Timeouts() {
    tyRoute53Timeouts theTimeouts{tyRoute53ServerDelegate::kDefaultConnectTimeoutMs,
                                  tyRoute53ServerDelegate::kDefaultRequestTimeoutMs};
    readDaemonPreferences([&theTimeouts](const qvProperties& inPreferences) {
        theTimeouts.connectMs = inPreferences.getUIntClamped("Route53ConnectTimeoutMs",
                                                             tyRoute53ServerDelegate::kDefaultConnectTimeoutMs, 0,
                                                             std::numeric_limits<std::uint32_t>::max());
        theTimeouts.requestMs = inPreferences.getUIntClamped("Route53RequestTimeoutMs",
                                                             tyRoute53ServerDelegate::kDefaultRequestTimeoutMs, 0,
                                                             std::numeric_limits<std::uint32_t>::max());
    });
    return theTimeouts;
}

tyRoute53ServerDelegate::tyRoute53ServerDelegate(const tyServerInfo& inInfo)
    : tyRoute53ServerDelegate(inInfo, readRoute53Timeouts()) {}

tyRoute53ServerDelegate::tyRoute53ServerDelegate(const tyServerInfo& inInfo, const tyRoute53Timeouts& inTimeouts)
    : tyCloudServerDelegate(inInfo, "AWS Region Data: JSON containing region names and the number of zones per region."),
      itsClientFactory(static_cast<long>(inTimeouts.requestMs), static_cast<long>(inTimeouts.connectMs)) {
    itsServerInfo.serverType = 7;
    itsServerInfo.serviceCode = 112;
    itsServerInfo.useTTLDirective = 0;
    itsServerInfo.keepRecordsAsGiven = 0;
}

tyRoute53ServerDelegate::~tyRoute53ServerDelegate() = default;

std::shared_ptr<Aws::Route53::Route53Client> tyRoute53ServerDelegate::makeRoute53Client() {
    return itsClientFactory.createAwsClient<Aws::Route53::Route53Client>("us-east-1", itsDNSRole);
}

bool tyRoute53ServerDelegate::initialize() {
    logPrintf(4, "Adding Route53 DNS service, for account: %s", itsServerInfo.name);
    const AWSProviderProperties theProperties = parseAWSProviderProperties(itsServerInfo.providerProperties);
    itsClientFactory.setConfigurationCallback([](awsClientFactory& ioFactory) {
        const std::shared_ptr<const uloSystemSettings> theSettings = tyServerController::instance().getSystemSettings();
        ioFactory.setCAFile(theSettings ? theSettings->getCACertificateFile() : std::string());
    });
    if (!theProperties.useInstanceRoles)
        itsClientFactory.setCredentials(Aws::Auth::AWSCredentials(theProperties.accessKeyID, theProperties.secretAccessKey));
    itsDNSRole = theProperties.DNSRole;
    if (!itsDNSRole.empty() && itsDNSRole != kNoRole) itsEventCache.disableIncrementalSync();
    itsClientFactory.setRetryStrategy(std::make_shared<ty::Route53::CustomRetryStrategy>(kMaxAttempts));
    systemSettingsChanged();
    std::int32_t theStatus = 0;
    try {
        theStatus = queryServiceStatus(true);
    } catch (const qvException& e) {
        std::string theText;
        e.errorMessage.getText(theText);
        throw qvException(514, "Could not connect to AWS: " + theText);
    } catch (...) {
        return false;
    }
    logPrintf(5, "Route53 service delegate for  \"%s\" initialized%s.", itsServerInfo.name,
              theStatus == 0 || theStatus == 1 || theStatus == 5 ? "" : ", service status is down");
    // CloudTrail is read with the account's own keys (or the instance's), never the role's.
    itsEventCache.setClient(itsClientFactory.createAwsClient<Aws::CloudTrail::CloudTrailClient>("us-east-1", ""));
    return true;
}

std::int32_t tyRoute53ServerDelegate::queryServiceStatus(bool inThrowOnError) {
    const auto theOutcome = makeRoute53Client()->ListHealthChecks();
    if (theOutcome.IsSuccess()) return 1;
    const Aws::Client::AWSError& theError = theOutcome.GetError();
    std::int32_t theStatus = 2;
    qvErrorCode theCode = 65535;
    switch (aws::errorKindOf(theError)) {
        case aws::kServiceUnavailable:
        case aws::kNetworkConnection: theCode = 515; break;
        case aws::kAccessDenied:
        case aws::kInvalidAccessKeyId:
        case aws::kNotAuthorized:
            theStatus = 3;
            theCode = 1028;
            break;
        default: break;
    }
    if (inThrowOnError) throw qvException(theCode, theError.GetMessage());
    return theStatus;
}

std::int32_t tyRoute53ServerDelegate::getServiceStatus() {
    try {
        return queryServiceStatus(false);
    } catch (const qv::ex::aws::AwsRequestError&) {
        // A role that cannot be assumed leaves the account unusable, as refused access does.
        return 3;
    }
}

void tyRoute53ServerDelegate::systemSettingsChanged() {
    const std::shared_ptr<const uloSystemSettings> theSettings = tyServerController::instance().getSystemSettings();
    if (theSettings) applyAwsProxySettings(itsClientFactory, *theSettings);
}

// ---- server properties ----------------------------------------------------------------------

std::string tyRoute53ServerDelegate::buildCloudServiceInfo() {
    nlohmann::json theInfo = {{"regions", nlohmann::json::array()}};
    const auto theCount = makeRoute53Client()->GetHostedZoneCount();
    if (!theCount.IsSuccess())
        throw qv::ex::FormattedException(292, "Failed to retrieve number of zones: {}", theCount.GetError().GetMessage());
    theInfo["regions"].push_back({{"name", "global"}, {"numberOfZones", theCount.GetResult()}});
    return theInfo.dump();
}

// ---- what Route 53 has no counterpart for ----------------------------------------------------

std::uint16_t tyRoute53ServerDelegate::getModInfo(const tyZonePtr&, tyZoneModInfo& outModInfo) {
    QV_ASSERT_TEXT("false");
    outModInfo = tyZoneModInfo();
    return 0;
}

