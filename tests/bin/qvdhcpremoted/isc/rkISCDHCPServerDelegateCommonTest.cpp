/*
 * Runs load, edit and write cycles of the delegate's common class on real configuration files in a
 * temporary directory, then checks the files, their backups and the parser tree. The fixture
 * installs a main file and two others, gives them fixed old times and points a delegate at the
 * main one. A typical test calls loadConfig(), changes a node that find() returns, calls
 * writeConfig() and compares the files with FileState snapshots taken earlier. The load has to
 * come first, because find() searches the tree it fills. Competing writers are played by in-place
 * rewrites, by shell text run during the dhcpd check, and by a thread that waits for new names in
 * the directory.
 */
#include "isc/rkISCDHCPServerDelegateCommon.h"

#include "foundation/qvException.h"
#include "isc/qvISCDHCPParser.h"
#include "isc/qvISCFileReplace.h"
#include "iscEditFixture.h"
#include "iscTestSupport.h"
#include "support/qvDhcpdFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The delegate's share of the common class, as the DHCP daemon fills it.
using TestDelegate = isctest::EditDelegate;

// Content and modification time of one file. Equality needs both, so a file rewritten with the
// same bytes but a new time counts as changed.
struct FileState {
    std::string itsBytes;
    // Zeroed because stateOf() ignores the result of iscFileMTime(), and the comparison must not
    // read indeterminate values.
    struct timespec itsTime {};
    bool operator==(const FileState& inOther) const {
        return itsBytes == inOther.itsBytes && itsTime.tv_sec == inOther.itsTime.tv_sec &&
               itsTime.tv_nsec == inOther.itsTime.tv_nsec;
    }
};

FileState stateOf(const std::string& inPath) {
    FileState theState;
    theState.itsBytes = qvtest::readFile(inPath);
    iscFileMTime(inPath, theState.itsTime);
    return theState;
}

// The assertion returns from this helper only; a failure is recorded, but the calling test goes
// on. ASSERT macros also need a function that returns void, hence no result here.
void setTime(const std::string& inPath, time_t inSeconds, long inNanoseconds = 0) {
    struct timespec theTime {inSeconds, inNanoseconds};
    ASSERT_TRUE(iscSetFileMTime(inPath, theTime));
}

// Rewrites the file in place (same inode) and puts its exact time back: a second writer within
// one tick of the file clock.
void overwriteKeepingTime(const std::string& inPath, const std::string& inText) {
    struct timespec theTime {};
    ASSERT_TRUE(iscFileMTime(inPath, theTime));
    // The temporary stream is flushed and closed at the end of this statement. The time can only
    // be put back after that, since a later flush would move it again.
    std::ofstream(inPath, std::ios::in | std::ios::out | std::ios::trunc) << inText;
    ASSERT_TRUE(iscSetFileMTime(inPath, theTime));
}

// A second writer that appends to a file the moment a name with the prefix appears beside it
// (created or renamed there), once.
class AppendOnAppearance {
public:
    // The watch is in place before the constructor returns, so a name that appears right
    // afterwards is queued by the kernel even if the thread has not reached its first poll yet.
    AppendOnAppearance(const std::string& inDirectory, std::string inPrefix, std::string inTarget, std::string inText)
        : itsPrefix(std::move(inPrefix)), itsTarget(std::move(inTarget)), itsText(std::move(inText)) {
        itsFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(itsFd, inDirectory.c_str(), IN_CREATE | IN_MOVED_TO);
        itsThread = std::thread([this] { run(); });
    }
    // The order matters: the flag ends the loop, the join waits for it, and only then is the
    // descriptor closed. Closed earlier, the thread could poll a number that already belongs to
    // another file.
    ~AppendOnAppearance() {
        itsStop = true;
        itsThread.join();
        ::close(itsFd);
    }
    bool fired() const { return itsFired; }

private:
    void run() {
        // Aligned for inotify_event, because the events are read through a pointer cast into this
        // buffer.
        alignas(struct inotify_event) char theBuffer[4096];
        while (!itsStop && !itsFired) {
            struct pollfd thePoll {itsFd, POLLIN, 0};
            // The 20 ms timeout lets the loop look at itsStop again when no event comes; without
            // it the destructor's join could wait forever.
            if (::poll(&thePoll, 1, 20) <= 0) continue;
            const ssize_t theCount = ::read(itsFd, theBuffer, sizeof theBuffer);
            // One read can return several events. A failed read gives -1, so the loop body is not
            // entered and the outer loop polls again.
            for (ssize_t theAt = 0; theAt < theCount && !itsFired;) {
                const auto* theEvent = reinterpret_cast<const struct inotify_event*>(theBuffer + theAt);
                // Events vary in length: the header is followed by len bytes of name, padded with
                // zero bytes. The step is taken before the test below, so that its continue cannot
                // stay on the same event.
                theAt += static_cast<ssize_t>(sizeof(struct inotify_event) + theEvent->len);
                // A position of 0 from rfind(prefix, 0) means that the name starts with the
                // prefix. Since only the start counts, the prefix "x.bak" also matches
                // "x.bak.qvtmpAb3dE9".
                if (theEvent->len == 0 || std::string(theEvent->name).rfind(itsPrefix, 0) != 0) continue;
                const int theFile = ::open(itsTarget.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                if (theFile >= 0) {
                    // With O_APPEND the text goes to the end of the file as it is at this moment,
                    // whatever was written there since the open.
                    EXPECT_EQ(::write(theFile, itsText.data(), itsText.size()), static_cast<ssize_t>(itsText.size()));
                    ::close(theFile);
                }
                // Set after the append and the close, so a test that sees fired() knows the
                // attempt to append is over.
                itsFired = true;
            }
        }
    }

    std::string itsPrefix, itsTarget, itsText;
    int itsFd = -1;
    // Atomic because the test's thread and the watcher share both flags without a lock.
    std::atomic<bool> itsStop{false};
    std::atomic<bool> itsFired{false};
    std::thread itsThread;
};

class ISCCommon : public ::testing::Test {
protected:
    // Each test starts from fresh copies in its own directory, with a delegate that has loaded
    // nothing yet.
    void SetUp() override {
        itsMain = isctest::installFixture("office.conf", itsDir.str());
        itsHosts = isctest::installFixture("hosts.conf", itsDir.str());
        itsLab = isctest::installFixture("lab.conf", itsDir.str());
        // Old times, so that a copy that kept them is told from one that did not.
        setTime(itsMain, 1500000000, 123456789);
        // The three files get different times, so a backup or restore that mixed them up would
        // show.
        setTime(itsHosts, 1500000100, 5);
        setTime(itsLab, 1500000200);
        qvtest::writeDhcpRestartScript(itsDir.str());
        // Tests that use another main file rewrite config.path along with the delegate's file
        // name.
        qvtest::writeFile(itsDir.file("config.path"), itsMain);
        itsDelegate.itsConfigFileName = itsMain;
        itsDelegate.itsRestartScriptName = itsDir.file("restartdhcp.sh");
    }

