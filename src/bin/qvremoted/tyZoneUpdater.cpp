/*
 * Applies edits to the records of one parsed zone and refuses those that would break its rules.
 * applyChanges() takes the changes in order and hands each to addRecordAfter(), deleteRecord() or
 * modifyRecord(), which answer 0 or an error code that it turns into a failure entry. Beside the
 * collection stand two tables, the owners' names and a hash index of record pointers; prepare()
 * fills them on first need, and from then on a change has to keep them in step with the
 * collection. markChanged() belongs after the edits, because an SOA edit among them decides
 * whether the serial is still raised.
 */
#include "tyZoneUpdater.h"

#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "dns/qvWorkParts.h"

#include <algorithm>
#include <future>
#include <system_error>
#include "settings/orvoDNSServiceCapabilities.h"

#include "dns/qvRecordSyntax.h"
#include "dns/qvZoneFileLine.h"

namespace {

// Comment and blank lines are found by their comment text, not by name, type and data.
bool isCommentLine(const qvResourceRecord& inRecord) {
    return inRecord.isCommentOrEmptyLine() && inRecord.name().empty() && inRecord.ttl().empty() &&
           inRecord.data().empty();
}

// Unlike isCommentLine(), this wants the comment empty too: addRecordAfter() takes such a record
// to mean that no predecessor was given.
bool isBlankRecord(const qvResourceRecord& inRecord) {
    return inRecord.name().empty() && inRecord.ttl().empty() && inRecord.data().empty() &&
           inRecord.comment().empty();
}

bool isEnabledApexNS(const qvResourceRecord& inRecord) {
    return inRecord.type() == kNSRecord && inRecord.name().empty() && inRecord.isEnabled();
}

// Text that is no number counts as 0, so the serial comparisons in modifyRecord() still have a
// value to work with.
std::uint32_t serialOf(const std::string& inText) {
    std::uint32_t theValue = 0;
    if (!qvStringUtils::strToUInt32(inText, theValue)) theValue = 0;
    return theValue;
}

}  // namespace

// Used for log text: a record that cannot be formatted gives its name instead, so that logging a
// bad record does not itself end the change with a qvException.
std::string tyRecordLine(const qvResourceRecord& inRecord) {
    try {
        return qvZoneLine::formatLine(inRecord, qvZoneLine::Options());
    } catch (const qvException&) {
        return inRecord.name();
    }
}

// Records handed off by reset() may still be going on their thread; the object waits for that task
// to end.
tyZoneUpdater::~tyZoneUpdater() {
    if (itsDisposal.valid()) itsDisposal.wait();
}

void tyZoneUpdater::reset() {
    // An earlier disposal ends first, so at most one old set of records is being destroyed beside
    // the set now taken.
    if (itsDisposal.valid()) itsDisposal.wait();
    // Destroying a million records takes about as long as reading a fifth of them again: a large
    // zone's go on a thread of their own while the file is read anew.
    if (itsCollection.recordCount() >= qvWorkParts::kThreadedFrom) {
        try {
            // Emptied inside the task: the task itself is kept until the future goes.
            itsDisposal = std::async(std::launch::async, [theRecords = itsCollection.takeAll()]() mutable {
                theRecords = qvRecordCollection::Removed();
            });
        } catch (const std::system_error&) {
            // No thread to be had: the records taken were destroyed with the task.
        }
    }
    // Runs for large and small zones alike. The index holds plain pointers to the records, so it
    // has to be emptied along with the collection.
    itsCollection.clear();
    itsCollection.setDefaultTTL(std::string());
    itsIndex.clear();
    resetNames();
    itsIncludeFile = false;
    itsShouldUpdateSerial = true;
}

// Gives the serial alone, as text: field 2 of the SOA data counted from 0, after the primary
// server and the mailbox. Empty when the zone has no SOA.
std::string tyZoneUpdater::getSOARecord() {
    const qvResourceRecord* theSOA = itsCollection.getRecord(0, kSOARecord, 0);
    return theSOA ? theSOA->getDataField(2, false) : std::string();
}

