#include "uaServer.h"

namespace {

// Display name, description, service name.
constexpr const char* kDescription[] = {"Tollenby Updater", "Tollenby Updater", "updater"};

}  // namespace

uaServer::uaServer() : qvServer(kDescription, kDefaultPort, kDefaultMaxConnections) {}

void uaServer::printVersion() {
    qvServer::printVersion();
    printCommonUsage();
}

void uaServer::startUp() {
    qvServer::startUp();
    // The command classes of this daemon register their creators in itsResponseFactory here.
}
