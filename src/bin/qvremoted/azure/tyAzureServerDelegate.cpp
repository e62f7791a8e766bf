/*
 * Presents the zones of an Azure account to the daemon, with each zone placed in the view named by
 * the resource group in its id. The constructor settles where the account data comes from;
 * initialize() then loads it and builds the API clients, and has to succeed before any call that
 * goes through api(). Zone listings come fresh from Azure on each call, while timestamps come from
 * the event cache, which getZones and getZoneInfo bring up to date before reading it.
 */
#include "azure/tyAzureServerDelegate.h"

#include "tyPreferenceAccess.h"
#include "tyServerController.h"

#include "datastruct/ProviderProperties.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "settings/uloSystemSettings.h"

#include <fmt/format.h>

#include <map>

namespace {

using Json = nlohmann::json;

// The same numbers RecordSetKind expects as zone types: 0 for public zones, 9 for private ones.
constexpr std::uint8_t kMasterZone = 0;
constexpr std::uint8_t kPrivateZone = 9;

// Tells only whether the key exists, not whether its value is usable. The answer is carried out of
// the callback through the captured flag.
bool hasPreference(const char* inKey) {
    bool theFound = false;
    readDaemonPreferences([&](const qvProperties& inPreferences) { theFound = inPreferences.hasKey(inKey); });
    return theFound;
}

// The resource group named by a zone's id: the segment after "resourceGroups".
std::string resourceGroupOfZone(const std::string& inId) {
    // An id such as "/subscriptions/s/resourceGroups/rg1/providers/x" gives "rg1". The segment
    // name has to match in case. Failure is an exception and not an empty name, which lets
    // getZones skip the one zone concerned.
    const std::vector<std::string> theParts = qvStringUtils::splitString(inId, '/');
    for (std::size_t i = 0; i < theParts.size(); ++i) {
        if (theParts[i] != "resourceGroups") continue;
        // Guards the access to the next element when the id ends right after the segment name.
        if (i + 1 == theParts.size())
            throw azure::InvalidResourceId("No resource group name found after \"resourceGroup/\"");
        return theParts[i + 1];
    }
    throw azure::InvalidResourceId("Unable to extract resource group from resource id");
}

}  // namespace

tyAzureServerDelegate::tyAzureServerDelegate(const tyServerInfo& inInfo)
    : tyCloudServerDelegate(
          inInfo, "Azure Resource Overview: JSON containing resource group names and the number of zones within each.") {
    itsServerInfo.serverType = 6;
    itsServerInfo.productName = "Microsoft Azure";
    // The presence of this one key settles the mode for good. Whether the other account keys exist
    // is checked later, in initialize(), which does not fall back to the provider properties if
    // they are missing.
    itsServerInfo.serviceCode = hasPreference("AzureSubscriptionID") ? kPreferenceMode : kPropertiesMode;
    itsServerInfo.useTTLDirective = 0;
    itsServerInfo.keepRecordsAsGiven = 0;
}

tyAzureServerDelegate::~tyAzureServerDelegate() = default;

// Copies the account from the members, so it gives useful data only after initialize() has filled
// them.
azure::Credentials tyAzureServerDelegate::credentials() const {
    azure::Credentials theCredentials;
    theCredentials.subscriptionId = itsSubscriptionId;
    theCredentials.tenantId = itsTenantId;
    theCredentials.clientId = itsClientId;
    theCredentials.clientSecret = itsClientSecret;
    theCredentials.government = itsIsGovernment;
    return theCredentials;
}

std::shared_ptr<qv::http::CprClient> tyAzureServerDelegate::makeHTTPClient() const {
    auto theClient = std::make_shared<qv::http::CprClient>("");
    // The appliance's own CA file, when one is set, as for the other cloud clients.
    const std::shared_ptr<const uloSystemSettings> theSettings = tyServerController::instance().getSystemSettings();
    // Without system settings the client keeps its default CA handling.
    if (theSettings) theClient->setCAFileOverride(theSettings->getCACertificateFile());
    return theClient;
}

