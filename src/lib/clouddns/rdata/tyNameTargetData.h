#pragma once
// Data of the record types that name another host or service: CNAME, NS, MX, SRV and NAPTR.
// Read from a record data text, a name is held exactly as parsed (relative unless it ends with
// a dot); read from a Route 53 value, it is taken as absolute and held relative to the zone
// origin when it lies inside the zone. The NAPTR replacement is a plain text, never a name.
// How each type cuts its texts is its row's (tyRecordDataRows.cpp).

#include "clouddns/rdata/tyFieldData.h"
#include "clouddns/tyDnsName.h"

#include <cstdint>
#include <string>

namespace ty::rdata {

// CNAME and NS have no parsing error of their own: only a name's error can end their reading.
struct NoParsingError {};

struct CNAMEFields {
    using Error = NoParsingError;
    DnsName target;
};

class CNAMEData : public FieldData<CNAMEData, CNAMEFields> {
public:
    using FieldData::FieldData;
    explicit CNAMEData(DnsName inTarget) : FieldData(CNAMEFields{std::move(inTarget)}) {}

    const DnsName& getTarget() const { return fields().target; }
};

struct NSFields {
    using Error = NoParsingError;
    DnsName nameServer;
};

class NSData : public FieldData<NSData, NSFields> {
public:
    using FieldData::FieldData;
    explicit NSData(DnsName inNameServer) : FieldData(NSFields{std::move(inNameServer)}) {}

    const DnsName& getNameServer() const { return fields().nameServer; }
};

struct MXFields {
    using Error = MXParsingError;
    std::uint16_t preference = 0;
    DnsName exchange;
};

class MXData : public FieldData<MXData, MXFields> {
public:
    using FieldData::FieldData;
    MXData(std::uint16_t inPreference, DnsName inExchange) : FieldData(MXFields{inPreference, std::move(inExchange)}) {}

    std::uint16_t getPreference() const { return fields().preference; }
    const DnsName& getExchange() const { return fields().exchange; }
};

struct SRVFields {
    using Error = SRVParsingError;
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::uint16_t port = 0;
    DnsName target;
};

class SRVData : public FieldData<SRVData, SRVFields> {
public:
    using FieldData::FieldData;
    SRVData(std::uint16_t inPriority, std::uint16_t inWeight, std::uint16_t inPort, DnsName inTarget)
        : FieldData(SRVFields{inPriority, inWeight, inPort, std::move(inTarget)}) {}

    std::uint16_t getPriority() const { return fields().priority; }
    std::uint16_t getWeight() const { return fields().weight; }
    std::uint16_t getPort() const { return fields().port; }
    const DnsName& getTarget() const { return fields().target; }
};

struct NAPTRFields {
    using Error = NAPTRParsingError;
    std::uint16_t order = 0;
    std::uint16_t preference = 0;
    std::string flags;
    std::string service;
    std::string regexp;
    std::string replacement;
};

// A Route 53 value is split at every blank, so a quoted text holding blanks is cut there, and
// fields past the sixth are ignored.
class NAPTRData : public FieldData<NAPTRData, NAPTRFields> {
public:
    using FieldData::FieldData;
    NAPTRData(std::uint16_t inOrder, std::uint16_t inPreference, std::string inFlags, std::string inService,
              std::string inRegexp, std::string inReplacement)
        : FieldData(NAPTRFields{inOrder, inPreference, std::move(inFlags), std::move(inService), std::move(inRegexp),
                                std::move(inReplacement)}) {}

    std::uint16_t getOrder() const { return fields().order; }
    std::uint16_t getPreference() const { return fields().preference; }
    const std::string& getFlags() const { return fields().flags; }
    const std::string& getService() const { return fields().service; }
    const std::string& getRegexp() const { return fields().regexp; }
    const std::string& getReplacement() const { return fields().replacement; }
};

}  // namespace ty::rdata
