#pragma once
// A page of a web service's listing read one element at a time. A page of a large zone holds
// tens of thousands of record sets; parsed whole it costs many times the text, so its array is
// parsed element by element and each is given back before the next is read.

#include <json/json.h>

#include <cstddef>
#include <functional>

namespace ty::ws {

// Reads the text as qv::json::parse() does, but never holds the array under the root object's
// member inMember whole: inRoot gets the root with that array empty, then inElement each of its
// elements in order. Where the root is no object or the member no array (or a form this reader
// does not split, such as an empty element), inRoot gets the whole root and inElement nothing.
// A text that parse() refuses is refused with parse()'s error, ahead of any exception of the
// callbacks, which is thrown once the rest of the text has been read; after it the callbacks
// are not called again.
void parseListing(const char* inText, std::size_t inLength, const char* inMember,
                  const std::function<void(Json::Value&)>& inRoot,
                  const std::function<void(const Json::Value&)>& inElement);

}  // namespace ty::ws
