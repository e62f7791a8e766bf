#include "server/qvNResCrashDump.h"

#include "foundation/qvDateTime.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "server/qvDumper.h"
#include "server/qvProcess.h"
#include "server/qvServer.h"

std::uint16_t qvNResCrashDump::fail(std::uint16_t inCode, const char* inText) {
    setError(inCode, inText);
    logError(0, itsErrorMessage);
    return inCode;
}

std::uint16_t qvNResCrashDump::readFromNet(qvNetReader& /*inReader*/) {
    QV_ASSERT(getHandler());
    itsWriter.clear();
    if (!gDumper.isInitialized()) return fail(261, "The crash dumper is not initialized.");
    qvServer* theServer = qvServer::serverInstance();
    if (qvProcess::instance() && theServer && !theServer->isCrashDumpEnabled())
        return fail(4096, "Crash dumping is not enabled.");
    if (!gDumper.writeDump()) return fail(261, "Crash dumping failed.");

    std::string thePath;
    if (!gDumper.getDumpFilePath(thePath)) {
        itsWriter.writeString(std::string());
        itsWriter.writeDateTime(qvDateTime(true, false));
        return 0;
    }
    qvDate theDate;
    qvTime theTime;
    if (!qvStream::getFileTime(thePath, theDate, theTime)) return fail(1537, "The crash dump file was not found.");
    itsWriter.writeString(thePath);
    itsWriter.writeDateTime(qvDateTime(theDate, theTime));
    return 0;
}

qvNetResponse* qvNResCrashDump::create(std::uint16_t /*inType*/) { return new qvNResCrashDump; }
