// The BIND 9 delegate on configuration trees of its own: reading named.conf into zones with the
// include zones, the check programs (real ones and recording stand-ins set in the preferences),
// the pid-file fall-back of the reloads, and the real named through rndc and SIGHUP.

#include "tyBIND9TestWorld.h"

#include "bind/tyBIND9Delegate.h"

#include "../tyControllerTestSupport.h"

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvLogCapture.h"
#include "support/qvNamedFixture.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace qvtest;
using namespace bind9test;

namespace {

// Keys are paths relative to inRoot and must not start with a slash, since joining an absolute
// path would drop inRoot. Parent directories are made on the way, so "var/named/d1/x" needs no
// preparation. Files not named in the map stay, which lets a test replace named.conf alone in a
// second call.
void writeTree(const std::filesystem::path& inRoot, const std::map<std::string, std::string>& inFiles) {
    for (const auto& [theName, theText] : inFiles) {
        const std::filesystem::path thePath = inRoot / theName;
        std::filesystem::create_directories(thePath.parent_path());
        writeFile(thePath.string(), theText);
    }
}

// A program that writes each of its arguments on a line of inRecord and exits with inExit.
std::string recordingProgram(const TempDir& inDir, const std::string& inName, const std::string& inRecord,
                             int inExit = 0, const std::string& inBefore = "") {
    // inBefore is shell text that runs ahead of the recording and has to end with its own newline.
    // The redirection truncates inRecord, so the file holds the last run. Quoting "$@" keeps an
    // argument with blanks on a single line: --only 'this one' is recorded as two lines, not
    // three. inRecord sits in single quotes, so its path must not contain one.
    const std::string thePath = inDir.file(inName);
    writeFile(thePath, "#!/bin/sh\n" + inBefore + "printf '%s\\n' \"$@\" > '" + inRecord + "'\nexit " +
                           std::to_string(inExit) + "\n");
    ::chmod(thePath.c_str(), 0755);
    return thePath;
}

// std::getline takes the newline away and adds no empty entry for the last one, so "start\nstop\n"
// gives exactly two elements.
std::vector<std::string> lines(const std::string& inPath) {
    std::vector<std::string> theLines;
    std::istringstream theStream(readIfExists(inPath));
    for (std::string theLine; std::getline(theStream, theLine);) theLines.push_back(theLine);
    return theLines;
}

// Preferences and system settings live in process-wide singletons, so whatever a test sets there
// would leak into the next one. The fixture clears the preferences on both sides of each test.
class tyBIND9Delegate : public ::testing::Test {
protected:
    void SetUp() override { TestDaemon::get().setPreferences({}); }
    // The system settings are put back too: the time limit of one second that one test sets for
    // named-checkconf would otherwise hold for the tests after it.
    void TearDown() override {
        TestDaemon::get().setPreferences({});
        tyServerController::instance().setSystemSettings(uloSystemSettings());
    }
    // The configuration name is left empty, so the delegate has to find the file under the root
    // itself: /etc/named.conf, or what the preference ConfigFile says.
    ty::BIND9Delegate::DaemonOptions rooted() const {
        return {std::string(), itsRoot.str(), itsData.str()};
    }
    // No root here: inConfig is used as the full path of the configuration file.
    ty::BIND9Delegate::DaemonOptions plain(const std::string& inConfig) const {
        return {inConfig, std::string(), itsData.str()};
    }
    // googletest builds a new fixture object for each test, so both directories start out empty
    // every time.
    TempDir itsRoot;
    TempDir itsData;
};

}  // namespace

