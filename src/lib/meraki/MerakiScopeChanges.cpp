// The writing side of a Meraki scope: DHCP options, fixed IP assignments and reserved ranges of
// one VLAN. Meraki has no conditional update, so each change reads the VLAN afresh and sends the
// whole changed list; a Dashboard edit between the read and the update of that list is lost.

#include "meraki/MerakiDelegate.h"

#include "dhcp/qvReservationIdentifier.h"
#include "foundation/qvException.h"
#include "foundation/qvStringSplit.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace meraki {

namespace {

constexpr const char* kSingleLanText =
    "Updating Single LAN Networks is currently not supported through Velmora.  Please use the Meraki Dashboard to "
    "update the network.";

constexpr std::array<const char*, 3> kNameServerKeywords = {"opendns", "google_dns", "upstream_dns"};

struct LeaseTimeRow {
    const char* seconds;
    DhcpLeaseTime value;
};
constexpr std::array<LeaseTimeRow, 6> kLeaseTimes = {{{"1800", DhcpLeaseTime::ThirtyMinutes},
                                                      {"3600", DhcpLeaseTime::OneHour},
                                                      {"14400", DhcpLeaseTime::FourHours},
                                                      {"43200", DhcpLeaseTime::TwelveHours},
                                                      {"86400", DhcpLeaseTime::OneDay},
                                                      {"604800", DhcpLeaseTime::OneWeek}}};

// The option values distributed over the VLAN's named settings and its custom options; the
// settings' custom list is changed in place, the named settings go into the body.
nlohmann::json optionsBody(const std::vector<DhcpOption>& inOptions, LanDhcpData& ioSettings) {
    nlohmann::json theBody = nlohmann::json::object();
    bool theBootSeen = false;
    std::string theBootServer;
    std::string theBootFile;
    for (const DhcpOption& theOption : inOptions) {
        if (theOption.code == "6") {
            if (theOption.value.empty()) throw qv::ex::Exception<293>("Must specify domain name server, option 6");
            const bool theKeyword = std::find(kNameServerKeywords.begin(), kNameServerKeywords.end(), theOption.value) !=
                                    kNameServerKeywords.end();
            theBody["dnsNameservers"] =
                theKeyword ? theOption.value : qvStringUtils::replaceString(theOption.value, ", ", "\n", true);
        } else if (theOption.code == "51") {
            const auto theRow = std::find_if(kLeaseTimes.begin(), kLeaseTimes.end(),
                                             [&](const LeaseTimeRow& inRow) { return theOption.value == inRow.seconds; });
            if (theRow == kLeaseTimes.end())
                throw qv::ex::Exception<293>(
                    "DHCP lease time must be one of: 1800, 3600, 14400, 43200, 86400, or 604800");
            theBody["dhcpLeaseTime"] = theRow->value;
        } else if (theOption.code == "66") {
            theBootServer = theOption.value;
            theBootSeen = true;
        } else if (theOption.code == "67") {
            theBootFile = theOption.value;
            theBootSeen = true;
        } else {
            auto& theList = ioSettings.dhcpOptions;
            const auto theFound = std::find_if(theList.begin(), theList.end(),
                                               [&](const DhcpOption& inEntry) { return inEntry.code == theOption.code; });
            if (theFound != theList.end()) {
                if (theOption.value.empty())
                    theList.erase(theFound);
                else
                    theFound->value = theOption.value;
            } else {
                if (theOption.value.empty()) throw qv::ex::Exception<293>("Cannot add empty option");
                theList.push_back(theOption);
            }
        }
    }
    if (theBootSeen) {
        if (theBootServer.empty() && theBootFile.empty()) {
            theBody["dhcpBootOptionsEnabled"] = false;
        } else if (!theBootServer.empty() && !theBootFile.empty()) {
            theBody["dhcpBootOptionsEnabled"] = true;
            theBody["dhcpBootNextServer"] = theBootServer;
            theBody["dhcpBootFilename"] = theBootFile;
        } else {
            throw qv::ex::Exception<293>(
                "Ensure that boot options 66 and 67 are either both set or both left unconfigured.");
        }
    }
    // Always sent; entries kept raw go back as they came, and a bad integer fails here.
    theBody["dhcpOptions"] = ioSettings.dhcpOptions;
    return theBody;
}

}  // namespace

