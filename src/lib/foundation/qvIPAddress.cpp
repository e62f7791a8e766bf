/*
 * Converts IPv4 addresses between text, numbers and raw bytes, and works out prefixes and ranges.
 * The stored value keeps its bytes in text order, so code that masks or orders addresses goes
 * through toHostOrder() and comes back through fromHostOrder(). Text is read in one pass by a
 * state machine whose two tables are built at compile time: one maps a byte to a class, the other
 * maps a state and class to the next state. parseRange() adds the dash and slash notations on top
 * of that reader and the prefix functions.
 */
#include "foundation/qvIPAddress.h"

#include "foundation/qvLog.h"
#include "foundation/qvStringAddress.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringNumbers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace {

// ---- The text reader's tables ---------------------------------------------------------------
// Classes: 0-9 the digits, 10 '.', 11 '-', 12-17 the letters of "in-addr.arpa" in either case
// (i n a d r p); 255 every other byte, which ends the reading at once.

constexpr std::uint8_t kClassDot = 10;
// Lies outside the 18 columns of the transition table, so the reader has to test for it before the
// lookup; used as a column it would land in another state's row or past the end of the table.
constexpr std::uint8_t kClassNone = 255;
constexpr std::uint32_t kClasses = 18;
// States 0 to 20. State 0 is the dead state: a transition that is not set stays 0 and means the
// text is refused.
constexpr std::uint32_t kStates = 21;
// No transition leaves this state, so any character after the final dot of the reverse name is
// refused.
constexpr std::uint8_t kReverseDone = 20;

constexpr auto kClassTable = [] {
    std::array<std::uint8_t, 256> theTable{};
    for (auto& theClass : theTable) theClass = kClassNone;
    for (int theDigit = 0; theDigit < 10; ++theDigit) theTable['0' + theDigit] = static_cast<std::uint8_t>(theDigit);
    theTable[static_cast<unsigned char>('.')] = kClassDot;
    theTable[static_cast<unsigned char>('-')] = 11;
    // The position in this string fixes the class: i is 12, n 13, a 14, d 15, r 16 and p 17. Both
    // the class numbers and the loop bound of 6 depend on it.
    constexpr char kLetters[] = "inadrp";
    for (int theIndex = 0; theIndex < 6; ++theIndex) {
        theTable[static_cast<unsigned char>(kLetters[theIndex])] = static_cast<std::uint8_t>(12 + theIndex);
        theTable[static_cast<unsigned char>(kLetters[theIndex] - 'a' + 'A')] = static_cast<std::uint8_t>(12 + theIndex);
    }
    return theTable;
}();

constexpr std::uint8_t classOf(char inLetter) {
    return inLetter == '.' ? kClassDot : inLetter == '-' ? 11 : kClassTable[static_cast<unsigned char>(inLetter)];
}

