/*
 * Configures the general stream lexer once, in the constructor, and leaves the scanning to it; the
 * override only shortens a finished comment token.
 */
#include "parser/qvISCLexer.h"

qvISCLexer::qvISCLexer() {
    for (const char c : {'{', '}', ';', ','}) itsCharClasses[static_cast<unsigned char>(c)] = kSingleChar;
    itsCharClasses[static_cast<unsigned char>('#')] = kLineComment;
    itsReportComments = true;
    itsEscapes = false;
    itsStripQuotes = false;
    itsCComments = false;
    itsReportEndOfLine = false;
    itsReturnEndsLine = false;
    itsCharClasses[static_cast<unsigned char>('\r')] = kBlank;
}

std::int32_t qvISCLexer::getNextToken() {
    const std::int32_t theToken = qvCustomStreamLexer::getNextToken();
    // The length test keeps itsTokenLength from wrapping below zero, and the comment must reach
    // the line end for the '\r' to be its own.
    if (theToken == tokenComment && itsTokenLength > 0 && itsTokenText + itsTokenLength == itsLineEnd &&
        itsLineBuffer[itsLineEnd - 1] == '\r')
        --itsTokenLength;
    return theToken;
}
