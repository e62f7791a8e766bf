#pragma once
// Small values filed by a 32-bit hash in one array of slots (open addressing, linear probing),
// for the indexes of a zone of millions of records: filling one costs an array and no allocation
// per entry, and emptying it one release, where a node-based hash map makes and frees a node for
// every record. Several values may share a hash, in one slot; a value is stored once per insert.
// A value equal to Value{} marks an empty slot and is never stored.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

template <typename Value>
class qvHashSlots {
public:
    qvHashSlots() = default;
    qvHashSlots(const qvHashSlots&) = delete;
    qvHashSlots& operator=(const qvHashSlots&) = delete;

    std::size_t size() const { return itsCount; }
    // The slots held, used or free: one per hash however many values share it.
    std::size_t slotCount() const { return itsSlots ? itsMask + 1 : 0; }
    void clear() {
        itsSlots.reset();
        std::vector<Link>().swap(itsLinks);
        itsFreeLinks = 0;
        itsMask = 0;
        itsCount = 0;
        itsUsed = 0;
    }
    // Room for inCount values of distinct hashes without growing.
    void reserve(std::size_t inCount) {
        std::size_t theSize = kFirstSize;
        while (theSize / 2 < inCount) theSize *= 2;
        if (theSize > itsMask + 1 || !itsSlots) grow(theSize);
    }
    // A value whose hash is held already joins that hash's slot, behind the values there: the
    // comment and blank lines of a zone all share one hash, and linear probing would walk the
    // run of all those before at every insert and at every search that lands in it.
    void insert(std::uint32_t inHash, Value inValue) {
        if (itsSlots) {
            std::size_t i = home(inHash);
            for (; !(itsSlots[i].itsValue == Value{}); i = (i + 1) & itsMask) {
                if (itsSlots[i].itsHash == inHash) {
                    append(itsSlots[i], inValue);
                    ++itsCount;
                    return;
                }
            }
            if ((itsUsed + 1) * 2 <= itsMask + 1) {
                itsSlots[i] = Slot{inValue, inHash, 0};
                ++itsUsed;
                ++itsCount;
                return;
            }
        }
        grow(itsSlots ? (itsMask + 1) * 2 : kFirstSize);
        place(Slot{inValue, inHash, 0});
        ++itsUsed;
        ++itsCount;
    }
    // The slot where the hash's search starts is fetched into the cache ahead of a search or an
    // insert: filling the index of a large zone waits on memory far more than it computes, and
    // asking for a batch of slots at once lets those waits overlap.
    void prefetch(std::uint32_t inHash) const {
        if (itsSlots) __builtin_prefetch(&itsSlots[home(inHash)], 1);
    }
    // The first value of the hash that the test accepts, in the order they were inserted, or
    // Value{}.
    template <typename Test>
    Value find(std::uint32_t inHash, Test&& inTest) const {
        const Slot* theSlot = itsSlots ? slotOf(inHash) : nullptr;
        if (!theSlot) return Value{};
        if (inTest(theSlot->itsValue)) return theSlot->itsValue;
        if (theSlot->itsMore == 0) return Value{};
        const std::uint32_t theLast = theSlot->itsMore - 1;
        for (std::uint32_t i = itsLinks[theLast].itsNext;; i = itsLinks[i].itsNext) {
            if (inTest(itsLinks[i].itsValue)) return itsLinks[i].itsValue;
            if (i == theLast) return Value{};
        }
    }
    // Removes the value once from the hash's values; false when it is not there.
    bool erase(std::uint32_t inHash, Value inValue) {
        Slot* theSlot = itsSlots ? slotOf(inHash) : nullptr;
        if (!theSlot) return false;
        if (theSlot->itsValue == inValue) {
            if (theSlot->itsMore != 0) {
                // The next value of the hash takes the slot, and the order stays.
                theSlot->itsValue = itsLinks[unlinkAfter(*theSlot, theSlot->itsMore - 1)].itsValue;
            } else {
                removeSlot(static_cast<std::size_t>(theSlot - itsSlots.get()));
                --itsUsed;
            }
            --itsCount;
            return true;
        }
        if (theSlot->itsMore == 0) return false;
        const std::uint32_t theLast = theSlot->itsMore - 1;
        for (std::uint32_t thePrevious = theLast;;) {
            const std::uint32_t i = itsLinks[thePrevious].itsNext;
            if (itsLinks[i].itsValue == inValue) {
                unlinkAfter(*theSlot, thePrevious);
                --itsCount;
                return true;
            }
            if (i == theLast) return false;
            thePrevious = i;
        }
    }

private:
    // The first value of a hash and, where others share the hash, the last of them (index + 1 in
    // itsLinks), whose link leads round to the first of them.
    struct Slot {
        Value itsValue{};
        std::uint32_t itsHash = 0;
        std::uint32_t itsMore = 0;
    };
    struct Link {
        Value itsValue{};
        std::uint32_t itsNext = 0;
    };
    static constexpr std::size_t kFirstSize = 16;

