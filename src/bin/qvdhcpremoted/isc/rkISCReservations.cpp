// Host reservations: the hosts of the top level, of a subnet and of a group, the clash checks a
// new or changed host must pass, and the carving of reserved addresses out of dynamic ranges.
// Every text of a request is checked and formatted before the first edit; the carved ranges and
// the host reach the files together in the operation's one write, and an edit guard drops the
// tree when anything fails in between.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "isc/qvISCDHCPParser.h"

#include "dhcp/qvReservationIdentifier.h"
#include "dns/qvDNSNameUtils.h"
#include "foundation/qvAddressExceptions.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringAddress.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

namespace {

using P = qvISCParser;

qvISCPosition hostAbove(qvISCPosition inNode) {
    for (inNode = inNode.parent(); inNode.valid(); inNode = inNode.parent())
        if (inNode->type == P::tokenHOST) return inNode;
    return inNode;
}

bool isIdentifierStatement(const qvISCNode& inNode, std::int32_t& outKind) {
    if (inNode.type == P::tokenHARDWARE && qvStringUtils::equalString(inNode.param, "ethernet", false)) {
        outKind = qvReservationIdentifier::kMAC;
        return true;
    }
    if (inNode.type == P::tokenOPTION && qvStringUtils::equalString(inNode.param, "dhcp-client-identifier", false)) {
        outKind = qvReservationIdentifier::kClientID;
        return true;
    }
    return false;
}

// The texts a host block is written with, all checked and formatted before any edit.
struct HostTexts {
    std::string itsAddressList;
    std::string itsIdentifier;  // formatted for its statement; empty for none
    bool itsClientID = false;
    std::string itsDdnsHostName;
    std::string itsFilename;
    std::string itsServerName;
    std::string itsNextServer;
};

std::string quotedOrEmpty(const std::string& inText) {
    return inText.empty() ? std::string() : rkISCDHCPServerDelegateCommon::quoteTextValue(inText);
}

void checkName(const std::string& inName) {
    if (!isValidDomainName(inName, kDomainAllowFinalDot))
        throw qvException(5376, "\"$s\" is not a legal hostname.", 's', inName);
}

HostTexts formatHostTexts(const qvDHCPReservation& inReservation, const std::string& inAddressList) {
    HostTexts theTexts;
    theTexts.itsAddressList = inAddressList;
    const qvReservationIdentifier& theIdentifier = inReservation.itsClientIdentifier;
    if (!theIdentifier.value().empty()) {
        if (theIdentifier.kind() == qvReservationIdentifier::kClientID) {
            if (!qvStringUtils::isHexByteText(theIdentifier.value()))
                throw qv::ex::Exception<2049>("Invalid Client Identifier");
            theTexts.itsClientID = true;
            theTexts.itsIdentifier =
                rkISCDHCPServerDelegateCommon::formatFieldValue(qvFieldDef::type_hexstr, theIdentifier.value(), "");
        } else {
            // Every other kind is written as a hardware line, which dhcpd reads only as a MAC.
            try {
                theTexts.itsIdentifier =
                    qvReservationIdentifier::validateValue(theIdentifier.value(), qvReservationIdentifier::kMAC, true);
            } catch (const qvException& theError) {
                throw qv::ex::Exception<2049>(theError.what());
            }
        }
    }
    theTexts.itsDdnsHostName = quotedOrEmpty(inReservation.itsDdnsHostName);
    theTexts.itsFilename = quotedOrEmpty(inReservation.itsFilename);
    theTexts.itsServerName = quotedOrEmpty(inReservation.itsServerName);
    if (!inReservation.itsNextServer.empty()) {
        qvIPv6 theAddress;
        const bool theIsAddress = theAddress.setFromText(inReservation.itsNextServer.c_str()) && theAddress.isIPv4();
        if (!theIsAddress && (inReservation.itsNextServer.find_first_of(", \t") != std::string::npos ||
                              !isValidDomainName(inReservation.itsNextServer, 0)))
            throw qvException(2049, "The value \"$v\" is neither an address nor a host name.", 'v',
                              qvStringUtils::escapeDoubleQuotes(inReservation.itsNextServer));
        if (!theIsAddress) rkISCDHCPServerDelegateCommon::checkAddressOrHostList(inReservation.itsNextServer);
        theTexts.itsNextServer = inReservation.itsNextServer;
    }
    return theTexts;
}

[[noreturn]] void throwIdentifierClash(const qvReservationIdentifier& inIdentifier) {
    throw qv::ex::Exception<2049>(fmt::format("Reservation for {} \"{}\" already exists in subnet.",
                                              qvReservationIdentifier::typeDisplayName(inIdentifier.kind()),
                                              inIdentifier.toString()));
}

std::string rangeText(bool inDynamicBootp, const qvIPv6& inFrom, const qvIPv6& inTo) {
    return (inDynamicBootp ? "dynamic-bootp " : "") + inFrom.toString(true) + " " + inTo.toString(true);
}

}  // namespace