// Reading a zone costs nothing for these tables until a lookup or a check needs them. Later calls
// return at once, so a record added afterwards is noted through addName() and index(), and one
// removed through removeName() and unindex().
void tyZoneUpdater::prepare() {
    if (itsNamesNoted) return;
    itsNamesNoted = true;
    itsIndex.clear();
    // The owners and the record index are filled from the same records into tables of their own,
    // on threads of their own at once: the first change after a large zone was read waits for the
    // longer of the two instead of both. Only the owners' side asks the collection by type, which
    // keeps a position between calls; the index walks it in collection order, which keeps none.
    std::future<void> theNames;
    try {
        if (itsCollection.recordCount() >= qvWorkParts::kThreadedFrom)
            theNames = std::async(std::launch::async, [this] { addNames(itsCollection); });
    } catch (const std::system_error&) {
        // No thread to be had: the owners come first, as for a small zone.
    }
    if (!theNames.valid()) addNames(itsCollection);
    using Index = qvShardedHashSlots<qvResourceRecord*>;
    // Record i is hashed to pick its shard and fetched again by the same i for the insert. The
    // collection must therefore stay unchanged until this call returns, or a position could name
    // another record than the one hashed.
    qvWorkParts::fileInShards(
        itsCollection.recordCount(), Index::kShards,
        [&](std::size_t i, std::uint32_t& outHash) {
            outHash = itsCollection.getRecord(static_cast<std::uint32_t>(i), kAnyRecordType, 0)->hash();
            return true;
        },
        [](std::uint32_t inHash) { return Index::shardOf(inHash); },
        [&](unsigned inShard, std::size_t inCount) { itsIndex.shard(inShard).reserve(inCount); },
        [&](unsigned inShard, std::uint32_t inHash) { itsIndex.shard(inShard).prefetch(inHash); },
        [&](unsigned inShard, std::size_t i, std::uint32_t inHash) {
            qvResourceRecord* theRecord = itsCollection.getRecord(static_cast<std::uint32_t>(i), kAnyRecordType, 0);
            itsIndex.shard(inShard).insert(inHash, theRecord);
        });
    // Waits for the owners' side and passes on an exception thrown there; both tables are complete
    // when prepare() returns normally.
    if (theNames.valid()) theNames.get();
}

// Before prepare() has run there is nothing to do: it will pick the record up from the collection,
// and an insert now would file it twice.
void tyZoneUpdater::index(qvResourceRecord* inRecord) {
    if (itsNamesNoted) itsIndex.insert(inRecord->hash(), inRecord);
}

// The hash comes from the caller because the record may have been edited since it was filed; it
// must be the hash it was filed under, or the entry is not found.
void tyZoneUpdater::unindex(const qvResourceRecord* inRecord, std::uint32_t inHash) {
    itsIndex.erase(inHash, const_cast<qvResourceRecord*>(inRecord));
}

// The collection lets go of the record last, since its name, type, state and hash are still read
// for the two tables.
void tyZoneUpdater::forget(qvResourceRecord* inRecord) {
    removeName(inRecord->name(), inRecord->type(), inRecord->isEnabled());
    unindex(inRecord, inRecord->hash());
    itsCollection.removeRecord(inRecord);
}

// itsShouldUpdateSerial holds back one increment: an SOA that brought its own serial clears it,
// this call then leaves that serial alone, and the flag is set again for the next round of
// changes.
void tyZoneUpdater::markChanged(bool inIncrementSerial) {
    if (inIncrementSerial && itsShouldUpdateSerial) {
        qvResourceRecord* theSOA = itsCollection.getRecord(0, kSOARecord, 0);
        // Taken before the increment, which changes the SOA's data: the index still has the record
        // under this hash.
        const std::uint32_t theOldHash = theSOA ? theSOA->hash() : 0;
        itsCollection.incrementSerial();
        if (theSOA && itsNamesNoted) {
            unindex(theSOA, theOldHash);
            index(theSOA);
        }
    }
    itsShouldUpdateSerial = true;
}

// The hash narrows the search and the comparison settles it. TTL and comment take no part in the
// comparison, so a record with TTL 300 matches one that differs only in having TTL 3600.
qvResourceRecord* tyZoneUpdater::findRecord(const qvResourceRecord& inRecord) {
    prepare();
    return itsIndex.find(inRecord.hash(), [&](const qvResourceRecord* inCandidate) {
        return inCandidate->type() == inRecord.type() && inCandidate->isEnabled() == inRecord.isEnabled() &&
               qvStringUtils::equalString(inCandidate->name(), inRecord.name()) &&
               qvStringUtils::equalString(inCandidate->data(), inRecord.data());
    });
}

// Disabled records pass unchecked. For enabled ones the syntax comes first, so a malformed record
// is reported as such even if its name would clash as well.
std::uint16_t tyZoneUpdater::checkNewRecord(const qvResourceRecord& inRecord) {
    if (!inRecord.isEnabled()) return 0;
    if (!checkRecord(inRecord).first) return kRecordSyntax;
    prepare();
    if (hasNameConflict(inRecord)) return kNameClash;
    return 0;
}