    std::size_t home(std::uint32_t inHash) const {
        // The hashes of names and records are FNV: a multiply spreads their low bits.
        return static_cast<std::size_t>((static_cast<std::uint64_t>(inHash) * 0x9E3779B97F4A7C15ull) >> 32) & itsMask;
    }
    Slot* slotOf(std::uint32_t inHash) const {
        for (std::size_t i = home(inHash);; i = (i + 1) & itsMask) {
            Slot& theSlot = itsSlots[i];
            if (theSlot.itsValue == Value{}) return nullptr;
            if (theSlot.itsHash == inHash) return &theSlot;
        }
    }
    void place(const Slot& inSlot) {
        std::size_t i = home(inSlot.itsHash);
        while (!(itsSlots[i].itsValue == Value{})) i = (i + 1) & itsMask;
        itsSlots[i] = inSlot;
    }
    // The slots after it move back where their probe allows, so that no search stops short.
    void removeSlot(std::size_t i) {
        for (std::size_t j = (i + 1) & itsMask;; j = (j + 1) & itsMask) {
            const Slot& theNext = itsSlots[j];
            if (theNext.itsValue == Value{}) break;
            const std::size_t theHome = home(theNext.itsHash);
            const bool theStays = i <= j ? (i < theHome && theHome <= j) : (i < theHome || theHome <= j);
            if (theStays) continue;
            itsSlots[i] = theNext;
            i = j;
        }
        itsSlots[i] = Slot{};
    }
    void append(Slot& ioSlot, Value inValue) {
        std::uint32_t theNew;
        if (itsFreeLinks != 0) {
            theNew = itsFreeLinks - 1;
            itsFreeLinks = itsLinks[theNew].itsNext;
        } else {
            theNew = static_cast<std::uint32_t>(itsLinks.size());
            itsLinks.emplace_back();
        }
        itsLinks[theNew].itsValue = inValue;
        if (ioSlot.itsMore == 0) {
            itsLinks[theNew].itsNext = theNew;
        } else {
            Link& theLast = itsLinks[ioSlot.itsMore - 1];
            itsLinks[theNew].itsNext = theLast.itsNext;
            theLast.itsNext = theNew;
        }
        ioSlot.itsMore = theNew + 1;
    }
    // Takes the link behind inPrevious out of the slot's ring and returns it, now free.
    std::uint32_t unlinkAfter(Slot& ioSlot, std::uint32_t inPrevious) {
        const std::uint32_t theGone = itsLinks[inPrevious].itsNext;
        if (theGone == inPrevious) {
            ioSlot.itsMore = 0;
        } else {
            itsLinks[inPrevious].itsNext = itsLinks[theGone].itsNext;
            if (ioSlot.itsMore - 1 == theGone) ioSlot.itsMore = inPrevious + 1;
        }
        itsLinks[theGone].itsNext = itsFreeLinks;
        itsFreeLinks = theGone + 1;
        return theGone;
    }
    // Slots of a large index lie in huge pages where the system grants them: every search
    // lands on a page of its own, and with small pages the page-table walk costs as much as
    // the slot.
    static constexpr std::size_t kHugePage = std::size_t{1} << 21;
    struct Release {
        void operator()(Slot* inSlots) const { ::operator delete[](inSlots, std::align_val_t{kHugePage}); }
    };
    static std::unique_ptr<Slot[], Release> makeSlots(std::size_t inSize) {
        const std::size_t theBytes = inSize * sizeof(Slot);
        void* theMemory = ::operator new[](theBytes, std::align_val_t{kHugePage});
        if (theBytes >= 2 * kHugePage) (void)::madvise(theMemory, theBytes, MADV_HUGEPAGE);
        Slot* theSlots = static_cast<Slot*>(theMemory);
        std::uninitialized_value_construct_n(theSlots, inSize);
        return std::unique_ptr<Slot[], Release>(theSlots);
    }
    void grow(std::size_t inSize) {
        std::unique_ptr<Slot[], Release> theOld = std::move(itsSlots);
        const std::size_t theOldSize = theOld ? itsMask + 1 : 0;
        itsSlots = makeSlots(inSize);
        itsMask = inSize - 1;
        for (std::size_t i = 0; i < theOldSize; ++i)
            if (!(theOld[i].itsValue == Value{})) place(theOld[i]);
    }

    std::unique_ptr<Slot[], Release> itsSlots;
    std::size_t itsMask = 0;
    // The values held, and the slots they take.
    std::size_t itsCount = 0;
    std::size_t itsUsed = 0;
    // The values behind the first of their hash, each ring's links in the order of insertion;
    // the free links chained from itsFreeLinks (index + 1).
    std::vector<Link> itsLinks;
    std::uint32_t itsFreeLinks = 0;
};

// The same in four shards picked by the hash, each with slots of its own: four threads fill the
// index of a large zone at once, one shard each.
template <typename Value>
class qvShardedHashSlots {
public:
    static constexpr unsigned kShards = 4;
    // The hash's top bits after the multiply; the slot within a shard comes from lower ones.
    static unsigned shardOf(std::uint32_t inHash) {
        return static_cast<unsigned>((static_cast<std::uint64_t>(inHash) * 0x9E3779B97F4A7C15ull) >> 62);
    }

    qvHashSlots<Value>& shard(unsigned inShard) { return itsShards[inShard]; }
    std::size_t size() const {
        std::size_t theSize = 0;
        for (const qvHashSlots<Value>& theShard : itsShards) theSize += theShard.size();
        return theSize;
    }
    void clear() {
        for (qvHashSlots<Value>& theShard : itsShards) theShard.clear();
    }
    void insert(std::uint32_t inHash, Value inValue) { itsShards[shardOf(inHash)].insert(inHash, inValue); }
    template <typename Test>
    Value find(std::uint32_t inHash, Test&& inTest) const {
        return itsShards[shardOf(inHash)].find(inHash, std::forward<Test>(inTest));
    }
    bool erase(std::uint32_t inHash, Value inValue) { return itsShards[shardOf(inHash)].erase(inHash, inValue); }

private:
    qvHashSlots<Value> itsShards[kShards];
};
