/*
 * Turns typed values into a payload of big-endian integers, NUL-terminated texts and raw bytes.
 * The typed writes end in writeBytes, which works out the new total length, asks the virtual
 * resizeIfNeeded for room and then copies to itsCurPos. The plain writer refuses a total past its
 * capacity, while the dynamic one moves its content to a larger buffer of its own and counts the
 * growth in a shared account. The length is not stored: it is the distance from itsBuffer to
 * itsCurPos, so both pointers have to change together.
 */
#include "net/qvNetWriter.h"

#include "net/qvReplyMemory.h"

#include "foundation/qvDate.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvGUID.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "foundation/qvProperties.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace {

constexpr std::uint32_t kMessageMarker = 0x0000FFFF;

// Most significant byte first whatever the host's order: a 16-bit 0x1234 becomes 12 34. The
// argument's type alone decides how many bytes are written.
template <typename T>
void putBE(std::uint8_t* outBytes, T inValue) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        outBytes[i] = static_cast<std::uint8_t>(inValue >> (8 * (sizeof(T) - 1 - i)));
}

}  // namespace

// Asks for room for the other's whole capacity, not its length: a fixed writer of 100 bytes
// refuses a source of capacity 200 that holds only 10. itsGood is copied last because clear() and
// growth set it.
void qvNetWriter::assign(const qvNetWriter& inOther) {
    clear();
    if (inOther.itsBuffer) {
        resizeIfNeeded(inOther.itsCapacity);
        QV_ASSERT(itsBuffer);
        std::memcpy(itsBuffer, inOther.itsBuffer, inOther.length());
        itsCurPos = itsBuffer + inOther.length();
    }
    itsGood = inOther.itsGood;
}

void qvNetWriter::writeBytes(const void* inBytes, std::uint32_t inLength) {
    // Summed in 64 bits: in 32, a length of 0xFFFFFFF0 plus 0x20 would wrap to 0x10 and pass as
    // fitting.
    const std::uint64_t theTotal = static_cast<std::uint64_t>(length()) + inLength;
    if (theTotal > std::numeric_limits<std::uint32_t>::max()) {
        // Payloads of 4 GiB are beyond the protocol: refuse rather than wrap.
        itsGood = false;
        throw std::length_error("qvNetWriter::resizeIfNeeded");
    }
    // Growth may move the buffer, so itsCurPos is read only afterwards, and inBytes must not point
    // into this writer. An empty write gets this far too and gives a dynamic writer its first
    // buffer.
    resizeIfNeeded(static_cast<std::uint32_t>(theTotal));
    if (inLength == 0) return;
    QV_ASSERT(itsCurPos);
    std::memcpy(itsCurPos, inBytes, inLength);
    itsCurPos += inLength;
}

void qvNetWriter::resizeIfNeeded(std::uint32_t inTotal) {
    if (inTotal > itsCapacity) {
        itsGood = false;
        throw std::out_of_range("qvNetWriter::resizeIfNeeded");
    }
}

void qvNetWriter::writeCString(const char* inText) { writeBytes(inText, static_cast<std::uint32_t>(std::strlen(inText) + 1)); }

void qvNetWriter::writeString(const std::string& inText) { writeCString(inText.c_str()); }

void qvNetWriter::writeString(std::string_view inText) {
    const std::size_t theNul = inText.find('\0');
    if (theNul != std::string_view::npos) inText = inText.substr(0, theNul);
    const std::uint64_t theTotal = static_cast<std::uint64_t>(length()) + inText.size() + 1;
    if (theTotal > std::numeric_limits<std::uint32_t>::max()) {
        itsGood = false;
        throw std::length_error("qvNetWriter::resizeIfNeeded");
    }
    // One growth for text and terminator, then the bytes through writeBytes.
    resizeIfNeeded(static_cast<std::uint32_t>(theTotal));
    writeBytes(inText.data(), static_cast<std::uint32_t>(inText.size()));
    writeUInt8(0);
}

// inLimit counts the terminator: "hello" with a limit of 4 goes out as "hel" and a NUL. A limit of
// 0 still writes the NUL.
void qvNetWriter::writeBoundedCString(const char* inText, std::uint32_t inLimit) {
    const std::size_t theLength = std::strlen(inText);
    if (theLength < inLimit) {
        writeBytes(inText, static_cast<std::uint32_t>(theLength + 1));
        return;
    }
    if (inLimit > 1) writeBytes(inText, inLimit - 1);
    writeUInt8(0);
}

