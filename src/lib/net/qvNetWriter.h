#pragma once
// Encoder of object payloads: every byte goes through writeBytes, so a subclass that overrides it
// sees the whole payload. qvNetWriter writes into a caller's buffer; qvDynamicNetWriter owns and
// grows its own.

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

class qvDate;
class qvTime;
class qvDateTime;
class qvIPv6;
class qvGUID;
class qvProperties;
class qvMessage;
class qvErrorMessage;
class qvReplyAccount;

class qvNetWriter {
public:
    qvNetWriter(void* inBuffer, std::uint32_t inCapacity)
        : itsBuffer(static_cast<std::uint8_t*>(inBuffer)), itsCurPos(itsBuffer), itsCapacity(inCapacity) {}
    virtual ~qvNetWriter() = default;
    qvNetWriter(const qvNetWriter&) = delete;
    qvNetWriter& operator=(const qvNetWriter&) = delete;

    virtual void assign(const qvNetWriter& inOther);
    virtual void writeBytes(const void* inBytes, std::uint32_t inLength);
    virtual void resizeIfNeeded(std::uint32_t inTotal);

    void writeCString(const char* inText);
    void writeString(const std::string& inText);
    void writeString(std::string_view inText);
    void writeString(const char* inText) { writeCString(inText); }
    void writeBoundedCString(const char* inText, std::uint32_t inLimit);
    void writeBlob(std::string_view inBytes);
    void writeBool(bool inValue) { writeUInt8(inValue ? 1 : 0); }
    void writeChar(char inValue) { writeUInt8(static_cast<std::uint8_t>(inValue)); }
    void writeUInt8(std::uint8_t inValue) { writeBytes(&inValue, 1); }
    void writeInt8(std::int8_t inValue) { writeUInt8(static_cast<std::uint8_t>(inValue)); }
    void writeUInt16(std::uint16_t inValue);
    void writeInt16(std::int16_t inValue) { writeUInt16(static_cast<std::uint16_t>(inValue)); }
    void writeUInt32(std::uint32_t inValue);
    void writeInt32(std::int32_t inValue) { writeUInt32(static_cast<std::uint32_t>(inValue)); }
    void writeUInt64(std::uint64_t inValue);
    void writeInt64(std::int64_t inValue) { writeUInt64(static_cast<std::uint64_t>(inValue)); }
    void writeIPAddress(const qvIPv6& inAddress);
    void writeDate(const qvDate& inDate);
    void writeTime(const qvTime& inTime);
    void writeDateTime(const qvDateTime& inDateTime);
    void writeGUID(const qvGUID& inGUID);
    void writeProperties(const qvProperties& inProperties);
    void writeJson(const nlohmann::json& inJson);
    void writeMessage(const qvMessage& inMessage);
    void writeErrorMessage(const qvErrorMessage& inMessage);

    std::uint32_t unwrite(std::uint32_t inCount);
    void skip(std::uint32_t inCount);
    void clear() {
        itsCurPos = itsBuffer;
        itsGood = true;
    }
    void setBuffer(void* inBuffer, std::uint32_t inCapacity);

    const std::uint8_t* data() const { return itsBuffer; }
    std::uint8_t* mutableData() { return itsBuffer; }
    std::uint32_t length() const { return static_cast<std::uint32_t>(itsCurPos - itsBuffer); }
    std::uint32_t capacity() const { return itsCapacity; }
    bool good() const { return itsGood; }

protected:
    qvNetWriter() = default;

    std::uint8_t* itsBuffer = nullptr;
    std::uint8_t* itsCurPos = nullptr;
    std::uint32_t itsCapacity = 0;
    bool itsGood = true;
};

class qvDynamicNetWriter : public qvNetWriter {
public:
    static constexpr std::uint32_t kNetObjectInitialSize = 10240;

    explicit qvDynamicNetWriter(std::uint32_t inInitialSize = kNetObjectInitialSize) : itsInitialSize(inInitialSize) {}
    ~qvDynamicNetWriter() override;

    void resizeIfNeeded(std::uint32_t inTotal) override;

    // From now on the writer's memory is counted in the account, beginning with what it holds.
    void chargeTo(std::shared_ptr<qvReplyAccount> inAccount);
    // As chargeTo, into an account that counts what the writer holds already (chargeableBytes):
    // the charge of the work that built the reply, handed on (qvWorkMeter::finish).
    void takeCharge(std::shared_ptr<qvReplyAccount> inAccount);
    // What chargeTo counts of the writer's memory.
    std::uint64_t chargeableBytes() const { return itsOwnsBuffer ? itsCapacity : 0; }
    // Counts inBytes in the account ahead of the growth that will use them up.
    void reserve(std::uint64_t inBytes);
    // Gives back what the growth did not use of the reservation.
    void releaseReservation();
    // The writer's memory as counted in the account.
    std::uint64_t getChargedBytes() const { return itsCharged; }
    const std::shared_ptr<qvReplyAccount>& account() const { return itsAccount; }

private:
    void charge(std::uint64_t inCapacity);

    std::uint32_t itsInitialSize;
    bool itsOwnsBuffer = false;
    std::shared_ptr<qvReplyAccount> itsAccount;
    std::uint64_t itsCharged = 0;
    std::uint64_t itsReserved = 0;
};

// A JSON value as one compact NUL-terminated text, chainable: `theWriter << theOptions << theZones`.
// Only a JSON value itself binds here; texts and numbers, which would convert to one silently,
// go through the writer's own typed writes.
template <typename J>
    requires std::same_as<J, nlohmann::json>
qvNetWriter& operator<<(qvNetWriter& ioWriter, const J& inValue) {
    ioWriter.writeJson(inValue);
    return ioWriter;
}
