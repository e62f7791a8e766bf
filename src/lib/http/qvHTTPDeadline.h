#pragma once
// One limit for a whole HTTP request, from the connection set-up to the last byte of the reply,
// for both HTTP paths: a server that accepts and never answers, or answers a byte at a time,
// cannot hold a command longer than the daemon's preference allows.

#include <chrono>
#include <cstdint>

namespace qv::http {

// Milliseconds; room for the largest legitimate exchange (a whole zone or account read in one
// reply over a slow link).
constexpr const char* kRequestTimeoutPreference = "HTTPRequestTimeout";
constexpr std::int32_t kDefaultRequestTimeout = 180000;
constexpr std::int32_t kMinRequestTimeout = 1000;
constexpr std::int32_t kMaxRequestTimeout = 86400000;

// The preference of the running daemon, read anew each time (so a changed file applies to the
// next request); the default without a daemon or a readable file.
std::int32_t requestTimeout();

class Deadline {
public:
    // Starts now.
    explicit Deadline(std::int32_t inMilliseconds);

    std::int32_t limit() const { return itsLimit; }
    bool passed() const { return remaining() == 0; }
    // Milliseconds left, 0 once passed.
    std::int32_t remaining() const;
    // A wait of inTimeout ms (-1 without limit) cut to what is left.
    std::int32_t bound(std::int32_t inTimeout) const;
    std::chrono::steady_clock::time_point end() const { return itsEnd; }

private:
    std::int32_t itsLimit;
    std::chrono::steady_clock::time_point itsEnd;
};

}  // namespace qv::http
