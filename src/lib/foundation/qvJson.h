#pragma once
// The one way JSON text is read and written: every JSON command, record-set document and cloud
// reply goes through these, so they all accept the same dialect and fail with the same error.

#include "foundation/qvException.h"

#include <cstdint>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>
#include <nlohmann/json_fwd.hpp>

#include "foundation/qvIPv6.h"

// Strict jsoncpp reading, loosened where our peers need it: any value may be the root, an empty
// array element or object value reads as null, and single-quoted strings are accepted.
class qvFastJsonReaderFactory : public Json::CharReader::Factory {
public:
    qvFastJsonReaderFactory();
    ~qvFastJsonReaderFactory() override;
    Json::CharReader* newCharReader() const override;

private:
    Json::CharReaderBuilder itsBuilder;
};

namespace qv::ex {

// 1793 "Unable to parse JSON data: $e", $e the reader's report.
class JsonParseError : public qvException {
public:
    explicit JsonParseError(const std::string& inReport);
};

}  // namespace qv::ex

namespace qv::json {

// Parses the whole text into outValue; qv::ex::JsonParseError when it is not one JSON value.
void parse(const std::string& inText, Json::Value& outValue);
Json::Value fromText(const std::string& inText);
// Tab-indented, or compact on one line.
std::string toText(const Json::Value& inValue, bool inIndented);

void assignString(Json::Value& outTarget, const std::string& inText);
// The range's text; qvException 261 "Invalid range." (target untouched) for an invalid range.
void assignRange(Json::Value& outTarget, const qvIPRange& inRange);

// An integer from 0 to 4294967295, or a real without fraction in that range. The flag form takes
// a non-const lvalue, the default form anything else.
bool getUInt(const Json::Value& inValue, std::uint32_t& outValue);
std::uint32_t getUInt(const Json::Value& inValue, const std::uint32_t& inDefault);
// std::invalid_argument "Unable to convert a Json value to integer." when it is none.
std::uint32_t getUInt(const Json::Value& inValue);

// The texts of an array of scalars; false for a non-array or at the first array or object
// element (the texts before it stay in outList).
bool getStringList(const Json::Value& inValue, std::vector<std::string>& outList);
bool getJoined(const Json::Value& inValue, const std::string& inSeparator, std::string& outText);

// Copies the member at a "/a/b/c" path from source to target, or removes it from the target when
// the source lacks it. False for a malformed path, a missing intermediate member, or when
// neither side has the member.
bool copyPath(Json::Value* inTarget, const Json::Value* inSource, const std::string& inPath);

// A boolean member, a yes/no word or number in a string member, or the default when the member
// is missing or of another kind. A string that is no boolean throws std::invalid_argument; an
// integer member throws the library's type error.
bool getBool(const nlohmann::json& inObject, const std::string& inKey, bool inDefault);

// An integer that the type holds, or a real whose whole part it holds, without its fraction.
// Anything else throws the library's own errors: its type error for what is no number, its
// out-of-range error for a number the type does not hold, where a plain get would wrap -1 or
// leave a real such as 4e24 to a conversion without a defined result.
std::uint32_t toUInt32(const nlohmann::json& inValue);
std::uint64_t toUInt64(const nlohmann::json& inValue);
// A member so read, or the default when the object lacks it (as the library's value() does).
std::uint32_t memberUInt32(const nlohmann::json& inObject, const char* inKey, std::uint32_t inDefault);

}  // namespace qv::json
