#include "server/qvNResLogin.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "net/qvNetEndpoint.h"
#include "net/qvNetObjectHandler.h"
#include "runtime/qvThread.h"
#include "server/qvServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <mutex>

#include <fmt/format.h>

namespace {

constexpr const char* kOtherCentralText =
    "Unable to log onto the server \"$s\" because it is being used by another Velmora Central.";
constexpr const char* kSetFingerprintText = "Unable to set fingerprint on server.";

// Failed Logins by peer address. A peer that keeps presenting another fingerprint has its further
// attempts delayed, longer with every failure up to a bound; it is never locked out, and one
// Login that succeeds forgets its failures. Records of peers that have been quiet for a while
// are forgotten, and there are never more than a few thousand.
class FailedLogins {
public:
    static constexpr std::uint32_t kFreeAttempts = 3;
    static constexpr std::uint32_t kMaxDoublings = 5;
    static constexpr std::size_t kMaxPeers = 4096;
    static constexpr auto kForgetAfter = std::chrono::minutes(15);

    static FailedLogins& instance() {
        static FailedLogins* theInstance = new FailedLogins;
        return *theInstance;
    }

    // How long the peer's next attempt waits, for a base delay.
    std::uint32_t delayFor(const qvIPv6& inPeer, std::uint32_t inBase) {
        std::lock_guard<std::mutex> theLock(itsMutex);
        const auto theEntry = itsPeers.find(inPeer);
        if (theEntry == itsPeers.end() || theEntry->second.itsFailures < kFreeAttempts) return 0;
        const std::uint32_t theDoublings = std::min(theEntry->second.itsFailures - kFreeAttempts, kMaxDoublings);
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(inBase) << theDoublings, 0xFFFFFFFFu));
    }

    // The peer's failures in a row, this one included.
    std::uint32_t failed(const qvIPv6& inPeer) {
        const auto theNow = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> theLock(itsMutex);
        std::erase_if(itsPeers, [&](const auto& inEntry) { return theNow - inEntry.second.itsLast > kForgetAfter; });
        if (itsPeers.size() >= kMaxPeers && !itsPeers.count(inPeer)) {
            const auto theOldest = std::min_element(itsPeers.begin(), itsPeers.end(), [](const auto& a, const auto& b) {
                return a.second.itsLast < b.second.itsLast;
            });
            itsPeers.erase(theOldest);
        }
        Record& theRecord = itsPeers[inPeer];
        theRecord.itsLast = theNow;
        return ++theRecord.itsFailures;
    }

    void succeeded(const qvIPv6& inPeer) {
        std::lock_guard<std::mutex> theLock(itsMutex);
        itsPeers.erase(inPeer);
    }

private:
    struct Record {
        std::uint32_t itsFailures = 0;
        std::chrono::steady_clock::time_point itsLast;
    };
    std::mutex itsMutex;
    std::map<qvIPv6, Record> itsPeers;
};

qvIPv6 peerAddress(const qvNetObjectHandlerLink* inHandler) {
    const auto* theHandler = dynamic_cast<const qvNetObjectHandler*>(inHandler);
    const qvNetEndpoint* theEndpoint = theHandler ? theHandler->getEndpoint() : nullptr;
    return theEndpoint ? theEndpoint->getRemoteAddress() : qvIPv6();
}

// A preference file that is there but cannot be opened may hold a claim we cannot see.
bool unreadableFile(const std::string& inPath) {
    if (inPath.empty() || !qvStream::fileExist(inPath)) return false;
    const int theDescriptor = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (theDescriptor < 0) return true;
    ::close(theDescriptor);
    return false;
}

}  // namespace

bool qvNResLogin::sameFingerprint(const std::string& inStored, const std::string& inGiven) {
    const std::size_t theLength = std::max(inStored.size(), inGiven.size());
    std::size_t theDifference = inStored.size() ^ inGiven.size();
    for (std::size_t i = 0; i < theLength; ++i) {
        const unsigned char a = i < inStored.size() ? static_cast<unsigned char>(inStored[i]) : 0;
        const unsigned char b = i < inGiven.size() ? static_cast<unsigned char>(inGiven[i]) : 0;
        theDifference |= static_cast<std::size_t>(a ^ b);
    }
    return theDifference == 0;
}

