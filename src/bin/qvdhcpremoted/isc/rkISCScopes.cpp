// Subnets as scopes and shared networks as superscopes: listing with their address counts,
// reading, creating, moving between superscopes, enabling (the authoritative statement) and
// deleting, with the fixed addresses of the deleted range.
#include "isc/rkISCDHCPServerDelegate4.h"

#include "isc/qvISCDHCPParser.h"
#include "isc/rkISCTreeWalk.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace {

using P = qvISCParser;

constexpr const char* kMagic = "[[qvMagic]]";
constexpr std::size_t kMaxSuperscopeLength = 256;

bool isNotAuthoritative(const qvISCNode& inNode) {
    return inNode.type == P::tokenNOT && qvStringUtils::equalString(inNode.value, "authoritative", false);
}

std::uint32_t clampCount(std::uint64_t inCount) {
    return inCount >= std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                  : static_cast<std::uint32_t>(inCount);
}

std::uint32_t ipv4Value(const qvIPv6& inAddress) {
    const std::uint8_t* theBytes = inAddress.getAddress();
    return (std::uint32_t{theBytes[12]} << 24) | (std::uint32_t{theBytes[13]} << 16) | (std::uint32_t{theBytes[14]} << 8) |
           theBytes[15];
}

qvIPv6 ipv4Address(std::uint32_t inValue) {
    return qvIPv6(inValue >> 24 & 0xFF, inValue >> 16 & 0xFF, inValue >> 8 & 0xFF, inValue & 0xFF);
}

qvISCNode authoritativeNode(bool inAuthoritative) {
    return inAuthoritative ? makeConfigNode(P::tokenAUTHORITATIVE, "authoritative", "", "")
                           : makeConfigNode(P::tokenNOT, "not", "", "authoritative");
}

}  // namespace

bool rkISCDHCPServerDelegate4::parseSubnet(const std::string& inName, const std::string& inValue, qvIPv6& outFirst,
                                           qvIPv6& outLast) {
    outFirst = qvIPv6(inName);
    if (!outFirst.isSet() || !outFirst.isIPv4()) return false;
    const std::vector<std::string> theWords = qvStringUtils::splitWords(inValue);
    if (theWords.size() < 2 || !qvStringUtils::equalString(theWords[0], "netmask", false)) return false;
    const qvIPv6 theMask(theWords[1]);
    if (!theMask.isSet() || !theMask.isIPv4()) return false;
    outLast = qvIPv6::broadcastAddress(outFirst, theMask);
    return true;
}

const rkISCLeaseStates& rkISCDHCPServerDelegate4::refreshLeaseStates() {
    itsLeaseStates.refresh(getLeaseFileName());
    return itsLeaseStates;
}

void rkISCDHCPServerDelegate4::countScopeAddresses(const qvISCPosition& inScope, std::uint32_t& outAvailable,
                                                   std::uint32_t& outUsed, const std::vector<std::uint32_t>* inLeases,
                                                   const std::vector<std::uint32_t>* inReserved) {
    QV_ASSERT_AS(inScope.valid() && inScope->type == P::tokenSUBNET,
                 "inScopeIter.valid() && (inScopeIter->type == qvISCDHCPParser::tokenSUBNET)");
    qvIPv6 theFirst, theLast;
    if (!parseSubnet(inScope->param, inScope->value, theFirst, theLast))
        throw qvException(5376, "Illegal or erroneous subnet value.");
    std::vector<std::uint32_t> theOwnReserved;
    if (!inLeases) inLeases = &refreshLeaseStates().currentAddresses();
    if (!inReserved) {
        collectFixedAddresses(theOwnReserved);
        inReserved = &theOwnReserved;
    }
    const std::vector<rkPool> thePools = getScopePools(inScope);
    std::uint64_t theTotal = 0;
    for (const rkPool& thePool : thePools) theTotal += thePool.itsFrom.rangeSize(thePool.itsTo);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> theRanges;
    for (const rkPool& thePool : thePools) theRanges.emplace_back(ipv4Value(thePool.itsFrom), ipv4Value(thePool.itsTo));
    auto inPool = [&](std::uint32_t inAddress) {
        return std::any_of(theRanges.begin(), theRanges.end(),
                           [&](const auto& inRange) { return inRange.first <= inAddress && inAddress <= inRange.second; });
    };
    // Both are ordered by address: the current leases and the reserved addresses inside the
    // subnet are merged, each address counted once.
    const std::uint32_t theLow = ipv4Value(theFirst);
    const std::uint32_t theHigh = ipv4Value(theLast);
    auto theLease = std::lower_bound(inLeases->begin(), inLeases->end(), theLow);
    const auto theLeasesEnd = std::upper_bound(theLease, inLeases->end(), theHigh);
    auto theReserved = std::lower_bound(inReserved->begin(), inReserved->end(), theLow);
    const auto theReservedEnd = std::upper_bound(theReserved, inReserved->end(), theHigh);
    std::uint64_t theUsed = 0;
    for (;;) {
        const bool theMoreLeases = theLease != theLeasesEnd;
        const bool theMoreReserved = theReserved != theReservedEnd;
        if (!theMoreLeases && !theMoreReserved) break;
        std::uint32_t theAddress;
        if (!theMoreReserved || (theMoreLeases && *theLease <= *theReserved)) {
            theAddress = *theLease++;
            if (theMoreReserved && *theReserved == theAddress) ++theReserved;
        } else {
            theAddress = *theReserved++;
        }
        ++theUsed;
        if (inPool(theAddress) && theTotal > 0) --theTotal;
    }
    outAvailable = clampCount(theTotal);
    outUsed = clampCount(theUsed);
}

