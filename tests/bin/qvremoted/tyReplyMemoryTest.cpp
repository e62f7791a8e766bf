// What a burst of large replies on one connection makes the daemon hold, through the real
// qvremoted: a hundred GetZone of a 150,000-record zone posted at once, read as they come or left
// unread for a while. The replies wait for room ("MaxConnectionReplySize") instead of all being
// built at once, another client is served meanwhile, and the memory goes back once the
// connection is gone.

#include "tyTestDaemonRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using json = nlohmann::json;
using namespace qvtest;

constexpr int kRecords = 150000;
constexpr int kCommands = 100;
// The default "MaxConnectionReplySize", and what building the commands admitted together needs
// beyond their replies (the records they read, the encoded copy, the allocator's slack). Without
// the bound the hundred replies took 3.5 GB read as they came and 4 GB left unread.
constexpr long kBoundKb = 128L * 1024;
constexpr long kMarginKb = 100L * 1024;

std::string bigZone() {
    std::string theText = "$TTL 3600\n@ SOA ns.big.test. hostmaster.big.test. 1 3600 600 86400 300\n@ NS ns\n"
                          "ns A 127.0.0.1\n";
    char theLine[96];
    for (int i = 0; i < kRecords - 3; ++i) {
        std::snprintf(theLine, sizeof theLine, "host%d A 10.%d.%d.%d\n", i, (i >> 16) & 255, (i >> 8) & 255, i & 255);
        theText += theLine;
    }
    return theText;
}

long residentKb(pid_t inPid) {
    std::ifstream theStatus("/proc/" + std::to_string(inPid) + "/status");
    for (std::string theLine; std::getline(theStatus, theLine);)
        if (theLine.rfind("VmRSS:", 0) == 0) return std::stol(theLine.substr(6));
    return -1;
}

struct Burst {
    const char* itsName;
    // Seconds the client reads nothing after posting the commands (0: it reads at once).
    double itsUnreadSeconds;
};

class tyReplyMemory : public ::testing::TestWithParam<Burst> {};

TEST_P(tyReplyMemory, BurstOfLargeGetZoneIsBoundedAndGivenBack) {
    TempDir theZones;
    const std::string theFile = theZones.file("db.big.test");
    writeFile(theFile, bigZone());
    // Under AddressSanitizer freed memory waits in a quarantine that would count as resident;
    // the option is read by nothing else.
    const char* theAsan = std::getenv("ASAN_OPTIONS");
    TestDaemonRun theDaemon(
        json{{"zoneWork", true}, {"zones", {{{"name", "big.test"}, {"file", theFile}}}}}, {},
        {{"ASAN_OPTIONS", std::string(theAsan ? theAsan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}});
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();
    const pid_t thePid = theDaemon.process().pid();

    const std::string theSteps = theDaemon.dir().file("burst.json");
    const json theGetZone = {{"serverID", 1}, {"zone", zoneID("big.test")}, {"wins", false}};
    writeFile(theSteps, json::array({"GetZone", theGetZone}).dump());
    // Encrypted and compressed, as the central server's connections are: the replies then leave
    // more slowly than they are built.
    const std::string theArguments = "--count " + std::to_string(kCommands) +
                                     " --wait " + std::to_string(GetParam().itsUnreadSeconds) + " --pid " +
                                     std::to_string(thePid) + " --steps @" + shellQuote(theSteps);
    const json theOut = runProtocolClient("replies", theDaemon.port(), theArguments);
    ASSERT_FALSE(theOut.contains("exception")) << theOut.dump();
    ASSERT_EQ(theOut["login"], 0) << theOut.dump();
    ASSERT_EQ(theOut["reference_error"], 0) << theOut.dump();
    EXPECT_GT(theOut["reference_size"].get<long>(), 5000000) << theOut.dump();
    // Every command answered, none refused, each reply the one the command gets alone.
    EXPECT_EQ(theOut["replies"], kCommands) << theOut.dump();
    EXPECT_EQ(theOut["errors"], json::array()) << theOut.dump();
    EXPECT_EQ(theOut["mismatches"], 0) << theOut.dump();
    EXPECT_EQ(theOut["other_error"], 0) << theOut.dump();
    EXPECT_LT(theOut["other_seconds"].get<double>(), 1.0) << theOut.dump();

    const long theBefore = theOut["rss_before_kb"];
    EXPECT_LE(theOut["rss_peak_kb"].get<long>(), theBefore + kBoundKb + kMarginKb) << theOut.dump();
    // The connection is closed: what the burst took goes back to the system.
    const long theTarget = std::max(2 * theBefore, theBefore + 50L * 1024);
    long theAfter = 0;
    EXPECT_TRUE(waitUntil([&] { return (theAfter = residentKb(thePid)) <= theTarget; }, 10000))
        << "resident " << theAfter << " KiB, " << theBefore << " KiB before the burst; " << theOut.dump();
    EXPECT_EQ(theDaemon.stop(), 0) << theDaemon.log();
}

INSTANTIATE_TEST_SUITE_P(Clients, tyReplyMemory,
                         ::testing::Values(Burst{"Reading", 0}, Burst{"NotReading", 4}),
                         [](const auto& inInfo) { return std::string(inInfo.param.itsName); });

}  // namespace
