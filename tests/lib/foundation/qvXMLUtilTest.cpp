#include "foundation/qvException.h"
#include "foundation/qvXMLUtil.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>

namespace {

std::unique_ptr<TiXmlDocument> parse(const char* inXml) {
    auto theDoc = std::make_unique<TiXmlDocument>();
    theDoc->Parse(inXml);
    EXPECT_FALSE(theDoc->Error()) << theDoc->ErrorDesc() << " in " << inXml;
    return theDoc;
}

template <typename F>
qvErrorCode codeOf(F&& inCall, std::string* outText = nullptr) {
    try {
        inCall();
    } catch (const qvException& e) {
        if (outText) *outText = e.what();
        return e.getCode();
    }
    return 0;
}

}  // namespace

TEST(qvXMLUtilTest, EncodeTextEscapesEverythingButWellFormedHexReferences) {
    struct Case {
        std::string in;
        bool replace;
        std::string out;
    };
    const Case theCases[] = {
        {"a<b>&\"'", false, "a&lt;b&gt;&amp;&quot;&apos;"},
        {"C:\\dir", false, "C:&#x5C;dir"},
        {"tab\there\nx\r", false, "tab&#x09;here&#x0A;x&#x0D;"},
        {"\x01\x1F", false, "&#x01;&#x1F;"},
        {"\x01\t\x1F", true, "?&#x09;?"},
        {"&#x41;&#x10FFFF;", false, "&#x41;&#x10FFFF;"},
        {"&#65;", false, "&amp;#65;"},                         // decimal references stay escaped
        {"&#x1234567;", false, "&amp;#x1234567;"},             // seven digits are not a reference
        {"&#x;&#x4G;&#X41;", false, "&amp;#x;&amp;#x4G;&amp;#X41;"},
        {"&#x<a href='x'>;", false, "&amp;#x&lt;a href=&apos;x&apos;&gt;;"},
        {"&#x41", false, "&amp;#x41"},
        {"caf\xC3\xA9 \x80\xFF", false, "caf\xC3\xA9 \x80\xFF"},
    };
    for (const Case& c : theCases) EXPECT_EQ(qvXMLUtil::encodeText(c.in, c.replace), c.out) << c.in;
}

TEST(qvXMLUtilTest, PrintsWithAndWithoutIndentation) {
    auto theDoc = parse("<root a=\"x&quot;y\"><child>text</child><empty/></root>");
    EXPECT_EQ(qvXMLUtil::toString(*theDoc, false, false, true),
              "\n<root a=\"x&quot;y\">\n  <child>text</child>\n  <empty />\n</root>");
    EXPECT_EQ(qvXMLUtil::toString(*theDoc, false, true, false), "<root><child>text</child><empty /></root>");

    TiXmlDocument theDecl;
    theDecl.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
    theDecl.LinkEndChild(new TiXmlElement("a"));
    EXPECT_EQ(qvXMLUtil::toString(theDecl, false, false, false), "<?xml version=\"1.0\" encoding=\"utf-8\" ?><a />");

    TiXmlElement theElement("e");
    theElement.SetAttribute("v", "\x01\t");
    auto* theText = new TiXmlText("a]]>b");
    theText->SetCDATA(true);
    theElement.LinkEndChild(theText);
    EXPECT_EQ(qvXMLUtil::toString(theElement, true, false, false),
              "<e v=\"?&#x09;\"><![CDATA[a]]]]><![CDATA[>b]]></e>");
}

