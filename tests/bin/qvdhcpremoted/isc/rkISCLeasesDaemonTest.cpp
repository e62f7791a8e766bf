// Leases, lease history, the client report and the configuration files as raw texts of an ISC
// DHCP server through the real qvdhcpremoted. The daemon, dhcpd (started by the test's restart
// script, OMAPI on a port of the test's own with an hmac-md5 key) and the protocol client share
// the server's network namespace; a real dhclient takes its lease from a second namespace.
// omshell, the address's last declaration in dhcpd.leases, dhcpd -t and dhcpd -T judge.

#include "lib/runtime/qvThreadTestSupport.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "iscTestSupport.h"
#include "isc/rkISCTestWorld.h"
#include "support/qvDhcpdFixture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

const std::string kProgram = qvtest::daemonBinary("qvdhcpremoted");
// The weekday test asserts that this path exists before it preloads the library. On a machine that
// keeps it elsewhere, that test stops with a message instead of running on the real clock.
const std::string kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// One entry of the array that Site::replies sends. The replies come back in the order of the
// steps, which is why the tests index them by position. The default keeps "args" an object even
// for a command without arguments.
json step(const std::string& inCommand, const json& inArgs = json::object()) {
    return {{"command", inCommand}, {"args", inArgs}};
}

// The record CreateLeases takes for one lease. The kind defaults to 80, the value the client
// report is expected to return for a real client's lease. An empty inExpires is allowed: the
// records without a date belong to calls that are meant to fail for another reason.
json leaseRecord(const std::string& inAddress, const std::string& inMAC, const std::string& inHost,
                 const std::string& inExpires, int inKind = 80) {
    return {{"ip", inAddress}, {"hostName", inHost}, {"text2", ""}, {"expires", inExpires}, {"state", ""},
            {"text4", ""}, {"clientIdentifier", {{"kind", inKind}, {"text", inMAC}}}, {"extra", nullptr}};
}

// File contents travel as hex in the JSON, so line breaks and quotes need no care. A newline, byte
// 10, becomes "0a".
std::string hex(const std::string& inText) {
    static const char kDigits[] = "0123456789abcdef";
    std::string theHex;
    // The unsigned type matters: a byte above 127 in a signed char would shift to a negative index
    // into kDigits.
    for (unsigned char theChar : inText) {
        theHex += kDigits[theChar >> 4];
        theHex += kDigits[theChar & 15];
    }
    return theHex;
}

// The inverse of hex(), two digits to a byte: "0a" gives byte 10. Text that is not hex makes
// std::stoi throw, which fails the test.
std::string unhex(const std::string& inHex) {
    std::string theText;
    // Written as i + 1 < size() rather than i < size() - 1, because size() is unsigned and an
    // empty text would wrap around. A single digit left at the end is dropped.
    for (std::size_t i = 0; i + 1 < inHex.size(); i += 2) theText += static_cast<char>(std::stoi(inHex.substr(i, 2), nullptr, 16));
    return theText;
}

// Turns 52:54:00:aa:bb:01 into 52-54-00-AA-BB-01, a second spelling of the same MAC, so that a
// lookup with it shows the daemon compares addresses and not texts. The parameter is a copy, so
// the caller's string stays as it was.
std::string upperDashed(std::string inMAC) {
    for (char& theChar : inMAC) theChar = theChar == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(theChar)));
    return inMAC;
}

// Whole seconds, and 0 for a path that cannot be read. The tests compare it with an earlier value
// to show that a refused request did not touch a file.
time_t mtimeOf(const std::string& inPath) {
    struct stat theStat {};
    return ::stat(inPath.c_str(), &theStat) == 0 ? theStat.st_mtime : 0;
}

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa".
std::size_t countOf(const std::string& inText, const std::string& inPart) {
    std::size_t theCount = 0;
    for (std::size_t thePos = inText.find(inPart); thePos != std::string::npos; thePos = inText.find(inPart, thePos + 1))
        ++theCount;
    return theCount;
}

