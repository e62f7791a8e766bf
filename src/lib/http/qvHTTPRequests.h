#pragma once
// A small blocking HTTP/1.1 client over one kept connection (TCP or TLS) to one server at a time.
// A request to the same host, port and scheme reuses the connection; another target replaces
// it. A kept connection that the server has closed in the meantime is reopened once, as long as
// no byte of the reply had arrived, so a request the server began to answer is never sent twice.
// One mutex serialises the requests of one helper for their whole duration. Each request, from
// connecting to the last byte of the reply, ends within the daemon's "HTTPRequestTimeout".

#include "http/qvHTTP.h"
#include "runtime/qvMemMutex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class qvMultiEvent;
class qvNetEndpoint;
class qvTLSLocalPolicy;

class qvHTTPRequests {
public:
    // Limit of a reply body read by Content-Length (chunked bodies are bounded alike).
    static constexpr std::uint32_t kMaxReplyLength = 524288000;

    // The stop event is borrowed and may be null; the time-out (ms, -1 none) bounds connection
    // set-up, within the limit of the whole request. The policy must not be null.
    qvHTTPRequests(std::shared_ptr<qvTLSLocalPolicy> inTLSLocalPolicy, qvMultiEvent* inStopEvent, int inTimeout);
    qvHTTPRequests(const qvHTTPRequests&) = delete;
    qvHTTPRequests& operator=(const qvHTTPRequests&) = delete;
    ~qvHTTPRequests();

    // Header names whose values are never logged, besides "authorization" and "password".
    // Called before the helper is shared.
    void addHeaders(const qvHTTPNameSet& inNames);
    // For a caller that bounds each whole request itself, with a deadline of its own that sets
    // the stop event: "HTTPRequestTimeout" is then not applied besides it, so that one deadline
    // decides when, and with which error, a request ends.
    void useCallerDeadline() { itsCallerDeadline = true; }

    qvHTTPResponse sendRequest(int inMethod, const std::string& inURL, const qvHTTPHeaderMap& inHeaders,
                               const std::map<std::string, std::string>& inQuery, const std::string& inBody,
                               bool inFailOnError, bool inCloseConnection);
    // The text form: the body up to its first NUL goes to outBody; returns the status.
    std::uint16_t sendRequest(int inMethod, const std::string& inURL, const qvHTTPHeaderMap& inHeaders,
                              const std::map<std::string, std::string>& inQuery, const std::string& inBody,
                              std::string& outBody, bool inFailOnError, bool inCloseConnection);

    // The current connection (null when there is none), for callers that watch its reuse; not
    // to be called while another thread sends through the helper.
    std::shared_ptr<qvNetEndpoint> getConnection() const { return itsEndpoint; }

private:
    // A null deadline: the caller's.
    void connect(const qv::http::Deadline* inDeadline);
    void exchange(qvHTTPResponse& ioResponse, const qv::http::Deadline* inDeadline, int inMethod,
                  const std::string& inPath, const qvHTTPHeaderMap& inHeaders,
                  const std::map<std::string, std::string>& inQuery, const std::string& inBody, bool inCloseConnection);

    bool itsUseTLS = false;
    std::string itsHost;
    std::uint16_t itsPort = 0;
    std::string itsUserAgent = "Velmora";
    qvMultiEvent* itsStopEvent;
    std::int32_t itsTimeout;
    bool itsCallerDeadline = false;
    std::shared_ptr<qvNetEndpoint> itsEndpoint;
    qvMemMutex itsMutex;
    std::shared_ptr<qvTLSLocalPolicy> itsTLSLocalPolicy;
    qvHTTPNameSet itsMaskedNames;
};
