#include "datastruct/qvField.h"

#include "dns/qvRecordText.h"
#include "foundation/qvException.h"
#include "foundation/qvIPAddress.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvXMLWriter.h"
#include "net/qvNetFields.h"

#include <algorithm>
#include <list>
#include <map>
#include <stdexcept>

namespace {

struct TypeNameEntry {
    std::uint32_t itsType;
    const char* itsName;
};

// Names by type for typeName; typeFromName reads the same table, so "String" gives type_str
// and "IPAddress" type_ip.
constexpr TypeNameEntry kTypeNames[] = {
    {qvFieldDef::type_str, "String"},          {qvFieldDef::type_radio, "String"},
    {qvFieldDef::type_hexstr, "HexStr"},       {qvFieldDef::type_ip_or_host, "IPOrHostname"},
    {qvFieldDef::type_ip, "IPAddress"},        {qvFieldDef::type_ipv4, "IPAddress"},
    {qvFieldDef::type_ipv6, "IPv6Address"},    {qvFieldDef::type_int, "Integer"},
    {qvFieldDef::type_bool, "Boolean"},
};

// The least a definition and a value take on the wire, to bound counts against what is left.
constexpr std::uint32_t kMinDefinitionBytes = 4 + 3 + 2 + 1 + 8 + 8 + 4 + 4 + 2 + 1 + 4;
constexpr std::uint32_t kMinValueBytes = 1 + 1 + 1;

// The lists read replace what the list held.
constexpr auto kDefinitions = qvNetFields::replaced(qvNetFields::record, kMinDefinitionBytes);
constexpr auto kValues = qvNetFields::replaced(qvNetFields::record, kMinValueBytes);

[[noreturn]] void throwInternalError(const std::string& inWhat) {
    throw qvException(qvErr_internal, qvSupportNoticeInternalError(), 'e', inWhat);
}

[[noreturn]] void throwInvalid(const char* inText, const std::string& inName) {
    throw qvException(2049, inText, 'n', inName);
}

[[noreturn]] void throwInvalidValue(const char* inText, const std::string& inName, char inValueParam,
                                    const std::string& inValue) {
    throw qvException(2049, inText, 'n', inName, inValueParam, qvStringUtils::quoteString(inValue));
}

bool isFQDN(std::string_view inText) { return isValidRecordName(inText, false, false, false, true); }

bool startsWithNoCase(std::string_view inText, std::string_view inPrefix) {
    return qvStringUtils::startsWithNoCase(inText, inPrefix);
}

}  // namespace

// ---- Building ---------------------------------------------------------------------------------

void qvFieldDef::checkType(std::uint32_t inBits) const {
    if ((itsType & inBits) == 0) throwInternalError("Field type mismatch");
}

void qvFieldDef::checkValueType(std::uint32_t inType) {
    if (inType == type_unknown || inType == type_array) throwInternalError("Field type mismatch");
}

void qvFieldDef::setStringDefinition(const std::string& inID, const std::string& inName,
                                     const std::string& inDescription, const std::string& inDefault, bool inReadOnly,
                                     bool inMandatory, bool inMultiLine, bool inFQDN,
                                     const std::vector<std::string>* inListItems) {
    itsID = inID;
    itsType = type_str;
    itsName = inName;
    itsDescription = inDescription;
    checkValueType(itsType);
    itsDefaultValue = inDefault;
    itsReadOnly = inReadOnly;
    itsMandatory = inMandatory;
    checkType(type_str);
    itsMultiLine = inMultiLine;
    itsFQDN = inFQDN;
    checkType(type_str | type_radio);
    if (inListItems != nullptr)
        itsListItems = *inListItems;
    else
        itsListItems.clear();
}

