#include "lib/bind/qvBindFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qvbindtest::findStatement;
using qvbindtest::ModelFixture;
using Iterator = qvBIND9Config::iterator;
using json = nlohmann::json;

constexpr std::int32_t kOptions = 1162;
constexpr std::int32_t kView = 1241;
constexpr std::int32_t kZone = 1247;

void expectCode(const std::function<void()>& inCall, qvErrorCode inCode, const std::string& inTextPart) {
    try {
        inCall();
        ADD_FAILURE() << "no exception";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), inCode) << e.what();
        EXPECT_NE(std::string(e.what()).find(inTextPart), std::string::npos) << e.what();
    }
}

TEST(qvBIND9Config, DebianStockFiles) {
    if (!qvStream::fileExist("/etc/bind/named.conf")) GTEST_SKIP() << "package bind9 is not installed";
    ModelFixture f;
    for (const char* theName : {"named.conf", "named.conf.options", "named.conf.local", "named.conf.default-zones"}) {
        std::string theText = qvtest::readFile(std::string("/etc/bind/") + theName);
        theText = qvbindtest::replaceAll(theText, "/etc/bind/", f.dir() + "/");
        theText = qvbindtest::replaceAll(theText, "\"/var/cache/bind\"", "\"" + f.dir() + "\"");
        f.write(theName, theText);
    }
    auto theModel = f.makeModel(f.path("named.conf"));
    ASSERT_TRUE(theModel->parse(false));
    EXPECT_EQ(theModel->files.size(), 4u);
    EXPECT_EQ(theModel->workingDirectory, f.dir());
    EXPECT_EQ(theModel->getViewNames(), (std::set<std::string, qvStringUtils::LessNoCase>{""}));
    EXPECT_EQ(theModel->countStatements(kZone), 5u);
    EXPECT_EQ(theModel->countStatements(1100), 3u);
    EXPECT_TRUE(qvbindtest::checkconfAccepts(f.dir(), f.path("named.conf")));

    const Iterator theLocal = theModel->getFileRoot(theModel->findFileReference(f.path("named.conf.local")));
    theModel->appendChild(theLocal, "zone", "example.com", json{{"type", "master"}, {"file", "db.example.com"}});
    ASSERT_TRUE(theModel->commitChanges());
    EXPECT_TRUE(qvbindtest::checkconfAccepts(f.dir(), f.path("named.conf")));
    const std::string theWritten = qvtest::readFile(f.path("named.conf.local"));
    EXPECT_TRUE(theWritten.ends_with("\nzone \"example.com\" {\n\tfile \"db.example.com\";\n\ttype master;\n};\n"));
    EXPECT_TRUE(theModel->parseIfDirty());
    EXPECT_EQ(theModel->countStatements(kZone), 6u);
}

TEST(qvBIND9Config, LazyParse) {
    ModelFixture f;
    qvbindtest::writeRealWorldTree(f);
    auto theModel = f.makeModel(f.path("named.conf"));
    EXPECT_TRUE(theModel->parse(false)) << "a model without files is read";
    EXPECT_FALSE(theModel->parse(false)) << "nothing changed";
    EXPECT_FALSE(theModel->filesChangedOnDisk());
    const auto theLatest = theModel->getLastModification();
    EXPECT_EQ(theLatest.first, qvDate(1, 3, 2021));
    EXPECT_EQ(theLatest.second, qvTime(10, 20, 30));

    theModel->setNodeValue(theModel->findChild(findStatement(*theModel, kOptions), "notify"), "no");
    EXPECT_FALSE(theModel->parse(false)) << "pending edits, files unchanged";
    qvbindtest::ageFile(f.path("big.zones"), 1);
    EXPECT_TRUE(theModel->filesChangedOnDisk());
    expectCode([&] { theModel->parse(false); }, 1793, "Unable to parse since config has been modified.");
    EXPECT_TRUE(theModel->hasPendingChanges()) << "nothing changes";
    EXPECT_TRUE(theModel->parse(true));
    EXPECT_FALSE(theModel->hasPendingChanges()) << "a forced parse drops the edits";
    EXPECT_FALSE(theModel->revertChanges()) << "nothing pending, nothing written";
    EXPECT_FALSE(theModel->commitChanges());
}

