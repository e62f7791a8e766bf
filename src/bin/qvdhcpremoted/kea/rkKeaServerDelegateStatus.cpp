// Kea service status from "status-get", the server record with its high-availability summary,
// the start and restart of the services (keactrl, the init script or systemctl, never through a
// shell) and the states of the high-availability peers.
#include "kea/rkKeaServerDelegate.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "kea/rkKeaControl.h"
#include "kea/rkKeaTables.h"
#include "runtime/qvExec.h"
#include "runtime/qvMemMutex.h"
#include "runtime/qvProcessUtils.h"
#include "runtime/qvThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

namespace {

constexpr std::int32_t kStatusGet = 14;
constexpr int kControlTimeout = 60000;
constexpr int kCloseTimeout = 1000;

std::string trimmed(const std::string& inText) {
    const auto theFirst = inText.find_first_not_of(" \t\r\n\v\f");
    if (theFirst == std::string::npos) return std::string();
    const auto theLast = inText.find_last_not_of(" \t\r\n\v\f");
    return inText.substr(theFirst, theLast - theFirst + 1);
}

std::string commandLine(const std::vector<std::string>& inArgv) {
    std::string theLine;
    for (const std::string& theWord : inArgv) {
        if (!theLine.empty()) theLine += ' ';
        theLine += qvExec::quoteArgument(theWord);
    }
    return theLine;
}

}  // namespace

int rkKeaServerDelegate::familyStatus(rkKeaHAState& ioState, int inFamily) {
    const json theAnswer = sendCommand(kStatusGet, inFamily, json());
    if (theAnswer.is_object() && theAnswer.contains("high-availability")) {
        ioState.updateFromStatus(theAnswer.at("high-availability"));
        if (ioState.hasMultiplePeers()) {
            const std::int32_t theState = ioState.firstPeerState();
            if (theState == 4 || theState == 5 || theState == 9 || theState == 11) return 5;
            if (theState == 3) return 2;
        }
        return 1;
    }
    if (theAnswer.is_object() && theAnswer.contains("pid") && theAnswer.contains("uptime") &&
        theAnswer.at("pid").is_number_integer() && theAnswer.at("uptime").is_number_integer())
        return 1;
    return 2;
}

int rkKeaServerDelegate::getServiceStatus() { return serviceStatus(nullptr); }

int rkKeaServerDelegate::serviceStatus(bool* outSilent) {
    if (outSilent) *outSilent = false;
    try {
        int theStatus = familyStatus(itsHAState4, 4);
        if (theStatus == 1 && managesIPv6()) theStatus = familyStatus(itsHAState6, 6);
        return theStatus;
    } catch (const kea::control::ex::NoAnswer& theError) {
        logPrintf(5, "Getting Kea status failed: %s", theError.what());
        if (outSilent) *outSilent = true;
        return 2;
    } catch (const qvException& theError) {
        logPrintf(5, "Getting Kea status failed: %s", theError.what());
        return 2;
    }
}

std::uint8_t rkKeaServerDelegate::haModesToFailoverType(bool inManageIPv6, std::int32_t inMode4, std::int32_t inMode6) {
    const auto single = [](std::int32_t inMode) -> int {
        switch (inMode) {
            case 7: return 1;
            case 11: return 2;
            case 15: return 3;
            default: return 0;
        }
    };
    if (!inManageIPv6) return static_cast<std::uint8_t>(single(inMode4));
    if (inMode4 == inMode6 && (inMode4 == 0 || single(inMode4) != 0)) return static_cast<std::uint8_t>(inMode4);
    if (inMode6 == 0 && single(inMode4) != 0) return static_cast<std::uint8_t>(single(inMode4));
    if (inMode4 == 0 && single(inMode6) != 0) return static_cast<std::uint8_t>(single(inMode6) + 3);
    if (inMode4 == 7 && inMode6 == 11) return 8;
    if (inMode4 == 7 && inMode6 == 15) return 9;
    if (inMode4 == 11 && inMode6 == 7) return 10;
    if (inMode4 == 11 && inMode6 == 15) return 12;
    if (inMode4 == 15 && inMode6 == 7) return 13;
    if (inMode4 == 15 && inMode6 == 11) return 14;
    QV_ASSERT_TEXT("false");
    return 0;
}

void rkKeaServerDelegate::setHAMode(std::int32_t inMode, int inFamily) {
    qvStMutex theLock(&itsDelegateMutex);
    getHAState(inFamily).setMode(inMode);
    itsServerInfo.itsValue1 = haModesToFailoverType(managesIPv6(), itsHAState4.mode(), itsHAState6.mode());
}

void rkKeaServerDelegate::getServerInfo(rkServerInfo& outInfo) {
    qvStMutex theLock(&itsDelegateMutex);
    outInfo = itsServerInfo;
    outInfo.itsValue1 = haModesToFailoverType(managesIPv6(), itsHAState4.mode(), itsHAState6.mode());
    const int theStatus = getServiceStatus();
    outInfo.itsRunning = theStatus == 1 || theStatus == 5;
}

