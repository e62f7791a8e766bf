// Failover relationships: each is one failover peer declaration of dhcpd.conf, written from this
// server's side, and the scopes whose pools name it. Reading finds declarations by their exact
// name; creating, changing and removing them finds them in any letter case, as dhcpd does.

#include "isc/rkISCDHCPServerDelegate4.h"

#include "isc/qvISCDHCPParser.h"
#include "isc/rkISCTreeWalk.h"

#include "foundation/qvAddressExceptions.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

namespace {

using P = qvISCParser;

constexpr std::uint32_t kMaxSplit = 256;

void checkPeerAddress(const std::string& inAddress) {
    if (inAddress.empty()) return;
    const qvIPv6 theAddress(inAddress);
    if (theAddress.isSet() && theAddress.isIPv4()) return;
    // An IPv6 text or a list would be written bare into a statement that takes one IPv4 peer.
    if (theAddress.isSet() || inAddress.find(',') != std::string::npos ||
        inAddress.find_first_of(" \t\r\n;{}\"#") != std::string::npos)
        throw qvException(2049, "The failover address \"$v\" is not an IPv4 address or host name.", 'v',
                          qvStringUtils::escapeDoubleQuotes(inAddress));
    rkISCDHCPServerDelegateCommon::checkAddressOrHostList(inAddress);
}

}  // namespace

void rkISCDHCPServerDelegate4::checkFailoverPeerRecord(const rkFailoverPeer& inPeer) {
    (void)quoteTextValue(inPeer.itsName);
    checkPeerAddress(inPeer.itsAddress);
    checkPeerAddress(inPeer.itsPeerAddress);
    if (inPeer.itsSplit > kMaxSplit)
        throw qvException(2049, "The failover split $s is above 256.", 's', std::to_string(inPeer.itsSplit));
}

rkFailoverRelationship rkISCDHCPServerDelegate4::relationshipFromPeer(const rkFailoverPeer& inPeer,
                                                                      const std::set<qvIPv6>& inScopes,
                                                                      const std::string& inServerName,
                                                                      const qvIPv6& inServerAddress,
                                                                      std::uint32_t inServiceStatus) {
    rkFailoverRelationship theRelationship;
    theRelationship.itsName = inPeer.itsName;
    theRelationship.itsMclt = inPeer.itsMclt;
    theRelationship.itsMaxResponseDelay = inPeer.itsMaxResponseDelay;
    theRelationship.itsMaxUnackedUpdates = inPeer.itsMaxUnackedUpdates;
    theRelationship.itsLoadBalanceMaxSeconds = inPeer.itsLoadBalanceMaxSeconds;
    theRelationship.itsSplitPercent = static_cast<std::uint8_t>(rkFailoverRelationship::splitToPercent(inPeer.itsSplit));
    theRelationship.itsMode = inPeer.itsSplit == 0 || inPeer.itsSplit == kMaxSplit ? 1 : 0;
    if (inPeer.itsPrimary) {
        theRelationship.itsServerType = dhcpFailoverServerType_primaryServer;
        theRelationship.itsPrimaryServer = inServerName;
        theRelationship.itsPrimaryAddress = inServerAddress;
        theRelationship.itsPrimaryPort = inPeer.itsPort;
        theRelationship.itsSecondaryServer = inPeer.itsPeerAddress;
        theRelationship.itsSecondaryPort = inPeer.itsPeerPort;
    } else {
        theRelationship.itsServerType = dhcpFailoverServerType_secondaryServer;
        theRelationship.itsSecondaryServer = inServerName;
        theRelationship.itsSecondaryAddress = inServerAddress;
        theRelationship.itsSecondaryPort = inPeer.itsPort;
        theRelationship.itsPrimaryServer = inPeer.itsPeerAddress;
        theRelationship.itsPrimaryPort = inPeer.itsPeerPort;
    }
    theRelationship.itsScopes = inScopes;
    switch (inServiceStatus) {
        case 1: theRelationship.itsState = 3; break;
        case 0:
        case 2:
        case 3:
        case 4:
        case 5: theRelationship.itsState = 4; break;
        default: theRelationship.itsState = 0; break;
    }
    return theRelationship;
}

