#include "foundation/qvProperties.h"

#include "foundation/qvLog.h"
#include "foundation/qvStringNumbers.h"
#include "foundation/qvStringSplit.h"

#include <algorithm>

namespace {

const std::string kEmptyValue;

bool hasPrefixNoCase(const std::string& inKey, const std::string& inPrefix) {
    return qvStringUtils::startsWith(std::string_view(inKey), std::string_view(inPrefix), false);
}

}  // namespace

qvProperties::qvProperties(const std::string& inText) { fromText(inText, true, '\t'); }

qvProperties::qvProperties(const qvProperties& inOther) {
    for (const auto& theEntry : inOther.itsOrder) setValue(theEntry->first, theEntry->second);
    itsName = inOther.itsName;
    itsChanged = inOther.itsChanged;
}

qvProperties& qvProperties::operator=(const qvProperties& inOther) { return assign(inOther); }

qvProperties& qvProperties::assign(const qvProperties& inOther) {
    if (this == &inOther) return *this;
    itsValues.clear();
    itsOrder.clear();
    for (const auto& theEntry : inOther.itsOrder) setValue(theEntry->first, theEntry->second);
    itsName = inOther.itsName;
    itsChanged = inOther.itsChanged;
    return *this;
}

void qvProperties::swap(qvProperties& ioOther) noexcept {
    // Map iterators stay valid across a swap of the maps, so the orders can simply follow.
    itsValues.swap(ioOther.itsValues);
    itsOrder.swap(ioOther.itsOrder);
    itsName.swap(ioOther.itsName);
    std::swap(itsChanged, ioOther.itsChanged);
}

bool qvProperties::operator==(const qvProperties& inOther) const {
    if (itsName != inOther.itsName || itsValues.size() != inOther.itsValues.size()) return false;
    return std::equal(itsValues.begin(), itsValues.end(), inOther.itsValues.begin(),
                      [](const Entry& a, const Entry& b) { return a.first == b.first && a.second == b.second; });
}

void qvProperties::merge(const qvProperties& inOther) {
    if (this == &inOther) return;
    for (const auto& theEntry : inOther.itsOrder) setValue(theEntry->first, theEntry->second);
}

bool qvProperties::getAt(std::int32_t inIndex, std::string& outKey, std::string& outValue) const {
    if (inIndex < 0 || inIndex >= getCount()) return false;
    const auto& theEntry = itsOrder[static_cast<std::size_t>(inIndex)];
    outKey = theEntry->first;
    outValue = theEntry->second;
    return true;
}

bool qvProperties::hasKey(std::string_view inKey) const { return itsValues.find(inKey) != itsValues.end(); }

bool qvProperties::getValue(std::string_view inKey, std::string& outValue) const {
    const auto theEntry = itsValues.find(inKey);
    if (theEntry == itsValues.end()) return false;
    outValue = theEntry->second;
    return true;
}

const std::string& qvProperties::getValue(std::string_view inKey) const {
    const auto theEntry = itsValues.find(inKey);
    return theEntry == itsValues.end() ? kEmptyValue : theEntry->second;
}

std::string qvProperties::getString(std::string_view inKey, const std::string& inDefault) const {
    const auto theEntry = itsValues.find(inKey);
    return theEntry == itsValues.end() ? inDefault : theEntry->second;
}

void qvProperties::getKeys(std::vector<std::string>& outKeys) const {
    outKeys.clear();
    outKeys.reserve(itsValues.size());
    for (const auto& theEntry : itsValues) outKeys.push_back(theEntry.first);
}

bool qvProperties::getInt(std::string_view inKey, std::int32_t& outValue) const {
    const auto theEntry = itsValues.find(inKey);
    return theEntry != itsValues.end() && qvStringUtils::strToInt32(theEntry->second, outValue);
}

