/*
 * Runs the lexer over short in-memory inputs and checks the tokens, texts, line numbers, stream
 * offsets and error texts that come out. The table-driven part turns a whole input into one string
 * through the tokens helper, so a case is just an input, an optional setup and the expected
 * string. The later tests drive a lexer step by step, because each read moves its current token,
 * line buffer and line count, and the checks between reads depend on that order. The last tests
 * cover buffer growth, ownership of the input stream and inputs that are missing or empty.
 */
#include "foundation/qvStreamLexer.h"

#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using LexerSetup = std::function<void(qvCustomStreamLexer&)>;

// The token stream up to the end of input, as "code[text]" items for words and comments and
// bare codes for the rest; a thrown parse error ends it with "!code".
std::string tokens(const std::string& inInput, const LexerSetup& inSetup = {}) {
    // The setup runs between construction and the first read, so its options hold from the first
    // token on.
    qvStreamLexer theLexer(inInput);
    if (inSetup) inSetup(theLexer);
    std::string theResult;
    try {
        // The limit of 50 tokens ends the loop even for a lexer that does not reach the end of
        // input; the string then differs from the expected one instead of the test hanging.
        for (int i = 0; i < 50; ++i) {
            const std::int32_t theToken = theLexer.getNextToken();
            if (!theResult.empty()) theResult += ' ';
            theResult += std::to_string(theToken);
            // The text is a C string, so what is appended stops at the first zero byte.
            if (theToken == tokenWord || theToken == tokenComment) theResult += std::string("[") + theLexer.getTokenText() + "]";
            if (theToken == tokenEndOfFile) break;
        }
    } catch (const qvException& e) {
        // Tokens read before the error stay in the result: "303[a] !1794" means the word a was
        // delivered first and the next read threw.
        theResult += (theResult.empty() ? "!" : " !") + std::to_string(e.getCode());
    }
    return theResult;
}

const LexerSetup kReportLines = [](qvCustomStreamLexer& l) { l.itsReportEndOfLine = true; };
// Character classes are looked up per character, so a setup changes just the entries it names and
// leaves the others at their defaults.
const LexerSetup kHashComments = [](qvCustomStreamLexer& l) { l.itsCharClasses['#'] = qvCustomStreamLexer::kLineComment; };
const LexerSetup kHashCommentsReported = [](qvCustomStreamLexer& l) {
    l.itsCharClasses['#'] = qvCustomStreamLexer::kLineComment;
    l.itsReportComments = true;
};
// Reporting is switched on together with the C comments, otherwise the cases could not see the
// comment text in the result.
const LexerSetup kCComments = [](qvCustomStreamLexer& l) {
    l.itsCComments = true;
    l.itsReportComments = true;
};
const LexerSetup kStripQuotes = [](qvCustomStreamLexer& l) { l.itsStripQuotes = true; };
const LexerSetup kDecimal = [](qvCustomStreamLexer& l) { l.itsDecimalEscapes = true; };
const LexerSetup kNoEscapes = [](qvCustomStreamLexer& l) { l.itsEscapes = false; };
const LexerSetup kComma = [](qvCustomStreamLexer& l) { l.itsCharClasses[','] = qvCustomStreamLexer::kSingleChar; };

struct TokenCase {
    // Printed when a case fails, as the inputs themselves are hard to tell apart in a log.
    const char* name;
    std::string input;
    // Left empty as {} for a lexer with default options; the tokens helper tests for that before
    // calling it.
    LexerSetup setup;
    std::string expected;
};

