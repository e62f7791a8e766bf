/*
 * Gives a DHCP server delegate its default behaviour: many queries return nothing or leave the
 * caller's output untouched, while many changes throw error 293, or 517 for two Kea operations.
 * Two parts do real work. The scope-error check publishes each finished result as a new immutable
 * map behind a shared pointer, which the getters read while a later pass may be running. The
 * inherited-options walk starts from a location, climbs through the levels that enclose it and
 * calls getOptions for each, so its answers are as good as that method's.
 */
#include "rkServerDelegate.h"

#include "foundation/qvException.h"
#include "net/qvCommandFields.h"
#include "net/qvNetWriter.h"
#include "foundation/qvLog.h"

using NotImplemented = qv::ex::Exception<293>;
using KeaOnly = qv::ex::Exception<517>;

// Both published pointers start out on empty objects rather than null, because getScopeErrors and
// getScopeErrorCheckError dereference them unchecked and may be called before a pass has finished.
rkServerDelegate::rkServerDelegate(const rkServerInfo& inServerInfo)
    : itsServerInfo(inServerInfo),
      itsScopeErrors(std::make_shared<const ScopeErrorMap>()),
      itsLastCheckError(std::make_shared<const qvErrorMessage>()) {}

rkServerDelegate::~rkServerDelegate() = default;

// ---- server --------------------------------------------------------------------------------

void rkServerDelegate::getServerInfo(rkServerInfo& outInfo) {
    outInfo = itsServerInfo;
    // The flag is set on the caller's copy alone and whatever the stored information says;
    // itsServerInfo keeps its own value.
    outInfo.itsRunning = true;
}

// A status of 0 is reported without asking any service, and restartServer below likewise returns
// normally without acting; setServiceStatus is the one of the three that reports the missing
// support.
int rkServerDelegate::getServiceStatus() { return 0; }
void rkServerDelegate::setServiceStatus(std::uint32_t) { throw NotImplemented(); }
void rkServerDelegate::restartServer() {}

void rkServerDelegate::getServerPropertiesInfo(qvFieldDefList& outDefinitions) {
    // The address comparison lets a caller pass the delegate's own list, in which case it already
    // holds the answer and the copy is skipped. Otherwise the assignment replaces whatever the
    // caller's list contained.
    if (&outDefinitions != &itsServerPropertiesInfo) outDefinitions = itsServerPropertiesInfo;
}

// The output is not cleared, so entries the caller put there beforehand survive the call. The same
// holds for the other empty getters with an output parameter in these defaults.
void rkServerDelegate::getServerProperties(qvDHCPOptionValueList&) {}
void rkServerDelegate::getServerPropertiesAsJson(nlohmann::json&) {}
void rkServerDelegate::setServerProperties(const qvDHCPOptionValueList&, bool&) { throw NotImplemented(); }
void rkServerDelegate::setServerPropertiesFromJson(const nlohmann::json&, bool&) { throw NotImplemented(); }
void rkServerDelegate::getVendorAndUserClasses(std::vector<rkDHCPClass>&, std::vector<rkDHCPClass>&, std::uint8_t) {}

// ---- options -------------------------------------------------------------------------------

void rkServerDelegate::getOptionsInfo(qvFieldDefList& outDefinitions, std::uint8_t) {
    if (&outDefinitions != &itsOptionsInfo) outDefinitions = itsOptionsInfo;
}

// Changes to option definitions are accepted without effect and without an error, unlike
// setOptions, so a normal return here does not tell the caller that anything was stored.
void rkServerDelegate::createOptionInfo(const qvFieldDef&, std::uint8_t) {}
void rkServerDelegate::updateOptionInfo(const qvFieldDef&, std::uint8_t) {}
void rkServerDelegate::deleteOptionInfo(const qvFieldDef&, std::uint8_t) {}
// An empty list is a valid answer for the inherited-options walk too: it still adds an entry for
// the level, just with no values in it.
qvDHCPOptionValueList rkServerDelegate::getOptions(const rkOptionLocation&) { return {}; }
void rkServerDelegate::setOptions(const rkOptionLocation&, const qvDHCPOptionValueList&) { throw NotImplemented(); }
void rkServerDelegate::getAdvancedServerOptions(std::vector<orvoFileRecord>&) {}
void rkServerDelegate::setAdvancedServerOptions(const std::vector<orvoFileRecord>&) { throw NotImplemented(); }

