#pragma once
// Typed record data as one value of a Route 53 record set: fields separated by one blank, every
// name the data holds as a name fully qualified with a final dot (a relative name completed with
// the origin, whose own absolute flag plays no part; the NAPTR replacement, a plain text, is
// completed the same way), TXT and SPF strings escaped and quoted, the NAPTR texts quoted. Every
// overload sets the value, so an empty value still counts as set. No record type is refused and
// no Route 53 limit is applied here.

#include "clouddns/rdata/tyRData.h"
#include "clouddns/tyDnsName.h"

namespace ty::serializer {

class AwsRecordSerializer : public RecordSerializer<Aws::Route53::Model::ResourceRecord> {
public:
    using Value = Aws::Route53::Model::ResourceRecord;

    explicit AwsRecordSerializer(DnsName inOrigin) : origin_(std::move(inOrigin)) {}

    Value serialize(const rdata::CAAData& inData) const override;
    Value serialize(const rdata::CNAMEData& inData) const override;
    Value serialize(const rdata::DSData& inData) const override;
    Value serialize(const rdata::HTTPSData& inData) const override;
    Value serialize(const rdata::MXData& inData) const override;
    Value serialize(const rdata::NAPTRData& inData) const override;
    Value serialize(const rdata::NSData& inData) const override;
    // Through the TXT overload, with a TXT copy of the strings: the same value as SPF data
    // dispatching on its own.
    Value serialize(const rdata::SPFData& inData) const override;
    Value serialize(const rdata::SRVData& inData) const override;
    Value serialize(const rdata::SSHFPData& inData) const override;
    Value serialize(const rdata::SVCBData& inData) const override;
    Value serialize(const rdata::TLSAData& inData) const override;
    Value serialize(const rdata::TXTData& inData) const override;
    Value serialize(const rdata::AnyData& inData) const override;

    const DnsName& getOrigin() const { return origin_; }

private:
    void appendName(std::string& ioText, const DnsName& inName) const;

    DnsName origin_;
};

}  // namespace ty::serializer
