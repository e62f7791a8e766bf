#pragma once
// A DNS delegate for the controller's tests: it records every call it gets in a journal that the
// test shares, and its initialize and readConfiguration answer what the test asks. Header only,
// since only the tests of qvremoted link the delegate base.

#include "tyDelegateCreators.h"
#include "tyServerDelegate.h"
#include "tyZoneContainer.h"

#include "dns/qvRecordTypes.h"
#include "foundation/qvStream.h"

#include "commands/tyDNSPolicyModels.h"

#include "foundation/qvException.h"
#include "foundation/qvIPv6.h"
#include "runtime/qvExec.h"
#include "settings/orvoDNSServiceCapabilities.h"
#include "settings/tyServerInfo.h"

#include <sstream>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qvtest {

// The local BIND 9 server on loopback, as the zone tests and benchmarks register it.
inline tyServerInfo localServer() {
    tyServerInfo theInfo;
    theInfo.serverID = 1;
    theInfo.name = "local";
    theInfo.isLocal = 1;
    theInfo.serverType = 2;
    theInfo.serviceCode = kDNSServiceBIND9;
    theInfo.address = qvIPv6("127.0.0.1");
    theInfo.queryAddress = qvIPv6("127.0.0.1");
    return theInfo;
}

// What the test delegates have been asked, as "operation@server id" lines in call order.
class DelegateJournal {
public:
    // Also appends every line to this file (for a daemon whose calls a test reads).
    void setFile(const std::string& inPath) {
        std::lock_guard<std::mutex> theLock(itsMutex);
        itsFile = inPath;
    }
    void record(const std::string& inLine) {
        std::lock_guard<std::mutex> theLock(itsMutex);
        itsLines.push_back(inLine);
        if (!itsFile.empty()) std::ofstream(itsFile, std::ios::app) << inLine << '\n';
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> theLock(itsMutex);
        return itsLines;
    }
    std::size_t count(const std::string& inLine) const {
        std::size_t theCount = 0;
        for (const std::string& theLine : lines())
            if (theLine == inLine) ++theCount;
        return theCount;
    }
    // Lines that begin with the operation's name.
    std::size_t countOperation(const std::string& inOperation) const {
        std::size_t theCount = 0;
        for (const std::string& theLine : lines())
            if (theLine.rfind(inOperation + "@", 0) == 0) ++theCount;
        return theCount;
    }
    void clear() {
        std::lock_guard<std::mutex> theLock(itsMutex);
        itsLines.clear();
    }

private:
    mutable std::mutex itsMutex;
    std::vector<std::string> itsLines;
    std::string itsFile;
};

// How the delegates made from now on behave; the test may change it between servers.
struct DelegateBehaviour {
    std::atomic<int> initializeResult{1};  // 1 true, 0 false, -1 throws qvException 4711
    std::atomic<bool> readConfigurationResult{true};
    // Per server id: the readConfiguration answer of that one server, overriding the above.
    std::function<bool(std::uint32_t)> readConfigurationFor;
    // What getZoneIncrement reports.
    std::atomic<bool> answersFullZone{false};
    qvRecordChangeList increment;
    // Runs inside reloadServer (a test may block there) and inside checkForZoneErrors.
    std::function<void()> duringReload;
    std::function<void(std::uint32_t)> duringZoneCheck;
    // When set, the delegate lists these server files (paths on this host) instead of refusing.
    std::atomic<bool> listsServerFiles{false};
    std::vector<std::string> serverFiles;
    // Delegates of these server types answer the server scope options with scopeOptions; the
    // others refuse as the base does.
    std::set<std::int32_t> scopeOptionTypes;
    qvProperties scopeOptions;
    // What initializeTimestampCache answers, and the policies getDNSPolicies reports.
    std::atomic<bool> takesTimestamps{false};
    tyDNSPolicyList policies;

