#pragma once
// The VPCs of a private hosted zone: associating and disassociating them one by one, each
// result kept so a failed edit can be undone.

#include "aws/awsClients.h"
#include "dns/qvZoneIdentifier.h"

#include <optional>
#include <string>
#include <vector>

struct VPCChangeResult {
    Aws::Route53::Model::VPC vpc;
    // The AWS error code text, present only when the call failed.
    std::optional<std::string> error;
};

std::vector<VPCChangeResult> associateVPCs(const std::vector<Aws::Route53::Model::VPC>& inVPCs,
                                           const qvZoneIdentifier& inZone, const Aws::Route53::Route53Client& inClient);
std::vector<VPCChangeResult> disassociateVPCs(const std::vector<Aws::Route53::Model::VPC>& inVPCs,
                                              const qvZoneIdentifier& inZone,
                                              const Aws::Route53::Route53Client& inClient);
// One line "VPC ID: {}, error: {}\n" per failed result, in order.
std::string listFailedVPCs(const std::vector<VPCChangeResult>& inResults);
std::vector<Aws::Route53::Model::VPC> succeededVPCs(const std::vector<VPCChangeResult>& inResults);
