#include "tyServer.h"

namespace {

// Display name, description, service name.
constexpr const char* kDescription[] = {"Tollenby DNS Server Controller", "Tollenby DNS Server Controller",
                                        "dns_server_controller"};

}  // namespace

tyServer::tyServer() : qvServer(kDescription, kDefaultPort, kDefaultMaxConnections) {}

void tyServer::printVersion() {
    qvServer::printVersion();
    printCommonUsage();
}

void tyServer::startUp() {
    qvServer::startUp();
    // The command classes of this daemon register their creators in itsResponseFactory here.
}
