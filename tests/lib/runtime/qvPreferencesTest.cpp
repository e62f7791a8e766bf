#include "runtime/qvPreferences.h"

#include "foundation/qvStream.h"
#include "qvLogTestSupport.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

class qvPreferencesTest : public qvtest::LoggerStateGuard {
protected:
    void SetUp() override {
        LoggerStateGuard::SetUp();
        setLogDestination("prefs", 0);
        itsLog = attachCapture(9, false);
        itsPath = itsDir.file("preferences.cfg");
    }

    std::string value(qvPreferences& ioPreferences, const std::string& inKey) {
        qvStMutex theLock(ioPreferences.getMutex());
        ioPreferences.readPreferences();
        return ioPreferences.getProperties().getString(inKey, "<missing>");
    }

    // Gives the file a modification time of its own, a whole second away from any other.
    void stamp(int inSecond) {
        qvStream::setFileTime(itsPath, qvDate(1, 1, 2020), qvTime(12, 0, static_cast<unsigned>(inSecond)));
    }

    // Rewrites the file in place and puts its exact times back: what a hand edit in the same tick
    // of the file clock leaves.
    void overwriteKeepingTime(const std::string& inText) {
        struct stat theBefore {};
        ASSERT_EQ(::stat(itsPath.c_str(), &theBefore), 0);
        const int theFd = ::open(itsPath.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(theFd, 0);
        ASSERT_EQ(::write(theFd, inText.data(), inText.size()), static_cast<ssize_t>(inText.size()));
        ::close(theFd);
        const timespec theTimes[2] = {theBefore.st_atim, theBefore.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, itsPath.c_str(), theTimes, 0), 0);
    }

    std::size_t filesInDirectory() const {
        std::size_t theCount = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(itsDir.path())) ++theCount;
        return theCount;
    }

    qvtest::TempDir itsDir;
    std::string itsPath;
    std::shared_ptr<qvtest::CaptureSink> itsLog;
};

}  // namespace

TEST_F(qvPreferencesTest, XmlValueEncodingRoundTrip) {
    qvProperties p;
    p.setValue("Backslash", "C:\\dir\\file");
    p.setValue("Lines", "one\ntwo\r\n");
    p.setValue("Amp", "a&b<c>d\"e'f");
    p.setValue("Tab", "a\tb");
    p.setValue("Control", std::string("x\x01y\x1fz"));
    p.setValue("High", "caf\xC3\xA9 \xFF");
    p.setValue("Empty", "");
    const std::string theText = toXMLString(p, true);
    EXPECT_NE(theText.find("<Backslash value=\"C:&#x5C;dir&#x5C;file\" />\n"), std::string::npos) << theText;
    EXPECT_NE(theText.find("<Lines value=\"one&#x0A;two&#x0D;&#x0A;\" />\n"), std::string::npos) << theText;
    EXPECT_NE(theText.find("<Amp value=\"a&amp;b&lt;c&gt;d&quot;e&apos;f\" />\n"), std::string::npos) << theText;
    EXPECT_NE(theText.find("<Tab value=\"a\tb\" />\n"), std::string::npos) << theText;
    EXPECT_NE(theText.find("<Control value=\"x&#x01;y&#x1F;z\" />\n"), std::string::npos) << theText;
    EXPECT_NE(theText.find("<High value=\"caf\xC3\xA9 \xFF\" />\n"), std::string::npos) << theText;
    EXPECT_EQ(toXMLString(p, false).find('\n'), std::string::npos);

    qvProperties theBack;
    ASSERT_TRUE(fromXMLString(theBack, theText.c_str()));
    EXPECT_TRUE(theBack == p);
    std::ostringstream theStream;
    theStream << p;
    EXPECT_EQ(theStream.str(), theText);

    // The text of a reference in a value is the value's own: it is escaped, and a save never
    // turns it into the character it names.
    qvProperties theReference;
    theReference.setValue("R", "&#x41;&#x4");
    const std::string theReferenceText = toXMLString(theReference, false);
    EXPECT_EQ(theReferenceText, "<R value=\"&amp;#x41;&amp;#x4\" />");
    ASSERT_TRUE(fromXMLString(theBack, theReferenceText.c_str()));
    EXPECT_EQ(theBack.getValue("R"), "&#x41;&#x4");
    // As read from a file: "&amp;#x41;" is the text "&#x41;", and it is written so again.
    qvProperties theRead;
    ASSERT_TRUE(fromXMLString(theRead, "<R value=\"&amp;#x41;\" />"));
    EXPECT_EQ(theRead.getValue("R"), "&#x41;");
    EXPECT_EQ(toXMLString(theRead, false), "<R value=\"&amp;#x41;\" />");
}

