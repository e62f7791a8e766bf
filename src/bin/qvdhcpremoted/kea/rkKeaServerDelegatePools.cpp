// Kea address pools and host reservations. Pools reach Kea like any subnet change; reservations
// always with the whole configuration, since the subnet commands carry none. Every check runs
// before the cache is touched, so a refused change leaves it as it was.
#include "kea/rkKeaServerDelegate.h"

#include "dhcp/qvReservationIdentifier.h"
#include "dns/qvDNSNameUtils.h"
#include "foundation/qvAddressExceptions.h"
#include "foundation/qvException.h"
#include "runtime/qvMemMutex.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace {

std::string text(const qvIPv6& inAddress) { return inAddress.toString(true); }

// The same code with the operation's words in front; the secondary's refusal is never wrapped.
template <typename Operation>
void wrapped(const char* inWhat, Operation&& inOperation) {
    try {
        inOperation();
    } catch (const qvException& theError) {
        // Keeps the code and extends the text: a 5384 raised for an overlap is still 5384, now
        // starting with "Error creating an address pool: ". The new exception is a plain
        // qvException, so callers have to go by the code and not by the type.
        throw qvException(theError.getCode(), fmt::format("{}{}", inWhat, theError.errorMessage.rawText()));
    }
}

// A DHCPv4 pool may use neither the first nor the last address of its scope. In a scope from host
// 0 to 255, a pool 1 to 254 passes while 0 to 100 and 200 to 255 are refused with 5376. A DHCPv6
// pool may reach both ends.
void checkInside(const rkScope& inScope, const rkPool& inPool) {
    bool theInside = inScope.itsAddress <= inPool.itsFrom && inPool.itsTo <= inScope.itsLastAddress;
    if (inScope.itsAddress.isIPv4() && inScope.itsLastAddress.isIPv4())
        theInside = theInside && !(inPool.itsFrom == inScope.itsAddress) && !(inPool.itsTo == inScope.itsLastAddress);
    if (!theInside)
        throw qvException(5376, fmt::format("Address pool with start address \"{}\" and end address \"{}\" is not "
                                            "inside the DHCP subnet \"{}\".",
                                            text(inPool.itsFrom), text(inPool.itsTo), text(inScope.itsAddress)));
}

// Pools have no id here, so both ends must match: 10 to 50 and 10 to 60 are different pools.
bool samePool(const rkPool& inFirst, const rkPool& inSecond) {
    return inFirst.itsFrom == inSecond.itsFrom && inFirst.itsTo == inSecond.itsTo;
}

// Refuses a pool that shares addresses with an existing one. inLeftOut names the pool about to be
// replaced and is null when a pool is created.
void checkNoOverlap(const rkScope& inScope, const std::vector<rkPool>& inPools, const rkPool& inPool,
                    const rkPool* inLeftOut) {
    for (const rkPool& theExisting : inPools) {
        // Without this, growing a pool from 10 to 50 into 10 to 60 would collide with its own old
        // range, which is still in the list.
        if (inLeftOut && samePool(theExisting, *inLeftOut)) continue;
        if (qvIPv6::rangesOverlap(theExisting.itsFrom, theExisting.itsTo, inPool.itsFrom, inPool.itsTo))
            throw qvException(5384, fmt::format("Address pool with start address \"{}\" and end address \"{}\" "
                                                "overlaps an existing address pool in the DHCP subnet \"{}\".",
                                                text(inPool.itsFrom), text(inPool.itsTo), text(inScope.itsAddress)));
    }
}

// Needs an exact match of both ends. It raises the same code as an overlap, 5384, so only the text
// tells the two apart.
void checkExists(const rkScope& inScope, const std::vector<rkPool>& inPools, const rkPool& inPool) {
    if (std::any_of(inPools.begin(), inPools.end(), [&](const rkPool& inOne) { return samePool(inOne, inPool); }))
        return;
    throw qvException(5384, fmt::format("Address pool with start address \"{}\" and end address \"{}\" was not found "
                                        "in the DHCP subnet \"{}\".",
                                        text(inPool.itsFrom), text(inPool.itsTo), text(inScope.itsAddress)));
}

