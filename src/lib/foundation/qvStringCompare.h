#pragma once
// Character classes, ASCII case mapping, comparisons, prefix/suffix/substring tests, searches
// and trimming. Everything works on bytes: only A-Z and a-z have case, no locale is consulted,
// and bytes 0x80-0xFF are never letters, digits or white space.
//
// Text arguments come as std::string_view (length-counted, any byte allowed) or as
// NUL-terminated const char* (ends at the first zero byte; a null pointer reads as empty).
// A case flag of true means case-sensitive.
//
// The comparisons run on every field of large zones and lease files: none of them allocates.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace qvStringUtils {

// ---- Character predicates ---------------------------------------------------------------

constexpr bool isWhiteSpace(char inChar) noexcept {
    return inChar == ' ' || (inChar >= 9 && inChar <= 13);
}
constexpr bool isDigit(char inChar) noexcept { return inChar >= '0' && inChar <= '9'; }
constexpr bool isHexDigit(char inChar) noexcept {
    return isDigit(inChar) || (inChar >= 'A' && inChar <= 'F') || (inChar >= 'a' && inChar <= 'f');
}
constexpr bool isAlpha(char inChar) noexcept {
    return (inChar >= 'A' && inChar <= 'Z') || (inChar >= 'a' && inChar <= 'z');
}
constexpr bool isAlphaNumeric(char inChar) noexcept { return isAlpha(inChar) || isDigit(inChar); }
constexpr bool isBase64Char(char inChar) noexcept {
    return isAlphaNumeric(inChar) || inChar == '+' || inChar == '/';
}
constexpr bool isPrintable(char inChar) noexcept { return inChar >= 32 && inChar <= 126; }
constexpr bool isGraphic(char inChar) noexcept { return inChar >= 33 && inChar <= 126; }
constexpr bool isControl(char inChar) noexcept { return (inChar >= 0 && inChar <= 31) || inChar == 127; }

// ---- Case mapping -----------------------------------------------------------------------

constexpr char toUpper(char inChar) noexcept {
    return (inChar >= 'a' && inChar <= 'z') ? static_cast<char>(inChar - ('a' - 'A')) : inChar;
}
constexpr char toLower(char inChar) noexcept {
    return (inChar >= 'A' && inChar <= 'Z') ? static_cast<char>(inChar + ('a' - 'A')) : inChar;
}
constexpr char asciiToUpper(char inChar) noexcept { return toUpper(inChar); }
constexpr char asciiToLower(char inChar) noexcept { return toLower(inChar); }

std::string toUpper(std::string_view inText);
std::string toLower(std::string_view inText);
// Empty for an empty text; otherwise the lower-case copy with its first character upper-cased.
std::string capitalize(std::string_view inText);

// ---- Text predicates --------------------------------------------------------------------

// Not null, not empty, decimal digits only.
bool isNumber(const char* inText) noexcept;
// Not null, not empty, hex digits only (so a 0x prefix is refused).
bool isHexNumber(const char* inText) noexcept;
bool isAlphaNumeric(std::string_view inText) noexcept;  // not empty, letters and digits
bool isAlphaText(std::string_view inText) noexcept;     // not empty, letters only
bool isGraphicText(std::string_view inText) noexcept;   // 33..126 only; empty is true
bool hasControlChar(std::string_view inText) noexcept;  // some byte 0..31 or 127
bool isPrintableText(const char* inText) noexcept;      // 32..126 only; empty is true
bool hasNoWhiteSpace(const char* inText) noexcept;
// Not empty, letters, digits, '-', '.', '_' and '~' only.
bool isURIUnreserved(std::string_view inText) noexcept;

// ---- Comparison and equality ------------------------------------------------------------

// Three-way comparison of NUL-terminated texts; only the sign counts. Bytes compare as signed
// 8-bit values (0x80-0xFF sort below ASCII, the terminator counts as 0). Without case the bytes
// are folded a-z to A-Z, so "[\]^_`" sort after every letter: this is the key order of every
// case-insensitive map of the system and must not change.
int compareString(const char* inFirst, const char* inSecond, bool inCaseSensitive = false) noexcept;

// Equal lengths and equal bytes; without case, equal after folding A-Z to a-z.
bool equalString(const char* inFirst, const char* inSecond, bool inCaseSensitive = false) noexcept;
bool equalString(std::string_view inFirst, std::string_view inSecond, bool inCaseSensitive = false) noexcept;
bool equalStringNoCase(std::string_view inFirst, std::string_view inSecond) noexcept;

// A 64-bit hash that texts equal by equalStringNoCase share, taken eight bytes at a time; the
// seed chains the hashes of several texts. For tables in memory only: the value is no format.
std::uint64_t hashNoCase(std::string_view inText, std::uint64_t inSeed = 0) noexcept;

