// The resolver cache of the BIND 9 delegate: dumps of a real recursive named (forwarding to an
// authoritative one) and hand-made lines in named's dump format.

#include "tyBIND9TestWorld.h"

#include "bind/tyBIND9Delegate.h"

#include "../tyControllerTestSupport.h"
#include "tyPreferenceAccess.h"

#include "runtime/qvThread.h"

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvLogCapture.h"
#include "support/qvNamedFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace qvtest;
using namespace bind9test;

namespace {

tyCacheEntry entry(bool inNegative, std::int32_t inType, std::uint32_t inTTL, const std::string& inView,
                   const std::string& inOwner, const std::string& inData) {
    tyCacheEntry theEntry;
    theEntry.itsFlag = inNegative;
    theEntry.itsRecordType = inType;
    theEntry.itsFirstNumber = inTTL;
    theEntry.itsView = inView;
    theEntry.itsSecondText = inOwner;
    theEntry.itsThirdText = inData;
    return theEntry;
}

std::string text(const std::set<tyCacheEntry>& inEntries) {
    std::string theText;
    for (const tyCacheEntry& e : inEntries)
        theText += std::to_string(e.itsFlag) + " " + std::to_string(e.itsRecordType) + " " +
                   std::to_string(e.itsFirstNumber) + " " + std::to_string(e.itsSecondNumber) + " [" + e.itsView +
                   "] [" + e.itsSecondText + "] [" + e.itsThirdText + "]\n";
    return theText;
}

// A PATH with a program of the given name first.
class PathFront {
public:
    PathFront() : itsOld(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", (itsDir.str() + ":" + itsOld).c_str(), 1);
    }
    ~PathFront() { ::setenv("PATH", itsOld.c_str(), 1); }
    void program(const std::string& inName, const std::string& inScript) {
        const std::string thePath = itsDir.file(inName);
        writeFile(thePath, "#!/bin/sh\n" + inScript);
        ::chmod(thePath.c_str(), 0755);
    }
    std::string file(const std::string& inName) const { return itsDir.file(inName); }

private:
    TempDir itsDir;
    std::string itsOld;
};

}  // namespace

TEST(tyBIND9Cache, ReadsNamedsDumpFormat) {
    TempDir theDir;
    const std::string theDump = theDir.file("dump.db");
    writeFile(theDump,
              ";\n; Start view _default\n;\n$DATE 20261219120000\n"
              "example.com.\t\t300\tIN A\t192.0.2.1\n"
              "\t\t\t300\tNS\tns1.example.com.\n"
              "www.example.com.\t3600\tMX\t10 mail.example.com.\n"
              "otherexample.com. 60 A 192.0.2.9\n"
              "nomatch.org.\t60\tA\t192.0.2.7\n"
              "\t\t\t60\tA\t192.0.2.8\n"
              "; Start view internal\r\n"
              "a.example.com.\t10\t\\-AAAA\t;-$NXRRSET\n"
              "b.example.com.\t10\t\\-ANY\t;-$NXDOMAIN\n"
              "soa.example.com.\t20\tSOA\tns. host. (\n\t1 2 3\n\t4 5 )\n"
              "rel\t30\tA\t192.0.2.3\n"
              "x.example.com.\t40\tNOSUCHTYPE\tdata\n");
    LocalBIND9 theDelegate({"/nonexistent/named.conf", std::string(), theDir.str()}, true);
    std::set<tyCacheEntry> theEntries;
    theDelegate.readCacheDump(theDump, "EXAMPLE.com.", theEntries, 0);
    const std::set<tyCacheEntry> theExpected = {
        entry(false, 1, 300, "", "example.com.", "192.0.2.1"),
        entry(false, 2, 300, "", "example.com.", "ns1.example.com."),
        entry(false, 15, 3600, "", "www.example.com.", "10\tmail.example.com."),
        entry(false, 1, 60, "", "otherexample.com.", "192.0.2.9"),
        entry(true, 28, 10, "internal", "a.example.com.", ""),
        entry(true, 255, 10, "internal", "b.example.com.", ""),
        entry(false, 6, 20, "internal", "soa.example.com.", "ns.\thost.\t(\n\t1 2 3\n\t4 5 )"),
        entry(false, 1, 30, "internal", "rel.soa.example.com.", "192.0.2.3"),
    };
    EXPECT_EQ(text(theEntries), text(theExpected));

    // Everything for an empty search; a limit stops the reading.
    theEntries.clear();
    theDelegate.readCacheDump(theDump, "", theEntries, 0);
    EXPECT_EQ(theEntries.size(), theExpected.size() + 2);
    theEntries.clear();
    theDelegate.readCacheDump(theDump, "example.com.", theEntries, 3);
    EXPECT_EQ(theEntries.size(), 3u);

    std::string theBig;
    for (int i = 0; i < 25; ++i) theBig += "h" + std::to_string(i) + ".example.net.\t60\tA\t192.0.2." + std::to_string(i) + "\n";
    writeFile(theDump, theBig);
    theEntries.clear();
    theDelegate.readCacheDump(theDump, "example.net.", theEntries, 10);
    EXPECT_EQ(theEntries.size(), 10u);
    EXPECT_EQ(codeOf([&] { theDelegate.readCacheDump(theDir.file("none"), "", theEntries, 0); }), 1538);
}