// A managed ISC server in a namespace of its own: its files, the restart script, an omshell on the
// daemon's PATH that records its arguments before it runs Debian's, and the daemon.
class Site {
public:
    // The directory must belong to a namespace whose process id is, or will be, in netns.pid. The
    // constructor does not write that file, but netns() reads it. The lease file is created empty
    // because dhcpd refuses to start without one.
    explicit Site(const std::string& inDirectory) : itsDir(inDirectory) {
        std::filesystem::create_directories(itsDir + "/data");
        std::filesystem::create_directories(itsDir + "/bin");
        qvtest::writeFile(itsDir + "/dhcpd.leases", "");
        qvtest::writeDhcpRestartScript(itsDir);
        // The wrapper writes one line per start, which is what omshellStarts() counts. The exec
        // hands the daemon's standard input and the exit status straight through to the real
        // omshell, so the daemon sees no difference.
        qvtest::writeFile(itsDir + "/bin/omshell",
                          "#!/bin/sh\necho \"$*\" >> '" + itsDir + "/omshell.starts'\nexec /usr/bin/omshell \"$@\"\n");
        ::chmod((itsDir + "/bin/omshell").c_str(), 0755);
        // The daemon reads the lease file through a link to this directory, so that a test can
        // take the path away from it alone: dhcpd keeps its own.
        std::filesystem::create_directory_symlink(itsDir, itsDir + "/via");
    }
    // The daemon goes first because it calls the restart script itself: stopped second, it could
    // start dhcpd again after this stop. The script's status is ignored, since dhcpd may not be
    // running at all.
    ~Site() {
        stopDaemon();
        qvtest::runCommand("'" + itsDir + "/restartdhcp.sh' stop");
    }
    // An option for nsenter, read afresh at every call. The contents of netns.pid go between the
    // slashes as they are, so the file has to hold the bare number.
    std::string netns() const { return "--net=/proc/" + qvtest::readFile(itsDir + "/netns.pid") + "/ns/net"; }
    // Starts the daemon on a fresh port and waits up to a minute for its listening line. outLog
    // receives the daemon's error output whether or not it started, so the caller can print it.
    // Entries of inEnvironment replace defaults of the same name, PATH included.
    bool startDaemon(std::string& outLog, const std::map<std::string, std::string>& inEnvironment = {}) {
        itsPort = qvtest::freePort();
        // The site's bin directory comes first, so a plain "omshell" resolves to the recording
        // wrapper. The tests' own queries go past it and are not counted.
        std::map<std::string, std::string> theEnvironment = {{"VELMORA_DATA_ROOT", itsDir + "/root"},
                                                             {"PATH", itsDir + "/bin:/usr/sbin:/usr/bin:/sbin:/bin"}};
        for (const auto& [theName, theValue] : inEnvironment) theEnvironment[theName] = theValue;
        // nsenter enters the namespace and then becomes the daemon without a fork, so the process
        // id held here is the daemon's own and SIGTERM in stopDaemon() reaches it.
        itsDaemon = std::make_unique<qvtest::ChildProcess>(
            "/usr/bin/nsenter",
            std::vector<std::string>{netns(), kProgram, "-f", "-4", "-p", std::to_string(itsPort), "-ll", "7", "-d",
                                     itsDir + "/data", "-c", itsDir + "/dhcpd.conf", "-e", itsDir + "/via/dhcpd.leases",
                                     "-r", itsDir + "/restartdhcp.sh"},
            itsDir, theEnvironment);
        const bool theStarted = itsDaemon->waitForErr("Listening started on port [" + std::to_string(itsPort) + "].", 60000);
        outLog = itsDaemon->err();
        return theStarted;
    }
    // Does nothing without a daemon, so the destructor may call it after a test has done so. Once
    // it returns, log() is empty: anything wanted from the log has to be read before.
    void stopDaemon() {
        if (!itsDaemon) return;
        itsDaemon->signal(SIGTERM);
        itsDaemon->waitExit(20000);
        itsDaemon.reset();
    }
    // Runs the steps as one protocol session from inside the server's namespace. The counter gives
    // each session a step file of its own, so after a failure the files of the earlier sessions
    // are still there to look at.
    json replies(const json& inSteps) {
        return isctest::formSession(netns(), itsPort, itsDir + "/steps-" + std::to_string(itsSessions++) + ".json",
                                    inSteps);
    }
    std::uint32_t registerServer() {
        const json r =
            replies(json::array({step("GetDHCPServerInfo", {{"server", isctest::localServerRecord("isc", "10.77.0.1")}})}));
        // EXPECT and not ASSERT, because googletest allows ASSERT only in functions that return
        // void. If no reply came, at(0) throws and the test fails there.
        EXPECT_EQ(r.at(0)["error"], 0) << r.dump() << log();
        return r.at(0)["reply"]["server"]["id"];
    }
    // The test's own omshell dialogue after connecting, in the server's namespace.
    std::string oracle(std::uint16_t inPort, const std::string& inSecret, const std::string& inCommands) const {
        // Server, port and key have to stand before "connect", which uses them. The dialogue goes
        // in through a file, so the secret is not on a command line. The full path to omshell
        // bypasses the recording wrapper, and the timeout bounds a dialogue that hangs.
        qvtest::writeFile(itsDir + "/oracle.in", "server 127.0.0.1\nport " + std::to_string(inPort) + "\nkey omkey \"" +
                                                     inSecret + "\"\nconnect\n" + inCommands);
        return qvtest::runCommand("timeout 20 nsenter " + netns() + " /usr/bin/omshell < '" + itsDir + "/oracle.in' 2>&1");
    }
    // The last declaration of the address in dhcpd.leases.
    std::string lastDeclaration(const std::string& inAddress) const {
        const std::string theText = qvtest::readFile(itsDir + "/dhcpd.leases");
        const std::size_t theStart = theText.rfind("lease " + inAddress + " {");
        // The text ends before the first closing brace. If dhcpd has not yet written that brace,
        // find gives npos, the length becomes huge, and substr returns the rest of the file. An
        // address without a declaration gives an empty string, which callers must tell apart from
        // a lease that is not active.
        return theStart == std::string::npos ? std::string() : theText.substr(theStart, theText.find('}', theStart) - theStart);
    }
    // Every declaration of the address in dhcpd.leases, in file order.
    std::string declarations(const std::string& inAddress) const {
        // For states that dhcpd may replace within moments, such as "released": the last
        // declaration may already show the next state, while the earlier blocks still show that
        // this one was written. The 2 added to the end keeps the closing brace and its line break.
        const std::string theText = qvtest::readFile(itsDir + "/dhcpd.leases");
        std::string theBlocks;
        for (std::size_t theStart = theText.find("lease " + inAddress + " {"); theStart != std::string::npos;
             theStart = theText.find("lease " + inAddress + " {", theStart + 1))
            theBlocks += theText.substr(theStart, theText.find('}', theStart) + 2 - theStart);
        return theBlocks;
    }
    // dhcpd -T on a copy of the lease file: dhcpd may be writing the file itself.
    isctest::CheckResult leaseCheck() const {
        std::filesystem::copy_file(itsDir + "/dhcpd.leases", itsDir + "/check.leases",
                                   std::filesystem::copy_options::overwrite_existing);
        isctest::CheckResult theResult;
        // The check runs with the site's dhcpd.conf as it is at that moment, so a test that
        // changes the configuration gets its leases judged against the new text.
        theResult.itsOutput = qvtest::runCommand("/usr/sbin/dhcpd -4 -T -cf '" + itsDir + "/dhcpd.conf' -lf '" + itsDir +
                                                     "/check.leases' 2>&1",
                                                 &theResult.itsStatus);
        return theResult;
    }
    // The starts and stops the script was asked for, in order; status queries left out.
    std::string calls() const {
        // Every entry is followed by a space, so the expected texts end in one. A test that starts
        // dhcpd through the script sees its own "start " first, and a daemon call that restarts
        // dhcpd adds "stop start ".
        std::string theText;
        for (const auto& theCall : qvtest::readDhcpScriptCalls(itsDir))
            if (theCall.itsArgument == "start" || theCall.itsArgument == "stop") theText += theCall.itsArgument + " ";
        return theText;
    }
    // Empty without a pid file. The same value before and after a call shows that dhcpd was not
    // restarted in between.
    std::string dhcpdPid() const {
        const std::string thePath = itsDir + "/dhcpd.pid";
        return std::filesystem::exists(thePath) ? qvtest::readFile(thePath) : std::string();
    }
    bool dhcpdRunning() const {
        // Starts at -1, so a command that yields no status counts as not running. The query itself
        // lands in the script's record, which is why calls() filters by argument.
        int theStatus = -1;
        qvtest::runCommand("'" + itsDir + "/restartdhcp.sh' status", &theStatus);
        return theStatus == 0;
    }
    std::size_t omshellStarts() const {
        const std::string thePath = itsDir + "/omshell.starts";
        // The wrapper creates the file at its first run, so a missing file means no start so far.
        // The count runs over the whole test and is not reset between phases.
        return std::filesystem::exists(thePath) ? countOf(qvtest::readFile(thePath), "\n") : 0;
    }
    // Everything the running daemon has written since its start, so counts taken from it add up
    // over all earlier sessions of that daemon.
    std::string log() const { return itsDaemon ? itsDaemon->err() : std::string(); }
    std::string file(const std::string& inName) const { return itsDir + "/" + inName; }

private:
    std::string itsDir;
    std::uint16_t itsPort = 0;
    std::unique_ptr<qvtest::ChildProcess> itsDaemon;
    // Number of the next step file: steps-0.json for the first session, then steps-1.json.
    int itsSessions = 0;
};

