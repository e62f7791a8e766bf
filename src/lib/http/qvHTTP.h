#pragma once
// HTTP/1.1 messages written and read directly on a connected endpoint: request lines, status
// lines, header blocks, Content-Length and chunked bodies, Latin-1 bodies turned into UTF-8, and
// the logging rules that keep credentials out of the log. One qvHTTP serves one exchange on a
// connection someone else owns; the next exchange on the same connection takes a new object.
//
// The same source holds the helpers that need no connection: method codes and texts, status
// texts, percent-encoding, query strings, URL splitting and joining.
//
// Format errors are qvException with code 0; endpoint failures carry the endpoint's result code.

#include "foundation/qvStringCompare.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

class qvNetEndpoint;

namespace qv::http {
class Deadline;
}

// Header fields by name, names compared and ordered without regard to ASCII case.
using qvHTTPHeaderMap = std::map<std::string, std::string, qvStringUtils::LessNoCase>;
// Header names whose values never reach the log.
using qvHTTPNameSet = std::set<std::string, qvStringUtils::LessNoCase>;

// Method codes of a message's type.
namespace qvHTTPMethod {
constexpr int kNone = 0;
constexpr int kOptions = 2;
constexpr int kGet = 3;
constexpr int kHead = 4;
constexpr int kPost = 5;
constexpr int kPut = 6;
constexpr int kDelete = 7;
constexpr int kTrace = 8;
constexpr int kConnect = 9;
constexpr int kResponse = 10;
}  // namespace qvHTTPMethod

// The reason phrase of a status; "" for codes without one, never null.
const char* httpStatusText(unsigned inCode);
// The method text of codes 2..9; null otherwise.
const char* httpMethodName(unsigned inCode);

// One received message: a response, or on a server a request.
class qvHTTPResponse {
public:
    qvHTTPResponse() = default;
    // Copies point itsData into their own buffer.
    qvHTTPResponse(const qvHTTPResponse& inOther);
    qvHTTPResponse& operator=(const qvHTTPResponse& inOther);
    qvHTTPResponse(qvHTTPResponse&& inOther) noexcept;
    qvHTTPResponse& operator=(qvHTTPResponse&& inOther) noexcept;

    // Grows the body buffer to at least inSize bytes (never shrinks) and points itsData at it.
    void reserveBody(std::uint32_t inSize);
    // A 429 becomes qv::ex::http::RetryableException with the server's wait (10 s unnamed, at
    // most 60 s); any other status does nothing.
    void throwIfTooManyRequests() const;
    // Back to the state before any message was read.
    void clear();

    std::int32_t itsType = 0;
    std::string itsMethod;
    std::uint16_t itsStatus = 200;
    std::string itsVersion;
    std::string itsURI;
    std::string itsQuery;
    qvHTTPHeaderMap itsHeaders;
    std::uint32_t itsLength = 0;
    char* itsData = nullptr;
    std::vector<char> itsBuffer;
};

class qvHTTP {
public:
    static constexpr std::int32_t kTimeout = 100000;
    static constexpr std::uint32_t kLineBufferSize = 16384;
    static constexpr std::uint32_t kMaxContentLength = 31457280;
    // Bodies above this size reach a progress function in pieces of this size.
    static constexpr std::uint32_t kProgressPieceSize = 5242880;
    // Lines read before the end of a header block, empty lines before the start line included.
    static constexpr std::uint32_t kMaxHeaderLines = 1000;
    static constexpr std::uint32_t kMaxLoggedData = 10240;

    using Progress = std::function<void(qvHTTPResponse& ioMessage, const char* inChunk, std::uint32_t inChunkLength,
                                        std::uint32_t inTotalSoFar)>;

    // The endpoint is borrowed; its time-out becomes inTimeout for every later operation on it.
    explicit qvHTTP(qvNetEndpoint* inNetEndpoint, std::int32_t inTimeout = kTimeout);
    qvHTTP(const qvHTTP&) = delete;
    qvHTTP& operator=(const qvHTTP&) = delete;
    ~qvHTTP();

