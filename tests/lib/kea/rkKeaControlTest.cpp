// The control channel's wire rules: bodies, the Latin-1 text rules, the reply checks and
// Kea's result codes.
#include "kea/rkKeaControl.h"

#include "foundation/qvException.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

namespace {

using json = nlohmann::json;
namespace control = kea::control;

// Code and text of what the call threw; -1 when nothing.
std::pair<int, std::string> outcome(const std::function<void()>& inCall) {
    // Only qvException is turned into a result. Any other exception, such as the library's
    // json::type_error, passes through and fails the calling test, so a case that expects a code
    // also proves that the error was converted to qvException.
    try {
        inCall();
    } catch (const qvException& theError) {
        return {theError.getCode(), theError.errorMessage.rawText()};
    }
    // The cases below expect no error code of -1, so it stands for a call that returned normally.
    return {-1, ""};
}

TEST(rkKeaControl, BodiesLeaveOutEmptyArguments) {
    // Each pair holds the arguments and whether the body must carry them. Null, {} and [] are left
    // out, while 0, false and "" are sent: the rule is about having no content, not about being
    // false in a condition.
    const std::pair<json, bool> kCases[] = {
        {json(), false},      {json::object(), false}, {json::array(), false}, {json(0), true},
        {json(false), true},  {json(""), true},        {json::array({1}), true}, {json{{"a", 1}}, true},
    };
    for (const auto& [theArguments, theSent] : kCases) {
        SCOPED_TRACE(theArguments.dump());
        // With a family the body names its service, so 6 gives ["dhcp6"]. Without one, as in the
        // second call below, the "service" member has to be absent altogether, not null or empty.
        const json theAgent = control::requestBody("config-get", theArguments, 6);
        EXPECT_EQ(theAgent.at("service"), json::array({"dhcp6"}));
        EXPECT_EQ(theAgent.contains("arguments"), theSent);
        if (theSent) EXPECT_EQ(theAgent.at("arguments"), theArguments);
        const json theSocket = control::requestBody("config-get", theArguments, std::nullopt);
        EXPECT_FALSE(theSocket.contains("service"));
        EXPECT_EQ(theSocket.contains("arguments"), theSent);
    }
    // The expected text is compared byte for byte. The library's default object keeps its keys
    // sorted, so "a" comes before "b" although it was given second, and the UTF-8 pair C3 BC
    // leaves as the single Latin-1 byte FC.
    EXPECT_EQ(control::encodeRequest(control::requestBody("x", json{{"b", 1}, {"a", "\xC3\xBC"}}, 4)),
              "{\"arguments\":{\"a\":\"\xFC\",\"b\":1},\"command\":\"x\",\"service\":[\"dhcp4\"]}");
    // The euro sign is U+20AC, above the Latin-1 limit of U+00FF, so it has no single byte and the
    // whole request is refused.
    const auto theEuro = outcome([] { control::encodeRequest(json{{"a", "\xE2\x82\xAC"}}); });
    EXPECT_EQ(theEuro, std::make_pair(2049, std::string("Configuration contains one or more invalid characters.")));
    // A lone 0xFF is not valid UTF-8. It must end in the same code as a character without a
    // Latin-1 form, not in the JSON library's own exception.
    EXPECT_EQ(outcome([] { control::encodeRequest(json{{"a", "\xFF"}}); }).first, 2049);
    // Replies are Latin-1: 0xFC becomes two bytes, 0x85 is dropped.
    EXPECT_EQ(control::decodeReply("{\"t\":\"a\xFC\x85z\"}", "control agent").at("t"), "a\xC3\xBCz");
    EXPECT_EQ(outcome([] { control::decodeReply("<html>", "control agent"); }).first, 1793);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the text
    // starts this way. What follows the opening quote is left open. The second argument of
    // decodeReply supplies the channel's name in the message.
    EXPECT_EQ(outcome([] { control::decodeReply("", "control channel"); }).second.rfind(
                  "Error parsing response from Kea control channel: \"", 0),
              0u);
}

TEST(rkKeaControl, ResultCodes) {
    // The code and text are what outcome() returns. The two flags say which exception class must
    // arrive, which the code alone cannot show because both classes share 5376 with the plain
    // failure.
    struct Case {
        json reply;
        int code;
        std::string text;
        bool forward = false;
        bool expression = false;
    };
    const std::string kForward = "forwarding socket is not configured for the server type dhcp6";
    // Results 2 and 3 have codes of their own, while 1, 4 and -1 share 5376. A missing text gives
    // an empty message, and braces or "$s" come out unchanged, so the server's text must not be
    // used as a format string. The forwarding match depends on case: the same words with a capital
    // F give the plain error. For true and 0.0 the reply counts as malformed, since "result" has
    // to be a JSON integer.
    const Case kCases[] = {
        {{{"result", 0}}, -1, ""},
        {{{"result", 2}, {"text", "'x' command not supported."}}, 771, "'x' command not supported."},
        {{{"result", 3}, {"text", "0 IPv4 lease(s) found."}}, 5379, "0 IPv4 lease(s) found."},
        {{{"result", 4}, {"text", "four"}}, 5376, "four"},
        {{{"result", -1}, {"text", "minus"}}, 5376, "minus"},
        {{{"result", 1}}, 5376, ""},
        {{{"result", 1}, {"text", "{} and {0} $s"}}, 5376, "{} and {0} $s"},
        {{{"result", 1}, {"text", kForward}}, 5376, kForward, true},
        {{{"result", 1}, {"text", "Forwarding socket is not configured"}}, 5376, "Forwarding socket is not configured"},
        {{{"result", 1}, {"text", "unable to forward command to the dhcp4 service: No such file or directory"}},
         5376, "unable to forward command to the dhcp4 service: No such file or directory", true},
        {{{"result", 1}, {"text", "expression: member('ALL') at (<wire>:1.1)"}}, 5376,
         "Invalid classification expression: member('ALL')", false, true},
        {{{"result", 1}, {"text", "expression"}}, 5376, "Invalid classification expression: ", false, true},
        {{{"result", true}}, 65535, "Received malformed Kea Control Channel response."},
        {{{"result", 0.0}}, 65535, "Received malformed Kea Control Channel response."},
        {{{"text", "no result"}}, 65535, "Received malformed Kea Control Channel response."},
        {json::array(), 65535, "Received malformed Kea Control Channel response."},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.reply.dump());
        bool theForward = false;
        bool theExpression = false;
        // The inner try only notes the class of the exception. A bare throw passes on the same
        // object, so outcome() still reads its code and text.
        const auto theOutcome = outcome([&] {
            try {
                // The form of the reply is checked before its code is interpreted, so
                // raiseOnResultCode is reached only with an element that passed.
                control::checkResultElement(theCase.reply);
                control::raiseOnResultCode(theCase.reply);
            } catch (const control::ex::UnableToForward&) {
                theForward = true;
                throw;
            } catch (const control::ex::InvalidKeaClassificationExpression&) {
                theExpression = true;
                throw;
            }
        });
        EXPECT_EQ(theOutcome.first, theCase.code);
        EXPECT_EQ(theOutcome.second, theCase.text);
        EXPECT_EQ(theForward, theCase.forward);
        EXPECT_EQ(theExpression, theCase.expression);
    }
    // A "text" that is no string is the library's type error.
    EXPECT_THROW(control::raiseOnResultCode(json{{"result", 1}, {"text", 5}}), json::type_error);