qvISCPosition rkISCDHCPServerDelegate4::ownDecidingStatement(const qvISCPosition& inScope) {
    qvISCPosition theDeciding = invalidPosition();
    iscWalkBlock(inScope, [&](const qvISCPosition& inNode) {
        if (inNode->type == P::tokenAUTHORITATIVE || isNotAuthoritative(*inNode)) {
            theDeciding = inNode;
            return false;
        }
        return true;
    });
    return theDeciding;
}

std::string rkISCDHCPServerDelegate4::superscopeOf(const qvISCPosition& inScope) {
    for (qvISCPosition theUp = inScope.parent(); theUp.valid(); theUp = theUp.parent())
        if (theUp->type == P::tokenSHARED_NETWORK) return qvStringUtils::unquoteString(theUp->value);
    return std::string();
}

bool rkISCDHCPServerDelegate4::isSubnetAuthoritative(const qvISCPosition& inScope, bool inGlobal) {
    qvISCPosition theDeciding = ownDecidingStatement(inScope);
    if (theDeciding.valid()) return theDeciding->type == P::tokenAUTHORITATIVE;
    for (qvISCPosition theUp = inScope.parent(); theUp.valid(); theUp = theUp.parent()) {
        if (theUp->type != P::tokenSHARED_NETWORK) continue;
        theDeciding = ownDecidingStatement(theUp);
        if (theDeciding.valid()) return theDeciding->type == P::tokenAUTHORITATIVE;
        break;
    }
    return inGlobal;
}

std::vector<rkScope> rkISCDHCPServerDelegate4::getScopeList() {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    const bool theGlobal = isServerAuthoritative();
    const std::vector<std::uint32_t>& theLeases = refreshLeaseStates().currentAddresses();
    std::vector<std::uint32_t> theReserved;
    collectFixedAddresses(theReserved);
    std::vector<rkScope> theScopes;
    AddressSet theSeen;
    auto [theFirst, theLast] = itsLookupMap.equal_range(P::tokenSUBNET);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry) {
        const qvISCPosition& theNode = theEntry->second;
        rkScope theScope;
        if (!parseSubnet(theNode->param, theNode->value, theScope.itsAddress, theScope.itsLastAddress)) continue;
        if (!theSeen.insert(theScope.itsAddress).second) {
            logPrintf(1, "Ignoring duplicate subnet declaration for subnet %s", theScope.itsAddress.toString(true));
            continue;
        }
        theScope.itsServerAddress = itsServerInfo.itsAddress;
        theScope.itsName = kMagic;
        theScope.itsDescription = kMagic;
        theScope.itsEnabled = isSubnetAuthoritative(theNode, theGlobal) ? 1 : 0;
        theScope.itsSuperscope = superscopeOf(theNode);
        countScopeAddresses(theNode, theScope.itsAvailable, theScope.itsUsed, &theLeases, &theReserved);
        theScopes.push_back(std::move(theScope));
    }
    return theScopes;
}

