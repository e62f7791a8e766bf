#pragma once
// Typed record data: the data part of one record of one type as typed fields, instead of the
// TAB-separated data text of a record. Each data class turns itself into a cloud's record form
// through a serializer, by double dispatch: the data calls the serializer's overload for its own
// class. The classes of fixed fields describe their fields once, as rows (tyFieldData.h), and
// each form has one writer for all of them; the list classes have their own code per form.
//
// Data objects are immutable: built once by their constructors, then only read.

#include "aws/awsRoute53Model.h"
#include "foundation/qvException.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace ty::rdata {
class CAAData;
class CNAMEData;
class DSData;
class HTTPSData;
class MXData;
class NAPTRData;
class NSData;
class SPFData;
class SRVData;
class SSHFPData;
class SVCBData;
class TLSAData;
class TXTData;
class AnyData;
}  // namespace ty::rdata

namespace ty::serializer {

// One overload per data class, in this order; each returns the data's form by value.
template <typename T>
class RecordSerializer {
public:
    virtual ~RecordSerializer() = default;
    virtual T serialize(const rdata::CAAData& inData) const = 0;
    virtual T serialize(const rdata::CNAMEData& inData) const = 0;
    virtual T serialize(const rdata::DSData& inData) const = 0;
    virtual T serialize(const rdata::HTTPSData& inData) const = 0;
    virtual T serialize(const rdata::MXData& inData) const = 0;
    virtual T serialize(const rdata::NAPTRData& inData) const = 0;
    virtual T serialize(const rdata::NSData& inData) const = 0;
    virtual T serialize(const rdata::SPFData& inData) const = 0;
    virtual T serialize(const rdata::SRVData& inData) const = 0;
    virtual T serialize(const rdata::SSHFPData& inData) const = 0;
    virtual T serialize(const rdata::SVCBData& inData) const = 0;
    virtual T serialize(const rdata::TLSAData& inData) const = 0;
    virtual T serialize(const rdata::TXTData& inData) const = 0;
    virtual T serialize(const rdata::AnyData& inData) const = 0;
};

using AwsSerializer = RecordSerializer<Aws::Route53::Model::ResourceRecord>;
using TextSerializer = RecordSerializer<std::string>;

class AwsRecordSerializationError : public qvException {
public:
    AwsRecordSerializationError();
};

class QVRecordSerializationError : public qvException {
public:
    QVRecordSerializationError();
};

}  // namespace ty::serializer

namespace ty::rdata {

class AwsSerializable {
public:
    virtual ~AwsSerializable() = default;
    virtual Aws::Route53::Model::ResourceRecord serializeAws(const serializer::AwsSerializer& inSerializer) const = 0;
};

class QVSerializable {
public:
    virtual ~QVSerializable() = default;
    virtual std::string serializeText(const serializer::TextSerializer& inSerializer) const = 0;
};

class RData : public AwsSerializable, public QVSerializable {
public:
    ~RData() override = default;
    // Only a class without an overload of its own reaches these; every class here has one.
    Aws::Route53::Model::ResourceRecord serializeAws(const serializer::AwsSerializer& inSerializer) const override;
    std::string serializeText(const serializer::TextSerializer& inSerializer) const override;
    // The data text against the root origin.
    virtual std::string toString() const = 0;
    // Same class (or one derived from it) and equal fields, as the type compares them.
    virtual bool equals(const RData& inOther) const = 0;

protected:
    RData() = default;
    RData(const RData&) = default;
    RData(RData&&) = default;
    RData& operator=(const RData&) = default;
    RData& operator=(RData&&) = default;
};

std::ostream& operator<<(std::ostream& ioStream, const RData& inData);

// The text form of any data: what the text serializer writes against the root origin.
std::string rootText(const RData& inData);

class RDataParsingError : public qvException {
public:
    RDataParsingError(std::string_view inTypeName, std::string_view inReason);
};

// The per-type parsing errors: built from the reason alone, each naming its own type.
template <const char* kTypeName>
class TypedParsingError : public RDataParsingError {
public:
    explicit TypedParsingError(std::string_view inReason) : RDataParsingError(kTypeName, inReason) {}
};

inline constexpr char kCAAName[] = "CAA";
inline constexpr char kDSName[] = "DS";
inline constexpr char kHTTPSName[] = "HTTPS";
inline constexpr char kMXName[] = "MX";
inline constexpr char kNAPTRName[] = "NAPTR";
inline constexpr char kSRVName[] = "SRV";
inline constexpr char kSSHFPName[] = "SSHFP";
inline constexpr char kSVCBName[] = "SVCB";
inline constexpr char kTLSAName[] = "TLSA";

using CAAParsingError = TypedParsingError<kCAAName>;
using DSParsingError = TypedParsingError<kDSName>;
using HTTPSParsingError = TypedParsingError<kHTTPSName>;
using MXParsingError = TypedParsingError<kMXName>;
using NAPTRParsingError = TypedParsingError<kNAPTRName>;
using SRVParsingError = TypedParsingError<kSRVName>;
using SSHFPParsingError = TypedParsingError<kSSHFPName>;
using SVCBParsingError = TypedParsingError<kSVCBName>;
using TLSAParsingError = TypedParsingError<kTLSAName>;

// "<prefix><count> fields were found.": the field-count reason of every fixed-count type.
std::string fieldCountReason(std::string_view inPrefix, std::size_t inCount);

}  // namespace ty::rdata

// The double dispatch of a data class: its own overload of either serializer.
#define TY_RDATA_OVERRIDES                                                                                   \
    Aws::Route53::Model::ResourceRecord serializeAws(const serializer::AwsSerializer& inSerializer) const override { \
        return inSerializer.serialize(*this);                                                                \
    }                                                                                                        \
    std::string serializeText(const serializer::TextSerializer& inSerializer) const override {                     \
        return inSerializer.serialize(*this);                                                                \
    }                                                                                                        \
    std::string toString() const override { return rootText(*this); }                                       \
    bool equals(const RData& inOther) const override;
