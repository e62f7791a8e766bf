// The router delegate against sshd and the router stand-in: the session (host keys, passwords,
// enable mode, prompts, lost sessions, stops), the readers and the write sequences.
#include "ios/rkIOSServerDelegate4.h"
#include "ios/rkIOSTestWorld.h"

#include "foundation/qvException.h"
#include "support/qvLogCapture.h"
#include "support/qvSshdFixture.h"

#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "runtime/qvThread.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// Base for the session tests. Each test gets an sshd of its own with a known hosts file that holds
// that server's key, and builds its delegate from info() and settings(), changing just the part it
// is about.
class rkIOSSession : public ::testing::Test {
protected:
    void SetUp() override {
        std::string theError;
        // A fatal assertion in SetUp keeps the test body from running, so a server that does not
        // start is reported once, with its reason, and not as a string of connection failures.
        ASSERT_TRUE(itsSshd.start(&theError)) << theError;
        itsKnownHosts = itsSshd.writeKnownHosts(itsSshd.knownHostsLine());
    }

    // The connection texts go by position: user, login password, enable password, and a fourth
    // that stays empty here. An empty enable password is a case of its own, see
    // EnableModeWithAndWithoutItsOwnPassword.
    rkServerInfo info(const std::string& inPassword = qvtest::SshdServer::kPassword,
                      const std::string& inEnable = "enable-pw") const {
        rkServerInfo theInfo;
        theInfo.itsName = "router";
        theInfo.itsAddress = qvIPv6("127.0.0.1");
        theInfo.itsServerType = DHCPServerType::ciscoIOS;
        theInfo.itsConnectionTexts = {qvtest::SshdServer::kUser, inPassword, inEnable, ""};
        return theInfo;
    }

    // The port is known only once sshd runs, so this must be called after SetUp. The 5000 ms
    // prompt wait bounds how long a test hangs on a device that says nothing.
    rkIOSSessionSettings settings() const {
        rkIOSSessionSettings theSettings;
        theSettings.itsPort = itsSshd.port();
        theSettings.itsKnownHostsFile = itsKnownHosts;
        theSettings.itsPromptWaitMs = 5000;
        theSettings.itsConnectTimeoutSeconds = 10;
        return theSettings;
    }

    // Replaces the whole knob object and leaves the rest of the state alone. Knobs set earlier are
    // gone afterwards, so a test that still needs one, such as "first_prompt", has to name it
    // again.
    void setKnobs(const json& inKnobs) {
        json theState = itsSshd.state();
        theState["knobs"] = inKnobs;
        itsSshd.setState(theState);
    }

    qvtest::SshdServer itsSshd;
    std::string itsKnownHosts;
};

using rkiostest::expectQv;

// The delegate with the socket of its session in view.
class SocketDelegate : public rkIOSServerDelegate4 {
public:
    using rkIOSServerDelegate4::rkIOSServerDelegate4;
    // Gives -1 without a session. The test asserts a valid descriptor before it asks the socket
    // for its options.
    int socket() const { return itsSession != nullptr ? ssh_get_fd(itsSession) : -1; }
};

// The whole way through initialize(): host key, login, enable mode, prompt and version. The log is
// captured from before the delegate exists, so the checks for secrets cover the connection too.
TEST_F(rkIOSSession, ConnectsEntersEnableModeAndReadsTheVersion) {
    qvtest::LogCapture theLog;
    SocketDelegate theDelegate(info(), settings());
    ASSERT_TRUE(theDelegate.initialize()) << theLog.log().all();
    // A command's two writes leave at once, Nagle off.
    int theNoDelay = 0;
    socklen_t theLength = sizeof theNoDelay;
    ASSERT_GE(theDelegate.socket(), 0);
    ASSERT_EQ(::getsockopt(theDelegate.socket(), IPPROTO_TCP, TCP_NODELAY, &theNoDelay, &theLength), 0);
    // Any value but 0 means the option is on; the system need not report exactly 1.
    EXPECT_NE(theNoDelay, 0);
    EXPECT_EQ(theDelegate.serverPrompt(), "R1#");
    rkServerInfo theInfo;
    theDelegate.getServerInfo(theInfo);
    EXPECT_EQ(theInfo.itsVersionText, "Cisco IOS 15.2(4)M3");
    // 15.2 is a version the delegate accepts with a warning, so the connection succeeds and the
    // warning shows up in the status text.
    EXPECT_NE(theDelegate.statusText().find("has not been tested"), std::string::npos);
    // Neither the enable password nor the login password may appear in the log, although both were
    // sent to the device during this connection.
    EXPECT_EQ(theLog.log().all().find("enable-pw"), std::string::npos);
    EXPECT_EQ(theLog.log().all().find(qvtest::SshdServer::kPassword), std::string::npos);
    EXPECT_TRUE(theLog->contains("negotiated key exchange")) << theLog->all();
}

// In each case the server is the right one and just the known hosts file differs. The delegate
// must refuse before it sends a password, name the presented key's fingerprint in the log and
// leave the file as it was.
TEST_F(rkIOSSession, HostKeyMustBeKnownAndMatch) {
    // Another key of the same type, another type, another port's line, an empty file, no file.
    const std::string theOther = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOmjlaV9EhzHeXhSbTq0Zz6o3hF4Ff1oZPZ9d9gK0Uq7";
    const std::string theRSA =
        "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAAAgQDDyp8Xb7y3s0y7m1gq2bL1xQ3Zy0Jv5ZLxYH3K9PpG5sVQmYV6dM4b0a2b8p3qJ0Qm"
        "D1b8m5uHf3Gz0C0yP0Cw5kS3bH1kN3fJ9Xq4yRk4F7tGmQp2vQ5G9b3Q4m4t0eHk2r8z6tN2L0dY4aQe0aQ5Yb0f1J7p9X5oQ==";
    // For a port other than 22 the known hosts format puts the host in brackets, followed by the
    // port. A line counts for that port alone, so the "other port" case holds the server's real
    // key and still must not match.
    const std::string thePort = "[127.0.0.1]:" + std::to_string(itsSshd.port()) + " ";
    const struct {
        const char* name;
        std::string contents;  // "-": no file
    } kCases[] = {
        {"changed", thePort + theOther + "\n"},
        {"other type", thePort + theRSA + "\n"},
        {"other port", "[127.0.0.1]:1 " + itsSshd.hostPublicKey() + "\n"},
        {"empty", ""},
        {"missing", "-"},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.name);
        // Every case has a file of its own, so nothing left by one case can let a later one pass.
        std::string theFile = itsSshd.dir().file("kh-" + std::string(theCase.name));
        if (theCase.contents == "-")
            theFile += ".absent";
        else
            qvtest::writeFile(theFile, theCase.contents);
        rkIOSSessionSettings theSettings = settings();
        theSettings.itsKnownHostsFile = theFile;
        qvtest::LogCapture theLog;
        rkIOSServerDelegate4 theDelegate(info(), theSettings);
        // ensureConnected is used because it throws the error itself, which gives the test the
        // code and the text to compare.
        const qvException theError = expectQv([&] { theDelegate.ensureConnected(false); });
        EXPECT_EQ(theError.getCode(), 515);
        EXPECT_STREQ(theError.what(), "Unable to connect to the server \"router\".");
        EXPECT_TRUE(theLog->contains("SHA256:")) << theLog->all();
        // The delegate must not add the unknown key to the file. In the "missing" case there is
        // nothing to read and both sides are "-".
        EXPECT_EQ(theCase.contents == "-" ? std::string("-") : qvtest::readFile(theFile), theCase.contents);
    }
    // The password never reached sshd: it saw no authentication attempt at all.
    EXPECT_EQ(itsSshd.logText().find("Failed password"), std::string::npos) << itsSshd.logText();
    // Checked after the loop because one server took all the connections: a single look at its log
    // covers every case.
    EXPECT_EQ(itsSshd.logText().find("Accepted password"), std::string::npos) << itsSshd.logText();
}

