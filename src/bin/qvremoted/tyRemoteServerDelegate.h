#pragma once
// The base of delegates that reach a DNS service through its own interface (a cloud API or the
// administrator's script) rather than as a server on this host. Such a service has no server
// status, options, zone options, zone transfers or configuration archive of ours: those do
// nothing. Reloads and enabling a zone are refused with 771, a zone increment with 4645, and the
// zone-file and dynamic-record operations, which only servers with zone files reach, assert.

#include "tyServerDelegate.h"

#include "foundation/qvException.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class tyRemoteServerDelegate : public tyServerDelegate {
public:
    explicit tyRemoteServerDelegate(const tyServerInfo& inInfo) : tyServerDelegate(inInfo) {}

    void getServerStatus(qvProperties& outStatus) override;
    void getServerOptions(qvProperties& outOptions) override;
    void setServerOptions(const qvProperties& inOptions, bool inFlag) override;
    void reloadServer(bool inFlag) override;
    void flushEntryFromCache(const std::string& inName, const std::string& inView, bool inWholeTree) override;
    void setServiceStatus(std::int32_t inStatus) override;
    void getZoneIncrement(const qvZoneIdentifier& inZone, const qvResourceRecord& inSOA, qvRecordChangeList& outChanges,
                          bool inWithWINS, tyZoneModInfo& outModInfo, bool& outFullZone, bool inOmitDNSSEC) override;
    void reloadZone(const std::string& inView, const std::string& inZone) override;
    void enableZone(const std::string& inView, const std::string& inZone, bool inEnable) override;
    void getZoneOptions(const std::string& inView, const std::string& inZone, qvProperties& outOptions) override;
    void setZoneOptions(const std::string& inView, const std::string& inZone, const qvProperties& inOptions,
                        bool inFlag) override;
    void adjustZoneTransfer(const std::string& inView, const std::string& inZone, bool& outChanged) override;
    void backupConfiguration(tyFileRecord& outArchive) override;
    void restoreConfiguration(const tyFileRecord& inArchive) override;
    // There is no configuration to read ahead: every operation asks the service.
    bool readConfiguration(qvEvent* inStopEvent) override;
    void writeZoneFile(const tyZonePtr& inZone, const qvRecordCollection& inRecords, bool inWriteTTL) override;
    std::uint16_t getModInfo(const tyZonePtr& inZone, tyZoneModInfo& outModInfo) override;
    void addDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inRecord) override;
    void deleteDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inRecord) override;
    void modifyDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inBefore,
                             const qvResourceRecord& inAfter) override;

protected:
    // 4612 for a zone the service does not create, naming the zone, this server and why.
    qvException createZoneRefusal(const std::string& inZoneName, const std::string& inReason) const;
    // Such a service takes no dynamic updates: a dynamic zone is refused with createZoneRefusal.
    void refuseDynamicZone(const tyZone& inZone) const;
};

// The operations a cloud account's delegate answers itself, declared in its class with this.
#define TY_CLOUD_ZONE_OVERRIDES                                                                               \
    std::set<std::string> getViews() override;                                                                \
    void getZones(std::vector<tyZone>& ioZones, bool inFirstFlag, bool inNonDynamic, bool inDynamic) override; \
    bool getZoneInfo(const qvZoneIdentifier& inZone, tyZone& outZone, bool inWithModInfo) override;           \
    std::int32_t getServiceStatus() override;                                                                 \
    void createZone(tyZone& ioZone, const qvRecordCollection& inRecords, bool inWriteTTL, bool inCheckRecords, \
                    std::vector<tyFailedRecordChange>& ioFailures) override;                                  \
    void getZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool inWithWINS,             \
                 tyZoneModInfo& outModInfo, bool inOmitDNSSEC) override;                                      \
    void updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool inReplaceZone,  \
                    tyZoneModInfo& outModInfo, bool& outReloadFailed,                                         \
                    std::vector<tyFailedRecordChange>& ioFailures) override;                                  \
    void deleteZone(const qvZoneIdentifier& inZone) override;                                                 \
    nlohmann::json getDNSOptions(const qvZoneIdentifier& inZone) override;                                    \
    tyDNSOptionsResult setDNSOptions(const qvZoneIdentifier& inZone, const nlohmann::json& inOptions) override;

// The base of the delegates of a cloud account: the account's overview as the one read-only
// "cloudServiceInfo" property, a JSON text built afresh on every request.
class tyCloudServerDelegate : public tyRemoteServerDelegate {
public:
    // The name is the property's, as the central server shows it.
    tyCloudServerDelegate(const tyServerInfo& inInfo, const char* inServiceInfoName)
        : tyRemoteServerDelegate(inInfo), itsServiceInfoName(inServiceInfoName) {}

    void getServerPropertiesInfo(qvFieldDefList& outDefinitions) override;
    // Built under the delegate mutex, so that two requests for it take turns.
    void getServerProperties(std::vector<qvFieldValue>& outValues) override;

protected:
    virtual std::string buildCloudServiceInfo() = 0;

private:
    const char* itsServiceInfoName;
};
