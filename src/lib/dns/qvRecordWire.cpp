/*
 * Writes a record's fields to a net payload in one fixed order and reads them back in that order.
 * Nothing in the payload names a field, so the two functions must change together. Collection,
 * flag, pretty format and properties are not carried.
 */
#include "dns/qvRecordWire.h"

#include "dns/qvResourceRecord.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

void writeResourceRecord(qvNetWriter& ioWriter, const qvResourceRecord& inRecord) {
    // Name and data go out as stored, so a record in a collection travels with relative names.
    ioWriter.writeString(inRecord.name());
    ioWriter.writeString(inRecord.ttl());
    ioWriter.writeUInt16(static_cast<std::uint16_t>(inRecord.type()));
    ioWriter.writeString(inRecord.data());
    ioWriter.writeString(inRecord.comment());
    ioWriter.writeUInt32(inRecord.aging());
    ioWriter.writeBool(inRecord.isEnabled());
    ioWriter.writeInt32(inRecord.ref());
}

void readResourceRecord(qvNetReader& ioReader, qvResourceRecord& ioRecord) {
    // Every field is read before the first is stored, so a short payload leaves the record as it was.
    const char* theName = ioReader.getConstString();
    const char* theTTL = ioReader.getConstString();
    const std::uint16_t theType = ioReader.readUInt16();
    const char* theData = ioReader.getConstString();
    const char* theComment = ioReader.getConstString();
    const std::uint32_t theAging = ioReader.readUInt32();
    const bool theEnabled = ioReader.readBool();
    const std::int32_t theRef = ioReader.readInt32();
    ioRecord.setName(std::string_view(theName));
    ioRecord.setTTL(std::string_view(theTTL));
    // Stored before the data, since setData picks the fields to make relative by the record's
    // type.
    ioRecord.setType(theType);
    ioRecord.setData(std::string_view(theData));
    ioRecord.setComment(std::string_view(theComment));
    ioRecord.setAging(theAging);
    ioRecord.setEnabled(theEnabled);
    ioRecord.setRef(theRef);
}
