// The zones of the delegate base that live in zone files on this host or come from the server by
// zone transfer: the cached containers and their locks, reading, creating and changing zones.

#include "tyServerDelegate.h"
#include "tyZoneContainer.h"
#include "tyZoneFileIO.h"

#include "datastruct/qvZoneTypeNames.h"
#include "dns/qvDNSNameUtils.h"
#include "dns/qvRecordDataText.h"
#include "dns/qvRecordSyntax.h"
#include "dns/qvRecordTypes.h"
#include "dns/qvWorkParts.h"
#include "dns/qvZoneTransferrer.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvMasterFileParser.h"
#include "runtime/qvThread.h"
#include "settings/orvoDNSServiceCapabilities.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <future>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr std::uint16_t kTransferPort = 53;
constexpr std::int32_t kTransferTimeout = 120000;
constexpr std::uint64_t kMinimumFreeSpace = 10485760;
constexpr int kRenameAttempts = 121;
constexpr std::int32_t kRenamePause = 500;
// An update whose zone file another program writes while the changes are made is made again on
// what it wrote, this many times in all.
constexpr int kWriteAttempts = 3;
// How long a write waits for another write of the same file to rename its new file: the renames
// are retried for about a minute.
constexpr std::chrono::milliseconds kWriteGuardWait{120000};
// A zone file that changes while it is read is read again, this many times in all.
constexpr int kReadAttempts = 5;
constexpr const char* kPseudoSOAData = "localhost.\tnobody.invalid.\t1\t3600\t1200\t604800\t10800";

// "view:name", or the name alone without a view.
std::string viewAndName(const qvZoneIdentifier& inZone) {
    return inZone.view().empty() ? inZone.name() : inZone.view() + ":" + inZone.name();
}

// Origins of collections end in ".".
std::string absoluteName(const std::string& inName) {
    return inName.empty() || inName.back() == '.' ? inName : inName + ".";
}

// The modification time as the wire carries it, in whole seconds; 0 without a file.
qvDateTime modificationTime(const qvFileIdentity& inFile) {
    return inFile.exists() ? qvDateTime(static_cast<std::uint32_t>(inFile.modifiedSeconds())) : qvDateTime();
}

// Waits on the calling thread's stop request where there is a thread object, else sleeps.
bool pauseUnlessStopped(std::int32_t inMilliseconds) {
    qvThread* theThread = qvThread::getCurrentThread();
    if (!theThread) {
        std::this_thread::sleep_for(std::chrono::milliseconds(inMilliseconds));
        return true;
    }
    if (!theThread->isStopRequested()) qvThread::waitForEvent(inMilliseconds, theThread->getStopEvent());
    return !theThread->isStopRequested();
}

bool stopRequested() {
    qvThread* theThread = qvThread::getCurrentThread();
    return theThread && theThread->isStopRequested();
}

// Puts the new file in the zone file's place while that is still the file expected, the old one
// becoming the backup (replaceFileIfUnchanged: ESTALE when another writer changed it, EBUSY when
// another program holds it open for writing), with retries: a reader of the zone file may hold it
// briefly on some file systems. inNamedAs is the zone file's name where inFile is the file a link
// there leads to. 0 or the error.
int replaceWithRetries(const std::string& inNew, const std::string& inFile, const qvFileIdentity& inExpected,
                       const std::string& inBackup, const std::string& inNamedAs) {
    int theError = 0;
    for (int theAttempt = 0; theAttempt < kRenameAttempts; ++theAttempt) {
        theError = qvStream::replaceFileIfUnchanged(inNew, inFile, inExpected, inBackup, inNamedAs);
        if (theError == 0 || theError == ESTALE || theError == EBUSY) return theError;
        if (theAttempt + 1 < kRenameAttempts && !pauseUnlessStopped(kRenamePause)) return theError;
    }
    return theError;
}

// A record as a zone file of named holds it: named knows no aging and refuses the whole file
// for one such token, so the record goes in without it, as the clouds take records.
qvResourceRecord withoutAging(const qvResourceRecord& inRecord) {
    qvResourceRecord theRecord(inRecord);
    theRecord.setAging(0);
    return theRecord;
}

// The zone file as it is now, when it still is the file as read, by status and content, and its
// time lies so far back that any later write changes its status: then the check just before the
// rename compares the status alone. None when that cannot be told; the whole check follows then.
std::optional<qvFileIdentity> settledFile(const qvFileIdentity& inRead, const std::string& inFile) {
    const qvFileIdentity theNow = qvFileIdentity::ofPath(inFile);
    if (!theNow.sameStatus(inRead) || theNow.needsContent() || !inRead.matches(inFile)) return std::nullopt;
    return theNow;
}

// One change of a zone-file update through the zone's updater; false for a change that is
// nothing to do. A refusal throws with the updater's code.
bool applyZoneFileChange(tyZoneUpdater& ioUpdater, const qvRecordChangeList::Entry& inChange, bool inReplaceZone,
                         const std::string& inZoneName) {
    std::uint16_t theCode = 0;
    switch (inChange.type) {
        case qvRecordChangeList::type_ignore: return false;
        case qvRecordChangeList::type_create:
            logPrintf(7, "creating record <%s>", inChange.after.name());
            theCode = ioUpdater.addRecordAfter(withoutAging(inChange.after), inChange.newIndex, inChange.before);
            if (theCode)
                throw qvException(theCode, "Unable to add the record \"$r\" to zone \"$z\". $e", 'r',
                                  inChange.after.name(), 'z', inZoneName, 'e', std::string());
            return true;
        case qvRecordChangeList::type_delete:
            logPrintf(7, "deleting record <%s>", inChange.before.name());
            theCode = ioUpdater.deleteRecord(inChange.before, inChange.oldIndex, inReplaceZone);
            if (theCode)
                throw qvException(theCode, "Unable to delete the record \"$r\" from zone \"$z\". $e", 'r',
                                  inChange.before.name(), 'z', inZoneName, 'e', std::string());
            return true;
        case qvRecordChangeList::type_modify:
        case qvRecordChangeList::type_delete_and_add:
            logPrintf(7, "modifying record <%s> to record <%s>", inChange.before.name(), inChange.after.name());
            theCode = ioUpdater.modifyRecord(inChange.before, inChange.oldIndex, withoutAging(inChange.after),
                                             inChange.newIndex);
            if (theCode)
                throw qvException(theCode, "Unable to modify the record \"$r\" in zone \"$z\". $e", 'r',
                                  inChange.before.name(), 'z', inZoneName, 'e', std::string());
            return true;
        default: QV_ASSERT_TEXT("false"); return true;
    }
}

}  // namespace

