// The document of one family: its shape, its lists and the lookups every edit starts from.
#include "kea/rkKeaConfig.h"

#include "foundation/qvException.h"
#include "foundation/qvStringAddress.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

namespace {

using json = nlohmann::json;

// hasScope tells a miss from other errors by comparing this text word for word, so a change to the
// wording here has to be made there too.
[[noreturn]] void subnetNotFound(const qvIPv6& inScopeAddress) {
    throw qv::ex::DHCPError(
        fmt::format("DHCP subnet with address \"{}\" was not found on the server.", inScopeAddress.toString(true)));
}

[[noreturn]] void classNotFound(const std::string& inName) {
    throw qv::ex::DHCPError(
        fmt::format("DHCP client classification with the name \"{}\" was not found on the server.", inName));
}

}  // namespace

// A family other than 6 is taken as 4, so 0 or 5 gives a DHCPv4 document. The keys are set before
// normalizeDocument runs, because it looks them up.
rkKeaConfig::rkKeaConfig(std::uint8_t inFamily) : itsFamily(inFamily == 6 ? 6 : 4) {
    const bool theV6 = itsFamily == 6;
    itsFamilyKey = theV6 ? "Dhcp6" : "Dhcp4";
    itsSubnetKey = theV6 ? "subnet6" : "subnet4";
    itsDisabledSubnetsKey = theV6 ? "disabledSubnet6" : "disabledSubnet4";
    itsServiceTag = theV6 ? "[kea-dhcp6]" : "[kea-dhcp4]";
    itsConfig = json::object();
    itsConfig[itsFamilyKey] = json::object();
    normalizeDocument();
}

void rkKeaConfig::setConfig(json inFetched) {
    // The index holds raw pointers into the document, so it is dropped before the document it
    // points into is replaced.
    dropIndex();
    itsConfig = json::object();
    if (inFetched.is_object()) {
        // Only the node of this object's own family is taken over. Other top-level keys of the
        // fetched value are discarded, so a "Dhcp6" reply given to a DHCPv4 object ends as an
        // empty document.
        if (auto theFound = inFetched.find(itsFamilyKey); theFound != inFetched.end()) {
            itsConfig[itsFamilyKey] = std::move(*theFound);
        }
    }
    // A missing node is not an error at this point: it becomes an empty object. Callers that want
    // an exception for a reply without either node get it from checkRootNode.
    if (!itsConfig.contains(itsFamilyKey)) itsConfig[itsFamilyKey] = json::object();
    normalizeDocument();
}

// Makes sure the subnet list, "user-context" and the disabled list inside it exist, so that later
// edits can append without creating them. Values that are already there are kept, and running it
// twice changes nothing more.
void rkKeaConfig::normalizeDocument() {
    dropIndex();
    json& theFamily = itsConfig[itsFamilyKey];
    if (!theFamily.contains(itsSubnetKey)) theFamily[itsSubnetKey] = json::array();
    if (!theFamily.contains("user-context")) theFamily["user-context"] = json::object();
    json& theContext = theFamily["user-context"];
    if (!theContext.contains(itsDisabledSubnetsKey)) {
        theContext[itsDisabledSubnetsKey] = json::array();
        // A list created just now is empty, so there are no entries to mark.
        return;
    }
    // The mark goes into each entry itself, because findSubnet hands out active and disabled
    // subnets alike and the bare entry would not tell which list it came from.
    for (json& theEntry : theContext[itsDisabledSubnetsKey]) theEntry["disabledScope"] = true;
}

// "Dhcp4" is tested first, so a value holding both nodes counts as family 4.
std::optional<std::uint8_t> rkKeaConfig::detectFamily(const json& inValue) {
    if (!inValue.is_object()) return std::nullopt;
    if (inValue.contains("Dhcp4")) return 4;
    if (inValue.contains("Dhcp6")) return 6;
    return std::nullopt;
}

void rkKeaConfig::checkRootNode(const json& inValue) {
    if (detectFamily(inValue)) return;
    throw qv::ex::DHCPObjectNotFound(
        fmt::format("Fetched configuration did not contain a {} or {} node.", "Dhcp4", "Dhcp6"));
}

std::optional<std::uint8_t> rkKeaConfig::familyFromService(const std::string& inService) {
    if (qvStringUtils::equalString(inService, "dhcp4", false)) return 4;
    if (qvStringUtils::equalString(inService, "dhcp6", false)) return 6;
    return std::nullopt;
}

