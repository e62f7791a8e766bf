/*
 * Checks the 128-bit address class and the range type built on it, where an IPv4 address is held
 * in its mapped form, ::ffff:a.b.c.d. Tables feed texts to the reader and compare hexadecimal
 * digits, printed forms or prefix lengths, and a small helper turns literals into addresses. Tests
 * that expect an internal check to report use a fixture that captures the log; its count grows
 * during a test, so the order of statements matters there. The last test compares the class with
 * Python's ipaddress module and therefore needs an interpreter and a temporary directory.
 */
#include "support/qvLogCapture.h"
#include "foundation/qvIPv6.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The largest 64-bit count, at which rangeSize stops when the true size does not fit.
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Reads a literal that the test relies on. A bad literal marks the test as failed, but the test
// goes on with the address the reader left. EXPECT is required because GoogleTest's ASSERT macros
// return without a value and cannot be used in a function with a result.
qvIPv6 ip(const char* inText) {
    qvIPv6 theAddress;
    EXPECT_TRUE(theAddress.setFromText(inText)) << inText;
    return theAddress;
}

// Counts the internal checks that fail while a test runs. GoogleTest builds a new fixture object
// for each test, so reports from one test do not enter the count of another.
class qvIPv6Logged : public ::testing::Test {
protected:
    // Level 6 passes, so that internal checks report.
    std::size_t assertions() const { return itsCapture->count("Assertion failed."); }
    // As a member it is in place before the test body starts and is destroyed after the body ends.
    qvtest::LogCapture itsCapture;
};

TEST(qvIPv6, TextReader) {
    // A dotted tail counts as two groups: six groups before it make eight, seven make nine and
    // fail. "::" may stand for a single group, as in 1:2:3:4:5:6:7::, but not for none. Extra
    // leading zeros are allowed, so 000001 reads as 1, while 12345 does not fit a group.
    const struct {
        const char* itsText;
        const char* itsHex;  // null: the text fails and leaves zero
    } kCases[] = {
        {"2001:db8::1", "20010db8000000000000000000000001"},
        {"::", "00000000000000000000000000000000"},
        {"::1", "00000000000000000000000000000001"},
        {"1::", "00010000000000000000000000000000"},
        {"1:2:3:4:5:6:7:8", "00010002000300040005000600070008"},
        {"1:2:3:4:5:6:7::", "00010002000300040005000600070000"},
        {"::2:3:4:5:6:7:8", "00000002000300040005000600070008"},
        {"ABCD:EF01::", "abcdef01000000000000000000000000"},
        {"0001:0db8::", "00010db8000000000000000000000000"},
        {"000001::", "00010000000000000000000000000000"},
        {"::ffff:10.1.2.3", "00000000000000000000ffff0a010203"},
        {"::1.2.3.4", "00000000000000000000000001020304"},
        {"1:2:3:4:5:6:1.2.3.4", "00010002000300040005000601020304"},
        {"10.1.2.3", "00000000000000000000ffff0a010203"},
        {"3.2.1.10.in-addr.arpa.", "00000000000000000000ffff0a010203"},
        {"1:2:3:4:5:6:7:8:9", nullptr},
        {"1:2:3:4:5:6:7:8::", nullptr},
        {"1::2::3", nullptr},
        {":::", nullptr},
        {"1:2:3:4:5:6:7:", nullptr},
        {":1::", nullptr},
        {":", nullptr},
        {"12345::", nullptr},
        {"1:2:3:4:5:6:7", nullptr},
        {"::ffff:1.2.3.04", nullptr},
        {"::ffff:1.2.3", nullptr},
        {"::ffff:1.2.3.4.5", nullptr},
        {"::ffff:1.2.3.256", nullptr},
        {"1:2:3:4:5:6:7:1.2.3.4", nullptr},
        {"::ffff:4.3.2.1.in-addr.arpa.", nullptr},
        {"fe80::1%eth0", nullptr},
        {"[::1]", nullptr},
        {"::1 ", nullptr},
        {"g::", nullptr},
        {"010.1.2.3", nullptr},
        {"", nullptr},
        {"ip6.arpa.", nullptr},
    };
    for (const auto& theCase : kCases) {
        qvIPv6 theAddress(1, 2, 3, 4);
        EXPECT_EQ(theAddress.setFromText(theCase.itsText), theCase.itsHex != nullptr) << theCase.itsText;
        // Raw digits keep this test independent of how addresses are printed. "::" and a failure
        // give the same 32 zeros, and the result checked above tells them apart.
        EXPECT_EQ(theAddress.toHex(), theCase.itsHex ? theCase.itsHex : std::string(32, '0')) << theCase.itsText;
    }
    qvIPv6 theNull(1, 2, 3, 4);
    // Null reads as the zero address with success, unlike the empty string in the table, which
    // fails.
    EXPECT_TRUE(theNull.setFromText(nullptr));
    EXPECT_TRUE(theNull.isZero());
}

