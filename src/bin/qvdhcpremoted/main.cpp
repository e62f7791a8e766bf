// qvdhcpremoted: the DHCP server controller
#include "rkServer.h"

int main(int argc, char** argv) {
    rkServer theServer;
    return theServer.run(argc, argv);
}
