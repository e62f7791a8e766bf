#include "dns/qvRecordText.h"

#include "dns/qvRecordTypes.h"
#include "dns/qvResourceRecord.h"
#include "foundation/qvIPAddress.h"
#include "foundation/qvStringUtils.h"

#include <vector>

namespace {

constexpr std::int32_t kRPRecord = 17;
constexpr std::size_t kMaxLabelLength = 63;
constexpr std::size_t kMaxNameLength = 255;

std::string_view field(std::string_view inData, std::uint32_t inIndex) { return getDataFieldText(inData, inIndex); }

bool isUInt16(std::string_view inText, std::uint16_t& outValue) {
    return qvStringUtils::strToUInt16(std::string(inText), outValue);
}
bool isUInt16(std::string_view inText) {
    std::uint16_t theValue = 0;
    return isUInt16(inText, theValue);
}
bool isByte(std::string_view inText) {
    std::uint16_t theValue = 0;
    return isUInt16(inText, theValue) && theValue < 256;
}
bool isUInt32(std::string_view inText, std::uint32_t& outValue) {
    return qvStringUtils::strToUInt32(std::string(inText), outValue);
}
bool isUInt32(std::string_view inText) {
    std::uint32_t theValue = 0;
    return isUInt32(inText, theValue);
}
bool isHexText(std::string_view inText) { return qvStringUtils::isHexNumber(std::string(inText).c_str()); }

// "A name" of the checks: empty and a trailing dot allowed, no wildcard, not the root.
bool isName(std::string_view inText) { return isValidRecordName(inText, true, false, false, true); }

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The fields from inFirst to the end, TABs included: a key or a digest that a zone file writes
// in several blank-separated parts comes as several fields.
std::string_view fieldsFrom(std::string_view inData, std::uint32_t inFirst) {
    std::size_t theStart = 0;
    for (std::uint32_t i = 0; i < inFirst; ++i) {
        const std::size_t theTab = inData.find(kDataSeperator, theStart);
        if (theTab == std::string_view::npos) return {};
        theStart = theTab + 1;
    }
    return inData.substr(theStart);
}

// Base64 as a zone file holds it, blanks allowed between the letters: whole groups of four,
// "=" only at the end. Anything else ("(", ";", a quote) would change how the file reads.
bool isBase64Run(std::string_view inText) {
    std::size_t theCount = 0;
    std::size_t thePadding = 0;
    for (const char c : inText) {
        if (isBlankOrTab(c)) continue;
        if (c == '=') {
            ++thePadding;
        } else if (thePadding || !(qvStringUtils::isAlphaNumeric(c) || c == '+' || c == '/')) {
            return false;
        }
        ++theCount;
    }
    return theCount != 0 && theCount % 4 == 0 && thePadding <= 2;
}

// Hexadecimal with blanks allowed between the digits, in whole bytes; their count.
bool isHexRun(std::string_view inText, std::size_t& outBytes) {
    std::size_t theDigits = 0;
    for (const char c : inText) {
        if (isBlankOrTab(c)) continue;
        if (!qvStringUtils::isHexDigit(c)) return false;
        ++theDigits;
    }
    outBytes = theDigits / 2;
    return theDigits != 0 && theDigits % 2 == 0;
}

// A type as a zone file names it: a mnemonic or "TYPEnnn", letters, digits and '-'.
bool isTypeMnemonic(std::string_view inText) {
    if (inText.empty()) return false;
    for (const char c : inText)
        if (!qvStringUtils::isAlphaNumeric(c) && c != '-') return false;
    return true;
}

// RFC 4034 section 3.2: the seconds (at most ten digits) or YYYYMMDDHHMMSS in UTC.
bool isSignatureTime(std::string_view inText) {
    for (const char c : inText)
        if (!qvStringUtils::isDigit(c)) return false;
    if (!inText.empty() && inText.size() <= 10) return isUInt32(inText);
    if (inText.size() != 14) return false;
    const auto part = [&inText](std::size_t inAt, std::size_t inCount) {
        int theValue = 0;
        for (std::size_t i = inAt; i < inAt + inCount; ++i) theValue = theValue * 10 + (inText[i] - '0');
        return theValue;
    };
    const int theYear = part(0, 4), theMonth = part(4, 2), theDay = part(6, 2);
    if (theMonth < 1 || theMonth > 12 || theDay < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool theLeap = (theYear % 4 == 0 && theYear % 100 != 0) || theYear % 400 == 0;
    if (theDay > kDays[theMonth - 1] + (theMonth == 2 && theLeap ? 1 : 0)) return false;
    return part(8, 2) <= 23 && part(10, 2) <= 59 && part(12, 2) <= 60;
}

}  // namespace

bool isValidRecordName(std::string_view inText, bool inAllowEmpty, bool inAllowWildcard, bool inAllowRoot,
                       bool inAllowTrailingDot) noexcept {
    if (inText.empty()) return inAllowEmpty;
    if (inText == ".") return inAllowRoot;
    if (inText.back() == '.') {
        if (!inAllowTrailingDot) return false;
        inText.remove_suffix(1);
    }
    if (inText.size() > kMaxNameLength) return false;
    std::size_t theStart = 0;
    for (;;) {
        std::size_t theEnd = inText.find('.', theStart);
        if (theEnd == std::string_view::npos) theEnd = inText.size();
        const std::string_view theLabel = inText.substr(theStart, theEnd - theStart);
        if (theLabel.empty() || theLabel.size() > kMaxLabelLength) return false;
        if (theLabel != "*" || !inAllowWildcard) {
            for (char c : theLabel)
                if (!qvStringUtils::isAlphaNumeric(c) && c != '_' && c != '/' && c != '-') return false;
        }
        if (theEnd == inText.size()) return true;
        theStart = theEnd + 1;
    }
}

bool checkTXTData(std::string_view inData) {
    // A character string holds at most 255 octets: an escape is one of them, and a TAB that an
    // escape takes is part of its string.
    std::size_t theOctets = 0;
    for (std::size_t i = 0; i < inData.size();) {
        const char c = inData[i];
        if (c == kDataSeperator) {
            theOctets = 0;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') return false;
        const std::size_t theLength = octetTextLength(inData, i);
        if (theLength == 2 && (inData[i + 1] == '\r' || inData[i + 1] == '\n')) return false;
        if (++theOctets > 255) return false;
        i += theLength;
    }
    return true;
}

bool checkNameData(std::int32_t inType, std::string_view inData) {
    if (inType == kRPRecord && inData == ".") return true;
    if (inType == kCNAMERecord && !inData.empty() && inData[0] == '*') return false;
    return isValidRecordName(inData, true, inType != kCNAMERecord, false, true);
}

bool checkMXData(std::string_view inData) {
    return countDataFields(inData) == 2 && !field(inData, 0).empty() && isUInt16(field(inData, 0)) &&
           isName(field(inData, 1));
}

bool checkRPData(std::int32_t inType, std::string_view inData) {
    if (countDataFields(inData) != 2) return false;
    const bool allowRoot = inType == kRPRecord;
    return isValidRecordName(field(inData, 0), true, false, allowRoot, true) &&
           isValidRecordName(field(inData, 1), true, false, allowRoot, true);
}

bool checkHINFOData(std::string_view inData) {
    return countDataFields(inData) == 2 && !field(inData, 0).empty() && !field(inData, 1).empty();
}

bool checkAddressData(std::string_view inData, bool inAllowEmpty) {
    if (inData.empty()) return inAllowEmpty;
    return qvIPAddress(std::string(inData)).isSet();
}

bool checkSOAData(std::string_view inData) {
    if (countDataFields(inData) != 7) return false;
    if (!isName(field(inData, 0)) || !isName(field(inData, 1)) || !isUInt32(field(inData, 2))) return false;
    for (std::uint32_t i = 3; i < 7; ++i)
        if (!qvStringUtils::isTTL(field(inData, i))) return false;
    return true;
}

bool checkLOCData(std::string_view inData) {
    for (std::uint32_t i = 0; i < 3; ++i)
        if (field(inData, i).empty()) return false;
    if (field(inData, 3).empty() && !field(inData, 4).empty()) return false;
    if (field(inData, 4).empty() && !field(inData, 5).empty()) return false;
    for (int i = 0; i < 6; ++i)
        if (!qvStringUtils::isLOCField(i, field(inData, static_cast<std::uint32_t>(i)), i >= 3)) return false;
    return true;
}

bool checkSRVData(std::string_view inOwnerName, std::string_view inData) {
    if (countDataFields(inData) != 4) return false;
    for (std::uint32_t i = 0; i < 3; ++i)
        if (field(inData, i).empty() || !isUInt16(field(inData, i))) return false;
    const std::string_view theTarget = field(inData, 3);
    if (qvStringUtils::equalStringNoCase(theTarget, inOwnerName)) return false;
    return isValidRecordName(theTarget, true, false, true, true);
}

bool checkDNSKEYData(std::string_view inData) {
    return isUInt16(field(inData, 0)) && isByte(field(inData, 1)) && isByte(field(inData, 2)) &&
           isBase64Run(fieldsFrom(inData, 3));
}

bool checkDSData(std::string_view inData) {
    std::uint16_t theDigestType = 0;
    std::size_t theBytes = 0;
    if (!isUInt16(field(inData, 0)) || !isByte(field(inData, 1)) || !isUInt16(field(inData, 2), theDigestType) ||
        theDigestType > 255 || !isHexRun(fieldsFrom(inData, 3), theBytes))
        return false;
    // named takes the digests it knows only at their length (SHA-1, SHA-256, SHA-384).
    switch (theDigestType) {
        case 1: return theBytes == 20;
        case 2: return theBytes == 32;
        case 4: return theBytes == 48;
        default: return true;
    }
}

bool checkSSHFPData(std::string_view inData) {
    if (countDataFields(inData) != 3) return false;
    const std::string_view theAlgorithm = field(inData, 0);
    if (!theAlgorithm.empty() && !(theAlgorithm.size() == 1 && std::string_view("012346").find(theAlgorithm[0]) !=
                                                                     std::string_view::npos))
        return false;
    const std::string_view theFingerprint = field(inData, 2);
    if (theFingerprint.empty() || !isHexText(theFingerprint)) return false;
    const std::string_view theKind = field(inData, 1);
    if (theKind == "0") return theFingerprint.size() % 2 == 0;
    if (theKind == "1") return theFingerprint.size() == 40;
    if (theKind == "2") return theFingerprint.size() == 64;
    return false;
}

bool checkRRSIGData(std::string_view inData) {
    return countDataFields(inData) == 9 && isTypeMnemonic(field(inData, 0)) && isByte(field(inData, 1)) &&
           isByte(field(inData, 2)) && isUInt32(field(inData, 3)) && isSignatureTime(field(inData, 4)) &&
           isSignatureTime(field(inData, 5)) && isUInt16(field(inData, 6)) && isName(field(inData, 7)) &&
           isBase64Run(field(inData, 8));
}

bool checkDHCIDData(std::string_view inData) {
    return !field(inData, 0).empty() && qvStringUtils::isBase64Text(inData, true);
}

bool checkNSECData(std::string_view inData) { return isName(field(inData, 0)); }

bool checkNSEC3Data(std::string_view inData) {
    return isByte(field(inData, 0)) && isByte(field(inData, 1)) && isUInt16(field(inData, 2));
}

bool checkNSEC3PARAMData(std::string_view inData) { return checkNSEC3Data(inData); }

bool checkTLSAData(std::string_view inData) {
    if (countDataFields(inData) != 4) return false;
    std::uint32_t theUsage = 0, theSelector = 0, theMatching = 0;
    if (!isUInt32(field(inData, 0), theUsage) || !isUInt32(field(inData, 1), theSelector) ||
        !isUInt32(field(inData, 2), theMatching))
        return false;
    const std::string_view theAssociation = field(inData, 3);
    std::size_t theDigits = 0;
    for (char c : theAssociation) {
        if (qvStringUtils::isHexDigit(c))
            ++theDigits;
        else if (!qvStringUtils::isWhiteSpace(c))
            return false;
    }
    if (theDigits == 0 || theDigits % 2 != 0) return false;
    return theUsage <= 3 && theSelector <= 1 && theMatching <= 2;
}

bool checkCSYNCData(std::string_view inData) {
    return isUInt32(field(inData, 0)) && isUInt16(field(inData, 1)) && !field(inData, 2).empty();
}

bool checkSVCBData(std::string_view inData) {
    return isUInt16(field(inData, 0)) && isValidRecordName(field(inData, 1), false, false, false, true);
}

bool checkCERTData(std::string_view inData) {
    return isUInt16(field(inData, 0)) && isUInt16(field(inData, 1)) && isByte(field(inData, 2)) &&
           isBase64Run(fieldsFrom(inData, 3));
}

bool checkCAAData(std::string_view inData) {
    return isByte(field(inData, 0)) && qvStringUtils::isAlphaNumeric(field(inData, 1)) && !field(inData, 2).empty();
}

std::string quoteTxtStrings(std::string_view inData) {
    const std::string theEscaped =
        qvStringUtils::replaceString(qvStringUtils::escapeDoubleQuotes(inData), "\\t", "\" \"", true);
    std::string theResult;
    theResult.reserve(theEscaped.size() + 8);
    theResult += '"';
    for (char c : theEscaped) {
        if (c == kDataSeperator) {
            theResult += "\"\t\"";
        } else {
            theResult += c;
        }
    }
    theResult += '"';
    return theResult;
}