TEST_F(qvIPv6Logged, ReverseNames) {
    const std::string theName = "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa.";
    // A full name has 32 digits, lowest first, each followed by a dot, and then the 9 characters
    // of "ip6.arpa.": 64 + 9 = 73.
    ASSERT_EQ(theName.size(), 73u);
    EXPECT_EQ(ip(theName.c_str()).toString(true), "2001:db8::1");
    std::string theUpper = theName;
    // Digits stand at the even positions, so 50 and 52 are the b and d of 0db8. Upper case must
    // read the same, in the digits and, further down, in the suffix.
    theUpper[50] = 'B';
    theUpper[52] = 'D';
    EXPECT_EQ(ip(theUpper.c_str()).toString(true), "2001:db8::1");
    EXPECT_EQ(ip("1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.B.D.0.1.0.0.2.IP6.ARPA.").toString(true),
              "2001:db8::1");
    // Has to come before the mapped name below, which raises the count to one.
    EXPECT_EQ(assertions(), 0u);
    EXPECT_EQ(ip("2001:db8::1").getArpaFormat(), theName);

    // A zone name, not an address: zero and success.
    qvIPv6 theZone(1, 2, 3, 4);
    // Eight digits name a whole /32 block. The nonzero start value proves that zero is really
    // written. The bare "ip6.arpa." in the reader table fails instead.
    EXPECT_TRUE(theZone.setFromText("8.b.d.0.1.0.0.2.ip6.arpa."));
    EXPECT_TRUE(theZone.isZero());
    // A character out of place in a full-length name.
    std::string theBad = theName;
    // Position 10 is even and needs a hexadecimal digit; position 11 is odd and needs a dot.
    theBad[10] = 'g';
    EXPECT_FALSE(qvIPv6().setFromText(theBad.c_str()));
    theBad = theName;
    theBad[11] = '-';
    EXPECT_FALSE(qvIPv6().setFromText(theBad.c_str()));

    // The nibble name of a mapped address reads, with a note that it is not its own name.
    const qvIPv6 theMapped = ip("b.0.1.0.0.0.a.0.f.f.f.f.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa.");
    // The first eight digits, b.0.1.0.0.0.a.0, read backwards are 0a00010b, which is 10.0.1.11.
    EXPECT_EQ(theMapped.toString(true), "10.0.1.11");
    EXPECT_EQ(assertions(), 1u);

    // A mapped address is written under the IPv4 suffix, which is why reading its nibble name is
    // worth a report.
    EXPECT_EQ(qvIPv6(192, 0, 2, 1).getArpaFormat(), "1.2.0.192.in-addr.arpa.");
    std::string theLoopbackName = "1";
    // Adds 31 zeros to the leading 1 and so reaches the 32 digits of a full name.
    for (int theNibble = 1; theNibble < 32; ++theNibble) theLoopbackName += ".0";
    EXPECT_EQ(ip("::1").getArpaFormat(), theLoopbackName + ".ip6.arpa.");
}

