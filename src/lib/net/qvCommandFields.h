#pragma once
// What the daemons' commands share between the request and the reply: the request's fields by
// their types, the output of an operation that hands it back through an argument, and lists in
// replies.
//
// A command names the types of its fields in wire order and gets the values, each read in its
// net form. Numbers, flags and texts go through the reader's own reads, records through their
// readers (operator>>), lists as a 32-bit count and that many elements, and optional parts as a
// presence byte followed by the part when the byte is not 0.

#include "foundation/qvDateTime.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvProperties.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

inline void qvReadField(qvNetReader& inReader, std::uint32_t& outValue) { outValue = inReader.readUInt32(); }
inline void qvReadField(qvNetReader& inReader, std::uint8_t& outValue) { outValue = inReader.readUInt8(); }
inline void qvReadField(qvNetReader& inReader, bool& outValue) { outValue = inReader.readBool(); }
inline void qvReadField(qvNetReader& inReader, std::string& outValue) { outValue = inReader.readString(); }
inline void qvReadField(qvNetReader& inReader, qvIPv6& outValue) { outValue = inReader.readIPAddress(); }
inline void qvReadField(qvNetReader& inReader, qvDateTime& outValue) { outValue = inReader.readDateTime(); }
inline void qvReadField(qvNetReader& inReader, qvProperties& outValue) { inReader.readProperties(outValue); }
inline void qvReadField(qvNetReader& inReader, nlohmann::json& outValue) { inReader.readJson(outValue); }
// A range travels as its first and its last address.
inline void qvReadField(qvNetReader& inReader, qvIPRange& outRange) {
    outRange.first = inReader.readIPAddress();
    outRange.last = inReader.readIPAddress();
}

template <typename Record>
void qvReadField(qvNetReader& inReader, Record& outRecord) {
    inReader >> outRecord;
}

template <typename Record>
void qvReadField(qvNetReader& inReader, std::optional<Record>& outRecord) {
    if (inReader.readUInt8() != 0) qvReadField(inReader, outRecord.emplace());
}

// The fewest bytes an element of a list in a request takes: the count is checked against the
// bytes that remain before anything is made for it. The element types of other lists give
// theirs where they are declared.
template <typename Element>
constexpr std::uint32_t qvSmallestElement = 0;
template <>
inline constexpr std::uint32_t qvSmallestElement<qvIPv6> = 16;
// Its terminating NUL.
template <>
inline constexpr std::uint32_t qvSmallestElement<std::string> = 1;

template <typename Element>
void qvReadField(qvNetReader& inReader, std::vector<Element>& outList) {
    static_assert(qvSmallestElement<Element> > 0, "requests carry no list of this element");
    for (std::uint32_t n = inReader.readCount(qvSmallestElement<Element>); n > 0; --n) {
        Element theElement;
        qvReadField(inReader, theElement);
        outList.push_back(std::move(theElement));
    }
}

template <typename... Fields>
std::tuple<Fields...> qvReadFields(qvNetReader& inReader) {
    std::tuple<Fields...> theFields;
    // A fold over the comma reads left to right, in the order the fields travel.
    std::apply([&](Fields&... outFields) { (qvReadField(inReader, outFields), ...); }, theFields);
    return theFields;
}

// Marks the argument through which an operation hands back its output.
struct qvOutput {};
inline constexpr qvOutput qvOut{};

namespace qv::detail {

template <typename Result, typename Argument>
decltype(auto) outputOr(Result& ioResult, Argument&& inArgument) {
    if constexpr (std::is_same_v<std::remove_cvref_t<Argument>, qvOutput>)
        return (ioResult);
    else
        return std::forward<Argument>(inArgument);
}

}  // namespace qv::detail

// Calls inOperation on inObject with the arguments, qvOut standing for the output, which starts
// at its type's default; returns that output.
template <typename Result, typename Object, typename Operation, typename... Arguments>
Result qvCallForOutput(Object& inObject, Operation inOperation, Arguments&&... inArguments) {
    Result theResult = Result();
    std::invoke(inOperation, inObject, qv::detail::outputOr(theResult, std::forward<Arguments>(inArguments))...);
    return theResult;
}

// A list in a reply: a 32-bit count, then each element in its net form (a text as a text).
template <typename Container>
void qvWriteList(qvNetWriter& ioWriter, const Container& inItems) {
    ioWriter.writeUInt32(static_cast<std::uint32_t>(inItems.size()));
    for (const auto& theItem : inItems) {
        if constexpr (std::is_convertible_v<decltype(theItem), const std::string&>)
            ioWriter.writeString(theItem);
        else
            ioWriter << theItem;
    }
}
