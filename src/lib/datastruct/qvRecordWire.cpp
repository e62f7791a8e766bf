#include "datastruct/qvRecordWire.h"

#include "dns/qvResourceRecord.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

void writeResourceRecord(qvNetWriter& ioWriter, const qvResourceRecord& inRecord) {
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
    ioRecord.setName(std::string_view(ioReader.getConstString()));
    ioRecord.setTTL(std::string_view(ioReader.getConstString()));
    ioRecord.setType(ioReader.readUInt16());
    ioRecord.setData(std::string_view(ioReader.getConstString()));
    ioRecord.setComment(std::string_view(ioReader.getConstString()));
    ioRecord.setAging(ioReader.readUInt32());
    ioRecord.setEnabled(ioReader.readBool());
    ioRecord.setRef(ioReader.readInt32());
}
