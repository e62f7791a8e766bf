#include "foundation/qvAddressExceptions.h"

#include "foundation/qvIPv6.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(qvAddressExceptions, NameTheirAddresses) {
    try {
        throw qv::ex::ScopeNotFound(qvIPv6(10, 0, 0, 0));
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 288);
        EXPECT_STREQ(theError.what(), "Scope with address \"10.0.0.0\" not found on server.");
    }
    try {
        throw qv::ex::LeasesNotInPool(qvIPv6("2001:db8::5"), qvIPv6("2001:db8::9"));
    } catch (const qv::ex::FormattedException& theError) {
        EXPECT_EQ(theError.getCode(), 8194);
        EXPECT_STREQ(theError.what(), "Leases not in pool, from=2001:db8::5, to=2001:db8::9.");
    }
    try {
        throw qv::ex::LeasesNotInPool("Lease 10.0.0.7 is outside the pools {} $a");
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 8194);
        // The caller's text stands: braces are no format here and a full stop is added.
        EXPECT_STREQ(theError.what(), "Lease 10.0.0.7 is outside the pools {} $a.");
    }
    EXPECT_THROW(throw qv::ex::ScopeNotFound(qvIPv6("2001:db8::")), qv::ex::Exception<288>);
}

}  // namespace
