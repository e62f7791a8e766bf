// Installation against the real updater: archive kinds, the installer search order, tar and
// script failures, members that point outside, clean-up, the record file across restarts and
// the locks that let the state be read during a long installation.

#include "uaUpdaterTestSupport.h"

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvClientRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace uatest;
using nlohmann::json;

namespace {

// Sends upload, update and info requests to a running updater and checks the replies, the files
// the installers write and what remains in the updates directory. The signature ties the steps
// together: a package is uploaded with it and later named by it. In the replies state 2 follows an
// upload, 3 is seen while the installer runs, 4 follows success, and 0 follows a failure or an
// unknown signature. Installer scripts write to scratch files, which shows whether and with what
// arguments they ran. Tests across a restart stop the daemon first, because the records are
// written at shutdown and read at start.
struct Installed {
    json upload;
    json update;
    json state;
};

// The three requests go out in one run, so info reads the state that the update has just left.
// With an empty inName the package is uploaded without a name chosen by the test.
Installed uploadAndInstall(const UpdaterHost& inHost, const std::string& inPackage, const std::string& inName = "",
                           const std::string& inArgs = "") {
    const std::string theSignature = signFile(testKey(), inPackage);
    const json theResult = inHost.run(json::array({upload(inPackage, theSignature, inName, {{"args", inArgs}}),
                                                   json::array({"update", theSignature}),
                                                   json::array({"info", theSignature})}));
    // With fewer than three results there is nothing to index; the whole answer is kept in upload
    // and the other two stay null.
    if (theResult.size() < 3) return {theResult, json(), json()};
    return {theResult[0], theResult[1], theResult[2]["state"]};
}

std::string lines(const std::string& inPath) {
    return qvtest::readIfExists(inPath);
}

// Whether the process runs: it exists and is no zombie waiting to be reaped.
bool isRunning(const std::string& inPid) {
    std::ifstream theStat("/proc/" + inPid + "/stat");
    std::string theText;
    // The stat file of a process that is gone does not open, so the read fails and the answer is
    // false.
    if (!std::getline(theStat, theText)) return false;
    // The program name stands in brackets and may itself hold blanks or brackets, so the last one
    // counts. In "42 (sh) S 1" it is at index 6 and the state letter at index 8.
    const auto theEnd = theText.rfind(')');
    return theEnd != std::string::npos && theEnd + 2 < theText.size() && theText[theEnd + 2] != 'Z';
}

}  // namespace

TEST(UpdaterInstall, ArchiveKindsAndNames) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    struct Case {
        std::string name;
        bool gzip;
        int error;
    };
    // The uploaded name decides, not the content: kind-d.zip holds the same gzip tar as
    // kind-a.tar.gz and is refused. Letter case counts, as kind-e.TGZ shows. The last two names
    // leave nothing and ".." once .tar is cut off, and neither will do.
    const std::vector<Case> theCases = {
        {"kind-a.tar.gz", true, 0}, {"kind-b.tgz", true, 0},   {"kind-c.tar", false, 0},
        {"kind-d.zip", true, 772},  {"kind-e.TGZ", true, 772}, {"x", false, 772},
        {".tar", false, 772},       {"...tar", false, 772},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        // The stem names the package's top directory and the record: kind-a.tar.gz gives kind-a
        // and ran-kind-a, while kind-d.zip stays whole.
        std::string theStem = theCase.name;
        for (const char* theSuffix : {".tar.gz", ".tgz", ".tar"})
            if (theStem.ends_with(theSuffix)) theStem.resize(theStem.size() - std::string(theSuffix).size());
        const std::string theRecord = theHost.scratch() + "/ran-" + theStem;
        // On disk the package is called pkg-0, pkg-1 and so on, with no suffix that could give its
        // kind away. The number is the distance of theCase from the start of the vector, which
        // needs the loop variable to be a reference.
        const std::string thePackage =
            makePackage(theHost.scratch(), "pkg-" + std::to_string(&theCase - theCases.data()), theStem.empty() ? "top" : theStem,
                        {{"run.sh", recorderScript(theRecord)}}, theCase.gzip);
        // Two blanks and a tab separate the words, so the three lines expected below show that a
        // run of white space counts as one separator and leaves no empty argument.
        const Installed theResult = uploadAndInstall(theHost, thePackage, theCase.name, "one  two\tthree");
        EXPECT_EQ(theResult.upload["error"], 0) << theResult.upload.dump();
        EXPECT_EQ(theResult.update["error"], theCase.error) << theResult.update.dump();
        if (theCase.error == 0) {
            EXPECT_EQ(theResult.state, 4);
            // Off the appliance the script gets the words of the arguments.
            EXPECT_EQ(lines(theRecord), "one\ntwo\nthree\n");
        } else {
            // The text keeps its placeholder $f and the value travels apart in params, so the two
            // are checked separately.
            EXPECT_EQ(theResult.update["text"], "Error updating. Unknown file \"$f\".");
            EXPECT_EQ(theResult.update["params"]["f"], theCase.name);
            EXPECT_EQ(theResult.state, 0);
        }
        // Neither the package nor a work directory stays, whatever the outcome.
        EXPECT_TRUE(theHost.updatesContent().empty()) << ::testing::PrintToString(theHost.updatesContent());
    }
}

