#pragma once
// The listening endpoint and the connection handler the serve loop uses until the secure
// endpoint (with its own hello) and the net-object handler take their place. They offer the
// operations the loop needs of those two, so that the exchange is one alias in "qvServer.h":
//   - the endpoint: address family before listening, startListen, accept of a connection that
//     carries its peer address and compression setting;
//   - the handler: one thread per connection, a copy of the command registry, the
//     requests-disabled flag, and the bare error header that refuses a connection.
// The handler reads packets until the peer closes the connection or the handler is stopped; it
// answers nothing.

#include "net/qvNetPacketLayer.h"
#include "net/qvTCPEndpoint.h"
#include "runtime/qvThread.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

class qvNetResponse;

// Makes the response object for one command type, or null.
using qvResponseCreator = qvNetResponse* (*)(std::uint16_t inType);
using qvResponseFactory = std::map<std::uint16_t, qvResponseCreator>;

class qvPlainServerEndpoint : public qvTCPEndpoint {
public:
    // 0 = IPv4 and IPv6, 2 = IPv4 only, 10 = IPv6 only.
    static constexpr std::int32_t kFamilyBoth = 0;
    static constexpr std::int32_t kFamilyIPv4 = 2;
    static constexpr std::int32_t kFamilyIPv6 = 10;

    // The socket descriptor is -1 for none.
    qvPlainServerEndpoint(qvEvent* inStopEvent, std::int32_t inSocket, bool inCompression);

    void setAddressFamily(std::int32_t inFamily) { setFamily(inFamily); }
    std::int32_t getAddressFamily() const { return getFamily(); }
    // The compression the connection settled; without the secure hello, the listener's wish.
    bool getCompression() const { return itsCompression; }

    // A connected endpoint of this class owned by the caller, or null when the stop event was
    // set or the wait failed.
    qvPlainServerEndpoint* acceptConnection();

    qvNetEndpoint* newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) override;

private:
    bool itsCompression;
};

class qvPlainConnectionHandler : public qvThread {
public:
    static constexpr std::uint8_t kErrorReportType = 5;
    static constexpr std::uint8_t kStatusRequest = 0x01;

    // Takes ownership of the endpoint.
    qvPlainConnectionHandler(qvThread* inParent, qvNetEndpoint* inEndpoint, bool inCompression,
                             std::uint32_t inMaxChunkSize);
    // Stops and joins the thread, then closes the connection.
    ~qvPlainConnectionHandler() override;

    void setResponseFactory(const qvResponseFactory& inFactory) { itsResponseFactory = inFactory; }
    const qvResponseFactory& getResponseFactory() const { return itsResponseFactory; }
    void setRequestsDisabled(bool inDisabled) { itsRequestsDisabled.store(inDisabled); }
    bool areRequestsDisabled() const { return itsRequestsDisabled.load(); }
    bool isConnected() const;
    // Sends one object header (reference id 0, the error-report type, the request flag, the
    // code, no payload) and closes the connection; nothing when it is not connected. Only for a
    // handler whose thread was never started.
    void sendErrorHeader(std::uint16_t inCode);

protected:
    void run() override;

private:
    std::unique_ptr<qvNetPacketLayer> itsPacketLayer;
    qvResponseFactory itsResponseFactory;
    std::atomic<bool> itsRequestsDisabled{false};
    std::uint32_t itsMaxChunkSize;
};
