#pragma once
// Helpers for the XML texts the daemons read and write: printing TinyXML trees with our own
// escaping, typed element readers with defaults, limits and nil markers, child and path lookups,
// and the decoding of character references. The JSON conversions of the same family are in
// "foundation/qvXMLJson.h".
//
// An element's text is the value of its first child when that child is a text node.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TiXmlNode;
class TiXmlElement;
class TiXmlText;

namespace qvXMLUtil {

// ---- Printing and escaping ------------------------------------------------------------------
// Appends the node and its subtree as XML text. With inReplaceControlChars the bytes 0x01-0x1F
// other than TAB, LF and CR print as "?"; with inNoAttributes attributes are left out; with
// inIndent every element starts on a new line indented by two blanks per level.
void print(const TiXmlNode& inNode, std::string& ioOut, bool inReplaceControlChars, bool inNoAttributes,
           bool inIndent);
std::string toString(const TiXmlNode& inNode, bool inReplaceControlChars, bool inNoAttributes, bool inIndent);

// Character data and attribute values: & < > " ' become entity references, the backslash and
// the bytes 0x01-0x1F hexadecimal references ("&#x%02X;"); a well-formed hexadecimal reference
// already in the text ("&#x", 1 to 6 hex digits, ";") passes through; bytes 0x80-0xFF are copied.
void encodeText(std::string_view inText, std::string& ioOut, bool inReplaceControlChars);
std::string encodeText(std::string_view inText, bool inReplaceControlChars);
// A CDATA section holding the text; a "]]>" inside it is split over two sections so that the
// value cannot end the section early.
void appendCData(std::string_view inText, std::string& ioOut);

// ---- Element readers ------------------------------------------------------------------------
// A maxLength of 0 means no limit; a longer text throws qv::ex::Exception<293>
// "'<name>' has exceeded the maximum length".
void checkMaxLength(const TiXmlElement* inElement, std::size_t inLength, std::size_t inMaxLength);
[[noreturn]] void throwMaximumLengthExceeded(const char* inName);

// False (out unchanged) for a null element, one without children, or whose first child is not
// a text node.
bool getText(const TiXmlElement* inElement, std::string& outText, std::size_t inMaxLength);
std::string getText(const TiXmlElement* inElement, std::size_t inMaxLength);
std::string getString(const TiXmlElement* inElement, const char* inDefault, std::size_t inMaxLength);
// The text node of a present, non-nil element; qv::ex::Exception<2049> "Element <name> is
// invalid" otherwise.
const TiXmlText* getRequiredText(const TiXmlElement* inElement, const char* inName);
// The default for a null element, true for an empty one, "1"/"0" and t/true/f/false (any case);
// anything else throws qv::ex::Exception<2049> "Invalid XML in element <name>".
bool getBool(const TiXmlElement* inElement, bool inDefault);
// The first child element of that name read with getBool (default false); empty when missing.
std::optional<bool> getOptionalBool(const TiXmlNode* inNode, const char* inChildName);

bool getInt32(const TiXmlElement* inElement, std::int32_t& outValue);
std::int32_t getInt32(const TiXmlElement* inElement, const std::int32_t& inDefault);
std::uint8_t getUInt8(const TiXmlElement* inElement, std::uint8_t inDefault);
std::uint16_t getUInt16(const TiXmlElement* inElement, std::uint16_t inDefault);
bool getUInt32(const TiXmlElement* inElement, std::uint32_t& outValue);
std::uint32_t getInt(const TiXmlElement* inElement, std::uint32_t inDefault);
bool getUInt64(const TiXmlElement* inElement, std::uint64_t& outValue);
std::uint64_t getUInt64(const TiXmlElement* inElement, const std::uint64_t& inDefault);

// The text of the first child node whose value is the name; qvException 288 "Element <name>
// cannot be found" when there is none.
std::string getChildText(const TiXmlNode* inNode, const char* inChildName);
std::optional<std::string> findChildText(const TiXmlNode* inNode, const char* inChildName, std::size_t inMaxLength);
// The text of findElement(node, path), or the default.
std::string getPathText(const TiXmlNode* inNode, const std::string& inPath, const char* inDefault);
// The texts of the items of the first child element named inListName: each child of the list
// must be named inItemName (case ignored). qvException 2049 for a missing list or a foreign item.
void readTextList(const TiXmlNode* inNode, const char* inListName, const char* inItemName,
                  std::vector<std::string>& ioOut, std::size_t inMaxLength);
std::vector<std::string> getTextList(const TiXmlNode* inNode, const char* inListName, const char* inItemName,
                                     std::size_t inMaxLength);

// ---- Attributes and structure -----------------------------------------------------------------
const char* getAttribute(const TiXmlElement* inElement, const char* inName, const char* inDefault);
bool getAttribute(const TiXmlElement* inElement, const char* inName, std::string& outValue);
std::string getDecodedAttribute(const TiXmlElement* inElement, const char* inName);
bool getAttributeUInt32(const TiXmlElement* inElement, const char* inName, std::uint32_t& outValue);
std::uint32_t getAttributeUInt32(const TiXmlElement* inElement, const char* inName, const std::uint32_t& inDefault);
// True for a null element and for "xsi:nil" or "i:nil" equal to "true" (case ignored).
bool isNil(const TiXmlElement* inElement);
std::vector<const TiXmlElement*> getChildElements(const TiXmlNode* inNode, const char* inName);
// Follows the "/"-separated names from an element, first matching child at each step.
const TiXmlElement* findElement(const TiXmlNode* inNode, const std::string& inPath);
TiXmlElement* addTextElement(TiXmlNode* inParent, const char* inName, const char* inText);
TiXmlText* setText(TiXmlNode* inNode, const char* inText);

// The choice table: element names to the element chosen (filled in by selectOneOf).
using ChoiceTable = std::map<std::string, const TiXmlElement*>;
// The one non-nil child element whose name is a key of the table; qv::ex::Exception<2049> when
// none or more than one is there.
const TiXmlElement* selectOneOf(const TiXmlElement* inParent, ChoiceTable& ioChoices);
std::string joinNames(const ChoiceTable& inChoices);

// Replaces the references "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#" decimal ";" and
// "&#x" hex ";" by their characters. With inEncoding 1 a numeric reference is written as UTF-8,
// with any other value as the low byte of its code. An '&' that begins no well-formed reference
// (a code above U+10FFFF included) is copied as it is. Never fails.
std::string decodeEntities(std::string_view inText, int inEncoding);

}  // namespace qvXMLUtil