// When a preference is missing this returns false before any client is built, so on a new delegate
// api() still finds no client to hand out.
bool tyAzureServerDelegate::initialize() {
    if (itsServerInfo.serviceCode == kPreferenceMode) {
        bool theHasGroups = false;
        bool theHasAccount = false;
        std::string theGroups;
        readDaemonPreferences([&](const qvProperties& inPreferences) {
            theHasGroups = inPreferences.getValue("AzureResourceGroups", theGroups);
            // Leaves only the callback. The account keys are then not read, and the missing group
            // list is the error that gets logged.
            if (!theHasGroups) return;
            // The chain stops at the first missing key, so the members may be partly filled when
            // theHasAccount ends up false.
            theHasAccount = inPreferences.getValue("AzureSubscriptionID", itsSubscriptionId) &&
                            inPreferences.getValue("AzureTenantID", itsTenantId) &&
                            inPreferences.getValue("AzureClientID", itsClientId) &&
                            inPreferences.getValue("AzureClientSecret", itsClientSecret);
        });
        if (!theHasGroups) {
            logText(0, "tyAzureServerDelegate: Resource group not defined in preferences");
            return false;
        }
        // Cleared first so that a repeated call does not mix old groups with new ones.
        itsResourceGroups.clear();
        // Spaces around the commas are dropped: "rg1, rg2" gives "rg1" and "rg2". Being a set, it
        // holds a repeated name once.
        for (const std::string& theGroup : qvStringUtils::splitString(theGroups, ',')) itsResourceGroups.insert(qvStringUtils::trim(theGroup));
        if (!theHasAccount) {
            logText(0, "tyAzureServerDelegate: Missing subscription information in preferences");
            return false;
        }
        // This mode reads no key for the government cloud, so the flag is set outright and no
        // earlier value survives.
        itsIsGovernment = false;
    } else {
        const AzureProviderProperties theProperties = parseAzureProviderProperties(itsServerInfo.providerProperties);
        itsTenantId = theProperties.tenantID;
        itsSubscriptionId = theProperties.subscriptionID;
        itsClientId = theProperties.clientID;
        itsClientSecret = theProperties.clientSecret;
        itsIsGovernment = theProperties.isGovernment;
    }
    // Has to come before the two API clients, which both take this HTTP client.
    itsHttpClient = makeHTTPClient();
    itsEventCache.setMonitorApi(std::make_unique<azure::APIClient>(credentials(), itsHttpClient, kPageSize));
    // Set last, because api() takes a non-null pointer as the sign that the delegate is ready.
    itsAzureApi = std::make_unique<azure::APIClient>(credentials(), itsHttpClient, kPageSize);
    return true;
}

azure::APIClient& tyAzureServerDelegate::api() const {
    QV_VERIFY(itsAzureApi);
    return *itsAzureApi;
}

// ---- views and zones -----------------------------------------------------------------------

std::set<std::string> tyAzureServerDelegate::getViews() {
    std::set<std::string> theViews;
    // Names keep the spelling Azure lists. getZones gives zones the same spelling as their view,
    // so the two results match exactly.
    azure::json::forEachValue(api().listResourceGroups(),
                              [&](const Json& theGroup) { theViews.insert(theGroup.at("name").get<std::string>()); });
    return theViews;
}

qvDateTime tyAzureServerDelegate::zoneTimestamp(const qvZoneIdentifier& inZone) {
    // The first lookup uses the lower-cased view, the second the view as given: for a zone in
    // "RG1" the cache is asked for "rg1" and for "RG1", and the later time wins.
    const qvDateTime theLogged =
        itsEventCache.getZoneTimestamp(qvZoneID(qvStringUtils::toLower(inZone.view()), inZone.name()));
    const qvDateTime theOwn = itsEventCache.getZoneTimestamp(inZone);
    return std::max(theLogged, theOwn);
}

// Makes no request to Azure: the type follows from the resource id alone, and nothing here
// confirms that the zone still exists.
tyZone tyAzureServerDelegate::zoneFromId(const qvZoneIdentifier& inZone) const {
    const std::uint8_t theType = azure::isPrivateDnsZoneType(inZone.providerId()) ? kPrivateZone : kMasterZone;
    return tyZone(inZone.view(), inZone.name(), std::string(), theType, 1, inZone.providerId(), 0, std::string(),
                  std::string(), std::string(), 0, 0, 0, 1, 0);
}