// The three possible installers write to three different files, so the file that exists after an
// update tells which of them ran. After the search order come a package that cannot be unpacked, a
// script that fails and a second update of the same package.
TEST(UpdaterInstall, InstallerSearchOrderAndFailures) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const std::string theRun = theHost.scratch() + "/run.txt";
    const std::string theInstall = theHost.scratch() + "/install.txt";
    const std::string theUpdate = theHost.scratch() + "/update.txt";
    // Writes its arguments one to a line, as the shell recorder does, and needs an interpreter at
    // the path in its first line.
    const std::string thePython = "#!/usr/bin/python3\nimport sys\nopen('" + theInstall + "', 'w').write('\\n'.join(sys.argv[1:]) + '\\n')\n";

    struct Case {
        const char* what;
        PackageFiles files;
        int error;
        std::string ran;
    };
    // The first three cases each drop the installer that won the case before, which pins the order
    // run.sh, install.py, update.sh.
    const std::vector<Case> theCases = {
        {"run.sh first",
         {{"run.sh", recorderScript(theRun)}, {"install.py", thePython}, {"update.sh", recorderScript(theUpdate)}},
         0,
         theRun},
        {"install.py before update.sh", {{"install.py", thePython}, {"update.sh", recorderScript(theUpdate)}}, 0,
         theInstall},
        {"update.sh alone", {{"update.sh", recorderScript(theUpdate)}}, 0, theUpdate},
        // A directory of the installer's name is no installer.
        {"no installer", {{"run.sh/inner.txt", "x"}, {"readme.txt", "nothing to run"}}, 1537, ""},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        // The cases share these paths; a file left by an earlier case would look like a script
        // that ran now.
        for (const std::string& thePath : {theRun, theInstall, theUpdate}) std::filesystem::remove(thePath);
        const std::string thePackage = makePackage(theHost.scratch(), "order.tar.gz", "order", theCase.files, true);
        const Installed theResult = uploadAndInstall(theHost, thePackage, "", "arg");
        EXPECT_EQ(theResult.update["error"], theCase.error) << theResult.update.dump();
        // An empty ran equals none of the paths, so the case without an installer demands that all
        // three files be absent.
        for (const std::string& thePath : {theRun, theInstall, theUpdate})
            EXPECT_EQ(std::filesystem::exists(thePath), thePath == theCase.ran) << thePath;
        if (theCase.error == 1537) {
            EXPECT_EQ(theResult.update["text"], "Unable to find any installer script");
        }
        EXPECT_EQ(theResult.state, theCase.error == 0 ? 4 : 0);
        EXPECT_TRUE(theHost.updatesContent().empty()) << ::testing::PrintToString(theHost.updatesContent());
    }

    // A signed file that tar cannot read.
    const std::string theBroken = theHost.scratch() + "/broken.tar.gz";
    // The signature covers whatever bytes the file holds, so this one reaches tar and the failure
    // shows in the update.
    qvtest::writeFile(theBroken, std::string(4096, 'z'));
    Installed theResult = uploadAndInstall(theHost, theBroken);
    EXPECT_EQ(theResult.update["error"], 262) << theResult.update.dump();
    EXPECT_EQ(theResult.update["text"], "Got error ($i) while running 'tar' command.");
    // The parameter is tar's exit code, sent as a string; GNU tar ends with 2 on a fatal error.
    EXPECT_EQ(theResult.update["params"]["i"], "2");
    EXPECT_EQ(theResult.state, 0);
    EXPECT_TRUE(theHost.updatesContent().empty()) << ::testing::PrintToString(theHost.updatesContent());

    // A script that fails: its command line, exit code and output.
    const std::string theFailing = makePackage(
        theHost.scratch(), "failing.tar.gz", "failing",
        {{"run.sh", "#!/bin/sh\nhead -c 20000 /dev/zero | tr '\\0' 'a'\necho\necho oops\nexit 3\n"}}, true);
    // The script prints 20000 letters, a line break and "oops" with its own break, 20006 bytes in
    // all. That is more than the 16384 that are kept, so about 3622 bytes have to go from the
    // front.
    theResult = uploadAndInstall(theHost, theFailing, "", "first second");
    EXPECT_EQ(theResult.update["error"], 262) << theResult.update.dump();
    const std::string theText = theResult.update.value("text", "");
    EXPECT_NE(theText.find("Update script \""), std::string::npos) << theText;
    // The directory in front of /failing/run.sh is not known to the test, so the command line is
    // matched in two pieces.
    EXPECT_NE(theText.find("/failing/run.sh first second\" failed with exit code 3."), std::string::npos) << theText;
    const std::string theTail = "\nUpdate script output:\n";
    const auto theOutputAt = theText.find(theTail);
    // The position is used for substr next, where npos would give a wrong offset, hence the
    // assertion.
    ASSERT_NE(theOutputAt, std::string::npos) << theText;
    const std::string theOutput = theText.substr(theOutputAt + theTail.size());
    // The end of the output, where the reason is: at most 16 KiB of it.
    EXPECT_LE(theOutput.size(), 16u * 1024 + 1);
    EXPECT_GE(theOutput.size(), 16u * 1024 - 1);
    EXPECT_TRUE(theOutput.ends_with("a\noops\n")) << theOutput.substr(theOutput.size() - 20);
    EXPECT_EQ(theResult.state, 0);
    EXPECT_TRUE(theHost.updatesContent().empty()) << ::testing::PrintToString(theHost.updatesContent());

    // Installed once; a second time is refused and leaves state 0; an unknown signature is 772.
    const std::string theOnce = makePackage(theHost.scratch(), "once.tar.gz", "once", {{"run.sh", recorderScript(theRun)}}, true);
    const std::string theSignature = signFile(testKey(), theOnce);
    // All six steps act on one daemon in this order: the third finds the package already installed
    // by the second, and the fourth reads the state which that refusal left.
    const json theSteps = theHost.run(json::array({upload(theOnce, theSignature), json::array({"update", theSignature}),
                                                   json::array({"update", theSignature}),
                                                   json::array({"info", theSignature}), json::array({"update", "abc"}),
                                                   json::array({"update", "  "})}));
    EXPECT_EQ(theSteps[1]["error"], 0) << theSteps.dump();
    EXPECT_EQ(theSteps[2]["error"], 288);
    EXPECT_EQ(theSteps[2]["params"]["s"], "once.tar.gz");
    EXPECT_EQ(theSteps[3]["state"], 0);
    EXPECT_EQ(theSteps[4]["error"], 772);
    EXPECT_EQ(theSteps[4]["text"], "Error updating. An update for the given signature does not exist.");
    // A signature of blanks gets the same code as "abc": it names no update.
    EXPECT_EQ(theSteps[5]["error"], 772);
}

