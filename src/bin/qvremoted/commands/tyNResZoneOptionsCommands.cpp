#include "commands/tyNResZoneOptionsCommands.h"

#include "tyServerController.h"

#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "foundation/qvProperties.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <string>

std::uint16_t tyNResGetZoneOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const std::string theZone = inReader.readString();
    logZone(4, true, "Request for zone \"$z\" from [$d].", theZone);
    checkConsumed(inReader);
    const qvProperties theOptions =
        fetch<qvProperties>(&tyServerController::getZoneOptions, theServerID, theView, theZone, qvOut);
    itsWriter.clear();
    itsWriter.writeProperties(theOptions);
    return 0;
}

std::uint16_t tyNResSetZoneOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const std::string theZone = inReader.readString();
    const bool theFlag = inReader.readBool();
    qvProperties theOptions;
    inReader.readProperties(theOptions);
    logZone(3, false, "Set options for zone \"$z\" request from [$d].", theZone);
    checkConsumed(inReader);
    controller().setZoneOptions(theServerID, theView, theZone, theOptions, theFlag);
    itsWriter.clear();
    logZone(3, false, "Options for zone \"$z\" changed by [$d].", theZone);
    return 0;
}

std::uint16_t tyNResAdjustZoneTransfer::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const std::string theZone = inReader.readString();
    logZone(3, false, "Adjusting zone transfer for zone \"$z\" request from [$d].", theZone);
    const bool theChanged = fetch<bool>(&tyServerController::adjustZoneTransfer, theServerID, theView, theZone, qvOut);
    itsWriter.writeUInt8(theChanged ? 1 : 0);
    logZone(3, false, "Zone transfer zone \"$z\" changed by [$d].", theZone);
    return 0;
}
