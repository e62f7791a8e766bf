/*
 * Holds IPv6 and IPv4 addresses in one 16-byte form, an IPv4 address being stored as
 * ::ffff:a.b.c.d, and provides their text forms, prefixes, arithmetic and ranges. setFromText()
 * clears the address and picks a reader by the shape of the text; the readers work on a local
 * array and copy it over only on success, so a refused text leaves all zeros. isIPv4() then steers
 * much of the rest: mapped addresses print as dotted quads, count within 32 bits and accept IPv4
 * prefix lengths. Range expansion and CIDR text are built from those pieces and the comparison
 * operators.
 */
#include "foundation/qvIPv6.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringCompare.h"

#include <array>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace {

// Cannot be mistaken for a digit, whose value is at most 15.
constexpr std::uint8_t kNotHex = 0xFF;

constexpr auto kHexValue = [] {
    std::array<std::uint8_t, 256> theTable{};
    for (auto& theValue : theTable) theValue = kNotHex;
    for (int theDigit = 0; theDigit < 10; ++theDigit) theTable['0' + theDigit] = static_cast<std::uint8_t>(theDigit);
    for (int theDigit = 0; theDigit < 6; ++theDigit) {
        theTable['a' + theDigit] = static_cast<std::uint8_t>(10 + theDigit);
        theTable['A' + theDigit] = static_cast<std::uint8_t>(10 + theDigit);
    }
    return theTable;
}();

constexpr char kHexDigits[] = "0123456789abcdef";
// The first 12 bytes of every IPv4 address in this class; the four octets follow in text order.
constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
constexpr std::string_view kIP6ArpaSuffix = ".ip6.arpa.";
// 32 nibbles with a dot after each make 64 characters, and "ip6.arpa." adds 9.
constexpr std::size_t kIP6ArpaLength = 73;

inline std::uint8_t hexValue(char inChar) { return kHexValue[static_cast<unsigned char>(inChar)]; }

// The dotted quad inside an IPv6 text: exactly four decimal parts of at most 255 without
// leading zeros, single dots, nothing after the last part.
bool readStrictQuad(const char* inText, std::size_t inLength, std::uint8_t* outBytes) {
    std::size_t thePosition = 0;
    for (int thePart = 0; thePart < 4; ++thePart) {
        if (thePart > 0) {
            if (thePosition >= inLength || inText[thePosition] != '.') return false;
            ++thePosition;
        }
        const std::size_t theStart = thePosition;
        unsigned theValue = 0;
        while (thePosition < inLength && inText[thePosition] >= '0' && inText[thePosition] <= '9') {
            theValue = theValue * 10 + static_cast<unsigned>(inText[thePosition] - '0');
            // Leaving as soon as the value passes 255 also keeps a long run of digits from
            // overflowing theValue.
            if (theValue > 255) return false;
            ++thePosition;
        }
        const std::size_t theDigits = thePosition - theStart;
        // An empty part is refused, and so is "01"; a lone "0" is accepted.
        if (theDigits == 0 || (theDigits > 1 && inText[theStart] == '0')) return false;
        outBytes[thePart] = static_cast<std::uint8_t>(theValue);
    }
    return thePosition == inLength;
}

// Reads byte by byte, so neither the host's byte order nor the alignment of the pointer matters.
std::uint64_t readBigEndian64(const std::uint8_t* inBytes) {
    std::uint64_t theValue = 0;
    for (int theIndex = 0; theIndex < 8; ++theIndex) theValue = (theValue << 8) | inBytes[theIndex];
    return theValue;
}

void writeBigEndian64(std::uint64_t inValue, std::uint8_t* outBytes) {
    // Works from the last byte to the first because the low eight bits are the ones at hand after
    // each shift.
    for (int theIndex = 7; theIndex >= 0; --theIndex) {
        outBytes[theIndex] = static_cast<std::uint8_t>(inValue);
        inValue >>= 8;
    }
}