std::vector<qvDHCPReservation> rkISCDHCPServerDelegate4::getSubnetReservations(const qvISCPosition& inScope) {
    QV_ASSERT_AS(inScope.valid() && inScope->type == P::tokenSUBNET,
                 "inScopeIter.valid() && (inScopeIter->type == qvISCDHCPParser::tokenSUBNET)");
    qvIPv6 theFirst, theLast;
    if (!parseSubnet(inScope->param, inScope->value, theFirst, theLast))
        throw qvException(5376, "Illegal or erroneous subnet value.");
    std::vector<qvDHCPReservation> theHosts;
    if (itsParserTree.empty()) return theHosts;
    for (qvISCPosition theNode = itsParserTree.root(); theNode.valid(); ++theNode) {
        if (theNode->type != P::tokenFIXED_ADDRESS) continue;
        std::vector<qvIPv6> theAddresses;
        if (!parseAddressList(theNode->value, theAddresses)) continue;
        const bool theInside = std::any_of(theAddresses.begin(), theAddresses.end(), [&](const qvIPv6& inAddress) {
            return theFirst <= inAddress && inAddress <= theLast;
        });
        if (!theInside) continue;
        const qvISCPosition theHost = hostAbove(theNode);
        if (theHost.valid()) theHosts.push_back(readHostReservation(theHost));
    }
    return theHosts;
}

qvISCPosition rkISCDHCPServerDelegate4::findConflictingHost(const qvDHCPReservation& inReservation,
                                                           const std::string* inOldName) {
    std::vector<std::pair<qvIPv6, qvIPv6>> theSubnets;
    const bool theCheckIdentifier =
        !inReservation.itsClientIdentifier.value().empty() && !inReservation.itsAddresses.empty();
    if (!theCheckIdentifier && inOldName) return invalidPosition();
    if (theCheckIdentifier) {
        std::set<qvIPv6> theSeen;
        auto [theFirstEntry, theLastEntry] = itsLookupMap.equal_range(P::tokenSUBNET);
        for (auto theEntry = theFirstEntry; theEntry != theLastEntry; ++theEntry) {
            qvIPv6 theFirst, theLast;
            if (!parseSubnet(theEntry->second->param, theEntry->second->value, theFirst, theLast)) continue;
            if (!theSeen.insert(theFirst).second) {
                logPrintf(1, "Ignoring duplicate subnet declaration for subnet %s", theFirst.toString(true));
                continue;
            }
            for (const qvIPv6& theAddress : inReservation.itsAddresses)
                if (theFirst < theAddress && theAddress < theLast) theSubnets.emplace_back(theFirst, theLast);
        }
        if (theSubnets.empty() && inOldName) return invalidPosition();
    }
    if (itsParserTree.empty()) return invalidPosition();
    for (qvISCPosition theNode = itsParserTree.root(); theNode.valid(); ++theNode) {
        if (theNode->type == P::tokenHOST) {
            if (!inOldName && theNode->value == inReservation.itsName) return theNode;
            continue;
        }
        std::int32_t theKind = 0;
        if (theSubnets.empty() || !isIdentifierStatement(*theNode, theKind)) continue;
        if (theKind == qvReservationIdentifier::kClientID && !(theNode.parent().valid() && theNode.parent()->type == P::tokenHOST))
            continue;
        if (!(qvReservationIdentifier(theNode->value, theKind, true) == inReservation.itsClientIdentifier)) continue;
        const qvISCPosition theHost = hostAbove(theNode);
        QV_ASSERT_AS(theHost.valid() && theHost->type == P::tokenHOST,
                     "reservationIter.valid() && (reservationIter->type == qvISCDHCPParser::tokenHOST)");
        if (!theHost.valid()) continue;
        const qvDHCPReservation theOther = readHostReservation(theHost);
        if (theOther.itsAddresses.empty() || (inOldName && theOther.itsName == *inOldName)) continue;
        for (const qvIPv6& theAddress : theOther.itsAddresses)
            for (const auto& [theFirst, theLast] : theSubnets)
                if (theFirst < theAddress && theAddress < theLast) return theHost;
    }
    return invalidPosition();
}