TEST_F(qvPreferencesTest, XmlReaderCases) {
    struct Case {
        const char* text;
        bool ok;
        int count;
    };
    const Case theCases[] = {
        {"", true, 0},
        {"<!-- x -->", true, 0},
        {"<!-- x -->\n<A value=\"1\" />", true, 1},
        {"<?xml version=\"1.0\"?>\n<A value=\"1\" />", true, 0},
        {"  <A value = \"a&amp;b\"/>  <B\tvalue=\"2\" />\n", true, 2},
        {"<A value='1' />", false, 0},
        {"<A value=\"1\" /><B value=\"2\" /><C valu=\"3\" />", false, 2},
        {"<A value=\"1\" />junk", false, 1},
        {"<A value=\"1\"", false, 0},
        {"<!-- a -- b -->", false, 0},
        {"<A value=\"unterminated", false, 0},
    };
    for (const Case& c : theCases) {
        qvProperties p;
        EXPECT_EQ(fromXMLString(p, c.text), c.ok) << c.text;
        EXPECT_EQ(p.getCount(), c.count) << c.text;
    }
    qvProperties p;
    ASSERT_TRUE(fromXMLString(p, "<database value=\"mysql\" /><A value=\"a&amp;b&#233;\" />"));
    EXPECT_EQ(p.getValue("DatabaseType"), "mysql");
    EXPECT_FALSE(p.hasKey("database"));
    EXPECT_EQ(p.getValue("A"), "a&b\xC3\xA9");
    EXPECT_FALSE(fromXMLString(p, nullptr));
}

TEST_F(qvPreferencesTest, SetPreferenceCreatesTheFile) {
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(itsPath);
    EXPECT_FALSE(thePreferences.fileExists());
    EXPECT_TRUE(thePreferences.setPreference("LogLevel", "5"));
    EXPECT_EQ(qvtest::readFile(itsPath), "<LogLevel value=\"5\" />\n");
    struct stat theStatus {};
    ASSERT_EQ(::stat(itsPath.c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_mode & 0777, 0600u);
    EXPECT_TRUE(thePreferences.setPreference("Updatable", true));
    EXPECT_EQ(qvtest::readFile(itsPath), "<LogLevel value=\"5\" />\n<Updatable value=\"1\" />\n");
    EXPECT_EQ(filesInDirectory(), 1u);

    qvPreferences theOther(false, true);
    theOther.setFileName(itsPath);
    qvProperties theCopy;
    ASSERT_TRUE(theOther.getPreferences(theCopy));
    EXPECT_EQ(theCopy.getValue("updatable"), "1");
}

TEST_F(qvPreferencesTest, RemovingTheLastEntryDeletesTheFile) {
    qvtest::writeFile(itsPath, "<A value=\"1\" />\n<B value=\"2\" />\n");
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(itsPath);
    thePreferences.removePreference("a");
    EXPECT_EQ(qvtest::readFile(itsPath), "<B value=\"2\" />\n");
    thePreferences.removePreference("B");
    EXPECT_FALSE(std::filesystem::exists(itsPath));
    EXPECT_EQ(filesInDirectory(), 0u);
}

// A preference file linked into place is written where it lies, change after change: the link
// stays and nothing is left beside it. Through a link that leads nowhere nothing is written.
TEST_F(qvPreferencesTest, ALinkedFileIsWrittenWhereItLies) {
    std::filesystem::create_directories(itsDir.file("real"));
    const std::string theReal = itsDir.file("real/preferences.cfg");
    qvtest::writeFile(theReal, "<A value=\"1\" />\n");
    ASSERT_EQ(::symlink("real/preferences.cfg", itsPath.c_str()), 0);
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(itsPath);
    EXPECT_TRUE(thePreferences.setPreference("B", "2"));
    EXPECT_TRUE(thePreferences.setPreference("C", "3"));
    EXPECT_TRUE(std::filesystem::is_symlink(itsPath));
    EXPECT_EQ(qvtest::readFile(theReal), "<A value=\"1\" />\n<B value=\"2\" />\n<C value=\"3\" />\n");
    EXPECT_EQ(filesInDirectory(), 2u);
    std::size_t theBesideReal = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(itsDir.file("real"))) ++theBesideReal;
    EXPECT_EQ(theBesideReal, 1u);

    std::filesystem::remove(theReal);
    qvPreferences theDangling(false, true);
    theDangling.setFileName(itsPath);
    EXPECT_FALSE(theDangling.setPreference("D", "4"));
    EXPECT_TRUE(std::filesystem::is_symlink(itsPath));
    EXPECT_FALSE(std::filesystem::exists(theReal));
    EXPECT_EQ(filesInDirectory(), 2u);
}

