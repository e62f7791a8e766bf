#include "foundation/qvAllocationMeter.h"

qvAllocationMeter* qvAllocationMeter::ofThisThread() noexcept { return qvAllocationCount::tMeter; }

qvAllocationMeter::Scope::Scope(qvAllocationMeter* inMeter) noexcept : itsPrevious(qvAllocationCount::tMeter) {
    qvAllocationCount::tMeter = inMeter;
}

qvAllocationMeter::Scope::~Scope() { qvAllocationCount::tMeter = itsPrevious; }

void qvAllocationMeter::raisePeak(std::int64_t inLive) noexcept {
    std::int64_t thePeak = itsPeak.load(std::memory_order_relaxed);
    while (inLive > thePeak && !itsPeak.compare_exchange_weak(thePeak, inLive, std::memory_order_relaxed)) {
    }
    if (inLive <= thePeak) return;
    std::int64_t theReported = itsReported.load(std::memory_order_relaxed);
    while (inLive - theReported >= kReportStep) {
        if (itsReported.compare_exchange_weak(theReported, inLive, std::memory_order_relaxed)) {
            onGrowth(inLive);
            return;
        }
    }
}