void rkKeaServerDelegate::restartServer() {
    if (!restartService()) logText(0, "Kea services could not be restarted.");
}

bool rkKeaServerDelegate::restartService() {
    // A service that took the status request and never answered is running, hung: a start would
    // leave it as it is and still count as done.
    bool theSilent = false;
    if (serviceStatus(&theSilent) == 2 && !theSilent) {
        logText(5, "Kea dhcp4 does not seem to be running. Sending a start command.");
        return keaControl(2);
    }
    logText(5, "Kea dhcp4 is running. Sending a restart command.");
    return keaControl(3);
}

std::vector<std::vector<std::string>> rkKeaServerDelegate::buildServiceControlCommands(std::uint32_t inAction,
                                                                                       bool inInitScript,
                                                                                       const std::string& inServiceName) {
    if (inAction != 1 && inAction != 2 && inAction != 3)
        QV_ASSERT_TEXT("inAction == keaCtrl::stop || inAction == keaCtrl::start || inAction == keaCtrl::restart");
    std::vector<std::vector<std::string>> theCommands;
    const std::string theName = trimmed(inServiceName);
    if (!theName.empty()) {
        const char* theVerb = inAction == 2 ? "start" : inAction == 3 ? "restart" : "stop";
        if (inInitScript)
            theCommands.push_back({"/etc/init.d/" + theName, theVerb});
        else
            theCommands.push_back({"systemctl", theVerb, theName});
        return theCommands;
    }
    const std::vector<std::string> theStop = {"keactrl", "stop", "-s", "dhcp4,dhcp6"};
    const std::vector<std::string> theStart = {"keactrl", "start", "-s", "dhcp4,dhcp6"};
    if (inAction == 2) {
        theCommands.push_back(theStart);
    } else if (inAction == 3) {
        theCommands.push_back(theStop);
        theCommands.push_back(theStart);
    } else {
        theCommands.push_back(theStop);
    }
    return theCommands;
}

bool rkKeaServerDelegate::usesSysVInit() {
    const std::shared_ptr<qvProcessUtils::qvProcessInfo_Impl> theInit = qvProcessUtils::getProcessInfo(1);
    return theInit && theInit->getName() == "init";
}

bool rkKeaServerDelegate::keaControl(std::uint32_t inAction) {
    const std::string theService = preference("keaServiceScriptName", std::string());
    bool theSuccess = true;
    qvThread* theThread = qvThread::getCurrentThread();
    qvEvent* theStop = theThread ? theThread->getStopEvent() : nullptr;
    for (const std::vector<std::string>& theArgv : buildServiceControlCommands(inAction, usesSysVInit(), theService)) {
        const std::string theLine = commandLine(theArgv);
        logPrintf(5, "rkKeaServerDelegate::keaControl starting an exec <%s>.", theLine);
        qvExec theExec;
        if (!theExec.startWithPipes(theArgv)) {
            logPrintf(0, "rkKeaServerDelegate::keaControl exec>. Failed running command (%s). Got exit code (%i).",
                      theLine, theExec.getExitCode());
            theSuccess = false;
            continue;
        }
        std::string theOutput;
        bool theEnded = true;
        {
            // The output is drained so that a talkative script cannot block on a full pipe.
            std::ostringstream theSink;
            theEnded = theExec.readOutput(theSink, 0, kControlTimeout, theStop) &&
                       theExec.waitForProcess(kControlTimeout, theStop);
        }
        if (!theEnded)
            logPrintf(0, "rkKeaServerDelegate::keaControl exec failed waiting for command (%s). Got exit code (%i).",
                      theLine, theExec.getExitCode());
        theExec.closeAndWait(kCloseTimeout, theStop);
        logPrintf(5, "rkKeaServerDelegate::keaControl exec done reading (%i).", theExec.getExitCode());
        if (!theEnded || theExec.getExitCode() != 0) theSuccess = false;
    }
    return theSuccess;
}

void rkKeaServerDelegate::getPeerInfo(std::vector<rkPeerInfo>& outPeers, std::uint8_t inIPVersion) {
    qvStMutex theLock(&itsDelegateMutex);
    rkKeaHAState& theState = getHAState(inIPVersion == 6 ? 6 : 4);
    if (!theState.hasMultiplePeers() || theState.mode() == 0) return;
    updatePeerStates(theState, inIPVersion == 6 ? 6 : 4);
    outPeers.clear();
    for (const rkKeaHAPeer& thePeer : theState.getPeers())
        outPeers.push_back({thePeer.itsName, thePeer.itsURL, keaHARoleName(thePeer.itsRole), keaHAStateName(thePeer.itsState)});
}
