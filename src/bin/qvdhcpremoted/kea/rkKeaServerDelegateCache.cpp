// The Kea delegate's configuration cache and the way back: refresh by hash or age, the
// comparable hash between high-availability members, the commit (test, set, write, or every
// member on a replicating primary) and what a refused change leaves behind.
#include "kea/rkKeaServerDelegate.h"

#include "foundation/qvDigest.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "kea/rkKeaControl.h"
#include "rkStaticTables.h"
#include "runtime/qvMemMutex.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

using json = nlohmann::json;

// Command codes as sendCommand and sendControlAgentCommand take them. One code serves both routes,
// which lets a change go to the delegate's own server first and then to its peers unchanged.
constexpr std::int32_t kConfigGet = 1;
constexpr std::int32_t kConfigSet = 3;
constexpr std::int32_t kConfigTest = 4;
constexpr std::int32_t kConfigWrite = 5;
constexpr std::int32_t kConfigHashGet = 6;
constexpr std::int32_t kHAHeartbeat = 7;
constexpr std::int32_t kSubnet4Add = 202;
constexpr std::int32_t kSubnet4Update = 203;
constexpr std::int32_t kSubnet6Add = 213;
constexpr std::int32_t kSubnet6Update = 214;

// Keys that may differ between the members of one relationship.
constexpr const char* kMemberOwnKeys[] = {"hooks-libraries", "server-tag", "interfaces-config"};

// Any family other than 6 counts as DHCPv4, the same rule getConfig and getHAState follow.
const char* rootName(int inFamily) { return inFamily == 6 ? "Dhcp6" : "Dhcp4"; }

// Tells whether a member merely spells out its default. The table keeps defaults as text, so the
// value is compared in the form its row's kind asks for: for an integer row with default "3600",
// the number 3600 matches and the string "3600" does not. A kind without a case gives false, which
// keeps the member in the hash.
bool equalsDefault(const json& inValue, const rkKeaGlobalParameter& inRow) {
    using Kind = json::value_t;
    switch (inRow.kind) {
        case Kind::string: return inValue.is_string() && inValue.get<std::string>() == inRow.defaultValue;
        case Kind::boolean: return inValue.is_boolean() && (inValue.get<bool>() ? "true" : "false") == inRow.defaultValue;
        case Kind::number_integer:
            return inValue.is_number_integer() && std::to_string(inValue.get<std::int64_t>()) == inRow.defaultValue;
        case Kind::number_float:
            // Whole numbers are accepted here too, since a float parameter may be written as 1 or
            // 1.0. The tolerance absorbs rounding in the conversion from text.
            return inValue.is_number() && std::fabs(inValue.get<double>() - std::stod(inRow.defaultValue)) < 1e-12;
        default: return false;
    }
}

}  // namespace

// Builds the time from local calendar fields, so it is a wall-clock value to be compared with
// other qvDateTime values and not with a Unix timestamp. It gives 0 when the conversion to local
// time fails.
std::int64_t rkKeaServerDelegate::nowMilliseconds() const {
    if (itsClock) return static_cast<std::int64_t>(itsClock().getSeconds()) * 1000;
    timespec theNow{};
    ::clock_gettime(CLOCK_REALTIME, &theNow);
    std::tm theLocal{};
    if (!::localtime_r(&theNow.tv_sec, &theLocal)) return 0;
    // tm counts months from 0 and years from 1900, hence the two corrections: tm_mon 0 and tm_year
    // 124 become month 1 of 2024. A leap second, reported as 60, is held at 59.
    const std::uint32_t theSeconds = qvDateTime::makeTime(
        static_cast<unsigned>(theLocal.tm_mday), static_cast<unsigned>(theLocal.tm_mon + 1),
        static_cast<unsigned>(theLocal.tm_year + 1900), static_cast<unsigned>(theLocal.tm_hour),
        static_cast<unsigned>(theLocal.tm_min), static_cast<unsigned>(std::min(theLocal.tm_sec, 59)));
    // Widened before the multiplication, because seconds times 1000 would overflow 32 bits. With
    // theSeconds 5 and 250000000 nanoseconds the result is 5250.
    return static_cast<std::int64_t>(theSeconds) * 1000 + theNow.tv_nsec / 1000000;
}

