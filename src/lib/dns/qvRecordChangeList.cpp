#include "dns/qvRecordChangeList.h"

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
#include <unordered_map>

namespace {

using Entry = qvRecordChangeList::Entry;

// The key of the reversing test (type, owner and data without case, enabled flag; comment and
// empty-line entries by their comment text alone): equal keys exactly when the test passes.
std::string reversingKey(const qvResourceRecord& inRecord) {
    std::string theKey;
    if (inRecord.isCommentOrEmptyLine()) {
        theKey.reserve(inRecord.comment().size() + 1);
        theKey += 'C';
        theKey += inRecord.comment();
        return theKey;
    }
    theKey.reserve(inRecord.name().size() + inRecord.data().size() + 16);
    theKey += 'R';
    theKey += std::to_string(inRecord.type());
    theKey += inRecord.isEnabled() ? '+' : '-';
    theKey += qvStringUtils::toLower(inRecord.name());
    theKey += '\0';
    theKey += qvStringUtils::toLower(inRecord.data());
    return theKey;
}

// The key of duplicate removal: type, owner and data without case.
std::string duplicateKey(const qvResourceRecord& inRecord) {
    std::string theKey = std::to_string(inRecord.type());
    theKey += '\0';
    theKey += qvStringUtils::toLower(inRecord.name());
    theKey += '\0';
    theKey += qvStringUtils::toLower(inRecord.data());
    return theKey;
}

bool reverses(const qvResourceRecord& inFirst, const qvResourceRecord& inSecond) {
    return qvResourceRecord::equal(inFirst, inSecond, false, true, false, true);
}

bool fullyEqual(const qvResourceRecord& inEntryRecord, const qvResourceRecord& inGiven) {
    return qvResourceRecord::equal(inEntryRecord, inGiven, false, false, false, false);
}

// Positions of the creates (by their after record) and the deletes (by their before record).
struct ReversalIndex {
    std::unordered_map<std::string, std::vector<std::int32_t>> itsCreates;
    std::unordered_map<std::string, std::vector<std::int32_t>> itsDeletes;

    explicit ReversalIndex(const qvRecordChangeList::List& inList) {
        for (std::size_t i = 0; i < inList.size(); ++i) {
            const Entry& theEntry = inList[i];
            if (theEntry.type == qvRecordChangeList::type_create)
                itsCreates[reversingKey(theEntry.after)].push_back(static_cast<std::int32_t>(i));
            else if (theEntry.type == qvRecordChangeList::type_delete)
                itsDeletes[reversingKey(theEntry.before)].push_back(static_cast<std::int32_t>(i));
        }
    }

    // The first later entry of the other kind that reverses entry i, or -1.
    std::int32_t partner(const qvRecordChangeList::List& inList, std::size_t i) const {
        const Entry& theEntry = inList[i];
        const bool theCreate = theEntry.type == qvRecordChangeList::type_create;
        const auto& theMap = theCreate ? itsDeletes : itsCreates;
        const auto it = theMap.find(reversingKey(theCreate ? theEntry.after : theEntry.before));
        if (it == theMap.end()) return -1;
        const auto theHit = std::upper_bound(it->second.begin(), it->second.end(), static_cast<std::int32_t>(i));
        return theHit == it->second.end() ? -1 : *theHit;
    }
};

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

std::string logLine(const qvResourceRecord& inRecord) { return recordLine(inRecord, true); }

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
    Entry& theEntry = itsChangeList.emplace_back();
    theEntry.type = type_create;
    theEntry.newIndex = inNewIndex;
    theEntry.ref = inRef;
    theEntry.after = inRecord;
    theEntry.changeIndex = inChangeIndex;
}

void qvRecordChangeList::addDelete(const qvResourceRecord& inRecord, std::int32_t inOldIndex,
                                   std::int32_t inChangeIndex) {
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
    if (&inOther == this) {
        const List theCopy = itsChangeList;
        itsChangeList.insert(itsChangeList.end(), theCopy.begin(), theCopy.end());
        return;
    }
    itsChangeList.insert(itsChangeList.end(), inOther.itsChangeList.begin(), inOther.itsChangeList.end());
}

