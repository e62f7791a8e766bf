/*
 * Feeds the XML writers fixed sequences of calls and compares the results exactly, so a change in
 * indentation, escaping or defaults shows up here. The string, stream and file writers produce
 * text, while the tree writer adds nodes to a TinyXML document or element that qvXMLUtil::toString
 * then prints. Free functions that copy trees or write typed elements work on top of these
 * writers. Calls have to nest: endElement closes the innermost open element, and a destroyed
 * stream or file writer closes what is still open. The last test needs xmllint on the machine.
 */
#include "foundation/qvDateTime.h"
#include "foundation/qvXMLUtil.h"
#include "foundation/qvXMLWriter.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <sstream>

TEST(qvXMLWriterTest, StreamWriterLayout) {
    {
        qvXMLStringWriter w;
        // Null version and encoding fall back to 1.0 and utf-8; an empty standalone value leaves
        // that attribute out.
        w.writeDeclaration(nullptr, nullptr, "");
        w.startElement("a");
        w.startElement("b");
        // Text inside b keeps its end tag on the same line, while a, which holds a child element,
        // closes on a new line.
        w.writeText("x<y", false);
        w.endElement();
        w.endElement();
        EXPECT_EQ(w.getText(), "<?xml version='1.0' encoding='utf-8'?>\n<a>\n\t<b>x&lt;y</b>\n</a>");
        w.endElement();  // nothing open: nothing written
        w.endDocument();
        EXPECT_EQ(w.getText(), "<?xml version='1.0' encoding='utf-8'?>\n<a>\n\t<b>x&lt;y</b>\n</a>");
    }
    {
        qvXMLStringWriter w;
        w.writeDeclaration("1.1", "latin1", "yes");
        w.startElement("one");
        w.endElement();
        w.startElement("two");
        w.writeComment("note");
        // The comment has already closed the start tag of two, so an attribute comes too late;
        // this and the next two calls leave no trace in the text.
        w.writeAttribute("ignored", "v");
        w.writeRaw("ignored");
        w.startDocument("ignored");
        // Backslash and tab become hex references. The existing hex reference &#x41; passes
        // through, but the decimal &#65; gets its ampersand escaped.
        w.writeText("\\\t&#x41;&#65;", false);
        // A CDATA section cannot contain its own end mark, so the text is split: one section holds
        // ]] and the next holds >.
        w.writeText("]]>", true);
        w.endDocument();
        EXPECT_EQ(w.getText(),
                  "<?xml version='1.1' encoding='latin1' standalone='yes'?>\n<one></one>\n<two>\t<!--note-->\n"
                  "&#x5C;&#x09;&#x41;&amp;#65;<![CDATA[]]]]><![CDATA[>]]></two>");
    }
}

TEST(qvXMLWriterTest, StreamWritersCloseOpenElementsWhenDestroyed) {
    std::ostringstream theStream;
    {
        // The inner scope ends before the stream is read, because the destructor writes the two
        // missing end tags, b before a.
        qvXMLStreamWriter w(&theStream);
        w.startElement("a");
        w.startElement("b");
    }
    EXPECT_EQ(theStream.str(), "<a>\n\t<b></b>\n</a>");

    qvtest::TempDir theDir;
    const std::string theFile = theDir.file("out.xml");
    {
        qvXMLFileWriter w(theFile);
        EXPECT_TRUE(w.isOK());
        w.startElement("root");
        w.writeText("v", false);
    }
    EXPECT_EQ(qvtest::readFile(theFile), "<root>v</root>");

    qvXMLFileWriter theBad(theDir.file("no/such/dir/out.xml"));
    EXPECT_FALSE(theBad.isOK());
    theBad.startElement("x");  // does nothing

    qvXMLStreamWriter theNull(nullptr);
    EXPECT_FALSE(theNull.isOK());
    theNull.startElement("x");
}

