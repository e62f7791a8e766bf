// Leases added by appending their declarations to dhcpd.leases while dhcpd is stopped, so that
// it takes them as active when it starts. Every lease is checked before the stop, and once the
// server was stopped it is started again on every way out.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "isc/qvISCServerRestartThread.h"
#include "dhcp/qvReservationIdentifier.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvException.h"
#include "foundation/qvStringAddress.h"
#include "foundation/qvStringUtils.h"
#include "runtime/qvMemMutex.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// "w yyyy/mm/dd hh:mm:ss", Sunday 0: 1 January 1900, day 0, was a Monday.
std::string leaseTimeText(const qvDateTime& inTime) {
    std::string theDate = inTime.toString(1, true, false, true);
    std::replace(theDate.begin(), theDate.end(), '-', '/');
    return std::to_string((inTime.getDate().getDayNumber() + 1) % 7) + " " + theDate;
}

class StartAgain {
public:
    StartAgain() = default;
    ~StartAgain() { qvISCServerRestartThread::startServer(); }
    StartAgain(const StartAgain&) = delete;
    StartAgain& operator=(const StartAgain&) = delete;
};

}  // namespace

std::string rkISCDHCPServerDelegate4::makeLeaseBlocks(const std::vector<rkLease>& inLeases, const qvDateTime& inStarts) {
    std::string theText;
    for (const rkLease& theLease : inLeases) {
        if (!theLease.itsIP.isIPv4() || theLease.itsIP == qvIPv6(0, 0, 0, 0))
            throw qvException(2049, "A lease needs an IPv4 address.");
        std::string theMAC;
        if (theLease.itsClientIdentifier.kind() != qvReservationIdentifier::kMAC ||
            !qvStringUtils::normalizeMACAddress(theLease.itsClientIdentifier.value(), theMAC))
            throw qvException(2049, "The client identifier of lease $a is not a MAC address.", 'a',
                              theLease.itsIP.toString(true));
        const std::string theHostName = quoteTextValue(theLease.itsHostName);
        theText += "lease " + theLease.itsIP.toString(true) + " {\n";
        theText += "  starts " + leaseTimeText(inStarts) + ";\n";
        theText += "  ends " + leaseTimeText(qvDateTime(theLease.itsExpires)) + ";\n";
        theText += "  binding state active;\n  next binding state expired;\n";
        theText += "  hardware ethernet " + theMAC + ";\n";
        theText += "  client-hostname " + theHostName + ";\n}\n";
    }
    return theText;
}

void rkISCDHCPServerDelegate4::createLeases(const qvIPv6& inScopeAddress, const std::vector<rkLease>& inLeases) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    if (!findScope(inScopeAddress).valid())
        throw qvException(5380, "Scope with address \"$a\" not found on server.", 'a', inScopeAddress.toString(true));
    // dhcpd reads and writes lease times in UTC, whatever the host's zone.
    const std::string theText = makeLeaseBlocks(inLeases, qvDateTime(true, true));
    const std::string thePath = getLeaseFileName();

    qvISCServerRestartThread::stopServer();
    StartAgain theStart;
    std::ofstream theFile(thePath, std::ios::app | std::ios::binary);
    if (!theFile) throw qvException(1538, "Error opening file \"$f\".", 'f', thePath);
    theFile.write(theText.data(), static_cast<std::streamsize>(theText.size()));
    theFile.close();
    if (!theFile) throw qvException(1541, "Error writing to file \"$f\".", 'f', thePath);
}