// A wrong password has the same code as a refused host key, 515. Only the text, which names the
// user, tells the two apart.
TEST_F(rkIOSSession, WrongPasswordIsRefused) {
    rkIOSServerDelegate4 theDelegate(info("not-the-password"), settings());
    const qvException theError = expectQv([&] { theDelegate.ensureConnected(false); });
    EXPECT_EQ(theError.getCode(), 515);
    EXPECT_STREQ(theError.what(), "Invalid authority for user \"iosuser\".");
}

// Three situations: no enable password given, a wrong one given, and a device that needs none.
// They share one server, so each block sets its own knobs before it makes a delegate.
TEST_F(rkIOSSession, EnableModeWithAndWithoutItsOwnPassword) {
    {
        // No enable password given: the login password serves.
        setKnobs({{"enable_password", qvtest::SshdServer::kPassword}});
        rkIOSServerDelegate4 theDelegate(info(qvtest::SshdServer::kPassword, ""), settings());
        theDelegate.ensureConnected(false);
        EXPECT_EQ(theDelegate.serverPrompt(), "R1#");
    }
    // A wrong secret, also where the device gives up after the first with a "%" line of its
    // own: still a wrong enable password, never a command error that could quote the secret.
    for (const json& theKnobs : {json{{"enable_password", "enable-pw"}},
                                 json{{"enable_password", "enable-pw"}, {"enable_tries", 1}}}) {
        SCOPED_TRACE(theKnobs.dump());
        setKnobs(theKnobs);
        qvtest::LogCapture theLog;
        rkIOSServerDelegate4 theDelegate(info(qvtest::SshdServer::kPassword, "wrong-secret"), settings());
        const qvException theError = expectQv([&] { theDelegate.ensureConnected(false); });
        // 5378 and a fixed text, also where the device answers with a "%" line. An ordinary
        // command error quotes the command, and here the "command" would be the secret.
        EXPECT_EQ(theError.getCode(), 5378);
        EXPECT_STREQ(theError.what(), "Invalid enable password.");
        EXPECT_FALSE(theLog->contains("wrong-secret")) << theLog->all();
        // A session that has logged in but failed "enable" is closed, not kept for the next
        // command.
        EXPECT_FALSE(theDelegate.isConnected());
    }
    {
        // A device that starts privileged needs no "enable".
        setKnobs({{"first_prompt", "privileged"}});
        // The record still holds the "enable" lines of the blocks above. Without clearing it the
        // check below would find those.
        itsSshd.clearRecord();
        rkIOSServerDelegate4 theDelegate(info(), settings());
        theDelegate.ensureConnected(false);
        EXPECT_EQ(theDelegate.serverPrompt(), "R1#");
        for (const json& theLine : itsSshd.recordedLines()) EXPECT_NE(theLine["line"], "enable");
    }
}

// Output that arrives in pieces with pauses must be read to its real end. The 300 ms pause is far
// below the 5000 ms prompt wait, so a pause alone is neither the end of the output nor a timeout.
TEST_F(rkIOSSession, PromptSplitByAPauseEndsTheRead) {
    setKnobs({{"pause_ms", 300}, {"fragment", 7}});
    rkIOSServerDelegate4 theDelegate(info(), settings());
    ASSERT_TRUE(theDelegate.initialize());
    const std::string theOutput = theDelegate.runCommand("show version", false);
    EXPECT_NE(theOutput.find("Version 15.2(4)M3"), std::string::npos);
    // The output has to end with the prompt. The size is tested first: on a shorter string the
    // subtraction would wrap around and compare() would throw.
    EXPECT_TRUE(theOutput.size() >= 3 && theOutput.compare(theOutput.size() - 3, 3, "R1#") == 0) << theOutput;
}

// A session lost in the middle of a command is reported to the caller with 514, and the delegate
// counts as disconnected. The next command opens a new session by itself.
TEST_F(rkIOSSession, DroppedSessionThenReconnection) {
    setKnobs({{"drop", json::array({"show ip dhcp binding"})}});
    rkIOSServerDelegate4 theDelegate(info(), settings());
    ASSERT_TRUE(theDelegate.initialize());
    const qvException theError = expectQv([&] { theDelegate.runCommand("show ip dhcp binding", true); });
    EXPECT_EQ(theError.getCode(), 514) << theError.what();
    EXPECT_FALSE(theDelegate.isConnected());
    // Clears the "drop" knob before the next command, so that the new session behaves normally.
    setKnobs(json::object());
    // No call to ensureConnected or initialize comes before this: runCommand reconnects on its
    // own.
    EXPECT_NE(theDelegate.runCommand("show version", true).find("Version"), std::string::npos);
    EXPECT_TRUE(theDelegate.isConnected());
}

