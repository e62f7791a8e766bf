#include "tyServerController.h"

#include "tyPreferenceAccess.h"

#include "aws/awsLayer.h"
#include "aws/qvAwsSdk.h"
#include "dns/qvDNSConstants.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvTimer.h"
#include "net/qvLocalAddresses.h"
#include "net/qvLookupThread.h"
#include "runtime/qvThread.h"
#include "runtime/qvTimerThread.h"
#include "settings/orvoDNSServiceCapabilities.h"

#include <algorithm>

// The "CheckForZoneErrors" thread. A timer callback is a plain function, so the thread carries
// its controller and the callback finds it through the running thread.
class tyZoneErrorCheckThread : public qvTimerThread {
public:
    tyZoneErrorCheckThread(tyServerController& inController, std::int32_t inInterval)
        : qvTimerThread(&tyZoneErrorCheckThread::pass, inInterval), itsController(inController) {}

private:
    static void pass() {
        if (auto* theThread = dynamic_cast<tyZoneErrorCheckThread*>(qvThread::getCurrentThread()))
            theThread->itsController.checkAllServersForZoneErrors();
    }

    tyServerController& itsController;
};

namespace {

constexpr std::int32_t kBIND9ServerType = 2;
constexpr std::int32_t kGenericServerType = 5;
constexpr std::int32_t kUnknownServerType = 0;

std::string addressText(const qvIPv6& inAddress) {
    return inAddress.isSet() ? inAddress.toString(true) : std::string();
}

// The zone-error check interval from the preference in seconds: computed in 64 bits and kept
// where the timer can run it.
std::uint32_t zoneErrorCheckInterval() {
    std::uint64_t theMilliseconds = tyServerController::kDefaultZoneErrorCheckInterval;
    readDaemonPreferences([&](const qvProperties& inPreferences) {
        const std::uint32_t theSeconds =
            inPreferences.getUIntClamped("CheckForZoneErrorsInterval", 300, 0, 4294967295u);
        theMilliseconds = static_cast<std::uint64_t>(theSeconds) * 1000u;
    });
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(theMilliseconds,
                                                                tyServerController::kMinZoneErrorCheckInterval,
                                                                tyServerController::kMaxZoneErrorCheckInterval));
}

// Two descriptors name the same server. Cloud accounts carry the central server's GUID: where
// both have one it decides, so two accounts with one display name never share a delegate and
// its credentials. BIND 9 keeps the looser rule, since two delegates must never edit one
// named.conf.
bool sameServer(const tyServerInfo& inNew, const tyServerInfo& inKnown) {
    if (inNew.serverType != inKnown.serverType) return false;
    if (inNew.serverType != kBIND9ServerType && !inNew.guid.isNull() && !inKnown.guid.isNull())
        return inNew.guid == inKnown.guid;
    if (inNew.isLocal && inKnown.isLocal) return true;
    if (inNew.address.isSet() && inNew.address == inKnown.address) return true;
    return !inNew.name.empty() && inNew.name == inKnown.name;
}

}  // namespace

tyServerController::tyServerController() : itsSystemSettings(std::make_shared<const uloSystemSettings>()) {
    for (const tyDelegateCreatorRow& theRow : defaultDelegateCreators())
        itsCreators.emplace(theRow.itsServerType, theRow);
}

tyServerController::~tyServerController() { stopZoneErrorCheck(); }

tyServerController& tyServerController::instance() {
    static tyServerController theController;
    return theController;
}

// ---- registry -------------------------------------------------------------------------------

tyServerController::DelegatePtr tyServerController::getDelegate(std::uint32_t inServerID) {
    DelegatePtr theDelegate = itsDelegates.find(inServerID);
    if (!theDelegate) throw qv::ex::Exception<288>("Server not found.");
    return theDelegate;
}

