#pragma once
// The records of one zone or DNS message, with the zone's origin and default TTL. The collection
// owns copies of the records given to it and hands out pointers to the stored ones, which stay
// valid until that record is removed or re-filed, or the collection is cleared or destroyed.
//
// Records are kept in two orders: the collection order (as given, used for writing files) and
// the type order (ascending type id, within a type the order of insertion, used by lookups).

#include "dns/qvResourceRecord.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

inline constexpr std::int32_t kAnswerSection = 1;
inline constexpr std::int32_t kAuthoritySection = 2;
inline constexpr std::int32_t kAdditionalSection = 3;
// Type id 255 in a query means any type; section 0 any section.
inline constexpr std::int32_t kAnyRecordType = 255;
inline constexpr std::int32_t kNumRecordTypes = 258;

class qvNetReader;
class qvNetWriter;

// The orders of sortRecords.
inline constexpr std::int32_t kSortByName = 0;
inline constexpr std::int32_t kSortByType = 1;

class qvRecordCollection {
public:
    qvRecordCollection();
    explicit qvRecordCollection(const std::string& inDomainName);
    // A null text is a std::logic_error, as for any string built from one.
    explicit qvRecordCollection(const char* inDomainName);
    // Origin, default TTL and every record with its section; the options take their defaults.
    qvRecordCollection(const qvRecordCollection& inOther);
    // Origin, default TTL and records of the other; this collection's options stay.
    qvRecordCollection& operator=(const qvRecordCollection& inOther);
    virtual ~qvRecordCollection();

    // ---- Options of the zone-file writer ---------------------------------------------------
    // Field separator TAB, else one blank.
    bool itsUseTabs = true;
    // Write the TTL column even when a record's TTL is empty.
    bool itsAlwaysWriteTTL = true;
    // Further records of an owner as continuation lines.
    bool itsGroupOwners = false;
    // Owner groups in parentheses, so that disabled records keep their owner name.
    bool itsKeepDisabledOwners = false;
    // Copied into each record's pretty-format flag before it is written.
    bool itsHostsForm = false;
    // From this many records on the writer makes lines ahead on worker threads; tests lower it.
    std::size_t itsLinesAheadFrom = 65536;

    // ---- Adding and removing --------------------------------------------------------------
    // Stores a copy in the section before position inBeforeIndex of the collection order (-1, or
    // an index at or past the end, appends) and returns the stored record. A kControlTTL record
    // is not stored: it replaces the default TTL record and null is returned.
    qvResourceRecord* addRecord(const qvResourceRecord& inRecord, std::int32_t inBeforeIndex, std::int32_t inSection);
    // The same, taking the record's texts over instead of copying them.
    qvResourceRecord* addRecord(qvResourceRecord&& inRecord, std::int32_t inBeforeIndex, std::int32_t inSection);
    qvResourceRecord* addRecord(const qvResourceRecord& inRecord, std::int32_t inSection) {
        return addRecord(inRecord, -1, inSection);
    }
    // Removes the stored record with this address; any other pointer changes nothing.
    void removeRecord(const qvResourceRecord* inRecord);
    // Removes the record at that position of the collection order; returns the position that now
    // holds the next record.
    std::uint32_t eraseRecordAt(std::uint32_t inPosition);
    // Removes every record of the type (255: any) whose owner equals the name byte for byte; with
    // a null name every record of the type.
    void removeRecordsByName(const char* inName, std::int32_t inType);
    // Removes every DNS record (types 1 to 256) that repeats an earlier one: same type, owner and
    // data without regard to case, same enabled flag.
    void removeDuplicates();
    // Removes all records; origin, default TTL and options stay.
    void clear();
    // The records taken out as one piece that destroys them when it goes: the collection is left
    // as clear() leaves it. The piece shares nothing with the collection any more, so a large
    // zone's records can go on another thread while the collection is filled again.
    class Removed;
    Removed takeAll();

