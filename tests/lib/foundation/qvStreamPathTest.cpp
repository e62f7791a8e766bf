/*
 * Checks the path functions of qvStream as plain text operations: joining, roots, splitting,
 * extensions and allowed characters. Nothing here touches the disk, so the paths need not exist.
 * Most checks are tables of inputs and expected parts, and the splitting functions write into
 * strings passed by the caller. The program path is the exception, as it is stored by one call and
 * read by others.
 */
#include "foundation/qvException.h"
#include "foundation/qvStream.h"

#include <gtest/gtest.h>

namespace {

TEST(qvStreamPathTest, JoinAndRoots) {
    // At most one slash is dropped at the seam: "/a//" and "//b" hold four there and the result
    // keeps three. An empty side gives the other side unchanged, with no slash added.
    struct {
        const char* a;
        const char* b;
        const char* joined;
    } const theJoins[] = {
        {"/var/", "/named", "/var/named"}, {"/var", "named", "/var/named"}, {"/var", "/named", "/var/named"},
        {"/var/", "named", "/var/named"},  {"", "x", "x"},                  {"d", "", "d"},
        {"/a//", "//b", "/a///b"},
    };
    for (const auto& c : theJoins) EXPECT_EQ(qvStream::joinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;

    EXPECT_EQ(qvStream::addRootDirectory("/chroot", "/etc/named.conf"), "/chroot/etc/named.conf");
    EXPECT_EQ(qvStream::addRootDirectory("/chroot/", "/etc/named.conf"), "/chroot/etc/named.conf");
    // A relative path does not get the root, and neither does an empty one.
    EXPECT_EQ(qvStream::addRootDirectory("/chroot", "named.conf"), "named.conf");
    EXPECT_EQ(qvStream::addRootDirectory("", "/etc/x"), "/etc/x");
    EXPECT_EQ(qvStream::addRootDirectory("/chroot", ""), "");

    EXPECT_EQ(qvStream::removeRootDirectory("/chroot", "/chroot/etc/x"), "/etc/x");
    // The root is compared without regard to case, and a slash at its end makes no difference.
    EXPECT_EQ(qvStream::removeRootDirectory("/chroot/", "/CHROOT/etc/x"), "/etc/x");
    // Only a whole directory name is a root.
    EXPECT_EQ(qvStream::removeRootDirectory("/chroot", "/chrooted/x"), "/chrooted/x");
    EXPECT_EQ(qvStream::removeRootDirectory("/chroot", "/other/x"), "/other/x");
    EXPECT_EQ(qvStream::removeRootDirectory("", "/chroot/x"), "/chroot/x");
    EXPECT_EQ(qvStream::removeRootDirectory("/chroot", "/chroot"), "");
}

TEST(qvStreamPathTest, SplittingNamesAndExtensions) {
    // The split falls behind the last slash that is neither the first nor the last character, so
    // "a/b/" gives "a/" and "b/", while "/named.conf" stays whole with an empty directory.
    struct {
        const char* path;
        const char* directory;
        const char* file;
    } const theSplits[] = {
        {"/etc/named.conf", "/etc/", "named.conf"}, {"/named.conf", "", "/named.conf"},
        {"a/b/", "a/", "b/"},                       {"x", "", "x"},
        {"", "", ""},                               {"/", "", "/"},
        {"a//b", "a//", "b"},
    };
    for (const auto& c : theSplits) {
        // The junk values show that both outputs are overwritten, also when the result is empty.
        std::string theDirectory = "junk", theFile = "junk";
        qvStream::splitPath(c.path, theDirectory, theFile);
        EXPECT_EQ(theDirectory, c.directory) << c.path;
        EXPECT_EQ(theFile, c.file) << c.path;
        EXPECT_EQ(qvStream::getDirectory(c.path), c.directory);
        EXPECT_EQ(qvStream::getFileName(c.path), c.file);
    }
    std::string theParent, theName;
    // Unlike splitPath, this one takes the trailing slash off the name.
    qvStream::splitDirectoryPath("a/b/", theParent, theName);
    EXPECT_EQ(theParent, "a/");
    EXPECT_EQ(theName, "b");

    // The last dot of the whole text decides, even when it stands in a directory name:
    // "dir.d/file" splits into "dir" and "d/file".
    struct {
        const char* name;
        const char* base;
        const char* extension;
    } const theExtensions[] = {
        {"zone.db", "zone", "db"}, {"archive.tar.gz", "archive.tar", "gz"}, {"dir.d/file", "dir", "d/file"},
        {"noext", "noext", ""},    {".hidden", "", "hidden"},
    };
    for (const auto& c : theExtensions) {
        std::string theBase, theExtension;
        qvStream::splitExtension(c.name, theBase, theExtension);
        EXPECT_EQ(theBase, c.base) << c.name;
        EXPECT_EQ(theExtension, c.extension) << c.name;
    }
    EXPECT_EQ(qvStream::getExtension("zone.db"), "db");

    // Just one slash is taken off, which turns the root directory into an empty string.
    EXPECT_EQ(qvStream::removeTrailingSlash("/"), "");
    EXPECT_EQ(qvStream::removeTrailingSlash("a//"), "a/");
    EXPECT_EQ(qvStream::removeTrailingSlash("a"), "a");
}

TEST(qvStreamPathTest, FileNameCharacters) {
    EXPECT_FALSE(qvStream::isValidFileName(""));
    EXPECT_TRUE(qvStream::isValidFileName("My Zone (copy).db"));
    EXPECT_TRUE(qvStream::isValidFileName("a-b_c$d"));
    EXPECT_FALSE(qvStream::isValidFileName("a/b"));
    EXPECT_FALSE(qvStream::isValidFileName("caf\xc3\xa9"));
    std::string theName = "a/b:c";
    // Each refused character is replaced by a dollar sign, which is itself allowed, so the length
    // stays the same.
    qvStream::makeValidFileName(theName);
    EXPECT_EQ(theName, "a$b$c");
    EXPECT_TRUE(qvStream::fileNameQualified("/x"));
    EXPECT_FALSE(qvStream::fileNameQualified("x"));
    EXPECT_FALSE(qvStream::fileNameQualified(""));
    EXPECT_TRUE(qvStream::isSlash('/'));
    EXPECT_FALSE(qvStream::isSlash('\\'));
}

TEST(qvStreamPathTest, ProgramPath) {
    // The path is kept in static state shared by the whole process. Setting it a second time must
    // replace the directory and name derived from the first.
    qvStream::setProgramPath("/usr/sbin/qvremoted");
    EXPECT_EQ(qvStream::getProgramPath(), "/usr/sbin/qvremoted");
    EXPECT_EQ(qvStream::getProgramDirectory(), "/usr/sbin/");
    EXPECT_EQ(qvStream::getProgramName(), "qvremoted");
    qvStream::setProgramPath("qvremoted");
    EXPECT_EQ(qvStream::getProgramDirectory(), "");
    EXPECT_EQ(qvStream::getProgramName(), "qvremoted");
}

}  // namespace
