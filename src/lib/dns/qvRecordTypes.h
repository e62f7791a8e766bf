#pragma once
// The record-type table: every type a record can have, its data format and its name. Besides the
// DNS types it names the control entries of a master file (comments, empty lines, directives),
// so that a zone file can be read and written back line by line.
//
// A type id is the DNS type code, except DLV (104, wire 32769) and CAA (105, wire 257), so that
// every id of a real DNS record of the table lies from 1 to 256; the wire types whose codes
// those two ids and the control entries take have ids of their own from 65283 on.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::int32_t kUnknownRecord = 0;  // a comment line ("Comment")
inline constexpr std::int32_t kARecord = 1;
inline constexpr std::int32_t kNSRecord = 2;
inline constexpr std::int32_t kCNAMERecord = 5;
inline constexpr std::int32_t kSOARecord = 6;
inline constexpr std::int32_t kWKSRecord = 11;
inline constexpr std::int32_t kPTRRecord = 12;
inline constexpr std::int32_t kHINFORecord = 13;
inline constexpr std::int32_t kMXRecord = 15;
inline constexpr std::int32_t kTXTRecord = 16;
inline constexpr std::int32_t kAAAARecord = 28;
inline constexpr std::int32_t kLOCRecord = 29;
inline constexpr std::int32_t kSRVRecord = 33;
inline constexpr std::int32_t kNAPTRRecord = 35;
inline constexpr std::int32_t kDNAMERecord = 39;
inline constexpr std::int32_t kDSRecord = 43;
inline constexpr std::int32_t kRRSIGRecord = 46;
inline constexpr std::int32_t kNSECRecord = 47;
inline constexpr std::int32_t kDNSKEYRecord = 48;
inline constexpr std::int32_t kNSEC3Record = 50;
inline constexpr std::int32_t kNSEC3PARAMRecord = 51;
inline constexpr std::int32_t kTLSARecord = 52;
inline constexpr std::int32_t kSPFRecord = 99;
inline constexpr std::int32_t kDLVRecord = 104;
inline constexpr std::int32_t kCAARecord = 105;
inline constexpr std::int32_t kURIRecord = 256;
inline constexpr std::int32_t kControlTTL = 300;       // "$TTL"
inline constexpr std::int32_t kControlInclude = 301;   // "$INCLUDE"
inline constexpr std::int32_t kControlGenerate = 302;  // "$GENERATE"
inline constexpr std::int32_t kEmptyLine = 400;        // "EmptyLine"
inline constexpr std::int32_t kALIASRecord = 401;
inline constexpr std::int32_t kWINSRecord = 65281;
inline constexpr std::int32_t kWINSRRecord = 65282;

// Data formats: how a type's data fields are laid out and checked.
inline constexpr std::uint32_t kFormatUnknown = 35;  // an id that is not in the table

// The separator of data fields in a record's data text.
inline constexpr char kDataSeperator = '\t';

struct qvRecordTypeEntry {
    std::int32_t itsType;
    std::uint32_t itsFormat;
    const char* itsName;
};

// Only the table's 39 names are known: "$TTL", "Comment" or "Any" give 0.
std::int32_t recordTypeFromName(std::string_view inName) noexcept;
// The table name; "Comment", "$TTL", "$INCLUDE", "$GENERATE" for the control ids; "" otherwise.
const char* recordTypeName(std::int32_t inType) noexcept;
std::uint32_t recordTypeFormat(std::int32_t inType) noexcept;
bool isDomainNameField(std::int32_t inType, std::uint32_t inIndex) noexcept;
// Whether the whole data is qualified on output and when records move to another domain.
bool hasDomainNameFields(std::int32_t inType) noexcept;
// A wire type without a row whose code is one of the system's own ids (0, 104, 105, 300 to 302,
// 400, 401) has an id of its own from 65283 on; every other wire type is its own id.
std::uint16_t toWireRecordType(std::int32_t inType) noexcept;
std::int32_t fromWireRecordType(std::uint16_t inCode) noexcept;
// Whether a record of the wire type read from a server is stored: the codes from 65283 on are
// not, their ids standing for the wire types above.
bool isStoredWireType(std::uint16_t inCode) noexcept;
// Whether the id is a DNS type, of a row or not: neither a comment, an empty line, a directive
// nor ALIAS.
bool hasWireType(std::int32_t inType) noexcept;
std::vector<std::string> getRecordTypeNames();
// The table in its order, for callers that list or check every type.
const qvRecordTypeEntry* recordTypeTable(std::size_t& outCount) noexcept;

constexpr bool isRecord(std::int32_t inType) noexcept { return inType >= 1 && inType <= 256; }
constexpr bool isControlEntry(std::int32_t inType) noexcept { return inType >= 300 && inType <= 302; }
constexpr bool isCommentOrEmptyLine(std::int32_t inType) noexcept {
    return inType == kUnknownRecord || inType == kEmptyLine;
}
constexpr bool isAddressRecord(std::int32_t inType) noexcept { return inType == kARecord || inType == kAAAARecord; }
bool isDNSSECRecordType(std::int32_t inType) noexcept;