// Writes one group as hexadecimal and returns the position after it, without a NUL. Skipping zeros
// stops at the last digit, so group 0 gives "0"; 0x0db8 gives "db8", or "0db8" when leading zeros
// are kept.
char* writeGroup(char* outText, unsigned inGroup, bool inNoLeadingZeros) {
    int theShift = 12;
    if (inNoLeadingZeros)
        while (theShift > 0 && ((inGroup >> theShift) & 0xF) == 0) theShift -= 4;
    for (; theShift >= 0; theShift -= 4) *outText++ = kHexDigits[(inGroup >> theShift) & 0xF];
    return outText;
}

}  // namespace

// ---- Construction and conversion ------------------------------------------------------------

qvIPv6::qvIPv6(const qvIPAddress& inAddress) {
    // get() returns the octets in network byte order, so a plain copy puts octet 1 into byte 12.
    std::memcpy(itsAddress, kMappedPrefix, 12);
    const std::uint32_t theRaw = inAddress.get();
    std::memcpy(itsAddress + 12, &theRaw, 4);
}

bool qvIPv6::setIPv4(unsigned inA, unsigned inB, unsigned inC, unsigned inD) {
    const std::uint8_t theOctets[4] = {static_cast<std::uint8_t>(inA), static_cast<std::uint8_t>(inB),
                                       static_cast<std::uint8_t>(inC), static_cast<std::uint8_t>(inD)};
    return setIPv4(theOctets);
}

// Overwrites all 16 bytes, so nothing of an earlier IPv6 value remains. There is no failing path.
bool qvIPv6::setIPv4(const std::uint8_t inOctets[4]) {
    std::memcpy(itsAddress, kMappedPrefix, 12);
    std::memcpy(itsAddress + 12, inOctets, 4);
    return true;
}

bool qvIPv6::setFromText(const char* inAddress) {
    // Zeroed first, so every early return leaves the empty address, including the null pointer,
    // which counts as success.
    std::memset(itsAddress, 0, 16);
    if (inAddress == nullptr) return true;
    const std::size_t theLength = std::strlen(inAddress);
    // The reverse name is recognised before the other forms. A shorter name such as
    // "8.b.d.0.1.0.0.2.ip6.arpa." returns true with the address still zero, so a caller that needs
    // an address must also ask isSet().
    if (qvStringUtils::endsWithNoCase(std::string_view(inAddress, theLength), kIP6ArpaSuffix)) {
        // Only a full name is an address; a shorter one names a reverse zone.
        if (theLength != kIP6ArpaLength) return true;
        return readArpaName(inAddress, theLength);
    }
    // A single colon decides for the IPv6 reader; text without one goes to the IPv4 reader, which
    // takes dotted quads and "in-addr.arpa." names.
    if (std::memchr(inAddress, ':', theLength) != nullptr) return readIPv6Text(inAddress, theLength);
    qvIPAddress theIPv4;
    if (!theIPv4.setFromText(inAddress, static_cast<unsigned>(theLength))) return false;
    *this = qvIPv6(theIPv4);
    return true;
}

bool qvIPv6::readArpaName(const char* inText, std::size_t inLength) {
    // 32 nibbles, least significant first, each followed by '.'; the suffix is checked already.
    std::uint8_t theBytes[16] = {};
    for (int theNibble = 0; theNibble < 32; ++theNibble) {
        // Digits stand at the even positions and dots at the odd ones; the length was checked by
        // the caller, so all 64 positions exist.
        const std::uint8_t theValue = hexValue(inText[2 * theNibble]);
        if (theValue == kNotHex || inText[2 * theNibble + 1] != '.') return false;
        std::uint8_t& theByte = theBytes[15 - theNibble / 2];
        // The low nibble comes first and assigns the byte, the high one is then merged in: a name
        // starting "b.a." makes the last byte 0xab.
        theByte = static_cast<std::uint8_t>((theNibble % 2 == 0) ? theValue : (theByte | (theValue << 4)));
    }
    std::memcpy(itsAddress, theBytes, 16);
    // The comparison formats the whole name again, so it is done only when the level is not
    // filtered. It has to follow the copy above, because arpaFormat() reads the stored address.
    if (!logLevelFiltered(6)) {
        // The nibble name of a mapped address is not its own reverse name (that one lies under
        // "in-addr.arpa."): worth a note, but the address stands.
        char theName[74];
        if (!qvStringUtils::equalString(std::string_view(inText, inLength), std::string_view(arpaFormat(theName))))
            QV_ASSERT_TEXT("qvStringUtils::equalString(inAddress, arpaFormat())");
    }
    return true;
}

