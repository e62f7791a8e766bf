#pragma once
// What a piece of work holds of the heap while it runs: the global operator new and delete of
// the programs (qvAllocationCount.cpp) count the usable size of every block they hand out or take
// back into the meter of the calling thread, when it has one. A command's thread installs its
// meter for the time of its work, and the helper threads it starts install the same one, so that
// what it holds is known on every road, whatever the road keeps and on whichever of them.
//
// Blocks freed by a metered thread that were allocated elsewhere count against the meter, and
// blocks it allocated and another thread frees later are not taken off: the peak is what the work
// itself made the heap hold, its result included.

#include <atomic>
#include <cstdint>

class qvAllocationMeter {
public:
    // Growth is reported (onGrowth) in steps of this size, so that the count itself stays one
    // atomic add per block.
    static constexpr std::int64_t kReportStep = 1ll << 20;

    qvAllocationMeter() = default;
    qvAllocationMeter(const qvAllocationMeter&) = delete;
    qvAllocationMeter& operator=(const qvAllocationMeter&) = delete;
    virtual ~qvAllocationMeter() = default;

    // Bytes allocated less bytes freed on the metered threads since the meter was made, and the
    // most that has been.
    std::int64_t live() const { return itsLive.load(std::memory_order_relaxed); }
    std::int64_t peak() const { return itsPeak.load(std::memory_order_relaxed); }

    // The meter of the calling thread (null for none).
    static qvAllocationMeter* ofThisThread() noexcept;

    // Installs a meter on the calling thread for the scope's life (null for none).
    class Scope {
    public:
        explicit Scope(qvAllocationMeter* inMeter) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        qvAllocationMeter* itsPrevious;
    };

    // From the allocation functions only.
    void count(std::int64_t inBytes) noexcept {
        const std::int64_t theLive = itsLive.fetch_add(inBytes, std::memory_order_relaxed) + inBytes;
        if (inBytes > 0 && theLive > itsPeak.load(std::memory_order_relaxed)) raisePeak(theLive);
    }

protected:
    // Called on a metered thread, inside an allocation, each time the peak has grown by a step
    // since the last call: it must not allocate, lock or throw.
    virtual void onGrowth(std::int64_t /*inPeak*/) noexcept {}

private:
    void raisePeak(std::int64_t inLive) noexcept;

    std::atomic<std::int64_t> itsLive{0};
    std::atomic<std::int64_t> itsPeak{0};
    std::atomic<std::int64_t> itsReported{0};
};

namespace qvAllocationCount {
// The meter of this thread; read by every allocation, hence constant-initialised.
inline thread_local qvAllocationMeter* tMeter = nullptr;
}  // namespace qvAllocationCount
