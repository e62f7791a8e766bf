// The leases of a server: all of them, and the release of one.
#include "commands/rkNResCommands.h"
#include "commands/rkNResListWriting.h"
#include "rkServerController.h"

#include "dhcp/qvDHCPLeaseTypes.h"
#include "net/qvNetReader.h"

#include <vector>

std::uint16_t rkNResGetAllLeases::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::uint8_t theVersion = inReader.readUInt8();
    requestRead(inReader);
    std::vector<rkLease> theLeases;
    controller().getAllLeases(theID, theLeases, theVersion);
    rkWriteList(itsWriter, theLeases);
    return 0;
}

std::uint16_t rkNResDeleteLease::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theScope = inReader.readIPAddress();
    const qvIPv6 theLease = inReader.readIPAddress();
    requestRead(inReader);
    controller().deleteLease(theID, theScope, theLease);
    return 0;
}