// Tells two failures apart: a device that is connected but does not answer one command, and a
// device whose session is lost. The status is 1 after the first and 2 after the second.
TEST_F(rkIOSSession, SilenceEndsInTheTimeLimitAndTheStatusSaysUnreachable) {
    setKnobs({{"silence", json::array({"show clock"})}});
    rkIOSSessionSettings theSettings = settings();
    // A shorter limit than the fixture's 5000 ms, since this test has to wait it out in full.
    theSettings.itsPromptWaitMs = 1500;
    // With no cache age the status calls must ask the device rather than answer from the read that
    // initialize() made moments ago.
    theSettings.itsCacheAgeMs = 0;
    rkIOSServerDelegate4 theDelegate(info(), theSettings);
    ASSERT_TRUE(theDelegate.initialize());
    const qvException theError = expectQv([&] { theDelegate.runCommand("show clock", true); });
    // 258 is the time limit. A dropped session gives 514 and a stop gives 257, so callers can tell
    // the three apart. The text names the prompt that was waited for.
    EXPECT_EQ(theError.getCode(), 258);
    EXPECT_NE(std::string(theError.what()).find("Expected the prompt to be \"R1#\""), std::string::npos);
    EXPECT_EQ(theDelegate.getServiceStatus(), 1);
    setKnobs({{"drop", json::array({""})}});
    EXPECT_EQ(theDelegate.getServiceStatus(), 2);
}

// A command thread whose request waits on a silent device.
class SilentRequest : public qvThread {
public:
    // Keeps a reference, so the delegate must outlive this object. In the test it is declared
    // first and therefore destroyed last.
    explicit SilentRequest(rkIOSServerDelegate4& inDelegate) : itsDelegate(inDelegate) {}
    // Joined here and not left to the base class: run() uses members of this class, which are gone
    // by the time a base destructor runs.
    ~SilentRequest() override { join(); }
    // -1 while the request runs, 0 if the command came back with output, otherwise the code of the
    // exception that ended it.
    std::atomic<int> itsCode{-1};
    // Set just before runCommand is called, so true means that the thread has got this far, not
    // that it already waits for the device.
    std::atomic<bool> itsWaiting{false};

protected:
    void run() override {
        try {
            itsWaiting = true;
            itsDelegate.runCommand("show clock", true);
            itsCode = 0;
        } catch (const qvException& theError) {
            // The exception is caught inside the thread and kept as a number for the test to read
            // after the join.
            itsCode = static_cast<int>(theError.getCode());
        }
    }

private:
    rkIOSServerDelegate4& itsDelegate;
};