std::int32_t qvProperties::getIntClamped(std::string_view inKey, std::int32_t inDefault, std::int32_t inMin,
                                         std::int32_t inMax) const {
    std::int32_t theValue = 0;
    if (!getInt(inKey, theValue)) return inDefault;
    if (theValue < inMin) return inMin;
    if (theValue > inMax) return inMax;
    return theValue;
}

bool qvProperties::getUInt32(std::string_view inKey, std::uint32_t& outValue) const {
    const auto theEntry = itsValues.find(inKey);
    return theEntry != itsValues.end() && qvStringUtils::strToUInt32(theEntry->second, outValue);
}

bool qvProperties::getUInt16(std::string_view inKey, std::uint16_t& outValue) const {
    const auto theEntry = itsValues.find(inKey);
    return theEntry != itsValues.end() && qvStringUtils::strToUInt16(theEntry->second, outValue);
}

std::uint32_t qvProperties::getUIntClamped(std::string_view inKey, std::uint32_t inDefault, std::uint32_t inMin,
                                           std::uint32_t inMax) const {
    std::uint32_t theValue = 0;
    if (!getUInt32(inKey, theValue)) return inDefault;
    if (theValue < inMin) return inMin;
    if (theValue > inMax) return inMax;
    return theValue;
}

bool qvProperties::getBool(std::string_view inKey, bool& outValue) const {
    std::int32_t theNumber = 0;
    if (!getInt(inKey, theNumber)) return false;
    outValue = theNumber != 0;
    return true;
}

bool qvProperties::getBool(std::string_view inKey, const bool& inDefault) const {
    bool theValue = inDefault;
    getBool(inKey, theValue);
    return theValue;
}

bool qvProperties::getBoolWord(std::string_view inKey, bool& outValue) const {
    const auto theEntry = itsValues.find(inKey);
    if (theEntry == itsValues.end()) return false;
    const std::string& theText = theEntry->second;
    std::int32_t theNumber = 0;
    if (qvStringUtils::equalStringNoCase(theText, "yes") || qvStringUtils::equalStringNoCase(theText, "true"))
        outValue = true;
    else if (qvStringUtils::strToInt32(theText, theNumber))
        outValue = theNumber != 0;
    else
        outValue = false;
    return true;
}

bool qvProperties::getBoolWord(std::string_view inKey, const bool& inDefault) const {
    bool theValue = inDefault;
    getBoolWord(inKey, theValue);
    return theValue;
}

bool qvProperties::getList(std::string_view inKey, std::list<std::string>& outList, char inSeparator) const {
    const auto theEntry = itsValues.find(inKey);
    if (theEntry == itsValues.end()) return false;
    qvStringUtils::strToStrList(theEntry->second, outList, inSeparator);
    return true;
}

bool qvProperties::getVector(std::string_view inKey, std::vector<std::string>& outList, char inSeparator) const {
    const auto theEntry = itsValues.find(inKey);
    if (theEntry == itsValues.end()) return false;
    qvStringUtils::strToStrVector(theEntry->second, outList, inSeparator, false, -1);
    return true;
}

const qvProperties::Entry* qvProperties::findEntry(std::string_view inKey) const {
    // The key itself sorts before every "key:…", so an exact match is the first candidate.
    const auto theExact = itsValues.find(inKey);
    if (theExact != itsValues.end()) return &*theExact;
    const std::string thePrefix = std::string(inKey) + ":";
    const auto theFirst = itsValues.lower_bound(thePrefix);
    if (theFirst != itsValues.end() && hasPrefixNoCase(theFirst->first, thePrefix)) return &*theFirst;
    return nullptr;
}

bool qvProperties::findValue(std::string_view inKey, std::string& outValue) const {
    const Entry* theEntry = findEntry(inKey);
    if (!theEntry) return false;
    outValue = theEntry->second;
    return true;
}

void qvProperties::setValue(std::string_view inKey, std::string_view inValue) {
    auto theEntry = itsValues.find(inKey);
    if (theEntry != itsValues.end()) {
        if (theEntry->second == inValue) return;
        theEntry->second.assign(inValue);
        itsChanged = true;
        return;
    }
    theEntry = itsValues.emplace(std::string(inKey), std::string(inValue)).first;
    itsOrder.push_back(theEntry);
    itsChanged = true;
}

