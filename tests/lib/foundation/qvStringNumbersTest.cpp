/*
 * Pins how the qvStringUtils helpers turn text into integers, doubles, booleans, durations and
 * enum codes, and how they format hex and compare number-like text. Several tests walk a local
 * table of inputs and expected results and stream the input into the message, so a failing row
 * names itself. Failures are checked as closely as successes, because many readers still write
 * their output when they return false. Outputs are therefore preset to a known value before the
 * call, which shows whether they were written. The tests share two constants and no changing
 * state, so they can run in any order.
 */
#include "foundation/qvStringUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace su = qvStringUtils;

namespace {

// Preset for 64-bit outputs. No row expects this pattern as a parsed number, so finding it after a
// call means the reader did not write. A preset of 0 would not do, because a text such as "+"
// really does store 0.
constexpr std::uint64_t kUnset64 = 0x5555555555555555ull;

// Failures come in two kinds. If the first character is neither a digit nor a plus, the output
// stays untouched. Once past that check the value read so far is stored even though the result is
// false: "12ab" returns false and leaves 12.
TEST(qvStringNumbers, UInt64IsStrictAtTheEdge) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t out;  // kUnset64: not written
    };
    // In "+-1" the plus passes the first-character check, but no digit follows, so 0 is stored.
    // "-1" is refused at its first character and stores nothing.
    const Case theCases[] = {
        {"18446744073709551615", true, 18446744073709551615ull},
        {"18446744073709551616", false, 18446744073709551615ull},  // range error keeps the clamp
        {"99999999999999999999999", false, 18446744073709551615ull},
        {"0", true, 0},
        {"007", true, 7},
        {"+80", true, 80},
        {"-1", false, kUnset64},
        {" 1", false, kUnset64},
        {"", false, kUnset64},
        {"+", false, 0},
        {"1 ", false, 1},
        {"1,000", false, 1},
        {"0x10", false, 0},
        {"12ab", false, 12},
        {"+-1", false, 0},
    };
    for (const Case& c : theCases) {
        // Declared inside the loop so that each row starts from the preset. A value left by the
        // row before could otherwise pass for a write.
        std::uint64_t theValue = kUnset64;
        EXPECT_EQ(su::strToUInt64(c.text, theValue), c.ok) << c.text;
        EXPECT_EQ(theValue, c.out) << c.text;
    }
    // The cast gives the null the type of a C string, so the call does not depend on how overload
    // resolution treats a bare nullptr. A null text must be refused without touching the output.
    std::uint64_t theValue = kUnset64;
    EXPECT_FALSE(su::strToUInt64(static_cast<const char*>(nullptr), theValue));
    EXPECT_EQ(theValue, kUnset64);
    // A zero byte inside a string is junk, not an end.
    EXPECT_FALSE(su::strToUInt64(std::string("12\0" "3", 4), theValue));
    EXPECT_TRUE(su::strToUInt64(std::string("123"), theValue));
    EXPECT_EQ(theValue, 123u);
}

