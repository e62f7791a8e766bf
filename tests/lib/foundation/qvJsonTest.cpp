/*
 * Checks the JSON helpers over two libraries: JsonCpp values for parsing, writing, integers,
 * string lists, path copies and ranges, and nlohmann values for booleans and unsigned numbers. The
 * tests share no state and start their outputs with marker values, because the helpers differ in
 * what a failed call leaves behind. Failures come back as false, as a fallback value or as an
 * exception, depending on the helper, and the tests fix which it is.
 */
#include "foundation/qvJson.h"
#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(qvJson, ReaderTable) {
    // The nesting limit lies somewhere between 200 and 1500 levels. A reader that calls itself for
    // each level needs such a limit, or deep text could use up the stack.
    const std::string theDeep = std::string(1500, '[') + std::string(1500, ']');
    const std::string theShallow = std::string(200, '[') + std::string(200, ']');
    // The reader is loose about quotes and omitted array elements but strict about comments, text
    // after the value, non-string keys and repeated keys. A key may occur again in an inner
    // object, as "a" does in the accepted row.
    const struct {
        std::string text;
        bool accepted;
    } theCases[] = {
        {"42", true},
        {"  \"bare\"\n", true},
        {"'single'", true},
        {"{'key': 'value'}", true},
        {"[1,,2]", true},
        {"{\"a\":1,\"b\":{\"a\":2}}", true},
        {theShallow, true},
        {"", false},
        {"   ", false},
        {"// comment\n1", false},
        {"[1] /* trailing */", false},
        {"1 2", false},
        {"{} {}", false},
        {"{\"a\":1,\"a\":2}", false},
        {"{1:2}", false},
        {"[NaN]", false},
        {"{\"a\":", false},
        {theDeep, false},
    };
    for (const auto& theCase : theCases) {
        // Keeps failure messages short; the deepest case is 3000 characters long.
        const std::string theShown = theCase.text.substr(0, 40);
        Json::Value theValue;
        if (theCase.accepted) {
            EXPECT_NO_THROW(qv::json::parse(theCase.text, theValue)) << theShown;
            continue;
        }
        try {
            qv::json::parse(theCase.text, theValue);
            ADD_FAILURE() << "accepted: " << theShown;
        } catch (const qv::ex::JsonParseError& theError) {
            EXPECT_EQ(theError.getCode(), 1793) << theShown;
            // rfind with position 0 tests whether the text starts with the prefix.
            EXPECT_EQ(std::string(theError.what()).rfind("Unable to parse JSON data: ", 0), 0u) << theError.what();
            // The prefix alone has 27 characters, so a length above 30 means that at least four
            // characters of detail follow.
            EXPECT_GT(std::string(theError.what()).size(), 30u) << "the reader's report is missing";
        }
    }
}

TEST(qvJson, ReadsLooseFormsAsValues) {
    EXPECT_EQ(qv::json::fromText("42").asInt(), 42);
    EXPECT_EQ(qv::json::fromText("{'k': 'v'}")["k"].asString(), "v");
    const Json::Value theArray = qv::json::fromText("[1,,2]");
    // The omitted element becomes null and keeps its place, so the 2 stays at index 2.
    ASSERT_EQ(theArray.size(), 3u);
    EXPECT_TRUE(theArray[1].isNull());
    EXPECT_EQ(theArray[2].asInt(), 2);
    EXPECT_THROW(qv::json::fromText(""), qv::ex::JsonParseError);
}

TEST(qvJson, WritesCompactOrTabIndented) {
    const Json::Value theValue = qv::json::fromText(R"({"a":[1,2],"b":{"c":"x"}})");
    // JsonCpp keeps object members sorted by name, so the output order is fixed and whole texts
    // can be compared.
    EXPECT_EQ(qv::json::toText(theValue, false), R"({"a":[1,2],"b":{"c":"x"}})");
    const std::string theIndented = qv::json::toText(theValue, true);
    // "c" lies two levels deep, hence two tabs. The indented form also puts spaces round the
    // colon.
    EXPECT_NE(theIndented.find("\n\t\t\"c\" : \"x\""), std::string::npos) << theIndented;
    EXPECT_EQ(qv::json::fromText(theIndented), theValue);
}

