#include "dns/qvRecordCollection.h"

#include "dns/qvCompactGrowth.h"
#include "dns/qvRecordWire.h"
#include "dns/qvWorkParts.h"

#include "dns/qvDNSNameUtils.h"
#include "dns/qvZoneFileLine.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

// The first block of entries holds this many, each further one twice as many up to the limit:
// a DNS reply's few records take little room, a large zone few blocks.
constexpr std::size_t kFirstBlock = 8;
constexpr std::size_t kLargestBlock = 4096;

// Whether cutting the non-empty domain off the end of the text can change it: the cut needs a
// text at least as long as the domain that ends in the domain's last character (case aside),
// the first thing it compares. Most names of a zone are read relative and fail at once, so
// adopting them skips the cut's search.
bool mayEndIn(const std::string& inText, const std::string& inDomain) {
    return inText.size() >= inDomain.size() && !inText.empty() &&
           qvStringUtils::toLower(inText.back()) == qvStringUtils::toLower(inDomain.back());
}

// Data that make a record a copy of another: its names are the same without regard to case,
// as the name server compares them; every other field (character strings, base64, hex) is the
// same as written, since letter case there is other data.
bool sameDuplicateData(std::int32_t inType, std::string_view inFirst, std::string_view inSecond) {
    if (inFirst == inSecond) return true;
    if (inFirst.size() != inSecond.size() || !hasDomainNameFields(inType) || isGenericData(inFirst)) return false;
    std::uint32_t theField = 0;
    bool theName = isDomainNameField(inType, 0);
    for (std::size_t i = 0; i < inFirst.size(); ++i) {
        const char a = inFirst[i];
        const char b = inSecond[i];
        if (a != b && !(theName && qvStringUtils::toLower(a) == qvStringUtils::toLower(b))) return false;
        if (a == kDataSeperator) theName = isDomainNameField(inType, ++theField);
    }
    return true;
}

// Collections from this size on index their type lists by type id.
constexpr std::size_t kIndexTypesFrom = 64;

const std::string& checkedName(const char* inName) {
    if (!inName) throw std::logic_error("basic_string: construction from null is not valid");
    static thread_local std::string theName;
    theName = inName;
    return theName;
}

// Keys of (hash << 32 | position) are sorted by the hash a byte at a time: first spread into
// buckets by the hash's top byte, then each bucket on its own by the three lower bytes, least
// significant first. Every step is stable, so positions stay in order within a hash.
constexpr std::size_t kBuckets = 256;
using BucketCounts = std::array<std::size_t, kBuckets>;

inline std::size_t byteOf(std::uint64_t inKey, int inShift) { return static_cast<std::size_t>(inKey >> inShift) & 0xFF; }

// Sorts the keys of one bucket from inFrom into inTo, inFrom serving as room for the passes.
void sortBucket(std::uint64_t* inFrom, std::uint64_t* inTo, std::size_t inCount) {
    if (inCount < 64) {
        // Few keys: the whole key orders them as the stable passes would, hash first.
        std::copy(inFrom, inFrom + inCount, inTo);
        for (std::size_t i = 1; i < inCount; ++i) {
            const std::uint64_t theKey = inTo[i];
            std::size_t j = i;
            for (; j > 0 && inTo[j - 1] > theKey; --j) inTo[j] = inTo[j - 1];
            inTo[j] = theKey;
        }
        return;
    }
    // Three passes end in the other buffer: from, to, from, to.
    std::uint64_t* theSource = inFrom;
    std::uint64_t* theTarget = inTo;
    for (int theShift = 32; theShift < 56; theShift += 8) {
        BucketCounts theStarts{};
        for (std::size_t i = 0; i < inCount; ++i) ++theStarts[byteOf(theSource[i], theShift)];
        std::size_t theSum = 0;
        for (std::size_t& theStart : theStarts) theSum += std::exchange(theStart, theSum);
        for (std::size_t i = 0; i < inCount; ++i) theTarget[theStarts[byteOf(theSource[i], theShift)]++] = theSource[i];
        std::swap(theSource, theTarget);
    }
    if (theSource != inTo) std::copy(theSource, theSource + inCount, inTo);
}

// The key of duplicate removal: a hash that records equal as duplicates (type, and owner and data
// without regard to case) share, taken a word at a time: long TXT records are hashed in a
// fraction of the time a byte-wise hash takes.
std::uint32_t duplicateHash(const qvResourceRecord& inRecord) noexcept {
    const std::uint64_t theHash = qvStringUtils::hashNoCase(
        inRecord.data(), qvStringUtils::hashNoCase(inRecord.name(), static_cast<std::uint32_t>(inRecord.type())));
    return static_cast<std::uint32_t>(theHash >> 32);
}

// The keys are made and sorted on a thread for each this many records, or this many bytes of
// names and data, up to a few threads: hashing the texts is most of removeDuplicates' time, and
// the records are only read. Fewer records do not pay for the threads they would start. Long
// records (keys published in TXT records) reach the bytes with few records.
constexpr std::size_t kRecordsPerThread = 32768;
// Records are fetched this many ahead of the one hashed.
constexpr std::size_t kPrefetchAhead = 16;
constexpr std::size_t kBytesPerThread = std::size_t{4} << 20;
constexpr unsigned kMostThreads = 8;

}  // namespace

