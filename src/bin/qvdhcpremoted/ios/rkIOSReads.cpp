// The read operations: answered from the pool model, except the bindings, which the device is
// asked for on every call.
#include "ios/rkIOSServerDelegate4.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringAddress.h"
#include "runtime/qvMemMutex.h"

#include <fmt/format.h>

#include <set>

const rkIOSNetworkPool& rkIOSServerDelegate4::networkPoolAt(const qvIPv6& inScopeAddress) const {
    const auto thePool = itsNetworkPools.find(inScopeAddress);
    if (thePool == itsNetworkPools.end())
        throw qvException(5380,
                          fmt::format("Scope with address \"{}\" not found on server.", inScopeAddress.toString(true)));
    return thePool->second;
}

const rkIOSHostPool* rkIOSServerDelegate4::hostPoolNamed(const std::string& inName) const {
    for (const auto& [theAddress, thePool] : itsHostPools)
        if (thePool.reservation.itsName == inName) return &thePool;
    return nullptr;
}

void rkIOSServerDelegate4::getServerProperties(qvDHCPOptionValueList& outValues) {
    qvStMutex theLock(&itsDelegateMutex);
    parseConfigIfNeeded();
    outValues = itsServerProperties;
}

void rkIOSServerDelegate4::getScopeOptions(const qvIPv6& inScopeAddress, qvDHCPOptionValueList& outValues) {
    outValues = networkPoolAt(inScopeAddress).options;
}

void rkIOSServerDelegate4::getReservationOptions(const std::string& inName, qvDHCPOptionValueList& outValues) {
    const rkIOSHostPool* thePool = hostPoolNamed(inName);
    if (thePool == nullptr) throw qvException(5382, fmt::format("Host \"{}\" not found on server.", inName));
    outValues = thePool->options;
}

qvDHCPOptionValueList rkIOSServerDelegate4::getOptions(const rkOptionLocation& inLocation) {
    qvStMutex theLock(&itsDelegateMutex);
    QV_ASSERT_AS(inLocation.itsGroupName.empty(), "groupName.empty()");
    QV_ASSERT_AS(inLocation.itsPolicyName.empty(), "policyName.empty()");
    QV_ASSERT_AS(!inLocation.itsPool.itsFrom.isLegal() && !inLocation.itsPool.itsTo.isLegal(),
                 "!pool.from.isLegal() && !pool.to.isLegal()");
    parseConfigIfNeeded();
    qvDHCPOptionValueList theValues;
    if (!inLocation.itsReservation.itsName.empty())
        getReservationOptions(inLocation.itsReservation.itsName, theValues);
    else if (inLocation.itsScopeRef.itsAddress.isLegal())
        getScopeOptions(inLocation.itsScopeRef.itsAddress, theValues);
    return theValues;
}

std::vector<rkScope> rkIOSServerDelegate4::getScopeList() {
    qvStMutex theLock(&itsDelegateMutex);
    parseConfigIfNeeded();
    std::vector<rkScope> theScopes;
    theScopes.reserve(itsNetworkPools.size());
    for (const auto& [theAddress, thePool] : itsNetworkPools) theScopes.push_back(thePool.scope);
    return theScopes;
}

void rkIOSServerDelegate4::getScope(const qvIPv6& inScopeAddress, rkScope& outScope) {
    qvStMutex theLock(&itsDelegateMutex);
    parseConfigIfNeeded();
    outScope = networkPoolAt(inScopeAddress).scope;
}

void rkIOSServerDelegate4::getScopeProperties(const qvIPv6& inScopeAddress, qvDHCPOptionValueList& outValues) {
    qvStMutex theLock(&itsDelegateMutex);
    parseConfigIfNeeded();
    outValues = networkPoolAt(inScopeAddress).properties;
}

std::vector<rkPool> rkIOSServerDelegate4::getPools(const rkScopeRef& inScope) {
    qvStMutex theLock(&itsDelegateMutex);
    parseConfigIfNeeded();
    const auto thePool = itsNetworkPools.find(inScope.itsAddress);
    if (thePool == itsNetworkPools.end()) return {};
    return {thePool->second.pool};
}

std::vector<qvIPRange> rkIOSServerDelegate4::getExcludeRanges(const rkScopeRef& inScope) {
    qvStMutex theLock(&itsDelegateMutex);
    parseConfigIfNeeded();
    std::vector<qvIPRange> theRanges;
    for (const rkIOSExcludeRange& theRange : itsExcludeRanges)
        if (inScope.itsAddress <= theRange.from && theRange.to <= inScope.itsLastAddress)
            theRanges.push_back({theRange.from, theRange.to});
    return theRanges;
}

std::vector<qvDHCPReservation> rkIOSServerDelegate4::getReservations(const rkScopeRef& inScope) {
    qvStMutex theLock(&itsDelegateMutex);
    QV_ASSERT_AS(inScope.itsAddress.isLegal(), "scopeAddress.isLegal()");
    parseConfigIfNeeded();
    const auto thePool = itsNetworkPools.find(inScope.itsAddress);
    if (thePool == itsNetworkPools.end()) return {};
    const rkScope& theScope = thePool->second.scope;
    std::vector<qvDHCPReservation> theReservations;
    // The host pools are keyed by address: the scope's block is one contiguous run of the map.
    for (auto theHost = itsHostPools.lower_bound(theScope.itsAddress);
         theHost != itsHostPools.end() && theHost->first <= theScope.itsLastAddress; ++theHost) {
        const qvDHCPReservation& theReservation = theHost->second.reservation;
        if (theReservation.itsAddresses.empty()) continue;
        const qvIPv6& theFirst = theReservation.itsAddresses.front();
        if (theScope.itsAddress <= theFirst && theFirst <= theScope.itsLastAddress)
            theReservations.push_back(theReservation);
    }
    return theReservations;
}

std::vector<rkLease> rkIOSServerDelegate4::getLeases(const rkScopeRef& inScope) {
    qvStMutex theLock(&itsDelegateMutex);
    std::vector<rkLease> theLeases;
    getScopeLeases(inScope.itsAddress, theLeases);
    return theLeases;
}

void rkIOSServerDelegate4::getIPFromClientIdentifierReport(const std::string& inIdentifier,
                                                           std::vector<qvDHCPReservation>& outReservations,
                                                           std::vector<rkLeaseAddress>& outLeases) {
    qvStMutex theLock(&itsDelegateMutex);
    parseConfigIfNeeded();
    std::set<qvIPv6> theReserved;
    for (const auto& [theAddress, thePool] : itsHostPools) {
        outReservations.push_back(thePool.reservation);
        theReserved.insert(thePool.reservation.itsAddresses.begin(), thePool.reservation.itsAddresses.end());
    }
    std::istringstream theOutput = sendCommand("show ip dhcp binding", true);
    for (rkLease& theLease : parseBindings(theOutput)) {
        const std::string theText = theLease.itsClientIdentifier.toString();
        if (!qvStringUtils::equalMACAddress(theText.c_str(), inIdentifier.c_str())) continue;
        if (theReserved.count(theLease.itsIP) != 0) continue;
        rkLeaseAddress theEntry;
        theEntry.itsLease = std::move(theLease);
        outLeases.push_back(std::move(theEntry));
    }
}