void qvRecordChangeList::addRecords(const qvRecordCollection& inCollection, bool inSkipSOA) {
    const std::uint32_t theCount = inCollection.recordCount();
    itsChangeList.reserve(itsChangeList.size() + theCount);
    for (std::uint32_t p = 0; p < theCount; ++p) {
        const qvResourceRecord* theRecord = inCollection.getRecord(p, kAnyRecordType, 0);
        if (inSkipSOA && theRecord->type() == kSOARecord) continue;
        addCreate(*theRecord, static_cast<std::int32_t>(p), -1, -1);
    }
}

void qvRecordChangeList::setEntry(std::size_t inIndex, const Entry& inEntry) {
    QV_ASSERT(inIndex < itsChangeList.size());
    itsChangeList.at(inIndex) = inEntry;
}

void qvRecordChangeList::ignoreEntry(std::size_t inIndex) {
    QV_ASSERT(inIndex < itsChangeList.size());
    itsChangeList.at(inIndex).type = type_ignore;
}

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
    itsChangeList.erase(std::remove_if(itsChangeList.begin(), itsChangeList.end(),
                                       [&inPredicate](const Entry& e) { return inPredicate(e); }),
                        itsChangeList.end());
}

void qvRecordChangeList::removeIgnored() {
    removeIf([](const Entry& e) { return e.type == type_ignore; });
}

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
    outIndex = -1;
    QV_ASSERT(inType != type_ignore);
    if (inType == type_ignore) return nullptr;
    const bool theNeedsBefore = inType != type_create;
    const bool theNeedsAfter = inType != type_delete;
    if (inType == type_create) QV_ASSERT(inAfter != nullptr);
    if (inType == type_delete) QV_ASSERT(inBefore != nullptr);
    if (inType != type_create && inType != type_delete) QV_ASSERT(inBefore != nullptr && inAfter != nullptr);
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
        if (theEntry.type != inType || theEntry.oldIndex != inOldIndex || theEntry.newIndex != inNewIndex) continue;
        if (!matches(theEntry.before, inBeforeName, inBeforeTTL, inBeforeType, inBeforeData, inBeforeEnabled))
            continue;
        if (!matches(theEntry.after, inAfterName, inAfterTTL, inAfterType, inAfterData, inAfterEnabled)) continue;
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
        if (theEntry.before.type() != inRecordType && theEntry.after.type() != inRecordType) continue;
        if (theCount++ == inN) return &theEntry;
    }
    return nullptr;
}

// ---- Tidying and ordering ---------------------------------------------------------------------------

void qvRecordChangeList::sortForApply() {
    const auto rank = [](const Entry& e) {
        if (e.type == type_delete) return 0;
        if (e.type == type_modify && e.before.isEnabled() && !e.after.isEnabled()) return 1;
        if (e.type == type_create) return 2;
        return 3;
    };
    std::sort(itsChangeList.begin(), itsChangeList.end(), [&rank](const Entry& a, const Entry& b) {
        const int ra = rank(a);
        const int rb = rank(b);
        if (ra != rb) return ra < rb;
        if (ra == 0) return a.oldIndex > b.oldIndex;
        return a.newIndex < b.newIndex;
    });
}

