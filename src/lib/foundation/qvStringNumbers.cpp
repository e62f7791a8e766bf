/*
 * Reads integers, doubles, booleans, durations and sizes from text, maps enum values to names and
 * back, and compares texts by the numbers in them. The flag forms do the parsing: narrower
 * integers go through strToUInt64 or strToInt64 and are then range-checked, while the default and
 * throwing forms only wrap a flag form. Two digit readers lie underneath: readDecimal for
 * NUL-terminated text that must be a number to its end, and readLeadingInteger for views, which
 * reports how much it used. Name tables are arrays walked until an entry whose name is null.
 */
#include "foundation/qvStringNumbers.h"

#include "foundation/qvStringCompare.h"
#include "foundation/qvStringEscape.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

#include <fmt/format.h>

namespace qvStringUtils {

namespace {

constexpr const char* kIntegerPrefix = "Trying to convert string to integer: ";
constexpr const char* kBytePrefix = "Trying to convert string to byte: ";
constexpr const char* kDoublePrefix = "Trying to convert string to double: ";
constexpr const char* kBooleanPrefix = "Trying to convert string to boolean: ";

// One accepted spelling and its meaning. The whole text must match a word; case is ignored by the
// lookup in strToBoolWord.
struct BoolWord {
    const char* itsWord;
    bool itsValue;
};
constexpr BoolWord kBoolWords[] = {
    {"y", true}, {"yes", true}, {"t", true}, {"true", true},
    {"n", false}, {"no", false}, {"f", false}, {"false", false},
};

// Seconds per duration unit, and the largest count whose product stays within 2147483647.
struct TTLUnit {
    // Upper case, because strToTTL raises the letter of the text before comparing.
    char itsLetter;
    std::int32_t itsSeconds;
    // The maximum duration divided by itsSeconds, rounded down: 2147483647 / 604800 is about
    // 3550.8, so 3550 weeks. strToTTL multiplies in 32 bits and relies on this bound, so a new
    // unit needs its own matching count.
    std::int32_t itsMaxCount;
};
constexpr TTLUnit kTTLUnits[] = {
    {'W', 604800, 3550}, {'D', 86400, 24855}, {'H', 3600, 596523}, {'M', 60, 35791394}, {'S', 1, 2147483647},
};

constexpr std::int32_t kMaxTTL = 2147483647;
// Upper bound on how much of a caller's buffer the hexadecimal formatter uses, terminator
// included.
constexpr std::size_t kHexBufferLimit = 50;

// Numbers in configuration and wire texts always use the "C" decimal point; the process
// locale (which the wide-character conversions depend on) must not change how they read.
locale_t cLocale() noexcept {
    // Created once on first use, with initialization that is safe across threads, and kept for the
    // life of the process. It is null if newlocale fails, and callers must allow for that.
    static const locale_t theLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return theLocale;
}

bool startsDecimal(const char* inText, bool inSigned) noexcept {
    // Stricter than the C library, which would skip leading white space and would accept a minus
    // even for unsigned values. Null and empty texts fail here, so readDecimal can dereference its
    // pointer.
    return inText && (isDigit(*inText) || *inText == '+' || (inSigned && *inText == '-'));
}

bool convertUnsigned(const char* inText, std::uint64_t& outValue, int inBase) noexcept {
    char* theEnd = nullptr;
    // The C library sets errno on errors but does not clear it on success, so a stale value would
    // look like a failure of this call.
    errno = 0;
    outValue = std::strtoull(inText, &theEnd, inBase);
    if (errno != 0) return false;
    // The whole text must have been used, and at least one digit read; without digits theEnd stays
    // at the start.
    return *theEnd == 0 && theEnd != inText;
}

// The decimal reading of strtoull/strtoll for texts that start with a sign or a digit, without
// their locale lookups: they are the bulk of the time on every numeric field of a large zone.
// Results match the C library exactly: a value out of range clamps to the limit of its sign
// and fails; trailing junk fails with the value of the leading digits; a sign without digits
// gives 0. outMagnitude holds the unsigned value, or the clamped magnitude.
bool readDecimal(const char* inText, bool inNegativeAllowed, std::uint64_t inLimit, std::uint64_t inNegativeLimit,
                 bool& outNegative, std::uint64_t& outMagnitude) noexcept {
    const char* thePos = inText;
    outNegative = false;
    if (*thePos == '+') {
        ++thePos;
    } else if (inNegativeAllowed && *thePos == '-') {
        outNegative = true;
        ++thePos;
    }
    // The negative range reaches one further than the positive one, hence a limit per sign: for 64
    // bits 9223372036854775808 against 9223372036854775807.
    const std::uint64_t theLimit = outNegative ? inNegativeLimit : inLimit;
    const std::uint64_t theLimitTenth = theLimit / 10;
    const unsigned theLimitDigit = static_cast<unsigned>(theLimit % 10);
    const char* const theDigits = thePos;
    std::uint64_t theValue = 0;
    bool theOverflow = false;
    for (; isDigit(*thePos); ++thePos) {
        const unsigned theDigit = static_cast<unsigned>(*thePos - '0');
        // Tests before multiplying, so theValue itself cannot wrap. With a limit of 255 the tenth
        // is 25 and the digit 5: 25 followed by 5 passes, 25 followed by 6 overflows, and so does
        // 26 followed by any digit.
        if (theValue >= theLimitTenth && (theValue > theLimitTenth || theDigit > theLimitDigit)) {
            theOverflow = true;
            // Past the limit the rest of the digits are only consumed, as the C library does.
            while (isDigit(*++thePos)) {
            }
            break;
        }
        theValue = theValue * 10 + theDigit;
    }
    // Nothing but a sign, or a sign before something that is not a digit, as in "+-5": the result
    // is a plain 0 without a sign.
    if (thePos == theDigits) {
        outNegative = false;
        outMagnitude = 0;
        return false;
    }
    outMagnitude = theOverflow ? theLimit : theValue;
    return !theOverflow && *thePos == 0;
}

// Reads an optional "+", an optional "-" (when allowed) and digits from the front of a view.
// Returns false on no digits or overflow; outUsed tells how much of the view was read.
bool readLeadingInteger(std::string_view inText, bool inAllowMinus, std::uint64_t inMaxMagnitude,
                        std::uint64_t inMaxNegativeMagnitude, bool& outNegative, std::uint64_t& outMagnitude,
                        std::size_t& outUsed) noexcept {
    outNegative = false;
    outMagnitude = 0;
    outUsed = 0;
    // An empty view succeeds as 0 with nothing used. The comparisons depend on this: for them an
    // empty text is a number that was read completely.
    if (inText.empty()) return true;
    std::size_t thePos = 0;
    if (inText[thePos] == '+') ++thePos;
    // The minus is looked for after an optional plus, so "+-5" reads as -5 here, while readDecimal
    // takes one sign only.
    if (inAllowMinus && thePos < inText.size() && inText[thePos] == '-') {
        outNegative = true;
        ++thePos;
    }
    const std::uint64_t theLimit = outNegative ? inMaxNegativeMagnitude : inMaxMagnitude;
    const std::uint64_t theLimitTenth = theLimit / 10;
    const unsigned theLimitDigit = static_cast<unsigned>(theLimit % 10);
    const std::size_t theDigits = thePos;
    std::uint64_t theValue = 0;
    for (; thePos < inText.size() && isDigit(inText[thePos]); ++thePos) {
        const unsigned theDigit = static_cast<unsigned>(inText[thePos] - '0');
        // The same test before multiplying as in readDecimal, but without clamping: overflow
        // leaves outMagnitude and outUsed at 0.
        if (theValue >= theLimitTenth && (theValue > theLimitTenth || theDigit > theLimitDigit)) return false;
        theValue = theValue * 10 + theDigit;
    }
    if (thePos == theDigits) return false;
    outMagnitude = theValue;
    // Reading stops at the first character that is not a digit, and this is no error: "12ab" gives
    // 12 with 2 characters used. Callers that need a pure number compare outUsed with the size of
    // the view.
    outUsed = thePos;
    return true;
}

bool readInt64(std::string_view inText, std::int64_t& outValue, std::size_t& outUsed) noexcept {
    bool theNegative = false;
    std::uint64_t theMagnitude = 0;
    if (!readLeadingInteger(inText, true, static_cast<std::uint64_t>(INT64_MAX),
                            static_cast<std::uint64_t>(INT64_MAX) + 1, theNegative, theMagnitude, outUsed)) {
        return false;
    }
    // Negated as an unsigned value, because the magnitude of INT64_MIN is 9223372036854775808 and
    // has no positive std::int64_t form that could be negated.
    outValue = theNegative ? static_cast<std::int64_t>(0 - theMagnitude) : static_cast<std::int64_t>(theMagnitude);
    return true;
}

bool readUInt8(std::string_view inText, std::uint8_t& outValue, std::size_t& outUsed) noexcept {
    bool theNegative = false;
    std::uint64_t theMagnitude = 0;
    // With the minus disallowed, "-1" has no digits at its front and fails, as "256" does for
    // exceeding the limit.
    if (!readLeadingInteger(inText, false, 255, 255, theNegative, theMagnitude, outUsed)) return false;
    outValue = static_cast<std::uint8_t>(theMagnitude);
    return true;
}

int compareBytes(std::string_view inFirst, std::string_view inSecond) noexcept {
    const std::size_t theCommon = inFirst.size() < inSecond.size() ? inFirst.size() : inSecond.size();
    // Empty views may hold a null data pointer, which memcmp must not be given even for a length
    // of 0.
    if (theCommon > 0) {
        const int theResult = std::memcmp(inFirst.data(), inSecond.data(), theCommon);
        if (theResult != 0) return theResult;
    }
    if (inFirst.size() == inSecond.size()) return 0;
    const std::size_t theDiff =
        inFirst.size() > inSecond.size() ? inFirst.size() - inSecond.size() : inSecond.size() - inFirst.size();
    // When one text is the beginning of the other, the shorter one sorts first and the result is
    // the difference in length: "ab" against "abcd" gives -2. Clamping to INT_MAX keeps the
    // conversion to int and the negation in range.
    const int theClamped = theDiff > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(theDiff);
    return inFirst.size() > inSecond.size() ? theClamped : -theClamped;
}

template <typename T, typename Flag>
T orThrow(const char* inText, const char* inPrefix, Flag inFlagForm) {
    T theValue{};
    // A null pointer is shown as empty text, since a std::string cannot be built from null. The
    // call throws, so the return below is reached only after a successful conversion.
    if (!inFlagForm(inText, theValue)) detail::throwConversionError(inPrefix, inText ? inText : "");
    return theValue;
}

}  // namespace

void detail::throwConversionError(const char* inPrefix, const std::string& inText) {
    throw std::invalid_argument(inPrefix + inText);
}

// ---- Flag forms -------------------------------------------------------------------------

bool strToUInt64(const char* inText, std::uint64_t& outValue) noexcept {
    // A text refused here leaves outValue untouched. Once readDecimal runs, outValue is written
    // even on failure: "12ab" leaves 12 and a value too large leaves UINT64_MAX.
    if (!startsDecimal(inText, false)) return false;
    bool theNegative = false;
    return readDecimal(inText, false, UINT64_MAX, 0, theNegative, outValue);
}

bool strToUInt64(const char* inText, std::uint64_t& outValue, int inBase) noexcept {
    // Base 10 takes the faster reader with its stricter start. Other bases follow strtoull's
    // rules, so leading white space and, for base 16, a 0x prefix are accepted.
    if (inBase == 10) return strToUInt64(inText, outValue);
    if (!inText || !*inText) return false;
    return convertUnsigned(inText, outValue, inBase);
}

bool strToInt64(const char* inText, std::int64_t& outValue) noexcept {
    if (!startsDecimal(inText, true)) return false;
    bool theNegative = false;
    std::uint64_t theMagnitude = 0;
    // The second limit is the magnitude of INT64_MIN, one more than INT64_MAX.
    const bool theResult = readDecimal(inText, true, static_cast<std::uint64_t>(INT64_MAX),
                                       static_cast<std::uint64_t>(INT64_MAX) + 1, theNegative, theMagnitude);
    // Runs on failure too: trailing junk leaves the leading number in outValue, and a value out of
    // range leaves INT64_MIN or INT64_MAX.
    outValue = theNegative ? static_cast<std::int64_t>(0 - theMagnitude) : static_cast<std::int64_t>(theMagnitude);
    return theResult;
}

bool strToInt32(const char* inText, std::int32_t& outValue) noexcept {
    std::int64_t theValue = 0;
    if (!strToInt64(inText, theValue)) return false;
    // A value that fits 64 bits but not 32 still stores its low 32 bits before false is returned:
    // 4294967297 leaves 1.
    outValue = static_cast<std::int32_t>(static_cast<std::uint64_t>(theValue) & 0xFFFFFFFFu);
    return theValue >= INT32_MIN && theValue <= INT32_MAX;
}

bool strToUInt32(const char* inText, std::uint32_t& outValue) noexcept {
    std::uint64_t theValue = 0;
    if (!strToUInt64(inText, theValue)) return false;
    // As in strToInt32, the narrowed value is stored before the range is judged, so outValue is
    // meaningful only after true.
    outValue = static_cast<std::uint32_t>(theValue);
    return theValue <= UINT32_MAX;
}

bool strToUInt16(const char* inText, std::uint16_t& outValue) noexcept {
    std::uint64_t theValue = 0;
    // There are two bounds: beyond 32 bits outValue stays untouched, while between 65536 and
    // 4294967295 the low 16 bits are stored and the result is false, so 65537 leaves 1.
    if (!strToUInt64(inText, theValue) || theValue > UINT32_MAX) return false;
    outValue = static_cast<std::uint16_t>(theValue);
    return theValue <= UINT16_MAX;
}

bool strToUInt8(const char* inText, std::uint8_t& outValue) noexcept {
    std::uint64_t theValue = 0;
    // The same two steps as for 16 bits: 300 stores 300 - 256 = 44 and returns false.
    if (!strToUInt64(inText, theValue) || theValue > UINT32_MAX) return false;
    outValue = static_cast<std::uint8_t>(theValue);
    return theValue <= UINT8_MAX;
}

bool strToDouble(const char* inText, double& outValue) noexcept {
    // Admits a leading point, as in ".5", and keeps out leading white space and unsigned words
    // such as "inf" or "nan", which strtod would take.
    if (!inText || !(isDigit(*inText) || *inText == '+' || *inText == '-' || *inText == '.')) return false;
    char* theEnd = nullptr;
    errno = 0;
    const locale_t theLocale = cLocale();
    // Falls back to the process locale only when the "C" locale could not be created.
    outValue = theLocale ? strtod_l(inText, &theEnd, theLocale) : std::strtod(inText, &theEnd);
    // A result out of range, such as 1e999, sets errno and fails even though the text is well
    // formed.
    if (errno != 0) return false;
    return *theEnd == 0 && theEnd != inText;
}

bool strToBoolWord(const char* inText, bool& outValue) noexcept {
    if (!inText) return false;
    for (const BoolWord& theWord : kBoolWords) {
        if (equalString(inText, theWord.itsWord, false)) {
            outValue = theWord.itsValue;
            return true;
        }
    }
    return false;
}

bool strToBool(const char* inText, bool& outValue) noexcept {
    if (!inText) return false;
    // The first character decides the reading. A signed number such as "+1" therefore goes to the
    // word list and fails there.
    if (!isDigit(*inText)) return strToBoolWord(inText, outValue);
    std::int64_t theValue = 0;
    // Numbers must fit 32 signed bits; within that range 0 is false and anything else true, so "2"
    // gives true.
    if (!strToInt64(inText, theValue) || theValue < INT32_MIN || theValue > INT32_MAX) return false;
    outValue = theValue != 0;
    return true;
}

// ---- Default forms ----------------------------------------------------------------------

std::uint64_t strToUInt64(const char* inText, const std::uint64_t& inDefault) noexcept {
    // The local variable must not be const: the overloads differ only in reference type, and a
    // modifiable variable selects the flag form, whereas a const one would select this function
    // again and recurse without end.
    std::uint64_t theValue = 0;
    // The default is returned for every failure, so a partial value that the flag form may have
    // stored does not escape.
    return strToUInt64(inText, theValue) ? theValue : inDefault;
}

std::int32_t strToInt32(const char* inText, const std::int32_t& inDefault) noexcept {
    std::int32_t theValue = 0;
    return strToInt32(inText, theValue) ? theValue : inDefault;
}

std::uint32_t strToUInt32(const char* inText, const std::uint32_t& inDefault) noexcept {
    std::uint32_t theValue = 0;
    return strToUInt32(inText, theValue) ? theValue : inDefault;
}

std::uint16_t strToUInt16(const char* inText, const std::uint16_t& inDefault) noexcept {
    std::uint16_t theValue = 0;
    return strToUInt16(inText, theValue) ? theValue : inDefault;
}

double strToDouble(const char* inText, const double& inDefault) noexcept {
    double theValue = 0;
    return strToDouble(inText, theValue) ? theValue : inDefault;
}

bool strToBool(const char* inText, const bool& inDefault) noexcept {
    bool theValue = false;
    return strToBool(inText, theValue) ? theValue : inDefault;
}

// ---- Throwing forms ---------------------------------------------------------------------

std::int64_t strToInt64(const char* inText) {
    // The lambda picks the flag form by its non-const reference; the bare name is overloaded and
    // could not be deduced as a template argument.
    return orThrow<std::int64_t>(inText, kIntegerPrefix,
                                 [](const char* t, std::int64_t& v) { return strToInt64(t, v); });
}

std::int32_t strToInt32(const char* inText) {
    return orThrow<std::int32_t>(inText, kIntegerPrefix,
                                 [](const char* t, std::int32_t& v) { return strToInt32(t, v); });
}

std::uint32_t strToUInt32(const char* inText) {
    return orThrow<std::uint32_t>(inText, kIntegerPrefix,
                                  [](const char* t, std::uint32_t& v) { return strToUInt32(t, v); });
}

std::uint16_t strToUInt16(const char* inText) {
    return orThrow<std::uint16_t>(inText, kIntegerPrefix,
                                  [](const char* t, std::uint16_t& v) { return strToUInt16(t, v); });
}

std::uint8_t strToUInt8(const std::string& inText) {
    std::uint8_t theValue = 0;
    // The message carries the byte prefix, unlike the wider integers, which share the integer
    // prefix.
    if (!strToUInt8(inText, theValue)) detail::throwConversionError(kBytePrefix, inText);
    return theValue;
}

double strToDouble(const char* inText) {
    return orThrow<double>(inText, kDoublePrefix, [](const char* t, double& v) { return strToDouble(t, v); });
}

bool strToBool(const char* inText) {
    return orThrow<bool>(inText, kBooleanPrefix, [](const char* t, bool& v) { return strToBool(t, v); });
}

std::int64_t strToInt64(const std::string& inText) {
    std::int64_t theValue = 0;
    if (!strToInt64(inText, theValue)) detail::throwConversionError(kIntegerPrefix, inText);
    return theValue;
}

std::int32_t strToInt32(const std::string& inText) {
    std::int32_t theValue = 0;
    if (!strToInt32(inText, theValue)) detail::throwConversionError(kIntegerPrefix, inText);
    return theValue;
}

std::uint32_t strToUInt32(const std::string& inText) {
    std::uint32_t theValue = 0;
    if (!strToUInt32(inText, theValue)) detail::throwConversionError(kIntegerPrefix, inText);
    return theValue;
}

std::uint16_t strToUInt16(const std::string& inText) {
    std::uint16_t theValue = 0;
    if (!strToUInt16(inText, theValue)) detail::throwConversionError(kIntegerPrefix, inText);
    return theValue;
}

double strToDouble(const std::string& inText) {
    double theValue = 0;
    if (!strToDouble(inText, theValue)) detail::throwConversionError(kDoublePrefix, inText);
    return theValue;
}

bool strToBool(const std::string& inText) {
    bool theValue = false;
    if (!strToBool(inText, theValue)) detail::throwConversionError(kBooleanPrefix, inText);
    return theValue;
}

// ---- Durations and sizes ----------------------------------------------------------------

bool strToTTL(const char* inText, std::size_t inLength, std::int32_t& outSeconds) noexcept {
    // Only this early exit leaves outSeconds untouched; later failures set it to -1.
    if (!inText || inLength == 0) return false;
    std::int32_t theTotal = 0;
    std::int32_t theNumber = 0;
    // Counts digits since the last unit. theNumber cannot serve for that, because a written 0 as
    // in "0h" is valid and must differ from a missing number.
    std::size_t theDigits = 0;
    bool theUnitSeen = false;
    bool theOk = true;
    for (std::size_t i = 0; i < inLength && theOk; ++i) {
        const char theChar = inText[i];
        if (isDigit(theChar)) {
            const std::int32_t theDigit = theChar - '0';
            // 214748364 is the maximum divided by ten, so the product in the second test cannot
            // overflow. For 2147483648 the test is 2147483640 > 2147483647 - 8, which holds, and
            // the number is refused; a last digit of 7 passes.
            if (theNumber > 214748364 || theNumber * 10 > kMaxTTL - theDigit) {
                theOk = false;
                break;
            }
            theNumber = theNumber * 10 + theDigit;
            ++theDigits;
            continue;
        }
        // A unit needs a number of its own, so "h" and "1hm" fail here. So do signs and leading
        // white space.
        if (theDigits == 0) {
            theOk = false;
            break;
        }
        const char theLetter = toUpper(theChar);
        const TTLUnit* theUnit = nullptr;
        for (const TTLUnit& theCandidate : kTTLUnits) {
            if (theCandidate.itsLetter == theLetter) {
                theUnit = &theCandidate;
                break;
            }
        }
        if (!theUnit || theNumber > theUnit->itsMaxCount) {
            theOk = false;
            break;
        }
        const std::int32_t theProduct = theNumber * theUnit->itsSeconds;
        // Written as a subtraction so that the sum is never formed when it would overflow.
        if (theProduct > kMaxTTL - theTotal) {
            theOk = false;
            break;
        }
        // Units may come in any order and may repeat, since they are simply added: "1h30m" gives
        // 3600 + 1800 = 5400, and "30m1h" the same.
        theTotal += theProduct;
        theUnitSeen = true;
        theNumber = 0;
        theDigits = 0;
    }
    if (theOk && theDigits > 0) {
        // Digits after the last unit (1h30) are not a duration; without any unit the text
        // was a plain number of seconds.
        if (theUnitSeen || theNumber > kMaxTTL - theTotal) {
            theOk = false;
        } else {
            theTotal += theNumber;
        }
    }
    outSeconds = theOk ? theTotal : -1;
    return theOk;
}

bool isTTL(const char* inText, std::size_t inLength) noexcept {
    std::int32_t theSeconds = 0;
    return strToTTL(inText, inLength, theSeconds);
}

std::uint32_t ttlValue(const std::string& inText) {
    std::uint32_t theValue = 0;
    // The plain number comes first and has the full unsigned range, so 3000000000 is accepted here
    // although strToTTL would refuse it. Texts with units take the second path and stay within
    // 2147483647.
    if (strToUInt32(inText, theValue)) return theValue;
    std::int32_t theSeconds = 0;
    if (strToTTL(inText, theSeconds)) return static_cast<std::uint32_t>(theSeconds);
    throw std::invalid_argument(fmt::format("\"{}\" is not a valid TTL value", inText));
}

bool isSizeText(std::string_view inText) noexcept {
    if (inText.empty()) return false;
    const char theLast = toUpper(inText.back());
    // One unit letter at most is taken off, in either case; a second one remains and fails the
    // digit check.
    if (theLast == 'K' || theLast == 'M' || theLast == 'G') inText.remove_suffix(1);
    // An unsigned 32-bit number has at most 10 digits after its "+", and leading zeros are
    // allowed, so longer texts are checked without a copy by reading them directly.
    if (inText.empty() || !(isDigit(inText.front()) || inText.front() == '+')) return false;
    std::size_t thePos = inText.front() == '+' ? 1 : 0;
    // A plus needs digits after it, so "+" and "+K" are refused.
    if (thePos == inText.size()) return false;
    std::uint64_t theValue = 0;
    for (; thePos < inText.size(); ++thePos) {
        if (!isDigit(inText[thePos])) return false;
        theValue = theValue * 10 + static_cast<unsigned>(inText[thePos] - '0');
        // Checked after each digit, which keeps theValue far below the 64-bit range however long
        // the text is. The bound applies to the number as written, without its unit: "4294967295K"
        // passes and "4294967296" does not.
        if (theValue > UINT32_MAX) return false;
    }
    return true;
}

// ---- Name tables ------------------------------------------------------------------------

const char* enumToString(std::int32_t inValue, const EnumNameEntry* inTable) {
    // The null default marks a missing value, so that it can be told from any name in the table.
    const char* theName = enumName(inValue, inTable, nullptr);
    if (!theName) {
        // The value is shown unsigned: -1 appears as 4294967295.
        throw std::out_of_range("Value (" + std::to_string(static_cast<std::uint32_t>(inValue)) +
                                ") not found in map");
    }
    return theName;
}

const char* enumName(std::int32_t inValue, const EnumNameEntry* inTable, const char* inDefault) noexcept {
    // A null table counts as empty. If a value occurs twice, the first entry wins, and the
    // returned pointer is the table's own, not a copy.
    for (const EnumNameEntry* theEntry = inTable; theEntry && theEntry->itsName; ++theEntry) {
        if (theEntry->itsValue == inValue) return theEntry->itsName;
    }
    return inDefault;
}

namespace {
const EnumNameEntry* findEnumEntry(std::string_view inName, const EnumNameEntry* inTable,
                                   bool inCaseSensitive) noexcept {
    // Linear search in table order, so of several equal names the first decides. With
    // inCaseSensitive false, names that differ only in case count as equal.
    for (const EnumNameEntry* theEntry = inTable; theEntry && theEntry->itsName; ++theEntry) {
        if (equalString(std::string_view(theEntry->itsName), inName, inCaseSensitive)) return theEntry;
    }
    return nullptr;
}
}  // namespace

std::int32_t stringToEnum(const char* inName, const EnumNameEntry* inTable, bool inCaseSensitive) {
    // A null name is looked up as an empty one, so it throws like any unknown name, unless the
    // table has an empty name.
    return stringToEnum(std::string(inName ? inName : ""), inTable, inCaseSensitive);
}

std::int32_t stringToEnum(const std::string& inName, const EnumNameEntry* inTable, bool inCaseSensitive) {
    const EnumNameEntry* theEntry = findEnumEntry(inName, inTable, inCaseSensitive);
    if (!theEntry) throw std::out_of_range("Value for " + quoteString(inName) + " not found in map");
    return theEntry->itsValue;
}

std::int32_t stringToEnum(const char* inName, const EnumNameEntry* inTable, bool inCaseSensitive,
                          std::int32_t inDefault) noexcept {
    // Works on a view of the name instead of building a std::string as the throwing form does, so
    // nothing is allocated in this noexcept function.
    const EnumNameEntry* theEntry =
        findEnumEntry(inName ? std::string_view(inName) : std::string_view(), inTable, inCaseSensitive);
    return theEntry ? theEntry->itsValue : inDefault;
}

std::int32_t stringToEnum(const std::string& inName, const EnumNameEntry* inTable, bool inCaseSensitive,
                          std::int32_t inDefault) noexcept {
    const EnumNameEntry* theEntry = findEnumEntry(inName, inTable, inCaseSensitive);
    return theEntry ? theEntry->itsValue : inDefault;
}

std::vector<std::string> enumNames(const EnumNameEntry* inTable) {
    std::vector<std::string> theNames;
    // Names keep the order of the table, repeated ones included.
    for (const EnumNameEntry* theEntry = inTable; theEntry && theEntry->itsName; ++theEntry) {
        theNames.emplace_back(theEntry->itsName);
    }
    return theNames;
}

std::string codesToNames(const std::set<std::int32_t>& inCodes, const std::map<std::int32_t, std::string>& inNames) {
    std::string theResult;
    bool theFirst = true;
    for (std::int32_t theCode : inCodes) {
        const auto theFound = inNames.find(theCode);
        // Codes without a name are left out together with their comma: codes 1, 2 and 3 with names
        // A for 1 and C for 3 give "A,C". The set yields them in ascending order.
        if (theFound == inNames.end()) continue;
        // A flag and not a test for an empty result, because a first name that is itself empty
        // still needs the comma after it.
        if (!theFirst) theResult += ',';
        theResult += theFound->second;
        theFirst = false;
    }
    return theResult;
}

// ---- Hexadecimal formatting -------------------------------------------------------------

std::string toHexString(std::int32_t inValue) {
    // Formatted through the unsigned type so that negative values show their two's complement
    // bits: -1 gives FFFFFFFF, not -1.
    return fmt::format("{:X}", static_cast<std::uint32_t>(inValue));
}

int toHexString(std::int32_t inValue, char* outBuffer, std::size_t inSize) noexcept {
    if (!outBuffer || inSize == 0) return 0;
    // One element is held back for the terminator; inSize is at least 1 here, so the subtraction
    // cannot wrap.
    const std::size_t theRoom = (inSize < kHexBufferLimit ? inSize : kHexBufferLimit) - 1;
    const auto theResult = fmt::format_to_n(outBuffer, theRoom, "{:X}", static_cast<std::uint32_t>(inValue));
    // format_to_n reports the full length even when it wrote less, and it writes no terminator.
    // For 0x12345 in a buffer of 4 the room is 3 and the size 5, so the text is "123" and 3 is
    // returned.
    const std::size_t theLength = theResult.size < theRoom ? theResult.size : theRoom;
    outBuffer[theLength] = 0;
    return static_cast<int>(theLength);
}

// ---- Number-aware comparisons -----------------------------------------------------------

bool parseInt64(std::string_view inText, std::int64_t& outValue) noexcept {
    std::size_t theUsed = 0;
    // The used length is dropped on purpose of the interface: "12ab" succeeds with 12, and an
    // empty view succeeds with 0. A failure leaves outValue untouched.
    return readInt64(inText, outValue, theUsed);
}

bool parseUInt8(std::string_view inText, std::uint8_t& outValue) noexcept {
    std::size_t theUsed = 0;
    // Leading digits suffice here too: "7x" gives 7, while "256" and "x7" fail.
    return readUInt8(inText, outValue, theUsed);
}

int compareNumeric(std::string_view inFirst, std::string_view inSecond) noexcept {
    // A view counts as a number only when the reader took all of it: "12ab" and "12cd" are
    // different texts and must not compare equal because both begin with 12.
    std::int64_t theFirst = 0;
    std::int64_t theSecond = 0;
    std::size_t theFirstUsed = 0;
    std::size_t theSecondUsed = 0;
    if (readInt64(inFirst, theFirst, theFirstUsed) && theFirstUsed == inFirst.size() &&
        readInt64(inSecond, theSecond, theSecondUsed) && theSecondUsed == inSecond.size()) {
        // Compared instead of subtracted, since the difference of two 64-bit values can overflow.
        // Numbers sort by value, so 9 comes before 10, and "007" equals "7".
        return theFirst < theSecond ? -1 : (theFirst > theSecond ? 1 : 0);
    }
    // Taken when either text is not wholly a number or exceeds 64 bits; the order is then that of
    // the bytes.
    return compareBytes(inFirst, inSecond);
}

int compareDotted(std::string_view inFirst, std::string_view inSecond) noexcept {
    std::size_t theFirstPos = 0;
    std::size_t theSecondPos = 0;
    for (;;) {
        // Greater than, not equal: a position equal to the size still stands for one empty last
        // component, as after the point in "1.". Past the last component the position is size + 1.
        const bool theFirstDone = theFirstPos > inFirst.size();
        const bool theSecondDone = theSecondPos > inSecond.size();
        // Reached only while the components so far were equal, so the text that runs out first
        // sorts first: "1.2" comes before "1.2.0".
        if (theFirstDone || theSecondDone) return theFirstDone == theSecondDone ? 0 : (theFirstDone ? -1 : 1);

        std::size_t theFirstEnd = inFirst.find('.', theFirstPos);
        if (theFirstEnd == std::string_view::npos) theFirstEnd = inFirst.size();
        std::size_t theSecondEnd = inSecond.find('.', theSecondPos);
        if (theSecondEnd == std::string_view::npos) theSecondEnd = inSecond.size();
        const std::string_view theA = inFirst.substr(theFirstPos, theFirstEnd - theFirstPos);
        const std::string_view theB = inSecond.substr(theSecondPos, theSecondEnd - theSecondPos);
        theFirstPos = theFirstEnd + 1;
        theSecondPos = theSecondEnd + 1;

        // Identical components need no parsing, whether they are numbers or not.
        if (theA == theB) continue;
        std::uint8_t theValueA = 0;
        std::uint8_t theValueB = 0;
        std::size_t theUsedA = 0;
        std::size_t theUsedB = 0;
        if (readUInt8(theA, theValueA, theUsedA) && theUsedA == theA.size() && readUInt8(theB, theValueB, theUsedB) &&
            theUsedB == theB.size()) {
            if (theValueA != theValueB) return static_cast<int>(theValueA) - static_cast<int>(theValueB);
            continue;
        }
        // Anything else is ordered by its bytes, so 300 sorts before 40 because '3' is below '4'.
        return compareBytes(theA, theB);
    }
}

}  // namespace qvStringUtils
