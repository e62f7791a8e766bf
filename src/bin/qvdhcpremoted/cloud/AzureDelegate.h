#pragma once
// The cloud network delegate of an Azure subscription: its virtual networks as networks, their
// subnets as subnets and the private addresses that virtual machines hold in a subnet as clients;
// virtual networks and subnets are created and deleted. Every request goes through the Resource
// Manager client made at initialize.
//
// Which machine owns a network interface is cached (a client listing would otherwise list every
// machine of the subscription each time); the cache is replaced as a whole by a refreshing client
// listing, under a read-write lock of its own. The cloudServiceInfo overview is built under the
// delegate mutex, so that two requests for it take turns.

#include "cloud/IPAMDelegate.h"

#include "azure/azureAPIClient.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv::http {
class CprClient;
}

namespace azure {

struct VirtualMachineInfo {
    std::string vmId;
    std::string osType;
    std::string powerState;
};

// Network-interface ids compared and hashed without regard to ASCII case: Azure hands them out in
// whatever case a resource was created with, and not always the same in every listing.
struct CaseBlindHash {
    std::size_t operator()(const std::string& inKey) const noexcept;
};
struct CaseBlindEqual {
    bool operator()(const std::string& inFirst, const std::string& inSecond) const noexcept;
};

class VirtualMachineCache {
public:
    using Map = std::unordered_map<std::string, VirtualMachineInfo, CaseBlindHash, CaseBlindEqual>;

    std::optional<VirtualMachineInfo> find(const std::string& inInterfaceId) const;
    // Takes over a copy of the other's map, read under its lock.
    void replaceWith(const VirtualMachineCache& inFresh);
    Map& map() { return itsMap; }
    std::size_t size() const;

private:
    mutable std::shared_mutex itsLock;
    Map itsMap;
};

class AzureDelegate : public CloudServiceDelegate {
public:
    static constexpr const char* kDisplayText = "Microsoft Azure";
    static constexpr const char* kServiceInfoName =
        "Azure Resource Overview: JSON containing resource group names and associated VNet totals.";

    explicit AzureDelegate(const rkServerInfo& inInfo);
    ~AzureDelegate() override;

    bool initialize() override;
    RK_IPAM_NETWORK_OVERRIDES

    std::size_t cachedInterfaceCount() const { return itsVirtualMachineCache.size(); }

protected:
    // The HTTP client the Resource Manager client runs over (tests give one trusting their CA).
    virtual std::shared_ptr<qv::http::CprClient> makeHTTPClient();

    void refreshVirtualMachineCache();
    std::unordered_map<std::string, std::string> fetchPowerStates();
    std::optional<VirtualMachineInfo> lookupVirtualMachine(const std::string& inConfigurationId) const;
    nlohmann::json buildCloudServiceInfo() override;
    // 2049 unless the id names a virtual network (or, with inSubnet, a subnet of one) of this
    // subscription: an id that named anything else could delete or read any resource.
    void checkNetworkId(const std::string& inId, bool inSubnet) const;

private:
    APIClient& api() const;

    std::unique_ptr<APIClient> itsApi;
    VirtualMachineCache itsVirtualMachineCache;
    std::string itsSubscriptionId;
};

// The records of Resource Manager's JSON.
rkNetwork parseVirtualNetwork(const nlohmann::json& inElement);
std::vector<rkSubnet> parseSubnets(const nlohmann::json& inElement);
nlohmann::json buildNetworkBody(const rkNetwork& inNetwork);
nlohmann::json buildSubnetBody(const rkSubnet& inSubnet);
rkNetworkClient buildClient(const nlohmann::json& inProperties, const VirtualMachineInfo& inMachine);
// The interface of an IP configuration: the id up to its last "/ipConfigurations/" (whole
// without one); the network of a subnet: the id up to its first "/subnets/".
std::string interfaceIdOf(const std::string& inConfigurationId);
std::string networkIdOf(const std::string& inSubnetId);

}  // namespace azure
