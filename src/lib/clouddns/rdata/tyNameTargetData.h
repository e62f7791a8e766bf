#pragma once
// Data of the record types that name another host or service: CNAME, NS, MX, SRV and NAPTR.
// Read from a record data text, a name is held exactly as parsed (relative unless it ends with
// a dot); read from a Route 53 value, it is taken as absolute and held relative to the zone
// origin when it lies inside the zone. The NAPTR replacement is a plain text, never a name.

#include "clouddns/rdata/tyRData.h"
#include "clouddns/tyDnsName.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ty::rdata {

class CNAMEData : public RData {
public:
    explicit CNAMEData(DnsName inTarget) : _target(std::move(inTarget)) {}
    // The whole text is the name.
    explicit CNAMEData(std::string_view inText) : _target(inText) {}
    static CNAMEData fromRoute53Value(std::string_view inValue, const DnsName& inOrigin);

    const DnsName& getTarget() const { return _target; }

    TY_RDATA_OVERRIDES

private:
    DnsName _target;
};

class NSData : public RData {
public:
    explicit NSData(DnsName inNameServer) : _nameServer(std::move(inNameServer)) {}
    explicit NSData(std::string_view inText) : _nameServer(inText) {}
    static NSData fromRoute53Value(std::string_view inValue, const DnsName& inOrigin);

    const DnsName& getNameServer() const { return _nameServer; }

    TY_RDATA_OVERRIDES

private:
    DnsName _nameServer;
};

class MXData : public RData {
public:
    MXData(std::uint16_t inPreference, DnsName inExchange)
        : _preference(inPreference), _exchange(std::move(inExchange)) {}
    // Preference TAB exchange; a second TAB stays inside the exchange.
    explicit MXData(std::string_view inText);
    // Two words; the exchange taken as absolute.
    static MXData fromRoute53Value(std::string_view inValue, const DnsName& inOrigin);

    std::uint16_t getPreference() const { return _preference; }
    const DnsName& getExchange() const { return _exchange; }

    TY_RDATA_OVERRIDES

private:
    std::uint16_t _preference;
    DnsName _exchange;
};

class SRVData : public RData {
public:
    SRVData(std::uint16_t inPriority, std::uint16_t inWeight, std::uint16_t inPort, DnsName inTarget)
        : _priority(inPriority), _weight(inWeight), _port(inPort), _target(std::move(inTarget)) {}
    // Priority, weight, port and target at the first three TABs.
    explicit SRVData(std::string_view inText);
    // Four words; the target taken as absolute.
    static SRVData fromRoute53Value(std::string_view inValue, const DnsName& inOrigin);

    std::uint16_t getPriority() const { return _priority; }
    std::uint16_t getWeight() const { return _weight; }
    std::uint16_t getPort() const { return _port; }
    const DnsName& getTarget() const { return _target; }

    TY_RDATA_OVERRIDES

private:
    std::uint16_t _priority;
    std::uint16_t _weight;
    std::uint16_t _port;
    DnsName _target;
};

class NAPTRData : public RData {
public:
    NAPTRData(std::uint16_t inOrder, std::uint16_t inPreference, std::string inFlags, std::string inService,
              std::string inRegexp, std::string inReplacement)
        : _order(inOrder),
          _preference(inPreference),
          _flags(std::move(inFlags)),
          _service(std::move(inService)),
          _regexp(std::move(inRegexp)),
          _replacement(std::move(inReplacement)) {}
    // Exactly six fields: order, preference, flags, service, regexp, replacement.
    explicit NAPTRData(std::span<const std::string_view> inFields);
    explicit NAPTRData(const std::vector<std::string>& inFields);
    // Split at every TAB.
    explicit NAPTRData(std::string_view inText);
    // Split at every blank, the flags, service and regexp unquoted; fields past the sixth are
    // ignored, so a quoted text holding blanks is cut there.
    static NAPTRData fromRoute53Value(std::string_view inValue);
    // The same, and a replacement inside the zone held relative to the origin, as the zone's
    // records hold it (Route 53 holds it fully qualified).
    static NAPTRData fromRoute53Value(std::string_view inValue, const DnsName& inOrigin);

    std::uint16_t getOrder() const { return _order; }
    std::uint16_t getPreference() const { return _preference; }
    const std::string& getFlags() const { return _flags; }
    const std::string& getService() const { return _service; }
    const std::string& getRegexp() const { return _regexp; }
    const std::string& getReplacement() const { return _replacement; }

    TY_RDATA_OVERRIDES

private:
    std::uint16_t _order;
    std::uint16_t _preference;
    std::string _flags;
    std::string _service;
    std::string _regexp;
    std::string _replacement;
};

}  // namespace ty::rdata
