#include "net/qvIPEndpoint.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvTimer.h"
#include "runtime/qvEvent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Our exchanges are request and reply, each written in frames: Nagle's algorithm would hold the
// last small segment of a reply until the peer's delayed acknowledgement (40 ms on Linux). Frames
// that follow one another are joined by MSG_MORE instead (netWrite). Setting it again also sends
// what MSG_MORE held back.
void setNoDelay(int inSocket) {
    const int theOne = 1;
    ::setsockopt(inSocket, IPPROTO_TCP, TCP_NODELAY, &theOne, sizeof theOne);
}

// The wait that is left of a time-out (-1 stays -1); never negative.
std::int32_t remainingWait(std::int32_t inTimeout, const qvTimer& inTimer) {
    if (inTimeout < 0) return -1;
    const std::uint32_t theElapsed = inTimer.elapsed();
    if (theElapsed >= static_cast<std::uint32_t>(inTimeout)) return 0;
    return inTimeout - static_cast<std::int32_t>(theElapsed);
}

bool fillLocalAddress(const char* inPath, sockaddr_un& outAddress) {
    std::memset(&outAddress, 0, sizeof outAddress);
    outAddress.sun_family = AF_UNIX;
    const std::size_t theLength = std::min(std::strlen(inPath), qvIPEndpoint::kMaxLocalPathLength);
    std::memcpy(outAddress.sun_path, inPath, theLength);
    return theLength > 0;
}

bool isZeroBytes(const void* inData, std::size_t inLength) {
    const auto* theBytes = static_cast<const std::uint8_t*>(inData);
    return std::all_of(theBytes, theBytes + inLength, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// --- construction -----------------------------------------------------------------------------

qvIPEndpoint::qvIPEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) : qvNetEndpoint(inStopEvent, inTimeout) {}

qvIPEndpoint::~qvIPEndpoint() { qvIPEndpoint::close(); }

qvNetEndpoint* qvIPEndpoint::newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) {
    return new qvIPEndpoint(inStopEvent, inTimeout);
}

// --- helpers ----------------------------------------------------------------------------------

void qvIPEndpoint::recordError() {
    itsLastError = errno;
    errno = 0;
}

std::string qvIPEndpoint::errorText(int inError) {
    char theBuffer[256];
    // The GNU form returns the text, which need not be in the buffer.
    const char* theText = ::strerror_r(inError, theBuffer, sizeof theBuffer);
    return theText ? theText : "";
}

std::string qvIPEndpoint::lastErrorText() const { return errorText(itsLastError); }

void qvIPEndpoint::closeSocket(int inSocket) {
    if (inSocket < 0) return;
    ::shutdown(inSocket, SHUT_WR);
    ::close(inSocket);
    errno = 0;
}

socklen_t qvIPEndpoint::remoteAddressLength() const {
    switch (itsRemoteSockAddr.ss_family) {
        case AF_INET: return sizeof(sockaddr_in);
        case AF_INET6: return sizeof(sockaddr_in6);
        case AF_UNIX: return sizeof(sockaddr_un);
        default: return sizeof(sockaddr_storage);
    }
}

bool qvIPEndpoint::setIOBlocking(int inSocket, bool inBlocking) {
    const int theFlags = ::fcntl(inSocket, F_GETFL, 0);
    const int theNewFlags = theFlags < 0 ? theFlags : (inBlocking ? (theFlags & ~O_NONBLOCK) : (theFlags | O_NONBLOCK));
    if (theFlags < 0 || ::fcntl(inSocket, F_SETFL, theNewFlags) < 0) {
        recordError();
        logPrintf(7, "qvIPEndpoint::setIOBlocking: error setting socket option; error 0x%04X <%s>", itsLastError,
                  lastErrorText());
        return false;
    }
    return true;
}

bool qvIPEndpoint::addressFromSockaddr(const sockaddr* inAddress, qvIPv6& outAddress, std::uint16_t& outPort) {
    if (inAddress && inAddress->sa_family == AF_INET) {
        const auto* theIn = reinterpret_cast<const sockaddr_in*>(inAddress);
        std::uint8_t theOctets[4];
        std::memcpy(theOctets, &theIn->sin_addr, 4);
        outAddress = qvIPv6();
        outAddress.setIPv4(theOctets);
        outPort = ntohs(theIn->sin_port);
        return true;
    }
    if (inAddress && inAddress->sa_family == AF_INET6) {
        const auto* theIn6 = reinterpret_cast<const sockaddr_in6*>(inAddress);
        std::uint8_t theBytes[16];
        std::memcpy(theBytes, &theIn6->sin6_addr, 16);
        outAddress.setAddress(theBytes);
        outPort = ntohs(theIn6->sin6_port);
        return true;
    }
    QV_ASSERT_TEXT("false");
    outAddress = qvIPv6();
    outPort = 0;
    return false;
}