// Reads groups from left to right and writes their bytes one after another, as if "::" took no
// room. theCompression remembers the byte offset at which it stood, and the bytes written after it
// are moved to the end of the address once the text is finished.
bool qvIPv6::readIPv6Text(const char* inText, std::size_t inLength) {
    std::uint8_t theBytes[16] = {};
    std::size_t theWrite = 0;
    std::ptrdiff_t theCompression = -1;
    std::size_t thePosition = 0;
    if (inLength == 0) return false;
    if (inText[0] == ':') {
        if (inLength < 2 || inText[1] != ':') return false;
        // Starts at the second colon of a leading "::". No digits have been seen there, so the
        // loop records a compression at offset 0 as it does for one in the middle.
        thePosition = 1;
    }
    // Where the current group begins. A dotted quad is noticed only at its first dot, when its
    // first number has already been consumed as hexadecimal, and has to be read again from here.
    std::size_t theTokenStart = thePosition;
    bool theDigitsSeen = false;
    std::uint32_t theGroup = 0;
    for (; thePosition < inLength; ++thePosition) {
        const char c = inText[thePosition];
        const std::uint8_t theValue = hexValue(c);
        if (theValue != kNotHex) {
            theGroup = (theGroup << 4) | theValue;
            // Tested after each digit, so theGroup never gets near the limit of its 32 bits.
            if (theGroup > 0xFFFF) return false;
            theDigitsSeen = true;
            continue;
        }
        if (c == ':') {
            theTokenStart = thePosition + 1;
            // A colon with no digits before it is the second one of "::". If a compression is
            // already recorded, the text has a second "::" or three colons in a row and is
            // refused.
            if (!theDigitsSeen) {
                if (theCompression >= 0) return false;
                theCompression = static_cast<std::ptrdiff_t>(theWrite);
                continue;
            }
            // Refuses a single colon at the very end, as in "1:", and a group for which no room is
            // left. "1::" passes, because its last colon is handled by the branch above.
            if (thePosition + 1 == inLength || theWrite + 2 > 16) return false;
            theBytes[theWrite++] = static_cast<std::uint8_t>(theGroup >> 8);
            theBytes[theWrite++] = static_cast<std::uint8_t>(theGroup);
            theDigitsSeen = false;
            theGroup = 0;
            continue;
        }
        if (c == '.') {
            if (theWrite + 4 > 16 ||
                !readStrictQuad(inText + theTokenStart, inLength - theTokenStart, theBytes + theWrite))
                return false;
            theWrite += 4;
            // Keeps the step after the loop from writing the discarded hexadecimal group as well.
            theDigitsSeen = false;
            break;
        }
        return false;
    }
    // The last group has no colon after it, so the loop has not stored it.
    if (theDigitsSeen) {
        if (theWrite + 2 > 16) return false;
        theBytes[theWrite++] = static_cast<std::uint8_t>(theGroup >> 8);
        theBytes[theWrite++] = static_cast<std::uint8_t>(theGroup);
    }
    if (theCompression >= 0) {
        // With all 16 bytes written there is nothing left for "::" to stand for. The move below
        // also relies on this: source and target would be the same byte, and clearing the source
        // would erase it.
        if (theWrite == 16) return false;
        const std::size_t theMoved = theWrite - static_cast<std::size_t>(theCompression);
        // Moves the tail from its last byte backwards, so overlapping bytes are read before they
        // are overwritten, and clears each source. For "2001:db8::1" six bytes are written and the
        // compression is at 4, so bytes 4 and 5 go to 14 and 15.
        for (std::size_t theIndex = 1; theIndex <= theMoved; ++theIndex) {
            theBytes[16 - theIndex] = theBytes[static_cast<std::size_t>(theCompression) + theMoved - theIndex];
            theBytes[static_cast<std::size_t>(theCompression) + theMoved - theIndex] = 0;
        }
        theWrite = 16;
    }
    // Without "::" this demands exactly eight groups, or six and a quad.
    if (theWrite != 16) return false;
    std::memcpy(itsAddress, theBytes, 16);
    return true;
}