qvRecordCollection::qvRecordCollection() { itsDefaultTTLRec.setType(kControlTTL); }

qvRecordCollection::qvRecordCollection(const std::string& inDomainName) : itsDomainName(inDomainName) {
    QV_ASSERT(itsDomainName.empty() || (*itsDomainName.rbegin() == '.'));
    itsDefaultTTLRec.setType(kControlTTL);
}

qvRecordCollection::qvRecordCollection(const char* inDomainName) : qvRecordCollection(checkedName(inDomainName)) {}

qvRecordCollection::qvRecordCollection(const qvRecordCollection& inOther)
    : itsDomainName(inOther.itsDomainName), itsDefaultTTLRec(inOther.itsDefaultTTLRec) {
    itsDefaultTTLRec.setCollection(inOther.itsDefaultTTLRec.collection());
    itsDefaultTTLRec.setPrettyFormat(inOther.itsDefaultTTLRec.prettyFormat());
    itsRecordVector.reserve(inOther.itsRecordVector.size());
    for (const Entry* theEntry : inOther.itsRecordVector) addRecord(theEntry->record(), sectionOf(theEntry));
}

qvRecordCollection& qvRecordCollection::operator=(const qvRecordCollection& inOther) {
    if (this == &inOther) return *this;
    clear();
    itsDomainName = inOther.itsDomainName;
    setDefaultTTLRecord(inOther.itsDefaultTTLRec);
    copyRecordsFrom(inOther);
    return *this;
}

qvRecordCollection::~qvRecordCollection() { destroyAll(); }

// ---- Entry storage ----------------------------------------------------------------------------

qvRecordCollection::Entry* qvRecordCollection::newEntry(qvResourceRecord&& inRecord, std::int32_t inSection) {
    // The section costs a stored record nothing: it sits in the record's tail padding.
    static_assert(sizeof(Entry) == sizeof(qvResourceRecord));
    Slot* theSlot = itsFreeSlots;
    if (theSlot) {
        std::memcpy(&itsFreeSlots, theSlot->itsBytes, sizeof(Slot*));
    } else {
        if (itsBlocks.empty() || itsLastBlockUsed == itsLastBlockSize) {
            const std::size_t theSize = itsBlocks.empty() ? kFirstBlock : std::min(itsLastBlockSize * 2, kLargestBlock);
            // Not value-initialised: the slots are written when they are used.
            itsBlocks.emplace_back(new Slot[theSize]);
            itsLastBlockSize = theSize;
            itsLastBlockUsed = 0;
        }
        theSlot = &itsBlocks.back()[itsLastBlockUsed++];
    }
    const std::int32_t theType = inRecord.type();
    const bool theOdd = inSection < 0 || inSection >= kOddSection;
    Entry* theEntry = new (theSlot->itsBytes) Entry(std::move(inRecord), theOdd ? kOddSection : static_cast<std::int8_t>(inSection));
    try {
        if (theOdd) itsOddSections[theEntry] = inSection;
        qvCompactGrowth::append(typeList(theType), theEntry);
    } catch (...) {
        destroyEntry(theEntry);
        throw;
    }
    return theEntry;
}

qvRecordCollection::TypeList& qvRecordCollection::typeList(std::int32_t inType) {
    if (inType < 0 || inType >= kNumRecordTypes) return itsTypes[inType];
    if (!itsTypeIndex) {
        if (itsRecordVector.size() < kIndexTypesFrom) return itsTypes[inType];
        itsTypeIndex.reset(new TypeList*[kNumRecordTypes]());
    }
    TypeList*& theList = itsTypeIndex[inType];
    if (!theList) theList = &itsTypes[inType];
    return *theList;
}

void qvRecordCollection::mark(Entry* inEntry) {
    if (inEntry->itsCode == kOddSection) itsOddSections.erase(inEntry);
    inEntry->itsCode = kMarked;
}

std::int32_t qvRecordCollection::oddSection(const Entry* inEntry) const {
    const auto it = itsOddSections.find(inEntry);
    return it == itsOddSections.end() ? 0 : it->second;
}

void qvRecordCollection::destroyEntry(Entry* inEntry) noexcept {
    if (inEntry->itsCode == kOddSection) itsOddSections.erase(inEntry);
    inEntry->~Entry();
    Slot* theSlot = reinterpret_cast<Slot*>(inEntry);
    std::memcpy(theSlot->itsBytes, &itsFreeSlots, sizeof(Slot*));
    itsFreeSlots = theSlot;
}

void qvRecordCollection::dropEntry(Entry* inEntry) {
    const auto theList = itsTypes.find(inEntry->record().type());
    if (theList != itsTypes.end()) {
        TypeList& theEntries = theList->second;
        // Most removals take a record added or looked at last: search from the back.
        const auto it = std::find(theEntries.rbegin(), theEntries.rend(), inEntry);
        if (it != theEntries.rend()) theEntries.erase(std::next(it).base());
    }
    destroyEntry(inEntry);
}

