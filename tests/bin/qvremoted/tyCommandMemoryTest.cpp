// What commands hold while they run, through the real qvremoted on the Generic road, whose
// GetZone holds far more while it runs (the script's answer, its document, the records) than its
// reply: many large GetZone posted at once on several connections, some of which never read, or
// on one. Their peak stays within "MaxTotalReplySize" and a margin, every reply read is the one
// the command gets alone, and a further client is served at once meanwhile.

#include "tyTestDaemonRun.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using json = nlohmann::json;
using namespace qvtest;

#ifdef __SANITIZE_ADDRESS__
// The sanitizer's own memory per block is counted nowhere: smaller, and the bounds with it.
constexpr int kRecords = 8000;
constexpr long kTotalMiB = 96;
#else
constexpr int kRecords = 20000;
constexpr long kTotalMiB = 256;
#endif
// Beyond what is counted: the heap's free pieces, thread stacks, the allocator's slack.
constexpr long kMarginMiB = 100;

struct Load {
    const char* itsName;
    int itsConnections;
    int itsUnread;
    int itsCount;
};

class tyCommandMemory : public ::testing::TestWithParam<Load> {};

TEST_P(tyCommandMemory, LargeGenericGetZoneBurstsStayBounded) {
    const Load& theLoad = GetParam();
    const char* theAsan = std::getenv("ASAN_OPTIONS");
    TestDaemonRun theDaemon(
        json::object(), {},
        {{"ASAN_OPTIONS", std::string(theAsan ? theAsan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}});
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();
    const std::string theState = theDaemon.dir().file("state.json");
    writeFile(theState,
              json{{"serviceStatus", "running"},
                   {"zones", json::array()},
                   {"zoneSizes", {{"big.test.", kRecords}, {"small.test.", 5}}}}
                  .dump());
    writeFile(theDaemon.data() + "/preferences.cfg",
              "<GenericDNSScript value=\"" + std::string(systemPython()) + " " + QV_SOURCE_DIR +
                  "/tests/support/generic_dns_script.py " + theState + "\" />\n<MaxTotalReplySize value=\"" +
                  std::to_string(kTotalMiB << 20) + "\" />\n");
    const json theAdded = theDaemon.call("AddDNSServer", {{"server", serverInfo(5, "gen")}});
    ASSERT_EQ(theAdded["error"], 0) << theAdded.dump();
    const int theID = theAdded["reply"]["server"]["serverID"];

    const long theBefore = [&] {
        std::ifstream theStatus("/proc/" + std::to_string(theDaemon.process().pid()) + "/status");
        for (std::string theLine; std::getline(theStatus, theLine);)
            if (theLine.rfind("VmRSS:", 0) == 0) return std::stol(theLine.substr(6));
        return 0L;
    }();
    const long theBoundKb = theBefore + (kTotalMiB + kMarginMiB) * 1024;
    const std::string theSteps = theDaemon.dir().file("steps.json");
    const auto getZone = [&](const char* inZone) {
        return json::array({"GetZone", {{"serverID", theID}, {"zone", zoneID(inZone)}, {"wins", false}}});
    };
    writeFile(theSteps, json{{"large", getZone("big.test.")}, {"small", getZone("small.test.")}}.dump());
    // Past the bound the client closes its connections at once: the rest would take gigabytes.
    const json theOut = runProtocolClient(
        "admission", theDaemon.port(),
        "--connections " + std::to_string(theLoad.itsConnections) + " --unread " + std::to_string(theLoad.itsUnread) +
            " --count " + std::to_string(theLoad.itsCount) + " --pid " + std::to_string(theDaemon.process().pid()) +
            " --limit-kb " + std::to_string(theBoundKb) + " --steps @" + shellQuote(theSteps));
    ASSERT_FALSE(theOut.contains("exception")) << theOut.dump();
    ASSERT_EQ(theOut["reference_error"], 0) << theOut.dump();
    ASSERT_EQ(theOut["small_error"], 0) << theOut.dump();
    EXPECT_GT(theOut["reference_size"].get<long>(), kRecords * 20) << theOut.dump();

    EXPECT_FALSE(theOut["over_limit"].get<bool>()) << theOut.dump();
    EXPECT_LE(theOut["rss_peak_kb"].get<long>(), theBoundKb) << theOut.dump();
    // Every reply read is whole and right; none refused.
    EXPECT_EQ(theOut["replies"], (theLoad.itsConnections - theLoad.itsUnread) * theLoad.itsCount) << theOut.dump();
    EXPECT_EQ(theOut["errors"], json::array()) << theOut.dump();
    EXPECT_EQ(theOut["mismatches"], 0) << theOut.dump();
    // The other client is not held up by the burst.
    EXPECT_EQ(theOut["test_error"], 0) << theOut.dump();
    EXPECT_LT(theOut["test_seconds"].get<double>(), 1.0) << theOut.dump();
    EXPECT_FALSE(theOut["small_mismatch"].get<bool>()) << theOut.dump();
    // Not queued behind the burst. The margin is for the machine, not the daemon: under a loaded
    // test run the script that answers it takes a second or more to start, beside the burst's.
    EXPECT_LT(theOut["small_seconds"].get<double>(), 2 * theOut["small_alone_seconds"].get<double>() + 2.5)
        << theOut.dump();
    EXPECT_EQ(theDaemon.stop(), 0) << theDaemon.log();
}

INSTANTIATE_TEST_SUITE_P(Loads, tyCommandMemory,
                         ::testing::Values(Load{"EightConnectionsFourNotReading", 8, 4, 20},
                                           Load{"OneConnection", 1, 0, 60}),
                         [](const auto& inInfo) { return std::string(inInfo.param.itsName); });

// Round after round of mixed commands: GetZone of zones of 1 to 9,000 records, of a zone whose
// script sleeps (cancelled at once), of a zone that does not exist, echoes of 0 to 70 kB. The
// memory the daemon holds once a round's connections have gone comes back: it does not grow
// from one round to the next, and no cancelled command's script is left running. The daemon runs
// as on a machine of 64 cores, whose allocator would make an arena for each of hundreds of
// commands at once and keep every one, and as many commands as that are in flight.
TEST(tyCommandMemoryRounds, IdleMemoryComesBackRoundAfterRound) {
    const char* theAsan = std::getenv("ASAN_OPTIONS");
    TestDaemonRun theDaemon(
        json::object(), {},
        {{"ASAN_OPTIONS", std::string(theAsan ? theAsan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"},
         {"GLIBC_TUNABLES", "glibc.malloc.arena_max=512"}});
    ASSERT_TRUE(theDaemon.waitListening()) << theDaemon.log();
    const std::string theState = theDaemon.dir().file("state.json");
    const int theSizes[] = {1, 10, 120, 700, 1500, 2500, 4000, 5500, 7000, 9000};
    json theZoneSizes = json::object();
    json theZones = json::array();
    const auto getZone = [](int inServer, const std::string& inZone) {
        return json::array({"GetZone", {{"serverID", inServer}, {"zone", zoneID(inZone)}, {"wins", false}}});
    };
    for (const int theSize : theSizes) theZoneSizes["z" + std::to_string(theSize) + ".test."] = theSize;
    // A zone nobody serves: the script asks a port where nothing listens.
    writeFile(theState, json{{"serviceStatus", "running"},
                             {"zones", json::array()},
                             {"port", freePort()},
                             {"zoneSizes", theZoneSizes},
                             {"sleepZones", {"sleep.test."}},
                             {"sleepSeconds", 60}}
                            .dump());
    writeFile(theDaemon.data() + "/preferences.cfg", "<GenericDNSScript value=\"" + std::string(systemPython()) +
                                                         " " + QV_SOURCE_DIR + "/tests/support/generic_dns_script.py " +
                                                         theState + "\" />\n");
    const json theAdded = theDaemon.call("AddDNSServer", {{"server", serverInfo(5, "gen")}});
    ASSERT_EQ(theAdded["error"], 0) << theAdded.dump();
    const int theID = theAdded["reply"]["server"]["serverID"];
    for (const auto& [theZone, theSize] : theZoneSizes.items()) theZones.push_back(getZone(theID, theZone));
    const std::string theSteps = theDaemon.dir().file("steps.json");
    writeFile(theSteps, json{{"zones", theZones},
                             {"sleeping", json::array({getZone(theID, "sleep.test.")})},
                             {"missing", json::array({getZone(theID, "missing.test.")})}}
                            .dump());
    const json theOut = runProtocolClient("rounds", theDaemon.port(),
                                          "--connections 64 --count 8 --rounds 5 --pid " +
                                              std::to_string(theDaemon.process().pid()) + " --steps @" +
                                              shellQuote(theSteps));
    ASSERT_FALSE(theOut.contains("exception")) << theOut.dump();
    EXPECT_EQ(theOut["errors"], json::array()) << theOut.dump();
    const json& theIdle = theOut["idle_kb"];
    ASSERT_EQ(theIdle.size(), 6u) << theOut.dump();
    const long theStart = theIdle[0];
    // AddressSanitizer's allocator keeps what is freed in caches of its own, whatever the
    // quarantine: resident memory says nothing of what the daemon holds there.
#if !defined(__SANITIZE_ADDRESS__)
    for (std::size_t i = 1; i < theIdle.size(); ++i)
        EXPECT_LE(theIdle[i].get<long>(), theStart + 50L * 1024) << "round " << i << ": " << theOut.dump();
    EXPECT_LE(theIdle[5].get<long>(), theIdle[1].get<long>() + 10L * 1024) << theOut.dump();
#else
    (void)theStart;
#endif
    EXPECT_EQ(theOut["children"], json::array({0, 0, 0, 0, 0, 0})) << theOut.dump();
    EXPECT_EQ(theDaemon.stop(), 0) << theDaemon.log();
}

}  // namespace