// ---- finding zones and their containers --------------------------------------------------------

tyZonePtr tyServerDelegate::findZone(const qvZoneIdentifier& inZone) const {
    tyZonePtr theZone = lookupZone(inZone);
    if (!theZone || theZone->getIsAbsent())
        throw qvException(4609, "The zone \"$z\" does not exist.", 'z', inZone.displayName());
    return theZone;
}

std::shared_ptr<tyServerDelegate::tyZoneContainer> tyServerDelegate::zoneContainer(const tyZonePtr& inZone) {
    const qvZoneIdentifier& theID = inZone->getZoneID();
    std::shared_ptr<tyZoneContainer> theContainer;
    {
        std::shared_lock<std::shared_mutex> theLock(itsZoneContainersLock);
        const auto theFound = itsZoneContainers.find(theID);
        if (theFound != itsZoneContainers.end()) theContainer = theFound->second;
    }
    if (!theContainer || theContainer->itsFileLock.getFileName() != inZone->getZoneFile()) {
        auto theNew = std::make_shared<tyZoneContainer>(inZone->getZoneFile());
        std::unique_lock<std::shared_mutex> theLock(itsZoneContainersLock);
        auto& theSlot = itsZoneContainers[theID];
        // A zone whose file name changed gets a container on its new file.
        if (!theSlot || (theSlot == theContainer && theContainer)) theSlot = theNew;
        theContainer = theSlot;
    }
    return theContainer;
}

bool tyServerDelegate::loadZoneContainer(const tyZonePtr& inZone, std::shared_ptr<tyZoneContainer>& outContainer) {
    outContainer = zoneContainer(inZone);
    qvStMutex theGuard(&outContainer->itsMutex);
    return loadLockedContainer(inZone, *outContainer);
}

bool tyServerDelegate::loadLockedContainer(const tyZonePtr& inZone, tyZoneContainer& ioContainer,
                                           bool inStatusOnly) {
    const qvZoneIdentifier& theID = inZone->getZoneID();
    ioContainer.itsLastUseTimer.start();
    const std::string& theFile = inZone->getZoneFile();
    // Current while the file is the one parsed or written last: the same file, size and time to
    // the nanosecond and, where that time is too recent to tell a later write apart, the same
    // bytes. Without a file, while there still is none.
    if (ioContainer.itsLoaded && (inStatusOnly ? ioContainer.itsFile.sameStatus(qvFileIdentity::ofPath(theFile))
                                               : ioContainer.itsFile.matchesSettling(theFile)))
        return true;
    ioContainer.itsLoaded = false;

    std::string theOrigin = absoluteName(theID.name());
    const bool theInclude = inZone->getZoneType() == zt_include;
    if (theInclude && !inZone->getDependentZones().empty()) {
        const std::string& theFirst = inZone->getDependentZones().begin()->name();
        const bool theSame = std::all_of(
            inZone->getDependentZones().begin(), inZone->getDependentZones().end(),
            [&](const qvZoneIdentifier& inOther) { return qvStringUtils::equalString(inOther.name(), theFirst); });
        if (theSame) theOrigin = absoluteName(theFirst);
    }
    tyZoneUpdater& theUpdater = ioContainer.itsUpdater;
    qvRecordCollection& theRecords = theUpdater.collection();
    const auto resetUpdater = [&] {
        theUpdater.reset();
        theUpdater.itsIncludeFile = theInclude;
        theUpdater.itsKeepRecordsAsGiven = itsServerInfo.keepRecordsAsGiven;
        theUpdater.itsResponsePolicyZone = inZone->getIsRPZ();
        theRecords.setDomainName(theOrigin, false);
    };
    resetUpdater();

    struct stat theStatus {};
    if (::stat(theFile.c_str(), &theStatus) != 0 && errno == ENOENT) {
        const std::size_t theSlash = theFile.rfind('/');
        if (theSlash != std::string::npos && theSlash > 0) qvStream::makeDirectories(theFile.substr(0, theSlash), 0755);
        ioContainer.itsFile = qvFileIdentity();
        ioContainer.itsLoaded = true;
        return true;
    }
    logPrintf(7, "loadZoneContainer: loading zone \"%s\" from file \"%s\".", theID.name(), theFile);
    tyStFileLockKeeper theKeeper(&ioContainer.itsFileLock, &ioContainer.itsLockCount);
    ioContainer.itsFileLock.unlock();
    for (int theAttempt = 1;; ++theAttempt) {
        // Parsed from one descriptor whose file must hold still to the end of the read: a file
        // written meanwhile is read again, as a parse error met in a file being written is.
        tyZoneFileInput theInput(theFile);
        if (!theInput.isOpen()) {
            logPrintf(0, "loadZoneContainer: Error loading zone file \"%s\".", theFile);
            return false;
        }
        if (theAttempt > 1) resetUpdater();
        std::istream theStream(&theInput);
        qvMasterFileParser theParser(&theStream, theFile, theOrigin, false, false);
        theParser.itsKeepDirectives = !itsServerInfo.expandControlStatements;
        theParser.itsKeepEmptyLines = true;
        qvFileIdentity theRead;
        try {
            theParser.parse(theRecords, !theInclude);
        } catch (const qvException&) {
            if (theInput.finish(theRead) || theAttempt >= kReadAttempts) throw;
            continue;
        }
        if (!theInput.finish(theRead)) {
            if (theAttempt < kReadAttempts) continue;
            logPrintf(0, "loadZoneContainer: Error loading zone file \"%s\".", theFile);
            return false;
        }
        if (theInclude && theRecords.countRecords(kSOARecord, 0) == 0) {
            qvResourceRecord thePseudo(&theRecords, "@", "", kSOARecord, kPseudoSOAData, kPseudoSOAComment, 0, true);
            theRecords.addRecord(thePseudo, 0, kAnswerSection);
        }
        ioContainer.itsFile = theRead;
        ioContainer.itsLoaded = true;
        logPrintf(7, "loadZoneContainer: loading zone \"%s\" from file \"%s\" - DONE.", theID.name(), theFile);
        return true;
    }
}

