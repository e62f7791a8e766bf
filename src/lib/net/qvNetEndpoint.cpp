#include "net/qvNetEndpoint.h"

#include "runtime/qvEvent.h"
#include "foundation/qvTimer.h"

#include <algorithm>
#include <cstring>

qvNetEndpoint::qvNetEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout)
    : itsTimeout(inTimeout),
      itsStopEvent(inStopEvent),
      itsReadBuffer(kDefaultBufferSize, 0),
      itsWriteBuffer(kDefaultBufferSize, 0) {}

qvNetEndpoint::~qvNetEndpoint() = default;

std::uint16_t qvNetEndpoint::connectLocal(const char*) { return kResultNotSupported; }

std::uint16_t qvNetEndpoint::startListenLocal(const char*) { return kResultNotSupported; }

bool qvNetEndpoint::setRemoteAddress(const qvIPv6&) { return false; }

qvIPv6 qvNetEndpoint::getLocalAddress() { return itsLocalAddress; }

bool qvNetEndpoint::setStopEvent(qvEvent* inStopEvent) {
    itsStopEvent = inStopEvent;
    return true;
}

std::uint16_t qvNetEndpoint::handshakeAsServer() { return kResultNotSupported; }

bool qvNetEndpoint::isStopSet() const { return itsStopEvent && itsStopEvent->isSet(); }

void qvNetEndpoint::setBufferSize(std::uint32_t inSize) {
    if (inSize > itsBufferSize) {
        // Offsets survive the resize; shortening an array that is longer than the new size
        // cannot cut pending bytes because the size only changes while the buffers are empty.
        itsReadBuffer.resize(inSize, 0);
        itsWriteBuffer.resize(inSize, 0);
        itsReadCursor = std::min(itsReadCursor, itsReadBuffer.size());
        itsReadEnd = std::min(itsReadEnd, itsReadBuffer.size());
        itsWriteCursor = std::min(itsWriteCursor, itsWriteBuffer.size());
    }
    itsBufferSize = inSize;
}

std::uint16_t qvNetEndpoint::read(void* outBuffer, std::uint32_t& ioLength) {
    const std::uint32_t theWanted = ioLength;
    ioLength = 0;
    if (itsKind == kKindDatagram && itsBytesWritten == 0) return kResultReadBeforeSend;

    const auto theHandOut = [&]() {
        const std::uint32_t theCount = std::min<std::uint32_t>(getReadPending(), theWanted);
        if (theCount) std::memcpy(outBuffer, itsReadBuffer.data() + itsReadCursor, theCount);
        itsReadCursor += theCount;
        ioLength = theCount;
        return kResultOK;
    };

    if (itsReadCursor < itsReadEnd) return theHandOut();
    itsReadCursor = itsReadEnd = 0;

    if (itsBufferSize / 2 < theWanted) {
        // Large reads go straight to the caller; buffering them would only add a copy.
        std::uint32_t theCount = theWanted;
        const std::uint16_t theResult = netRead(outBuffer, theCount);
        if (theResult != kResultOK) return theResult;
        itsBytesRead += theCount;
        ioLength = theCount;
        return kResultOK;
    }

    std::uint32_t theCount = std::min<std::uint32_t>(itsBufferSize, static_cast<std::uint32_t>(itsReadBuffer.size()));
    const std::uint16_t theResult = netRead(itsReadBuffer.data(), theCount);
    if (theResult != kResultOK) return theResult;
    if (theCount == 0) return kResultOK;
    itsBytesRead += theCount;
    itsReadCursor = 0;
    itsReadEnd = theCount;
    return theHandOut();
}

std::uint16_t qvNetEndpoint::write(const void* inData, std::uint32_t inLength) {
    const std::size_t theFree = itsWriteBuffer.size() - itsWriteCursor;
    const bool theDirect = itsBufferSize / 2 < inLength;
    if (theFree < inLength || theDirect) {
        const std::uint16_t theResult = flush();
        if (theResult != kResultOK) return theResult;
    }
    if (theDirect) {
        const std::uint16_t theResult = netWrite(inData, inLength);
        if (theResult == kResultOK) itsBytesWritten += inLength;
        return theResult;
    }
    if (inLength == 0) return kResultOK;
    std::memcpy(itsWriteBuffer.data() + itsWriteCursor, inData, inLength);
    itsWriteCursor += inLength;
    return kResultOK;
}

std::uint16_t qvNetEndpoint::flush() {
    if (itsWriteCursor == 0) return kResultOK;
    const std::uint32_t thePending = static_cast<std::uint32_t>(itsWriteCursor);
    // Discarded whatever happens: a failed send leaves the stream in an unknown state, and
    // repeating half of it later would only corrupt it further.
    itsWriteCursor = 0;
    const std::uint16_t theResult = netWrite(itsWriteBuffer.data(), thePending);
    if (theResult == kResultOK) itsBytesWritten += thePending;
    return theResult;
}

std::uint16_t qvNetEndpoint::readExact(void* outBuffer, std::uint32_t inCount) {
    std::uint8_t* theCursor = static_cast<std::uint8_t*>(outBuffer);
    std::uint32_t theLength = inCount;
    std::uint16_t theResult = read(theCursor, theLength);
    if (theResult != kResultOK) return theResult;
    if (theLength >= inCount) return kResultOK;

    const std::int32_t theTimeout = itsTimeout;
    const qvTimer theTimer;
    theCursor += theLength;
    std::uint32_t theMissing = inCount - theLength;
    while (theMissing > 0) {
        theLength = theMissing;
        theResult = read(theCursor, theLength);
        if (theResult != kResultOK) break;
        const std::uint32_t theElapsed = theTimer.elapsed();
        theCursor += theLength;
        theMissing -= theLength;
        // Compared unsigned, so -1 never expires.
        if (theElapsed > static_cast<std::uint32_t>(theTimeout)) {
            if (theMissing > 0) theResult = kResultTimedOut;
            break;
        }
        if (theTimeout != kNoTimeout) itsTimeout = theTimeout - static_cast<std::int32_t>(theElapsed);
    }
    itsTimeout = theTimeout;
    return theResult;
}
