#include "parser/qvMasterFileParser.h"


#include "dns/qvRecordCollection.h"
#include "dns/qvRecordSyntax.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

#include <fmt/format.h>

namespace {

constexpr qvErrorCode kErrUnexpected = 1795;
constexpr qvErrorCode kErrEndOfLine = 1808;
constexpr qvErrorCode kErrValue = 1811;
constexpr qvErrorCode kErrIncorrectFormat = 1812;
constexpr qvErrorCode kErrTTL = 1824;
constexpr qvErrorCode kErrRecordFormat = 1825;
constexpr qvErrorCode kErrUnknownType = 1826;
constexpr qvErrorCode kErrIncludeRefused = 1828;
constexpr qvErrorCode kErrClass = 1829;
constexpr qvErrorCode kErrMissingSOA = 1831;
constexpr qvErrorCode kErrIncludeOpen = 1538;

constexpr const char* kUnexpectedTemplate = "Error in file \"$f\" line $l. Unexpected token \"$t\".";
constexpr const char* kEndOfLineTemplate = "Error in file \"$f\" line $l. Expected end of line.";
constexpr const char* kValueTemplate = "Error in file \"$f\" line $l. Expected value.";
constexpr const char* kTTLTemplate = "Error in file \"$f\" line $l. Incorrect TTL format.";
constexpr const char* kRecordFormatTemplate = "Error in file \"$f\" line $l. Incorrect resource record format.";
constexpr const char* kUnknownTypeTemplate = "Error in file \"$f\" line $l. Unknown resource record type \"$t\".";
constexpr const char* kIncludeRefusedTemplate = "Error in file \"$f\" line $l. Include not supported.";
constexpr const char* kClassTemplate = "Error in file \"$f\" line $l. Unsupported class \"$t\".";
constexpr const char* kMissingSOATemplate = "Error in file \"$f\" line $l. Missing SOA record.";
constexpr const char* kIncludeOpenTemplate = "Error in file \"$f\" line $l. Unable to open include file \"$e\".";
constexpr const char* kCircularTemplate = "Error in file \"$f\" line $l. Circular includes detected.";
constexpr const char* kIncludeDepthTemplate = "Error in file \"$f\" line $l. Includes nested too deeply.";

enum DirectiveKind : std::int32_t { kGenerate = 1, kInclude = 2, kOrigin = 3, kTTL = 4 };
constexpr qvKeywordEntry kDirectives[] = {{"$GENERATE", kGenerate}, {"$INCLUDE", kInclude}, {"$ORIGIN", kOrigin},
                                          {"$TTL", kTTL}};

struct ClassEntry {
    const char* itsName;
    std::int32_t itsClass;
};
constexpr ClassEntry kClasses[] = {{"CH", 3}, {"CS", 2}, {"HS", 4}, {"IN", 1}};
constexpr std::int32_t kClassIN = 1;

// The class of a two-letter word, 0 when it is none.
std::int32_t findClass(const char* inText, std::size_t inLength) {
    if (inLength != 2) return 0;
    const char a = qvStringUtils::toUpper(inText[0]);
    const char b = qvStringUtils::toUpper(inText[1]);
    for (const auto& theEntry : kClasses)
        if (theEntry.itsName[0] == a && theEntry.itsName[1] == b) return theEntry.itsClass;
    return 0;
}

// The separator in front of data field inField; 0 means none.
char separatorBefore(std::int32_t inType, std::uint32_t inField, char inSeparator) {
    switch (inType) {
        case kWKSRecord: return inField >= 3 ? ' ' : inSeparator;
        case kNSECRecord: return inField >= 2 ? ' ' : inSeparator;
        case kNSEC3Record: return inField >= 6 ? ' ' : inSeparator;
        case kNSEC3PARAMRecord:
        case kTLSARecord: return inField >= 4 ? ' ' : inSeparator;
        case kDNSKEYRecord: return inField >= 4 ? '\0' : inSeparator;
        case kRRSIGRecord: return inField >= 9 ? '\0' : inSeparator;
        default: return inSeparator;
    }
}

// A backslash that ends an odd run of backslashes in front of a double quote escapes it. The
// text only gets shorter, so it is done in place, from quote to quote.
void unescapeTxtQuotes(std::string& ioData) {
    std::size_t theQuote = ioData.find("\\\"");
    if (theQuote == std::string::npos) return;
    ++theQuote;
    char* const theText = ioData.data();
    std::size_t theRead = 0;
    std::size_t theWrite = 0;
    while (theQuote != std::string::npos) {
        // The run in front of a quote lies between it and the quote before.
        std::size_t theRun = 0;
        while (theQuote - theRun > theRead && theText[theQuote - theRun - 1] == '\\') ++theRun;
        const std::size_t theKept = theQuote - theRead - (theRun % 2);
        std::memmove(theText + theWrite, theText + theRead, theKept);
        theWrite += theKept;
        theText[theWrite++] = '"';
        theRead = theQuote + 1;
        theQuote = ioData.find('"', theRead);
    }
    std::memmove(theText + theWrite, theText + theRead, ioData.size() - theRead);
    ioData.resize(theWrite + ioData.size() - theRead);
}

constexpr std::uint32_t kFormatText = 1;
constexpr std::uint32_t kFormatHINFO = 5;
constexpr std::uint32_t kFormatSVCB = 28;
constexpr std::uint32_t kFormatHTTPS = 29;

// The target name of a service binding: a name, though not one the collection moves with its
// domain, so it is qualified only where its origin is not the collection's.
bool isServiceTarget(std::uint32_t inFormat, std::uint32_t inField) {
    return (inFormat == kFormatSVCB || inFormat == kFormatHTTPS) && inField == 1;
}

int hexDigit(char inChar) {
    if (inChar >= '0' && inChar <= '9') return inChar - '0';
    if (inChar >= 'a' && inChar <= 'f') return inChar - 'a' + 10;
    if (inChar >= 'A' && inChar <= 'F') return inChar - 'A' + 10;
    return -1;
}

// One byte of a character string as quoted strings are held once read: a backslash and bytes
// outside printable ASCII in their escaped form, a double quote as it is (the writer escapes it).
void appendStringByte(std::string& ioData, unsigned char inByte) {
    if (inByte == '\\') {
        ioData += "\\\\";
    } else if (inByte < 0x20 || inByte >= 0x7F) {
        ioData += fmt::format("\\{:03d}", static_cast<unsigned>(inByte));
    } else {
        ioData += static_cast<char>(inByte);
    }
}

void appendUnquoted(std::string& ioData, std::string_view inText) {
    const std::size_t theLength = inText.size();
    if (theLength >= 2 && (inText[0] == '"' || inText[0] == '\'') && inText[theLength - 1] == inText[0])
        ioData.append(inText.substr(1, theLength - 2));
    else
        ioData.append(inText);
}

// Whether a comment's text can read as a record at all. Most comments are prose, and a trial
// read of prose ends in a parse error, whose message and unwinding cost more than the rest of
// the load. Without parentheses, quotes, escapes, directives, aging or nested comments a record
// names its type among its first four words (owner, TTL, class, type), so a text without a
// type name there is not read.
bool mayHoldRecord(std::string_view inText) {
    static constexpr auto kMarks = [] {
        std::array<bool, 256> theMarks{};
        for (const char c : std::string_view("()\"\\$;[<")) theMarks[static_cast<unsigned char>(c)] = true;
        return theMarks;
    }();
    for (const char c : inText)
        if (kMarks[static_cast<unsigned char>(c)]) return true;
    std::size_t thePos = 0;
    for (int theWord = 0; theWord < 4; ++theWord) {
        while (thePos < inText.size() && (inText[thePos] == ' ' || inText[thePos] == '\t')) ++thePos;
        if (thePos == inText.size()) return false;
        std::size_t theEnd = thePos;
        while (theEnd < inText.size() && inText[theEnd] != ' ' && inText[theEnd] != '\t') ++theEnd;
        const std::string_view theText = inText.substr(thePos, theEnd - thePos);
        if (recordTypeFromName(theText) != kUnknownRecord || qvStringUtils::equalStringNoCase(theText, "N/A"))
            return true;
        thePos = theEnd;
    }
    return false;
}

// The text a comment is tried as a record with: without the white space at its end, a last ")"
// and anything from "<section>" on; a commented record that begins with its class has no owner
// name, so it gets a blank in front.
std::string recordTextOfComment(const std::string& inText) {
    std::string theText = qvStringUtils::trimRight(std::string_view(inText));
    if (!theText.empty() && theText.back() == ')') theText.pop_back();
    if (theText.size() > 8) {
        const std::size_t theSection = theText.find("<section>");
        if (theSection != std::string::npos && theSection > 0) theText.resize(theSection);
    }
    if (theText.size() > 1 && theText[0] == 'I' && theText[1] == 'N') theText.insert(theText.begin(), ' ');
    return theText;
}

// The comment without the white space at its end, in place.
std::string_view trimmedComment(const qvResourceRecord& inRecord) {
    std::string_view theText = inRecord.comment();
    while (!theText.empty() && qvStringUtils::isWhiteSpace(theText.back())) theText.remove_suffix(1);
    return theText;
}

// Puts a lexer option back when the scope ends, also when an error passes through.
template <typename T>
class RestoreOnExit {
public:
    RestoreOnExit(T& inValue, T inTemporary) : itsValue(inValue), itsSaved(inValue) { inValue = inTemporary; }
    ~RestoreOnExit() { itsValue = itsSaved; }
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

private:
    T& itsValue;
    T itsSaved;
};

}  // namespace

