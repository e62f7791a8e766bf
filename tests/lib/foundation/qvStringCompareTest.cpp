/*
 * Fixes the rules for character classes, comparing, hashing, searching and trimming text without
 * regard to the locale. Two case foldings live side by side: compareString and LessNoCase fold to
 * upper case, compareNoCase to lower case, which changes where characters such as '_' sort.
 * Several tests use one helper as the yardstick for another, for instance toLower for equality and
 * compareString for the map order. Tables hold the edge cases, while loops over byte values cover
 * what a few samples could miss.
 */
#include "foundation/qvStringUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace su = qvStringUtils;

namespace {

// Reduces a result to -1, 0 or 1, so the tests depend on the direction of a comparison and not on
// its size: 7 gives 1 - 0 = 1, -7 gives 0 - 1 = -1.
int sign(int inValue) { return (inValue > 0) - (inValue < 0); }

TEST(qvStringCompare, CharacterClassesAreAsciiOnly) {
    for (int theCode = 0; theCode < 256; ++theCode) {
        // Where char is signed, codes from 128 up become negative here, so the loop also covers
        // helpers that might index or compare with a raw char.
        const char c = static_cast<char>(theCode);
        const bool theAscii = theCode < 128;
        EXPECT_EQ(su::isWhiteSpace(c), theCode == ' ' || (theCode >= 9 && theCode <= 13)) << theCode;
        // The standard functions follow the C locale for codes above 127, so theAscii decides
        // first. They get the int code, never the char, because a negative argument other than EOF
        // is undefined.
        EXPECT_EQ(su::isAlpha(c), theAscii && std::isalpha(theCode) != 0) << theCode;
        EXPECT_EQ(su::isDigit(c), theAscii && std::isdigit(theCode) != 0) << theCode;
        EXPECT_EQ(su::isHexDigit(c), theAscii && std::isxdigit(theCode) != 0) << theCode;
        EXPECT_EQ(su::isPrintable(c), theCode >= 32 && theCode <= 126) << theCode;
        EXPECT_EQ(su::isGraphic(c), theCode >= 33 && theCode <= 126) << theCode;
        EXPECT_EQ(su::isControl(c), theCode <= 31 || theCode == 127) << theCode;
        EXPECT_EQ(su::isBase64Char(c), (theAscii && std::isalnum(theCode)) || c == '+' || c == '/') << theCode;
        // The case step is 32 and is spelled out instead of calling std::toupper, which depends on
        // the locale: 'a' is 97 and becomes 65, 'A'.
        const char theUpper = theCode >= 'a' && theCode <= 'z' ? static_cast<char>(theCode - 32) : c;
        const char theLower = theCode >= 'A' && theCode <= 'Z' ? static_cast<char>(theCode + 32) : c;
        EXPECT_EQ(su::toUpper(c), theUpper) << theCode;
        EXPECT_EQ(su::toLower(c), theLower) << theCode;
    }
    // 0xE9 is a lower-case letter in Latin-1 but has to stay, otherwise bytes inside UTF-8 text
    // could be damaged.
    EXPECT_EQ(su::toUpper(std::string("aZ_\xE9")), "AZ_\xE9");
    EXPECT_EQ(su::toLower(std::string("aZ_\xC9")), "az_\xC9");
    // The first letter is raised and the rest lowered, across word breaks too.
    EXPECT_EQ(su::capitalize("hELLO wORLD"), "Hello world");
    EXPECT_EQ(su::capitalize(""), "");
}

// Empty text is the case to watch. isGraphicText and isPrintableText accept it, as no character
// breaks their rule, while isNumber, isHexNumber, isAlphaText, isAlphaNumeric and isURIUnreserved
// refuse it.
TEST(qvStringCompare, TextPredicates) {
    EXPECT_FALSE(su::isNumber(nullptr));
    EXPECT_FALSE(su::isNumber(""));
    EXPECT_TRUE(su::isNumber("0123"));
    EXPECT_FALSE(su::isNumber("12 "));
    EXPECT_FALSE(su::isNumber("-1"));
    EXPECT_TRUE(su::isHexNumber("aF09"));
    EXPECT_FALSE(su::isHexNumber("0x1F"));
    EXPECT_FALSE(su::isHexNumber(""));
    EXPECT_TRUE(su::isGraphicText(""));
    EXPECT_FALSE(su::isGraphicText("a b"));
    EXPECT_FALSE(su::isAlphaText(""));
    EXPECT_TRUE(su::isAlphaText("abcXYZ"));
    EXPECT_FALSE(su::isAlphaText("abc1"));
    EXPECT_FALSE(su::isAlphaNumeric(std::string()));
    EXPECT_TRUE(su::isAlphaNumeric(std::string("abc1")));
    EXPECT_FALSE(su::isAlphaNumeric(std::string("abc-1")));
    EXPECT_TRUE(su::hasControlChar(std::string("a\x7F", 2)));
    // The length is given because the std::string constructor would otherwise stop at the NUL and
    // the control character would be lost.
    EXPECT_TRUE(su::hasControlChar(std::string("a\0b", 3)));
    // Bytes from 0x80 up are not control characters, so UTF-8 letters pass.
    EXPECT_FALSE(su::hasControlChar(std::string("a\xC3\xA9")));
    EXPECT_TRUE(su::isPrintableText(""));
    EXPECT_FALSE(su::isPrintableText("a\tb"));
    EXPECT_TRUE(su::hasNoWhiteSpace("a-b"));
    EXPECT_FALSE(su::hasNoWhiteSpace("a\vb"));
    EXPECT_TRUE(su::isURIUnreserved("a-Z.0_~"));
    EXPECT_FALSE(su::isURIUnreserved("a/b"));
    EXPECT_FALSE(su::isURIUnreserved(""));
}

TEST(qvStringCompare, CompareStringFoldsToUpperCaseWithSignedBytes) {
    struct Case {
        const char* first;
        const char* second;
        int caseless;   // sign without case
        int sensitive;  // sign with case
    };
    // The first row shows why both columns exist: without case C sorts before D, but with case 'a'
    // (97) against 'A' (65) decides at the first character and turns the sign.
    const Case theCases[] = {
        {"abc", "ABD", -1, 1},
        {"abc", "ABC", 0, 1},
        {"_", "a", 1, -1},     // under upper-case folding '_' (0x5F) sorts after 'A' (0x41)
        {"[", "z", 1, -1},
        {"`", "Z", 1, 1},
        {"a", "", 1, 1},
        {"", "a", -1, -1},
        {"", "", 0, 0},
        {"\xC3xyz", "A", -1, -1},  // bytes 0x80-0xFF are negative and sort below ASCII
        {"ab", "abc", -1, -1},
        {"Zone", "zONE", 0, -1},
    };
    for (const Case& c : theCases) {
        EXPECT_EQ(sign(su::compareString(c.first, c.second)), c.caseless) << c.first << " / " << c.second;
        // Passing false must equal leaving the argument out, which pins the default.
        EXPECT_EQ(sign(su::compareString(c.first, c.second, false)), c.caseless) << c.first << " / " << c.second;
        EXPECT_EQ(sign(su::compareString(c.first, c.second, true)), c.sensitive) << c.first << " / " << c.second;
    }
    // Null sorts before a non-empty text, as the empty string does in the table.
    EXPECT_EQ(sign(su::compareString(nullptr, "a")), -1);
}

TEST(qvStringCompare, LessNoCaseOrdersMapsLikeCompareString) {
    std::map<std::string, int, su::LessNoCase> theMap;
    // "BETA" and "ALPHA" repeat keys already present. emplace leaves an existing key alone, so the
    // spelling that came first survives and eight inserts give six entries.
    for (const char* theKey : {"beta", "_under", "Alpha", "[x", "\xC3high", "BETA", "alpha2", "ALPHA"}) {
        theMap.emplace(theKey, 0);
    }
    std::vector<std::string> theKeys;
    for (const auto& [theKey, theValue] : theMap) theKeys.push_back(theKey);
    // The bracket (0x5B) and the underscore (0x5F) follow the letters because those fold to
    // 0x41-0x5A. The 0xC3 byte leads as a negative char. Folding to lower case would put the
    // bracket and underscore first among the ASCII keys and break this order.
    const std::vector<std::string> theExpected = {"\xC3high", "Alpha", "alpha2", "beta", "[x", "_under"};
    EXPECT_EQ(theKeys, theExpected);
    // Heterogeneous lookups find the same keys.
    EXPECT_NE(theMap.find("BeTa"), theMap.end());
    // The key is a view, so the lookup works without building a std::string.
    EXPECT_NE(theMap.find(std::string_view("ALPHA2")), theMap.end());
    EXPECT_EQ(theMap.find("alpha3"), theMap.end());

    // The view form agrees with compareString over a spread of texts.
    const std::vector<std::string> theTexts = {"", "a", "A", "ab", "_", "`", "[", "\x80", "\xFF", "zz", "Z", "a_"};
    const su::LessNoCase theLess;
    for (const std::string& a : theTexts) {
        for (const std::string& b : theTexts) {
            // compareString is the reference for the three argument types below. It reads up to a
            // NUL, which is fine because none of these texts contains one.
            const bool theExpectedLess = su::compareString(a.c_str(), b.c_str()) < 0;
            EXPECT_EQ(theLess(std::string_view(a), std::string_view(b)), theExpectedLess) << a << " / " << b;
            EXPECT_EQ(theLess(a, b), theExpectedLess);
            EXPECT_EQ(theLess(a.c_str(), b.c_str()), theExpectedLess);
        }
    }
}

TEST(qvStringCompare, EqualityAndNoCaseCompare) {
    EXPECT_TRUE(su::equalString("Zone", "zONE"));
    EXPECT_TRUE(su::equalString("Zone", "zONE", false));
    EXPECT_FALSE(su::equalString("Zone", "zONE", true));
    EXPECT_TRUE(su::equalString(std::string(), std::string(), true));
    EXPECT_TRUE(su::equalString(std::string(), std::string(), false));
    EXPECT_FALSE(su::equalString("zone", "zones"));
    EXPECT_FALSE(su::equalString(std::string("zone"), std::string("zones"), true));
    // A std::string is compared over its full length: the characters after the NUL count, as the
    // differing B and C in the next check show.
    EXPECT_TRUE(su::equalString(std::string("a\0B", 3), std::string("A\0b", 3), false));
    EXPECT_FALSE(su::equalString(std::string("a\0B", 3), std::string("a\0C", 3), false));
    EXPECT_TRUE(su::equalStringNoCase("Example.COM", "example.com"));
    // '_' and 'a' differ only by case folding direction: never equal.
    EXPECT_FALSE(su::equalString("_", "\x7F"));

    // Every pair of bytes, inside the eight-byte blocks and in the tail, folds as A-Z to a-z.
    std::string theFirst = "prefix-x-z";
    // Ten characters give one full block of eight plus a tail of two, so index 3 lies in the block
    // and index 9 in the tail.
    std::string theSecond = theFirst;
    // Mismatches are counted and checked once, so a broken fold gives one failure and not one for
    // each of 65536 pairs.
    int theMismatches = 0;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const bool theExpected = su::toLower(static_cast<char>(a)) == su::toLower(static_cast<char>(b));
            for (std::size_t thePos : {std::size_t(3), std::size_t(9)}) {
                theFirst[thePos] = static_cast<char>(a);
                theSecond[thePos] = static_cast<char>(b);
                theMismatches += su::equalString(theFirst, theSecond, false) != theExpected;
                theMismatches += su::equalStringNoCase(theFirst, theSecond) != theExpected;
                // Texts equal without case hash alike.
                if (theExpected) theMismatches += su::hashNoCase(theFirst, 7) != su::hashNoCase(theSecond, 7);
                // Both texts must match again before the next position is tried; a difference left
                // at index 3 would hide what happens at index 9.
                theFirst[thePos] = theSecond[thePos] = 'q';
            }
            const char theA[] = {static_cast<char>(a), 'x', 0};
            const char theB[] = {static_cast<char>(b), 'x', 0};
            // A zero byte would end the C string before the 'x', so pairs with one are left to the
            // std::string checks above.
            if (a != 0 && b != 0) theMismatches += su::equalString(theA, theB, false) != theExpected;
        }
    }
    EXPECT_EQ(theMismatches, 0);
    // Long texts too: a letter in another case anywhere leaves the hash as it is, another letter
    // changes it.
    const std::string theLong = "abcdefghijklmnopqrstuvwxyz0123456789-abcdefghijklmnopqrstuvwxyz.zone.test.tail";
    for (std::size_t i = 0; i < theLong.size(); ++i) {
        std::string theOther = theLong;
        // Digits, dots and dashes have no upper case, so for them this compares the text with
        // itself.
        theOther[i] = su::toUpper(theLong[i]);
        theMismatches += su::hashNoCase(theOther) != su::hashNoCase(theLong);
        // '!' does not occur in theLong, so the text really changes at each index. Different texts
        // may share a hash in general, so this inequality holds for the hash function as it is and
        // needs another look if that changes.
        theOther[i] = '!';
        theMismatches += su::hashNoCase(theOther) == su::hashNoCase(theLong);
    }
    EXPECT_EQ(theMismatches, 0);
    // The length and the order of chained texts count; a tail is not a text padded with NULs.
    EXPECT_NE(su::hashNoCase("ab"), su::hashNoCase(std::string("ab\0", 3)));
    // The second argument is the start value, which lets several texts feed one hash: "a" then "b"
    // must differ from "b" then "a".
    EXPECT_NE(su::hashNoCase("b", su::hashNoCase("a")), su::hashNoCase("a", su::hashNoCase("b")));
    EXPECT_NE(su::hashNoCase("zone"), su::hashNoCase("zone", 1));

    EXPECT_EQ(su::compareNoCase("abc", "ABC"), 0);
    EXPECT_EQ(su::compareNoCase("abc", "ABD"), -1);
    EXPECT_EQ(su::compareNoCase("_", "A"), -1);  // folds to lower case: '_' < 'a'
    EXPECT_EQ(su::compareNoCase("\x80", "a"), -1);
    // When one text is a prefix of the other, the result is the difference in length, 5 - 2 = 3,
    // while a differing character gives -1 in the checks above.
    EXPECT_EQ(su::compareNoCase("abcde", "ab"), 3);
    EXPECT_EQ(su::compareNoCase("ab", "ABCDE"), -3);
}

