#include "support/qvDhcpSession.h"

#include <gtest/gtest.h>

namespace qvtest {

std::vector<std::string> dhcpDaemonArguments(std::uint16_t inPort, const TempDir& inDir) {
    return {"-f", "-4", "-p", std::to_string(inPort), "-ll", "7", "-d", inDir.file("data"),
            "-c", inDir.file("dhcpd.conf"), "-e", inDir.file("dhcpd.leases"), "-r", inDir.file("restart.sh")};
}

std::string dhcpListeningLine(std::uint16_t inPort) {
    return "Listening started on port [" + std::to_string(inPort) + "].";
}

nlohmann::json step(const std::string& inCommand, const nlohmann::json& inArgs) {
    return {{"command", inCommand}, {"args", inArgs}};
}

nlohmann::json dhcpSessionReplies(std::uint16_t inPort, const nlohmann::json& inSteps, const std::string& inStepsFile,
                                  const std::string& inPrefix, const std::string& inArguments) {
    writeFile(inStepsFile, inSteps.dump());
    const std::string theOutput =
        runCommand("timeout 300 " + inPrefix + (inPrefix.empty() ? "" : " ") + systemPython() + " " + QV_SOURCE_DIR +
                   "/tests/support/dhcp_forms.py session --port " + std::to_string(inPort) + " --steps @" +
                   inStepsFile + inArguments + " 2>&1");
    const auto theStart = theOutput.rfind("\n{");
    nlohmann::json theResult;
    try {
        theResult = nlohmann::json::parse(theStart == std::string::npos ? theOutput : theOutput.substr(theStart + 1));
    } catch (const std::exception&) {
        ADD_FAILURE() << theOutput;
        return nlohmann::json::array();
    }
    EXPECT_TRUE(theResult.contains("steps") && theResult["steps"].size() == inSteps.size()) << theResult.dump();
    return theResult.value("steps", nlohmann::json::array());
}

}  // namespace qvtest