// ---- Construction -----------------------------------------------------------------------------

qvMasterFileParser::qvMasterFileParser(std::istream* inStream, const std::string& inFileName,
                                       const std::string& inOrigin, bool inQualifyNames, bool inIncludesRefused,
                                       bool inEscapes, bool inDecimalEscapes)
    : itsOrigin(inOrigin) {
    initialize(inQualifyNames, inIncludesRefused, inEscapes, inDecimalEscapes);
    if (inStream) itsCountingInput = std::make_unique<qvCountingInput>(*inStream);
    setInputStream(itsCountingInput.get(), inFileName);
}

qvMasterFileParser::qvMasterFileParser(const std::string& inFileName, const std::string& inOrigin,
                                       bool inQualifyNames, bool inIncludesRefused)
    : itsOrigin(inOrigin) {
    initialize(inQualifyNames, inIncludesRefused, false, true);
    setInputFile(inFileName);
}

qvMasterFileParser::qvMasterFileParser(FromText, const std::string& inText, const std::string& inOrigin,
                                       bool inQualifyNames)
    : itsOrigin(inOrigin) {
    initialize(inQualifyNames, true, false, true);
    itsOwnInput = std::make_unique<std::istringstream>(inText);
    setInputStream(itsOwnInput.get(), std::string());
}

qvMasterFileParser::~qvMasterFileParser() {
    // The sub-parser may read from our streams; it goes first.
    itsSubParser.reset();
}

void qvMasterFileParser::initialize(bool inQualifyNames, bool inIncludesRefused, bool inEscapes,
                                    bool inDecimalEscapes) {
    itsLexerPtr = &itsLexer;
    itsQualifyNames = inQualifyNames;
    itsIncludesRefused = inIncludesRefused;
    itsLexer.itsEscapes = inEscapes;
    itsLexer.itsDecimalEscapes = inDecimalEscapes;
}

void qvMasterFileParser::copySettings(const qvMasterFileParser& inOther) {
    itsIncludesRefused = inOther.itsIncludesRefused;
    itsWorkingDirectory = inOther.itsWorkingDirectory;
    itsRootDirectory = inOther.itsRootDirectory;
    itsOrigin = inOther.itsOrigin;
    itsQualifyNames = inOther.itsQualifyNames;
    itsKeepComments = inOther.itsKeepComments;
    itsParseDisabledRecords = inOther.itsParseDisabledRecords;
    itsSOAMinimum = inOther.itsSOAMinimum;
    itsDefaultTTL = inOther.itsDefaultTTL;
    itsCurrentTTL = inOther.itsCurrentTTL;
    itsTTLChanged = inOther.itsTTLChanged;
    itsDefaultTTLKnown = inOther.itsDefaultTTLKnown;
    itsLastTTL = inOther.itsLastTTL;
    itsLastOwner = inOther.itsLastOwner;
    itsIgnoreSOA = inOther.itsIgnoreSOA;
    itsSOASeen = inOther.itsSOASeen;
    itsKeepDirectives = inOther.itsKeepDirectives;
    itsSeparator = inOther.itsSeparator;
    itsKeepEmptyLines = inOther.itsKeepEmptyLines;
}