// A stop must end a wait on a silent device. runCommand has no argument for it; the stop reaches
// it through the qvThread it runs on, so the request cannot simply run on the test's own thread.
TEST_F(rkIOSSession, StopInSilenceEndsTheWait) {
    setKnobs({{"silence", json::array({"show clock"})}});
    rkIOSServerDelegate4 theDelegate(info(), settings());  // a 5 s limit: the stop comes first
    ASSERT_TRUE(theDelegate.initialize());
    SilentRequest theRequest(theDelegate);
    theRequest.start();
    while (!theRequest.itsWaiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Gives the thread time to get from its flag into the wait itself. It stays well under the 5 s
    // limit, which would otherwise end the command first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    theRequest.stop();
    theRequest.join();
    // 257 shows that the stop ended the wait; if the time limit had run out, the code would be
    // 258.
    EXPECT_EQ(theRequest.itsCode.load(), 257);
}

// The configuration lines the stand-in received, without the reads and the mode changes.
std::vector<std::string> configLines(const json& inRecord) {
    std::vector<std::string> theLines;
    for (const json& theEntry : inRecord) {
        const std::string theLine = theEntry["line"];
        // Tests prefixes, so "terminal length 0" is dropped while "configure terminal" stays, as
        // do "exit" and the "copy" that saves. Tests can thus compare whole write sequences, but
        // cannot see reads here.
        if (theLine.rfind("show ", 0) == 0 || theLine.rfind("term", 0) == 0 || theLine.empty()) continue;
        theLines.push_back(theLine);
    }
    return theLines;
}

// A router with one network pool, one reservation, two exclusions and three bindings, and a
// delegate already connected to it. The entries lie inside, across and outside the scope LAN, so
// that a filter that is too wide or too narrow changes a count.
class rkIOSDevice : public rkIOSSession {
protected:
    void SetUp() override {
        rkIOSSession::SetUp();
        json theState = itsSshd.state();
        // Starting in privileged mode keeps "enable" and its password out of the record. Tests
        // that call setKnobs repeat this knob because setKnobs replaces them all.
        theState["knobs"] = {{"first_prompt", "privileged"}};
        theState["excluded"] = json::array({json::array({"10.0.0.1", "10.0.0.10"}),
                                            json::array({"10.0.0.250", "10.0.1.5"})});
        theState["pools"] = json::array(
            {{{"name", "LAN"},
              {"lines", json::array({"import all", "network 10.0.0.0 255.255.255.0", "dns-server 10.0.0.1 10.0.0.2",
                                     "lease 1"})}},
             {{"name", "pc1"},
              {"lines", json::array({"host 10.0.0.5 255.255.255.0", "hardware-address 0011.2233.4455",
                                     "client-name pc1"})}}});
        theState["bindings"] = json::array(
            {{{"ip", "10.0.0.20"}, {"id", "0100.1122.3344.66"}, {"expires", "Mar 02 2024 10:00 AM"}},
             {{"ip", "10.0.0.5"}, {"id", "0100.1122.3344.55"}, {"expires", "Mar 02 2024 10:00 AM"}},
             {{"ip", "10.7.0.1"}, {"id", "0100.1122.3344.66"}, {"expires", "Mar 02 2024 10:00 AM"}}});
        // The state must be in place before the delegate connects, because initialize() already
        // reads the configuration into the model.
        itsSshd.setState(theState);
        itsDelegate = std::make_unique<rkIOSServerDelegate4>(info(), settings());
        ASSERT_TRUE(itsDelegate->initialize());
        // Drops what initialize() sent, so that the record holds just the lines the test itself
        // causes.
        itsSshd.clearRecord();
    }
    // A reference to the seeded scope by its first and last address; the readers and writers below
    // take it to say which scope they work on.
    static rkScopeRef lan() { return {qvIPv6("10.0.0.0"), qvIPv6("10.0.0.255"), ""}; }
    // A new scope: its first and last address and its name.
    static rkScope scope(const char* inFirst, const char* inLast, const char* inName) {
        rkScope theScope;
        theScope.itsAddress = qvIPv6(inFirst);
        theScope.itsLastAddress = qvIPv6(inLast);
        theScope.itsName = inName;
        return theScope;
    }
    // Declared in the derived fixture, so it is destroyed before the sshd of the base and ends its
    // session while the server still runs.
    std::unique_ptr<rkIOSServerDelegate4> itsDelegate;
};

// Reads the device's data through the public getters. All but the leases are answered from the
// model that initialize() filled, which the counts of recorded commands below prove.
TEST_F(rkIOSDevice, ReadsFromTheModel) {
    const std::vector<rkScope> theScopes = itsDelegate->getScopeList();
    // Two pools are configured but one scope is listed: pc1 has a host line, which makes it a
    // reservation.
    ASSERT_EQ(theScopes.size(), 1u);
    EXPECT_EQ(theScopes[0].itsName, "LAN");
    EXPECT_EQ(theScopes[0].itsAvailable, 254u);
    EXPECT_EQ(theScopes[0].itsUsed, 2u);
    const std::vector<rkPool> thePools = itsDelegate->getPools(lan());
    ASSERT_EQ(thePools.size(), 1u);
    // LAN has no address range of its own, so its pool starts at the first usable host.
    EXPECT_EQ(thePools[0].itsFrom, qvIPv6("10.0.0.1"));
    const std::vector<qvIPRange> theRanges = itsDelegate->getExcludeRanges(lan());
    ASSERT_EQ(theRanges.size(), 1u);  // the second crosses the scope's end
    EXPECT_EQ(theRanges[0].last, qvIPv6("10.0.0.10"));
    const std::vector<qvDHCPReservation> theReservations = itsDelegate->getReservations(lan());
    ASSERT_EQ(theReservations.size(), 1u);
    EXPECT_EQ(theReservations[0].itsName, "pc1");
    // An unknown scope simply has no reservations, whereas getScope throws 5380 for it further
    // down.
    EXPECT_TRUE(itsDelegate->getReservations({qvIPv6("10.9.0.0"), qvIPv6("10.9.0.255"), ""}).empty());
    rkOptionLocation theLocation;
    theLocation.itsScopeRef = lan();
    EXPECT_EQ(itsDelegate->getOptions(theLocation).size(), 4u);  // ::6, its two elements, ::51
    theLocation.itsReservation.itsName = "LAN";
    // LAN is the name of a pool, but not of a reservation, and so is not accepted here.
    EXPECT_EQ(expectQv([&] { itsDelegate->getOptions(theLocation); }).getCode(), 5382);
    EXPECT_TRUE(itsDelegate->getOptions(rkOptionLocation()).empty());
    rkScope theScope;
    EXPECT_EQ(expectQv([&] { itsDelegate->getScope(qvIPv6("10.9.0.0"), theScope); }).getCode(), 5380);
    // All of that from one read of the device; the leases ask every time.
    EXPECT_EQ(itsDelegate->getLeases(lan()).size(), 2u);
    EXPECT_EQ(itsDelegate->getLeases(lan()).size(), 2u);
    int theBindings = 0, theConfigs = 0;
    for (const json& theEntry : itsSshd.recordedLines()) {
        // Each comparison adds 0 or 1, which makes this a count of the matching lines.
        theBindings += theEntry["line"] == "show ip dhcp binding";
        theConfigs += theEntry["line"] == "show running-config";
    }
    EXPECT_EQ(theBindings, 2);
    // The record was cleared after initialize(), so 0 means that none of the getters above read
    // the configuration again.
    EXPECT_EQ(theConfigs, 0);
    std::vector<qvDHCPReservation> theAll;
    std::vector<rkLeaseAddress> theLeases;
    // The identifier is given with dashes and the device prints it as 0100.1122.3344.66. The
    // report has to match the two whatever their separators.
    itsDelegate->getIPFromClientIdentifierReport("01-00-11-22-33-44-66", theAll, theLeases);
    // pc1 has another identifier, ending in 55, and is reported all the same: the reservations are
    // not narrowed to the one asked for, the leases are.
    EXPECT_EQ(theAll.size(), 1u);
    EXPECT_EQ(theLeases.size(), 2u);
    // The report fills vectors that belong to the caller; emptied here so that the second result
    // is counted from zero.
    theAll.clear();
    theLeases.clear();
    itsDelegate->getIPFromClientIdentifierReport("0100.1122.3344.55", theAll, theLeases);
    EXPECT_TRUE(theLeases.empty());  // its address is reserved
}

// Fixes the frame of a write: enter configuration mode, enter the pool, send its lines, leave
// both, and save. Then an update, and two requests that must be refused before anything is sent.
TEST_F(rkIOSDevice, CreateScopeSendsItsLinesAndSaves) {
    rkScope theScope = scope("10.5.0.0", "10.5.0.255", "NEW");
    itsDelegate->createScope(theScope);
    // The first "exit" leaves the pool and the second leaves configuration mode. The save comes
    // last and after both, as "copy" is a command of the privileged prompt. The mask follows from
    // the first and last address.
    EXPECT_EQ(configLines(itsSshd.recordedLines()),
              (std::vector<std::string>{"configure terminal", "ip dhcp pool NEW", "import all",
                                        "network 10.5.0.0 255.255.255.0", "exit", "exit",
                                        "copy system:running-config nvram:startup-config"}))
        << itsSshd.recordedLines().dump();
    // The "startup" entry is absent until the configuration has been saved, which makes it the
    // sign that the save was carried out.
    EXPECT_TRUE(itsSshd.state().contains("startup"));
    // LAN and NEW: a write makes the model out of date, so this read already sees the new pool.
    EXPECT_EQ(itsDelegate->getScopeList().size(), 2u);
    // An update sends the same lines without asking whether the name is taken.
    itsSshd.clearRecord();
    itsDelegate->updateScope(theScope, theScope, false, false);
    // The seven lines of the creation above. NEW exists by now, and for an update that is no
    // error.
    EXPECT_EQ(configLines(itsSshd.recordedLines()).size(), 7u) << itsSshd.recordedLines().dump();
    itsSshd.clearRecord();
    theScope.itsName = "NEW2";
    theScope.itsLastAddress = qvIPv6("10.5.0.200");
    EXPECT_EQ(expectQv([&] { itsDelegate->createScope(theScope); }).getCode(), 5376);
    theScope.itsLastAddress = qvIPv6("10.5.0.255");
    // Network pools and reservations are pools of the same device and share one set of names, so a
    // scope cannot take the name of reservation pc1 either.
    theScope.itsName = "pc1";
    EXPECT_EQ(expectQv([&] { itsDelegate->createScope(theScope); }).getCode(), 5383);
    EXPECT_TRUE(configLines(itsSshd.recordedLines()).empty());
}

// The device creates the pool on "ip dhcp pool BAD", before it sees the network line. When it
// refuses that line, the delegate must take the empty pool away again or its name would stay in
// use.
TEST_F(rkIOSDevice, InvalidNetworkRemovesThePoolAgain) {
    setKnobs({{"first_prompt", "privileged"}, {"invalid_network", json::array({"network 10.6.0.0"})}});
    const qvException theError = expectQv([&] { itsDelegate->createScope(scope("10.6.0.0", "10.6.0.255", "BAD")); });
    EXPECT_EQ(theError.getCode(), 5376);
    EXPECT_STREQ(theError.what(),
                 "Unable to create DHCP Scope on Cisco IOS: \"10.6.0.0 255.255.255.0 is an invalid network\".");
    // After the refusal: "exit" out of the pool, the removal in configuration mode, "exit" out of
    // that. There is no "copy", since nothing worth saving is left.
    EXPECT_EQ(configLines(itsSshd.recordedLines()),
              (std::vector<std::string>{"configure terminal", "ip dhcp pool BAD", "import all",
                                        "network 10.6.0.0 255.255.255.0", "exit", "no ip dhcp pool BAD", "exit"}));
    EXPECT_FALSE(itsSshd.state().contains("startup"));
}

// A line refused in the middle of a sequence must not leave the session in configuration mode,
// where the next command would meet the wrong prompt, and must not save the half-written pool.
TEST_F(rkIOSDevice, RefusedLineLeavesConfigurationModeAndSavesNothing) {
    setKnobs({{"first_prompt", "privileged"}, {"refuse", json::array({"client-name"})}});
    qvDHCPReservation theReservation;
    theReservation.itsName = "pc2";
    theReservation.itsAddresses = {qvIPv6("10.0.0.6")};
    theReservation.itsClientIdentifier = qvReservationIdentifier("00:11:22:33:44:77", qvReservationIdentifier::kMAC, true);
    std::string theText;
    // 293 is the code for the device's "Invalid input" line, passed through to the caller
    // unchanged.
    EXPECT_EQ(expectQv([&] { itsDelegate->createReservation(lan(), "", theReservation, theText); }).getCode(), 293);
    const std::vector<std::string> theLines = configLines(itsSshd.recordedLines());
    ASSERT_GE(theLines.size(), 2u);
    // Two levels were entered, the configuration and the pool, so two "exit" lines must end the
    // record.
    EXPECT_EQ(theLines[theLines.size() - 2], "exit");
    EXPECT_EQ(theLines.back(), "exit");
    EXPECT_FALSE(itsSshd.state().contains("startup"));
    // The lines before the refused one stay; the next read sees them.
    setKnobs({{"first_prompt", "privileged"}});
    // pc1 and pc2. The host line was accepted before the refusal, so pc2 exists on the device, and
    // the failed write still made the delegate read again.
    EXPECT_EQ(itsDelegate->getReservations(lan()).size(), 2u);
}

// The identifier goes in as 00:11:22:33:44:77, is sent in the device's dotted form,
// 0011.2233.4477, and comes back with colons.
TEST_F(rkIOSDevice, ReservationLinesInDottedForm) {
    qvDHCPReservation theReservation;
    theReservation.itsName = "pc2";
    theReservation.itsAddresses = {qvIPv6("10.0.0.6")};
    theReservation.itsClientIdentifier = qvReservationIdentifier("00:11:22:33:44:77", qvReservationIdentifier::kMAC, true);
    std::string theText;
    itsDelegate->createReservation(lan(), "", theReservation, theText);
    // Both kinds of identifier are removed before the new one is set, so a pool that is written
    // again never keeps an old one beside it. No client name is given, so one is set and removed,
    // which leaves the pool without any.
    EXPECT_EQ(configLines(itsSshd.recordedLines()),
              (std::vector<std::string>{"configure terminal", "ip dhcp pool pc2", "host 10.0.0.6",
                                        "no client-identifier", "no hardware-address",
                                        "hardware-address 0011.2233.4477", "client-name x", "no client-name ", "exit",
                                        "exit", "copy system:running-config nvram:startup-config"}));
    const std::vector<qvDHCPReservation> theReservations = itsDelegate->getReservations(lan());
    ASSERT_EQ(theReservations.size(), 2u);
    EXPECT_EQ(theReservations[1].itsClientIdentifier.toString(), "00:11:22:33:44:77");
}

// Texts become part of lines typed at an interactive prompt, so a control character in a name or
// value could end the line early or act as a command. Such texts are refused with 2049, before
// configuration mode is entered.
TEST_F(rkIOSDevice, UnsafeTextsAreRefusedBeforeAnyLine) {
    // Carriage return and line feed would end the line, 0x1a is Ctrl-Z and leaves configuration
    // mode, a tab asks the device to complete a word and "?" for its help.
    const char* kBad[] = {"pc\r9", "pc\n9", "pc\x1a", "pc\t9", "pc?"};
    for (const char* theName : kBad) {
        qvDHCPReservation theReservation;
        theReservation.itsName = theName;
        theReservation.itsAddresses = {qvIPv6("10.0.0.6")};
        std::string theText;
        EXPECT_EQ(expectQv([&] { itsDelegate->createReservation(lan(), "", theReservation, theText); }).getCode(), 2049);
    }
    rkOptionLocation theLocation;
    theLocation.itsScopeRef = lan();
    // The same rule for option values, once in an option with a command of its own and next in one
    // sent as ascii text.
    EXPECT_EQ(expectQv([&] { itsDelegate->setOptions(theLocation, {{"::6.1", "10.0.0.1\nreload", true}}); }).getCode(),
              2049);
    EXPECT_EQ(expectQv([&] { itsDelegate->setOptions(theLocation, {{"::66", "tftp\nreload", true}}); }).getCode(),
              2049);
    // An option ID the delegate has no command for is refused as well, with the same code; it is
    // not passed over in silence.
    EXPECT_EQ(expectQv([&] { itsDelegate->setOptions(theLocation, {{"::999", "x", true}}); }).getCode(), 2049);
    bool theFlag = false;
    // The ID of a server property becomes the command itself. One that is not among the known
    // properties must therefore be refused, however harmless its value.
    EXPECT_EQ(expectQv([&] { itsDelegate->setServerProperties({{"enable secret", "x", true}}, theFlag); }).getCode(),
              2049);
    // Looked at once after all the cases: not even a "configure terminal" went out.
    EXPECT_TRUE(configLines(itsSshd.recordedLines()).empty()) << itsSshd.recordedLines().dump();
}

// Deleting a scope takes along what belongs to it: the exclusions that lie wholly within it and
// the reservations for its addresses. The pool itself goes last, and one save covers the whole
// sequence.
TEST_F(rkIOSDevice, DeleteScopeRemovesItsExclusionsAndReservations) {
    rkScope theScope;
    itsDelegate->getScope(qvIPv6("10.0.0.0"), theScope);
    itsDelegate->deleteScope(theScope);
    EXPECT_EQ(configLines(itsSshd.recordedLines()),
              (std::vector<std::string>{"configure terminal", "no ip dhcp excluded-address 10.0.0.1 10.0.0.10",
                                        "no ip dhcp pool pc1", "no ip dhcp pool LAN", "exit",
                                        "copy system:running-config nvram:startup-config"}));
    EXPECT_TRUE(itsDelegate->getScopeList().empty());
    // The scope is gone, so deleting it again ends in 5380, as getScope does for an address
    // without a scope.
    EXPECT_EQ(expectQv([&] { itsDelegate->deleteScope(theScope); }).getCode(), 5380);
}

// Adds and removes an exclusion, then renames a reservation. Each getter call after a change has
// to show the device's new state.
TEST_F(rkIOSDevice, ExclusionsAndRenamedReservations) {
    std::string theText;
    itsDelegate->createExcludeRange(lan(), {qvIPv6("10.0.0.100"), qvIPv6("10.0.0.110")}, theText);
    // The seeded range .1 to .10 and the new one. The range that crosses the end of the scope is
    // still not counted.
    EXPECT_EQ(itsDelegate->getExcludeRanges(lan()).size(), 2u);
    itsDelegate->deleteExcludeRange(lan(), {qvIPv6("10.0.0.1"), qvIPv6("10.0.0.10")}, theText);
    const std::vector<qvIPRange> theRanges = itsDelegate->getExcludeRanges(lan());
    ASSERT_EQ(theRanges.size(), 1u);
    EXPECT_EQ(theRanges[0].first, qvIPv6("10.0.0.100"));
    // A rename checks the new pool first: a name in use leaves the old one where it is.
    qvDHCPReservation theOld = itsDelegate->getReservations(lan()).at(0);
    qvDHCPReservation theNew = theOld;
    theNew.itsName = "LAN";
    itsSshd.clearRecord();
    // LAN names the network pool, so the rename is refused with 5385. The old pool must not be
    // removed before this check, or the reservation would be lost.
    EXPECT_EQ(expectQv([&] { itsDelegate->saveReservation(lan(), "", theNew, theOld, theText); }).getCode(), 5385);
    EXPECT_TRUE(configLines(itsSshd.recordedLines()).empty());
    theNew.itsName = "pc9";
    theNew.itsDdnsHostName = "host9";
    itsDelegate->saveReservation(lan(), "", theNew, theOld, theText);
    const std::vector<qvDHCPReservation> theReservations = itsDelegate->getReservations(lan());
    // Still one reservation: the rename removed pool pc1 and did not leave two pools for the same
    // host address.
    ASSERT_EQ(theReservations.size(), 1u);
    EXPECT_EQ(theReservations[0].itsName, "pc9");
    EXPECT_EQ(theReservations[0].itsDdnsHostName, "host9");
    itsDelegate->deleteReservation(lan(), "", theReservations[0], theText);
    EXPECT_TRUE(itsDelegate->getReservations(lan()).empty());
}

TEST_F(rkIOSDevice, OptionsAndPropertiesWrittenBack) {
    rkOptionLocation theLocation;
    theLocation.itsScopeRef = lan();
    // LAN starts with two DNS servers. Only the first element is given here, and the command
    // replaces the whole line, so the second one, "::6.2", must be gone afterwards.
    itsDelegate->setOptions(theLocation, {{"::6.1", "10.0.0.7", true}, {"::51", "4294967295", true}});
    qvDHCPOptionValueList theOptions = itsDelegate->getOptions(theLocation);
    std::map<std::string, std::string> theValues;
    for (const qvDHCPOptionValue& theValue : theOptions) theValues[theValue.itsID] = theValue.itsValue;
    EXPECT_EQ(theValues["::6.1"], "10.0.0.7");
    EXPECT_EQ(theValues.count("::6.2"), 0u);
    EXPECT_EQ(theValues["::51"], "4294967295");
    itsDelegate->setScopeProperties(qvIPv6("10.0.0.0"), {{"import", "0", true}});
    qvDHCPOptionValueList theProperties;
    itsDelegate->getScopeProperties(qvIPv6("10.0.0.0"), theProperties);
    // Turning "import" off removes its line from the pool, and the property then is absent; it is
    // not listed with the value 0.
    EXPECT_TRUE(theProperties.empty());
    bool theFlag = false;
    itsDelegate->setServerProperties({{"ip domain name", "corp.example", true}}, theFlag);
    itsDelegate->getServerProperties(theProperties);
    // The host name and the domain name, in that order.
    EXPECT_EQ(theProperties.size(), 2u);
    EXPECT_EQ(theProperties[1].itsValue, "corp.example");
    itsSshd.clearRecord();
    itsDelegate->deleteLease(qvIPv6("10.0.0.0"), qvIPv6("10.0.0.20"));
    // Clearing a binding is a command of the privileged prompt and no part of the configuration,
    // so there is neither "configure terminal" nor a save.
    EXPECT_EQ(configLines(itsSshd.recordedLines()), (std::vector<std::string>{"clear ip dhcp binding 10.0.0.20"}));
    // The binding was cleared above. The device's "%" line for an address that is not in its
    // database becomes 288.
    EXPECT_EQ(expectQv([&] { itsDelegate->deleteLease(qvIPv6("10.0.0.0"), qvIPv6("10.0.0.20")); }).getCode(), 288);
}

// The model a read keeps when the next read fails.
class rkIOSModelProbe : public rkIOSServerDelegate4 {
public:
    using rkIOSServerDelegate4::rkIOSServerDelegate4;
    // The sizes of the model's containers, read directly: a getter could start a new read and
    // change what is to be checked.
    std::size_t networkPools() const { return itsNetworkPools.size(); }
    std::size_t hostPools() const { return itsHostPools.size(); }
    std::size_t poolNames() const { return itsPoolNames.size(); }
    // The model counts as old at once: a cache age of 0 still counts a read within the same
    // millisecond as fresh.
    void ageModel() { itsConfigTimer.clear(); }
};

// A read that fails halfway must leave the previous model whole. The new data may therefore
// replace the old only after the entire read has succeeded.
TEST_F(rkIOSDevice, FailedReadKeepsTheModel) {
    rkIOSModelProbe theProbe(info(), settings());
    ASSERT_TRUE(theProbe.initialize());
    ASSERT_EQ(theProbe.networkPools(), 1u);
    // A copy of the good state, from which each bad one is made with a single change and which is
    // put back at the end.
    const json theGood = itsSshd.state();
    json theBadBanner = theGood;
    theBadBanner["banners"] = json::array({json::array({"banner motd ^C", "never closed"})});
    json theBadCounts = theGood;
    // Makes the pool statistics unreadable while the configuration stays good. The failure then
    // comes in a later step than with the banner, and must still undo nothing and add nothing.
    theBadCounts["knobs"]["pool_form"] = "bad";
    json theBadMAC = theGood;
    // A good pool LAN and a good pc1 come before the bad one, so part of the new data has already
    // been parsed when the error is thrown.
    theBadMAC["pools"].push_back({{"name", "bad"}, {"lines", json::array({"host 10.0.0.9 255.255.255.0",
                                                                            "hardware-address 00zz.2233.4455"})}});
    const struct {
        const char* name;
        json state;
        int code;
    } kCases[] = {{"banner", theBadBanner, 5376}, {"counts", theBadCounts, 1795}, {"mac", theBadMAC, 5376}};
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.name);
        itsSshd.setState(theCase.state);
        // Without this the getter could answer from the fresh model, and the bad state would not
        // be read at all.
        theProbe.ageModel();
        EXPECT_EQ(expectQv([&] { theProbe.getScopeList(); }).getCode(), theCase.code);
        EXPECT_EQ(theProbe.networkPools(), 1u);
        EXPECT_EQ(theProbe.hostPools(), 1u);
        // Two names, LAN and pc1: the name "bad" from the failed read must not remain, or it would
        // count as taken.
        EXPECT_EQ(theProbe.poolNames(), 2u);
    }
    itsSshd.setState(theGood);
    theProbe.ageModel();
    // After the failures the next good read works again, with the same delegate and without a new
    // initialize().
    EXPECT_EQ(theProbe.getScopeList().size(), 1u);
}

