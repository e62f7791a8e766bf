/*
 * Compares platform text, free-space limits, small helpers and version parsing with what the
 * running system reports or with fixed tables. The free-space tests go through one helper that
 * turns a thrown exception into a pair of code and text, so success and failure are checked alike.
 * The tests need a POSIX system with /proc, and one of them changes the working directory of the
 * whole process and has to set it back.
 */
#include "foundation/qvException.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvStream.h"

#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

#include <unistd.h>

namespace {

// The code and text of what checkFreeDiskSpace throws; code 0 when it returns.
std::pair<int, std::string> freeSpaceResult(const std::string& inPath, std::uint64_t inMinimum, bool inTolerate,
                                            double inFraction) {
    // Only qvException is turned into a result; an exception of another type escapes and fails the
    // test.
    try {
        checkFreeDiskSpace(inPath, inMinimum, inTolerate, inFraction);
        return {0, ""};
    } catch (const qvException& e) {
        return {e.getCode(), e.what()};
    }
}

TEST(qvPlatformTest, PlatformTextIsTheSystemName) {
    // With this file present the text need not be built from uname, so the comparison below would
    // not apply.
    if (qvStream::fileExist("/usr/local/brindlemark/version.dat")) GTEST_SKIP() << "appliance host";
    // The format has no line end, so the output can be compared as it is.
    const std::string theExpected = qvtest::runCommand("printf '%s %s (%s)' \"$(uname -s)\" \"$(uname -r)\" \"$(uname -m)\"");
    EXPECT_EQ(getPlatformText(), theExpected);
    EXPECT_FALSE(isApplianceHost());
}

TEST(qvPlatformTest, FreeSpaceLimits) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.file("zone.db");
    EXPECT_EQ(freeSpaceResult(thePath, 0, false, 0.0).first, 0);
    // 0.00005 is a fraction of the whole, that is 0.005 %, low enough for an ordinary disk to
    // pass.
    EXPECT_EQ(freeSpaceResult(thePath, 1024, false, 0.00005).first, 0);

    // A file system without blocks (proc) has nothing available.
    const auto theSmall = freeSpaceResult("/proc/self/status", 524288, false, 0.0);
    // 524288 bytes are half a megabyte, yet the message says 1 and not 0. The device named is the
    // directory part of the path with its slash.
    EXPECT_EQ(theSmall.first, 1548);
    EXPECT_EQ(theSmall.second,
              "Error: The free space on the device \"/proc/self/\" is below the required limit of 1 megabytes.");
    // The tolerant flag does not excuse too little space; it matters when the space cannot be
    // measured. 10485760 / 1048576 gives the 10 in the text.
    const auto theTen = freeSpaceResult("/proc/self/status", 10485760, true, 0.0);
    EXPECT_EQ(theTen.second,
              "Error: The free space on the device \"/proc/self/\" is below the required limit of 10 megabytes.");

    // No disk can offer 2^64 - 1 bytes, so this fails on any machine.
    const auto theHuge = freeSpaceResult(thePath, std::numeric_limits<std::uint64_t>::max(), false, 0.0);
    EXPECT_EQ(theHuge.first, 1548);
    EXPECT_NE(theHuge.second.find("\"" + theDir.str() + "/\""), std::string::npos) << theHuge.second;

    // No real disk is 99.9999 % free.
    const auto theFraction = freeSpaceResult(thePath, 0, false, 0.999999);
    // The percentage is cut, not rounded: 99.9999 is shown as 99, never as 100.
    EXPECT_EQ(theFraction.first, 1548);
    EXPECT_EQ(theFraction.second,
              "Error: The device \"" + theDir.str() + "/\" is below the required limit of 99% free space.");
}

TEST(qvPlatformTest, FreeSpaceThatCannotBeDetermined) {
    qvtest::TempDir theDir;
    // Must be read before the directory is removed, or there would be no way back.
    const std::string theStart = qvStream::getCurrentDirectory();
    // A working directory that has been removed cannot be examined.
    ASSERT_TRUE(qvStream::makeDirectory(theDir.file("gone"), 0755));
    ASSERT_EQ(::chdir(theDir.file("gone").c_str()), 0);
    ASSERT_EQ(::rmdir(theDir.file("gone").c_str()), 0);
    // The path is relative, so it depends on the removed directory. Both calls run before the way
    // back, and the checks wait until the working directory is valid again.
    const auto theStrict = freeSpaceResult("relative/zone.db", 1, false, 0.0);
    const auto theTolerant = freeSpaceResult("relative/zone.db", 1, true, 0.0);
    ASSERT_EQ(::chdir(theStart.c_str()), 0);
    EXPECT_EQ(theStrict.first, 1549);
    EXPECT_EQ(theStrict.second,
              "Error: Information on the device hosting the file \"relative/zone.db\" could not be retrieved.");
    EXPECT_EQ(theTolerant.first, 0);
}

TEST(qvPlatformTest, SmallHelpers) {
    // Everything up to the last slash is dropped; without a file name the line number is left out
    // too.
    EXPECT_EQ(sourceLocationText("/src/threads/thread.cpp", 255), "thread.cpp:255");
    EXPECT_EQ(sourceLocationText("thread.cpp", 1), "thread.cpp:1");
    EXPECT_EQ(sourceLocationText(nullptr, 255), "");
    // Set by hand and read at once, since a library call in between could change errno.
    errno = ENOENT;
    EXPECT_EQ(lastErrorNumber(), ENOENT);
    EXPECT_EQ(errorNumberText(ENOENT), "No such file or directory");
}

// Up to four numbers separated by dots are read, and absent ones become 0. "9.18.24-1" ends at the
// dash, so its build is 0 and not 1; a fifth number is ignored. Text that does not start with a
// number is invalid and has its own display text.
TEST(qvPlatformTest, VersionNumbers) {
    struct {
        const char* text;
        bool invalid;
        std::uint32_t major, minor, patch, build;
        const char* shown;
    } const theCases[] = {
        {"9.18.24-1", false, 9, 18, 24, 0, "9.18.24.0"},  {"9.16.1.7", false, 9, 16, 1, 7, "9.16.1.7"},
        {"10", false, 10, 0, 0, 0, "10.0.0.0"},           {"BIND", true, 0, 0, 0, 0, "Unknown version"},
        {"", true, 0, 0, 0, 0, "Unknown version"},        {"1.2.3.4.5", false, 1, 2, 3, 4, "1.2.3.4"},
    };
    for (const auto& c : theCases) {
        const qvVersionNumber theVersion(c.text);
        EXPECT_EQ(theVersion.invalid, c.invalid) << c.text;
        EXPECT_EQ(theVersion.major, c.major) << c.text;
        EXPECT_EQ(theVersion.minor, c.minor) << c.text;
        EXPECT_EQ(theVersion.patch, c.patch) << c.text;
        EXPECT_EQ(theVersion.build, c.build) << c.text;
        EXPECT_EQ(theVersion.toString(), c.shown) << c.text;
    }
}

}  // namespace
