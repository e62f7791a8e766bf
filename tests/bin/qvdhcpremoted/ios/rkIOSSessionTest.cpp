// The router delegate against sshd and the router stand-in: the session (host keys, passwords,
// enable mode, prompts, lost sessions, stops), the readers and the write sequences.
#include "ios/rkIOSServerDelegate4.h"

#include "foundation/qvException.h"
#include "support/qvLogCapture.h"
#include "support/qvSshdFixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using nlohmann::json;

class rkIOSSession : public ::testing::Test {
protected:
    void SetUp() override {
        std::string theError;
        ASSERT_TRUE(itsSshd.start(&theError)) << theError;
        itsKnownHosts = itsSshd.writeKnownHosts(itsSshd.knownHostsLine());
    }

    rkServerInfo info(const std::string& inPassword = qvtest::SshdServer::kPassword,
                      const std::string& inEnable = "enable-pw") const {
        rkServerInfo theInfo;
        theInfo.itsName = "router";
        theInfo.itsAddress = qvIPv6("127.0.0.1");
        theInfo.itsServerType = DHCPServerType::ciscoIOS;
        theInfo.itsConnectionTexts = {qvtest::SshdServer::kUser, inPassword, inEnable, ""};
        return theInfo;
    }

    rkIOSSessionSettings settings() const {
        rkIOSSessionSettings theSettings;
        theSettings.itsPort = itsSshd.port();
        theSettings.itsKnownHostsFile = itsKnownHosts;
        theSettings.itsPromptWaitMs = 5000;
        theSettings.itsConnectTimeoutSeconds = 10;
        return theSettings;
    }

    void setKnobs(const json& inKnobs) {
        json theState = itsSshd.state();
        theState["knobs"] = inKnobs;
        itsSshd.setState(theState);
    }

    qvtest::SshdServer itsSshd;
    std::string itsKnownHosts;
};

qvException expectQv(const std::function<void()>& inCall) {
    try {
        inCall();
    } catch (const qvException& theError) {
        return theError;
    }
    ADD_FAILURE() << "no qvException";
    return qvException(0, "none");
}

TEST_F(rkIOSSession, ConnectsEntersEnableModeAndReadsTheVersion) {
    qvtest::LogCapture theLog;
    rkIOSServerDelegate4 theDelegate(info(), settings());
    ASSERT_TRUE(theDelegate.initialize()) << theLog.log().all();
    EXPECT_EQ(theDelegate.serverPrompt(), "R1#");
    rkServerInfo theInfo;
    theDelegate.getServerInfo(theInfo);
    EXPECT_EQ(theInfo.itsVersionText, "Cisco IOS 15.2(4)M3");
    EXPECT_NE(theDelegate.statusText().find("has not been tested"), std::string::npos);
    EXPECT_EQ(theLog.log().all().find("enable-pw"), std::string::npos);
    EXPECT_EQ(theLog.log().all().find(qvtest::SshdServer::kPassword), std::string::npos);
}

TEST_F(rkIOSSession, HostKeyMustBeKnownAndMatch) {
    // Another key of the same type, another type, another port's line, an empty file, no file.
    const std::string theOther = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOmjlaV9EhzHeXhSbTq0Zz6o3hF4Ff1oZPZ9d9gK0Uq7";
    const std::string theRSA =
        "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAAAgQDDyp8Xb7y3s0y7m1gq2bL1xQ3Zy0Jv5ZLxYH3K9PpG5sVQmYV6dM4b0a2b8p3qJ0Qm"
        "D1b8m5uHf3Gz0C0yP0Cw5kS3bH1kN3fJ9Xq4yRk4F7tGmQp2vQ5G9b3Q4m4t0eHk2r8z6tN2L0dY4aQe0aQ5Yb0f1J7p9X5oQ==";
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
        std::string theFile = itsSshd.dir().file("kh-" + std::string(theCase.name));
        if (theCase.contents == "-")
            theFile += ".absent";
        else
            qvtest::writeFile(theFile, theCase.contents);
        rkIOSSessionSettings theSettings = settings();
        theSettings.itsKnownHostsFile = theFile;
        qvtest::LogCapture theLog;
        rkIOSServerDelegate4 theDelegate(info(), theSettings);
        const qvException theError = expectQv([&] { theDelegate.ensureConnected(false); });
        EXPECT_EQ(theError.getCode(), 515);
        EXPECT_STREQ(theError.what(), "Unable to connect to the server \"router\".");
        EXPECT_TRUE(theLog->contains("SHA256:")) << theLog->all();
        EXPECT_EQ(theCase.contents == "-" ? std::string("-") : qvtest::readFile(theFile), theCase.contents);
    }
    // The password never reached sshd: it saw no authentication attempt at all.
    EXPECT_EQ(itsSshd.logText().find("Failed password"), std::string::npos) << itsSshd.logText();
    EXPECT_EQ(itsSshd.logText().find("Accepted password"), std::string::npos) << itsSshd.logText();
}

