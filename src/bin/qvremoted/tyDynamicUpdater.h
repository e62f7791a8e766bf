#pragma once
// DNS UPDATE messages to a name server over TCP, one record change per message and connection,
// signed with TSIG when a key is set. The message is assembled in place in a fixed buffer with
// its counts and lengths patched afterwards; names without a final dot are relative to the zone
// and end in a pointer to the zone name at offset 12.
//
// Calling order: setZone, optionally setTSIGKey, then per change newMessage and one addRecord or
// deleteRecord. Record data is the system's text form: fields separated by TAB.

#include "dns/qvDNSMessage.h"
#include "dns/qvRecordDataWire.h"
#include "foundation/qvIPv6.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class qvNetEndpoint;

class tyDynamicUpdater {
public:
    static constexpr std::size_t kBufferSize = 4096;
    static constexpr std::uint16_t kPort = 53;
    static constexpr std::uint32_t kDefaultTimeout = 3000;
    // Prerequisite kinds (RFC 2136 section 2.4).
    static constexpr std::int32_t kRRsetExists = 1;
    static constexpr std::int32_t kRRsetExistsValue = 2;
    static constexpr std::int32_t kRRsetAbsent = 3;
    static constexpr std::int32_t kNameInUse = 4;
    static constexpr std::int32_t kNameNotInUse = 5;
    static constexpr std::int32_t kNoPrerequisite = 255;

    tyDynamicUpdater();
    explicit tyDynamicUpdater(const qvIPv6& inServer);
    tyDynamicUpdater(const tyDynamicUpdater&) = delete;
    tyDynamicUpdater& operator=(const tyDynamicUpdater&) = delete;
    virtual ~tyDynamicUpdater();

    void setTSIGKey(const qvTSigKey& inKey);
    void setZone(const std::string& inZoneName, std::uint16_t inZoneClass);
    void newMessage();

    // Build the one change, send it and wait for the answer: true when the server accepted it.
    // Every failure is logged and reported as false.
    bool addRecord(const std::string& inPrerequisiteName, std::int32_t inPrerequisiteType,
                   const std::string& inPrerequisiteData, std::int32_t inPrerequisiteKind, const std::string& inName,
                   const std::string& inTTL, std::int32_t inType, const std::string& inData);
    bool deleteRecord(const std::string& inPrerequisiteName, std::int32_t inPrerequisiteType,
                      const std::string& inPrerequisiteData, std::int32_t inPrerequisiteKind, const std::string& inName,
                      const std::string& inTTL, std::int32_t inType, const std::string& inData);

    // Both records of one owner and type in one message (RFC 2136 section 3.7: applied whole):
    // the add before the delete when inAddFirst, else the delete first.
    bool replaceRecord(const std::string& inPrerequisiteName, std::int32_t inPrerequisiteType,
                       const std::string& inPrerequisiteData, std::int32_t inPrerequisiteKind,
                       const std::string& inName, std::int32_t inType, const std::string& inDeleteData,
                       const std::string& inAddTTL, const std::string& inAddData, bool inAddFirst);

    // The building steps, also used on their own to inspect a message. They throw qvException
    // when the message would leave the buffer or a field does not convert; false for a TTL
    // that does not read.
    bool addPrerequisite(const std::string& inName, const std::string& inTTL, std::int32_t inType,
                         const std::string& inData, std::int32_t inKind);
    bool addUpdateRecord(const std::string& inName, const std::string& inTTL, std::int32_t inType,
                         const std::string& inData, bool inAdd);
    // The RDATA of the record text at the write position, by the wire writer of the record
    // types (qvRecordDataWire); its length. A type without a wire form, or data that does not
    // read as its type's, throws qvException 261 and writes nothing.
    std::uint16_t putRecordData(const std::string& inData, std::int32_t inType);
    // Appends the TSIG record when a key is set.
    void signMessage();
    bool sendUpdate();

    bool open(const qvIPv6& inAddress, std::uint16_t inPort, std::uint32_t inTimeout);
    void close();
    bool isOpen() const;

    // The message as built so far.
    std::span<const std::uint8_t> request() const { return {itsRequest->data(), itsLength}; }

    // Why the last change failed, for the failed change's text: the server's answer code and
    // what it means, or the reason it was not sent. Empty after a change that went through.
    const std::string& lastError() const { return itsLastError; }

private:
    void putByte(std::uint8_t inValue);
    void put16(std::uint16_t inValue);
    void put32(std::uint32_t inValue);
    void putBytes(const void* inBytes, std::size_t inCount);
    void putName(const std::string& inName);
    void patch16(std::size_t inOffset, std::uint16_t inValue);
    // One change from building to the answer: a failure at any step is logged and kept as the
    // last error.
    template <typename Build>
    bool runChange(const char* inOperation, Build inBuild);
    // The reply's TSIG against the request's MAC; false when it does not verify.
    bool verifyReply(std::uint32_t inLength) const;

    qvIPv6 itsServer;
    qvTSigKey itsKey;
    std::unique_ptr<std::array<std::uint8_t, kBufferSize>> itsRequest;
    std::unique_ptr<std::array<std::uint8_t, kBufferSize>> itsReply;
    std::uint16_t itsLength = 0;
    std::string itsZoneName;
    std::uint16_t itsZoneNameOffset = 12;
    std::string itsPrerequisiteName;
    std::uint16_t itsZoneSectionEnd = 0;
    std::uint16_t itsZoneClass = 1;
    std::uint16_t itsNextId = 1;
    std::vector<std::uint8_t> itsRequestMAC;
    std::unique_ptr<qvNetEndpoint> itsEndpoint;
    std::string itsLastError;
};
