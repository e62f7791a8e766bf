#include "support/qvLogCapture.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"

#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using qvtest::readFile;
using qvtest::writeFile;


std::uint32_t mtimeOf(const std::string& inPath) {
    struct stat theStatus {};
    EXPECT_EQ(::stat(inPath.c_str(), &theStatus), 0) << inPath;
    return static_cast<std::uint32_t>(theStatus.st_mtime);
}

TEST(qvStreamFilesTest, ExistenceTests) {
    qvtest::TempDir theDir;
    writeFile(theDir.file("f"), "x");
    EXPECT_TRUE(qvStream::fileExist(theDir.file("f")));
    EXPECT_TRUE(qvStream::fileExist(theDir.str()));
    EXPECT_FALSE(qvStream::fileExist(theDir.file("missing")));
    EXPECT_TRUE(qvStream::directoryExist(theDir.str()));
    EXPECT_TRUE(qvStream::directoryExist(theDir.str() + "/"));
    EXPECT_FALSE(qvStream::directoryExist(theDir.file("f")));
    EXPECT_FALSE(qvStream::directoryExist("/"));
    if (::geteuid() != 0) {
        writeFile(theDir.file("secret"), "x");
        ::chmod(theDir.file("secret").c_str(), 0);
        EXPECT_FALSE(qvStream::fileExist(theDir.file("secret")));
    }
}

TEST(qvStreamFilesTest, ReadingWholeFilesAndFirstLines) {
    qvtest::TempDir theDir;
    writeFile(theDir.file("crlf"), "first\r\nsecond\n");
    writeFile(theDir.file("empty"), "");
    writeFile(theDir.file("noend"), "only line");
    writeFile(theDir.file("binary"), std::string("a\0b\xff", 4));

    std::string theLine = "old";
    EXPECT_TRUE(qvStream::readFirstLine(theDir.file("crlf"), theLine));
    EXPECT_EQ(theLine, "first\r");
    EXPECT_FALSE(qvStream::readFirstLine(theDir.file("empty"), theLine));
    EXPECT_EQ(theLine, "");
    EXPECT_TRUE(qvStream::readFirstLine(theDir.file("noend"), theLine));
    EXPECT_EQ(theLine, "only line");
    EXPECT_FALSE(qvStream::readFirstLine(theDir.file("missing"), theLine));

    std::string theText = "untouched";
    EXPECT_TRUE(qvStream::readFile(theDir.file("empty"), theText, false));
    EXPECT_EQ(theText, "");
    EXPECT_TRUE(qvStream::readFile(theDir.file("binary"), theText, true));
    EXPECT_EQ(theText, std::string("a\0b\xff", 4));
    theText = "untouched";
    EXPECT_FALSE(qvStream::readFile(theDir.file("missing"), theText, true));
    EXPECT_EQ(theText, "untouched");

    EXPECT_EQ(qvStream::readFile(theDir.file("noend")), "only line");
    try {
        qvStream::readFile(theDir.file("missing"));
        FAIL() << "no exception";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 1538);
        EXPECT_EQ(std::string(e.what()), "Error opening file \"" + theDir.file("missing") + "\".");
    }

    EXPECT_TRUE(qvStream::writeFile(theDir.file("w"), "data", true));
    EXPECT_EQ(readFile(theDir.file("w")), "data");
    EXPECT_TRUE(qvStream::writeFile(theDir.file("w"), "x", false));
    EXPECT_EQ(readFile(theDir.file("w")), "x");
    EXPECT_FALSE(qvStream::writeFile(theDir.file("nodir/w"), "x", true));
}

