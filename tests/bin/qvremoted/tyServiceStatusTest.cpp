// The service commands: the NS probe against the DNS stand-in and against named on port 53 of a
// private network namespace (the runner re-executes this binary there), service control and the
// probe of an unregistered server.

#include "tyControllerTestSupport.h"

#include "commands/tyNResServiceCommands.h"

#include "dns/qvZoneTransferrer.h"
#include "foundation/qvException.h"
#include "foundation/qvTimer.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "settings/orvoDNSNetForms.h"
#include "support/qvLogCapture.h"
#include "support/qvNamedFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace qvtest;

namespace {

// The reader is built from the bytes and length the test's writer holds, so the command parses
// exactly the fields written there, in that order. The command's return value is passed on as it
// is, and an exception from execute() goes through to the caller, which the test of the unknown ID
// relies on.
std::uint16_t run(qvThreadedNetResponse& ioCommand, const qvDynamicNetWriter& inRequest) {
    qvNetReader theReader(inRequest.data(), inRequest.length());
    return ioCommand.execute(theReader);
}

// theInfo has to be a named variable: its serverID is read after addServer() has returned, and
// that value is what the tests send as the server's ID in their requests.
std::uint32_t addServer(std::int32_t inType, const std::string& inName) {
    tyServerInfo theInfo = serverInfo(inType, inName);
    tyServerController::instance().addServer(theInfo);
    return theInfo.serverID;
}

// The request is the bare server ID and the reply a single signed 32-bit status. The check for
// remaining bytes makes a reply with an extra field fail here rather than go unnoticed in the
// callers.
std::int32_t serviceStatus(std::uint32_t inID) {
    tyNResGetServiceStatus theCommand;
    qvDynamicNetWriter theRequest;
    theRequest.writeUInt32(inID);
    EXPECT_EQ(run(theCommand, theRequest), 0);
    qvNetReader theReply(theCommand.writer().data(), theCommand.writer().length());
    const std::int32_t theStatus = theReply.readInt32();
    EXPECT_EQ(theReply.remaining(), 0u);
    return theStatus;
}

const char* const kAssumedAlive = "Assumed alive, but might be incorrectly configured";
const char* const kZoneUnanswered = "failed to answer a non-recursive NS query for random zone";
// The two failure texts do not overlap: the other one reads "random zone", this one "for zone:".
// One logged line is therefore counted under one of them, and their counts can be added up.
const char* const kHealthUnanswered = "failed to answer a NS query for zone:";

// One journal and one behaviour are shared by the delegates of all four types, so a status set
// through itsBehaviour after a server was added still reaches its delegate. The tests construct
// this before they add servers, so that the creators are in place by then.
struct Registered {
    std::shared_ptr<DelegateJournal> itsJournal = std::make_shared<DelegateJournal>();
    std::shared_ptr<DelegateBehaviour> itsBehaviour = std::make_shared<DelegateBehaviour>();
    Registered() {
        for (std::int32_t theType : {2, 5, 6, 7})
            tyServerController::instance().setDelegateCreator(theType, testDelegateCreator(itsJournal, itsBehaviour));
    }
};

}  // namespace

TEST(tyServiceCommands, ControlAndTheProbeOfAnUnregisteredServer) {
    TestDaemon::get().setPreferences({});
    Registered theServers;
    const std::uint32_t theID = addServer(6, "service-account");

    tyNResSetServiceStatus theSet;
    qvDynamicNetWriter theRequest;
    theRequest.writeUInt32(theID);
    theRequest.writeUInt32(2);
    {
        LogCapture theLog;
        EXPECT_EQ(run(theSet, theRequest), 0);
        EXPECT_TRUE(theLog->contains("SetServiceStatus: Request from [].")) << theLog->all();
    }
    EXPECT_EQ(theSet.writer().length(), 0u);
    // The reply is empty, so the journal is what shows that the second request field, 2, reached
    // the delegate of this server, and that it did so once.
    EXPECT_EQ(theServers.itsJournal->count("setServiceStatus 2@" + std::to_string(theID)), 1u);

    // A delegate's status other than "runs" is relayed unprobed; signed on the wire.
    theServers.itsBehaviour->serviceStatus = -3;
    // The helper reads with readInt32(); the same 32 bits taken as unsigned would be 4294967293.
    EXPECT_EQ(serviceStatus(theID), -3);
    theServers.itsBehaviour->serviceStatus = 1;
    EXPECT_EQ(serviceStatus(theID), 1) << "a cloud server is never probed";

    // The unary plus turns each lambda into a plain function pointer. Both then have the same
    // type, which the braced list needs; two closures would have two types and the loop would not
    // compile.
    for (const auto& theMake : {+[] { return static_cast<qvThreadedNetResponse*>(new tyNResGetServiceStatus); },
                                +[] { return static_cast<qvThreadedNetResponse*>(new tyNResSetServiceStatus); }}) {
        std::unique_ptr<qvThreadedNetResponse> theCommand(theMake());
        qvDynamicNetWriter theUnknown;
        theUnknown.writeUInt32(999999);
        theUnknown.writeUInt32(1);
        try {
            run(*theCommand, theUnknown);
            ADD_FAILURE() << theCommand->getName();
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), 288);
        }
    }

    // The probe of an unregistered server: the default descriptor, status 0xFFFFFFFF, 1281.
    tyNResProbeDNSServer theProbe;
    qvDynamicNetWriter theProbeRequest;
    theProbeRequest.writeString("ns1.example.com");
    EXPECT_EQ(run(theProbe, theProbeRequest), 1281);
    // The expected reply is put together with the same writer type and compared as hex, so a field
    // that is missing, added or of another width shows. The command returns 1281 and still fills
    // in this reply.
    qvDynamicNetWriter theExpected;
    theExpected << tyServerInfo();
    theExpected.writeUInt32(0xFFFFFFFFu);
    EXPECT_EQ(hexOf(theProbe.writer()), hexOf(theExpected));
}