TEST(qvBIND9Config, ViewNames) {
    ModelFixture f;
    f.write("named.conf", "options { };\n");
    auto theModel = f.makeModel(f.path("named.conf"));
    theModel->parse(true);
    EXPECT_EQ(theModel->getViewNames(), (std::set<std::string, qvStringUtils::LessNoCase>{""}));

    f.write("named.conf", "view \"A\" { recursion no; };\nview b {\n\trecursion yes;\n};\nview \"a\" { };\nacl \"Trusted\" { any; };\n");
    theModel->parse(true);
    EXPECT_EQ(theModel->getViewNames(), (std::set<std::string, qvStringUtils::LessNoCase>{"A", "b"}));
    ASSERT_EQ(theModel->views.count("a"), 1u);
    EXPECT_EQ(theModel->views.at("a")->name, "\"A\"") << "the first of two names that differ in case";
    EXPECT_EQ(theModel->acls.count("trusted"), 1u);
    EXPECT_EQ(theModel->getViewStatementText("B"), "view b {\n\trecursion yes;\n};\n");
    EXPECT_EQ(theModel->getViewStatementText("nope"), "");
    theModel->setViewStatementText("B", "view b {\n\trecursion yes;\n};\n");
    EXPECT_FALSE(theModel->hasPendingChanges()) << "the same text";
    // A removed statement leaves the indexes with it.
    theModel->removeNode(theModel->views.at("A"));
    EXPECT_EQ(theModel->views.count("a"), 0u);
    EXPECT_EQ(theModel->countStatements(kView), 2u);
    theModel->removeNode(theModel->acls.at("TRUSTED"));
    EXPECT_FALSE(theModel->getStatement(1002).valid());
    theModel->setViewStatementText("b", "view b { recursion no; };\n");
    ASSERT_TRUE(theModel->commitChanges());
    EXPECT_EQ(qvtest::readFile(f.path("named.conf")),
              "view b { recursion no; };\nview \"a\" { };\n");
    EXPECT_TRUE(qvbindtest::checkconfAccepts(f.dir(), f.path("named.conf")));
}

TEST(qvBIND9Config, Paths) {
    qvMemMutex theMutex("paths");
    qvBIND9Config theModel(theMutex, "s", "/etc/bind/named.conf");
    theModel.setRootDirectory("/chroot/");
    theModel.setWorkingDirectory("/chroot/var/cache/bind/");
    EXPECT_EQ(theModel.rootDirectory, "/chroot");
    EXPECT_EQ(theModel.workingDirectory, "/chroot/var/cache/bind");
    const std::vector<std::pair<std::string, std::string>> theFull = {
        {"/etc/x", "/chroot/etc/x"}, {"", "/chroot/var/cache/bind"}, {"zones/a.conf", "/chroot/var/cache/bind/zones/a.conf"}};
    for (const auto& [theName, thePath] : theFull) EXPECT_EQ(theModel.fullPath(theName), thePath) << theName;
    const std::vector<std::pair<std::string, std::string>> theConfig = {
        {"/chroot/var/cache/bind/zones/a.conf", "zones/a.conf"},
        {"/chroot/var/cache/bind", ""},
        {"/chroot/etc/bind/named.conf.local", "/etc/bind/named.conf.local"},
        {"/chroot/var/cache/bindx/f", "/var/cache/bindx/f"},
        {"/elsewhere/f", "/elsewhere/f"}};
    for (const auto& [thePath, theName] : theConfig) EXPECT_EQ(theModel.toConfigPath(thePath), theName) << thePath;
    theModel.setRootDirectory("");
    EXPECT_EQ(theModel.fullPath("/etc/x"), "/etc/x");
}