bool tyServerController::decideLocal(const tyServerInfo& inInfo) {
    if (inInfo.isLocal) return true;
    if (inInfo.address.isSet() && inInfo.address.isLoopback()) return true;
    if (inInfo.serverType == kBIND9ServerType || inInfo.serverType == kGenericServerType) return true;
    if (isCloudServerType(inInfo.serverType)) return false;
    std::vector<qvIPv6> theCandidates;
    if (inInfo.address.isSet()) {
        theCandidates.push_back(inInfo.address);
    } else {
        try {
            qvThread* theThread = qvThread::getCurrentThread();
            qvNameLookuper::getAddresses(inInfo.name, theCandidates, theThread ? theThread->getStopEvent() : nullptr,
                                         false);
        } catch (...) {
            // An unresolvable name is a remote server; nothing to report.
            theCandidates.clear();
        }
    }
    if (theCandidates.empty()) return false;
    qvLocalAddresses theLocal;
    theLocal.update();
    for (const qvIPv6& theCandidate : theCandidates)
        if (std::find(theLocal.getAddresses().begin(), theLocal.getAddresses().end(), theCandidate) !=
            theLocal.getAddresses().end())
            return true;
    return false;
}

tyServerController::DelegatePtr tyServerController::findMatchingDelegate(const tyServerInfo& inInfo) const {
    // Matched on a snapshot: the descriptors are read outside the map's lock.
    for (const auto& [theID, theDelegate] : itsDelegates.snapshot()) {
        tyServerInfo theKnown;
        theDelegate->getServerInfo(theKnown);
        if (sameServer(inInfo, theKnown)) return theDelegate;
    }
    return DelegatePtr();
}

tyServerController::DelegatePtr tyServerController::makeDelegate(const tyServerInfo& inInfo) const {
    const auto theRow = itsCreators.find(inInfo.serverType);
    if (theRow == itsCreators.end() || !theRow->second.itsCreator)
        throw qvException(4688, kTypeNotAvailable, 't', std::to_string(inInfo.serverType));
    if (!theRow->second.itsUsesAwsSdk) return DelegatePtr(theRow->second.itsCreator(inInfo));
    // The delegate holds one use of the AWS layer for as long as it lives.
    aws::initAwsLayer();
    std::unique_ptr<tyServerDelegate> theDelegate;
    try {
        theDelegate = theRow->second.itsCreator(inInfo);
    } catch (...) {
        aws::shutdownAwsLayer();
        throw;
    }
    if (!theDelegate) {
        aws::shutdownAwsLayer();
        throw qvException(4688, kTypeNotAvailable, 't', std::to_string(inInfo.serverType));
    }
    try {
        return DelegatePtr(theDelegate.release(), [](tyServerDelegate* inDelegate) {
            delete inDelegate;
            aws::shutdownAwsLayer();
        });
    } catch (...) {
        aws::shutdownAwsLayer();
        throw;
    }
}

void tyServerController::addServer(tyServerInfo& ioServerInfo) {
    if (ioServerInfo.serverType == kUnknownServerType)
        QV_ASSERT_TEXT("ioServerInfo.serverType != orvoNameServerType_unknown");
    logPrintf(4, "tyServerController::addServer adding server(%s, %s) of type: %i", ioServerInfo.name,
              addressText(ioServerInfo.address), ioServerInfo.serverType);
    // Name resolution may take long: it runs before the controller is locked.
    const bool theLocal = decideLocal(ioServerInfo);

    qvStMutex theLock(&itsMutex);
    ioServerInfo.isLocal = theLocal ? 1 : 0;
    logPrintf(7, "tyServerController::addServer server is %s", theLocal ? "local" : "remote");
    if (DelegatePtr theKnown = findMatchingDelegate(ioServerInfo)) {
        theKnown->updateServerInfo(ioServerInfo);
        theKnown->getServerInfo(ioServerInfo);
    } else {
        const std::uint32_t theID = itsNextServerID;
        ioServerInfo.serverID = theID;
        DelegatePtr theDelegate = makeDelegate(ioServerInfo);
        itsDelegates.set(theID, theDelegate);
        bool theReady = false;
        try {
            theReady = theDelegate->initialize();
        } catch (...) {
            itsDelegates.erase(theID);
            throw;
        }
        if (!theReady) {
            itsDelegates.erase(theID);
            if (ioServerInfo.serverType == kBIND9ServerType) throw qvException(4688, kLocalNotAvailable);
            throw qvException(4688, kTypeNotAvailable, 't', std::to_string(ioServerInfo.serverType));
        }
        ++itsNextServerID;
        if (itsZoneErrorCheckThread) itsZoneErrorCheckThread->trigger();
        theDelegate->getServerInfo(ioServerInfo);
    }
    theLock.unlock();
    logPrintf(5, "tyServerController::addServer returning server(%s,%s) of type: %i with id: %u", ioServerInfo.name,
              addressText(ioServerInfo.address), ioServerInfo.serverType, ioServerInfo.serverID);
}

