#pragma once
// The DNS wire-format engine of the zone-transfer client: it writes one query (with an optional
// EDNS OPT record and TSIG signature) to a connected endpoint and reads the replies from it into
// records, message by message while they arrive.
//
// A reply message is read whole into one buffer that a reading operation allocates once and
// reuses for every message of the transfer: a DNS message is at most 65535 bytes, compression
// pointers may point anywhere before themselves, and the TSIG digest covers the bytes as
// received, so holding the one message being decoded costs little and bounds every read.
//
// Record data is turned into the system's record text (fields separated by TAB); see
// qvRecordDataText.cpp for the conversions and qvTransferReader.cpp for the reply readers.

#include "dns/qvResourceRecord.h"
#include "foundation/qvAlloc.h"
#include "foundation/qvMessage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class qvNetEndpoint;
class qvNetWriter;
class qvRecordCollection;
class qvRecordChangeList;
namespace qv::crypto {
class Hmac;
}

// Wire types with a meaning of their own in messages.
inline constexpr std::uint16_t kOPTRecord = 41;
inline constexpr std::uint16_t kTSIGRecord = 250;
inline constexpr std::uint16_t kIXFRRecord = 251;
inline constexpr std::uint16_t kAXFRRecord = 252;

// Failures of replies and of the TSIG checks.
inline constexpr qvErrorCode kDNSErrUnexpectedData = 2305;
inline constexpr qvErrorCode kDNSErrTruncated = 2306;
inline constexpr qvErrorCode kDNSErrFullZoneRefused = 2312;
inline constexpr qvErrorCode kDNSErrBadSignature = 2320;
inline constexpr qvErrorCode kDNSErrBadKey = 2321;
inline constexpr qvErrorCode kDNSErrBadTime = 2322;
inline constexpr qvErrorCode kDNSErrUnsupportedAlgorithm = 2310;

// A TSIG key: its name, the algorithm as configured ("hmac-md5", "hmac-sha256", ...) and the raw
// secret bytes. The secret is overwritten with zeros before any copy of it is released.
class qvTSigKey {
public:
    qvTSigKey() = default;
    qvTSigKey(std::string_view inName, std::string_view inAlgorithm, std::string_view inSecret);
    qvTSigKey(const qvTSigKey& inOther);
    qvTSigKey(qvTSigKey&& inOther) noexcept;
    qvTSigKey& operator=(const qvTSigKey& inOther);
    qvTSigKey& operator=(qvTSigKey&& inOther) noexcept;
    ~qvTSigKey();

    // Zeroes and drops the secret; name and algorithm become empty.
    void clear() noexcept;

    const std::string& getName() const { return itsName; }
    const std::string& getAlgorithm() const { return itsAlgorithm; }
    const std::vector<std::uint8_t>& getSecret() const { return itsSecret; }

    // Algorithm text (exact, case-sensitive) to the HMAC number of qv::crypto::Hmac.
    static const std::map<std::string, int>& strToAlgorithmMap();

    // An HMAC context over the secret with the digest of the algorithm; an algorithm outside
    // strToAlgorithmMap throws 2310 "Algorithm $k is not supported".
    std::unique_ptr<qv::crypto::Hmac> createHmac() const;

private:
    void wipe() noexcept;

    std::string itsName;
    std::string itsAlgorithm;
    std::vector<std::uint8_t> itsSecret;
};

// The EDNS information of a query or a reply: the use flag, the OPT flags (bit 15 is DO), the UDP
// payload size (never below 512) and the options by code as upper-case hexadecimal text.
class qvEDNSInfo {
public:
    static constexpr std::uint16_t kMinimumPayloadSize = 512;
    static constexpr std::uint16_t kDOBit = 0x8000;
    using OptionMap = std::map<std::uint16_t, std::string>;

    qvEDNSInfo() { init(); }
    qvEDNSInfo(std::uint16_t inPayloadSize, bool inDOBit) { init(inPayloadSize, inDOBit); }