    void addMaskedNames(const qvHTTPNameSet& inNames);
    // From now on every operation waits at most what is left of the deadline (borrowed; null
    // for none) as well as the time-out.
    void setDeadline(const qv::http::Deadline* inDeadline) { itsDeadline = inDeadline; }

    // --- writing (endpoint failures throw with the endpoint's code) ---
    void writeRequestLine(int inMethod, const std::string& inPath, const std::map<std::string, std::string>& inQuery);
    void writeStatusLine(unsigned inStatus, const std::string& inReason);
    // The header lines and the empty line that ends them; nothing is written when a name or value
    // would break its line.
    void writeHeaders(const qvHTTPHeaderMap& inHeaders);
    void endHeaders();
    void writeData(const char* inData, std::uint32_t inLength);
    void flush();
    void sendStatus(unsigned inStatus, const std::string& inReason);
    void sendResponseHead(const qvHTTPHeaderMap& inHeaders, unsigned inStatus, const std::string& inReason);

    // --- reading ---
    // One whole message; maxLength 0 means kMaxContentLength.
    void readMessage(qvHTTPResponse& ioMessage, std::uint32_t inMaxLength, const Progress& inProgress = {});

    // --- logging ---
    void logData(bool inIncoming, const char* inData, std::uint32_t inLength) const;
    std::string maskedValue(const std::string& inName, const std::string& inValue) const;
    bool containsMaskedName(const std::string& inText) const;
    void reserveLineBuffer(std::uint32_t inSize);

    // --- without a connection ---
    // Method text, path ("/" when empty), "?" and the query when there is one, "HTTP/1.1".
    static std::string buildRequestLine(int inMethod, const std::string& inPath,
                                        const std::map<std::string, std::string>& inQuery);
    // Throws "Data incorrectly formatted." for a name or value holding CR, LF or NUL.
    static void checkHeaders(const qvHTTPHeaderMap& inHeaders);
    static bool getHeader(const qvHTTPResponse& inMessage, const char* inName, std::string& outValue);
    static std::string getHeaderOr(const qvHTTPResponse& inMessage, const char* inName, std::string inDefault);
    static bool headerEquals(const qvHTTPResponse& inMessage, const char* inName, const char* inText);

    static std::string& urlEncode(std::string& ioText);
    static std::string urlDecode(const char* inText);
    static bool urlDecodeAppend(const char* inText, std::string& ioOut);
    static std::string buildQueryString(const std::map<std::string, std::string>& inParameters);
    static std::map<std::string, std::string, qvStringUtils::LessNoCase> parseQueryString(const char* inText);
    static void splitURL(const std::string& inURL, std::string& outHost, std::string& outPort, std::string& outPath);
    static std::string joinURL(const std::string& inBase, const std::string& inPort, const std::string& inPath);
    static bool readFileInto(std::ostream& ioOut, const std::string& inPath, bool inBinary);

private:
    // Reads one line into the line buffer; returns its length. Throws on read errors and on lines
    // that do not fit.
    std::uint32_t readLineIntoBuffer();
    void readStartLine(qvHTTPResponse& ioMessage, const char* inLine, std::uint32_t inLength);
    void readBody(qvHTTPResponse& ioMessage, std::uint32_t inLimit, const Progress& inProgress);
    void readChunkedBody(qvHTTPResponse& ioMessage, std::uint32_t inLimit);
    void write(const char* inData, std::size_t inLength);
    // The endpoint with its time-out cut to what is left of the deadline.
    qvNetEndpoint* armed();

    qvNetEndpoint* itsNetEndpoint;
    std::int32_t itsTimeout;
    const qv::http::Deadline* itsDeadline = nullptr;
    std::uint32_t itsLineBufferSize = kLineBufferSize;
    std::uint32_t itsMaxContentLength = kMaxContentLength;
    std::vector<char> itsLineBuffer;
    qvHTTPNameSet itsMaskedNames;
    std::uint32_t itsLinesRead = 0;
};