// The last entry of a linked preference file goes: the file the link leads to is emptied, which
// reads as no preferences, and the link stays for the next entry.
TEST_F(qvPreferencesTest, RemovingTheLastEntryOfALinkedFileEmptiesWhereItLies) {
    for (const bool theAbsolute : {false, true}) {
        SCOPED_TRACE(theAbsolute ? "absolute link" : "relative link");
        std::filesystem::remove_all(itsDir.file("real"));
        std::filesystem::remove(itsPath);
        std::filesystem::create_directories(itsDir.file("real"));
        const std::string theReal = itsDir.file("real/preferences.cfg");
        const std::string theLinkText = theAbsolute ? theReal : std::string("real/preferences.cfg");
        qvtest::writeFile(theReal, "<A value=\"1\" />\n<B value=\"2\" />\n");
        std::filesystem::create_symlink(theLinkText, itsPath);
        qvPreferences thePreferences(false, true);
        thePreferences.setFileName(itsPath);
        thePreferences.removePreference("A");
        thePreferences.removePreference("B");
        EXPECT_TRUE(std::filesystem::is_symlink(itsPath));
        EXPECT_EQ(std::filesystem::read_symlink(itsPath).string(), theLinkText);
        EXPECT_EQ(qvtest::readFile(theReal), "");
        struct stat theStatus {};
        ASSERT_EQ(::stat(theReal.c_str(), &theStatus), 0);
        EXPECT_EQ(theStatus.st_mode & 0777, 0600u);

        // What the next start makes of it.
        qvPreferences theNext(false, true);
        theNext.setFileName(itsPath);
        qvProperties theRead;
        ASSERT_TRUE(theNext.getPreferences(theRead));
        EXPECT_EQ(theRead.getCount(), 0);
        EXPECT_TRUE(theNext.setPreference("C", "3"));
        EXPECT_TRUE(std::filesystem::is_symlink(itsPath));
        EXPECT_EQ(qvtest::readFile(theReal), "<C value=\"3\" />\n");

        std::size_t theBesideReal = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(itsDir.file("real"))) ++theBesideReal;
        EXPECT_EQ(theBesideReal, 1u);
    }
}

TEST_F(qvPreferencesTest, RereadsOnlyWhenTheModificationTimeChanges) {
    qvtest::writeFile(itsPath, "<A value=\"1\" />\n");
    stamp(1);
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(itsPath);
    EXPECT_EQ(value(thePreferences, "A"), "1");
    EXPECT_EQ(thePreferences.getReadCount(), 1);
    // Another second: read again.
    qvtest::writeFile(itsPath, "<A value=\"2\" />\n");
    stamp(2);
    EXPECT_EQ(value(thePreferences, "A"), "2");
    EXPECT_EQ(thePreferences.getReadCount(), 2);
    // The daemon's own write is not read back as a change.
    EXPECT_TRUE(thePreferences.setPreference("B", "3"));
    EXPECT_EQ(value(thePreferences, "B"), "3");
    EXPECT_EQ(thePreferences.getReadCount(), 2);
    // A vanished file is no change: the entries stay.
    std::filesystem::remove(itsPath);
    EXPECT_EQ(value(thePreferences, "A"), "2");

    qvPreferences theOnce(true, false);
    theOnce.setFileName(itsPath);
    qvtest::writeFile(itsPath, "<A value=\"once\" />\n");
    EXPECT_EQ(value(theOnce, "A"), "once");
    qvtest::writeFile(itsPath, "<A value=\"twice\" />\n");
    stamp(5);
    EXPECT_EQ(value(theOnce, "A"), "once");
}