// Eleven zones are laid out so that each way to an include zone occurs: a file shared by three
// zones, a file pulled in with $INCLUDE, and three different files with the same last path part,
// each shared by two zones. The second half reads a changed configuration with the same delegate.
TEST_F(tyBIND9Delegate, ReadsZonesAndIncludeZonesUnderARoot) {
    writeTree(itsRoot.path(),
              {{"etc/named.conf",
                "options { directory \"/var/named\"; };\n"
                "zone \"a.test\" { type master; file \"db.shared\"; };\n"
                "zone \"b.test\" { type master; file \"db.shared\"; };\n"
                "zone \"c.test\" { type master; file \"db.shared\"; };\n"
                "zone \"inc.test\" { type master; file \"db.inc\"; };\n"
                "zone \"p1.test\" { type master; file \"d1/x\"; };\n"
                "zone \"p2.test\" { type master; file \"d1/x\"; };\n"
                "zone \"q1.test\" { type master; file \"d2/x\"; };\n"
                "zone \"q2.test\" { type master; file \"d2/x\"; };\n"
                "zone \"r1.test\" { type master; file \"d3/x\"; };\n"
                "zone \"r2.test\" { type master; file \"d3/x\"; };\n"
                "zone \"s.test\" { type slave; file \"db.s\"; masters { 192.0.2.1; }; };\n"},
               {"var/named/db.shared", kZoneText},
               {"var/named/db.inc", std::string(kZoneText) + "$INCLUDE common.inc\n"},
               {"var/named/common.inc", "www IN A 192.0.2.7\n"},
               {"var/named/d1/x", kZoneText},
               {"var/named/d2/x", kZoneText},
               {"var/named/d3/x", kZoneText}});
    LocalBIND9 theDelegate(rooted());
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    EXPECT_EQ(theDelegate.getConfigFileName(), itsRoot.str() + "/etc/named.conf");
    // The configuration keeps its name as seen from inside the root, while the delegate's own name
    // above carries the root in front.
    EXPECT_EQ(theDelegate.getConfig()->configFileName, "/etc/named.conf");

    const std::string theDir = itsRoot.str() + "/var/named";
    // An include zone is named after its file, with a dot added, and lies in the view of the zones
    // using it, here the empty one.
    const auto theShared = theDelegate.zone("db.shared.");
    ASSERT_TRUE(theShared);
    EXPECT_EQ(theShared->getZoneType(), zt_include);
    EXPECT_EQ(theShared->getZoneFile(), theDir + "/db.shared");
    EXPECT_EQ(theShared->getDependentZones(),
              (std::set<qvZoneID>{qvZoneID("", "a.test."), qvZoneID("", "b.test."), qvZoneID("", "c.test.")}));
    const auto theA = theDelegate.zone("a.test.");
    ASSERT_TRUE(theA);
    EXPECT_EQ(theA->getSourceZone(), qvZoneID("", "db.shared."));
    EXPECT_EQ(theA->getSharedZoneFileZones().size(), 3u);

    // Three files that clean to the same name.
    for (const auto& [theName, theFile] : std::vector<std::pair<std::string, std::string>>{
             {"x.", "/d1/x"}, {"x.1", "/d2/x"}, {"x.12", "/d3/x"}}) {
        // Only the last path part counts for the name, so d1/x, d2/x and d3/x all ask for "x.".
        // The suffix grows on the name already tried: "x." is taken, "x.1" is next, and after that
        // "x.12". The later names therefore do not end with a dot.
        const auto theZone = theDelegate.zone(theName);
        ASSERT_TRUE(theZone) << theName;
        EXPECT_EQ(theZone->getZoneFile(), theDir + theFile);
    }
    // One user is enough for a file reached through $INCLUDE. The file db.inc, which contains the
    // directive, belongs to a single zone and gets no include zone of its own.
    const auto theCommon = theDelegate.zone("common.inc.");
    ASSERT_TRUE(theCommon);
    EXPECT_EQ(theCommon->getZoneType(), zt_include);
    EXPECT_EQ(theCommon->getDependentZones(), (std::set<qvZoneID>{qvZoneID("", "inc.test.")}));
    // Eleven zone statements plus db.shared., common.inc., x., x.1 and x.12.
    EXPECT_EQ(theDelegate.zones().size(), 11u + 5u);
    // The configured zones are the ones named-checkconf lists.
    std::set<std::string> theListed, theRead;
    // With -t the program changes its root first, so the configuration is named as seen from
    // inside. Each line of -l starts with the zone name without its last dot; the text before the
    // first blank plus "." gives the form the delegate uses, as in "a.test IN ..." to "a.test.".
    std::istringstream theList(runCommand("/usr/bin/named-checkconf -l -t '" + itsRoot.str() + "' /etc/named.conf"));
    for (std::string theLine; std::getline(theList, theLine);)
        if (!theLine.empty()) theListed.insert(theLine.substr(0, theLine.find(' ')) + ".");
    // Include zones have no zone statement, so named-checkconf cannot list them and they are left
    // out of the comparison.
    for (const auto& [theID, theZone] : theDelegate.zones())
        if (theZone->getZoneType() != zt_include) theRead.insert(theID.name());
    EXPECT_EQ(theRead, theListed);

    const auto theInfo = theDelegate.getNamedServerInfo();
    EXPECT_EQ(theInfo->itsDirectory, theDir);
    // The configuration sets none of these files, so the default names are used, placed under the
    // directory option and the root.
    EXPECT_EQ(theInfo->itsStatisticsFile, theDir + "/named.stats");
    EXPECT_EQ(theInfo->itsDumpFile, theDir + "/named_dump.db");
    // Neither usual place holds a pid file in this tree. The first one is kept as the answer and
    // the failed look-up is logged.
    EXPECT_EQ(theInfo->itsPidFile, itsRoot.str() + "/var/run/named.pid");
    EXPECT_TRUE(theLog->contains("Pid file not found"));
    // The first successful read ends at version 2, and the next one that is installed counts up to
    // 3.
    EXPECT_EQ(theInfo->itsVersion, 2);
    EXPECT_EQ(theDelegate.getConfigDirectory(), theDir + "/conf");
    // Without view statements there is still one view, with an empty name.
    EXPECT_EQ(theDelegate.getViews(), (std::set<std::string>{""}));

    // A zone named like the shared file is its include zone: nothing is added.
    writeTree(itsRoot.path(),
              {{"etc/named.conf", "options { directory \"/var/named\"; };\n"
                                  "zone \"a.test\" { type master; file \"db.shared\"; };\n"
                                  "zone \"db.shared\" { type master; file \"db.shared\"; };\n"
                                  "zone \"c.test\" { type master; file \"db.shared\"; };\n"}});
    // A time of its own, far from the first read's.
    const timeval theLater[2] = {{2000000000, 0}, {2000000000, 0}};
    ::utimes((itsRoot.str() + "/etc/named.conf").c_str(), theLater);
    ASSERT_TRUE(theDelegate.readConfiguration(nullptr)) << theLog->all();
    // The new read replaces the old zones completely: the five include zones of the first read are
    // gone as well.
    EXPECT_EQ(theDelegate.zones().size(), 3u);
    EXPECT_EQ(theDelegate.zone("db.shared.")->getZoneType(), zt_master);
    // The source zone of a.test. is now the configured master zone, because it has the name the
    // include zone would have had.
    EXPECT_EQ(theDelegate.zone("a.test.")->getSourceZone(), qvZoneID("", "db.shared."));
    EXPECT_EQ(theDelegate.getNamedServerInfo()->itsVersion, 3);
}

