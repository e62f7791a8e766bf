#pragma once
// The tokenizer of zone master files: ";" starts a comment, and "(" … ")" join several lines
// into one logical line. The parentheses never reach the parser; while one is open no end of
// line is reported, and the comments met at the first level are queued so that the parser can
// keep a comment written inside a multi-line record.

#include "foundation/qvCustomStreamLexer.h"

#include <cstdint>
#include <deque>
#include <streambuf>
#include <string>

class qvBlockStreamBuffer;

class qvMasterFileFormatLexer : public qvCustomStreamLexer {
public:
    qvMasterFileFormatLexer();
    ~qvMasterFileFormatLexer() override;

    // A new input starts outside parentheses with an empty comment queue.
    void setStream(std::istream* inStream, const std::string& inFileName, bool inOwned) override;
    using qvCustomStreamLexer::setStream;
    std::int32_t getNextToken() final;

    // Moves the read position to the current token's text plus the offset when that lies
    // within the buffered text; false (nothing moved) otherwise.
    bool setReadPosition(std::uint32_t inOffset);
    // Counts the lines of a new input on from a line number: the input continues another.
    void continueAfterLine(std::uint32_t inLine) { itsLineNumber = inLine; }
    // Whether an end of line has just been read together with the whole next line, of which
    // nothing has been taken yet.
    bool atFreshLine() const {
        return itsToken == tokenEndOfLine && itsReadPos == 0 && itsJoinedLines.empty() && !itsHasDisplaced &&
               itsLineEndPosition >= 0;
    }
    // Whether the current token is a word cut by the fast path: it holds no escape or NUL, so
    // its text is exactly its length long.
    bool isPlainWord() const {
        return itsToken == tokenWord && itsPlainWordAt == itsTokenText && !itsQuotesStripped;
    }

    bool itsInParentheses = false;
    std::int32_t itsDepth = 0;
    // Comments read at depth 1, each as its introducer followed by its text.
    std::deque<std::string> itsPendingComments;
    // The text of the token in front of the outermost "(".
    std::string itsTextBeforeParenthesis;
    // Whether that token was a word: a "(" that opens a line has no owner in front of it.
    bool itsWordBeforeParenthesis = false;
    // While set, comments at depth 1 are dropped instead of queued (SOA data).
    bool itsHoldComments = false;

private:
    // One token, through the fast path where it applies.
    [[gnu::always_inline]] inline std::int32_t scanToken();
    // Reads the next line as a fresh one when it is plain; false, with nothing changed, when
    // the general reader has to.
    bool readPlainLine();

    // The token position of the last word the fast path cut; kNoPosition when the last token
    // came from elsewhere.
    std::uint32_t itsPlainWordAt = kNoPosition;
    // The stream buffer last looked at, and it as a block buffer (null when it is not one).
    std::streambuf* itsCheckedBuffer = nullptr;
    qvBlockStreamBuffer* itsBlocks = nullptr;
};