void qvRecordCollection::destroyAll() noexcept {
    for (Entry* theEntry : itsRecordVector) theEntry->~Entry();
    itsRecordVector.clear();
    itsTypes.clear();
    itsTypeIndex.reset();
    itsOddSections.clear();
    itsBlocks.clear();
    itsLastBlockSize = itsLastBlockUsed = 0;
    itsFreeSlots = nullptr;
    itsCachedEntry = nullptr;
}

qvRecordCollection::Entry* qvRecordCollection::findEntry(const qvResourceRecord* inRecord) const {
    const auto theList = itsTypes.find(inRecord->type());
    if (theList == itsTypes.end()) return nullptr;
    for (auto it = theList->second.rbegin(); it != theList->second.rend(); ++it)
        if (&(*it)->record() == inRecord) return *it;
    return nullptr;
}

template <typename Visit>
void qvRecordCollection::visitTypeOrder(std::int32_t inType, Visit&& inVisit) const {
    auto theList = inType == kAnyRecordType ? itsTypes.begin() : itsTypes.find(inType);
    for (; theList != itsTypes.end(); ++theList) {
        for (const Entry* theEntry : theList->second)
            if (inVisit(*theEntry)) return;
        if (inType != kAnyRecordType) return;
    }
}

// ---- Adding and removing ----------------------------------------------------------------------

qvResourceRecord* qvRecordCollection::addRecord(const qvResourceRecord& inRecord, std::int32_t inBeforeIndex,
                                                std::int32_t inSection) {
    return addRecord(qvResourceRecord(inRecord), inBeforeIndex, inSection);
}

qvResourceRecord* qvRecordCollection::addRecord(qvResourceRecord&& inRecord, std::int32_t inBeforeIndex,
                                                std::int32_t inSection) {
    if (inBeforeIndex < -1) QV_ASSERT_TEXT("inBeforeRecord >= -1");
    QV_ASSERT((inSection == kAnswerSection) || (inSection == kAuthoritySection) || (inSection == kAdditionalSection));
    if (inRecord.type() == kControlTTL) {
        setDefaultTTLRecord(inRecord);
        return nullptr;
    }
    return store(newEntry(std::move(inRecord), inSection), inBeforeIndex);
}

void qvRecordCollection::adoptRecord(qvResourceRecord& ioRecord) const {
    if (ioRecord.collection() == this) return;
    ioRecord.setCollection(const_cast<qvRecordCollection*>(this));
    if (itsDomainName.empty()) return;
    // Cut in place: the name assigned to itself is relativised without a copy.
    if (mayEndIn(ioRecord.name(), itsDomainName)) ioRecord.setName(ioRecord.name());
    // What the data's cut looks at, by the type's data format: formats 2, 3 and 10 cut only the
    // end of the text, a few others work through their fields, and the rest hold no name.
    switch (recordTypeFormat(ioRecord.type())) {
        case 2:
        case 3:
        case 10:
            if (mayEndIn(ioRecord.data(), itsDomainName)) ioRecord.relativizeOwnData();
            break;
        case 4:
        case 8:
        case 13:
        case 19:
        case 21: ioRecord.relativizeOwnData(); break;
        default: break;
    }
}

qvResourceRecord* qvRecordCollection::store(Entry* inEntry, std::int32_t inBeforeIndex) {
    Entry* theEntry = inEntry;
    try {
        const auto theSize = itsRecordVector.size();
        if (inBeforeIndex < 0 || static_cast<std::size_t>(inBeforeIndex) >= theSize)
            qvCompactGrowth::append(itsRecordVector, theEntry);
        else
            itsRecordVector.insert(itsRecordVector.begin() + inBeforeIndex, theEntry);
    } catch (...) {
        // Both orders hold the same entries, also when memory runs out half way.
        dropEntry(theEntry);
        throw;
    }
    qvResourceRecord& theRecord = theEntry->record();
    adoptRecord(theRecord);
    forgetCaches(theRecord.type());
    return &theRecord;
}

std::uint32_t qvRecordCollection::eraseRecordAt(std::uint32_t inPosition) {
    if (inPosition >= itsRecordVector.size()) return inPosition;
    Entry* theEntry = itsRecordVector[inPosition];
    const std::int32_t theType = theEntry->record().type();
    itsRecordVector.erase(itsRecordVector.begin() + inPosition);
    dropEntry(theEntry);
    forgetCaches(theType);
    return inPosition;
}

void qvRecordCollection::removeRecord(const qvResourceRecord* inRecord) {
    for (std::size_t i = 0; i < itsRecordVector.size(); ++i) {
        if (&itsRecordVector[i]->record() == inRecord) {
            eraseRecordAt(static_cast<std::uint32_t>(i));
            return;
        }
    }
    QV_ASSERT_TEXT("false");
}

