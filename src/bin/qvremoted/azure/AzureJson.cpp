// Azure record sets: the resource-type texts, reading listed sets into records or into a map of
// sets, and editing a set's JSON before it is written back.
#include "azure/AzureJson.h"

#include "azure/azureRecordTypes.h"
#include "datastruct/qvZoneTypeNames.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvRecordTypes.h"
#include "dns/qvResourceRecord.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <vector>

namespace azure::json {

namespace {

using Json = nlohmann::json;

constexpr std::uint32_t kSOA = 6;
constexpr std::int32_t kPublicZone = 0;
constexpr std::int32_t kPrivateZone = 9;

const char* ttlMember(const RecordSetKind& inKind) { return inKind.isPrivate ? "ttl" : "TTL"; }

// Unlike recordDataKey, this throws 288 for a type without a data member, so reading or editing
// such a set's data fails instead of touching a wrong member.
std::string valueMember(const RecordSetKind& inKind, std::uint32_t inType) {
    const std::optional<std::string> theKey = recordDataKey(inKind.isPrivate != 0, inType);
    if (!theKey) throw qv::ex::Exception<288>(fmt::format("Could not find record data for record type: {}", inType));
    return *theKey;
}

// Null, {} and [] point at nothing; any other value does.
bool isEmptyValue(const Json& inValue) {
    return inValue.is_null() || ((inValue.is_object() || inValue.is_array()) && inValue.empty());
}

// The record-set reading shared by the record list and the set map: sets that cannot be read
// cost only themselves.
template <typename Use>
void readEachSet(const Json& inList, Use&& inUse) {
    // Each element gets a fresh set, so nothing carries over from the one before. The catch covers
    // parsing alone: an exception out of inUse ends the whole reading.
    forEachValue(inList, [&](const Json& theElement) {
        RecordSet theSet;
        try {
            parseRecordSet(theElement, theSet);
        } catch (const qvException& e) {
            logText(0, fmt::format("Unable to parse record: \"{}\"", e.what()));
            return;
        }
        inUse(std::move(theSet));
    });
}

}  // namespace

std::size_t countValues(const nlohmann::json& inValue) {
    std::size_t theCount = 0;
    forEachValue(inValue, [&theCount](const Json&) { ++theCount; });
    return theCount;
}

// CNAME (5), SOA and ALIAS hold one JSON object where other types hold an array. The answer
// decides both the shape of missing data and whether an added record replaces or appends.
bool isSingleValuedType(std::uint32_t inType) {
    return inType == 5 || inType == kSOA || inType == static_cast<std::uint32_t>(kALIASRecord);
}

std::uint32_t recordTypeFromResourceType(const std::string& inType) {
    return static_cast<std::uint32_t>(azure::recordTypeFromResourceType(inType));
}

// The middle of exactly three parts decides: "Microsoft.Network/dnsZones/A" gives false,
// "Microsoft.Network/privateDnsZones/A" gives true. Any other text, the empty one included, throws
// 293.
bool isPrivateRecordSetType(const std::string& inType) {
    const std::vector<std::string> theParts = qvStringUtils::splitString(inType, '/');
    if (theParts.size() == 3) {
        if (qvStringUtils::equalStringNoCase(theParts[1], "dnsZones")) return false;
        if (qvStringUtils::equalStringNoCase(theParts[1], "privateDnsZones")) return true;
    }
    throw qv::ex::Exception<293>("Unable to determine Azure zone type");
}

std::optional<std::string> recordDataKey(bool inPrivate, std::uint32_t inType) {
    const std::string* const theKey = recordSetProperty(inPrivate, static_cast<std::int32_t>(inType));
    if (!theKey) return std::nullopt;
    return *theKey;
}

// Zone types other than public (0) and private (9) throw 293, so no kind exists for them.
RecordSetKind::RecordSetKind(std::uint32_t inRecordType, std::int32_t inZoneType) : baseType(inRecordType) {
    if (inZoneType == kPrivateZone)
        isPrivate = 1;
    else if (inZoneType != kPublicZone)
        throw qv::ex::Exception<293>(fmt::format("Zone type: \"{}\" is not supported on Azure",
                                                 zoneTypeName(static_cast<std::uint8_t>(inZoneType))));
}

RecordSetKind RecordSetKind::fromResourceType(const std::string& inType) {
    RecordSetKind theKind;
    theKind.baseType = recordTypeFromResourceType(inType);
    theKind.isPrivate = isPrivateRecordSetType(inType) ? 1 : 0;
    return theKind;
}

// ---- reading -------------------------------------------------------------------------------

void parseRecordSet(const nlohmann::json& inJson, RecordSet& outSet) {
    std::string theName = inJson.value("name", std::string());
    // The zone's apex is "@" in the JSON but an empty name in our records; initFromRecord turns it
    // back.
    if (theName == "@") theName.clear();
    const std::string theType = inJson.value("type", std::string());
    const auto theProperties = inJson.find("properties");
    if (theProperties == inJson.end()) throw UnexpectedData(fmt::format("DNS record {} is missing properties", theName));
    RecordSetKind theKind;
    // The zone kind must be known before the TTL is read, since the member is "ttl" in private
    // zones and "TTL" in public ones.
    theKind.isPrivate = isPrivateRecordSetType(theType) ? 1 : 0;
    const std::string theTTL = getUIntText(*theProperties, theKind.isPrivate ? "ttl" : "TTL");
    theKind.baseType = recordTypeFromResourceType(theType);
    if (theKind.baseType == 0)
        throw UnexpectedData(fmt::format("Couldn't determine DNS record type for record: {}", theName));
    // A set without its own data member but with a non-empty targetResource is an ALIAS. An A set
    // pointing at a resource thus gets type kALIASRecord while kind.baseType stays 1; with a
    // targetResource of {} it remains an A set.
    std::uint32_t theSetType = theKind.baseType;
    if (const std::optional<std::string> theKey = recordDataKey(theKind.isPrivate != 0, theKind.baseType);
        theKey && theProperties->is_object() && !theProperties->contains(*theKey)) {
        const auto theTarget = theProperties->find("targetResource");
        if (theTarget != theProperties->end() && !isEmptyValue(*theTarget))
            theSetType = static_cast<std::uint32_t>(kALIASRecord);
    }
    // outSet is written only after every check has passed, so a set that throws leaves it
    // unchanged.
    outSet.name = std::move(theName);
    outSet.ttl = theTTL;
    outSet.type = theSetType;
    outSet.kind = theKind;
    outSet.isEmpty = false;
    outSet.isModified = false;
    // The whole element is kept, so members not read here survive the edits, which change only
    // entries under "properties".
    outSet.json = inJson;
}

void addRecordSetRecords(qvRecordCollection& outRecords, const RecordSet& inSet) {
    // Only the first SOA enters the collection; a further one is dropped.
    if (inSet.type == kSOA && outRecords.countRecords(kSOA, 0) != 0) {
        QV_ASSERT_TEXT("false");
        return;
    }
    const Json theData = inSet.recordData();
    // A value that has no text form is left out alone; the set's other values are still added.
    // Records carry the set's type, so those of an alias set appear as ALIAS.
    const auto add = [&](const Json& inValue, std::int32_t inPosition) {
        const std::optional<std::string> theText = recordDataToText(inSet.type, inValue, inSet.kind);
        if (!theText) return;
        const qvResourceRecord theRecord(nullptr, inSet.name, inSet.ttl, static_cast<std::int32_t>(inSet.type), *theText);
        outRecords.addRecord(theRecord, inPosition, kAnswerSection);
    };
    if (theData.is_array()) {
        for (const Json& theValue : theData) add(theValue, -1);
        return;
    }
    // Single-valued data arrives as one object and is added once, the SOA at position 0.
    add(theData, inSet.type == kSOA ? 0 : -1);
}

void parseRecordSets(const nlohmann::json& inList, qvRecordCollection& outRecords) {
    readEachSet(inList, [&](RecordSet&& inSet) { addRecordSetRecords(outRecords, inSet); });
}

void parseRecordSetMap(const nlohmann::json& inList, RecordSetMap& outMap) {
    readEachSet(inList, [&](RecordSet&& inSet) {
        // Names are keyed in lower case together with the set type, so "WWW" and "www" of type A
        // collide and the first one stays, while an ALIAS and a TXT set of one name live side by
        // side.
        RecordSetKey theKey(qvStringUtils::toLower(inSet.name), inSet.type);
        if (outMap.count(theKey) != 0) {
            QV_ASSERT_TEXT("map.find(key) == map.end()");
            QV_ASSERT_TEXT("result.second");
            return;
        }
        outMap.emplace(std::move(theKey), std::move(inSet));
    });
}

// ---- editing -------------------------------------------------------------------------------

nlohmann::json RecordSet::recordData() const {
    // The key follows type, not kind.baseType, so an alias set yields its target and not the
    // member of its underlying type.
    const std::string theKey = valueMember(kind, type);
    const Json& theProperties = properties();
    if (theProperties.is_object())
        if (const auto theData = theProperties.find(theKey); theData != theProperties.end()) return *theData;
    // Absent data comes back as an empty value of the right shape, so callers can iterate or
    // convert it without a null check.
    return isSingleValuedType(type) ? Json::object() : Json::array();
}

// Only the JSON is built here. kind must be set beforehand, because it picks the TTL member's
// spelling and the data member.
void RecordSet::initFromRecord(const qvResourceRecord& inRecord) {
    json = Json::object();
    json["name"] = inRecord.name().empty() ? std::string("@") : inRecord.name();
    json["location"] = "global";
    json["tags"] = Json::object();
    Json theProperties = Json::object();
    // A record without a TTL gets "3600", as text like any other TTL here.
    theProperties[ttlMember(kind)] = inRecord.ttl().empty() ? std::string("3600") : inRecord.ttl();
    if (const std::optional<std::string> theKey = recordDataKey(kind.isPrivate != 0, kind.baseType))
        theProperties[*theKey] =
            isSingleValuedType(static_cast<std::uint32_t>(inRecord.type())) ? Json::object() : Json::array();
    json["properties"] = std::move(theProperties);
    isModified = true;
}

void RecordSet::setTTL(const std::string& inTTL) {
    // The kind picks the spelling, so the existing member is overwritten instead of a second one
    // appearing in the other case. A missing "properties" object is created by operator[].
    json["properties"][ttlMember(kind)] = inTTL;
    isModified = true;
}

void RecordSet::setRecordData(nlohmann::json inValue) {
    const std::string theKey = valueMember(kind, type);
    json["properties"][theKey] = std::move(inValue);
    isModified = true;
}

void RecordSet::appendRecordData(nlohmann::json inValue) {
    const std::string theKey = valueMember(kind, type);
    Json& theData = json["properties"][theKey];
    // operator[] yields null for a member that was missing. Data that is an object would make
    // push_back throw, which is why single-valued types go through setRecordData.
    if (theData.is_null()) theData = Json::array();
    theData.push_back(std::move(inValue));
    isModified = true;
}

void RecordSet::addRecord(const qvResourceRecord& inRecord, const std::string& inZoneName) {
    isModified = true;
    Json theValue = recordToRecordData(inZoneName, inRecord, kind.isPrivate != 0);
    // A second CNAME replaces the first, whereas a second A value joins the array.
    if (isSingleValuedType(static_cast<std::uint32_t>(inRecord.type())))
        setRecordData(std::move(theValue));
    else
        appendRecordData(std::move(theValue));
}

// Values are compared as record text, not as JSON, so both sides have the same form. A
// single-valued set is only flagged empty and keeps its JSON; a multi-valued one gets its array
// rebuilt without the matches.
void RecordSet::removeRecord(const qvResourceRecord& inRecord, const std::string& inZoneName) {
    const std::uint32_t theType = static_cast<std::uint32_t>(inRecord.type());
    if (isSingleValuedType(theType)) {
        // A CNAME or ALIAS delete that names other data must not take the set's one value
        // with it; the SOA is never matched, its deletion is refused later as a whole.
        if (theType != kSOA) {
            const std::optional<std::string> theText = recordDataToText(theType, recordData(), kind);
            // Data that has no text form cannot be matched, so the set stays as it is.
            if (!theText || !equalRecordData(inZoneName, inRecord.type(), *theText, inRecord.data(), false)) return;
        }
        isEmpty = true;
        isModified = true;
        return;
    }
    const Json theData = recordData();
    Json theKept = Json::array();
    forEachValue(theData, [&](const Json& theValue) {
        const std::optional<std::string> theText = recordDataToText(theType, theValue, kind);
        // Every equal value is dropped, duplicates too; one that cannot be turned into text is
        // kept. Removing one of two different values leaves an array of one, and removing the
        // other leaves [] and sets isEmpty.
        if (theText && equalRecordData(inZoneName, inRecord.type(), *theText, inRecord.data(), false)) {
            isModified = true;
            return;
        }
        theKept.push_back(theValue);
    });
    // This test has to come before setRecordData, which raises isModified itself and would make
    // the condition always true.
    if (isModified) isEmpty = theKept.empty();
    setRecordData(std::move(theKept));
}

}  // namespace azure::json
