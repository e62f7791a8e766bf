#include "tyDynamicUpdater.h"

#include "tyPreferenceAccess.h"

#include "dns/qvRecordDataWire.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvDigest.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "net/qvNetWriter.h"
#include "net/qvTCPEndpoint.h"
#include "runtime/qvThread.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

namespace {

constexpr std::uint16_t kClassNone = 254;
constexpr std::uint16_t kClassAny = 255;
constexpr std::uint16_t kTypeAny = 255;
constexpr std::uint16_t kTypeSOA = 6;
constexpr std::uint16_t kTypeTSIG = 250;
constexpr std::uint16_t kFlagsUpdate = 0x2800;
constexpr std::uint16_t kFudge = 300;
constexpr const char* kMD5Algorithm = "hmac-md5.sig-alg.reg.int.";

std::string nameWire(std::string_view inName) {
    qvDynamicNetWriter theWriter(512);
    qvDNSNewParser::appendWireName(theWriter, inName);
    return std::string(reinterpret_cast<const char*>(theWriter.data()), theWriter.length());
}

// A name of the update as it goes into the message: one ending in '.' in full, any other (the
// empty one included) as its labels and a pointer to the zone name at inZoneOffset.
std::string updateNameWire(std::string_view inName, std::uint16_t inZoneOffset) {
    if (!inName.empty() && inName.back() == '.') return nameWire(inName);
    std::string theWire;
    if (!inName.empty()) {
        theWire = nameWire(std::string(inName) + ".");
        theWire.pop_back();  // without the root label
    }
    const std::uint16_t thePointer = static_cast<std::uint16_t>(0xC000 | inZoneOffset);
    theWire += static_cast<char>(thePointer >> 8);
    theWire += static_cast<char>(thePointer & 0xFF);
    return theWire;
}

std::string lowerWire(std::string inWire) {
    for (char& c : inWire) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return inWire;
}

std::string algorithmName(const qvTSigKey& inKey) {
    return qvStringUtils::equalStringNoCase(inKey.getAlgorithm(), "hmac-md5") ? std::string(kMD5Algorithm)
                                                                              : qvStringUtils::toLower(inKey.getAlgorithm());
}

std::uint16_t get16(const std::uint8_t* inBytes) {
    return static_cast<std::uint16_t>((inBytes[0] << 8) | inBytes[1]);
}

// A name of a received message at ioOffset in lower-case wire form; pointers are followed a
// bounded number of times and never past the message. False for a malformed name.
bool readReplyName(const std::uint8_t* inMessage, std::uint32_t inLength, std::uint32_t& ioOffset,
                   std::string& outWire) {
    outWire.clear();
    std::uint32_t thePosition = ioOffset;
    bool theJumped = false;
    for (int theHops = 0; theHops < 64;) {
        if (thePosition >= inLength) return false;
        const std::uint8_t theLabel = inMessage[thePosition];
        if ((theLabel & 0xC0) == 0xC0) {
            if (thePosition + 1 >= inLength) return false;
            if (!theJumped) ioOffset = thePosition + 2;
            theJumped = true;
            thePosition = static_cast<std::uint32_t>(get16(inMessage + thePosition) & 0x3FFF);
            ++theHops;
            continue;
        }
        if (theLabel & 0xC0) return false;
        if (thePosition + 1 + theLabel > inLength || outWire.size() + theLabel + 1 > 255) return false;
        outWire.append(reinterpret_cast<const char*>(inMessage + thePosition), theLabel + 1u);
        thePosition += theLabel + 1u;
        if (theLabel == 0) {
            if (!theJumped) ioOffset = thePosition;
            outWire = lowerWire(outWire);
            return true;
        }
    }
    return false;
}

// The answer codes of RFC 1035 and RFC 2136 section 2.2 that a refused update comes with.
struct AnswerCode {
    int itsCode;
    const char* itsName;
    const char* itsMeaning;
};
constexpr AnswerCode kAnswerCodes[] = {
    {1, "FORMERR", "it could not read the update"},
    {2, "SERVFAIL", "it failed to apply the update"},
    {3, "NXDOMAIN", "a name that the prerequisite requires does not exist"},
    {4, "NOTIMP", "it does not take updates of this kind"},
    {5, "REFUSED", "it refused the update (its update policy or its checks of the zone's records)"},
    {6, "YXDOMAIN", "a name that the prerequisite requires absent exists"},
    {7, "YXRRSET", "a record set that the prerequisite requires absent exists"},
    {8, "NXRRSET", "a record set that the prerequisite requires does not exist"},
    {9, "NOTAUTH", "it is not authoritative for the zone or the update's key is not accepted"},
    {10, "NOTZONE", "a name of the update lies outside the zone"},
};

std::string answerCodeText(int inCode) {
    for (const AnswerCode& theCode : kAnswerCodes)
        if (theCode.itsCode == inCode)
            return fmt::format("The name server answered {} ({}): {}.", theCode.itsName, inCode, theCode.itsMeaning);
    return fmt::format("The name server answered with the error code {}.", inCode);
}

}  // namespace