bool qvMasterFileParser::setInputFile(const std::string& inFileName) {
    auto theFile = std::make_unique<std::ifstream>(inFileName, std::ios::in | std::ios::binary);
    const bool theOpen = theFile->is_open();
    auto theReader = std::make_unique<qvCountingInput>(*theFile);
    // A file that cannot be opened still becomes the input, which then ends at once.
    itsLexer.setStream(theReader.get(), inFileName, false);
    itsCountingInput = std::move(theReader);
    itsOwnInput = std::move(theFile);
    reset();
    return theOpen;
}

void qvMasterFileParser::reset() {
    qvCustomParser::reset();
    itsSOASeen = false;
    itsGenerateNext = 0;
    itsGenerateStop = -1;
    itsLexer.itsReportEndOfLine = true;
}

std::int32_t qvMasterFileParser::nextToken() {
    itsPreviousToken = itsToken;
    itsToken = itsLexer.getNextToken();
    return itsToken;
}

std::string_view qvMasterFileParser::rawTokenView() {
    if (itsLexer.currToken() != tokenWord && itsLexer.currToken() != tokenComment)
        return std::string_view(itsLexer.getTokenText());
    // A plain word needs no terminating NUL: its length is exact.
    if (itsLexer.isPlainWord())
        return std::string_view(itsLexer.lineBuffer() + itsLexer.tokenTextPosition(), itsLexer.tokenLength());
    const char* theText = itsLexer.terminateToken();
    // A word or comment stands terminated at the lexer's length, but a NUL in the line or one
    // decoded from an escape ends its text earlier, as for every other reader of it.
    const std::size_t theLength = itsLexer.tokenLength();
    std::size_t i = 0;
    for (; i + 8 <= theLength; i += 8) {
        std::uint64_t theWord;
        std::memcpy(&theWord, theText + i, 8);
        if ((theWord - 0x0101010101010101ull) & ~theWord & 0x8080808080808080ull) break;
    }
    for (; i < theLength; ++i)
        if (theText[i] == '\0') return std::string_view(theText, i);
    return std::string_view(theText, theLength);
}

std::string_view qvMasterFileParser::tokenView() {
    const std::string_view theText = rawTokenView();
    if (itsToken != tokenComment && theText.size() == 1 && theText[0] == '@') return itsOrigin;
    return theText;
}

const char* qvMasterFileParser::getTokenText() {
    const char* theText = qvCustomParser::getTokenText();
    if (itsToken != tokenComment && theText[0] == '@' && theText[1] == '\0') return itsOrigin.c_str();
    return theText;
}

std::string qvMasterFileParser::qualifyName(std::string inName) const {
    if (itsQualifyNames && !inName.empty() && inName.back() != '.') {
        // Made at its exact length (growing a string doubles its room): the collection cuts the
        // name back in place, so any spare room would stay with the record.
        const bool theDot = itsOrigin.empty() || itsOrigin.front() != '.';
        std::string theName(inName.size() + (theDot ? 1 : 0) + itsOrigin.size(), '.');
        std::memcpy(theName.data(), inName.data(), inName.size());
        std::memcpy(theName.data() + theName.size() - itsOrigin.size(), itsOrigin.data(), itsOrigin.size());
        return theName;
    }
    return inName;
}

std::string qvMasterFileParser::originName(std::string inName) const {
    // Only an absolute origin can be appended before names are qualified: a relative one is
    // read against the collection's domain, as the names are.
    if (inName.empty() || inName.back() == '.' || itsOrigin.empty() || itsOrigin.back() != '.')
        return qualifyName(std::move(inName));
    if (itsOrigin != ".") inName += '.';
    inName += itsOrigin;
    return inName;
}

void qvMasterFileParser::nextWord() {
    if (nextToken() != tokenWord) raiseError(kErrUnexpected, kUnexpectedTemplate, "<nul>");
}

void qvMasterFileParser::expectEndOfLine() {
    if (itsToken != tokenEndOfLine) raiseError(kErrEndOfLine, kEndOfLineTemplate, "<nul>");
}

void qvMasterFileParser::readTrailingComment(qvResourceRecord& ioRecord) {
    if (itsToken != tokenComment) return;
    ioRecord.setComment(rawTokenText());
    nextToken();
}

qvMasterFileParser& qvMasterFileParser::trialParser(const std::string& inText) {
    if (!itsTrialParser)
        itsTrialParser = std::make_unique<qvMasterFileParser>(nullptr, std::string(), ".", false, false,
                                                              itsLexer.itsEscapes, itsLexer.itsDecimalEscapes);
    qvMasterFileParser& theParser = *itsTrialParser;
    theParser.copySettings(*this);
    // A commented-out $INCLUDE or $GENERATE is never carried out by a trial read.
    theParser.itsKeepDirectives = true;
    theParser.itsTrialDepth = itsTrialDepth + 1;
    theParser.itsLexer.itsEscapes = itsLexer.itsEscapes;
    theParser.itsLexer.itsDecimalEscapes = itsLexer.itsDecimalEscapes;
    itsTrialInput.clear();
    itsTrialInput.str(inText);
    theParser.setInputStream(&itsTrialInput, getFileName());
    // The text is read as a fresh input: what the last trial read ended on must not make its
    // first line end look like an empty line after another.
    theParser.itsToken = tokenNull;
    theParser.itsPreviousToken = tokenNull;
    return theParser;
}

// ---- Reading entries --------------------------------------------------------------------------

bool qvMasterFileParser::readRecord(qvResourceRecord& ioRecord) {
    for (;;) {
        if (itsSubParser) {
            auto& theSubParser = static_cast<qvMasterFileParser&>(*itsSubParser);
            if (theSubParser.readRecord(ioRecord)) return true;
            takeTTLState(theSubParser);
            itsSubParser.reset();
        }
        if (!itsLexer.itsPendingComments.empty() && takeQueuedComment(ioRecord)) return true;
        if (itsGenerateNext <= itsGenerateStop) {
            produceGenerated(ioRecord);
            return true;
        }
        if (!itsLexer.itsInParentheses) {
            nextToken();
            if (itsToken == tokenEndOfFile || itsLexer.atEnd()) return false;
        }
        switch (itsToken) {
            case tokenComment:
                if (handleComment(ioRecord)) return true;
                break;
            case tokenWord: {
                const bool theProduced =
                    rawTokenText()[0] == '$' ? parseDirective(ioRecord) : parseResourceRecord(ioRecord);
                if (theProduced) return true;
                break;
            }
            case tokenEndOfLine:
                if (itsKeepEmptyLines && itsPreviousToken == tokenEndOfLine) {
                    ioRecord.setName(std::string_view());
                    ioRecord.setComment(std::string_view());
                    ioRecord.setType(kEmptyLine);
                    ioRecord.setEnabled(false);
                    return true;
                }
                break;
            default: raiseError(kErrUnexpected, kUnexpectedTemplate, "<nul>");
        }
    }
}