void tyServerDelegate::purgeZoneContainers() {
    {
        qvStMutex theGuard(&itsMutex);
        if (itsPurgeTimer.elapsed() <= kPurgeAge) return;
    }
    std::vector<std::shared_ptr<tyZoneContainer>> theContainers;
    {
        std::shared_lock<std::shared_mutex> theLock(itsZoneContainersLock);
        for (const auto& [theID, theContainer] : itsZoneContainers) theContainers.push_back(theContainer);
    }
    for (const auto& theContainer : theContainers) {
        // A container in use is not idle: skipping it keeps the pass from waiting on a long
        // update while every load waits on the pass.
        if (theContainer->itsMutex.isLocked()) continue;
        qvStMutex theGuard(&theContainer->itsMutex);
        if (theContainer->itsLastUseTimer.elapsed() > kPurgeAge) {
            theContainer->itsLoaded = false;
            theContainer->itsUpdater.reset();
        }
    }
}

void tyServerDelegate::lockZone(const qvZoneIdentifier& inZone, bool inLock, tyZoneModInfo& outModInfo) {
    outModInfo = tyZoneModInfo();
    const tyZonePtr theZone = findZone(inZone);
    if (theZone->getUpdateMode() != 1) return;
    const std::string theName = viewAndName(theZone->getZoneID());
    if (inLock) {
        const std::shared_ptr<tyZoneContainer> theContainer = zoneContainer(theZone);
        qvStMutex theGuard(&theContainer->itsMutex);
        if (!loadLockedContainer(theZone, *theContainer))
            throw qvException(4630, "Unable to lock the zone file for zone \"$z\".", 'z', theName);
        if (theContainer->itsLockCount == 0) {
            logPrintf(7, "lockZone(%s) locking zonefile \"%s\".", theZone->getZoneID().name(), theZone->getZoneFile());
            if (!theContainer->itsFileLock.lock())
                throw qvException(4630, "Unable to lock the zone file for zone \"$z\".", 'z', theName);
        }
        ++theContainer->itsLockCount;
        logPrintf(7, "lockZone(%s) locking count = %i.", theZone->getZoneID().name(), theContainer->itsLockCount);
        outModInfo.itsModTime = modificationTime(theContainer->itsFile);
        return;
    }
    std::shared_ptr<tyZoneContainer> theContainer;
    {
        std::shared_lock<std::shared_mutex> theLock(itsZoneContainersLock);
        const auto theFound = itsZoneContainers.find(theZone->getZoneID());
        if (theFound == itsZoneContainers.end()) return;
        theContainer = theFound->second;
    }
    qvStMutex theGuard(&theContainer->itsMutex);
    logPrintf(7, "lockZone(%s) unlocking count = %i.", theZone->getZoneID().name(), theContainer->itsLockCount);
    theContainer->itsFileLock.unlock();
    theContainer->itsLockCount = 0;
    outModInfo.itsModTime = modificationTime(theContainer->itsFile);
}

std::uint16_t tyServerDelegate::getModInfo(const tyZonePtr& inZone, tyZoneModInfo& outModInfo) {
    outModInfo = tyZoneModInfo();
    const std::string theDisplay = inZone->getZoneID().displayName();
    logPrintf(7, "getModInfo(%s).", theDisplay);
    if (inZone->getZoneType() == 255 || inZone->getZoneType() == zt_forward) return 0;
    qvErrorMessage theError;
    std::uint16_t theUnreachable = 0;
    if (itsServerInfo.isLocal && !inZone->getIsDynamic()) {
        if (!inZone->getZoneFile().empty()) {
            qvDate theDate;
            qvTime theTime;
            if (qvStream::getFileTime(inZone->getZoneFile(), theDate, theTime))
                outModInfo.itsModTime = qvDateTime(theDate, theTime);
            else
                theError = qvErrorMessage(1544, "Error getting file information for \"$f\".", 'f', inZone->getZoneFile());
        }
    } else {
        // A failed query leaves the information empty and is no error of the zone; only a server
        // that cannot be reached at all is told to the caller, which then stops asking it.
        qvErrorMessage theQueryError;
        try {
            qvResourceRecord theSOA;
            if (querySOA(inZone, theSOA, &theQueryError)) outModInfo.itsSerial = theSOA.getDataField(2, false);
        } catch (const qvException& inError) {
            theQueryError = inError.errorMessage;
        }
        if (isUnreachableCode(theQueryError.getErrorValue())) theUnreachable = theQueryError.getErrorValue();
    }
    if (theError.getErrorValue() != 0) logPrintf(0, "getModInfo(0x%02X) : %s", theError.getErrorValue(), theError.text());
    logPrintf(7, "getModInfo(%s) returning \"%s\".", theDisplay,
              outModInfo.itsModTime.isEmpty() ? outModInfo.itsSerial : outModInfo.itsModTime.toString(0, true, false, 1));
    return theError.getErrorValue() != 0 ? static_cast<std::uint16_t>(theError.getErrorValue()) : theUnreachable;
}

// ---- reading zones -----------------------------------------------------------------------------

namespace {

bool isWINS(std::int32_t inType) { return inType == kWINSRecord || inType == kWINSRRecord; }

void handOnAll(const qvRecordCollection& inRecords, const tyServerDelegate::RecordHandedOn& inEach) {
    const std::uint32_t theCount = inRecords.recordCount();
    for (std::uint32_t i = 0; i < theCount; ++i) inEach(*inRecords.getRecord(i, kAnyRecordType, 0));
}

bool keptWithoutDNSSEC(const qvResourceRecord& inRecord) {
    if (inRecord.type() == kNSECRecord || inRecord.type() == kNSEC3Record) return false;
    if (inRecord.type() != kRRSIGRecord) return true;
    const std::string theCovered = inRecord.getDataField(0, false);
    return qvStringUtils::equalString(theCovered, "SOA") || qvStringUtils::equalString(theCovered, "DNSKEY");
}

}  // namespace

void tyServerDelegate::getZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool inWithWINS,
                               tyZoneModInfo& outModInfo, bool inOmitDNSSEC) {
    readZoneHandingOn(inZone, outRecords, inWithWINS, outModInfo, inOmitDNSSEC, RecordHandedOn());
}

void tyServerDelegate::streamZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool inWithWINS,
                                  tyZoneModInfo& outModInfo, bool inOmitDNSSEC, const RecordHandedOn& inEach) {
    getZone(inZone, outRecords, inWithWINS, outModInfo, inOmitDNSSEC);
    handOnAll(outRecords, inEach);
}

