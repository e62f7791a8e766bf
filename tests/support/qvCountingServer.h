#pragma once
// An HTTP/1.1 server on a free loopback port, plain or TLS (straight on OpenSSL), that answers
// any number of requests on each connection and counts the connections it accepted and the TLS
// handshakes it completed: the stand-in for clients that keep their connections. Every request
// gets 200 with the same body; one that asks for "Connection: close" is answered and its
// connection closed. TCP_NODELAY keeps the server's own small writes from waiting for the
// client's delayed acknowledgements.

#include "support/qvHTTPStandin.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

class CountingServer {
public:
    using Received = HTTPStandin::Received;

    // A certificate and key make it speak TLS. Without inRecord the requests are only counted.
    explicit CountingServer(const std::string& inCertificate = std::string(), const std::string& inKey = std::string(),
                            std::string inBody = "ok", bool inRecord = true);
    ~CountingServer();
    CountingServer(const CountingServer&) = delete;
    CountingServer& operator=(const CountingServer&) = delete;

    std::uint16_t port() const { return itsPort; }
    // "http://127.0.0.1:port" followed by the path (https with TLS; inHost in place of the address).
    std::string url(const std::string& inPath, const std::string& inHost = "127.0.0.1") const;
    int connections() const { return itsConnections.load(); }
    int handshakes() const { return itsHandshakes.load(); }
    int requests() const { return itsRequests.load(); }
    std::vector<Received> received() const;

private:
    void acceptLoop();
    void serve(int inConnection, int inSocket);

    std::string itsBody;
    bool itsRecord;
    void* itsContext = nullptr;  // SSL_CTX
    int itsListener = -1;
    std::uint16_t itsPort = 0;
    std::atomic<bool> itsStopping{false};
    std::atomic<int> itsConnections{0};
    std::atomic<int> itsHandshakes{0};
    std::atomic<int> itsRequests{0};
    mutable std::mutex itsMutex;
    std::vector<Received> itsReceived;
    // The sockets of the connections being served, each by a thread of its own.
    std::vector<int> itsSockets;
    std::condition_variable itsIdle;
    std::thread itsAcceptor;
};

}  // namespace qvtest