// Builds an archive with three members whose names lead out of the directory it is unpacked in,
// and one proper run.sh. The places those names lead to are then checked one by one.
TEST(UpdaterInstall, MembersPointingOutsideStayInsideTheWorkDirectory) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const std::string theRecord = theHost.scratch() + "/escape-ran.txt";
    const std::string theAbsolute = theHost.scratch() + "/absolute.txt";
    const std::string thePackage = theHost.scratch() + "/escape.tar";
    const std::string theScript = recorderScript(theRecord);
    int theStatus = 0;
    // Python's tarfile stores member names as given, whereas GNU tar would by default strip a
    // leading slash or "../" while packing. The quoted EOF keeps the shell from expanding anything
    // in the program.
    const std::string theOutput = qvtest::runCommand(
        std::string(qvtest::systemPython()) + " - " + qvtest::shellQuote(thePackage) + " " +
            qvtest::shellQuote(theAbsolute) + " " + qvtest::shellQuote(theScript) +
            " <<'EOF'\nimport io, sys, tarfile\n"
            "path, absolute, script = sys.argv[1:4]\n"
            "with tarfile.open(path, 'w') as t:\n"
            "    def add(name, data, mode=0o644):\n"
            "        i = tarfile.TarInfo(name); i.size = len(data); i.mode = mode\n"
            "        t.addfile(i, io.BytesIO(data))\n"
            "    add('../outside.txt', b'up')\n"
            "    add('escape/../../outside2.txt', b'up2')\n"
            "    add(absolute, b'abs')\n"
            "    add('escape/run.sh', script.encode(), 0o755)\n"
            "EOF\n",
        &theStatus);
    ASSERT_EQ(theStatus, 0) << theOutput;
    const Installed theResult = uploadAndInstall(theHost, thePackage);
    // The upload itself succeeds; the member names matter when the update unpacks the archive.
    EXPECT_EQ(theResult.upload["error"], 0);
    // Whatever tar made of the members, nothing was written above the work directory.
    EXPECT_FALSE(std::filesystem::exists(theHost.updatesDirectory() + "/outside.txt"));
    EXPECT_FALSE(std::filesystem::exists(theHost.updaterDirectory() + "/outside2.txt"));
    // Going up twice from escape inside a work directory ends in the updates directory, so this is
    // where outside2.txt would land; the updater directory is checked as well.
    EXPECT_FALSE(std::filesystem::exists(theHost.updatesDirectory() + "/outside2.txt"));
    EXPECT_FALSE(std::filesystem::exists(theAbsolute));
    EXPECT_TRUE(theHost.updatesContent().empty()) << ::testing::PrintToString(theHost.updatesContent());
    // The archive does hold a run.sh, yet the update fails with the same code as for an archive
    // that tar cannot read.
    EXPECT_EQ(theResult.update["error"], 262) << theResult.update.dump();
}

