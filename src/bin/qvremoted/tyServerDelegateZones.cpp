// The zone list of the delegate base, its listings, the SOA questions it asks the server and the
// periodic zone-error pass.

#include "tyServerDelegate.h"

#include "dns/qvRecordTypes.h"
#include "dns/qvZoneTransferrer.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringEscape.h"
#include "foundation/qvTimer.h"
#include "runtime/qvEvent.h"
#include "runtime/qvThread.h"

#include <charconv>
#include <mutex>

namespace {

// Keeps the server's zones as shared descriptors in itsZones, merges new lists into that map and
// checks the zones by DNS query. Listings copy what they need under itsZonesLock and do the slow
// work after releasing it. The error pass runs from checkForZoneErrors through checkZoneSOA to
// querySOA, and a slave's SOA then goes on to checkSlaveZoneExpiry. Findings are gathered locally
// and published under itsZoneErrorsLock only when the pass completes; an unreachable server ends
// it early by an exception. Merges replace descriptors instead of editing them, so a pointer taken
// earlier stays valid.
constexpr std::uint16_t kSOAPort = 53;
constexpr std::int32_t kSOATimeout = 120000;

// Order counts: the same addresses in another sequence compare as different, so a reordered list
// makes the merge replace the descriptor.
bool sameAddresses(const std::vector<qvIPv6>& inFirst, const std::vector<qvIPv6>& inSecond) {
    return inFirst == inSecond;
}

// The members a merge compares; anything else that differs keeps the old descriptor. The
// dependants are compared too: a stale set would make updates reload the wrong zones.
bool sameZone(const tyZone& inOld, const tyZone& inNew) {
    if (!inOld.getZoneID().equals(inNew.getZoneID()) || inOld.getZoneType() != inNew.getZoneType() ||
        inOld.getUpdateMode() != inNew.getUpdateMode() || inOld.getAuxFlag1() != inNew.getAuxFlag1() ||
        inOld.getEnabled() != inNew.getEnabled() || inOld.getIsRootHints() != inNew.getIsRootHints() ||
        inOld.getIsAbsent() != inNew.getIsAbsent() || inOld.getAuxFlag2() != inNew.getAuxFlag2() ||
        inOld.getZoneFile() != inNew.getZoneFile() || inOld.getOptionFile() != inNew.getOptionFile() ||
        inOld.getAuxText1() != inNew.getAuxText1() || inOld.getAuxAddress() != inNew.getAuxAddress() ||
        !sameAddresses(inOld.getMasters(), inNew.getMasters()) ||
        !sameAddresses(inOld.getAlsoNotify(), inNew.getAlsoNotify()) || inOld.getAuxMode() != inNew.getAuxMode() ||
        inOld.getAuxText2() != inNew.getAuxText2() || inOld.getTimestamp() != inNew.getTimestamp() ||
        inOld.getSerial() != inNew.getSerial() || inOld.getSigned() != inNew.getSigned() ||
        inOld.getIsRPZ() != inNew.getIsRPZ())
        return false;
    // Both sides agree on getIsRPZ() by now, so testing the old one is enough. For other zones a
    // difference in these two members is ignored.
    if (inOld.getIsRPZ() && (inOld.getRPZActionOverride() != inNew.getRPZActionOverride() ||
                             inOld.getRPZCNAMEDomain() != inNew.getRPZCNAMEDomain()))
        return false;
    return inOld.getAuxFlag3() == inNew.getAuxFlag3() && inOld.getLocalFlag1() == inNew.getLocalFlag1() &&
           inOld.getLocalFlag2() == inNew.getLocalFlag2() && inOld.getNetworks() == inNew.getNetworks() &&
           inOld.getSourceZone().equals(inNew.getSourceZone()) &&
           inOld.getDependentZones() == inNew.getDependentZones() &&
           inOld.getSharedZoneFileZones() == inNew.getSharedZoneFileZones();
}

// Reads a numeric SOA field from its text form. The whole text must be decimal digits that fit 32
// bits: "3600" gives 3600, while "1h", an empty text or "4294967296" gives 0, so a caller cannot
// tell an unreadable field from a real zero.
std::uint32_t soaNumber(const qvResourceRecord& inSOA, std::uint32_t inField) {
    const std::string theText = inSOA.getDataField(inField, false);
    std::uint32_t theValue = 0;
    const auto [thePtr, theError] = std::from_chars(theText.data(), theText.data() + theText.size(), theValue);
    return theError == std::errc() && thePtr == theText.data() + theText.size() ? theValue : 0;
}

// Zone errors name the zone absolutely.
std::string absoluteName(const qvZoneIdentifier& inZone) {
    // "example.com" becomes "example.com.", a name that already ends in a dot is kept, and an
    // empty name becomes ".".
    std::string theName = inZone.name();
    if (theName.empty() || theName.back() != '.') theName += '.';
    return theName;
}

}  // namespace

