/*
 * Covers the helpers that quote, escape, decode and convert text: quotes and braces, octal and
 * hex, Base64, log output and wide characters. Where an escape has a counterpart, the tests check
 * both directions and the inputs that must stay as they are. Failure is reported in several ways,
 * by a bool, by -1, by an exception or by a log record, and each test also checks what is left in
 * the output. The wide conversions depend on the process locale, so a fixture sets it and puts it
 * back.
 */
#include "support/qvLogCapture.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace su = qvStringUtils;

namespace {

TEST(qvStringEscape, QuotesAndBraces) {
    struct Case {
        const char* text;
        bool quoted;
        const char* unquoted;
        const char* quotedForm;
    };
    // One quote character alone is not a quoted text, since opening and closing quote must be
    // separate. Only the ends count: the inner quote in the last row is ignored. quoteString
    // leaves text alone that is already quoted, in single quotes too, and wraps the rest without
    // escaping what is inside.
    const Case theCases[] = {
        {"\"", false, "\"", "\"\"\""},
        {"\"\"", true, "", "\"\""},
        {"'a'", true, "a", "'a'"},
        {"\"a'", false, "\"a'", "\"\"a'\""},
        {"abc", false, "abc", "\"abc\""},
        {"", false, "", "\"\""},
        {"\"a\"b\"", true, "a\"b", "\"a\"b\""},
    };
    for (const Case& c : theCases) {
        EXPECT_EQ(su::isQuotedString(c.text), c.quoted) << c.text;
        EXPECT_EQ(su::unquoteString(c.text), c.unquoted) << c.text;
        EXPECT_EQ(su::quoteString(c.text), c.quotedForm) << c.text;
    }
    EXPECT_TRUE(su::isBracedString("{}"));
    EXPECT_FALSE(su::isBracedString("{"));
    EXPECT_FALSE(su::isBracedString("}{"));
    // Just the outer pair goes; the blanks next to the braces stay.
    EXPECT_EQ(su::unbraceString("{ a; b; }"), " a; b; ");
    EXPECT_EQ(su::unbraceString("{a"), "{a");
}

TEST(qvStringEscape, DoubleQuoteEscapesRoundTrip) {
    // A quote that already has its backslash gets no second one, so escaping twice does no harm.
    EXPECT_EQ(su::escapeDoubleQuotes("\\\""), "\\\"");  // already escaped
    EXPECT_EQ(su::escapeDoubleQuotes("\""), "\\\"");
    EXPECT_EQ(su::escapeDoubleQuotes("say \"hi\""), "say \\\"hi\\\"");
    EXPECT_EQ(su::unescapeDoubleQuotes("say \\\"hi\\\""), "say \"hi\"");
    EXPECT_EQ(su::unescapeDoubleQuotes("a\\nb"), "a\\nb");     // other escapes stay
    EXPECT_EQ(su::unescapeDoubleQuotes("end\\"), "end\\");     // a trailing backslash stays
    EXPECT_EQ(su::unescapeDoubleQuotes("\\\\\""), "\\\\\"");   // the quote follows a written backslash
    for (const char* theText : {"", "\"", "\"\"", "a\"b\"c", "no quotes"}) {
        // The round trip holds because none of these texts contains an escaped quote beforehand.
        // Such a text passes the escape unchanged and then loses its backslash.
        EXPECT_EQ(su::unescapeDoubleQuotes(su::escapeDoubleQuotes(theText)), theText) << theText;
    }
    EXPECT_EQ(su::escapeChars("a;b\"c", ";\""), "a\\;b\\\"c");
    EXPECT_EQ(su::escapeChars("abc", ""), "abc");
}


TEST(qvStringEscape, OctalEscapes) {
    EXPECT_EQ(su::decodeOctalEscapes("\\101"), "A");
    EXPECT_EQ(su::decodeOctalEscapes("\\7x"), std::string("\x07x"));
    EXPECT_EQ(su::decodeOctalEscapes("\\q"), "\\q");
    EXPECT_EQ(su::decodeOctalEscapes("a\\"), "a\\");
    // The fourth digit is plain text: 101 in octal is 64 + 1 = 65, 'A', and the 2 follows it.
    EXPECT_EQ(su::decodeOctalEscapes("\\1012"), "A2");  // at most three digits
    EXPECT_EQ(su::decodeOctalEscapes("x\\0y"), std::string("x\0y", 3));
    EXPECT_EQ(su::decodeOctalEscapes("\\\\101"), "\\\\101");  // an escaped backslash is no octal escape
    EXPECT_EQ(su::decodeOctalEscapes(nullptr), "");

    std::string theDecoded;
    std::vector<qvtest::CapturedLog::Record> theRecords;
    {
        // The block limits how long the log is captured. The records are copied out before the
        // capture object goes away.
        const qvtest::LogCapture theCapture;
        // 400 in octal is 256, which does not fit a byte: the result wraps to 0 and a failed check
        // is logged, but decoding goes on.
        theDecoded = su::decodeOctalEscapes("\\400");
        theRecords = theCapture->records();
    }
    EXPECT_EQ(theDecoded, std::string(1, '\0'));
    // An ASSERT, because the next line reads the first record.
    ASSERT_EQ(theRecords.size(), 1u);
    EXPECT_NE(theRecords[0].text.find("\"ch < 0xFF\""), std::string::npos) << theRecords[0].text;

    // One dot stands for each byte, so a UTF-8 character would turn into several dots.
    EXPECT_EQ(su::printableString("a\tb\x7F\xC3"), "a.b..");
}

TEST(qvStringEscape, ControlCharsOfAPeerCannotBreakALogRecord) {
    EXPECT_EQ(su::escapeControlChars("admin"), "admin");
    // The line feed becomes four visible characters, so the forged date cannot start a line of its
    // own in the log.
    EXPECT_EQ(su::escapeControlChars("x\n2026-01-01 [0] forged\r"), "x\\x0A2026-01-01 [0] forged\\x0D");
    // The length 8 carries the NUL into the string; without it only "a" would be tested.
    EXPECT_EQ(su::escapeControlChars(std::string("a\0b\x1b[2J\x7f", 8)), "a\\x00b\\x1B[2J\\x7F");
    // UTF-8 and backslashes stay as they are.
    EXPECT_EQ(su::escapeControlChars("caf\xC3\xA9 CORP\\admin"), "caf\xC3\xA9 CORP\\admin");
}

TEST(qvStringEscape, ALogRecordKeepsItsLinesButNoneReadsAsARecord) {
    const struct {
        const char* text;
        const char* logged;
    } kCases[] = {
        {"plain\ttab", "plain\ttab"},
        {"x\n2026-01-01 forged", "x\n    2026-01-01 forged"},
        {"errors:\r\nline 1\r\nline 2\n", "errors:\n    line 1\n    line 2\n    "},
        {"x\r2026-01-01 forged", "x\\x0D2026-01-01 forged"},
        {"\x1b[2Jcleared\x7f", "\\x1B[2Jcleared\\x7F"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& theCase : kCases) EXPECT_EQ(su::escapeLogRecord(theCase.text), theCase.logged) << theCase.text;
}

TEST(qvStringEscape, HexOutput) {
    const std::uint8_t theBytes[] = {0x0A, 0xFF};
    std::string theText = "mac";
    // Existing text is kept, and the separator also goes between it and the first byte.
    su::appendHex(theText, theBytes, 2, ":", false);
    EXPECT_EQ(theText, "mac:0a:ff");
    theText.clear();
    su::appendHex(theText, theBytes, 2, "", true);
    EXPECT_EQ(theText, "0AFF");
    su::appendHex(theText, theBytes, 0, ":", true);
    EXPECT_EQ(theText, "0AFF");

    // The leading zero of 0x0A is dropped, giving three digits for two bytes, so this output
    // cannot be split back into bytes; appendHex writes both digits.
    EXPECT_EQ(su::toHexString(std::string("\x0A\xFF"), false), "aff");
    EXPECT_EQ(su::toHexString(std::string("\x0A\xFF"), true), "AFF");
    EXPECT_EQ(su::toHexString(std::string("\x80"), false), "80");
    EXPECT_EQ(su::toHexString(std::string(1, '\0'), false), "0");
}

TEST(qvStringEscape, HexToBytes) {
    struct Case {
        const char* hex;
        bool skip;
        bool ok;
        std::vector<std::uint8_t> bytes;
    };
    // A last single digit is the high half of its byte: "b" gives 0xB0. The bytes column holds on
    // failure as well: "0x12" stops at the x with the first 0 already stored as 0x00, so the count
    // is 1.
    const Case theCases[] = {
        {"a1b", false, true, {0xA1, 0xB0}},
        {"a1 2b", true, true, {0xA1, 0x2B}},
        {"a1 2b", false, false, {0xA1}},
        {" a 1\t2b \n", true, true, {0xA1, 0x2B}},
        {"   ", true, true, {}},
        {"", false, true, {}},
        {"A1fF", false, true, {0xA1, 0xFF}},
        {"a1g2", false, false, {0xA1}},
        {"0x12", false, false, {0x00}},
    };
    for (const Case& c : theCases) {
        std::array<std::uint8_t, 8> theBuffer{};
        // 99 is larger than the buffer, so a count that is not set would be noticed.
        std::size_t theCount = 99;
        EXPECT_EQ(su::hexToBytes(theBuffer, theCount, c.hex, c.skip), c.ok) << c.hex;
        EXPECT_EQ(std::vector<std::uint8_t>(theBuffer.begin(), theBuffer.begin() + theCount), c.bytes) << c.hex;
    }

    // The caller's buffer is never written past its end.
    std::array<std::uint8_t, 4> theGuarded = {0, 0, 0x55, 0x55};
    std::size_t theCount = 0;
    // The span covers two of the four bytes. Six digits need three, so the call fails after
    // filling both, and 0x55 behind them must survive.
    EXPECT_FALSE(su::hexToBytes(std::span<std::uint8_t>(theGuarded.data(), 2), theCount, "a1b2c3", false));
    EXPECT_EQ(theCount, 2u);
    EXPECT_EQ(theGuarded[0], 0xA1);
    EXPECT_EQ(theGuarded[1], 0xB2);
    EXPECT_EQ(theGuarded[2], 0x55);
    EXPECT_TRUE(su::hexToBytes(std::span<std::uint8_t>(theGuarded.data(), 2), theCount, "a1b", false));
    // Even a single digit needs one byte, so an empty span fails with a count of 0.
    EXPECT_FALSE(su::hexToBytes(std::span<std::uint8_t>(), theCount, "a", false));
    EXPECT_EQ(theCount, 0u);

    std::uint8_t theValue = 77;
    EXPECT_FALSE(su::hexDigitValue('g', theValue));
    EXPECT_EQ(theValue, 77);
    EXPECT_TRUE(su::hexDigitValue('F', theValue));
    EXPECT_EQ(theValue, 15);
    EXPECT_TRUE(su::hexDigitValue('a', theValue));
    EXPECT_EQ(theValue, 10);
}

TEST(qvStringEscape, HexToStringAndChecks) {
    struct Case {
        const char* hex;
        bool ok;
        const char* text;
    };
    // A zero byte ends the text, so "41004243" gives "A", yet the digits behind it are still
    // checked: a blank there makes the row above fail. 0x0A is not printable and becomes a dot.
    // The odd digit in "414" gives 0x40, '@'.
    const Case theCases[] = {
        {"414243", true, "ABC"}, {"410042 43", false, "unchanged"}, {"41004243", true, "A"},
        {"410a", true, "A."},    {"414", true, "A@"},               {"", true, ""},
        {"4g", false, "unchanged"},
    };
    for (const Case& c : theCases) {
        std::string theText = "unchanged";
        EXPECT_EQ(su::hexToString(c.hex, theText), c.ok) << c.hex;
        EXPECT_EQ(theText, c.text) << c.hex;
    }
    EXPECT_TRUE(su::isHexBytes("a1B2"));
    // Half a byte is refused here, although hexToString accepts an odd digit.
    EXPECT_FALSE(su::isHexBytes("a1B"));
    EXPECT_FALSE(su::isHexBytes(""));
    EXPECT_FALSE(su::isHexBytes("zz"));
}

TEST(qvStringEscape, Base64Text) {
    struct Case {
        const char* text;
        bool strict;
        bool expected;
    };
    // Strict text comes in groups of four, with at most two '=' at the very end. Without strict
    // the length is free, but then '=' is not allowed at all.
    const Case theCases[] = {
        {"", true, true},      {"QUJD", true, true},  {"QUI=", true, true},  {"QQ==", true, true},
        {"QUI", true, false},  {"Q===", true, false}, {"QU=I", true, false}, {"QU I", true, false},
        {"QUI=", false, false}, {"QUI", false, true}, {"a+/9", false, true}, {"", false, true},
    };
    for (const Case& c : theCases) {
        EXPECT_EQ(su::isBase64Text(c.text, c.strict), c.expected) << c.text << " strict=" << c.strict;
    }
}

// Switches the process to a UTF-8 locale for one test and back.
class qvStringEscapeLocale : public ::testing::Test {
protected:
    void SetUp() override {
        const char* theOld = std::setlocale(LC_CTYPE, nullptr);
        // Copied at once, because the string returned by setlocale may be overwritten by the next
        // call. A null second argument only asks for the current locale.
        itsSaved = theOld ? theOld : "C";
        if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "C.UTF-8 is not available";
    }
    // Runs after a skip in SetUp too. The locale belongs to the whole process, so leaving it
    // changed would affect later tests.
    void TearDown() override { std::setlocale(LC_CTYPE, itsSaved.c_str()); }
    std::string itsSaved;
};

TEST_F(qvStringEscapeLocale, WideConversions) {
    // Ten bytes for six characters: the two German letters take two bytes each and the euro sign
    // three.
    const std::string theUtf8 = "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC";
    const std::wstring theWide = L"gr\u00FC\u00DF \u20AC";
    EXPECT_EQ(su::stringToWide(theUtf8), theWide);
    EXPECT_EQ(su::stringToWide(theUtf8.c_str()), theWide);
    EXPECT_EQ(su::wideToString(theWide), theUtf8);
    EXPECT_EQ(su::wideToString(theWide.c_str()), theUtf8);
    EXPECT_EQ(su::wideToString(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(su::stringToWide(static_cast<const char*>(nullptr)), L"");

    std::wstring theOut = L"kept";
    // The fault comes after two good characters, so the check below proves that no partial result
    // reaches the output.
    EXPECT_THROW(su::stringToWide(std::string("ok\xFF"), theOut), std::invalid_argument);
    EXPECT_EQ(theOut, L"kept");
    try {
        (void)su::stringToWide(std::string("\xC3("));
        // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW
        // because the message is checked as well.
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid character sequence.");
    }
    std::string theNarrow = "kept";
    const wchar_t theBad[] = {L'a', static_cast<wchar_t>(0xD800), 0};  // a lone surrogate has no UTF-8 form
    EXPECT_THROW(su::wideToString(theBad, theNarrow), std::invalid_argument);
    EXPECT_EQ(theNarrow, "kept");

    std::unique_ptr<wchar_t[]> theWideArray;
    // The count includes the terminating zero, so six characters give 7.
    EXPECT_EQ(su::toWideArray(theUtf8.c_str(), theWideArray), static_cast<int>(theWide.size() + 1));
    EXPECT_EQ(std::wstring(theWideArray.get()), theWide);
    std::unique_ptr<wchar_t[]> theUntouched;
    // The array forms report bad input by -1 instead of throwing, and the pointer stays null.
    EXPECT_EQ(su::toWideArray("\xFF", theUntouched), -1);
    EXPECT_EQ(theUntouched, nullptr);
    std::unique_ptr<char[]> theNarrowArray;
    EXPECT_EQ(su::toMultiByteArray(theWide.c_str(), theNarrowArray), static_cast<int>(theUtf8.size() + 1));
    EXPECT_EQ(std::string(theNarrowArray.get()), theUtf8);
    EXPECT_EQ(su::toMultiByteArray(theBad, theNarrowArray), -1);
}

}  // namespace