    // The agent's array: one element only.
    qvtest::LogCapture theLog;
    // No element, two elements and an object outside an array are all refused with the same text,
    // even where each element by itself reports success.
    for (const json& theBad : {json::array(), json::array({{{"result", 0}}, {{"result", 0}}}), json{{"result", 0}}})
        EXPECT_EQ(outcome([&] { control::agentReplyArguments(theBad); }),
                  std::make_pair(65535, std::string("Received malformed Kea Control Agent response.")));
    // The thrown text is general; the reason for the refusal is found only in the log.
    EXPECT_EQ(theLog->severityOf("Kea Control Agent response was not an array with a single Dhcp4 element."), qvLevelToSeverity(0));
    // A successful reply without "arguments" yields an empty object instead of null. An
    // "arguments" member that is present is handed back as it is, even when it is an empty array.
    EXPECT_EQ(control::agentReplyArguments(json::array({{{"result", 0}}})), json::object());
    EXPECT_EQ(control::agentReplyArguments(json::array({{{"result", 0}, {"arguments", json::array()}}})), json::array());
}

TEST(rkKeaControl, ExpressionTextsAndAssertion) {
    qvtest::LogCapture theLog;
    // The prefix "expression: " is 12 characters long, and what follows it is the result.
    EXPECT_EQ(control::ex::InvalidKeaClassificationExpression::shortened("expression: a == 'b'"), "a == 'b'");
    // This has to stand before the next two calls, because a text without the exact prefix logs
    // the assertion and the capture keeps what it has seen.
    EXPECT_FALSE(theLog->contains("errorMsg.starts_with"));
    // A text shorter than the prefix gives an empty string instead of reading past its end.
    EXPECT_EQ(control::ex::InvalidKeaClassificationExpression::shortened("short"), "");
    // The cut goes by length, not by content: "expressions " is also 12 characters, so "are bad
    // here" remains. The mismatch shows only as an assertion in the log.
    EXPECT_EQ(control::ex::InvalidKeaClassificationExpression::shortened("expressions are bad here"), "are bad here");
    // The log may hold the asserted condition with its quotes escaped or plain, and either form is
    // accepted.
    EXPECT_TRUE(theLog->contains("errorMsg.starts_with(\\\"expression: \\\")") ||
                theLog->contains("errorMsg.starts_with(\"expression: \")"))
        << theLog->all();
}

