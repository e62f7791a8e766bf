#pragma once
// The records of one zone or DNS message, with the zone's origin and default TTL. The collection
// owns copies of the records given to it and hands out pointers to the stored ones, which stay
// valid until that record is removed or re-filed, or the collection is cleared or destroyed.
//
// Records are kept in two orders: the collection order (as given, used for writing files) and
// the type order (ascending type id, within a type the order of insertion, used by lookups).

#include "dns/qvResourceRecord.h"

#include <cstdint>
#include <map>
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

class qvRecordCollection {
public:
    qvRecordCollection();
    explicit qvRecordCollection(const std::string& inDomainName);
    // A null text is a std::logic_error, as for any string built from one.
    explicit qvRecordCollection(const char* inDomainName);
    qvRecordCollection(const qvRecordCollection&) = delete;
    qvRecordCollection& operator=(const qvRecordCollection&) = delete;
    virtual ~qvRecordCollection();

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
    // Removes every DNS record (types 1 to 256) that repeats an earlier one: same type, owner and
    // data without regard to case, same enabled flag.
    void removeDuplicates();
    void clear();

    // ---- Changing stored records ------------------------------------------------------------
    // The record at that position takes the other's ref, name, TTL, data, comment, enabled flag
    // and then its type; its aging stays.
    void replaceRecord(std::uint32_t inIndex, const qvResourceRecord& inRecord);
    // Re-files a stored record under another type; the returned pointer replaces the old one.
    qvResourceRecord* changeRecordType(qvResourceRecord* inRecord, std::int32_t inType);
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
    qvResourceRecord* getRecord(std::uint32_t inIndex, std::int32_t inType, std::int32_t inSection) const;
    bool containsRecord(const qvResourceRecord* inRecord) const;
    // With section 0 the position in collection order, else the number of records of that
    // section in front of it.
    std::uint32_t indexOfRecord(const qvResourceRecord* inRecord, std::int32_t inSection) const;

private:
    // The store orders entries by the record's type, which never changes while stored; the
    // record itself may, so the members are mutable. Keying by the record's own type spares a
    // separate key in every node of a zone with millions of records.
    struct Entry {
        mutable qvResourceRecord itsRecord;
        mutable std::int32_t itsSection;
    };
    struct TypeLess {
        using is_transparent = void;
        bool operator()(const Entry& a, const Entry& b) const { return a.itsRecord.type() < b.itsRecord.type(); }
        bool operator()(const Entry& a, std::int32_t b) const { return a.itsRecord.type() < b; }
        bool operator()(std::int32_t a, const Entry& b) const { return a < b.itsRecord.type(); }
    };
    using Store = std::multiset<Entry, TypeLess>;

    Store::iterator insertNode(std::int32_t inType, Entry&& inEntry);
    qvResourceRecord* store(Store::iterator inNode, std::int32_t inBeforeIndex);
    Store::iterator findNode(const qvResourceRecord* inRecord);
    void forgetCaches(std::int32_t inType) const;

    std::string itsDomainName;
    Store itsStore;
    std::vector<Entry*> itsRecordVector;
    // The last entry of each type in the store: appending to a type is then constant time
    // instead of a search down the tree. Entries that are removed take their place with them.
    std::unordered_map<std::int32_t, Store::iterator> itsLastOfType;
    qvResourceRecord itsDefaultTTLRec;

    // The last hit of an indexed lookup in type order.
    mutable const Entry* itsCachedEntry = nullptr;
    mutable Store::const_iterator itsCachedNode;
    mutable std::int32_t itsCachedType = -1;
    mutable std::uint32_t itsCachedIndex = 0;
    mutable std::int32_t itsCachedSection = -1;
    // Per section 0 to 3: type id to count + 1 (0: not known).
    mutable std::map<std::int32_t, std::int32_t> itsCountCache[4];
};
