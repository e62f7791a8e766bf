// The Kea delegate's high-availability relationships: listed from each family's HA setup,
// created once every peer's agent answers, and removed with what the central server wants done
// with the scopes this server served.
#include "kea/rkKeaServerDelegate.h"

#include "foundation/qvException.h"
#include "kea/rkKeaControl.h"
#include "kea/rkKeaTables.h"
#include "runtime/qvMemMutex.h"

#include <fmt/format.h>

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

namespace {

using json = nlohmann::json;

constexpr std::int32_t kStatusGet = 14;
constexpr std::int32_t kHAModeHotStandby = 7;
constexpr std::int32_t kHAModeLoadBalancing = 11;

// The host of a peer's url as an address; a name takes its first resolved address, and a host
// that does not resolve gives the unset address.
qvIPv6 peerAddress(const std::string& inURL) {
    std::string theHost = inURL;
    if (const auto theScheme = theHost.find("://"); theScheme != std::string::npos) theHost.erase(0, theScheme + 3);
    theHost = theHost.substr(0, theHost.find('/'));
    if (!theHost.empty() && theHost.front() == '[') {
        theHost = theHost.substr(1, theHost.find(']') - 1);
    } else if (const auto theColon = theHost.rfind(':'); theColon != std::string::npos) {
        theHost.erase(theColon);
    }
    const qvIPv6 theAddress(theHost);
    if (theAddress.isSet() || theHost.empty()) return theAddress;
    addrinfo theHints{};
    theHints.ai_socktype = SOCK_STREAM;
    addrinfo* theResults = nullptr;
    if (getaddrinfo(theHost.c_str(), nullptr, &theHints, &theResults) != 0 || !theResults) return qvIPv6();
    char theText[NI_MAXHOST] = {};
    const int theError =
        getnameinfo(theResults->ai_addr, theResults->ai_addrlen, theText, sizeof theText, nullptr, 0, NI_NUMERICHOST);
    freeaddrinfo(theResults);
    return theError == 0 ? qvIPv6(std::string(theText)) : qvIPv6();
}

std::uint32_t relationshipState(std::int32_t inPeerState) {
    static const std::map<std::string, std::uint32_t> kStates = {
        {"load-balancing", 3}, {"hot-standby", 3},    {"backup", 3},
        {"passive-backup", 3}, {"ready", 3},          {"syncing", 3},
        {"waiting", 3},        {"in-maintenance", 4}, {"partner-down", 4},
        {"partner-in-maintenance", 4}, {"terminated", 4}};
    const auto theState = kStates.find(keaHAStateName(inPeerState));
    return theState == kStates.end() ? 0 : theState->second;
}

}  // namespace

// The listing reads the cache without asking Kea: a setup that never reached Kea must leave the
// cache at once, not at the next refresh. The HA state built from it goes too: its first peer,
// made from the setup, carries none of the credentials the delegate reaches its agent with.
void rkKeaServerDelegate::forgetUnwrittenSetup(int inFamily, const std::vector<rkKeaHAPeer>& inPeers,
                                               std::int32_t inMode) {
    rkKeaHAState& theState = getHAState(inFamily);
    theState.setPeers(inPeers);
    theState.setMode(inMode);
    invalidateConfigCache(inFamily);
    try {
        refreshConfig(inFamily);
    } catch (const std::exception&) {
        // Unreachable now: the cache stays invalid and the next operation fetches it.
        getConfig(inFamily).setConfig(json::object());
        invalidateConfigCache(inFamily);
    }
    loadHASetup(inFamily);
}

