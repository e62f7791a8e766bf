#pragma once
// Typed record data as one value of a Route 53 record set: fields separated by one blank, every
// name the data holds as a name fully qualified with a final dot (a relative name completed with
// the origin, whose own absolute flag plays no part; the NAPTR replacement, a plain text, is
// completed the same way), TXT and SPF strings escaped and quoted, the NAPTR texts quoted. Every
// overload sets the value, so an empty value still counts as set. No record type is refused and
// no Route 53 limit is applied here.

#include "clouddns/tyDnsName.h"
#include "clouddns/tyFieldRecordSerializer.h"

namespace ty::serializer {

class AwsRecordSerializer : public FieldRecordSerializer<Aws::Route53::Model::ResourceRecord> {
public:
    using Value = Aws::Route53::Model::ResourceRecord;

    explicit AwsRecordSerializer(DnsName inOrigin) : origin_(std::move(inOrigin)) {}

    using FieldRecordSerializer::serialize;
    // Through the TXT overload, with a TXT copy of the strings: the same value as SPF data
    // dispatching on its own.
    Value serialize(const rdata::SPFData& inData) const override;
    Value serialize(const rdata::TXTData& inData) const override;
    Value serialize(const rdata::AnyData& inData) const override;

    const DnsName& getOrigin() const { return origin_; }

protected:
    Value writeFields(const rdata::FieldValues& inValues) const override;

private:
    void appendName(std::string& ioText, const DnsName& inName) const;
    void appendReplacement(std::string& ioText, const std::string& inReplacement) const;

    DnsName origin_;
};

}  // namespace ty::serializer
