// Address pools as the range statements of a subnet, with the pool block around a range that
// carries its failover peer and its allow and deny permits. A pool's failover statement is a
// reference to a peer declaration; the last one goes only together with the declaration.

#include "isc/rkISCDHCPServerDelegate4.h"

#include "isc/qvISCDHCPParser.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <algorithm>

namespace {

using P = qvISCParser;

constexpr const char* kBootpRefusal = "dynamic bootp clients";

[[noreturn]] void peerNotFound(const std::string& inName) {
    throw qv::ex::Exception<5389>("Failover peer \"" + inName + "\" not found.");
}

[[noreturn]] void lastReference(const std::string& inName) {
    throw qvException(5391, "Cannot remove last reference to failover peer \"$n\"", 'n', inName);
}

void poolNotFound(const rkPool& inPool) {
    throw qvException(5381, "Pool with start address \"$a\" and end address \"$b\" not found on server.", 'a',
                      inPool.itsFrom.toString(true), 'b', inPool.itsTo.toString(true));
}

std::string rangeText(const qvIPv6& inFrom, const qvIPv6& inTo) {
    return inFrom.toString(true) + " " + inTo.toString(true);
}

// The nearest pool or subnet above the node.
qvISCPosition poolOrSubnetAbove(const qvISCPosition& inNode) {
    qvISCPosition theUp = inNode.parent();
    while (theUp.valid() && theUp->type != P::tokenPOOL && theUp->type != P::tokenSUBNET) theUp = theUp.parent();
    QV_ASSERT_AS(theUp.valid(), "parentIter.valid()");
    return theUp;
}

bool isPool(const qvISCPosition& inNode) { return inNode.valid() && inNode->type == P::tokenPOOL; }

// Calls inVisit for every node below the block, in document order.
template <typename Visit>
void forEachBelow(const qvISCPosition& inBlock, Visit&& inVisit) {
    if (!inBlock.hasChildren()) return;
    const qvISCPosition theEnd = inBlock.subtreeEnd();
    for (qvISCPosition theNode = inBlock.firstChild(); !(theNode == theEnd); ++theNode) inVisit(theNode);
}

const char* permitText(std::uint32_t inPermit) {
    switch (inPermit) {
        case permitType_allClients: return "all clients";
        case permitType_knownClients: return "known-clients";
        case permitType_unknownClients: return "unknown-clients";
        case permitType_dynamicBootpClients: return kBootpRefusal;
        case permitType_classMembers: return "members of ";
        default: return nullptr;
    }
}

bool isWritablePermit(const rkPoolPermit& inPermit) {
    return (inPermit.itsAccess == accessType_allow || inPermit.itsAccess == accessType_deny) &&
           permitText(inPermit.itsPermit) != nullptr;
}

}  // namespace

std::size_t rkISCDHCPServerDelegate4::countPeerReferences(const std::string& inName) {
    if (itsLookupMap.empty()) buildLookupMap(getIndexedStatementTypes());
    std::size_t theCount = 0;
    auto [theFirst, theLast] = itsLookupMap.equal_range(P::tokenFAILOVER);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry)
        if (!theEntry->second.hasChildren() &&
            qvStringUtils::equalString(qvStringUtils::unquoteString(theEntry->second->value), inName))
            ++theCount;
    return theCount;
}

std::vector<rkPool> rkISCDHCPServerDelegate4::getPools(const rkScopeRef& inScope) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    return getScopePools(requireScope(inScope.itsAddress));
}

