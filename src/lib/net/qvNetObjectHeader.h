#pragma once
// The header at the start of every packet payload: reference id, type, status flags and error
// code, big-endian. Types of 255 and more travel in the extended form, where the type byte is 255
// and the real type and a reserved zero word follow.

#include <cstdint>

struct qvNetObjectHeader {
    static constexpr std::uint32_t kShortLength = 6;
    static constexpr std::uint32_t kExtendedLength = 10;
    static constexpr std::uint8_t kExtendedMarker = 255;

    // Status flags.
    static constexpr std::uint8_t kRequest = 0x01;  // the packet belongs to its sender's request
    static constexpr std::uint8_t kNew = 0x02;      // first chunk of a request
    static constexpr std::uint8_t kCancel = 0x04;
    static constexpr std::uint8_t kLast = 0x08;     // no more data follows in this direction

    // Connection-level types.
    static constexpr std::uint16_t kTypeKeepAlive = 0;
    static constexpr std::uint16_t kTypeErrorReport = 5;

    std::uint16_t refId = 0;
    std::uint16_t type = 0;
    std::uint8_t status = 0;
    std::uint16_t error = 0;
    std::uint16_t reserved = 0;

    static constexpr std::uint32_t lengthFor(std::uint16_t inType) {
        return inType >= kExtendedMarker ? kExtendedLength : kShortLength;
    }
    std::uint32_t length() const { return lengthFor(type); }

    // Writes 6 or 10 bytes and returns how many.
    std::uint32_t write(std::uint8_t* outBuffer) const;
    // Decodes the header at the start of a payload; the header's length, or 0 when the payload
    // is shorter than the header it announces.
    static std::uint32_t read(const std::uint8_t* inData, std::uint32_t inSize, qvNetObjectHeader& outHeader);
};
