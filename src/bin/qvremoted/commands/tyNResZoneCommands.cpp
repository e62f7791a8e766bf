#include "commands/tyNResZoneCommands.h"

#include "tyServerController.h"

#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvRecordWire.h"
#include "dns/qvZoneIdentifier.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "settings/orvoDNSNetForms.h"
#include "settings/tyZone.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// An optional last flag: its default when the request ends before it.
bool trailingFlag(qvNetReader& inReader, bool inDefault) {
    return inReader.remaining() > 0 ? inReader.readBool() : inDefault;
}

}  // namespace

std::uint16_t tyNResGetZone::execute(qvNetReader& inReader) {
    const auto [theServerID, theZone, theWithWINS] = qvReadFields<std::uint32_t, qvZoneIdentifier, bool>(inReader);
    const bool theWithDNSSEC = trailingFlag(inReader, false);
    const std::string theDisplay = theZone.displayName();
    logZone(4, true, "Get zone \"$z\" request from [$d].", theDisplay);
    checkConsumed(inReader);
    tyZoneModInfo theModInfo;
    qvRecordCollection theRecords;
    // The records take their net form as they come, while a transfer still runs; the count and
    // the default TTL record in front of them are known only at the end.
    qvDynamicNetWriter theEncoded;
    std::uint32_t theEncodedCount = 0;
    const bool theHandedOnOnly =
        controller().streamZone(theServerID, theZone, theRecords, theWithWINS, theModInfo, !theWithDNSSEC,
                                [&](const qvResourceRecord& inRecord) {
                                    writeResourceRecord(theEncoded, inRecord);
                                    ++theEncodedCount;
                                });
    // Records that were only handed on have no copy to fall back on.
    if (theHandedOnOnly && !theEncoded.good()) throw std::length_error("qvNetWriter::resizeIfNeeded");
    itsWriter << theModInfo;
    if ((theHandedOnOnly || theEncodedCount == theRecords.recordCount()) && theEncoded.good()) {
        itsWriter.writeUInt32(theEncodedCount + 1);
        writeResourceRecord(itsWriter, theRecords.getDefaultTTLRecord());
        itsWriter.writeBytes(theEncoded.data(), theEncoded.length());
    } else {
        logPrintf(1, "Get zone \"%s\": %u records handed on, %u in the zone; the reply is made of the zone.",
                  theDisplay, theEncodedCount, theRecords.recordCount());
        itsWriter << theRecords;
    }
    logZone(4, true, "Get zone \"$z\" request by [$d], successful.", theDisplay);
    return 0;
}