// What is sent for each kind of identifier. The three cases write the same pool "r" one after
// another, so the result at the end also shows that the last write removed what the earlier ones
// had set.
TEST_F(rkIOSDevice, ReservationIdentifierKinds) {
    const auto reservation = [](const char* inName, const std::string& inIdentifier, std::int32_t inKind,
                                const char* inClientName) {
        qvDHCPReservation theReservation;
        theReservation.itsName = inName;
        theReservation.itsAddresses = {qvIPv6("10.0.0.7")};
        theReservation.itsClientIdentifier = qvReservationIdentifier(inIdentifier, inKind, false);
        theReservation.itsDdnsHostName = inClientName;
        return theReservation;
    };
    // These lines are the same for all kinds: the host address and the removal of both forms of
    // identifier. The kinds differ in what follows.
    const std::vector<std::string> theHead = {"configure terminal", "ip dhcp pool r", "host 10.0.0.7",
                                              "no client-identifier", "no hardware-address"};
    const std::string theCopy = "copy system:running-config nvram:startup-config";
    // A generic identifier goes out as plain hex digits without separators. The client-ID kind
    // sends no identifier line and logs an assertion. With no identifier at all the sequence stops
    // after the head, without the client name "pc7" and without a save.
    const struct {
        const char* name;
        qvDHCPReservation reservation;
        std::vector<std::string> after;  // the lines after the head
        bool assertion;                  // the "false" assertion is logged
    } kCases[] = {
        {"generic", reservation("r", "01:00:11:22:33:44:77", qvReservationIdentifier::kGeneric, "pc7"),
         {"client-identifier 01001122334477", "client-name pc7", "exit", "exit", theCopy}, false},
        {"client-id type", reservation("r", "01:00:11:22:33:44:77", qvReservationIdentifier::kClientID, ""),
         {"client-name x", "no client-name ", "exit", "exit", theCopy}, true},
        {"no identifier", reservation("r", "", qvReservationIdentifier::kMAC, "pc7"), {"exit", "exit"}, false},
    };
    std::string theText;
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.name);
        itsSshd.clearRecord();
        qvtest::LogCapture theLog;
        // Old and new are the same reservation, so this is no rename: the name is not refused as
        // taken, and no old pool is removed.
        itsDelegate->saveReservation(lan(), "", theCase.reservation, theCase.reservation, theText);
        std::vector<std::string> theExpected = theHead;
        theExpected.insert(theExpected.end(), theCase.after.begin(), theCase.after.end());
        EXPECT_EQ(configLines(itsSshd.recordedLines()), theExpected);
        // The log must contain the assertion in exactly the case that expects it; in the other two
        // its presence would be a failure.
        EXPECT_EQ(theLog->contains("\"false\""), theCase.assertion) << theLog->all();
    }
    // The pool left without an identifier line reads back as a reservation without one.
    const std::vector<qvDHCPReservation> theReservations = itsDelegate->getReservations(lan());
    // pc1 and r, although r was written three times.
    ASSERT_EQ(theReservations.size(), 2u);
    EXPECT_EQ(theReservations[1].itsName, "r");
    EXPECT_EQ(theReservations[1].itsClientIdentifier.toString(), "");
    // A hardware address that is none is refused before a line goes out.
    itsSshd.clearRecord();
    EXPECT_EQ(expectQv([&] {
                  itsDelegate->createReservation(lan(), "", reservation("r2", "zz", qvReservationIdentifier::kMAC, ""),
                                                 theText);
              }).getCode(),
              5376);
    EXPECT_TRUE(configLines(itsSshd.recordedLines()).empty());
}

