/*
 * Builds and encodes the requests sent to Kea, and decodes and judges its replies, while the
 * sending is left to the callers. A request goes from requestBody to encodeRequest, which turns
 * the JSON into Latin-1 bytes; a reply comes back through decodeReply as a JSON document.
 * checkResultElement must run before raiseOnResultCode, which reads "result" without a test of its
 * own; agentReplyArguments calls both in that order. Nothing is kept between calls, and failures
 * leave as exceptions.
 */
#include "kea/rkKeaControl.h"

#include "foundation/qvEncoding.h"
#include "foundation/qvLog.h"
#include "foundation/qvTextEncoding.h"

#include <fmt/format.h>

#include <algorithm>

#include <array>
#include <string_view>

namespace {

constexpr std::string_view kExpressionPrefix = "expression: ";
constexpr std::string_view kWireTail = " at (<wire>";

// Result 1 texts that mean the agent could not pass the command on; compared case-sensitively.
constexpr std::array<std::string_view, 2> kForwardingFailures = {
    "unable to forward command to the dhcp",
    "forwarding socket is not configured",
};

bool endsWith(const std::string& inText, std::string_view inEnd) {
    // The size test comes first because the subtraction would wrap round for a text shorter than
    // the ending.
    return inText.size() >= inEnd.size() && inText.compare(inText.size() - inEnd.size(), inEnd.size(), inEnd) == 0;
}

}  // namespace

kea::control::ex::NoAnswer::NoAnswer(const std::string& inPeer, std::int32_t inMilliseconds)
    : qv::ex::Exception<258>(fmt::format("No answer from {} within {} ms.", inPeer, inMilliseconds)) {}

std::string kea::control::ex::InvalidKeaClassificationExpression::shortened(const std::string& inKeaText) {
    if (!logLevelFiltered(6) && inKeaText.rfind(kExpressionPrefix, 0) != 0)
        qvReportAssertion(__FILE__, __LINE__, "errorMsg.starts_with(\"expression: \")");
    if (inKeaText.size() <= kExpressionPrefix.size()) return std::string();
    // "expression: [a b] at (<wire>:1.3)" loses its first 12 characters and all from " at (<wire>"
    // on, which leaves "[a b]". The cut goes by length alone, as a text without the prefix is
    // merely reported above.
    std::string theText = inKeaText.substr(kExpressionPrefix.size());
    if (const std::size_t theTail = theText.find(kWireTail); theTail != std::string::npos) theText.erase(theTail);
    return theText;
}

kea::control::ex::InvalidKeaClassificationExpression::InvalidKeaClassificationExpression(const std::string& inKeaText)
    : qvException(5376, "Invalid classification expression: " + shortened(inKeaText)) {}

qv::ex::InvalidKeaEncoding::InvalidKeaEncoding(const std::string& inAction, const std::string& inText)
    : Exception<2049>(fmt::format("Unable to {} because \"{}\" contains characters not supported by the Kea DHCP server.",
                                  inAction, inText)) {}

qv::ex::InvalidKeaEncoding::InvalidKeaEncoding(const std::string& inText)
    : Exception<2049>(fmt::format("\"{}\" contains characters not supported by the Kea DHCP server.", inText)) {}

kea::control::json kea::control::requestBody(const std::string& inCommand, const json& inArguments,
                                             std::optional<int> inFamily) {
    json theBody = {{"command", inCommand}};
    // Any family but 6 becomes "dhcp4". The command "config-get" with null arguments and family 4
    // gives {"command":"config-get","service":["dhcp4"]}.
    if (inFamily) theBody["service"] = json::array({*inFamily == 6 ? "dhcp6" : "dhcp4"});
    // Only null and empty containers count as nothing; a scalar such as false or 0 is sent.
    const bool theEmpty = inArguments.is_null() || ((inArguments.is_object() || inArguments.is_array()) && inArguments.empty());
    if (!theEmpty) theBody["arguments"] = inArguments;
    return theBody;
}

std::string kea::control::encodeRequest(const json& inBody) {
    // Text that is no UTF-8 becomes U+FFFD, which Latin-1 cannot hold either.
    const std::string theText = inBody.dump(-1, ' ', false, json::error_handler_t::replace);
    try {
        // dump was told not to escape, so "é" is still two UTF-8 bytes here and becomes the single
        // byte 0xE9, while "€" has no Latin-1 form and ends in the exception.
        return qv::encoding::utf8ToLatin1(theText, true);
    } catch (const qv::ex::InvalidEncoding&) {
        throw qv::ex::Exception<2049>("Configuration contains one or more invalid characters.");
    }
}