void rkISCDHCPServerDelegate4::createPool(const qvIPv6& inScopeAddress, const rkPool& inPool, std::string&,
                                          const rkFailoverPeer& inPeer) {
    QV_ASSERT_AS(inScopeAddress.isSet(), "inScopeAddress.isLegal()");
    QV_ASSERT_AS(inPool.itsFrom.isSet(), "inPool.from.isLegal()");
    QV_ASSERT_AS(inPool.itsTo.isSet(), "inPool.to.isLegal()");
    QV_ASSERT_AS(inPool.itsFrom <= inPool.itsTo, "inPool.from <= inPool.to");
    QV_ASSERT_AS(inPeer.itsName.empty() || qvStringUtils::equalString(inPool.itsFailoverPeer, inPeer.itsName),
                 "inFailoverPeer.name.empty() || qvStringUtils::equalString(inPool.failoverPeer, inFailoverPeer.name)");
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    EditGuard theGuard(*this);
    if (findRangeInScope(inScopeAddress, inPool).valid())
        throw qvException(5384, "Pool with start address \"$a\" and end address \"$b\" already exists on server.", 'a',
                          inPool.itsFrom.toString(true), 'b', inPool.itsTo.toString(true));
    if (findOverlappingRange(qvIPRange{inPool.itsFrom, inPool.itsTo}, qvIPRange{}).valid())
        throw qvException(5384,
                          "Pool with start address \"$a\" and end address \"$b\" conflicts with an existing address pool.",
                          'a', inPool.itsFrom.toString(true), 'b', inPool.itsTo.toString(true));
    const std::string& thePeerName = inPool.itsFailoverPeer;
    const bool theDeclared = thePeerName.empty() || findFailoverPeer(thePeerName).valid();
    if (!theDeclared && inPeer.itsName.empty()) peerNotFound(thePeerName);
    const qvISCPosition theSubnet = requireScope(inScopeAddress);
    // Everything written is checked before the first change.
    const std::string theQuotedPeer = thePeerName.empty() ? std::string() : quoteTextValue(thePeerName);
    const bool theDeclare =
        !theDeclared && !inPeer.itsName.empty() && qvStringUtils::equalString(inPeer.itsName, thePeerName);
    if (theDeclare) checkFailoverPeerRecord(inPeer);

    if (theDeclare) addFailoverPeerDeclaration(inPeer);
    const qvISCPosition thePool = itsParserTree.appendChild(theSubnet, makeConfigNode(P::tokenPOOL, "pool", "", ""));
    const qvISCPosition theRange = itsParserTree.appendChild(
        thePool, makeConfigNode(P::tokenRANGE, "range", "", rangeText(inPool.itsFrom, inPool.itsTo)));
    itsLookupMap.emplace(P::tokenRANGE, theRange);
    if (!thePeerName.empty()) {
        const qvISCPosition theFailover =
            itsParserTree.appendChild(thePool, makeConfigNode(P::tokenFAILOVER, "failover", "peer", theQuotedPeer));
        itsLookupMap.emplace(P::tokenFAILOVER, theFailover);
        itsParserTree.appendChild(thePool, makeConfigNode(P::tokenDENY, "deny", "", kBootpRefusal));
    }
    writeConfig();
}

void rkISCDHCPServerDelegate4::updatePool(const qvIPv6& inScopeAddress, const rkPool& inNewPool,
                                          const rkPool& inOldPool, std::string&, const rkFailoverPeer& inPeer,
                                          bool inRemoveUnusedPeer) {
    QV_ASSERT_AS(inScopeAddress.isSet(), "inScopeAddress.isLegal()");
    QV_ASSERT_AS(inOldPool.itsFrom.isSet() && inOldPool.itsTo.isSet(), "inOldPool.from.isLegal() && inOldPool.to.isLegal()");
    QV_ASSERT_AS(inNewPool.itsFrom.isSet() && inNewPool.itsTo.isSet(), "inPool.from.isLegal() && inPool.to.isLegal()");
    QV_ASSERT_AS(inNewPool.itsFrom <= inNewPool.itsTo, "inPool.from <= inPool.to");
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    EditGuard theGuard(*this);
    qvISCPosition theRange = findRangeInScope(inScopeAddress, inOldPool);
    if (!theRange.valid()) poolNotFound(inOldPool);
    if (findOverlappingRange(qvIPRange{inNewPool.itsFrom, inNewPool.itsTo}, qvIPRange{inOldPool.itsFrom, inOldPool.itsTo})
            .valid())
        throw qvException(5384,
                          "Pool with start address \"$a\" and end address \"$b\" conflicts with an existing address pool.",
                          'a', inNewPool.itsFrom.toString(true), 'b', inNewPool.itsTo.toString(true));
    const std::string& theNewPeer = inNewPool.itsFailoverPeer;
    const std::string& theOldPeer = inOldPool.itsFailoverPeer;
    const bool theDeclared = theNewPeer.empty() || findFailoverPeer(theNewPeer).valid();
    if (!theDeclared && inPeer.itsName.empty()) peerNotFound(theNewPeer);
    if (findRangeInScope(inScopeAddress, inNewPool).valid() &&
        (inNewPool.itsFrom != inOldPool.itsFrom || inNewPool.itsTo != inOldPool.itsTo))
        throw qvException(5384, "Pool with start address \"$a\" and end address \"$b\" already exists on server.", 'a',
                          inNewPool.itsFrom.toString(true), 'b', inNewPool.itsTo.toString(true));
    const std::string theQuotedPeer = theNewPeer.empty() ? std::string() : quoteTextValue(theNewPeer);
    const bool theDeclare =
        !theDeclared && !inPeer.itsName.empty() && qvStringUtils::equalString(inPeer.itsName, theNewPeer);
    if (theDeclare) checkFailoverPeerRecord(inPeer);

    if (theDeclare) addFailoverPeerDeclaration(inPeer);
    if (!qvStringUtils::equalString(theNewPeer, theOldPeer)) {
        if (!theOldPeer.empty()) {
            const qvISCPosition theOwn = findPoolFailover(theRange);
            const bool theOwnIsReference =
                theOwn.valid() && qvStringUtils::equalString(qvStringUtils::unquoteString(theOwn->value), theOldPeer);
            if (theOwnIsReference && countPeerReferences(theOldPeer) == 1) {
                // The tree goes too: a declaration made above must not reach a later write.
                if (!inRemoveUnusedPeer) {
                    clearConfig();
                    lastReference(theOldPeer);
                }
                const qvISCPosition theDeclaration = findFailoverPeer(theOldPeer);
                QV_ASSERT_AS(theDeclaration.valid(), "failoverIter.valid()");
                if (theDeclaration.valid()) {
                    itsLookupMap.clear();
                    itsParserTree.erase(theDeclaration);
                }
            }
        }
        itsLookupMap.clear();
    }
    QV_ASSERT_AS(theRange->type == P::tokenRANGE, "iter->type == qvISCDHCPParser::tokenRANGE");
    const bool theBootp = qvStringUtils::startsWith(theRange->value, "dynamic-bootp");
    theRange->value = (theBootp ? "dynamic-bootp " : "") + rangeText(inNewPool.itsFrom, inNewPool.itsTo);

    const qvISCPosition theFailover = findPoolFailover(theRange);
    if (theNewPeer.empty()) {
        if (theFailover.valid()) {
            // The bootp refusal stays: it is harmless without a peer.
            itsLookupMap.clear();
            itsParserTree.erase(theFailover);
        }
    } else if (!theFailover.valid()) {
        qvISCPosition thePool = poolOrSubnetAbove(theRange);
        bool theHasRefusal = false;
        if (isPool(thePool)) {
            forEachBelow(thePool, [&](const qvISCPosition& inNode) {
                if (inNode->type == P::tokenDENY && qvStringUtils::equalString(inNode->value, kBootpRefusal))
                    theHasRefusal = true;
            });
        } else {
            thePool = convertRangeToPool(theRange);
        }
        const qvISCPosition theStatement =
            itsParserTree.appendChild(thePool, makeConfigNode(P::tokenFAILOVER, "failover", "peer", theQuotedPeer));
        if (!itsLookupMap.empty()) itsLookupMap.emplace(P::tokenFAILOVER, theStatement);
        if (!theHasRefusal) itsParserTree.appendChild(thePool, makeConfigNode(P::tokenDENY, "deny", "", kBootpRefusal));
    } else {
        theFailover->value = theQuotedPeer;
    }
    writeConfig();
}

