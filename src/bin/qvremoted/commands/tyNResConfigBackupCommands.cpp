#include "commands/tyNResConfigBackupCommands.h"

#include "tyServerController.h"

#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "runtime/qvThread.h"
#include "settings/orvoFileRecord.h"

#include <string>

namespace {

constexpr std::int32_t kBIND9Type = 2;
constexpr std::uint16_t kRestoredConfigurationUnread = 1793;

void logServer(unsigned char inLevel, const char* inText, std::uint32_t inServerID) {
    if (logLevelFiltered(inLevel)) return;
    logWriteMessage(inLevel, qvMessage(inText, 's', std::to_string(inServerID)));
}

}  // namespace

std::uint16_t tyNResConfigBackup::execute(qvNetReader& inReader) {
    const auto [theServerID] = readRequest<std::uint32_t>(inReader);
    itsWriter << fetch<tyFileRecord>(&tyServerController::backupConfiguration, theServerID, qvOut);
    return 0;
}

std::uint16_t tyNResConfigRestore::execute(qvNetReader& inReader) {
    const auto [theServerID, theArchive] = readRequest<std::uint32_t, tyFileRecord>(inReader);
    tyServerController& theController = controller();
    theController.restoreConfiguration(theServerID, theArchive);
    if (fetch<tyServerInfo>(&tyServerController::getServerInfo, theServerID, qvOut).serverType == kBIND9Type) {
        qvThread* theThread = qvThread::getCurrentThread();
        if (!theController.readConfiguration(theServerID, theThread ? theThread->getStopEvent() : nullptr)) {
            logServer(0, "Server \"$s\" failed to read the restored configuration.", theServerID);
            return kRestoredConfigurationUnread;
        }
    }
    logServer(3, "Server \"$s\" has been restored successfully.", theServerID);
    return 0;
}