// In the expected strings 300 is an end of line, 301 the end of input, 302 a comment and 303 a
// word. With end-of-line reporting there is one 300 before the first line and one after each line,
// so "a\n" gives 300 303[a] 300 301. Numeric escapes are taken modulo 256: octal \777 is 511 and
// leaves 255, decimal \300 leaves 44, the comma. In octal \18 the 8 is no octal digit, so the
// result is byte 1 followed by the character 8.
TEST(qvStreamLexerTest, TokenSequences) {
    const TokenCase kCases[] = {
        {"empty input", "", {}, "301"},
        {"empty input counts as one empty line", "", kReportLines, "300 300 301"},
        {"one line", "a\n", {}, "303[a] 301"},
        {"one line reported", "a\n", kReportLines, "300 303[a] 300 301"},
        {"last line without line end", "a", kReportLines, "300 303[a] 300 301"},
        {"empty lines are passed over", "\n\n  a \n\n", {}, "303[a] 301"},
        {"empty last line still reported", "a\n\n", kReportLines, "300 303[a] 300 300 301"},
        {"blanks separate words", " a\tb  c ", {}, "303[a] 303[b] 303[c] 301"},
        {"line comment skipped", "a # b\nc", kHashComments, "303[a] 303[c] 301"},
        {"line comment reported", "a # b\nc", kHashCommentsReported, "303[a] 302[ b] 303[c] 301"},
        {"block comment over lines", "/* x\ny */ z", kCComments, "302[ x\ny ] 303[z] 301"},
        {"block comment must end", "a /* x\ny", kCComments, "303[a] !1794"},
        {"slash-star inside a word", "a/*b", kCComments, "303[a/*b] 301"},
        {"double slash comment", "// c\nd", kCComments, "302[ c] 303[d] 301"},
        {"comment class wins over slashes", "#//x\ny",
         [](qvCustomStreamLexer& l) {
             // Reuses the C comment setup and adds the class on top, so both comment forms are
             // active. The # comes first in the input, which makes the two slashes behind it part
             // of the comment text.
             kCComments(l);
             l.itsCharClasses['#'] = qvCustomStreamLexer::kLineComment;
         },
         "302[//x] 303[y] 301"},
        {"quoted blank keeps quotes", "\"a b\" c", {}, "303[\"a b\"] 303[c] 301"},
        {"quotes stripped", "\"a b\" c", kStripQuotes, "303[a b] 303[c] 301"},
        {"mixed quoted parts", "abc\"d e\"f", {}, "303[abc\"d e\"f] 301"},
        {"quoted line break", "\"a\nb\" c", {}, "303[\"a\nb\"] 303[c] 301"},
        {"unterminated quote", "x \"abc\nd", {}, "303[x] !1795"},
        {"octal escape", "\\101", {}, "303[A] 301"},
        {"octal escape stops at a non-octal digit", "\\18", {}, "303[\0018] 301"},
        {"octal escape modulo 256", "\\777", {}, "303[\xff] 301"},
        {"decimal escape", "\\065", kDecimal, "303[A] 301"},
        {"decimal escape modulo 256", "\\300", kDecimal, "303[,] 301"},
        {"decimal escape needs three digits", "\\06q", kDecimal, "!1812"},
        {"other escaped character", "\\q\\\\\\\"x", {}, "303[q\\\"x] 301"},
        {"escaped blank stays in the word", "a\\ b", {}, "303[a b] 301"},
        {"escapes off", "\\101 \\\"a", kNoEscapes, "303[\\101] 303[\\\"a] 301"},
        {"backslash ends the line", "a\\\nb", {}, "!1812"},
        {"backslash ends the line, escapes off", "a\\\nb", kNoEscapes, "!1812"},
        {"backslash ends a line inside quotes", "\"a\\\nb\"", {}, "!1812"},
        {"single-character token", "a,b", kComma, "303[a] 44 303[b] 301"},
        {"single-character tokens back to back", ",,", kComma, "44 44 301"},
    };
    // One failing case does not stop the others, since EXPECT_EQ lets the loop go on.
    for (const auto& c : kCases) EXPECT_EQ(tokens(c.input, c.setup), c.expected) << c.name;
}

TEST(qvStreamLexerTest, LineEndsCountOneLineEach) {
    const char* kEndings[] = {"\n", "\r", "\r\n", "\n\r"};
    for (const char* theEnding : kEndings) {
        // The input also ends with a line end, so the check after the last token can tell whether
        // an empty fourth line gets counted.
        const std::string theInput = std::string("a") + theEnding + "b" + theEnding + "c" + theEnding;
        qvStreamLexer theLexer(theInput);
        EXPECT_EQ(theLexer.getNextToken(), tokenWord);
        EXPECT_EQ(theLexer.lineNumber(), 1u);
        theLexer.getNextToken();
        EXPECT_STREQ(theLexer.getTokenText(), "b");
        EXPECT_EQ(theLexer.lineNumber(), 2u);
        theLexer.getNextToken();
        EXPECT_EQ(theLexer.lineNumber(), 3u);
        EXPECT_EQ(theLexer.getNextToken(), tokenEndOfFile);
        EXPECT_EQ(theLexer.lineNumber(), 3u) << "no extra line after the last line end";
        EXPECT_EQ(theLexer.lineEnding(), theEnding);
    }
    // The first line end met is the one kept.
    qvStreamLexer theMixed("a\r\nb\nc");
    // The empty body is intended: the loop just drains the input, and the checks below look at the
    // state left at the end.
    while (theMixed.getNextToken() != tokenEndOfFile) {
    }
    EXPECT_EQ(theMixed.lineEnding(), "\r\n");
    EXPECT_EQ(theMixed.lineNumber(), 3u);
    EXPECT_EQ(theMixed.getNextToken(), tokenEndOfFile) << "the end repeats";
}

