#pragma once
// The service clients and the few calls of each that the system makes.

#include "aws/awsEC2.h"
#include "aws/awsRoute53Model.h"
#include "aws/awsServiceClient.h"

#include <string>
#include <vector>

namespace Aws::STS {

namespace Model {

struct Credentials {
    std::string accessKeyId;
    std::string secretAccessKey;
    std::string sessionToken;
    std::string expiration;
    const std::string& GetAccessKeyId() const { return accessKeyId; }
    const std::string& GetSecretAccessKey() const { return secretAccessKey; }
    const std::string& GetSessionToken() const { return sessionToken; }
};

struct AssumeRoleRequest {
    std::string roleArn;
    std::string roleSessionName;
};

struct CallerIdentity {
    std::string account;
    std::string arn;
    std::string userId;
};

}  // namespace Model

class STSClient : public aws::ServiceClient {
public:
    STSClient(std::shared_ptr<Auth::AWSCredentialsProvider> inCredentials, const Client::ClientConfiguration& inConfiguration);
    Utils::Outcome<Model::Credentials> AssumeRole(const Model::AssumeRoleRequest& inRequest) const;
    Utils::Outcome<Model::CallerIdentity> GetCallerIdentity() const;
};

}  // namespace Aws::STS

namespace Aws::IAM {

class IAMClient : public aws::ServiceClient {
public:
    IAMClient(std::shared_ptr<Auth::AWSCredentialsProvider> inCredentials, const Client::ClientConfiguration& inConfiguration);
    // The calling user's name.
    Utils::Outcome<std::string> GetUser() const;
    // First answer page only, as the callers need.
    Utils::Outcome<std::vector<std::string>> ListGroupsForUser(const std::string& inUserName) const;
    Utils::Outcome<std::vector<std::string>> ListGroupPolicies(const std::string& inGroupName) const;
    // The document as IAM sends it (URL-encoded).
    Utils::Outcome<std::string> GetGroupPolicy(const std::string& inGroupName, const std::string& inPolicyName) const;
    Utils::Outcome<std::vector<std::string>> ListAccountAliases() const;
};

}  // namespace Aws::IAM

namespace Aws::Organizations {

struct AccountPage {
    std::vector<std::string> ids;
    std::string nextToken;  // empty on the last page
};

class OrganizationsClient : public aws::ServiceClient {
public:
    OrganizationsClient(std::shared_ptr<Auth::AWSCredentialsProvider> inCredentials,
                        const Client::ClientConfiguration& inConfiguration);
    Utils::Outcome<AccountPage> ListAccounts(const std::string& inNextToken) const;
    Utils::Outcome<AccountPage> ListAccountsForParent(const std::string& inParentId, const std::string& inNextToken) const;

private:
    Utils::Outcome<AccountPage> call(const std::string& inTarget, const std::string& inBody) const;
};

}  // namespace Aws::Organizations

namespace Aws::Route53 {

class Route53Client : public aws::ServiceClient {
public:
    Route53Client(std::shared_ptr<Auth::AWSCredentialsProvider> inCredentials, const Client::ClientConfiguration& inConfiguration);
    // The ids of the zones of the first page.
    Utils::Outcome<std::vector<std::string>> ListHostedZones(const std::string& inMaxItems) const;
    // The first page of the account's health checks; only whether the call worked matters.
    Utils::Outcome<bool> ListHealthChecks() const;
    // Public and private zones together.
    Utils::Outcome<std::int64_t> GetHostedZoneCount() const;

    // One page of the account's zones, from the marker on (empty: the first page).
    Utils::Outcome<Model::ListHostedZonesResult> ListHostedZonesPage(const std::string& inMarker) const;
    // Ids are the bare ids, without "/hostedzone/".
    Utils::Outcome<Model::GetHostedZoneResult> GetHostedZone(const std::string& inId) const;
    Utils::Outcome<Model::ListResourceRecordSetsResult> ListResourceRecordSets(
        const Model::ListResourceRecordSetsRequest& inRequest) const;
    // Route 53 applies the batch whole or not at all; the answer's change status is not read.
    Utils::Outcome<bool> ChangeResourceRecordSets(const std::string& inId, const Model::ChangeBatch& inBatch) const;
    Utils::Outcome<Model::HostedZone> CreateHostedZone(const Model::CreateHostedZoneRequest& inRequest) const;
    Utils::Outcome<bool> DeleteHostedZone(const std::string& inId) const;
    Utils::Outcome<bool> AssociateVPCWithHostedZone(const std::string& inId, const Model::VPC& inVPC) const;
    Utils::Outcome<bool> DisassociateVPCFromHostedZone(const std::string& inId, const Model::VPC& inVPC) const;
};

// The record set's XML element as Route 53 reads it in a change.
std::string writeResourceRecordSetXml(const Model::ResourceRecordSet& inSet);

}  // namespace Aws::Route53

namespace Aws::CloudTrail {

namespace Model {

struct LookupAttribute {
    std::string key;  // "EventName", "ResourceName", …
    std::string value;
};

struct LookupEventsRequest {
    std::vector<LookupAttribute> lookupAttributes;
    // Seconds since the epoch; absent when 0.
    std::int64_t startTime = 0;
    std::string nextToken;
};

struct Event {
    std::string eventName;
    // Seconds since the epoch, as the service sends it.
    double eventTime = 0;
    // The recorded call as one JSON text.
    std::string cloudTrailEvent;
};

struct LookupEventsResult {
    std::vector<Event> events;
    std::string nextToken;  // empty on the last page
};

}  // namespace Model

class CloudTrailClient : public aws::ServiceClient {
public:
    CloudTrailClient(std::shared_ptr<Auth::AWSCredentialsProvider> inCredentials,
                     const Client::ClientConfiguration& inConfiguration);
    // One page.
    Utils::Outcome<Model::LookupEventsResult> LookupEvents(const Model::LookupEventsRequest& inRequest) const;
};

}  // namespace Aws::CloudTrail

namespace aws {

// The kinds of AWS errors by number: the core kinds first, the Route 53 kinds after them, read
// from the error's code text (a transfer without answer is kNetworkConnection).
enum ErrorKind : int {
    kUnknownError = 100,
    kServiceUnavailable = 12,
    kAccessDenied = 15,
    kInvalidAccessKeyId = 23,
    kNetworkConnection = 99,
    kHostedZoneAlreadyExists = 145,
    kHostedZoneNotEmpty = 146,
    kHostedZoneNotFound = 147,
    kInvalidChangeBatch = 153,
    kInvalidDomainName = 154,
    kInvalidInput = 155,
    kNotAuthorized = 169,
    kNoSuchHostedZone = 177,
    kPriorRequestNotComplete = 182,
};

int errorKindOf(const Aws::Client::AWSError& inError);

}  // namespace aws
