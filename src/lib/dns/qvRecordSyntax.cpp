/*
 * Decides whether the text of a DNS record is well formed, from its owner, TTL, type and data. The
 * main check applies the size, owner and TTL rules first, then accepts the generic form of data or
 * goes on by type, and most types end in a table that maps a data format to its check. The checks
 * for IPv6, WKS, NAPTR, URI and $GENERATE text are written out here, and a DNSKEY must pass the
 * main check before its key tag is computed. The functions keep no state between calls and report
 * bad input through their return value.
 */
#include "dns/qvRecordSyntax.h"

#include "dns/qvDNSNameUtils.h"
#include "dns/qvRecordText.h"
#include "dns/qvRecordTypes.h"
#include "dns/qvResourceRecord.h"
#include "dns/qvZoneFileLine.h"
#include "foundation/qvEncoding.h"
#include "foundation/qvIPAddress.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <regex>
#include <vector>

namespace {

// Bounds from DNS itself, applied before any pattern work: a name has at most 255 octets, the
// data of one record at most 65535, a character string at most 255.
constexpr std::size_t kMaxDataText = 65535;
constexpr std::size_t kMaxCharacterString = 255;

constexpr std::uint32_t kNameOrEmpty = kDomainAllowEmpty | kDomainAllowFinalDot;
constexpr std::uint32_t kNameWildcardOrEmpty = kDomainAllowEmpty | kDomainAllowWildcard | kDomainAllowFinalDot;

// Copies the field into a string, since the number conversions and the pattern split are given
// strings, not views.
std::string fieldOf(std::string_view inData, std::uint32_t inIndex) {
    return std::string(getDataFieldText(inData, inIndex));
}

bool isName(std::string_view inText, std::uint32_t inFlags) {
    return isValidDomainName(inText.size(), inText.data(), inFlags);
}

bool isUInt16(const std::string& inText) {
    std::uint16_t theValue = 0;
    return qvStringUtils::strToUInt16(inText, theValue);
}



// A dotted quad other than 0.0.0.0. The address parser also reads reverse names, which are no
// address data.
bool isIPv4Data(std::string_view inText) {
    if (inText.empty() || inText.size() > 15) return false;
    for (const char c : inText)
        if (!qvStringUtils::isDigit(c) && c != '.') return false;
    qvIPAddress theAddress;
    return theAddress.setFromText(inText.data(), static_cast<unsigned>(inText.size())) && theAddress.isSet();
}

// TLSA association data is hex with white space; a line break in it would split the record in
// the zone file, so it is refused here on top of the data check.
bool checkTLSADataInLine(std::string_view inData) {
    const std::string_view theAssociation = getDataFieldText(inData, 3);
    if (theAssociation.find_first_of("\r\n") != std::string_view::npos) return false;
    return checkTLSAData(inData);
}

// The data check of each data format; formats without one pass.
struct DataCheck {
    std::uint32_t itsFormat;
    bool (*itsCheck)(std::int32_t inType, std::string_view inOwner, std::string_view inData);
};

// The lambdas capture nothing, so they convert to plain function pointers, and they adapt checks
// with different parameters to one signature. Formats with the same layout share a check, such as
// 17 and 25. The first row with a matching format is used, so a second row for the same format
// would have no effect.
const DataCheck kDataChecks[] = {
    {1, [](std::int32_t, std::string_view, std::string_view d) { return checkTXTData(d); }},
    {2, [](std::int32_t t, std::string_view, std::string_view d) { return checkNameData(t, d); }},
    {3, [](std::int32_t, std::string_view, std::string_view d) { return checkMXData(d); }},
    {4, [](std::int32_t t, std::string_view, std::string_view d) { return checkRPData(t, d); }},
    {5, [](std::int32_t, std::string_view, std::string_view d) { return checkHINFOData(d); }},
    {8, [](std::int32_t, std::string_view, std::string_view d) { return checkSOAData(d); }},
    {9, [](std::int32_t, std::string_view, std::string_view d) { return checkLOCData(d); }},
    {10, [](std::int32_t, std::string_view o, std::string_view d) { return checkSRVData(o, d); }},
    {11, [](std::int32_t, std::string_view, std::string_view d) { return isValidIPv6Text(d); }},
    {12, [](std::int32_t, std::string_view, std::string_view d) { return checkWKSData(std::string(d)); }},
    {13, [](std::int32_t, std::string_view, std::string_view d) { return checkNAPTRData(std::string(d)); }},
    {16, [](std::int32_t, std::string_view, std::string_view d) { return checkDNSKEYData(d); }},
    {17, [](std::int32_t, std::string_view, std::string_view d) { return checkDSData(d); }},
    {18, [](std::int32_t, std::string_view, std::string_view d) { return checkSSHFPData(d); }},
    {19, [](std::int32_t, std::string_view, std::string_view d) { return checkRRSIGData(d); }},
    {20, [](std::int32_t, std::string_view, std::string_view d) { return checkDHCIDData(d); }},
    {21, [](std::int32_t, std::string_view, std::string_view d) { return checkNSECData(d); }},
    {22, [](std::int32_t, std::string_view, std::string_view d) { return checkNSEC3PARAMData(d); }},
    {23, [](std::int32_t, std::string_view, std::string_view d) { return checkNSEC3Data(d); }},
    {24, [](std::int32_t, std::string_view, std::string_view d) { return checkTLSADataInLine(d); }},
    {25, [](std::int32_t, std::string_view, std::string_view d) { return checkDSData(d); }},
    {26, [](std::int32_t, std::string_view, std::string_view d) { return checkDNSKEYData(d); }},
    {27, [](std::int32_t, std::string_view, std::string_view d) { return checkCSYNCData(d); }},
    {28, [](std::int32_t, std::string_view, std::string_view d) { return checkSVCBData(d); }},
    {29, [](std::int32_t, std::string_view, std::string_view d) { return checkSVCBData(d); }},
    {30, [](std::int32_t, std::string_view, std::string_view d) { return checkCERTData(d); }},
    {31, [](std::int32_t, std::string_view, std::string_view d) { return checkCAAData(d); }},
    {32, [](std::int32_t, std::string_view, std::string_view d) { return checkURIData(std::string(d)); }},
};

bool checkDataByFormat(std::int32_t inType, std::string_view inOwner, std::string_view inData) {
    const std::uint32_t theFormat = recordTypeFormat(inType);
    for (const DataCheck& theCheck : kDataChecks)
        if (theCheck.itsFormat == theFormat) return theCheck.itsCheck(inType, inOwner, inData);
    // A format without a row is accepted as it is, so a new format gets no data check until a row
    // is added for it.
    return true;
}

// The octets a character string stands for: "\DDD" and "\c" are one octet each.
std::size_t characterStringOctets(std::string_view inText) {
    std::size_t theCount = 0;
    for (std::size_t i = 0; i < inText.size(); ++theCount) {
        if (inText[i] != '\\' || i + 1 == inText.size()) {
            ++i;
        } else if (i + 3 < inText.size() && qvStringUtils::isDigit(inText[i + 1]) &&
                   qvStringUtils::isDigit(inText[i + 2]) && qvStringUtils::isDigit(inText[i + 3])) {
            i += 4;
        } else {
            i += 2;
        }
    }
    return theCount;
}

// "\#", the length in octets and that many octets in hexadecimal, in words separated by blanks
// or TABs (RFC 3597), as a zone file may give the data of any type.
bool checkGenericData(std::string_view inData) {
    // Starts behind the two characters of "\#", which the caller has already recognized. For
    // example, "\# 4 0A00 0001" gives a length of 4 and 8 hex digits, and "\# 0" is complete
    // without any.
    std::size_t i = 2;
    const auto skipBlanks = [&] {
        while (i < inData.size() && (inData[i] == ' ' || inData[i] == kDataSeperator)) ++i;
    };
    skipBlanks();
    std::uint32_t theLength = 0;
    std::size_t theDigits = 0;
    for (; i < inData.size() && qvStringUtils::isDigit(inData[i]); ++i, ++theDigits) {
        theLength = theLength * 10 + static_cast<std::uint32_t>(inData[i] - '0');
        // Tested after each digit, so the value never gets beyond ten times 65535 plus 9 and a
        // long run of digits cannot overflow it.
        if (theLength > 65535) return false;
    }
    // The length needs at least one digit and must end at a blank, a separator or the end of the
    // data, so "4x" is refused.
    if (theDigits == 0 || (i < inData.size() && inData[i] != ' ' && inData[i] != kDataSeperator)) return false;
    std::size_t theHex = 0;
    // Blanks are skipped before each word, so the inner loop starts on a hex digit or fails, and
    // the outer loop always moves on. Words may have an odd number of digits, because just the
    // total is compared with the length.
    for (skipBlanks(); i < inData.size(); skipBlanks()) {
        for (; i < inData.size() && inData[i] != ' ' && inData[i] != kDataSeperator; ++i, ++theHex)
            if (!qvStringUtils::isHexDigit(inData[i])) return false;
    }
    return theHex == 2 * static_cast<std::size_t>(theLength);
}

bool isGenerateTarget(std::int32_t inType, const std::string& inText) {
    if (inType == kARecord) return isIPv4Data(inText);
    if (inType == kAAAARecord) return isValidIPv6Text(inText);
    return checkNameData(inType, inText);
}

}  // namespace

