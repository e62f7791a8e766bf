/*
 * Handles JSON through two libraries: jsoncpp values for parsing, writing, list reading and path
 * copying, nlohmann values for tolerant boolean and checked unsigned reads. Parsing runs through
 * one shared reader factory, and a failed parse leaves as a single exception type. The jsoncpp
 * readers signal a wrong kind of value mostly by a false result or a default. The nlohmann number
 * readers share one range-checking template and throw instead.
 */
#include "foundation/qvJson.h"

#include "foundation/qvStringSplit.h"
#include "foundation/qvStringUtils.h"

#include <json/writer.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

qvFastJsonReaderFactory::qvFastJsonReaderFactory() {
    // Strict mode writes its own value for the three keys below too, so the loosening has to come
    // after it.
    Json::CharReaderBuilder::strictMode(&itsBuilder.settings_);
    itsBuilder.settings_["strictRoot"] = false;
    itsBuilder.settings_["allowDroppedNullPlaceholders"] = true;
    itsBuilder.settings_["allowSingleQuotes"] = true;
}

qvFastJsonReaderFactory::~qvFastJsonReaderFactory() = default;

Json::CharReader* qvFastJsonReaderFactory::newCharReader() const { return itsBuilder.newCharReader(); }

namespace qv::ex {

JsonParseError::JsonParseError(const std::string& inReport)
    : qvException(1793, "Unable to parse JSON data: $e", 'e', inReport) {}

}  // namespace qv::ex