void rkISCDHCPServerDelegate4::carveReservedAddresses(const qvDHCPReservation& inReservation) {
    std::vector<rkPool> thePools;
    std::vector<qvISCPosition> theRanges;
    if (!findRangesContaining(inReservation.itsAddresses, thePools, theRanges)) return;
    for (const qvIPv6& theAddress : inReservation.itsAddresses) {
        QV_ASSERT_AS(thePools.size() == theRanges.size(), "thePools.size() == thePoolIters.size()");
        std::size_t i = 0;
        while (i < thePools.size() && !(thePools[i].itsFrom <= theAddress && theAddress <= thePools[i].itsTo)) ++i;
        if (i == thePools.size()) continue;
        rkPool& thePool = thePools[i];
        const qvISCPosition theRange = theRanges[i];
        const bool theBootp = qvStringUtils::startsWith(qvStringUtils::toLower(theRange->value), "dynamic-bootp");
        if (thePool.itsFrom.rangeSize(thePool.itsTo) == 1) {
            // The range goes in the tree only: the operation's own write commits it with the host.
            const qvISCPosition theParent = theRange.parent();
            itsParserTree.erase(theRange);
            if (theParent.valid() && theParent->type == P::tokenPOOL) {
                bool theOtherRange = false;
                if (theParent.hasChildren())
                    for (qvISCPosition theNode = theParent.firstChild(); !(theNode == theParent.subtreeEnd()); ++theNode)
                        theOtherRange = theOtherRange || theNode->type == P::tokenRANGE;
                if (!theOtherRange) itsParserTree.erase(theParent);
            }
            thePools.erase(thePools.begin() + static_cast<std::ptrdiff_t>(i));
            theRanges.erase(theRanges.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (theAddress == thePool.itsFrom || theAddress == thePool.itsTo) {
            QV_ASSERT_AS(theRange->type == P::tokenRANGE, "thePoolIters[i]->type == qvISCDHCPParser::tokenRANGE");
            if (theAddress == thePool.itsFrom)
                thePool.itsFrom.increment(1);
            else
                thePool.itsTo.decrement(1);
            theRange->value = rangeText(theBootp, thePool.itsFrom, thePool.itsTo);
            continue;
        }
        rkPool theLower = thePool;
        rkPool theUpper = thePool;
        theLower.itsTo = theAddress;
        theLower.itsTo.decrement(1);
        theUpper.itsFrom = theAddress;
        theUpper.itsFrom.increment(1);
        const std::string theUpperText = rangeText(theBootp, theUpper.itsFrom, theUpper.itsTo);
        qvISCPosition theUpperRange;
        if (theRange.parent().valid() && theRange.parent()->type == P::tokenPOOL) {
            theRange->value = rangeText(theBootp, theLower.itsFrom, theLower.itsTo);
            theUpperRange = itsParserTree.appendChild(theRange.parent(), makeConfigNode(P::tokenRANGE, "range", "", theUpperText));
        } else {
            theRange->type = P::tokenPOOL;
            theRange->form = qvISCNode::kFormBlock;
            theRange->keyword = "pool";
            theRange->value.clear();
            theRanges[i] = itsParserTree.appendChild(
                theRange, makeConfigNode(P::tokenRANGE, "range", "", rangeText(theBootp, theLower.itsFrom, theLower.itsTo)));
            theUpperRange = itsParserTree.appendChild(theRange, makeConfigNode(P::tokenRANGE, "range", "", theUpperText));
        }
        thePool = theLower;
        thePools.push_back(theUpper);
        theRanges.push_back(theUpperRange);
    }
    itsLookupMap.clear();
}

std::vector<qvDHCPReservation> rkISCDHCPServerDelegate4::getAllReservations() {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    if (itsParserTree.empty()) return {};
    return getHostsUnder(itsParserTree.root());
}

std::vector<qvDHCPReservation> rkISCDHCPServerDelegate4::getReservations(const rkScopeRef& inScope) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    const qvISCPosition theScope = findScope(inScope.itsAddress);
    if (!theScope.valid()) throw qv::ex::ScopeNotFound(inScope.itsAddress);
    return getSubnetReservations(theScope);
}

void rkISCDHCPServerDelegate4::createReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                                                 const qvDHCPReservation& inReservation, std::string& /*outText*/) {
    QV_ASSERT_AS(!inReservation.itsName.empty(), "!reservation.name.empty()");
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    checkName(inReservation.itsName);
    const qvISCPosition theConflict = findConflictingHost(inReservation, nullptr);
    if (theConflict.valid()) {
        if (theConflict->value == inReservation.itsName)
            throw qvException(5385, "A reservation with the name \"$n\" already exists on server.", 'n',
                              inReservation.itsName);
        QV_ASSERT_AS(!inReservation.itsClientIdentifier.value().empty(), "!reservation.clientIdentifier.empty()");
        throwIdentifierClash(inReservation.itsClientIdentifier);
    }
    if (inReservation.itsClientIdentifier.kind() == qvReservationIdentifier::kClientID &&
        !qvStringUtils::isHexByteText(inReservation.itsClientIdentifier.value()))
        throw qv::ex::Exception<2049>("Invalid Client Identifier");
    qvISCPosition theParent;
    if (!inGroupName.empty()) {
        theParent = findGroup(inGroupName);
        if (!theParent.valid()) throw qvException(5379, "Group not found.");
    } else if (inScope.itsAddress.isSet()) {
        theParent = findScope(inScope.itsAddress);
        if (!theParent.valid()) throw qv::ex::ScopeNotFound(inScope.itsAddress);
    } else {
        if (itsParserTree.empty()) throw qv::ex::ScopeNotFound(qvIPv6());
        theParent = itsParserTree.root();
    }
    std::string theList;
    for (const qvIPv6& theAddress : inReservation.itsAddresses) {
        if (findHostByAddress(theAddress).valid())
            throw qvException(5385, "Reservation for address \"$a\" already exists on server.", 'a',
                              theAddress.toString(true));
        if (!theList.empty()) theList += ", ";
        theList += theAddress.toString(true);
    }
    const HostTexts theTexts = formatHostTexts(inReservation, theList);

    EditGuard theGuard(*this);
    carveReservedAddresses(inReservation);
    const qvISCPosition theHost =
        itsParserTree.appendChild(theParent, makeConfigNode(P::tokenHOST, "host", "", inReservation.itsName));
    if (!theTexts.itsAddressList.empty()) {
        const qvISCPosition theFixed = itsParserTree.appendChild(
            theHost, makeConfigNode(P::tokenFIXED_ADDRESS, "fixed-address", "", theTexts.itsAddressList));
        if (!itsLookupMap.empty()) itsLookupMap.emplace(P::tokenFIXED_ADDRESS, theFixed);
    }
    if (!theTexts.itsIdentifier.empty()) {
        if (theTexts.itsClientID)
            itsParserTree.appendChild(
                theHost, makeConfigNode(P::tokenOPTION, "option", "dhcp-client-identifier", theTexts.itsIdentifier));
        else
            itsParserTree.appendChild(theHost,
                                      makeConfigNode(P::tokenHARDWARE, "hardware", "ethernet", theTexts.itsIdentifier));
    }
    if (!theTexts.itsDdnsHostName.empty())
        itsParserTree.appendChild(theHost,
                                  makeConfigNode(P::tokenDDNS_HOSTNAME, "ddns-hostname", "", theTexts.itsDdnsHostName));
    if (!theTexts.itsFilename.empty())
        itsParserTree.appendChild(theHost, makeConfigNode(P::tokenFILENAME, "filename", "", theTexts.itsFilename));
    if (!theTexts.itsServerName.empty())
        itsParserTree.appendChild(theHost, makeConfigNode(P::tokenSERVER_NAME, "server-name", "", theTexts.itsServerName));
    if (!theTexts.itsNextServer.empty())
        itsParserTree.appendChild(theHost, makeConfigNode(P::tokenNEXT_SERVER, "next-server", "", theTexts.itsNextServer));
    writeConfig();
}

