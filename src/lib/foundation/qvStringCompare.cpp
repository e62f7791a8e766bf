/*
 * Folds, compares, hashes, searches and trims byte texts, changing case for ASCII letters alone.
 * The view forms of equality, prefix and suffix tests check the lengths first and then hand
 * equal-sized spans to equalBytes, while contains and findText go through searchBytes, which uses
 * equalBytes for its caseless candidates. Ordering has two rules: compareString and LessNoCase
 * fold to upper case, compareNoCase folds to lower case, and the two place the characters between
 * 'Z' and 'a' differently. Equality and hashNoCase share the lower-case folding, so caselessly
 * equal texts hash alike for the same seed. The one piece of shared state is a constant table, so
 * calls need no particular order.
 */
#include "foundation/qvStringCompare.h"

#include <climits>
#include <cstring>

namespace qvStringUtils {

namespace {

// Building a view from a null pointer is undefined, so null becomes an empty view here, before any
// length is measured.
constexpr std::string_view viewOf(const char* inText) noexcept {
    return inText ? std::string_view(inText) : std::string_view();
}

// Plain char is signed on some platforms and unsigned on others; the cast fixes one order for all.
// Byte 0xE9 counts as -23 and so sorts below the terminator, 0.
constexpr int signedByte(char inChar) noexcept { return static_cast<signed char>(inChar); }

// Case folding by table: one load per byte keeps the inner loops of the comparisons free of
// branches on the letter ranges. The entries are the signed byte values that the three-way
// results are built from.
struct FoldTable {
    signed char itsUpper[256];
    signed char itsLower[256];
    constexpr FoldTable() : itsUpper(), itsLower() {
        for (int i = 0; i < 256; ++i) {
            // Entries keep the sign of the byte: 'b' gives 66 ('B'), while 0xE9 has no case and
            // stays -23. An unsigned table would reverse the order of bytes from 0x80 up against
            // ASCII.
            itsUpper[i] = static_cast<signed char>(toUpper(static_cast<char>(i)));
            itsLower[i] = static_cast<signed char>(toLower(static_cast<char>(i)));
        }
    }
};
// Built at compile time, so the table is ready even for maps filled while other static objects are
// being constructed.
constexpr FoldTable kFold;

// The index goes through unsigned char because a negative char would read in front of the table.
constexpr int foldUpper(char inChar) noexcept { return kFold.itsUpper[static_cast<unsigned char>(inChar)]; }
constexpr int foldLower(char inChar) noexcept { return kFold.itsLower[static_cast<unsigned char>(inChar)]; }

// Eight bytes folded A-Z to a-z at once; bytes with the high bit set are left alone.
inline std::uint64_t foldLower8(std::uint64_t inWord) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    // With the high bits cleared, the largest sum below is 0x7F + 0x3F = 0xBE, so no byte carries
    // into its neighbour.
    const std::uint64_t theLow7 = inWord & ~kHigh;
    // Sets a byte's high bit when its low seven bits are 'A' or above; the next sum does so when
    // they are above 'Z'. For 'G' (0x47) the sums are 0x86 and 0x6C, so the bits differ and mark a
    // capital. For '[' (0x5B) they are 0x9A and 0x80, and the exclusive-or cancels them.
    const std::uint64_t theFromA = theLow7 + kOnes * (0x80 - 'A');
    const std::uint64_t theFromZ = theLow7 + kOnes * (0x80 - 'Z' - 1);
    // The ~inWord term drops bytes that had their high bit set: 0xC7 has the low bits of 'G' but
    // must not be folded.
    const std::uint64_t theUpper = (theFromA ^ theFromZ) & ~inWord & kHigh;
    // Shifting the mark from 0x80 to 0x20 yields the ASCII case bit, which is clear in every
    // capital, so the OR adds it: 0x47 becomes 0x67, 'g'.
    return inWord | (theUpper >> 2);
}

// A multiplication carries differences only towards higher bits; folding the upper half onto the
// lower lets them reach the low bits as well.
std::uint64_t mixWord(std::uint64_t inHash, std::uint64_t inWord) noexcept {
    const std::uint64_t theProduct = (inHash ^ inWord) * 0x9E3779B97F4A7C15ull;
    return theProduct ^ (theProduct >> 32);
}

// Both pointers must have inLength readable bytes, which the callers ensure by comparing sizes
// first.
bool equalBytes(const char* inFirst, const char* inSecond, std::size_t inLength, bool inCaseSensitive) noexcept {
    // The zero test comes first because empty views may hold null pointers, which memcmp must not
    // be given even for length 0.
    if (inCaseSensitive) return inLength == 0 || std::memcmp(inFirst, inSecond, inLength) == 0;
    std::size_t i = 0;
    for (; i + 8 <= inLength; i += 8) {
        std::uint64_t theFirst;
        std::uint64_t theSecond;
        // The copy allows any alignment; reading through a cast pointer would not.
        std::memcpy(&theFirst, inFirst + i, 8);
        std::memcpy(&theSecond, inSecond + i, 8);
        // Identical words skip the folding. Both sides fold the same way, so the byte order of the
        // machine has no effect on the answer.
        if (theFirst != theSecond && foldLower8(theFirst) != foldLower8(theSecond)) return false;
    }
    for (; i < inLength; ++i) {
        if (inFirst[i] != inSecond[i] && foldLower(inFirst[i]) != foldLower(inSecond[i])) return false;
    }
    return true;
}

// Subtracts the smaller size from the larger, since an unsigned difference would wrap. Sizes 3 and
// 5 give -2; a gap too large for int keeps its sign and becomes INT_MAX or INT_MIN.
int clampedDifference(std::size_t inFirst, std::size_t inSecond) noexcept {
    if (inFirst >= inSecond) {
        const std::size_t theDiff = inFirst - inSecond;
        return theDiff > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(theDiff);
    }
    const std::size_t theDiff = inSecond - inFirst;
    return theDiff > static_cast<std::size_t>(INT_MAX) ? INT_MIN : -static_cast<int>(theDiff);
}

// First position of the pattern in the text at or after inStart, or npos.
std::size_t searchBytes(std::string_view inText, std::string_view inPattern, std::size_t inStart,
                        bool inCaseSensitive) noexcept {
    // The size test must come first: with a pattern longer than the text, the subtraction after it
    // would wrap to a huge value and let the search run.
    if (inPattern.size() > inText.size() || inStart > inText.size() - inPattern.size()) {
        return std::string_view::npos;
    }
    if (inCaseSensitive) return inText.find(inPattern, inStart);
    // front() needs a non-empty pattern. contains and findText both settle the empty pattern
    // before they call.
    const char theFirst = toLower(inPattern.front());
    const std::size_t theLast = inText.size() - inPattern.size();
    for (std::size_t thePos = inStart; thePos <= theLast; ++thePos) {
        // The cheap first-byte test filters positions, so the rest of the pattern is compared only
        // where a match can start. The loop bound keeps that comparison inside the text.
        if (toLower(inText[thePos]) == theFirst &&
            equalBytes(inText.data() + thePos + 1, inPattern.data() + 1, inPattern.size() - 1, false)) {
            return thePos;
        }
    }
    return std::string_view::npos;
}

// Stops at the first byte that fails and gives true for an empty text; predicates that refuse
// empty input therefore test for it themselves.
template <typename Predicate>
bool allOf(std::string_view inText, Predicate inPredicate) noexcept {
    for (char theChar : inText) {
        if (!inPredicate(theChar)) return false;
    }
    return true;
}

}  // namespace

