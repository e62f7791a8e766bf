// Reservations and host groups, and the option definitions and values of every place a server
// knows. A request that carries a new and an old record sends the new one first.
#include "commands/rkNResCommands.h"
#include "commands/rkNResListWriting.h"
#include "isc/rkISCDHCPServerDelegate4.h"
#include "rkServerController.h"

#include "datastruct/qvField.h"
#include "dhcp/qvDHCPLeaseTypes.h"
#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCommandTypes.h"
#include "foundation/qvException.h"
#include "net/qvNetReader.h"

#include <memory>
#include <string>
#include <vector>

// ---- reservations and groups ---------------------------------------------------------------

std::uint16_t rkNResCreateReservation::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkScopeRef theScope;
    inReader >> theScope;
    const std::string theGroup = inReader.readString();
    qvDHCPReservation theReservation;
    inReader >> theReservation;
    requestRead(inReader);
    std::string theText;
    controller().createReservation(theID, theScope, theGroup, theReservation, theText);
    itsWriter.writeString(theText);
    return 0;
}

std::uint16_t rkNResSaveReservation::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkScopeRef theScope;
    inReader >> theScope;
    const std::string theGroup = inReader.readString();
    qvDHCPReservation theNew;
    qvDHCPReservation theOld;
    inReader >> theNew >> theOld;
    requestRead(inReader);
    std::string theText;
    controller().saveReservation(theID, theScope, theGroup, theNew, theOld, theText);
    itsWriter.writeString(theText);
    return 0;
}

std::uint16_t rkNResDeleteReservation::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkScopeRef theScope;
    inReader >> theScope;
    const std::string theGroup = inReader.readString();
    qvDHCPReservation theReservation;
    inReader >> theReservation;
    requestRead(inReader);
    std::string theText;
    controller().deleteReservation(theID, theScope, theGroup, theReservation, theText);
    itsWriter.writeString(theText);
    return 0;
}

std::uint16_t rkNResGetAllReservations::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    requestRead(inReader);
    rkWriteList(itsWriter, controller().getAllReservations(theID));
    return 0;
}

std::uint16_t rkNResGetGroupList::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    requestRead(inReader);
    std::vector<rkGroup> theGroups;
    controller().getGroupList(theID, theGroups);
    rkWriteList(itsWriter, theGroups);
    return 0;
}

std::uint16_t rkNResCreateGroup::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkGroup theGroup;
    inReader >> theGroup;
    requestRead(inReader);
    controller().createGroup(theID, theGroup);
    return 0;
}

std::uint16_t rkNResUpdateGroup::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkGroup theNew;
    rkGroup theOld;
    inReader >> theNew >> theOld;
    requestRead(inReader);
    controller().updateGroup(theID, theNew, theOld);
    return 0;
}

std::uint16_t rkNResDeleteGroup::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkGroup theGroup;
    inReader >> theGroup;
    const bool theForce = inReader.readBool();
    requestRead(inReader);
    controller().deleteGroup(theID, theGroup, theForce);
    return 0;
}

std::uint16_t rkNResGetGroupReservations::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::string theGroup = inReader.readString();
    requestRead(inReader);
    // Only ISC DHCP servers keep hosts in groups; any other server answers as if it were unknown.
    const auto theDelegate =
        std::dynamic_pointer_cast<rkISCDHCPServerDelegate4>(controller().getServerDelegate(theID));
    if (!theDelegate) throw qv::ex::Exception<288>("Server not found.");
    rkWriteList(itsWriter, theDelegate->getGroupReservations(theGroup));
    return 0;
}

// ---- option definitions and values ---------------------------------------------------------

std::uint16_t rkNResGetOptionsInfo::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    inReader.readUInt8();
    const std::uint8_t theVersion = inReader.readUInt8();
    requestRead(inReader);
    qvFieldDefList theDefinitions;
    controller().getOptionsInfo(theID, theDefinitions, theVersion);
    writeFieldDefList(itsWriter, theDefinitions);
    return 0;
}

namespace {

// Creating, updating and deleting an option definition send the same request.
struct OptionInfoRequest {
    std::uint32_t itsID = 0;
    qvFieldDef itsDefinition;
    std::uint8_t itsVersion = 0;
};

OptionInfoRequest readOptionInfoRequest(qvNetReader& inReader) {
    OptionInfoRequest theRequest;
    theRequest.itsID = inReader.readUInt32();
    inReader >> theRequest.itsDefinition;
    theRequest.itsVersion = inReader.readUInt8();
    return theRequest;
}

}  // namespace