TEST(rkKeaControl, EncodingChecksAndModifyingCommands) {
    // The umlaut and the sharp s lie within Latin-1, so they pass. The euro sign below does not.
    EXPECT_NO_THROW(control::checkKeaEncoding("Grüße"));
    // The second argument names the action and puts "Unable to ... because" before the reason.
    // Without it the message begins with the quoted value.
    EXPECT_EQ(outcome([] { control::checkKeaEncoding("5€", "create DHCP scope"); }),
              std::make_pair(2049, std::string("Unable to create DHCP scope because \"5€\" contains characters not "
                                               "supported by the Kea DHCP server.")));
    EXPECT_EQ(outcome([] { control::checkKeaEncoding("5€"); }),
              std::make_pair(2049, std::string("\"5€\" contains characters not supported by the Kea DHCP server.")));
    // The ending of the name decides, hyphen included. Nothing has to stand before the hyphen, so
    // "-set" alone counts as modifying.
    for (const char* theName : {"config-set", "lease4-add", "class-del", "subnet4-update", "config-reload",
                                "leases-reclaim", "-set", "-reclaim"})
        EXPECT_TRUE(control::isModifyingKeaCommand(theName)) << theName;
    // "set" and "update" lack the hyphen, and the empty name and "-se" are shorter than the ending
    // "-set", so the comparison must cope with names shorter than what it looks for.
    for (const char* theName : {"config-get", "subnet4-list", "set", "update", "lease4-get-all", "", "-se"})
        EXPECT_FALSE(control::isModifyingKeaCommand(theName)) << theName;
    // The colon between user and password stays even when the password is empty: the encoded text
    // is "u:", which gives dTo=.
    EXPECT_EQ(control::basicAuthorization("u", ""), "Basic dTo=");
    EXPECT_EQ(control::basicAuthorization("kea", "s3cret"), "Basic a2VhOnMzY3JldA==");
}

}  // namespace