// A namespace of the client's own, holding the veth end the test moves there, and a real
// dhclient in it with its own files and a script that changes nothing on the machine.
class Client {
public:
    // The namespace exists as long as the sleeping process does, so 900 seconds also limits how
    // long a test with a client may take. The directory may be the site's own, because the
    // client's file names differ from those the site uses.
    explicit Client(const std::string& inDirectory)
        : itsDir(inDirectory),
          itsHolder("/usr/bin/unshare", std::vector<std::string>{"--net", "/bin/sleep", "900"}, inDirectory) {
        // The exit status 0 is needed: dhclient reads a failure of its script as an address
        // already in use and declines the lease. As the script does nothing, the interface does
        // not get the leased address.
        qvtest::writeFile(itsDir + "/noop.sh", "#!/bin/sh\nexit 0\n");
        ::chmod((itsDir + "/noop.sh").c_str(), 0755);
        // The name that the lease history and the client report are later expected to show.
        qvtest::writeFile(itsDir + "/dhclient.conf", "send host-name \"qvclient\";\n");
    }
    // Runs before the members are destroyed, so dhclient ends while its namespace is still held.
    ~Client() { stop(); }
    // Must be waited for before netns() is used. Until unshare has done its work, /proc shows the
    // namespace the process was started in, and nsenter would land there.
    bool ready() const { return qvtest::waitForOwnNetwork(itsHolder.pid()); }
    std::string pid() const { return std::to_string(itsHolder.pid()); }
    std::string netns() const { return "--net=/proc/" + pid() + "/ns/net"; }
    // One lease on the interface; its address, or empty with dhclient's output in outLog.
    std::string takeLease(const std::string& inInterface, std::string& outLog) {
        // Ends a dhclient left from an earlier call, which would otherwise renew beside the new
        // one and share its lease and pid files.
        stop();
        int theStatus = -1;
        // With -1 dhclient tries once and exits with a failure if no lease comes. On success it
        // goes to the background, so the command returns 0 while the process lives on until
        // stop().
        outLog = qvtest::runCommand("timeout 120 nsenter " + netns() + " /usr/sbin/dhclient -1 -v -cf '" + itsDir +
                                        "/dhclient.conf' -lf '" + itsDir + "/client.leases' -pf '" + itsDir +
                                        "/dhclient.pid' -sf '" + itsDir + "/noop.sh' " + inInterface + " 2>&1",
                                    &theStatus);
        const std::string theLeases =
            std::filesystem::exists(itsDir + "/client.leases") ? qvtest::readFile(itsDir + "/client.leases") : "";
        // dhclient appends to its lease file, so the last entry is the newest.
        const std::size_t theStart = theLeases.rfind("fixed-address ");
        // Both conditions are needed: after a failed run the file may still hold the address of an
        // earlier lease.
        if (theStatus != 0 || theStart == std::string::npos) return std::string();
        return theLeases.substr(theStart + 14, theLeases.find(';', theStart) - theStart - 14);
    }
    // dhclient stays to renew: the test ends the one it started.
    void stop() {
        const std::string thePath = itsDir + "/dhclient.pid";
        if (!std::filesystem::exists(thePath)) return;
        // Read before the file is removed. Removing it ahead of the signal makes a second stop(),
        // such as the destructor's, a plain return instead of a signal to a number that may by
        // then belong to another process.
        const std::string thePid = qvtest::readFile(thePath);
        ::unlink(thePath.c_str());
        // kill() gives 0, -1 and other negative numbers a wider meaning, a process group or every
        // process it may reach, and 1 is init. So nothing up to 1 is signalled.
        if (thePid.empty() || std::stol(thePid) <= 1) return;
        const pid_t theId = static_cast<pid_t>(std::stol(thePid));
        ::kill(theId, SIGTERM);
        // Signal 0 sends nothing and just asks whether the process exists. The tests rely on the
        // lease staying active on the server after this: they look for it there once the client
        // has stopped.
        qvtest::eventually([&] { return ::kill(theId, 0) != 0; }, 5000);
    }

private:
    std::string itsDir;
    qvtest::ChildProcess itsHolder;
};

// The MAC of the link as ip shows it inside the namespace (sysfs shows the machine's).
std::string macOf(const std::string& inNetns, const std::string& inLink) {
    // Has to run before moveLink(), since it looks in the namespace where the link is now. With -o
    // the link is on one line; 11 is the length of "link/ether " and 17 that of a MAC such as
    // 52:54:00:aa:bb:01.
    const std::string theLink = qvtest::runCommand("nsenter " + inNetns + " ip -o link show " + inLink);
    const std::size_t theEther = theLink.find("link/ether ");
    return theEther == std::string::npos ? std::string() : theLink.substr(theEther + 11, 17);
}

// Moves the link into the namespace of the process and brings it (and loopback there) up.
bool moveLink(const std::string& inFromNetns, const std::string& inLink, const std::string& inPid, std::string& outLog) {
    int theStatus = -1;
    // A link arrives in its new namespace switched down, so it is brought up after the move and
    // from inside the target. The && chain makes the status 0 only if the steps all succeeded.
    outLog = qvtest::runCommand("nsenter " + inFromNetns + " ip link set " + inLink + " netns " + inPid +
                                    " && nsenter --net=/proc/" + inPid + "/ns/net sh -c 'ip link set lo up && ip link set " +
                                    inLink + " up' 2>&1",
                                &theStatus);
    return theStatus == 0;
}

// inRest follows the global statements, so it can hold subnets, includes or a failover peer. The
// key is declared before omapi-key refers to it. The line "omapi-key omkey;" is searched for and
// cut out by the first test, so a change to its text has to be made there too.
std::string configWithKey(std::uint16_t inPort, const std::string& inSecret, const std::string& inRest) {
    return "ddns-update-style none;\nauthoritative;\ndefault-lease-time 600;\nomapi-port " + std::to_string(inPort) +
           ";\nkey omkey {\n\talgorithm hmac-md5;\n\tsecret \"" + inSecret + "\";\n}\nomapi-key omkey;\n" + inRest;
}

// 24 random bytes give 32 base64 characters without padding, and tr removes the line break that
// would split the quoted string in dhcpd.conf. As the value is new in each test, finding it in a
// log means that this run put it there.
std::string freshSecret() { return qvtest::runCommand("head -c 24 /dev/urandom | base64 | tr -d '\\n'"); }

// Gives each test a directory, a namespace and a Site. The order of the members counts: the
// namespace takes its path from itsDir, and being declared later it is destroyed before the
// directory goes.
class ISCLeasesDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        std::string theReason;
        // The namespace has to run before the Site is used, because the Site enters it for
        // everything it does. If the start fails, googletest skips the test body.
        ASSERT_TRUE(itsNamespace.start(theReason)) << theReason;
        itsSite = std::make_unique<Site>(itsDir.str());
    }
    // The Site is dropped here, ahead of the other members, because its destructor still runs the
    // restart script and needs the namespace and the files.
    void TearDown() override { itsSite.reset(); }

    qvtest::TempDir itsDir;
    qvtest::DhcpNamespace itsNamespace{itsDir.str()};
    std::unique_ptr<Site> itsSite;
};