// Commands go out in the order of their names and not in the caller's order, and global properties
// are written without entering a pool.
TEST_F(rkIOSDevice, OptionLinesInMapOrderAndGlobalRemovals) {
    rkOptionLocation theLocation;
    theLocation.itsScopeRef = lan();
    const std::string theCopy = "copy system:running-config nvram:startup-config";
    // "::51" is given first, but "dns-server" sorts before "lease". The two DNS entries make one
    // line, and "::3" is not flagged as changed and is left out.
    itsDelegate->setOptions(theLocation, {{"::51", "4294967295", true}, {"::6.1", "10.0.0.7", true},
                                          {"::6.2", "10.0.0.8", true}, {"::3", "10.0.0.254", false}});
    EXPECT_EQ(configLines(itsSshd.recordedLines()),
              (std::vector<std::string>{"configure terminal", "ip dhcp pool LAN", "dns-server 10.0.0.7 10.0.0.8",
                                        "lease infinite", "exit", "exit", theCopy}));
    // Nothing flagged: nothing sent, nothing saved.
    itsSshd.clearRecord();
    itsDelegate->setOptions(theLocation, {{"::6.1", "10.0.0.9", false}});
    EXPECT_TRUE(configLines(itsSshd.recordedLines()).empty());
    bool theFlag = false;
    itsDelegate->setServerProperties({{"hostname", "", true}}, theFlag);
    // A global command needs one "exit" where a pool needs two. The empty value becomes the
    // removal of the host name.
    EXPECT_EQ(configLines(itsSshd.recordedLines()),
              (std::vector<std::string>{"configure terminal", "no hostname ", "exit", theCopy}));
    EXPECT_EQ(itsSshd.state()["startup"]["hostname"], "Router");
}