void tyServerController::modifyServer(tyServerInfo& ioServerInfo) {
    if (!isCloudServerType(ioServerInfo.serverType)) return;
    const DelegatePtr theKnown = findMatchingDelegate(ioServerInfo);
    if (!theKnown) {
        addServer(ioServerInfo);
        return;
    }
    tyServerInfo theStored;
    theKnown->getServerInfo(theStored);
    if (ioServerInfo.providerProperties == theStored.providerProperties) {
        theKnown->updateServerInfo(ioServerInfo);
        return;
    }
    // New account settings need a new delegate; it is installed even when it cannot reach its
    // service yet, so that the next command reports that service's own error.
    ioServerInfo.serverID = theStored.serverID;
    const DelegatePtr theReplacement = makeDelegate(ioServerInfo);
    theReplacement->initialize();
    itsDelegates.set(theStored.serverID, theReplacement);
}

bool tyServerController::readConfiguration(std::uint32_t inServerID, qvEvent* inStopEvent) {
    if (inServerID != kAllServers) return getDelegate(inServerID)->readConfiguration(inStopEvent);
    // Every server is read, also after one failed: one broken server must not keep the others
    // from being read again.
    bool theResult = true;
    for (const auto& [theID, theDelegate] : itsDelegates.snapshot())
        if (!theDelegate->readConfiguration(inStopEvent)) theResult = false;
    return theResult;
}

void tyServerController::getZoneIncrement(std::uint32_t inServerID, const qvZoneIdentifier& inZone,
                                          const qvResourceRecord& inSOA, qvRecordChangeList& outChanges,
                                          bool inWithWINS, tyZoneModInfo& outModInfo, bool& outFullZone,
                                          bool inOmitDNSSEC) {
    getDelegate(inServerID)
        ->getZoneIncrement(inZone, inSOA, outChanges, inWithWINS, outModInfo, outFullZone, inOmitDNSSEC);
    if (outFullZone || itsLogIXFRForZone.empty()) return;
    if (itsLogIXFRForZone == "*" || qvStringUtils::equalString(qvStringUtils::absoluteName(itsLogIXFRForZone, ""),
                                                               qvStringUtils::absoluteName(inZone.name(), ""), false)) {
        logPrintf(3, "Logging out IXFR for the zone %s", qvStringUtils::quoteString(inZone.name()));
        outChanges.logChanges(3);
    }
}

void tyServerController::removeZoneScope(std::uint32_t inServerID, const std::string& inZoneName,
                                         const std::string& inScope) {
    const DelegatePtr theDelegate = getDelegate(inServerID);
    // Scopes are only ever removed from the cache zone "."; anything else would lose zone data.
    const auto refuse = [&] {
        throw qvException(261,
                          "Erroneous attempt to remove zone scope \"$s'\" from \"$z\" was prevented because this is "
                          "not a caching zone.",
                          's', inScope, 'z', inZoneName);
    };
    if (inZoneName != ".") refuse();
    const tyZonePtr theZone = theDelegate->lookupZone(qvZoneIdentifier(std::string(), ".", std::string(), std::string()));
    if (theZone && !theZone->getIsAbsent() && theZone->getZoneType() != zt_hint) refuse();
    theDelegate->removeZoneScope(inZoneName, inScope);
}

std::shared_ptr<const uloSystemSettings> tyServerController::getSystemSettings() const {
    std::lock_guard<std::mutex> theLock(itsSettingsMutex);
    return itsSystemSettings;
}