// One long run on a single site, whose phases build on each other: the omshell starts, the script
// calls and the log lines are counted from the beginning, so a step added early changes the
// numbers expected further down.
TEST_F(ISCLeasesDaemon, ARealClientsLeaseThroughEveryLeaseCommand) {
    const std::uint16_t theOmapi = qvtest::freePort();
    const std::string theSecret = freshSecret();
    qvtest::writeFile(itsSite->file("extra.conf"), "option domain-name \"extra.test\";\n");
    // Present on disk but not named by dhcpd.conf, so it can later serve as a file the daemon must
    // refuse to write.
    qvtest::writeFile(itsSite->file("other.conf"), "option domain-name \"other.test\";\n");
    qvtest::writeFile(itsSite->file("dhcpd.conf"),
                      configWithKey(theOmapi, theSecret,
                                    "include \"" + itsSite->file("extra.conf") +
                                        "\";\nsubnet 10.77.0.0 netmask 255.255.255.0 {\n\trange 10.77.0.100 10.77.0.150;\n}\n"
                                        "include \"" + itsSite->file("extra.conf") + "\";\n"));
    int theStatus = -1;
    // dhcpd is started by the test before the daemon exists. This is the first "start " that
    // calls() reports throughout.
    const std::string theStart = qvtest::runCommand("'" + itsSite->file("restartdhcp.sh") + "' start 2>&1", &theStatus);
    ASSERT_EQ(theStatus, 0) << theStart << qvtest::readFile(itsSite->file("dhcpd.log"));
    std::string theLog;
    ASSERT_TRUE(itsSite->startDaemon(theLog)) << theLog;
    const std::uint32_t theID = itsSite->registerServer();

    Client theClient(itsDir.str());
    ASSERT_TRUE(theClient.ready());
    // Taken while the link is still in the server's namespace, where macOf() looks for it.
    const std::string theMAC = macOf(itsSite->netns(), "qv1");
    ASSERT_EQ(theMAC.size(), 17u);
    ASSERT_TRUE(moveLink(itsSite->netns(), "qv1", theClient.pid(), theLog)) << theLog;
    const std::string theAddress = theClient.takeLease("qv1", theLog);
    ASSERT_FALSE(theAddress.empty()) << theLog << qvtest::readFile(itsSite->file("dhcpd.log"));
    // With dhclient gone, no renewal can make the lease active again after DeleteLease has freed
    // it.
    theClient.stop();
    ASSERT_NE(itsSite->lastDeclaration(theAddress).find("binding state active;"), std::string::npos);

    // ---- reading: history, report, all leases, one lease, the scope history of other servers
    const std::uint32_t theFuture = static_cast<std::uint32_t>(::time(nullptr) + 86400);
    const json kScopeRef = {{"address", "10.77.0.0"}, {"lastAddress", "10.77.0.255"}, {"text", ""}};
    const json r = itsSite->replies(json::array({
        step("GetLeaseHistory", {{"serverID", theID}, {"since", 0}}),                                           // 0
        step("GetLeaseHistory", {{"serverID", theID}, {"since", theFuture}}),                                   // 1
        step("IPFromClientIdentifierReport", {{"serverID", theID}, {"identifier", upperDashed(theMAC)}}),      // 2
        step("GetAllLeases", {{"serverID", theID}, {"version", 4}}),                                            // 3
        step("GetLease", {{"serverID", theID}, {"lease", theAddress}}),                                          // 4
        step("GetScopeLeaseHistory", {{"serverID", theID}, {"since", 0}, {"scope", kScopeRef}}),                // 5
        step("IPFromClientIdentifierReport", {{"serverID", theID}, {"identifier", "qvclient"}}),                // 6
    }));
    ASSERT_EQ(r.size(), 7u);
    // Step 5 is left out because it is meant to fail; its error is checked further down.
    for (int i : {0, 1, 2, 3, 4, 6}) EXPECT_EQ(r[i]["error"], 0) << i << " " << r[i].dump();
    ASSERT_EQ(r[0]["reply"]["history"].size(), 1u) << r[0].dump();
    const json& theEntry = r[0]["reply"]["history"][0];
    EXPECT_EQ(theEntry["kind"], 10);
    EXPECT_EQ(theEntry["text2"], theAddress);
    EXPECT_EQ(theEntry["text3"], "qvclient");
    EXPECT_EQ(theEntry["text4"], theMAC);
    // rfind with position 0 can match at the very start only, so this tests for a prefix.
    EXPECT_EQ(theEntry["description"].get<std::string>().rfind("Expires: ", 0), 0u) << theEntry.dump();
    // Both times are made signed before the subtraction, so an entry time ahead of or behind the
    // clock gives a small difference and not a wrapped one.
    EXPECT_LE(std::abs(static_cast<long>(theEntry["time"].get<std::uint32_t>()) - static_cast<long>(::time(nullptr))), 600)
        << theEntry.dump();
    EXPECT_TRUE(r[1]["reply"]["history"].empty()) << r[1].dump();
    // The report's leases travel as bare leases: the reply is read to its end and no further.
    EXPECT_TRUE(r[2]["reply"]["reservations"].empty());
    ASSERT_EQ(r[2]["reply"]["leases"].size(), 1u) << r[2].dump();
    EXPECT_EQ(r[2]["consumed"], true);
    EXPECT_EQ(r[2]["reply"]["leases"][0]["ip"], theAddress);
    EXPECT_EQ(r[2]["reply"]["leases"][0]["hostName"], "qvclient");
    EXPECT_EQ(r[2]["reply"]["leases"][0]["clientIdentifier"]["kind"], 80);
    bool theListed = false;
    for (const json& theLease : r[3]["reply"]["leases"]) theListed |= theLease["ip"] == theAddress;
    EXPECT_TRUE(theListed) << r[3].dump();
    EXPECT_EQ(r[4]["data_hex"], "00");
    EXPECT_EQ(r[5]["error"], 293);
    EXPECT_NE(r[5].dump().find("Get scope lease history is only supported on Meraki servers"), std::string::npos)
        << r[5].dump();
    EXPECT_TRUE(r[6]["reply"]["reservations"].empty());
    EXPECT_TRUE(r[6]["reply"]["leases"].empty()) << "an identifier that is no MAC matches nothing";

    // ---- DeleteLease: outside every pool, then the client's lease
    const json d = itsSite->replies(json::array({
        step("DeleteLease", {{"serverID", theID}, {"scope", "10.77.0.0"}, {"lease", "10.77.0.99"}}),
        step("DeleteLease", {{"serverID", theID}, {"scope", "10.77.0.0"}, {"lease", theAddress}}),
    }));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]["error"], 8194) << d[0].dump();
    EXPECT_EQ(d[1]["error"], 0) << d[1].dump() << itsSite->log();
    EXPECT_EQ(itsSite->omshellStarts(), 1u) << "none for the address outside the pools";
    // The wrapper recorded the arguments of each start, so this shows that the daemon did not pass
    // the secret on the command line.
    EXPECT_EQ(qvtest::readFile(itsSite->file("omshell.starts")).find(theSecret), std::string::npos);
    EXPECT_NE(itsSite->log().find("Set lease as free. Should be 1"), std::string::npos) << itsSite->log();
    // omshell prints the state as four hex bytes: 1 is free, 2 active and 4 released. dhcpd is
    // asked directly, so the daemon's own log line is not the only evidence.
    EXPECT_NE(itsSite->oracle(theOmapi, theSecret, "new lease\nset ip-address=" + theAddress + "\nopen\n")
                  .find("state = 00:00:00:01"),
              std::string::npos);
    // The lease file has to agree with dhcpd's memory, since dhcpd rebuilds its leases from the
    // file when it restarts.
    EXPECT_NE(itsSite->lastDeclaration(theAddress).find("binding state free;"), std::string::npos)
        << itsSite->lastDeclaration(theAddress);
    EXPECT_EQ(itsSite->log().find(theSecret), std::string::npos) << "the secret in the log";

    // ---- CreateLeases: refusals before the stop, an empty list, a good lease, a lost lease file
    const std::string thePid = itsSite->dhcpdPid();
    const json c = itsSite->replies(json::array({
        step("CreateLeases", {{"serverID", theID}, {"scope", "10.99.0.0"},
                              {"leases", json::array({leaseRecord("10.99.0.5", "52:54:00:aa:bb:01", "h", "")})}}),  // 0
        step("CreateLeases", {{"serverID", theID}, {"scope", "10.77.0.0"},
                              {"leases", json::array({leaseRecord("10.77.0.131", "52:54:00:aa:bb:02", "ok", ""),
                                                      leaseRecord("10.77.0.132", "no-mac", "h", "")})}}),       // 1
        step("CreateLeases", {{"serverID", theID}, {"scope", "10.77.0.0"},
                              {"leases", json::array({leaseRecord("10.77.0.133", "52:54:00:aa:bb:03", "a\nb", "")})}}),  // 2
    }));
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0]["error"], 5380) << c[0].dump();
    EXPECT_EQ(c[1]["error"], 2049) << c[1].dump();
    EXPECT_EQ(c[2]["error"], 2049) << c[2].dump();
    EXPECT_EQ(itsSite->calls(), "start ") << "no stop for a refused call";
    EXPECT_EQ(itsSite->dhcpdPid(), thePid);
    EXPECT_EQ(qvtest::readFile(itsSite->file("dhcpd.leases")).find("10.77.0.131"), std::string::npos);

    // The empty list still costs a stop and a start, so the two calls add "stop start " twice. The
    // expiry is years ahead because dhcpd would not keep a lease active whose end has passed. The
    // MAC is sent with dashes and capitals, and omshell must show it with colons in lower case.
    const json e = itsSite->replies(json::array({
        step("CreateLeases", {{"serverID", theID}, {"scope", "10.77.0.0"}, {"leases", json::array()}}),
        step("CreateLeases", {{"serverID", theID}, {"scope", "10.77.0.0"},
                              {"leases", json::array({leaseRecord("10.77.0.130", "52-54-00-AA-BB-01", "made",
                                                                  "2036-01-01 00:00:00")})}}),
    }));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0]["error"], 0) << e[0].dump();
    EXPECT_EQ(e[1]["error"], 0) << e[1].dump();
    EXPECT_EQ(itsSite->calls(), "start stop start stop start ");
    EXPECT_TRUE(itsSite->dhcpdRunning()) << qvtest::readFile(itsSite->file("dhcpd.log"));
    const isctest::CheckResult theLeaseCheck = itsSite->leaseCheck();
    EXPECT_EQ(theLeaseCheck.itsStatus, 0) << theLeaseCheck.itsOutput;
    // dhcpd read the appended block at its start: omshell shows the lease active with its MAC.
    std::string theShown;
    // dhcpd may need a moment after its restart before it answers on the OMAPI port, so the query
    // is repeated for up to 20 seconds.
    EXPECT_TRUE(qvtest::eventually(
        [&] {
            theShown = itsSite->oracle(theOmapi, theSecret, "new lease\nset ip-address=10.77.0.130\nopen\n");
            return theShown.find("state = 00:00:00:02") != std::string::npos;
        },
        20000))
        << theShown << qvtest::readFile(itsSite->file("dhcpd.leases"));
    EXPECT_NE(theShown.find("hardware-address = 52:54:00:aa:bb:01"), std::string::npos) << theShown;
    EXPECT_NE(theShown.find("client-hostname = \"made\""), std::string::npos) << theShown;

    // The daemon's path to the lease file gone: 1538, and dhcpd runs again all the same.
    std::filesystem::remove(itsSite->file("via"));
    const json f = itsSite->replies(json::array({step(
        "CreateLeases", {{"serverID", theID}, {"scope", "10.77.0.0"},
                         {"leases", json::array({leaseRecord("10.77.0.134", "52:54:00:aa:bb:04", "x", "")})}})}));
    // Put back before the first assertion, because the phases below use the same daemon and it
    // reads the leases through this link.
    std::filesystem::create_directory_symlink(itsDir.str(), itsSite->file("via"));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0]["error"], 1538) << f[0].dump();
    // The daemon stops dhcpd before it writes the leases. The last "stop start " therefore shows
    // that the start follows even when the write fails.
    EXPECT_EQ(itsSite->calls(), "start stop start stop start stop start ");
    EXPECT_TRUE(itsSite->dhcpdRunning()) << qvtest::readFile(itsSite->file("dhcpd.log"));

    // ---- the configuration files as texts
    const std::size_t theChecksBefore = isctest::configChecks(itsDir.str());
    const json g = itsSite->replies(json::array({step("GetAdvancedServerOptions", {{"serverID", theID}})}));
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(g[0]["error"], 0) << g[0].dump();
    const json theFiles = g[0]["reply"]["files"];
    ASSERT_EQ(theFiles.size(), 2u) << "the include named twice is listed once: " << g[0].dump();
    // The main file comes first and the include second. The edits below rely on these positions.
    EXPECT_EQ(theFiles[0]["name"], itsSite->file("dhcpd.conf"));
    EXPECT_EQ(theFiles[1]["name"], itsSite->file("extra.conf"));
    EXPECT_EQ(unhex(theFiles[0]["contents"]), qvtest::readFile(itsSite->file("dhcpd.conf")));

    const std::string theMain = qvtest::readFile(itsSite->file("dhcpd.conf"));
    const std::string theExtra = qvtest::readFile(itsSite->file("extra.conf"));
    const time_t theMainTime = mtimeOf(itsSite->file("dhcpd.conf"));
    const time_t theExtraTime = mtimeOf(itsSite->file("extra.conf"));
    // The edit to the main file is valid, but the time sent for the include no longer matches, so
    // the whole set must be refused as stale. Adding 500 and taking the rest by 1000 gives a
    // different value that stays in range: 700 becomes 200.
    json theStale = theFiles;
    theStale[0]["contents"] = hex(theMain + "# edited\n");
    theStale[1]["time"][3] = (theStale[1]["time"][3].get<int>() + 500) % 1000;
    json theForeign = theFiles;
    // The added entry is complete and names a file that exists; the one thing wrong is that the
    // configuration does not include it.
    theForeign.push_back(theFiles[1]);
    theForeign[2]["name"] = itsSite->file("other.conf");
    json theOutside = theFiles;
    // The text is valid syntax, but it would pull a file from outside the server's directory into
    // the configuration.
    theOutside[1]["contents"] = hex("include \"/etc/hostname\";\n");
    json theRejected = theFiles;
    // 300 does not fit into one part of an IPv4 address, so dhcpd -t itself turns the text down.
    // The three sets before it must be refused without asking dhcpd.
    theRejected[1]["contents"] = hex("option domain-name-servers 10.0.0.300;\n");
    const json s = itsSite->replies(json::array({
        step("SetAdvancedServerOptions", {{"serverID", theID}, {"files", theStale}}),
        step("SetAdvancedServerOptions", {{"serverID", theID}, {"files", theForeign}}),
        step("SetAdvancedServerOptions", {{"serverID", theID}, {"files", theOutside}}),
        step("SetAdvancedServerOptions", {{"serverID", theID}, {"files", theRejected}}),
    }));
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0]["error"], 5393) << s[0].dump();
    EXPECT_EQ(s[1]["error"], 2049) << s[1].dump();
    EXPECT_EQ(s[2]["error"], 2049) << s[2].dump();
    EXPECT_EQ(s[3]["error"], 8193) << s[3].dump();
    EXPECT_NE(s[3].dump().find("dhcpd.conf failed dhcpd -t check."), std::string::npos) << s[3].dump();
    EXPECT_NE(s[3].dump().find("extra.conf"), std::string::npos) << "dhcpd's own output: " << s[3].dump();
    EXPECT_EQ(qvtest::readFile(itsSite->file("dhcpd.conf")), theMain);
    EXPECT_EQ(qvtest::readFile(itsSite->file("extra.conf")), theExtra);
    // The text alone would not show a file that was replaced and then restored, so the
    // modification times are compared as well.
    EXPECT_EQ(mtimeOf(itsSite->file("dhcpd.conf")), theMainTime);
    EXPECT_EQ(mtimeOf(itsSite->file("extra.conf")), theExtraTime);
    EXPECT_EQ(qvtest::readFile(itsSite->file("other.conf")), "option domain-name \"other.test\";\n");
    // configChecks counts from the start of the test, so the difference to theChecksBefore is what
    // matters: of the four requests, one got as far as dhcpd -t.
    EXPECT_EQ(isctest::configChecks(itsDir.str()), theChecksBefore + 1) << "only the rejected text was tested";
    EXPECT_EQ(countOf(itsSite->log(), "Set server options request from ["), 4u) << itsSite->log();
    EXPECT_EQ(countOf(itsSite->log(), "Server options changed by ["), 0u) << itsSite->log();

    // A good set: the key statement goes, so the next DeleteLease has no key; then an empty list.
    std::string theWithoutKey = theMain;
    // 17 is the length of "omapi-key omkey;" with its line break. The key's declaration stays in
    // the file, so the daemon must look for the omapi-key statement and not merely for a key.
    theWithoutKey.erase(theWithoutKey.find("omapi-key omkey;\n"), 17);
    // Read again so that the times sent back are those of the files as they are now; a time that
    // does not match ends in error 5393, as above.
    const json theCurrent = itsSite->replies(json::array({step("GetAdvancedServerOptions", {{"serverID", theID}})}));
    ASSERT_EQ(theCurrent.size(), 1u);
    json theGood = theCurrent[0]["reply"]["files"];
    theGood[0]["contents"] = hex(theWithoutKey);
    const json t = itsSite->replies(json::array({
        step("SetAdvancedServerOptions", {{"serverID", theID}, {"files", theGood}}),
        step("SetAdvancedServerOptions", {{"serverID", theID}, {"files", json::array()}}),
        step("DeleteLease", {{"serverID", theID}, {"scope", "10.77.0.0"}, {"lease", "10.77.0.130"}}),
    }));
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0]["error"], 0) << t[0].dump() << itsSite->log();
    EXPECT_EQ(t[1]["error"], 0) << t[1].dump();
    EXPECT_EQ(t[2]["error"], 5387) << t[2].dump();
    EXPECT_NE(t[2].dump().find("OMAPI key not found."), std::string::npos) << t[2].dump();
    EXPECT_EQ(itsSite->omshellStarts(), 1u) << "no omshell without a key";
    // One check for the rejected text, one for the good set and one for the empty list.
    EXPECT_EQ(isctest::configChecks(itsDir.str()), theChecksBefore + 3) << "the empty list is tested too";
    EXPECT_EQ(countOf(itsSite->log(), "Server options changed by ["), 2u) << itsSite->log();
    EXPECT_EQ(qvtest::readFile(itsSite->file("dhcpd.conf")).find("omapi-key"), std::string::npos);
    const isctest::CheckResult theCheck = isctest::dhcpdCheck(itsSite->file("dhcpd.conf"));
    EXPECT_EQ(theCheck.itsStatus, 0) << theCheck.itsOutput;
    EXPECT_EQ(itsSite->log().find(theSecret), std::string::npos) << "the secret in the log";
}