// ---- Case mapping -----------------------------------------------------------------------

std::string toUpper(std::string_view inText) {
    std::string theResult(inText);
    // The char argument selects the single-character overload, so this is no recursion.
    for (char& theChar : theResult) theChar = toUpper(theChar);
    return theResult;
}

std::string toLower(std::string_view inText) {
    std::string theResult(inText);
    for (char& theChar : theResult) theChar = toLower(theChar);
    return theResult;
}

std::string capitalize(std::string_view inText) {
    std::string theResult = toLower(inText);
    // Lower-casing comes first, so just the first character of the whole text ends up raised:
    // "hELLO wORLD" becomes "Hello world".
    if (!theResult.empty()) theResult[0] = toUpper(theResult[0]);
    return theResult;
}

// ---- Text predicates --------------------------------------------------------------------

bool isNumber(const char* inText) noexcept {
    // The null test must precede allOf, whose view argument is built by measuring the text.
    return inText && *inText && allOf(inText, [](char c) { return isDigit(c); });
}

bool isHexNumber(const char* inText) noexcept {
    return inText && *inText && allOf(inText, [](char c) { return isHexDigit(c); });
}

bool isAlphaNumeric(std::string_view inText) noexcept {
    return !inText.empty() && allOf(inText, [](char c) { return isAlphaNumeric(c); });
}

