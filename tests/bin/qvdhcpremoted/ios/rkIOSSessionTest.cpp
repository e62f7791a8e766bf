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

}  // namespace
