#pragma once
// The base of the cloud network delegates: the networks, subnets and clients of a cloud account
// in addition to the DHCP operations. An operation the cloud type does not offer refuses with
// NotSupported.

#include "rkServerDelegate.h"

#include "aws/AWSCloudAccount.h"
#include "dhcp/rkCloudTypes.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

class IPAMDelegate : public rkServerDelegate {
public:
    static constexpr const char* kNotSupportedText = "This action is not supported for a service of this type";

    using rkServerDelegate::rkServerDelegate;

    virtual std::vector<rkNetwork> getNetworks();
    virtual rkNetwork createNetwork(const rkNetwork& inNetwork);
    virtual void deleteNetwork(const rkNetwork& inNetwork);
    virtual rkSubnet createSubnet(const rkSubnet& inSubnet);
    virtual std::vector<rkSubnet> getSubnets(const std::optional<rkNetwork>& inNetwork);
    virtual void deleteSubnet(const rkSubnet& inSubnet);
    // The flag is the delegate's to interpret.
    virtual std::vector<rkNetworkClient> getClients(const rkSubnet& inSubnet, bool inFlag);
    // The AWS accounts that the credentials and roles of the settings (AWS account settings as
    // JSON) reach. Only the AWS delegate discovers; the others answer 288 "Server not found.".
    virtual AWSAccountDiscoveryResult discoverCloudAccounts(const std::string& inSettings);

};

// The network operations a cloud delegate answers itself, declared in its class with this.
#define RK_IPAM_NETWORK_OVERRIDES                                                                     \
    std::vector<rkNetwork> getNetworks() override;                                                    \
    rkNetwork createNetwork(const rkNetwork& inNetwork) override;                                     \
    void deleteNetwork(const rkNetwork& inNetwork) override;                                          \
    rkSubnet createSubnet(const rkSubnet& inSubnet) override;                                         \
    std::vector<rkSubnet> getSubnets(const std::optional<rkNetwork>& inNetwork) override;             \
    void deleteSubnet(const rkSubnet& inSubnet) override;                                             \
    std::vector<rkNetworkClient> getClients(const rkSubnet& inSubnet, bool inFlag) override;

// The base of the delegates of a cloud account: the account's overview as the one read-only
// "cloudServiceInfo" property, built afresh on every request.
class CloudServiceDelegate : public IPAMDelegate {
public:
    // The name is the property's, as the central server shows it.
    CloudServiceDelegate(const rkServerInfo& inInfo, const char* inServiceInfoName)
        : IPAMDelegate(inInfo), itsServiceInfoName(inServiceInfoName) {}

    // The definition is added once under the delegate mutex (two first calls at once must not
    // both add it), then the list copied out.
    void getServerPropertiesInfo(qvFieldDefList& outDefinitions) override;
    // Built under the delegate mutex, so that two requests for it take turns.
    void getServerProperties(qvDHCPOptionValueList& outValues) override;

protected:
    virtual nlohmann::json buildCloudServiceInfo() = 0;

private:
    const char* itsServiceInfoName;
};
