#pragma once
// Service binding data, SVCB and HTTPS: a priority, a target name and the service parameters.
// The parameters are opaque texts, one per field of the source text, kept in order and never
// interpreted; since both text forms join them with the separator they were split at, a
// parameter whose value held that separator comes back unchanged. The target is held as
// parsed, also from a Route 53 value (no origin is applied). The two classes differ only in
// their class, their parsing error and the priority reason of their rows.

#include "clouddns/rdata/tyFieldData.h"
#include "clouddns/tyDnsName.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ty::rdata {

template <typename ParsingError>
struct ServiceBindingFields {
    using Error = ParsingError;
    std::uint16_t priority = 0;
    DnsName targetName;
    std::vector<std::string> params;
};

using SVCBFields = ServiceBindingFields<SVCBParsingError>;
using HTTPSFields = ServiceBindingFields<HTTPSParsingError>;

template <typename Self, typename ParsingError>
class ServiceBindingData : public FieldData<Self, ServiceBindingFields<ParsingError>> {
    using Base = FieldData<Self, ServiceBindingFields<ParsingError>>;

public:
    using Base::Base;
    ServiceBindingData(std::uint16_t inPriority, const DnsName& inTargetName, const std::vector<std::string>& inParams)
        : Base(ServiceBindingFields<ParsingError>{inPriority, inTargetName, inParams}) {}

    std::uint16_t getPriority() const { return this->fields().priority; }
    const DnsName& getTargetName() const { return this->fields().targetName; }
    const std::vector<std::string>& getParams() const { return this->fields().params; }
    // Each parameter preceded by the separator; empty without parameters.
    std::string getParamsText(std::string_view inSeparator) const { return joinParams(getParams(), inSeparator); }
};

class SVCBData : public ServiceBindingData<SVCBData, SVCBParsingError> {
public:
    using ServiceBindingData::ServiceBindingData;
};

class HTTPSData : public ServiceBindingData<HTTPSData, HTTPSParsingError> {
public:
    using ServiceBindingData::ServiceBindingData;
};

}  // namespace ty::rdata
