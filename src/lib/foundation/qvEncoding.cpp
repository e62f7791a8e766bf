/*
 * Turns bytes into base64 or hexadecimal text and back, and makes random text from the system's
 * random source. One routine does all base64 encoding and takes the alphabet and the padding as
 * arguments, so that random text is simply random bytes encoded with the URL-safe alphabet and cut
 * to length. The decoders work character by character and carry unfinished bits or a half byte
 * over skipped characters, so line breaks may fall anywhere in the input.
 */
#include "foundation/qvEncoding.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvRandom.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64URLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kHexDigits[] = "0123456789abcdef";

// Value of each byte in the standard base64 alphabet, -1 for every other byte.
constexpr std::array<signed char, 256> makeBase64Values() {
    std::array<signed char, 256> theValues{};
    for (auto& v : theValues) v = -1;
    for (int i = 0; i < 64; ++i) theValues[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<signed char>(i);
    return theValues;
}
// Built at compile time from the standard alphabet only. The "-" and "_" of the URL alphabet
// therefore have the value -1, and base64Decode skips them instead of reading them as 62 and 63.
constexpr std::array<signed char, 256> kBase64Values = makeBase64Values();

int hexValue(char inChar) {
    if (inChar >= '0' && inChar <= '9') return inChar - '0';
    if (inChar >= 'a' && inChar <= 'f') return inChar - 'a' + 10;
    if (inChar >= 'A' && inChar <= 'F') return inChar - 'A' + 10;
    return -1;
}

// Each three bytes form a 24-bit group that is cut into four 6-bit indexes, highest first. "Man"
// is 0x4D616E, which gives 19, 22, 5, 46 and so "TWFu".
std::string encode(const unsigned char* inData, std::size_t inLength, const char* inAlphabet, bool inPad) {
    std::string theText;
    theText.reserve((inLength + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= inLength; i += 3) {
        const std::uint32_t theGroup = (std::uint32_t{inData[i]} << 16) | (std::uint32_t{inData[i + 1]} << 8) | inData[i + 2];
        theText += inAlphabet[(theGroup >> 18) & 63];
        theText += inAlphabet[(theGroup >> 12) & 63];
        theText += inAlphabet[(theGroup >> 6) & 63];
        theText += inAlphabet[theGroup & 63];
    }
    const std::size_t theRest = inLength - i;
    // One left-over byte gives two characters and two bytes give three; the missing low bits are
    // zero. "M" gives indexes 19 and 16, so "TQ", or "TQ==" with padding.
    if (theRest > 0) {
        std::uint32_t theGroup = std::uint32_t{inData[i]} << 16;
        if (theRest == 2) theGroup |= std::uint32_t{inData[i + 1]} << 8;
        theText += inAlphabet[(theGroup >> 18) & 63];
        theText += inAlphabet[(theGroup >> 12) & 63];
        if (theRest == 2) theText += inAlphabet[(theGroup >> 6) & 63];
        if (inPad) theText.append(theRest == 1 ? 2 : 1, '=');
    }
    return theText;
}

}  // namespace

namespace qv::crypto {

std::string base64Encode(const void* inData, std::size_t inLength, bool inNoPadding) {
    return encode(static_cast<const unsigned char*>(inData), inLength, kBase64Alphabet, !inNoPadding);
}

std::string base64Encode(const std::string& inData, bool inNoPadding) {
    return base64Encode(inData.data(), inData.size(), inNoPadding);
}

std::string base64Decode(const std::string& inText) {
    std::string theBytes;
    theBytes.reserve(inText.size() / 4 * 3 + 2);
    std::uint32_t theBits = 0;
    int theBitCount = 0;
    for (char c : inText) {
        const int theValue = kBase64Values[static_cast<unsigned char>(c)];
        if (theValue < 0) continue;
        // At most six bits wait from before, so 12 at most are needed at a time; older bits are
        // shifted out of the top harmlessly. For "TQ==" the values 19 and 16 make 12 bits, the
        // upper eight are 77 ("M"), and the last four are never written.
        theBits = (theBits << 6) | static_cast<std::uint32_t>(theValue);
        theBitCount += 6;
        if (theBitCount >= 8) {
            theBitCount -= 8;
            theBytes += static_cast<char>((theBits >> theBitCount) & 0xFF);
        }
    }
    return theBytes;
}

std::string hexEncode(const void* inData, std::size_t inLength) {
    // The bytes must be read as unsigned: with a negative char the shift below would give an index
    // outside the digit table.
    const auto* theBytes = static_cast<const unsigned char*>(inData);
    std::string theText;
    theText.reserve(inLength * 2);
    for (std::size_t i = 0; i < inLength; ++i) {
        theText += kHexDigits[theBytes[i] >> 4];
        theText += kHexDigits[theBytes[i] & 15];
    }
    return theText;
}

std::string hexEncode(const std::string& inData) { return hexEncode(inData.data(), inData.size()); }

std::string hexDecode(const char* inData, std::size_t inLength) {
    std::string theBytes;
    theBytes.reserve(inLength / 2);
    // -1 means that no first digit is waiting. Skipped characters leave it alone, so "4:A7" gives
    // the one byte 0x4A and the 7 is dropped.
    int theHigh = -1;
    for (std::size_t i = 0; i < inLength; ++i) {
        const int theValue = hexValue(inData[i]);
        if (theValue < 0) continue;
        if (theHigh < 0) {
            theHigh = theValue;
        } else {
            theBytes += static_cast<char>((theHigh << 4) | theValue);
            theHigh = -1;
        }
    }
    return theBytes;
}

std::string hexDecode(const std::string& inText) { return hexDecode(inText.data(), inText.size()); }

// Encoding yields more characters than bytes, so one random byte per wanted character is enough.
// For 10 characters, 10 bytes encode to 14 and the first 10 are kept. The cut also removes the
// last character of an incomplete group, which would carry fewer than six random bits.
std::string rand_string(std::size_t inLength) {
    std::vector<unsigned char> theBytes(inLength);
    if (!qvRandom::systemBytes(theBytes.data(), theBytes.size())) {
        logText(5, std::string("qv::crypto::rand_string: Failed to create RNG: ") + std::strerror(errno));
        throw qvException(272, "Unable to initialize crypting library. Random device not readable.");
    }
    std::string theText = encode(theBytes.data(), theBytes.size(), kBase64URLAlphabet, false);
    theText.resize(inLength);
    return theText;
}

}  // namespace qv::crypto
