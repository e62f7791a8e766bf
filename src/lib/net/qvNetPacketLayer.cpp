#include "net/qvNetPacketLayer.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "net/qvNetEndpoint.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <zlib.h>

// --- packet buffer ----------------------------------------------------------------------------

qvNetPacketBuffer::qvNetPacketBuffer(std::uint32_t inPayloadCapacity)
    : itsBytes(static_cast<std::size_t>(inPayloadCapacity) + kOverhead, 0) {}

void qvNetPacketBuffer::resize(std::uint32_t inPayloadSize) {
    itsBytes.resize(static_cast<std::size_t>(inPayloadSize) + kOverhead, 0);
}

void qvNetPacketBuffer::grow(std::uint32_t inPayloadSize) {
    if (itsBytes.size() < kOverhead || payloadCapacity() < inPayloadSize) resize(inPayloadSize);
}

void qvNetPacketBuffer::shrink(std::uint32_t inPayloadCapacity) {
    if (payloadCapacity() <= inPayloadCapacity) return;
    resize(inPayloadCapacity);
    itsBytes.shrink_to_fit();
}

// --- zlib state -------------------------------------------------------------------------------

// One deflate and one inflate stream per layer, reset for every frame: setting them up for each
// frame would cost more than compressing a chunk.
struct qvNetPacketLayer::Codec {
    z_stream itsDeflater{};
    z_stream itsInflater{};
    bool itsDeflaterReady = false;
    bool itsInflaterReady = false;
    std::vector<std::uint8_t> itsScratch;

    ~Codec() {
        if (itsDeflaterReady) deflateEnd(&itsDeflater);
        if (itsInflaterReady) inflateEnd(&itsInflater);
    }

    bool deflater() {
        if (itsDeflaterReady) return deflateReset(&itsDeflater) == Z_OK;
        itsDeflaterReady = deflateInit2(&itsDeflater, kCompressionLevel, Z_DEFLATED, kWindowBits, 8,
                                        Z_DEFAULT_STRATEGY) == Z_OK;
        return itsDeflaterReady;
    }

    bool inflater() {
        if (itsInflaterReady) return inflateReset(&itsInflater) == Z_OK;
        itsInflaterReady = inflateInit2(&itsInflater, kWindowBits) == Z_OK;
        return itsInflaterReady;
    }
};

// --- layer ------------------------------------------------------------------------------------

qvNetPacketLayer::qvNetPacketLayer(qvNetEndpoint* inNetEndpoint, bool inCompressionEnabled)
    : itsNetEndpoint(inNetEndpoint),
      itsReceiveBuffer(kInitialReceiveCapacity),
      itsCompressionEnabled(inCompressionEnabled),
      itsCodec(std::make_unique<Codec>()) {
    if (!inNetEndpoint) QV_ASSERT_TEXT("inNetEndpoint");
}

qvNetPacketLayer::~qvNetPacketLayer() { delete itsNetEndpoint; }

void qvNetPacketLayer::close() {
    if (!itsNetEndpoint) {
        QV_ASSERT_TEXT("itsNetEndpoint");
        return;
    }
    // Detached rather than reset: the event may be the thread's or the process's own, and a stop
    // request must not be lost because a connection was closed.
    itsNetEndpoint->setStopEvent(nullptr);
    itsNetEndpoint->close();
}

std::uint32_t qvNetPacketLayer::compressPayload(qvNetPacketBuffer& ioBuffer, std::uint32_t inPayloadSize) {
    if (!itsCodec->deflater()) return 0;
    // Only a result that saves more than the minimum is used (100 c < (100 - minimum) n), so no
    // more room is offered: data that does not compress is given up on early, and the result
    // always fits over the payload it replaces.
    const std::uint32_t theRoom = static_cast<std::uint32_t>(
        ((100u - kMinimumSaving) * static_cast<std::uint64_t>(inPayloadSize) - 1u) / 100u);
    std::vector<std::uint8_t>& theScratch = itsCodec->itsScratch;
    if (theScratch.size() < theRoom) theScratch.resize(theRoom);
    z_stream& theStream = itsCodec->itsDeflater;
    theStream.next_in = ioBuffer.payload();
    theStream.avail_in = inPayloadSize;
    theStream.next_out = theScratch.data();
    theStream.avail_out = theRoom;
    if (deflate(&theStream, Z_FINISH) != Z_STREAM_END) return 0;
    const std::uint32_t theCompressed = theRoom - theStream.avail_out;
    const std::uint64_t theSaving =
        100u - (static_cast<std::uint64_t>(theCompressed) * 100u) / static_cast<std::uint64_t>(inPayloadSize);
    if (theSaving <= kMinimumSaving) return 0;
    std::memcpy(ioBuffer.payload(), theScratch.data(), theCompressed);
    itsBytesSavedOnSend += inPayloadSize - theCompressed;
    return theCompressed;
}

