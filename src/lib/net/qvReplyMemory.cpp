#include "net/qvReplyMemory.h"

#include <array>

#include <malloc.h>

namespace {

constexpr std::int64_t kReleaseAfterBytes = 16ll * 1024 * 1024;
constexpr std::uint32_t kReleaseAfterCommands = 2000;
constexpr int kMapThreshold = 1024 * 1024;

// The most the process's account has held since memory was last given back, and the commands
// ended since then.
std::atomic<std::int64_t> gPeakSinceRelease{0};
std::atomic<std::uint32_t> gEndedSinceRelease{0};
std::atomic<bool> gReleasing{false};

// One entry per command type: 512 KiB of zeroes, of which only the pages of the types in use
// are ever touched.
std::array<std::atomic<std::uint64_t>, 65536> gExpected{};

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
    const std::int64_t theHeld = itsHeld.load(std::memory_order_relaxed);
    return theHeld > 0 ? static_cast<std::uint64_t>(theHeld) : 0;
}

qvReplyAccount& qvReplyAccount::process() {
    // Never destroyed: a reply freed while the process exits still finds it.
    static qvReplyAccount* theAccount = new qvReplyAccount;
    return *theAccount;
}

std::uint64_t qvReplyAccount::expectedBytes(std::uint16_t inType) {
    const std::uint64_t theExpected = gExpected[inType].load(std::memory_order_relaxed);
    return theExpected != 0 ? theExpected : kUnknownBytes;
}

void qvReplyAccount::recordReply(std::uint16_t inType, std::uint64_t inBytes) {
    // A large reply is expected again until about twenty smaller ones have followed it: one small
    // reply must not let a burst of large ones start at once.
    std::atomic<std::uint64_t>& theEntry = gExpected[inType];
    std::uint64_t theOld = theEntry.load(std::memory_order_relaxed);
    std::uint64_t theNew;
    do {
        const std::uint64_t theFaded = theOld - theOld / 8;
        theNew = inBytes > theFaded ? inBytes : theFaded;
        if (theNew == 0) theNew = 1;
    } while (!theEntry.compare_exchange_weak(theOld, theNew, std::memory_order_relaxed));
}

void qvReplyAccount::releaseIfIdle() {
    const std::uint32_t theEnded = gEndedSinceRelease.fetch_add(1, std::memory_order_relaxed) + 1;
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

void qvReplyAccount::tuneAllocator() {
    ::mallopt(M_MMAP_THRESHOLD, kMapThreshold);
}
