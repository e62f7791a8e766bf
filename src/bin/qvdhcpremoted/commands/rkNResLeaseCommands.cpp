// The leases of a server: all of them, and the release of one.
#include "commands/rkNResCommands.h"
#include "rkServerController.h"

#include "dhcp/qvDHCPLeaseTypes.h"
#include "net/qvNetReader.h"

#include <vector>

std::uint16_t rkNResGetAllLeases::execute(qvNetReader& inReader) {
    const auto [theID, theVersion] = readRequest<std::uint32_t, std::uint8_t>(inReader);
    controller().writeAllLeases(theID, itsWriter, theVersion);
    return 0;
}

std::uint16_t rkNResDeleteLease::execute(qvNetReader& inReader) {
    perform<std::uint32_t, qvIPv6, qvIPv6>(inReader, &rkServerController::deleteLease);
    return 0;
}
