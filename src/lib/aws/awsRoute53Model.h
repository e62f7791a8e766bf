#pragma once
// The Route 53 model types the cloud DNS model exchanges with the Route 53 delegate: plain values
// under the names the Route 53 API documents, holding only what the system reads or sets.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Aws::Route53::Model {

// One value of a resource record set, in Route 53's text form (fields separated by blanks,
// character strings in double quotes).
class ResourceRecord {
public:
    ResourceRecord() = default;

    const std::string& GetValue() const { return itsValue; }
    bool ValueHasBeenSet() const { return itsValueHasBeenSet; }
    void SetValue(std::string inValue);
    void SetValue(std::string_view inValue) { SetValue(std::string(inValue)); }
    void SetValue(const char* inValue) { SetValue(std::string(inValue)); }
    ResourceRecord& WithValue(std::string inValue) {
        SetValue(std::move(inValue));
        return *this;
    }

    bool operator==(const ResourceRecord& inOther) const = default;

private:
    std::string itsValue;
    bool itsValueHasBeenSet = false;
};

// The record types of a record set, with the values the Route 53 API's enumeration gives them
// (0: not set).
enum class RRType : std::int32_t {
    NOT_SET = 0,
    SOA = 1,
    A = 2,
    TXT = 3,
    NS = 4,
    CNAME = 5,
    MX = 6,
    NAPTR = 7,
    PTR = 8,
    SRV = 9,
    SPF = 10,
    AAAA = 11,
    CAA = 12,
    DS = 13,
    TLSA = 14,
    SSHFP = 15,
    SVCB = 16,
    HTTPS = 17,
};

// The type's name as Route 53 writes it ("A", "SOA", …); empty for NOT_SET.
const std::string& RRTypeName(RRType inType);
// NOT_SET for a name Route 53 has no type for.
RRType RRTypeFromName(const std::string& inName);

// Where an alias record set points.
struct AliasTarget {
    std::string hostedZoneId;
    std::string dnsName;
    bool evaluateTargetHealth = false;
    bool operator==(const AliasTarget&) const = default;
};

// A record set: owner name, type, TTL and its values.
class ResourceRecordSet {
public:
    ResourceRecordSet() = default;

    const std::string& GetName() const { return itsName; }
    void SetName(std::string inName) { itsName = std::move(inName); }
    RRType GetType() const { return itsType; }
    void SetType(RRType inType) { itsType = inType; }
    std::int64_t GetTTL() const { return itsTTL; }
    bool TTLHasBeenSet() const { return itsTTLHasBeenSet; }
    void SetTTL(std::int64_t inTTL) {
        itsTTL = inTTL;
        itsTTLHasBeenSet = true;
    }
    const std::vector<ResourceRecord>& GetResourceRecords() const { return itsRecords; }
    void SetResourceRecords(std::vector<ResourceRecord> inRecords) { itsRecords = std::move(inRecords); }
    void AddResourceRecords(ResourceRecord inRecord) { itsRecords.push_back(std::move(inRecord)); }
    std::vector<ResourceRecord>& ResourceRecords() { return itsRecords; }

    // Sets of one name and type that a routing policy tells apart.
    const std::string& GetSetIdentifier() const { return itsSetIdentifier; }
    void SetSetIdentifier(std::string inValue) { itsSetIdentifier = std::move(inValue); }
    bool HasAliasTarget() const { return itsHasAliasTarget; }
    const AliasTarget& GetAliasTarget() const { return itsAliasTarget; }
    void SetAliasTarget(AliasTarget inTarget) {
        itsAliasTarget = std::move(inTarget);
        itsHasAliasTarget = true;
    }
    // The set's other elements (weight, region, failover, health check …) as Route 53 sent them,
    // one XML element each: a DELETE must name them as they are, and an UPSERT must keep them.
    const std::vector<std::string>& GetOtherElements() const { return itsOtherElements; }
    void AddOtherElement(std::string inXml) { itsOtherElements.push_back(std::move(inXml)); }

private:
    std::string itsName;
    RRType itsType = RRType::NOT_SET;
    std::int64_t itsTTL = 0;
    bool itsTTLHasBeenSet = false;
    std::vector<ResourceRecord> itsRecords;
    std::string itsSetIdentifier;
    bool itsHasAliasTarget = false;
    AliasTarget itsAliasTarget;
    std::vector<std::string> itsOtherElements;
};

// The change actions, numbered as the Route 53 API's enumeration numbers them.
enum class ChangeAction : std::int32_t { NOT_SET = 0, CREATE = 1, DELETE = 2, UPSERT = 3 };
const char* ChangeActionName(ChangeAction inAction);

struct Change {
    ChangeAction action = ChangeAction::NOT_SET;
    ResourceRecordSet resourceRecordSet;
};

// A batch is applied by Route 53 as one unit.
struct ChangeBatch {
    std::vector<Change> changes;
};

struct VPC {
    std::string region;  // "eu-central-1"
    std::string id;
};

struct HostedZone {
    std::string id;  // "/hostedzone/Z…", as Route 53 sends it
    std::string name;
    std::string callerReference;
    bool privateZone = false;
    std::int64_t resourceRecordSetCount = 0;
};

struct ListHostedZonesResult {
    std::vector<HostedZone> hostedZones;
    bool isTruncated = false;
    std::string nextMarker;
};

struct GetHostedZoneResult {
    HostedZone hostedZone;
    std::vector<VPC> vpcs;
};

struct ListResourceRecordSetsRequest {
    std::string hostedZoneId;
    std::string startRecordName;
    std::string startRecordType;
    std::string startRecordIdentifier;
};

struct ListResourceRecordSetsResult {
    std::vector<ResourceRecordSet> resourceRecordSets;
    bool isTruncated = false;
    std::string nextRecordName;
    std::string nextRecordType;
    std::string nextRecordIdentifier;
};

struct CreateHostedZoneRequest {
    std::string name;
    std::string callerReference;
    bool privateZone = false;
    bool hasVPC = false;
    VPC vpc;
};

}  // namespace Aws::Route53::Model
