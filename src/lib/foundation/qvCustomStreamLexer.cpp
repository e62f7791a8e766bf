#include "foundation/qvCustomStreamLexer.h"

#include "foundation/qvBlockStreamBuffer.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringEscape.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <typeinfo>

namespace {

constexpr std::uint32_t kInitialCapacity = 1024;
// Up to this capacity the buffer grows tenfold, above it by half.
constexpr std::uint32_t kTenfoldLimit = 10239999;

constexpr const char* kExpectedTemplate = "Error in file \"$f\" line $l. Expected \"$e\" got \"$t\" .";
constexpr const char* kUnexpectedTemplate = "Error in file \"$f\" line $l. Unexpected token \"$t\".";
constexpr const char* kUnterminatedCommentTemplate = "Error in file \"$f\" line $l. Unterminated comments.";
constexpr const char* kIncorrectFormatTemplate = "Error in file \"$f\" line $l. Incorrect format.";
constexpr const char* kIntegerTemplate = "Error in file \"$f\" line $l. Expected integer value.";

constexpr qvErrorCode kErrUnterminatedComment = 1794;
constexpr qvErrorCode kErrUnexpected = 1795;
constexpr qvErrorCode kErrInteger = 1810;
constexpr qvErrorCode kErrIncorrectFormat = 1812;

bool isOctalDigit(char inChar) { return inChar >= '0' && inChar <= '7'; }

bool allDigits(const char* inText) {
    for (; *inText; ++inText)
        if (!qvStringUtils::isDigit(*inText)) return false;
    return true;
}

// The buffer as a block buffer, or null. Asked once a line: the answer for the last dynamic type
// seen is kept, since a type comparison costs a fraction of the cast.
qvBlockStreamBuffer* blockBufferOf(std::streambuf* inBuffer) {
    thread_local const std::type_info* theLastType = nullptr;
    thread_local bool theLastIsBlock = false;
    const std::type_info& theType = typeid(*inBuffer);
    if (theLastType == nullptr || theType != *theLastType) {
        theLastIsBlock = dynamic_cast<qvBlockStreamBuffer*>(inBuffer) != nullptr;
        theLastType = &theType;
    }
    return theLastIsBlock ? static_cast<qvBlockStreamBuffer*>(inBuffer) : nullptr;
}

std::int64_t currentPosition(std::streambuf* inBuffer) {
    return static_cast<std::int64_t>(inBuffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in));
}

// Puts end-of-line reporting back to what it was, also when an error passes through.
class ReportEndOfLineScope {
public:
    ReportEndOfLineScope(bool& inFlag, bool inValue) : itsFlag(inFlag), itsSaved(inFlag) { inFlag = inValue; }
    ~ReportEndOfLineScope() { itsFlag = itsSaved; }
    ReportEndOfLineScope(const ReportEndOfLineScope&) = delete;
    ReportEndOfLineScope& operator=(const ReportEndOfLineScope&) = delete;

private:
    bool& itsFlag;
    bool itsSaved;
};

}  // namespace

qvCustomStreamLexer::qvCustomStreamLexer() {
    std::memset(itsCharClasses, 0, sizeof(itsCharClasses));
    itsCharClasses[static_cast<unsigned char>(' ')] = kBlank;
    itsCharClasses[static_cast<unsigned char>('\t')] = kBlank;
    itsLineBufferSize = kInitialCapacity;
    itsLineBuffer = std::make_unique<char[]>(itsLineBufferSize + 2);
    itsLineBuffer[0] = '\0';
}

qvCustomStreamLexer::~qvCustomStreamLexer() = default;

void qvCustomStreamLexer::setStream(std::istream* inStream, const std::string& inFileName, bool inOwned) {
    if (inStream != itsStream) {
        itsOwnedStream.reset();
    } else if (!inOwned) {
        // The caller takes the stream back.
        (void)itsOwnedStream.release();
    }
    itsStream = inStream;
    if (inOwned && itsOwnedStream.get() != inStream) itsOwnedStream.reset(inStream);
    itsFileName = inFileName;
    reset();
}

