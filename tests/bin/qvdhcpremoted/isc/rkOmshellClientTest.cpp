#include "isc/rkOmshellClient.h"

#include "foundation/qvException.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "isc/isc_lease_parser.h"
#include "isc/qvISCLeasesParser.h"
#include "isc/rkISCDHCPServerDelegate4.h"
#include "isc/rkISCDHCPServerDelegateCommon.h"
#include "runtime/qvExec.h"
#include "support/qvDhcpdFixture.h"
#include "support/qvLogCapture.h"
#include "support/qvNamedFixture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Puts a directory first on the PATH that omshell is found on, and the old PATH back after.
class PathScope {
public:
    explicit PathScope(const std::string& inDirectory) : itsOld(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", (inDirectory + ":" + itsOld).c_str(), 1);
    }
    ~PathScope() { ::setenv("PATH", itsOld.c_str(), 1); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

private:
    std::string itsOld;
};

void writeExecutable(const std::string& inPath, const std::string& inText) {
    qvtest::writeFile(inPath, inText);
    ::chmod(inPath.c_str(), 0755);
}

// ---- the scripted omshell -------------------------------------------------------------------

// Answers as omshell does, except where a rule "<command word>=<action>" in its rule file says
// otherwise; every line it reads is appended to its log, and every start to "starts".
constexpr const char* kFakeOmshell = R"PY(#!/usr/bin/python3
import sys, time
D = "@DIR@"
rules = {}
for l in open(D + "/rules"):
    l = l.strip()
    if "=" in l:
        k, v = l.split("=", 1)
        rules[k] = v
open(D + "/starts", "a").write("start\n")
log = open(D + "/lines", "a")
def out(s):
    sys.stdout.write(s)
    sys.stdout.flush()
if rules.get("greeting") == "none":
    sys.exit(0)
out("> ")
state = "2"
for line in sys.stdin:
    line = line.rstrip("\n")
    log.write(line + "\n")
    log.flush()
    word = line.split(" ", 1)[0].split("=", 1)[0]
    if line.startswith("set state="):
        state = line.split("=", 1)[1]
    if line.startswith("new "):
        word = "new"
    answers = {
        "connect": "obj: <null>\n",
        "new": "obj: " + line[4:] + "\n",
        "set": "obj: lease\nip-address = 0a:00:00:05\nstate = " + state + "\n",
        "open": "obj: lease\nip-address = 0a:00:00:05\nstate = 00:00:00:0" + state + "\n",
        "update": "obj: lease\nstate = " + state + "\n",
        "close": "obj: <null>\n",
        "remove": "obj: <null>\n",
    }
    answer = answers.get(word, "")
    if line.startswith("set name="):
        answer = "obj: host\nname = " + line[9:] + "\n"
    if word == "open" and "name" in open(D + "/lines").read():
        answer = "obj: host\nname = \"h1\"\n"
    rule = rules.get(word, "")
    if rule == "cant":
        answer += "can't open object: not found\n"
    elif rule == "stdin":
        answer += "<STDIN> line 1: syntax error\n"
    elif rule == "wrong":
        answer = "obj: nothing\n"
    elif rule == "echo":
        answer += "can't use " + line + "\n"
    elif rule == "silence":
        time.sleep(12)
    elif rule == "split":
        out(answer.rstrip("\n"))
        time.sleep(0.4)
        answer = "\nlate part\n"
    out(answer + "> ")
)PY";

constexpr const char* kSecret = "c2VjcmV0LXRoYXQtbXVzdC1uZXZlci1iZS1zZWVu";