TEST(qvStreamLexerTest, ParseErrorTexts) {
    struct ErrorCase {
        std::string input;
        LexerSetup setup;
        qvErrorCode code;
        std::string text;
    };
    const ErrorCase kCases[] = {
        {"\"abc", {}, 1795, "Error in file \"in.conf\" line 1. Expected \"\"\" got \"<nul>\" ."},
        {"a /* b", kCComments, 1794, "Error in file \"in.conf\" line 1. Unterminated comments."},
        {"a\n\\", {}, 1812, "Error in file \"in.conf\" line 2. Incorrect format."},
    };
    for (const auto& c : kCases) {
        std::istringstream theStream(c.input);
        qvStreamLexer theLexer;
        // Passing false leaves the stream with the caller. It is a local object here, declared
        // before the lexer so that it is destroyed after it.
        theLexer.setStream(&theStream, "in.conf", false);
        if (c.setup) c.setup(theLexer);
        try {
            while (theLexer.getNextToken() != tokenEndOfFile) {
            }
            // Reaching the end of input without an exception is a failure too; without this line a
            // lexer that accepted the input would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.input;
        } catch (const qvException& e) {
            EXPECT_EQ(e.getCode(), c.code);
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_EQ(e.errorMessage.getParam('f'), "in.conf");
        }
    }
}

TEST(qvStreamLexerTest, ExpectationsNameTheToken) {
    // One input serves all the steps below, and each expectation consumes one token even when it
    // throws. That is why the word x is gone after the failed integer check and the next call
    // meets the word made of byte 1 and y.
    qvStreamLexer theLexer("Zone 12 x \x01y ,");
    theLexer.itsCharClasses[','] = qvCustomStreamLexer::kSingleChar;
    // Keywords are compared without regard to case, both here and in tokenIs, which looks at the
    // current token without reading on.
    EXPECT_TRUE(theLexer.expectNextKeyword("zONE"));
    EXPECT_TRUE(theLexer.tokenIs("zone"));
    theLexer.expectNextInteger();
    EXPECT_EQ(theLexer.getTokenInteger(), 12);
    try {
        // The file name in the message is empty because the lexer was built from a string and
        // given no name.
        theLexer.expectNextInteger();
        FAIL();
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 1810);
        EXPECT_EQ(std::string(e.what()), "Error in file \"\" line 1. Expected integer value.");
    }
    try {
        theLexer.expectNextKeyword("view");
        FAIL();
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 1795);
        EXPECT_EQ(std::string(e.what()), "Error in file \"\" line 1. Expected \"view\" got \".y\" .") << "control bytes shown as dots";
    }
    try {
        // The comma was made a single-character token above, so it arrives with its own character
        // code and not as a word.
        theLexer.expectNextWord();
        FAIL();
    } catch (const qvException& e) {
        EXPECT_EQ(std::string(e.what()), "Error in file \"\" line 1. Unexpected token \",\".");
    }
    try {
        // The caller supplies the code and the message pattern. In the result $f has become the
        // file name, $l the line, $e the expected token and $t the one that was read.
        theLexer.expectNextToken(';', 1795, "Error in file \"$f\" line $l. Expected \"$e\" got \"$t\" .");
        FAIL();
    } catch (const qvException& e) {
        EXPECT_EQ(std::string(e.what()), "Error in file \"\" line 1. Expected \";\" got \"<eof>\" .");
    }
    // The end of input repeats on further reads, so it can still be matched after the failed call.
    // The return value tells which of the two accepted tokens was found.
    EXPECT_EQ(theLexer.expectNextTokenOf(tokenEndOfFile, ';', 1, "x"), tokenEndOfFile);
}