rkKeaControlSocket rkKeaConfig::getControlSocket() const {
    rkKeaControlSocket theSocket;
    readControlSocket(familyObject(), theSocket);
    return theSocket;
}

// A missing key and a parent that is not an object both give nullptr, which lets lookups be
// chained without exceptions. A key whose value is JSON null still gives a valid pointer, to that
// null.
json* rkKeaConfig::member(json& inObject, const std::string& inKey) {
    if (!inObject.is_object()) return nullptr;
    const auto theFound = inObject.find(inKey);
    return theFound == inObject.end() ? nullptr : &*theFound;
}

const json* rkKeaConfig::member(const json& inObject, const std::string& inKey) {
    if (!inObject.is_object()) return nullptr;
    const auto theFound = inObject.find(inKey);
    return theFound == inObject.end() ? nullptr : &*theFound;
}

json* rkKeaConfig::activeSubnets() { return member(familyObject(), itsSubnetKey); }
json* rkKeaConfig::sharedNetworks() { return member(familyObject(), itsSharedNetworksKey); }
// Disabled subnets are kept under "user-context", data that Kea stores but does not interpret, so
// they stay in the server's configuration without being served.
json* rkKeaConfig::disabledSubnets() {
    json* theContext = member(familyObject(), "user-context");
    return theContext ? member(*theContext, itsDisabledSubnetsKey) : nullptr;
}
const json* rkKeaConfig::activeSubnets() const { return member(familyObject(), itsSubnetKey); }
const json* rkKeaConfig::sharedNetworks() const { return member(familyObject(), itsSharedNetworksKey); }
const json* rkKeaConfig::disabledSubnets() const {
    const json* theContext = member(familyObject(), "user-context");
    return theContext ? member(*theContext, itsDisabledSubnetsKey) : nullptr;
}

std::size_t rkKeaConfig::findSubnetInList(const json& inList, const qvIPv6& inScopeAddress) {
    std::size_t theIndex = 0;
    for (const json& theEntry : inList) {
        const std::string& theText = theEntry.at("subnet").get_ref<const std::string&>();
        qvIPv6 theFirst, theLast;
        if (qvStringUtils::strToAddressRange(theText, theFirst, theLast) && theFirst == inScopeAddress) return theIndex;
        ++theIndex;
    }
    return inList.size();
}

// Maps the first address of each subnet to its place in the document. The map is built in a local
// variable and stored only when everything has been read, so a false return leaves itsIndex as it
// was.
bool rkKeaConfig::buildIndex() {
    std::map<qvIPv6, SubnetPosition> thePositions;
    const auto add = [&thePositions](json* inList, json* inNetwork) {
        for (std::size_t theIndex = 0; theIndex < inList->size(); ++theIndex) {
            const json& theEntry = (*inList)[theIndex];
            const auto theText = theEntry.find("subnet");
            if (!theEntry.is_object() || theText == theEntry.end() || !theText->is_string()) return false;
            // Text that does not parse as a range is left out without failing the build, just as
            // findSubnetInList passes over it.
            qvIPv6 theFirst, theLast;
            // The first entry of an address wins, as in the search order.
            if (qvStringUtils::strToAddressRange(theText->get_ref<const std::string&>(), theFirst, theLast))
                thePositions.try_emplace(theFirst, SubnetPosition{inList, theIndex, inNetwork});
        }
        return true;
    };
    // This order, active, disabled, then shared networks, must stay the same as in the search of
    // findSubnet. An address that is both in the active and in the disabled list then resolves to
    // the active entry on either path.
    for (json* theList : {activeSubnets(), disabledSubnets()})
        if (theList && (!theList->is_array() || !add(theList, nullptr))) return false;
    if (json* theNetworks = sharedNetworks()) {
        if (!theNetworks->is_array()) return false;
        for (json& theNetwork : *theNetworks) {
            json* theList = member(theNetwork, itsSubnetKey);
            if (theList && (!theList->is_array() || !add(theList, &theNetwork))) return false;
        }
    }
    itsIndex.itsPositions = std::move(thePositions);
    return true;
}