// A hand edit just after the daemon's read or write carries the very time the daemon saw (same
// second, same tick of the file clock): it is read all the same, and the daemon's next save keeps
// it. An edit between the daemon's read and its write is not written over either.
TEST_F(qvPreferencesTest, AnEditInTheSameSecondIsSeenAndNeverSavedOver) {
    qvtest::writeFile(itsPath, "<A value=\"1\" />\n");
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(itsPath);
    EXPECT_EQ(value(thePreferences, "A"), "1");
    overwriteKeepingTime("<A value=\"2\" />\n");
    EXPECT_EQ(value(thePreferences, "A"), "2");

    // After the daemon's own save.
    ASSERT_TRUE(thePreferences.setPreference("B", "1"));
    overwriteKeepingTime("<A value=\"3\" />\n<B value=\"1\" />\n");
    ASSERT_TRUE(thePreferences.setPreference("C", "1"));
    EXPECT_EQ(qvtest::readFile(itsPath), "<A value=\"3\" />\n<B value=\"1\" />\n<C value=\"1\" />\n");

    // Between the read of a change and its write: the write is refused, and the change is made
    // again on what the file holds then.
    {
        qvStMutex theLock(thePreferences.getMutex());
        ASSERT_TRUE(thePreferences.readPreferences());
        overwriteKeepingTime("<A value=\"4\" />\n<B value=\"1\" />\n<C value=\"1\" />\n");
        EXPECT_FALSE(thePreferences.writePreferences());
    }
    EXPECT_EQ(qvtest::readFile(itsPath), "<A value=\"4\" />\n<B value=\"1\" />\n<C value=\"1\" />\n");
    thePreferences.removePreference("B");
    EXPECT_EQ(qvtest::readFile(itsPath), "<A value=\"4\" />\n<C value=\"1\" />\n");
    EXPECT_EQ(filesInDirectory(), 1u);
}