class FakeOmshell : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(itsDir.file("bin").c_str(), 0755);
        std::string theScript = kFakeOmshell;
        theScript.replace(theScript.find("@DIR@"), 5, itsDir.str());
        writeExecutable(itsDir.file("bin/omshell"), theScript);
        rules("");
        itsPath = std::make_unique<PathScope>(itsDir.file("bin"));
    }
    void rules(const std::string& inRules) { qvtest::writeFile(itsDir.file("rules"), inRules); }
    std::string lines() { return qvtest::readFile(itsDir.file("lines")); }
    std::size_t starts() {
        if (!qvStream::fileExist(itsDir.file("starts"))) return 0;
        const std::string theText = qvtest::readFile(itsDir.file("starts"));
        return static_cast<std::size_t>(std::count(theText.begin(), theText.end(), '\n'));
    }
    // The error of freeing 10.0.0.5, or code 0.
    qvException freeLease(const std::string& inKeyName = "omkey", const std::string& inSecret = kSecret,
                          const std::string& inAddress = "10.0.0.5") {
        try {
            rkOmshellClient::freeOrReleaseLease("127.0.0.1", 7911, inKeyName, inSecret, inAddress, false);
        } catch (const qvException& theError) {
            return theError;
        }
        return qvException(0, "");
    }

    qvtest::TempDir itsDir;
    std::unique_ptr<PathScope> itsPath;
};

TEST_F(FakeOmshell, WholeDialogueAndItsLines) {
    qvtest::LogCapture theCapture(9);
    rkOmshellClient::freeOrReleaseLease("127.0.0.1", 7911, "omkey", kSecret, "10.0.0.5", true);
    EXPECT_EQ(lines(), std::string("server 127.0.0.1\nport 7911\nkey omkey \"") + kSecret +
                           "\"\nconnect\nnew lease\nset ip-address=10.0.0.5\nopen\nset state=4\nupdate\nclose\n");
    EXPECT_EQ(theCapture.log().severityOf("Set lease as released. Should be 4"), qvLevelToSeverity(5));
    EXPECT_FALSE(theCapture.log().contains(kSecret));

    rkOmshellClient::removeHost("127.0.0.1", 7911, "omkey", kSecret, "h1");
    EXPECT_NE(lines().find("new host\nset name=\"h1\"\nopen\nremove\n"), std::string::npos) << lines();
}

TEST_F(FakeOmshell, OnlyAPromptAtALineStartEndsAnAnswer) {
    // "connect" answers "obj: <null>" first and the rest 0.4 s later: a read that ended at the
    // ">" of "<null>" would take the late part as the next answer, which lacks "lease".
    rules("connect=split\n");
    EXPECT_EQ(freeLease().getCode(), 0u) << freeLease().what();

    qvExec theExec;
    ASSERT_TRUE(theExec.startWithPipes(std::vector<std::string>{
        "/bin/sh", "-c", "printf 'a>b'; sleep 0.3; printf '\\nobj: <null>'; sleep 0.3; printf '\\n>'; sleep 5"}));
    std::ostringstream theAnswer;
    EXPECT_TRUE(rkOmshellClient::readResponse(theExec, &theAnswer));
    EXPECT_EQ(theAnswer.str(), "a>b\nobj: <null>\n>");
    theExec.closeAndWait(100, nullptr);
}

TEST_F(FakeOmshell, FailuresAre5388AndShowNoSecret) {
    struct Case {
        const char* itsRules;
        const char* itsPiece;
    };
    const Case kCases[] = {
        {"open=cant\n", "state = 00:00:00:02\ncan't open object: not found\n>\" when sending command \"open\" to omshell."},
        {"update=stdin\n", "state = 1\n<STDIN> line 1: syntax error\n>\" when sending command \"update\" to omshell."},
        {"new=wrong\n", "when sending command \"new lease\" to omshell. Expecting: lease"},
        {"greeting=none\n", "Failed to read response when sending command \"\" to omshell."},
        // The key step fails with the key line echoed back: its secret is masked in both places.
        {"key=echo\n", "Unexpected result \" can't use key omkey \"*****\"\n>\" when sending command \"key omkey \"*****\"\""},
    };
    for (const Case& theCase : kCases) {
        rules(theCase.itsRules);
        qvtest::LogCapture theCapture(9);
        const qvException theError = freeLease();
        EXPECT_EQ(theError.getCode(), 5388u) << theCase.itsRules;
        const std::string theText = theError.what();
        EXPECT_NE(theText.find(theCase.itsPiece), std::string::npos) << theCase.itsRules << theText;
        EXPECT_EQ(theText.find(kSecret), std::string::npos) << theText;
        EXPECT_FALSE(theCapture.log().contains(kSecret)) << theCapture.log().all();
        EXPECT_FALSE(theCapture.log().contains("Set lease as free")) << theCase.itsRules;
        EXPECT_EQ(theCapture.log().severityOf("to omshell."), qvLevelToSeverity(0)) << theCapture.log().all();
    }
}