TEST(tyBIND9Cache, SearchesTheCacheOfARecursiveNamed) {
    NamedServer theAuthority;
    theAuthority.addZone({"example.com.", "$TTL 300\n@ IN SOA ns hostmaster 1 3600 600 86400 300\n@ IN NS ns\n"
                                          "ns IN A 127.0.0.1\nwww IN A 192.0.2.80\nwww.other IN A 192.0.2.81\n",
                          "", ""});
    std::string theWhy;
    ASSERT_TRUE(theAuthority.start(&theWhy)) << theWhy;
    NamedServer theResolver;
    theResolver.enableControls(theResolver.addKey("rndc-key", "hmac-sha256"));
    theResolver.appendConfig("view \"internal\" {\n  recursion yes;\n  forward only;\n  forwarders { 127.0.0.1 port " +
                             std::to_string(theAuthority.port()) + "; };\n};\n");
    ASSERT_TRUE(theResolver.start(&theWhy)) << theWhy;
    ASSERT_NE(theResolver.dig("www.example.com. A").find("192.0.2.80"), std::string::npos);
    ASSERT_NE(theResolver.dig("www.other.example.com. A").find("192.0.2.81"), std::string::npos);
    theResolver.dig("none.example.com. AAAA");
    theResolver.dig("ns.example.com. AAAA");

    TestDaemon::get().setPreferences({{"adjustZTOnStartup", "no"}});
    TempDir theData;
    LocalBIND9 theDelegate({theResolver.configPath(), std::string(), theData.str()}, true);
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    std::set<tyCacheEntry> theEntries;
    theDelegate.findEntriesInCache("www.example.com.", "", theEntries, 0);
    bool theFound = false;
    for (const tyCacheEntry& theEntry : theEntries)
        theFound |= !theEntry.itsFlag && theEntry.itsRecordType == 1 && theEntry.itsView == "internal" &&
                    theEntry.itsSecondText == "www.example.com." && theEntry.itsThirdText == "192.0.2.80";
    EXPECT_TRUE(theFound) << readFile(theResolver.dir().file("named_dump.db"));
    bool theOther = false;
    for (const tyCacheEntry& theEntry : theEntries) theOther |= theEntry.itsSecondText == "www.other.example.com.";
    EXPECT_FALSE(theOther);
    theEntries.clear();
    theDelegate.findEntriesInCache("none.example.com.", "", theEntries, 0);
    bool theNegative = false;
    for (const tyCacheEntry& theEntry : theEntries) theNegative |= theEntry.itsFlag && theEntry.itsRecordType == 255;
    EXPECT_TRUE(theNegative) << readFile(theResolver.dir().file("named_dump.db"));
    theEntries.clear();
    theDelegate.findEntriesInCache("ns.example.com.", "", theEntries, 0);
    theNegative = false;
    for (const tyCacheEntry& theEntry : theEntries) theNegative |= theEntry.itsFlag && theEntry.itsRecordType == 28;
    EXPECT_TRUE(theNegative) << readFile(theResolver.dir().file("named_dump.db"));

    // A flushed name is gone from the next dump.
    theDelegate.flushEntryFromCache("www.example.com.", "", false);
    theEntries.clear();
    theDelegate.findEntriesInCache("www.example.com.", "", theEntries, 0);
    for (const tyCacheEntry& theEntry : theEntries) EXPECT_NE(theEntry.itsSecondText, "www.example.com.");

    // The wait follows lsof: 0 is still open, 1 is done, anything else is 262.
    {
        PathFront thePath;
        thePath.program("lsof", "n=$(cat " + thePath.file("count") + " 2>/dev/null || echo 0)\necho $((n+1)) > " +
                                    thePath.file("count") + "\n[ $n -ge 2 ] && exit 1\nexit 0\n");
        theEntries.clear();
        theDelegate.findEntriesInCache("example.com.", "", theEntries, 0);
        EXPECT_EQ(readFile(thePath.file("count")), "3\n");
        EXPECT_FALSE(theEntries.empty());
        thePath.program("lsof", "exit 2\n");
        std::string theText;
        EXPECT_EQ(codeOf([&] { theDelegate.findEntriesInCache("example.com.", "", theEntries, 0); }, &theText), 262);
        EXPECT_NE(theText.find("Unexpected exit code. Got error: 2."), std::string::npos) << theText;

        // A stop while lsof still runs is the stop (257), not a failure of lsof.
        thePath.program("lsof", "touch " + thePath.file("running") + "\nexec sleep 20\n");
        class Searcher : public qvThread {
        public:
            explicit Searcher(LocalBIND9& inDelegate) : itsDelegate(inDelegate) {}
            ~Searcher() override { stopAndJoin(); }
            qvErrorCode itsCode = 0;

        protected:
            void run() override {
                std::set<tyCacheEntry> theFound;
                itsCode = codeOf([&] { itsDelegate.findEntriesInCache("example.com.", "", theFound, 0); });
            }

        private:
            LocalBIND9& itsDelegate;
        };
        const auto theStart = std::chrono::steady_clock::now();
        Searcher theSearcher(theDelegate);
        theSearcher.start();
        for (int i = 0; i < 200 && !std::filesystem::exists(thePath.file("running")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(std::filesystem::exists(thePath.file("running")));
        theSearcher.stopAndJoin();
        EXPECT_EQ(theSearcher.itsCode, 257);
        EXPECT_LT(std::chrono::steady_clock::now() - theStart, std::chrono::seconds(15));
    }

    // A dump file that is a link is never deleted or read.
    TempDir theElsewhere;
    writeFile(theElsewhere.file("keep"), "keep");
    std::filesystem::remove(theResolver.dir().file("named_dump.db"));
    std::filesystem::create_symlink(theElsewhere.file("keep"), theResolver.dir().file("named_dump.db"));
    EXPECT_EQ(codeOf([&] { theDelegate.findEntriesInCache("example.com.", "", theEntries, 0); }), 4737);
    EXPECT_EQ(readFile(theElsewhere.file("keep")), "keep");

    LocalBIND9 theRemote({theResolver.configPath(), std::string(), theData.str()}, false);
    EXPECT_EQ(codeOf([&] { theRemote.findEntriesInCache("example.com.", "", theEntries, 0); }), 4736);
    TestDaemon::get().setPreferences({});
}

// The central server can set dump-file: a dump file outside named's working directory is
// neither deleted nor read, and nothing is asked of named.
TEST(tyBIND9Cache, ADumpFileOutsideNamedsDirectoryIsRefused) {
    TestDaemon::get().setPreferences({{"adjustZTOnStartup", "no"}, {"named-checkconf", "/bin/true"}});
    TempDir theDir;
    TempDir theElsewhere;
    TempDir theData;
    writeFile(theElsewhere.file("dump.db"), "keep");
    const std::string theConf = theDir.file("named.conf");
    writeFile(theConf, "options { directory \"" + theDir.str() + "\"; dump-file \"" + theElsewhere.file("dump.db") +
                           "\"; };\ncontrols { };\n");
    LocalBIND9 theDelegate({theConf, std::string(), theData.str()}, true);
    {
        LogCapture theLog;
        ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    }
    std::set<tyCacheEntry> theEntries;
    std::string theText;
    EXPECT_EQ(codeOf([&] { theDelegate.findEntriesInCache("example.com.", "", theEntries, 0); }, &theText), 4737);
    EXPECT_NE(theText.find("not below named's working directory"), std::string::npos) << theText;
    EXPECT_EQ(readFile(theElsewhere.file("dump.db")), "keep");
    TestDaemon::get().setPreferences({});
}

// The guard looks at the configuration as it is when the search starts, whoever changed it.
TEST(tyBIND9Cache, TheGuardJudgesTheDumpFileTheConfigurationNamesNow) {
    NamedServer theResolver;
    theResolver.enableControls(theResolver.addKey("rndc-key", "hmac-sha256"));
    std::string theWhy;
    ASSERT_TRUE(theResolver.start(&theWhy)) << theWhy;
    TestDaemon::get().setPreferences({{"adjustZTOnStartup", "no"}});
    TempDir theData;
    TempDir theElsewhere;
    LocalBIND9 theDelegate({theResolver.configPath(), std::string(), theData.str()}, true);
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    std::set<tyCacheEntry> theEntries;
    theDelegate.findEntriesInCache("example.com.", "", theEntries, 0);
    const auto dumps = [&] { return namedLogCount(theResolver, "'dumpdb -cache'"); };
    ASSERT_EQ(dumps(), 1u);

    // The options move the dump file out of named's directory: refused at once, named not asked.
    const std::string theOutside = theElsewhere.file("dump.db");
    theDelegate.setServerDNSOptions({{"dumpFile", theOutside}});
    ASSERT_NE(readFile(theResolver.configPath()).find(theOutside), std::string::npos);
    const auto theStart = std::chrono::steady_clock::now();
    std::string theText;
    EXPECT_EQ(codeOf([&] { theDelegate.findEntriesInCache("example.com.", "", theEntries, 0); }, &theText), 4737);
    EXPECT_NE(theText.find("\"" + theOutside + "\" is not below named's working directory"), std::string::npos)
        << theText;
    EXPECT_LT(std::chrono::steady_clock::now() - theStart, std::chrono::seconds(5));
    EXPECT_EQ(dumps(), 1u);
    EXPECT_FALSE(std::filesystem::exists(theOutside));

    // A hand edit back into the directory, which named is told of, is followed as well.
    const std::string theInside = theResolver.dir().file("moved_dump.db");
    std::string theConf = readFile(theResolver.configPath());
    theConf.replace(theConf.find(theOutside), theOutside.size(), theInside);
    writeFile(theResolver.configPath(), theConf);
    int theStatus = -1;
    theResolver.rndc("reconfig", &theStatus);
    ASSERT_EQ(theStatus, 0);
    theDelegate.findEntriesInCache("example.com.", "", theEntries, 0);
    EXPECT_EQ(dumps(), 2u);
    EXPECT_TRUE(std::filesystem::exists(theInside));
    TestDaemon::get().setPreferences({});
}
