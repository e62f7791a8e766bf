#include "net/qvReplyMemory.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include <malloc.h>

namespace {

constexpr std::int64_t kReleaseAfterBytes = 16ll * 1024 * 1024;
constexpr std::uint32_t kReleaseAfterCommands = 2000;
constexpr int kMapThreshold = 1024 * 1024;
// The allocator makes an arena whenever a thread allocates while the others are in use, up to
// eight for each core, and keeps each for good: an arena keeps the top of its heap and its pieces
// of free pages resident once its commands have ended, which no trim gives back. With a thread
// for each command in flight, what the daemon held idle grew with the cores, and with each round
// that had more commands at once than any before. A thread locks its arena only for the moment of
// one allocation, so a few serve many threads.
constexpr int kMostArenas = 8;

// The shared accounts, each on a cache line of its own: the small commands write one, the large
// ones the other, and every connection's thread writes them.
struct alignas(64) AccountLine {
    AccountLine(qvReplyAccount* inParent, qvReplyAccount* inPart) : itsAccount(inParent, inPart) {}
    qvReplyAccount itsAccount;
};

// The most the process's account, or its small lane, has held since memory was last given back,
// and the commands ended since then, each on a cache line of its own: every command reads the
// peak, and every connection's thread writing the count beside it made all of them fetch the line
// anew.
alignas(64) std::atomic<std::int64_t> gPeakSinceRelease{0};
alignas(64) std::atomic<std::uint32_t> gEndedSinceRelease{0};
alignas(64) std::atomic<bool> gReleasing{false};
// The commands a thread has ended and not yet added to gEndedSinceRelease: it adds them in
// batches, so that the connections' threads do not take the line from one another per command.
constexpr std::uint32_t kEndedBatch = 32;
thread_local std::uint32_t tEndedUncounted = 0;

// One entry per command type: 512 KiB of zeroes, of which only the pages of the types in use
// are ever touched.
std::array<std::atomic<std::uint64_t>, 65536> gExpected{};

// The requests seen lately, by digest, each in one word: the digest's top bits over the size in
// 4 KiB units. Another request on the same slot replaces the entry.
constexpr unsigned kRequestSlots = 4096;
constexpr unsigned kSizeBits = 24;
constexpr std::uint64_t kSizeMask = (1ull << kSizeBits) - 1;
constexpr unsigned kUnitShift = 12;
std::array<std::atomic<std::uint64_t>, kRequestSlots> gRequests{};

constexpr std::size_t kDigestedBytes = 4096;
constexpr std::uint64_t kLargeWorkBytes = 32ull * 1024 * 1024;

// When the holder of the turn took it, in steady milliseconds (0: free).
std::atomic<std::int64_t> gUnknownTurn{0};

// A large figure is expected again until about twenty smaller ones have followed it: one small
// run must not let a burst of large ones start at once.
std::uint64_t faded(std::uint64_t inOld, std::uint64_t inNew) {
    const std::uint64_t theFaded = inOld - inOld / 8;
    const std::uint64_t theResult = inNew > theFaded ? inNew : theFaded;
    return theResult != 0 ? theResult : 1;
}

}  // namespace

void qvReplyAccount::add(std::int64_t inBytes) {
    if (inBytes == 0) return;
    const std::int64_t theHeld = itsHeld.fetch_add(inBytes, std::memory_order_relaxed) + inBytes;
    if (itsParent) {
        itsParent->add(inBytes);
        return;
    }
    std::int64_t thePeak = gPeakSinceRelease.load(std::memory_order_relaxed);
    while (theHeld > thePeak &&
           !gPeakSinceRelease.compare_exchange_weak(thePeak, theHeld, std::memory_order_relaxed)) {
    }
}

std::uint64_t qvReplyAccount::held() const {
    std::int64_t theHeld = itsHeld.load(std::memory_order_relaxed);
    if (itsPart) theHeld += itsPart->itsHeld.load(std::memory_order_relaxed);
    return theHeld > 0 ? static_cast<std::uint64_t>(theHeld) : 0;
}