TEST(UpdaterInstall, RecordsSurviveARestart) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const std::string theRecord = theHost.scratch() + "/restart.txt";
    const std::string thePackage =
        makePackage(theHost.scratch(), "restart.tar.gz", "restart", {{"run.sh", recorderScript(theRecord)}}, true);
    const std::string theSignature = signFile(testKey(), thePackage);
    // The update is left for after the restart, so that a record of an uploaded package is what
    // the shutdown has to save.
    ASSERT_EQ(theHost.step(upload(thePackage, theSignature))["error"], 0);
    EXPECT_EQ(theHost.stop(), 0) << theHost.log();

    // Written at shutdown into the data directory, privately.
    const std::string theFile = theHost.updaterDirectory() + "/qvUpdateInfo.xml";
    ASSERT_TRUE(std::filesystem::exists(theFile));
    EXPECT_EQ(qvtest::fileMode(theFile), 0600u);
    EXPECT_NE(qvtest::readFile(theFile).find("<updateStatus>2</updateStatus>"), std::string::npos);
    // A file of this name in the temporary directory is also looked at on start, as a later test
    // shows, so the records must not end up there.
    EXPECT_FALSE(std::filesystem::exists(theHost.tempDirectory() + "/qvUpdateInfo.xml"));

    ASSERT_TRUE(theHost.start()) << theHost.log();
    // Read at start and deleted: it exists only while the daemon is stopped.
    EXPECT_FALSE(std::filesystem::exists(theFile));
    const json theResult =
        theHost.run(json::array({json::array({"info", theSignature}), json::array({"update", theSignature}),
                                 json::array({"info", theSignature})}));
    // Nothing is uploaded again after the restart. The update can succeed only if both the record
    // and the package it names outlasted the stop.
    EXPECT_EQ(theResult[0]["state"], 2) << theResult.dump();
    EXPECT_EQ(theResult[1]["error"], 0);
    EXPECT_EQ(theResult[2]["state"], 4);
    EXPECT_TRUE(std::filesystem::exists(theRecord));
}

