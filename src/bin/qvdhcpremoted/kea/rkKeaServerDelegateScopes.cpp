// Kea scopes (subnets) and superscopes (shared networks). A change is made in the family's
// cache and then reaches Kea either as one subnet command (enabled scope, subnet commands
// installed) or by committing the whole configuration.
#include "kea/rkKeaServerDelegate.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringCompare.h"
#include "kea/rkKeaControl.h"
#include "runtime/qvMemMutex.h"

#include <fmt/format.h>

namespace {

constexpr std::int32_t kSubnet4Del = 204;
constexpr std::int32_t kSubnet6Del = 215;

}  // namespace

int rkKeaServerDelegate::familyOf(const qvIPv6& inAddress) { return inAddress.isIPv4() ? 4 : 6; }

int rkKeaServerDelegate::familyOf(const qvIPv6& inFirst, const qvIPv6& inLast) {
    return inFirst.isIPv4() && inLast.isIPv4() ? 4 : 6;
}

void rkKeaServerDelegate::applySubnetChange(const qvIPv6& inScopeAddress, bool inEnabled, bool inTest, bool inAdd) {
    const int theFamily = familyOf(inScopeAddress);
    if (inEnabled && hooks(theFamily).subnetCommands) {
        pushSubnet(inScopeAddress, inTest, inAdd);
        invalidateConfigCache(theFamily);
        return;
    }
    commitConfig(theFamily);
}

std::vector<rkScope> rkKeaServerDelegate::getScopeList() {
    qvStMutex theLock(&itsDelegateMutex);
    std::vector<rkScope> theScopes;
    for (const int theFamily : {4, 6}) {
        if (theFamily == 6 && !managesIPv6()) break;
        refreshConfig(theFamily);
        for (rkScope& theScope : getConfig(theFamily).getAllScopes()) theScopes.push_back(std::move(theScope));
    }
    for (rkScope& theScope : theScopes) theScope.itsServerAddress = itsServerInfo.itsAddress;
    return theScopes;
}

void rkKeaServerDelegate::getScope(const qvIPv6& inScopeAddress, rkScope& outScope) {
    const int theFamily = familyOf(inScopeAddress);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily);
    outScope = getConfig(theFamily).getScope(inScopeAddress);
    outScope.itsServerAddress = itsServerInfo.itsAddress;
}

void rkKeaServerDelegate::createScope(const rkScope& inScope) {
    const int theFamily = familyOf(inScope.itsAddress, inScope.itsLastAddress);
    checkNotSecondary(theFamily);
    kea::control::checkKeaEncoding(inScope.itsName, "create DHCP scope");
    kea::control::checkKeaEncoding(inScope.itsDescription, "create DHCP scope");
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    rkKeaConfig& theConfig = getConfig(theFamily);
    if (theConfig.hasScope(inScope.itsAddress))
        throw qvException(5383, fmt::format("A scope with address \"{}\" already exists on the server.",
                                            inScope.itsAddress.toString(true)));
    dropCacheOnFailure(theFamily, [&] {
        theConfig.createScope(inScope);
        if (inScope.itsEnabled == 0)
            commitConfig(theFamily);
        else
            applySubnetChange(inScope.itsAddress, true, true, true);
    });
}

void rkKeaServerDelegate::updateScope(const rkScope& inNewScope, const rkScope& inOldScope, bool, bool) {
    const int theFamily = familyOf(inNewScope.itsAddress, inNewScope.itsLastAddress);
    checkNotSecondary(theFamily);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    enableScopes({inNewScope.itsAddress}, inNewScope.itsEnabled != 0);
    if (qvStringUtils::equalStringNoCase(inNewScope.itsSuperscope, inOldScope.itsSuperscope)) return;
    refreshConfig(theFamily, kForChange);
    dropCacheOnFailure(theFamily, [&] {
        getConfig(theFamily).changeSuperscope(inNewScope.itsAddress, inNewScope.itsSuperscope, inOldScope.itsSuperscope);
        commitConfig(theFamily);
    });
}

void rkKeaServerDelegate::enableScopes(const std::vector<qvIPv6>& inScopes, bool inEnable) {
    if (inScopes.empty()) return;
    const int theFamily = familyOf(inScopes.front());
    checkNotSecondary(theFamily);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    dropCacheOnFailure(theFamily, [&] {
        getConfig(theFamily).setScopesEnabled(inScopes, inEnable);
        commitConfig(theFamily);
    });
}

void rkKeaServerDelegate::deleteScope(const rkScope& inScope) {
    const int theFamily = familyOf(inScope.itsAddress);
    checkNotSecondary(theFamily);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    if (hooks(theFamily).subnetCommands) {
        deleteSubnetByCommand(inScope.itsAddress);
        invalidateConfigCache(theFamily);
        return;
    }
    dropCacheOnFailure(theFamily, [&] {
        getConfig(theFamily).deleteScope(inScope.itsAddress);
        commitConfig(theFamily);
    });
}

void rkKeaServerDelegate::deleteSubnetByCommand(const qvIPv6& inScopeAddress) {
    const int theFamily = familyOf(inScopeAddress);
    std::uint64_t theId = 0;
    try {
        theId = getConfig(theFamily).getSubnetId(inScopeAddress);
    } catch (const qv::ex::DHCPError&) {
        return;
    }
    if (theId == 0) return;
    // A failed send is the caller's to know: the subnet would stay served while the central
    // server counted it gone. Kea's "nothing found" (3) means it is gone already.
    try {
        sendReplicatedCommand(theFamily == 4 ? kSubnet4Del : kSubnet6Del, theFamily, json{{"id", theId}});
    } catch (const qvException& theError) {
        if (theError.getCode() == 5379) return;
        throw;
    }
}

void rkKeaServerDelegate::removeSuperscope(const std::string& inSuperscope) {
    qvStMutex theLock(&itsDelegateMutex);
    for (const int theFamily : {4, 6}) {
        if (theFamily == 6 && !managesIPv6()) break;
        rkKeaConfig& theConfig = getConfig(theFamily);
        refreshConfig(theFamily, kForChange);
        dropCacheOnFailure(theFamily, [&] {
            try {
                theConfig.removeSuperscope(inSuperscope);
            } catch (const qv::ex::Exception<288>&) {
            }
            commitConfig(theFamily);
        });
    }
}