namespace {
void setCommon(qvFieldDef& ioDef, std::uint32_t inType, const std::string& inID, const std::string& inName,
               const std::string& inDescription, const std::string& inDefault, bool inReadOnly, bool inMandatory) {
    ioDef.itsID = inID;
    ioDef.itsType = inType;
    ioDef.itsName = inName;
    ioDef.itsDescription = inDescription;
    qvFieldDef::checkValueType(inType);
    ioDef.itsDefaultValue = inDefault;
    ioDef.itsReadOnly = inReadOnly;
    ioDef.itsMandatory = inMandatory;
    ioDef.itsMultiLine = false;
    ioDef.itsListItems.clear();
}
}  // namespace

void qvFieldDef::setHexDefinition(const std::string& inID, const std::string& inName, const std::string& inDescription,
                                  const std::string& inDefault, bool inReadOnly, bool inMandatory) {
    setCommon(*this, type_hexstr, inID, inName, inDescription, inDefault, inReadOnly, inMandatory);
}

void qvFieldDef::setIPOrHostDefinition(const std::string& inID, const std::string& inName,
                                       const std::string& inDescription, const std::string& inDefault,
                                       bool inReadOnly, bool inMandatory) {
    setCommon(*this, type_ip_or_host, inID, inName, inDescription, inDefault, inReadOnly, inMandatory);
}

void qvFieldDef::setIPDefinition(const std::string& inID, const std::string& inName, const std::string& inDescription,
                                 const std::string& inDefault, bool inReadOnly, bool inMandatory) {
    setCommon(*this, type_ip, inID, inName, inDescription, inDefault, inReadOnly, inMandatory);
}

void qvFieldDef::setIntegerDefinition(const std::string& inID, const std::string& inName,
                                      const std::string& inDescription, const std::string& inDefault,
                                      bool inReadOnly, bool inMandatory, std::int64_t inMinimum,
                                      std::int64_t inMaximum) {
    setCommon(*this, type_int, inID, inName, inDescription, inDefault, inReadOnly, inMandatory);
    checkType(type_int);
    itsMinimum = inMinimum;
    itsMaximum = inMaximum;
}

void qvFieldDef::setBooleanDefinition(const std::string& inID, const std::string& inName,
                                      const std::string& inDescription, const std::string& inDefault,
                                      bool inReadOnly, bool inMandatory) {
    setCommon(*this, type_bool, inID, inName, inDescription, inDefault, inReadOnly, inMandatory);
}

void qvFieldDef::setRadioDefinition(const std::string& inID, const std::string& inName,
                                    const std::vector<std::string>& inListItems, const std::string& inDescription,
                                    const std::string& inDefault, bool inReadOnly) {
    setCommon(*this, type_radio, inID, inName, inDescription, inDefault, inReadOnly, itsMandatory);
    checkType(type_str | type_radio);
    itsListItems = inListItems;
}

void qvFieldDef::setLabelDefinition(const std::string& inID, const std::string& inName) {
    setCommon(*this, type_label, inID, inName, itsDescription, std::string(), true, itsMandatory);
}

void qvFieldDef::setListItems(const std::string& inText, char inSeparator) {
    checkType(type_str | type_radio);
    qvStringUtils::strToStrVector(inText, itsListItems, inSeparator, false, -1);
}

// ---- Types ------------------------------------------------------------------------------------

std::uint32_t qvFieldDef::typeFromName(std::string_view inName) {
    for (const TypeNameEntry& e : kTypeNames)
        if (inName == e.itsName) return e.itsType;
    QV_ASSERT_TEXT("false");
    return type_unknown;
}

std::string qvFieldDef::typeName(const qvFieldDef& inDefinition, bool inIPv6) {
    const std::uint32_t theType = inDefinition.itsType & ~(type_array | type_struct);
    if (theType == type_ipv6 && !inIPv6) return "IPAddress";
    for (const TypeNameEntry& e : kTypeNames)
        if (theType == e.itsType) return e.itsName;
    QV_ASSERT_TEXT("false");
    return std::string();
}

bool qvFieldDef::isSubnetValue(std::string_view inText) { return qvStringUtils::isCIDRText(inText); }