bool isAlphaText(std::string_view inText) noexcept {
    return !inText.empty() && allOf(inText, [](char c) { return isAlpha(c); });
}

bool isGraphicText(std::string_view inText) noexcept {
    return allOf(inText, [](char c) { return isGraphic(c); });
}

bool hasControlChar(std::string_view inText) noexcept {
    // Asks whether not all bytes are free of control characters, so the scan ends at the first one
    // found; an empty text gives false.
    return !allOf(inText, [](char c) { return !isControl(c); });
}

bool isPrintableText(const char* inText) noexcept {
    // Null passes through viewOf as an empty text and so counts as printable.
    return allOf(viewOf(inText), [](char c) { return isPrintable(c); });
}

bool hasNoWhiteSpace(const char* inText) noexcept {
    return allOf(viewOf(inText), [](char c) { return !isWhiteSpace(c); });
}

bool isURIUnreserved(std::string_view inText) noexcept {
    return !inText.empty() && allOf(inText, [](char c) {
        return isAlphaNumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
    });
}

// ---- Comparison and equality ------------------------------------------------------------

int compareString(const char* inFirst, const char* inSecond, bool inCaseSensitive) noexcept {
    if (!inFirst) inFirst = "";
    if (!inSecond) inSecond = "";
    if (inCaseSensitive) {
        for (;; ++inFirst, ++inSecond) {
            const int theFirst = signedByte(*inFirst);
            const int theSecond = signedByte(*inSecond);
            // Equal zero bytes mean that both texts ended together, giving 0. If one ends earlier,
            // its 0 differs from the other's byte and the loop stops there, so neither pointer
            // passes its terminator.
            if (theFirst != theSecond || theFirst == 0) return theFirst - theSecond;
        }
    }
    for (;; ++inFirst, ++inSecond) {
        const char theFirst = *inFirst;
        const char theSecond = *inSecond;
        // Equal raw bytes need no folding, and the end of both texts is found here. "abc" against
        // "ABD" passes two pairs that match after folding, then returns 67 - 68 = -1.
        if (theFirst == theSecond) {
            if (theFirst == 0) return 0;
            continue;
        }
        const int theFirstFolded = foldUpper(theFirst);
        const int theSecondFolded = foldUpper(theSecond);
        if (theFirstFolded != theSecondFolded) return theFirstFolded - theSecondFolded;
    }
}

bool equalString(const char* inFirst, const char* inSecond, bool inCaseSensitive) noexcept {
    if (!inFirst) inFirst = "";
    if (!inSecond) inSecond = "";
    if (inCaseSensitive) return std::strcmp(inFirst, inSecond) == 0;
    for (;; ++inFirst, ++inSecond) {
        if (*inFirst != *inSecond) {
            // A terminator folds to 0 and no other byte does, so texts of different length fail
            // here before either pointer runs past its end.
            if (foldLower(*inFirst) != foldLower(*inSecond)) return false;
        } else if (*inFirst == 0) {
            return true;
        }
    }
}

bool equalString(std::string_view inFirst, std::string_view inSecond, bool inCaseSensitive) noexcept {
    // The size test guards equalBytes, which reads the same number of bytes from both. Zero bytes
    // inside a view are compared like any others.
    return inFirst.size() == inSecond.size() &&
           equalBytes(inFirst.data(), inSecond.data(), inFirst.size(), inCaseSensitive);
}

bool equalStringNoCase(std::string_view inFirst, std::string_view inSecond) noexcept {
    return equalString(inFirst, inSecond, false);
}

