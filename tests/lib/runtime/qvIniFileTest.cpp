/*
 * Exercises the INI reader and writer against each other and against fixed text. The fixture
 * leaves the logger with a capture sink and no built-in destination, so complaints about bad lines
 * can be compared word for word. Parsing fills a qvProperties with joined keys and collects
 * section names in a separate set. The writer needs that same set to split the keys into headers
 * and entries again, so the set has to travel with the properties from one step to the next.
 */
#include "runtime/qvIniFile.h"

#include "foundation/qvException.h"
#include "foundation/qvProperties.h"
#include "qvLogTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class qvIniFileTest : public qvtest::LoggerStateGuard {
protected:
    void SetUp() override {
        // The base class must save the logger settings before the next line changes them, or
        // TearDown would restore the test's own values.
        LoggerStateGuard::SetUp();
        setLogDestination("ini", 0);
        // Passing false selects the bare message pattern, so captured text holds no time, level or
        // thread.
        itsLog = attachCapture(9, false);
    }
    std::vector<std::string> logged() const {
        std::vector<std::string> theTexts;
        // Drops the newline that the formatter puts at the end of each record.
        for (const auto& l : itsLog->lines) theTexts.push_back(l.text.substr(0, l.text.size() - 1));
        return theTexts;
    }
    // Section names collect in itsSections over repeated calls; a test that needs a fresh set must
    // clear it.
    qvProperties read(const std::string& inText) {
        qvProperties theProperties;
        EXPECT_TRUE(fromINIString(theProperties, itsSections, inText.c_str()));
        return theProperties;
    }
    std::set<std::string> itsSections;
    std::shared_ptr<qvtest::CaptureSink> itsLog;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(qvIniFileTest, SectionsMapToJoinedKeys) {
    const qvProperties p = read("; comment\n# other\n\n[Database]\nType = mysql\n");
    EXPECT_EQ(p.getCount(), 1);
    // A key is the section name followed directly by the entry name: Database and Type give
    // DatabaseType.
    EXPECT_EQ(p.getValue("DatabaseType"), "mysql");
    EXPECT_EQ(itsSections, std::set<std::string>{"Database"});
    EXPECT_EQ(toINIString(p, itsSections), "\n[Database]\nType = mysql\n");

    std::set<std::string> theNone;
    qvProperties q;
    // Outside any section the bare name Database is stored as DatabaseType, so a lookup under the
    // name as written finds nothing.
    fromINIString(q, theNone, "Database = x\n");
    EXPECT_EQ(q.getValue("DatabaseType"), "x");
    EXPECT_FALSE(q.hasKey("Database"));
    EXPECT_TRUE(logged().empty());
}

TEST_F(qvIniFileTest, ValuesQuotesAndComments) {
    // Each input line is a separate case, checked below in the same order.
    const qvProperties p = read(
        "a = \"x ; y\" # note\n"
        "b = a ; note\n"
        "c = \"say \\\"hi\\\"\"\n"
        "d = \"open\n"
        "e =\n"
        "f = x\\;y ; z\n"
        "g = \"q\" trailing\n"
        "h = back\\slash\r\n");
    EXPECT_EQ(p.getValue("a"), "x ; y");
    // An unquoted value ends at the comment mark, but the space before the mark stays in the
    // value.
    EXPECT_EQ(p.getValue("b"), "a ");
    EXPECT_EQ(p.getValue("c"), "say \"hi\"");
    // Without a closing quote the value runs to the end of the line, and the line still counts as
    // good.
    EXPECT_EQ(p.getValue("d"), "open");
    EXPECT_TRUE(p.hasKey("e"));
    EXPECT_EQ(p.getValue("e"), "");
    // A backslash keeps the semicolon from starting a comment, yet both characters remain in the
    // value; the second semicolon ends it.
    EXPECT_EQ(p.getValue("f"), "x\\;y ");
    // Text after the closing quote is dropped.
    EXPECT_EQ(p.getValue("g"), "q");
    // The carriage return of a Windows line end is stripped, while a backslash inside an unquoted
    // value is kept.
    EXPECT_EQ(p.getValue("h"), "back\\slash");
}

