// The $GENERATE directive of the master-file parser: a numeric range, an owner template, the
// record part and a data template, either kept as one control entry or carried out record by
// record.

#include "parser/qvMasterFileParser.h"

#include "foundation/qvStringUtils.h"

#include <cstdint>
#include <limits>

namespace {

// Turns a $GENERATE line into parser state once, then into records one call at a time.
// parseGenerate checks the range, the owner template and the record part, which
// parseResourceRecord reads, and fills the itsGenerate fields, the running range last. readRecord
// then calls produceGenerated as long as itsGenerateNext has not passed itsGenerateStop, and takes
// no further token until it has. With itsKeepDirectives set, the line comes back as one entry with
// its templates unexpanded, and the range is left empty.
constexpr qvErrorCode kErrIncorrectFormat = 1812;
constexpr qvErrorCode kErrInvalidRange = 1813;
constexpr const char* kIncorrectFormatTemplate = "Error in file \"$f\" line $l. Incorrect format.";
constexpr const char* kInvalidRangeTemplate = "Error in file \"$f\" line $l. Invalid range.";

// A generated name never needs more digits; a wider field is refused before it is allocated.
constexpr std::int64_t kMaxWidth = 255;

// The record types a $GENERATE line may produce; parseGenerate answers any other type with the
// invalid-range error.
bool isGeneratedType(std::int32_t inType) {
    switch (inType) {
        case kARecord:
        case kNSRecord:
        case kCNAMERecord:
        case kPTRRecord:
        case kAAAARecord:
        case kDNAMERecord: return true;
        default: return false;
    }
}

// A signed decimal number in the 32-bit range at ioPos, blanks in front skipped.
bool readSigned(const std::string& inText, std::size_t& ioPos, std::int64_t& outValue) {
    while (ioPos < inText.size() && qvStringUtils::isWhiteSpace(inText[ioPos])) ++ioPos;
    // Blanks may stand before the sign but not after it: "- 5" has no digit where one is expected
    // and fails.
    bool theNegative = false;
    if (ioPos < inText.size() && (inText[ioPos] == '-' || inText[ioPos] == '+')) theNegative = inText[ioPos++] == '-';
    const std::size_t theDigits = ioPos;
    std::int64_t theValue = 0;
    while (ioPos < inText.size() && qvStringUtils::isDigit(inText[ioPos])) {
        theValue = theValue * 10 + (inText[ioPos++] - '0');
        // Tested after each digit, so a long run of digits cannot overflow the 64-bit value. The
        // limit is one above the 32-bit maximum to let -2147483648 through; the positive
        // 2147483648 is refused once the sign has been applied.
        if (theValue > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return false;
    }
    if (ioPos == theDigits) return false;
    theValue = theNegative ? -theValue : theValue;
    if (theValue > std::numeric_limits<std::int32_t>::max()) return false;
    // Written only on success: after a failure the caller's value stands, though ioPos may have
    // moved.
    outValue = theValue;
    return true;
}

// Appends the number in the given base, padded with zeros to inWidth digits. The minus sign is not
// counted in the width: -5 with width 3 gives "-005". A number longer than the width is not cut.
void appendNumber(std::string& ioText, std::int64_t inValue, std::int64_t inWidth, char inBase) {
    const bool theNegative = inValue < 0;
    std::uint64_t theMagnitude = theNegative ? static_cast<std::uint64_t>(-inValue) : static_cast<std::uint64_t>(inValue);
    const unsigned theRadix = inBase == 'o' ? 8 : (inBase == 'x' || inBase == 'X') ? 16 : 10;
    const char* theDigits = inBase == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char theBuffer[32];
    int theCount = 0;
    // Digits come out lowest first and are copied back in reverse below. The loop runs at least
    // once, so zero gives "0".
    do {
        theBuffer[theCount++] = theDigits[theMagnitude % theRadix];
        theMagnitude /= theRadix;
    } while (theMagnitude != 0);
    if (theNegative) ioText += '-';
    for (std::int64_t i = theCount; i < inWidth; ++i) ioText += '0';
    while (theCount > 0) ioText += theBuffer[--theCount];
}

}  // namespace

// Reads "start-stop" or "start-stop/step" and refuses text left over after it. Without a "/"
// outStep is not touched, so the caller must preset it.
bool qvMasterFileParser::parseGenerateRange(const std::string& inText, std::int64_t& outStart,
                                            std::int64_t& outStop, std::int64_t& outStep) {
    std::size_t thePos = 0;
    if (!readSigned(inText, thePos, outStart)) return false;
    if (thePos >= inText.size() || inText[thePos] != '-') return false;
    ++thePos;
    outStop = -1;
    if (!readSigned(inText, thePos, outStop)) return false;
    if (thePos < inText.size() && inText[thePos] == '/') {
        ++thePos;
        outStep = -1;
        if (!readSigned(inText, thePos, outStep)) return false;
        return thePos == inText.size() && outStep > 0;
    }
    // A negative stop is a format error only without a step: "5--1" fails here, while "5--1/1"
    // passes and is refused by parseGenerate as an invalid range.
    return thePos == inText.size() && outStop >= 0;
}

// Replaces each unescaped "$" or "${offset,width,base}" with inValue plus the offset. Width and
// base may be left out, but an opened brace needs an offset. For the value 9, "h$" gives "h9",
// "h${1,3}" gives "h010" and "h${6,0,x}" gives "hf".
std::string qvMasterFileParser::expandGenerateTemplate(const std::string& inTemplate, std::int64_t inValue) {
    std::string theResult;
    theResult.reserve(inTemplate.size() + 8);
    const std::size_t n = inTemplate.size();
    for (std::size_t i = 0; i < n;) {
        const char c = inTemplate[i];
        // The backslash is dropped and the next character copied as it is, so "\$" gives a plain
        // "$", just as "$$" does.
        if (c == '\\') {
            if (i + 1 >= n) raiseError(kErrIncorrectFormat, kIncorrectFormatTemplate, "<nul>");
            theResult += inTemplate[i + 1];
            i += 2;
            continue;
        }
        if (c != '$') {
            theResult += c;
            ++i;
            continue;
        }
        if (i + 1 < n && inTemplate[i + 1] == '$') {
            theResult += '$';
            i += 2;
            continue;
        }
        ++i;
        std::int64_t theOffset = 0;
        std::int64_t theWidth = 0;
        char theBase = 'd';
        if (i < n && inTemplate[i] == '{') {
            ++i;
            if (!readSigned(inTemplate, i, theOffset)) raiseError(kErrIncorrectFormat, kIncorrectFormatTemplate, "<nul>");
            if (i < n && inTemplate[i] == ',') {
                ++i;
                if (!readSigned(inTemplate, i, theWidth) || theWidth < 0 || theWidth > kMaxWidth)
                    raiseError(kErrIncorrectFormat, kIncorrectFormatTemplate, "<nul>");
                if (i < n && inTemplate[i] == ',') {
                    ++i;
                    // A template that ends here yields NUL, which is no valid base and so raises
                    // the error.
                    theBase = i < n ? inTemplate[i++] : '\0';
                    if (theBase != 'd' && theBase != 'o' && theBase != 'x' && theBase != 'X')
                        raiseError(kErrIncorrectFormat, kIncorrectFormatTemplate, "<nul>");
                }
            }
            if (i >= n || inTemplate[i] != '}') raiseError(kErrIncorrectFormat, kIncorrectFormatTemplate, "<nul>");
            ++i;
        }
        appendNumber(theResult, inValue + theOffset, theWidth, theBase);
    }
    return theResult;
}

bool qvMasterFileParser::parseGenerate(qvResourceRecord& ioRecord) {
    itsGenerateStep = 1;
    nextWord();
    const std::string theRange = rawTokenText();
    std::int64_t theStart = 0;
    std::int64_t theStop = -1;
    std::int64_t theStep = 1;
    if (!parseGenerateRange(theRange, theStart, theStop, theStep))
        raiseError(kErrIncorrectFormat, kIncorrectFormatTemplate, "<nul>");
    // A well-formed range can still be refused: "5-3" runs backwards and "-5-3" starts below zero.
    if (theStop < theStart || theStart < 0 || theStep < 1) raiseError(kErrInvalidRange, kInvalidRangeTemplate, "<nul>");
    // Counts the records before any is made: 0-9/2 gives 9 / 2 + 1 = 5, for the values 0, 2, 4, 6
    // and 8.
    if ((theStop - theStart) / theStep + 1 > kMaxGeneratedRecords)
        raiseError(kErrInvalidRange, kInvalidRangeTemplate, "<nul>");

    nextWord();
    const std::string theOwner = rawTokenText();
    itsGenerateOwner = theOwner == "@" ? itsOrigin : qualifyName(theOwner);

    // parseResourceRecord starts from the current token, so the first word after the owner must be
    // read already.
    nextWord();
    itsGenerateType = 0;
    // The record part reads like a record line; it must not change the owner later lines inherit.
    const std::string theLastOwner = itsLastOwner;
    qvResourceRecord theTemplate;
    try {
        parseResourceRecord(theTemplate);
    } catch (...) {
        itsLastOwner = theLastOwner;
        throw;
    }
    itsLastOwner = theLastOwner;
    itsGenerateType = theTemplate.type();
    // May be a TTL the line did not write: readPrefixAndType fills in an inherited one where it
    // has one.
    itsGenerateTTL = theTemplate.ttl();
    itsGenerateData = theTemplate.data();
    // Comment and aging last only in a kept entry; produceGenerated clears both on the records it
    // makes.
    ioRecord.setComment(theTemplate.comment());
    ioRecord.setAging(theTemplate.aging());
    if (!isGeneratedType(itsGenerateType)) raiseError(kErrInvalidRange, kInvalidRangeTemplate, "<nul>");
    // Template errors come with the directive's line, before any record is produced.
    expandGenerateTemplate(itsGenerateOwner, theStart);
    // Whether a template is well formed does not depend on the number, so expanding it for the
    // start value alone finds its errors; the result is dropped.
    expandGenerateTemplate(itsGenerateData, theStart);

    // Set only after all checks have passed, so a refused directive leaves no records pending.
    // Returning false sends readRecord round its loop, where it finds the range and produces the
    // first record.
    if (!itsKeepDirectives) {
        itsGenerateNext = theStart;
        itsGenerateStop = theStop;
        itsGenerateStep = theStep;
        return false;
    }
    // Puts the directive together again from the range as written and the templates as read,
    // origin included. With names qualified, the origin "example." and a blank as separator, "1-3
    // a$ CNAME b$" becomes "$GENERATE 1-3 a$.example. CNAME b$.example.".
    std::string theData = "$GENERATE";
    theData += itsSeparator;
    theData += theRange;
    theData += itsSeparator;
    theData += itsGenerateOwner;
    if (!itsGenerateTTL.empty()) {
        theData += itsSeparator;
        theData += itsGenerateTTL;
    }
    theData += itsSeparator;
    theData += recordTypeName(itsGenerateType);
    theData += itsSeparator;
    theData += itsGenerateData;
    ioRecord.setData(std::move(theData));
    // An empty range, so that readRecord does not also carry out the directive it has just
    // returned.
    itsGenerateNext = 0;
    itsGenerateStop = -1;
    ioRecord.setType(kControlGenerate);
    return true;
}

// Fills ioRecord for the current number and moves on to the next. The caller must have checked
// that itsGenerateNext is not past itsGenerateStop; it is not tested here.
void qvMasterFileParser::produceGenerated(qvResourceRecord& ioRecord) {
    ioRecord.setName(qualifyName(expandGenerateTemplate(itsGenerateOwner, itsGenerateNext)));
    ioRecord.setTTL(itsGenerateTTL);
    ioRecord.setType(itsGenerateType);
    std::string theData = expandGenerateTemplate(itsGenerateData, itsGenerateNext);
    if (isDomainNameField(itsGenerateType, 0)) theData = qualifyName(std::move(theData));
    ioRecord.setData(std::move(theData));
    ioRecord.setComment(std::string_view());
    ioRecord.setAging(0);
    ioRecord.setEnabled(true);
    // Ends the run by stepping past the stop: for 0-9/2 the value after 8 is 10, and readRecord
    // goes back to reading tokens.
    itsGenerateNext += itsGenerateStep;
}
