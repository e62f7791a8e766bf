#include "clouddns/rdata/tyNameTargetData.h"

#include "clouddns/rdata/tyFieldSplit.h"
#include "foundation/qvStringUtils.h"

namespace ty::rdata {

namespace {

using fields::FieldList;

constexpr char kTab = '\t';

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

MXData makeMX(const FieldList& inFields, bool inFromRoute53, const DnsName& inOrigin) {
    if (inFields.size() != 2) {
        throw MXParsingError(fieldCountReason("Record data must contain preference and exchange fields but ",
                                              inFields.size()));
    }
    std::uint16_t thePreference = 0;
    if (!fields::readUInt16(inFields[0], thePreference)) {
        throw MXParsingError("Preference data field must be a positive 16-bit integer");
    }
    return MXData(thePreference, inFromRoute53 ? zoneName(inFields[1], inOrigin) : DnsName(inFields[1]));
}

SRVData makeSRV(const FieldList& inFields, bool inFromRoute53, const DnsName& inOrigin) {
    if (inFields.size() != 4) {
        throw SRVParsingError(fieldCountReason(
            "Record data must contain priority, weight, port and target fields but ", inFields.size()));
    }
    static constexpr const char* kNames[3] = {"Priority", "Weight", "Port"};
    std::uint16_t theNumbers[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (!fields::readUInt16(inFields[i], theNumbers[i])) {
            throw SRVParsingError(std::string(kNames[i]) + " data field must be a positive 16-bit integer");
        }
    }
    return SRVData(theNumbers[0], theNumbers[1], theNumbers[2],
                   inFromRoute53 ? zoneName(inFields[3], inOrigin) : DnsName(inFields[3]));
}

}  // namespace

CNAMEData CNAMEData::fromRoute53Value(std::string_view inValue, const DnsName& inOrigin) {
    return CNAMEData(zoneName(inValue, inOrigin));
}

bool CNAMEData::equals(const RData& inOther) const {
    const auto* theOther = dynamic_cast<const CNAMEData*>(&inOther);
    return theOther && _target == theOther->_target;
}

NSData NSData::fromRoute53Value(std::string_view inValue, const DnsName& inOrigin) {
    return NSData(zoneName(inValue, inOrigin));
}

bool NSData::equals(const RData& inOther) const {
    const auto* theOther = dynamic_cast<const NSData*>(&inOther);
    return theOther && _nameServer == theOther->_nameServer;
}

MXData::MXData(std::string_view inText) : MXData(makeMX(fields::splitLimited(inText, kTab, 1), false, DnsName())) {}

MXData MXData::fromRoute53Value(std::string_view inValue, const DnsName& inOrigin) {
    return makeMX(fields::splitWords(inValue), true, inOrigin);
}

bool MXData::equals(const RData& inOther) const {
    const auto* theOther = dynamic_cast<const MXData*>(&inOther);
    return theOther && _preference == theOther->_preference && _exchange == theOther->_exchange;
}

SRVData::SRVData(std::string_view inText)
    : SRVData(makeSRV(fields::splitLimited(inText, kTab, 3), false, DnsName())) {}

SRVData SRVData::fromRoute53Value(std::string_view inValue, const DnsName& inOrigin) {
    return makeSRV(fields::splitWords(inValue), true, inOrigin);
}

bool SRVData::equals(const RData& inOther) const {
    const auto* theOther = dynamic_cast<const SRVData*>(&inOther);
    return theOther && _priority == theOther->_priority && _weight == theOther->_weight &&
           _port == theOther->_port && _target == theOther->_target;
}

NAPTRData::NAPTRData(std::span<const std::string_view> inFields) : _order(0), _preference(0) {
    if (inFields.size() != 6) {
        throw NAPTRParsingError(fieldCountReason(
            "Record data must contain Order, Preference, Flags, Service, Regexp and Replacement fields but ",
            inFields.size()));
    }
    if (!fields::readUInt16(inFields[0], _order) || !fields::readUInt16(inFields[1], _preference)) {
        throw NAPTRParsingError("Order & Preference fields in NAPTR record must be an unsigned integer between 0 and 65535");
    }
    _flags.assign(inFields[2]);
    _service.assign(inFields[3]);
    _regexp.assign(inFields[4]);
    _replacement.assign(inFields[5]);
}

NAPTRData::NAPTRData(const std::vector<std::string>& inFields)
    : NAPTRData(FieldList(inFields.begin(), inFields.end())) {}

NAPTRData::NAPTRData(std::string_view inText) : NAPTRData(fields::splitEvery(inText, kTab)) {}

NAPTRData NAPTRData::fromRoute53Value(std::string_view inValue) {
    const FieldList theFields = fields::splitEvery(inValue, ' ');
    if (theFields.size() < 6) return NAPTRData(std::span<const std::string_view>(theFields));
    const std::string theFlags = qvStringUtils::unquoteString(theFields[2]);
    const std::string theService = qvStringUtils::unquoteString(theFields[3]);
    const std::string theRegexp = qvStringUtils::unquoteString(theFields[4]);
    const std::string_view theList[6] = {theFields[0], theFields[1], theFlags, theService, theRegexp, theFields[5]};
    return NAPTRData(std::span<const std::string_view>(theList));
}

NAPTRData NAPTRData::fromRoute53Value(std::string_view inValue, const DnsName& inOrigin) {
    NAPTRData theData = fromRoute53Value(inValue);
    if (inOrigin.getLabels().empty()) return theData;
    // Only a name below the apex loses the origin: the apex, the root and names elsewhere keep
    // the form Route 53 holds.
    const std::string theSuffix = "." + inOrigin.toString();
    const std::string& theText = theData._replacement;
    if (theText.size() <= theSuffix.size() ||
        !qvStringUtils::equalStringNoCase(std::string_view(theText).substr(theText.size() - theSuffix.size()), theSuffix))
        return theData;
    const std::size_t theCut = theText.size() - theSuffix.size();
    if (isEscaped(theText, theCut)) return theData;
    theData._replacement.resize(theCut);
    return theData;
}

bool NAPTRData::equals(const RData& inOther) const {
    const auto* theOther = dynamic_cast<const NAPTRData*>(&inOther);
    return theOther && _order == theOther->_order && _preference == theOther->_preference &&
           _flags == theOther->_flags && _service == theOther->_service && _regexp == theOther->_regexp &&
           _replacement == theOther->_replacement;
}

}  // namespace ty::rdata