namespace qv::json {

void parse(const std::string& inText, Json::Value& outValue) {
    // Built once, on the first call, and only read afterwards; each call gets a reader of its own,
    // owned by the unique_ptr.
    static const qvFastJsonReaderFactory kFactory;
    const std::unique_ptr<Json::CharReader> theReader(kFactory.newCharReader());
    std::string theReport;
    bool theParsed = false;
    try {
        theParsed = theReader->parse(inText.data(), inText.data() + inText.size(), &outValue, &theReport);
    } catch (const std::exception& theError) {
        // The reader throws instead of reporting when nesting passes its depth limit; that is
        // bad input like any other.
        theReport = theError.what();
        theParsed = false;
    }
    // The reader writes straight into outValue, so after this throw it may hold part of the
    // document.
    if (!theParsed) throw qv::ex::JsonParseError(theReport);
}

Json::Value fromText(const std::string& inText) {
    Json::Value theValue;
    parse(inText, theValue);
    return theValue;
}

std::string toText(const Json::Value& inValue, bool inIndented) {
    Json::StreamWriterBuilder theBuilder;
    // An empty indentation also drops the line breaks; otherwise the builder's default, a tab,
    // stays.
    if (!inIndented) theBuilder["indentation"] = "";
    return Json::writeString(theBuilder, inValue);
}

void assignString(Json::Value& outTarget, const std::string& inText) { outTarget = Json::Value(inText); }

void assignRange(Json::Value& outTarget, const qvIPRange& inRange) {
    if (!inRange.valid()) throw qvException(qvErr_internal, "Invalid range.");
    outTarget = Json::Value(inRange.toString());
}

bool getUInt(const Json::Value& inValue, std::uint32_t& outValue) {
    // On false outValue keeps what it held.
    if (!inValue.isUInt()) return false;
    outValue = inValue.asUInt();
    return true;
}

std::uint32_t getUInt(const Json::Value& inValue, const std::uint32_t& inDefault) {
    // This has to be a non-const variable: a const one would select this same overload below and
    // recurse without end.
    std::uint32_t theValue = inDefault;
    return getUInt(inValue, theValue) ? theValue : inDefault;
}

std::uint32_t getUInt(const Json::Value& inValue) {
    std::uint32_t theValue = 0;
    if (!getUInt(inValue, theValue)) throw std::invalid_argument("Unable to convert a Json value to integer.");
    return theValue;
}

bool getStringList(const Json::Value& inValue, std::vector<std::string>& outList) {
    outList.clear();
    if (!inValue.isArray()) return false;
    for (const Json::Value& theElement : inValue) {
        if (theElement.isArray() || theElement.isObject()) return false;
        // Scalars become text here: null gives an empty string, true gives "true".
        outList.push_back(theElement.asString());
    }
    return true;
}

bool getJoined(const Json::Value& inValue, const std::string& inSeparator, std::string& outText) {
    std::vector<std::string> theList;
    if (!getStringList(inValue, theList)) return false;
    outText = qvStringUtils::strVectorToStr(theList, std::string_view(inSeparator));
    return true;
}

bool copyPath(Json::Value* inTarget, const Json::Value* inSource, const std::string& inPath) {
    const std::vector<std::string> theParts = qvStringUtils::splitString(inPath, '/');
    // "/a/b" splits into "", "a" and "b"; "a/b" is refused because its first part is not empty.
    if (theParts.size() < 2 || !theParts.front().empty() || inTarget == nullptr || inSource == nullptr) return false;
    Json::Value* theTarget = inTarget;
    const Json::Value* theSource = inSource;
    // Walks every name but the last. Membership is checked before indexing because operator[] on a
    // non-const value would create the missing member in the target.
    for (std::size_t i = 1; i + 1 < theParts.size(); ++i) {
        if (!theTarget->isObject() || !theSource->isObject() || !theTarget->isMember(theParts[i]) ||
            !theSource->isMember(theParts[i]))
            return false;
        theTarget = &(*theTarget)[theParts[i]];
        theSource = &(*theSource)[theParts[i]];
    }
    const std::string& theName = theParts.back();
    // A source parent that is no object counts as lacking the member, so the target's member is
    // then removed. A member that is present with the value null is copied as null.
    const bool theSourceHas = theSource->isObject() && theSource->isMember(theName);
    const bool theTargetHas = theTarget->isObject() && theTarget->isMember(theName);
    if (theSourceHas) {
        // A scalar or array target cannot take a member; writing one would abort in the library.
        if (!theTarget->isObject() && !theTarget->isNull()) return false;
        (*theTarget)[theName] = (*theSource)[theName];
        // A null target has become an object through the write above.
        return true;
    }
    if (!theTargetHas) return false;
    theTarget->removeMember(theName);
    return true;
}

bool getBool(const nlohmann::json& inObject, const std::string& inKey, bool inDefault) {
    if (!inObject.is_object()) return inDefault;
    const auto theMember = inObject.find(inKey);
    if (theMember == inObject.end()) return inDefault;
    if (theMember->is_boolean()) return theMember->get<bool>();
    if (theMember->is_string()) return qvStringUtils::strToBool(theMember->get_ref<const std::string&>());
    if (theMember->is_number_integer()) return theMember->get<bool>();
    // Null, real, array and object members end up here.
    return inDefault;
}

namespace {

template <typename T>
T toUnsigned(const nlohmann::json& inValue) {
    constexpr std::uint64_t kMax = std::numeric_limits<T>::max();
    // Must be tested before is_number_integer, which is also true for unsigned values: read as
    // signed, 2^63 and above would come out negative.
    if (inValue.is_number_unsigned()) {
        const std::uint64_t theValue = inValue.get<std::uint64_t>();
        if (theValue <= kMax) return static_cast<T>(theValue);
    } else if (inValue.is_number_integer()) {
        const std::int64_t theValue = inValue.get<std::int64_t>();
        // The sign is tested before the cast, which would turn -1 into 2^64 - 1.
        if (theValue >= 0 && static_cast<std::uint64_t>(theValue) <= kMax) return static_cast<T>(theValue);
    } else if (inValue.is_number_float()) {
        // Taken without its fraction, as a plain get does. 2^digits is exact as a double; NaN
        // fails every comparison.
        const double theValue = inValue.get<double>();
        // For 32 bits the bound is 4294967296, so 4294967295.9 gives 4294967295 and 4294967296.0
        // is refused; -0.5 gives 0. The bound is exclusive because the 64-bit maximum would itself
        // round up to 2^64 as a double.
        if (theValue > -1 && theValue < std::ldexp(1.0, std::numeric_limits<T>::digits)) return static_cast<T>(theValue);
    } else {
        throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + inValue.type_name(),
                                                 &inValue);
    }
    // Reached by every number that failed its range test above.
    throw nlohmann::json::out_of_range::create(406, "number out of range: " + inValue.dump(), &inValue);
}

}  // namespace

std::uint32_t toUInt32(const nlohmann::json& inValue) { return toUnsigned<std::uint32_t>(inValue); }

std::uint64_t toUInt64(const nlohmann::json& inValue) { return toUnsigned<std::uint64_t>(inValue); }

std::uint32_t memberUInt32(const nlohmann::json& inObject, const char* inKey, std::uint32_t inDefault) {
    if (!inObject.is_object()) return inObject.value(inKey, inDefault);  // the library's own type error
    const auto theMember = inObject.find(inKey);
    // Only a missing member gives the default; one that is present but null or text throws the
    // type error.
    return theMember == inObject.end() ? inDefault : toUInt32(*theMember);
}

}  // namespace qv::json
