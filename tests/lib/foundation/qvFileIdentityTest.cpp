#include "foundation/qvFileIdentity.h"
#include "foundation/qvStream.h"

#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using qvtest::readFile;
using qvtest::writeFile;

// Writes the text into the existing file in place (same inode) and puts back the exact
// modification time it had: what a second writer in the same tick of the file clock leaves.
void overwriteInPlaceKeepingTime(const std::string& inPath, const std::string& inText) {
    struct stat theBefore {};
    ASSERT_EQ(::stat(inPath.c_str(), &theBefore), 0);
    const int theFd = ::open(inPath.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(theFd, 0);
    ASSERT_EQ(::write(theFd, inText.data(), inText.size()), static_cast<ssize_t>(inText.size()));
    ::close(theFd);
    const timespec theTimes[2] = {theBefore.st_atim, theBefore.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, inPath.c_str(), theTimes, 0), 0);
}

void ageFile(const std::string& inPath, long inSeconds) {
    struct stat theStatus {};
    ASSERT_EQ(::stat(inPath.c_str(), &theStatus), 0);
    timespec theTimes[2] = {theStatus.st_atim, theStatus.st_mtim};
    theTimes[1].tv_sec -= inSeconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, inPath.c_str(), theTimes, 0), 0);
}

TEST(qvFileIdentityTest, AWriteInTheSameTickOfTheFileClockIsSeen) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.str() + "/dhcpd.conf";
    writeFile(thePath, "subnet 10.0.0.0 netmask 255.0.0.0 {}\n");

    std::string theText;
    qvFileIdentity theRead;
    ASSERT_TRUE(qvStream::readFileAsRead(thePath, theText, theRead));
    EXPECT_EQ(theText, "subnet 10.0.0.0 netmask 255.0.0.0 {}\n");
    EXPECT_TRUE(theRead.keepsDigest()) << "a file written just now needs its content kept";
    EXPECT_TRUE(theRead.matches(thePath));

    // Same size, same inode, same nanoseconds: only the content and the status change time tell.
    overwriteInPlaceKeepingTime(thePath, "subnet 10.9.0.0 netmask 255.0.0.0 {}\n");
    EXPECT_TRUE(theRead.sameStatusApartFromChange(qvFileIdentity::ofPath(thePath)));
    EXPECT_FALSE(theRead.sameStatus(qvFileIdentity::ofPath(thePath)));
    EXPECT_FALSE(theRead.matches(thePath));
}

TEST(qvFileIdentityTest, ARepeatedCheckSettlesOnceTheTimesAreSafelyPast) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.str() + "/dhcpd.conf";
    writeFile(thePath, "option domain-name \"a.test\";\n");
    std::string theText;
    qvFileIdentity theRead;
    ASSERT_TRUE(qvStream::readFileAsRead(thePath, theText, theRead));
    ASSERT_TRUE(theRead.keepsDigest());

    // Still within the margin: the content is compared and kept for the next check.
    qvFileIdentity theEarly = theRead;
    EXPECT_TRUE(theEarly.matchesSettling(thePath));
    overwriteInPlaceKeepingTime(thePath, "option domain-name \"b.test\";\n");
    EXPECT_FALSE(theEarly.matchesSettling(thePath));
    overwriteInPlaceKeepingTime(thePath, "option domain-name \"a.test\";\n");

    // Past the margin: one more comparison of the content, then the status alone; the digest
    // stays for a change of the status change time alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(theRead.matchesSettling(thePath));
    EXPECT_TRUE(theRead.keepsDigest());
    EXPECT_TRUE(theRead.sameStatus(qvFileIdentity::ofPath(thePath))) << "the new status change time is taken over";
    EXPECT_TRUE(theRead.matches(thePath));
    writeFile(thePath, "option domain-name \"c.test\";\n");
    EXPECT_FALSE(theRead.matchesSettling(thePath));
}

