// Batches: records made ready for a collection on a loader's worker thread, so that appending a
// segment of a zone costs the collection a few range inserts instead of a store per record.

#include "dns/qvRecordCollection.h"

#include "dns/qvRecordTypes.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

// Entries per block after the first.
constexpr std::size_t kBatchBlock = 2048;
// A last block with more unused slots than this is made again at its size when the batch closes.
constexpr std::size_t kBatchSlack = 128;

// Room for inCount more at the end; growing by a quarter as the collection's own appends do, so
// that a loaded zone keeps no more spare room than one added record by record.
template <typename T>
void reserveCompact(std::vector<T>& ioVector, std::size_t inCount) {
    const std::size_t theNeeded = ioVector.size() + inCount;
    if (theNeeded > ioVector.capacity()) ioVector.reserve(std::max(theNeeded, ioVector.size() + ioVector.size() / 4 + 8));
}

}  // namespace

qvRecordCollection::Batch::Batch(qvRecordCollection& inCollection) : itsCollection(&inCollection) {}

qvRecordCollection::Batch::Batch(Batch&& ioOther) noexcept
    : itsCollection(ioOther.itsCollection),
      itsBlocks(std::move(ioOther.itsBlocks)),
      itsLastSize(std::exchange(ioOther.itsLastSize, 0)),
      itsCount(std::exchange(ioOther.itsCount, 0)),
      itsExpected(ioOther.itsExpected),
      itsClosed(ioOther.itsClosed),
      itsHasControlTTL(ioOther.itsHasControlTTL),
      itsTypes(std::move(ioOther.itsTypes)),
      itsLastType(ioOther.itsLastType) {
    ioOther.itsBlocks.clear();
    ioOther.itsTypes.clear();
}

qvRecordCollection::Batch& qvRecordCollection::Batch::operator=(Batch&& ioOther) noexcept {
    if (this == &ioOther) return *this;
    destroy();
    itsCollection = ioOther.itsCollection;
    itsBlocks = std::move(ioOther.itsBlocks);
    ioOther.itsBlocks.clear();
    itsLastSize = std::exchange(ioOther.itsLastSize, 0);
    itsCount = std::exchange(ioOther.itsCount, 0);
    itsExpected = ioOther.itsExpected;
    itsClosed = ioOther.itsClosed;
    itsHasControlTTL = ioOther.itsHasControlTTL;
    itsTypes = std::move(ioOther.itsTypes);
    ioOther.itsTypes.clear();
    itsLastType = ioOther.itsLastType;
    return *this;
}

qvRecordCollection::Batch::~Batch() { destroy(); }

void qvRecordCollection::Batch::destroy() noexcept {
    for (auto& [theBlock, theUsed] : itsBlocks)
        for (std::size_t i = 0; i < theUsed; ++i) std::launder(reinterpret_cast<Entry*>(theBlock[i].itsBytes))->~Entry();
    itsBlocks.clear();
    itsTypes.clear();
    itsCount = itsLastSize = 0;
}

void qvRecordCollection::Batch::add(qvResourceRecord&& inRecord) {
    if (itsClosed) throw std::logic_error("records added to a closed batch");
    if (itsBlocks.empty() || itsBlocks.back().second == itsLastSize) {
        const std::size_t theSize = itsBlocks.empty() ? std::max<std::size_t>(itsExpected, 16) : kBatchBlock;
        itsBlocks.emplace_back(std::unique_ptr<Slot[]>(new Slot[theSize]), 0);
        itsLastSize = theSize;
    }
    auto& [theBlock, theUsed] = itsBlocks.back();
    const std::int32_t theType = inRecord.type();
    // The list first, so that a failure leaves no entry that no list holds.
    if (itsTypes.empty() || itsTypes[itsLastType].first != theType) {
        std::size_t t = 0;
        while (t < itsTypes.size() && itsTypes[t].first != theType) ++t;
        if (t == itsTypes.size()) itsTypes.emplace_back(theType, std::vector<Entry*>());
        itsLastType = t;
    }
    std::vector<Entry*>& theList = itsTypes[itsLastType].second;
    if (theList.size() == theList.capacity()) theList.reserve(std::max<std::size_t>(64, theList.size() * 2));
    Entry* theEntry = new (theBlock[theUsed].itsBytes) Entry(std::move(inRecord), kAnswerSection);
    ++theUsed;
    ++itsCount;
    theList.push_back(theEntry);
    if (theType == kControlTTL) itsHasControlTTL = true;
    // As the collection stores a record it is given.
    qvResourceRecord& theStored = theEntry->record();
    if (theStored.collection() != itsCollection) {
        theStored.setCollection(itsCollection);
        if (!itsCollection->itsDomainName.empty()) {
            theStored.setName(theStored.name());
            theStored.relativizeOwnData();
        }
    }
}

