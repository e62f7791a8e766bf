// The lease history of a server since a time, and the single lease by address.
#include "commands/rkNResCommands.h"
#include "rkServerController.h"

#include "dhcp/qvDHCPLeaseTypes.h"
#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCommandTypes.h"
#include "foundation/qvDateTime.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <optional>
#include <vector>

std::uint16_t rkNResGetLeaseHistory::execute(qvNetReader& inReader) {
    const auto [theID, theSince] = readRequest<std::uint32_t, qvDateTime>(inReader);
    qvWriteList(itsWriter,
                fetch<std::vector<rkLeaseHistoryEntry>>(&rkServerController::getLeaseHistory, theID, theSince, qvOut));
    return 0;
}

std::uint16_t rkNResGetLease::execute(qvNetReader& inReader) {
    const auto [theID, theAddress] = readRequest<std::uint32_t, qvIPv6>(inReader);
    const std::optional<rkLease> theLease = controller().getLease(theID, theAddress);
    itsWriter.writeBool(theLease.has_value());
    if (theLease) itsWriter << *theLease;
    return 0;
}

// Each lease goes as the lease alone: the scope address beside it is not sent.
std::uint16_t rkNResIPFromClientIdentifierReport::execute(qvNetReader& inReader) {
    const auto [theID, theIdentifier] = readRequest<std::uint32_t, std::string>(inReader);
    std::vector<qvDHCPReservation> theReservations;
    std::vector<rkLeaseAddress> theLeases;
    controller().getIPFromClientIdentifierReport(theID, theIdentifier, theReservations, theLeases);
    qvWriteList(itsWriter, theReservations);
    itsWriter.writeUInt32(static_cast<std::uint32_t>(theLeases.size()));
    for (const rkLeaseAddress& theEntry : theLeases) itsWriter << theEntry.itsLease;
    return 0;
}

std::uint16_t rkNResCreateLeases::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theScope = inReader.readIPAddress();
    const std::uint32_t theCount = inReader.readUInt32();
    std::vector<rkLease> theLeases;
    // Each lease takes bytes of the request: a count beyond them fails in the reads, not here.
    for (std::uint32_t i = 0; i < theCount; ++i) {
        rkLease theLease;
        inReader >> theLease;
        theLeases.push_back(std::move(theLease));
    }
    requestRead(inReader);
    controller().createLeases(theID, theScope, theLeases);
    return 0;
}
