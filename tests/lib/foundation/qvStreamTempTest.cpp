/*
 * Exercises the qvStream functions that change the file system: temporary and unique names,
 * replacing files, recursive deletion, scoped cleanup and disk space. Each test that writes files
 * works in its own temporary directory, fills it, calls one function and then inspects contents,
 * modes, times and the number of entries left. Failure cases matter as much as success here,
 * because a failed call must leave the existing files as they were. Parts that depend on the
 * machine, such as a second file system or an ordinary user, run just where the condition holds.
 */
#include "foundation/qvException.h"
#include "foundation/qvStream.h"

#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using qvtest::readFile;
using qvtest::writeFile;

std::uint32_t mtimeOf(const std::string& inPath) {
    // Zero-initialised, so a failed stat is reported and the function returns 0 instead of a
    // random time.
    struct stat theStatus {};
    EXPECT_EQ(::stat(inPath.c_str(), &theStatus), 0) << inPath;
    return static_cast<std::uint32_t>(theStatus.st_mtime);
}

void setMtime(const std::string& inPath, unsigned d, unsigned m, unsigned y, unsigned hh) {
    // ASSERT_TRUE leaves just this helper on failure; the calling test is marked as failed but
    // goes on. The arguments are day, month, year and hour, so 7, 3, 2024, 9 is 7 March 2024 at
    // 09:00.
    ASSERT_TRUE(qvStream::setFileTime(inPath, qvDate(d, m, y), qvTime(hh, 0, 0)));
}

TEST(qvStreamTempTest, TempDirectoryFollowsTMPDIR) {
    const char* theOld = std::getenv("TMPDIR");
    // The value is copied before the first setenv, as changing the environment may invalidate the
    // pointer from getenv.
    const std::string theSaved = theOld ? theOld : "";
    ::setenv("TMPDIR", "", 1);
    // A variable that is set but empty is returned as it is; /tmp is used just when the variable
    // is not set.
    EXPECT_EQ(qvStream::getTempDirectory(), "");
    ::setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(qvStream::getTempDirectory(), "/var/tmp");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(qvStream::getTempDirectory(), "/tmp");
    // If the variable was not set before, the unsetenv above has already restored that state.
    if (theOld) ::setenv("TMPDIR", theSaved.c_str(), 1);
}

