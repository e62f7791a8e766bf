#pragma once
// The datagram endpoint over UDP (or a Unix-domain datagram socket). It reads only after it has
// sent, and once it has a remote address it takes datagrams from that peer alone.

#include "net/qvIPEndpoint.h"

class qvUDPEndpoint : public qvIPEndpoint {
public:
    qvUDPEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout);
    ~qvUDPEndpoint() override;

    qvNetEndpoint* newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) override;
};