// ---- refresh ------------------------------------------------------------------------------

bool rkKeaServerDelegate::hasHashCommand() {
    // refreshConfig already holds this mutex when it calls here, so the mutex has to be one that
    // the same thread can take again.
    qvStMutex theLock(&itsDelegateMutex);
    // The DHCPv4 command list decides for both families, and the answer is kept for the life of
    // the delegate.
    if (!itsHasHashCommand) itsHasHashCommand = supportsCommand(kConfigHashGet, 4);
    return *itsHasHashCommand;
}

// Brings the family's cache up to date. It returns early when the cache is known to be current;
// otherwise it fetches the whole document, reloads the cache if the hash moved or nothing was
// loaded, and then brings the other high-availability members into line.
void rkKeaServerDelegate::refreshConfig(int inFamily, bool inForChange) {
    qvStMutex theLock(&itsDelegateMutex);
    const bool theHashCommand = hasHashCommand();
    // Taken before the request, so the cache's age counts from before the fetch and a slow reply
    // cannot make it look younger than it is.
    const std::int64_t theNowMilliseconds = nowMilliseconds();
    const qvDateTime theNow(static_cast<std::uint32_t>(theNowMilliseconds / 1000));
    rkKeaConfig& theConfig = getConfig(inFamily);
    if (theConfig.itsLoaded) {
        // With the hash command the age plays no part: Kea is asked each time, which is also good
        // enough for a change. An empty hash proves nothing and leads to a full fetch. Without the
        // command, a read accepts a cache fetched at second 1000 up to second 1060 and fetches
        // again at 1061.
        if (theHashCommand) {
            const std::string theHash = keaConfigHash(inFamily);
            if (!theHash.empty() && theHash == theConfig.itsConfigHash) return;
        } else if (!inForChange && !theConfig.itsFetchTime.isEmpty() &&
                   theNow.getSeconds() < theConfig.itsFetchTime.getSeconds() + 61) {
            return;
        }
    }
    json theFetched = sendCommand(kConfigGet, inFamily, json());
    rkKeaConfig::checkRootNode(theFetched);
    theConfig.itsFetchTime = theNow;
    // Only a new hash moves the change stamp. A cache that was dropped while Kea's configuration
    // stayed the same is loaded again below without a new stamp.
    if (storeConfigHash(theFetched, inFamily)) {
        theConfig.stampChange(theNowMilliseconds);
        theConfig.itsLoaded = false;
    }
    if (!theConfig.itsLoaded) {
        theConfig.setConfig(theFetched);
        theConfig.itsLoaded = true;
        // Needs the configuration set just above, and must come before syncHAMembers, which relies
        // on the roles and peers it stores.
        loadHASetup(inFamily);
    }
    // Runs after every completed fetch, even when the primary's own configuration is unchanged, so
    // a member that drifted or was away is caught up here.
    syncHAMembers(theFetched, inFamily);
}

// Loads DHCPv4 first and DHCPv6 only when the server record manages it. The mutex is taken per
// family, so other work can get in between the two loads.
void rkKeaServerDelegate::loadConfiguration() {
    for (const int theFamily : {4, 6}) {
        if (theFamily == 6 && !managesIPv6()) break;
        qvStMutex theLock(&itsDelegateMutex);
        refreshConfig(theFamily);
        buildServerPropertiesInfo();
        buildScopePropertiesInfo();
    }
}

