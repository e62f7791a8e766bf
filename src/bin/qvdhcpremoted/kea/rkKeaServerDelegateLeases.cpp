// Kea leases through the lease commands hook, never through the configuration; and the slots
// that gather a scope listing with everything the central server reads beside it.
#include "kea/rkKeaServerDelegate.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "runtime/qvMemMutex.h"

#include <fmt/format.h>

#include <iterator>

namespace {

// Command numbers for sendCommand, in DHCPv4 and DHCPv6 pairs. The callers choose one of a pair by
// family and pass that same family along, so the two must stay in step.
constexpr std::int32_t kLease4Add = 100;
constexpr std::int32_t kLease4Del = 101;
constexpr std::int32_t kLease4GetAll = 103;
constexpr std::int32_t kLease6Add = 104;
constexpr std::int32_t kLease6Del = 105;
constexpr std::int32_t kLease6GetAll = 107;

}  // namespace

// Replaces outLeases rather than adding to it. Codes 771 and 5379 end as an empty list and a
// normal return, the first with a log line; other qvExceptions are logged and leave as code 265.
// Handlers are tried in order, so the two specific ones have to stand before the general one.
void rkKeaServerDelegate::getAllLeases(std::vector<rkLease>& outLeases, std::uint8_t inIPVersion) {
    requireLeaseCommands();
    outLeases.clear();
    const int theFamily = inIPVersion == 6 ? 6 : 4;
    try {
        readLeasesOf(theFamily == 6 ? kLease6GetAll : kLease4GetAll, theFamily, json(), outLeases);
    } catch (const qv::ex::Exception<771>& theError) {
        logText(5, fmt::format("Error when fetching leases: {}", theError.what()));
        outLeases.clear();
    } catch (const qv::ex::Exception<5379>&) {
        outLeases.clear();
    } catch (const qvException& theError) {
        logText(5, fmt::format("Kea API error when fetching leases: \"{}\"", theError.what()));
        // Also for an empty text: an empty list would read as "no leases".
        throw qvException(265, fmt::format("Kea API error when fetching leases: \"{}\".", theError.what()));
    }
}

// Appends the leases of one reply to ioLeases. The reader sees each JSON value as it closes, and
// returning false for a finished lease keeps it out of the document.
void rkKeaServerDelegate::readLeasesOf(std::int32_t inCommand, int inFamily, const json& inArguments,
                                       std::vector<rkLease>& ioLeases) {
    // The answer of a large server read as one document holds every lease of it as values, some
    // twenty times its text: each lease is made a record as soon as it is whole and left out of
    // the document. Its list lies under "arguments" of the agent's one element, or of the socket
    // reply itself; the records count once the reply has passed its checks.
    const int theLeaseDepth = itsTransport == kKeaTransportAgent ? 4 : 3;
    // Records gather here first: if sendCommand throws halfway through a reply, ioLeases still
    // holds just what the caller had.
    std::vector<rkLease> theLeases;
    bool theInList = false;
    // Depth counts from 0 at the outermost value. Through the agent the outer array is 0, its
    // element 1, "arguments" 2, the keys in it 3 and each lease 4; a socket reply has no outer
    // array, so a lease closes at 3. Keys are reported one level above the lease, hence the minus
    // one. An object nested inside a lease closes deeper and stays part of it.
    const json::parser_callback_t theReader = [&](int inDepth, json::parse_event_t inEvent, json& ioParsed) {
        if (inEvent == json::parse_event_t::key && inDepth == theLeaseDepth - 1) theInList = ioParsed == "leases";
        if (inEvent != json::parse_event_t::object_end || inDepth != theLeaseDepth || !theInList) return true;
        rkKeaConfig::readLease(ioParsed, theLeases);
        return false;
    };
    sendCommand(inCommand, inFamily, inArguments, theReader);
    // An empty target takes over the whole vector; otherwise the records are moved in one by one
    // behind those already there.
    if (ioLeases.empty()) {
        ioLeases = std::move(theLeases);
        return;
    }
    ioLeases.insert(ioLeases.end(), std::make_move_iterator(theLeases.begin()), std::make_move_iterator(theLeases.end()));
}

// The lock covers just the configuration lookup. The scope and subnet id are copied out of the
// block, so the lease query and the filtering below no longer need the cached configuration.
std::vector<rkLease> rkKeaServerDelegate::getLeases(const rkScopeRef& inScope) {
    const int theFamily = familyOf(inScope.itsAddress, inScope.itsLastAddress);
    std::uint64_t theId = 0;
    rkScope theScope;
    {
        qvStMutex theLock(&itsDelegateMutex);
        refreshConfig(theFamily);
        rkKeaConfig& theConfig = getConfig(theFamily);
        theScope = theConfig.getScope(inScope.itsAddress);
        // A disabled scope answers with no leases, and Kea is not asked.
        if (theScope.itsEnabled == 0) return {};
        theId = theConfig.getSubnetId(inScope.itsAddress);
    }
    std::vector<rkLease> theLeases;
    try {
        // The arguments limit the reply to one subnet: id 7 gives {"subnets": [7]}, where
        // getAllLeases sends a null value and so names no subnet.
        readLeasesOf(theFamily == 6 ? kLease6GetAll : kLease4GetAll, theFamily, json{{"subnets", json::array({theId})}},
                     theLeases);
    } catch (const qv::ex::Exception<771>& theError) {
        logText(5, fmt::format("Error when fetching leases for scope: {}", theError.what()));
        return {};
    } catch (const qv::ex::Exception<5379>&) {
        return {};
    } catch (const qvException& theError) {
        throw qvException(265, fmt::format("Kea API error when fetching leases for scope: \"{}\".", theError.what()));
    }
    std::vector<rkLease> theInside;
    for (rkLease& theLease : theLeases) {
        // Both ends of the scope count as inside. With a scope from host 0 to host 255, a lease at
        // 255 is kept and one at 256 is dropped.
        if (theLease.itsIP < theScope.itsAddress || theScope.itsLastAddress < theLease.itsIP) continue;
        theInside.push_back(std::move(theLease));
    }
    return theInside;
}

