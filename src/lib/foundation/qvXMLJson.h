#pragma once
// XML trees to JSON text and back, and the escaping of JSON string bodies. Partners that speak
// JSON (the Generic delegate's scripts, JSON-valued provider properties) meet code that builds
// and reads XML here.

#include <cstdint>
#include <string>

class TiXmlNode;
class TiXmlElement;

namespace qvXMLUtil {

// Value type codes of the "type" attribute.
inline constexpr int kXMLTypeNull = 0;
inline constexpr int kXMLTypeInt = 1;
inline constexpr int kXMLTypeUInt = 2;
inline constexpr int kXMLTypeReal = 3;
inline constexpr int kXMLTypeString = 4;
inline constexpr int kXMLTypeBoolean = 5;
inline constexpr int kXMLTypeArray = 6;
inline constexpr int kXMLTypeObject = 7;
inline constexpr int kXMLTypeUnknown = 8;

// "null" … "unknown"; "unknown" for any code above 8.
const char* typeName(int inCode);
// The code of a type name (ASCII case ignored), kXMLTypeUnknown for any other text.
int typeFromName(const char* inName);
// The code of the element's "type" attribute; kXMLTypeUnknown without one.
int typeOf(const TiXmlElement* inElement);

// Appends the JSON value of the element (not its name). The "type" attribute chooses the value's
// form; without one the tree's shape does (children named alike make an array). A typed number
// whose text is not a JSON number is written as a string. inIndent below 0 is compact output,
// 0 or more the indentation level of the element. Nothing for a null element.
void xmlToJson(const TiXmlElement* inElement, std::string& ioOut, std::int32_t inIndent);
// Appends the node as JSON in the attribute convention: "@name" members for attributes, "#text"
// and "#cdata" for texts, arrays for siblings of one name.
void toJson(const TiXmlNode& inNode, std::string& ioOut, bool inNoAttributes);
// Parses a JSON object and appends the elements it describes under the target. With
// inWrapArrays an array becomes an element holding "item" elements, otherwise sibling elements
// of the member's name; with inTyped every element gets a "type" attribute. On any syntax
// error the target is cleared and false is returned.
bool jsonToXml(const char* inJson, TiXmlNode* ioTarget, bool inWrapArrays, bool inTyped);

// The body of a JSON string literal: '"' and '\' escaped, control characters as \b \t \n \f \r
// or \u00xx; every other byte copied.
std::string& escapeJson(std::string& ioText);
std::string escapeJson(const char* inText);
// Decodes the escapes of a JSON string body in place. A surrogate pair becomes one code point,
// a lone surrogate U+FFFD; a "\u" without four hex digits loses only its backslash.
void unescapeJson(std::string& ioText);

}  // namespace qvXMLUtil
