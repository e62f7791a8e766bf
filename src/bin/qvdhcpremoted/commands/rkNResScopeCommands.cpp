// Scopes and superscopes: list, create, change, enable, delete, their contents, properties and
// errors, and the scope information list.
#include "commands/rkNResCommands.h"
#include "commands/rkNResListWriting.h"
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
    const std::uint32_t theID = inReader.readUInt32();
    requestRead(inReader);
    rkWriteList(itsWriter, controller().getScopeList(theID));
    return 0;
}

std::uint16_t rkNResCreateScope::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkScope theScope;
    inReader >> theScope;
    requestRead(inReader);
    controller().createScope(theID, theScope);
    controller().getScope(theID, theScope.itsAddress, theScope);
    itsWriter << theScope;
    return 0;
}

std::uint16_t rkNResUpdateScope::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkScope theNew;
    rkScope theOld;
    inReader >> theNew >> theOld;
    const bool theFlag1 = inReader.readBool();
    const bool theFlag2 = inReader.readBool();
    requestRead(inReader);
    controller().updateScope(theID, theNew, theOld, theFlag1, theFlag2);
    controller().getScope(theID, theNew.itsAddress, theNew);
    itsWriter << theNew;
    return 0;
}

std::uint16_t rkNResDeleteScope::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkScope theScope;
    inReader >> theScope;
    requestRead(inReader);
    controller().deleteScope(theID, theScope);
    return 0;
}

std::uint16_t rkNResEnableScopes::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const bool theEnable = inReader.readBool();
    std::vector<qvIPv6> theAddresses;
    for (std::uint32_t n = inReader.readCount(16); n > 0; --n) theAddresses.push_back(inReader.readIPAddress());
    requestRead(inReader);
    controller().enableScopes(theID, theAddresses, theEnable);
    return 0;
}

std::uint16_t rkNResGetScopeContents::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkScopeRef theScope;
    inReader >> theScope;
    const bool thePools = inReader.readBool();
    const bool theExclusions = inReader.readBool();
    const bool theReservations = inReader.readBool();
    const bool theLeases = inReader.readBool();
    requestRead(inReader);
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
        if (theLeases) rkWriteList(itsWriter, theDetails.leases);
        return 0;
    }
    if (thePools) writePools(itsWriter, theDelegate->getPools(theScope));
    if (theExclusions) writeExcludeRanges(itsWriter, theDelegate->getExcludeRanges(theScope));
    if (theReservations) writeReservations(itsWriter, theDelegate->getReservations(theScope));
    if (theLeases) rkWriteList(itsWriter, theDelegate->getLeases(theScope));
    return 0;
}

std::uint16_t rkNResGetScopePropertiesInfo::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    requestRead(inReader);
    qvFieldDefList theDefinitions;
    controller().getScopePropertiesInfo(theID, theDefinitions);
    writeFieldDefList(itsWriter, theDefinitions);
    return 0;
}

std::uint16_t rkNResGetScopeProperties::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theAddress = inReader.readIPAddress();
    requestRead(inReader);
    qvDHCPOptionValueList theValues;
    controller().getScopeProperties(theID, theAddress, theValues);
    writeOptionValueList(itsWriter, theValues);
    return 0;
}

std::uint16_t rkNResSetScopeProperties::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theAddress = inReader.readIPAddress();
    qvDHCPOptionValueList theValues;
    readPropertyValueList(inReader, theValues);
    requestRead(inReader);
    controller().setScopeProperties(theID, theAddress, theValues);
    rkScope theScope;
    controller().getScope(theID, theAddress, theScope);
    itsWriter << theScope;
    return 0;
}

std::uint16_t rkNResReconcileScope::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theAddress = inReader.readIPAddress();
    const bool theFlag = inReader.readBool();
    requestRead(inReader);
    std::vector<rkReconcileEntry> theEntries;
    controller().reconcileScope(theID, theAddress, theFlag, theEntries);
    rkWriteList(itsWriter, theEntries);
    return 0;
}

std::uint16_t rkNResGetScopeErrors::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    requestRead(inReader);
    const qvErrorMessage theError = controller().getScopeErrorCheckError(theID);
    if (theError.getErrorValue() != 0) throw qvException(theError);
    std::vector<rkScopeError> theErrors;
    const bool theValid = controller().isScopeErrorCheckValid(theID);
    if (theValid) controller().getScopeErrors(theID, theErrors);
    itsWriter.writeBool(theValid);
    rkWriteList(itsWriter, theErrors);
    return 0;
}

std::uint16_t rkNResGetScopeInfoList::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    requestRead(inReader);
    std::vector<rkScopeInfo> theScopes;
    std::vector<rkFailoverRelationship> theRelationships;
    std::vector<rkLease> theLeases;
    std::vector<rkClientClass> theClassesV4;
    std::vector<rkClientClass> theClassesV6;
    controller().getScopeInfoList(theID, theScopes, theRelationships, theLeases, theClassesV4, theClassesV6);
    rkWriteList(itsWriter, theScopes);
    rkWriteList(itsWriter, theRelationships);
    rkWriteList(itsWriter, theLeases);
    rkWriteList(itsWriter, theClassesV4);
    rkWriteList(itsWriter, theClassesV6);
    return 0;
}

std::uint16_t rkNResRemoveSuperscope::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::string theName = inReader.readString();
    requestRead(inReader);
    controller().removeSuperscope(theID, theName);
    return 0;
}
