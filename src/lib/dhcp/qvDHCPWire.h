#pragma once
// What the DHCP record forms share: the smallest encoding of each element (every text empty),
// against which qvNetReader::readCount checks a counted list before its first element is read,
// so a forged count fails at once instead of looping or allocating; the counted lists of
// addresses and ranges, and the fields of a range.

#include "foundation/qvIPv6.h"
#include "net/qvNetFields.h"

#include <cstdint>

namespace qvDHCPWire {

constexpr std::uint32_t kAddressBytes = 16;
constexpr std::uint32_t kRangeBytes = 32;
constexpr std::uint32_t kIdentifierBytes = 2;                        // kind, empty text
constexpr std::uint32_t kPoolBytes = 32 + 3;                         // two addresses, three texts
constexpr std::uint32_t kReservationBytes = 1 + 4 + 6 + kIdentifierBytes;
constexpr std::uint32_t kScopeBytes = 16 * 3 + 4 * 7 + 4;            // addresses, numbers, texts
constexpr std::uint32_t kScopeInfoBytes = kScopeBytes + 12;
constexpr std::uint32_t kJsonBytes = 2;                              // one character and the NUL
constexpr std::uint32_t kLeaseBytes = 16 + 5 + kIdentifierBytes + 1;
constexpr std::uint32_t kNetworkClientBytes = kLeaseBytes + kJsonBytes;
constexpr std::uint32_t kLeaseHistoryEntryBytes = 1 + 16 + kIdentifierBytes;
constexpr std::uint32_t kNetworkBytes = 2 + 4 + kJsonBytes;
constexpr std::uint32_t kSubnetBytes = 2 + 32 + 1 + 1 + kJsonBytes;
constexpr std::uint32_t kGroupHeadBytes = 1 + 4;                     // key text, count
constexpr std::uint32_t kOptionValueBytes = 3;
constexpr std::uint32_t kAssignmentBytes = 16 + kPoolBytes;
constexpr std::uint32_t kPolicyConditionBytes = 2 + 2 + 4 + 4 + 4 + 2;
constexpr std::uint32_t kPolicyLinkBytes = 4 + 2;

// Counted lists of addresses and of address ranges; the elements read are added to those held.
inline constexpr auto kAddresses = qvNetFields::appended(qvNetFields::address, kAddressBytes);
inline constexpr auto kRanges = qvNetFields::appended(qvNetFields::part, kRangeBytes);

}  // namespace qvDHCPWire

// An address range is its first and last address.
void netFields(auto& ioVisitor, qvNetFields::Of<qvIPRange> auto& ioRange) {
    ioVisitor(qvNetFields::address, ioRange.first, ioRange.last);
}
