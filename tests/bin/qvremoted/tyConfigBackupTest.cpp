// Configuration backups and restores of the delegate base with Debian's tar, the check of what a
// received archive may hold, and the ConfigBackup and ConfigRestore commands.

#include "tyControllerTestSupport.h"

#include "commands/tyNResConfigBackupCommands.h"
#include "tyConfigArchive.h"

#include "foundation/qvException.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "runtime/qvThread.h"
#include "settings/orvoFileRecord.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

// What a directory tree holds: every path below it with its kind, contents or link target.
std::map<std::string, std::string> treeOf(const fs::path& inRoot) {
    std::map<std::string, std::string> theTree;
    // A missing root gives an empty map instead of an exception, so comparing it with a filled
    // tree simply fails. symlink_status looks at the root itself, without following it if it is a
    // link.
    if (!fs::exists(fs::symlink_status(inRoot))) return theTree;
    for (auto theEntry = fs::recursive_directory_iterator(inRoot); theEntry != fs::recursive_directory_iterator();
         ++theEntry) {
        // Names are relative to the root, such as "zones/db.example", so trees under different
        // roots can be compared. The root itself gets no entry, which is why some counts below add
        // one.
        const std::string theName = theEntry->path().lexically_relative(inRoot).string();
        // The link test has to come first: is_directory follows links, so a link to a directory
        // would be recorded as "dir" and its target lost. The iterator does not descend into
        // linked directories either, so "zones/current" yields just "link:db.example".
        if (theEntry->is_symlink())
            theTree[theName] = "link:" + fs::read_symlink(theEntry->path()).string();
        else if (theEntry->is_directory())
            theTree[theName] = "dir";
        else
            theTree[theName] = "file:" + readFile(theEntry->path().string());
    }
    return theTree;
}

// The ID returned is the one theInfo holds after the controller has taken it in, and it is what
// requests and journal entries use to name the server.
std::uint32_t addServer(std::int32_t inType, const std::string& inName) {
    tyServerInfo theInfo = serverInfo(inType, inName);
    tyServerController::instance().addServer(theInfo);
    return theInfo.serverID;
}

// Runs the command on the calling thread with a reader over exactly the bytes written. Exceptions
// are not caught here, so a test can tell a result code from a qvException or a std::out_of_range
// that leaves execute.
std::uint16_t run(qvThreadedNetResponse& ioCommand, const qvDynamicNetWriter& inRequest) {
    qvNetReader theReader(inRequest.data(), inRequest.length());
    return ioCommand.execute(theReader);
}

// Returns a copy of the exception so that its code and text can both be checked. When nothing is
// thrown the failure is recorded and a code of 0 comes back, so the caller's own check of the code
// fails too. Exceptions of other types pass through.
qvException thrownBy(const std::function<void()>& inCall) {
    try {
        inCall();
    } catch (const qvException& theError) {
        return theError;
    }
    ADD_FAILURE() << "no qvException";
    return qvException(0);
}

// A delegate of the base's backups that describes itself as the local BIND 9 server. The process
// holds one local server whatever suites ran before, so it is registered under a spare type.
class LocalLike : public TestDelegate {
public:
    // The type the creator is registered and looked up under. The delegate reports another type,
    // set in the constructor, so the two must not be confused: servers are added with this one.
    static constexpr std::int32_t kSpareType = 8;
    LocalLike(const tyServerInfo& inInfo, std::shared_ptr<DelegateJournal> inJournal,
              std::shared_ptr<DelegateBehaviour> inBehaviour)
        : TestDelegate(inInfo, std::move(inJournal), std::move(inBehaviour)) {
        // The base is built from inInfo unchanged, then given a copy that differs only in the
        // type. Code that asks the delegate for its type sees 2, while the creator was chosen by
        // 8.
        tyServerInfo theInfo = inInfo;
        theInfo.serverType = 2;
        setServerInfo(theInfo);
    }
};

// A delegate that leaves backups alone, as the Generic and cloud delegates do.
class UnarchivedDelegate : public TestDelegate {
public:
    using TestDelegate::TestDelegate;
    // The record stays as the caller passed it, so a backup command answers with an empty one.
    // Neither method throws, so both commands still succeed.
    void backupConfiguration(tyFileRecord&) override {}
    void restoreConfiguration(const tyFileRecord&) override {}
};