TEST_F(qvIniFileTest, BadLinesAreLoggedAndSkipped) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Each case pairs one bad line with the message it must produce.
    const Case theCases[] = {
        {"my_key = 1", "Preference name \"my_key\" contains invalid characters"},
        {"[Sec", "Missing section header bracket"},
        {"[Sec] junk", "Unexpected data \" junk\" following section header"},
        {"[  ]", "Anonymous sections not allowed"},
        {"[bad_name]", "Section name \"bad_name\" contains invalid characters"},
        {"novalue", "Missing assignment operator"},
        {" = 1", "Preference name \"\" contains invalid characters"},
    };
    for (const Case& c : theCases) {
        // The log and the section set outlive a pass of the loop, so both are emptied to judge
        // each case alone.
        itsLog->lines.clear();
        itsSections.clear();
        int theBad = 0;
        qvProperties p;
        std::istringstream theInput(std::string(c.line) + "\nnext = 2\n");
        // A bad line does not make the call fail: it returns true and reports the number of bad
        // lines through the last argument.
        EXPECT_TRUE(readINIPreferences(p, itsSections, theInput, &theBad));
        EXPECT_EQ(theBad, 1) << c.line;
        // Building the expected text from the exception class itself keeps the test independent of
        // whatever that class adds to the message.
        const std::string theText = qv::ex::Exception<772>(std::string(c.message)).what();
        EXPECT_EQ(logged(), Strings{"Error while reading INI file in line 1: " + theText}) << c.line;
        EXPECT_EQ(p.getCount(), 1) << c.line;
        // The good line lands under plain "next", not "Secnext", so a rejected header such as
        // "[Sec] junk" opens no section.
        EXPECT_EQ(p.getValue("next"), "2") << c.line;
        EXPECT_EQ(itsLog->lines[0].severity, 2);
    }
}

TEST_F(qvIniFileTest, HeadersWithCommentsAndCarriageReturns) {
    const qvProperties p = read("[Sec] ; note\r\nKey = v\r\n[ Other ]\r\nx-1 = 2\r\n");
    EXPECT_EQ(p.getValue("SecKey"), "v");
    // Blanks inside the brackets are trimmed, and digits and hyphens are accepted after the first
    // letter of an entry name.
    EXPECT_EQ(p.getValue("Otherx-1"), "2");
    EXPECT_EQ(itsSections, (std::set<std::string>{"Other", "Sec"}));
    EXPECT_TRUE(logged().empty());
}

TEST_F(qvIniFileTest, WriterOutputReadsBack) {
    qvProperties p;
    p.setValue("Name", "plain");
    p.setValue("LogLevel", "3");
    p.setValue("Spaced", "a b");
    p.setValue("Padded", " lead and trail\t");
    p.setValue("Quoted", "\"starts with a quote");
    p.setValue("Comment", "x;y#z");
    p.setValue("Slashes", "c:\\dir\\ \"q\"");
    p.setValue("Empty", "");
    // Matches section Log despite the small letter, so it is written as File under [Log] and reads
    // back as LogFile. The final loop still asks for logFile, which works because key lookup
    // ignores case.
    p.setValue("logFile", "f.log");
    // Equal to the section name, this key leaves nothing for an entry name, so it is written whole
    // instead of under the header.
    p.setValue("Log", "the section name alone");
    const std::set<std::string> theSections{"Log"};
    const std::string theText = toINIString(p, theSections);
    // Entries outside the section between two of its entries make its header appear again.
    EXPECT_NE(theText.find("\n[Log]\nLevel = 3\n"), std::string::npos) << theText;
    EXPECT_NE(theText.find("\n[Log]\nFile = f.log\n"), std::string::npos) << theText;
    EXPECT_NE(theText.find("Log = \"the section name alone\"\n"), std::string::npos) << theText;
    EXPECT_NE(theText.find("Spaced = \"a b\"\n"), std::string::npos) << theText;

    std::set<std::string> theReadSections;
    qvProperties theBack;
    ASSERT_TRUE(fromINIString(theBack, theReadSections, theText.c_str()));
    // The streamed part is evaluated only when the check fails, so index 0 is not touched on an
    // empty list.
    EXPECT_TRUE(logged().empty()) << logged()[0];
    EXPECT_EQ(theBack.getCount(), p.getCount()) << theText;
    std::string k, v;
    // getAt returns false past the last entry, which ends the loop.
    for (std::int32_t i = 0; p.getAt(i, k, v); ++i) EXPECT_EQ(theBack.getValue(k), v) << k << " in\n" << theText;
}

TEST_F(qvIniFileTest, WriterLeavesOutWhatCannotBeReadBack) {
    qvProperties p;
    p.setValue("Good", "1");
    p.setValue("Multi", "line one\nline two");
    p.setValue("Cr", "a\rb");
    p.setValue("bad_name", "x");
    // Left out because the reader would turn a bare Database into DatabaseType, giving back a
    // different key.
    p.setValue("Database", "mysql");
    const std::string theText = toINIString(p, {});
    EXPECT_EQ(theText, "Good = 1\n");
    // One record for each entry left out: Multi, Cr, bad_name and Database. The properties
    // themselves keep all five.
    EXPECT_EQ(itsLog->lines.size(), 4u);
    EXPECT_EQ(p.getCount(), 5);
    EXPECT_TRUE(isValidININame("a-1"));
    EXPECT_FALSE(isValidININame("1a"));
    EXPECT_FALSE(isValidININame(""));
    qvProperties q;
    // Null text is reported as failure, unlike malformed text, which still returns true.
    EXPECT_FALSE(fromINIString(q, itsSections, nullptr));
}