void tyServerDelegate::readZoneHandingOn(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords,
                                         bool inWithWINS, tyZoneModInfo& outModInfo, bool inOmitDNSSEC,
                                         const RecordHandedOn& inEach) {
    const tyZonePtr theZone = findZone(inZone);
    outModInfo = tyZoneModInfo();
    outRecords.setDomainName(absoluteName(theZone->getZoneID().name()), false);
    const bool theTransfer = theZone->getZoneType() == zt_slave || theZone->getUpdateMode() == 3 ||
                             itsServerInfo.isLocal != 1;
    bool theStreamed = false;
    if (theTransfer) {
        const std::string theAddress = itsServerInfo.queryAddress.toString(true);
        const std::string theDisplay = inZone.displayName();
        logPrintf(5, "tyServerDelegate::getZone(%s): Getting AXFR from \"%s\".", theDisplay, theAddress);
        qvZoneTransferrer theTransferrer(itsServerInfo.queryAddress, kTransferPort, kTransferTimeout);
        theTransferrer.setOption(inOmitDNSSEC ? 1 : 0);
        if (const std::optional<qvTSigKey> theKey = getZoneTransferKey(*theZone)) theTransferrer.setTSIGKey(*theKey);
        qvEDNSInfo theEDNS;
        prepareZoneTransfer(theZone, theEDNS);
        if (inEach) {
            // Each message's records go on while the server sends the next, as the result below
            // keeps them: without WINS records unless asked for, with the first SOA only.
            std::uint32_t theHanded = 0;
            bool theSOA = false;
            const auto theHandOn = [&](const qvRecordCollection& inRead) {
                for (const std::uint32_t theCount = inRead.recordCount(); theHanded < theCount; ++theHanded) {
                    const qvResourceRecord& theRecord = *inRead.getRecord(theHanded, kAnyRecordType, 0);
                    if (!inWithWINS && isWINS(theRecord.type())) continue;
                    if (theRecord.type() == kSOARecord && std::exchange(theSOA, true)) continue;
                    inEach(theRecord);
                }
            };
            theTransferrer.transferZone(theZone->getZoneID().name(), outRecords, theEDNS, theHandOn);
        } else {
            theTransferrer.transferZone(theZone->getZoneID().name(), outRecords, theEDNS);
        }
        logPrintf(5, "tyServerDelegate::getZone(%s): Getting AXFR from \"%s\" DONE. Read %i records.", theDisplay,
                  theAddress, outRecords.countRecords(kAnyRecordType, 0));
        if (theTransferrer.getLastError().getErrorValue() != 0) throw qvException(theTransferrer.getLastError());
        const qvResourceRecord* theSOA = outRecords.getRecord(0, kSOARecord, 0);
        if (!theSOA)
            throw qvException(1831, "Error in file \"$f\" line $l. Missing SOA record.", 'f', theDisplay, 'l',
                              std::string("0"));
        outModInfo.itsSerial = theSOA->getDataField(2, false);
        theStreamed = static_cast<bool>(inEach);
    } else if (theZone->getUpdateMode() == 1) {
        const std::string theType = zoneTypeName(theZone->getZoneType());
        logPrintf(7, "getZone(%s) reading %s zone \"%s\".", inZone.name(), theType, theZone->getZoneFile());
        // Loaded and copied under one hold of the mutex: what is copied is what was checked.
        const std::shared_ptr<tyZoneContainer> theContainer = zoneContainer(theZone);
        qvStMutex theGuard(&theContainer->itsMutex);
        if (!loadLockedContainer(theZone, *theContainer))
            throw qvException(4608, "Error opening zone file \"$f\".", 'f', theZone->getZoneFile());
        outModInfo = tyZoneModInfo();
        outModInfo.itsModTime = modificationTime(theContainer->itsFile);
        const qvRecordCollection& theCached = theContainer->itsUpdater.collection();
        // The records the reply is made of are the ones the next UpdateZone changes: the
        // updater's bookkeeping of a zone just read is made here, a large zone's beside the copy,
        // so that the first change after a GetZone finds it made. Both only read the records,
        // and the copy is done before the mutex is let go (the future waits as it goes). A
        // bookkeeping that failed half-way has the next use read the file again; the copy is
        // not touched by it.
        const std::uint8_t theZoneType = theZone->getZoneType();
        tyZoneContainer& theKept = *theContainer;
        const auto prepareKept = [&theKept] {
            try {
                theKept.itsUpdater.prepare();
            } catch (const std::exception& e) {
                logPrintf(1, "getZone: the zone's bookkeeping could not be made: %s", e.what());
                theKept.itsLoaded = false;
            } catch (...) {
                logText(1, "getZone: the zone's bookkeeping could not be made.");
                theKept.itsLoaded = false;
            }
        };
        const bool thePrepares = (theZoneType == zt_master || theZoneType == zt_include) && !theZone->getSigned() &&
                                 !theKept.itsUpdater.itsNamesNoted;
        std::future<void> thePrepared;
        try {
            if (thePrepares && theCached.recordCount() >= qvWorkParts::kThreadedFrom)
                thePrepared = std::async(std::launch::async, prepareKept);
        } catch (const std::system_error&) {
            // No thread to be had: it is made after the copy.
        }
        if (!inOmitDNSSEC) {
            outRecords = theCached;
        } else {
            outRecords.clear();
            outRecords.setDomainName(theCached.getDomainName(), false);
            outRecords.setDefaultTTLRecord(theCached.getDefaultTTLRecord());
            const std::uint32_t theCount = theCached.recordCount();
            for (std::uint32_t i = 0; i < theCount; ++i) {
                const qvResourceRecord* theRecord = theCached.getRecord(i, kAnyRecordType, 0);
                if (keptWithoutDNSSEC(*theRecord)) outRecords.addRecord(*theRecord, kAnswerSection);
            }
        }
        if (thePrepared.valid())
            thePrepared.get();
        else if (thePrepares)
            prepareKept();
        logPrintf(7, "getZone(%s) reading %s zone \"%s\" - DONE.", inZone.displayName(), theType,
                  theZone->getZoneFile());
    } else {
        // Neither a file on this host nor the server to ask: an empty answer would read as an
        // empty zone, so the read fails instead.
        QV_ASSERT_TEXT("false");
        logPrintf(0, "tyServerDelegate::getZone unknown zone category %i.", theZone->getUpdateMode());
        throw qvException(4608, "Error opening zone file \"$f\".", 'f', theZone->getZoneFile());
    }
    if (!inWithWINS) {
        outRecords.removeRecordsByName(nullptr, kWINSRecord);
        outRecords.removeRecordsByName(nullptr, kWINSRRecord);
    }
    while (outRecords.countRecords(kSOARecord, 0) > 1)
        outRecords.removeRecord(outRecords.getRecord(1, kSOARecord, 0));
    if (itsServerInfo.useTTLDirective) {
        qvResourceRecord theTTL(nullptr, "", outRecords.getDefaultTTLRecord().ttl(), kControlTTL, "", "", 0, true);
        outRecords.setDefaultTTLRecord(theTTL);
    }
    if (inEach && !theStreamed) handOnAll(outRecords, inEach);
}

