// The lease events of dhcpd.leases since a time, read without the configuration mutex: dhcpd
// may be appending while the file is read, and a declaration cut at the end is left out.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "isc/qvISCLeasesParser.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvException.h"
#include "foundation/qvStringUtils.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// dhcpd writes "2026/12/19 18:00:00"; the date reader takes "-" between the date's parts. Under
// "db-time-format local" the time is "epoch" and the seconds since 1970, which reach us alone.
qvDateTime leaseTime(std::string inText) {
    if (!inText.empty() && inText.size() <= 10 &&
        std::all_of(inText.begin(), inText.end(), [](char inChar) { return inChar >= '0' && inChar <= '9'; })) {
        const unsigned long long theSeconds = std::stoull(inText);
        return theSeconds <= 0xFFFFFFFFull ? qvDateTime(static_cast<std::uint32_t>(theSeconds)) : qvDateTime();
    }
    std::replace(inText.begin(), inText.end(), '/', '-');
    return qvDateTime(inText);
}

class HistoryCollector : public qvISCLeasesParserCommon::collector {
public:
    HistoryCollector(const qvDateTime& inSince, std::vector<rkLeaseHistoryEntry>& ioEntries)
        : itsSince(inSince), itsEntries(ioEntries) {}
    void collect(const std::string& inAddress, const std::string& inHostName, const std::string& inHardware,
                 const std::string& inState, const std::string& inStarts, const std::string& inEnds) override {
        const qvDateTime theStarts = leaseTime(inStarts);
        const qvDateTime theEnds = leaseTime(inEnds);
        rkLeaseHistoryEntry theEntry;
        if (qvStringUtils::equalString(inState, "active")) {
            theEntry.itsKind = rkLeaseHistoryEntry::kActive;
            theEntry.itsTime = theStarts;
            if (!theEnds.isEmpty()) theEntry.itsDescription = "Expires: " + theEnds.toString(0, true, true, true);
        } else if (qvStringUtils::equalString(inState, "free")) {
            theEntry.itsKind = rkLeaseHistoryEntry::kFree;
            theEntry.itsTime = theEnds;
        } else if (qvStringUtils::equalString(inState, "expired")) {
            theEntry.itsKind = rkLeaseHistoryEntry::kExpired;
            theEntry.itsTime = theEnds;
        } else if (qvStringUtils::equalString(inState, "bootp")) {
            theEntry.itsKind = rkLeaseHistoryEntry::kBOOTP;
            theEntry.itsTime = theStarts;
        } else {
            return;
        }
        if (theEntry.itsTime.getSeconds() < itsSince.getSeconds()) return;
        theEntry.itsText2 = inAddress;
        theEntry.itsText3 = inHostName;
        theEntry.itsText4 = inHardware;
        itsEntries.push_back(std::move(theEntry));
    }

private:
    qvDateTime itsSince;
    std::vector<rkLeaseHistoryEntry>& itsEntries;
};

}  // namespace

void rkISCDHCPServerDelegate4::getLeaseHistory(const qvDateTime& inSince, std::vector<rkLeaseHistoryEntry>& outEntries) {
    const std::string thePath = getLeaseFileName();
    qvISCLeasesParser4 theParser;
    if (!theParser.setInputFile(thePath)) throw qvException(1538, "Error opening file \"$f\".", 'f', thePath);
    HistoryCollector theCollector(inSince, outEntries);
    // The entries read before a declaration that does not parse stand.
    try {
        theParser.parse(&theCollector);
    } catch (const std::exception&) {
    }
}
