#pragma once
// Bytes to text and back: base64 (RFC 4648, one line) and lower-case hexadecimal, and random
// URL-safe text. Byte strings are std::string objects holding any byte values.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::crypto {

// The standard alphabet on one line; the last group padded with "=" unless inNoPadding.
std::string base64Encode(const void* inData, std::size_t inLength, bool inNoPadding = false);
std::string base64Encode(const std::string& inData, bool inNoPadding = false);
// Characters outside the alphabet ("=", blanks, line ends, ...) are skipped; the bits of an
// incomplete last group are dropped. Never fails.
std::string base64Decode(const std::string& inText);
// Two lower-case digits per byte, no separators.
std::string hexEncode(const void* inData, std::size_t inLength);
std::string hexEncode(const std::string& inData);
// Digits of either case; other characters are skipped and a last unpaired digit is dropped.
std::string hexDecode(const char* inData, std::size_t inLength);
std::string hexDecode(const std::string& inText);
// inLength characters of A-Z, a-z, 0-9, "-" and "_", six random bits each, from the operating
// system's random source; throws qvException 272 when that cannot be read.
std::string rand_string(std::size_t inLength);

}  // namespace qv::crypto
