#pragma once
// One HTTP transfer through libcurl. Every REST client of the system (the cloud clients and the
// signed AWS requests) sends its requests through this one function. Connections are kept
// between calls: a call borrows an easy handle that carried a request with the same origin,
// proxy and certificate options, alone for the length of the transfer, and gives it back with
// every option reset; TLS sessions are resumed across handles.

#include "http/qvHTTPClient.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class qvEvent;

namespace qv::http {

struct TransferOptions {
    std::string method = "GET";  // sent as is; GET and HEAD without a body use the plain forms
    std::string url;             // complete, query included
    // Header lines in this order; an empty value is sent as an empty header.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool sendBody = false;       // a GET or DELETE carries the body only when asked
    bool useBearer = false;      // bearer authentication with the token, even an empty one
    std::string bearerToken;
    std::string caFile;          // empty: the library's default trust store
    std::string caPath;
    bool verifyPeer = true;
    bool verifyHost = true;
    bool noRevoke = false;
    std::string proxy;           // proxy URL; empty: none
    std::string proxyUsername;   // sent only when not empty
    std::string proxyPassword;
    long connectTimeoutMs = 0;   // 0: the library's default
    long timeoutMs = 0;          // the whole transfer; 0: no limit
    long maxRedirects = 50;      // 0: redirects are not followed
    qvEvent* stopEvent = nullptr;  // a set event aborts the transfer
};

struct TransferResult {
    int code = 0;                // the library's result code; 0 when the transfer worked
    std::string error;           // the library's error message when code is not 0
    std::int64_t status = 0;
    std::string effectiveURL;
    std::string body;
    ResponseHeaderMap headers;   // of the last response (after redirects)
};

// Never throws for transfer failures; they come back as code and error.
TransferResult performTransfer(const TransferOptions& inOptions);

}  // namespace qv::http