// ---- failover ------------------------------------------------------------------------------

void rkServerDelegate::getPeerInfo(std::vector<rkPeerInfo>&, std::uint8_t) {}
void rkServerDelegate::getFailoverPeers(std::vector<rkFailoverPeer>&) {}
void rkServerDelegate::getClassNames(std::vector<std::string>&) {}
void rkServerDelegate::getSubclasses(const std::string&, std::vector<std::string>&) {}
void rkServerDelegate::setSubclasses(const std::string&, const std::vector<std::string>&) {}
void rkServerDelegate::backupConfiguration(qvNetWriter&) {}
void rkServerDelegate::createFailoverRelationship(const rkFailoverRelationship&) { throw NotImplemented(); }
void rkServerDelegate::updateFailoverRelationship(const rkFailoverRelationship&) { throw NotImplemented(); }
void rkServerDelegate::removeFailoverRelationship(const std::string&, std::uint32_t, std::uint8_t) {
    throw NotImplemented();
}
void rkServerDelegate::getFailoverRelationships(std::vector<rkFailoverRelationship>&) {}
// An unknown name is not reported: the relationship object comes back exactly as the caller passed
// it.
void rkServerDelegate::getFailoverRelationship(const std::string&, rkFailoverRelationship&) {}
void rkServerDelegate::addScopesToFailoverRelationship(const std::string&, const std::vector<qvIPv6>&) {
    throw NotImplemented();
}
void rkServerDelegate::removeScopesFromFailoverRelationship(const std::string&, const std::vector<qvIPv6>&,
                                                            std::uint32_t) {
    throw NotImplemented();
}
void rkServerDelegate::replicateAllFailoverRelationships() { throw NotImplemented(); }
void rkServerDelegate::replicateFailoverRelationship(const std::string&) { throw NotImplemented(); }
void rkServerDelegate::replicateFailoverForScope(const qvIPv6&) { throw NotImplemented(); }

// ---- scopes --------------------------------------------------------------------------------

std::vector<rkScope> rkServerDelegate::getScopeList() { return {}; }
void rkServerDelegate::createScope(const rkScope&) { throw NotImplemented(); }
void rkServerDelegate::getScope(const qvIPv6&, rkScope&) {}
void rkServerDelegate::updateScope(const rkScope&, const rkScope&, bool, bool) { throw NotImplemented(); }
void rkServerDelegate::enableScopes(const std::vector<qvIPv6>&, bool) { throw NotImplemented(); }
void rkServerDelegate::deleteScope(const rkScope&) { throw NotImplemented(); }

// Appends the errors found by the last successful pass; entries already in ioErrors stay in front.
// With 2 entries on arrival and scopes holding 3 errors, a null list and 1 error, the caller ends
// up with 6.
void rkServerDelegate::getScopeErrors(std::vector<rkScopeError>& ioErrors) {
    // The pointer is loaded once and held for the whole loop, so a pass that publishes a new map
    // meanwhile neither changes nor frees the one being read.
    const std::shared_ptr<const ScopeErrorMap> theResults = itsScopeErrors.load();
    for (const auto& [theScope, theList] : *theResults) {
        if (!theList) continue;
        const rkScopeErrorList theEntries = *theList;
        ioErrors.insert(ioErrors.end(), theEntries.begin(), theEntries.end());
    }
}