TEST(qvBIND9Config, TreeUnderAChangedRoot) {
    ModelFixture f;
    const std::string theRoot = f.path("chroot");
    std::filesystem::create_directories(theRoot + "/etc/bind");
    std::filesystem::create_directories(theRoot + "/var/cache/bind");
    qvtest::writeFile(theRoot + "/etc/bind/named.conf",
                      "include \"/etc/bind/named.conf.options\";\ninclude \"local.conf\";\n");
    qvtest::writeFile(theRoot + "/etc/bind/named.conf.options", "options {\n\tdirectory \"/var/cache/bind\";\n};\n");
    qvtest::writeFile(theRoot + "/var/cache/bind/local.conf", "zone \"a.example\" { type master; file \"db.a\"; };\n");
    auto theModel = f.makeModel("/etc/bind/named.conf");
    theModel->setRootDirectory(theRoot);
    ASSERT_TRUE(theModel->parse(true));
    EXPECT_EQ(theModel->workingDirectory, theRoot + "/var/cache/bind");
    ASSERT_EQ(theModel->files.size(), 3u);
    EXPECT_EQ(theModel->files[2].name, theRoot + "/var/cache/bind/local.conf");
    qvtest::writeFile(theRoot + "/var/cache/bind/extra.conf", "zone \"b.example\" { type master; file \"db.b\"; };\n");
    EXPECT_TRUE(theModel->addInclude(theRoot + "/var/cache/bind/extra.conf"));
    qvtest::writeFile(theRoot + "/etc/bind/other.conf", "zone \"c.example\" { type master; file \"db.c\"; };\n");
    EXPECT_TRUE(theModel->addInclude(theRoot + "/etc/bind/other.conf"));
    ASSERT_TRUE(theModel->commitChanges());
    EXPECT_TRUE(qvtest::readFile(theRoot + "/etc/bind/named.conf")
                    .ends_with("\ninclude \"extra.conf\";\n\ninclude \"/etc/bind/other.conf\";\n"));
    EXPECT_TRUE(qvbindtest::checkconfAccepts(f.dir(), "/etc/bind/named.conf", theRoot));
}

TEST(qvBIND9Config, GeneratedConfiguration) {
    struct Case {
        const char* name;
        std::string header;
        std::string include;
        bool generated;
    };
    for (const Case& theCase : std::vector<Case>{
             {"header and include", "// This file was generated by the management server\n", "conf/zones", true},
             {"the other header", "# GENERATED BY VELMORA\n", "conf//zones", true},
             {"no header", "// hand-written\n", "conf/zones", false},
             {"no include", "// This file was generated by x\n", "", false}}) {
        SCOPED_TRACE(theCase.name);
        ModelFixture f;
        std::filesystem::create_directories(f.path("conf"));
        f.write("conf/zones", "zone \"g.example\" { type master; file \"db.g\"; };\n");
        f.write("named.conf", theCase.header + "options { directory \"" + f.dir() + "\"; };\n" +
                                  (theCase.include.empty() ? "" : "include \"" + theCase.include + "\";\n"));
        auto theModel = f.makeModel(f.path("named.conf"));
        theModel->parse(true);
        EXPECT_EQ(theModel->generatedFileIndex, theCase.generated ? 1 : -1);
    }
}

TEST(qvBIND9Config, WorkingDirectoryOutlivesTheOption) {
    ModelFixture f;
    std::filesystem::create_directories(f.path("a"));
    std::filesystem::create_directories(f.path("b"));
    f.write("named.conf", "options { directory \"" + f.path("a") + "\"; };\n");
    auto theModel = f.makeModel(f.path("named.conf"));
    theModel->parse(true);
    f.write("named.conf", "options { directory \"" + f.path("b") + "\"; };\n");
    theModel->parse(true);
    EXPECT_EQ(theModel->workingDirectory, f.path("a"));
}