qvISCPosition rkISCDHCPServerDelegate4::convertRangeToPool(const qvISCPosition& inRange) {
    const std::string theText = inRange->value;
    inRange->type = P::tokenPOOL;
    inRange->form = qvISCNode::kFormBlock;
    inRange->keyword = "pool";
    inRange->param.clear();
    inRange->value.clear();
    itsParserTree.appendChild(inRange, makeConfigNode(P::tokenRANGE, "range", "", theText));
    itsLookupMap.clear();
    return inRange;
}

void rkISCDHCPServerDelegate4::deletePool(const qvIPv6& inScopeAddress, const rkPool& inPool, bool inRemoveUnusedPeer) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    EditGuard theGuard(*this);
    const qvISCPosition theRange = findRangeInScope(inScopeAddress, inPool);
    if (!theRange.valid()) return;
    const qvISCPosition theParent = poolOrSubnetAbove(theRange);
    qvISCPosition theErased = theRange;
    qvISCPosition theDeclaration = invalidPosition();
    if (isPool(theParent)) {
        std::size_t theRanges = 0;
        std::string thePeer;
        forEachBelow(theParent, [&](const qvISCPosition& inNode) {
            if (inNode->type == P::tokenRANGE) ++theRanges;
            if (inNode->type == P::tokenFAILOVER) {
                QV_ASSERT_AS(!inNode.hasChildren(), "!poolIter.hasChildren()");
                thePeer = qvStringUtils::unquoteString(inNode->value);
            }
        });
        if (theRanges == 1) {
            theErased = theParent;
            if (!thePeer.empty() && countPeerReferences(thePeer) == 1) {
                if (!inRemoveUnusedPeer) lastReference(thePeer);
                theDeclaration = findFailoverPeer(thePeer);
                QV_ASSERT_AS(theDeclaration.valid(), "failoverIter.valid()");
            }
        }
    }
    itsLookupMap.clear();
    if (theDeclaration.valid()) itsParserTree.erase(theDeclaration);
    itsParserTree.erase(theErased);
    writeConfig();
}

