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

class tyRoute53ServerDelegate : public tyCloudServerDelegate {
public:
    static constexpr std::uint32_t kDefaultConnectTimeoutMs = 10000;
    static constexpr std::uint32_t kDefaultRequestTimeoutMs = 60000;
    static constexpr long kMaxAttempts = 3;
    // The provider of the process-wide zone locks (tyCloudZoneLock), keyed by hosted zone id.
    static constexpr const char* kZoneLockProvider = "route53";

    explicit tyRoute53ServerDelegate(const tyServerInfo& inInfo);
    ~tyRoute53ServerDelegate() override;

    TY_CLOUD_ZONE_OVERRIDES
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
    std::string buildCloudServiceInfo() override;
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
