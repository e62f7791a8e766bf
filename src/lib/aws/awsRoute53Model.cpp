#include "aws/awsRoute53Model.h"

#include <array>
#include <utility>

namespace Aws::Route53::Model {

void ResourceRecord::SetValue(std::string inValue) {
    itsValue = std::move(inValue);
    itsValueHasBeenSet = true;
}

namespace {

const std::array<std::string, 18> kRRTypeNames = {"",      "SOA", "A",   "TXT", "NS",  "CNAME", "MX",   "NAPTR", "PTR",
                                                  "SRV",   "SPF", "AAAA", "CAA", "DS",  "TLSA",  "SSHFP", "SVCB", "HTTPS"};

}  // namespace

const std::string& RRTypeName(RRType inType) {
    const auto theIndex = static_cast<std::size_t>(inType);
    return theIndex < kRRTypeNames.size() ? kRRTypeNames[theIndex] : kRRTypeNames[0];
}

RRType RRTypeFromName(const std::string& inName) {
    for (std::size_t i = 1; i < kRRTypeNames.size(); ++i)
        if (kRRTypeNames[i] == inName) return static_cast<RRType>(i);
    return RRType::NOT_SET;
}

const char* ChangeActionName(ChangeAction inAction) {
    switch (inAction) {
        case ChangeAction::CREATE: return "CREATE";
        case ChangeAction::DELETE: return "DELETE";
        case ChangeAction::UPSERT: return "UPSERT";
        default: return "";
    }
}

}  // namespace Aws::Route53::Model
