// The DNS daemon under everything that once raced in it at once, through its socket: Logins that
// wait out the failed-Login delay and are closed meanwhile, connections pushed out by the budget
// before Login, short threaded commands on reused threads with cancels, and mutated frames after
// Login. Run under the sanitizer trees too: a report there ends the daemon with a non-zero code.

#include "qvDaemonTestSupport.h"
#include "support/qvClientRunner.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qvtest;
using nlohmann::json;

namespace {

TEST(DaemonStress, LoginWaitsEvictionsReusedThreadsAndMutatedFramesAtOnce) {
    TempDir theDir;
    const std::uint16_t thePort = freePort();
    const std::string theData = theDir.file("data");
    std::filesystem::create_directories(theData);
    std::filesystem::create_directories(theDir.file("root"));
    // A small budget before Login, so that the connections that never log in push others out,
    // and a short failed-Login delay, so that Logins wait often without the run taking long.
    writeFile(theData + "/preferences.cfg",
              preferenceFile({{"MaxConnectionsBeforeLogin", "4"}, {"FailedLoginDelay", "100"}}));
    ChildProcess theDaemon(daemonBinary("qvremoted"),
                           {"-f", "-4", "-d", theData, "-p", std::to_string(thePort), "-ll", "2"}, theDir.str(),
                           {{"VELMORA_DATA_ROOT", theDir.file("root")}});
    ASSERT_TRUE(theDaemon.waitForErr("Listening started on port [" + std::to_string(thePort) + "]."))
        << theDaemon.err();

    const json theResult =
        runProtocolClient("stress", thePort, "--wait 8 --rounds 1500 --count 6 --seed 7 --delay 0.1 --fingerprint central-s");
    ASSERT_FALSE(theResult.contains("exception")) << theResult.dump() << theDaemon.err();
    ASSERT_EQ(theResult["claim"], 0) << theResult.dump();
    EXPECT_TRUE(theResult["errors"].empty()) << theResult.dump();
    // Every command that no mutation touched was answered with its own echo, whatever thread ran it.
    EXPECT_TRUE(theResult["mismatches"].empty()) << theResult.dump();
    EXPECT_EQ(theResult["unexpected_closes"], 0) << theResult.dump();
    // Each ingredient was there: without them the run proves nothing.
    EXPECT_GE(theResult["echoed"].get<int>(), 200) << theResult.dump();
    EXPECT_GE(theResult["cancels"].get<int>(), 20) << theResult.dump();
    EXPECT_GE(theResult["mutated"].get<int>(), 100) << theResult.dump();
    EXPECT_GE(theResult["broken"].get<int>(), 5) << theResult.dump();
    EXPECT_GE(theResult["delayed_logins"].get<int>(), 1) << theResult.dump();
    EXPECT_GE(theResult["cut_logins"].get<int>() + theResult["abandoned_logins"].get<int>(), 1) << theResult.dump();
    EXPECT_GE(theResult["evicted"].get<int>(), 1) << theResult.dump();

    // Still serving, and ending cleanly: a sanitizer's report would make the exit code non-zero.
    const json theAfter =
        runProtocolClient("session", thePort, "--fingerprint central-s --steps " + shellQuote(R"([["test", 3, true]])"));
    ASSERT_TRUE(theAfter.contains("steps") && theAfter["steps"].size() == 1) << theAfter.dump() << theDaemon.err();
    EXPECT_EQ(theAfter["steps"][0]["error"], 0) << theAfter.dump();
    theDaemon.signal(SIGTERM);
    EXPECT_EQ(theDaemon.waitExit(60000), 0) << theDaemon.err();
    EXPECT_EQ(theDaemon.err().find("Sanitizer"), std::string::npos) << theDaemon.err();
}

}  // namespace
