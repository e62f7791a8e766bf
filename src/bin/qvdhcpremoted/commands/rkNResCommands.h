#pragma once
// The DHCP command classes: one per command type of the table, each reporting its type, the wire
// name that travels, its short name (the class name without "rkNRes") and the level of its
// request line. A command reads its request, logs it, asks the controller once and writes the
// reply; whatever it throws becomes the reply's error, and an error reply never carries the
// results that were written before it. A command whose family is not served yet answers 293
// with an empty text.

#include "commands/rkCommandTable.h"

#include "datastruct/qvField.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvIPv6.h"
#include "net/qvNetReader.h"
#include "net/qvNetResponse.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

class IPAMDelegate;
class qvMessage;
class rkServerController;
class rkPoolPermit;

// The fields of DHCP requests, each in its net form: numbers, flags and texts by the reader's own
// reads, records by their readers, lists as a 32-bit count and that many elements.
inline void rkReadField(qvNetReader& inReader, std::uint32_t& outValue) { outValue = inReader.readUInt32(); }
inline void rkReadField(qvNetReader& inReader, std::uint8_t& outValue) { outValue = inReader.readUInt8(); }
inline void rkReadField(qvNetReader& inReader, bool& outValue) { outValue = inReader.readBool(); }
inline void rkReadField(qvNetReader& inReader, std::string& outValue) { outValue = inReader.readString(); }
inline void rkReadField(qvNetReader& inReader, qvIPv6& outValue) { outValue = inReader.readIPAddress(); }
inline void rkReadField(qvNetReader& inReader, qvDateTime& outValue) { outValue = inReader.readDateTime(); }
// A range travels as its first and its last address.
inline void rkReadField(qvNetReader& inReader, qvIPRange& outRange) {
    outRange.first = inReader.readIPAddress();
    outRange.last = inReader.readIPAddress();
}
template <typename Record>
void rkReadField(qvNetReader& inReader, Record& outRecord) {
    inReader >> outRecord;
}
// An optional part: a presence byte, then the part when the byte is not 0.
template <typename Record>
void rkReadField(qvNetReader& inReader, std::optional<Record>& outRecord) {
    if (inReader.readUInt8() != 0) rkReadField(inReader, outRecord.emplace());
}

// The fewest bytes an element of a request's list takes: a count is checked against them
// before anything is made for it.
template <typename Element>
constexpr std::uint32_t kSmallestElement = 0;  // no list of such elements is read
template <>
inline constexpr std::uint32_t kSmallestElement<qvIPv6> = 16;
// Its terminating NUL.
template <>
inline constexpr std::uint32_t kSmallestElement<std::string> = 1;
// Two empty texts and the flag.
template <>
inline constexpr std::uint32_t kSmallestElement<qvDHCPOptionValue> = 3;
// Two 16-bit numbers and an empty text.
template <>
inline constexpr std::uint32_t kSmallestElement<rkPoolPermit> = 5;

template <typename Element>
void rkReadField(qvNetReader& inReader, std::vector<Element>& outList) {
    static_assert(kSmallestElement<Element> > 0, "a list of this element is not read from requests");
    for (std::uint32_t n = inReader.readCount(kSmallestElement<Element>); n > 0; --n) {
        Element theElement;
        rkReadField(inReader, theElement);
        outList.push_back(std::move(theElement));
    }
}

class rkNResCommand : public qvThreadedNetResponse {
public:
    static constexpr const char* kConsumedCondition = "inReader.good() && (inReader.count() == inReader.size())";

    std::uint16_t execute(qvNetReader& inReader) override;
    // The level of the "Request from [$d]." line; -1 for a command that logs none.
    virtual int requestLevel() const = 0;

