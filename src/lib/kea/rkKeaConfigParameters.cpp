// Server, scope and superscope parameters: their property lists and JSON form, the parameter
// setters they share, relay addresses and the advanced-options view of the whole document.
#include "kea/rkKeaConfig.h"

#include "foundation/qvJson.h"
#include "foundation/qvException.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <arpa/inet.h>

#include <algorithm>

namespace {

using json = nlohmann::json;

constexpr const char* kControlSocket = "control-socket";

bool isEmptyValue(const json& inValue) {
    return inValue.is_null() || ((inValue.is_object() || inValue.is_array()) && inValue.empty());
}

void eraseIfEmpty(json& ioObject, const char* inKey) {
    if (!ioObject.is_object()) return;
    const auto theFound = ioObject.find(inKey);
    if (theFound != ioObject.end() && isEmptyValue(*theFound)) ioObject.erase(theFound);
}

}  // namespace

void rkKeaConfig::setGlobalParameters(const json& inParameters) {
    edit([&] {
        json& theFamily = familyObject();
        if (!inParameters.is_object()) {
            try {
                json theProbe = json::object();
                theProbe.update(inParameters);
            } catch (const json::type_error& theError) {
                throw qv::ex::Exception<1793>(
                    fmt::format("Error updating json options in configuration, {}", theError.what()));
            }
        }
        std::optional<std::string> theSocketType;
        for (const auto& [theKey, theValue] : inParameters.items()) {
            if (theKey == "control-socket-type") {
                if (!isEmptyValue(theValue) && !(theValue.is_string() && theValue.get<std::string>().empty()))
                    theSocketType = theValue.get<std::string>();
                continue;
            }
            if (theKey == "valid-lifetime" && theValue.is_number_unsigned() &&
                theValue.get<std::uint64_t>() == kKeaNotSet && !theFamily.contains("valid-lifetime"))
                continue;
            // The reader gives Kea's "0.0.0.0" as the empty text, which Kea would keep as it is.
            if (theKey == "next-server" && theValue.is_string() && theValue.get_ref<const std::string&>().empty()) {
                theFamily.erase(theKey);
                continue;
            }
            theFamily[theKey] = theValue;
        }
        if (theSocketType && !qvStringUtils::equalString(*theSocketType, "unix", false))
            throw qv::ex::Exception<772>(fmt::format(
                "The control socket type \"{}\" is not supported. The only socket type supported is \"unix\".",
                *theSocketType));
        if (const auto theName = theFamily.find("control-socket-name"); theName != theFamily.end()) {
            if (!isEmptyValue(*theName)) {
                json theSocket = json::object();
                theSocket["socket-type"] = "unix";
                theSocket["socket-name"] = *theName;
                theFamily[kControlSocket] = std::move(theSocket);
            }
            theFamily.erase("control-socket-name");
        } else if (theSocketType) {
            // A type without a name says only what the socket already is.
            if (auto theSocket = theFamily.find(kControlSocket); theSocket != theFamily.end() && theSocket->is_object())
                (*theSocket)["socket-type"] = "unix";
        }
        eraseIfEmpty(theFamily, kControlSocket);
    });
}

