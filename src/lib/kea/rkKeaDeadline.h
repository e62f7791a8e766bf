#pragma once
// One deadline for a whole exchange with a Kea peer: connection, TLS, sending and every read.
//
// The endpoints bound each wait on its own, so a peer that answers a byte at a time, or an agent
// waiting for a kea-dhcp4 that stopped, could hold a request far past its limit, and with it
// the delegate's mutex. Every wait of the endpoints ends when their stop event is set: the event
// of a deadline is set when it passes, by one thread of the process that watches them all, so
// whatever wait the exchange is in at that moment ends at once.

#include "runtime/qvEvent.h"

#include <chrono>
#include <cstdint>

namespace kea::control {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // Starts now.
    explicit Deadline(std::int32_t inMilliseconds);
    // After this the watcher never touches the event again.
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // The stop event for the exchange's endpoints.
    qvSingleEvent* event() { return &itsEvent; }
    // By the clock as well: a wait that ended by its own time-out at the same moment may be
    // looked at before the watcher has come round to setting the event.
    bool expired() const { return itsEvent.isSet() || Clock::now() >= itsEnd; }
    std::int32_t milliseconds() const { return itsMilliseconds; }

private:
    std::int32_t itsMilliseconds;
    Clock::time_point itsEnd;
    qvSingleEvent itsEvent;
};

}  // namespace kea::control
