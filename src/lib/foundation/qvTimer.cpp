#include "foundation/qvTimer.h"

#include <cmath>
#include <ctime>

qvTimer::qvTimer(int inKind) {
    if (inKind == 1) {
        start();
    }
}

void qvTimer::now(std::int64_t& outSeconds, std::int64_t& outMicroseconds) {
    timespec theNow{};
    clock_gettime(CLOCK_MONOTONIC, &theNow);
    outSeconds = theNow.tv_sec;
    outMicroseconds = theNow.tv_nsec / 1000;
    // Both zero means "clear"; the monotonic clock starts at boot, but never let a reading
    // look like a cleared timer.
    if (outSeconds == 0 && outMicroseconds == 0) {
        outMicroseconds = 1;
    }
}

void qvTimer::start() {
    now(itsSeconds, itsMicroseconds);
}

double qvTimer::durationBetween(std::int64_t inStartSeconds, std::int64_t inStartMicroseconds,
                                std::int64_t inEndSeconds, std::int64_t inEndMicroseconds) {
    double theDuration = static_cast<double>(inEndMicroseconds - inStartMicroseconds) / 1000.0 +
                         static_cast<double>(inEndSeconds - inStartSeconds) * 1000.0 + 0.5;
    return std::trunc(theDuration);
}

std::uint32_t qvTimer::saturate(double inMilliseconds) {
    if (inMilliseconds >= static_cast<double>(kNoLimit)) {
        return kNoLimit;
    }
    if (inMilliseconds <= -9.2e18) {
        return 0;
    }
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(inMilliseconds));
}

std::uint32_t qvTimer::elapsed() const {
    if (isClear()) {
        return kNoLimit;
    }
    std::int64_t theSeconds = 0;
    std::int64_t theMicroseconds = 0;
    now(theSeconds, theMicroseconds);
    return saturate(durationBetween(itsSeconds, itsMicroseconds, theSeconds, theMicroseconds));
}

std::uint32_t qvTimer::remaining(std::uint32_t inTimeout) const {
    if (inTimeout == kNoLimit) {
        return kNoLimit;
    }
    std::uint32_t theElapsed = elapsed();
    if (theElapsed == kNoLimit || theElapsed >= inTimeout) {
        return 0;
    }
    return inTimeout - theElapsed;
}

// A clear start lies before every started one, infinitely long ago; the monotonic clock
// itself may not be old enough to show that.
std::uint32_t qvTimer::difference(const qvTimer& inOther) const {
    if (isClear() != inOther.isClear()) return isClear() ? kNoLimit : 0;
    return saturate(durationBetween(itsSeconds, itsMicroseconds, inOther.itsSeconds, inOther.itsMicroseconds));
}

std::int32_t qvTimer::compare(const qvTimer& inOther) const {
    if (isClear() != inOther.isClear()) return isClear() ? 2147483647 : -2147483647 - 1;
    double theDuration = durationBetween(itsSeconds, itsMicroseconds, inOther.itsSeconds, inOther.itsMicroseconds);
    if (theDuration >= 2147483647.0) {
        return 2147483647;
    }
    if (theDuration <= -2147483648.0) {
        return -2147483647 - 1;
    }
    return static_cast<std::int32_t>(theDuration);
}

bool qvTimer::operator<(const qvTimer& inOther) const {
    if (itsSeconds != inOther.itsSeconds) {
        return itsSeconds < inOther.itsSeconds;
    }
    return itsMicroseconds < inOther.itsMicroseconds;
}

std::uint32_t qvTimer::getTickCount() {
    std::int64_t theSeconds = 0;
    std::int64_t theMicroseconds = 0;
    now(theSeconds, theMicroseconds);
    double theTicks = static_cast<double>(theSeconds % 4294966) * 1000.0 +
                      static_cast<double>(theMicroseconds) / 1000.0 + 0.5;
    return static_cast<std::uint32_t>(theTicks);
}