    // "%s: %s" with the short name and the message's text, at the level.
    void logCommandMessage(const qvMessage& inMessage, unsigned char inLevel) const;
    // A 32-bit count, then that many property values (id, value, flag), appended in the order
    // read. The count is checked against the bytes that remain before anything is read.
    static void readPropertyValueList(qvNetReader& inReader, qvDHCPOptionValueList& outValues);
    // The server's cloud network delegate: 288 "Delegate not found." for an id that is not
    // registered, 293 for a delegate of any other kind.
    static std::shared_ptr<IPAMDelegate> getIPAMDelegate(std::uint32_t inServerID);

protected:
    // Marks where a controller operation takes the output that fetch hands back.
    struct Output {};
    static constexpr Output kOut{};

    static rkServerController& controller();
    // The request line at the command's level.
    void logRequestLine() const;
    // Reports unread or unreadable request bytes when level 6 is logged; never fails the request.
    static void checkConsumed(const qvNetReader& inReader, const char* inCondition = kConsumedCondition,
                              const char* inFile = __builtin_FILE(), int inLine = __builtin_LINE());
    // What follows the reading of most requests: the request line, then the consumption check.
    void requestRead(const qvNetReader& inReader, const char* inFile = __builtin_FILE(),
                     int inLine = __builtin_LINE()) const;
    // The request's fields in their wire order, each read in its net form, then what follows
    // the reading (requestRead). The check names the command's own file and line.
    template <typename... Fields>
    std::tuple<Fields...> readRequest(qvNetReader& inReader, const char* inFile = __builtin_FILE(),
                                      int inLine = __builtin_LINE()) const {
        std::tuple<Fields...> theFields;
        // A fold over the comma reads left to right, in the order the fields travel.
        std::apply([&](Fields&... outFields) { (rkReadField(inReader, outFields), ...); }, theFields);
        requestRead(inReader, inFile, inLine);
        return theFields;
    }
    // Most commands: the fields read (readRequest), then the controller operation called with
    // them in their wire order. The operation's answer.
    template <typename... Fields, typename Operation>
    decltype(auto) perform(qvNetReader& inReader, Operation inOperation, const char* inFile = __builtin_FILE(),
                           int inLine = __builtin_LINE()) const {
        return std::apply([&](const Fields&... inFields) { return std::invoke(inOperation, controller(), inFields...); },
                          readRequest<Fields...>(inReader, inFile, inLine));
    }
    // Calls the controller operation with the arguments, kOut standing for its output, which
    // starts at its type's default and is returned.
    template <typename Result, typename Operation, typename... Arguments>
    static Result fetch(Operation inOperation, Arguments&&... inArguments) {
        Result theResult{};
        std::invoke(inOperation, controller(), outputOr(theResult, std::forward<Arguments>(inArguments))...);
        return theResult;
    }

private:
    template <typename Result, typename Argument>
    static decltype(auto) outputOr(Result& ioResult, Argument&& inArgument) {
        if constexpr (std::is_same_v<std::remove_cvref_t<Argument>, Output>)
            return (ioResult);
        else
            return std::forward<Argument>(inArgument);
    }
};

#define RK_DECLARE_COMMAND(theClass, theType, theWireName, theLevel)                           \
    class theClass : public rkNResCommand {                                                    \
    public:                                                                                    \
        static constexpr std::uint16_t theClass##_type = theType;                              \
        std::uint16_t getType() const override { return theType; }                            \
        const char* getTypeName() const override { return theWireName; }                      \
        const char* getName() const override { return &#theClass[6]; }                        \
        int requestLevel() const override { return theLevel; }                                \
        std::uint16_t execute(qvNetReader& inReader) override;                                \
        static qvNetResponse* create(std::uint16_t /*inType*/) { return new theClass; }         \
    };
RK_DHCP_COMMANDS(RK_DECLARE_COMMAND)
#undef RK_DECLARE_COMMAND

// One row of the registration table.
struct rkCommandRow {
    std::uint16_t type;
    qvNetResponse* (*creator)(std::uint16_t);
    const char* className;
    const char* wireName;
    int requestLevel;
};

// The rows of the DHCP commands in registration order, the JSON command first.
const rkCommandRow* rkCommandRows(std::size_t& outCount);