void rkKeaServerDelegate::appendFailoverRelationship(int inFamily, rkKeaHAState& ioState,
                                                     std::vector<rkFailoverRelationship>& outRelationships) {
    qvStMutex theLock(&itsDelegateMutex);
    rkKeaConfig& theConfig = getConfig(inFamily);
    rkKeaHAConfig theSetup = theConfig.getHighAvailability();
    if (theSetup.itsMode == 0) return;
    if (theSetup.itsMode != kHAModeHotStandby && theConfig.lacksHAClientClasses()) {
        // The classes are added below, which is a change: made to what Kea holds now.
        refreshConfig(inFamily, kForChange);
        theSetup = theConfig.getHighAvailability();
        if (theSetup.itsMode == 0) return;
    }
    updatePeerStates(ioState, inFamily);
    std::stable_sort(theSetup.itsPeers.begin(), theSetup.itsPeers.end(),
                     [](const rkKeaHAPeer& inA, const rkKeaHAPeer& inB) { return inA.itsRole < inB.itsRole; });
    rkFailoverRelationship theRelationship;
    theRelationship.itsName = theSetup.itsName;
    if (!theSetup.itsPeers.empty()) {
        theRelationship.itsPrimaryServer = theSetup.itsPeers[0].itsName;
        theRelationship.itsPrimaryAddress = peerAddress(theSetup.itsPeers[0].itsURL);
    }
    if (theSetup.itsPeers.size() > 1) {
        theRelationship.itsSecondaryServer = theSetup.itsPeers[1].itsName;
        theRelationship.itsSecondaryAddress = peerAddress(theSetup.itsPeers[1].itsURL);
    }
    theRelationship.itsMode = theSetup.itsMode == kHAModeHotStandby ? 1 : 0;
    theRelationship.itsServerType =
        theSetup.itsThisServerIsPrimary ? dhcpFailoverServerType_primaryServer : dhcpFailoverServerType_secondaryServer;
    theRelationship.itsExtraByte = static_cast<std::uint8_t>(inFamily);
    theRelationship.itsState = ioState.isEmpty() ? 0 : relationshipState(ioState.firstPeerState());
    dropCacheOnFailure(inFamily, [&] {
        if (theConfig.addHAClientClasses(theRelationship)) commitConfig(inFamily);
    });
    outRelationships.push_back(std::move(theRelationship));
}

void rkKeaServerDelegate::getFailoverRelationships(std::vector<rkFailoverRelationship>& outRelationships) {
    qvStMutex theLock(&itsDelegateMutex);
    appendFailoverRelationship(4, itsHAState4, outRelationships);
    appendFailoverRelationship(6, itsHAState6, outRelationships);
}

void rkKeaServerDelegate::createFailoverRelationship(const rkFailoverRelationship& inRelationship) {
    const int theFamily = inRelationship.itsExtraByte == 6 ? 6 : 4;
    checkNotSecondary(theFamily);
    kea::control::checkKeaEncoding(inRelationship.itsName, "create failover relationship");
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    rkKeaConfig& theConfig = getConfig(theFamily);
    const std::vector<rkKeaHAPeer> thePeersBefore = getHAState(theFamily).getPeers();
    const std::int32_t theModeBefore = getHAState(theFamily).mode();
    dropCacheOnFailure(theFamily, [&] {
        theConfig.createHARelationship(inRelationship, itsServerInfo.itsName);
        theConfig.addHAClientClasses(inRelationship);
        loadHASetup(theFamily);
    });
    // The hook will reach each peer without credentials (the setup holds none): so does the check.
    for (const rkKeaHAPeer& thePeer : getHAState(theFamily).getPeers()) {
        try {
            sendControlAgentCommand(thePeer.itsURL, std::string(), std::string(), kStatusGet, theFamily, json());
        } catch (const std::exception& theError) {
            forgetUnwrittenSetup(theFamily, thePeersBefore, theModeBefore);
            throw qv::ex::Exception<261>(
                fmt::format("Unable to create failover relationship on peer \"{}\", url: \"{}\" due to error: \"{}\"",
                            thePeer.itsName, thePeer.itsURL, theError.what()));
        }
    }
    try {
        commitConfig(theFamily);
    } catch (const std::exception& theError) {
        forgetUnwrittenSetup(theFamily, thePeersBefore, theModeBefore);
        throw qv::ex::Exception<261>(fmt::format("Unable to create failover relationship \"{}\" due to Kea DHCP error: \"{}\"",
                                                 inRelationship.itsName, theError.what()));
    }
    setHAMode(inRelationship.itsMode == 1 ? kHAModeHotStandby : kHAModeLoadBalancing, theFamily);
}

void rkKeaServerDelegate::removeFailoverRelationship(const std::string& inName, std::uint32_t inDisposition,
                                                     std::uint8_t inIPVersion) {
    const int theFamily = inIPVersion == 6 ? 6 : 4;
    checkNotSecondary(theFamily);
    qvStMutex theLock(&itsDelegateMutex);
    refreshConfig(theFamily, kForChange);
    rkKeaConfig& theConfig = getConfig(theFamily);
    dropCacheOnFailure(theFamily, [&] {
        leaveHARelationship(static_cast<int>(inDisposition), theFamily);
        rkFailoverRelationship theRelationship;
        theRelationship.itsName = inName;
        theConfig.removeHARelationship(theRelationship);
        theConfig.removeHAClientClasses(theRelationship);
        loadHASetup(theFamily);
        commitConfig(theFamily);
    });
    setHAMode(0, theFamily);
}
