#include "support/qvMerakiStandin.h"

#include "http/qvCprClient.h"
#include "support/qvStandinProcess.h"
#include "support/qvTestSupport.h"

#include <cstdlib>
#include <stdexcept>

namespace qvtest {

MerakiStandin::MerakiStandin() {
    std::string theLine;
    itsPid = launchStandin("meraki_standin.py", {itsPKI.path("localhost.pem"), itsPKI.path("localhost.key")}, theLine);
    itsPort = static_cast<std::uint16_t>(std::atoi(theLine.c_str()));
    if (itsPort == 0) throw std::runtime_error("the Meraki stand-in did not start");
}

// No directory of its own: the PKI removes its files.
MerakiStandin::~MerakiStandin() { stopStandin(itsPid, std::string()); }

std::string MerakiStandin::baseURL() const { return "https://localhost:" + std::to_string(itsPort) + "/api/v1"; }

std::string MerakiStandin::control(const std::string& inMethod, const std::string& inOperation,
                                   const std::string& inBody) const {
    qv::http::CprClient theClient("");
    theClient.setCAFileOverride(itsPKI.caFile());
    qv::http::Request theRequest;
    theRequest.url = "https://localhost:" + std::to_string(itsPort) + "/_control/" + inOperation;
    theRequest.body = inBody;
    theRequest.headers["Content-Type"] = "application/json";
    const qv::http::Response theResponse =
        theClient.request(inMethod == "GET" ? qv::http::Method::GET : qv::http::Method::POST, theRequest);
    if (theResponse.statusCode != 200) throw std::runtime_error("Meraki stand-in control " + inOperation + " failed");
    return theResponse.body;
}

void MerakiStandin::load(const nlohmann::json& inData) const { control("POST", "load", inData.dump()); }
void MerakiStandin::script(const nlohmann::json& inRules) const { control("POST", "script", inRules.dump()); }
nlohmann::json MerakiStandin::log() const { return nlohmann::json::parse(control("GET", "log", "")); }
void MerakiStandin::clearLog() const { control("POST", "clearlog", ""); }
void MerakiStandin::release(const std::string& inName) const {
    control("POST", "release", nlohmann::json{{"name", inName}}.dump());
}

}  // namespace qvtest