bool rkServerDelegate::isScopeErrorCheckValid() { return itsCheckValid.load(); }
// Returns a copy of the last message. It is empty before the first failure and after a successful
// pass, but a pass that ends because collectScopeErrors returned false leaves the earlier message
// in place.
qvErrorMessage rkServerDelegate::getScopeErrorCheckError() { return *itsLastCheckError.load(); }

void rkServerDelegate::getScopePropertiesInfo(qvFieldDefList& outDefinitions) {
    if (&outDefinitions != &itsScopePropertiesInfo) outDefinitions = itsScopePropertiesInfo;
}

void rkServerDelegate::getScopeProperties(const qvIPv6&, qvDHCPOptionValueList&) {}
void rkServerDelegate::setScopeProperties(const qvIPv6&, const qvDHCPOptionValueList&) { throw NotImplemented(); }
void rkServerDelegate::getScopeOptionsReport(std::uint32_t, const std::string&, const std::string&, std::uint32_t,
                                             const std::string&, std::vector<rkScopeOptionsReportEntry>&) {
    throw NotImplemented();
}
void rkServerDelegate::reconcileScope(const qvIPv6&, bool, std::vector<rkReconcileEntry>&) {}

// ---- pools and exclusions ------------------------------------------------------------------

std::vector<rkPool> rkServerDelegate::getPools(const rkScopeRef&) { return {}; }
void rkServerDelegate::createPool(const qvIPv6&, const rkPool&, std::string&, const rkFailoverPeer&) {
    throw NotImplemented();
}
void rkServerDelegate::updatePool(const qvIPv6&, const rkPool&, const rkPool&, std::string&, const rkFailoverPeer&,
                                  bool) {
    throw NotImplemented();
}
void rkServerDelegate::deletePool(const qvIPv6&, const rkPool&, bool) { throw NotImplemented(); }
void rkServerDelegate::getPoolPermitList(const qvIPv6&, const rkPool&, std::vector<rkPoolPermit>&) {}
void rkServerDelegate::setPoolPermitList(const qvIPv6&, const rkPool&, const std::vector<rkPoolPermit>&) {}
std::vector<qvIPRange> rkServerDelegate::getExcludeRanges(const rkScopeRef&) { return {}; }
void rkServerDelegate::createExcludeRange(const rkScopeRef&, const qvIPRange&, std::string&) {}
void rkServerDelegate::deleteExcludeRange(const rkScopeRef&, const qvIPRange&, std::string&) {}

// ---- reservations and leases ---------------------------------------------------------------

std::vector<qvDHCPReservation> rkServerDelegate::getAllReservations() { throw NotImplemented(); }
std::vector<qvDHCPReservation> rkServerDelegate::getReservations(const rkScopeRef&) { return {}; }
void rkServerDelegate::createReservation(const rkScopeRef&, const std::string&, const qvDHCPReservation&,
                                         std::string&) {
    throw NotImplemented();
}
void rkServerDelegate::saveReservation(const rkScopeRef&, const std::string&, const qvDHCPReservation&,
                                       const qvDHCPReservation&, std::string&) {
    throw NotImplemented();
}
void rkServerDelegate::deleteReservation(const rkScopeRef&, const std::string&, const qvDHCPReservation&,
                                         std::string&) {
    throw NotImplemented();
}
void rkServerDelegate::getAllLeases(std::vector<rkLease>&, std::uint8_t) {}
// Collects the complete list in memory before writing. If getAllLeases throws, nothing has reached
// the writer yet; if it adds nothing, an empty list is still written, so the reader gets a list
// either way.
void rkServerDelegate::writeAllLeases(qvNetWriter& ioWriter, std::uint8_t inIPVersion) {
    std::vector<rkLease> theLeases;
    getAllLeases(theLeases, inIPVersion);
    qvWriteList(ioWriter, theLeases);
}
std::vector<rkLease> rkServerDelegate::getLeases(const rkScopeRef&) { throw NotImplemented(); }
std::optional<rkLease> rkServerDelegate::getLease(const qvIPv6&) { return std::nullopt; }
void rkServerDelegate::createLeases(const qvIPv6&, const std::vector<rkLease>&) { throw NotImplemented(); }
void rkServerDelegate::deleteLease(const qvIPv6&, const qvIPv6&) { throw NotImplemented(); }
void rkServerDelegate::getLeaseHistory(const qvDateTime&, std::vector<rkLeaseHistoryEntry>&) {}
void rkServerDelegate::getSingleOption(std::uint32_t, const qvIPv6&, const qvIPv6&, qvDHCPOptionValue&, std::uint8_t) {}
void rkServerDelegate::setSingleOption(std::uint32_t, const qvIPv6&, const qvIPv6&, const qvDHCPOptionValue&,
                                       std::uint8_t) {
    throw NotImplemented();
}