TEST(qvFileIdentityTest, AnOlderFileIsToldApartByItsStatus) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.str() + "/named.conf";
    writeFile(thePath, "options { };\n");
    ageFile(thePath, 3600);

    std::string theText;
    qvFileIdentity theRead;
    ASSERT_TRUE(qvStream::readFileAsRead(thePath, theText, theRead));
    EXPECT_TRUE(theRead.keepsDigest()) << "kept for a change of the status change time alone";
    EXPECT_TRUE(theRead.matches(thePath));
    EXPECT_EQ(theRead.size(), theText.size());

    struct Case {
        const char* what;
        void (*change)(const std::string&);
    };
    const Case theCases[] = {
        {"appended", [](const std::string& p) { writeFile(p, readFile(p) + "#\n"); }},
        {"touched", [](const std::string& p) { ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0); }},
        {"replaced by rename",
         [](const std::string& p) {
             writeFile(p + ".new", readFile(p));
             ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
             ageFile(p, 3600);
         }},
        {"removed", [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }},
    };
    for (const Case& theCase : theCases) {
        writeFile(thePath, "options { };\n");
        ageFile(thePath, 3600);
        ASSERT_TRUE(qvStream::readFileAsRead(thePath, theText, theRead));
        theCase.change(thePath);
        EXPECT_FALSE(theRead.matches(thePath)) << theCase.what;
    }
}

TEST(qvFileIdentityTest, NoFileMatchesOnlyAMissingFile) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.str() + "/absent";
    const qvFileIdentity theNone = qvFileIdentity::ofPath(thePath);
    EXPECT_FALSE(theNone.exists());
    EXPECT_TRUE(theNone.matches(thePath));
    writeFile(thePath, "");
    EXPECT_FALSE(theNone.matches(thePath));
    EXPECT_FALSE(qvFileIdentity::ofPath(thePath).matches(theDir.str() + "/other"));
}

TEST(qvFileIdentityTest, AReplacingWriteRecordsWhatItWrote) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.str() + "/zone.db";
    writeFile(thePath, "old\n");
    qvFileIdentity theWritten;
    ASSERT_EQ(qvStream::writeFileReplacing(thePath, "new content\n", 0640, theWritten), 0);
    EXPECT_EQ(readFile(thePath), "new content\n");
    EXPECT_TRUE(theWritten.exists());
    EXPECT_EQ(theWritten.size(), 12u);
    EXPECT_TRUE(theWritten.matches(thePath));
    EXPECT_EQ(theWritten.modifiedMilliseconds(),
              theWritten.modifiedSeconds() * 1000 + theWritten.modifiedNanoseconds() / 1000000);

    overwriteInPlaceKeepingTime(thePath, "new CONTENT\n");
    EXPECT_FALSE(theWritten.matches(thePath));

    // A failed write leaves no file behind and records none.
    EXPECT_NE(qvStream::writeFileReplacing(theDir.str() + "/missing/zone.db", "x", 0640, theWritten), 0);
    EXPECT_FALSE(theWritten.exists());
}

TEST(qvFileIdentityTest, AConditionalWriteNeverReplacesAFileChangedSinceItWasRead) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.str() + "/preferences.cfg";
    writeFile(thePath, "<A value=\"1\" />\n");
    std::string theText;
    qvFileIdentity theRead;
    ASSERT_TRUE(qvStream::readFileAsRead(thePath, theText, theRead));

    // Unchanged: written, and what was written is recorded for the next check.
    qvFileIdentity theWritten;
    ASSERT_EQ(qvStream::writeFileReplacingIfUnchanged(thePath, "<A value=\"2\" />\n", 0600, theRead, theWritten), 0);
    EXPECT_EQ(readFile(thePath), "<A value=\"2\" />\n");
    EXPECT_TRUE(theWritten.matches(thePath));

    // Changed in the same tick of the file clock, or created where nothing was: refused, the
    // other writer's text stays, nothing is left beside it and the recorded identity stays.
    overwriteInPlaceKeepingTime(thePath, "<A value=\"3\" />\n");
    qvFileIdentity theAfter = theWritten;
    EXPECT_EQ(qvStream::writeFileReplacingIfUnchanged(thePath, "<A value=\"4\" />\n", 0600, theWritten, theAfter),
              ECANCELED);
    EXPECT_EQ(readFile(thePath), "<A value=\"3\" />\n");
    EXPECT_TRUE(theAfter == theWritten);
    const std::string theNew = theDir.str() + "/new.cfg";
    const qvFileIdentity theNone = qvFileIdentity::ofPath(theNew);
    writeFile(theNew, "hand made\n");
    EXPECT_EQ(qvStream::writeFileReplacingIfUnchanged(theNew, "ours\n", 0600, theNone, theAfter), ECANCELED);
    EXPECT_EQ(readFile(theNew), "hand made\n");
    std::size_t theFiles = 0;
    for ([[maybe_unused]] const auto& theEntry : std::filesystem::directory_iterator(theDir.str())) ++theFiles;
    EXPECT_EQ(theFiles, 2u);
}

