#pragma once
// Values and lines over any endpoint: big-endian 16- and 32-bit integers, NUL- and CR LF-ended
// texts, and a line reader whose one time-out covers the whole line. They only use the buffered
// readExact and write of the endpoint, so plain TCP, secure TCP and TLS endpoints all serve.
//
// Every operation returns the endpoint's result code (0 success), the first non-zero one it meets.

#include <cstdint>

class qvNetEndpoint;

namespace qvEndpointLineIO {

// Most significant byte first; the signed and unsigned forms write the same bytes.
std::uint16_t writeInt16(qvNetEndpoint& inEndpoint, std::int16_t inValue);
std::uint16_t writeUInt16(qvNetEndpoint& inEndpoint, std::uint16_t inValue);
std::uint16_t writeInt32(qvNetEndpoint& inEndpoint, std::int32_t inValue);
std::uint16_t writeUInt32(qvNetEndpoint& inEndpoint, std::uint32_t inValue);

// The value is converted also when the read failed; look at the code first.
std::uint16_t readInt16(qvNetEndpoint& inEndpoint, std::int16_t& outValue);
std::uint16_t readUInt16(qvNetEndpoint& inEndpoint, std::uint16_t& outValue);
std::uint16_t readInt32(qvNetEndpoint& inEndpoint, std::int32_t& outValue);
std::uint16_t readUInt32(qvNetEndpoint& inEndpoint, std::uint32_t& outValue);

// The text's bytes, with its terminating NUL when asked, in one write.
std::uint16_t writeString(qvNetEndpoint& inEndpoint, const char* inText, bool inIncludeTerminator);
// The text's bytes, then CR LF.
std::uint16_t writeLine(qvNetEndpoint& inEndpoint, const char* inText);

// Reads up to LF into the buffer; ioLength is its capacity (NUL included) on entry and the count
// of stored bytes (CR and LF not counted) on return. CR is dropped. outComplete is true when the
// LF was read; false when the buffer filled up (the byte that did not fit is lost) or the read
// failed. The endpoint's time-out bounds the whole line (258) and is restored afterwards. The
// stored bytes are always NUL-terminated.
std::uint16_t readLine(qvNetEndpoint& inEndpoint, char* outBuffer, std::uint32_t& ioLength, bool& outComplete);

}  // namespace qvEndpointLineIO
