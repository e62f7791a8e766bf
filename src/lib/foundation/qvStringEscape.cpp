/*
 * Converts texts to and from quoted, braced, escaped and hexadecimal forms, and between wide and
 * multibyte characters. The functions walk their input from front to back and build a new string,
 * apart from appendHex and hexToBytes, which write into the caller's storage. Quote and brace
 * handling rests on one test of the first and last character; hexToString rests on hexToBytes, and
 * that on hexDigitValue. The character-set functions share two helpers that report failure as
 * false, which the public wrappers turn into an exception or -1; their result depends on the C
 * locale current at the call.
 */
#include "foundation/qvStringEscape.h"

#include "foundation/qvLog.h"
#include "foundation/qvStringCompare.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <vector>

namespace qvStringUtils {

namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr const char* kInvalidSequence = "Invalid character sequence.";

// The size test comes first because front() and back() need a non-empty view. It also keeps a lone
// quote character from counting as its own opening and closing quote.
bool isEnclosed(std::string_view inText, char inOpen, char inClose) noexcept {
    return inText.size() >= 2 && inText.front() == inOpen && inText.back() == inClose;
}

bool isOctalDigit(char inChar) noexcept { return inChar >= '0' && inChar <= '7'; }

// The multibyte form of a NUL-terminated wide text, or false when a character has none.
bool wideToMultiByte(const wchar_t* inText, std::string& outText) {
    // Two passes: the first, with a null target, only measures the result without its terminator,
    // the second writes it. The shift state and the source pointer are set back in between, so
    // that both passes convert the same text from the same start.
    std::mbstate_t theState{};
    const wchar_t* theSource = inText;
    const std::size_t theLength = std::wcsrtombs(nullptr, &theSource, 0, &theState);
    if (theLength == static_cast<std::size_t>(-1)) return false;
    std::string theResult(theLength, '\0');
    theState = std::mbstate_t{};
    theSource = inText;
    // The room given is theLength + 1 so that the terminator is converted too; it lands on the
    // string's own terminating element, where writing a zero is allowed.
    if (std::wcsrtombs(theResult.data(), &theSource, theLength + 1, &theState) != theLength) return false;
    // The output changes only here, after both passes succeeded, which is what leaves it as it was
    // on failure.
    outText.swap(theResult);
    return true;
}

// The wide form of a NUL-terminated multibyte text, or false for an invalid sequence.
bool multiByteToWide(const char* inText, std::wstring& outText) {
    // Mirrors wideToMultiByte: measure, reset state and source, convert, then swap the result out.
    // The length counts wide characters, not bytes, so it can be smaller than the length of the
    // input.
    std::mbstate_t theState{};
    const char* theSource = inText;
    const std::size_t theLength = std::mbsrtowcs(nullptr, &theSource, 0, &theState);
    if (theLength == static_cast<std::size_t>(-1)) return false;
    std::wstring theResult(theLength, L'\0');
    theState = std::mbstate_t{};
    theSource = inText;
    if (std::mbsrtowcs(theResult.data(), &theSource, theLength + 1, &theState) != theLength) return false;
    outText.swap(theResult);
    return true;
}

}  // namespace

// ---- Quotes and braces ------------------------------------------------------------------

bool isQuotedString(std::string_view inText) noexcept {
    return isEnclosed(inText, '"', '"') || isEnclosed(inText, '\'', '\'');
}

std::string unquoteString(std::string_view inText) {
    // One layer is removed: "'a'" in double quotes becomes 'a' with its single quotes. Quotes that
    // do not match each other leave the text whole.
    return std::string(isQuotedString(inText) ? inText.substr(1, inText.size() - 2) : inText);
}

std::string quoteString(std::string_view inText) {
    // A text in single quotes counts as quoted too and keeps them. Quotes inside the text are not
    // escaped here; escapeDoubleQuotes does that.
    if (isQuotedString(inText)) return std::string(inText);
    std::string theResult;
    theResult.reserve(inText.size() + 2);
    theResult += '"';
    theResult += inText;
    theResult += '"';
    return theResult;
}

bool isBracedString(std::string_view inText) noexcept { return isEnclosed(inText, '{', '}'); }

std::string unbraceString(std::string_view inText) {
    return std::string(isBracedString(inText) ? inText.substr(1, inText.size() - 2) : inText);
}

// ---- Escapes ----------------------------------------------------------------------------

