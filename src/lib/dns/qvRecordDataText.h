#pragma once
// Texts made from DNS wire data, in the form a record's data text holds them: labels and
// character-strings with master-file escapes ("\\", "\DDD", and a TAB never raw, since TAB
// separates the data fields), IPv6 addresses, type names and the generic form of data that has
// no text form of its own.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvRecordDataText {

// One label: ". \ \" ( ) ; @ $" get a backslash, bytes outside 0x21..0x7E become \DDD.
void appendLabel(std::string& ioText, const std::uint8_t* inBytes, std::size_t inCount);
// One character-string without quotes: "\" becomes "\\", bytes outside 0x20..0x7E become \DDD,
// and a double quote gets a backslash when inEscapeQuote (TXT data keeps its quotes plain).
void appendCharString(std::string& ioText, const std::uint8_t* inBytes, std::size_t inCount, bool inEscapeQuote);
// Eight groups in lower-case hex; the longest run of two or more zero groups (the first of
// equal runs) becomes "::", and a run that reaches the end is written "::0".
std::string ipv6Text(const std::uint8_t inBytes[16]);
// The name of a wire type as the type table knows it, "TYPEnnn" for one without a name.
std::string typeMnemonic(std::uint16_t inWireType);
// RFC 3597's generic form: "\# length hex" ("\# 0" for no data).
std::string genericText(const std::uint8_t* inBytes, std::size_t inCount);

}  // namespace qvRecordDataText
