// The script's answer read piece by piece against the same text converted at once by
// qvXMLUtil::jsonToXml: the same answers accepted and refused, the same tree, and in the
// streaming form the same records and the same "error" element, however the text is cut.

#include "generic/tyScriptAnswerReader.h"

#include "foundation/qvXMLJson.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::string printed(const TiXmlNode& inNode) {
    TiXmlPrinter thePrinter;
    thePrinter.SetIndent("");
    thePrinter.SetLineBreak("|");
    inNode.Accept(&thePrinter);
    return thePrinter.Str();
}

// What a reading gives: whether the text was one object, and the tree or the records and error.
struct Reading {
    bool itsGood = false;
    std::string itsTree;
    std::vector<std::string> itsItems;
    std::string itsError;
    bool operator==(const Reading& inOther) const {
        return itsGood == inOther.itsGood && itsTree == inOther.itsTree && itsItems == inOther.itsItems &&
               itsError == inOther.itsError;
    }
};

std::ostream& operator<<(std::ostream& ioStream, const Reading& inReading) {
    ioStream << (inReading.itsGood ? "good " : "refused ") << inReading.itsTree << " items[";
    for (const std::string& i : inReading.itsItems) ioStream << i << ";";
    return ioStream << "] error " << inReading.itsError;
}

std::string firstError(const TiXmlDocument& inDocument) {
    const TiXmlElement* theError = inDocument.FirstChildElement("error");
    return theError != nullptr ? printed(*theError) : "";
}

Reading converted(const std::string& inText, bool inStreaming) {
    TiXmlDocument theDocument;
    Reading theReading;
    theReading.itsGood = qvXMLUtil::jsonToXml(inText.c_str(), &theDocument, true, false);
    if (!inStreaming) {
        theReading.itsTree = printed(theDocument);
        return theReading;
    }
    if (!theReading.itsGood) return theReading;
    const TiXmlElement* theResult = theDocument.FirstChildElement("result");
    const TiXmlElement* theRecords = theResult != nullptr ? theResult->FirstChildElement("dnsRecords") : nullptr;
    if (theRecords != nullptr)
        for (const TiXmlElement* e = theRecords->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
            theReading.itsItems.push_back(printed(*e));
    theReading.itsError = firstError(theDocument);
    return theReading;
}

// The text fed in pieces that end after the given offsets.
Reading streamed(const std::string& inText, bool inStreaming, const std::vector<std::size_t>& inCuts) {
    TiXmlDocument theDocument;
    Reading theReading;
    std::unique_ptr<tyScriptAnswerReader> theReader;
    if (inStreaming)
        theReader = std::make_unique<tyScriptAnswerReader>(
            theDocument, [&](const TiXmlElement& inItem) { theReading.itsItems.push_back(printed(inItem)); });
    else
        theReader = std::make_unique<tyScriptAnswerReader>(theDocument);
    std::size_t theStart = 0;
    for (std::size_t theCut : inCuts) {
        theReader->feed(inText.data() + theStart, theCut - theStart);
        theStart = theCut;
    }
    theReader->feed(inText.data() + theStart, inText.size() - theStart);
    theReading.itsGood = theReader->finish();
    if (!inStreaming) {
        theReading.itsTree = printed(theDocument);
    } else if (!theReading.itsGood) {
        theReading.itsItems.clear();  // a refused answer's records are never used
    } else {
        theReading.itsError = firstError(theDocument);
    }
    return theReading;
}

std::string nested(const std::string& inOpen, const std::string& inClose, int inCount) {
    std::string theText = "{\"result\":{\"dnsRecords\":[{\"name\":\"deep\",\"data\":";
    for (int i = 0; i < inCount; ++i) theText += inOpen;
    theText += "\"x\"";
    for (int i = 0; i < inCount; ++i) theText += inClose;
    return theText + "}]}}";
}

}  // namespace