TEST(qvIPv6, TextOutput) {
    // The last group is printed even when it is zero, so "::" gives "::0". A run at the end
    // therefore has one group less to shorten: 1:2:3:4:5:6:0:0 has a single one left and stays
    // whole, as lone zero groups do. Of two equal runs the right one is shortened.
    const struct {
        const char* itsText;
        const char* itsCompressed;  // both flags set
    } kCases[] = {
        {"::", "::0"},
        {"::1", "::1"},
        {"1::", "1::0"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8:0:0:1::1"},
        {"fe80::1:0:0:0", "fe80:0:0:0:1::0"},
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
        {"1:2:3:4:5:6:0:0", "1:2:3:4:5:6:0:0"},
        {"0:1:2:3:4:5:6:7", "0:1:2:3:4:5:6:7"},
        {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
        {"0:0:1:2:3:4:5:6", "::1:2:3:4:5:6"},
        {"1:2:3:4:5:0:0:6", "1:2:3:4:5::6"},
        {"::ffff:1.2.3.4", "::ffff:102:304"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    for (const auto& theCase : kCases) {
        const qvIPv6 theAddress = ip(theCase.itsText);
        EXPECT_EQ(theAddress.toString(true, true), theCase.itsCompressed) << theCase.itsText;
        // Every printed form reads back as the same address.
        EXPECT_EQ(qvIPv6(theAddress.toString(true, true)), theAddress) << theCase.itsText;
        EXPECT_EQ(qvIPv6(theAddress.toString(false, false)), theAddress) << theCase.itsText;
        EXPECT_EQ(qvIPv6(theAddress.toString(true, false)), theAddress) << theCase.itsText;
    }
    const qvIPv6 theAddress = ip("2001:db8::1");
    // The flags work independently: the first shortens a run of zero groups, the second drops
    // leading zeros inside a group.
    EXPECT_EQ(theAddress.toString(false, false), "2001:0db8:0000:0000:0000:0000:0000:0001");
    EXPECT_EQ(theAddress.toString(false, true), "2001:db8:0:0:0:0:0:1");
    EXPECT_EQ(theAddress.toString(true, false), "2001:0db8::0001");
    // With one argument a mapped address prints dotted whatever the flag says. With both arguments
    // it prints as groups, as the ::ffff:102:304 row above shows.
    EXPECT_EQ(ip("::ffff:10.1.2.3").toString(true), "10.1.2.3");
    EXPECT_EQ(ip("::ffff:10.1.2.3").toString(false), "10.1.2.3");
    EXPECT_EQ(ip("::").toString(true), "::0");
    EXPECT_EQ(theAddress.toQuotedHex(), "'20010db8000000000000000000000001'");
    std::ostringstream theStream;
    theAddress.writeQuotedHex(theStream);
    EXPECT_EQ(theStream.str(), theAddress.toQuotedHex());
    // Eight groups of four digits and seven colons make 39 characters, and the NUL makes 40.
    char theLongest[40];
    EXPECT_EQ(std::string(ip("1111:2222:3333:4444:5555:6666:7777:8888").toText(theLongest, false, false)).size(), 39u);
}

TEST(qvIPv6, ConversionsAndPredicates) {
    EXPECT_EQ(qvIPv6::fromString("2001:db8::5").toString(true), "2001:db8::5");
    EXPECT_THROW(qvIPv6::fromString(""), std::invalid_argument);
    EXPECT_THROW(qvIPv6::fromString("0.0.0.0"), std::invalid_argument);
    EXPECT_THROW(qvIPv6::fromString("::"), std::invalid_argument);
    try {
        qvIPv6::fromString("bogus");
        ADD_FAILURE();
    } catch (const std::invalid_argument& theError) {
        EXPECT_STREQ(theError.what(), "Trying to convert string to qvIPv6: bogus");
    }
    EXPECT_EQ(qvIPv6::fromHex("20010DB8000000000000000000000001").toString(true), "2001:db8::1");
    // One text is too short, one too long, one contains an x and one is empty. Upper-case digits
    // are fine, as the line above shows.
    for (const char* theBad : {"20010db800000000000000000000001", "20010db80000000000000000000000011",
                               "20010db8000000000000000000000x01", ""})
        EXPECT_THROW(qvIPv6::fromHex(theBad), std::invalid_argument) << theBad;

    const qvIPv6 theMapped(qvIPAddress(10, 1, 2, 3));
    EXPECT_TRUE(theMapped.isIPv4());
    EXPECT_EQ(theMapped.toIPv4(), qvIPAddress(10, 1, 2, 3));
    EXPECT_EQ(theMapped, qvIPv6(10, 1, 2, 3));
    std::vector<qvIPv6> theList;
    // Both helpers append. Going back, the 2001:db8::1 entry is skipped without an error, so three
    // entries yield two and the positions in the two lists need not match.
    qvIPv6::appendMapped({qvIPAddress(1, 2, 3, 4), qvIPAddress(5, 6, 7, 8)}, theList);
    theList.push_back(ip("2001:db8::1"));
    std::vector<qvIPAddress> theIPv4;
    qvIPv6::appendIPv4(theList, theIPv4);
    ASSERT_EQ(theIPv4.size(), 2u);
    EXPECT_EQ(theIPv4[1].toString(), "5.6.7.8");

    EXPECT_FALSE(qvIPv6().isSet());
    EXPECT_FALSE(qvIPv6(0, 0, 0, 0).isSet());
    EXPECT_TRUE(qvIPv6(0, 0, 0, 1).isSet());
    EXPECT_TRUE(ip("::1").isLoopback());
    EXPECT_TRUE(qvIPv6(127, 0, 0, 1).isLoopback());
    EXPECT_FALSE(qvIPv6(127, 0, 0, 2).isLoopback());
    EXPECT_FALSE(ip("::2").isLoopback());
    // Here ffff is the fifth group; a mapped address has it in the sixth.
    EXPECT_FALSE(ip("::ffff:0:0:1").isIPv4());
    EXPECT_LT(ip("::ffff:10.0.0.255"), ip("::ffff:10.0.1.0"));
    // The highest IPv4 address sorts below the first address whose upper 64 bits are not zero, so
    // the upper half must be compared first.
    EXPECT_LT(ip("::ffff:255.255.255.255"), ip("::1:0:0:0:0"));
}

TEST_F(qvIPv6Logged, PrefixesAndMasks) {
    const qvIPv6 theMapped(10, 1, 2, 3);
    // Lengths count all 128 bits, so an IPv4 /24 is 96 + 24 = 120 and raises no report.
    EXPECT_EQ(theMapped.firstAddressOfPrefix(120).toString(true), "10.1.2.0");
    EXPECT_EQ(assertions(), 0u);
    EXPECT_EQ(theMapped.firstAddressOfPrefix(24).toString(true), "10.1.2.0");
    // The length 24 on a mapped address was taken as an IPv4 length. The result equals that of
    // 120, but the call leaves one report in the log.
    EXPECT_EQ(assertions(), 1u);
    EXPECT_EQ(theMapped.lastAddressOfPrefix(24).toString(true), "10.1.2.255");
    EXPECT_EQ(theMapped.firstAddressOfPrefix(40), theMapped);  // an IPv4 length of 40 is beyond it
    EXPECT_EQ(theMapped.firstAddressOfPrefix(0).toString(true), "0.0.0.0");
    EXPECT_EQ(theMapped.lastAddressOfPrefix(96).toString(true), "255.255.255.255");
    EXPECT_EQ(theMapped.firstAddressOfPrefix(128), theMapped);
    EXPECT_EQ(ip("2001:db8::1").lastAddressOfPrefix(64).toString(true), "2001:db8::ffff:ffff:ffff:ffff");
    // 36 = 32 + 4, so only the first digit of abcd is kept, which leaves a000.
    EXPECT_EQ(ip("2001:db8:abcd::1").firstAddressOfPrefix(36).toString(true), "2001:db8:a000::0");
    EXPECT_EQ(ip("2001:db8:abcd::1").lastAddressOfPrefix(0).toString(true), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");

    // 129 stands for a range that is not one block, such as one that starts at ::1 or stops one
    // short at fffe. The range up to ::1:ffff has 0x20000 addresses, which is 2 to the 17th, and
    // 128 - 17 = 111.
    const struct {
        const char* itsStart;
        const char* itsEnd;
        unsigned itsLength;
    } kBlocks[] = {
        {"2001:db8::", "2001:db8::ffff", 112},
        {"::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 0},
        {"::ffff:0:0", "::ffff:ffff:ffff", 96},
        {"2001:db8::1", "2001:db8::ffff", 129},
        {"2001:db8::1", "2001:db8::1", 128},
        {"2001:db8::ffff", "2001:db8::", 129},
        {"2001:db8::", "2001:db8::1:ffff", 111},
        {"2001:db8::", "2001:db8::fffe", 129},
    };
    for (const auto& theCase : kBlocks)
        EXPECT_EQ(ip(theCase.itsStart).getCIDRPrefixLength(ip(theCase.itsEnd)), theCase.itsLength)
            << theCase.itsStart << " " << theCase.itsEnd;

    const struct {
        const char* itsMask;
        unsigned itsLength;
    } kMasks[] = {{"ffff:ffff:ffff:ffff::", 64}, {"ff00:ff00::", 129},   {"255.255.255.0", 120}, {"0.0.0.0", 96},
                  {"255.255.0.255", 129},        {"::", 0},              {"fe00::", 7},
                  {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 128}};
    for (const auto& theCase : kMasks)
        EXPECT_EQ(ip(theCase.itsMask).maskToPrefixLength(), theCase.itsLength) << theCase.itsMask;

    EXPECT_EQ(qvIPv6::broadcastAddress(qvIPv6(10, 1, 2, 3), qvIPv6(255, 255, 255, 0)).toString(true), "10.1.2.255");
    // The earlier lines already left reports, so the check compares with a saved count. An IPv4
    // mask on an IPv6 address must add exactly one.
    const std::size_t theBefore = assertions();
    qvIPv6::broadcastAddress(ip("2001:db8::1"), qvIPv6(255, 255, 255, 0));
    EXPECT_EQ(assertions(), theBefore + 1);
}

TEST(qvIPv6, Arithmetic) {
    // A mapped address wraps inside the IPv4 space: the carry from the low 32 bits must not reach
    // the ffff group, or the result would no longer be mapped.
    EXPECT_EQ(ip("::ffff:255.255.255.255").increment(1).toString(false, true), "0:0:0:0:0:ffff:0:0");
    // Other addresses carry from the lower 64 bits into the upper ones, which makes the fourth
    // group 1.
    EXPECT_EQ(ip("::ffff:ffff:ffff:ffff").increment(1).toString(true, true), "0:0:0:1::0");
    // A negative count steps the other way: 0x100 is 256, so the result is zero.
    EXPECT_EQ(ip("::100").increment(-256).toString(true, true), "::0");
    EXPECT_EQ(qvIPv6(1, 2, 3, 0).decrement(256).toString(true), "1.2.2.0");
    EXPECT_EQ(qvIPv6(0, 0, 0, 0).decrement(1).toString(true), "255.255.255.255");
    EXPECT_EQ(ip("::").decrement(1).toString(true), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    EXPECT_EQ(ip("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff").increment(1), qvIPv6());
    // The borrow crosses the middle of the address and takes the 1 from the first group.
    EXPECT_EQ(ip("1::").decrement(1).toString(true), "0:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    // The extreme counts are exact.
    EXPECT_EQ(ip("::").increment(std::numeric_limits<int>::max()).toString(true), "::7fff:ffff");
    // The smallest int has no positive counterpart in int, so negating it there would overflow.
    // Exact arithmetic gives 0x80000000 + 0x80000000 = 0x100000000, printed as ::1:0:0.
    EXPECT_EQ(ip("::8000:0").decrement(std::numeric_limits<int>::min()).toString(true), "::1:0:0");
    EXPECT_EQ(ip("::8000:0").increment(std::numeric_limits<int>::min()).toString(true), "::0");
}

TEST(qvIPv6, RangeSizeAndOverlap) {
    // Both ends count: 0x10 - 1 + 1 = 16.
    EXPECT_EQ(ip("::1").rangeSize(ip("::10")), 16u);
    EXPECT_EQ(ip("::1").rangeSize(ip("::1")), 1u);
    // The true size is 2 to the 64th, one more than the type holds, so the result stops at the
    // maximum. The next line reaches the same value exactly, and the one after it shows that sizes
    // below it are not rounded.
    EXPECT_EQ(ip("::").rangeSize(ip("::ffff:ffff:ffff:ffff")), kMax64);
    EXPECT_EQ(ip("::1").rangeSize(ip("::ffff:ffff:ffff:ffff")), kMax64);
    EXPECT_EQ(ip("::2").rangeSize(ip("::ffff:ffff:ffff:ffff")), kMax64 - 1);
    EXPECT_EQ(ip("1::").rangeSize(ip("2::")), kMax64);
    // A reversed range is empty, also when the upper halves differ.
    EXPECT_EQ(ip("::10").rangeSize(ip("::1")), 0u);
    EXPECT_EQ(ip("2::").rangeSize(ip("1::")), 0u);
    EXPECT_EQ(qvIPv6(10, 0, 0, 0).rangeSize(qvIPv6(10, 0, 0, 255)), 256u);
    // This form takes 64-bit halves as bytes, highest first: 0x104 - 5 + 1 = 260 - 5 + 1 = 256.
    const std::uint8_t theLow[8] = {0, 0, 0, 0, 0, 0, 0, 5};
    const std::uint8_t theHigh[8] = {0, 0, 0, 0, 0, 0, 1, 4};
    EXPECT_EQ(qvIPv6::rangeSize(theLow, theHigh), 256u);
    EXPECT_EQ(qvIPv6::rangeSize(theHigh, theLow), 0u);

    EXPECT_TRUE(qvIPv6::rangesOverlap(ip("::1"), ip("::10"), ip("::10"), ip("::20")));
    EXPECT_FALSE(qvIPv6::rangesOverlap(ip("::1"), ip("::f"), ip("::10"), ip("::20")));
    EXPECT_TRUE(qvIPv6::rangesOverlap(ip("::1"), ip("::30"), ip("::10"), ip("::20")));
}

TEST(qvIPv6, ExpandRange) {
    std::vector<qvIPv6> theList;
    // The end is the top of the IPv4 space, where one more step wraps to 0.0.0.0. A loop that runs
    // while the address is not above the end would not stop here.
    qvIPv6(255, 255, 255, 250).expandRange(qvIPv6(255, 255, 255, 255), theList, 100);
    ASSERT_EQ(theList.size(), 6u);
    EXPECT_EQ(theList.back().toString(true), "255.255.255.255");

    theList.clear();
    ip("ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe")
        .expandRange(ip("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), theList, 2);
    // The same edge at the top of all 128 bits. It also shows that a range as large as the limit
    // is allowed.
    EXPECT_EQ(theList.size(), 2u);

    theList.clear();
    ip("::10").expandRange(ip("::1"), theList, 100);
    EXPECT_TRUE(theList.empty());

    // Past the limit nothing is appended: an IPv6 /64 never reaches memory.
    theList.assign(1, qvIPv6());
    try {
        ip("2001:db8::").expandRange(ip("2001:db8::ffff:ffff:ffff:ffff"), theList, 1000000);
        ADD_FAILURE();
    } catch (const qvException& theError) {
        // The message must name both ends so that a reader of the error can tell which range was
        // refused.
        EXPECT_NE(std::string(theError.what()).find("2001:db8::0 - 2001:db8::ffff:ffff:ffff:ffff"), std::string::npos)
            << theError.what();
    }
    EXPECT_EQ(theList.size(), 1u);
    // The range has ten addresses, so a limit of 9 throws and 10 passes.
    EXPECT_THROW(qvIPv6(10, 0, 0, 0).expandRange(qvIPv6(10, 0, 0, 9), theList, 9), qvException);
    EXPECT_NO_THROW(qvIPv6(10, 0, 0, 0).expandRange(qvIPv6(10, 0, 0, 9), theList, 10));
    // One old entry and ten new ones. The limit applies to the range alone and not to what the
    // list already holds.
    EXPECT_EQ(theList.size(), 11u);

    // A mapped start stops at the top of the IPv4 space instead of wrapping round for ever.
    theList.clear();
    qvIPv6(255, 255, 255, 254).expandRange(ip("::1:0:0:0"), theList, 10);
    EXPECT_EQ(theList.size(), 2u);

    theList.clear();
    qvIPv6(10, 0, 0, 1).expandRange(3, theList, 10);
    ASSERT_EQ(theList.size(), 3u);
    EXPECT_EQ(theList[2].toString(true), "10.0.0.3");
    theList.clear();
    qvIPv6(10, 0, 0, 1).expandRange(0, theList, 10);
    qvIPv6(10, 0, 0, 1).expandRange(-5, theList, 10);
    qvIPv6(255, 255, 255, 255).expandRange(2, theList, 10);  // the end would wrap
    EXPECT_TRUE(theList.empty());
    // A count above the limit throws, in contrast to zero, negative and wrapping counts, which
    // append nothing and raise no error.
    EXPECT_THROW(qvIPv6(10, 0, 0, 1).expandRange(11, theList, 10), qvException);
}

TEST_F(qvIPv6Logged, CIDRTextsAndRanges) {
    std::string theText = "unchanged";
    // For IPv4 ends the text shows the IPv4 length, 120 - 96 = 24, and a single address gets /32.
    EXPECT_TRUE(qvIPv6(10, 0, 0, 0).toCIDRText(qvIPv6(10, 0, 0, 255), theText));
    EXPECT_EQ(theText, "10.0.0.0/24");
    EXPECT_TRUE(ip("2001:db8::").toCIDRText(ip("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"), theText));
    EXPECT_EQ(theText, "2001:db8::0/32");
    EXPECT_TRUE(qvIPv6(10, 0, 0, 4).toCIDRText(qvIPv6(10, 0, 0, 4), theText));
    EXPECT_EQ(theText, "10.0.0.4/32");
    theText = "unchanged";
    EXPECT_FALSE(qvIPv6(10, 0, 0, 1).toCIDRText(qvIPv6(10, 0, 0, 2), theText));
    EXPECT_FALSE(qvIPv6(0, 0, 0, 0).toCIDRText(qvIPv6(0, 0, 0, 255), theText));  // a start that is not set
    EXPECT_FALSE(qvIPv6(10, 0, 0, 9).toCIDRText(qvIPv6(10, 0, 0, 0), theText));
    EXPECT_EQ(theText, "unchanged");

    // The extra parentheses are needed because the preprocessor does not treat braces as grouping
    // and would split the macro argument at the comma between the ends.
    EXPECT_EQ((qvIPRange{qvIPv6(10, 0, 0, 1), qvIPv6(10, 0, 0, 2)}).toString(), "10.0.0.1 - 10.0.0.2");
    EXPECT_EQ((qvIPRange{qvIPv6(10, 0, 0, 0), qvIPv6(10, 0, 0, 255)}).toString(), "10.0.0.0/24");
    EXPECT_EQ((qvIPRange{ip("2001:db8::5"), ip("2001:db8::9")}).toString(), "2001:db8::5 - 2001:db8::9");
    EXPECT_EQ(assertions(), 0u);

    EXPECT_TRUE((qvIPRange{qvIPv6(0, 0, 0, 0), qvIPv6(10, 0, 0, 1)}).valid());
    EXPECT_FALSE((qvIPRange{qvIPv6(10, 0, 0, 1), qvIPv6()}).valid());
    EXPECT_FALSE((qvIPRange{qvIPv6(10, 0, 0, 1), ip("2001:db8::1")}).valid());
    EXPECT_FALSE((qvIPRange{qvIPv6(10, 0, 0, 2), qvIPv6(10, 0, 0, 1)}).valid());
    // An invalid range is reported and printed all the same.
    EXPECT_EQ((qvIPRange{qvIPv6(10, 0, 0, 2), qvIPv6(10, 0, 0, 1)}).toString(), "10.0.0.2 - 10.0.0.1");
    EXPECT_EQ(assertions(), 1u);
}

// Prefix arithmetic, reverse names, full texts and the reading of the usual text forms,
// checked against Python's ipaddress module on random addresses. Where the two deliberately
// differ (compression picks the rightmost run here, mapped addresses print dotted and reverse
// under in-addr.arpa, names end in a dot, groups may carry more than four digits) the
// comparison sticks to what both define alike.
TEST(qvIPv6, AgreesWithPythonIpaddress) {
    qvtest::TempDir theDir;
    const std::string theScript = theDir.file("oracle.py");
    // The fixed seed repeats the same addresses under one Python version. The four kinds take
    // turns: random values, mapped IPv4, groups that are often zero to exercise compression, and
    // values with an empty lower half. Each output line has six fields without inner spaces, in
    // the order in which the loop below reads them.
    qvtest::writeFile(theScript, R"PY(
import ipaddress, random
random.seed(20240611)
for i in range(400):
    kind = i % 4
    if kind == 0:
        value = random.getrandbits(128)
    elif kind == 1:
        value = (0xffff << 32) | random.getrandbits(32)
    elif kind == 2:
        groups = [random.choice([0, 0, random.getrandbits(16)]) for _ in range(8)]
        value = int.from_bytes(b''.join(g.to_bytes(2, 'big') for g in groups), 'big')
    else:
        value = random.getrandbits(64) << 64
    a = ipaddress.IPv6Address(value)
    if a.ipv4_mapped is not None:
        length = 96 + random.randint(0, 32)
        reverse = a.ipv4_mapped.reverse_pointer + '.'
    else:
        length = random.randint(0, 128)
        reverse = a.reverse_pointer + '.'
    net = ipaddress.IPv6Network((value, length), strict=False)
    print(a.compressed, a.exploded, length, net.network_address.exploded,
          net.broadcast_address.exploded, reverse)
)PY");
    // The start value is not zero, so a status that was not filled in cannot pass for success.
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand(std::string(qvtest::systemPython()) + " " + theScript, &theStatus);
    ASSERT_EQ(theStatus, 0);
    std::istringstream theLines(theOutput);
    std::string theCompressed, theExploded, theFirst, theLast, theReverse;
    unsigned theLength = 0;
    int theCount = 0;
    while (theLines >> theCompressed >> theExploded >> theLength >> theFirst >> theLast >> theReverse) {
        ++theCount;
        const qvIPv6 theAddress = ip(theCompressed.c_str());
        EXPECT_EQ(theAddress, ip(theExploded.c_str())) << theExploded;
        EXPECT_EQ(theAddress.toString(false, false), theExploded);
        EXPECT_EQ(qvIPv6(theAddress.toString(true, true)), theAddress) << theExploded;
        EXPECT_EQ(theAddress.getArpaFormat(), theReverse) << theExploded;
        EXPECT_EQ(qvIPv6(theReverse), theAddress) << theReverse;
        const auto thePrefix = static_cast<std::uint16_t>(theLength);
        // Mapped addresses come with lengths from 96 up, so the reading of short lengths as IPv4
        // lengths does not come into play here.
        const qvIPv6 theBlockFirst = theAddress.firstAddressOfPrefix(thePrefix);
        const qvIPv6 theBlockLast = theAddress.lastAddressOfPrefix(thePrefix);
        EXPECT_EQ(theBlockFirst.toString(false, false), theFirst) << theExploded << "/" << theLength;
        EXPECT_EQ(theBlockLast.toString(false, false), theLast) << theExploded << "/" << theLength;
        // Going from the two ends back to the length checks both block functions together, since
        // an error in either end would change it.
        EXPECT_EQ(theBlockFirst.getCIDRPrefixLength(theBlockLast), theLength) << theExploded << "/" << theLength;
    }
    // The loop ends quietly at the first line it cannot read. Without this count, empty or broken
    // output would pass with few comparisons or none.
    EXPECT_EQ(theCount, 400);
}

}  // namespace