    // Zone work by the delegate base instead of the recorded answers above: zones read from and
    // written to files in zoneDirectory, reloaded with rndcCommand + "reload <zone> [IN <view>]",
    // dynamic changes sent with nsupdateCommand (its script gets "server" and "key" lines from
    // nsupdateServer and nsupdateKey) and transfers signed with transferKey.
    bool baseZoneWork = false;
    std::string zoneDirectory;
    std::vector<std::string> rndcCommand;
    std::string nsupdateServer;  // "127.0.0.1 5300"
    std::string nsupdateKey;     // "hmac-sha256:name:secret"
    std::optional<qvTSigKey> transferKey;
    // Runs after each dynamic change was sent.
    std::function<void()> afterDynamicChange;
    // getZoneIncrement of the base work fails with this code (0: none).
    std::atomic<int> incrementError{0};
    // Every write of a new zone file fails with this code (0: none).
    std::atomic<int> writeZoneFileError{0};
    // The zone-error pass of the delegate base instead of the recorded call.
    bool baseZoneCheck = false;
    // When set, a successful readConfiguration merges this zone list (remove-missing) first.
    std::function<std::vector<tyZone>()> zoneList;
    // The last transfer of every slave zone (empty: the base's answer, none known).
    qvDateTime lastTransfer;
    // With scriptedCreateZone, createZone only publishes the zone and fails with these codes, one
    // per call in turn (0: succeeds; 4692 publishes it first, as a created zone).
    bool scriptedCreateZone = false;
    std::vector<int> createZoneErrors;
    // What getServiceStatus answers; the directory the base's backups pack and restore; whether
    // scopes are made (a zone scope gives back a master zone of the zone's name) or refused as
    // the base does.
    std::atomic<std::int32_t> serviceStatus{0};
    std::string configDirectory;
    std::atomic<bool> makesScopes{false};
};

class TestDelegate : public tyServerDelegate {
public:
    TestDelegate(const tyServerInfo& inInfo, std::shared_ptr<DelegateJournal> inJournal,
                 std::shared_ptr<DelegateBehaviour> inBehaviour)
        : tyServerDelegate(inInfo), itsJournal(std::move(inJournal)), itsBehaviour(std::move(inBehaviour)) {
        note("construct");
    }
    ~TestDelegate() override { note("destroy"); }

    // Puts a zone into the delegate's zone map as a configuration reading would.
    void publishZone(const tyZone& inZone) {
        std::unique_lock<std::shared_mutex> theLock(itsZonesLock);
        itsZones[inZone.getZoneID()] = std::make_shared<const tyZone>(inZone);
    }

    bool initialize() override {
        note("initialize");
        const int theResult = itsBehaviour->initializeResult.load();
        if (theResult < 0) throw qvException(4711, "initialize failed on purpose");
        return theResult == 1;
    }
    bool readConfiguration(qvEvent*) override {
        note("readConfiguration");
        if (itsBehaviour->zoneList) mergeNewZoneList(itsBehaviour->zoneList(), true);
        if (itsBehaviour->readConfigurationFor) return itsBehaviour->readConfigurationFor(itsServerInfo.serverID);
        return itsBehaviour->readConfigurationResult.load();
    }
    void updateServerInfo(const tyServerInfo& inInfo) override {
        note("updateServerInfo");
        itsLastUpdate = inInfo;
    }
    void systemSettingsChanged() override { note("systemSettingsChanged"); }
    void checkForZoneErrors() override {
        note("checkForZoneErrors");
        if (itsBehaviour->duringZoneCheck) itsBehaviour->duringZoneCheck(itsServerInfo.serverID);
        if (itsBehaviour->baseZoneCheck) tyServerDelegate::checkForZoneErrors();
    }
    void createZone(tyZone& ioZone, const qvRecordCollection& inRecords, bool inWriteTTL, bool inCheckRecords,
                    std::vector<tyFailedRecordChange>& ioFailures) override {
        if (!itsBehaviour->scriptedCreateZone)
            return tyServerDelegate::createZone(ioZone, inRecords, inWriteTTL, inCheckRecords, ioFailures);
        note("createZone " + ioZone.getZoneID().name());
        int theCode = 0;
        if (!itsBehaviour->createZoneErrors.empty()) {
            theCode = itsBehaviour->createZoneErrors.front();
            itsBehaviour->createZoneErrors.erase(itsBehaviour->createZoneErrors.begin());
        }
        if (theCode == 0 || theCode == 4692) publishZone(ioZone);
        if (theCode != 0) throw qvException(static_cast<qvErrorCode>(theCode), "createZone failed on purpose");
    }
    bool getLastZoneTransferTime(const tyZone& inZone, qvDateTime& outTime) override {
        if (itsBehaviour->lastTransfer.isEmpty()) return tyServerDelegate::getLastZoneTransferTime(inZone, outTime);
        outTime = itsBehaviour->lastTransfer;
        return true;
    }
    void purgeZoneContainers() override {
        note("purgeZoneContainers");
        if (itsBehaviour->baseZoneWork) tyServerDelegate::purgeZoneContainers();
    }
    void getZoneIncrement(const qvZoneIdentifier& inZone, const qvResourceRecord& inSOA,
                          qvRecordChangeList& outChanges, bool inWithWINS, tyZoneModInfo& outModInfo,
                          bool& outFullZone, bool inOmitDNSSEC) override {
        note("getZoneIncrement");
        if (const int theCode = itsBehaviour->incrementError.load())
            throw qvException(static_cast<qvErrorCode>(theCode), "Zone increment not supported for zone \"$z\".", 'z',
                              inZone.displayName());
        if (itsBehaviour->baseZoneWork)
            return tyServerDelegate::getZoneIncrement(inZone, inSOA, outChanges, inWithWINS, outModInfo, outFullZone,
                                                      inOmitDNSSEC);
        outChanges = itsBehaviour->increment;
        outFullZone = itsBehaviour->answersFullZone.load();
    }
    // The base's container of a zone, for tests that look inside.
    std::shared_ptr<tyZoneContainer> containerOf(const qvZoneIdentifier& inZone) {
        std::shared_lock<std::shared_mutex> theLock(itsZoneContainersLock);
        const auto theFound = itsZoneContainers.find(inZone);
        return theFound == itsZoneContainers.end() ? nullptr : theFound->second;
    }
    std::size_t containerCount() {
        std::shared_lock<std::shared_mutex> theLock(itsZoneContainersLock);
        return itsZoneContainers.size();
    }
    void setServerInfo(const tyServerInfo& inInfo) { itsServerInfo = inInfo; }
    void removeZoneScope(const std::string& inZoneName, const std::string& inScope) override {
        note("removeZoneScope " + inZoneName + " " + inScope);
    }
    void reloadServer(bool) override {
        note("reloadServer");
        if (itsBehaviour->duringReload) itsBehaviour->duringReload();
    }