std::string rkKeaServerDelegate::documentHash(const json& inFetched) {
    if (inFetched.is_object() && inFetched.contains("hash")) return inFetched.at("hash").get<std::string>();
    // nlohmann's default object type keeps its keys sorted, so equal documents give equal text and
    // the same digest whatever order the members arrived in. Array order still counts.
    return qv::crypto::md5Hex(inFetched.dump());
}

// refreshConfig and checkUnchangedSince both take an empty result as "not known" and go on to
// fetch the document.
std::string rkKeaServerDelegate::keaConfigHash(int inFamily) {
    const json theAnswer = sendCommand(kConfigHashGet, inFamily, json());
    if (theAnswer.is_object() && theAnswer.contains("hash")) return theAnswer.at("hash").get<std::string>();
    return std::string();
}

// Returns whether the fetched document counts as a change, and remembers its hash if so. While no
// hash is stored the answer is true, so the first fetch is loaded and stamped.
bool rkKeaServerDelegate::storeConfigHash(const json& inFetched, int inFamily) {
    const std::string theHash = documentHash(inFetched);
    rkKeaConfig& theConfig = getConfig(inFamily);
    if (!theConfig.itsConfigHash.empty() && theHash == theConfig.itsConfigHash) return false;
    theConfig.itsConfigHash = theHash;
    return true;
}

// A digest that is equal for two members whose configurations differ only in ways that do not
// matter: the "hash" member, the keys each member owns, and global parameters one of them writes
// out at their default while the other omits them. Only members directly under the root are
// compared with defaults, not values inside subnets or pools. It is not interchangeable with
// documentHash.
std::string rkKeaServerDelegate::comparableConfigHash(const json& inDocument, int inFamily) {
    const char* theRoot = rootName(inFamily);
    const bool theHasRoot = inDocument.is_object() && inDocument.contains(theRoot) && inDocument.at(theRoot).is_object();
    if (!theHasRoot) QV_ASSERT_TEXT("config.contains(root) && config[root].type() == nl::json::value_t::object");
    json theCopy = inDocument;
    if (theCopy.is_object()) theCopy.erase("hash");
    if (theHasRoot) {
        json& theObject = theCopy.at(theRoot);
        for (const char* theKey : kMemberOwnKeys) theObject.erase(theKey);
        for (const rkKeaGlobalParameter& theRow : inFamily == 6 ? kKeaDhcp6GlobalParameters : kKeaDhcp4GlobalParameters) {
            const auto theMember = theObject.find(theRow.name);
            if (theMember != theObject.end() && equalsDefault(*theMember, theRow)) theObject.erase(theMember);
        }
    }
    return qv::crypto::md5Hex(theCopy.dump());
}

// ---- high availability ---------------------------------------------------------------------

std::string rkKeaServerDelegate::agentURL(const std::string& inURL, const std::string& inPort) {
    // Rebuilt from its parts: replacing the first occurrence of the old port's digits would
    // also rewrite a host that holds them.
    std::string theScheme;
    // The views below point into inURL; the parts are copied into strings before the result is put
    // together.
    std::string_view theRest(inURL);
    if (const std::size_t theMark = theRest.find("://"); theMark != std::string_view::npos) {
        theScheme = std::string(theRest.substr(0, theMark + 3));
        theRest.remove_prefix(theMark + 3);
    }
    const std::size_t theSlash = theRest.find('/');
    const std::string_view theAuthority = theRest.substr(0, theSlash);
    const std::string thePath = theSlash == std::string_view::npos ? std::string() : std::string(theRest.substr(theSlash));
    std::string_view theHost = theAuthority;
    // A bracketed IPv6 literal holds colons of its own, so the host ends at the closing bracket
    // rather than at the first colon. Without a closing bracket the whole authority is kept as the
    // host.
    if (!theAuthority.empty() && theAuthority.front() == '[') {
        const std::size_t theClose = theAuthority.find(']');
        theHost = theAuthority.substr(0, theClose == std::string_view::npos ? theAuthority.size() : theClose + 1);
    } else if (const std::size_t theColon = theAuthority.find(':'); theColon != std::string_view::npos) {
        theHost = theAuthority.substr(0, theColon);
    }
    // The port is added even where the URL had none. With port 8000, "ha8001:8001/x" becomes
    // "ha8001:8000/x": the digits in the host name stay.
    return theScheme + std::string(theHost) + ":" + inPort + thePath;
}

