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

template <typename ServiceBinding>
std::string serviceBindingValue(const ServiceBinding& inData, const std::string& inTarget) {
    std::string theText;
    appendNumber(theText, inData.getPriority());
    theText += ' ';
    theText += inTarget;
    theText += inData.getParamsText(" ");
    return theText;
}

}  // namespace

// The same text as qualify followed by toString, written straight from the labels.
void AwsRecordSerializer::appendName(std::string& ioText, const DnsName& inName) const {
    bool theFirst = true;
    appendLabels(ioText, inName.getLabels(), theFirst);
    if (!inName.isAbsolute()) appendLabels(ioText, origin_.getLabels(), theFirst);
    ioText += '.';
}

Value AwsRecordSerializer::serialize(const rdata::CAAData& inData) const {
    std::string theText;
    appendNumber(theText, inData.getFlags());
    theText += ' ';
    theText += inData.getTag();
    theText += ' ';
    theText += inData.getValue();
    return valueOf(std::move(theText));
}

Value AwsRecordSerializer::serialize(const rdata::CNAMEData& inData) const {
    std::string theText;
    appendName(theText, inData.getTarget());
    return valueOf(std::move(theText));
}

Value AwsRecordSerializer::serialize(const rdata::DSData& inData) const {
    std::string theText;
    appendNumber(theText, inData.getKeyTag());
    theText += ' ';
    appendNumber(theText, inData.getAlgorithm());
    theText += ' ';
    appendNumber(theText, inData.getDigestType());
    theText += ' ';
    theText += inData.getDigest();
    return valueOf(std::move(theText));
}

Value AwsRecordSerializer::serialize(const rdata::HTTPSData& inData) const {
    std::string theTarget;
    appendName(theTarget, inData.getTargetName());
    return valueOf(serviceBindingValue(inData, theTarget));
}

Value AwsRecordSerializer::serialize(const rdata::MXData& inData) const {
    std::string theText;
    appendNumber(theText, inData.getPreference());
    theText += ' ';
    appendName(theText, inData.getExchange());
    return valueOf(std::move(theText));
}

Value AwsRecordSerializer::serialize(const rdata::NAPTRData& inData) const {
    std::string theText;
    appendNumber(theText, inData.getOrder());
    theText += ' ';
    appendNumber(theText, inData.getPreference());
    theText += ' ';
    theText += qvStringUtils::quoteString(inData.getFlags());
    theText += ' ';
    theText += qvStringUtils::quoteString(inData.getService());
    theText += ' ';
    theText += qvStringUtils::quoteString(inData.getRegexp());
    theText += ' ';
    // Route 53 reads the replacement as a fully qualified name: a relative one is completed with
    // the origin like every other name, "." stays the root.
    const std::string& theReplacement = inData.getReplacement();
    theText += theReplacement;
    if (!theReplacement.empty() && !endsWithDot(theReplacement)) {
        bool theFirst = false;
        appendLabels(theText, origin_.getLabels(), theFirst);
        theText += '.';
    }
    return valueOf(std::move(theText));
}

Value AwsRecordSerializer::serialize(const rdata::NSData& inData) const {
    std::string theText;
    appendName(theText, inData.getNameServer());
    return valueOf(std::move(theText));
}

Value AwsRecordSerializer::serialize(const rdata::SPFData& inData) const {
    const rdata::TXTData theText(inData.getStrings());
    const RecordSerializer<Value>& theSelf = *this;
    return theSelf.serialize(theText);
}

Value AwsRecordSerializer::serialize(const rdata::SRVData& inData) const {
    std::string theText;
    appendNumber(theText, inData.getPriority());
    theText += ' ';
    appendNumber(theText, inData.getWeight());
    theText += ' ';
    appendNumber(theText, inData.getPort());
    theText += ' ';
    appendName(theText, inData.getTarget());
    return valueOf(std::move(theText));
}

Value AwsRecordSerializer::serialize(const rdata::SSHFPData& inData) const {
    std::string theText;
    appendNumber(theText, inData.getAlgorithm());
    theText += ' ';
    appendNumber(theText, inData.getFingerprintType());
    theText += ' ';
    theText += inData.getFingerprint();
    return valueOf(std::move(theText));
}

Value AwsRecordSerializer::serialize(const rdata::SVCBData& inData) const {
    std::string theTarget;
    appendName(theTarget, inData.getTargetName());
    return valueOf(serviceBindingValue(inData, theTarget));
}

Value AwsRecordSerializer::serialize(const rdata::TLSAData& inData) const {
    std::string theText;
    appendNumber(theText, inData.getCertificateUsage());
    theText += ' ';
    appendNumber(theText, inData.getSelector());
    theText += ' ';
    appendNumber(theText, inData.getMatchingType());
    theText += ' ';
    theText += inData.getCertificateAssociationData();
    return valueOf(std::move(theText));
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