qvIPv6 qvIPv6::fromString(const std::string& inText) {
    qvIPv6 theAddress;
    theAddress.setFromText(inText.c_str());
    if (!theAddress.isSet()) throw std::invalid_argument("Trying to convert string to qvIPv6: " + inText);
    return theAddress;
}

qvIPv6 qvIPv6::fromHex(const std::string& inText) {
    qvIPv6 theAddress;
    // The size is tested first because the loop indexes all 32 characters; the loop ends at the
    // first character that is not a hex digit. A partly filled result is never returned, since the
    // throw discards it.
    bool theOk = inText.size() == 32;
    for (std::size_t theIndex = 0; theOk && theIndex < 16; ++theIndex) {
        const std::uint8_t theHigh = hexValue(inText[2 * theIndex]);
        const std::uint8_t theLow = hexValue(inText[2 * theIndex + 1]);
        theOk = theHigh != kNotHex && theLow != kNotHex;
        theAddress.itsAddress[theIndex] = static_cast<std::uint8_t>((theHigh << 4) | (theLow & 0xF));
    }
    if (!theOk) throw std::invalid_argument("Incorrect size of a hex string when converting to IPv6: " + inText);
    return theAddress;
}

qvIPAddress qvIPv6::toIPv4() const {
    // The all-zero address is let through along with mapped ones: it is the empty value and
    // converts to the empty 0.0.0.0.
    if (!isIPv4() && !isZero()) QV_ASSERT_TEXT("isIPv4() || isZero(itsAddress, 16)");
    std::uint32_t theRaw;
    std::memcpy(&theRaw, itsAddress + 12, 4);
    return qvIPAddress(theRaw);
}

// Adds to what outList already holds. Each element is built by the converting constructor, so the
// order is kept and every new entry is a mapped address.
void qvIPv6::appendMapped(const std::vector<qvIPAddress>& inList, std::vector<qvIPv6>& outList) {
    outList.reserve(outList.size() + inList.size());
    for (const qvIPAddress& theAddress : inList) outList.emplace_back(theAddress);
}

// Entries that are not mapped are skipped, so outList may grow by less than the size of inList and
// positions need not correspond.
void qvIPv6::appendIPv4(const std::vector<qvIPv6>& inList, std::vector<qvIPAddress>& outList) {
    for (const qvIPv6& theAddress : inList) {
        if (!theAddress.isIPv4()) {
            QV_ASSERT_TEXT("address.isIPv4()");
            continue;
        }
        outList.push_back(theAddress.toIPv4());
    }
}

// ---- Predicates -----------------------------------------------------------------------------

bool qvIPv6::isIPv4() const { return std::memcmp(itsAddress, kMappedPrefix, 12) == 0; }

bool qvIPv6::isZero() const {
    static constexpr std::uint8_t kZero[16] = {};
    return std::memcmp(itsAddress, kZero, 16) == 0;
}

bool qvIPv6::isSet() const {
    if (isZero()) return false;
    return !(isIPv4() && itsAddress[12] == 0 && itsAddress[13] == 0 && itsAddress[14] == 0 && itsAddress[15] == 0);
}

bool qvIPv6::isLoopback() const {
    static constexpr std::uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(itsAddress, kLoopback, 16) == 0) return true;
    return isIPv4() && itsAddress[12] == 127 && itsAddress[13] == 0 && itsAddress[14] == 0 && itsAddress[15] == 1;
}

// ---- Text forms -----------------------------------------------------------------------------