// Turns the high-availability part of the cached configuration into the state that the commit and
// replication methods consult: roles, peers and whether changes are copied.
void rkKeaServerDelegate::loadHASetup(int inFamily) {
    qvStMutex theLock(&itsDelegateMutex);
    const rkKeaHAConfig theSetup = getConfig(inFamily).getHighAvailability();
    rkKeaHAState& theState = getHAState(inFamily);
    // No high availability configured. The first peer stays because it is how the delegate reaches
    // its own agent; with both flags cleared, checkNotSecondary lets changes through.
    if (theSetup.itsMode == 0) {
        if (theState.peerCount() > 1) theState.keepFirstPeerOnly();
        theState.setLocalIsPrimary(false);
        theState.setReplicateConfig(false);
        return;
    }
    theState.setMode(theSetup.itsMode);
    // Members that share a configuration database are not replicated to, whatever the preference
    // says; it is read only for the others and counts as on when unset.
    bool theReplicate = !theSetup.itsUsesConfigDatabase;
    if (theReplicate) theReplicate = preferenceFlag("keaReplicateConfig", true);
    theState.setLocalIsPrimary(theSetup.itsThisServerIsPrimary);
    theState.setReplicateConfig(theReplicate);
    const std::string thePort = preference("keaControlAgentPort", "8000");
    std::vector<rkKeaHAPeer> thePeers = theSetup.itsPeers;
    // The configured URLs carry the peers' own port, while every command here goes to a Control
    // Agent, so the port is exchanged before the peers are stored.
    for (rkKeaHAPeer& thePeer : thePeers) thePeer.itsURL = agentURL(thePeer.itsURL, thePort);
    theState.setPeers(std::move(thePeers));
    // Comes after setPeers, since it asks each stored peer for its state.
    updatePeerStates(theState, inFamily);
}

void rkKeaServerDelegate::syncHAMembers(const json& inFetched, int inFamily) {
    rkKeaHAState& theState = getHAState(inFamily);
    if (!isReplicatingPrimary(theState)) return;
    const std::string theHash = comparableConfigHash(inFetched, inFamily);
    // A copy, because updatePeerState in the loop can reorder the peers held in the state.
    const std::vector<rkKeaHAPeer> thePeers = theState.getPeers();
    for (const rkKeaHAPeer& thePeer : thePeers) {
        // The first peer is the delegate's own server, the source of inFetched.
        if (thePeer == thePeers.front()) continue;
        try {
            pushConfigToMember(thePeer, inFetched, theHash, inFamily);
        } catch (const qvException& theError) {
            logText(4, fmt::format("Unable to sync member \"{}\" in HA configuration: \"{}\"", thePeer.itsName,
                                   theError.what()));
        }
        updatePeerState(thePeer, theState, inFamily);
    }
}