void tyServerDelegate::getZoneIncrement(const qvZoneIdentifier& inZone, const qvResourceRecord& inSOA,
                                        qvRecordChangeList& outChanges, bool inWithWINS, tyZoneModInfo& outModInfo,
                                        bool& outFullZone, bool inOmitDNSSEC) {
    const tyZonePtr theZone = findZone(inZone);
    const std::string theAddress = itsServerInfo.queryAddress.toString(true);
    logPrintf(5, "tyServerDelegate::getZoneIncrement(%s): Getting IXFR from \"%s\" with serial \"%s\".", inZone.name(),
              theAddress, inSOA.getDataField(2, false));
    outModInfo = tyZoneModInfo();
    qvZoneTransferrer theTransferrer(itsServerInfo.queryAddress, kTransferPort, kTransferTimeout);
    theTransferrer.setOption(inOmitDNSSEC ? 1 : 0);
    if (const std::optional<qvTSigKey> theKey = getZoneTransferKey(*theZone)) theTransferrer.setTSIGKey(*theKey);
    qvEDNSInfo theEDNS;
    prepareZoneTransfer(theZone, theEDNS);
    if (!theTransferrer.transferIncrement(theZone->getZoneID().name(), inSOA, outChanges, 0, theEDNS))
        throw qvException(theTransferrer.getLastError());
    logPrintf(5, "tyServerDelegate::getZoneIncrement(%s): Getting IXFR from \"%s\" DONE. Read %zu records.",
              inZone.name(), theAddress, outChanges.size());
    outFullZone = outChanges.size() >= 2 && outChanges.itsChangeList[1].before.type() != kSOARecord;
    if (outChanges.size() > 0) outModInfo.itsSerial = outChanges.itsChangeList[0].after.getDataField(2, false);
    if (!inWithWINS) {
        outChanges.removeIf([](const qvRecordChangeList::Entry& inEntry) {
            const qvResourceRecord& theRecord =
                inEntry.type == qvRecordChangeList::type_create ? inEntry.after : inEntry.before;
            return isWINS(theRecord.type());
        });
    }
}

// ---- creating zones -----------------------------------------------------------------------------

namespace {

// Whether the owner, made absolute against the origin as the glue check makes names, is the
// absolute target; without building the name, since every address record of a zone is looked at.
bool ownerIs(std::string_view inOwner, const std::string& inOrigin, std::string_view inTarget) {
    if (!inOwner.empty() && inOwner.back() == '.') return qvStringUtils::equalString(inOwner, inTarget);
    if (inOwner.empty() || inOwner == "@") return qvStringUtils::equalString(inOrigin, inTarget);
    const std::string_view theSuffix = inOrigin.empty() || inOrigin == "." ? std::string_view() : inOrigin;
    return inTarget.size() == inOwner.size() + 1 + theSuffix.size() && inTarget[inOwner.size()] == '.' &&
           qvStringUtils::equalString(inTarget.substr(0, inOwner.size()), inOwner) &&
           qvStringUtils::equalString(inTarget.substr(inOwner.size() + 1), theSuffix);
}

}  // namespace

bool collectMissingGlue(const qvRecordCollection& inRecords, std::vector<std::string>& ioMessages) {
    const std::string& theOrigin = inRecords.getDomainName();
    if (isReverseZoneName(theOrigin)) return false;
    const std::int32_t theCount = inRecords.countRecords(kNSRecord, 0);
    const auto absolute = [&](const std::string& inName) {
        if (!inName.empty() && inName.back() == '.') return inName;
        if (inName.empty() || inName == "@") return theOrigin;
        return theOrigin.empty() || theOrigin == "." ? inName + "." : inName + "." + theOrigin;
    };
    // The in-zone targets of the name servers, in their order, each found when an A or AAAA
    // record has it as owner: one pass over the address records for all of them.
    struct Target {
        const qvResourceRecord* itsNS;
        std::string itsName;
        bool itsFound;
    };
    std::vector<Target> theTargets;
    for (std::int32_t i = 0; i < theCount; ++i) {
        const qvResourceRecord* theNS = inRecords.getRecord(static_cast<std::uint32_t>(i), kNSRecord, 0);
        QV_ASSERT_AS(theNS->type() == kNSRecord, "nsRecord.type() == kNSRecord");
        if (!theNS->isEnabled()) continue;
        const std::string theTarget = absolute(theNS->getDataField(0, false));
        const bool theInZone = qvStringUtils::equalString(theTarget, theOrigin) ||
                               (theTarget.size() > theOrigin.size() + 1 &&
                                qvStringUtils::equalString(theTarget.substr(theTarget.size() - theOrigin.size() - 1),
                                                           "." + theOrigin)) ||
                               theOrigin == ".";
        if (theInZone) theTargets.push_back({theNS, theTarget, false});
    }
    std::size_t theMissing = theTargets.size();
    for (const std::int32_t theType : {kARecord, kAAAARecord}) {
        const std::int32_t theAddresses = theMissing == 0 ? 0 : inRecords.countRecords(theType, 0);
        for (std::int32_t j = 0; j < theAddresses && theMissing > 0; ++j) {
            const std::string& theOwner = inRecords.getRecord(static_cast<std::uint32_t>(j), theType, 0)->name();
            for (Target& theTarget : theTargets) {
                if (theTarget.itsFound || !ownerIs(theOwner, theOrigin, theTarget.itsName)) continue;
                theTarget.itsFound = true;
                --theMissing;
            }
        }
    }
    for (const Target& theTarget : theTargets) {
        if (theTarget.itsFound) continue;
        ioMessages.push_back(qvMessage("Unable to save the zone $z: The NS record \"$n NS $d\" has no corresponding "
                                       "A/AAAA record.",
                                       'z', "\"" + theOrigin + "\"", 'n', absolute(theTarget.itsNS->name()), 'd',
                                       theTarget.itsName)
                                 .text());
    }
    return theMissing > 0;
}

void checkZoneGlue(const qvRecordCollection& inRecords) {
    std::vector<std::string> theMessages;
    if (collectMissingGlue(inRecords, theMessages)) throw qvException(4636, theMessages.front());
}

