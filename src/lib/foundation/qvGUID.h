#pragma once
// The 128-bit identifier of servers, keys, operations and log records: a 32-bit field, two 16-bit
// fields and eight bytes, written as lower-case hexadecimal in the groups 8-4-4-4-12.

#include <cstdint>
#include <string>

class qvGUID {
public:
    // With inRandom a fresh identifier, otherwise the null GUID.
    explicit qvGUID(bool inRandom = false);

    // Draws every byte from the operating system's random source: the identifiers double as
    // nonces and caller references, so they must not be predictable from earlier ones.
    void generate();
    void clear();
    bool isNull() const;

    // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (38 characters), or the 36 without the braces.
    std::string toString(bool inWithBraces = true) const;
    // Accepts the text with or without braces and either case of hex digits; anything that does
    // not read as all eleven fields gives the null GUID.
    void fromString(const std::string& inText);

    friend bool operator==(const qvGUID& inA, const qvGUID& inB);

    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
};
