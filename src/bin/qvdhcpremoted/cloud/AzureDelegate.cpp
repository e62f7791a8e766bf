#include "cloud/AzureDelegate.h"

#include "datastruct/ProviderProperties.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringAddress.h"
#include "foundation/qvStringUtils.h"
#include "http/qvCprClient.h"

#include <fmt/format.h>

#include <cctype>
#include <initializer_list>
#include <mutex>

namespace azure {

namespace {

using nlohmann::json;

constexpr const char* kPageSize = "250";

json::type_error typeError(const char* inWanted, const json& inValue) {
    return json::type_error::create(302, std::string("type must be ") + inWanted + ", but is " + inValue.type_name(), &inValue);
}

// The array at the end of the path. A member that is absent (or null) on the way is an empty
// list; one of the wrong kind is the JSON library's type error.
const json& listAt(const json& inValue, std::initializer_list<const char*> inPath) {
    static const json kEmpty = json::array();
    const json* theValue = &inValue;
    for (const char* theKey : inPath) {
        if (!theValue->is_object()) throw typeError("object", *theValue);
        const auto theMember = theValue->find(theKey);
        if (theMember == theValue->end() || theMember->is_null()) return kEmpty;
        theValue = &*theMember;
    }
    if (!theValue->is_array()) throw typeError("array", *theValue);
    return *theValue;
}

std::string text(const json& inValue, const char* inKey) { return inValue.at(inKey).get<std::string>(); }

std::string compactText(const json& inValue) { return inValue.dump(-1, ' ', false, json::error_handler_t::replace); }

// A member when the value is an object holding it, else null.
const json* memberOf(const json& inValue, const char* inKey) {
    if (!inValue.is_object()) return nullptr;
    const auto theMember = inValue.find(inKey);
    return theMember == inValue.end() ? nullptr : &*theMember;
}

}  // namespace

// ---- the machine cache ---------------------------------------------------------------------

std::size_t CaseBlindHash::operator()(const std::string& inKey) const noexcept {
    std::uint64_t theHash = 0;
    for (const char theChar : inKey) {
        const auto theLower = static_cast<signed char>(std::tolower(static_cast<unsigned char>(theChar)));
        theHash = theHash * 101u + static_cast<std::uint64_t>(static_cast<std::int64_t>(theLower));
    }
    return static_cast<std::size_t>(theHash);
}

bool CaseBlindEqual::operator()(const std::string& inFirst, const std::string& inSecond) const noexcept {
    return qvStringUtils::equalString(inFirst, inSecond, false);
}

std::optional<VirtualMachineInfo> VirtualMachineCache::find(const std::string& inInterfaceId) const {
    std::shared_lock<std::shared_mutex> theLock(itsLock);
    const auto theEntry = itsMap.find(inInterfaceId);
    if (theEntry == itsMap.end()) return std::nullopt;
    return theEntry->second;
}

void VirtualMachineCache::replaceWith(const VirtualMachineCache& inFresh) {
    std::shared_lock<std::shared_mutex> theFreshLock(inFresh.itsLock);
    std::unique_lock<std::shared_mutex> theLock(itsLock);
    itsMap = inFresh.itsMap;
}

std::size_t VirtualMachineCache::size() const {
    std::shared_lock<std::shared_mutex> theLock(itsLock);
    return itsMap.size();
}

// ---- records -------------------------------------------------------------------------------

std::string interfaceIdOf(const std::string& inConfigurationId) {
    const std::size_t theMark = inConfigurationId.rfind("/ipConfigurations/");
    return theMark == std::string::npos ? inConfigurationId : inConfigurationId.substr(0, theMark);
}

std::string networkIdOf(const std::string& inSubnetId) {
    const std::size_t theMark = inSubnetId.find("/subnets/");
    return theMark == std::string::npos ? inSubnetId : inSubnetId.substr(0, theMark);
}

rkNetwork parseVirtualNetwork(const json& inElement) {
    try {
        rkNetwork theNetwork;
        theNetwork.itsName = text(inElement, "name");
        theNetwork.itsID = text(inElement, "id");
        theNetwork.itsProperties["location"] = text(inElement, "location");
        theNetwork.itsProperties["resourceGroupName"] = resourceGroupFromId(theNetwork.itsID);
        const json* theProperties = memberOf(inElement, "properties");
        if (theProperties && theProperties->is_object() && theProperties->contains("addressSpace")) {
            const json& theSpace = theProperties->at("addressSpace");
            const json& thePrefixes = theSpace.at("addressPrefixes");
            if (!thePrefixes.is_array()) throw typeError("array", thePrefixes);
            for (const json& thePrefix : thePrefixes) {
                qvIPRange theRange;
                if (qvStringUtils::strToAddressRange(thePrefix.get<std::string>(), theRange.first, theRange.last))
                    theNetwork.itsRanges.push_back(theRange);
            }
        }
        return theNetwork;
    } catch (const std::exception& theError) {
        throw qv::ex::Exception<772>(
            fmt::format("Failed to parse VirtualNetwork \"{}\": {}", compactText(inElement), theError.what()));
    }
}

std::vector<rkSubnet> parseSubnets(const json& inElement) {
    rkSubnet theTemplate;
    theTemplate.itsName = text(inElement, "name");
    theTemplate.itsID = text(inElement, "id");
    theTemplate.itsNetworkText = networkIdOf(theTemplate.itsID);
    std::vector<rkSubnet> theSubnets;
    const json* theProperties = memberOf(inElement, "properties");
    if (theProperties && theProperties->is_object() && theProperties->contains("addressPrefix")) {
        rkSubnet& theSubnet = theSubnets.emplace_back(theTemplate);
        // A prefix that does not parse leaves the range unset.
        qvStringUtils::strToAddressRange(theProperties->at("addressPrefix").get<std::string>(), theSubnet.itsAddress,
                                         theSubnet.itsLastAddress);
        return theSubnets;
    }
    for (const json& thePrefix : listAt(inElement, {"properties", "addressPrefixes"})) {
        rkSubnet& theSubnet = theSubnets.emplace_back(theTemplate);
        qvStringUtils::strToAddressRange(thePrefix.get<std::string>(), theSubnet.itsAddress, theSubnet.itsLastAddress);
    }
    return theSubnets;
}

json buildNetworkBody(const rkNetwork& inNetwork) {
    json thePrefixes = json::array();
    for (const qvIPRange& theRange : inNetwork.itsRanges) thePrefixes.push_back(theRange.toString());
    return {{"location", inNetwork.itsProperties.at("location").get<std::string>()},
            {"properties", {{"addressSpace", {{"addressPrefixes", std::move(thePrefixes)}}}}}};
}

json buildSubnetBody(const rkSubnet& inSubnet) {
    const qvIPRange theRange{inSubnet.itsAddress, inSubnet.itsLastAddress};
    return {{"name", inSubnet.itsName}, {"properties", {{"addressPrefix", theRange.toString()}}}};
}

rkNetworkClient buildClient(const json& inProperties, const VirtualMachineInfo& inMachine) {
    rkNetworkClient theClient;
    theClient.itsLease.itsIP = qvIPv6(text(inProperties, "privateIPAddress"));
    theClient.itsLease.itsState = inMachine.powerState;
    theClient.itsProperties = {{"platformName", inMachine.osType}};
    const json* thePublic = memberOf(inProperties, "publicIPAddress");
    const json* thePublicProperties = thePublic ? memberOf(*thePublic, "properties") : nullptr;
    if (thePublicProperties && thePublicProperties->is_object()) {
        if (thePublicProperties->contains("ipAddress")) theClient.itsProperties["publicIP"] = text(*thePublicProperties, "ipAddress");
        const json* theDns = memberOf(*thePublicProperties, "dnsSettings");
        if (theDns && theDns->is_object() && theDns->contains("fqdn"))
            theClient.itsProperties["privateDNSName"] = text(*theDns, "fqdn");
    }
    return theClient;
}

// ---- life cycle ----------------------------------------------------------------------------

AzureDelegate::AzureDelegate(const rkServerInfo& inInfo) : CloudServiceDelegate(inInfo, kServiceInfoName) {
    itsServerInfo.itsVersionText = kDisplayText;
}

AzureDelegate::~AzureDelegate() = default;

std::shared_ptr<qv::http::CprClient> AzureDelegate::makeHTTPClient() { return std::make_shared<qv::http::CprClient>(""); }

bool AzureDelegate::initialize() {
    const AzureProviderProperties theProperties = parseAzureProviderProperties(itsServerInfo.itsConnectionTexts[3]);
    // The old client stays until the new one has signed in.
    auto theClient = std::make_unique<APIClient>(Credentials(theProperties), makeHTTPClient(), kPageSize);
    itsApi = std::move(theClient);
    itsSubscriptionId = theProperties.subscriptionID;
    return true;
}

APIClient& AzureDelegate::api() const {
    QV_VERIFY(itsApi);
    return *itsApi;
}

void AzureDelegate::checkNetworkId(const std::string& inId, bool inSubnet) const {
    const std::vector<std::string> theParts = qvStringUtils::splitString(inId, '/');
    const auto is = [&](std::size_t inIndex, std::string_view inText) {
        return theParts.size() > inIndex && qvStringUtils::equalString(theParts[inIndex], inText, false);
    };
    const bool theShape = theParts.size() == (inSubnet ? 11u : 9u) && theParts[0].empty() && is(1, "subscriptions") &&
                          is(2, itsSubscriptionId) && is(3, "resourceGroups") && is(5, "providers") &&
                          is(6, "Microsoft.Network") && is(7, "virtualNetworks") && (!inSubnet || is(9, "subnets"));
    if (!theShape)
        throw qv::ex::Exception<2049>(fmt::format("The id {} does not name {} of this subscription.", compactText(json(inId)),
                                                  inSubnet ? "a subnet of a virtual network" : "a virtual network"));
    checkPathName(theParts[4], "resource group");
    checkPathName(theParts[8], "virtual network name");
    if (inSubnet) checkPathName(theParts[10], "subnet name");
}

// ---- networks ------------------------------------------------------------------------------

std::vector<rkNetwork> AzureDelegate::getNetworks() {
    const json theList = api().listVirtualNetworks();
    std::vector<rkNetwork> theNetworks;
    theNetworks.reserve(theList.size());
    for (const json& theElement : theList) theNetworks.push_back(parseVirtualNetwork(theElement));
    return theNetworks;
}

rkNetwork AzureDelegate::createNetwork(const rkNetwork& inNetwork) {
    if (!inNetwork.itsProperties.is_object() || !inNetwork.itsProperties.contains("resourceGroupName"))
        qvThrowInternalError(__FILE__, __LINE__, "network.providerProperties.contains(\"resourceGroupName\")");
    const json theBody = buildNetworkBody(inNetwork);
    const std::string theGroup = inNetwork.itsProperties.at("resourceGroupName").get<std::string>();
    return parseVirtualNetwork(api().createVirtualNetwork(inNetwork.itsName, theGroup, theBody));
}

void AzureDelegate::deleteNetwork(const rkNetwork& inNetwork) {
    checkNetworkId(inNetwork.itsID, false);
    api().deleteVirtualNetwork(inNetwork.itsID);
}

// ---- subnets -------------------------------------------------------------------------------

rkSubnet AzureDelegate::createSubnet(const rkSubnet& inSubnet) {
    checkNetworkId(inSubnet.itsNetworkText, false);
    const json theReply = api().createSubnet(inSubnet.itsNetworkText, buildSubnetBody(inSubnet));
    std::vector<rkSubnet> theSubnets = parseSubnets(theReply);
    if (theSubnets.empty()) qvThrowInternalError(__FILE__, __LINE__, "!subnets.empty()");
    // Azure made the subnet: answer the record of the range asked for, or the first it holds.
    for (rkSubnet& theSubnet : theSubnets)
        if (theSubnet.itsAddress == inSubnet.itsAddress && theSubnet.itsLastAddress == inSubnet.itsLastAddress)
            return std::move(theSubnet);
    return std::move(theSubnets.front());
}

std::vector<rkSubnet> AzureDelegate::getSubnets(const std::optional<rkNetwork>& inNetwork) {
    std::vector<rkSubnet> theSubnets;
    const auto append = [&](const json& inElement) {
        std::vector<rkSubnet> theRecords = parseSubnets(inElement);
        for (rkSubnet& theRecord : theRecords) theSubnets.push_back(std::move(theRecord));
    };
    if (inNetwork) {
        for (const json& theElement : api().listSubnets(inNetwork->itsID)) append(theElement);
        return theSubnets;
    }
    // The subnets come inline with the networks: one listing for the whole subscription.
    for (const json& theNetwork : api().listVirtualNetworks()) {
        const json* theProperties = memberOf(theNetwork, "properties");
        if (!theProperties || !theProperties->is_object()) continue;
        for (const json& theElement : listAt(*theProperties, {"subnets"})) append(theElement);
    }
    return theSubnets;
}

void AzureDelegate::deleteSubnet(const rkSubnet& inSubnet) {
    checkNetworkId(inSubnet.itsID, true);
    api().deleteSubnet(inSubnet.itsID);
}

// ---- clients -------------------------------------------------------------------------------

// The flag asks for the machine cache to be reloaded first.
std::vector<rkNetworkClient> AzureDelegate::getClients(const rkSubnet& inSubnet, bool inFlag) {
    checkNetworkId(inSubnet.itsID, true);
    if (inFlag) refreshVirtualMachineCache();
    const json theSubnet = api().getNetworkResource(inSubnet.itsID);
    const bool theIPv4 = inSubnet.itsAddress.isIPv4() && inSubnet.itsLastAddress.isIPv4();
    std::vector<rkNetworkClient> theClients;
    const json* theSubnetProperties = memberOf(theSubnet, "properties");
    const json& theEntries =
        theSubnetProperties && theSubnetProperties->is_object() ? listAt(*theSubnetProperties, {"ipConfigurations"}) : json::array();
    for (const json& theEntry : theEntries) {
        const std::string theId = text(theEntry, "id");
        if (theId.empty()) continue;
        // Only configurations of the interfaces of cached machines are fetched.
        const std::optional<VirtualMachineInfo> theMachine = lookupVirtualMachine(theId);
        if (!theMachine) continue;
        const json theConfiguration = api().getNetworkResource(theId, {{"$expand", "publicIPAddress"}});
        const json* theProperties = memberOf(theConfiguration, "properties");
        if (!theProperties || !theProperties->is_object() || !theProperties->contains("privateIPAddress")) continue;
        const std::string theVersion =
            theProperties->contains("privateIPAddressVersion") ? text(*theProperties, "privateIPAddressVersion") : "IPv4";
        if (!((theVersion == "IPv4" && theIPv4) || (theVersion == "IPv6" && !theIPv4))) continue;
        theClients.push_back(buildClient(*theProperties, *theMachine));
    }
    return theClients;
}

std::optional<VirtualMachineInfo> AzureDelegate::lookupVirtualMachine(const std::string& inConfigurationId) const {
    return itsVirtualMachineCache.find(interfaceIdOf(inConfigurationId));
}

void AzureDelegate::refreshVirtualMachineCache() {
    const json theMachines = api().listVirtualMachines({});
    const std::unordered_map<std::string, std::string> thePowers = fetchPowerStates();
    // Built aside and swapped in whole: a failed refresh leaves the cache as it was, and lookups
    // meanwhile see the old map or the new one.
    VirtualMachineCache theFresh;
    for (const json& theMachine : theMachines) {
        VirtualMachineInfo theInfo;
        theInfo.vmId = text(theMachine, "id");
        theInfo.osType = theMachine.at("properties").at("storageProfile").at("osDisk").at("osType").get<std::string>();
        const auto thePower = thePowers.find(theInfo.vmId);
        if (thePower == thePowers.end()) continue;
        theInfo.powerState = thePower->second;
        for (const json& theInterface : listAt(theMachine, {"properties", "networkProfile", "networkInterfaces"}))
            theFresh.map().insert_or_assign(text(theInterface, "id"), theInfo);
    }
    itsVirtualMachineCache.replaceWith(theFresh);
}

std::unordered_map<std::string, std::string> AzureDelegate::fetchPowerStates() {
    std::unordered_map<std::string, std::string> thePowers;
    for (const json& theMachine : api().listVirtualMachines({{"statusOnly", "true"}})) {
        const std::string theId = text(theMachine, "id");
        for (const json& theStatus : listAt(theMachine, {"properties", "instanceView", "statuses"}))
            if (qvStringUtils::startsWith(text(theStatus, "code"), "PowerState", false))
                thePowers[theId] = text(theStatus, "displayStatus");
    }
    return thePowers;
}

// ---- server properties ---------------------------------------------------------------------

json AzureDelegate::buildCloudServiceInfo() {
    json theInfo = {{"regions", json::array()}, {"resourceGroups", json::array()}};
    for (const json& theGroup : api().listResourceGroups()) {
        const std::string theName = text(theGroup, "name");
        const json theNetworks = api().listVirtualNetworksInResourceGroup(theName);
        theInfo["resourceGroups"].push_back({{"name", theName}, {"numberOfVPCs", theNetworks.size()}});
    }
    for (const json& theLocation : api().listLocations()) theInfo["regions"].push_back({{"name", text(theLocation, "name")}});
    return theInfo;
}

}  // namespace azure
