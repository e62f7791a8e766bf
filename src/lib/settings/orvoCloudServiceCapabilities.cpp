#include "settings/orvoCloudServiceCapabilities.h"

#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <cstdlib>

namespace {

struct CloudRow {
    std::int32_t type;
    bool regions;
    bool azureOnly;
    const char* regionWord;
};

// The cloud types there are; a type not in the table is invalid.
constexpr CloudRow kClouds[] = {
    {kCloudTypeAzure, true, true, "Location"},
    {kCloudTypeAWS, true, false, "Region"},
    {kCloudTypeGoogle, false, false, "Region"},
    {kCloudTypeOracle, false, false, "Region"},
};

const CloudRow* findCloud(std::int32_t inType) {
    for (const CloudRow& theRow : kClouds)
        if (theRow.type == inType) return &theRow;
    return nullptr;
}

// A query on a type not in the table reports it (when level 6 is admitted) and answers false.
const CloudRow* cloudOrReport(std::int32_t inType) {
    const CloudRow* theRow = findCloud(inType);
    if (!theRow) QV_ASSERT_TEXT("false");
    return theRow;
}

struct EndpointPair {
    const char* overrideVariable;
    const char* publicCloud;
    const char* government;
};

constexpr EndpointPair kManagement{"VELMORA_TEST_AZURE_MANAGEMENT_ENDPOINT", "https://management.azure.com",
                                   "https://management.usgovcloudapi.net"};
constexpr EndpointPair kManagementResource{"VELMORA_TEST_AZURE_MANAGEMENT_RESOURCE",
                                           "https://management.core.windows.net",
                                           "https://management.core.usgovcloudapi.net"};
constexpr EndpointPair kLogin{"VELMORA_TEST_AZURE_LOGIN_ENDPOINT", "https://login.microsoftonline.com",
                              "https://login.microsoftonline.us"};

std::string endpointOf(const EndpointPair& inPair, bool inGovernment) {
    const char* theOverride = std::getenv(inPair.overrideVariable);
    std::string theURL = theOverride && *theOverride ? theOverride : inGovernment ? inPair.government : inPair.publicCloud;
    while (!theURL.empty() && theURL.back() == '/') theURL.pop_back();
    return theURL;
}

}  // namespace

std::string azureManagementEndpoint(bool inGovernment) { return endpointOf(kManagement, inGovernment); }
std::string azureManagementResource(bool inGovernment) { return endpointOf(kManagementResource, inGovernment); }
std::string azureLoginEndpoint(bool inGovernment) { return endpointOf(kLogin, inGovernment); }

bool supportsRegions(std::int32_t inCloudType) {
    const CloudRow* theRow = cloudOrReport(inCloudType);
    return theRow && theRow->regions;
}

bool supportsAvailabilityZones(std::int32_t inCloudType) { return supportsRegions(inCloudType); }
bool supportsNetworkDiscovery(std::int32_t inCloudType) { return supportsRegions(inCloudType); }

bool supportsResourceGroups(std::int32_t inCloudType) {
    const CloudRow* theRow = cloudOrReport(inCloudType);
    return theRow && theRow->azureOnly;
}

bool supportsGovernmentCloud(std::int32_t inCloudType) { return supportsResourceGroups(inCloudType); }

bool isKnownCloudType(std::int32_t inCloudType) { return cloudOrReport(inCloudType) != nullptr; }

std::string getRegionTerm(std::int32_t inCloudType, bool inPlural, bool inCapitalised) {
    if (!logLevelFiltered(6) && !supportsRegions(inCloudType)) QV_ASSERT_TEXT("supportsRegions(inCloudType)");
    const CloudRow* theRow = findCloud(inCloudType);
    std::string theWord = theRow ? theRow->regionWord : "Region";
    if (inPlural) theWord += 's';
    return inCapitalised ? theWord : qvStringUtils::toLower(theWord);
}

bool isValidCloudName(std::int32_t inCloudType, const std::string& inName) {
    const CloudRow* theRow = cloudOrReport(inCloudType);
    if (!theRow || !theRow->regions || inName.empty()) return false;
    return inCloudType == kCloudTypeAWS || qvStringUtils::isURIUnreserved(inName);
}
