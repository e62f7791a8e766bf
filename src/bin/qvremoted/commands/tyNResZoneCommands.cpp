#include "commands/tyNResZoneCommands.h"

#include "tyServerController.h"

#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvRecordWire.h"
#include "dns/qvZoneIdentifier.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "foundation/qvStringEscape.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "settings/orvoDNSNetForms.h"
#include "settings/tyZone.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The consumption check: only reported, and only while level 6 is logged.
#define TY_CHECK_CONSUMED(inReader) QV_ASSERT(inReader.good() && (inReader.count() == inReader.size()))

namespace {

// A request or completion line naming the zone; the named form puts the short name in front.
void logZoneLine(const qvNetResponse& inCommand, unsigned char inLevel, bool inNamed, const char* inText,
                 const std::string& inZone, const std::string& inType = std::string()) {
    if (logLevelFiltered(inLevel)) return;
    // Zone and type are the peer's texts: escaped, they cannot break the line.
    const std::string theZone = qvStringUtils::escapeControlChars(inZone);
    const qvMessage theMessage =
        inType.empty() ? qvMessage(inText, 'z', theZone, 'd', inCommand.getClientDescription())
                       : qvMessage(inText, 'z', theZone, 't', qvStringUtils::escapeControlChars(inType), 'd',
                                   inCommand.getClientDescription());
    if (inNamed)
        logPrintf(inLevel, "%s: %s", inCommand.getName(), theMessage.text());
    else
        logWriteMessage(inLevel, theMessage);
}

void writeFailures(qvNetWriter& ioWriter, const std::vector<tyFailedRecordChange>& inFailures) {
    ioWriter.writeUInt32(static_cast<std::uint32_t>(inFailures.size()));
    for (const tyFailedRecordChange& theFailure : inFailures) ioWriter << theFailure;
}

}  // namespace

std::uint16_t tyNResGetZone::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    qvZoneIdentifier theZone;
    inReader >> theZone;
    const bool theWithWINS = inReader.readBool();
    const bool theWithDNSSEC = inReader.remaining() > 0 ? inReader.readBool() : false;
    const std::string theDisplay = theZone.displayName();
    logZoneLine(*this, 4, true, "Get zone \"$z\" request from [$d].", theDisplay);
    TY_CHECK_CONSUMED(inReader);
    tyZoneModInfo theModInfo;
    qvRecordCollection theRecords;
    // The records take their net form as they come, while a transfer still runs; the count and
    // the default TTL record in front of them are known only at the end.
    qvDynamicNetWriter theEncoded;
    std::uint32_t theEncodedCount = 0;
    tyServerController::instance().streamZone(theServerID, theZone, theRecords, theWithWINS, theModInfo,
                                              !theWithDNSSEC, [&](const qvResourceRecord& inRecord) {
                                                  writeResourceRecord(theEncoded, inRecord);
                                                  ++theEncodedCount;
                                              });
    itsWriter << theModInfo;
    if (theEncodedCount == theRecords.recordCount() && theEncoded.good()) {
        itsWriter.writeUInt32(theEncodedCount + 1);
        writeResourceRecord(itsWriter, theRecords.getDefaultTTLRecord());
        itsWriter.writeBytes(theEncoded.data(), theEncoded.length());
    } else {
        logPrintf(1, "Get zone \"%s\": %u records handed on, %u in the zone; the reply is made of the zone.",
                  theDisplay, theEncodedCount, theRecords.recordCount());
        itsWriter << theRecords;
    }
    logZoneLine(*this, 4, true, "Get zone \"$z\" request by [$d], successful.", theDisplay);
    return 0;
}

std::uint16_t tyNResGetZoneIncrement::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    qvZoneIdentifier theZone;
    inReader >> theZone;
    const bool theWithWINS = inReader.readBool();
    qvResourceRecord theSOA;
    readResourceRecord(inReader, theSOA);
    const bool theWithDNSSEC = inReader.remaining() > 0 ? inReader.readBool() : false;
    const std::string theDisplay = theZone.displayName();
    logZoneLine(*this, 4, true, "Get zone increment \"$z\" request from [$d].", theDisplay);
    TY_CHECK_CONSUMED(inReader);
    tyZoneModInfo theModInfo;
    qvRecordChangeList theChanges;
    qvRecordCollection theRecords;
    bool theFull = false;
    try {
        tyServerController::instance().getZoneIncrement(theServerID, theZone, theSOA, theChanges, theWithWINS,
                                                        theModInfo, theFull, !theWithDNSSEC);
    } catch (const qvException& e) {
        if (e.getCode() != 4645) throw;
        theFull = true;
        tyServerController::instance().getZone(theServerID, theZone, theRecords, theWithWINS, theModInfo,
                                               !theWithDNSSEC);
    }
    itsWriter.writeUInt8(theFull ? 1 : 0);
    itsWriter << theModInfo;
    if (theFull && (theRecords.recordCount() > 0 || theChanges.size() == 0)) {
        itsWriter << theRecords;
    } else if (theFull) {
        itsWriter.writeUInt32(static_cast<std::uint32_t>(theChanges.size()));
        for (const qvRecordChangeList::Entry& theEntry : theChanges) {
            QV_ASSERT_AS(theEntry.type == qvRecordChangeList::type_create,
                         "theEntry.type == qvRecordChangeList::type_create");
            writeResourceRecord(itsWriter, theEntry.after);
        }
    } else {
        itsWriter << theChanges;
    }
    logZoneLine(*this, 4, false, "Get zone increment \"$z\" request by [$d], successful.", theDisplay);
    return 0;
}