tyDynamicUpdater::tyDynamicUpdater() : tyDynamicUpdater(qvIPv6("127.0.0.1")) {}

tyDynamicUpdater::tyDynamicUpdater(const qvIPv6& inServer)
    : itsServer(inServer),
      itsRequest(std::make_unique<std::array<std::uint8_t, kBufferSize>>()),
      itsReply(std::make_unique<std::array<std::uint8_t, kBufferSize>>()) {
    itsRequest->fill(0);
    itsReply->fill(0);
}

tyDynamicUpdater::~tyDynamicUpdater() { close(); }

void tyDynamicUpdater::setTSIGKey(const qvTSigKey& inKey) { itsKey = inKey; }

// ---- writers ------------------------------------------------------------------------------

void tyDynamicUpdater::putBytes(const void* inBytes, std::size_t inCount) {
    if (itsLength + inCount > kBufferSize) throw qvException(261, "The update does not fit in one message");
    if (inCount) std::memcpy(itsRequest->data() + itsLength, inBytes, inCount);
    itsLength = static_cast<std::uint16_t>(itsLength + inCount);
}
void tyDynamicUpdater::putByte(std::uint8_t inValue) { putBytes(&inValue, 1); }
void tyDynamicUpdater::put16(std::uint16_t inValue) {
    const std::uint8_t theBytes[2] = {static_cast<std::uint8_t>(inValue >> 8), static_cast<std::uint8_t>(inValue)};
    putBytes(theBytes, 2);
}
void tyDynamicUpdater::put32(std::uint32_t inValue) {
    put16(static_cast<std::uint16_t>(inValue >> 16));
    put16(static_cast<std::uint16_t>(inValue));
}
void tyDynamicUpdater::patch16(std::size_t inOffset, std::uint16_t inValue) {
    (*itsRequest)[inOffset] = static_cast<std::uint8_t>(inValue >> 8);
    (*itsRequest)[inOffset + 1] = static_cast<std::uint8_t>(inValue);
}

void tyDynamicUpdater::putName(const std::string& inName) {
    const std::string theWire = updateNameWire(inName, itsZoneNameOffset);
    putBytes(theWire.data(), theWire.size());
}

// ---- building -----------------------------------------------------------------------------

void tyDynamicUpdater::setZone(const std::string& inZoneName, std::uint16_t inZoneClass) {
    itsZoneName = inZoneName;
    itsLength = itsZoneNameOffset;
    putName(inZoneName);
    put16(kTypeSOA);
    put16(inZoneClass);
    itsZoneSectionEnd = itsLength;
    itsZoneClass = inZoneClass;
}

void tyDynamicUpdater::newMessage() {
    itsLength = itsZoneSectionEnd;
    itsPrerequisiteName.clear();
    itsRequestMAC.clear();
    patch16(0, itsNextId++);
    patch16(2, kFlagsUpdate);
    patch16(4, 1);
    patch16(6, 0);
    patch16(8, 1);
    patch16(10, 0);
}

