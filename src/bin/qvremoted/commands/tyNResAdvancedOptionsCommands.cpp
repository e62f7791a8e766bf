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
    const auto [theServerID] = readRequest<std::uint32_t>(inReader);
    qvWriteList(itsWriter,
                fetch<std::vector<tyFileRecord>>(&tyServerController::getAdvancedServerOptions, theServerID, qvOut));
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
    checkConsumed(inReader);
    controller().setAdvancedServerOptions(theServerID, theFiles);
    itsWriter.clear();
    logPlain("Server options changed by [$d].");
    return 0;
}

std::uint16_t tyNResGetAdvancedZoneOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const std::string theZone = inReader.readString();
    logZone(4, true, "Request for zone \"$z\" from [$d].", theZone);
    checkConsumed(inReader);
    itsWriter << fetch<tyFileRecord>(&tyServerController::getAdvancedZoneOptions, theServerID, theView, theZone, qvOut);
    return 0;
}

std::uint16_t tyNResSetAdvancedZoneOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const std::string theZone = inReader.readString();
    tyFileRecord theFile;
    inReader >> theFile;
    logZone(3, false, "Set advanced options for zone \"$z\" request from [$d].", theZone);
    checkConsumed(inReader);
    controller().setAdvancedZoneOptions(theServerID, theView, theZone, theFile);
    logZone(3, false, "Advanced options for zone \"$z\" changed by [$d].", theZone);
    return 0;
}