void qvRecordCollection::removeDuplicates() {
    // Hash and position in one 64-bit key: sorting by the hash brings candidates together, and
    // a stable sort keeps each group in collection order, so the first of equal records is the
    // one kept. This costs 8 bytes a record instead of a hash set's node, and the sort streams
    // through memory where a hash set would miss the cache at every record.
    const std::size_t theCount = itsRecordVector.size();
    if (theCount < 2) return;
    // Each part of the collection order makes its keys in its own stretch of the buffer and
    // counts their top bytes.
    struct Part {
        std::size_t itsBegin = 0;
        std::size_t itsEnd = 0;
        std::size_t itsMade = 0;
        BucketCounts itsCounts{};
    };
    std::size_t theShares = theCount / kRecordsPerThread;
    if (theShares == 0) {
        std::size_t theBytes = 0;
        for (std::size_t i = 0; i < theCount; ++i) {
            const qvResourceRecord& theRecord = itsRecordVector[i]->record();
            theBytes += theRecord.name().size() + theRecord.data().size();
        }
        theShares = theBytes / kBytesPerThread;
    }
    const unsigned theThreads = static_cast<unsigned>(std::clamp<std::size_t>(
        theShares, 1, std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads)));
    std::vector<Part> theParts(theThreads);
    for (unsigned p = 0; p < theThreads; ++p) {
        theParts[p].itsBegin = theCount * p / theThreads;
        theParts[p].itsEnd = theCount * (p + 1) / theThreads;
    }
    const std::unique_ptr<std::uint64_t[]> theMadeBuffer(new std::uint64_t[theCount]);
    const std::unique_ptr<std::uint64_t[]> theSpreadBuffer(new std::uint64_t[theCount]);
    std::uint64_t* const theMade = theMadeBuffer.get();
    std::uint64_t* const theSpread = theSpreadBuffer.get();
    qvWorkParts::run(theThreads, [&](unsigned p) noexcept {
        Part& thePart = theParts[p];
        std::size_t theOut = thePart.itsBegin;
        for (std::size_t i = thePart.itsBegin; i < thePart.itsEnd; ++i) {
            // The records of a zone just loaded lie in the caches of the threads that made them,
            // or in none: asked for well ahead, they are there when their turn comes.
            if (i + kPrefetchAhead < thePart.itsEnd) __builtin_prefetch(itsRecordVector[i + kPrefetchAhead]);
            const qvResourceRecord& theRecord = itsRecordVector[i]->record();
            if (!::isRecord(theRecord.type())) continue;
            const std::uint64_t theKey =
                (static_cast<std::uint64_t>(duplicateHash(theRecord)) << 32) | static_cast<std::uint32_t>(i);
            theMade[theOut++] = theKey;
            ++thePart.itsCounts[byteOf(theKey, 56)];
        }
        thePart.itsMade = theOut - thePart.itsBegin;
    });
    // Where each part's keys of each bucket go: buckets in order, within one the parts in order.
    std::array<std::size_t, kBuckets + 1> theBucketStarts{};
    std::vector<BucketCounts> thePlaces(theThreads);
    std::size_t theKeyCount = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
        theBucketStarts[b] = theKeyCount;
        for (unsigned p = 0; p < theThreads; ++p) {
            thePlaces[p][b] = theKeyCount;
            theKeyCount += theParts[p].itsCounts[b];
        }
    }
    theBucketStarts[kBuckets] = theKeyCount;
    qvWorkParts::run(theThreads, [&](unsigned p) noexcept {
        const Part& thePart = theParts[p];
        BucketCounts& thePlace = thePlaces[p];
        for (std::size_t i = thePart.itsBegin; i < thePart.itsBegin + thePart.itsMade; ++i)
            theSpread[thePlace[byteOf(theMade[i], 56)]++] = theMade[i];
    });
    // The buckets sorted back into the first buffer, each thread taking a run of buckets that
    // holds about its share of the keys.
    std::vector<std::size_t> theFirstBuckets(theThreads + 1, kBuckets);
    for (unsigned t = 0, b = 0; t < theThreads; ++t) {
        while (b < kBuckets && theBucketStarts[b] < theKeyCount * t / theThreads) ++b;
        theFirstBuckets[t] = b;
    }
    qvWorkParts::run(theThreads, [&](unsigned t) noexcept {
        for (std::size_t b = theFirstBuckets[t]; b < theFirstBuckets[t + 1]; ++b) {
            const std::size_t theStart = theBucketStarts[b];
            sortBucket(theSpread + theStart, theMade + theStart, theBucketStarts[b + 1] - theStart);
        }
    });
    const std::uint64_t* const theKeys = theMade;
    const auto theHash = [theKeys](std::size_t k) { return static_cast<std::uint32_t>(theKeys[k] >> 32); };

    // The groups of one hash are compared on the threads too, each taking a run of whole groups
    // and noting the positions of later copies; they are marked here, as marking may change the
    // map of odd sections.
    std::vector<std::size_t> theRunStarts(theThreads + 1, theKeyCount);
    theRunStarts[0] = 0;
    for (unsigned t = 1; t < theThreads; ++t) {
        std::size_t theStart = std::max(theKeyCount * t / theThreads, theRunStarts[t - 1]);
        while (theStart > 0 && theStart < theKeyCount && theHash(theStart) == theHash(theStart - 1)) ++theStart;
        theRunStarts[t] = theStart;
    }
    std::vector<std::vector<std::uint32_t>> theCopies(theThreads);
    std::vector<std::exception_ptr> theFailures(theThreads);
    qvWorkParts::run(theThreads, [&](unsigned t) noexcept {
        try {
            std::vector<std::uint32_t> theKept;
            const std::size_t theRunEnd = theRunStarts[t + 1];
            for (std::size_t g = theRunStarts[t]; g < theRunEnd;) {
                std::size_t theEnd = g + 1;
                while (theEnd < theRunEnd && theHash(theEnd) == theHash(g)) ++theEnd;
                if (theEnd - g > 1) {
                    theKept.clear();
                    for (std::size_t k = g; k < theEnd; ++k) {
                        const auto theIndex = static_cast<std::uint32_t>(theKeys[k]);
                        const qvResourceRecord& theRecord = itsRecordVector[theIndex]->record();
                        bool theDuplicate = false;
                        for (const std::uint32_t theOther : theKept) {
                            const qvResourceRecord& theEarlier = itsRecordVector[theOther]->record();
                            if (theEarlier.type() == theRecord.type() && theEarlier.isEnabled() == theRecord.isEnabled() &&
                                qvStringUtils::equalStringNoCase(theEarlier.name(), theRecord.name()) &&
                                sameDuplicateData(theRecord.type(), theEarlier.data(), theRecord.data())) {
                                theDuplicate = true;
                                break;
                            }
                        }
                        (theDuplicate ? theCopies[t] : theKept).push_back(theIndex);
                    }
                }
                g = theEnd;
            }
        } catch (...) {
            theFailures[t] = std::current_exception();
        }
    });
    // Nothing is changed when a thread ran out of memory.
    for (const std::exception_ptr& theFailure : theFailures)
        if (theFailure) std::rethrow_exception(theFailure);
    bool theRemoved = false;
    for (const std::vector<std::uint32_t>& theFound : theCopies) {
        for (const std::uint32_t theIndex : theFound) mark(itsRecordVector[theIndex]);
        theRemoved = theRemoved || !theFound.empty();
    }
    if (theRemoved) eraseMarked();
}