void qvCustomStreamLexer::setStream(std::istream* inStream, bool inOwned) { setStream(inStream, std::string(), inOwned); }

void qvCustomStreamLexer::reset() {
    itsLineNumber = 0;
    itsAtEnd = false;
    itsToken = tokenNull;
    itsTokenLength = 0;
    itsCommentIntroducer.clear();
    itsLineBuffer[0] = '\0';
    itsReadPos = itsLineEnd = itsTokenText = 0;
    itsHasDisplaced = false;
    itsDisplacedChar = 0;
    itsQuotesStripped = false;
    itsLineStartPosition = 0;
    itsLineEndPosition = 0;
    itsGapStart = kNoPosition;
    itsLineEnding.clear();
    itsLastLineEndLength = 0;
    itsJoinedLines.clear();
}

std::int64_t qvCustomStreamLexer::streamOffset(std::uint32_t inPosition) const {
    for (auto theLine = itsJoinedLines.rbegin(); theLine != itsJoinedLines.rend(); ++theLine)
        if (inPosition >= theLine->first) return theLine->second + (inPosition - theLine->first);
    return itsLineStartPosition + inPosition;
}

std::uint32_t qvCustomStreamLexer::physicalLineStart(std::uint32_t inPosition) const {
    for (auto theLine = itsJoinedLines.rbegin(); theLine != itsJoinedLines.rend(); ++theLine)
        if (inPosition >= theLine->first) return theLine->first;
    return 0;
}

void qvCustomStreamLexer::growBuffer() {
    const std::uint64_t theOld = itsLineBufferSize;
    std::uint64_t theNew = theOld == 0 ? kInitialCapacity : theOld <= kTenfoldLimit ? theOld * 10 : theOld * 3 / 2;
    if (theNew > 0xFFFFFFF0u) throw std::length_error("input line too long");
    auto theBuffer = std::make_unique<char[]>(static_cast<std::size_t>(theNew) + 2);
    // Positions are offsets into the buffer, so only the bytes move.
    std::memcpy(theBuffer.get(), itsLineBuffer.get(), itsLineEnd);
    itsLineBuffer = std::move(theBuffer);
    itsLineBufferSize = static_cast<std::uint32_t>(theNew);
}

void qvCustomStreamLexer::appendChar(char inChar) {
    if (itsLineEnd >= itsLineBufferSize) growBuffer();
    itsLineBuffer[itsLineEnd++] = inChar;
}

