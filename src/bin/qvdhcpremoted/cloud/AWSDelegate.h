#pragma once
// The cloud network delegate of an AWS account: its VPCs as networks, their subnets as subnets
// and a subnet's EC2 instances as clients; VPCs and subnets are created, named with the "Name"
// tag and deleted. Every call goes through a client built for it by the delegate's factory (with
// the IPAM role assumed first when one is set); the only thing kept between calls is the list of
// regions in which the account may describe VPCs, fresh for six hours.
//
// Operations run on the commands' own threads, several at once: the region cache has its own
// read-write lock, the factory its mutex while a client is built, and the cloudServiceInfo
// property is built under the delegate mutex so that two requests for it take turns.

#include "cloud/IPAMDelegate.h"

#include "aws/AWSCloudAccount.h"
#include "aws/awsClientFactory.h"
#include "datastruct/ProviderProperties.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace aws {

class RegionCache {
public:
    static constexpr std::uint32_t kMaxAgeMs = 21600000;

    // The names when stored, not empty and at most the maximum age old by inNow (32-bit ticks,
    // subtracted unsigned so that a counter that wrapped still gives the small age).
    std::optional<std::set<std::string>> freshNames(std::uint32_t inNow) const;
    std::set<std::string> names() const;
    void store(std::set<std::string> inNames, std::uint32_t inNow);

private:
    mutable std::shared_mutex itsLock;
    std::set<std::string> itsNames;
    std::uint32_t itsStoredTick = 0;
    bool itsStored = false;
};

class AWSDelegate : public CloudServiceDelegate {
public:
    static constexpr const char* kDisplayText = "Amazon Web Service";
    static constexpr const char* kServiceInfoName =
        "AWS Regions and VPC Distribution: JSON containing region names and associated VPC counts.";

    // The caller has taken one use of the AWS layer for the delegate, which gives it back when
    // it goes. A provider-properties text that does not parse or validate leaves the constructor.
    explicit AWSDelegate(const rkServerInfo& inInfo);
    ~AWSDelegate() override;

    bool initialize() override;
    RK_IPAM_NETWORK_OVERRIDES

    // The accounts the given provider properties reach; the delegate's own are not used.
    AWSAccountDiscoveryResult discoverCloudAccounts(const std::string& inProviderProperties) override;

    // The usable regions, from the cache while it is fresh.
    std::set<std::string> getRegions();
    // Where the cache's ages are measured from (tests replace the clock).
    void setTickSource(std::function<std::uint32_t()> inSource) { itsTickSource = std::move(inSource); }
    const AWSProviderProperties& providerProperties() const { return itsProperties; }

protected:
    void initializeIPAMFactory(const Aws::Auth::AWSCredentials& inCredentials);
    void refreshRegions();
    bool canDescribeVpcs(const std::string& inRegion);
    std::shared_ptr<Aws::EC2::EC2Client> createEC2Client(const std::string& inRegion);
    void addTags(const std::string& inResourceId, const std::string& inRegion,
                 const std::vector<std::pair<std::string, std::string>>& inTags);
    std::string describeInstancesPage(const Aws::EC2::EC2Client& inClient, Aws::EC2::Model::DescribeInstancesRequest& ioRequest,
                                      std::vector<Aws::EC2::Model::Instance>& ioInstances);
    nlohmann::json buildCloudServiceInfo() override;

private:
    RegionCache itsRegionCache;
    awsClientFactory itsFactory{60000, 10000};
    AWSProviderProperties itsProperties;
    std::function<std::uint32_t()> itsTickSource;
};

// The value of the first "Name" tag (exact case) that is not empty.
std::optional<std::string> findNameTag(const std::vector<Aws::EC2::Model::Tag>& inTags);
// The string under the key of an object; 292 with the prefix otherwise ("{} Missing required
// key: '{}'", "{} Key '{}' should be of type string").
std::string requireStringKey(const nlohmann::json& inValue, const std::string& inKey, const std::string& inPrefix);
// The region a request names: requireStringKey's text, then empty (the default region) or an AWS
// region name, else 293; the name picks the host that signed requests go to.
std::string requireRegion(const nlohmann::json& inProperties, const std::string& inPrefix);
bool isRegionName(const std::string& inText);
// 293 with the prefix for a region text that is neither empty nor a region name.
void checkRegionName(const std::string& inRegion, const std::string& inPrefix);

}  // namespace aws
