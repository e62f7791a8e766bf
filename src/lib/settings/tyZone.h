#pragma once
// The zone descriptor: what a DNS delegate reports about one zone and what the central server
// sends to create one. Copied freely; shared between threads as an immutable value once
// published. Members named "aux" are carried for the central server, kept and sent unchanged.

#include "datastruct/ProviderProperties.h"
#include "datastruct/qvNamedJson.h"
#include "datastruct/qvZoneTypeNames.h"
#include "dns/qvZoneIdentifier.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvIPv6.h"
#include "net/qvNetFields.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class tyZone {
public:
    // Every member at its default; the creation time is now.
    tyZone() = default;
    // A non-empty zone name gets a final "." when it has none.
    tyZone(const std::string& inView, const std::string& inZoneName, const std::string& inSecondName,
           std::uint8_t inZoneType, std::int32_t inUpdateMode, const std::string& inProviderZoneId,
           std::uint8_t inAuxFlag1, const std::string& inZoneFile, const std::string& inOptionFile,
           const std::string& inAuxText1, std::uint8_t inSigned, std::uint8_t inAuxFlag2, std::uint8_t inAuxFlag3,
           std::uint8_t inLocalFlag1, std::uint8_t inLocalFlag2);

    // Update mode 3: changes go out as dynamic updates.
    bool getIsDynamic() const { return itsUpdateMode == 3; }

    const qvZoneIdentifier& getZoneID() const { return itsZoneID; }
    qvZoneIdentifier& getZoneID() { return itsZoneID; }
    void setZoneID(const qvZoneIdentifier& inValue) { itsZoneID = inValue; }
    std::uint8_t getZoneType() const { return itsZoneType; }
    void setZoneType(std::uint8_t inValue) { itsZoneType = inValue; }
    std::int32_t getUpdateMode() const { return itsUpdateMode; }
    void setUpdateMode(std::int32_t inValue) { itsUpdateMode = inValue; }
    std::uint8_t getAuxFlag1() const { return itsAuxFlag1; }
    void setAuxFlag1(std::uint8_t inValue) { itsAuxFlag1 = inValue; }
    std::uint8_t getEnabled() const { return itsEnabled; }
    void setEnabled(std::uint8_t inValue) { itsEnabled = inValue; }
    std::uint8_t getIsRootHints() const { return itsIsRootHints; }
    void setIsRootHints(std::uint8_t inValue) { itsIsRootHints = inValue; }
    std::uint8_t getIsAbsent() const { return itsIsAbsent; }
    void setIsAbsent(std::uint8_t inValue) { itsIsAbsent = inValue; }
    std::uint8_t getAuxFlag2() const { return itsAuxFlag2; }
    void setAuxFlag2(std::uint8_t inValue) { itsAuxFlag2 = inValue; }
    const std::string& getZoneFile() const { return itsZoneFile; }
    std::string& getZoneFile() { return itsZoneFile; }
    void setZoneFile(const std::string& inValue) { itsZoneFile = inValue; }
    const std::string& getOptionFile() const { return itsOptionFile; }
    std::string& getOptionFile() { return itsOptionFile; }
    void setOptionFile(const std::string& inValue) { itsOptionFile = inValue; }
    const std::string& getAuxText1() const { return itsAuxText1; }
    std::string& getAuxText1() { return itsAuxText1; }
    void setAuxText1(const std::string& inValue) { itsAuxText1 = inValue; }
    const qvIPv6& getAuxAddress() const { return itsAuxAddress; }
    qvIPv6& getAuxAddress() { return itsAuxAddress; }
    void setAuxAddress(const qvIPv6& inValue) { itsAuxAddress = inValue; }
    const std::vector<qvIPv6>& getMasters() const { return itsMasters; }
    std::vector<qvIPv6>& getMasters() { return itsMasters; }
    void setMasters(const std::vector<qvIPv6>& inValue) { itsMasters = inValue; }
    const std::vector<qvIPv6>& getAlsoNotify() const { return itsAlsoNotify; }
    std::vector<qvIPv6>& getAlsoNotify() { return itsAlsoNotify; }
    void setAlsoNotify(const std::vector<qvIPv6>& inValue) { itsAlsoNotify = inValue; }
    std::int32_t getAuxMode() const { return itsAuxMode; }
    void setAuxMode(std::int32_t inValue) { itsAuxMode = inValue; }
    const std::string& getAuxText2() const { return itsAuxText2; }
    std::string& getAuxText2() { return itsAuxText2; }
    void setAuxText2(const std::string& inValue) { itsAuxText2 = inValue; }
    const qvDateTime& getTimestamp() const { return itsTimestamp; }
    qvDateTime& getTimestamp() { return itsTimestamp; }
    void setTimestamp(const qvDateTime& inValue) { itsTimestamp = inValue; }
    const std::string& getSerial() const { return itsSerial; }
    std::string& getSerial() { return itsSerial; }
    void setSerial(const std::string& inValue) { itsSerial = inValue; }
    std::uint8_t getSigned() const { return itsSigned; }
    void setSigned(std::uint8_t inValue) { itsSigned = inValue; }
    std::uint8_t getIsRPZ() const { return itsIsRPZ; }
    void setIsRPZ(std::uint8_t inValue) { itsIsRPZ = inValue; }
    std::uint8_t getRPZActionOverride() const { return itsRPZActionOverride; }
    void setRPZActionOverride(std::uint8_t inValue) { itsRPZActionOverride = inValue; }
    const std::string& getRPZCNAMEDomain() const { return itsRPZCNAMEDomain; }
    std::string& getRPZCNAMEDomain() { return itsRPZCNAMEDomain; }
    void setRPZCNAMEDomain(const std::string& inValue) { itsRPZCNAMEDomain = inValue; }
    std::uint8_t getAuxFlag3() const { return itsAuxFlag3; }
    void setAuxFlag3(std::uint8_t inValue) { itsAuxFlag3 = inValue; }
    const qvDateTime& getCreatedTime() const { return itsCreatedTime; }
    qvDateTime& getCreatedTime() { return itsCreatedTime; }
    void setCreatedTime(const qvDateTime& inValue) { itsCreatedTime = inValue; }
    std::uint8_t getLocalFlag1() const { return itsLocalFlag1; }
    void setLocalFlag1(std::uint8_t inValue) { itsLocalFlag1 = inValue; }
    std::uint8_t getLocalFlag2() const { return itsLocalFlag2; }
    void setLocalFlag2(std::uint8_t inValue) { itsLocalFlag2 = inValue; }
    const std::vector<qvNamedJson>& getNetworks() const { return itsNetworks; }
    std::vector<qvNamedJson>& getNetworks() { return itsNetworks; }
    void setNetworks(const std::vector<qvNamedJson>& inValue) { itsNetworks = inValue; }
    const std::set<qvZoneIdentifier>& getDependentZones() const { return itsDependentZones; }
    std::set<qvZoneIdentifier>& getDependentZones() { return itsDependentZones; }
    void setDependentZones(const std::set<qvZoneIdentifier>& inValue) { itsDependentZones = inValue; }
    const std::set<qvZoneIdentifier>& getSharedZoneFileZones() const { return itsSharedZoneFileZones; }
    std::set<qvZoneIdentifier>& getSharedZoneFileZones() { return itsSharedZoneFileZones; }
    void setSharedZoneFileZones(const std::set<qvZoneIdentifier>& inValue) { itsSharedZoneFileZones = inValue; }
    const qvZoneIdentifier& getSourceZone() const { return itsSourceZone; }
    qvZoneIdentifier& getSourceZone() { return itsSourceZone; }
    void setSourceZone(const qvZoneIdentifier& inValue) { itsSourceZone = inValue; }
    const ProviderProperties& getProviderProperties() const { return itsProviderProperties; }
    ProviderProperties& getProviderProperties() { return itsProviderProperties; }
    void setProviderProperties(const ProviderProperties& inValue) { itsProviderProperties = inValue; }

