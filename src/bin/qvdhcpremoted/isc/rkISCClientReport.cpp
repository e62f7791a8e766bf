// Which addresses one client holds on the server: the host declarations made for it, with their
// subnet and group, and its leases that no such declaration covers.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "isc/qvISCDHCPParser.h"
#include "isc/qvISCLeasesParser.h"
#include "rkStaticTables.h"
#include "dhcp/qvReservationIdentifier.h"
#include "foundation/qvException.h"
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

    const std::string thePath = getLeaseFileName();
    qvISCLeasesParser4 theParser;
    if (!theParser.setInputFile(thePath)) throw qvException(1538, "Error opening file \"$f\".", 'f', thePath);
    std::map<qvIPv6, rkScope> theScopes;
    for (rkScope& theScope : getScopeList()) theScopes.emplace(theScope.itsAddress, std::move(theScope));
    std::map<qvIPv6, rkLease> theLeases;
    theParser.collectLeases(theLeases);

    std::vector<rkLeaseAddress> theFound;
    for (const auto& [theAddress, theLease] : theLeases) {
        if (!theQuery.matches(theLease.itsClientIdentifier) || theReserved.count(theAddress)) continue;
        if (!qvStringUtils::equalString(theLease.itsState, "active") &&
            !qvStringUtils::equalString(theLease.itsState, "reserved") &&
            !qvStringUtils::equalString(theLease.itsState, "bootp"))
            continue;
        rkLeaseAddress theEntry{theLease, qvIPv6()};
        auto theScope = theScopes.upper_bound(theAddress);
        if (theScope != theScopes.begin()) {
            --theScope;
            if (!(theScope->second.itsLastAddress < theAddress)) theEntry.itsAddress = theScope->first;
        }
        theFound.push_back(std::move(theEntry));
    }
    outReservations.insert(outReservations.end(), theReservations.begin(), theReservations.end());
    outLeases.insert(outLeases.end(), theFound.begin(), theFound.end());
}
