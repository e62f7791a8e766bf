#include "clouddns/tyQVRecordSerializer.h"

#include "clouddns/rdata/tyRecordData.h"
#include "foundation/qvStringUtils.h"

#include <charconv>

namespace ty::serializer {

namespace {

constexpr char kTab = '\t';

void appendNumber(std::string& ioText, unsigned inValue) {
    char theDigits[12];
    const auto theResult = std::to_chars(theDigits, theDigits + sizeof theDigits, inValue);
    ioText.append(theDigits, theResult.ptr);
}

void appendJoined(std::string& ioText, const std::vector<std::string>& inTexts, char inSeparator) {
    for (std::size_t i = 0; i < inTexts.size(); ++i) {
        if (i > 0) ioText += inSeparator;
        ioText += inTexts[i];
    }
}

void appendUnquoted(std::string& ioText, const std::string& inText) {
    if (qvStringUtils::isQuotedString(inText)) {
        ioText.append(inText, 1, inText.size() - 2);
    } else {
        ioText += inText;
    }
}

}  // namespace

// Written straight from the labels: the same text as relativeTo followed by toString, without
// building the relative name first.
void QVRecordSerializer::appendName(std::string& ioText, const DnsName& inName) const {
    const std::vector<std::string>& theLabels = inName.getLabels();
    const std::vector<std::string>& theOrigin = origin_.getLabels();
    std::size_t theCount = theLabels.size();
    bool theFinalDot = inName.isAbsolute();
    if (theFinalDot && origin_.isSuffixOf(inName)) {
        theCount -= theOrigin.size();
        theFinalDot = false;
    }
    for (std::size_t i = 0; i < theCount; ++i) {
        if (i > 0) ioText += '.';
        ioText += theLabels[i];
    }
    if (theFinalDot) ioText += '.';
}

// Every class of fixed fields through its row: numbers in decimal, names relative to the
// origin, character-strings and the CAA value without their quotes, other texts as held.
std::string QVRecordSerializer::writeFields(const rdata::FieldValues& inValues) const {
    return rdata::joinFields(inValues, kTab, [this](std::string& ioText, const rdata::FieldValue& inValue) {
        switch (inValue.kind) {
            case rdata::FieldKind::kUInt8:
            case rdata::FieldKind::kUInt16: appendNumber(ioText, inValue.number); break;
            case rdata::FieldKind::kName:
            case rdata::FieldKind::kTarget: appendName(ioText, *inValue.name); break;
            case rdata::FieldKind::kQuotedValue:
            case rdata::FieldKind::kString: appendUnquoted(ioText, *inValue.text); break;
            case rdata::FieldKind::kText:
            case rdata::FieldKind::kTag:
            case rdata::FieldKind::kReplacement: ioText += *inValue.text; break;
            case rdata::FieldKind::kParams: break;
        }
    });
}

std::string QVRecordSerializer::serialize(const rdata::SPFData& inData) const {
    std::string theText;
    const std::vector<std::string>& theStrings = inData.getStrings();
    for (std::size_t i = 0; i < theStrings.size(); ++i) {
        if (i > 0) theText += ' ';
        theText += qvStringUtils::quoteString(theStrings[i]);
    }
    return theText;
}

std::string QVRecordSerializer::serialize(const rdata::TXTData& inData) const {
    std::string theText;
    appendJoined(theText, inData.getStrings(), kTab);
    if (theText.find('\\') != std::string::npos) return qvStringUtils::unescapeDoubleQuotes(theText);
    return theText;
}

std::string QVRecordSerializer::serialize(const rdata::AnyData& inData) const {
    std::string theText;
    appendJoined(theText, inData.getFields(), kTab);
    return theText;
}

}  // namespace ty::serializer
