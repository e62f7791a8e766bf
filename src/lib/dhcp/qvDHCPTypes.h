#pragma once
// The records in which every DHCP delegate reports and receives a scope's configuration: the
// scope, its pools, its exclusion ranges and its reservations, and the reference by which a
// command names a scope. Addresses are qvIPv6 values, IPv4 held mapped.
//
// Readers overwrite a record's single fields and append to its lists, so command handlers read
// into new records.

#include "dhcp/qvReservationIdentifier.h"
#include "foundation/qvIPv6.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class qvNetReader;
class qvNetWriter;

// Stands for a name or description that the server does not have; it equals any text.
inline constexpr const char* kScopeTextPlaceholder = "[[qvMagic]]";

class rkScope {
public:
    // Equal in enabled, both addresses, the counts, superscope, value4 and text4; a name or
    // description equals when it is the same text or the placeholder on either side.
    bool operator==(const rkScope& inOther) const;
    bool operator!=(const rkScope& inOther) const { return !(*this == inOther); }

    qvIPv6 itsAddress;      // the first address of the subnet; the key of a scope
    qvIPv6 itsLastAddress;  // for IPv4 the broadcast address
    std::int32_t itsValue1 = -1;
    std::int32_t itsValue2 = -1;
    std::int32_t itsValue3 = -1;
    qvIPv6 itsServerAddress;
    std::string itsName;
    std::string itsDescription;
    std::uint32_t itsEnabled = 0;
    std::string itsSuperscope;
    std::uint32_t itsAvailable = 0;
    std::uint32_t itsUsed = 0;
    std::int32_t itsValue4 = -1;
    std::string itsText4;  // what identifies the scope to its delegate (scope references carry it)
};

class rkPool {
public:
    // Throws qv::ex::Exception<2049> when the pool does not fit the scope range.
    static void validateInScope(const rkPool& inPool, const qvIPRange& inScope);

    qvIPv6 itsFrom;
    qvIPv6 itsTo;
    std::string itsFailoverPeer;
    std::string itsText2;
    std::string itsFailoverRole;
    std::string itsText4;  // local only: never sent, empty in a pool read from the wire
};

class qvDHCPReservation {
public:
    qvDHCPReservation() = default;
    // Reports (at level 5, when level 6 passes) a reservation that breaks the invariants of the
    // protocol and description fields, and builds it anyway.
    qvDHCPReservation(const std::string& inName, const qvReservationIdentifier& inClientIdentifier,
                      const std::string& inDescription, const std::string& inProtocol,
                      const std::string& inDdnsHostName, const std::string& inFilename,
                      const std::string& inServerName, const std::string& inNextServer,
                      const std::vector<qvIPv6>& inAddresses);
    qvDHCPReservation(const qvDHCPReservation&) = default;
    qvDHCPReservation(qvDHCPReservation&&) = default;
    // Keeps its own local address and text.
    qvDHCPReservation& operator=(const qvDHCPReservation& inOther);
    qvDHCPReservation& operator=(qvDHCPReservation&& inOther);

    // The only address, or the unset address when there are none or several.
    qvIPv6 address() const;

    std::string itsName;
    std::vector<qvIPv6> itsAddresses;
    qvReservationIdentifier itsClientIdentifier;
    std::string itsDescription;
    std::string itsProtocol;
    std::string itsDdnsHostName;
    std::string itsFilename;
    std::string itsServerName;
    std::string itsNextServer;
    // Local only, never on the wire.
    bool itsFlag = true;
    qvIPv6 itsLocalAddress;  // the client-identifier report keeps the scope it was found in here
    std::string itsLocalText;
};

class rkScopeInfo : public rkScope {
public:
    rkScopeInfo() = default;
    explicit rkScopeInfo(const rkScope& inScope) : rkScope(inScope) {}
    rkScopeInfo(const rkScope& inScope, const std::vector<rkPool>& inPools,
                const std::vector<qvIPRange>& inExcludeRanges, const std::vector<qvDHCPReservation>& inReservations)
        : rkScope(inScope), itsPools(inPools), itsExcludeRanges(inExcludeRanges), itsReservations(inReservations) {}

    std::vector<rkPool> itsPools;
    std::vector<qvIPRange> itsExcludeRanges;
    std::vector<qvDHCPReservation> itsReservations;
};

class rkScopeRef {
public:
    qvIPv6 itsAddress;
    qvIPv6 itsLastAddress;
    std::string itsText;  // empty for delegates that find scopes by address
};

// ---- Wire forms ---------------------------------------------------------------------------
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkScope& inScope);
qvNetReader& operator>>(qvNetReader& ioReader, rkScope& ioScope);
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkPool& inPool);
qvNetReader& operator>>(qvNetReader& ioReader, rkPool& ioPool);
// The local fields are neither written nor read.
qvNetWriter& operator<<(qvNetWriter& ioWriter, const qvDHCPReservation& inReservation);
qvNetReader& operator>>(qvNetReader& ioReader, qvDHCPReservation& ioReservation);
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkScopeInfo& inInfo);
qvNetReader& operator>>(qvNetReader& ioReader, rkScopeInfo& ioInfo);
qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkScopeRef& inRef);
qvNetReader& operator>>(qvNetReader& ioReader, rkScopeRef& ioRef);

// Counted lists: a 32-bit count and the elements. Readers append, each reservation starting
// from a new default one.
void writeReservations(qvNetWriter& ioWriter, const std::vector<qvDHCPReservation>& inReservations);
void readReservations(qvNetReader& ioReader, std::vector<qvDHCPReservation>& ioReservations);
void writeExcludeRanges(qvNetWriter& ioWriter, const std::vector<qvIPRange>& inRanges);
void readExcludeRanges(qvNetReader& ioReader, std::vector<qvIPRange>& ioRanges);
void writePools(qvNetWriter& ioWriter, const std::vector<rkPool>& inPools);
void readPools(qvNetReader& ioReader, std::vector<rkPool>& ioPools);
// A presence byte and the scope info. A zero byte empties the value; otherwise a scope info is
// read into the one held (its lists growing) or into a new one.
void readOptionalScopeInfo(qvNetReader& ioReader, std::optional<rkScopeInfo>& ioInfo);
