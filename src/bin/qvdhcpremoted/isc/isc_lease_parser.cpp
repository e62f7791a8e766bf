#include "isc/isc_lease_parser.h"

#include "dhcp/qvReservationIdentifier.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringAddress.h"
#include "foundation/qvStringUtils.h"
#include "isc/rkISCDHCPServerDelegateCommon.h"
#include "parser/qvISCParser.h"
#include "runtime/qvMemMutex.h"

#include <boost/iostreams/device/mapped_file.hpp>

#include <arpa/inet.h>
#include <sys/mman.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

namespace {

constexpr const char* kOpenFailed = "Error opening file \"$f\".";
constexpr const char* kNoHardware = "00:00:00:00:00:00";

bool isBlank(char inChar) { return inChar == ' ' || inChar == '\t'; }

std::string_view trim(std::string_view inText) {
    while (!inText.empty() && isBlank(inText.front())) inText.remove_prefix(1);
    while (!inText.empty() && isBlank(inText.back())) inText.remove_suffix(1);
    return inText;
}

// The text after the prefix up to the first ";" or the end of the line, trimmed.
std::string_view valueOf(std::string_view inLine, std::size_t inPrefix) {
    std::string_view theValue = inLine.substr(inPrefix);
    const std::size_t theEnd = theValue.find(';');
    if (theEnd != std::string_view::npos) theValue = theValue.substr(0, theEnd);
    return trim(theValue);
}

std::string_view unquoted(std::string_view inValue) {
    if (inValue.size() >= 2 && inValue.front() == '"' && inValue.back() == '"') return inValue.substr(1, inValue.size() - 2);
    return inValue;
}

bool startsWith(std::string_view inLine, std::string_view inPrefix) {
    return inLine.size() >= inPrefix.size() && std::memcmp(inLine.data(), inPrefix.data(), inPrefix.size()) == 0;
}

constexpr std::string_view kLease = "lease ";
constexpr std::string_view kHostName = "client-hostname ";
constexpr std::string_view kHardware = "hardware ethernet ";
constexpr std::string_view kBinding = "binding state ";
constexpr std::string_view kEnds = "ends ";
constexpr std::string_view kReserved = "set vakt-reserved ";

// One declaration while it is read.
struct Pending {
    isc_lease_entry entry;
    std::string_view addressText;
    bool open = false;
    bool dropped = false;
    bool malformed = false;
};

void store(isc_lease_map& ioMap, Pending& ioPending) {
    if (!ioPending.open || ioPending.dropped) return;
    if (ioPending.malformed) {
        logPrintf(4, "Lease declaration of \"%s\" skipped: its \"ends\" value is malformed.",
                  std::string(ioPending.addressText));
        return;
    }
    ioMap.insert_or_assign(ntohl(ioPending.entry.address.get()), ioPending.entry);
}

void readEnds(std::string_view inLine, Pending& ioPending) {
    std::string_view theValue = valueOf(inLine, kEnds.size());
    if (theValue.size() < 2) {
        ioPending.malformed = true;
        return;
    }
    theValue = unquoted(theValue);
    if (theValue.size() < 2) {
        ioPending.malformed = true;
        return;
    }
    ioPending.entry.endsIsEpoch = false;
    if (theValue == "never") {
    } else if (startsWith(theValue, "epoch ")) {
        ioPending.entry.endsIsEpoch = true;
        theValue.remove_prefix(6);
    } else if (theValue[1] == ' ') {
        // dhcpd writes the weekday digit first.
        theValue.remove_prefix(2);
    }
    ioPending.entry.ends = theValue;
}

void readLine(std::string_view inLine, isc_lease_map& ioMap, Pending& ioPending) {
    std::size_t theStart = 0;
    while (theStart < inLine.size() && isBlank(inLine[theStart])) ++theStart;
    inLine.remove_prefix(theStart);
    if (inLine.empty()) return;
    switch (inLine.front()) {
    case 'l':
        if (startsWith(inLine, kLease) && inLine.size() > 5) {
            store(ioMap, ioPending);
            ioPending = Pending();
            ioPending.open = true;
            std::string_view theAddress = inLine.substr(kLease.size());
            const std::size_t theBrace = theAddress.find('{');
            if (theBrace != std::string_view::npos) theAddress = theAddress.substr(0, theBrace);
            theAddress = trim(theAddress);
            ioPending.addressText = theAddress;
            ioPending.entry.address.setFromText(theAddress.data(), static_cast<unsigned>(theAddress.size()));
        }
        return;
    default:
        break;
    }
    if (!ioPending.open) return;
    switch (inLine.front()) {
    case 'c':
        if (startsWith(inLine, kHostName)) ioPending.entry.hostName = unquoted(valueOf(inLine, kHostName.size()));
        return;
    case 'h':
        if (startsWith(inLine, kHardware)) ioPending.entry.hardware = unquoted(valueOf(inLine, kHardware.size()));
        return;
    case 'b':
        if (startsWith(inLine, kBinding)) ioPending.entry.bindingState = unquoted(valueOf(inLine, kBinding.size()));
        return;
    case 'e':
        if (startsWith(inLine, kEnds)) readEnds(inLine, ioPending);
        return;
    case 's':
        if (startsWith(inLine, kReserved)) ioPending.dropped = true;
        return;
    default:
        return;
    }
}

// Maps the whole file read-only and hands the bytes to the reader; false when the file is empty.
template <typename Reader>
bool withMappedLeaseFile(const std::string& inLeaseFile, Reader&& inReader) {
    std::error_code theError;
    const bool theEmpty = std::filesystem::is_empty(inLeaseFile, theError);
    if (theError) throw qvException(1538, kOpenFailed, 'f', inLeaseFile);
    if (theEmpty) {
        logText(4, "Lease file is empty");
        return false;
    }
    boost::iostreams::mapped_file_source theMapping;
    try {
        theMapping.open(inLeaseFile);
    } catch (const std::exception&) {
        throw qvException(1538, kOpenFailed, 'f', inLeaseFile);
    }
    if (!theMapping.is_open()) throw qvException(1538, kOpenFailed, 'f', inLeaseFile);
    // Read once from start to end: read-ahead, and no need to keep what was passed.
    ::madvise(const_cast<char*>(theMapping.data()), theMapping.size(), MADV_SEQUENTIAL);
    inReader(scan_lease_file(theMapping.size(), theMapping.data()));
    return true;
}

}  // namespace