void rkISCDHCPServerDelegate4::saveReservation(const rkScopeRef& /*inScope*/, const std::string& /*inGroupName*/,
                                               const qvDHCPReservation& inNewReservation,
                                               const qvDHCPReservation& inOldReservation, std::string& /*outText*/) {
    QV_ASSERT_AS(!inNewReservation.itsName.empty(), "!reservation.name.empty()");
    QV_ASSERT_AS(!inOldReservation.itsName.empty(), "!oldReservation.name.empty()");
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    const qvISCPosition theHost = findHost(inOldReservation.itsName);
    if (!theHost.valid())
        throw qvException(5382, "Reservation with name \"$n\" not found on server.", 'n', inOldReservation.itsName);
    if (inNewReservation.itsName != inOldReservation.itsName && findHost(inNewReservation.itsName).valid())
        throw qvException(5385, "A reservation with the name \"$n\" already exists on server.", 'n',
                          inNewReservation.itsName);
    checkName(inNewReservation.itsName);
    const qvReservationIdentifier& theIdentifier = inNewReservation.itsClientIdentifier;
    if (theIdentifier.value().empty())
        throw qv::ex::Exception<2049>(fmt::format("\"{}\" is not a valid {}.", theIdentifier.toString(),
                                                  qvReservationIdentifier::typeDisplayName(theIdentifier.kind())));
    if (findConflictingHost(inNewReservation, &inOldReservation.itsName).valid()) throwIdentifierClash(theIdentifier);
    std::string theList;
    for (const qvIPv6& theAddress : inNewReservation.itsAddresses) {
        const qvISCPosition theOwner = findHostByAddress(theAddress);
        if (theOwner.valid() && theOwner->value != inOldReservation.itsName)
            throw qvException(5385, "Reservation for address \"$a\" already exists on server.", 'a',
                              theAddress.toString(true));
        if (!theList.empty()) theList += ", ";
        theList += theAddress.toString(true);
    }
    const HostTexts theTexts = formatHostTexts(inNewReservation, theList);

    EditGuard theGuard(*this);
    carveReservedAddresses(inNewReservation);
    bool theHasFixed = false, theHasIdentifier = false, theHasDdns = false, theHasFilename = false,
         theHasServerName = false, theHasNextServer = false;
    // Brings a statement to its new text, or erases it when the text is empty.
    const auto update = [&](qvISCPosition& ioNode, const std::string& inText, bool& ioFound) {
        if (inText.empty()) {
            ioNode = itsParserTree.erase(ioNode);
            return;
        }
        ioNode->value = inText;
        ioFound = true;
        ++ioNode;
    };
    if (theHost.hasChildren()) {
        const qvISCPosition theEnd = theHost.subtreeEnd();
        for (qvISCPosition theNode = theHost.firstChild(); !(theNode == theEnd);) {
            std::int32_t theKind = 0;
            if (isIdentifierStatement(*theNode, theKind)) {
                const bool theWanted = (theKind == qvReservationIdentifier::kClientID) == theTexts.itsClientID;
                update(theNode, theWanted ? theTexts.itsIdentifier : std::string(), theHasIdentifier);
                continue;
            }
            switch (theNode->type) {
                case P::tokenFIXED_ADDRESS:
                    if (theTexts.itsAddressList.empty()) itsLookupMap.clear();
                    update(theNode, theTexts.itsAddressList, theHasFixed);
                    break;
                case P::tokenDDNS_HOSTNAME: update(theNode, theTexts.itsDdnsHostName, theHasDdns); break;
                case P::tokenFILENAME: update(theNode, theTexts.itsFilename, theHasFilename); break;
                case P::tokenSERVER_NAME: update(theNode, theTexts.itsServerName, theHasServerName); break;
                case P::tokenNEXT_SERVER: update(theNode, theTexts.itsNextServer, theHasNextServer); break;
                default: ++theNode; break;
            }
        }
    }
    if (!theHasFixed && !theTexts.itsAddressList.empty()) {
        const qvISCPosition theFixed = itsParserTree.appendChild(
            theHost, makeConfigNode(P::tokenFIXED_ADDRESS, "fixed-address", "", theTexts.itsAddressList));
        if (!itsLookupMap.empty()) itsLookupMap.emplace(P::tokenFIXED_ADDRESS, theFixed);
    }
    if (!theHasIdentifier) {
        if (theTexts.itsClientID)
            itsParserTree.appendChild(
                theHost, makeConfigNode(P::tokenOPTION, "option", "dhcp-client-identifier", theTexts.itsIdentifier));
        else
            itsParserTree.appendChild(theHost,
                                      makeConfigNode(P::tokenHARDWARE, "hardware", "ethernet", theTexts.itsIdentifier));
    }
    if (!theHasDdns && !theTexts.itsDdnsHostName.empty())
        itsParserTree.appendChild(theHost,
                                  makeConfigNode(P::tokenDDNS_HOSTNAME, "ddns-hostname", "", theTexts.itsDdnsHostName));
    if (!theHasFilename && !theTexts.itsFilename.empty())
        itsParserTree.appendChild(theHost, makeConfigNode(P::tokenFILENAME, "filename", "", theTexts.itsFilename));
    if (!theHasServerName && !theTexts.itsServerName.empty())
        itsParserTree.appendChild(theHost, makeConfigNode(P::tokenSERVER_NAME, "server-name", "", theTexts.itsServerName));
    if (!theHasNextServer && !theTexts.itsNextServer.empty())
        itsParserTree.appendChild(theHost, makeConfigNode(P::tokenNEXT_SERVER, "next-server", "", theTexts.itsNextServer));
    theHost->value = inNewReservation.itsName;
    writeConfig();
}

void rkISCDHCPServerDelegate4::deleteReservation(const rkScopeRef& /*inScope*/, const std::string& /*inGroupName*/,
                                                 const qvDHCPReservation& inReservation, std::string& /*outText*/) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    const qvISCPosition theHost = findHost(inReservation.itsName);
    if (!theHost.valid()) return;
    EditGuard theGuard(*this);
    // The index may hold the host's fixed-address statements: it goes before they do.
    itsLookupMap.clear();
    itsParserTree.erase(theHost);
    writeConfig();
}
