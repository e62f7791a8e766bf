#pragma once
// Record data made of a fixed list of fields (CAA, CNAME, DS, HTTPS, MX, NAPTR, NS, SRV, SSHFP,
// SVCB, TLSA). Each class keeps its fields in a plain struct and describes them once, as a row
// of field kinds in tyRecordDataRows.cpp; one reader, one comparison and the writer of each
// serializer walk that row for every class. A class adds only its accessors and the constructor
// from its typed values.
//
// A field kind fixes what the field is in each text: a data text (fields one TAB apart, texts
// unquoted, names as the zone's records hold them) and a Route 53 value (fields one blank apart,
// character-strings quoted, names fully qualified).

#include "clouddns/rdata/tyRData.h"
#include "clouddns/tyDnsName.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ty::rdata {

enum class FieldKind : std::uint8_t {
    kUInt8,   // decimal, 0 to 255
    kUInt16,  // decimal, 0 to 65535
    // A name. Read from a Route 53 value it is taken as fully qualified and held relative to
    // the zone origin when it lies inside the zone.
    kName,
    kTarget,       // a name held as parsed from either text
    kText,         // held as written
    kTag,          // held as written, compared ignoring ASCII letter case
    kQuotedValue,  // held in quotes (quoted when read unquoted); the data text has it unquoted
    // A character-string: unquoted when read from a Route 53 value, quoted into one, unquoted
    // in the data text.
    kString,
    // A text that Route 53 takes as a fully qualified name: completed with the origin there, and
    // read back relative to it when it lies below the apex.
    kReplacement,
    kParams,  // the last kind of a row: every further field, in order
};

// One field as the writers see it: its kind and its value.
struct FieldValue {
    FieldKind kind;
    unsigned number;
    const std::string* text;
    const DnsName* name;
    const std::vector<std::string>* list;
};

// Filled by the walk over a row.
class FieldValues {
public:
    static constexpr std::size_t kMost = 6;

    void push(const FieldValue& inValue) { _values[_count++] = inValue; }
    const FieldValue* begin() const { return _values.data(); }
    const FieldValue* end() const { return _values.data() + _count; }

private:
    std::array<FieldValue, kMost> _values{};
    std::size_t _count = 0;
};

// The fields joined with the separator, each written by inWrite (text, value); the parameters
// of a kParams field each come after a separator of their own.
template <typename Write>
std::string joinFields(const FieldValues& inValues, char inSeparator, Write&& inWrite) {
    std::string theText;
    bool theFirst = true;
    for (const FieldValue& theValue : inValues) {
        if (theValue.kind == FieldKind::kParams) {
            for (const std::string& theParam : *theValue.list) {
                theText += inSeparator;
                theText += theParam;
            }
            continue;
        }
        if (!theFirst) theText += inSeparator;
        theFirst = false;
        inWrite(theText, theValue);
    }
    return theText;
}

// The walks over the row of one field struct; instantiated for each in tyRecordDataRows.cpp.
// The readers throw the struct's Error (or a name's own error), and nothing is built.
template <typename Fields>
struct FieldRowWalk {
    static Fields fromFields(std::span<const std::string_view> inFields);
    static Fields fromText(std::string_view inText);
    static Fields fromRoute53(std::string_view inValue, const DnsName& inOrigin);
    static bool equal(const Fields& inLeft, const Fields& inRight);
    static FieldValues values(const Fields& inFields);
};

template <typename Self, typename Fields>
class FieldData : public RData {
public:
    // The fields as the row reads them; a data text is cut at TABs as the row says.
    explicit FieldData(std::span<const std::string_view> inFields) : _fields(Walk::fromFields(inFields)) {}
    explicit FieldData(const std::vector<std::string>& inFields)
        : FieldData(std::vector<std::string_view>(inFields.begin(), inFields.end())) {}
    explicit FieldData(std::string_view inText) : _fields(Walk::fromText(inText)) {}
    // A Route 53 value, cut at blanks as the row says. Without an origin, names are held fully
    // qualified.
    static Self fromRoute53Value(std::string_view inValue) { return Self(Route53Value{inValue, DnsName::root()}); }
    static Self fromRoute53Value(std::string_view inValue, const DnsName& inOrigin) {
        return Self(Route53Value{inValue, inOrigin});
    }

    const Fields& fields() const { return _fields; }
    FieldValues values() const { return Walk::values(_fields); }

    Aws::Route53::Model::ResourceRecord serializeAws(const serializer::AwsSerializer& inSerializer) const override {
        return inSerializer.serialize(static_cast<const Self&>(*this));
    }
    std::string serializeText(const serializer::TextSerializer& inSerializer) const override {
        return inSerializer.serialize(static_cast<const Self&>(*this));
    }
    std::string toString() const override { return rootText(*this); }
    bool equals(const RData& inOther) const override {
        const auto* theOther = dynamic_cast<const Self*>(&inOther);
        return theOther && Walk::equal(_fields, theOther->fields());
    }

protected:
    struct Route53Value {
        std::string_view value;
        const DnsName& origin;
    };

    explicit FieldData(Fields&& inFields) : _fields(std::move(inFields)) {}
    explicit FieldData(const Route53Value& inValue) : _fields(Walk::fromRoute53(inValue.value, inValue.origin)) {}

private:
    using Walk = FieldRowWalk<Fields>;

    Fields _fields;
};

// Each parameter preceded by the separator; empty without parameters.
std::string joinParams(const std::vector<std::string>& inParams, std::string_view inSeparator);

}  // namespace ty::rdata
