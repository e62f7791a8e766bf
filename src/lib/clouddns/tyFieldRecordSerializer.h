#pragma once
// What the serializers share: every record data class of fixed fields goes through its row to
// the one writer of the form, writeFields; only the list classes (TXT, SPF, generic data) have
// overloads of their own in each serializer.

#include "clouddns/rdata/tyRecordData.h"

namespace ty::serializer {

template <typename T>
class FieldRecordSerializer : public RecordSerializer<T> {
public:
    T serialize(const rdata::CAAData& inData) const override { return writeFields(inData.values()); }
    T serialize(const rdata::CNAMEData& inData) const override { return writeFields(inData.values()); }
    T serialize(const rdata::DSData& inData) const override { return writeFields(inData.values()); }
    T serialize(const rdata::HTTPSData& inData) const override { return writeFields(inData.values()); }
    T serialize(const rdata::MXData& inData) const override { return writeFields(inData.values()); }
    T serialize(const rdata::NAPTRData& inData) const override { return writeFields(inData.values()); }
    T serialize(const rdata::NSData& inData) const override { return writeFields(inData.values()); }
    T serialize(const rdata::SRVData& inData) const override { return writeFields(inData.values()); }
    T serialize(const rdata::SSHFPData& inData) const override { return writeFields(inData.values()); }
    T serialize(const rdata::SVCBData& inData) const override { return writeFields(inData.values()); }
    T serialize(const rdata::TLSAData& inData) const override { return writeFields(inData.values()); }

protected:
    virtual T writeFields(const rdata::FieldValues& inValues) const = 0;
};

}  // namespace ty::serializer