// Values from outside must never change the structure of the printed XML: an independent parser
// reads back exactly what went in.
TEST(qvXMLUtilTest, HostileValuesPrintAsWellFormedXml) {
    std::string thePrintable;
    for (int c = 32; c < 127; ++c) thePrintable += static_cast<char>(c);
    struct Value {
        std::string raw;
        std::string read;  // what a parser reads from the escaped attribute and text
    };
    const Value theValues[] = {
        {thePrintable, thePrintable},
        {"&<>\"'", "&<>\"'"},
        {"]]>", "]]>"},
        {"a]]>b]]]>c", "a]]>b]]]>c"},
        {"</v><x a='1'>", "</v><x a='1'>"},
        // A hexadecimal reference passes through and is decoded; the others stay literal.
        {"&#x41;&#65;&amp;", "A&#65;&amp;"},
    };
    TiXmlDocument theDoc;
    auto* theRoot = static_cast<TiXmlElement*>(theDoc.LinkEndChild(new TiXmlElement("r")));
    for (const Value& v : theValues) {
        auto* theItem = static_cast<TiXmlElement*>(theRoot->LinkEndChild(new TiXmlElement("v")));
        theItem->SetAttribute("a", v.raw);
        theItem->LinkEndChild(new TiXmlText(v.raw));
        auto* theCData = static_cast<TiXmlElement*>(theRoot->LinkEndChild(new TiXmlElement("c")));
        auto* theText = new TiXmlText(v.raw);
        theText->SetCDATA(true);
        theCData->LinkEndChild(theText);
    }
    qvtest::TempDir theDir;
    const std::string theFile = theDir.file("hostile.xml");
    qvtest::writeFile(theFile, qvXMLUtil::toString(theDoc, false, false, true));

    int theStatus = -1;
    const std::string theLint = qvtest::runCommand("xmllint --noout " + theFile + " 2>&1", &theStatus);
    EXPECT_EQ(theStatus, 0) << theLint;

    // One hex-encoded line per value, in document order: attribute, text, CDATA text.
    const std::string theScript = theDir.file("read.py");
    qvtest::writeFile(theScript,
                      "import sys, xml.etree.ElementTree as E\n"
                      "r = E.parse(sys.argv[1]).getroot()\n"
                      "for e in r:\n"
                      "    if e.tag == 'v': print(e.get('a').encode('latin-1').hex())\n"
                      "    print((e.text or '').encode('latin-1').hex())\n");
    const std::string theOut =
        qvtest::runCommand(std::string(qvtest::systemPython()) + " " + theScript + " " + theFile, &theStatus);
    ASSERT_EQ(theStatus, 0);
    std::string theExpected;
    auto hex = [](const std::string& s) {
        static const char* d = "0123456789abcdef";
        std::string h;
        for (unsigned char c : s) h += {d[c >> 4], d[c & 15]};
        return h;
    };
    for (const Value& v : theValues) theExpected += hex(v.read) + "\n" + hex(v.read) + "\n" + hex(v.raw) + "\n";
    EXPECT_EQ(theOut, theExpected);
}

TEST(qvXMLUtilTest, TextReadersWithLimitsAndDefaults) {
    auto theDoc = parse("<r><six>abcdef</six><empty/><sub><x/></sub><n>-5</n><big>65536</big>"
                        "<u64>18446744073709551615</u64></r>");
    const TiXmlElement* r = theDoc->RootElement();
    std::string theText = "unchanged";
    EXPECT_TRUE(qvXMLUtil::getText(r->FirstChildElement("six"), theText, 6));
    EXPECT_EQ(theText, "abcdef");
    std::string theMessage;
    EXPECT_EQ(codeOf([&] { qvXMLUtil::getText(r->FirstChildElement("six"), theText, 5); }, &theMessage), 293);
    EXPECT_EQ(theMessage, "'six' has exceeded the maximum length.");
    theText = "unchanged";
    EXPECT_FALSE(qvXMLUtil::getText(r->FirstChildElement("empty"), theText, 0));
    EXPECT_FALSE(qvXMLUtil::getText(r->FirstChildElement("sub"), theText, 0));
    EXPECT_FALSE(qvXMLUtil::getText(nullptr, theText, 0));
    EXPECT_EQ(theText, "unchanged");
    EXPECT_EQ(qvXMLUtil::getString(r->FirstChildElement("missing"), "dflt", 3), "dflt");

    EXPECT_EQ(qvXMLUtil::getInt32(r->FirstChildElement("n"), 7), -5);
    EXPECT_EQ(qvXMLUtil::getInt(r->FirstChildElement("n"), 7u), 7u);
    EXPECT_EQ(qvXMLUtil::getUInt16(r->FirstChildElement("big"), 9), 9);
    EXPECT_EQ(qvXMLUtil::getInt(r->FirstChildElement("big"), 0u), 65536u);
    EXPECT_EQ(qvXMLUtil::getUInt8(r->FirstChildElement("empty"), 3), 3);
    EXPECT_EQ(qvXMLUtil::getUInt64(r->FirstChildElement("u64"), std::uint64_t{1}), 18446744073709551615ull);
    std::uint32_t theValue = 42;
    EXPECT_FALSE(qvXMLUtil::getUInt32(r->FirstChildElement("u64"), theValue));
    EXPECT_EQ(theValue, 42u);

    EXPECT_EQ(qvXMLUtil::getChildText(r, "six"), "abcdef");
    EXPECT_EQ(codeOf([&] { qvXMLUtil::getChildText(r, "nope"); }, &theMessage), 288);
    EXPECT_EQ(theMessage, "Element nope cannot be found.");
    EXPECT_EQ(qvXMLUtil::findChildText(r, "six", 0).value_or("?"), "abcdef");
    EXPECT_FALSE(qvXMLUtil::findChildText(r, "nope", 0).has_value());
    EXPECT_EQ(codeOf([&] { qvXMLUtil::findChildText(r, "six", 2); }), 293);

    EXPECT_EQ(qvXMLUtil::getPathText(theDoc->RootElement(), "sub/x", "d"), "d");
    EXPECT_EQ(qvXMLUtil::findElement(r, "sub/x"), r->FirstChildElement("sub")->FirstChildElement("x"));
    EXPECT_EQ(qvXMLUtil::findElement(r, "sub//x"), nullptr);
    EXPECT_EQ(qvXMLUtil::findElement(theDoc.get(), "r"), nullptr);  // a document is not an element
}