TEST(qvJson, UnsignedIntegerForms) {
    // The upper bound is exact: 4294967295 fits 32 bits and the next number does not. 7.0 counts
    // as an integer because it has no fraction, while a quoted number and true are not converted.
    const struct {
        const char* text;
        bool isUInt;
        std::uint32_t value;
    } theCases[] = {
        {"4294967295", true, 4294967295u}, {"7.0", true, 7}, {"0", true, 0},       {"4294967296", false, 0},
        {"-1", false, 0},                  {"2.5", false, 0}, {"\"7\"", false, 0}, {"true", false, 0},
    };
    for (const auto& theCase : theCases) {
        const Json::Value theValue = qv::json::fromText(theCase.text);
        std::uint32_t theOut = 99;
        // The three forms differ in how they fail: this one returns false and leaves the 99 alone,
        // the one with a default returns it, and the one with the value alone throws.
        EXPECT_EQ(qv::json::getUInt(theValue, theOut), theCase.isUInt) << theCase.text;
        EXPECT_EQ(theOut, theCase.isUInt ? theCase.value : 99u) << theCase.text;
        EXPECT_EQ(qv::json::getUInt(theValue, 5u), theCase.isUInt ? theCase.value : 5u) << theCase.text;
        if (theCase.isUInt) {
            EXPECT_EQ(qv::json::getUInt(theValue), theCase.value);
        } else {
            try {
                qv::json::getUInt(theValue);
                ADD_FAILURE() << theCase.text;
            } catch (const std::invalid_argument& theError) {
                EXPECT_STREQ(theError.what(), "Unable to convert a Json value to integer.");
            }
        }
    }
}

TEST(qvJson, StringListsAndJoining) {
    std::vector<std::string> theList{"stale"};
    EXPECT_TRUE(qv::json::getStringList(qv::json::fromText(R"(["a", 2, true, null])"), theList));
    // Scalars are turned into text and null into an empty string. The old "stale" entry is gone,
    // so the list is replaced and not extended.
    EXPECT_EQ(theList, (std::vector<std::string>{"a", "2", "true", ""}));
    EXPECT_FALSE(qv::json::getStringList(qv::json::fromText(R"(["a", {"b":1}, "c"])"), theList));
    // Reading stops at the object, which has no text form. The list then holds the elements before
    // it, so a caller must check the result before using the list.
    EXPECT_EQ(theList, std::vector<std::string>{"a"});
    EXPECT_FALSE(qv::json::getStringList(qv::json::fromText(R"({"a":"b"})"), theList));
    // A value that is not an array also clears the list.
    EXPECT_TRUE(theList.empty());
    EXPECT_TRUE(qv::json::getStringList(qv::json::fromText("[]"), theList));
    EXPECT_TRUE(theList.empty());

    std::string theText = "unchanged";
    EXPECT_FALSE(qv::json::getJoined(qv::json::fromText("[[1]]"), ", ", theText));
    // Unlike the list form, the joined form writes its output only on success.
    EXPECT_EQ(theText, "unchanged");
    EXPECT_TRUE(qv::json::getJoined(qv::json::fromText(R"(["x","y","z"])"), ", ", theText));
    EXPECT_EQ(theText, "x, y, z");
    EXPECT_TRUE(qv::json::getJoined(qv::json::fromText("[]"), ",", theText));
    EXPECT_EQ(theText, "");

    Json::Value theTarget(42);
    qv::json::assignString(theTarget, "text");
    // The assignment replaces the number and with it the type of the value.
    EXPECT_EQ(theTarget, Json::Value("text"));
}