bool qvMasterFileParser::handleComment(qvResourceRecord& ioRecord) {
    if (itsParseDisabledRecords) {
        if (qvStringUtils::startsWithNoCase(rawTokenText(), "<!dis:")) return readDisabledRecord(ioRecord);
        const std::string theText(rawTokenText());
        if (tryCommentAsRecord(theText, ioRecord)) return true;
        if (!itsKeepComments) return false;
        ioRecord = qvResourceRecord(nullptr, "", "", kUnknownRecord, "", theText, 0, true);
        return true;
    }
    if (!itsKeepComments) return false;
    ioRecord = qvResourceRecord(nullptr, "", "", kUnknownRecord, "", rawTokenText(), 0, true);
    return true;
}

bool qvMasterFileParser::readDisabledRecord(qvResourceRecord& ioRecord) {
    constexpr std::uint32_t kMarkerLength = 6;  // "<!dis:"
    const auto theColumn = static_cast<std::uint16_t>(itsLexer.tokenTextPosition() + kMarkerLength);
    itsLexer.itsCharClasses[static_cast<unsigned char>('>')] = qvCustomStreamLexer::kLineComment;
    // ">" is an ordinary character again afterwards, whatever it was before.
    struct Ordinary {
        qvMasterFileFormatLexer& itsLexer;
        std::uint16_t& itsColumn;
        ~Ordinary() {
            itsLexer.itsCharClasses[static_cast<unsigned char>('>')] = 0;
            itsColumn = 0;
        }
    } theOrdinary{itsLexer, itsOwnerColumn};
    itsLexer.setReadPosition(kMarkerLength);
    itsOwnerColumn = theColumn;
    const bool theResult = readRecord(ioRecord);
    ioRecord.setEnabled(false);
    return theResult;
}

bool qvMasterFileParser::tryCommentAsRecord(const std::string& inText, qvResourceRecord& ioRecord) {
    // A comment of comments is prose; the depth also bounds the recursion on ";;;;…".
    if (itsTrialDepth >= 2) return false;
    const std::string theText = recordTextOfComment(inText);
    if (!mayHoldRecord(theText)) return false;
    qvResourceRecord theRecord;
    try {
        qvMasterFileParser& theParser = trialParser(theText);
        if (!theParser.readRecord(theRecord)) return false;
    } catch (const qvException&) {
        return false;
    }
    if (!isRecordSyntaxValid(theRecord.name(), theRecord.ttl(), theRecord.type(), theRecord.data(), false, false))
        return false;
    if (theRecord.type() == kUnknownRecord) {
        ioRecord = qvResourceRecord(nullptr, "", "", kUnknownRecord, "", inText, 0, true);
        return true;
    }
    if (theRecord.name().empty()) theRecord.setName(itsLastOwner);
    theRecord.setEnabled(false);
    ioRecord = std::move(theRecord);
    return true;
}

bool qvMasterFileParser::takeQueuedComment(qvResourceRecord& ioRecord) {
    const std::string theText = std::move(itsLexer.itsPendingComments.front());
    itsLexer.itsPendingComments.pop_front();
    if (!readQueuedComment(theText, ioRecord)) return false;
    ioRecord.setEnabled(false);
    ioRecord.setFlag(true);
    return true;
}

bool qvMasterFileParser::readQueuedComment(const std::string& inText, qvResourceRecord& ioRecord) {
    // A trial read of ";" and prose makes a comment entry of the prose up to a NUL, and that is
    // what most comments inside parentheses are; anything else is read as the trial reads it.
    if (itsTrialDepth >= 4 || inText.empty() || inText[0] != ';') return parseRecordText(inText, ioRecord);
    const std::string theComment(inText.c_str() + 1);
    if (itsParseDisabledRecords && (qvStringUtils::startsWithNoCase(theComment, "<!dis:") ||
                                    (itsTrialDepth + 1 < 2 && mayHoldRecord(recordTextOfComment(theComment)))))
        return parseRecordText(inText, ioRecord);
    if (!itsKeepComments) return false;
    ioRecord = qvResourceRecord(nullptr, "", "", kUnknownRecord, "", theComment, 0, true);
    return true;
}

bool qvMasterFileParser::parseRecordText(const std::string& inText, qvResourceRecord& ioRecord) {
    if (itsTrialDepth >= 4) return false;
    try {
        return trialParser(inText).readRecord(ioRecord);
    } catch (const qvException&) {
        return false;
    }
}

// ---- Record lines -----------------------------------------------------------------------------

void qvMasterFileParser::takeOwner(std::string_view inRaw, qvResourceRecord& ioRecord) {
    if (inRaw == "@") {
        ioRecord.setName(qualifyName(itsOrigin));
        return;
    }
    itsLastOwner.assign(inRaw);
    // Into a collection kept relative to this very origin the name would be qualified only to
    // be cut back to what was written.
    // Asked only when the name would be qualified: that is once per record.
    const auto theRelative = [this]() {
        return !itsCollectionDomain.empty() && (itsOrigin == itsCollectionDomain ||
                                                qvStringUtils::equalStringNoCase(itsOrigin, itsCollectionDomain));
    };
    if (!itsQualifyNames || inRaw.empty() || inRaw.back() == '.' || theRelative()) {
        ioRecord.setName(inRaw);
        return;
    }
    // Made at its exact length (growing a string doubles its room), straight in the record.
    const bool theDot = itsOrigin.empty() || itsOrigin.front() != '.';
    std::string theName;
    theName.reserve(inRaw.size() + (theDot ? 1 : 0) + itsOrigin.size());
    theName.append(inRaw);
    if (theDot) theName += '.';
    theName.append(itsOrigin);
    ioRecord.setName(std::move(theName));
}

