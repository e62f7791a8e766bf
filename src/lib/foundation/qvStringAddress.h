#pragma once
// Address texts that users type into the central server and that the DHCP and DNS servers
// hold: hardware (MAC) addresses in their written forms, address ranges and CIDR blocks, IPv4
// prefixes with partial addresses, IPv4 address tests, and the text fields of DNS LOC records.
// None throws for bad input: a text that cannot be read gives false (or comes back unchanged)
// and the outputs are written only on success.
//
// Hardware-address separators are tab, blank, '-', '.' and ':'. Address ranges are pairs of
// qvIPv6 (IPv4 mapped) with a prefix length counted over 128 bits (an IPv4 /n is 96 + n), or
// 129 for a range written first-last.

#include <cstdint>
#include <string>
#include <string_view>

class qvIPAddress;
class qvIPv6;
struct qvIPRange;

namespace qvStringUtils {

// ---- Hardware addresses -----------------------------------------------------------------

// Groups of one or two hex digits separated by single colons, nothing else; empty is false.
bool isColonHexText(std::string_view inText) noexcept;
// Equal once the separators are dropped, letters without regard to case.
bool equalMACAddress(const char* inFirst, const char* inSecond) noexcept;
// Exactly 12 hex digits and otherwise separators: "00:1A:2B:3C:4D:5E" / "00.1A2B.3C4D.5E".
bool normalizeMACAddress(std::string_view inText, std::string& outText);
bool normalizeMACAddressDotted(std::string_view inText, std::string& outText);
// The colon form of a hardware address, any other text unchanged.
std::string formatMACAddress(std::string_view inText);
// A lower-case copy without separators.
std::string stripMACSeparators(std::string_view inText);
// An even, non-zero number of hex digits once the separators are dropped.
bool isHexByteText(std::string_view inText);

// ---- Address ranges and CIDR texts ------------------------------------------------------

// "first-last", "address/length", "address/netmask" (IPv4), a partial IPv4 address such as
// "10" or "192.168.1" completed with ".0", or a single address.
bool strToAddressRange(std::string_view inText, qvIPv6& outFirst, qvIPv6& outLast, std::uint16_t& outPrefixLength);
bool strToAddressRange(std::string_view inText, qvIPv6& outFirst, qvIPv6& outLast);
// A block written the canonical way: "10.1.2.0/24" is one, "10.1.2.3/24" is not.
bool isCIDRText(std::string_view inText);
// "first/length" and true when the range is one block, else "first-last" and false.
bool rangeToCIDR(const qvIPAddress& inFirst, const qvIPAddress& inLast, std::string& outText);
std::string rangeToCIDR(const qvIPAddress& inFirst, const qvIPAddress& inLast);
bool rangeToCIDR(const qvIPv6& inFirst, const qvIPv6& inLast, std::string& outText);
std::string rangeToCIDR(const qvIPv6& inFirst, const qvIPv6& inLast);
std::string rangeToCIDR(const qvIPRange& inRange);
// The compressed address ("::" for a final "::0"), "/" and the length.
std::string cidrText(const qvIPv6& inAddress, std::uint16_t inPrefixLength);

// ---- IPv4 addresses and prefixes --------------------------------------------------------

// A complete dotted quad (leading zeros allowed); the second form also takes a last octet "*".
bool isIPv4Address(std::string_view inText) noexcept;
bool isIPv4AddressOrWildcard(std::string_view inText) noexcept;
// "a.b.c.d" (length 32) or "partial/length" with one to four octets and a length up to 32.
bool splitIPv4Prefix(std::string_view inText, std::string& outAddress, std::uint32_t& outPrefixLength);
bool isIPv4Prefix(std::string_view inText);
// The network of the prefix, missing octets counted as 255: "10.1/24" gives "10.1.255.0/24";
// the length is left out for 32.
bool canonicalIPv4Prefix(std::string_view inText, std::string& outText);

// ---- LOC record fields ------------------------------------------------------------------

// Kinds: 0 latitude, 1 longitude, 2 altitude, 3 size, 4 horizontal, 5 vertical precision.
bool isLOCField(int inKind, std::string_view inText, bool inAllowEmpty);

}  // namespace qvStringUtils