// ---- Validation -------------------------------------------------------------------------------

void qvFieldDef::validate(const std::string& inValue, bool inCheckMandatory) const {
    if (isStruct()) {
        QV_ASSERT_TEXT("!isStruct()");
        return;
    }
    if (inValue.empty()) {
        if (itsMandatory && inCheckMandatory) throwInvalid("$n is mandatory.", itsName);
        return;
    }
    const std::uint32_t theType = itsType & ~type_array;
    switch (theType) {
    case type_str:
    case type_radio:
        if (!itsListItems.empty()) {
            if (std::find(itsListItems.begin(), itsListItems.end(), inValue) == itsListItems.end())
                throwInvalidValue("Value $v is not valid for $n.", itsName, 'v', inValue);
            return;
        }
        if (theType == type_radio) QV_ASSERT_TEXT("theType != type_radio");
        if (itsFQDN && !isFQDN(inValue))
            throwInvalid("Value for $n is not a valid fully qualified domain name.", itsName);
        return;
    case type_hexstr:
    case type_label: return;
    case type_ip_or_host:
        if (!qvIPv6(inValue).isSet() && !isFQDN(inValue))
            throwInvalid("Value for $n is neither a valid IP address nor a legal domain name.", itsName);
        return;
    case type_ip:
        if (!qvIPv6(inValue).isSet()) throwInvalid("Value for $n is not a valid IP address.", itsName);
        return;
    case type_int: {
        std::int64_t theNumber = 0;
        bool isNumber = false;
        if (itsMinimum < 0) {
            isNumber = qvStringUtils::strToInt64(inValue, theNumber);
        } else {
            std::uint32_t theUnsigned = 0;
            isNumber = qvStringUtils::strToUInt32(inValue, theUnsigned);
            theNumber = theUnsigned;
        }
        if (!isNumber) throwInvalid("Value for $n is not a valid number.", itsName);
        if (theNumber < itsMinimum || theNumber > itsMaximum)
            throw qvException(2049, "Value for $n should be between $a and $b", 'n', itsName, 'a',
                              std::to_string(itsMinimum), 'b', std::to_string(itsMaximum));
        return;
    }
    case type_bool:
        if (!isBooleanText(inValue)) throwInvalid("Value for $n is not a valid boolean flag.", itsName);
        return;
    case type_ipv4:
        if (!qvIPAddress(inValue).isSet()) throwInvalid("Value for $n is not a valid IPv4 address.", itsName);
        return;
    case type_ipv6:
        if (!qvIPv6(inValue).isSet() || qvIPAddress(inValue).isSet())
            throwInvalid("Value for $n is not a valid IPv6 address.", itsName);
        return;
    case type_mask: {
        const qvIPAddress theMask(inValue);
        if (!theMask.isSet() || theMask != qvIPAddress::prefixLengthToMask(theMask.maskToPrefixLength()))
            throwInvalid("Value for $n is not a valid subnet mask.", itsName);
        return;
    }
    case type_subnet:
        if (!qvStringUtils::isCIDRText(inValue))
            throwInvalidValue("$f is not a legal subnet for $n.", itsName, 'f', inValue);
        return;
    default:
        QV_ASSERT_TEXT("false");
        throwInternalError("Unknown field type: \"" + std::to_string(itsType) + "\".");
    }
}

// ---- XML --------------------------------------------------------------------------------------

void writeTextElement(qvXMLWriter& ioWriter, const char* inName, const std::string& inText) {
    ioWriter.startElement(inName);
    ioWriter.writeText(inText.c_str(), false);
    ioWriter.endElement();
}

