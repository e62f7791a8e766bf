#pragma once
// The exception classes built from address values: a DHCP scope the server does not have, and
// leases that lie outside every pool of a scope. Only the code and the text remain after
// construction; the addresses appear in their message form (qvIPv6::toString(true)).

#include "foundation/qvException.h"

#include <string>

class qvIPv6;

namespace qv::ex {

class ScopeNotFound : public Exception<288> {
public:
    explicit ScopeNotFound(const qvIPv6& inScopeAddress);
};

class LeasesNotInPool : public FormattedException {
public:
    static constexpr qvErrorCode kErrorCode = 8194;
    LeasesNotInPool(const qvIPv6& inFrom, const qvIPv6& inTo);
    explicit LeasesNotInPool(const std::string& inText);
};

}  // namespace qv::ex