TEST(tyServiceCommands, TheProbeCountsEveryDNSAnswerAsAlive) {
    TempDir theDir;
    BackgroundProcess theStandIn;
    const std::string theOutput = theDir.file("standin.out");
    ASSERT_TRUE(theStandIn.start({systemPython(), std::string(QV_SOURCE_DIR) + "/tests/support/dns_standin.py", "serve",
                                  "k.", "hmac-sha256", "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY="},
                                 theOutput));
    // Waiting for the line feed, not just for some output, keeps a half-written port number from
    // being parsed: "53" could be the start of "53124".
    ASSERT_TRUE(waitUntil([&] { return readIfExists(theOutput).find('\n') != std::string::npos; }, 20000));
    const std::uint16_t thePort = static_cast<std::uint16_t>(std::stoi(readIfExists(theOutput)));

    // "alive" is what the probe returns, "assumed" whether it also logs that the server may be
    // badly configured. A refusal or a truncated answer still proves that something answers, so
    // both fields are true there.
    struct Case {
        const char* zone;
        bool alive;
        bool assumed;
    };
    const Case theCases[] = {
        {"refused.test.", true, true},  // the stand-in's default answer: REFUSED
        {"tc.test.", true, true},       // truncated
        {"silent.test.", false, false},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.zone);
        qvZoneTransferrer theTransferrer(qvIPv6("127.0.0.1"), thePort, 300);
        LogCapture theLog;
        EXPECT_EQ(tyNResGetServiceStatus::probeService(theTransferrer, theCase.zone, false), theCase.alive);
        EXPECT_EQ(theLog->count(kAssumedAlive), theCase.assumed ? 1u : 0u) << theLog->all();
        if (theCase.assumed) EXPECT_EQ(theLog->severityOf(kAssumedAlive), qvLevelToSeverity(6));
    }
    // Nothing behind the port: no answer at once.
    qvZoneTransferrer theNobody(qvIPv6("127.0.0.1"), freePort(), 10000);
    // A probe that waited out its limit of 10000 would return false as well, so the time taken is
    // what shows that a port without a listener ends the probe early.
    const qvTimer theTimer;
    EXPECT_FALSE(tyNResGetServiceStatus::probeService(theNobody, "example.test.", false));
    EXPECT_LT(theTimer.elapsed(), 10000u);
}

// ---- against named on port 53 ------------------------------------------------------------------

TEST(tyServiceStatus, PrivateNetworkSuites) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private network namespace needs root";
    char theSelf[4096] = {};
    // readlink() does not terminate its result. The buffer is zeroed and one byte is held back, so
    // theSelf is a valid string even when the path fills it.
    const ssize_t theLength = ::readlink("/proc/self/exe", theSelf, sizeof theSelf - 1);
    ASSERT_GT(theLength, 0);
    // A new network namespace starts with its loopback interface down, so it is brought up before
    // the tests run. The variable is what the child test looks for, and the timeout ends a child
    // that hangs.
    const std::string theCommand = "timeout 240 unshare -n sh -c 'ip link set lo up && exec env QV_SERVICE_NETWORK=1 " +
                                   std::string(theSelf) + " --gtest_filter=tyServiceStatusChild.*' 2>&1";
    int theStatus = -1;
    const std::string theOutput = runCommand(theCommand, &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput;
    // A skipped test also leaves gtest with exit status 0, so the status alone does not show that
    // the child test ran.
    EXPECT_EQ(theOutput.find("[  SKIPPED ]"), std::string::npos) << theOutput;
    EXPECT_NE(theOutput.find("[  PASSED  ]"), std::string::npos) << theOutput;
}

