#pragma once
// Two Debian kea-dhcp4 services in one high-availability relationship, as two hosts would run
// them: each side is a network and mount namespace of its own, the two joined by a veth pair
// (side 0 at 10.80.0.1, side 1 at 10.80.0.2). Each side runs kea-dhcp4 with lease_cmds and ha
// and its kea-ctrl-agent on port 8000, the port the peers' urls name. The agent listens on every
// address of its side, so that a daemon on the primary's host finds it on 127.0.0.1 too.
//
// Both sides keep their files under one path (the socket, the lease file, the configuration):
// each mounts a directory of its own over it, so that a configuration pushed from one member
// to the other names files that exist there too. From this process the sides' files are seen
// through hostFile. Everything stops when the object goes.

#include "support/qvNamedFixture.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace qvtest {

class KeaHAPair {
public:
    enum class Mode { loadBalancing, hotStandby };
    static constexpr std::uint16_t kAgentPort = 8000;

    explicit KeaHAPair(Mode inMode);
    ~KeaHAPair();
    KeaHAPair(const KeaHAPair&) = delete;
    KeaHAPair& operator=(const KeaHAPair&) = delete;

    // The "Dhcp4" content both sides start with (subnets and the like); start adds the rest.
    nlohmann::json& service() { return itsService; }
    // Before start: both services start with lease_cmds only and without the relationship, as
    // two servers before the relationship between them is made.
    void startWithoutRelationship() { itsWithRelationship = false; }
    // Makes the namespaces and starts both services and both agents; waits until every one
    // answers.
    bool start(std::string* outError = nullptr);
    void stop();

    Mode mode() const { return itsMode; }
    // "kea-primary" (side 0) and "kea-secondary" or "kea-standby" (side 1).
    std::string name(int inSide) const;
    std::string address(int inSide) const { return inSide == 0 ? "10.80.0.1" : "10.80.0.2"; }
    std::string agentURL(int inSide) const;
    // The path both sides keep their files under, as each side sees it.
    std::string sharedPath() const { return itsDir.file("kea"); }
    std::string socketPath() const { return sharedPath() + "/kea4.sock"; }
    std::string configPath() const { return sharedPath() + "/kea.json"; }
    std::string leasePath() const { return sharedPath() + "/leases4.csv"; }
    // A file of a side's shared path, as this process sees it.
    std::string hostFile(int inSide, const std::string& inName) const;
    // The side's namespaces for a command line: "nsenter --net=... --mount=...".
    std::string enter(int inSide) const;
    // Only the side's network namespace.
    std::string enterNetwork(int inSide) const;
    // The process holding the side's namespaces.
    pid_t holder(int inSide) const { return itsHolders[inSide].pid(); }

    // One command to the side's agent (service "dhcp4"), from inside its network; the first
    // answer object, or a null value when the agent did not answer.
    nlohmann::json command(int inSide, const std::string& inCommand,
                           const nlohmann::json& inArguments = nlohmann::json()) const;
    // The side's HA state as its own service reports it (ha-heartbeat), or "" without answer.
    std::string state(int inSide) const;
    // Waits (up to inSeconds) until both services report a state of their normal operation.
    bool waitUntilOperational(int inSeconds, std::string* outError = nullptr) const;
    // kea-dhcp4 -t on the side's configuration file, run inside the side's mount namespace.
    bool checkConfigFile(int inSide, std::string* outOutput = nullptr) const;

    bool startAgent(int inSide, std::string* outError = nullptr);
    void stopAgent(int inSide);
    bool startService(int inSide, std::string* outError = nullptr);
    void stopService(int inSide);

private:
    bool makeNamespaces(std::string* outError);
    nlohmann::json document(int inSide) const;

    Mode itsMode;
    TempDir itsDir;
    nlohmann::json itsService = nlohmann::json::object();
    bool itsWithRelationship = true;
    std::array<BackgroundProcess, 2> itsHolders;
    std::array<BackgroundProcess, 2> itsServices;
    std::array<BackgroundProcess, 2> itsAgents;
};

// A member reached over its agent by address, as a central server registers a remote Kea.
nlohmann::json memberRecord(const KeaHAPair& inPair, int inSide);

}  // namespace qvtest
