#include "dhcp/rkNetTypes.h"

#include "dhcp/qvDHCPWire.h"
#include "foundation/qvLog.h"

namespace {

// Non-negative a / b to the nearest whole number, halves going up.
std::uint32_t roundedQuotient(std::uint64_t inNumerator, std::uint64_t inDenominator) {
    return static_cast<std::uint32_t>((2 * inNumerator + inDenominator) / (2 * inDenominator));
}

std::string addressOrText(const qvIPv6& inAddress, const std::string& inText) {
    return inAddress.isSet() ? inAddress.toString(true) : inText;
}

}  // namespace

bool rkFailoverRelationship::operator==(const rkFailoverRelationship& inOther) const {
    return itsName == inOther.itsName && itsPrimaryServer == inOther.itsPrimaryServer &&
           itsSecondaryServer == inOther.itsSecondaryServer && itsLocalNumber == inOther.itsLocalNumber &&
           itsText4 == inOther.itsText4 && itsPrimaryAddress == inOther.itsPrimaryAddress &&
           itsSecondaryAddress == inOther.itsSecondaryAddress && itsMclt == inOther.itsMclt &&
           itsSplitPercent == inOther.itsSplitPercent && itsExtraNumberA == inOther.itsExtraNumberA &&
           itsServerType == inOther.itsServerType && itsMode == inOther.itsMode && itsState == inOther.itsState &&
           itsExtraNumberB == inOther.itsExtraNumberB && itsScopes == inOther.itsScopes;
}

const std::string& rkFailoverRelationship::peerServer() const {
    if (itsServerType == dhcpFailoverServerType_primaryServer) return itsSecondaryServer;
    if (itsServerType != dhcpFailoverServerType_secondaryServer)
        QV_ASSERT_TEXT("serverType == dhcpFailoverServerType_secondaryServer");
    return itsPrimaryServer;
}

std::uint32_t rkFailoverRelationship::splitToPercent(std::uint32_t inSplit) {
    return roundedQuotient(std::uint64_t{inSplit} * 100, 256);
}

std::uint32_t rkFailoverRelationship::percentToSplit(std::uint32_t inPercent) {
    return roundedQuotient(std::uint64_t{inPercent & 0xFFu} * 256, 100);
}

rkFailoverPeer rkFailoverPeer::fromRelationship(const rkFailoverRelationship& inRelationship) {
    rkFailoverPeer thePeer;
    thePeer.itsName = inRelationship.itsName;
    thePeer.itsMclt = inRelationship.itsMclt;
    thePeer.itsMaxResponseDelay = inRelationship.itsMaxResponseDelay;
    thePeer.itsMaxUnackedUpdates = inRelationship.itsMaxUnackedUpdates;
    thePeer.itsLoadBalanceMaxSeconds = inRelationship.itsLoadBalanceMaxSeconds;
    const std::string thePrimary = addressOrText(inRelationship.itsPrimaryAddress, inRelationship.itsPrimaryServer);
    const std::string theSecondary =
        addressOrText(inRelationship.itsSecondaryAddress, inRelationship.itsSecondaryServer);
    if (inRelationship.itsServerType == dhcpFailoverServerType_primaryServer) {
        thePeer.itsPrimary = true;
        thePeer.itsSplit =
            static_cast<std::uint16_t>(rkFailoverRelationship::percentToSplit(inRelationship.itsSplitPercent));
        thePeer.itsAddress = thePrimary;
        thePeer.itsPeerAddress = theSecondary;
        thePeer.itsPort = inRelationship.itsPrimaryPort;
        thePeer.itsPeerPort = inRelationship.itsSecondaryPort;
    } else {
        thePeer.itsPrimary = false;
        thePeer.itsAddress = theSecondary;
        thePeer.itsPeerAddress = thePrimary;
        thePeer.itsPort = inRelationship.itsSecondaryPort;
        thePeer.itsPeerPort = inRelationship.itsPrimaryPort;
    }
    return thePeer;
}

