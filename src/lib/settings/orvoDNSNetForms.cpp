#include "settings/orvoDNSNetForms.h"

#include "foundation/qvStringCompare.h"
#include "net/qvNetFields.h"

namespace {

// Smallest net forms of list elements: an address, a link (two one-byte-minimum texts, the JSON
// at least one character), a zone identity (four texts), a signing-key descriptor.
constexpr std::uint32_t kAddressBytes = 16;
constexpr std::uint32_t kLinkBytes = 3;
constexpr std::uint32_t kZoneIdentityBytes = 4;
constexpr std::uint32_t kSigningKeyBytes = 16 + 1 + 3 + 8 * 4;

constexpr auto kAddresses = qvNetFields::appended(qvNetFields::address, kAddressBytes);
constexpr auto kZoneSet = qvNetFields::appended(qvNetFields::record, kZoneIdentityBytes);
constexpr auto kSigningKeys = qvNetFields::appended(qvNetFields::record, kSigningKeyBytes);

}  // namespace

bool tyZoneSigningKeyDescriptor::operator==(const tyZoneSigningKeyDescriptor& inOther) const {
    return itsKeyId == inOther.itsKeyId &&
           qvStringUtils::equalString(std::string_view(itsKeyStorageProvider),
                                      std::string_view(inOther.itsKeyStorageProvider), false) &&
           itsStoreKeysInDirectory == inOther.itsStoreKeysInDirectory &&
           itsIsKeySigningKey == inOther.itsIsKeySigningKey && itsSigningAlgorithm == inOther.itsSigningAlgorithm &&
           itsKeyLength == inOther.itsKeyLength && itsInitialRolloverOffset == inOther.itsInitialRolloverOffset &&
           itsDNSKEYSignatureValidityPeriod == inOther.itsDNSKEYSignatureValidityPeriod &&
           itsDSSignatureValidityPeriod == inOther.itsDSSignatureValidityPeriod &&
           itsStandardSignatureValidityPeriod == inOther.itsStandardSignatureValidityPeriod &&
           itsRolloverType == inOther.itsRolloverType && itsRolloverPeriod == inOther.itsRolloverPeriod &&
           itsNextRolloverAction == inOther.itsNextRolloverAction;
}

void netFields(auto& ioVisitor, qvNetFields::Of<tyZoneModInfo> auto& ioValue) {
    ioVisitor(qvNetFields::dateTime, ioValue.itsModTime);
    ioVisitor(qvNetFields::text, ioValue.itsSerial);
}

void netFields(auto& ioVisitor, qvNetFields::Of<tyServerInfo> auto& ioValue) {
    ioVisitor(qvNetFields::guid, ioValue.guid);
    ioVisitor(qvNetFields::u32, ioValue.serverID);
    ioVisitor(qvNetFields::text, ioValue.name);
    ioVisitor(qvNetFields::address, ioValue.address);
    ioVisitor(qvNetFields::flag, ioValue.isLocal);
    ioVisitor(qvNetFields::u8, ioValue.serverType, ioValue.serviceCode);
    ioVisitor(qvNetFields::address, ioValue.queryAddress, ioValue.auxAddress);
    ioVisitor(qvNetFields::text, ioValue.productName, ioValue.auxText1, ioValue.auxText2, ioValue.providerProperties);
    // The flag declared second travels first.
    ioVisitor(qvNetFields::flag, ioValue.expandControlStatements, ioValue.useTTLDirective);
}

template <typename V, qvNetFields::Of<tyZone> Z>
void netFields(V& ioVisitor, Z& ioZone) {
    ioVisitor(qvNetFields::record, ioZone.itsZoneID);
    ioVisitor(qvNetFields::u8, ioZone.itsZoneType, ioZone.itsUpdateMode);
    ioVisitor(qvNetFields::flag, ioZone.itsAuxFlag1, ioZone.itsEnabled, ioZone.itsIsRootHints, ioZone.itsIsAbsent,
              ioZone.itsAuxFlag2);
    ioVisitor(qvNetFields::text, ioZone.itsZoneFile, ioZone.itsOptionFile, ioZone.itsAuxText1);
    ioVisitor(qvNetFields::address, ioZone.itsAuxAddress);
    ioVisitor(kAddresses, ioZone.itsMasters, ioZone.itsAlsoNotify);
    ioVisitor(qvNetFields::u8, ioZone.itsAuxMode);
    ioVisitor(qvNetFields::text, ioZone.itsAuxText2);
    ioVisitor(qvNetFields::dateTime, ioZone.itsTimestamp);
    ioVisitor(qvNetFields::text, ioZone.itsSerial);
    ioVisitor(qvNetFields::flag, ioZone.itsSigned, ioZone.itsIsRPZ);
    ioVisitor(qvNetFields::u8, ioZone.itsRPZActionOverride);
    ioVisitor(qvNetFields::text, ioZone.itsRPZCNAMEDomain);
    ioVisitor(qvNetFields::flag, ioZone.itsAuxFlag3);
    ioVisitor(qvNetFields::appended(qvNetFields::record, kLinkBytes), ioZone.itsNetworks);
    ioVisitor(kZoneSet, ioZone.itsDependentZones, ioZone.itsSharedZoneFileZones);
    ioVisitor(qvNetFields::record, ioZone.itsSourceZone, ioZone.itsProviderProperties);
}