// Both ends belong to the range: 256 and 767 count as unreachable, 255 and 768 do not. getZones
// uses it to stop asking the server, checkZoneSOA to abandon the whole error pass.
bool isUnreachableCode(qvErrorCode inCode) { return inCode >= 256 && inCode <= 767; }

// ---- listings -------------------------------------------------------------------------------

void tyServerDelegate::getZones(std::vector<tyZone>& ioZones, bool, bool inNonDynamic, bool inDynamic) {
    // Appends to ioZones without clearing it. The second loop runs over the whole vector, so
    // entries the caller had already put there are refreshed or dropped as well.
    if (!inNonDynamic && !inDynamic) return;
    {
        std::shared_lock<std::shared_mutex> theLock(itsZonesLock);
        for (const auto& [theID, theZone] : itsZones) {
            if (theZone->getIsAbsent() || theZone->getIsRootHints()) continue;
            // Exactly one flag applies to a zone: inDynamic for a dynamic one, inNonDynamic for
            // the others.
            if (theZone->getIsDynamic() ? inDynamic : inNonDynamic) ioZones.push_back(*theZone);
        }
    }
    // A server that did not answer one SOA query would leave every later zone without a serial
    // too, each after a wait of its own: once it fails to answer, the rest go without asking it.
    bool theUnreachable = false;
    for (auto theIt = ioZones.begin(); theIt != ioZones.end();) {
        // The lock was released after copying, so a zone may have been removed or marked absent
        // since. It is looked up again, and its copy is dropped if it no longer qualifies.
        const tyZonePtr theZone = lookupZone(theIt->getZoneID());
        if (!theZone || theZone->getIsAbsent() || theZone->getIsRootHints()) {
            theIt = ioZones.erase(theIt);
            continue;
        }
        tyZoneModInfo theInfo;
        // Only a non-dynamic zone on a local server does without asking. Such zones still get
        // their mod info after the server has failed to answer for another one.
        const bool theAsksServer = !itsServerInfo.isLocal || theZone->getIsDynamic();
        if (!(theUnreachable && theAsksServer)) {
            const std::uint16_t theCode = getModInfo(theZone, theInfo);
            if (theAsksServer && isUnreachableCode(theCode)) theUnreachable = true;
        }
        // theInfo is new for each zone, so a skipped zone gets the default values of tyZoneModInfo
        // and never the serial of the zone before it.
        theIt->setTimestamp(theInfo.itsModTime);
        theIt->setSerial(theInfo.itsSerial);
        ++theIt;
    }
}

// Without inWithModInfo the timestamp and serial are those stored in the list's descriptor. With
// it they are overwritten from getModInfo, whose return code is not passed on: the result is true
// either way.
bool tyServerDelegate::getZoneInfo(const qvZoneIdentifier& inZone, tyZone& outZone, bool inWithModInfo) {
    const tyZonePtr theZone = findZone(inZone);
    outZone = *theZone;
    if (inWithModInfo) {
        tyZoneModInfo theInfo;
        getModInfo(theZone, theInfo);
        outZone.setTimestamp(theInfo.itsModTime);
        outZone.setSerial(theInfo.itsSerial);
    }
    return true;
}

// First means first in the key order of the map, not the oldest zone. Absent and root hints zones
// are not filtered out here, unlike in getZones. On an empty list outZone is left untouched.
bool tyServerDelegate::getFirstZone(tyZone& outZone) {
    tyZonePtr theFirst;
    {
        std::shared_lock<std::shared_mutex> theLock(itsZonesLock);
        if (itsZones.empty()) return false;
        // Copying the pointer keeps the descriptor alive after the lock is released, so the larger
        // copy into outZone needs no lock.
        theFirst = itsZones.begin()->second;
    }
    outZone = *theFirst;
    return true;
}

