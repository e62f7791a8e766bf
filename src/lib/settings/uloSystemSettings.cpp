#include "settings/uloSystemSettings.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvSecret.h"
#include "foundation/qvStringNumbers.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

constexpr const char* kRunCommandsFromDirectory = "RunCommandsFromDirectory";

[[noreturn]] void throwUnknownSetting(const std::string& inName) {
    throw qvException(2049, "System setting \"$s\" does not exist.", 's', inName);
}

}  // namespace

uloSystemSettings::uloSystemSettings() {
    std::size_t theCount = 0;
    const uloCatalogueEntry* theCatalogue = systemSettingsCatalogue(theCount);
    for (std::size_t i = 0; i < theCount; ++i) {
        const uloCatalogueEntry& e = theCatalogue[i];
        if (e.itsType == kBoolean)
            registerSetting(e.itsName, e.itsDefault, e.itsVisible, e.itsDescription);
        else if (e.itsPrivate)
            registerSetting(e.itsName, e.itsDefault, e.itsType, e.itsVisible, e.itsDescription, true);
        else
            registerSetting(e.itsName, e.itsDefault, e.itsType, e.itsVisible, e.itsDescription);
    }
}

uloSystemSettings::uloSystemSettings(const std::map<std::string, std::string>& inValues) : uloSystemSettings() {
    for (const auto& [theName, theValue] : inValues) {
        if (!itsSettings.count(theName)) continue;
        try {
            setValue(theName, theValue);
        } catch (const qvException& e) {
            if (e.getCode() != 2049) throw;
            setValue(theName, std::string());
        }
    }
}

void uloSystemSettings::registerSetting(const std::string& inName, const std::string& inDefault, std::int32_t inType,
                                        bool inVisible, const std::string& inDescription) {
    registerSetting(inName, inDefault, inType, inVisible, inDescription, false);
}

void uloSystemSettings::registerSetting(const std::string& inName, const std::string& inDefault, bool inVisible,
                                        const std::string& inDescription) {
    registerSetting(inName, inDefault, kBoolean, inVisible, inDescription, false);
}

void uloSystemSettings::registerSetting(const std::string& inName, const std::string& inDefault, std::int32_t inType,
                                        bool inVisible, const std::string& inDescription, bool inPrivate) {
    QV_ASSERT((itsSettings.find(inName) == itsSettings.end()) && (itsSettingInfo.find(inName) == itsSettingInfo.end()));
    itsSettings[inName] = inDefault;
    itsSettingInfo[inName] = uloSettingInfo{inType, inDescription, inVisible, inPrivate};
}

const uloSettingInfo& uloSystemSettings::info(const std::string& inName) const {
    const auto theInfo = itsSettingInfo.find(inName);
    if (theInfo == itsSettingInfo.end()) throwUnknownSetting(inName);
    return theInfo->second;
}

std::string uloSystemSettings::getValue(const std::string& inName) const {
    const auto theValue = itsSettings.find(inName);
    if (theValue == itsSettings.end()) throwUnknownSetting(inName);
    return theValue->second;
}

bool uloSystemSettings::getBoolValue(const std::string& inName) const {
    const std::string theValue = getValue(inName);
    if (theValue.empty()) return true;
    return qvStringUtils::strToUInt32(theValue.c_str()) != 0;
}

std::uint32_t uloSystemSettings::getNumberValue(const std::string& inName) const {
    const std::string theValue = getValue(inName);
    if (theValue.empty()) return 0xFFFFFFFFu;
    return qvStringUtils::strToUInt32(theValue.c_str());
}

std::int32_t uloSystemSettings::getType(const std::string& inName) const { return info(inName).itsType; }
bool uloSystemSettings::isVisible(const std::string& inName) const { return info(inName).itsVisible; }
bool uloSystemSettings::isPrivate(const std::string& inName) const { return info(inName).itsPrivate; }
std::string uloSystemSettings::getDescription(const std::string& inName) const { return info(inName).itsDescription; }