void qvRecordCollection::eraseMarked() {
    // The type lists first, while every entry is still alive; then the vector, destroying.
    const auto theMarked = [](const Entry* e) { return e->itsCode == kMarked; };
    for (auto& theList : itsTypes)
        theList.second.erase(std::remove_if(theList.second.begin(), theList.second.end(), theMarked),
                             theList.second.end());
    std::size_t theKept = 0;
    for (Entry* theEntry : itsRecordVector) {
        if (theMarked(theEntry))
            destroyEntry(theEntry);
        else
            itsRecordVector[theKept++] = theEntry;
    }
    itsRecordVector.resize(theKept);
    forgetCaches(kAnyRecordType);
    for (auto& theMap : itsCountCache) theMap.clear();
}

void qvRecordCollection::removeRecordsByName(const char* inName, std::int32_t inType) {
    bool theRemoved = false;
    visitTypeOrder(inType, [&](const Entry& inEntry) {
        if (inName && inEntry.record().name() != inName) return false;
        mark(const_cast<Entry*>(&inEntry));
        theRemoved = true;
        return false;
    });
    if (theRemoved) eraseMarked();
}

void qvRecordCollection::clear() {
    destroyAll();
    for (auto& theMap : itsCountCache) theMap.clear();
}

qvRecordCollection::Removed qvRecordCollection::takeAll() {
    Removed theRemoved;
    theRemoved.itsBlocks.swap(itsBlocks);
    theRemoved.itsEntries.swap(itsRecordVector);
    theRemoved.itsTypes.swap(itsTypes);
    theRemoved.itsTypeIndex = std::move(itsTypeIndex);
    theRemoved.itsOddSections.swap(itsOddSections);
    // What destroyAll leaves besides.
    itsLastBlockSize = itsLastBlockUsed = 0;
    itsFreeSlots = nullptr;
    itsCachedEntry = nullptr;
    for (auto& theMap : itsCountCache) theMap.clear();
    return theRemoved;
}

qvRecordCollection::Removed& qvRecordCollection::Removed::operator=(Removed&& ioOther) noexcept {
    if (this == &ioOther) return *this;
    destroy();
    // Swapped with the emptied members: the other is left holding nothing to destroy.
    itsBlocks.swap(ioOther.itsBlocks);
    itsEntries.swap(ioOther.itsEntries);
    itsTypes.swap(ioOther.itsTypes);
    itsTypeIndex.swap(ioOther.itsTypeIndex);
    itsOddSections.swap(ioOther.itsOddSections);
    return *this;
}

qvRecordCollection::Removed::~Removed() { destroy(); }

void qvRecordCollection::Removed::destroy() noexcept {
    // The entries live in the blocks: they go first.
    for (Entry* theEntry : itsEntries) theEntry->~Entry();
    itsEntries.clear();
    itsTypes.clear();
    itsTypeIndex.reset();
    itsOddSections.clear();
    itsBlocks.clear();
}

// ---- Changing stored records ------------------------------------------------------------------

