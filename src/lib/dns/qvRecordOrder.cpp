/*
 * Puts the records of a collection into a fixed order, by name or by type. A table indexed by type
 * id is filled once, and two types are compared by subtracting their keys from it. Records of one
 * type are compared field by field, with some fields taken as numbers or IPv4 addresses and the
 * rest as text. The sort combines these comparisons with the section and the owner name, and it
 * fills the table before its comparator first reads it.
 */
#include "dns/qvRecordOrder.h"

#include "dns/qvRecordCollection.h"
#include "dns/qvResourceRecord.h"
#include "foundation/qvIPAddress.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace {

struct SortKey {
    std::int32_t itsType;
    std::int32_t itsKey;
};
// The listed types in their zone-file order; every other type from 1 to 257 sorts after them.
constexpr SortKey kListedTypes[] = {{6, 0},  {2, 1},  {15, 2},  {12, 3},  {1, 4},   {13, 5},  {28, 6}, {5, 7},
                                    {17, 8}, {29, 9}, {33, 10}, {16, 11}, {11, 12}, {18, 13}, {35, 14}};
// Larger than the last listed key, 14. Unlisted types from 1 to 257 share this key, so they tie
// with each other on type.
constexpr std::int32_t kUnlistedKey = 259;

std::array<std::int32_t, kRecordTypeSortOrderSize> kRecordTypeSortOrder{};
std::atomic<bool> theSortOrderReady{false};
std::once_flag theSortOrderOnce;

std::uint32_t numberOf(const std::string& inText) {
    std::uint32_t theValue = 0;
    // Text that is no number counts as 0, so the comparison still gets a value.
    if (!qvStringUtils::strToUInt32(inText, theValue)) theValue = 0;
    return theValue;
}

int sign(std::int64_t inValue) { return inValue < 0 ? -1 : inValue > 0 ? 1 : 0; }

}  // namespace

void initRecordTypeSortOrder() {
    std::call_once(theSortOrderOnce, [] {
        kRecordTypeSortOrder[0] = 0;
        // The default goes in first and the listed keys overwrite it; the other way round it would
        // wipe them out.
        for (std::int32_t i = 1; i < kRecordTypeSortOrderSize; ++i) kRecordTypeSortOrder[i] = kUnlistedKey;
        for (const SortKey& theKey : kListedTypes) kRecordTypeSortOrder[theKey.itsType] = theKey.itsKey;
        theSortOrderReady.store(true, std::memory_order_release);
    });
}

bool isRecordTypeSortOrderInited() {
    // The acquire load pairs with the release store made after the last key is written, so a
    // thread that sees true also sees the filled table. Entry 1 is 4 once filled, never 0.
    return theSortOrderReady.load(std::memory_order_acquire) && kRecordTypeSortOrder[1] != 0;
}

std::int32_t recordTypeSortKey(std::int32_t inType) {
    // Ids outside the table are returned before the lookup, which keeps the index within 0 to 257.
    // A negative id therefore sorts ahead of the listed types.
    if (inType < 0) return inType;
    if (inType >= kRecordTypeSortOrderSize) return inType;
    return kRecordTypeSortOrder[static_cast<std::size_t>(inType)];
}

std::int32_t compareRecordTypeOrder(const qvResourceRecord& inRec1, const qvResourceRecord& inRec2) {
    QV_ASSERT(isRecordTypeSortOrderInited());
    return recordTypeSortKey(inRec1.type()) - recordTypeSortKey(inRec2.type());
}