TEST(qvStringCompare, PrefixSuffixAndContains) {
    // None of these answers depends on case, so both settings must agree. An empty prefix or
    // suffix matches, and a pattern longer than the text does not.
    for (bool theCase : {false, true}) {
        EXPECT_TRUE(su::startsWith(std::string("abc"), std::string(), theCase));
        EXPECT_TRUE(su::startsWith("", "", theCase));
        EXPECT_TRUE(su::endsWith(std::string("abc"), std::string(), theCase));
        EXPECT_TRUE(su::endsWith("", "", theCase));
        EXPECT_FALSE(su::startsWith("ab", "abc", theCase));
        EXPECT_FALSE(su::startsWith(std::string("ab"), std::string("abc"), theCase));
        EXPECT_FALSE(su::endsWith("bc", "abc", theCase));
        EXPECT_FALSE(su::contains("", "a", theCase));
        EXPECT_TRUE(su::contains("", "", theCase));
        EXPECT_TRUE(su::contains(std::string("xabcx"), std::string("abc"), theCase));
    }
    EXPECT_TRUE(su::startsWith("Example.com", "EXAMPLE"));
    EXPECT_FALSE(su::startsWith("Example.com", "EXAMPLE", true));
    EXPECT_TRUE(su::startsWithNoCase("Example.com", "eXa"));
    EXPECT_TRUE(su::endsWith("host.Example.COM", ".example.com", false));
    EXPECT_FALSE(su::endsWith("host.Example.COM", ".example.com", true));
    EXPECT_TRUE(su::endsWithNoCase("a.B", ".b"));
    EXPECT_TRUE(su::contains("xxABCxx", "abc", false));
    EXPECT_FALSE(su::contains("xxABCxx", "abc", true));
    EXPECT_TRUE(su::containsNoCase("aaab", "AAB"));  // the retry after a partial match
    EXPECT_FALSE(su::containsNoCase("", "a"));
}