namespace {

constexpr const char* kV6Suffix = " (v6)";

bool isBlank(const std::string& inValue) { return qvStringUtils::trim(inValue).empty(); }

// The text of an id before its first blank: "valid-lifetime (v6)" gives "valid-lifetime".
std::string propertyKey(const std::string& inID) { return inID.substr(0, inID.find(' ')); }

qvDHCPOptionValue property(const std::string& inKey, std::string inValue) { return {inKey, std::move(inValue), false}; }

[[noreturn]] void notValidInteger(const std::string& inValue, const std::string& inKey) {
    throw qv::ex::Exception<772>(fmt::format("The value \"{}\" given for \"{}\" is not a valid integer.", inValue, inKey));
}

[[noreturn]] void notValidAddress(const std::string& inValue, const char* inKey) {
    throw qv::ex::Exception<772>(
        fmt::format("The value \"{}\" given for \"{}\" is not a valid IP address.", inValue, inKey));
}

void checkNextServer(const std::string& inValue) {
    if (!inValue.empty() && !qvIPv6(inValue).isSet()) notValidAddress(inValue, "next-server");
}

// Kea takes the unspecified address where a subnet or a network names one, and the readers
// hand it on as written: what they give must be taken back unchanged.
bool isAddressAsWritten(const std::string& inValue) {
    if (qvIPv6(inValue).isSet()) return true;
    unsigned char theBytes[16];
    return inet_pton(AF_INET, inValue.c_str(), theBytes) == 1 || inet_pton(AF_INET6, inValue.c_str(), theBytes) == 1;
}

// The options only a DHCPv4 subnet has: Kea refuses them in a subnet6 map.
bool isDhcp4ScopeKey(const std::string& inKey) { return inKey == "next-server" || inKey == "match-client-id"; }

// The value Kea applies to a subnet for a member it inherits: the subnet's own, else its shared
// network's, else the global one, else Kea's default.
bool appliedBool(const json& inSubnet, const json* inNetwork, const json& inFamily, const char* inKey, bool inDefault) {
    for (const json* theLevel : {&inSubnet, inNetwork, &inFamily}) {
        if (!theLevel || !theLevel->is_object()) continue;
        if (const auto theFound = theLevel->find(inKey); theFound != theLevel->end()) return theFound->get<bool>();
    }
    return inDefault;
}

bool isLifetimeKey(const std::string& inKey) {
    return inKey == "valid-lifetime" || inKey == "max-valid-lifetime" || inKey == "min-valid-lifetime";
}

bool isTimerKey(const std::string& inKey) {
    return isLifetimeKey(inKey) || inKey == "renew-timer" || inKey == "rebind-timer" ||
           inKey == "decline-probation-period" || inKey == "preferred-lifetime" ||
           inKey == "max-preferred-lifetime" || inKey == "min-preferred-lifetime";
}

// Kea refuses a "valid-lifetime" outside its bounds, and its config-get writes both bounds into
// every subnet: a new lifetime widens them, unless the same request sets them itself.
struct LifetimeBounds {
    bool itsSetsMinimum = false;
    bool itsSetsMaximum = false;

    explicit LifetimeBounds(const qvDHCPOptionValueList& inProperties) {
        for (const qvDHCPOptionValue& theProperty : inProperties) {
            if (!theProperty.itsFlag) continue;
            const std::string theKey = propertyKey(theProperty.itsID);
            itsSetsMinimum |= theKey == "min-valid-lifetime";
            itsSetsMaximum |= theKey == "max-valid-lifetime";
        }
    }

    void widen(json& ioObject) const {
        const auto theLifetime = ioObject.find("valid-lifetime");
        if (theLifetime == ioObject.end()) return;
        const std::uint32_t theSeconds = qv::json::toUInt32(*theLifetime);
        if (!itsSetsMinimum && ioObject.contains("min-valid-lifetime") &&
            theSeconds < qv::json::toUInt32(ioObject["min-valid-lifetime"]))
            ioObject["min-valid-lifetime"] = theSeconds;
        if (!itsSetsMaximum && ioObject.contains("max-valid-lifetime") &&
            qv::json::toUInt32(ioObject["max-valid-lifetime"]) < theSeconds)
            ioObject["max-valid-lifetime"] = theSeconds;
    }
};

// The lifetime members shared by scopes and superscopes, through the unsigned setter.
void setLifetimeProperty(const std::string& inKey, const std::string& inValue, json& ioObject,
                         const LifetimeBounds& inBounds) {
    if (!rkKeaConfig::setUIntParameter(inKey, inValue, ioObject)) notValidInteger(inValue, inKey);
    if (inKey == "valid-lifetime") inBounds.widen(ioObject);
}

void listLifetimes(const json& inObject, qvDHCPOptionValueList& ioProperties) {
    for (const char* theKey : {"valid-lifetime", "min-valid-lifetime", "max-valid-lifetime"})
        if (const auto theFound = inObject.find(theKey); theFound != inObject.end())
            ioProperties.push_back(property(theKey, std::to_string(qv::json::toUInt32(*theFound))));
}

void listIfSet(qvDHCPOptionValueList& ioProperties, const std::string& inKey, std::uint32_t inValue) {
    if (inValue != kKeaNotSet) ioProperties.push_back(property(inKey, std::to_string(inValue)));
}

[[noreturn]] void superscopeNotFound(const std::string& inName) {
    throw qv::ex::DHCPObjectNotFound(fmt::format("Superscope \"{}\" not found on server.", inName));
}

// Secrets of the configuration (the HA peers' and the control agent's passwords) never leave the
// daemon in the advanced-options view.
void maskPasswords(json& ioValue) {
    if (ioValue.is_object()) {
        for (auto& [theKey, theMember] : ioValue.items()) {
            if ((theKey == "password" || theKey == "basic-auth-password") && theMember.is_string())
                theMember = "********";
            else
                maskPasswords(theMember);
        }
    } else if (ioValue.is_array()) {
        for (json& theElement : ioValue) maskPasswords(theElement);
    }
}

}  // namespace