// Three-way comparison of views folded A-Z to a-z: -1 or 1 at the first differing (signed)
// byte; when one is a prefix of the other, the length difference clamped to 32 bits.
int compareNoCase(std::string_view inFirst, std::string_view inSecond) noexcept;

// The less-than of case-insensitive ordered maps and sets, in the order of compareString.
// Transparent, so a map keyed by std::string can be searched with a const char* or a view.
struct LessNoCase {
    using is_transparent = void;
    bool operator()(std::string_view inFirst, std::string_view inSecond) const noexcept;
    bool operator()(const char* inFirst, const char* inSecond) const noexcept {
        return compareString(inFirst, inSecond, false) < 0;
    }
    bool operator()(const std::string& inFirst, const std::string& inSecond) const noexcept {
        return compareString(inFirst.c_str(), inSecond.c_str(), false) < 0;
    }
};

// ---- Prefix, suffix and substring tests -------------------------------------------------

bool startsWith(std::string_view inText, std::string_view inPrefix, bool inCaseSensitive = false) noexcept;
bool startsWith(const char* inText, const char* inPrefix, bool inCaseSensitive = false) noexcept;
bool startsWithNoCase(std::string_view inText, std::string_view inPrefix) noexcept;

bool endsWith(std::string_view inText, std::string_view inSuffix, bool inCaseSensitive) noexcept;
bool endsWith(const char* inText, const char* inSuffix, bool inCaseSensitive) noexcept;
bool endsWithNoCase(std::string_view inText, std::string_view inSuffix) noexcept;

// An empty part is always contained, also in an empty text.
bool contains(std::string_view inText, std::string_view inPart, bool inCaseSensitive) noexcept;
bool contains(const char* inText, const char* inPart, bool inCaseSensitive) noexcept;
bool containsNoCase(std::string_view inText, std::string_view inPart) noexcept;

// How matches() and replaceMatch() compare a text with a pattern; all kinds ignore case.
enum MatchKind : int {
    matchAny = 0,
    matchPrefix = 1,
    matchSuffix = 2,
    matchContains = 3,
    matchEqual = 4,
};
// Any value outside the kinds above never matches.
bool matches(std::string_view inText, std::string_view inPattern, MatchKind inKind) noexcept;

// ---- Searches ---------------------------------------------------------------------------

// Position of the first occurrence of the pattern at or after inStart, or -1. An empty text or
// pattern gives -1; a negative start searches from the beginning.
std::int32_t findText(std::string_view inText, std::string_view inPattern, std::int32_t inStart,
                      bool inCaseSensitive) noexcept;
// The same; -1 also when either pointer is null.
std::int32_t findText(const char* inText, const char* inPattern, std::int32_t inStart,
                      bool inCaseSensitive) noexcept;

// The first element of [inFirst, inLast) equal to the text under equalString, or inLast.
template <typename Iterator>
Iterator findString(std::string_view inText, Iterator inFirst, Iterator inLast, bool inCaseSensitive) {
    for (; inFirst != inLast; ++inFirst) {
        if (equalString(std::string_view(*inFirst), inText, inCaseSensitive)) break;
    }
    return inFirst;
}
// The same over a whole list of strings; the list's end when none is equal.
template <typename Container>
auto findString(std::string_view inText, Container& inList, bool inCaseSensitive) -> decltype(std::end(inList)) {
    return findString(inText, std::begin(inList), std::end(inList), inCaseSensitive);
}

// Where the suffix begins at the end of the name [inBegin, inEnd), or inEnd when the name does
// not end with it. With inLabelBoundary the match must start a label: unless the suffix begins
// with '.' or the match starts the name, the character before it must be '.' (the result then
// points at that dot) or a tab (the result is the match itself).
std::string::const_iterator findNameSuffix(std::string::const_iterator inBegin, std::string::const_iterator inEnd,
                                           std::string_view inSuffix, bool inLabelBoundary,
                                           bool inCaseSensitive) noexcept;
const char* findNameSuffix(const char* inBegin, const char* inEnd, std::string_view inSuffix, bool inLabelBoundary,
                           bool inCaseSensitive) noexcept;

// ---- Trimming ---------------------------------------------------------------------------

// In place: remove leading and/or trailing occurrences of one character; return the string.
std::string& trim(std::string& ioText, char inChar);
std::string& trimLeft(std::string& ioText, char inChar);
std::string& trimRight(std::string& ioText, char inChar);

// Copies without leading and/or trailing white space.
std::string trim(std::string_view inText);
std::string trimLeft(std::string_view inText);
std::string trimRight(std::string_view inText);

}  // namespace qvStringUtils