    // ---- Loading in bulk --------------------------------------------------------------------
private:
    struct Entry;
    struct Slot;

public:
    // Records made ready for a collection elsewhere, also on another thread: relativised to its
    // origin as addRecord would, in storage that the collection takes over when the batch is
    // appended. While a batch is made, the collection's origin must stay as it is; nothing else
    // of the collection is read.
    class Batch {
    public:
        explicit Batch(qvRecordCollection& inCollection);
        Batch(Batch&& ioOther) noexcept;
        Batch& operator=(Batch&& ioOther) noexcept;
        ~Batch();
        // About this many records are coming: the first block is made to hold them.
        void expect(std::size_t inCount) { itsExpected = inCount; }
        // For the answer section, behind those added before.
        void add(qvResourceRecord&& inRecord);
        // Gives back the unused room of the last block; nothing is added afterwards. Closing a
        // closed batch changes nothing.
        void close();
        std::size_t size() const { return itsCount; }

    private:
        friend class qvRecordCollection;
        void destroy() noexcept;
        qvRecordCollection* itsCollection;
        // Blocks with the entries they hold; every block but the last is full.
        std::vector<std::pair<std::unique_ptr<Slot[]>, std::size_t>> itsBlocks;
        std::size_t itsLastSize = 0;
        std::size_t itsCount = 0;
        std::size_t itsExpected = 0;
        bool itsClosed = false;
        bool itsHasControlTTL = false;
        // Made on closing: the entries by type, each type's in order, and per type (in the order
        // first met) where its entries end.
        std::vector<Entry*> itsByType;
        std::vector<std::pair<std::int32_t, std::size_t>> itsTypeEnds;
    };
    // Appends the batch's records behind the last, as addRecord(record, -1, kAnswerSection) of each
    // in turn would; the batch is empty afterwards.
    void append(Batch&& ioBatch);
    // Appends the batches in their order, as appending each in turn would, with one growth of the
    // collection's vectors for all of them; the batches are empty afterwards.
    void append(std::vector<Batch>& ioBatches);
    // About this many records in all are coming (0: no idea), from a loader that can tell: when
    // appending batches makes the collection's vectors grow, they grow to the records expected at
    // once (each type's list by its share of those appended), though never to more than a few
    // times the records they hold.
    void expectRecords(std::size_t inCount) { itsExpectedRecords = inCount; }

    // ---- Changing stored records ------------------------------------------------------------
    // The record at that position takes the other's ref, name, TTL, data, comment, enabled flag
    // and then its type; its aging stays.
    void replaceRecord(std::uint32_t inIndex, const qvResourceRecord& inRecord);
    // Re-files a stored record under another type; the returned pointer replaces the old one.
    qvResourceRecord* changeRecordType(qvResourceRecord* inRecord, std::int32_t inType);
    // Puts the record at inOldIndex just before the record that was at inNewIndex; only the
    // collection order changes.
    void moveRecord(std::uint32_t inOldIndex, std::uint32_t inNewIndex);
    // Steps the SOA serial (the date form preferred) and returns it; 0 without an SOA record.
    std::uint32_t incrementSerial();
    // Empty or ending in "."; with inReRegister every stored name and data is made relative again.
    void setDomainName(const std::string& inDomainName, bool inReRegister);
    void setDomainName(const char* inDomainName, bool inReRegister);
    const std::string& getDomainName() const { return itsDomainName; }
    void setDefaultTTL(const std::string& inTTL);
    void setDefaultTTLRecord(const qvResourceRecord& inRecord);
    const qvResourceRecord& getDefaultTTLRecord() const { return itsDefaultTTLRec; }