void netFields(auto& ioVisitor, qvNetFields::Of<tyFailedRecordChange> auto& ioValue) {
    ioVisitor(qvNetFields::u32, ioValue.itsChangeIndex);
    ioVisitor(qvNetFields::u16, ioValue.itsErrorCode);
    ioVisitor(qvNetFields::text, ioValue.itsErrorText);
}

void netFields(auto& ioVisitor, qvNetFields::Of<tyZoneSigningKeyDescriptor> auto& ioValue) {
    ioVisitor(qvNetFields::guid, ioValue.itsKeyId);
    ioVisitor(qvNetFields::text, ioValue.itsKeyStorageProvider);
    ioVisitor(qvNetFields::flag, ioValue.itsStoreKeysInDirectory, ioValue.itsIsKeySigningKey);
    ioVisitor(qvNetFields::u8, ioValue.itsSigningAlgorithm);
    ioVisitor(qvNetFields::u32, ioValue.itsKeyLength, ioValue.itsInitialRolloverOffset,
              ioValue.itsDNSKEYSignatureValidityPeriod, ioValue.itsDSSignatureValidityPeriod,
              ioValue.itsStandardSignatureValidityPeriod, ioValue.itsRolloverType, ioValue.itsRolloverPeriod,
              ioValue.itsNextRolloverAction);
}

void netFields(auto& ioVisitor, qvNetFields::Of<tyZoneSigningKeyState> auto& ioValue) {
    ioVisitor(qvNetFields::guid, ioValue.itsKeyId);
    ioVisitor(qvNetFields::dateTime, ioValue.itsLastRolloverTime, ioValue.itsNextRolloverTime);
    ioVisitor(qvNetFields::u32, ioValue.itsState, ioValue.itsCurrentRolloverState);
    ioVisitor(qvNetFields::text, ioValue.itsActiveKey, ioValue.itsStandbyKey, ioValue.itsNextKey);
}

void netFields(auto& ioVisitor, qvNetFields::Of<tyCacheEntry> auto& ioValue) {
    ioVisitor(qvNetFields::text, ioValue.itsView, ioValue.itsSecondText, ioValue.itsThirdText);
    ioVisitor(qvNetFields::u16, ioValue.itsRecordType);
    ioVisitor(qvNetFields::u32, ioValue.itsFirstNumber, ioValue.itsSecondNumber);
    ioVisitor(qvNetFields::flag, ioValue.itsFlag);
}

void netFields(auto& ioVisitor, qvNetFields::Of<tyZoneError> auto& ioValue) {
    ioVisitor(qvNetFields::text, ioValue.itsView, ioValue.itsZoneName);
    ioVisitor(qvNetFields::u16, ioValue.itsCode);
    ioVisitor(qvNetFields::text, ioValue.itsMessage);
}

void netFields(auto& ioVisitor, qvNetFields::Of<tyDNSOptionsStatus> auto& ioValue) {
    ioVisitor(qvNetFields::flag, ioValue.itsFirstFlag, ioValue.itsSecondFlag);
    ioVisitor(qvNetFields::u8, ioValue.itsValue);
    ioVisitor(qvNetFields::text, ioValue.itsText);
}

QV_NET_FIELDS_OPERATORS(tyZoneModInfo)
QV_NET_FIELDS_OPERATORS(tyServerInfo)
QV_NET_FIELDS_OPERATORS(tyZone)
QV_NET_FIELDS_OPERATORS(tyFailedRecordChange)
QV_NET_FIELDS_OPERATORS(tyZoneSigningKeyDescriptor)
QV_NET_FIELDS_OPERATORS(tyZoneSigningKeyState)
QV_NET_FIELDS_OPERATORS(tyCacheEntry)
QV_NET_FIELDS_OPERATORS(tyZoneError)
QV_NET_FIELDS_OPERATORS(tyDNSOptionsStatus)

qvNetWriter& operator<<(qvNetWriter& ioWriter, const std::vector<tyZoneSigningKeyDescriptor>& inList) {
    kSigningKeys.write(ioWriter, inList);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, std::vector<tyZoneSigningKeyDescriptor>& outList) {
    kSigningKeys.read(ioReader, outList);
    return ioReader;
}