qvReplyAccount& qvReplyAccount::process() {
    // Never destroyed: a reply freed while the process exits still finds it.
    static AccountLine* theLine = new AccountLine{nullptr, &smallLane()};
    return theLine->itsAccount;
}

qvReplyAccount& qvReplyAccount::smallLane() {
    static AccountLine* theLine = new AccountLine{nullptr, nullptr};
    return theLine->itsAccount;
}

qvReplyAccount::Expectation qvReplyAccount::expected(std::uint16_t inType, std::uint64_t inDigest) {
    const std::uint64_t theEntry = gRequests[inDigest % kRequestSlots].load(std::memory_order_relaxed);
    if (theEntry != 0 && (theEntry >> kSizeBits) == (inDigest >> kSizeBits))
        return {(theEntry & kSizeMask) << kUnitShift, true};
    const std::uint64_t theExpected = gExpected[inType].load(std::memory_order_relaxed);
    if (theExpected != 0) return {theExpected, true};
    return {kUnknownBytes, false};
}

void qvReplyAccount::recordWork(std::uint16_t inType, std::uint64_t inDigest, std::uint64_t inBytes) {
    // Written only when the figure changes: commands of one type and size in a row, on many
    // connections at once, would otherwise take the word from one another each time.
    std::atomic<std::uint64_t>& theType = gExpected[inType];
    std::uint64_t theOld = theType.load(std::memory_order_relaxed);
    while (faded(theOld, inBytes) != theOld &&
           !theType.compare_exchange_weak(theOld, faded(theOld, inBytes), std::memory_order_relaxed)) {
    }
    std::atomic<std::uint64_t>& theSlot = gRequests[inDigest % kRequestSlots];
    const std::uint64_t theTag = inDigest >> kSizeBits;
    // In whole units, rounded up, and never zero: an entry of zero is a free slot.
    const std::uint64_t theUnits = std::min<std::uint64_t>(kSizeMask, (inBytes >> kUnitShift) + 1);
    std::uint64_t theEntry = theSlot.load(std::memory_order_relaxed);
    std::uint64_t theNew;
    do {
        const std::uint64_t theOldUnits = (theEntry >> kSizeBits) == theTag ? theEntry & kSizeMask : 0;
        theNew = (theTag << kSizeBits) | std::min(kSizeMask, faded(theOldUnits, theUnits));
    } while (theNew != theEntry && !theSlot.compare_exchange_weak(theEntry, theNew, std::memory_order_relaxed));
}

std::uint64_t qvReplyAccount::digest(std::uint16_t inType, const std::uint8_t* inBytes, std::size_t inLength) {
    // FNV-1a: the few kilobytes that name what a request asks for (a server, a zone, options).
    std::uint64_t theHash = 14695981039346656037ull;
    const auto mix = [&theHash](std::uint64_t inByte) {
        theHash ^= inByte;
        theHash *= 1099511628211ull;
    };
    mix(inType & 0xff);
    mix(inType >> 8);
    for (int i = 0; i < 64; i += 8) mix((inLength >> i) & 0xff);
    const std::size_t theCount = std::min(inLength, kDigestedBytes);
    for (std::size_t i = 0; i < theCount; ++i) mix(inBytes[i]);
    return theHash;
}

std::int64_t qvReplyAccount::claimUnknownTurn() {
    const std::int64_t theNow =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count() + 1;
    std::int64_t theHolder = gUnknownTurn.load(std::memory_order_relaxed);
    if (theHolder != 0 && theNow - theHolder < kUnknownTurnMs) return 0;
    return gUnknownTurn.compare_exchange_strong(theHolder, theNow, std::memory_order_acq_rel) ? theNow : 0;
}

