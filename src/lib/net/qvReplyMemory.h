#pragma once
// The memory that replies hold from the moment a command starts to build one until its last
// chunk has been sent: counted per connection and for the whole process, so that a connection
// starts its next command only while there is room (qvNetObjectHandler::admitReply). A reply's
// size is known only once it is built, so a command that starts reserves what the last replies
// of its kind took; its writer's growth uses the reservation up first and is counted beyond it.

#include <atomic>
#include <cstdint>

class qvReplyAccount {
public:
    // Bytes counted here are counted in the parent too (the process's account).
    explicit qvReplyAccount(qvReplyAccount* inParent = nullptr) : itsParent(inParent) {}
    qvReplyAccount(const qvReplyAccount&) = delete;
    qvReplyAccount& operator=(const qvReplyAccount&) = delete;

    void add(std::int64_t inBytes);
    std::uint64_t held() const;

    // The account of every connection of the process together.
    static qvReplyAccount& process();

    // What a reply of this command type is expected to take: the recent largest, fading as
    // smaller ones follow; kUnknownBytes while none has been built.
    static std::uint64_t expectedBytes(std::uint16_t inType);
    // Until the first reply of a kind shows its size: a burst of a new kind of large command
    // starts bound / kUnknownBytes commands at once (then their real growth counts).
    static constexpr std::uint64_t kUnknownBytes = 4ull * 1024 * 1024;
    static void recordReply(std::uint16_t inType, std::uint64_t inBytes);

    // Called as a connection's commands end: once no reply is held anywhere after many bytes
    // were, or after many commands, the allocator's free memory goes back to the system (freed
    // memory stays in the allocator's arenas, one per thread that allocated, otherwise).
    static void releaseIfIdle();
    // Fixes the allocator's threshold for mapping large blocks of their own, so that a large
    // reply's buffer is given back when it is freed instead of lifting the threshold and staying
    // in a heap. Once at start-up.
    static void tuneAllocator();

private:
    std::atomic<std::int64_t> itsHeld{0};
    qvReplyAccount* itsParent;
};
