#pragma once
// The client side of named's control channel, the channel rndc uses: one TCP connection, one
// signed command at a time, each reply authenticated with the same key. One object serves one
// operation of the delegate: open (connect and the "null" exchange that yields the first nonce),
// the operation's command, destruction.

#include "dns/qvDNSMessage.h"
#include "foundation/qvException.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvProperties.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class qvNetEndpoint;

namespace qv::rndc {

// Code 65535, "rndc command $c failed: $e$d"; the detail, when there is one, follows ". ".
class Error : public qvException {
public:
    static constexpr qvErrorCode kErrorCode = 65535;
    Error(const std::string& inCommand, const std::string& inError, const std::string& inDetail);
};

}  // namespace qv::rndc

// One control-channel message: sections of named binary values, both levels in byte order of
// their names, and the key that signs and verifies it.
class qvRNDCControlMessage {
public:
    using Section = std::map<std::string, std::string>;

    explicit qvRNDCControlMessage(const qvTSigKey& inKey) : itsKey(inKey) {}
    virtual ~qvRNDCControlMessage() = default;

    void addSection(const std::string& inName);
    // The section must exist; a key already present keeps its first value.
    void setValue(const std::string& inSection, const std::string& inKey, const std::string& inValue);
    bool getValue(const std::string& inSection, const std::string& inKey, std::string& outValue) const;

    // The whole message: length, version 1, the _auth table and the body.
    std::string encodeMessage() const;
    // Reads the tables of a received message and authenticates it; every failure is logged and
    // gives false. Only the given bytes are read.
    bool decodeMessage(const std::uint8_t* inBytes, std::size_t inLength);

    const std::map<std::string, Section>& controlMap() const { return itsControlMap; }

private:
    bool parseSection(const std::uint8_t* inBytes, const std::string& inName, std::size_t inLength);

    std::map<std::string, Section> itsControlMap;
    qvTSigKey itsKey;
};

class qvRNDC {
public:
    // The nonce before the server has sent one.
    static constexpr std::uint64_t qvNonceUnitialized = ~std::uint64_t(0);
    // A reply is read whole; one announcing more than this is refused before anything is kept.
    static constexpr std::uint32_t kMaxReplyLength = 1024 * 1024;

    explicit qvRNDC(const std::optional<qvTSigKey>& inKey);
    ~qvRNDC();
    qvRNDC(const qvRNDC&) = delete;
    qvRNDC& operator=(const qvRNDC&) = delete;

    // The time-out bounds everything this client does from here on: the connection, the "null"
    // exchange and every later command share it, whatever the number of reads it takes.
    bool open(const qvIPv6& inAddress, std::uint16_t inPort, std::uint32_t inTimeout);
    bool close();
    bool isOpen() const;

    // Sends one command and returns the reply's text; throws on every failure.
    std::string command(const std::string& inCommand);
    bool cmdNull();
    void reload(const std::string& inTarget);
    void reconfig();
    void flush(const std::string& inName, const std::string& inView, bool inTree);
    void freeze(const std::string& inZone, const std::string& inView);
    void thaw(const std::string& inZone, const std::string& inView);
    // The "name: value" lines named tells of one zone it serves ("serial", "frozen", ...).
    void zoneStatus(const std::string& inZone, const std::string& inView, qvProperties& outStatus);
    bool status(qvProperties& outProperties);
    bool dumpCache();

    std::uint64_t nonce() const { return itsNonce; }

private:
    bool runQuietly(const std::string& inCommand, std::string* outReply = nullptr);
    // Gives the endpoint what is left of the deadline for its next wait; false when nothing is.
    bool arm();

    std::optional<qvTSigKey> itsKey;
    std::chrono::steady_clock::time_point itsDeadline;
    std::unique_ptr<qvNetEndpoint> itsEndpoint;
    std::uint64_t itsNonce = qvNonceUnitialized;
};

// The "name: value" lines of a status reply into the properties; lines without ':' are skipped.
void parseStatus(const std::string& inText, qvProperties& outProperties);
