#pragma once
// The abstract byte-stream endpoint that every network exchange passes through. It owns a read
// buffer and a write buffer, counts the bytes that pass, and carries the time-out and the stop
// event that every blocking wait honours. Transports implement the raw transfers (netRead,
// netWrite) and the connection operations; the buffered operations here sit on top of them.
//
// Every operation returns a result code instead of throwing (see the k… constants); the same
// numbers are the codes of the exceptions thrown where a failure travels further.

#include "net/qvEndpointLineIO.h"
#include "foundation/qvIPv6.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

class qvEvent;

class qvNetEndpoint {
public:
    static constexpr std::uint16_t kResultOK = 0;
    static constexpr std::uint16_t kResultStopped = 257;         // the stop event was set while waiting
    static constexpr std::uint16_t kResultTimedOut = 258;        // the time-out passed
    static constexpr std::uint16_t kResultReadBeforeSend = 513;  // a datagram endpoint has not sent yet
    static constexpr std::uint16_t kResultBroken = 514;          // send or receive failed, or the peer closed
    static constexpr std::uint16_t kResultNotOpen = 515;         // not open, or no connection could be made
    static constexpr std::uint16_t kResultFailed = 516;          // an option, a wait, a bind or the framing failed
    static constexpr std::uint16_t kResultNotSupported = 517;    // not offered by this endpoint class
    static constexpr std::uint16_t kResultNotResolved = 518;     // a host name could not be resolved

    // The kind of socket an endpoint class makes.
    static constexpr std::int32_t kKindRaw = 0;
    static constexpr std::int32_t kKindDatagram = 1;
    static constexpr std::int32_t kKindStream = 2;

    // A time-out of -1 waits without limit, 0 does not wait at all.
    static constexpr std::int32_t kNoTimeout = -1;
    static constexpr std::uint32_t kDefaultBufferSize = 10240;