// A failover pair, each server in a namespace of its own, and the client in a third, all joined
// by a bridge in a fourth: the client's lease, taken from the pair, is released through the
// primary's daemon and leaves "active" on both servers.
TEST_F(ISCLeasesDaemon, DeleteLeaseReleasesInARealFailoverPair) {
    // The processes do nothing but hold a namespace each, for at most 900 seconds, which the whole
    // test has to fit into.
    qvtest::ChildProcess theBridge("/usr/bin/unshare", std::vector<std::string>{"--net", "/bin/sleep", "900"}, itsDir.str());
    qvtest::ChildProcess theSecondary("/usr/bin/unshare", std::vector<std::string>{"--net", "/bin/sleep", "900"},
                                      itsDir.str());
    Client theClient(itsDir.str());
    ASSERT_TRUE(qvtest::waitForOwnNetwork(theBridge.pid()));
    ASSERT_TRUE(qvtest::waitForOwnNetwork(theSecondary.pid()));
    ASSERT_TRUE(theClient.ready());
    const std::string theBridgePid = std::to_string(theBridge.pid());
    const std::string theBridgeNet = "--net=/proc/" + theBridgePid + "/ns/net";
    const std::string theSecondaryNet = "--net=/proc/" + std::to_string(theSecondary.pid()) + "/ns/net";
    int theStatus = -1;
    // The server's free veth end, qv1, moves to the bridge. The secondary and the client each
    // create a pair whose far end appears directly in the bridge's namespace. The last command
    // attaches all three ends to br0; its $l is inside single quotes, so the inner shell expands
    // it and not the outer one.
    const std::string theSetup = qvtest::runCommand(
        "nsenter " + theBridgeNet + " sh -c 'ip link set lo up && ip link add br0 type bridge && ip link set br0 up' && "
        "nsenter " + itsSite->netns() + " ip link set qv1 netns " + theBridgePid + " && "
        "nsenter " + theSecondaryNet + " sh -c 'ip link set lo up && ip link add qv0 type veth peer name qvb netns " +
            theBridgePid + " && ip addr add 10.77.0.2/24 dev qv0 && ip link set qv0 up' && "
        "nsenter " + theClient.netns() + " sh -c 'ip link set lo up && ip link add qv1 type veth peer name qvc netns " +
            theBridgePid + " && ip link set qv1 up' && "
        "nsenter " + theBridgeNet + " sh -c 'for l in qv1 qvb qvc; do ip link set $l master br0 && ip link set $l up; done' 2>&1",
        &theStatus);
    ASSERT_EQ(theStatus, 0) << theSetup;
    // LOWER_UP appears when the other end of the pair is up as well. Starting sooner could lose
    // the first packets of the servers or of the client.
    ASSERT_TRUE(qvtest::eventually(
        [&] {
            return qvtest::runCommand("nsenter " + theSecondaryNet + " ip link show qv0").find("LOWER_UP") != std::string::npos &&
                   qvtest::runCommand("nsenter " + theClient.netns() + " ip link show qv1").find("LOWER_UP") !=
                       std::string::npos;
        },
        10000));

    const std::string theB = itsDir.file("b");
    std::filesystem::create_directories(theB);
    // The fixture's namespace is not used for this server, so the test writes the file that
    // Site::netns() reads. It holds the number alone, without a line break.
    qvtest::writeFile(theB + "/netns.pid", std::to_string(theSecondary.pid()));
    // Declared after theSecondary, so it is destroyed first and its destructor can still stop
    // dhcpd inside that namespace.
    Site theOther(theB);
    const std::uint16_t theOmapi = qvtest::freePort();
    const std::string theSecret = freshSecret();
    // Used in both configurations, because the partners of a failover pair have to serve the same
    // range.
    const std::string kPool = "subnet 10.77.0.0 netmask 255.255.255.0 {\n\tpool {\n\t\tfailover peer \"pair\";\n"
                              "\t\trange 10.77.0.100 10.77.0.150;\n\t}\n}\n";
    // The addresses and ports mirror those of the secondary: 647 here is the peer port there, and
    // 847 the other way round. mclt and split belong to the primary alone. A split of 128 out of
    // 256 shares the clients evenly, so either server may answer this one.
    qvtest::writeFile(itsSite->file("dhcpd.conf"),
                      configWithKey(theOmapi, theSecret,
                                    "failover peer \"pair\" {\n\tprimary;\n\taddress 10.77.0.1;\n\tport 647;\n"
                                    "\tpeer address 10.77.0.2;\n\tpeer port 847;\n\tmax-response-delay 30;\n"
                                    "\tmax-unacked-updates 10;\n\tmclt 120;\n\tsplit 128;\n\tload balance max seconds 3;\n}\n" +
                                        kPool));
    // A fixed OMAPI port cannot clash here, since this server has a namespace to itself. It has no
    // key, so theState() is called with an empty key line for it.
    qvtest::writeFile(theOther.file("dhcpd.conf"),
                      "ddns-update-style none;\nauthoritative;\ndefault-lease-time 600;\nomapi-port 7911;\n"
                      "failover peer \"pair\" {\n\tsecondary;\n\taddress 10.77.0.2;\n\tport 847;\n\tpeer address 10.77.0.1;\n"
                      "\tpeer port 647;\n\tmax-response-delay 30;\n\tmax-unacked-updates 10;\n"
                      "\tload balance max seconds 3;\n}\n" + kPool);
    for (const Site* theSite : {itsSite.get(), &theOther}) {
        const std::string theStart = qvtest::runCommand("'" + theSite->file("restartdhcp.sh") + "' start 2>&1", &theStatus);
        ASSERT_EQ(theStatus, 0) << theStart << qvtest::readFile(theSite->file("dhcpd.log"));
    }
    const std::string kNormal = "00:00:00:02";
    // Asks one server over OMAPI for its view of the pair. The port is chosen by comparing
    // addresses of the Site objects, so the argument has to be one of the two sites themselves and
    // not a copy.
    const auto theState = [&](const Site& inSite, const std::string& inKey) {
        const std::string theInput = inSite.file("state.in");
        qvtest::writeFile(theInput, "server 127.0.0.1\nport " + std::string(&inSite == &theOther ? "7911" : std::to_string(theOmapi)) +
                                        "\n" + inKey + "connect\nnew failover-state\nset name = \"pair\"\nopen\n");
        return qvtest::runCommand("timeout 20 nsenter " + inSite.netns() + " omshell < '" + theInput + "' 2>&1");
    };
    for (const Site* theSite : {itsSite.get(), &theOther}) {
        std::string theShown;
        // Each server must report both itself and its partner as normal, because one may reach
        // that state before the other has heard of it. The limit of 180 seconds is longer than the
        // mclt of 120 set above.
        const bool theNormal = qvtest::eventually(
            [&] {
                theShown = theState(*theSite, theSite == &theOther ? "" : "key omkey \"" + theSecret + "\"\n");
                return theShown.find("local-state = " + kNormal) != std::string::npos &&
                       theShown.find("partner-state = " + kNormal) != std::string::npos;
            },
            180000);
        ASSERT_TRUE(theNormal) << theShown << qvtest::readFile(theSite->file("dhcpd.log"));
    }

    // The first lease of a pair lasts the mclt: the daemon is ready before the client asks.
    std::string theLog;
    ASSERT_TRUE(itsSite->startDaemon(theLog)) << theLog;
    const std::uint32_t theID = itsSite->registerServer();
    const std::string theAddress = theClient.takeLease("qv1", theLog);
    ASSERT_FALSE(theAddress.empty()) << theLog;
    theClient.stop();
    // Whichever server answered, the binding update brings the lease to the other.
    for (const Site* theSite : {itsSite.get(), &theOther})
        ASSERT_TRUE(qvtest::eventually(
            [&] { return theSite->lastDeclaration(theAddress).find("binding state active;") != std::string::npos; }, 10000))
            << qvtest::readFile(theSite->file("dhcpd.leases"));

    const json d = itsSite->replies(json::array({
        step("DeleteLease", {{"serverID", theID}, {"scope", "10.77.0.0"}, {"lease", theAddress}}),
    }));
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]["error"], 0) << d[0].dump() << itsSite->log();
    // The same command gives another state than in the first test: a server on its own gets free
    // (1), a server in a pair gets released (4).
    EXPECT_NE(itsSite->log().find("Set lease as released. Should be 4"), std::string::npos) << itsSite->log();
    EXPECT_EQ(itsSite->log().find(theSecret), std::string::npos) << "the secret in the log";
    // Released, not run out: the primary wrote the released state, and the peer left active too.
    EXPECT_NE(itsSite->declarations(theAddress).find("binding state released;"), std::string::npos)
        << itsSite->declarations(theAddress);
    for (const Site* theSite : {itsSite.get(), &theOther}) {
        std::string theBlock;
        EXPECT_TRUE(qvtest::eventually(
            [&] {
                theBlock = theSite->lastDeclaration(theAddress);
                // The test for empty text is needed: a lease that was not found contains no
                // "active" either and would pass.
                return !theBlock.empty() && theBlock.find("binding state active;") == std::string::npos;
            },
            10000))
            << theBlock;
    }
}

