// Configuration backups, service status and the cache and scope commands through the test build
// of the daemon, with the protocol client's own request and reply forms.

#include "tyTestDaemonRun.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

using namespace qvtest;
using nlohmann::json;

namespace {

std::string hexOf(const std::string& inBytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string theText;
    for (const unsigned char c : inBytes) {
        theText += kDigits[c >> 4];
        theText += kDigits[c & 15];
    }
    return theText;
}

json fileRecord(const std::string& inContentsHex) {
    return {{"date", {1, 1, 1900}}, {"time", {0, 0, 0, 0}}, {"name", ""}, {"contents", inContentsHex}, {"flag", false}};
}

}  // namespace

TEST(tyBackupDaemon, BackupRestoreAndTheServiceCommands) {
    TempDir theFiles;
    const std::string theConfig = theFiles.file("conf tree") + "/named conf";
    std::filesystem::create_directories(theConfig + "/zones");
    writeFile(theConfig + "/named.conf", "options { };\n");
    writeFile(theConfig + "/zones/db.example", "$TTL 60\n");
    TestDaemonRun theDaemon(json{{"configDirectory", theConfig}, {"serviceStatus", 2}});
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();

    const json theFirst = theDaemon.dns(json::array({
        step("ConfigBackup", {{"serverID", 1}}),
        step("ProbeDNSServer", {{"name", "ns1.example.com"}}),
        step("GetServiceStatus", {{"serverID", 1}}),
        step("FlushEntryFromCache", {{"serverID", 1}, {"view", ""}, {"name", "a b.example.com"}}),
        step("FlushEntryFromCache", {{"serverID", 1}, {"view", ""}, {"name", "example.com"}, {"wholeTree", true}}),
        step("AddDNSScope",
             {{"serverID", 1}, {"zoneName", "example.com."}, {"scope", "s"}, {"changes", json::array()}}),
        step("RemoveDNSScope", {{"serverID", 1}, {"zoneName", "example.com"}, {"scope", "s"}}),
    }));
    ASSERT_TRUE(theFirst.contains("steps")) << theFirst.dump();
    const json& theSteps = theFirst["steps"];
    ASSERT_EQ(theSteps.size(), 7u) << theFirst.dump();

    ASSERT_EQ(theSteps[0]["error"], 0) << theSteps[0].dump();
    const json& theBackup = theSteps[0]["reply"]["backup"];
    EXPECT_EQ(theBackup["date"], json({1, 1, 1900}));
    EXPECT_EQ(theBackup["time"], json({0, 0, 0, 0}));
    EXPECT_EQ(theBackup["name"], "config.tar");
    EXPECT_EQ(theBackup["flag"], false);
    EXPECT_EQ(theBackup["contents"], hexOf(readFile(theDaemon.data() + "/backups/config.tar")));
    EXPECT_EQ(theSteps[0]["reply"]["rest"], 0);

    // The probe of an unregistered server fails with 1281 in the header.
    EXPECT_EQ(theSteps[1]["error"], 1281) << theSteps[1].dump();
    EXPECT_EQ(theSteps[2]["reply"]["status"], 2);
    EXPECT_EQ(theSteps[3]["error"], 2049) << theSteps[3].dump();
    EXPECT_EQ(theSteps[4]["error"], 0) << theSteps[4].dump();
    EXPECT_EQ(theSteps[5]["error"], 2310) << theSteps[5].dump();
    EXPECT_EQ(theSteps[6]["error"], 261) << theSteps[6].dump();

    // Restored over a tree that lost a file; an archive that leaves the directory is refused.
    std::filesystem::remove(theConfig + "/zones/db.example");
    writeFile(theFiles.file("evil.tar"), "");
    const std::string theCraft = std::string(systemPython()) + " " + QV_SOURCE_DIR + "/tests/support/tar_craft.py " +
                                 shellQuote(theFiles.file("evil.tar")) + " " +
                                 shellQuote(R"([{"name": "named conf/l", "type": "symlink", "target": "../../x"}])");
    int theStatus = -1;
    runCommand(theCraft, &theStatus);
    ASSERT_EQ(theStatus, 0);
    const json theSecond = theDaemon.dns(json::array({
        step("ConfigRestore", {{"serverID", 1}, {"backup", fileRecord(theBackup["contents"])}}),
        step("ConfigRestore", {{"serverID", 1}, {"backup", fileRecord(hexOf(readFile(theFiles.file("evil.tar"))))}}),
    }));
    ASSERT_TRUE(theSecond.contains("steps")) << theSecond.dump();
    EXPECT_EQ(theSecond["steps"][0]["error"], 0) << theSecond.dump();
    EXPECT_EQ(theSecond["steps"][0]["size"], 0);
    EXPECT_EQ(readFile(theConfig + "/zones/db.example"), "$TTL 60\n");
    EXPECT_EQ(theSecond["steps"][1]["error"], 262) << theSecond.dump();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(theConfig + "/l")));

    EXPECT_EQ(theDaemon.stop(), 0) << theDaemon.log();
    const std::vector<std::string> theCalls = theDaemon.calls();
    EXPECT_EQ(std::count(theCalls.begin(), theCalls.end(), "reloadServer@1"), 1) << theDaemon.log();
    EXPECT_EQ(std::count(theCalls.begin(), theCalls.end(), "flushEntryFromCache :example.com tree@1"), 1);
    EXPECT_EQ(std::count_if(theCalls.begin(), theCalls.end(),
                            [](const std::string& inLine) { return inLine.rfind("flushEntryFromCache", 0) == 0; }),
              1);
    const std::string theLog = theDaemon.log();
    EXPECT_NE(theLog.find("Server \"1\" has been restored successfully."), std::string::npos) << theLog;
}

