// Writes the binary seeds of the fuzz targets whose inputs are net forms, with the writers the
// daemons use and the values of the tests' fixtures, so that every seed starts from a form the
// system really sends. Run once after a form changes:  build-fuzz/fuzz/make_seeds fuzz/corpus
// (fuzz/make-seeds.py writes the text and DNS seeds).

#include "datastruct/qvField.h"
#include "datastruct/qvXMLNetWriter.h"
#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvRecordTypes.h"
#include "dns/qvRecordWire.h"
#include "dns/qvResourceRecord.h"
#include "dns/qvZoneIdentifier.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvGUID.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvMessage.h"
#include "foundation/qvProperties.h"
#include "net/qvConnectInfo.h"
#include "net/qvNetObjectHeader.h"
#include "net/qvNetWriter.h"
#include "net/qvSecureTCPEndpoint.h"
#include "settings/orvoFileRecord.h"

#include <nlohmann/json.hpp>
#include <tinyxml.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

namespace {

std::filesystem::path theRoot;

std::string bytesOf(const qvDynamicNetWriter& inWriter) {
    return std::string(reinterpret_cast<const char*>(inWriter.data()), inWriter.length());
}

std::string formOf(const std::function<void(qvDynamicNetWriter&)>& inWrite) {
    qvDynamicNetWriter theWriter;
    inWrite(theWriter);
    return bytesOf(theWriter);
}

void seed(const std::string& inTarget, const std::string& inName, const std::string& inBytes) {
    const std::filesystem::path theDir = theRoot / inTarget;
    std::filesystem::create_directories(theDir);
    std::ofstream(theDir / inName, std::ios::binary) << inBytes;
}

std::string be32(std::uint32_t inValue) {
    std::string theBytes;
    for (int theShift = 24; theShift >= 0; theShift -= 8) theBytes += static_cast<char>((inValue >> theShift) & 0xFF);
    return theBytes;
}
std::string be16(std::uint16_t inValue) { return be32(inValue).substr(2); }

std::string header(std::uint16_t inRef, std::uint16_t inType, std::uint8_t inStatus, std::uint16_t inError = 0) {
    qvNetObjectHeader theHeader;
    theHeader.refId = inRef;
    theHeader.type = inType;
    theHeader.status = inStatus;
    theHeader.error = inError;
    std::uint8_t theBytes[qvNetObjectHeader::kExtendedLength];
    return std::string(reinterpret_cast<const char*>(theBytes), theHeader.write(theBytes));
}

std::string zlibOf(const std::string& inData) {
    uLongf theLength = compressBound(inData.size());
    std::string theOut(theLength, '\0');
    compress2(reinterpret_cast<Bytef*>(theOut.data()), &theLength, reinterpret_cast<const Bytef*>(inData.data()),
              inData.size(), 6);
    theOut.resize(theLength);
    return theOut;
}

qvResourceRecord rec(const std::string& inName, std::int32_t inType, const std::string& inData,
                     const std::string& inTTL = "") {
    return qvResourceRecord(nullptr, inName, inTTL, inType, inData, {}, 0, true);
}

void netReaderSeeds() {
    // The choice byte counts the forms; one form byte each, then the payload.
    const auto theSeed = [](const std::string& inName, const std::string& inForms, const std::string& inPayload) {
        seed("netreader", inName, std::string(1, static_cast<char>(inForms.size())) + inForms + inPayload);
    };
    theSeed("text-blob", std::string("\x04\x09", 2), formOf([](auto& w) {
                w.writeString("Example text");
                w.writeBlob("TestConnection blob");
            }));
    qvProperties theProperties;
    theProperties.setValue("LogLevel", "5");
    theProperties.setValue("Destination", "file");
    theSeed("properties", "\x0F", formOf([&](auto& w) { w.writeProperties(theProperties); }));
    theSeed("json", "\x10", formOf([](auto& w) {
                w.writeJson(nlohmann::json::parse(R"({"platform":"Debian","build":7,"list":[1,"a",null]})"));
            }));
    theSeed("messages", "\x11\x12", formOf([](auto& w) {
                w.writeMessage(qvMessage("Zone $z on $s", 'z', std::string("example.com"), 's', std::string("ns1")));
                w.writeErrorMessage(qvErrorMessage(2307, "Server $s refused", 's', std::string("10.0.0.1")));
            }));
    theSeed("values", "\x0A\x0B\x0C\x0D\x0E\x05\x06\x07\x08", formOf([](auto& w) {
                w.writeIPAddress(qvIPv6("2001:db8::1"));
                w.writeDateTime(qvDateTime(1700000000u));
                w.writeDateTime(qvDateTime(1700000000u));
                w.writeDateTime(qvDateTime(1700000000u));
                w.writeGUID(qvGUID());
                w.writeBool(true);
                w.writeUInt16(1337);
                w.writeUInt32(4151);
                w.writeInt64(-1);
            }));
    qvConnectInfo theInfo;
    theInfo.platform = "Linux";
    theInfo.version = "25.2.0";
    theInfo.identity = "agent";
    theInfo.serverGUID = "0123456789ABCDEF";
    theSeed("connect-info", "\x13", formOf([&](auto& w) { theInfo.write(w); }));
    theSeed("connect-reply", "\x15", formOf([&](auto& w) { theInfo.write(w); }));
    theSeed("crashdump-reply", "\x16", formOf([](auto& w) {
                w.writeString("/var/crash/qvremoted.dmp");
                w.writeDateTime(qvDateTime(1700000000u));
            }));
    theSeed("metadata-reply", "\x17", formOf([](auto& w) { w.writeJson(nlohmann::json{{"daemon", "qvremoted"}}); }));
}

void netObjectSeeds() {
    const auto thePacket = [](const std::string& inPayload) { return be16(static_cast<std::uint16_t>(inPayload.size())) + inPayload; };
    const std::string theEcho = formOf([](auto& w) {
        w.writeBool(true);
        w.writeBlob("TestConnection blob");
    });
    const std::uint8_t theOne = qvNetObjectHeader::kRequest | qvNetObjectHeader::kNew | qvNetObjectHeader::kLast;
    seed("netobject", "one-chunk", thePacket(header(1, 44, theOne) + theEcho));
    seed("netobject", "two-chunks",
         thePacket(header(2, 44, qvNetObjectHeader::kRequest | qvNetObjectHeader::kNew) + theEcho.substr(0, 7)) +
             thePacket(header(3, 2, theOne) + "\x01") +
             thePacket(header(2, 44, qvNetObjectHeader::kRequest | qvNetObjectHeader::kLast) + theEcho.substr(7)));
    seed("netobject", "extended-type", thePacket(header(4, 300, theOne) + theEcho));
    seed("netobject", "keepalive-cancel",
         thePacket(header(0, 0, qvNetObjectHeader::kRequest | qvNetObjectHeader::kLast)) +
             thePacket(header(5, 44, qvNetObjectHeader::kRequest | qvNetObjectHeader::kNew) + theEcho) +
             thePacket(header(5, 44, qvNetObjectHeader::kRequest | qvNetObjectHeader::kCancel | qvNetObjectHeader::kLast)));
    seed("netobject", "error-report",
         thePacket(header(0, 5, qvNetObjectHeader::kLast, 2307) +
                   formOf([](auto& w) { w.writeErrorMessage(qvErrorMessage(2307, "Refused by $s", 's', std::string("peer"))); })));
}

void packetFrameSeeds() {
    const auto theFrame = [](char inLead, const std::string& inPayload) {
        return std::string(1, inLead) + be32(static_cast<std::uint32_t>(inPayload.size())) + inPayload + ">";
    };
    const std::string thePayload = header(1, 44, 0x0B) + std::string(1200, 'r');
    seed("packetframe", "plain", std::string("\x00", 1) + theFrame('<', header(1, 44, 0x0B) + "\x01"));
    seed("packetframe", "compressed", std::string("\x80", 1) + theFrame('(', zlibOf(thePayload)));
    seed("packetframe", "mixed-pieces",
         std::string("\xC7", 1) + theFrame('<', "abc") + theFrame('(', zlibOf(thePayload)) + theFrame('<', ""));
}

void secureHelloSeeds() {
    const auto theHello = [](std::uint8_t inEncrypt, std::uint8_t inCompress, std::uint16_t inLength) {
        return std::string("QVSL") + '\x01' + '\x00' + static_cast<char>(inEncrypt) + static_cast<char>(inCompress) +
               be16(inLength);
    };
    // Server side: the client's hello, then its encrypted secret.
    seed("securehello", "server-encrypted",
         std::string("\x00", 1) + theHello(1, 1, 0) + theHello(1, 1, 128) + std::string(128, '\x5A'));
    seed("securehello", "server-clear", std::string("\x04", 1) + theHello(0, 0, 0));
    // Client side: the server's hello and its public key text.
    qvRSACryptor theKeys;
    theKeys.generateKeys(1024);
    const std::string& theKey = theKeys.getPublicKeyText();
    seed("securehello", "client-encrypted",
         std::string("\x03", 1) + theHello(1, 1, static_cast<std::uint16_t>(theKey.size())) + theKey);
    seed("securehello", "client-clear", std::string("\x01", 1) + theHello(0, 0, 0));
}

void recordNetSeeds() {
    const auto theSeed = [](const std::string& inName, char inForm, const std::string& inPayload) {
        seed("recordnet", inName, std::string(1, inForm) + inPayload);
    };
    qvResourceRecord theRecord = rec("host", kARecord, "10.0.0.1", "300");
    theRecord.setComment("note");
    theRecord.setAging(12345);
    theSeed("record", 0, formOf([&](auto& w) { writeResourceRecord(w, theRecord); }));
    qvRecordCollection theZone("zone.test.");
    theZone.setDefaultTTL("600");
    theZone.addRecord(rec("", kSOARecord, "ns1\th\t1\t3600\t600\t86400\t3600"), kAnswerSection);
    theZone.addRecord(theRecord, kAnswerSection);
    theZone.addRecord(rec("", kMXRecord, "10\tmail"), kAnswerSection);
    theZone.addRecord(rec("txt", kTXTRecord, "\"some text\""), kAnswerSection);
    theSeed("collection", 1, formOf([&](auto& w) { w << theZone; }));
    qvRecordChangeList theList;
    theList.addCreate(theRecord, 5, -1, -1);
    theList.addDelete(theRecord, 7, 2);
    theList.addModify(theRecord, rec("host", kARecord, "10.0.0.2"), 1, 1);
    theSeed("changelist", 2, formOf([&](auto& w) { w << theList; }));
    theSeed("zone-identifier", 3, formOf([](auto& w) { w << qvZoneIdentifier("view1", "Example.com.", "SECOND.example.", "Z123"); }));
    qvFieldDef theDefinition;
    const std::vector<std::string> theItems{"one", "two", ""};
    theDefinition.setStringDefinition("srv.name", "Server name", "The name", "dflt", true, true, true, true, &theItems);
    theDefinition.itsMinimum = -7;
    theDefinition.itsMaximum = 1LL << 40;
    theSeed("field-definitions", 4, formOf([&](auto& w) { writeFieldDefList(w, qvFieldDefList{theDefinition, qvFieldDef()}); }));
    theSeed("option-values", 5, formOf([](auto& w) {
                writeOptionValueList(w, qvDHCPOptionValueList{{"::6", "10.0.0.1,10.0.0.2", true}, {"name", "", false}});
            }));
    TiXmlDocument theDocument;
    theDocument.Parse("<e a=\"v\">t<c><![CDATA[x]]></c><!--n--></e>");
    theSeed("xml-tree", 6, formOf([&](auto& w) { sendXMLTree(w, theDocument); }));
}

// The file records of a ConfigRestore request to the updater, as the central server sends them.
void restoreRecordSeeds() {
    const auto theRecord = [](const std::string& inName, const std::string& inBytes) {
        orvoFileRecord theRecord;
        theRecord.itsModDate = qvDate(17, 12, 2026);
        theRecord.itsModTime = qvTime(10, 0, 0);
        theRecord.itsName = inName;
        theRecord.value.assign(inBytes.begin(), inBytes.end());
        return theRecord;
    };
    seed("updatefiles", "restore-records", std::string("\x03", 1) + formOf([&](auto& w) {
        w.writeUInt32(2);
        w << theRecord("backup-20261217.tgz", std::string("\x1f\x8b\x08\x00", 4) + "archive");
        w << theRecord("delta.list", "etc/named.conf\n");
    }));
}

}  // namespace

int main(int inCount, char** inArguments) {
    if (inCount != 2) {
        std::cerr << "usage: make_seeds CORPUS_DIR\n";
        return 2;
    }
    theRoot = inArguments[1];
    netReaderSeeds();
    netObjectSeeds();
    packetFrameSeeds();
    secureHelloSeeds();
    recordNetSeeds();
    restoreRecordSeeds();
    return 0;
}