// A record file linked into place: emptied at start, written at shutdown where it lies, read at
// the next start; the link stays throughout.
TEST(UpdaterInstall, RecordsSurviveARestartThroughALink) {
    UpdaterHost theHost;
    // The directory and the link have to be there before the first start, since that is when the
    // record file is read.
    std::filesystem::create_directories(theHost.updaterDirectory());
    const std::string theFile = theHost.updaterDirectory() + "/qvUpdateInfo.xml";
    const std::string theReal = theHost.scratch() + "/records.xml";
    // A document without records is still a readable one, so the start has no reason to set the
    // file aside.
    qvtest::writeFile(theReal, "<?xml version=\"1.0\"?><updates/>");
    std::filesystem::create_symlink(theReal, theFile);
    ASSERT_TRUE(theHost.start()) << theHost.log();
    EXPECT_TRUE(std::filesystem::is_symlink(theFile));
    const std::string thePackage = makePackage(theHost.scratch(), "linked.tar.gz", "linked",
                                               {{"run.sh", recorderScript(theHost.scratch() + "/linked.txt")}}, true);
    const std::string theSignature = signFile(testKey(), thePackage);
    ASSERT_EQ(theHost.step(upload(thePackage, theSignature))["error"], 0);
    EXPECT_EQ(theHost.stop(), 0) << theHost.log();
    EXPECT_TRUE(std::filesystem::is_symlink(theFile));
    EXPECT_NE(qvtest::readFile(theReal).find("<updateStatus>2</updateStatus>"), std::string::npos);

    ASSERT_TRUE(theHost.start()) << theHost.log();
    // Read at start, and no record is left in the file while the daemon runs.
    EXPECT_TRUE(std::filesystem::is_symlink(theFile));
    // The search text includes the closing bracket, so a remaining root element <updates> does not
    // match; a record would.
    EXPECT_EQ(qvtest::readFile(theReal).find("<update>"), std::string::npos) << qvtest::readFile(theReal);
    EXPECT_EQ(theHost.step(json::array({"info", theSignature}))["state"], 2);
}

TEST(UpdaterInstall, ARecordFileThatCannotBeReadIsSetAsideAndTheDaemonStarts) {
    std::string theDeep = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<updates>";
    // The elements are never closed. A reader that called itself once for each level would need
    // 200000 nested calls, so this case also tries the depth of the stack.
    for (int i = 0; i < 200000; ++i) theDeep += "<update>";
    // The cases fail at different points: by depth, by a document that ends too early, and by
    // well-formed XML whose root is not the expected one.
    const std::vector<std::pair<const char*, std::string>> theCases = {
        {"nested 200000 deep", theDeep},
        {"not XML", "<updates><update>"},
        {"not records", "<?xml version=\"1.0\"?><other/>"},
    };
    for (const auto& [theWhat, theText] : theCases) {
        SCOPED_TRACE(theWhat);
        UpdaterHost theHost;
        const std::string theFile = theHost.updaterDirectory() + "/qvUpdateInfo.xml";
        // The file must lie in place before the start, and the updater directory does not exist
        // yet for a host that has never run.
        std::filesystem::create_directories(theHost.updaterDirectory());
        qvtest::writeFile(theFile, theText);
        ::chmod(theFile.c_str(), 0600);
        ASSERT_TRUE(theHost.start()) << theHost.log();
        EXPECT_FALSE(std::filesystem::exists(theFile));
        std::vector<std::string> theAside;
        // The end of the new name is not fixed, so the directory is listed and the names are
        // compared by their beginning; rfind from position 0 matches there or nowhere. Exactly one
        // such file may exist.
        for (const auto& theEntry : std::filesystem::directory_iterator(theHost.updaterDirectory()))
            if (theEntry.path().filename().string().rfind("qvUpdateInfo.xml.unreadable-", 0) == 0)
                theAside.push_back(theEntry.path().string());
        ASSERT_EQ(theAside.size(), 1u);
        EXPECT_EQ(qvtest::readFile(theAside[0]), theText);
        EXPECT_NE(theHost.log().find("cannot be read; the file is kept as " + theAside[0]), std::string::npos)
            << theHost.log();
        // The daemon serves, and its own records go to a file of their own at the end.
        const std::string thePackage = makePackage(theHost.scratch(), "after.tar.gz", "after",
                                                   {{"run.sh", recorderScript(theHost.scratch() + "/a")}}, true);
        EXPECT_EQ(theHost.step(upload(thePackage, signFile(testKey(), thePackage)))["error"], 0);
        EXPECT_EQ(theHost.stop(), 0) << theHost.log();
        EXPECT_NE(qvtest::readFile(theFile).find("after.tar.gz"), std::string::npos);
        // Read again after the shutdown, which has written a new record file: the one set aside
        // must still hold its first content.
        EXPECT_EQ(qvtest::readFile(theAside[0]), theText);
    }
}