void checkMerakiReservation(const qvDHCPReservation& inReservation) {
    if (inReservation.itsAddresses.size() != 1)
        throw qv::ex::Exception<293>("Meraki reservation needs to have 1 address");
    if (inReservation.itsClientIdentifier.kind() != qvReservationIdentifier::kMAC)
        throw qv::ex::Exception<293>("Meraki reservations only support MAC addresses as client identifiers");
}

bool macAddressesEqual(const std::string& inFirst, const std::string& inSecond) {
    return qvReservationIdentifier(inFirst, qvReservationIdentifier::kMAC, true) ==
           qvReservationIdentifier(inSecond, qvReservationIdentifier::kMAC, true);
}

std::shared_ptr<std::mutex> MerakiDelegate::vlanMutex(const ScopeKey& inKey) {
    std::lock_guard<std::mutex> theLock(itsVlanMutexesMutex);
    std::shared_ptr<std::mutex>& theMutex = itsVlanMutexes[{inKey.networkId, inKey.vlanId.value_or(std::string())}];
    if (!theMutex) theMutex = std::make_shared<std::mutex>();
    return theMutex;
}

void MerakiDelegate::changeVlan(const ScopeKey& inKey, const char* inDisabledText,
                                const std::function<nlohmann::json(Vlan&)>& inChange) {
    if (!inKey.vlanId) throw qv::ex::Exception<517>(kSingleLanText);
    const std::shared_ptr<std::mutex> theMutex = vlanMutex(inKey);
    std::lock_guard<std::mutex> theLock(*theMutex);
    Vlan theVlan = itsAPI.getVlan(inKey.networkId, *inKey.vlanId);
    // A relaying VLAN keeps its settings for the day it serves again.
    if (theVlan.dhcpHandling == DhcpHandling::DoNotRespond)
        throw qv::ex::DHCPError(fmt::format(fmt::runtime(inDisabledText), theVlan.name));
    const nlohmann::json theBody = inChange(theVlan);
    itsAPI.updateVlan(inKey.networkId, *inKey.vlanId, theBody);
}

void MerakiDelegate::setOptions(const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues) {
    const ScopeKey theKey = parseScopePath(inLocation.itsScopeRef.itsText);
    const std::vector<DhcpOption> theOptions = toDhcpOptions(inValues, itsOptionDefinitions);
    changeVlan(theKey, "Cannot update scope options on {} when DHCP is disabled.", [&](Vlan& ioVlan) {
        LanDhcpData theSettings = ioVlan.dhcp;
        return optionsBody(theOptions, theSettings);
    });
}

void MerakiDelegate::createExcludeRange(const rkScopeRef& inScope, const qvIPRange& inRange) {
    const ScopeKey theKey = parseScopePath(inScope.itsText);
    ReservedIpRange theEntry = toReservedIpRange(inRange);
    changeVlan(theKey, "Cannot create exclusions on {} when DHCP is disabled.", [&](Vlan& ioVlan) {
        ioVlan.dhcp.reservedIpRanges.push_back(std::move(theEntry));
        return nlohmann::json{{"reservedIpRanges", ioVlan.dhcp.reservedIpRanges}};
    });
}

void MerakiDelegate::deleteExcludeRange(const rkScopeRef& inScope, const qvIPRange& inRange) {
    const ScopeKey theKey = parseScopePath(inScope.itsText);
    const ReservedIpRange theEntry = toReservedIpRange(inRange);
    changeVlan(theKey, "Cannot delete exclusions on {} when DHCP is disabled.", [&](Vlan& ioVlan) {
        // Comments are not compared: a range made in the Dashboard has its own.
        const auto theRemoved = std::erase_if(ioVlan.dhcp.reservedIpRanges, [&](const ReservedIpRange& inRange) {
            return inRange.start == theEntry.start && inRange.end == theEntry.end;
        });
        if (theRemoved == 0) throw qv::ex::Exception<288>("Exclusion not found on server");
        return nlohmann::json{{"reservedIpRanges", ioVlan.dhcp.reservedIpRanges}};
    });
}

