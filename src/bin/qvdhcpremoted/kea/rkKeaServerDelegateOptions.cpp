// The Kea delegate's option definitions and option values: the standard catalogue as Kea offers
// it, the custom "option-def" entries, the option spaces, and the "option-data" of every level,
// with the lifetime and relay parameters shown as options on the DHCPv4 levels that hold them.
#include "kea/rkKeaServerDelegate.h"

#include "dhcp/qvDHCPOption.h"
#include "foundation/qvException.h"
#include "runtime/qvMemMutex.h"

#include <fmt/format.h>

#include <string_view>

namespace {

using json = nlohmann::json;

// Options Kea sets itself or refuses as option data; their fields go with them.
constexpr std::string_view kLeftOutDhcp4[] = {"::1",  "::12", "::50", "::51", "::53",  "::55",
                                              "::58", "::59", "::61", "::91", "::92", "::160"};

// Any version other than 6, zero included, counts as DHCPv4.
int locationFamily(const rkOptionLocation& inLocation) { return inLocation.itsIPVersion == 6 ? 6 : 4; }

// Groups and policies exist on other server types only.
void refuseGroupsAndPolicies(const rkOptionLocation& inLocation) {
    if (!inLocation.itsGroupName.empty()) throw qv::ex::DHCPObjectNotFound("Group not found.");
    if (!inLocation.itsPolicyName.empty())
        throw qv::ex::DHCPObjectNotFound("Policies are not supported on this server type.");
}

// Hands over every selector of the location and lets rkKeaUtils decide which level they name.
// getOptions uses the answer to choose where the lifetime and relay parameters are read from.
std::int32_t locationType(const rkOptionLocation& inLocation) {
    return rkKeaUtils::getOptionLocationType(inLocation.itsScopeRef.itsAddress, inLocation.itsReservation,
                                             {inLocation.itsPool.itsFrom, inLocation.itsPool.itsTo},
                                             inLocation.itsClientClass.itsName, inLocation.itsSuperscopeName);
}

}  // namespace

// Order of the result: standard options, then for DHCPv4 the pseudo options, then the custom
// definitions. It is built in a local list and moved out at the end, so a failed refresh leaves
// outDefinitions as it was.
void rkKeaServerDelegate::getOptionsInfo(qvFieldDefList& outDefinitions, std::uint8_t inIPVersion) {
    const int theFamily = inIPVersion == 6 ? 6 : 4;
    qvStMutex theLock(&itsDelegateMutex);
    // An unmanaged DHCPv6 service has no channel to ask; its catalogue is the standard one.
    if (theFamily == 4 || managesIPv6()) refreshConfig(theFamily);
    qvFieldDefList theResult;
    if (theFamily == 4) {
        theResult = qvDHCPOptionInfo::getStandardOptionsInfo(4, 4, kLeftOutDhcp4, std::size(kLeftOutDhcp4));
        // Added after the catalogue has been filtered, so kLeftOutDhcp4 does not apply to these
        // entries. getOptions needs them in this list to show the parameters as options.
        rkKeaUtils::addPseudoOptionDefinitions(theResult);
        for (qvFieldDef& theDefinition : theResult) {
            // Only the first entry with this id is relabelled; if the catalogue has none, nothing
            // changes.
            if (theDefinition.itsID != "::114") continue;
            theDefinition.itsDescription = "v4-captive-portal";
            theDefinition.itsName = "Captive Portal";
            break;
        }
    } else {
        theResult = qvDHCPOptionInfo::getStandardOptionsInfo(4, 6, nullptr, 0);
    }
    for (qvFieldDef& theDefinition : getConfig(theFamily).getOptionDefinitions().itsDefinitions)
        theResult.push_back(std::move(theDefinition));
    outDefinitions = std::move(theResult);
}

// Appends to the vendor list without clearing it. The user class list is left untouched.
void rkKeaServerDelegate::getVendorAndUserClasses(std::vector<rkDHCPClass>& outVendorClasses,
                                                  std::vector<rkDHCPClass>&, std::uint8_t inIPVersion) {
    const int theFamily = inIPVersion == 6 ? 6 : 4;
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily);
    for (const rkKeaOptionSpace& theSpace : getConfig(theFamily).getOptionDefinitions().itsVendorClasses)
        outVendorClasses.push_back({theSpace.itsName, theSpace.itsText2, theSpace.itsText3});
}

void rkKeaServerDelegate::createOptionInfo(const qvFieldDef& inDefinition, std::uint8_t inIPVersion) {
    const int theFamily = inIPVersion == 6 ? 6 : 4;
    checkNotSecondary(theFamily);
    // The cast matters where char is signed: a UTF-8 "é" starts with byte 0xC3, which would read
    // as -61 and slip under the limit, but as unsigned it is 195 and is refused. This runs before
    // the lock and the refresh, so a bad name costs no exchange with Kea.
    for (const char theByte : inDefinition.itsName)
        if (static_cast<unsigned char>(theByte) >= 128)
            throw qv::ex::Exception<2049>(fmt::format(
                "Unable to add custom option \"{}\": Custom option names can contain only ASCII characters.",
                inDefinition.itsName));
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    // The definition is changed in the cached configuration first and then committed. Both steps
    // share one dropCacheOnFailure call, because a failed commit would otherwise leave a
    // definition in the cache that Kea never took.
    dropCacheOnFailure(theFamily, [&] {
        getConfig(theFamily).createOptionDefinition(inDefinition);
        commitConfig(theFamily);
    });
}

