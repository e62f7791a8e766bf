// Scopes: where a subnet entry lies is its state (active list, disabled list, a shared
// network), and every scope change moves the entry between those places.
#include "kea/rkKeaConfig.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"

#include <fmt/format.h>

namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxSuperscopeLength = 256;
constexpr const char* kDisabledSuperscope = "disabledSuperscope";

bool isDisabled(const json& inEntry) {
    if (!inEntry.is_object()) return false;
    const auto theFound = inEntry.find("disabledScope");
    return theFound != inEntry.end() && theFound->is_boolean() && theFound->get<bool>();
}

void collectId(const json& inEntry, std::uint32_t& ioLargest, bool& ioAny) {
    if (!inEntry.is_object()) return;
    const auto theFound = inEntry.find("id");
    if (theFound == inEntry.end() || !theFound->is_number()) return;
    std::uint32_t theId;
    if (theFound->is_number_float()) {
        // A real past what an id can be has no conversion: it is no id.
        const double theReal = theFound->get<double>();
        if (!(theReal > -1 && theReal < 4294967296.0)) return;
        theId = static_cast<std::uint32_t>(theReal);
    }
    else if (theFound->is_number_unsigned()) theId = static_cast<std::uint32_t>(theFound->get<std::uint64_t>());
    else theId = static_cast<std::uint32_t>(theFound->get<std::int64_t>());
    if (!ioAny || theId > ioLargest) ioLargest = theId;
    ioAny = true;
}

}  // namespace

namespace {

// Every subnet entry with the superscope it belongs to: the active list, the disabled list
// (with the superscope a disabled scope returns to), then network by network.
template <typename Visit>
void visitSubnets(const json* inActive, const json* inDisabled, const json* inNetworks, const std::string& inSubnetKey,
                  Visit&& inVisit) {
    static const std::string kNone;
    if (inActive)
        for (const json& theEntry : *inActive) inVisit(theEntry, kNone);
    if (inDisabled) {
        for (const json& theEntry : *inDisabled) {
            const auto theName = theEntry.is_object() ? theEntry.find(kDisabledSuperscope) : theEntry.end();
            inVisit(theEntry, theName != theEntry.end() && theName->is_string() ? theName->get_ref<const std::string&>()
                                                                                 : kNone);
        }
    }
    if (!inNetworks) return;
    for (const json& theNetwork : *inNetworks) {
        std::string theName = theNetwork.at("name").get<std::string>();
        if (theName.size() > kMaxSuperscopeLength) {
            logPrintf(1, "Superscope \"%s\" is longer than 256 characters. Will be truncated.", theName);
            theName.resize(kMaxSuperscopeLength);
        }
        const auto theList = theNetwork.find(inSubnetKey);
        if (theList == theNetwork.end()) continue;
        for (const json& theEntry : *theList) inVisit(theEntry, theName);
    }
}

}  // namespace

std::vector<rkScope> rkKeaConfig::getAllScopes() const {
    std::vector<rkScope> theResult;
    visitSubnets(activeSubnets(), disabledSubnets(), sharedNetworks(), itsSubnetKey,
                 [&theResult](const json& inEntry, const std::string& inSuperscope) {
                     rkScope& theScope = theResult.emplace_back();
                     readScope(inEntry, theScope);
                     theScope.itsSuperscope = inSuperscope;
                 });
    return theResult;
}

bool rkKeaConfig::hasSharedNetwork(const std::string& inName) { return findSharedNetwork(inName) != nullptr; }

void rkKeaConfig::removeSuperscope(const std::string& inName) {
    edit([&] {
        dropIndex();
        json* theNetwork = findSharedNetwork(inName);
        if (!theNetwork) throw qv::ex::Exception<288>(fmt::format("Superscope \"{}\" not found on server", inName));
        if (json* theList = member(*theNetwork, itsSubnetKey); theList && activeSubnets())
            for (const json& theEntry : *theList) activeSubnets()->push_back(theEntry);
        if (json* theDisabled = disabledSubnets()) {
            for (json& theEntry : *theDisabled) {
                if (const json* theName = member(theEntry, kDisabledSuperscope); theName && *theName == inName)
                    theEntry.erase(kDisabledSuperscope);
            }
        }
        json& theNetworks = *sharedNetworks();
        theNetworks.erase(static_cast<std::size_t>(theNetwork - &theNetworks[0]));
    });
}