TEST(qvBIND9Config, AddInclude) {
    ModelFixture f;
    f.write("wardex.inc", "zone \"rpz.wardex\" { type master; file \"db.rpz\"; };\n");
    f.write("named.conf.user_after", "// local additions\n");
    f.write("named.conf", "options { directory \"" + f.dir() + "\"; };\ninclude \"named.conf.user_after\";\n");
    auto theModel = f.makeModel(f.path("named.conf"));
    theModel->parse(true);
    EXPECT_FALSE(theModel->addInclude(f.path("named.conf.user_after"))) << "already in the configuration";
    EXPECT_FALSE(theModel->hasPendingChanges());
    EXPECT_TRUE(theModel->addInclude(f.path("wardex.inc")));
    ASSERT_TRUE(theModel->commitChanges());
    EXPECT_EQ(qvtest::readFile(f.path("named.conf.user_after")), "// local additions\n\ninclude \"wardex.inc\";\n");
    EXPECT_EQ(qvtest::readFile(f.path("named.conf")), "options { directory \"" + f.dir() + "\"; };\ninclude \"named.conf.user_after\";\n");
    EXPECT_TRUE(qvbindtest::checkconfAccepts(f.dir(), f.path("named.conf")));
}

TEST(qvBIND9Config, RevertWithOneUnrevertableFile) {
    ModelFixture f;
    qvbindtest::writeRealWorldTree(f);
    std::map<std::string, std::string> theBefore;
    for (const char* theName : qvbindtest::kRealWorldFiles) theBefore[theName] = qvtest::readFile(f.path(theName));
    auto theModel = f.makeModel(f.path("named.conf"));
    theModel->parse(true);
    theModel->setNodeValue(theModel->findChild(findStatement(*theModel, kOptions), "notify"), "no");
    theModel->removeNode(findStatement(*theModel, kZone, "shared-a.example"));
    theModel->removeNode(findStatement(*theModel, kZone, "z5.example"));
    ASSERT_TRUE(theModel->commitChanges());
    EXPECT_TRUE(theModel->commitChanges()) << "still applied, although nothing is pending";
    // The backup of one file is gone: it cannot be put back.
    ASSERT_TRUE(std::filesystem::remove(f.path("shared.zones.bak")));
    expectCode([&] { theModel->revertChanges(); }, 8193, "Failed to revert changes due to error(s): Error moving file");
    EXPECT_EQ(qvtest::readFile(f.path("named.conf.options")), theBefore["named.conf.options"]);
    EXPECT_EQ(qvtest::readFile(f.path("big.zones")), theBefore["big.zones"]);
    EXPECT_NE(qvtest::readFile(f.path("shared.zones")), theBefore["shared.zones"]);
    EXPECT_FALSE(theModel->patchApplied);
    EXPECT_FALSE(theModel->files.empty()) << "re-parsed";
    EXPECT_TRUE(findStatement(*theModel, kZone, "z5.example").valid());
    EXPECT_TRUE(qvbindtest::checkconfAccepts(f.dir(), f.path("named.conf")));
}