bool qvCustomStreamLexer::readLine(bool inFresh) {
    if (inFresh) {
        itsReadPos = itsLineEnd = itsTokenText = 0;
        itsTokenLength = 0;
        itsToken = tokenNull;
        itsQuotesStripped = false;
    } else {
        // The read position stands on the NUL that ends the buffered text; the array keeps two
        // spare bytes for this '\n' and the NUL after it; a line end kept as two bytes may need
        // the buffer to grow.
        const bool theKept = itsKeepLineEnds && itsLastLineEndLength > 0;
        const std::uint32_t theJoin = theKept ? itsLastLineEndLength : 1;
        if (itsReadPos + theJoin > itsLineBufferSize) growBuffer();
        if (theKept)
            std::memcpy(itsLineBuffer.get() + itsReadPos, itsLastLineEnd, theJoin);
        else
            itsLineBuffer[itsReadPos] = '\n';
        itsLineEnd = itsReadPos + theJoin;
    }
    itsHasDisplaced = false;
    itsDisplacedChar = 0;

    std::streambuf* theBuffer = itsStream ? itsStream->rdbuf() : nullptr;
    if (!theBuffer || !itsStream->good()) {
        itsJoinedLines.clear();
        itsLineBuffer[0] = '\0';
        itsReadPos = itsLineEnd = itsTokenText = 0;
        itsTokenLength = 0;
        return false;
    }
    if (inFresh) {
        itsLineStartPosition = currentPosition(theBuffer);
        itsJoinedLines.clear();
    } else {
        itsJoinedLines.emplace_back(itsLineEnd, currentPosition(theBuffer));
    }

    using Traits = std::char_traits<char>;
    bool theEndedMidLine = false;
    // Over a block buffer the text up to the line end is found and copied in one go; the line
    // end itself is then read below as from any buffer.
    qvBlockStreamBuffer* theBlocks = blockBufferOf(theBuffer);
    for (;;) {
        if (theBlocks) {
            const char* theBegin = theBlocks->bufferedBegin();
            const char* theEnd = theBlocks->bufferedEnd();
            if (theBegin != theEnd) {
                const std::size_t theAvailable = static_cast<std::size_t>(theEnd - theBegin);
                const char* theStop = static_cast<const char*>(std::memchr(theBegin, '\n', theAvailable));
                const std::size_t theSearched = theStop ? static_cast<std::size_t>(theStop - theBegin) : theAvailable;
                if (const void* theReturn = itsReturnEndsLine ? std::memchr(theBegin, '\r', theSearched) : nullptr)
                    theStop = static_cast<const char*>(theReturn);
                const std::size_t theCount = theStop ? static_cast<std::size_t>(theStop - theBegin) : theAvailable;
                if (theCount > 0) {
                    while (static_cast<std::uint64_t>(itsLineEnd) + theCount > itsLineBufferSize) growBuffer();
                    std::memcpy(itsLineBuffer.get() + itsLineEnd, theBegin, theCount);
                    itsLineEnd += static_cast<std::uint32_t>(theCount);
                    theBlocks->take(theCount);
                }
                // Without a line end in the block the next block is loaded by the read below.
                if (!theStop && Traits::eq_int_type(theBuffer->sgetc(), Traits::eof())) {
                    itsStream->setstate(std::ios_base::eofbit | std::ios_base::failbit);
                    theEndedMidLine = true;
                    break;
                }
                if (!theStop) continue;
            }
        }
        const Traits::int_type c = theBuffer->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) {
            itsStream->setstate(std::ios_base::eofbit | std::ios_base::failbit);
            theEndedMidLine = true;
            break;
        }
        const char theChar = Traits::to_char_type(c);
        if (theChar == '\n' || (theChar == '\r' && itsReturnEndsLine)) {
            std::string theEnding(1, theChar);
            Traits::int_type theNext = theBuffer->sgetc();
            const char theOther = theChar == '\n' ? '\r' : '\n';
            if (itsReturnEndsLine && !Traits::eq_int_type(theNext, Traits::eof()) &&
                Traits::to_char_type(theNext) == theOther) {
                theEnding += theOther;
                theBuffer->sbumpc();
                theNext = theBuffer->sgetc();
            }
            // Seeing the end here means the next read reports it instead of one more empty line.
            if (Traits::eq_int_type(theNext, Traits::eof())) itsStream->setstate(std::ios_base::eofbit);
            if (itsLineEnding.empty()) itsLineEnding = theEnding;
            itsLastLineEndLength = static_cast<std::uint32_t>(theEnding.size());
            for (std::uint32_t i = 0; i < itsLastLineEndLength; ++i) itsLastLineEnd[i] = theEnding[i];
            break;
        }
        appendChar(theChar);
    }
    if (theEndedMidLine) itsLastLineEndLength = 0;
    itsLineEndPosition = theEndedMidLine ? -1 : currentPosition(theBuffer);
    if (itsLineEnd >= itsLineBufferSize) growBuffer();
    itsLineBuffer[itsLineEnd] = '\0';
    ++itsLineNumber;
    itsGapStart = kNoPosition;
    return true;
}

void qvCustomStreamLexer::putBackDisplaced() {
    if (!itsHasDisplaced) return;
    itsLineBuffer[itsTokenText + itsTokenLength] = static_cast<char>(itsDisplacedChar);
    itsHasDisplaced = false;
    itsDisplacedChar = 0;
}

