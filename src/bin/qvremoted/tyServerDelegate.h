#pragma once
// The delegate of one managed DNS server: the interface behind which the server controller
// reaches a BIND 9 server on this host, a cloud DNS service or a script, and the base that holds
// what every kind shares: the server descriptor, the zone list, the cache of loaded zone files
// and the results of the zone-error check.
//
// Operations are of four kinds: pure (every delegate answers them itself), working defaults for
// servers reached over DNS, defaults that do nothing and leave every output as the caller made
// it, and refusals that throw at once. Any number of threads call one delegate at the same time;
// the controller never serialises them, so each map has its own lock and no operation holds two
// of them or holds one while it reads a file, queries a server or calls another virtual
// operation.

#include "tyDelegateTypes.h"

#include "datastruct/qvField.h"
#include "dns/qvDNSConstants.h"
#include "dns/qvDNSMessage.h"
#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvResourceRecord.h"
#include "dns/qvZoneIdentifier.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvGUID.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvMessage.h"
#include "foundation/qvProperties.h"
#include "foundation/qvTimer.h"
#include "runtime/qvMemMutex.h"
#include "settings/orvoFileRecord.h"
#include "settings/tyDNSCommandData.h"
#include "settings/tyServerInfo.h"
#include "settings/tyZone.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

class qvEvent;

class tyServerDelegate {
public:
    // A loaded zone file kept between requests.
    class tyZoneContainer;

    // A delegate stays young until then: the purge of cached zone files leaves it alone, and a
    // cached zone file is released once it has not been used for as long.
    static constexpr std::uint32_t kPurgeAge = 3601999;

    explicit tyServerDelegate(const tyServerInfo& inInfo);
    tyServerDelegate(const tyServerDelegate&) = delete;
    tyServerDelegate& operator=(const tyServerDelegate&) = delete;
    virtual ~tyServerDelegate();

    // ---- server -----------------------------------------------------------------------------
    virtual void getServerPropertiesInfo(qvFieldDefList& outDefinitions);
    virtual void getServerProperties(std::vector<qvFieldValue>& outValues);
    // The base keeps the descriptor it was made with.
    virtual void updateServerInfo(const tyServerInfo& inInfo);
    virtual void getServerInfo(tyServerInfo& outInfo);
    virtual std::set<std::string> getViews();
    virtual void getZones(std::vector<tyZone>& ioZones, bool inFirstFlag, bool inNonDynamic, bool inDynamic);
    virtual bool getZoneInfo(const qvZoneIdentifier& inZone, tyZone& outZone, bool inWithModInfo);
    virtual void enableQueryLogging(bool inEnable);
    virtual void getServerStatus(qvProperties& outStatus) = 0;
    virtual std::vector<std::string> getServerFileNames(bool inLocalPaths);
    virtual void getServerOptions(qvProperties& outOptions) = 0;
    virtual void setServerOptions(const qvProperties& inOptions, bool inFlag) = 0;
    virtual void reloadServer(bool inFlag) = 0;
    virtual void flushEntryFromCache(const std::string& inName, const std::string& inView, bool inWholeTree);
    virtual void findEntriesInCache(const std::string& inName, const std::string& inView,
                                    std::set<tyCacheEntry>& outEntries, std::uint32_t inNumber);
    virtual void getDNSScopes(const std::string& inZoneName, std::vector<std::string>& outScopes);
    // 0 undefined, 1 running, 2 stopped, 3 exited, 4 fatal, 5 impaired.
    virtual std::int32_t getServiceStatus();
    virtual void setServiceStatus(std::int32_t inStatus);

