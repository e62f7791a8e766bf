#pragma once
// Typed record data written back as the data text of a record: fields separated by one TAB,
// numbers in plain decimal, names relative to the zone origin (an absolute name inside the
// origin loses it, the origin itself is the empty text, a name outside keeps its final dot, and
// a name held relative is written as held). Against the root origin this is the text form of
// every data class.
//
// Holds only its origin and never changes it, so one serializer may serve several threads.

#include "clouddns/tyDnsName.h"
#include "clouddns/tyFieldRecordSerializer.h"

#include <string>

namespace ty::serializer {

class QVRecordSerializer : public FieldRecordSerializer<std::string> {
public:
    explicit QVRecordSerializer(DnsName inOrigin) : origin_(std::move(inOrigin)) {}

    using FieldRecordSerializer::serialize;
    // Reached only when called directly (SPF data dispatches to the TXT form): each string
    // quoted, joined with one blank.
    std::string serialize(const rdata::SPFData& inData) const override;
    // The strings joined with TAB, then each backslash before a double quote dropped.
    std::string serialize(const rdata::TXTData& inData) const override;
    std::string serialize(const rdata::AnyData& inData) const override;

    const DnsName& getOrigin() const { return origin_; }

protected:
    std::string writeFields(const rdata::FieldValues& inValues) const override;

private:
    void appendName(std::string& ioText, const DnsName& inName) const;

    DnsName origin_;
};

}  // namespace ty::serializer
