/*
 * Checks a parsed record in two stages: first the TTL and the owner name, which may be absent but
 * must be well formed if present, then the data by record type. Where a type has several fields,
 * their number is compared before their contents, and the first mismatch ends the check with
 * false. The tests look at form alone; no name is resolved.
 */
#include "parser/qvCommentRecordSyntax.h"

#include "foundation/qvStringUtils.h"

#include <arpa/inet.h>

#include <string>

namespace {

// Decides whether a commented-out line is a disabled record or prose. A comment only counts as a
// record when its data has the shape of its type.

bool isNameText(std::string_view inText) {
    if (inText.empty() || inText.size() > 255) return false;
    std::size_t theLabel = 0;
    for (const char c : inText) {
        if (c == '.') {
            theLabel = 0;
            continue;
        }
        if (!qvStringUtils::isAlphaNumeric(c) && c != '-' && c != '_' && c != '*' && c != '/' && c != '@')
            return false;
        if (++theLabel > 63) return false;
    }
    return true;
}

// The parsed value is dropped; only whether the text converts matters.
bool isUInt16Text(std::string_view inText) {
    std::uint16_t theValue = 0;
    return qvStringUtils::strToUInt16(std::string(inText), theValue);
}

bool isUInt32Text(std::string_view inText) {
    std::uint32_t theValue = 0;
    return qvStringUtils::strToUInt32(std::string(inText), theValue);
}

}  // namespace

bool checkCommentRecordSyntax(const qvResourceRecord& inRecord) {
    const std::string& theName = inRecord.name();
    const std::string& theTTL = inRecord.ttl();
    const std::string& theData = inRecord.data();
    const std::int32_t theType = inRecord.type();
    if (!theTTL.empty() && !qvStringUtils::isTTL(theTTL)) return false;
    if (!theName.empty() && !isNameText(theName)) return false;
    const auto field = [&theData](std::uint32_t i) { return getDataFieldText(theData, i); };
    const std::uint32_t theFields = countDataFields(theData);
    switch (theType) {
        case kEmptyLine: return true;
        case kControlTTL: return theName.empty() && theData.empty() && !theTTL.empty();
        case kControlGenerate:
            return theName.empty() && theTTL.empty() && qvStringUtils::startsWithNoCase(theData, "$GENERATE");
        case kARecord: {
            in_addr theAddress{};
            return inet_pton(AF_INET, theData.c_str(), &theAddress) == 1 && theAddress.s_addr != 0;
        }
        case kAAAARecord: {
            in6_addr theAddress{};
            return inet_pton(AF_INET6, theData.c_str(), &theAddress) == 1;
        }
        case kNSRecord:
        case kCNAMERecord:
        case kPTRRecord:
        case kDNAMERecord: return theFields == 1 && isNameText(theData);
        case kMXRecord:
        // "10 mail.example" passes: two fields, a 16-bit number and a name. A third word would
        // make it prose.
        case 18: return theFields == 2 && isUInt16Text(field(0)) && isNameText(field(1));
        case kSRVRecord:
            return theFields == 4 && isUInt16Text(field(0)) && isUInt16Text(field(1)) && isUInt16Text(field(2)) &&
                   isNameText(field(3));
        case kSOARecord:
            // The third field, the serial, must be a plain 32-bit number, while the four timers
            // after it are held to the same form as a TTL.
            return theFields == 7 && isNameText(field(0)) && isNameText(field(1)) && isUInt32Text(field(2)) &&
                   qvStringUtils::isTTL(field(3)) && qvStringUtils::isTTL(field(4)) &&
                   qvStringUtils::isTTL(field(5)) && qvStringUtils::isTTL(field(6));
        case kNAPTRRecord:
            // Fields 2 to 4 (flags, services and regular expression) are left unchecked; only the
            // two numbers and the replacement name are tested.
            return theFields == 6 && isUInt16Text(field(0)) && isUInt16Text(field(1)) && isNameText(field(5));
        default:
            // A type that is neither a record nor one of these three passes only when wholly
            // empty. Other types without a case of their own need just some data.
            if (!::isRecord(theType) && theType != kALIASRecord && theType != kWINSRecord && theType != kWINSRRecord)
                return theName.empty() && theTTL.empty() && theData.empty();
            return !theData.empty();
    }
}