TEST(qvJson, CopyPath) {
    const Json::Value theSource = qv::json::fromText(R"({"a":{"b":{"c":1,"d":2}},"top":"t"})");
    Json::Value theTarget = qv::json::fromText(R"({"a":{"b":{"d":9,"e":3}},"old":1})");
    // A copy taken before the refused calls, to prove that none of them changes the target, not
    // even by adding empty objects along the path.
    const Json::Value theOriginal = theTarget;

    // A path must begin with a slash; the same path with one succeeds below.
    EXPECT_FALSE(qv::json::copyPath(&theTarget, &theSource, "a/b/c"));
    EXPECT_FALSE(qv::json::copyPath(&theTarget, &theSource, ""));
    EXPECT_FALSE(qv::json::copyPath(nullptr, &theSource, "/top"));
    EXPECT_FALSE(qv::json::copyPath(&theTarget, nullptr, "/top"));
    EXPECT_FALSE(qv::json::copyPath(&theTarget, &theSource, "/a/x/c"));
    // Neither side has this member, so there is nothing to copy or remove and the result is false.
    // Removing a member that only the target has counts as success, as with "/a/b/e" below.
    EXPECT_FALSE(qv::json::copyPath(&theTarget, &theSource, "/nowhere"));
    EXPECT_EQ(theTarget, theOriginal);

    EXPECT_TRUE(qv::json::copyPath(&theTarget, &theSource, "/a/b/c"));  // added
    EXPECT_TRUE(qv::json::copyPath(&theTarget, &theSource, "/a/b/d"));  // replaced
    EXPECT_TRUE(qv::json::copyPath(&theTarget, &theSource, "/a/b/e"));  // removed: the source lacks it
    EXPECT_TRUE(qv::json::copyPath(&theTarget, &theSource, "/top"));
    EXPECT_TRUE(qv::json::copyPath(&theTarget, &theSource, "/old"));
    // Five single steps have made the target equal to the source. Each changed just the named
    // member and left its neighbours alone.
    EXPECT_EQ(theTarget, qv::json::fromText(R"({"a":{"b":{"c":1,"d":2}},"top":"t"})"));

    // A member cannot be put into a scalar.
    Json::Value theScalar = qv::json::fromText(R"({"a":5})");
    EXPECT_FALSE(qv::json::copyPath(&theScalar, &theSource, "/a/b"));
    EXPECT_EQ(theScalar, qv::json::fromText(R"({"a":5})"));
}

TEST(qvJson, GetBoolOnNlohmannObjects) {
    const nlohmann::json theObject = nlohmann::json::parse(
        R"({"b":true,"yes":"yes","no":"NO","one":"1","maybe":"maybe","int":1,"real":1.0,"null":null,"arr":[]})");
    EXPECT_TRUE(qv::json::getBool(theObject, "b", false));
    EXPECT_TRUE(qv::json::getBool(theObject, "yes", false));
    EXPECT_FALSE(qv::json::getBool(theObject, "no", true));
    EXPECT_TRUE(qv::json::getBool(theObject, "one", false));
    // A text that is neither true nor false throws instead of falling back to the default, so a
    // misspelt setting does not go unnoticed.
    EXPECT_THROW(qv::json::getBool(theObject, "maybe", false), std::invalid_argument);
    try {
        qv::json::getBool(theObject, "int", false);
        ADD_FAILURE() << "an integer member was read as a boolean";
    } catch (const nlohmann::json::type_error& theError) {
        // 302 is nlohmann's number for a value of the wrong type.
        EXPECT_EQ(theError.id, 302);
    }
    // Asking with both defaults shows that 1.0 is not read as true but that the default comes
    // back.
    EXPECT_TRUE(qv::json::getBool(theObject, "real", true));
    EXPECT_FALSE(qv::json::getBool(theObject, "real", false));
    EXPECT_TRUE(qv::json::getBool(theObject, "null", true));
    EXPECT_TRUE(qv::json::getBool(theObject, "arr", true));
    EXPECT_TRUE(qv::json::getBool(theObject, "missing", true));
    // A value that is not an object also yields the default, where memberUInt32 throws.
    EXPECT_FALSE(qv::json::getBool(nlohmann::json::array({true}), "b", false));
}

