// Zone options as properties and as the zone statement's own text. Every change is checked by
// named-checkconf, followed by a reconfigure (with freeze and thaw when a dynamic zone becomes
// static, so that named writes its journal into the zone file first), and ends with the zone's
// descriptor rebuilt from the new statement.

#include "bind/tyBIND9Delegate.h"

#include "bind/tyNamedUtils.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <filesystem>

using json = nlohmann::json;

namespace ty {

namespace {

constexpr const char* kDescriptiveKeys[] = {"zoneType", "serverType", "dependentZones", "sharedZoneFile", "sourceZone",
                                            "AdvancedOptions"};
constexpr const char* kListOptions[] = {"allow-transfer", "allow-query",      "allow-update", "allow-notify",
                                        "also-notify",    "forwarders",       "masters",      "server-addresses",
                                        "server-names",   "update-policy"};

std::string displayNames(const std::set<qvZoneIdentifier>& inZones) {
    std::string theText;
    for (const qvZoneIdentifier& theZone : inZones) {
        if (!theText.empty()) theText += '\t';
        theText += theZone.displayName();
    }
    return theText;
}

json splitAtTabs(const std::string& inText) {
    json theList = json::array();
    std::size_t theStart = 0;
    for (std::size_t theTab; (theTab = inText.find('\t', theStart)) != std::string::npos; theStart = theTab + 1)
        theList.push_back(inText.substr(theStart, theTab - theStart));
    theList.push_back(inText.substr(theStart));
    return theList;
}

// Only a regular file below the working directory is removed: the zone's file name comes from
// the configuration, and a link must never take the removal elsewhere.
void removeBesideZoneFile(const std::string& inPath, const std::string& inDirectory) {
    std::error_code theError;
    const std::filesystem::file_status theStatus = std::filesystem::symlink_status(inPath, theError);
    if (theError || !std::filesystem::is_regular_file(theStatus)) return;
    const std::filesystem::path theParent = std::filesystem::canonical(std::filesystem::path(inPath).parent_path(), theError);
    if (theError || inDirectory.empty()) return;
    const std::filesystem::path theBase = std::filesystem::canonical(inDirectory, theError);
    if (theError) return;
    const std::string theParentText = theParent.string() + "/";
    std::string theBaseText = theBase.string();
    if (theBaseText.back() != '/') theBaseText += '/';
    if (theParentText.compare(0, theBaseText.size(), theBaseText) != 0) return;
    std::filesystem::remove(inPath, theError);
}

}  // namespace

std::optional<qvTSigKey> BIND9Delegate::getDefaultUpdateKey(const tyZone& inZone) {
    if (std::optional<qvTSigKey> theKey = getZoneTransferKey(inZone)) return theKey;
    const auto theInfo = getNamedServerInfo();
    for (const auto& [theScope, theKey] : theInfo->itsKeys)
        if (!theScope.first.empty() && qvStringUtils::equalStringNoCase(theScope.first, inZone.getZoneID().view()))
            return theKey;
    for (const auto& [theScope, theKey] : theInfo->itsKeys)
        if (theScope.first.empty()) return theKey;
    return std::nullopt;
}

void BIND9Delegate::replaceZoneEntry(const qvZoneIdentifier& inZone, const tyZonePtr& inDescriptor) {
    std::unique_lock theLock(itsZonesLock);
    const auto theEntry = itsZones.find(inZone);
    if (theEntry == itsZones.end()) throw qv::ex::Exception<288>("Item not found.");
    theEntry->second = inDescriptor;
}

void BIND9Delegate::rebuildZoneEntry(const qvZoneIdentifier& inZone) {
    qvBIND9Config& theConfig = requireConfig();
    tyZone theZone = [&] {
        qvStMutex theLock(&itsMutex);
        return theConfig.findZone(inZone);
    }();
    // What only the reading of the zone files learns stays with the zone until the next read.
    if (const tyZonePtr theOld = lookupZone(inZone)) {
        theZone.setSharedZoneFileZones(theOld->getSharedZoneFileZones());
        theZone.setSourceZone(theOld->getSourceZone());
        theZone.setDependentZones(theOld->getDependentZones());
        theZone.setEnabled(theOld->getEnabled());
    }
    replaceZoneEntry(inZone, std::make_shared<const tyZone>(std::move(theZone)));
}

void BIND9Delegate::getZoneOptions(const std::string& inView, const std::string& inZone, qvProperties& outOptions) {
    const tyZonePtr theZone = getExistingZone(inView, inZone);
    const qvZoneIdentifier& theID = theZone->getZoneID();
    qvBIND9Config& theConfig = requireConfig();
    {
        qvStMutex theLock(&itsMutex);
        theConfig.parse(false);
    }
    std::pair<qvDate, qvTime> theModification;
    {
        qvStMutex theLock(&itsMutex);
        if (theConfig.hasZone(theID)) jsonToProperties(theConfig.getZoneStatement(theID), outOptions, std::string());
        theModification = theConfig.getLastModification();
    }
    if (theZone->getZoneType() == zt_include)
        outOptions.setValue("file", namedUtils::relativePath(theZone->getZoneFile(), getNamedServerInfo()->itsDirectory));
    outOptions.setValue("modDate", std::to_string(static_cast<std::int64_t>(theModification.first.getDayNumber()) - 36524));
    outOptions.setValue("modTime", std::to_string(theModification.second.toMilliseconds()));

    const std::string& theUpdateKey = theZone->getAuxText1();
    if (theZone->getIsDynamic() && !theUpdateKey.empty()) {
        std::string theAllowUpdate;
        outOptions.setValue("allow-update-key",
                            outOptions.getValue("allow-update", theAllowUpdate) ? theAllowUpdate : "key " + theUpdateKey);
    } else if (const std::optional<qvTSigKey> theKey = getDefaultUpdateKey(*theZone)) {
        outOptions.setValue("allow-update-key", "key " + theKey->getName());
    }

    outOptions.setValue("zoneType", std::to_string(theZone->getZoneType()));
    if (theZone->getIsRPZ()) outOptions.setValue("rpz", "1");
    outOptions.setValue("serverType", std::to_string(itsServerInfo.serverType));
    if (!theZone->getDependentZones().empty())
        outOptions.setValue("dependentZones", displayNames(theZone->getDependentZones()));
    if (!theZone->getSharedZoneFileZones().empty())
        outOptions.setValue("sharedZoneFile", displayNames(theZone->getSharedZoneFileZones()));
    if (!theZone->getSourceZone().name().empty())
        outOptions.setValue("sourceZone", theZone->getSourceZone().displayName());
    outOptions.setValue("AdvancedOptions", itsCheckconf && theZone->getZoneType() != zt_include ? "1" : "0");
}

void BIND9Delegate::setZoneOptions(const std::string& inView, const std::string& inZone, const qvProperties& inOptions,
                                   bool) {
    const tyZonePtr theZone = getExistingZone(inView, inZone);
    qvProperties theOptions(inOptions);
    for (const char* theKey : kDescriptiveKeys) theOptions.removeKey(theKey);
    json theJson = json::object();
    for (std::int32_t i = 0; i < theOptions.getCount(); ++i) {
        std::string theKey, theValue;
        theOptions.getAt(i, theKey, theValue);
        theJson[theKey] = theValue.empty() ? json() : json(theValue);
    }
    for (const char* theKey : kListOptions) {
        const auto theMember = theJson.find(theKey);
        if (theMember != theJson.end() && theMember->is_string()) *theMember = splitAtTabs(theMember->get<std::string>());
    }
    const auto theRPZ = theJson.find("rpz");
    if (theRPZ != theJson.end() && theRPZ->is_string()) *theRPZ = theRPZ->get<std::string>() == "1";
    applyZoneOptions(theZone->getZoneID(), theJson);
}

void BIND9Delegate::applyZoneOptions(const qvZoneIdentifier& inZone, const json& inJson) {
    // Freezing, reconfiguring and thawing wait for named together.
    const RndcDeadline theDeadline(*this);
    qvBIND9Config& theConfig = requireConfig();
    bool theWasDynamic = false;
    {
        qvStMutex theLock(&itsMutex);
        theWasDynamic = theConfig.hasUpdateKey(inZone);
    }
    {
        qvStMutex theLock(&itsMutex);
        try {
            theConfig.parse(false);
            if (!theConfig.hasZone(inZone))
                throw qv::ex::Exception<276>(fmt::format("Zone \"{}\" does not exist", inZone.name()));
            theConfig.setZoneStatement(inZone, inJson);
            commitAndCheck(theConfig, false);
        } catch (const std::exception&) {
            theConfig.revertChanges();
            throw;
        }
    }
    bool theIsDynamic = false;
    std::string theZoneFile;
    {
        qvStMutex theLock(&itsMutex);
        theIsDynamic = theConfig.hasUpdateKey(inZone);
        if (theConfig.hasZone(inZone)) theZoneFile = theConfig.findZone(inZone).getZoneFile();
    }
    if (theWasDynamic && !theIsDynamic) {
        freezeZone(inZone.name(), inZone.view());
        try {
            reconfig(true);
        } catch (...) {
            thawZone(inZone.name(), inZone.view());
            throw;
        }
        thawZone(inZone.name(), inZone.view());
    } else if (!theWasDynamic && theIsDynamic) {
        // A journal of an earlier dynamic life would be replayed over the file's records.
        if (!theZoneFile.empty()) {
            const std::string theDirectory = getNamedServerInfo()->itsDirectory;
            removeBesideZoneFile(theZoneFile + ".jnl", theDirectory);
            removeBesideZoneFile(theZoneFile + ".log", theDirectory);
        }
        reconfig(true);
    } else {
        reconfig(true);
    }
    rebuildZoneEntry(inZone);
}

void BIND9Delegate::getAdvancedZoneOptions(const std::string& inView, const std::string& inZone, tyFileRecord& outFile) {
    const tyZonePtr theZone = getExistingZone(inView, inZone);
    const qvZoneIdentifier& theID = theZone->getZoneID();
    qvBIND9Config& theConfig = requireConfig();
    {
        qvStMutex theLock(&itsMutex);
        theConfig.parse(false);
    }
    qvStMutex theLock(&itsMutex);
    outFile.value = theConfig.hasZone(theID) ? theConfig.getZoneStatementText(theID) : std::string();
    const auto [theDate, theTime] = theConfig.getLastModification();
    outFile.itsModDate = theDate;
    outFile.itsModTime = theTime;
}

void BIND9Delegate::setAdvancedZoneOptions(const std::string& inView, const std::string& inZone,
                                           const tyFileRecord& inFile) {
    const tyZonePtr theZone = getExistingZone(inView, inZone);
    const qvZoneIdentifier& theID = theZone->getZoneID();
    qvBIND9Config& theConfig = requireConfig();
    std::pair<qvDate, qvTime> theModification;
    {
        qvStMutex theLock(&itsMutex);
        theConfig.parse(false);
        theModification = theConfig.getLastModification();
    }
    if (inFile.itsModDate.getDayNumber() != theModification.first.getDayNumber() ||
        inFile.itsModTime.toMilliseconds() != theModification.second.toMilliseconds())
        throw qvException(4642, "The server contains a newer version of zone options for zone \"$z\".", 'z', theID.name());
    {
        qvStMutex theLock(&itsMutex);
        try {
            if (theConfig.hasZone(theID)) theConfig.setZoneStatementText(theID, inFile.value);
            commitAndCheck(theConfig, false);
        } catch (const std::exception&) {
            theConfig.revertChanges();
            throw;
        }
    }
    reconfig(true);
    rebuildZoneEntry(theID);
}

}  // namespace ty
