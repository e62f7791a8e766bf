/*
 * Checks the DNS name helpers by feeding literal names, serials and durations and comparing whole
 * results, so a change in case handling, final dots or empty labels shows up here. Validity and
 * serial rules run from tables whose rows are independent of one another. The wire and dotted
 * forms are tested as inverses in one shared buffer, where the output of one call is the input of
 * the next. Nothing carries over from one test to another.
 */
#include "dns/qvDNSNameUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(DNSNameUtils, DomainNameFlags) {
    // A DNS label holds at most 63 bytes, so these two lengths sit on either side of the limit.
    const std::string theLabel63(63, 'a');
    const std::string theLabel64(64, 'a');
    struct Case {
        std::string text;
        std::uint32_t flags;
        bool valid;
    };
    // Rows with kDomainAllowAll & ~X turn off a single permission, which proves that this flag
    // alone decides; the row after it grants just that flag. The faults no flag can excuse, such
    // as an empty label, a leading hyphen, a blank or 64 bytes in a label, are tried with
    // everything allowed.
    const Case theCases[] = {
        {"", 0, false},
        {"", kDomainAllowEmpty, true},
        {".", kDomainAllowAll & ~kDomainAllowRoot, false},
        {".", kDomainAllowRoot, true},
        {"host.example.", kDomainAllowAll & ~kDomainAllowFinalDot, false},
        {"host.example.", kDomainAllowFinalDot, true},
        {"host.example", 0, true},
        {theLabel63 + ".example", 0, true},
        {theLabel64 + ".example", kDomainAllowAll, false},
        {"*.example", kDomainAllowAll & ~kDomainAllowWildcard, false},
        {"*.example", kDomainAllowWildcard, true},
        {"a..b", kDomainAllowAll, false},
        {"-a.b", kDomainAllowAll, false},
        {"a b", kDomainAllowAll, false},
        {"_sip._tcp.example.", kDomainAllowFinalDot, true},
    };
    for (const Case& c : theCases) EXPECT_EQ(isValidDomainName(c.text, c.flags), c.valid) << c.text << " " << c.flags;
    // The text need not be NUL-terminated.
    EXPECT_TRUE(isValidDomainName(4, "host.example", 0));
}

TEST(DNSNameUtils, NextSerialWithInjectedDate) {
    const std::uint32_t today = 20240615;
    struct Case {
        std::uint32_t current;
        std::uint32_t next;
    };
    // A serial dated before today jumps to today's first number, and any other value goes up by
    // one. With ten digits, 2024061442 becomes 2024061501, while 2024061505 becomes 2024061506.
    // After 99 the step runs into the digits of the date: 2024061599 gives 2024061600. Nine-digit
    // serials keep their length, so 202406149 becomes 202406151.
    const Case theCases[] = {
        {0, today * 100 + 1},
        {today, today * 100 + 1},                // eight-digit date serial of today
        {20240101, today * 100 + 1},             // an earlier eight-digit date
        {today * 100 + 5, today * 100 + 6},
        {20240614u * 100 + 42, today * 100 + 1},  // yesterday
        {today * 100 + 99, today * 100 + 100},
        {1234, 1235},
        {202406149, today * 10 + 1},             // nine digits, yesterday
        {today * 10 + 9, today * 10 + 10},
        {20250101u * 100 + 3, 20250101u * 100 + 4},  // a future date only steps
        {4294967295u, 0},                        // wraps
    };
    for (const Case& c : theCases) EXPECT_EQ(nextSerial(c.current, today), c.next) << c.current;
    // Today's local date: the result is a ten-digit date serial above the old one.
    const std::uint32_t theNext = nextSerial(0);
    // The real date is unknown here, so only the shape is checked: ten digits starting from the
    // year 2000, ending in 01.
    EXPECT_GT(theNext, 2000000000u);
    EXPECT_EQ(theNext % 100, 1u);
}

TEST(DNSNameUtils, WireNames) {
    EXPECT_EQ(toWireName("."), "");
    // The escapes are octal on purpose: \1a is the byte 1 followed by the letter a, whereas \x1a
    // would be a single byte.
    EXPECT_EQ(toWireName("a.bc.def"), std::string("\1a\2bc\3def"));
    EXPECT_EQ(toWireName("a.bc.def."), toWireName("a.bc.def"));
    const std::string theLabel(63, 'x');
    EXPECT_EQ(static_cast<unsigned char>(toWireName(theLabel + ".test")[0]), 63u);
    // An empty label ends the conversion, so what follows the double dot is dropped.
    EXPECT_EQ(toWireName("a..b"), std::string("\1a"));

    char theBuffer[32];
    std::strcpy(theBuffer, "a.bc.");
    dottedToWireInPlace(theBuffer);
    // The explicit length 6 keeps the closing zero byte in the comparison. "a.bc." with its NUL
    // also takes 6 bytes, which is why the conversion fits in place.
    EXPECT_EQ(std::string(theBuffer, 6), std::string("\1a\2bc\0", 6));
    wireToDottedInPlace(theBuffer);
    EXPECT_STREQ(theBuffer, "a.bc.");
    std::strcpy(theBuffer, ".");
    dottedToWireInPlace(theBuffer);
    // The root name is the one that grows on the way back: one zero byte in wire form, but a dot
    // and a NUL as text.
    EXPECT_EQ(theBuffer[0], '\0');
    wireToDottedInPlace(theBuffer);
    EXPECT_STREQ(theBuffer, ".");
}