// The process's controller with recording delegates under the BIND 9 and cloud types, a data
// path of its own, and a configuration directory whose path holds a blank:
// <dir>/conf tree/named conf with a file, a zone below a subdirectory, a link inside and an
// empty directory.
class tyConfigBackup : public ::testing::Test {
protected:
    // Declared ahead of the other members, so it is built before them and destroyed after them.
    LogCapture itsDebugLog;
    // Printing waits for the destructor because by then the body and TearDown have both run, so a
    // failure in either brings out the log. Passing tests print nothing.
    ~tyConfigBackup() override { if (HasFailure()) std::cerr << itsDebugLog->all(); }
    void SetUp() override {
        // The daemon object is shared by the whole process, so preferences left by an earlier
        // suite are cleared before the data path is pointed at this test's directory.
        TestDaemon::get().setPreferences({});
        TestDaemon::get().setDataPath(itsDir.file("data"));
        fs::create_directories(itsDir.file("data"));
        fs::create_directories(configDirectory() + "/zones");
        fs::create_directories(configDirectory() + "/empty");
        writeFile(configDirectory() + "/named.conf", "include \"zones.conf\";\n");
        writeFile(configDirectory() + "/zones/db.example", "$TTL 3600\n");
        // The target is relative to the link's own directory, so it leads to zones/db.example and
        // still holds when the whole tree is unpacked again.
        fs::create_symlink("db.example", configDirectory() + "/zones/current");
        itsBehaviour->configDirectory = configDirectory();
        tyServerController::instance().setDelegateCreator(6, testDelegateCreator(itsJournal, itsBehaviour));
        // The creator captures the fixture and hands out its journal and behaviour, so a server of
        // this type may only be added while the fixture lives. Each SetUp therefore registers its
        // creators before it adds its server.
        tyServerController::instance().setDelegateCreator(LocalLike::kSpareType, [this](const tyServerInfo& inInfo) {
            return std::unique_ptr<tyServerDelegate>(std::make_unique<LocalLike>(inInfo, itsJournal, itsBehaviour));
        });
        tyServerController::instance().setDelegateCreator(7, [this](const tyServerInfo& inInfo) {
            return std::unique_ptr<tyServerDelegate>(
                std::make_unique<UnarchivedDelegate>(inInfo, itsJournal, itsBehaviour));
        });
        // Servers stay in the process's controller after a test. The temporary directory's own
        // name makes the server name differ from one test to the next.
        itsID = addServer(LocalLike::kSpareType, "local-" + itsDir.path().filename().string());
        itsDelegate = tyServerController::instance().getDelegate(itsID);
        // Taken once the tree is complete; tests compare against it to show that a restore was
        // exact or that a refusal wrote nothing. It has five entries: empty, named.conf, zones,
        // zones/db.example and zones/current.
        itsTree = treeOf(configDirectory());
    }
    void TearDown() override { TestDaemon::get().setDataPath(std::string()); }

    std::string configDirectory() const { return itsDir.file("conf tree") + "/named conf"; }
    std::string backups() const { return itsDir.file("data") + "/backups"; }
    // The journal is shared by the delegates this fixture creates, so the count is narrowed to the
    // fixture's own server by its ID. Restores of other servers do not show up here.
    std::size_t reloads() const { return itsJournal->count("reloadServer@" + std::to_string(itsID)); }

    // An archive crafted member by member (tests/support/tar_craft.py).
    tyFileRecord crafted(const nlohmann::json& inMembers) {
        // The counter gives each archive a path of its own, and the file lies outside the
        // configuration tree and the data path, so it cannot disturb the trees being compared.
        const std::string thePath = itsDir.file("crafted-" + std::to_string(++itsCrafted) + ".tar");
        int theStatus = -1;
        const std::string theOutput =
            runCommand(std::string(systemPython()) + " " + QV_SOURCE_DIR + "/tests/support/tar_craft.py " +
                           shellQuote(thePath) + " " + shellQuote(inMembers.dump()) + " 2>&1",
                       &theStatus);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. The script's error output was merged into theOutput and so appears in the
        // message.
        EXPECT_EQ(theStatus, 0) << theOutput;
        tyFileRecord theRecord;
        theRecord.value = readFile(thePath);
        return theRecord;
    }
    // Wraps the text in single quotes, which keep blanks and JSON's double quotes intact. A single
    // quote inside closes the quoting, adds an escaped quote and opens it again: a'b becomes
    // 'a'\''b'.
    static std::string shellQuote(const std::string& inText) {
        std::string theQuoted = "'";
        for (const char c : inText) theQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return theQuoted + "'";
    }

