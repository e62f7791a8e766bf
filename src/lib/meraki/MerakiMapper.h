#pragma once
// What the central server sees of a Meraki account: each appliance network as a cloud network,
// each of its LANs (VLANs, or the single LAN) as a subnet carrying a DHCP scope when the
// appliance serves DHCP on it, fixed IP assignments and devices as reservations, reserved ranges
// as exclusions, clients as leases, DHCP lease events grouped per client and server. Free
// functions without state: any thread may call them on its own data.

#include "datastruct/qvField.h"
#include "dhcp/qvDHCPLeaseTypes.h"
#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCloudTypes.h"
#include "foundation/qvIPv6.h"
#include "meraki/MerakiTypes.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace meraki {

// The identity of one Meraki scope; no VLAN id stands for the single LAN.
struct ScopeKey {
    ScopeKey(std::string inOrganizationId, std::string inNetworkId, std::optional<std::string> inVlanId = std::nullopt)
        : organizationId(std::move(inOrganizationId)), networkId(std::move(inNetworkId)), vlanId(std::move(inVlanId)) {}

    std::string organizationId;
    std::string networkId;
    std::optional<std::string> vlanId;

    friend bool operator==(const ScopeKey&, const ScopeKey&) = default;
};

// One addressable LAN of an appliance network.
using ApplianceLan = std::variant<Vlan, SingleLan>;

// A DHCP lease event of a client: occurredAt in itsText, the leased address in itsAddress, the
// client's MAC in itsClientIdentifier and the answering server in itsLocalAddress, which the
// lease-history reply leaves off the wire.
using LeaseEvent = rkScopeLeaseHistoryEntry;
// Per (client id, server address): that client's events in input order.
using LeaseEventGroups = std::map<std::pair<std::string, qvIPv6>, std::vector<LeaseEvent>>;

// "v1/organizations/{org}/networks/{net}" and "/vlans/{vlan}" or "/singlelan"; ids as they are.
std::string formatScopePath(const ScopeKey& inKey);
// A text of any other form fails as an internal error (261) naming the broken rule.
ScopeKey parseScopePath(const std::string& inPath);

// Named "{network} ({organisation})" unless the organisation name is empty.
rkNetwork toCloudNetwork(const Network& inNetwork, const std::string& inOrganizationName);
// The same from the parts a synchronisation state keeps.
rkNetwork toCloudNetwork(const std::string& inNetworkId, const std::string& inNetworkName,
                         const std::string& inOrganizationName);
// The subnet of a LAN, with scope contents only when the appliance runs DHCP on it.
rkSubnet vlanToSubnet(const std::string& inOrganizationId, const Vlan& inVlan, const std::vector<Device>& inDevices);
rkSubnet singleLanToSubnet(const std::string& inOrganizationId, const SingleLan& inLan,
                           const std::vector<Device>& inDevices);
// std::bad_variant_access for a valueless variant.
rkSubnet lanToSubnet(const std::string& inOrganizationId, const ApplianceLan& inLan, const std::vector<Device>& inDevices);

// The pool (the subnet without its network and broadcast addresses; none for a subnet of fewer
// than three addresses), the reserved ranges as exclusions, the fixed IP assignments and then
// the devices on free addresses in the scope as reservations. An entry whose MAC is refused is
// logged and left out.
rkScopeInfo buildScopeContents(const rkScope& inScope, const LanDhcpData& inDhcp, const std::vector<Device>& inDevices);

ReservedIpRange toReservedIpRange(const qvIPRange& inRange);
FixedIpAssignment toFixedIpAssignment(const qvDHCPReservation& inReservation);

// The client must have an ip (std::bad_optional_access otherwise); a MAC that is no MAC address
// throws qv::ex::InvalidReservationIdentifier.
rkNetworkClient clientToLease(const NetworkClient& inClient);
// One lease per address, in address-text order, from the most recently seen client holding it;
// clients without an ip or a VLAN hold none. A client that cannot be mapped is logged and left
// out.
std::vector<rkNetworkClient> clientsToLeases(const std::map<std::string, NetworkClient>& inClients);

LeaseEventGroups groupLeaseEvents(const std::vector<NetworkEvent>& inEvents);

// The Meraki type of a custom option: the field type without its array and structure bits, the
// code text without leading colons and the value text as it will be sent. Only codes 2 and 26
// go as integers; a host-name-or-address value goes as addresses when every part is one.
DhcpOptionType dhcpOptionType(std::uint32_t inFieldType, const std::string& inCode, const std::string& inValue,
                              bool inArray);

// The flagged values that have a definition, as custom options in value order: the code without
// leading colons, array elements joined with ", ". An empty value stays (it removes the option);
// a plain value equal to its default is left out.
std::vector<DhcpOption> toDhcpOptions(const qvDHCPOptionValueList& inValues, const qvFieldDefList& inDefinitions);

}  // namespace meraki