// ---- groups and policies -------------------------------------------------------------------

void rkServerDelegate::getGroupList(std::vector<rkGroup>&) {}
void rkServerDelegate::createGroup(const rkGroup&) {}
void rkServerDelegate::updateGroup(const rkGroup&, const rkGroup&) {}
void rkServerDelegate::deleteGroup(const rkGroup&, bool) {}
// Enforcement reads as off, and the setter throws instead of ignoring the request, so a caller
// cannot believe it was switched on.
bool rkServerDelegate::getPolicyEnforcement(const qvIPv6&) { return false; }
void rkServerDelegate::setPolicyEnforcement(const qvIPv6&, bool) { throw NotImplemented(); }
void rkServerDelegate::getPolicies(const qvIPv6&, std::vector<rkPolicy>&) {}
void rkServerDelegate::createPolicy(const qvIPv6&, const rkPolicy&) { throw NotImplemented(); }
void rkServerDelegate::updatePolicy(const qvIPv6&, const std::string&, const rkPolicy&) { throw NotImplemented(); }
void rkServerDelegate::deletePolicy(const qvIPv6&, const std::string&) { throw NotImplemented(); }

// ---- client classes and Kea ----------------------------------------------------------------

void rkServerDelegate::getScopeInfoList(std::vector<rkScopeInfo>&, std::vector<rkFailoverRelationship>&,
                                        std::vector<rkLease>&, std::vector<rkClientClass>&,
                                        std::vector<rkClientClass>&) {}
// An empty name stands for no class. According to the controller's header, its client-class
// forwarders turn away a delegate that is not Kea before these methods are reached.
std::string rkServerDelegate::getClientClassByScope(const rkScope&) { return {}; }
std::string rkServerDelegate::getClientClassByPool(const rkPool&, const qvIPv6&) { return {}; }
std::string rkServerDelegate::getClientClassBySuperscope(const std::string&, std::uint8_t) { return {}; }
std::vector<rkClientClass> rkServerDelegate::getClientClasses(std::uint8_t) { return {}; }
void rkServerDelegate::createClientClass(rkClientClass&, const qvDHCPOptionValueList&, std::uint8_t) {
    throw NotImplemented();
}
void rkServerDelegate::removeClientClass(const rkClientClass&, std::uint8_t) { throw NotImplemented(); }
void rkServerDelegate::assignClientClassToScope(const rkScope&, const std::string&) { throw NotImplemented(); }
void rkServerDelegate::assignClientClassToPool(const rkPool&, const std::string&, const qvIPv6&) {
    throw NotImplemented();
}
void rkServerDelegate::assignClientClassToSuperscope(const std::string&, const std::string&, std::uint8_t) {
    throw NotImplemented();
}
void rkServerDelegate::updateClientClass(const rkClientClass&, const std::string&, std::uint8_t) {
    throw NotImplemented();
}
// Same error number as the other unsupported operations, but with its own text in place of the
// default message.
rkCloudState rkServerDelegate::fullSync() { throw qv::ex::Exception<293>("FullSync not implemented for this service type"); }
nlohmann::json rkServerDelegate::sendKeaCommand(const nlohmann::json&) { throw KeaOnly(); }
void rkServerDelegate::removeSuperscope(const std::string&) { throw KeaOnly(); }