// Makes one member match the primary's document, writing only if the comparable hashes differ.
// Errors are thrown to the caller, which decides how a failed member is recorded.
void rkKeaServerDelegate::pushConfigToMember(const rkKeaHAPeer& inPeer, const json& inDocument,
                                             const std::string& inPrimaryHash, int inFamily) {
    const json theMember = sendControlAgentCommand(inPeer.itsURL, inPeer.itsBasicAuthUser, inPeer.itsBasicAuthPassword,
                                                   kConfigGet, inFamily, json());
    rkKeaConfig::checkRootNode(theMember);
    // A member that differs only in, say, its "server-tag" has the same comparable hash and is
    // left alone, which avoids a reconfiguration on every refresh.
    if (comparableConfigHash(theMember, inFamily) == inPrimaryHash) return;
    json theConfig = inDocument;
    theConfig.erase("hash");
    const char* theRoot = rootName(inFamily);
    if (theConfig.contains(theRoot) && theMember.contains(theRoot) && theConfig.at(theRoot).is_object() &&
        theMember.at(theRoot).is_object()) {
        // The member keeps its own value for these keys where both documents hold one, so the
        // primary's interfaces, for instance, do not replace the member's.
        for (const char* theKey : kMemberOwnKeys) {
            if (theConfig.at(theRoot).contains(theKey) && theMember.at(theRoot).contains(theKey))
                theConfig.at(theRoot)[theKey] = theMember.at(theRoot).at(theKey);
        }
    }
    sendControlAgentCommand(inPeer.itsURL, inPeer.itsBasicAuthUser, inPeer.itsBasicAuthPassword, kConfigSet, inFamily,
                            theConfig);
    // Set changes the running configuration and write saves what is running, so the order matters:
    // the other way round would save the old one.
    sendControlAgentCommand(inPeer.itsURL, inPeer.itsBasicAuthUser, inPeer.itsBasicAuthPassword, kConfigWrite, inFamily,
                            json());
}

// A peer that cannot be reached, or whose answer has no "state", is reported as unknown instead of
// failing the caller, so one dead peer does not stop a refresh.
std::int32_t rkKeaServerDelegate::getPeerState(const rkKeaHAPeer& inPeer, int inFamily) {
    try {
        const json theAnswer = sendControlAgentCommand(inPeer.itsURL, inPeer.itsBasicAuthUser,
                                                       inPeer.itsBasicAuthPassword, kHAHeartbeat, inFamily, json());
        if (!theAnswer.is_object() || !theAnswer.contains("state")) return kHAStateUnknown;
        return keaHAStateCode(theAnswer.at("state").get<std::string>());
    } catch (const qvException& theError) {
        logText(4, fmt::format("Get peer state failed, member \"{}\". Error: {}", inPeer.itsName, theError.what()));
        return kHAStateUnknown;
    }
}

void rkKeaServerDelegate::updatePeerState(const rkKeaHAPeer& inPeer, rkKeaHAState& ioState, int inFamily) {
    try {
        const std::int32_t theState = getPeerState(inPeer, inFamily);
        ioState.setPeerState(inPeer.itsName, inPeer.itsURL, theState);
        // inPeer still carries the state from before the query, so the new one is put on a copy
        // for the role test below.
        rkKeaHAPeer theUpdated = inPeer;
        theUpdated.setState(theState);
        const std::vector<rkKeaHAPeer> thePeers = ioState.getPeers();
        const bool theFirst = !thePeers.empty() && thePeers.front().itsName == inPeer.itsName &&
                              thePeers.front().itsURL == inPeer.itsURL;
        // Sorting is needed only when the local server is the primary and a serving primary stands
        // somewhere other than first, since the replication loops take the first peer for the
        // delegate's own server.
        if (ioState.isLocalPrimary() && theUpdated.isPrimary() && theUpdated.isServing() && !theFirst)
            ioState.sortPeersByRole();
    } catch (const qvException& theError) {
        logText(5, fmt::format("Get state of Kea peer \"{}\" failed: {}", inPeer.itsName, theError.what()));
    }
}

void rkKeaServerDelegate::updatePeerStates(rkKeaHAState& ioState, int inFamily) {
    qvStMutex theLock(&itsDelegateMutex);
    // Heartbeats are sent to peers' agents, so nothing is asked when the delegate itself works
    // over the control socket or has no partner.
    if (!ioState.hasMultiplePeers() || itsTransport != kKeaTransportAgent) return;
    for (const rkKeaHAPeer& thePeer : ioState.getPeers()) updatePeerState(thePeer, ioState, inFamily);
}