    // All zero, no options, payload size 512.
    void init();
    void init(std::uint16_t inPayloadSize, bool inDOBit);

    void setUse(std::uint8_t inUse) { itsUse = inUse; }
    std::uint8_t getUse() const { return itsUse; }
    void setUDPPayloadSize(std::uint16_t inSize) { itsPayloadSize = inSize < kMinimumPayloadSize ? kMinimumPayloadSize : inSize; }
    std::uint16_t getUDPPayloadSize() const { return itsPayloadSize; }
    void setDOBit(bool inSet) { itsFlags = static_cast<std::uint16_t>(inSet ? (itsFlags | kDOBit) : (itsFlags & ~kDOBit)); }
    bool getDOBit() const { return (itsFlags & kDOBit) != 0; }
    std::uint16_t getFlags() const { return itsFlags; }

    OptionMap::const_iterator begin() const { return itsOptions.begin(); }
    OptionMap::const_iterator end() const { return itsOptions.end(); }
    const OptionMap& options() const { return itsOptions; }
    // The option's text, inserted empty when missing.
    std::string& option(std::uint16_t inCode) { return itsOptions[inCode]; }

private:
    std::uint8_t itsUse = 0;
    std::uint16_t itsFlags = 0;
    std::uint16_t itsPayloadSize = kMinimumPayloadSize;
    OptionMap itsOptions;
};

class qvDNSNewParser {
public:
    // Room for the largest DNS message.
    static constexpr std::uint32_t kHeadBufferSize = 65535;
    static constexpr std::uint16_t kFudge = 300;
    // Names are at most 255 octets in wire form.
    static constexpr std::uint32_t kMaxWireNameLength = 255;

    // The TSIG record of the message being read, as far as the checks need it.
    struct ReplyTSIG {
        bool itsPresent = false;
        std::uint32_t itsStart = 0;  // offset of the record's owner name
        std::uint32_t itsEnd = 0;    // offset just past the record
        std::string itsKeyWire;      // key name, canonical wire form
        std::string itsAlgorithmWire;
        std::uint64_t itsTimeSigned = 0;
        std::uint16_t itsFudge = 0;
        std::vector<std::uint8_t> itsMAC;
        std::uint16_t itsOriginalID = 0;
        std::uint16_t itsError = 0;
        std::vector<std::uint8_t> itsOther;
    };

    // The state of reading the replies to one query.
    struct ReadState {
        ReadState(qvRecordCollection* inCollection, qvNetEndpoint* inEndpoint, bool inSigned);
        ~ReadState();
        ReadState(const ReadState&) = delete;
        ReadState& operator=(const ReadState&) = delete;

        // Puts a message into the buffer as if it had been received (datagrams, tests).
        void loadMessage(const void* inBytes, std::uint32_t inLength);
        const std::uint8_t* data() const { return itsHeadBuffer.getData(); }

        qvRecordCollection* itsCollection;
        qvNetEndpoint* itsEndpoint;
        // Lenient header checks for AXFR replies.
        bool itsMode = false;
        // Bytes of the current message consumed so far.
        std::int32_t itsOffset = 0;
        qvAlloc itsHeadBuffer;
        // Length of the current message.
        std::uint32_t itsLength = 0;
        // SOA records read so far in this transfer.
        std::uint32_t itsSOACount = 0;
        // The last TSIG record received in this transfer; not of type TSIG before the first.
        qvResourceRecord itsTSIGRecord;
        bool itsSigned = false;
        // The closing SOA of an AXFR frames the transfer; it is no second SOA of the zone.
        bool itsDropClosingSOA = false;
        // Replies are tied to the query that was sent (off for messages loaded by hand).
        bool itsCheckQuestion = false;
        std::uint32_t itsMessageCount = 0;
        // Records stored in the answer section of the collection.
        std::uint32_t itsAnswerRecords = 0;
        // Header flags of the current message.
        std::uint16_t itsFlags = 0;

