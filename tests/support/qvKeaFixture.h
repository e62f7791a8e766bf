#pragma once
// Debian's kea-dhcp4 and kea-dhcp6 for tests: the test's own configuration in a temporary
// directory, a memfile lease file there (expired leases are never reclaimed, so past leases
// stay), the pid and lock files and the control socket there, and the hooks of kea-common. No
// interfaces are served: the tests talk to the service over its control socket only. Always
// stopped when the object goes.

#include "support/qvNamedFixture.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

inline constexpr const char* kKeaHooksDirectory = "/usr/lib/x86_64-linux-gnu/kea/hooks";

// Whether something listens on the Unix stream socket at inPath (Kea's control socket, once the
// service is up).
bool acceptsUnixConnections(const std::string& inPath);

// The commands kea_agent_standin.py recorded in inRecordPath, in order ("" for a request that
// named none).
std::vector<std::string> recordedAgentCommands(const std::string& inRecordPath);

// The port a started kea_agent_standin.py printed as the first line of inOutputPath; 0 when it
// exited or printed nothing within 30 seconds.
std::uint16_t standinPort(BackgroundProcess& inProcess, const std::string& inOutputPath);

class KeaServer {
public:
    // Family 4 or 6.
    explicit KeaServer(int inFamily = 4);
    ~KeaServer();
    KeaServer(const KeaServer&) = delete;
    KeaServer& operator=(const KeaServer&) = delete;

    // The "Dhcp4" or "Dhcp6" object; start adds the test defaults for what it leaves out.
    nlohmann::json& service() { return itsService; }
    // The whole document start writes.
    nlohmann::json document() const;
    // Writes the configuration and starts the service; waits until its control socket accepts.
    bool start(std::string* outError = nullptr);
    void stop();

    int family() const { return itsFamily; }
    std::string socketPath() const;
    std::string configPath() const { return itsDir.file("kea.json"); }
    const TempDir& dir() const { return itsDir; }
    // kea-dhcp4 -t (or kea-dhcp6 -t) on a document; true when the service accepts it. The
    // output goes to outOutput.
    bool check(const nlohmann::json& inDocument, std::string* outOutput = nullptr) const;

private:
    int itsFamily;
    TempDir itsDir;
    nlohmann::json itsService = nlohmann::json::object();
    BackgroundProcess itsProcess;
};

// Debian's kea-ctrl-agent on a free loopback port with its own configuration: the services it
// forwards to (by their control sockets), Basic-authentication clients, and optionally TLS with
// a certificate and key (clients are not asked for certificates). Stopped when the object goes.
class KeaAgent {
public:
    KeaAgent();
    ~KeaAgent();
    KeaAgent(const KeaAgent&) = delete;
    KeaAgent& operator=(const KeaAgent&) = delete;

    // Family 4 or 6 and the service's control socket.
    void addService(int inFamily, const std::string& inSocketPath);
    void addClient(const std::string& inUser, const std::string& inPassword);
    void useTLS(const std::string& inCertificate, const std::string& inKey, const std::string& inCAFile);
    // Runs inside the network namespace of the process inNamespacePid, listening on inHost there.
    void listenIn(const std::string& inNamespacePid, const std::string& inHost);
    // Waits until the port accepts connections.
    bool start(std::string* outError = nullptr);
    void stop();

    std::uint16_t port() const { return itsPort; }
    const TempDir& dir() const { return itsDir; }

private:
    TempDir itsDir;
    std::uint16_t itsPort;
    nlohmann::json itsAgent = nlohmann::json::object();
    BackgroundProcess itsProcess;
    std::string itsNamespacePid;
};

}  // namespace qvtest
