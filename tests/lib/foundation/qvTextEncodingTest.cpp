#include "foundation/qvTextEncoding.h"

#include <gtest/gtest.h>

using namespace qv::encoding;

namespace {

std::string bytes(std::initializer_list<int> inBytes) {
    std::string theText;
    for (const int b : inBytes) theText.push_back(static_cast<char>(b));
    return theText;
}

}  // namespace

TEST(qvTextEncoding, Latin1ToUtf8) {
    EXPECT_EQ(latin1ToUtf8(bytes({0xE9})), bytes({0xC3, 0xA9}));
    EXPECT_EQ(latin1ToUtf8(bytes({0x80})), "");
    EXPECT_EQ(latin1ToUtf8(bytes({0x7F})), "");
    EXPECT_EQ(latin1ToUtf8(bytes({0x7E})), "~");
    EXPECT_EQ(latin1ToUtf8(bytes({'a', 0x9F, 0xA0, 0xFF})), bytes({'a', 0xC2, 0xA0, 0xC3, 0xBF}));
}

TEST(qvTextEncoding, Utf8ToLatin1) {
    EXPECT_EQ(utf8ToLatin1(bytes({0xC3, 0xA9}), false), bytes({0xE9}));
    EXPECT_EQ(utf8ToLatin1(bytes({0xE2, 0x82, 0xAC}), false), "");
    try {
        utf8ToLatin1(bytes({0xE2, 0x82, 0xAC}), true);
        FAIL() << "no exception";
    } catch (const qv::ex::InvalidEncoding& e) {
        EXPECT_EQ(e.getCode(), 2049);
        EXPECT_STREQ(e.what(), "Invalid encoding.");
    }
    // A lead byte without continuation leaves its payload bits; a stray continuation byte
    // extends the value before it past Latin-1.
    EXPECT_EQ(utf8ToLatin1(bytes({0xC3, 'A'}), false), bytes({0x03, 'A'}));
    EXPECT_EQ(utf8ToLatin1(bytes({'A', 0x80, 'B'}), false), "B");
    EXPECT_TRUE(canConvertToLatin1(bytes({0xC3, 0xA9, 'x'})));
    EXPECT_FALSE(canConvertToLatin1(bytes({0xE2, 0x82, 0xAC})));
    // Round trip of every Latin-1 letter.
    std::string theAll;
    for (int b = 0xA0; b <= 0xFF; ++b) theAll.push_back(static_cast<char>(b));
    EXPECT_EQ(utf8ToLatin1(latin1ToUtf8(theAll), true), theAll);
}

TEST(qvTextEncoding, Encode) {
    EXPECT_EQ(utf8Encode(0x110000), "");
    EXPECT_EQ(utf8Encode(0x10FFFF), bytes({0xF4, 0x8F, 0xBF, 0xBF}));
    EXPECT_EQ(utf8Encode(0x41), "A");
    EXPECT_EQ(utf8Encode(0x7FF), bytes({0xDF, 0xBF}));
    EXPECT_EQ(utf8Encode16(0x20AC), bytes({0xE2, 0x82, 0xAC}));
    EXPECT_EQ(utf8Encode16(0xD800), bytes({0xED, 0xA0, 0x80}));
}

TEST(qvTextEncoding, ChecksAndMeasures) {
    const auto valid = [](const std::string& s) { return isValidUtf8(s.size(), s.data()); };
    EXPECT_FALSE(valid(bytes({0xED, 0xA0, 0x80})));
    EXPECT_TRUE(valid(bytes({0xED, 0x9F, 0xBF})));
    EXPECT_TRUE(valid(bytes({'a', 0xC3})));
    EXPECT_TRUE(valid(""));
    EXPECT_FALSE(valid(bytes({0x80})));
    EXPECT_FALSE(valid(bytes({0xF8, 0x80})));
    EXPECT_FALSE(valid(bytes({0xC3, 'a'})));

    const auto controls = [](const std::string& s) { return hasControlChars(s.size(), s.data()); };
    EXPECT_TRUE(controls(bytes({0xC2, 0x85})));
    EXPECT_FALSE(controls(bytes({0xC2, 0xA0})));
    EXPECT_TRUE(controls("a\tb"));
    EXPECT_TRUE(controls(bytes({0x7F})));
    // The walk stops at the first malformed byte.
    EXPECT_FALSE(controls(bytes({0x80, 0x01})));

    const std::string theE = bytes({0xC3, 0xA9});
    EXPECT_EQ(utf8CutPosition(theE.size(), theE.data(), 1), 0u);
    EXPECT_EQ(utf8CutPosition(theE.size(), theE.data(), 5), 2u);
    const std::string theMixed = bytes({'a', 0xC3, 0xA9, 'b'});
    EXPECT_EQ(utf8CutPosition(theMixed.size(), theMixed.data(), 2), 1u);
    EXPECT_EQ(utf8CutPosition(theMixed.size(), theMixed.data(), 3), 3u);
    EXPECT_EQ(utf8Length(theMixed), 3u);
    EXPECT_TRUE(isAscii(3, "abc"));
    EXPECT_FALSE(isAscii(theE.size(), theE.data()));
}

TEST(qvTextEncoding, Cp1252) {
    EXPECT_EQ(cp1252ToUtf8(bytes({0x81})), "");
    EXPECT_EQ(cp1252ToUtf8(bytes({0x99})), bytes({0xE2, 0x84, 0xA2}));
    EXPECT_EQ(cp1252ToUtf8(bytes({0x80})), bytes({0xE2, 0x82, 0xAC}));
    EXPECT_EQ(cp1252ToUtf8(bytes({0x9F})), bytes({0xC5, 0xB8}));
    EXPECT_EQ(cp1252ToUtf8(bytes({'x', 0xE9})), bytes({'x', 0xC3, 0xA9}));
}