TEST(qvStreamTempTest, CreateTempFile) {
    qvtest::TempDir theDir;
    const std::string theName = qvStream::createTempFile(theDir.str(), "");
    // The directory name becomes part of a regular expression, so its special characters are
    // escaped first: each match is replaced by a backslash and itself. An empty pattern gives the
    // prefix qvtmp and six random characters.
    EXPECT_TRUE(std::regex_match(theName, std::regex(std::regex_replace(theDir.str(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"),
                                                                        "\\$&") +
                                                     "/qvtmp[A-Za-z0-9]{6}")))
        << theName;
    struct stat theStatus {};
    ASSERT_EQ(::stat(theName.c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_size, 0);
    EXPECT_EQ(theStatus.st_mode & 0777, 0600u);
    // The first file still exists, so a second call must come up with another name.
    EXPECT_NE(qvStream::createTempFile(theDir.str(), ""), theName);

    {
        // Makes the directory current for this block. With no directory given the file is created
        // there and the bare name is returned, 5 + 6 = 11 characters long.
        qvStream::autoDirectory theHere(theDir.str());
        const std::string theLocal = qvStream::createTempFile("", "");
        EXPECT_EQ(theLocal.substr(0, 5), "qvtmp");
        EXPECT_EQ(theLocal.size(), 11u);
        EXPECT_TRUE(qvStream::fileExist(theDir.file(theLocal)));
        const std::string theOwn = qvStream::createTempFile("", "pkg-XXXXXX");
        EXPECT_EQ(theOwn.substr(0, 4), "pkg-");
    }
    // A failed creation is an error, not a name that names nothing.
    EXPECT_THROW(qvStream::createTempFile(theDir.file("missing"), ""), qvException);
    // The pattern does not end in a run of X, so there is nothing to fill with random characters.
    EXPECT_THROW(qvStream::createTempFile(theDir.str(), "noXs"), qvException);
}

TEST(qvStreamTempTest, MakeUniqueFileNameReservesTheName) {
    qvtest::TempDir theDir;
    const std::string theFree = theDir.file("free.db");
    // A free name comes back unchanged, but the file is created at once, so another caller asking
    // for it would find it taken.
    EXPECT_EQ(qvStream::makeUniqueFileName(theFree), theFree);
    EXPECT_TRUE(qvStream::fileExist(theFree));  // reserved

    writeFile(theDir.file("zone.db"), "zone");
    const std::string theUnique = qvStream::makeUniqueFileName(theDir.file("zone.db"));
    // The suffix goes between base and extension, so the file keeps its type. The pattern admits
    // letters and digits except w and W.
    EXPECT_TRUE(std::regex_match(qvStream::getFileName(theUnique), std::regex("zone_[a-vx-zA-VX-Z0-9]{6}\\.db")))
        << theUnique;
    struct stat theStatus {};
    ASSERT_EQ(::stat(theUnique.c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_size, 0);
    EXPECT_EQ(theStatus.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(theDir.file("zone.db")), "zone");
    EXPECT_NE(qvStream::makeUniqueFileName(theDir.file("zone.db")), theUnique);

    writeFile(theDir.file("noext"), "x");
    EXPECT_TRUE(std::regex_match(qvStream::getFileName(qvStream::makeUniqueFileName(theDir.file("noext"))),
                                 std::regex("noext_[A-Za-z0-9]{6}")));

    // A dangling link is a taken name: nothing is created through it.
    ASSERT_EQ(::symlink(theDir.file("elsewhere").c_str(), theDir.file("link.db").c_str()), 0);
    EXPECT_NE(qvStream::makeUniqueFileName(theDir.file("link.db")), theDir.file("link.db"));
    EXPECT_FALSE(qvStream::fileExist(theDir.file("elsewhere")));
}

// A dot in a directory name is no extension: the candidate stays in the file's own directory,
// with or without a dot in the file name, and also for a relative path.
TEST(qvStreamTempTest, MakeUniqueFileNameKeepsTheDirectoryWhoseNameHasADot) {
    qvtest::TempDir theDir;
    // Splitting the whole path at its last dot would take "b/db" as the extension and put the new
    // name outside this directory.
    const std::string theDotted = theDir.file("a.b");
    ASSERT_EQ(::mkdir(theDotted.c_str(), 0700), 0);
    struct Case {
        const char* itsFile;
        const char* itsPattern;
    };
    // In .hidden the leading dot counts as the start of the extension. The base is empty, and the
    // unique name begins with the underscore.
    for (const Case& theCase : {Case{"db", "db_[A-Za-z0-9]{6}"}, Case{"zone.db", "zone_[A-Za-z0-9]{6}\\.db"},
                                Case{".hidden", "_[A-Za-z0-9]{6}\\.hidden"}}) {
        SCOPED_TRACE(theCase.itsFile);
        const std::string thePath = theDotted + "/" + theCase.itsFile;
        writeFile(thePath, "taken");
        const std::string theUnique = qvStream::makeUniqueFileName(thePath);
        EXPECT_EQ(qvStream::getDirectory(theUnique), qvStream::getDirectory(thePath)) << theUnique;
        EXPECT_TRUE(std::regex_match(qvStream::getFileName(theUnique), std::regex(theCase.itsPattern))) << theUnique;
        EXPECT_TRUE(qvStream::fileExist(theUnique));
    }
    // The extension split itself still takes the last dot of the whole text.
    std::string theBase, theExtension;
    qvStream::splitExtension("zones.d/db", theBase, theExtension);
    EXPECT_EQ(theBase, "zones");
    EXPECT_EQ(theExtension, "d/db");
}

TEST(qvStreamTempTest, ReplaceFileKeepsTheOldTimeAndABackup) {
    qvtest::TempDir theDir;
    const std::string theTarget = theDir.file("named.conf");
    const std::string theBackup = theDir.file("named.conf.bak");
    writeFile(theTarget, "old");
    // A time far in the past cannot be mistaken for the moment the test runs, so an equal time
    // afterwards must have been carried over.
    setMtime(theTarget, 7, 3, 2024, 9);
    const std::uint32_t theOldTime = mtimeOf(theTarget);
    // A backup that already exists has to give way to the current target.
    writeFile(theBackup, "older backup");
    writeFile(theDir.file("new"), "new");

    ASSERT_TRUE(qvStream::replaceFile(theDir.file("new"), theTarget, theBackup));
    EXPECT_EQ(readFile(theTarget), "new");
    EXPECT_EQ(mtimeOf(theTarget), theOldTime);
    EXPECT_EQ(readFile(theBackup), "old");
    // The new file is moved into place, not copied, so its old name is gone.
    EXPECT_FALSE(qvStream::fileExist(theDir.file("new")));
    // No temporary names are left beside the backup.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(theDir.path()), std::filesystem::directory_iterator()), 2);

    // Without a backup path.
    writeFile(theDir.file("newer"), "newer");
    // An empty backup path means no backup: the earlier one keeps its content, and the old time is
    // carried over once more.
    ASSERT_TRUE(qvStream::replaceFile(theDir.file("newer"), theTarget, ""));
    EXPECT_EQ(readFile(theTarget), "newer");
    EXPECT_EQ(mtimeOf(theTarget), theOldTime);
    EXPECT_EQ(readFile(theBackup), "old");
}

TEST(qvStreamTempTest, WriteFileReplacingSetsModeAndLeavesNoTemporary) {
    qvtest::TempDir theDir;
    const std::string theTarget = theDir.file("list.json");
    writeFile(theTarget, "old");
    // The return value is 0 on success and something else on failure, the reverse of the boolean
    // functions around it. The process's own group is passed because an ordinary user may set that
    // one.
    ASSERT_EQ(qvStream::writeFileReplacing(theTarget, "new text", 0640, ::getgid()), 0);
    EXPECT_EQ(readFile(theTarget), "new text");
    struct stat theStatus {};
    ASSERT_EQ(::stat(theTarget.c_str(), &theStatus), 0);
    // The mask takes in the set-id and sticky bits as well, so the mode has to match exactly,
    // whatever the umask is.
    EXPECT_EQ(theStatus.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(theDir.path()), std::filesystem::directory_iterator()), 1);

    // An empty text empties the file; a missing directory is an error and creates nothing.
    ASSERT_EQ(qvStream::writeFileReplacing(theTarget, "", 0600), 0);
    EXPECT_EQ(readFile(theTarget), "");
    EXPECT_NE(qvStream::writeFileReplacing(theDir.file("none/list.json"), "x", 0600), 0);
    EXPECT_FALSE(qvStream::fileExist(theDir.file("none")));
}

TEST(qvStreamTempTest, ReplaceFileFailuresLeaveTheTarget) {
    qvtest::TempDir theDir;
    const std::string theTarget = theDir.file("t");
    writeFile(theTarget, "old");

    // The new file is missing.
    EXPECT_FALSE(qvStream::replaceFile(theDir.file("missing"), theTarget, ""));
    EXPECT_EQ(readFile(theTarget), "old");
    EXPECT_FALSE(qvStream::replaceFile(theDir.file("missing"), theTarget, theDir.file("t.bak")));
    EXPECT_EQ(readFile(theTarget), "old");

    // A backup is asked for but there is no target.
    writeFile(theDir.file("new"), "new");
    // With no target there is nothing to back up, so the call fails before the new file is moved.
    EXPECT_FALSE(qvStream::replaceFile(theDir.file("new"), theDir.file("absent"), theDir.file("absent.bak")));
    EXPECT_EQ(readFile(theDir.file("new")), "new");
    EXPECT_FALSE(qvStream::fileExist(theDir.file("absent")));

    // The final rename fails (a new file on another file system): the target is untouched.
    const std::string theShm = "/dev/shm";
    struct stat theA {}, theB {};
    // A rename cannot cross file systems, which makes it fail on purpose. Where /dev/shm is
    // missing or on the same device, this part is skipped.
    if (::stat(theShm.c_str(), &theA) == 0 && ::stat(theDir.str().c_str(), &theB) == 0 && theA.st_dev != theB.st_dev) {
        const std::string theForeign = qvStream::createTempFile(theShm, "qvtestXXXXXX");
        // The file lies outside the test's own directory, so it needs its own cleanup, which also
        // runs if a check throws.
        qvStream::autoDeleter theCleanup(theForeign);
        writeFile(theForeign, "foreign");
        setMtime(theTarget, 1, 2, 2021, 5);
        const std::uint32_t theTime = mtimeOf(theTarget);
        // The backup is asked for as well, so the failure comes in the middle of the work. Content
        // and time of the target and the content of the new file must all be unchanged.
        EXPECT_FALSE(qvStream::replaceFile(theForeign, theTarget, theDir.file("t.bak")));
        EXPECT_EQ(readFile(theTarget), "old");
        EXPECT_EQ(mtimeOf(theTarget), theTime);
        EXPECT_EQ(readFile(theForeign), "foreign");
        EXPECT_FALSE(qvStream::replaceFile(theForeign, theTarget, ""));
        EXPECT_EQ(readFile(theTarget), "old");
    }
}

TEST(qvStreamTempTest, ReplaceFileOntoAnEmptyDateKeepsTheNewTime) {
    qvtest::TempDir theDir;
    writeFile(theDir.file("t"), "old");
    // A target dated on the first day of 1970 counts as having no date, even at 10:00, so its time
    // is not carried over and the new file keeps 5 May 2022.
    setMtime(theDir.file("t"), 1, 1, 1970, 10);
    writeFile(theDir.file("new"), "new");
    setMtime(theDir.file("new"), 5, 5, 2022, 5);
    const std::uint32_t theNewTime = mtimeOf(theDir.file("new"));
    ASSERT_TRUE(qvStream::replaceFile(theDir.file("new"), theDir.file("t"), ""));
    EXPECT_EQ(mtimeOf(theDir.file("t")), theNewTime);
}

TEST(qvStreamTempTest, DeleteDirectoryNeverFollowsLinks) {
    qvtest::TempDir theDir;
    // A path that does not exist counts as deleted, and a plain file is removed just like a
    // directory.
    EXPECT_TRUE(qvStream::deleteDirectory(theDir.file("missing")));
    writeFile(theDir.file("plain"), "x");
    EXPECT_TRUE(qvStream::deleteDirectory(theDir.file("plain")));
    EXPECT_FALSE(qvStream::fileExist(theDir.file("plain")));

    ASSERT_TRUE(qvStream::makeDirectories(theDir.file("tree/a/b"), 0755));
    ASSERT_TRUE(qvStream::makeDirectory(theDir.file("keep"), 0755));
    writeFile(theDir.file("keep/precious"), "p");
    writeFile(theDir.file("tree/a/b/f"), "f");
    writeFile(theDir.file("tree/.hidden"), "h");
    // One link lies inside the tree and one beside it, both leading to keep. Following either
    // would delete the file precious, which is read back after each deletion.
    ASSERT_EQ(::symlink(theDir.file("keep").c_str(), theDir.file("tree/a/tokeep").c_str()), 0);
    ASSERT_EQ(::symlink(theDir.file("keep").c_str(), theDir.file("dirlink").c_str()), 0);
    EXPECT_TRUE(qvStream::deleteDirectory(theDir.file("tree/")));
    EXPECT_FALSE(qvStream::directoryExist(theDir.file("tree")));
    EXPECT_EQ(readFile(theDir.file("keep/precious")), "p");
    // A link to a directory given as the path is removed as a name.
    EXPECT_TRUE(qvStream::deleteDirectory(theDir.file("dirlink/")));
    EXPECT_FALSE(qvStream::isSymbolicLink(theDir.file("dirlink")));
    EXPECT_EQ(readFile(theDir.file("keep/precious")), "p");

    // Root is not held back by permission bits, so the deletion would succeed. For other users a
    // directory of mode 0555 does not let its entries be removed.
    if (::geteuid() != 0) {
        ASSERT_TRUE(qvStream::makeDirectories(theDir.file("locked/inner"), 0755));
        writeFile(theDir.file("locked/inner/f"), "f");
        ::chmod(theDir.file("locked/inner").c_str(), 0555);
        EXPECT_FALSE(qvStream::deleteDirectory(theDir.file("locked")));
        ::chmod(theDir.file("locked/inner").c_str(), 0755);
    }
}

TEST(qvStreamTempTest, AutoDeleter) {
    qvtest::TempDir theDir;
    writeFile(theDir.file("f"), "x");
    ASSERT_TRUE(qvStream::makeDirectories(theDir.file("d/sub"), 0755));
    writeFile(theDir.file("d/sub/f"), "x");
    {
        // The three objects delete their paths when the block ends: a file, a whole tree given
        // with a trailing slash, and a path that does not exist, which must pass without an error.
        qvStream::autoDeleter theFile(theDir.file("f"));
        qvStream::autoDeleter theTree(theDir.file("d/"));
        qvStream::autoDeleter theNothing(theDir.file("missing"));
    }
    EXPECT_FALSE(qvStream::fileExist(theDir.file("f")));
    EXPECT_FALSE(qvStream::fileExist(theDir.file("d")));
}

TEST(qvStreamTempTest, DiskSpace) {
    qvtest::TempDir theDir;
    writeFile(theDir.file("f"), "x");
    qvStream::DiskSpace theSpace;
    // Given a file, the function reports on the directory holding it, written with a trailing
    // slash.
    ASSERT_TRUE(qvStream::getDiskSpace(theDir.file("f"), theSpace));
    EXPECT_EQ(theSpace.directory, theDir.str() + "/");
    struct statvfs theReference {};
    ASSERT_EQ(::statvfs(theDir.str().c_str(), &theReference), 0);
    // The block size is widened to 64 bits before the multiplication, so the product cannot
    // overflow a narrower type.
    EXPECT_EQ(theSpace.totalBytes, std::uint64_t{theReference.f_frsize} * theReference.f_blocks);
    // Free space may include blocks reserved for root, so it can exceed what is available to
    // ordinary users.
    EXPECT_GE(theSpace.freeBytes, theSpace.availableBytes);
    EXPECT_GT(theSpace.totalBytes, 0u);

    ASSERT_TRUE(qvStream::getDiskSpace("", theSpace));
    EXPECT_EQ(theSpace.directory, qvStream::getCurrentDirectory());
    // When the directory does not exist the current one is measured instead, and the call still
    // succeeds.
    ASSERT_TRUE(qvStream::getDiskSpace(theDir.file("missing/x"), theSpace));
    EXPECT_EQ(theSpace.directory, qvStream::getCurrentDirectory());

    // The limit is 30 percent of the available bytes, rounded down and capped at 2097152000. So
    // 1000 gives 300 and 19 gives 5 from 5.7, while 30 percent of 10737418240 would be 3221225472
    // and is cut to the cap.
    EXPECT_EQ(qvStream::maxFileSizeFor(10737418240ull), 2097152000u);
    EXPECT_EQ(qvStream::maxFileSizeFor(1000), 300u);
    EXPECT_EQ(qvStream::maxFileSizeFor(19), 5u);
    EXPECT_EQ(qvStream::maxFileSizeFor(0xFFFFFFFFFFFFFFFFull), 2097152000u);
    EXPECT_EQ(qvStream::getMaxFileSize(theDir.str()),
              qvStream::maxFileSizeFor(std::filesystem::space(theDir.path()).available));
    // Here a missing directory is an error, unlike in getDiskSpace above, which falls back to the
    // current one.
    EXPECT_THROW(qvStream::getMaxFileSize(theDir.file("missing")), std::filesystem::filesystem_error);
}

}  // namespace