// ---- scope-error check ---------------------------------------------------------------------

bool rkServerDelegate::collectScopeErrors(rkScopeErrorResults&) { return true; }

// Runs one pass and publishes its outcome. The first 11 calls only count, so the 12th is the first
// to check; at the controller's default period of 300 seconds, 11 periods make 55 minutes, and
// passes triggered by registrations shorten that. The skipped calls leave results, message and
// flag as they were.
void rkServerDelegate::checkForScopeErrors() {
    // A registration triggers a pass for every delegate, its own among them; the check proper
    // starts only once the server has been around for a while.
    if (++itsCheckCount <= 11) return;
    logText(5, "Check for scope errors starting");
    // Results gather in a local object, so whatever an aborted pass had found is dropped and
    // readers keep seeing the map of the last successful one.
    rkScopeErrorResults theResults;
    try {
        if (!collectScopeErrors(theResults)) {
            // A false return ends the pass without a reason: only the validity flag changes, while
            // the published map and the last message stay. Only qvException is caught below;
            // another exception type would pass to the caller with the flag unchanged.
            itsCheckValid = false;
            return;
        }
    } catch (const qvException& theException) {
        logText(0, "Aborting scope error checking due to an error");
        // The message is stored before the flag is lowered, so a caller who sees the check become
        // invalid can already fetch the reason.
        itsLastCheckError.store(std::make_shared<const qvErrorMessage>(theException.errorMessage));
        itsCheckValid = false;
        return;
    }
    // The new map goes in first, then the old error is cleared, and the flag is raised last.
    // Raising it earlier would let a reader take the previous results for those of this pass.
    itsScopeErrors.store(std::make_shared<const ScopeErrorMap>(theResults.snapshot()));
    itsLastCheckError.store(std::make_shared<const qvErrorMessage>());
    itsCheckValid = true;
    logText(5, "Check for scope errors finished successfully");
}

// ---- inherited options ---------------------------------------------------------------------

void rkServerDelegate::getInheritedOptions(const rkOptionLocation& inLocation,
                                           std::vector<rkInheritedOptionsQuery>& ioEntries) {
    // The walk never looks at the client class, so a location that names one would be answered as
    // if it did not.
    QV_ASSERT_AS(inLocation.itsClientClass.itsName.empty(), "clientClass.name.empty()");
    walkInheritedOptions(inLocation, ioEntries);
}

namespace {

// Starts a level from a blank location that keeps just the IP version. Callers add only the fields
// that identify the level, so a pool or reservation cannot slip into the parent's query, or into
// the recursion, where it would select the same branch again.
rkOptionLocation levelLocation(const rkOptionLocation& inFrom) {
    rkOptionLocation theLevel;
    theLevel.itsIPVersion = inFrom.itsIPVersion;
    return theLevel;
}

// Labels a level's values with address, group and superscope. There is no policy label, so the
// values of a scope with a policy and those of the bare scope carry the same labels and differ
// only in their order.
rkInheritedOptionsQuery levelEntry(const qvIPv6& inAddress, const std::string& inGroup, const std::string& inSuperscope,
                                   qvDHCPOptionValueList&& inValues) {
    rkInheritedOptionsQuery theEntry;
    theEntry.itsScopeAddress = inAddress;
    theEntry.itsGroupName = inGroup;
    theEntry.itsSuperscopeName = inSuperscope;
    theEntry.itsValues = std::move(inValues);
    return theEntry;
}

}  // namespace

// The global level is queried with nothing but the IP version set, and its entry is recognised by
// an unset address and two empty names.
void rkServerDelegate::appendGlobalLevel(const rkOptionLocation& inLocation,
                                         std::vector<rkInheritedOptionsQuery>& ioEntries) {
    ioEntries.push_back(levelEntry(qvIPv6(), "", "", getOptions(levelLocation(inLocation))));
}

