// XML readers: a document parsed through the bounded entry point, whose measured nesting must
// never fall short of the tree TinyXML builds, then every element read through the project's
// typed readers, attribute and entity decoders and XML-to-JSON writers, as commands and
// preference files read them. The first byte chooses the entity encoding, the JSON layout and
// the document encoding; the rest is the document.

#include "qvFuzzSupport.h"

#include "foundation/qvXMLJson.h"
#include "foundation/qvXMLParse.h"
#include "foundation/qvXMLUtil.h"

#include <tinyxml.h>

#include <cstdlib>
#include <exception>
#include <vector>

namespace {

// Elements are visited at most this deep and this many: the parser's own tree is what is
// fuzzed, not the visitor's stack.
constexpr int kMaxDepth = 64;
constexpr int kMaxElements = 4096;

template <typename F>
void guarded(F&& inRead) {
    try {
        inRead();
    } catch (const std::exception&) {
    }
}

void readElement(const TiXmlElement* inElement, int inEncoding, int inDepth, int& ioVisited) {
    if (inDepth > kMaxDepth || ++ioVisited > kMaxElements) return;
    guarded([&] { qvXMLUtil::getText(inElement, 64); });
    guarded([&] { qvXMLUtil::getBool(inElement, false); });
    guarded([&] {
        std::int32_t theInt = 0;
        qvXMLUtil::getInt32(inElement, theInt);
        std::uint64_t theLong = 0;
        qvXMLUtil::getUInt64(inElement, theLong);
        qvXMLUtil::getUInt16(inElement, 7);
        qvXMLUtil::getUInt8(inElement, 7);
    });
    guarded([&] { qvXMLUtil::isNil(inElement); });
    guarded([&] { qvXMLUtil::getRequiredText(inElement, inElement->Value()); });
    guarded([&] { qvXMLUtil::getTextList(inElement, "list", "item", 0); });
    guarded([&] { qvXMLUtil::getPathText(inElement, "a/b/c", ""); });
    for (const TiXmlAttribute* theAttribute = inElement->FirstAttribute(); theAttribute;
         theAttribute = theAttribute->Next()) {
        guarded([&] {
            qvXMLUtil::getDecodedAttribute(inElement, theAttribute->Name());
            std::uint32_t theValue = 0;
            qvXMLUtil::getAttributeUInt32(inElement, theAttribute->Name(), theValue);
            qvXMLUtil::decodeEntities(theAttribute->Value(), inEncoding);
        });
    }
    if (const char* theText = inElement->GetText()) qvXMLUtil::decodeEntities(theText, inEncoding);
    for (const TiXmlElement* theChild = inElement->FirstChildElement(); theChild;
         theChild = theChild->NextSiblingElement())
        readElement(theChild, inEncoding, inDepth + 1, ioVisited);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    qvFuzzInput theInput(inData, inSize);
    const std::uint8_t theChoice = theInput.byte();
    const std::string theText = theInput.rest();
    const TiXmlEncoding theEncoding = theChoice & 0x08 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_UNKNOWN;
    TiXmlDocument theDocument;
    const bool theParsed = qvXMLUtil::parseDocument(theText, theDocument, theEncoding);
    // A measure short of what was built would let a deeper text through.
    if (qvXMLUtil::elementDepth(theDocument) > qvXMLUtil::nestingDepth(theText, theEncoding, qvXMLUtil::kMaxXMLDepth))
        std::abort();
    if (!theParsed) return 0;
    const TiXmlElement* theRoot = theDocument.RootElement();
    if (!theRoot) return 0;
    int theVisited = 0;
    readElement(theRoot, theChoice & 0x01, 0, theVisited);
    guarded([&] {
        std::string theJson;
        qvXMLUtil::xmlToJson(theRoot, theJson, theChoice & 0x02 ? 0 : -1);
        qvXMLUtil::toJson(*theRoot, theJson, theChoice & 0x04);
    });
    return 0;
}