std::string escapeDoubleQuotes(std::string_view inText) {
    std::string theResult;
    theResult.reserve(inText.size());
    for (std::size_t i = 0; i < inText.size(); ++i) {
        // The test looks back at the input, so a second pass adds nothing: a"b becomes a\"b, and
        // there the quote already follows a backslash.
        if (inText[i] == '"' && (i == 0 || inText[i - 1] != '\\')) theResult += '\\';
        theResult += inText[i];
    }
    return theResult;
}

std::string unescapeDoubleQuotes(std::string_view inText) {
    std::string theResult;
    theResult.reserve(inText.size());
    std::size_t i = 0;
    while (i < inText.size()) {
        const char theChar = inText[i];
        if ((!theResult.empty() && theResult.back() == '\\') || theChar != '\\') {
            theResult += theChar;
            ++i;
            continue;
        }
        // A final backslash has no partner to decide its meaning, so it is kept; the check also
        // keeps the read of inText[i + 1] within the view.
        if (i + 1 == inText.size()) {
            theResult += theChar;
            break;
        }
        const char theNext = inText[i + 1];
        // The pair \" loses its backslash and any other pair keeps it, so a\"b gives a"b while
        // a\nb stays as it is.
        if (theNext != '"') theResult += '\\';
        theResult += theNext;
        i += 2;
    }
    return theResult;
}

std::string escapeChars(std::string_view inText, std::string_view inChars) {
    std::string theResult;
    theResult.reserve(inText.size());
    for (char theChar : inText) {
        // The backslash gets no special treatment: it is doubled only when inChars contains it.
        if (inChars.find(theChar) != std::string_view::npos) theResult += '\\';
        theResult += theChar;
    }
    return theResult;
}

std::string decodeOctalEscapes(const char* inText) {
    std::string theResult;
    if (!inText) return theResult;
    const char* thePos = inText;
    while (*thePos) {
        if (thePos[0] != '\\') {
            theResult += *thePos++;
            continue;
        }
        // Reading thePos[1] stays within the text because thePos[0] is a backslash, so at worst
        // the next character is the terminator, which is not an octal digit.
        if (!isOctalDigit(thePos[1])) {
            // The pair is copied as it is, so a doubled backslash before digits keeps them as
            // text; a backslash at the very end is copied and ends the text with it.
            theResult += *thePos++;
            if (*thePos) theResult += *thePos++;
            continue;
        }
        ++thePos;
        unsigned ch = 0;
        // At most three digits belong to one escape: \1012 gives 1 * 64 + 0 * 8 + 1 = 65, the
        // letter A, and then the character 2.
        for (int theDigits = 0; theDigits < 3 && isOctalDigit(*thePos); ++theDigits, ++thePos) {
            ch = ch * 8 + static_cast<unsigned>(*thePos - '0');
        }
        QV_ASSERT(ch < 0xFF);
        theResult += static_cast<char>(ch & 0xFF);
    }
    return theResult;
}

std::string printableString(const char* inText) {
    // Bytes are replaced in place, so the result has the length of the input, and each byte of a
    // multibyte character gets its own dot. A null pointer gives an empty string.
    std::string theResult(inText ? inText : "");
    for (char& theChar : theResult) {
        if (!isPrintable(theChar)) theChar = '.';
    }
    return theResult;
}

std::string escapeControlChars(std::string_view inText) {
    // The parameter is unsigned because a plain char may be signed: bytes from 0x80 up would then
    // be negative, fall below 0x20 and be escaped, which would break UTF-8 text. Tab and line feed
    // count as control bytes here.
    const auto isControl = [](unsigned char inChar) { return inChar < 0x20 || inChar == 0x7F; };
    if (std::none_of(inText.begin(), inText.end(), [&](char c) { return isControl(static_cast<unsigned char>(c)); }))
        return std::string(inText);
    std::string theResult;
    theResult.reserve(inText.size() + 16);
    for (const char theChar : inText) {
        const auto theByte = static_cast<unsigned char>(theChar);
        if (!isControl(theByte)) {
            theResult += theChar;
            continue;
        }
        theResult += "\\x";
        // High half first, always two digits: a line feed, byte 10, becomes \x0A.
        theResult += kUpperDigits[theByte >> 4];
        theResult += kUpperDigits[theByte & 0x0F];
    }
    return theResult;
}

