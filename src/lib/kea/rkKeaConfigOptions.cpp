// Option data at the six levels of a document: finding a level's object, reading its
// "option-data" and replacing option values in it, with the lifetime and relay pseudo-options.
#include "kea/rkKeaConfig.h"

#include "foundation/qvJson.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

namespace {

using json = nlohmann::json;

constexpr const char* kVendorSpace = "vendor-encapsulated-options-space";
constexpr std::uint32_t kDefaultLifetime = 7200;

qvIPRange poolRange(const rkPool& inPool) {
    qvIPRange theRange;
    theRange.first = inPool.itsFrom;
    theRange.last = inPool.itsTo;
    return theRange;
}

[[noreturn]] void superscopeNotFound(const std::string& inName) {
    throw qv::ex::DHCPObjectNotFound(fmt::format("Superscope \"{}\" not found on server.", inName));
}

// The reservation entry in a subnet, or null when the subnet has none like it.
const json* reservationIn(const json& inSubnet, const qvDHCPReservation& inReservation) {
    const auto theList = inSubnet.find("reservations");
    if (theList == inSubnet.end()) return nullptr;
    try {
        return &(*theList)[rkKeaConfig::findReservation(*theList, inReservation)];
    } catch (const qv::ex::Exception<261>&) {
        return nullptr;
    }
}

[[noreturn]] void reservationNotFound(const qvDHCPReservation& inReservation) {
    throw qv::ex::Exception<261>(
        fmt::format("A reservation with the name \"{}\" not found on server.", inReservation.itsName));
}

std::string keaName(const qvFieldDef& inDefinition) {
    return inDefinition.itsDescription.empty() ? inDefinition.itsName : inDefinition.itsDescription;
}

// The key of an entry without "name": its space (empty for the standard spaces), "::", its code.
std::optional<std::string> entryKey(const json& inEntry) {
    const auto theCode = inEntry.find("code");
    if (theCode == inEntry.end()) return std::nullopt;
    if (!theCode->is_number_unsigned()) {
        QV_ASSERT_TEXT("data[\"code\"].is_number_unsigned()");
        return std::nullopt;
    }
    std::string theSpace;
    if (const auto theMember = inEntry.find("space"); theMember != inEntry.end()) {
        theSpace = theMember->get<std::string>();
        if (qvStringUtils::equalString(theSpace, "dhcp4", false) || qvStringUtils::equalString(theSpace, "dhcp6", false))
            theSpace.clear();
    }
    return fmt::format("{}::{}", theSpace, theCode->get<std::uint64_t>());
}

}  // namespace

const nlohmann::json& rkKeaConfig::findOptionLocation(const qvIPv6& inScopeAddress,
                                                      const qvDHCPReservation& inReservation, const rkPool& inPool,
                                                      const std::string& inClassName,
                                                      const std::string& inSharedNetworkName) const {
    switch (rkKeaUtils::getOptionLocationType(inScopeAddress, inReservation, poolRange(inPool), inClassName,
                                              inSharedNetworkName)) {
        case kOptionLocationPool: {
            const json& theSubnet = findSubnet(inScopeAddress);
            const std::size_t theIndex = findPool(theSubnet, inPool);
            const json& thePools = theSubnet.at("pools");
            if (theIndex >= thePools.size())
                throw qv::ex::Exception<261>(fmt::format("Pool \"{}\" - \"{}\" not found.", inPool.itsFrom.toString(true),
                                                         inPool.itsTo.toString(true)));
            return thePools[theIndex];
        }
        case kOptionLocationReservation: {
            if (inScopeAddress.isSet()) {
                const json* theEntry = reservationIn(findSubnet(inScopeAddress), inReservation);
                if (!theEntry) reservationNotFound(inReservation);
                return *theEntry;
            }
            // Disabled subnets are outside the service's view and are not searched.
            if (const json* theSubnets = activeSubnets())
                for (const json& theSubnet : *theSubnets)
                    if (const json* theEntry = reservationIn(theSubnet, inReservation)) return *theEntry;
            if (const json* theNetworks = sharedNetworks())
                for (const json& theNetwork : *theNetworks)
                    if (const json* theSubnets = member(theNetwork, itsSubnetKey))
                        for (const json& theSubnet : *theSubnets)
                            if (const json* theEntry = reservationIn(theSubnet, inReservation)) return *theEntry;
            reservationNotFound(inReservation);
        }
        case kOptionLocationScope:
            return findSubnet(inScopeAddress);
        case kOptionLocationClientClass:
            return findClientClass(inClassName);
        case kOptionLocationSharedNetwork: {
            const json* theNetwork = findSharedNetwork(inSharedNetworkName);
            if (!theNetwork) superscopeNotFound(inSharedNetworkName);
            return *theNetwork;
        }
        default:
            return familyObject();
    }
}

