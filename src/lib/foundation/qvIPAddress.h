#pragma once
// The IPv4 address value: record data, server addresses and reverse zones on the DNS side, and
// the IPv4 half of qvIPv6, whose reader sends every text without a colon through this one.
//
// The value is the 32-bit address in network byte order (octet 1, the first of the dotted
// text, lowest in memory); order and equality are those of the number in host order, so
// 10.0.0.255 sorts below 10.0.1.0. 0.0.0.0 is the empty value and what a failed conversion
// leaves; tell a written "0.0.0.0" from a failure with qvStringUtils::isIPv4Address.

#include <cstdint>
#include <iosfwd>
#include <string>

class qvIPAddress {
public:
    qvIPAddress() = default;
    explicit qvIPAddress(std::uint32_t inRaw) : itsAddress(inRaw) {}
    qvIPAddress(unsigned inA, unsigned inB, unsigned inC, unsigned inD) { set(inA, inB, inC, inD); }
    qvIPAddress(const char* inText, unsigned inLength) { setFromText(inText, inLength); }
    explicit qvIPAddress(const char* inText) { setFromText(inText); }
    explicit qvIPAddress(const std::string& inText) { setFromText(inText); }

    void set(std::uint32_t inRaw) { itsAddress = inRaw; }
    void set(unsigned inA, unsigned inB, unsigned inC, unsigned inD);
    // The raw value, network byte order.
    std::uint32_t get() const { return itsAddress; }
    bool isSet() const { return itsAddress != 0; }

    // The dotted quad without leading zeros, or the four-number reverse name under
    // "in-addr.arpa." (either letter case, final dot required). One pass, no allocation.
    // On failure the address becomes 0.0.0.0 and the result is false.
    bool setFromText(const char* inText, unsigned inLength);
    bool setFromText(const char* inText);
    bool setFromText(const std::string& inText);

    // Octets 1 to 4 in text order; any other index is an internal error (code 261).
    std::uint8_t getOctet(int inIndex) const;
    void setOctet(int inIndex, unsigned inValue);

    // Text forms. The buffers hold at least 16 (toText) and 30 (reverse names) bytes.
    char* toText(char* outBuffer) const;
    std::string toString() const;
    char* arpaFormat(char* outBuffer) const;  // "d.c.b.a.in-addr.arpa."
    std::string getArpaFormat() const;
    char* arpaZoneFormat(char* outBuffer) const;  // "c.b.a.in-addr.arpa.", the /24 reverse zone
    std::string getArpaZoneFormat() const;
    // The IPv4-mapped 16-byte form as 32 hex digits between apostrophes.
    std::string toQuotedHex() const;
    std::ostream& writeQuotedHex(std::ostream& ioStream) const;

    // Prefixes and masks.
    qvIPAddress firstAddressOfPrefix(std::uint16_t inPrefixLength) const;
    qvIPAddress lastAddressOfPrefix(std::uint16_t inPrefixLength) const;
    static qvIPAddress prefixLengthToMask(std::uint16_t inPrefixLength);
    // 32 minus the position of the lowest one bit; the mask is not tested for contiguity.
    std::uint16_t maskToPrefixLength() const;
    // 32 for one address, the prefix length when [start, end] is one block, 33 otherwise.
    static std::uint16_t getCIDRPrefixLength(const qvIPAddress& inStart, const qvIPAddress& inEnd);

    // Comparison and inclusive ranges, in numeric order.
    static int compare(const qvIPAddress& inFirst, const qvIPAddress& inSecond);
    static bool rangesOverlap(const qvIPAddress& inStart1, const qvIPAddress& inEnd1, const qvIPAddress& inStart2,
                              const qvIPAddress& inEnd2);
    static bool rangeContains(const qvIPAddress& inOuterStart, const qvIPAddress& inOuterEnd,
                              const qvIPAddress& inInnerStart, const qvIPAddress& inInnerEnd);
    // "a - b", "a/len" (missing octets of a completed with ".0"), or a single address. The
    // outputs are set only on success.
    static bool parseRange(const std::string& inText, qvIPAddress& outFirst, qvIPAddress& outLast, bool inAllowRange);

    // The address as a number in host order.
    std::uint32_t toHostOrder() const;
    static qvIPAddress fromHostOrder(std::uint32_t inValue);

    friend bool operator==(const qvIPAddress& inFirst, const qvIPAddress& inSecond) {
        return inFirst.itsAddress == inSecond.itsAddress;
    }
    friend bool operator!=(const qvIPAddress& inFirst, const qvIPAddress& inSecond) { return !(inFirst == inSecond); }
    friend bool operator<(const qvIPAddress& inFirst, const qvIPAddress& inSecond) {
        return inFirst.toHostOrder() < inSecond.toHostOrder();
    }
    friend bool operator>(const qvIPAddress& inFirst, const qvIPAddress& inSecond) { return inSecond < inFirst; }
    friend bool operator<=(const qvIPAddress& inFirst, const qvIPAddress& inSecond) { return !(inSecond < inFirst); }
    friend bool operator>=(const qvIPAddress& inFirst, const qvIPAddress& inSecond) { return !(inFirst < inSecond); }

private:
    std::uint32_t itsAddress = 0;
};