bool qvMasterFileParser::parseResourceRecord(qvResourceRecord& ioRecord) {
    ioRecord.setEnabled(true);
    bool theHasOwner = false;
    if (!itsLexer.itsInParentheses) {
        if (itsLexer.tokenTextPosition() == itsOwnerColumn) {
            takeOwner(rawTokenView(), ioRecord);
            theHasOwner = true;
            nextToken();
        }
        if (!itsLexer.itsInParentheses) return readPrefixAndType(ioRecord, theHasOwner);
    }
    // Inside parentheses a comment met so far comes first; the record follows on the next call.
    if (!itsLexer.itsPendingComments.empty() && takeQueuedComment(ioRecord)) return true;
    // A "(" that opened its line has no owner in front of it: the record inherits one.
    if (itsLexer.itsWordBeforeParenthesis) {
        takeOwner(itsLexer.itsTextBeforeParenthesis, ioRecord);
        theHasOwner = true;
    }
    return readPrefixAndType(ioRecord, theHasOwner);
}

bool qvMasterFileParser::readPrefixAndType(qvResourceRecord& ioRecord, bool inHasOwner) {
    ioRecord.setTTL(std::string_view());
    ioRecord.setAging(0);
    bool theHaveTTL = false;
    bool theHaveClass = false;
    const char* theText = nullptr;
    for (;;) {
        if (itsToken != tokenWord) raiseError(kErrUnexpected, kUnexpectedTemplate, "<nul>");
        const std::string_view theView = tokenView();
        theText = theView.data();
        const std::size_t theLength = theView.size();
        if (theLength >= 2 && theText[0] == '[' && theText[theLength - 1] == ']') {
            const std::string_view theToken(theText, theLength);
            std::size_t theStart = 0;
            if (qvStringUtils::startsWithNoCase(theToken, "[AGE:"))
                theStart = 5;
            else if (qvStringUtils::startsWithNoCase(theToken, "[Aging:"))
                theStart = 7;
            else
                raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
            const std::string theNumber(theToken.substr(theStart, theLength - 1 - theStart));
            std::uint64_t theValue = 0;
            if (!theNumber.empty() && !qvStringUtils::strToUInt64(theNumber, theValue))
                raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
            ioRecord.setAging(static_cast<std::uint32_t>(theValue));
            nextToken();
            continue;
        }
        if (qvStringUtils::isDigit(theText[0])) {
            if (theHaveTTL) raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
            if (!qvStringUtils::isTTL(theText, theLength)) raiseError(kErrTTL, kTTLTemplate, "<nul>");
            ioRecord.setTTL(std::string_view(theText, theLength));
            theHaveTTL = true;
            nextToken();
            continue;
        }
        if (const std::int32_t theClass = findClass(theText, theLength)) {
            if (theClass != kClassIN) raiseError(kErrClass, kClassTemplate, "<nul>");
            if (theHaveClass) raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
            theHaveClass = true;
            nextToken();
            continue;
        }
        break;
    }
    std::int32_t theType = recordTypeFromName(tokenView());
    if (theType == kUnknownRecord && !qvStringUtils::equalStringNoCase(theText, "N/A"))
        raiseError(kErrUnknownType, kUnknownTypeTemplate, "<nul>");
    ioRecord.setType(theType);
    if (theType != kUnknownRecord && theType != kEmptyLine) {
        if (inHasOwner)
            itsLastOwner = ioRecord.name();
        else
            ioRecord.setName(itsLastOwner);
        if (!ioRecord.ttl().empty()) {
            if (!itsDefaultTTLKnown) itsLastTTL = ioRecord.ttl();
        } else if (itsTTLChanged) {
            ioRecord.setTTL(itsCurrentTTL);
        } else if (!itsDefaultTTLKnown && !itsLastTTL.empty()) {
            ioRecord.setTTL(itsLastTTL);
        }
    }
    // A fresh record's data is empty already: clearing it again would still copy nothing.
    if (!ioRecord.data().empty()) ioRecord.setData(std::string_view());
    ioRecord.setComment(std::string_view());
    if (theType == kSOARecord) {
        if (itsSOASeen) itsIgnoreSOA = true;
        itsSOASeen = true;
        return readSOAData(ioRecord);
    }
    if (theType == kLOCRecord)
        readLOCData(ioRecord);
    else
        readGeneralData(ioRecord);
    return true;
}

void qvMasterFileParser::readGeneralData(qvResourceRecord& ioRecord) {
    const std::int32_t theType = ioRecord.type();
    const std::uint32_t theFormat = recordTypeFormat(theType);
    std::string& theData = itsScratch;
    theData.clear();
    // Where the origin was last appended to a name field, and where that ended.
    std::size_t theQualifiedAt = 0;
    std::size_t theQualifiedEnd = std::string::npos;
    // The line of the record's last field: the end of line read after it may be the next line's.
    std::uint32_t theLine = itsLexer.lineNumber();
    bool theGeneric = false;
    for (std::uint32_t theField = 0;; ++theField) {
        nextToken();
        if (itsToken == tokenEndOfLine || itsToken == tokenComment || itsToken == tokenEndOfFile) break;
        if (itsToken != tokenWord) raiseError(kErrUnexpected, kUnexpectedTemplate, "<nul>");
        theLine = itsLexer.lineNumber();
        if (theField > 0) {
            if (const char theSeparator = separatorBefore(theType, theField, itsSeparator)) theData += theSeparator;
        }
        if (theField == 0 && rawTokenView() == "\\#") {
            if (theFormat == kFormatText || theFormat == kFormatHINFO)
                readGenericStrings(theData);
            else
                readGenericWords(theData);
            theGeneric = true;
            break;
        }
        if (isDomainNameField(theType, theField)) {
            const std::string_view theView = tokenView();
            const char* theText = theView.data();
            const std::size_t theLength = theView.size();
            theData.append(theView);
            if (itsQualifyNames && theLength > 0 && theText[theLength - 1] != '.') {
                theQualifiedAt = theData.size();
                if (itsOrigin.empty() || itsOrigin.front() != '.') theData += '.';
                theData += itsOrigin;
                theQualifiedEnd = theData.size();
            }
        } else if (isServiceTarget(theFormat, theField)) {
            const std::string_view theView = tokenView();
            theData.append(theView);
            // Relative to the collection's domain it is kept as written, like the other names.
            if (itsQualifyNames && !theView.empty() && theView.back() != '.' &&
                !(!itsCollectionDomain.empty() && itsOrigin == itsCollectionDomain)) {
                if (itsOrigin.empty() || itsOrigin.front() != '.') theData += '.';
                theData += itsOrigin;
            }
        } else if (theFormat == kFormatText || theFormat == kFormatHINFO ||
                   (theFormat == 13 && theField >= 2 && theField <= 4)) {
            appendUnquoted(theData, rawTokenView());
        } else {
            theData += tokenView();
        }
    }
    if (theType == kTXTRecord && !theGeneric) unescapeTxtQuotes(theData);
    // A collection kept relative to this origin cuts the origin off the end of these formats'
    // data again (and only there): the name is stored as written instead. An origin spelled
    // otherwise gives the name its own spelling, which the collection keeps.
    if (theQualifiedEnd == theData.size() && (theFormat == 2 || theFormat == 3 || theFormat == 10) &&
        !itsCollectionDomain.empty() && itsCollectionDomain != "." && itsOrigin == itsCollectionDomain)
        theData.resize(theQualifiedAt);
    ioRecord.setData(std::string_view(theData));
    readTrailingComment(ioRecord);
    expectEndOfLine();
    if (theType == kNAPTRRecord &&
        !isRecordSyntaxValid(ioRecord.name(), ioRecord.ttl(), theType, ioRecord.data(), false, false))
        throw qv::ex::Exception<4635>(fmt::format("Invalid NAPTR record in line {}.", theLine));
}