    TempDir itsDir;
    std::shared_ptr<DelegateJournal> itsJournal = std::make_shared<DelegateJournal>();
    std::shared_ptr<DelegateBehaviour> itsBehaviour = std::make_shared<DelegateBehaviour>();
    std::uint32_t itsID = 0;
    tyServerController::DelegatePtr itsDelegate;
    std::map<std::string, std::string> itsTree;
    int itsCrafted = 0;
};

}  // namespace

TEST_F(tyConfigBackup, ArchivesTheDirectoryUnderItsOwnNameAndRestoresItInTheParent) {
    tyFileRecord theBackup;
    itsDelegate->backupConfiguration(theBackup);
    EXPECT_EQ(theBackup.itsName, "config.tar");
    ASSERT_FALSE(theBackup.value.empty());
    const std::string theArchive = backups() + "/config.tar";
    EXPECT_EQ(readFile(theArchive), theBackup.value);
    struct stat theStat {};
    ASSERT_EQ(::stat(theArchive.c_str(), &theStat), 0);
    // The mask leaves the nine permission bits, so the file type in st_mode does not take part in
    // the comparison.
    EXPECT_EQ(theStat.st_mode & 0777, 0600u) << "the archive holds the server's keys";

    int theStatus = -1;
    const std::string theListing = runCommand("tar -tf " + shellQuote(theArchive), &theStatus);
    ASSERT_EQ(theStatus, 0);
    // Members must be stored under the directory's last name, not its full path, because a restore
    // unpacks them in the parent. Each listed line is checked for that prefix and counted.
    std::size_t theEntries = 0;
    for (std::size_t theStart = 0; theStart < theListing.size();) {
        const std::size_t theEnd = theListing.find('\n', theStart);
        const std::string theLine = theListing.substr(theStart, theEnd - theStart);
        EXPECT_EQ(theLine.rfind("named conf", 0), 0u) << theLine;
        ++theEntries;
        // A last line without a newline gives npos. The start then moves to the end of the
        // listing, as npos + 1 would wrap to 0 and the loop would begin again.
        theStart = theEnd == std::string::npos ? theListing.size() : theEnd + 1;
    }
    // tar lists the directory itself as well, which treeOf leaves out: five entries in the tree
    // make six lines.
    EXPECT_EQ(theEntries, itsTree.size() + 1) << theListing << nlohmann::json(itsTree).dump();

    // Restored over nothing, and over a tree that changed since.
    fs::remove_all(itsDir.file("conf tree"));
    // Only the parent is made again. "named conf" has to come out of the archive.
    fs::create_directories(itsDir.file("conf tree"));
    itsDelegate->restoreConfiguration(theBackup);
    EXPECT_EQ(treeOf(configDirectory()), itsTree);
    EXPECT_EQ(reloads(), 1u);
    // treeOf records contents, so the comparison after the restore also proves that this existing
    // file was overwritten and not skipped.
    writeFile(configDirectory() + "/named.conf", "changed\n");
    itsDelegate->restoreConfiguration(theBackup);
    EXPECT_EQ(treeOf(configDirectory()), itsTree);
    EXPECT_EQ(reloads(), 2u);
    // The received bytes are written to a file of their own name before tar reads them, so a
    // restore does not overwrite config.tar, the last backup.
    EXPECT_EQ(readFile(backups() + "/restore.tar"), theBackup.value);

    // A trailing "/" names the same directory.
    itsBehaviour->configDirectory = configDirectory() + "/";
    tyFileRecord theAgain;
    itsDelegate->backupConfiguration(theAgain);
    EXPECT_EQ(runCommand("tar -tf " + shellQuote(theArchive)), theListing);
}

TEST_F(tyConfigBackup, EveryFailedBackupFailsAndNoStaleArchiveIsSent) {
    tyFileRecord theGood;
    itsDelegate->backupConfiguration(theGood);
    ASSERT_TRUE(fs::exists(backups() + "/config.tar"));

    // The parent exists and the directory does not, so tar is started and fails by itself with
    // status 2.
    itsBehaviour->configDirectory = itsDir.file("conf tree") + "/gone";
    // The first round starts with a good archive in place and must remove it. The second starts
    // with none, so a missing old archive must not change the error.
    for (int i = 0; i < 2; ++i) {
        tyFileRecord theRecord;
        const qvException theError = thrownBy([&] { itsDelegate->backupConfiguration(theRecord); });
        EXPECT_EQ(theError.getCode(), 262) << i;
        EXPECT_NE(std::string(theError.what()).find("Got error (2) while running 'tar' command."), std::string::npos)
            << theError.what();
        EXPECT_TRUE(theRecord.value.empty());
        EXPECT_FALSE(fs::exists(backups() + "/config.tar")) << "the old archive was left for the next reader";
    }
    // Without a configuration directory tar never runs.
    itsBehaviour->configDirectory.clear();
    tyFileRecord theRecord;
    EXPECT_EQ(thrownBy([&] { itsDelegate->backupConfiguration(theRecord); }).getCode(), 262);
    itsBehaviour->configDirectory = configDirectory();
    tyFileRecord theLater;
    itsDelegate->backupConfiguration(theLater);
    // The failures before it leave nothing behind that would stop a later backup of the same tree.
    EXPECT_EQ(theLater.value.size(), theGood.value.size());
}