// The weekday of the starts line on the daemon's own clock, moved by a preloaded libfaketime: 20
// December 2026 is a Sunday (0), 26 December a Saturday (6).
TEST_F(ISCLeasesDaemon, TheStartsWeekdayOnTheDaemonsClock) {
    ASSERT_TRUE(std::filesystem::exists(kFakeTime)) << "libfaketime is missing: scripts/install-deps installs faketime";
    // dhcpd is not run here: start and stop only record.
    qvtest::writeFile(itsSite->file("fake"), "");
    qvtest::writeFile(itsSite->file("dhcpd.conf"),
                      "ddns-update-style none;\nsubnet 10.77.0.0 netmask 255.255.255.0 {\n\trange 10.77.0.100 10.77.0.150;\n}\n");
    // AddressSanitizer stops a program when another library is preloaded ahead of its runtime,
    // unless this option is set. It is appended to what the caller already has: detect_leaks=0
    // becomes detect_leaks=0:verify_asan_link_order=0. Without AddressSanitizer the variable has
    // no effect.
    const char* theSanitizer = std::getenv("ASAN_OPTIONS");
    const std::string theAsan =
        std::string(theSanitizer ? theSanitizer : "") + (theSanitizer && *theSanitizer ? ":" : "") + "verify_asan_link_order=0";
    struct Case {
        const char* itsNow;
        const char* itsAddress;
        const char* itsStarts;
    };
    // The faked clock keeps running, so the expected text stops before the last digit of the
    // minute. "09:1" accepts 09:10 to 09:19, which gives a start at 09:15 almost five minutes;
    // "23:4" gives a start at 23:40 almost ten.
    for (const Case& theCase : {Case{"2026-12-20 09:15:00", "10.77.0.120", "  starts 0 2026/12/20 09:1"},
                                Case{"2026-12-26 23:40:00", "10.77.0.121", "  starts 6 2026/12/26 23:4"}}) {
        SCOPED_TRACE(theCase.itsNow);
        std::string theLog;
        // The "@" sets a starting time from which the clock runs on, instead of a frozen one. The
        // monotonic clock stays real so that timeouts behave normally, and TZ makes the given time
        // UTC, which is what dhcpd.leases uses.
        ASSERT_TRUE(itsSite->startDaemon(theLog, {{"LD_PRELOAD", kFakeTime},
                                                  {"FAKETIME", std::string("@") + theCase.itsNow},
                                                  {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                                                  {"TZ", "UTC"},
                                                  {"ASAN_OPTIONS", theAsan}}))
            << theLog;
        const std::uint32_t theID = itsSite->registerServer();
        // The host name arrives with quotes of its own and must appear in the file with a single
        // pair. The MAC is sent in lower case and written in capitals.
        const json r = itsSite->replies(json::array({step(
            "CreateLeases", {{"serverID", theID}, {"scope", "10.77.0.0"},
                             {"leases", json::array({leaseRecord(theCase.itsAddress, "52:54:00:aa:bb:01", "\"quoted\"",
                                                                 "2027-01-02 08:30:00")})}})}));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]["error"], 0) << r[0].dump() << itsSite->log();
        // The next round starts another daemon on the same data directory, so this one has to be
        // gone by then. The messages above that print log() come before this line, because the log
        // is empty after it.
        itsSite->stopDaemon();
        const std::string theBlock = itsSite->lastDeclaration(theCase.itsAddress);
        EXPECT_NE(theBlock.find(std::string(theCase.itsStarts)), std::string::npos) << theBlock;
        // 2 January 2027 is a Saturday.
        EXPECT_NE(theBlock.find("\n  ends 6 2027/01/02 08:30:00;\n  binding state active;\n  next binding state expired;\n"
                                "  hardware ethernet 52:54:00:AA:BB:01;\n  client-hostname \"quoted\";\n"),
                  std::string::npos)
            << theBlock;
    }
    // dhcpd -T reads the file with the blocks of both rounds, so it also judges whether what the
    // daemon wrote is valid for dhcpd.
    const isctest::CheckResult theCheck = itsSite->leaseCheck();
    EXPECT_EQ(theCheck.itsStatus, 0) << theCheck.itsOutput;
}