TEST_F(tyBIND9Delegate, DefaultsWithoutDirectoryAndThePidFileFallBacks) {
    writeTree(itsRoot.path(), {{"etc/alt.conf", "zone \"a.test\" { type master; file \"/var/db.a\"; };\n"},
                               {"var/run/named/named.pid", "1\n"}});
    // ConfigFile is taken relative to the root, so this means etc/alt.conf in the temporary tree.
    // Include zones are off, so the zone file, which does not exist, is not opened.
    TestDaemon::get().setPreferences({{"ConfigFile", "/etc/alt.conf"}, {"AllowIncludeZones", "no"}});
    LocalBIND9 theDelegate(rooted());
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    const auto theInfo = theDelegate.getNamedServerInfo();
    // Without a directory option there is nothing to put in front, and the file names below stay
    // bare, without the root.
    EXPECT_EQ(theInfo->itsDirectory, "");
    EXPECT_EQ(theInfo->itsStatisticsFile, "named.stats");
    EXPECT_EQ(theInfo->itsMemStatisticsFile, "named.memstats");
    // var/run/named.pid is absent and var/run/named/named.pid is there, so the second place wins.
    // Compare the test above, where neither exists.
    EXPECT_EQ(theInfo->itsPidFile, itsRoot.str() + "/var/run/named/named.pid");
    // The single entry with an empty key stands for the configuration without views.
    EXPECT_EQ(theInfo->itsViewFiles,
              (std::map<std::string, std::string, qvStringUtils::LessNoCase>{{"", "_this_view_file_does_not_exist.txt"}}));
    EXPECT_FALSE(theInfo->itsHasViews);
    // The zone file is missing, and no include parse tried to read it.
    EXPECT_FALSE(theLog->contains("Include parser failed"));
    EXPECT_EQ(theDelegate.zones().size(), 1u);
    EXPECT_TRUE(theLog->contains("No keys found for control."));

    // No control script under the root.
    std::string theText;
    // Status 1 asks for a start, which needs a control script; the failure has to come as an error
    // and not as a silent success.
    EXPECT_EQ(codeOf([&] { theDelegate.setServiceStatus(1); }, &theText), 12289);
    EXPECT_EQ(theText, "Could not find a control script.");

    // With include zones allowed the missing file is logged and the read goes on.
    TestDaemon::get().setPreferences({{"ConfigFile", "/etc/alt.conf"}});
    const timeval theLater[2] = {{2000000000, 0}, {2000000000, 0}};
    ::utimes((itsRoot.str() + "/etc/alt.conf").c_str(), theLater);
    // A zone file that cannot be parsed costs its include zones, not the whole configuration, so
    // the read still returns true.
    EXPECT_TRUE(theDelegate.readConfiguration(nullptr));
    EXPECT_TRUE(theLog->contains("Include parser failed while parsing zone file"));
}

// The options block lacks a semicolon and the zone block is not closed, so the parser cannot
// finish.
TEST_F(tyBIND9Delegate, ASyntaxErrorFailsTheFirstReadAndWritesNothing) {
    const std::string theText = "options { directory \"/var/named\" };\nzone \"a.test\" { type master; \n";
    writeTree(itsRoot.path(), {{"etc/named.conf", theText}});
    LocalBIND9 theDelegate(rooted());
    LogCapture theLog;
    EXPECT_FALSE(theDelegate.initialize());
    EXPECT_TRUE(theLog->contains("Error occured while reading BIND server configuration: ")) << theLog->all();
    EXPECT_EQ(readFile(itsRoot.str() + "/etc/named.conf"), theText);
    // Counts the entries of etc: one means that named.conf is alone there, with no backup or
    // temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(itsRoot.path() / "etc"), {}), 1);
    EXPECT_TRUE(theDelegate.zones().empty());
}

