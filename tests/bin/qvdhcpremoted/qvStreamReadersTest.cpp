#include "qvStreamReaders.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(qvStreamReaders, LineEndsOfEveryKind) {
    // CR LF and LF CR end one line, LF LF two; a last line without its end comes back false.
    std::istringstream theInput(std::string("a\r\nb\n\nc"));
    std::string theLine;
    std::vector<std::string> theLines;
    while (readLine(theInput, theLine)) theLines.push_back(theLine);
    EXPECT_EQ(theLines, (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(theLine, "c");

    std::istringstream theMixed(std::string("x\n\ry\r\rz\n"));
    theLines.clear();
    while (readLine(theMixed, theLine)) theLines.push_back(theLine);
    EXPECT_EQ(theLines, (std::vector<std::string>{"x", "y", "", "z"}));

    std::istringstream theLong("abcdef\n");
    EXPECT_TRUE(readLine(theLong, theLine, 4));
    EXPECT_EQ(theLine, "abcd");
    EXPECT_TRUE(readLine(theLong, theLine));
    EXPECT_EQ(theLine, "ef");
}

TEST(qvStreamReaders, SkippingToALineAndReadingAfterAKey) {
    std::istringstream theInput("ok\n  %Invalid input\n");
    ASSERT_TRUE(skipToLineStartingWith(theInput, "%"));
    std::string theRest;
    std::getline(theInput, theRest);
    EXPECT_EQ(theRest, "Invalid input");

    std::istringstream theMissing("ok\nfine\n");
    EXPECT_FALSE(skipToLineStartingWith(theMissing, "%"));

    std::istringstream theKeys("Name: x\nLEASES = 0x1f rest\nHost : alpha beta\n");
    int theNumber = 0;
    EXPECT_TRUE(readNumberAfter(theKeys, "leases", '=', theNumber, true));
    EXPECT_EQ(theNumber, 31);
    std::string theWord;
    EXPECT_TRUE(readWordAfter(theKeys, "host", ':', theWord));
    EXPECT_EQ(theWord, "alpha");

    std::istringstream theText("AbC");
    EXPECT_TRUE(matchText(theText, "ab", false));
    EXPECT_EQ(theText.peek(), 'C');
    std::istringstream theCase("AbC");
    EXPECT_FALSE(matchText(theCase, "ab", true));
}

TEST(qvStreamReaders, TokensKeepTheirQuotes) {
    std::istringstream theInput("  one \"two words\"\tthree\nfour");
    std::string theToken;
    std::vector<std::string> theTokens;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(readToken(theInput, theToken));
        theTokens.push_back(theToken);
    }
    EXPECT_EQ(theTokens, (std::vector<std::string>{"one", "\"two words\"", "three\nfour"}));
    std::istringstream theOpen("\"never closed");
    EXPECT_FALSE(readToken(theOpen, theToken));
    std::istringstream theEmpty("   ");
    EXPECT_TRUE(readToken(theEmpty, theToken));
    EXPECT_EQ(theToken, "");
}

}  // namespace