// Appends the levels above the location, nearest first, and never the location's own values. Each
// branch handles the most specific field that is set, then recurses with a wider location or ends
// at the global level. A pool in scope S of superscope X, with no group or policy, yields three
// entries: S, X, global.
void rkServerDelegate::walkInheritedOptions(const rkOptionLocation& inLocation,
                                            std::vector<rkInheritedOptionsQuery>& ioEntries) {
    const qvIPv6& theScope = inLocation.itsScopeRef.itsAddress;
    const qvDHCPReservation& theReservation = inLocation.itsReservation;
    // A pool is recognised by its start address, a reservation by a name or at least one address.
    // When both are present the location counts as a pool.
    if (inLocation.itsPool.itsFrom.isSet() || !theReservation.itsName.empty() || !theReservation.itsAddresses.empty()) {
        // A pool lives in its scope, group and policy; a reservation in its scope and group.
        const bool thePool = inLocation.itsPool.itsFrom.isSet();
        rkOptionLocation theParent = levelLocation(inLocation);
        theParent.itsScopeRef = inLocation.itsScopeRef;
        theParent.itsGroupName = inLocation.itsGroupName;
        // For a reservation the policy name is dropped even if the caller filled it in, so it
        // affects neither this query nor the levels above.
        if (thePool) theParent.itsPolicyName = inLocation.itsPolicyName;
        ioEntries.push_back(levelEntry(theScope, inLocation.itsGroupName, "", getOptions(theParent)));
        // Added only after the query above, which must ask for the scope without its superscope;
        // the recursion needs the name to emit the superscope level.
        theParent.itsSuperscopeName = inLocation.itsSuperscopeName;
        walkInheritedOptions(theParent, ioEntries);
        return;
    }
    // The parent of a group is its scope. Without a scope the entry added here already has the
    // form of the global one, and the recursion then finds no field set and adds nothing, so the
    // global level appears once.
    if (!inLocation.itsGroupName.empty()) {
        rkOptionLocation theParent = levelLocation(inLocation);
        theParent.itsScopeRef = inLocation.itsScopeRef;
        ioEntries.push_back(levelEntry(theScope, "", "", getOptions(theParent)));
        walkInheritedOptions(theParent, ioEntries);
        return;
    }
    if (!inLocation.itsPolicyName.empty()) {
        // A policy outside any scope has only the global level above it.
        if (!theScope.isSet()) {
            appendGlobalLevel(inLocation, ioEntries);
            return;
        }
        rkOptionLocation theParent = levelLocation(inLocation);
        theParent.itsScopeRef = inLocation.itsScopeRef;
        ioEntries.push_back(levelEntry(theScope, "", "", getOptions(theParent)));
        // Dropping the scope sends the recursion into the branch just above, which adds the global
        // entry and stops. A policy in scope S thus yields S, then global.
        rkOptionLocation thePolicyOnly = levelLocation(inLocation);
        thePolicyOnly.itsPolicyName = inLocation.itsPolicyName;
        walkInheritedOptions(thePolicyOnly, ioEntries);
        return;
    }
    if (theScope.isSet()) {
        if (!inLocation.itsSuperscopeName.empty()) {
            rkOptionLocation theSuperscope = levelLocation(inLocation);
            theSuperscope.itsSuperscopeName = inLocation.itsSuperscopeName;
            // The address stays unset because the values belong to the superscope as a whole; its
            // name is what identifies the entry.
            ioEntries.push_back(levelEntry(qvIPv6(), "", inLocation.itsSuperscopeName, getOptions(theSuperscope)));
        }
        appendGlobalLevel(inLocation, ioEntries);
        return;
    }
    // Above a superscope there is only the global level. A location with no field set is the
    // global level itself, has nothing to inherit and adds no entry, which also ends the
    // recursion.
    if (!inLocation.itsSuperscopeName.empty()) appendGlobalLevel(inLocation, ioEntries);
}