nlohmann::json& rkKeaConfig::findOptionLocation(const qvIPv6& inScopeAddress, const qvDHCPReservation& inReservation,
                                                const rkPool& inPool, const std::string& inClassName,
                                                const std::string& inSharedNetworkName) {
    // One search for both forms: the object found is this document's own, so it may be changed.
    return const_cast<json&>(std::as_const(*this).findOptionLocation(inScopeAddress, inReservation, inPool,
                                                                     inClassName, inSharedNetworkName));
}

nlohmann::json rkKeaConfig::getOptionData(const qvIPv6& inScopeAddress, const qvDHCPReservation& inReservation,
                                          const rkPool& inPool, const std::string& inClassName,
                                          const std::string& inSharedNetworkName) const {
    const json& theLocation = findOptionLocation(inScopeAddress, inReservation, inPool, inClassName, inSharedNetworkName);
    if (!theLocation.is_object()) return json();
    const auto theData = theLocation.find("option-data");
    return theData == theLocation.end() ? json() : *theData;
}

void rkKeaConfig::removeReplacedOptionData(json& ioOptionData, const std::set<std::string>& inIDs,
                                           const std::set<std::string>& inNames) {
    if (ioOptionData.is_null()) return;
    ioOptionData.get_ref<json::array_t&>();  // the library's type error for any other value
    for (std::size_t theIndex = 0; theIndex < ioOptionData.size();) {
        const json& theEntry = ioOptionData[theIndex];
        bool theReplaced = false;
        if (theEntry.is_object()) {
            if (const auto theName = theEntry.find("name"); theName != theEntry.end()) {
                theReplaced = inNames.count(theName->get<std::string>()) != 0;
            } else if (const auto theKey = entryKey(theEntry)) {
                theReplaced = inIDs.count(*theKey) != 0;
            }
        }
        if (theReplaced) ioOptionData.erase(theIndex);
        else ++theIndex;
    }
}

nlohmann::json rkKeaConfig::getSubnetParent(const qvIPv6& inScopeAddress) const {
    for (const json* theList : {activeSubnets(), disabledSubnets()})
        if (theList && findSubnetInList(*theList, inScopeAddress) < theList->size()) return familyObject();
    if (const json* theNetworks = sharedNetworks())
        for (const json& theNetwork : *theNetworks)
            if (const json* theList = member(theNetwork, itsSubnetKey);
                theList && findSubnetInList(*theList, inScopeAddress) < theList->size())
                return theNetwork;
    QV_VERIFY(false);
    return json();
}

void rkKeaConfig::setValidLifetime(std::uint32_t inSeconds, json& ioObject) {
    ioObject["valid-lifetime"] = inSeconds;
    if (inSeconds < ioObject.value("min-valid-lifetime", inSeconds)) ioObject["min-valid-lifetime"] = inSeconds;
    if (ioObject.value("max-valid-lifetime", inSeconds) < inSeconds) ioObject["max-valid-lifetime"] = inSeconds;
}

