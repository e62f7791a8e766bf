// The resource operations: DNS zones, record sets and virtual-network links; resource groups,
// locations, networks, subnets, network resources, virtual machines and the activity log.
#include "azure/azureAPIClient.h"

#include "dns/qvRecordTypes.h"
#include "dns/qvZoneIdentifier.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <algorithm>

namespace azure {

namespace {

constexpr const char* kPublicZoneVersion = "2018-05-01";
constexpr const char* kPrivateZoneVersion = "2018-09-01";
constexpr const char* kResourceGroupVersion = "2021-04-01";
constexpr const char* kLocationVersion = "2022-12-01";
constexpr const char* kActivityLogVersion = "2017-03-01-preview";
constexpr const char* kNetworkVersion = "2024-05-01";
constexpr const char* kComputeVersion = "2024-11-01";
constexpr int kPrivateZoneType = 9;

constexpr const char* kZoneBody = "\n{\n    \"location\": \"global\",\n    \"tags\": {},\n    \"properties\": {}\n}";
constexpr const char* kLinkBody =
    "\n\t\t{{\n\t\t\t\"location\": \"global\",\n\t\t\t\"tags\": {{}},\n\t\t\t\"properties\": {{\n\t\t\t\t\"virtualNetwork\": "
    "{{\n\t\t\t\t\t\"id\": \"{}\"\n\t\t\t\t}},\n\t\t\t\t\"registrationEnabled\": {}\n\t\t\t}}\n\t\t}}\n\t";
constexpr const char* kActivityLogFilter =
    "eventTimestamp ge '{from}' and eventChannels eq 'Admin, Operation' and resourceTypes eq '{resourceType}' and levels "
    "eq 'Informational'";

// Compact, UTF-8 kept; a text that is not UTF-8 is the library's type error.
std::string compact(const nlohmann::json& inDocument) { return inDocument.dump(); }

// The zone's resource path, each segment checked before anything is sent.
std::string zonePath(const std::string& inZoneId) {
    std::string thePath = resourcePathFromId(inZoneId);
    checkResourcePath(thePath);
    return thePath;
}

std::string recordTypeSegment(std::int32_t inRecordType) {
    std::string theType = recordTypeName(inRecordType);
    checkPathName(theType, "record type");
    return theType;
}

// The caller's parameters with the one api-version (any spelling of the name replaced).
qv::http::HeaderMap withApiVersion(const qv::http::HeaderMap& inParams, const char* inVersion) {
    qv::http::HeaderMap theParams;
    for (const auto& theEntry : inParams)
        if (!qvStringUtils::equalStringNoCase(theEntry.first, "api-version")) theParams.insert(theEntry);
    theParams["api-version"] = inVersion;
    return theParams;
}

}  // namespace

qv::http::Response APIClient::sendAndWait(qv::http::Method inMethod, const std::string& inURL,
                                          const qv::http::HeaderMap& inParams, std::string inBody,
                                          const qv::http::HeaderMap& inHeaders) {
    qv::http::Request theRequest;
    theRequest.url = inURL;
    theRequest.headers = inHeaders;
    theRequest.params = inParams;
    theRequest.body = std::move(inBody);
    qv::http::Response theResponse = waitForAsyncOperation(theRequest, inMethod);
    checkResponse(inURL, theResponse);
    return theResponse;
}

// ---- DNS zones ------------------------------------------------------------------------------

nlohmann::json APIClient::listDnsZones() {
    nlohmann::json theZones = getAllPagesWithTop("providers/Microsoft.Network/dnszones", {{"api-version", kPublicZoneVersion}});
    nlohmann::json thePrivate =
        getAllPagesWithTop("providers/Microsoft.Network/privateDnsZones", {{"api-version", kPrivateZoneVersion}});
    if (thePrivate.is_null()) return theZones;
    if (theZones.is_null()) theZones = nlohmann::json::array();
    auto& theItems = theZones.get_ref<nlohmann::json::array_t&>();
    auto& thePrivateItems = thePrivate.get_ref<nlohmann::json::array_t&>();
    theItems.insert(theItems.end(), std::make_move_iterator(thePrivateItems.begin()), std::make_move_iterator(thePrivateItems.end()));
    return theZones;
}

nlohmann::json APIClient::listDnsZonesInResourceGroup(const std::string& inResourceGroup) {
    checkPathName(inResourceGroup, "resource group");
    return getAllPages(fmt::format("resourceGroups/{}/providers/Microsoft.Network/dnsZones", inResourceGroup),
                       {{"resourceGroupName", inResourceGroup}, {"api-version", kPublicZoneVersion}});
}

std::string APIClient::createDnsZone(const qvZoneIdentifier& inZone, int inZoneType) {
    std::string theName = inZone.name();
    if (!theName.empty() && theName.back() == '.') theName.pop_back();
    checkPathName(inZone.view(), "resource group");
    checkPathName(theName, "zone name");
    const char* const theType = inZoneType == kPrivateZoneType ? "privateDnsZones" : "dnsZones";
    const std::string thePath =
        resourcePathFromId(fmt::format("resourceGroups/{}/providers/Microsoft.Network/{}/{}", inZone.view(), theType, theName));
    const qv::http::Response theResponse = sendAndWait(qv::http::Method::PUT, itsBaseURL + "/" + thePath,
                                                       {{"api-version", dnsZoneApiVersion(thePath)}}, kZoneBody);
    return parseJsonBody(theResponse).at("id").get<std::string>();
}

void APIClient::deleteDnsZone(const std::string& inZoneId) {
    const std::string thePath = zonePath(inZoneId);
    qv::http::Request theRequest;
    theRequest.url = fmt::format("{}/{}", itsBaseURL, thePath);
    theRequest.params = {{"api-version", dnsZoneApiVersion(inZoneId)}};
    checkResponse(theRequest.url, itsHTTPClient->del(theRequest));
}

// ---- record sets ----------------------------------------------------------------------------

nlohmann::json APIClient::listRecordSets(const std::string& inZoneId, std::int32_t inRecordType) {
    const std::string thePath = zonePath(inZoneId);
    const std::string theType = inRecordType == 0 ? std::string("recordsets") : recordTypeSegment(inRecordType);
    return getAllPages(thePath + "/" + theType, {{"api-version", dnsZoneApiVersion(inZoneId)}});
}

void APIClient::forEachRecordSetPage(const std::string& inZoneId, std::int32_t inRecordType,
                                     const std::function<void(nlohmann::json&)>& inPage) {
    const std::string thePath = zonePath(inZoneId);
    const std::string theType = inRecordType == 0 ? std::string("recordsets") : recordTypeSegment(inRecordType);
    forEachPage(thePath + "/" + theType, {{"api-version", dnsZoneApiVersion(inZoneId)}}, inPage);
}

void APIClient::createOrUpdateRecordSet(const std::string& inZoneId, const std::string& inName, std::int32_t inRecordType,
                                        const nlohmann::json& inRecordSet, const qv::http::HeaderMap& inConditions) {
    const std::string thePath = zonePath(inZoneId);
    const std::string theType = recordTypeSegment(inRecordType);
    checkPathName(inName, "record-set name");
    std::string theBody = compact(inRecordSet);
    sendAndWait(qv::http::Method::PUT, fmt::format("{}/{}/{}/{}", itsBaseURL, thePath, theType, inName),
                {{"api-version", dnsZoneApiVersion(inZoneId)}}, std::move(theBody), inConditions);
}

void APIClient::deleteRecordSet(const std::string& inZoneId, const std::string& inName, std::int32_t inRecordType,
                                const qv::http::HeaderMap& inConditions) {
    const std::string thePath = zonePath(inZoneId);
    const std::string theType = recordTypeSegment(inRecordType);
    checkPathName(inName, "record-set name");
    qv::http::Request theRequest;
    theRequest.url = fmt::format("{}/{}/{}/{}", itsBaseURL, thePath, theType, inName);
    theRequest.headers = inConditions;
    theRequest.params = {{"api-version", dnsZoneApiVersion(inZoneId)}};
    checkResponse(theRequest.url, itsHTTPClient->del(theRequest));
}

// ---- virtual-network links ------------------------------------------------------------------

nlohmann::json APIClient::listVirtualNetworkLinks(const std::string& inZoneId) {
    return getAllPagesWithTop(fmt::format("{}/virtualNetworkLinks", zonePath(inZoneId)), {{"api-version", kPrivateZoneVersion}});
}

void APIClient::createVirtualNetworkLink(const std::string& inZoneId, const std::string& inNetworkId,
                                         const std::string& inLinkName, bool inRegistrationEnabled) {
    const std::string thePath = zonePath(inZoneId);
    checkPathName(inLinkName, "link name");
    const std::string theQuoted = nlohmann::json(inNetworkId).dump();
    std::string theBody = fmt::format(fmt::runtime(kLinkBody), theQuoted.substr(1, theQuoted.size() - 2),
                                      inRegistrationEnabled ? "true" : "false");
    sendAndWait(qv::http::Method::PUT, fmt::format("{}/{}/virtualNetworkLinks/{}", itsBaseURL, thePath, inLinkName),
                {{"api-version", dnsZoneApiVersion(inZoneId)}}, std::move(theBody));
}

void APIClient::deleteVirtualNetworkLink(const std::string& inZoneId, const std::string& inLinkName) {
    const std::string thePath = zonePath(inZoneId);
    checkPathName(inLinkName, "link name");
    sendAndWait(qv::http::Method::DELETE, fmt::format("{}/{}/virtualNetworkLinks/{}", itsBaseURL, thePath, inLinkName),
                {{"api-version", dnsZoneApiVersion(inZoneId)}}, std::string());
}

// ---- resource groups, locations, the activity log -------------------------------------------

nlohmann::json APIClient::listResourceGroups() { return getAllPages("resourcegroups", {{"api-version", kResourceGroupVersion}}); }

nlohmann::json APIClient::listLocations() { return getAllPages("locations", {{"api-version", kLocationVersion}}); }

nlohmann::json APIClient::queryActivityLog(const qvDateTime& inFrom, const std::string& inResourceType,
                                           const std::vector<std::string>& inFields) {
    const std::string theFilter = fmt::format(fmt::runtime(kActivityLogFilter), fmt::arg("from", inFrom.toString(5)),
                                              fmt::arg("resourceType", inResourceType));
    return getAllPages("providers/microsoft.insights/eventtypes/management/values",
                       {{"api-version", kActivityLogVersion},
                        {"$filter", theFilter},
                        {"$select", qvStringUtils::strVectorToStr(inFields, ',')}});
}

// ---- networks and subnets -------------------------------------------------------------------

nlohmann::json APIClient::listVirtualNetworks() {
    return getAllPages("providers/Microsoft.Network/virtualnetworks", {{"api-version", kNetworkVersion}});
}

nlohmann::json APIClient::listVirtualNetworksInResourceGroup(const std::string& inResourceGroup) {
    checkPathName(inResourceGroup, "resource group");
    return getAllPages(fmt::format("resourceGroups/{}/providers/Microsoft.Network/virtualnetworks", inResourceGroup),
                       {{"resourceGroupName", inResourceGroup}, {"api-version", kNetworkVersion}});
}

nlohmann::json APIClient::listSubnets(const std::string& inNetworkId) {
    const std::string theGroup = resourceGroupFromId(inNetworkId);
    const std::string theName = resourceNameFromId(inNetworkId);
    checkPathName(theGroup, "resource group");
    checkPathName(theName, "virtual network name");
    return getAllPages(fmt::format("resourceGroups/{}/providers/Microsoft.Network/virtualnetworks/{}/subnets", theGroup, theName),
                       {{"api-version", kNetworkVersion}});
}

nlohmann::json APIClient::createVirtualNetwork(const std::string& inName, const std::string& inResourceGroup,
                                               const nlohmann::json& inNetwork) {
    checkPathName(inResourceGroup, "resource group");
    checkPathName(inName, "virtual network name");
    std::string theBody = compact(inNetwork);
    const qv::http::Response theResponse = sendAndWait(
        qv::http::Method::PUT,
        fmt::format("{}/resourceGroups/{}/providers/Microsoft.Network/virtualnetworks/{}/", itsBaseURL, inResourceGroup, inName),
        {{"api-version", kNetworkVersion}}, std::move(theBody));
    return parseJsonBody(theResponse);
}

nlohmann::json APIClient::createSubnet(const std::string& inNetworkId, const nlohmann::json& inSubnet) {
    const std::string theName = inSubnet.at("name").get<std::string>();
    const std::string thePath = resourcePathFromId(inNetworkId);
    checkResourcePath(thePath);
    checkPathName(theName, "subnet name");
    std::string theBody = compact(inSubnet);
    const qv::http::Response theResponse = sendAndWait(qv::http::Method::PUT, fmt::format("{}/{}/subnets/{}", itsBaseURL, thePath, theName),
                                                       {{"api-version", kNetworkVersion}}, std::move(theBody));
    return parseJsonBody(theResponse);
}

void APIClient::deleteResource(const std::string& inResourceId) {
    const std::string thePath = resourcePathFromId(inResourceId);
    checkResourcePath(thePath);
    sendAndWait(qv::http::Method::DELETE, fmt::format("{}/{}", itsBaseURL, thePath), {{"api-version", kNetworkVersion}},
                std::string());
}

void APIClient::deleteVirtualNetwork(const std::string& inResourceId) { deleteResource(inResourceId); }

void APIClient::deleteSubnet(const std::string& inResourceId) { deleteResource(inResourceId); }

nlohmann::json APIClient::getNetworkResource(const std::string& inResourceId) { return getNetworkResource(inResourceId, {}); }

nlohmann::json APIClient::getNetworkResource(const std::string& inResourceId, const qv::http::HeaderMap& inParams) {
    const std::string thePath = resourcePathFromId(inResourceId);
    checkResourcePath(thePath);
    const qv::http::Response theResponse = sendAndWait(qv::http::Method::GET, fmt::format("{}/{}", itsBaseURL, thePath),
                                                       withApiVersion(inParams, kNetworkVersion), std::string());
    return parseJsonBody(theResponse);
}

// ---- virtual machines -----------------------------------------------------------------------

nlohmann::json APIClient::listVirtualMachines(const qv::http::HeaderMap& inParams) {
    return getAllPages("providers/Microsoft.Compute/virtualmachines", withApiVersion(inParams, kComputeVersion));
}

}  // namespace azure