std::uint16_t tyNResCreateZone::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    tyZone theZone;
    inReader >> theZone;
    const bool theWriteTTL = inReader.readBool();
    qvRecordChangeList theChanges;
    inReader >> theChanges;
    const bool theCheck = inReader.remaining() > 0 ? inReader.readBool() : true;
    const std::string theName = theZone.getZoneID().name();
    const std::string theType = std::to_string(theZone.getZoneType());
    logZoneLine(*this, 3, false, "Create zone \"$z\" of type ($t) request from [$d].", theName, theType);
    TY_CHECK_CONSUMED(inReader);
    qvRecordCollection theRecords(theName);
    for (const qvRecordChangeList::Entry& theEntry : theChanges)
        if (theEntry.type != qvRecordChangeList::type_ignore) theRecords.addRecord(theEntry.after, kAnswerSection);
    std::vector<tyFailedRecordChange> theFailures;
    std::uint8_t theReconfigFailed = 0;
    try {
        tyServerController::instance().createZone(theServerID, theZone, theRecords, theWriteTTL, theCheck,
                                                  theFailures);
    } catch (const qvException& e) {
        if (e.getCode() != 4692) throw;
        theReconfigFailed = 1;
        theFailures.clear();
    }
    itsWriter << theZone;
    itsWriter.writeUInt8(theReconfigFailed);
    writeFailures(itsWriter, theFailures);
    logZoneLine(*this, 3, false, "Zone \"$z\"  of type ($t) created by [$d].", theName, theType);
    return 0;
}

std::uint16_t tyNResCreateZones::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::uint32_t theCount = inReader.readUInt32();
    std::vector<std::pair<tyZone, qvRecordCollection>> theZones;
    for (std::uint32_t i = 0; i < theCount; ++i) {
        // Each pair takes bytes: a count beyond what remains ends at the reader's end check.
        if (inReader.remaining() == 0) throw std::out_of_range("CreateZones: the request ends before its zones");
        std::pair<tyZone, qvRecordCollection> thePair;
        inReader >> thePair.first;
        inReader >> thePair.second;
        theZones.push_back(std::move(thePair));
    }
    logPlain("Create zones request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    const std::vector<tyZone> theCreated = tyServerController::instance().createZones(theServerID, theZones);
    itsWriter.writeUInt32(static_cast<std::uint32_t>(theCreated.size()));
    for (const tyZone& theZone : theCreated) itsWriter << theZone;
    logPlain("Zones created by [$d].");
    return 0;
}

std::uint16_t tyNResUpdateZone::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    qvZoneIdentifier theZone;
    inReader >> theZone;
    qvRecordChangeList theChanges;
    inReader >> theChanges;
    const bool theReplace = inReader.readBool();
    const std::string theDisplay = theZone.displayName();
    logZoneLine(*this, 3, false, "Update zone \"$z\" request from [$d].", theDisplay);
    TY_CHECK_CONSUMED(inReader);
    tyZoneModInfo theModInfo;
    bool theUpdateError = false;
    std::vector<tyFailedRecordChange> theFailures;
    tyServerController::instance().updateZone(theServerID, theZone, theChanges, theReplace, theModInfo,
                                              theUpdateError, theFailures);
    itsWriter << theModInfo;
    itsWriter.writeUInt8(theUpdateError ? 1 : 0);
    writeFailures(itsWriter, theFailures);
    logZoneLine(*this, 3, false, "Zone \"$z\" updated by [$d].", theDisplay);
    return 0;
}

std::uint16_t tyNResDeleteZone::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    qvZoneIdentifier theZone;
    inReader >> theZone;
    const std::string theDisplay = theZone.displayName();
    logZoneLine(*this, 3, false, "Delete zone \"$z\" request from [$d].", theDisplay);
    TY_CHECK_CONSUMED(inReader);
    tyServerController::instance().deleteZone(theServerID, theZone);
    itsWriter.clear();
    logZoneLine(*this, 3, false, "Zone \"$z\" deleted by [$d].", theDisplay);
    return 0;
}

std::uint16_t tyNResReloadZone::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const std::string theName = inReader.readString();
    logZoneLine(*this, 3, false, "Reloading zone \"$z\" request from [$d].", theName);
    TY_CHECK_CONSUMED(inReader);
    tyServerController::instance().reloadZone(theServerID, theView, theName);
    itsWriter.clear();
    logZoneLine(*this, 3, false, "Zone \"$z\" reloaded by [$d].", theName);
    return 0;
}

std::uint16_t tyNResEnableZone::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const std::string theName = inReader.readString();
    const bool theEnable = inReader.readBool();
    logZoneLine(*this, 3, false,
                theEnable ? "Enable zone \"$z\" request from [$d]." : "Disable zone \"$z\" request from [$d].",
                theName);
    TY_CHECK_CONSUMED(inReader);
    tyServerController::instance().enableZone(theServerID, theView, theName, theEnable);
    itsWriter.clear();
    logZoneLine(*this, 3, false, theEnable ? "Zone \"$z\" enabled by [$d]." : "Zone \"$z\" disabled by [$d].",
                theName);
    return 0;
}

std::uint16_t tyNResSetRecordAging::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    qvZoneIdentifier theZone;
    inReader >> theZone;
    qvResourceRecord theRecord;
    readResourceRecord(inReader, theRecord);
    const bool theFlag = inReader.readBool();
    const std::string theDisplay = theZone.displayName();
    logZoneLine(*this, 3, false, "Set record aging for zone \"$z\" request from [$d].", theDisplay);
    std::uint32_t theResult = 0;
    tyServerController::instance().setRecordAging(theServerID, theZone, theRecord, theFlag, theResult);
    itsWriter.writeUInt32(theResult);
    logZoneLine(*this, 3, false, "Set record aging for zone \"$z\" changed by [$d].", theDisplay);
    return 0;
}
