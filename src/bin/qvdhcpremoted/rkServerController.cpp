#include "rkServerController.h"

#include "isc/rkISCDHCPServerDelegate4.h"

#include "rkMerakiServerDelegate.h"
#include "ios/rkIOSServerDelegate4.h"
#include "kea/rkKeaServerDelegate.h"
#include "cloud/AWSDelegate.h"
#include "cloud/AzureDelegate.h"

#include "aws/awsLayer.h"
#include "aws/qvAwsSdk.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringNumbers.h"
#include "foundation/qvTimer.h"
#include "net/qvLocalAddresses.h"
#include "net/qvLookupThread.h"
#include "runtime/qvPreferences.h"
#include "runtime/qvThread.h"
#include "server/qvServer.h"
#include "settings/uloSystemSettings.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <stdexcept>

namespace {

// The controller whose thread runs: the timer calls a plain function.
std::atomic<rkServerController*> theTickTarget{nullptr};

struct TypeName {
    std::uint32_t value;
    const char* name;
};

// Names of the log line of addServer: by cloud type for cloud servers, else by sub-type.
constexpr TypeName kCloudTypeNames[] = {{3, "Azure"}, {4, "AWS"}, {5, "NS1"}, {7, "Akamai"}};
constexpr TypeName kSubTypeNames[] = {
    {0, "Unknown"},  {1, "Win2000"},   {2, "Win2003"}, {3, "Win2008"}, {4, "Win2008R2"},
    {5, "Win2012"},  {6, "Win2012R2"}, {7, "Win2016"}, {8, "Win2019"}, {9, "Win2022"},
    {30, "ISC"},     {40, "IOS"},      {50, "Kea"},    {60, "Meraki"},
};

template <std::size_t N>
const char* findTypeName(const TypeName (&inTable)[N], std::uint32_t inValue) {
    for (const TypeName& theRow : inTable)
        if (theRow.value == inValue) return theRow.name;
    throw std::out_of_range("Value (" + std::to_string(inValue) + ") not found in map");
}

const char* serverTypeName(const rkServerInfo& inInfo) {
    const auto theCloud = static_cast<std::uint32_t>(inInfo.itsCloudType);
    if (theCloud == 0) return findTypeName(kSubTypeNames, inInfo.itsServerSubType);
    return findTypeName(kCloudTypeNames, theCloud);
}

std::string addressText(const qvIPv6& inAddress) { return inAddress.isSet() ? inAddress.toString(true) : std::string(); }

unsigned typeNumber(DHCPServerType inType) { return static_cast<unsigned>(inType); }

}  // namespace

rkServerController::rkServerController()
    : itsSettings(std::make_shared<const uloSystemSettings>()), itsFactory(&rkServerController::createDelegate) {}

rkServerController::~rkServerController() { stopScopeErrorCheck(); }

rkServerController& rkServerController::instance() {
    static rkServerController theController;
    return theController;
}

bool isHealthCheckDisabled() { return rkServerController::instance().isHealthCheckDisabled(); }

// ---- delegates -----------------------------------------------------------------------------

rkServerController::DelegatePointer rkServerController::createDelegate(const rkServerInfo& inInfo) {
    const auto theType = static_cast<std::uint32_t>(inInfo.itsServerType);
    switch (theType) {
        case 0:
            if (inInfo.itsCloudType == qv::CloudType::azure) return std::make_shared<azure::AzureDelegate>(inInfo);
            if (inInfo.itsCloudType == qv::CloudType::aws) {
                // The delegate gives this use back when it goes.
                aws::initAwsLayer();
                try {
                    return std::make_shared<aws::AWSDelegate>(inInfo);
                } catch (...) {
                    aws::shutdownAwsLayer();
                    throw;
                }
            }
            break;
        case 2: return std::make_shared<rkISCDHCPServerDelegate4>(inInfo);
        case 3: return std::make_shared<rkIOSServerDelegate4>(inInfo);
        case 4:
            // The Kea delegate looks for its server while it is made; the registry reports that
            // failure as it reports a failed initialisation.
            try {
                return std::make_shared<rkKeaServerDelegate>(inInfo);
            } catch (const qvException& theException) {
                throw qvException(522, fmt::format("Failed to initialize service: {}", theException.what()));
            }
        case 5: return std::make_shared<rkMerakiServerDelegate>(inInfo);
        default: break;
    }
    throw qv::ex::DHCPError(fmt::format("Server controller not available. Unknown server type {}.", theType));
}

