#pragma once
// The endpoint over BSD sockets: IPv4, IPv6 and Unix-domain. The kind (raw, datagram, stream)
// is fixed by the subclass; qvTCPEndpoint and qvUDPEndpoint only choose it. Every wait is a poll
// on the socket together with the calling thread's nudge pipe, so setting the stop event ends it
// with 257 and descriptors of any value work.

#include "net/qvNetEndpoint.h"
#include "runtime/qvThread.h"

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

struct addrinfo;

// One address of one interface of the host. The prefix length is counted over the 128-bit form,
// so an IPv4 /24 network is 120.
struct qvNetInterface {
    std::string itsName;
    qvIPv6 itsAddress;
    std::uint16_t itsPrefixLength = 0;
};

class qvIPEndpoint : public qvNetEndpoint {
public:
    // A write that makes no progress for this long fails, so that a peer that stops reading can
    // hold neither the writer nor a shutdown that waits for it.
    static constexpr std::int32_t kDefaultWriteStallLimit = 120000;
    static constexpr int kListenBacklog = 128;
    // sun_path holds 108 bytes with its terminating zero.
    static constexpr std::size_t kMaxLocalPathLength = 107;

    qvIPEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout);
    ~qvIPEndpoint() override;

    std::uint16_t connect(const qvIPv6& inAddress, std::uint16_t inPort) override;
    // The time-out bounds the lookup and every address tried together; an address is tried
    // only while some of it is left.
    std::uint16_t connectToHost(const char* inHost, std::uint16_t inPort) override;
    std::uint16_t connectLocal(const char* inPath) override;
    std::uint16_t startListen(std::uint16_t inPort, const qvIPv6& inAddress) override;
    std::uint16_t startListenLocal(const char* inPath) override;
    qvNetEndpoint* accept() override;
    std::uint16_t close() override;

    bool setRemoteAddress(const qvIPv6& inAddress) override;
    qvIPv6 getLocalAddress() override;
    bool isOpen() const override { return itsSocket != -1; }
    qvNetEndpoint* newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) override;
    std::uint16_t netWrite(const void* inData, std::uint32_t inLength) override;
    std::uint16_t netRead(void* outBuffer, std::uint32_t& ioLength) override;
    void pushHeldBack() override;

    virtual std::uint16_t setTTL(std::uint16_t inTTL);
    virtual std::uint16_t getTTL(std::uint16_t& outTTL);

    // 0 (any), AF_INET or AF_INET6; set before listening or connecting.
    std::int32_t getFamily() const { return itsFamily; }
    void setFamily(std::int32_t inFamily) { itsFamily = inFamily; }
    std::int32_t getSocket() const { return itsSocket; }
    std::int32_t getLastError() const { return itsLastError; }
    std::uint16_t getLastWaitFlags() const { return itsLastWaitFlags; }
    const std::vector<std::int32_t>& getListenSockets() const { return itsListenSockets; }
    const std::string& getLocalPath() const { return itsLocalPath; }
    std::int32_t getWriteStallLimit() const { return itsWriteStallLimit; }
    void setWriteStallLimit(std::int32_t inMilliseconds) { itsWriteStallLimit = inMilliseconds; }

    // Clears (blocking) or sets (non-blocking) O_NONBLOCK; false after logging a failure.
    bool setIOBlocking(int inSocket, bool inBlocking);
    // Waits on the sockets (wanted flags plus exceptional) and the stop event: 0 ready, 257
    // stopped, 258 time-out, 516 exceptional condition or failed wait.
    std::uint16_t waitForSockets(const std::vector<std::int32_t>& inSockets, std::uint16_t inWanted,
                                 std::int32_t inTimeout);
    std::uint16_t waitForSocket(std::int32_t inSocket, std::uint16_t inWanted, std::int32_t inTimeout);
    std::uint16_t waitForSockets(const std::int32_t* inSockets, std::size_t inCount, std::uint16_t inWanted,
                                 std::int32_t inTimeout);

    // The resolver's list for a host name (free it with freeaddrinfo); throws 515 for no host,
    // 518 when nothing was resolved.
    static addrinfo* getAddressInfo(const char* inHost);
    // Every AF_INET and AF_INET6 address of the host in resolver order; 0, 515 or 518.
    static std::uint16_t resolveHost(const char* inHost, std::vector<qvIPv6>& outAddresses);
    // The registered name of an address; 516 when there is none.
    static std::uint16_t reverseLookup(const qvIPv6& inAddress, std::string& outName);
    // The addresses of the interfaces that are up and running.
    static std::vector<qvNetInterface> getInterfaces(bool inIncludeLoopback, bool inIPv4Only);

    // Socket addresses and qvIPv6; an unknown family gives the unset address, port 0 and false.
    static bool addressFromSockaddr(const sockaddr* inAddress, qvIPv6& outAddress, std::uint16_t& outPort);
    // Writes nothing (and gives 0) for the unset address; otherwise the length written.
    static socklen_t sockaddrFromAddress(const qvIPv6& inAddress, std::uint16_t inPort, sockaddr_storage& outAddress);

protected:
    // Records errno as the last error and clears it.
    void recordError();
    std::string lastErrorText() const;
    static std::string errorText(int inError);
    // shutdown for writing, then close.
    static void closeSocket(int inSocket);
    socklen_t remoteAddressLength() const;

    std::int32_t itsSocket = -1;
    std::int32_t itsFamily = 0;
    sockaddr_storage itsRemoteSockAddr{};
    sockaddr_storage itsLocalSockAddr{};
    std::string itsLocalPath;
    std::int32_t itsLastError = 0;
    std::uint16_t itsLastWaitFlags = 0;
    std::vector<std::int32_t> itsWaitFlags;
    std::vector<qvThread::SelectEntry> itsWaitList;
    std::vector<std::int32_t> itsListenSockets;
    std::int32_t itsWriteStallLimit = kDefaultWriteStallLimit;
    // The last send went with MSG_MORE: its bytes may still wait in the kernel.
    bool itsHeldBack = false;
};

// Runs the blocking resolver call for connectToHost, so that the caller's wait can honour its
// time-out and stop event.
class qvConnectLookupThread : public qvThread {
public:
    // The host text is not owned; the result list goes to *outResult.
    qvConnectLookupThread(const char* inHost, addrinfo** outResult);
    ~qvConnectLookupThread() override;

protected:
    void run() override;

private:
    const char* itsHost;
    addrinfo** itsResult;
};

// The process-wide count of users of the network library; nothing needs starting on this
// platform, the count only pairs the calls.
bool startNetworkLibrary();
bool stopNetworkLibrary();
std::int32_t getNetworkLibraryCount();