void rkISCDHCPServerDelegate4::addFailoverPeerDeclaration(const rkFailoverPeer& inPeer) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    if (findFailoverPeer(inPeer.itsName).valid())
        throw qvException(5390, "Failover peer \"$n\" already exists.", 'n', inPeer.itsName);
    const std::string theValue = quoteTextValue(inPeer.itsName);
    if (itsParserTree.empty()) throw qvException(1538, "Error opening file \"$f\".", 'f', itsConfigFileName);

    qvISCPosition theInsertion = invalidPosition();
    qvISCPosition theComments = invalidPosition();
    iscWalkTopLevel(itsParserTree, [&](const qvISCPosition& inNode) {
        if (inNode->type == kISCNodeComment) {
            // A comment on the line of the statement before belongs to that statement.
            if (!theComments.valid() && inNode->linesBefore > 0) theComments = inNode;
            return true;
        }
        // dhcpd reads a peer only after its declaration: a shared network or group holding a
        // subnet before the first top-level one is where its pools may name the peer.
        if (inNode->type == P::tokenSUBNET || (inNode->type != P::tokenINCLUDE && inNode.hasChildren() &&
                                               containsSubnet(inNode))) {
            theInsertion = theComments.valid() ? theComments : inNode;
            return false;
        }
        theComments = invalidPosition();
        return true;
    });
    const qvISCNode theNode = makeConfigNode(P::tokenFAILOVER, "failover", "peer", theValue, 2);
    if (!theInsertion.valid() && itsParserTree.root().hasChildren()) {
        // The end of dhcpd.conf is before its end-of-file marker, which keeps the final line break.
        const qvISCPosition theLast(itsParserTree.root().itsTree, itsParserTree.root().node()->itsChildren.back());
        if (theLast->type == kISCNodeEndOfFile) theInsertion = theLast;
    }
    const qvISCPosition theDeclaration = theInsertion.valid() ? itsParserTree.insertBefore(theInsertion, theNode)
                                                              : itsParserTree.appendChild(itsParserTree.root(), theNode);
    writeFailoverPeerStatements(theDeclaration, inPeer);
    if (!itsLookupMap.empty()) itsLookupMap.emplace(P::tokenFAILOVER, theDeclaration);
}

rkFailoverPeer rkISCDHCPServerDelegate4::findFailoverPeerRecord(const std::string& inName) {
    std::vector<rkFailoverPeer> thePeers;
    rkISCDHCPServerDelegateCommon::getFailoverPeers(thePeers);
    for (const rkFailoverPeer& thePeer : thePeers)
        if (thePeer.itsName == inName) return thePeer;
    throw qv::ex::Exception<5389>("Failover peer \"" + inName + "\" not found.");
}

std::map<std::string, std::set<qvIPv6>> rkISCDHCPServerDelegate4::failoverScopesByPeer() {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    std::map<std::string, std::set<qvIPv6>> theScopes;
    std::set<qvIPv6> theSeen;
    auto [theFirst, theLast] = itsLookupMap.equal_range(P::tokenSUBNET);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry) {
        qvIPv6 theAddress, theEnd;
        if (!parseSubnet(theEntry->second->param, theEntry->second->value, theAddress, theEnd)) continue;
        // A duplicate subnet is the scope listed first, as the scope list has it.
        if (!theSeen.insert(theAddress).second) continue;
        for (const rkPool& thePool : getScopePools(findScope(theAddress)))
            if (!thePool.itsFailoverPeer.empty()) theScopes[thePool.itsFailoverPeer].insert(theAddress);
    }
    return theScopes;
}

std::set<qvIPv6> rkISCDHCPServerDelegate4::getFailoverScopes(const rkFailoverPeer& inPeer) {
    std::map<std::string, std::set<qvIPv6>> theScopes = failoverScopesByPeer();
    const auto theFound = theScopes.find(inPeer.itsName);
    return theFound == theScopes.end() ? std::set<qvIPv6>() : theFound->second;
}