TEST(qvXMLUtilTest, BooleanReader) {
    auto theDoc = parse("<r><e/><one>1</one><zero>0</zero><T>TRUE</T><f>f</f><yes>yes</yes><two>1<x/></two></r>");
    const TiXmlElement* r = theDoc->RootElement();
    EXPECT_TRUE(qvXMLUtil::getBool(r->FirstChildElement("e"), false));
    EXPECT_FALSE(qvXMLUtil::getBool(r->FirstChildElement("missing"), false));
    EXPECT_TRUE(qvXMLUtil::getBool(r->FirstChildElement("missing"), true));
    EXPECT_TRUE(qvXMLUtil::getBool(r->FirstChildElement("one"), false));
    EXPECT_FALSE(qvXMLUtil::getBool(r->FirstChildElement("zero"), true));
    EXPECT_TRUE(qvXMLUtil::getBool(r->FirstChildElement("T"), false));
    EXPECT_FALSE(qvXMLUtil::getBool(r->FirstChildElement("f"), true));
    std::string theMessage;
    EXPECT_EQ(codeOf([&] { qvXMLUtil::getBool(r->FirstChildElement("yes"), true); }, &theMessage), 2049);
    EXPECT_EQ(theMessage, "Invalid XML in element <yes>.");
    EXPECT_EQ(codeOf([&] { qvXMLUtil::getBool(r->FirstChildElement("two"), true); }), 2049);
    EXPECT_EQ(qvXMLUtil::getOptionalBool(r, "zero"), std::optional<bool>(false));
    EXPECT_EQ(qvXMLUtil::getOptionalBool(r, "missing"), std::nullopt);
}