// Leases go to Kea one at a time and the first failure ends the loop with code 2308; those sent
// before it stay added, so a caller cannot take an error to mean that nothing was created.
void rkKeaServerDelegate::createLeases(const qvIPv6& inScopeAddress, const std::vector<rkLease>& inLeases) {
    checkNotSecondary(familyOf(inScopeAddress));
    requireLeaseCommands();
    for (const rkLease& theLease : inLeases) {
        try {
            addLease(theLease);
        } catch (const qvException& theError) {
            throw qvException(2308, fmt::format("Error creating lease: {}", theError.what()));
        }
    }
}

// The family comes from the lease's own address, not from a scope, and the role check is repeated
// for it.
void rkKeaServerDelegate::addLease(const rkLease& inLease) {
    const int theFamily = familyOf(inLease.itsIP);
    checkNotSecondary(theFamily);
    json theArguments = json::object();
    rkKeaConfig::writeLease(theArguments, inLease);
    sendCommand(theFamily == 6 ? kLease6Add : kLease4Add, theFamily, theArguments);
}

// The scope address serves the role check alone; the lease is found by its own address. Both
// checks stand before the try block, so a refusal there keeps its own code instead of becoming
// 2308.
void rkKeaServerDelegate::deleteLease(const qvIPv6& inScopeAddress, const qvIPv6& inLeaseAddress) {
    checkNotSecondary(familyOf(inScopeAddress));
    requireLeaseCommands();
    try {
        removeLease(inLeaseAddress);
    } catch (const qvException& theError) {
        throw qvException(2308, fmt::format("Error deleting lease: {}", theError.what()));
    }
}

void rkKeaServerDelegate::removeLease(const qvIPv6& inLeaseAddress) {
    const int theFamily = familyOf(inLeaseAddress);
    checkNotSecondary(theFamily);
    requireLeaseCommands();
    sendCommand(theFamily == 6 ? kLease6Del : kLease4Del, theFamily,
                json{{"ip-address", inLeaseAddress.toString(true)}});
}

// ---- small slots ----------------------------------------------------------------------------

void rkKeaServerDelegate::updateFailoverRelationship(const rkFailoverRelationship&) {
    checkNotSecondary(4);
    throw qv::ex::Exception<517>("Modifying high availability relationships is not supported for Kea DHCP");
}

// Answers from the cached configuration without a refresh. getScopeInfoList relies on having
// refreshed each family earlier in the same call.
std::vector<rkClientClass> rkKeaServerDelegate::getClientClasses(std::uint8_t inIPVersion) {
    qvStMutex theLock(&itsDelegateMutex);
    return getConfig(inIPVersion == 6 ? 6 : 4).getClientClasses();
}

void rkKeaServerDelegate::getIPFromClientIdentifierReport(const std::string&, std::vector<qvDHCPReservation>&,
                                                          std::vector<rkLeaseAddress>&) {
    throw qvException(2310);
}

// Holds the mutex for the whole gathering, while getFailoverRelationships and getClientClasses
// lock it again; the mutex has to remain re-entrant for this thread.
void rkKeaServerDelegate::getScopeInfoList(std::vector<rkScopeInfo>& outScopes,
                                           std::vector<rkFailoverRelationship>& outRelationships,
                                           std::vector<rkLease>& outLeases, std::vector<rkClientClass>& outClasses4,
                                           std::vector<rkClientClass>& outClasses6) {
    qvStMutex theLock(&itsDelegateMutex);
    for (const int theFamily : {4, 6}) {
        if (theFamily == 6 && !managesIPv6()) break;
        refreshConfig(theFamily);
        for (rkKeaSubnetContents& theContents : getConfig(theFamily).getScopesWithContents()) {
            rkScopeInfo theInfo(theContents.itsScope, theContents.itsPools, {}, theContents.itsReservations);
            theInfo.itsServerAddress = itsServerInfo.itsAddress;
            outScopes.push_back(std::move(theInfo));
        }
    }
    getFailoverRelationships(outRelationships);
    // A lease failure is logged and does not fail the listing: scopes and relationships are still
    // returned, along with any DHCPv4 leases read before a DHCPv6 error.
    try {
        getAllLeases(outLeases, 4);
        if (managesIPv6()) {
            // getAllLeases clears the list it is given, so the DHCPv6 leases need a list of their
            // own; passing outLeases again would erase the DHCPv4 ones.
            std::vector<rkLease> theSix;
            getAllLeases(theSix, 6);
            outLeases.insert(outLeases.end(), theSix.begin(), theSix.end());
        }
    } catch (const qvException& theError) {
        logText(5, fmt::format("Error while getting leases for getScopeInfoList: {}", theError.what()));
    }
    outClasses4 = getClientClasses(4);
    if (managesIPv6()) outClasses6 = getClientClasses(6);
}
