#pragma once
// Quotes, braces, escapes, hexadecimal and wide-character texts: the forms that configuration
// files, scripts and wire fields need. A quoted text has at least two characters and begins and
// ends with the same quote, '"' or '\''; a braced text begins with '{' and ends with '}'.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qvStringUtils {

// ---- Quotes and braces ------------------------------------------------------------------

bool isQuotedString(std::string_view inText) noexcept;
// A quoted text without its quotes; any other text unchanged.
std::string unquoteString(std::string_view inText);
// A quoted text unchanged; any other text inside double quotes.
std::string quoteString(std::string_view inText);
bool isBracedString(std::string_view inText) noexcept;
std::string unbraceString(std::string_view inText);

// ---- Escapes ----------------------------------------------------------------------------

// A backslash before every '"' that does not already follow a backslash.
std::string escapeDoubleQuotes(std::string_view inText);
// The inverse: a backslash that does not follow a written backslash and precedes '"' goes.
std::string unescapeDoubleQuotes(std::string_view inText);
// A backslash before every character that occurs in inChars.
std::string escapeChars(std::string_view inText, std::string_view inChars);
// "\" and one to three octal digits become one byte (a zero byte included); any other
// backslash stays as it is.
std::string decodeOctalEscapes(const char* inText);
// Every byte outside 32..126 shown as '.'.
std::string printableString(const char* inText);
// Text from a peer made safe for one log record: control bytes (below 32, and 127) become
// \xHH, so no line break or terminal sequence of the peer's reaches the log; other bytes
// (UTF-8 included) stay.
std::string escapeControlChars(std::string_view inText);
// The text of one log record as it may reach a log: every line after the first is indented, so
// that no text inside a record (a peer's name, a tool's output) can begin a line that reads as a
// record of its own; a CR LF counts as one line break, and other control bytes but the tab become
// \xHH. A text without control bytes comes back as it is.
std::string escapeLogRecord(std::string_view inText);
// The indentation of a record's continuation lines.
inline constexpr const char* kLogContinuation = "    ";

// ---- Hexadecimal ------------------------------------------------------------------------

// For each byte the separator, then two hex digits; the separator precedes the first byte too.
void appendHex(std::string& ioText, const void* inBytes, std::size_t inCount, std::string_view inSeparator,
               bool inUpperCase);
// Each byte as "%X" (so bytes below 16 give one digit), lower-cased unless inUpperCase.
std::string toHexString(std::string_view inBytes, bool inUpperCase);
// Pairs of hex digits into the caller's buffer, which is never written past its end: a text
// with more bytes than the buffer holds gives false with the buffer full. An odd last digit
// is a high half with a low half of 0. False at a character that is not a hex digit; the
// bytes and count read until then stay. With inSkipWhiteSpace, white space before any digit
// is passed over.
bool hexToBytes(std::span<std::uint8_t> outBytes, std::size_t& outCount, std::string_view inHex,
                bool inSkipWhiteSpace) noexcept;
// 0..15 for a hex digit in either case; false (value untouched) for anything else.
bool hexDigitValue(char inChar, std::uint8_t& outValue) noexcept;
// The decoded text up to its first zero byte, non-printable bytes shown as '.'; false (output
// untouched) when a character is not a hex digit.
bool hexToString(std::string_view inHex, std::string& outText);
// Not empty, even length, hex digits only.
bool isHexBytes(std::string_view inText) noexcept;
// Base64 alphabet only; strict: length a multiple of 4 and up to two '=' of padding at the end.
bool isBase64Text(std::string_view inText, bool inStrict) noexcept;

// ---- Character sets (the process's current locale) --------------------------------------
// A text that cannot be converted throws std::invalid_argument "Invalid character sequence."
// and leaves the output unchanged.

void wideToString(const wchar_t* inText, std::string& outText);
std::string wideToString(const wchar_t* inText);  // a null pointer gives ""
std::string wideToString(const std::wstring& inText);
void stringToWide(const std::string& inText, std::wstring& outText);
std::wstring stringToWide(const std::string& inText);
std::wstring stringToWide(const char* inText);  // a null pointer gives L""
// A new array holding the converted text and its terminator; returns its element count with
// the terminator, or -1 (nothing allocated) when the text cannot be converted.
int toWideArray(const char* inText, std::unique_ptr<wchar_t[]>& outArray);
int toMultiByteArray(const wchar_t* inText, std::unique_ptr<char[]>& outArray);

}  // namespace qvStringUtils