isc_lease_map scan_lease_file(std::size_t inLength, const char* inBytes) {
    isc_lease_map theMap;
    if (inLength == 0 || std::memchr(inBytes, '\n', inLength) == nullptr) return theMap;
    // dhcpd writes some 250 to 350 bytes a declaration; one rehash at most.
    theMap.reserve(inLength / 400);
    Pending thePending;
    const char* theLine = inBytes;
    const char* const theEnd = inBytes + inLength;
    while (theLine < theEnd) {
        const char* theBreak = static_cast<const char*>(std::memchr(theLine, '\n', static_cast<std::size_t>(theEnd - theLine)));
        if (theBreak == nullptr) break;
        readLine(std::string_view(theLine, static_cast<std::size_t>(theBreak - theLine)), theMap, thePending);
        theLine = theBreak + 1;
    }
    store(theMap, thePending);
    return theMap;
}

std::string format_epoch_time(std::string_view inText) {
    std::size_t thePosition = 0;
    const bool theNegative = !inText.empty() && inText.front() == '-';
    if (theNegative) ++thePosition;
    if (thePosition >= inText.size() || inText[thePosition] < '0' || inText[thePosition] > '9') return std::string(inText);
    std::uint64_t theMagnitude = 0;
    // A negative number may reach one past the largest positive one.
    const std::uint64_t theLimit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (theNegative ? 1u : 0u);
    for (; thePosition < inText.size() && inText[thePosition] >= '0' && inText[thePosition] <= '9'; ++thePosition) {
        const unsigned theDigit = static_cast<unsigned>(inText[thePosition] - '0');
        if (theMagnitude > (theLimit - theDigit) / 10) return std::string(inText);
        theMagnitude = theMagnitude * 10 + theDigit;
    }
    if (theMagnitude == 0) return std::string(inText);
    const std::int64_t theSeconds = theNegative ? static_cast<std::int64_t>(0 - theMagnitude)
                                                : static_cast<std::int64_t>(theMagnitude);
    const std::time_t theTime = static_cast<std::time_t>(theSeconds);
    std::tm theLocal{};
    if (::localtime_r(&theTime, &theLocal) == nullptr) return std::string(inText);
    char theBuffer[64];
    const std::size_t theLength = std::strftime(theBuffer, sizeof theBuffer, "%Y/%m/%d %H:%M:%S", &theLocal);
    if (theLength == 0) return std::string(inText);
    return std::string(theBuffer, theLength);
}