std::uint16_t tyNResGetZoneIncrement::execute(qvNetReader& inReader) {
    const auto [theServerID, theZone, theWithWINS] = qvReadFields<std::uint32_t, qvZoneIdentifier, bool>(inReader);
    qvResourceRecord theSOA;
    readResourceRecord(inReader, theSOA);
    const bool theWithDNSSEC = trailingFlag(inReader, false);
    const std::string theDisplay = theZone.displayName();
    logZone(4, true, "Get zone increment \"$z\" request from [$d].", theDisplay);
    checkConsumed(inReader);
    tyZoneModInfo theModInfo;
    qvRecordChangeList theChanges;
    qvRecordCollection theRecords;
    bool theFull = false;
    try {
        controller().getZoneIncrement(theServerID, theZone, theSOA, theChanges, theWithWINS, theModInfo, theFull,
                                      !theWithDNSSEC);
    } catch (const qvException& e) {
        if (e.getCode() != 4645) throw;
        theFull = true;
        controller().getZone(theServerID, theZone, theRecords, theWithWINS, theModInfo, !theWithDNSSEC);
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
    logZone(4, false, "Get zone increment \"$z\" request by [$d], successful.", theDisplay);
    return 0;
}

std::uint16_t tyNResCreateZone::execute(qvNetReader& inReader) {
    auto [theServerID, theZone, theWriteTTL, theChanges] =
        qvReadFields<std::uint32_t, tyZone, bool, qvRecordChangeList>(inReader);
    const bool theCheck = trailingFlag(inReader, true);
    const std::string theName = theZone.getZoneID().name();
    const std::string theType = std::to_string(theZone.getZoneType());
    logZone(3, false, "Create zone \"$z\" of type ($t) request from [$d].", theName, 't', theType);
    checkConsumed(inReader);
    qvRecordCollection theRecords(theName);
    for (const qvRecordChangeList::Entry& theEntry : theChanges)
        if (theEntry.type != qvRecordChangeList::type_ignore) theRecords.addRecord(theEntry.after, kAnswerSection);
    std::vector<tyFailedRecordChange> theFailures;
    std::uint8_t theReconfigFailed = 0;
    try {
        controller().createZone(theServerID, theZone, theRecords, theWriteTTL, theCheck, theFailures);
    } catch (const qvException& e) {
        if (e.getCode() != 4692) throw;
        theReconfigFailed = 1;
        theFailures.clear();
    }
    itsWriter << theZone;
    itsWriter.writeUInt8(theReconfigFailed);
    qvWriteList(itsWriter, theFailures);
    logZone(3, false, "Zone \"$z\"  of type ($t) created by [$d].", theName, 't', theType);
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
    checkConsumed(inReader);
    qvWriteList(itsWriter, controller().createZones(theServerID, theZones));
    logPlain("Zones created by [$d].");
    return 0;
}

std::uint16_t tyNResUpdateZone::execute(qvNetReader& inReader) {
    const auto [theServerID, theZone, theChanges, theReplace] =
        qvReadFields<std::uint32_t, qvZoneIdentifier, qvRecordChangeList, bool>(inReader);
    const std::string theDisplay = theZone.displayName();
    logZone(3, false, "Update zone \"$z\" request from [$d].", theDisplay);
    checkConsumed(inReader);
    tyZoneModInfo theModInfo;
    bool theUpdateError = false;
    std::vector<tyFailedRecordChange> theFailures;
    controller().updateZone(theServerID, theZone, theChanges, theReplace, theModInfo, theUpdateError, theFailures);
    itsWriter << theModInfo;
    itsWriter.writeUInt8(theUpdateError ? 1 : 0);
    qvWriteList(itsWriter, theFailures);
    logZone(3, false, "Zone \"$z\" updated by [$d].", theDisplay);
    return 0;
}

std::uint16_t tyNResDeleteZone::execute(qvNetReader& inReader) {
    const auto [theServerID, theZone] = qvReadFields<std::uint32_t, qvZoneIdentifier>(inReader);
    const std::string theDisplay = theZone.displayName();
    logZone(3, false, "Delete zone \"$z\" request from [$d].", theDisplay);
    checkConsumed(inReader);
    controller().deleteZone(theServerID, theZone);
    itsWriter.clear();
    logZone(3, false, "Zone \"$z\" deleted by [$d].", theDisplay);
    return 0;
}

std::uint16_t tyNResReloadZone::execute(qvNetReader& inReader) {
    const auto [theServerID, theView, theName] = qvReadFields<std::uint32_t, std::string, std::string>(inReader);
    logZone(3, false, "Reloading zone \"$z\" request from [$d].", theName);
    checkConsumed(inReader);
    controller().reloadZone(theServerID, theView, theName);
    itsWriter.clear();
    logZone(3, false, "Zone \"$z\" reloaded by [$d].", theName);
    return 0;
}

std::uint16_t tyNResEnableZone::execute(qvNetReader& inReader) {
    const auto [theServerID, theView, theName, theEnable] =
        qvReadFields<std::uint32_t, std::string, std::string, bool>(inReader);
    logZone(3, false, theEnable ? "Enable zone \"$z\" request from [$d]." : "Disable zone \"$z\" request from [$d].",
            theName);
    checkConsumed(inReader);
    controller().enableZone(theServerID, theView, theName, theEnable);
    itsWriter.clear();
    logZone(3, false, theEnable ? "Zone \"$z\" enabled by [$d]." : "Zone \"$z\" disabled by [$d].", theName);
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
    logZone(3, false, "Set record aging for zone \"$z\" request from [$d].", theDisplay);
    itsWriter.writeUInt32(
        fetch<std::uint32_t>(&tyServerController::setRecordAging, theServerID, theZone, theRecord, theFlag, qvOut));
    logZone(3, false, "Set record aging for zone \"$z\" changed by [$d].", theDisplay);
    return 0;
}