// Takes the same path as createOptionInfo, without the check on the name's characters.
void rkKeaServerDelegate::updateOptionInfo(const qvFieldDef& inDefinition, std::uint8_t inIPVersion) {
    const int theFamily = inIPVersion == 6 ? 6 : 4;
    checkNotSecondary(theFamily);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    dropCacheOnFailure(theFamily, [&] {
        getConfig(theFamily).updateOptionDefinition(inDefinition);
        commitConfig(theFamily);
    });
}

void rkKeaServerDelegate::deleteOptionInfo(const qvFieldDef& inDefinition, std::uint8_t inIPVersion) {
    const int theFamily = inIPVersion == 6 ? 6 : 4;
    checkNotSecondary(theFamily);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    dropCacheOnFailure(theFamily, [&] {
        getConfig(theFamily).deleteOptionDefinition(inDefinition);
        commitConfig(theFamily);
    });
}

// Two sources make up the answer: the "option-data" stored at the location and, for DHCPv4 scopes,
// shared networks and the global level, parameters that Kea keeps outside it.
qvDHCPOptionValueList rkKeaServerDelegate::getOptions(const rkOptionLocation& inLocation) {
    refuseGroupsAndPolicies(inLocation);
    const int theFamily = locationFamily(inLocation);
    qvStMutex theLock(&itsDelegateMutex);
    qvFieldDefList theDefinitions;
    // This call also refreshes the cache, so it has to come before getOptionData. It locks the
    // mutex a second time, which relies on re-entrant locking.
    getOptionsInfo(theDefinitions, static_cast<std::uint8_t>(theFamily));
    const json theData = getConfig(theFamily).getOptionData(
        inLocation.itsScopeRef.itsAddress, inLocation.itsReservation, inLocation.itsPool,
        inLocation.itsClientClass.itsName, inLocation.itsSuperscopeName);
    qvDHCPOptionValueList theValues;
    // Null means no stored option data. The list then stays empty, but a DHCPv4 level can still
    // gain its pseudo options below.
    if (!theData.is_null()) rkKeaUtils::readOptionData(theData, theDefinitions, theValues);
    if (theFamily != 4) return theValues;
    qvDHCPOptionValueList theProperties;
    switch (locationType(inLocation)) {
        case kOptionLocationScope:
            getScopeProperties(inLocation.itsScopeRef.itsAddress, theProperties);
            break;
        case kOptionLocationGlobal:
            getServerProperties(theProperties);
            break;
        case kOptionLocationSharedNetwork:
            refreshConfig(theFamily);
            theProperties = getConfig(theFamily).getSharedNetworkProperties(inLocation.itsSuperscopeName);
            break;
        // The remaining levels add no parameters, so their stored option data is the whole answer.
        default:
            return theValues;
    }
    rkKeaUtils::addPseudoOptionValues(theProperties, theValues, theDefinitions);
    return theValues;
}

// Writes the values into the cached configuration, then sends the change by the narrowest route
// available: one subnet, one client class, or the whole configuration.
void rkKeaServerDelegate::setOptions(const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues) {
    const int theFamily = locationFamily(inLocation);
    checkNotSecondary(theFamily);
    refuseGroupsAndPolicies(inLocation);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    qvFieldDefList theDefinitions;
    // Fetched before the edit, since getOptionsInfo refreshes the cache itself and the edit should
    // go into the refreshed state.
    getOptionsInfo(theDefinitions, static_cast<std::uint8_t>(theFamily));
    rkKeaConfig& theConfig = getConfig(theFamily);
    const qvIPv6& theScopeAddress = inLocation.itsScopeRef.itsAddress;
    const std::string& theClassName = inLocation.itsClientClass.itsName;
    // A reservation is recognised by its identifier having text. Its options must go with the
    // whole configuration even when a scope is named, because the subnet commands carry no
    // reservations.
    const bool theNamesReservation = !inLocation.itsReservation.itsClientIdentifier.toString().empty();
    dropCacheOnFailure(theFamily, [&] {
        theConfig.writeOptionData(theScopeAddress, inLocation.itsReservation, inLocation.itsPool, theClassName,
                                  inLocation.itsSuperscopeName, inValues, theDefinitions);
        // The order of the conditions counts: getScope is reached only when a scope address is
        // set. Options of a pool take this route too, as part of their subnet.
        if (hooks(theFamily).subnetCommands && theScopeAddress.isSet() && !theNamesReservation &&
            theConfig.getScope(theScopeAddress).itsEnabled != 0) {
            pushSubnet(theScopeAddress, true, false);
            // Kea was changed without a commit of the whole configuration, so the cached copy is
            // marked stale and a later refresh reads Kea's state. The return leaves just the
            // lambda, skipping the commit below.
            invalidateConfigCache(theFamily);
            return;
        }
        if (hooks(theFamily).classCommands && !theClassName.empty()) {
            sendClientClassCommand(theClassName, theFamily, false);
            invalidateConfigCache(theFamily);
            return;
        }
        // What remains goes here: global and shared network options, reservations, disabled
        // scopes, and scopes or classes whose hook is not loaded.
        commitConfig(theFamily);
    });
}
