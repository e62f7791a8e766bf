/*
 * Runs qvPatcher against real files in a temporary directory: a test reads the file's identity,
 * queues patches as byte ranges with replacement text, applies them, and checks the bytes, backup,
 * names, times or ownership on disk. The same 21 bytes are written before each test, so offsets 0
 * to 9 are the digits, 10 to 19 the letters and 20 the newline. Apply compares the file with the
 * identity taken at reading, and revert with the one taken after the apply, so the order is read,
 * patch, apply, then revert or reset. Refusals arrive as exceptions, and the tests then check that
 * the file kept its content.
 */
#include "bind/qvPatcher.h"
#include "lib/bind/qvBindFixture.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Patch = qvPatcher::Patch;

class PatcherTest : public ::testing::Test {
protected:
    void SetUp() override { write("0123456789abcdefghij\n"); }
    // Tests that call qvtest::writeFile directly skip the ageing step, and
    // AChangeInTheSameTickOfTheFileClockIsSeen depends on that difference.
    void write(const std::string& inText) {
        qvtest::writeFile(itsPath, inText);
        qvbindtest::ageFile(itsPath);
    }
    // A patcher over the file as read now.
    qvPatcher patcher() {
        // The text is dropped because only the identity is needed. A function that returns a value
        // cannot use ASSERT, so a failed read is recorded and the test goes on.
        std::string theText;
        qvFileIdentity theRead;
        EXPECT_TRUE(qvStream::readFileAsRead(itsPath, theText, theRead));
        return qvPatcher(itsPath, theRead);
    }
    std::string contents() const { return qvtest::readFile(itsPath); }

    // Must stay declared before itsPath, whose initializer calls itsDir.file().
    qvtest::TempDir itsDir;
    std::string itsPath = itsDir.file("named.conf");
};

// An empty expected string selects the refusal branch, so a patch whose result is an empty file
// cannot be written as a case here.
struct ApplyCase {
    const char* name;
    std::vector<Patch> patches;
    std::string expected;  // empty: refused
    std::string error;
};

TEST_F(PatcherTest, ApplyTable) {
    // A patch is start, end and text, with the end exclusive and counted in the original bytes:
    // {2, 4, "X"} replaces bytes 2 and 3, and {4, 6, "Y"} may follow because they share no byte.
    // An end of -1 inserts before the start offset, and 2147483647 stands for the end of the file.
    // An insertion at 5 fits after a replacement of 2 to 5, but one at 2 is refused. The error
    // names the end of the earlier patch and the start of the later one.
    const std::vector<ApplyCase> theCases = {
        {"touching replacements", {{2, 4, "X"}, {4, 6, "Y"}}, "01XY6789abcdefghij\n", ""},
        {"overlapping by one", {{2, 5, "X"}, {4, 6, "Y"}}, "", "intersect 5 and 4"},
        {"insertion at a replacement's start", {{2, 5, "X"}, {2, -1, "I"}}, "", "intersect 5 and 2"},
        {"insertion at a replacement's end", {{2, 5, "X"}, {5, -1, "I"}}, "01XI56789abcdefghij\n", ""},
        {"two insertions keep their order", {{3, -1, "a"}, {3, -1, "b"}}, "012ab3456789abcdefghij\n", ""},
        {"append at the end", {{2147483647, -1, "tail;\n"}}, "0123456789abcdefghij\ntail;\n", ""},
        {"whole file", {{0, 2147483647, "new"}}, "new", ""},
        {"unsorted", {{10, 12, "B"}, {0, 1, "A"}}, "A123456789Bcdefghij\n", ""},
    };
    for (const ApplyCase& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        // The previous case may have changed the file, so it is rewritten before the patcher takes
        // its identity; the other order would make the apply fail as modified.
        write("0123456789abcdefghij\n");
        qvPatcher thePatcher = patcher();
        thePatcher.addPatches(theCase.patches);
        if (theCase.expected.empty()) {
            try {
                thePatcher.apply();
                ADD_FAILURE() << "applied";
            } catch (const qv::ex::patcher::InvalidPatch& e) {
                EXPECT_EQ(e.getCode(), 1812);
                EXPECT_NE(std::string(e.what()).find(theCase.error), std::string::npos) << e.what();
            }
            EXPECT_EQ(contents(), "0123456789abcdefghij\n");
            // A refused apply keeps its patches queued.
            EXPECT_TRUE(thePatcher.hasPatches());
        } else {
            ASSERT_TRUE(thePatcher.apply());
            EXPECT_EQ(contents(), theCase.expected);
            EXPECT_EQ(qvtest::readFile(itsPath + ".bak"), "0123456789abcdefghij\n");
            EXPECT_FALSE(thePatcher.apply()) << "applied once until reverted";
        }
        thePatcher.reset();
    }
}