std::uint64_t hashNoCase(std::string_view inText, std::uint64_t inSeed) noexcept {
    // Mixing in the length first separates texts that look the same once the tail is padded with
    // zeros, such as "a" and "a" followed by a zero byte.
    std::uint64_t theHash = mixWord(inSeed, inText.size());
    std::size_t i = 0;
    if (inText.size() >= 32) {
        // Four words at a time into four hashes of their own: each multiplication waits for the
        // one before it in its lane only, so long texts go four times as fast.
        std::uint64_t theLanes[4] = {theHash, theHash ^ 0x243F6A8885A308D3ull, theHash ^ 0x13198A2E03707344ull,
                                     theHash ^ 0xA4093822299F31D0ull};
        // A 45-byte text spends 32 bytes here, 8 in the word loop below and the last 5 in the
        // padded tail.
        for (; i + 32 <= inText.size(); i += 32) {
            for (int theLane = 0; theLane < 4; ++theLane) {
                std::uint64_t theWord;
                std::memcpy(&theWord, inText.data() + i + 8 * theLane, 8);
                // Every word must be folded before it is mixed, here and in both later steps, or
                // texts equal without case would hash differently.
                theLanes[theLane] = mixWord(theLanes[theLane], foldLower8(theWord));
            }
        }
        // The nested calls take the lanes in a fixed order, so exchanging the contents of two
        // lanes normally changes the hash.
        theHash = mixWord(mixWord(mixWord(theLanes[0], theLanes[1]), theLanes[2]), theLanes[3]);
    }
    for (; i + 8 <= inText.size(); i += 8) {
        std::uint64_t theWord;
        std::memcpy(&theWord, inText.data() + i, 8);
        theHash = mixWord(theHash, foldLower8(theWord));
    }
    if (i < inText.size()) {
        // Starts at zero so that the bytes the short copy leaves untouched have a defined value.
        std::uint64_t theWord = 0;
        std::memcpy(&theWord, inText.data() + i, inText.size() - i);
        theHash = mixWord(theHash, foldLower8(theWord));
    }
    // The bits of every word reach every bit of the result.
    theHash ^= theHash >> 33;
    theHash *= 0xFF51AFD7ED558CCDull;
    theHash ^= theHash >> 33;
    theHash *= 0xC4CEB9FE1A85EC53ull;
    return theHash ^ (theHash >> 33);
}

// Folding down puts '_' (95) before 'a' (97), whereas compareString folds 'a' to 'A' (65) and puts
// '_' after it. Data sorted by one order cannot be searched with the other.
int compareNoCase(std::string_view inFirst, std::string_view inSecond) noexcept {
    const std::size_t theCommon = inFirst.size() < inSecond.size() ? inFirst.size() : inSecond.size();
    for (std::size_t i = 0; i < theCommon; ++i) {
        if (inFirst[i] == inSecond[i]) continue;
        const int theFirst = foldLower(inFirst[i]);
        const int theSecond = foldLower(inSecond[i]);
        if (theFirst != theSecond) return theFirst < theSecond ? -1 : 1;
    }
    // Reached when the common part is equal, so the shorter text sorts first: "abc" against
    // "ABCDE" gives -2.
    return clampedDifference(inFirst.size(), inSecond.size());
}

bool LessNoCase::operator()(std::string_view inFirst, std::string_view inSecond) const noexcept {
    // The order of compareString on the texts' NUL-terminated forms, so that keys stored as
    // std::string and keys looked up as views always agree: the end or a zero byte ends a text.
    for (std::size_t i = 0;; ++i) {
        // The bounds test replaces the terminator that a view need not have. Bytes from 0x80 up
        // fold to negative values and so sort before the end of a text, as in compareString.
        const int theFirst = i < inFirst.size() ? foldUpper(inFirst[i]) : 0;
        const int theSecond = i < inSecond.size() ? foldUpper(inSecond[i]) : 0;
        if (theFirst != theSecond) return theFirst < theSecond;
        // Both texts ended together: neither is less, as an ordered container requires of
        // equivalent keys, and the loop has to stop here.
        if (theFirst == 0) return false;
    }
}