// Once the file's times lie safely back, its status alone is compared: an edit that keeps the
// size and puts the time back still moves the status change time, and a chmod, which moves only
// that, is found to be no change by the content.
TEST_F(qvPreferencesTest, ASettledFileStillShowsAnEditThatPutsTheTimeBack) {
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(itsPath);
    ASSERT_TRUE(thePreferences.setPreference("A", "1"));
    ASSERT_TRUE(thePreferences.setPreference("B", "1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(value(thePreferences, "A"), "1");
    const int theReads = thePreferences.getReadCount();

    ASSERT_EQ(::chmod(itsPath.c_str(), 0640), 0);
    EXPECT_EQ(value(thePreferences, "A"), "1");
    EXPECT_EQ(thePreferences.getReadCount(), theReads) << "a chmod is no change";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(value(thePreferences, "A"), "1");

    std::string theText = qvtest::readFile(itsPath);
    const std::size_t theAt = theText.find("\"1\"");
    ASSERT_NE(theAt, std::string::npos) << theText;
    theText[theAt + 1] = '7';
    overwriteKeepingTime(theText);
    ASSERT_TRUE(thePreferences.setPreference("C", "1"));
    EXPECT_EQ(value(thePreferences, "A"), "7");
    EXPECT_NE(qvtest::readFile(itsPath).find("<A value=\"7\" />"), std::string::npos) << qvtest::readFile(itsPath);
    EXPECT_NE(qvtest::readFile(itsPath).find("<C value=\"1\" />"), std::string::npos) << qvtest::readFile(itsPath);
}

TEST_F(qvPreferencesTest, PartialXmlIsNeverWrittenOver) {
    const std::string theBroken = "<A value=\"1\" />\n<B value=\"2\" />\n<C value=3 />\n<D value=\"4\" />\n";
    qvtest::writeFile(itsPath, theBroken);
    stamp(1);
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(itsPath);
    {
        qvStMutex theLock(thePreferences.getMutex());
        EXPECT_FALSE(thePreferences.readPreferences());
        EXPECT_EQ(thePreferences.getProperties().getCount(), 2);
        EXPECT_TRUE(thePreferences.readPreferences());
    }
    ASSERT_FALSE(itsLog->lines.empty());
    bool theReported = false;
    for (const auto& l : itsLog->lines)
        theReported |= l.severity == 2 && l.text == "Preference file \"" + itsPath +
                                                         "\" is not valid XML and only a portion of the contents "
                                                         "were read.\n";
    EXPECT_TRUE(theReported);
    EXPECT_FALSE(thePreferences.setPreference("E", "5"));
    EXPECT_FALSE(thePreferences.save(true));
    thePreferences.removePreference("A");
    EXPECT_EQ(qvtest::readFile(itsPath), theBroken);

    // Once the file reads whole again, writing resumes.
    qvtest::writeFile(itsPath, "<A value=\"1\" />\n");
    stamp(2);
    EXPECT_TRUE(thePreferences.setPreference("E", "5"));
    EXPECT_EQ(qvtest::readFile(itsPath), "<A value=\"1\" />\n<E value=\"5\" />\n");
}

TEST_F(qvPreferencesTest, UnreadFileIsNotReplaced) {
    qvtest::writeFile(itsPath, "<A value=\"1\" />\n");
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(itsPath);
    EXPECT_FALSE(thePreferences.save(true));
    EXPECT_EQ(qvtest::readFile(itsPath), "<A value=\"1\" />\n");

    // Content the reader stops at is not dropped either.
    const std::string theDeclared = "<?xml version=\"1.0\"?>\n<A value=\"1\" />\n";
    qvtest::writeFile(itsPath, theDeclared);
    stamp(3);
    EXPECT_EQ(value(thePreferences, "A"), "<missing>");
    EXPECT_FALSE(thePreferences.setPreference("B", "2"));
    EXPECT_EQ(qvtest::readFile(itsPath), theDeclared);
}

TEST_F(qvPreferencesTest, IniFileIsReadAndWrittenAsIni) {
    qvtest::writeFile(itsPath, "; hand-written\n[Log]\nLevel = 3\nFileName = daemon\n\nMaxCurrentConnections = 50\n");
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(itsPath);
    EXPECT_EQ(value(thePreferences, "LogLevel"), "3");
    EXPECT_EQ(value(thePreferences, "LogMaxCurrentConnections"), "50");
    EXPECT_TRUE(thePreferences.isIniFormat());
    EXPECT_TRUE(thePreferences.setPreference("LogDestination", "file"));
    EXPECT_TRUE(thePreferences.setPreference("Arguments", "-ll 5"));
    EXPECT_EQ(qvtest::readFile(itsPath),
              "Arguments = \"-ll 5\"\n\n[Log]\nLevel = 3\nFileName = daemon\nMaxCurrentConnections = 50\n"
              "Destination = file\n");

    qvPreferences theOther(false, false);
    theOther.setFileName(itsPath);
    EXPECT_EQ(value(theOther, "Arguments"), "-ll 5");
    EXPECT_EQ(value(theOther, "LogDestination"), "file");
}

TEST_F(qvPreferencesTest, IniFileWithBadLinesIsNotWrittenOver) {
    const std::string theText = "[Log]\nLevel = 3\nmy_key = 1\n";
    qvtest::writeFile(itsPath, theText);
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(itsPath);
    EXPECT_EQ(value(thePreferences, "LogLevel"), "3");
    EXPECT_FALSE(thePreferences.setPreference("LogLevel", "4"));
    EXPECT_EQ(qvtest::readFile(itsPath), theText);
    EXPECT_EQ(value(thePreferences, "LogLevel"), "4");
}

TEST_F(qvPreferencesTest, WithoutFileName) {
    qvPreferences thePreferences(false, true);
    qvStMutex theLock(thePreferences.getMutex());
    EXPECT_FALSE(thePreferences.readPreferences());
    EXPECT_FALSE(thePreferences.writePreferences());
    EXPECT_FALSE(thePreferences.setPreference("A", "1"));
}
