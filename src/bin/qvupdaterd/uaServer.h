#pragma once
// The server object of qvupdaterd, the updater. Its command registry is
// filled in startUp; it holds no commands yet.

#include "server/qvServer.h"

class uaServer : public qvServer {
public:
    static constexpr std::uint16_t kDefaultPort = 4603;
    static constexpr std::uint32_t kDefaultMaxConnections = 100;

    uaServer();

    void printVersion() override;
    void startUp() override;
};