void tyServerController::setSystemSettings(const uloSystemSettings& inSettings) {
    std::shared_ptr<const uloSystemSettings> theSettings = std::make_shared<const uloSystemSettings>(inSettings);
    {
        // Holders of the old object go on with it; the last one releases it.
        std::lock_guard<std::mutex> theLock(itsSettingsMutex);
        itsSystemSettings.swap(theSettings);
    }
    itsDelegates.visit([](std::uint32_t, const DelegatePtr& inDelegate) {
        inDelegate->systemSettingsChanged();
        return true;
    });
}

bool tyServerController::probeDNSServer(const std::string&, tyServerInfo&, std::uint32_t& outNumber) {
    outNumber = 0xFFFFFFFFu;
    return false;
}

void tyServerController::setDelegateCreator(std::int32_t inServerType, tyDelegateCreator inCreator) {
    auto theRow = itsCreators.find(inServerType);
    if (theRow == itsCreators.end())
        theRow = itsCreators.emplace(inServerType, tyDelegateCreatorRow{inServerType, false, nullptr}).first;
    theRow->second.itsCreator = std::move(inCreator);
}

// ---- start-up, shutdown, background passes --------------------------------------------------

void tyServerController::initialize() {
    if (!itsZoneErrorCheckThread) {
        itsZoneErrorCheckInterval = zoneErrorCheckInterval();
        itsZoneErrorCheckThread =
            std::make_unique<tyZoneErrorCheckThread>(*this, static_cast<std::int32_t>(itsZoneErrorCheckInterval));
        itsZoneErrorCheckThread->setName("CheckForZoneErrors");
        itsZoneErrorCheckThread->start();
    }

    tyServerInfo theLocal;
    theLocal.serverID = itsNextServerID;
    theLocal.address = kLoopbackAddress;
    theLocal.isLocal = 1;
    theLocal.serverType = kBIND9ServerType;
    const DelegatePtr theDelegate = makeDelegate(theLocal);
    itsDelegates.set(theLocal.serverID, theDelegate);
    bool theReady = false;
    try {
        theReady = theDelegate->initialize();
    } catch (...) {
        itsDelegates.erase(theLocal.serverID);
        throw;
    }
    // A host without a usable BIND 9 configuration simply has no local server.
    if (theReady)
        ++itsNextServerID;
    else
        itsDelegates.erase(theLocal.serverID);

    std::string theZone;
    readDaemonPreferences(
        [&](const qvProperties& inPreferences) { theZone = inPreferences.getString("LogIXFRForZone"); });
    qvStringUtils::trim(theZone, ' ');
    itsLogIXFRForZone = theZone;
}

void tyServerController::stopZoneErrorCheck() {
    if (itsZoneErrorCheckThread) {
        if (itsZoneErrorCheckThread->getThreadState() != qvThread::State::stopped) {
            logText(5, "Zone error check is running. Attempting to stop it.");
            const qvTimer theTimer;
            itsZoneErrorCheckThread->stop(0);
            itsZoneErrorCheckThread->join(false);
            logPrintf(5, "Stopping zone error thread took %u msec", theTimer.elapsed());
        }
        itsZoneErrorCheckThread.reset();
    }
    // Each delegate goes when its last holder lets go; a Route 53 delegate gives its use of the
    // AWS layer back then, so nothing is counted down here.
    itsDelegates.clear();
}

void tyServerController::checkAllServersForZoneErrors() {
    constexpr const char* kDisabled = "Health check disabled. Not checking for zone errors.";
    if (isHealthCheckDisabled()) {
        logText(5, kDisabled);
        return;
    }
    for (const auto& [theID, theDelegate] : itsDelegates.snapshot()) {
        // Asked before each server, so new settings stop a running pass at the next one.
        if (isHealthCheckDisabled()) {
            logText(5, kDisabled);
            return;
        }
        theDelegate->checkForZoneErrors();
    }
}