// Drops separators wherever they stand and keeps the other characters in order: six hex pairs
// joined by colons, 17 characters, become 12. Nothing is checked here.
std::string withoutSeparators(const std::string& inText) {
    std::string theDigits;
    for (const char theChar : inText)
        if (theChar != '\t' && theChar != ' ' && theChar != '-' && theChar != '.' && theChar != ':')
            theDigits.push_back(theChar);
    return theDigits;
}

// True for an empty text, so callers test the length themselves. The cast is needed because
// isxdigit is undefined for negative char values.
bool allHex(const std::string& inText) {
    return std::all_of(inText.begin(), inText.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Throws at the first rule broken, in the order address, host name, duplicate address, identifier,
// duplicate identifier. inExisting is the state before the change, so when a reservation is
// modified its old form is still in the list; inCheckAddress and inOldIdentifier keep it from
// clashing with itself.
void checkReservation(const rkScope& inScope, const std::vector<qvDHCPReservation>& inExisting,
                      const qvDHCPReservation& inReservation, bool inCheckAddress,
                      const qvReservationIdentifier* inOldIdentifier) {
    const std::vector<qvIPv6>& theAddresses = inReservation.itsAddresses;
    // The first address decides the family: two DHCPv4 addresses are refused, while a DHCPv6
    // reservation may carry several.
    if (theAddresses.size() > 1 && theAddresses.front().isIPv4())
        throw qv::ex::DHCPError("Only one IP address is supported per DHCPv4 reservation.");
    // A reservation without an address is accepted and skips both the range check and the
    // duplicate address check. The ends of the scope count as inside, unlike the ends of a DHCPv4
    // scope for pools.
    const bool theSingle = theAddresses.size() == 1;
    if (theSingle && (theAddresses.front() < inScope.itsAddress || inScope.itsLastAddress < theAddresses.front()))
        throw qvException(5376, fmt::format("The reserved address \"{}\" is not inside the DHCP subnet \"{}\".",
                                            text(theAddresses.front()), text(inScope.itsAddress)));
    // The host name is optional; when given, it may end with a dot.
    if (!inReservation.itsDdnsHostName.empty() &&
        !isValidDomainName(inReservation.itsDdnsHostName, kDomainAllowFinalDot))
        throw qv::ex::DHCPError("Invalid hostname for DCHPv4 reservation.");
    if (theSingle && inCheckAddress) {
        for (const qvDHCPReservation& theOther : inExisting) {
            if (!theOther.itsAddresses.empty() && theOther.itsAddresses.front() == theAddresses.front())
                throw qvException(5385, fmt::format("Reservation for address \"{}\" already exists in the DHCP "
                                                    "subnet \"{}\".",
                                                    text(theAddresses.front()), text(inScope.itsAddress)));
        }
    }
    const qvReservationIdentifier& theIdentifier = inReservation.itsClientIdentifier;
    const std::string theDigits = withoutSeparators(theIdentifier.value());
    const std::int32_t theKind = theIdentifier.kind();
    // What counts as valid depends on the kind. A DUID needs whole bytes, so 5 hex digits are
    // refused and 6 pass; a MAC needs exactly 12; for other kinds a non-empty value is enough.
    bool theValid = !theIdentifier.value().empty();
    // The test for no digits is needed: a value of separators alone, such as "--", is not empty,
    // yet it leaves zero digits, which is an even count and passes allHex.
    if (theValid && theKind == qvReservationIdentifier::kDUID)
        theValid = !theDigits.empty() && theDigits.size() % 2 == 0 && allHex(theDigits);
    if (theValid && theKind == qvReservationIdentifier::kMAC) theValid = theDigits.size() == 12 && allHex(theDigits);
    if (!theValid)
        throw qv::ex::InvalidReservationIdentifier(qvReservationIdentifier::typeDisplayName(theKind),
                                                   theIdentifier.value());
    // With an unchanged identifier the scan below would find the reservation's own old entry and
    // report it as a duplicate.
    if (inOldIdentifier && inOldIdentifier->toString() == theIdentifier.toString()) return;
    for (const qvDHCPReservation& theOther : inExisting) {
        if (theOther.itsClientIdentifier == theIdentifier)
            throw qvException(5385, fmt::format("Reservation for {} \"{}\" already exists in the DHCP subnet \"{}\".",
                                                qvReservationIdentifier::typeDisplayName(theKind),
                                                theIdentifier.toString(), text(inScope.itsAddress)));
    }
}

}  // namespace

// ---- pools ----------------------------------------------------------------------------------

std::vector<rkPool> rkKeaServerDelegate::getPools(const rkScopeRef& inScope) {
    const int theFamily = familyOf(inScope.itsAddress, inScope.itsLastAddress);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily);
    return getConfig(theFamily).getPools(inScope.itsAddress);
}