// The position is only a hint, as earlier changes may have shifted the records. A normal record
// not found there is looked up in the index, a comment or blank line by a search outwards from the
// hint; null means no match.
qvResourceRecord* tyZoneUpdater::locateRecord(const qvResourceRecord& inRecord, std::int32_t inPosition) {
    const std::int32_t theCount = static_cast<std::int32_t>(itsCollection.recordCount());
    if (theCount == 0) return nullptr;
    // A hint outside the collection moves to its nearest end: with 5 records, 9 becomes 4 and -1
    // becomes 0. The empty collection was dealt with above, since the upper bound would be -1.
    const std::int32_t thePosition = std::clamp(inPosition, 0, theCount - 1);
    const bool theCommentLine = isCommentLine(inRecord);
    qvResourceRecord* theAt = itsCollection.getRecord(static_cast<std::uint32_t>(thePosition), kAnyRecordType, 0);
    if (!theCommentLine) {
        // Looking here first picks the record meant when several equal ones exist; the index could
        // return another of them.
        if (theAt->name() == inRecord.name() && theAt->type() == inRecord.type() &&
            theAt->data() == inRecord.data() && theAt->isEnabled() == inRecord.isEnabled())
            return theAt;
        return findRecord(inRecord);
    }
    if (isCommentLine(*theAt) && theAt->type() == inRecord.type() && theAt->comment() == inRecord.comment())
        return theAt;
    // With 5 records and a hint of 1 the order is 2, 0, 3, 4; indexes out of range are skipped,
    // and the loop ends when both sides are used up. The nearest match wins, the later one at
    // equal distance.
    for (std::int32_t theStep = 1; thePosition + theStep < theCount || thePosition - theStep >= 0; ++theStep) {
        for (const std::int32_t theIndex : {thePosition + theStep, thePosition - theStep}) {
            if (theIndex < 0 || theIndex >= theCount) continue;
            qvResourceRecord* theCandidate =
                itsCollection.getRecord(static_cast<std::uint32_t>(theIndex), kAnyRecordType, 0);
            if (isCommentLine(*theCandidate) && theCandidate->comment() == inRecord.comment()) return theCandidate;
        }
    }
    return nullptr;
}

std::uint16_t tyZoneUpdater::addRecord(const qvResourceRecord& inRecord, std::int32_t inPosition,
                                       qvResourceRecord* inPredecessor) {
    // A line break in any comment would turn the rest of it into a live line of the zone file.
    if (!isWritableComment(inRecord.comment())) return kRecordSyntax;
    // A trailing dot makes a name absolute in a zone file, while owners are held relative to the
    // zone here, with the empty name for the apex.
    if (!inRecord.name().empty() && inRecord.name().back() == '.') return kAbsoluteOwner;
    qvResourceRecord* theEqual = nullptr;
    if (!isCommentLine(inRecord)) {
        prepare();
        if (inRecord.type() == kSOARecord) {
            // A zone has one SOA at most, so a second is refused whether the counter or the
            // collection knows of the first.
            if (itsSOACounter > 0 || itsCollection.countRecords(kSOARecord, 0) > 0) return kSOARule;
            itsShouldUpdateSerial = false;
            if (const std::uint16_t theCode = checkNewRecord(inRecord)) return theCode;
        } else if ((theEqual = findRecord(inRecord)) != nullptr) {
            // The equal record is replaced by this one, whose TTL goes into the file as given:
            // checked like any new record's, only the owner's other records are no clash.
            if (inRecord.isEnabled() && !checkRecord(inRecord).first) return kRecordSyntax;
        } else if (const std::uint16_t theCode = checkNewRecord(inRecord)) {
            return theCode;
        }
    }
    std::int32_t thePosition = inPosition;
    // A predecessor still in the collection overrides the position: if it is at index 7, the new
    // record goes to 8 whatever inPosition says.
    if (inPredecessor && itsCollection.containsRecord(inPredecessor))
        thePosition = static_cast<std::int32_t>(itsCollection.indexOfRecord(inPredecessor, 0)) + 1;
    qvResourceRecord* theStored = itsCollection.addRecord(inRecord, thePosition, kAnswerSection);
    if (!theStored) return 0;  // a default-TTL record replaces the zone's default TTL
    // Done before the name and hash are read below, so that the tables note the record in its
    // final form.
    prepareRecord(*theStored);
    // The equal record has the same owner, type and state, so the names noted for it serve the new
    // one and only the index entry is exchanged.
    if (theEqual) {
        unindex(theEqual, theEqual->hash());
        itsCollection.removeRecord(theEqual);
    } else {
        addName(theStored->name(), theStored->type(), theStored->isEnabled());
    }
    index(theStored);
    return 0;
}