// ---- Prefix, suffix and substring tests -------------------------------------------------

bool startsWith(std::string_view inText, std::string_view inPrefix, bool inCaseSensitive) noexcept {
    // The size test runs first, so equalBytes never reads past a short text. An empty prefix
    // matches everything.
    return inText.size() >= inPrefix.size() &&
           equalBytes(inText.data(), inPrefix.data(), inPrefix.size(), inCaseSensitive);
}

bool startsWith(const char* inText, const char* inPrefix, bool inCaseSensitive) noexcept {
    if (!inText) inText = "";
    if (!inPrefix) return true;
    // Walks the prefix only, so a long text is never measured.
    for (; *inPrefix; ++inText, ++inPrefix) {
        if (*inText == 0) return false;
        if (inCaseSensitive ? *inText != *inPrefix : toLower(*inText) != toLower(*inPrefix)) return false;
    }
    return true;
}

bool startsWithNoCase(std::string_view inText, std::string_view inPrefix) noexcept {
    return startsWith(inText, inPrefix, false);
}

bool endsWith(std::string_view inText, std::string_view inSuffix, bool inCaseSensitive) noexcept {
    // The size test also keeps the start offset from wrapping below zero.
    return inText.size() >= inSuffix.size() &&
           equalBytes(inText.data() + (inText.size() - inSuffix.size()), inSuffix.data(), inSuffix.size(),
                      inCaseSensitive);
}

bool endsWith(const char* inText, const char* inSuffix, bool inCaseSensitive) noexcept {
    return endsWith(viewOf(inText), viewOf(inSuffix), inCaseSensitive);
}

bool endsWithNoCase(std::string_view inText, std::string_view inSuffix) noexcept {
    return endsWith(inText, inSuffix, false);
}

bool contains(std::string_view inText, std::string_view inPart, bool inCaseSensitive) noexcept {
    // Answering the empty part here also keeps it away from searchBytes, which reads the pattern's
    // first byte.
    return inPart.empty() || searchBytes(inText, inPart, 0, inCaseSensitive) != std::string_view::npos;
}

bool contains(const char* inText, const char* inPart, bool inCaseSensitive) noexcept {
    return contains(viewOf(inText), viewOf(inPart), inCaseSensitive);
}

bool containsNoCase(std::string_view inText, std::string_view inPart) noexcept {
    return contains(inText, inPart, false);
}

bool matches(std::string_view inText, std::string_view inPattern, MatchKind inKind) noexcept {
    // There is no default label; a number cast to MatchKind that fits no case falls through to the
    // final false. An empty pattern satisfies the prefix, suffix and contains kinds, but
    // matchEqual only with an empty text.
    switch (inKind) {
        case matchAny: return true;
        case matchPrefix: return startsWith(inText, inPattern, false);
        case matchSuffix: return endsWith(inText, inPattern, false);
        case matchContains: return contains(inText, inPattern, false);
        case matchEqual: return equalString(inText, inPattern, false);
    }
    return false;
}

// ---- Searches ---------------------------------------------------------------------------

std::int32_t findText(std::string_view inText, std::string_view inPattern, std::int32_t inStart,
                      bool inCaseSensitive) noexcept {
    if (inText.empty() || inPattern.empty()) return -1;
    // A negative start is replaced before the cast, which would turn -1 into the largest size and
    // find nothing.
    const std::size_t theStart = inStart < 0 ? 0 : static_cast<std::size_t>(inStart);
    const std::size_t thePos = searchBytes(inText, inPattern, theStart, inCaseSensitive);
    // A match too far along for the 32-bit result is reported as not found instead of as a wrong
    // position.
    if (thePos == std::string_view::npos || thePos > static_cast<std::size_t>(INT32_MAX)) return -1;
    return static_cast<std::int32_t>(thePos);
}

std::int32_t findText(const char* inText, const char* inPattern, std::int32_t inStart,
                      bool inCaseSensitive) noexcept {
    // Null must be caught before the views are built from the pointers.
    if (!inText || !inPattern) return -1;
    return findText(std::string_view(inText), std::string_view(inPattern), inStart, inCaseSensitive);
}