std::string escapeLogRecord(std::string_view inText) {
    // The tab is exempt here, unlike in escapeControlChars. Line breaks do count as control bytes,
    // so that the loop below gets to see them.
    const auto isControl = [](unsigned char inChar) { return (inChar < 0x20 && inChar != '\t') || inChar == 0x7F; };
    if (std::none_of(inText.begin(), inText.end(), [&](char c) { return isControl(static_cast<unsigned char>(c)); }))
        return std::string(inText);
    std::string theResult;
    theResult.reserve(inText.size() + 32);
    for (std::size_t theIndex = 0; theIndex < inText.size(); ++theIndex) {
        const auto theByte = static_cast<unsigned char>(inText[theIndex]);
        if (!isControl(theByte)) {
            theResult += inText[theIndex];
        } else if (theByte == '\n' || (theByte == '\r' && theIndex + 1 < inText.size() && inText[theIndex + 1] == '\n')) {
            // Steps over the CR, and the loop's own increment then steps over the LF, so the pair
            // gives one break: a CR LF b becomes a, a line feed, the indentation and b. A CR
            // without an LF after it takes the branch below and becomes \x0D.
            if (theByte == '\r') ++theIndex;
            theResult += '\n';
            theResult += kLogContinuation;
        } else {
            theResult += "\\x";
            theResult += kUpperDigits[theByte >> 4];
            theResult += kUpperDigits[theByte & 0x0F];
        }
    }
    return theResult;
}

// ---- Hexadecimal ------------------------------------------------------------------------

void appendHex(std::string& ioText, const void* inBytes, std::size_t inCount, std::string_view inSeparator,
               bool inUpperCase) {
    const char* theDigits = inUpperCase ? kUpperDigits : kLowerDigits;
    const auto* theBytes = static_cast<const std::uint8_t*>(inBytes);
    // Sized for the separator and two digits per byte, so that the loop need not reallocate. With
    // a space as separator the bytes 10 and 255 append " 0a ff" in lower case.
    ioText.reserve(ioText.size() + inCount * (2 + inSeparator.size()));
    for (std::size_t i = 0; i < inCount; ++i) {
        ioText += inSeparator;
        ioText += theDigits[theBytes[i] >> 4];
        ioText += theDigits[theBytes[i] & 0x0F];
    }
}

std::string toHexString(std::string_view inBytes, bool inUpperCase) {
    const char* theDigits = inUpperCase ? kUpperDigits : kLowerDigits;
    std::string theResult;
    theResult.reserve(inBytes.size() * 2);
    for (char theChar : inBytes) {
        const auto theByte = static_cast<std::uint8_t>(theChar);
        // The high digit is dropped when it is zero, so the bytes 0x01 0x23 give "123". Byte
        // borders are lost that way; use appendHex where the text must be read back by hexToBytes.
        if (theByte >= 16) theResult += theDigits[theByte >> 4];
        theResult += theDigits[theByte & 0x0F];
    }
    return theResult;
}

bool hexDigitValue(char inChar, std::uint8_t& outValue) noexcept {
    if (isDigit(inChar)) {
        outValue = static_cast<std::uint8_t>(inChar - '0');
    } else if (inChar >= 'a' && inChar <= 'f') {
        outValue = static_cast<std::uint8_t>(inChar - 'a' + 10);
    } else if (inChar >= 'A' && inChar <= 'F') {
        outValue = static_cast<std::uint8_t>(inChar - 'A' + 10);
    } else {
        return false;
    }
    return true;
}

bool hexToBytes(std::span<std::uint8_t> outBytes, std::size_t& outCount, std::string_view inHex,
                bool inSkipWhiteSpace) noexcept {
    outCount = 0;
    std::size_t thePos = 0;
    auto skip = [&] {
        if (inSkipWhiteSpace) {
            while (thePos < inHex.size() && isWhiteSpace(inHex[thePos])) ++thePos;
        }
    };
    for (;;) {
        skip();
        if (thePos == inHex.size()) return true;
        std::uint8_t theHigh = 0;
        if (!hexDigitValue(inHex[thePos], theHigh)) return false;
        // Tested only once a further digit has been found, so a text that exactly fills the buffer
        // succeeds, also when skipped white space follows.
        if (outCount == outBytes.size()) return false;
        ++thePos;
        // The high half is stored and counted before the low digit is read. That makes an odd last
        // digit a complete byte, "4a5" giving 0x4A 0x50, and it means a bad low digit leaves this
        // half-filled byte in the count.
        outBytes[outCount] = static_cast<std::uint8_t>(theHigh << 4);
        ++outCount;
        skip();
        if (thePos == inHex.size()) return true;
        std::uint8_t theLow = 0;
        if (!hexDigitValue(inHex[thePos], theLow)) return false;
        ++thePos;
        outBytes[outCount - 1] |= theLow;
    }
}

