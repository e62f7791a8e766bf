#include "bind/tyNamedUtils.h"

#include "tyPreferenceAccess.h"
#include "tyServerController.h"
#include "tyServerDelegate.h"

#include "foundation/qvJson.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "net/qvLocalAddresses.h"
#include "server/qvServer.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace ty::namedUtils {

namespace {

std::shared_mutex& disabledZonesMutex() {
    static std::shared_mutex theMutex;
    return theMutex;
}

std::string textMember(const Json::Value& inRecord, const char* inKey) {
    return inRecord.isMember(inKey) ? inRecord[inKey].asString() : std::string();
}

// Only the daemon reads the list; a crash or a full disk leaves the old file, never a truncated one.
void replaceWithText(const std::string& inPath, const std::string& inText) {
    if (const int theError = qvStream::writeFileReplacing(inPath, inText, 0600))
        throw std::runtime_error("cannot replace \"" + inPath + "\": " + std::strerror(theError));
}

}  // namespace

std::unique_lock<std::shared_mutex> lockDisabledZonesFile() { return std::unique_lock(disabledZonesMutex()); }

std::shared_lock<std::shared_mutex> lockDisabledZonesFileShared() { return std::shared_lock(disabledZonesMutex()); }

Json::Value zoneListRecord(const tyZone& inZone) {
    Json::Value theRecord;
    theRecord["zoneName"] = inZone.getZoneID().name();
    theRecord["viewName"] = inZone.getZoneID().view();
    theRecord["type"] = static_cast<Json::UInt>(inZone.getZoneType());
    theRecord["zoneFile"] = inZone.getZoneFile();
    theRecord["optionFile"] = inZone.getOptionFile();
    for (const std::string& theMaster : addressListToTexts(inZone.getMasters())) theRecord["masters"].append(theMaster);
    return theRecord;
}

tyZone zoneFromListRecord(const Json::Value& inRecord) {
    const std::string theView = textMember(inRecord, "viewName");
    std::string theName = textMember(inRecord, "zoneName");
    const std::string theFile = textMember(inRecord, "zoneFile");
    const std::string theOptionFile = textMember(inRecord, "optionFile");
    const auto theType = static_cast<std::uint8_t>(inRecord.isMember("type") ? inRecord["type"].asInt() : 0);
    if (!theName.empty() && theName.back() != '.') theName += '.';
    tyZone theZone(theView, theName, std::string(), theType, 1, std::string(), 0, theFile, theOptionFile, std::string(),
                   0, 0, 0, 1, 0);
    theZone.setEnabled(1);
    if (inRecord.isMember("masters"))
        for (const Json::Value& theMaster : inRecord["masters"]) theZone.getMasters().emplace_back(theMaster.asString());
    return theZone;
}

std::vector<Json::Value> disabledZonesToJson(const std::vector<std::shared_ptr<const tyZone>>& inZones) {
    std::vector<Json::Value> theRecords;
    for (const auto& theZone : inZones)
        if (theZone && !theZone->getEnabled()) theRecords.push_back(zoneListRecord(*theZone));
    return theRecords;
}

Json::Value zoneListToJson(const std::vector<Json::Value>& inRecords) {
    Json::Value theDocument;
    theDocument["zones"] = Json::Value(Json::arrayValue);
    for (const Json::Value& theRecord : inRecords) theDocument["zones"].append(theRecord);
    return theDocument;
}

void writeZoneList(const std::vector<Json::Value>& inRecords, const std::string& inPath) {
    try {
        replaceWithText(inPath, qv::json::toText(zoneListToJson(inRecords), false) + "\n");
    } catch (const qvException& theError) {
        // createTempFile reports a directory it cannot write as a qvException
        const std::string theText = std::string("Persisting disabled zones to file failed with error ") + theError.what();
        logText(0, theText);
        throw ex::zoneDisableException(theText);
    } catch (const std::exception& theError) {
        const std::string theText = std::string("Persisting disabled zones to file failed with error ") + theError.what();
        logText(0, theText);
        throw ex::zoneDisableException(theText);
    }
}

std::vector<tyZone> readZoneList(const std::string& inPath) {
    std::string theText;
    qvStream::readFile(inPath, theText, true);
    const Json::Value theDocument = qv::json::fromText(theText);
    std::vector<tyZone> theZones;
    if (!theDocument.isObject() || !theDocument.isMember("zones")) return theZones;
    for (const Json::Value& theRecord : theDocument["zones"]) {
        tyZone theZone = zoneFromListRecord(theRecord);
        theZone.setEnabled(0);
        theZones.push_back(std::move(theZone));
    }
    return theZones;
}