// A lease file cut right after its last "lease " keyword, as dhcpd leaves it while it appends or
// when it died mid-write: a newly started daemon takes the server, lists the whole leases and
// lists the last one too once dhcpd has finished it. dhcpd -T takes the same file.
TEST_F(ISCLeasesDaemon, ALeaseFileCutInsideItsLastLeaseAtStart) {
    // dhcpd is not run here: start and stop only record.
    qvtest::writeFile(itsSite->file("fake"), "");
    qvtest::writeFile(itsSite->file("dhcpd.conf"),
                      "ddns-update-style none;\nsubnet 10.77.0.0 netmask 255.255.255.0 {\n\trange 10.77.0.100 10.77.0.150;\n}\n");
    // One complete declaration. 17 December 2026 is a Thursday (4) and 17 December 2036 a
    // Wednesday (3); the end is far off so that the lease counts as active on the real clock.
    const auto theLease = [](int inHost) {
        return "lease 10.77.0." + std::to_string(inHost) +
               " {\n  starts 4 2026/12/17 10:00:00;\n  ends 3 2036/12/17 12:00:00;\n  binding state active;\n"
               "  hardware ethernet 52:54:00:00:00:" + std::to_string(inHost) + ";\n}\n";
    };
    const std::string theLast = theLease(103);
    // The first 6 characters of the third declaration are exactly "lease ", so the file ends after
    // the keyword and before the address.
    qvtest::writeFile(itsSite->file("dhcpd.leases"), theLease(101) + theLease(102) + theLast.substr(0, 6));
    const isctest::CheckResult theCheck = itsSite->leaseCheck();
    EXPECT_EQ(theCheck.itsStatus, 0) << theCheck.itsOutput;
    // dhcpd's own count leaves out the unfinished declaration, and the daemon is held to the same
    // two leases.
    EXPECT_NE(theCheck.itsOutput.find("Wrote 2 leases to leases file."), std::string::npos) << theCheck.itsOutput;

    std::string theLog;
    ASSERT_TRUE(itsSite->startDaemon(theLog)) << theLog;
    const std::uint32_t theID = itsSite->registerServer();
    // Lists the addresses in a new session. The set makes the order of the reply irrelevant.
    const auto theListed = [&] {
        const json r = itsSite->replies(json::array({step("GetAllLeases", {{"serverID", theID}, {"version", 4}})}));
        std::set<std::string> theAddresses;
        if (r.size() != 1 || r[0]["error"] != 0) {
            // ASSERT cannot be used in a lambda that returns a value, so the failure is recorded
            // and an empty set goes back. The size is tested first, so r[0] is not read when no
            // reply came.
            ADD_FAILURE() << r.dump();
            return theAddresses;
        }
        for (const json& theEntry : r[0]["reply"]["leases"]) theAddresses.insert(theEntry["ip"].get<std::string>());
        return theAddresses;
    };
    EXPECT_EQ(theListed(), (std::set<std::string>{"10.77.0.101", "10.77.0.102"})) << itsSite->log();

    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next query. Appending from character 6 completes the declaration without touching
    // what was there. The daemon is not restarted: it has to notice the growth of the file and
    // must not have remembered the cut lease as broken.
    std::ofstream(itsSite->file("dhcpd.leases"), std::ios::app) << theLast.substr(6);
    EXPECT_EQ(theListed(), (std::set<std::string>{"10.77.0.101", "10.77.0.102", "10.77.0.103"})) << itsSite->log();
}

}  // namespace