void qvRecordCollection::replaceRecord(std::uint32_t inIndex, const qvResourceRecord& inRecord) {
    if (inIndex >= itsRecordVector.size()) return;
    qvResourceRecord* theRec = &itsRecordVector[inIndex]->record();
    if (theRec == &inRecord) {
        QV_ASSERT_TEXT("theRec != &inRec");
        return;
    }
    theRec->setRef(inRecord.ref());
    theRec->setName(inRecord.name());
    theRec->setTTL(inRecord.ttl());
    theRec->setData(inRecord.data());
    theRec->setComment(inRecord.comment());
    theRec->setEnabled(inRecord.isEnabled());
    theRec->setProperties(inRecord.properties());
    const bool theTypeChanged = theRec->type() != inRecord.type();
    theRec = changeRecordType(theRec, inRecord.type());
    // The data was registered under the old type; the new type may have name fields it missed.
    if (theTypeChanged && !itsDomainName.empty()) theRec->relativizeOwnData();
}

qvResourceRecord* qvRecordCollection::changeRecordType(qvResourceRecord* inRecord, std::int32_t inType) {
    if (!inRecord) return nullptr;
    const std::int32_t theOldType = inRecord->type();
    Entry* theOld = findEntry(inRecord);
    if (!theOld) {
        QV_ASSERT_TEXT("false");
        return inRecord;
    }
    if (theOldType == inType) return inRecord;
    const auto thePosition = std::find(itsRecordVector.begin(), itsRecordVector.end(), theOld);
    qvResourceRecord theCopy(*inRecord);
    theCopy.setType(inType);
    Entry* theNew = newEntry(std::move(theCopy), sectionOf(theOld));
    if (thePosition != itsRecordVector.end()) *thePosition = theNew;
    dropEntry(theOld);
    // Already relative to this collection: attaching is all that is left.
    theNew->record().setCollection(this);
    forgetCaches(theOldType);
    forgetCaches(inType);
    return &theNew->record();
}

void qvRecordCollection::moveRecord(std::uint32_t inOldIndex, std::uint32_t inNewIndex) {
    if (!(inOldIndex < itsRecordVector.size() && inNewIndex < itsRecordVector.size())) {
        QV_ASSERT_TEXT("inOldIndex < itsRecordVector.size() && inNewIndex < itsRecordVector.size()");
        return;
    }
    if (inOldIndex == inNewIndex) return;
    const auto theBegin = itsRecordVector.begin();
    if (inOldIndex < inNewIndex)
        std::rotate(theBegin + inOldIndex, theBegin + inOldIndex + 1, theBegin + inNewIndex);
    else
        std::rotate(theBegin + inNewIndex, theBegin + inOldIndex, theBegin + inOldIndex + 1);
}

std::uint32_t qvRecordCollection::incrementSerial() {
    qvResourceRecord* theSOA = getRecord(0, kSOARecord, 0);
    if (!theSOA) return 0;
    std::uint32_t theSerial = 0;
    if (!qvStringUtils::strToUInt32(theSOA->getDataField(2, false), theSerial)) theSerial = 0;
    const std::uint32_t theNext = nextSerial(theSerial);
    theSOA->setDataField(2, std::to_string(theNext));
    return theNext;
}

void qvRecordCollection::setDomainName(const std::string& inDomainName, bool inReRegister) {
    QV_ASSERT(inDomainName.empty() || (*inDomainName.rbegin() == '.'));
    itsDomainName = inDomainName;
    if (!inReRegister || itsDomainName.empty()) return;
    for (Entry* theEntry : itsRecordVector) relativizeNameAndData(theEntry->record(), itsDomainName);
}

void qvRecordCollection::setDomainName(const char* inDomainName, bool inReRegister) {
    if (!inDomainName) throw std::logic_error("basic_string: construction from null is not valid");
    setDomainName(std::string(inDomainName), inReRegister);
}

void qvRecordCollection::setDefaultTTL(const std::string& inTTL) {
    QV_ASSERT(itsDefaultTTLRec.type() == kControlTTL);
    itsDefaultTTLRec.setTTL(inTTL);
}

void qvRecordCollection::setDefaultTTLRecord(const qvResourceRecord& inRecord) {
    QV_ASSERT(inRecord.type() == kControlTTL);
    itsDefaultTTLRec = inRecord;
    itsDefaultTTLRec.setCollection(inRecord.collection());
    itsDefaultTTLRec.setPrettyFormat(inRecord.prettyFormat());
}

// ---- Queries ----------------------------------------------------------------------------------

void qvRecordCollection::forgetCounts(std::int32_t inType) const {
    bool theLeft = false;
    for (auto& theMap : itsCountCache) {
        if (theMap.empty()) continue;
        theMap.erase(inType);
        theMap.erase(kAnyRecordType);
        theLeft = theLeft || !theMap.empty();
    }
    itsCountsKnown = theLeft;
}

std::int32_t qvRecordCollection::countRecords(std::int32_t inType, std::int32_t inSection) const {
    if (inType == kAnyRecordType && inSection == 0) return static_cast<std::int32_t>(itsRecordVector.size());
    const bool theCached = inSection >= 0 && inSection <= 3;
    if (theCached) {
        const auto it = itsCountCache[inSection].find(inType);
        if (it != itsCountCache[inSection].end() && it->second > 0) return it->second - 1;
    }
    std::int32_t theCount = 0;
    if (inSection == 0) {
        const auto theList = itsTypes.find(inType);
        if (theList != itsTypes.end()) theCount = static_cast<std::int32_t>(theList->second.size());
    } else {
        visitTypeOrder(inType, [&](const Entry& inEntry) {
            if (sectionOf(&inEntry) == inSection) ++theCount;
            return false;
        });
    }
    if (theCached) {
        itsCountCache[inSection][inType] = theCount + 1;
        itsCountsKnown = true;
    }
    return theCount;
}