// The message is built whether or not the record is valid, so callers must go by the first member
// of the result and not by the presence of text.
qvRecordSyntaxResult checkRecordSyntax(const std::string& inName, const std::string& inTTL, std::int32_t inType,
                                       const std::string& inData, bool inAllowEmptyAddress,
                                       bool inResponsePolicyZone) {
    return qvRecordSyntaxResult(
        isRecordSyntaxValid(inName, inTTL, inType, inData, inAllowEmptyAddress, inResponsePolicyZone),
        fmt::format("Syntax error in record: \"{}\"", qvZoneLine::formatRecordText(inName, inTTL, inType, inData)));
}

bool isRecordSyntaxValid(const std::string& inName, const std::string& inTTL, std::int32_t inType,
                         const std::string& inData, bool inAllowEmptyAddress, bool inResponsePolicyZone) {
    // The size is tested before anything reads the data, which bounds the work of all the checks
    // that follow.
    if (inData.size() > kMaxDataText) return false;
    if (!inName.empty()) {
        // An NS record may not have a wildcard owner; the other types may. An empty owner or TTL
        // passes at this stage, and the types that need one or forbid one say so in the switch.
        const std::uint32_t theFlags = inType == kNSRecord ? kNameOrEmpty : kNameWildcardOrEmpty;
        if (!isName(inName, theFlags)) return false;
    }
    if (!inTTL.empty() && !qvStringUtils::isTTL(inTTL)) return false;

    // The generic form holds no name and no field of the type's own text form. Character strings
    // are held decoded, so there "\#" is a string.
    if (::isRecord(inType) && isGenericData(inData)) {
        const std::uint32_t theFormat = recordTypeFormat(inType);
        // Accepted generic data skips the type's own check: an A record with "\# 4 0A000001" is
        // valid although this is no dotted quad. Formats 1 and 5 hold character strings and go on
        // to their normal check.
        if (theFormat != kFormatUnknown && theFormat != 1 && theFormat != 5) return checkGenericData(inData);
    }
    bool theValid = false;
    switch (inType) {
        case kARecord: theValid = inData.empty() ? inAllowEmptyAddress : isIPv4Data(inData); break;
        // The value of this control line is in the TTL field, which has already passed the TTL
        // check, so it must be present while owner and data stay empty.
        case kControlTTL: theValid = inName.empty() && inData.empty() && !inTTL.empty(); break;
        case kControlGenerate: theValid = inName.empty() && inTTL.empty() && checkGenerateSyntax(inData); break;
        case kALIASRecord:
        case kWINSRecord:
        case kWINSRRecord:
        case kEmptyLine: theValid = true; break;
        case kCNAMERecord:
            theValid = inResponsePolicyZone
                           ? isName(inData, kDomainAllowWildcard | kDomainAllowRoot | kDomainAllowFinalDot)
                           : checkNameData(inType, inData);
            break;
        default:
            // A type without a known format passes just when owner, TTL and data are all empty, so
            // text that could not be interpreted is never taken as valid.
            if (recordTypeFormat(inType) == kFormatUnknown || inType == kUnknownRecord)
                theValid = inName.empty() && inTTL.empty() && inData.empty();
            else
                theValid = checkDataByFormat(inType, inName, inData);
            break;
    }
    return theValid;
}

