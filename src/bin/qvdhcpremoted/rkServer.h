#pragma once
// The server object of qvdhcpremoted, the DHCP server controller. Its command registry is
// filled in startUp; it holds no commands yet.

#include "server/qvServer.h"

class rkServer : public qvServer {
public:
    static constexpr std::uint16_t kDefaultPort = 4151;
    static constexpr std::uint32_t kDefaultMaxConnections = 1000;

    rkServer();

    void printVersion() override;
    void startUp() override;
};
