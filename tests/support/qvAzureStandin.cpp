#include "support/qvAzureStandin.h"

#include "support/qvStandinProcess.h"
#include "support/qvTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qvtest {

namespace {

constexpr const char* kVariables[] = {"VELMORA_TEST_AZURE_MANAGEMENT_ENDPOINT", "VELMORA_TEST_AZURE_LOGIN_ENDPOINT"};
constexpr const char* kName = "the Azure stand-in";

}  // namespace

AzureStandin::AzureStandin(const nlohmann::json& inSettings) : itsPKI(std::make_unique<TestPKI>()) {
    itsDirectory = makeStandinDirectory("az");
    const std::string theSettings = itsDirectory + "/settings.json";
    writeFile(theSettings, inSettings.dump());

    std::string theLine;
    itsPid = launchStandin("azure_standin.py", {itsPKI->path("localhost.pem"), itsPKI->path("localhost.key"), theSettings}, theLine);
    unsigned thePort = 0, theControl = 0;
    if (std::sscanf(theLine.c_str(), "%u %u", &thePort, &theControl) != 2) throw std::runtime_error(std::string(kName) + " did not start");
    itsPort = static_cast<std::uint16_t>(thePort);
    itsControlPort = static_cast<std::uint16_t>(theControl);
    // The certificate names "localhost" only, so the clients reach the stand-in by that name.
    const std::string theEndpoint = "https://localhost:" + std::to_string(itsPort);
    for (const char* theVariable : kVariables) ::setenv(theVariable, theEndpoint.c_str(), 1);
}

AzureStandin::~AzureStandin() {
    for (const char* theVariable : kVariables) ::unsetenv(theVariable);
    stopStandin(itsPid, itsDirectory);
}

nlohmann::json AzureStandin::control(const std::string& inPath, const nlohmann::json& inBody) const {
    return controlStandin(itsControlPort, inPath, inBody, kName);
}

nlohmann::json AzureStandin::requestsTo(const std::string& inPath) const {
    nlohmann::json theFound = nlohmann::json::array();
    for (const nlohmann::json& theRequest : requests())
        if (theRequest.at("path") == inPath) theFound.push_back(theRequest);
    return theFound;
}

}  // namespace qvtest