bool tyDynamicUpdater::addPrerequisite(const std::string& inName, const std::string& inTTL, std::int32_t inType,
                                       const std::string& inData, std::int32_t inKind) {
    itsPrerequisiteName = !inName.empty() && inName.back() == '.' ? inName : inName + ".";
    putName(inName);
    patch16(6, 1);
    const std::uint16_t theType = toWireRecordType(inType);
    switch (inKind) {
        case kRRsetExists: put16(theType), put16(kClassAny); break;
        case kRRsetExistsValue: put16(theType), put16(itsZoneClass); break;
        case kRRsetAbsent: put16(theType), put16(kClassNone); break;
        case kNameInUse: put16(kTypeAny), put16(kClassAny); break;
        case kNameNotInUse: put16(kTypeAny), put16(kClassNone); break;
        default: throw qvException(261, "Unknown prerequisite type");
    }
    std::int32_t theTTL = 0;
    if (!qvStringUtils::strToTTL(inTTL, theTTL)) return false;
    put32(static_cast<std::uint32_t>(theTTL));
    const std::size_t theLengthAt = itsLength;
    put16(0);
    if (inKind == kRRsetExistsValue) patch16(theLengthAt, putRecordData(inData, inType));
    return true;
}

bool tyDynamicUpdater::addUpdateRecord(const std::string& inName, const std::string& inTTL, std::int32_t inType,
                                       const std::string& inData, bool inAdd) {
    const std::string theName = !inName.empty() && inName.back() == '.' ? inName : inName + ".";
    if (theName == itsZoneName)
        put16(static_cast<std::uint16_t>(0xC000 | itsZoneNameOffset));
    else if (theName == itsPrerequisiteName)
        put16(static_cast<std::uint16_t>(0xC000 | itsZoneSectionEnd));
    else
        putName(inName.empty() || inName.back() != '.' ? inName : inName.substr(0, inName.size() - 1));
    put16(toWireRecordType(inType));
    put16(inAdd ? itsZoneClass : kClassNone);
    std::int32_t theTTL = 0;
    if (!qvStringUtils::strToTTL(inTTL, theTTL)) return false;
    put32(static_cast<std::uint32_t>(theTTL));
    const std::size_t theLengthAt = itsLength;
    put16(0);
    patch16(theLengthAt, putRecordData(inData, inType));
    return true;
}

std::uint16_t tyDynamicUpdater::putRecordData(const std::string& inData, std::int32_t inType) {
    const std::string theWire =
        qvRecordDataWire::recordDataWire(inType, inData, [this](std::string& ioWire, std::string_view inName) {
            ioWire += updateNameWire(inName, itsZoneNameOffset);
        });
    putBytes(theWire.data(), theWire.size());
    return static_cast<std::uint16_t>(theWire.size());
}

void tyDynamicUpdater::signMessage() {
    if (itsKey.getName().empty() && itsKey.getAlgorithm().empty() && itsKey.getSecret().empty()) return;
    itsKey.createHmac();  // 2310 for an algorithm we cannot sign with
    qvDynamicNetWriter theWriter(kBufferSize + 512);
    theWriter.writeBytes(itsRequest->data(), itsLength);
    itsRequestMAC = qvDNSNewParser::signMessage(theWriter, itsKey, static_cast<std::uint32_t>(std::time(nullptr)));
    if (theWriter.length() > kBufferSize) throw qvException(261, "The update does not fit in one message");
    std::memcpy(itsRequest->data(), theWriter.data(), theWriter.length());
    itsLength = static_cast<std::uint16_t>(theWriter.length());
}

// ---- sending ------------------------------------------------------------------------------

bool tyDynamicUpdater::open(const qvIPv6& inAddress, std::uint16_t inPort, std::uint32_t inTimeout) {
    try {
        close();
        qvThread* theThread = qvThread::getCurrentThread();
        itsEndpoint = std::make_unique<qvTCPEndpoint>(theThread ? theThread->getStopEvent() : nullptr,
                                                      static_cast<std::int32_t>(inTimeout));
        return itsEndpoint->connect(inAddress, inPort) == 0;
    } catch (const qvException& e) {
        logPrintf(0, "tyDynamicUpdater::open: unexpected exception (%u) occurred: %s", e.getCode(), e.what());
    } catch (const std::exception& e) {
        logPrintf(0, "tyDynamicUpdater::open: unexpected exception: %s", e.what());
    }
    return false;
}

