/*
 * Keeps an ordered vector of change entries and does its building, searching, tidying, wording and
 * net transfer. The tidying steps hash record keys into sorted arrays of positions, confirm
 * candidates with a real comparison, and mark entries by position while the list keeps its order,
 * so the positions in the arrays stay valid until all decisions are made. eraseReversedChanges and
 * mergeChanges share ReversalIndex, while removeDuplicates has its own, looser key. Log and
 * message texts go through recordLine and a table of wordings, and the two stream operators mirror
 * each other field by field.
 */
#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordWire.h"

#include "dns/qvRecordCollection.h"
#include "dns/qvRecordSyntax.h"
#include "dns/qvZoneFileLine.h"
#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "foundation/qvStringUtils.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <algorithm>
#include <stdexcept>

namespace {

using Entry = qvRecordChangeList::Entry;

// The parameters of 64-bit FNV-1a. The hashes live only inside one tidying call and are neither
// sent nor stored, so the mixing can change as long as both sides of a comparison use the same
// one.
constexpr std::uint64_t kFNVOffset = 14695981039346656037ull;
constexpr std::uint64_t kFNVPrime = 1099511628211ull;

// XOR first, multiply second, which is the FNV-1a order. The product wraps modulo 2^64, as
// unsigned arithmetic defines.
void mixByte(std::uint64_t& ioHash, unsigned char inByte) {
    ioHash ^= inByte;
    ioHash *= kFNVPrime;
}

// Ends each text with a 0xFF byte so that the border between two texts counts: without it, owner
// "ab" with data "c" and owner "a" with data "bc" would mix the same bytes. Lowering matches the
// case-blind comparisons that later confirm a candidate.
void mixLowered(std::uint64_t& ioHash, std::string_view inText) {
    for (const char c : inText) mixByte(ioHash, static_cast<unsigned char>(qvStringUtils::toLower(c)));
    mixByte(ioHash, 0xFF);
}

// Feeds the number lowest byte first, whatever the byte order of the host: 258 is mixed as 2, 1,
// 0, 0.
void mixNumber(std::uint64_t& ioHash, std::int32_t inValue) {
    for (int i = 0; i < 4; ++i) mixByte(ioHash, static_cast<unsigned char>((inValue >> (8 * i)) & 0xFF));
}

// A hash of what the reversing test compares (type, owner and data without case, enabled flag;
// comment and empty-line entries by their comment text alone): records that pass the test have
// equal hashes, and candidates with equal hashes are confirmed by the test itself.
std::uint64_t reversingHash(const qvResourceRecord& inRecord) {
    // Only fields that reverses() compares may be mixed in. One field too many, such as the TTL,
    // would give two records that pass the test different hashes, and the pair would silently go
    // unfound.
    std::uint64_t theHash = kFNVOffset;
    if (inRecord.isCommentOrEmptyLine()) {
        // The tags 'C' and 'R' start the two kinds of record on different hash paths. The comment
        // is mixed with its case kept and needs no end byte, as nothing follows it.
        mixByte(theHash, 'C');
        for (const char c : inRecord.comment()) mixByte(theHash, static_cast<unsigned char>(c));
        return theHash;
    }
    mixByte(theHash, 'R');
    mixNumber(theHash, inRecord.type());
    mixByte(theHash, inRecord.isEnabled() ? 1 : 0);
    mixLowered(theHash, inRecord.name());
    mixLowered(theHash, inRecord.data());
    return theHash;
}

// The same for duplicate removal: type, owner and data without case.
std::uint64_t duplicateHash(const qvResourceRecord& inRecord) {
    // The enabled flag is left out, unlike in reversingHash, so an enabled and a disabled create
    // of the same type, owner and data land in one group.
    std::uint64_t theHash = kFNVOffset;
    mixNumber(theHash, inRecord.type());
    mixLowered(theHash, inRecord.name());
    mixLowered(theHash, inRecord.data());
    return theHash;
}

// Settles what an equal duplicateHash merely suggests, since different records can share a hash.
// It has to compare exactly the fields hashed there; change the two together.
bool sameDuplicateKey(const qvResourceRecord& inFirst, const qvResourceRecord& inSecond) {
    return inFirst.type() == inSecond.type() && qvStringUtils::equalStringNoCase(inFirst.name(), inSecond.name()) &&
           qvStringUtils::equalStringNoCase(inFirst.data(), inSecond.data());
}

// TTL and comment do not count here. That is why mergeChanges, having found a pair, still compares
// those two itself to choose between dropping the pair and making a modify.
bool reverses(const qvResourceRecord& inFirst, const qvResourceRecord& inSecond) {
    return qvResourceRecord::equal(inFirst, inSecond, false, true, false, true);
}

// The strict counterpart of reverses(), used by findChange: records that differ in TTL or comment
// are not equal here.
bool fullyEqual(const qvResourceRecord& inEntryRecord, const qvResourceRecord& inGiven) {
    return qvResourceRecord::equal(inEntryRecord, inGiven, false, false, false, false);
}

// Meant for creates and deletes: a create has its record in after, a delete in before, and the
// other side is a default record.
const qvResourceRecord& reversedRecord(const Entry& inEntry) {
    return inEntry.type == qvRecordChangeList::type_create ? inEntry.after : inEntry.before;
}

// The creates (by their after record) and the deletes (by their before record), sorted by
// hash and position: the first later partner of an entry is a binary search away.
struct ReversalIndex {
    // The position is the second sort key, so entries with one hash stand in list order and the
    // first match found is also the earliest.
    struct Item {
        std::uint64_t itsHash;
        std::int32_t itsPosition;
        bool operator<(const Item& inOther) const {
            return itsHash != inOther.itsHash ? itsHash < inOther.itsHash : itsPosition < inOther.itsPosition;
        }
    };
    std::vector<Item> itsCreates;
    std::vector<Item> itsDeletes;
    // One hash per list entry, by position, so that partner() need not hash again. Entries that
    // are neither create nor delete keep 0 and are not looked up.
    std::vector<std::uint64_t> itsHashes;