TEST(qvBIND9Config, SetFileContent) {
    ModelFixture f;
    std::filesystem::create_directories(f.path("etc"));
    std::filesystem::create_directories(f.path("work/sub"));
    f.write("outside.conf", "// not part of the configuration\n");
    f.write("work/new.conf", "// empty\n");
    f.write("work/inc.conf", "zone \"i.example\" { type master; file \"db.i\"; };\n");
    f.write("work/named.conf", "options { directory \"" + f.path("work") + "\"; };\ninclude \"inc.conf\";\n");
    ASSERT_EQ(::symlink(f.path("outside.conf").c_str(), f.path("work/link.conf").c_str()), 0);
    auto theModel = f.makeModel(f.path("work/named.conf"));
    theModel->parse(true);

    for (const std::string& thePath : {f.path("work/sub/../../outside.conf"), f.path("work/link.conf"),
                                       f.path("work/missing.conf"), f.path("outside.conf")}) {
        SCOPED_TRACE(thePath);
        expectCode([&] { theModel->setFileContent(thePath, qvDate(), qvTime(), "zone \"evil\" { };\n"); }, 1538,
                   "Error opening file \"" + thePath + "\"");
        EXPECT_EQ(theModel->files.size(), 2u);
        EXPECT_FALSE(theModel->hasPendingChanges());
    }
    expectCode([&] { theModel->setFileContent(f.path("work/inc.conf"), qvDate(1, 1, 2020), qvTime(1, 2, 3), "x"); },
               1541, "since it has already been updated");
    EXPECT_FALSE(theModel->hasPendingChanges());

    theModel->setFileContent(f.path("work/sub/../inc.conf"), qvDate(1, 3, 2021), qvTime(10, 20, 30),
                             "zone \"j.example\" { type master; file \"db.j\"; };\n");
    theModel->setFileContent(f.path("work/new.conf"), qvDate(), qvTime(), "zone \"n.example\" { type master; file \"db.n\"; };\n");
    EXPECT_EQ(theModel->files.size(), 3u);
    ASSERT_TRUE(theModel->commitChanges());
    EXPECT_EQ(qvtest::readFile(f.path("work/inc.conf")), "zone \"j.example\" { type master; file \"db.j\"; };\n");
    EXPECT_EQ(qvtest::readFile(f.path("work/new.conf")), "zone \"n.example\" { type master; file \"db.n\"; };\n");
    EXPECT_EQ(qvtest::readFile(f.path("outside.conf")), "// not part of the configuration\n");
    EXPECT_TRUE(qvbindtest::checkconfAccepts(f.path("work"), f.path("work/named.conf")));
}

TEST(qvBIND9Config, AHandEditInTheSecondOfACommitIsKept) {
    ModelFixture f;
    const std::string theDirectory = "\tdirectory \"" + f.dir() + "\";\n";
    const std::string theCommitted = "options {\n" + theDirectory + "\tnotify no;\n};\n";
    struct Case {
        const char* what;
        std::string edited;  // an administrator's edit that moves the statement
        bool sameTime;       // the edit carries the commit's own time, to the nanosecond
    };
    const Case theCases[] = {
        {"a longer text in another moment of the same second",
         "// by hand\noptions {\n" + theDirectory + "\tnotify no;\n\trecursion no;\n};\n", false},
        {"a text of the same size at the very same time", "options {\n\tnotify no;\n" + theDirectory + "};\n", true},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        f.write("named.conf", "options {\n" + theDirectory + "\tnotify yes;\n};\n");
        auto theModel = f.makeModel(f.path("named.conf"));
        ASSERT_TRUE(theModel->parse(false));
        theModel->setNodeValue(theModel->findChild(findStatement(*theModel, kOptions), "notify"), "no");
        ASSERT_TRUE(theModel->commitChanges());
        ASSERT_TRUE(theModel->parseIfDirty());
        ASSERT_EQ(qvtest::readFile(f.path("named.conf")), theCommitted);

        struct stat theWritten {};
        ASSERT_EQ(::stat(f.path("named.conf").c_str(), &theWritten), 0);
        qvtest::writeFile(f.path("named.conf"), theCase.edited);
        timespec theTime = theWritten.st_mtim;
        if (!theCase.sameTime) theTime.tv_nsec = theTime.tv_nsec == 0 ? 1 : 0;
        const timespec theTimes[2] = {theTime, theTime};
        ASSERT_EQ(::utimensat(AT_FDCWD, f.path("named.conf").c_str(), theTimes, 0), 0);

        EXPECT_TRUE(theModel->parse(false)) << "the edit is read";
        theModel->setNodeValue(theModel->findChild(findStatement(*theModel, kOptions), "notify"), "explicit");
        ASSERT_TRUE(theModel->commitChanges());
        EXPECT_EQ(qvtest::readFile(f.path("named.conf")),
                  qvbindtest::replaceOnce(theCase.edited, "notify no;", "notify explicit;"));
        EXPECT_TRUE(qvbindtest::checkconfAccepts(f.dir(), f.path("named.conf")));
    }
}

}  // namespace
