#pragma once
// The one way an XML text from a file or a peer becomes a TinyXML document. TinyXML recurses once
// per level of nesting while it parses, prints and frees a document, so a text of a few hundred
// thousand nested elements would overflow the stack; the text's nesting is measured first and a
// text nested deeper than kMaxXMLDepth is refused before TinyXML sees it.

#include <cstddef>
#include <string_view>

#include <tinyxml.h>

namespace qvXMLUtil {

// As deep as a JSON document may nest.
inline constexpr std::size_t kMaxXMLDepth = 1000;

// How deep the elements of the text nest as TinyXML reads it (with its own leniencies, up to where
// it would stop at an error), counted up to inLimit + 1. The text ends at its first NUL.
std::size_t nestingDepth(std::string_view inText, TiXmlEncoding inEncoding, std::size_t inLimit);

// How deep the elements of a built document (or subtree) nest below it, walked without recursion.
std::size_t elementDepth(const TiXmlNode& inRoot);

// Parses the text into the document; false when the text nests deeper than kMaxXMLDepth (the
// document then holds TinyXML's general error and nothing else) or TinyXML reports an error.
bool parseDocument(std::string_view inText, TiXmlDocument& outDocument,
                   TiXmlEncoding inEncoding = TIXML_DEFAULT_ENCODING);

}  // namespace qvXMLUtil
