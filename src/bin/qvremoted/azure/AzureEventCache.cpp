#include "azure/AzureEventCache.h"

#include "azure/AzureJson.h"
#include "tyServerController.h"

#include "azure/azureAPIClient.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "settings/uloSystemSettings.h"

#include <fmt/format.h>

namespace ty::Azure {

namespace {

using Json = nlohmann::json;

const std::vector<std::string> kSelectedFields = {"status", "resourceType", "resourceId", "eventTimestamp",
                                                  "resourceGroupName"};

// A record-set type of a public zone: provider, "dnsZones", record type.
bool isPublicRecordSetType(const std::string& inType) {
    const std::vector<std::string> theParts = qvStringUtils::splitString(inType, '/');
    return theParts.size() == 3 && qvStringUtils::equalStringNoCase(theParts[1], "dnsZones");
}

std::string zoneNameFromResourceId(const std::string& inId) {
    const std::vector<std::string> theParts = qvStringUtils::splitString(inId, '/');
    if (theParts.size() <= 8 || !qvStringUtils::equalStringNoCase(theParts[7], "dnsZones"))
        throw qvException(1793, "Unable to extract zone name from resource id");
    return theParts[8];
}

}  // namespace

AzureEventCache::AzureEventCache() : ty::EventCache(kMaxEventAgeMinutes) {}

AzureEventCache::AzureEventCache(std::unique_ptr<azure::APIClient> inMonitorApi) : AzureEventCache() {
    setMonitorApi(std::move(inMonitorApi));
}

AzureEventCache::~AzureEventCache() = default;

void AzureEventCache::setMonitorApi(std::unique_ptr<azure::APIClient> inMonitorApi) {
    std::shared_ptr<azure::APIClient> theApi(std::move(inMonitorApi));
    const std::lock_guard<std::mutex> theLock(itsApiMutex);
    // A refresh still running keeps the old client alive through its own reference.
    _monitorApi = std::move(theApi);
}

qvDateTime AzureEventCache::oldestAvailableTimeAt(qvDateTime inNow) {
    inNow.add(-kHorizonDays, qvDateTime::kDays);
    return inNow;
}

qvDateTime AzureEventCache::oldestAvailableTime() { return oldestAvailableTimeAt(qvDateTime(true, true)); }

bool AzureEventCache::isEnabled() {
    const std::shared_ptr<const uloSystemSettings> theSettings = tyServerController::instance().getSystemSettings();
    if (!theSettings) return false;
    const std::string theValue = theSettings->getValue("enableIncrementalAzureSync");
    if (theValue.empty()) return true;
    std::uint32_t theNumber = 0;
    // The cache only saves work: a value that is no number leaves it off.
    return qvStringUtils::strToUInt32(theValue, theNumber) && theNumber != 0;
}

std::vector<EventCache::Event> AzureEventCache::eventsFromLog(const nlohmann::json& inItems) {
    std::vector<Event> theEvents;
    logPrintf(5, "Found %u items from activity log", static_cast<unsigned>(azure::json::countValues(inItems)));
    try {
        azure::json::forEachValue(inItems, [&](const Json& theItem) {
            const std::string theStatus = theItem.at("status").at("value").get<std::string>();
            const std::string theType = theItem.at("resourceType").at("value").get<std::string>();
            if (theStatus != "Succeeded" || !isPublicRecordSetType(theType)) return;
            const std::string theZone = zoneNameFromResourceId(theItem.at("resourceId").get<std::string>());
            const std::string theGroup = theItem.at("resourceGroupName").get<std::string>();
            std::uint32_t theSeconds = 0;
            if (!qvDateTime::parse(theItem.at("eventTimestamp").get<std::string>(), theSeconds)) {
                QV_ASSERT_TEXT("parsingSuccessful");
                return;
            }
            // The log spells the group as it likes; the zone list matches it without case.
            theEvents.emplace_back(qvZoneID(qvStringUtils::toLower(theGroup), theZone), qvDateTime(theSeconds));
        });
    } catch (const Json::exception& e) {
        // Counted as a failed refresh like any other unreadable reply, instead of failing the
        // zone list at every refresh while the item stays in the window.
        throw qvException(1793, fmt::format("Unable to read an activity log item: {}", e.what()));
    }
    return theEvents;
}

std::vector<EventCache::Event> AzureEventCache::fetchEvents(qvDateTime inSince) {
    std::shared_ptr<azure::APIClient> theApi;
    {
        const std::lock_guard<std::mutex> theLock(itsApiMutex);
        theApi = _monitorApi;
    }
    if (!theApi) {
        QV_ASSERT_TEXT("_monitorApi != nullptr");
        throw qvException(261, "No activity log client");
    }
    return eventsFromLog(theApi->queryActivityLog(inSince, "Microsoft.Network/dnsZones", kSelectedFields));
}

}  // namespace ty::Azure
