#pragma once
// A record in master-file (zone-file) syntax, one line at a time, and as an XML element. The
// line writers stream straight into the caller's stream: a zone of millions of records is
// written without building texts per field.
//
// Line options: an origin (empty: none) makes the owner and the domain-name data fields
// absolute; without one relative names stay relative and an empty name is written "@". The
// separator goes between columns and between data fields.

#include "dns/qvResourceRecord.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

class qvXMLWriter;
class TiXmlElement;

// One line without its line end: [';' when disabled] owner [aging] [TTL] [class] type data
// [';' comment]. With inOmitOwner an empty owner is left empty (a continuation line); with
// inForceTTL the TTL column is written even when empty. Throws qvException 1834 for a
// multi-line SOA whose data has fewer than three fields.
void writeRecordLine(std::ostream& ioStream, std::string_view inName, std::string_view inTTL, std::int32_t inType,
                     std::string_view inData, std::string_view inComment, std::uint32_t inAging, bool inEnabled,
                     bool inOmitOwner, bool inForceTTL, std::string_view inOrigin, bool inWriteClass,
                     char inSeparator, bool inPrettyFormat);
// The same line appended to a text.
void appendRecordLine(std::string& ioText, std::string_view inName, std::string_view inTTL, std::int32_t inType,
                      std::string_view inData, std::string_view inComment, std::uint32_t inAging, bool inEnabled,
                      bool inOmitOwner, bool inForceTTL, std::string_view inOrigin, bool inWriteClass,
                      char inSeparator, bool inPrettyFormat);
// The data column, beginning with the separator.
void writeRecordData(std::ostream& ioStream, std::int32_t inType, std::string_view inData, std::string_view inOrigin,
                     char inSeparator, bool inPrettyFormat);
// Makes the domain-name fields absolute against the domain ("@": no origin, names stay
// relative and empty ones become "@") and quotes the NAPTR flags, services and expression.
// True when anything was qualified or quoted.
bool qualifyData(std::string_view inDomain, std::int32_t inType, std::string& ioData);

// The line of writeRecordLine as a text, with the owner written and the TTL column forced.
std::string formatRecordLine(std::string_view inName, std::string_view inTTL, std::int32_t inType,
                             std::string_view inData, std::string_view inComment, std::uint32_t inAging,
                             bool inEnabled, std::string_view inOrigin, bool inWriteClass, char inSeparator,
                             bool inPrettyFormat);
std::string formatRecordText(std::string_view inName, std::string_view inTTL, std::int32_t inType,
                             std::string_view inData, std::string_view inComment, bool inEnabled,
                             std::string_view inOrigin, bool inWriteClass, char inSeparator, bool inPrettyFormat);

// The record's own line without origin; with inForceEnabled a disabled record is printed
// without its ';'.
std::string writeZoneFileLine(const qvResourceRecord& inRecord, bool inForceEnabled, bool inWriteClass,
                              char inSeparator);
// The record's line into a stream; a pretty-formatted record always uses TAB.
void writeLine(std::ostream& ioStream, const qvResourceRecord& inRecord, char inSeparator, bool inForceTTL,
               bool inWriteClass, bool inOmitOwner);
// The same with the owner column left empty, so that the line inherits the previous owner.
void writeContinuationLine(std::ostream& ioStream, const qvResourceRecord& inRecord, char inSeparator,
                           bool inForceTTL, bool inWriteClass);

// <ref>{#13-#n}</ref> (when set), name, type, ttl, data, comment, enabled, <aging> (when set).
void writeRecordXML(const qvResourceRecord& inRecord, qvXMLWriter& ioWriter);
// A free-standing record from that element form. Throws what the element readers throw (a
// name over 256 or a TTL over 16 characters, an enabled text that is no boolean word).
qvResourceRecord recordFromXML(const TiXmlElement* inElement);