void qvFieldDef::writeXML(const qvFieldDef& inDefinition, qvXMLWriter& ioWriter, bool inWithID) {
    const qvFieldDef& d = inDefinition;
    ioWriter.startElement("propertyDefinition");
    if (inWithID) writeTextElement(ioWriter, "id", d.itsID);
    writeTextElement(ioWriter, "name", d.itsName);
    writeTextElement(ioWriter, "type", typeName(d, false));
    writeTextElement(ioWriter, "system", d.itsID.empty() ? "1" : "0");
    writeTextElement(ioWriter, "mandatory", d.itsMandatory ? "1" : "0");
    checkValueType(d.itsType);
    writeTextElement(ioWriter, "readOnly", d.itsReadOnly ? "1" : "0");
    writeTextElement(ioWriter, "multiLine", (d.itsType & type_str) != 0 && d.itsMultiLine ? "1" : "0");
    writeTextElement(ioWriter, "defaultValue", d.itsDefaultValue);
    ioWriter.startElement("listItems");
    for (const std::string& theItem : d.itsListItems) writeTextElement(ioWriter, "string", theItem);
    ioWriter.endElement();
    if (!d.itsParentProperty.empty()) writeTextElement(ioWriter, "parentProperty", d.itsParentProperty);
    if (!d.itsDefinedBy.empty()) writeTextElement(ioWriter, "definedBy", d.itsDefinedBy);
    ioWriter.endElement();
}

// ---- Wire forms -------------------------------------------------------------------------------

// Definitions read into a definition append their items to those it holds, and keep its definer.
void netFields(auto& ioVisitor, qvNetFields::Of<qvFieldDef> auto& ioDefinition) {
    ioVisitor(qvNetFields::u32, ioDefinition.itsType);
    ioVisitor(qvNetFields::text, ioDefinition.itsID, ioDefinition.itsName, ioDefinition.itsDescription);
    ioVisitor(qvNetFields::flag, ioDefinition.itsReadOnly, ioDefinition.itsMandatory);
    ioVisitor(qvNetFields::text, ioDefinition.itsDefaultValue);
    ioVisitor(qvNetFields::u64, ioDefinition.itsMinimum, ioDefinition.itsMaximum);
    ioVisitor(qvNetFields::u32, ioDefinition.itsArrayMin, ioDefinition.itsArrayMax);
    ioVisitor(qvNetFields::flag, ioDefinition.itsMultiLine, ioDefinition.itsFQDN);
    ioVisitor(qvNetFields::text, ioDefinition.itsParentProperty);
    ioVisitor(qvNetFields::appended(qvNetFields::text, 1), ioDefinition.itsListItems);
}

void netFields(auto& ioVisitor, qvNetFields::Of<qvDHCPOptionValue> auto& ioValue) {
    ioVisitor(qvNetFields::text, ioValue.itsID, ioValue.itsValue);
    ioVisitor(qvNetFields::flag, ioValue.itsFlag);
}

QV_NET_FIELDS_OPERATORS(qvFieldDef)
QV_NET_FIELDS_OPERATORS(qvDHCPOptionValue)

void writeFieldDefList(qvNetWriter& ioWriter, const qvFieldDefList& inList) { kDefinitions.write(ioWriter, inList); }
void readFieldDefList(qvNetReader& ioReader, qvFieldDefList& outList) { kDefinitions.read(ioReader, outList); }
void writeOptionValueList(qvNetWriter& ioWriter, const qvDHCPOptionValueList& inList) {
    kValues.write(ioWriter, inList);
}
void readOptionValueList(qvNetReader& ioReader, qvDHCPOptionValueList& outList) { kValues.read(ioReader, outList); }

// ---- Value lists ------------------------------------------------------------------------------

qvDHCPOptionValueList::const_iterator findPropertyValue(const qvDHCPOptionValueList& inList, std::string_view inID,
                                                        bool inCaseSensitive) {
    return std::find_if(inList.begin(), inList.end(), [&](const qvDHCPOptionValue& v) {
        return qvStringUtils::equalString(v.itsID, inID, inCaseSensitive);
    });
}

