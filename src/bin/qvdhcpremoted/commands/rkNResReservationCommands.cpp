// Reservations and host groups, and the option definitions and values of every place a server
// knows. A request that carries a new and an old record sends the new one first.
#include "commands/rkNResCommands.h"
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
    const auto [theID, theScope, theGroup, theReservation] =
        readRequest<std::uint32_t, rkScopeRef, std::string, qvDHCPReservation>(inReader);
    itsWriter.writeString(
        fetch<std::string>(&rkServerController::createReservation, theID, theScope, theGroup, theReservation, qvOut));
    return 0;
}

std::uint16_t rkNResSaveReservation::execute(qvNetReader& inReader) {
    const auto [theID, theScope, theGroup, theNew, theOld] =
        readRequest<std::uint32_t, rkScopeRef, std::string, qvDHCPReservation, qvDHCPReservation>(inReader);
    itsWriter.writeString(
        fetch<std::string>(&rkServerController::saveReservation, theID, theScope, theGroup, theNew, theOld, qvOut));
    return 0;
}

std::uint16_t rkNResDeleteReservation::execute(qvNetReader& inReader) {
    const auto [theID, theScope, theGroup, theReservation] =
        readRequest<std::uint32_t, rkScopeRef, std::string, qvDHCPReservation>(inReader);
    itsWriter.writeString(
        fetch<std::string>(&rkServerController::deleteReservation, theID, theScope, theGroup, theReservation, qvOut));
    return 0;
}

std::uint16_t rkNResGetAllReservations::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    qvWriteList(itsWriter, controller().getAllReservations(theID));
    return 0;
}

std::uint16_t rkNResGetGroupList::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    qvWriteList(itsWriter, fetch<std::vector<rkGroup>>(&rkServerController::getGroupList, theID, qvOut));
    return 0;
}

std::uint16_t rkNResCreateGroup::execute(qvNetReader& inReader) {
    perform<std::uint32_t, rkGroup>(inReader, &rkServerController::createGroup);
    return 0;
}

std::uint16_t rkNResUpdateGroup::execute(qvNetReader& inReader) {
    perform<std::uint32_t, rkGroup, rkGroup>(inReader, &rkServerController::updateGroup);
    return 0;
}

std::uint16_t rkNResDeleteGroup::execute(qvNetReader& inReader) {
    perform<std::uint32_t, rkGroup, bool>(inReader, &rkServerController::deleteGroup);
    return 0;
}

std::uint16_t rkNResGetGroupReservations::execute(qvNetReader& inReader) {
    const auto [theID, theGroup] = readRequest<std::uint32_t, std::string>(inReader);
    // Only ISC DHCP servers keep hosts in groups; any other server answers as if it were unknown.
    const auto theDelegate =
        std::dynamic_pointer_cast<rkISCDHCPServerDelegate4>(controller().getServerDelegate(theID));
    if (!theDelegate) throw qv::ex::Exception<288>("Server not found.");
    qvWriteList(itsWriter, theDelegate->getGroupReservations(theGroup));
    return 0;
}

// ---- option definitions and values ---------------------------------------------------------

std::uint16_t rkNResGetOptionsInfo::execute(qvNetReader& inReader) {
    // The byte before the version is not used.
    const auto [theID, theUnused, theVersion] = readRequest<std::uint32_t, std::uint8_t, std::uint8_t>(inReader);
    writeFieldDefList(itsWriter, fetch<qvFieldDefList>(&rkServerController::getOptionsInfo, theID, qvOut, theVersion));
    return 0;
}

// Creating, updating and deleting an option definition send the same request.
std::uint16_t rkNResCreateOptionInfo::execute(qvNetReader& inReader) {
    perform<std::uint32_t, qvFieldDef, std::uint8_t>(inReader, &rkServerController::createOptionInfo);
    return 0;
}

std::uint16_t rkNResUpdateOptionInfo::execute(qvNetReader& inReader) {
    perform<std::uint32_t, qvFieldDef, std::uint8_t>(inReader, &rkServerController::updateOptionInfo);
    return 0;
}

std::uint16_t rkNResDeleteOptionInfo::execute(qvNetReader& inReader) {
    perform<std::uint32_t, qvFieldDef, std::uint8_t>(inReader, &rkServerController::deleteOptionInfo);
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
    const std::uint8_t theVersion = theLocation.itsIPVersion;
    expandArrayValues(theValues, fetch<qvFieldDefList>(&rkServerController::getOptionsInfo, theID, qvOut, theVersion));
    controller().setOptions(theID, theLocation, theValues);
    return 0;
}

std::uint16_t rkNResGetSingleOption::execute(qvNetReader& inReader) {
    const auto [theID, theNumber, theFirst, theSecond, theByte] =
        readRequest<std::uint32_t, std::uint32_t, qvIPv6, qvIPv6, std::uint8_t>(inReader);
    itsWriter << fetch<qvDHCPOptionValue>(&rkServerController::getSingleOption, theID, theNumber, theFirst, theSecond,
                                          qvOut, theByte);
    return 0;
}

std::uint16_t rkNResSetSingleOption::execute(qvNetReader& inReader) {
    perform<std::uint32_t, std::uint32_t, qvIPv6, qvIPv6, qvDHCPOptionValue, std::uint8_t>(inReader,
                 &rkServerController::setSingleOption);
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
    qvWriteList(itsWriter, fetch<std::vector<rkInheritedOptionsQuery>>(&rkServerController::getInheritedOptions, theID,
                                                                       theLocation, qvOut));
    return 0;
}

std::uint16_t rkNResScopeOptionsReport::execute(qvNetReader& inReader) {
    const auto [theID, theCode, theFirst, theSecond, theMode, theValue] =
        readRequest<std::uint32_t, std::uint32_t, std::string, std::string, std::uint32_t, std::string>(inReader);
    qvWriteList(itsWriter, fetch<std::vector<rkScopeOptionsReportEntry>>(&rkServerController::getScopeOptionsReport,
                                                                         theID, theCode, theFirst, theSecond, theMode,
                                                                         theValue, qvOut));
    return 0;
}
