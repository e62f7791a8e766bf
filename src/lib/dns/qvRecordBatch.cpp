// Batches: records made ready for a collection on a loader's worker thread, so that appending a
// segment of a zone costs the collection a few range inserts instead of a store per record.

#include "dns/qvRecordCollection.h"

#include "dns/qvCompactGrowth.h"
#include "dns/qvRecordTypes.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

// Entries per block after the first: small enough to come from the heap's free memory rather than
// from a mapping of its own, whose release would stop every thread of the process.
constexpr std::size_t kBatchBlock = 1024;
// A last block with more unused slots than this is made again at its size when the batch closes.
constexpr std::size_t kBatchSlack = 64;
// Vectors grown towards the records expected grow to at most this many times what they need.
constexpr std::size_t kMostExpectedGrowth = 4;

// Room for inAdded more: as compact growth would make it, or, when it has to grow, at once for the
// share inShare of the records expected.
template <typename T>
void growFor(std::vector<T>& ioVector, std::size_t inAdded, std::size_t inExpected, double inShare) {
    const std::size_t theNeeded = ioVector.size() + inAdded;
    if (theNeeded <= ioVector.capacity()) return;
    const auto theShare = static_cast<std::size_t>(static_cast<double>(inExpected) * inShare);
    if (theShare > theNeeded)
        ioVector.reserve(std::min(theShare, theNeeded * kMostExpectedGrowth));
    else
        qvCompactGrowth::reserve(ioVector, inAdded);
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
      itsByType(std::move(ioOther.itsByType)),
      itsTypeEnds(std::move(ioOther.itsTypeEnds)) {
    ioOther.itsBlocks.clear();
    ioOther.itsByType.clear();
    ioOther.itsTypeEnds.clear();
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
    itsByType = std::move(ioOther.itsByType);
    ioOther.itsByType.clear();
    itsTypeEnds = std::move(ioOther.itsTypeEnds);
    ioOther.itsTypeEnds.clear();
    return *this;
}

qvRecordCollection::Batch::~Batch() { destroy(); }

void qvRecordCollection::Batch::destroy() noexcept {
    for (auto& [theBlock, theUsed] : itsBlocks)
        for (std::size_t i = 0; i < theUsed; ++i)
            std::launder(reinterpret_cast<Entry*>(theBlock[i].itsBytes))->~Entry();
    itsBlocks.clear();
    itsByType.clear();
    itsTypeEnds.clear();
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
    Entry* theEntry = new (theBlock[theUsed].itsBytes) Entry(std::move(inRecord), kAnswerSection);
    ++theUsed;
    ++itsCount;
    if (theType == kControlTTL) itsHasControlTTL = true;
    itsCollection->adoptRecord(theEntry->record());
}

void qvRecordCollection::Batch::close() {
    if (itsClosed) return;
    itsClosed = true;
    if (itsBlocks.empty()) return;
    // A block is made for a record to add, so the last one holds one at least.
    if (itsLastSize - itsBlocks.back().second > kBatchSlack) {
        auto& [theBlock, theUsed] = itsBlocks.back();
        std::unique_ptr<Slot[]> theExact(new Slot[theUsed]);
        for (std::size_t i = 0; i < theUsed; ++i) {
            Entry* theOld = std::launder(reinterpret_cast<Entry*>(theBlock[i].itsBytes));
            new (theExact[i].itsBytes) Entry(std::move(theOld->record()), theOld->itsCode);
            theOld->~Entry();
        }
        theBlock = std::move(theExact);
        itsLastSize = theUsed;
    }
    // The type lists: counted per type first, then filled, each type's entries in their order.
    // Runs of one type are the rule, so the last type's place is tried first.
    std::size_t t = 0;
    const auto placeOf = [&](std::int32_t inType) {
        if (t < itsTypeEnds.size() && itsTypeEnds[t].first == inType) return t;
        for (t = 0; t < itsTypeEnds.size() && itsTypeEnds[t].first != inType;) ++t;
        if (t == itsTypeEnds.size()) itsTypeEnds.emplace_back(inType, 0);
        return t;
    };
    const auto forEachEntry = [&](const auto& inVisit) {
        for (const auto& [theBlock, theUsed] : itsBlocks)
            for (std::size_t i = 0; i < theUsed; ++i)
                inVisit(std::launder(reinterpret_cast<Entry*>(theBlock[i].itsBytes)));
    };
    forEachEntry([&](Entry* inEntry) { ++itsTypeEnds[placeOf(inEntry->record().type())].second; });
    std::vector<std::size_t> theNext(itsTypeEnds.size());
    for (std::size_t k = 0, theEnd = 0; k < itsTypeEnds.size(); ++k) {
        theNext[k] = theEnd;
        theEnd += itsTypeEnds[k].second;
        itsTypeEnds[k].second = theEnd;
    }
    itsByType.resize(itsCount);
    forEachEntry([&](Entry* inEntry) { itsByType[theNext[placeOf(inEntry->record().type())]++] = inEntry; });
}

void qvRecordCollection::append(Batch&& ioBatch) {
    std::vector<Batch> theBatches;
    theBatches.push_back(std::move(ioBatch));
    append(theBatches);
}

void qvRecordCollection::append(std::vector<Batch>& ioBatches) {
    for (Batch& theBatch : ioBatches) {
        if (theBatch.itsCollection != this)
            throw std::logic_error("a batch of records is appended to its own collection");
        theBatch.close();
    }

    // Everything that can fail comes first, so that a failure leaves the collection as it was.
    // Each batch's list of each type, the lists of the types in the order first met.
    std::vector<std::vector<TypeList*>> theLists(ioBatches.size());
    std::vector<std::pair<TypeList*, std::size_t>> theGrowth;
    std::size_t theCount = 0;
    std::size_t theBlocks = 0;
    std::size_t theControlTTLCount = 0;
    for (std::size_t b = 0; b < ioBatches.size(); ++b) {
        const Batch& theBatch = ioBatches[b];
        theCount += theBatch.itsCount;
        theBlocks += theBatch.itsBlocks.size();
        theLists[b].reserve(theBatch.itsTypeEnds.size());
        for (std::size_t t = 0, theBegin = 0; t < theBatch.itsTypeEnds.size(); ++t) {
            const auto [theType, theEnd] = theBatch.itsTypeEnds[t];
            if (theType == kControlTTL) {
                theLists[b].push_back(nullptr);
                theControlTTLCount += theEnd - theBegin;
            } else {
                TypeList* theList = &typeList(theType);
                theLists[b].push_back(theList);
                const auto theKnown = std::find_if(theGrowth.begin(), theGrowth.end(),
                                                   [&](const auto& inGrowth) { return inGrowth.first == theList; });
                if (theKnown == theGrowth.end())
                    theGrowth.emplace_back(theList, theEnd - theBegin);
                else
                    theKnown->second += theEnd - theBegin;
            }
            theBegin = theEnd;
        }
    }
    for (const auto& [theList, theAdded] : theGrowth)
        growFor(*theList, theAdded, itsExpectedRecords,
                theCount ? static_cast<double>(theAdded) / static_cast<double>(theCount) : 0);
    growFor(itsRecordVector, theCount, itsExpectedRecords, 1);
    itsBlocks.reserve(itsBlocks.size() + theBlocks);
    std::vector<Entry*> theControlTTL;
    theControlTTL.reserve(theControlTTLCount);

    for (std::size_t b = 0; b < ioBatches.size(); ++b) {
        Batch& theBatch = ioBatches[b];
        if (theBatch.itsCount == 0) continue;
        for (std::size_t t = 0, theBegin = 0; t < theBatch.itsTypeEnds.size(); ++t) {
            const std::size_t theEnd = theBatch.itsTypeEnds[t].second;
            if (TypeList* theList = theLists[b][t])
                theList->insert(theList->end(), theBatch.itsByType.begin() + static_cast<std::ptrdiff_t>(theBegin),
                                theBatch.itsByType.begin() + static_cast<std::ptrdiff_t>(theEnd));
            theBegin = theEnd;
        }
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
        for (const auto& theType : theBatch.itsTypeEnds) forgetCaches(theType.first);
        // Nothing is left for the batch to destroy.
        theBatch.itsBlocks.clear();
        theBatch.itsCount = 0;
        theBatch.itsByType.clear();
        theBatch.itsTypeEnds.clear();
    }
    // A default-TTL record is not stored: it replaces the collection's, in its turn.
    for (Entry* theEntry : theControlTTL) {
        setDefaultTTLRecord(theEntry->record());
        destroyEntry(theEntry);
    }
}
