// Scopes and superscopes: list, create, change, enable, delete, their contents, properties and
// errors, and the scope information list.
#include "commands/rkNResCommands.h"
#include "rkMerakiServerDelegate.h"
#include "rkServerController.h"

#include "dhcp/qvDHCPLeaseTypes.h"
#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCommandTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "net/qvNetReader.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

const char* flagText(bool inFlag) { return inFlag ? "true" : "false"; }

std::string rangeText(const rkScopeRef& inScope) {
    std::string theText;
    if (inScope.itsAddress.toCIDRText(inScope.itsLastAddress, theText)) return theText;
    return inScope.itsAddress.toString(true) + " - " + inScope.itsLastAddress.toString(true);
}

}  // namespace

std::uint16_t rkNResGetScopeList::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    qvWriteList(itsWriter, controller().getScopeList(theID));
    return 0;
}

std::uint16_t rkNResCreateScope::execute(qvNetReader& inReader) {
    auto [theID, theScope] = readRequest<std::uint32_t, rkScope>(inReader);
    controller().createScope(theID, theScope);
    controller().getScope(theID, theScope.itsAddress, theScope);
    itsWriter << theScope;
    return 0;
}

std::uint16_t rkNResUpdateScope::execute(qvNetReader& inReader) {
    auto [theID, theNew, theOld, theFlag1, theFlag2] =
        readRequest<std::uint32_t, rkScope, rkScope, bool, bool>(inReader);
    controller().updateScope(theID, theNew, theOld, theFlag1, theFlag2);
    controller().getScope(theID, theNew.itsAddress, theNew);
    itsWriter << theNew;
    return 0;
}

std::uint16_t rkNResDeleteScope::execute(qvNetReader& inReader) {
    perform<std::uint32_t, rkScope>(inReader, &rkServerController::deleteScope);
    return 0;
}

std::uint16_t rkNResEnableScopes::execute(qvNetReader& inReader) {
    const auto [theID, theEnable, theAddresses] = readRequest<std::uint32_t, bool, std::vector<qvIPv6>>(inReader);
    controller().enableScopes(theID, theAddresses, theEnable);
    return 0;
}

std::uint16_t rkNResGetScopeContents::execute(qvNetReader& inReader) {
    const auto [theID, theScope, thePools, theExclusions, theReservations, theLeases] =
        readRequest<std::uint32_t, rkScopeRef, bool, bool, bool, bool>(inReader);
    const qvIPRange theRange{theScope.itsAddress, theScope.itsLastAddress};
    QV_ASSERT_AS(theRange.valid(), "valid()");
    logText(5, fmt::format("Get scope contents for {} ({}). Pools: {}, Exclusions: {}, Reservations: {}, Leases: {}",
                           rangeText(theScope), theScope.itsText, flagText(thePools), flagText(theExclusions),
                           flagText(theReservations), flagText(theLeases)));
    const rkServerController::DelegatePointer theDelegate = controller().getServerDelegate(theID);
    if (auto* theMeraki = dynamic_cast<meraki::MerakiDelegate*>(theDelegate.get())) {
        // One call brings everything; what was not asked for is not written.
        const meraki::ScopeDetails theDetails = theMeraki->getScopeContents(theScope);
        const std::optional<rkScopeInfo>& theInfo = theDetails.subnet.itsScopeInfo;
        if (thePools) writePools(itsWriter, theInfo ? theInfo->itsPools : std::vector<rkPool>());
        if (theExclusions)
            writeExcludeRanges(itsWriter, theInfo ? theInfo->itsExcludeRanges : std::vector<qvIPRange>());
        if (theReservations)
            writeReservations(itsWriter, theInfo ? theInfo->itsReservations : std::vector<qvDHCPReservation>());
        if (theLeases) qvWriteList(itsWriter, theDetails.leases);
        return 0;
    }
    if (thePools) writePools(itsWriter, theDelegate->getPools(theScope));
    if (theExclusions) writeExcludeRanges(itsWriter, theDelegate->getExcludeRanges(theScope));
    if (theReservations) writeReservations(itsWriter, theDelegate->getReservations(theScope));
    if (theLeases) qvWriteList(itsWriter, theDelegate->getLeases(theScope));
    return 0;
}

std::uint16_t rkNResGetScopePropertiesInfo::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    writeFieldDefList(itsWriter, fetch<qvFieldDefList>(&rkServerController::getScopePropertiesInfo, theID, qvOut));
    return 0;
}

std::uint16_t rkNResGetScopeProperties::execute(qvNetReader& inReader) {
    const auto [theID, theAddress] = readRequest<std::uint32_t, qvIPv6>(inReader);
    writeOptionValueList(
        itsWriter, fetch<qvDHCPOptionValueList>(&rkServerController::getScopeProperties, theID, theAddress, qvOut));
    return 0;
}

std::uint16_t rkNResSetScopeProperties::execute(qvNetReader& inReader) {
    const auto [theID, theAddress, theValues] =
        readRequest<std::uint32_t, qvIPv6, qvDHCPOptionValueList>(inReader);
    controller().setScopeProperties(theID, theAddress, theValues);
    itsWriter << fetch<rkScope>(&rkServerController::getScope, theID, theAddress, qvOut);
    return 0;
}

std::uint16_t rkNResReconcileScope::execute(qvNetReader& inReader) {
    const auto [theID, theAddress, theFlag] = readRequest<std::uint32_t, qvIPv6, bool>(inReader);
    qvWriteList(itsWriter, fetch<std::vector<rkReconcileEntry>>(&rkServerController::reconcileScope, theID, theAddress,
                                                                theFlag, qvOut));
    return 0;
}

std::uint16_t rkNResGetScopeErrors::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    const qvErrorMessage theError = controller().getScopeErrorCheckError(theID);
    if (theError.getErrorValue() != 0) throw qvException(theError);
    std::vector<rkScopeError> theErrors;
    const bool theValid = controller().isScopeErrorCheckValid(theID);
    if (theValid) controller().getScopeErrors(theID, theErrors);
    itsWriter.writeBool(theValid);
    qvWriteList(itsWriter, theErrors);
    return 0;
}

std::uint16_t rkNResGetScopeInfoList::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    std::vector<rkScopeInfo> theScopes;
    std::vector<rkFailoverRelationship> theRelationships;
    std::vector<rkLease> theLeases;
    std::vector<rkClientClass> theClassesV4;
    std::vector<rkClientClass> theClassesV6;
    controller().getScopeInfoList(theID, theScopes, theRelationships, theLeases, theClassesV4, theClassesV6);
    qvWriteList(itsWriter, theScopes);
    qvWriteList(itsWriter, theRelationships);
    qvWriteList(itsWriter, theLeases);
    qvWriteList(itsWriter, theClassesV4);
    qvWriteList(itsWriter, theClassesV6);
    return 0;
}

std::uint16_t rkNResRemoveSuperscope::execute(qvNetReader& inReader) {
    perform<std::uint32_t, std::string>(inReader, &rkServerController::removeSuperscope);
    return 0;
}
