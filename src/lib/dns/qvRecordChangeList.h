#pragma once
// The ordered list of DNS record changes (create, modify, delete) that travels between the
// central server and the DNS controller; a zone increment read by IXFR is one of these. Besides
// building, iterating and the net form it tidies lists (duplicates, reversed changes, merging of
// delete/create pairs, an apply order), validates them and words each change for logs.
//
// The tidying operations index entries by record key, so lists of a whole zone stay fast.

#include "dns/qvResourceRecord.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class qvNetReader;
class qvNetWriter;
class qvRecordCollection;

class qvRecordChangeList {
public:
    enum ChangeType : std::int32_t {
        type_ignore = 0,
        type_create = 1,
        type_modify = 2,
        type_delete = 3,
        type_delete_and_add = 4,
    };

    // One change: the record as it was (deletes, modifies) and as it becomes (creates,
    // modifies), with the positions and numbers the applying code uses; -1 for none.
    struct Entry {
        ChangeType type = type_ignore;
        std::int32_t oldIndex = -1;
        std::int32_t newIndex = -1;
        std::int32_t ref = -1;
        qvResourceRecord before;
        qvResourceRecord after;
        // The position in the list as received; not part of the net form.
        std::int32_t changeIndex = -1;
    };
    using List = std::vector<Entry>;
    using Predicate = std::function<bool(const Entry&)>;

    List::iterator begin() { return itsChangeList.begin(); }
    List::iterator end() { return itsChangeList.end(); }
    List::const_iterator begin() const { return itsChangeList.begin(); }
    List::const_iterator end() const { return itsChangeList.end(); }
    std::size_t size() const { return itsChangeList.size(); }
    void clear() { itsChangeList.clear(); }

    // ---- Building -------------------------------------------------------------------------
    void add(const Entry& inEntry) { itsChangeList.push_back(inEntry); }
    void addCreate(const qvResourceRecord& inRecord, std::int32_t inNewIndex, std::int32_t inRef,
                   std::int32_t inChangeIndex);
    void addDelete(const qvResourceRecord& inRecord, std::int32_t inOldIndex, std::int32_t inChangeIndex);
    void addModify(const qvResourceRecord& inBefore, const qvResourceRecord& inAfter, std::int32_t inOldIndex,
                   std::int32_t inNewIndex);
    void append(const qvRecordChangeList& inOther);
    // A create of every record in collection order, newIndex its position; with inSkipSOA the
    // SOA records are left out but counted.
    void addRecords(const qvRecordCollection& inCollection, bool inSkipSOA);
    // setEntry and ignoreEntry throw std::out_of_range for a position past the end.
    void setEntry(std::size_t inIndex, const Entry& inEntry);
    void ignoreEntry(std::size_t inIndex);
    void eraseEntry(std::size_t inIndex);
    void removeLast();
    void markIgnored(const Predicate& inPredicate);
    void removeIf(const Predicate& inPredicate);
    void removeIgnored();
    void clearRefs();

    // ---- Searching ------------------------------------------------------------------------
    // The first entry of the kind whose records equal the given ones (TTL and comment too,
    // ASCII case ignored); null when none, outIndex -1 then.
    const Entry* findChange(ChangeType inType, const qvResourceRecord* inBefore, const qvResourceRecord* inAfter,
                            std::int32_t& outIndex) const;
    // Null texts match anything, record type 255 any type.
    bool findChangeByFields(ChangeType inType, std::int32_t inOldIndex, std::int32_t inNewIndex,
                            const char* inBeforeName, const char* inBeforeTTL, std::int32_t inBeforeType,
                            const char* inBeforeData, bool inBeforeEnabled, const char* inAfterName,
                            const char* inAfterTTL, std::int32_t inAfterType, const char* inAfterData,
                            bool inAfterEnabled, std::int32_t& outIndex) const;
    const Entry* findNthChange(ChangeType inType, std::int32_t inRecordType, std::size_t inN) const;

    // ---- Tidying and ordering ---------------------------------------------------------------
    // Deletes (oldIndex descending), disabling modifies, creates (newIndex ascending), the rest.
    void sortForApply();
    // Of two creates (or deletes) of one record with no change of the other kind between them,
    // the earlier goes.
    void removeDuplicates();
    // Removes every create or delete that a later change of the other kind reverses.
    void eraseReversedChanges();
    // Turns each create/delete pair of one record into a modify, or drops both when TTL and
    // comment are the same too.
    void mergeChanges();

    // ---- Texts ------------------------------------------------------------------------------
    // (true, "Valid"), or false with the message of the first record that is not well formed.
    std::pair<bool, std::string> validate(bool inResponsePolicyZone) const;
    // The created records as master-file lines.
    std::string createdRecordsText() const;
    void logChanges(unsigned char inLevel) const;
    void describeChange(const Entry& inEntry, std::vector<std::string>& ioTexts, bool inPastTense) const;
    void describeChanges(std::vector<std::string>& outTexts, bool inPastTense) const;
    static const char* changeKindName(std::int32_t inKind);

    List itsChangeList;
};

// Count, then per entry: kind byte, oldIndex, newIndex, ref, before, after (record net form).
// Reading replaces the list and numbers the entries 0, 1, 2 … in changeIndex.
qvNetWriter& operator<<(qvNetWriter& ioWriter, const qvRecordChangeList& inList);
qvNetReader& operator>>(qvNetReader& ioReader, qvRecordChangeList& outList);