    // The stop event is not owned and may be null.
    qvNetEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout);
    qvNetEndpoint(const qvNetEndpoint&) = delete;
    qvNetEndpoint& operator=(const qvNetEndpoint&) = delete;
    virtual ~qvNetEndpoint();

    virtual std::uint16_t connect(const qvIPv6& inAddress, std::uint16_t inPort) = 0;
    virtual std::uint16_t connectToHost(const char* inHost, std::uint16_t inPort) = 0;
    virtual std::uint16_t connectLocal(const char* inPath);
    virtual std::uint16_t startListen(std::uint16_t inPort, const qvIPv6& inAddress) = 0;
    virtual std::uint16_t startListenLocal(const char* inPath);
    // A new connected endpoint owned by the caller, or null.
    virtual qvNetEndpoint* accept() = 0;
    virtual std::uint16_t close() = 0;

    // Reads exactly inCount bytes; the time-out bounds the whole read, not each piece.
    virtual std::uint16_t readExact(void* outBuffer, std::uint32_t inCount);
    // Reads at most ioLength bytes; ioLength becomes the count delivered.
    virtual std::uint16_t read(void* outBuffer, std::uint32_t& ioLength);
    virtual std::uint16_t write(const void* inData, std::uint32_t inLength);
    virtual std::uint16_t flush();
    // While set, what is written is held back by the transport until a write without it (a
    // stream socket sends with MSG_MORE), so that frames which follow at once leave in full
    // segments instead of one small segment each.
    void setMoreToCome(bool inMore) { itsMoreToCome = inMore; }
    // Sends at once what writes made while more was to come still hold back.
    virtual void pushHeldBack() {}

    virtual bool setRemoteAddress(const qvIPv6& inAddress);
    virtual qvIPv6 getLocalAddress();
    virtual bool isOpen() const = 0;
    // The event is not owned; null waits for the time-out alone.
    virtual bool setStopEvent(qvEvent* inStopEvent);
    virtual std::uint16_t handshakeAsServer();
    // A new, closed endpoint of the same class.
    virtual qvNetEndpoint* newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) = 0;

    // The raw transfers under the buffers.
    virtual std::uint16_t netWrite(const void* inData, std::uint32_t inLength) = 0;
    virtual std::uint16_t netRead(void* outBuffer, std::uint32_t& ioLength) = 0;

    // Growing resizes both arrays; a size that is not larger is only recorded, so 0 makes read
    // and write bypass the buffers. Changed only while both buffers are empty.
    void setBufferSize(std::uint32_t inSize);
    std::uint32_t getBufferSize() const { return itsBufferSize; }

    const qvIPv6& getRemoteAddress() const { return itsRemoteAddress; }
    std::uint16_t getRemotePort() const { return itsRemotePort; }
    void setRemotePort(std::uint16_t inPort) { itsRemotePort = inPort; }
    std::uint16_t getLocalPort() const { return itsLocalPort; }
    void setLocalPort(std::uint16_t inPort) { itsLocalPort = inPort; }
    void setLocalAddress(const qvIPv6& inAddress) { itsLocalAddress = inAddress; }
    std::int32_t getKind() const { return itsKind; }
    std::int32_t getTimeout() const { return itsTimeout; }
    void setTimeout(std::int32_t inTimeout) { itsTimeout = inTimeout; }
    // When a write must be done as a whole however it progresses: the end of an exchange with a
    // deadline of its own. Without one a plain socket ends a write only when it stalls (a long
    // upload that moves is no fault), so a peer that reads a byte at a time could hold it for ever.
    void setWriteDeadline(std::optional<std::chrono::steady_clock::time_point> inEnd) { itsWriteDeadline = inEnd; }
    qvEvent* getStopEvent() const { return itsStopEvent; }
    std::uint32_t getBytesWritten() const { return itsBytesWritten; }
    std::uint32_t getBytesRead() const { return itsBytesRead; }
    // Bytes received but not yet handed out, and bytes waiting for a flush.
    std::uint32_t getReadPending() const { return static_cast<std::uint32_t>(itsReadEnd - itsReadCursor); }
    std::uint32_t getWritePending() const { return static_cast<std::uint32_t>(itsWriteCursor); }

    // Big-endian values and CR LF lines over any endpoint.
    std::uint16_t writeInt16(std::int16_t inValue) { return qvEndpointLineIO::writeInt16(*this, inValue); }
    std::uint16_t writeUInt16(std::uint16_t inValue) { return qvEndpointLineIO::writeUInt16(*this, inValue); }
    std::uint16_t writeInt32(std::int32_t inValue) { return qvEndpointLineIO::writeInt32(*this, inValue); }
    std::uint16_t writeUInt32(std::uint32_t inValue) { return qvEndpointLineIO::writeUInt32(*this, inValue); }
    std::uint16_t readInt16(std::int16_t& outValue) { return qvEndpointLineIO::readInt16(*this, outValue); }
    std::uint16_t readUInt16(std::uint16_t& outValue) { return qvEndpointLineIO::readUInt16(*this, outValue); }
    std::uint16_t readInt32(std::int32_t& outValue) { return qvEndpointLineIO::readInt32(*this, outValue); }
    std::uint16_t readUInt32(std::uint32_t& outValue) { return qvEndpointLineIO::readUInt32(*this, outValue); }
    std::uint16_t writeString(const char* inText, bool inIncludeTerminator) {
        return qvEndpointLineIO::writeString(*this, inText, inIncludeTerminator);
    }
    std::uint16_t writeLine(const char* inText) { return qvEndpointLineIO::writeLine(*this, inText); }
    std::uint16_t readLine(char* outBuffer, std::uint32_t& ioLength, bool& outComplete) {
        return qvEndpointLineIO::readLine(*this, outBuffer, ioLength, outComplete);
    }

protected:
    bool isStopSet() const;

    qvIPv6 itsRemoteAddress;
    std::uint16_t itsRemotePort = 0;
    qvIPv6 itsLocalAddress;
    std::uint16_t itsLocalPort = 0;
    std::int32_t itsKind = kKindRaw;
    std::int32_t itsTimeout;
    std::optional<std::chrono::steady_clock::time_point> itsWriteDeadline;
    qvEvent* itsStopEvent;
    bool itsMoreToCome = false;
    std::uint32_t itsBytesWritten = 0;
    std::uint32_t itsBytesRead = 0;
    std::uint32_t itsBufferSize = kDefaultBufferSize;
    // Cursor and end are offsets into the read buffer; the bytes between them are unread.
    std::vector<std::uint8_t> itsReadBuffer;
    std::size_t itsReadCursor = 0;
    std::size_t itsReadEnd = 0;
    // The bytes before the write cursor are pending.
    std::vector<std::uint8_t> itsWriteBuffer;
    std::size_t itsWriteCursor = 0;
};
