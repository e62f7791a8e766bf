#pragma once
// The wire form of a record in net-object payloads, the form every DNS command uses to carry
// records: owner, TTL text, 16-bit type, data (fields separated by TAB), comment, 32-bit aging,
// enabled byte, 32-bit ref (-1 = none).

class qvNetReader;
class qvNetWriter;
class qvResourceRecord;

void writeResourceRecord(qvNetWriter& ioWriter, const qvResourceRecord& inRecord);
// Stores the fields through the record's setters; a short payload fails as every read of the
// reader does and leaves the record unchanged.
void readResourceRecord(qvNetReader& ioReader, qvResourceRecord& ioRecord);