TEST(qvStringCompare, MatchKinds) {
    struct Case {
        // Kept as int so that rows can also hold numbers with no meaning as a kind, such as 7 and
        // -1, which must match nothing.
        int kind;
        const char* text;
        const char* pattern;
        bool expected;
    };
    // Kind 0 ignores the pattern, 1 tests the start, 2 the end, 3 any place and 4 the whole text,
    // all without case. Kind 5 fails even for equal texts.
    const Case theCases[] = {
        {0, "", "zzz", true},        {0, "anything", "x", true},  {1, "Zone.local", "zone", true},
        {1, "zone", "zone.local", false}, {2, "Zone.LOCAL", ".local", true}, {2, "local", "xlocal", false},
        {3, "aZONEb", "zone", true}, {3, "abc", "", true},        {3, "", "a", false},
        {4, "Zone", "zONE", true},   {4, "Zone", "Zon", false},   {5, "x", "x", false},
        {7, "", "", false},          {-1, "x", "x", false},
    };
    for (const Case& c : theCases) {
        EXPECT_EQ(su::matches(c.text, c.pattern, static_cast<su::MatchKind>(c.kind)), c.expected)
            << c.kind << " " << c.text << " " << c.pattern;
    }
}

TEST(qvStringCompare, FindText) {
    const std::string theText = "aXbxc";
    // The result counts from the start of the text, not from the search position: a search from 2
    // still reports 3.
    EXPECT_EQ(su::findText(theText, "x", 2, false), 3);
    EXPECT_EQ(su::findText(theText, "x", 0, false), 1);
    EXPECT_EQ(su::findText(theText, "X", 0, true), 1);
    EXPECT_EQ(su::findText(theText, "x", 0, true), 3);
    // An empty pattern is never found here, whereas contains accepts one, so the two cannot
    // replace each other.
    EXPECT_EQ(su::findText(theText, "", 0, false), -1);
    EXPECT_EQ(su::findText("", "x", 0, false), -1);
    EXPECT_EQ(su::findText(theText, "xc", 4, false), -1);  // fewer characters left than the pattern
    EXPECT_EQ(su::findText(theText, "xc", 3, false), 3);
    EXPECT_EQ(su::findText(theText, "aXbxcd", 0, false), -1);
    EXPECT_EQ(su::findText(theText, "c", 99, false), -1);
    // A negative start is taken as 0, while one past the end, as in the check before, finds
    // nothing.
    EXPECT_EQ(su::findText(theText, "a", -5, false), 0);
    EXPECT_EQ(su::findText(theText.c_str(), "BX", 0, false), 2);
    // The cast picks the C string overload; a bare nullptr would not say which one is meant.
    EXPECT_EQ(su::findText(static_cast<const char*>(nullptr), "x", 0, false), -1);
    EXPECT_EQ(su::findText(theText.c_str(), nullptr, 0, false), -1);
}

