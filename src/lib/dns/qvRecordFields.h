#pragma once
// The field rows of the record types: for each wire type, the kinds of field its data is made
// of, in wire order. The wire reader (qvRecordDataText.cpp) turns a record's data into its data
// text by these rows and the wire writer (qvRecordDataWire.cpp) turns the text back, so both
// directions read one description of every type.

#include <cstdint>

// The kinds of field that record data is made of: each is read from the wire and written as
// the text of one or more data fields. The fields of a record stand one TAB apart, except that
// the kinds marked "own TABs" write the TABs in front of their parts themselves.
enum class qvRecordField : std::uint8_t {
    kEnd,
    kUInt8,
    kUInt16,
    kUInt32,
    kIPv4,
    kIPv6,
    kName,
    kString,          // a character-string
    kStrings,         // character-strings up to the end, TAB between them, quotes left plain
    kLastString,      // a character-string when data is left, else nothing
    kOptionalString,  // own TABs: TAB and a character-string when data is left
    kText,            // the rest as the bytes of one string
    kQuotedText,      // the rest as the bytes of one string in double quotes
    kHex,             // the rest in hex
    kBase64,          // the rest in base64
    kCoveredType,     // a 16-bit type, by its name
    kTime,            // 32-bit seconds as a signature time
    kSalt,            // a length byte and that many bytes in hex; "-" for none
    kHash,            // a length byte and that many bytes, not kept: "<HASH>"
    kTypeList,        // the rest as a type bitmap, a blank before each type
    kTabbedTypeList,  // own TABs: the rest as a type bitmap, a TAB before each type
    kLongTime,        // 48-bit seconds, of which the lower 32 bits are kept
    kSizedHex,        // a 16-bit length, TAB, that many bytes in hex
    kLocation,        // LOC data as a whole
    kServices,        // WKS: the protocol, TAB, the names of the services of the port bitmap
    kSvcParams,       // own TABs: SVCB and HTTPS parameters up to the end, a TAB before each
    kWINSTimers,      // the local flag, the lookup and the cache timeout of WINS data
    kAddresses,       // own TABs: a 32-bit count and that many IPv4 addresses, a TAB before each
};

// Whether a record read with the DNSSEC-omission option set is stored.
enum class qvRecordKeep : std::uint8_t {
    kAlways,
    kWithoutOption,      // NSEC and NSEC3: only without the option
    kSignatureOfKeys,    // RRSIG: with the option only when it covers SOA or DNSKEY
};

// One record type: its wire type, when it is kept, and its fields in wire order up to kEnd.
struct qvRecordFieldRow {
    std::uint16_t itsWireType;
    qvRecordKeep itsKeep;
    qvRecordField itsFields[10];
};

// The row of a wire type; null for a type whose data has no form but the generic one.
const qvRecordFieldRow* recordFieldRow(std::uint16_t inWireType) noexcept;