TEST(qvStreamLexerTest, TokenNames) {
    qvStreamLexer theLexer;
    // The end and comment codes have names in angle brackets, while 303, the word code, is shown
    // as a number. Of the character codes 65 gives its character, whereas the control code 7 and
    // 200, above the ASCII range, are shown as digits.
    const std::pair<std::int32_t, const char*> kNames[] = {
        {0, "<nul>"}, {300, "<eol>"}, {301, "<eof>"}, {302, "<comment>"}, {65, "A"},
        {7, "7"},     {303, "303"},   {1122, "1122"}, {-4, "-4"},         {200, "200"},
    };
    for (const auto& [theCode, theName] : kNames) EXPECT_STREQ(theLexer.tokenName(theCode), theName) << theCode;
}

TEST(qvStreamLexerTest, DisplacedCharacterAndTheTextAround) {
    // Asking for the token text puts a terminator over the character behind the token and keeps
    // that character aside. Reads that look past the token must still see the original character,
    // and the next token must start from the restored line.
    qvStreamLexer theLexer("abc   \n\"q r\"   \nx  y\n\"s\"  ");
    theLexer.getNextToken();
    // Asked once before the text is fetched and again after it, so both states of the buffer are
    // covered.
    EXPECT_TRUE(theLexer.onlyBlanksRemain());
    EXPECT_STREQ(theLexer.getTokenText(), "abc");
    EXPECT_STREQ(theLexer.getTokenText(), "abc") << "a second call returns the same text";
    EXPECT_EQ(theLexer.peekChar(), ' ') << "the displaced blank";
    EXPECT_TRUE(theLexer.onlyBlanksRemain()) << "also with the blank behind abc displaced";

    theLexer.getNextToken();
    EXPECT_TRUE(theLexer.isQuoted());
    EXPECT_STREQ(theLexer.getTokenText(), "\"q r\"");
    EXPECT_TRUE(theLexer.isQuoted()) << "still quoted once its text is terminated";

    theLexer.getNextToken();
    EXPECT_STREQ(theLexer.getTokenText(), "x");
    EXPECT_FALSE(theLexer.onlyBlanksRemain());
    EXPECT_FALSE(theLexer.isQuoted());
    theLexer.getNextToken();
    EXPECT_STREQ(theLexer.getTokenText(), "y") << "the displaced character went back in place";

    // Options may change between tokens: the new value applies from the next read, here to the
    // quoted s on the last line.
    theLexer.itsStripQuotes = true;
    theLexer.getNextToken();
    EXPECT_STREQ(theLexer.getTokenText(), "s");
    EXPECT_TRUE(theLexer.isQuoted());
    EXPECT_TRUE(theLexer.onlyBlanksRemain()) << "the stripped closing quote is part of the token";
    EXPECT_EQ(theLexer.getNextToken(), tokenEndOfFile);
}

TEST(qvStreamLexerTest, PositionsOfLinesAndGaps) {
    qvStreamLexer theLexer("ab\ncd  ef\ngh");
    theLexer.getNextToken();
    EXPECT_EQ(theLexer.lineStartPosition(), 0);
    EXPECT_EQ(theLexer.lineEndPosition(), 3);
    theLexer.getNextToken();
    EXPECT_EQ(theLexer.lineStartPosition(), 3);
    EXPECT_EQ(theLexer.lineEndPosition(), 10);
    EXPECT_EQ(theLexer.gapStart(), 0u) << "the blank run of a fresh line starts at its beginning";
    theLexer.getNextToken();
    // The gap is counted within the line: cd takes indexes 0 and 1, so the blanks before ef begin
    // at 2. The next check turns a buffer position into an input offset instead, which is 3 + 4 =
    // 7.
    EXPECT_EQ(theLexer.gapStart(), 2u);
    EXPECT_EQ(theLexer.streamOffset(theLexer.tokenTextPosition()), 7);
    theLexer.getNextToken();
    EXPECT_EQ(theLexer.lineEndPosition(), -1) << "input ended inside the line";
    EXPECT_EQ(theLexer.getInputSize(), 12u);
    EXPECT_EQ(theLexer.getInputPosition(), 12);
}

