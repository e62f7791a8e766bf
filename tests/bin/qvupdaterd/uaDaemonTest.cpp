// The updater program itself: it refuses to run without root, and its help text.

#include "uaUpdaterTestSupport.h"

#include "lib/server/qvDaemonTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qvtest;

// Runs the updater as a child process and checks its exit code, its printed text and its answers
// to requests. The first two tests start the binary directly with a data root in a temporary
// directory, so that what it leaves there can be checked. The last two use UpdaterHost, which must
// have started before requests are run. Requests go in as JSON arrays and results come back in the
// same order, which is why the checks go by index.
TEST(UpdaterDaemon, RefusesToRunWithoutRoot) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to start the updater as another user";
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> prefix;
        std::vector<std::string> options;
    };
    // Root is given up in two ways: by the updater's own -u, and by setpriv before the updater is
    // executed. In the second case the binary is the last word of the prefix, so that the options
    // appended below reach it and not setpriv.
    const std::vector<Case> theCases = {
        {"-u nobody", daemonBinary("qvupdaterd"), {}, {"-u", "nobody"}},
        {"uid 65534", "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", daemonBinary("qvupdaterd")}, {}},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        // A new directory for each case keeps the last check from seeing files of the case before.
        // Mode 0755 lets a user other than root enter it.
        TempDir theDir;
        ::chmod(theDir.str().c_str(), 0755);
        const std::uint16_t thePort = freePort();
        std::vector<std::string> theArguments = theCase.prefix;
        for (const std::string& theOption : {std::string("-f"), std::string("-4"), std::string("-p"), std::to_string(thePort)})
            theArguments.push_back(theOption);
        theArguments.insert(theArguments.end(), theCase.options.begin(), theCase.options.end());
        ChildProcess theProcess(theCase.program, theArguments, theDir.str(),
                                {{"VELMORA_DATA_ROOT", theDir.file("root")}, {"TMPDIR", theDir.str()}});
        EXPECT_EQ(theProcess.waitExit(20000), 100) << theProcess.err();
        EXPECT_NE(theProcess.err().find("Tollenby Updater must be run as root"), std::string::npos) << theProcess.err();
        // The process has exited by now, so a connection here would mean that something it left
        // behind still listens.
        Client theClient(thePort);
        EXPECT_FALSE(theClient.connected());
        EXPECT_FALSE(std::filesystem::exists(theDir.file("root") + "/updater"));
    }
}

TEST(UpdaterDaemon, HelpPrintsTheBannerAndTheUsage) {
    TempDir theDir;
    for (const char* theOption : {"-h", "-?"}) {
        SCOPED_TRACE(theOption);
        ChildProcess theProcess(daemonBinary("qvupdaterd"), {theOption}, theDir.str(),
                                {{"VELMORA_DATA_ROOT", theDir.file("root")}});
        theProcess.waitExit(10000);
        const std::string theOut = theProcess.out();
        const std::string theUsage =
            "usage: qvupdaterd [-ll <level>][-p <port>][-v][-h]\n"
            "where:  ll <level> Sets log level. Possible levels from 0 - 5 (default 3).\n"
            "                   Log level 0 logs only errors, level 5 logs everything.\n"
            "        v          Prints out version information.\n"
            "        h          Prints this help screen.\n"
            "\n"
            "example: qvupdaterd -ll 5\n"
            "\n";
        // The banner ahead of the usage holds a build date, so only the end of the output can be
        // compared as a whole.
        EXPECT_TRUE(theOut.ends_with(theUsage)) << theOut;
        EXPECT_NE(theOut.find("Build date: "), std::string::npos) << theOut;
        // find gives npos, the largest value, for a missing text; the order means something
        // because both texts were looked for above.
        EXPECT_LT(theOut.find("Build date: "), theOut.find("usage: "));
    }
}

TEST(UpdaterDaemon, OffTheApplianceOnlyThePackageCommandsAreServed) {
    uatest::UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    // ConfigBackup (0x801A) and GetServices (0x8000) belong to the appliance; the package
    // commands answer (an unknown signature is state 0).
    const nlohmann::json theResult = theHost.run(nlohmann::json::array(
        {nlohmann::json::array({"call", 0x801A, ""}), nlohmann::json::array({"call", 0x8000, ""}),
         nlohmann::json::array({"call", 0x8013, "00"})}));
    ASSERT_EQ(theResult.size(), 3u) << theResult.dump();
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(theResult[i]["error"], 0) << theResult.dump();
        EXPECT_NE(theResult[i].value("text", "").find("is not supported"), std::string::npos) << theResult.dump();
    }
    EXPECT_EQ(theResult[2]["error"], 0) << theResult.dump();
}

TEST(UpdaterDaemon, LineBreaksInRequestTextsForgeNoLogRecord) {
    uatest::UpdaterHost theHost;
    ASSERT_TRUE(theHost.start()) << theHost.log();
    const std::string kForged = "2026-12-28 06:00:00.000 | error   | FORGED";
    // The record-shaped text follows a bare line feed once and a CR LF pair once, so both kinds of
    // break are tried.
    const std::string theText = "pkg\n" + kForged + "\r\n" + kForged;
    const nlohmann::json theResult = theHost.run(nlohmann::json::array({
        nlohmann::json::array({"info", theText}),
        nlohmann::json::array({"version", theText}),
        nlohmann::json::array({"update", theText}),
        nlohmann::json::array({"upload", {{"name", theText}, {"size", 0}}}),
    }));
    ASSERT_EQ(theResult.size(), 4u) << theResult.dump();
    // Stopping first lets the log be read when nothing more is being written to it.
    EXPECT_EQ(theHost.stop(), 0);
    const qvtest::ForgedLines theLines = qvtest::forgedLogLines(theHost.log(), "FORGED", kForged);
    EXPECT_TRUE(theLines.forged.empty()) << theLines.forged.front();
    // Without a minimum of mentions the check above would also pass if the texts had never been
    // logged.
    EXPECT_GE(theLines.mentions, 2u) << theHost.log();
}
