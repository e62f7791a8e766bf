// Which addresses one client holds on the server: the host declarations made for it, with their
// subnet and group, and its leases that no such declaration covers.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "isc/qvISCDHCPParser.h"
#include "isc/isc_lease_parser.h"
#include "rkStaticTables.h"
#include "dhcp/qvReservationIdentifier.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringAddress.h"
#include "foundation/qvStringUtils.h"
#include "runtime/qvMemMutex.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using P = qvISCParser;

// The text an identifier of the kind must have to match the query. An empty text never matches:
// a query that is no MAC address would otherwise list every host and lease without one.
class QueryTexts {
public:
    explicit QueryTexts(const std::string& inQuery) : itsQuery(inQuery) {
        if (!qvStringUtils::normalizeMACAddress(inQuery, itsMAC)) itsMAC.clear();
    }
    bool matches(const qvReservationIdentifier& inIdentifier) {
        if (inIdentifier.kind() == qvReservationIdentifier::kMAC) {
            std::string theOwn;
            return !itsMAC.empty() && qvStringUtils::normalizeMACAddress(inIdentifier.value(), theOwn) && theOwn == itsMAC;
        }
        auto theFound = itsByKind.find(inIdentifier.kind());
        if (theFound == itsByKind.end())
            theFound = itsByKind
                           .emplace(inIdentifier.kind(),
                                    qvReservationIdentifier(itsQuery, inIdentifier.kind(), true).canonicalValue())
                           .first;
        return !theFound->second.empty() && inIdentifier.canonicalValue() == theFound->second;
    }

    const std::string& mac() const { return itsMAC; }

private:
    std::string itsQuery;
    std::string itsMAC;
    std::map<std::int32_t, std::string> itsByKind;
};

}  // namespace

void rkISCDHCPServerDelegate4::getIPFromClientIdentifierReport(const std::string& inIdentifier,
                                                               std::vector<qvDHCPReservation>& outReservations,
                                                               std::vector<rkLeaseAddress>& outLeases) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    QueryTexts theQuery(inIdentifier);
    std::vector<qvDHCPReservation> theReservations;
    std::set<qvIPv6> theReserved;
    if (!itsParserTree.empty())
        for (qvISCPosition theNode = itsParserTree.root(); theNode.valid(); theNode = theNode.nextInOrder()) {
            if (theNode->type != P::tokenHOST) continue;
            qvDHCPReservation theHost = readHostReservation(theNode);
            if (!theQuery.matches(theHost.itsClientIdentifier)) continue;
            qvIPv6 theScope;
            std::string theGroup;
            bool theGroupKnown = false;
            for (qvISCPosition theUp = theNode.parent(); theUp.valid(); theUp = theUp.parent()) {
                qvIPv6 theLast;
                if (theUp->type == P::tokenSUBNET && parseSubnet(theUp->param, theUp->value, theScope, theLast)) break;
                theScope = qvIPv6();
                if (theUp->type == P::tokenGROUP && !theGroupKnown && theUp.hasChildren() &&
                    theUp.firstChild()->type == kISCNodeComment &&
                    qvStringUtils::startsWith(theUp.firstChild()->value, kGroupNameMarker, true)) {
                    theGroup = theUp.firstChild()->value.substr(std::char_traits<char>::length(kGroupNameMarker));
                    theGroupKnown = true;
                }
            }
            theHost.itsLocalAddress = theScope;
            theHost.itsLocalText = theGroup;
            theReserved.insert(theHost.itsAddresses.begin(), theHost.itsAddresses.end());
            theReservations.push_back(std::move(theHost));
        }

    // The lease file's own identifiers are hardware addresses: a query that is no MAC has none.
    const std::vector<rkLease> theLeases = iscCurrentLeasesOfMAC(getLeaseFileName(), theQuery.mac());
    // The subnets' own first and last addresses, as the scope list has them, without the scope
    // list's lease counts: the report reads the lease file once.
    std::map<qvIPv6, qvIPv6> theScopes;
    auto [theFirst, theLast] = itsLookupMap.equal_range(P::tokenSUBNET);
    for (auto theSubnet = theFirst; theSubnet != theLast; ++theSubnet) {
        qvIPv6 theAddress, theEnd;
        // Two subnets of one address: the first stays.
        if (parseSubnet(theSubnet->second->param, theSubnet->second->value, theAddress, theEnd) &&
            !theScopes.emplace(theAddress, theEnd).second)
            QV_ASSERT_TEXT("theScopeMap.find(scopeIter->from) == theScopeMap.end()");
    }

    std::vector<rkLeaseAddress> theFound;
    for (const rkLease& theLease : theLeases) {
        if (theQuery.mac().empty() || theReserved.count(theLease.itsIP)) continue;
        rkLeaseAddress theEntry{theLease, qvIPv6()};
        auto theScope = theScopes.upper_bound(theLease.itsIP);
        if (theScope != theScopes.begin()) {
            --theScope;
            if (!(theScope->second < theLease.itsIP)) theEntry.itsAddress = theScope->first;
        }
        theFound.push_back(std::move(theEntry));
    }
    outReservations.insert(outReservations.end(), theReservations.begin(), theReservations.end());
    outLeases.insert(outLeases.end(), theFound.begin(), theFound.end());
}