TEST(DNSNameUtils, ReverseZonesBlanksDurations) {
    // A reverse zone needs the final dot and at least one label before the suffix; letter case
    // does not matter.
    EXPECT_TRUE(isReverseZoneName("1.168.192.in-addr.arpa."));
    EXPECT_TRUE(isReverseZoneName("8.B.D.0.1.0.0.2.IP6.ARPA."));
    EXPECT_FALSE(isReverseZoneName("1.168.192.in-addr.arpa"));
    EXPECT_FALSE(isReverseZoneName("in-addr.arpa."));
    // When nothing is left after the removal, the result falls back to "name", so it is not empty.
    EXPECT_EQ(removeBlanksAndParens(" ( ) \t"), "name");
    EXPECT_EQ(removeBlanksAndParens("my zone (1).db\x80"), "myzone1.db");
    char theBuffer[256];
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit. Parts that are zero are left out, except
    // that a zero duration still yields "0 seconds".
    EXPECT_STREQ(durationToText(90061, theBuffer), "1 day, 1 hour, 1 minute, 1 second");
    EXPECT_STREQ(durationToText(7200, theBuffer), "2 hours");
    EXPECT_STREQ(durationToText(0, theBuffer), "0 seconds");
    EXPECT_STREQ(durationToText(86400, theBuffer), "1 day");
    EXPECT_STREQ(durationToText(172800, theBuffer), "2 days");
    EXPECT_STREQ(durationToText(61, theBuffer), "1 minute, 1 second");
}

TEST(DNSNameUtils, Hostmasters) {
    // The dot inside the mailbox part is escaped, since a plain one would split it into two
    // labels. The @ becomes a dot and a final dot is added if there is none.
    EXPECT_EQ(mailAddressToHostmaster("john.doe@example.com"), "john\\.doe.example.com.");
    EXPECT_EQ(mailAddressToHostmaster(".john@example.com."), ".john.example.com.");
    // Text without an @ comes back unchanged, even without a final dot.
    EXPECT_EQ(mailAddressToHostmaster("hostmaster.example.com"), "hostmaster.example.com");
    // The second argument selects the form: false expects a mail address with an @, true the
    // dotted name.
    EXPECT_TRUE(isValidHostmaster("j@example.com", false, false));
    EXPECT_FALSE(isValidHostmaster("j@example.com", true, true));
    EXPECT_FALSE(isValidHostmaster("hostmaster.example.com.", false, false));
    EXPECT_TRUE(isValidHostmaster("hostmaster.example.com.", true, false));
    EXPECT_TRUE(isValidHostmaster("john\\.doe.example.com.", true, false));
    EXPECT_TRUE(isValidHostmaster("john doe.example.com.", true, false));
    EXPECT_FALSE(isValidHostmaster("@example.com", false, false));
    EXPECT_FALSE(isValidHostmaster("a\\b@example.com", false, false));
}

TEST(DNSNameUtils, Labels) {
    EXPECT_EQ(countLabels(""), 0u);
    // The root counts as a label of its own, so a final dot adds one: "a.bc.def." has 4 labels and
    // "a.bc.def" has 3.
    EXPECT_EQ(countLabels("."), 1u);
    EXPECT_EQ(countLabels("a.bc.def."), 4u);
    EXPECT_EQ(countLabels("a.bc.def"), 3u);
    char theLabel[64];
    EXPECT_STREQ(getLabel("a.bc.def.", 1, theLabel), "bc");
    // Index 3 is the empty root label and 9 is past the end; both give an empty text, so a caller
    // cannot tell them apart by the result.
    EXPECT_STREQ(getLabel("a.bc.def.", 3, theLabel), "");
    EXPECT_STREQ(getLabel("a.bc.def.", 9, theLabel), "");
    EXPECT_EQ(getLastLabels("a.bc.def.", 0), "");
    // Counting starts at the root, so 1 gives just the dot and 2 gives "def."; a count above the
    // number of labels gives the whole name.
    EXPECT_EQ(getLastLabels("a.bc.def.", 1), ".");
    EXPECT_EQ(getLastLabels("a.bc.def.", 2), "def.");
    EXPECT_EQ(getLastLabels("a.bc.def.", 3), "bc.def.");
    EXPECT_EQ(getLastLabels("a.bc.def.", 9), "a.bc.def.");
    char theTail[32];
    EXPECT_STREQ(getLastLabels("a.bc.def.", theTail, 2), "def.");
    EXPECT_EQ(countCommonLabels("a.Example.com.", "b.example.COM."), 3u);
    EXPECT_EQ(countCommonLabels("a.b.", "a.b."), 3u);
    // Labels are compared whole: the shared ending "xample.com." must not count the first label,
    // which leaves com and the root.
    EXPECT_EQ(countCommonLabels("xample.com.", "example.com."), 2u);
    EXPECT_TRUE(sameName("Example.com", "example.COM."));
    EXPECT_FALSE(sameName("example.com", "example.org."));
    // The relative name is completed with the origin before comparing; without an origin "www"
    // stays as it is and does not match.
    EXPECT_TRUE(sameNameWithOrigin("www", "WWW.example.com.", "example.com."));
    EXPECT_FALSE(sameNameWithOrigin("www", "www.example.org.", "example.com."));
    EXPECT_FALSE(sameNameWithOrigin("www", "www.example.com.", nullptr));
}

}  // namespace
