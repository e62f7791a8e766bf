#pragma once
// A record's data text (fields separated by TAB, as the record holds it) back to the wire form
// of its data, by the same field rows that the wire reader turns wire data into text with
// (qvRecordFields.h): what a zone transfer read, written again, is the data it was. Data in the
// generic form of RFC 3597 ("\# length hex") is taken for any DNS type.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qvRecordDataWire {

// Appends the wire form of a domain name of the data as the record text holds it (master-file
// escapes allowed, a name without its final dot relative to the caller's origin).
using NameWriter = std::function<void(std::string& ioWire, std::string_view inName)>;

// Whether records of the type can be written at all: a DNS type, not one of the system's own
// entries (ALIAS, empty lines, comments, directives).
bool hasWireForm(std::int32_t inType) noexcept;

// The RDATA of the data text of a record of the type. A type without a wire form, data that
// does not read as the type's fields (too few or too many, a number out of range, an escape or
// encoding that does not decode, a part that the text no longer holds) throws qvException 261
// with the reason: nothing is written half or empty.
std::string recordDataWire(std::int32_t inType, std::string_view inData, const NameWriter& inName);

}  // namespace qvRecordDataWire

// RFC 1876 text ("52 22 23.000 N 4 53 32.000 E -2.00m 0.00m 10000m 10m") to the 16 RDATA bytes;
// false when latitude or longitude is missing or a field does not read.
bool locTextToWire(std::string_view inText, std::array<std::uint8_t, 16>& outWire);
