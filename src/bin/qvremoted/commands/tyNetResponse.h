#pragma once
// What every DNS command class shares: it runs on its own response thread, reads its request,
// logs it, calls the server controller once and writes the reply. The classes differ only in
// their type, names and execute, which the macro below declares.

#include "foundation/qvLog.h"
#include "net/qvNetResponse.h"

#include <cstdint>
#include <string>

class tyNetResponse : public qvThreadedNetResponse {
protected:
    // A request or completion line in the plain form, at level 3; "$d" is the client.
    void logPlain(const char* inText);
    // A line naming the zone ("$z") and the client ("$d"); the named form puts the short name in
    // front.
    void logZone(unsigned char inLevel, bool inNamed, const char* inText, const std::string& inZone);
};

// The consumption check: only reported, and only while level 6 is logged.
#ifndef TY_CHECK_CONSUMED
#define TY_CHECK_CONSUMED(inReader) QV_ASSERT(inReader.good() && (inReader.count() == inReader.size()))
#endif

// Declares the command class tyNRes<Command> with its type constant, its wire name (the prefix
// and the command name) and its short name.
#define TY_NRES_COMMAND(Command, Code, Prefix)                                               \
    class tyNRes##Command : public tyNetResponse {                                           \
    public:                                                                                  \
        static constexpr std::uint16_t tyNRes##Command##_type = Code;                        \
        std::uint16_t getType() const override { return Code; }                              \
        const char* getTypeName() const override { return Prefix #Command; }                 \
        const char* getName() const override { return #Command; }                            \
        std::uint16_t execute(qvNetReader& inReader) override;                               \
        static qvNetResponse* create(std::uint16_t) { return new tyNRes##Command; }          \
    }