socklen_t qvIPEndpoint::sockaddrFromAddress(const qvIPv6& inAddress, std::uint16_t inPort,
                                            sockaddr_storage& outAddress) {
    if (inAddress.isIPv4()) {
        auto* theIn = reinterpret_cast<sockaddr_in*>(&outAddress);
        theIn->sin_family = AF_INET;
        theIn->sin_port = htons(inPort);
        std::memcpy(&theIn->sin_addr, inAddress.getAddress() + 12, 4);
        return sizeof(sockaddr_in);
    }
    if (inAddress.isSet()) {
        auto* theIn6 = reinterpret_cast<sockaddr_in6*>(&outAddress);
        theIn6->sin6_family = AF_INET6;
        theIn6->sin6_port = htons(inPort);
        std::memcpy(&theIn6->sin6_addr, inAddress.getAddress(), 16);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

namespace {

// The resolver hints for an endpoint kind and an address (connect and startListen).
addrinfo endpointHints(std::int32_t inKind, std::int32_t inFamily, const qvIPv6& inAddress) {
    addrinfo theHints{};
    switch (inKind) {
        case qvNetEndpoint::kKindDatagram:
            theHints.ai_socktype = SOCK_DGRAM;
            theHints.ai_protocol = IPPROTO_UDP;
            break;
        case qvNetEndpoint::kKindStream:
            theHints.ai_socktype = SOCK_STREAM;
            theHints.ai_protocol = IPPROTO_TCP;
            break;
        default:
            QV_ASSERT_MSG(inAddress.isSet(), "inAddress.isLegal()");
            theHints.ai_socktype = SOCK_RAW;
            theHints.ai_protocol = inAddress.isIPv4() ? static_cast<int>(IPPROTO_ICMP) : static_cast<int>(IPPROTO_ICMPV6);
            break;
    }
    theHints.ai_flags = AI_NUMERICHOST;
    if (inFamily != 0)
        theHints.ai_family = inFamily;
    else if (inAddress.isIPv4())
        theHints.ai_family = AF_INET;
    else if (inAddress.isSet())
        theHints.ai_family = AF_INET6;
    else
        theHints.ai_family = AF_UNSPEC;
    return theHints;
}

}  // namespace

// --- connecting -------------------------------------------------------------------------------

std::uint16_t qvIPEndpoint::connect(const qvIPv6& inAddress, std::uint16_t inPort) {
    if (isOpen()) {
        QV_ASSERT_TEXT("!isOpen()");
        return kResultOK;
    }
    itsRemoteAddress = inAddress;
    itsRemotePort = inPort;

    addrinfo theHints = endpointHints(itsKind, itsFamily, inAddress);
    if (itsKind == kKindRaw) theHints.ai_flags |= AI_PASSIVE;
    const std::string theNode = inAddress.toString(true);
    const std::string theService = std::to_string(inPort);
    addrinfo* theList = nullptr;
    if (::getaddrinfo(theNode.c_str(), inPort ? theService.c_str() : nullptr, &theHints, &theList) != 0) {
        recordError();
        logPrintf(7, "qvIPEndpoint::connect: error getting address info (0x%04X, <%s>)", itsLastError, lastErrorText());
        return kResultNotOpen;
    }

    int theKept = -1;
    const addrinfo* theUsed = nullptr;
    for (const addrinfo* theEntry = theList; theEntry && theKept == -1; theEntry = theEntry->ai_next) {
        if (theEntry->ai_family != AF_INET && theEntry->ai_family != AF_INET6) continue;
        if (itsFamily != 0 && theEntry->ai_family != itsFamily) continue;
        const int theSocket =
            ::socket(theEntry->ai_family, theEntry->ai_socktype | SOCK_CLOEXEC, theEntry->ai_protocol);
        if (theSocket < 0) {
            recordError();
            logPrintf(7, "qvIPEndpoint::connect: error creating socket (0x%04X, <%s>)", itsLastError, lastErrorText());
            continue;
        }
        if (itsKind == kKindStream) {
            if (!setIOBlocking(theSocket, false)) {
                closeSocket(theSocket);
                continue;
            }
            if (::connect(theSocket, theEntry->ai_addr, theEntry->ai_addrlen) != 0 && errno != EAGAIN &&
                errno != EINPROGRESS) {
                recordError();
                logPrintf(7, "qvIPEndpoint::connect(%i) failed waiting for connect; error 0x%04X <%s>", theSocket,
                          itsLastError, lastErrorText());
                closeSocket(theSocket);
                continue;
            }
            errno = 0;
            if (waitForSocket(theSocket, qvThread::kSelectWrite, itsTimeout) != kResultOK) {
                closeSocket(theSocket);
                if (isStopSet()) {
                    ::freeaddrinfo(theList);
                    return kResultStopped;
                }
                continue;
            }
            if (!setIOBlocking(theSocket, true)) {
                closeSocket(theSocket);
                continue;
            }
            int theError = 0;
            socklen_t theLength = sizeof theError;
            if (::getsockopt(theSocket, SOL_SOCKET, SO_ERROR, &theError, &theLength) != 0 || theError != 0) {
                itsLastError = theError ? theError : errno;
                errno = 0;
                closeSocket(theSocket);
                continue;
            }
            setNoDelay(theSocket);
            theKept = theSocket;
        } else if (itsKind == kKindDatagram) {
            // Datagrams go to the remote socket address; no connect, so replies from a server's
            // other addresses are not refused by the kernel.
            theKept = theSocket;
        } else {
            std::memset(&itsLocalSockAddr, 0, sizeof itsLocalSockAddr);
            itsLocalSockAddr.ss_family = static_cast<sa_family_t>(theEntry->ai_family);
            const socklen_t theLength =
                theEntry->ai_family == AF_INET ? sizeof(sockaddr_in) : static_cast<socklen_t>(sizeof(sockaddr_in6));
            if (::bind(theSocket, reinterpret_cast<sockaddr*>(&itsLocalSockAddr), theLength) != 0) {
                recordError();
                logPrintf(7, "qvIPEndpoint::connect(%i) failed binding socket; error 0x%04X <%s>", theSocket,
                          itsLastError, lastErrorText());
                closeSocket(theSocket);
                continue;
            }
            theKept = theSocket;
        }
        theUsed = theEntry;
    }

    if (theKept == -1) {
        ::freeaddrinfo(theList);
        logPrintf(7, "qvIPEndpoint::connect: unable to connect to host %s port %u", theNode,
                  static_cast<unsigned>(inPort));
        return kResultNotOpen;
    }
    itsSocket = theKept;
    std::memset(&itsRemoteSockAddr, 0, sizeof itsRemoteSockAddr);
    std::memcpy(&itsRemoteSockAddr, theUsed->ai_addr, std::min<std::size_t>(theUsed->ai_addrlen, sizeof itsRemoteSockAddr));
    ::freeaddrinfo(theList);
    return kResultOK;
}

std::uint16_t qvIPEndpoint::connectToHost(const char* inHost, std::uint16_t inPort) {
    if (isOpen()) QV_ASSERT_TEXT("!isOpen()");
    if (inPort == 0) return kResultNotOpen;
    if (!inHost || !*inHost) return kResultNotOpen;

    qvIPv6 theLiteral;
    if (theLiteral.setFromText(inHost)) return connect(theLiteral, inPort);

    // One limit for the lookup and every address tried: a caller that cut the time-out to what
    // is left of its own deadline gets no more than that, however many addresses stay silent.
    const qvTimer theTimer;
    addrinfo* theList = nullptr;
    {
        qvConnectLookupThread theLookup(inHost, &theList);
        theLookup.start();
        qvMultiEvent theEvents(theLookup.getStoppedEvent(), itsStopEvent);
        bool theTimedOut = false;
        // A wait may end without a change; the conditions are looked at again every time.
        while (!theLookup.getStoppedEvent()->isSet() && !isStopSet()) {
            const std::int32_t theWait = remainingWait(itsTimeout, theTimer);
            if (theWait == 0) {
                theTimedOut = true;
                break;
            }
            qvThread::waitForEvent(theWait, &theEvents);
        }
        const auto theFree = [&theList]() {
            if (theList) ::freeaddrinfo(theList);
            theList = nullptr;
        };
        if (theTimedOut && !theLookup.getStoppedEvent()->isSet()) {
            theLookup.terminate();
            theFree();
            return kResultTimedOut;
        }
        const bool theFinished = theLookup.getStoppedEvent()->isSet();
        if (theFinished) {
            theLookup.join();
            const qvErrorMessage& theError = theLookup.getErrorMessage();
            if (theError.getErrorValue() != qvErr_noError) {
                logWriteMessage(2, theError);
                theFree();
                return theError.getErrorValue();
            }
        } else {
            logPrintf(1, "qvIPEndpoint::Resolver did not complete when resolving address for \"%s\"", inHost);
        }
        theLookup.terminate();
        if (isStopSet()) {
            theFree();
            return kResultStopped;
        }
        if (!theList) {
            logPrintf(1, "qvIPEndpoint::Failed to resolve address for \"%s\"", inHost);
            return kResultNotResolved;
        }
    }

    std::uint16_t theResult = kResultNotOpen;
    bool theTried = false;
    for (const addrinfo* theEntry = theList; theEntry; theEntry = theEntry->ai_next) {
        qvIPv6 theAddress;
        if (theEntry->ai_family == AF_INET) {
            const auto* theIn = reinterpret_cast<const sockaddr_in*>(theEntry->ai_addr);
            if (theIn->sin_addr.s_addr == 0) {
                theResult = kResultNotOpen;
                continue;
            }
        } else if (theEntry->ai_family == AF_INET6) {
            const auto* theIn6 = reinterpret_cast<const sockaddr_in6*>(theEntry->ai_addr);
            if (isZeroBytes(&theIn6->sin6_addr, 16)) {
                theResult = kResultNotOpen;
                continue;
            }
        } else {
            continue;
        }
        std::uint16_t thePort = 0;
        if (!addressFromSockaddr(theEntry->ai_addr, theAddress, thePort)) continue;
        if (theTried && itsTimeout >= 0 && remainingWait(itsTimeout, theTimer) == 0) {
            logPrintf(7, "qvIPEndpoint::connectToHost: no time left to try the further addresses of \"%s\"", inHost);
            break;
        }
        theTried = true;
        // connect() waits with the endpoint's time-out: for this address, what is left of it.
        const std::int32_t theTimeout = itsTimeout;
        itsTimeout = remainingWait(theTimeout, theTimer);
        theResult = connect(theAddress, inPort);
        itsTimeout = theTimeout;
        if (theResult == kResultOK || theResult == kResultStopped) break;
    }
    ::freeaddrinfo(theList);
    return theResult;
}

std::uint16_t qvIPEndpoint::connectLocal(const char* inPath) {
    if (isOpen()) {
        QV_ASSERT_TEXT("!isOpen()");
        return kResultOK;
    }
    sockaddr_un theAddress;
    if (!inPath || !fillLocalAddress(inPath, theAddress)) return kResultNotOpen;
    const int theSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (theSocket < 0) {
        recordError();
        return kResultNotOpen;
    }
    itsRemoteAddress = qvIPv6("127.0.0.1");
    itsRemotePort = 0;

    const auto theFail = [&](std::uint16_t inResult) {
        closeSocket(theSocket);
        return inResult;
    };
    const auto* theTarget = reinterpret_cast<const sockaddr*>(&theAddress);
    if (itsTimeout == kNoTimeout) {
        if (::connect(theSocket, theTarget, sizeof theAddress) != 0) {
            recordError();
            return theFail(kResultFailed);
        }
    } else {
        if (!setIOBlocking(theSocket, false)) return theFail(kResultFailed);
        if (::connect(theSocket, theTarget, sizeof theAddress) != 0) {
            if (errno != EINPROGRESS) {
                recordError();
                return theFail(kResultFailed);
            }
            errno = 0;
            const std::uint16_t theWait = waitForSocket(theSocket, qvThread::kSelectWrite, itsTimeout);
            if (theWait != kResultOK) return theFail(theWait == kResultStopped ? kResultStopped : kResultFailed);
            int theError = 0;
            socklen_t theLength = sizeof theError;
            if (::getsockopt(theSocket, SOL_SOCKET, SO_ERROR, &theError, &theLength) != 0 || theError != 0) {
                itsLastError = theError ? theError : errno;
                errno = 0;
                return theFail(kResultFailed);
            }
        }
        if (!setIOBlocking(theSocket, true)) return theFail(kResultFailed);
    }
    itsSocket = theSocket;
    std::memset(&itsRemoteSockAddr, 0, sizeof itsRemoteSockAddr);
    std::memcpy(&itsRemoteSockAddr, &theAddress, sizeof theAddress);
    return kResultOK;
}

// --- listening and accepting ------------------------------------------------------------------

std::uint16_t qvIPEndpoint::startListen(std::uint16_t inPort, const qvIPv6& inAddress) {
    if (isOpen()) QV_ASSERT_TEXT("!isOpen()");
    itsLocalPort = inPort;

    addrinfo theHints = endpointHints(itsKind, itsFamily, inAddress);
    theHints.ai_flags |= AI_PASSIVE;
    const std::string theNode = inAddress.toString(true);
    const bool theUseNode = theHints.ai_family != AF_UNSPEC && inAddress.isSet();
    const std::string theService = std::to_string(inPort);
    addrinfo* theList = nullptr;
    if (::getaddrinfo(theUseNode ? theNode.c_str() : nullptr, theService.c_str(), &theHints, &theList) != 0) {
        recordError();
        logPrintf(7, "qvIPEndpoint::startListen: error getting address info (0x%04X, <%s>)", itsLastError,
                  lastErrorText());
        return kResultNotOpen;
    }

    std::uint16_t theResult = kResultFailed;
    for (const addrinfo* theEntry = theList; theEntry; theEntry = theEntry->ai_next) {
        if (theEntry->ai_family != AF_INET && theEntry->ai_family != AF_INET6) continue;
        if (itsFamily != 0 && theEntry->ai_family != itsFamily) continue;
        const int theSocket =
            ::socket(theEntry->ai_family, theEntry->ai_socktype | SOCK_CLOEXEC, theEntry->ai_protocol);
        if (theSocket < 0) {
            recordError();
            logPrintf(7, "qvIPEndpoint::startListen: error creating socket (0x%04X, <%s>)", itsLastError,
                      lastErrorText());
            theResult = kResultNotOpen;
            continue;
        }
        const int theOne = 1;
        if (itsKind == kKindStream) {
            // One socket per family: the IPv6 socket never takes IPv4 connections.
            if (theEntry->ai_family == AF_INET6 &&
                ::setsockopt(theSocket, IPPROTO_IPV6, IPV6_V6ONLY, &theOne, sizeof theOne) != 0) {
                recordError();
                logPrintf(7, "qvIPEndpoint::startListen(%i) error setsockopt IPPROTO_IPV6 (0x%04X, <%s>)", theSocket,
                          itsLastError, lastErrorText());
            }
            if (::setsockopt(theSocket, SOL_SOCKET, SO_REUSEADDR, &theOne, sizeof theOne) != 0) {
                recordError();
                logPrintf(7, "qvIPEndpoint::startListen(%i) error setsockopt SO_REUSEADDR (0x%04X, <%s>)", theSocket,
                          itsLastError, lastErrorText());
                closeSocket(theSocket);
                continue;
            }
        }
        if (::bind(theSocket, theEntry->ai_addr, theEntry->ai_addrlen) != 0) {
            recordError();
            logPrintf(7, "qvIPEndpoint::startListen(%i) error binding socket (0x%04X, <%s>)", theSocket, itsLastError,
                      lastErrorText());
            closeSocket(theSocket);
            continue;
        }
        if (itsKind == kKindStream && ::listen(theSocket, kListenBacklog) != 0) {
            recordError();
            logPrintf(7, "qvIPEndpoint::startListen(%i) error listening (0x%04X, <%s>)", theSocket, itsLastError,
                      lastErrorText());
            closeSocket(theSocket);
            continue;
        }
        itsListenSockets.push_back(theSocket);
    }
    ::freeaddrinfo(theList);

    if (itsListenSockets.empty()) {
        logText(7, "qvIPEndpoint::startListen unable to bind endpoint");
        return theResult;
    }
    return kResultOK;
}

std::uint16_t qvIPEndpoint::startListenLocal(const char* inPath) {
    if (isOpen() || !inPath || !*inPath) QV_ASSERT_TEXT("!isOpen() && inLocalName && *inLocalName");
    sockaddr_un theAddress;
    if (!inPath || !fillLocalAddress(inPath, theAddress)) return kResultNotOpen;
    const int theSocket = ::socket(AF_UNIX, (itsKind == kKindDatagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (theSocket < 0) {
        recordError();
        return kResultNotOpen;
    }
    const std::string thePath(theAddress.sun_path);
    ::unlink(thePath.c_str());
    errno = 0;
    // The process umask is left alone: changing it would race with every other thread that
    // creates files meanwhile. The socket is for this account only; others may not connect.
    if (::bind(theSocket, reinterpret_cast<const sockaddr*>(&theAddress), sizeof theAddress) != 0 ||
        ::chmod(thePath.c_str(), S_IRUSR | S_IWUSR) != 0 ||
        (itsKind != kKindDatagram && ::listen(theSocket, kListenBacklog) != 0)) {
        recordError();
        closeSocket(theSocket);
        ::unlink(thePath.c_str());
        errno = 0;
        return kResultNotOpen;
    }
    itsLocalPath = thePath;
    itsListenSockets.push_back(theSocket);
    return kResultOK;
}

qvNetEndpoint* qvIPEndpoint::accept() {
    if (itsListenSockets.empty()) {
        logText(7, "qvIPEndpoint::accept error no sockets to listen to...");
        return nullptr;
    }
    const std::uint16_t theWait = waitForSockets(itsListenSockets, qvThread::kSelectRead, itsTimeout);
    if (theWait != kResultOK) {
        logPrintf(7, "qvIPEndpoint::accept we had an error while waiting 0x%04X", static_cast<unsigned>(theWait));
        return nullptr;
    }
    for (std::size_t i = 0; i < itsListenSockets.size(); ++i) {
        const int theListener = itsListenSockets[i];
        const std::int32_t theFlags = i < itsWaitFlags.size() ? itsWaitFlags[i] : 0;
        if (!(theFlags & qvThread::kSelectRead)) {
            if (theFlags != 0)
                logPrintf(7, "qvIPEndpoint::accept(%i) event reported!!!! 0x%04X", theListener,
                          static_cast<unsigned>(theFlags));
            continue;
        }
        sockaddr_storage thePeer{};
        socklen_t thePeerLength = sizeof thePeer;
        const int theSocket = ::accept4(theListener, reinterpret_cast<sockaddr*>(&thePeer), &thePeerLength, SOCK_CLOEXEC);
        if (theSocket < 0) {
            recordError();
            logPrintf(7, "qvIPEndpoint::accept(%i) failed 0x%04X <%s>", theListener, itsLastError, lastErrorText());
            continue;
        }
        if (itsFamily != 0 && thePeer.ss_family != itsFamily) {
            logPrintf(7, "qvIPEndpoint::accept rejecting connection from protocol %s, incorrect protocol family %s.",
                      "TCP", thePeer.ss_family == AF_INET ? "PF_INET" : "PF_INET6");
            closeSocket(theSocket);
            continue;
        }
        qvNetEndpoint* theNew = newEndpoint(itsStopEvent, itsTimeout);
        auto* theIPEndpoint = dynamic_cast<qvIPEndpoint*>(theNew);
        if (!theIPEndpoint) {
            delete theNew;
            logPrintf(7, "qvIPEndpoint::accept(%i) error creating new socket", theListener);
            closeSocket(theSocket);
            continue;
        }
        theIPEndpoint->itsSocket = theSocket;
        if (itsKind == kKindStream && thePeer.ss_family != AF_UNIX) setNoDelay(theSocket);
        std::memcpy(&theIPEndpoint->itsRemoteSockAddr, &thePeer, sizeof thePeer);
        if (thePeer.ss_family == AF_UNIX) {
            // A local peer has no address; it is shown as this host, as connectLocal does.
            theIPEndpoint->itsRemoteAddress = qvIPv6("127.0.0.1");
            theIPEndpoint->itsRemotePort = 0;
        } else {
            addressFromSockaddr(reinterpret_cast<const sockaddr*>(&thePeer), theIPEndpoint->itsRemoteAddress,
                                theIPEndpoint->itsRemotePort);
        }
        return theIPEndpoint;
    }
    return nullptr;
}

std::uint16_t qvIPEndpoint::close() {
    flush();
    if (itsSocket != -1) {
        closeSocket(itsSocket);
        itsSocket = -1;
    }
    if (!itsLocalPath.empty()) {
        ::unlink(itsLocalPath.c_str());
        errno = 0;
        itsLocalPath.clear();
    }
    for (const int theListener : itsListenSockets) closeSocket(theListener);
    itsListenSockets.clear();
    itsWaitFlags.clear();
    // Bytes of the old connection must not be handed out after a new one is made.
    itsReadCursor = itsReadEnd = 0;
    return kResultOK;
}

// --- addresses and options --------------------------------------------------------------------

bool qvIPEndpoint::setRemoteAddress(const qvIPv6& inAddress) {
    if (itsKind == kKindStream) return false;
    itsRemoteAddress = inAddress;
    std::memset(&itsRemoteSockAddr, 0, sizeof itsRemoteSockAddr);
    sockaddrFromAddress(inAddress, itsRemotePort, itsRemoteSockAddr);
    return true;
}

qvIPv6 qvIPEndpoint::getLocalAddress() {
    if (itsSocket == -1) return itsLocalAddress;
    sockaddr_storage theAddress{};
    socklen_t theLength = sizeof theAddress;
    if (::getsockname(itsSocket, reinterpret_cast<sockaddr*>(&theAddress), &theLength) != 0) {
        recordError();
        return itsLocalAddress;
    }
    if (theAddress.ss_family != AF_INET && theAddress.ss_family != AF_INET6) return itsLocalAddress;
    qvIPv6 theResult;
    std::uint16_t thePort = 0;
    addressFromSockaddr(reinterpret_cast<const sockaddr*>(&theAddress), theResult, thePort);
    return theResult.isSet() ? theResult : itsLocalAddress;
}

std::uint16_t qvIPEndpoint::setTTL(std::uint16_t inTTL) {
    if (!isOpen()) return kResultNotOpen;
    const int theValue = inTTL;
    const bool theIPv4 = itsRemoteSockAddr.ss_family == AF_INET;
    if (::setsockopt(itsSocket, theIPv4 ? IPPROTO_IP : IPPROTO_IPV6, theIPv4 ? IP_TTL : IPV6_UNICAST_HOPS, &theValue,
                     sizeof theValue) != 0) {
        recordError();
        logPrintf(7, "qvIPEndpoint::setTTL: error setting socket option; error 0x%04X <%s>", itsLastError,
                  lastErrorText());
        return kResultFailed;
    }
    return kResultOK;
}

std::uint16_t qvIPEndpoint::getTTL(std::uint16_t& outTTL) {
    if (!isOpen()) return kResultNotOpen;
    int theValue = 0;
    socklen_t theLength = sizeof theValue;
    const bool theIPv4 = itsRemoteSockAddr.ss_family == AF_INET;
    if (::getsockopt(itsSocket, theIPv4 ? IPPROTO_IP : IPPROTO_IPV6, theIPv4 ? IP_TTL : IPV6_UNICAST_HOPS, &theValue,
                     &theLength) != 0) {
        recordError();
        logPrintf(7, "qvIPEndpoint::setTTL: error setting socket option; error 0x%04X <%s>", itsLastError,
                  lastErrorText());
        return kResultFailed;
    }
    outTTL = static_cast<std::uint16_t>(theValue);
    return kResultOK;
}

// --- waiting ----------------------------------------------------------------------------------

std::uint16_t qvIPEndpoint::waitForSockets(const std::vector<std::int32_t>& inSockets, std::uint16_t inWanted,
                                           std::int32_t inTimeout) {
    if (inSockets.empty()) QV_ASSERT_TEXT("!inSocketVec.empty()");
    return waitForSockets(inSockets.data(), inSockets.size(), inWanted, inTimeout);
}

std::uint16_t qvIPEndpoint::waitForSockets(const std::int32_t* inSockets, std::size_t inCount, std::uint16_t inWanted,
                                           std::int32_t inTimeout) {
    itsWaitFlags.assign(inCount, 0);
    qvThread* theThread = qvThread::getCurrentThread();
    const qvTimer theTimer;
    // Kept between waits: a connection waits once or twice for every packet.
    std::vector<qvThread::SelectEntry>& theList = itsWaitList;
    for (;;) {
        if (theThread->prepareWait(itsStopEvent)) return kResultStopped;
        theList.clear();
        for (std::size_t i = 0; i < inCount; ++i)
            theList.push_back({inSockets[i], static_cast<std::uint16_t>(inWanted | qvThread::kSelectException), 0});
        theList.push_back({theThread->getWaitDescriptor(), qvThread::kSelectRead, 0});
        const int theBits = qvThread::select(theList, remainingWait(inTimeout, theTimer));
        if (theBits == 1) recordError();
        const qvEvent* theFired = theThread->endWait(itsStopEvent);
        if (theFired && isStopSet()) return kResultStopped;
        if (theBits == 1) {
            itsLastWaitFlags = 0;
            return kResultFailed;
        }
        // The nudge pipe is not a socket: its readiness only means "look at the event again".
        std::uint16_t theUnion = 0;
        for (std::size_t i = 0; i < inCount; ++i) {
            itsWaitFlags[i] = theList[i].revents;
            theUnion |= theList[i].revents;
        }
        itsLastWaitFlags = theUnion;
        if (theUnion & qvThread::kSelectException) return kResultFailed;
        if (theUnion) return kResultOK;
        if (remainingWait(inTimeout, theTimer) == 0) return kResultTimedOut;
    }
}

std::uint16_t qvIPEndpoint::waitForSocket(std::int32_t inSocket, std::uint16_t inWanted, std::int32_t inTimeout) {
    return waitForSockets(&inSocket, 1, inWanted, inTimeout);
}

// --- raw transfers ----------------------------------------------------------------------------

std::uint16_t qvIPEndpoint::netWrite(const void* inData, std::uint32_t inLength) {
    if (!isOpen()) return kResultNotOpen;
    if (inLength == 0) return kResultOK;
    const auto* theCursor = static_cast<const std::uint8_t*>(inData);
    std::size_t theRemaining = inLength;
    const int theMore = itsKind == kKindStream && itsMoreToCome ? MSG_MORE : 0;
    itsHeldBack = theMore != 0;
    // Restarted by every byte that goes out: only a write that stalls fails, not a long one.
    qvTimer theProgress;
    for (;;) {
        // Never blocking in the kernel: the wait below also watches the stop event, and a peer
        // that went away gives an error instead of a signal.
        const ssize_t theSent =
            itsKind == kKindStream
                ? ::send(itsSocket, theCursor, theRemaining, MSG_NOSIGNAL | MSG_DONTWAIT | theMore)
                : ::sendto(itsSocket, theCursor, theRemaining, MSG_NOSIGNAL | MSG_DONTWAIT,
                           reinterpret_cast<const sockaddr*>(&itsRemoteSockAddr), remoteAddressLength());
        if (theSent < 0) {
            recordError();
            if (itsLastError == EINTR) continue;
            if (itsLastError != EAGAIN && itsLastError != EWOULDBLOCK && itsLastError != EINPROGRESS) {
                logPrintf(7, "qvIPEndpoint::netWrite(%i) failed writing; error 0x%04X <%s>", itsSocket, itsLastError,
                          lastErrorText());
                return kResultBroken;
            }
        } else {
            if (static_cast<std::size_t>(theSent) >= theRemaining) return kResultOK;
            theCursor += theSent;
            theRemaining -= static_cast<std::size_t>(theSent);
            if (theSent > 0) theProgress.start();
        }
        if (isStopSet()) return kResultStopped;
        if (theSent > 0) continue;

        std::int32_t theWaitLimit = remainingWait(itsWriteStallLimit, theProgress);
        if (theWaitLimit == 0) {
            logPrintf(7, "qvIPEndpoint::netWrite(%i) failed writing; no progress for %i ms", itsSocket,
                      itsWriteStallLimit);
            return kResultBroken;
        }
        if (itsWriteDeadline) {
            const std::int64_t theLeft =
                std::chrono::ceil<std::chrono::milliseconds>(*itsWriteDeadline - std::chrono::steady_clock::now()).count();
            if (theLeft <= 0) {
                logPrintf(7, "qvIPEndpoint::netWrite(%i) failed writing; the exchange's time is up", itsSocket);
                return kResultTimedOut;
            }
            const auto theLeftWait = static_cast<std::int32_t>(std::min<std::int64_t>(theLeft, INT32_MAX));
            theWaitLimit = theWaitLimit < 0 ? theLeftWait : std::min(theWaitLimit, theLeftWait);
        }
        const std::uint16_t theWait = waitForSocket(itsSocket, qvThread::kSelectWrite, theWaitLimit);
        if (theWait == kResultStopped) return kResultStopped;
        if (theWait == kResultFailed && !(itsLastWaitFlags & qvThread::kSelectWrite)) {
            logPrintf(7, "qvIPEndpoint::netWrite(%i) failed waiting; error 0x%04X <%s>", itsSocket, itsLastError,
                      lastErrorText());
            return kResultBroken;
        }
    }
}

void qvIPEndpoint::pushHeldBack() {
    if (!itsHeldBack) return;
    itsHeldBack = false;
    if (isOpen()) setNoDelay(itsSocket);
}

std::uint16_t qvIPEndpoint::netRead(void* outBuffer, std::uint32_t& ioLength) {
    if (!isOpen()) return kResultNotOpen;
    const std::uint32_t theWanted = ioLength;
    ioLength = 0;
    if (theWanted == 0) return kResultOK;
    const qvTimer theTimer;
    for (;;) {
        // What has arrived already is taken without a wait: a wait costs a poll and the emptying
        // of the nudge pipe, which are spent only when there is nothing to read yet. A stop
        // asked for still comes before the data, as a wait would report it first.
        if (isStopSet()) return kResultStopped;
        ssize_t theCount;
        sockaddr_storage theSender{};
        socklen_t theSenderLength = sizeof theSender;
        if (itsKind == kKindStream) {
            theCount = ::recv(itsSocket, outBuffer, theWanted, MSG_DONTWAIT);
        } else {
            theCount = ::recvfrom(itsSocket, outBuffer, theWanted, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&theSender),
                                  &theSenderLength);
        }

        if (theCount >= 0 && itsKind != kKindStream) {
            if (theSenderLength > 0 && (theSender.ss_family == AF_INET || theSender.ss_family == AF_INET6)) {
                qvIPv6 theSource;
                std::uint16_t theSourcePort = 0;
                addressFromSockaddr(reinterpret_cast<const sockaddr*>(&theSender), theSource, theSourcePort);
                if (itsRemoteAddress.isSet()) {
                    // Only the peer we talk to may answer; anybody else's datagram is dropped.
                    if (theSource != itsRemoteAddress || (itsRemotePort != 0 && theSourcePort != itsRemotePort)) {
                        logPrintf(7, "qvIPEndpoint::netRead(%i) dropped a datagram from %s port %u", itsSocket,
                                  theSource.toString(true), static_cast<unsigned>(theSourcePort));
                        if (isStopSet()) return kResultStopped;
                        if (itsTimeout >= 0 && remainingWait(itsTimeout, theTimer) == 0) return kResultTimedOut;
                        continue;
                    }
                } else {
                    itsRemoteAddress = theSource;
                }
            }
            // An empty datagram is a datagram, not a closed connection.
            ioLength = static_cast<std::uint32_t>(theCount);
            return kResultOK;
        }
        if (theCount > 0) {
            ioLength = static_cast<std::uint32_t>(theCount);
            return kResultOK;
        }
        if (theCount < 0) {
            const int theError = errno;
            if (theError == EINTR) {
                errno = 0;
                continue;
            }
            if (theError == EAGAIN || theError == EWOULDBLOCK || theError == EINPROGRESS) {
                // Nothing yet: wait for the rest of the time-out.
                errno = 0;
                const std::int32_t theLeft = remainingWait(itsTimeout, theTimer);
                if (theLeft == 0) return kResultTimedOut;
                const std::uint16_t theWait = waitForSocket(itsSocket, qvThread::kSelectRead, theLeft);
                if (theWait != kResultOK) return theWait;
                if (!(itsLastWaitFlags & qvThread::kSelectRead)) return kResultTimedOut;
                continue;
            }
            recordError();
            logPrintf(7, "qvIPEndpoint::netRead(%i) failed reading; error 0x%04X <%s>", itsSocket, itsLastError,
                      lastErrorText());
            return kResultBroken;
        }
        // Zero bytes on a stream: the peer closed the connection.
        if (isStopSet()) return kResultStopped;
        recordError();
        logPrintf(7, "qvIPEndpoint::netRead(%i) failed reading; error 0x%04X <%s>", itsSocket, itsLastError,
                  lastErrorText());
        return kResultBroken;
    }
}