// The scope and its pools are read after the refresh, so the checks judge the configuration that
// is then edited. outText is cleared only on success; on failure the exception carries the
// message.
void rkKeaServerDelegate::createPool(const qvIPv6& inScopeAddress, const rkPool& inPool, std::string& outText,
                                     const rkFailoverPeer&) {
    const int theFamily = familyOf(inScopeAddress);
    checkNotSecondary(theFamily);
    wrapped("Error creating an address pool: ", [&] {
        qvStMutex theLock(&itsDelegateMutex);
        refreshConfig(theFamily, kForChange);
        rkKeaConfig& theConfig = getConfig(theFamily);
        const rkScope theScope = theConfig.getScope(inScopeAddress);
        checkInside(theScope, inPool);
        checkNoOverlap(theScope, theConfig.getPools(inScopeAddress), inPool, nullptr);
        // The pool is added to the cache before Kea has accepted it, so the edit and the sending
        // belong in the same dropCacheOnFailure call.
        dropCacheOnFailure(theFamily, [&] {
            theConfig.addPool(inPool, inScopeAddress);
            applySubnetChange(inScopeAddress, theScope.itsEnabled != 0, true, false);
        });
    });
    outText.clear();
}

// The new range must lie inside the scope, the old pool must exist, and the new range may overlap
// the old pool but no other. With pools 10 to 50 and 90 to 120, changing the first to 40 to 80
// passes, while 40 to 95 is refused.
void rkKeaServerDelegate::updatePool(const qvIPv6& inScopeAddress, const rkPool& inNewPool, const rkPool& inOldPool,
                                     std::string& outText, const rkFailoverPeer&, bool) {
    const int theFamily = familyOf(inScopeAddress);
    checkNotSecondary(theFamily);
    wrapped("Error updating an address pool: ", [&] {
        qvStMutex theLock(&itsDelegateMutex);
        refreshConfig(theFamily, kForChange);
        rkKeaConfig& theConfig = getConfig(theFamily);
        const rkScope theScope = theConfig.getScope(inScopeAddress);
        const std::vector<rkPool> thePools = theConfig.getPools(inScopeAddress);
        checkInside(theScope, inNewPool);
        checkExists(theScope, thePools, inOldPool);
        checkNoOverlap(theScope, thePools, inNewPool, &inOldPool);
        dropCacheOnFailure(theFamily, [&] {
            theConfig.updatePool(inNewPool, inOldPool, inScopeAddress);
            applySubnetChange(inScopeAddress, theScope.itsEnabled != 0, true, false);
        });
    });
    outText.clear();
}

// The range check comes first, so a pool outside the scope is reported as 5376 and one that is
// inside but unknown as 5384.
void rkKeaServerDelegate::deletePool(const qvIPv6& inScopeAddress, const rkPool& inPool, bool) {
    const int theFamily = familyOf(inScopeAddress);
    checkNotSecondary(theFamily);
    wrapped("Error deleting an address pool: ", [&] {
        qvStMutex theLock(&itsDelegateMutex);
        refreshConfig(theFamily, kForChange);
        rkKeaConfig& theConfig = getConfig(theFamily);
        const rkScope theScope = theConfig.getScope(inScopeAddress);
        checkInside(theScope, inPool);
        checkExists(theScope, theConfig.getPools(inScopeAddress), inPool);
        dropCacheOnFailure(theFamily, [&] {
            theConfig.removePool(inPool, inScopeAddress);
            applySubnetChange(inScopeAddress, theScope.itsEnabled != 0, false, false);
        });
    });
}

// ---- reservations ---------------------------------------------------------------------------

std::vector<qvDHCPReservation> rkKeaServerDelegate::getReservations(const rkScopeRef& inScope) {
    const int theFamily = familyOf(inScope.itsAddress);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily);
    rkKeaConfig& theConfig = getConfig(theFamily);
    // getReservations of the configuration can raise DHCPError for a scope that exists, so
    // hasScope decides: a known scope gives an empty list, an unknown one ScopeNotFound.
    try {
        return theConfig.getReservations(inScope.itsAddress);
    } catch (const qv::ex::DHCPError&) {
        if (theConfig.hasScope(inScope.itsAddress)) return {};
        throw qv::ex::ScopeNotFound(inScope.itsAddress);
    }
}