TEST(qvFileIdentityTest, StaleTemporariesOfOneTargetAreSweptAndNothingElse) {
    qvtest::TempDir theDir;
    const std::string theTarget = theDir.str() + "/named.conf";
    const std::string theTemporary = qvStream::createTemporaryBeside(theTarget);
    EXPECT_TRUE(qvStream::isTemporaryOf(theTarget, theTemporary)) << theTemporary;
    struct stat theStatus {};
    ASSERT_EQ(::stat(theTemporary.c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_mode & 07777, 0600u);

    struct Name {
        const char* name;
        bool stale;
    };
    const Name theNames[] = {
        {"named.conf.qvtmpAb3dE9", true},   {"named.conf.qvtmpAb3dE", false},  {"named.conf.qvtmpAb3dE9x", false},
        {"named.conf.qvtmpAb-dE9", false},  {"named.conf.bak.qvtmpAb3dE9", false}, {"xnamed.conf.qvtmpAb3dE9", false},
        {"named.conf", false},              {"named.conf.patch", false},
    };
    for (const Name& theName : theNames) {
        writeFile(theDir.str() + "/" + theName.name, "x");
        EXPECT_EQ(qvStream::isTemporaryOf(theTarget, theName.name), theName.stale) << theName.name;
    }
    // A directory or a link of the pattern is no file a write left.
    ASSERT_EQ(::mkdir((theDir.str() + "/named.conf.qvtmpDIRECT").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/etc/passwd", (theDir.str() + "/named.conf.qvtmpLINKED").c_str()), 0);

    EXPECT_EQ(qvStream::removeStaleTemporaries(theTarget), 2);
    EXPECT_FALSE(qvStream::fileExist(theTemporary));
    for (const Name& theName : theNames)
        EXPECT_EQ(qvStream::fileExist(theDir.str() + "/" + theName.name), !theName.stale) << theName.name;
    EXPECT_TRUE(qvStream::directoryExist(theDir.str() + "/named.conf.qvtmpDIRECT"));
    EXPECT_TRUE(qvStream::isSymbolicLink(theDir.str() + "/named.conf.qvtmpLINKED"));

    // The replacing write uses the same pattern and leaves nothing of it behind.
    ASSERT_EQ(qvStream::writeFileReplacing(theTarget, "options { };\n", 0644), 0);
    EXPECT_EQ(qvStream::removeStaleTemporaries(theTarget), 0);
}

TEST(qvFileIdentityTest, AFileIsReplacedOnlyWhileItIsTheFileAsRead) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.str() + "/named.conf";
    const std::string theNew = theDir.str() + "/named.conf.patch";
    const std::string theBackup = thePath + ".bak";
    struct Case {
        const char* what;
        void (*change)(const std::string&);  // what another writer does after the read; may be null
        int result;
    };
    const Case theCases[] = {
        {"unchanged", nullptr, 0},
        {"written in the same tick", [](const std::string& p) { overwriteInPlaceKeepingTime(p, "options { two; };\n"); },
         ESTALE},
        {"replaced by rename",
         [](const std::string& p) {
             writeFile(p + ".other", "options { three; };\n");
             ASSERT_EQ(::rename((p + ".other").c_str(), p.c_str()), 0);
         },
         ESTALE},
        {"removed", [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }, ESTALE},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        writeFile(thePath, "options { one; };\n");
        writeFile(theBackup, "older backup\n");
        std::string theText;
        qvFileIdentity theRead;
        ASSERT_TRUE(qvStream::readFileAsRead(thePath, theText, theRead));
        if (theCase.change) theCase.change(thePath);
        const std::string theThere = qvStream::fileExist(thePath) ? readFile(thePath) : std::string("(none)");
        writeFile(theNew, "options { patched; };\n");
        EXPECT_EQ(qvStream::replaceFileIfUnchanged(theNew, thePath, theRead, theBackup), theCase.result);
        if (theCase.result == 0) {
            EXPECT_EQ(readFile(thePath), "options { patched; };\n");
            EXPECT_EQ(readFile(theBackup), "options { one; };\n");
            EXPECT_FALSE(qvStream::fileExist(theNew));
        } else {
            EXPECT_EQ(qvStream::fileExist(thePath) ? readFile(thePath) : std::string("(none)"), theThere);
            EXPECT_EQ(readFile(theBackup), "older backup\n");
            EXPECT_EQ(readFile(theNew), "options { patched; };\n");
        }
    }

    // Without a backup the file taken out goes; a target expected absent is never replaced.
    writeFile(thePath, "a\n");
    const qvFileIdentity theA = qvFileIdentity::ofPath(thePath);
    writeFile(theNew, "b\n");
    const qvFileIdentity theWritten = qvFileIdentity::ofPath(theNew);
    ASSERT_EQ(qvStream::replaceFileIfUnchanged(theNew, thePath, theA, std::string()), 0);
    EXPECT_EQ(readFile(thePath), "b\n");
    EXPECT_FALSE(qvStream::fileExist(theNew));
    EXPECT_TRUE(qvFileIdentity::ofPath(thePath).sameStatusApartFromChange(theWritten))
        << "the new file keeps its own times";
    writeFile(theNew, "c\n");
    EXPECT_EQ(qvStream::replaceFileIfUnchanged(theNew, thePath, qvFileIdentity(), std::string()), ESTALE);
    EXPECT_EQ(qvStream::replaceFileIfUnchanged(theNew, theDir.str() + "/fresh", qvFileIdentity(), std::string()), 0);
    EXPECT_EQ(readFile(theDir.str() + "/fresh"), "c\n");
}

// Zone files and includes are often linked into place. A replacement through a link (absolute,
// relative, a chain of them) replaces the file at the end, keeps its backup and temporaries
// beside that file, and leaves every link as it was, write after write. A link that leads nowhere,
// or round in a loop, gets nothing made through it.
TEST(qvFileIdentityTest, AReplacementThroughSymbolicLinksKeepsTheLinks) {
    qvtest::TempDir theDir;
    namespace fs = std::filesystem;
    const std::string thePath = theDir.file("master/lnk.test");
    const std::string theReal = theDir.file("real/lnk.db");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // the link, below the directory, and its text
        int result;
    };
    const Case theCases[] = {
        {"absolute", {{"master/lnk.test", theReal}}, 0},
        {"relative", {{"master/lnk.test", "../real/lnk.db"}}, 0},
        {"chain", {{"master/lnk.test", "hop"}, {"master/hop", "../real/hop"}, {"real/hop", theReal}}, 0},
        {"dangling", {{"master/lnk.test", "../real/missing.db"}}, ENOENT},
        {"loop", {{"master/lnk.test", "lnk.test"}}, ELOOP},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        fs::remove_all(theDir.file("master"));
        fs::remove_all(theDir.file("real"));
        fs::create_directories(theDir.file("master"));
        fs::create_directories(theDir.file("real"));
        writeFile(theReal, "one\n");
        for (const auto& [theLink, theText] : theCase.links)
            ASSERT_EQ(::symlink(theText.c_str(), theDir.file(theLink).c_str()), 0);
        const auto expectLinksAsMade = [&] {
            for (const auto& [theLink, theText] : theCase.links) {
                ASSERT_TRUE(fs::is_symlink(theDir.file(theLink))) << theLink;
                EXPECT_EQ(fs::read_symlink(theDir.file(theLink)).string(), theText);
            }
            // No file beside the links, and none beside the real file but it and its backup.
            for (const auto& theEntry : fs::directory_iterator(theDir.file("master")))
                EXPECT_TRUE(fs::is_symlink(theEntry.symlink_status())) << theEntry.path();
            for (const auto& theEntry : fs::directory_iterator(theDir.file("real"))) {
                const std::string theName = theEntry.path().filename().string();
                EXPECT_TRUE(fs::is_symlink(theEntry.symlink_status()) || theName == "lnk.db" || theName == "lnk.db.bak")
                    << theName;
            }
        };
        std::string theTarget;
        EXPECT_EQ(qvStream::resolveReplacementTarget(thePath, theTarget), theCase.result);
        qvFileIdentity theWritten;
        if (theCase.result != 0) {
            EXPECT_EQ(qvStream::writeFileReplacing(thePath, "two\n", 0644), theCase.result);
            EXPECT_EQ(qvStream::writeFileReplacingIfUnchanged(thePath, "two\n", 0644, qvFileIdentity(), theWritten),
                      theCase.result);
            expectLinksAsMade();
            EXPECT_FALSE(fs::exists(theDir.file("real/missing.db")));
            EXPECT_EQ(readFile(theReal), "one\n");
            continue;
        }
        EXPECT_EQ(theTarget, fs::canonical(theReal).string());
        // A plain replacement, then two that hold the file to what was read or written last.
        ASSERT_EQ(qvStream::writeFileReplacing(thePath, "two\n", 0644), 0);
        std::string theText;
        qvFileIdentity theRead;
        ASSERT_TRUE(qvStream::readFileAsRead(thePath, theText, theRead));
        ASSERT_EQ(qvStream::writeFileReplacingIfUnchanged(thePath, "three\n", 0644, theRead, theWritten), 0);
        ASSERT_EQ(qvStream::writeFileReplacingIfUnchanged(thePath, "four\n", 0644, theWritten, theWritten), 0);
        EXPECT_TRUE(theWritten.matches(thePath));
        const std::string theNew = qvStream::createTemporaryBeside(theTarget);
        writeFile(theNew, "five\n");
        ASSERT_EQ(qvStream::replaceFileIfUnchanged(theNew, theTarget, theWritten, theTarget + ".bak", thePath), 0);
        EXPECT_EQ(readFile(theReal), "five\n");
        EXPECT_EQ(readFile(theReal + ".bak"), "four\n");
        expectLinksAsMade();
    }
}

// The link is pointed at another file after the target was resolved, or turned into a file of its
// own: the replacement that has already exchanged the files puts them back, and the file the
// link led to, the one it leads to now and the new file stay as they were.
TEST(qvFileIdentityTest, ALinkPointedElsewhereBeforeTheExchangeRefusesTheReplacement) {
    qvtest::TempDir theDir;
    const std::string theLink = theDir.file("zone.db");
    const std::string theFirst = theDir.file("first.db");
    const std::string theSecond = theDir.file("second.db");
    for (const bool theRetarget : {true, false}) {
        SCOPED_TRACE(theRetarget ? "pointed elsewhere" : "replaced by a file");
        std::filesystem::remove(theLink);
        writeFile(theFirst, "first\n");
        writeFile(theSecond, "second\n");
        ASSERT_EQ(::symlink("first.db", theLink.c_str()), 0);
        std::string theText;
        qvFileIdentity theRead;
        ASSERT_TRUE(qvStream::readFileAsRead(theLink, theText, theRead));
        std::string theTarget;
        ASSERT_EQ(qvStream::resolveReplacementTarget(theLink, theTarget), 0);
        const std::string theNew = qvStream::createTemporaryBeside(theTarget);
        writeFile(theNew, "new\n");
        ASSERT_EQ(::unlink(theLink.c_str()), 0);
        if (theRetarget) ASSERT_EQ(::symlink("second.db", theLink.c_str()), 0);
        else writeFile(theLink, "own\n");
        EXPECT_EQ(qvStream::replaceFileIfUnchanged(theNew, theTarget, theRead, theTarget + ".bak", theLink), ESTALE);
        EXPECT_EQ(readFile(theFirst), "first\n");
        EXPECT_EQ(readFile(theSecond), "second\n");
        EXPECT_EQ(readFile(theLink), theRetarget ? "second\n" : "own\n");
        EXPECT_EQ(readFile(theNew), "new\n");
        EXPECT_FALSE(qvStream::fileExist(theTarget + ".bak"));
        ::unlink(theNew.c_str());
    }
}

// Another program holds the file open while it is replaced: a reader (tail -f) does not hold the
// replacement up; a writer that opened it before and writes a moment later is waited for and its
// write is seen, never left in the backup alone; one that keeps it open for writing past the wait
// has the replacement refused.
TEST(qvFileIdentityTest, AWriterHoldingTheFileOpenIsWaitedForAndSeen) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.str() + "/db.zone";
    const std::string theNew = theDir.str() + "/db.zone.new";
    const std::string theBackup = thePath + ".bak";
    struct Case {
        const char* what;
        int flags;
        std::chrono::milliseconds hold;  // how long the file stays open before the write and close
        bool writes;
        int result;
    };
    const Case theCases[] = {
        {"reader", O_RDONLY, std::chrono::milliseconds(300), false, 0},
        {"writer that appends a moment later", O_WRONLY | O_APPEND, std::chrono::milliseconds(150), true, ESTALE},
        {"writer that stays past the wait", O_WRONLY | O_APPEND, std::chrono::milliseconds(2500), false, EBUSY},
        {"writer that writes and stays past the wait", O_WRONLY | O_APPEND, std::chrono::milliseconds(2500), true,
         ESTALE},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        writeFile(thePath, "one\n");
        writeFile(theBackup, "older backup\n");
        std::string theText;
        qvFileIdentity theRead;
        ASSERT_TRUE(qvStream::readFileAsRead(thePath, theText, theRead));
        writeFile(theNew, "new\n");
        const int theFd = ::open(thePath.c_str(), theCase.flags | O_CLOEXEC);
        ASSERT_GE(theFd, 0);
        std::thread theOther([&] {
            // One that stays writes early, within the wait, and keeps the file open after.
            const auto theWriteAt = std::min(theCase.hold, std::chrono::milliseconds(150));
            std::this_thread::sleep_for(theWriteAt);
            if (theCase.writes) {
                EXPECT_EQ(::write(theFd, "outside\n", 8), 8);
            }
            std::this_thread::sleep_for(theCase.hold - theWriteAt);
            ::close(theFd);
        });
        const int theResult = qvStream::replaceFileIfUnchanged(theNew, thePath, theRead, theBackup);
        theOther.join();
        EXPECT_EQ(theResult, theCase.result);
        if (theCase.result == 0) {
            EXPECT_EQ(readFile(thePath), "new\n");
            EXPECT_EQ(readFile(theBackup), "one\n");
        } else {
            EXPECT_EQ(readFile(thePath), theCase.writes ? "one\noutside\n" : "one\n");
            EXPECT_EQ(readFile(theBackup), "older backup\n");
            EXPECT_EQ(readFile(theNew), "new\n");
        }
    }
}

