/*
 * Checks that a qvGUID survives the trip to text and back, with or without braces, and that
 * malformed text resets it to null.
 */
#include "foundation/qvGUID.h"

#include <gtest/gtest.h>

TEST(qvGUIDTest, NullTextAndEquality) {
    qvGUID theNull;
    EXPECT_TRUE(theNull.isNull());
    EXPECT_EQ(theNull.toString(true), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(theNull, qvGUID(false));
}

TEST(qvGUIDTest, GeneratedValuesDifferAndRoundTrip) {
    qvGUID a(true);
    qvGUID b(true);
    EXPECT_FALSE(a.isNull());
    EXPECT_FALSE(a == b);
    const std::string theBraced = a.toString(true);
    const std::string theBare = a.toString(false);
    // 32 hex digits, 4 hyphens and 2 braces make 38; the assertion stops the test before substr
    // relies on that length.
    ASSERT_EQ(theBraced.size(), 38u);
    EXPECT_EQ(theBare, theBraced.substr(1, 36));
    for (char c : theBare) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << theBare;
    qvGUID c;
    c.fromString(theBraced);
    EXPECT_EQ(c, a);
    qvGUID d;
    d.fromString(theBare);
    EXPECT_EQ(d, a);
}

TEST(qvGUIDTest, FieldsAndCaseOfParsedText) {
    qvGUID g;
    g.fromString("{0123ABCD-4567-89ab-CDEF-0011223344ff}");
    EXPECT_EQ(g.data1, 0x0123abcdu);
    EXPECT_EQ(g.data2, 0x4567u);
    EXPECT_EQ(g.data3, 0x89abu);
    // The last two groups, CDEF and 0011223344ff, fill data4 in written order, so its first byte
    // is 0xcd.
    const std::uint8_t theBytes[8] = {0xcd, 0xef, 0x00, 0x11, 0x22, 0x33, 0x44, 0xff};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.data4[i], theBytes[i]);
    EXPECT_EQ(g.toString(false), "0123abcd-4567-89ab-cdef-0011223344ff");
    qvGUID h;
    h.fromString("0123abcd-4567-89ab-cdef-0011223344ff");
    EXPECT_EQ(g, h);
}

TEST(qvGUIDTest, UnreadableTextGivesNull) {
    for (const char* theText : {"", "0123abcd-4567-89ab-cdef", "0123abcd-4567-89ab-cdef-00112233zzff", "{garbage}"}) {
        // Starts from a generated value, so a null result shows that fromString cleared it rather
        // than left it untouched.
        qvGUID g(true);
        g.fromString(theText);
        EXPECT_TRUE(g.isNull()) << theText;
    }
}