bool rkKeaConfig::setBoolParameter(const std::string& inKey, const std::string& inValue, json& ioObject) {
    if (isBlank(inValue)) {
        if (ioObject.is_object()) ioObject.erase(inKey);
        return true;
    }
    bool theValue = false;
    if (!qvStringUtils::strToBool(inValue.c_str(), theValue)) return false;
    ioObject[inKey] = theValue;
    return true;
}

bool rkKeaConfig::setUIntParameter(const std::string& inKey, const std::string& inValue, json& ioObject) {
    if (isBlank(inValue)) {
        if (ioObject.is_object()) ioObject.erase(inKey);
        return true;
    }
    std::uint32_t theValue = 0;
    if (!qvStringUtils::strToUInt32(inValue.c_str(), theValue)) return false;
    ioObject[inKey] = theValue;
    return true;
}

void rkKeaConfig::setStringParameter(const std::string& inKey, const std::string& inValue, json& ioObject) {
    if (isBlank(inValue)) {
        if (ioObject.is_object()) ioObject.erase(inKey);
        return;
    }
    ioObject[inKey] = inValue;
}

qvDHCPOptionValueList rkKeaConfig::getServerProperties() const {
    const json& theFamily = familyObject();
    const std::string theSuffix = itsFamily == 6 ? kV6Suffix : "";
    qvDHCPOptionValueList theList;
    auto listCommon = [&](const rkKeaGlobalParameters& inParameters) {
        theList.push_back(property("server-tag" + theSuffix, inParameters.itsServerTag));
        theList.push_back(
            property("decline-probation-period" + theSuffix, std::to_string(inParameters.itsDeclineProbationPeriod)));
        theList.push_back(property("control-socket-name" + theSuffix, inParameters.itsControlSocketName));
        listIfSet(theList, "valid-lifetime" + theSuffix, inParameters.itsValidLifetime);
        listIfSet(theList, "max-valid-lifetime" + theSuffix, inParameters.itsMaxValidLifetime);
        listIfSet(theList, "min-valid-lifetime" + theSuffix, inParameters.itsMinValidLifetime);
        listIfSet(theList, "renew-timer" + theSuffix, inParameters.itsRenewTimer);
        listIfSet(theList, "rebind-timer" + theSuffix, inParameters.itsRebindTimer);
    };
    if (itsFamily == 6) {
        rkKeaGlobalParameters6 theParameters;
        readGlobalParameters6(theFamily, theParameters);
        listCommon(theParameters);
        listIfSet(theList, "preferred-lifetime" + theSuffix, theParameters.itsPreferredLifetime);
        listIfSet(theList, "max-preferred-lifetime" + theSuffix, theParameters.itsMaxPreferredLifetime);
        listIfSet(theList, "min-preferred-lifetime" + theSuffix, theParameters.itsMinPreferredLifetime);
    } else {
        rkKeaGlobalParameters4 theParameters;
        readGlobalParameters4(theFamily, theParameters);
        listCommon(theParameters);
        theList.push_back(property("next-server", theParameters.itsNextServer));
        theList.push_back(property("echo-client-id", theParameters.itsEchoClientId ? "1" : "0"));
        theList.push_back(property("match-client-id", theParameters.itsMatchClientId ? "1" : "0"));
    }
    return theList;
}