std::vector<tyZone> tyServerDelegate::createZones(const std::vector<std::pair<tyZone, qvRecordCollection>>& inZones) {
    std::vector<tyZone> theCreated;
    for (const auto& [theZone, theRecords] : inZones) {
        theCreated.push_back(theZone);
        std::vector<tyFailedRecordChange> theFailures;
        try {
            // createZone works on the element already in the result list, not on the caller's
            // const zone. An exception with a code other than 4692 ends the loop: later zones are
            // not tried, and those made before it are not undone here.
            createZone(theCreated.back(), theRecords, false, false, theFailures);
        } catch (const qvException& inError) {
            // Created, only the server was not told: the next zone can still be made.
            if (inError.getCode() != 4692) throw;
        }
    }
    return theCreated;
}

void tyServerDelegate::mergeNewZoneList(const std::vector<tyZone>& inZones, const qvDateTime& inListTime,
                                        bool inRemoveMissing) {
    // Held for the whole merge, so two merges cannot interleave. itsZonesLock is taken only for
    // short steps inside it, which lets readers in between them.
    qvStMutex theGuard(&itsZoneListMutex);
    std::map<qvZoneIdentifier, tyZonePtr> theSnapshot;
    {
        std::shared_lock<std::shared_mutex> theLock(itsZonesLock);
        theSnapshot = itsZones;
    }
    // Counted before the loop starts erasing from the snapshot, so the log shows the size before
    // the merge. What is left in the snapshot after the loop are the zones missing from inZones.
    const std::size_t theContained = theSnapshot.size();
    unsigned theAdded = 0, theDeleted = 0, theModified = 0;
    for (const tyZone& theNew : inZones) {
        const tyZonePtr theOld = lookupZone(theNew.getZoneID());
        // A zone named in the list is never removed below, a returning absent one included.
        theSnapshot.erase(theNew.getZoneID());
        if (theOld && !theOld->getIsAbsent() && sameZone(*theOld, theNew)) continue;
        // A changed zone gets a new descriptor, since readers may still hold the old one outside
        // the lock; they keep a consistent, if older, view.
        auto theShared = std::make_shared<const tyZone>(theNew);
        std::unique_lock<std::shared_mutex> theLock(itsZonesLock);
        // try_emplace leaves an existing entry as it is, so the replacement is assigned below. A
        // returning absent zone still has its key and therefore counts as modified, not added. If
        // inZones names a zone twice, the later entry wins.
        auto [theIt, theInserted] = itsZones.try_emplace(theNew.getZoneID(), theShared);
        if (theInserted) {
            ++theAdded;
        } else {
            theIt->second = std::move(theShared);
            ++theModified;
        }
    }
    if (inRemoveMissing) {
        for (const auto& [theID, theZone] : theSnapshot) {
            // Disabled zones stay even when the list lacks them.
            if (!theZone->getEnabled()) continue;
            // A zone created after the list was taken cannot be in it, so its absence proves
            // nothing. With a list time of 10:00, a zone created at 10:01 stays and one created at
            // 09:59 goes. An empty list time turns this test off.
            if (!inListTime.isEmpty() && inListTime < theZone->getCreatedTime()) continue;
            {
                // The container goes before the zone, each under its own lock; the two locks are
                // never held together here. The loop walks the snapshot, so erasing from itsZones
                // does not disturb it.
                std::unique_lock<std::shared_mutex> theLock(itsZoneContainersLock);
                itsZoneContainers.erase(theID);
            }
            {
                std::unique_lock<std::shared_mutex> theLock(itsZonesLock);
                itsZones.erase(theID);
            }
            ++theDeleted;
        }
    }
    logPrintf(7, "tyServerDelegate::mergeNewZoneList server %u. Contains %lu, add= %u, del= %u, mod= %u",
              itsServerInfo.serverID, static_cast<unsigned long>(theContained), theAdded, theDeleted, theModified);
}

void tyServerDelegate::mergeNewZoneList(const std::vector<tyZone>& inZones, bool inRemoveMissing) {
    mergeNewZoneList(inZones, qvDateTime(), inRemoveMissing);
}

// ---- SOA questions --------------------------------------------------------------------------