qvDHCPOptionValueList::iterator findPropertyValue(qvDHCPOptionValueList& ioList, std::string_view inID,
                                                  bool inCaseSensitive) {
    return std::find_if(ioList.begin(), ioList.end(), [&](const qvDHCPOptionValue& v) {
        return qvStringUtils::equalString(v.itsID, inID, inCaseSensitive);
    });
}

bool getPropertyValue(const qvDHCPOptionValueList& inList, std::string_view inID, std::string& outValue) {
    const auto theEntry = findPropertyValue(inList, inID, true);
    if (theEntry == inList.end()) return false;
    outValue = theEntry->itsValue;
    return true;
}

std::string getPropertyValueOr(const qvDHCPOptionValueList& inList, std::string_view inID,
                               const std::string& inDefault) {
    const auto theEntry = findPropertyValue(inList, inID, true);
    return theEntry != inList.end() ? theEntry->itsValue : inDefault;
}

bool parseBooleanText(std::string_view inText, bool& outValue) {
    static constexpr const char* kFalseWords[] = {"off", "false", "no", "0"};
    static constexpr const char* kTrueWords[] = {"on", "true", "yes", "1"};
    for (const char* w : kFalseWords)
        if (qvStringUtils::equalStringNoCase(inText, w)) {
            outValue = false;
            return true;
        }
    for (const char* w : kTrueWords)
        if (qvStringUtils::equalStringNoCase(inText, w)) {
            outValue = true;
            return true;
        }
    return false;
}

bool isBooleanText(std::string_view inText) {
    bool theValue = false;
    return parseBooleanText(inText, theValue);
}

void expandArrayValues(qvDHCPOptionValueList& ioValues, const qvFieldDefList& inDefinitions) {
    std::map<std::string, const qvFieldDef*> theLookup;
    for (const qvFieldDef& d : inDefinitions) theLookup.emplace(d.itsID, &d);
    for (std::size_t i = 0; i < ioValues.size(); ++i) {
        if (!ioValues[i].itsFlag || ioValues[i].itsValue.empty()) continue;
        const auto theDef = theLookup.find(ioValues[i].itsID);
        if (theDef == theLookup.end() || !theDef->second->isArray()) continue;
        std::list<std::string> thePieces;
        qvStringUtils::strToStrList(ioValues[i].itsValue, thePieces, ',');
        ioValues[i].itsValue.clear();
        const std::string theID = ioValues[i].itsID;
        const bool theFlag = ioValues[i].itsFlag;
        std::size_t n = 0;
        for (const std::string& thePiece : thePieces) {
            ++n;
            ioValues.insert(ioValues.begin() + static_cast<std::ptrdiff_t>(i + n),
                            qvDHCPOptionValue{theID + "." + std::to_string(n), qvStringUtils::trim(thePiece), theFlag});
        }
        i += n;
    }
}

bool buildFieldValueText(qvFieldDefList::const_iterator inDef, qvFieldDefList::const_iterator inDefEnd,
                         qvDHCPOptionValueList::const_iterator inValue,
                         qvDHCPOptionValueList::const_iterator inValueEnd, std::string& outText, char inSeparator) {
    return buildFieldValueText(inDef, inDefEnd, inValue, inValueEnd, outText, std::string_view(&inSeparator, 1));
}