TEST_F(rkIOSSession, WrongPasswordIsRefused) {
    rkIOSServerDelegate4 theDelegate(info("not-the-password"), settings());
    const qvException theError = expectQv([&] { theDelegate.ensureConnected(false); });
    EXPECT_EQ(theError.getCode(), 515);
    EXPECT_STREQ(theError.what(), "Invalid authority for user \"iosuser\".");
}

TEST_F(rkIOSSession, EnableModeWithAndWithoutItsOwnPassword) {
    {
        // No enable password given: the login password serves.
        setKnobs({{"enable_password", qvtest::SshdServer::kPassword}});
        rkIOSServerDelegate4 theDelegate(info(qvtest::SshdServer::kPassword, ""), settings());
        theDelegate.ensureConnected(false);
        EXPECT_EQ(theDelegate.serverPrompt(), "R1#");
    }
    {
        setKnobs({{"enable_password", "enable-pw"}});
        qvtest::LogCapture theLog;
        rkIOSServerDelegate4 theDelegate(info(qvtest::SshdServer::kPassword, "wrong-secret"), settings());
        const qvException theError = expectQv([&] { theDelegate.ensureConnected(false); });
        EXPECT_EQ(theError.getCode(), 5378);
        EXPECT_STREQ(theError.what(), "Invalid enable password.");
        EXPECT_FALSE(theLog->contains("wrong-secret")) << theLog->all();
        EXPECT_FALSE(theDelegate.isConnected());
    }
    {
        // A device that starts privileged needs no "enable".
        setKnobs({{"first_prompt", "privileged"}});
        itsSshd.clearRecord();
        rkIOSServerDelegate4 theDelegate(info(), settings());
        theDelegate.ensureConnected(false);
        EXPECT_EQ(theDelegate.serverPrompt(), "R1#");
        for (const json& theLine : itsSshd.recordedLines()) EXPECT_NE(theLine["line"], "enable");
    }
}

TEST_F(rkIOSSession, PromptSplitByAPauseEndsTheRead) {
    setKnobs({{"pause_ms", 300}, {"fragment", 7}});
    rkIOSServerDelegate4 theDelegate(info(), settings());
    ASSERT_TRUE(theDelegate.initialize());
    const std::string theOutput = theDelegate.runCommand("show version", false);
    EXPECT_NE(theOutput.find("Version 15.2(4)M3"), std::string::npos);
    EXPECT_TRUE(theOutput.size() >= 3 && theOutput.compare(theOutput.size() - 3, 3, "R1#") == 0) << theOutput;
}

TEST_F(rkIOSSession, DroppedSessionThenReconnection) {
    setKnobs({{"drop", json::array({"show ip dhcp binding"})}});
    rkIOSServerDelegate4 theDelegate(info(), settings());
    ASSERT_TRUE(theDelegate.initialize());
    const qvException theError = expectQv([&] { theDelegate.runCommand("show ip dhcp binding", true); });
    EXPECT_EQ(theError.getCode(), 514) << theError.what();
    EXPECT_FALSE(theDelegate.isConnected());
    setKnobs(json::object());
    EXPECT_NE(theDelegate.runCommand("show version", true).find("Version"), std::string::npos);
    EXPECT_TRUE(theDelegate.isConnected());
}

TEST_F(rkIOSSession, SilenceEndsInTheTimeLimitAndTheStatusSaysUnreachable) {
    setKnobs({{"silence", json::array({"show clock"})}});
    rkIOSSessionSettings theSettings = settings();
    theSettings.itsPromptWaitMs = 1500;
    theSettings.itsCacheAgeMs = 0;
    rkIOSServerDelegate4 theDelegate(info(), theSettings);
    ASSERT_TRUE(theDelegate.initialize());
    const qvException theError = expectQv([&] { theDelegate.runCommand("show clock", true); });
    EXPECT_EQ(theError.getCode(), 258);
    EXPECT_NE(std::string(theError.what()).find("Expected the prompt to be \"R1#\""), std::string::npos);
    EXPECT_EQ(theDelegate.getServiceStatus(), 1);
    setKnobs({{"drop", json::array({""})}});
    EXPECT_EQ(theDelegate.getServiceStatus(), 2);
}

}  // namespace