    // Stores positions, not pointers, so the list may not be reordered, grown or shrunk while the
    // index is in use.
    explicit ReversalIndex(const qvRecordChangeList::List& inList) : itsHashes(inList.size(), 0) {
        for (std::size_t i = 0; i < inList.size(); ++i) {
            const Entry& theEntry = inList[i];
            if (theEntry.type != qvRecordChangeList::type_create && theEntry.type != qvRecordChangeList::type_delete)
                continue;
            itsHashes[i] = reversingHash(reversedRecord(theEntry));
            auto& theItems = theEntry.type == qvRecordChangeList::type_create ? itsCreates : itsDeletes;
            theItems.push_back({itsHashes[i], static_cast<std::int32_t>(i)});
        }
        std::sort(itsCreates.begin(), itsCreates.end());
        std::sort(itsDeletes.begin(), itsDeletes.end());
    }

    // The first later entry of the other kind that reverses entry i, or -1. Entries keep the
    // kinds they had when the index was built.
    std::int32_t partner(const qvRecordChangeList::List& inList, std::size_t i) const {
        // Looks at entry i and at later positions, never at earlier ones. This lets mergeChanges
        // turn entry i into a modify while the index is in use: by then i is behind every later
        // lookup.
        const Entry& theEntry = inList[i];
        const bool theCreate = theEntry.type == qvRecordChangeList::type_create;
        const auto& theItems = theCreate ? itsDeletes : itsCreates;
        const qvResourceRecord& theRecord = reversedRecord(theEntry);
        // Searching for the pair (hash, i) skips partners that come before i. With creates of one
        // hash at positions 2 and 7 and a delete at 4, the search for the delete lands on 7, not
        // on 2.
        auto it = std::upper_bound(theItems.begin(), theItems.end(), Item{itsHashes[i], static_cast<std::int32_t>(i)});
        // Walks all entries with this hash, because the first of them may be a different record
        // that merely collides.
        for (; it != theItems.end() && it->itsHash == itsHashes[i]; ++it) {
            const Entry& theOther = inList[static_cast<std::size_t>(it->itsPosition)];
            if (reverses(theRecord, theCreate ? theOther.before : theOther.after)) return it->itsPosition;
        }
        return -1;
    }
};

// Formats one record as a tab-separated line without its class. A standard exception from the
// formatter becomes an empty string, so one record that cannot be written does not end a log run
// or a list of texts.
std::string recordLine(const qvResourceRecord& inRecord, bool inWriteAsEnabled) {
    qvZoneLine::Options theOptions;
    theOptions.itsWriteAsEnabled = inWriteAsEnabled;
    theOptions.itsWriteClass = false;
    theOptions.itsSeparator = '\t';
    try {
        return qvZoneLine::formatLine(inRecord, theOptions);
    } catch (const std::exception&) {
        return std::string();
    }
}

// Writes disabled records as enabled ones too; in the messages, the enabled state is told by the
// separate enable and disable wordings.
std::string logLine(const qvResourceRecord& inRecord) { return recordLine(inRecord, true); }

// The letters after $ are the parameter names describeChange passes: r for the record, o for the
// old value, n for the new one. Both tables are filled by position, so a new field needs a text at
// the same place in each.
struct Wording {
    const char* itsCreate;
    const char* itsDelete;
    const char* itsChange;
    const char* itsRecordComment;
    const char* itsCommentLine;
    const char* itsEnable;
    const char* itsDisable;
    const char* itsDefaultTTL;
};
constexpr Wording kPastTense = {"Created record \"$r\"",
                                "Deleted record \"$r\"",
                                "Changed record \"$o\" to \"$n\"",
                                "Changed comment of record \"$r\" from \"$o\" to \"$n\"",
                                "Changed comment \"$o\" to \"$n\"",
                                "Enabled record \"$r\"",
                                "Disabled record \"$r\"",
                                "Changed default TTL from \"$o\" to \"$n\""};
constexpr Wording kPresentTense = {"Creating record \"$r\"",
                                   "Deleting record \"$r\"",
                                   "Changing record \"$o\" to \"$n\"",
                                   "Changing comment of record \"$r\" from \"$o\" to \"$n\"",
                                   "Changing comment \"$o\" to \"$n\"",
                                   "Enabling record \"$r\"",
                                   "Disabling record \"$r\"",
                                   "Changing default TTL from $o to $n"};

// The smallest entry on the wire: kind, three numbers, two records of empty texts.
constexpr std::uint32_t kMinimalEntryBytes = 1 + 12 + 2 * (4 + 2 + 4 + 1 + 4);

}  // namespace