// ---- Type-specific checks ---------------------------------------------------------------------

bool isValidIPv6Text(std::string_view inText) {
    // Works by cutting off an IPv4 tail, splitting the rest at the colons and counting the empty
    // pieces, which show where "::" stands.
    if (inText.empty() || inText.size() > kMaxCharacterString) return false;
    std::string theText(inText);
    std::size_t theGroups = 8;
    if (theText.find('.') != std::string::npos) {
        // An IPv4 tail ":d+.d+.d+.d+" at the end stands for the last two groups.
        const std::size_t theColon = theText.rfind(':');
        if (theColon != std::string::npos) {
            const std::string_view theTail = std::string_view(theText).substr(theColon + 1);
            std::size_t theDots = 0;
            bool theShape = !theTail.empty() && qvStringUtils::isDigit(theTail.front()) &&
                            qvStringUtils::isDigit(theTail.back());
            for (std::size_t i = 0; theShape && i < theTail.size(); ++i) {
                if (theTail[i] == '.') {
                    ++theDots;
                    if (i + 1 < theTail.size() && theTail[i + 1] == '.') theShape = false;
                } else if (!qvStringUtils::isDigit(theTail[i])) {
                    theShape = false;
                }
            }
            // A tail that does not have this shape stays in the text and fails below, because a
            // dot is no hex digit.
            if (theShape && theDots == 3) {
                if (!isIPv4Data(theTail)) return false;
                theText.resize(theColon);
                if (!theText.empty() && theText.back() == ':') theText += ':';
                theGroups = 6;
            }
        }
    }
    std::vector<std::string> thePieces;
    qvStringUtils::strToStrVector(theText, thePieces, ':', false, -1);
    std::size_t theEmpty = 0;
    for (const std::string& thePiece : thePieces) {
        if (thePiece.empty()) {
            ++theEmpty;
            continue;
        }
        if (thePiece.size() > 4) return false;
        for (const char c : thePiece)
            if (!qvStringUtils::isHexDigit(c)) return false;
    }
    const std::size_t n = thePieces.size();
    switch (theEmpty) {
        case 0: return n == theGroups;
        // "fe80::1" splits into "fe80", "" and "1". With at most theGroups pieces, one of them
        // empty, at least one group is left for "::" to stand for.
        case 1: return n > 2 && n <= theGroups;
        case 2:
            // "::1" gives two empty pieces in front of "1", hence the extra piece in the limit
            // below. "1::2::3" also has two, but neither at an end, and is refused because the
            // length of each gap would be ambiguous.
            if (!qvStringUtils::startsWith(theText, "::", true) && !qvStringUtils::endsWith(theText, "::", true))
                return false;
            return n > 2 && n <= theGroups + 1;
        case 3: return theText == "::";
        default: return false;
    }
}