TEST(tyServiceStatusChild, TheProbeDecidesWhetherARunningServerAnswers) {
    if (!std::getenv("QV_SERVICE_NETWORK")) GTEST_FAIL() << "runs only inside tyServiceStatus.PrivateNetworkSuites";
    NamedServer theNamed;
    // The command under test is given a server ID and no port, so named has to listen on the
    // standard DNS port. That is why this runs in a namespace of its own.
    theNamed.usePort(53);
    theNamed.addZone({"served.test.",
                      "$TTL 3600\n@ IN SOA ns1.served.test. hostmaster.served.test. 1 3600 600 86400 300\n"
                      "@ IN NS ns1\nns1 IN A 192.0.2.1\n",
                      "any;", ""});
    std::string theError;
    ASSERT_TRUE(theNamed.start(&theError)) << theError;

    Registered theServers;
    const std::uint32_t theLocal = addServer(2, "local");
    const std::uint32_t theGeneric = addServer(5, "generic");
    const std::uint32_t theCloud = addServer(7, "route53-account");
    auto theDelegate = std::dynamic_pointer_cast<TestDelegate>(tyServerController::instance().getDelegate(theLocal));
    ASSERT_TRUE(theDelegate);
    const auto zones = [](std::initializer_list<const char*> inNames) {
        std::vector<tyZone> theZones;
        for (const char* theName : inNames) {
            tyZone theZone;
            theZone.setZoneID(qvZoneIdentifier("", theName, "", ""));
            theZone.setZoneType(1);
            theZones.push_back(theZone);
        }
        return theZones;
    };

    struct Case {
        const char* what;
        bool namedRuns;
        std::int32_t delegateStatus;
        std::vector<tyZone> zones;
        std::map<std::string, std::string> preferences;
        std::uint32_t server;
        std::int32_t status;
        std::vector<std::string> lines;    // at level 1
        bool assumedAlive;
    };
    const std::string theRefusedLine =
        "Server listening on \"127.0.0.1\" failed to answer a non-recursive NS query for random zone : "
        "\"unserved.test.\".";
    // The cases show the order of the probe: a zone of the server first, then the zone from the
    // preferences, or the root zone "." when none is set. "health.test" is logged as
    // "health.test.", so the name is made absolute. A delegate status of 2 is returned without
    // either query.
    const Case theCases[] = {
        {"served zone", true, 1, zones({"served.test"}), {}, theLocal, 1, {}, false},
        {"zone refused", true, 1, zones({"unserved.test."}), {}, theLocal, 1, {}, true},
        {"no zones: the health-check zone", true, 1, zones({}), {{"ServiceHealthCheckZone", "served.test"}}, theLocal,
         1, {}, false},
        {"delegate says stopped", true, 2, zones({"served.test."}), {}, theLocal, 2, {}, false},
        {"nothing answers", false, 1, zones({"unserved.test."}), {{"ServiceHealthCheckZone", "health.test"}}, theLocal,
         2,
         {theRefusedLine,
          "Server listening on \"127.0.0.1\" failed to answer a NS query for zone: \"health.test.\". Assumed to be "
          "offline."},
         false},
        {"nothing answers, no zones, the root zone", false, 1, zones({}), {}, theLocal, 2,
         {"Server listening on \"127.0.0.1\" failed to answer a NS query for zone: \".\". Assumed to be offline."},
         false},
        {"Generic is never probed", false, 1, zones({}), {}, theGeneric, 1, {}, false},
        {"Route 53 is never probed", false, 1, zones({}), {}, theCloud, 1, {}, false},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        // named is not started again, so the cases that need it have to stand before those that do
        // not. stop() is called again for each later case and has to accept a server that is
        // already stopped.
        if (!theCase.namedRuns) theNamed.stop();
        theServers.itsBehaviour->serviceStatus = theCase.delegateStatus;
        // The delegate is shared by the cases. Those without zones rely on an empty list taking
        // away the zones the case before had merged in.
        theDelegate->mergeNewZoneList(theCase.zones, true);
        TestDaemon::get().setPreferences(theCase.preferences);
        LogCapture theLog;
        const qvTimer theTimer;
        EXPECT_EQ(serviceStatus(theCase.server), theCase.status) << theLog->all();
        if (!theCase.namedRuns) EXPECT_LT(theTimer.elapsed(), 10000u) << "a refused port must not wait";
        // Both kinds of failure line are counted and compared with the number expected, so an
        // extra line fails the case too. "nothing answers" has two, one per query; with no zones
        // there is just the one for the root zone.
        std::size_t theFailures = theLog->count(kZoneUnanswered) + theLog->count(kHealthUnanswered);
        EXPECT_EQ(theFailures, theCase.lines.size()) << theLog->all();
        for (const std::string& theLine : theCase.lines)
            EXPECT_EQ(theLog->severityOf(theLine), qvLevelToSeverity(1)) << theLine << "\n" << theLog->all();
        EXPECT_EQ(theLog->contains(kAssumedAlive), theCase.assumedAlive) << theLog->all();
    }
}