        // TSIG verification across the messages of one reply stream.
        ReplyTSIG itsReplyTSIG;
        std::unique_ptr<qv::crypto::Hmac> itsDigest;
        std::vector<std::uint8_t> itsPriorMAC;
        bool itsVerifiedOnce = false;

        // IXFR assembly: the form of the reply, the answer records read so far, whether the
        // records now read are additions, and the serial the zone is brought to.
        enum class Form { undecided, incremental, wholeZone };
        Form itsForm = Form::undecided;
        std::uint32_t itsAnswerCount = 0;
        bool itsInAddition = false;
        bool itsComplete = false;
        std::string itsNewSerial;
    };

    explicit qvDNSNewParser(qvNetEndpoint* inEndpoint);
    ~qvDNSNewParser();
    qvDNSNewParser(const qvDNSNewParser&) = delete;
    qvDNSNewParser& operator=(const qvDNSNewParser&) = delete;

    // Nonzero: DNSSEC records other than the RRSIGs of SOA and DNSKEY are left out of what is
    // read, and queries go out with DO 0.
    void setOption(std::uint8_t inOption) { itsOption = inOption; }
    std::uint8_t getOption() const { return itsOption; }
    void setTSIGKey(const std::optional<qvTSigKey>& inKey);
    void setTSIGKey(const qvTSigKey* inKey);
    bool hasTSIGKey() const { return itsKey.has_value(); }
    const std::vector<std::uint8_t>& getRequestMAC() const { return itsRequestMAC; }

    // ---- Queries ------------------------------------------------------------------------------
    // Builds the query, signs it when a key is present and sends it; throws qvException.
    void buildQuery(std::uint16_t inID, const std::string& inName, std::int32_t inQueryType,
                    std::uint8_t inRecursionDesired, const qvResourceRecord* inAuthority, qvEDNSInfo& ioEDNS);
    // The query as buildQuery would send it, without sending (signing included).
    void composeQuery(qvNetWriter& ioWriter, std::uint16_t inID, const std::string& inName,
                      std::int32_t inQueryType, std::uint8_t inRecursionDesired, const qvResourceRecord* inAuthority,
                      qvEDNSInfo& ioEDNS);
    // Appends the TSIG record to the message in the writer and returns the MAC.
    static std::vector<std::uint8_t> signMessage(qvNetWriter& ioMessage, const qvTSigKey& inKey,
                                                 std::uint32_t inNow);
    // A dotted name (master-file escapes allowed) in wire form with the root label; 261 for a
    // name that cannot be written.
    static void appendWireName(qvNetWriter& ioWriter, std::string_view inName);

    // ---- Read primitives ----------------------------------------------------------------------
    // Past the end of the current message: 2305.
    static std::uint8_t readUInt8(ReadState& ioState);
    static std::uint16_t readUInt16(ReadState& ioState);
    static std::uint32_t readUInt32(ReadState& ioState);
    static void readBytes(ReadState& ioState, void* outBuffer, std::uint32_t inCount);
    static void skipBytes(ReadState& ioState, std::uint32_t inCount);
    // A length byte and that many bytes, escaped as record text stores them.
    static std::string readCharString(ReadState& ioState, bool inEscapeQuote = true);
    // A domain name, fully qualified with its final "." and in received case; labels escaped as
    // record text stores them.
    static std::string readName(ReadState& ioState);
    static void readName(ReadState& ioState, std::string& outName);
    // The same name in canonical wire form (lower case), for the TSIG digest.
    static std::string readWireName(ReadState& ioState);

    // ---- TSIG ---------------------------------------------------------------------------------
    // The TSIG checks of one message of a signed reply stream.
    void checkReplyTSIG(ReadState& ioState, const qvResourceRecord& inSnapshot, bool inFinal);