bool checkWKSData(const std::string& inData) {
    if (inData.size() > kMaxDataText) return false;
    if (!isIPv4Data(getDataFieldText(inData, 0))) return false;
    const std::string_view theProtocol = getDataFieldText(inData, 1);
    bool theKnown = false;
    for (const char* theName : {"TCP", "UDP", "6", "17"})
        if (qvStringUtils::equalStringNoCase(theProtocol, theName)) theKnown = true;
    if (!theKnown) return false;
    const std::string_view theServices = getDataFieldText(inData, 2);
    // The service list is optional. When present it needs at least two characters, so "25" passes
    // and a single digit does not.
    if (theServices.empty()) return true;
    // As "[^ ][a-zA-Z0-9\-\*\+_/\. ]+" over the whole field, without a backtracking matcher
    // whose depth would grow with the field.
    if (theServices.size() < 2 || theServices.front() == ' ') return false;
    for (std::size_t i = 1; i < theServices.size(); ++i) {
        const char c = theServices[i];
        if (!qvStringUtils::isAlphaNumeric(c) && c != '-' && c != '*' && c != '+' && c != '_' && c != '/' &&
            c != '.' && c != ' ')
            return false;
    }
    return true;
}

bool checkNAPTRData(const std::string& inData) {
    if (inData.size() > kMaxDataText) return false;
    if (!isUInt16(fieldOf(inData, 0)) || !isUInt16(fieldOf(inData, 1))) return false;
    const std::string_view theFlags = getDataFieldText(inData, 2);
    // Flags may be empty; otherwise they are 1 to 32 letters or digits.
    if (!theFlags.empty() && (theFlags.size() > 32 || !qvStringUtils::isAlphaNumeric(theFlags))) return false;
    const std::string theExpression = fieldOf(inData, 4);
    const std::string_view theReplacement = getDataFieldText(inData, 5);
    // The expression and the replacement exclude each other: without an expression the replacement
    // must be a name, and with one it must be ".".
    if (theExpression.empty()) return isName(theReplacement, kDomainAllowAll);
    if (theReplacement != ".") return false;
    if (characterStringOctets(theExpression) > kMaxCharacterString) return false;
    const char theDelimiter = theExpression.front();
    // A digit as delimiter could not be told from a back-reference such as "\1", and "i" is the
    // flag that may follow the last delimiter.
    if (qvStringUtils::isDigit(theDelimiter) || theDelimiter == 'i') return false;
    std::vector<std::string> thePieces;
    qvStringUtils::strToStrVector(theExpression, thePieces, theDelimiter, true, -1);
    // "!^a$!b!" splits at "!" into "", "^a$", "b" and "", which makes four pieces. A trailing flag
    // as in "!^a$!b!i" lands in the fourth piece and leaves the count unchanged. The pattern
    // itself may not be empty.
    if (thePieces.size() != 4 || thePieces[1].empty()) return false;
    try {
        // The pattern is compiled but never matched; the constructor throws when it is malformed,
        // and that is the whole test. The limit of 255 octets above keeps the compilation small.
        const std::regex thePattern(thePieces[1], std::regex::extended);
        (void)thePattern;
    } catch (const std::regex_error&) {
        return false;
    }
    return true;
}