// Numbers from the network: what the type holds is read, anything else is the library's error,
// never a wrapped or undefined conversion.
TEST(qvJson, UnsignedNumbersOfNlohmannValues) {
    // Fractions are cut towards zero before the range counts: 3600.5 gives 3600 and -0.5 gives 0,
    // while -1.0 is out of range. The parser stores 18446744073709551616, 2 to the 64th, as a
    // floating-point number, and it must be refused and not wrap to 0.
    const struct {
        const char* itsText;
        std::int64_t its32;  // -1: out of range, -2: type error
        std::int64_t its64;
    } kCases[] = {
        {"0", 0, 0},
        {"4294967295", 4294967295, 4294967295},
        {"4294967296", -1, 4294967296},
        {"-1", -1, -1},
        {"3600.0", 3600, 3600},
        {"3600.5", 3600, 3600},
        {"-0.5", 0, 0},
        {"-1.0", -1, -1},
        {"4.001e+24", -1, -1},
        {"-0.0", 0, 0},
        {"18446744073709551616", -1, -1},
        {"true", -2, -2},
        {"\"7\"", -2, -2},
        {"null", -2, -2},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.itsText);
        const nlohmann::json theValue = nlohmann::json::parse(theCase.itsText);
        // The reader comes in as a parameter so that one check serves both widths, whose return
        // types differ.
        const auto check = [&](auto inRead, std::int64_t inWanted) {
            if (inWanted >= 0) {
                EXPECT_EQ(static_cast<std::int64_t>(inRead(theValue)), inWanted);
            } else if (inWanted == -1) {
                EXPECT_THROW(inRead(theValue), nlohmann::json::out_of_range);
            } else {
                EXPECT_THROW(inRead(theValue), nlohmann::json::type_error);
            }
        };
        check(qv::json::toUInt32, theCase.its32);
        check(qv::json::toUInt64, theCase.its64);
    }
    // The largest 64-bit value does not fit the signed column of the table, so it is checked
    // separately.
    EXPECT_EQ(qv::json::toUInt64(nlohmann::json::parse("18446744073709551615")), 18446744073709551615u);
    const nlohmann::json theObject = nlohmann::json::parse(R"({"a": 5, "b": -5})");
    EXPECT_EQ(qv::json::memberUInt32(theObject, "a", 9), 5u);
    EXPECT_EQ(qv::json::memberUInt32(theObject, "missing", 9), 9u);
    // The default covers a missing member only. One that is present but out of range throws, so a
    // bad number is not replaced silently.
    EXPECT_THROW(qv::json::memberUInt32(theObject, "b", 9), nlohmann::json::out_of_range);
    EXPECT_THROW(qv::json::memberUInt32(nlohmann::json::array(), "a", 9), nlohmann::json::type_error);
}

}  // namespace

TEST(qvJsonAssignRange, WritesTheRangeTextAndRefusesAnInvalidOne) {
    Json::Value theTarget("kept");
    qvIPRange theRange{qvIPv6("10.0.0.0"), qvIPv6("10.0.0.255")};
    qv::json::assignRange(theTarget, theRange);
    // The ends form one block, so the stored text is the short form with a prefix length and not
    // the two addresses.
    EXPECT_EQ(theTarget.asString(), theRange.toString());
    Json::Value theOther("kept");
    EXPECT_THROW(qv::json::assignRange(theOther, qvIPRange{qvIPv6("10.0.0.9"), qvIPv6("10.0.0.1")}), qvException);
    // The range is checked before the target is touched. toString by itself would still print
    // these reversed ends.
    EXPECT_EQ(theOther.asString(), "kept");
}