// ---- Building -------------------------------------------------------------------------------------

void qvRecordChangeList::addCreate(const qvResourceRecord& inRecord, std::int32_t inNewIndex, std::int32_t inRef,
                                   std::int32_t inChangeIndex) {
    // inRecord must not be a record inside this same list: emplace_back may move the storage, and
    // the copy is made after it. The same holds for addDelete and addModify. Fields not set here,
    // oldIndex and before, keep their defaults.
    Entry& theEntry = itsChangeList.emplace_back();
    theEntry.type = type_create;
    theEntry.newIndex = inNewIndex;
    theEntry.ref = inRef;
    theEntry.after = inRecord;
    theEntry.changeIndex = inChangeIndex;
}

void qvRecordChangeList::addDelete(const qvResourceRecord& inRecord, std::int32_t inOldIndex,
                                   std::int32_t inChangeIndex) {
    // newIndex and ref stay -1 and after stays a default record, so code that reads an entry has
    // to look at its type before choosing a side.
    Entry& theEntry = itsChangeList.emplace_back();
    theEntry.type = type_delete;
    theEntry.oldIndex = inOldIndex;
    theEntry.before = inRecord;
    theEntry.changeIndex = inChangeIndex;
}

void qvRecordChangeList::addModify(const qvResourceRecord& inBefore, const qvResourceRecord& inAfter,
                                   std::int32_t inOldIndex, std::int32_t inNewIndex) {
    Entry& theEntry = itsChangeList.emplace_back();
    theEntry.type = type_modify;
    theEntry.oldIndex = inOldIndex;
    theEntry.newIndex = inNewIndex;
    theEntry.before = inBefore;
    theEntry.after = inAfter;
}

void qvRecordChangeList::append(const qvRecordChangeList& inOther) {
    // Inserting a vector's own range into itself is undefined, since growing it invalidates the
    // source iterators. Appending a list to itself therefore goes through a copy and doubles the
    // list.
    if (&inOther == this) {
        const List theCopy = itsChangeList;
        itsChangeList.insert(itsChangeList.end(), theCopy.begin(), theCopy.end());
        return;
    }
    itsChangeList.insert(itsChangeList.end(), inOther.itsChangeList.begin(), inOther.itsChangeList.end());
}

void qvRecordChangeList::addRecords(const qvRecordCollection& inCollection, bool inSkipSOA) {
    const std::uint32_t theCount = inCollection.recordCount();
    // Reserves for all records, a skipped SOA included, so the loop does not reallocate.
    itsChangeList.reserve(itsChangeList.size() + theCount);
    for (std::uint32_t p = 0; p < theCount; ++p) {
        const qvResourceRecord* theRecord = inCollection.getRecord(p, kAnyRecordType, 0);
        if (inSkipSOA && theRecord->type() == kSOARecord) continue;
        // newIndex is the position in the collection, not in this list: with the SOA at 0 skipped,
        // the record at 1 becomes the first entry added but has newIndex 1.
        addCreate(*theRecord, static_cast<std::int32_t>(p), -1, -1);
    }
}

void qvRecordChangeList::setEntry(std::size_t inIndex, const Entry& inEntry) {
    QV_ASSERT(inIndex < itsChangeList.size());
    itsChangeList.at(inIndex) = inEntry;
}

// Leaves the entry in place, so positions the caller holds stay valid; removeIgnored takes out all
// such entries later in one pass.
void qvRecordChangeList::ignoreEntry(std::size_t inIndex) {
    QV_ASSERT(inIndex < itsChangeList.size());
    itsChangeList.at(inIndex).type = type_ignore;
}

// Moves later entries down by one, which makes positions found earlier stale: after erasing 3, the
// former entry 5 is at 4. A position past the end changes nothing, where setEntry and ignoreEntry
// throw.
void qvRecordChangeList::eraseEntry(std::size_t inIndex) {
    QV_ASSERT(inIndex < itsChangeList.size());
    if (inIndex < itsChangeList.size()) itsChangeList.erase(itsChangeList.begin() + static_cast<std::ptrdiff_t>(inIndex));
}