void tyServerController::purgeAllZoneContainers() {
    for (const auto& [theID, theDelegate] : itsDelegates.snapshot()) theDelegate->purgeZoneContainers();
}

bool tyServerController::isHealthCheckDisabled() {
    const std::string theValue = getSystemSettings()->getValue("disableHealthChecks");
    if (theValue.empty()) return true;
    return qvStringUtils::strToUInt32(theValue.c_str()) != 0;
}

// ---- forwarded ------------------------------------------------------------------------------

std::set<std::string> tyServerController::getViews(std::uint32_t inServerID) {
    return getDelegate(inServerID)->getViews();
}

void tyServerController::getZones(std::uint32_t inServerID, std::vector<tyZone>& ioZones, bool inFirstFlag,
                                  bool inNonDynamic, bool inDynamic) {
    getDelegate(inServerID)->getZones(ioZones, inFirstFlag, inNonDynamic, inDynamic);
}

bool tyServerController::getZoneInfo(std::uint32_t inServerID, const qvZoneIdentifier& inZone, tyZone& outZone,
                                     bool inWithModInfo) {
    return getDelegate(inServerID)->getZoneInfo(inZone, outZone, inWithModInfo);
}

void tyServerController::enableQueryLogging(std::uint32_t inServerID, bool inEnable) {
    getDelegate(inServerID)->enableQueryLogging(inEnable);
}

void tyServerController::getServerStatus(std::uint32_t inServerID, qvProperties& outStatus) {
    getDelegate(inServerID)->getServerStatus(outStatus);
}

std::vector<std::string> tyServerController::getServerFileNames(std::uint32_t inServerID, bool inLocalPaths) {
    return getDelegate(inServerID)->getServerFileNames(inLocalPaths);
}

void tyServerController::getServerOptions(std::uint32_t inServerID, qvProperties& outOptions) {
    getDelegate(inServerID)->getServerOptions(outOptions);
}

void tyServerController::setServerOptions(std::uint32_t inServerID, const qvProperties& inOptions, bool inFlag) {
    getDelegate(inServerID)->setServerOptions(inOptions, inFlag);
}

void tyServerController::reloadServer(std::uint32_t inServerID, bool inFlag) {
    getDelegate(inServerID)->reloadServer(inFlag);
}

void tyServerController::flushEntryFromCache(std::uint32_t inServerID, const std::string& inName,
                                             const std::string& inView, bool inWholeTree) {
    getDelegate(inServerID)->flushEntryFromCache(inName, inView, inWholeTree);
}

void tyServerController::findEntriesInCache(std::uint32_t inServerID, const std::string& inName,
                                            const std::string& inView, std::set<tyCacheEntry>& outEntries,
                                            std::uint32_t inNumber) {
    getDelegate(inServerID)->findEntriesInCache(inName, inView, outEntries, inNumber);
}

void tyServerController::getDNSScopes(std::uint32_t inServerID, const std::string& inZoneName,
                                      std::vector<std::string>& outScopes) {
    getDelegate(inServerID)->getDNSScopes(inZoneName, outScopes);
}

std::int32_t tyServerController::getServiceStatus(std::uint32_t inServerID) {
    return getDelegate(inServerID)->getServiceStatus();
}

void tyServerController::setServiceStatus(std::uint32_t inServerID, std::int32_t inStatus) {
    getDelegate(inServerID)->setServiceStatus(inStatus);
}

void tyServerController::createZone(std::uint32_t inServerID, tyZone& ioZone, const qvRecordCollection& inRecords,
                                    bool inWriteTTL, bool inCheckRecords,
                                    std::vector<tyFailedRecordChange>& ioFailures) {
    getDelegate(inServerID)->createZone(ioZone, inRecords, inWriteTTL, inCheckRecords, ioFailures);
}

std::vector<tyZone> tyServerController::createZones(std::uint32_t inServerID,
                                                    const std::vector<std::pair<tyZone, qvRecordCollection>>& inZones) {
    return getDelegate(inServerID)->createZones(inZones);
}

