// The Kea configuration translation: a reply as the Control Agent (a list of one answer) or the
// control socket (the answer) sends it, decoded as the delegate decodes it, its arguments taken as
// a config-get document of the family the first byte chooses, then every read the delegate makes
// of a cached document: subnets as scopes with pools, reservations and properties, shared
// networks, option data and definitions, client classes, server properties and parameters, the
// lease database and control socket, high availability and the advanced server options; the
// arguments are also read as a lease list and as a version text.

#include "kea/rkKeaConfig.h"
#include "kea/rkKeaControl.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxInput = 64 * 1024;

template <typename F>
void guarded(F&& inRead) {
    try {
        inRead();
    } catch (const std::exception&) {
    }
}

void readDocument(const json& inArguments, std::uint8_t inFamily) {
    rkKeaConfig theConfig(inFamily);
    try {
        rkKeaConfig::checkRootNode(inArguments);
        theConfig.setConfig(inArguments);
    } catch (const std::exception&) {
        return;
    }
    guarded([&] { theConfig.normalizeDocument(); });
    guarded([&] { rkKeaConfig::detectFamily(inArguments); });
    guarded([&] { theConfig.getControlSocket(); });
    std::vector<rkScope> theScopes;
    guarded([&] { theConfig.getScopesWithContents(); });
    guarded([&] { theScopes = theConfig.getAllScopes(); });
    for (const rkScope& theScope : theScopes) {
        const qvIPv6& theAddress = theScope.itsAddress;
        guarded([&] { theConfig.getScope(theAddress); });
        guarded([&] { theConfig.getSubnetId(theAddress); });
        guarded([&] { theConfig.getSubnetJson(theAddress); });
        guarded([&] { theConfig.getSubnetParent(theAddress); });
        guarded([&] { theConfig.getReservations(theAddress); });
        guarded([&] {
            for (const rkPool& thePool : theConfig.getPools(theAddress)) {
                guarded([&] { theConfig.getOptionData(theAddress, qvDHCPReservation(), thePool, "", ""); });
                guarded([&] { theConfig.getClientClassByPool(thePool, theAddress); });
            }
        });
        guarded([&] {
            qvDHCPOptionValueList theProperties;
            theConfig.getScopeProperties(theAddress, theProperties);
        });
        guarded([&] { theConfig.getOptionData(theAddress, qvDHCPReservation(), rkPool(), "", ""); });
        guarded([&] { theConfig.getClientClassByScope(theAddress); });
        if (!theScope.itsSuperscope.empty()) {
            guarded([&] { theConfig.getSharedNetworkProperties(theScope.itsSuperscope); });
            guarded([&] { theConfig.getClientClassBySuperscope(theScope.itsSuperscope); });
        }
    }
    guarded([&] {
        for (const rkClientClass& theClass : theConfig.getClientClasses()) {
            guarded([&] { theConfig.getClientClassJson(theClass.itsName); });
            guarded([&] { theConfig.findClientClassAssignments(theClass.itsName); });
            guarded([&] { theConfig.namesClientClassBeyondActiveSubnets(theClass.itsName); });
            guarded([&] { theConfig.getOptionData(qvIPv6(), qvDHCPReservation(), rkPool(), theClass.itsName, ""); });
        }
    });
    guarded([&] { theConfig.getOptionData(qvIPv6(), qvDHCPReservation(), rkPool(), "", ""); });
    guarded([&] { theConfig.getOptionDefinitions(); });
    guarded([&] { theConfig.getServerProperties(); });
    guarded([&] { theConfig.getServerPropertiesAsJson(); });
    guarded([&] { theConfig.getAdvancedServerOptions(); });
    guarded([&] { theConfig.getHighAvailability(); });
    guarded([&] { theConfig.lacksHAClientClasses(); });
    guarded([&] { theConfig.nextSubnetId(); });
    const auto theRoot = inArguments.find(inFamily == 6 ? "Dhcp6" : "Dhcp4");
    if (theRoot == inArguments.end()) return;
    guarded([&] {
        rkKeaLeaseDatabase theDatabase;
        rkKeaConfig::readLeaseDatabase(*theRoot, theDatabase);
    });
    guarded([&] {
        rkKeaControlSocket theSocket;
        rkKeaConfig::readControlSocket(*theRoot, theSocket);
    });
    guarded([&] {
        if (inFamily == 6) {
            rkKeaGlobalParameters6 theParameters;
            rkKeaConfig::readGlobalParameters6(*theRoot, theParameters);
            json theJson;
            rkKeaConfig::globalParametersToJson6(theJson, theParameters);
        } else {
            rkKeaGlobalParameters4 theParameters;
            rkKeaConfig::readGlobalParameters4(*theRoot, theParameters);
            json theJson;
            rkKeaConfig::globalParametersToJson4(theJson, theParameters);
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    if (inSize == 0 || inSize > kMaxInput) return 0;
    const std::uint8_t theChoice = inData[0];
    const std::string theText(reinterpret_cast<const char*>(inData) + 1, inSize - 1);
    json theArguments;
    try {
        const json theReply = kea::control::decodeReply(theText, theChoice & 0x01 ? "control agent" : "control channel");
        if (theChoice & 0x01) {
            theArguments = kea::control::agentReplyArguments(theReply);
        } else {
            kea::control::checkResultElement(theReply);
            kea::control::raiseOnResultCode(theReply);
            const auto theFound = theReply.find("arguments");
            theArguments = theFound == theReply.end() ? json::object() : *theFound;
        }
    } catch (const std::exception&) {
        // A refused reply is an answer, not a fault.
        return 0;
    }
    readDocument(theArguments, theChoice & 0x02 ? 6 : 4);
    guarded([&] {
        std::vector<rkLease> theLeases;
        rkKeaConfig::readLeases(theArguments, theLeases);
    });
    guarded([&] {
        rkKeaVersion theVersion;
        rkKeaConfig::readKeaVersion(theArguments, theVersion);
    });
    return 0;
}