nlohmann::json rkKeaConfig::getServerPropertiesAsJson() const {
    json theValue;
    if (itsFamily == 6) {
        rkKeaGlobalParameters6 theParameters;
        readGlobalParameters6(familyObject(), theParameters);
        globalParametersToJson6(theValue, theParameters);
    } else {
        rkKeaGlobalParameters4 theParameters;
        readGlobalParameters4(familyObject(), theParameters);
        globalParametersToJson4(theValue, theParameters);
    }
    return theValue;
}

bool rkKeaConfig::setServerProperties(const qvDHCPOptionValueList& inProperties) {
    bool theApplied = false;
    edit([&] {
        json& theFamily = familyObject();
        const LifetimeBounds theBounds(inProperties);
        for (const qvDHCPOptionValue& theProperty : inProperties) {
            if (!theProperty.itsFlag) continue;
            theApplied = true;
            const std::string theKey = propertyKey(theProperty.itsID);
            const std::string& theValue = theProperty.itsValue;
            if (isTimerKey(theKey)) {
                setLifetimeProperty(theKey, theValue, theFamily, theBounds);
            } else if (theKey == "next-server") {
                checkNextServer(theValue);
                setStringParameter(theKey, theValue, theFamily);
            } else if (theKey == "echo-client-id" || theKey == "match-client-id") {
                if (!setBoolParameter(theKey, theValue, theFamily))
                    throw qv::ex::Exception<772>(
                        fmt::format("The value \"{}\" give for \"{}\" is not a valid boolean.", theValue, theKey));
            } else if (theKey == "server-tag") {
                setStringParameter(theKey, theValue, theFamily);
            } else if (theKey == "control-socket-name") {
                setStringParameter("socket-name", theValue, theFamily[kControlSocket]);
            } else {
                throw qv::ex::Exception<772>(fmt::format("Unknown Kea server property \"{}\" received.", theKey));
            }
        }
        if (!theApplied) return;
        eraseIfEmpty(theFamily, kControlSocket);
        const auto theSocket = theFamily.find(kControlSocket);
        if (theSocket == theFamily.end()) return;
        if (theSocket->is_object() && theSocket->contains("socket-name")) {
            if (!theSocket->contains("socket-type")) (*theSocket)["socket-type"] = "unix";
            return;
        }
        throw qv::ex::Exception<772>(
            "The \"control-socket-name\" property is mandatory, if \"control-socket-type\" is set.");
    });
    return theApplied;
}

const json* rkKeaConfig::networkOfSubnet(const SubnetPosition& inPosition) const {
    if (inPosition.itsNetwork) return inPosition.itsNetwork;
    // A disabled subnet remembers the network it returns to, and reads as it will apply there.
    const auto theRemembered = inPosition.entry().find("disabledSuperscope");
    if (theRemembered == inPosition.entry().end() || !theRemembered->is_string()) return nullptr;
    return findSharedNetwork(theRemembered->get<std::string>());
}

