// The Kea delegate's client classes: read by the level that names them, created, changed,
// renamed and removed with every reference, and assigned to scopes, pools and superscopes. A
// change goes out through the class and subnet commands where the service has them, otherwise
// as the whole configuration.
#include "kea/rkKeaServerDelegate.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "kea/rkKeaControl.h"
#include "runtime/qvMemMutex.h"

namespace {

using json = nlohmann::json;

constexpr std::int32_t kClassAdd = 400;
constexpr std::int32_t kClassUpdate = 401;
constexpr std::int32_t kClassDel = 402;

// Only 6 selects DHCPv6; any other value, 0 included, falls back to 4.
int familyOfIPVersion(std::uint8_t inIPVersion) { return inIPVersion == 6 ? 6 : 4; }

}  // namespace

// The entry is read back from the cached configuration, not from the caller's object, so the class
// must already be created or updated there. It travels as an array of one, and inAdd only chooses
// between adding and updating.
void rkKeaServerDelegate::sendClientClassCommand(const std::string& inName, int inFamily, bool inAdd) {
    const json theEntry = getConfig(inFamily).getClientClassJson(inName);
    sendReplicatedCommand(inAdd ? kClassAdd : kClassUpdate, inFamily,
                          json{{"client-classes", json::array({theEntry})}});
}

// Deleting a class that Kea lacks counts as done, so a removal or rename carries on with its later
// steps. Any other exception goes up to the caller.
void rkKeaServerDelegate::deleteClientClassByCommand(const std::string& inName, int inFamily) {
    try {
        sendReplicatedCommand(kClassDel, inFamily, json{{"name", inName}});
    } catch (const qv::ex::Exception<5379>&) {
        // Kea does not have the class: what the removal wanted.
    }
}

// Expects the cache to hold the changed references already. With three scopes, pushSubnet gets
// true for the first and false for the other two.
void rkKeaServerDelegate::pushAssignedScopes(const std::vector<qvIPv6>& inScopes, int inFamily) {
    bool theFirst = true;
    for (const qvIPv6& theScope : inScopes) {
        // A scope of the other family is only logged, and only if level 5 is not filtered out; it
        // is still pushed.
        if (familyOf(theScope) != inFamily && !logLevelFiltered(5))
            logText(5, "Assertion failed: subnet.isIPv4() == (serviceType == DHCPServiceType::v4)");
        pushSubnet(theScope, theFirst, false);
        theFirst = false;
    }
}

std::string rkKeaServerDelegate::getClientClassByScope(const rkScope& inScope) {
    const int theFamily = familyOf(inScope.itsAddress, inScope.itsLastAddress);
    // Held from the refresh to the end of the lookup, so that the answer comes from the
    // configuration just refreshed. The family needs no lock, as it depends on the argument alone.
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily);
    return getConfig(theFamily).getClientClassByScope(inScope.itsAddress);
}

std::string rkKeaServerDelegate::getClientClassByPool(const rkPool& inPool, const qvIPv6& inScopeAddress) {
    // The family follows the pool's own range; the scope address serves only the lookup.
    const int theFamily = familyOf(inPool.itsFrom, inPool.itsTo);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily);
    return getConfig(theFamily).getClientClassByPool(inPool, inScopeAddress);
}

std::string rkKeaServerDelegate::getClientClassBySuperscope(const std::string& inSuperscope, std::uint8_t inIPVersion) {
    const int theFamily = familyOfIPVersion(inIPVersion);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily);
    return getConfig(theFamily).getClientClassBySuperscope(inSuperscope);
}

void rkKeaServerDelegate::createClientClass(rkClientClass& ioClass, const qvDHCPOptionValueList& inOptions,
                                            std::uint8_t inIPVersion) {
    const int theFamily = familyOfIPVersion(inIPVersion);
    checkNotSecondary(theFamily);
    // Checked before the lock and the refresh, so a text that fails leaves the cached
    // configuration untouched.
    kea::control::checkKeaEncoding(ioClass.itsName);
    kea::control::checkKeaEncoding(ioClass.itsTest);
    kea::control::checkKeaEncoding(ioClass.itsBootFileName);
    qvStMutex theLock(&itsDelegateMutex);
    // Asks for what Kea holds now instead of a recent cached copy, because the edit below may be
    // sent back as the whole configuration. The plain lookups above do without it.
    refreshConfig(theFamily, kForChange);
    rkKeaConfig& theConfig = getConfig(theFamily);
    // The lambda edits the cache before it sends anything, so a failure in between would leave an
    // edit that Kea never received. The return statements inside leave only the lambda.
    dropCacheOnFailure(theFamily, [&] {
        theConfig.createClientClass(ioClass);
        // Handed back to the caller through ioClass.
        ioClass.itsFailoverRole = theConfig.getPoolFailoverRole(ioClass);
        // A class whose options or whose add fail must not stay behind in the cache.
        const auto takeBack = [&] { theConfig.removeClientClass(ioClass.itsName); };
        if (!inOptions.empty()) {
            try {
                qvFieldDefList theDefinitions;
                getOptionsInfo(theDefinitions, static_cast<std::uint8_t>(theFamily));
                // Runs after the class is created, since the options are filed under its name, and
                // before the add, so that a single command carries the class with its options.
                theConfig.writeOptionData({}, {}, {}, ioClass.itsName, {}, inOptions, theDefinitions);
            } catch (const qvException&) {
                takeBack();
                throw;
            }
        }
        if (!hooks(theFamily).classCommands) {
            commitConfig(theFamily);
            return;
        }
        try {
            sendClientClassCommand(ioClass.itsName, theFamily, true);
        } catch (const qvException&) {
            takeBack();
            throw;
        }
        invalidateConfigCache(theFamily);
    });
}