std::uint16_t tyZoneUpdater::addRecordAfter(const qvResourceRecord& inRecord, std::int32_t inPosition,
                                            const qvResourceRecord& inPredecessor) {
    // The predecessor is expected one place before the new record. For position 0 the hint is -1,
    // which locateRecord() clamps.
    qvResourceRecord* thePredecessor = isBlankRecord(inPredecessor) ? nullptr : locateRecord(inPredecessor, inPosition - 1);
    return addRecord(inRecord, inPosition, thePredecessor);
}

// A record that is no longer there counts as deleted and gives 0. An SOA can be modified but not
// deleted.
std::uint16_t tyZoneUpdater::deleteRecord(const qvResourceRecord& inRecord, std::int32_t inPosition,
                                          bool inAllowLastApexNS) {
    if (inRecord.type() == kSOARecord) return kSOARule;
    prepare();
    qvResourceRecord* theFound = locateRecord(inRecord, inPosition);
    if (!theFound) return 0;
    // With itsApexCounter at 2 an enabled apex NS record may go; at 1 the answer is kLastApexNS,
    // unless itsIncludeFile is set or the caller allows it.
    if (!itsIncludeFile && isEnabledApexNS(*theFound) && itsApexCounter <= 1 && !inAllowLastApexNS)
        return kLastApexNS;
    forget(theFound);
    return 0;
}

std::uint16_t tyZoneUpdater::deleteSignature(const qvResourceRecord& inRecord) {
    prepare();
    // RRSIG data begins with the type it covers. The tab belongs to the match: without it, a
    // search for A would also take the signature of AAAA.
    const std::string theCovered = std::string(recordTypeName(inRecord.type())) + '\t';
    const std::uint32_t theCount = itsCollection.recordCount();
    for (std::uint32_t i = 1; i < theCount; ++i) {
        qvResourceRecord* theRecord = itsCollection.getRecord(i, kAnyRecordType, 0);
        if (theRecord->type() == kRRSIGRecord && qvStringUtils::equalString(theRecord->name(), inRecord.name()) &&
            theRecord->data().compare(0, theCovered.size(), theCovered) == 0) {
            forget(theRecord);
            // One signature goes per call. The count and positions of this loop no longer hold
            // after the removal.
            break;
        }
    }
    return 0;
}

// The SOA is edited in place. Any other record is replaced: the new one is added behind the old,
// which is removed only once the add succeeded.
std::uint16_t tyZoneUpdater::modifyRecord(const qvResourceRecord& inBefore, std::int32_t inBeforePosition,
                                          const qvResourceRecord& inAfter, std::int32_t inAfterPosition) {
    if (inBefore.type() == kSOARecord) {
        if (inAfter.type() != kSOARecord || !inAfter.isEnabled()) return kSOARule;
        if (!checkRecord(inAfter).first) return kRecordSyntax;
        prepare();
        qvResourceRecord* theSOA = itsCollection.getRecord(0, kSOARecord, 0);
        if (!theSOA) return addRecord(inAfter, inAfterPosition, nullptr);
        const std::string theCurrent = theSOA->getDataField(2, false);
        // The old hash and the old name are used before the setters run, as the tables can only be
        // cleared by the values they were filled with.
        const std::uint32_t theOldHash = theSOA->hash();
        removeName(theSOA->name(), kSOARecord, theSOA->isEnabled());
        theSOA->setName(inAfter.name());
        theSOA->setTTL(inAfter.ttl());
        theSOA->setData(inAfter.data());
        theSOA->setComment(inAfter.comment());
        theSOA->setEnabled(inAfter.isEnabled());
        const std::uint32_t theBefore = serialOf(inBefore.getDataField(2, false));
        const std::uint32_t theAfter = serialOf(inAfter.getDataField(2, false));
        // A serial lowered by the edit, or raised above the zone's current one, is deliberate and
        // stays. Otherwise the current serial is put back for markChanged() to raise. With the
        // zone at 12 and an edit starting from 10, a new serial of 15 or 5 is kept, while 10 or 11
        // gives way to 12.
        if (theAfter < theBefore || serialOf(theCurrent) < theAfter) {
            itsShouldUpdateSerial = false;
        } else {
            if (!itsShouldUpdateSerial) QV_ASSERT_TEXT("itsShouldUpdateSerial");
            theSOA->setDataField(2, theCurrent);
        }
        prepareRecord(*theSOA);
        addName(theSOA->name(), kSOARecord, theSOA->isEnabled());
        unindex(theSOA, theOldHash);
        index(theSOA);
        return 0;
    }
    qvResourceRecord* theFound = locateRecord(inBefore, inBeforePosition);
    // A record that has vanished meanwhile is not an error: the new version is added at its own
    // position.
    if (!theFound) return addRecord(inAfter, inAfterPosition, nullptr);
    prepare();
    // Disabling, renaming or retyping the last enabled apex NS record is refused, while giving it
    // another name server passes, since the result is still an enabled apex NS record.
    if (isEnabledApexNS(*theFound) && !isEnabledApexNS(inAfter) && !itsIncludeFile && itsApexCounter <= 1)
        return kLastApexNS;
    // The old record leaves both tables so that the new one is not checked against it, but stays
    // in the collection to mark the place. The hash is read before the record is disabled, while
    // it is still as it was filed.
    removeName(theFound->name(), theFound->type(), theFound->isEnabled());
    unindex(theFound, theFound->hash());
    const bool theWasEnabled = theFound->isEnabled();
    theFound->setEnabled(false);
    const std::uint16_t theCode = addRecord(inAfter, inAfterPosition, theFound);
    if (theCode != 0) {
        // The state is restored before the tables are filled again, because both calls read it;
        // the zone is then as it was before the attempt.
        theFound->setEnabled(theWasEnabled);
        addName(theFound->name(), theFound->type(), theFound->isEnabled());
        index(theFound);
        return theCode;
    }
    itsCollection.removeRecord(theFound);
    return 0;
}