// Gives the list, the place in it and the enclosing shared network, which is null for a subnet
// outside one. The result is a position and not a copy: inserting or erasing entries in that list
// makes it stale, and the stored index with it.
rkKeaConfig::SubnetPosition rkKeaConfig::findSubnet(const qvIPv6& inScopeAddress) {
    // A malformed document is searched in order, so that it fails where the search meets it.
    if (itsIndex.itsPositions || buildIndex()) {
        const auto theFound = itsIndex.itsPositions->find(inScopeAddress);
        if (theFound == itsIndex.itsPositions->end()) subnetNotFound(inScopeAddress);
        return theFound->second;
    }
    // Reached only when buildIndex has failed, and then on each lookup again. With a bad third
    // entry, the first two subnets of the list are still found, while a search for a later one
    // throws at the third.
    for (json* theList : {activeSubnets(), disabledSubnets()}) {
        if (!theList) continue;
        const std::size_t theIndex = findSubnetInList(*theList, inScopeAddress);
        if (theIndex < theList->size()) return {theList, theIndex, nullptr};
    }
    if (json* theNetworks = sharedNetworks()) {
        for (json& theNetwork : *theNetworks) {
            json* theList = member(theNetwork, itsSubnetKey);
            if (!theList) continue;
            const std::size_t theIndex = findSubnetInList(*theList, inScopeAddress);
            if (theIndex < theList->size()) return {theList, theIndex, &theNetwork};
        }
    }
    subnetNotFound(inScopeAddress);
}

// The cast lets const callers share the lookup above. It does not change the document, but it may
// fill itsIndex, so even a const lookup can write to this object.
const json& rkKeaConfig::findSubnet(const qvIPv6& inScopeAddress) const {
    return const_cast<rkKeaConfig*>(this)->findSubnet(inScopeAddress).entry();
}

// The search reports a miss by throwing, which is turned into false here. Exceptions of the JSON
// library about a malformed document are not DHCPError and pass through.
bool rkKeaConfig::hasScope(const qvIPv6& inScopeAddress) const {
    try {
        findSubnet(inScopeAddress);
        return true;
    } catch (const qv::ex::DHCPError& theError) {
        // Only the miss means "no such scope"; a class lookup error has another text.
        if (theError.what() !=
            fmt::format("DHCP subnet with address \"{}\" was not found on the server.", inScopeAddress.toString(true)))
            throw;
        return false;
    }
}

rkScope rkKeaConfig::getScope(const qvIPv6& inScopeAddress) const {
    rkScope theScope;
    readScope(findSubnet(inScopeAddress), theScope);
    return theScope;
}

std::uint64_t rkKeaConfig::getSubnetId(const qvIPv6& inScopeAddress) const {
    return readSubnetId(findSubnet(inScopeAddress));
}

// Returns a copy, so changes the caller makes to it do not reach the document.
json rkKeaConfig::getSubnetJson(const qvIPv6& inScopeAddress) const { return findSubnet(inScopeAddress); }

// The first class with the name wins, and entries without a "name" are skipped. A missing
// "client-classes" list ends in the same exception as an unknown name, so the returned reference
// is always to an existing entry.
json& rkKeaConfig::findClientClass(const std::string& inName) {
    if (json* theClasses = member(familyObject(), "client-classes")) {
        for (json& theClass : *theClasses) {
            const json* theName = member(theClass, "name");
            if (theName && theName->get_ref<const std::string&>() == inName) return theClass;
        }
    }
    classNotFound(inName);
}

const json& rkKeaConfig::findClientClass(const std::string& inName) const {
    return const_cast<rkKeaConfig*>(this)->findClientClass(inName);
}

json rkKeaConfig::getClientClassJson(const std::string& inName) const { return findClientClass(inName); }

// Unlike the subnet and class lookups, a miss is a normal result here: nullptr stands for an
// unknown name as well as for a document without shared networks.
const nlohmann::json* rkKeaConfig::findSharedNetwork(const std::string& inName) const {
    const json* theNetworks = sharedNetworks();
    if (!theNetworks) return nullptr;
    for (const json& theNetwork : *theNetworks) {
        const json* theName = member(theNetwork, "name");
        if (theName && theName->get_ref<const std::string&>() == inName) return &theNetwork;
    }
    return nullptr;
}

json* rkKeaConfig::findSharedNetwork(const std::string& inName) {
    json* theNetworks = sharedNetworks();
    if (!theNetworks) return nullptr;
    for (json& theNetwork : *theNetworks) {
        const json* theName = member(theNetwork, "name");
        if (theName && theName->get_ref<const std::string&>() == inName) return &theNetwork;
    }
    return nullptr;
}
