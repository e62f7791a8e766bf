#include "commands/tyNResInitializeTimestampCache.h"

#include "tyServerController.h"

#include "dns/qvZoneIdentifier.h"
#include "foundation/qvDateTime.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <map>

namespace {

// A zone identifier's four texts take at least a NUL each, its time four bytes.
constexpr std::uint32_t kMinimumEntryBytes = 4 + 4;

}  // namespace

std::uint16_t tyNResInitializeTimestampCache::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::uint32_t theCount = inReader.readCount(kMinimumEntryBytes);
    std::map<qvZoneIdentifier, qvDateTime> theTimestamps;
    for (std::uint32_t i = 0; i < theCount; ++i) {
        qvZoneIdentifier theZone;
        inReader >> theZone;
        const qvDateTime theTime = inReader.readDateTime();
        // A zone sent twice keeps its first time.
        theTimestamps.emplace(theZone, theTime);
    }
    logRequest();
    checkConsumed(inReader);
    const bool theTaken = controller().initializeTimestampCache(theServerID, theTimestamps);
    itsWriter.writeBool(theTaken);
    return 0;
}