void qvProperties::setFoundValue(std::string_view inKey, std::string_view inValue) {
    const Entry* theEntry = findEntry(inKey);
    if (theEntry) {
        const std::string theKey = theEntry->first;
        setValue(theKey, inValue);
    } else {
        setValue(inKey, inValue);
    }
}

qvProperties::ValueMap::iterator qvProperties::eraseEntry(ValueMap::iterator inEntry) {
    const auto thePlace = std::find(itsOrder.begin(), itsOrder.end(), inEntry);
    if (thePlace != itsOrder.end()) itsOrder.erase(thePlace);
    return itsValues.erase(inEntry);
}

bool qvProperties::removeKey(std::string_view inKey) {
    const auto theEntry = itsValues.find(inKey);
    if (theEntry == itsValues.end()) return false;
    eraseEntry(theEntry);
    itsChanged = true;
    return true;
}

void qvProperties::removeFound(std::string_view inKey) {
    const Entry* theEntry = findEntry(inKey);
    if (!theEntry) return;
    const std::string theKey = theEntry->first;
    removeKey(theKey);
}

void qvProperties::clear() {
    itsValues.clear();
    itsOrder.clear();
    itsChanged = true;
}

void qvProperties::fromText(std::string_view inText, bool inClearFirst, char inSeparator) {
    if (inClearFirst) clear();
    std::vector<std::string> theFields;
    qvStringUtils::strToStrVector(inText, theFields, inSeparator, false, -1);
    for (std::size_t i = 0; i < theFields.size(); i += 2) {
        if (i + 1 < theFields.size())
            setValue(theFields[i], theFields[i + 1]);
        else
            setValue(theFields[i], std::string_view());
    }
}

bool qvProperties::getSubProperties(const std::string& inName, qvProperties& outTarget, bool inInsertionOrder) const {
    outTarget.clear();
    outTarget.itsName = inName;
    const std::string thePrefix = inName + ":";
    auto theEntry = itsValues.lower_bound(thePrefix);
    if (theEntry == itsValues.end()) return false;
    if (inInsertionOrder) {
        for (const auto& thePlace : itsOrder) {
            if (!hasPrefixNoCase(thePlace->first, thePrefix)) continue;
            const std::string theSubKey = thePlace->first.substr(thePrefix.size());
            QV_ASSERT(!theSubKey.empty());
            outTarget.setValue(theSubKey, thePlace->second);
        }
    } else {
        for (; theEntry != itsValues.end() && hasPrefixNoCase(theEntry->first, thePrefix); ++theEntry) {
            const std::string theSubKey = theEntry->first.substr(thePrefix.size());
            QV_ASSERT(!theSubKey.empty());
            outTarget.setValue(theSubKey, theEntry->second);
        }
    }
    return outTarget.getCount() > 0;
}

void qvProperties::setSubProperties(const qvProperties& inSub) {
    // Copied first: the sub-list may be this very list.
    const qvProperties theSub(inSub);
    removeSubProperties(theSub.itsName);
    const std::string& theKeyStr = theSub.itsName;
    QV_ASSERT(!theKeyStr.empty());
    const std::string thePrefix = theKeyStr + ":";
    for (const auto& thePlace : theSub.itsOrder) setValue(thePrefix + thePlace->first, thePlace->second);
}

void qvProperties::removeSubProperties(const std::string& inName) {
    const std::string& theKeyStr = inName;
    QV_ASSERT(!theKeyStr.empty());
    const std::string thePrefix = theKeyStr + ":";
    auto theEntry = itsValues.lower_bound(thePrefix);
    while (theEntry != itsValues.end() && hasPrefixNoCase(theEntry->first, thePrefix)) theEntry = eraseEntry(theEntry);
    itsChanged = true;
}
