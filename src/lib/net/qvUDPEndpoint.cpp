/*
 * Sets up an IP endpoint of the datagram kind, closes it on destruction and creates further ones
 * alike.
 */
#include "net/qvUDPEndpoint.h"

qvUDPEndpoint::qvUDPEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) : qvIPEndpoint(inStopEvent, inTimeout) {
    itsKind = kKindDatagram;
}

qvUDPEndpoint::~qvUDPEndpoint() { qvUDPEndpoint::close(); }

qvNetEndpoint* qvUDPEndpoint::newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) {
    return new qvUDPEndpoint(inStopEvent, inTimeout);
}