char* qvIPv6::toText(char* outBuffer, bool inCompress, bool inNoLeadingZeros) const {
    unsigned theGroups[8];
    for (int theIndex = 0; theIndex < 8; ++theIndex)
        theGroups[theIndex] = (unsigned{itsAddress[2 * theIndex]} << 8) | itsAddress[2 * theIndex + 1];
    // The run to compress: the rightmost run of at least two zero groups among groups 0 to 6.
    int theRunStart = -1;
    int theRunEnd = -1;
    if (inCompress) {
        // Group 7 is never part of a run, so the zero address prints as "::0".
        for (int theIndex = 0; theIndex < 7;) {
            if (theGroups[theIndex] != 0) {
                ++theIndex;
                continue;
            }
            int theEnd = theIndex;
            while (theEnd < 7 && theGroups[theEnd] == 0) ++theEnd;
            // A later run replaces an earlier one even if it is shorter: the groups 1, 0, 0, 0, 2,
            // 0, 0, 3 print as "1:0:0:0:2::3". A single zero group is written out.
            if (theEnd - theIndex >= 2) {
                theRunStart = theIndex;
                theRunEnd = theEnd;
            }
            theIndex = theEnd;
        }
    }
    char* theOut = outBuffer;
    for (int theIndex = 0; theIndex < 8; ++theIndex) {
        if (theIndex == theRunStart) {
            *theOut++ = ':';
            *theOut++ = ':';
            // The loop's own increment then moves on to the first group after the run.
            theIndex = theRunEnd - 1;
            continue;
        }
        // The group after the run already has the "::" in front of it. Without a run theRunEnd is
        // -1 and matches no index.
        if (theIndex > 0 && theIndex != theRunEnd) *theOut++ = ':';
        theOut = writeGroup(theOut, theGroups[theIndex], inNoLeadingZeros);
    }
    *theOut = '\0';
    return outBuffer;
}

std::string qvIPv6::toString(bool inCompress, bool inNoLeadingZeros) const {
    // Eight groups of four digits, seven colons and the NUL.
    char theBuffer[40];
    return toText(theBuffer, inCompress, inNoLeadingZeros);
}

char* qvIPv6::toText(char* outBuffer, bool inCompress) const {
    if (isIPv4()) return toIPv4().toText(outBuffer);
    return toText(outBuffer, inCompress, true);
}

std::string qvIPv6::toString(bool inCompress) const {
    char theBuffer[40];
    return toText(theBuffer, inCompress);
}

char* qvIPv6::arpaFormat(char* outBuffer) const {
    // A mapped address gets its name under "in-addr.arpa.". The other branch fills 74 bytes with
    // the NUL, so the buffer must be that large unless the address is known to be IPv4.
    if (isIPv4()) return toIPv4().arpaFormat(outBuffer);
    char* theOut = outBuffer;
    for (int theByte = 15; theByte >= 0; --theByte) {
        *theOut++ = kHexDigits[itsAddress[theByte] & 0xF];
        *theOut++ = '.';
        *theOut++ = kHexDigits[itsAddress[theByte] >> 4];
        *theOut++ = '.';
    }
    // Nine characters and the terminating NUL.
    std::memcpy(theOut, "ip6.arpa.", 10);
    return outBuffer;
}

std::string qvIPv6::getArpaFormat() const {
    char theBuffer[74];
    return arpaFormat(theBuffer);
}

// Gives all 32 digits without separators, for mapped addresses too; fromHex() reads this form
// back.
std::string qvIPv6::toHex() const {
    std::string theText(32, '0');
    for (int theIndex = 0; theIndex < 16; ++theIndex) {
        theText[2 * theIndex] = kHexDigits[itsAddress[theIndex] >> 4];
        theText[2 * theIndex + 1] = kHexDigits[itsAddress[theIndex] & 0xF];
    }
    return theText;
}

std::string qvIPv6::toQuotedHex() const { return "'" + toHex() + "'"; }

std::ostream& qvIPv6::writeQuotedHex(std::ostream& ioStream) const { return ioStream << toQuotedHex(); }

