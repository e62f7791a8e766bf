#pragma once
// One record as one master-file line, and one record in its net-object form: the two record
// forms that collections, change lists and the syntax check's message need. The line is the
// record line writer's (qvRecordForms) under the options these callers use; the net form lives
// here because the record wire helpers sit in a library above this one.

#include <cstdint>
#include <string>
#include <string_view>

class qvResourceRecord;

namespace qvZoneLine {

// The parts of a line besides the record's own texts.
struct Options {
    char itsSeparator = '\t';
    bool itsWriteClass = false;
    // Write the TTL column (its separator) even when the TTL text is empty.
    bool itsForceTTL = true;
    // Leave the owner column empty instead of writing "@" for an empty owner.
    bool itsOmitOwner = false;
    // Print a disabled record without its leading ";".
    bool itsWriteAsEnabled = false;
    // Write the line with this owner instead of the record's (a continuation line passes "").
    const std::string* itsName = nullptr;
    // Override of the record's pretty-format flag: 0 off, 1 on, -1 the record's own.
    int itsPretty = -1;
};

// Appends the line without a line end: [";"] owner [AGE] [TTL] [IN] type data [";" comment].
// The pretty-format (hosts-form) flag selects TAB separators, the aligned A layout and the
// multi-line SOA form (which throws qvException 1834 for short SOA data). Names are written as
// stored (relative names stay relative).
void appendLine(std::string& ioText, const qvResourceRecord& inRecord, const Options& inOptions);
std::string formatLine(const qvResourceRecord& inRecord, const Options& inOptions);
// The line of loose record texts: no comment, enabled, class written, TAB separator.
std::string formatRecordText(std::string_view inName, std::string_view inTTL, std::int32_t inType,
                             std::string_view inData);

}  // namespace qvZoneLine
