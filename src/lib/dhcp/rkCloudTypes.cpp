#include "dhcp/rkCloudTypes.h"

#include "dhcp/qvDHCPWire.h"

#include <algorithm>

namespace {

bool rangeLess(const qvIPRange& inFirst, const qvIPRange& inSecond) {
    if (inFirst.first != inSecond.first) return inFirst.first < inSecond.first;
    return inFirst.last < inSecond.last;
}

// Groups of elements under a text key; a key already held keeps its first group.
template <typename K>
constexpr auto groups(const K& inElement, std::uint32_t inElementBytes) {
    const auto theGroup = qvNetFields::entry(qvNetFields::text, qvNetFields::appended(inElement, inElementBytes));
    return qvNetFields::appended(theGroup, qvDHCPWire::kGroupHeadBytes);
}

}  // namespace

bool rkNetwork::operator<(const rkNetwork& inOther) const {
    if (itsName != inOther.itsName) return itsName < inOther.itsName;
    if (itsID != inOther.itsID) return itsID < inOther.itsID;
    if (std::lexicographical_compare(itsRanges.begin(), itsRanges.end(), inOther.itsRanges.begin(),
                                     inOther.itsRanges.end(), rangeLess))
        return true;
    if (std::lexicographical_compare(inOther.itsRanges.begin(), inOther.itsRanges.end(), itsRanges.begin(),
                                     itsRanges.end(), rangeLess))
        return false;
    return itsProperties < inOther.itsProperties;
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkNetwork> auto& ioNetwork) {
    ioVisitor(qvNetFields::text, ioNetwork.itsName, ioNetwork.itsID);
    ioVisitor(qvDHCPWire::kRanges, ioNetwork.itsRanges);
    ioVisitor(qvNetFields::json, ioNetwork.itsProperties);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkSubnet> auto& ioSubnet) {
    ioVisitor(qvNetFields::text, ioSubnet.itsName, ioSubnet.itsID);
    ioVisitor(qvNetFields::address, ioSubnet.itsAddress, ioSubnet.itsLastAddress);
    ioVisitor(qvNetFields::optional(qvNetFields::record), ioSubnet.itsScopeInfo);
    ioVisitor(qvNetFields::text, ioSubnet.itsNetworkText);
    ioVisitor(qvNetFields::json, ioSubnet.itsProperties);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkCloudState> auto& ioState) {
    ioVisitor(qvNetFields::appended(qvNetFields::record, qvDHCPWire::kNetworkBytes), ioState.itsNetworks);
    ioVisitor(groups(qvNetFields::record, qvDHCPWire::kSubnetBytes), ioState.itsSubnets);
    ioVisitor(groups(qvNetFields::record, qvDHCPWire::kNetworkClientBytes), ioState.itsClients);
}

QV_NET_FIELDS_OPERATORS(rkNetwork)
QV_NET_FIELDS_OPERATORS(rkSubnet)
QV_NET_FIELDS_OPERATORS(rkCloudState)