void rkKeaConfig::removeAllSubnets() {
    edit([&] {
        dropIndex();
        for (json* theList : {activeSubnets(), disabledSubnets()})
            if (theList) *theList = json::array();
        if (json* theNetworks = sharedNetworks()) {
            for (json& theNetwork : *theNetworks)
                if (json* theList = member(theNetwork, itsSubnetKey)) *theList = json::array();
        }
    });
}

std::vector<rkKeaSubnetContents> rkKeaConfig::getScopesWithContents() const {
    std::vector<rkKeaSubnetContents> theResult;
    if (const json* theList = activeSubnets()) theResult.reserve(theList->size());
    visitSubnets(activeSubnets(), disabledSubnets(), sharedNetworks(), itsSubnetKey,
                 [&theResult](const json& inEntry, const std::string& inSuperscope) {
                     rkKeaSubnetContents& theContents = theResult.emplace_back();
                     readScopeWithContents(inEntry, theContents);
                     theContents.itsScope.itsSuperscope = inSuperscope;
                 });
    return theResult;
}

std::uint32_t rkKeaConfig::nextSubnetId() const {
    std::uint32_t theLargest = 0;
    bool theAny = false;
    if (const json* theNetworks = sharedNetworks()) {
        for (const json& theNetwork : *theNetworks) {
            if (const json* theList = member(theNetwork, itsSubnetKey))
                for (const json& theEntry : *theList) collectId(theEntry, theLargest, theAny);
        }
    }
    for (const json* theList : {activeSubnets(), disabledSubnets()}) {
        if (theList)
            for (const json& theEntry : *theList) collectId(theEntry, theLargest, theAny);
    }
    return theAny ? theLargest + 1 : 1;
}

void rkKeaConfig::createScope(const rkScope& inScope) {
    edit([&] {
        std::string theCIDR;
        if (!inScope.itsAddress.toCIDRText(inScope.itsLastAddress, theCIDR))
            throw qv::ex::Exception<2049>(fmt::format("Range {} - {} is not a valid subnet.",
                                                      inScope.itsAddress.toString(true),
                                                      inScope.itsLastAddress.toString(true)));
        json theEntry = {{"subnet", theCIDR}, {"id", nextSubnetId()}};
        try {
            insertSubnet(std::move(theEntry), inScope.itsEnabled != 0, inScope.itsSuperscope);
        } catch (const qvException& theError) {
            throw qv::ex::Exception<261>(fmt::format("Error when adding subnet \"{}\": {}", theCIDR, theError.what()));
        }
    });
}

void rkKeaConfig::deleteScope(const qvIPv6& inScopeAddress) {
    edit([&] { removeSubnet(inScopeAddress); });
}

void rkKeaConfig::removeSubnet(const qvIPv6& inScopeAddress) {
    dropIndex();
    for (json* theList : {activeSubnets(), disabledSubnets()}) {
        if (!theList) continue;
        const std::size_t theIndex = findSubnetInList(*theList, inScopeAddress);
        if (theIndex < theList->size()) {
            theList->erase(theIndex);
            return;
        }
    }
    if (json* theNetworks = sharedNetworks()) {
        for (json& theNetwork : *theNetworks) {
            json* theList = member(theNetwork, itsSubnetKey);
            if (!theList) continue;
            const std::size_t theIndex = findSubnetInList(*theList, inScopeAddress);
            if (theIndex < theList->size()) {
                // The network stays, also when it is left empty.
                theList->erase(theIndex);
                return;
            }
        }
    }
    logPrintf(6, "Could not find a subnet with address %s in the config to remove. Assumed already removed.",
              inScopeAddress.toString(true));
}