void MerakiDelegate::createReservation(const rkScopeRef& inScope, const std::string&,
                                       const qvDHCPReservation& inReservation) {
    checkMerakiReservation(inReservation);
    const ScopeKey theKey = parseScopePath(inScope.itsText);
    FixedIpAssignment theAssignment = toFixedIpAssignment(inReservation);
    changeVlan(theKey, "Cannot create reservations on {} when DHCP is disabled.", [&](Vlan& ioVlan) {
        for (const FixedIpAssignment& theExisting : ioVlan.dhcp.fixedIpAssignments) {
            if (macAddressesEqual(theExisting.mac, theAssignment.mac))
                throw qv::ex::Exception<289>(
                    fmt::format("Reservation for mac address: {} already exists on server", theExisting.mac));
            if (theExisting.ip == theAssignment.ip)
                throw qv::ex::Exception<289>(
                    fmt::format("Reservation for ip address: {} already exists on server", theExisting.ip));
        }
        ioVlan.dhcp.fixedIpAssignments.push_back(std::move(theAssignment));
        return nlohmann::json{{"fixedIpAssignments", ioVlan.dhcp.fixedIpAssignments}};
    });
}

void MerakiDelegate::saveReservation(const rkScopeRef& inScope, const std::string&,
                                     const qvDHCPReservation& inNewReservation,
                                     const qvDHCPReservation& inOldReservation) {
    checkMerakiReservation(inNewReservation);
    const ScopeKey theKey = parseScopePath(inScope.itsText);
    const FixedIpAssignment theAssignment = toFixedIpAssignment(inNewReservation);
    const std::string theOldMac = inOldReservation.itsClientIdentifier.canonicalValue();
    changeVlan(theKey, "Cannot update reservations on {} when DHCP is disabled.", [&](Vlan& ioVlan) {
        auto& theList = ioVlan.dhcp.fixedIpAssignments;
        const auto theEntry = std::find_if(theList.begin(), theList.end(), [&](const FixedIpAssignment& inEntry) {
            return macAddressesEqual(inEntry.mac, theOldMac);
        });
        if (theEntry == theList.end())
            throw qv::ex::Exception<288>(fmt::format("Reservation for {} not found on server", theOldMac));
        // The list goes out as an object keyed by MAC: a second entry with the new MAC would
        // silently merge the two reservations into one.
        for (auto theOther = theList.begin(); theOther != theList.end(); ++theOther)
            if (theOther != theEntry && macAddressesEqual(theOther->mac, theAssignment.mac))
                throw qv::ex::Exception<289>(
                    fmt::format("Reservation for mac address: {} already exists on server", theOther->mac));
        *theEntry = theAssignment;
        return nlohmann::json{{"fixedIpAssignments", theList}};
    });
}

void MerakiDelegate::deleteReservation(const rkScopeRef& inScope, const std::string&,
                                       const qvDHCPReservation& inReservation) {
    const ScopeKey theKey = parseScopePath(inScope.itsText);
    const FixedIpAssignment theAssignment = toFixedIpAssignment(inReservation);
    changeVlan(theKey, "Cannot delete reservations on {} when DHCP is disabled.", [&](Vlan& ioVlan) {
        const auto theRemoved = std::erase_if(ioVlan.dhcp.fixedIpAssignments, [&](const FixedIpAssignment& inEntry) {
            return inEntry.name == theAssignment.name && inEntry.ip == theAssignment.ip &&
                   inEntry.mac == theAssignment.mac;
        });
        if (theRemoved == 0) throw qv::ex::Exception<288>("Reservation not found on server");
        return nlohmann::json{{"fixedIpAssignments", ioVlan.dhcp.fixedIpAssignments}};
    });
}

}  // namespace meraki
