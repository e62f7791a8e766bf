#pragma once
// Applies record changes to the records of one zone held in memory while keeping the zone
// sound: one SOA record, no CNAME beside other data, the apex keeps a name server, owner names
// relative to the zone, and the SOA serial advanced once per update unless the changes set it.

#include "dns/qvRecordChangeList.h"
#include "dns/qvHashSlots.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvZoneUpdater.h"
#include "settings/tyDNSCommandData.h"

#include <cstdint>
#include <future>
#include <string>
#include <vector>

// The record's master-file line (TAB-separated), for log lines and messages.
std::string tyRecordLine(const qvResourceRecord& inRecord);

class tyZoneUpdater : public qvZoneUpdater {
public:
    // The error codes of the updater's refusals.
    static constexpr std::uint16_t kSOARule = 4631;
    static constexpr std::uint16_t kNameClash = 4632;
    static constexpr std::uint16_t kAbsoluteOwner = 4633;
    static constexpr std::uint16_t kLastApexNS = 4634;
    static constexpr std::uint16_t kRecordSyntax = 4635;

    tyZoneUpdater() = default;
    ~tyZoneUpdater() override;
    tyZoneUpdater(const tyZoneUpdater&) = delete;
    tyZoneUpdater& operator=(const tyZoneUpdater&) = delete;

    qvRecordCollection& collection() { return itsCollection; }
    const qvRecordCollection& collection() const { return itsCollection; }

    void reset();
    std::string getSOARecord() override;
    void prepare() override;
    void markChanged(bool inIncrementSerial);

    qvResourceRecord* findRecord(const qvResourceRecord& inRecord);
    std::uint16_t checkNewRecord(const qvResourceRecord& inRecord);
    qvResourceRecord* locateRecord(const qvResourceRecord& inRecord, std::int32_t inPosition);
    std::uint16_t addRecord(const qvResourceRecord& inRecord, std::int32_t inPosition, qvResourceRecord* inPredecessor);
    std::uint16_t addRecordAfter(const qvResourceRecord& inRecord, std::int32_t inPosition,
                                 const qvResourceRecord& inPredecessor);
    std::uint16_t deleteRecord(const qvResourceRecord& inRecord, std::int32_t inPosition, bool inAllowLastApexNS);
    std::uint16_t deleteSignature(const qvResourceRecord& inRecord);
    std::uint16_t modifyRecord(const qvResourceRecord& inBefore, std::int32_t inBeforePosition,
                               const qvResourceRecord& inAfter, std::int32_t inAfterPosition);
    // Every change in order; a failed change is reported and the next one follows. A server type
    // other than 0 refuses records of types that the service does not carry.
    std::vector<tyFailedRecordChange> applyChanges(const qvRecordChangeList& inChanges, std::int32_t inServerType,
                                                   bool inAllowLastApexNS);

    // The zone is an include file: it may lose its apex name servers.
    bool itsIncludeFile = false;
    bool itsShouldUpdateSerial = true;

private:
    void index(qvResourceRecord* inRecord);
    void unindex(const qvResourceRecord* inRecord, std::uint32_t inHash);
    // Forgets the record's name, drops it from the index and the collection.
    void forget(qvResourceRecord* inRecord);

    qvRecordCollection itsCollection;
    // The stored records by their hash (owner, type and data without regard to case).
    qvShardedHashSlots<qvResourceRecord*> itsIndex;
    // The records of the zone held before the last reset, while a thread destroys them: a large
    // zone read again (after another program wrote its file) need not wait for that. One at a
    // time: the next reset waits for it first.
    std::future<void> itsDisposal;
};