void qvRecordChangeList::removeLast() {
    QV_ASSERT(!itsChangeList.empty());
    if (!itsChangeList.empty()) itsChangeList.pop_back();
}

void qvRecordChangeList::markIgnored(const Predicate& inPredicate) {
    for (Entry& theEntry : itsChangeList)
        if (inPredicate(theEntry)) theEntry.type = type_ignore;
}

void qvRecordChangeList::removeIf(const Predicate& inPredicate) {
    // remove_if keeps the order of the remaining entries. The lambda holds the predicate by
    // reference, so the algorithm copies a small lambda rather than the std::function.
    itsChangeList.erase(std::remove_if(itsChangeList.begin(), itsChangeList.end(),
                                       [&inPredicate](const Entry& e) { return inPredicate(e); }),
                        itsChangeList.end());
}

void qvRecordChangeList::removeIgnored() {
    removeIf([](const Entry& e) { return e.type == type_ignore; });
}

// The number is held in three places, the entry and both of its records; clearing fewer would
// leave an old one behind.
void qvRecordChangeList::clearRefs() {
    for (Entry& theEntry : itsChangeList) {
        theEntry.before.setRef(-1);
        theEntry.after.setRef(-1);
        theEntry.ref = -1;
    }
}

// ---- Searching --------------------------------------------------------------------------------------

const qvRecordChangeList::Entry* qvRecordChangeList::findChange(ChangeType inType, const qvResourceRecord* inBefore,
                                                                const qvResourceRecord* inAfter,
                                                                std::int32_t& outIndex) const {
    // Set before any return, so a caller reads -1 on every path that finds nothing. The pointer
    // returned on success points into the list's storage and is stale after entries are added or
    // erased.
    outIndex = -1;
    QV_ASSERT(inType != type_ignore);
    if (inType == type_ignore) return nullptr;
    // A create is compared by after, a delete by before, and the two other kinds by both. The side
    // that does not count may be passed as null.
    const bool theNeedsBefore = inType != type_create;
    const bool theNeedsAfter = inType != type_delete;
    if (inType == type_create) QV_ASSERT(inAfter != nullptr);
    if (inType == type_delete) QV_ASSERT(inBefore != nullptr);
    if (inType != type_create && inType != type_delete) QV_ASSERT(inBefore != nullptr && inAfter != nullptr);
    // Repeats the conditions of the asserts as a plain check, so a missing record gives null even
    // if QV_ASSERT lets execution go on.
    if ((theNeedsBefore && !inBefore) || (theNeedsAfter && !inAfter)) return nullptr;
    for (std::size_t i = 0; i < itsChangeList.size(); ++i) {
        const Entry& theEntry = itsChangeList[i];
        if (theEntry.type != inType) continue;
        if (theNeedsBefore && !fullyEqual(theEntry.before, *inBefore)) continue;
        if (theNeedsAfter && !fullyEqual(theEntry.after, *inAfter)) continue;
        outIndex = static_cast<std::int32_t>(i);
        return &theEntry;
    }
    return nullptr;
}

bool qvRecordChangeList::findChangeByFields(ChangeType inType, std::int32_t inOldIndex, std::int32_t inNewIndex,
                                            const char* inBeforeName, const char* inBeforeTTL,
                                            std::int32_t inBeforeType, const char* inBeforeData,
                                            bool inBeforeEnabled, const char* inAfterName, const char* inAfterTTL,
                                            std::int32_t inAfterType, const char* inAfterData, bool inAfterEnabled,
                                            std::int32_t& outIndex) const {
    // One test for both sides. The enabled flag has no wildcard: even for a create, whose before
    // is a default record, inBeforeEnabled has to equal that record's flag.
    const auto matches = [](const qvResourceRecord& inRecord, const char* inName, const char* inTTL,
                            std::int32_t inRecType, const char* inData, bool inEnabled) {
        if (inName && !qvStringUtils::equalStringNoCase(inRecord.name(), inName)) return false;
        if (inTTL && !qvStringUtils::equalStringNoCase(inRecord.ttl(), inTTL)) return false;
        if (inRecType != kAnyRecordType && inRecord.type() != inRecType) return false;
        if (inData && !qvStringUtils::equalStringNoCase(inRecord.data(), inData)) return false;
        return inRecord.isEnabled() == inEnabled;
    };
    for (std::size_t i = 0; i < itsChangeList.size(); ++i) {
        const Entry& theEntry = itsChangeList[i];
        // The indexes are compared exactly, and -1 is no wildcard: a create made by addCreate with
        // newIndex 3 is found with inOldIndex -1 and inNewIndex 3.
        if (theEntry.type != inType || theEntry.oldIndex != inOldIndex || theEntry.newIndex != inNewIndex) continue;
        if (!matches(theEntry.before, inBeforeName, inBeforeTTL, inBeforeType, inBeforeData, inBeforeEnabled))
            continue;
        if (!matches(theEntry.after, inAfterName, inAfterTTL, inAfterType, inAfterData, inAfterEnabled)) continue;
        // outIndex is written on a match alone; after false it still holds what the caller put
        // there.
        outIndex = static_cast<std::int32_t>(i);
        return true;
    }
    return false;
}