    // ---- Queries --------------------------------------------------------------------------
    std::uint32_t recordCount() const { return static_cast<std::uint32_t>(itsRecordVector.size()); }
    bool isEmpty() const { return itsRecordVector.empty(); }
    // Records of the type (255: any) in the section (0: any).
    std::int32_t countRecords(std::int32_t inType, std::int32_t inSection) const;
    // The index-th record of the type in the section; type 255 with section 0 counts in collection
    // order, anything else in type order. Null when there is none.
    qvResourceRecord* getRecord(std::uint32_t inIndex, std::int32_t inType, std::int32_t inSection) const {
        // Walking the collection order is what loading and writing a zone do for every record.
        if (inType == kAnyRecordType && inSection == 0)
            return inIndex < itsRecordVector.size() ? &itsRecordVector[inIndex]->record() : nullptr;
        return findRecord(inIndex, inType, inSection);
    }
    bool containsRecord(const qvResourceRecord* inRecord) const;
    // With section 0 the position in collection order, else the number of records of that
    // section in front of it.
    std::uint32_t indexOfRecord(const qvResourceRecord* inRecord, std::int32_t inSection) const;
    // The section of the record at that position of the collection order; 0 past the end.
    std::int32_t sectionAt(std::uint32_t inPosition) const;
    // Position in type order of the first record of the type (255: the first of all); the record
    // count when there is none.
    std::uint32_t firstOfType(std::int32_t inType) const;
    // Whether a record counted by countRecords(inType, inSection) has this owner (ASCII case
    // ignored, no relativisation), and for hasRecord this data too.
    bool hasRecordNamed(const std::string& inName, std::int32_t inType, std::int32_t inSection) const;
    bool hasRecord(const std::string& inName, std::int32_t inType, const std::string& inData,
                   std::int32_t inSection) const;
    // The first record in type order with this object reference id.
    qvResourceRecord* findRecordByRef(std::int32_t inRef) const;
    // The first record in collection order that the predicate accepts.
    using RecordPredicate = bool (*)(const qvResourceRecord& inRecord, std::int32_t inSection, void* inContext);
    qvResourceRecord* findRecordIf(RecordPredicate inPredicate, void* inContext) const;
    std::uint32_t countEmptyLines() const;
    // Where a new apex record goes: after the leading SOA and apex records (an NS record after
    // the leading SOA and apex NS records only); 0 for an SOA, -1 for a record off the apex.
    std::int32_t findApexInsertPosition(const std::string& inName, std::int32_t inType) const;
    // Counts the records of the type (255: any) with that owner (null: any) in the section (0:
    // any), and copies them, absolute owners, into the cleared target when there is one.
    std::uint32_t extractRecords(qvRecordCollection* outTarget, const char* inName, std::int32_t inType,
                                 std::int32_t inSection) const;
    // Appends copies of the other's records; across origins names are made absolute first and
    // relative to this origin again.
    void copyRecordsFrom(const qvRecordCollection& inOther);

    // ---- Orders and zone files ---------------------------------------------------------------
    // Sorts the collection order by name (kSortByName) or type (kSortByType); sections ascend.
    void sortRecords(std::int32_t inKind, bool inDescending);
    // The collection as a zone master file, steered by the option members. Owners and data
    // carry control bytes as \DDD escapes; a comment holding CR, LF or NUL is not written and
    // fails the stream instead. Success is the stream's state. Without inWriteSOA no SOA record
    // is written (an include file's stand-in SOA).
    void writeZoneFile(std::ostream& ioStream, bool inWriteTTLLine, bool inWriteSOA = true);

private:
    // A stored record with its section, held in the byte behind the record's own members. The
    // record's type never changes while it is stored.
    struct Entry : qvResourceRecord {
        Entry(qvResourceRecord&& inRecord, std::int8_t inCode) : qvResourceRecord(std::move(inRecord)), itsCode(inCode) {}
        // Entries are reached through the type lists as const; the record is not part of what
        // orders them and stays changeable.
        qvResourceRecord& record() const { return const_cast<Entry&>(*this); }
        // Sections 0 to 3 as they are; kOddSection for one kept in itsOddSections; kMarked while
        // a bulk removal is under way.
        std::int8_t itsCode;
    };
    static constexpr std::int8_t kOddSection = 4;
    static constexpr std::int8_t kMarked = 5;
    std::int32_t sectionOf(const Entry* inEntry) const {
        return inEntry->itsCode < kOddSection ? inEntry->itsCode : oddSection(inEntry);
    }
    std::int32_t oddSection(const Entry* inEntry) const;
    void mark(Entry* inEntry);
    // Room for one entry: entries are made in blocks that never move, so that pointers to stored
    // records stay valid, and a zone of millions of records costs no allocation per record. A
    // free slot holds the next free one.
    struct Slot {
        alignas(Entry) unsigned char itsBytes[sizeof(Entry)];
    };
    // The type order: per type id, its entries in the order of insertion.
    using TypeList = std::vector<Entry*>;
    using TypeMap = std::map<std::int32_t, TypeList>;

