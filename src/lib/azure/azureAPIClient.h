#pragma once
// The Azure Resource Manager client of the Azure DNS and network delegates. Built on a shared
// HTTP client: it signs in as a service principal when built, leaves the token in the HTTP
// client, sets its default headers and installs the Azure retry policy, which renews the token
// when Azure reports it invalid or expired. Every operation runs on the calling thread and ends
// in checkResponse. The client must outlive every request sent through its HTTP client with the
// policy it installed.

#include "azure/azureErrors.h"
#include "http/qvHTTPClient.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AzureProviderProperties;
class qvDateTime;
class qvZoneIdentifier;

namespace azure {

struct Credentials {
    Credentials() = default;
    explicit Credentials(const AzureProviderProperties& inProperties);

    std::string subscriptionId;
    std::string tenantId;
    std::string clientId;
    std::string clientSecret;  // never logged
    bool government = false;
};

class AzureRetryStrategy : public qv::http::RetryStrategy {
public:
    explicit AzureRetryStrategy(std::function<void()> inRenewToken) : itsRenewToken(std::move(inRenewToken)) {}
    qv::http::RetryDecision shouldRetry(const qv::http::Response& inResponse) override;
    int maxRetries() override { return 4; }

private:
    std::function<void()> itsRenewToken;
};

class APIClient {
public:
    static constexpr std::chrono::seconds kOperationTimeLimit{600};

    APIClient(const Credentials& inCredentials, std::shared_ptr<qv::http::CommonHTTPClient> inHTTPClient,
              const std::string& inPageSize);
    // Requests no token and installs nothing.
    explicit APIClient(std::shared_ptr<qv::http::CommonHTTPClient> inHTTPClient);
    APIClient(const APIClient&) = delete;
    APIClient& operator=(const APIClient&) = delete;

    // A new token into the HTTP client. A thread that finds another renewing waits for it and
    // uses its token; a renewal asked for by the renewing thread itself returns at once.
    void acquireToken();

    // --- ids, paging, long-running operations ---
    std::string makeResourceId(const std::string& inPath) const;
    nlohmann::json getAllPages(const std::string& inPath, const qv::http::HeaderMap& inParams);
    // The "value" array of each page in turn, as the pages come, so that a long listing is never
    // held whole; false when the first page holds no array (getAllPages' null).
    bool forEachPage(const std::string& inPath, const qv::http::HeaderMap& inParams,
                     const std::function<void(nlohmann::json&)>& inPage);
    nlohmann::json getAllPagesWithTop(const std::string& inPath, const qv::http::HeaderMap& inParams);
    qv::http::Response waitForAsyncOperation(const qv::http::Request& inRequest, qv::http::Method inMethod);
    // How long an operation wait polls before it gives up with 523 (a seam for tests).
    void setOperationTimeLimit(std::chrono::milliseconds inLimit) { itsOperationTimeLimit = inLimit; }

    // --- DNS zones, record sets and virtual-network links ---
    nlohmann::json listDnsZones();
    nlohmann::json listDnsZonesInResourceGroup(const std::string& inResourceGroup);
    std::string createDnsZone(const qvZoneIdentifier& inZone, int inZoneType);
    void deleteDnsZone(const std::string& inZoneId);
    nlohmann::json listRecordSets(const std::string& inZoneId, std::int32_t inRecordType);
    // The same listing page by page (forEachPage).
    void forEachRecordSetPage(const std::string& inZoneId, std::int32_t inRecordType,
                              const std::function<void(nlohmann::json&)>& inPage);
    // inConditions are sent as request headers: "If-Match" with the etag of the set as read
    // makes Azure refuse (412) a write over a set that changed since, "If-None-Match: *" one
    // over a set that exists.
    void createOrUpdateRecordSet(const std::string& inZoneId, const std::string& inName, std::int32_t inRecordType,
                                 const nlohmann::json& inRecordSet, const qv::http::HeaderMap& inConditions = {});
    void deleteRecordSet(const std::string& inZoneId, const std::string& inName, std::int32_t inRecordType,
                         const qv::http::HeaderMap& inConditions = {});
    nlohmann::json listVirtualNetworkLinks(const std::string& inZoneId);
    void createVirtualNetworkLink(const std::string& inZoneId, const std::string& inNetworkId,
                                  const std::string& inLinkName, bool inRegistrationEnabled);
    void deleteVirtualNetworkLink(const std::string& inZoneId, const std::string& inLinkName);

    // --- resource groups, networks, virtual machines, the activity log ---
    nlohmann::json listResourceGroups();
    nlohmann::json listLocations();
    nlohmann::json queryActivityLog(const qvDateTime& inFrom, const std::string& inResourceType,
                                    const std::vector<std::string>& inFields);
    nlohmann::json listVirtualNetworks();
    nlohmann::json listVirtualNetworksInResourceGroup(const std::string& inResourceGroup);
    nlohmann::json listSubnets(const std::string& inNetworkId);
    nlohmann::json createVirtualNetwork(const std::string& inName, const std::string& inResourceGroup,
                                        const nlohmann::json& inNetwork);
    nlohmann::json createSubnet(const std::string& inNetworkId, const nlohmann::json& inSubnet);
    void deleteVirtualNetwork(const std::string& inResourceId);
    void deleteSubnet(const std::string& inResourceId);
    nlohmann::json getNetworkResource(const std::string& inResourceId);
    nlohmann::json getNetworkResource(const std::string& inResourceId, const qv::http::HeaderMap& inParams);
    nlohmann::json listVirtualMachines(const qv::http::HeaderMap& inParams);

    const std::string& baseURL() const { return itsBaseURL; }

private:
    // The one road of a write or read through the operation wait, checked with the URL as context.
    qv::http::Response sendAndWait(qv::http::Method inMethod, const std::string& inURL, const qv::http::HeaderMap& inParams,
                                   std::string inBody, const qv::http::HeaderMap& inHeaders = {});
    void deleteResource(const std::string& inResourceId);
    // Refuses a link that leaves the management endpoint (the token would go along).
    void checkFollowedURL(const std::string& inURL) const;

    std::shared_ptr<qv::http::CommonHTTPClient> itsHTTPClient;
    std::string itsSubscriptionId;
    std::string itsTenantId;
    std::string itsClientId;
    std::string itsClientSecret;
    bool itsGovernment = false;
    std::mutex itsTokenLock;
    std::atomic<std::thread::id> itsTokenHolder{};
    std::string itsBaseURL;
    std::string itsPageSize;
    std::chrono::milliseconds itsOperationTimeLimit = kOperationTimeLimit;
};

// --- resource ids ---
std::string resourcePathFromId(const std::string& inId);
std::string resourceGroupFromId(const std::string& inId);
std::string resourceNameFromId(const std::string& inId);
bool isPrivateDnsZoneType(const std::string& inText);
std::string dnsZoneApiVersion(const std::string& inZoneTypeOrId);
// Refuses (2049) a name that would change the path it is put into: empty, ".", "..", or holding
// "/", "\", "?", "#", "%", a blank or a control byte. inWhat names the kind in the message.
void checkPathName(const std::string& inName, const char* inWhat);
// The same test for each segment of a resource path.
void checkResourcePath(const std::string& inPath);

}  // namespace azure