const char* findNameSuffix(const char* inBegin, const char* inEnd, std::string_view inSuffix, bool inLabelBoundary,
                           bool inCaseSensitive) noexcept {
    const std::size_t theLength = static_cast<std::size_t>(inEnd - inBegin);
    // inEnd means no match. This test also keeps theMatch from being placed before the start of
    // the name.
    if (inSuffix.size() > theLength) return inEnd;
    const char* theMatch = inEnd - inSuffix.size();
    // Last character first: names that share a zone differ at their front.
    for (std::size_t i = inSuffix.size(); i-- > 0;) {
        const char theName = theMatch[i];
        const char theSuffix = inSuffix[i];
        if (inCaseSensitive ? theName != theSuffix : toLower(theName) != toLower(theSuffix)) return inEnd;
    }
    if (!inLabelBoundary) return theMatch;
    // The start test must precede the read of theMatch[-1], which would otherwise lie before the
    // name. A suffix with its own leading dot already marks the label boundary.
    if ((!inSuffix.empty() && inSuffix.front() == '.') || theMatch == inBegin) return theMatch;
    const char theBefore = theMatch[-1];
    if (theBefore == '.') return theMatch - 1;
    if (theBefore == '\t') return theMatch;
    return inEnd;
}

std::string::const_iterator findNameSuffix(std::string::const_iterator inBegin, std::string::const_iterator inEnd,
                                           std::string_view inSuffix, bool inLabelBoundary,
                                           bool inCaseSensitive) noexcept {
    // An empty range has no element to dereference for the pointer conversion below, so it is
    // answered here.
    if (inBegin == inEnd) return inSuffix.empty() ? inBegin : inEnd;
    const char* theBegin = &*inBegin;
    const char* theEnd = theBegin + (inEnd - inBegin);
    // The pointer result becomes an offset and then an iterator; a miss gives the full length and
    // so comes out as inEnd.
    return inBegin + (findNameSuffix(theBegin, theEnd, inSuffix, inLabelBoundary, inCaseSensitive) - theBegin);
}

// ---- Trimming ---------------------------------------------------------------------------

std::string& trim(std::string& ioText, char inChar) {
    // The right end is cut first, so erasing at the front has fewer characters to move. With '.',
    // "..ab.." becomes "..ab" and then "ab".
    return trimLeft(trimRight(ioText, inChar), inChar);
}

std::string& trimLeft(std::string& ioText, char inChar) {
    const std::size_t theFirst = ioText.find_first_not_of(inChar);
    // npos means that the text is empty or holds nothing but inChar, and all of it goes.
    ioText.erase(0, theFirst == std::string::npos ? ioText.size() : theFirst);
    return ioText;
}

std::string& trimRight(std::string& ioText, char inChar) {
    const std::size_t theLast = ioText.find_last_not_of(inChar);
    // Erases from just behind the last character to keep; when there is none, it erases from 0.
    ioText.erase(theLast == std::string::npos ? 0 : theLast + 1);
    return ioText;
}

std::string trim(std::string_view inText) {
    std::size_t theBegin = 0;
    std::size_t theEnd = inText.size();
    while (theBegin < theEnd && isWhiteSpace(inText[theBegin])) ++theBegin;
    while (theEnd > theBegin && isWhiteSpace(inText[theEnd - 1])) --theEnd;
    // Both scans stop where they meet, so a text of white space gives length 0, not a negative
    // one. "  a b " is cut to positions 2 to 4, "a b", with the inner blank kept.
    return std::string(inText.substr(theBegin, theEnd - theBegin));
}

std::string trimLeft(std::string_view inText) {
    std::size_t theBegin = 0;
    while (theBegin < inText.size() && isWhiteSpace(inText[theBegin])) ++theBegin;
    // For a text of white space theBegin equals the size, which substr accepts and answers with an
    // empty view.
    return std::string(inText.substr(theBegin));
}

std::string trimRight(std::string_view inText) {
    std::size_t theEnd = inText.size();
    while (theEnd > 0 && isWhiteSpace(inText[theEnd - 1])) --theEnd;
    return std::string(inText.substr(0, theEnd));
}

}  // namespace qvStringUtils