    // A new entry holding the record, at the end of its type's list.
    Entry* newEntry(qvResourceRecord&& inRecord, std::int32_t inSection);
    // The list of the type in itsTypes, made when missing.
    TypeList& typeList(std::int32_t inType);
    // Takes the entry out of its type's list and destroys it; the vector is the caller's.
    void dropEntry(Entry* inEntry);
    void destroyEntry(Entry* inEntry) noexcept;
    void destroyAll() noexcept;
    qvResourceRecord* store(Entry* inEntry, std::int32_t inBeforeIndex);
    // Binds a record given to the collection to it, with its names cut relative to the domain.
    // Reads nothing of the collection but the domain: batches call it on other threads.
    void adoptRecord(qvResourceRecord& ioRecord) const;
    Entry* findEntry(const qvResourceRecord* inRecord) const;
    // getRecord by type or section.
    qvResourceRecord* findRecord(std::uint32_t inIndex, std::int32_t inType, std::int32_t inSection) const;
    // Calls inVisit with every entry of the type (255: any) in type order until it returns true.
    template <typename Visit>
    void visitTypeOrder(std::int32_t inType, Visit&& inVisit) const;
    void forgetCaches(std::int32_t inType) const {
        itsCachedEntry = nullptr;
        // Loading adds millions of records while nothing has been counted yet.
        if (itsCountsKnown) forgetCounts(inType);
    }
    void forgetCounts(std::int32_t inType) const;
    void eraseMarked();
    bool writeZoneRecords(std::ostream& ioStream, bool inWriteSOA);

    std::string itsDomainName;
    std::vector<std::unique_ptr<Slot[]>> itsBlocks;
    std::size_t itsLastBlockSize = 0;
    std::size_t itsLastBlockUsed = 0;
    std::size_t itsExpectedRecords = 0;
    Slot* itsFreeSlots = nullptr;
    TypeMap itsTypes;
    // Per type id below kNumRecordTypes, its list in itsTypes or null: made once the collection
    // holds a zone, where searching the map for every record added counts, never for the few
    // records of a DNS reply. The lists stay where they are until itsTypes is cleared.
    std::unique_ptr<TypeList*[]> itsTypeIndex;
    // The sections outside 0 to 3 that records were stored with all the same.
    std::unordered_map<const Entry*, std::int32_t> itsOddSections;
    std::vector<Entry*> itsRecordVector;
    qvResourceRecord itsDefaultTTLRec;

    // The last hit of an indexed lookup in type order: the entry, its type list and place in it.
    mutable const Entry* itsCachedEntry = nullptr;
    mutable TypeMap::const_iterator itsCachedList;
    mutable std::size_t itsCachedPosition = 0;
    mutable std::int32_t itsCachedType = -1;
    mutable std::uint32_t itsCachedIndex = 0;
    mutable std::int32_t itsCachedSection = -1;
    // Per section 0 to 3: type id to count + 1 (0: not known).
    mutable std::map<std::int32_t, std::int32_t> itsCountCache[4];
    // Whether any of the count caches may hold a count.
    mutable bool itsCountsKnown = false;
};

class qvRecordCollection::Removed {
public:
    Removed() = default;
    Removed(Removed&& ioOther) noexcept { *this = std::move(ioOther); }
    Removed& operator=(Removed&& ioOther) noexcept;
    ~Removed();
    Removed(const Removed&) = delete;
    Removed& operator=(const Removed&) = delete;

private:
    friend class qvRecordCollection;
    void destroy() noexcept;
    std::vector<std::unique_ptr<Slot[]>> itsBlocks;
    std::vector<Entry*> itsEntries;
    TypeMap itsTypes;
    std::unique_ptr<TypeList*[]> itsTypeIndex;
    std::unordered_map<const Entry*, std::int32_t> itsOddSections;
};

// Count + 1, the default TTL record, then the records in collection order (record net form).
// Reading appends every record to the answer section without clearing first.
qvNetWriter& operator<<(qvNetWriter& ioWriter, const qvRecordCollection& inCollection);
qvNetReader& operator>>(qvNetReader& ioReader, qvRecordCollection& ioCollection);
