/*
 * Fills a 16-byte identifier from random bytes or from text and prints it back as hexadecimal.
 * generate(), clear() and fromString() write the same four data fields that isNull(), toString()
 * and the equality test read, so no other state has to be kept in step. A failed parse ends in
 * clear(), which makes isNull() the way to notice it.
 */
#include "foundation/qvGUID.h"

#include "foundation/qvLog.h"
#include "foundation/qvRandom.h"
#include "foundation/qvStringCompare.h"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

qvGUID::qvGUID(bool inRandom) {
    if (inRandom) generate();
}

void qvGUID::generate() {
    std::uint8_t theBytes[16];
    if (!qvRandom::systemBytes(theBytes, sizeof(theBytes))) {
        // Without the system source the generator still gives distinct values one after another.
        qvRandom theGenerator;
        for (std::uint8_t& b : theBytes) b = static_cast<std::uint8_t>(theGenerator.next());
    }
    // Assembling the fields by shifts, most significant byte first, makes the text independent of
    // the host's byte order: drawn bytes 12 34 56 78 print as "12345678".
    data1 = static_cast<std::uint32_t>(theBytes[0]) << 24 | static_cast<std::uint32_t>(theBytes[1]) << 16 |
            static_cast<std::uint32_t>(theBytes[2]) << 8 | theBytes[3];
    data2 = static_cast<std::uint16_t>(theBytes[4] << 8 | theBytes[5]);
    data3 = static_cast<std::uint16_t>(theBytes[6] << 8 | theBytes[7]);
    std::memcpy(data4, theBytes + 8, sizeof(data4));
}

void qvGUID::clear() {
    data1 = 0;
    data2 = 0;
    data3 = 0;
    std::memset(data4, 0, sizeof(data4));
}

bool qvGUID::isNull() const {
    if (data1 != 0 || data2 != 0 || data3 != 0) return false;
    for (std::uint8_t b : data4)
        if (b != 0) return false;
    return true;
}

std::string qvGUID::toString(bool inWithBraces) const {
    std::string theText =
        fmt::format("{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", data1, data2, data3,
                    data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    if (inWithBraces) return "{" + theText + "}";
    return theText;
}

void qvGUID::fromString(const std::string& inText) {
    std::string theText = inText;
    qvStringUtils::trimLeft(theText, '{');
    qvStringUtils::trimRight(theText, '}');
    unsigned int theData1 = 0;
    unsigned short theData2 = 0;
    unsigned short theData3 = 0;
    unsigned char theData4[8] = {};
    // The fields are read into locals because sscanf stores each one as it goes: "12345678-12"
    // fills two and then stops, and the members must not end up half new. The count reaches 11
    // only when every hyphen matched too. The h and hh sizes have to agree with the short and char
    // variables.
    const int theFields = std::sscanf(theText.c_str(), "%8x-%4hx-%4hx-%2hhx%2hhx-%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx",
                                      &theData1, &theData2, &theData3, &theData4[0], &theData4[1], &theData4[2],
                                      &theData4[3], &theData4[4], &theData4[5], &theData4[6], &theData4[7]);
    if (theFields != 11) {
        QV_ASSERT_TEXT("false");
        clear();
        return;
    }
    data1 = theData1;
    data2 = theData2;
    data3 = theData3;
    std::memcpy(data4, theData4, sizeof(data4));
}

bool operator==(const qvGUID& inA, const qvGUID& inB) {
    return inA.data1 == inB.data1 && inA.data2 == inB.data2 && inA.data3 == inB.data3 &&
           std::memcmp(inA.data4, inB.data4, sizeof(inA.data4)) == 0;
}
