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
bool isInt32(std::string_view inText) {
    std::int32_t theValue = 0;
    return qvStringUtils::strToInt32(std::string(inText), theValue);
}
bool isHexText(std::string_view inText) { return qvStringUtils::isHexNumber(std::string(inText).c_str()); }

// "A name" of the checks: empty and a trailing dot allowed, no wildcard, not the root.
bool isName(std::string_view inText) { return isValidRecordName(inText, true, false, false, true); }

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
    return isUInt16(field(inData, 0)) && isByte(field(inData, 1)) && isByte(field(inData, 2));
}

bool checkDSData(std::string_view inData) { return checkDNSKEYData(inData); }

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
    return countDataFields(inData) == 9 && !field(inData, 0).empty() && isByte(field(inData, 1)) &&
           isByte(field(inData, 2)) && isUInt32(field(inData, 3)) && !field(inData, 4).empty() &&
           !field(inData, 5).empty() && isUInt32(field(inData, 6)) && isName(field(inData, 7)) &&
           !field(inData, 8).empty();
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
    return isInt32(field(inData, 0)) && isInt32(field(inData, 1)) && isInt32(field(inData, 2)) &&
           !field(inData, 3).empty();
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