bool tyServerDelegate::querySOA(const tyZonePtr& inZone, qvResourceRecord& outSOA, qvErrorMessage* outError) {
    qvRecordCollection theRecords;
    qvZoneTransferrer theTransferrer(itsServerInfo.queryAddress, kSOAPort, kSOATimeout);
    // The key and the EDNS data must be in place before query() is called, as they shape the
    // request.
    if (const std::optional<qvTSigKey> theKey = getZoneTransferKey(*inZone)) theTransferrer.setTSIGKey(*theKey);
    qvEDNSInfo theEDNS;
    prepareZoneTransfer(inZone, theEDNS);
    theTransferrer.query(inZone->getZoneID().name(), kSOARecord, 0, theRecords, theEDNS);
    // Copied before the answers are searched, so the caller gets the transferrer's last error on
    // success as well as on failure.
    if (outError) *outError = theTransferrer.getLastError();
    for (std::uint32_t i = 0; i < theRecords.recordCount(); ++i) {
        const qvResourceRecord* theRecord = theRecords.getRecord(i, kAnyRecordType, 0);
        if (theRecord && theRecord->type() == kSOARecord) {
            outSOA = *theRecord;
            return true;
        }
    }
    return false;
}

// Has three outcomes: true with outSOA filled, false with one error appended to ioErrors, or an
// exception that ends the pass for the remaining zones too.
bool tyServerDelegate::checkZoneSOA(const tyZonePtr& inZone, qvResourceRecord& outSOA,
                                    std::vector<tyZoneError>& ioErrors) {
    qvErrorMessage theError;
    if (querySOA(inZone, outSOA, &theError)) return true;
    const qvErrorCode theCode = theError.getErrorValue();
    const qvZoneIdentifier& theID = inZone->getZoneID();
    const std::string theName = absoluteName(theID);
    if (isUnreachableCode(theCode)) {
        // The server cannot be reached at all: no later zone would fare better.
        {
            // Stored before the throw because checkForZoneErrors catches the exception without
            // keeping its text.
            std::unique_lock<std::shared_mutex> theLock(itsZoneErrorsLock);
            itsZoneErrorCheckError = theError;
        }
        logPrintf(0, "%s", theError.text());
        throw qvException(theError);
    }
    // Code 0 here means the query reported no error but its answer held no SOA record. These codes
    // share one general message; others pass on the transferrer's own text. "[servername]" goes
    // into the text literally and is not filled in here.
    if (outSOA.isEmpty(false) && (theCode == 0 || theCode == 2306 || theCode == 2308 || theCode == 2311)) {
        ioErrors.emplace_back(theID.view(), theName, 4746,
                              "Unable to do a SOA query for the zone \"" + theName +
                                  "\" on server \"[servername]\".");
    } else {
        if (theCode == 0) QV_ASSERT_TEXT("theErrorMessage.getErrorValue() != qvErr_noError");
        ioErrors.emplace_back(theID.view(), theName, static_cast<std::uint16_t>(theCode), theError.text());
    }
    return false;
}

void tyServerDelegate::checkSlaveZoneExpiry(const tyZone& inZone, const qvResourceRecord& inSOA,
                                            std::vector<tyZoneError>& ioErrors) {
    if (inSOA.type() != kSOARecord || inZone.getZoneType() != zt_slave)
        QV_ASSERT_TEXT("inSOARecord.type() == kSOARecord && inZone.getZoneType() == zt_slave");
    // Fields count from 0 in the order of the SOA data, so 3, 4 and 5 are refresh, retry and
    // expire, in seconds.
    const std::uint32_t theRefresh = soaNumber(inSOA, 3);
    const std::uint32_t theRetry = soaNumber(inSOA, 4);
    const std::uint32_t theExpire = soaNumber(inSOA, 5);
    qvDateTime theLast;
    // Without a known last transfer there is nothing to measure from, so neither check is made.
    if (!getLastZoneTransferTime(inZone, theLast)) return;
    const std::uint32_t theNow = qvDateTime(true, true).getSeconds();
    const std::uint32_t theTransfer = theLast.getSeconds();
    const qvZoneIdentifier& theID = inZone.getZoneID();
    const std::string theName = absoluteName(theID);
    // Allows one refresh, two retries and 300 seconds of slack. With refresh 3600 and retry 600,
    // the error appears once more than 5100 seconds have passed since the last transfer.
    if (theTransfer + theRefresh + 2 * theRetry + 300 < theNow)
        ioErrors.emplace_back(theID.view(), theName, 4744,
                              "The zone \"" + theName + "\" on server \"[servername]\" is not being updated from master.");
    // The warning starts one day before expiry, or at half the expire time when that is two days
    // or less. An expire of 604800 warns after six days; one of 86400 warns after 43200 seconds.
    // Both branches give 86400 at 172800, so there is no jump.
    const std::uint32_t theGrace = theExpire > 172800 ? 86400 : theExpire / 2;
    if (theTransfer + theExpire < theNow + theGrace)
        ioErrors.emplace_back(theID.view(), theName, 4745,
                              "The zone " + qvStringUtils::quoteString(theName) + " on server \"[servername]\" will expire on " +
                                  qvDateTime(theTransfer + theExpire).toString(0, true, false, false) + ".");
}