void tyServerDelegate::createZone(tyZone& ioZone, const qvRecordCollection& inRecords, bool inWriteTTL,
                                  bool inCheckRecords, std::vector<tyFailedRecordChange>&) {
    const qvZoneIdentifier theID = ioZone.getZoneID();
    if (!isValidDomainName(theID.name(), kDomainAllowEmpty | kDomainAllowRoot | kDomainAllowFinalDot))
        throw qv::ex::Exception<2049>(fmt::format("\"{}\" is not a legal zone name", theID.name()));
    const std::string theZoneFile = makeZoneFileName(ioZone);
    const std::string theOptionFile = makeZoneOptionsFileName(ioZone);
    const std::string theName = viewAndName(theID);
    const auto exists = [&] {
        return qvException(4610, "The zone \"$z\" already exists on server \"$s\".", 'z', theName, 's',
                           itsServerInfo.name);
    };
    if (const tyZonePtr theExisting = lookupZone(theID)) {
        if (theExisting->getIsAbsent()) {
            std::unique_lock<std::shared_mutex> theLock(itsZonesLock);
            const auto theFound = itsZones.find(theID);
            if (theFound != itsZones.end() && theFound->second == theExisting) itsZones.erase(theFound);
        } else if (theExisting->getIsRootHints()) {
            throw qvException(4610,
                              "Unable to create the zone \"$z\" on server \"$s\" because a zone with this name "
                              "already exists on the server.",
                              'z', theName, 's', itsServerInfo.name);
        } else {
            throw exists();
        }
    }
    ioZone.setZoneFile(theZoneFile);
    ioZone.setOptionFile(theOptionFile);
    if (!itsServerInfo.isLocal && ioZone.getUpdateMode() == 1) ioZone.setUpdateMode(2);
    if (ioZone.getAuxFlag1() && ioZone.getAuxMode() == 0) {
        QV_ASSERT_TEXT("false");
        ioZone.setAuxMode(2);
    }
    const std::uint32_t theCount = inRecords.recordCount();
    for (std::uint32_t i = 0; i < theCount; ++i) {
        const qvResourceRecord* theRecord = inRecords.getRecord(i, kAnyRecordType, 0);
        // A line break or NUL in a comment would become a live line of the zone file: refused
        // whether or not the records are checked.
        const bool theBadComment = !isWritableComment(theRecord->comment());
        const bool theBadSyntax = inCheckRecords && theRecord->isEnabled() &&
                                  !checkRecordSyntax(theRecord->name(), theRecord->ttl(), theRecord->type(),
                                                     theRecord->data(), false, ioZone.getIsRPZ())
                                       .first;
        if (theBadComment || theBadSyntax)
            throw qvException(4635, "Unable to add the record \"$r\" to zone \"$z\". $e", 'r', tyRecordLine(*theRecord),
                              'z', theName, 'e', std::string("Incorrect record syntax."));
    }
    if (inCheckRecords) checkZoneGlue(inRecords);
    // Aged records go into the new file without their aging, as changes do.
    std::optional<qvRecordCollection> theUnaged;
    for (std::uint32_t i = 0; i < theCount && !theUnaged; ++i)
        if (inRecords.getRecord(i, kAnyRecordType, 0)->aging() != 0) theUnaged.emplace(inRecords);
    if (theUnaged)
        for (std::uint32_t i = 0; i < theCount; ++i) theUnaged->getRecord(i, kAnyRecordType, 0)->setAging(0);
    const qvRecordCollection& theFileRecords = theUnaged ? *theUnaged : inRecords;

    tyZone theRegistered = ioZone;
    theRegistered.setCreatedTime(qvDateTime(ioZone.getCreatedTime().getSeconds() + 24 * 3600));
    tyZonePtr theShared = std::make_shared<const tyZone>(theRegistered);
    {
        std::unique_lock<std::shared_mutex> theLock(itsZonesLock);
        if (itsZones.count(theID)) throw exists();
        itsZones[theID] = theShared;
    }
    const auto publishCreated = [&] {
        tyZone theDone = *theShared;
        completeCreatedZone(theDone);
        theDone.setCreatedTime(qvDateTime(true, false));
        auto theNew = std::make_shared<const tyZone>(theDone);
        std::unique_lock<std::shared_mutex> theLock(itsZonesLock);
        const auto theFound = itsZones.find(theID);
        if (theFound != itsZones.end() && theFound->second == theShared) theFound->second = theNew;
        theShared = theNew;
    };
    try {
        writeZoneFile(theShared, theFileRecords, inWriteTTL);
    } catch (const qvException& e) {
        if (e.getCode() == 4692) {
            publishCreated();
            throw;
        }
        std::unique_lock<std::shared_mutex> theLock(itsZonesLock);
        const auto theFound = itsZones.find(theID);
        if (theFound != itsZones.end() && theFound->second == theShared) itsZones.erase(theFound);
        throw;
    }
    publishCreated();
    if (ioZone.getZoneType() == zt_master) {
        tyZoneModInfo theInfo;
        getModInfo(theShared, theInfo);
        ioZone.setTimestamp(theInfo.itsModTime);
        ioZone.setSerial(theInfo.itsSerial);
    }
}

// ---- changing zones -----------------------------------------------------------------------------

