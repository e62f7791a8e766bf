#pragma once
// Numbers, booleans and durations in text. Every conversion is strict: a text is a number only
// when all of it is one. Each comes in up to three forms:
//   flag form     bool strToX(text, X& out)             true/false, value through out
//   default form  X    strToX(text, const X& default)   the value or the default
//   throwing form X    strToX(text)                     the value or std::invalid_argument
// The flag form takes a non-const lvalue, the default form anything else (a literal, a
// constant, an expression), so both can share one name.
//
// Texts are NUL-terminated; every form also has a std::string overload, which refuses a
// string holding a zero byte rather than reading only the part before it. The flag and
// default forms never throw and never allocate: they run on every field of large zones.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qvStringUtils {

// ---- Flag forms -------------------------------------------------------------------------

// "+" or a digit first, then one decimal number up to 18446744073709551615. On a range error
// the output holds the largest value; on trailing junk the value of the leading digits.
bool strToUInt64(const char* inText, std::uint64_t& outValue) noexcept;
// Base 10 as above; any other base goes to the platform conversion unchanged (which skips
// leading white space, takes a sign, and in base 16 a 0x prefix).
bool strToUInt64(const char* inText, std::uint64_t& outValue, int inBase) noexcept;
// "+", "-" or a digit first, then one decimal number in the signed 64-bit range.
bool strToInt64(const char* inText, std::int64_t& outValue) noexcept;
// The narrower forms write the low bits of the 64-bit value whenever that conversion
// succeeded (strToUInt16 and strToUInt8 only below 2^32), also when their range check fails.
bool strToInt32(const char* inText, std::int32_t& outValue) noexcept;
bool strToUInt32(const char* inText, std::uint32_t& outValue) noexcept;
bool strToUInt16(const char* inText, std::uint16_t& outValue) noexcept;
bool strToUInt8(const char* inText, std::uint8_t& outValue) noexcept;
// A digit, "+", "-" or "." first; the whole text one floating-point value without range
// error. Always read with the "C" decimal point, whatever the process locale.
bool strToDouble(const char* inText, double& outValue) noexcept;
// "y", "yes", "t", "true" / "n", "no", "f", "false" in any letter case; untouched otherwise.
bool strToBoolWord(const char* inText, bool& outValue) noexcept;
// A text starting with a digit is a signed 32-bit number (true when not 0); any other text
// a word of strToBoolWord. Untouched on failure.
bool strToBool(const char* inText, bool& outValue) noexcept;

// ---- Default forms ----------------------------------------------------------------------

[[nodiscard]] std::uint64_t strToUInt64(const char* inText, const std::uint64_t& inDefault) noexcept;
[[nodiscard]] std::int32_t strToInt32(const char* inText, const std::int32_t& inDefault) noexcept;
[[nodiscard]] std::uint32_t strToUInt32(const char* inText, const std::uint32_t& inDefault) noexcept;
[[nodiscard]] std::uint16_t strToUInt16(const char* inText, const std::uint16_t& inDefault) noexcept;
[[nodiscard]] double strToDouble(const char* inText, const double& inDefault) noexcept;
[[nodiscard]] bool strToBool(const char* inText, const bool& inDefault) noexcept;

// ---- Throwing forms ---------------------------------------------------------------------
// std::invalid_argument with "Trying to convert string to integer: " (byte, double, boolean
// for the others) followed by the text.

std::int64_t strToInt64(const char* inText);
std::int32_t strToInt32(const char* inText);
std::uint32_t strToUInt32(const char* inText);
std::uint16_t strToUInt16(const char* inText);
std::uint8_t strToUInt8(const std::string& inText);
double strToDouble(const char* inText);
bool strToBool(const char* inText);

// ---- std::string overloads ----------------------------------------------------------------