std::string legacyFileName(const std::string& inPath) {
    const std::size_t theSlash = inPath.rfind('/');
    const std::size_t theDot = inPath.rfind('.');
    if (theDot == std::string::npos || (theSlash != std::string::npos && theDot < theSlash)) return inPath + "_legacy.";
    return inPath.substr(0, theDot) + "_legacy" + inPath.substr(theDot);
}

std::string legacyDisabledZonesPath() {
    const qvServer* theServer = qvServer::serverInstance();
    return qvStream::joinPath(theServer ? theServer->getDataPath() : std::string(), kLegacyDisabledZonesFileName);
}

void migrateLegacyDisabledZones(const std::string& inNewPath) {
    // Both files live in the data directory; taken from the new file's name, the move never
    // reaches another daemon's directory.
    const std::string theLegacy = qvStream::joinPath(qvStream::getDirectory(inNewPath), kLegacyDisabledZonesFileName);
    if (!qvStream::fileExist(theLegacy)) return;
    std::error_code theError;
    if (std::filesystem::exists(inNewPath, theError)) {
        QV_ASSERT_TEXT("!qvStream::fileExist(inNewPath)");
        throw qv::ex::Exception<261>();
    }
    try {
        (void)readZoneList(theLegacy);
        qvStream::renameFile(theLegacy, inNewPath);
    } catch (const qv::ex::JsonParseError&) {
        logText(0,
                "Found an old disabled zone config file that could not be migrated to the new format.You can open "
                "disabled_zone_legacy.cfg in an editor and take a look at the zones there.");
        qvStream::renameFile(theLegacy, legacyFileName(theLegacy));
    }
}

bool adjustZTOnStartup() {
    bool theDefault = true;
    const auto theSettings = tyServerController::instance().getSystemSettings();
    const std::string theValue = theSettings ? theSettings->getValue("adjustZTBIND") : std::string();
    if (!theValue.empty()) theDefault = qvStringUtils::strToUInt32(theValue) != 0;
    bool theResult = theDefault;
    // A const default: the overload with a plain bool reference reports whether the key is there.
    const bool theFallback = theDefault;
    readDaemonPreferences(
        [&](const qvProperties& inPreferences) { theResult = inPreferences.getBoolWord("adjustZTOnStartup", theFallback); });
    return theResult;
}

std::string relativePath(const std::string& inPath, const std::string& inBase) {
    const std::filesystem::path thePath = std::filesystem::absolute(inPath);
    const std::filesystem::path theBase = std::filesystem::absolute(inBase);
    auto thePart = thePath.begin();
    for (auto theBasePart = theBase.begin(); thePart != thePath.end() && theBasePart != theBase.end() &&
                                             *thePart == *theBasePart;
         ++thePart, ++theBasePart) {
    }
    std::filesystem::path theResult;
    for (; thePart != thePath.end(); ++thePart) theResult /= *thePart;
    return theResult.string();
}

std::string availableInterfaces() {
    qvLocalAddresses theAddresses;
    theAddresses.update();
    std::string theText;
    for (const qvIPv6& theAddress : theAddresses.getAddresses()) {
        if (!theText.empty()) theText += '\t';
        theText += theAddress.toString(true);
    }
    return theText;
}

std::string resolveConfigPath(std::string& ioName, const std::string& inRootDirectory, const std::string& inBase) {
    if (ioName.empty()) return ioName;
    ioName = qvStream::addRootDirectory(inRootDirectory, qvStringUtils::unquoteString(ioName));
    if (qvStream::fileNameQualified(ioName)) return ioName;
    return (std::filesystem::path(inBase) / ioName).string();
}

std::string confOptionsPath(const std::string& inBase) { return (std::filesystem::path(inBase) / "conf" / "options").string(); }
std::string confLoggingPath(const std::string& inBase) { return (std::filesystem::path(inBase) / "conf" / "logging").string(); }
std::string confZonesPath(const std::string& inBase) { return (std::filesystem::path(inBase) / "conf" / "zones").string(); }
std::string confUserBeforePath(const std::string& inBase) {
    return (std::filesystem::path(inBase) / "conf" / "user_before").string();
}
std::string confUserAfterPath(const std::string& inBase) {
    return (std::filesystem::path(inBase) / "conf" / "user_after").string();
}

}  // namespace ty::namedUtils
