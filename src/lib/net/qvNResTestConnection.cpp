#include "net/qvNResTestConnection.h"

#include "foundation/qvLog.h"

std::uint16_t qvNResTestConnection::execute(qvNetReader& inReader) {
    const bool theEcho = inReader.readBool();
    std::string theData;
    inReader.readBlob(theData);
    logRequest();
    QV_ASSERT(inReader.good() && (inReader.count() == inReader.size()));
    if (!theEcho) theData.clear();
    itsWriter.clear();
    itsWriter.writeBlob(theData);
    return 0;
}

qvNetResponse* qvNResTestConnection::create(std::uint16_t /*inType*/) { return new qvNResTestConnection; }