void qvCustomStreamLexer::skipBlankRun() {
    while (itsReadPos < itsLineEnd && isBlank(itsLineBuffer[itsReadPos])) ++itsReadPos;
}

std::int32_t qvCustomStreamLexer::getNextToken() {
    for (;;) {
        putBackDisplaced();
        itsQuotesStripped = false;
        itsGapStart = itsReadPos;
        skipBlankRun();
        itsTokenText = itsReadPos;
        itsTokenLength = 0;

        while (itsReadPos >= itsLineEnd) {
            if (!readLine(true)) {
                // With reporting on, the last line's end is reported once before the end of input.
                const bool theLastLineEnd = !itsAtEnd && itsReportEndOfLine;
                itsAtEnd = true;
                return itsToken = theLastLineEnd ? tokenEndOfLine : tokenEndOfFile;
            }
            if (itsReportEndOfLine) return itsToken = tokenEndOfLine;
            itsGapStart = itsReadPos;
            skipBlankRun();
            itsTokenText = itsReadPos;
        }

        char* theBuffer = itsLineBuffer.get();
        const char c = theBuffer[itsReadPos];
        const unsigned char theClass = itsCharClasses[static_cast<unsigned char>(c)];
        const bool theSlashNext = itsCComments && c == '/' && itsReadPos + 1 < itsLineEnd;

        if (theClass & kLineComment) {
            itsCommentIntroducer.assign(1, c);
            itsTokenText = itsReadPos + 1;
            itsTokenLength = itsLineEnd - itsTokenText;
            itsReadPos = itsLineEnd;
        } else if (theSlashNext && theBuffer[itsReadPos + 1] == '*') {
            scanBlockComment();
        } else if (theSlashNext && theBuffer[itsReadPos + 1] == '/') {
            itsCommentIntroducer = "//";
            itsTokenText = itsReadPos + 2;
            itsTokenLength = itsLineEnd - itsTokenText;
            itsReadPos = itsLineEnd;
        } else if (theClass & kSingleChar) {
            itsTokenText = itsReadPos++;
            itsTokenLength = 1;
            return itsToken = static_cast<unsigned char>(c);
        } else {
            return itsToken = scanWord();
        }
        if (itsReportComments) return itsToken = tokenComment;
    }
}

void qvCustomStreamLexer::scanBlockComment() {
    itsCommentIntroducer = "/*";
    const std::uint32_t theStart = itsReadPos + 2;
    std::uint32_t j = theStart;
    for (;;) {
        const char* theBuffer = itsLineBuffer.get();
        while (j + 1 < itsLineEnd && !(theBuffer[j] == '*' && theBuffer[j + 1] == '/')) ++j;
        if (j + 1 < itsLineEnd) break;
        // The '\n' of the continuation lands at the old end and cannot close the comment.
        j = itsLineEnd;
        itsReadPos = itsLineEnd;
        if (!readLine(false)) raiseError(kErrUnterminatedComment, kUnterminatedCommentTemplate, "<nul>");
    }
    itsTokenText = theStart;
    itsTokenLength = j - theStart;
    itsReadPos = j + 2;
}

