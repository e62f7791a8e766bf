/*
 * Pins how the string helpers read and write hardware addresses, IPv4 and IPv6 ranges, CIDR blocks
 * and the fields of a DNS LOC record. Most tests walk a table or a list of texts and stream the
 * text into the failure message, so a failing row names itself. Outputs start with marker values
 * such as "unchanged" or 7, which shows whether a rejected input wrote to them. Ranges run both
 * ways here: text becomes a first and last address in one test, and two addresses become block
 * text in another.
 */
#include "foundation/qvStringUtils.h"

#include "foundation/qvIPAddress.h"
#include "foundation/qvIPv6.h"

#include <gtest/gtest.h>

#include <string>

namespace su = qvStringUtils;

namespace {

TEST(qvStringAddress, HardwareAddresses) {
    for (const char* theGood : {"a:b:0c", "0A:1b", "f"}) EXPECT_TRUE(su::isColonHexText(theGood)) << theGood;
    for (const char* theBad : {"abc:1", "a::b", ":a", "a:", "", "g:1", "a-b"})
        EXPECT_FALSE(su::isColonHexText(theBad)) << theBad;

    // The marker also has to vanish on success: the calls below must replace the whole text, not
    // append to it.
    std::string theText = "unchanged";
    EXPECT_TRUE(su::normalizeMACAddress("00-1a.2B3c 4d:5E", theText));
    EXPECT_EQ(theText, "00:1A:2B:3C:4D:5E");
    // The dotted form groups the twelve digits as 2, 4, 4 and 2, so it is not the usual three
    // groups of four.
    EXPECT_TRUE(su::normalizeMACAddressDotted("00-1a.2B3c 4d:5E", theText));
    EXPECT_EQ(theText, "00.1A2B.3C4D.5E");
    EXPECT_TRUE(su::normalizeMACAddress("\t001a2b3c4d5e\t", theText));
    EXPECT_EQ(theText, "00:1A:2B:3C:4D:5E");
    theText = "unchanged";
    // Twelve hex digits are needed: the first text has eleven and the second thirteen. An 0x
    // prefix is not skipped.
    for (const char* theBad : {"00:1a:2b:3c:4d:5", "00:1a:2b:3c:4d:5e:f", "00:1a:2b:3c:4d:5g", "", "0x1a2b3c4d5e6f"}) {
        EXPECT_FALSE(su::normalizeMACAddress(theBad, theText)) << theBad;
        EXPECT_FALSE(su::normalizeMACAddressDotted(theBad, theText)) << theBad;
    }
    EXPECT_EQ(theText, "unchanged");
    EXPECT_EQ(su::formatMACAddress("001a.2b3c.4d5e"), "00:1A:2B:3C:4D:5E");
    // Unlike normalizeMACAddress, this form cannot report failure, so a text it cannot read comes
    // back as it was.
    EXPECT_EQ(su::formatMACAddress("not a mac"), "not a mac");

    EXPECT_TRUE(su::equalMACAddress("00:1a:2b:3c:4d:5e", "001A-2B3C-4D5E"));
    EXPECT_TRUE(su::equalMACAddress("00:1a:2b:3c:4d:5e:", "001A-2B3C-4D5E"));
    EXPECT_TRUE(su::equalMACAddress("00:1a:2b:3c:4d:5e", "001A-2B3C-4D5E:"));
    EXPECT_FALSE(su::equalMACAddress("00:1a:2b:3c:4d:5e", "001A-2B3C-4D5F"));
    EXPECT_FALSE(su::equalMACAddress("00:1a:2b:3c:4d", "001A-2B3C-4D5E"));
    // Null counts as a text without digits, and so does one made of separators, hence the two are
    // equal.
    EXPECT_TRUE(su::equalMACAddress(nullptr, "::"));

    EXPECT_EQ(su::stripMACSeparators("00-1A.2b:3C 4d\t5E"), "001a2b3c4d5e");
    EXPECT_TRUE(su::isHexByteText("01:02:0A"));
    EXPECT_FALSE(su::isHexByteText("1:02"));
    // Separators alone are not enough; at least one pair of digits must be there.
    EXPECT_FALSE(su::isHexByteText(": -"));
}

TEST(qvStringAddress, AddressRanges) {
    // Prefixes count over 128 bits, so an IPv4 length has 96 added: /24 gives 120 and /8 gives
    // 104. A single address gives 128. A range written with a dash gives 129, one past the longest
    // real prefix, even where its ends might form a block.
    const struct {
        const char* itsText;
        const char* itsFirst;  // null: fails
        const char* itsLast;
        unsigned itsPrefix;
    } kCases[] = {
        {"10.0.0.1-10.0.0.9", "10.0.0.1", "10.0.0.9", 129},
        {" 10.0.0.1 - 10.0.0.9 ", "10.0.0.1", "10.0.0.9", 129},
        {"10.0.0.9-10.0.0.1", nullptr, nullptr, 0},
        {"0.0.0.0-10.0.0.1", "0.0.0.0", "10.0.0.1", 129},
        {"0.0.0.00-10.0.0.1", nullptr, nullptr, 0},
        {"0::0-::5", "::0", "::5", 129},
        {"::-::5", nullptr, nullptr, 0},
        {"2001:db8::5-2001:db8::9", "2001:db8::5", "2001:db8::9", 129},
        {"10.1.2.3/255.255.255.0", "10.1.2.0", "10.1.2.255", 120},
        {"10.1.2.3/24", "10.1.2.0", "10.1.2.255", 120},
        {"10.1.2.3 / 24", "10.1.2.0", "10.1.2.255", 120},
        {"10/8", "10.0.0.0", "10.255.255.255", 104},
        {"192.168.1/24", "192.168.1.0", "192.168.1.255", 120},
        {"192.168.1", "192.168.1.0", "192.168.1.0", 128},
        {"10.1.2.3/33", nullptr, nullptr, 0},
        {"10.1.2.3/0.0.0.0", nullptr, nullptr, 0},
        {"10.1.2.3/x", nullptr, nullptr, 0},
        {"10.1.2.3/", nullptr, nullptr, 0},
        {"0.0.0.0/0", "0.0.0.0", "255.255.255.255", 96},
        {"2001:db8::/32", "2001:db8::0", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", 32},
        {"2001:db8::/129", nullptr, nullptr, 0},
        {"2001:db8::/ffff::", nullptr, nullptr, 0},
        {"10.0.0.7", "10.0.0.7", "10.0.0.7", 128},
        {"2001:db8::7", "2001:db8::7", "2001:db8::7", 128},
        {"1.2.3.4.5", nullptr, nullptr, 0},
        {"bogus", nullptr, nullptr, 0},
    };
    for (const auto& theCase : kCases) {
        // The two start values differ from each other and from the addresses in the table, so a
        // write on a failing row would show.
        qvIPv6 theFirst(1, 1, 1, 1), theLast(2, 2, 2, 2);
        std::uint16_t thePrefix = 7;
        const bool theResult = su::strToAddressRange(theCase.itsText, theFirst, theLast, thePrefix);
        // This must be an ASSERT: if a row with a null itsFirst succeeded, the checks below would
        // compare a string with a null pointer.
        ASSERT_EQ(theResult, theCase.itsFirst != nullptr) << theCase.itsText;
        if (!theResult) {
            EXPECT_EQ(theFirst, qvIPv6(1, 1, 1, 1)) << theCase.itsText;
            EXPECT_EQ(thePrefix, 7u) << theCase.itsText;
            continue;
        }
        // With true, an address ending in a zero run is written with a final 0, as in
        // "2001:db8::0"; the table spells its expectations that way.
        EXPECT_EQ(theFirst.toString(true), theCase.itsFirst) << theCase.itsText;
        EXPECT_EQ(theLast.toString(true), theCase.itsLast) << theCase.itsText;
        EXPECT_EQ(thePrefix, theCase.itsPrefix) << theCase.itsText;
    }
    qvIPv6 theFirst, theLast;
    EXPECT_TRUE(su::strToAddressRange("10.0.0.0/30", theFirst, theLast));
    EXPECT_EQ(theLast.toString(true), "10.0.0.3");

    EXPECT_TRUE(su::isCIDRText("10.1.2.0/24"));
    EXPECT_FALSE(su::isCIDRText("10.1.2.3/24"));
    EXPECT_FALSE(su::isCIDRText("10.1.2.0"));
    EXPECT_FALSE(su::isCIDRText("10.1.2.0-10.1.2.255"));
    EXPECT_TRUE(su::isCIDRText("2001:DB8::0/32"));
    // The block text keeps its "::0": the form without it is not the canonical one.
    EXPECT_FALSE(su::isCIDRText("2001:db8::/32"));
}

TEST(qvStringAddress, RangeToCIDR) {
    std::string theText;
    EXPECT_TRUE(su::rangeToCIDR(qvIPAddress(10, 0, 0, 0), qvIPAddress(10, 0, 0, 255), theText));
    EXPECT_EQ(theText, "10.0.0.0/24");
    // False means only that no single block fits. The text is still written, as a dash range, so
    // callers can show it either way.
    EXPECT_FALSE(su::rangeToCIDR(qvIPAddress(10, 0, 0, 1), qvIPAddress(10, 0, 0, 2), theText));
    EXPECT_EQ(theText, "10.0.0.1-10.0.0.2");
    EXPECT_EQ(su::rangeToCIDR(qvIPAddress(10, 0, 0, 7), qvIPAddress(10, 0, 0, 7)), "10.0.0.7/32");
    // Reversed ends are neither swapped nor refused; they come out as a range in the order given.
    EXPECT_EQ(su::rangeToCIDR(qvIPAddress(10, 0, 0, 9), qvIPAddress(10, 0, 0, 0)), "10.0.0.9-10.0.0.0");

    // An IPv4 address held in a qvIPv6 still prints an IPv4 length: eight free bits give 128 - 8 =
    // 120, less 96 is 24.
    EXPECT_EQ(su::rangeToCIDR(qvIPv6(10, 0, 0, 0), qvIPv6(10, 0, 0, 255)), "10.0.0.0/24");
    EXPECT_EQ(su::rangeToCIDR(qvIPv6("2001:db8::"), qvIPv6("2001:db8::ffff")), "2001:db8::/112");
    EXPECT_EQ(su::rangeToCIDR(qvIPv6("2001:db8::1"), qvIPv6("2001:db8::1")), "2001:db8::1/128");
    EXPECT_FALSE(su::rangeToCIDR(qvIPv6("2001:db8::5"), qvIPv6("2001:db8::9"), theText));
    EXPECT_EQ(theText, "2001:db8::5-2001:db8::9");
    EXPECT_EQ(su::rangeToCIDR(qvIPRange{qvIPv6(10, 0, 0, 0), qvIPv6(10, 0, 0, 127)}), "10.0.0.0/25");

    EXPECT_EQ(su::cidrText(qvIPv6(), 0), "::/0");
    EXPECT_EQ(su::cidrText(qvIPv6("2001:db8::"), 32), "2001:db8::/32");
    EXPECT_EQ(su::cidrText(qvIPv6("2001:db8::10"), 124), "2001:db8::10/124");
    // For an IPv4 address cidrText takes the length on the 32-bit scale and prints it as given.
    // The 104 that strToAddressRange reports for the same block is on the other scale.
    EXPECT_EQ(su::cidrText(qvIPv6(10, 0, 0, 0), 8), "10.0.0.0/8");
}

TEST(qvStringAddress, IPv4Prefixes) {
    std::string theAddress;
    std::uint32_t thePrefix = 99;
    EXPECT_TRUE(su::splitIPv4Prefix("192.168.1/24", theAddress, thePrefix));
    EXPECT_EQ(theAddress, "192.168.1");
    EXPECT_EQ(thePrefix, 24u);
    // Without a slash the prefix defaults to 32; the address part is passed on as written, with no
    // missing octets filled in.
    EXPECT_TRUE(su::splitIPv4Prefix("10.1.2.3", theAddress, thePrefix));
    EXPECT_EQ(theAddress, "10.1.2.3");
    EXPECT_EQ(thePrefix, 32u);

    for (const char* theGood : {"10/8", "10.1.2.3", "10.1.2.3/32", "0/0", "192.168.1/24"})
        EXPECT_TRUE(su::isIPv4Prefix(theGood)) << theGood;
    // A short address needs a prefix, so "10.1" fails while "10/8" passes. Blanks are not trimmed,
    // as the last text shows.
    for (const char* theBad : {"10.1", "10/33", "10/x", "10/", "/8", "10./8", "10.1.2.3.4/8", "256/8", "10.*/8",
                               "1.in-addr.arpa./8", "10.1.2.3 "})
        EXPECT_FALSE(su::isIPv4Prefix(theBad)) << theBad;

    const struct {
        const char* itsText;
        const char* itsCanonical;
    } kCases[] = {
        {"192.168.1.77/24", "192.168.1.0/24"}, {"10.1.2.3", "10.1.2.3"},   {"1.2.3.4/0", "0.0.0.0/0"},
        {"10/8", "10.0.0.0/8"},                {"10.1.2.3/24", "10.1.2.0/24"}, {"10.1/24", "10.1.255.0/24"},
        {"010.1.2.3/16", "10.1.0.0/16"},       {"10.1.2.3/32", "10.1.2.3"},
    };
    for (const auto& theCase : kCases) {
        std::string theText;
        EXPECT_TRUE(su::canonicalIPv4Prefix(theCase.itsText, theText)) << theCase.itsText;
        EXPECT_EQ(theText, theCase.itsCanonical) << theCase.itsText;
    }
    std::string theText = "unchanged";
    EXPECT_FALSE(su::canonicalIPv4Prefix("10/33", theText));
    EXPECT_EQ(theText, "unchanged");
}

TEST(qvStringAddress, LOCFields) {
    // Kind 0 ends in N or S, kind 1 in E or W, each after a blank. Kind 2 is a height that may be
    // negative, while kinds 3 to 5 reject a sign. Blanks around the value pass for kind 2 but a
    // leading one fails for kind 5. Kind 6 is unknown and fails.
    const struct {
        int itsKind;
        const char* itsText;
        bool itsValid;
    } kCases[] = {
        {0, "42 21 43.952 N", true}, {0, "42 N", true},           {0, "  42 21 n", true},
        {0, "90 S ", true},          {0, "91 N", false},          {0, "42 60 N", false},
        {0, "42N", false},           {0, "42 21 43.952 E", false}, {0, "42 21 60 N", false},
        {0, "-1 N", false},          {0, "42 21 43.952 N x", false}, {0, "42 21 43.952N", false},
        {1, "71 5 6.344 W", true},   {1, "180 E", true},          {1, "181 E", false},
        {1, "71 5 6.344 N", false},  {2, "-24m", true},           {2, "0", true},
        {2, "42849672.95M", true},   {2, " 10 ", true},           {2, "42849673", false},
        {2, "-100001", false},       {2, "10mm", false},          {3, "30m", true},
        {4, "10000", true},          {5, ".5", true},             {3, "", true},
        {3, "90000001", false},      {4, "x", false},             {5, " 1", false},
        {5, "-1", false},            {0, "", false},              {6, "1", false},
    };
    for (const auto& theCase : kCases)
        EXPECT_EQ(su::isLOCField(theCase.itsKind, theCase.itsText, false), theCase.itsValid)
            << theCase.itsKind << " '" << theCase.itsText << "'";
    // The last argument lets an empty field pass for kinds that otherwise need a value; kind 3
    // accepts empty text even without it.
    EXPECT_TRUE(su::isLOCField(0, "", true));
    EXPECT_TRUE(su::isLOCField(2, "", true));
}

}  // namespace
