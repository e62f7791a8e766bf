#pragma once
// A millisecond stopwatch. Time-outs are unsigned 32-bit millisecond counts in which
// kNoLimit means waiting without limit; the arithmetic saturates there, so a cleared or
// very old start reads as infinitely long ago.

#include <cstdint>

class qvTimer {
public:
    static constexpr std::uint32_t kNoLimit = 4294967295u;

    // Kind 1 starts the timer at once; kind 0 leaves it clear.
    explicit qvTimer(int inKind = 1);
    qvTimer(const qvTimer&) = default;
    qvTimer& operator=(const qvTimer&) = default;
    virtual ~qvTimer() = default;

    void start();
    void clear() { itsSeconds = 0; itsMicroseconds = 0; }
    bool isClear() const { return itsSeconds == 0 && itsMicroseconds == 0; }

    // Milliseconds since the start, kNoLimit when that is kNoLimit or more (or the timer is clear).
    std::uint32_t elapsed() const;
    // What is left of inTimeout; kNoLimit stays kNoLimit, a passed time-out gives 0.
    std::uint32_t remaining(std::uint32_t inTimeout) const;
    // Milliseconds from this start to the other's, saturated like elapsed(). A clear timer
    // counts as started infinitely long ago: kNoLimit from it to a started one, 0 the other way.
    std::uint32_t difference(const qvTimer& inOther) const;
    // The same difference signed: positive when the other start is later. Differences beyond
    // the 32-bit range keep their sign (clamped) instead of wrapping.
    std::int32_t compare(const qvTimer& inOther) const;
    bool operator<(const qvTimer& inOther) const;

    // A millisecond counter that starts again at 0 every 4294966 seconds.
    static std::uint32_t getTickCount();

    // The rounded duration in milliseconds between two clock readings (seconds, microseconds).
    static double durationBetween(std::int64_t inStartSeconds, std::int64_t inStartMicroseconds,
                                  std::int64_t inEndSeconds, std::int64_t inEndMicroseconds);

private:
    // The clock is monotonic, so a step of the wall clock neither fires nor starves a time-out.
    static void now(std::int64_t& outSeconds, std::int64_t& outMicroseconds);
    static std::uint32_t saturate(double inMilliseconds);

    std::int64_t itsSeconds = 0;
    std::int64_t itsMicroseconds = 0;
};