TEST(tyScriptAnswerReader, ReadsInPiecesAsTheWholeTextIsConverted) {
    const std::vector<std::string> theTexts = {
        // Answers as scripts write them.
        R"({"result": {"dnsRecords": [{"name": "www", "type": "A", "ttl": "60", "data": "192.0.2.1", "comment": ""},
            {"name": "mail", "type": "MX", "data": "10\tmx.gen.test."}]}})",
        R"({"result":{"views":["b","a",""]}})",
        "{\"result\":{\"zones\":[{\"name\":\"z.test\",\"dynamic\":null,\"serial\":42}]}}\n\n",
        // Escapes: quotes, control characters, code points, surrogate pairs and lone ones; keys
        // are taken as written.
        R"({"result":{"dnsRecords":[{"name":"x\"y\\z\/","data":"\u00e9\ud83d\ude00\ud800-\udc00-\u12g","k\u0041":"v"}]}})",
        R"({"result":{"dnsRecords":[{"name":"","data":'single',"ttl":3600,"comment":true}]}})",
        // The leniencies of the converter: bare words, missing and doubled commas, trailing ones.
        R"({result:{dnsRecords:[{name:www type:A} {name:ftp},,]}})",
        R"({"result":{"dnsRecords":[,{"name":"a"}]},,"x":1,})",
        R"({"a":[1 2 [3 [4]] {"b":[]}], "c":{}})",
        // Texts, character data and attributes by name; the records as an object's members.
        R"({"#text":"top","result":{"@kind":"zone","dnsRecords":{"r1":{"name":"a","#text":"t","@id":"7"},"#cdata":"c","r2":"w"}}})",
        R"({"x":{"name":{"#text":"www","@lang":"en"}},"y":{"#cdata":"<&>"}})",
        // Only the first result, the first dnsRecords and the first error count.
        R"({"result":{"dnsRecords":[{"name":"one"}],"dnsRecords":[{"name":"two"}]},"result":{"dnsRecords":[{"name":"three"}]}})",
        R"({"result":"none","result":{"dnsRecords":[{"name":"later"}]}})",
        R"({"result":{"dnsRecords":"none"}})",
        R"({"result":{"dnsRecords":[{"name":"kept"}]},"error":{"message":"late"},"error":{"message":"later"}})",
        R"({"error":"plain","result":{"dnsRecords":[null,"word",[1,2],{}]}})",
        // Nesting up to the converter's bound, and past it.
        nested("{\"k\":", "}", 252),
        nested("{\"k\":", "}", 253),
        nested("[", "]", 252),
        nested("[", "]", 253),
        // A NUL ends the text.
        "{\"result\":{\"dnsRecords\":[{\"name\":\"www\"}]}}\0{garbage"s,
        "{\"result\":{\"dnsRecords\":[{\"name\":\"w\0ww\"}]}}"s,
        // Refused: empty, not an object, cut short anywhere, something after the object.
        "", "  \n", "[]", "\"x\"", "{", "{\"result\"", "{\"result\":", "{\"result\":{\"dnsRecords\":[{\"na",
        "{\"result\":{\"dnsRecords\":[{\"name\":\"www\",\"data\":\"192.0.2.", "{\"result\":{\"dnsRecords\":[{}",
        R"({"result":{}} x)", R"({"result":{}}{"result":{}})", "warning: cached\n{\"result\":{}}",
        // Refused: broken members.
        "{,}", R"({"":1})", R"({"a" "b"})", R"({"a":})", R"({"a":]})", R"({"a":[1,]})", R"({"a":[,]})",
        R"({"a":,"b":1})", R"({"a":"b)", R"({"a":"b\)", R"({"a":'b"})",
        // Refused: names, texts and attributes where the tree takes none.
        R"({"@":"x"})", R"({"@id":"x"})", R"({"x":{"@":"v"}})", R"({"x":{"@id":1}})", R"({"#text":true})",
        R"({"result":{"dnsRecords":[{"name":"a","@":"b"}]}})",
    };
    std::mt19937 theRandom(87);
    for (const std::string& theText : theTexts) {
        SCOPED_TRACE(theText);
        for (const bool theStreaming : {false, true}) {
            SCOPED_TRACE(theStreaming ? "streaming" : "whole tree");
            const Reading theExpected = converted(theText, theStreaming);
            EXPECT_EQ(streamed(theText, theStreaming, {}), theExpected);
            std::vector<std::size_t> theBytes;
            for (std::size_t i = 1; i < theText.size(); ++i) theBytes.push_back(i);
            EXPECT_EQ(streamed(theText, theStreaming, theBytes), theExpected);
            for (int theRound = 0; theRound < 4 && theText.size() > 2; ++theRound) {
                std::vector<std::size_t> theCuts;
                std::uniform_int_distribution<std::size_t> thePick(1, theText.size() - 1);
                for (int i = 0; i < 3; ++i) theCuts.push_back(thePick(theRandom));
                std::sort(theCuts.begin(), theCuts.end());
                EXPECT_EQ(streamed(theText, theStreaming, theCuts), theExpected);
            }
        }
    }
}

// An item function that throws stops the handing over, not the reading: the answer is still
// judged to its end, and the exception is kept for the caller.
TEST(tyScriptAnswerReader, AnItemFunctionThatThrowsIsKept) {
    TiXmlDocument theDocument;
    int theCalls = 0;
    tyScriptAnswerReader theReader(theDocument, [&](const TiXmlElement&) {
        ++theCalls;
        throw std::runtime_error("full");
    });
    const std::string theText = R"({"result":{"dnsRecords":[{"name":"a"},{"name":"b"}]},"error":{"message":"m"}})";
    theReader.feed(theText.data(), theText.size());
    EXPECT_TRUE(theReader.finish());
    EXPECT_EQ(theCalls, 1);
    ASSERT_TRUE(theReader.itemFailure());
    EXPECT_THROW(std::rethrow_exception(theReader.itemFailure()), std::runtime_error);
    EXPECT_NE(theDocument.FirstChildElement("error"), nullptr);
}