    // Returns the first node in tree order with this type and value. It throws instead of
    // returning an invalid position, so callers can assign through the result directly, and
    // EXPECT_NO_THROW(find(...)) serves as a test that the node exists.
    qvISCPosition find(std::int32_t inType, const std::string& inValue) {
        for (qvISCPosition theNode = itsDelegate.itsParserTree.root(); theNode.valid(); theNode = theNode.nextInOrder())
            if (theNode->type == inType && theNode->value == inValue) return theNode;
        throw std::runtime_error("no node " + inValue);
    }

    // The order is main, hosts, lab; tests rely on it when they pick out [0], [1] or [2].
    std::vector<FileState> states() { return {stateOf(itsMain), stateOf(itsHosts), stateOf(itsLab)}; }

    // Declared first and so destroyed last: the directory outlives the delegate that works on its
    // files.
    qvtest::TempDir itsDir;
    std::string itsMain, itsHosts, itsLab;
    TestDelegate itsDelegate;
};

TEST_F(ISCCommon, WriteCopiesEveryFileAndPassesDhcpdCheck) {
    // Taken before the load, so it holds the times given in SetUp, which the backups must carry
    // too.
    const std::vector<FileState> theBefore = states();
    itsDelegate.loadConfig();
    // The list of files starts with the main file itself, not with its first include.
    EXPECT_EQ(itsDelegate.itsIncludeFiles, (std::vector<std::string>{itsMain, itsHosts, itsLab}));
    find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "10.77.0.16";
    itsDelegate.writeConfig();
    // The copies hold the old bytes with the old times, to the nanosecond.
    EXPECT_EQ(stateOf(itsMain + ".bak"), theBefore[0]);
    EXPECT_EQ(stateOf(itsHosts + ".bak"), theBefore[1]);
    EXPECT_EQ(stateOf(itsLab + ".bak"), theBefore[2]);
    // One tree covers the whole configuration, yet the changed address has to end up in the
    // included file it was read from.
    EXPECT_NE(qvtest::readFile(itsHosts).find("fixed-address 10.77.0.16;"), std::string::npos);
    EXPECT_EQ(isctest::dhcpdCheck(itsMain).itsStatus, 0);
    const auto theCalls = qvtest::readDhcpScriptCalls(itsDir.str());
    // Exactly one call of the script is expected for a write that succeeds, and it asks for the
    // configuration check.
    ASSERT_EQ(theCalls.size(), 1u);
    EXPECT_EQ(theCalls[0].itsArgument, "-config");
    // The next operation reads the written files again and finds the change.
    itsDelegate.loadConfig();
    EXPECT_NO_THROW(find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.16"));
}

TEST_F(ISCCommon, RefusedWriteRestoresEveryFile) {
    itsDelegate.loadConfig();
    // Snapshot of the files as loaded; the refused write must bring back these bytes and these
    // times.
    const std::vector<FileState> theBefore = states();
    qvISCPosition theRoot = itsDelegate.itsParserTree.root();
    // A top-level statement that the parser tree accepts but dhcpd refuses, so the failure comes
    // from the check and not from the delegate's own code.
    itsDelegate.itsParserTree.appendChild(theRoot, qvISCNode(qvISCParser::tokenDDNS_UPDATE_STYLE, "ddns-update-style", "", "ad-hoc", 1));
    // The second edit belongs to the hosts file, so the restore has to reach an include too.
    find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "10.77.0.16";
    try {
        itsDelegate.writeConfig();
        // Reached only if writeConfig() did not throw; without it a write that wrongly succeeded
        // would pass the test unnoticed.
        ADD_FAILURE();
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 8193);
        const std::string theText = theError.what();
        // Only the start is compared, since the server's output that follows depends on the dhcpd
        // installed.
        EXPECT_EQ(theText.rfind("dhcpd.conf failed dhcpd -t check.  Server output: \"", 0), 0u) << theText;
        // dhcpd's own reason reaches the caller.
        EXPECT_NE(theText.find("ad_hoc no longer supported"), std::string::npos) << theText;
    }
    EXPECT_EQ(states(), theBefore);
    // After a refusal the tree still held the rejected edits. Emptying it and the lookup map makes
    // the next operation start from the restored files.
    EXPECT_TRUE(itsDelegate.itsParserTree.empty());
    EXPECT_TRUE(itsDelegate.itsLookupMap.empty());
}

TEST_F(ISCCommon, BackupFailingOnTheSecondFile) {
    itsDelegate.loadConfig();
    const std::vector<FileState> theBefore = states();
    // A directory that is not empty stands where the backup should go. Neither a rename nor an
    // unlink can replace it, and unlike permission bits this also stops a process that runs as
    // root.
    fs::create_directories(itsHosts + ".bak/occupied");
    find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "10.77.0.16";
    try {
        itsDelegate.writeConfig();
        ADD_FAILURE();
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 5376);
        // The message names the hosts file, which shows that the main file's turn had passed
        // before the failure.
        EXPECT_EQ(std::string(theError.what()), "Unable to create backup of file \"" + itsHosts + "\".");
    }
    EXPECT_EQ(states(), theBefore);
    EXPECT_TRUE(itsDelegate.itsParserTree.empty());
    // No call of the script: the write gave up before it reached the dhcpd check.
    EXPECT_TRUE(qvtest::readDhcpScriptCalls(itsDir.str()).empty());
}