void rkServerController::setDelegateFactory(DelegateFactory inFactory) {
    std::lock_guard<std::mutex> theLock(itsFactoryMutex);
    itsFactory = inFactory ? std::move(inFactory) : DelegateFactory(&rkServerController::createDelegate);
}

rkServerController::DelegatePointer rkServerController::makeDelegate(const rkServerInfo& inInfo) {
    DelegateFactory theFactory;
    {
        std::lock_guard<std::mutex> theLock(itsFactoryMutex);
        theFactory = itsFactory;
    }
    return theFactory(inInfo);
}

rkServerController::DelegatePointer rkServerController::getDelegate(std::uint32_t inServerID) const {
    DelegatePointer theDelegate = itsDelegates.find(inServerID);
    if (!theDelegate) throw qvException(288, "Delegate not found.");
    return theDelegate;
}

rkServerController::DelegatePointer rkServerController::getServerDelegate(std::uint32_t inServerID) const {
    DelegatePointer theDelegate = itsDelegates.find(inServerID);
    if (!theDelegate) {
        logText(1, fmt::format("Unable to find server with ID {}", inServerID));
        throw qv::ex::Exception<288>("Server not found.");
    }
    return theDelegate;
}

rkServerController::DelegatePointer rkServerController::keaDelegate(std::uint32_t inServerID) const {
    DelegatePointer theDelegate = getServerDelegate(inServerID);
    if (theDelegate->serverInfo().itsServerType != DHCPServerType::kea)
        throw qv::ex::Exception<293>("Client Classification is only supported on Kea servers");
    return theDelegate;
}

bool rkServerController::hasServerOfType(DHCPServerType inType) const {
    bool theFound = false;
    itsDelegates.visit([&](std::uint32_t, const DelegatePointer& inDelegate) {
        rkServerInfo theInfo;
        inDelegate->getServerInfo(theInfo);
        theFound = theInfo.itsServerType == inType;
        return !theFound;
    });
    return theFound;
}

bool rkServerController::isLocalServer(const rkServerInfo& inInfo) {
    if (inInfo.itsLocal || (inInfo.itsAddress.isSet() && inInfo.itsAddress.isLoopback()) ||
        inInfo.itsServerType == DHCPServerType::iscDHCP)
        return true;
    if (inInfo.itsServerType == DHCPServerType::meraki || inInfo.itsCloudType == qv::CloudType::azure ||
        inInfo.itsCloudType == qv::CloudType::aws)
        return false;
    std::vector<qvIPv6> theCandidates;
    if (inInfo.itsAddress.isSet()) {
        theCandidates.push_back(inInfo.itsAddress);
    } else {
        qvThread* theThread = qvThread::getCurrentThread();
        try {
            qvNameLookuper::getAddresses(inInfo.itsName, theCandidates, theThread ? theThread->getStopEvent() : nullptr, false);
        } catch (const std::exception&) {
            // A name that does not resolve is a remote server, compared with the others by name.
            theCandidates.clear();
        }
    }
    qvLocalAddresses theHost;
    theHost.update();
    const std::vector<qvIPv6>& theOwn = theHost.getAddresses();
    // The host's own addresses include its loopback addresses, which the interface list leaves out.
    return std::any_of(theCandidates.begin(), theCandidates.end(), [&](const qvIPv6& inCandidate) {
        return inCandidate.isLoopback() || std::find(theOwn.begin(), theOwn.end(), inCandidate) != theOwn.end();
    });
}