    // ---- zones ------------------------------------------------------------------------------
    virtual void createZone(tyZone& ioZone, const qvRecordCollection& inRecords, bool inWriteTTL,
                            bool inCheckRecords, std::vector<tyFailedRecordChange>& ioFailures);
    virtual std::vector<tyZone> createZones(const std::vector<std::pair<tyZone, qvRecordCollection>>& inZones);
    virtual void getZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool inWithWINS,
                         tyZoneModInfo& outModInfo, bool inOmitDNSSEC);
    // getZone that also hands every record of the result to inEach, in the result's order. This
    // default hands them on once the whole zone is read; a delegate that transfers zones from
    // its server can hand each message's records on while the server sends the next.
    using RecordHandedOn = std::function<void(const qvResourceRecord&)>;
    virtual void streamZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool inWithWINS,
                            tyZoneModInfo& outModInfo, bool inOmitDNSSEC, const RecordHandedOn& inEach);
    // True when streamZone hands every record on without keeping it: the collection then ends
    // with the zone's name and no records, and what was handed on is the zone.
    virtual bool handsOnWithoutKeeping() const { return false; }
    virtual bool getFirstZone(tyZone& outZone);
    virtual void getZoneIncrement(const qvZoneIdentifier& inZone, const qvResourceRecord& inSOA,
                                  qvRecordChangeList& outChanges, bool inWithWINS, tyZoneModInfo& outModInfo,
                                  bool& outFullZone, bool inOmitDNSSEC);
    virtual void updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool inReplaceZone,
                            tyZoneModInfo& outModInfo, bool& outReloadFailed,
                            std::vector<tyFailedRecordChange>& ioFailures);
    virtual void setRecordAging(const qvZoneIdentifier& inZone, const qvResourceRecord& inRecord, bool inFlag,
                                std::uint32_t& outResult);
    virtual void reloadZone(const std::string& inView, const std::string& inZone) = 0;
    virtual void deleteZone(const qvZoneIdentifier& inZone) = 0;
    virtual void enableZone(const std::string& inView, const std::string& inZone, bool inEnable) = 0;
    virtual void lockZone(const qvZoneIdentifier& inZone, bool inLock, tyZoneModInfo& outModInfo);
    virtual void getZoneOptions(const std::string& inView, const std::string& inZone, qvProperties& outOptions) = 0;
    virtual nlohmann::json getDNSOptions(const qvZoneIdentifier& inZone);
    virtual tyDNSOptionsResult setDNSOptions(const qvZoneIdentifier& inZone, const nlohmann::json& inOptions);
    virtual void setZoneOptions(const std::string& inView, const std::string& inZone, const qvProperties& inOptions,
                                bool inFlag) = 0;
    virtual void adjustZoneTransfer(const std::string& inView, const std::string& inZone, bool& outChanged) = 0;
    virtual void getZoneErrors(std::vector<tyZoneError>& outErrors);
    virtual bool hasZoneErrors();

    // ---- DNSSEC: carried, not implemented by any delegate ------------------------------------
    virtual void signZone(const std::string& inContext, const std::string& inZone);
    virtual void unsignZone(const std::string& inContext, const std::string& inZone);
    virtual void resignZone(const std::string& inContext, const std::string& inZone);
    virtual void rolloverSigningKey(const std::string& inContext, const std::string& inZone, const std::string& inKey);
    virtual void pokeSigningKey(const std::string& inContext, const std::string& inZone, const std::string& inKey);
    virtual void createSigningKey(const std::string& inContext, const std::string& inZone,
                                  const tyZoneSigningKeyDescriptor& inKey, tyZoneSigningKeyDescriptor& outKey);
    virtual void deleteSigningKey(const std::string& inContext, const std::string& inZone, const qvGUID& inKeyId,
                                  tyZoneSigningKeyDescriptor& outKey);
    virtual void modifySigningKey(const std::string& inContext, const std::string& inZone,
                                  const tyZoneSigningKeyDescriptor& inKey, tyZoneSigningKeyDescriptor& outKey);
    virtual void getSigningKeys(const std::string& inContext, const std::string& inZone,
                                std::vector<tyZoneSigningKeyDescriptor>& outKeys);
    virtual void getKeyStorageProviders(const std::string& inContext, const std::string& inZone,
                                        std::vector<std::string>& outProviders);
    virtual void getSigningKeyState(const std::string& inContext, const std::string& inZone, const qvGUID& inKeyId,
                                    tyZoneSigningKeyState& outState);
    virtual void setSigningKeyState(const std::string& inContext, const std::string& inZone,
                                    const tyZoneSigningKeyState& inState, tyZoneSigningKeyState& outState);
    virtual void validateSigningParameters(const std::string& inContext, const std::string& inZone, qvGUID& outKeyId,
                                           std::string& outText, std::uint32_t& outNumber);
    virtual void assignKeymasterRole(const std::string& inContext, const std::string& inZone, bool inFlag);

    // ---- advanced options and backups -------------------------------------------------------
    virtual void getAdvancedServerOptions(std::vector<tyFileRecord>& outFiles);
    virtual void setAdvancedServerOptions(const std::vector<tyFileRecord>& inFiles);
    virtual void getAdvancedZoneOptions(const std::string& inView, const std::string& inZone, tyFileRecord& outFile);
    virtual void setAdvancedZoneOptions(const std::string& inView, const std::string& inZone,
                                        const tyFileRecord& inFile);
    virtual void backupConfiguration(tyFileRecord& outArchive);
    virtual void restoreConfiguration(const tyFileRecord& inArchive);

    // ---- client subnets, policies, rate limits, scopes: carried, not implemented -------------
    virtual void getClientSubnetRecords(std::vector<tyClientSubnetRecord>& outRecords);
    virtual void setClientSubnetRecords(const std::vector<tyClientSubnetRecord>& inRecords);
    virtual void getDNSPolicies(std::int32_t inPolicyType, const std::string& inZoneName, tyDNSPolicyList& outPolicies);
    virtual void setDNSPolicies(std::int32_t inPolicyType, const std::string& inZoneName,
                                const tyDNSPolicyList& inPolicies, std::vector<qvErrorMessage>& outResults);
    virtual void getRRL(tyRRLSettings& outSettings);
    virtual void setRRL(const tyRRLSettings& inSettings);
    virtual void createServerScope(const std::string& inScope);
    virtual void removeServerScope(const std::string& inScope);
    virtual void createZoneScope(const std::string& inZoneName, const std::string& inScope,
                                 const qvRecordCollection& inRecords, tyZone& outZone);
    virtual void removeZoneScope(const std::string& inZoneName, const std::string& inScope);
    virtual void getServerScopeOptions(const std::string& inScope, qvProperties& outOptions);
    virtual void setServerScopeOptions(const std::string& inScope, const qvProperties& inOptions);
    virtual bool initializeTimestampCache(const std::map<qvZoneIdentifier, qvDateTime>& inTimestamps);

    // ---- life cycle and background work -----------------------------------------------------
    // Called under the controller's map read lock: keep it short.
    virtual void systemSettingsChanged();
    // False: the delegate cannot be used and the controller drops it.
    virtual bool initialize() = 0;
    virtual void purgeZoneContainers();
    virtual bool readConfiguration(qvEvent* inStopEvent) = 0;
    virtual void checkForZoneErrors();
    virtual void checkZoneConfig(const std::string& inView, const std::string& inZone, bool inThrow,
                                 std::vector<tyZoneError>& ioErrors);
    virtual void checkSlaveZoneExpiry(const tyZone& inZone, const qvResourceRecord& inSOA,
                                      std::vector<tyZoneError>& ioErrors);
    virtual qvErrorMessage getZoneErrorCheckError();
    virtual bool getLastZoneTransferTime(const tyZone& inZone, qvDateTime& outTime);

    // ---- hooks of the zone-file and dynamic-update work -------------------------------------
    virtual void beforeRecordChange(const qvRecordChangeList::Entry& inChange, const std::string& inZoneName);
    virtual std::string makeZoneFileName(const tyZone& inZone);
    virtual std::string makeZoneOptionsFileName(const tyZone& inZone);
    virtual void writeZoneFile(const tyZonePtr& inZone, const qvRecordCollection& inRecords, bool inWriteTTL) = 0;
    // What a delegate changes in a zone that writeZoneFile has put in place, before the zone map
    // publishes it (also when only the reconfigure failed); the default changes nothing.
    virtual void completeCreatedZone(tyZone& ioZone);
    // The error code, 0 when the information was read; a time-out or network error of the SOA
    // query (256-767) comes back too, without being logged as the zone's error.
    virtual std::uint16_t getModInfo(const tyZonePtr& inZone, tyZoneModInfo& outModInfo);
    virtual bool querySOA(const tyZonePtr& inZone, qvResourceRecord& outSOA, qvErrorMessage* outError);
    virtual bool checkZoneSOA(const tyZonePtr& inZone, qvResourceRecord& outSOA, std::vector<tyZoneError>& ioErrors);
    virtual void addDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inRecord) = 0;
    virtual void deleteDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inRecord) = 0;
    virtual void modifyDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inBefore,
                                     const qvResourceRecord& inAfter) = 0;
    virtual std::string getConfigDirectory();
    virtual std::optional<qvTSigKey> getZoneTransferKey(const tyZone& inZone);
    virtual void loadDisabledZones();
    virtual void saveDisabledZones();
    virtual void prepareZoneTransfer(const tyZonePtr& inZone, qvEDNSInfo& ioEDNS);

    // ---- not virtual ------------------------------------------------------------------------
    void mergeNewZoneList(const std::vector<tyZone>& inZones, const qvDateTime& inListTime, bool inRemoveMissing);
    void mergeNewZoneList(const std::vector<tyZone>& inZones, bool inRemoveMissing);
    std::string getServerFile(const std::string& inFileName);
    // The zone as the zone map holds it, absent ones included; null when it is not there. Takes
    // the zone map's read lock only for the look-up.
    tyZonePtr lookupZone(const qvZoneIdentifier& inZone) const;
    // The zone, or 4609 when it is not there or absent.
    tyZonePtr findZone(const qvZoneIdentifier& inZone) const;
    // Finds or makes the zone's container and brings it up to date with the zone file; false
    // when the file time cannot be read or the file cannot be opened.
    bool loadZoneContainer(const tyZonePtr& inZone, std::shared_ptr<tyZoneContainer>& outContainer);

