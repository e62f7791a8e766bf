#pragma once
// The server object of qvremoted, the DNS server controller. Its command registry is
// filled in startUp; it holds no commands yet.

#include "server/qvServer.h"

class tyServer : public qvServer {
public:
    static constexpr std::uint16_t kDefaultPort = 1337;
    static constexpr std::uint32_t kDefaultMaxConnections = 200;

    tyServer();

    void printVersion() override;
    void startUp() override;
};
