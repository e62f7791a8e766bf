#pragma once
// Connecting out to a central server: a secure TCP connection, the client side of its hello,
// a running net-object handler over it and the Connect exchange. When a name resolves to several
// addresses they are raced, one qvMultiConnector thread per address in waves, and the first
// healthy connection wins. The handler returned belongs to the caller, who serves the peer's
// requests over it and stops and deletes it when done.

#include "foundation/qvIPv6.h"
#include "net/qvConnectInfo.h"
#include "runtime/qvThread.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

class qvEvent;
class qvNetObjectHandler;
class qvNetResponse;

using qvResponseCreator = qvNetResponse* (*)(std::uint16_t inType);
using qvResponseFactory = std::map<std::uint16_t, qvResponseCreator>;

// Tries one address once on a thread of its own. Its fields are written only by its thread and
// read by the racer once the thread has stopped.
class qvMultiConnector : public qvThread {
public:
    qvMultiConnector(const qvIPv6& inAddress, std::uint16_t inPort, const std::string& inServerName,
                     std::uint16_t inExpectedProtocol, bool inCompression,
                     const qvResponseFactory* inFactory = nullptr);
    // Stops and joins the thread, then deletes a handler it still holds.
    ~qvMultiConnector() override;

    const qvIPv6& getAddress() const { return itsAddress; }
    qvConnectInfo& getConnectInfo() { return itsConnectInfo; }
    qvNetObjectHandler* getHandler() const { return itsHandler; }
    // Hands the handler over to the caller.
    qvNetObjectHandler* takeHandler();
    bool needsRecheck() const { return itsRecheck; }
    void setRecheck(bool inRecheck) { itsRecheck = inRecheck; }

protected:
    void run() override;

private:
    qvIPv6 itsAddress;
    std::uint16_t itsPort;
    std::string itsServerName;
    std::uint16_t itsExpectedProtocol;
    qvConnectInfo itsConnectInfo;
    bool itsCompression;
    const qvResponseFactory* itsFactory;
    qvNetObjectHandler* itsHandler = nullptr;
    bool itsRecheck = false;
};

class qvOutgoingConnection {
public:
    static constexpr std::int32_t kConnectTimeout = 5000;
    static constexpr std::int32_t kConnectionTimeout = 60000;
    static constexpr std::uint32_t kMaxChunkSize = 30000;

    // How long a race may take in all, and how long each wave waits before the addresses that
    // failed get new connectors (milliseconds).
    struct RaceLimits {
        std::uint32_t overall = 60000;
        std::uint32_t wave = 5000;
    };

    // One address, or a host name the endpoint resolves. Throws 518 (not located), 515 (no
    // connection or a failed Connect), 1030 (the server is full), 775 (protocol mismatch) and
    // 257 (stopped). An expected protocol of 0 is not compared. A command registry given here
    // is the handler's before its thread starts, so that the peer's requests are served from
    // the first packet on.
    static qvNetObjectHandler* connectToServer(const std::string& inHostName, const qvIPv6& inAddress,
                                               std::uint16_t inPort, const std::string& inServerName,
                                               qvEvent* inStopEvent, std::uint16_t inExpectedProtocol,
                                               qvConnectInfo& outConnectInfo, bool inCompression,
                                               const qvResponseFactory* inFactory = nullptr);
    // The same, racing the addresses when the name has several.
    static qvNetObjectHandler* connectToAnyServer(const std::string& inHostName, const qvIPv6& inAddress,
                                                  std::uint16_t inPort, const std::string& inServerName,
                                                  qvEvent* inStopEvent, std::uint16_t inExpectedProtocol,
                                                  qvConnectInfo& outConnectInfo, bool inCompression,
                                                  const qvResponseFactory* inFactory = nullptr);
    // The race itself over a set of addresses.
    static qvNetObjectHandler* raceServers(const std::set<qvIPv6>& inAddresses, std::uint16_t inPort,
                                           const std::string& inServerName, qvEvent* inStopEvent,
                                           std::uint16_t inExpectedProtocol, qvConnectInfo& outConnectInfo,
                                           bool inCompression, const RaceLimits& inLimits,
                                           const qvResponseFactory* inFactory = nullptr);
};
