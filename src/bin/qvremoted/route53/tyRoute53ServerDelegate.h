#pragma once
// One AWS account's Route 53 hosted zones as a DNS server (type 7) with one view. There is no
// connection to keep: every operation makes its own client from the factory, so new keys, a
// new role, proxy or CA file count from the next operation on.

#include "route53/Route53EventCache.h"
#include "route53/tyRoute53RecordSets.h"
#include "tyRemoteServerDelegate.h"

#include "aws/awsClientFactory.h"

#include <memory>
#include <string>

// The time-outs of the preference file, or the defaults when it cannot be read.
struct tyRoute53Timeouts {
    std::uint32_t connectMs;
    std::uint32_t requestMs;
};
tyRoute53Timeouts readRoute53Timeouts();

class tyRoute53ServerDelegate : public tyRemoteServerDelegate {
public:
    static constexpr std::uint32_t kDefaultConnectTimeoutMs = 10000;
    static constexpr std::uint32_t kDefaultRequestTimeoutMs = 60000;
    static constexpr long kMaxAttempts = 3;
    // The provider of the process-wide zone locks (tyCloudZoneLock), keyed by hosted zone id.
    static constexpr const char* kZoneLockProvider = "route53";

    explicit tyRoute53ServerDelegate(const tyServerInfo& inInfo);
    ~tyRoute53ServerDelegate() override;

    void getServerPropertiesInfo(qvFieldDefList& outDefinitions) override;
    void getServerProperties(std::vector<qvFieldValue>& outValues) override;
    std::set<std::string> getViews() override;
    void getZones(std::vector<tyZone>& ioZones, bool inFirstFlag, bool inNonDynamic, bool inDynamic) override;
    bool getZoneInfo(const qvZoneIdentifier& inZone, tyZone& outZone, bool inWithModInfo) override;
    std::int32_t getServiceStatus() override;
    void createZone(tyZone& ioZone, const qvRecordCollection& inRecords, bool inWriteTTL, bool inCheckRecords,
                    std::vector<tyFailedRecordChange>& ioFailures) override;
    void getZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool inWithWINS,
                 tyZoneModInfo& outModInfo, bool inOmitDNSSEC) override;
    void updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool inReplaceZone,
                    tyZoneModInfo& outModInfo, bool& outReloadFailed,
                    std::vector<tyFailedRecordChange>& ioFailures) override;
    nlohmann::json getDNSOptions(const qvZoneIdentifier& inZone) override;
    tyDNSOptionsResult setDNSOptions(const qvZoneIdentifier& inZone, const nlohmann::json& inOptions) override;
    void deleteZone(const qvZoneIdentifier& inZone) override;
    void systemSettingsChanged() override;
    bool initialize() override;
    std::uint16_t getModInfo(const tyZonePtr& inZone, tyZoneModInfo& outModInfo) override;

    // A fresh client for one operation; assuming the role may throw 292.
    std::shared_ptr<Aws::Route53::Route53Client> makeRoute53Client();

    // For the tests.
    awsClientFactory& clientFactory() { return itsClientFactory; }
    ty::Route53::Route53EventCache& eventCache() { return itsEventCache; }
    const std::string& dnsRole() const { return itsDNSRole; }

private:
    tyRoute53ServerDelegate(const tyServerInfo& inInfo, const tyRoute53Timeouts& inTimeouts);
    // 1 reachable, 2 down, 3 access refused; with inThrowOnError a failure throws instead.
    std::int32_t queryServiceStatus(bool inThrowOnError);
    std::string buildCloudServiceInfo();
    // Every record set of the hosted zone, all pages.
    tyRoute53SetMap readRecordSets(const std::string& inHostedZoneId);
    // One attempt of an update: false when Route 53 refused a batch because a set changed
    // meanwhile and another attempt may follow (the batches before it stay applied).
    bool applyChanges(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, int inAttempt,
                      std::vector<tyFailedRecordChange>& ioFailures);
    void addRecordSetToCollection(const Aws::Route53::Model::ResourceRecordSet& inSet, qvRecordCollection& ioCollection);

    std::string itsDNSRole;
    awsClientFactory itsClientFactory;
    ty::Route53::Route53EventCache itsEventCache;
};
