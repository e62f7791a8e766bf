// qvupdaterd: the updater
#include "uaServer.h"

int main(int argc, char** argv) {
    uaServer theServer;
    return theServer.run(argc, argv);
}