TEST(qvXMLWriterTest, TreeWriterBuildsNodes) {
    TiXmlDocument theDoc;
    qvXMLTinyWriter w(&theDoc);
    w.writeDeclaration(nullptr, "", nullptr);
    w.startElement("root");
    w.writeAttribute("k", "v");
    w.writeComment("c");
    w.writeText("", false);  // adds nothing
    w.writeText("t", false);
    w.startElement("cd");
    w.writeText("raw<", true);
    w.endElement();
    // The tree node supplies the angle brackets, so the text is passed without them.
    w.writeRaw("!DOCTYPE x");
    w.endElement();
    EXPECT_FALSE(theDoc.Error());
    w.startDocument("nested");  // refused by TinyXML, recorded on the document
    EXPECT_TRUE(theDoc.Error());
    EXPECT_EQ(qvXMLUtil::toString(theDoc, false, false, false),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?><root k=\"v\"><!--c-->t<cd><![CDATA[raw<]]></cd>"
              "<!DOCTYPE x></root>");

    TiXmlElement theBase("base");
    qvXMLTinyWriter theSub(&theBase);
    theSub.startElement("x");
    theSub.endElement();
    // The first endElement returned from x to base; this one leaves no current node.
    theSub.endElement();  // climbs above the base: later operations are dropped
    EXPECT_EQ(theSub.currentNode(), nullptr);
    theSub.startElement("dropped");
    EXPECT_EQ(qvXMLUtil::toString(theBase, false, false, false), "<base><x /></base>");
}

TEST(qvXMLWriterTest, ReplayOfATreeRebuildsIt) {
    TiXmlDocument theSource;
    theSource.Parse("<?xml version=\"1.0\" encoding=\"utf-8\"?><r a=\"1\" b=\"2\"><!--c--><x>t</x>"
                    "<y><![CDATA[d]]></y><z/></r>");
    ASSERT_FALSE(theSource.Error());
    TiXmlDocument theCopy;
    qvXMLTinyWriter w(&theCopy);
    writeXMLChildren(w, theSource);
    EXPECT_EQ(qvXMLUtil::toString(theCopy, false, false, false), qvXMLUtil::toString(theSource, false, false, false));

    qvXMLStringWriter s;
    writeXMLNode(s, theSource.RootElement()->FirstChildElement("x"));
    // A null node adds nothing.
    writeXMLNode(s, static_cast<const TiXmlNode*>(nullptr));
    EXPECT_EQ(s.getText(), "<x>t</x>");
}

TEST(qvXMLWriterTest, ElementWriters) {
    qvXMLStringWriter w;
    w.startElement("r");
    writeTextElementIfSet(w, "empty", "");
    writeTextElementIfSet(w, "text", "v");
    writeBoolElement(w, "no", false);
    writeBoolElement(w, "yes", true);
    // For integers -1 means unset and writes nothing, while 0 is a real value. A false bool, empty
    // text and a default date are skipped too.
    writeIntElement(w, "unset", -1);
    writeIntElement(w, "zero", 0);
    writeDateTimeElement(w, "never", qvDateTime());
    w.endElement();
    EXPECT_EQ(w.getText(), "<r>\n\t<text>v</text>\n\t<yes>1</yes>\n\t<zero>0</zero>\n</r>");

    qvXMLStringWriter d;
    writeDateTimeElement(d, "at", qvDateTime(qvDateTime::makeTime(7, 3, 2024, 10, 30, 5)));
    EXPECT_EQ(d.getText(), "<at>" + qvDateTime(qvDateTime::makeTime(7, 3, 2024, 10, 30, 5)).toString(0) + "</at>");
}

// Text from outside cannot change the structure of what the stream writer produces.
TEST(qvXMLWriterTest, HostileTextStaysWellFormed) {
    std::string thePrintable;
    for (int c = 32; c < 127; ++c) thePrintable += static_cast<char>(c);
    qvXMLStringWriter w;
    w.writeDeclaration(nullptr, nullptr, nullptr);
    w.startElement("r");
    // Each value is written twice, escaped in t and as CDATA in c, because the two forms break on
    // different characters.
    for (const std::string& v : {thePrintable, std::string("&<>\"'"), std::string("]]>"),
                                 std::string("x]]><injected/><![CDATA["), std::string("&#x41;&#65;&#x;")}) {
        w.startElement("t");
        w.writeText(v.c_str(), false);
        w.endElement();
        w.startElement("c");
        w.writeText(v.c_str(), true);
        w.endElement();
    }
    w.endDocument();
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("w.xml"), w.getText());
    int theStatus = -1;
    const std::string theLint = qvtest::runCommand("xmllint --noout " + theDir.file("w.xml") + " 2>&1", &theStatus);
    EXPECT_EQ(theStatus, 0) << theLint << w.getText();
    // The injected element never becomes one: the only elements are the ones written.
    const std::string theCount =
        qvtest::runCommand("xmllint --xpath 'count(//*)' " + theDir.file("w.xml") + " 2>&1", &theStatus);
    // One r plus five values times two elements makes 11; an injected element would raise the
    // count.
    EXPECT_EQ(theCount, "11\n");
}