void rkISCDHCPServerDelegate4::getPoolPermitList(const qvIPv6& inScopeAddress, const rkPool& inPool,
                                                 std::vector<rkPoolPermit>& outPermits) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    const qvISCPosition theRange = findRangeInScope(inScopeAddress, inPool);
    if (!theRange.valid()) poolNotFound(inPool);
    outPermits.clear();
    const qvISCPosition thePool = poolOrSubnetAbove(theRange);
    if (!isPool(thePool)) return;
    forEachBelow(thePool, [&](const qvISCPosition& inNode) {
        if (inNode->type != P::tokenALLOW && inNode->type != P::tokenDENY) return;
        rkPoolPermit thePermit;
        if (parsePoolPermit(inNode->keyword, inNode->value, thePermit)) outPermits.push_back(thePermit);
    });
}

void rkISCDHCPServerDelegate4::setPoolPermitList(const qvIPv6& inScopeAddress, const rkPool& inPool,
                                                 const std::vector<rkPoolPermit>& inPermits) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    EditGuard theGuard(*this);
    const qvISCPosition theRange = findRangeInScope(inScopeAddress, inPool);
    if (!theRange.valid()) poolNotFound(inPool);
    std::vector<std::string> theClasses;
    rkISCDHCPServerDelegateCommon::getClassNames(theClasses);
    for (const rkPoolPermit& thePermit : inPermits)
        if (thePermit.itsPermit == permitType_classMembers &&
            std::find(theClasses.begin(), theClasses.end(), thePermit.itsClassName) == theClasses.end())
            throw qvException(5376, "Class $n not found.", 'n', qvStringUtils::quoteString(thePermit.itsClassName));

    qvISCPosition thePool = poolOrSubnetAbove(theRange);
    if (!isPool(thePool)) {
        // A range directly in the subnet has no permits: it becomes a pool only to gain one.
        if (std::none_of(inPermits.begin(), inPermits.end(), isWritablePermit)) return;
        thePool = convertRangeToPool(theRange);
    }
    std::vector<rkPoolPermit> theWork = inPermits;
    std::vector<qvISCPosition> theStale;
    forEachBelow(thePool, [&](const qvISCPosition& inNode) {
        if (inNode->type != P::tokenALLOW && inNode->type != P::tokenDENY) return;
        rkPoolPermit thePermit;
        if (!parsePoolPermit(inNode->keyword, inNode->value, thePermit)) return;
        const auto theKept = std::find(theWork.begin(), theWork.end(), thePermit);
        if (theKept != theWork.end())
            theWork.erase(theKept);
        else
            theStale.push_back(inNode);
    });
    if (theStale.empty() && std::none_of(theWork.begin(), theWork.end(), isWritablePermit)) return;
    itsLookupMap.clear();
    for (const qvISCPosition& theNode : theStale) itsParserTree.erase(theNode);
    for (const rkPoolPermit& thePermit : theWork) {
        QV_ASSERT_AS(thePermit.itsAccess != accessType_unknown, "iter->access != rkPoolPermit::accessType_unknown");
        QV_ASSERT_AS(thePermit.itsPermit != permitType_unknown, "iter->permit != rkPoolPermit::permitType_unknown");
        if (!isWritablePermit(thePermit)) continue;
        std::string theText = permitText(thePermit.itsPermit);
        if (thePermit.itsPermit == permitType_classMembers) theText += qvStringUtils::quoteString(thePermit.itsClassName);
        if (thePermit.itsAccess == accessType_allow)
            itsParserTree.appendChild(thePool, makeConfigNode(P::tokenALLOW, "allow", "", theText));
        else
            itsParserTree.appendChild(thePool, makeConfigNode(P::tokenDENY, "deny", "", theText));
    }
    writeConfig();
}

bool rkISCDHCPServerDelegate4::detachFailoverFromScope(const rkFailoverPeer& inPeer, const qvIPv6& inScopeAddress,
                                                       std::uint32_t inMode) {
    rkScopeRef theScope;
    theScope.itsAddress = inScopeAddress;
    bool theChanged = false;
    for (const rkPool& thePool : getPools(theScope)) {
        if (thePool.itsFailoverPeer != inPeer.itsName) continue;
        rkPool theDetached = thePool;
        theDetached.itsFailoverPeer.clear();
        std::string theText;
        updatePool(inScopeAddress, theDetached, thePool, theText, rkFailoverPeer(), true);
        theChanged = true;
    }
    if (theChanged && !inPeer.itsPrimary) {
        if (inMode == 1) {
            markScopeNotAuthoritative(inScopeAddress);
        } else if (inMode == 2) {
            rkScope theOnlyAddress;
            theOnlyAddress.itsAddress = inScopeAddress;
            deleteScope(theOnlyAddress);
        }
    }
    return theChanged;
}