// The length goes first and no terminator follows, so NUL bytes in the data survive, unlike in the
// string writes.
void qvNetWriter::writeBlob(std::string_view inBytes) {
    if (inBytes.size() > std::numeric_limits<std::uint32_t>::max() - 4u) {
        itsGood = false;
        throw std::length_error("qvNetWriter::resizeIfNeeded");
    }
    writeUInt32(static_cast<std::uint32_t>(inBytes.size()));
    writeBytes(inBytes.data(), static_cast<std::uint32_t>(inBytes.size()));
}

void qvNetWriter::writeUInt16(std::uint16_t inValue) {
    std::uint8_t theBytes[2];
    putBE(theBytes, inValue);
    writeBytes(theBytes, 2);
}

void qvNetWriter::writeUInt32(std::uint32_t inValue) {
    std::uint8_t theBytes[4];
    putBE(theBytes, inValue);
    writeBytes(theBytes, 4);
}

void qvNetWriter::writeUInt64(std::uint64_t inValue) {
    std::uint8_t theBytes[8];
    putBE(theBytes, inValue);
    writeBytes(theBytes, 8);
}

void qvNetWriter::writeIPAddress(const qvIPv6& inAddress) { writeBytes(inAddress.getAddress(), 16); }

void qvNetWriter::writeDate(const qvDate& inDate) {
    std::uint8_t theBytes[4] = {static_cast<std::uint8_t>(inDate.getDay()), static_cast<std::uint8_t>(inDate.getMonth())};
    putBE(theBytes + 2, inDate.getYear());
    writeBytes(theBytes, 4);
}

void qvNetWriter::writeTime(const qvTime& inTime) {
    std::uint8_t theBytes[5] = {static_cast<std::uint8_t>(inTime.hour), static_cast<std::uint8_t>(inTime.minute),
                                static_cast<std::uint8_t>(inTime.second)};
    putBE(theBytes + 3, inTime.millisecond);
    writeBytes(theBytes, 5);
}

void qvNetWriter::writeDateTime(const qvDateTime& inDateTime) { writeUInt32(inDateTime.getSeconds()); }

// The three integers are put in big-endian order; data4 is a byte array already and is copied as
// it stands.
void qvNetWriter::writeGUID(const qvGUID& inGUID) {
    std::uint8_t theBytes[16];
    putBE(theBytes, inGUID.data1);
    putBE(theBytes + 4, inGUID.data2);
    putBE(theBytes + 6, inGUID.data3);
    std::memcpy(theBytes + 8, inGUID.data4, 8);
    writeBytes(theBytes, 16);
}

void qvNetWriter::writeProperties(const qvProperties& inProperties) {
    const std::size_t theCount = static_cast<std::size_t>(inProperties.getCount());
    writeUInt32(static_cast<std::uint32_t>(theCount));
    std::string theKey;
    std::string theValue;
    for (std::size_t i = 0; i < theCount; ++i) {
        inProperties.getAt(static_cast<std::int32_t>(i), theKey, theValue);
        writeString(std::string_view(theKey));
        writeString(std::string_view(theValue));
    }
}

// The strict handler makes dump throw on invalid UTF-8, before a byte is written. A NUL inside a
// JSON string is dumped as an escape, so writeString does not cut the text there.
void qvNetWriter::writeJson(const nlohmann::json& inJson) {
    writeString(std::string_view(inJson.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict)));
}

void qvNetWriter::writeMessage(const qvMessage& inMessage) {
    writeUInt32(kMessageMarker);
    writeString(std::string_view(inMessage.rawText()));
    writeUInt32(static_cast<std::uint32_t>(inMessage.getParamCount()));
    for (const auto& [theCode, theValue] : inMessage.params()) {
        writeChar(theCode);
        writeString(std::string_view(theValue));
    }
}

void qvNetWriter::writeErrorMessage(const qvErrorMessage& inMessage) {
    // The code itself travels in the reply's object header.
    writeUInt32(kMessageMarker);
    // writeMessage writes a marker of its own, so an error message starts with two.
    writeMessage(inMessage);
}

std::uint32_t qvNetWriter::unwrite(std::uint32_t inCount) {
    const std::uint32_t theBack = std::min(inCount, length());
    itsCurPos -= theBack;
    return theBack;
}