void qvMasterFileParser::readGenericStrings(std::string& ioData) {
    // \#, the length in bytes and the bytes in hexadecimal, in as many words as written.
    if (nextToken() != tokenWord) raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
    std::uint64_t theLength = 0;
    const std::string theCount(rawTokenView());
    if (!qvStringUtils::strToUInt64(theCount, theLength) || theLength > 65535)
        raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
    std::string theBytes;
    for (;;) {
        nextToken();
        if (itsToken == tokenEndOfLine || itsToken == tokenComment || itsToken == tokenEndOfFile) break;
        if (itsToken != tokenWord) raiseError(kErrUnexpected, kUnexpectedTemplate, "<nul>");
        const std::string_view theHex = rawTokenView();
        if (theHex.size() % 2 != 0 || theBytes.size() + theHex.size() / 2 > theLength)
            raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
        for (std::size_t i = 0; i < theHex.size(); i += 2) {
            const int theHigh = hexDigit(theHex[i]);
            const int theLow = hexDigit(theHex[i + 1]);
            if (theHigh < 0 || theLow < 0) raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
            theBytes += static_cast<char>(theHigh * 16 + theLow);
        }
    }
    // Character strings, each a length byte and that many bytes; there is at least one.
    if (theBytes.size() != theLength || theBytes.empty()) raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
    for (std::size_t i = 0; i < theBytes.size();) {
        const std::size_t theSize = static_cast<unsigned char>(theBytes[i++]);
        if (theSize > theBytes.size() - i) raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
        if (i > 1) ioData += itsSeparator;
        for (std::size_t k = 0; k < theSize; ++k) appendStringByte(ioData, static_cast<unsigned char>(theBytes[i + k]));
        i += theSize;
    }
}

void qvMasterFileParser::readGenericWords(std::string& ioData) {
    // Kept as written, word by word: the length and the hexadecimal are no names, whatever
    // origin is in force, and the wire form reads them back as they are.
    ioData += "\\#";
    if (nextToken() != tokenWord) raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
    std::uint64_t theLength = 0;
    const std::string_view theCount = rawTokenView();
    if (!qvStringUtils::strToUInt64(std::string(theCount), theLength) || theLength > 65535)
        raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
    ioData += itsSeparator;
    ioData += theCount;
    std::uint64_t theDigits = 0;
    for (;;) {
        nextToken();
        if (itsToken == tokenEndOfLine || itsToken == tokenComment || itsToken == tokenEndOfFile) break;
        if (itsToken != tokenWord) raiseError(kErrUnexpected, kUnexpectedTemplate, "<nul>");
        const std::string_view theHex = rawTokenView();
        for (const char c : theHex)
            if (hexDigit(c) < 0) raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
        theDigits += theHex.size();
        ioData += itsSeparator;
        ioData += theHex;
    }
    if (theDigits != 2 * theLength) raiseError(kErrRecordFormat, kRecordFormatTemplate, "<nul>");
}

bool qvMasterFileParser::readSOAData(qvResourceRecord& ioRecord) {
    RestoreOnExit<bool> theHold(itsLexer.itsHoldComments, true);
    std::string theData;
    nextWord();
    theData = qualifyName(getTokenText());
    theData += itsSeparator;
    nextWord();
    theData += qualifyName(getTokenText());
    theData += itsSeparator;
    nextToken();
    itsLexer.expectInteger();
    theData += rawTokenText();
    std::string theMinimum;
    for (int i = 0; i < 4; ++i) {
        nextToken();
        if (itsToken != tokenWord || !qvStringUtils::isTTL(std::string_view(rawTokenText())))
            raiseError(kErrValue, kValueTemplate, "<nul>");
        theData += itsSeparator;
        theMinimum = rawTokenText();
        theData += theMinimum;
    }
    nextToken();
    std::string theComment;
    if (itsToken == tokenComment) {
        theComment = rawTokenText();
        nextToken();
    }
    expectEndOfLine();
    if (itsIgnoreSOA) return false;
    itsSOAMinimum = theMinimum;
    // An SOA that takes its minimum for want of any TTL makes it the default from here on.
    if (ioRecord.ttl().empty()) itsDefaultTTLKnown = true;
    if (itsDefaultTTL.empty()) {
        itsDefaultTTL = itsSOAMinimum;
        itsCurrentTTL = itsDefaultTTL;
    }
    ioRecord.setData(std::move(theData));
    ioRecord.setComment(theComment);
    return true;
}