// Each change stands alone: a qvException from one is noted with its code and text, and the rest
// still go ahead. Changes already made are not undone.
std::vector<tyFailedRecordChange> tyZoneUpdater::applyChanges(const qvRecordChangeList& inChanges,
                                                              std::int32_t inServerType, bool inAllowLastApexNS) {
    std::vector<tyFailedRecordChange> theFailures;
    const std::string& theZone = itsCollection.getDomainName();
    const auto supported = [&](const qvResourceRecord& inRecord) {
        // Server type 0 accepts every record type. Deletes do not ask, so a record of an
        // unsupported type can still be removed.
        return inServerType == 0 || dnsServiceHasCapability(inRecord.type(), inServerType, false);
    };
    for (const qvRecordChangeList::Entry& theChange : inChanges) {
        try {
            switch (theChange.type) {
                case qvRecordChangeList::type_ignore: break;
                case qvRecordChangeList::type_create: {
                    logPrintf(7, "creating record <%s>", tyRecordLine(theChange.after));
                    const char* kText = "Unable to add the record \"$r\" to zone \"$z\". $e";
                    if (!supported(theChange.after))
                        throw qvException(kRecordSyntax, kText, 'r', theChange.after.name(), 'z', theZone, 'e',
                                          std::string("Record type is not supported"));
                    if (const std::uint16_t theCode =
                            addRecordAfter(theChange.after, theChange.newIndex, theChange.before))
                        throw qvException(theCode, kText, 'r', theChange.after.name(), 'z', theZone, 'e',
                                          std::string());
                    break;
                }
                case qvRecordChangeList::type_delete:
                    logPrintf(7, "deleting record <%s>", tyRecordLine(theChange.before));
                    if (const std::uint16_t theCode =
                            deleteRecord(theChange.before, theChange.oldIndex, inAllowLastApexNS))
                        throw qvException(theCode, "Unable to delete the record \"$r\" from zone \"$z\". $e", 'r',
                                          theChange.before.name(), 'z', theZone, 'e', std::string());
                    break;
                case qvRecordChangeList::type_modify:
                case qvRecordChangeList::type_delete_and_add:
                    logPrintf(7, "modifying record <%s> to record <%s>", tyRecordLine(theChange.before),
                              tyRecordLine(theChange.after));
                    if (!supported(theChange.after))
                        throw qvException(kRecordSyntax, "Unable to add the record \"$r\" to zone \"$z\". $e", 'r',
                                          theChange.after.name(), 'z', theZone, 'e',
                                          std::string("Record type is not supported"));
                    if (const std::uint16_t theCode = modifyRecord(theChange.before, theChange.oldIndex,
                                                                   theChange.after, theChange.newIndex))
                        throw qvException(theCode, "Unable to modify the record \"$r\" in zone \"$z\". $e", 'r',
                                          theChange.before.name(), 'z', theZone, 'e', std::string());
                    break;
                default: QV_ASSERT_TEXT("false"); break;
            }
        } catch (const qvException& e) {
            // changeIndex is the number carried by the change itself, so the caller can match the
            // failure to its request even when other entries were ignored or succeeded.
            theFailures.push_back({static_cast<std::uint32_t>(theChange.changeIndex), e.getCode(), e.what()});
            logText(0, e.what());
        }
    }
    return theFailures;
}