const qvRecordChangeList::Entry* qvRecordChangeList::findNthChange(ChangeType inType, std::int32_t inRecordType,
                                                                   std::size_t inN) const {
    QV_ASSERT(inRecordType != kUnknownRecord && inRecordType != kEmptyLine && inRecordType < kNumRecordTypes);
    std::size_t theCount = 0;
    for (const Entry& theEntry : itsChangeList) {
        if (theEntry.type != inType) continue;
        // A match on either side is enough, so a modify counts once even when both of its records
        // have the type.
        if (theEntry.before.type() != inRecordType && theEntry.after.type() != inRecordType) continue;
        // inN counts from 0 and counts matching entries only: with matches at positions 1, 4 and
        // 6, inN 2 gives the entry at 6, and inN 3 gives null.
        if (theCount++ == inN) return &theEntry;
    }
    return nullptr;
}

// ---- Tidying and ordering ---------------------------------------------------------------------------

void qvRecordChangeList::sortForApply() {
    // Ranks 0 to 3 are the four groups in apply order. A modify that enables a record, or leaves
    // its flag alone, falls into rank 3 with type_delete_and_add and ignored entries, which stay
    // in the list.
    const auto rank = [](const Entry& e) {
        if (e.type == type_delete) return 0;
        if (e.type == type_modify && e.before.isEnabled() && !e.after.isEnabled()) return 1;
        if (e.type == type_create) return 2;
        return 3;
    };
    // Entries are large; sorting their positions and moving each entry once is much cheaper
    // than swapping entries.
    struct Key {
        int itsRank;
        std::int32_t itsIndex;
        std::uint32_t itsPosition;
    };
    std::vector<Key> theKeys;
    theKeys.reserve(itsChangeList.size());
    for (std::size_t i = 0; i < itsChangeList.size(); ++i) {
        const Entry& e = itsChangeList[i];
        const int theRank = rank(e);
        // A delete has no newIndex, so it is ordered by oldIndex; the other ranks go by newIndex.
        theKeys.push_back({theRank, theRank == 0 ? e.oldIndex : e.newIndex, static_cast<std::uint32_t>(i)});
    }
    std::sort(theKeys.begin(), theKeys.end(), [](const Key& a, const Key& b) {
        if (a.itsRank != b.itsRank) return a.itsRank < b.itsRank;
        // Deletes run from the highest position down, so that taking one record out does not shift
        // those still to go: for 2 and 5, removing 5 first leaves 2 where it was. Creates run
        // upwards, so each newIndex is reached after the lower ones are filled.
        return a.itsRank == 0 ? a.itsIndex > b.itsIndex : a.itsIndex < b.itsIndex;
    });
    List theSorted;
    theSorted.reserve(itsChangeList.size());
    // Each position occurs once among the keys, so no entry is moved from twice.
    for (const Key& theKey : theKeys) theSorted.push_back(std::move(itsChangeList[theKey.itsPosition]));
    itsChangeList.swap(theSorted);
}

