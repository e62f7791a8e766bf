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

#include <cmath>

namespace {

using json = nlohmann::json;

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

const char* rootName(int inFamily) { return inFamily == 6 ? "Dhcp6" : "Dhcp4"; }

bool equalsDefault(const json& inValue, const rkKeaGlobalParameter& inRow) {
    using Kind = json::value_t;
    switch (inRow.kind) {
        case Kind::string: return inValue.is_string() && inValue.get<std::string>() == inRow.defaultValue;
        case Kind::boolean: return inValue.is_boolean() && (inValue.get<bool>() ? "true" : "false") == inRow.defaultValue;
        case Kind::number_integer:
            return inValue.is_number_integer() && std::to_string(inValue.get<std::int64_t>()) == inRow.defaultValue;
        case Kind::number_float:
            return inValue.is_number() && std::fabs(inValue.get<double>() - std::stod(inRow.defaultValue)) < 1e-12;
        default: return false;
    }
}

}  // namespace

qvDateTime rkKeaServerDelegate::now() const {
    if (itsClock) return itsClock();
    return qvDateTime(true, false);
}

// ---- refresh ------------------------------------------------------------------------------

void rkKeaServerDelegate::refreshConfig(int inFamily) {
    qvStMutex theLock(&itsDelegateMutex);
    if (!itsHasHashCommand) itsHasHashCommand = supportsCommand(kConfigHashGet, 4);
    const qvDateTime theNow = now();
    rkKeaConfig& theConfig = getConfig(inFamily);
    if (theConfig.itsLoaded) {
        if (*itsHasHashCommand) {
            const json theAnswer = sendCommand(kConfigHashGet, inFamily, json());
            if (theAnswer.is_object() && theAnswer.contains("hash") &&
                theAnswer.at("hash").get<std::string>() == theConfig.itsConfigHash)
                return;
        } else if (!theConfig.itsFetchTime.isEmpty() &&
                   theNow.getSeconds() < theConfig.itsFetchTime.getSeconds() + 61) {
            return;
        }
    }
    json theFetched = sendCommand(kConfigGet, inFamily, json());
    rkKeaConfig::checkRootNode(theFetched);
    theConfig.itsFetchTime = theNow;
    if (storeConfigHash(theFetched, inFamily)) {
        theConfig.itsChangeDate = theNow.getDate();
        theConfig.itsChangeHour = static_cast<std::uint8_t>(theNow.getSeconds() / 3600 % 24);
        theConfig.itsChangeMinute = static_cast<std::uint8_t>(theNow.getSeconds() / 60 % 60);
        theConfig.itsChangeSecond = static_cast<std::uint8_t>(theNow.getSeconds() % 60);
        theConfig.itsLoaded = false;
    }
    if (!theConfig.itsLoaded) {
        theConfig.setConfig(theFetched);
        theConfig.itsLoaded = true;
        loadHASetup(inFamily);
    }
    syncHAMembers(theFetched, inFamily);
}

void rkKeaServerDelegate::loadConfiguration() {
    for (const int theFamily : {4, 6}) {
        if (theFamily == 6 && !managesIPv6()) break;
        qvStMutex theLock(&itsDelegateMutex);
        refreshConfig(theFamily);
        buildServerPropertiesInfo();
        buildScopePropertiesInfo();
    }
}

bool rkKeaServerDelegate::storeConfigHash(const json& inFetched, int inFamily) {
    std::string theHash;
    if (inFetched.is_object() && inFetched.contains("hash"))
        theHash = inFetched.at("hash").get<std::string>();
    else
        theHash = qv::crypto::md5Hex(inFetched.dump());
    rkKeaConfig& theConfig = getConfig(inFamily);
    if (!theConfig.itsConfigHash.empty() && theHash == theConfig.itsConfigHash) return false;
    theConfig.itsConfigHash = theHash;
    return true;
}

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
    std::string_view theRest(inURL);
    if (const std::size_t theMark = theRest.find("://"); theMark != std::string_view::npos) {
        theScheme = std::string(theRest.substr(0, theMark + 3));
        theRest.remove_prefix(theMark + 3);
    }
    const std::size_t theSlash = theRest.find('/');
    const std::string_view theAuthority = theRest.substr(0, theSlash);
    const std::string thePath = theSlash == std::string_view::npos ? std::string() : std::string(theRest.substr(theSlash));
    std::string_view theHost = theAuthority;
    if (!theAuthority.empty() && theAuthority.front() == '[') {
        const std::size_t theClose = theAuthority.find(']');
        theHost = theAuthority.substr(0, theClose == std::string_view::npos ? theAuthority.size() : theClose + 1);
    } else if (const std::size_t theColon = theAuthority.find(':'); theColon != std::string_view::npos) {
        theHost = theAuthority.substr(0, theColon);
    }
    return theScheme + std::string(theHost) + ":" + inPort + thePath;
}

