#include "kea/rkKeaHAState.h"

#include "foundation/qvLog.h"
#include "kea/rkKeaControl.h"
#include "kea/rkKeaTables.h"

#include <algorithm>
#include <mutex>

using Shared = std::shared_lock<std::shared_mutex>;
using Exclusive = std::unique_lock<std::shared_mutex>;

bool rkKeaHAState::isLocalPrimary() const {
    Shared theLock(itsLock);
    return itsLocalIsPrimary;
}

std::vector<rkKeaHAPeer> rkKeaHAState::getPeers() const {
    Shared theLock(itsLock);
    return itsPeers;
}

std::size_t rkKeaHAState::peerCount() const {
    Shared theLock(itsLock);
    return itsPeers.size();
}

bool rkKeaHAState::isEmpty() const {
    Shared theLock(itsLock);
    return itsPeers.empty();
}

bool rkKeaHAState::hasMultiplePeers() const {
    Shared theLock(itsLock);
    return itsPeers.size() > 1;
}

void rkKeaHAState::setPeers(std::vector<rkKeaHAPeer> inPeers) {
    Exclusive theLock(itsLock);
    itsPeers = std::move(inPeers);
}

void rkKeaHAState::clear() {
    Exclusive theLock(itsLock);
    itsMode = 0;
    itsLocalIsPrimary = false;
    itsPeers.clear();
}

std::int32_t rkKeaHAState::firstPeerState() const {
    Shared theLock(itsLock);
    return itsPeers.empty() ? kHAStateUnknown : itsPeers.front().itsState;
}

bool rkKeaHAState::isFirstPeerInMaintenance() const {
    Shared theLock(itsLock);
    return itsPeers.size() > 1 && itsPeers.front().itsState == 3;
}

bool rkKeaHAState::isFirstPeerDegraded() const {
    Shared theLock(itsLock);
    if (itsPeers.size() <= 1) return false;
    const std::int32_t theState = itsPeers.front().itsState;
    return theState == 4 || theState == 5 || theState == 9 || theState == kHAStateUnknown;
}

void rkKeaHAState::keepFirstPeerOnly() {
    Exclusive theLock(itsLock);
    if (itsPeers.empty())
        itsPeers.emplace_back();
    else
        itsPeers.resize(1);
}

void rkKeaHAState::addPeer(const rkKeaHAPeer& inPeer) {
    Exclusive theLock(itsLock);
    itsPeers.push_back(inPeer);
}

void rkKeaHAState::makeCurrentPeer(std::size_t inIndex) {
    Exclusive theLock(itsLock);
    if (inIndex == 0 || inIndex >= itsPeers.size()) return;
    if (itsPeers[inIndex].itsRole > kHARoleStandby)
        throw kea::control::ex::UnableToForward("Current peer is neither primary nor secondary.");
    std::swap(itsPeers.front(), itsPeers[inIndex]);
}

void rkKeaHAState::sortPeersByRole() {
    Exclusive theLock(itsLock);
    std::sort(itsPeers.begin(), itsPeers.end(),
              [](const rkKeaHAPeer& inLeft, const rkKeaHAPeer& inRight) { return inLeft.itsRole < inRight.itsRole; });
}

void rkKeaHAState::setLocalPeer(const rkKeaHAPeer& inPeer) {
    Exclusive theLock(itsLock);
    if (itsPeers.empty()) {
        itsPeers.push_back(inPeer);
        return;
    }
    rkKeaHAPeer& theFirst = itsPeers.front();
    theFirst.itsName = inPeer.itsName;
    theFirst.itsURL = inPeer.itsURL;
    theFirst.itsBasicAuthUser = inPeer.itsBasicAuthUser;
    theFirst.itsBasicAuthPassword = inPeer.itsBasicAuthPassword;
}

void rkKeaHAState::updateFromStatus(const nlohmann::json& inValue) {
    Exclusive theLock(itsLock);
    if (!inValue.is_array() || inValue.empty()) {
        itsLocalIsPrimary = false;
        itsMode = 0;
        return;
    }
    if (inValue.size() > 1) logText(0, "More than one HA setup detected while getting status. Ignoring all but first.");
    const nlohmann::json& theEntry = inValue.front();
    // at() keeps the reading inside the document: a missing member is the library's error.
    itsMode = keaHAModeCode(theEntry.at("ha-mode").get<std::string>());
    itsLocalIsPrimary = theEntry.at("ha-servers").at("local").at("role").get<std::string>() == "primary";
}

std::string rkKeaHAState::firstPeerUrl() const {
    Shared theLock(itsLock);
    if (itsPeers.empty()) {
        QV_ASSERT_TEXT("peers.size() > 0");
        return std::string();
    }
    return itsPeers.front().itsURL;
}

bool rkKeaHAState::setPeerState(const std::string& inName, const std::string& inURL, std::int32_t inState) {
    Exclusive theLock(itsLock);
    bool theFound = false;
    for (rkKeaHAPeer& thePeer : itsPeers) {
        if (thePeer.itsName != inName || thePeer.itsURL != inURL) continue;
        thePeer.setState(inState);
        theFound = true;
    }
    return theFound;
}

std::int32_t rkKeaHAState::mode() const {
    Shared theLock(itsLock);
    return itsMode;
}

void rkKeaHAState::setMode(std::int32_t inMode) {
    Exclusive theLock(itsLock);
    itsMode = inMode;
}

void rkKeaHAState::setLocalIsPrimary(bool inPrimary) {
    Exclusive theLock(itsLock);
    itsLocalIsPrimary = inPrimary;
}

bool rkKeaHAState::replicateConfig() const {
    Shared theLock(itsLock);
    return itsReplicateConfig;
}

void rkKeaHAState::setReplicateConfig(bool inReplicate) {
    Exclusive theLock(itsLock);
    itsReplicateConfig = inReplicate;
}