// Succeeds only if both ends are set, in order, and form exactly one block; on failure outText is
// not touched.
bool qvIPv6::toCIDRText(const qvIPv6& inEnd, std::string& outText) const {
    if (!isSet() || !inEnd.isSet() || inEnd < *this) return false;
    std::uint16_t theLength = getCIDRPrefixLength(inEnd);
    // getCIDRPrefixLength() reports 129 when the two ends are not one block.
    if (theLength > 128) return false;
    if (isIPv4()) {
        if (theLength < 96) return false;
        theLength = static_cast<std::uint16_t>(theLength - 96);
    }
    char theBuffer[40];
    outText = toText(theBuffer, true);
    outText += '/';
    outText += std::to_string(theLength);
    return true;
}

// ---- Prefixes and masks ---------------------------------------------------------------------

qvIPv6 qvIPv6::firstAddressOfPrefix(std::uint16_t inPrefixLength) const {
    if (inPrefixLength > 127) return *this;
    unsigned theLength = inPrefixLength;
    if (isIPv4() && theLength <= 95) {
        // An IPv4 length given for a mapped address: take it as one.
        QV_ASSERT_TEXT("false");
        theLength += 96;
        if (theLength >= 128) return *this;
    }
    qvIPv6 theResult(*this);
    unsigned theByte = theLength / 8;
    if (theLength % 8 != 0) {
        // Keeps the leading bits of the byte the prefix ends in: for length 20 that is byte 2 with
        // mask 0xF0. At a multiple of 8 no byte is split and the loop below starts at theByte
        // itself.
        theResult.itsAddress[theByte] &= static_cast<std::uint8_t>(0xFF << (8 - theLength % 8));
        ++theByte;
    }
    for (; theByte < 16; ++theByte) theResult.itsAddress[theByte] = 0x00;
    return theResult;
}

qvIPv6 qvIPv6::lastAddressOfPrefix(std::uint16_t inPrefixLength) const {
    if (inPrefixLength > 127) return *this;
    unsigned theLength = inPrefixLength;
    // The same reading of short lengths as in firstAddressOfPrefix(); the two must agree, or the
    // first and last address would belong to different blocks.
    if (isIPv4() && theLength <= 95) {
        QV_ASSERT_TEXT("false");
        theLength += 96;
        if (theLength >= 128) return *this;
    }
    qvIPv6 theResult(*this);
    unsigned theByte = theLength / 8;
    if (theLength % 8 != 0) {
        // Sets the bits behind the prefix: for length 20 the low four bits of byte 2, mask 0x0F.
        theResult.itsAddress[theByte] |= static_cast<std::uint8_t>(0xFF >> (theLength % 8));
        ++theByte;
    }
    for (; theByte < 16; ++theByte) theResult.itsAddress[theByte] = 0xFF;
    return theResult;
}

// Finds the first byte that differs and demands that from its highest differing bit on, start is
// all zeros and end all ones. ::10 to ::1f differ in byte 15 by 0x0F, the highest bit is 3, and
// the result is 120 + 7 - 3 = 124. A result of 129 means the pair is not one block, which includes
// a reversed pair.
std::uint16_t qvIPv6::getCIDRPrefixLength(const qvIPv6& inEnd) const {
    int theByte = 0;
    while (theByte < 16 && itsAddress[theByte] == inEnd.itsAddress[theByte]) ++theByte;
    if (theByte == 16) return 128;
    const unsigned theDiff = itsAddress[theByte] ^ inEnd.itsAddress[theByte];
    // __builtin_clz needs a nonzero argument; the loop above stopped at bytes that differ, so
    // theDiff has at least one bit set.
    const int theHighBit = 31 - __builtin_clz(theDiff);
    const unsigned theLowBits = (2u << theHighBit) - 1;
    if ((itsAddress[theByte] & theLowBits) != 0 || theDiff != theLowBits) return 129;
    for (int theLater = theByte + 1; theLater < 16; ++theLater)
        if (itsAddress[theLater] != 0x00 || inEnd.itsAddress[theLater] != 0xFF) return 129;
    return static_cast<std::uint16_t>(8 * theByte + 7 - theHighBit);
}

