// The bounded XML entry point: the nesting it measures against what TinyXML really builds, texts
// that hide or fake levels the way TinyXML reads them, and the refusal of deep texts.

#include "foundation/qvXMLParse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string repeated(const std::string& inText, std::size_t inCount) {
    std::string theText;
    for (std::size_t i = 0; i < inCount; ++i) theText += inText;
    return theText;
}

}  // namespace

TEST(qvXMLParse, DepthIsWhatTinyXMLBuildsWhereverItsReadingIsOdd) {
    struct Case {
        const char* what;
        std::string text;
        TiXmlEncoding encoding;
        std::size_t depth;
    };
    const std::string theUtf8Swallow = "<a>\xE0<b><c/></a>";
    const std::vector<Case> theCases = {
        {"plain, empty elements count", "<a><b><c/></b><d></d></a>", TIXML_ENCODING_UNKNOWN, 3},
        {"text before end tags", "<a><b>x</b><c>y</c>z</a><d>w</d>", TIXML_ENCODING_UNKNOWN, 2},
        {"markup inside a comment", "<a><!-- <b><c><d> --><e/></a>", TIXML_ENCODING_UNKNOWN, 2},
        {"markup inside CDATA", "<a><![CDATA[<b><c>]]><e/></a>", TIXML_ENCODING_UNKNOWN, 2},
        {"quoted '>' and '/' in attributes", "<a x='>' y=\"/>\" z=u/><b k='<c>'><c/></b>", TIXML_ENCODING_UNKNOWN, 2},
        {"a hexadecimal reference runs to its ';'", "<a>&#x<b><c>x1;<d/></a>", TIXML_ENCODING_UNKNOWN, 2},
        {"a decimal reference too", "<a>&#<b><c>#12;<d/></a>", TIXML_ENCODING_UNKNOWN, 2},
        {"a reference in an attribute", "<a v='&#x'x'>x1;'><b/></a>", TIXML_ENCODING_UNKNOWN, 2},
        {"a declaration reads its quoted values", "<?xml version='>' encoding=\"x>y\"?><a><b/></a>",
         TIXML_ENCODING_UNKNOWN, 2},
        {"declaration-like processing instruction", "<?xml-stylesheet href='a'?><a><b/></a>", TIXML_ENCODING_UNKNOWN, 2},
        {"a doctype ends at its first '>'", "<a><!DOCTYPE x [<!ENTITY e 'v'>]><b/></a>", TIXML_ENCODING_UNKNOWN, 2},
        {"unknown markup", "<a><?pi <b> ?><1x><c/></a>", TIXML_ENCODING_UNKNOWN, 2},
        {"end tags with blanks", "<a><b></b ></a >", TIXML_ENCODING_UNKNOWN, 2},
        {"several top-level elements", "<a/><b><c><d/></c></b>", TIXML_ENCODING_UNKNOWN, 3},
        {"byte order mark, then UTF-8", "\xEF\xBB\xBF" + theUtf8Swallow, TIXML_ENCODING_UNKNOWN, 2},
        {"UTF-8 swallows the '<' after a lead byte", theUtf8Swallow, TIXML_ENCODING_UTF8, 2},
        {"no declaration: one byte at a time", theUtf8Swallow, TIXML_ENCODING_UNKNOWN, 3},
        {"a declaration without encoding makes UTF-8", "<?xml version='1.0'?>" + theUtf8Swallow,
         TIXML_ENCODING_UNKNOWN, 2},
        {"a declaration with another encoding does not", "<?xml version='1.0' encoding='ISO-8859-1'?>" + theUtf8Swallow,
         TIXML_ENCODING_UNKNOWN, 3},
        {"only the first top-level declaration counts",
         "<?xml encoding='latin1'?><?xml encoding='utf-8'?>" + theUtf8Swallow, TIXML_ENCODING_UNKNOWN, 3},
        {"an unterminated attribute", "<a><b x='<c><d>", TIXML_ENCODING_UNKNOWN, 2},
        {"an unterminated comment", "<a><b><!-- <c>", TIXML_ENCODING_UNKNOWN, 2},
        {"a lead byte at the very end", "<a><b>\xF0", TIXML_ENCODING_UTF8, 2},
        {"text before the first element stops the document", "x<a><b/></a>", TIXML_ENCODING_UNKNOWN, 0},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        // TinyXML itself steps past the end of an unterminated text: it reads NULs there.
        const std::string thePadded = theCase.text + std::string(16, '\0');
        TiXmlDocument theDocument;
        theDocument.Parse(thePadded.c_str(), nullptr, theCase.encoding);
        const std::size_t theBuilt = qvXMLUtil::elementDepth(theDocument);
        EXPECT_EQ(theBuilt, theCase.depth) << theDocument.ErrorDesc();
        EXPECT_EQ(qvXMLUtil::nestingDepth(theCase.text, theCase.encoding, 100), theCase.depth);

        TiXmlDocument theBounded;
        EXPECT_EQ(qvXMLUtil::parseDocument(theCase.text, theBounded, theCase.encoding), !theDocument.Error());
        EXPECT_EQ(qvXMLUtil::elementDepth(theBounded), theBuilt);
    }
}

TEST(qvXMLParse, TextsNestedPastTheLimitAreRefusedUnparsed) {
    const std::size_t theLimit = qvXMLUtil::kMaxXMLDepth;
    const std::string theAtLimit = repeated("<e>", theLimit) + repeated("</e>", theLimit);
    TiXmlDocument theDocument;
    ASSERT_TRUE(qvXMLUtil::parseDocument(theAtLimit, theDocument));
    EXPECT_EQ(qvXMLUtil::elementDepth(theDocument), theLimit);

    // Deep enough to overflow the stack of any thread were TinyXML to read it; also where a
    // level hides among others that TinyXML skips.
    for (const std::string& theDeep :
         {repeated("<e>", 200000), repeated("<e a='x'><!-- c --><![CDATA[d]]>&amp;", 200000),
          "<?xml version='1.0'?>" + repeated("<e>\xC3\xA9", 200000), repeated("<e/><e>", theLimit + 1)}) {
        EXPECT_EQ(qvXMLUtil::nestingDepth(theDeep, TIXML_ENCODING_UNKNOWN, theLimit), theLimit + 1);
        TiXmlDocument theRefused;
        theRefused.Parse("<old/>");
        EXPECT_FALSE(qvXMLUtil::parseDocument(theDeep, theRefused));
        EXPECT_TRUE(theRefused.Error());
        EXPECT_EQ(theRefused.FirstChild(), nullptr);
    }

    // What follows a NUL is not read, as TinyXML reads no further.
    const std::string theCut = std::string("<a/>") + '\0' + repeated("<e>", 5000);
    TiXmlDocument theShort;
    EXPECT_TRUE(qvXMLUtil::parseDocument(theCut, theShort));
    EXPECT_EQ(qvXMLUtil::elementDepth(theShort), 1u);
}