void rkKeaConfig::setScopeEnabled(const qvIPv6& inScopeAddress, bool inEnabled) {
    edit([&] {
        const SubnetPosition thePosition = findSubnet(inScopeAddress);
        json& theEntry = thePosition.entry();
        if (!isDisabled(theEntry) == inEnabled) return;
        json theCopy = theEntry;
        std::string theSuperscope;
        if (inEnabled) {
            // Computed while the entry is still in place, so the new id exceeds its old one too.
            theCopy["id"] = nextSubnetId();
            if (const json* theName = member(theCopy, kDisabledSuperscope); theName && theName->is_string())
                theSuperscope = theName->get<std::string>();
        } else if (thePosition.itsNetwork) {
            theSuperscope = thePosition.itsNetwork->at("name").get<std::string>();
        }
        thePosition.itsList->erase(thePosition.itsIndex);
        insertSubnet(std::move(theCopy), inEnabled, theSuperscope);
    });
}

void rkKeaConfig::setScopesEnabled(const std::vector<qvIPv6>& inScopeAddresses, bool inEnabled) {
    for (const qvIPv6& theAddress : inScopeAddresses) setScopeEnabled(theAddress, inEnabled);
}

void rkKeaConfig::changeSuperscope(const qvIPv6& inScopeAddress, const std::string& inNewSuperscope,
                                   const std::string& /*inPreviousSuperscope*/) {
    edit([&] {
        const SubnetPosition thePosition = findSubnet(inScopeAddress);
        json& theEntry = thePosition.entry();
        if (isDisabled(theEntry)) {
            // A disabled scope stays in the disabled list; only the network it returns to changes.
            if (inNewSuperscope.empty()) theEntry.erase(kDisabledSuperscope);
            else theEntry[kDisabledSuperscope] = inNewSuperscope;
            return;
        }
        // Erased where it was found, whatever the previous name says: never two copies.
        json theCopy = std::move(theEntry);
        thePosition.itsList->erase(thePosition.itsIndex);
        insertSubnet(std::move(theCopy), true, inNewSuperscope);
    });
}

void rkKeaConfig::insertSubnet(json inEntry, bool inEnabled, const std::string& inSuperscope) {
    dropIndex();
    if (!inEnabled) {
        inEntry["disabledScope"] = true;
        if (inSuperscope.empty()) inEntry.erase(kDisabledSuperscope);
        else inEntry[kDisabledSuperscope] = inSuperscope;
        if (json* theList = disabledSubnets()) theList->push_back(std::move(inEntry));
        return;
    }
    if (inEntry.is_object()) {
        inEntry.erase("disabledScope");
        inEntry.erase(kDisabledSuperscope);
    }
    if (!inSuperscope.empty()) {
        addSubnetToSharedNetwork(std::move(inEntry), inSuperscope);
        return;
    }
    if (json* theList = activeSubnets()) theList->push_back(std::move(inEntry));
}

void rkKeaConfig::addSubnetToSharedNetwork(json inEntry, const std::string& inSuperscope) {
    dropIndex();
    if (json* theNetwork = findSharedNetwork(inSuperscope)) {
        json& theList = (*theNetwork)[itsSubnetKey];
        if (theList.is_null()) theList = json::array();
        theList.push_back(std::move(inEntry));
        return;
    }
    if (!sharedNetworks()) ensureSharedNetworkList();
    sharedNetworks()->push_back(makeSharedNetwork(inSuperscope, std::move(inEntry)));
}

json rkKeaConfig::makeSharedNetwork(const std::string& inSuperscope, json inEntry) const {
    json theNetwork = {{"name", inSuperscope}};
    theNetwork[itsSubnetKey] = json::array({std::move(inEntry)});
    return theNetwork;
}

void rkKeaConfig::ensureSharedNetworkList() { dropIndex(); familyObject()[itsSharedNetworksKey] = json::array(); }