void tyServerController::getZone(std::uint32_t inServerID, const qvZoneIdentifier& inZone,
                                 qvRecordCollection& outRecords, bool inWithWINS, tyZoneModInfo& outModInfo,
                                 bool inOmitDNSSEC) {
    getDelegate(inServerID)->getZone(inZone, outRecords, inWithWINS, outModInfo, inOmitDNSSEC);
}

bool tyServerController::streamZone(std::uint32_t inServerID, const qvZoneIdentifier& inZone,
                                    qvRecordCollection& outRecords, bool inWithWINS, tyZoneModInfo& outModInfo,
                                    bool inOmitDNSSEC, const tyServerDelegate::RecordHandedOn& inEach) {
    const DelegatePtr theDelegate = getDelegate(inServerID);
    theDelegate->streamZone(inZone, outRecords, inWithWINS, outModInfo, inOmitDNSSEC, inEach);
    return theDelegate->handsOnWithoutKeeping();
}

bool tyServerController::getFirstZone(std::uint32_t inServerID, tyZone& outZone) {
    return getDelegate(inServerID)->getFirstZone(outZone);
}

void tyServerController::updateZone(std::uint32_t inServerID, const qvZoneIdentifier& inZone,
                                    const qvRecordChangeList& inChanges, bool inReplaceZone, tyZoneModInfo& outModInfo,
                                    bool& outReloadFailed, std::vector<tyFailedRecordChange>& ioFailures) {
    getDelegate(inServerID)->updateZone(inZone, inChanges, inReplaceZone, outModInfo, outReloadFailed, ioFailures);
}

void tyServerController::setRecordAging(std::uint32_t inServerID, const qvZoneIdentifier& inZone,
                                        const qvResourceRecord& inRecord, bool inFlag, std::uint32_t& outResult) {
    getDelegate(inServerID)->setRecordAging(inZone, inRecord, inFlag, outResult);
}

void tyServerController::reloadZone(std::uint32_t inServerID, const std::string& inView, const std::string& inZone) {
    getDelegate(inServerID)->reloadZone(inView, inZone);
}

void tyServerController::deleteZone(std::uint32_t inServerID, const qvZoneIdentifier& inZone) {
    getDelegate(inServerID)->deleteZone(inZone);
}

void tyServerController::enableZone(std::uint32_t inServerID, const std::string& inView, const std::string& inZone,
                                    bool inEnable) {
    getDelegate(inServerID)->enableZone(inView, inZone, inEnable);
}

void tyServerController::getZoneOptions(std::uint32_t inServerID, const std::string& inView, const std::string& inZone,
                                        qvProperties& outOptions) {
    getDelegate(inServerID)->getZoneOptions(inView, inZone, outOptions);
}

void tyServerController::setZoneOptions(std::uint32_t inServerID, const std::string& inView, const std::string& inZone,
                                        const qvProperties& inOptions, bool inFlag) {
    getDelegate(inServerID)->setZoneOptions(inView, inZone, inOptions, inFlag);
}

void tyServerController::adjustZoneTransfer(std::uint32_t inServerID, const std::string& inView,
                                            const std::string& inZone, bool& outChanged) {
    getDelegate(inServerID)->adjustZoneTransfer(inView, inZone, outChanged);
}

void tyServerController::getZoneErrors(std::uint32_t inServerID, std::vector<tyZoneError>& outErrors) {
    getDelegate(inServerID)->getZoneErrors(outErrors);
}

bool tyServerController::hasZoneErrors(std::uint32_t inServerID) { return getDelegate(inServerID)->hasZoneErrors(); }

void tyServerController::signZone(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone) {
    getDelegate(inServerID)->signZone(inContext, inZone);
}

void tyServerController::unsignZone(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone) {
    getDelegate(inServerID)->unsignZone(inContext, inZone);
}

void tyServerController::resignZone(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone) {
    getDelegate(inServerID)->resignZone(inContext, inZone);
}

void tyServerController::rolloverSigningKey(std::uint32_t inServerID, const std::string& inContext,
                                            const std::string& inZone, const std::string& inKey) {
    getDelegate(inServerID)->rolloverSigningKey(inContext, inZone, inKey);
}

