#pragma once
// The table-driven tokenizer under every text reader of the system: zone files, named.conf,
// the DHCP server's files and many short texts. It reads its input one line at a time into a
// buffer of its own and hands out words, single-character tokens, comments, ends of line and
// the end of input. Word texts are decoded in place and terminated by displacing one
// character, so reading a token copies nothing.

#include "foundation/qvMessage.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Token codes. 1-255 are single-character tokens (the character's unsigned byte value);
// keyword tables map words to codes from 1000 up, the lexer never produces those.
inline constexpr std::int32_t tokenNull = 0;
inline constexpr std::int32_t tokenEndOfLine = 300;
inline constexpr std::int32_t tokenEndOfFile = 301;
inline constexpr std::int32_t tokenComment = 302;
inline constexpr std::int32_t tokenWord = 303;

class qvCustomStreamLexer {
public:
    // Bits of a character class byte; a byte without any bit is a word character.
    static constexpr unsigned char kBlank = 1;
    static constexpr unsigned char kLineComment = 2;
    static constexpr unsigned char kSingleChar = 4;
    // A buffer position that stands for "none".
    static constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;

    qvCustomStreamLexer();
    virtual ~qvCustomStreamLexer();
    qvCustomStreamLexer(const qvCustomStreamLexer&) = delete;
    qvCustomStreamLexer& operator=(const qvCustomStreamLexer&) = delete;

    // Attaches an input and starts reading it from the beginning; a previous input that the
    // lexer owned is deleted. Options and character classes stay as they are.
    virtual void setStream(std::istream* inStream, const std::string& inFileName, bool inOwned);
    virtual void setStream(std::istream* inStream, bool inOwned);
    // Reads the next token and returns its code.
    virtual std::int32_t getNextToken();
    // The current token's NUL-terminated text, valid until the next token is read.
    virtual const char* getTokenText();
    // Display text of a token code; it lives in a per-thread buffer that the next call on the
    // same thread overwrites.
    virtual const char* tokenName(std::int32_t inCode);

    // Clears the reading state (line count, buffer, positions, end flag) of the current input.
    void reset();

    std::int32_t currToken() const { return itsToken; }
    bool tokenIs(std::string_view inWord);
    void skipToEndOfLine();
    // The rest of the current line from the current token on; then reads the next token with
    // end-of-line reporting on for that one read.
    void getRestOfLine(std::string& outText);
    std::int32_t getTokenInteger();
    bool isInteger();
    bool onlyBlanksRemain() const;
    bool isQuoted() const;
    char peekChar() const;
    std::int32_t readChar();
    void skipBlanks();
    char restoreDisplacedChar();
    // The word part of getTokenText, for callers that know the token is a word or a comment.
    const char* terminateToken();
    std::uint32_t getInputSize() const;
    std::int64_t getInputPosition() const;

    void expectToken(std::int32_t inCode, qvErrorCode inError, const char* inTemplate);
    void expectNextToken(std::int32_t inCode, qvErrorCode inError, const char* inTemplate);
    void expectTokenOf(std::int32_t inCode1, std::int32_t inCode2, qvErrorCode inError, const char* inTemplate);
    std::int32_t expectNextTokenOf(std::int32_t inCode1, std::int32_t inCode2, qvErrorCode inError,
                                   const char* inTemplate);
    void expectWord();
    void expectNextWord();
    void expectKeyword(std::string_view inWord);
    bool expectNextKeyword(std::string_view inWord);
    void expectInteger();
    void expectNextInteger();

    // Parse errors "Error in file \"$f\" line $l. …" with the current token as $t and the
    // expected text (or the display text of the expected code) as $e.
    [[noreturn]] void raiseError(qvErrorCode inCode, const char* inTemplate, std::int32_t inExpectedToken);
    [[noreturn]] void raiseError(qvErrorCode inCode, const char* inTemplate, const char* inExpected);