void rkKeaServerDelegate::loadHASetup(int inFamily) {
    qvStMutex theLock(&itsDelegateMutex);
    const rkKeaHAConfig theSetup = getConfig(inFamily).getHighAvailability();
    rkKeaHAState& theState = getHAState(inFamily);
    if (theSetup.itsMode == 0) {
        if (theState.peerCount() > 1) theState.keepFirstPeerOnly();
        theState.setLocalIsPrimary(false);
        theState.setReplicateConfig(false);
        return;
    }
    theState.setMode(theSetup.itsMode);
    bool theReplicate = !theSetup.itsUsesConfigDatabase;
    if (theReplicate) theReplicate = preferenceFlag("keaReplicateConfig", true);
    theState.setLocalIsPrimary(theSetup.itsThisServerIsPrimary);
    theState.setReplicateConfig(theReplicate);
    const std::string thePort = preference("keaControlAgentPort", "8000");
    std::vector<rkKeaHAPeer> thePeers = theSetup.itsPeers;
    for (rkKeaHAPeer& thePeer : thePeers) thePeer.itsURL = agentURL(thePeer.itsURL, thePort);
    theState.setPeers(std::move(thePeers));
    updatePeerStates(theState, inFamily);
}

void rkKeaServerDelegate::syncHAMembers(const json& inFetched, int inFamily) {
    rkKeaHAState& theState = getHAState(inFamily);
    if (!isReplicatingPrimary(theState)) return;
    const std::string theHash = comparableConfigHash(inFetched, inFamily);
    const std::vector<rkKeaHAPeer> thePeers = theState.getPeers();
    for (const rkKeaHAPeer& thePeer : thePeers) {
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

void rkKeaServerDelegate::pushConfigToMember(const rkKeaHAPeer& inPeer, const json& inDocument,
                                             const std::string& inPrimaryHash, int inFamily) {
    const json theMember = sendControlAgentCommand(inPeer.itsURL, inPeer.itsBasicAuthUser, inPeer.itsBasicAuthPassword,
                                                   kConfigGet, inFamily, json());
    rkKeaConfig::checkRootNode(theMember);
    if (comparableConfigHash(theMember, inFamily) == inPrimaryHash) return;
    json theConfig = inDocument;
    theConfig.erase("hash");
    const char* theRoot = rootName(inFamily);
    if (theConfig.contains(theRoot) && theMember.contains(theRoot) && theConfig.at(theRoot).is_object() &&
        theMember.at(theRoot).is_object()) {
        for (const char* theKey : kMemberOwnKeys) {
            if (theConfig.at(theRoot).contains(theKey) && theMember.at(theRoot).contains(theKey))
                theConfig.at(theRoot)[theKey] = theMember.at(theRoot).at(theKey);
        }
    }
    sendControlAgentCommand(inPeer.itsURL, inPeer.itsBasicAuthUser, inPeer.itsBasicAuthPassword, kConfigSet, inFamily,
                            theConfig);
    sendControlAgentCommand(inPeer.itsURL, inPeer.itsBasicAuthUser, inPeer.itsBasicAuthPassword, kConfigWrite, inFamily,
                            json());
}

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
        rkKeaHAPeer theUpdated = inPeer;
        theUpdated.setState(theState);
        const std::vector<rkKeaHAPeer> thePeers = ioState.getPeers();
        const bool theFirst = !thePeers.empty() && thePeers.front().itsName == inPeer.itsName &&
                              thePeers.front().itsURL == inPeer.itsURL;
        if (ioState.isLocalPrimary() && theUpdated.isPrimary() && theUpdated.isServing() && !theFirst)
            ioState.sortPeersByRole();
    } catch (const qvException& theError) {
        logText(5, fmt::format("Get state of Kea peer \"{}\" failed: {}", inPeer.itsName, theError.what()));
    }
}

