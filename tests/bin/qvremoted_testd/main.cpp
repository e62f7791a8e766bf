// qvremoted with recording test delegates in place of the BIND 9 stand-in and the cloud types
// 6 and 7. Every delegate call is appended to "delegate-calls.log" in the data directory; the
// server files a delegate lists come from "test-delegate.json" there ({"serverFiles": [paths]}),
// as do the server types that answer scope options ("scopeOptionTypes", "scopeOptions") and the
// answer of initializeTimestampCache ("takesTimestamps").
// and so does what initialize answers ("initialize": 1 true, 0 false, -1 throws). With
// "zoneWork" the local server's delegate does the base's zone work on the zones listed under
// "zones" ({"name", "view", "type", "updateMode", "file"}), writes new zones into
// "zoneDirectory", reloads with the "rndc" command line and answers increments with the error
// "incrementError" when one is given; "writeZoneFileError" fails every new zone file with that
// code. With "zoneCheck" the zone-error pass is the base's own; "queryAddress" is where the local
// server is asked. "configDirectory" is the directory the base's backups pack and restore,
// "serviceStatus" what getServiceStatus answers and "readConfiguration" what a configuration read
// answers.

#include "tyServer.h"
#include "tyServerController.h"

#include "server/qvServer.h"
#include "support/tyTestDelegate.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace {

std::shared_ptr<qvtest::DelegateJournal> gJournal = std::make_shared<qvtest::DelegateJournal>();
std::shared_ptr<qvtest::DelegateBehaviour> gBehaviour = std::make_shared<qvtest::DelegateBehaviour>();
nlohmann::json gSettings = nlohmann::json::object();

// Reads the data directory's settings when the first delegate is made (the data path is known
// by then).
void configure() {
    static bool theDone = false;
    if (theDone) return;
    theDone = true;
    qvServer* theServer = qvServer::serverInstance();
    if (!theServer) return;
    const std::string theData = theServer->getDataPath();
    gJournal->setFile(theData + "/delegate-calls.log");
    std::ifstream theSettings(theData + "/test-delegate.json");
    if (!theSettings) return;
    const nlohmann::json theJson = nlohmann::json::parse(theSettings, nullptr, false);
    if (theJson.is_object() && theJson.contains("serverFiles")) {
        gBehaviour->serverFiles = theJson["serverFiles"].get<std::vector<std::string>>();
        gBehaviour->listsServerFiles = true;
    }
    if (theJson.is_object() && theJson.contains("scopeOptionTypes")) {
        for (const std::int32_t theType : theJson["scopeOptionTypes"].get<std::vector<std::int32_t>>())
            gBehaviour->scopeOptionTypes.insert(theType);
        const nlohmann::json theOptions = theJson.value("scopeOptions", nlohmann::json::object());
        for (const auto& [theKey, theValue] : theOptions.items())
            gBehaviour->scopeOptions.setValue(theKey, theValue.get<std::string>());
    }
    if (theJson.is_object()) gBehaviour->takesTimestamps = theJson.value("takesTimestamps", false);
    if (theJson.is_object() && theJson.contains("initialize"))
        gBehaviour->initializeResult = theJson["initialize"].get<int>();
    if (!theJson.is_object()) return;
    gSettings = theJson;
    gBehaviour->baseZoneWork = theJson.value("zoneWork", false);
    gBehaviour->baseZoneCheck = theJson.value("zoneCheck", false);
    gBehaviour->zoneDirectory = theJson.value("zoneDirectory", std::string());
    gBehaviour->rndcCommand = theJson.value("rndc", std::vector<std::string>());
    gBehaviour->incrementError = theJson.value("incrementError", 0);
    gBehaviour->writeZoneFileError = theJson.value("writeZoneFileError", 0);
    gBehaviour->configDirectory = theJson.value("configDirectory", std::string());
    gBehaviour->serviceStatus = theJson.value("serviceStatus", 0);
    gBehaviour->readConfigurationResult = theJson.value("readConfiguration", true);
}

// The zones of the settings go to the local server's delegate.
void publishZones(tyServerDelegate& ioDelegate, const tyServerInfo& inInfo) {
    auto* theDelegate = dynamic_cast<qvtest::TestDelegate*>(&ioDelegate);
    if (!theDelegate || inInfo.serverType != 2 || !gSettings.contains("zones")) return;
    // The BIND 9 service code, which the record-type checks of zone updates go by; the address the
    // server is asked at is "queryAddress" when the settings name one.
    tyServerInfo theInfo;
    theDelegate->getServerInfo(theInfo);
    theInfo.serviceCode = 64;
    if (gSettings.contains("queryAddress")) theInfo.queryAddress = qvIPv6(gSettings["queryAddress"].get<std::string>());
    theDelegate->setServerInfo(theInfo);
    for (const nlohmann::json& theEntry : gSettings["zones"]) {
        tyZone theZone;
        theZone.setZoneID(qvZoneIdentifier(theEntry.value("view", std::string()), theEntry.value("name", std::string()),
                                           "", ""));
        theZone.setZoneType(theEntry.value("type", 0));
        theZone.setUpdateMode(theEntry.value("updateMode", 1));
        theZone.setEnabled(1);
        theZone.setZoneFile(theEntry.value("file", std::string()));
        theDelegate->publishZone(theZone);
    }
}

}  // namespace

int main(int argc, char** argv) {
    tyServer theServer;
    const tyDelegateCreator theCreator = qvtest::testDelegateCreator(gJournal, gBehaviour);
    for (std::int32_t theType : {2, 6, 7})
        tyServerController::instance().setDelegateCreator(
            theType, [theCreator](const tyServerInfo& inInfo) {
                configure();
                std::unique_ptr<tyServerDelegate> theDelegate = theCreator(inInfo);
                publishZones(*theDelegate, inInfo);
                return theDelegate;
            });
    return theServer.run(argc, argv);
}