std::uint16_t qvIPv6::maskToPrefixLength() const {
    int theByte = isIPv4() ? 12 : 0;
    unsigned theCount = isIPv4() ? 96 : 0;
    while (theByte < 16 && itsAddress[theByte] == 0xFF) {
        theCount += 8;
        ++theByte;
    }
    if (theByte == 16) return static_cast<std::uint16_t>(theCount);
    const unsigned theValue = itsAddress[theByte];
    // Counts the leading ones of the byte by moving it to the top of the word and inverting: 0xE0
    // gives 3. The inverted low 24 bits are all ones, so the argument of __builtin_clz is never
    // zero.
    const unsigned theOnes = theValue == 0 ? 0 : static_cast<unsigned>(__builtin_clz(~(theValue << 24)));
    // Rebuilds the byte from the count. 0xE1 also counts 3 leading ones, but the rebuilt value is
    // 0xE0, so the mask has a gap and gives 129.
    if (theValue != ((0xFF00u >> theOnes) & 0xFF)) return 129;
    for (int theLater = theByte + 1; theLater < 16; ++theLater)
        if (itsAddress[theLater] != 0) return 129;
    return static_cast<std::uint16_t>(theCount + theOnes);
}

qvIPv6 qvIPv6::broadcastAddress(const qvIPv6& inAddress, const qvIPv6& inSubnetMask) {
    if (!(inAddress.isIPv4() && inSubnetMask.isIPv4())) QV_ASSERT_TEXT("inAddress.isIPv4() && inSubnetMask.isIPv4()");
    qvIPv6 theResult;
    std::memcpy(theResult.itsAddress, kMappedPrefix, 12);
    for (int theByte = 12; theByte < 16; ++theByte)
        theResult.itsAddress[theByte] =
            static_cast<std::uint8_t>(inAddress.itsAddress[theByte] | ~inSubnetMask.itsAddress[theByte]);
    return theResult;
}

// ---- Arithmetic and ranges ------------------------------------------------------------------

void qvIPv6::add(std::int64_t inDelta) {
    if (isIPv4()) {
        std::uint32_t theValue = (std::uint32_t{itsAddress[12]} << 24) | (std::uint32_t{itsAddress[13]} << 16) |
                                 (std::uint32_t{itsAddress[14]} << 8) | itsAddress[15];
        // The cast keeps the low 32 bits, and unsigned wrapping makes a negative delta subtract:
        // -1 becomes 0xFFFFFFFF.
        theValue += static_cast<std::uint32_t>(inDelta);
        for (int theByte = 15; theByte >= 12; --theByte) {
            itsAddress[theByte] = static_cast<std::uint8_t>(theValue);
            theValue >>= 8;
        }
        return;
    }
    std::uint64_t theHigh = readBigEndian64(itsAddress);
    std::uint64_t theLow = readBigEndian64(itsAddress + 8);
    if (inDelta >= 0) {
        const std::uint64_t theSum = theLow + static_cast<std::uint64_t>(inDelta);
        // An unsigned sum smaller than one of its operands has wrapped, which is the carry into
        // the upper half.
        if (theSum < theLow) ++theHigh;
        theLow = theSum;
    } else {
        const std::uint64_t theAmount = static_cast<std::uint64_t>(-inDelta);
        // The borrow has to be determined before the subtraction changes theLow.
        if (theLow < theAmount) --theHigh;
        theLow -= theAmount;
    }
    writeBigEndian64(theHigh, itsAddress);
    writeBigEndian64(theLow, itsAddress + 8);
}

qvIPv6& qvIPv6::increment(int inCount) {
    add(inCount);
    return *this;
}

qvIPv6& qvIPv6::decrement(int inCount) {
    // Widened before the sign is changed, so the smallest int can be negated without overflow.
    add(-static_cast<std::int64_t>(inCount));
    return *this;
}