TEST_F(ISCCommon, FailedRevertReplacesTheError) {
    itsDelegate.loadConfig();
    const FileState theMainBefore = stateOf(itsMain);
    // The test takes the copy of the hosts file away and refuses the configuration.
    qvtest::writeFile(itsDir.file("config.run"), "rm -f '" + itsHosts + ".bak'; mkdir '" + itsHosts + ".bak'; exit 0");
    // The hosts copy is now a directory at the time of the restore, so it cannot be read back as a
    // file.
    qvISCPosition theRoot = itsDelegate.itsParserTree.root();
    itsDelegate.itsParserTree.appendChild(theRoot, qvISCNode(qvISCParser::tokenDDNS_UPDATE_STYLE, "ddns-update-style", "", "ad-hoc", 1));
    try {
        itsDelegate.writeConfig();
        ADD_FAILURE();
    } catch (const qvException& theError) {
        // The code is the same as for a failed backup; the text tells the two apart. The revert
        // error takes the place of the 8193 that the refused check gives when the restore works.
        EXPECT_EQ(theError.getCode(), 5376);
        EXPECT_EQ(std::string(theError.what()), "Unable to revert file(s) \"" + itsHosts + "\".");
    }
    // The other files are still restored, and the tree stays as it was.
    EXPECT_EQ(stateOf(itsMain), theMainBefore);
    // Differs from a refusal whose restore worked, where the tree is emptied.
    EXPECT_FALSE(itsDelegate.itsParserTree.empty());
}