void tyServerController::pokeSigningKey(std::uint32_t inServerID, const std::string& inContext,
                                        const std::string& inZone, const std::string& inKey) {
    getDelegate(inServerID)->pokeSigningKey(inContext, inZone, inKey);
}

void tyServerController::createSigningKey(std::uint32_t inServerID, const std::string& inContext,
                                          const std::string& inZone, const tyZoneSigningKeyDescriptor& inKey,
                                          tyZoneSigningKeyDescriptor& outKey) {
    getDelegate(inServerID)->createSigningKey(inContext, inZone, inKey, outKey);
}

void tyServerController::deleteSigningKey(std::uint32_t inServerID, const std::string& inContext,
                                          const std::string& inZone, const qvGUID& inKeyId,
                                          tyZoneSigningKeyDescriptor& outKey) {
    getDelegate(inServerID)->deleteSigningKey(inContext, inZone, inKeyId, outKey);
}

void tyServerController::modifySigningKey(std::uint32_t inServerID, const std::string& inContext,
                                          const std::string& inZone, const tyZoneSigningKeyDescriptor& inKey,
                                          tyZoneSigningKeyDescriptor& outKey) {
    getDelegate(inServerID)->modifySigningKey(inContext, inZone, inKey, outKey);
}

void tyServerController::getSigningKeys(std::uint32_t inServerID, const std::string& inContext,
                                        const std::string& inZone, std::vector<tyZoneSigningKeyDescriptor>& outKeys) {
    getDelegate(inServerID)->getSigningKeys(inContext, inZone, outKeys);
}

void tyServerController::getKeyStorageProviders(std::uint32_t inServerID, const std::string& inContext,
                                                const std::string& inZone, std::vector<std::string>& outProviders) {
    getDelegate(inServerID)->getKeyStorageProviders(inContext, inZone, outProviders);
}

void tyServerController::getSigningKeyState(std::uint32_t inServerID, const std::string& inContext,
                                            const std::string& inZone, const qvGUID& inKeyId,
                                            tyZoneSigningKeyState& outState) {
    getDelegate(inServerID)->getSigningKeyState(inContext, inZone, inKeyId, outState);
}

void tyServerController::setSigningKeyState(std::uint32_t inServerID, const std::string& inContext,
                                            const std::string& inZone, const tyZoneSigningKeyState& inState,
                                            tyZoneSigningKeyState& outState) {
    getDelegate(inServerID)->setSigningKeyState(inContext, inZone, inState, outState);
}

void tyServerController::validateSigningParameters(std::uint32_t inServerID, const std::string& inContext,
                                                   const std::string& inZone, qvGUID& outKeyId, std::string& outText,
                                                   std::uint32_t& outNumber) {
    getDelegate(inServerID)->validateSigningParameters(inContext, inZone, outKeyId, outText, outNumber);
}

void tyServerController::assignKeymasterRole(std::uint32_t inServerID, const std::string& inContext,
                                             const std::string& inZone, bool inFlag) {
    getDelegate(inServerID)->assignKeymasterRole(inContext, inZone, inFlag);
}

void tyServerController::getAdvancedServerOptions(std::uint32_t inServerID, std::vector<tyFileRecord>& outFiles) {
    getDelegate(inServerID)->getAdvancedServerOptions(outFiles);
}

void tyServerController::setAdvancedServerOptions(std::uint32_t inServerID, const std::vector<tyFileRecord>& inFiles) {
    getDelegate(inServerID)->setAdvancedServerOptions(inFiles);
}

void tyServerController::getAdvancedZoneOptions(std::uint32_t inServerID, const std::string& inView,
                                                const std::string& inZone, tyFileRecord& outFile) {
    getDelegate(inServerID)->getAdvancedZoneOptions(inView, inZone, outFile);
}

void tyServerController::setAdvancedZoneOptions(std::uint32_t inServerID, const std::string& inView,
                                                const std::string& inZone, const tyFileRecord& inFile) {
    getDelegate(inServerID)->setAdvancedZoneOptions(inView, inZone, inFile);
}

