#include "net/qvLocalAddresses.h"

#include "net/qvIPEndpoint.h"

#include <algorithm>
#include <cstring>

void qvLocalAddresses::update() {
    itsAddresses.clear();
    for (const qvNetInterface& theInterface : qvIPEndpoint::getInterfaces(false, false))
        itsAddresses.push_back(theInterface.itsAddress);
}

bool qvLocalAddresses::getFirstIPv4(qvIPv6& outAddress, bool inAllowLoopback) const {
    for (const qvIPv6& theAddress : itsAddresses) {
        if (!theAddress.isSet() || !theAddress.isIPv4()) continue;
        if (!inAllowLoopback && theAddress.isLoopback()) continue;
        outAddress = theAddress;
        return true;
    }
    return false;
}

bool qvLocalAddresses::getFirstAddress(qvIPv6& outAddress, bool inAllowLoopback) const {
    for (const qvIPv6& theAddress : itsAddresses) {
        if (!theAddress.isSet()) continue;
        if (!inAllowLoopback && theAddress.isLoopback()) continue;
        outAddress = theAddress;
        return true;
    }
    return false;
}

bool qvLocalAddresses::findFirstIn(const qvLocalAddresses& inOther, qvIPv6& outAddress, bool inIPv4Only,
                                   bool inAllowLoopback) const {
    if (itsAddresses.empty() || inOther.itsAddresses.empty()) return false;
    for (const qvIPv6& theAddress : itsAddresses) {
        if (!theAddress.isSet()) continue;
        if (inIPv4Only && !theAddress.isIPv4()) continue;
        if (!inAllowLoopback && theAddress.isLoopback()) continue;
        const bool theShared = std::any_of(inOther.itsAddresses.begin(), inOther.itsAddresses.end(),
                                           [&](const qvIPv6& inCandidate) {
                                               return inCandidate == theAddress;
                                           });
        if (!theShared) continue;
        outAddress = theAddress;
        return true;
    }
    return false;
}