std::uint16_t qvNResLogin::checkClaim(const std::string& inFingerprint) {
    const auto theCannotSet = [this]() {
        setError(kErrorSetFingerprint, kSetFingerprintText);
        logError(0, itsErrorMessage);
        return kErrorSetFingerprint;
    };
    qvServer* theServer = qvServer::serverInstance();
    if (!theServer) return theCannotSet();
    qvPreferences& thePreferences = theServer->getPreferences();
    qvStMutex theLock(thePreferences.getMutex());
    // Only an absent file, or one read completely, can tell that nobody claimed the daemon.
    if (!thePreferences.readPreferences() || unreadableFile(thePreferences.getFileName())) return theCannotSet();

    std::string theStored;
    if (thePreferences.getProperties().getValue(kFingerprintKey, theStored)) {
        if (sameFingerprint(theStored, inFingerprint)) return 0;
        setError(kErrorOtherCentral, kOtherCentralText);
        return kErrorOtherCentral;
    }
    if (!thePreferences.setPreference(kFingerprintKey, inFingerprint)) {
        // What could not be written must not stand in memory as a claim either.
        thePreferences.removePreference(kFingerprintKey);
        return theCannotSet();
    }
    logText(2, fmt::format("This server now belongs to the central server that logged in from [{}].",
                           getClientDescription()));
    return 0;
}

std::uint16_t qvNResLogin::readFromNet(qvNetReader& inReader) {
    const std::string theUser = inReader.readString();
    inReader.readString();  // the password is not used
    const std::string theFingerprint = inReader.readString();
    const std::uint32_t theKeepAlive = inReader.readUInt32();
    const std::uint32_t theIdleLimit = inReader.readUInt32();
    logText(4, fmt::format("Login request from [{}].", getClientDescription()));
    QV_ASSERT(inReader.good() && (inReader.count() == inReader.size()));

    const qvIPv6 thePeer = peerAddress(getHandler());
    qvServer* theServer = qvServer::serverInstance();
    if (const std::uint32_t theDelay =
            FailedLogins::instance().delayFor(thePeer, theServer ? theServer->getFailedLoginDelay() : 0)) {
        logText(1, fmt::format("Login from [{}] waits {} ms after failed attempts.", getClientDescription(), theDelay));
        // On the connection's own thread: its stop (the connection's end, shutdown) ends the wait.
        qvThread::waitForEvent(static_cast<int>(std::min<std::uint32_t>(theDelay, INT32_MAX)),
                               qvThread::getCurrentThread()->getStopEvent());
        if (qvThread::getCurrentThread()->isStopRequested()) throw qvException(qvNetEndpoint::kResultStopped, "");
    }
    const std::uint16_t theResult = checkClaim(theFingerprint);
    if (theResult == kErrorOtherCentral) {
        // The address tells who tried; what was presented stays unwritten.
        logText(1, fmt::format("Login from [{}] failed: another fingerprint than the one of the central server this "
                               "server belongs to; {} failure(s) in a row from that address.",
                               getClientDescription(), FailedLogins::instance().failed(thePeer)));
    }
    if (theResult != 0) return theResult;
    FailedLogins::instance().succeeded(thePeer);

    auto* theHandler = dynamic_cast<qvNetObjectHandler*>(getHandler());
    if (theHandler) {
        theHandler->setKeepAliveInterval(theKeepAlive);
        theHandler->setIdleLimit(theIdleLimit);
        theHandler->setLoggedIn(true);
        theHandler->setClientInfo(theUser, std::string(), 0);
    }
    itsWriter.clear();
    logText(4, fmt::format("Logged in from [{}].", getClientDescription()));
    return 0;
}

qvNetResponse* qvNResLogin::create(std::uint16_t /*inType*/) { return new qvNResLogin; }
