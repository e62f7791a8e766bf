#pragma once
// One record given as one line of master-file text: parsed with the zone-file parser and, for
// checkRecordText, checked with the record syntax check.

#include "dns/qvResourceRecord.h"

// False when the text is no record, holds a comment (without inAllowComment), is a directive
// (without inAllowDirective) or, with inRequireTTL, has no TTL. A commented-out record comes
// back disabled.
bool parseSingleRecord(const char* inText, qvResourceRecord& outRecord, bool inAllowComment, bool inAllowDirective,
                       bool inRequireTTL);
// A disabled record passes; an enabled one must be well formed.
bool checkRecordText(const char* inText, bool inAllowComment, bool inAllowDirective, bool inRequireTTL);