TEST(qvStreamFilesTest, Comparisons) {
    qvtest::TempDir theDir;
    writeFile(theDir.file("crlf"), "a\r\nb\r\n");
    writeFile(theDir.file("a"), "same content");
    writeFile(theDir.file("b"), "same content");
    writeFile(theDir.file("c"), "same contenT");
    writeFile(theDir.file("longer"), "same content and more");

    EXPECT_TRUE(qvStream::fileEquals(theDir.file("crlf"), "a\nb\n", false));
    EXPECT_FALSE(qvStream::fileEquals(theDir.file("crlf"), "a\nb\n", true));
    EXPECT_TRUE(qvStream::fileEquals(theDir.file("crlf"), "a\r\nb\r\n", true));
    EXPECT_TRUE(qvStream::fileEquals(theDir.file("crlf"), "a\rb\r", false));
    EXPECT_THROW(qvStream::fileEquals(theDir.file("missing"), "", true), qvException);

    EXPECT_TRUE(qvStream::equalFiles(theDir.file("a"), theDir.file("b")));
    EXPECT_FALSE(qvStream::equalFiles(theDir.file("a"), theDir.file("c")));
    EXPECT_FALSE(qvStream::equalFiles(theDir.file("a"), theDir.file("longer")));
    EXPECT_FALSE(qvStream::equalFiles(theDir.file("a"), theDir.file("missing")));

    EXPECT_TRUE(qvStream::equalContents(theDir.file("a"), theDir.file("b")));
    EXPECT_FALSE(qvStream::equalContents(theDir.file("a"), theDir.file("c")));
    // A second file that goes on is not equal.
    EXPECT_FALSE(qvStream::equalContents(theDir.file("a"), theDir.file("longer")));
    EXPECT_FALSE(qvStream::equalContents(theDir.file("longer"), theDir.file("a")));

    // Large files compare across many chunks.
    const std::string theBig(300000, 'z');
    std::string theBigOther = theBig;
    theBigOther[250000] = 'y';
    writeFile(theDir.file("big1"), theBig);
    writeFile(theDir.file("big2"), theBig);
    writeFile(theDir.file("big3"), theBigOther);
    EXPECT_TRUE(qvStream::equalContents(theDir.file("big1"), theDir.file("big2")));
    EXPECT_FALSE(qvStream::equalFiles(theDir.file("big1"), theDir.file("big3")));
}

TEST(qvStreamFilesTest, FileTimesAreUTC) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    qvtest::TempDir theDir;
    writeFile(theDir.file("f"), "x");
    EXPECT_TRUE(qvStream::setFileTime(theDir.file("f"), qvDate(7, 3, 2024), qvTime(9, 5, 30)));
    EXPECT_EQ(mtimeOf(theDir.file("f")), 1709802330u);
    qvDate theDate;
    qvTime theTime;
    EXPECT_TRUE(qvStream::getFileTime(theDir.file("f"), theDate, theTime));
    EXPECT_EQ(theDate, qvDate(7, 3, 2024));
    EXPECT_EQ(theTime, qvTime(9, 5, 30));
    const qvStream::FileTime theRecord = qvStream::getFileDateTime(theDir.file("f"));
    EXPECT_TRUE(theRecord.valid);
    EXPECT_EQ(theRecord.date, qvDate(7, 3, 2024));
    EXPECT_FALSE(qvStream::getFileTime(theDir.file("missing"), theDate, theTime));
    const qvStream::FileTime theMissing = qvStream::getFileDateTime(theDir.file("missing"));
    EXPECT_FALSE(theMissing.valid);
    EXPECT_TRUE(theMissing.date.isEmpty());
    ::unsetenv("TZ");
    ::tzset();
}

TEST(qvStreamFilesTest, CopyFile) {
    qvtest::TempDir theDir;
    writeFile(theDir.file("src"), "content");
    ASSERT_TRUE(qvStream::setFileTime(theDir.file("src"), qvDate(1, 2, 2020), qvTime(3, 4, 5)));

    EXPECT_TRUE(qvStream::copyFile(theDir.file("src"), theDir.file("dst"), false));
    EXPECT_EQ(readFile(theDir.file("dst")), "content");
    EXPECT_NE(mtimeOf(theDir.file("dst")), mtimeOf(theDir.file("src")));
    writeFile(theDir.file("dst2"), "a much longer old content");
    EXPECT_TRUE(qvStream::copyFile(theDir.file("src"), theDir.file("dst2"), true));
    EXPECT_EQ(readFile(theDir.file("dst2")), "content");
    EXPECT_EQ(mtimeOf(theDir.file("dst2")), mtimeOf(theDir.file("src")));

    // A named link is followed.
    ASSERT_EQ(::symlink("src", theDir.file("link").c_str()), 0);
    EXPECT_TRUE(qvStream::copyFile(theDir.file("link"), theDir.file("dst3"), false));
    EXPECT_EQ(readFile(theDir.file("dst3")), "content");

    EXPECT_FALSE(qvStream::copyFile(theDir.file("missing"), theDir.file("dst4"), false));
    EXPECT_FALSE(qvStream::fileExist(theDir.file("dst4")));
    EXPECT_FALSE(qvStream::copyFile(theDir.file("src"), theDir.file("nodir/dst"), false));
    // Copying a file onto itself (directly or through a link) would empty it.
    EXPECT_FALSE(qvStream::copyFile(theDir.file("src"), theDir.file("src"), false));
    EXPECT_FALSE(qvStream::copyFile(theDir.file("src"), theDir.file("link"), false));
    EXPECT_EQ(readFile(theDir.file("src")), "content");

    // A write that fails is reported.
    if (qvStream::fileExist("/dev/full")) {
        EXPECT_FALSE(qvStream::copyFile(theDir.file("src"), "/dev/full", false));
        EXPECT_TRUE(qvStream::fileExist("/dev/full"));
    }
}