private:
    friend qvNetWriter& operator<<(qvNetWriter& ioWriter, const tyZone& inZone);
    friend qvNetReader& operator>>(qvNetReader& ioReader, tyZone& outZone);
    // The one declaration of the fields of both net forms (settings/orvoDNSNetForms.cpp).
    template <typename V, qvNetFields::Of<tyZone> Z>
    friend void netFields(V& ioVisitor, Z& ioZone);

    qvZoneIdentifier itsZoneID;
    std::uint8_t itsZoneType{zt_unknown};
    std::int32_t itsUpdateMode{0};
    std::uint8_t itsAuxFlag1{0};
    std::uint8_t itsEnabled{1};
    std::uint8_t itsIsRootHints{0};
    std::uint8_t itsIsAbsent{0};
    std::uint8_t itsAuxFlag2{0};
    std::string itsZoneFile;
    std::string itsOptionFile;
    std::string itsAuxText1;
    qvIPv6 itsAuxAddress;
    std::vector<qvIPv6> itsMasters;
    std::vector<qvIPv6> itsAlsoNotify;
    std::int32_t itsAuxMode{0};
    std::string itsAuxText2;
    qvDateTime itsTimestamp;
    std::string itsSerial;
    std::uint8_t itsSigned{0};
    std::uint8_t itsIsRPZ{0};
    std::uint8_t itsRPZActionOverride{0};
    std::string itsRPZCNAMEDomain;
    std::uint8_t itsAuxFlag3{0};
    qvDateTime itsCreatedTime{qvDateTime(true, true)};
    std::uint8_t itsLocalFlag1{1};
    std::uint8_t itsLocalFlag2{0};
    std::vector<qvNamedJson> itsNetworks;
    std::set<qvZoneIdentifier> itsDependentZones;
    std::set<qvZoneIdentifier> itsSharedZoneFileZones;
    qvZoneIdentifier itsSourceZone{qvZoneIdentifier(std::string(), std::string())};
    ProviderProperties itsProviderProperties;
};