tyServerDelegate::ZoneFileWrite tyServerDelegate::writeZoneChanges(const tyZonePtr& inZone,
                                                                  const qvRecordChangeList& inChanges,
                                                                  bool inReplaceZone, bool inFirstAttempt,
                                                                  tyZoneModInfo& outModInfo,
                                                                  std::vector<tyFailedRecordChange>& ioFailures) {
    const std::string& theFile = inZone->getZoneFile();
    const std::string theZoneName = inZone->getZoneID().name();
    const std::uint8_t theType = inZone->getZoneType();
    const std::shared_ptr<tyZoneContainer> theContainer = zoneContainer(inZone);
    qvStMutex theGuard(&theContainer->itsMutex);
    // Under way while the file is read and the new one made; of a file this system wrote and
    // synced itself there is nothing left to send.
    const std::future<void> theFlushed = tyFlushFileAhead(theFile);
    // The content is compared once, before the new file takes the old one's place: a first try
    // that finds it changed there is made again on a file read anew.
    if (!loadLockedContainer(inZone, *theContainer, inFirstAttempt))
        throw qvException(4608, "Error opening zone file \"$f\".", 'f', theFile);
    bool theTookLock = false;
    if (theContainer->itsLockCount == 0) {
        logPrintf(7, "lockZone(%s) locking zonefile \"%s\".", theZoneName, theFile);
        if (!theContainer->itsFileLock.lock())
            throw qvException(4630, "Unable to lock the zone file for zone \"$z\".", 'z',
                              viewAndName(inZone->getZoneID()));
        theContainer->itsLockCount = 1;
        theTookLock = true;
    }
    const auto releaseOwnLock = [&] {
        if (!theTookLock) return;
        logPrintf(7, "lockZone(%s) unlocking count = %i.", theZoneName, theContainer->itsLockCount);
        theContainer->itsFileLock.unlock();
        theContainer->itsLockCount = 0;
        theTookLock = false;
    };
    try {
        // The file the records reflect, which the write checks is still in place.
        const qvFileIdentity theRead = theContainer->itsFile;
        // Not loaded until the new file is in place: a failure from here on has the next load
        // parse the file again and drop the changes half applied in memory.
        theContainer->itsLoaded = false;
        tyZoneUpdater& theUpdater = theContainer->itsUpdater;
        const std::size_t theFailuresBefore = ioFailures.size();
        std::size_t theApplied = 0;
        for (const qvRecordChangeList::Entry& theChange : inChanges) {
            try {
                beforeRecordChange(theChange, theZoneName);
                if (applyZoneFileChange(theUpdater, theChange, inReplaceZone, theZoneName)) ++theApplied;
            } catch (const qvException& e) {
                ioFailures.push_back({static_cast<std::uint32_t>(theChange.changeIndex), e.getCode(),
                                      e.errorMessage.getParam('e')});
                logText(0, e.what());
            }
        }
        // Every change refused: the file, its serial and what the server serves stay as they were
        // (the container is read again on its next use).
        if (theApplied == 0 && ioFailures.size() > theFailuresBefore) {
            releaseOwnLock();
            // Refused on the records as read, which the first try took on their file's status.
            if (inFirstAttempt && !theRead.matches(theFile)) return ZoneFileWrite::changedMeanwhile;
            outModInfo.itsModTime = modificationTime(qvFileIdentity::ofPath(theFile));
            if (theUpdater.itsSOACounter == 1) outModInfo.itsSerial = theUpdater.getSOARecord();
            return ZoneFileWrite::unchanged;
        }
        if (theType == zt_master) checkZoneGlue(theUpdater.collection());
        theUpdater.markChanged(theType != zt_include);

        // A zone file linked into place is written where it lies, its backup beside it, and the
        // link stays; a link that leads nowhere gets nothing made through it.
        std::string theTarget;
        if (qvStream::resolveReplacementTarget(theFile, theTarget) != 0)
            throw qvException(4608, "Error opening zone file \"$f\".", 'f', theFile);
        const std::size_t theSlash = theTarget.rfind('/');
        checkFreeDiskSpace(theSlash == std::string::npos ? std::string(".") : theTarget.substr(0, theSlash + 1),
                           kMinimumFreeSpace, true);
        const tyZoneFileWriteGuard theWriting(theTarget, kWriteGuardWait);
        if (!theWriting.isHeld())
            throw qvException(4630, "Unable to lock the zone file for zone \"$z\".", 'z',
                              viewAndName(inZone->getZoneID()));
        // What a write killed before its rename left beside the file goes now, while no other
        // write of it can be under way.
        qvStream::removeStaleTemporaries(theTarget);
        tyZoneFileOutput theOutput(theTarget);
        logPrintf(7, "updateZone(%s): writing out temporary zone file \"%s\".", theZoneName, theOutput.path());
        // The old file is read and compared beside the making of the new one.
        std::future<std::optional<qvFileIdentity>> theEarly;
        try {
            theEarly = std::async(std::launch::async, settledFile, theRead, theTarget);
        } catch (const std::system_error&) {
            // No thread to be had: the whole check comes before the rename.
        }
        // An include file is written without its stand-in SOA record and without "$TTL".
        const qvResourceRecord* theSOA = theUpdater.collection().getRecord(0, kSOARecord, 0);
        const bool theStandIn = theType == zt_include && theSOA && theSOA->comment() == kPseudoSOAComment;
        const bool theTTLLine = itsServerInfo.useTTLDirective && theType != zt_include;
        theUpdater.collection().writeZoneFile(theOutput.stream(), theTTLLine, !theStandIn);
        if (!theOutput.stream()) throw qvException(1541, "Error writing to file \"$f\".", 'f', theOutput.path());
        theOutput.sync();
        // A rewritten zone file's time always grows, to the second, as the wire carries it: the
        // new file takes its time before it takes the zone file's place.
        qvDateTime theNewTime(static_cast<std::uint32_t>(theOutput.modified().tv_sec));
        if (theRead.exists() && theOutput.modified().tv_sec <= theRead.modifiedSeconds()) {
            logText(5, "updateZone: detecting possible update problem, new zone file has older or same timestamp "
                       "as previous");
            const timespec thePlusOne{static_cast<time_t>(theRead.modifiedSeconds() + 1), 0};
            theNewTime = qvDateTime(static_cast<std::uint32_t>(thePlusOne.tv_sec));
            if (theOutput.setModified(thePlusOne))
                logText(5, "updateZone: timestamp updated to make sure zone file will be reloaded");
            else
                logPrintf(1, "Error setting file information for file \"%s\". Zone file might not be loaded "
                             "correctly",
                          theFile);
        }
        bool theChanged = false;
        bool theHeldOpen = false;
        {
            tyStFileLockKeeper theKeeper(&theContainer->itsFileLock, &theContainer->itsLockCount);
            theContainer->itsFileLock.unlock();
            const std::optional<qvFileIdentity> theSettled = theEarly.valid() ? theEarly.get() : std::nullopt;
            // One exchange puts the new file in place and takes the old one out, which is compared
            // there and becomes the backup: the zone file is never missing, and a write that lands
            // up to that moment stays in place. No second name of the old file is made first: it
            // would move the status change time that is compared.
            const int theError = replaceWithRetries(theOutput.path(), theTarget, theSettled ? *theSettled : theRead,
                                                    theTarget + ".bak", theFile);
            theHeldOpen = theError == EBUSY;
            theChanged = theError == ESTALE;
            if (theError != 0 && !theChanged && !theHeldOpen)
                throw qvException(1543, "Error renaming file \"$f\" to \"$n\". Error $e.", 'f', theOutput.path(),
                                  'n', theFile, 'e', std::to_string(theError));
            if (theError == 0) theOutput.kept();
        }
        releaseOwnLock();
        if (theChanged) return ZoneFileWrite::changedMeanwhile;
        if (theHeldOpen) return ZoneFileWrite::heldOpen;
        theContainer->itsFile = theOutput.identity();
        theContainer->itsLoaded = true;
        outModInfo.itsModTime = theNewTime;
        if (theUpdater.itsSOACounter == 1) outModInfo.itsSerial = theUpdater.getSOARecord();
        return ZoneFileWrite::written;
    } catch (...) {
        releaseOwnLock();
        throw;
    }
}