TEST(qvXMLUtilTest, NilMarkersRequiredTextAndSelectOneOf) {
    auto theDoc = parse("<r><a xsi:nil='TRUE'>x</a><b>y</b><c i:nil='true'/><d>z</d></r>");
    const TiXmlElement* r = theDoc->RootElement();
    EXPECT_TRUE(qvXMLUtil::isNil(nullptr));
    EXPECT_TRUE(qvXMLUtil::isNil(r->FirstChildElement("a")));
    EXPECT_TRUE(qvXMLUtil::isNil(r->FirstChildElement("c")));
    EXPECT_FALSE(qvXMLUtil::isNil(r->FirstChildElement("b")));
    EXPECT_STREQ(qvXMLUtil::getRequiredText(r->FirstChildElement("b"), "b")->Value(), "y");
    std::string theMessage;
    EXPECT_EQ(codeOf([&] { qvXMLUtil::getRequiredText(r->FirstChildElement("a"), "theA"); }, &theMessage), 2049);
    EXPECT_EQ(theMessage, "Element theA is invalid.");

    qvXMLUtil::ChoiceTable theChoices{{"b", nullptr}, {"a", nullptr}};
    EXPECT_EQ(qvXMLUtil::selectOneOf(r, theChoices), r->FirstChildElement("b"));  // nil <a> is ignored
    EXPECT_EQ(theChoices["b"], r->FirstChildElement("b"));
    EXPECT_EQ(theChoices["a"], nullptr);

    qvXMLUtil::ChoiceTable theBoth{{"d", nullptr}, {"b", nullptr}};
    EXPECT_EQ(codeOf([&] { qvXMLUtil::selectOneOf(r, theBoth); }, &theMessage), 2049);
    EXPECT_EQ(theMessage, "Only one of the following elements can be specified: b, d.");
    qvXMLUtil::ChoiceTable theNone{{"x", nullptr}, {"c", nullptr}};
    EXPECT_EQ(codeOf([&] { qvXMLUtil::selectOneOf(r, theNone); }, &theMessage), 2049);
    EXPECT_EQ(theMessage, "One of the following elements must be specified: c, x.");
}

TEST(qvXMLUtilTest, TextListsAttributesAndBuilders) {
    auto theDoc = parse("<r n='12' bad='x' enc='caf&#xE9;'><list><Item>a</Item><item/><item>ccc</item></list>"
                        "<other><item>a</item><thing>b</thing></other></r>");
    const TiXmlElement* r = theDoc->RootElement();
    EXPECT_EQ(qvXMLUtil::getTextList(r, "list", "item", 0), (std::vector<std::string>{"a", "", "ccc"}));
    EXPECT_TRUE(qvXMLUtil::getTextList(nullptr, "list", "item", 0).empty());
    std::string theMessage;
    EXPECT_EQ(codeOf([&] { qvXMLUtil::getTextList(r, "missing", "item", 0); }, &theMessage), 2049);
    EXPECT_EQ(theMessage, "Missing <missing> child of XML element <r>.");
    EXPECT_EQ(codeOf([&] { qvXMLUtil::getTextList(r, "other", "item", 0); }, &theMessage), 2049);
    EXPECT_EQ(theMessage, "Unexpected child element <thing> of XML element <other>.");
    EXPECT_EQ(codeOf([&] { qvXMLUtil::getTextList(r, "list", "item", 2); }, &theMessage), 293);
    EXPECT_EQ(theMessage, "'item' has exceeded the maximum length.");

    EXPECT_EQ(qvXMLUtil::getAttributeUInt32(r, "n", 0u), 12u);
    EXPECT_EQ(qvXMLUtil::getAttributeUInt32(r, "bad", 5u), 5u);
    EXPECT_STREQ(qvXMLUtil::getAttribute(r, "none", "d"), "d");
    std::string theValue = "x";
    EXPECT_FALSE(qvXMLUtil::getAttribute(r, "none", theValue));
    EXPECT_EQ(theValue, "");
    // TinyXML decodes the reference while parsing; an attribute set programmatically keeps it.
    TiXmlElement theRaw("e");
    theRaw.SetAttribute("enc", "caf&#xE9;");
    EXPECT_EQ(qvXMLUtil::getDecodedAttribute(&theRaw, "enc"), "caf\xC3\xA9");
    EXPECT_EQ(qvXMLUtil::getChildElements(r->FirstChildElement("list"), "item").size(), 2u);

    TiXmlElement theParent("p");
    TiXmlElement* theChild = qvXMLUtil::addTextElement(&theParent, "c", "v");
    EXPECT_EQ(qvXMLUtil::addTextElement(nullptr, "c", "v"), nullptr);
    qvXMLUtil::setText(theChild, "w");
    qvXMLUtil::setText(&theParent, "t");
    EXPECT_EQ(qvXMLUtil::toString(theParent, false, false, false), "<p><c>w</c>t</p>");
}
