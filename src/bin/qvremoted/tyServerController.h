#pragma once
// The registry of the DNS servers this daemon manages: server id to delegate. It makes the
// delegates by server type when the central server adds a server, holds the system settings,
// and gives the command classes one operation per delegate operation, which finds the delegate
// of the request's server id under the map's read lock and calls it outside every controller
// lock. The map and every running command hold delegates through shared pointers, so a delegate
// replaced while a command runs on it lives until that command ends.
//
// Lock order: itsMutex, then the map's lock.

#include "tyDelegateCreators.h"
#include "tyServerDelegate.h"

#include "datastruct/qvSharedMap.h"
#include "runtime/qvMemMutex.h"
#include "settings/uloSystemSettings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class qvEvent;
class tyZoneErrorCheckThread;

class tyServerController {
public:
    using DelegatePtr = std::shared_ptr<tyServerDelegate>;
    using DelegateMap = qvSharedMap<std::uint32_t, tyServerDelegate>;

    // readConfiguration of every server.
    static constexpr std::uint32_t kAllServers = 0xFFFFFFFFu;
    static constexpr const char* kLocalNotAvailable =
        "Local server controller not available. The configuration files might be incorrect, missing or the server "
        "type is invalid.";
    static constexpr const char* kTypeNotAvailable = "Server controller of type $t not available.";
    // The zone-error check interval: the default, and the range a preference is clamped to (a
    // shorter one ran the checks back to back, a longer one no longer fits the timer).
    static constexpr std::uint32_t kDefaultZoneErrorCheckInterval = 300000;
    static constexpr std::uint32_t kMinZoneErrorCheckInterval = 10000;
    static constexpr std::uint32_t kMaxZoneErrorCheckInterval = 2147483647;

    // Takes no lock and writes no log line: the process-wide controller is made before the
    // logger exists.
    tyServerController();
    tyServerController(const tyServerController&) = delete;
    tyServerController& operator=(const tyServerController&) = delete;
    virtual ~tyServerController();

    // The controller of the process.
    static tyServerController& instance();

    // ---- registry ---------------------------------------------------------------------------
    // Throws qv::ex::Exception<288> "Server not found." for an id that is not registered.
    DelegatePtr getDelegate(std::uint32_t inServerID);
    void addServer(tyServerInfo& ioServerInfo);
    void modifyServer(tyServerInfo& ioServerInfo);
    bool readConfiguration(std::uint32_t inServerID, qvEvent* inStopEvent);
    void getZoneIncrement(std::uint32_t inServerID, const qvZoneIdentifier& inZone, const qvResourceRecord& inSOA,
                          qvRecordChangeList& outChanges, bool inWithWINS, tyZoneModInfo& outModInfo, bool& outFullZone,
                          bool inOmitDNSSEC);
    void removeZoneScope(std::uint32_t inServerID, const std::string& inZoneName, const std::string& inScope);
    std::shared_ptr<const uloSystemSettings> getSystemSettings() const;
    void setSystemSettings(const uloSystemSettings& inSettings);
    // Always false: probing is not done here; the number comes back as 0xFFFFFFFF.
    bool probeDNSServer(const std::string& inName, tyServerInfo& outInfo, std::uint32_t& outNumber);

    // ---- start-up, shutdown, background passes ----------------------------------------------
    void initialize();
    void stopZoneErrorCheck();
    void checkAllServersForZoneErrors();
    void purgeAllZoneContainers();
    bool isHealthCheckDisabled();

