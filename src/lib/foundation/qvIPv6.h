#pragma once
// The general IP address value: 16 bytes in network order for IPv6 and IPv4 alike, IPv4 held
// in its IPv4-mapped form ::ffff:a.b.c.d. DHCP scopes, ranges and pools, endpoint addresses,
// reverse-zone names and the addresses quoted in messages all use it; wherever an address is
// shown, its text is toString(true) (a mapped address as its dotted quad).
//
// Zero is the default and what a failed text conversion leaves; an address is "set" unless it
// is zero or the mapped 0.0.0.0. Order is byte-wise, which is the numeric order.

#include "foundation/qvIPAddress.h"

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <vector>

class qvIPv6 {
public:
    qvIPv6() = default;
    qvIPv6(const qvIPv6&) = default;
    qvIPv6& operator=(const qvIPv6&) = default;
    explicit qvIPv6(const qvIPAddress& inAddress);
    qvIPv6(unsigned inA, unsigned inB, unsigned inC, unsigned inD) { setIPv4(inA, inB, inC, inD); }
    explicit qvIPv6(const char* inText) { setFromText(inText); }
    explicit qvIPv6(const std::string& inText) { setFromText(inText.c_str()); }

    // The mapped form of a.b.c.d (low 8 bits of each); both give true.
    bool setIPv4(unsigned inA, unsigned inB, unsigned inC, unsigned inD);
    bool setIPv4(const std::uint8_t inOctets[4]);

    // Reads an IPv6 text (RFC 4291 forms, "::ffff:1.2.3.4" included), a dotted IPv4 text or
    // "in-addr.arpa." name (mapped), or a full 73-character "ip6.arpa." name; a shorter
    // "ip6.arpa." name (a reverse zone) reads as zero and succeeds. A null text is zero and
    // succeeds. Never allocates; on failure the address is zero and the result false.
    bool setFromText(const char* inAddress);
    // std::invalid_argument unless the text reads as a set address.
    static qvIPv6 fromString(const std::string& inText);
    // Exactly 32 hex digits, else std::invalid_argument.
    static qvIPv6 fromHex(const std::string& inText);

    qvIPAddress toIPv4() const;
    static void appendMapped(const std::vector<qvIPAddress>& inList, std::vector<qvIPv6>& outList);
    static void appendIPv4(const std::vector<qvIPv6>& inList, std::vector<qvIPAddress>& outList);

    const std::uint8_t* getAddress() const { return itsAddress; }
    void setAddress(const std::uint8_t inBytes[16]) { std::memcpy(itsAddress, inBytes, 16); }

    bool isIPv4() const;
    bool isZero() const;
    bool isSet() const;
    bool isLegal() const { return isSet(); }
    // Exactly ::1 or the mapped 127.0.0.1.
    bool isLoopback() const;

    // Eight groups joined by ':' into a buffer of at least 40 bytes; with inCompress the
    // rightmost run of two or more zero groups among the first seven becomes "::" (the last
    // group is always written, so :: prints as "::0").
    char* toText(char* outBuffer, bool inCompress, bool inNoLeadingZeros) const;
    std::string toString(bool inCompress, bool inNoLeadingZeros) const;
    // As above without leading zeros, but a mapped address as its dotted quad.
    char* toText(char* outBuffer, bool inCompress) const;
    std::string toString(bool inCompress) const;
    // The reverse-lookup name, "in-addr.arpa." for a mapped address; a buffer of 74 bytes.
    char* arpaFormat(char* outBuffer) const;
    std::string getArpaFormat() const;
    std::string toHex() const;
    std::string toQuotedHex() const;
    std::ostream& writeQuotedHex(std::ostream& ioStream) const;
    // "address/length" when [this, end] is one prefix block of set addresses.
    bool toCIDRText(const qvIPv6& inEnd, std::string& outText) const;

    // A copy with the bits after the prefix cleared / set. Lengths count in 128 bits; a mapped
    // address given an IPv4 length (95 or less) is reported and read as IPv4.
    qvIPv6 firstAddressOfPrefix(std::uint16_t inPrefixLength) const;
    qvIPv6 lastAddressOfPrefix(std::uint16_t inPrefixLength) const;
    // 128 for one address, the prefix length of the block [this, end], 129 otherwise.
    std::uint16_t getCIDRPrefixLength(const qvIPv6& inEnd) const;
    // Leading one bits of a contiguous mask (a mapped mask counts 96 more), 129 otherwise.
    std::uint16_t maskToPrefixLength() const;
    static qvIPv6 broadcastAddress(const qvIPv6& inAddress, const qvIPv6& inSubnetMask);

    // In place; a mapped address wraps within the IPv4 space, any other within 128 bits.
    qvIPv6& increment(int inCount);
    qvIPv6& decrement(int inCount);

    // Addresses from this to end inclusive; 0 when end is below this; the largest 64-bit value
    // when the upper halves differ or the count is 2^64.
    std::uint64_t rangeSize(const qvIPv6& inEnd) const;
    // The same between two 8-byte big-endian numbers.
    static std::uint64_t rangeSize(const std::uint8_t inFirst[8], const std::uint8_t inLast[8]);
    static bool rangesOverlap(const qvIPv6& inStart1, const qvIPv6& inEnd1, const qvIPv6& inStart2,
                              const qvIPv6& inEnd2);

    // Appends this and every following address up to end inclusive (nothing when end is
    // below this). A range of more than inLimit addresses is refused with a qvException
    // before anything is appended, so no caller can expand a /64 into memory by accident.
    void expandRange(const qvIPv6& inEnd, std::vector<qvIPv6>& outList, std::uint64_t inLimit) const;
    // Appends count consecutive addresses from this; nothing when the count is not positive
    // or the last one would wrap. The same limit applies.
    void expandRange(int inCount, std::vector<qvIPv6>& outList, std::uint64_t inLimit) const;

    friend bool operator==(const qvIPv6& inFirst, const qvIPv6& inSecond) {
        return std::memcmp(inFirst.itsAddress, inSecond.itsAddress, 16) == 0;
    }
    friend bool operator!=(const qvIPv6& inFirst, const qvIPv6& inSecond) { return !(inFirst == inSecond); }
    friend bool operator<(const qvIPv6& inFirst, const qvIPv6& inSecond) {
        return std::memcmp(inFirst.itsAddress, inSecond.itsAddress, 16) < 0;
    }
    friend bool operator>(const qvIPv6& inFirst, const qvIPv6& inSecond) { return inSecond < inFirst; }
    friend bool operator<=(const qvIPv6& inFirst, const qvIPv6& inSecond) { return !(inSecond < inFirst); }
    friend bool operator>=(const qvIPv6& inFirst, const qvIPv6& inSecond) { return !(inFirst < inSecond); }

private:
    bool readIPv6Text(const char* inText, std::size_t inLength);
    bool readArpaName(const char* inText, std::size_t inLength);
    void add(std::int64_t inDelta);

    std::uint8_t itsAddress[16] = {};
};

// An inclusive range of two addresses, IPv4 ranges held mapped.
struct qvIPRange {
    qvIPv6 first;
    qvIPv6 last;

    // Last set, both ends of one family, first not above last.
    bool valid() const;
    // The block form "10.0.0.0/24" when the range is one prefix block, else "first - last".
    std::string toString() const;

    friend bool operator==(const qvIPRange& inFirst, const qvIPRange& inSecond) {
        return inFirst.first == inSecond.first && inFirst.last == inSecond.last;
    }
    friend bool operator!=(const qvIPRange& inFirst, const qvIPRange& inSecond) { return !(inFirst == inSecond); }
};