TEST_F(tyConfigBackup, AFailedRestoreWritesNothingAndDoesNotReload) {
    // Three kinds of unusable input end with the same code: text that is no archive, an empty
    // record, and a well-formed archive without members.
    const qvException theInvalid = thrownBy([&] {
        tyFileRecord theRecord;
        theRecord.value = "this is not a tar archive";
        itsDelegate->restoreConfiguration(theRecord);
    });
    EXPECT_EQ(theInvalid.getCode(), 262);
    EXPECT_EQ(thrownBy([&] { itsDelegate->restoreConfiguration(tyFileRecord()); }).getCode(), 262);
    EXPECT_EQ(thrownBy([&] { itsDelegate->restoreConfiguration(crafted(nlohmann::json::array())); }).getCode(), 262);

    // The archive cannot be written: nothing is unpacked.
    tyFileRecord theBackup;
    itsDelegate->backupConfiguration(theBackup);
    // One of the attempts above may have left a file here, which would stop the directory of that
    // name from being created. Removing a path that does not exist is no error.
    fs::remove(backups() + "/restore.tar");
    // A directory that is not empty stands where the archive should be written. This makes the
    // write fail even for root, whom a missing write permission would not stop.
    fs::create_directories(backups() + "/restore.tar/inside");
    EXPECT_EQ(thrownBy([&] { itsDelegate->restoreConfiguration(theBackup); }).getCode(), 1541);
    // These two checks cover the four failed restores together: the tree is as it was and the
    // server was never told to reload.
    EXPECT_EQ(treeOf(configDirectory()), itsTree);
    EXPECT_EQ(reloads(), 0u);
}

TEST_F(tyConfigBackup, CraftedArchivesAreRefusedWithNothingWritten) {
    const std::string theDir = "named conf";
    // An ordinary first member that passes the checks, so where a case starts with it the refusal
    // comes from what follows.
    const nlohmann::json theTop = {{"name", theDir + "/"}, {"type", "dir"}};
    struct Case {
        const char* what;
        nlohmann::json members;
        // The member name the error has to quote. It is written without a trailing "/", also for
        // directories.
        std::string offender;
    };
    // Some names look harmless at first sight. "named conf2/evil" begins with "named conf", so
    // comparing prefixes without the separator would let it in. In the case with two links, "self"
    // is the directory itself, so "self/.." is its parent, although shortening the text alone
    // would give "." and seem to stay inside. In the case of a member below a link, tar would
    // follow "l" and write zones/new.
    const Case theCases[] = {
        {"absolute name", {theTop, {{"name", "/tmp/evil"}, {"data", "x"}}}, "/tmp/evil"},
        {"dot-dot", {theTop, {{"name", theDir + "/../evil"}, {"data", "x"}}}, theDir + "/../evil"},
        {"outside the directory's name", {theTop, {{"name", "other/evil"}, {"data", "x"}}}, "other/evil"},
        {"a sibling with the name as prefix", {{{"name", theDir + "2/evil"}, {"data", "x"}}}, theDir + "2/evil"},
        {"link leaving the directory", {theTop, {{"name", theDir + "/l"}, {"type", "symlink"}, {"target", "../.."}}},
         theDir + "/l"},
        {"absolute link", {theTop, {{"name", theDir + "/l"}, {"type", "symlink"}, {"target", "/etc"}}}, theDir + "/l"},
        {"link out through another link",
         {theTop, {{"name", theDir + "/self"}, {"type", "symlink"}, {"target", "."}},
          {{"name", theDir + "/up"}, {"type", "symlink"}, {"target", "self/.."}}},
         theDir + "/up"},
        {"hard link", {theTop, {{"name", theDir + "/h"}, {"type", "hardlink"}, {"target", "/etc/passwd"}}},
         theDir + "/h"},
        {"character device", {theTop, {{"name", theDir + "/dev"}, {"type", "char"}}}, theDir + "/dev"},
        {"fifo", {theTop, {{"name", theDir + "/fifo"}, {"type", "fifo"}}}, theDir + "/fifo"},
        {"member below a link",
         {theTop, {{"name", theDir + "/l"}, {"type", "symlink"}, {"target", "zones"}},
          {{"name", theDir + "/l/new"}, {"data", "x"}}},
         theDir + "/l/new"},
        {"the directory itself as a link", {{{"name", theDir}, {"type", "symlink"}, {"target", "zones"}}}, theDir},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        const tyFileRecord theArchive = crafted(theCase.members);
        const qvException theError = thrownBy([&] { itsDelegate->restoreConfiguration(theArchive); });
        EXPECT_EQ(theError.getCode(), 262);
        EXPECT_NE(std::string(theError.what()).find("member \"" + theCase.offender + "\""), std::string::npos)
            << theError.what();
        EXPECT_EQ(treeOf(configDirectory()), itsTree);
        // "conf tree" holds "named conf" and its five entries, six in all. A member unpacked next
        // to the directory would make a seventh, which the comparison above cannot see.
        EXPECT_EQ(treeOf(itsDir.file("conf tree")).size(), itsTree.size() + 1) << "something landed beside it";
        EXPECT_FALSE(fs::exists(fs::symlink_status("/tmp/evil")));
    }
    EXPECT_EQ(reloads(), 0u);

    // Links that stay inside, also one to a sibling directory, are restored.
    const tyFileRecord theFine = crafted(
        {theTop, {{"name", theDir + "/zones/"}, {"type", "dir"}},
         {{"name", theDir + "/zones/db.new"}, {"data", "zone"}},
         {{"name", theDir + "/empty/l"}, {"type", "symlink"}, {"target", "../zones/db.new"}},
         {{"name", theDir + "/here"}, {"type", "symlink"}, {"target", "zones"}}});
    itsDelegate->restoreConfiguration(theFine);
    // Reading through the link shows that it was restored and resolves: from "empty",
    // "../zones/db.new" goes up one level and is still inside "named conf".
    EXPECT_EQ(readFile(configDirectory() + "/empty/l"), "zone");
    // The refused archives caused no reload, so this is the first.
    EXPECT_EQ(reloads(), 1u);
}

