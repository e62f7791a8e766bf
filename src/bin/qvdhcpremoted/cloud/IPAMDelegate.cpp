#include "cloud/IPAMDelegate.h"

#include "dhcp/qvDHCPOption.h"
#include "foundation/qvException.h"
#include "runtime/qvMemMutex.h"

std::vector<rkNetwork> IPAMDelegate::getNetworks() { throw NotSupported(kNotSupportedText); }
rkNetwork IPAMDelegate::createNetwork(const rkNetwork&) { throw NotSupported(kNotSupportedText); }
void IPAMDelegate::deleteNetwork(const rkNetwork&) { throw NotSupported(kNotSupportedText); }
rkSubnet IPAMDelegate::createSubnet(const rkSubnet&) { throw NotSupported(kNotSupportedText); }
std::vector<rkSubnet> IPAMDelegate::getSubnets(const std::optional<rkNetwork>&) { throw NotSupported(kNotSupportedText); }
void IPAMDelegate::deleteSubnet(const rkSubnet&) { throw NotSupported(kNotSupportedText); }
std::vector<rkNetworkClient> IPAMDelegate::getClients(const rkSubnet&, bool) { throw NotSupported(kNotSupportedText); }
AWSAccountDiscoveryResult IPAMDelegate::discoverCloudAccounts(const std::string&) {
    throw qv::ex::Exception<288>("Server not found.");
}

void CloudServiceDelegate::getServerPropertiesInfo(qvFieldDefList& outDefinitions) {
    qvStMutex theLock(&itsDelegateMutex);
    if (itsServerPropertiesInfo.empty()) {
        qvFieldDef theDefinition;
        theDefinition.itsID = "cloudServiceInfo";
        theDefinition.itsType = qvFieldDef::type_str;
        theDefinition.itsName = itsServiceInfoName;
        theDefinition.itsReadOnly = true;
        theDefinition.itsMinimum = 1;
        itsServerPropertiesInfo.push_back(std::move(theDefinition));
    }
    if (&outDefinitions != &itsServerPropertiesInfo) outDefinitions = itsServerPropertiesInfo;
}

void CloudServiceDelegate::getServerProperties(qvDHCPOptionValueList& outValues) {
    qvStMutex theLock(&itsDelegateMutex);
    outValues.push_back({"cloudServiceInfo", buildCloudServiceInfo().dump(), false});
}