qvResourceRecord* qvRecordCollection::findRecord(std::uint32_t inIndex, std::int32_t inType,
                                                 std::int32_t inSection) const {
    if (inType != kAnyRecordType && inSection == 0) {
        const auto theList = itsTypes.find(inType);
        if (theList == itsTypes.end() || inIndex >= theList->second.size()) return nullptr;
        return &theList->second[inIndex]->record();
    }
    TypeMap::const_iterator theList;
    std::size_t thePosition = 0;
    std::uint32_t theCount = 0;
    if (itsCachedEntry && itsCachedType == inType && itsCachedSection == inSection && inIndex > 0 &&
        inIndex >= itsCachedIndex) {
        // Reading records 0, 1, 2 … of a type one by one is linear in all.
        theList = itsCachedList;
        thePosition = itsCachedPosition;
        theCount = itsCachedIndex;
    } else {
        theList = inType == kAnyRecordType ? itsTypes.begin() : itsTypes.find(inType);
    }
    for (; theList != itsTypes.end(); ++theList, thePosition = 0) {
        const TypeList& theEntries = theList->second;
        for (; thePosition < theEntries.size(); ++thePosition) {
            const Entry* theEntry = theEntries[thePosition];
            if (inSection != 0 && sectionOf(theEntry) != inSection) continue;
            if (theCount == inIndex) {
                itsCachedEntry = theEntry;
                itsCachedList = theList;
                itsCachedPosition = thePosition;
                itsCachedType = inType;
                itsCachedSection = inSection;
                itsCachedIndex = inIndex;
                return &theEntry->record();
            }
            ++theCount;
        }
        if (inType != kAnyRecordType) break;
    }
    return nullptr;
}

bool qvRecordCollection::containsRecord(const qvResourceRecord* inRecord) const {
    return std::any_of(itsRecordVector.begin(), itsRecordVector.end(),
                       [inRecord](const Entry* e) { return &e->record() == inRecord; });
}

std::uint32_t qvRecordCollection::indexOfRecord(const qvResourceRecord* inRecord, std::int32_t inSection) const {
    std::uint32_t theCount = 0;
    for (std::size_t i = 0; i < itsRecordVector.size(); ++i) {
        const Entry* theEntry = itsRecordVector[i];
        if (&theEntry->record() == inRecord) return inSection == 0 ? static_cast<std::uint32_t>(i) : theCount;
        if (sectionOf(theEntry) == inSection) ++theCount;
    }
    QV_ASSERT_TEXT("false");
    return 0;
}

std::int32_t qvRecordCollection::sectionAt(std::uint32_t inPosition) const {
    return inPosition < itsRecordVector.size() ? sectionOf(itsRecordVector[inPosition]) : 0;
}

std::uint32_t qvRecordCollection::firstOfType(std::int32_t inType) const {
    if (inType == kAnyRecordType) return 0;
    std::size_t thePosition = 0;
    for (const auto& theList : itsTypes) {
        if (theList.first == inType) return theList.second.empty() ? recordCount() : static_cast<std::uint32_t>(thePosition);
        thePosition += theList.second.size();
    }
    return recordCount();
}

bool qvRecordCollection::hasRecordNamed(const std::string& inName, std::int32_t inType,
                                        std::int32_t inSection) const {
    const std::int32_t inRecType = inType;
    QV_ASSERT(inRecType < kNumRecordTypes || (inRecType >= kControlTTL && inRecType <= kControlGenerate));
    bool theFound = false;
    visitTypeOrder(inType, [&](const Entry& inEntry) {
        if (inSection != 0 && sectionOf(&inEntry) != inSection) return false;
        theFound = qvStringUtils::equalStringNoCase(inEntry.record().name(), inName);
        return theFound;
    });
    return theFound;
}

bool qvRecordCollection::hasRecord(const std::string& inName, std::int32_t inType, const std::string& inData,
                                   std::int32_t inSection) const {
    const std::int32_t inRecType = inType;
    QV_ASSERT(inRecType < kNumRecordTypes || (inRecType >= kControlTTL && inRecType <= kControlGenerate) ||
              inRecType == kALIASRecord);
    bool theFound = false;
    visitTypeOrder(inType, [&](const Entry& inEntry) {
        if (inSection != 0 && sectionOf(&inEntry) != inSection) return false;
        theFound = qvStringUtils::equalStringNoCase(inEntry.record().name(), inName) &&
                   qvStringUtils::equalStringNoCase(inEntry.record().data(), inData);
        return theFound;
    });
    return theFound;
}

qvResourceRecord* qvRecordCollection::findRecordByRef(std::int32_t inRef) const {
    qvResourceRecord* theFound = nullptr;
    visitTypeOrder(kAnyRecordType, [&](const Entry& inEntry) {
        if (inEntry.record().ref() == inRef) theFound = &inEntry.record();
        return theFound != nullptr;
    });
    return theFound;
}