TEST_F(FakeOmshell, NineSecondsOfSilence) {
    rules("open=silence\n");
    qvtest::LogCapture theCapture(9);
    const qvException theError = freeLease();
    EXPECT_EQ(theError.getCode(), 5388u);
    EXPECT_NE(std::string(theError.what()).find("Failed to read response when sending command \"open\" to omshell."),
              std::string::npos)
        << theError.what();
    EXPECT_FALSE(theCapture.log().contains(kSecret));
}

TEST_F(FakeOmshell, FieldsThatWouldChangeTheDialogueAreRefused) {
    struct Case {
        std::string itsKeyName, itsSecret, itsAddress;
        const char* itsField;
    };
    const Case kCases[] = {
        {"om\"key", kSecret, "10.0.0.5", "OMAPI key name"},
        {"omkey", std::string(kSecret) + "\"\nnew host", "10.0.0.5", "OMAPI key secret"},
        {"omkey", std::string(kSecret) + "\\", "10.0.0.5", "OMAPI key secret"},
        {"omkey", kSecret, "10.0.0.5\nremove", "lease address"},
    };
    for (const Case& theCase : kCases) {
        const qvException theError = freeLease(theCase.itsKeyName, theCase.itsSecret, theCase.itsAddress);
        EXPECT_EQ(theError.getCode(), 2049u) << theCase.itsField;
        EXPECT_NE(std::string(theError.what()).find(theCase.itsField), std::string::npos) << theError.what();
        EXPECT_EQ(std::string(theError.what()).find(kSecret), std::string::npos) << theError.what();
    }
    EXPECT_THROW(rkOmshellClient::removeHost("127.0.0.1", 7911, "omkey", kSecret, "h1\"\nremove"), qvException);
    EXPECT_EQ(starts(), 0u);
}

// ---- the delegate's lease deletion ----------------------------------------------------------

class LeaseDelegate : public rkISCDHCPServerDelegateCommon {
public:
    qvMemMutex* getConfigMutex() override { return &itsMutex; }
    const std::set<std::int32_t>& getIndexedStatementTypes() override {
        static const std::set<std::int32_t> kTypes{1017, 1030, 1031, 1033, 1043, 1044, 1055, 1065};
        return kTypes;
    }
    void rebuildOptionDefinitions() override {}
    qvMemMutex itsMutex{"ISCConfig"};
};

rkServerInfo iscServerInfo() {
    rkServerInfo theInfo;
    theInfo.itsServerType = DHCPServerType::iscDHCP;
    return theInfo;
}

TEST(ISCDeleteLease, OmapiSettingsFromTheConfiguration) {
    struct Case {
        const char* itsText;
        bool itsFound;
        std::uint32_t itsPort;
        const char* itsSecret;
    };
    const Case kCases[] = {
        {"omapi-key k;\nkey k { algorithm hmac-md5; secret \"c2VjcmV0\"; }\n", true, 7911, "c2VjcmV0"},
        {"omapi-port \"7912\";\nomapi-key \"k\";\nkey \"k\" { secret c2VjcmV0; }\n", true, 7912, "c2VjcmV0"},
        {"omapi-port x;\nomapi-key k;\nkey k { secret \"c2VjcmV0\"; }\n", false, 0, ""},
        {"omapi-key k;\nkey K { secret \"c2VjcmV0\"; }\n", false, 0, ""},
        {"omapi-key k;\nkey k { algorithm hmac-md5; }\n", false, 0, ""},
        {"key k { secret \"c2VjcmV0\"; }\n", false, 0, ""},
    };
    for (const Case& theCase : kCases) {
        qvtest::TempDir theDir;
        qvtest::writeFile(theDir.file("dhcpd.conf"), theCase.itsText);
        LeaseDelegate theDelegate;
        theDelegate.itsConfigFileName = theDir.file("dhcpd.conf");
        std::uint32_t thePort = 0;
        std::string theName, theSecret;
        EXPECT_EQ(theDelegate.getOmapiSettings(thePort, theName, theSecret), theCase.itsFound) << theCase.itsText;
        if (!theCase.itsFound) {
            rkISCDHCPServerDelegate4 theServer(iscServerInfo());
            theServer.itsConfigFileName = theDelegate.itsConfigFileName;
            try {
                theServer.deleteLease(qvIPv6("10.0.0.0"), qvIPv6("10.0.0.5"));
                ADD_FAILURE() << "deleted without a key";
            } catch (const qvException& theError) {
                EXPECT_EQ(theError.getCode(), 5387u);
                EXPECT_STREQ(theError.what(), "OMAPI key not found.");
            }
            continue;
        }
        EXPECT_EQ(thePort, theCase.itsPort);
        EXPECT_EQ(theName, "k");
        EXPECT_EQ(theSecret, theCase.itsSecret);
    }
}