std::int32_t qvCustomStreamLexer::scanWord() {
    // The decoded word is written back over the raw text; the write position never passes the
    // read position.
    std::uint32_t w = itsTokenText;
    bool theInQuotes = false;
    for (;;) {
        if (itsReadPos >= itsLineEnd) {
            if (!theInQuotes) break;
            if (!readLine(false)) raiseError(kErrUnexpected, kExpectedTemplate, static_cast<std::int32_t>('"'));
            continue;
        }
        char* theBuffer = itsLineBuffer.get();
        {
            // A run of characters that stand for themselves moves in one go.
            std::uint32_t r = itsReadPos;
            const std::uint32_t theEnd = itsLineEnd;
            const unsigned char* theClasses = itsCharClasses;
            const std::int32_t theQuote = itsQuoteChar;
            while (r < theEnd) {
                const unsigned char c = static_cast<unsigned char>(theBuffer[r]);
                if ((!theInQuotes && theClasses[c] != 0) || c == theQuote || c == '\\') break;
                ++r;
            }
            if (r != itsReadPos) {
                if (w != itsReadPos) std::memmove(theBuffer + w, theBuffer + itsReadPos, r - itsReadPos);
                w += r - itsReadPos;
                itsReadPos = r;
                continue;
            }
        }
        const char ch = theBuffer[itsReadPos];
        if (!theInQuotes && itsCharClasses[static_cast<unsigned char>(ch)] != 0) break;
        if (static_cast<unsigned char>(ch) == itsQuoteChar) {
            theInQuotes = !theInQuotes;
            theBuffer[w++] = ch;
            ++itsReadPos;
            continue;
        }
        if (ch != '\\') {
            theBuffer[w++] = ch;
            ++itsReadPos;
            continue;
        }
        if (itsReadPos + 1 >= itsLineEnd) {
            // Past the backslash, so that a caller that goes on reading does not meet it again.
            itsReadPos = itsLineEnd;
            raiseError(kErrIncorrectFormat, kIncorrectFormatTemplate, "<nul>");
        }
        const char theNext = theBuffer[itsReadPos + 1];
        if (!itsEscapes) {
            theBuffer[w++] = '\\';
            theBuffer[w++] = theNext;
            itsReadPos += 2;
        } else if (itsDecimalEscapes && qvStringUtils::isDigit(theNext)) {
            std::uint32_t theValue = 0;
            std::uint32_t k = itsReadPos + 1;
            for (; k < itsLineEnd && k < itsReadPos + 4 && qvStringUtils::isDigit(theBuffer[k]); ++k)
                theValue = theValue * 10 + static_cast<std::uint32_t>(theBuffer[k] - '0');
            if (k != itsReadPos + 4) {
                itsReadPos = k;
                raiseError(kErrIncorrectFormat, kIncorrectFormatTemplate, "<nul>");
            }
            theBuffer[w++] = static_cast<char>(theValue & 0xFF);
            itsReadPos = k;
        } else if (!itsDecimalEscapes && isOctalDigit(theNext)) {
            std::uint32_t theValue = 0;
            std::uint32_t k = itsReadPos + 1;
            for (; k < itsLineEnd && k < itsReadPos + 4 && isOctalDigit(theBuffer[k]); ++k)
                theValue = theValue * 8 + static_cast<std::uint32_t>(theBuffer[k] - '0');
            theBuffer[w++] = static_cast<char>(theValue & 0xFF);
            itsReadPos = k;
        } else {
            theBuffer[w++] = theNext;
            itsReadPos += 2;
        }
    }
    itsTokenLength = w - itsTokenText;
    return tokenWord;
}

const char* qvCustomStreamLexer::getTokenText() {
    if (itsToken == tokenNull || itsToken == tokenEndOfLine || itsToken == tokenEndOfFile) return tokenName(itsToken);
    return terminateToken();
}

const char* qvCustomStreamLexer::terminateToken() {
    char* theBuffer = itsLineBuffer.get();
    if (itsHasDisplaced) return theBuffer + itsTokenText;
    if (itsStripQuotes && itsTokenLength > 1 &&
        static_cast<unsigned char>(theBuffer[itsTokenText]) == itsQuoteChar &&
        static_cast<unsigned char>(theBuffer[itsTokenText + itsTokenLength - 1]) == itsQuoteChar) {
        ++itsTokenText;
        itsTokenLength -= 2;
        itsQuotesStripped = true;
    }
    const std::uint32_t theEnd = itsTokenText + itsTokenLength;
    itsDisplacedChar = static_cast<unsigned char>(theBuffer[theEnd]);
    itsHasDisplaced = true;
    theBuffer[theEnd] = '\0';
    return theBuffer + itsTokenText;
}