bool checkURIData(const std::string& inData) {
    if (inData.size() > kMaxDataText || countDataFields(inData) != 3) return false;
    if (!isUInt16(fieldOf(inData, 0)) || !isUInt16(fieldOf(inData, 1))) return false;
    // The target is one string, quoted as zone files and transfers give it or bare as named
    // takes it on the wire: a scheme, "://" and more, with master-file escapes, no quote that
    // would end the string early and no line break.
    std::string_view theTarget = getDataFieldText(inData, 2);
    // Quotes are removed just as a pair. One that stands alone stays in the target and is refused
    // by the checks below.
    if (theTarget.size() >= 2 && theTarget.front() == '"' && theTarget.back() == '"') {
        theTarget.remove_prefix(1);
        theTarget.remove_suffix(1);
    }
    if (theTarget.size() < 4 || !qvStringUtils::isAlpha(theTarget[0])) return false;
    std::size_t i = 1;
    while (i < theTarget.size() &&
           (qvStringUtils::isAlphaNumeric(theTarget[i]) || (theTarget[i] >= '+' && theTarget[i] <= '.')))
        ++i;
    if (theTarget.compare(i, 3, "://") != 0) return false;
    if (i + 3 >= theTarget.size()) return false;
    for (i += 3; i < theTarget.size(); ++i) {
        const char c = theTarget[i];
        if (c == '\r' || c == '\n' || c == '"') return false;
        // The character after a backslash is stepped over, so an escaped quote does not count as
        // the end of the string. A backslash with nothing behind it is refused.
        if (c == '\\' && ++i == theTarget.size()) return false;
    }
    return true;
}

// ---- $GENERATE ----------------------------------------------------------------------------------

std::string formatGenerateValue(std::int32_t inOffset, std::uint16_t inWidth, int inBase, std::uint32_t inValue) {
    std::string theFormat = "{:";
    if (inWidth != 0) theFormat += "0" + std::to_string(inWidth);
    theFormat += inBase == 1 ? "o" : inBase == 2 ? "x" : "d";
    theFormat += "}";
    // Added as unsigned numbers, because signed overflow is undefined in C++ while this wraps. A
    // negative offset works as expected: -5 and 10 give 5.
    const auto theSum = static_cast<std::int32_t>(static_cast<std::uint32_t>(inOffset) + inValue);
    return fmt::format(fmt::runtime(theFormat), theSum);
}