TEST(qvStreamLexerTest, PositionsAfterJoinedLines) {
    // A quoted word and a block comment over CR LF line ends: every joined line keeps its offset.
    qvStreamLexer theLexer("a \"b\r\nc\" /* x\r\n\r\n y */ d\r\ne");
    theLexer.itsCComments = true;
    theLexer.getNextToken();
    theLexer.getNextToken();
    EXPECT_STREQ(theLexer.getTokenText(), "\"b\nc\"");
    EXPECT_EQ(theLexer.streamOffset(theLexer.tokenTextPosition()), 2);
    theLexer.getNextToken();
    EXPECT_STREQ(theLexer.getTokenText(), "d");
    EXPECT_EQ(theLexer.streamOffset(theLexer.tokenTextPosition()), 23);
    // The joined lines form one buffered line, yet the physical start is that of the input line
    // holding d, which begins with the blank before y.
    EXPECT_EQ(theLexer.streamOffset(theLexer.physicalLineStart(theLexer.tokenTextPosition())), 17);
    EXPECT_EQ(theLexer.lineEndPosition(), 26);
    theLexer.getNextToken();
    EXPECT_EQ(theLexer.streamOffset(theLexer.tokenTextPosition()), 26) << "a fresh line starts over";

    // Line ends kept as they were: the same offsets, the bytes of the input in the word.
    qvStreamLexer theKept("a \"b\r\nc\n\rd\re\" /* x\r\n\r\n y */ f\r\ng");
    theKept.itsCComments = true;
    theKept.itsKeepLineEnds = true;
    theKept.getNextToken();
    theKept.getNextToken();
    EXPECT_STREQ(theKept.getTokenText(), "\"b\r\nc\n\rd\re\"");
    EXPECT_EQ(theKept.streamOffset(theKept.tokenTextPosition()), 2);
    theKept.getNextToken();
    EXPECT_STREQ(theKept.getTokenText(), "f");
    EXPECT_EQ(theKept.streamOffset(theKept.tokenTextPosition()), 28);
    EXPECT_EQ(theKept.lineEndPosition(), 31);
    EXPECT_EQ(theKept.lineNumber(), 6u);
}

TEST(qvStreamLexerTest, RestOfLineAndSkipping) {
    qvStreamLexer theLexer("key  value with\tblanks \nnext a\\x  yz\nlast one\nz");
    theLexer.getNextToken();
    // The rest of the line starts with the current token and not behind it, so value is read first
    // and then appears again at the head of the result, followed by the original tab and trailing
    // blank.
    theLexer.getNextToken();
    std::string theRest;
    theLexer.getRestOfLine(theRest);
    EXPECT_EQ(theRest, "value with\tblanks ");
    EXPECT_EQ(theLexer.currToken(), tokenEndOfLine);
    EXPECT_FALSE(theLexer.itsReportEndOfLine) << "reporting restored";

    theLexer.getNextToken();
    theLexer.getNextToken();
    // The escape takes three input characters but yields two, and the rest of the line must
    // continue directly behind the shortened word.
    EXPECT_STREQ(theLexer.getTokenText(), "ax");
    theLexer.getRestOfLine(theRest);
    EXPECT_EQ(theRest, "ax  yz") << "no stale bytes of the escape";

    theLexer.getNextToken();
    theLexer.skipToEndOfLine();
    EXPECT_EQ(theLexer.currToken(), tokenEndOfLine);
    EXPECT_FALSE(theLexer.itsReportEndOfLine);
    // Calling it again at an end of line must not read on, or the line holding z would be lost.
    theLexer.skipToEndOfLine();
    EXPECT_EQ(theLexer.currToken(), tokenEndOfLine) << "nothing read at an end of line";
    theLexer.getNextToken();
    EXPECT_STREQ(theLexer.getTokenText(), "z");
    // The last line has no line end in the input but is still closed with an end-of-line token.
    // The call after it finds no further line, so it returns an empty text and the end of input.
    theLexer.getRestOfLine(theRest);
    EXPECT_EQ(theRest, "z");
    EXPECT_EQ(theLexer.currToken(), tokenEndOfLine);
    theLexer.getRestOfLine(theRest);
    EXPECT_EQ(theRest, "");
    EXPECT_EQ(theLexer.currToken(), tokenEndOfFile);

    // Reporting is restored also when an error passes through.
    qvStreamLexer theFaulty("a \"open");
    // The quote that is opened and not closed makes the skip throw halfway, while the end-of-line
    // reporting it needs is switched on.
    theFaulty.getNextToken();
    EXPECT_THROW(theFaulty.skipToEndOfLine(), qvException);
    EXPECT_FALSE(theFaulty.itsReportEndOfLine);
}

