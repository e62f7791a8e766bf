#include "server/qvNResConnect.h"

#include "foundation/qvPlatform.h"
#include "foundation/qvVersionData.h"
#include "net/qvNetObjectHandler.h"
#include "server/qvServer.h"

#include <cstdlib>
#include <cstring>

namespace {

// The build number is the part of the full version text after its colon ("25.2.0:141256").
std::uint32_t buildNumber() {
    const char* theColon = std::strchr(getFullVersionString(), ':');
    return theColon ? static_cast<std::uint32_t>(std::strtoul(theColon + 1, nullptr, 10)) : 0;
}

}  // namespace

void fillLocalConnectInfo(qvConnectInfo& outInfo) {
    outInfo = qvConnectInfo();
    outInfo.platform = getPlatformText();
    outInfo.version = getVersionString();
    outInfo.updatable = qvServer::isUpdatable();
    outInfo.buildNumber = buildNumber();
    outInfo.notReady = false;
    qvServer* theServer = qvServer::serverInstance();
    if (!theServer) return;
    {
        qvPreferences& thePreferences = theServer->getPreferences();
        qvStMutex theLock(thePreferences.getMutex());
        outInfo.claimed = thePreferences.readPreferences() && thePreferences.getProperties().hasKey("FingerPrint");
    }
    outInfo.identity = theServer->getPreferenceGUID();
    outInfo.optionFlag = theServer->acceptsClientOption();
    outInfo.serverGUID = theServer->loadServerGUID();
}

qvNResConnect::qvNResConnect() { fillLocalConnectInfo(itsInfo); }

std::uint16_t qvNResConnect::readFromNet(qvNetReader& inReader) {
    bool theOption = false;
    if (inReader.remaining() > 0) theOption = inReader.readBool();
    if (auto* theHandler = dynamic_cast<qvNetObjectHandler*>(getHandler())) {
        theHandler->setServerOptionFlag(theOption && itsInfo.optionFlag);
        if (theHandler->getLoginProgress() == qvNetObjectHandler::kProgressOpened)
            theHandler->setLoginProgress(qvNetObjectHandler::kProgressConnected);
    }
    itsWriter.clear();
    itsInfo.write(itsWriter);
    return 0;
}

qvNetResponse* qvNResConnect::create(std::uint16_t /*inType*/) { return new qvNResConnect; }