void rkKeaConfig::getScopeProperties(const qvIPv6& inScopeAddress, qvDHCPOptionValueList& ioProperties) const {
    const SubnetPosition thePosition = const_cast<rkKeaConfig*>(this)->findSubnet(inScopeAddress);
    const json& theSubnet = thePosition.entry();
    for (const char* theKey : {"interface", "next-server"}) {
        const auto theFound = theSubnet.find(theKey);
        if (theFound == theSubnet.end()) continue;
        const std::string& theText = theFound->get_ref<const std::string&>();
        if (!theText.empty()) ioProperties.push_back(property(theKey, theText));
    }
    if (itsFamily == 4) {
        const bool theMatch =
            appliedBool(theSubnet, networkOfSubnet(thePosition), familyObject(), "match-client-id", true);
        ioProperties.push_back(property("match-client-id", theMatch ? "true" : "false"));
    }
    for (const char* theKey : {"reservations-global", "reservations-in-subnet", "reservations-out-of-pool"})
        if (const auto theFound = theSubnet.find(theKey); theFound != theSubnet.end())
            ioProperties.push_back(property(theKey, theFound->get<bool>() ? "true" : "false"));
    if (const auto theMode = theSubnet.find("reservation-mode"); theMode != theSubnet.end())
        ioProperties.push_back(property("reservation-mode", theMode->get<std::string>()));
    readRelayAddresses(theSubnet, ioProperties);
    listLifetimes(theSubnet, ioProperties);
}

void rkKeaConfig::setScopeProperties(const qvDHCPOptionValueList& inProperties, const qvIPv6& inScopeAddress) {
    edit([&] {
        const SubnetPosition thePosition = findSubnet(inScopeAddress);
        json& theSubnet = thePosition.entry();
        const LifetimeBounds theBounds(inProperties);
        for (const qvDHCPOptionValue& theProperty : inProperties) {
            if (!theProperty.itsFlag) continue;
            const std::string& theKey = theProperty.itsID;
            const std::string theValue = qvStringUtils::trim(theProperty.itsValue);
            if (itsFamily == 6 && isDhcp4ScopeKey(theKey)) {
                throw qv::ex::Exception<772>(fmt::format("The given scope property \"{}\" is not supported.", theKey));
            } else if (theKey == "interface") {
                setStringParameter(theKey, theValue, theSubnet);
            } else if (theKey == "next-server") {
                if (!theValue.empty() && !isAddressAsWritten(theValue)) notValidAddress(theValue, "next-server");
                setStringParameter(theKey, theValue, theSubnet);
            } else if (theKey == "match-client-id" && !theSubnet.contains(theKey)) {
                // An inherited value sent back as it was listed stays inherited: written into the
                // subnet it would no longer follow its network or the global setting.
                bool theWanted = false;
                const bool theApplied =
                    appliedBool(theSubnet, networkOfSubnet(thePosition), familyObject(), "match-client-id", true);
                if (!isBlank(theValue) && qvStringUtils::strToBool(theValue.c_str(), theWanted) && theWanted == theApplied)
                    continue;
                if (!setBoolParameter(theKey, theValue, theSubnet))
                    throw qv::ex::Exception<772>(
                        fmt::format("The value \"{}\" given for \"{}\" is not a valid boolean.", theValue, theKey));
            } else if (theKey == "reservations-out-of-pool" || theKey == "reservations-global" ||
                       theKey == "reservations-in-subnet" || theKey == "match-client-id") {
                if (!setBoolParameter(theKey, theValue, theSubnet))
                    throw qv::ex::Exception<772>(
                        fmt::format("The value \"{}\" given for \"{}\" is not a valid boolean.", theValue, theKey));
            } else if (theKey == "relay-ip-address") {
                writeRelayAddresses(theSubnet, theValue);
            } else if (theKey == "reservation-mode") {
                if (!theValue.empty() && theValue != "all" && theValue != "out-of-pool" && theValue != "disabled")
                    throw qv::ex::Exception<772>(fmt::format(
                        "The value \"{}\" given for \"reservation-mode\" is not valid. It should be one of \"all\", "
                        "\"out-of-pool\" or \"disabled\".",
                        theValue));
                setStringParameter(theKey, theValue, theSubnet);
            } else if (isLifetimeKey(theKey)) {
                setLifetimeProperty(theKey, theValue, theSubnet, theBounds);
            } else {
                throw qv::ex::Exception<772>(fmt::format("The given scope property \"{}\" is not supported.", theKey));
            }
        }
    });
}

qvDHCPOptionValueList rkKeaConfig::getSharedNetworkProperties(const std::string& inName) {
    const json* theNetwork = findSharedNetwork(inName);
    if (!theNetwork) superscopeNotFound(inName);
    qvDHCPOptionValueList theList;
    readRelayAddresses(*theNetwork, theList);
    listLifetimes(*theNetwork, theList);
    return theList;
}

