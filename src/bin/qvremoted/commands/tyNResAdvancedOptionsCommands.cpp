#include "commands/tyNResAdvancedOptionsCommands.h"

#include "tyServerController.h"

#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "settings/orvoFileRecord.h"

#include <string>
#include <vector>

std::uint16_t tyNResGetAdvancedServerOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    logRequest();
    TY_CHECK_CONSUMED(inReader);
    std::vector<tyFileRecord> theFiles;
    tyServerController::instance().getAdvancedServerOptions(theServerID, theFiles);
    itsWriter.writeUInt32(static_cast<std::uint32_t>(theFiles.size()));
    for (const tyFileRecord& theFile : theFiles) itsWriter << theFile;
    return 0;
}

std::uint16_t tyNResSetAdvancedServerOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    // The count is checked against what the payload can hold before anything is made for it.
    const std::uint32_t theCount = inReader.readCount(kSmallestFileRecord, "tyNResSetAdvancedServerOptions");
    std::vector<tyFileRecord> theFiles;
    for (std::uint32_t i = 0; i < theCount; ++i) {
        theFiles.emplace_back();
        inReader >> theFiles.back();
    }
    logPlain("Set server options request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    tyServerController::instance().setAdvancedServerOptions(theServerID, theFiles);
    itsWriter.clear();
    logPlain("Server options changed by [$d].");
    return 0;
}

std::uint16_t tyNResGetAdvancedZoneOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const std::string theZone = inReader.readString();
    logZone(4, true, "Request for zone \"$z\" from [$d].", theZone);
    TY_CHECK_CONSUMED(inReader);
    tyFileRecord theFile;
    tyServerController::instance().getAdvancedZoneOptions(theServerID, theView, theZone, theFile);
    itsWriter << theFile;
    return 0;
}

std::uint16_t tyNResSetAdvancedZoneOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const std::string theZone = inReader.readString();
    tyFileRecord theFile;
    inReader >> theFile;
    logZone(3, false, "Set advanced options for zone \"$z\" request from [$d].", theZone);
    TY_CHECK_CONSUMED(inReader);
    tyServerController::instance().setAdvancedZoneOptions(theServerID, theView, theZone, theFile);
    logZone(3, false, "Advanced options for zone \"$z\" changed by [$d].", theZone);
    return 0;
}