rkLease make_lease(const isc_lease_entry& inEntry) {
    rkLease theLease;
    theLease.itsIP = qvIPv6(inEntry.address);
    theLease.itsHostName.assign(inEntry.hostName);
    theLease.itsExpires = inEntry.endsIsEpoch ? format_epoch_time(inEntry.ends) : std::string(inEntry.ends);
    theLease.itsState.assign(inEntry.bindingState);
    if (inEntry.hardware.empty()) {
        theLease.itsClientIdentifier = qvReservationIdentifier(kNoHardware, qvReservationIdentifier::kMAC, true);
        return theLease;
    }
    try {
        theLease.itsClientIdentifier = qvReservationIdentifier(inEntry.hardware, qvReservationIdentifier::kMAC, true);
    } catch (const qv::ex::InvalidReservationIdentifier&) {
        // One unreadable hardware line must not cost the whole list; the lease keeps no address.
        logPrintf(4, "Lease of \"%s\": hardware address \"%s\" is not a MAC address.", inEntry.address.toString(),
                  std::string(inEntry.hardware));
        theLease.itsClientIdentifier = qvReservationIdentifier(kNoHardware, qvReservationIdentifier::kMAC, true);
    }
    return theLease;
}

bool iscIsCurrentLeaseState(std::string_view inState) {
    return inState == "active" || inState == "reserved" || inState == "bootp";
}

void iscAppendAllLeases(const std::string& inLeaseFile, std::vector<rkLease>& ioLeases) {
    withMappedLeaseFile(inLeaseFile, [&ioLeases](const isc_lease_map& inMap) {
        ioLeases.reserve(ioLeases.size() + inMap.size());
        for (const auto& [theKey, theEntry] : inMap)
            if (iscIsCurrentLeaseState(theEntry.bindingState)) ioLeases.push_back(make_lease(theEntry));
    });
}

std::vector<rkLease> iscLeasesInRange(const std::string& inLeaseFile, const qvIPAddress& inFirst,
                                      const qvIPAddress& inLast) {
    std::vector<rkLease> theLeases;
    const std::uint32_t theFirst = ntohl(inFirst.get());
    const std::uint32_t theLast = ntohl(inLast.get());
    withMappedLeaseFile(inLeaseFile, [&](const isc_lease_map& inMap) {
        for (const auto& [theKey, theEntry] : inMap) {
            if (!iscIsCurrentLeaseState(theEntry.bindingState) || theKey == 0) continue;
            if (theFirst != 0 && theKey <= theFirst) continue;
            if (theLast == 0 || theKey >= theLast) continue;
            theLeases.push_back(make_lease(theEntry));
        }
    });
    return theLeases;
}

void iscGetAllLeases(rkISCDHCPServerDelegateCommon& inCommon, std::vector<rkLease>& ioLeases, int inIPVersion) {
    if (inIPVersion == 6) return;
    iscAppendAllLeases(inCommon.getLeaseFileName(), ioLeases);
}

std::vector<rkLease> iscCurrentLeasesOfMAC(const std::string& inLeaseFile, const std::string& inMAC) {
    std::vector<rkLease> theLeases;
    withMappedLeaseFile(inLeaseFile, [&](const isc_lease_map& inMap) {
        std::string theOwn;
        for (const auto& [theKey, theEntry] : inMap) {
            if (theEntry.hardware.empty() || !qvStringUtils::normalizeMACAddress(theEntry.hardware, theOwn) || theOwn != inMAC)
                continue;
            const std::string_view theState = theEntry.bindingState;
            if (!qvStringUtils::equalString(theState, "active") && !qvStringUtils::equalString(theState, "reserved") &&
                !qvStringUtils::equalString(theState, "bootp"))
                continue;
            theLeases.push_back(make_lease(theEntry));
        }
    });
    std::sort(theLeases.begin(), theLeases.end(),
              [](const rkLease& inFirst, const rkLease& inSecond) { return inFirst.itsIP < inSecond.itsIP; });
    return theLeases;
}
