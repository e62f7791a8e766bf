#pragma once
// The host's own interface addresses, for a DNS delegate whose address is not configured.

#include "foundation/qvIPv6.h"

#include <vector>

class qvLocalAddresses {
public:
    // Every address of an interface that is up and running; loopback interfaces are left out.
    void update();

    bool getFirstIPv4(qvIPv6& outAddress, bool inAllowLoopback) const;
    bool getFirstAddress(qvIPv6& outAddress, bool inAllowLoopback) const;
    // The first address of this list that the other list holds too and that passes the filters.
    bool findFirstIn(const qvLocalAddresses& inOther, qvIPv6& outAddress, bool inIPv4Only, bool inAllowLoopback) const;

    const std::vector<qvIPv6>& getAddresses() const { return itsAddresses; }
    std::vector<qvIPv6>& getAddresses() { return itsAddresses; }

private:
    std::vector<qvIPv6> itsAddresses;
};
