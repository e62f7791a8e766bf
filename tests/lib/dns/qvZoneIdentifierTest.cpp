#include "dns/qvZoneIdentifier.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using ZoneId = qvZoneIdentifier;

TEST(ZoneIdentifier, DefaultAndUninitialized) {
    const ZoneId theDefault;
    EXPECT_TRUE(theDefault.isUninitialized());
    EXPECT_EQ(theDefault.name(), "uninitialized.invalid.");
    EXPECT_EQ(theDefault.canonicalName(), "uninitialized.invalid.");
    EXPECT_TRUE(ZoneId("", "").isUninitialized());
    // The test is case-sensitive on the name as passed.
    EXPECT_FALSE(ZoneId("", "UNINITIALIZED.INVALID.").isUninitialized());
    EXPECT_FALSE(ZoneId("v", "").isUninitialized());
    EXPECT_EQ(ZoneId("", "@").canonicalName(), "");
    EXPECT_EQ(ZoneId("", "").canonicalName(), "");
    EXPECT_EQ(ZoneId("", ".").canonicalName(), ".");
    EXPECT_EQ(ZoneId("", "Example.COM").canonicalName(), "example.com.");
}

// Order and equality over one table: (left, right, left < right, right < left, equals).
TEST(ZoneIdentifier, OrderAndEqualityTable) {
    struct Case {
        ZoneId a;
        ZoneId b;
        bool less;
        bool greater;
        bool equal;
    };
    const Case theCases[] = {
        // Case and the final dot do not tell zones apart.
        {ZoneId("", "Example.com"), ZoneId("", "example.com."), false, false, true},
        // An unset second name: empty, or its absolute form is the zone's name.
        {ZoneId("", "example.com.", ""), ZoneId("", "example.com.", "example.com"), false, false, true},
        {ZoneId("", "example.com.", ""), ZoneId("", "example.com.", "other.example"), true, false, false},
        // Both unset: equivalent in the order, but not equal (both non-empty, lengths differ).
        {ZoneId("", "example.com.", "example.com"), ZoneId("", "example.com.", "example.com."), false, false, false},
        {ZoneId("", "example.com.", "a.example"), ZoneId("", "example.com.", "b.example"), true, false, false},
        {ZoneId("", "z.test."), ZoneId("a", "a.test."), true, false, false},
        {ZoneId("a", "x."), ZoneId("ab", "x."), true, false, false},
        {ZoneId("ab", "x."), ZoneId("b", "x."), true, false, false},
        {ZoneId("", "a.test."), ZoneId("", "b.test."), true, false, false},
        {ZoneId("", "a.test.", "", "id1"), ZoneId("", "a.test.", "", "id2"), true, false, false},
        {ZoneId("", "a.test.", "", "id1"), ZoneId("", "a.test.", "", "id1"), false, false, true},
        // The second name is stored lower-cased.
        {ZoneId("", "a.test.", "Other.Example"), ZoneId("", "a.test.", "other.example"), false, false, true},
    };
    for (std::size_t i = 0; i < std::size(theCases); ++i) {
        const Case& c = theCases[i];
        EXPECT_EQ(c.a < c.b, c.less) << i;
        EXPECT_EQ(c.b < c.a, c.greater) << i;
        EXPECT_EQ(c.a.equals(c.b), c.equal) << i;
        EXPECT_EQ(c.b.equals(c.a), c.equal) << i;
        EXPECT_EQ(c.a != c.b, !c.equal) << i;
    }
}

TEST(ZoneIdentifier, DisplayNameAndSameZoneName) {
    EXPECT_EQ(ZoneId("internal", "example.com.", "other.example.").displayName(),
              "example.com.[internal][other.example.]");
    EXPECT_EQ(ZoneId("", "example.com.").displayName(), "example.com.");
    EXPECT_EQ(ZoneId("", "Example.com").displayName(), "Example.com.");
    EXPECT_TRUE(isSameZoneName("anything.", ""));
    EXPECT_TRUE(isSameZoneName("Example.COM.", "example.com"));
    EXPECT_FALSE(isSameZoneName("example.com", "example.com"));
}

TEST(ZoneIdentifier, NetFormRoundTripAndShortData) {
    qvDynamicNetWriter theWriter;
    theWriter << ZoneId("view1", "Example.com.", "SECOND.example.", "Z123");
    // Name first, then view, second name (as stored), provider id.
    const std::string theBytes(reinterpret_cast<const char*>(theWriter.data()), theWriter.length());
    EXPECT_EQ(theBytes, std::string("Example.com.\0view1\0second.example.\0Z123\0", 40));
    qvNetReader theReader(theWriter.data(), theWriter.length());
    ZoneId theRead;
    theReader >> theRead;
    EXPECT_EQ(theRead.name(), "Example.com.");
    EXPECT_EQ(theRead.canonicalName(), "example.com.");
    EXPECT_EQ(theRead.view(), "view1");
    EXPECT_EQ(theRead.secondName(), "second.example.");
    EXPECT_EQ(theRead.providerId(), "Z123");

    // A second name sent in upper case arrives lower-cased; data ending after the second text
    // leaves the target as it was.
    const std::string theShort("a.test.\0v\0", 10);
    qvNetReader theShortReader(theShort.data(), static_cast<std::uint32_t>(theShort.size()));
    ZoneId theTarget("keep", "keep.test.");
    EXPECT_THROW(theShortReader >> theTarget, std::out_of_range);
    EXPECT_EQ(theTarget.view(), "keep");
    EXPECT_EQ(theTarget.name(), "keep.test.");
}

}  // namespace