// States: 1 start of an octet, 2 after a first digit 2, 3 after a first digit 1, 4 an octet
// that takes one more digit, 5 after 25, 6 an octet that takes no more digits, 7 after a first
// digit 0 (so no leading zeros), 8-19 the keyword after its 'i', 20 the complete keyword.
constexpr auto kTransitions = [] {
    // One row of 18 classes for each state, zero-filled, so only the permitted steps need to be
    // entered below.
    std::array<std::uint8_t, kStates * kClasses> theTable{};
    auto set = [&theTable](int inState, int inClass, int inNext) {
        theTable[inState * kClasses + inClass] = static_cast<std::uint8_t>(inNext);
    };
    auto digits = [&set](int inState, int inFirst, int inLast, int inNext) {
        for (int theDigit = inFirst; theDigit <= inLast; ++theDigit) set(inState, theDigit, inNext);
    };
    digits(1, 0, 0, 7);
    digits(1, 1, 1, 3);
    digits(1, 2, 2, 2);
    digits(1, 3, 9, 4);
    set(1, classOf('i'), 8);
    // These rows enforce the limit of 255 without looking at the number. In "256" the 2 leads to
    // state 2, the 5 to state 5, and from there a 6 has no entry, so the text is refused; "249"
    // passes through states 2, 4 and 6.
    digits(2, 0, 4, 4);
    digits(2, 5, 5, 5);
    digits(2, 6, 9, 6);
    digits(3, 0, 9, 4);
    digits(4, 0, 9, 6);
    digits(5, 0, 5, 6);
    // A dot is accepted only after at least one digit, and it returns to state 1, which has no
    // entry for a dot. That is what refuses "1..2" and a leading dot.
    for (int theState = 2; theState <= 7; ++theState) set(theState, kClassDot, 1);
    constexpr char kKeyword[] = "n-addr.arpa.";
    // Twelve characters carry the reader from state 8 to state 20. Each state accepts just the
    // next character of the keyword, so the length of the string, the loop bound and kReverseDone
    // must change together.
    for (int theIndex = 0; theIndex < 12; ++theIndex) set(8 + theIndex, classOf(kKeyword[theIndex]), 9 + theIndex);
    return theTable;
}();

