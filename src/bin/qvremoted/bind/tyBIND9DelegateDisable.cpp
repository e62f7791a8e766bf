// Disabled zones: a disabled zone's statement leaves named.conf and its text is kept in a file of
// its own under "disabled_zones" in named's working directory; the zone stays in the zone map
// with its enabled flag clear, and the disabled-zones file carries it across restarts.

#include "bind/tyBIND9Delegate.h"
#include "bind/tyNamedUtils.h"

#include "foundation/qvException.h"
#include "foundation/qvFileIdentity.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

namespace ty {

namespace {

constexpr const char* kKeptStatementsDirectory = "disabled_zones";

std::string keptStatementFileName(const std::string& inZoneName) {
    std::string theName = inZoneName;
    if (theName.empty() || theName.back() != '.') theName += '.';
    theName += "opt";
    for (char& c : theName)
        if (c == '/' || c == ' ' || c == '\t') c = '-';
    return theName;
}

}  // namespace

void BIND9Delegate::loadDisabledZones() {
    auto theFileLock = namedUtils::lockDisabledZonesFile();
    namedUtils::migrateLegacyDisabledZones(itsDisabledZonesFile);
    if (itsDisabledZonesFile.empty() || !qvStream::fileExist(itsDisabledZonesFile)) return;
    std::vector<tyZone> theZones = namedUtils::readZoneList(itsDisabledZonesFile);
    if (theZones.empty()) {
        // A linked list stays, empty as it is: removing the link would make the next write put a
        // file of its own in the link's place.
        if (!qvStream::isSymbolicLink(itsDisabledZonesFile)) qvStream::deleteFile(itsDisabledZonesFile);
        return;
    }
    for (tyZone& theZone : theZones) {
        const qvZoneIdentifier theID = theZone.getZoneID();
        {
            std::shared_lock theLock(itsZonesLock);
            if (itsZones.count(theID)) continue;
        }
        theZone.setEnabled(0);
        std::unique_lock theLock(itsZonesLock);
        itsZones[theID] = std::make_shared<const tyZone>(std::move(theZone));
    }
}

void BIND9Delegate::saveDisabledZones() { writeDisabledZones(nullptr); }

void BIND9Delegate::writeDisabledZones(const tyZonePtr& inInstead) {
    auto theFileLock = namedUtils::lockDisabledZonesFile();
    std::vector<std::shared_ptr<const tyZone>> theZones;
    {
        std::shared_lock theLock(itsZonesLock);
        theZones.reserve(itsZones.size());
        for (const auto& [theID, theZone] : itsZones)
            theZones.push_back(inInstead && theID == inInstead->getZoneID() ? inInstead : theZone);
    }
    const std::vector<Json::Value> theRecords = namedUtils::disabledZonesToJson(theZones);
    if (theRecords.empty() && !qvStream::fileExist(itsDisabledZonesFile)) return;
    // The file lock keeps every other write of the list out: what is left was a killed one's.
    qvStream::removeStaleTemporaries(itsDisabledZonesFile);
    namedUtils::writeZoneList(theRecords, itsDisabledZonesFile);
}

void BIND9Delegate::enableZone(const std::string& inView, const std::string& inZone, bool inEnable) {
    const RndcDeadline theDeadline(*this);
    const tyZonePtr theZone = getExistingZone(inView, inZone);
    if ((theZone->getEnabled() != 0) == inEnable) return;
    qvBIND9Config& theConfig = requireConfig();
    const qvZoneID& theID = theZone->getZoneID();
    auto theCopy = std::make_shared<tyZone>(*theZone);
    theCopy->setEnabled(inEnable ? 1 : 0);

    if (inEnable) {
        const std::string theKept = qvStream::readFile(theCopy->getOptionFile(), false);
        const auto theEdit = [&](const std::function<void()>& inStep) {
            qvStMutex theLock(&itsMutex);
            try {
                inStep();
                commitAndCheck(theConfig, false);
            } catch (...) {
                theConfig.revertChanges();
                throw;
            }
        };
        theEdit([&] {
            theConfig.parse(false);
            tyZone theStatement = *theCopy;
            theStatement.setOptionFile(std::string());
            theConfig.rewriteZoneStatement(theStatement);
        });
        theEdit([&] { theConfig.setZoneStatementText(theID, theKept); });
        qvStream::deleteFile(theCopy->getOptionFile());
        theCopy->setOptionFile(std::string());
        replaceZoneEntry(theID, theCopy);
        try {
            saveDisabledZones();
        } catch (const qvException&) {
            // The zone is back in named.conf: named should serve it even though the list of
            // disabled zones still names it.
            reconfig(false);
            throw;
        }
        reconfig(true);
        return;
    }

    std::string theText;
    std::string theDirectory;
    {
        qvStMutex theLock(&itsMutex);
        try {
            theConfig.parse(false);
        } catch (...) {
            theConfig.revertChanges();
            throw;
        }
        theText = theConfig.getZoneStatementText(theID);
        if (theText.empty() && !theID.view().empty())
            theText = theConfig.getZoneStatementText(qvZoneID(std::string(), theID.name()));
        std::string theWorking = theConfig.workingDirectory;
        if (theWorking.empty()) theWorking = getNamedServerInfo()->itsDirectory;
        theDirectory = qvStream::joinPath(theWorking, kKeptStatementsDirectory);
    }
    if (theText.empty())
        throw qvException(4609, "The zone \"$z\" does not exist.", 'z', theID.displayName());
    if (!qvStream::directoryExist(theDirectory) && !qvStream::makeDirectory(theDirectory, 0755))
        throw qvException(1546, "Error creating directory \"$f\".", 'f', theDirectory);
    const std::string theOptionFile =
        qvStream::makeUniqueFileName(qvStream::joinPath(theDirectory, keptStatementFileName(theID.name())));
    theCopy->setOptionFile(theOptionFile);
    if (!qvStream::writeFile(theOptionFile, theText, false)) {
        qvStream::deleteFile(theOptionFile);
        throw qvException(1541, "Error writing to file \"$f\".", 'f', theOptionFile);
    }
    // The list is written before named.conf loses the statement: a list that cannot be written
    // must leave the zone enabled, or a restart would forget it.
    try {
        writeDisabledZones(theCopy);
    } catch (...) {
        qvStream::deleteFile(theOptionFile);
        throw;
    }
    try {
        qvStMutex theLock(&itsMutex);
        try {
            theConfig.parse(false);
            removeZoneStatement(theConfig, theID);
            commitAndCheck(theConfig, false);
        } catch (...) {
            theConfig.revertChanges();
            throw;
        }
    } catch (...) {
        try {
            saveDisabledZones();
        } catch (const qvException& theError) {
            logPrintf(0, "Unable to take zone \"%s\" out of the disabled zones again: %s", theID.displayName(),
                      theError.what());
        }
        qvStream::deleteFile(theOptionFile);
        throw;
    }
    replaceZoneEntry(theID, theCopy);
    reconfig(true);
}

void BIND9Delegate::removeZoneStatement(qvBIND9Config& ioConfig, const qvZoneID& inZone) {
    // A statement that serves other views too (in an include every view shares, or one written
    // for several views) is written into each of them, so that only this view loses the zone.
    qvZoneID theConfigID = inZone;
    std::vector<qvZoneID> theOthers;
    auto theFound = ioConfig.zones.find(inZone);
    if (theFound == ioConfig.zones.end() && !inZone.view().empty()) {
        theConfigID = qvZoneID(std::string(), inZone.name());
        theFound = ioConfig.zones.find(theConfigID);
        if (theFound != ioConfig.zones.end())
            for (const auto& [theView, theNode] : ioConfig.views)
                if (!qvStringUtils::equalStringNoCase(theView, inZone.view()))
                    theOthers.emplace_back(theView, inZone.name());
    } else if (theFound != ioConfig.zones.end()) {
        for (const auto& [theOther, theStatement] : ioConfig.zones)
            if (!(theOther == inZone) && theStatement == theFound->second) theOthers.push_back(theOther);
    }
    if (theFound == ioConfig.zones.end())
        throw qvException(4609, "The zone \"$z\" does not exist.", 'z', inZone.displayName());
    const nlohmann::json theJson = ioConfig.zoneStatementToJson(theConfigID, theFound->second);
    ioConfig.removeZone(theConfigID);
    for (const qvZoneID& theOther : theOthers) {
        ioConfig.zones.erase(theOther);
        ioConfig.addZoneStatement(theOther, theJson);
    }
}

}  // namespace ty