// Changes ioText in place: for the value 5, "h$" becomes "h5" and "h${10,3,d}" becomes "h015". On
// failure the text may already be partly replaced, so callers pass a copy.
bool substituteGenerateValue(std::string& ioText, std::uint32_t inValue) {
    std::size_t i = 0;
    while ((i = ioText.find('$', i)) != std::string::npos) {
        const char theNext = i + 1 < ioText.size() ? ioText[i + 1] : '\0';
        if (theNext == '$') {
            // "$$" stands for a literal "$": one is erased and the other stepped over, or it would
            // be found again as a placeholder.
            ioText.erase(i, 1);
            ++i;
            continue;
        }
        if (theNext != '{') {
            const std::string theValue = std::to_string(inValue);
            ioText.replace(i, 1, theValue);
            i += theValue.size();
            continue;
        }
        const std::size_t theClose = ioText.find('}', i + 2);
        if (theClose == std::string::npos || theClose == i + 2) return false;
        std::vector<std::string> theItems;
        qvStringUtils::strToStrVector(std::string_view(ioText).substr(i + 2, theClose - i - 2), theItems, ',', false,
                                      -1);
        // The braces hold an offset and, optionally, a width and a base. Without them the value is
        // written in decimal and unpadded.
        if (theItems.empty() || theItems.size() > 3) return false;
        for (std::string& theItem : theItems) theItem = qvStringUtils::trim(std::string_view(theItem));
        std::int32_t theOffset = 0;
        std::uint16_t theWidth = 0;
        char theBase = 'd';
        if (!qvStringUtils::strToInt32(theItems[0], theOffset)) return false;
        if (theItems.size() > 1 && !qvStringUtils::strToUInt16(theItems[1], theWidth)) return false;
        if (theItems.size() > 2) {
            if (theItems[2].size() != 1) return false;
            theBase = qvStringUtils::toLower(theItems[2][0]);
            if (theBase != 'd' && theBase != 'o' && theBase != 'x' && theBase != 'n') return false;
        }
        std::string theText;
        if (theBase == 'n') {
            const std::string theHex = formatGenerateValue(theOffset, theWidth, 2, inValue);
            // Base "n" writes the hex digits in reverse with dots between them, as names under
            // ip6.arpa need: 26 is "1a" in hex and becomes "a.1".
            for (auto it = theHex.rbegin(); it != theHex.rend(); ++it) {
                if (!theText.empty()) theText += '.';
                theText += *it;
            }
        } else {
            theText = formatGenerateValue(theOffset, theWidth, theBase == 'o' ? 1 : theBase == 'x' ? 2 : 0, inValue);
        }
        ioText.replace(i, theClose + 1 - i, theText);
        // Continues behind the inserted text, so the scan always moves forward and ends.
        i += theText.size();
    }
    return true;
}