qvResourceRecord* qvRecordCollection::findRecordIf(RecordPredicate inPredicate, void* inContext) const {
    for (const Entry* theEntry : itsRecordVector)
        if (inPredicate(theEntry->record(), sectionOf(theEntry), inContext)) return &theEntry->record();
    return nullptr;
}

std::uint32_t qvRecordCollection::countEmptyLines() const {
    const auto theList = itsTypes.find(kEmptyLine);
    return theList == itsTypes.end() ? 0 : static_cast<std::uint32_t>(theList->second.size());
}

std::int32_t qvRecordCollection::findApexInsertPosition(const std::string& inName, std::int32_t inType) const {
    if (inType == kSOARecord) return 0;
    if (!inName.empty() && !qvStringUtils::equalStringNoCase(inName, itsDomainName)) return -1;
    std::size_t i = 0;
    for (; i < itsRecordVector.size(); ++i) {
        const qvResourceRecord& theRecord = itsRecordVector[i]->record();
        const bool thePassed = theRecord.type() == kSOARecord ||
                               (theRecord.name().empty() && (inType != kNSRecord || theRecord.type() == kNSRecord));
        if (!thePassed) break;
    }
    return static_cast<std::int32_t>(i);
}

std::uint32_t qvRecordCollection::extractRecords(qvRecordCollection* outTarget, const char* inName,
                                                 std::int32_t inType, std::int32_t inSection) const {
    if (outTarget) outTarget->clear();
    std::string theName;
    if (inName) {
        theName = inName;
        if (!itsDomainName.empty()) {
            const char* theBegin = theName.c_str();
            const char* theEnd = theBegin + theName.size();
            const char* theHit = qvStringUtils::findNameSuffix(theBegin, theEnd, itsDomainName, true, false);
            if (theHit != theEnd) theName.resize(static_cast<std::size_t>(theHit - theBegin));
        }
    }
    std::uint32_t theCount = 0;
    visitTypeOrder(inType, [&](const Entry& inEntry) {
        const qvResourceRecord& theRecord = inEntry.record();
        if (inName && !qvStringUtils::equalStringNoCase(theRecord.name(), theName)) return false;
        if (inSection != 0 && sectionOf(&inEntry) != inSection) return false;
        ++theCount;
        if (!outTarget) return false;
        qvResourceRecord theCopy(outTarget, qvStringUtils::absoluteName(theRecord.name(), itsDomainName),
                                 theRecord.ttl(), theRecord.type(), theRecord.data(), theRecord.comment(),
                                 theRecord.aging(), theRecord.isEnabled());
        outTarget->addRecord(std::move(theCopy), -1, sectionOf(&inEntry));
        return false;
    });
    return theCount;
}

void qvRecordCollection::copyRecordsFrom(const qvRecordCollection& inOther) {
    if (&inOther == this) return;
    itsRecordVector.reserve(itsRecordVector.size() + inOther.itsRecordVector.size());
    if (qvStringUtils::equalStringNoCase(inOther.itsDomainName, itsDomainName)) {
        for (const Entry* theEntry : inOther.itsRecordVector) addRecord(theEntry->record(), sectionOf(theEntry));
        return;
    }
    for (const Entry* theEntry : inOther.itsRecordVector) {
        const qvResourceRecord& theRecord = theEntry->record();
        const std::string theName = qvStringUtils::absoluteName(theRecord.name(), inOther.itsDomainName);
        std::string theData;
        if (hasDomainNameFields(theRecord.type())) {
            const std::uint32_t theCount = theRecord.countDataFields();
            for (std::uint32_t i = 0; i < theCount; ++i) {
                if (i) theData += kDataSeperator;
                theData += getDataFieldAbsolute(theRecord, i, inOther.itsDomainName);
            }
        } else {
            theData = theRecord.data();
        }
        qvResourceRecord theCopy(this, theName, theRecord.ttl(), theRecord.type(), theData, theRecord.comment(),
                                 theRecord.aging(), theRecord.isEnabled());
        addRecord(std::move(theCopy), -1, sectionOf(theEntry));
    }
}

// ---- Net form -----------------------------------------------------------------------------------

qvNetWriter& operator<<(qvNetWriter& ioWriter, const qvRecordCollection& inCollection) {
    ioWriter.writeUInt32(inCollection.recordCount() + 1);
    writeResourceRecord(ioWriter, inCollection.getDefaultTTLRecord());
    const std::uint32_t theCount = inCollection.recordCount();
    for (std::uint32_t i = 0; i < theCount; ++i)
        writeResourceRecord(ioWriter, *inCollection.getRecord(i, kAnyRecordType, 0));
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, qvRecordCollection& ioCollection) {
    // Every record is read before it is stored, and a short object throws in the reader: the
    // announced count never drives an allocation.
    const std::uint32_t theCount = ioReader.readUInt32();
    for (std::uint32_t i = 0; i < theCount; ++i) {
        qvResourceRecord theRecord;
        readResourceRecord(ioReader, theRecord);
        ioCollection.addRecord(std::move(theRecord), -1, kAnswerSection);
    }
    return ioReader;
}
