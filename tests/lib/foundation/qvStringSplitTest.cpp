/*
 * Pins the helpers that cut text into fields, join and edit lists, replace parts of a text,
 * convert line ends and adjust dotted names. Output containers start with a leftover element,
 * which shows whether a call replaces the contents or appends to them. Functions that edit in
 * place are checked through the object they changed, and the raw buffer forms also through guard
 * bytes behind the given size. Close relatives often differ on empty text, missing separators or
 * failure, and the rows record those differences. Each test builds its own data, so their order
 * does not matter.
 */
#include "foundation/qvStringSplit.h"

#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <set>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;
using qvStringUtils::MatchKind;

// Without a limit, n separators give n + 1 fields and empty ones are kept, but an empty text gives
// no field at all. maxSplits counts cuts and not fields: "x y z w" with 2 gives three fields, the
// last holding the uncut rest "z w". -1 means no limit.
TEST(qvStringSplitTest, StrToStrVectorFieldsEscapesAndLimits) {
    struct Case {
        const char* text;
        char separator;
        bool escapes;
        std::int32_t maxSplits;
        Fields fields;
    };
    // An escaped separator does not cut, yet its backslash stays in the field, so unescaping is
    // left to the caller. In ",a\\," the final comma is escaped, so no empty field follows it as
    // one does for "a,".
    const Case kCases[] = {
        {"a,b,,c", ',', false, -1, {"a", "b", "", "c"}},
        {"a,", ',', false, -1, {"a", ""}},
        {",a", ',', false, -1, {"", "a"}},
        {"a,,", ',', false, -1, {"a", "", ""}},
        {",", ',', false, -1, {"", ""}},
        {"", ',', false, -1, {}},
        {"", ',', false, 0, {""}},
        {"a,b", ',', false, 0, {"a,b"}},
        {"x y z w", ' ', false, 2, {"x", "y", "z w"}},
        {"x y z w", ' ', false, 1, {"x", "y z w"}},
        {"x y z w", ' ', false, 9, {"x", "y", "z", "w"}},
        {"name value", ' ', false, 2, {"name", "value"}},
        {"a b ", ' ', false, 2, {"a", "b", ""}},
        {"a ", ' ', false, 1, {"a", ""}},
        {"a\\,b,c", ',', true, -1, {"a\\,b", "c"}},
        {"a\\,b,c", ',', false, -1, {"a\\", "b", "c"}},
        {"a\\,\\,b", ',', true, -1, {"a\\,\\,b"}},
        {",a\\,", ',', true, -1, {"", "a\\,"}},
        {"a\\,b c d", ' ', true, 1, {"a\\,b", "c d"}},
        {"k\\ v w", ' ', true, 1, {"k\\ v", "w"}},
    };
    for (const auto& c : kCases) {
        // The leftover element must be gone afterwards, even for the row that yields no fields.
        Fields theFields{"stale"};
        const std::size_t theCount =
            qvStringUtils::strToStrVector(c.text, theFields, c.separator, c.escapes, c.maxSplits);
        EXPECT_EQ(theFields, c.fields) << '"' << c.text << "\" splits " << c.maxSplits;
        EXPECT_EQ(theCount, c.fields.size()) << c.text;
    }
}

// Empty text is where these functions part: splitString returns no fields, while splitByString and
// splitFixedLength return one empty field. Swapping one for another would change what callers get
// for empty input.
TEST(qvStringSplitTest, OtherSplits) {
    EXPECT_EQ(qvStringUtils::splitString("", ','), Fields{});
    EXPECT_EQ(qvStringUtils::splitString("a\tb\t", '\t'), (Fields{"a", "b", ""}));
    Fields theFields{"stale"};
    EXPECT_EQ(qvStringUtils::splitByString("a--b--", theFields, "--"), 3u);
    EXPECT_EQ(theFields, (Fields{"a", "b", ""}));
    EXPECT_EQ(qvStringUtils::splitByString("", "--"), Fields{""});
    // The search continues after a match and does not overlap it: the first two dashes are the
    // separator, and the third is the remaining field.
    EXPECT_EQ(qvStringUtils::splitByString("---", "--"), (Fields{"", "-"}));
    EXPECT_EQ(qvStringUtils::splitByString("a<>b", "<>"), (Fields{"a", "b"}));

    // The last piece may be shorter. A length that divides evenly adds no empty piece, as "abc" by
    // 3 shows.
    EXPECT_EQ(qvStringUtils::splitFixedLength("abcde", 2), (Fields{"ab", "cd", "e"}));
    EXPECT_EQ(qvStringUtils::splitFixedLength("abc", 3), Fields{"abc"});
    EXPECT_EQ(qvStringUtils::splitFixedLength("", 3), Fields{""});

    // A run of white space counts as one separator, and white space at either end makes no empty
    // word.
    EXPECT_EQ(qvStringUtils::splitWords(" a\tb\r\n c\f\v"), (Fields{"a", "b", "c"}));
    EXPECT_EQ(qvStringUtils::splitWords(" \n"), Fields{});

    // The list keeps text order and duplicates. The set sorts and merges, and the empty field
    // after the final comma becomes an element of its own.
    std::list<std::string> theList{"stale"};
    qvStringUtils::strToStrList("b,a,b", theList, ',');
    EXPECT_EQ(theList, (std::list<std::string>{"b", "a", "b"}));
    std::set<std::string> theSet{"stale"};
    qvStringUtils::strToStrSet("b,a,b,", theSet, ',');
    EXPECT_EQ(theSet, (std::set<std::string>{"", "a", "b"}));
}