// ---- commit ---------------------------------------------------------------------------------

void rkKeaServerDelegate::checkNotSecondary(int inFamily) {
    qvStMutex theLock(&itsDelegateMutex);
    const rkKeaHAState& theState = getHAState(inFamily);
    if (theState.replicateConfig() && itsTransport == kKeaTransportAgent && theState.hasMultiplePeers() &&
        !theState.isLocalPrimary())
        throw qv::ex::Exception<261>(fmt::format(
            "This operation is not possible because the server \"{}\" is a secondary server in a failover "
            "relationship. Any changes made directly to the secondary server would be overwritten when changes made "
            "to the primary are replicated.",
            itsServerInfo.itsName));
}

// Sends the edited cache to Kea. The document is read after the invalidation, so
// invalidateConfigCache must leave its contents in place.
void rkKeaServerDelegate::commitConfig(int inFamily) {
    qvStMutex theLock(&itsDelegateMutex);
    // A copy, since configSet can replace itsConfigHash during the write while the check still
    // needs the hash the edit started from.
    const std::string theBase = getConfig(inFamily).itsConfigHash;
    invalidateConfigCache(inFamily);
    writeConfig(getConfig(inFamily).toJson(), theBase);
}

void rkKeaServerDelegate::writeConfig(const json& inConfig, const std::string& inBaseHash) {
    qvStMutex theLock(&itsDelegateMutex);
    rkKeaConfig::checkRootNode(inConfig);
    // A document from which no family can be told is handled as DHCPv4.
    const int theFamily = rkKeaConfig::detectFamily(inConfig).value_or(4);
    // Tested first, so a configuration Kea rejects is refused before any server is changed. The
    // comparison with the base follows the test to keep the gap before the set short.
    configTest(inConfig, theFamily);
    checkUnchangedSince(inBaseHash, theFamily);
    rkKeaHAState& theState = getHAState(theFamily);
    if (isReplicatingPrimary(theState))
        writeConfigToHAMembers(inConfig, theState, theFamily);
    else
        writeConfigLocally(inConfig, theFamily);
}

// Kea sets a whole configuration unconditionally: whatever reached it since the edit's base was
// read (an administrator's subnet added at the agent, another program's change) would go
// without a word. So the last look comes right before the set, and a base that moved refuses
// the write; the cache then holds what Kea holds, under a new stamp. A base written by this
// same operation without a hash from Kea (empty) has nothing to compare with. The base is the
// hash of a fetched document, so a differing "config-hash-get" is confirmed by a fetch before
// anything is refused.
void rkKeaServerDelegate::checkUnchangedSince(const std::string& inBaseHash, int inFamily) {
    if (inBaseHash.empty()) return;
    if (hasHashCommand() && keaConfigHash(inFamily) == inBaseHash) return;
    if (documentHash(sendCommand(kConfigGet, inFamily, json())) == inBaseHash) return;
    // Dropped before the refresh so that the refused edit is replaced by what Kea holds now; the
    // caller has to start again from that.
    invalidateConfigCache(inFamily);
    refreshConfig(inFamily);
    throw qvException(5393, "The server contains a newer version of server options.");
}

void rkKeaServerDelegate::configTest(const json& inConfig, int inFamily) {
    try {
        sendCommand(kConfigTest, inFamily, inConfig);
    } catch (const qvException& theError) {
        failConfigUpdate(inFamily, theError.what());
    }
}

void rkKeaServerDelegate::configSet(const json& inConfig, int inFamily) {
    if (inConfig.is_object() && inConfig.contains("hash")) QV_ASSERT_TEXT("!inJsonConfig.contains(kea::tags::hash)");
    const json theAnswer = sendCommand(kConfigSet, inFamily, inConfig);
    // Keeps the stored hash in step with the configuration just set. When the answer has none, the
    // stored hash stays that of the base, and a later fetch of the new configuration counts as a
    // change.
    if (theAnswer.is_object() && theAnswer.contains("hash") && theAnswer.at("hash").is_string())
        getConfig(inFamily).itsConfigHash = theAnswer.at("hash").get<std::string>();
}

