// A remote Kea server registered through the real qvdhcpremoted: the Control Agent listens in a
// private network namespace of its own, the daemon runs in another one joined to it by a veth
// pair, and finds the agent's name in a test /etc/hosts mounted for the daemon alone.
#include "lib/server/qvDaemonTestSupport.h"
#include "runtime/qvExec.h"
#include "support/qvKeaFixture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace {

using json = nlohmann::json;

const std::string kProgram = qvtest::daemonBinary("qvdhcpremoted");
constexpr const char* kAgentAddress = "10.78.0.2";
constexpr const char* kDaemonAddress = "10.78.0.1";
constexpr const char* kAgentName = "kea-remote.test";

// Two network namespaces, each held by a sleeping process, joined by the veth pair qk0 (agent
// side, 10.78.0.2) and qk1 (daemon side, 10.78.0.1).
class TwoNetworks {
public:
    // The order is fixed: start both holders, wait for their namespaces, move qk1 across, then
    // give it an address and wait for the link. outReason is written only on failure, and the
    // caller prints it with its assertion.
    bool start(const std::string& inDirectory, std::string& outReason) {
        // Both ends of the pair are made on the agent side, and qk1 is moved later. The exec chain
        // matters: unshare, the shell and sleep are one process, so the pid held here goes on
        // naming the namespace. The sleep also limits how long a leftover holder can live, to 3600
        // seconds.
        const std::string theAgentSetup =
            "ip link set lo up && ip link add qk0 type veth peer name qk1 && ip addr add " + std::string(kAgentAddress) +
            "/24 dev qk0 && ip link set qk0 up && exec sleep 3600";
        if (!itsAgentSide.start({"/usr/bin/unshare", "--net", "/bin/sh", "-c", theAgentSetup}, inDirectory + "/a.log") ||
            !itsDaemonSide.start({"/usr/bin/unshare", "--net", "/bin/sh", "-c", "ip link set lo up && exec sleep 3600"},
                                 inDirectory + "/b.log")) {
            outReason = "unshare could not be started";
            return false;
        }
        // A holder's pid names its namespace only once unshare has run: moving the link to the
        // daemon side before that would move it into this test's own namespace.
        if (!qvtest::waitForOwnNetwork(itsAgentSide.pid()) || !qvtest::waitForOwnNetwork(itsDaemonSide.pid())) {
            outReason = "the namespaces were not made";
            return false;
        }
        // A namespace of its own does not mean that the holder's shell has already created qk1, so
        // the move is retried until it works, with pauses that add up to 10 seconds (200 times 50
        // ms). If it never works, the next command fails because qk1 is missing on the daemon
        // side, and that failure is the one reported.
        for (int i = 0; i < 200; ++i) {
            int theStatus = -1;
            qvtest::runCommand(enter(itsAgentSide) + " ip link set qk1 netns " + std::to_string(itsDaemonSide.pid()) +
                                   " 2>&1",
                               &theStatus);
            if (theStatus == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        int theStatus = -1;
        // The address is set after the move because an interface loses its addresses when it
        // changes namespace. A veth end is UP only when its peer is up too, and the agent side
        // raises qk0 after giving it 10.78.0.2. Waiting for UP here, up to 100 times 0.1 s,
        // therefore also ensures that the agent has an address to listen on.
        const std::string theOutput = qvtest::runCommand(
            enter(itsDaemonSide) + " sh -c 'ip addr add " + kDaemonAddress +
                "/24 dev qk1 && ip link set qk1 up && for i in $(seq 100); do ip -o link show qk1 | grep -q \"state UP\" "
                "&& exit 0; sleep 0.1; done; exit 1' 2>&1",
            &theStatus);
        if (theStatus != 0) outReason = "the veth pair did not come up: " + theOutput;
        return theStatus == 0;
    }
    std::string agentPid() const { return std::to_string(itsAgentSide.pid()); }
    std::string daemonNetwork() const { return "--net=/proc/" + std::to_string(itsDaemonSide.pid()) + "/ns/net"; }

private:
    // Only the network namespace is entered. Files, programs and /etc/hosts stay those of the
    // caller.
    static std::string enter(const qvtest::BackgroundProcess& inHolder) {
        return "nsenter --net=/proc/" + std::to_string(inHolder.pid()) + "/ns/net";
    }
    // The two holders keep the namespaces alive, so this object has to outlive the agent and the
    // daemon that are placed in them.
    qvtest::BackgroundProcess itsAgentSide;
    qvtest::BackgroundProcess itsDaemonSide;
};

json step(const std::string& inCommand, const json& inArgs = json::object()) {
    return {{"command", inCommand}, {"args", inArgs}};
}

// The "local" value of false selects the remote wording of the failure that the test expects.
// text1 and text2 carry the user name and password for the agent. The id given here is not used
// afterwards: the test takes the id from the daemon's reply.
json remoteRecord(const std::string& inUser, const std::string& inPassword) {
    // No address: the agent is reached by the record's name alone.
    return {{"id", 0xFFFFFFFFu}, {"name", kAgentName}, {"address", "0.0.0.0"}, {"local", false},
            {"versionText", ""}, {"serverType", 4},  {"serverSubType", 50},       {"cloudType", 0},
            {"manageIPv6", false}, {"value1", 0},    {"value2", 0},               {"text1", inUser},
            {"text2", inPassword}, {"text3", ""},    {"text4", ""},               {"running", false}};
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string& inText, const std::string& inPart) {
    std::size_t theCount = 0;
    for (auto i = inText.find(inPart); i != std::string::npos; i = inText.find(inPart, i + 1)) ++theCount;
    return theCount;
}

TEST(rkKeaRemoteDaemon, RegistersAnAgentOnAnotherHostByName) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    const std::string kUser = "kea-admin";
    const std::string kPassword = "Remote-pw-never-logged-9c";
    const std::string kWrongPassword = "Wrong-pw-never-logged-3x";
    qvtest::TempDir theDir;
    TwoNetworks theNetworks;
    std::string theReason;
    // The networks come first because the agent is told to listen on an address that exists only
    // inside the agent side's namespace.
    ASSERT_TRUE(theNetworks.start(theDir.str(), theReason)) << theReason;

    // The DHCP server itself is not put into either namespace. The agent reaches it through a
    // socket path in the file system, which a separate network namespace does not hide.
    qvtest::KeaServer theKea{4};
    std::string theError;
    ASSERT_TRUE(theKea.start(&theError)) << theError;
    qvtest::KeaAgent theAgent;
    theAgent.addService(4, theKea.socketPath());
    theAgent.addClient(kUser, kPassword);
    theAgent.listenIn(theNetworks.agentPid(), kAgentAddress);
    ASSERT_TRUE(theAgent.start(&theError)) << theError;

    std::filesystem::create_directories(theDir.file("data"));
    qvtest::writeFile(theDir.file("data/preferences.cfg"),
                      qvtest::preferenceFile({{"keaControlAgentPort", std::to_string(theAgent.port())}}));
    qvtest::writeFile(theDir.file("hosts"), std::string("127.0.0.1 localhost\n") + kAgentAddress + " " + kAgentName + "\n");
    const std::uint16_t thePort = qvtest::freePort();
    // The bind mount happens inside the mount namespace that unshare -m makes, so the host's own
    // /etc/hosts is untouched. nsenter then changes the network alone and keeps that mount.
    // Because each stage execs the next, the process started below becomes the daemon, and the
    // later SIGTERM and exit code are the daemon's own.
    std::string theCommand = "mount --bind " + qvExec::quoteArgument(theDir.file("hosts")) + " /etc/hosts && exec nsenter " +
                             theNetworks.daemonNetwork();
    for (const std::string& theArgument :
         {kProgram, std::string("-f"), std::string("-4"), std::string("-p"), std::to_string(thePort), std::string("-ll"),
          std::string("7"), std::string("-d"), theDir.file("data"), std::string("-c"), theDir.file("dhcpd.conf"),
          std::string("-e"), theDir.file("dhcpd.leases"), std::string("-r"), theDir.file("restart.sh")})
        theCommand += " " + qvExec::quoteArgument(theArgument);
    auto theDaemon = std::make_unique<qvtest::ChildProcess>(
        "/usr/bin/unshare", std::vector<std::string>{"-m", "/bin/sh", "-c", theCommand}, theDir.str(),
        std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", theDir.file("root")}});
    ASSERT_TRUE(theDaemon->waitForErr("Listening started on port [" + std::to_string(thePort) + "].", 20000))
        << theDaemon->err();

    int theSessions = 0;
    // Runs one client session from the daemon's network namespace, where the port can be reached,
    // and returns its list of step replies. Each call writes a numbered steps file, so a second
    // session does not overwrite the first one's input.
    const auto replies = [&](const json& inSteps) {
        const std::string theFile = theDir.file("steps-" + std::to_string(theSessions++) + ".json");
        qvtest::writeFile(theFile, inSteps.dump());
        const std::string theOutput = qvtest::runCommand(
            "timeout 300 nsenter " + theNetworks.daemonNetwork() + " " + qvtest::systemPython() + " " + QV_SOURCE_DIR +
            "/tests/support/dhcp_forms.py session --port " + std::to_string(thePort) + " --steps @" + theFile + " 2>&1");
        // Standard error is merged into the output, so the result is taken from the last line that
        // starts with a brace: for "note\n{...}" the parse begins after the newline. Without such
        // a line the whole text is parsed, and a parse error is reported together with that text.
        const auto theStart = theOutput.rfind("\n{");
        try {
            return json::parse(theStart == std::string::npos ? theOutput : theOutput.substr(theStart + 1))
                .value("steps", json::array());
        } catch (const std::exception&) {
            ADD_FAILURE() << theOutput;
            return json::array();
        }
    };

    const json r = replies(json::array({
        step("GetDHCPServerInfo", {{"server", remoteRecord(kUser, kWrongPassword)}}),
        step("GetDHCPServerInfo", {{"server", remoteRecord(kUser, kPassword)}}),
    }));
    // The size is asserted before any indexing, since reading past the end of a const JSON array
    // is undefined. The lambda returns an empty array after a failed session, which stops the test
    // here.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["error"], 522) << r[0].dump();
    // A remote record names the agent-free setup in its failure.
    EXPECT_EQ(r[0]["message"].value("text", ""),
              "Failed to initialize service: Unable to connect to Control Agent for Kea DHCP server in a Velmora "
              "Agent-free setup.");
    ASSERT_EQ(r[1]["error"], 0) << r[1].dump() << theDaemon->err();
    const std::uint32_t theID = r[1]["reply"]["server"]["id"];
    EXPECT_EQ(r[1]["reply"]["server"]["serverSubType"], 50);

    // These steps carry the Kea command as text under "json" and address the server by the id just
    // assigned. The answer comes back as text as well, hence the second parse below.
    const json p = replies(json::array({
        {{"json", "SendKeaCommand"}, {"text", R"({"command":"config-get"})"}, {"server", theID}},
        {{"json", "SendKeaCommand"}, {"text", R"({"command":"version-get"})"}, {"server", theID}},
    }));
    ASSERT_EQ(p.size(), 2u);
    ASSERT_EQ(p[0]["error"], 0) << p[0].dump();
    EXPECT_TRUE(json::parse(p[0]["text"].get<std::string>()).contains("Dhcp4"));
    EXPECT_EQ(p[1]["error"], 0) << p[1].dump();

    // The log is read after the daemon has exited, so it is complete when the counts and the
    // password searches run over it.
    theDaemon->signal(SIGTERM);
    EXPECT_EQ(theDaemon->waitExit(20000), 0);
    const std::string theLog = theDaemon->err();
    const std::string thePortText = std::to_string(theAgent.port());
    const std::string theByName = std::string("Detected usable Control Agent: \"http://") + kAgentName + ":" + thePortText + "\".";
    // This positive match comes first and is an assertion: the later checks that a password is
    // absent would mean nothing on a log that had missed the detection.
    ASSERT_NE(theLog.find(theByName), std::string::npos) << theLog;
    // The https attempt met no TLS peer, so http was tried.
    EXPECT_NE(theLog.find(std::string("\"https://") + kAgentName + ":" + thePortText + "\" failed"), std::string::npos);
    // Plain http to a host that is not loopback: one warning for the registered delegate (and one
    // for the refused one), never the secret.
    const std::string theWarning =
        std::string("Kea Control Agent credentials go to \"http://") + kAgentName + ":" + thePortText + "\" without TLS.";
    EXPECT_EQ(occurrences(theLog, theWarning), 2u) << theLog;
    EXPECT_EQ(theLog.find(kPassword), std::string::npos);
    EXPECT_EQ(theLog.find(kWrongPassword), std::string::npos);
}

}  // namespace
