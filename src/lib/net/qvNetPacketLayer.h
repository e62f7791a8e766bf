#pragma once
// Cuts the byte stream of one connection into packets and joins it back. A frame is a lead byte
// ("<" plain, "(" zlib-compressed), the payload length as it travels (32-bit big-endian), the
// payload and a ">" trailer. Reading is a state machine that survives between calls, so a frame
// that arrives over several calls (interrupted by time-outs or the stop event) is delivered whole.
//
// Not locked: only the owning handler's thread reads and writes through a layer.

#include "foundation/qvTimer.h"

#include <cstdint>
#include <memory>
#include <vector>

class qvNetEndpoint;

// The bytes in which a packet is assembled or delivered: 5 bytes of headroom for the lead byte
// and the length, the payload, 1 byte of tailroom for the trailer. A frame is sent from such a
// buffer in place.
class qvNetPacketBuffer {
public:
    static constexpr std::uint32_t kHeadroom = 5;
    static constexpr std::uint32_t kOverhead = 6;

    // Empty; it grows when a payload is delivered into it.
    qvNetPacketBuffer() = default;
    // All bytes zero.
    explicit qvNetPacketBuffer(std::uint32_t inPayloadCapacity);

    // The buffer becomes exactly inPayloadSize + 6 bytes.
    void resize(std::uint32_t inPayloadSize);
    // Makes room for at least inPayloadSize payload bytes; never shrinks.
    void grow(std::uint32_t inPayloadSize);
    // Gives back the memory beyond inPayloadCapacity (contents kept up to it).
    void shrink(std::uint32_t inPayloadCapacity);

    std::uint8_t* payload() { return itsBytes.data() + kHeadroom; }
    const std::uint8_t* payload() const { return itsBytes.data() + kHeadroom; }
    std::uint32_t payloadCapacity() const {
        return itsBytes.size() < kOverhead ? 0 : static_cast<std::uint32_t>(itsBytes.size() - kOverhead);
    }
    std::uint8_t* data() { return itsBytes.data(); }
    const std::uint8_t* data() const { return itsBytes.data(); }
    std::size_t size() const { return itsBytes.size(); }

private:
    std::vector<std::uint8_t> itsBytes;
};

class qvNetPacketLayer {
public:
    static constexpr std::uint8_t kLeadPlain = '<';
    static constexpr std::uint8_t kLeadCompressed = '(';
    static constexpr std::uint8_t kTrailer = '>';
    static constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;
    static constexpr std::uint32_t kInitialReceiveCapacity = 11264;
    // Payloads below this size are never compressed.
    static constexpr std::uint32_t kCompressionThreshold = 1000;
    // Compression is kept only when it saves more than this many percent.
    static constexpr std::uint32_t kMinimumSaving = 25;
    static constexpr int kCompressionLevel = 6;
    static constexpr int kWindowBits = 15;
    // A frame carries one object header (at most 10 bytes) and at most one chunk (30000 bytes);
    // a frame that announces, or inflates to, more than the layer's limit is refused before
    // anything is allocated for it.
    static constexpr std::uint32_t kMaxFrameLength = 30000u + 10u;
    // Keeps the length, its trailer and the framing bytes inside 32 bits.
    static constexpr std::uint32_t kMaxSettable = 0xFFFFFFF0u;

    enum ReadState : int { kIdle = 0, kReadingHeader = 1, kHeaderComplete = 2, kReadingPayload = 3, kBroken = 4 };

    // Takes ownership of the endpoint. A layer without one fails every operation with 516.
    qvNetPacketLayer(qvNetEndpoint* inNetEndpoint, bool inCompressionEnabled);
    qvNetPacketLayer(const qvNetPacketLayer&) = delete;
    qvNetPacketLayer& operator=(const qvNetPacketLayer&) = delete;
    virtual ~qvNetPacketLayer();

    // Sends the inPayloadSize bytes at the buffer's payload; the buffer's framing bytes (and,
    // when compressed, its payload) are overwritten. 0 or the endpoint's result. With
    // inMoreFollows the caller writes a further frame at once: the kernel may hold this one back
    // to fill a segment until a frame without it, or pushHeldBack, sends both.
    std::uint16_t writeFrame(qvNetPacketBuffer& ioBuffer, std::uint32_t inPayloadSize, bool inMoreFollows = false);
    // Sends what frames written with inMoreFollows still hold back.
    void pushHeldBack();
    // Delivers the payload of the next complete frame into outBuffer's payload. 257, 258 and 513
    // keep a partial frame for the next call; 516 and endpoint failures break the layer for good.
    // A compressed payload that is not a valid zlib stream throws qvException 516.
    std::uint16_t readFrame(qvNetPacketBuffer& outBuffer, std::uint32_t& outSize, std::uint32_t inTimeoutMs);
    // Detaches the stop event, so that the last bytes still go out, then closes the endpoint.
    void close();

    qvNetEndpoint* getEndpoint() const { return itsNetEndpoint; }
    // Restarted at the start of every frame sent, and whenever bytes arrive.
    const qvTimer& getSendTimer() const { return itsSendTimer; }
    const qvTimer& getReceiveTimer() const { return itsReceiveTimer; }
    int getReadState() const { return itsReadState; }
    bool isCompressionEnabled() const { return itsCompressionEnabled; }
    std::uint32_t getBytesSavedOnSend() const { return itsBytesSavedOnSend; }
    std::uint32_t getBytesGainedOnReceive() const { return itsBytesGainedOnReceive; }
    std::uint32_t getReceiveCapacity() const { return itsReceiveBuffer.payloadCapacity(); }
    // The largest payload a received frame may announce or inflate to (default kMaxFrameLength).
    void setMaxFrameLength(std::uint32_t inLength) {
        itsMaxFrameLength = inLength < kMaxSettable ? inLength : kMaxSettable;
    }
    std::uint32_t getMaxFrameLength() const { return itsMaxFrameLength; }

private:
    struct Codec;

    // The compressed length, or 0 when compressing does not pay.
    std::uint32_t compressPayload(qvNetPacketBuffer& ioBuffer, std::uint32_t inPayloadSize);
    std::uint16_t deliverFrame(qvNetPacketBuffer& outBuffer, std::uint32_t& outSize);
    std::uint16_t breakLayer();

    int itsReadState = kIdle;
    std::uint32_t itsFrameLength = 0;
    qvNetEndpoint* itsNetEndpoint;
    std::uint32_t itsBytesToRead = 0;
    // An offset rather than a pointer: the receive buffer may move when it grows.
    std::size_t itsReadCursor = 0;
    qvNetPacketBuffer itsReceiveBuffer;
    bool itsFrameCompressed = false;
    qvTimer itsReceiveTimer;
    qvTimer itsSendTimer;
    bool itsCompressionEnabled;
    std::uint32_t itsBytesSavedOnSend = 0;
    std::uint32_t itsBytesGainedOnReceive = 0;
    std::unique_ptr<Codec> itsCodec;
    std::uint32_t itsMaxFrameLength = kMaxFrameLength;
};