TEST(qvStringCompare, FindString) {
    const std::vector<std::string> theVector = {"alpha", "Beta", "beta"};
    // The first match wins, so "Beta" at 1 is returned although "beta" at 2 fits as well.
    EXPECT_EQ(su::findString("BETA", theVector, false) - theVector.begin(), 1);
    EXPECT_EQ(su::findString("beta", theVector, true) - theVector.begin(), 2);
    EXPECT_EQ(su::findString("gamma", theVector, false), theVector.end());
    std::list<std::string> theList = {"one", "Two"};
    EXPECT_EQ(*su::findString("two", theList, false), "Two");
    EXPECT_EQ(su::findString("two", theList, true), theList.end());
    // The iterator form reports a miss by its own end, and "alpha" lies before the start of this
    // range.
    EXPECT_EQ(su::findString("alpha", theVector.begin() + 1, theVector.end(), false), theVector.end());
}

TEST(qvStringCompare, FindNameSuffixRespectsLabelBoundaries) {
    struct Case {
        const char* name;
        const char* suffix;
        bool boundary;
        bool caseSensitive;
        int expected;  // offset from the name's start; -1 for the name's end
    };
    const Case theCases[] = {
        {"a.b.c", "b.c", true, false, 1},    // the dot before b belongs to the result
        {"ab.c", "b.c", true, false, -1},    // no label boundary
        {"ab.c", "b.c", false, false, 1},    // without the flag any match counts
        {"a.b.c", ".c", true, false, 3},     // the suffix's own dot
        {"b.c", "b.c", true, false, 0},      // the whole name
        {"a\tb.c", "b.c", true, false, 2},   // a tab before the match keeps the match
        {"a.B.C", "b.c", true, false, 1},
        {"a.B.C", "b.c", true, true, -1},
        {"b.c", "a.b.c", true, false, -1},   // suffix longer than the name
        {"a.b.c", "x.c", true, false, -1},
        {"a.b.c", "", false, false, -1},     // an empty suffix matches at the end itself
    };
    for (const Case& c : theCases) {
        // A named copy is needed because the returned iterators and pointers point into it and are
        // used until the end of the pass.
        const std::string theName = c.name;
        const auto theResult = su::findNameSuffix(theName.begin(), theName.end(), c.suffix, c.boundary,
                                                  c.caseSensitive);
        // A miss comes back as the end iterator. So does a match of the empty suffix, which is why
        // that row also expects -1.
        const int theOffset = theResult == theName.end() ? -1 : static_cast<int>(theResult - theName.begin());
        EXPECT_EQ(theOffset, c.expected) << c.name << " / " << c.suffix;
        const char* thePointer = su::findNameSuffix(theName.data(), theName.data() + theName.size(), c.suffix,
                                                    c.boundary, c.caseSensitive);
        // Both forms must stop at the same place; on a miss both differences equal the length of
        // the name.
        EXPECT_EQ(thePointer - theName.data(), theResult - theName.cbegin());
    }
    // A name that is part of a larger string: only [begin, end) counts.
    const std::string theLine = "x.example.com\tIN";
    // "x.example.com" is 13 characters long, so the tab and "IN" stay outside. Reading past this
    // end would make the suffix fail to match.
    const auto theEnd = theLine.begin() + 13;
    EXPECT_EQ(su::findNameSuffix(theLine.begin(), theEnd, "example.com", true, false) - theLine.begin(), 1);
}