void qvRecordChangeList::removeDuplicates() {
    // Candidates sorted by hash and position; within a hash, each class of equal records is
    // walked from its last entry to its first, remembering the kind seen last.
    struct Item {
        std::uint64_t itsHash;
        std::uint32_t itsPosition;
        bool operator<(const Item& inOther) const {
            return itsHash != inOther.itsHash ? itsHash < inOther.itsHash : itsPosition < inOther.itsPosition;
        }
    };
    // Limits the work to creates and deletes for which isRecord holds. A modify is not seen at
    // all, so one standing between two creates of a record does not keep them apart.
    const auto recordOf = [](const Entry& inEntry) -> const qvResourceRecord* {
        if (inEntry.type == type_create && isRecord(inEntry.after.type())) return &inEntry.after;
        if (inEntry.type == type_delete && isRecord(inEntry.before.type())) return &inEntry.before;
        return nullptr;
    };
    std::vector<Item> theItems;
    theItems.reserve(itsChangeList.size());
    for (std::size_t i = 0; i < itsChangeList.size(); ++i)
        if (const qvResourceRecord* theRecord = recordOf(itsChangeList[i]))
            theItems.push_back({duplicateHash(*theRecord), static_cast<std::uint32_t>(i)});
    std::sort(theItems.begin(), theItems.end());

    std::vector<bool> theRemoved(itsChangeList.size(), false);
    bool theAny = false;
    // theGroup holds list positions of one hash in ascending order. theDone is indexed by place in
    // theGroup, theRemoved by position in the list.
    std::vector<std::uint32_t> theGroup;
    std::vector<bool> theDone;
    for (std::size_t g = 0; g < theItems.size();) {
        std::size_t theEnd = g + 1;
        while (theEnd < theItems.size() && theItems[theEnd].itsHash == theItems[g].itsHash) ++theEnd;
        if (theEnd - g > 1) {
            theGroup.clear();
            for (std::size_t k = g; k < theEnd; ++k) theGroup.push_back(theItems[k].itsPosition);
            theDone.assign(theGroup.size(), false);
            // Each round takes the last entry not yet handled as the key of a class. Colliding
            // records with another key stay undone and get their own round.
            for (std::size_t c = theGroup.size(); c-- > 0;) {
                if (theDone[c]) continue;
                const qvResourceRecord& theKey = *recordOf(itsChangeList[theGroup[c]]);
                // type_ignore cannot occur in the group, so the last entry of a class differs from
                // it and is always kept.
                ChangeType theLast = type_ignore;
                for (std::size_t k = c + 1; k-- > 0;) {
                    if (theDone[k]) continue;
                    const Entry& theEntry = itsChangeList[theGroup[k]];
                    if (!sameDuplicateKey(*recordOf(theEntry), theKey)) continue;
                    theDone[k] = true;
                    // Going backwards, an entry with the same kind as the next later one of its
                    // class is dropped. For create, create, delete, create at 0 to 3, entry 3
                    // stays, 2 and 1 each change the kind and stay, and 0 goes because 1 is a
                    // create too.
                    if (theLast == theEntry.type) {
                        theRemoved[theGroup[k]] = true;
                        theAny = true;
                    }
                    theLast = theEntry.type;
                }
            }
        }
        g = theEnd;
    }
    // Without duplicates the list is left untouched.
    if (!theAny) return;
    std::size_t theOut = 0;
    for (std::size_t i = 0; i < itsChangeList.size(); ++i)
        if (!theRemoved[i]) itsChangeList[theOut++] = std::move(itsChangeList[i]);
    itsChangeList.resize(theOut);
}

void qvRecordChangeList::eraseReversedChanges() {
    // An entry is removed when any later entry reverses it; the later entries are never the
    // removed ones, so one pass over the original positions decides every entry.
    const ReversalIndex theIndex(itsChangeList);
    std::vector<bool> theRemoved(itsChangeList.size(), false);
    std::int32_t theCount = 0;
    for (std::size_t i = 0; i < itsChangeList.size(); ++i) {
        const Entry& theEntry = itsChangeList[i];
        if (theEntry.type != type_create && theEntry.type != type_delete) continue;
        // The partner is looked up without regard to theRemoved, so an entry that goes itself
        // still removes an earlier one. For create, delete, create of one record, 0 goes because
        // of 1, 1 because of 2, and the last create remains.
        const std::int32_t thePartner = theIndex.partner(itsChangeList, i);
        if (thePartner < 0) continue;
        QV_ASSERT(static_cast<std::size_t>(thePartner) > i);
        theRemoved[i] = true;
        ++theCount;
    }
    if (theCount == 0) return;
    std::size_t theOut = 0;
    for (std::size_t i = 0; i < itsChangeList.size(); ++i)
        if (!theRemoved[i]) itsChangeList[theOut++] = std::move(itsChangeList[i]);
    itsChangeList.resize(theOut);
    logPrintf(7, "Erasing %d entries from change list", theCount);
}

void qvRecordChangeList::mergeChanges() {
    const ReversalIndex theIndex(itsChangeList);
    std::vector<bool> theRemoved(itsChangeList.size(), false);
    std::int32_t theMerged = 0;
    std::int32_t theErased = 0;
    for (std::size_t i = 0; i < itsChangeList.size(); ++i) {
        Entry& theEntry = itsChangeList[i];
        // An entry already used up as the partner of an earlier one must not start a pair of its
        // own.
        if ((theEntry.type != type_create && theEntry.type != type_delete) || theRemoved[i]) continue;
        const std::int32_t k = theIndex.partner(itsChangeList, i);
        if (k < 0) continue;
        const Entry& thePartner = itsChangeList[static_cast<std::size_t>(k)];
        const bool theCreate = theEntry.type == type_create;
        // Sorts the pair by role rather than by order: after is the created record and before the
        // deleted one, whichever came first in the list.
        const qvResourceRecord& after = theCreate ? theEntry.after : thePartner.after;
        const qvResourceRecord& before = theCreate ? thePartner.before : theEntry.before;
        QV_ASSERT(reverses(after, before));
        // Both texts are compared exactly, so TTLs "1H" and "1h" count as different and give a
        // modify instead of dropping the pair.
        if (after.comment() == before.comment() && after.ttl() == before.ttl()) {
            theRemoved[i] = true;
            theRemoved[static_cast<std::size_t>(k)] = true;
            ++theErased;
            continue;
        }
        // The earlier entry becomes the modify and takes the side it lacks from its partner. A
        // delete with TTL 300 at 0 and a create with TTL 600 at 1 leave one modify at 0, from 300
        // to 600.
        theEntry.type = type_modify;
        if (theCreate)
            theEntry.before = thePartner.before;
        else
            theEntry.after = thePartner.after;
        theRemoved[static_cast<std::size_t>(k)] = true;
        ++theMerged;
    }
    if (theErased != 0 || theMerged != 0) {
        std::size_t theOut = 0;
        for (std::size_t i = 0; i < itsChangeList.size(); ++i)
            if (!theRemoved[i]) itsChangeList[theOut++] = std::move(itsChangeList[i]);
        itsChangeList.resize(theOut);
    }
    if (theErased != 0) logPrintf(7, "Erasing 2*%d entries from change list", theErased);
    if (theMerged != 0) logPrintf(7, "Merged 2*%d entries in change list", theMerged);
}

