#pragma once
// The stream endpoint over TCP (or a Unix-domain stream socket). The secure endpoint builds on it.

#include "net/qvIPEndpoint.h"

class qvTCPEndpoint : public qvIPEndpoint {
public:
    qvTCPEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout);
    ~qvTCPEndpoint() override;

    qvNetEndpoint* newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) override;
};
