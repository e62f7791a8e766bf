#include "commands/tyNResZoneListCommands.h"

#include "tyServerController.h"

#include "dns/qvZoneIdentifier.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "runtime/qvThread.h"
#include "settings/orvoDNSNetForms.h"
#include "settings/tyZone.h"

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

// The consumption check: only reported, and only while level 6 is logged.
#define TY_CHECK_CONSUMED(inReader) QV_ASSERT(inReader.good() && (inReader.count() == inReader.size()))

std::uint16_t tyNResGetZoneList::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const bool theReread = inReader.readBool();
    const bool theFirst = inReader.readBool();
    const bool theSecond = inReader.readBool();
    const bool theThird = inReader.readBool();
    logRequest();
    TY_CHECK_CONSUMED(inReader);
    tyServerController& theController = tyServerController::instance();
    if (theReread) {
        qvThread* const theThread = qvThread::getCurrentThread();
        if (!theController.readConfiguration(theServerID, theThread ? theThread->getStopEvent() : nullptr))
            throw qv::ex::Exception<1793>(fmt::format("Error reading configuration for server with id: {}", theServerID));
    }
    const std::set<std::string> theViews = theController.getViews(theServerID);
    std::vector<tyZone> theZones;
    theController.getZones(theServerID, theZones, theFirst, theSecond, theThird);
    itsWriter.writeUInt32(static_cast<std::uint32_t>(theViews.size()));
    for (const std::string& theView : theViews) itsWriter.writeString(theView);
    itsWriter.writeUInt32(static_cast<std::uint32_t>(theZones.size()));
    for (const tyZone& theZone : theZones) itsWriter << theZone;
    return 0;
}

std::uint16_t tyNResGetZoneInfo::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    qvZoneIdentifier theZoneID;
    inReader >> theZoneID;
    logRequest();
    TY_CHECK_CONSUMED(inReader);
    tyZone theZone;
    // A delegate that answers without a zone (a script's reply) has none to describe.
    if (!tyServerController::instance().getZoneInfo(theServerID, theZoneID, theZone, true))
        throw qvException(4609, "The zone \"$z\" does not exist.", 'z', theZoneID.displayName());
    itsWriter << theZone;
    return 0;
}

std::uint16_t tyNResGetZoneErrors::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    logRequest();
    TY_CHECK_CONSUMED(inReader);
    tyServerController& theController = tyServerController::instance();
    const qvErrorMessage theCheckError = theController.getZoneErrorCheckError(theServerID);
    if (theCheckError.getErrorValue() != 0) throw qvException(theCheckError);
    std::vector<tyZoneError> theErrors;
    const bool theFinished = theController.hasZoneErrors(theServerID);
    if (theFinished) theController.getZoneErrors(theServerID, theErrors);
    itsWriter.writeBool(theFinished);
    itsWriter.writeUInt32(static_cast<std::uint32_t>(theErrors.size()));
    for (const tyZoneError& theError : theErrors) itsWriter << theError;
    return 0;
}
