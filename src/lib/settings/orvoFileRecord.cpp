#include "settings/orvoFileRecord.h"

#include "foundation/qvException.h"
#include "foundation/qvStream.h"
#include "net/qvNetFields.h"

#include <fstream>
#include <iterator>

namespace {

// The fields of every form of a file record; the forms differ only in how the contents travel.
void fileRecordFields(auto& ioVisitor, auto& ioRecord, const auto& inContentsKind, auto& ioContents) {
    ioVisitor(qvNetFields::date, ioRecord.itsModDate);
    ioVisitor(qvNetFields::time, ioRecord.itsModTime);
    ioVisitor(qvNetFields::text, ioRecord.itsName);
    ioVisitor(inContentsKind, ioContents);
    ioVisitor(qvNetFields::flag, ioRecord.itsFlag);
}

// The contents of a received record where they lie in the payload: a length checked against what
// remains, then the bytes skipped.
struct ContentsInPlace {
    void read(qvNetReader& ioReader, orvoFileRecordView& outRecord) const {
        const std::uint32_t theSize = ioReader.readUInt32();
        if (theSize > ioReader.remaining()) ioReader.getData(nullptr, theSize);
        outRecord.data = ioReader.position();
        outRecord.size = theSize;
        ioReader.skip(theSize);
    }
};

// Room for contents that the caller fills in place: their length, then as many bytes skipped.
struct ContentsReserved {
    std::uint32_t itsSize;
    std::uint32_t* itsOffset;
    void write(qvNetWriter& ioWriter, const std::string&) const {
        ioWriter.writeUInt32(itsSize);
        *itsOffset = ioWriter.length();
        ioWriter.skip(itsSize);
    }
};

}  // namespace

void netFields(auto& ioVisitor, qvNetFields::Of<orvoFileRecord> auto& ioRecord) {
    fileRecordFields(ioVisitor, ioRecord, qvNetFields::blob, ioRecord.value);
}

void netFields(auto& ioVisitor, qvNetFields::Of<orvoFileRecordView> auto& ioRecord) {
    fileRecordFields(ioVisitor, ioRecord, ContentsInPlace(), ioRecord);
}

QV_NET_FIELDS_OPERATORS(orvoFileRecord)

qvNetReader& operator>>(qvNetReader& ioReader, orvoFileRecordView& outRecord) {
    return qvNetFields::read(ioReader, outRecord);
}

std::uint32_t writeFileRecordReserving(qvNetWriter& ioWriter, const orvoFileRecord& inRecord, std::uint32_t inSize) {
    std::uint32_t theOffset = 0;
    qvNetFields::Writer theVisitor(ioWriter);
    fileRecordFields(theVisitor, inRecord, ContentsReserved{inSize, &theOffset}, inRecord.value);
    return theOffset;
}

void readFileRecord(const std::string& inName, const std::string& inPath, std::vector<orvoFileRecord>& ioRecords) {
    orvoFileRecord theRecord;
    if (!qvStream::getFileTime(inPath, theRecord.itsModDate, theRecord.itsModTime))
        throw qvException(1544, "Error getting file information for \"$f\".", 'f', inPath);
    std::ifstream theFile(inPath, std::ios::binary);
    if (!theFile) throw qvException(1540, "Error reading from file \"$f\".", 'f', inPath);
    theRecord.value.assign(std::istreambuf_iterator<char>(theFile), std::istreambuf_iterator<char>());
    theRecord.itsName = inName;
    ioRecords.push_back(std::move(theRecord));
}

std::string configBackupFileName(std::int32_t inServerType) {
    switch (inServerType) {
    case 2:
        return "config.tar";
    case 3:
        return "config.txt";
    default:
        return {};
    }
}
