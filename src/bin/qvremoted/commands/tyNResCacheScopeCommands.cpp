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
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const std::uint32_t theNumber = inReader.readUInt32();
    const std::string theName = inReader.readString();
    logPlain("Request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    std::set<tyCacheEntry> theEntries;
    tyServerController::instance().findEntriesInCache(theServerID, theName, theView, theEntries, theNumber);
    itsWriter.writeUInt32(static_cast<std::uint32_t>(theEntries.size()));
    for (const tyCacheEntry& theEntry : theEntries) itsWriter << theEntry;
    return 0;
}

std::uint16_t tyNResFlushEntryFromCache::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const std::string theName = inReader.readString();
    const bool theWholeTree = inReader.remaining() > 0 ? inReader.readBool() : false;
    logPlain("Flush entry from cache request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    // The name becomes a word of the server's control command: a blank in it would hand the
    // server a second word.
    if (!isValidDomainName(theName, kDomainAllowAll))
        throw qvException(2049, "\"$n\" is not a legal domain name", 'n', theName);
    tyServerController::instance().flushEntryFromCache(theServerID, theName, theView, theWholeTree);
    itsWriter.clear();
    logPlain("Entry flushed from cache by [$d].");
    return 0;
}

std::uint16_t tyNResEnableQueryLogging::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const bool theEnable = inReader.readBool();
    logPlain("Enable query logging request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    tyServerController::instance().enableQueryLogging(theServerID, theEnable);
    itsWriter.clear();
    if (!logLevelFiltered(3))
        logWriteMessage(3, qvMessage("Query logging [$e] by [$d].", 'e', theEnable ? "enabled" : "disabled", 'd',
                                     getClientDescription()));
    return 0;
}

std::uint16_t tyNResGetDNSScopes::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theZone = inReader.readString();
    logPlain("Request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    std::vector<std::string> theScopes;
    tyServerController::instance().getDNSScopes(theServerID, theZone, theScopes);
    itsWriter.writeUInt32(static_cast<std::uint32_t>(theScopes.size()));
    for (const std::string& theScope : theScopes) itsWriter.writeString(theScope);
    return 0;
}

std::uint16_t tyNResAddDNSScope::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theZone = inReader.readString();
    const std::string theScope = inReader.readString();
    qvRecordChangeList theChanges;
    inReader >> theChanges;
    logPlain("Add DNS scope request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    if (theZone.empty()) {
        tyServerController::instance().createServerScope(theServerID, theScope);
        itsWriter.writeUInt8(0);
    } else {
        qvRecordCollection theRecords(theZone);
        for (const qvRecordChangeList::Entry& theEntry : theChanges)
            if (theEntry.type != qvRecordChangeList::type_ignore) theRecords.addRecord(theEntry.after, kAnswerSection);
        tyZone theCreated;
        tyServerController::instance().createZoneScope(theServerID, theZone, theScope, theRecords, theCreated);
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
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theZone = inReader.readString();
    const std::string theScope = inReader.readString();
    logPlain("Remove DNS scope request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    if (theZone.empty())
        tyServerController::instance().removeServerScope(theServerID, theScope);
    else
        tyServerController::instance().removeZoneScope(theServerID, theZone, theScope);
    itsWriter.clear();
    logPlain("DNS scope removed by [$d].");
    return 0;
}
