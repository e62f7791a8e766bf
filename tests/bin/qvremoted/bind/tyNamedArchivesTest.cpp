// Zip archives of configuration files, with Python's zipfile as the other side.

#include "tyBIND9TestWorld.h"

#include "bind/tyNamedArchives.h"

#include "foundation/qvException.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qvtest;
using namespace bind9test;

namespace {

// Stderr is folded into the output, so a Python traceback lands in the failure text and in the
// returned string. A non-zero exit is only an EXPECT: the caller goes on with whatever was
// printed.
std::string python(const std::string& inScript) {
    TempDir theDir;
    writeFile(theDir.file("s.py"), inScript);
    int theStatus = 0;
    const std::string theOutput = runCommand("python3 " + theDir.file("s.py") + " 2>&1", &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput;
    return theOutput;
}

}  // namespace

TEST(tyNamedArchives, PackedFilesReadByZipfile) {
    TempDir theBase;
    std::filesystem::create_directories(theBase.file("zones"));
    writeFile(theBase.file("named.conf"), "options { };\n");
    writeFile(theBase.file("zones/db.a"), std::string(5000, 'a') + "\n");
    const std::set<std::string> theFiles = {theBase.file("named.conf"), theBase.file("zones/db.a")};
    // 13 is the length of "options { };" with its newline, 5001 the 5000 letters plus theirs:
    // sizes before packing.
    EXPECT_EQ(ty::namedUtils::totalFileSize(theFiles), 13u + 5001u);
    writeFile(theBase.file("out.zip"), ty::namedUtils::compressFiles(theBase.str(), theFiles));
    // testzip() returns None only if every stored CRC matches. The expected names show that the
    // base directory is cut off the paths, and sorting keeps the order of entries out of the
    // comparison.
    EXPECT_EQ(python("import zipfile\nz = zipfile.ZipFile('" + theBase.file("out.zip") +
                     "')\nassert z.testzip() is None\n"
                     "print(sorted((i.filename, len(z.read(i))) for i in z.infolist()))\n"),
              "[('named.conf', 13), ('zones/db.a', 5001)]\n");

    // An empty set is a valid empty archive; a missing file is 1537.
    writeFile(theBase.file("empty.zip"), ty::namedUtils::compressFiles(theBase.str(), {}));
    EXPECT_EQ(python("import zipfile\nprint(zipfile.ZipFile('" + theBase.file("empty.zip") + "').namelist())\n"),
              "[]\n");
    EXPECT_EQ(codeOf([&] { ty::namedUtils::compressFiles(theBase.str(), {theBase.file("none")}); }), 1537);
    // A directory in the set is refused like a missing file, not walked.
    EXPECT_EQ(codeOf([&] { ty::namedUtils::compressFiles(theBase.str(), {theBase.file("zones")}); }), 1537);
    EXPECT_THROW(ty::namedUtils::totalFileSize({theBase.file("none")}), std::filesystem::filesystem_error);
}

TEST(tyNamedArchives, UnpackingReplacesTheTargetAndStaysInside) {
    TempDir theDir;
    const std::string theTarget = theDir.file("target");
    std::filesystem::create_directories(theTarget);
    writeFile(theTarget + "/old", "old");
    // inEntries is pasted between two Python lines, so its last statement must end in a newline or
    // z.close() would join it. Mode 'w' truncates, so a name can be used again.
    const auto archive = [&](const std::string& inName, const std::string& inEntries) {
        python("import zipfile\nz = zipfile.ZipFile('" + theDir.file(inName) + "', 'w')\n" + inEntries + "z.close()\n");
        return readFile(theDir.file(inName));
    };
    const std::string theGood = archive("good.zip",
                                        "z.writestr('named.conf', 'options { };\\n')\n"
                                        "z.writestr('emptydir/', '')\nz.writestr('zones/db.a', 'a\\n')\n");
    EXPECT_TRUE(ty::namedUtils::decompressArchive(theGood, theTarget));
    EXPECT_FALSE(std::filesystem::exists(theTarget + "/old"));
    EXPECT_EQ(readFile(theTarget + "/named.conf"), "options { };\n");
    EXPECT_EQ(readFile(theTarget + "/zones/db.a"), "a\n");
    // A directory entry alone creates nothing; zones exists only because db.a needed a parent.
    EXPECT_FALSE(std::filesystem::exists(theTarget + "/emptydir"));

    // Names that leave the target, and links: refused, nothing outside, the target removed.
    struct Case {
        const char* what;
        std::string entries;
    };
    // Both climbing names end one level above the target, at theDir/outside. The first case puts a
    // harmless entry in front, so an archive is refused as a whole. In the last one 0o120777 is
    // the Unix mode of a symbolic link, held in the upper 16 bits of external_attr; the link
    // points to theDir, so following it would also create theDir/outside.
    const std::vector<Case> theCases = {
        {"climbing", "z.writestr('ok', 'x')\nz.writestr('../outside', 'x')\n"},
        {"climbing inside a path", "z.writestr('zones/../../outside', 'x')\n"},
        {"absolute", "z.writestr('/tmp/outside-archive-test', 'x')\n"},
        {"a link", "i = zipfile.ZipInfo('link')\ni.create_system = 3\ni.external_attr = (0o120777 << 16)\n"
                   "z.writestr(i, '" + theDir.str() + "')\nz.writestr('link/outside', 'x')\n"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        const std::string theBad = archive("bad.zip", theCase.entries);
        // Only the first case meets an existing target, the one unpacked above; the later ones
        // start without it, as each refusal removes it.
        EXPECT_EQ(codeOf([&] { ty::namedUtils::decompressArchive(theBad, theTarget); }), 1546);
        EXPECT_FALSE(std::filesystem::exists(theDir.file("outside")));
        EXPECT_FALSE(std::filesystem::exists("/tmp/outside-archive-test"));
        EXPECT_FALSE(std::filesystem::exists(theTarget));
    }

    // Not an archive: the library's error; a file in the target's place: 1546.
    EXPECT_EQ(codeOf([&] { ty::namedUtils::decompressArchive("not a zip", theTarget); }), 1541);
    writeFile(theTarget, "file");
    // The same bytes unpacked well above, so the error comes from the target alone, and the plain
    // file must survive it.
    EXPECT_EQ(codeOf([&] { ty::namedUtils::decompressArchive(theGood, theTarget); }), 1546);
    EXPECT_EQ(readFile(theTarget), "file");
}
