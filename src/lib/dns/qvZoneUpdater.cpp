#include "dns/qvZoneUpdater.h"

#include "dns/qvResourceRecord.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

namespace {

// The types a CNAME owner may carry besides its CNAME.
bool isAllowedBesideCNAME(std::int32_t inType) {
    switch (inType) {
        case kDSRecord:
        case kRRSIGRecord:
        case kNSECRecord:
        case kDNSKEYRecord:
        case kNSEC3Record:
        case kNSEC3PARAMRecord:
        case kDLVRecord: return true;
        default: return false;
    }
}

bool holds(const std::map<std::string, std::int32_t>& inMap, const std::string& inKey) {
    return inMap.find(inKey) != inMap.end();
}

}  // namespace

qvZoneUpdater::NameCounts& qvZoneUpdater::mapFor(std::int32_t inType) {
    if (inType == kARecord) return itsAOwners;
    if (inType == kCNAMERecord) return itsCNAMEOwners;
    return itsOtherOwners;
}

void qvZoneUpdater::addName(const std::string& inName, std::int32_t inType, bool inEnabled) {
    if (!itsNamesNoted || !inEnabled) return;
    if (inType == kRRSIGRecord) {
        ++itsRRSIGRecordCounter;
        return;
    }
    if (inType == kDNSKEYRecord) {
        ++itsDNSKEYRecordCounter;
        return;
    }
    if (inType == kNSRecord && inName.empty()) ++itsApexCounter;
    if (inType == kSOARecord) ++itsSOACounter;
    ++mapFor(inType)[qvStringUtils::toLower(inName)];
}

void qvZoneUpdater::removeName(const std::string& inName, std::int32_t inType, bool inEnabled) {
    if (!itsNamesNoted || !inEnabled) return;
    if (inType == kRRSIGRecord) {
        QV_ASSERT(itsRRSIGRecordCounter > 0);
        --itsRRSIGRecordCounter;
        return;
    }
    if (inType == kDNSKEYRecord) {
        QV_ASSERT(itsDNSKEYRecordCounter > 0);
        --itsDNSKEYRecordCounter;
        return;
    }
    if (inType == kNSRecord && inName.empty()) {
        QV_ASSERT(itsApexCounter > 0);
        --itsApexCounter;
    }
    if (inType == kSOARecord) {
        QV_ASSERT(itsSOACounter > 0);
        --itsSOACounter;
    }
    NameCounts* map = &mapFor(inType);
    const auto iter = map->find(qvStringUtils::toLower(inName));
    if (iter == map->end()) {
        // Logged whatever the assertion gate: the bookkeeping no longer describes the zone.
        qvReportAssertion(__FILE__, __LINE__, "iter != map->end()");
        return;
    }
    if (--iter->second <= 0) map->erase(iter);
}

bool qvZoneUpdater::hasNameConflict(const qvResourceRecord& inRecord) const {
    const std::string theName = qvStringUtils::toLower(inRecord.name());
    if (inRecord.type() == kCNAMERecord)
        return holds(itsAOwners, theName) || holds(itsOtherOwners, theName) || holds(itsCNAMEOwners, theName);
    if (isAllowedBesideCNAME(inRecord.type())) return false;
    return holds(itsCNAMEOwners, theName);
}

bool qvZoneUpdater::hasCNAMEOwner(const std::string& inName) const {
    return holds(itsCNAMEOwners, qvStringUtils::toLower(inName));
}

bool qvZoneUpdater::hasAOwner(const std::string& inName) const {
    return holds(itsAOwners, qvStringUtils::toLower(inName));
}

void qvZoneUpdater::prepareRecord(qvResourceRecord& ioRecord) const {
    if (!itsKeepRecordsAsGiven) ioRecord.normalize();
}

bool qvZoneUpdater::isSerialChangeInvalid(const qvResourceRecord& inOldSOARecord,
                                          const qvResourceRecord& inNewSOARecord) {
    QV_ASSERT(inOldSOARecord.type() == kSOARecord);
    QV_ASSERT(inNewSOARecord.type() == kSOARecord);
    const auto serialOf = [](const std::string& inText) {
        std::uint32_t theValue = 0;
        if (!qvStringUtils::strToUInt32(inText, theValue)) theValue = 0;
        return theValue;
    };
    const std::uint32_t theCurrent = serialOf(getSOARecord());
    const std::uint32_t theOld = serialOf(inOldSOARecord.getDataField(2, false));
    const std::uint32_t theNew = serialOf(inNewSOARecord.getDataField(2, false));
    return theNew < theOld || theNew > theCurrent;
}

qvRecordSyntaxResult qvZoneUpdater::checkRecord(const qvResourceRecord& inRecord) const {
    qvRecordSyntaxResult theResult = checkRecordSyntax(inRecord.name(), inRecord.ttl(), inRecord.type(),
                                                       inRecord.data(), false, itsResponsePolicyZone);
    if (theResult.first && !isWritableComment(inRecord.comment())) theResult.first = false;
    return theResult;
}

void qvZoneUpdater::resetNames() {
    itsCNAMEOwners.clear();
    itsAOwners.clear();
    itsOtherOwners.clear();
    itsNamesNoted = false;
    itsKeepRecordsAsGiven = false;
    itsResponsePolicyZone = false;
    itsSOACounter = 0;
    itsApexCounter = 0;
    itsRRSIGRecordCounter = 0;
    itsDNSKEYRecordCounter = 0;
}
