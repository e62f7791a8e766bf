#include "support/qvCountingServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace qvtest {

namespace {

std::string lowered(std::string inText) {
    for (char& c : inText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return inText;
}

// The Content-Length of a request head, 0 without one.
std::size_t contentLength(const std::string& inLoweredHead) {
    const std::size_t theField = inLoweredHead.find("\r\ncontent-length:");
    return theField == std::string::npos ? 0 : std::strtoul(inLoweredHead.c_str() + theField + 17, nullptr, 10);
}

}  // namespace

CountingServer::CountingServer(const std::string& inCertificate, const std::string& inKey, std::string inBody,
                               bool inRecord)
    : itsBody(std::move(inBody)), itsRecord(inRecord) {
    // TLS writes to a connection the client or the destructor closed must fail, not end the
    // process.
    ::signal(SIGPIPE, SIG_IGN);
    if (!inCertificate.empty()) {
        SSL_CTX* theContext = SSL_CTX_new(TLS_server_method());
        if (!theContext || SSL_CTX_use_certificate_chain_file(theContext, inCertificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(theContext, inKey.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(theContext);
            throw std::runtime_error("the counting server's certificate");
        }
        itsContext = theContext;
    }
    itsListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t theLength = sizeof theAddress;
    if (itsListener < 0 || ::bind(itsListener, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) != 0 ||
        ::listen(itsListener, 64) != 0 ||
        ::getsockname(itsListener, reinterpret_cast<sockaddr*>(&theAddress), &theLength) != 0)
        throw std::runtime_error("the counting server cannot listen");
    itsPort = ntohs(theAddress.sin_port);
    itsAcceptor = std::thread(&CountingServer::acceptLoop, this);
}

CountingServer::~CountingServer() {
    itsStopping = true;
    // Ends the accept and every read of the connections still open.
    ::shutdown(itsListener, SHUT_RDWR);
    itsAcceptor.join();
    {
        std::unique_lock<std::mutex> theLock(itsMutex);
        for (const int theSocket : itsSockets) ::shutdown(theSocket, SHUT_RDWR);
        // Each connection's thread removes its socket as its last step under the lock.
        itsIdle.wait(theLock, [this] { return itsSockets.empty(); });
    }
    ::close(itsListener);
    SSL_CTX_free(static_cast<SSL_CTX*>(itsContext));
}

std::string CountingServer::url(const std::string& inPath, const std::string& inHost) const {
    return std::string(itsContext ? "https://" : "http://") + inHost + ":" + std::to_string(itsPort) + inPath;
}

std::vector<CountingServer::Received> CountingServer::received() const {
    std::lock_guard<std::mutex> theLock(itsMutex);
    return itsReceived;
}

void CountingServer::acceptLoop() {
    for (;;) {
        const int theSocket = ::accept4(itsListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (theSocket < 0) {
            if (itsStopping) return;
            continue;
        }
        const int theOn = 1;
        ::setsockopt(theSocket, IPPROTO_TCP, TCP_NODELAY, &theOn, sizeof theOn);
        std::lock_guard<std::mutex> theLock(itsMutex);
        if (itsStopping) {
            ::close(theSocket);
            return;
        }
        const int theIndex = itsConnections++;
        itsSockets.push_back(theSocket);
        std::thread(&CountingServer::serve, this, theIndex, theSocket).detach();
    }
}

void CountingServer::serve(int inConnection, int inSocket) {
    SSL* theSSL = nullptr;
    bool theOpen = true;
    if (itsContext) {
        theSSL = SSL_new(static_cast<SSL_CTX*>(itsContext));
        SSL_set_fd(theSSL, inSocket);
        theOpen = SSL_accept(theSSL) == 1;
        if (theOpen) ++itsHandshakes;
    }
    const auto theRead = [&](char* outBuffer, int inSize) {
        return theSSL ? SSL_read(theSSL, outBuffer, inSize) : static_cast<int>(::recv(inSocket, outBuffer, inSize, 0));
    };
    const auto theWrite = [&](const std::string& inData) {
        return theSSL ? SSL_write(theSSL, inData.data(), static_cast<int>(inData.size())) > 0
                      : ::send(inSocket, inData.data(), inData.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(inData.size());
    };
    const std::string theHead =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(itsBody.size()) + "\r\n";
    std::string thePending;
    char theBuffer[16384];
    while (theOpen) {
        const std::size_t theEnd = thePending.find("\r\n\r\n");
        const std::string theLowered = theEnd == std::string::npos ? std::string() : lowered(thePending.substr(0, theEnd));
        const std::size_t theLength = contentLength(theLowered);
        if (theEnd == std::string::npos || thePending.size() < theEnd + 4 + theLength) {
            const int theCount = theRead(theBuffer, sizeof theBuffer);
            if (theCount <= 0) break;
            thePending.append(theBuffer, static_cast<std::size_t>(theCount));
            continue;
        }
        Received theRecord;
        theRecord.conn = inConnection;
        theRecord.head = thePending.substr(0, theEnd);
        theRecord.body = thePending.substr(theEnd + 4, theLength);
        thePending.erase(0, theEnd + 4 + theLength);
        theOpen = theLowered.find("\r\nconnection: close") == std::string::npos;
        ++itsRequests;
        if (itsRecord) {
            std::lock_guard<std::mutex> theLock(itsMutex);
            itsReceived.push_back(std::move(theRecord));
        }
        // Head and body in one write.
        if (!theWrite(theHead + (theOpen ? "" : "Connection: close\r\n") + "\r\n" + itsBody)) break;
    }
    if (theSSL) {
        SSL_shutdown(theSSL);
        SSL_free(theSSL);
    }
    std::lock_guard<std::mutex> theLock(itsMutex);
    // Closed under the lock, so the destructor never shuts down a number reused by now.
    for (auto theEntry = itsSockets.begin(); theEntry != itsSockets.end(); ++theEntry) {
        if (*theEntry != inSocket) continue;
        itsSockets.erase(theEntry);
        break;
    }
    ::close(inSocket);
    itsIdle.notify_all();
}

}  // namespace qvtest