// Fields are read from left to right up to the first bad one. The result is then false, but the
// numbers before it stay in the container: "1,x" leaves {1}. Blanks and tabs around a number are
// ignored, while one inside it, as in "1 2", is an error. Empty text is a valid empty list, yet an
// empty field between commas is not.
TEST(qvStringSplitTest, NumberLists) {
    struct Case {
        const char* text;
        bool ok;
        std::set<std::uint32_t> values;
    };
    const Case kCases[] = {
        {"1, 2 ,3", true, {1, 2, 3}},
        {"3,1,3", true, {1, 3}},
        {"", true, {}},
        {"\t7\t,4294967295", true, {7, 4294967295u}},
        {"+5", true, {5}},
        {"1,,2", false, {1}},
        {"1,x", false, {1}},
        {"1, ", false, {1}},
        {"4294967296", false, {}},
        {"-1", false, {}},
        {"1 2", false, {}},
    };
    for (const auto& c : kCases) {
        // 99 appears in no row, so finding it afterwards would mean the set was not cleared. That
        // matters for the failing rows that expect an empty set.
        std::set<std::uint32_t> theSet{99};
        EXPECT_EQ(qvStringUtils::strToUIntSet(c.text, theSet, ','), c.ok) << c.text;
        EXPECT_EQ(theSet, c.values) << c.text;
    }

    std::vector<std::uint32_t> theUnsigned{99};
    EXPECT_TRUE(qvStringUtils::strToUIntVector("3, 1,3", theUnsigned, ','));
    EXPECT_EQ(theUnsigned, (std::vector<std::uint32_t>{3, 1, 3})) << "text order, duplicates kept";
    EXPECT_FALSE(qvStringUtils::strToUIntVector("3;-1", theUnsigned, ';'));
    EXPECT_EQ(theUnsigned, std::vector<std::uint32_t>{3});

    // Both ends of the signed 32-bit range are accepted. 2147483648 is one too many and stops the
    // reading, with the 5 before it kept.
    std::vector<std::int32_t> theSigned;
    EXPECT_TRUE(qvStringUtils::strToIntVector("-2147483648, 2147483647,+0", theSigned, ','));
    EXPECT_EQ(theSigned, (std::vector<std::int32_t>{INT32_MIN, INT32_MAX, 0}));
    EXPECT_FALSE(qvStringUtils::strToIntVector("5,2147483648", theSigned, ','));
    EXPECT_EQ(theSigned, std::vector<std::int32_t>{5});
}

// Unlike the split functions, this one appends, and it returns the size of the whole vector and
// not the number of words added. One word was there and four are new, so the result is 5, and an
// empty text returns 5 again. Quoted words keep their quotes and the blanks inside them.
TEST(qvStringSplitTest, TokenWordsAppendsLexerWords) {
    Fields theWords{"kept"};
    EXPECT_EQ(qvStringUtils::tokenWords("set \"a b\"  c\\d\nnext", theWords), 5u);
    EXPECT_EQ(theWords, (Fields{"kept", "set", "\"a b\"", "c\\d", "next"})) << "backslashes stay";
    EXPECT_EQ(qvStringUtils::tokenWords("", theWords), 5u);
    // An unclosed quote throws and the vector is not rolled back, so a caller that catches the
    // exception holds a partly extended list.
    try {
        qvStringUtils::tokenWords("x \"open", theWords);
        FAIL();
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 1795);
    }
    EXPECT_EQ(theWords.back(), "x") << "words before the error stay";
}