void tyServerController::backupConfiguration(std::uint32_t inServerID, tyFileRecord& outArchive) {
    getDelegate(inServerID)->backupConfiguration(outArchive);
}

void tyServerController::restoreConfiguration(std::uint32_t inServerID, const tyFileRecord& inArchive) {
    getDelegate(inServerID)->restoreConfiguration(inArchive);
}

void tyServerController::getClientSubnetRecords(std::uint32_t inServerID,
                                                std::vector<tyClientSubnetRecord>& outRecords) {
    getDelegate(inServerID)->getClientSubnetRecords(outRecords);
}

void tyServerController::setClientSubnetRecords(std::uint32_t inServerID,
                                                const std::vector<tyClientSubnetRecord>& inRecords) {
    getDelegate(inServerID)->setClientSubnetRecords(inRecords);
}

void tyServerController::getDNSPolicies(std::uint32_t inServerID, std::int32_t inPolicyType,
                                        const std::string& inZoneName, tyDNSPolicyList& outPolicies) {
    getDelegate(inServerID)->getDNSPolicies(inPolicyType, inZoneName, outPolicies);
}

void tyServerController::setDNSPolicies(std::uint32_t inServerID, std::int32_t inPolicyType,
                                        const std::string& inZoneName, const tyDNSPolicyList& inPolicies,
                                        std::vector<qvErrorMessage>& outResults) {
    getDelegate(inServerID)->setDNSPolicies(inPolicyType, inZoneName, inPolicies, outResults);
}

void tyServerController::getRRL(std::uint32_t inServerID, tyRRLSettings& outSettings) {
    getDelegate(inServerID)->getRRL(outSettings);
}

void tyServerController::setRRL(std::uint32_t inServerID, const tyRRLSettings& inSettings) {
    getDelegate(inServerID)->setRRL(inSettings);
}

void tyServerController::createServerScope(std::uint32_t inServerID, const std::string& inScope) {
    getDelegate(inServerID)->createServerScope(inScope);
}

void tyServerController::removeServerScope(std::uint32_t inServerID, const std::string& inScope) {
    getDelegate(inServerID)->removeServerScope(inScope);
}

void tyServerController::createZoneScope(std::uint32_t inServerID, const std::string& inZoneName,
                                         const std::string& inScope, const qvRecordCollection& inRecords,
                                         tyZone& outZone) {
    getDelegate(inServerID)->createZoneScope(inZoneName, inScope, inRecords, outZone);
}

void tyServerController::getServerScopeOptions(std::uint32_t inServerID, const std::string& inScope,
                                               qvProperties& outOptions) {
    getDelegate(inServerID)->getServerScopeOptions(inScope, outOptions);
}

void tyServerController::setServerScopeOptions(std::uint32_t inServerID, const std::string& inScope,
                                               const qvProperties& inOptions) {
    getDelegate(inServerID)->setServerScopeOptions(inScope, inOptions);
}

bool tyServerController::initializeTimestampCache(std::uint32_t inServerID,
                                                  const std::map<qvZoneIdentifier, qvDateTime>& inTimestamps) {
    return getDelegate(inServerID)->initializeTimestampCache(inTimestamps);
}

void tyServerController::getServerPropertiesInfo(std::uint32_t inServerID, qvFieldDefList& outDefinitions) {
    getDelegate(inServerID)->getServerPropertiesInfo(outDefinitions);
}

void tyServerController::getServerProperties(std::uint32_t inServerID, std::vector<qvFieldValue>& outValues) {
    getDelegate(inServerID)->getServerProperties(outValues);
}

void tyServerController::getServerInfo(std::uint32_t inServerID, tyServerInfo& outInfo) {
    getDelegate(inServerID)->getServerInfo(outInfo);
}

qvErrorMessage tyServerController::getZoneErrorCheckError(std::uint32_t inServerID) {
    return getDelegate(inServerID)->getZoneErrorCheckError();
}

std::string tyServerController::getServerFile(std::uint32_t inServerID, const std::string& inFileName) {
    return getDelegate(inServerID)->getServerFile(inFileName);
}
