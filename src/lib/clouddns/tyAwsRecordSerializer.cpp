#include "clouddns/tyAwsRecordSerializer.h"

#include "clouddns/rdata/tyRecordData.h"
#include "foundation/qvStringUtils.h"

#include <charconv>

namespace ty::serializer {

namespace {

using Value = AwsRecordSerializer::Value;

void appendNumber(std::string& ioText, unsigned inValue) {
    char theDigits[12];
    const auto theResult = std::to_chars(theDigits, theDigits + sizeof theDigits, inValue);
    ioText.append(theDigits, theResult.ptr);
}

Value valueOf(std::string inText) {
    Value theValue;
    theValue.SetValue(std::move(inText));
    return theValue;
}

void appendLabels(std::string& ioText, const std::vector<std::string>& inLabels, bool& ioFirst) {
    for (const std::string& theLabel : inLabels) {
        if (!ioFirst) ioText += '.';
        ioText += theLabel;
        ioFirst = false;
    }
}

// A dot that no backslash escapes.
bool endsWithDot(const std::string& inText) {
    if (inText.empty() || inText.back() != '.') return false;
    std::size_t theRun = 0;
    while (theRun + 1 < inText.size() && inText[inText.size() - theRun - 2] == '\\') ++theRun;
    return theRun % 2 == 0;
}

}  // namespace

// The same text as qualify followed by toString, written straight from the labels.
void AwsRecordSerializer::appendName(std::string& ioText, const DnsName& inName) const {
    bool theFirst = true;
    appendLabels(ioText, inName.getLabels(), theFirst);
    if (!inName.isAbsolute()) appendLabels(ioText, origin_.getLabels(), theFirst);
    ioText += '.';
}

// Every class of fixed fields through its row: numbers in decimal, names fully qualified,
// character-strings quoted, the replacement completed with the origin, other texts as held.
Value AwsRecordSerializer::writeFields(const rdata::FieldValues& inValues) const {
    return valueOf(rdata::joinFields(inValues, ' ', [this](std::string& ioText, const rdata::FieldValue& inValue) {
        switch (inValue.kind) {
            case rdata::FieldKind::kUInt8:
            case rdata::FieldKind::kUInt16: appendNumber(ioText, inValue.number); break;
            case rdata::FieldKind::kName:
            case rdata::FieldKind::kTarget: appendName(ioText, *inValue.name); break;
            case rdata::FieldKind::kString: ioText += qvStringUtils::quoteString(*inValue.text); break;
            case rdata::FieldKind::kReplacement: appendReplacement(ioText, *inValue.text); break;
            case rdata::FieldKind::kText:
            case rdata::FieldKind::kTag:
            case rdata::FieldKind::kQuotedValue: ioText += *inValue.text; break;
            case rdata::FieldKind::kParams: break;
        }
    }));
}

// Route 53 reads the replacement as a fully qualified name: a relative one is completed with
// the origin like every other name, "." stays the root.
void AwsRecordSerializer::appendReplacement(std::string& ioText, const std::string& inReplacement) const {
    ioText += inReplacement;
    if (!inReplacement.empty() && !endsWithDot(inReplacement)) {
        bool theFirst = false;
        appendLabels(ioText, origin_.getLabels(), theFirst);
        ioText += '.';
    }
}

Value AwsRecordSerializer::serialize(const rdata::SPFData& inData) const {
    const rdata::TXTData theText(inData.getStrings());
    const RecordSerializer<Value>& theSelf = *this;
    return theSelf.serialize(theText);
}

Value AwsRecordSerializer::serialize(const rdata::TXTData& inData) const {
    std::string theText;
    bool theFirst = true;
    for (const std::string& theString : inData.getStrings()) {
        if (!theFirst) theText += ' ';
        theFirst = false;
        // Quoted after escaping: a string whose own first and last characters are double quotes
        // has them escaped and is wrapped again, one in apostrophes goes out as it is.
        theText += qvStringUtils::quoteString(qvStringUtils::escapeDoubleQuotes(theString));
    }
    return valueOf(std::move(theText));
}

Value AwsRecordSerializer::serialize(const rdata::AnyData& inData) const {
    return valueOf(qvStringUtils::strVectorToStr(inData.getFields(), ' '));
}

}  // namespace ty::serializer
