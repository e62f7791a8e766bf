#include "meraki/MerakiMapper.h"

#include "datastruct/qvField.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringSplit.h"
#include "meraki/MerakiTimestamp.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <set>

namespace meraki {

namespace {

qvReservationIdentifier macIdentifier(const std::string& inMac) {
    return qvReservationIdentifier(inMac, qvReservationIdentifier::kMAC, true);
}

qvDHCPReservation reservation(const std::string& inName, const qvIPv6& inAddress, const std::string& inMac) {
    qvDHCPReservation theReservation;
    theReservation.itsName = inName;
    theReservation.itsAddresses = {inAddress};
    theReservation.itsClientIdentifier = macIdentifier(inMac);
    return theReservation;
}

// The scope of a LAN that runs the appliance's DHCP server.
rkScope lanScope(const qvIPv6& inFirst, const qvIPv6& inLast, const std::string& inName, const std::string& inPath) {
    rkScope theScope;
    theScope.itsAddress = inFirst;
    theScope.itsLastAddress = inLast;
    theScope.itsName = inName;
    theScope.itsEnabled = 1;
    theScope.itsText4 = inPath;
    return theScope;
}

rkSubnet lanSubnet(const std::string& inName, const std::string& inPath, const qvIPv6& inFirst, const qvIPv6& inLast,
                   const std::string& inNetworkId) {
    rkSubnet theSubnet;
    theSubnet.itsName = inName;
    theSubnet.itsID = inPath;
    theSubnet.itsAddress = inFirst;
    theSubnet.itsLastAddress = inLast;
    theSubnet.itsNetworkText = inNetworkId;
    return theSubnet;
}

// Whether the client was seen later than the one held: as times, an unreadable time counting
// as older than any readable one.
bool seenLater(const NetworkClient& inCandidate, const NetworkClient& inHeld) {
    const std::optional<sync::TimePoint> theCandidate = sync::readSeenTime(inCandidate.lastSeen);
    if (!theCandidate) return false;
    const std::optional<sync::TimePoint> theHeld = sync::readSeenTime(inHeld.lastSeen);
    return !theHeld || *theHeld < *theCandidate;
}

}  // namespace

// ---- Scope paths ------------------------------------------------------------------------------

std::string formatScopePath(const ScopeKey& inKey) {
    const std::string theNetwork = fmt::format("v1/organizations/{}/networks/{}", inKey.organizationId, inKey.networkId);
    return inKey.vlanId ? fmt::format("{}/vlans/{}", theNetwork, *inKey.vlanId) : fmt::format("{}/singlelan", theNetwork);
}

ScopeKey parseScopePath(const std::string& inPath) {
    // The checks name their conditions in the log as they stand here.
    const std::vector<std::string> parts = qvStringUtils::splitString(inPath, '/');
    QV_VERIFY(parts.size() == 6 || parts.size() == 7);
    QV_VERIFY(parts[0] == "v1");
    QV_VERIFY(parts[1] == "organizations");
    QV_VERIFY(parts[3] == "networks");
    ScopeKey theKey(parts[2], parts[4]);
    if (parts.size() == 6) {
        QV_VERIFY(parts[5] == "singlelan");
    } else {
        QV_VERIFY(parts[5] == "vlans");
        theKey.vlanId = parts[6];
    }
    return theKey;
}

// ---- Networks and subnets ---------------------------------------------------------------------

rkNetwork toCloudNetwork(const std::string& inNetworkId, const std::string& inNetworkName,
                         const std::string& inOrganizationName) {
    rkNetwork theNetwork;
    theNetwork.itsName =
        inOrganizationName.empty() ? inNetworkName : fmt::format("{} ({})", inNetworkName, inOrganizationName);
    theNetwork.itsID = inNetworkId;
    return theNetwork;
}

rkNetwork toCloudNetwork(const Network& inNetwork, const std::string& inOrganizationName) {
    return toCloudNetwork(inNetwork.id, inNetwork.name, inOrganizationName);
}

rkSubnet vlanToSubnet(const std::string& inOrganizationId, const Vlan& inVlan, const std::vector<Device>& inDevices) {
    const std::string thePath = formatScopePath(ScopeKey(inOrganizationId, inVlan.networkId, inVlan.id));
    rkSubnet theSubnet = lanSubnet(inVlan.name, thePath, inVlan.subnetFirst, inVlan.subnetLast, inVlan.networkId);
    if (inVlan.dhcpHandling == DhcpHandling::Run)
        theSubnet.itsScopeInfo = buildScopeContents(
            lanScope(inVlan.subnetFirst, inVlan.subnetLast, inVlan.name, thePath), inVlan.dhcp, inDevices);
    return theSubnet;
}

rkSubnet singleLanToSubnet(const std::string& inOrganizationId, const SingleLan& inLan,
                           const std::vector<Device>& inDevices) {
    const std::string theName = qvIPRange{inLan.subnetFirst, inLan.subnetLast}.toString();
    const std::string thePath = formatScopePath(ScopeKey(inOrganizationId, inLan.networkId));
    rkSubnet theSubnet = lanSubnet(theName, thePath, inLan.subnetFirst, inLan.subnetLast, inLan.networkId);
    if (inLan.dhcpHandling == SingleLanDhcpHandling::Run)
        theSubnet.itsScopeInfo =
            buildScopeContents(lanScope(inLan.subnetFirst, inLan.subnetLast, theName, thePath), inLan.dhcp, inDevices);
    return theSubnet;
}

rkSubnet lanToSubnet(const std::string& inOrganizationId, const ApplianceLan& inLan, const std::vector<Device>& inDevices) {
    return std::visit(
        [&](const auto& inHeld) -> rkSubnet {
            if constexpr (std::is_same_v<std::decay_t<decltype(inHeld)>, Vlan>)
                return vlanToSubnet(inOrganizationId, inHeld, inDevices);
            else
                return singleLanToSubnet(inOrganizationId, inHeld, inDevices);
        },
        inLan);
}

// ---- Scope contents ---------------------------------------------------------------------------

rkScopeInfo buildScopeContents(const rkScope& inScope, const LanDhcpData& inDhcp, const std::vector<Device>& inDevices) {
    std::vector<qvIPRange> theExclusions;
    theExclusions.reserve(inDhcp.reservedIpRanges.size());
    for (const ReservedIpRange& theRange : inDhcp.reservedIpRanges)
        theExclusions.push_back(qvIPRange{qvIPv6(theRange.start), qvIPv6(theRange.end)});

    std::vector<qvDHCPReservation> theReservations;
    std::set<qvIPv6> theTaken;
    for (const FixedIpAssignment& theAssignment : inDhcp.fixedIpAssignments) {
        const qvIPv6 theAddress(theAssignment.ip);
        if (!theAddress.isIPv4()) continue;
        try {
            theReservations.push_back(reservation(theAssignment.name, theAddress, theAssignment.mac));
        } catch (const qvException& theError) {
            logText(0, fmt::format("Failed to map reservation {}: {}", theAssignment.name, theError.what()));
            continue;
        }
        theTaken.insert(theAddress);
    }

    for (const Device& theDevice : inDevices) {
        std::optional<std::string> theText;
        if (theDevice.productType == ProductType::Appliance && inDhcp.applianceIp)
            theText = inDhcp.applianceIp;
        else
            theText = theDevice.lanIp;
        if (!theText) continue;
        const qvIPv6 theAddress(*theText);
        if (!theAddress.isSet() || !theAddress.isIPv4() || theAddress < inScope.itsAddress ||
            inScope.itsLastAddress < theAddress || theTaken.count(theAddress))
            continue;
        // Taken before the MAC is checked: a refused device still keeps later ones off its address.
        theTaken.insert(theAddress);
        try {
            theReservations.push_back(
                reservation(theDevice.name.empty() ? theDevice.serial : theDevice.name, theAddress, theDevice.mac));
        } catch (const qvException& theError) {
            logText(0, fmt::format("Failed to map device {}: {}", theDevice.name, theError.what()));
        }
    }

    std::vector<rkPool> thePools;
    // Fewer than three addresses leave nothing between the network and the broadcast address.
    if (inScope.itsAddress.rangeSize(inScope.itsLastAddress) >= 3) {
        rkPool thePool;
        thePool.itsFrom = inScope.itsAddress;
        thePool.itsFrom.increment(1);
        thePool.itsTo = inScope.itsLastAddress;
        thePool.itsTo.decrement(1);
        thePools.push_back(thePool);
    }
    return rkScopeInfo(inScope, thePools, theExclusions, theReservations);
}

ReservedIpRange toReservedIpRange(const qvIPRange& inRange) {
    return ReservedIpRange{inRange.first.toString(true), inRange.last.toString(true), "Created through Velmora"};
}

FixedIpAssignment toFixedIpAssignment(const qvDHCPReservation& inReservation) {
    FixedIpAssignment theAssignment;
    theAssignment.name = inReservation.itsName;
    theAssignment.ip = inReservation.itsAddresses.empty() ? std::string() : inReservation.itsAddresses.front().toString(true);
    theAssignment.mac = qvStringUtils::toLower(inReservation.itsClientIdentifier.canonicalValue());
    return theAssignment;
}

// ---- Leases -----------------------------------------------------------------------------------

rkNetworkClient clientToLease(const NetworkClient& inClient) {
    rkNetworkClient theClient;
    rkLease& theLease = theClient.itsLease;
    theLease.itsIP = qvIPv6(inClient.ip.value());
    theLease.itsHostName = inClient.description.value_or(std::string());
    theLease.itsClientIdentifier = macIdentifier(inClient.mac);
    theLease.itsExtra = rkLeaseExtra{inClient.firstSeen, inClient.lastSeen, inClient.status == "Online"};
    return theClient;
}

std::vector<rkNetworkClient> clientsToLeases(const std::map<std::string, NetworkClient>& inClients) {
    // Per address text, the client that holds it now; the map's id order decides ties.
    std::map<std::string, const NetworkClient*> theHolders;
    for (const auto& [theId, theClient] : inClients) {
        if (!theClient.ip || theClient.vlan.empty()) continue;
        const auto [theEntry, theNew] = theHolders.emplace(*theClient.ip, &theClient);
        if (!theNew && seenLater(theClient, *theEntry->second)) theEntry->second = &theClient;
    }
    std::vector<rkNetworkClient> theLeases;
    theLeases.reserve(theHolders.size());
    for (const auto& [theAddress, theClient] : theHolders) {
        try {
            theLeases.push_back(clientToLease(*theClient));
        } catch (const std::exception& theError) {
            logText(0, fmt::format("Failed to map client {} to lease: {}", theClient->id, theError.what()));
        }
    }
    return theLeases;
}

LeaseEventGroups groupLeaseEvents(const std::vector<NetworkEvent>& inEvents) {
    LeaseEventGroups theGroups;
    for (const NetworkEvent& theEvent : inEvents) {
        const qvIPv6 theServer(theEvent.eventData.serverIp);
        LeaseEvent theEntry;
        theEntry.itsText = theEvent.occurredAt;
        theEntry.itsAddress = qvIPv6(theEvent.eventData.ip);
        theEntry.itsClientIdentifier = qvReservationIdentifier::fromHardwareAddress(theEvent.clientMac);
        theEntry.itsLocalAddress = theServer;
        theGroups[{theEvent.clientId, theServer}].push_back(std::move(theEntry));
    }
    return theGroups;
}

// ---- Custom option types ------------------------------------------------------------------

namespace {

bool isSetAddress(const std::string& inText) {
    qvIPv6 theAddress;
    return theAddress.setFromText(inText.c_str()) && theAddress.isSet() && !(theAddress == qvIPv6(0, 0, 0, 0));
}

std::string trimSpaces(const std::string& inText) {
    const auto theFirst = inText.find_first_not_of(' ');
    if (theFirst == std::string::npos) return std::string();
    return inText.substr(theFirst, inText.find_last_not_of(' ') - theFirst + 1);
}

}  // namespace

DhcpOptionType dhcpOptionType(std::uint32_t inFieldType, const std::string& inCode, const std::string& inValue,
                              bool inArray) {
    if (inFieldType == qvFieldDef::type_ip_or_host) {
        // An empty text has no part that could fail.
        if (inValue.empty()) return DhcpOptionType::Ip;
        for (const std::string& thePart : qvStringUtils::splitString(inValue, ','))
            if (!isSetAddress(trimSpaces(thePart))) return DhcpOptionType::Text;
        return DhcpOptionType::Ip;
    }
    if (inArray) return DhcpOptionType::Text;
    if (inCode == "2" || inCode == "26") return DhcpOptionType::Integer;
    if (inFieldType == qvFieldDef::type_ip) return DhcpOptionType::Ip;
    if (inFieldType == 512 || inFieldType == 1024) return DhcpOptionType::Ip;
    if (inFieldType > qvFieldDef::type_ip) return DhcpOptionType::Text;
    if (inFieldType == qvFieldDef::type_hexstr) return DhcpOptionType::Hex;
    return DhcpOptionType::Text;
}

std::vector<DhcpOption> toDhcpOptions(const qvDHCPOptionValueList& inValues, const qvFieldDefList& inDefinitions) {
    std::vector<DhcpOption> theOptions;
    for (auto theValue = inValues.begin(); theValue != inValues.end(); ++theValue) {
        if (!theValue->itsFlag) continue;
        const auto theDefinition = std::find_if(inDefinitions.begin(), inDefinitions.end(),
                                                [&](const qvFieldDef& inDef) { return inDef.itsID == theValue->itsID; });
        if (theDefinition == inDefinitions.end()) continue;
        const std::string theCode = theValue->itsID.substr(std::min(theValue->itsID.find_first_not_of(':'),
                                                                    theValue->itsID.size()));
        const bool theArray = (theDefinition->itsType & qvFieldDef::type_array) != 0;
        const std::uint32_t theFieldType = theDefinition->itsType & ~(qvFieldDef::type_array | qvFieldDef::type_struct);
        std::string theText;
        if (buildFieldValueText(theDefinition, inDefinitions.end(), theValue, inValues.end(), theText, ", ")) {
            theOptions.push_back(DhcpOption{theCode, dhcpOptionType(theFieldType, theCode, theText, theArray), theText});
        } else if (theValue->itsValue.empty()) {
            // An empty value asks for the custom option to go.
            theOptions.push_back(DhcpOption{theCode, dhcpOptionType(theFieldType, theCode, {}, theArray), {}});
        }
        // Otherwise a plain value equal to its default: nothing to send.
    }
    return theOptions;
}

}  // namespace meraki