void tyAzureServerDelegate::getZones(std::vector<tyZone>& ioZones, bool, bool, bool) {
    // Done before the loop below, which reads a timestamp for each zone it adds.
    itsEventCache.refreshIfDue();
    azure::APIClient& theApi = api();
    std::map<std::string, std::string> theGroups;
    azure::json::forEachValue(theApi.listResourceGroups(), [&](const Json& theGroup) {
        const std::string theName = theGroup.at("name").get<std::string>();
        // Keyed by the lower-cased name because a zone id may spell its group differently from the
        // group list: an id with "RG-WEB" finds the listed "rg-web", and the listed spelling
        // becomes the view.
        theGroups.emplace(qvStringUtils::toLower(theName), theName);
    });
    const Json theZones = theApi.listDnsZones();
    // An empty list may be genuine or a sign of trouble at the source. By default it is accepted
    // and ioZones stays as it was; with the preference set, the call fails instead, so the caller
    // cannot mistake it for a subscription without zones.
    if (azure::json::countValues(theZones) == 0) {
        logText(1, "Empty zone list retrieved from Azure");
        bool theRefuse = false;
        readDaemonPreferences([&](const qvProperties& inPreferences) {
            theRefuse = inPreferences.getBool("IgnoreEmptyZoneListFromAzure", false);
        });
        if (theRefuse) throw qvException(513, "Empty zone list retrieved from Azure");
        return;
    }
    azure::json::forEachValue(theZones, [&](const Json& theZone) {
        const std::string theId = theZone.at("id").get<std::string>();
        // The handler covers one zone: an id without a resource group is logged and the loop goes
        // on. Other errors, such as a missing JSON member, are not caught here and end the whole
        // listing.
        try {
            const std::string theGroupName = resourceGroupOfZone(theId);
            const auto theGroup = theGroups.find(qvStringUtils::toLower(theGroupName));
            if (theGroup == theGroups.end()) {
                logText(1, fmt::format("Skipping zone {} because no matching resource group could be found",
                                       theZone.at("name").get<std::string>()));
                // Returns from the lambda only, so the remaining zones are still processed.
                return;
            }
            const bool thePrivate = azure::isPrivateDnsZoneType(theId);
            tyZone theDescriptor(theGroup->second, theZone.at("name").get<std::string>(), std::string(),
                                 thePrivate ? kPrivateZone : kMasterZone, 1, theId, 0, std::string(), std::string(),
                                 std::string(), 0, 0, 0, 1, 0);
            // Costs one more listing request for each private zone; public zones need none.
            if (thePrivate) {
                std::vector<qvNamedJson> theLinks;
                azure::json::forEachValue(theApi.listVirtualNetworkLinks(theId), [&](const Json& theLink) {
                    bool theRegistration = false;
                    const Json& theProperties = theLink.at("properties");
                    // A link without the flag counts as not registering, whereas
                    // parseVirtualNetworkLink treats the member as required.
                    if (const auto theFlag = theProperties.find("registrationEnabled"); theFlag != theProperties.end())
                        theRegistration = theFlag->get<bool>();
                    theLinks.push_back({theLink.at("id").get<std::string>(), Json{{"registrationEnabled", theRegistration}}});
                });
                if (!theLinks.empty()) theDescriptor.setNetworks(theLinks);
            }
            // Uses the identity of the finished descriptor, so the lookup sees the view in the
            // group list's spelling and not in that of the zone id.
            theDescriptor.setTimestamp(zoneTimestamp(theDescriptor.getZoneID()));
            theDescriptor.setSerial(std::string());
            // Added only once links and timestamp are in place, so an exception on the way leaves
            // no half-filled zone in ioZones.
            ioZones.push_back(theDescriptor);
        } catch (const azure::InvalidResourceId& e) {
            logText(0, fmt::format("Azure DNS API returned invalid id for zone \"{}\": {}", theZone.value("name", std::string()),
                                   theId));
        }
    });
}

// Answers from the identity and the cache and returns true in every case, so the result does not
// show that Azure knows the zone.
bool tyAzureServerDelegate::getZoneInfo(const qvZoneIdentifier& inZone, tyZone& outZone, bool) {
    outZone = zoneFromId(inZone);
    itsEventCache.refreshIfDue();
    outZone.setTimestamp(zoneTimestamp(outZone.getZoneID()));
    outZone.setSerial(std::string());
    return true;
}

bool tyAzureServerDelegate::initializeTimestampCache(const std::map<qvZoneIdentifier, qvDateTime>& inTimestamps) {
    // The cache is seeded once. False tells the caller that the given timestamps were ignored
    // because the cache already had its start values.
    if (itsEventCache.isInitialized()) return false;
    itsEventCache.initialize(inTimestamps);
    return true;
}

// ---- server properties ----------------------------------------------------------------------

std::string tyAzureServerDelegate::buildCloudServiceInfo() {
    // Both arrays exist from the start, so a subscription without groups still yields complete
    // JSON. Nothing is added to "regions" here.
    Json theInfo = {{"resourceGroups", Json::array()}, {"regions", Json::array()}};
    azure::APIClient& theApi = api();
    azure::json::forEachValue(theApi.listResourceGroups(), [&](const Json& theGroup) {
        const std::string theName = theGroup.at("name").get<std::string>();
        // One request per group. A group without zones is still listed, with a count of 0.
        const std::size_t theCount = azure::json::countValues(theApi.listDnsZonesInResourceGroup(theName));
        theInfo["resourceGroups"].push_back({{"name", theName}, {"numberOfZones", theCount}});
    });
    return theInfo.dump();
}

// ---- what Azure has no counterpart for ------------------------------------------------------

std::int32_t tyAzureServerDelegate::getServiceStatus() { return 1; }