void tyDynamicUpdater::close() {
    if (!itsEndpoint) return;
    itsEndpoint->close();
    itsEndpoint.reset();
}

bool tyDynamicUpdater::isOpen() const { return itsEndpoint && itsEndpoint->isOpen(); }

bool tyDynamicUpdater::verifyReply(std::uint32_t inLength) const {
    const std::uint8_t* theMessage = itsReply->data();
    const std::uint16_t theCounts[4] = {get16(theMessage + 4), get16(theMessage + 6), get16(theMessage + 8),
                                        get16(theMessage + 10)};
    if (theCounts[3] == 0) return false;
    std::uint32_t theOffset = 12;
    std::string theName;
    for (std::uint16_t i = 0; i < theCounts[0]; ++i) {
        if (!readReplyName(theMessage, inLength, theOffset, theName) || theOffset + 4 > inLength) return false;
        theOffset += 4;
    }
    const std::uint32_t theRecords = std::uint32_t(theCounts[1]) + theCounts[2] + theCounts[3];
    std::uint32_t theTSIGStart = 0;
    for (std::uint32_t i = 0; i < theRecords; ++i) {
        theTSIGStart = theOffset;
        if (!readReplyName(theMessage, inLength, theOffset, theName) || theOffset + 10 > inLength) return false;
        const std::uint16_t theLength = get16(theMessage + theOffset + 8);
        if (i + 1 == theRecords) break;
        theOffset += 10u + theLength;
        if (theOffset > inLength) return false;
    }
    // theName and theOffset are the last record's owner and fixed fields: it must be our TSIG.
    if (theName != lowerWire(nameWire(qvStringUtils::absoluteName(qvStringUtils::toLower(itsKey.getName()), ""))))
        return false;
    if (get16(theMessage + theOffset) != kTypeTSIG) return false;
    const std::uint32_t theDataStart = theOffset + 10;
    const std::uint32_t theDataEnd = theDataStart + get16(theMessage + theOffset + 8);
    if (theDataEnd != inLength) return false;
    std::uint32_t thePosition = theDataStart;
    std::string theAlgorithm;
    if (!readReplyName(theMessage, theDataEnd, thePosition, theAlgorithm)) return false;
    if (theAlgorithm != lowerWire(nameWire(algorithmName(itsKey)))) return false;
    if (thePosition + 10 > theDataEnd) return false;
    const std::uint8_t* theTime = theMessage + thePosition;
    const std::uint16_t theMACSize = get16(theMessage + thePosition + 8);
    const std::uint32_t theMACAt = thePosition + 10;
    if (theMACAt + theMACSize + 6 > theDataEnd) return false;
    const std::uint16_t theOriginalID = get16(theMessage + theMACAt + theMACSize);
    const std::uint8_t* theErrorAndOther = theMessage + theMACAt + theMACSize + 2;
    const std::uint16_t theError = get16(theErrorAndOther);
    const std::uint16_t theOtherLength = get16(theErrorAndOther + 2);
    if (theError != 0 || theMACAt + theMACSize + 6u + theOtherLength != theDataEnd) return false;
    const std::uint64_t theSigned = (std::uint64_t(get16(theTime)) << 32) |
                                    (std::uint64_t(get16(theTime + 2)) << 16) | get16(theTime + 4);
    const std::uint64_t theNow = static_cast<std::uint64_t>(std::time(nullptr));
    const std::uint16_t theFudge = get16(theTime + 6);
    if ((theNow > theSigned ? theNow - theSigned : theSigned - theNow) > theFudge) return false;

    const auto& theMap = qvTSigKey::strToAlgorithmMap();
    const auto theHash = theMap.find(itsKey.getAlgorithm());
    if (theHash == theMap.end()) return false;
    qv::crypto::Hmac theHmac(theHash->second, itsKey.getSecret().data(), itsKey.getSecret().size());
    const std::uint8_t theRequestSize[2] = {static_cast<std::uint8_t>(itsRequestMAC.size() >> 8),
                                            static_cast<std::uint8_t>(itsRequestMAC.size())};
    theHmac.update(theRequestSize, 2);
    theHmac.update(itsRequestMAC.data(), itsRequestMAC.size());
    std::uint8_t theHeader[12];
    std::memcpy(theHeader, theMessage, 12);
    theHeader[0] = static_cast<std::uint8_t>(theOriginalID >> 8);
    theHeader[1] = static_cast<std::uint8_t>(theOriginalID);
    const std::uint16_t theAdditional = static_cast<std::uint16_t>(theCounts[3] - 1);
    theHeader[10] = static_cast<std::uint8_t>(theAdditional >> 8);
    theHeader[11] = static_cast<std::uint8_t>(theAdditional);
    theHmac.update(theHeader, 12);
    theHmac.update(theMessage + 12, theTSIGStart - 12);
    theHmac.update(theName.data(), theName.size());
    const std::uint8_t theClassAndTTL[6] = {0, 255, 0, 0, 0, 0};
    theHmac.update(theClassAndTTL, 6);
    theHmac.update(theAlgorithm.data(), theAlgorithm.size());
    theHmac.update(theTime, 8);
    theHmac.update(theErrorAndOther, 4u + theOtherLength);
    const std::vector<std::uint8_t> theMAC = theHmac.final();
    return theMAC.size() == theMACSize && CRYPTO_memcmp(theMAC.data(), theMessage + theMACAt, theMACSize) == 0;
}