bool buildFieldValueText(qvFieldDefList::const_iterator inDef, qvFieldDefList::const_iterator inDefEnd,
                         qvDHCPOptionValueList::const_iterator inValue,
                         qvDHCPOptionValueList::const_iterator inValueEnd, std::string& outText,
                         std::string_view inSeparator) {
    if (inValue == inValueEnd) return false;
    if (inDef == inDefEnd) {
        QV_ASSERT_TEXT("inDefIter != inDefEndIter");
        return false;
    }
    if (inDef->isStruct()) {
        const std::string thePrefix = inDef->itsID + ".";
        bool isDefault = true;
        for (auto m = std::next(inDef); m != inDefEnd && startsWithNoCase(m->itsID, thePrefix); ++m) {
            if (m->isStruct()) QV_ASSERT_TEXT("!inDefIter->isStruct()");
            auto theFound = std::find_if(inValue, inValueEnd, [&](const qvDHCPOptionValue& v) {
                return qvStringUtils::equalStringNoCase(v.itsID, m->itsID);
            });
            if (theFound == inValueEnd) {
                if (m->isArray() && m->getArrayMin() != 0 && !isDefault)
                    QV_ASSERT_TEXT("!inDefIter->isArray() || (inDefIter->getArrayMin() == 0) || isDefault");
                continue;
            }
            std::string theText = theFound->itsValue;
            if (m->isArray()) {
                for (auto e = std::next(theFound); e != inValueEnd && startsWithNoCase(e->itsID, m->itsID); ++e) {
                    if (!theText.empty()) theText += inSeparator;
                    theText += e->itsValue;
                }
            }
            qvFieldDef::checkValueType(m->itsType);
            if (theText != m->itsDefaultValue) isDefault = false;
            // An empty boolean member is written as false.
            if (m->itsType == qvFieldDef::type_bool && theText.empty()) theText = "0";
            if (!outText.empty()) outText += ' ';
            outText += theText;
        }
        return !isDefault;
    }
    if (inDef->isArray()) {
        const std::string thePrefix = inDef->itsID + ".";
        for (auto v = inValue; v != inValueEnd; ++v) {
            if (qvStringUtils::equalStringNoCase(v->itsID, inDef->itsID) && !v->itsValue.empty()) {
                outText = v->itsValue;
                break;
            }
            if (startsWithNoCase(v->itsID, thePrefix)) {
                if (!outText.empty()) outText += inSeparator;
                outText += v->itsValue;
            }
        }
        return !outText.empty();
    }
    qvFieldDef::checkValueType(inDef->itsType);
    if (inValue->itsValue == inDef->itsDefaultValue) return false;
    outText = inValue->itsValue;
    return true;
}

void writeDhcpOptionsXML(qvXMLWriter& ioWriter, const qvDHCPOptionValueList& inValues,
                         const qvFieldDefList& inDefinitions) {
    std::map<std::string, const qvFieldDef*> theOptionsInfoLookup;
    for (const qvFieldDef& def : inDefinitions) {
        if (theOptionsInfoLookup.find(def.getID()) != theOptionsInfoLookup.end())
            QV_ASSERT_TEXT("theOptionsInfoLookup.find(def.getID()) == theOptionsInfoLookup.end()");
        theOptionsInfoLookup[def.getID()] = &def;
    }
    ioWriter.startElement("dhcpOptions");
    for (auto v = inValues.begin(); v != inValues.end(); ++v) {
        const auto theEntry = theOptionsInfoLookup.find(v->itsID);
        if (theEntry == theOptionsInfoLookup.end() || theEntry->second->isStruct()) continue;
        const qvFieldDef& theDef = *theEntry->second;
        std::string theText = v->itsValue;
        if (theDef.isArray()) {
            const std::string thePrefix = theDef.itsID + ".";
            while (std::next(v) != inValues.end() && startsWithNoCase(std::next(v)->itsID, thePrefix)) {
                ++v;
                if (!theText.empty()) theText += ',';
                theText += v->itsValue;
            }
        }
        ioWriter.startElement("dhcpOption");
        writeTextElement(ioWriter, "option", theDef.itsID);
        writeTextElement(ioWriter, "value", theText);
        ioWriter.endElement();
    }
    ioWriter.endElement();
}

std::string stripNumericSuffix(const std::string& inText) {
    std::size_t i = inText.size();
    while (i > 0 && qvStringUtils::isDigit(inText[i - 1])) --i;
    if (i == inText.size() || i < 2 || inText[i - 1] != '.') return inText;
    return inText.substr(0, i - 1);
}