void rkKeaServerDelegate::configWrite(int inFamily, const std::string& inPath) {
    // Without a filename Kea writes to the configuration file it was started with.
    sendCommand(kConfigWrite, inFamily, inPath.empty() ? json() : json{{"filename", inPath}});
}

// The two steps fail differently. A refused set means nothing changed and is thrown; a failed
// write comes after the new configuration is already running, so it is only logged, and the change
// lasts until Kea restarts.
void rkKeaServerDelegate::writeConfigLocally(const json& inConfig, int inFamily) {
    try {
        configSet(inConfig, inFamily);
    } catch (const qvException& theError) {
        failConfigUpdate(inFamily, theError.what());
    }
    try {
        configWrite(inFamily, std::string());
    } catch (const qvException& theError) {
        logText(0, fmt::format("Unable to persist the configuration due to an error: {}.", theError.what()));
    }
}

// Updates the delegate's own server first, then the rest. If the first set fails, failConfigUpdate
// throws and no other member has been touched, so a refused configuration does not spread.
void rkKeaServerDelegate::writeConfigToHAMembers(const json& inConfig, rkKeaHAState& ioState, int inFamily) {
    const std::string theHash = comparableConfigHash(inConfig, inFamily);
    const std::vector<rkKeaHAPeer> thePeers = ioState.getPeers();
    for (std::size_t theIndex = 0; theIndex < thePeers.size(); ++theIndex) {
        const rkKeaHAPeer& thePeer = thePeers[theIndex];
        if (theIndex == 0) {
            try {
                configSet(inConfig, inFamily);
            } catch (const qvException& theError) {
                failConfigUpdate(inFamily, theError.what());
            }
            try {
                // As with a local write, failing to save does not undo the set: it is logged and
                // the other members are still updated.
                sendControlAgentCommand(thePeer.itsURL, thePeer.itsBasicAuthUser, thePeer.itsBasicAuthPassword,
                                        kConfigWrite, inFamily, json());
            } catch (const qvException& theError) {
                logText(0, fmt::format("Unable to persist the configuration on peer ({}) due to an error: {}.",
                                       thePeer.itsName, theError.what()));
            }
            continue;
        }
        try {
            pushConfigToMember(thePeer, inConfig, theHash, inFamily);
        } catch (const qvException& theError) {
            // Marked unknown because the member may now hold an older configuration. A later
            // refreshConfig that fetches compares it again through syncHAMembers and repeats the
            // push.
            ioState.setPeerState(thePeer.itsName, thePeer.itsURL, kHAStateUnknown);
            logText(4, fmt::format("Unable to update member \"{}\" in HA configuration, due to an error: {}.",
                                   thePeer.itsName, theError.what()));
        }
    }
}

// Leaves the cache holding Kea's configuration instead of the rejected edit, then throws 5376. If
// the refresh itself fails, that error goes out in its place.
void rkKeaServerDelegate::failConfigUpdate(int inFamily, const std::string& inText) {
    invalidateConfigCache(inFamily);
    refreshConfig(inFamily);
    throw qv::ex::Exception<5376>(fmt::format("Unable to update the configuration due to an error: {}", inText));
}

// The lock covers the edit and its commit together, so no other thread sees or commits the
// half-made state. The exception is rethrown unchanged, whatever its type.
void rkKeaServerDelegate::dropCacheOnFailure(int inFamily, const std::function<void()>& inChange) {
    qvStMutex theLock(&itsDelegateMutex);
    try {
        inChange();
    } catch (...) {
        invalidateConfigCache(inFamily);
        throw;
    }
}

// ---- subnet commands ------------------------------------------------------------------------