void rkKeaServerDelegate::updatePeerStates(rkKeaHAState& ioState, int inFamily) {
    qvStMutex theLock(&itsDelegateMutex);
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

void rkKeaServerDelegate::commitConfig(int inFamily) {
    qvStMutex theLock(&itsDelegateMutex);
    invalidateConfigCache(inFamily);
    writeConfig(getConfig(inFamily).toJson());
}

void rkKeaServerDelegate::writeConfig(const json& inConfig) {
    qvStMutex theLock(&itsDelegateMutex);
    rkKeaConfig::checkRootNode(inConfig);
    const int theFamily = rkKeaConfig::detectFamily(inConfig).value_or(4);
    configTest(inConfig, theFamily);
    rkKeaHAState& theState = getHAState(theFamily);
    if (isReplicatingPrimary(theState))
        writeConfigToHAMembers(inConfig, theState, theFamily);
    else
        writeConfigLocally(inConfig, theFamily);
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
    if (theAnswer.is_object() && theAnswer.contains("hash") && theAnswer.at("hash").is_string())
        getConfig(inFamily).itsConfigHash = theAnswer.at("hash").get<std::string>();
}

void rkKeaServerDelegate::configWrite(int inFamily, const std::string& inPath) {
    sendCommand(kConfigWrite, inFamily, inPath.empty() ? json() : json{{"filename", inPath}});
}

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
            ioState.setPeerState(thePeer.itsName, thePeer.itsURL, kHAStateUnknown);
            logText(4, fmt::format("Unable to update member \"{}\" in HA configuration, due to an error: {}.",
                                   thePeer.itsName, theError.what()));
        }
    }
}

void rkKeaServerDelegate::failConfigUpdate(int inFamily, const std::string& inText) {
    invalidateConfigCache(inFamily);
    refreshConfig(inFamily);
    throw qv::ex::Exception<5376>(fmt::format("Unable to update the configuration due to an error: {}", inText));
}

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
    if (inTest) configTest(theConfig.toJson(), theFamily);
    json theEntry = theConfig.getSubnetJson(inScopeAddress);
    if (!theEntry.is_object()) throw qv::ex::Exception<261>("The subnet entry is not an object.");
    theEntry.erase("reservations");
    if (theEntry.contains("disabledScope")) QV_ASSERT_TEXT("!updatedSubnet.contains(\"disabledScope\")");
    sendReplicatedCommand(theCommand, theFamily, json{{theFamily == 4 ? "subnet4" : "subnet6", json::array({theEntry})}});
}

rkKeaServerDelegate::json rkKeaServerDelegate::sendReplicatedCommand(std::int32_t inCommand, int inFamily,
                                                                     const json& inArguments) {
    json theResult = sendCommand(inCommand, inFamily, inArguments);
    const rkKeaHAState& theState = getHAState(inFamily);
    if (!isReplicatingPrimary(theState)) return theResult;
    const std::vector<rkKeaHAPeer> thePeers = theState.getPeers();
    for (const rkKeaHAPeer& thePeer : thePeers) {
        if (thePeer == thePeers.front()) continue;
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

void rkKeaServerDelegate::leaveHARelationship(int inAction, int inFamily) {
    qvStMutex theLock(&itsDelegateMutex);
    if (getHAState(inFamily).isLocalPrimary()) return;
    rkKeaConfig& theConfig = getConfig(inFamily);
    if (inAction == 1) {
        std::vector<qvIPv6> theAddresses;
        for (const rkScope& theScope : theConfig.getAllScopes()) theAddresses.push_back(theScope.itsAddress);
        if (!theAddresses.empty()) enableScopes(theAddresses, false);
    } else if (inAction == 2) {
        theConfig.removeAllSubnets();
    }
}