void rkServerController::addServer(rkServerInfo& ioServerInfo, std::string& outWarning) {
    QV_ASSERT_AS(ioServerInfo.itsServerType != DHCPServerType::unknown ||
                     ioServerInfo.itsCloudType != qv::CloudType::unknown,
                 "ioServerInfo.serverType != DHCPServerType::unknown || ioServerInfo.cloudType != qv::CloudType::unknown");
    const char* theTypeName = serverTypeName(ioServerInfo);
    logText(5, fmt::format("Adding server \"{}\" with address \"{}\" of type {} ({})", ioServerInfo.itsName,
                           addressText(ioServerInfo.itsAddress), theTypeName, typeNumber(ioServerInfo.itsServerType)));
    const bool theLocal = isLocalServer(ioServerInfo);

    qvStMutex theLock(&itsControllerMutex);
    ioServerInfo.itsLocal = theLocal;
    logPrintf(7, "rkServerController::addServer server is %s", theLocal ? "local" : "remote");

    DelegatePointer theFound;
    itsDelegates.visit([&](std::uint32_t, const DelegatePointer& inDelegate) {
        const rkServerInfo& theStored = inDelegate->serverInfo();
        if (theStored.itsServerType != ioServerInfo.itsServerType) return true;
        const bool theMatch = (theStored.itsLocal && theLocal) ||
                              (ioServerInfo.itsAddress.isSet() && ioServerInfo.itsAddress == theStored.itsAddress) ||
                              (!ioServerInfo.itsName.empty() && ioServerInfo.itsName == theStored.itsName);
        if (theMatch) theFound = inDelegate;
        return !theMatch;
    });

    DelegatePointer theDelegate;
    if (theFound) {
        logText(5, fmt::format("Found existing delegate \"{}\" with remote ID {}", theFound->serverInfo().itsName,
                               theFound->serverInfo().itsID));
        theDelegate = refreshKnownDelegate(ioServerInfo, theFound);
    } else {
        theDelegate = registerNewDelegate(ioServerInfo);
    }
    theDelegate->getServerInfo(ioServerInfo);
    outWarning = theDelegate->itsWarningText;
    theLock.unlock();
    logPrintf(7, "rkServerController::addServer returning server(%s,%s) of type: %i with id: %u", ioServerInfo.itsName,
              addressText(ioServerInfo.itsAddress), static_cast<int>(ioServerInfo.itsServerType), ioServerInfo.itsID);
}

rkServerController::DelegatePointer rkServerController::refreshKnownDelegate(const rkServerInfo& inInfo,
                                                                             const DelegatePointer& inFound) {
    const rkServerInfo& theOld = inFound->serverInfo();
    if (inInfo.itsName == theOld.itsName && inInfo.itsAddress == theOld.itsAddress &&
        inInfo.itsManageIPv6 == theOld.itsManageIPv6 && inInfo.itsValue2 == theOld.itsValue2 &&
        inInfo.itsConnectionTexts == theOld.itsConnectionTexts)
        return inFound;
    DelegatePointer theNew = makeDelegate(inInfo);
    if (!theNew->initialize())
        throw qvException(522, "DHCP Server Controller is currently not available. The configuration files might be "
                               "incorrect, missing or the server type is invalid.");
    const std::uint32_t theID = theOld.itsID;
    theNew->setServerID(theID);
    itsDelegates.set(theID, theNew);
    logText(1, fmt::format("Credentials for known delegate \"{}\" of type {} with id: {} changed",
                           inFound->serverInfo().itsName, typeNumber(inInfo.itsServerType), theID));
    return theNew;
}

rkServerController::DelegatePointer rkServerController::registerNewDelegate(const rkServerInfo& inInfo) {
    rkServerInfo theInfo = inInfo;
    theInfo.itsID = itsNextServerID;
    DelegatePointer theDelegate = makeDelegate(theInfo);
    bool theReady = false;
    try {
        theReady = theDelegate->initialize();
    } catch (const qvException& theException) {
        throw qvException(522, fmt::format("Failed to initialize service: {}", theException.what()));
    }
    if (!theReady)
        throw qvException(522, "DHCP Server Controller not available. The configuration files might be incorrect, "
                               "missing or the server type is invalid.");
    itsDelegates.set(theInfo.itsID, theDelegate);
    ++itsNextServerID;
    std::lock_guard<std::mutex> theLock(itsThreadMutex);
    if (!itsScopeErrorCheckingTimerThread) {
        QV_ASSERT_TEXT("itsScopeErrorCheckingTimerThread");
        throw qvException(261, qvSupportNoticeInternal());
    }
    itsScopeErrorCheckingTimerThread->trigger();
    return theDelegate;
}

void rkServerController::removeServer(std::uint32_t inServerID) {
    qvStMutex theLock(&itsControllerMutex);
    itsDelegates.erase(inServerID);
}

// ---- settings ------------------------------------------------------------------------------

rkServerController::SettingsPointer rkServerController::getSystemSettings() const {
    std::lock_guard<std::mutex> theLock(itsSettingsMutex);
    return itsSettings;
}

void rkServerController::setSystemSettings(const uloSystemSettings& inSettings) {
    SettingsPointer theNew = std::make_shared<const uloSystemSettings>(inSettings);
    SettingsPointer thePrevious;
    {
        std::lock_guard<std::mutex> theLock(itsSettingsMutex);
        thePrevious = itsSettings;
        itsSettings = theNew;
    }
    for (const auto& [theID, theDelegate] : itsDelegates.snapshot()) {
        rkServerInfo theInfo;
        theDelegate->getServerInfo(theInfo);
        if (theInfo.itsServerType != DHCPServerType::meraki) continue;
        if (auto* theListener = dynamic_cast<rkSettingsChangeListener*>(theDelegate.get()))
            theListener->systemSettingsChanged(theNew, thePrevious);
    }
}