TEST_F(tyConfigBackup, ModesAndOwnersAreCheckedAsTarWouldRestoreThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root can give the files other owners, and tar restores owners and modes only for root";
    const struct passwd* theBindUser = ::getpwnam("bind");
    const struct group* theBindGroup = ::getgrnam("bind");
    ASSERT_TRUE(theBindUser && theBindGroup) << "BIND 9's account is missing";
    const uid_t theBindUid = theBindUser->pw_uid;
    const gid_t theBindGid = theBindGroup->gr_gid;
    // The group bind owns a file of the configuration now; the user bind owns nothing.
    ASSERT_EQ(::chown((configDirectory() + "/named.conf").c_str(), 0, theBindGid), 0);

    const std::string theDir = "named conf";
    const nlohmann::json theTop = {{"name", theDir + "/"}, {"type", "dir"}};
    // Builds a plain file member of the directory with one byte of data. Fields in inMore are
    // added to it or replace those already set.
    const auto file = [&](const std::string& inName, const nlohmann::json& inMore) {
        nlohmann::json theMember = {{"name", theDir + "/" + inName}, {"data", "x"}};
        // An empty pair of braces arrives as a JSON null, which update would reject with an
        // exception, so it stands for a member without extras.
        if (!inMore.is_null()) theMember.update(inMore);
        return theMember;
    };
    struct Case {
        const char* what;
        nlohmann::json members;
        std::string offender;
        std::string reason;
    };
    // Most members break one rule only: the setgid file belongs to the group bind, which owns
    // named.conf, so its group is in order and the bit alone is refused. Where two rules are
    // broken the expected reason fixes which is reported. The file of uid 4242 with mode 0666 is
    // refused for its mode, and the second "d" for its repeated name, not for its owner.
    const Case theCases[] = {
        {"setuid root file", {theTop, file("sh", {{"mode", 04755}})}, theDir + "/sh", "has the setuid bit"},
        {"setgid file", {theTop, file("sh", {{"mode", 02755}, {"gid", theBindGid}})}, theDir + "/sh",
         "has the setgid bit"},
        {"sticky directory", {theTop, {{"name", theDir + "/t/"}, {"type", "dir"}, {"mode", 01755}}}, theDir + "/t",
         "has the sticky bit"},
        {"setuid directory", {theTop, {{"name", theDir + "/t/"}, {"type", "dir"}, {"mode", 04755}}}, theDir + "/t",
         "has the setuid bit"},
        {"the directory open to everybody", {{{"name", theDir + "/"}, {"type", "dir"}, {"mode", 0777}}}, theDir,
         "would be writable by everybody"},
        {"a file of uid 4242 with 0666", {theTop, file("w", {{"uid", 4242}, {"mode", 0666}})}, theDir + "/w",
         "would be writable by everybody"},
        {"a user that owns nothing here", {theTop, file("u", {{"uid", 4242}})}, theDir + "/u",
         "would belong to user 4242, who owns nothing"},
        {"a group that owns nothing here", {theTop, file("g", {{"gid", 4242}})}, theDir + "/g",
         "would belong to group 4242, which owns nothing"},
        // tar takes a name this host knows over the number: root's number under bind's name is bind's.
        {"a known name over the number", {theTop, file("n", {{"uid", 0}, {"uname", "bind"}})}, theDir + "/n",
         "would belong to user " + std::to_string(theBindUid) + ", who owns nothing"},
        {"an unknown name keeps the number", {theTop, file("n", {{"uid", 4242}, {"uname", "no-such-user"}})},
         theDir + "/n", "would belong to user 4242"},
        {"one name twice", {theTop, file("d", {}), file("d", {{"uid", 4242}})}, theDir + "/d", "appears more than once"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        const tyFileRecord theArchive = crafted(theCase.members);
        const qvException theError = thrownBy([&] { itsDelegate->restoreConfiguration(theArchive); });
        EXPECT_EQ(theError.getCode(), 262);
        // Member and reason are searched as one text, so a right reason given for another member
        // does not count.
        EXPECT_NE(std::string(theError.what()).find("member \"" + theCase.offender + "\" " + theCase.reason),
                  std::string::npos)
            << theError.what();
        EXPECT_EQ(treeOf(configDirectory()), itsTree);
        // When the directory itself is the offender its path exists anyway. Otherwise the leading
        // "named conf" is cut off and the rest appended to the real path: "named conf/sh" is
        // looked for as "/sh" below the configuration directory.
        if (theCase.offender != theDir) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(configDirectory() + theCase.offender.substr(theDir.size()))));
        }
    }
    EXPECT_EQ(reloads(), 0u);
    // Nothing of the looks is left.
    for (const auto& theEntry : fs::directory_iterator(backups()))
        EXPECT_EQ(theEntry.path().filename().string().rfind("restore-check", 0), std::string::npos) << theEntry.path();

    // What passes keeps the modes and owners tar gives it: a setgid directory of the group bind,
    // a file of root and bind that only they may read, and a number that tar maps to root by name.
    itsDelegate->restoreConfiguration(crafted(
        {{{"name", theDir + "/"}, {"type", "dir"}, {"mode", 02750}, {"gid", theBindGid}, {"gname", "bind"}},
         file("named.conf", {{"mode", 0640}, {"gid", 4242}, {"gname", "bind"}}),
         file("root.conf", {{"mode", 0600}, {"uid", 4242}, {"uname", "root"}})}));
    EXPECT_EQ(reloads(), 1u);
    // lstat reports on the path itself, so a link in its place would not pass for the file it
    // points to.
    const auto statusOf = [](const std::string& inPath) {
        struct stat theStatus {};
        EXPECT_EQ(::lstat(inPath.c_str(), &theStatus), 0) << inPath;
        return theStatus;
    };
    const struct stat theTopStatus = statusOf(configDirectory());
    // The wider mask takes in the setuid, setgid and sticky bits. The setgid bit that was refused
    // on a file is accepted and kept on a directory.
    EXPECT_EQ(theTopStatus.st_mode & 07777, 02750u);
    EXPECT_EQ(theTopStatus.st_gid, theBindGid);
    const struct stat theConf = statusOf(configDirectory() + "/named.conf");
    EXPECT_EQ(theConf.st_mode & 07777, 0640u);
    EXPECT_EQ(theConf.st_uid, 0u);
    // The archive gave the number 4242 with the name bind. The name decides, both in the check and
    // in what tar writes.
    EXPECT_EQ(theConf.st_gid, theBindGid);
    EXPECT_EQ(statusOf(configDirectory() + "/root.conf").st_uid, 0u);
}