// Two exclusions inside the scope are removed by two lines, in address order and before any pool
// is touched. The range added first makes the second of them.
TEST_F(rkIOSDevice, DeleteScopeWithTwoExclusions) {
    std::string theText;
    itsDelegate->createExcludeRange(lan(), {qvIPv6("10.0.0.100"), qvIPv6("10.0.0.110")}, theText);
    rkScope theScope;
    itsDelegate->getScope(qvIPv6("10.0.0.0"), theScope);
    itsSshd.clearRecord();
    itsDelegate->deleteScope(theScope);
    EXPECT_EQ(configLines(itsSshd.recordedLines()),
              (std::vector<std::string>{"configure terminal", "no ip dhcp excluded-address 10.0.0.1 10.0.0.10",
                                        "no ip dhcp excluded-address 10.0.0.100 10.0.0.110", "no ip dhcp pool pc1",
                                        "no ip dhcp pool LAN", "exit",
                                        "copy system:running-config nvram:startup-config"}));
    // The exclusion that crosses the scope's end stays.
    EXPECT_EQ(itsSshd.state()["excluded"].size(), 1u);
}

// Two threads share one delegate and thus one session. A write is several lines that depend on the
// mode set by the line before, so the delegate has to keep other callers out from "configure
// terminal" to the save.
TEST_F(rkIOSDevice, TwoWritersNeverInterleave) {
    std::vector<std::thread> theWriters;
    std::atomic<int> theFailures{0};
    for (int i = 0; i < 2; ++i)
        theWriters.emplace_back([&, i] {
            // An exception that left the thread's function would end the whole test program, so it
            // is counted here and checked after the join.
            try {
                std::string theText;
                const std::string theFirst = "10.0.0." + std::to_string(100 + 10 * i);
                const std::string theLast = "10.0.0." + std::to_string(105 + 10 * i);
                for (int j = 0; j < 2; ++j) {
                    itsDelegate->createExcludeRange(lan(), {qvIPv6(theFirst), qvIPv6(theLast)}, theText);
                    itsDelegate->deleteExcludeRange(lan(), {qvIPv6(theFirst), qvIPv6(theLast)}, theText);
                }
            } catch (const std::exception&) {
                ++theFailures;
            }
        });
    // Both must be finished before the record is read, and before the variables they refer to go
    // out of scope.
    for (std::thread& theWriter : theWriters) theWriter.join();
    EXPECT_EQ(theFailures.load(), 0);
    // Every sequence is whole: its change line, "exit" and the save follow its "configure terminal".
    const std::vector<std::string> theLines = configLines(itsSshd.recordedLines());
    // 2 writers with 2 rounds of 2 calls make 8 sequences, each of 4 lines.
    ASSERT_EQ(theLines.size(), 8u * 4u) << itsSshd.recordedLines().dump();
    for (std::size_t i = 0; i < theLines.size(); i += 4) {
        EXPECT_EQ(theLines[i], "configure terminal");
        // Matches the creation as well as its "no" form, and both writers' ranges, since .100 and
        // .110 begin with the same digits.
        EXPECT_NE(theLines[i + 1].find("ip dhcp excluded-address 10.0.0.1"), std::string::npos) << theLines[i + 1];
        EXPECT_EQ(theLines[i + 2], "exit");
        EXPECT_EQ(theLines[i + 3], "copy system:running-config nvram:startup-config");
    }
    // The two seeded exclusions: whatever the writers added they also removed.
    EXPECT_EQ(itsSshd.state()["excluded"].size(), 2u);
}

