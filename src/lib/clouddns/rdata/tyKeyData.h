#pragma once
// Data of the record types that carry keys, digests, fingerprints and certificate policy: CAA,
// DS, SSHFP and TLSA. Each reads a record data text (TAB-separated) or a Route 53 value
// (blank-separated) through its row (tyRecordDataRows.cpp), which checks the count, then the
// numbers in field order, then the per-type value sets. Digests, fingerprints and association
// data are kept exactly as written: neither their characters nor their letter case are checked
// or changed.

#include "clouddns/rdata/tyFieldData.h"

#include <cstdint>
#include <string>

namespace ty::rdata {

struct CAAFields {
    using Error = CAAParsingError;
    std::uint8_t flags = 0;
    std::string tag;
    std::string value;  // with its quotes
};

class CAAData : public FieldData<CAAData, CAAFields> {
public:
    using FieldData::FieldData;
    // The value must already be quoted (double quotes or apostrophes); anything else is a
    // programming error (internal error 261).
    CAAData(std::uint8_t inFlags, std::string inTag, std::string inValue);

    std::uint8_t getFlags() const { return fields().flags; }
    const std::string& getTag() const { return fields().tag; }
    // With its quotes.
    const std::string& getValue() const { return fields().value; }
};

struct DSFields {
    using Error = DSParsingError;
    std::uint16_t keyTag = 0;
    std::uint8_t algorithm = 0;
    std::uint8_t digestType = 0;
    std::string digest;
};

class DSData : public FieldData<DSData, DSFields> {
public:
    using FieldData::FieldData;
    DSData(std::uint16_t inKeyTag, std::uint8_t inAlgorithm, std::uint8_t inDigestType, std::string inDigest)
        : FieldData(DSFields{inKeyTag, inAlgorithm, inDigestType, std::move(inDigest)}) {}

    std::uint16_t getKeyTag() const { return fields().keyTag; }
    std::uint8_t getAlgorithm() const { return fields().algorithm; }
    std::uint8_t getDigestType() const { return fields().digestType; }
    const std::string& getDigest() const { return fields().digest; }
};

struct SSHFPFields {
    using Error = SSHFPParsingError;
    std::uint8_t algorithm = 0;
    std::uint8_t fingerprintType = 0;
    std::string fingerprint;
};

class SSHFPData : public FieldData<SSHFPData, SSHFPFields> {
public:
    using FieldData::FieldData;
    SSHFPData(std::uint8_t inAlgorithm, std::uint8_t inFingerprintType, std::string inFingerprint)
        : FieldData(SSHFPFields{inAlgorithm, inFingerprintType, std::move(inFingerprint)}) {}

    std::uint8_t getAlgorithm() const { return fields().algorithm; }
    std::uint8_t getFingerprintType() const { return fields().fingerprintType; }
    const std::string& getFingerprint() const { return fields().fingerprint; }
};

struct TLSAFields {
    using Error = TLSAParsingError;
    std::uint8_t certificateUsage = 0;
    std::uint8_t selector = 0;
    std::uint8_t matchingType = 0;
    std::string certificateAssociationData;
};

class TLSAData : public FieldData<TLSAData, TLSAFields> {
public:
    using FieldData::FieldData;
    TLSAData(std::uint8_t inCertificateUsage, std::uint8_t inSelector, std::uint8_t inMatchingType,
             std::string inCertificateAssociationData)
        : FieldData(
              TLSAFields{inCertificateUsage, inSelector, inMatchingType, std::move(inCertificateAssociationData)}) {}

    std::uint8_t getCertificateUsage() const { return fields().certificateUsage; }
    std::uint8_t getSelector() const { return fields().selector; }
    std::uint8_t getMatchingType() const { return fields().matchingType; }
    const std::string& getCertificateAssociationData() const { return fields().certificateAssociationData; }
};

}  // namespace ty::rdata