bool tyDynamicUpdater::sendUpdate() {
    signMessage();
    std::uint32_t theTimeout = kDefaultTimeout;
    readDaemonPreferences([&](const qvProperties& inPreferences) {
        std::uint32_t theValue = 0;
        const std::string theText = inPreferences.getValue("DynamicUpdateTimeout");
        if (!theText.empty() && qvStringUtils::strToUInt32(theText.c_str(), theValue)) theTimeout = theValue;
    });
    if (!open(itsServer, kPort, theTimeout)) {
        logText(0, "tyDynamicUpdater::sendUpdate: unable to open connection to server");
        itsLastError = "The name server could not be reached.";
        close();
        return false;
    }
    const auto check = [&](std::uint16_t inResult) {
        if (inResult == 0) return;
        close();
        throw qvException(inResult);
    };
    const std::uint8_t thePrefix[2] = {static_cast<std::uint8_t>(itsLength >> 8), static_cast<std::uint8_t>(itsLength)};
    check(itsEndpoint->write(thePrefix, 2));
    check(itsEndpoint->write(itsRequest->data(), itsLength));
    check(itsEndpoint->flush());
    // The whole reply by its length prefix, bounded by the buffer.
    std::uint8_t theLengthBytes[2] = {0, 0};
    check(itsEndpoint->readExact(theLengthBytes, 2));
    const std::uint16_t theLength = get16(theLengthBytes);
    if (theLength < 12 || theLength > kBufferSize) {
        logPrintf(0, "tyDynamicUpdater::sendUpdate: reply of %u bytes refused", theLength);
        itsLastError = fmt::format("The name server's reply of {} bytes is no answer to an update.", theLength);
        close();
        return false;
    }
    check(itsEndpoint->readExact(itsReply->data(), theLength));
    close();
    const std::uint8_t* theReply = itsReply->data();
    const bool theAnswers = get16(theReply) == get16(itsRequest->data()) && (theReply[2] & 0x80) != 0 &&
                            ((theReply[2] >> 3) & 0x0F) == 5;
    if (!theAnswers) {
        logText(0, "tyDynamicUpdater::sendUpdate: the reply does not answer the update");
        itsLastError = "The name server's reply does not answer the update.";
        return false;
    }
    const int theRCode = theReply[3] & 0x0F;
    if (theRCode != 0) {
        logPrintf(0, "tyDynamicUpdater::sendUpdate: name server returned an error(%d)", theRCode);
        itsLastError = answerCodeText(theRCode);
        return false;
    }
    if (!itsRequestMAC.empty() && !verifyReply(theLength)) {
        logText(0, "tyDynamicUpdater::sendUpdate: the reply's signature does not verify");
        itsLastError = "The signature of the name server's reply does not verify.";
        return false;
    }
    return true;
}

