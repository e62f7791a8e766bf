// The client-identifier report of a delegate without its own, composed from its scope,
// reservation and lease operations.
#include "rkServerDelegate.h"

#include "dhcp/qvReservationIdentifier.h"

#include <set>
#include <string>
#include <vector>

void rkServerDelegate::getIPFromClientIdentifierReport(const std::string& inIdentifier,
                                                       std::vector<qvDHCPReservation>& outReservations,
                                                       std::vector<rkLeaseAddress>& outLeases) {
    const qvReservationIdentifier theWanted(inIdentifier, qvReservationIdentifier::kMAC, true);
    std::set<qvIPv6> theReserved;
    for (const rkScope& theScope : getScopeList()) {
        rkScopeRef theRef;
        theRef.itsAddress = theScope.itsAddress;
        theRef.itsLastAddress = theScope.itsLastAddress;
        theRef.itsText = theScope.itsText4;
        for (const qvDHCPReservation& theReservation : getReservations(theRef)) {
            if (!(theReservation.itsClientIdentifier == theWanted)) continue;
            outReservations.push_back(theReservation);
            outReservations.back().itsLocalAddress = theScope.itsAddress;
            theReserved.insert(theReservation.itsAddresses.begin(), theReservation.itsAddresses.end());
        }
        // Two matching leases on one address are both reported: only reservations fill the set.
        for (const rkLease& theLease : getLeases(theRef)) {
            if (!(qvReservationIdentifier::fromHardwareAddress(inIdentifier) == theLease.itsClientIdentifier)) continue;
            if (theReserved.count(theLease.itsIP)) continue;
            outLeases.push_back(rkLeaseAddress{theLease, theScope.itsAddress});
        }
    }
}