// Both records must have the same type and field count; sortRecords tests the type before it calls
// this. The first field that differs decides.
int compareRecordData(const qvResourceRecord& rec1, const qvResourceRecord& rec2) {
    QV_ASSERT(rec1.type() == rec2.type());
    const std::uint32_t numFields = rec1.countDataFields();
    QV_ASSERT(numFields == rec2.countDataFields());
    const std::uint32_t theFormat = recordTypeFormat(rec1.type());
    for (std::uint32_t i = 0; i < numFields; ++i) {
        const std::string a = rec1.getDataField(i, false);
        const std::string b = rec2.getDataField(i, false);
        int theOrder = 0;
        const bool theNumeric = (theFormat == 3 && i == 0) || ((theFormat == 10 || theFormat == 24) && i <= 2);
        if (theNumeric) {
            // The unsigned difference wraps and the cast restores its sign: 9 - 10 becomes
            // 4294967295, then -1, so 9 sorts before 10, where character order would put "10"
            // first.
            theOrder = sign(static_cast<std::int32_t>(numberOf(a) - numberOf(b)));
        } else if (rec1.type() == kARecord && i == 0) {
            const std::uint32_t x = qvIPAddress(a).toHostOrder();
            const std::uint32_t y = qvIPAddress(b).toHostOrder();
            // Compared directly, not subtracted, because two addresses can lie further apart than
            // a signed 32-bit number holds.
            theOrder = x < y ? -1 : x > y ? 1 : 0;
        } else {
            theOrder = sign(qvStringUtils::compareString(a.c_str(), b.c_str(), false));
        }
        if (theOrder != 0) return theOrder;
    }
    return 0;
}

// ---- Sorting a collection ---------------------------------------------------------------------

void qvRecordCollection::sortRecords(std::int32_t inKind, bool inDescending) {
    if (inKind != kSortByName && inKind != kSortByType) {
        QV_ASSERT_TEXT("false");
        return;
    }
    initRecordTypeSortOrder();
    const auto byName = [](const qvResourceRecord& a, const qvResourceRecord& b) {
        return sign(qvStringUtils::compareString(a.name().c_str(), b.name().c_str(), false));
    };
    const auto byType = [](const qvResourceRecord& a, const qvResourceRecord& b) {
        return sign(compareRecordTypeOrder(a, b));
    };
    const auto byData = [](const qvResourceRecord& a, const qvResourceRecord& b) {
        // Data of different types is ordered by the type keys before it is ever compared.
        return a.type() == b.type() ? compareRecordData(a, b) : 0;
    };
    const auto theLess = [&](const Entry* e1, const Entry* e2) {
        if (sectionOf(e1) != sectionOf(e2)) return sectionOf(e1) < sectionOf(e2);
        const qvResourceRecord& r1 = e1->record();
        const qvResourceRecord& r2 = e2->record();
        const bool theSOA1 = r1.type() == kSOARecord;
        const bool theSOA2 = r2.type() == kSOARecord;
        // Section and SOA are settled before the direction is applied, so a descending sort still
        // has its SOA records at the head of each section.
        if (theSOA1 != theSOA2) return theSOA1;
        // Unknown records without a name go to the end of their section in both directions. This
        // test comes first so that two of them compare as equal, with false either way.
        if (r1.type() == kUnknownRecord && r1.name().empty()) return false;
        if (r2.type() == kUnknownRecord && r2.name().empty()) return true;
        int theOrder = 0;
        if (inKind == kSortByName) {
            theOrder = byName(r1, r2);
            if (theOrder == 0) theOrder = byType(r1, r2);
            if (theOrder == 0) theOrder = byData(r1, r2);
        } else if (!inDescending) {
            theOrder = byType(r1, r2);
            if (theOrder == 0) theOrder = byData(r1, r2);
            if (theOrder == 0) theOrder = byName(r1, r2);
        } else {
            // Descending by type breaks ties by name before data, while ascending takes data
            // first.
            theOrder = byType(r1, r2);
            if (theOrder == 0) theOrder = byName(r1, r2);
            if (theOrder == 0) theOrder = byData(r1, r2);
        }
        // Descending tests for greater instead of negating less, so equal records give false both
        // ways, as std::sort requires.
        return inDescending ? theOrder > 0 : theOrder < 0;
    };
    std::sort(itsRecordVector.begin(), itsRecordVector.end(), theLess);
    // An unknown sort kind returns before this point and leaves both the order and the cached
    // entry as they were.
    itsCachedEntry = nullptr;
}