TEST_F(PatcherTest, CopyNamesArePassedOverNeverFollowed) {
    const std::string theVictim = itsDir.file("victim");
    qvtest::writeFile(theVictim, "keep me");
    ASSERT_EQ(::symlink(theVictim.c_str(), (itsPath + ".patch").c_str()), 0);
    {
        qvPatcher thePatcher = patcher();
        thePatcher.addPatch({0, 1, "X"});
        ASSERT_TRUE(thePatcher.apply());
        EXPECT_EQ(thePatcher.tempPath(), itsPath + ".patch.1");
        EXPECT_EQ(qvtest::readFile(theVictim), "keep me") << "a planted link is not written through";
        // The copy's name has to be free again after this, since the loop below creates a
        // directory called .patch.1 and mkdir fails on an existing name.
        thePatcher.reset();
    }
    // Names that are no files a write left (directories, links) are never removed: with every
    // name taken by one, there is no room for a copy.
    for (int i = 1; i <= 11; ++i)
        ASSERT_EQ(::mkdir((itsPath + ".patch." + std::to_string(i)).c_str(), 0700), 0);
    // The link holds .patch and the directories hold .patch.1 to .patch.11, so all twelve
    // candidate names are taken and the apply has to give up.
    qvPatcher thePatcher = patcher();
    thePatcher.addPatch({0, 1, "Y"});
    try {
        thePatcher.apply();
        ADD_FAILURE();
    } catch (const qv::ex::patcher::Exception& e) {
        EXPECT_EQ(e.getCode(), 1538);
        EXPECT_NE(std::string(e.what()).find("Too many patch files"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(qvStream::directoryExist(itsPath + ".patch.11"));
    // The X comes from the first apply; the refused Y left no trace.
    EXPECT_EQ(contents(), "X123456789abcdefghij\n");
}

TEST_F(PatcherTest, CopiesLeftByKilledWritesAreSweptAndNothingElse) {
    struct Name {
        std::string name;
        // True when the apply is expected to remove the file.
        bool stale;
    };
    // The names sit close to the pattern on both sides: .patch.12 is one past the highest number,
    // .patch.01 has a leading zero, and .bak.qvtmp lacks the six characters that follow it in the
    // stale name.
    std::vector<Name> theNames = {
        {"named.conf.patch", true},         {"named.conf.patch.12", false},       {"named.conf.patchx", false},
        {"named.conf.patch.01", false},     {"named.conf.bak.qvtmpAb3dE9", true}, {"named.conf.bak.qvtmp", false},
        {"named.conf.qvtmpAb3dE9", false},  {"other.conf.patch", false},          {"named.conf.bak", false},
    };
    for (int i = 1; i <= 11; ++i) theNames.push_back({"named.conf.patch." + std::to_string(i), true});
    for (const Name& theName : theNames) qvtest::writeFile(itsDir.file(theName.name), "left over\n");
    // A directory whose name only begins like a numbered copy has to survive as well.
    ASSERT_EQ(::mkdir(itsDir.file("named.conf.patch.3x").c_str(), 0700), 0);

    qvPatcher thePatcher = patcher();
    thePatcher.addPatch({0, 1, "X"});
    // All twelve copy names are taken by stale files here, so the apply succeeds only if it sweeps
    // them before it looks for a free name.
    ASSERT_TRUE(thePatcher.apply());
    EXPECT_EQ(contents(), "X123456789abcdefghij\n");
    EXPECT_EQ(thePatcher.tempPath(), itsPath + ".patch") << "the copy takes the first name again";
    for (const Name& theName : theNames) {
        if (theName.name == "named.conf.bak") continue;  // the apply's own backup
        EXPECT_EQ(qvStream::fileExist(itsDir.file(theName.name)), !theName.stale) << theName.name;
    }
    // The backup held "left over" before the apply, so this also shows that an existing backup is
    // replaced.
    EXPECT_EQ(qvtest::readFile(itsPath + ".bak"), "0123456789abcdefghij\n");
    EXPECT_TRUE(qvStream::directoryExist(itsDir.file("named.conf.patch.3x")));
}

// A file changed since it was read, or held open for writing by another program past the wait,
// is refused with 1541, each with its own text; the file stays as it was and the copy goes.
TEST_F(PatcherTest, FileChangedSinceReadOrHeldOpenIsRefused) {
    struct Case {
        const char* what;
        bool holdsOpen;
        const char* text;
    };
    const Case theCases[] = {{"changed since read", false, "since it has already been updated"},
                             {"held open for writing", true, "since another program holds it open for writing"}};
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        write("0123456789abcdefghij\n");
        qvPatcher thePatcher = patcher();
        int theWriter = -1;
        // Nothing is written through this descriptor, so the open itself is the only reason for
        // the refusal. In the other case the file is touched after its identity was taken, with
        // its bytes unchanged.
        if (theCase.holdsOpen) theWriter = ::open(itsPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        else qvbindtest::ageFile(itsPath, 1);
        thePatcher.addPatch({0, 1, "X"});
        try {
            thePatcher.apply();
            ADD_FAILURE();
        } catch (const qv::ex::patcher::Exception& e) {
            EXPECT_EQ(e.getCode(), 1541);
            EXPECT_EQ(std::string(e.what()), "Error modifying the file \"" + itsPath + "\" " + theCase.text + ".");
        }
        // Closed after the try block, so the descriptor is held for the whole apply and released
        // when it throws too.
        if (theWriter >= 0) ::close(theWriter);
        EXPECT_EQ(contents(), "0123456789abcdefghij\n");
        EXPECT_FALSE(qvStream::fileExist(itsPath + ".patch")) << "the copy is removed";
        EXPECT_FALSE(qvStream::fileExist(itsPath + ".bak"));
    }
}

// A file linked into place (a relative link to a link) is patched where it lies, twice, and
// reverted there; its copy and backup lie beside it and the links stay links.
TEST_F(PatcherTest, ALinkedFileIsPatchedWhereItLies) {
    std::filesystem::create_directories(itsDir.file("conf"));
    const std::string theLinked = itsDir.file("conf/linked.conf");
    // Each link target is relative to conf, where the link lies: linked.conf leads to hop.conf,
    // and that to ../named.conf, which is itsPath.
    ASSERT_EQ(::symlink("hop.conf", theLinked.c_str()), 0);
    ASSERT_EQ(::symlink("../named.conf", itsDir.file("conf/hop.conf").c_str()), 0);
    std::string theText;
    qvFileIdentity theRead;
    ASSERT_TRUE(qvStream::readFileAsRead(theLinked, theText, theRead));
    qvPatcher thePatcher(theLinked, theRead);
    thePatcher.addPatch({0, 1, "X"});
    ASSERT_TRUE(thePatcher.apply());
    // The second patcher starts from the identity the first one holds after its apply, without
    // reading the file again. Had that identity still described the file as first read, this apply
    // would be refused.
    qvPatcher theSecond(theLinked, *thePatcher.identity());
    theSecond.addPatch({1, 2, "Y"});
    ASSERT_TRUE(theSecond.apply());
    EXPECT_EQ(contents(), "XY23456789abcdefghij\n");
    EXPECT_EQ(qvtest::readFile(itsPath + ".bak"), "X123456789abcdefghij\n");
    // The check uses symlink_status because a plain status would follow the links. A copy or
    // backup written beside the links instead of beside the real file would show up here as a
    // regular file.
    for (const auto& theEntry : std::filesystem::directory_iterator(itsDir.file("conf")))
        EXPECT_TRUE(std::filesystem::is_symlink(theEntry.symlink_status())) << theEntry.path();
    // The revert undoes only the second apply, so the X of the first one stays.
    ASSERT_TRUE(theSecond.revert());
    EXPECT_EQ(contents(), "X123456789abcdefghij\n");
    EXPECT_EQ(std::filesystem::read_symlink(theLinked).string(), "hop.conf");
    EXPECT_EQ(std::filesystem::read_symlink(itsDir.file("conf/hop.conf")).string(), "../named.conf");
}

TEST_F(PatcherTest, RevertRestoresBytesAndTime) {
    const auto theBefore = qvbindtest::fileState(itsPath);
    qvPatcher thePatcher = patcher();
    // An empty text deletes the range, here the ten digits.
    thePatcher.addPatch({0, 10, ""});
    ASSERT_TRUE(thePatcher.apply());
    EXPECT_EQ(contents(), "abcdefghij\n");
    ASSERT_TRUE(thePatcher.revert());
    const auto theAfter = qvbindtest::fileState(itsPath);
    EXPECT_EQ(theAfter.bytes, theBefore.bytes);
    EXPECT_EQ(theAfter.status.st_mtime, theBefore.status.st_mtime);
    EXPECT_FALSE(qvStream::fileExist(itsPath + ".patch"));
    EXPECT_FALSE(thePatcher.revert()) << "nothing left to revert";
}

TEST_F(PatcherTest, AChangeInTheSameTickOfTheFileClockIsSeen) {
    // The file as read keeps a time that a write just after the read can carry as well.
    qvtest::writeFile(itsPath, "0123456789abcdefghij\n");
    qvPatcher thePatcher = patcher();
    struct stat theRead {};
    ASSERT_EQ(::stat(itsPath.c_str(), &theRead), 0);
    // Both texts are 21 bytes long and the old times are put back below, so neither the size nor
    // the modification time gives the change away.
    qvtest::writeFile(itsPath, "9876543210abcdefghij\n");
    const timespec theTimes[2] = {theRead.st_atim, theRead.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, itsPath.c_str(), theTimes, 0), 0);

    thePatcher.addPatch({0, 1, "X"});
    EXPECT_THROW(thePatcher.apply(), qv::ex::patcher::FileModified);
    EXPECT_EQ(contents(), "9876543210abcdefghij\n");
    EXPECT_FALSE(qvStream::fileExist(itsPath + ".patch"));
}

TEST_F(PatcherTest, RevertPutsBackTheExactTimeOnlyOverTheFileItWrote) {
    struct stat theStatus {};
    ASSERT_EQ(::stat(itsPath.c_str(), &theStatus), 0);
    // The odd nanoseconds catch a revert that restores the time only to the second.
    const timespec theOld{theStatus.st_mtim.tv_sec, 123456789};
    const timespec theTimes[2] = {theOld, theOld};
    ASSERT_EQ(::utimensat(AT_FDCWD, itsPath.c_str(), theTimes, 0), 0);
    {
        qvPatcher thePatcher = patcher();
        thePatcher.addPatch({0, 10, ""});
        ASSERT_TRUE(thePatcher.apply());
        ASSERT_TRUE(thePatcher.revert());
        ASSERT_EQ(::stat(itsPath.c_str(), &theStatus), 0);
        EXPECT_EQ(theStatus.st_mtim.tv_sec, theOld.tv_sec);
        EXPECT_EQ(theStatus.st_mtim.tv_nsec, theOld.tv_nsec);
        EXPECT_EQ(contents(), "0123456789abcdefghij\n");
    }
    // Someone wrote the file after the apply: the revert leaves that write in place.
    qvPatcher thePatcher = patcher();
    thePatcher.addPatch({0, 10, ""});
    ASSERT_TRUE(thePatcher.apply());
    // The revert must not overwrite this text, and the backup has to stay so that the original
    // bytes are not lost.
    qvtest::writeFile(itsPath, "edited by hand\n");
    EXPECT_THROW(thePatcher.revert(), qv::ex::patcher::FileModified);
    EXPECT_EQ(contents(), "edited by hand\n");
    EXPECT_EQ(qvtest::readFile(itsPath + ".bak"), "0123456789abcdefghij\n");
}

// The apply's and the revert's identities are the file in place after their exchange, so that the
// next parse finds it unchanged by status; an edit that keeps the size and the time after the
// apply, or a chmod, is told apart by the status change time: the revert refuses the one and
// goes through after the other.
TEST_F(PatcherTest, ApplyAndRevertKnowTheFileOnceInPlace) {
    for (const bool theEdit : {false, true}) {
        SCOPED_TRACE(theEdit ? "edited in place, time put back" : "chmod");
        write("0123456789abcdefghij\n");
        qvPatcher thePatcher = patcher();
        // Copied before the apply, because identity() describes the new file afterwards.
        const qvFileIdentity theRead = *thePatcher.identity();
        // Ten bytes replace ten, so the size stays 21 throughout.
        thePatcher.addPatch({0, 10, "ABCDEFGHIJ"});
        ASSERT_TRUE(thePatcher.apply());
        EXPECT_TRUE(thePatcher.identity()->sameStatus(qvFileIdentity::ofPath(itsPath)));
        EXPECT_TRUE(thePatcher.identity()->matches(itsPath));
        struct stat theWritten {};
        ASSERT_EQ(::stat(itsPath.c_str(), &theWritten), 0);
        if (theEdit) {
            qvtest::writeFile(itsPath, "ABCDEFGHIJabcdefghiX\n");
            const timespec theTimes[2] = {theWritten.st_atim, theWritten.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, itsPath.c_str(), theTimes, 0), 0);
            EXPECT_THROW(thePatcher.revert(), qv::ex::patcher::FileModified);
            EXPECT_EQ(contents(), "ABCDEFGHIJabcdefghiX\n");
            // The rest of the loop body applies to the chmod case only.
            continue;
        }
        ASSERT_EQ(::chmod(itsPath.c_str(), 0640), 0);
        ASSERT_TRUE(thePatcher.revert());
        EXPECT_EQ(contents(), "0123456789abcdefghij\n");
        ASSERT_TRUE(thePatcher.identity());
        EXPECT_TRUE(thePatcher.identity()->sameStatus(qvFileIdentity::ofPath(itsPath)));
        // Restoring a file cannot restore its status change time, so that field is left out of the
        // comparison with the first read.
        EXPECT_TRUE(thePatcher.identity()->sameStatusApartFromChange(theRead));
    }
}

TEST_F(PatcherTest, MissingFileIsNeverCreated) {
    // No file was read, so the identity is a default one. The patch covers a whole file and would
    // be valid on an existing one, which leaves the missing file as the cause of the error.
    qvPatcher thePatcher(itsDir.file("absent.conf"), qvFileIdentity());
    thePatcher.addPatch({0, 2147483647, "text"});
    try {
        thePatcher.apply();
        ADD_FAILURE();
    } catch (const qv::ex::patcher::Exception& e) {
        EXPECT_EQ(e.getCode(), 1538);
        EXPECT_NE(std::string(e.what()).find("Error opening file"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(itsDir.file("absent.conf")));
    EXPECT_FALSE(std::filesystem::exists(itsDir.file("absent.conf.patch")));
}

TEST_F(PatcherTest, SecretFilesKeepModeOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's group to another group needs root";
    const struct group* theGroup = ::getgrnam("bind");
    // chown takes any number, so the fallback group need not exist on the system.
    const gid_t theGid = theGroup ? theGroup->gr_gid : 4242;
    ASSERT_EQ(::chown(itsPath.c_str(), 0, theGid), 0);
    ASSERT_EQ(::chmod(itsPath.c_str(), 0640), 0);
    qvPatcher thePatcher = patcher();
    thePatcher.addPatch({0, 1, "X"});
    ASSERT_TRUE(thePatcher.apply());
    // The backup holds the same secrets as the file, so a wider mode or another group on it would
    // expose them.
    for (const std::string& thePath : {itsPath, itsPath + ".bak"}) {
        SCOPED_TRACE(thePath);
        struct stat theStatus {};
        ASSERT_EQ(::stat(thePath.c_str(), &theStatus), 0);
        EXPECT_EQ(theStatus.st_mode & 07777, 0640u);
        EXPECT_EQ(theStatus.st_uid, 0u);
        EXPECT_EQ(theStatus.st_gid, theGid);
    }
}

TEST_F(PatcherTest, PatchesAfterAnApplyWaitAndAreReported) {
    qvtest::LogCapture theLog;
    qvPatcher thePatcher = patcher();
    thePatcher.addPatch({0, 1, "X"});
    ASSERT_TRUE(thePatcher.apply());
    // Shows that a normal apply logs no assertion, so the entry checked below comes from the late
    // addPatch.
    EXPECT_FALSE(theLog->contains("Assertion failed."));
    thePatcher.addPatch({1, 2, "Y"});
    EXPECT_TRUE(theLog->contains("Offending command: \"!done_patching_\"")) << theLog->all();
    EXPECT_FALSE(thePatcher.apply()) << "waits for a revert or reset";
    EXPECT_EQ(contents(), "X123456789abcdefghij\n");
}

TEST_F(PatcherTest, ReadRange) {
    qvPatcher thePatcher = patcher();
    // Here an end of -1 means up to the end of the file, unlike in a patch, where it marks an
    // insertion. An end past the last byte is cut to the file's length, and the end is exclusive:
    // 2 to 4 gives bytes 2 and 3.
    EXPECT_EQ(thePatcher.readRange(0, -1), "0123456789abcdefghij\n");
    EXPECT_EQ(thePatcher.readRange(10, 2147483647), "abcdefghij\n");
    EXPECT_EQ(thePatcher.readRange(2, 4), "23");
}

}  // namespace