std::string uloSystemSettings::getCACertificateFile() const {
    const std::string thePath = getValue("SSLCARootCertificate");
    if (thePath.empty()) return {};
    std::error_code theError;
    return std::filesystem::exists(thePath, theError) ? thePath : std::string();
}

std::string uloSystemSettings::getSSLCertificatePolicy() const {
    const std::string thePolicy = getValue("SSLCertificatePolicy");
    if (thePolicy != "Permissive" && thePolicy != "Strict")
        QV_ASSERT_TEXT("policy == \"Permissive\" || policy == \"Strict\"");
    return thePolicy;
}

uloSystemSettings uloSystemSettings::withoutPrivateSettings() const {
    uloSystemSettings theResult{NoSettings{}};
    for (const auto& [theName, theInfo] : itsSettingInfo) {
        if (theInfo.itsPrivate) continue;
        theResult.itsSettings[theName] = getValue(theName);
        theResult.itsSettingInfo[theName] = theInfo;
    }
    return theResult;
}

std::string uloSystemSettings::decryptValue(const std::string& inStored) {
    if (inStored.empty()) return {};
    return qv::crypto::decryptText(inStored, std::string());
}

void uloSystemSettings::setPasswordConstraintMinimumLength(std::uint32_t inValue) {
    constexpr std::uint32_t kShortest = 4;
    constexpr std::uint32_t kLongest = 100;
    if (inValue < kShortest || inValue > kLongest)
        throw qv::ex::Exception<2049>(
            fmt::format("Minimum password length must be between {} and {} characters.", kShortest, kLongest));
    setValue("passwordConstraintMinimumLength", inValue);
}

void uloSystemSettings::setSSLCertificatePolicy(const std::string& inPolicy) {
    if (inPolicy != "Permissive" && inPolicy != "Strict")
        throw qv::ex::Exception<2049>(fmt::format(
            "\"{}\" is not a valid SSLCertificatePolicy. Permissive and Strict are supported values.", inPolicy));
    setValue("SSLCertificatePolicy", inPolicy);
}

void uloSystemSettings::setMaximumLogFileSize(std::uint32_t inSize) {
    constexpr std::uint32_t kSmallest = 20;
    if (inSize < kSmallest)
        throw qv::ex::Exception<2049>(fmt::format("Log file size cannot be less than {}MB", kSmallest));
    setValue("maximumLogFileSize", inSize);
}

void uloSystemSettings::setValue(const std::string& inName, const std::string& inValue) {
    std::string theValue = inValue;
    const uloSettingInfo& theInfo = info(inName);
    const auto theStored = itsSettings.find(inName);
    if (theStored == itsSettings.end()) throwUnknownSetting(inName);
    switch (theInfo.itsType) {
    case kText:
        break;
    case kPassword:
        if (theValue == kMask) return;
        if (!theValue.empty()) theValue = qv::crypto::encryptText(theValue, std::string());
        break;
    case kNumber:
    case kTristate: {
        if (theValue.empty()) break;
        std::uint32_t theNumber = 0;
        const bool theTristate = theInfo.itsType == kTristate;
        if (!qvStringUtils::strToUInt32(theValue, theNumber))
            throw qvException(2049, "\"$v\" is not a legal $t.", 'v', theValue, 't',
                              std::string(theTristate ? "tristate value" : "number"));
        if (theTristate && theNumber > 2)
            throw qvException(2049, "\"$v\" is not a legal tristate value.", 'v', theValue);
        break;
    }
    case kBoolean: {
        bool theFlag = false;
        if (!qvStringUtils::strToBool(theValue, theFlag))
            throw qvException(2049, "\"$v\" is not a legal boolean value.", 'v', theValue);
        theValue = theFlag ? "1" : "0";
        break;
    }
    case kTTL:
        if (!theValue.empty() && !qvStringUtils::isTTL(theValue))
            throw qv::ex::Exception<2049>(fmt::format("\"{}\" is not a legal TTL value.", theValue));
        break;
    default:
        break;
    }
    if (inName == kRunCommandsFromDirectory && !theValue.empty())
        throw qv::ex::Exception<2049>(
            "The deprecated system setting \"RunCommandsFromDirectory\" can only be cleared.");
    theStored->second = std::move(theValue);
}