TEST_F(tyConfigBackup, AStoppedThreadEndsTar) {
    class Stopped : public qvThread {
    public:
        explicit Stopped(tyServerDelegate& inDelegate) : itsDelegate(inDelegate) {}
        // Joins here and not only in the base, because run uses the members of this class and they
        // are gone by the time the base's destructor starts.
        ~Stopped() override { join(); }
        qvErrorCode itsCode = 0;

    protected:
        void run() override {
            // The stop event is set by the thread itself before the backup, so the stop is already
            // pending when tar is started and the result does not depend on timing.
            getStopEvent()->set();
            try {
                tyFileRecord theRecord;
                itsDelegate.backupConfiguration(theRecord);
            } catch (const qvException& theError) {
                // The exception must not leave the thread's run, so only its code is kept. If none
                // is thrown the code stays 0 and the check below fails.
                itsCode = theError.getCode();
            }
        }

    private:
        tyServerDelegate& itsDelegate;
    };
    Stopped theThread(*itsDelegate);
    theThread.start();
    // itsCode has no lock. Joining first makes it final and visible to this thread.
    theThread.join();
    EXPECT_EQ(theThread.itsCode, 257);
}

TEST_F(tyConfigBackup, ArchiveListingsAreReadAsTarQuotesThem) {
    // The C++ literals add one level of escaping to tar's own: "\\303\\251" here is \303\251 in
    // the listing, two bytes in octal.
    const std::string theListing =
        "drwxr-xr-x 0/0               0 2026-12-19 14:00 \"named conf/\"\n"
        "-rw-r--r-- 0/0               1 2026-12-19 14:00 \"named conf/q\\\"uo\\\\te\\nnl -> x\"\n"
        "-rw-r--r-- 0/0               1 2026-12-19 14:00 \"named conf/\\303\\251\"\n"
        "lrwxrwxrwx 0/0               0 2026-12-19 14:00 \"named conf/l\" -> \"a b\"\n"
        "hrw-r--r-- 0/0               0 2026-12-19 14:00 \"named conf/h\" link to \"named conf/l\"\n"
        "crw-r--r-- 0/0             1,3 2026-12-19 14:00 \"named conf/null\"\n";
    std::vector<tyArchiveMember> theMembers;
    ASSERT_TRUE(parseArchiveListing(theListing, theMembers));
    ASSERT_EQ(theMembers.size(), 6u);
    // The arrow inside the quotes belongs to the name. A target is only looked for after the
    // closing quote, and this member stays an ordinary file.
    EXPECT_EQ(theMembers[1].itsName, "named conf/q\"uo\\te\nnl -> x");
    EXPECT_EQ(theMembers[1].itsKind, '-');
    // Octal 303 and 251 are the bytes c3 and a9, which together are one character in UTF-8.
    EXPECT_EQ(theMembers[2].itsName, "named conf/\xc3\xa9");
    EXPECT_EQ(theMembers[3].itsKind, 'l');
    EXPECT_EQ(theMembers[3].itsTarget, "a b");
    EXPECT_EQ(theMembers[4].itsKind, 'h');
    EXPECT_EQ(theMembers[4].itsTarget, "named conf/l");
    EXPECT_EQ(theMembers[5].itsKind, 'c');
    // One line that is no member at all, one whose quote is never closed, and one with text after
    // the name that introduces no target. The whole listing is rejected for it, since a line that
    // is not understood could hide a member from the checks.
    for (const char* theBad : {"tar: something went wrong\n", "-rw-r--r-- 0/0 1 2026-12-19 14:00 \"open\n",
                               "-rw-r--r-- 0/0 1 2026-12-19 14:00 \"a\" and more\n"})
        EXPECT_FALSE(parseArchiveListing(theBad, theMembers)) << theBad;
}