void rkKeaServerDelegate::removeClientClass(const rkClientClass& inClass, std::uint8_t inIPVersion) {
    const int theFamily = familyOfIPVersion(inIPVersion);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    rkKeaConfig& theConfig = getConfig(theFamily);
    const rkKeaHookSet& theHooks = hooks(theFamily);
    dropCacheOnFailure(theFamily, [&] {
        // Must be collected before the removal below, which takes the references away and would
        // leave nothing to find.
        const std::vector<qvIPv6> theAssigned = theConfig.findClientClassAssignments(inClass.itsName);
        // class-del alone would leave Kea's subnets, pools or networks naming a class it no
        // longer has, and they would serve nobody: what the commands cannot reach goes whole.
        const bool theUnreachable = theConfig.namesClientClassBeyondActiveSubnets(inClass.itsName) ||
                                    (!theHooks.subnetCommands && !theAssigned.empty());
        theConfig.removeClientClass(inClass.itsName);
        // For example, a class assigned to one active subnet goes by commands if both hook sets
        // are present, but as the whole configuration if the subnet commands are absent.
        if (!theHooks.classCommands || theUnreachable) {
            commitConfig(theFamily);
            return;
        }
        deleteClientClassByCommand(inClass.itsName, theFamily);
        // Nothing is lost when this is skipped: without subnet commands, this point is reached
        // only if theAssigned is empty.
        if (theHooks.subnetCommands) pushAssignedScopes(theAssigned, theFamily);
        invalidateConfigCache(theFamily);
    });
}

void rkKeaServerDelegate::updateClientClass(const rkClientClass& inClass, const std::string& inPreviousName,
                                            std::uint8_t inIPVersion) {
    const int theFamily = familyOfIPVersion(inIPVersion);
    checkNotSecondary(theFamily);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    rkKeaConfig& theConfig = getConfig(theFamily);
    const rkKeaHookSet& theHooks = hooks(theFamily);
    dropCacheOnFailure(theFamily, [&] {
        // From here on the cache knows the class by its new name, and the lookups below rely on
        // that.
        theConfig.updateClientClass(inClass, inPreviousName);
        if (!theHooks.classCommands) {
            commitConfig(theFamily);
            return;
        }
        // With the name unchanged, every reference to the class stays valid, so updating the class
        // alone is enough.
        if (inClass.itsName == inPreviousName) {
            sendClientClassCommand(inClass.itsName, theFamily, false);
            invalidateConfigCache(theFamily);
            return;
        }
        // A rename moves the references of subnets and pools, which only subnet commands reach;
        // those of shared networks and disabled subnets no command reaches.
        if (!theHooks.subnetCommands || theConfig.namesClientClassBeyondActiveSubnets(inClass.itsName)) {
            commitConfig(theFamily);
            return;
        }
        // Searched under the new name because the references have already moved, unlike in a
        // removal, where the search comes before the edit.
        const std::vector<qvIPv6> theAssigned = theConfig.findClientClassAssignments(inClass.itsName);
        deleteClientClassByCommand(inPreviousName, theFamily);
        // The new class is added before the subnets are pushed, so that none of them names a class
        // Kea does not have yet. Renaming A to B deletes A, adds B, then pushes the subnets that
        // now refer to B.
        sendClientClassCommand(inClass.itsName, theFamily, true);
        pushAssignedScopes(theAssigned, theFamily);
        invalidateConfigCache(theFamily);
    });
}

void rkKeaServerDelegate::assignClientClassToScope(const rkScope& inScope, const std::string& inClassName) {
    const int theFamily = familyOf(inScope.itsAddress, inScope.itsLastAddress);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    dropCacheOnFailure(theFamily, [&] {
        getConfig(theFamily).assignClientClassToScope(inScope.itsAddress, inClassName);
        applySubnetChange(inScope.itsAddress, inScope.itsEnabled != 0, true, false);
    });
}

void rkKeaServerDelegate::assignClientClassToPool(const rkPool& inPool, const std::string& inClassName,
                                                  const qvIPv6& inScopeAddress) {
    const int theFamily = familyOf(inPool.itsFrom, inPool.itsTo);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    rkKeaConfig& theConfig = getConfig(theFamily);
    dropCacheOnFailure(theFamily, [&] {
        theConfig.assignClientClassToPool(inPool, inClassName, inScopeAddress);
        // The pool does not tell whether its subnet is enabled, so that is read from the cached
        // scope.
        applySubnetChange(inScopeAddress, theConfig.getScope(inScopeAddress).itsEnabled != 0, true, false);
    });
}

void rkKeaServerDelegate::assignClientClassToSuperscope(const std::string& inSuperscope, const std::string& inClassName,
                                                        std::uint8_t inIPVersion) {
    const int theFamily = familyOfIPVersion(inIPVersion);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    rkKeaConfig& theConfig = getConfig(theFamily);
    // An unknown superscope is passed over without an error, and nothing is written.
    if (!theConfig.hasSharedNetwork(inSuperscope)) return;
    dropCacheOnFailure(theFamily, [&] {
        theConfig.assignClientClassToSuperscope(inSuperscope, inClassName);
        // No command reaches a shared network's class, so this change goes out whole whatever
        // hooks the service has.
        commitConfig(theFamily);
    });
}
