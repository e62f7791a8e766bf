#include "parser/qvMasterFileFormatLexer.h"

#include "foundation/qvBlockStreamBuffer.h"

#include <cstring>
#include <istream>

namespace {

constexpr qvErrorCode kErrUnexpected = 1795;
constexpr const char* kUnexpectedTemplate = "Error in file \"$f\" line $l. Unexpected token \"$t\".";
constexpr const char* kExpectedTemplate = "Error in file \"$f\" line $l. Expected \"$e\" got \"$t\" .";

}  // namespace

qvMasterFileFormatLexer::qvMasterFileFormatLexer() {
    itsCharClasses[static_cast<unsigned char>(';')] = kLineComment;
    itsCharClasses[static_cast<unsigned char>('(')] = kSingleChar;
    itsCharClasses[static_cast<unsigned char>(')')] = kSingleChar;
    itsReportComments = true;
}

qvMasterFileFormatLexer::~qvMasterFileFormatLexer() = default;

void qvMasterFileFormatLexer::setStream(std::istream* inStream, const std::string& inFileName, bool inOwned) {
    // An input that ended with an error inside parentheses must not leave the next one inside.
    if (itsInParentheses) itsReportEndOfLine = true;
    itsInParentheses = false;
    itsDepth = 0;
    itsPendingComments.clear();
    itsTextBeforeParenthesis.clear();
    itsWordBeforeParenthesis = false;
    itsCheckedBuffer = nullptr;
    itsBlocks = nullptr;
    qvCustomStreamLexer::setStream(inStream, inFileName, inOwned);
}

std::int32_t qvMasterFileFormatLexer::getNextToken() {
    for (;;) {
        // Only a word or a comment leaves its text in the buffer; the text is needed only when
        // the next token opens the outermost parenthesis, so just its place is remembered.
        const std::int32_t theBefore = itsToken;
        const std::uint32_t theBeforeText = itsTokenText;
        const std::uint32_t theBeforeLength = itsTokenLength;
        const std::uint32_t theBeforeLine = itsLineNumber;
        const std::int32_t theToken = scanToken();
        switch (theToken) {
            case ')':
                if (itsDepth < 1) raiseError(kErrUnexpected, kUnexpectedTemplate, "<nul>");
                if (--itsDepth == 0) {
                    itsReportEndOfLine = true;
                    itsInParentheses = false;
                }
                continue;
            case '(':
                if (itsDepth == 0) {
                    itsReportEndOfLine = false;
                    itsInParentheses = true;
                    itsWordBeforeParenthesis = theBefore == tokenWord;
                    if ((theBefore == tokenWord || theBefore == tokenComment) && theBeforeLine == itsLineNumber)
                        itsTextBeforeParenthesis.assign(itsLineBuffer.get() + theBeforeText, theBeforeLength);
                    else
                        itsTextBeforeParenthesis = tokenName(theBefore);
                }
                ++itsDepth;
                continue;
            case tokenComment:
                if (itsDepth > 0) {
                    if (itsDepth == 1 && !itsHoldComments) {
                        std::string theComment = itsCommentIntroducer;
                        theComment.append(itsLineBuffer.get() + itsTokenText, itsTokenLength);
                        itsPendingComments.push_back(std::move(theComment));
                    }
                    continue;
                }
                return theToken;
            case tokenEndOfFile:
                if (itsDepth > 0) raiseError(kErrUnexpected, kExpectedTemplate, static_cast<std::int32_t>(')'));
                return theToken;
            default: return theToken;
        }
    }
}

