#include "parser/qvSingleRecord.h"

#include "dns/qvRecordSyntax.h"
#include "foundation/qvException.h"
#include "parser/qvMasterFileParser.h"

#include <sstream>

bool parseSingleRecord(const char* inText, qvResourceRecord& outRecord, bool inAllowComment, bool inAllowDirective,
                       bool inRequireTTL) {
    if (!inText) return false;
    std::istringstream theInput{std::string(inText)};
    try {
        qvMasterFileParser theParser(&theInput, "", ".", true, true, false, true);
        if (!theParser.readRecord(outRecord)) return false;
    } catch (const std::exception&) {
        return false;
    }
    if (!inAllowComment && !outRecord.comment().empty()) return false;
    if (!inAllowDirective && outRecord.isControlEntry()) return false;
    if (inRequireTTL) return !outRecord.ttl().empty();
    return true;
}

bool checkRecordText(const char* inText, bool inAllowComment, bool inAllowDirective, bool inRequireTTL) {
    qvResourceRecord theRecord;
    if (!parseSingleRecord(inText, theRecord, inAllowComment, inAllowDirective, inRequireTTL)) return false;
    if (!theRecord.isEnabled()) return true;
    return checkRecordSyntax(theRecord.name(), theRecord.ttl(), theRecord.type(), theRecord.data(), false, false)
        .first;
}
