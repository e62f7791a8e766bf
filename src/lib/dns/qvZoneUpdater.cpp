#include "dns/qvZoneUpdater.h"

#include "dns/qvRecordCollection.h"
#include "dns/qvResourceRecord.h"
#include "dns/qvWorkParts.h"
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

bool sameOwner(const std::string& inLower, std::string_view inName) {
    if (inLower.size() != inName.size()) return false;
    for (std::size_t i = 0; i < inName.size(); ++i)
        if (inLower[i] != qvStringUtils::toLower(inName[i])) return false;
    return true;
}

}  // namespace

// FNV-1a of the name in lower case.
std::uint32_t qvZoneUpdater::ownerHash(std::string_view inName) {
    std::uint32_t theHash = 2166136261u;
    for (const char c : inName) {
        theHash ^= static_cast<unsigned char>(qvStringUtils::toLower(c));
        theHash *= 16777619u;
    }
    return theHash;
}

qvZoneUpdater::Kind qvZoneUpdater::kindOf(std::int32_t inType) {
    if (inType == kARecord) return kA;
    if (inType == kCNAMERecord) return kCNAME;
    return kOther;
}

const qvZoneUpdater::Owner* qvZoneUpdater::findOwner(std::string_view inName) const {
    const std::uint32_t theHash = ownerHash(inName);
    const OwnerShard& theShard = itsOwners[Shards::shardOf(theHash)];
    const std::uint32_t theIndex = theShard.itsSlots.find(
        theHash, [&](std::uint32_t inEntry) { return sameOwner(theShard.itsOwners[inEntry - 1].itsName, inName); });
    return theIndex == 0 ? nullptr : &theShard.itsOwners[theIndex - 1];
}

qvZoneUpdater::Owner& qvZoneUpdater::noteOwner(std::string_view inName, std::uint32_t inHash) {
    OwnerShard& theShard = itsOwners[Shards::shardOf(inHash)];
    const std::uint32_t theIndex = theShard.itsSlots.find(
        inHash, [&](std::uint32_t inEntry) { return sameOwner(theShard.itsOwners[inEntry - 1].itsName, inName); });
    if (theIndex != 0) return theShard.itsOwners[theIndex - 1];
    theShard.itsOwners.push_back(Owner{qvStringUtils::toLower(inName), {0, 0, 0}});
    theShard.itsSlots.insert(inHash, static_cast<std::uint32_t>(theShard.itsOwners.size()));
    return theShard.itsOwners.back();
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
    ++noteOwner(inName, ownerHash(inName)).itsCounts[kindOf(inType)];
}

void qvZoneUpdater::addNames(const qvRecordCollection& inRecords) {
    if (!itsNamesNoted) return;
    // The counters come from the records of their types; every other record has its owner noted.
    const auto countEnabled = [&](std::int32_t inType, bool inApexOnly) {
        std::int32_t theCount = 0;
        for (std::uint32_t i = 0;; ++i) {
            const qvResourceRecord* theRecord = inRecords.getRecord(i, inType, 0);
            if (!theRecord) return theCount;
            if (theRecord->isEnabled() && (!inApexOnly || theRecord->name().empty())) ++theCount;
        }
    };
    itsRRSIGRecordCounter += countEnabled(kRRSIGRecord, false);
    itsDNSKEYRecordCounter += countEnabled(kDNSKEYRecord, false);
    itsApexCounter += countEnabled(kNSRecord, true);
    itsSOACounter += countEnabled(kSOARecord, false);
    const auto recordAt = [&](std::size_t i) -> const qvResourceRecord& {
        return *inRecords.getRecord(static_cast<std::uint32_t>(i), kAnyRecordType, 0);
    };
    qvWorkParts::fileInShards(
        inRecords.recordCount(), Shards::kShards,
        [&](std::size_t i, std::uint32_t& outHash) {
            const qvResourceRecord& theRecord = recordAt(i);
            if (!theRecord.isEnabled() || theRecord.type() == kRRSIGRecord || theRecord.type() == kDNSKEYRecord)
                return false;
            outHash = ownerHash(theRecord.name());
            return true;
        },
        [](std::uint32_t inHash) { return Shards::shardOf(inHash); },
        [&](unsigned inShard, std::size_t inCount) {
            itsOwners[inShard].itsOwners.reserve(itsOwners[inShard].itsOwners.size() + inCount);
            itsOwners[inShard].itsSlots.reserve(itsOwners[inShard].itsSlots.size() + inCount);
        },
        [&](unsigned inShard, std::uint32_t inHash) { itsOwners[inShard].itsSlots.prefetch(inHash); },
        [&](unsigned, std::size_t i, std::uint32_t inHash) {
            const qvResourceRecord& theRecord = recordAt(i);
            ++noteOwner(theRecord.name(), inHash).itsCounts[kindOf(theRecord.type())];
        });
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
    Owner* theOwner = const_cast<Owner*>(findOwner(inName));
    std::int32_t* theCount = theOwner ? &theOwner->itsCounts[kindOf(inType)] : nullptr;
    if (!theCount || *theCount <= 0) {
        // Logged whatever the assertion gate: the bookkeeping no longer describes the zone.
        qvReportAssertion(__FILE__, __LINE__, "iter != map->end()");
        return;
    }
    --*theCount;
}

bool qvZoneUpdater::hasNameConflict(const qvResourceRecord& inRecord) const {
    const Owner* theOwner = findOwner(inRecord.name());
    if (!theOwner) return false;
    if (inRecord.type() == kCNAMERecord)
        return theOwner->itsCounts[kA] > 0 || theOwner->itsCounts[kOther] > 0 || theOwner->itsCounts[kCNAME] > 0;
    if (isAllowedBesideCNAME(inRecord.type())) return false;
    return theOwner->itsCounts[kCNAME] > 0;
}

bool qvZoneUpdater::hasCNAMEOwner(const std::string& inName) const {
    const Owner* theOwner = findOwner(inName);
    return theOwner && theOwner->itsCounts[kCNAME] > 0;
}

bool qvZoneUpdater::hasAOwner(const std::string& inName) const {
    const Owner* theOwner = findOwner(inName);
    return theOwner && theOwner->itsCounts[kA] > 0;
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
    for (OwnerShard& theShard : itsOwners) {
        std::vector<Owner>().swap(theShard.itsOwners);
        theShard.itsSlots.clear();
    }
    itsNamesNoted = false;
    itsKeepRecordsAsGiven = false;
    itsResponsePolicyZone = false;
    itsSOACounter = 0;
    itsApexCounter = 0;
    itsRRSIGRecordCounter = 0;
    itsDNSKEYRecordCounter = 0;
}