TEST(qvStreamFilesTest, NamesAndLinks) {
    qvtest::TempDir theDir;
    writeFile(theDir.file("a"), "A");
    writeFile(theDir.file("b"), "B");
    EXPECT_TRUE(qvStream::renameFile(theDir.file("a"), theDir.file("b")));
    EXPECT_EQ(readFile(theDir.file("b")), "A");
    EXPECT_FALSE(qvStream::renameFile(theDir.file("a"), theDir.file("c")));
    EXPECT_TRUE(qvStream::deleteFile(theDir.file("b")));
    EXPECT_FALSE(qvStream::deleteFile(theDir.file("b")));

    writeFile(theDir.file("target"), "T");
    EXPECT_TRUE(qvStream::createSymbolicLink(theDir.file("link"), "target"));
    std::string theTarget;
    EXPECT_TRUE(qvStream::readSymbolicLink(theDir.file("link"), theTarget));
    EXPECT_EQ(theTarget, "target");
    EXPECT_TRUE(qvStream::isSymbolicLink(theDir.file("link")));

    const qvtest::LogCapture theCapture;
    EXPECT_FALSE(qvStream::createSymbolicLink(theDir.file("target"), "elsewhere"));
    EXPECT_FALSE(qvStream::isSymbolicLink(theDir.file("target")));
    const std::string theLog = theCapture->all();
    EXPECT_NE(theLog.find("Unable to create a symbolic link \"" + theDir.file("target") + "\" to \"elsewhere\". (" +
                          std::to_string(EEXIST) + ") File exists"),
              std::string::npos)
        << theLog;
    EXPECT_NE(theLog.find("Unable to read a symbolic link \"" + theDir.file("target") + "\": (" +
                          std::to_string(EINVAL) + ") \"Invalid argument\"."),
              std::string::npos)
        << theLog;
}