// occurrence is the zero-based index of the separator to cut at. With strict set, both parts must
// be non-empty for a true result, but a cut that was made is still written: "key=" returns false
// and leaves "key" and "". False therefore does not mean that the outputs are unchanged.
TEST(qvStringSplitTest, SplitAtCharAndFields) {
    struct Case {
        const char* text;
        bool strict;
        std::uint32_t occurrence;
        bool result;
        const char* before;
        const char* after;
    };
    // Without strict, a text that is exactly one separator short goes whole into the first part:
    // "a=b" at occurrence 1 gives "a=b" and "". At occurrence 2 the call fails and both outputs
    // keep their old text.
    const Case kCases[] = {
        {"key=value", false, 0, true, "key", "value"},
        {"key=", true, 0, false, "key", ""},
        {"=v", true, 0, false, "", "v"},
        {"key=", false, 0, true, "key", ""},
        {"key", false, 0, true, "key", ""},
        {"key", true, 0, false, "old", "old"},
        {"a=b=c", false, 1, true, "a=b", "c"},
        {"a=b", false, 1, true, "a=b", ""},
        {"a=b", false, 2, false, "old", "old"},
        {"", false, 0, true, "", ""},
    };
    for (const auto& c : kCases) {
        std::string theBefore = "old";
        std::string theAfter = "old";
        EXPECT_EQ(qvStringUtils::splitAtChar(c.text, theBefore, theAfter, '=', c.strict, c.occurrence), c.result)
            << c.text << ' ' << c.occurrence;
        EXPECT_EQ(theBefore, c.before) << c.text;
        EXPECT_EQ(theAfter, c.after) << c.text;
    }

    // Fields count from zero. An index past the end returns an empty text just as an empty field
    // does, so the caller cannot tell the two apart.
    EXPECT_EQ(qvStringUtils::nthField("a:b:c", 0, ':'), "a");
    EXPECT_EQ(qvStringUtils::nthField("a:b:c", 2, ':'), "c");
    EXPECT_EQ(qvStringUtils::nthField("a::c", 1, ':'), "");
    EXPECT_EQ(qvStringUtils::nthField("a:b:c", 3, ':'), "");
    EXPECT_EQ(qvStringUtils::nthField("abc", 0, ':'), "abc");

    // The first separator decides, so later ones stay in the result. A separator that ends a
    // longer text is itself returned, as "k=" gives "=", while a lone "=" gives an empty text.
    EXPECT_EQ(qvStringUtils::textAfterChar("k=v=w", '='), "v=w");
    EXPECT_EQ(qvStringUtils::textAfterChar("kv", '='), "");
    EXPECT_EQ(qvStringUtils::textAfterChar("k=", '='), "=");
    EXPECT_EQ(qvStringUtils::textAfterChar("=", '='), "");
    EXPECT_EQ(qvStringUtils::textAfterChar("=v", '='), "v");
}

// The separator goes between elements, with none at the ends, and an empty element keeps its
// place: "a, , b". Sets are joined in sorted order, not the order written, and without duplicates.
TEST(qvStringSplitTest, Joining) {
    EXPECT_EQ(qvStringUtils::strVectorToStr({"a", "b", "c"}, ','), "a,b,c");
    EXPECT_EQ(qvStringUtils::strVectorToStr({}, ','), "");
    EXPECT_EQ(qvStringUtils::strVectorToStr({"a"}, ", "), "a");
    EXPECT_EQ(qvStringUtils::strVectorToStr({"a", "", "b"}, ", "), "a, , b");
    EXPECT_EQ(qvStringUtils::strSetToStr({"b", "a"}, '-'), "a-b");
    EXPECT_EQ(qvStringUtils::strSetToStr({"b", "a"}, " or "), "a or b");
    EXPECT_EQ(qvStringUtils::strListToStr({"x", "y"}, ';'), "x;y");
    EXPECT_EQ(qvStringUtils::uintSetToStr({3, 1, 3}, ','), "1,3");
    EXPECT_EQ(qvStringUtils::uintVectorToStr({4294967295u, 0}, ','), "4294967295,0");
    EXPECT_EQ(qvStringUtils::intVectorToStr({-5, 7, INT32_MIN}, ','), "-5,7,-2147483648");
    EXPECT_EQ(qvStringUtils::intVectorToStr({}, ','), "");
}