// ---- Texts ------------------------------------------------------------------------------------------

std::pair<bool, std::string> qvRecordChangeList::validate(bool inResponsePolicyZone) const {
    for (const Entry& theEntry : itsChangeList) {
        // These kinds add nothing to the zone, so their records are not checked. The scan stops at
        // the first failure, and an empty list is valid.
        if (theEntry.type == type_delete || theEntry.type == type_ignore) continue;
        const qvResourceRecord& theRecord = theEntry.after;
        // A comment goes into the zone file with a disabled record too, so it is checked first.
        if (!isWritableComment(theRecord.comment())) {
            qvRecordSyntaxResult theResult = checkRecordSyntax(theRecord.name(), theRecord.ttl(), theRecord.type(),
                                                               theRecord.data(), false, inResponsePolicyZone);
            return {false, theResult.second};
        }
        // A disabled record gets no syntax check beyond its comment, so unfinished data may be
        // kept as long as it is disabled.
        if (!theRecord.isEnabled()) continue;
        qvRecordSyntaxResult theResult = checkRecordSyntax(theRecord.name(), theRecord.ttl(), theRecord.type(),
                                                           theRecord.data(), false, inResponsePolicyZone);
        if (!theResult.first) return {false, theResult.second};
    }
    return {true, "Valid"};
}

std::string qvRecordChangeList::createdRecordsText() const {
    // Takes the TTL from the first entry with an SOA in after, whatever its kind and even if it
    // comes after the records that need it. With no such entry the default stays empty and those
    // records keep an empty TTL.
    std::string theDefaultTTL;
    for (const Entry& theEntry : itsChangeList) {
        if (theEntry.after.type() == kSOARecord) {
            theDefaultTTL = theEntry.after.ttl();
            break;
        }
    }
    std::string theText;
    for (const Entry& theEntry : itsChangeList) {
        if (theEntry.type != type_create) continue;
        if (theEntry.after.ttl().empty()) {
            // Works on a copy, as the method is const and the entry must keep its empty TTL.
            qvResourceRecord theCopy(theEntry.after);
            theCopy.setTTL(theDefaultTTL);
            theText += recordLine(theCopy, false);
        } else {
            theText += recordLine(theEntry.after, false);
        }
        theText += '\n';
    }
    return theText;
}

void qvRecordChangeList::logChanges(unsigned char inLevel) const {
    // Checked first, so a filtered level costs no formatting of the records.
    if (logLevelFiltered(inLevel)) return;
    if (itsChangeList.empty()) {
        logText(inLevel, "The change list is empty.");
        return;
    }
    logText(inLevel, "Logging out <Change Type - DNS Record> - for the change list:");
    for (const Entry& theEntry : itsChangeList) {
        const char* theKind = changeKindName(theEntry.type);
        if (theEntry.type == type_create)
            logPrintf(inLevel, "%s - %s", theKind, logLine(theEntry.after));
        else if (theEntry.type == type_delete)
            logPrintf(inLevel, "%s - %s", theKind, logLine(theEntry.before));
        else
            logPrintf(inLevel, "%s - %s/%s", theKind, logLine(theEntry.before), logLine(theEntry.after));
    }
}