TEST_F(ISCCommon, SymlinkedIncludeStaysALink) {
    fs::create_directories(itsDir.file("real"));
    // The file moves away and a link takes its old name, so the include statement still resolves,
    // now through the link.
    fs::rename(itsHosts, itsDir.file("real/hosts.conf"));
    fs::create_symlink(itsDir.file("real/hosts.conf"), itsHosts);
    ::chmod(itsDir.file("real/hosts.conf").c_str(), 0640);
    // Giving a file to another owner needs privileges, as root has; without them the test ends
    // here.
    ASSERT_EQ(::chown(itsDir.file("real/hosts.conf").c_str(), 65534, 65534), 0);
    itsDelegate.loadConfig();
    find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "10.77.0.16";
    itsDelegate.writeConfig();
    // A new file renamed onto the link's own name would have replaced the link with a plain file
    // and left the target with the old text.
    EXPECT_TRUE(fs::is_symlink(itsHosts));
    EXPECT_NE(qvtest::readFile(itsDir.file("real/hosts.conf")).find("10.77.0.16"), std::string::npos);
    // Mode 0640 is read and write for the owner and read for the group. The mask keeps the set-id
    // and sticky bits in the comparison, so these must be clear.
    EXPECT_EQ(fs::status(itsDir.file("real/hosts.conf")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat theInfo {};
    ASSERT_EQ(::stat(itsDir.file("real/hosts.conf").c_str(), &theInfo), 0);
    EXPECT_EQ(theInfo.st_uid, 65534u);
    EXPECT_EQ(theInfo.st_gid, 65534u);
    // The backup is a file with its own content. A link as backup would lead to the target and
    // change along with it.
    EXPECT_FALSE(fs::is_symlink(itsHosts + ".bak"));
    // No new file is left beside the configuration.
    for (const auto& theEntry : fs::directory_iterator(itsDir.path()))
        EXPECT_EQ(theEntry.path().string().find(".qvtmp"), std::string::npos) << theEntry.path();
}

TEST_F(ISCCommon, ChangeDetection) {
    itsDelegate.loadConfig();
    // Kept only to compare addresses: a different root node shows that the files were parsed
    // again. The pointer is not followed after a reload.
    const qvISCTree::Node* theFirst = itsDelegate.itsParserTree.root().node();

    // Only the include touched: parsed again.
    std::string theHosts = qvtest::readFile(itsHosts);
    theHosts.replace(theHosts.find("10.77.0.6"), 9, "10.77.0.9");
    qvtest::writeFile(itsHosts, theHosts);
    setTime(itsHosts, 1500000101);
    itsDelegate.loadConfig();
    EXPECT_NO_THROW(find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.9"));
    EXPECT_NE(itsDelegate.itsParserTree.root().node(), theFirst);

    // Changed within the same second: the nanoseconds tell.
    theHosts.replace(theHosts.find("10.77.0.9"), 9, "10.77.0.8");
    qvtest::writeFile(itsHosts, theHosts);
    // Same second as the last load, but nanoseconds 999 instead of 0. A comparison of whole
    // seconds would keep the old tree.
    setTime(itsHosts, 1500000101, 999);
    itsDelegate.loadConfig();
    EXPECT_NO_THROW(find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.8"));

    // Written just now and changed in place in the same tick of the file clock (same inode,
    // size and time): the content tells.
    qvtest::writeFile(itsHosts, theHosts);
    // This load takes in the new time first, so that the rewrite below differs from the loaded
    // state in content alone.
    itsDelegate.loadConfig();
    theHosts.replace(theHosts.find("10.77.0.8"), 9, "10.77.0.7");
    overwriteKeepingTime(itsHosts, theHosts);
    itsDelegate.loadConfig();
    EXPECT_NO_THROW(find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.7"));

    // Nothing changed: the tree is kept.
    const qvISCTree::Node* theKept = itsDelegate.itsParserTree.root().node();
    // The same node address after the load proves that no new tree was built.
    itsDelegate.loadConfig();
    EXPECT_EQ(itsDelegate.itsParserTree.root().node(), theKept);

    // A deleted file is no reason to parse again.
    const qvISCTree::Node* theRoot = itsDelegate.itsParserTree.root().node();
    // The load neither fails nor drops the tree here, although one of its files is gone.
    fs::remove(itsLab);
    itsDelegate.loadConfig();
    EXPECT_EQ(itsDelegate.itsParserTree.root().node(), theRoot);
}

TEST_F(ISCCommon, AWriteAfterAnotherWritersEditIsRefusedAndTheEditKept) {
    itsDelegate.loadConfig();
    find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "10.77.0.16";
    // Another writer changes the hosts file between the load and the write, in the same second.
    const std::string theEdited = qvtest::readFile(itsHosts) + "# by hand\n";
    qvtest::writeFile(itsHosts, theEdited);
    // SetUp gave this file nanoseconds 5; with 6 the change is one nanosecond within the same
    // second.
    setTime(itsHosts, 1500000100, 6);
    // Taken after the other writer's edit, so the comparison below proves that this edit survives
    // and not just the original text.
    const std::vector<FileState> theBefore = states();
    try {
        itsDelegate.writeConfig();
        ADD_FAILURE();
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 5393);
        EXPECT_EQ(std::string(theError.what()), "The file \"" + itsHosts +
                                                    "\" was changed by another writer while the configuration was "
                                                    "edited; nothing was written.");
    }
    EXPECT_EQ(states(), theBefore);
    EXPECT_TRUE(qvtest::readDhcpScriptCalls(itsDir.str()).empty());
    // No backup of the main file exists, so the refusal came before the first copy was made.
    EXPECT_FALSE(fs::exists(itsMain + ".bak"));
    // The next operation starts from the edited files.
    EXPECT_TRUE(itsDelegate.itsParserTree.empty());
    itsDelegate.loadConfig();
    find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "10.77.0.16";
    itsDelegate.writeConfig();
    // Both changes are now in the file: the line added by hand and the address written on top of
    // it.
    EXPECT_NE(qvtest::readFile(itsHosts).find("# by hand"), std::string::npos);
    EXPECT_NE(qvtest::readFile(itsHosts).find("10.77.0.16"), std::string::npos);
}

// Another writer appends a host the moment the new file or the backup appears beside dhcpd.conf:
// the host ends in dhcpd.conf, with the write refused or put in place before it.
// A program that holds the hosts file open for writing past the wait, without writing: the write
// is refused with the code of a change, the answer saying what holds it up, and every file stays
// as it was. Once the program lets go, the next write goes through.
TEST_F(ISCCommon, AFileHeldOpenForWritingIsNamedInTheRefusal) {
    itsDelegate.loadConfig();
    find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "10.77.0.16";
    const std::vector<FileState> theBefore = states();
    // Opened after the load and never written to, so content and time stay the same. The open
    // descriptor is the sole reason for the refusal.
    const int theWriter = ::open(itsHosts.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(theWriter, 0);
    std::string theText;
    // codeOf() gives the code of the exception the call ends with, or 0 when it succeeds, and
    // hands out the text through the second argument.
    EXPECT_EQ(isctest::codeOf([&] { itsDelegate.writeConfig(); }, &theText), 5393);
    ::close(theWriter);
    EXPECT_EQ(theText,
              "The file \"" + itsHosts + "\" is held open for writing by another program; nothing was written.");
    EXPECT_EQ(states(), theBefore);
    EXPECT_TRUE(qvtest::readDhcpScriptCalls(itsDir.str()).empty());
    // The same edit is made again on a fresh load; with the descriptor closed, the write now
    // succeeds.
    itsDelegate.loadConfig();
    find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "10.77.0.16";
    itsDelegate.writeConfig();
    EXPECT_NE(qvtest::readFile(itsHosts).find("10.77.0.16"), std::string::npos);
}

// The added host must survive at two moments of the write: when the new file appears beside the
// main one and when the backup does.
TEST_F(ISCCommon, AnAppendWhileTheFilesAreReplacedIsKept) {
    const std::string theHost = "\nhost appended { hardware ethernet 52:54:00:00:00:99; fixed-address 10.77.0.99; }\n";
    for (const std::string& theSuffix : {std::string(".qvtmp"), std::string(".bak")}) {
        // The first round may have left a backup. It is removed so that the second round starts
        // without one, like the first.
        fs::remove(itsMain + ".bak");
        isctest::installFixture("office.conf", itsDir.str());
        isctest::installFixture("hosts.conf", itsDir.str());
        // Drops what the last round loaded, so the load below reads the freshly installed files.
        itsDelegate.clearConfig();
        itsDelegate.loadConfig();
        find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "10.77.0.16";
        int theCode = 0;
        {
            // The inner block ends the watcher before the files are examined: its destructor joins
            // the thread, so no append can come after the checks below.
            AppendOnAppearance theWriter(itsDir.str(), fs::path(itsMain).filename().string() + theSuffix, itsMain, theHost);
            theCode = isctest::codeOf([&] { itsDelegate.writeConfig(); });
            // The watcher's append may land a moment after the write's last step.
            for (int i = 0; i < 200 && !theWriter.fired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(theWriter.fired()) << theSuffix;
        }
        // Which of the two happens depends on timing: 0 if the write went through, 5393 if it
        // noticed the append and refused. In both cases the host has to be there.
        EXPECT_TRUE(theCode == 0 || theCode == 5393) << theSuffix << " " << theCode;
        EXPECT_NE(qvtest::readFile(itsMain).find("host appended"), std::string::npos) << theSuffix << " code " << theCode;
        // The file must also be valid as a whole, which rules out a host pasted into half-written
        // text.
        EXPECT_EQ(isctest::dhcpdCheck(itsMain).itsStatus, 0) << qvtest::readFile(itsMain);
    }
}

// dhcpd -t refuses the new files while another writer adds a host to an included file: that file
// keeps the host (and the write it was added to), the others are put back, and the answer says why.
TEST_F(ISCCommon, ARefusedCheckKeepsAnotherWritersChange) {
    itsDelegate.loadConfig();
    const std::vector<FileState> theBefore = states();
    // This shell text runs during the check, so the host is added after the new files are in place
    // and before they are put back.
    qvtest::writeFile(itsDir.file("config.run"),
                      "printf 'host added { hardware ethernet 52:54:00:00:00:98; fixed-address 10.77.0.98; }\\n' >> '" +
                          itsHosts + "'");
    qvISCPosition theRoot = itsDelegate.itsParserTree.root();
    itsDelegate.itsParserTree.appendChild(theRoot, qvISCNode(qvISCParser::tokenDDNS_UPDATE_STYLE, "ddns-update-style", "", "ad-hoc", 1));
    find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "10.77.0.16";
    std::string theText;
    // The code is the one for another writer's change, not the 8193 of a plain refused check;
    // dhcpd's reason travels in the text.
    EXPECT_EQ(isctest::codeOf([&] { itsDelegate.writeConfig(); }, &theText), 5393);
    EXPECT_NE(theText.find("\"" + itsHosts + "\""), std::string::npos) << theText;
    EXPECT_NE(theText.find("Another writer changed"), std::string::npos) << theText;
    EXPECT_NE(theText.find("ad_hoc no longer supported"), std::string::npos) << theText;
    const std::string theHosts = qvtest::readFile(itsHosts);
    EXPECT_NE(theHosts.find("host added"), std::string::npos) << theHosts;
    // The delegate's own edit stays in this file too: putting the old copy back would have removed
    // the added host with it.
    EXPECT_NE(theHosts.find("10.77.0.16"), std::string::npos) << theHosts;
    // The files nobody else touched are back as they were, to the nanosecond.
    EXPECT_EQ(stateOf(itsMain), theBefore[0]);
    // The hosts file, theBefore[1], is left out on purpose, as it is the one file that differs.
    EXPECT_EQ(stateOf(itsLab), theBefore[2]);
    EXPECT_TRUE(itsDelegate.itsParserTree.empty());
}

// An edit in place that keeps the size and puts the time back, in dhcpd.conf or an include, is
// seen: the next operation parses again and writes its change on top. A chmod alone changes
// nothing of the result.
TEST_F(ISCCommon, AnEditWithItsTimePutBackIsKept) {
    // Old and new text have the same length, such as "200;" and "199;", so neither size nor time
    // reveals the edit.
    const struct {
        std::string itsFile, itsOld, itsNew;
    } kCases[] = {
        {itsMain, "range 10.77.0.100 10.77.0.200;", "range 10.77.0.100 10.77.0.199;"},
        {itsHosts, "fixed-address 10.77.0.5;", "fixed-address 10.77.0.9;"},
    };
    for (const auto& theCase : kCases) {
        isctest::installFixture("office.conf", itsDir.str());
        isctest::installFixture("hosts.conf", itsDir.str());
        setTime(itsMain, 1500000000, 123456789);
        setTime(itsHosts, 1500000100, 5);
        // Without this, the second round would begin with the tree left by the first.
        itsDelegate.clearConfig();
        itsDelegate.loadConfig();
        std::string theText = qvtest::readFile(theCase.itsFile);
        // Guards the replace below, which throws std::out_of_range if the text was not found.
        ASSERT_NE(theText.find(theCase.itsOld), std::string::npos) << theCase.itsFile;
        theText.replace(theText.find(theCase.itsOld), theCase.itsOld.size(), theCase.itsNew);
        overwriteKeepingTime(theCase.itsFile, theText);
        // This load has to notice the changed content. If it kept the old tree, the write would
        // either be refused or put the old text back.
        itsDelegate.loadConfig();
        find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "10.77.0.16";
        std::string theError;
        const int theCode = isctest::codeOf([&] { itsDelegate.writeConfig(); }, &theError);
        const std::string theAfter = qvtest::readFile(theCase.itsFile);
        EXPECT_EQ(theCode, 0) << theCase.itsFile << " " << theError;
        EXPECT_NE(theAfter.find(theCase.itsNew), std::string::npos) << theCase.itsFile << "\n" << theAfter;
        EXPECT_NE(qvtest::readFile(itsHosts).find("10.77.0.16"), std::string::npos) << theCase.itsFile;
    }
    // The mode changed between the read and the write: the same result, the new mode kept.
    itsDelegate.clearConfig();
    itsDelegate.loadConfig();
    // chmod leaves the modification time and the content alone.
    ASSERT_EQ(::chmod(itsHosts.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(itsMain.c_str(), 0600), 0);
    itsDelegate.loadConfig();
    find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.16")->value = "10.77.0.17";
    EXPECT_EQ(isctest::codeOf([&] { itsDelegate.writeConfig(); }), 0);
    EXPECT_NE(qvtest::readFile(itsHosts).find("10.77.0.17"), std::string::npos);
    // The write must carry over the mode that the files have when they are written, 0600, not the
    // one they had at the first load.
    for (const std::string& theFile : {itsMain, itsHosts})
        EXPECT_EQ(fs::status(theFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// "(" ends a word for dhcpd: a log statement written against its parenthesis keeps its text at
// every write, at the top level and in an "on" block (glued, "optionhost-name" is another name
// that dhcpd takes as well).
TEST_F(ISCCommon, ALogStatementKeepsItsText) {
    // The two statements differ in spacing: this one has single blanks, the other runs of two and
    // three. Text put together again from words would lose those runs.
    const std::string kLog = "log(info, concat(\"a: \", option host-name));";
    const std::string kOnLog = "log(info,  concat(\"b: \",   option host-name))";
    const std::string thePath = itsDir.file("log.conf");
    qvtest::writeFile(thePath, kLog + "\nsubnet 10.77.0.0 netmask 255.255.255.0 {\n  on commit {\n    " + kOnLog +
                                   ";\n  }\n}\nhost h { hardware ethernet 00:11:22:33:44:55; fixed-address 10.77.0.5; }\n");
    qvtest::writeFile(itsDir.file("config.path"), thePath);
    TestDelegate theDelegate;
    theDelegate.itsConfigFileName = thePath;
    theDelegate.itsRestartScriptName = itsDir.file("restartdhcp.sh");
    // The second round loads what the first one wrote, so text that shifts a little at each write
    // would be caught as well.
    for (const char* theAddress : {"10.77.0.7", "10.77.0.8"}) {
        theDelegate.loadConfig();
        for (qvISCPosition theNode = theDelegate.itsParserTree.root(); theNode.valid(); theNode = theNode.nextInOrder())
            if (theNode->type == qvISCParser::tokenFIXED_ADDRESS) theNode->value = theAddress;
        EXPECT_EQ(isctest::codeOf([&] { theDelegate.writeConfig(); }), 0);
        const std::string theText = qvtest::readFile(thePath);
        // The statement must still be the first line of the file, followed directly by the line
        // break.
        EXPECT_EQ(theText.rfind(kLog + "\n", 0), 0u) << theText;
        EXPECT_NE(theText.find(kOnLog + ";"), std::string::npos) << theText;
        EXPECT_NE(theText.find(theAddress), std::string::npos) << theText;
    }
}

TEST_F(ISCCommon, AWriteSweepsWhatKilledWritesLeftOfItsFilesOnly) {
    // Names of temporary files: ".qvtmp" and six letters or digits, behind a configuration file's
    // name or its ".bak" name. The cases cover the main file and both includes.
    const std::vector<std::string> theStale = {itsMain + ".qvtmpAb3dE9", itsMain + ".bak.qvtmpXy7Zq1",
                                               itsHosts + ".qvtmp000000", itsLab + ".bak.qvtmpzzzzzz"};
    // Near misses that must stay: five characters instead of six, another marker, a file that is
    // not part of the configuration, and an unrelated suffix.
    const std::vector<std::string> theOthers = {itsMain + ".qvtmpAb3dE", itsMain + ".qvnewAb3dE9",
                                                itsDir.file("other.conf.qvtmpAb3dE9"), itsMain + ".rpmsave"};
    for (const std::string& thePath : theStale) qvtest::writeFile(thePath, "half a write");
    for (const std::string& thePath : theOthers) qvtest::writeFile(thePath, "not ours");
    itsDelegate.loadConfig();
    find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "10.77.0.16";
    itsDelegate.writeConfig();
    for (const std::string& thePath : theStale) EXPECT_FALSE(fs::exists(thePath)) << thePath;
    for (const std::string& thePath : theOthers) EXPECT_EQ(qvtest::readFile(thePath), "not ours") << thePath;
    std::size_t theTemporaries = 0;
    for (const auto& theEntry : fs::directory_iterator(itsDir.path()))
        if (theEntry.path().string().find(".qvtmp") != std::string::npos) ++theTemporaries;
    // The two left are the five-character name and the one of other.conf, both from theOthers. A
    // third would mean that the write left a temporary of its own.
    EXPECT_EQ(theTemporaries, 2u);
}

TEST_F(ISCCommon, SyntaxErrorFailsEveryOperationUntilFixed) {
    itsDelegate.loadConfig();
    const std::string theGood = qvtest::readFile(itsHosts);
    qvtest::writeFile(itsHosts, "host broken {\n  fixed-address 10.77.0.6;\n");
    setTime(itsHosts, 1500000300);
    // The second round finds the file unchanged since the first failure. The load must fail again
    // and not take the unchanged file for one already parsed.
    for (int i = 0; i < 2; ++i) {
        try {
            itsDelegate.loadConfig();
            ADD_FAILURE();
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), 1795);
            EXPECT_EQ(std::string(theError.what()).rfind("Error in file \"" + itsHosts + "\" line 2.", 0), 0u)
                << theError.what();
        }
        EXPECT_TRUE(itsDelegate.itsParserTree.empty());
        // The list of files is emptied along with the tree, so no half-filled state remains after
        // a failed load.
        EXPECT_TRUE(itsDelegate.itsIncludeFiles.empty());
    }
    qvtest::writeFile(itsHosts, theGood);
    itsDelegate.loadConfig();
    EXPECT_EQ(itsDelegate.itsIncludeFiles.size(), 3u);
}

TEST_F(ISCCommon, IncludeErrors) {
    // The first case is a file that includes itself, the second a circle over two files. Both are
    // reported at the include statement in the hosts file, while a missing file is reported under
    // its own name.
    const struct {
        std::string itsInclude;
        qvErrorCode itsCode;
        std::string itsText;
    } kCases[] = {
        {itsHosts, 1812, "Error in file \"" + itsHosts + "\" line 8. Circular includes detected."},
        {itsMain, 1812, "Error in file \"" + itsHosts + "\" line 8. Circular includes detected."},
        {itsDir.file("missing.conf"), 1538, "Error opening file \"" + itsDir.file("missing.conf") + "\"."},
    };
    for (const auto& theCase : kCases) {
        std::string theHosts = qvtest::readFile(itsHosts);
        const std::size_t theStart = theHosts.find("include");
        // Replaces from the word "include" up to the semicolon, which stays. The statement keeps
        // its line, so the expected line number holds.
        theHosts.replace(theStart, theHosts.find(';', theStart) - theStart, "include \"" + theCase.itsInclude + "\"");
        qvtest::writeFile(itsHosts, theHosts);
        // A new delegate for each case, so nothing from an earlier failed load plays a part. No
        // restart script is set, as these cases only load.
        TestDelegate theDelegate;
        theDelegate.itsConfigFileName = itsMain;
        try {
            theDelegate.loadConfig();
            ADD_FAILURE() << theCase.itsInclude;
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), theCase.itsCode);
            EXPECT_EQ(std::string(theError.what()), theCase.itsText);
        }
        // Puts the original include statement back, since the next case searches for it and
        // replaces it.
        isctest::installFixture("hosts.conf", itsDir.str());
    }
    TestDelegate theDelegate;
    theDelegate.itsConfigFileName = itsDir.file("none.conf");
    try {
        theDelegate.loadConfig();
        ADD_FAILURE();
    } catch (const qvException& theError) {
        // A missing main file gives the same code as a missing include.
        EXPECT_EQ(theError.getCode(), 1538);
    }
}

TEST_F(ISCCommon, EditThatThrowsBeforeItsWriteEmptiesTheTree) {
    itsDelegate.loadConfig();
    try {
        // Lives inside the try block, so it is destroyed while the exception unwinds, before the
        // handler runs. That is where the guard empties the tree.
        rkISCDHCPServerDelegateCommon::EditGuard theGuard(itsDelegate);
        find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6")->value = "half made";
        throw std::runtime_error("the edit failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(itsDelegate.itsParserTree.empty());
    // The files were never written, so a new load brings back the address that the edit had
    // overwritten in memory.
    itsDelegate.loadConfig();
    EXPECT_NO_THROW(find(qvISCParser::tokenFIXED_ADDRESS, "10.77.0.6"));
    {
        // Left without an exception, the guard keeps the tree.
        rkISCDHCPServerDelegateCommon::EditGuard theGuard(itsDelegate);
    }
    EXPECT_FALSE(itsDelegate.itsParserTree.empty());
}

TEST_F(ISCCommon, Lookups) {
    itsDelegate.loadConfig();
    // Shared networks are found regardless of case but only by the full name, so "camp" does not
    // match. Host names below are compared with their case.
    EXPECT_TRUE(itsDelegate.findSharedNetwork("CAMPUS").valid());
    EXPECT_FALSE(itsDelegate.findSharedNetwork("camp").valid());
    EXPECT_TRUE(itsDelegate.findHost("laptop").valid());
    EXPECT_FALSE(itsDelegate.findHost("Laptop").valid());
    // The entry put in beforehand must be gone afterwards: getClassNames() replaces the content
    // instead of adding to it.
    std::vector<std::string> theClasses{"stale"};
    itsDelegate.getClassNames(theClasses);
    EXPECT_EQ(theClasses, (std::vector<std::string>{"voip"}));
    EXPECT_TRUE(itsDelegate.containsSubnet(itsDelegate.findSharedNetwork("campus")));
    EXPECT_FALSE(itsDelegate.containsSubnet(itsDelegate.findHost("laptop")));

    std::string theClass, theMatch;
    // Splits at the blank and takes the quotes off the class name; the colons inside the match
    // value stay. Three words, as in "a b c", are refused.
    EXPECT_TRUE(rkISCDHCPServerDelegateCommon::splitSubclassValue("\"voip\" 1:00:04:f2:aa:bb:cc", theClass, theMatch));
    EXPECT_EQ(theClass, "voip");
    EXPECT_EQ(theMatch, "1:00:04:f2:aa:bb:cc");
    EXPECT_FALSE(rkISCDHCPServerDelegateCommon::splitSubclassValue("a b c", theClass, theMatch));

    // Failover peers and key secrets on a small file of their own.
    qvtest::writeFile(itsDir.file("peer.conf"),
                      "failover peer \"Dhcp-Pair\";\nfailover peer \"dhcp-pair\" { primary; mclt 3600; }\n"
                      "key k { algorithm hmac-md5; secret \"c2VjcmV0\"; }\nkey e { secret; }\n");
    TestDelegate theDelegate;
    theDelegate.itsConfigFileName = itsDir.file("peer.conf");
    theDelegate.loadConfig();
    // Two statements match this name when case is ignored. The first only refers to a peer; the
    // lookup must skip it and return the one with a block, whose value keeps its quotes.
    qvISCPosition thePeer = theDelegate.findFailoverPeer("DHCP-PAIR");
    ASSERT_TRUE(thePeer.valid());
    EXPECT_EQ(thePeer->value, "\"dhcp-pair\"");
    auto theKeys = theDelegate.itsLookupMap.equal_range(qvISCParser::tokenKEY);
    ASSERT_EQ(std::distance(theKeys.first, theKeys.second), 2);
    // The two keys come in file order, k and then e. The search starts at the first child of k.
    qvISCPosition theNode = theDelegate.itsParserTree.firstChild(theKeys.first->second);
    std::string theSecret = "unchanged";
    // The position is passed by reference and moves along the siblings: it starts at the key's
    // first child and ends on the secret statement, as the keyword check below shows.
    EXPECT_TRUE(theDelegate.findSecretValue(theNode, theSecret));
    EXPECT_EQ(theSecret, "\"c2VjcmV0\"");
    EXPECT_EQ(theNode->keyword, "secret");
    theNode = theDelegate.itsParserTree.firstChild(std::next(theKeys.first)->second);
    // Key e has a secret statement without a value. The result is false, yet the position remains
    // valid, so the statement was found.
    EXPECT_FALSE(theDelegate.findSecretValue(theNode, theSecret));
    EXPECT_TRUE(theNode.valid());
    // Key k has two children, algorithm and secret; the step after the second must give an invalid
    // position, not a node of the next key.
    theNode = theDelegate.itsParserTree.nextSibling(theDelegate.itsParserTree.firstChild(theKeys.first->second));
    theNode = theDelegate.itsParserTree.nextSibling(theNode);
    EXPECT_FALSE(theNode.valid());

    const std::string theLeases = rkISCDHCPServerDelegateCommon::locateLeaseFile();
    // The answer depends on the machine the test runs on, so one of four usual places is accepted.
    EXPECT_TRUE(theLeases == "/var/lib/dhcpd/dhcpd.leases" || theLeases == "/var/db/dhcpd.leases" ||
                theLeases == "/var/lib/dhcp/dhcpd.leases" || theLeases == "/var/lib/dhcp3/dhcpd.leases");
}

TEST_F(ISCCommon, RemoveScopeNodeDropsAnEmptiedSharedNetworkOnly) {
    const std::string theCampus = isctest::installFixture("campus.conf", itsDir.str());
    qvtest::writeFile(itsDir.file("config.path"), theCampus);
    TestDelegate theDelegate;
    theDelegate.itsConfigFileName = theCampus;
    theDelegate.itsRestartScriptName = itsDir.file("restartdhcp.sh");
    // Looks the subnet up anew at each call, so no position from before a reload is used again. An
    // unknown address gives the invalid position, which the checks below test for.
    auto subnet = [&](const std::string& inAddress) {
        for (auto [a, b] = theDelegate.itsLookupMap.equal_range(qvISCParser::tokenSUBNET); a != b; ++a)
            if (a->second->param == inAddress) return a->second;
        return theDelegate.invalidPosition();
    };
    theDelegate.loadConfig();
    theDelegate.removeScopeNode(subnet("10.1.0.0"));
    theDelegate.loadConfig();
    EXPECT_TRUE(theDelegate.findSharedNetwork("campus").valid());
    EXPECT_FALSE(subnet("10.1.0.0").valid());
    // Takes the last subnet out of the network, which must then disappear as well.
    theDelegate.removeScopeNode(subnet("10.2.0.0"));
    theDelegate.loadConfig();
    EXPECT_FALSE(theDelegate.findSharedNetwork("campus").valid());
    // This subnet is still there after the network has gone, so it stood outside it; it covers a
    // removal without a shared network around it.
    theDelegate.removeScopeNode(subnet("10.3.0.0"));
    theDelegate.loadConfig();
    EXPECT_EQ(theDelegate.itsLookupMap.count(qvISCParser::tokenSUBNET), 0u);
    // An invalid position, as the lookup gives for an unknown subnet, must be accepted and leave a
    // file that dhcpd still takes.
    theDelegate.removeScopeNode(theDelegate.invalidPosition());
    EXPECT_EQ(isctest::dhcpdCheck(theCampus).itsStatus, 0);
    // The comments of the file stay.
    EXPECT_NE(qvtest::readFile(theCampus).find("# Campus network, indented with blanks by hand."), std::string::npos);
}

}  // namespace
