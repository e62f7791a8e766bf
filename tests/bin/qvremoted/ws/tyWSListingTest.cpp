// A page of a listing read one element at a time reads as the whole page reads: the same root
// and elements, or the same refusal; and what a callback throws comes after the page is judged.

#include "ws/tyWSListing.h"

#include "foundation/qvJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The result of reading a page, in a form that lets both ways of reading be compared: the value,
// or the code and text of the refusal. Only listed sets split.
struct Outcome {
    Json::Value value;
    int code = 0;
    std::string text;
    // True when elements really came one at a time. Without it, a reader that always fell back to
    // the whole page would pass every comparison.
    bool split = false;
};

Outcome whole(const std::string& inText) {
    Outcome theOutcome;
    try {
        qv::json::parse(inText, theOutcome.value);
    } catch (const qvException& e) {
        // The value is reset to null, so anything parsed before the error does not take part in
        // the comparison.
        theOutcome = {Json::Value(), e.getCode(), e.what()};
    }
    return theOutcome;
}

// Keeps the root and the elements apart while reading and joins them afterwards, so the result
// does not depend on which callback runs first. A refusal discards whatever was already handed
// over.
Outcome listed(const std::string& inText) {
    Outcome theOutcome;
    Json::Value theElements(Json::arrayValue);
    try {
        ty::ws::parseListing(
            inText.data(), inText.size(), "sets", [&](Json::Value& ioRoot) { theOutcome.value = ioRoot; },
            [&](const Json::Value& inElement) { theElements.append(inElement); });
    } catch (const qvException& e) {
        return {Json::Value(), e.getCode(), e.what()};
    }
    // The root holds an empty array where the elements came one by one.
    const Json::Value& theRoot = theOutcome.value;
    // Also true for a page whose list really is empty, which is why split asks for at least one
    // element too.
    const bool theEmptied =
        theRoot.isObject() && theRoot.isMember("sets") && theRoot["sets"] == Json::Value(Json::arrayValue);
    theOutcome.split = theEmptied && !theElements.empty();
    if (theEmptied) theOutcome.value["sets"] = theElements;
    return theOutcome;
}

TEST(tyWSListing, ReadsAsTheWholePageReads) {
    // 300 nested levels are still accepted, but not element by element; 1000 are refused both
    // ways.
    const std::string theDeep = "{\"sets\":[" + std::string(300, '[') + std::string(300, ']') + "]}";
    const std::string theTooDeep = "{\"sets\":[" + std::string(1000, '[') + std::string(1000, ']') + "]}";
    struct Case {
        std::string text;
        bool split;
    } const kCases[] = {
        {R"({"sets":[{"a":1},{"b":[1,2]}],"metadata":{"page":1}})", true},
        {R"({"m":{"x":"]},[","y":'}'},"sets":[ "s]\"", 'q,]', 1.5e3, -0, true, null, [[]], {} ] })", true},
        {"\n{\t\"sets\" :\r\n[ {\"x\" : \"y\"} ,\n2 ]\n}\n", true},
        {R"({"sets":[]})", false},
        {R"({"sets":[1,,2]})", false},
        {R"({"sets":[1,2,]})", false},
        {R"({"sets":[,]})", false},
        {R"({"sets":{"a":1}})", false},
        {R"([{"sets":[1]}])", false},
        {R"({"set\u0073":[1]})", false},
        {R"({'sets':[1]})", false},
        {theDeep, false},
        // refused
        {theTooDeep, false},
        {R"({"sets":[1,2],"sets":[3]})", false},
        {R"({"sets":[1],"m":1,"m":2})", false},
        {R"({"sets":[{"a":1,"a":2}]})", false},
        {R"({"sets":[1,2]} x)", false},
        {R"({"sets":[1,tru]})", false},
        {R"({"sets":[1,2])", false},
        {R"({"sets":[1,"open]})", false},
        {R"({"sets":[1 /*c*/,2]})", false},
        {R"({"sets":[1]2]})", false},
        {R"({"sets":[1}]})", false},
        {"", false},
    };
    for (const Case& theCase : kCases) {
        const Outcome theWhole = whole(theCase.text);
        const Outcome theListed = listed(theCase.text);
        // Only the first 80 characters are shown on failure, as the nested cases run to hundreds
        // of characters or more.
        EXPECT_EQ(theListed.code, theWhole.code) << theCase.text.substr(0, 80);
        EXPECT_EQ(theListed.text, theWhole.text) << theCase.text.substr(0, 80);
        EXPECT_EQ(theListed.value, theWhole.value) << theCase.text.substr(0, 80);
        EXPECT_EQ(theListed.split, theCase.split) << theCase.text.substr(0, 80);
    }
}

TEST(tyWSListing, ACallbackFailureComesAfterThePageIsJudged) {
    // The elements seen go to the caller's vector, so they can still be checked after an exception
    // has ended the read.
    const auto run = [](const std::string& inText, std::vector<int>& outSeen) -> int {
        try {
            ty::ws::parseListing(inText.data(), inText.size(), "sets", [](Json::Value&) {},
                                 [&](const Json::Value& inElement) {
                                     outSeen.push_back(inElement.asInt());
                                     if (inElement.asInt() == 2) throw qvException(261, "refused");
                                 });
        } catch (const qvException& e) {
            return e.getCode();
        }
        return 0;
    };
    std::vector<int> theSeen;
    // The page is sound, so the callback's own error comes through, and elements 3 and 4 are not
    // handed over after the throw at 2.
    EXPECT_EQ(run(R"({"sets":[1,2,3,4]})", theSeen), 261);
    EXPECT_EQ(theSeen, (std::vector<int>{1, 2}));
    theSeen.clear();
    // The page breaks off at x, after the element the callback would refuse. The page's error,
    // 1793, wins over the callback's 261.
    EXPECT_EQ(run(R"({"sets":[1,2,3,x]})", theSeen), 1793);
    theSeen.clear();
    // The second "sets" makes the page invalid only after a complete list, yet no element may have
    // reached the callback.
    EXPECT_EQ(run(R"({"sets":[1,2,3],"sets":[]})", theSeen), 1793);
    EXPECT_TRUE(theSeen.empty());
}

}  // namespace
