#include "commands/tyNResCacheScopeCommands.h"

#include "tyServerController.h"

#include "datastruct/qvZoneTypeNames.h"
#include "dns/qvDNSNameUtils.h"
#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordCollection.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "settings/orvoDNSNetForms.h"
#include "settings/tyZone.h"

#include <set>
#include <string>
#include <vector>

std::uint16_t tyNResGetDNSRecordsInCache::execute(qvNetReader& inReader) {
    const auto [theServerID, theView, theNumber, theName] =
        readPlainRequest<std::uint32_t, std::string, std::uint32_t, std::string>(inReader, "Request from [$d].");
    qvWriteList(itsWriter, fetch<std::set<tyCacheEntry>>(&tyServerController::findEntriesInCache, theServerID, theName,
                                                         theView, qvOut, theNumber));
    return 0;
}

std::uint16_t tyNResFlushEntryFromCache::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const std::string theName = inReader.readString();
    const bool theWholeTree = inReader.remaining() > 0 ? inReader.readBool() : false;
    logPlain("Flush entry from cache request from [$d].");
    checkConsumed(inReader);
    // The name becomes a word of the server's control command: a blank in it would hand the
    // server a second word.
    if (!isValidDomainName(theName, kDomainAllowAll))
        throw qvException(2049, "\"$n\" is not a legal domain name", 'n', theName);
    controller().flushEntryFromCache(theServerID, theName, theView, theWholeTree);
    itsWriter.clear();
    logPlain("Entry flushed from cache by [$d].");
    return 0;
}

std::uint16_t tyNResEnableQueryLogging::execute(qvNetReader& inReader) {
    const auto [theServerID, theEnable] =
        readPlainRequest<std::uint32_t, bool>(inReader, "Enable query logging request from [$d].");
    controller().enableQueryLogging(theServerID, theEnable);
    itsWriter.clear();
    if (!logLevelFiltered(3))
        logWriteMessage(3, qvMessage("Query logging [$e] by [$d].", 'e', theEnable ? "enabled" : "disabled", 'd',
                                     getClientDescription()));
    return 0;
}

std::uint16_t tyNResGetDNSScopes::execute(qvNetReader& inReader) {
    const auto [theServerID, theZone] = readPlainRequest<std::uint32_t, std::string>(inReader, "Request from [$d].");
    qvWriteList(itsWriter,
                fetch<std::vector<std::string>>(&tyServerController::getDNSScopes, theServerID, theZone, qvOut));
    return 0;
}

std::uint16_t tyNResAddDNSScope::execute(qvNetReader& inReader) {
    const char* const theAsked = "Add DNS scope request from [$d].";
    const auto [theServerID, theZone, theScope, theChanges] =
        readPlainRequest<std::uint32_t, std::string, std::string, qvRecordChangeList>(inReader, theAsked);
    if (theZone.empty()) {
        controller().createServerScope(theServerID, theScope);
        itsWriter.writeUInt8(0);
    } else {
        qvRecordCollection theRecords(theZone);
        for (const qvRecordChangeList::Entry& theEntry : theChanges)
            if (theEntry.type != qvRecordChangeList::type_ignore) theRecords.addRecord(theEntry.after, kAnswerSection);
        tyZone theCreated;
        controller().createZoneScope(theServerID, theZone, theScope, theRecords, theCreated);
        if (theCreated.getZoneType() != zt_unknown) {
            itsWriter.writeUInt8(1);
            itsWriter << theCreated;
        } else {
            itsWriter.writeUInt8(0);
        }
    }
    logPlain("DNS scope added by [$d].");
    return 0;
}

std::uint16_t tyNResRemoveDNSScope::execute(qvNetReader& inReader) {
    const auto [theServerID, theZone, theScope] =
        readPlainRequest<std::uint32_t, std::string, std::string>(inReader, "Remove DNS scope request from [$d].");
    if (theZone.empty())
        controller().removeServerScope(theServerID, theScope);
    else
        controller().removeZoneScope(theServerID, theZone, theScope);
    itsWriter.clear();
    logPlain("DNS scope removed by [$d].");
    return 0;
}
