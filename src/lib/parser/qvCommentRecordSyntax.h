#pragma once
// Whether a record read from a commented-out line has the shape of its type: only then is the
// comment taken as a disabled record rather than prose, and only then is a NAPTR record accepted.

#include "dns/qvResourceRecord.h"

bool checkCommentRecordSyntax(const qvResourceRecord& inRecord);
