#pragma once
// The wire rules of Kea's control channel that need no connection: the request bodies, the
// Latin-1 text rules, the reply checks with Kea's result codes, and the exceptions they raise.
// The transports (Control Agent over HTTP, the control socket) are the delegate's.

#include "foundation/qvException.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kea::control::ex {

// The agent answered but could not reach its service, or no connection could be made.
class UnableToForward : public qv::ex::Exception<5376> {
public:
    explicit UnableToForward(const std::string& inText) : qv::ex::Exception<5376>(inText) {}
};

// No whole answer within the exchange's deadline; inPeer names what was asked.
class NoAnswer : public qv::ex::Exception<258> {
public:
    NoAnswer(const std::string& inPeer, std::int32_t inMilliseconds);
};

// Kea refused a class expression; the text is Kea's, cut down to the expression.
class InvalidKeaClassificationExpression : public qvException {
public:
    explicit InvalidKeaClassificationExpression(const std::string& inKeaText);
    static std::string shortened(const std::string& inKeaText);
};

}  // namespace kea::control::ex

namespace qv::ex {

class InvalidKeaEncoding : public Exception<2049> {
public:
    InvalidKeaEncoding(const std::string& inAction, const std::string& inText);
    explicit InvalidKeaEncoding(const std::string& inText);
};

}  // namespace qv::ex

namespace kea::control {

using json = nlohmann::json;

// What goes to the agent carries the service (family 4 "dhcp4", 6 "dhcp6"); a socket request
// has none. Null, {} and [] arguments are left out.
json requestBody(const std::string& inCommand, const json& inArguments, std::optional<int> inFamily);
// Compact JSON in strict Latin-1; Exception<2049> "Configuration contains one or more invalid
// characters." for anything outside it.
std::string encodeRequest(const json& inBody);
// Latin-1 reply text read as UTF-8 JSON; Exception<1793> naming the channel on a parse error.
// inReader, when given, sees each value as it is read and may keep it out of the document.
json decodeReply(const std::string& inText, const char* inChannel, const json::parser_callback_t& inReader = nullptr);

// The reply must be an object with an integer "result"; 65535 otherwise.
void checkResultElement(const json& inReply);
// 0 returns; 1 by its text's prefix (UnableToForward, InvalidKeaClassificationExpression,
// 5376); 2 is 771, 3 is 5379, anything else 5376. The text is never a format.
void raiseOnResultCode(const json& inReply);
// An agent reply: exactly one element, checked; its "arguments" or {}.
json agentReplyArguments(const json& inReply);

// "Basic " and the Base64 form of "user:password".
std::string basicAuthorization(const std::string& inUser, const std::string& inPassword);

// Throws qv::ex::InvalidKeaEncoding when the text does not fit Latin-1; an empty action gives
// the form without "Unable to".
void checkKeaEncoding(const std::string& inText, const std::string& inAction = std::string());
// Names ending "-set", "-add", "-del", "-update", "-reload" or "-reclaim".
bool isModifyingKeaCommand(const std::string& inName);

}  // namespace kea::control
