// The zones of the delegate base that live in zone files on this host or come from the server by
// zone transfer: the cached containers and their locks, reading, creating and changing zones.

#include "tyServerDelegate.h"
#include "tyZoneContainer.h"

#include "datastruct/qvZoneTypeNames.h"
#include "dns/qvDNSNameUtils.h"
#include "dns/qvRecordSyntax.h"
#include "dns/qvRecordTypes.h"
#include "dns/qvZoneTransferrer.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvMasterFileParser.h"
#include "runtime/qvThread.h"
#include "runtime/qvThreadRegistry.h"
#include "settings/orvoDNSServiceCapabilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

namespace {

constexpr std::uint16_t kTransferPort = 53;
constexpr std::int32_t kTransferTimeout = 120000;
constexpr std::uint64_t kMinimumFreeSpace = 10485760;
constexpr int kRenameAttempts = 121;
constexpr std::int32_t kRenamePause = 500;
constexpr const char* kPseudoSOAData = "localhost.\tnobody.invalid.\t1\t3600\t1200\t604800\t10800";

// "view:name", or the name alone without a view.
std::string viewAndName(const qvZoneIdentifier& inZone) {
    return inZone.view().empty() ? inZone.name() : inZone.view() + ":" + inZone.name();
}

// Origins of collections end in ".".
std::string absoluteName(const std::string& inName) {
    return inName.empty() || inName.back() == '.' ? inName : inName + ".";
}

qvDateTime fileDateTime(const qvDate& inDate, const qvTime& inTime) { return qvDateTime(inDate, inTime); }

bool isLater(const qvDate& inDate, const qvTime& inTime, const qvDate& inThanDate, const qvTime& inThanTime) {
    if (inDate.getDayNumber() != inThanDate.getDayNumber()) return inDate.getDayNumber() > inThanDate.getDayNumber();
    return inTime.toMilliseconds() > inThanTime.toMilliseconds();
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

// Renames with retries: a reader of the zone file may hold it briefly on some file systems.
bool renameWithRetries(const std::string& inFrom, const std::string& inTo, int& outErrno) {
    for (int theAttempt = 0; theAttempt < kRenameAttempts; ++theAttempt) {
        if (qvStream::renameFile(inFrom, inTo)) return true;
        outErrno = errno;
        if (theAttempt + 1 < kRenameAttempts && !pauseUnlessStopped(kRenamePause)) return false;
    }
    return false;
}

// The temporary zone file: a leftover is removed, never followed or truncated; the new file
// gets the mode and owner of the zone file it replaces (0644 for a new zone, for the server to
// read).
int createTemporaryFile(const std::string& inTemporary, const std::string& inZoneFile) {
    ::unlink(inTemporary.c_str());
    const int theFd = ::open(inTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (theFd < 0) return -1;
    struct stat theInfo {};
    if (::stat(inZoneFile.c_str(), &theInfo) == 0) {
        (void)::fchmod(theFd, theInfo.st_mode & 07777);
        (void)::fchown(theFd, theInfo.st_uid, theInfo.st_gid);
    } else {
        (void)::fchmod(theFd, 0644);
    }
    return theFd;
}

void writeAll(int inFd, const std::string& inText, const std::string& inName) {
    std::size_t theDone = 0;
    while (theDone < inText.size()) {
        const ssize_t theWritten = ::write(inFd, inText.data() + theDone, inText.size() - theDone);
        if (theWritten < 0 && errno == EINTR) continue;
        if (theWritten <= 0) throw qvException(1541, "Error writing to file \"$f\".", 'f', inName);
        theDone += static_cast<std::size_t>(theWritten);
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

bool tyServerDelegate::loadZoneContainer(const tyZonePtr& inZone, std::shared_ptr<tyZoneContainer>& outContainer) {
    const qvZoneIdentifier& theID = inZone->getZoneID();
    {
        std::shared_lock<std::shared_mutex> theLock(itsZoneContainersLock);
        const auto theFound = itsZoneContainers.find(theID);
        if (theFound != itsZoneContainers.end()) outContainer = theFound->second;
    }
    if (!outContainer || outContainer->itsFileLock.getFileName() != inZone->getZoneFile()) {
        auto theNew = std::make_shared<tyZoneContainer>(inZone->getZoneFile());
        std::unique_lock<std::shared_mutex> theLock(itsZoneContainersLock);
        auto& theSlot = itsZoneContainers[theID];
        // A zone whose file name changed gets a container on its new file.
        if (!theSlot || (theSlot == outContainer && outContainer)) theSlot = theNew;
        outContainer = theSlot;
    }
    tyZoneContainer& theContainer = *outContainer;
    qvStMutex theGuard(&theContainer.itsMutex);
    theContainer.itsLastUseTimer.start();
    const std::string& theFile = inZone->getZoneFile();
    if (theContainer.itsLoaded) {
        qvDate theDate;
        qvTime theTime;
        if (!qvStream::getFileTime(theFile, theDate, theTime)) {
            // Still no file: the zone stays empty unless a failed update left changes behind
            // (its file time was made invalid), which are dropped by loading it again.
            if (!qvStream::fileExist(theFile) && theContainer.itsFileDate.getDayNumber() == 0) return true;
            if (qvStream::fileExist(theFile)) {
                logPrintf(0, "loadZoneContainer: Error getting file information for \"%s\".", theFile);
                return false;
            }
        } else if (theDate.getDayNumber() == theContainer.itsFileDate.getDayNumber() &&
                   theTime.toMilliseconds() == theContainer.itsFileTime.toMilliseconds()) {
            return true;
        }
        theContainer.itsLoaded = false;
    }

    std::string theOrigin = absoluteName(theID.name());
    const bool theInclude = inZone->getZoneType() == zt_include;
    if (theInclude && !inZone->getDependentZones().empty()) {
        const std::string& theFirst = inZone->getDependentZones().begin()->name();
        const bool theSame = std::all_of(
            inZone->getDependentZones().begin(), inZone->getDependentZones().end(),
            [&](const qvZoneIdentifier& inOther) { return qvStringUtils::equalString(inOther.name(), theFirst); });
        if (theSame) theOrigin = absoluteName(theFirst);
    }
    tyZoneUpdater& theUpdater = theContainer.itsUpdater;
    theUpdater.reset();
    theUpdater.itsIncludeFile = theInclude;
    theUpdater.itsKeepRecordsAsGiven = itsServerInfo.keepRecordsAsGiven;
    theUpdater.itsResponsePolicyZone = inZone->getIsRPZ();
    qvRecordCollection& theRecords = theUpdater.collection();
    theRecords.setDomainName(theOrigin, false);

    if (!qvStream::fileExist(theFile)) {
        const std::size_t theSlash = theFile.rfind('/');
        if (theSlash != std::string::npos && theSlash > 0) qvStream::makeDirectories(theFile.substr(0, theSlash), 0755);
        theContainer.itsFileDate = qvDate();
        theContainer.itsFileTime = qvTime();
        theContainer.itsLoaded = true;
        return true;
    }
    if (!qvStream::getFileTime(theFile, theContainer.itsFileDate, theContainer.itsFileTime)) {
        logPrintf(0, "loadZoneContainer: Error getting file information for \"%s\".", theFile);
        return false;
    }
    logPrintf(7, "loadZoneContainer: loading zone \"%s\" from file \"%s\".", theID.name(), theFile);
    tyStFileLockKeeper theKeeper(&theContainer.itsFileLock, &theContainer.itsLockCount);
    theContainer.itsFileLock.unlock();
    std::ifstream theStream(theFile, std::ios::binary);
    if (!theStream.is_open() || qvStream::directoryExist(theFile)) {
        logPrintf(0, "loadZoneContainer: Error loading zone file \"%s\".", theFile);
        return false;
    }
    const bool theExpand = itsServerInfo.expandControlStatements;
    qvMasterFileParser theParser(&theStream, theFile, theOrigin, false, false);
    theParser.itsKeepDirectives = !theExpand;
    theParser.itsKeepEmptyLines = true;
    theParser.parse(theRecords, !theInclude);
    if (theInclude && theRecords.countRecords(kSOARecord, 0) == 0) {
        qvResourceRecord thePseudo(&theRecords, "@", "", kSOARecord, kPseudoSOAData, kPseudoSOAComment, 0, true);
        theRecords.addRecord(thePseudo, 0, kAnswerSection);
    }
    theContainer.itsLoaded = true;
    logPrintf(7, "loadZoneContainer: loading zone \"%s\" from file \"%s\" - DONE.", theID.name(), theFile);
    return true;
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
        std::shared_ptr<tyZoneContainer> theContainer;
        if (!loadZoneContainer(theZone, theContainer))
            throw qvException(4630, "Unable to lock the zone file for zone \"$z\".", 'z', theName);
        qvStMutex theGuard(&theContainer->itsMutex);
        if (theContainer->itsLockCount == 0) {
            logPrintf(7, "lockZone(%s) locking zonefile \"%s\".", theZone->getZoneID().name(), theZone->getZoneFile());
            if (!theContainer->itsFileLock.lock())
                throw qvException(4630, "Unable to lock the zone file for zone \"$z\".", 'z', theName);
        }
        ++theContainer->itsLockCount;
        logPrintf(7, "lockZone(%s) locking count = %i.", theZone->getZoneID().name(), theContainer->itsLockCount);
        outModInfo.itsModTime = fileDateTime(theContainer->itsFileDate, theContainer->itsFileTime);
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
    outModInfo.itsModTime = fileDateTime(theContainer->itsFileDate, theContainer->itsFileTime);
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
        std::shared_ptr<tyZoneContainer> theContainer;
        if (!loadZoneContainer(theZone, theContainer))
            throw qvException(4608, "Error opening zone file \"$f\".", 'f', theZone->getZoneFile());
        qvStMutex theGuard(&theContainer->itsMutex);
        outModInfo = tyZoneModInfo();
        outModInfo.itsModTime = fileDateTime(theContainer->itsFileDate, theContainer->itsFileTime);
        const qvRecordCollection& theCached = theContainer->itsUpdater.collection();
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

bool collectMissingGlue(const qvRecordCollection& inRecords, std::vector<std::string>& ioMessages) {
    const std::string& theOrigin = inRecords.getDomainName();
    if (isReverseZoneName(theOrigin)) return false;
    bool theAdded = false;
    const std::int32_t theCount = inRecords.countRecords(kNSRecord, 0);
    const auto absolute = [&](const std::string& inName) {
        if (!inName.empty() && inName.back() == '.') return inName;
        if (inName.empty() || inName == "@") return theOrigin;
        return theOrigin.empty() || theOrigin == "." ? inName + "." : inName + "." + theOrigin;
    };
    for (std::int32_t i = 0; i < theCount; ++i) {
        const qvResourceRecord* theNS = inRecords.getRecord(static_cast<std::uint32_t>(i), kNSRecord, 0);
        QV_ASSERT_AS(theNS->type() == kNSRecord, "nsRecord.type() == kNSRecord");
        if (!theNS->isEnabled()) continue;
        const std::string theHost = theNS->getDataField(0, false);
        const std::string theTarget = absolute(theHost);
        const bool theInZone = qvStringUtils::equalString(theTarget, theOrigin) ||
                               (theTarget.size() > theOrigin.size() + 1 &&
                                qvStringUtils::equalString(theTarget.substr(theTarget.size() - theOrigin.size() - 1),
                                                           "." + theOrigin)) ||
                               theOrigin == ".";
        if (!theInZone) continue;
        const auto hasAddress = [&](std::int32_t inType) {
            const std::int32_t theAddresses = inRecords.countRecords(inType, 0);
            for (std::int32_t j = 0; j < theAddresses; ++j) {
                const qvResourceRecord* theRecord = inRecords.getRecord(static_cast<std::uint32_t>(j), inType, 0);
                if (qvStringUtils::equalString(absolute(theRecord->name()), theTarget)) return true;
            }
            return false;
        };
        if (hasAddress(kARecord) || hasAddress(kAAAARecord)) continue;
        ioMessages.push_back(qvMessage("Unable to save the zone $z: The NS record \"$n NS $d\" has no corresponding "
                                       "A/AAAA record.",
                                       'z', "\"" + theOrigin + "\"", 'n', absolute(theNS->name()), 'd', theTarget)
                                 .text());
        theAdded = true;
    }
    return theAdded;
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
        writeZoneFile(theShared, inRecords, inWriteTTL);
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
                                                      recordTypeName(theChange.after.type())));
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
    std::shared_ptr<tyZoneContainer> theContainer;
    if (!loadZoneContainer(theZone, theContainer))
        throw qvException(4608, "Error opening zone file \"$f\".", 'f', theFile);
    qvStMutex theGuard(&theContainer->itsMutex);
    bool theTookLock = false;
    if (theContainer->itsLockCount == 0) {
        logPrintf(7, "lockZone(%s) locking zonefile \"%s\".", theZoneName, theFile);
        if (!theContainer->itsFileLock.lock())
            throw qvException(4630, "Unable to lock the zone file for zone \"$z\".", 'z',
                              viewAndName(theZone->getZoneID()));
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
    qvDate theNewDate;
    qvTime theNewTime;
    try {
        // Invalid until the new file is in place: a failure from here on has the next load
        // parse the file again and drop the changes half applied in memory.
        theContainer->itsFileDate = qvDate(1, 1, 1970);
        theContainer->itsFileTime = qvTime();
        tyZoneUpdater& theUpdater = theContainer->itsUpdater;
        const std::size_t theFailuresBefore = ioFailures.size();
        std::size_t theApplied = 0;
        for (const qvRecordChangeList::Entry& theChange : inChanges) {
            try {
                beforeRecordChange(theChange, theZoneName);
                std::uint16_t theCode = 0;
                switch (theChange.type) {
                    case qvRecordChangeList::type_ignore: break;
                    case qvRecordChangeList::type_create:
                        logPrintf(7, "creating record <%s>", theChange.after.name());
                        theCode = theUpdater.addRecordAfter(theChange.after, theChange.newIndex, theChange.before);
                        if (theCode)
                            throw qvException(theCode, "Unable to add the record \"$r\" to zone \"$z\". $e", 'r',
                                              theChange.after.name(), 'z', theZoneName, 'e', std::string());
                        break;
                    case qvRecordChangeList::type_delete:
                        logPrintf(7, "deleting record <%s>", theChange.before.name());
                        theCode = theUpdater.deleteRecord(theChange.before, theChange.oldIndex, inReplaceZone);
                        if (theCode)
                            throw qvException(theCode, "Unable to delete the record \"$r\" from zone \"$z\". $e", 'r',
                                              theChange.before.name(), 'z', theZoneName, 'e', std::string());
                        break;
                    case qvRecordChangeList::type_modify:
                    case qvRecordChangeList::type_delete_and_add:
                        logPrintf(7, "modifying record <%s> to record <%s>", theChange.before.name(),
                                  theChange.after.name());
                        theCode = theUpdater.modifyRecord(theChange.before, theChange.oldIndex, theChange.after,
                                                          theChange.newIndex);
                        if (theCode)
                            throw qvException(theCode, "Unable to modify the record \"$r\" in zone \"$z\". $e", 'r',
                                              theChange.before.name(), 'z', theZoneName, 'e', std::string());
                        break;
                    default: QV_ASSERT_TEXT("false"); break;
                }
                if (theChange.type != qvRecordChangeList::type_ignore) ++theApplied;
            } catch (const qvException& e) {
                recordFailure(theChange, e);
            }
        }
        // Every change refused: the file, its serial and what the server serves stay as they were
        // (the container is read again on its next use).
        if (theApplied == 0 && ioFailures.size() > theFailuresBefore) {
            releaseOwnLock();
            if (!qvStream::getFileTime(theFile, theNewDate, theNewTime))
                throw qvException(1544, "Error getting file information for file \"$s\".", 's', theFile);
            outModInfo.itsModTime = qvDateTime(theNewDate, theNewTime);
            if (theUpdater.itsSOACounter == 1) outModInfo.itsSerial = theUpdater.getSOARecord();
            return;
        }
        if (theType == zt_master) checkZoneGlue(theUpdater.collection());
        theUpdater.markChanged(theType != zt_include);

        const std::string theTemporary = theFile + "." + std::to_string(static_cast<unsigned long>(currentThreadId()));
        const std::size_t theSlash = theFile.rfind('/');
        checkFreeDiskSpace(theSlash == std::string::npos ? std::string(".") : theFile.substr(0, theSlash + 1),
                           kMinimumFreeSpace, true);
        logPrintf(7, "updateZone(%s): writing out temporary zone file \"%s\".", theZoneName, theTemporary);
        {
            qvRecordCollection theCopy(theUpdater.collection());
            bool theWriteTTL = itsServerInfo.useTTLDirective;
            if (theType == zt_include) {
                const qvResourceRecord* theSOA = theCopy.getRecord(0, kSOARecord, 0);
                if (theSOA && theSOA->comment() == kPseudoSOAComment) theCopy.removeRecord(theSOA);
                theWriteTTL = false;
            }
            std::ostringstream theText;
            theCopy.writeZoneFile(theText, theWriteTTL);
            if (!theText) throw qvException(1541, "Error writing to file \"$f\".", 'f', theTemporary);
            const int theFd = createTemporaryFile(theTemporary, theFile);
            if (theFd < 0) throw qvException(1541, "Error writing to file \"$f\".", 'f', theTemporary);
            try {
                writeAll(theFd, theText.str(), theTemporary);
                if (::fsync(theFd) != 0) throw qvException(1541, "Error writing to file \"$f\".", 'f', theTemporary);
            } catch (...) {
                ::close(theFd);
                ::unlink(theTemporary.c_str());
                throw;
            }
            if (::close(theFd) != 0) {
                ::unlink(theTemporary.c_str());
                throw qvException(1541, "Error writing to file \"$f\".", 'f', theTemporary);
            }
        }
        {
            tyStFileLockKeeper theKeeper(&theContainer->itsFileLock, &theContainer->itsLockCount);
            theContainer->itsFileLock.unlock();
            const bool theExists = qvStream::fileExist(theFile);
            qvDate theOldDate;
            qvTime theOldTime;
            const std::string theBackup = theFile + ".bak";
            if (theExists) {
                if (!qvStream::getFileTime(theFile, theOldDate, theOldTime)) {
                    ::unlink(theTemporary.c_str());
                    throw qvException(1544, "Error getting file information for file \"$s\".", 's', theFile);
                }
                // The backup is a second name of the current file, so the zone file is never
                // missing: the rename of the new file over it is atomic.
                ::unlink(theBackup.c_str());
                if (::link(theFile.c_str(), theBackup.c_str()) != 0 && !qvStream::copyFile(theFile, theBackup, true)) {
                    const int theErrno = errno;
                    ::unlink(theTemporary.c_str());
                    throw qvException(1543, "Error renaming file \"$f\" to \"$n\". Error $e.", 'f', theFile, 'n',
                                      theBackup, 'e', std::to_string(theErrno));
                }
            }
            int theErrno = 0;
            if (!renameWithRetries(theTemporary, theFile, theErrno)) {
                ::unlink(theTemporary.c_str());
                throw qvException(1543, "Error renaming file \"$f\" to \"$n\". Error $e.", 'f', theTemporary, 'n',
                                  theFile, 'e', std::to_string(theErrno));
            }
            if (!qvStream::getFileTime(theFile, theNewDate, theNewTime))
                throw qvException(1544, "Error getting file information for file \"$s\".", 's', theFile);
            if (theExists && !isLater(theNewDate, theNewTime, theOldDate, theOldTime)) {
                logText(5, "updateZone: detecting possible update problem, new zone file has older or same timestamp "
                           "as previous");
                const qvDateTime thePlusOne(qvDateTime(theOldDate, theOldTime).getSeconds() + 1);
                theNewDate = thePlusOne.getDate();
                theNewTime = thePlusOne.getTime();
                if (qvStream::setFileTime(theFile, theNewDate, theNewTime))
                    logText(5, "updateZone: timestamp updated to make sure zone file will be reloaded");
                else
                    logPrintf(1, "Error setting file information for file \"%s\". Zone file might not be loaded "
                                 "correctly",
                              theFile);
            }
        }
        releaseOwnLock();
    } catch (...) {
        releaseOwnLock();
        throw;
    }
    theContainer->itsFileDate = theNewDate;
    theContainer->itsFileTime = theNewTime;
    outModInfo.itsModTime = qvDateTime(theNewDate, theNewTime);
    if (theContainer->itsUpdater.itsSOACounter == 1) outModInfo.itsSerial = theContainer->itsUpdater.getSOARecord();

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
    theGuard.unlock();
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