void rkKeaConfig::setSharedNetworkProperties(const qvDHCPOptionValueList& inProperties, const std::string& inName) {
    edit([&] {
        json* theNetwork = findSharedNetwork(inName);
        if (!theNetwork) superscopeNotFound(inName);
        const LifetimeBounds theBounds(inProperties);
        for (const qvDHCPOptionValue& theProperty : inProperties) {
            if (!theProperty.itsFlag) continue;
            const std::string theKey = propertyKey(theProperty.itsID);
            if (isLifetimeKey(theKey))
                setLifetimeProperty(theKey, theProperty.itsValue, *theNetwork, theBounds);
            else if (theKey == "relay-ip-address")
                writeRelayAddresses(*theNetwork, theProperty.itsValue);
        }
    });
}

void rkKeaConfig::readRelayAddresses(const json& inObject, qvDHCPOptionValueList& ioProperties) {
    const auto theRelay = inObject.find("relay");
    if (theRelay == inObject.end() || !theRelay->is_object()) return;
    const auto theAddresses = theRelay->find("ip-addresses");
    if (theAddresses == theRelay->end() || !theAddresses->is_array()) return;
    std::string theText;
    for (const json& theAddress : *theAddresses) {
        if (!theAddress.is_string()) continue;
        if (!theText.empty()) theText += ", ";
        theText += theAddress.get_ref<const std::string&>();
    }
    if (!theText.empty()) ioProperties.push_back(property("relay-ip-address", theText));
}

void rkKeaConfig::writeRelayAddresses(json& ioObject, const std::string& inText) {
    json theAddresses = json::array();
    for (const std::string& thePiece : qvStringUtils::splitByString(inText, ",")) {
        const std::string theAddress = qvStringUtils::trim(thePiece);
        // Kea refuses an empty address: the pieces of ",," and of a trailing comma are dropped.
        if (theAddress.empty()) continue;
        if (!isAddressAsWritten(theAddress)) notValidAddress(theAddress, "relay-ip-address");
        theAddresses.push_back(theAddress);
    }
    if (!theAddresses.empty()) {
        if (!ioObject.contains("relay")) ioObject["relay"] = json::object();
        ioObject["relay"]["ip-addresses"] = std::move(theAddresses);
        return;
    }
    const auto theRelay = ioObject.find("relay");
    if (theRelay == ioObject.end()) return;
    if (theRelay->is_object()) theRelay->erase("ip-addresses");
    eraseIfEmpty(ioObject, "relay");
}

orvoFileRecord rkKeaConfig::getAdvancedServerOptions() const {
    json theDocument = itsConfig;
    maskPasswords(theDocument);
    orvoFileRecord theRecord;
    theRecord.itsModDate = changeDate();
    theRecord.itsModTime = changeTime();
    theRecord.itsName = itsServiceTag;
    theRecord.value = theDocument.dump(1, ' ', false, json::error_handler_t::replace);
    theRecord.itsFlag = false;
    return theRecord;
}

void rkKeaConfig::stampChange(std::int64_t inNow) { itsChangeStamp = std::max(inNow, itsChangeStamp + 1); }

qvDate rkKeaConfig::changeDate() const {
    if (itsChangeStamp == 0) return qvDate();
    return qvDateTime(static_cast<std::uint32_t>(itsChangeStamp / 1000)).getDate();
}

qvTime rkKeaConfig::changeTime() const {
    if (itsChangeStamp == 0) return qvTime();
    qvTime theTime = qvDateTime(static_cast<std::uint32_t>(itsChangeStamp / 1000)).getTime();
    theTime.millisecond = static_cast<std::uint16_t>(itsChangeStamp % 1000);
    return theTime;
}

bool rkKeaConfig::isChangeStamp(const qvDate& inDate, const qvTime& inTime) const {
    return inDate == changeDate() && inTime == changeTime();
}