namespace detail {
inline bool holdsZeroByte(const std::string& inText) noexcept {
    return std::memchr(inText.data(), 0, inText.size()) != nullptr;
}
[[noreturn]] void throwConversionError(const char* inPrefix, const std::string& inText);
}  // namespace detail

inline bool strToUInt64(const std::string& inText, std::uint64_t& outValue) noexcept {
    return !detail::holdsZeroByte(inText) && strToUInt64(inText.c_str(), outValue);
}
inline bool strToUInt64(const std::string& inText, std::uint64_t& outValue, int inBase) noexcept {
    return !detail::holdsZeroByte(inText) && strToUInt64(inText.c_str(), outValue, inBase);
}
inline bool strToInt64(const std::string& inText, std::int64_t& outValue) noexcept {
    return !detail::holdsZeroByte(inText) && strToInt64(inText.c_str(), outValue);
}
inline bool strToInt32(const std::string& inText, std::int32_t& outValue) noexcept {
    return !detail::holdsZeroByte(inText) && strToInt32(inText.c_str(), outValue);
}
inline bool strToUInt32(const std::string& inText, std::uint32_t& outValue) noexcept {
    return !detail::holdsZeroByte(inText) && strToUInt32(inText.c_str(), outValue);
}
inline bool strToUInt16(const std::string& inText, std::uint16_t& outValue) noexcept {
    return !detail::holdsZeroByte(inText) && strToUInt16(inText.c_str(), outValue);
}
inline bool strToUInt8(const std::string& inText, std::uint8_t& outValue) noexcept {
    return !detail::holdsZeroByte(inText) && strToUInt8(inText.c_str(), outValue);
}
inline bool strToDouble(const std::string& inText, double& outValue) noexcept {
    return !detail::holdsZeroByte(inText) && strToDouble(inText.c_str(), outValue);
}
inline bool strToBoolWord(const std::string& inText, bool& outValue) noexcept {
    return !detail::holdsZeroByte(inText) && strToBoolWord(inText.c_str(), outValue);
}
inline bool strToBool(const std::string& inText, bool& outValue) noexcept {
    return !detail::holdsZeroByte(inText) && strToBool(inText.c_str(), outValue);
}

[[nodiscard]] inline std::uint64_t strToUInt64(const std::string& inText, const std::uint64_t& inDefault) noexcept {
    return detail::holdsZeroByte(inText) ? inDefault : strToUInt64(inText.c_str(), inDefault);
}
[[nodiscard]] inline std::int32_t strToInt32(const std::string& inText, const std::int32_t& inDefault) noexcept {
    return detail::holdsZeroByte(inText) ? inDefault : strToInt32(inText.c_str(), inDefault);
}
[[nodiscard]] inline std::uint32_t strToUInt32(const std::string& inText, const std::uint32_t& inDefault) noexcept {
    return detail::holdsZeroByte(inText) ? inDefault : strToUInt32(inText.c_str(), inDefault);
}
[[nodiscard]] inline std::uint16_t strToUInt16(const std::string& inText, const std::uint16_t& inDefault) noexcept {
    return detail::holdsZeroByte(inText) ? inDefault : strToUInt16(inText.c_str(), inDefault);
}
[[nodiscard]] inline double strToDouble(const std::string& inText, const double& inDefault) noexcept {
    return detail::holdsZeroByte(inText) ? inDefault : strToDouble(inText.c_str(), inDefault);
}
[[nodiscard]] inline bool strToBool(const std::string& inText, const bool& inDefault) noexcept {
    return detail::holdsZeroByte(inText) ? inDefault : strToBool(inText.c_str(), inDefault);
}

std::int64_t strToInt64(const std::string& inText);
std::int32_t strToInt32(const std::string& inText);
std::uint32_t strToUInt32(const std::string& inText);
std::uint16_t strToUInt16(const std::string& inText);
double strToDouble(const std::string& inText);
bool strToBool(const std::string& inText);

// ---- Durations and sizes ----------------------------------------------------------------