void qvReplyAccount::releaseUnknownTurn(std::int64_t inToken) {
    // A turn passed on to another command is that one's.
    gUnknownTurn.compare_exchange_strong(inToken, 0, std::memory_order_acq_rel);
}

void qvReplyAccount::releaseIfIdle() {
    const std::uint32_t theEnded = ++tEndedUncounted < kEndedBatch
                                       ? gEndedSinceRelease.load(std::memory_order_relaxed) + tEndedUncounted
                                       : gEndedSinceRelease.fetch_add(std::exchange(tEndedUncounted, 0),
                                                                      std::memory_order_relaxed) + kEndedBatch;
    if (process().held() != 0) return;
    if (gPeakSinceRelease.load(std::memory_order_relaxed) < kReleaseAfterBytes && theEnded < kReleaseAfterCommands)
        return;
    // One thread at a time: the others go on serving.
    if (gReleasing.exchange(true, std::memory_order_acquire)) return;
    gPeakSinceRelease.store(0, std::memory_order_relaxed);
    gEndedSinceRelease.store(0, std::memory_order_relaxed);
    ::malloc_trim(0);
    gReleasing.store(false, std::memory_order_release);
}

void qvReplyAccount::releaseAfterLargeWork(std::uint64_t inWorkingBytes) {
    if (inWorkingBytes < kLargeWorkBytes) return;
    if (gReleasing.exchange(true, std::memory_order_acquire)) return;
    ::malloc_trim(0);
    gReleasing.store(false, std::memory_order_release);
}

void qvReplyAccount::tuneAllocator() {
    ::mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    ::mallopt(M_ARENA_MAX, kMostArenas);
}

void qvWorkMeter::start(qvReplyCharge&& inCharge, std::uint64_t inReservation) {
    itsAccount = std::move(inCharge.itsAccount);
    itsOverflow = std::move(inCharge.itsOverflow);
    itsCap = itsOverflow ? static_cast<std::int64_t>(std::min<std::uint64_t>(inCharge.itsCap, INT64_MAX)) : INT64_MAX;
    const auto theReservation = static_cast<std::int64_t>(inReservation);
    itsCharged.store(theReservation, std::memory_order_relaxed);
    charge(0, theReservation);
}

std::shared_ptr<qvReplyAccount> qvWorkMeter::finish(std::uint64_t inReplyBytes) {
    const std::int64_t theCharged = itsCharged.exchange(0, std::memory_order_relaxed);
    const auto theReply = static_cast<std::int64_t>(std::min<std::uint64_t>(inReplyBytes, INT64_MAX));
    std::shared_ptr<qvReplyAccount> theAccount = std::move(itsAccount);
    std::shared_ptr<qvReplyAccount> theOverflow = std::move(itsOverflow);
    // What the charge holds in each account now.
    const std::int64_t theHere = std::min(theCharged, itsCap);
    const std::int64_t theThere = theCharged - theHere;
    if (theOverflow && theReply > itsCap) {
        if (theAccount) theAccount->add(-theHere);
        theOverflow->add(theReply - theThere);
        return theOverflow;
    }
    if (theAccount) theAccount->add(theReply - theHere);
    if (theOverflow) theOverflow->add(-theThere);
    return theAccount;
}

void qvWorkMeter::charge(std::int64_t inFrom, std::int64_t inTo) noexcept {
    const std::int64_t theHere = std::min(inTo, itsCap) - std::min(inFrom, itsCap);
    if (itsAccount) itsAccount->add(theHere);
    if (itsOverflow) itsOverflow->add(inTo - inFrom - theHere);
}

void qvWorkMeter::onGrowth(std::int64_t inPeak) noexcept {
    std::int64_t theCharged = itsCharged.load(std::memory_order_relaxed);
    while (inPeak > theCharged && !itsCharged.compare_exchange_weak(theCharged, inPeak, std::memory_order_relaxed)) {
    }
    if (inPeak > theCharged) charge(theCharged, inPeak);
}
