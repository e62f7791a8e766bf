#pragma once
// The memory that commands hold from the moment one starts until the last chunk of its reply has
// been sent: while it runs, all it makes the heap hold (its working set and its reply, measured
// by a qvWorkMeter on its threads), then its reply. Counted per connection and for the whole
// process, so that a connection starts its next command only while there is room
// (qvNetObjectHandler::admitReply). What a command holds is known only once it has run, so one
// that starts reserves what the last run of the same request took, or else the most a command of
// its type took lately; its real growth uses the reservation up first and is counted beyond it.
// A type that has never run has no such figure: one command of such a type starts at a time in
// the process (for a second at most), and its size is then known.
//
// Small commands have a lane of the process's room that large ones cannot take (smallLane): a
// large command that grows past its forecast, or large replies that a peer does not read, hold up
// only the large ones. A command admitted as small is counted in the lane at most at a small one's
// size (qvReplyCharge): what it grows to beyond that counts with the large ones.

#include "foundation/qvAllocationMeter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class qvReplyAccount {
public:
    // Bytes counted here are counted in the parent too (the process's account). An account with
    // a part holds what the part holds besides its own: the part is counted apart so that what
    // is added to it writes one shared word, not two.
    explicit qvReplyAccount(qvReplyAccount* inParent = nullptr, qvReplyAccount* inPart = nullptr)
        : itsParent(inParent), itsPart(inPart) {}
    qvReplyAccount(const qvReplyAccount&) = delete;
    qvReplyAccount& operator=(const qvReplyAccount&) = delete;

    void add(std::int64_t inBytes);
    std::uint64_t held() const;

    // The account of every connection of the process together.
    static qvReplyAccount& process();
    // The part of it that the commands admitted as small hold, of every connection: a part of
    // the process's account, counted apart.
    static qvReplyAccount& smallLane();

    // What a command is expected to hold, for its request (its type and the digest of its
    // request's bytes): what the last runs of that very request held, fading as smaller ones
    // follow; else the same of its type. Not known for a type that never ran; kUnknownBytes is
    // reserved then.
    struct Expectation {
        std::uint64_t itsBytes;
        bool itsKnown;
    };
    static Expectation expected(std::uint16_t inType, std::uint64_t inDigest);
    static constexpr std::uint64_t kUnknownBytes = 4ull * 1024 * 1024;
    static void recordWork(std::uint16_t inType, std::uint64_t inDigest, std::uint64_t inBytes);
    // The digest of a request: its type, its length and its first bytes.
    static std::uint64_t digest(std::uint16_t inType, const std::uint8_t* inBytes, std::size_t inLength);
    // The one command at a time whose type never ran: the turn's token when the caller took it,
    // else 0. A turn held for kUnknownTurnMs passes on to the next such command, so that commands
    // that wait for one another never wait for ever.
    static constexpr std::int64_t kUnknownTurnMs = 1000;
    static std::int64_t claimUnknownTurn();
    static void releaseUnknownTurn(std::int64_t inToken);

    // Called as a connection's commands end: once no reply is held anywhere after many bytes
    // were, or after many commands, the allocator's free memory goes back to the system (freed
    // memory stays in the allocator's arenas, one per thread that allocated, otherwise).
    static void releaseIfIdle();
    // After a command whose working set was large: the heap it left free goes back to the system
    // at once (it would stay in the arena of the thread that ran it otherwise, and the next
    // large command may run on another).
    static void releaseAfterLargeWork(std::uint64_t inWorkingBytes);
    // Fixes the allocator's threshold for mapping large blocks of their own, so that a large
    // reply's buffer is given back when it is freed instead of lifting the threshold and staying
    // in a heap, and the number of its arenas, whatever the cores and GLIBC_TUNABLES say. Once at
    // start-up, before any other thread: the allocator fixes the number once a second thread
    // allocates.
    static void tuneAllocator();

private:
    std::atomic<std::int64_t> itsHeld{0};
    qvReplyAccount* itsParent;
    qvReplyAccount* itsPart;
};

// Where a command's charge goes: all of it to itsAccount, or, with an overflow account, no more
// than itsCap there and the rest to itsOverflow.
struct qvReplyCharge {
    std::shared_ptr<qvReplyAccount> itsAccount;
    std::shared_ptr<qvReplyAccount> itsOverflow;
    std::uint64_t itsCap = UINT64_MAX;
};

// Measures a running command on the threads that do its work (qvAllocationMeter) and keeps its
// charge in the accounts at the larger of its reservation and its peak.
class qvWorkMeter : public qvAllocationMeter {
public:
    // Charges the reservation; the growth beyond it is charged as it comes.
    void start(qvReplyCharge&& inCharge, std::uint64_t inReservation);
    // Takes the charge off again but for the command's reply of inReplyBytes, which stays
    // charged in the account returned: the overflow's for one past the cap. In one step, so that
    // a command's end writes the shared accounts once.
    std::shared_ptr<qvReplyAccount> finish(std::uint64_t inReplyBytes);

protected:
    void onGrowth(std::int64_t inPeak) noexcept override;

private:
    // Moves the charge from inFrom to inTo bytes, each account its part.
    void charge(std::int64_t inFrom, std::int64_t inTo) noexcept;

    std::shared_ptr<qvReplyAccount> itsAccount;
    std::shared_ptr<qvReplyAccount> itsOverflow;
    std::int64_t itsCap = INT64_MAX;
    std::atomic<std::int64_t> itsCharged{0};
};