std::uint64_t qvIPv6::rangeSize(const std::uint8_t inFirst[8], const std::uint8_t inLast[8]) {
    const std::uint64_t theFirst = readBigEndian64(inFirst);
    const std::uint64_t theLast = readBigEndian64(inLast);
    if (theLast < theFirst) return 0;
    const std::uint64_t theSpan = theLast - theFirst;
    // Both ends count, hence the plus one. A span of all 64 bits would wrap to 0 there, so the
    // largest value is returned instead.
    return theSpan == std::numeric_limits<std::uint64_t>::max() ? theSpan : theSpan + 1;
}

std::uint64_t qvIPv6::rangeSize(const qvIPv6& inEnd) const {
    // A reversed range is empty whatever its halves look like.
    if (inEnd < *this) return 0;
    // If the upper halves differ, the largest value is returned without counting, so a result of
    // that size means "too many" and not an exact number.
    if (std::memcmp(itsAddress, inEnd.itsAddress, 8) != 0) return std::numeric_limits<std::uint64_t>::max();
    return rangeSize(itsAddress + 8, inEnd.itsAddress + 8);
}

bool qvIPv6::rangesOverlap(const qvIPv6& inStart1, const qvIPv6& inEnd1, const qvIPv6& inStart2,
                           const qvIPv6& inEnd2) {
    return (inStart1 <= inStart2 && inStart2 <= inEnd1) || (inStart1 <= inEnd2 && inEnd2 <= inEnd1) ||
           (inStart2 <= inStart1 && inStart1 <= inEnd2) || (inStart2 <= inEnd1 && inEnd1 <= inEnd2);
}

void qvIPv6::expandRange(const qvIPv6& inEnd, std::vector<qvIPv6>& outList, std::uint64_t inLimit) const {
    if (inEnd < *this) return;
    const std::uint64_t theSize = rangeSize(inEnd);
    // Checked before anything is appended, so outList is unchanged when this throws.
    if (theSize > inLimit) {
        throw qv::ex::FormattedException(
            qvErr_resFull, "The address range {} - {} holds more than {} addresses and cannot be expanded.",
            toString(true), inEnd.toString(true), inLimit);
    }
    // Compared by subtraction, because adding the two sizes could overflow. A size the vector
    // cannot hold is not reserved.
    if (theSize <= outList.max_size() - outList.size()) outList.reserve(outList.size() + theSize);
    qvIPv6 theCurrent(*this);
    for (std::uint64_t theDone = 0; theDone < theSize; ++theDone) {
        outList.push_back(theCurrent);
        // Leaves before the next increment, so a range that ends at the highest address does not
        // wrap.
        if (theCurrent == inEnd) break;
        qvIPv6 theNext(theCurrent);
        theNext.increment(1);
        // A mapped start wraps inside the IPv4 space and would never reach an end beyond it.
        if (theNext <= theCurrent) break;
        theCurrent = theNext;
    }
}

void qvIPv6::expandRange(int inCount, std::vector<qvIPv6>& outList, std::uint64_t inLimit) const {
    // Tested before the cast below, which would turn a negative count into a huge one.
    if (inCount <= 0) return;
    if (static_cast<std::uint64_t>(inCount) > inLimit) {
        throw qv::ex::FormattedException(qvErr_resFull,
                                         "{} addresses from {} are more than {} and cannot be expanded.", inCount,
                                         toString(true), inLimit);
    }
    qvIPv6 theEnd(*this);
    // The start is itself one of the inCount addresses, so the inclusive end is inCount - 1
    // further on.
    theEnd.increment(inCount - 1);
    if (theEnd < *this) return;
    expandRange(theEnd, outList, inLimit);
}

// ---- qvIPRange ------------------------------------------------------------------------------

bool qvIPRange::valid() const { return last.isSet() && first.isIPv4() == last.isIPv4() && first <= last; }

std::string qvIPRange::toString() const {
    if (!valid()) QV_ASSERT_TEXT("valid()");
    std::string theText;
    if (first.toCIDRText(last, theText)) return theText;
    return first.toString(true) + " - " + last.toString(true);
}
