#include "net/qvConnectInfo.h"

void qvConnectInfo::write(qvNetWriter& outWriter) const {
    outWriter.writeUInt16(protocol);
    outWriter.writeBool(claimed);
    outWriter.writeUInt8(kind);
    outWriter.writeString(platform);
    outWriter.writeUInt8(format);
    outWriter.writeString(version);
    outWriter.writeBool(updatable);
    outWriter.writeUInt32(buildNumber);
    outWriter.writeBool(notReady);
    outWriter.writeString(identity);
    outWriter.writeBool(optionFlag);
    outWriter.writeString(serverGUID);
}

void qvConnectInfo::read(qvNetReader& inReader) {
    protocol = inReader.readUInt16();
    claimed = inReader.readBool();
    kind = inReader.readUInt8();
    platform = inReader.readString();
    format = inReader.readUInt8();
    buildNumber = 0;
    updatable = true;
    notReady = false;
    if (inReader.remaining() == 0) return;
    version = inReader.readString();
    updatable = inReader.readBool();
    buildNumber = inReader.readUInt32();
    notReady = inReader.readBool();
    identity = inReader.readString();
    optionFlag = inReader.readBool();
    if (inReader.remaining() == 0) return;
    serverGUID = inReader.readString();
}