void rkISCDHCPServerDelegate4::getScope(const qvIPv6& inScopeAddress, rkScope& outScope) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    const qvISCPosition theNode = requireScope(inScopeAddress);
    qvIPv6 theFirst, theLast;
    if (!parseSubnet(theNode->param, theNode->value, theFirst, theLast))
        throw qvException(5376, "Illegal or erroneous subnet value.");
    std::string theSuperscope = superscopeOf(theNode);
    if (theSuperscope.size() > kMaxSuperscopeLength) {
        logText(0, fmt::format("Superscope \"{}\" is longer than 256 characters, which is unsupported!", theSuperscope));
        theSuperscope.resize(kMaxSuperscopeLength);
    }
    const bool theEnabled = isSubnetAuthoritative(theNode, isServerAuthoritative());
    std::uint32_t theAvailable = 0, theUsed = 0;
    countScopeAddresses(theNode, theAvailable, theUsed, nullptr, nullptr);
    outScope.itsAddress = theFirst;
    outScope.itsLastAddress = theLast;
    outScope.itsServerAddress = itsServerInfo.itsAddress;
    outScope.itsName = kMagic;
    outScope.itsDescription = kMagic;
    outScope.itsEnabled = theEnabled ? 1 : 0;
    outScope.itsSuperscope = theSuperscope;
    outScope.itsAvailable = theAvailable;
    outScope.itsUsed = theUsed;
}

void rkISCDHCPServerDelegate4::createScope(const rkScope& inScope) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    EditGuard theGuard(*this);
    // The name goes into the file as a dhcpd string: refused before anything changes.
    if (!inScope.itsSuperscope.empty()) (void)quoteTextValue(inScope.itsSuperscope);
    if (findScope(inScope.itsAddress).valid())
        throw qvException(5383, "A scope with address \"$a\" already exists on the server.", 'a',
                          inScope.itsAddress.toString(true));
    if (itsParserTree.empty()) throw qvException(1538, "Error opening file \"$f\".", 'f', itsConfigFileName);

    qvISCPosition theParent = itsParserTree.root();
    if (!inScope.itsSuperscope.empty()) {
        theParent = findSharedNetwork(inScope.itsSuperscope);
        if (!theParent.valid()) {
            theParent = createSharedNetwork(inScope.itsSuperscope);
            itsLookupMap.emplace(P::tokenSHARED_NETWORK, theParent);
        }
    } else {
        auto [theFirst, theLast] = itsLookupMap.equal_range(P::tokenSUBNET);
        if (theFirst != theLast) {
            // The file of the last subnet: its nearest include node.
            qvISCPosition theUp = std::prev(theLast)->second;
            while (theUp.valid() && theUp->type != P::tokenINCLUDE) theUp = theUp.parent();
            if (theUp.valid()) theParent = theUp;
        }
    }
    qvIPv6 theMask = inScope.itsLastAddress;
    if (inScope.itsAddress.isIPv4() && inScope.itsLastAddress.isIPv4())
        theMask = ipv4Address(~(ipv4Value(inScope.itsAddress) ^ ipv4Value(inScope.itsLastAddress)));
    qvISCPosition theSubnet = itsParserTree.appendChild(
        theParent, makeConfigNode(P::tokenSUBNET, "subnet", inScope.itsAddress.toString(true), "netmask " + theMask.toString(true)));
    itsParserTree.appendChild(theSubnet, authoritativeNode(inScope.itsEnabled != 0));
    itsLookupMap.emplace(P::tokenSUBNET, theSubnet);
    writeConfig();
}

void rkISCDHCPServerDelegate4::updateScope(const rkScope& inNewScope, const rkScope& inOldScope, bool, bool) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    {
        EditGuard theGuard(*this);
        const qvISCPosition theSubnet = requireScope(inNewScope.itsAddress);
        if (!qvStringUtils::equalString(inNewScope.itsSuperscope, inOldScope.itsSuperscope, false)) {
            const std::string theCurrent = superscopeOf(theSubnet);
            const std::string& theRequested = inNewScope.itsSuperscope;
            if (!qvStringUtils::equalString(theCurrent, theRequested, false)) {
                if (!theRequested.empty()) (void)quoteTextValue(theRequested);
                const qvISCPosition theOld = theCurrent.empty() ? invalidPosition() : findSharedNetwork(theCurrent);
                qvISCPosition theTarget = itsParserTree.root();
                if (!theRequested.empty()) {
                    theTarget = findSharedNetwork(theRequested);
                    if (!theTarget.valid()) theTarget = createSharedNetwork(theRequested);
                }
                itsLookupMap.clear();
                itsParserTree.move(theSubnet, theTarget);
                if (theOld.valid() && !containsSubnet(theOld)) itsParserTree.erase(theOld);
                writeConfig();
            }
        }
    }
    if (inNewScope.itsEnabled != inOldScope.itsEnabled)
        enableScopes(std::vector<qvIPv6>{inNewScope.itsAddress}, inNewScope.itsEnabled != 0);
}