std::uint16_t rkNResCreateOptionInfo::execute(qvNetReader& inReader) {
    const OptionInfoRequest theRequest = readOptionInfoRequest(inReader);
    requestRead(inReader);
    controller().createOptionInfo(theRequest.itsID, theRequest.itsDefinition, theRequest.itsVersion);
    return 0;
}

std::uint16_t rkNResUpdateOptionInfo::execute(qvNetReader& inReader) {
    const OptionInfoRequest theRequest = readOptionInfoRequest(inReader);
    requestRead(inReader);
    controller().updateOptionInfo(theRequest.itsID, theRequest.itsDefinition, theRequest.itsVersion);
    return 0;
}

std::uint16_t rkNResDeleteOptionInfo::execute(qvNetReader& inReader) {
    const OptionInfoRequest theRequest = readOptionInfoRequest(inReader);
    requestRead(inReader);
    controller().deleteOptionInfo(theRequest.itsID, theRequest.itsDefinition, theRequest.itsVersion);
    return 0;
}

namespace {

// GetOptions and SetOptions send policyName before groupName.
void readValueLocation(qvNetReader& inReader, rkOptionLocation& outLocation) {
    inReader >> outLocation.itsScopeRef;
    outLocation.itsPolicyName = inReader.readString();
    outLocation.itsGroupName = inReader.readString();
    inReader >> outLocation.itsReservation >> outLocation.itsPool >> outLocation.itsClientClass;
    outLocation.itsSuperscopeName = inReader.readString();
}

}  // namespace

std::uint16_t rkNResGetOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkOptionLocation theLocation;
    readValueLocation(inReader, theLocation);
    theLocation.itsIPVersion = inReader.readUInt8();
    requestRead(inReader);
    writeOptionValueList(itsWriter, controller().getOptions(theID, theLocation));
    return 0;
}

std::uint16_t rkNResSetOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkOptionLocation theLocation;
    readValueLocation(inReader, theLocation);
    qvDHCPOptionValueList theValues;
    readPropertyValueList(inReader, theValues);
    theLocation.itsIPVersion = inReader.readUInt8();
    requestRead(inReader);
    qvFieldDefList theDefinitions;
    controller().getOptionsInfo(theID, theDefinitions, theLocation.itsIPVersion);
    expandArrayValues(theValues, theDefinitions);
    controller().setOptions(theID, theLocation, theValues);
    return 0;
}

std::uint16_t rkNResGetSingleOption::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::uint32_t theNumber = inReader.readUInt32();
    const qvIPv6 theFirst = inReader.readIPAddress();
    const qvIPv6 theSecond = inReader.readIPAddress();
    const std::uint8_t theByte = inReader.readUInt8();
    requestRead(inReader);
    qvDHCPOptionValue theValue;
    controller().getSingleOption(theID, theNumber, theFirst, theSecond, theValue, theByte);
    itsWriter << theValue;
    return 0;
}

std::uint16_t rkNResSetSingleOption::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::uint32_t theNumber = inReader.readUInt32();
    const qvIPv6 theFirst = inReader.readIPAddress();
    const qvIPv6 theSecond = inReader.readIPAddress();
    qvDHCPOptionValue theValue;
    inReader >> theValue;
    const std::uint8_t theByte = inReader.readUInt8();
    requestRead(inReader);
    controller().setSingleOption(theID, theNumber, theFirst, theSecond, theValue, theByte);
    return 0;
}

std::uint16_t rkNResGetInheritedOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkOptionLocation theLocation;
    // This one sends groupName before policyName, and one address for the scope.
    theLocation.itsScopeRef.itsAddress = inReader.readIPAddress();
    theLocation.itsGroupName = inReader.readString();
    theLocation.itsPolicyName = inReader.readString();
    inReader >> theLocation.itsReservation >> theLocation.itsPool;
    theLocation.itsSuperscopeName = inReader.readString();
    theLocation.itsIPVersion = inReader.readUInt8();
    requestRead(inReader);
    std::vector<rkInheritedOptionsQuery> theEntries;
    controller().getInheritedOptions(theID, theLocation, theEntries);
    rkWriteList(itsWriter, theEntries);
    return 0;
}

std::uint16_t rkNResScopeOptionsReport::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::uint32_t theCode = inReader.readUInt32();
    const std::string theFirst = inReader.readString();
    const std::string theSecond = inReader.readString();
    const std::uint32_t theMode = inReader.readUInt32();
    const std::string theValue = inReader.readString();
    requestRead(inReader);
    std::vector<rkScopeOptionsReportEntry> theEntries;
    controller().getScopeOptionsReport(theID, theCode, theFirst, theSecond, theMode, theValue, theEntries);
    rkWriteList(itsWriter, theEntries);
    return 0;
}
