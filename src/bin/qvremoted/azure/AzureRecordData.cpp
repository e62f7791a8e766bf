// One Azure record value to record data text and back: one row per record type.
#include "azure/AzureJson.h"

#include "clouddns/rdata/tyTextData.h"
#include "dns/qvRecordTypes.h"
#include "dns/qvResourceRecord.h"
#include "foundation/qvStringSplit.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

namespace azure::json {

namespace {

using Json = nlohmann::json;
using Text = std::optional<std::string>;

constexpr char kTab = '\t';

// Only a missing member gives the empty string. A member that is not a string, null included, or a
// value that is not an object makes value() throw.
std::string member(const Json& inValue, const char* inName) { return inValue.value(inName, std::string()); }

std::string join(std::initializer_list<std::string> inFields) {
    std::string theText;
    // A flag instead of a test for empty text, so that an empty first field still gets its TAB: ""
    // and "a" join to TAB plus "a", and the later fields keep their positions.
    bool theFirst = true;
    for (const std::string& theField : inFields) {
        if (!theFirst) theText += kTab;
        theText += theField;
        theFirst = false;
    }
    return theText;
}

// A, AAAA and PTR values hold one member; its name is not looked at.
Text firstMemberText(std::uint32_t, const Json& inValue, const RecordSetKind&) {
    // Only an empty object or array counts as no record. A bare JSON string acts as its own first
    // element and is returned as it is.
    if ((inValue.is_object() || inValue.is_array()) && inValue.empty()) return std::nullopt;
    return inValue.begin()->get<std::string>();
}

Text nsText(std::uint32_t, const Json& inValue, const RecordSetKind&) {
    if (!inValue.is_object() || !inValue.contains("nsdname")) return std::nullopt;
    return toAbsoluteName(inValue.at("nsdname").get<std::string>());
}

// A missing "cname" is read as an empty name and still yields a text, where nsText yields none for
// a missing "nsdname".
Text cnameText(std::uint32_t, const Json& inValue, const RecordSetKind&) { return toAbsoluteName(member(inValue, "cname")); }

Text soaText(std::uint32_t, const Json& inValue, const RecordSetKind& inKind) {
    // JSON member names are case-sensitive and the two zone kinds spell this one differently;
    // soaValue makes the same choice when writing.
    const std::string theMinimum = getUIntText(inValue, inKind.isPrivate ? "minimumTtl" : "minimumTTL");
    const std::string theExpire = getUIntText(inValue, "expireTime");
    const std::string theRetry = getUIntText(inValue, "retryTime");
    const std::string theRefresh = getUIntText(inValue, "refreshTime");
    const std::string theSerial = getUIntText(inValue, "serialNumber");
    const std::string theEmail = member(inValue, "email");
    const std::string theHost = member(inValue, "host");
    // This order is the field numbering soaValue relies on: host is field 0, the minimum is field
    // 6. Numbers that cannot be read stay as empty fields, so the count is seven in any case.
    return join({theHost, theEmail, theSerial, theRefresh, theRetry, theExpire, theMinimum});
}

Text mxText(std::uint32_t, const Json& inValue, const RecordSetKind&) {
    // Both members have to be present, but a preference that is not a number still passes and
    // leaves the first field empty.
    if (!inValue.is_object() || !inValue.contains("exchange") || !inValue.contains("preference")) return std::nullopt;
    const std::string theExchange = inValue.at("exchange").get<std::string>();
    return getUIntText(inValue, "preference") + kTab + toAbsoluteName(theExchange);
}

// Empty strings before the first non-empty one leave no trace: the TAB goes in only once the
// text has something.
Text txtText(std::uint32_t, const Json& inValue, const RecordSetKind&) {
    // The default is an object on purpose: a missing "value" then fails the array test and gives
    // no record, while an empty array gives a record with empty text.
    const Json theStrings = inValue.value("value", Json::object());
    if (!theStrings.is_array()) return std::nullopt;
    std::string theText;
    // The strings "", "a", "", "b" become "a", TAB, TAB, "b": the leading empty string vanishes,
    // the one in the middle keeps its place.
    for (const Json& theString : theStrings) {
        if (!theText.empty()) theText += kTab;
        theText += theString.get<std::string>();
    }
    return theText;
}

Text srvText(std::uint32_t, const Json& inValue, const RecordSetKind&) {
    const std::string theTarget = member(inValue, "target");
    // Missing numbers become empty fields, so the target remains the fourth field, which is where
    // srvValue looks for it.
    return join({getUIntText(inValue, "priority"), getUIntText(inValue, "weight"), getUIntText(inValue, "port"),
                 toAbsoluteName(theTarget)});
}

Text caaText(std::uint32_t, const Json& inValue, const RecordSetKind&) {
    const std::string theValue = member(inValue, "value");
    const std::string theTag = member(inValue, "tag");
    return join({getUIntText(inValue, "flags"), theTag, theValue});
}

// Pairs the type segment of a resource id with the words shown for it. The match is exact,
// including case.
struct AliasLabel {
    const char* resourceType;
    const char* label;
};
constexpr AliasLabel kAliasLabels[] = {
    {"publicIPAddresses", "Public IP address"},
    {"trafficManagerProfiles", "Traffic manager profile"},
    {"frontDoors", "Front door"},
    {"staticWebSites", "Static website"},
};

// What the alias points at, in words: a record set by its name, another resource by its kind.
std::string aliasDescription(const std::string& inBaseName, const std::string& inId) {
    const std::vector<std::string> theParts = qvStringUtils::splitString(inId, '/');
    // Requiring nine parts or more also keeps the size() - 2 below in range. A shorter id gives an
    // empty description, which aliasText still joins as an empty field.
    if (theParts.size() <= 8) return std::string();
    const std::string& theKind = theParts[theParts.size() - 2];
    const std::string& theName = theParts.back();
    // An id ending in "A/www" with the base name "A" gives just "www"; one ending in
    // "publicIPAddresses/ip1" gives "Public IP address: ip1".
    if (theKind == inBaseName) return theName;
    for (const AliasLabel& theLabel : kAliasLabels)
        if (theKind == theLabel.resourceType) return fmt::format("{}: {}", theLabel.label, theName);
    // A kind without a label is shown by its raw segment, so a new resource type needs no change
    // here to be readable.
    return fmt::format("{}: {}", theKind, theName);
}

Text aliasText(std::uint32_t, const Json& inValue, const RecordSetKind& inKind) {
    const std::string theId = member(inValue, "id");
    // The record type passed in is ALIAS itself, so the type the alias stands for has to come from
    // the set's kind.
    const std::string theBase = recordTypeName(static_cast<std::int32_t>(inKind.baseType));
    return join({theBase, aliasDescription(theBase, theId), theId});
}

// ---- record to value -----------------------------------------------------------------------

struct Writing {
    // Both references are borrowed from the arguments of recordToRecordData. The object lives only
    // for that one call, so a writer must not keep it.
    const std::string& zone;
    const qvResourceRecord& record;
    bool isPrivate;

