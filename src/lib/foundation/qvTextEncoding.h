#pragma once
// Byte-level conversions between UTF-8, ISO 8859-1 (Latin-1) and Windows-1252, with checks and
// measures on UTF-8. Texts are byte strings; nothing here depends on the locale. Only the strict
// UTF-8 to Latin-1 conversion fails, with qv::ex::InvalidEncoding.

#include "foundation/qvException.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::ex {

class InvalidEncoding : public Exception<2049> {
public:
    InvalidEncoding() : Exception<2049>("Invalid encoding.") {}
};

}  // namespace qv::ex

namespace qv::encoding {

// 1 to 4 bytes; empty above U+10FFFF. Surrogate values are encoded like any other.
std::string utf8Encode(std::uint32_t inCodePoint);
std::string utf8Encode16(std::uint16_t inCodePoint);

bool isAscii(std::size_t inSize, const char* inData);
// Lead bytes need their continuation bytes; encoded surrogates are refused. Overlong forms and
// values above U+10FFFF pass, and a sequence cut short by the end of the text is accepted.
bool isValidUtf8(std::size_t inSize, const char* inData);
// C0 controls, DEL and the C1 controls U+0080..U+009F; the walk stops at the first malformed byte.
bool hasControlChars(std::size_t inSize, const char* inData);
// The largest position not above inCount that does not split a sequence.
std::size_t utf8CutPosition(std::size_t inSize, const char* inData, std::size_t inCount);
std::size_t utf8Length(const std::string& inText);

// Code points up to U+00FF become their Latin-1 byte; larger ones are dropped, or throw
// InvalidEncoding when inStrict. Returns the new size; the output overwrites the input.
std::size_t utf8ToLatin1InPlace(char* ioData, std::size_t inSize, bool inStrict);
std::string utf8ToLatin1(const std::string& inText, bool inStrict);
bool canConvertToLatin1(const std::string& inText) noexcept;
// 0x7F..0x9F are dropped; 0xA0..0xFF become two bytes.
std::string latin1ToUtf8(const std::string& inText);
// As latin1ToUtf8, with 0x80..0x9F taken from the Windows-1252 code page (unassigned ones dropped).
std::string cp1252ToUtf8(const std::string& inText);

}  // namespace qv::encoding