// ---- Wire forms -------------------------------------------------------------------------------

void netFields(auto& ioVisitor, qvNetFields::Of<rkServerInfo> auto& ioInfo) {
    ioVisitor(qvNetFields::u32, ioInfo.itsID);
    ioVisitor(qvNetFields::text, ioInfo.itsName);
    ioVisitor(qvNetFields::address, ioInfo.itsAddress);
    ioVisitor(qvNetFields::flag, ioInfo.itsLocal);
    ioVisitor(qvNetFields::text, ioInfo.itsVersionText);
    ioVisitor(qvNetFields::u8, ioInfo.itsServerType, ioInfo.itsServerSubType, ioInfo.itsCloudType);
    ioVisitor(qvNetFields::flag, ioInfo.itsManageIPv6);
    ioVisitor(qvNetFields::u8, ioInfo.itsValue1, ioInfo.itsValue2);
    ioVisitor(qvNetFields::each(qvNetFields::text), ioInfo.itsConnectionTexts);
    ioVisitor(qvNetFields::flag, ioInfo.itsRunning);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkFailoverRelationship> auto& ioRelationship) {
    ioVisitor(qvNetFields::text, ioRelationship.itsName, ioRelationship.itsPrimaryServer,
              ioRelationship.itsSecondaryServer, ioRelationship.itsText4);
    ioVisitor(qvNetFields::address, ioRelationship.itsPrimaryAddress, ioRelationship.itsSecondaryAddress);
    ioVisitor(qvNetFields::u32, ioRelationship.itsMclt);
    ioVisitor(qvNetFields::u8, ioRelationship.itsSplitPercent);
    ioVisitor(qvNetFields::u32, ioRelationship.itsExtraNumberA);
    ioVisitor(qvNetFields::u16, ioRelationship.itsServerType, ioRelationship.itsMode, ioRelationship.itsState,
              ioRelationship.itsExtraNumberB);
    ioVisitor(qvDHCPWire::kAddresses, ioRelationship.itsScopes);
    ioVisitor(qvNetFields::u8, ioRelationship.itsExtraByte);
    ioVisitor(qvNetFields::u16, ioRelationship.itsPrimaryPort);
    ioVisitor(qvNetFields::u32, ioRelationship.itsLoadBalanceMaxSeconds, ioRelationship.itsMaxResponseDelay,
              ioRelationship.itsMaxUnackedUpdates);
    ioVisitor(qvNetFields::tail(qvNetFields::u16), ioRelationship.itsSecondaryPort);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkFailoverPeer> auto& ioPeer) {
    ioVisitor(qvNetFields::text, ioPeer.itsName);
    ioVisitor(qvNetFields::flag, ioPeer.itsPrimary);
    ioVisitor(qvNetFields::text, ioPeer.itsAddress);
    ioVisitor(qvNetFields::u16, ioPeer.itsPort);
    ioVisitor(qvNetFields::text, ioPeer.itsPeerAddress);
    ioVisitor(qvNetFields::u16, ioPeer.itsPeerPort);
    ioVisitor(qvNetFields::u32, ioPeer.itsMaxResponseDelay, ioPeer.itsMaxUnackedUpdates, ioPeer.itsMclt);
    ioVisitor(qvNetFields::u16, ioPeer.itsSplit);
    ioVisitor(qvNetFields::u32, ioPeer.itsLoadBalanceMaxSeconds);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkPeerInfo> auto& ioInfo) {
    ioVisitor(qvNetFields::text, ioInfo.itsName, ioInfo.itsURL, ioInfo.itsRole, ioInfo.itsState);
}

QV_NET_FIELDS_OPERATORS(rkServerInfo)
QV_NET_FIELDS_OPERATORS(rkFailoverRelationship)
QV_NET_FIELDS_OPERATORS(rkFailoverPeer)
QV_NET_FIELDS_OPERATORS(rkPeerInfo)