TEST_F(tyBIND9Delegate, SmallRules) {
    // This delegate is not initialized and its file does not exist. The checks below work on
    // values handed in, and the first one shows what an edit gives before any configuration was
    // read.
    LocalBIND9 theDelegate(plain("/nonexistent/named.conf"));
    EXPECT_EQ(codeOf([&] { theDelegate.setServerOptions(qvProperties(), false); }), 2310);

    // A null "after" means the key must still be missing at the end, which differs from being
    // there with an empty value.
    struct Case {
        const char* name;
        const char* before;  // null: absent
        bool add;
        bool changed;
        const char* after;
    };
    // The word localhost is matched without regard to case and between any blanks, and a list that
    // has it is left with its spacing untouched. The add flag matters when the option is absent:
    // the first row passes false and still gains localhost, while the absent option needs true.
    const Case theCases[] = {
        {"one address gains localhost", "192.0.2.1", false, true, "192.0.2.1\tlocalhost"},
        {"LocalHost with blanks stays", " LocalHost \t10.0.0.1", false, false, " LocalHost \t10.0.0.1"},
        {"absent stays absent", nullptr, false, false, nullptr},
        {"absent becomes localhost", nullptr, true, true, "localhost"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        qvProperties theOptions;
        if (theCase.before) theOptions.setValue("allow-transfer", theCase.before);
        // The return value tells whether the options were altered, so it has to agree with the
        // change of text checked below.
        EXPECT_EQ(ty::BIND9Delegate::ensureLocalhostTransfer(theOptions, theCase.add), theCase.changed);
        EXPECT_EQ(theOptions.hasKey("allow-transfer"), theCase.after != nullptr);
        if (theCase.after) {
            EXPECT_EQ(theOptions.getValue("allow-transfer"), theCase.after);
        }
    }

    std::istringstream theOutput(
        "  \na.conf:3: unknown option\nzone a.test/IN: loaded serial 1\nb\na.conf:3: unknown option\n\n");
    // Blank lines and the "loaded serial" message are dropped, a repeated line is kept at its
    // first place, and the rest is joined without a final newline. Six lines go in and two come
    // out.
    EXPECT_EQ(ty::BIND9Delegate::filterCheckOutput(theOutput), "a.conf:3: unknown option\nb");

    // Slave zones report their file's time, others nothing.
    TempDir theDir;
    writeFile(theDir.file("db.s"), kZoneText);
    // A fixed modification time lets the result be compared exactly instead of with the clock.
    const timeval theTimes[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimes(theDir.file("db.s").c_str(), theTimes);
    tyZone theSlave("", "s.test", "", zt_slave, 1, "", 0, theDir.file("db.s"), "", "", 0, 0, 0, 1, 0);
    qvDateTime theTime;
    EXPECT_TRUE(theDelegate.getLastZoneTransferTime(theSlave, theTime));
    EXPECT_EQ(theTime, qvDateTime(1700000000u));
    LogCapture theLog;
    // The master zone points at the same existing file, so the false below comes from the zone
    // type and not from a missing file. It is also no reason for a log line.
    tyZone theMaster("", "m.test", "", zt_master, 1, "", 0, theDir.file("db.s"), "", "", 0, 0, 0, 1, 0);
    EXPECT_FALSE(theDelegate.getLastZoneTransferTime(theMaster, theTime));
    EXPECT_FALSE(theLog->contains("m.test"));
    theSlave.setZoneFile(theDir.file("db.missing"));
    EXPECT_FALSE(theDelegate.getLastZoneTransferTime(theSlave, theTime));
    EXPECT_TRUE(theLog->contains("No zone file found for \"s.test.\"."));
}

// The preference may be a path or a path followed by arguments. When it leads nowhere, each failed
// try is logged and the search in the usual places takes over, which needs BIND's own tools in
// /usr/bin.
TEST_F(tyBIND9Delegate, FindsTheCheckPrograms) {
    TempDir theDir;
    const std::string theProgram = recordingProgram(theDir, "checkconf", theDir.file("args"));
    struct Case {
        const char* name;
        std::string preference;
        std::string path;
        std::string arguments;
        int explicitFailures;
    };
    // The blanks between path and arguments are dropped, but the arguments keep their quotes,
    // since they are split up later. Arguments set with a missing path are dropped too: they are
    // not handed to the program that the search finds.
    const Case theCases[] = {
        {"path with arguments", theProgram + "  --x 'a b'", theProgram, "--x 'a b'", 0},
        {"whole path", theProgram, theProgram, "", 0},
        {"missing path: the search", "/no/such/checkconf", "/usr/bin/named-checkconf", "", 1},
        {"missing path with arguments: two lines, then the search", "/no/such/checkconf -q", "/usr/bin/named-checkconf",
         "", 2},
        {"nothing set: the search", "", "/usr/bin/named-checkconf", "", 0},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        TestDaemon::get().setPreferences({{"named-checkconf", theCase.preference}});
        LogCapture theLog;
        const auto theTool = ty::BIND9Delegate::findCheckTool("named-checkconf");
        ASSERT_TRUE(theTool);
        EXPECT_EQ(theTool->itsPath, theCase.path);
        EXPECT_EQ(theTool->itsArguments, theCase.arguments);
        EXPECT_EQ(theLog->find("Unable to find explicitly set `named-checkconf` at ").size(),
                  static_cast<std::size_t>(theCase.explicitFailures))
            << theLog->all();
    }
    // A program found nowhere gives an empty result, not an error.
    EXPECT_FALSE(ty::BIND9Delegate::findCheckTool("named-checknothing"));
}

TEST_F(tyBIND9Delegate, RunsNamedCheckconfWithItsArguments) {
    writeTree(itsRoot.path(), {{"etc/named.conf", "options { directory \"/var/named\"; };\n"}});
    TempDir theDir;
    const std::string theRecord = theDir.file("args");
    const std::string theProgram = recordingProgram(theDir, "checkconf", theRecord);
    TestDaemon::get().setPreferences({{"named-checkconf", theProgram}});
    LocalBIND9 theDelegate(rooted());
    ASSERT_TRUE(theDelegate.initialize());
    // True adds -z, with which named-checkconf also loads the master zones. The configuration is
    // given as seen from inside the root, because -t comes before it.
    theDelegate.runCheckconf(true);
    EXPECT_EQ(lines(theRecord), (std::vector<std::string>{"-t", itsRoot.str(), "-z", "/etc/named.conf"}));
    theDelegate.runCheckconf(false);
    EXPECT_EQ(lines(theRecord), (std::vector<std::string>{"-t", itsRoot.str(), "/etc/named.conf"}));

    // The administrator's arguments replace everything generated.
    TestDaemon::get().setPreferences({{"named-checkconf", theProgram + " --only 'this one'"}});
    // The delegate keeps the program it found, so a changed preference has no effect until the
    // search is run again.
    theDelegate.findCheckconf();
    theDelegate.runCheckconf(true);
    // Neither -t, -z nor the file name is added, even though zones were asked for, and the quoted
    // words arrive as one argument.
    EXPECT_EQ(lines(theRecord), (std::vector<std::string>{"--only", "this one"}));

    // A failing program gives its filtered output; a slow one runs out of the time limit.
    const std::string theFailing =
        recordingProgram(theDir, "failing", theRecord, 1, "echo 'named.conf:1: bad'\necho 'named.conf:1: bad'\n");
    // The script prints the same complaint twice and exits with 1; the message shows it once, as
    // the output goes through the filter first.
    TestDaemon::get().setPreferences({{"named-checkconf", theFailing}});
    theDelegate.findCheckconf();
    std::string theText;
    EXPECT_EQ(codeOf([&] { theDelegate.runCheckconf(false); }, &theText), 772);
    EXPECT_EQ(theText, "Errors detected by named-checkconf:\nnamed.conf:1: bad.");

    const std::string theSlow = recordingProgram(theDir, "slow", theRecord, 0, "sleep 20\n");
    TestDaemon::get().setPreferences({{"named-checkconf", theSlow}});
    theDelegate.findCheckconf();
    // One second is allowed while the script sleeps for twenty. The upper bound of 15 seconds
    // below lies between the two, so it can be met only if the program is not waited for to its
    // end.
    tyServerController::instance().setSystemSettings(uloSystemSettings(std::map<std::string, std::string>{{"named-CheckconfTimeout", "1"}}));
    const auto theStart = std::chrono::steady_clock::now();
    EXPECT_EQ(codeOf([&] { theDelegate.runCheckconf(false); }, &theText), 772);
    // Only the beginning is compared, as the exit code of a program that was cut off is not the
    // point here.
    EXPECT_EQ(theText.rfind("Failed to start " + theSlow + " (exit code ", 0), 0u) << theText;
    EXPECT_LT(std::chrono::steady_clock::now() - theStart, std::chrono::seconds(15));
}

TEST_F(tyBIND9Delegate, ARejectedEditLeavesEveryFileAsItWas) {
    TempDir theDir;
    const std::string theConf = theDir.file("named.conf");
    const std::string theText = "options {\n\tdirectory \"" + theDir.str() + "\";\n};\nzone \"a.test\" { type master; file \"db.a\"; };\n";
    writeFile(theConf, theText);
    writeFile(theDir.file("db.a"), kZoneText);
    // An old time on the file makes a rewrite visible even if it put back the same bytes.
    const timeval theTimes[2] = {{1600000000, 0}, {1600000000, 0}};
    ::utimes(theConf.c_str(), theTimes);
    LocalBIND9 theDelegate(plain(theConf));
    ASSERT_TRUE(theDelegate.initialize());
    ASSERT_TRUE(theDelegate.getCheckconf());

    qvBIND9Config& theConfig = *theDelegate.getConfig();
    std::string theError;
    {
        // The model lock is held from the edit to the revert, so another thread that takes it does
        // not see the rejected option.
        qvStMutex theLock(&theDelegate.getModelMutex());
        EXPECT_EQ(codeOf([&] { theDelegate.commitAndCheck(theConfig, true); }), 0);  // nothing pending
        nlohmann::json theOptions = theConfig.getOptionsStatement();
        // The name is correct syntax but no such acl is defined, so the statement can be written
        // and it takes named-checkconf to refuse it.
        theOptions["allow-transfer"] = nlohmann::json::array({"no-such-acl"});
        theConfig.setOptionsStatement(theOptions);
        ASSERT_TRUE(theConfig.hasPendingChanges());
        EXPECT_EQ(codeOf([&] { theDelegate.commitAndCheck(theConfig, true); }, &theError), 772);
        // Takes the rejected option out of the model again before the lock is released; the checks
        // that follow are about the file on disk.
        theConfig.revertChanges();
    }
    EXPECT_EQ(theError.rfind("Errors detected by named-checkconf:\n", 0), 0u) << theError;
    EXPECT_NE(theError.find("no-such-acl"), std::string::npos) << theError;
    EXPECT_EQ(readFile(theConf), theText);
    struct stat theStatus {};
    ASSERT_EQ(::stat(theConf.c_str(), &theStatus), 0);
    EXPECT_EQ(theStatus.st_mtime, 1600000000);
}

TEST_F(tyBIND9Delegate, ZoneFilesThatDoNotLoadBecomeZoneErrors) {
    TempDir theDir;
    const std::string theConf = theDir.file("named.conf");
    writeFile(theConf, "options { directory \"" + theDir.str() + "\"; };\n"
                       "view \"inside\" {\n"
                       "  zone \"bad.test\" { type master; file \"db.bad\"; };\n"
                       "  zone \"good.test\" { type master; file \"db.good\"; };\n"
                       "  zone \"x$(touch PWNED).test\" { type master; file \"db.good\"; };\n"
                       "};\n");
    writeFile(theDir.file("db.good"), kZoneText);
    writeFile(theDir.file("db.bad"), "$TTL 300\n@ IN SOA ns hostmaster 1 3600 600 86400 300\n@ IN NS ns.other.\nwww IN A 300.1.1.1\n");
    LocalBIND9 theDelegate(plain(theConf));
    ASSERT_TRUE(theDelegate.initialize());
    ASSERT_TRUE(theDelegate.getCheckzone());

    std::vector<tyZoneError> theErrors;
    theDelegate.checkZoneConfig("inside", "good.test.", false, theErrors);
    EXPECT_TRUE(theErrors.empty());
    // With false a zone that does not load is added to the list and the call returns; with true,
    // further down, the same zone makes the call fail with the program's output.
    theDelegate.checkZoneConfig("inside", "bad.test.", false, theErrors);
    ASSERT_EQ(theErrors.size(), 1u);
    EXPECT_EQ(theErrors[0].itsCode, 4613);
    EXPECT_EQ(theErrors[0].itsView, "inside");
    EXPECT_EQ(theErrors[0].itsMessage, "Unable to load the zone \"inside:bad.test.\" on server \"[servername]\".");
    std::string theText;
    EXPECT_EQ(codeOf([&] { theDelegate.checkZoneConfig("inside", "bad.test.", true, theErrors); }, &theText), 772);
    EXPECT_EQ(theText.rfind("Errors detected by named-checkzone:\n", 0), 0u) << theText;
    // The zone exists in the view "inside" only. Asking in the empty view is an error of its own
    // kind, not an entry in the list.
    EXPECT_EQ(codeOf([&] { theDelegate.checkZoneConfig("", "bad.test.", false, theErrors); }), 288);

    // The zone name reaches the program literally.
    const std::string theRecord = theDir.file("args");
    TestDaemon::get().setPreferences({{"named-checkzone", recordingProgram(theDir, "checkzone", theRecord)}});
    theDelegate.findCheckzone();
    theDelegate.checkZoneConfig("inside", "x$(touch PWNED).test.", false, theErrors);
    // The name is one argument with its blank and parentheses intact, which shows that no shell
    // has split or expanded it. The program gets the file from the zone statement last.
    EXPECT_EQ(lines(theRecord), (std::vector<std::string>{"-i", "none", "-q", "x$(touch PWNED).test.",
                                                          theDir.file("db.good")}));
    // A shell would have created the file in its working directory, so both the directory of the
    // test and that of the configuration are looked at.
    EXPECT_FALSE(std::filesystem::exists("PWNED"));
    EXPECT_FALSE(std::filesystem::exists(theDir.file("PWNED")));
}

TEST_F(tyBIND9Delegate, WithoutRndcTheReloadsSignalOnlyNamed) {
    TempDir theDir;
    const std::string theConf = theDir.file("named.conf");
    const std::string thePidFile = theDir.file("named.pid");
    // The empty controls statement gives named no control channel, so rndc has nobody to ask and
    // each reload ends at the pid file. That name is relative and is resolved against the
    // directory option.
    writeFile(theConf, "options { directory \"" + theDir.str() + "\"; pid-file \"named.pid\"; };\ncontrols { };\n"
                       "zone \"a.test\" { type master; file \"db.a\"; };\n"
                       "zone \"f.test\" { type forward; forwarders { 192.0.2.1; }; };\n"
                       "zone \"ss.test\" { type static-stub; server-addresses { 192.0.2.1; }; };\n");
    writeFile(theDir.file("db.a"), kZoneText);
    LocalBIND9 theDelegate(plain(theConf));
    ASSERT_TRUE(theDelegate.initialize());
    EXPECT_EQ(theDelegate.getNamedServerInfo()->itsPidFile, thePidFile);
    EXPECT_EQ(theDelegate.getServiceStatus(), 2);
    // Forward and static-stub zones need no reload: nothing is sent, nothing fails.
    EXPECT_EQ(codeOf([&] { theDelegate.reloadZone("", "f.test."); }), 0);
    EXPECT_EQ(codeOf([&] { theDelegate.reloadZone("", "ss.test."); }), 0);
    // An unknown zone has a code different from 4613, the one for a zone that exists but could not
    // be reloaded.
    EXPECT_EQ(codeOf([&] { theDelegate.reloadZone("", "none.test."); }), 4609);

    // A live process that is not named, to stand for a pid file left behind whose number now
    // belongs to another program.
    BackgroundProcess theSleep;
    ASSERT_TRUE(theSleep.start({"/bin/sleep", "60"}, theDir.file("sleep.out")));
    struct Case {
        const char* name;
        std::string contents;  // empty: no pid file
        const char* log;
    };
    // The numbers are not arbitrary: kill with 0 signals the caller's whole process group, with -1
    // every process it may signal, and 1 is init. A number that passes these tests must still
    // belong to a process of named.
    const Case theCases[] = {
        {"no pid file", "", "signalNamed: Unable to open pid file"},
        {"zero", "0\n", "contains an illegal pid"},
        {"minus one", "-1\n", "contains an illegal pid"},
        {"init", "1\n", "contains an illegal pid"},
        {"text", "named\n", "contains an illegal pid"},
        {"another program", std::to_string(theSleep.pid()) + "\n", "contains an illegal pid"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        // Each case starts without the file of the case before, so that the empty contents really
        // mean a missing file.
        std::filesystem::remove(thePidFile);
        if (!theCase.contents.empty()) writeFile(thePidFile, theCase.contents);
        LogCapture theLog;
        std::string theText;
        EXPECT_EQ(codeOf([&] { theDelegate.reloadServer(false); }, &theText), 4692);
        EXPECT_EQ(theText.rfind("Failed to signal SIGHUP to BIND after rndc failed. ", 0), 0u) << theText;
        EXPECT_EQ(codeOf([&] { theDelegate.reloadZone("", "a.test."); }, &theText), 4613);
        EXPECT_EQ(theText, "Unable to reload zone \"a.test.\". Failed to signal SIGHUP to BIND after rndc reload.");
        // The flag decides what a failure does: with false it stays in the log, with true the same
        // failure is thrown.
        EXPECT_EQ(codeOf([&] { theDelegate.reconfig(false); }), 0);
        EXPECT_EQ(codeOf([&] { theDelegate.reconfig(true); }, &theText), 4692);
        EXPECT_TRUE(theLog->contains(theCase.log)) << theLog->all();
        EXPECT_TRUE(theLog->contains("serverReload: RNDC unsuccessful, signaling SIGHUP to server"));
    }
    // SIGHUP ends sleep by default, so its survival through all cases shows that it was not
    // signalled.
    EXPECT_TRUE(theSleep.isRunning());
}

// No named runs and there is no pid file, so the reload has to fail; its message is used to see
// the name that was built. The class IN stands between zone and view because rndc takes its
// arguments in that order.
TEST_F(tyBIND9Delegate, AZoneInAViewIsReloadedAsNameInView) {
    TempDir theDir;
    const std::string theConf = theDir.file("named.conf");
    writeFile(theConf, "options { directory \"" + theDir.str() + "\"; pid-file \"named.pid\"; };\n"
                       "view \"inside\" { zone \"a.test\" { type master; file \"db.a\"; }; };\n");
    writeFile(theDir.file("db.a"), kZoneText);
    LocalBIND9 theDelegate(plain(theConf));
    ASSERT_TRUE(theDelegate.initialize());
    EXPECT_EQ(theDelegate.getViews(), (std::set<std::string>{"inside"}));
    EXPECT_TRUE(theDelegate.getNamedServerInfo()->itsHasViews);
    std::string theText;
    EXPECT_EQ(codeOf([&] { theDelegate.reloadZone("inside", "a.test."); }, &theText), 4613);
    EXPECT_EQ(theText, "Unable to reload zone \"a.test. IN inside\". Failed to signal SIGHUP to BIND after rndc reload.");
}

TEST_F(tyBIND9Delegate, ControlsTheRealNamed) {
    NamedServer theNamed;
    theNamed.usePidFile();
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    theNamed.addZone({"a.test.", kZoneText, "", ""});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    LocalBIND9 theDelegate(plain(theNamed.configPath()));
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    EXPECT_EQ(theDelegate.getNamedServerInfo()->itsControlPort, theNamed.controlPort());
    EXPECT_EQ(theDelegate.getNamedServerInfo()->itsPidFile, theNamed.pidFilePath());
    EXPECT_EQ(theDelegate.getNamedServerInfo()->itsServerVersion.major, 9u);
    EXPECT_EQ(theDelegate.getServiceStatus(), 1);

    qvProperties theStatus;
    theDelegate.getServerStatus(theStatus);
    // The fixture asks named itself, so the delegate's parsed values are compared with an
    // independent answer.
    const std::string theOracle = theNamed.rndc("status");
    EXPECT_NE(theOracle.find("version: " + theStatus.getValue("version")), std::string::npos) << theOracle;
    EXPECT_NE(theOracle.find("number of zones: " + theStatus.getValue("number of zones")), std::string::npos);

    const std::string theFile = theNamed.dir().file("db.a.test.zone");
    // The first " 1 " in the zone text is its serial. A new serial is the mark by which the answer
    // of named tells the new file from the old one.
    writeFile(theFile, std::string(kZoneText).replace(std::string(kZoneText).find(" 1 "), 3, " 2 "));
    theDelegate.reloadZone("", "a.test.");
    EXPECT_EQ(theNamed.serial("a.test."), 2u);
    writeFile(theFile, std::string(kZoneText).replace(std::string(kZoneText).find(" 1 "), 3, " 3 "));
    theDelegate.reloadServer(false);
    EXPECT_EQ(theNamed.serial("a.test."), 3u);
    EXPECT_TRUE(theLog->contains("ServerReload successful in "));
    // The serial alone would not tell how named was reached. No mention of SIGHUP means rndc did
    // the work and the fall-back was not needed.
    EXPECT_FALSE(theLog->contains("SIGHUP"));
    theDelegate.reconfig(true);
    theDelegate.flushEntryFromCache("www.a.test.", "", true);
    EXPECT_FALSE(theLog->contains("RNDC unsuccessful"));
}

// Several steps of one operation may each want to talk to named. The test stops the process so
// that nothing answers, and checks that the steps share a single deadline instead of waiting one
// after the other.
TEST_F(tyBIND9Delegate, AFrozenNamedCostsAnOperationOneRndcDeadline) {
    NamedServer theNamed;
    theNamed.usePidFile();
    const NamedServer::Key theKey = theNamed.addKey("rndc-key", "hmac-sha256");
    theNamed.enableControls(theKey);
    theNamed.addZone({"s.test.", kZoneText, "", ""});
    // The update key makes d.test. a dynamic zone, while s.test. above has none and is edited
    // through its file.
    theNamed.addZone({"d.test.", kZoneText, "", "key rndc-key;"});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    ImpatientBIND9 theDelegate(plain(theNamed.configPath()));
    ASSERT_TRUE(theDelegate.initialize());
    // named may write its pid file a little after it begins to answer, so wait up to 5 seconds
    // (100 times 50 ms) before reading it.
    for (int i = 0; i < 100 && !std::filesystem::exists(theNamed.pidFilePath()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const pid_t thePid = static_cast<pid_t>(std::stol(readFile(theNamed.pidFilePath())));

    // Stopped, named still has its connections accepted by the kernel, and answers none.
    struct Frozen {
        // The destructor wakes named up on every way out, a failed ASSERT included. As it is
        // declared after theNamed it is destroyed first, so the fixture shuts down a process that
        // runs again.
        pid_t itsPid;
        ~Frozen() { ::kill(itsPid, SIGCONT); }
    } theFrozen{thePid};
    ASSERT_EQ(::kill(thePid, SIGSTOP), 0);
    // The signal stops each thread on its own way back from the kernel: a busy machine lets one
    // answer first unless every one is seen stopped.
    const auto allStopped = [&] {
        for (const auto& theTask : std::filesystem::directory_iterator("/proc/" + std::to_string(thePid) + "/task")) {
            const std::string theStat = readFile(theTask.path().string() + "/stat");
            // The stat line looks like "123 (name) T ...". The name may itself contain blanks or a
            // closing parenthesis, so the state is looked for after the last one. T is the state
            // of a thread stopped by a signal.
            const std::size_t theEnd = theStat.rfind(')');
            if (theEnd == std::string::npos || theStat.compare(theEnd, 3, ") T") != 0) return false;
        }
        return true;
    };
    for (int i = 0; i < 500 && !allStopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(allStopped());
    // The time must lie between 90% and 150% of the deadline: for 1000 ms that is 900 to 1499.
    // Less would mean that named was not waited for at all, and two waits in a row would take
    // about 2000 and fail.
    const auto bounded = [](const char* inWhat, const std::function<void()>& inOperation) {
        SCOPED_TRACE(inWhat);
        const auto theStart = std::chrono::steady_clock::now();
        inOperation();
        const auto theTaken = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - theStart);
        EXPECT_GE(theTaken.count(), ImpatientBIND9::kDeadline * 9 / 10) << "named was asked and did not answer";
        EXPECT_LT(theTaken.count(), ImpatientBIND9::kDeadline * 3 / 2) << "one deadline for the whole operation";
    };

    bounded("server status", [&] {
        qvProperties theStatus;
        theDelegate.getServerStatus(theStatus);
        // The status call does not throw when named is silent; it leaves the values out.
        EXPECT_TRUE(theStatus.getValue("version").empty());
    });
    bounded("update of a static zone", [&] {
        qvRecordChangeList theChanges;
        theChanges.addCreate(qvResourceRecord(nullptr, "new", "300", kARecord, "192.0.2.77"), -1, -1, 0);
        tyZoneModInfo theInfo;
        bool theReloadFailed = false;
        std::vector<tyFailedRecordChange> theFailures;
        // The record goes into the zone file first and the reload follows. After rndc runs out of
        // time the SIGHUP can still be delivered, since a stopped process accepts signals and acts
        // on them once continued. Hence no reload failure is reported.
        theDelegate.updateZone(qvZoneIdentifier("", "s.test."), theChanges, false, theInfo, theReloadFailed, theFailures);
        EXPECT_TRUE(theFailures.empty());
        EXPECT_FALSE(theReloadFailed) << "the signal fall-back reaches the stopped named";
        EXPECT_NE(readFile(theNamed.dir().file("db.s.test.zone")).find("192.0.2.77"), std::string::npos);
    });
    bounded("a dynamic zone to turn static: the freeze named does not answer", [&] {
        qvProperties theOptions;
        theDelegate.getZoneOptions("", "d.test.", theOptions);
        // Emptying allow-update makes the zone static, so named has to freeze it before its file
        // may be edited by others.
        theOptions.setValue("allow-update", "");
        const std::string theBefore = readFile(theNamed.configPath());
        // The freeze has to come before the configuration is written: when it fails, the operation
        // stops there and the file keeps its old bytes.
        EXPECT_EQ(codeOf([&] { theDelegate.setZoneOptions("", "d.test.", theOptions, false); }), 4693);
        EXPECT_EQ(readFile(theNamed.configPath()), theBefore);
    });
}

TEST_F(tyBIND9Delegate, SignalsTheRealNamedWhenItsControlsRefuse) {
    NamedServer theNamed;
    theNamed.usePidFile();
    theNamed.addZone({"a.test.", kZoneText, "", ""});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    LocalBIND9 theDelegate(plain(theNamed.configPath()));
    ASSERT_TRUE(theDelegate.initialize());
    // named is running, yet the status is 2: it is judged by the answer over rndc and not by the
    // existence of the process.
    EXPECT_EQ(theDelegate.getServiceStatus(), 2);
    for (int i = 0; i < 100 && !std::filesystem::exists(theNamed.pidFilePath()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const std::string theFile = theNamed.dir().file("db.a.test.zone");
    writeFile(theFile, std::string(kZoneText).replace(std::string(kZoneText).find(" 1 "), 3, " 5 "));
    LogCapture theLog;
    theDelegate.reloadServer(false);
    EXPECT_TRUE(theLog->contains("serverReload: RNDC unsuccessful, signaling SIGHUP to server"));
    std::uint32_t theSerial = 0;
    // A signal returns before named has acted on it, unlike the rndc reload in the test above, so
    // the serial is asked for repeatedly, for up to about 10 seconds.
    for (int i = 0; i < 100 && (theSerial = theNamed.serial("a.test.")) != 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(theSerial, 5u);
}

TEST_F(tyBIND9Delegate, OfTwoOverlappingReadsTheLaterFinishingOneIsIgnored) {
    // The first read stops in its include scan on a zone file that is a FIFO until the test
    // writes to it; meanwhile a second read without include zones finishes and is installed.
    TempDir theDir;
    const std::string theConf = theDir.file("named.conf");
    writeFile(theConf, "options { directory \"" + theDir.str() + "\"; };\n"
                       "zone \"a.test\" { type master; file \"db.a\"; };\n");
    // Opening a FIFO for reading blocks until somebody opens it for writing, which holds the first
    // read at a known place for as long as the test wants.
    ASSERT_EQ(::mkfifo(theDir.file("db.a").c_str(), 0600), 0);
    // Include zones are off for the initial read as well; otherwise initialize would open the FIFO
    // and wait without end.
    TestDaemon::get().setPreferences({{"AllowIncludeZones", "no"}});
    LocalBIND9 theDelegate(plain(theConf));
    ASSERT_TRUE(theDelegate.initialize());
    EXPECT_EQ(theDelegate.getNamedServerInfo()->itsVersion, 2);

    TestDaemon::get().setPreferences({{"AllowIncludeZones", "yes"}});
    LogCapture theLog;
    // Written by the thread and read after join, so it needs no lock.
    bool theFirstResult = false;
    std::thread theFirst([&] { theFirstResult = theDelegate.readConfiguration(nullptr); });
    // The preference may be changed back only after the first read has used it. The log line shows
    // that its include scan has begun; waiting ends after about 4 seconds at the latest.
    for (int i = 0; i < 200 && !theLog->contains("BIND9Delegate: Starting to read include zones"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TestDaemon::get().setPreferences({{"AllowIncludeZones", "no"}});
    EXPECT_TRUE(theDelegate.readConfiguration(nullptr));
    // The second read goes past the waiting one and is installed, so the version rises from 2 to
    // 3.
    EXPECT_EQ(theDelegate.getNamedServerInfo()->itsVersion, 3);
    {
        // Opening the FIFO for writing releases the reader, and closing it at the end of the block
        // gives the reader its end of file. Both must happen before join, or the thread would not
        // finish.
        std::ofstream theWriter(theDir.file("db.a"));
        theWriter << kZoneText;
    }
    theFirst.join();
    // Being overtaken is not a failure: the first read still returns true, but its result is
    // thrown away because it started from version 2 while 3 is in force.
    EXPECT_TRUE(theFirstResult);
    EXPECT_TRUE(theLog->contains("readConfiguration - ignoring configure just read, new is an older version 2 < 3"))
        << theLog->all();
    EXPECT_EQ(theDelegate.getNamedServerInfo()->itsVersion, 3);
    EXPECT_EQ(theDelegate.getConfigVersion(), 3u);
}

TEST_F(tyBIND9Delegate, StartsAndStopsThroughTheControlScriptUnderTheRoot) {
    // The script appends with >>, unlike the recording programs above, so the record collects both
    // calls in order. It exits with 0 for start and with 3 for anything else.
    const std::string theRecord = itsData.file("script-args");
    writeTree(itsRoot.path(), {{"etc/named.conf", "options { directory \"/var/named\"; };\n"},
                               {"etc/init.d/named", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + theRecord + "'\n[ \"$1\" = start ] || exit 3\n"}});
    ::chmod((itsRoot.str() + "/etc/init.d/named").c_str(), 0755);
    LocalBIND9 theDelegate(rooted());
    ASSERT_TRUE(theDelegate.initialize());
    EXPECT_EQ(theDelegate.getControlScriptPath(), itsRoot.str() + "/etc/init.d/named");
    EXPECT_EQ(codeOf([&] { theDelegate.setServiceStatus(1); }), 0);
    std::string theText;
    // Status 2 becomes the argument stop, and the script's exit code 3 has to come back as an
    // error that names the script.
    EXPECT_EQ(codeOf([&] { theDelegate.setServiceStatus(2); }, &theText), 262);
    EXPECT_EQ(theText.rfind("Error while setting service status for \"" + itsRoot.str() + "/etc/init.d/named\"", 0), 0u)
        << theText;
    // One argument for each call, and the failed stop was not tried a second time.
    EXPECT_EQ(lines(theRecord), (std::vector<std::string>{"start", "stop"}));
}
