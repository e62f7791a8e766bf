#include "foundation/qvStringAddress.h"

#include "foundation/qvIPAddress.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvStateMachine.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringEscape.h"
#include "foundation/qvStringNumbers.h"

#include <algorithm>
#include <locale>
#include <sstream>

namespace qvStringUtils {

namespace {

constexpr bool isMACSeparator(char inChar) {
    return inChar == '\t' || inChar == ' ' || inChar == '-' || inChar == '.' || inChar == ':';
}

// The 12 hex digits of a hardware address in upper case; false for any other text.
bool collectMACDigits(std::string_view inText, char (&outDigits)[12]) {
    std::size_t theCount = 0;
    for (const char c : inText) {
        if (isMACSeparator(c)) continue;
        if (!isHexDigit(c) || theCount == 12) return false;
        outDigits[theCount++] = toUpper(c);
    }
    return theCount == 12;
}

std::string trimmedBlanks(std::string_view inText) {
    std::string theText(inText);
    trim(theText, ' ');
    return theText;
}

// A range end that reads as no address is taken only when it spells the zero address plainly.
bool readRangeEnd(const std::string& inText, qvIPv6& outAddress) {
    outAddress = qvIPv6(inText);
    return outAddress.isSet() || inText == "0::0" || inText == "0.0.0.0";
}

// The four octets of a text the IPv4 recogniser accepted (decimal, leading zeros allowed).
std::uint32_t dottedToHostOrder(std::string_view inText) {
    std::uint32_t theValue = 0;
    std::uint32_t theOctet = 0;
    for (const char c : inText) {
        if (c == '.') {
            theValue = (theValue << 8) | (theOctet & 0xFF);
            theOctet = 0;
        } else {
            theOctet = theOctet * 10 + static_cast<std::uint32_t>(c - '0');
        }
    }
    return (theValue << 8) | (theOctet & 0xFF);
}

}  // namespace

// ---- Hardware addresses ---------------------------------------------------------------------

bool isColonHexText(std::string_view inText) noexcept {
    if (inText.empty()) return false;
    std::size_t theGroupLength = 0;
    for (const char c : inText) {
        if (c == ':') {
            if (theGroupLength == 0) return false;
            theGroupLength = 0;
        } else if (isHexDigit(c) && theGroupLength < 2) {
            ++theGroupLength;
        } else {
            return false;
        }
    }
    return theGroupLength != 0;
}

bool equalMACAddress(const char* inFirst, const char* inSecond) noexcept {
    const char* a = inFirst ? inFirst : "";
    const char* b = inSecond ? inSecond : "";
    for (;;) {
        while (*a != '\0' && isMACSeparator(*a)) ++a;
        while (*b != '\0' && isMACSeparator(*b)) ++b;
        if (*a == '\0' || *b == '\0') return *a == *b;
        if (toLower(*a) != toLower(*b)) return false;
        ++a;
        ++b;
    }
}

bool normalizeMACAddress(std::string_view inText, std::string& outText) {
    char theDigits[12];
    if (!collectMACDigits(inText, theDigits)) return false;
    std::string theText;
    theText.reserve(17);
    for (int thePair = 0; thePair < 6; ++thePair) {
        if (thePair > 0) theText += ':';
        theText += theDigits[2 * thePair];
        theText += theDigits[2 * thePair + 1];
    }
    outText = std::move(theText);
    return true;
}

bool normalizeMACAddressDotted(std::string_view inText, std::string& outText) {
    char theDigits[12];
    if (!collectMACDigits(inText, theDigits)) return false;
    std::string theText;
    theText.reserve(15);
    for (int theIndex = 0; theIndex < 12; ++theIndex) {
        theText += theDigits[theIndex];
        if (theIndex == 1 || theIndex == 5 || theIndex == 9) theText += '.';
    }
    outText = std::move(theText);
    return true;
}

std::string formatMACAddress(std::string_view inText) {
    std::string theText;
    if (normalizeMACAddress(inText, theText)) return theText;
    return std::string(inText);
}

std::string stripMACSeparators(std::string_view inText) {
    std::string theText;
    theText.reserve(inText.size());
    for (const char c : inText)
        if (!isMACSeparator(c)) theText += toLower(c);
    return theText;
}

bool isHexByteText(std::string_view inText) { return isHexBytes(stripMACSeparators(inText)); }

// ---- Address ranges and CIDR texts ----------------------------------------------------------

bool strToAddressRange(std::string_view inText, qvIPv6& outFirst, qvIPv6& outLast, std::uint16_t& outPrefixLength) {
    const std::size_t theDash = inText.find('-');
    if (theDash != std::string_view::npos) {
        qvIPv6 theFirst, theLast;
        if (!readRangeEnd(trimmedBlanks(inText.substr(0, theDash)), theFirst) ||
            !readRangeEnd(trimmedBlanks(inText.substr(theDash + 1)), theLast) || theLast < theFirst)
            return false;
        outFirst = theFirst;
        outLast = theLast;
        outPrefixLength = 129;
        return true;
    }
    const std::size_t theSlash = inText.find('/');
    std::string theAddressText = trimmedBlanks(inText.substr(0, theSlash));
    qvIPv6 theAddress;
    if (!theAddress.setFromText(theAddressText.c_str())) {
        // A partial IPv4 network such as "10" or "192.168.1".
        auto theDots = std::count(theAddressText.begin(), theAddressText.end(), '.');
        if (theDots > 2) return false;
        for (; theDots < 3; ++theDots) theAddressText += ".0";
        if (!theAddress.setFromText(theAddressText.c_str())) return false;
    }
    std::uint16_t thePrefixLength = 128;
    if (theSlash != std::string_view::npos) {
        const std::string thePrefixText = trimmedBlanks(inText.substr(theSlash + 1));
        std::uint16_t theNumber = 0;
        const bool theIsNumber = strToUInt16(thePrefixText, theNumber);
        if (theIsNumber) thePrefixLength = theNumber;
        if (thePrefixLength > 128) return false;
        if (theAddress.isIPv4()) {
            if (theIsNumber) {
                if (thePrefixLength > 32) return false;
            } else {
                const qvIPAddress theMask(thePrefixText);
                if (!theMask.isSet()) return false;
                thePrefixLength = theMask.maskToPrefixLength();
                if (thePrefixLength > 32) return false;
            }
            thePrefixLength = static_cast<std::uint16_t>(thePrefixLength + 96);
        } else if (!theIsNumber) {
            return false;
        }
    }
    outFirst = theAddress.firstAddressOfPrefix(thePrefixLength);
    outLast = outFirst.lastAddressOfPrefix(thePrefixLength);
    outPrefixLength = thePrefixLength;
    return true;
}

bool strToAddressRange(std::string_view inText, qvIPv6& outFirst, qvIPv6& outLast) {
    std::uint16_t thePrefixLength = 0;
    return strToAddressRange(inText, outFirst, outLast, thePrefixLength);
}

bool isCIDRText(std::string_view inText) {
    if (inText.find('/') == std::string_view::npos) return false;
    qvIPv6 theFirst, theLast;
    std::string theCanonical;
    return strToAddressRange(inText, theFirst, theLast) && theFirst.toCIDRText(theLast, theCanonical) &&
           equalStringNoCase(theCanonical, inText);
}

bool rangeToCIDR(const qvIPAddress& inFirst, const qvIPAddress& inLast, std::string& outText) {
    if (inFirst <= inLast) {
        const std::uint16_t theLength = qvIPAddress::getCIDRPrefixLength(inFirst, inLast);
        if (theLength <= 32) {
            outText = inFirst.toString() + "/" + std::to_string(theLength);
            return true;
        }
    }
    outText = inFirst.toString() + "-" + inLast.toString();
    return false;
}

std::string rangeToCIDR(const qvIPAddress& inFirst, const qvIPAddress& inLast) {
    std::string theText;
    rangeToCIDR(inFirst, inLast, theText);
    return theText;
}

bool rangeToCIDR(const qvIPv6& inFirst, const qvIPv6& inLast, std::string& outText) {
    if (inFirst.isIPv4() && inLast.isIPv4()) return rangeToCIDR(inFirst.toIPv4(), inLast.toIPv4(), outText);
    const std::uint16_t theLength = inFirst.getCIDRPrefixLength(inLast);
    if (theLength <= 128 && inFirst.firstAddressOfPrefix(theLength) == inFirst &&
        inFirst.lastAddressOfPrefix(theLength) == inLast) {
        outText = cidrText(inFirst, theLength);
        return true;
    }
    outText = inFirst.toString(true) + "-" + inLast.toString(true);
    return false;
}

std::string rangeToCIDR(const qvIPv6& inFirst, const qvIPv6& inLast) {
    std::string theText;
    rangeToCIDR(inFirst, inLast, theText);
    return theText;
}

std::string rangeToCIDR(const qvIPRange& inRange) { return rangeToCIDR(inRange.first, inRange.last); }

std::string cidrText(const qvIPv6& inAddress, std::uint16_t inPrefixLength) {
    std::string theText = inAddress.toString(true);
    if (endsWith(theText, "::0", true)) theText.pop_back();
    theText += '/';
    theText += std::to_string(inPrefixLength);
    return theText;
}

// ---- IPv4 addresses and prefixes ------------------------------------------------------------

bool isIPv4Address(std::string_view inText) noexcept {
    qvIPAddressStateMachine theMachine(false, false);
    return theMachine.process(inText.data(), inText.size());
}

bool isIPv4AddressOrWildcard(std::string_view inText) noexcept {
    qvIPAddressStateMachine theMachine(false, true);
    return theMachine.process(inText.data(), inText.size());
}

bool splitIPv4Prefix(std::string_view inText, std::string& outAddress, std::uint32_t& outPrefixLength) {
    outAddress = std::string(inText);
    const std::size_t theSlash = inText.find('/');
    if (theSlash == std::string_view::npos) {
        outPrefixLength = 32;
        return isIPv4Address(inText);
    }
    outAddress.resize(theSlash);
    outPrefixLength = 0;
    if (!strToUInt32(std::string(inText.substr(theSlash + 1)), outPrefixLength) || outPrefixLength > 32)
        return false;
    // The recogniser's partial test also passes a wildcard octet or a reverse-zone keyword;
    // neither is a network.
    if (!std::all_of(outAddress.begin(), outAddress.end(), [](char c) { return isDigit(c) || c == '.'; }))
        return false;
    qvIPAddressStateMachine theMachine(false, false);
    theMachine.process(outAddress.data(), outAddress.size());
    return theMachine.isPartialAddress();
}

bool isIPv4Prefix(std::string_view inText) {
    std::string theAddress;
    std::uint32_t thePrefixLength = 0;
    return splitIPv4Prefix(inText, theAddress, thePrefixLength);
}

bool canonicalIPv4Prefix(std::string_view inText, std::string& outText) {
    std::string theAddressText;
    std::uint32_t thePrefixLength = 0;
    if (!splitIPv4Prefix(inText, theAddressText, thePrefixLength)) return false;
    for (auto theDots = std::count(theAddressText.begin(), theAddressText.end(), '.'); theDots < 3; ++theDots)
        theAddressText += ".255";
    const std::uint32_t theValue = dottedToHostOrder(theAddressText);
    const std::uint32_t theMask = thePrefixLength == 0 ? 0 : 0xFFFFFFFFu << (32 - thePrefixLength);
    std::string theText = qvIPAddress::fromHostOrder(theValue & theMask).toString();
    if (thePrefixLength != 32) theText += "/" + std::to_string(thePrefixLength);
    outText = std::move(theText);
    return true;
}

// ---- LOC record fields ----------------------------------------------------------------------

namespace {

bool whiteSpaceFollows(std::istream& ioStream) {
    const int theNext = ioStream.peek();
    return theNext != std::char_traits<char>::eof() && isWhiteSpace(static_cast<char>(theNext));
}

bool nextIsDigit(std::istream& ioStream, bool inOrPoint) {
    const int theNext = ioStream.peek();
    if (theNext == std::char_traits<char>::eof()) return false;
    return isDigit(static_cast<char>(theNext)) || (inOrPoint && theNext == '.');
}

// Blanks, then the end of the text.
bool onlyBlanksLeft(std::istream& ioStream) {
    ioStream >> std::ws;
    return ioStream.peek() == std::char_traits<char>::eof();
}

void skipMetres(std::istream& ioStream) {
    const int theNext = ioStream.peek();
    if (theNext == 'm' || theNext == 'M') ioStream.get();
}

bool isAngle(std::istream& ioStream, int inMaxDegrees, char inPositive, char inNegative) {
    int theDegrees = 0;
    if (!(ioStream >> theDegrees) || theDegrees < 0 || theDegrees > inMaxDegrees || !whiteSpaceFollows(ioStream))
        return false;
    ioStream >> std::ws;
    if (nextIsDigit(ioStream, false)) {
        int theMinutes = 0;
        if (!(ioStream >> theMinutes) || theMinutes < 0 || theMinutes >= 60 || !whiteSpaceFollows(ioStream))
            return false;
        ioStream >> std::ws;
    }
    if (nextIsDigit(ioStream, true)) {
        double theSeconds = 0;
        if (!(ioStream >> theSeconds) || theSeconds < 0 || theSeconds >= 60 || !whiteSpaceFollows(ioStream))
            return false;
    }
    char theHemisphere = 0;
    if (!(ioStream >> theHemisphere)) return false;
    theHemisphere = toUpper(theHemisphere);
    return (theHemisphere == inPositive || theHemisphere == inNegative) && onlyBlanksLeft(ioStream);
}

bool isMetres(std::istream& ioStream, double inLowest, double inHighest) {
    double theValue = 0;
    if (!(ioStream >> theValue) || theValue < inLowest || theValue > inHighest) return false;
    skipMetres(ioStream);
    return onlyBlanksLeft(ioStream);
}

}  // namespace

bool isLOCField(int inKind, std::string_view inText, bool inAllowEmpty) {
    if (inText.empty() && inAllowEmpty) return true;
    if (inKind < 0 || inKind > 5) return false;
    if (inKind >= 3) {
        // Sizes and precisions: no blanks before the number; an empty field stands for the default.
        if (inText.empty()) return true;
        if (!isDigit(inText[0]) && inText[0] != '.') return false;
    }
    std::istringstream theStream{std::string(inText)};
    theStream.imbue(std::locale::classic());
    switch (inKind) {
        case 0:
            return isAngle(theStream, 90, 'N', 'S');
        case 1:
            return isAngle(theStream, 180, 'E', 'W');
        case 2:
            return isMetres(theStream, -100000.0, 42849672.95);
        default:
            return isMetres(theStream, 0.0, 90000000.0);
    }
}

}  // namespace qvStringUtils