void rkKeaConfig::writeOptionData(const qvIPv6& inScopeAddress, const qvDHCPReservation& inReservation,
                                  const rkPool& inPool, const std::string& inClassName,
                                  const std::string& inSharedNetworkName, const qvDHCPOptionValueList& inValues,
                                  const qvFieldDefList& inDefinitions) {
    edit([&] {
        json& theLocation = findOptionLocation(inScopeAddress, inReservation, inPool, inClassName, inSharedNetworkName);
        const std::int32_t theLevel = rkKeaUtils::getOptionLocationType(
            inScopeAddress, inReservation, poolRange(inPool), inClassName, inSharedNetworkName);

        std::map<std::string, std::size_t> theDefinitions;
        for (std::size_t theIndex = 0; theIndex < inDefinitions.size(); ++theIndex)
            if (!inDefinitions[theIndex].itsName.empty()) theDefinitions.emplace(inDefinitions[theIndex].itsID, theIndex);

        std::set<std::string> theIDs, theNames;
        for (const qvDHCPOptionValue& theValue : inValues) {
            if (!theValue.itsFlag) continue;
            const auto theFound = theDefinitions.find(theValue.itsID);
            if (theFound == theDefinitions.end()) continue;
            theIDs.insert(theValue.itsID);
            theNames.insert(keaName(inDefinitions[theFound->second]));
        }
        if (theIDs.empty()) return;

        if (theLocation.is_object() && theLocation.contains("option-data") && theLocation["option-data"].is_array())
            removeReplacedOptionData(theLocation["option-data"], theIDs, theNames);
        else
            theLocation["option-data"] = json::array();
        json& theData = theLocation["option-data"];

        const bool theHasVendorOption = std::any_of(inValues.begin(), inValues.end(), [](const qvDHCPOptionValue& inValue) {
            return inValue.itsID == "::43";
        });
        for (auto theValue = inValues.begin(); theValue != inValues.end(); ++theValue) {
            if (!theValue->itsFlag) continue;
            const auto theFound = theDefinitions.find(theValue->itsID);
            if (theFound == theDefinitions.end()) continue;
            const qvFieldDef& theDefinition = inDefinitions[theFound->second];
            const auto theDefinitionAt = inDefinitions.begin() + static_cast<std::ptrdiff_t>(theFound->second);

            if (itsFamily == 4 && theValue->itsID == kKeaValidLifetimeOption) {
                applyLifetimeOption(theLevel, theValue->itsValue, theLocation, inScopeAddress);
                continue;
            }
            std::string theText;
            const bool theWrite =
                buildFieldValueText(theDefinitionAt, inDefinitions.end(), theValue, inValues.end(), theText, ',');
            if (itsFamily == 4 && theValue->itsID == kKeaRelayAddressOption) {
                const qvDHCPOptionValueList theProperties{{"relay-ip-address", theText, true}};
                if (theLevel == kOptionLocationScope) setScopeProperties(theProperties, inScopeAddress);
                else if (theLevel == kOptionLocationSharedNetwork) setSharedNetworkProperties(theProperties, inSharedNetworkName);
                continue;
            }
            if (!theWrite) continue;
            const std::uint32_t theBase = theDefinition.itsType & ~(qvFieldDef::type_array | qvFieldDef::type_struct);
            if (theBase == qvFieldDef::type_bool) {
                bool theBool = false;
                if (!parseBooleanText(theText, theBool))
                    throw qv::ex::Exception<772>(fmt::format("The value \"{}\" given for \"{}\" is not a valid boolean.",
                                                             theText, keaName(theDefinition)));
                theText = theBool ? "true" : "false";
            }
            json theEntry = json::object();
            theEntry["name"] = keaName(theDefinition);
            const std::string& theID = theValue->itsID;
            const std::string theSpace = theID.substr(0, theID.find(':'));
            const std::size_t theSeparator = theID.find("::");
            const std::uint32_t theCode = theSeparator == std::string::npos
                                              ? 0
                                              : qvStringUtils::strToUInt32(theID.substr(theSeparator + 2), std::uint32_t(0));
            if (theCode != 0) theEntry["code"] = theCode;
            if (!theSpace.empty()) {
                theEntry["space"] = theSpace;
                if (theSpace == kVendorSpace) {
                    theEntry["always-send"] = true;
                    // The sub-options travel inside option 43, which must be there once.
                    const bool thePresent = std::any_of(theData.begin(), theData.end(), [](const json& inEntry) {
                        return inEntry.is_object() && inEntry.value("name", std::string()) == "vendor-encapsulated-options";
                    });
                    if (!theHasVendorOption && !thePresent) theData.push_back({{"name", "vendor-encapsulated-options"}});
                }
            }
            if (theDefinition.isArray() || theDefinition.isStruct()) theEntry["csv-format"] = true;
            theEntry["data"] = theText;
            theData.push_back(std::move(theEntry));
        }
    });
}

void rkKeaConfig::applyLifetimeOption(std::int32_t inLevel, const std::string& inValue, json& ioLocation,
                                      const qvIPv6& inScopeAddress) const {
    if (inLevel != kOptionLocationGlobal && inLevel != kOptionLocationScope && inLevel != kOptionLocationSharedNetwork)
        return;
    std::uint32_t theSeconds = kDefaultLifetime;
    if (!inValue.empty()) {
        theSeconds = qvStringUtils::strToUInt32(inValue);
    } else if (inLevel == kOptionLocationScope) {
        theSeconds = qv::json::memberUInt32(getSubnetParent(inScopeAddress), "valid-lifetime", kDefaultLifetime);
    } else if (inLevel == kOptionLocationSharedNetwork) {
        theSeconds = qv::json::memberUInt32(familyObject(), "valid-lifetime", kDefaultLifetime);
    }
    setValidLifetime(theSeconds, ioLocation);
}
