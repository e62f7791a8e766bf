#include "parser/qvMasterFileFormatLexer.h"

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
        const std::int32_t theToken = qvCustomStreamLexer::getNextToken();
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

bool qvMasterFileFormatLexer::setReadPosition(std::uint32_t inOffset) {
    const std::uint64_t thePosition = static_cast<std::uint64_t>(itsTokenText) + inOffset;
    if (thePosition > itsLineEnd) return false;
    itsReadPos = static_cast<std::uint32_t>(thePosition);
    return true;
}