void qvNetPacketLayer::pushHeldBack() {
    if (itsNetEndpoint) itsNetEndpoint->pushHeldBack();
}

std::uint16_t qvNetPacketLayer::writeFrame(qvNetPacketBuffer& ioBuffer, std::uint32_t inPayloadSize,
                                           bool inMoreFollows) {
    if (!itsNetEndpoint) {
        QV_ASSERT_TEXT("itsNetEndpoint");
        return qvNetEndpoint::kResultFailed;
    }
    if (ioBuffer.payloadCapacity() < inPayloadSize) {
        QV_ASSERT_TEXT("inPayloadSize <= ioBuffer.payloadCapacity()");
        return qvNetEndpoint::kResultFailed;
    }
    itsNetEndpoint->setTimeout(qvNetEndpoint::kNoTimeout);
    itsSendTimer.start();

    std::uint8_t theLead = kLeadPlain;
    std::uint32_t theLength = inPayloadSize;
    if (itsCompressionEnabled && inPayloadSize >= kCompressionThreshold) {
        if (const std::uint32_t theCompressed = compressPayload(ioBuffer, inPayloadSize)) {
            theLead = kLeadCompressed;
            theLength = theCompressed;
        }
    }
    std::uint8_t* theFrame = ioBuffer.data();
    theFrame[0] = theLead;
    theFrame[1] = static_cast<std::uint8_t>(theLength >> 24);
    theFrame[2] = static_cast<std::uint8_t>(theLength >> 16);
    theFrame[3] = static_cast<std::uint8_t>(theLength >> 8);
    theFrame[4] = static_cast<std::uint8_t>(theLength);
    theFrame[qvNetPacketBuffer::kHeadroom + theLength] = kTrailer;
    itsNetEndpoint->setMoreToCome(inMoreFollows);
    std::uint16_t theResult = itsNetEndpoint->write(theFrame, theLength + qvNetPacketBuffer::kOverhead);
    if (theResult == qvNetEndpoint::kResultOK) theResult = itsNetEndpoint->flush();
    itsNetEndpoint->setMoreToCome(false);
    return theResult;
}

std::uint16_t qvNetPacketLayer::breakLayer() {
    itsReadState = kBroken;
    return qvNetEndpoint::kResultFailed;
}

std::uint16_t qvNetPacketLayer::readFrame(qvNetPacketBuffer& outBuffer, std::uint32_t& outSize,
                                          std::uint32_t inTimeoutMs) {
    const qvTimer theTimer;
    outSize = 0;
    if (!itsNetEndpoint) {
        QV_ASSERT_TEXT("itsNetEndpoint");
        return qvNetEndpoint::kResultFailed;
    }
    if (itsReadState == kBroken) return qvNetEndpoint::kResultFailed;

    bool theFirstAttempt = true;
    for (;;) {
        while (itsBytesToRead > 0) {
            std::int32_t theWait = qvNetEndpoint::kNoTimeout;
            if (inTimeoutMs != kNoLimit) {
                const std::uint32_t theElapsed = theTimer.elapsed();
                if (inTimeoutMs < theElapsed) {
                    // Even a call whose time is up looks once at what has arrived.
                    if (!theFirstAttempt) return qvNetEndpoint::kResultTimedOut;
                    theWait = 0;
                } else {
                    theWait = static_cast<std::int32_t>(std::min<std::uint32_t>(inTimeoutMs - theElapsed, INT32_MAX));
                }
            }
            theFirstAttempt = false;
            itsNetEndpoint->setTimeout(theWait);
            std::uint32_t theCount = itsBytesToRead;
            const std::uint16_t theResult = itsNetEndpoint->read(itsReceiveBuffer.data() + itsReadCursor, theCount);
            if (theCount > 0) {
                theCount = std::min(theCount, itsBytesToRead);
                itsReadCursor += theCount;
                itsBytesToRead -= theCount;
                itsReceiveTimer.start();
            }
            if (theResult != qvNetEndpoint::kResultOK) {
                if (theResult == qvNetEndpoint::kResultStopped || theResult == qvNetEndpoint::kResultTimedOut ||
                    theResult == qvNetEndpoint::kResultReadBeforeSend)
                    return theResult;
                itsReadState = kBroken;
                return theResult;
            }
        }

        switch (itsReadState) {
            case kIdle:
                itsBytesToRead = 5;
                itsReadCursor = qvNetPacketBuffer::kHeadroom;
                itsReadState = kReadingHeader;
                break;
            case kReadingHeader: {
                const std::uint8_t* theHeader = itsReceiveBuffer.data() + qvNetPacketBuffer::kHeadroom;
                if (theHeader[0] == kLeadPlain) {
                    itsFrameCompressed = false;
                } else if (theHeader[0] == kLeadCompressed) {
                    itsFrameCompressed = true;
                } else {
                    QV_ASSERT_TEXT("false");
                    return breakLayer();
                }
                itsFrameLength = (static_cast<std::uint32_t>(theHeader[1]) << 24) |
                                 (static_cast<std::uint32_t>(theHeader[2]) << 16) |
                                 (static_cast<std::uint32_t>(theHeader[3]) << 8) | theHeader[4];
                if (itsFrameLength > itsMaxFrameLength) {
                    logPrintf(1, "qvNetPacketLayer::readFrame: a frame of %u bytes exceeds the limit of %u bytes",
                              itsFrameLength, itsMaxFrameLength);
                    return breakLayer();
                }
                itsReadState = kHeaderComplete;
                break;
            }
            case kHeaderComplete:
                // A large frame grows the buffer for itself only; a normal frame after it gives
                // the memory back, so an idle connection holds no more than the usual size.
                if (itsReceiveBuffer.payloadCapacity() < itsFrameLength)
                    itsReceiveBuffer.resize(itsFrameLength);
                else if (itsFrameLength <= kInitialReceiveCapacity)
                    itsReceiveBuffer.shrink(kInitialReceiveCapacity);
                itsReadCursor = qvNetPacketBuffer::kHeadroom;
                itsBytesToRead = itsFrameLength + 1;
                itsReadState = kReadingPayload;
                break;
            case kReadingPayload:
                return deliverFrame(outBuffer, outSize);
            default:
                return breakLayer();
        }
    }
}

