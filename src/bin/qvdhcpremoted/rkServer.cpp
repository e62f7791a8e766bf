#include "rkServer.h"

namespace {

// Display name, description, service name.
constexpr const char* kDescription[] = {"Tollenby DHCP Server Controller", "Tollenby DHCP Server Controller",
                                        "dhcp_server_controller"};

}  // namespace

rkServer::rkServer() : qvServer(kDescription, kDefaultPort, kDefaultMaxConnections) {}

void rkServer::printVersion() {
    qvServer::printVersion();
    printCommonUsage();
}

void rkServer::startUp() {
    qvServer::startUp();
    // The command classes of this daemon register their creators in itsResponseFactory here.
}