// Copies the bytes as they lie in memory, which gives the stored form on a host of either byte
// order.
std::uint32_t fromBytes(std::uint8_t inA, std::uint8_t inB, std::uint8_t inC, std::uint8_t inD) {
    const std::uint8_t theBytes[4] = {inA, inB, inC, inD};
    std::uint32_t theRaw;
    std::memcpy(&theRaw, theBytes, 4);
    return theRaw;
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------

void qvIPAddress::set(unsigned inA, unsigned inB, unsigned inC, unsigned inD) {
    // The casts keep the low eight bits, so an argument of 256 is stored as 0 and is not reported.
    itsAddress = fromBytes(static_cast<std::uint8_t>(inA), static_cast<std::uint8_t>(inB),
                           static_cast<std::uint8_t>(inC), static_cast<std::uint8_t>(inD));
}

std::uint32_t qvIPAddress::toHostOrder() const {
    std::uint8_t theBytes[4];
    std::memcpy(theBytes, &itsAddress, 4);
    return (std::uint32_t{theBytes[0]} << 24) | (std::uint32_t{theBytes[1]} << 16) | (std::uint32_t{theBytes[2]} << 8) |
           theBytes[3];
}

qvIPAddress qvIPAddress::fromHostOrder(std::uint32_t inValue) {
    return qvIPAddress(fromBytes(static_cast<std::uint8_t>(inValue >> 24), static_cast<std::uint8_t>(inValue >> 16),
                                 static_cast<std::uint8_t>(inValue >> 8), static_cast<std::uint8_t>(inValue)));
}

// ---- Text reader ----------------------------------------------------------------------------

bool qvIPAddress::setFromText(const char* inText, unsigned inLength) {
    itsAddress = 0;
    if (inText == nullptr || inLength == 0) return false;
    std::uint8_t theState = 1;
    std::uint32_t theDots = 0;
    std::uint32_t theNumber = 0;
    // Elements 1 to 3 take the number that ended at the first, second and third dot; element 0 is
    // not used. The fourth number has no slot and stays in theNumber.
    std::uint32_t theSlots[4] = {0, 0, 0, 0};
    for (unsigned theIndex = 0; theIndex < inLength; ++theIndex) {
        const std::uint8_t theClass = kClassTable[static_cast<unsigned char>(inText[theIndex])];
        if (theClass < kClassDot) {
            // After the fourth dot only the reverse keyword may follow. This test refuses
            // "1.2.3.4.5" and protects the fourth number from being extended.
            if (theDots > 3) return false;
            theNumber = theNumber * 10 + theClass;
        } else if (theClass == kClassDot) {
            ++theDots;
            // From the fourth dot on, theNumber is left alone, so the last octet survives the two
            // further dots inside "in-addr.arpa.".
            if (theDots <= 3) {
                theSlots[theDots] = theNumber;
                theNumber = 0;
            }
        } else if (theClass == kClassNone) {
            return false;
        }
        theState = kTransitions[theState * kClasses + theClass];
        if (theState == 0) return false;
    }
    // The table keeps every octet at or below 255, so the numbers fit their bytes.
    if (theState >= 2 && theState <= 7 && theDots == 3) {
        itsAddress = fromBytes(static_cast<std::uint8_t>(theSlots[1]), static_cast<std::uint8_t>(theSlots[2]),
                               static_cast<std::uint8_t>(theSlots[3]), static_cast<std::uint8_t>(theNumber));
        return true;
    }
    // Four dots follow the numbers and two belong to the keyword, so exactly six prove that four
    // octets came first. "5.1.168.192.in-addr.arpa." leaves 5, 1 and 168 in the slots and 192 in
    // theNumber, which are put back in reverse as 192.168.1.5.
    if (theState == kReverseDone && theDots == 6) {
        itsAddress = fromBytes(static_cast<std::uint8_t>(theNumber), static_cast<std::uint8_t>(theSlots[3]),
                               static_cast<std::uint8_t>(theSlots[2]), static_cast<std::uint8_t>(theSlots[1]));
        return true;
    }
    return false;
}

bool qvIPAddress::setFromText(const char* inText) {
    if (inText == nullptr) {
        itsAddress = 0;
        return false;
    }
    return setFromText(inText, static_cast<unsigned>(std::strlen(inText)));
}

// Passes the stored size, so a NUL inside the string is read like any other byte and refused,
// where the pointer overload would end at it.
bool qvIPAddress::setFromText(const std::string& inText) {
    return setFromText(inText.data(), static_cast<unsigned>(inText.size()));
}

// ---- Octets ---------------------------------------------------------------------------------

std::uint8_t qvIPAddress::getOctet(int inIndex) const {
    if (inIndex < 1 || inIndex > 4) qvThrowInternalError(__FILE__, __LINE__, "(i >= 1) && (i <= 4)");
    std::uint8_t theBytes[4];
    std::memcpy(theBytes, &itsAddress, 4);
    return theBytes[inIndex - 1];
}

void qvIPAddress::setOctet(int inIndex, unsigned inValue) {
    if (inIndex < 1 || inIndex > 4) qvThrowInternalError(__FILE__, __LINE__, "(i >= 1) && (i <= 4)");
    std::uint8_t theBytes[4];
    std::memcpy(theBytes, &itsAddress, 4);
    // Only the low eight bits of the value are stored; the other three octets are kept.
    theBytes[inIndex - 1] = static_cast<std::uint8_t>(inValue);
    std::memcpy(&itsAddress, theBytes, 4);
}

// ---- Text forms -----------------------------------------------------------------------------

char* qvIPAddress::toText(char* outBuffer) const {
    // The "%d.%d.%d.%d" text, written by hand: zone files print millions of these.
    std::uint8_t b[4];
    std::memcpy(b, &itsAddress, 4);
    char* theOut = outBuffer;
    for (int theIndex = 0; theIndex < 4; ++theIndex) {
        if (theIndex > 0) *theOut++ = '.';
        const unsigned theOctet = b[theIndex];
        if (theOctet >= 100) *theOut++ = static_cast<char>('0' + theOctet / 100);
        // The test is on the whole octet and not on the tens digit, so the middle zero of 105 is
        // still written while 5 stays a single digit.
        if (theOctet >= 10) *theOut++ = static_cast<char>('0' + theOctet / 10 % 10);
        *theOut++ = static_cast<char>('0' + theOctet % 10);
    }
    *theOut = '\0';
    return outBuffer;
}

std::string qvIPAddress::toString() const {
    char theBuffer[16];
    return toText(theBuffer);
}

char* qvIPAddress::arpaFormat(char* outBuffer) const {
    std::uint8_t b[4];
    std::memcpy(b, &itsAddress, 4);
    // The longest name is 15 characters of numbers and 14 of suffix, which with the NUL fills the
    // 30 bytes exactly. A caller's buffer must be that large, because the bound here is fixed.
    std::snprintf(outBuffer, 30, "%d.%d.%d.%d.in-addr.arpa.", b[3], b[2], b[1], b[0]);
    return outBuffer;
}

std::string qvIPAddress::getArpaFormat() const {
    char theBuffer[30];
    return arpaFormat(theBuffer);
}

char* qvIPAddress::arpaZoneFormat(char* outBuffer) const {
    std::uint8_t b[4];
    std::memcpy(b, &itsAddress, 4);
    std::snprintf(outBuffer, 30, "%d.%d.%d.in-addr.arpa.", b[2], b[1], b[0]);
    return outBuffer;
}

std::string qvIPAddress::getArpaZoneFormat() const {
    char theBuffer[30];
    return arpaZoneFormat(theBuffer);
}

std::string qvIPAddress::toQuotedHex() const {
    std::uint8_t b[4];
    std::memcpy(b, &itsAddress, 4);
    // 32 digits, two apostrophes and the NUL.
    char theBuffer[35];
    std::snprintf(theBuffer, sizeof theBuffer, "'00000000000000000000ffff%02x%02x%02x%02x'", b[0], b[1], b[2], b[3]);
    return theBuffer;
}

std::ostream& qvIPAddress::writeQuotedHex(std::ostream& ioStream) const { return ioStream << toQuotedHex(); }

// ---- Prefixes and masks ---------------------------------------------------------------------

qvIPAddress qvIPAddress::prefixLengthToMask(std::uint16_t inPrefixLength) {
    // Length 0 needs its own case because shifting a 32-bit value by 32 is undefined. Lengths
    // above 32 count as 32. For 24 the shift is 8 and the mask is 0xFFFFFF00.
    if (inPrefixLength == 0) return qvIPAddress();
    if (inPrefixLength >= 32) return fromHostOrder(0xFFFFFFFFu);
    return fromHostOrder(0xFFFFFFFFu << (32 - inPrefixLength));
}

qvIPAddress qvIPAddress::firstAddressOfPrefix(std::uint16_t inPrefixLength) const {
    if (inPrefixLength >= 32) return *this;
    return fromHostOrder(toHostOrder() & prefixLengthToMask(inPrefixLength).toHostOrder());
}

qvIPAddress qvIPAddress::lastAddressOfPrefix(std::uint16_t inPrefixLength) const {
    if (inPrefixLength >= 32) return *this;
    return fromHostOrder(toHostOrder() | ~prefixLengthToMask(inPrefixLength).toHostOrder());
}

std::uint16_t qvIPAddress::maskToPrefixLength() const {
    const std::uint32_t theMask = toHostOrder();
    if (theMask == 0) return 0;
    return static_cast<std::uint16_t>(32 - __builtin_ctz(theMask));
}

std::uint16_t qvIPAddress::getCIDRPrefixLength(const qvIPAddress& inStart, const qvIPAddress& inEnd) {
    const std::uint32_t theStart = inStart.toHostOrder();
    const std::uint32_t theHostBits = theStart ^ inEnd.toHostOrder();
    if (theHostBits == 0) return 32;
    // One block: the differing bits are exactly the low ones, all 0 in start (so all 1 in end).
    if ((theHostBits & (theHostBits + 1)) != 0 || (theStart & theHostBits) != 0) return 33;
    return static_cast<std::uint16_t>(32 - __builtin_popcount(theHostBits));
}

// ---- Comparison and ranges ------------------------------------------------------------------

int qvIPAddress::compare(const qvIPAddress& inFirst, const qvIPAddress& inSecond) {
    const std::uint32_t a = inFirst.toHostOrder();
    const std::uint32_t b = inSecond.toHostOrder();
    return a < b ? -1 : a > b ? 1 : 0;
}

// Tests whether an end of either range lies in the other. Both ranges must run from low to high;
// sharing a single address counts as overlap.
bool qvIPAddress::rangesOverlap(const qvIPAddress& inStart1, const qvIPAddress& inEnd1, const qvIPAddress& inStart2,
                                const qvIPAddress& inEnd2) {
    return (inStart1 <= inStart2 && inStart2 <= inEnd1) || (inStart1 <= inEnd2 && inEnd2 <= inEnd1) ||
           (inStart2 <= inStart1 && inStart1 <= inEnd2) || (inStart2 <= inEnd1 && inEnd1 <= inEnd2);
}

bool qvIPAddress::rangeContains(const qvIPAddress& inOuterStart, const qvIPAddress& inOuterEnd,
                                const qvIPAddress& inInnerStart, const qvIPAddress& inInnerEnd) {
    return inOuterStart <= inInnerStart && inInnerEnd <= inOuterEnd;
}

namespace {

// A written "0.0.0.0" reads as the empty value too; only the text tells it from a failure.
bool readRangeEnd(const std::string& inText, qvIPAddress& outAddress) {
    // The result is dropped on purpose of the next line, which judges by the value and, for zero,
    // by the text.
    outAddress.setFromText(inText);
    return outAddress.isSet() || qvStringUtils::isIPv4Address(inText);
}

}  // namespace

bool qvIPAddress::parseRange(const std::string& inText, qvIPAddress& outFirst, qvIPAddress& outLast,
                             bool inAllowRange) {
    // The dash is looked for before the slash, so a text with both is split as a range and its
    // ends are read as plain addresses, without a prefix length.
    const std::size_t theDash = inText.find('-');
    if (theDash != std::string::npos) {
        if (!inAllowRange) return false;
        std::string theFirstText = inText.substr(0, theDash);
        std::string theLastText = inText.substr(theDash + 1);
        qvStringUtils::trim(theFirstText, ' ');
        qvStringUtils::trim(theLastText, ' ');
        qvIPAddress theFirst, theLast;
        if (!readRangeEnd(theFirstText, theFirst) || !readRangeEnd(theLastText, theLast)) return false;
        // A reversed range is refused, while equal ends are accepted as a range of one address.
        // The work is done on locals up to here so that the outputs stay untouched on failure.
        if (theLast < theFirst) return false;
        outFirst = theFirst;
        outLast = theLast;
        return true;
    }
    std::string theAddressText;
    // The default for a text without a slash; with 32 both prefix functions return the address
    // itself, so first and last come out equal.
    std::uint32_t thePrefixLength = 32;
    const std::size_t theSlash = inText.find('/');
    if (theSlash == std::string::npos) {
        theAddressText = inText;
        qvStringUtils::trim(theAddressText, ' ');
    } else {
        std::string thePrefixText = inText.substr(theSlash + 1);
        qvStringUtils::trim(thePrefixText, ' ');
        // The limit is tested at full width, before the cast to 16 bits below, which would turn
        // 65560 into 24.
        if (!qvStringUtils::strToUInt32(thePrefixText, thePrefixLength) || thePrefixLength > 32) return false;
        theAddressText = inText.substr(0, theSlash);
        qvStringUtils::trim(theAddressText, ' ');
        for (auto theDots = std::count(theAddressText.begin(), theAddressText.end(), '.'); theDots < 3; ++theDots)
            theAddressText += ".0";
    }
    qvIPAddress theAddress;
    if (!readRangeEnd(theAddressText, theAddress)) return false;
    const auto theLength = static_cast<std::uint16_t>(thePrefixLength);
    outFirst = theAddress.firstAddressOfPrefix(theLength);
    outLast = theAddress.lastAddressOfPrefix(theLength);
    return true;
}
