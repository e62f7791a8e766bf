#include "support/qvClientRunner.h"

#include "support/qvTestSupport.h"

namespace qvtest {

std::string shellQuote(const std::string& inText) {
    std::string theQuoted = "'";
    for (const char c : inText) {
        if (c == '\'')
            theQuoted += "'\\''";
        else
            theQuoted += c;
    }
    return theQuoted + "'";
}

nlohmann::json runProtocolClient(const std::string& inScenario, std::uint16_t inPort, const std::string& inArguments,
                                 const std::string& inWrapper) {
    const std::string theCommand = (inWrapper.empty() ? std::string() : inWrapper + " ") + "timeout 120 " + systemPython() + " " + QV_SOURCE_DIR +
                                   "/tests/support/qv_client.py " + inScenario + " --port " + std::to_string(inPort) +
                                   " " + inArguments + " 2>&1";
    int theStatus = 0;
    const std::string theOutput = runCommand(theCommand, &theStatus);
    const auto theStart = theOutput.rfind("\n{");
    const std::string theLine = theStart == std::string::npos ? theOutput : theOutput.substr(theStart + 1);
    try {
        return nlohmann::json::parse(theLine);
    } catch (const std::exception&) {
        return nlohmann::json{{"exception", "no JSON from the client"}, {"output", theOutput}};
    }
}

}  // namespace qvtest
