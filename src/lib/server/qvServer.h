#pragma once
// What every daemon of the system shares, above the process: the data directory with its
// preference file, the logging settings that the preference file may change while the daemon
// runs, the start-up banner, the extra options of the preference "Arguments", the worker
// threads, the host identity file, the preference-backed switches, and the network service
// (listening, one handler thread per connection, the connection limit) with its shutdown.
// Each daemon's server class derives from it, fills itsResponseFactory in its own startUp after
// calling this one, and stops its own threads in shutDown before calling this one.

#include "foundation/qvIPv6.h"
#include "runtime/qvMemMutex.h"
#include "runtime/qvPreferences.h"
#include "server/qvDaemon.h"
#include "net/qvNetObjectHandler.h"
#include "net/qvSecureTCPEndpoint.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class qvThread;

// The listening endpoint and the per-connection handler of the serve loop.
using qvServerEndpoint = qvSecureTCPEndpoint;
using qvServerConnectionHandler = qvNetObjectHandler;

class qvServer : public qvDaemon {
public:
    static constexpr const char* kDataRoot = "/var/qvsuite";
    // Names another data root (tests and unusual installations); the default is kDataRoot.
    static constexpr const char* kDataRootVariable = "VELMORA_DATA_ROOT";
    static constexpr const char* kIdentityFileName = "Velmora.uuid";
    static constexpr std::uint32_t kLogCheckInterval = 30000;
    static constexpr std::uint32_t kMaxChunkSize = 30000;
    static constexpr std::uint16_t kConnectionRefused = 1030;
    // Twice a burst of 32 connections of the central server: the burst gets in whole even beside
    // a flood from another address, which can hold no more of the budget than the burst does.
    static constexpr std::uint32_t kDefaultConnectionsBeforeLogin = 64;
    static constexpr std::uint32_t kDefaultLoginDeadline = 30000;
    static constexpr std::uint32_t kDefaultFailedLoginDelay = 1000;
    // How long the connections together may take at shutdown to send the replies of the
    // commands in progress, which are asked to stop. A command's child program gets SIGKILL
    // after two seconds of SIGTERM; the rest is for its reply.
    static constexpr std::uint32_t kShutdownGrace = 5000;
    static constexpr std::uint16_t kErrorDataDirectory = 1546;
    static constexpr std::uint16_t kErrorCryptoInit = 272;
    static constexpr std::uint16_t kErrorEndpoint = 515;
    static constexpr const char* kMask = "*****";

    qvServer(const char* const* inDescription, std::uint16_t inPort, std::uint32_t inMaxConnections);
    ~qvServer() override;

    bool parseOptions(qvCommandOptions& ioOptions) override;
    void startUp() override;
    void serve() override;
    void shutDown() override;

    // The server object of the process, or null.
    static qvServer* serverInstance();
    // The data root: kDataRoot unless the environment names another.
    static std::string getDataRoot();
    // Raises the soft limit of open descriptors towards inWanted, as far as the hard limit
    // allows, and returns the soft limit then in force. Each connection takes a socket, a nudge
    // pipe and the pipes of its response threads, more than the usual default of 1024 allows
    // for a connection limit of 1000.
    static std::uint64_t raiseDescriptorLimit(std::uint64_t inWanted);

    void createDataDirectories();
    std::string loadServerGUID();
    std::string getPreferenceGUID();
    void applyLogPreferences();
    static void checkLogPreferences();

    void startWorkerThread(qvThread* inThread, const char* inName);
    void stopWorkerThreads();

    static bool isUpdatable();
    bool isCrashDumpEnabled();
    std::string getCrashDumpDirectory();
    std::uint32_t getCrashDumpLevel();
    std::string getCAFile();
    std::uint32_t getMaxCurrentConnections();
    // "MaxConnectionsBeforeLogin": how many of them may be waiting for their Login at once.
    std::uint32_t getMaxConnectionsBeforeLogin();
    // "FailedLoginDelay": milliseconds a peer's Login waits once it has failed repeatedly.
    std::uint32_t getFailedLoginDelay();
    // The limits of one connection from the preferences (defaults where unset or unreadable).
    qvNetConnectionLimits getConnectionLimits();
    bool acceptsClientOption() const { return false; }

    void addHandler(qvServerConnectionHandler* inHandler);
    void removeFinishedHandlers();
    void stopAllHandlers();
    std::uint32_t getConnectionCount();
    bool removeHandler(qvServerConnectionHandler* inHandler);
    void setRequestsDisabled(bool inDisabled);

    // What the budget before Login and the failed-Login delay count by: one IPv4 address, or the
    // /64 of an IPv6 address, which is what one host is given and can pick its addresses from.
    static qvIPv6 budgetAddress(const qvIPv6& inPeer);
    // Notes that a Login from the peer's budget address succeeded: for a while its connections
    // before Login are the last to be closed for a newcomer.
    void noteGoodLogin(const qvIPv6& inPeer);

    // Whether a preference key holds a secret that the log must never show.
    static bool isSecretPreferenceKey(const std::string& inKey);
    // The preference file's text as logged: every secret value replaced by kMask.
    std::string maskedPreferenceText();

    std::uint16_t getPort() const { return itsPort; }
    std::int32_t getAddressFamily() const { return itsAddressFamily; }
    const qvIPv6& getListenAddress() const { return itsListenAddress; }
    const std::string& getDataPath() const { return itsDataPath; }
    qvPreferences& getPreferences() { return itsPreferences; }
    qvMemMutex* getPreferenceMutex() { return itsPreferences.getMutex(); }
    bool isListening() const { return itsListening; }

protected:
    std::vector<qvThread*> itsWorkerThreads;
    int itsLogLevel = 0;
    int itsLogDestination = 0;
    std::string itsLogFileName;
    bool itsListening = false;
    bool itsCompression = true;
    std::uint32_t itsMaxConnections;
    std::uint16_t itsPort;
    std::int32_t itsAddressFamily = 0;
    qvIPv6 itsListenAddress;
    std::string itsDataPath;
    qvPreferences itsPreferences{false, true};
    qvServerEndpoint* itsEndpoint = nullptr;
    std::vector<qvServerConnectionHandler*> itsHandlers;
    qvResponseFactory itsResponseFactory;
    bool itsRequestsDisabled = false;
    qvMemMutex itsMutex;
    // The main thread and the "LogCheckerThread" both apply the logging preferences.
    qvMemMutex itsLogMutex;
    std::string itsPreferenceFileName = "preferences.cfg";
    bool itsLoggedBudgetBeforeLogin = false;
    // Budget addresses that logged in lately, with the time of their last Login (under itsMutex).
    std::map<qvIPv6, std::chrono::steady_clock::time_point> itsGoodPeers;

private:
    // Runs the reader under the preference mutex when the file can be read; false otherwise.
    bool withPreferences(const std::function<void(const qvProperties&)>& inReader);
    // An unsigned preference clamped to at least inMinimum; the default when unset or unreadable.
    std::uint32_t uintPreference(const char* inKey, std::uint32_t inDefault, std::uint32_t inMinimum);
    void logPreferenceDump();
    // Connections that have not logged in share a budget of their own within the connection
    // limit, so that they never take the slots of the connections that log in. When it is used
    // up, the newcomer from inPeer takes the place of one from the peer address (an IPv6 /64)
    // that holds the most of them, so that a peer only ever pushes out its own; an address that
    // logged in lately is the last to give one up. False when none can be closed and the
    // newcomer is refused.
    bool makeRoomBeforeLogin(const qvIPv6& inPeer);
    void applyArgumentsPreference();
    std::string readIdentityLine();
};