// ---- the real dhcpd and omshell -------------------------------------------------------------

// dhcpd with OMAPI in one namespace, dhclient on the veth's other end in a second, and an
// omshell first on the PATH that enters dhcpd's namespace, where its 127.0.0.1 is.
class DhcpdWorld {
public:
    DhcpdWorld() : itsNamespace(itsDir.str()) {}
    ~DhcpdWorld() {
        stopClient();
        qvtest::runCommand("'" + itsScript + "' stop");
        itsClientHolder.stop();
    }

    bool start(const std::string& inPool, const std::string& inLeases, std::string& outReason) {
        itsScript = qvtest::writeDhcpRestartScript(itsDir.str());
        if (!itsNamespace.start(outReason)) return false;
        if (!itsClientHolder.start({"/usr/bin/unshare", "--net", "/bin/sleep", "3600"}, itsDir.file("client.log")))
            return outReason = "no client namespace", false;
        const std::string theClientNet = "/proc/" + std::to_string(itsClientHolder.pid()) + "/ns/net";
        if (!qvtest::waitForOwnNetwork(itsClientHolder.pid())) return outReason = "no client namespace", false;
        int theStatus = -1;
        const std::string theOutput = qvtest::runCommand(
            "nsenter --net=" + serverNet() + " ip link set qv1 netns " + std::to_string(itsClientHolder.pid()) +
                " && nsenter --net=" + theClientNet + " sh -c 'ip link set lo up && ip link set qv1 up' 2>&1",
            &theStatus);
        if (theStatus != 0) return outReason = "veth move: " + theOutput, false;
        itsClientNet = theClientNet;

        itsPort = qvtest::findFreePort();
        itsSecret = qvtest::runCommand("head -c 24 /dev/urandom | base64 | tr -d '\\n'");
        qvtest::writeFile(itsDir.file("dhcpd.conf"),
                          "authoritative;\nddns-update-style none;\ndb-time-format local;\nomapi-port " +
                              std::to_string(itsPort) + ";\nkey omkey {\n  algorithm hmac-md5;\n  secret \"" + itsSecret +
                              "\";\n}\nomapi-key omkey;\n" + inPool);
        qvtest::writeFile(itsDir.file("dhcpd.leases"), inLeases);
        ::mkdir(itsDir.file("bin").c_str(), 0755);
        writeExecutable(itsDir.file("bin/omshell"),
                        "#!/bin/sh\nexec /usr/bin/nsenter --net=" + serverNet() + " /usr/bin/omshell \"$@\"\n");
        writeExecutable(itsDir.file("noop.sh"), "#!/bin/sh\nexit 0\n");
        qvtest::writeFile(itsDir.file("dhclient.conf"),
                          "send dhcp-client-identifier = hardware;\nsend host-name \"qvclient\";\n");
        const std::string theStart = qvtest::runCommand("'" + itsScript + "' start 2>&1", &theStatus);
        if (theStatus != 0) return outReason = "dhcpd: " + theStart + qvtest::readFile(itsDir.file("dhcpd.log")), false;
        // OMAPI answers once dhcpd has read its files.
        for (int i = 0; i < 300; ++i) {
            if (oracle("new lease\nset ip-address=10.77.0.1\nopen\n").find("obj: lease") != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return outReason = "no OMAPI answer: " + qvtest::readFile(itsDir.file("dhcpd.log")), false;
    }

    // One lease taken by dhclient; its address.
    std::string takeLease(const std::string& inName) {
        stopClient();
        int theStatus = -1;
        qvtest::runCommand("timeout 60 nsenter --net=" + itsClientNet + " /usr/sbin/dhclient -1 -sf " +
                               itsDir.file("noop.sh") + " -cf " + itsDir.file("dhclient.conf") + " -lf " +
                               itsDir.file(inName + ".leases") + " -pf " + itsDir.file("dhclient.pid") +
                               " qv1 >>" + itsDir.file("dhclient.log") + " 2>&1",
                           &theStatus);
        const std::string theLeases = qvtest::readFile(itsDir.file(inName + ".leases"));
        const std::size_t theStart = theLeases.find("fixed-address ");
        if (theStatus != 0 || theStart == std::string::npos) return std::string();
        return theLeases.substr(theStart + 14, theLeases.find(';', theStart) - theStart - 14);
    }

    void stopClient() {
        if (!qvStream::fileExist(itsDir.file("dhclient.pid"))) return;
        const std::string thePid = qvtest::readFile(itsDir.file("dhclient.pid"));
        if (thePid.empty()) return;
        const pid_t theId = static_cast<pid_t>(std::stol(thePid));
        if (theId > 1) ::kill(theId, SIGTERM);
        for (int i = 0; i < 50 && ::kill(theId, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
        ::unlink(itsDir.file("dhclient.pid").c_str());
    }

    // The test's own omshell dialogue after connecting; its output.
    std::string oracle(const std::string& inCommands) {
        qvtest::writeFile(itsDir.file("oracle.in"), "server 127.0.0.1\nport " + std::to_string(itsPort) +
                                                        "\nkey omkey \"" + itsSecret + "\"\nconnect\n" + inCommands);
        return qvtest::runCommand("timeout 20 nsenter --net=" + serverNet() + " /usr/bin/omshell < " +
                                  itsDir.file("oracle.in") + " 2>&1");
    }

    // The last declaration of the address in dhcpd.leases.
    std::string lastDeclaration(const std::string& inAddress) {
        const std::string theText = qvtest::readFile(itsDir.file("dhcpd.leases"));
        const std::size_t theStart = theText.rfind("lease " + inAddress + " {");
        if (theStart == std::string::npos) return std::string();
        return theText.substr(theStart, theText.find('}', theStart) - theStart);
    }

    std::string serverNet() const { return "/proc/" + qvtest::readFile(itsDir.file("netns.pid")) + "/ns/net"; }

    qvtest::TempDir itsDir;
    qvtest::DhcpNamespace itsNamespace;
    qvtest::BackgroundProcess itsClientHolder;
    std::string itsScript, itsClientNet, itsSecret;
    std::uint16_t itsPort = 0;
};

constexpr const char* kPool =
    "subnet 10.77.0.0 netmask 255.255.255.0 {\n  range 10.77.0.100 10.77.0.150;\n  default-lease-time 600;\n}\n";

// The active addresses of both lease readers over one file.
void expectReadersAgree(const std::string& inPath) {
    std::vector<rkLease> theScanned;
    iscAppendAllLeases(inPath, theScanned);
    std::set<std::string> theScannerSet;
    for (const rkLease& theLease : theScanned) theScannerSet.insert(theLease.itsIP.toIPv4().toString());
    qvISCLeasesParser4 theParser(inPath);
    std::map<qvIPv6, rkLease> theParsed;
    EXPECT_TRUE(theParser.collectLeases(theParsed));
    std::set<std::string> theParserSet;
    for (const auto& [theAddress, theLease] : theParsed)
        if (iscIsCurrentLeaseState(theLease.itsState)) theParserSet.insert(theAddress.toIPv4().toString());
    EXPECT_EQ(theScannerSet, theParserSet) << qvtest::readFile(inPath);
}

TEST(OmshellWithDhcpd, DeleteLeaseFreesAClientsLease) {
    DhcpdWorld theWorld;
    std::string theReason;
    ASSERT_TRUE(theWorld.start(kPool, "", theReason)) << theReason;
    const std::string theAddress = theWorld.takeLease("first");
    ASSERT_FALSE(theAddress.empty()) << qvtest::readFile(theWorld.itsDir.file("dhclient.log"));
    ASSERT_NE(theWorld.lastDeclaration(theAddress).find("binding state active;"), std::string::npos);
    {
        std::vector<rkLease> theLeases;
        iscAppendAllLeases(theWorld.itsDir.file("dhcpd.leases"), theLeases);
        ASSERT_EQ(theLeases.size(), 1u);
        EXPECT_EQ(theLeases[0].itsHostName, "qvclient");
    }

    const PathScope thePath(theWorld.itsDir.file("bin"));
    qvtest::LogCapture theCapture(9);
    rkISCDHCPServerDelegate4 theDelegate(iscServerInfo());
    theDelegate.itsConfigFileName = theWorld.itsDir.file("dhcpd.conf");
    theDelegate.deleteLease(qvIPv6("10.77.0.0"), qvIPv6(theAddress));
    EXPECT_TRUE(theCapture.log().contains("Set lease as free. Should be 1"));
    EXPECT_FALSE(theCapture.log().contains(theWorld.itsSecret));
    EXPECT_NE(theWorld.oracle("new lease\nset ip-address=" + theAddress + "\nopen\n").find("state = 00:00:00:01"),
              std::string::npos);
    EXPECT_NE(theWorld.lastDeclaration(theAddress).find("binding state free;"), std::string::npos)
        << theWorld.lastDeclaration(theAddress);

    // A host made over OMAPI lands in the lease file, and a lease after it still counts.
    const std::string theHost = theWorld.oracle(
        "new host\nset name = \"h1\"\nset hardware-address = 52:54:00:00:00:01\nset hardware-type = 1\n"
        "set ip-address = 10.77.0.140\ncreate\n");
    ASSERT_NE(qvtest::readFile(theWorld.itsDir.file("dhcpd.leases")).find("host h1"), std::string::npos) << theHost;
    ASSERT_FALSE(theWorld.takeLease("second").empty());
    expectReadersAgree(theWorld.itsDir.file("dhcpd.leases"));
    std::map<qvIPv6, rkLease> theParsed;
    qvISCLeasesParser4 theParser(theWorld.itsDir.file("dhcpd.leases"));
    theParser.collectLeases(theParsed);
    std::size_t theActive = 0;
    for (const auto& [theKey, theLease] : theParsed) theActive += theLease.itsState == "active" ? 1 : 0;
    EXPECT_EQ(theActive, 1u) << qvtest::readFile(theWorld.itsDir.file("dhcpd.leases"));

    rkOmshellClient::removeHost("127.0.0.1", theWorld.itsPort, "omkey", theWorld.itsSecret, "h1");
    EXPECT_NE(theWorld.oracle("new host\nset name = \"h1\"\nopen\n").find("not found"), std::string::npos);
}

// Leases dhcpd takes at its start and writes back in its own form, a host made over OMAPI after
// them, and a client's lease after the host: each lease keeps the hardware address of its own
// declaration, and the scope counts' fast read agrees with the token reader.
TEST(OmshellWithDhcpd, AHostBetweenLeasesKeepsItsHardwareAddress) {
    std::string theLeases;
    for (int i = 1; i <= 3; ++i)
        theLeases += "lease 10.77.0.12" + std::to_string(i) +
                     " {\n  starts 6 2026/12/19 10:00:00;\n  ends 6 2036/12/19 10:00:00;\n  cltt 6 2026/12/19 10:00:00;\n"
                     "  binding state active;\n  next binding state free;\n  hardware ethernet 52:54:00:00:10:0" +
                     std::to_string(i) + ";\n  uid \"a{b}#\\\"c;" + std::to_string(i) + "\";\n  client-hostname \"c" +
                     std::to_string(i) + "}\";\n}\n";
    DhcpdWorld theWorld;
    std::string theReason;
    ASSERT_TRUE(theWorld.start(kPool, theLeases, theReason)) << theReason;
    const std::string theHost = theWorld.oracle(
        "new host\nset name = \"h1\"\nset hardware-address = 52:54:00:00:99:01\nset hardware-type = 1\n"
        "set ip-address = 10.77.0.140\ncreate\n");
    const std::string theFile = theWorld.itsDir.file("dhcpd.leases");
    ASSERT_GT(qvtest::readFile(theFile).find("host h1"), qvtest::readFile(theFile).rfind("lease 10.77.0.12")) << theHost;
    const std::string theClient = theWorld.takeLease("second");
    ASSERT_FALSE(theClient.empty()) << qvtest::readFile(theWorld.itsDir.file("dhclient.log"));
    const std::string theText = qvtest::readFile(theFile);

    std::map<qvIPv6, rkLease> theParsed;
    qvISCLeasesParser4 theParser(theFile);
    ASSERT_TRUE(theParser.collectLeases(theParsed)) << theText;
    std::vector<rkLease> theScanned;
    iscAppendAllLeases(theFile, theScanned);
    ASSERT_EQ(theScanned.size(), 4u) << theText;
    for (const rkLease& theLease : theScanned) {
        SCOPED_TRACE(theLease.itsIP.toString(true));
        std::string theOwn;
        ASSERT_TRUE(qvStringUtils::normalizeMACAddress(theParsed.at(theLease.itsIP).itsClientIdentifier.value(), theOwn));
        EXPECT_EQ(theLease.itsClientIdentifier.value(), theOwn) << theText;
        EXPECT_NE(theOwn, "52:54:00:00:99:01");
    }
    expectReadersAgree(theFile);

    std::vector<std::uint32_t> theCurrent;
    for (const auto& [theAddress, theLease] : theParsed)
        if (qvStringUtils::equalStringNoCase(theLease.itsState, "active")) theCurrent.push_back(ntohl(theAddress.toIPv4().get()));
    rkISCLeaseStates theStates;
    theStates.refresh(theFile);
    EXPECT_EQ(theStates.currentAddresses(), theCurrent) << theText;
    rkServerInfo theInfo;
    theInfo.itsServerType = DHCPServerType::iscDHCP;
    rkISCDHCPServerDelegate4 theDelegate(theInfo);
    theDelegate.itsConfigFileName = theWorld.itsDir.file("dhcpd.conf");
    theDelegate.itsLeaseFileName = theFile;
    const std::vector<rkScope> theScopes = theDelegate.getScopeList();
    ASSERT_EQ(theScopes.size(), 1u);
    EXPECT_EQ(theScopes[0].itsUsed, 4u);
    EXPECT_EQ(theScopes[0].itsAvailable, 51u - 4u);
}

TEST(OmshellWithDhcpd, DeleteLeaseReleasesInAFailoverPool) {
    // The peer at 10.77.0.2 never answers; the lease was there before dhcpd started.
    const std::string thePool =
        "failover peer \"fo\" {\n  primary;\n  address 10.77.0.1;\n  port 16847;\n  peer address 10.77.0.2;\n"
        "  peer port 16848;\n  max-response-delay 30;\n  max-unacked-updates 10;\n  mclt 600;\n  split 128;\n"
        "  load balance max seconds 3;\n}\n"
        "subnet 10.77.0.0 netmask 255.255.255.0 {\n  pool {\n    failover peer \"fo\";\n"
        "    range 10.77.0.100 10.77.0.150;\n  }\n}\n";
    const std::string theLeases =
        "lease 10.77.0.120 {\n  starts 6 2026/12/19 10:00:00;\n  ends 6 2036/12/19 10:00:00;\n"
        "  tstp 6 2036/12/19 10:00:00;\n  cltt 6 2026/12/19 10:00:00;\n  binding state active;\n"
        "  next binding state expired;\n  hardware ethernet 52:54:00:12:34:56;\n}\n";
    DhcpdWorld theWorld;
    std::string theReason;
    ASSERT_TRUE(theWorld.start(thePool, theLeases, theReason)) << theReason;
    const PathScope thePath(theWorld.itsDir.file("bin"));
    qvtest::LogCapture theCapture(9);
    rkISCDHCPServerDelegate4 theDelegate(iscServerInfo());
    theDelegate.itsConfigFileName = theWorld.itsDir.file("dhcpd.conf");
    theDelegate.deleteLease(qvIPv6("10.77.0.0"), qvIPv6("10.77.0.120"));
    EXPECT_TRUE(theCapture.log().contains("Set lease as released. Should be 4"));
    EXPECT_NE(theWorld.oracle("new lease\nset ip-address=10.77.0.120\nopen\n").find("state = 00:00:00:04"),
              std::string::npos);
    EXPECT_NE(theWorld.lastDeclaration("10.77.0.120").find("binding state released;"), std::string::npos);
    // The failover state blocks dhcpd wrote, read by both readers.
    ASSERT_NE(qvtest::readFile(theWorld.itsDir.file("dhcpd.leases")).find("failover peer \"fo\" state"),
              std::string::npos);
    expectReadersAgree(theWorld.itsDir.file("dhcpd.leases"));
}

// dhclient's real lease in the history and in the client report of its MAC, in any notation.
TEST(OmshellWithDhcpd, AClientsLeaseInTheHistoryAndTheReport) {
    DhcpdWorld theWorld;
    std::string theReason;
    ASSERT_TRUE(theWorld.start(kPool, "", theReason)) << theReason;
    const std::string theAddress = theWorld.takeLease("first");
    ASSERT_FALSE(theAddress.empty()) << qvtest::readFile(theWorld.itsDir.file("dhclient.log"));
    rkServerInfo theInfo;
    theInfo.itsServerType = DHCPServerType::iscDHCP;
    rkISCDHCPServerDelegate4 theDelegate(theInfo);
    theDelegate.itsConfigFileName = theWorld.itsDir.file("dhcpd.conf");
    theDelegate.itsLeaseFileName = theWorld.itsDir.file("dhcpd.leases");
    std::vector<rkLeaseHistoryEntry> theHistory;
    theDelegate.getLeaseHistory(qvDateTime(), theHistory);
    ASSERT_FALSE(theHistory.empty()) << qvtest::readFile(theDelegate.itsLeaseFileName);
    const rkLeaseHistoryEntry& theLast = theHistory.back();
    EXPECT_EQ(theLast.itsKind, rkLeaseHistoryEntry::kActive);
    EXPECT_EQ(theLast.itsText2, theAddress);
    EXPECT_EQ(theLast.itsText3, "qvclient");
    EXPECT_NE(theWorld.lastDeclaration(theAddress).find("hardware ethernet " + theLast.itsText4 + ";"), std::string::npos)
        << theLast.itsText4;
    EXPECT_EQ(theLast.itsDescription.rfind("Expires: ", 0), 0u) << theLast.itsDescription;
    std::vector<rkLeaseHistoryEntry> theFuture;
    theDelegate.getLeaseHistory(qvDateTime(theLast.itsTime.getSeconds() + 3600), theFuture);
    EXPECT_TRUE(theFuture.empty());

    std::string theDashed = theLast.itsText4;
    for (char& theChar : theDashed)
        if (theChar == ':') theChar = '-';
    std::vector<qvDHCPReservation> theHosts;
    std::vector<rkLeaseAddress> theLeases;
    theDelegate.getIPFromClientIdentifierReport(theDashed, theHosts, theLeases);
    EXPECT_TRUE(theHosts.empty());
    ASSERT_EQ(theLeases.size(), 1u);
    EXPECT_EQ(theLeases[0].itsLease.itsIP, qvIPv6(theAddress));
    EXPECT_EQ(theLeases[0].itsLease.itsHostName, "qvclient");
}

}  // namespace