private:
    // The zone's container, made when there is none (or the zone's file name changed).
    std::shared_ptr<tyZoneContainer> zoneContainer(const tyZonePtr& inZone);
    // loadZoneContainer on a container whose mutex the caller holds. With inStatusOnly a file
    // whose device, inode, size and time are the ones recorded counts as the same without its
    // content being compared: for a caller that compares it before it writes.
    bool loadLockedContainer(const tyZonePtr& inZone, tyZoneContainer& ioContainer, bool inStatusOnly = false);
    // The changes applied to the zone's container and its file written, under the container's
    // mutex; changedMeanwhile when another program wrote the file while they were made, which
    // left the file as that program wrote it.
    // heldOpen: another program held the zone file open for writing past the wait.
    enum class ZoneFileWrite { written, unchanged, changedMeanwhile, heldOpen };
    ZoneFileWrite writeZoneChanges(const tyZonePtr& inZone, const qvRecordChangeList& inChanges, bool inReplaceZone,
                                   bool inFirstAttempt, tyZoneModInfo& outModInfo,
                                   std::vector<tyFailedRecordChange>& ioFailures);

protected:
    // getZone's reading, handing the records on to inEach (when set) as the transfer brings them.
    void readZoneHandingOn(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool inWithWINS,
                           tyZoneModInfo& outModInfo, bool inOmitDNSSEC, const RecordHandedOn& inEach);

    qvMemMutex itsMutex;
    qvMemMutex itsZoneListMutex;
    tyServerInfo itsServerInfo;
    qvFieldDefList itsServerPropertiesInfo;
    qvTimer itsPurgeTimer;
    mutable std::shared_mutex itsZonesLock;
    std::map<qvZoneIdentifier, tyZonePtr> itsZones;
    mutable std::shared_mutex itsZoneContainersLock;
    std::map<qvZoneIdentifier, std::shared_ptr<tyZoneContainer>> itsZoneContainers;
    mutable std::shared_mutex itsZoneErrorsLock;
    std::map<qvZoneIdentifier, std::vector<tyZoneError>> itsZoneErrors;
    std::atomic<bool> itsHasZoneErrors{false};
    // Guarded by itsZoneErrorsLock.
    qvErrorMessage itsZoneErrorCheckError;
};

// Each modify that renames a record becomes a delete of the old record and a create of the new
// one, for services that cannot rename a record set in place; everything else is kept as it is.
qvRecordChangeList splitRenamedRecordChanges(const qvRecordChangeList& inChanges);

// The messages "Unable to save the zone ..." for every in-zone name server target without an A or
// AAAA record; true when one was added.
bool collectMissingGlue(const qvRecordCollection& inRecords, std::vector<std::string>& ioMessages);
// 4636 with the first of those messages.
void checkZoneGlue(const qvRecordCollection& inRecords);

// Time-outs and network errors: the server itself could not be asked.
bool isUnreachableCode(qvErrorCode inCode);

// The texts of the addresses in their order: dotted for IPv4, compressed IPv6 otherwise.
std::vector<std::string> addressListToTexts(const std::vector<qvIPv6>& inAddresses);