    std::vector<std::string> getServerFileNames(bool inLocalPaths) override {
        note(inLocalPaths ? "getServerFileNames paths" : "getServerFileNames names");
        if (!itsBehaviour->listsServerFiles) return tyServerDelegate::getServerFileNames(inLocalPaths);
        return itsBehaviour->serverFiles;
    }
    void getServerStatus(qvProperties&) override { note("getServerStatus"); }
    void getServerOptions(qvProperties&) override { note("getServerOptions"); }
    void setServerOptions(const qvProperties&, bool) override { note("setServerOptions"); }
    void reloadZone(const std::string& inView, const std::string& inZone) override {
        note("reloadZone " + inView + ":" + inZone);
        if (itsBehaviour->rndcCommand.empty()) return;
        std::vector<std::string> theArgv = itsBehaviour->rndcCommand;
        theArgv.push_back("reload");
        theArgv.push_back(inZone);
        if (!inView.empty()) {
            theArgv.push_back("IN");
            theArgv.push_back(inView);
        }
        run(theArgv, std::string());
    }
    void deleteZone(const qvZoneIdentifier&) override { note("deleteZone"); }
    void enableZone(const std::string&, const std::string&, bool) override { note("enableZone"); }
    void getZoneOptions(const std::string& inView, const std::string& inZone, qvProperties&) override {
        note("getZoneOptions " + inView + ":" + inZone);
    }
    void setZoneOptions(const std::string& inView, const std::string& inZone, const qvProperties& inOptions,
                        bool inFlag) override {
        note("setZoneOptions " + inView + ":" + inZone + " " + propertiesText(inOptions) + (inFlag ? " flag" : ""));
    }
    void adjustZoneTransfer(const std::string& inView, const std::string& inZone, bool&) override {
        note("adjustZoneTransfer " + inView + ":" + inZone);
    }
    // Service control, backups, advanced options, the cache and scopes: each call with what it
    // was given.
    std::int32_t getServiceStatus() override {
        note("getServiceStatus");
        return itsBehaviour->serviceStatus.load();
    }
    void setServiceStatus(std::int32_t inStatus) override { note("setServiceStatus " + std::to_string(inStatus)); }
    std::string getConfigDirectory() override { return itsBehaviour->configDirectory; }
    void getAdvancedServerOptions(std::vector<tyFileRecord>& outFiles) override {
        note("getAdvancedServerOptions");
        tyServerDelegate::getAdvancedServerOptions(outFiles);
    }
    void setAdvancedServerOptions(const std::vector<tyFileRecord>& inFiles) override {
        std::string theLine = "setAdvancedServerOptions " + std::to_string(inFiles.size());
        for (const tyFileRecord& theFile : inFiles) theLine += " " + theFile.itsName + "=" + theFile.value;
        note(theLine);
    }
    void getAdvancedZoneOptions(const std::string& inView, const std::string& inZone, tyFileRecord& outFile) override {
        note("getAdvancedZoneOptions " + inView + ":" + inZone);
        tyServerDelegate::getAdvancedZoneOptions(inView, inZone, outFile);
    }
    void setAdvancedZoneOptions(const std::string& inView, const std::string& inZone,
                                const tyFileRecord& inFile) override {
        note("setAdvancedZoneOptions " + inView + ":" + inZone + " " + inFile.itsName + "=" + inFile.value);
    }
    void findEntriesInCache(const std::string& inName, const std::string& inView, std::set<tyCacheEntry>& outEntries,
                            std::uint32_t inNumber) override {
        note("findEntriesInCache " + inView + ":" + inName + " " + std::to_string(inNumber));
        tyServerDelegate::findEntriesInCache(inName, inView, outEntries, inNumber);
    }
    void flushEntryFromCache(const std::string& inName, const std::string& inView, bool inWholeTree) override {
        note("flushEntryFromCache " + inView + ":" + inName + (inWholeTree ? " tree" : ""));
    }
    void enableQueryLogging(bool inEnable) override {
        note(inEnable ? "enableQueryLogging on" : "enableQueryLogging off");
    }
    void getDNSScopes(const std::string& inZoneName, std::vector<std::string>& outScopes) override {
        note("getDNSScopes " + inZoneName);
        tyServerDelegate::getDNSScopes(inZoneName, outScopes);
    }
    void createZoneScope(const std::string& inZoneName, const std::string& inScope, const qvRecordCollection& inRecords,
                         tyZone& outZone) override {
        note("createZoneScope " + inZoneName + " " + inScope + " " + std::to_string(inRecords.recordCount()));
        if (!itsBehaviour->makesScopes)
            return tyServerDelegate::createZoneScope(inZoneName, inScope, inRecords, outZone);
        outZone.setZoneID(qvZoneIdentifier("", inZoneName, "", ""));
        outZone.setZoneType(1);
    }
    void createServerScope(const std::string& inScope) override {
        note("createServerScope " + inScope);
        if (!itsBehaviour->makesScopes) tyServerDelegate::createServerScope(inScope);
    }
    std::string makeZoneFileName(const tyZone& inZone) override {
        if (itsBehaviour->zoneDirectory.empty()) return std::string();
        std::string theName = inZone.getZoneID().name();
        if (!theName.empty() && theName.back() == '.') theName.pop_back();
        return itsBehaviour->zoneDirectory + "/db." + theName + ".zone";
    }
    void writeZoneFile(const tyZonePtr& inZone, const qvRecordCollection& inRecords, bool inWriteTTL) override {
        note("writeZoneFile");
        if (const int theCode = itsBehaviour->writeZoneFileError.load())
            throw qvException(static_cast<qvErrorCode>(theCode), "writing the zone file failed on purpose");
        if (inZone->getZoneFile().empty()) return;
        qvRecordCollection theCopy(inRecords);
        std::ostringstream theText;
        theCopy.writeZoneFile(theText, inWriteTTL);
        if (!theText || !qvStream::writeFile(inZone->getZoneFile(), theText.str()))
            throw qvException(1541, "Error writing to file \"$f\".", 'f', inZone->getZoneFile());
    }
    std::optional<qvTSigKey> getZoneTransferKey(const tyZone&) override { return itsBehaviour->transferKey; }
    void addDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inRecord) override {
        note("addDynamicRecord");
        nsupdate(inZone, "update add " + nsupdateLine(inZone, inRecord));
    }
    void deleteDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inRecord) override {
        note("deleteDynamicRecord");
        nsupdate(inZone, "update delete " + nsupdateLine(inZone, inRecord, false));
    }
    void modifyDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inBefore,
                             const qvResourceRecord& inAfter) override {
        note("modifyDynamicRecord");
        nsupdate(inZone, "update delete " + nsupdateLine(inZone, inBefore, false) + "\nupdate add " + nsupdateLine(inZone, inAfter));
    }

    // The JSON commands' operations: each call and what it was given.
    void getServerScopeOptions(const std::string& inScope, qvProperties& outOptions) override {
        note("getServerScopeOptions " + inScope);
        if (!itsBehaviour->scopeOptionTypes.count(itsServerInfo.serverType))
            return tyServerDelegate::getServerScopeOptions(inScope, outOptions);
        outOptions = itsBehaviour->scopeOptions;
    }
    void setServerScopeOptions(const std::string& inScope, const qvProperties& inOptions) override {
        std::string theLine = "setServerScopeOptions " + inScope;
        std::string theKey, theValue;
        for (std::int32_t i = 0; inOptions.getAt(i, theKey, theValue); ++i) theLine += " " + theKey + "=" + theValue;
        note(theLine);
        if (!itsBehaviour->scopeOptionTypes.count(itsServerInfo.serverType))
            tyServerDelegate::setServerScopeOptions(inScope, inOptions);
    }
    bool initializeTimestampCache(const std::map<qvZoneIdentifier, qvDateTime>& inTimestamps) override {
        std::string theLine = "initializeTimestampCache";
        for (const auto& [theZone, theTime] : inTimestamps)
            theLine += " " + theZone.name() + "/" + theZone.view() + "=" + std::to_string(theTime.getSeconds());
        note(theLine);
        return itsBehaviour->takesTimestamps.load();
    }
    void getDNSPolicies(std::int32_t inType, const std::string& inZoneName, tyDNSPolicyList& outPolicies) override {
        note("getDNSPolicies " + std::to_string(inType) + " " + inZoneName);
        outPolicies = itsBehaviour->policies;
    }
    void setDNSPolicies(std::int32_t inType, const std::string& inZoneName, const tyDNSPolicyList& inPolicies,
                        std::vector<qvErrorMessage>&) override {
        note("setDNSPolicies " + std::to_string(inType) + " " + inZoneName + " " + std::to_string(inPolicies.size()));
    }
    void setClientSubnetRecords(const std::vector<tyClientSubnetRecord>& inRecords) override {
        note("setClientSubnetRecords " + std::to_string(inRecords.size()));
    }

    const tyServerInfo& lastUpdate() const { return itsLastUpdate; }