kea::control::json kea::control::decodeReply(const std::string& inText, const char* inChannel,
                                             const json::parser_callback_t& inReader) {
    // Most replies are ASCII, which reads the same in both: a copy of a large reply would cost
    // three times its size while it is made.
    const bool theAscii =
        std::all_of(inText.begin(), inText.end(), [](char inChar) { return static_cast<unsigned char>(inChar) < 0x7F; });
    try {
        // An empty reply counts as ASCII too; the parser refuses it, and it ends as
        // Exception<1793>.
        if (theAscii) return json::parse(inText, inReader);
        return json::parse(qv::encoding::latin1ToUtf8(inText), inReader);
    } catch (const json::parse_error& theError) {
        throw qv::ex::Exception<1793>(fmt::format("Error parsing response from Kea {}: \"{}\".", inChannel, theError.what()));
    }
}

void kea::control::checkResultElement(const json& inReply) {
    if (inReply.is_object()) {
        const auto theResult = inReply.find("result");
        // Any integer will do, negative ones too; "0" as a string and 0.0 are refused.
        if (theResult != inReply.end() && theResult->is_number_integer()) return;
    }
    logText(0, "Missing 'result' element from Kea Control Channel response.");
    throw qvException(65535, "Received malformed Kea Control Channel response.");
}

void kea::control::raiseOnResultCode(const json& inReply) {
    const json& theResult = inReply.at("result");
    // A number above INT64_MAX does not fit theCode; as -1 it reaches the default branch and
    // raises 5376.
    const std::int64_t theCode = theResult.is_number_unsigned() && theResult.get<std::uint64_t>() > INT64_MAX
                                     ? -1
                                     : theResult.get<std::int64_t>();
    std::string theText;
    if (const auto theFound = inReply.find("text"); theFound != inReply.end()) theText = theFound->get<std::string>();
    switch (theCode) {
        case 0: return;
        case 1:
            // The prefix stops before the family digit, so "unable to forward command to the dhcp4
            // service" and its dhcp6 twin both match. The generic 5376 has to come last, after the
            // two narrower tests.
            for (std::string_view thePrefix : kForwardingFailures)
                if (theText.rfind(thePrefix, 0) == 0) throw ex::UnableToForward(theText);
            if (theText.rfind("expression", 0) == 0) throw ex::InvalidKeaClassificationExpression(theText);
            throw qv::ex::Exception<5376>(theText);
        case 2: throw qv::ex::Exception<771>(theText);
        case 3: throw qv::ex::Exception<5379>(theText);
        default: throw qv::ex::Exception<5376>(theText);
    }
}

kea::control::json kea::control::agentReplyArguments(const json& inReply) {
    if (!inReply.is_array() || inReply.size() != 1) {
        logText(0, "Kea Control Agent response was not an array with a single Dhcp4 element.");
        throw qvException(65535, "Received malformed Kea Control Agent response.");
    }
    const json& theElement = inReply[0];
    checkResultElement(theElement);
    // Throws for each result but 0, so arguments are returned only for a command that succeeded.
    raiseOnResultCode(theElement);
    if (const auto theArguments = theElement.find("arguments"); theArguments != theElement.end()) return *theArguments;
    return json::object();
}

std::string kea::control::basicAuthorization(const std::string& inUser, const std::string& inPassword) {
    // User "a" and password "b" give "Basic YTpi".
    return "Basic " + qv::crypto::base64Encode(inUser + ":" + inPassword);
}

void kea::control::checkKeaEncoding(const std::string& inText, const std::string& inAction) {
    if (qv::encoding::canConvertToLatin1(inText)) return;
    if (inAction.empty()) throw qv::ex::InvalidKeaEncoding(inText);
    throw qv::ex::InvalidKeaEncoding(inAction, inText);
}

bool kea::control::isModifyingKeaCommand(const std::string& inName) {
    // The name alone decides: "subnet4-add" gives true, "config-get" and "config-write" give
    // false.
    for (std::string_view theEnd : {"-set", "-add", "-del", "-update", "-reload", "-reclaim"})
        if (endsWith(inName, theEnd)) return true;
    return false;
}
