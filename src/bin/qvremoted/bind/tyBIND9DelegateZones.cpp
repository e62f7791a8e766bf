// The zone life cycle on the local named: the names of a new zone's files, the new zone file, the
// zone statement (one statement for several views when a shared include serves them), and the
// deletion of a zone with its files.

#include "bind/tyBIND9Delegate.h"

#include "tyZoneFileIO.h"

#include "dns/qvDNSNameUtils.h"
#include "dns/qvRecordSyntax.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace ty {

namespace {

constexpr std::uint64_t kNewZoneFileSpace = 10485760;
// How long the write of a new zone file waits for another write of the same name to end.
constexpr std::chrono::milliseconds kNewZoneFileWriteWait{120000};

std::string displayName(const qvZoneID& inZone) {
    return inZone.view().empty() ? inZone.name() : inZone.view() + ":" + inZone.name();
}

std::string canonical(const std::string& inPath) {
    char theBuffer[PATH_MAX];
    return ::realpath(inPath.c_str(), theBuffer) ? std::string(theBuffer) : std::string();
}

// The parent directories named lacks, made with the group and mode bits of its working
// directory: a directory only the owner may write would keep named, running as its own user,
// from writing a slave zone's file or a journal there. Directories already there keep theirs.
bool makeZoneDirectories(const std::string& inDirectory, const std::string& inWorkingDirectory) {
    if (inDirectory.empty() || qvStream::directoryExist(inDirectory)) return true;
    std::string theParent, theName;
    qvStream::splitDirectoryPath(qvStream::removeTrailingSlash(inDirectory), theParent, theName);
    if (!theParent.empty() && theParent != inDirectory && !makeZoneDirectories(theParent, inWorkingDirectory))
        return false;
    struct stat theWorking {};
    const bool theKnown = ::stat(inWorkingDirectory.c_str(), &theWorking) == 0;
    const mode_t theMode = theKnown ? (theWorking.st_mode & 07777) : 0755;
    if (::mkdir(inDirectory.c_str(), theMode) != 0) return errno == EEXIST && qvStream::directoryExist(inDirectory);
    ::chmod(inDirectory.c_str(), theMode);  // the umask took bits away
    if (theKnown && ::chown(inDirectory.c_str(), static_cast<uid_t>(-1), theWorking.st_gid) != 0)
        logPrintf(5, "Unable to give directory \"%s\" the group of \"%s\".", inDirectory, inWorkingDirectory);
    return true;
}

// Renames the file to a name that nothing holds, atomically; errno EEXIST when something does.
bool renameIntoNewName(const std::string& inFrom, const std::string& inTo) {
    if (::renameat2(AT_FDCWD, inFrom.c_str(), AT_FDCWD, inTo.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a second name made where none is, then the first one gone.
    if (::link(inFrom.c_str(), inTo.c_str()) != 0) return false;
    ::unlink(inFrom.c_str());
    return true;
}

}  // namespace

std::string BIND9Delegate::makeZoneFileName(const tyZone& inZone) {
    const std::uint8_t theType = inZone.getZoneType();
    if (theType == zt_forward || theType == zt_static_stub) return std::string();
    std::string theName = inZone.getZoneID().name();
    if (!theName.empty() && theName.back() == '.') theName.pop_back();
    if (!inZone.getZoneID().view().empty()) theName = inZone.getZoneID().view() + "-" + theName;
    for (char& c : theName)
        if (c == '/' || c == ' ') c = '-';
    bool theGenerated = false;
    {
        qvStMutex theLock(&itsMutex);
        theGenerated = itsConfig && itsConfig->generatedFileIndex != -1;
    }
    const bool theMaster = theType == zt_master;
    const char* theDirectory = theGenerated ? (theMaster ? "/hosts/masters/" : "/hosts/slaves/")
                                            : (theMaster ? "/master/" : "/slave/");
    return getNamedServerInfo()->itsDirectory + theDirectory + theName;
}

std::string BIND9Delegate::makeZoneOptionsFileName(const tyZone& inZone) {
    std::string theName = inZone.getZoneID().name();
    for (char& c : theName)
        if (c == '/') c = '$';
    const auto theInfo = getNamedServerInfo();
    std::string theRelative;
    const std::string& theView = inZone.getZoneID().view();
    if (theView.empty()) {
        theRelative = "conf/zoneopt/" + theName + "opt";
    } else {
        const auto theFound = theInfo->itsViewFiles.find(theView);
        if (theFound == theInfo->itsViewFiles.end())
            throw qvException(4704, "Unable to find view file for view \"$v\".", 'v', theView);
        theRelative = "conf/zo_" + theFound->first + "/" + theName + "opt";
    }
    return qvStream::joinPath(theInfo->itsDirectory, theRelative);
}

std::optional<std::string> BIND9Delegate::writeNewZoneFile(const tyZone& inZone, const qvRecordCollection& inRecords,
                                                           bool inWriteTTL) {
    const std::string& theFile = inZone.getZoneFile();
    if (theFile.empty()) return std::nullopt;
    std::string theDirectory, theName;
    qvStream::splitPath(theFile, theDirectory, theName);
    std::string theExisting = theDirectory;
    while (!theExisting.empty() && !qvStream::directoryExist(theExisting)) {
        std::string theParent, theLeaf;
        qvStream::splitDirectoryPath(qvStream::removeTrailingSlash(theExisting), theParent, theLeaf);
        if (theParent == theExisting) break;
        theExisting = theParent;
    }
    checkFreeDiskSpace(theExisting.empty() ? std::string(".") : theExisting, kNewZoneFileSpace, true);
    struct stat theStat {};
    if (::lstat(theFile.c_str(), &theStat) == 0)
        throw qvException(1545, "Error: The file \"$f\" already exists.", 'f', theFile);
    if (!makeZoneDirectories(qvStream::removeTrailingSlash(theDirectory), getNamedServerInfo()->itsDirectory))
        throw qvException(1546, "Failed to create parent directories for zone file $f", 'f', theFile);
    if (inZone.getZoneType() != zt_master || inRecords.recordCount() == 0) return std::nullopt;

    qvRecordCollection theCopy(inRecords);
    // New files separate their fields with blanks.
    theCopy.itsUseTabs = false;
    // named knows no aging and refuses a whole file for one such token: the records go in
    // without it, as the changes of a zone file take them.
    for (std::uint32_t i = 0; i < theCopy.recordCount(); ++i) theCopy.getRecord(i, kAnyRecordType, 0)->setAging(0);
    // Written beside its name and renamed into place, so that a write cut short leaves no zone
    // file behind, only a temporary file that the next write of this name sweeps.
    const tyZoneFileWriteGuard theWriting(theFile, kNewZoneFileWriteWait);
    if (!theWriting.isHeld())
        throw qvException(4630, "Unable to lock the zone file for zone \"$z\".", 'z',
                          displayName(inZone.getZoneID()));
    qvStream::removeStaleTemporaries(theFile);
    tyZoneFileOutput theOutput(theFile);
    theCopy.writeZoneFile(theOutput.stream(), inWriteTTL);
    if (!theOutput.stream()) throw qvException(1541, "Error writing to file \"$f\".", 'f', theOutput.path());
    theOutput.sync();
    // Never over a name that appeared since the check above, nor through a link.
    if (!renameIntoNewName(theOutput.path(), theFile)) {
        if (errno == EEXIST) throw qvException(1545, "Error: The file \"$f\" already exists.", 'f', theFile);
        throw qvException(1541, "Error writing to file \"$f\".", 'f', theFile);
    }
    theOutput.kept();
    return theFile;
}

void BIND9Delegate::writeZoneFile(const tyZonePtr& inZone, const qvRecordCollection& inRecords, bool) {
    const std::optional<std::string> theWritten =
        writeNewZoneFile(*inZone, inRecords, itsServerInfo.useTTLDirective && !inZone->getIsDynamic());
    {
        qvStMutex theLock(&itsMutex);
        try {
            itsConfig->parse(false);
            itsConfig->rewriteZoneStatement(*inZone);
            commitAndCheck(*itsConfig, false);
        } catch (...) {
            itsConfig->revertChanges();
            if (theWritten) ::unlink(theWritten->c_str());
            throw;
        }
    }
    reconfig(true);
}

// Options of a zone made here live in its statement: the options file named at registration is
// never written, so the published zone names none.
void BIND9Delegate::completeCreatedZone(tyZone& ioZone) { ioZone.setOptionFile(std::string()); }

std::vector<tyZone> BIND9Delegate::createZones(const std::vector<std::pair<tyZone, qvRecordCollection>>& inZones) {
    for (const auto& [theZone, theRecords] : inZones) {
        const qvZoneID& theID = theZone.getZoneID();
        const tyZonePtr theExisting = lookupZone(theID);
        if (!theExisting) continue;
        if (theExisting->getIsAbsent()) {
            std::unique_lock theLock(itsZonesLock);
            const auto theFound = itsZones.find(theID);
            if (theFound != itsZones.end() && theFound->second == theExisting) itsZones.erase(theFound);
            continue;
        }
        if (theExisting->getIsRootHints())
            throw qvException(4610,
                              "Unable to create the zone \"$z\" on server \"$s\" because a zone with this name "
                              "already exists on the server.",
                              'z', displayName(theID), 's', itsServerInfo.name);
        throw qvException(4610, "The zone \"$z\" already exists on server \"$s\".", 'z', displayName(theID), 's',
                          itsServerInfo.name);
    }
    if (inZones.empty()) return tyServerDelegate::createZones(inZones);
    const tyZone& theFirst = inZones.front().first;
    std::set<std::string> theViews;
    bool theTogether = true;
    for (const auto& [theZone, theRecords] : inZones) {
        theViews.insert(theZone.getZoneID().view());
        theTogether = theTogether && theZone.getZoneType() == theFirst.getZoneType() &&
                      theZone.getIsDynamic() == theFirst.getIsDynamic() &&
                      qvStringUtils::equalStringNoCase(theZone.getZoneID().name(), theFirst.getZoneID().name());
    }
    if (!theTogether) return tyServerDelegate::createZones(inZones);

    // The name becomes part of a path and of named.conf, and the records a zone file, as on the
    // one-zone road.
    const std::string& theZoneName = theFirst.getZoneID().name();
    if (!isValidDomainName(theZoneName, kDomainAllowEmpty | kDomainAllowRoot | kDomainAllowFinalDot))
        throw qv::ex::Exception<2049>(fmt::format("\"{}\" is not a legal zone name", theZoneName));
    const qvRecordCollection& theRecords = inZones.front().second;
    for (std::uint32_t i = 0; i < theRecords.recordCount(); ++i) {
        const qvResourceRecord* theRecord = theRecords.getRecord(i, kAnyRecordType, 0);
        const bool theBad = !isWritableComment(theRecord->comment()) ||
                            (theRecord->isEnabled() && !checkRecordSyntax(theRecord->name(), theRecord->ttl(),
                                                                          theRecord->type(), theRecord->data(), false,
                                                                          theFirst.getIsRPZ())
                                                            .first);
        if (theBad)
            throw qvException(4635, "Unable to add the record \"$r\" to zone \"$z\". $e", 'r', theRecord->name(), 'z',
                              displayName(theFirst.getZoneID()), 'e', std::string("Incorrect record syntax."));
    }

    tyZone theShared = theFirst;
    std::optional<std::string> theWritten;
    if (theFirst.getZoneType() == zt_master) {
        tyZone theViewless = theFirst;
        theViewless.setZoneID(qvZoneID(std::string(), theZoneName));
        std::string theFile = makeZoneFileName(theViewless);
        struct stat theStat {};
        if (::lstat(theFile.c_str(), &theStat) == 0) theFile = makeZoneFileName(theFirst);
        theShared.setZoneFile(theFile);
        theWritten =
            writeNewZoneFile(theShared, theRecords, itsServerInfo.useTTLDirective && !theFirst.getIsDynamic());
    }
    {
        qvStMutex theLock(&itsMutex);
        try {
            itsConfig->parse(false);
            // A zone of no view is no view's statement: the one-zone road places it.
            if (theViews.size() == 1 && theViews.begin()->empty()) itsConfig->rewriteZoneStatement(theShared);
            else itsConfig->addZoneToViews(theShared, theViews);
            commitAndCheck(*itsConfig, false);
        } catch (...) {
            itsConfig->revertChanges();
            if (theWritten) ::unlink(theWritten->c_str());
            throw;
        }
    }
    std::vector<tyZone> theCreated;
    for (const std::string& theView : theViews) {
        tyZone theZone = theShared;
        theZone.setZoneID(qvZoneID(theView, theZoneName));
        const auto thePointer = std::make_shared<const tyZone>(theZone);
        {
            std::unique_lock theLock(itsZonesLock);
            if (!itsZones.emplace(theZone.getZoneID(), thePointer).second)
                throw qv::ex::Exception<289>("Item already exists");
        }
        if (theZone.getZoneType() == zt_master) {
            tyZoneModInfo theInfo;
            getModInfo(thePointer, theInfo);
            theZone.setTimestamp(theInfo.itsModTime);
            theZone.setSerial(theInfo.itsSerial);
        }
        theCreated.push_back(theZone);
    }
    reconfig(false);
    return theCreated;
}

void BIND9Delegate::deleteZone(const qvZoneIdentifier& inZone) {
    const tyZonePtr theZone = findZone(inZone);
    if (theZone->getZoneType() == zt_include)
        throw qvException(276, "Removing include zones is not allowed");
    const qvZoneID& theID = theZone->getZoneID();
    if (theZone->getEnabled()) {
        qvStMutex theLock(&itsMutex);
        try {
            itsConfig->parse(false);
            // A statement that serves other views too (in an include every view shares, or
            // one written for several views) is written into each of them, so that only this
            // view loses the zone.
            qvZoneID theConfigID = theID;
            std::vector<qvZoneID> theOthers;
            auto theFound = itsConfig->zones.find(theID);
            if (theFound == itsConfig->zones.end() && !theID.view().empty()) {
                theConfigID = qvZoneID(std::string(), theID.name());
                theFound = itsConfig->zones.find(theConfigID);
                if (theFound != itsConfig->zones.end())
                    for (const auto& [theView, theNode] : itsConfig->views)
                        if (!qvStringUtils::equalStringNoCase(theView, theID.view()))
                            theOthers.emplace_back(theView, theID.name());
            } else if (theFound != itsConfig->zones.end()) {
                for (const auto& [theOther, theStatement] : itsConfig->zones)
                    if (!(theOther == theID) && theStatement == theFound->second) theOthers.push_back(theOther);
            }
            nlohmann::json theJson;
            if (theFound != itsConfig->zones.end())
                theJson = itsConfig->zoneStatementToJson(theConfigID, theFound->second);
            if (itsConfig->removeZone(theConfigID)) {
                for (const qvZoneID& theOther : theOthers) {
                    itsConfig->zones.erase(theOther);
                    itsConfig->addZoneStatement(theOther, theJson);
                }
            } else {
                logText(0, qvMessage("Unable to delete zone \"$z\". $e", 'z', theID.name(), 'e',
                                     std::string("Zone not found in config."))
                               .text());
            }
            commitAndCheck(*itsConfig, false);
        } catch (...) {
            itsConfig->revertChanges();
            throw;
        }
    }
    {
        std::unique_lock theLock(itsZoneContainersLock);
        itsZoneContainers.erase(theID);
    }
    {
        std::unique_lock theLock(itsZonesLock);
        itsZones.erase(theID);
    }
    if (!theZone->getEnabled()) {
        saveDisabledZones();
        if (!theZone->getOptionFile().empty()) qvStream::deleteFile(theZone->getOptionFile());
    }
    const std::string& theFile = theZone->getZoneFile();
    if (!theFile.empty() && !anyZoneMatches([&](const tyZone& inOther) {
            return inOther.getZoneType() != zt_include && inOther.getZoneFile() == theFile;
        })) {
        logText(4, fmt::format("Zone \"{}\" deleted, removing zone file \"{}\".", theID.name(), theFile));
        removeZoneFiles(theFile, theFile + ".bak");
    }
    reconfig(true);
}

bool BIND9Delegate::removeZoneFiles(const std::string& inZoneFile, const std::string& inBackupFile) {
    // Only regular files below named's own directory, never through a link and never one of
    // the configuration files: the central server can point a zone's "file" anywhere.
    const std::string theRoot = canonical(getNamedServerInfo()->itsDirectory);
    std::set<std::string> theConfigFiles;
    {
        qvStMutex theLock(&itsMutex);
        for (const auto& theEntry : itsConfig->files) {
            const std::string thePath = canonical(itsConfig->fullPath(theEntry.name));
            if (!thePath.empty()) theConfigFiles.insert(thePath);
        }
    }
    const auto removable = [&](const std::string& inPath) {
        struct stat theStat {};
        if (theRoot.empty() || ::lstat(inPath.c_str(), &theStat) != 0 || !S_ISREG(theStat.st_mode)) return false;
        std::string theDirectory, theName;
        qvStream::splitPath(inPath, theDirectory, theName);
        const std::string theParent = canonical(theDirectory.empty() ? std::string(".") : theDirectory);
        if (theParent.empty()) return false;
        const std::string thePath = qvStream::joinPath(theParent, theName);
        if (theConfigFiles.count(thePath)) return false;
        return theParent == theRoot || theParent.compare(0, theRoot.size() + 1, theRoot + "/") == 0;
    };
    const auto removeOne = [&](const std::string& inPath) { return removable(inPath) && ::unlink(inPath.c_str()) == 0; };
    if (!removeOne(inZoneFile)) logText(0, qvMessage("Error deleting file \"$f\".", 'f', inZoneFile).text());
    removeOne(inZoneFile + ".jnl");
    removeOne(inZoneFile + ".log");
    return removeOne(inBackupFile);
}

}  // namespace ty