bool checkGenerateSyntax(const std::string& inData) {
    if (inData.size() > kMaxDataText) return false;
    std::vector<std::string> theFields;
    qvStringUtils::strToStrVector(inData, theFields, kDataSeperator, false, -1);
    if (theFields.size() < 5 || !qvStringUtils::equalStringNoCase(theFields[0], "$GENERATE")) return false;
    // Gives an empty string past the last field, since an optional TTL and class can push the type
    // and target beyond the five fields guaranteed above.
    const auto field = [&theFields](std::size_t inIndex) {
        return inIndex < theFields.size() ? theFields[inIndex] : std::string();
    };

    const std::string& theRange = theFields[1];
    const std::size_t theDash = theRange.find('-');
    if (theDash == std::string::npos) return false;
    const std::size_t theSlash = theRange.find('/', theDash + 1);
    std::uint32_t theStart = 0;
    std::uint32_t theStop = 0;
    std::uint32_t theStep = 0;
    if (!qvStringUtils::strToUInt32(theRange.substr(0, theDash), theStart)) return false;
    // In "1-10/2" the dash is at 1 and the slash at 4, so the stop is the two characters "10" and
    // the step is "2". Without a slash the stop runs to the end of the field.
    if (!qvStringUtils::strToUInt32(theRange.substr(theDash + 1, theSlash == std::string::npos
                                                                     ? std::string::npos
                                                                     : theSlash - theDash - 1),
                                    theStop))
        return false;
    if (theSlash != std::string::npos && !qvStringUtils::strToUInt32(theRange.substr(theSlash + 1), theStep))
        return false;

    // Just the two ends of the range are tried, each on a fresh copy of the owner, so the cost
    // does not grow with the range.
    for (const std::uint32_t theValue : {theStart, theStop}) {
        std::string theOwner = theFields[2];
        if (!substituteGenerateValue(theOwner, theValue) || !checkNameData(0, theOwner)) return false;
    }

    // TTL and class may come in either order or be left out. With neither, the type is field 3;
    // "300 IN A" and "IN 300 A" both put it at 5, and "IN A" at 4.
    const std::size_t t = qvStringUtils::isTTL(field(3)) ? 1 : 0;
    std::size_t theTypeIndex = 3 + t;
    if (qvStringUtils::equalStringNoCase(field(3 + t), "IN")) {
        if (t == 1)
            theTypeIndex = 5;
        else
            theTypeIndex = 4 + (qvStringUtils::isTTL(field(4)) ? 1 : 0);
    }
    const std::int32_t theType = recordTypeFromName(field(theTypeIndex));
    if (theType != kARecord && theType != kNSRecord && theType != kCNAMERecord && theType != kPTRRecord &&
        theType != kAAAARecord && theType != kDNAMERecord)
        return false;
    for (const std::uint32_t theValue : {theStart, theStop}) {
        std::string theTarget = field(theTypeIndex + 1);
        // The target can be checked only after substitution, because isIPv4Data would refuse the
        // "$" in "10.0.0.$".
        if (!substituteGenerateValue(theTarget, theValue) || !isGenerateTarget(theType, theTarget)) return false;
    }
    return true;
}

// ---- DNSSEC key tag -------------------------------------------------------------------------------

std::int32_t computeKeyTag(const std::string& inData) {
    // The owner and TTL are fixed valid values, so the outcome depends on the data alone. Every
    // failure returns -1, which no real tag can equal, as tags run from 0 to 65535.
    if (!checkRecordSyntax("dummy", "3600", kDNSKEYRecord, inData, false, false).first) return -1;
    // Algorithm 1, RSA/MD5, defines its key tag differently, so the sum below would not give the
    // right number.
    if (getDataFieldText(inData, 2) == "1") return -1;
    std::string theKey;
    try {
        // A key written in several blank-separated parts arrives as several fields.
        std::string theText;
        for (std::uint32_t i = 3; i < countDataFields(inData); ++i) theText += getDataFieldText(inData, i);
        theKey = qv::crypto::base64Decode(theText);
    } catch (const std::exception&) {
        return -1;
    }
    const auto theFlags = static_cast<std::uint16_t>(qvStringUtils::strToUInt32(fieldOf(inData, 0)));
    std::string theRData;
    // Rebuilds the record data in wire order, because the tag is defined over those octets: flags
    // with the high octet first, then protocol, algorithm and key. Flags of 257 become 01 01.
    theRData += static_cast<char>(theFlags >> 8);
    theRData += static_cast<char>(theFlags & 0xFF);
    theRData += static_cast<char>(qvStringUtils::strToUInt32(fieldOf(inData, 1)));
    theRData += static_cast<char>(qvStringUtils::strToUInt32(fieldOf(inData, 2)));
    theRData += theKey;
    std::uint32_t theSum = 0;
    for (std::size_t i = 0; i < theRData.size(); ++i) {
        // Goes through unsigned char because plain char may be signed, and an octet above 127
        // would otherwise be added as a huge number.
        const auto theByte = static_cast<std::uint32_t>(static_cast<unsigned char>(theRData[i]));
        // Sums the data as 16-bit words, high octet first: 01 01 03 08 adds 257 and 776, which is
        // 1033. The size limit on the data keeps the sum within 32 bits.
        theSum += (i & 1) ? theByte : theByte << 8;
    }
    // Adds the carries above 16 bits back once: 0x2FFFF becomes 0x30001, and the mask leaves 1.
    theSum += (theSum >> 16) & 0xFFFF;
    return static_cast<std::int32_t>(theSum & 0xFFFF);
}

// A line break would end the comment in a zone file and let the rest be read as a record. An empty
// comment passes.
bool isWritableComment(std::string_view inComment) noexcept {
    for (const char c : inComment)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}
