#pragma once
// What every DNS command class shares: it runs on its own response thread, reads its request,
// logs it, calls the server controller once and writes the reply. The classes differ only in
// their type, names and execute, which the macro below declares.

#include "foundation/qvLog.h"
#include "net/qvCommandFields.h"
#include "net/qvNetResponse.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

class tyServerController;

class tyNetResponse : public qvThreadedNetResponse {
public:
    // The consumption check: only reported, and only while level 6 is logged, with the caller's
    // file and line.
    static void checkConsumed(const qvNetReader& inReader, const char* inFile = __builtin_FILE(),
                              int inLine = __builtin_LINE());

protected:
    static tyServerController& controller();
    // A request or completion line in the plain form, at level 3; "$d" is the client.
    void logPlain(const char* inText);
    // A line naming the zone ("$z"), the client ("$d") and, given a letter, one more of the
    // peer's texts under it (a key "$g", a zone type "$t"); the named form puts the short name in
    // front.
    void logZone(unsigned char inLevel, bool inNamed, const char* inText, const std::string& inZone,
                 char inLetter = 0, const std::string& inValue = std::string());
    // The request's fields in their wire order (qvReadFields), the request line in the named
    // form, then the consumption check.
    template <typename... Fields>
    std::tuple<Fields...> readRequest(qvNetReader& inReader, const char* inFile = __builtin_FILE(),
                                      int inLine = __builtin_LINE()) {
        std::tuple<Fields...> theFields = qvReadFields<Fields...>(inReader);
        logRequest();
        checkConsumed(inReader, inFile, inLine);
        return theFields;
    }
    // The same with a request line of its own in the plain form.
    template <typename... Fields>
    std::tuple<Fields...> readPlainRequest(qvNetReader& inReader, const char* inAsked,
                                           const char* inFile = __builtin_FILE(), int inLine = __builtin_LINE()) {
        std::tuple<Fields...> theFields = qvReadFields<Fields...>(inReader);
        logPlain(inAsked);
        checkConsumed(inReader, inFile, inLine);
        return theFields;
    }
    // The output of the controller operation, handed back through the argument that qvOut marks.
    template <typename Result, typename Operation, typename... Arguments>
    static Result fetch(Operation inOperation, Arguments&&... inArguments) {
        return qvCallForOutput<Result>(controller(), inOperation, std::forward<Arguments>(inArguments)...);
    }
};

// Declares the command class tyNRes<Command> with its type constant, its wire name (the prefix
// and the command name) and its short name; the _OF form on a base of its family.
#define TY_NRES_COMMAND(Command, Code, Prefix) TY_NRES_COMMAND_OF(tyNetResponse, Command, Code, Prefix)
#define TY_NRES_COMMAND_OF(Base, Command, Code, Prefix)                                      \
    class tyNRes##Command : public Base {                                                    \
    public:                                                                                  \
        static constexpr std::uint16_t tyNRes##Command##_type = Code;                        \
        std::uint16_t getType() const override { return Code; }                              \
        const char* getTypeName() const override { return Prefix #Command; }                 \
        const char* getName() const override { return #Command; }                            \
        std::uint16_t execute(qvNetReader& inReader) override;                               \
        static qvNetResponse* create(std::uint16_t) { return new tyNRes##Command; }          \
    }
