#pragma once
// The base of delegates that reach a DNS service through its own interface (a cloud API or the
// administrator's script) rather than as a server on this host. Such a service has no server
// status, options, zone options, zone transfers or configuration archive of ours: those do
// nothing. Reloads and enabling a zone are refused with 771, a zone increment with 4645, and the
// zone-file and dynamic-record operations, which only servers with zone files reach, assert.

#include "tyServerDelegate.h"

#include <cstdint>
#include <string>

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
    static constexpr const char* kCloudServiceInfo = "cloudServiceInfo";
    // The one read-only property a cloud account shows: what it holds, as a JSON text.
    static qvFieldDef cloudServiceInfoDefinition(const std::string& inName);
};