// A zone-file TTL: a bare number of seconds, or digit groups each followed by a unit W, D, H,
// M or S (either case, any order, repeats allowed), summed. At most 2147483647. On failure the
// output is -1 (an empty text leaves it untouched).
bool strToTTL(const char* inText, std::size_t inLength, std::int32_t& outSeconds) noexcept;
inline bool strToTTL(std::string_view inText, std::int32_t& outSeconds) noexcept {
    return strToTTL(inText.data(), inText.size(), outSeconds);
}
bool isTTL(const char* inText, std::size_t inLength) noexcept;
inline bool isTTL(std::string_view inText) noexcept { return isTTL(inText.data(), inText.size()); }
// A plain unsigned 32-bit number, else a duration; else std::invalid_argument.
std::uint32_t ttlValue(const std::string& inText);
// Not empty; after one trailing K, M or G (either case) is set aside, an unsigned 32-bit number.
bool isSizeText(std::string_view inText) noexcept;

// ---- Name tables ------------------------------------------------------------------------

// One entry of a value-to-name table; a table ends with an entry whose name is null.
struct EnumNameEntry {
    std::int32_t itsValue;
    const char* itsName;
};

// The name of the first entry with the value; std::out_of_range when there is none.
const char* enumToString(std::int32_t inValue, const EnumNameEntry* inTable);
const char* enumName(std::int32_t inValue, const EnumNameEntry* inTable, const char* inDefault) noexcept;
// The value of the first entry whose name equals inName under equalString with the case flag;
// std::out_of_range when there is none, or the default.
std::int32_t stringToEnum(const char* inName, const EnumNameEntry* inTable, bool inCaseSensitive);
std::int32_t stringToEnum(const std::string& inName, const EnumNameEntry* inTable, bool inCaseSensitive);
std::int32_t stringToEnum(const char* inName, const EnumNameEntry* inTable, bool inCaseSensitive,
                          std::int32_t inDefault) noexcept;
std::int32_t stringToEnum(const std::string& inName, const EnumNameEntry* inTable, bool inCaseSensitive,
                          std::int32_t inDefault) noexcept;
std::vector<std::string> enumNames(const EnumNameEntry* inTable);
// The names of the codes the map holds, in ascending code order, joined with ",".
std::string codesToNames(const std::set<std::int32_t>& inCodes, const std::map<std::int32_t, std::string>& inNames);

// ---- Hexadecimal formatting -------------------------------------------------------------

// The value's 32 bits in upper-case hex without leading zeros or prefix: -1 gives FFFFFFFF.
std::string toHexString(std::int32_t inValue);
// The same text into the caller's buffer, never more than inSize (and never more than 50)
// bytes with the terminating zero; returns the number of characters written before it.
int toHexString(std::int32_t inValue, char* outBuffer, std::size_t inSize) noexcept;
template <std::size_t N>
int toHexString(std::int32_t inValue, char (&outBuffer)[N]) noexcept {
    return toHexString(inValue, outBuffer, N);
}

// ---- Number-aware comparisons of views (only the sign of the result counts) -------------

// By value when both views are whole signed 64-bit numbers; otherwise by bytes, then length.
int compareNumeric(std::string_view inFirst, std::string_view inSecond) noexcept;
// Dot-separated components in turn: equal texts go on; two whole numbers 0-255 compare by
// value; any other pair by bytes, then length. Fewer components sort first.
int compareDotted(std::string_view inFirst, std::string_view inSecond) noexcept;

// Optional "+", optional "-", then digits up to the first other character; fails on no digits
// or a value outside the signed 64-bit range; an empty view reads as 0.
bool parseInt64(std::string_view inText, std::int64_t& outValue) noexcept;
// Optional "+", then digits the same way; fails on no digits or a value above 255.
bool parseUInt8(std::string_view inText, std::uint8_t& outValue) noexcept;

}  // namespace qvStringUtils
