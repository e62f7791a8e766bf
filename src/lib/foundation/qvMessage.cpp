#include "foundation/qvMessage.h"

#include "foundation/qvLog.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringNumbers.h"

#include <charconv>

namespace {

std::string decimalText(std::int64_t inValue) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof(buf), inValue);
    return std::string(buf, res.ptr);
}

}  // namespace

void qvMessage::clear() {
    itsText.clear();
    itsParams.clear();
}

void qvMessage::formatInto(std::string& outText) const {
    outText = itsText;
    if (outText.empty()) return;
    for (const auto& [theCode, theValue] : itsParams) {
        const char thePlaceholder[2] = {'$', theCode};
        std::size_t thePos = 0;
        while ((thePos = outText.find(thePlaceholder, thePos, 2)) != std::string::npos) {
            outText.replace(thePos, 2, theValue);
            // Resume after the value so that it is never rescanned for its own code.
            thePos += theValue.size();
        }
    }
}

std::string& qvMessage::getText(std::string& outText) const {
    formatInto(outText);
    return outText;
}

bool qvMessage::getParamAt(std::size_t inIndex, char& outCode, std::string& outValue) const {
    if (inIndex >= itsParams.size()) return false;
    auto it = itsParams.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(inIndex));
    outCode = it->first;
    outValue = it->second;
    return true;
}

std::string qvMessage::getParam(char inCode) const {
    auto it = itsParams.find(inCode);
    if (it == itsParams.end()) {
        QV_ASSERT_TEXT("hasParam(inParamCode)");
        return std::string();
    }
    return it->second;
}

std::int32_t qvMessage::getParamInt(char inCode) const {
    std::int32_t theValue = 0;
    if (!qvStringUtils::strToInt32(getParam(inCode).c_str(), theValue)) QV_ASSERT_TEXT("false");
    return theValue;
}

std::uint32_t qvMessage::getParamUInt(char inCode) const {
    std::uint32_t theValue = 0;
    if (!qvStringUtils::strToUInt32(getParam(inCode).c_str(), theValue)) QV_ASSERT_TEXT("false");
    return theValue;
}

void qvMessage::addParam(char inCode, std::string_view inValue) { itsParams.try_emplace(inCode, inValue); }
void qvMessage::addParamInt(char inCode, std::int32_t inValue) { addParam(inCode, decimalText(inValue)); }
void qvMessage::addParamUInt(char inCode, std::uint32_t inValue) { addParam(inCode, decimalText(inValue)); }
void qvMessage::setParam(char inCode, std::string_view inValue) { itsParams.insert_or_assign(inCode, std::string(inValue)); }
void qvMessage::setParamInt(char inCode, std::int32_t inValue) { setParam(inCode, decimalText(inValue)); }
void qvMessage::setParamUInt(char inCode, std::uint32_t inValue) { setParam(inCode, decimalText(inValue)); }

bool qvMessage::hasPlaceholder(char inCode) const {
    const char thePlaceholder[2] = {'$', inCode};
    return itsText.find(thePlaceholder, 0, 2) != std::string::npos;
}

std::string qvMessage::paramsText(char inSeparator) const {
    std::string theText;
    for (const auto& [theCode, theValue] : itsParams) {
        if (!theText.empty()) theText += inSeparator;
        theText += theCode;
        theText += '=';
        theText += theValue;
    }
    return theText;
}

bool qvMessage::equalText(const char* inText) const {
    return qvStringUtils::equalString(itsText, std::string_view(inText ? inText : ""), false);
}

bool qvMessage::operator==(const qvMessage& inOther) const {
    return itsText == inOther.itsText && itsParams == inOther.itsParams;
}

bool qvMessage::operator<(const qvMessage& inOther) const {
    if (itsText != inOther.itsText) return itsText < inOther.itsText;
    auto a = itsParams.begin();
    auto b = inOther.itsParams.begin();
    for (; a != itsParams.end() && b != inOther.itsParams.end(); ++a, ++b) {
        if (a->first != b->first) return CodeLess()(a->first, b->first);
        if (a->second != b->second) return a->second < b->second;
    }
    return a == itsParams.end() && b != inOther.itsParams.end();
}

void qvErrorMessage::clear() {
    qvMessage::clear();
    itsCode = qvErr_noError;
}

std::string& qvErrorMessage::getText(std::string& outText) const {
    formatInto(outText);
    std::size_t theEnd = outText.find_last_not_of(' ');
    outText.resize(theEnd == std::string::npos ? 0 : theEnd + 1);
    if (outText.empty()) return outText;
    const char theLast = outText.back();
    if (theLast == '.' || theLast == '!' || theLast == '?') return outText;
    if (outText.size() >= 2 && outText.compare(outText.size() - 2, 2, ".\"") == 0) return outText;
    outText += '.';
    return outText;
}
