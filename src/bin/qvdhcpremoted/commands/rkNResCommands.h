#pragma once
// The DHCP command classes: one per command type of the table, each reporting its type, the wire
// name that travels, its short name (the class name without "rkNRes") and the level of its
// request line. A command reads its request, logs it, asks the controller once and writes the
// reply; whatever it throws becomes the reply's error, and an error reply never carries the
// results that were written before it. A command whose family is not served yet answers 293
// with an empty text.

#include "commands/rkCommandTable.h"

#include "datastruct/qvField.h"
#include "net/qvCommandFields.h"
#include "net/qvNetResponse.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

class IPAMDelegate;
class qvMessage;
class rkServerController;
struct rkPoolPermit;

// The fewest bytes of the elements of DHCP request lists. A property value: two empty texts and
// the flag.
template <>
inline constexpr std::uint32_t qvSmallestElement<qvDHCPOptionValue> = 3;
// A pool permit: two 16-bit numbers and an empty text.
template <>
inline constexpr std::uint32_t qvSmallestElement<rkPoolPermit> = 5;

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
    static rkServerController& controller();
    // The request line at the command's level.
    void logRequestLine() const;
    // Reports unread or unreadable request bytes when level 6 is logged; never fails the request.
    static void checkConsumed(const qvNetReader& inReader, const char* inCondition = kConsumedCondition,
                              const char* inFile = __builtin_FILE(), int inLine = __builtin_LINE());
    // What follows the reading of most requests: the request line, then the consumption check.
    void requestRead(const qvNetReader& inReader, const char* inFile = __builtin_FILE(),
                     int inLine = __builtin_LINE()) const;
    // The request's fields in their wire order (qvReadFields), then what follows the reading
    // (requestRead). The check names the command's own file and line.
    template <typename... Fields>
    std::tuple<Fields...> readRequest(qvNetReader& inReader, const char* inFile = __builtin_FILE(),
                                      int inLine = __builtin_LINE()) const {
        std::tuple<Fields...> theFields = qvReadFields<Fields...>(inReader);
        requestRead(inReader, inFile, inLine);
        return theFields;
    }
    // Most commands: the fields read (readRequest), then the controller operation called with
    // them in their wire order. The operation's answer.
    template <typename... Fields, typename Operation>
    decltype(auto) perform(qvNetReader& inReader, Operation inOperation, const char* inFile = __builtin_FILE(),
                           int inLine = __builtin_LINE()) const {
        const auto theCall = [&](const Fields&... inFields) {
            return std::invoke(inOperation, controller(), inFields...);
        };
        return std::apply(theCall, readRequest<Fields...>(inReader, inFile, inLine));
    }
    // The output of the controller operation, handed back through the argument that qvOut marks.
    template <typename Result, typename Operation, typename... Arguments>
    static Result fetch(Operation inOperation, Arguments&&... inArguments) {
        return qvCallForOutput<Result>(controller(), inOperation, std::forward<Arguments>(inArguments)...);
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