// The decimal readers give what the C library conversions give, outputs of failures included.
TEST(qvStringNumbers, DecimalReadersAgreeWithTheCLibrary) {
    // The fixed texts sit on both sides of the 64-bit limits. 18446744073709551616 goes over at
    // the last digit added, while 184467440737095516150 is the unsigned maximum times ten. The
    // long run of zeros shows that length alone is no overflow.
    std::vector<std::string> theTexts = {
        "18446744073709551615", "18446744073709551616", "18446744073709551620", "184467440737095516150",
        "9223372036854775807",  "9223372036854775808",  "-9223372036854775808", "-9223372036854775809",
        "-92233720368547758080", "+0", "-0", "00000000000000000000000000001", "+", "-", "", "1-", "12 ",
    };
    // A fixed seed gives the same sequence on every run, since the standard defines the output of
    // mt19937. A text that fails once can therefore be reproduced.
    std::mt19937 theRandom(20251113);
    // A quarter of the characters come from this set, and 4 of its 15 entries are not digits, so
    // about one character in 15 is junk. A 20-character text is then all digits roughly one time
    // in four, enough to exercise both overflow and early stops.
    const std::string theAlphabet = "0123456789+-x 9";
    for (int i = 0; i < 20000; ++i) {
        std::string theText;
        // Lengths run from 0 to 22. The largest unsigned 64-bit value has 20 digits, so the range
        // covers the empty text, ordinary numbers and sure overflows.
        const int theLength = static_cast<int>(theRandom() % 23);
        for (int k = 0; k < theLength; ++k) {
            // Mostly digits, so that long texts reach the 64-bit edge.
            theText += theRandom() % 4 ? static_cast<char>('0' + theRandom() % 10)
                                       : theAlphabet[theRandom() % theAlphabet.size()];
        }
        theTexts.push_back(theText);
    }
    for (const std::string& theText : theTexts) {
        const char* t = theText.c_str();
        {
            // strtoull by itself would skip leading blanks and accept a minus, so the
            // first-character rule is applied here before it is called. When that rule refuses the
            // text, theOracle keeps the preset and the reader must have left its output alone too.
            std::uint64_t theOracle = kUnset64;
            bool theOracleOk = false;
            if (su::isDigit(*t) || *t == '+') {
                char* theEnd = nullptr;
                // strtoull sets errno on a range error but does not clear it on success. Without
                // this reset, one overflowing text would make the good texts after it look like
                // failures.
                errno = 0;
                theOracle = std::strtoull(t, &theEnd, 10);
                // The whole text must be consumed without a range error. For "12 " the value 12 is
                // kept, but theEnd points at the blank, so the expected result is false. On
                // overflow the oracle holds the clamped maximum, which the reader must store as
                // well.
                theOracleOk = errno == 0 && *theEnd == 0 && theEnd != t;
            }
            std::uint64_t theValue = kUnset64;
            // ASSERT ends the test at the first mismatch, so one broken rule does not report
            // thousands of texts.
            ASSERT_EQ(su::strToUInt64(t, theValue), theOracleOk) << theText;
            ASSERT_EQ(theValue, theOracle) << theText;
        }
        {
            // The signed reader also lets a leading minus through. strtoll clamps towards the
            // sign: "-9223372036854775809" gives the minimum together with a range error, and the
            // reader has to match both.
            std::int64_t theOracle = 42;
            bool theOracleOk = false;
            if (su::isDigit(*t) || *t == '+' || *t == '-') {
                char* theEnd = nullptr;
                errno = 0;
                theOracle = std::strtoll(t, &theEnd, 10);
                theOracleOk = errno == 0 && *theEnd == 0 && theEnd != t;
            }
            std::int64_t theValue = 42;
            ASSERT_EQ(su::strToInt64(t, theValue), theOracleOk) << theText;
            ASSERT_EQ(theValue, theOracle) << theText;
        }
    }
}

// Outside base 10 the first-character rule is dropped and the conversion behaves like strtoull:
// blanks are skipped, base 16 takes an optional 0x, and a minus wraps around, so "-1" becomes the
// maximum. " 17" in base 8 is 1 * 8 + 7 = 15.
TEST(qvStringNumbers, UInt64OtherBasesUseThePlatformRules) {
    std::uint64_t theValue = 0;
    EXPECT_TRUE(su::strToUInt64("ff", theValue, 16));
    EXPECT_EQ(theValue, 255u);
    EXPECT_TRUE(su::strToUInt64("0xFF", theValue, 16));
    EXPECT_EQ(theValue, 255u);
    EXPECT_TRUE(su::strToUInt64(" 17", theValue, 8));
    EXPECT_EQ(theValue, 15u);
    EXPECT_TRUE(su::strToUInt64("-1", theValue, 16));
    EXPECT_EQ(theValue, std::numeric_limits<std::uint64_t>::max());
    // The looser bases still need at least one digit, no trailing junk and a value within 64 bits.
    // "fg" stops at the g, and the long text has more than 16 hex digits.
    EXPECT_FALSE(su::strToUInt64("", theValue, 16));
    EXPECT_FALSE(su::strToUInt64("fg", theValue, 16));
    EXPECT_FALSE(su::strToUInt64("10000000000000000000", theValue, 16));
    EXPECT_FALSE(su::strToUInt64(" 5", theValue, 10));  // base 10 keeps the strict first character
}