// The two rounds differ in the file's mode alone. With 0644 others may only read, and the record
// is found with state 4; with 0666 anyone may write, the file is ignored and the signature is
// unknown, which is state 0.
TEST(UpdaterInstall, AnEarlierVersionsFileInTmpIsTakenOverOnlyWhenRootAloneCouldWriteIt) {
    const std::string theRecords =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<updates><update><updateType>1</updateType>"
        "<originalFileName>old.tar.gz</originalFileName><additionalArgs></additionalArgs>"
        "<signature>ABCD</signature><fileSize>5</fileSize><updateStatus>4</updateStatus>"
        "<tmpFileName></tmpFileName><tmpDirName></tmpDirName></update></updates>\n";
    for (const unsigned theMode : {0644u, 0666u}) {
        SCOPED_TRACE(theMode);
        UpdaterHost theHost;
        const std::string theLegacy = theHost.tempDirectory() + "/qvUpdateInfo.xml";
        qvtest::writeFile(theLegacy, theRecords);
        ::chmod(theLegacy.c_str(), theMode);
        ASSERT_TRUE(theHost.start()) << theHost.log();
        // The record says ABCD and the question abcd, so the lookup must disregard letter case.
        const json theResult = theHost.step(json::array({"info", "abcd"}));
        EXPECT_EQ(theResult["state"], theMode == 0644u ? 4 : 0) << theResult.dump();
        // Taken over once and deleted; a file that others could have written is left alone.
        EXPECT_EQ(std::filesystem::exists(theLegacy), theMode != 0644u);
    }
}

TEST(UpdaterInstall, StateCanBeReadDuringALongInstallationAndUploadsWait) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const std::string theStarted = theHost.scratch() + "/started";
    const std::string theRelease = theHost.scratch() + "/release";
    // The installer reports that it runs by creating one file and then waits for another. It gives
    // up after 600 rounds of 0.05 seconds, about 30 seconds, so a release that never comes cannot
    // hold the test up for good.
    const std::string theSlow = makePackage(
        theHost.scratch(), "slow.tar.gz", "slow",
        {{"run.sh", "#!/bin/sh\ntouch '" + theStarted + "'\ni=0\nwhile [ ! -e '" + theRelease +
                        "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"}},
        true);
    const std::string theSlowSignature = signFile(testKey(), theSlow);
    ASSERT_EQ(theHost.step(upload(theSlow, theSlowSignature))["error"], 0);
    const std::string theOther =
        makePackage(theHost.scratch(), "other.tar.gz", "other", {{"run.sh", recorderScript(theHost.scratch() + "/o")}}, true);
    const std::string theOtherSignature = signFile(testKey(), theOther);

    // Three branches run side by side: the first installs, the second asks for the state and then
    // uploads, the third looks on for a second and then releases the installer. The touch must
    // come last in the third branch, because its two info steps have to fall within the
    // installation.
    const json theResult = theHost.step(json::array({
        "parallel",
        json::array({json::array({"update", theSlowSignature})}),
        json::array({json::array({"wait_file", theStarted, 20}), json::array({"info", theSlowSignature}),
                     upload(theOther, theOtherSignature)}),
        json::array({json::array({"wait_file", theStarted, 20}), json::array({"sleep", 1.0}),
                     json::array({"info", theSlowSignature}), json::array({"info", theOtherSignature}),
                     json::array({"touch", theRelease})}),
    }));
    ASSERT_TRUE(theResult.contains("branches")) << theResult.dump();
    const json& theInstall = theResult["branches"][0];
    const json& theUploader = theResult["branches"][1];
    const json& theWatcher = theResult["branches"][2];
    EXPECT_EQ(theInstall[0]["error"], 0) << theResult.dump();
    // Both branches waited for the started file, so state 3 was read while the script was running
    // and the question did not wait for its end.
    EXPECT_EQ(theUploader[1]["state"], 3);
    EXPECT_EQ(theWatcher[2]["state"], 3);
    // The second upload had not been taken on a second into the installation.
    EXPECT_EQ(theWatcher[3]["state"], 0);
    EXPECT_EQ(theUploader[2]["error"], 0);
    // The upload may finish only after the release, and not before the update has finished either.
    // The 0.05 seconds allow for two replies that arrive at nearly the same moment.
    EXPECT_GE(theUploader[2]["t_end"].get<double>(), theWatcher[4]["t_end"].get<double>());
    EXPECT_GE(theUploader[2]["t_end"].get<double>(), theInstall[0]["t_end"].get<double>() - 0.05);
    EXPECT_EQ(theHost.step(json::array({"info", theSlowSignature}))["state"], 4);
}

