#pragma once
// One Azure subscription's public and private DNS zones as a DNS server (type 6): resource
// groups play the views. The account comes from the preference file (second type 95) or from the
// server's provider properties. Every operation runs on the calling thread through the
// delegate's own Resource Manager client; the activity-log cache has a client of its own on the
// same HTTP client.

#include "azure/AzureEventCache.h"
#include "azure/AzureJson.h"
#include "tyRemoteServerDelegate.h"

#include "azure/azureAPIClient.h"
#include "http/qvCprClient.h"

#include <memory>
#include <set>
#include <string>

// The outcome of one pass over a link map.
struct VirtualNetworkLinkPass {
    azure::json::VirtualNetworkLinkMap processed;
    bool failed = false;
    std::string failedLinkName;
    std::string errorText;
};

class tyAzureServerDelegate : public tyCloudServerDelegate {
public:
    static constexpr std::int32_t kPreferenceMode = 95;
    static constexpr std::int32_t kPropertiesMode = 96;
    static constexpr const char* kPageSize = "250";
    // The provider of the process-wide zone locks (tyCloudZoneLock), keyed by resource id.
    static constexpr const char* kZoneLockProvider = "azure";

    enum class LinkMode { associate, disassociate, undoAssociate, undoDisassociate };

    explicit tyAzureServerDelegate(const tyServerInfo& inInfo);
    ~tyAzureServerDelegate() override;

    TY_CLOUD_ZONE_OVERRIDES
    bool initializeTimestampCache(const std::map<qvZoneIdentifier, qvDateTime>& inTimestamps) override;
    bool initialize() override;

    // One pass of a link change: for each link of inSource in id order, what the mode does with
    // it given inOther; stops at the first failed call.
    VirtualNetworkLinkPass applyVirtualNetworkLinkChanges(const std::string& inZoneId, azure::APIClient& inApi,
                                                          LinkMode inMode,
                                                          const azure::json::VirtualNetworkLinkMap& inSource,
                                                          const azure::json::VirtualNetworkLinkMap& inOther);

    // For the tests.
    ty::Azure::AzureEventCache& eventCache() { return itsEventCache; }
    const std::set<std::string>& resourceGroups() const { return itsResourceGroups; }

private:
    azure::APIClient& api() const;
    azure::Credentials credentials() const;
    std::shared_ptr<qv::http::CprClient> makeHTTPClient() const;
    std::string buildCloudServiceInfo() override;
    // The cache's time of a zone: the newer of its activity-log entry and its own.
    qvDateTime zoneTimestamp(const qvZoneIdentifier& inZone);
    // The zone's descriptor from its identity alone.
    tyZone zoneFromId(const qvZoneIdentifier& inZone) const;

    std::set<std::string> itsResourceGroups;
    std::string itsTenantId;
    std::string itsSubscriptionId;
    std::string itsClientId;
    std::string itsClientSecret;
    bool itsIsGovernment = false;
    std::shared_ptr<qv::http::CprClient> itsHttpClient;
    std::unique_ptr<azure::APIClient> itsAzureApi;
    ty::Azure::AzureEventCache itsEventCache;
};
