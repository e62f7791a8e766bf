#pragma once
// The fixed vocabulary of named.conf: keyword codes, how each keyword's value is written, and
// the zone-type keywords. The configuration reader compares statements as numbers, so words
// are recognised without regard to case.

#include "parser/qvCustomParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Value classes: how the configuration writer puts out a statement's value.
inline constexpr std::int8_t kNamedConfPlainValue = 0;
inline constexpr std::int8_t kNamedConfBlock = 1;
inline constexpr std::int8_t kNamedConfList = 2;
inline constexpr std::int8_t kNamedConfZoneType = 3;
inline constexpr std::int8_t kNamedConfFilePath = 4;

// The keyword table, sorted for findKeyword.
const qvKeywordEntry* namedConfKeywords(std::size_t& outCount) noexcept;

// 0 when the word is not a keyword.
std::int32_t namedConfKeywordCode(const char* inWord) noexcept;
// 0 for codes outside 1002 to 1247.
std::int8_t namedConfKeywordClass(std::int32_t inCode) noexcept;
// The items of such a list are written in double quotes.
bool namedConfKeywordQuotesValues(std::int32_t inCode) noexcept;
// Zone types 0 to 6 ("master" … "static-stub"); -1 for any other code.
std::int32_t zoneTypeFromKeyword(std::int32_t inCode) noexcept;
namespace namedconf {
// The codes of the keywords that the configuration model looks for by name.
inline constexpr std::int32_t kCodeAcl = 1002;
inline constexpr std::int32_t kCodeAlgorithm = 1006;
inline constexpr std::int32_t kCodeAllowUpdate = 1016;
inline constexpr std::int32_t kCodeControls = 1042;
inline constexpr std::int32_t kCodeDirectory = 1052;
inline constexpr std::int32_t kCodeDnssecPolicy = 1061;
inline constexpr std::int32_t kCodeInet = 1101;
inline constexpr std::int32_t kCodeKey = 1109;
inline constexpr std::int32_t kCodeLogging = 1117;
inline constexpr std::int32_t kCodeMatchClients = 1125;
inline constexpr std::int32_t kCodeOptions = 1162;
inline constexpr std::int32_t kCodeResponsePolicy = 1185;
inline constexpr std::int32_t kCodeSecret = 1190;
inline constexpr std::int32_t kCodeSessionKeyFile = 1197;
inline constexpr std::int32_t kCodeSessionKeyName = 1198;
inline constexpr std::int32_t kCodeType = 1229;
inline constexpr std::int32_t kCodeUpdatePolicy = 1233;
inline constexpr std::int32_t kCodeView = 1241;
inline constexpr std::int32_t kCodeZone = 1247;

// The named.conf keyword of a zone type; "" above 6 (the type is taken as an unsigned byte, so
// -1 too). Kept apart from the display words of zone types, which take the same argument.
const char* zoneTypeName(std::int32_t inZoneType) noexcept;
}  // namespace namedconf