// Leaves a gap that keeps whatever bytes the buffer holds there until the caller fills it.
// Remember its offset rather than its address, since later growth moves the buffer.
void qvNetWriter::skip(std::uint32_t inCount) {
    const std::uint64_t theTotal = static_cast<std::uint64_t>(length()) + inCount;
    if (theTotal > std::numeric_limits<std::uint32_t>::max()) {
        itsGood = false;
        throw std::length_error("qvNetWriter::resizeIfNeeded");
    }
    resizeIfNeeded(static_cast<std::uint32_t>(theTotal));
    itsCurPos += inCount;
}

void qvNetWriter::setBuffer(void* inBuffer, std::uint32_t inCapacity) {
    itsBuffer = static_cast<std::uint8_t*>(inBuffer);
    itsCurPos = itsBuffer;
    itsCapacity = inCapacity;
    itsGood = true;
}

qvDynamicNetWriter::~qvDynamicNetWriter() {
    if (itsOwnsBuffer) delete[] itsBuffer;
    if (itsAccount) itsAccount->add(-static_cast<std::int64_t>(itsCharged + itsReserved));
}

// The old account gets its bytes back before it is replaced. Zeroing itsCharged then makes
// charge() see the whole capacity as growth; otherwise the new account would be told nothing.
void qvDynamicNetWriter::chargeTo(std::shared_ptr<qvReplyAccount> inAccount) {
    if (itsAccount) itsAccount->add(-static_cast<std::int64_t>(itsCharged + itsReserved));
    itsAccount = std::move(inAccount);
    itsCharged = 0;
    itsReserved = 0;
    if (itsOwnsBuffer) charge(itsCapacity);
}

// Adds nothing to the new account, which counts these bytes already; itsCharged is set so that the
// destructor gives them back.
void qvDynamicNetWriter::takeCharge(std::shared_ptr<qvReplyAccount> inAccount) {
    if (itsAccount) itsAccount->add(-static_cast<std::int64_t>(itsCharged + itsReserved));
    itsAccount = std::move(inAccount);
    itsCharged = itsAccount ? chargeableBytes() : 0;
    itsReserved = 0;
}

void qvDynamicNetWriter::reserve(std::uint64_t inBytes) {
    if (!itsAccount) return;
    itsReserved += inBytes;
    itsAccount->add(static_cast<std::int64_t>(inBytes));
}

void qvDynamicNetWriter::releaseReservation() {
    if (!itsAccount || itsReserved == 0) return;
    itsAccount->add(-static_cast<std::int64_t>(itsReserved));
    itsReserved = 0;
}

// Growth uses up the reservation first. With 10240 charged and 8000 reserved, growing to 20480
// adds only 2240 to the account, which then counts 20480 in all.
void qvDynamicNetWriter::charge(std::uint64_t inCapacity) {
    if (!itsAccount || inCapacity <= itsCharged) return;
    const std::uint64_t theGrowth = inCapacity - itsCharged;
    const std::uint64_t theCovered = std::min(theGrowth, itsReserved);
    itsReserved -= theCovered;
    itsCharged = inCapacity;
    itsAccount->add(static_cast<std::int64_t>(theGrowth - theCovered));
}

void qvDynamicNetWriter::resizeIfNeeded(std::uint32_t inTotal) {
    if (inTotal <= itsCapacity && itsBuffer != nullptr) return;
    std::uint64_t theCapacity;
    if (itsBuffer == nullptr) {
        theCapacity = itsInitialSize ? itsInitialSize : 1;
        while (theCapacity < inTotal) theCapacity *= 2;
    } else {
        // Doubles at least once: a full 10240-byte buffer asked for 10241 becomes 20480.
        theCapacity = itsCapacity ? itsCapacity : 1;
        do {
            theCapacity *= 2;
        } while (theCapacity < inTotal);
    }
    // Doubling past 4 GiB lands on the largest size the 32-bit lengths can describe.
    theCapacity = std::min<std::uint64_t>(theCapacity, std::numeric_limits<std::uint32_t>::max());
    // If new throws, the writer stays marked as failed, with its old buffer and content untouched.
    itsGood = false;
    std::uint8_t* theNew = new std::uint8_t[theCapacity];
    itsGood = true;
    // Taken before itsBuffer changes, as length() is computed from both pointers.
    const std::uint32_t theLength = length();
    if (theLength) std::memcpy(theNew, itsBuffer, theLength);
    if (itsOwnsBuffer) delete[] itsBuffer;
    itsBuffer = theNew;
    itsCurPos = theNew + theLength;
    itsCapacity = static_cast<std::uint32_t>(theCapacity);
    itsOwnsBuffer = true;
    charge(theCapacity);
}