// The flag asks for an exact match of letter case, and the result tells whether anything was
// removed. Without case, "A" falls to the earlier "a" and "b" to the earlier "B", which leaves
// three entries in their old order.
TEST(qvStringSplitTest, ListEdits) {
    Fields theList{"a", "B", "A", "b", "c"};
    EXPECT_FALSE(qvStringUtils::removeDuplicates(theList, true));
    EXPECT_EQ(theList.size(), 5u);
    EXPECT_TRUE(qvStringUtils::removeDuplicates(theList, false));
    EXPECT_EQ(theList, (Fields{"a", "B", "c"})) << "the first of each group, in place";
    Fields theSame{"x", "y", "x"};
    EXPECT_TRUE(qvStringUtils::removeDuplicates(theSame, true));
    EXPECT_EQ(theSame, (Fields{"x", "y"}));

    // Here the flag chooses what happens to a match: true erases the element, false blanks it so
    // that the size and the positions of the others stay the same. Matching is by exact case
    // either way, so "A" survives both.
    Fields theErased{"a", "b", "a", "A"};
    qvStringUtils::removeString(theErased, "a", true);
    EXPECT_EQ(theErased, (Fields{"b", "A"}));
    Fields theEmptied{"a", "b", "a", "A"};
    qvStringUtils::removeString(theEmptied, "a", false);
    EXPECT_EQ(theEmptied, (Fields{"", "b", "", "A"}));
}

// replaceChar edits its argument, so each call starts from what the one before left. The last
// argument limits the number of replacements: 2 changes the first two dots, 0 changes nothing, and
// leaving it out changes all.
TEST(qvStringSplitTest, ReplacingTexts) {
    std::string theText = "a.b.c.d";
    EXPECT_EQ(qvStringUtils::replaceChar(theText, '.', '-', 2), "a-b-c.d");
    EXPECT_EQ(qvStringUtils::replaceChar(theText, '.', '-', 0), "a-b-c.d");
    EXPECT_EQ(qvStringUtils::replaceChar(theText, '-', '/'), "a/b/c.d");

    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        bool all;
        const char* result;
    };
    // Inserted text is not searched again, otherwise replacing "a" with "aa" would not end. An
    // empty search text matches nothing and returns the input unchanged.
    const Case kStrings[] = {
        {"aaa", "a", "aa", true, "aaaaaa"},
        {"aaa", "a", "aa", false, "aaaa"},
        {"abcabc", "bc", "", true, "aa"},
        {"Abc", "a", "x", true, "Abc"},
        {"abc", "", "x", true, "abc"},
        {"", "a", "x", true, ""},
    };
    for (const auto& c : kStrings)
        EXPECT_EQ(qvStringUtils::replaceString(c.text, c.search, c.replacement, c.all), c.result) << c.text;

    // A parameter is a dollar sign followed by the given letter. The inserted "x$n" is not
    // expanded a second time. Doubling the dollar is no escape: in "$$n" the first one is copied
    // and the rest is replaced, giving "$1".
    EXPECT_EQ(qvStringUtils::replaceParam(std::string_view("$n-$n"), 'n', "x$n"), "x$n-x$n");
    EXPECT_EQ(qvStringUtils::replaceParam(std::string_view("$m $n $$n"), 'n', "1"), "$m 1 $1");
    EXPECT_EQ(qvStringUtils::replaceParam(std::string_view(""), 'n', "1"), "");
    // A std::string variable is edited in place, whereas the calls above pass a view and use the
    // returned text.
    std::string theTemplate = "file $f line $l";
    qvStringUtils::replaceParam(theTemplate, 'f', "a.conf");
    EXPECT_EQ(theTemplate, "file a.conf line $l");

    struct MatchCase {
        const char* text;
        const char* pattern;
        const char* replacement;
        MatchKind kind;
        bool all;
        const char* result;
    };
    // Matching ignores letter case. The kind decides how much is replaced: the matched part for
    // prefix, suffix and contains, or the whole text for equal and any. matchAny does not need the
    // pattern to occur, so "abc" with "zzz" still becomes "r".
    const MatchCase kMatches[] = {
        {"/src/dir/file", "/SRC/", "/dst/", qvStringUtils::matchPrefix, false, "/dst/dir/file"},
        {"/other/file", "/src/", "/dst/", qvStringUtils::matchPrefix, false, "/other/file"},
        {"host.Example.com", ".example.COM", ".test", qvStringUtils::matchSuffix, false, "host.test"},
        {"aXbxc", "x", "--", qvStringUtils::matchContains, true, "a--b--c"},
        {"aXbxc", "x", "--", qvStringUtils::matchContains, false, "a--bxc"},
        {"ab", "a", "aa", qvStringUtils::matchContains, true, "aab"},
        {"abc", "zzz", "r", qvStringUtils::matchAny, false, "r"},
        {"ABC", "abc", "r", qvStringUtils::matchEqual, false, "r"},
        {"abc", "ab", "r", qvStringUtils::matchEqual, false, "abc"},
    };
    for (const auto& c : kMatches)
        EXPECT_EQ(qvStringUtils::replaceMatch(c.text, c.pattern, c.replacement, c.kind, c.all), c.result)
            << c.text << " kind " << c.kind;
}

