#include "server/qvNResLogin.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "net/qvNetObjectHandler.h"
#include "server/qvServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace {

constexpr const char* kOtherCentralText =
    "Unable to log onto the server \"$s\" because it is being used by another Velmora Central.";
constexpr const char* kSetFingerprintText = "Unable to set fingerprint on server.";
constexpr const char* kTooManyConnectionsText = "Too many open connections.";
// How long before the "LoginDeadline" the held answer to a failed Login goes out at the latest.
constexpr std::uint32_t kDeadlineMargin = 100;

// Failed Logins by the peer's budget address (an IPv6 peer by its /64, which it can pick its
// addresses from). A peer that keeps presenting another fingerprint has the answers
// to its further failed attempts delayed, longer with every failure up to a bound; it is never
// locked out, and one Login that succeeds forgets its failures. Records of peers that have been
// quiet for a while are forgotten, and there are never more than a few thousand.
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

    // Counts a failure of the peer: its failures in a row, this one included, and how long the
    // answer to this one waits for a base delay (by the failures before it, in the same step, so
    // that attempts at the same moment each get their own place in the row).
    std::pair<std::uint32_t, std::uint32_t> failed(const qvIPv6& inPeer, std::uint32_t inBase) {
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
        std::uint32_t theDelay = 0;
        if (theRecord.itsFailures >= kFreeAttempts) {
            const std::uint32_t theDoublings = std::min(theRecord.itsFailures - kFreeAttempts, kMaxDoublings);
            theDelay = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(inBase) << theDoublings, 0xFFFFFFFFu));
        }
        return {++theRecord.itsFailures, theDelay};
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
    return theHandler ? theHandler->getPeerAddress() : qvIPv6();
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

    auto* theHandler = dynamic_cast<qvNetObjectHandler*>(getHandler());
    // From here on the connection is not closed for a newcomer, unless it was already.
    const int theProgress =
        theHandler ? theHandler->getLoginProgress() : static_cast<int>(qvNetObjectHandler::kProgressConnected);
    if (theHandler && !theHandler->setLoginProgress(qvNetObjectHandler::kProgressLoginChecked)) {
        setError(qvNetObjectHandler::kErrorTooManyConnections, kTooManyConnectionsText);
        return qvNetObjectHandler::kErrorTooManyConnections;
    }
    const qvIPv6 thePeer = qvServer::budgetAddress(peerAddress(getHandler()));
    const std::uint16_t theResult = checkClaim(theFingerprint);
    if (theResult == 0) {
        FailedLogins::instance().succeeded(thePeer);
        if (qvServer* theServer = qvServer::serverInstance()) theServer->noteGoodLogin(thePeer);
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
    std::uint32_t theDelay = 0;
    if (theResult == kErrorOtherCentral) {
        qvServer* theServer = qvServer::serverInstance();
        const auto [theFailures, theWait] =
            FailedLogins::instance().failed(thePeer, theServer ? theServer->getFailedLoginDelay() : 0);
        theDelay = theWait;
        // The address tells who tried; what was presented stays unwritten.
        logText(1, fmt::format("Login from [{}] failed: another fingerprint than the one of the central server this "
                               "server belongs to; {} failure(s) in a row from that address.",
                               getClientDescription(), theFailures));
    }
    if (theDelay != 0 && theHandler) {
        // The answer comes before the deadline closes the connection, so the peer still learns
        // that it was refused.
        const std::uint32_t theDeadline = theHandler->getLimits().itsLoginDeadline;
        if (theDeadline != 0) {
            const std::uint32_t theLeft = theDeadline - std::min(theDeadline, theHandler->getAge());
            theDelay = std::min(theDelay, theLeft > kDeadlineMargin ? theLeft - kDeadlineMargin : 0);
        }
    }
    if (theDelay == 0 || !theHandler) {
        if (theHandler) theHandler->setLoginProgress(theProgress);
        return theResult;
    }
    logText(1, fmt::format("The answer to the Login from [{}] waits {} ms after failed attempts.",
                           getClientDescription(), theDelay));
    itsHeldFailure = itsErrorMessage;
    itsErrorMessage.clear();
    itsAnswerDelay = theDelay;
    itsAnswerTimer.start();
    itsWriter.clear();
    theHandler->setLoginProgress(qvNetObjectHandler::kProgressLoginDelayed);
    return 0;
}

void qvNResLogin::queueOutput() {
    qvNetResponse::queueOutput();
    if (itsAnswerDelay != 0) itsSendState = kSendDelayed;
}

std::uint32_t qvNResLogin::getRemainingWaitTime() {
    if (itsAnswerDelay == 0) return 0;
    const std::uint32_t theElapsed = itsAnswerTimer.elapsed();
    if (theElapsed < itsAnswerDelay) return itsAnswerDelay - theElapsed;
    itsAnswerDelay = 0;
    itsErrorMessage = itsHeldFailure;
    itsSendState = kOutputReady;
    auto* theHandler = dynamic_cast<qvNetObjectHandler*>(getHandler());
    if (theHandler && theHandler->getLoginProgress() == qvNetObjectHandler::kProgressLoginDelayed)
        theHandler->setLoginProgress(qvNetObjectHandler::kProgressConnected);
    return 0;
}

qvNetResponse* qvNResLogin::create(std::uint16_t /*inType*/) { return new qvNResLogin; }