TEST(UpdaterInstall, DowngradeUploadsAndInstallsInOneRequest) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const std::string theRecord = theHost.scratch() + "/down.txt";
    const std::string thePackage =
        makePackage(theHost.scratch(), "down.tar.gz", "down", {{"run.sh", recorderScript(theRecord)}}, true);
    const std::string theSignature = signFile(testKey(), thePackage);
    // The first request carries a signature made with another key and is refused. The second sends
    // the same file with the right one, so the refusal must not stand in the way of a later
    // attempt.
    const json theResult = theHost.run(json::array({
        json::array({"downgrade", {{"file", thePackage}, {"name", "down.tar.gz"}, {"sig", signFile(otherKey(), thePackage)}}}),
        json::array({"downgrade", {{"file", thePackage}, {"name", "down.tar.gz"}, {"sig", theSignature}, {"args", "x"}}}),
        json::array({"info", theSignature}),
    }));
    EXPECT_EQ(theResult[0]["error"], 1541) << theResult.dump();
    EXPECT_EQ(theResult[1]["error"], 0);
    EXPECT_EQ(theResult[2]["state"], 4);
    EXPECT_EQ(lines(theRecord), "x\n");
}

TEST(UpdaterInstall, AStopDuringTheInstallerFailsTheInstallationAndEndsTheInstaller) {
    UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    // An installer that starts a child of its own and waits.
    const std::string thePids = theHost.scratch() + "/pids";
    const std::string theStarted = theHost.scratch() + "/started";
    // The script writes its own process id and that of its background sleep before it creates the
    // started file, so whoever sees that file can rely on both ids being there. The wait keeps the
    // script alive as long as its child.
    const std::string thePackage = makePackage(
        theHost.scratch(), "long.tar.gz", "long",
        {{"run.sh", "#!/bin/sh\nsleep 600 &\necho $$ $! > '" + thePids + "'\ntouch '" + theStarted + "'\nwait\n"}},
        true);
    const std::string theSignature = signFile(testKey(), thePackage);
    ASSERT_EQ(theHost.step(upload(thePackage, theSignature))["error"], 0);

    nlohmann::json theReply;
    // The update is not answered until the installer ends, so it needs a thread of its own. That
    // thread writes theReply, which may be read only after the join.
    std::thread theClient([&] { theReply = theHost.step(json::array({"update", theSignature})); });
    const json theWait = json::array({"wait_file", theStarted, 30});
    // The outcome is stored and asserted after the join. An assertion that returned here would
    // destroy a thread still joinable, which ends the whole program through std::terminate.
    const bool theRunning = theHost.step(theWait)["exists"] == true;
    EXPECT_EQ(theHost.stop(), 0) << theHost.log();
    theClient.join();
    ASSERT_TRUE(theRunning) << theHost.log();

    // The daemon's end ends the installation and the client hears so before the connection
    // closes; neither the installer nor its child runs on without the daemon. The connection
    // closed by itself once the reply had gone, not at the end of the grace.
    EXPECT_EQ(theReply.value("error", 0), 262) << theReply.dump();
    EXPECT_EQ(theReply.value("text", "").rfind("The updater was stopped before the update script finished.", 0), 0u)
        << theReply.dump();
    EXPECT_EQ(theHost.log().find("had not sent its replies"), std::string::npos) << theHost.log();
    std::istringstream theIds(qvtest::readFile(thePids));
    std::string theScript, theChild;
    theIds >> theScript >> theChild;
    // An empty id would make isRunning answer false, and the checks below would pass without
    // having looked at a process.
    ASSERT_FALSE(theChild.empty()) << qvtest::readFile(thePids);
    EXPECT_FALSE(isRunning(theScript)) << theScript;
    EXPECT_FALSE(isRunning(theChild)) << theChild;

    // The record says so across the restart.
    ASSERT_TRUE(theHost.start()) << theHost.log();
    // A record saved while its state is installing is written as installed. State 0 here therefore
    // shows that the failure was noted before the records were written.
    EXPECT_EQ(theHost.step(json::array({"info", theSignature}))["state"], 0);
}