TEST(qvStringCompare, Trimming) {
    std::string theText = "  a b  ";
    // This form changes its argument and also returns the result, so the next check looks at the
    // variable itself.
    EXPECT_EQ(su::trim(theText, ' '), "a b");
    EXPECT_EQ(theText, "a b");
    std::string theLeft = "xxaxx";
    EXPECT_EQ(su::trimLeft(theLeft, 'x'), "axx");
    std::string theRight = "xxaxx";
    EXPECT_EQ(su::trimRight(theRight, 'x'), "xxa");
    std::string theOnly = "xxxx";
    // Trimming must stop when nothing is left, and the empty text after it must not be read at its
    // last character.
    EXPECT_EQ(su::trim(theOnly, 'x'), "");
    std::string theEmpty;
    EXPECT_EQ(su::trimRight(theEmpty, ' '), "");

    EXPECT_EQ(su::trim("\t\n"), "");
    // Without a character argument white space is removed, at the ends only: the tab between the
    // letters stays.
    EXPECT_EQ(su::trim(" \r\n a\tb \f\v"), "a\tb");
    EXPECT_EQ(su::trimLeft(" \ta "), "a ");
    EXPECT_EQ(su::trimRight(" a \t"), " a");
    EXPECT_EQ(su::trim(std::string("\xA0x\xA0")), "\xA0x\xA0");  // 0xA0 is no white space here
}

}  // namespace