// Leaving configuration mode must not itself open a session. If the connection is gone, so is the
// mode, and a fresh session has nothing to leave.
TEST_F(rkIOSDevice, GuardNeverReconnectsForExit) {
    // The session ends on the first "exit": the second is not sent into a new session, whose
    // privileged prompt it would leave; the save that follows reconnects as any command does.
    setKnobs({{"first_prompt", "privileged"}, {"drop", json::array({"exit"})}});
    qvtest::LogCapture theLog;
    // Does not throw: the pool's lines had all been accepted when the session ended, so the failed
    // "exit" is logged and the creation goes on to its save.
    itsDelegate->createScope(scope("10.5.0.0", "10.5.0.255", "NEW"));
    // One "exit" where CreateScopeSendsItsLinesAndSaves has two, then the save in the new session.
    EXPECT_EQ(configLines(itsSshd.recordedLines()),
              (std::vector<std::string>{"configure terminal", "ip dhcp pool NEW", "import all",
                                        "network 10.5.0.0 255.255.255.0", "exit",
                                        "copy system:running-config nvram:startup-config"}));
    EXPECT_TRUE(theLog->contains("Leaving configuration mode failed")) << theLog->all();
}

// Requests that have no counterpart on this device are no errors for the caller: they return
// normally, leave a log entry with the method's name and send nothing.
TEST_F(rkIOSDevice, OperationsTheDeviceLacksOnlyLog) {
    qvtest::LogCapture theLog;
    std::string theText;
    itsDelegate->enableScopes({qvIPv6("10.0.0.0")}, false);
    itsDelegate->createPool(qvIPv6("10.0.0.0"), rkPool(), theText, rkFailoverPeer());
    itsDelegate->updatePool(qvIPv6("10.0.0.0"), rkPool(), rkPool(), theText, rkFailoverPeer(), false);
    itsDelegate->deletePool(qvIPv6("10.0.0.0"), rkPool(), false);
    // Looks at the raw record and not at configLines, so that reads would be noticed too.
    EXPECT_TRUE(itsSshd.recordedLines().empty());
    for (const char* theName : {"enableScopes", "createPool", "updatePool", "deletePool"})
        EXPECT_EQ(theLog->severityOf(std::string("rkIOSServerDelegate4::") + theName + " is not implemented on Cisco"),
                  qvLevelToSeverity(0));
}

}  // namespace
