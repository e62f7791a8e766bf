#pragma once
// Azure DNS record sets and virtual-network links as the Resource Manager exchanges them: one
// record value to record data text and back, a record set held with its whole JSON so that
// members we do not read survive a write, and the link forms of the private-zone options.
// Nothing here keeps state between calls; the tables are read-only after start-up.

#include "foundation/qvException.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

class qvRecordCollection;
class qvResourceRecord;

namespace azure::json {

class AzureJsonError : public qvException {
public:
    explicit AzureJsonError(const std::string& inText) : qvException(65535, inText) {}
};

// Azure JSON holding a value of the wrong shape.
class UnexpectedData : public AzureJsonError {
public:
    explicit UnexpectedData(const std::string& inText) : AzureJsonError(inText) {}
};

// An array's elements in order, an object's member values in name order, any other non-null
// value once, null never.
template <typename Visit>
void forEachValue(const nlohmann::json& inValue, Visit&& inVisit) {
    if (inValue.is_null()) return;
    if (inValue.is_array() || inValue.is_object()) {
        for (const nlohmann::json& theElement : inValue) inVisit(theElement);
        return;
    }
    inVisit(inValue);
}
// How many values forEachValue visits.
std::size_t countValues(const nlohmann::json& inValue);

// ---- types and members ------------------------------------------------------------------------

// CNAME, SOA and ALIAS sets hold one value object instead of an array.
bool isSingleValuedType(std::uint32_t inType);
// The type of "Microsoft.Network/<dnsZones|privateDnsZones>/<type>"; 0 for any other text.
std::uint32_t recordTypeFromResourceType(const std::string& inType);
// 293 when the text names neither zone kind.
bool isPrivateRecordSetType(const std::string& inType);
// The member of "properties" holding the values; none for types the zone kind does not carry.
std::optional<std::string> recordDataKey(bool inPrivate, std::uint32_t inType);

struct RecordSetKind {
    RecordSetKind() = default;
    // A set made for a record of the type in a zone of the zone type (0 public, 9 private; any
    // other zone type is 293).
    RecordSetKind(std::uint32_t inRecordType, std::int32_t inZoneType);
    static RecordSetKind fromResourceType(const std::string& inType);

    // For an ALIAS set, the type the alias stands for.
    std::uint32_t baseType = 0;
    std::uint32_t isPrivate = 0;
};

struct RecordSet {
    // Relative to the zone; empty at the apex.
    std::string name;
    std::string ttl;
    std::uint32_t type = 0;
    RecordSetKind kind;
    // No value left: the set is to be deleted.
    bool isEmpty = false;
    bool isModified = false;
    nlohmann::json json;

    nlohmann::json& properties() { return json.at("properties"); }
    const nlohmann::json& properties() const { return json.at("properties"); }
    // A copy of the value member; an empty object or array when the set has none yet.
    nlohmann::json recordData() const;
    // Starts the JSON of a new set for the record.
    void initFromRecord(const qvResourceRecord& inRecord);
    void setTTL(const std::string& inTTL);
    void setRecordData(nlohmann::json inValue);
    void appendRecordData(nlohmann::json inValue);
    void addRecord(const qvResourceRecord& inRecord, const std::string& inZoneName);
    void removeRecord(const qvResourceRecord& inRecord, const std::string& inZoneName);
};

// (lower-cased name, type): Azure compares set names without case.
using RecordSetKey = std::pair<std::string, std::uint32_t>;
using RecordSetMap = std::map<RecordSetKey, RecordSet>;

void parseRecordSet(const nlohmann::json& inJson, RecordSet& outSet);
// Sets that cannot be read are logged and skipped.
void parseRecordSets(const nlohmann::json& inList, qvRecordCollection& outRecords);
void addRecordSetRecords(qvRecordCollection& outRecords, const RecordSet& inSet);
// The first of two sets with one key stays.
void parseRecordSetMap(const nlohmann::json& inList, RecordSetMap& outMap);

// ---- one record value ----------------------------------------------------------------------

// The TAB-separated data text of one value; none when the value gives no record.
std::optional<std::string> recordDataToText(std::uint32_t inType, const nlohmann::json& inValue,
                                            const RecordSetKind& inKind);
// The value to write for the record; names are qualified against the zone. Every number is
// written as a JSON string. Null for types without a value form (ALIAS included).
nlohmann::json recordToRecordData(const std::string& inZoneName, const qvResourceRecord& inRecord, bool inPrivate);
// The member as an unsigned 32-bit decimal; empty when it is missing or not a number.
std::string getUIntText(const nlohmann::json& inObject, const std::string& inMember);
std::string toAbsoluteName(const std::string& inName);

// ---- virtual-network links -----------------------------------------------------------------

struct VirtualNetworkLink {
    std::string virtualNetworkId;
    std::string linkName;
    bool registrationEnabled = false;
};
// By virtual network id: one link per network.
using VirtualNetworkLinkMap = std::map<std::string, VirtualNetworkLink>;

// outReply["VNets"] from the zone's listed links.
void linksToVNetsJson(const nlohmann::json& inLinks, nlohmann::json& outReply);
// A request element or a listed link; UnexpectedData for anything else.
void parseVirtualNetworkLink(const nlohmann::json& inValue, VirtualNetworkLink& outLink);
// The first link of a network wins.
void parseVirtualNetworkLinks(const nlohmann::json& inList, VirtualNetworkLinkMap& outLinks);

}  // namespace azure::json