namespace {

// Gives checkReservation its list to compare with. A DHCPError counts as no reservations, so the
// first one in a scope can be created; unlike the public getReservations, it does not look into
// whether the scope exists.
std::vector<qvDHCPReservation> existingReservations(const rkKeaConfig& inConfig, const qvIPv6& inScopeAddress) {
    try {
        return inConfig.getReservations(inScopeAddress);
    } catch (const qv::ex::DHCPError&) {
        return {};
    }
}

// Reservations have no groups here: any group name is refused, and an empty one passes.
void checkNoGroup(const std::string& inGroupName) {
    if (!inGroupName.empty()) throw qv::ex::DHCPObjectNotFound("Group not found.");
}

}  // namespace

// For a new reservation nothing is exempt: the true asks for the duplicate address check and the
// null pointer means there is no old identifier to skip.
void rkKeaServerDelegate::createReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                                            const qvDHCPReservation& inReservation, std::string& outText) {
    const int theFamily = familyOf(inScope.itsAddress);
    checkNotSecondary(theFamily);
    wrapped("Error creating a reservation: ", [&] {
        qvStMutex theLock(&itsDelegateMutex);
        refreshConfig(theFamily, kForChange);
        checkNoGroup(inGroupName);
        rkKeaConfig& theConfig = getConfig(theFamily);
        const rkScope theScope = theConfig.getScope(inScope.itsAddress);
        checkReservation(theScope, existingReservations(theConfig, inScope.itsAddress), inReservation, true, nullptr);
        dropCacheOnFailure(theFamily, [&] {
            theConfig.addReservation(inReservation, inScope.itsAddress);
            commitConfig(theFamily);
        });
    });
    outText.clear();
}

// Checks the new form against the scope as it stands, the old form included, and then replaces old
// with new in the cache and commits.
void rkKeaServerDelegate::saveReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                                          const qvDHCPReservation& inNewReservation,
                                          const qvDHCPReservation& inOldReservation, std::string& outText) {
    const int theFamily = familyOf(inScope.itsAddress);
    checkNotSecondary(theFamily);
    wrapped("Error modifying a reservation: ", [&] {
        qvStMutex theLock(&itsDelegateMutex);
        refreshConfig(theFamily, kForChange);
        checkNoGroup(inGroupName);
        rkKeaConfig& theConfig = getConfig(theFamily);
        const rkScope theScope = theConfig.getScope(inScope.itsAddress);
        const std::vector<qvIPv6>& theNew = inNewReservation.itsAddresses;
        // The address counts as kept when the old reservation's first address appears anywhere in
        // the new list. Changing just the host name of a reservation at host 20 then skips the
        // duplicate check, which would find 20 in its own old entry. Moving it from 20 to 30 runs
        // the check, as does an old reservation that had no address.
        const bool theKeepsAddress =
            !inOldReservation.itsAddresses.empty() &&
            std::find(theNew.begin(), theNew.end(), inOldReservation.itsAddresses.front()) != theNew.end();
        checkReservation(theScope, existingReservations(theConfig, inScope.itsAddress), inNewReservation,
                         !theKeepsAddress, &inOldReservation.itsClientIdentifier);
        dropCacheOnFailure(theFamily, [&] {
            theConfig.updateReservation(inNewReservation, inOldReservation, inScope.itsAddress);
            commitConfig(theFamily);
        });
    });
    outText.clear();
}

// Only the group is checked beforehand. Whether the reservation can be removed is left to
// removeReservation, which is why that call sits inside dropCacheOnFailure together with the
// commit.
void rkKeaServerDelegate::deleteReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                                            const qvDHCPReservation& inReservation, std::string& outText) {
    const int theFamily = familyOf(inScope.itsAddress);
    checkNotSecondary(theFamily);
    wrapped("Error deleting a reservation: ", [&] {
        qvStMutex theLock(&itsDelegateMutex);
        refreshConfig(theFamily, kForChange);
        checkNoGroup(inGroupName);
        dropCacheOnFailure(theFamily, [&] {
            getConfig(theFamily).removeReservation(inReservation, inScope.itsAddress);
            commitConfig(theFamily);
        });
    });
    outText.clear();
}