void uloSystemSettings::setValue(const std::string& inName, const char* inValue) {
    if (inValue == nullptr) throw std::logic_error("uloSystemSettings::setValue: null value");
    setValue(inName, std::string(inValue));
}

void uloSystemSettings::setValue(const std::string& inName, std::uint32_t inValue) {
    setValue(inName, std::to_string(inValue));
}

void uloSystemSettings::setValue(const std::string& inName, std::uint16_t inValue) {
    setValue(inName, std::to_string(inValue));
}

void uloSystemSettings::setValue(const std::string& inName, bool inValue) {
    setValue(inName, std::string(inValue ? "1" : "0"));
}

void uloSystemSettings::writeToNet(qvNetWriter& ioWriter) const {
    ioWriter.writeUInt32(static_cast<std::uint32_t>(itsSettings.size()));
    for (const auto& [theName, theValue] : itsSettings) {
        ioWriter.writeString(theName);
        ioWriter.writeString(theValue);
    }
}

void uloSystemSettings::writeToNetMasked(qvNetWriter& ioWriter) const {
    ioWriter.writeUInt32(static_cast<std::uint32_t>(itsSettings.size()));
    for (const auto& [theName, theValue] : itsSettings) {
        ioWriter.writeString(theName);
        ioWriter.writeString(!theValue.empty() && isPrivate(theName) ? std::string(kMask) : theValue);
    }
}

void uloSystemSettings::keepMaskedValues(const uloSystemSettings& inCurrent) {
    for (auto& [theName, theValue] : itsSettings) {
        if (theValue != kMask || !isPrivate(theName)) continue;
        const auto theKept = inCurrent.itsSettings.find(theName);
        theValue = theKept != inCurrent.itsSettings.end() ? theKept->second : std::string();
    }
}

void uloSystemSettings::readFromNet(qvNetReader& ioReader) {
    std::uint32_t theCount = ioReader.readUInt32();
    while (theCount-- > 0) {
        const char* theName = ioReader.getConstString();
        const char* theValue = ioReader.getConstString();
        const auto theEntry = itsSettings.find(theName);
        if (theEntry != itsSettings.end()) theEntry->second = theValue;
    }
}

void uloSystemSettings::logChanges(const uloSystemSettings& inOld, const uloSystemSettings& inNew,
                                   std::vector<uloLogEntry>& ioLog) {
    for (const auto& [theName, theNewValue] : inNew.itsSettings) {
        const auto theInfo = inNew.itsSettingInfo.find(theName);
        const bool theMasked = theInfo != inNew.itsSettingInfo.end() &&
                               (theInfo->second.itsPrivate || theInfo->second.itsType == kPassword);
        const auto shown = [&](const std::string& inValue) { return theMasked ? std::string(kMask) : inValue; };
        const auto theOld = inOld.itsSettings.find(theName);
        uloLogEntry theEntry;
        if (theOld == inOld.itsSettings.end())
            theEntry.itsMessage = fmt::format("Changed system setting \"{}\" to \"{}\"", theName, shown(theNewValue));
        else if (theOld->second != theNewValue)
            theEntry.itsMessage = fmt::format("Changed system setting \"{}\" from \"{}\" to \"{}\"", theName,
                                              shown(theOld->second), shown(theNewValue));
        else
            continue;
        ioLog.push_back(std::move(theEntry));
    }
}

qvNetWriter& operator<<(qvNetWriter& ioWriter, const uloSystemSettings& inSettings) {
    inSettings.writeToNet(ioWriter);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, uloSystemSettings& outSettings) {
    outSettings.readFromNet(ioReader);
    return ioReader;
}
