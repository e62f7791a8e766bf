#pragma once
// The bookkeeping of the objects that apply record changes to a zone held in a record
// collection: which owners carry CNAME, A and other records, and how many SOA, apex NS, RRSIG
// and DNSKEY records the zone holds, so that an updater can refuse changes that would break the
// zone. It owns no records; the subclass owns the zone and feeds every record it stores, changes
// or deletes through addName and removeName.

#include "dns/qvHashSlots.h"
#include "dns/qvRecordSyntax.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class qvRecordCollection;
class qvResourceRecord;

class qvZoneUpdater {
public:
    qvZoneUpdater() = default;
    virtual ~qvZoneUpdater() = default;

    // The serial text (data field 2) of the zone's SOA record, or "".
    virtual std::string getSOARecord() = 0;
    // Fills the bookkeeping once from all records of the zone: sets itsNamesNoted and calls
    // addName for every record.
    virtual void prepare() = 0;

    // Notes an enabled record once itsNamesNoted is set; disabled records are never noted.
    void addName(const std::string& inName, std::int32_t inType, bool inEnabled);
    void removeName(const std::string& inName, std::int32_t inType, bool inEnabled);
    // A CNAME clashes with any other data of its owner but the DNSSEC types, and with a second
    // CNAME; any other record clashes with a CNAME of its owner.
    bool hasNameConflict(const qvResourceRecord& inRecord) const;
    bool hasCNAMEOwner(const std::string& inName) const;
    bool hasAOwner(const std::string& inName) const;
    // Normalises TTL and SOA timer texts unless itsKeepRecordsAsGiven is set.
    void prepareRecord(qvResourceRecord& ioRecord) const;
    // The new serial below the old one, or above the zone's current one.
    bool isSerialChangeInvalid(const qvResourceRecord& inOldSOARecord, const qvResourceRecord& inNewSOARecord);
    // The syntax check of a record about to be stored (with itsResponsePolicyZone), and the
    // refusal of a comment that holds a line break or NUL, which would break the zone file.
    qvRecordSyntaxResult checkRecord(const qvResourceRecord& inRecord) const;
    // Back to the empty state, for another zone.
    void resetNames();

    // addName for every record of the zone at once (once itsNamesNoted is set), a large zone on a
    // few threads; the collection is only read.
    void addNames(const qvRecordCollection& inRecords);

    bool itsNamesNoted = false;
    bool itsKeepRecordsAsGiven = false;
    bool itsSkipApexNSCheck = false;
    bool itsResponsePolicyZone = false;
    std::int32_t itsSOACounter = 0;
    std::int32_t itsApexCounter = 0;
    std::int32_t itsRRSIGRecordCounter = 0;
    std::int32_t itsDNSKEYRecordCounter = 0;

private:
    // Per owner name (lower case), how many enabled records it has of each kind: A, CNAME, and
    // any other type. An owner stays noted with counts of 0 until the updater is reset.
    enum Kind { kA = 0, kCNAME = 1, kOther = 2 };
    struct Owner {
        std::string itsName;
        std::int32_t itsCounts[3] = {0, 0, 0};
    };
    // The owners whose names' hashes fall in one shard: the entries and, by the name's hash, an
    // entry's index + 1.
    struct OwnerShard {
        std::vector<Owner> itsOwners;
        qvHashSlots<std::uint32_t> itsSlots;
    };
    using Shards = qvShardedHashSlots<std::uint32_t>;
    static Kind kindOf(std::int32_t inType);
    static std::uint32_t ownerHash(std::string_view inName);
    // The owner's entry, or null.
    const Owner* findOwner(std::string_view inName) const;
    Owner& noteOwner(std::string_view inName, std::uint32_t inHash);

    OwnerShard itsOwners[Shards::kShards];
};