inline std::int32_t qvMasterFileFormatLexer::scanToken() {
    // Most tokens of a zone are plain words or quoted texts on a line already read: those are
    // cut here with one loop over the line. Everything else (a line to read, a comment, a quote
    // that runs on or is followed by more of the word, an escape, a NUL, a slash while C
    // comments are on) goes to the general reader, which starts again from the same place and
    // so gives the same result.
    putBackDisplaced();
    itsPlainWordAt = kNoPosition;
    // A used-up line is followed by the next one read straight from the block, when that is
    // simple; an empty or blank line just leads to the next.
    while (itsReadPos >= itsLineEnd && !itsAtEnd && readPlainLine()) {
        if (itsReportEndOfLine) return itsToken = tokenEndOfLine;
        std::uint32_t b = 0;
        while (b < itsLineEnd && isBlank(itsLineBuffer[b])) ++b;
        if (b < itsLineEnd) break;
        itsReadPos = itsLineEnd;
    }
    const std::uint32_t theStart = itsReadPos;
    const std::uint32_t theEnd = itsLineEnd;
    const char* theBuffer = itsLineBuffer.get();
    const unsigned char* theClasses = itsCharClasses;
    std::uint32_t r = theStart;
    while (r < theEnd && (theClasses[static_cast<unsigned char>(theBuffer[r])] & kBlank) != 0) ++r;
    if (r < theEnd && !itsCComments && itsQuoteChar == '"') {
        const unsigned char c = static_cast<unsigned char>(theBuffer[r]);
        const unsigned char theClass = theClasses[c];
        // Where a word cut here ends: it must end the line or meet a character of a class.
        std::uint32_t q = kNoPosition;
        if (theClass == 0 && c != '"' && c != '\\' && c != '\0') {
            q = r + 1;
            for (; q < theEnd; ++q) {
                const unsigned char d = static_cast<unsigned char>(theBuffer[q]);
                if (theClasses[d] != 0 || d == '"' || d == '\\' || d == '\0') break;
            }
        } else if (c == '"' && theClass == 0 && !itsStripQuotes) {
            // A quoted text that closes on its line without an escape or a NUL, as the strings
            // of long TXT records are, is found with a few searches instead of a step per byte.
            const char* theOpen = theBuffer + r + 1;
            if (const void* theClose = std::memchr(theOpen, '"', theEnd - r - 1)) {
                const std::size_t theInside = static_cast<std::size_t>(static_cast<const char*>(theClose) - theOpen);
                if (std::memchr(theOpen, '\\', theInside) == nullptr &&
                    std::memchr(theOpen, '\0', theInside) == nullptr)
                    q = static_cast<std::uint32_t>(r + 2 + theInside);
            }
        } else if (theClass == kSingleChar) {
            itsQuotesStripped = false;
            itsGapStart = theStart;
            itsTokenText = r;
            itsTokenLength = 1;
            itsReadPos = r + 1;
            return itsToken = c;
        }
        if (q != kNoPosition && (q == theEnd || theClasses[static_cast<unsigned char>(theBuffer[q])] != 0)) {
            itsQuotesStripped = false;
            itsGapStart = theStart;
            itsTokenText = r;
            itsTokenLength = q - r;
            itsReadPos = q;
            itsPlainWordAt = r;
            return itsToken = tokenWord;
        }
    }
    return qvCustomStreamLexer::getNextToken();
}

bool qvMasterFileFormatLexer::readPlainLine() {
    // Only a line that ends in a lone '\n' with more text buffered behind it is read here:
    // other line ends, the end of the input, a line running over the block, and a position
    // the source cannot tell are left to the general reader, before anything has changed.
    if (itsStream == nullptr) return false;
    std::streambuf* theBuffer = itsStream->rdbuf();
    if (theBuffer == nullptr || !itsStream->good()) return false;
    if (theBuffer != itsCheckedBuffer) {
        itsCheckedBuffer = theBuffer;
        itsBlocks = dynamic_cast<qvBlockStreamBuffer*>(theBuffer);
    }
    if (itsBlocks == nullptr) return false;
    const char* theBegin = itsBlocks->bufferedBegin();
    const char* theEnd = itsBlocks->bufferedEnd();
    if (theBegin == theEnd) return false;
    const std::size_t theAvailable = static_cast<std::size_t>(theEnd - theBegin);
    const char* theStop = static_cast<const char*>(std::memchr(theBegin, '\n', theAvailable));
    if (theStop == nullptr || theStop + 1 >= theEnd || theStop[1] == '\r') return false;
    const std::size_t theCount = static_cast<std::size_t>(theStop - theBegin);
    if (theCount >= itsLineBufferSize || std::memchr(theBegin, '\r', theCount) != nullptr) return false;
    const std::int64_t theStart =
        static_cast<std::int64_t>(theBuffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in));
    if (theStart < 0) return false;

    itsReadPos = itsTokenText = 0;
    itsTokenLength = 0;
    itsToken = tokenNull;
    itsQuotesStripped = false;
    itsHasDisplaced = false;
    itsDisplacedChar = 0;
    itsLineStartPosition = theStart;
    itsJoinedLines.clear();
    char* theLine = itsLineBuffer.get();
    std::memcpy(theLine, theBegin, theCount);
    theLine[theCount] = '\0';
    itsLineEnd = static_cast<std::uint32_t>(theCount);
    itsBlocks->take(theCount + 1);
    if (itsLineEnding.empty()) itsLineEnding = "\n";
    itsLastLineEnd[0] = '\n';
    itsLastLineEndLength = 1;
    itsLineEndPosition = theStart + static_cast<std::int64_t>(theCount) + 1;
    ++itsLineNumber;
    itsGapStart = kNoPosition;
    return true;
}

bool qvMasterFileFormatLexer::setReadPosition(std::uint32_t inOffset) {
    const std::uint64_t thePosition = static_cast<std::uint64_t>(itsTokenText) + inOffset;
    if (thePosition > itsLineEnd) return false;
    itsReadPos = static_cast<std::uint32_t>(thePosition);
    return true;
}