TEST(qvStreamFilesTest, MakeDirectories) {
    qvtest::TempDir theDir;
    const mode_t theOldMask = ::umask(022);
    ASSERT_TRUE(qvStream::makeDirectory(theDir.file("a/"), 0755));
    EXPECT_FALSE(qvStream::makeDirectory(theDir.file("a"), 0755));
    EXPECT_TRUE(qvStream::makeDirectories(theDir.file("a/b/c/"), 0700));
    struct stat theStatus {};
    ASSERT_EQ(::stat(theDir.file("a/b").c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(theDir.file("a/b/c").c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_mode & 07777, 0700u);
    EXPECT_TRUE(qvStream::makeDirectories(theDir.file("a/b/c"), 0700));
    EXPECT_TRUE(qvStream::makeDirectories("", 0755));
    writeFile(theDir.file("file"), "x");
    EXPECT_FALSE(qvStream::makeDirectories(theDir.file("file/sub"), 0755));
    ::umask(theOldMask);
}

class qvStreamTreeTest : public ::testing::Test {
protected:
    // root/{one.db, two.txt, sub.db/{three.db}, empty/, loop -> ., outside -> <elsewhere>}
    void SetUp() override {
        ASSERT_TRUE(qvStream::makeDirectories(itsDir.file("root/sub.db"), 0755));
        ASSERT_TRUE(qvStream::makeDirectory(itsDir.file("root/empty"), 0755));
        ASSERT_TRUE(qvStream::makeDirectory(itsDir.file("elsewhere"), 0755));
        writeFile(itsDir.file("root/one.db"), "1");
        writeFile(itsDir.file("root/two.txt"), "2");
        writeFile(itsDir.file("root/sub.db/three.db"), "3");
        writeFile(itsDir.file("elsewhere/secret.db"), "s");
        ASSERT_EQ(::symlink(".", itsDir.file("root/loop").c_str()), 0);
        ASSERT_EQ(::symlink(itsDir.file("elsewhere").c_str(), itsDir.file("root/outside").c_str()), 0);
        ASSERT_EQ(::symlink("one.db", itsDir.file("root/alias.db").c_str()), 0);
    }
    std::string root() const { return itsDir.file("root"); }

    qvtest::TempDir itsDir;
};

TEST_F(qvStreamTreeTest, FindFiles) {
    std::vector<std::string> theList;
    qvStream::findFiles(root(), "*.db", theList, false);
    EXPECT_EQ(theList, std::vector<std::string>{root() + "/one.db"});
    theList.clear();
    qvStream::findFiles(root(), "*.db", theList, true);
    std::sort(theList.begin(), theList.end());
    EXPECT_EQ(theList, (std::vector<std::string>{root() + "/one.db", root() + "/sub.db/three.db"}));
    theList = {"kept"};
    qvStream::findFiles(itsDir.file("missing"), "*", theList, true);
    EXPECT_EQ(theList, std::vector<std::string>{"kept"});
}

TEST_F(qvStreamTreeTest, WalkOrders) {
    std::vector<std::string> theVisits;
    auto theRecorder = [&theVisits, this](const std::string& inPath, bool inIsDirectory) {
        theVisits.push_back((inIsDirectory ? "D " : "F ") + inPath.substr(itsDir.str().size()));
        return true;
    };
    EXPECT_TRUE(qvStream::walkDirectory(root(), theRecorder, true));
    EXPECT_EQ(theVisits.front(), "D /root");
    EXPECT_EQ(theVisits.size(), 6u);  // root, one.db, two.txt, sub.db, three.db, empty: no links
    const auto theSub = std::find(theVisits.begin(), theVisits.end(), "D /root/sub.db");
    const auto theThree = std::find(theVisits.begin(), theVisits.end(), "F /root/sub.db/three.db");
    ASSERT_NE(theSub, theVisits.end());
    EXPECT_LT(theSub, theThree);

    theVisits.clear();
    EXPECT_TRUE(qvStream::walkDirectory(root(), theRecorder, false));
    EXPECT_EQ(theVisits.back(), "D /root");
    EXPECT_GT(std::find(theVisits.begin(), theVisits.end(), "D /root/sub.db"),
              std::find(theVisits.begin(), theVisits.end(), "F /root/sub.db/three.db"));

    int theCount = 0;
    EXPECT_FALSE(qvStream::walkDirectory(
        root(), [&theCount](const std::string&, bool inIsDirectory) { return inIsDirectory || ++theCount < 2; }, true));
    EXPECT_EQ(theCount, 2);
}

TEST_F(qvStreamTreeTest, CopyDirectory) {
    const std::string theCopy = itsDir.file("copy");
    ASSERT_TRUE(qvStream::copyDirectory(root(), theCopy));
    EXPECT_EQ(readFile(theCopy + "/one.db"), "1");
    EXPECT_EQ(readFile(theCopy + "/sub.db/three.db"), "3");
    EXPECT_TRUE(qvStream::directoryExist(theCopy + "/empty"));
    std::string theTarget;
    EXPECT_TRUE(qvStream::readSymbolicLink(theCopy + "/alias.db", theTarget));
    EXPECT_EQ(theTarget, "one.db");
    EXPECT_TRUE(qvStream::readSymbolicLink(theCopy + "/loop", theTarget));
    EXPECT_EQ(theTarget, ".");

    // Roots given with a trailing '/' map the same way.
    const std::string theSecond = itsDir.file("copy2");
    ASSERT_TRUE(qvStream::copyDirectory(root() + "/", theSecond + "/"));
    EXPECT_EQ(readFile(theSecond + "/sub.db/three.db"), "3");
    EXPECT_EQ(readFile(root() + "/one.db"), "1");

    EXPECT_FALSE(qvStream::copyDirectory(root(), itsDir.file("no/parent")));
}

TEST(qvStreamFilesTest, WorkingDirectory) {
    qvtest::TempDir theDir;
    const std::string theStart = qvStream::getCurrentDirectory();
    ASSERT_FALSE(theStart.empty());
    EXPECT_EQ(qvStream::absolutePath("/x/y"), "/x/y");
    EXPECT_EQ(qvStream::absolutePath("y"), qvStream::joinPath(theStart, "y"));
    EXPECT_FALSE(qvStream::changeDirectory(theDir.file("missing")));
    EXPECT_TRUE(qvStream::changeDirectory(""));
    EXPECT_EQ(qvStream::getCurrentDirectory(), theStart);
    {
        qvStream::autoDirectory theChange(theDir.str());
        char theBuffer[4096];
        ASSERT_NE(::getcwd(theBuffer, sizeof theBuffer), nullptr);
        EXPECT_EQ(std::string(theBuffer), std::filesystem::canonical(theDir.path()).string());
    }
    EXPECT_EQ(qvStream::getCurrentDirectory(), theStart);
    try {
        qvStream::autoDirectory theChange(theDir.file("missing"));
        FAIL() << "no exception";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 263);
        EXPECT_EQ(std::string(e.what()), "Unable to change directory to \"" + theDir.file("missing") + "\".");
    }
    EXPECT_EQ(qvStream::getCurrentDirectory(), theStart);
}

}  // namespace
