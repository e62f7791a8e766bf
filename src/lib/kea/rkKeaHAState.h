#pragma once
// What a Kea delegate knows of one family's high-availability setup: the mode, whether this
// server is the primary, whether changes are replicated, and the peers with their roles and
// last known states. Before the setup is known the list holds one entry, the Control Agent the
// delegate talks to; the first peer is always the one the delegate treats as current.
//
// Every operation holds the object's lock (shared for queries, exclusive for changes) for its
// whole duration. The peer list never leaves the lock: getPeers hands out a copy, and a peer's
// state is set through setPeerState, so no caller iterates the live list while another thread
// replaces it.

#include "kea/rkKeaRecords.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

class rkKeaHAState {
public:
    rkKeaHAState() = default;
    rkKeaHAState(const rkKeaHAState&) = delete;
    rkKeaHAState& operator=(const rkKeaHAState&) = delete;

    bool isLocalPrimary() const;
    std::vector<rkKeaHAPeer> getPeers() const;
    std::size_t peerCount() const;
    bool isEmpty() const;
    // The delegate reads more than one peer as the sign that HA is configured.
    bool hasMultiplePeers() const;
    void setPeers(std::vector<rkKeaHAPeer> inPeers);
    // Mode 0, not primary, no peers; the replicate flag stays.
    void clear();
    // 11 (unknown) when the list is empty.
    std::int32_t firstPeerState() const;
    bool isFirstPeerInMaintenance() const;
    // partner-down or communication-recovery, partner-in-maintenance, terminated or unknown.
    bool isFirstPeerDegraded() const;
    // An empty list gets one default-made peer.
    void keepFirstPeerOnly();
    void addPeer(const rkKeaHAPeer& inPeer);
    // Swaps the peer at the index with the first; kea::control::ex::UnableToForward for a
    // backup or unknown peer. Index 0 or past the end changes nothing.
    void makeCurrentPeer(std::size_t inIndex);
    // Primary, secondary, standby, backup, unknown; peers of one role in no promised order.
    void sortPeersByRole();
    // The first peer takes the connection texts (name, url, credentials) and keeps its role
    // and state; an empty list gets a copy.
    void setLocalPeer(const rkKeaHAPeer& inPeer);
    // Mode and primary flag from a status reply's "high-availability" value. A value of the
    // wrong kind, or a missing member, is the JSON library's error; the peers are not touched.
    void updateFromStatus(const nlohmann::json& inValue);
    // Empty, with the assertion logged, when no peer is listed.
    std::string firstPeerUrl() const;
    // The state of every listed peer with that name and url; false when none matched.
    bool setPeerState(const std::string& inName, const std::string& inURL, std::int32_t inState);

    std::int32_t mode() const;
    void setMode(std::int32_t inMode);
    void setLocalIsPrimary(bool inPrimary);
    bool replicateConfig() const;
    void setReplicateConfig(bool inReplicate);

private:
    mutable std::shared_mutex itsLock;
    std::int32_t itsMode = 0;
    bool itsLocalIsPrimary = false;
    bool itsReplicateConfig = false;
    std::vector<rkKeaHAPeer> itsPeers;
};