const char* qvCustomStreamLexer::tokenName(std::int32_t inCode) {
    thread_local char theText[16];
    switch (inCode) {
        case tokenNull: return "<nul>";
        case tokenEndOfLine: return "<eol>";
        case tokenEndOfFile: return "<eof>";
        case tokenComment: return "<comment>";
        default: break;
    }
    if (inCode >= 1 && inCode <= 255 && std::isprint(inCode)) {
        theText[0] = static_cast<char>(inCode);
        theText[1] = '\0';
    } else {
        std::snprintf(theText, sizeof(theText), "%d", static_cast<int>(inCode));
    }
    return theText;
}

bool qvCustomStreamLexer::tokenIs(std::string_view inWord) {
    return itsToken == tokenWord && qvStringUtils::equalStringNoCase(getTokenText(), inWord);
}

void qvCustomStreamLexer::skipToEndOfLine() {
    ReportEndOfLineScope theScope(itsReportEndOfLine, true);
    while (itsToken != tokenEndOfLine && itsToken != tokenEndOfFile) getNextToken();
}

void qvCustomStreamLexer::getRestOfLine(std::string& outText) {
    putBackDisplaced();
    outText.clear();
    if (itsTokenText < itsLineEnd) {
        const char* theBuffer = itsLineBuffer.get();
        std::uint32_t theStart = itsTokenText;
        std::uint32_t theLength = itsLineEnd - itsTokenText;
        if (itsToken == tokenWord) {
            // A word stands decoded in front of the read position; escapes or stripped quotes
            // leave stale raw bytes between the two, which are no part of the line.
            std::uint32_t theWordLength = itsTokenLength;
            if (itsQuotesStripped) {
                --theStart;
                theWordLength += 2;
            }
            outText.assign(theBuffer + theStart, theWordLength);
            if (itsReadPos < itsLineEnd) outText.append(theBuffer + itsReadPos, itsLineEnd - itsReadPos);
            theLength = static_cast<std::uint32_t>(outText.size());
        } else {
            outText.assign(theBuffer + theStart, theLength);
        }
        itsTokenText = theStart;
        itsTokenLength = theLength;
        itsQuotesStripped = false;
        itsReadPos = itsLineEnd;
    }
    ReportEndOfLineScope theScope(itsReportEndOfLine, true);
    getNextToken();
}

std::int32_t qvCustomStreamLexer::getTokenInteger() {
    return static_cast<std::int32_t>(std::strtol(getTokenText(), nullptr, 10));
}

bool qvCustomStreamLexer::isInteger() { return allDigits(getTokenText()); }

bool qvCustomStreamLexer::onlyBlanksRemain() const {
    // The check starts behind the raw token (the read position): a decoded or quote-stripped
    // word is shorter than what it was read from.
    const std::uint32_t theDisplacedAt = itsTokenText + itsTokenLength;
    for (std::uint32_t i = itsReadPos; i < itsLineEnd; ++i) {
        const char c = (itsHasDisplaced && i == theDisplacedAt) ? static_cast<char>(itsDisplacedChar) : itsLineBuffer[i];
        if (!isBlank(c)) return false;
    }
    return true;
}

bool qvCustomStreamLexer::isQuoted() const {
    if (itsQuotesStripped) return true;
    if (itsTokenLength <= 1) return false;
    const char* theBuffer = itsLineBuffer.get();
    return static_cast<unsigned char>(theBuffer[itsTokenText]) == itsQuoteChar &&
           static_cast<unsigned char>(theBuffer[itsTokenText + itsTokenLength - 1]) == itsQuoteChar;
}

char qvCustomStreamLexer::peekChar() const {
    if (itsHasDisplaced && itsTokenText + itsTokenLength == itsReadPos) return static_cast<char>(itsDisplacedChar);
    return itsLineBuffer[itsReadPos];
}

std::int32_t qvCustomStreamLexer::readChar() {
    putBackDisplaced();
    itsQuotesStripped = false;
    itsTokenText = itsReadPos;
    if (itsReadPos >= itsLineEnd) {
        itsTokenLength = 0;
        return itsToken = tokenNull;
    }
    itsTokenLength = 1;
    return itsToken = static_cast<unsigned char>(itsLineBuffer[itsReadPos++]);
}