    // ---- forwarded to the server's delegate -------------------------------------------------
    std::set<std::string> getViews(std::uint32_t inServerID);
    void getZones(std::uint32_t inServerID, std::vector<tyZone>& ioZones, bool inFirstFlag, bool inNonDynamic,
                  bool inDynamic);
    bool getZoneInfo(std::uint32_t inServerID, const qvZoneIdentifier& inZone, tyZone& outZone, bool inWithModInfo);
    void enableQueryLogging(std::uint32_t inServerID, bool inEnable);
    void getServerStatus(std::uint32_t inServerID, qvProperties& outStatus);
    std::vector<std::string> getServerFileNames(std::uint32_t inServerID, bool inLocalPaths);
    void getServerOptions(std::uint32_t inServerID, qvProperties& outOptions);
    void setServerOptions(std::uint32_t inServerID, const qvProperties& inOptions, bool inFlag);
    void reloadServer(std::uint32_t inServerID, bool inFlag);
    void flushEntryFromCache(std::uint32_t inServerID, const std::string& inName, const std::string& inView,
                             bool inWholeTree);
    void findEntriesInCache(std::uint32_t inServerID, const std::string& inName, const std::string& inView,
                            std::set<tyCacheEntry>& outEntries, std::uint32_t inNumber);
    void getDNSScopes(std::uint32_t inServerID, const std::string& inZoneName, std::vector<std::string>& outScopes);
    std::int32_t getServiceStatus(std::uint32_t inServerID);
    void setServiceStatus(std::uint32_t inServerID, std::int32_t inStatus);
    void createZone(std::uint32_t inServerID, tyZone& ioZone, const qvRecordCollection& inRecords, bool inWriteTTL,
                    bool inCheckRecords, std::vector<tyFailedRecordChange>& ioFailures);
    std::vector<tyZone> createZones(std::uint32_t inServerID,
                                    const std::vector<std::pair<tyZone, qvRecordCollection>>& inZones);
    void getZone(std::uint32_t inServerID, const qvZoneIdentifier& inZone, qvRecordCollection& outRecords,
                 bool inWithWINS, tyZoneModInfo& outModInfo, bool inOmitDNSSEC);
    // True when the records handed on are the zone and the collection keeps none of them
    // (tyServerDelegate::handsOnWithoutKeeping).
    bool streamZone(std::uint32_t inServerID, const qvZoneIdentifier& inZone, qvRecordCollection& outRecords,
                    bool inWithWINS, tyZoneModInfo& outModInfo, bool inOmitDNSSEC,
                    const tyServerDelegate::RecordHandedOn& inEach);
    bool getFirstZone(std::uint32_t inServerID, tyZone& outZone);
    void updateZone(std::uint32_t inServerID, const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges,
                    bool inReplaceZone, tyZoneModInfo& outModInfo, bool& outReloadFailed,
                    std::vector<tyFailedRecordChange>& ioFailures);
    void setRecordAging(std::uint32_t inServerID, const qvZoneIdentifier& inZone, const qvResourceRecord& inRecord,
                        bool inFlag, std::uint32_t& outResult);
    void reloadZone(std::uint32_t inServerID, const std::string& inView, const std::string& inZone);
    void deleteZone(std::uint32_t inServerID, const qvZoneIdentifier& inZone);
    void enableZone(std::uint32_t inServerID, const std::string& inView, const std::string& inZone, bool inEnable);
    void getZoneOptions(std::uint32_t inServerID, const std::string& inView, const std::string& inZone,
                        qvProperties& outOptions);
    void setZoneOptions(std::uint32_t inServerID, const std::string& inView, const std::string& inZone,
                        const qvProperties& inOptions, bool inFlag);
    void adjustZoneTransfer(std::uint32_t inServerID, const std::string& inView, const std::string& inZone,
                            bool& outChanged);
    void getZoneErrors(std::uint32_t inServerID, std::vector<tyZoneError>& outErrors);
    bool hasZoneErrors(std::uint32_t inServerID);
    void signZone(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone);
    void unsignZone(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone);
    void resignZone(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone);
    void rolloverSigningKey(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone,
                            const std::string& inKey);
    void pokeSigningKey(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone,
                        const std::string& inKey);
    void createSigningKey(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone,
                          const tyZoneSigningKeyDescriptor& inKey, tyZoneSigningKeyDescriptor& outKey);
    void deleteSigningKey(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone,
                          const qvGUID& inKeyId, tyZoneSigningKeyDescriptor& outKey);
    void modifySigningKey(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone,
                          const tyZoneSigningKeyDescriptor& inKey, tyZoneSigningKeyDescriptor& outKey);
    void getSigningKeys(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone,
                        std::vector<tyZoneSigningKeyDescriptor>& outKeys);
    void getKeyStorageProviders(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone,
                                std::vector<std::string>& outProviders);
    void getSigningKeyState(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone,
                            const qvGUID& inKeyId, tyZoneSigningKeyState& outState);
    void setSigningKeyState(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone,
                            const tyZoneSigningKeyState& inState, tyZoneSigningKeyState& outState);
    void validateSigningParameters(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone,
                                   qvGUID& outKeyId, std::string& outText, std::uint32_t& outNumber);
    void assignKeymasterRole(std::uint32_t inServerID, const std::string& inContext, const std::string& inZone,
                             bool inFlag);
    void getAdvancedServerOptions(std::uint32_t inServerID, std::vector<tyFileRecord>& outFiles);
    void setAdvancedServerOptions(std::uint32_t inServerID, const std::vector<tyFileRecord>& inFiles);
    void getAdvancedZoneOptions(std::uint32_t inServerID, const std::string& inView, const std::string& inZone,
                                tyFileRecord& outFile);
    void setAdvancedZoneOptions(std::uint32_t inServerID, const std::string& inView, const std::string& inZone,
                                const tyFileRecord& inFile);
    void backupConfiguration(std::uint32_t inServerID, tyFileRecord& outArchive);
    void restoreConfiguration(std::uint32_t inServerID, const tyFileRecord& inArchive);
    void getClientSubnetRecords(std::uint32_t inServerID, std::vector<tyClientSubnetRecord>& outRecords);
    virtual void setClientSubnetRecords(std::uint32_t inServerID, const std::vector<tyClientSubnetRecord>& inRecords);
    void getDNSPolicies(std::uint32_t inServerID, std::int32_t inPolicyType, const std::string& inZoneName,
                        tyDNSPolicyList& outPolicies);
    void setDNSPolicies(std::uint32_t inServerID, std::int32_t inPolicyType, const std::string& inZoneName,
                        const tyDNSPolicyList& inPolicies, std::vector<qvErrorMessage>& outResults);
    void getRRL(std::uint32_t inServerID, tyRRLSettings& outSettings);
    void setRRL(std::uint32_t inServerID, const tyRRLSettings& inSettings);
    void createServerScope(std::uint32_t inServerID, const std::string& inScope);
    void removeServerScope(std::uint32_t inServerID, const std::string& inScope);
    void createZoneScope(std::uint32_t inServerID, const std::string& inZoneName, const std::string& inScope,
                         const qvRecordCollection& inRecords, tyZone& outZone);
    void getServerScopeOptions(std::uint32_t inServerID, const std::string& inScope, qvProperties& outOptions);
    void setServerScopeOptions(std::uint32_t inServerID, const std::string& inScope, const qvProperties& inOptions);
    bool initializeTimestampCache(std::uint32_t inServerID, const std::map<qvZoneIdentifier, qvDateTime>& inTimestamps);
    void getServerPropertiesInfo(std::uint32_t inServerID, qvFieldDefList& outDefinitions);
    void getServerProperties(std::uint32_t inServerID, std::vector<qvFieldValue>& outValues);
    void getServerInfo(std::uint32_t inServerID, tyServerInfo& outInfo);
    virtual qvErrorMessage getZoneErrorCheckError(std::uint32_t inServerID);
    std::string getServerFile(std::uint32_t inServerID, const std::string& inFileName);
    // ---- for tests and the daemon's own wiring ------------------------------------------------
    // Replaces the creator of a server type (a row with no creator answers 4688).
    void setDelegateCreator(std::int32_t inServerType, tyDelegateCreator inCreator);
    // The interval of the zone-error check thread in milliseconds; 0 before initialize.
    std::uint32_t getZoneErrorCheckInterval() const { return itsZoneErrorCheckInterval; }
    const std::string& getLogIXFRForZone() const { return itsLogIXFRForZone; }
    std::uint32_t getNextServerID() const { return itsNextServerID; }
    bool hasZoneErrorCheckThread() const { return itsZoneErrorCheckThread != nullptr; }
    DelegateMap::Map getDelegates() const { return itsDelegates.snapshot(); }

private:
    // Whether the server runs on this host; may resolve the name.
    static bool decideLocal(const tyServerInfo& inInfo);
    // The first registered delegate that serves the described server, or null.
    DelegatePtr findMatchingDelegate(const tyServerInfo& inInfo) const;
    // A new delegate of the descriptor's type; throws 4688 for a type without one.
    DelegatePtr makeDelegate(const tyServerInfo& inInfo) const;

    std::uint32_t itsNextServerID = 1;
    qvMemMutex itsMutex;
    DelegateMap itsDelegates;
    std::unique_ptr<tyZoneErrorCheckThread> itsZoneErrorCheckThread;
    // Held only while the pointer is copied or swapped. The library's atomic shared pointer
    // unlocks its load with relaxed ordering, which is a data race against the next store.
    mutable std::mutex itsSettingsMutex;
    std::shared_ptr<const uloSystemSettings> itsSystemSettings;
    std::string itsLogIXFRForZone;
    std::uint32_t itsZoneErrorCheckInterval = 0;
    std::map<std::int32_t, tyDelegateCreatorRow> itsCreators;
};
