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

std::uint16_t tyNResGetZoneList::execute(qvNetReader& inReader) {
    const auto [theServerID, theReread, theFirst, theSecond, theThird] =
        readRequest<std::uint32_t, bool, bool, bool, bool>(inReader);
    tyServerController& theController = controller();
    if (theReread) {
        qvThread* const theThread = qvThread::getCurrentThread();
        if (!theController.readConfiguration(theServerID, theThread ? theThread->getStopEvent() : nullptr))
            throw qv::ex::Exception<1793>(
                fmt::format("Error reading configuration for server with id: {}", theServerID));
    }
    const std::set<std::string> theViews = theController.getViews(theServerID);
    const std::vector<tyZone> theZones =
        fetch<std::vector<tyZone>>(&tyServerController::getZones, theServerID, qvOut, theFirst, theSecond, theThird);
    qvWriteList(itsWriter, theViews);
    qvWriteList(itsWriter, theZones);
    return 0;
}

std::uint16_t tyNResGetZoneInfo::execute(qvNetReader& inReader) {
    const auto [theServerID, theZoneID] = readRequest<std::uint32_t, qvZoneIdentifier>(inReader);
    tyZone theZone;
    // A delegate that answers without a zone (a script's reply) has none to describe.
    if (!controller().getZoneInfo(theServerID, theZoneID, theZone, true))
        throw qvException(4609, "The zone \"$z\" does not exist.", 'z', theZoneID.displayName());
    itsWriter << theZone;
    return 0;
}

std::uint16_t tyNResGetZoneErrors::execute(qvNetReader& inReader) {
    const auto [theServerID] = readRequest<std::uint32_t>(inReader);
    tyServerController& theController = controller();
    const qvErrorMessage theCheckError = theController.getZoneErrorCheckError(theServerID);
    if (theCheckError.getErrorValue() != 0) throw qvException(theCheckError);
    std::vector<tyZoneError> theErrors;
    const bool theFinished = theController.hasZoneErrors(theServerID);
    if (theFinished) theController.getZoneErrors(theServerID, theErrors);
    itsWriter.writeBool(theFinished);
    qvWriteList(itsWriter, theErrors);
    return 0;
}