private:
    static std::string run(const std::vector<std::string>& inArgv, const std::string& inInput) {
        qvExec theExec;
        std::ostringstream theOutput;
        const bool theDone = inInput.empty() ? [&] {
            auto [theOk, theText] = theExec.run(inArgv, 60000, nullptr);
            theOutput << theText;
            return theOk;
        }() : theExec.runWithInput(inArgv, inInput, &theOutput, 60000, nullptr);
        if (!theDone || theExec.getExitCode() != 0)
            throw qvException(4711, "$e", 'e', inArgv.front() + " failed: " + theOutput.str());
        return theOutput.str();
    }
    std::string nsupdateLine(const tyZonePtr& inZone, const qvResourceRecord& inRecord, bool inWithTTL = true) const {
        std::string theData = inRecord.data();
        for (char& c : theData)
            if (c == '\t') c = ' ';
        std::string theTTL = inRecord.ttl().empty() ? std::string("3600") : inRecord.ttl();
        std::string theZone = inZone->getZoneID().name();
        if (theZone.empty() || theZone.back() != '.') theZone += '.';
        std::string theName = inRecord.name();
        if (theName.empty() || theName == "@")
            theName = theZone;
        else if (theName.back() != '.')
            theName += "." + theZone;
        return theName + " " + (inWithTTL ? theTTL + " " : std::string()) + "IN " +
               recordTypeName(inRecord.type()) + " " + theData;
    }
    void nsupdate(const tyZonePtr& inZone, const std::string& inLines) {
        if (itsBehaviour->nsupdateServer.empty()) return;
        run({"/usr/bin/nsupdate", "-y", itsBehaviour->nsupdateKey},
            "server " + itsBehaviour->nsupdateServer + "\nzone " + inZone->getZoneID().name() + "\n" + inLines +
                "\nsend\n");
        if (itsBehaviour->afterDynamicChange) itsBehaviour->afterDynamicChange();
    }

    static std::string propertiesText(const qvProperties& inOptions) {
        std::string theText;
        std::string theKey, theValue;
        for (std::int32_t i = 0; inOptions.getAt(i, theKey, theValue); ++i)
            theText += (i ? "," : "") + theKey + "=" + theValue;
        return theText;
    }
    void note(const std::string& inOperation) {
        itsJournal->record(inOperation + "@" + std::to_string(itsServerInfo.serverID));
    }

    std::shared_ptr<DelegateJournal> itsJournal;
    std::shared_ptr<DelegateBehaviour> itsBehaviour;
    tyServerInfo itsLastUpdate;
};

// A creator for the controller's table that makes test delegates sharing one journal and one
// behaviour.
inline tyDelegateCreator testDelegateCreator(std::shared_ptr<DelegateJournal> inJournal,
                                             std::shared_ptr<DelegateBehaviour> inBehaviour) {
    return [inJournal, inBehaviour](const tyServerInfo& inInfo) -> std::unique_ptr<tyServerDelegate> {
        return std::make_unique<TestDelegate>(inInfo, inJournal, inBehaviour);
    };
}

}  // namespace qvtest