bool rkServerController::isHealthCheckDisabled() const {
    const std::string theValue = getSystemSettings()->getValue("disableHealthChecks");
    if (theValue.empty()) return true;
    return qvStringUtils::strToUInt32(theValue.c_str()) != 0;
}

bool rkServerController::probeDHCPServer(const std::string&, const qvIPv6&, rkServerInfo&) { return false; }

// ---- scope-error check ---------------------------------------------------------------------

std::uint32_t rkServerController::readScopeErrorInterval(qvPreferences* inPreferences) {
    if (!inPreferences) return kDefaultScopeErrorInterval * 1000;
    qvStMutex theLock(inPreferences->getMutex());
    if (!inPreferences->readPreferences()) return kDefaultScopeErrorInterval * 1000;
    return inPreferences->getProperties().getUIntClamped("CheckForScopeErrorsInterval", kDefaultScopeErrorInterval, 0,
                                                         std::numeric_limits<std::uint32_t>::max()) *
           1000u;
}

void rkServerController::scopeErrorTick() {
    if (rkServerController* theController = theTickTarget.load()) theController->checkForScopeErrors();
}

bool rkServerController::startScopeErrorCheck() {
    std::lock_guard<std::mutex> theLock(itsThreadMutex);
    if (itsScopeErrorCheckingTimerThread) return true;
    logText(5, "Check for scope errors thread starting...");
    qvServer* theServer = qvServer::serverInstance();
    itsScopeErrorInterval = readScopeErrorInterval(theServer ? &theServer->getPreferences() : nullptr);
    theTickTarget.store(this);
    itsScopeErrorCheckingTimerThread =
        std::make_unique<qvTimerThread>(&rkServerController::scopeErrorTick, static_cast<std::int32_t>(itsScopeErrorInterval));
    itsScopeErrorCheckingTimerThread->setName(kScopeErrorThreadName);
    itsScopeErrorCheckingTimerThread->start();
    logText(5, "Check for scope errors thread started");
    return true;
}

void rkServerController::stopScopeErrorCheck() {
    {
        std::lock_guard<std::mutex> theLock(itsThreadMutex);
        if (itsScopeErrorCheckingTimerThread) {
            if (itsScopeErrorCheckingTimerThread->getThreadState() != qvThread::State::stopped) {
                logText(5, "Scope error check is running. Attempting to stop it.");
                qvTimer theTimer;
                itsScopeErrorCheckingTimerThread->stopAndJoin(0);
                logPrintf(5, "Stopping scope error thread took %i msec", static_cast<int>(theTimer.elapsed()));
            }
            itsScopeErrorCheckingTimerThread.reset();
            itsScopeErrorInterval = 0;
            rkServerController* theSelf = this;
            theTickTarget.compare_exchange_strong(theSelf, nullptr);
        }
    }
    itsDelegates.clear();
}

std::uint32_t rkServerController::getScopeErrorInterval() const {
    std::lock_guard<std::mutex> theLock(itsThreadMutex);
    return itsScopeErrorInterval;
}

bool rkServerController::isScopeErrorCheckRunning() const {
    std::lock_guard<std::mutex> theLock(itsThreadMutex);
    return itsScopeErrorCheckingTimerThread != nullptr;
}

void rkServerController::checkForScopeErrors() {
    static constexpr const char* kDisabled = "Health check disabled. Not checking for scope errors.";
    if (isHealthCheckDisabled()) {
        logText(5, kDisabled);
        return;
    }
    const DelegateMap::Map theDelegates = itsDelegates.snapshot();
    for (const auto& [theID, theDelegate] : theDelegates) {
        // The switch may be thrown while a pass is under way.
        if (isHealthCheckDisabled()) {
            logText(5, kDisabled);
            return;
        }
        theDelegate->checkForScopeErrors();
    }
}

qvErrorMessage rkServerController::getScopeErrorCheckError(std::uint32_t inServerID) {
    return getServerDelegate(inServerID)->getScopeErrorCheckError();
}

void rkServerController::getInheritedOptions(std::uint32_t inServerID, const rkOptionLocation& inLocation,
                                             std::vector<rkInheritedOptionsQuery>& ioEntries) {
    getServerDelegate(inServerID)->getInheritedOptions(inLocation, ioEntries);
}