void qvRecordCollection::Batch::close() {
    if (itsClosed) return;
    itsClosed = true;
    if (itsBlocks.empty()) return;
    auto& [theBlock, theUsed] = itsBlocks.back();
    if (itsLastSize - theUsed <= kBatchSlack) return;
    if (theUsed == 0) {
        itsBlocks.pop_back();
        return;
    }
    // The entries of the last block are the last of each type's list.
    std::unique_ptr<Slot[]> theExact(new Slot[theUsed]);
    Slot* const theOld = theBlock.get();
    const auto inOld = [&](const Entry* inEntry) {
        const auto* theSlot = reinterpret_cast<const Slot*>(inEntry);
        return theSlot >= theOld && theSlot < theOld + theUsed;
    };
    for (auto& theType : itsTypes) {
        for (auto it = theType.second.rbegin(); it != theType.second.rend() && inOld(*it); ++it) {
            const std::size_t theIndex = static_cast<std::size_t>(reinterpret_cast<Slot*>(*it) - theOld);
            Entry* theMoved = new (theExact[theIndex].itsBytes) Entry(std::move((*it)->record()), (*it)->itsCode);
            (*it)->~Entry();
            *it = theMoved;
        }
    }
    theBlock = std::move(theExact);
    itsLastSize = theUsed;
}

void qvRecordCollection::append(Batch&& ioBatch) {
    if (ioBatch.itsCollection != this) throw std::logic_error("a batch of records is appended to its own collection");
    ioBatch.close();
    if (ioBatch.itsCount == 0) return;
    Batch theBatch(std::move(ioBatch));

    // Everything that can fail comes first, so that a failure leaves the collection as it was.
    std::vector<TypeList*> theLists;
    theLists.reserve(theBatch.itsTypes.size());
    for (auto& theType : theBatch.itsTypes) {
        if (theType.first == kControlTTL) {
            theLists.push_back(nullptr);
            continue;
        }
        TypeList& theList = itsTypes[theType.first];
        reserveCompact(theList, theType.second.size());
        theLists.push_back(&theList);
    }
    reserveCompact(itsRecordVector, theBatch.itsCount);
    itsBlocks.reserve(itsBlocks.size() + theBatch.itsBlocks.size());

    for (std::size_t t = 0; t < theBatch.itsTypes.size(); ++t) {
        if (!theLists[t]) continue;
        const std::vector<Entry*>& theAdded = theBatch.itsTypes[t].second;
        theLists[t]->insert(theLists[t]->end(), theAdded.begin(), theAdded.end());
    }
    std::vector<Entry*> theControlTTL;
    for (const auto& [theBlock, theUsed] : theBatch.itsBlocks) {
        for (std::size_t i = 0; i < theUsed; ++i) {
            Entry* theEntry = std::launder(reinterpret_cast<Entry*>(theBlock[i].itsBytes));
            if (theBatch.itsHasControlTTL && theEntry->record().type() == kControlTTL)
                theControlTTL.push_back(theEntry);
            else
                itsRecordVector.push_back(theEntry);
        }
    }
    // The blocks go in front of the one still being filled, which stays last.
    const bool theHadBlocks = !itsBlocks.empty();
    for (auto& theBlock : theBatch.itsBlocks)
        itsBlocks.insert(theHadBlocks ? itsBlocks.end() - 1 : itsBlocks.end(), std::move(theBlock.first));
    if (!theHadBlocks) itsLastBlockSize = itsLastBlockUsed = theBatch.itsBlocks.back().second;
    theBatch.itsBlocks.clear();
    theBatch.itsCount = 0;
    for (const auto& theType : theBatch.itsTypes) forgetCaches(theType.first);
    // A default-TTL record is not stored: it replaces the collection's, in its turn.
    for (Entry* theEntry : theControlTTL) {
        setDefaultTTLRecord(theEntry->record());
        destroyEntry(theEntry);
    }
}