    // ---- Records (qvRecordDataText.cpp) -------------------------------------------------------
    // Reads one record and stores it: in the collection, as the TSIG record, or, for OPT, in the
    // EDNS block.
    void readRecord(ReadState& ioState, std::int32_t inSection, std::uint8_t inOption, qvEDNSInfo& ioEDNS);
    // Reads one record; true with the record when it is one to store.
    bool decodeRecord(ReadState& ioState, std::int32_t inSection, std::uint8_t inOption, qvEDNSInfo& ioEDNS,
                      qvResourceRecord& outRecord);
    static std::string readIPv6Text(ReadState& ioState);
    static std::string locToText(ReadState& ioState, std::uint16_t inLength);
    static std::string readHex(ReadState& ioState, std::uint32_t inCount);
    static std::string readBase64(ReadState& ioState, std::uint32_t inCount);
    static std::string readText(ReadState& ioState, std::uint32_t inCount);
    static void readTypeBitmap(ReadState& ioState, std::uint32_t inCount, std::string& ioText, char inSeparator);
    static void typeBitmapText(const std::uint8_t* inBytes, std::uint32_t inCount, std::string& ioText,
                               char inSeparator);
    static std::string signatureTimeText(std::uint32_t inSeconds);

    // ---- Replies (qvTransferReader.cpp) -------------------------------------------------------
    void readQuestion(ReadState& ioState);
    void readMessage(ReadState& ioState);
    // Called after every message of a zone transfer that holds answers, once it has been read
    // (and verified, where it carries a signature), with the collection holding every record
    // read so far; what it throws ends the transfer.
    using MessageRead = std::function<void(const qvRecordCollection&)>;
    void readZoneTransfer(qvRecordCollection& ioCollection, std::int32_t inQueryType,
                          const MessageRead& inEachMessage = MessageRead());
    void receiveTransfer(const std::string& inZone, qvRecordChangeList& ioChanges, std::int32_t inQueryType,
                         std::uint8_t inFullRefused);
    // Reads one IXFR message; true when it completes the transfer.
    bool readIncrement(const std::string& inZone, qvRecordChangeList& ioChanges, ReadState& ioState,
                       std::uint8_t inFullRefused);

private:
    // Reads the next message of the stream (length prefix, then the message) into the buffer.
    void receiveStreamMessage(ReadState& ioState);
    // Reads the datagram that answers the query, dropping datagrams of other queries.
    void receiveDatagram(ReadState& ioState);
    // Header of the current message; returns the RCODE and leaves the offset past the counts.
    struct Header {
        std::uint16_t itsID = 0;
        std::uint16_t itsFlags = 0;
        std::uint16_t itsCounts[4] = {0, 0, 0, 0};
    };
    Header readHeader(ReadState& ioState);
    // Throws the error of an RCODE; 9 (NOTAUTH) passes when the query was signed.
    void checkRCode(const ReadState& ioState, const Header& inHeader);
    bool questionMatches(ReadState& ioState, const Header& inHeader);
    void readQuestions(ReadState& ioState, std::uint16_t inCount);
    // Enters one answer record of an IXFR reply into the change list.
    void addIncrementRecord(ReadState& ioState, qvRecordChangeList& ioChanges, qvResourceRecord&& inRecord,
                            std::uint8_t inFullRefused);

    qvNetEndpoint* itsEndpoint;
    std::uint8_t itsOption = 1;
    std::optional<qvTSigKey> itsKey;
    std::vector<std::uint8_t> itsRequestMAC;
    // The query the replies must answer.
    bool itsQuerySent = false;
    std::uint16_t itsQueryID = 0;
    std::string itsQueryName;
    // The question name in wire form, lower case.
    std::string itsQueryWire;
    std::uint16_t itsQueryType = 0;
    // The serial of the authority SOA of an IXFR query.
    std::string itsRequestedSerial;
};
