#include "net/qvEndpointLineIO.h"

#include "foundation/qvTimer.h"
#include "net/qvNetEndpoint.h"

#include <cstring>

namespace qvEndpointLineIO {

namespace {

std::uint16_t writeBigEndian(qvNetEndpoint& inEndpoint, std::uint32_t inValue, std::uint32_t inSize) {
    std::uint8_t theBytes[4];
    for (std::uint32_t i = 0; i < inSize; ++i)
        theBytes[i] = static_cast<std::uint8_t>(inValue >> (8 * (inSize - 1 - i)));
    return inEndpoint.write(theBytes, inSize);
}

std::uint16_t readBigEndian(qvNetEndpoint& inEndpoint, std::uint32_t& outValue, std::uint32_t inSize) {
    std::uint8_t theBytes[4] = {};
    const std::uint16_t theResult = inEndpoint.readExact(theBytes, inSize);
    outValue = 0;
    for (std::uint32_t i = 0; i < inSize; ++i) outValue = (outValue << 8) | theBytes[i];
    return theResult;
}

}  // namespace

std::uint16_t writeInt16(qvNetEndpoint& inEndpoint, std::int16_t inValue) {
    return writeBigEndian(inEndpoint, static_cast<std::uint16_t>(inValue), 2);
}

std::uint16_t writeUInt16(qvNetEndpoint& inEndpoint, std::uint16_t inValue) {
    return writeBigEndian(inEndpoint, inValue, 2);
}

std::uint16_t writeInt32(qvNetEndpoint& inEndpoint, std::int32_t inValue) {
    return writeBigEndian(inEndpoint, static_cast<std::uint32_t>(inValue), 4);
}

std::uint16_t writeUInt32(qvNetEndpoint& inEndpoint, std::uint32_t inValue) {
    return writeBigEndian(inEndpoint, inValue, 4);
}

std::uint16_t readInt16(qvNetEndpoint& inEndpoint, std::int16_t& outValue) {
    std::uint32_t theValue = 0;
    const std::uint16_t theResult = readBigEndian(inEndpoint, theValue, 2);
    outValue = static_cast<std::int16_t>(static_cast<std::uint16_t>(theValue));
    return theResult;
}

std::uint16_t readUInt16(qvNetEndpoint& inEndpoint, std::uint16_t& outValue) {
    std::uint32_t theValue = 0;
    const std::uint16_t theResult = readBigEndian(inEndpoint, theValue, 2);
    outValue = static_cast<std::uint16_t>(theValue);
    return theResult;
}

std::uint16_t readInt32(qvNetEndpoint& inEndpoint, std::int32_t& outValue) {
    std::uint32_t theValue = 0;
    const std::uint16_t theResult = readBigEndian(inEndpoint, theValue, 4);
    outValue = static_cast<std::int32_t>(theValue);
    return theResult;
}

std::uint16_t readUInt32(qvNetEndpoint& inEndpoint, std::uint32_t& outValue) {
    return readBigEndian(inEndpoint, outValue, 4);
}

std::uint16_t writeString(qvNetEndpoint& inEndpoint, const char* inText, bool inIncludeTerminator) {
    const char* theText = inText ? inText : "";
    const std::size_t theLength = std::strlen(theText) + (inIncludeTerminator ? 1 : 0);
    return inEndpoint.write(theText, static_cast<std::uint32_t>(theLength));
}

std::uint16_t writeLine(qvNetEndpoint& inEndpoint, const char* inText) {
    const std::uint16_t theResult = writeString(inEndpoint, inText, false);
    if (theResult != 0) return theResult;
    return inEndpoint.write("\r\n", 2);
}

std::uint16_t readLine(qvNetEndpoint& inEndpoint, char* outBuffer, std::uint32_t& ioLength, bool& outComplete) {
    outComplete = false;
    const std::uint32_t theCapacity = ioLength;
    ioLength = 0;
    // Without room for the terminator there is nowhere to put a line.
    if (theCapacity == 0 || !outBuffer) return 0;

    const std::int32_t theSaved = inEndpoint.getTimeout();
    const qvTimer theTimer;
    std::uint32_t theStored = 0;
    std::uint32_t theRemaining = theCapacity;
    std::uint16_t theResult = 0;
    for (;;) {
        // What is left of the line's time-out: no limit stays no limit, a passed one is 0.
        if (theSaved != qvNetEndpoint::kNoTimeout) {
            const std::uint32_t theElapsed = theTimer.elapsed();
            inEndpoint.setTimeout(theElapsed >= static_cast<std::uint32_t>(theSaved)
                                      ? 0
                                      : theSaved - static_cast<std::int32_t>(theElapsed));
        }
        char theByte = 0;
        theResult = inEndpoint.readExact(&theByte, 1);
        if (theResult != 0) break;
        if (theByte == '\n') {
            outComplete = true;
            break;
        }
        if (theByte != '\r') {
            if (theRemaining <= 1) break;
            outBuffer[theStored++] = theByte;
            --theRemaining;
        }
        if (theTimer.elapsed() > static_cast<std::uint32_t>(theSaved)) {
            theResult = qvNetEndpoint::kResultTimedOut;
            break;
        }
    }
    outBuffer[theStored] = '\0';
    inEndpoint.setTimeout(theSaved);
    ioLength = theStored;
    return theResult;
}

}  // namespace qvEndpointLineIO
