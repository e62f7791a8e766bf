#include "foundation/qvAddressExceptions.h"

#include "foundation/qvIPv6.h"

#include <fmt/format.h>

namespace qv::ex {

ScopeNotFound::ScopeNotFound(const qvIPv6& inScopeAddress)
    : Exception<288>(fmt::format("Scope with address \"{}\" not found on server.", inScopeAddress.toString(true))) {}

LeasesNotInPool::LeasesNotInPool(const qvIPv6& inFrom, const qvIPv6& inTo)
    : FormattedException(kErrorCode, "Leases not in pool, from={}, to={}.", inFrom.toString(true),
                         inTo.toString(true)) {}

// The caller's text as it stands: it is the argument, never the format.
LeasesNotInPool::LeasesNotInPool(const std::string& inText) : FormattedException(kErrorCode, "{}", inText) {}

}  // namespace qv::ex