void qvMasterFileParser::readLOCData(qvResourceRecord& ioRecord) {
    std::string theData;
    // Latitude words up to N or S, then longitude words up to E or W; or the generic form, which
    // named reads for a LOC as for any type.
    nextWord();
    if (rawTokenView() == "\\#") {
        readGenericWords(theData);
        ioRecord.setData(std::move(theData));
        readTrailingComment(ioRecord);
        expectEndOfLine();
        return;
    }
    for (const char* theEnds : {"NS", "EW"}) {
        if (theEnds[0] == 'E') theData += itsSeparator;
        for (bool theFirst = true;; theFirst = false) {
            if (!theFirst || theEnds[0] == 'E') nextWord();
            const char* theText = rawTokenText();
            if (!theFirst) theData += ' ';
            theData += theText;
            const char c = qvStringUtils::toUpper(theText[0]);
            if (theText[1] == '\0' && (c == theEnds[0] || c == theEnds[1])) break;
        }
    }
    for (;;) {
        nextToken();
        if (itsToken == tokenEndOfLine || itsToken == tokenComment || itsToken == tokenEndOfFile) break;
        theData += itsSeparator;
        theData += getTokenText();
    }
    ioRecord.setData(std::move(theData));
    readTrailingComment(ioRecord);
    expectEndOfLine();
}

// ---- Directives -------------------------------------------------------------------------------

bool qvMasterFileParser::parseDirective(qvResourceRecord& ioRecord) {
    ioRecord.setName(std::string_view());
    ioRecord.setTTL(std::string_view());
    ioRecord.setComment(std::string_view());
    ioRecord.setAging(0);
    ioRecord.setEnabled(true);
    const qvKeywordEntry* theDirective =
        findKeyword(rawTokenText(), kDirectives, sizeof(kDirectives) / sizeof(kDirectives[0]));
    if (!theDirective) raiseError(kErrUnexpected, kUnexpectedTemplate, "<nul>");
    switch (theDirective->itsCode) {
        case kOrigin: parseOrigin(); return false;
        case kTTL: parseTTL(); return false;
        case kInclude: return parseInclude(ioRecord);
        default: return parseGenerate(ioRecord);
    }
}

void qvMasterFileParser::parseOrigin() {
    nextWord();
    itsOrigin = originName(getTokenText());
    itsQualifyNames = true;
    nextToken();
    if (itsToken == tokenComment) nextToken();
    expectEndOfLine();
}

void qvMasterFileParser::parseTTL() {
    if (nextToken() != tokenWord) raiseError(kErrTTL, kTTLTemplate, "<nul>");
    const std::string theTTL(getTokenText());
    if (!qvStringUtils::isTTL(theTTL)) raiseError(kErrTTL, kTTLTemplate, "<nul>");
    itsDefaultTTLKnown = true;
    if (itsDefaultTTL.empty() && itsIncludingParser) {
        // An included file cannot know the zone's default TTL yet: its records keep their own.
        itsTTLChanged = true;
        itsCurrentTTL = theTTL;
        itsDefaultTTL = theTTL;
    } else if (itsDefaultTTL.empty()) {
        itsCurrentTTL = theTTL;
        itsDefaultTTL = theTTL;
    } else if (theTTL == itsDefaultTTL) {
        itsCurrentTTL = theTTL;
    } else {
        itsTTLChanged = true;
        itsCurrentTTL = theTTL;
    }
    nextToken();
    if (itsToken == tokenComment) nextToken();
    expectEndOfLine();
}

bool qvMasterFileParser::parseInclude(qvResourceRecord& ioRecord) {
    if (itsIncludesRefused) raiseError(kErrIncludeRefused, kIncludeRefusedTemplate, "<nul>");
    const std::uint32_t theStart = itsLexer.tokenTextPosition();
    const std::uint32_t theLine = itsLexer.lineNumber();
    std::string theWritten = rawTokenText();
    // The directive as written, taken from the line buffer right after a token has been read,
    // before its text is terminated; across lines its words are joined with one blank.
    const auto extendWritten = [&]() {
        if (itsLexer.lineNumber() == theLine && itsLexer.readPosition() >= theStart) {
            theWritten.assign(itsLexer.lineBuffer() + theStart, itsLexer.readPosition() - theStart);
        } else {
            theWritten += ' ';
            theWritten += rawTokenText();
        }
    };
    nextWord();
    extendWritten();
    const std::string theFileName = qvStringUtils::unquoteString(rawTokenText());
    const std::string theWrittenFile = theWritten;
    std::string theOrigin;
    bool theOriginRelative = false;
    nextToken();
    if (itsToken == tokenWord) {
        extendWritten();
        // "@" is the origin in force, which the written-back file does not have either.
        const std::string_view theRaw = rawTokenView();
        theOriginRelative = theRaw == "@" || theRaw.empty() || theRaw.back() != '.';
        theOrigin = originName(std::string(tokenView()));
        nextToken();
    }
    if (itsKeepDirectives) ioRecord.setData(keptIncludeText(theWritten, theWrittenFile, theOrigin, theOriginRelative));
    readTrailingComment(ioRecord);
    expectEndOfLine();
    if (itsKeepDirectives) {
        ioRecord.setType(kControlInclude);
        return true;
    }

    // An origin given to the file is an $ORIGIN at its top: its names are qualified from there.
    const bool theOriginGiven = !theOrigin.empty();
    if (!theOriginGiven) theOrigin = itsOrigin;
    if (itsIncludeDepth + 1 > kMaxIncludeDepth) raiseError(kErrIncorrectFormat, kIncludeDepthTemplate, "<nul>");
    const std::string thePath = makeAbsolutePath(theFileName);
    struct stat theInfo {};
    const bool theKnown = ::stat(thePath.c_str(), &theInfo) == 0;
    if (theKnown) {
        for (const qvMasterFileParser* p = this; p; p = p->itsIncludingParser) {
            std::uint64_t theDevice = p->itsFileDevice;
            std::uint64_t theInode = p->itsFileInode;
            if (theInode == 0 && !p->getFileName().empty()) {
                struct stat theOpen {};
                if (::stat(p->getFileName().c_str(), &theOpen) == 0) {
                    theDevice = theOpen.st_dev;
                    theInode = theOpen.st_ino;
                }
            }
            if (theInode != 0 && theDevice == static_cast<std::uint64_t>(theInfo.st_dev) &&
                theInode == static_cast<std::uint64_t>(theInfo.st_ino))
                raiseError(kErrIncorrectFormat, kCircularTemplate, "<nul>");
        }
    }
    auto theSubParser = std::make_unique<qvMasterFileParser>(nullptr, std::string(), ".", false, false,
                                                             itsLexer.itsEscapes, itsLexer.itsDecimalEscapes);
    theSubParser->copySettings(*this);
    theSubParser->itsOrigin = theOrigin;
    if (theOriginGiven) theSubParser->itsQualifyNames = true;
    theSubParser->itsCollectionDomain = itsCollectionDomain;
    theSubParser->itsIgnoreSOA = true;
    theSubParser->itsIncludingParser = this;
    theSubParser->itsIncludeDepth = itsIncludeDepth + 1;
    if (!theSubParser->setInputFile(thePath))
        raiseError(kErrIncludeOpen, kIncludeOpenTemplate, theFileName.c_str());
    if (theKnown) {
        theSubParser->itsFileDevice = theInfo.st_dev;
        theSubParser->itsFileInode = theInfo.st_ino;
    }
    itsSubParser = std::move(theSubParser);
    return false;
}

