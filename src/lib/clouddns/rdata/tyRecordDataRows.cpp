// The rows of the record data classes made of fixed fields, and the walks over them: how each
// class cuts its two texts, how many fields it needs, its fields in order with the reasons of
// their numbers, and the value rules of the classes that have some.

#include "clouddns/rdata/tyFieldData.h"
#include "clouddns/rdata/tyFieldSplit.h"
#include "clouddns/rdata/tyKeyData.h"
#include "clouddns/rdata/tyNameTargetData.h"
#include "clouddns/rdata/tyServiceBindingData.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <type_traits>
#include <utility>

namespace ty::rdata {

namespace {

using fields::FieldList;

constexpr char kTab = '\t';
constexpr char kBlank = ' ';

// How a text is cut into fields.
enum class Split : std::uint8_t {
    kWhole,    // the whole text is the one field
    kLimited,  // at the first separators only, as many as the row has fields; the last keeps the rest
    kEvery,    // at every separator; the empty text gives no field
    kAll,      // at every separator; the empty text is one empty field
    kWords,    // runs of characters other than white space
};

// One field of a row: its kind, the member of the field struct that holds it (the one of its
// kind's type), and for a number the reason it fails with.
template <typename Fields>
struct Field {
    FieldKind kind;
    std::uint8_t Fields::*u8 = nullptr;
    std::uint16_t Fields::*u16 = nullptr;
    std::string Fields::*text = nullptr;
    DnsName Fields::*name = nullptr;
    std::vector<std::string> Fields::*list = nullptr;
    const char* reason = nullptr;
};

template <typename Fields>
constexpr Field<Fields> number(std::uint8_t Fields::*inMember, const char* inReason) {
    return {FieldKind::kUInt8, inMember, nullptr, nullptr, nullptr, nullptr, inReason};
}
template <typename Fields>
constexpr Field<Fields> number(std::uint16_t Fields::*inMember, const char* inReason) {
    return {FieldKind::kUInt16, nullptr, inMember, nullptr, nullptr, nullptr, inReason};
}
template <typename Fields>
constexpr Field<Fields> text(FieldKind inKind, std::string Fields::*inMember) {
    return {inKind, nullptr, nullptr, inMember, nullptr, nullptr, nullptr};
}
template <typename Fields>
constexpr Field<Fields> name(FieldKind inKind, DnsName Fields::*inMember) {
    return {inKind, nullptr, nullptr, nullptr, inMember, nullptr, nullptr};
}
template <typename Fields>
constexpr Field<Fields> params(std::vector<std::string> Fields::*inMember) {
    return {FieldKind::kParams, nullptr, nullptr, nullptr, nullptr, inMember, nullptr};
}

template <typename Fields>
struct Row {
    Split textSplit;     // a data text, at TABs
    Split route53Split;  // a Route 53 value, at blanks
    // The field-count reason up to the count. A row that ends in parameters needs all fields
    // but that one; any other row exactly its fields, except that a Route 53 value may hold more
    // when route53TakesFirst (they are ignored).
    const char* countReason;
    bool route53TakesFirst;
    // Rules on the values, checked once the numbers and texts are read; throws the class's error.
    void (*check)(const Fields&);
    std::array<Field<Fields>, FieldValues::kMost> fields;
    std::size_t count;
};

template <typename Fields, typename... Fs>
constexpr Row<Fields> row(Split inTextSplit, Split inRoute53Split, const char* inCountReason, bool inRoute53TakesFirst,
                          void (*inCheck)(const Fields&), Fs... inFields) {
    return {inTextSplit, inRoute53Split, inCountReason, inRoute53TakesFirst, inCheck, {inFields...}, sizeof...(Fs)};
}

template <typename Fields>
[[noreturn]] void fail(std::string_view inReason) {
    using Error = typename Fields::Error;
    if constexpr (std::is_same_v<Error, NoParsingError>) {
        qvThrowInternalError(__FILE__, __LINE__, "a row without a parsing error cannot fail");
    } else {
        throw Error(inReason);
    }
}

// ---- The rows -------------------------------------------------------------------------------

constexpr const char* kAlgorithmReason =
    "Algorithm and digest type field must be an unsigned decimal integer between 0 and 255";
constexpr const char* kTLSANumberReason =
    "The fields Certificate usage, Selector and Matching in TLSA record must be an unsigned integer between 0 and 255";
constexpr const char* kNAPTRNumberReason =
    "Order & Preference fields in NAPTR record must be an unsigned integer between 0 and 65535";
constexpr const char* kServiceBindingCountReason =
    "SVBC Record data must contain at least priority and target name fields but only";

void checkCAA(const CAAFields& inFields) {
    if (inFields.tag.empty()) fail<CAAFields>("Tag field in CAA record must at least be of length 1");
}

void checkSSHFP(const SSHFPFields& inFields) {
    if (inFields.algorithm < 1 || inFields.algorithm > 6 || inFields.algorithm == 5) {
        fail<SSHFPFields>("Algorithm field must be one of predefined values ranging from 1 to 4 or 6");
    }
    if (inFields.fingerprintType != 1 && inFields.fingerprintType != 2) {
        fail<SSHFPFields>("Fingerprint type field must be one of predefined values 1(SHA-1) or 2(SHA-256)");
    }
}

bool isTLSAValue(std::uint8_t inValue) { return inValue <= 3 || inValue == 255; }

void checkTLSA(const TLSAFields& inFields) {
    if (!isTLSAValue(inFields.certificateUsage) || !isTLSAValue(inFields.selector) ||
        !isTLSAValue(inFields.matchingType)) {
        fail<TLSAFields>("The fields Certificate usage, Selector and Matching type must be an integer within the range "
                         "0 to 3 or 255");
    }
}

// The row of each field struct; a struct without one has no fields to walk.
template <typename Fields>
constexpr Row<Fields> kRow{};

template <>
constexpr Row<CAAFields> kRow<CAAFields> =
    row<CAAFields>(Split::kLimited, Split::kLimited, "Record data must contain flag, tag and value fields but ", false,
                   &checkCAA,
                   number(&CAAFields::flags, "Flag field in CAA record must be an unsigned integer between 0 and 255"),
                   text(FieldKind::kTag, &CAAFields::tag), text(FieldKind::kQuotedValue, &CAAFields::value));

template <>
constexpr Row<DSFields> kRow<DSFields> = row<DSFields>(
    Split::kAll, Split::kAll, "Record data must contain key tag, algorithm, digest type and digest fields but ", false,
    nullptr, number(&DSFields::keyTag, "Key tag field in DS record must be an unsigned integer between 0 and 65535"),
    number(&DSFields::algorithm, kAlgorithmReason), number(&DSFields::digestType, kAlgorithmReason),
    text(FieldKind::kText, &DSFields::digest));

template <>
constexpr Row<SSHFPFields> kRow<SSHFPFields> = row<SSHFPFields>(
    Split::kAll, Split::kAll, "Record data must contain algorithm, fingerprint type and fingerprint fields but ", false,
    &checkSSHFP, number(&SSHFPFields::algorithm, kAlgorithmReason),
    number(&SSHFPFields::fingerprintType, kAlgorithmReason), text(FieldKind::kText, &SSHFPFields::fingerprint));

template <>
constexpr Row<TLSAFields> kRow<TLSAFields> = row<TLSAFields>(
    Split::kAll, Split::kAll,
    "Record data must contain Certificate usage, Selector, Matching type and Certificate association data but ", false,
    &checkTLSA, number(&TLSAFields::certificateUsage, kTLSANumberReason),
    number(&TLSAFields::selector, kTLSANumberReason), number(&TLSAFields::matchingType, kTLSANumberReason),
    text(FieldKind::kText, &TLSAFields::certificateAssociationData));

template <>
constexpr Row<CNAMEFields> kRow<CNAMEFields> =
    row<CNAMEFields>(Split::kWhole, Split::kWhole, "", false, nullptr, name(FieldKind::kName, &CNAMEFields::target));

template <>
constexpr Row<NSFields> kRow<NSFields> =
    row<NSFields>(Split::kWhole, Split::kWhole, "", false, nullptr, name(FieldKind::kName, &NSFields::nameServer));

template <>
constexpr Row<MXFields> kRow<MXFields> = row<MXFields>(
    Split::kLimited, Split::kWords, "Record data must contain preference and exchange fields but ", false, nullptr,
    number(&MXFields::preference, "Preference data field must be a positive 16-bit integer"),
    name(FieldKind::kName, &MXFields::exchange));

template <>
constexpr Row<SRVFields> kRow<SRVFields> = row<SRVFields>(
    Split::kLimited, Split::kWords, "Record data must contain priority, weight, port and target fields but ", false,
    nullptr, number(&SRVFields::priority, "Priority data field must be a positive 16-bit integer"),
    number(&SRVFields::weight, "Weight data field must be a positive 16-bit integer"),
    number(&SRVFields::port, "Port data field must be a positive 16-bit integer"),
    name(FieldKind::kName, &SRVFields::target));

template <>
constexpr Row<NAPTRFields> kRow<NAPTRFields> = row<NAPTRFields>(
    Split::kEvery, Split::kEvery,
    "Record data must contain Order, Preference, Flags, Service, Regexp and Replacement fields but ", true, nullptr,
    number(&NAPTRFields::order, kNAPTRNumberReason), number(&NAPTRFields::preference, kNAPTRNumberReason),
    text(FieldKind::kString, &NAPTRFields::flags), text(FieldKind::kString, &NAPTRFields::service),
    text(FieldKind::kString, &NAPTRFields::regexp), text(FieldKind::kReplacement, &NAPTRFields::replacement));

// The reasons name the type "SVBC" for both classes, as the central server has always shown it.
template <>
constexpr Row<SVCBFields> kRow<SVCBFields> = row<SVCBFields>(
    Split::kAll, Split::kAll, kServiceBindingCountReason, false, nullptr,
    number(&SVCBFields::priority, "Priority field in SVBC record must be an unsigned integer between 0 and 65535"),
    name(FieldKind::kTarget, &SVCBFields::targetName), params(&SVCBFields::params));

template <>
constexpr Row<HTTPSFields> kRow<HTTPSFields> = row<HTTPSFields>(
    Split::kAll, Split::kAll, kServiceBindingCountReason, false, nullptr,
    number(&HTTPSFields::priority, "Priority field in HTTPS record must be an unsigned integer between 0 and 65535"),
    name(FieldKind::kTarget, &HTTPSFields::targetName), params(&HTTPSFields::params));

// ---- What the kinds do --------------------------------------------------------------------

FieldList split(std::string_view inText, Split inSplit, char inSeparator, std::size_t inCount) {
    switch (inSplit) {
        case Split::kWhole: break;
        case Split::kLimited: return fields::splitLimited(inText, inSeparator, static_cast<int>(inCount) - 1);
        case Split::kEvery: return fields::splitEvery(inText, inSeparator);
        case Split::kAll: return fields::splitAll(inText, inSeparator);
        case Split::kWords: return fields::splitWords(inText);
    }
    return FieldList{inText};
}

// A Route 53 name is absolute whether or not it ends with a dot, and inside the zone it is held
// relative to the origin, as the data text of the zone's records holds it.
DnsName zoneName(std::string_view inText, const DnsName& inOrigin) {
    return DnsName::qualified(inText, DnsName::root()).relativeTo(inOrigin);
}

// Whether an odd run of backslashes stands before the character at inPos.
bool isEscaped(std::string_view inText, std::size_t inPos) {
    std::size_t theRun = 0;
    while (theRun < inPos && inText[inPos - theRun - 1] == '\\') ++theRun;
    return theRun % 2 == 1;
}

// Only a replacement below the apex loses the origin: the apex, the root and names elsewhere
// keep the form Route 53 holds.
void relativizeReplacement(std::string& ioText, const DnsName& inOrigin) {
    if (inOrigin.getLabels().empty()) return;
    const std::string theSuffix = "." + inOrigin.toString();
    if (ioText.size() <= theSuffix.size() ||
        !qvStringUtils::equalStringNoCase(std::string_view(ioText).substr(ioText.size() - theSuffix.size()), theSuffix))
        return;
    const std::size_t theCut = ioText.size() - theSuffix.size();
    if (isEscaped(ioText, theCut)) return;
    ioText.resize(theCut);
}

// Calls inVisit with each field of the row in turn, as a compile-time constant, so that each
// class's walk comes out as the straight code of its fields.
template <typename Fields, typename Visit>
void forEachField(Visit&& inVisit) {
    static_assert(kRow<Fields>.count > 0, "a field struct without a row");
    [&]<std::size_t... kIndex>(std::index_sequence<kIndex...>) {
        (inVisit(std::integral_constant<std::size_t, kIndex>{}), ...);
    }(std::make_index_sequence<kRow<Fields>.count>{});
}

// The fields of a text in the row's order; inOrigin is null for a data text and the zone
// origin for a Route 53 value. Numbers are read first, in field order, then the texts and the
// value rules, and the names last, so that a bad label fails with the name's own error only
// when everything else is right.
template <typename Fields>
Fields read(std::span<const std::string_view> inFields, const DnsName* inOrigin) {
    constexpr const Row<Fields>& theRow = kRow<Fields>;
    constexpr bool theOpen = theRow.fields[theRow.count - 1].kind == FieldKind::kParams;
    std::size_t theCount = inFields.size();
    if (theRow.route53TakesFirst && inOrigin && theCount > theRow.count) theCount = theRow.count;
    if (theOpen ? theCount < theRow.count - 1 : theCount != theRow.count) {
        fail<Fields>(fieldCountReason(theRow.countReason, theCount));
    }
    Fields theFields;
    forEachField<Fields>([&](auto i) {
        constexpr Field<Fields> f = theRow.fields[i];
        if constexpr (f.kind == FieldKind::kUInt8) {
            if (!fields::readUInt8(inFields[i], theFields.*f.u8)) fail<Fields>(f.reason);
        } else if constexpr (f.kind == FieldKind::kUInt16) {
            if (!fields::readUInt16(inFields[i], theFields.*f.u16)) fail<Fields>(f.reason);
        }
    });
    forEachField<Fields>([&](auto i) {
        constexpr Field<Fields> f = theRow.fields[i];
        if constexpr (f.kind == FieldKind::kText || f.kind == FieldKind::kTag || f.kind == FieldKind::kReplacement) {
            (theFields.*f.text).assign(inFields[i]);
        } else if constexpr (f.kind == FieldKind::kQuotedValue) {
            theFields.*f.text = qvStringUtils::quoteString(inFields[i]);
        } else if constexpr (f.kind == FieldKind::kString) {
            if (inOrigin)
                theFields.*f.text = qvStringUtils::unquoteString(inFields[i]);
            else
                (theFields.*f.text).assign(inFields[i]);
        } else if constexpr (f.kind == FieldKind::kParams) {
            (theFields.*f.list).assign(inFields.begin() + i, inFields.begin() + theCount);
        }
    });
    if constexpr (theRow.check != nullptr) theRow.check(theFields);
    forEachField<Fields>([&](auto i) {
        constexpr Field<Fields> f = theRow.fields[i];
        if constexpr (f.kind == FieldKind::kName) {
            theFields.*f.name = inOrigin ? zoneName(inFields[i], *inOrigin) : DnsName(inFields[i]);
        } else if constexpr (f.kind == FieldKind::kTarget) {
            theFields.*f.name = DnsName(inFields[i]);
        } else if constexpr (f.kind == FieldKind::kReplacement) {
            if (inOrigin) relativizeReplacement(theFields.*f.text, *inOrigin);
        }
    });
    return theFields;
}

// A text that is one field as a whole needs no list of fields.
template <typename Fields>
Fields readSplit(std::string_view inText, Split inSplit, char inSeparator, const DnsName* inOrigin) {
    if (inSplit == Split::kWhole) return read<Fields>(std::span<const std::string_view>(&inText, 1), inOrigin);
    return read<Fields>(split(inText, inSplit, inSeparator, kRow<Fields>.count), inOrigin);
}

}  // namespace

template <typename Fields>
Fields FieldRowWalk<Fields>::fromFields(std::span<const std::string_view> inFields) {
    return read<Fields>(inFields, nullptr);
}

template <typename Fields>
Fields FieldRowWalk<Fields>::fromText(std::string_view inText) {
    return readSplit<Fields>(inText, kRow<Fields>.textSplit, kTab, nullptr);
}

template <typename Fields>
Fields FieldRowWalk<Fields>::fromRoute53(std::string_view inValue, const DnsName& inOrigin) {
    return readSplit<Fields>(inValue, kRow<Fields>.route53Split, kBlank, &inOrigin);
}

template <typename Fields>
bool FieldRowWalk<Fields>::equal(const Fields& inLeft, const Fields& inRight) {
    bool theSame = true;
    forEachField<Fields>([&](auto i) {
        constexpr Field<Fields> f = kRow<Fields>.fields[i];
        if (!theSame) return;
        if constexpr (f.kind == FieldKind::kUInt8) {
            theSame = inLeft.*f.u8 == inRight.*f.u8;
        } else if constexpr (f.kind == FieldKind::kUInt16) {
            theSame = inLeft.*f.u16 == inRight.*f.u16;
        } else if constexpr (f.kind == FieldKind::kName || f.kind == FieldKind::kTarget) {
            theSame = inLeft.*f.name == inRight.*f.name;
        } else if constexpr (f.kind == FieldKind::kTag) {
            theSame = qvStringUtils::equalStringNoCase(inLeft.*f.text, inRight.*f.text);
        } else if constexpr (f.kind == FieldKind::kParams) {
            theSame = inLeft.*f.list == inRight.*f.list;
        } else {
            theSame = inLeft.*f.text == inRight.*f.text;
        }
    });
    return theSame;
}

template <typename Fields>
FieldValues FieldRowWalk<Fields>::values(const Fields& inFields) {
    FieldValues theValues;
    forEachField<Fields>([&](auto i) {
        constexpr Field<Fields> f = kRow<Fields>.fields[i];
        if constexpr (f.kind == FieldKind::kUInt8) {
            theValues.push({f.kind, inFields.*f.u8, nullptr, nullptr, nullptr});
        } else if constexpr (f.kind == FieldKind::kUInt16) {
            theValues.push({f.kind, inFields.*f.u16, nullptr, nullptr, nullptr});
        } else if constexpr (f.kind == FieldKind::kName || f.kind == FieldKind::kTarget) {
            theValues.push({f.kind, 0, nullptr, &(inFields.*f.name), nullptr});
        } else if constexpr (f.kind == FieldKind::kParams) {
            theValues.push({f.kind, 0, nullptr, nullptr, &(inFields.*f.list)});
        } else {
            theValues.push({f.kind, 0, &(inFields.*f.text), nullptr, nullptr});
        }
    });
    return theValues;
}

template struct FieldRowWalk<CAAFields>;
template struct FieldRowWalk<DSFields>;
template struct FieldRowWalk<SSHFPFields>;
template struct FieldRowWalk<TLSAFields>;
template struct FieldRowWalk<CNAMEFields>;
template struct FieldRowWalk<NSFields>;
template struct FieldRowWalk<MXFields>;
template struct FieldRowWalk<SRVFields>;
template struct FieldRowWalk<NAPTRFields>;
template struct FieldRowWalk<SVCBFields>;
template struct FieldRowWalk<HTTPSFields>;

// ---- What a class has of its own --------------------------------------------------------------

CAAData::CAAData(std::uint8_t inFlags, std::string inTag, std::string inValue)
    : FieldData(CAAFields{inFlags, std::move(inTag), std::move(inValue)}) {
    QV_VERIFY(qvStringUtils::isQuotedString(getValue()));
}

std::string joinParams(const std::vector<std::string>& inParams, std::string_view inSeparator) {
    std::size_t theSize = 0;
    for (const std::string& theParam : inParams) theSize += inSeparator.size() + theParam.size();
    std::string theText;
    theText.reserve(theSize);
    for (const std::string& theParam : inParams) {
        theText += inSeparator;
        theText += theParam;
    }
    return theText;
}

}  // namespace ty::rdata
