/*
 * Supplies the plain stream endpoint: it marks itself as a stream, closes on destruction and
 * creates further endpoints alike.
 */
#include "net/qvTCPEndpoint.h"

qvTCPEndpoint::qvTCPEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) : qvIPEndpoint(inStopEvent, inTimeout) {
    itsKind = kKindStream;
}

qvTCPEndpoint::~qvTCPEndpoint() { qvTCPEndpoint::close(); }

qvNetEndpoint* qvTCPEndpoint::newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) {
    return new qvTCPEndpoint(inStopEvent, inTimeout);
}