void qvRecordChangeList::removeDuplicates() {
    std::unordered_map<std::string, ChangeType> theSeen;
    theSeen.reserve(itsChangeList.size());
    std::vector<bool> theRemoved(itsChangeList.size(), false);
    bool theAny = false;
    for (std::size_t i = itsChangeList.size(); i-- > 0;) {
        const Entry& theEntry = itsChangeList[i];
        const qvResourceRecord* theRecord = nullptr;
        if (theEntry.type == type_create && isRecord(theEntry.after.type()))
            theRecord = &theEntry.after;
        else if (theEntry.type == type_delete && isRecord(theEntry.before.type()))
            theRecord = &theEntry.before;
        if (!theRecord) continue;
        auto [it, theNew] = theSeen.try_emplace(duplicateKey(*theRecord), theEntry.type);
        if (!theNew && it->second == theEntry.type) {
            theRemoved[i] = true;
            theAny = true;
        } else {
            it->second = theEntry.type;
        }
    }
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
        if ((theEntry.type != type_create && theEntry.type != type_delete) || theRemoved[i]) continue;
        const std::int32_t k = theIndex.partner(itsChangeList, i);
        if (k < 0) continue;
        const Entry& thePartner = itsChangeList[static_cast<std::size_t>(k)];
        const bool theCreate = theEntry.type == type_create;
        const qvResourceRecord& after = theCreate ? theEntry.after : thePartner.after;
        const qvResourceRecord& before = theCreate ? thePartner.before : theEntry.before;
        QV_ASSERT(reverses(after, before));
        if (after.comment() == before.comment() && after.ttl() == before.ttl()) {
            theRemoved[i] = true;
            theRemoved[static_cast<std::size_t>(k)] = true;
            ++theErased;
            continue;
        }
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
        if (theEntry.type == type_delete || theEntry.type == type_ignore) continue;
        const qvResourceRecord& theRecord = theEntry.after;
        // A comment goes into the zone file with a disabled record too, so it is checked first.
        if (!isWritableComment(theRecord.comment())) {
            qvRecordSyntaxResult theResult = checkRecordSyntax(theRecord.name(), theRecord.ttl(), theRecord.type(),
                                                               theRecord.data(), false, inResponsePolicyZone);
            return {false, theResult.second};
        }
        if (!theRecord.isEnabled()) continue;
        qvRecordSyntaxResult theResult = checkRecordSyntax(theRecord.name(), theRecord.ttl(), theRecord.type(),
                                                           theRecord.data(), false, inResponsePolicyZone);
        if (!theResult.first) return {false, theResult.second};
    }
    return {true, "Valid"};
}

std::string qvRecordChangeList::createdRecordsText() const {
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
            if (before.isEnabled() != after.isEnabled())
                say(after.isEnabled() ? theWords.itsEnable : theWords.itsDisable, 'r', logLine(after));
            return;
        }
        default: return;
    }
}

void qvRecordChangeList::describeChanges(std::vector<std::string>& outTexts, bool inPastTense) const {
    outTexts.clear();
    for (const Entry& theEntry : itsChangeList) describeChange(theEntry, outTexts, inPastTense);
}

const char* qvRecordChangeList::changeKindName(std::int32_t inKind) {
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
        ioWriter.writeUInt8(static_cast<std::uint8_t>(theEntry.type & 0xFF));
        ioWriter.writeInt32(theEntry.oldIndex);
        ioWriter.writeInt32(theEntry.newIndex);
        ioWriter.writeInt32(theEntry.ref);
        qvZoneLine::writeRecord(ioWriter, theEntry.before);
        qvZoneLine::writeRecord(ioWriter, theEntry.after);
    }
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, qvRecordChangeList& outList) {
    outList.clear();
    const std::uint32_t theCount = ioReader.readUInt32();
    outList.itsChangeList.reserve(std::min<std::uint32_t>(theCount, ioReader.remaining() / kMinimalEntryBytes));
    for (std::uint32_t i = 0; i < theCount; ++i) {
        qvRecordChangeList::Entry& theEntry = outList.itsChangeList.emplace_back();
        theEntry.type = static_cast<qvRecordChangeList::ChangeType>(ioReader.readUInt8());
        theEntry.oldIndex = ioReader.readInt32();
        theEntry.newIndex = ioReader.readInt32();
        theEntry.ref = ioReader.readInt32();
        qvZoneLine::readRecord(ioReader, theEntry.before);
        qvZoneLine::readRecord(ioReader, theEntry.after);
        theEntry.changeIndex = static_cast<std::int32_t>(i);
    }
    return ioReader;
}