void qvRecordChangeList::describeChange(const Entry& inEntry, std::vector<std::string>& ioTexts,
                                        bool inPastTense) const {
    const Wording& theWords = inPastTense ? kPastTense : kPresentTense;
    // Adds one text to ioTexts. A parameter letter of 0 means the parameter is not used, so
    // wordings with one, two or three placeholders share this call.
    const auto say = [&ioTexts](const char* inText, char c1, const std::string& v1, char c2 = 0,
                                const std::string& v2 = {}, char c3 = 0, const std::string& v3 = {}) {
        qvMessage theMessage(inText);
        theMessage.addParam(c1, v1);
        if (c2) theMessage.addParam(c2, v2);
        if (c3) theMessage.addParam(c3, v3);
        std::string theText;
        theMessage.getText(theText);
        ioTexts.push_back(std::move(theText));
    };
    const qvResourceRecord& before = inEntry.before;
    const qvResourceRecord& after = inEntry.after;
    // Comes before the switch because the change of a default TTL has a wording of its own. An
    // unchanged TTL gives no text.
    if (after.type() == kControlTTL) {
        QV_ASSERT(inEntry.type == type_modify);
        if (before.ttl() != after.ttl()) say(theWords.itsDefaultTTL, 'o', before.ttl(), 'n', after.ttl());
        return;
    }
    switch (inEntry.type) {
        case type_create:
            if (!after.isEmpty(false)) say(theWords.itsCreate, 'r', logLine(after));
            return;
        case type_delete:
            if (!before.isEmpty(false)) say(theWords.itsDelete, 'r', logLine(before));
            return;
        case type_modify: {
            QV_ASSERT(qvStringUtils::equalStringNoCase(before.name(), after.name()));
            // A comment is worded on its own only when TTL and data are the same; otherwise the
            // change is told as old line to new line.
            if (qvStringUtils::equalStringNoCase(before.ttl(), after.ttl()) &&
                qvStringUtils::equalStringNoCase(before.data(), after.data())) {
                if (before.comment() != after.comment()) {
                    if (after.isCommentOrEmptyLine())
                        say(theWords.itsCommentLine, 'o', before.comment(), 'n', after.comment());
                    else
                        say(theWords.itsRecordComment, 'r', logLine(after), 'o', before.comment(), 'n',
                            after.comment());
                }
            } else {
                say(theWords.itsChange, 'o', logLine(before), 'n', logLine(after));
            }
            // Independent of the texts above, so one modify can give two: a TTL change that also
            // disables the record adds a "Changed record" and then a "Disabled record" text.
            if (before.isEnabled() != after.isEnabled())
                say(after.isEnabled() ? theWords.itsEnable : theWords.itsDisable, 'r', logLine(after));
            return;
        }
        // Ignored entries and type_delete_and_add give no text, although logChanges does list
        // them.
        default: return;
    }
}

void qvRecordChangeList::describeChanges(std::vector<std::string>& outTexts, bool inPastTense) const {
    // describeChange appends, so the old contents have to go first. An entry can give no, one or
    // two texts, so a place in outTexts does not tell the entry's position in the list.
    outTexts.clear();
    for (const Entry& theEntry : itsChangeList) describeChange(theEntry, outTexts, inPastTense);
}

const char* qvRecordChangeList::changeKindName(std::int32_t inKind) {
    // Indexed by the ChangeType value, so the names have to stay in enum order, and the bound 4
    // below has to move with the array.
    static const char* const kNames[] = {"type_ignore", "type_create", "type_modify", "type_delete",
                                         "type_delete_and_add"};
    if (inKind < 0 || inKind > 4) {
        QV_ASSERT_TEXT("known change kind");
        return "type_unknown";
    }
    return kNames[inKind];
}

// ---- Net form -----------------------------------------------------------------------------------------

qvNetWriter& operator<<(qvNetWriter& ioWriter, const qvRecordChangeList& inList) {
    ioWriter.writeUInt32(static_cast<std::uint32_t>(inList.size()));
    for (const qvRecordChangeList::Entry& theEntry : inList) {
        // The kind travels as one byte, which its values 0 to 4 fit. Order and widths here are the
        // format operator>> reads, so a change to one needs the same change in the other.
        ioWriter.writeUInt8(static_cast<std::uint8_t>(theEntry.type & 0xFF));
        ioWriter.writeInt32(theEntry.oldIndex);
        ioWriter.writeInt32(theEntry.newIndex);
        ioWriter.writeInt32(theEntry.ref);
        writeResourceRecord(ioWriter, theEntry.before);
        writeResourceRecord(ioWriter, theEntry.after);
    }
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, qvRecordChangeList& outList) {
    outList.clear();
    const std::uint32_t theCount = ioReader.readUInt32();
    // Bounds the reservation by what the remaining bytes can hold at 43 bytes for the smallest
    // entry: a count of 1000000 with 430 bytes left reserves room for 10 entries, not a million.
    outList.itsChangeList.reserve(std::min<std::uint32_t>(theCount, ioReader.remaining() / kMinimalEntryBytes));
    for (std::uint32_t i = 0; i < theCount; ++i) {
        qvRecordChangeList::Entry& theEntry = outList.itsChangeList.emplace_back();
        theEntry.type = static_cast<qvRecordChangeList::ChangeType>(ioReader.readUInt8());
        theEntry.oldIndex = ioReader.readInt32();
        theEntry.newIndex = ioReader.readInt32();
        theEntry.ref = ioReader.readInt32();
        readResourceRecord(ioReader, theEntry.before);
        readResourceRecord(ioReader, theEntry.after);
        // Numbered here because the sender's changeIndex is not transferred; it still tells the
        // received position after the list has been sorted or tidied.
        theEntry.changeIndex = static_cast<std::int32_t>(i);
    }
    return ioReader;
}