// The size includes the terminator, so the result holds at most size - 1 characters and is cut
// there. For "abab" in 8 bytes the full result "axyzaxyz" needs 9 bytes, and "axyzaxy" is what
// remains.
TEST(qvStringSplitTest, ReplaceInBufferStaysInsideTheBuffer) {
    struct Case {
        const char* text;
        std::size_t size;
        const char* find;
        const char* replacement;
        bool all;
        const char* result;
    };
    const Case kCases[] = {
        {"abc", 10, "b", "123456789", true, "a12345678"},
        {"abab", 8, "b", "xyz", true, "axyzaxy"},
        {"xx", 3, "x", "yy", true, "yy"},
        {"abcabc", 16, "B", "x", true, "axcaxc"},
        {"abcabc", 16, "b", "x", false, "axcabc"},
        {"aaaa", 16, "aa", "b", true, "bb"},
        {"a-b-c", 16, "-", "", true, "abc"},
        {"abc", 16, "abcd", "x", true, "abc"},
        {"abc", 16, "", "x", true, "abc"},
        {"abc", 4, "c", "z", true, "abz"},
    };
    constexpr char kCanary = '\x5a';
    for (const auto& c : kCases) {
        // The area is larger than any size in the table and filled with the guard byte first. The
        // loop below can then detect a write at or beyond the stated size without the test leaving
        // its own array.
        char theArea[64];
        std::memset(theArea, kCanary, sizeof(theArea));
        std::memcpy(theArea, c.text, std::strlen(c.text) + 1);
        EXPECT_EQ(qvStringUtils::replaceInBuffer(theArea, c.find, c.replacement, c.all, c.size), theArea);
        EXPECT_STREQ(theArea, c.result) << c.text << " in " << c.size;
        for (std::size_t i = c.size; i < sizeof(theArea); ++i)
            ASSERT_EQ(theArea[i], kCanary) << "written past the buffer at " << i << " for " << c.text;
    }

    // A buffer without a terminator is cut to its last byte, and nothing beyond it is touched.
    char theFull[8];
    // Four characters fill the stated size with no room for a terminator. The text first becomes
    // "abc", the replacement would make "abzz", and the limit of three characters leaves "abz".
    std::memset(theFull, kCanary, sizeof(theFull));
    std::memcpy(theFull, "abcd", 4);
    EXPECT_STREQ(qvStringUtils::replaceInBuffer(theFull, "c", "zz", true, 4), "abz");
    EXPECT_EQ(theFull[4], kCanary);
    char theNone[1] = {'q'};
    qvStringUtils::replaceInBuffer(theNone, "q", "r", true, 0);
    EXPECT_EQ(theNone[0], 'q') << "a zero-size buffer is left alone";

    // The block form reports the new length and leaves the terminator to its caller.
    char theBlock[21] = "hello world";
    // The arguments after the block are its current length and its capacity. The array has 21
    // bytes, one more than the capacity, and its initializer fills the rest with zeros. That is
    // why the string comparisons work although the call writes no terminator. The second call goes
    // from 11 to 11 - 5 + 6 = 12.
    EXPECT_EQ(qvStringUtils::replaceInBlock(theBlock, 11, 20, "O", 1, "0", 1, true), 11u);
    EXPECT_STREQ(theBlock, "hell0 w0rld");
    EXPECT_EQ(qvStringUtils::replaceInBlock(theBlock, 11, 20, "W0RLD", 5, "there!", 6, true), 12u);
    EXPECT_STREQ(theBlock, "hell0 there!");
}