void qvCustomStreamLexer::skipBlanks() {
    itsGapStart = itsReadPos;
    skipBlankRun();
}

char qvCustomStreamLexer::restoreDisplacedChar() {
    const char theChar = displacedChar();
    putBackDisplaced();
    return theChar;
}

std::uint32_t qvCustomStreamLexer::getInputSize() const {
    std::streambuf* theBuffer = itsStream ? itsStream->rdbuf() : nullptr;
    if (!theBuffer) return 0;
    const auto theHere = theBuffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    const auto theEnd = theBuffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (theHere != std::streampos(-1)) theBuffer->pubseekpos(theHere, std::ios_base::in);
    if (theHere == std::streampos(-1) || theEnd == std::streampos(-1)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(theEnd));
}

std::int64_t qvCustomStreamLexer::getInputPosition() const {
    std::streambuf* theBuffer = itsStream ? itsStream->rdbuf() : nullptr;
    return theBuffer ? currentPosition(theBuffer) : 0;
}

void qvCustomStreamLexer::expectToken(std::int32_t inCode, qvErrorCode inError, const char* inTemplate) {
    if (itsToken != inCode) raiseError(inError, inTemplate, inCode);
}

void qvCustomStreamLexer::expectNextToken(std::int32_t inCode, qvErrorCode inError, const char* inTemplate) {
    getNextToken();
    expectToken(inCode, inError, inTemplate);
}

void qvCustomStreamLexer::expectTokenOf(std::int32_t inCode1, std::int32_t inCode2, qvErrorCode inError,
                                        const char* inTemplate) {
    if (itsToken != inCode1 && itsToken != inCode2) raiseError(inError, inTemplate, "<nul>");
}

std::int32_t qvCustomStreamLexer::expectNextTokenOf(std::int32_t inCode1, std::int32_t inCode2, qvErrorCode inError,
                                                    const char* inTemplate) {
    getNextToken();
    expectTokenOf(inCode1, inCode2, inError, inTemplate);
    return itsToken;
}

void qvCustomStreamLexer::expectWord() {
    if (itsToken != tokenWord) raiseError(kErrUnexpected, kUnexpectedTemplate, "<nul>");
}

void qvCustomStreamLexer::expectNextWord() {
    getNextToken();
    expectWord();
}

void qvCustomStreamLexer::expectKeyword(std::string_view inWord) {
    if (!tokenIs(inWord)) raiseError(kErrUnexpected, kExpectedTemplate, std::string(inWord).c_str());
}

bool qvCustomStreamLexer::expectNextKeyword(std::string_view inWord) {
    getNextToken();
    expectKeyword(inWord);
    return true;
}

void qvCustomStreamLexer::expectInteger() {
    if (itsToken != tokenWord || !allDigits(getTokenText())) raiseError(kErrInteger, kIntegerTemplate, "<nul>");
}

void qvCustomStreamLexer::expectNextInteger() {
    getNextToken();
    expectInteger();
}

void qvCustomStreamLexer::raiseError(qvErrorCode inCode, const char* inTemplate, std::int32_t inExpectedToken) {
    // tokenName's text is overwritten by the next call on this thread; take a copy first.
    const std::string theExpected = tokenName(inExpectedToken);
    raiseError(inCode, inTemplate, theExpected.c_str());
}

void qvCustomStreamLexer::raiseError(qvErrorCode inCode, const char* inTemplate, const char* inExpected) {
    QV_ASSERT(inExpected != nullptr);
    // Messages show the offending token; control bytes and high bytes would garble them.
    const std::string theToken = qvStringUtils::printableString(itsToken == tokenComment ? "<comment>" : getTokenText());
    qvErrorMessage theMessage(inCode, inTemplate);
    theMessage.addParam('f', itsFileName);
    theMessage.addParam('l', std::to_string(itsLineNumber));
    theMessage.addParam('t', theToken);
    theMessage.addParam('e', inExpected ? inExpected : "");
    throw qvException(theMessage);
}
