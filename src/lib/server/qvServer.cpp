#include "server/qvServer.h"

#include "foundation/qvException.h"
#include "foundation/qvGUID.h"
#include "foundation/qvLog.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvTimer.h"
#include "foundation/qvVersionData.h"
#include "net/qvNetResponse.h"
#include "runtime/qvIniFile.h"
#include "runtime/qvLogger.h"
#include "runtime/qvThread.h"
#include "runtime/qvTimerThread.h"
#include "server/qvBuiltinCommands.h"
#include "server/qvDumper.h"
#include "server/qvReverseConnection.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <string_view>

#include <fmt/format.h>

namespace {

// Connections over the limit that may be completing their hello before they hear 1030.
constexpr std::size_t kMaxPendingRefusals = 16;

// The order in which the connections of one address that have not logged in are closed for a
// newcomer: the least advanced first. One whose Login is being checked is never closed.
constexpr std::array<int, 3> kClosingOrder = {qvNetObjectHandler::kProgressLoginDelayed,
                                              qvNetObjectHandler::kProgressOpened,
                                              qvNetObjectHandler::kProgressConnected};

// How long a Login that succeeded speaks for its address when connections are closed for a
// newcomer, and how many such addresses are kept: only the central servers log in, so a few
// suffice, and none can be added without the right fingerprint.
constexpr auto kGoodLoginMemory = std::chrono::hours(12);
constexpr std::size_t kMaxGoodPeers = 256;

// The secrets named by the product, in the order they are masked.
constexpr std::array<const char*, 5> kSecretKeys = {"FingerPrint", "Password", "AzureClientSecret", "DatabasePassword",
                                                    "RADIUSSharedSecret"};
// Any key holding one of these words is a secret too: new secrets must not leak by omission.
constexpr std::array<std::string_view, 5> kSecretWords = {"password", "secret", "key", "token", "fingerprint"};

// How long a daemon waits for another one that is writing the identity file.
constexpr int kIdentityLockAttempts = 250;
constexpr long kIdentityLockNap = 20L * 1000 * 1000;

qvMessage portMessage(const char* inText, std::uint16_t inPort) {
    return qvMessage(inText, 'p', std::to_string(inPort));
}

// Holds an exclusive lock on a directory for its lifetime; without the lock it holds nothing.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& inDirectory)
        : itsDescriptor(::open(inDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (itsDescriptor < 0) return;
        for (int i = 0; i < kIdentityLockAttempts; ++i) {
            if (::flock(itsDescriptor, LOCK_EX | LOCK_NB) == 0) {
                itsLocked = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            const timespec theNap{0, kIdentityLockNap};
            ::nanosleep(&theNap, nullptr);
        }
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock() {
        if (itsDescriptor < 0) return;
        if (itsLocked) ::flock(itsDescriptor, LOCK_UN);
        ::close(itsDescriptor);
    }

private:
    int itsDescriptor;
    bool itsLocked = false;
};

}  // namespace

qvServer::qvServer(const char* const* inDescription, std::uint16_t inPort, std::uint32_t inMaxConnections)
    : qvDaemon(inDescription),
      itsMaxConnections(inMaxConnections),
      itsPort(inPort),
      itsMutex(sourceLocationText(__FILE__, __LINE__)),
      itsLogMutex(sourceLocationText(__FILE__, __LINE__)) {
    itsFullVersion += fmt::format("[{:x}.{:x}]", 0x25, 0x20);
}

qvServer::~qvServer() {
    // shutDown has normally released all of it; this covers a run that never got there.
    stopAllHandlers();
    delete itsEndpoint;
    for (qvThread* theThread : itsWorkerThreads) delete theThread;
}

qvServer* qvServer::serverInstance() {
    return dynamic_cast<qvServer*>(qvProcess::instance());
}

std::string qvServer::getDataRoot() {
    const char* theRoot = std::getenv(kDataRootVariable);
    return theRoot && *theRoot ? std::string(theRoot) : std::string(kDataRoot);
}

// ---- preferences -----------------------------------------------------------------------------

bool qvServer::withPreferences(const std::function<void(const qvProperties&)>& inReader) {
    qvStMutex theLock(itsPreferences.getMutex());
    if (!itsPreferences.readPreferences()) return false;
    inReader(itsPreferences.getProperties());
    return true;
}

bool qvServer::isUpdatable() {
    qvServer* theServer = serverInstance();
    if (!theServer || theServer->isForeground()) return false;
    bool theValue = true;
    theServer->withPreferences(
        [&](const qvProperties& inProperties) { theValue = inProperties.getBoolWord("Updatable", true); });
    return theValue;
}

bool qvServer::isCrashDumpEnabled() {
    bool theValue = true;
    withPreferences(
        [&](const qvProperties& inProperties) { theValue = inProperties.getBoolWord("CrashDumpEnabled", true); });
    return theValue;
}

std::string qvServer::getCrashDumpDirectory() {
    std::string theValue;
    withPreferences([&](const qvProperties& inProperties) { theValue = inProperties.getString("CrashDumpDirectory"); });
    return theValue.empty() ? itsDataPath : theValue;
}

std::uint32_t qvServer::uintPreference(const char* inKey, std::uint32_t inDefault, std::uint32_t inMinimum) {
    std::uint32_t theValue = inDefault;
    withPreferences([&](const qvProperties& inProperties) {
        theValue = inProperties.getUIntClamped(inKey, inDefault, inMinimum, std::numeric_limits<std::uint32_t>::max());
    });
    return std::max(theValue, inMinimum);
}

std::uint32_t qvServer::getCrashDumpLevel() { return uintPreference("CrashDumpLevel", 0, 0); }

std::string qvServer::getCAFile() {
    std::string theValue;
    withPreferences([&](const qvProperties& inProperties) { theValue = inProperties.getString("CAFile"); });
    return theValue;
}

std::uint32_t qvServer::getMaxCurrentConnections() { return uintPreference("MaxCurrentConnections", itsMaxConnections, 1); }

std::uint32_t qvServer::getMaxConnectionsBeforeLogin() {
    return uintPreference("MaxConnectionsBeforeLogin", kDefaultConnectionsBeforeLogin, 1);
}

std::uint32_t qvServer::getFailedLoginDelay() { return uintPreference("FailedLoginDelay", kDefaultFailedLoginDelay, 0); }

qvNetConnectionLimits qvServer::getConnectionLimits() {
    qvNetConnectionLimits theLimits;
    theLimits.itsLoginDeadline = kDefaultLoginDeadline;
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    withPreferences([&](const qvProperties& inProperties) {
        theLimits.itsRequestBytesBeforeLogin = inProperties.getUIntClamped(
            "MaxRequestSizeBeforeLogin", theLimits.itsRequestBytesBeforeLogin, 1, kMax);
        theLimits.itsRequestsBeforeLogin =
            inProperties.getUIntClamped("MaxRequestsBeforeLogin", theLimits.itsRequestsBeforeLogin, 1, kMax);
        theLimits.itsRequestBytes = inProperties.getUIntClamped(
            "MaxRequestSize", static_cast<std::uint32_t>(theLimits.itsRequestBytes), 1, kMax);
        theLimits.itsConnectionBytes = inProperties.getUIntClamped(
            "MaxConnectionRequestSize", static_cast<std::uint32_t>(theLimits.itsConnectionBytes), 1, kMax);
        theLimits.itsRequests =
            inProperties.getUIntClamped("MaxRequestsPerConnection", theLimits.itsRequests, 1, kMax);
        theLimits.itsReplyBytes = inProperties.getUIntClamped(
            "MaxConnectionReplySize", static_cast<std::uint32_t>(theLimits.itsReplyBytes), 1, kMax);
        theLimits.itsTotalReplyBytes = inProperties.getUIntClamped(
            "MaxTotalReplySize", static_cast<std::uint32_t>(theLimits.itsTotalReplyBytes), 2, kMax);
        theLimits.itsLoginDeadline = inProperties.getUIntClamped("LoginDeadline", kDefaultLoginDeadline, 0, kMax);
    });
    // A connection that never reads its replies must leave room for the others.
    if (theLimits.itsReplyBytes >= theLimits.itsTotalReplyBytes)
        theLimits.itsReplyBytes = theLimits.itsTotalReplyBytes / 2;
    return theLimits;
}

bool qvServer::isSecretPreferenceKey(const std::string& inKey) {
    for (const char* theKey : kSecretKeys)
        if (qvStringUtils::equalString(inKey, theKey)) return true;
    std::string theLower = inKey;
    std::transform(theLower.begin(), theLower.end(), theLower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    for (std::string_view theWord : kSecretWords)
        if (theLower.find(theWord) != std::string::npos) return true;
    return false;
}

std::string qvServer::maskedPreferenceText() {
    qvStMutex theLock(itsPreferences.getMutex());
    qvProperties theCopy;
    if (!itsPreferences.getPreferences(theCopy)) return std::string();
    std::vector<std::string> theKeys;
    theCopy.getKeys(theKeys);
    for (const std::string& theKey : theKeys)
        if (isSecretPreferenceKey(theKey)) theCopy.setValue(theKey, kMask);
    if (itsPreferences.isIniFormat()) return toINIString(theCopy, itsPreferences.getSections());
    return toXMLString(theCopy, true);
}

// ---- data directory and identity -------------------------------------------------------------

void qvServer::createDataDirectories() {
    if (!itsDataPath.empty()) {
        itsPreferences.setFileName(qvStream::joinPath(itsDataPath, itsPreferenceFileName));
        return;
    }
    auto theMake = [](const std::string& inPath) {
        if (qvStream::directoryExist(inPath)) return;
        if (!qvStream::makeDirectory(inPath, 0755) && !qvStream::directoryExist(inPath))
            throw qvException(kErrorDataDirectory, "Error creating directory \"$f\".", 'f', inPath);
    };
    std::string thePath = getDataRoot();
    theMake(thePath);
    if (!itsServiceName.empty()) {
        thePath = qvStream::joinPath(thePath, itsServiceName);
        theMake(thePath);
    }
    itsDataPath = thePath;
    itsPreferences.setFileName(qvStream::joinPath(itsDataPath, itsPreferenceFileName));
}

std::string qvServer::readIdentityLine() {
    std::string theLine;
    if (!qvStream::readFirstLine(qvStream::joinPath(getDataRoot(), kIdentityFileName), theLine)) theLine.clear();
    return theLine;
}

std::string qvServer::loadServerGUID() {
    std::string theLine = readIdentityLine();
    if (!theLine.empty()) return theLine;

    const std::string theRoot = getDataRoot();
    const std::string thePath = qvStream::joinPath(theRoot, kIdentityFileName);
    {
        // Daemons starting together must end with one identity: the one that writes first wins,
        // and the others read what it wrote.
        DirectoryLock theLock(theRoot);
        if (readIdentityLine().empty()) {
            // Through a link the file it leads to gets the identity, and the link stays.
            const int theError = qvStream::writeFileReplacing(thePath, qvGUID(true).toString(false), 0644);
            if (theError) logText(7, fmt::format("Writing {} failed: {}", thePath, errorNumberText(theError)));
        }
    }
    theLine = readIdentityLine();
    if (theLine.empty())
        logText(1,
                "Error creating Velmora.uuid. There might be problem with file permissions in the main Velmora "
                "directory.");
    return theLine;
}

std::string qvServer::getPreferenceGUID() {
    qvStMutex theLock(itsPreferences.getMutex());
    if (itsPreferences.readPreferences()) {
        std::string theValue;
        if (itsPreferences.getProperties().getValue("GUID", theValue)) return theValue;
    }
    const std::string theGUID = qvGUID(true).toString(false);
    if (!itsPreferences.setPreference("GUID", theGUID)) {
        logText(1, "Error creating GUID. There might be problem with file permissions in data directory.");
        return std::string();
    }
    return theGUID;
}

// ---- logging preferences ---------------------------------------------------------------------

void qvServer::applyLogPreferences() {
    qvStMutex theLock(&itsLogMutex);
    if (!itsPreferences.fileExists()) return;

    bool theHasLevel = false;
    std::uint32_t theLevel = 0;
    bool theHasFile = false;
    std::string theFile;
    bool theHasDestination = false;
    std::uint32_t theDestination = 0;
    withPreferences([&](const qvProperties& inProperties) {
        theHasLevel = inProperties.getUInt32("LogLevel", theLevel);
        theHasFile = inProperties.getValue("LogFileName", theFile);
        theHasDestination = inProperties.getUInt32("LogDestination", theDestination);
    });

    if (theHasLevel && theLevel <= 7 && static_cast<int>(theLevel) != itsLogLevel) {
        itsLogLevel = static_cast<int>(theLevel);
        setLogLevel(static_cast<std::uint8_t>(theLevel));
    }
    if (theHasFile && !qvStringUtils::equalString(theFile, itsLogFileName)) {
        itsLogFileName = theFile;
        setLogFile(itsDisplayName, theFile);
    }
    if (theHasDestination && theDestination <= 3 && static_cast<int>(theDestination) != itsLogDestination) {
        itsLogDestination = static_cast<int>(theDestination);
        setLogDestination(itsDisplayName, itsLogDestination);
    }
}

void qvServer::checkLogPreferences() {
    if (qvServer* theServer = serverInstance()) theServer->applyLogPreferences();
}

// ---- start-up --------------------------------------------------------------------------------

void qvServer::logPreferenceDump() {
    if (logLevelFiltered(5)) return;
    if (!itsPreferences.fileExists()) {
        logText(5, "Preference file does not exist");
        return;
    }
    qvProperties theProbe;
    {
        qvStMutex theLock(itsPreferences.getMutex());
        if (!itsPreferences.getPreferences(theProbe)) {
            logText(5, "Failed to read preference file contents");
            return;
        }
    }
    logText(6, fmt::format("Preferences read from file: \n{}", maskedPreferenceText()));
}

void qvServer::applyArgumentsPreference() {
    std::string theArguments;
    bool thePresent = false;
    withPreferences(
        [&](const qvProperties& inProperties) { thePresent = inProperties.getValue("Arguments", theArguments); });
    if (!thePresent) return;
    qvCommandOptions theOptions = qvOptions::fromWords(theArguments);
    if (theOptions.empty()) return;
    parseOptions(theOptions);
    for (const qvCommandOption& theOption : theOptions)
        if (!theOption.used)
            logText(0, fmt::format("Unknown argument option \"{}\" found in preference file.", theOption.text));
}

void qvServer::startUp() {
    createDataDirectories();
    // The host identity exists from the first start on, shared by every daemon of the host.
    loadServerGUID();
    {
        qvStMutex theLock(&itsLogMutex);
        itsLogLevel = getLogLevel();
        itsLogDestination = getLogDestination();
        itsLogFileName = getLogFileName();
    }
    setLogDirectory(itsDataPath);
    applyLogPreferences();

    logText(3, fmt::format("Starting {}, version {}", itsDisplayName, itsFullVersion));
    logText(5, fmt::format("Build date: {}", getBuildDate()));
    logText(5, fmt::format("Platform: {}", getPlatformText()));
    logText(5, fmt::format("Data path: \"{}\"", itsDataPath));
    logText(5, fmt::format("Preference file: \"{}\"", itsPreferences.getFileName()));
    logPreferenceDump();

    applyArgumentsPreference();

    gDumper.initialize();
    // The daemon adds its own commands to the registry after this.
    registerBuiltinCommands(itsResponseFactory);

    startWorkerThread(new qvTimerThread(&qvServer::checkLogPreferences, kLogCheckInterval), "LogCheckerThread");
}

// ---- worker threads --------------------------------------------------------------------------

void qvServer::startWorkerThread(qvThread* inThread, const char* inName) {
    if (!inThread) {
        QV_ASSERT_TEXT("inThread");
        return;
    }
    const std::string theName = inName ? inName : "";
    {
        qvStMutex theLock(&itsMutex);
        if (std::find(itsWorkerThreads.begin(), itsWorkerThreads.end(), inThread) != itsWorkerThreads.end())
            QV_ASSERT_TEXT(
                "std::find(itsWorkerThreads.begin(), itsWorkerThreads.end(), inThread) == itsWorkerThreads.end()");
        itsWorkerThreads.push_back(inThread);
        inThread->setName(theName);
    }
    logPrintf(5, "Starting %s", theName);
    inThread->start();
    logPrintf(5, "%s started", theName);
}

void qvServer::stopWorkerThreads() {
    std::vector<qvThread*> theThreads;
    {
        qvStMutex theLock(&itsMutex);
        theThreads.swap(itsWorkerThreads);
    }
    for (auto theIt = theThreads.rbegin(); theIt != theThreads.rend(); ++theIt) {
        qvThread* theThread = *theIt;
        const std::string theName = theThread->getName();
        logPrintf(5, "Stopping %s", theName);
        if (theThread->getThreadState() != qvThread::State::stopped) theThread->stopAndJoin(0);
        delete theThread;
        logPrintf(5, "%s stopped", theName);
    }
    qvStMutex theLock(&itsMutex);
    if (!itsWorkerThreads.empty()) QV_ASSERT_TEXT("itsWorkerThreads.empty()");
}

// ---- handlers --------------------------------------------------------------------------------

void qvServer::addHandler(qvServerConnectionHandler* inHandler) {
    qvStMutex theLock(&itsMutex);
    itsHandlers.push_back(inHandler);
}

void qvServer::removeFinishedHandlers() {
    std::vector<qvServerConnectionHandler*> theFinished;
    {
        qvStMutex theLock(&itsMutex);
        for (auto theIt = itsHandlers.begin(); theIt != itsHandlers.end();) {
            if (!*theIt) {
                QV_ASSERT_TEXT("theThread");
                theIt = itsHandlers.erase(theIt);
            } else if ((*theIt)->getThreadState() == qvThread::State::stopped) {
                theFinished.push_back(*theIt);
                theIt = itsHandlers.erase(theIt);
            } else {
                ++theIt;
            }
        }
    }
    for (qvServerConnectionHandler* theHandler : theFinished) delete theHandler;
}

void qvServer::stopAllHandlers() {
    // Joined outside the lock: a handler that takes it on its way out must not hold up shutdown.
    std::vector<qvServerConnectionHandler*> theHandlers;
    {
        qvStMutex theLock(&itsMutex);
        theHandlers.swap(itsHandlers);
    }
    // A command that the stop cuts short still answers: its peer learns how it ended (an
    // installation that did not finish is a failure) rather than seeing the connection drop.
    for (qvServerConnectionHandler* theHandler : theHandlers)
        if (theHandler) theHandler->closeAfterReplies();
    const qvTimer theGrace;
    for (qvServerConnectionHandler* theHandler : theHandlers) {
        if (!theHandler) {
            QV_ASSERT_TEXT("theThread");
            continue;
        }
        while (theHandler->getThreadState() != qvThread::State::stopped) {
            const std::uint32_t theLeft = theGrace.remaining(kShutdownGrace);
            if (theLeft == 0) {
                logText(1, fmt::format("Connection [{}] had not sent its replies {} ms after the stop and is closed.",
                                       theHandler->getClientDescription(), kShutdownGrace));
                break;
            }
            qvThread::waitForEvent(static_cast<int>(theLeft), theHandler->getStoppedEvent());
        }
        theHandler->stopAndJoin(0);
        delete theHandler;
    }
}

std::uint32_t qvServer::getConnectionCount() {
    qvStMutex theLock(&itsMutex);
    // A handler that only refuses its connection is no connection served, nor one that is
    // closing already.
    return static_cast<std::uint32_t>(std::count_if(itsHandlers.begin(), itsHandlers.end(), [](auto* inHandler) {
        return inHandler && inHandler->getRefusal() == 0 && !inHandler->isStopRequested() &&
               inHandler->getLoginProgress() != qvServerConnectionHandler::kProgressRefused;
    }));
}

qvIPv6 qvServer::budgetAddress(const qvIPv6& inPeer) {
    return inPeer.isIPv4() ? inPeer : inPeer.firstAddressOfPrefix(64);
}

void qvServer::noteGoodLogin(const qvIPv6& inPeer) {
    const auto theNow = std::chrono::steady_clock::now();
    qvStMutex theLock(&itsMutex);
    std::erase_if(itsGoodPeers, [&](const auto& inEntry) { return theNow - inEntry.second > kGoodLoginMemory; });
    const qvIPv6 theAddress = budgetAddress(inPeer);
    if (itsGoodPeers.size() >= kMaxGoodPeers && !itsGoodPeers.count(theAddress))
        itsGoodPeers.erase(std::min_element(itsGoodPeers.begin(), itsGoodPeers.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; }));
    itsGoodPeers[theAddress] = theNow;
}

bool qvServer::makeRoomBeforeLogin(const qvIPv6& inPeer) {
    const std::uint32_t theBudget = getMaxConnectionsBeforeLogin();
    const qvIPv6 theNewcomer = budgetAddress(inPeer);
    qvStMutex theLock(&itsMutex);
    // By address, each in the order of the accepts: the first has waited longest.
    std::map<qvIPv6, std::vector<qvServerConnectionHandler*>> theWaiting;
    std::uint32_t theCount = 0;
    // Those closed for a newcomer that are still sending their report: a peer that does not read
    // could hold each for the write's stall limit, so beyond a few at once the next is only closed.
    std::size_t theReporting = 0;
    for (qvServerConnectionHandler* theHandler : itsHandlers) {
        if (theHandler && theHandler->getLoginProgress() == qvServerConnectionHandler::kProgressRefused &&
            theHandler->getThreadState() != qvThread::State::stopped)
            ++theReporting;
        if (!theHandler || theHandler->getRefusal() != 0 || theHandler->isStopRequested() ||
            theHandler->isLoggedIn() || theHandler->getLoginProgress() == qvServerConnectionHandler::kProgressRefused)
            continue;
        theWaiting[budgetAddress(theHandler->getPeerAddress())].push_back(theHandler);
        ++theCount;
    }
    if (theCount < theBudget) return true;
    // The address that holds the most goes first, the newcomer counted with its own, which goes
    // first among equals; one that holds less than the newcomer's own would then is never
    // touched: a newcomer only ever pushes out a connection of an address at least its equal.
    // Addresses that logged in lately come after all others, so that a flood spread over many
    // addresses, each holding as few as the central server's, pushes out its own first.
    const auto theOwn = theWaiting.find(theNewcomer);
    const std::size_t theOwnShare = (theOwn == theWaiting.end() ? 0 : theOwn->second.size()) + 1;
    const auto theNow = std::chrono::steady_clock::now();
    using Entry = std::pair<const qvIPv6, std::vector<qvServerConnectionHandler*>>;
    struct Candidate {
        std::size_t itsShare;
        bool itsGood;
        const Entry* itsEntry;
    };
    std::vector<Candidate> theOrder;
    for (const Entry& theEntry : theWaiting) {
        const auto theGood = itsGoodPeers.find(theEntry.first);
        theOrder.push_back({theEntry.second.size() + (theEntry.first == theNewcomer ? 1 : 0),
                            theGood != itsGoodPeers.end() && theNow - theGood->second <= kGoodLoginMemory, &theEntry});
    }
    std::sort(theOrder.begin(), theOrder.end(), [&](const Candidate& a, const Candidate& b) {
        if (a.itsGood != b.itsGood) return !a.itsGood;
        if (a.itsShare != b.itsShare) return a.itsShare > b.itsShare;
        const bool theOwnA = a.itsEntry->first == theNewcomer;
        const bool theOwnB = b.itsEntry->first == theNewcomer;
        if (theOwnA != theOwnB) return theOwnA;
        return a.itsEntry->first < b.itsEntry->first;
    });
    const auto theLogOnce = [&](const std::string& inWhat) {
        if (itsLoggedBudgetBeforeLogin) return;
        itsLoggedBudgetBeforeLogin = true;
        logText(1, fmt::format("{} connections have not logged in, the limit \"MaxConnectionsBeforeLogin\": {}, and "
                               "so on without a word.",
                               theBudget, inWhat));
    };
    for (const Candidate& theCandidate : theOrder) {
        if (theCandidate.itsShare < theOwnShare) continue;
        for (const int theProgress : kClosingOrder) {
            for (qvServerConnectionHandler* theHandler : theCandidate.itsEntry->second) {
                if (theHandler->getLoginProgress() != theProgress ||
                    !theHandler->refuseBeforeLogin(theReporting < kMaxPendingRefusals))
                    continue;
                theLogOnce(fmt::format("[{}], of the address that holds the most of them, is closed for a new one "
                                       "from [{}]",
                                       theHandler->getClientDescription(), inPeer.toString(true)));
                return true;
            }
        }
    }
    theLogOnce(fmt::format("the new one from [{}] is refused, as all of them are logging in", inPeer.toString(true)));
    return false;
}

bool qvServer::removeHandler(qvServerConnectionHandler* inHandler) {
    qvStMutex theLock(&itsMutex);
    const auto theFound = std::find(itsHandlers.begin(), itsHandlers.end(), inHandler);
    if (theFound == itsHandlers.end()) return false;
    itsHandlers.erase(theFound);
    return true;
}

void qvServer::setRequestsDisabled(bool inDisabled) {
    qvStMutex theLock(&itsMutex);
    itsRequestsDisabled = inDisabled;
    for (qvServerConnectionHandler* theHandler : itsHandlers) {
        if (theHandler)
            theHandler->setRequestsDisabled(inDisabled);
        else
            QV_ASSERT_TEXT("false");
    }
}

// ---- serve and shutdown ----------------------------------------------------------------------

std::uint64_t qvServer::raiseDescriptorLimit(std::uint64_t inWanted) {
    struct rlimit theLimit {};
    if (::getrlimit(RLIMIT_NOFILE, &theLimit) != 0) return 0;
    if (theLimit.rlim_cur != RLIM_INFINITY && theLimit.rlim_cur < inWanted) {
        const rlim_t theOld = theLimit.rlim_cur;
        theLimit.rlim_cur = theLimit.rlim_max == RLIM_INFINITY ? inWanted : std::min<rlim_t>(inWanted, theLimit.rlim_max);
        if (theLimit.rlim_cur > theOld && ::setrlimit(RLIMIT_NOFILE, &theLimit) != 0) theLimit.rlim_cur = theOld;
    }
    return theLimit.rlim_cur;
}

void qvServer::serve() {
    // A socket and a nudge pipe per connection, and a pipe for each running command.
    constexpr std::uint64_t kDescriptorsPerConnection = 6;
    const std::uint64_t theWanted = static_cast<std::uint64_t>(getMaxCurrentConnections()) * kDescriptorsPerConnection + 256;
    const std::uint64_t theLimit = raiseDescriptorLimit(theWanted);
    if (theLimit < theWanted)
        logText(1, fmt::format("Only {} open files are allowed; {} connections may need {}.", theLimit,
                               getMaxCurrentConnections(), theWanted));
    logWriteMessage(4, portMessage("Starting listening on port [$p].", itsPort));
    itsEndpoint = new qvServerEndpoint(itsStopEvent, -1, itsCompression);
    itsEndpoint->setAddressFamily(itsAddressFamily);
    bool theEncryptionRequired = false;
    withPreferences([&](const qvProperties& inProperties) {
        theEncryptionRequired = inProperties.getBool("RequireEncryption", false);
    });
    itsEndpoint->setRequireEncryption(theEncryptionRequired);
    const std::uint16_t theResult = itsEndpoint->startListen(itsPort, itsListenAddress);
    if (theResult == kErrorCryptoInit)
        throw qvException(kErrorCryptoInit, "Unable to initialize crypting library. Random device not readable.");
    if (theResult != 0) throw qvException(kErrorEndpoint, "Unable to create endpoint. Port might be in use.");

    logWriteMessage(2, portMessage("Listening started on port [$p].", itsPort));
    itsListening = true;
    reportStarted();
    // The daemon has filled its command registry by now, so the connections it makes out to the
    // servers named in "ReverseConnections" serve all of it. Stopped with the other workers.
    qvReverseConnectionThread::startIfConfigured(*this, itsResponseFactory);

    switch (itsEndpoint->getAddressFamily()) {
        case qvServerEndpoint::kFamilyIPv4:
            logText(5, "Endpoint is listening to IPv4 only.");
            break;
        case qvServerEndpoint::kFamilyIPv6:
            logText(5, "Endpoint is listening to IPv6 only.");
            break;
        default:
            logText(5,
                    "Endpoint is not listening to any specific IP stack, presumably listening to both IPv4 and IPv6");
            break;
    }

    while (!isStopRequested()) {
        qvServerEndpoint* theConnection = itsEndpoint->acceptConnection();
        if (!theConnection) {
            if (isStopRequested()) break;
            logText(0, "Unexpected error while accepting endpoint. Unable to establish a connection.");
            continue;
        }
        applyLogPreferences();
        removeFinishedHandlers();

        const std::string thePeer = theConnection->getRemoteAddress().toString(true);
        qvMessage theRequest("Connection request from [$d]. Currently $i connection(s) open.", 'd', thePeer);
        theRequest.setParamUInt('i', getConnectionCount());
        logWriteMessage(4, theRequest);

        const bool theRoom = makeRoomBeforeLogin(theConnection->getRemoteAddress());
        const std::uint32_t theLimit = getMaxCurrentConnections();
        if (theRoom && getConnectionCount() < theLimit) {
            auto* theHandler = new qvServerConnectionHandler(qvThread::getMainThread(), theConnection,
                                                             theConnection->getCompression(), kMaxChunkSize);
            logWriteMessage(4, qvMessage("Starting net handler for [$d].", 'd', thePeer));
            theHandler->setResponseFactory(itsResponseFactory);
            theHandler->setLimits(getConnectionLimits());
            bool theRequestsDisabled = false;
            {
                qvStMutex theLock(&itsMutex);
                itsHandlers.push_back(theHandler);
                theRequestsDisabled = itsRequestsDisabled;
            }
            theHandler->setRequestsDisabled(theRequestsDisabled);
            try {
                theHandler->start();
            } catch (const std::exception& e) {
                handleException(e);
                removeHandler(theHandler);
                delete theHandler;
            }
        } else {
            // Refusals for the budget before Login were logged there, once.
            if (theRoom) logWriteMessage(0, qvMessage("Connection request from [$d] rejected.", 'd', thePeer));
            // The refusal completes the secure hello first, on a thread of its own so that a slow
            // client holds up no accept. Beyond a few at once the connection is only closed.
            std::size_t theRefusals = 0;
            {
                qvStMutex theLock(&itsMutex);
                theRefusals = static_cast<std::size_t>(
                    std::count_if(itsHandlers.begin(), itsHandlers.end(),
                                  [](const auto* inHandler) { return inHandler && inHandler->getRefusal() != 0; }));
            }
            if (theRefusals >= kMaxPendingRefusals) {
                delete theConnection;
                continue;
            }
            auto* theRefusal =
                new qvServerConnectionHandler(qvThread::getMainThread(), theConnection, true, kMaxChunkSize);
            theRefusal->setRefusal(kConnectionRefused);
            addHandler(theRefusal);
            try {
                theRefusal->start();
            } catch (const std::exception& e) {
                handleException(e);
                removeHandler(theRefusal);
                delete theRefusal;
            }
        }
    }
}

void qvServer::shutDown() {
    stopWorkerThreads();
    if (itsListening) logWriteMessage(2, portMessage("Listening stopped on port [$p].", itsPort));
    stopAllHandlers();
    // Every command has ended with its connection; the threads parked for the next ones go too.
    qvResponseThread::endParkedThreads();
    delete itsEndpoint;
    itsEndpoint = nullptr;
}
