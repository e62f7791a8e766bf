// Name resolution, the host's interfaces and the network-library counter of qvIPEndpoint.

#include "net/qvIPEndpoint.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::atomic<std::int32_t> gNetworkLibraryUsers{0};

}  // namespace

// --- name resolution --------------------------------------------------------------------------

addrinfo* qvIPEndpoint::getAddressInfo(const char* inHost) {
    if (!inHost || !*inHost) throw qvException(kResultNotOpen, "qvIPEndpoint::getAddressInfo: No hostname provided");
    addrinfo theHints{};
    theHints.ai_family = AF_UNSPEC;
    theHints.ai_socktype = SOCK_STREAM;
    theHints.ai_protocol = IPPROTO_TCP;
    addrinfo* theList = nullptr;
    errno = 0;
    const int theResult = ::getaddrinfo(inHost, nullptr, &theHints, &theList);
    if (theResult != 0 || !theList) {
        const int theError = errno;
        if (theList) ::freeaddrinfo(theList);
        errno = 0;
        throw qvException(kResultNotResolved, "qvIPEndpoint::getAddressInfo: error " + std::to_string(theResult) +
                                                  " getting address info for " + inHost + " (" +
                                                  std::to_string(theError) + ", <" + errorText(theError) + ">)");
    }
    return theList;
}

std::uint16_t qvIPEndpoint::resolveHost(const char* inHost, std::vector<qvIPv6>& outAddresses) {
    outAddresses.clear();
    addrinfo* theList = nullptr;
    try {
        theList = getAddressInfo(inHost);
    } catch (const qvException& theException) {
        if (theException.getCode() == kResultNotResolved) logText(2, theException.what());
        return theException.getCode();
    }
    for (const addrinfo* theEntry = theList; theEntry; theEntry = theEntry->ai_next) {
        if (theEntry->ai_family != AF_INET && theEntry->ai_family != AF_INET6) continue;
        qvIPv6 theAddress;
        std::uint16_t thePort = 0;
        if (addressFromSockaddr(theEntry->ai_addr, theAddress, thePort)) outAddresses.push_back(theAddress);
    }
    ::freeaddrinfo(theList);
    return kResultOK;
}

std::uint16_t qvIPEndpoint::reverseLookup(const qvIPv6& inAddress, std::string& outName) {
    sockaddr_storage theAddress{};
    const socklen_t theLength = sockaddrFromAddress(inAddress, 0, theAddress);
    if (theLength == 0) return kResultFailed;
    char theHost[1025] = {};
    char theService[32] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&theAddress), theLength, theHost, sizeof theHost, theService,
                      sizeof theService, NI_NUMERICSERV) != 0)
        return kResultFailed;
    // getnameinfo answers with the address text itself when no name is registered.
    if (inAddress.toString(true) == theHost) return kResultFailed;
    outName = theHost;
    return kResultOK;
}

std::vector<qvNetInterface> qvIPEndpoint::getInterfaces(bool inIncludeLoopback, bool inIPv4Only) {
    std::vector<qvNetInterface> theRecords;
    ifaddrs* theList = nullptr;
    if (::getifaddrs(&theList) != 0) {
        errno = 0;
        return theRecords;
    }
    for (const ifaddrs* theEntry = theList; theEntry; theEntry = theEntry->ifa_next) {
        if (!theEntry->ifa_addr) continue;
        if ((theEntry->ifa_flags & IFF_UP) == 0 || (theEntry->ifa_flags & IFF_RUNNING) == 0) continue;
        if (!inIncludeLoopback && (theEntry->ifa_flags & IFF_LOOPBACK)) continue;
        const int theFamily = theEntry->ifa_addr->sa_family;
        if (theFamily != AF_INET && theFamily != AF_INET6) continue;

        qvNetInterface theRecord;
        theRecord.itsName = theEntry->ifa_name ? theEntry->ifa_name : "";
        std::uint16_t thePort = 0;
        if (theEntry->ifa_netmask && theEntry->ifa_netmask->sa_family == theFamily) {
            qvIPv6 theMask;
            addressFromSockaddr(theEntry->ifa_netmask, theMask, thePort);
            theRecord.itsPrefixLength = theMask.maskToPrefixLength();
        } else if (theEntry->ifa_netmask) {
            // Some kernels leave the family of the mask out; it is the address's.
            sockaddr_storage theMaskAddress{};
            std::memcpy(&theMaskAddress, theEntry->ifa_netmask,
                        theFamily == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
            theMaskAddress.ss_family = static_cast<sa_family_t>(theFamily);
            qvIPv6 theMask;
            addressFromSockaddr(reinterpret_cast<const sockaddr*>(&theMaskAddress), theMask, thePort);
            theRecord.itsPrefixLength = theMask.maskToPrefixLength();
        }
        if (!addressFromSockaddr(theEntry->ifa_addr, theRecord.itsAddress, thePort)) continue;
        const bool theIPv4 = theRecord.itsAddress.isIPv4();
        logPrintf(7, "qvIPEndpoint::getInterfaces: found address <%s:%s/%u>", theRecord.itsName,
                  theRecord.itsAddress.toString(true),
                  static_cast<unsigned>(theIPv4 && theRecord.itsPrefixLength >= 96 ? theRecord.itsPrefixLength - 96
                                                                                     : theRecord.itsPrefixLength));
        if (inIPv4Only && !theIPv4) continue;
        theRecords.push_back(theRecord);
    }
    ::freeifaddrs(theList);
    return theRecords;
}

// --- the lookup thread ------------------------------------------------------------------------

qvConnectLookupThread::qvConnectLookupThread(const char* inHost, addrinfo** outResult)
    : itsHost(inHost), itsResult(outResult) {
    setName("qvConnectLookupThread");
}

qvConnectLookupThread::~qvConnectLookupThread() { terminate(); }

void qvConnectLookupThread::run() { *itsResult = qvIPEndpoint::getAddressInfo(itsHost); }

// --- the network library ----------------------------------------------------------------------

bool startNetworkLibrary() {
    gNetworkLibraryUsers.fetch_add(1);
    return true;
}

bool stopNetworkLibrary() {
    gNetworkLibraryUsers.fetch_sub(1);
    return true;
}

std::int32_t getNetworkLibraryCount() { return gNetworkLibraryUsers.load(); }