std::string qvMasterFileParser::keptIncludeText(const std::string& inWritten, const std::string& inWrittenFile,
                                                const std::string& inOrigin, bool inOriginRelative) const {
    // The writer puts the directive back among names relative to the collection's domain, with
    // no $ORIGIN in front: read after an $ORIGIN that moved away from the domain, the file's
    // origin is written out, relative to the domain where it lies within it.
    if (itsCollectionDomain.empty() || itsOrigin.empty() || itsOrigin.back() != '.' ||
        qvStringUtils::equalStringNoCase(itsOrigin, itsCollectionDomain) || (!inOrigin.empty() && !inOriginRelative))
        return inWritten;
    const std::string theAbsolute = inOrigin.empty() ? itsOrigin : inOrigin;
    std::string theOrigin = theAbsolute;
    if (!relativizeName(itsCollectionDomain, theOrigin) || theOrigin.empty()) theOrigin = theAbsolute;
    return inWrittenFile + ' ' + theOrigin;
}

void qvMasterFileParser::takeTTLState(const qvMasterFileParser& inFrom) {
    itsDefaultTTL = inFrom.itsDefaultTTL;
    itsCurrentTTL = inFrom.itsCurrentTTL;
    itsTTLChanged = inFrom.itsTTLChanged;
    itsDefaultTTLKnown = inFrom.itsDefaultTTLKnown;
    itsLastTTL = inFrom.itsLastTTL;
}

// ---- Whole files ------------------------------------------------------------------------------

void qvMasterFileParser::parse(qvRecordCollection& ioCollection, bool inRequireSOA) {
    itsTTLChanged = false;
    std::uint32_t theSOACount = 0;
    itsCollectionDomain = ioCollection.getDomainName();
    // Names are made relative by the parser only while it fills the collection.
    struct DomainScope {
        std::string& itsDomain;
        ~DomainScope() { itsDomain.clear(); }
        void reset() { itsDomain.clear(); }
    } theDomainScope{itsCollectionDomain};
    // Records the collection held before are looked at by the putting together as well.
    itsGroupOpened = !ioCollection.isEmpty();
    if (!parseInSegments(ioCollection, theSOACount)) addAllParsed(ioCollection, theSOACount);
    theDomainScope.reset();
    if (theSOACount == 0) {
        // Without an SOA the file's $TTL would otherwise be lost when the zone is written back.
        if (!itsDefaultTTL.empty()) ioCollection.setDefaultTTL(itsDefaultTTL);
        if (inRequireSOA) raiseError(kErrMissingSOA, kMissingSOATemplate, "<nul>");
    }
    // Without a comment that opens a group there is nothing to put together.
    if (itsGroupOpened) postProcessRecords(ioCollection);
    ioCollection.removeDuplicates();
}

bool qvMasterFileParser::opensDisabledGroup(const qvResourceRecord& inRecord) {
    return inRecord.type() == kUnknownRecord && qvStringUtils::endsWith(trimmedComment(inRecord), " (", true);
}

void qvMasterFileParser::addParsed(qvResourceRecord&& inRecord, qvRecordCollection& ioCollection,
                                   std::uint32_t& ioSOACount) {
    if (inRecord.type() == kSOARecord && ++ioSOACount == 1) {
        ioCollection.setDefaultTTL(itsDefaultTTL);
        if (!inRecord.name().empty() && ioCollection.getDomainName().empty()) {
            std::string theDomain = inRecord.name();
            if (theDomain.back() != '.') theDomain += '.';
            ioCollection.setDomainName(theDomain, true);
        }
    }
    if (!itsGroupOpened) itsGroupOpened = opensDisabledGroup(inRecord);
    ioCollection.addRecord(std::move(inRecord), -1, kAnswerSection);
    if (ioSOACount == 1 && itsCollectionDomain != ioCollection.getDomainName())
        itsCollectionDomain = ioCollection.getDomainName();
}

void qvMasterFileParser::addAllParsed(qvRecordCollection& ioCollection, std::uint32_t& ioSOACount) {
    for (;;) {
        qvResourceRecord theRecord;
        if (!readRecord(theRecord)) break;
        addParsed(std::move(theRecord), ioCollection, ioSOACount);
    }
}

void qvMasterFileParser::postProcessRecords(qvRecordCollection& ioCollection) {
    std::string thePendingOwner;
    std::vector<std::uint32_t> theRemovals;
    const std::uint32_t theCount = ioCollection.recordCount();
    for (std::uint32_t i = 0; i < theCount; ++i) {
        qvResourceRecord* theRecord = ioCollection.getRecord(i, kAnyRecordType, 0);
        if (theRecord->type() != kUnknownRecord) {
            if (!thePendingOwner.empty()) {
                if (theRecord->isEnabled())
                    thePendingOwner.clear();
                else
                    theRecord->setName(thePendingOwner);
            }
            continue;
        }
        // Looked at in place: most comments are neither the start nor the end of a record.
        const std::string_view theText = trimmedComment(*theRecord);
        if (theText.empty()) continue;
        if (qvStringUtils::endsWith(theText, " (", true)) {
            thePendingOwner.assign(theText.substr(0, theText.find(' ')));
            theRemovals.push_back(i);
        } else if (!thePendingOwner.empty() && theText.back() == ')') {
            qvResourceRecord theEntry;
            if (parseRecordText(std::string(theText.substr(0, theText.size() - 1)), theEntry)) {
                theEntry.setEnabled(false);
                theEntry.setName(thePendingOwner);
                ioCollection.replaceRecord(i, theEntry);
            }
        }
    }
    for (auto it = theRemovals.rbegin(); it != theRemovals.rend(); ++it) ioCollection.eraseRecordAt(*it);
}