    std::string field(std::uint32_t inIndex) const { return record.getDataField(inIndex, false); }
    std::string qualified(const std::string& inName) const { return qvStringUtils::absoluteName(inName, zone); }
};

// The doubled braces build an object: the inner pair starts with a string, so the JSON library
// takes it as a member name and its value.
Json addressValue(const char* inMember, const Writing& inWriting) { return {{inMember, inWriting.record.data()}}; }

Json aValue(const Writing& inWriting) { return addressValue("ipv4Address", inWriting); }
Json aaaaValue(const Writing& inWriting) { return addressValue("ipv6Address", inWriting); }
Json ptrValue(const Writing& inWriting) { return addressValue("ptrdname", inWriting); }
Json nsValue(const Writing& inWriting) { return {{"nsdname", inWriting.qualified(inWriting.record.data())}}; }
Json cnameValue(const Writing& inWriting) { return {{"cname", inWriting.qualified(inWriting.record.data())}}; }

Json soaValue(const Writing& inWriting) {
    // The indexes follow the order in which soaText joins the fields; changing one side means
    // changing the other.
    return {{"host", inWriting.field(0)},
            {"email", inWriting.field(1)},
            {"serialNumber", inWriting.field(2)},
            {"refreshTime", inWriting.field(3)},
            {"retryTime", inWriting.field(4)},
            {"expireTime", inWriting.field(5)},
            {inWriting.isPrivate ? "minimumTtl" : "minimumTTL", inWriting.field(6)}};
}

Json mxValue(const Writing& inWriting) {
    return {{"preference", inWriting.field(0)}, {"exchange", inWriting.qualified(inWriting.field(1))}};
}

Json txtValue(const Writing& inWriting) {
    // TXTData splits the record's text into its strings, and the resulting list becomes a JSON
    // array, the only shape of "value" that txtText accepts.
    return {{"value", ty::rdata::TXTData(inWriting.record.data()).getStrings()}};
}

Json srvValue(const Writing& inWriting) {
    return {{"priority", inWriting.field(0)},
            {"weight", inWriting.field(1)},
            {"port", inWriting.field(2)},
            {"target", inWriting.qualified(inWriting.field(3))}};
}

Json caaValue(const Writing& inWriting) {
    return {{"flags", inWriting.field(0)}, {"tag", inWriting.field(1)}, {"value", inWriting.field(2)}};
}

// toText has to be set in every row, since recordDataToText calls it unchecked. toValue may be
// null for a type that is read but not written, and recordToRecordData tests for that.
struct DataRow {
    std::uint32_t type;
    Text (*toText)(std::uint32_t, const Json&, const RecordSetKind&);
    Json (*toValue)(const Writing&);
};

// A type without a row is neither read nor written. Three types share firstMemberText because each
// value is a single string, but they need writers of their own since the member to write has a
// different name.
constexpr DataRow kDataRows[] = {
    {1, firstMemberText, aValue},      {2, nsText, nsValue},     {5, cnameText, cnameValue},
    {6, soaText, soaValue},            {12, firstMemberText, ptrValue}, {15, mxText, mxValue},
    {16, txtText, txtValue},           {28, firstMemberText, aaaaValue}, {33, srvText, srvValue},
    {105, caaText, caaValue},          {static_cast<std::uint32_t>(kALIASRecord), aliasText, nullptr},
};

// The pointer refers to the constant table, so it stays valid and nobody has to free it. Null
// means the type is not supported.
const DataRow* dataRow(std::uint32_t inType) {
    for (const DataRow& theRow : kDataRows)
        if (theRow.type == inType) return &theRow;
    return nullptr;
}

}  // namespace

// An empty result covers both an unknown type and a value its reader turns down. JSON exceptions
// for a member of the wrong type are not caught here and reach the caller.
std::optional<std::string> recordDataToText(std::uint32_t inType, const nlohmann::json& inValue,
                                            const RecordSetKind& inKind) {
    const DataRow* const theRow = dataRow(inType);
    if (!theRow) return std::nullopt;
    return theRow->toText(inType, inValue, inKind);
}

nlohmann::json recordToRecordData(const std::string& inZoneName, const qvResourceRecord& inRecord, bool inPrivate) {
    const DataRow* const theRow = dataRow(static_cast<std::uint32_t>(inRecord.type()));
    // nullptr turns into a JSON null, which is how the caller recognises a record without a value
    // form.
    if (!theRow || !theRow->toValue) return nullptr;
    return theRow->toValue(Writing{inZoneName, inRecord, inPrivate});
}

std::string getUIntText(const nlohmann::json& inObject, const std::string& inMember) {
    if (!inObject.is_object()) return std::string();
    const auto theMember = inObject.find(inMember);
    if (theMember == inObject.end()) return std::string();
    switch (theMember->type()) {
        case Json::value_t::boolean: return theMember->get<bool>() ? "1" : "0";
        case Json::value_t::number_unsigned:
            // The cast keeps the low 32 bits, so 4294967296 gives "0".
            return std::to_string(static_cast<std::uint32_t>(theMember->get<std::uint64_t>()));
        case Json::value_t::number_integer:
            // The parser uses this type for negative integers; they wrap around, so -1 gives
            // "4294967295".
            return std::to_string(static_cast<std::uint32_t>(theMember->get<std::int64_t>()));
        case Json::value_t::number_float: {
            // Converted through a 64-bit integer, as the integers are, so no value is undefined.
            const double theValue = std::trunc(theMember->get<double>());
            // Written as a negation so that NaN, which fails both comparisons, is rejected too.
            // The bounds lie just inside the signed 64-bit range, which keeps the cast below
            // defined: 3600.9 was cut to 3600 and gives "3600".
            if (!(theValue > -9.2e18 && theValue < 9.2e18)) return std::string();
            return std::to_string(static_cast<std::uint32_t>(static_cast<std::int64_t>(theValue)));
        }
        // Strings end up here as well: the JSON string "300" gives an empty text, not 300.
        default: return std::string();
    }
}

// Names read from Azure pass through the same helper as names being written, but with no zone to
// complete them.
std::string toAbsoluteName(const std::string& inName) { return qvStringUtils::absoluteName(inName, ""); }

}  // namespace azure::json