// The two widths treat overflow differently. The 64-bit reader clamps to the limit on the side of
// the sign, while the 32-bit reader stores the low half of the wider value.
TEST(qvStringNumbers, SignedEdges) {
    std::int64_t the64 = 0;
    EXPECT_TRUE(su::strToInt64("-9223372036854775808", the64));
    EXPECT_EQ(the64, std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(su::strToInt64("+9223372036854775807", the64));
    EXPECT_EQ(the64, std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(su::strToInt64("9223372036854775808", the64));
    EXPECT_EQ(the64, std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(su::strToInt64("-9223372036854775809", the64));
    EXPECT_EQ(the64, std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(su::strToInt64("-", the64));
    EXPECT_FALSE(su::strToInt64("--1", the64));

    std::int32_t the32 = 7;
    EXPECT_TRUE(su::strToInt32("-2147483648", the32));
    EXPECT_EQ(the32, std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(su::strToInt32("2147483647", the32));
    // 2147483648 is 0x80000000. Those 32 bits read as a signed number are the minimum, so a
    // positive text leaves a negative value behind along with the false result.
    EXPECT_FALSE(su::strToInt32("2147483648", the32));
    EXPECT_EQ(the32, std::numeric_limits<std::int32_t>::min());  // the low 32 bits
    // The failure above has just written to the32, so the preset is needed again before checking a
    // text that is refused at its first character.
    the32 = 7;
    EXPECT_FALSE(su::strToInt32("x", the32));
    EXPECT_EQ(the32, 7);
}

// The 16-bit and 8-bit forms fail in two ways. A value that fits 32 bits but not the target is cut
// to its low bits, as 65536 becomes 0 and 257 becomes 1. A value beyond 32 bits leaves the output
// alone. The output therefore means something to a caller only after a true result.
TEST(qvStringNumbers, NarrowUnsignedFormsWriteTheLowBits) {
    std::uint32_t the32 = 7;
    EXPECT_FALSE(su::strToUInt32("4294967296", the32));
    EXPECT_EQ(the32, 0u);
    EXPECT_TRUE(su::strToUInt32("4294967295", the32));
    EXPECT_EQ(the32, 4294967295u);

    std::uint16_t the16 = 7;
    EXPECT_FALSE(su::strToUInt16("65536", the16));
    EXPECT_EQ(the16, 0u);
    // The low 16 bits of 4294967296 are 0, so the 7 that remains proves the value was not cut but
    // dropped before the narrowing step.
    the16 = 7;
    EXPECT_FALSE(su::strToUInt16("4294967296", the16));
    EXPECT_EQ(the16, 7u);
    EXPECT_TRUE(su::strToUInt16("+80", the16));
    EXPECT_EQ(the16, 80u);

    std::uint8_t the8 = 7;
    EXPECT_FALSE(su::strToUInt8("257", the8));
    EXPECT_EQ(the8, 1u);
    // Cut to 8 bits, 4294967297 would give 1, the same as 257 above. The preset 7 must survive
    // instead.
    the8 = 7;
    EXPECT_FALSE(su::strToUInt8("4294967297", the8));
    EXPECT_EQ(the8, 7u);
    EXPECT_TRUE(su::strToUInt8("255", the8));
    EXPECT_EQ(the8, 255u);
}

// Covers the two forms without an output argument. With a default, bad text returns the default
// and not the clamped or cut value that the output forms store: "65536" gives 5, not 0. Without a
// default, bad text throws.
TEST(qvStringNumbers, DefaultAndThrowingForms) {
    EXPECT_EQ(su::strToUInt64("12", 5), 12u);
    EXPECT_EQ(su::strToUInt64("x", 5), 5u);
    EXPECT_EQ(su::strToInt32("-12", 5), -12);
    EXPECT_EQ(su::strToInt32("2147483648", 5), 5);
    EXPECT_EQ(su::strToUInt32("4294967296", 5u), 5u);
    EXPECT_EQ(su::strToUInt16("65535", 5), 65535u);
    EXPECT_EQ(su::strToUInt16("65536", 5), 5u);
    EXPECT_EQ(su::strToDouble("2.5", 1.0), 2.5);
    EXPECT_EQ(su::strToDouble("2.5x", 1.0), 1.0);
    EXPECT_TRUE(su::strToBool("yes", false));
    // "on" is not an accepted word, so the true here is the default coming back. The throwing
    // table below lists the same text as an error.
    EXPECT_TRUE(su::strToBool("on", true));
    // Being const, this variable cannot bind to the writable reference of the output form, so the
    // call resolves to the form that takes a default.
    const std::int32_t theDefault = 9;
    EXPECT_EQ(su::strToInt32(std::string("bad"), theDefault), 9);
    EXPECT_EQ(su::strToInt32(std::string("-3"), theDefault), -3);

    EXPECT_EQ(su::strToInt64("-5"), -5);
    EXPECT_EQ(su::strToUInt16(std::string("443")), 443u);
    EXPECT_EQ(su::strToUInt8(std::string("200")), 200u);
    EXPECT_TRUE(su::strToBool("T"));

    // Each call is wrapped in a function so that it runs inside the try block of the loop and not
    // while the table is built.
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // The wording depends on the target type: integers of 16 bits and more say "integer", 8-bit
    // ones say "byte". The text is appended unchanged, so an empty text leaves a message that ends
    // in the blank after the colon.
    const Case theCases[] = {
        {[] { (void)su::strToInt64("1x"); }, "Trying to convert string to integer: 1x"},
        {[] { (void)su::strToInt32("2147483648"); }, "Trying to convert string to integer: 2147483648"},
        {[] { (void)su::strToUInt32("-1"); }, "Trying to convert string to integer: -1"},
        {[] { (void)su::strToUInt16("65536"); }, "Trying to convert string to integer: 65536"},
        {[] { (void)su::strToUInt8(std::string("256")); }, "Trying to convert string to byte: 256"},
        {[] { (void)su::strToDouble("1e400"); }, "Trying to convert string to double: 1e400"},
        {[] { (void)su::strToBool("on"); }, "Trying to convert string to boolean: on"},
        {[] { (void)su::strToUInt32(std::string("")); }, "Trying to convert string to integer: "},
    };
    for (const Case& c : theCases) {
        try {
            c.call();
            // Reached only when the call returns normally. Without it a reader that stopped
            // throwing would pass unnoticed.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// A failed read can still store a number: "1.5x" leaves 1.5, and "1e400" overflows to HUGE_VAL.
// "0x1p4" is hexadecimal floating point, 1 * 2^4 = 16. The finite values in the table are exact in
// binary, so comparing with EXPECT_EQ needs no tolerance.
TEST(qvStringNumbers, Doubles) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case theCases[] = {
        {".5", true, 0.5},    {"-3", true, -3},       {"5.", true, 5},       {"1.5e3", true, 1500},
        {"0x1p4", true, 16},  {"+2", true, 2},        {"1e400", false, HUGE_VAL}, {" 1", false, 0},
        {"e5", false, 0},     {"1.5x", false, 1.5},   {"", false, 0},        {".", false, 0},
    };
    for (const Case& c : theCases) {
        double theValue = 0;
        EXPECT_EQ(su::strToDouble(c.text, theValue), c.ok) << c.text;
        EXPECT_EQ(theValue, c.value) << c.text;
    }
    // The first-character rule applies to words as well, so "-inf" passes through its sign while
    // plain "inf" is refused. 1e-400 lies below the smallest subnormal double, about 4.9e-324.
    double theValue = 0;
    EXPECT_TRUE(su::strToDouble("-inf", theValue));
    EXPECT_TRUE(std::isinf(theValue));
    EXPECT_FALSE(su::strToDouble("inf", theValue));  // a word must follow a sign
    EXPECT_FALSE(su::strToDouble("1e-400", theValue));  // underflow is a range error too
}

// Accepts a number, where anything but zero is true, or a word in any letter case. The whole text
// must match, so a blank on either side fails. "4294967296" has to be rejected and not cut to 32
// bits, since its low bits are all zero and it would read as false.
TEST(qvStringNumbers, Booleans) {
    struct Case {
        const char* text;
        bool ok;
        bool value;  // meaningful when ok
    };
    const Case theCases[] = {
        {"0", true, false},     {"2", true, true},          {"007", true, true},   {"-1", false, false},
        {"4294967296", false, false}, {"2147483647", true, true}, {"TRUE", true, true}, {"yEs", true, true},
        {"y", true, true},      {"t", true, true},          {"N", true, false},    {"no", true, false},
        {"f", true, false},     {"False", true, false},     {"on", false, false},  {"off", false, false},
        {" yes", false, false}, {"yes ", false, false},     {"", false, false},    {"1x", false, false},
    };
    for (const Case& c : theCases) {
        // Both start values are needed. With one alone, a failing call that wrote that same value
        // would look as if it had left the output untouched.
        for (bool theStart : {false, true}) {
            bool theValue = theStart;
            EXPECT_EQ(su::strToBool(c.text, theValue), c.ok) << c.text;
            EXPECT_EQ(theValue, c.ok ? c.value : theStart) << c.text;  // untouched on failure
        }
    }
    // The word form does not accept digits, although strToBool reads "1" as true.
    bool theWord = true;
    EXPECT_FALSE(su::strToBoolWord("1", theWord));
    EXPECT_TRUE(theWord);
    EXPECT_TRUE(su::strToBoolWord("NO", theWord));
    EXPECT_FALSE(theWord);
}

// A duration is a sum of number and unit pairs, in any order and with repeats allowed: "1w2d" is
// 604800 + 172800 = 777600. A number without a unit counts as seconds when it is the whole text,
// so "3600" passes while "1h30" fails. Rejected texts store -1, which lets one column check both
// the result and the output.
TEST(qvStringNumbers, TTLForms) {
    struct Case {
        const char* text;
        std::int32_t expected;  // -1: rejected
    };
    // The limit of 2147483647 holds for the sum as well as for each part. 3550w is 2147040000 and
    // fits, and adding 1d still fits, but adding 7d makes 2147644800 and is rejected.
    const Case theCases[] = {
        {"3600", 3600},       {"1h", 3600},          {"1H", 3600},         {"60m", 3600},
        {"3600s", 3600},      {"1w2d", 777600},      {"1d1w", 691200},     {"1s1s", 2},
        {"1W1D1H1M1S", 694861}, {"0", 0},            {"007", 7},           {"1h30", -1},
        {"h", -1},            {"1x", -1},            {"1 h", -1},          {"1hh", -1},
        {"-1", -1},           {"2147483647", 2147483647}, {"2147483648", -1}, {"99999999999", -1},
        {"3550w", 2147040000}, {"3551w", -1},        {"24855d", 2147472000}, {"24856d", -1},
        {"596523h", 2147482800}, {"596524h", -1},    {"35791394m", 2147483640}, {"35791395m", -1},
        {"2147483647s", 2147483647}, {"2147483647s1s", -1}, {"3550w1d", 2147126400}, {"3550w7d", -1}, {"2147483640s7", -1},
    };
    for (const Case& c : theCases) {
        std::int32_t theSeconds = 12345;
        const std::string theText = c.text;
        EXPECT_EQ(su::strToTTL(theText.data(), theText.size(), theSeconds), c.expected >= 0) << c.text;
        EXPECT_EQ(theSeconds, c.expected) << c.text;
        EXPECT_EQ(su::isTTL(theText), c.expected >= 0) << c.text;
    }
    // Empty text is the exception to the -1 rule, so a caller that looks at the output instead of
    // the result would see its old value.
    std::int32_t theSeconds = 12345;
    EXPECT_FALSE(su::strToTTL("", 0, theSeconds));
    EXPECT_EQ(theSeconds, 12345);  // an empty text leaves the output alone
    // Only the given length counts.
    EXPECT_TRUE(su::strToTTL("1h30", 2, theSeconds));
    EXPECT_EQ(theSeconds, 3600);
}

// ttlValue accepts a plain number up to the unsigned 32-bit maximum, while strToTTL already
// rejects 2147483648. It reports bad text by throwing, with the text in quotes.
TEST(qvStringNumbers, TTLValueAndSizes) {
    EXPECT_EQ(su::ttlValue("4294967295"), 4294967295u);
    EXPECT_EQ(su::ttlValue("1d"), 86400u);
    try {
        (void)su::ttlValue("abc");
        ADD_FAILURE() << "abc accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "\"abc\" is not a valid TTL value");
    }
    EXPECT_THROW((void)su::ttlValue("4294967296"), std::invalid_argument);

    // The range check applies to the number before the suffix: "4294967295K" passes although the
    // product exceeds 32 bits, while "4294967296" without a suffix fails. One suffix letter may
    // follow directly, so "10KB" and "1 K" are refused.
    for (const char* theGood : {"10", "10k", "10K", "512M", "2G", "2g", "4294967295K", "+1"}) {
        EXPECT_TRUE(su::isSizeText(theGood)) << theGood;
    }
    for (const char* theBad : {"", "K", "10KB", "10T", "4294967296", "-1", " 1", "1 K", "+"}) {
        EXPECT_FALSE(su::isSizeText(theBad)) << theBad;
    }
}

// The entry with the null name ends the table and is not a value of its own, which is why
// enumNames returns four names for five entries. Code 1 is listed twice on purpose for the lookup
// order check.
constexpr su::EnumNameEntry kProtocols[] = {
    {1, "dns"}, {2, "dhcp"}, {-2, "negative"}, {1, "duplicate"}, {0, nullptr},
};

TEST(qvStringNumbers, NameTables) {
    EXPECT_STREQ(su::enumToString(2, kProtocols), "dhcp");
    EXPECT_STREQ(su::enumToString(1, kProtocols), "dns");  // the first entry wins
    EXPECT_STREQ(su::enumName(7, kProtocols, "unknown"), "unknown");
    EXPECT_STREQ(su::enumName(-2, kProtocols, "unknown"), "negative");
    // The message prints the code as an unsigned 32-bit number, so -1 appears as 4294967295.
    // Negative codes are still valid keys, as -2 above shows.
    try {
        (void)su::enumToString(-1, kProtocols);
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Value (4294967295) not found in map");
    }

    // The third argument asks for an exact match of letter case. When nothing matches, the form
    // with a fourth argument returns that value, and the form without it throws.
    EXPECT_EQ(su::stringToEnum("DNS", kProtocols, false), 1);
    EXPECT_EQ(su::stringToEnum(std::string("Dhcp"), kProtocols, false), 2);
    try {
        (void)su::stringToEnum("DNS", kProtocols, true);
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Value for \"DNS\" not found in map");
    }
    EXPECT_EQ(su::stringToEnum("DNS", kProtocols, true, 42), 42);
    EXPECT_EQ(su::stringToEnum(std::string("dns"), kProtocols, true, 42), 1);
    EXPECT_EQ(su::enumNames(kProtocols), (std::vector<std::string>{"dns", "dhcp", "negative", "duplicate"}));

    // The result follows ascending codes and not the order in which they are written, so {3, 1, 9}
    // gives "a,c". Code 9 has no name and is dropped without leaving a comma.
    const std::map<std::int32_t, std::string> theNames = {{3, "c"}, {1, "a"}, {2, "b"}};
    EXPECT_EQ(su::codesToNames({3, 1, 9}, theNames), "a,c");
    EXPECT_EQ(su::codesToNames({3, 1}, {}), "");
    EXPECT_EQ(su::codesToNames({}, theNames), "");
}

// Negative numbers print as their 32-bit two's complement pattern, in upper case and without
// leading zeros. The buffer form returns the number of characters before the terminator.
TEST(qvStringNumbers, HexFormatting) {
    EXPECT_EQ(su::toHexString(-1), "FFFFFFFF");
    EXPECT_EQ(su::toHexString(10), "A");
    EXPECT_EQ(su::toHexString(0), "0");
    char theBuffer[50];
    EXPECT_EQ(su::toHexString(0x1234ABCD, theBuffer), 8);
    EXPECT_STREQ(theBuffer, "1234ABCD");
    // The size of 3 includes the terminator, so two digits fit. The array has a fourth byte that
    // the call is not told about, and its 'x' must survive.
    char theSmall[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(su::toHexString(-1, theSmall, 3), 2);  // never past the given size
    EXPECT_STREQ(theSmall, "FF");
    EXPECT_EQ(theSmall[3], 'x');
}

// compareNumeric compares by value when both texts are whole numbers and as text otherwise.
// compareDotted makes that choice for each component between dots. For "1.10" and "1.9" the first
// sees '1' before '9' and gives -1, while the second compares 10 with 9 and gives 1.
TEST(qvStringNumbers, NumericAndDottedComparisons) {
    // Reduces a result to -1, 0 or 1, because the table fixes the direction of a comparison and
    // not its size.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    struct Case {
        const char* first;
        const char* second;
        int numeric;
        int dotted;
    };
    const Case theCases[] = {
        {"10.0.0.2", "10.0.0.10", 1, -1},  // as bytes '2' > '1'; by components 2 < 10
        {"a.b", "a.c", -1, -1},
        {"2", "10", -1, -1},
        {"-5", "3", -1, -1},  // "-5" is no byte value: compared as text
        {"007", "7", 0, 0},
        {"", "", 0, 0},
        {"1.2", "1.2.3", -1, -1},
        {"12ab", "12cd", -1, -1},  // leading digits alone do not make a number
        {"1a.x", "1b.x", -1, -1},
        {"300.1", "4.1", -1, -1},  // 300 is no byte: compared as text
        {"1.10", "1.9", -1, 1},
    };
    // Each pair is compared both ways round. Swapping the arguments must flip the sign, which
    // sorting relies on.
    for (const Case& c : theCases) {
        EXPECT_EQ(sign(su::compareNumeric(c.first, c.second)), c.numeric) << c.first << " / " << c.second;
        EXPECT_EQ(sign(su::compareNumeric(c.second, c.first)), -c.numeric) << c.first << " / " << c.second;
        EXPECT_EQ(sign(su::compareDotted(c.first, c.second)), c.dotted) << c.first << " / " << c.second;
        EXPECT_EQ(sign(su::compareDotted(c.second, c.first)), -c.dotted) << c.first << " / " << c.second;
    }
    // The distance between these two is 2^64 - 1, which does not fit a signed 64-bit integer. A
    // result obtained by subtraction would overflow here.
    EXPECT_EQ(su::compareNumeric("9223372036854775807", "-9223372036854775808"), 1);

    // parseInt64 is far more lenient than strToInt64: empty text succeeds with 0, several signs
    // may lead, and reading stops at the first non-digit, so "+-42x" gives -42. A sign with
    // nothing after it and an overflow still fail.
    std::int64_t theValue = 1;
    EXPECT_TRUE(su::parseInt64("", theValue));
    EXPECT_EQ(theValue, 0);
    EXPECT_TRUE(su::parseInt64("+-42x", theValue));
    EXPECT_EQ(theValue, -42);
    EXPECT_FALSE(su::parseInt64("+", theValue));
    EXPECT_FALSE(su::parseInt64("9223372036854775808", theValue));
    EXPECT_TRUE(su::parseInt64("-9223372036854775808", theValue));
    EXPECT_EQ(theValue, std::numeric_limits<std::int64_t>::min());
    // Values outside 0 to 255 are refused and not wrapped, which would turn 256 into 0 and -1 into
    // 255.
    std::uint8_t theByte = 0;
    EXPECT_TRUE(su::parseUInt8("255", theByte));
    EXPECT_EQ(theByte, 255);
    EXPECT_FALSE(su::parseUInt8("256", theByte));
    EXPECT_FALSE(su::parseUInt8("-1", theByte));
}

}  // namespace