// A file read well after its last change, so that its status alone is compared, then changed by
// another writer that keeps size and modification time (touch -r, cp -p, rsync --inplace -t) or
// only its mode: the status change time tells the edit, the content tells the chmod from one.
TEST(qvFileIdentityTest, TheStatusChangeTimeTellsAnEditThatPutsTheTimeBack) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.str() + "/db.example";
    const std::string theNew = thePath + ".new";
    struct Case {
        const char* what;
        void (*change)(const std::string&);
        bool same;
    };
    const Case theCases[] = {
        {"edited in place, time put back", [](const std::string& p) { overwriteInPlaceKeepingTime(p, "www A 192.0.2.19\n"); },
         false},
        {"chmod", [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0604), 0); }, true},
        {"chown to its own owner", [](const std::string& p) { ASSERT_EQ(::chown(p.c_str(), ::getuid(), ::getgid()), 0); },
         true},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        writeFile(thePath, "www A 192.0.2.10\n");
        ageFile(thePath, 3600);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        std::string theText;
        qvFileIdentity theRead;
        ASSERT_TRUE(qvStream::readFileAsRead(thePath, theText, theRead));
        ASSERT_FALSE(theRead.needsContent());
        theCase.change(thePath);
        EXPECT_TRUE(theRead.sameStatusApartFromChange(qvFileIdentity::ofPath(thePath)));
        EXPECT_EQ(theRead.matches(thePath), theCase.same);
        writeFile(theNew, "www A 192.0.2.20\n");
        EXPECT_EQ(qvStream::replaceFileIfUnchanged(theNew, thePath, theRead, std::string()), theCase.same ? 0 : ESTALE);
        EXPECT_EQ(readFile(thePath), theCase.same ? "www A 192.0.2.20\n" : "www A 192.0.2.19\n");
        ::unlink(theNew.c_str());
    }
    // A status without a digest has nothing to tell the two apart by: the file counts as changed.
    const qvFileIdentity theStatusOnly = qvFileIdentity::ofPath(thePath);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::chmod(thePath.c_str(), 0600), 0);
    EXPECT_FALSE(theStatusOnly.matches(thePath));
}

