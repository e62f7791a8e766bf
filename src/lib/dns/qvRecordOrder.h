#pragma once
// The orders of records in a zone: the record-type sort keys (SOA, NS, MX, PTR, A, HINFO, AAAA,
// CNAME, RP, LOC, SRV, TXT, WKS, AFSDB, NAPTR, then every other type) and the comparison of the
// data of two records of one type, numeric and address fields by value.

#include <cstdint>

class qvResourceRecord;

inline constexpr std::int32_t kRecordTypeSortOrderSize = 258;

// The sort keys are filled once per process, on first use, and only read afterwards.
void initRecordTypeSortOrder();
bool isRecordTypeSortOrderInited();
// The sort key of a type id; an id above 257 is its own key.
std::int32_t recordTypeSortKey(std::int32_t inType);

// key(rec1.type) - key(rec2.type).
std::int32_t compareRecordTypeOrder(const qvResourceRecord& inRec1, const qvResourceRecord& inRec2);
// -1, 0 or 1 over the data fields of two records of the same type.
int compareRecordData(const qvResourceRecord& inRec1, const qvResourceRecord& inRec2);