void rkISCDHCPServerDelegate4::createFailoverRelationship(const rkFailoverRelationship& inRelationship) {
    const rkFailoverPeer thePeer = rkFailoverPeer::fromRelationship(inRelationship);
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    EditGuard theGuard(*this);
    checkFailoverPeerRecord(thePeer);
    addFailoverPeerDeclaration(thePeer);
    writeConfig();
}

void rkISCDHCPServerDelegate4::updateFailoverRelationship(const rkFailoverRelationship& inRelationship) {
    const rkFailoverPeer thePeer = rkFailoverPeer::fromRelationship(inRelationship);
    // The declaration keeps its name: only the statements are written.
    checkPeerAddress(thePeer.itsAddress);
    checkPeerAddress(thePeer.itsPeerAddress);
    if (thePeer.itsSplit > kMaxSplit)
        throw qvException(2049, "The failover split $s is above 256.", 's', std::to_string(thePeer.itsSplit));
    updateFailoverPeer(thePeer);
}

void rkISCDHCPServerDelegate4::removeFailoverRelationship(const std::string& inName, std::uint32_t inMode,
                                                          std::uint8_t) {
    const rkFailoverPeer thePeer = findFailoverPeerRecord(inName);
    bool theDetached = false;
    for (const rkScope& theScope : getScopeList())
        theDetached = detachFailoverFromScope(thePeer, theScope.itsAddress, inMode) || theDetached;
    if (!theDetached) removeFailoverPeer(inName, std::string());
}

void rkISCDHCPServerDelegate4::removeScopesFromFailoverRelationship(const std::string& inName,
                                                                    const std::vector<qvIPv6>& inScopes,
                                                                    std::uint32_t inMode) {
    const rkFailoverPeer thePeer = findFailoverPeerRecord(inName);
    for (const qvIPv6& theScope : inScopes) detachFailoverFromScope(thePeer, theScope, inMode);
}

void rkISCDHCPServerDelegate4::getFailoverRelationships(std::vector<rkFailoverRelationship>& outRelationships) {
    std::vector<rkFailoverPeer> thePeers;
    rkISCDHCPServerDelegateCommon::getFailoverPeers(thePeers);
    if (thePeers.empty()) return;
    const std::uint32_t theStatus = static_cast<std::uint32_t>(getServiceStatus());
    const std::map<std::string, std::set<qvIPv6>> theScopes = failoverScopesByPeer();
    for (const rkFailoverPeer& thePeer : thePeers) {
        const auto theFound = theScopes.find(thePeer.itsName);
        outRelationships.push_back(relationshipFromPeer(thePeer,
                                                        theFound == theScopes.end() ? std::set<qvIPv6>() : theFound->second,
                                                        itsServerInfo.itsName, itsServerInfo.itsAddress, theStatus));
    }
}

void rkISCDHCPServerDelegate4::getFailoverRelationship(const std::string& inName, rkFailoverRelationship& outRelationship) {
    const rkFailoverPeer thePeer = findFailoverPeerRecord(inName);
    outRelationship = relationshipFromPeer(thePeer, getFailoverScopes(thePeer), itsServerInfo.itsName,
                                           itsServerInfo.itsAddress, static_cast<std::uint32_t>(getServiceStatus()));
}

bool rkISCDHCPServerDelegate4::isPoolInFailOver(const qvIPv6& inScopeAddress, const qvIPv6& inAddress) {
    rkScopeRef theScope;
    theScope.itsAddress = inScopeAddress;
    for (const rkPool& thePool : getPools(theScope)) {
        if (inAddress < thePool.itsFrom || thePool.itsTo < inAddress) continue;
        if (!thePool.itsFailoverPeer.empty()) {
            logText(5, "rkISCDHCPServerDelegate4::isPoolInFailOver in failover.");
            return true;
        }
        logText(5, "rkISCDHCPServerDelegate4::isPoolInFailOver not in failover.");
        return false;
    }
    throw qv::ex::LeasesNotInPool(fmt::format("The lease at {} is not inside an address pool.", inAddress.toString(true)));
}