TEST(qvStreamLexerTest, CharacterReads) {
    // With reporting on, the first token is the end of line before the first line. No word has
    // been taken from the line yet, so character reads begin at its first character.
    qvStreamLexer theLexer("ab");
    theLexer.itsReportEndOfLine = true;
    ASSERT_EQ(theLexer.getNextToken(), tokenEndOfLine);
    EXPECT_EQ(theLexer.readChar(), 'a');
    // A character read this way becomes the token text, while peekChar leaves the position where
    // it is.
    EXPECT_STREQ(theLexer.getTokenText(), "a");
    EXPECT_EQ(theLexer.peekChar(), 'b');
    EXPECT_EQ(theLexer.readChar(), 'b');
    EXPECT_EQ(theLexer.readChar(), 0) << "end of the buffered text";
}

TEST(qvStreamLexerTest, LongLineGrowsTheBuffer) {
    // The first line needs 25000 + 2 + 25000 bytes, more than 10240, so the buffer has to grow
    // twice: 1024, 10240, 102400. The quoted word then joins the second line to the first, about
    // 75000 bytes, which still fits.
    const std::string theWord(25000, 'w');
    qvStreamLexer theLexer(theWord + " \"" + theWord + "\n" + theWord + "\"");
    ASSERT_EQ(theLexer.getNextToken(), tokenWord);
    EXPECT_EQ(std::string(theLexer.getTokenText()), theWord);
    EXPECT_EQ(theLexer.lineBufferSize(), 102400u) << "1024, then tenfold";
    ASSERT_EQ(theLexer.getNextToken(), tokenWord);
    EXPECT_EQ(std::string(theLexer.getTokenText()), "\"" + theWord + "\n" + theWord + "\"");
    EXPECT_EQ(theLexer.getNextToken(), tokenEndOfFile);
}

TEST(qvStreamLexerTest, Inputs) {
    // A null text is refused while the lexer is constructed, not at the first read.
    EXPECT_THROW(qvStreamLexer(static_cast<const char*>(nullptr)), std::logic_error);

    std::istringstream theCallerStream("one\ntwo");
    {
        // Built from a reference, the lexer does not own the stream. The read of two further down
        // also needs the lexer to have taken no more than the first line out of it.
        qvStreamLexer theLexer(theCallerStream);
        EXPECT_FALSE(theLexer.ownsStream());
        theLexer.getNextToken();
        EXPECT_STREQ(theLexer.getTokenText(), "one");
    }
    std::string theNext;
    theCallerStream >> theNext;
    EXPECT_EQ(theNext, "two") << "the caller's stream outlives the lexer";

    // A new input starts over; options and classes stay.
    struct Watched : std::istringstream {
        // The flag is held by reference and set in the destructor, so the deletion can still be
        // seen when the object is gone. The flag therefore has to outlive the stream.
        explicit Watched(const char* t, bool& gone) : std::istringstream(t), itsGone(gone) {}
        ~Watched() override { itsGone = true; }
        bool& itsGone;
    };
    bool theGone = false;
    qvStreamLexer theLexer;
    theLexer.itsCharClasses[','] = qvCustomStreamLexer::kSingleChar;
    // With true the lexer takes over the stream and deletes it when another one is set, so the
    // pointer must come from new and must not be deleted here.
    theLexer.setStream(new Watched("a,b", theGone), "first", true);
    theLexer.getNextToken();
    theLexer.getNextToken();
    EXPECT_EQ(theLexer.currToken(), ',');
    // This form takes no name, so the old name first must not survive. Line number and current
    // token go back to their starting values until the next read.
    theLexer.setStream(new std::istringstream("c,d"), true);
    EXPECT_TRUE(theGone) << "an owned input is deleted when replaced";
    EXPECT_EQ(theLexer.fileName(), "");
    EXPECT_EQ(theLexer.lineNumber(), 0u);
    EXPECT_EQ(theLexer.currToken(), tokenNull);
    theLexer.getNextToken();
    // The comma is still a single-character token, which shows that the character classes outlast
    // a change of input.
    EXPECT_EQ(theLexer.getNextToken(), ',');

    // A file that could not be opened is at its end at once.
    theLexer.setStream(new std::ifstream("/nonexistent/file", std::ios::binary), "/nonexistent/file", true);
    EXPECT_EQ(theLexer.getNextToken(), tokenEndOfFile);
    qvStreamLexer theEmpty;
    // A lexer that was given no stream at all behaves like one with an empty input.
    EXPECT_EQ(theEmpty.getNextToken(), tokenEndOfFile);
    EXPECT_EQ(theEmpty.getInputSize(), 0u);
}

}  // namespace