void tyServerDelegate::updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges,
                                  bool inReplaceZone, tyZoneModInfo& outModInfo, bool& outReloadFailed,
                                  std::vector<tyFailedRecordChange>& ioFailures) {
    const tyZonePtr theZone = findZone(inZone);
    const std::uint8_t theType = theZone->getZoneType();
    if ((theType != zt_master && theType != zt_include) || !theZone->getEnabled() || theZone->getIsAbsent() ||
        theZone->getIsRootHints())
        throw qvException(4611, "Unable to write zone \"$z\".", 'z', inZone.displayName());
    outReloadFailed = false;
    outModInfo = tyZoneModInfo();
    const bool theFilePath = theZone->getUpdateMode() == 1 && !theZone->getSigned() && itsServerInfo.isLocal;
    for (const qvRecordChangeList::Entry& theChange : inChanges) {
        if (theChange.type == qvRecordChangeList::type_ignore || theChange.type == qvRecordChangeList::type_delete)
            continue;
        if (!dnsServiceHasCapability(theChange.after.type(), itsServerInfo.serviceCode, theFilePath))
            throw qv::ex::Exception<4635>(fmt::format("DNS server {} does not support {} records", itsServerInfo.name,
                                                      qvRecordDataText::typeMnemonic(toWireRecordType(theChange.after.type()))));
    }
    const std::string theZoneName = theZone->getZoneID().name();
    const auto recordFailure = [&](const qvRecordChangeList::Entry& inChange, const qvException& inError) {
        ioFailures.push_back({static_cast<std::uint32_t>(inChange.changeIndex), inError.getCode(),
                              inError.errorMessage.getParam('e')});
        logText(0, inError.what());
    };

    if (!theFilePath) {
        for (const qvRecordChangeList::Entry& theChange : inChanges) {
            if (stopRequested()) throw qvException(257);
            try {
                switch (theChange.type) {
                    case qvRecordChangeList::type_ignore: break;
                    case qvRecordChangeList::type_create:
                        logPrintf(7, "creating record <%s>", theChange.after.name());
                        addDynamicRecord(theZone, theChange.after);
                        break;
                    case qvRecordChangeList::type_delete:
                        logPrintf(7, "deleting record <%s>", theChange.before.name());
                        deleteDynamicRecord(theZone, theChange.before);
                        break;
                    case qvRecordChangeList::type_modify:
                    case qvRecordChangeList::type_delete_and_add:
                        logPrintf(7, "modifying record <%s> to record <%s>", theChange.before.name(),
                                  theChange.after.name());
                        modifyDynamicRecord(theZone, theChange.before, theChange.after);
                        break;
                    default: QV_ASSERT_TEXT("false"); break;
                }
            } catch (const qvException& e) {
                recordFailure(theChange, e);
            }
        }
        if (theZone->getSigned()) resignZone(std::string(), theZoneName);
        getModInfo(theZone, outModInfo);
        return;
    }

    const std::string& theFile = theZone->getZoneFile();
    const std::size_t theFailuresBefore = ioFailures.size();
    ZoneFileWrite theResult = ZoneFileWrite::changedMeanwhile;
    for (int theAttempt = 1;; ++theAttempt) {
        theResult = writeZoneChanges(theZone, inChanges, inReplaceZone, theAttempt == 1, outModInfo, ioFailures);
        const bool theHeldOpen = theResult == ZoneFileWrite::heldOpen;
        if (theResult != ZoneFileWrite::changedMeanwhile && !theHeldOpen) break;
        // Another program wrote the file while the changes were made, or still holds it open to
        // write: they are made again on what it leaves, so that neither its change nor ours is lost.
        ioFailures.resize(theFailuresBefore);
        if (theAttempt >= kWriteAttempts) {
            if (theHeldOpen) throw qv::ex::ZoneFileHeldOpen(viewAndName(theZone->getZoneID()));
            throw qvException(4630, "Unable to lock the zone file for zone \"$z\".", 'z',
                              viewAndName(theZone->getZoneID()));
        }
        if (theHeldOpen)
            logPrintf(3,
                      "updateZone(%s): the zone file \"%s\" is held open for writing by another program; trying "
                      "again.",
                      theZoneName, theFile);
        else
            logPrintf(3, "updateZone(%s): the zone file \"%s\" changed while it was updated; making the changes again.",
                      theZoneName, theFile);
    }
    if (theResult == ZoneFileWrite::unchanged) return;

    std::vector<std::pair<std::string, std::string>> theSharing;  // (name, view)
    if (theType != zt_include && !theFile.empty()) {
        std::shared_lock<std::shared_mutex> theLock(itsZonesLock);
        // An include zone only stands for the file in the zone map: the server knows no such zone,
        // and a reload of it would fail (or, through the signal fall-back, reload everything).
        for (const auto& [theID, theOther] : itsZones) {
            if (theOther->getEnabled() && !theOther->getIsRootHints() && !theOther->getIsAbsent() &&
                theOther->getUpdateMode() == 1 && theOther->getZoneType() != zt_include &&
                qvStringUtils::equalString(theOther->getZoneFile(), theFile))
                theSharing.emplace_back(theID.name(), theID.view());
        }
    }
    std::sort(theSharing.begin(), theSharing.end());
    for (const auto& [theName, theView] : theSharing) {
        try {
            reloadZone(theView, theName);
        } catch (const qvException& e) {
            logText(0, e.what());
            outReloadFailed = true;
        }
    }
    if (theType == zt_include) {
        std::set<std::string> theDone;
        for (const qvZoneIdentifier& theDependent : theZone->getDependentZones()) {
            const tyZonePtr theOther = findZone(theDependent);
            if (!theDone.insert(theOther->getZoneFile()).second) continue;
            tyZoneModInfo theInfo;
            bool theFailed = false;
            std::vector<tyFailedRecordChange> theIgnored;
            updateZone(theDependent, qvRecordChangeList(), false, theInfo, theFailed, theIgnored);
        }
        logText(5, fmt::format("updateZone: updated {} other zones ({}) that depend on this include zone file \"{}\".",
                               theDone.size(), theZone->getDependentZones().size(), theFile));
    }
}
