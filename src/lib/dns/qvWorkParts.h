#pragma once
// Work on a large zone split into parts that run at once: part 0 on the calling thread, the
// others on threads of their own. Hashing and filing the records of a zone of millions of records
// waits on memory more than it computes, and a few threads wait in parallel.

#include "foundation/qvAllocationMeter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace qvWorkParts {

// From this many records on, work is split; into at most this many parts.
inline constexpr std::size_t kThreadedFrom = 65536;
inline constexpr unsigned kMostParts = 4;

// The parts for inCount records.
inline unsigned partsFor(std::size_t inCount) {
    return inCount < kThreadedFrom ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, kMostParts);
}

// Calls inWork(p) for every p below inParts and returns when all are done. Where no thread is to
// be had, the caller does that part too. The first exception a part threw is thrown again once
// every part ended.
template <typename Work>
void run(unsigned inParts, const Work& inWork) {
    std::vector<std::exception_ptr> theFailures(inParts);
    // What the helpers hold is the caller's work.
    qvAllocationMeter* const theMeter = qvAllocationMeter::ofThisThread();
    const auto part = [&](unsigned p) noexcept {
        const qvAllocationMeter::Scope theMeasure(theMeter);
        try {
            inWork(p);
        } catch (...) {
            theFailures[p] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> theHelpers;
        theHelpers.reserve(inParts);
        for (unsigned p = 1; p < inParts; ++p) {
            try {
                theHelpers.emplace_back(part, p);
            } catch (const std::system_error&) {
                part(p);
            } catch (const std::bad_alloc&) {
                part(p);
            }
        }
        part(0);
    }
    for (const std::exception_ptr& theFailure : theFailures)
        if (theFailure) std::rethrow_exception(theFailure);
}

}  // namespace qvWorkParts

namespace qvWorkParts {

// Files the items 0 to inCount-1 of a large index kept in shards by hash. inHashOf(i, hash) tells
// whether item i is filed and under which hash; inShardOf(hash) picks its shard among inShards.
// Then each shard, on one thread, gets inReserve(shard, count) once and inFile(shard, i, hash) for
// its items in ascending order, in batches whose slots inPrefetch(shard, hash) asked for ahead.
// The hashes are made on up to four threads by ranges of items, the shards filed on as many.
template <typename HashOf, typename ShardOf, typename Reserve, typename Prefetch, typename File>
void fileInShards(std::size_t inCount, unsigned inShards, HashOf&& inHashOf, ShardOf&& inShardOf,
                  Reserve&& inReserve, Prefetch&& inPrefetch, File&& inFile) {
    constexpr unsigned char kNone = 255;
    const unsigned theParts = partsFor(inCount);
    std::vector<std::uint32_t> theHashes(inCount);
    std::vector<unsigned char> theShards(inCount);
    std::vector<std::vector<std::size_t>> theCounts(theParts, std::vector<std::size_t>(inShards));
    run(theParts, [&](unsigned p) {
        for (std::size_t i = inCount * p / theParts; i < inCount * (p + 1) / theParts; ++i) {
            std::uint32_t theHash = 0;
            if (!inHashOf(i, theHash)) {
                theShards[i] = kNone;
                continue;
            }
            const unsigned theShard = inShardOf(theHash);
            theHashes[i] = theHash;
            theShards[i] = static_cast<unsigned char>(theShard);
            ++theCounts[p][theShard];
        }
    });
    run(std::min(theParts, inShards), [&](unsigned p) {
        constexpr std::size_t kBatch = 32;
        std::size_t theBatch[kBatch];
        for (unsigned s = p; s < inShards; s += std::min(theParts, inShards)) {
            std::size_t theTotal = 0;
            for (const std::vector<std::size_t>& theCount : theCounts) theTotal += theCount[s];
            inReserve(s, theTotal);
            std::size_t theHeld = 0;
            const auto fileHeld = [&] {
                for (std::size_t k = 0; k < theHeld; ++k) inFile(s, theBatch[k], theHashes[theBatch[k]]);
                theHeld = 0;
            };
            for (std::size_t i = 0; i < inCount; ++i) {
                if (theShards[i] != s) continue;
                inPrefetch(s, theHashes[i]);
                theBatch[theHeld++] = i;
                if (theHeld == kBatch) fileHeld();
            }
            fileHeld();
        }
    });
}

}  // namespace qvWorkParts
