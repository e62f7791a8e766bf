#include "support/qvWSStandin.h"

#include "support/qvStandinProcess.h"
#include "support/qvTestSupport.h"

#include <cstdio>
#include <stdexcept>

namespace qvtest {

namespace {

constexpr const char* kName = "the web-service stand-in";

}  // namespace

WSStandin::WSStandin(const std::string& inService, const nlohmann::json& inSettings) : itsPKI(std::make_unique<TestPKI>()) {
    itsDirectory = makeStandinDirectory("ws");
    const std::string theSettings = itsDirectory + "/settings.json";
    writeFile(theSettings, inSettings.dump());

    std::string theLine;
    itsPid = launchStandin("ws_standin.py", {inService, itsPKI->path("localhost.pem"), itsPKI->path("localhost.key"), theSettings},
                           theLine);
    unsigned thePort = 0, theOther = 0, theControl = 0;
    if (std::sscanf(theLine.c_str(), "%u %u %u", &thePort, &theOther, &theControl) != 3)
        throw std::runtime_error(std::string(kName) + " did not start");
    itsPort = static_cast<std::uint16_t>(thePort);
    itsOtherPort = static_cast<std::uint16_t>(theOther);
    itsControlPort = static_cast<std::uint16_t>(theControl);
}

WSStandin::~WSStandin() { stopStandin(itsPid, itsDirectory); }

nlohmann::json WSStandin::control(const std::string& inPath, const nlohmann::json& inBody) const {
    return controlStandin(itsControlPort, inPath, inBody, kName);
}

}  // namespace qvtest