void rkKeaServerDelegate::pushSubnet(const qvIPv6& inScopeAddress, bool inTest, bool inAdd) {
    const int theFamily = familyOf(inScopeAddress);
    const std::int32_t theCommand = theFamily == 4 ? (inAdd ? kSubnet4Add : kSubnet4Update)
                                                   : (inAdd ? kSubnet6Add : kSubnet6Update);
    qvStMutex theLock(&itsDelegateMutex);
    rkKeaConfig& theConfig = getConfig(theFamily);
    // Tests the entire cached configuration, which shows conflicts between this subnet and the
    // rest before anything is sent.
    if (inTest) configTest(theConfig.toJson(), theFamily);
    json theEntry = theConfig.getSubnetJson(inScopeAddress);
    if (!theEntry.is_object()) throw qv::ex::Exception<261>("The subnet entry is not an object.");
    // theEntry is a copy, so the reservations are left out of the command only and stay in the
    // cache.
    theEntry.erase("reservations");
    if (theEntry.contains("disabledScope")) QV_ASSERT_TEXT("!updatedSubnet.contains(\"disabledScope\")");
    sendReplicatedCommand(theCommand, theFamily, json{{theFamily == 4 ? "subnet4" : "subnet6", json::array({theEntry})}});
}

rkKeaServerDelegate::json rkKeaServerDelegate::sendReplicatedCommand(std::int32_t inCommand, int inFamily,
                                                                     const json& inArguments) {
    // The delegate's own server goes first; if it refuses, the exception leaves here before any
    // peer has received the command.
    json theResult = sendCommand(inCommand, inFamily, inArguments);
    const rkKeaHAState& theState = getHAState(inFamily);
    if (!isReplicatingPrimary(theState)) return theResult;
    const std::vector<rkKeaHAPeer> thePeers = theState.getPeers();
    for (const rkKeaHAPeer& thePeer : thePeers) {
        if (thePeer == thePeers.front()) continue;
        // The command and the write share one try, so a peer that did not take the command is not
        // asked to save. Only a failure to forward is tolerated; any other error goes to the
        // caller and ends the loop.
        try {
            sendControlAgentCommand(thePeer.itsURL, thePeer.itsBasicAuthUser, thePeer.itsBasicAuthPassword, inCommand,
                                    inFamily, inArguments);
            sendControlAgentCommand(thePeer.itsURL, thePeer.itsBasicAuthUser, thePeer.itsBasicAuthPassword,
                                    kConfigWrite, inFamily, json());
        } catch (const kea::control::ex::UnableToForward& theError) {
            logText(0, fmt::format("Failed to replicate command to \"{}\" at \"{}\": {}.", thePeer.itsName,
                                   thePeer.itsURL, theError.what()));
        }
    }
    return theResult;
}

// What a server does with its scopes when the relationship ends: action 1 disables them, action 2
// removes them, any other value leaves them.
void rkKeaServerDelegate::leaveHARelationship(int inAction, int inFamily) {
    qvStMutex theLock(&itsDelegateMutex);
    // The primary keeps its scopes. This has to run while the state still holds the roles: once
    // loadHASetup finds no relationship it clears the primary flag, and a former primary would no
    // longer be spared.
    if (getHAState(inFamily).isLocalPrimary()) return;
    rkKeaConfig& theConfig = getConfig(inFamily);
    if (inAction == 1) {
        std::vector<qvIPv6> theAddresses;
        for (const rkScope& theScope : theConfig.getAllScopes()) theAddresses.push_back(theScope.itsAddress);
        // The addresses are gathered first and passed in one call, so the scope list is not being
        // walked while the scopes change.
        if (!theAddresses.empty()) enableScopes(theAddresses, false);
    } else if (inAction == 2) {
        // Edits the cached configuration; no commit follows in this method.
        theConfig.removeAllSubnets();
    }
}
