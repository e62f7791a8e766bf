#include "route53/tyRoute53VPCs.h"

#include "route53/tyRoute53ServerDelegate.h"
#include "route53/tyRoute53Utils.h"

#include "foundation/qvLog.h"

#include <fmt/format.h>

using Aws::Route53::Model::VPC;

namespace {

template <typename Call>
std::vector<VPCChangeResult> changeEach(const std::vector<VPC>& inVPCs, const qvZoneIdentifier& inZone,
                                        const char* inFailure, Call&& inCall) {
    std::vector<VPCChangeResult> theResults;
    for (const VPC& theVPC : inVPCs) {
        VPCChangeResult theResult{theVPC, std::nullopt};
        const auto theOutcome = inCall(theVPC);
        if (!theOutcome.IsSuccess()) {
            theResult.error = theOutcome.GetError().GetExceptionName();
            logText(0, fmt::format(fmt::runtime(inFailure), inZone.name(), theVPC.id, theOutcome.GetError().GetMessage()));
        }
        theResults.push_back(std::move(theResult));
    }
    return theResults;
}

bool anyFailed(const std::vector<VPCChangeResult>& inResults) {
    for (const VPCChangeResult& theResult : inResults)
        if (theResult.error) return true;
    return false;
}

// The element's member as a text; the options were checked before anything was changed.
std::string textOf(const nlohmann::json& inElement, const char* inKey) { return inElement.at(inKey).get<std::string>(); }

}  // namespace

std::vector<VPCChangeResult> associateVPCs(const std::vector<VPC>& inVPCs, const qvZoneIdentifier& inZone,
                                           const Aws::Route53::Route53Client& inClient) {
    return changeEach(inVPCs, inZone, "Failed to associate zone {} with VPC {}: {}",
                      [&](const VPC& inVPC) { return inClient.AssociateVPCWithHostedZone(inZone.providerId(), inVPC); });
}

std::vector<VPCChangeResult> disassociateVPCs(const std::vector<VPC>& inVPCs, const qvZoneIdentifier& inZone,
                                              const Aws::Route53::Route53Client& inClient) {
    return changeEach(inVPCs, inZone, "Failed to disassociate zone {} with VPC {}: {}",
                      [&](const VPC& inVPC) { return inClient.DisassociateVPCFromHostedZone(inZone.providerId(), inVPC); });
}

std::string listFailedVPCs(const std::vector<VPCChangeResult>& inResults) {
    std::string theText;
    for (const VPCChangeResult& theResult : inResults)
        if (theResult.error) theText += fmt::format("VPC ID: {}, error: {}\n", theResult.vpc.id, *theResult.error);
    return theText;
}

std::vector<VPC> succeededVPCs(const std::vector<VPCChangeResult>& inResults) {
    std::vector<VPC> theVPCs;
    for (const VPCChangeResult& theResult : inResults)
        if (!theResult.error) theVPCs.push_back(theResult.vpc);
    return theVPCs;
}

nlohmann::json tyRoute53ServerDelegate::getDNSOptions(const qvZoneIdentifier& inZone) {
    const auto theAnswer = makeRoute53Client()->GetHostedZone(inZone.providerId());
    if (!theAnswer.IsSuccess())
        reportRoute53Error(aws::errorKindOf(theAnswer.GetError()), theAnswer.GetError().GetMessage());
    nlohmann::json theOptions = {{"VPCs", nlohmann::json::array()}};
    for (const VPC& theVPC : theAnswer.GetResult().vpcs)
        theOptions["VPCs"].push_back({{"id", theVPC.id}, {"region", theVPC.region}});
    return theOptions;
}

tyDNSOptionsResult tyRoute53ServerDelegate::setDNSOptions(const qvZoneIdentifier& inZone, const nlohmann::json& inOptions) {
    const auto theClient = makeRoute53Client();
    const auto theAnswer = theClient->GetHostedZone(inZone.providerId());
    if (!theAnswer.IsSuccess())
        reportRoute53Error(aws::errorKindOf(theAnswer.GetError()), theAnswer.GetError().GetMessage());
    if (!theAnswer.GetResult().hostedZone.privateZone)
        throw qv::ex::Exception<517>("Editing DNS zone options for AWS DNS zones is only supported for private DNS zones");
    const std::vector<VPC>& theCurrent = theAnswer.GetResult().vpcs;
    const auto isCurrent = [&](const std::string& inId) {
        for (const VPC& theVPC : theCurrent)
            if (theVPC.id == inId) return true;
        return false;
    };
    // Checked whole before anything changes: half an edit would need undoing.
    const auto theWanted = inOptions.is_object() ? inOptions.find("VPCs") : inOptions.end();
    if (!inOptions.is_object() || theWanted == inOptions.end() || !theWanted->is_array())
        throw qv::ex::Exception<1793>("The DNS options must hold a \"VPCs\" array");
    for (const nlohmann::json& theElement : *theWanted) {
        if (!theElement.is_object() || !theElement.contains("id") || !theElement["id"].is_string())
            throw qv::ex::Exception<1793>("Every element of \"VPCs\" must hold an \"id\" text");
        if (!isCurrent(theElement["id"].get<std::string>()) &&
            (!theElement.contains("region") || !theElement["region"].is_string()))
            throw qv::ex::Exception<1793>("A VPC to associate must hold a \"region\" text");
    }
    std::vector<VPC> theToAssociate;
    for (const nlohmann::json& theElement : *theWanted) {
        const std::string theId = textOf(theElement, "id");
        if (!isCurrent(theId)) theToAssociate.push_back({textOf(theElement, "region"), theId});
    }
    std::vector<VPC> theToDisassociate;
    for (const VPC& theVPC : theCurrent) {
        bool theKept = false;
        for (const nlohmann::json& theElement : *theWanted)
            if (textOf(theElement, "id") == theVPC.id) theKept = true;
        if (!theKept) theToDisassociate.push_back(theVPC);
    }
    const std::vector<VPCChangeResult> theAssociated = associateVPCs(theToAssociate, inZone, *theClient);
    const std::vector<VPCChangeResult> theDisassociated = disassociateVPCs(theToDisassociate, inZone, *theClient);
    if (!anyFailed(theAssociated) && !anyFailed(theDisassociated)) return tyDNSOptionsResult{inOptions, {}};

    // Put back what was removed, then take away what was added.
    const bool theRestoreFailed = anyFailed(associateVPCs(succeededVPCs(theDisassociated), inZone, *theClient));
    const bool theRemoveFailed = anyFailed(disassociateVPCs(succeededVPCs(theAssociated), inZone, *theClient));
    const bool theRollbackFailed = theRestoreFailed || theRemoveFailed;
    std::string theMessage = "Unexpected Error: ";
    if (anyFailed(theAssociated))
        theMessage += fmt::format("Unable to associate the following VPCs to zone: {}\n", inZone.name()) +
                      listFailedVPCs(theAssociated);
    if (anyFailed(theDisassociated))
        theMessage += fmt::format("Unable to disassociate the following VPCs to zone: {}\n", inZone.name()) +
                      listFailedVPCs(theDisassociated);
    theMessage += theRollbackFailed ? "ROLLBACK FAILED: Changes may be partially applied, refer to the logs for more info."
                                    : "Rollback completed successfully.";
    throw qv::ex::Exception<261>(theMessage);
}