// The identity of the daemon's own write is the file in place after the rename or exchange, so
// that the next check finds it unchanged by status, and the next conditional write is allowed.
TEST(qvFileIdentityTest, TheOwnWriteIsRecordedAfterItsLastStep) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.str() + "/preferences.cfg";
    qvFileIdentity theWritten;
    ASSERT_EQ(qvStream::writeFileReplacing(thePath, "<A value=\"1\" />\n", 0600, theWritten), 0);
    EXPECT_TRUE(theWritten.sameStatus(qvFileIdentity::ofPath(thePath)));
    for (int theRound = 2; theRound < 5; ++theRound) {
        const std::string theText = "<A value=\"" + std::to_string(theRound) + "\" />\n";
        ASSERT_EQ(qvStream::writeFileReplacingIfUnchanged(thePath, theText, 0600, theWritten, theWritten), 0);
        EXPECT_TRUE(theWritten.sameStatus(qvFileIdentity::ofPath(thePath)));
        EXPECT_EQ(readFile(thePath), theText);
    }
    // A chmod between two writes is no change of the content.
    ASSERT_EQ(::chmod(thePath.c_str(), 0640), 0);
    EXPECT_EQ(qvStream::writeFileReplacingIfUnchanged(thePath, "<A value=\"5\" />\n", 0600, theWritten, theWritten), 0);
    EXPECT_EQ(readFile(thePath), "<A value=\"5\" />\n");

    // Another writer's file in place before the status was taken again is not taken for ours.
    struct stat theOurs {};
    const int theFd = ::open(thePath.c_str(), O_RDONLY);
    ASSERT_GE(theFd, 0);
    ASSERT_EQ(::fstat(theFd, &theOurs), 0);
    writeFile(thePath, "<A value=\"6\" />\n");
    EXPECT_FALSE(qvFileIdentity::ofReplaced(theFd, theOurs, qvFileIdentity::now()).matches(thePath));
    ::close(theFd);
}

}  // namespace