    // Reading state, for parsers that report positions or patch their input in place.
    const std::string& fileName() const { return itsFileName; }
    std::istream* stream() const { return itsStream; }
    bool ownsStream() const { return itsStream != nullptr && itsOwnedStream.get() == itsStream; }
    std::uint32_t lineNumber() const { return itsLineNumber; }
    bool atEnd() const { return itsAtEnd; }
    const char* lineBuffer() const { return itsLineBuffer.get(); }
    std::uint32_t lineBufferSize() const { return itsLineBufferSize; }
    std::uint32_t readPosition() const { return itsReadPos; }
    std::uint32_t lineEnd() const { return itsLineEnd; }
    std::uint32_t tokenTextPosition() const { return itsTokenText; }
    std::uint32_t tokenLength() const { return itsTokenLength; }
    const std::string& commentIntroducer() const { return itsCommentIntroducer; }
    std::int64_t lineStartPosition() const { return itsLineStartPosition; }
    // -1 when the input ended in the middle of the last line read.
    std::int64_t lineEndPosition() const { return itsLineEndPosition; }
    // kNoPosition right after a line has been read.
    std::uint32_t gapStart() const { return itsGapStart; }
    const std::string& lineEnding() const { return itsLineEnding; }
    char displacedChar() const { return itsHasDisplaced ? static_cast<char>(itsDisplacedChar) : '\0'; }
    // The stream offset of a position in the line buffer. A quoted string or block comment that
    // runs on joins several physical lines with one '\n' each, whatever their line ends were
    // (with itsKeepLineEnds, with each line end as the input has it), so every joined line keeps
    // its own start offset.
    std::int64_t streamOffset(std::uint32_t inPosition) const;
    // The buffer position where the physical line holding the position begins.
    std::uint32_t physicalLineStart(std::uint32_t inPosition) const;

    // Options; callers set them directly, also between tokens.
    bool itsReportEndOfLine = false;
    bool itsReportComments = false;
    bool itsCComments = false;
    bool itsEscapes = true;
    bool itsStripQuotes = false;
    bool itsDecimalEscapes = false;
    // A quoted string or block comment that runs on keeps each line end as the input has it
    // (a CR LF stays two bytes) rather than one '\n': for formats whose servers keep the bytes.
    bool itsKeepLineEnds = false;
    // A lone '\r' ends a line as '\n' and "\r\n" do; off, only '\n' does, and a '\r' stays in
    // the line as a character of its class.
    bool itsReturnEndsLine = true;
    std::int32_t itsQuoteChar = '"';
    // One class byte per character value; assigning a byte replaces its bits.
    unsigned char itsCharClasses[256];

protected:
    // Loads the next physical line: a fresh read replaces the buffered text, a continuation
    // appends the line after a '\n' (a quoted string or block comment running on). False at
    // the end of input, with the buffer left empty.
    bool readLine(bool inFresh);
    bool isBlank(char inChar) const { return (itsCharClasses[static_cast<unsigned char>(inChar)] & kBlank) != 0; }
    // Pieces of getNextToken for lexers of particular formats that read some tokens themselves.
    void putBackDisplaced();
    void skipBlankRun();
    // A word from the read position (the token text already set there); returns tokenWord.
    std::int32_t scanWord();
    // A "/*" comment from the read position, possibly over several lines.
    void scanBlockComment();

    std::string itsFileName;
    std::istream* itsStream = nullptr;
    std::unique_ptr<char[]> itsLineBuffer;
    std::uint32_t itsLineBufferSize = 0;
    std::uint32_t itsReadPos = 0;
    std::uint32_t itsLineEnd = 0;
    std::int32_t itsToken = tokenNull;
    std::uint32_t itsTokenText = 0;
    std::uint32_t itsTokenLength = 0;
    std::string itsCommentIntroducer;
    std::uint32_t itsLineNumber = 0;
    bool itsAtEnd = false;
    std::int64_t itsLineStartPosition = 0;
    std::int64_t itsLineEndPosition = 0;
    std::uint32_t itsGapStart = kNoPosition;
    std::string itsLineEnding;
    // The line end of the last physical line read, for a line joined after it; empty when that
    // line ended with the input.
    char itsLastLineEnd[2] = {'\n', '\n'};
    std::uint32_t itsLastLineEndLength = 0;
    // (buffer position, stream offset) of each physical line joined to the buffered one.
    std::vector<std::pair<std::uint32_t, std::int64_t>> itsJoinedLines;
    std::int32_t itsDisplacedChar = 0;
    // Whether a character is displaced; the displaced character itself may be a NUL.
    bool itsHasDisplaced = false;
    // getTokenText took a pair of quotes off the current token.
    bool itsQuotesStripped = false;

private:
    void growBuffer();
    void appendChar(char inChar);
    // The stream the lexer deletes when it is replaced and when the lexer goes; null when the
    // caller owns itsStream.
    std::unique_ptr<std::istream> itsOwnedStream;
};