TEST(tyBackupDaemon, ARestoreKeepsModesAndOwnersAndRefusesOnesThatOpenTheHost) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root can give the files other owners, and tar restores owners and modes only for root";
    const struct group* theBind = ::getgrnam("bind");
    ASSERT_NE(theBind, nullptr) << "BIND 9's account is missing";
    const gid_t theBindGid = theBind->gr_gid;

    // A configuration as Debian keeps it: a setgid directory of root and bind, and files only
    // root and bind may read.
    TempDir theFiles;
    const std::string theConfig = theFiles.file("etc") + "/bind";
    std::filesystem::create_directories(theConfig + "/zones");
    writeFile(theConfig + "/named.conf", "options { };\n");
    writeFile(theConfig + "/rndc.key", "key \"rndc-key\" { };\n");
    writeFile(theConfig + "/zones/db.example", "$TTL 60\n");
    using Shape = std::tuple<mode_t, uid_t, gid_t>;
    const std::map<std::string, Shape> theShapes = {
        {"", {02750, 0, theBindGid}},
        {"/named.conf", {0640, 0, theBindGid}},
        {"/rndc.key", {0640, 0, theBindGid}},
        {"/zones", {0775, 0, theBindGid}},
        {"/zones/db.example", {0644, 0, 0}},
    };
    for (const auto& [theName, theShape] : theShapes) {
        const std::string thePath = theConfig + theName;
        ASSERT_EQ(::chown(thePath.c_str(), std::get<1>(theShape), std::get<2>(theShape)), 0);
        ASSERT_EQ(::chmod(thePath.c_str(), std::get<0>(theShape)), 0);
    }
    const auto shapeOf = [](const std::string& inPath) {
        struct stat theStatus {};
        if (::lstat(inPath.c_str(), &theStatus) != 0) return Shape{0, 0, 0};
        return Shape{theStatus.st_mode & 07777, theStatus.st_uid, theStatus.st_gid};
    };

    TestDaemonRun theDaemon(json{{"configDirectory", theConfig}});
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();
    const json theBackup = theDaemon.call("ConfigBackup", {{"serverID", 1}});
    ASSERT_EQ(theBackup["error"], 0) << theBackup.dump();

    // Lost and loosened since the backup.
    std::filesystem::remove(theConfig + "/rndc.key");
    ::chmod((theConfig + "/named.conf").c_str(), 0644);
    ::chown((theConfig + "/named.conf").c_str(), 0, 0);

    const std::string theCrafted = theFiles.file("setuid.tar");
    int theStatus = -1;
    runCommand(std::string(systemPython()) + " " + QV_SOURCE_DIR + "/tests/support/tar_craft.py " +
                   shellQuote(theCrafted) + " " +
                   shellQuote(R"([{"name": "bind/", "type": "dir", "mode": 1512},
                                 {"name": "bind/sh", "data": "#!/bin/sh\n", "mode": 2541}])"),
               &theStatus);
    ASSERT_EQ(theStatus, 0);
    const json theRestored = theDaemon.call(
        "ConfigRestore", {{"serverID", 1}, {"backup", fileRecord(theBackup["reply"]["backup"]["contents"])}});
    EXPECT_EQ(theRestored["error"], 0) << theRestored.dump();
    for (const auto& [theName, theShape] : theShapes) EXPECT_EQ(shapeOf(theConfig + theName), theShape) << theName;
    EXPECT_EQ(readFile(theConfig + "/rndc.key"), "key \"rndc-key\" { };\n");

    // A setuid root program (04755) is refused, and nothing of it is unpacked.
    const json theRefused =
        theDaemon.call("ConfigRestore", {{"serverID", 1}, {"backup", fileRecord(hexOf(readFile(theCrafted)))}});
    EXPECT_EQ(theRefused["error"], 262) << theRefused.dump();
    EXPECT_NE(theRefused.dump().find("has the setuid bit"), std::string::npos) << theRefused.dump();
    EXPECT_FALSE(std::filesystem::exists(theConfig + "/sh"));
    EXPECT_EQ(shapeOf(theConfig), theShapes.at(""));
    EXPECT_EQ(theDaemon.stop(), 0) << theDaemon.log();
}
