#include "net/qvNetObjectHeader.h"

#include "foundation/qvLog.h"

namespace {

void putUInt16(std::uint8_t* outBuffer, std::uint16_t inValue) {
    outBuffer[0] = static_cast<std::uint8_t>(inValue >> 8);
    outBuffer[1] = static_cast<std::uint8_t>(inValue & 0xFF);
}

std::uint16_t getUInt16(const std::uint8_t* inData) {
    return static_cast<std::uint16_t>((inData[0] << 8) | inData[1]);
}

}  // namespace

std::uint32_t qvNetObjectHeader::write(std::uint8_t* outBuffer) const {
    putUInt16(outBuffer, refId);
    const bool theExtended = type >= kExtendedMarker;
    outBuffer[2] = theExtended ? kExtendedMarker : static_cast<std::uint8_t>(type);
    outBuffer[3] = status;
    putUInt16(outBuffer + 4, error);
    if (!theExtended) return kShortLength;
    putUInt16(outBuffer + 6, type);
    putUInt16(outBuffer + 8, 0);
    return kExtendedLength;
}

std::uint32_t qvNetObjectHeader::read(const std::uint8_t* inData, std::uint32_t inSize, qvNetObjectHeader& outHeader) {
    if (inSize < kShortLength) return 0;
    outHeader.refId = getUInt16(inData);
    outHeader.type = inData[2];
    outHeader.status = inData[3];
    outHeader.error = getUInt16(inData + 4);
    outHeader.reserved = 0;
    if (outHeader.type != kExtendedMarker) return kShortLength;
    if (inSize < kExtendedLength) return 0;
    outHeader.type = getUInt16(inData + 6);
    outHeader.reserved = getUInt16(inData + 8);
    QV_ASSERT(outHeader.reserved == 0);
    return kExtendedLength;
}