void rkISCDHCPServerDelegate4::enableScopes(const std::vector<qvIPv6>& inScopes, bool inEnable) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    EditGuard theGuard(*this);
    // Every address is looked up before the first change, so an unknown one changes nothing.
    std::vector<qvISCPosition> theSubnets;
    for (const qvIPv6& theAddress : inScopes) theSubnets.push_back(requireScope(theAddress));
    const bool theGlobal = isServerAuthoritative();
    bool theChanged = false;
    for (std::size_t theIndex = 0; theIndex < theSubnets.size(); ++theIndex) {
        const qvISCPosition& theSubnet = theSubnets[theIndex];
        const qvISCPosition theDeciding = ownDecidingStatement(theSubnet);
        if (!theDeciding.valid()) {
            if (inEnable) {
                itsParserTree.appendChild(theSubnet, authoritativeNode(true));
                theChanged = true;
            } else if (isSubnetAuthoritative(theSubnet, theGlobal)) {
                // Authoritative only by inheritance: the subnet gets a statement of its own.
                itsParserTree.appendChild(theSubnet, authoritativeNode(false));
                theChanged = true;
            }
        } else if ((theDeciding->type == P::tokenAUTHORITATIVE) != inEnable) {
            // In place: the statement keeps its line and layout.
            const qvISCNode theNew = authoritativeNode(inEnable);
            theDeciding->type = theNew.type;
            theDeciding->keyword = theNew.keyword;
            theDeciding->value = theNew.value;
            theChanged = true;
        }
    }
    if (theChanged) writeConfig();
}

void rkISCDHCPServerDelegate4::markScopeNotAuthoritative(const qvIPv6& inScopeAddress) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    EditGuard theGuard(*this);
    const qvISCPosition theSubnet = requireScope(inScopeAddress);
    // A subnet authoritative only by inheritance gets a statement of its own.
    if (!setScopeAuthoritative(theSubnet, false) && isSubnetAuthoritative(theSubnet, isServerAuthoritative()))
        itsParserTree.appendChild(theSubnet, authoritativeNode(false));
    writeConfig();
}

void rkISCDHCPServerDelegate4::deleteScope(const rkScope& inScope) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    EditGuard theGuard(*this);
    const qvISCPosition theSubnet = findScope(inScope.itsAddress);
    if (!theSubnet.valid()) return;
    qvISCPosition theShared = invalidPosition();
    for (qvISCPosition theUp = theSubnet.parent(); theUp.valid(); theUp = theUp.parent())
        if (theUp->type == P::tokenSHARED_NETWORK) {
            theShared = theUp;
            break;
        }
    itsLookupMap.clear();
    itsParserTree.erase(theSubnet);
    if (theShared.valid() && !containsSubnet(theShared)) itsParserTree.erase(theShared);

    for (qvISCPosition theNode = itsParserTree.root(); theNode.valid();) {
        if (theNode->type != P::tokenFIXED_ADDRESS) {
            ++theNode;
            continue;
        }
        std::vector<qvIPv6> theAddresses;
        if (!parseAddressList(theNode->value, theAddresses)) {
            ++theNode;
            continue;
        }
        std::vector<qvIPv6> theKept;
        for (const qvIPv6& theAddress : theAddresses)
            if (theAddress < inScope.itsAddress || inScope.itsLastAddress < theAddress) theKept.push_back(theAddress);
        if (theKept.size() == theAddresses.size()) {
            ++theNode;
        } else if (!theKept.empty()) {
            std::string theText;
            for (const qvIPv6& theAddress : theKept) theText += (theText.empty() ? "" : ", ") + theAddress.toString(true);
            theNode->value = theText;
            ++theNode;
        } else if (theNode.parent().valid() && theNode.parent()->type == P::tokenHOST) {
            theNode = itsParserTree.erase(theNode.parent());
        } else {
            ++theNode;
        }
    }
    writeConfig();
}

void rkISCDHCPServerDelegate4::getScopeProperties(const qvIPv6& inScopeAddress, qvDHCPOptionValueList& outValues) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    const qvISCPosition theSubnet = requireScope(inScopeAddress);
    outValues.clear();
    rkISCDHCPServerDelegateCommon::getScopeProperties(theSubnet, outValues);
}

void rkISCDHCPServerDelegate4::setScopeProperties(const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    const qvISCPosition theSubnet = requireScope(inScopeAddress);
    rkISCDHCPServerDelegateCommon::setScopeProperties(theSubnet, inValues);
}