// ---- zone-error pass ------------------------------------------------------------------------

void tyServerDelegate::checkForZoneErrors() {
    logText(5, "Check for zone errors starting");
    qvTimer theTimer;
    std::map<qvZoneIdentifier, tyZonePtr> theZones;
    {
        std::shared_lock<std::shared_mutex> theLock(itsZonesLock);
        // Copies the pointers only, so the pass can wait on queries without holding up users of
        // the zone list. Changes made meanwhile are not seen by this pass.
        theZones = itsZones;
    }
    qvThread* const theThread = qvThread::getCurrentThread();
    // Without a current qvThread there is no stop event, and the pass then runs to its end or to
    // an error.
    qvEvent* const theStop = theThread ? theThread->getStopEvent() : nullptr;
    std::map<qvZoneIdentifier, std::vector<tyZoneError>> theResults;
    std::size_t theCount = 0;
    for (const auto& [theID, theZone] : theZones) {
        // Tested between zones, so a stop request takes effect only after the zone in hand is
        // done.
        if (theStop && theStop->isSet()) {
            logText(5, "Abort event is raised. Stopping zone error check.");
            itsHasZoneErrors = false;
            return;
        }
        const std::uint8_t theType = theZone->getZoneType();
        // Disabled and absent zones, the root zone and these four types get neither the SOA query
        // nor the configuration check.
        if (!theZone->getEnabled() || theZone->getIsAbsent() || theID.name() == "." || theType == zt_stub ||
            theType == zt_forward || theType == zt_static_stub || theType == zt_include)
            continue;
        std::vector<tyZoneError> theErrors;
        try {
            qvResourceRecord theSOA;
            if (checkZoneSOA(theZone, theSOA, theErrors)) {
                if (theSOA.type() != kSOARecord)
                    QV_ASSERT_AS(theSOA.type() == kSOARecord, "theSOARecord.type() == kSOARecord");
                else if (theType == zt_slave)
                    checkSlaveZoneExpiry(*theZone, theSOA, theErrors);
            }
            // Runs even when the SOA query failed without throwing, so a master zone can collect
            // errors from both checks.
            if (theType == zt_master) checkZoneConfig(theID.view(), theID.name(), false, theErrors);
        } catch (const std::exception&) {
            logText(0, "Aborting zone error checking due to an error");
            // One exception discards the results gathered so far. itsZoneErrors keeps what an
            // earlier pass stored, and the cleared flag marks that no completed pass stands behind
            // it.
            itsHasZoneErrors = false;
            return;
        }
        if (theErrors.empty()) continue;
        theCount += theErrors.size();
        theResults.emplace(theID, std::move(theErrors));
    }
    {
        // Results and check error change under one lock, so a reader holding it never sees new
        // results beside the error of an earlier, aborted pass.
        std::unique_lock<std::shared_mutex> theLock(itsZoneErrorsLock);
        itsZoneErrors = std::move(theResults);
        itsZoneErrorCheckError = qvErrorMessage();
    }
    // True means that a pass has completed, even one that found no errors. It is set after the
    // results are stored, so it does not announce them too early.
    itsHasZoneErrors = true;
    logPrintf(5, "Check for zone errors finished successfully in %d sec.  %d errors found",
              static_cast<int>(theTimer.elapsed() / 1000), static_cast<int>(theCount));
}
