#pragma once
// Named JSON sub-commands behind one generic command: a request names the sub-command and
// carries its argument as JSON text; the reply carries the sub-command's result as JSON text.
// Sub-commands exist over nlohmann-json values and over jsoncpp values; one registry holds both.
// Each daemon derives its own command from qvNResJsonCommand and registers its sub-commands in
// the constructor, so every response object holds its own registry.

#include "net/qvNetResponse.h"
#include "runtime/qvMemMutex.h"

#include <json/value.h>
#include <json/writer.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

// One sub-command. Shared between response objects, so execute may run on several response
// threads at once.
template <typename JsonValue>
class qvJsonCommand {
public:
    virtual ~qvJsonCommand() = default;
    // The work; the reply starts as null. The default leaves it null.
    virtual void execute(std::uint32_t /*inServerId*/, const JsonValue& /*inRequest*/, JsonValue& /*outReply*/) {}
    virtual std::string getName() const = 0;
};

using qvNlohmannJsonCommand = qvJsonCommand<nlohmann::json>;
using qvJsoncppJsonCommand = qvJsonCommand<Json::Value>;

// A fast jsoncpp writer without null placeholders and without the ending line feed.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
class qvFastJsonWriter : public Json::FastWriter {
public:
    qvFastJsonWriter() {
        dropNullPlaceholders();
        omitEndingLineFeed();
    }
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

class qvNResJsonCommand : public qvThreadedNetResponse {
public:
    static constexpr std::uint16_t kType = 15;
    static constexpr std::uint16_t kErrorUnknownCommand = 771;
    static constexpr std::uint16_t kErrorParse = 1812;
    // Deeper requests are refused before a parser recurses into them.
    static constexpr std::uint32_t kMaxDepth = 1000;

    using Entry = std::variant<std::shared_ptr<qvNlohmannJsonCommand>, std::shared_ptr<qvJsoncppJsonCommand>>;

    qvNResJsonCommand() = default;

    std::uint16_t getType() const override { return kType; }
    const char* getTypeName() const override { return "qvNOT_JsonCommand"; }
    const char* getName() const override { return "JsonCommand"; }
    std::uint16_t execute(qvNetReader& inReader) override;

    // Registers under the sub-command's name; an entry of that name is replaced.
    virtual void addCommand(const Entry& inCommand);
    void addCommand(std::shared_ptr<qvNlohmannJsonCommand> inCommand) { addCommand(Entry(std::move(inCommand))); }
    void addCommand(std::shared_ptr<qvJsoncppJsonCommand> inCommand) { addCommand(Entry(std::move(inCommand))); }

    // The nesting depth of a JSON text's arrays and objects, counted outside strings; stops
    // counting once inLimit is passed.
    static std::uint32_t nestingDepth(const std::string& inText, std::uint32_t inLimit);

private:
    std::uint16_t parseError(const std::string& inReport);

    qvMemMutex itsCommandMutex{"qvNResJsonCommand"};
    std::map<std::string, Entry> itsCommands;
};