template <typename Build>
bool tyDynamicUpdater::runChange(const char* inOperation, Build inBuild) {
    itsLastError.clear();
    try {
        if (inBuild()) return true;
        // The builders answer false only for a TTL that does not read.
        if (itsLastError.empty()) itsLastError = "The record's TTL does not read as a TTL.";
        return false;
    } catch (const qvException& e) {
        logPrintf(0, "tyDynamicUpdater::%s: unknown exception (%u) occurred: %s", inOperation, e.getCode(), e.what());
        itsLastError = e.what();
    } catch (const std::exception& e) {
        logPrintf(0, "tyDynamicUpdater::%s: unknown std::exception occurred: %s", inOperation, e.what());
        itsLastError = e.what();
    }
    close();
    return false;
}

bool tyDynamicUpdater::addRecord(const std::string& inPrerequisiteName, std::int32_t inPrerequisiteType,
                                 const std::string& inPrerequisiteData, std::int32_t inPrerequisiteKind,
                                 const std::string& inName, const std::string& inTTL, std::int32_t inType,
                                 const std::string& inData) {
    return runChange("addRecord", [&] {
        if (inPrerequisiteType != kNoPrerequisite &&
            !addPrerequisite(inPrerequisiteName, "0", inPrerequisiteType, inPrerequisiteData,
                             inType == kCNAMERecord ? kNameNotInUse : inPrerequisiteKind)) {
            logText(0, "tyDynamicUpdater::addRecord: unable to set prerequisite in update");
            return false;
        }
        if (!addUpdateRecord(inName, inTTL, inType, inData, true)) {
            logText(0, "tyDynamicUpdater::addRecord: unable to set record data in update");
            return false;
        }
        if (!sendUpdate()) {
            logText(0, "tyDynamicUpdater::addRecord: unable to send update");
            return false;
        }
        return true;
    });
}

bool tyDynamicUpdater::deleteRecord(const std::string& inPrerequisiteName, std::int32_t inPrerequisiteType,
                                    const std::string& inPrerequisiteData, std::int32_t inPrerequisiteKind,
                                    const std::string& inName, const std::string& inTTL, std::int32_t inType,
                                    const std::string& inData) {
    return runChange("deleteRecord", [&] {
        if (inPrerequisiteType != kNoPrerequisite &&
            !addPrerequisite(inPrerequisiteName, "0", inPrerequisiteType, inPrerequisiteData, inPrerequisiteKind)) {
            logText(0, "tyDynamicUpdater::deleteRecord: unable to set prerequisite in update");
            return false;
        }
        if (!addUpdateRecord(inName, inTTL, inType, inData, false)) {
            logText(0, "tyDynamicUpdater::deleteRecord: unable to set record data in update");
            return false;
        }
        if (!sendUpdate()) {
            logText(0, "tyDynamicUpdater::deleteRecord: unable to send update");
            return false;
        }
        return true;
    });
}

bool tyDynamicUpdater::replaceRecord(const std::string& inPrerequisiteName, std::int32_t inPrerequisiteType,
                                     const std::string& inPrerequisiteData, std::int32_t inPrerequisiteKind,
                                     const std::string& inName, std::int32_t inType, const std::string& inDeleteData,
                                     const std::string& inAddTTL, const std::string& inAddData, bool inAddFirst) {
    return runChange("replaceRecord", [&] {
        if (inPrerequisiteType != kNoPrerequisite &&
            !addPrerequisite(inPrerequisiteName, "0", inPrerequisiteType, inPrerequisiteData, inPrerequisiteKind)) {
            logText(0, "tyDynamicUpdater::replaceRecord: unable to set prerequisite in update");
            return false;
        }
        const bool theBuilt =
            inAddFirst ? addUpdateRecord(inName, inAddTTL, inType, inAddData, true) &&
                             addUpdateRecord(inName, "0", inType, inDeleteData, false)
                       : addUpdateRecord(inName, "0", inType, inDeleteData, false) &&
                             addUpdateRecord(inName, inAddTTL, inType, inAddData, true);
        if (!theBuilt) {
            logText(0, "tyDynamicUpdater::replaceRecord: unable to set record data in update");
            return false;
        }
        patch16(8, 2);
        if (!sendUpdate()) {
            logText(0, "tyDynamicUpdater::replaceRecord: unable to send update");
            return false;
        }
        return true;
    });
}