bool hexToString(std::string_view inHex, std::string& outText) {
    if (inHex.empty()) {
        outText.clear();
        return true;
    }
    for (char theChar : inHex) {
        if (!isHexDigit(theChar)) return false;
    }
    // Half the digits rounded up, plus one element for the zero written after the last byte: 5
    // digits give 3 bytes in a vector of 4.
    std::vector<std::uint8_t> theBytes((inHex.size() + 1) / 2 + 1, 0);
    std::size_t theCount = 0;
    if (!hexToBytes(theBytes, theCount, inHex, false)) return false;
    theBytes[theCount] = 0;
    std::string theResult;
    // A zero byte ends the text even when more bytes follow: "48690041" gives "Hi".
    for (std::size_t i = 0; i < theCount && theBytes[i] != 0; ++i) {
        const char theChar = static_cast<char>(theBytes[i]);
        theResult += isPrintable(theChar) ? theChar : '.';
    }
    outText.swap(theResult);
    return true;
}

bool isHexBytes(std::string_view inText) noexcept {
    if (inText.empty() || inText.size() % 2 != 0) return false;
    for (char theChar : inText) {
        if (!isHexDigit(theChar)) return false;
    }
    return true;
}

bool isBase64Text(std::string_view inText, bool inStrict) noexcept {
    if (inText.empty()) return true;
    if (inStrict) {
        // Padding is stripped only after the length test, since the '=' characters count towards
        // the multiple of 4: "QUI=" has length 4 and leaves "QUI" for the check below.
        if (inText.size() % 4 != 0) return false;
        if (inText.back() == '=') {
            inText.remove_suffix(1);
            if (!inText.empty() && inText.back() == '=') inText.remove_suffix(1);
        }
    }
    for (char theChar : inText) {
        if (!isBase64Char(theChar)) return false;
    }
    return true;
}

// ---- Character sets ---------------------------------------------------------------------

void wideToString(const wchar_t* inText, std::string& outText) {
    // A null pointer is converted as an empty text, so it clears the output instead of leaving the
    // old content.
    if (!wideToMultiByte(inText ? inText : L"", outText)) throw std::invalid_argument(kInvalidSequence);
}

std::string wideToString(const wchar_t* inText) {
    std::string theResult;
    if (inText) wideToString(inText, theResult);
    return theResult;
}

std::string wideToString(const std::wstring& inText) {
    std::string theResult;
    // Conversion runs on the C string, so it ends at the first zero character even when the
    // wstring is longer.
    wideToString(inText.c_str(), theResult);
    return theResult;
}

void stringToWide(const std::string& inText, std::wstring& outText) {
    // As in the other direction, a zero byte inside the string ends the converted text.
    if (!multiByteToWide(inText.c_str(), outText)) throw std::invalid_argument(kInvalidSequence);
}

std::wstring stringToWide(const std::string& inText) {
    std::wstring theResult;
    stringToWide(inText, theResult);
    return theResult;
}

std::wstring stringToWide(const char* inText) {
    std::wstring theResult;
    if (inText && !multiByteToWide(inText, theResult)) throw std::invalid_argument(kInvalidSequence);
    return theResult;
}

int toWideArray(const char* inText, std::unique_ptr<wchar_t[]>& outArray) {
    std::wstring theWide;
    // The size must stay below INT_MAX because the returned count includes the terminator and has
    // to fit an int. On failure the caller's array is not replaced.
    if (!multiByteToWide(inText ? inText : "", theWide) || theWide.size() >= static_cast<std::size_t>(INT_MAX)) {
        return -1;
    }
    outArray = std::make_unique<wchar_t[]>(theWide.size() + 1);
    // Copies size() + 1 elements to take the terminator along; c_str() guarantees that it is
    // there.
    std::wmemcpy(outArray.get(), theWide.c_str(), theWide.size() + 1);
    return static_cast<int>(theWide.size() + 1);
}

int toMultiByteArray(const wchar_t* inText, std::unique_ptr<char[]>& outArray) {
    std::string theText;
    if (!wideToMultiByte(inText ? inText : L"", theText) || theText.size() >= static_cast<std::size_t>(INT_MAX)) {
        return -1;
    }
    outArray = std::make_unique<char[]>(theText.size() + 1);
    // The count is in bytes and includes the terminator: a text of 3 bytes allocates and returns
    // 4.
    std::memcpy(outArray.get(), theText.c_str(), theText.size() + 1);
    return static_cast<int>(theText.size() + 1);
}

}  // namespace qvStringUtils