TEST_F(tyConfigBackup, CommandsCarryTheRecordAndReadTheRestoredConfiguration) {
    // ConfigBackup: the record as the delegate filled it, the rest as the command made it.
    tyNResConfigBackup theBackup;
    qvDynamicNetWriter theRequest;
    theRequest.writeUInt32(itsID);
    ASSERT_EQ(run(theBackup, theRequest), 0);
    qvNetReader theReply(theBackup.writer().data(), theBackup.writer().length());
    const std::uint8_t theHead[] = {1, 1, 0x07, 0x6c, 0, 0, 0, 0, 0};
    for (const std::uint8_t theByte : theHead) EXPECT_EQ(theReply.readUInt8(), theByte);
    EXPECT_EQ(theReply.readString(), "config.tar");
    std::string theBytes;
    theReply.readBlob(theBytes);
    EXPECT_EQ(theBytes, readFile(backups() + "/config.tar"));
    EXPECT_EQ(theReply.readUInt8(), 0);
    // Nothing may follow the last byte, so a field added to the reply is noticed here.
    EXPECT_EQ(theReply.remaining(), 0u);

    tyFileRecord theRecord;
    theRecord.value = theBytes;
    // Sends the ID and then the record to a new command each time. A restore answers by its result
    // code alone, so the reply has to be empty on failure as well.
    const auto restore = [&](std::uint32_t inID, const tyFileRecord& inRecord, std::uint16_t inResult) {
        tyNResConfigRestore theRestore;
        qvDynamicNetWriter theRestoreRequest;
        theRestoreRequest.writeUInt32(inID);
        theRestoreRequest << inRecord;
        EXPECT_EQ(run(theRestore, theRestoreRequest), inResult);
        EXPECT_EQ(theRestore.writer().length(), 0u);
    };
    const std::string theReads = "readConfiguration@" + std::to_string(itsID);
    // Adding the server may already have read its configuration, so the checks below look at the
    // increase and not at the total.
    const std::size_t theEarlierReads = itsJournal->count(theReads);
    {
        LogCapture theLog;
        restore(itsID, theRecord, 0);
        EXPECT_EQ(itsJournal->count(theReads), theEarlierReads + 1);
        EXPECT_EQ(theLog->severityOf("Server \"" + std::to_string(itsID) + "\" has been restored successfully."),
                  qvLevelToSeverity(3))
            << theLog->all();
    }
    {
        // The restored configuration does not read: the files stay, the reply says so.
        itsBehaviour->readConfigurationResult = false;
        LogCapture theLog;
        // Failing to read the configuration is reported as a result code and not as an exception,
        // unlike a failing backup or restore of the delegate.
        restore(itsID, theRecord, 1793);
        EXPECT_EQ(itsJournal->count(theReads), theEarlierReads + 2);
        const std::string theLine =
            "Server \"" + std::to_string(itsID) + "\" failed to read the restored configuration.";
        EXPECT_EQ(theLog->severityOf(theLine), qvLevelToSeverity(0))
            << theLog->all();
        EXPECT_FALSE(theLog->contains("has been restored successfully"));
        EXPECT_EQ(treeOf(configDirectory()), itsTree);
        // The behaviour is shared with the cloud server added next, so the setting must not carry
        // over to it.
        itsBehaviour->readConfigurationResult = true;
    }
    // Not a BIND 9 server: its configuration is not read again.
    const std::uint32_t theCloud = addServer(6, "cloud-" + itsDir.path().filename().string());
    const std::string theCloudReads = "readConfiguration@" + std::to_string(theCloud);
    const std::size_t theCloudEarlier = itsJournal->count(theCloudReads);
    restore(theCloud, theRecord, 0);
    // Its restore succeeded like the others, through the same shared behaviour, yet added no read.
    // The command therefore decides by the server's type.
    EXPECT_EQ(itsJournal->count(theCloudReads), theCloudEarlier);

    // A record whose contents run past the payload never reaches the delegate.
    qvDynamicNetWriter theCut;
    theCut.writeUInt32(itsID);
    theCut << theRecord;
    qvDynamicNetWriter theShort;
    // The last ten bytes are dropped while the lengths written earlier stay as they were, so the
    // reader is promised more than the payload holds.
    theShort.writeBytes(theCut.data(), theCut.length() - 10);
    tyNResConfigRestore theTruncated;
    EXPECT_THROW(run(theTruncated, theShort), std::out_of_range);
    // Two restores reached this server, including the one whose configuration then failed to read.
    // The cut record and the cloud server's restore added none.
    EXPECT_EQ(reloads(), 2u);

    // A delegate that keeps no backups answers the empty record.
    const std::uint32_t theUnarchived = addServer(7, "unarchived-" + itsDir.path().filename().string());
    tyNResConfigBackup theEmpty;
    qvDynamicNetWriter theEmptyRequest;
    theEmptyRequest.writeUInt32(theUnarchived);
    ASSERT_EQ(run(theEmpty, theEmptyRequest), 0);
    // The same layout as the filled reply above: nine leading bytes, an empty name, a content
    // length of zero in four bytes, and the closing byte.
    EXPECT_EQ(hexOf(theEmpty.writer()), "0101076c" "0000000000" "00" "00000000" "00");
    restore(theUnarchived, theRecord, 0);

    // An unknown server.
    tyNResConfigBackup theUnknown;
    qvDynamicNetWriter theUnknownRequest;
    theUnknownRequest.writeUInt32(999999);
    // An unknown ID makes execute throw, so no result code is returned.
    EXPECT_EQ(thrownBy([&] { run(theUnknown, theUnknownRequest); }).getCode(), 288);
}
