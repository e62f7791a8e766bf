// The free-form server options: the configuration files that stand for them, read and replaced
// as a whole.
#include "commands/rkNResCommands.h"
#include "rkServerController.h"

#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "net/qvNetReader.h"
#include "settings/orvoFileRecord.h"

#include <vector>

namespace {

void logPlain(const char* inText, const std::string& inClient) {
    if (logLevelFiltered(3)) return;
    logPrintf(3, "%s", qvMessage(inText, 'd', inClient).text());
}

}  // namespace

std::uint16_t rkNResGetAdvancedServerOptions::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    qvWriteList(itsWriter,
                fetch<std::vector<orvoFileRecord>>(&rkServerController::getAdvancedServerOptions, theID, qvOut));
    return 0;
}

std::uint16_t rkNResSetAdvancedServerOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::uint32_t theCount = inReader.readCount(kSmallestFileRecord);
    std::vector<orvoFileRecord> theFiles(theCount);
    for (orvoFileRecord& theFile : theFiles) inReader >> theFile;
    logPlain("Set server options request from [$d].", getClientDescription());
    checkConsumed(inReader);
    controller().setAdvancedServerOptions(theID, theFiles);
    itsWriter.clear();
    logPlain("Server options changed by [$d].", getClientDescription());
    return 0;
}
