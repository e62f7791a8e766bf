#pragma once
// Reverse connections: where the central server cannot reach the daemon, the daemon connects out
// to it. The thread keeps one connection open to every server named in the preference
// "ReverseConnections", announces the daemon on each and then serves the central server's
// requests over it with the daemon's full command registry, exactly as over an accepted
// connection. A pass runs every 60 seconds and at once when one of the connections ends.
//
// Preference form: entries separated by ",", each "host|name" where host is a name or address,
// optionally with ":port" (an IPv6 address with a port in brackets: "[::1]:4444"); the port
// defaults to 1231 and the name is what the daemon announces itself as on that server.

#include "foundation/qvTimer.h"
#include "net/qvConnectInfo.h"
#include "net/qvOutgoingConnection.h"
#include "server/qvWorkerThread.h"

#include <cstdint>
#include <string>
#include <vector>

class qvNetObjectHandler;
class qvPreferences;
class qvServer;

class qvReverseConnectionThread : public qvWorkerThread {
public:
    static constexpr const char* kPreferenceKey = "ReverseConnections";
    static constexpr const char* kThreadName = "ReverseConnectionThread";
    static constexpr std::uint16_t kDefaultPort = 1231;

    // One server to keep a connection to.
    struct Entry {
        std::string host;
        std::uint16_t port = kDefaultPort;
        qvNetObjectHandler* handler = nullptr;  // owned; the live connection or none
        qvConnectInfo connectInfo;              // the server's answer to Connect
        std::string name;
        std::uint16_t attempts = 0;             // since the last success
        qvTimer stopwatch{0};                   // restarted at each successful connection
    };

    // Reads the entries from the preferences (nothing when the file cannot be read); the
    // handlers serve the peer with a copy of the registry.
    qvReverseConnectionThread(qvPreferences& inPreferences, const qvResponseFactory& inFactory);
    // Stops the thread, then stops and deletes every connection.
    ~qvReverseConnectionThread() override;

    // The entries of a preference text in its order; malformed ones are logged and skipped.
    static std::vector<Entry> parseEntries(const std::string& inText);
    // Whether the preference file can be read and names the key at all.
    static bool isConfigured(qvPreferences& inPreferences);
    // Creates and starts the thread under its name when the server's preferences ask for it;
    // the caller must have filled the server's command registry. Null when not configured.
    static qvReverseConnectionThread* startIfConfigured(qvServer& inServer, const qvResponseFactory& inFactory);
    // The single instance while it exists.
    static qvReverseConnectionThread* instance();

    std::size_t getEntryCount() const { return itsEntries.size(); }
    // Read them from the worker thread only, or while it is stopped.
    const Entry& getEntry(std::size_t inIndex) const { return itsEntries.at(inIndex); }

protected:
    void doWork(std::int32_t& ioNextInterval) override;

private:
    void connectEntry(Entry& ioEntry);

    std::vector<Entry> itsEntries;
    qvResponseFactory itsFactory;
};
