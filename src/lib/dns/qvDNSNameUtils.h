#pragma once
// Free functions on DNS names and DNS-related texts: the domain-name check used wherever a name
// enters the system, the SOA serial step, dotted and wire forms of names, and small helpers for
// reverse zones, zone names made from file names, SOA mailboxes and labels. All of them are
// stateless and may run on any thread.

#include <cstddef>
#include <cstdint>
#include <string>

// The flag bytes of isValidDomainName, byte 0 the lowest; combine them with "|".
inline constexpr std::uint32_t kDomainAllowEmpty = 0x00000001u;     // the empty text
inline constexpr std::uint32_t kDomainAllowWildcard = 0x00000100u;  // "*" labels
inline constexpr std::uint32_t kDomainAllowRoot = 0x00010000u;      // the root name "."
inline constexpr std::uint32_t kDomainAllowFinalDot = 0x01000000u;  // a name ending in "."
inline constexpr std::uint32_t kDomainAllowAll =
    kDomainAllowEmpty | kDomainAllowWildcard | kDomainAllowRoot | kDomainAllowFinalDot;

// A host or domain name: labels of at most 63 characters that the DNS name machine accepts.
// The text need not be NUL-terminated. Never throws.
bool isValidDomainName(std::size_t inLength, const char* inText, std::uint32_t inFlags) noexcept;
inline bool isValidDomainName(const std::string& inText, std::uint32_t inFlags) noexcept {
    return isValidDomainName(inText.size(), inText.data(), inFlags);
}

// The next SOA serial, preferring the date form YYYYMMDDnn of today's local date. The second
// form takes today as the number YYYYMMDD, so that the steps can be shown for any date.
std::uint32_t nextSerial(std::uint32_t inCurSerial);
std::uint32_t nextSerial(std::uint32_t inCurSerial, std::uint32_t inToday);

// Length-prefixed labels without the final root label: "a.bc" and "a.bc." give 1a2bc.
std::string toWireName(const std::string& inName);
// Absolute names under in-addr.arpa. or ip6.arpa. with at least one label in front.
bool isReverseZoneName(const std::string& inName);
// Only the bytes 33 to 126 other than "(" and ")"; "name" when nothing remains.
std::string removeBlanksAndParens(const std::string& inText);
// "1 day, 1 hour, 1 minute, 1 second"; the buffer must hold 256 bytes and is returned.
char* durationToText(std::uint32_t inSeconds, char* outBuffer);
// john.doe@example.com gives john\.doe.example.com.; a text without "@" comes back unchanged.
std::string mailAddressToHostmaster(const std::string& inAddress);
bool isValidHostmaster(const std::string& inName, bool inAllowHostmasterFormat, bool inRequireHostmasterFormat);

// ---- Labels ---------------------------------------------------------------------------------
std::uint32_t countLabels(const char* inName, char inSeparator = '.');
// Copies label inIndex (0 = the first) into the buffer, which must hold 64 bytes.
char* getLabel(const char* inName, std::uint32_t inIndex, char* outBuffer, char inSeparator = '.');
// The tail of an absolute name with its last inCount labels, the root counted as one; the
// buffer must hold the name.
char* getLastLabels(const char* inName, char* outBuffer, std::uint32_t inCount);
std::string getLastLabels(const std::string& inName, std::uint32_t inCount);
std::uint32_t countCommonLabels(const char* inFirst, const char* inSecond);
// In place between the wire form (length bytes, ending in the root label) and the dotted form
// with a final dot. The dotted buffer must be NUL-terminated and end in "."; the wire buffer
// must end in its zero length byte.
void wireToDottedInPlace(char* ioBuffer);
void dottedToWireInPlace(char* ioBuffer);
bool sameName(const std::string& inFirst, const std::string& inSecond);
bool sameNameWithOrigin(const char* inFirst, const char* inSecond, const char* inOrigin);