std::uint16_t qvNetPacketLayer::deliverFrame(qvNetPacketBuffer& outBuffer, std::uint32_t& outSize) {
    const std::uint8_t* thePayload = itsReceiveBuffer.payload();
    if (thePayload[itsFrameLength] != kTrailer) {
        QV_ASSERT_TEXT("false");
        return breakLayer();
    }
    if (!itsFrameCompressed) {
        outBuffer.grow(itsFrameLength);
        if (itsFrameLength) std::memcpy(outBuffer.payload(), thePayload, itsFrameLength);
        outSize = itsFrameLength;
        itsReadState = kIdle;
        return qvNetEndpoint::kResultOK;
    }

    // Inflated straight into the caller's buffer, which grows by doubling up to one byte past the
    // limit: a stream that fills that byte inflates to more than any frame may carry.
    if (!itsCodec->inflater()) {
        itsReadState = kBroken;
        throw qvException(qvNetEndpoint::kResultFailed, "The compressed packet could not be inflated.");
    }
    z_stream& theStream = itsCodec->itsInflater;
    theStream.next_in = const_cast<std::uint8_t*>(thePayload);
    theStream.avail_in = itsFrameLength;
    // 64-bit sums: a limit near 4 GiB must not wrap the room below what was produced.
    const std::uint32_t theRoomLimit = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(itsMaxFrameLength) + 1u, 0xFFFFFFF0u));
    std::uint32_t theProduced = 0;
    outBuffer.grow(static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::max<std::uint64_t>(static_cast<std::uint64_t>(itsFrameLength) * 4u, 1024u), theRoomLimit)));
    for (;;) {
        std::uint32_t theRoom = std::min(outBuffer.payloadCapacity(), theRoomLimit);
        if (theProduced == theRoom) {
            if (theRoom >= theRoomLimit) break;
            outBuffer.grow(static_cast<std::uint32_t>(std::min<std::uint64_t>(
                std::max<std::uint64_t>(static_cast<std::uint64_t>(theRoom) * 2u, 1024u), theRoomLimit)));
            theRoom = std::min(outBuffer.payloadCapacity(), theRoomLimit);
        }
        theStream.next_out = outBuffer.payload() + theProduced;
        theStream.avail_out = theRoom - theProduced;
        const int theResult = inflate(&theStream, Z_NO_FLUSH);
        theProduced = theRoom - theStream.avail_out;
        if (theResult == Z_STREAM_END) break;
        if (theResult == Z_OK || (theResult == Z_BUF_ERROR && theStream.avail_out == 0)) continue;
        // A corrupt stream, or one whose input ends before the stream does.
        itsReadState = kBroken;
        throw qvException(qvNetEndpoint::kResultFailed, "The compressed packet could not be inflated.");
    }
    if (theProduced > itsMaxFrameLength) {
        logPrintf(1, "qvNetPacketLayer::readFrame: a compressed frame inflates to more than %u bytes",
                  itsMaxFrameLength);
        return breakLayer();
    }
    outSize = theProduced;
    itsBytesGainedOnReceive += theProduced - itsFrameLength;
    itsReadState = kIdle;
    return qvNetEndpoint::kResultOK;
}
