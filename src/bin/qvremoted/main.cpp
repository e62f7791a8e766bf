// qvremoted: the DNS server controller
#include "tyServer.h"

int main(int argc, char** argv) {
    tyServer theServer;
    return theServer.run(argc, argv);
}
