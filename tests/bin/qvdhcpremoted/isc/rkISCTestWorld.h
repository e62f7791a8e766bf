#pragma once
// What the ISC tests share: an in-process delegate on files of the test's own, a session of the
// protocol client run inside the server's network namespace, and the record that registers the
// local server with the daemon.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "iscTestSupport.h"
#include "support/qvDhcpdFixture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace isctest {

// The delegate on a dhcpd.conf of the test's own, behind the recording restart script whose
// "-config" is Debian's dhcpd -t.
class DelegateWorld : public ::testing::Test {
protected:
    void setUpDelegate(const rkServerInfo& inInfo) {
        itsMain = itsDir.file("dhcpd.conf");
        qvtest::writeDhcpRestartScript(itsDir.str());
        qvtest::writeFile(itsDir.file("config.path"), itsMain);
        qvtest::writeFile(itsDir.file("dhcpd.leases"), "");
        itsDelegate = std::make_unique<rkISCDHCPServerDelegate4>(inInfo);
        itsDelegate->itsConfigFileName = itsMain;
        itsDelegate->itsRestartScriptName = itsDir.file("restartdhcp.sh");
        itsDelegate->itsLeaseFileName = itsDir.file("dhcpd.leases");
    }
    std::size_t configChecks() const { return isctest::configChecks(itsDir.str()); }
    // The code of the qvException the call throws, or 0.
    static int codeOf(const std::function<void()>& inCall, std::string* outText = nullptr) {
        return isctest::codeOf(inCall, outText);
    }

    qvtest::TempDir itsDir;
    std::string itsMain;
    std::unique_ptr<rkISCDHCPServerDelegate4> itsDelegate;
    // Hand edits go some seconds apart from here: file times count seconds.
    time_t itsClock = ::time(nullptr) + 10;
};

// The replies to inSteps, one a step; inStepsFile is where the client reads them, so that each
// session of a test keeps its own file to look at when it fails.
inline nlohmann::json formSession(const std::string& inNetns, std::uint16_t inPort, const std::string& inStepsFile,
                                  const nlohmann::json& inSteps) {
    qvtest::writeFile(inStepsFile, inSteps.dump());
    const std::string theOutput = qvtest::runCommand(
        "timeout 300 nsenter " + inNetns + " " + qvtest::systemPython() + " " + QV_SOURCE_DIR +
        "/tests/support/dhcp_forms.py session --port " + std::to_string(inPort) + " --steps @" + inStepsFile + " 2>&1");
    // The client may log before it prints its result, which is the last JSON object.
    const auto theStart = theOutput.rfind("\n{");
    nlohmann::json theResult;
    try {
        theResult =
            nlohmann::json::parse(theStart == std::string::npos ? theOutput : theOutput.substr(theStart + 1));
    } catch (const std::exception&) {
        ADD_FAILURE() << theOutput;
        return nlohmann::json::array();
    }
    EXPECT_EQ(theResult.value("steps", nlohmann::json::array()).size(), inSteps.size()) << theResult.dump();
    return theResult.value("steps", nlohmann::json::array());
}

// The local ISC server as GetDHCPServerInfo registers it.
inline nlohmann::json localServerRecord(const std::string& inName, const std::string& inAddress) {
    return {{"id", 0xFFFFFFFFu}, {"name", inName},      {"address", inAddress}, {"local", true},
            {"versionText", ""}, {"serverType", 2},     {"serverSubType", 0},   {"cloudType", 0},
            {"manageIPv6", false}, {"value1", 0},       {"value2", 0},          {"text1", ""},
            {"text2", ""},       {"text3", ""},         {"text4", ""},          {"running", false}};
}

}  // namespace isctest