// Formats 1, 2, 3 and 4 write a line feed, a CR LF pair, a carriage return and a blank. With
// terminate set, an end is added only where the text does not already finish with one, so an empty
// text gets one and "a\n" gets no second.
TEST(qvStringSplitTest, LineEnds) {
    struct Case {
        const char* text;
        int format;
        bool terminate;
        const char* result;
    };
    // CR LF counts as one end, while a lone CR or LF is an end by itself. "x\r\r\n\n\r" therefore
    // splits into CR, CR LF, LF and CR, which makes four line feeds.
    const Case kCopies[] = {
        {"a\r\nb\nc\r", 2, false, "a\r\nb\r\nc\r\n"},
        {"a\r\nb\nc\r", 4, false, "a b c "},
        {"a\r\nb\nc\r", 3, false, "a\rb\rc\r"},
        {"a\r\nb", 1, true, "a\nb\n"},
        {"x\r\r\n\n\r", 0, false, "x\n\n\n\n"},
        {"", 1, true, "\n"},
        {"", 2, false, ""},
        {"a\n", 2, true, "a\r\n"},
        {"a b ", 4, true, "a b "},
        {"a\nb", 9, false, "a b"},
    };
    for (const auto& c : kCopies)
        EXPECT_EQ(qvStringUtils::convertLineEnds(std::string_view(c.text), c.format, c.terminate), c.result)
            << c.text << " format " << c.format;

    // The in-place form differs from the copying one for an unlisted format: with 9 it keeps the
    // existing line feed and appends a carriage return, where the copy turned the line feed into a
    // blank.
    const Case kInPlace[] = {
        {"a\nb", 3, true, "a\rb\r"},
        {"a\r\nb\r", 1, false, "a\nb\n"},
        {"a\rb\n", 2, false, "a\r\nb\r\n"},
        {"a\r\nb\n", 4, true, "a b "},
        {"a b", 4, true, "a b "},
        {"", 2, true, "\r\n"},
        {"a\n", 1, true, "a\n"},
        {"a\nb", 9, true, "a\nb\r"},
    };
    for (const auto& c : kInPlace) {
        // A modifiable std::string selects the in-place overload. Both the returned text and the
        // variable are checked, since callers may use either.
        std::string theText = c.text;
        EXPECT_EQ(qvStringUtils::convertLineEnds(theText, c.format, c.terminate), c.result)
            << c.text << " format " << c.format;
        EXPECT_EQ(theText, c.result);
    }
}

TEST(qvStringSplitTest, NamesAndLengths) {
    // "@" and an empty name stand for the zone itself, and a name that ends in a dot is already
    // complete. Other names get a dot and the zone appended. "@" is special only on its own, so
    // "@x" is treated as an ordinary name.
    const std::pair<const char*, const char*> kAbsolute[] = {
        {"@", "zone."}, {"", "zone."}, {"host.", "host."}, {"host", "host.zone."}, {"@x", "@x.zone."},
    };
    for (const auto& [theName, theResult] : kAbsolute)
        EXPECT_EQ(qvStringUtils::absoluteName(theName, "zone."), theResult) << theName;

    // Just one dot is removed, so "a.." keeps its first.
    EXPECT_EQ(qvStringUtils::removeTrailingDot("a.b."), "a.b");
    EXPECT_EQ(qvStringUtils::removeTrailingDot("a.."), "a.");
    EXPECT_EQ(qvStringUtils::removeTrailingDot("a"), "a");
    EXPECT_EQ(qvStringUtils::removeTrailingDot(""), "");

    // Everything up to and including the first dot goes. A name without a dot is a single label,
    // so nothing is left of it.
    EXPECT_EQ(qvStringUtils::removeFirstLabel("www.example.com"), "example.com");
    EXPECT_EQ(qvStringUtils::removeFirstLabel("com"), "");
    EXPECT_EQ(qvStringUtils::removeFirstLabel("a."), "");
    EXPECT_EQ(qvStringUtils::removeFirstLabel(""), "");

    // The marker counts towards the limit: 5 leaves room for two characters and three dots. A
    // limit of 3 is used up by the marker alone, and the result is then empty. Text that already
    // fits is returned without a marker.
    EXPECT_EQ(qvStringUtils::truncate("abcdef", 5, "..."), "ab...");
    EXPECT_EQ(qvStringUtils::truncate("abcdef", 4, "..."), "a...");
    EXPECT_EQ(qvStringUtils::truncate("abcdef", 3, "..."), "");
    EXPECT_EQ(qvStringUtils::truncate("abcdef", 6, "..."), "abcdef");
    EXPECT_EQ(qvStringUtils::truncate("abcdef", 2, ""), "ab");
}

}  // namespace
