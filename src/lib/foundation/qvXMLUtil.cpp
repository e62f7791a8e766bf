/*
 * Escapes and unescapes XML text, prints TinyXML trees as text and reads typed values out of
 * elements and attributes. The text readers meet in textNode, so an element's text is its first
 * child or nothing, and the number readers convert that text through qvStringUtils. Printing sends
 * a tree through a visitor that passes names, values and texts to encodeText and CDATA to
 * appendCData. Absence, bad content and excess length are told apart by convention: readers with a
 * default or a bool result report absence quietly, while broken structure and texts over a limit
 * throw. Returned node pointers stay owned by the tree.
 */
#include "foundation/qvXMLUtil.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>
#include <tinyxml.h>

namespace {

struct NamedEntity {
    std::string_view name;  // between '&' and ';'
    char character;
};

// A name counts only when a ';' follows it directly, so the order of the entries does not affect
// which one matches.
constexpr NamedEntity kNamedEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
};

// The last Unicode code point; numericReference rejects anything above it, which also keeps its
// arithmetic within 32 bits.
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

// Gives -1 for a character that is no digit in the base. Letters count only in base 16, so "&#1F;"
// stops at the 'F' and is not taken as a reference.
int digitValue(char inChar, int inBase) {
    if (inChar >= '0' && inChar <= '9') return inChar - '0';
    if (inBase == 16) {
        if (inChar >= 'a' && inChar <= 'f') return inChar - 'a' + 10;
        if (inChar >= 'A' && inChar <= 'F') return inChar - 'A' + 10;
    }
    return -1;
}

// Picks the sequence length by the size of the code and fills it with six bits per continuation
// byte: 0xE9 becomes C3 A9, 0x20AC becomes E2 82 AC. The code must not exceed kMaxCodePoint, or
// the lead byte of the four-byte form would be wrong; numericReference sees to that.
void appendUtf8(std::string& ioText, std::uint32_t inCode) {
    if (inCode < 0x80) {
        ioText += static_cast<char>(inCode);
    } else if (inCode < 0x800) {
        ioText += static_cast<char>(0xC0 | (inCode >> 6));
        ioText += static_cast<char>(0x80 | (inCode & 0x3F));
    } else if (inCode < 0x10000) {
        ioText += static_cast<char>(0xE0 | (inCode >> 12));
        ioText += static_cast<char>(0x80 | ((inCode >> 6) & 0x3F));
        ioText += static_cast<char>(0x80 | (inCode & 0x3F));
    } else {
        ioText += static_cast<char>(0xF0 | (inCode >> 18));
        ioText += static_cast<char>(0x80 | ((inCode >> 12) & 0x3F));
        ioText += static_cast<char>(0x80 | ((inCode >> 6) & 0x3F));
        ioText += static_cast<char>(0x80 | (inCode & 0x3F));
    }
}

// The length of the numeric reference at inText[0] == '&', or 0 when there is none; its code
// goes to outCode.
std::size_t numericReference(std::string_view inText, std::uint32_t& outCode) {
    // The shortest reference, "&#1;", has four characters. The size test comes first, so the fixed
    // positions read here and just below exist.
    if (inText.size() < 4 || inText[1] != '#') return 0;
    std::size_t i = 2;
    int theBase = 10;
    // Only a lowercase 'x' marks hexadecimal; "&#X41;" finds no decimal digit and is refused.
    if (inText[i] == 'x') {
        theBase = 16;
        ++i;
    }
    const std::size_t theFirstDigit = i;
    std::uint32_t theCode = 0;
    for (; i < inText.size(); ++i) {
        const int theDigit = digitValue(inText[i], theBase);
        if (theDigit < 0) break;
        theCode = theCode * static_cast<std::uint32_t>(theBase) + static_cast<std::uint32_t>(theDigit);
        // Tested after every digit rather than at the end: a code within the limit times 16 plus
        // 15 still fits 32 bits, so a long run of digits cannot wrap around to a small valid code.
        if (theCode > kMaxCodePoint) return 0;
    }
    // Needs at least one digit and a closing ';'. On this and the other failures outCode keeps its
    // old value.
    if (i == theFirstDigit || i >= inText.size() || inText[i] != ';') return 0;
    outCode = theCode;
    return i + 1;
}

}  // namespace

// Goes through the text once from '&' to '&', copying what lies between. Decoded characters are
// not looked at again, so "&amp;lt;" yields "&lt;" and not "<". Named entities are tried first,
// then numeric references, and an '&' that begins neither is kept as it stands.
std::string qvXMLUtil::decodeEntities(std::string_view inText, int inEncoding) {
    std::string theResult;
    // Enough for the whole result: the shortest reference takes four characters and the longest
    // character it can yield takes four bytes.
    theResult.reserve(inText.size());
    std::size_t i = 0;
    while (i < inText.size()) {
        const std::size_t theAmp = inText.find('&', i);
        if (theAmp == std::string_view::npos) {
            theResult.append(inText.substr(i));
            break;
        }
        theResult.append(inText.substr(i, theAmp - i));
        const std::string_view theRest = inText.substr(theAmp);
        std::size_t theLength = 0;
        for (const NamedEntity& e : kNamedEntities) {
            // The size test guarantees that the position of the ';' exists before it is read. For
            // "&amp;" the name has 3 characters, the ';' sits at index 4, and the length consumed
            // is 5.
            if (theRest.size() > e.name.size() + 1 && theRest.substr(1, e.name.size()) == e.name &&
                theRest[e.name.size() + 1] == ';') {
                theResult += e.character;
                theLength = e.name.size() + 2;
                break;
            }
        }
        if (theLength == 0) {
            std::uint32_t theCode = 0;
            theLength = numericReference(theRest, theCode);
            if (theLength != 0) {
                // Encoding 1 writes UTF-8, any other value a single byte made of the low eight
                // bits: "&#xE9;" gives C3 A9 in the first case and E9 in the second.
                if (inEncoding == 1)
                    appendUtf8(theResult, theCode);
                else
                    theResult += static_cast<char>(theCode & 0xFF);
            }
        }
        // No reference was found: the '&' goes out literally and one character is consumed, which
        // also keeps the loop moving forward.
        if (theLength == 0) {
            theResult += '&';
            theLength = 1;
        }
        i = theAmp + theLength;
    }
    return theResult;
}

// ---- Printing and escaping --------------------------------------------------------------------

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes two digits even for small values, a tab as "&#x09;". hexReferenceLength accepts this
// form, so text escaped here passes through a second encodeText with these references unchanged.
void appendHexReference(std::string& ioOut, unsigned char inByte) {
    ioOut += "&#x";
    ioOut += kHexDigits[inByte >> 4];
    ioOut += kHexDigits[inByte & 0x0F];
    ioOut += ';';
}

// The length of a well-formed hexadecimal reference at inText[inPos] == '&', or 0. Only such a
// reference passes unescaped: anything looser would let a value smuggle markup through.
std::size_t hexReferenceLength(std::string_view inText, std::size_t inPos) {
    // "&#xA;" is the shortest form, hence 5. inPos must lie inside the text, otherwise the
    // unsigned subtraction would wrap.
    if (inText.size() - inPos < 5 || inText[inPos + 1] != '#' || inText[inPos + 2] != 'x') return 0;
    std::size_t i = inPos + 3;
    // The scan below takes up to seven digits, one more than is allowed, so that a seventh digit
    // is noticed. "&#x1000000;" is therefore refused and its '&' gets escaped, while "&#x10FFFF;"
    // passes.
    const std::size_t theFirstDigit = i;
    while (i < inText.size() && i - theFirstDigit < 7 && qvStringUtils::isHexDigit(inText[i])) ++i;
    const std::size_t theDigits = i - theFirstDigit;
    if (theDigits == 0 || theDigits > 6 || i >= inText.size() || inText[i] != ';') return 0;
    return i + 1 - inPos;
}

bool hasChildElement(const TiXmlNode& inNode) { return inNode.FirstChildElement() != nullptr; }

}  // namespace

// Appends the text in runs: characters that need no escape are only counted, and a run is copied
// when a special character or the end comes. Besides the five XML characters, the backslash and
// control characters are escaped; NUL and bytes from 0x80 up are copied. inText must not point
// into ioOut, whose buffer may move while it grows.
void qvXMLUtil::encodeText(std::string_view inText, std::string& ioOut, bool inReplaceControlChars) {
    ioOut.reserve(ioOut.size() + inText.size());
    std::size_t theRunStart = 0;
    for (std::size_t i = 0; i < inText.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(inText[i]);
        const char* theEntity = nullptr;
        switch (c) {
        case '&': theEntity = "&amp;"; break;
        case '<': theEntity = "&lt;"; break;
        case '>': theEntity = "&gt;"; break;
        case '"': theEntity = "&quot;"; break;
        case '\'': theEntity = "&apos;"; break;
        default:
            // A continue here leaves the character in the current run. Backslashes and the control
            // characters 0x01 to 0x1F fall through to be written as references or as '?'.
            if (c != '\\' && (c == 0 || c >= 0x20)) continue;
        }
        ioOut.append(inText.substr(theRunStart, i - theRunStart));
        theRunStart = i + 1;
        if (c == '&') {
            const std::size_t theRef = hexReferenceLength(inText, i);
            if (theRef != 0) {
                ioOut.append(inText.substr(i, theRef));
                // Moves to the ';' of the reference, and the loop's increment then steps past it.
                // In "a&#x1F;b" the '&' is at 1 and the length is 6, so i becomes 6 and the next
                // run starts at 7 with the 'b'.
                i += theRef - 1;
                theRunStart = i + 1;
                continue;
            }
        }
        // Replacement with '?' spares the backslash, tab, line feed and carriage return, which are
        // written as hexadecimal references with either setting.
        if (theEntity != nullptr)
            ioOut += theEntity;
        else if (inReplaceControlChars && c != '\\' && c != '\t' && c != '\n' && c != '\r')
            ioOut += '?';
        else
            appendHexReference(ioOut, c);
    }
    ioOut.append(inText.substr(theRunStart));
}

std::string qvXMLUtil::encodeText(std::string_view inText, bool inReplaceControlChars) {
    std::string theResult;
    encodeText(inText, theResult, inReplaceControlChars);
    return theResult;
}

// CDATA has no escape for its own end marker, so a text holding "]]>" is spread over two sections:
// "a]]>b" becomes "<![CDATA[a]]]]><![CDATA[>b]]>". A reader that joins the sections gets the same
// text back.
void qvXMLUtil::appendCData(std::string_view inText, std::string& ioOut) {
    ioOut += "<![CDATA[";
    std::size_t thePos = 0;
    // The search resumes at the '>' of the marker just found, two characters on, so that '>' is
    // still copied, as the first character of the next section.
    for (std::size_t theEnd; (theEnd = inText.find("]]>", thePos)) != std::string_view::npos; thePos = theEnd + 2) {
        // "]]" closes this section, the ">" opens the next one.
        ioOut.append(inText.substr(thePos, theEnd + 2 - thePos));
        ioOut += "]]><![CDATA[";
    }
    ioOut.append(inText.substr(thePos));
    ioOut += "]]>";
}

namespace qvXMLUtil {

// Prints a tree as XML text with our escaping rule (not the library's encoder).
class simpleXmlPrinter : public TiXmlVisitor {
public:
    // Holds a reference to the caller's string and appends to it, so the string must outlive the
    // printer.
    simpleXmlPrinter(std::string& ioOutput, bool inReplaceControlChars, bool inNoAttributes, bool inIndent)
        : itsOutput(ioOutput), itsReplaceControlChars(inReplaceControlChars), itsNoAttributes(inNoAttributes),
          itsIndent(inIndent) {}

    bool VisitEnter(const TiXmlDocument&) override { return true; }
    bool VisitExit(const TiXmlDocument&) override { return true; }

    // TinyXML calls this before the children and VisitExit after them, and the depth goes up here
    // and down there. The depth must change even for an empty element, since VisitExit is called
    // for it too.
    bool VisitEnter(const TiXmlElement& inElement, const TiXmlAttribute* inFirstAttribute) override {
        // With indentation the root gets a line break as well, so indented output of an element
        // starts with '\n'.
        if (itsIndent && itsDepth >= 0) newLine();
        itsOutput += '<';
        itsOutput += inElement.Value();
        if (!itsNoAttributes) {
            for (const TiXmlAttribute* a = inFirstAttribute; a != nullptr; a = a->Next()) {
                itsOutput += ' ';
                encodeText(a->Name(), itsOutput, itsReplaceControlChars);
                itsOutput += "=\"";
                encodeText(a->Value(), itsOutput, itsReplaceControlChars);
                itsOutput += '"';
            }
        }
        // An element without children is complete at this point; VisitExit makes the same test and
        // writes no end tag for it.
        itsOutput += inElement.FirstChild() != nullptr ? ">" : " />";
        ++itsDepth;
        return true;
    }

    bool VisitExit(const TiXmlElement& inElement) override {
        // Lowered before the line break, so that the end tag lines up with its start tag.
        --itsDepth;
        if (inElement.FirstChild() == nullptr) return true;
        // The end tag gets its own line only when there is a child element. An element holding
        // just text stays on one line, so no white space is added to its value.
        if (itsIndent && hasChildElement(inElement) && itsDepth >= 0) newLine();
        itsOutput += "</";
        itsOutput += inElement.Value();
        itsOutput += '>';
        return true;
    }

    // Parts that are empty are left out, and each written part brings a trailing blank, giving for
    // example <?xml version="1.0" ?>.
    bool Visit(const TiXmlDeclaration& inDeclaration) override {
        itsOutput += "<?xml ";
        appendPseudoAttribute("version", inDeclaration.Version());
        appendPseudoAttribute("encoding", inDeclaration.Encoding());
        appendPseudoAttribute("standalone", inDeclaration.Standalone());
        itsOutput += "?>";
        return true;
    }

    bool Visit(const TiXmlText& inText) override {
        if (inText.CDATA())
            appendCData(inText.Value(), itsOutput);
        else
            encodeText(inText.Value(), itsOutput, itsReplaceControlChars);
        return true;
    }

    // Written without escaping, because references are not decoded inside a comment and an escaped
    // character would read back as different text.
    bool Visit(const TiXmlComment& inComment) override {
        itsOutput += "<!--";
        itsOutput += inComment.Value();
        itsOutput += "-->";
        return true;
    }

    // TinyXML keeps such a node, a DOCTYPE for instance, as the raw text between '<' and '>', so
    // putting the brackets back restores it.
    bool Visit(const TiXmlUnknown& inUnknown) override {
        itsOutput += '<';
        itsOutput += inUnknown.Value();
        itsOutput += '>';
        return true;
    }

private:
    // Two blanks per level. The depth must not be negative, as the cast would turn it into a huge
    // count; both callers test this first.
    void newLine() {
        itsOutput += '\n';
        itsOutput.append(static_cast<std::size_t>(itsDepth) * 2, ' ');
    }
    void appendPseudoAttribute(const char* inName, const char* inValue) {
        if (inValue == nullptr || *inValue == '\0') return;
        itsOutput += inName;
        itsOutput += "=\"";
        itsOutput += inValue;
        itsOutput += "\" ";
    }

    std::string& itsOutput;
    bool itsReplaceControlChars;
    bool itsNoAttributes;
    bool itsIndent;
    std::int32_t itsDepth = 0;
};

}  // namespace qvXMLUtil

// Appends to ioOut and keeps what it already holds. Any node can be the start, and a document
// prints its declaration along with its elements.
void qvXMLUtil::print(const TiXmlNode& inNode, std::string& ioOut, bool inReplaceControlChars, bool inNoAttributes,
                      bool inIndent) {
    simpleXmlPrinter thePrinter(ioOut, inReplaceControlChars, inNoAttributes, inIndent);
    inNode.Accept(&thePrinter);
}

std::string qvXMLUtil::toString(const TiXmlNode& inNode, bool inReplaceControlChars, bool inNoAttributes,
                                bool inIndent) {
    std::string theResult;
    print(inNode, theResult, inReplaceControlChars, inNoAttributes, inIndent);
    return theResult;
}

// ---- Element readers ----------------------------------------------------------------------------

namespace {

// Looks at the first child only. A CDATA section counts as text, but a comment or element in first
// place means there is no text, even if some follows.
const TiXmlText* textNode(const TiXmlNode* inNode) {
    if (inNode == nullptr) return nullptr;
    const TiXmlNode* theChild = inNode->FirstChild();
    return theChild != nullptr ? theChild->ToText() : nullptr;
}

const char* elementText(const TiXmlElement* inElement) {
    const TiXmlText* theText = textNode(inElement);
    return theText != nullptr ? theText->Value() : nullptr;
}

const char* nodeName(const TiXmlNode* inNode) { return inNode != nullptr ? inNode->Value() : ""; }

// Marked noreturn so that getBool can end with it without returning a value.
[[noreturn]] void throwInvalidElement(const char* inName) {
    throw qv::ex::Exception<2049>(fmt::format("Invalid XML in element <{}>", inName));
}

bool attributeIsTrue(const TiXmlElement& inElement, const char* inName) {
    const char* theValue = inElement.Attribute(inName);
    return theValue != nullptr && qvStringUtils::equalString(theValue, "true", false);
}

// Compares the attribute names literally with these two prefixes; namespace declarations are not
// consulted.
bool isNilElement(const TiXmlElement& inElement) {
    return attributeIsTrue(inElement, "xsi:nil") || attributeIsTrue(inElement, "i:nil");
}

}  // namespace

void qvXMLUtil::throwMaximumLengthExceeded(const char* inName) {
    throw qv::ex::Exception<293>(fmt::format("'{}' has exceeded the maximum length", inName));
}

// A maximum of 0 means no limit. The length is in bytes, not characters, and a text exactly as
// long as the maximum passes.
void qvXMLUtil::checkMaxLength(const TiXmlElement* inElement, std::size_t inLength, std::size_t inMaxLength) {
    if (inMaxLength != 0 && inLength > inMaxLength) throwMaximumLengthExceeded(nodeName(inElement));
}

// False means there is no text, and outText then keeps its old value. The length is checked before
// the assignment, so a text that is too long throws without touching outText either.
bool qvXMLUtil::getText(const TiXmlElement* inElement, std::string& outText, std::size_t inMaxLength) {
    const TiXmlText* theText = textNode(inElement);
    if (theText == nullptr) return false;
    const std::string& theValue = theText->ValueStr();
    checkMaxLength(inElement, theValue.size(), inMaxLength);
    outText = theValue;
    return true;
}

// A missing text and an empty one both give an empty string here; the overload with the bool
// result tells them apart.
std::string qvXMLUtil::getText(const TiXmlElement* inElement, std::size_t inMaxLength) {
    std::string theResult;
    getText(inElement, theResult, inMaxLength);
    return theResult;
}

// The default stands in for a missing element or text, such as <a/>, and not for a text that is
// too long, which still throws. A null default counts as an empty string.
std::string qvXMLUtil::getString(const TiXmlElement* inElement, const char* inDefault, std::size_t inMaxLength) {
    std::string theResult;
    if (!getText(inElement, theResult, inMaxLength)) theResult = inDefault != nullptr ? inDefault : "";
    return theResult;
}

// A null element, a nil one and one without text all raise the same error. The name comes from the
// caller because there may be no element to take it from.
const TiXmlText* qvXMLUtil::getRequiredText(const TiXmlElement* inElement, const char* inName) {
    const TiXmlText* theText = inElement != nullptr && !isNilElement(*inElement) ? textNode(inElement) : nullptr;
    if (theText == nullptr) throw qv::ex::Exception<2049>(fmt::format("Element {} is invalid", inName));
    return theText;
}

// A missing element gives the default, but a present, empty one such as <a/> means true. Unlike
// the number readers, it throws on content it does not recognise instead of falling back to the
// default.
bool qvXMLUtil::getBool(const TiXmlElement* inElement, bool inDefault) {
    if (inElement == nullptr) return inDefault;
    const TiXmlNode* theChild = inElement->FirstChild();
    if (theChild == nullptr) return true;
    const TiXmlText* theText = theChild->ToText();
    // The text must be the only child: a comment or element beside it is an error and not skipped.
    if (theText == nullptr || theChild->NextSibling() != nullptr) throwInvalidElement(inElement->Value());
    const std::string& theValue = theText->ValueStr();
    if (theValue == "1") return true;
    if (theValue == "0") return false;
    if (qvStringUtils::equalString(theValue, "t", false) || qvStringUtils::equalString(theValue, "true", false))
        return true;
    if (qvStringUtils::equalString(theValue, "f", false) || qvStringUtils::equalString(theValue, "false", false))
        return false;
    throwInvalidElement(inElement->Value());
}

// Separates a missing child (no value) from a present one. The default handed to getBool plays no
// part, since the child is known to exist; an empty child gives true.
std::optional<bool> qvXMLUtil::getOptionalBool(const TiXmlNode* inNode, const char* inChildName) {
    const TiXmlElement* theChild = inNode != nullptr ? inNode->FirstChildElement(inChildName) : nullptr;
    if (theChild == nullptr) return std::nullopt;
    return getBool(theChild, false);
}

namespace {
// Numbers take the element's text without a limit; a missing text converts as "" and fails.
const char* numberText(const TiXmlElement* inElement) {
    const char* theText = elementText(inElement);
    return theText != nullptr ? theText : "";
}
}  // namespace

// Converts into a local first, so outValue changes only on success.
bool qvXMLUtil::getInt32(const TiXmlElement* inElement, std::int32_t& outValue) {
    std::int32_t theValue = 0;
    if (!qvStringUtils::strToInt32(numberText(inElement), theValue)) return false;
    outValue = theValue;
    return true;
}

// Overload resolution picks this one for constants and temporaries, and the one with the bool
// result for a modifiable variable. The local must therefore stay non-const: a const one would
// make the call below come back to this function without end.
std::int32_t qvXMLUtil::getInt32(const TiXmlElement* inElement, const std::int32_t& inDefault) {
    std::int32_t theValue = inDefault;
    return getInt32(inElement, theValue) ? theValue : inDefault;
}

std::uint8_t qvXMLUtil::getUInt8(const TiXmlElement* inElement, std::uint8_t inDefault) {
    std::uint8_t theValue = 0;
    return qvStringUtils::strToUInt8(numberText(inElement), theValue) ? theValue : inDefault;
}

std::uint16_t qvXMLUtil::getUInt16(const TiXmlElement* inElement, std::uint16_t inDefault) {
    std::uint16_t theValue = 0;
    return qvStringUtils::strToUInt16(numberText(inElement), theValue) ? theValue : inDefault;
}

// On a missing or unconvertible text outValue is left as it was, as in getInt32.
bool qvXMLUtil::getUInt32(const TiXmlElement* inElement, std::uint32_t& outValue) {
    std::uint32_t theValue = 0;
    if (!qvStringUtils::strToUInt32(numberText(inElement), theValue)) return false;
    outValue = theValue;
    return true;
}

// Gives the default both when the element or its text is missing and when the text does not
// convert, so a caller that must tell these from a real value needs getUInt32.
std::uint32_t qvXMLUtil::getInt(const TiXmlElement* inElement, std::uint32_t inDefault) {
    std::uint32_t theValue = inDefault;
    return getUInt32(inElement, theValue) ? theValue : inDefault;
}

bool qvXMLUtil::getUInt64(const TiXmlElement* inElement, std::uint64_t& outValue) {
    std::uint64_t theValue = 0;
    if (!qvStringUtils::strToUInt64(numberText(inElement), theValue, 10)) return false;
    outValue = theValue;
    return true;
}

// The local is non-const for the same reason as in the getInt32 overload with a default.
std::uint64_t qvXMLUtil::getUInt64(const TiXmlElement* inElement, const std::uint64_t& inDefault) {
    std::uint64_t theValue = inDefault;
    return getUInt64(inElement, theValue) ? theValue : inDefault;
}

namespace {
// For an element the value is its tag name. The comparison is exact, covers direct children only
// and returns the first match.
const TiXmlNode* childByValue(const TiXmlNode* inNode, const char* inName) {
    if (inNode == nullptr) return nullptr;
    for (const TiXmlNode* c = inNode->FirstChild(); c != nullptr; c = c->NextSibling())
        if (std::strcmp(c->Value(), inName) == 0) return c;
    return nullptr;
}
}  // namespace

// A missing child throws, while a child without text gives an empty string.
std::string qvXMLUtil::getChildText(const TiXmlNode* inNode, const char* inChildName) {
    const TiXmlNode* theChild = childByValue(inNode, inChildName);
    if (theChild == nullptr) throw qvException(288, "Element $s cannot be found", 's', inChildName);
    const TiXmlText* theText = textNode(theChild);
    return theText != nullptr ? theText->ValueStr() : std::string();
}

// No value comes back both when the child is missing and when it has no text. A text over the
// limit throws, naming the child; 0 means no limit.
std::optional<std::string> qvXMLUtil::findChildText(const TiXmlNode* inNode, const char* inChildName,
                                                    std::size_t inMaxLength) {
    const TiXmlNode* theChild = childByValue(inNode, inChildName);
    if (theChild == nullptr) return std::nullopt;
    const TiXmlText* theText = textNode(theChild);
    if (theText == nullptr) return std::nullopt;
    if (inMaxLength != 0 && theText->ValueStr().size() > inMaxLength) throwMaximumLengthExceeded(inChildName);
    return theText->ValueStr();
}

// A path that leads nowhere and an element without text both end in the default, because getString
// accepts the null that findElement returns.
std::string qvXMLUtil::getPathText(const TiXmlNode* inNode, const std::string& inPath, const char* inDefault) {
    return getString(findElement(inNode, inPath), inDefault, 0);
}

// The list element is required, and each child element in it must carry the item name, else an
// exception is thrown. Items read before the failure remain in ioOut. An item without text adds an
// empty string, so positions are kept.
void qvXMLUtil::readTextList(const TiXmlNode* inNode, const char* inListName, const char* inItemName,
                             std::vector<std::string>& ioOut, std::size_t inMaxLength) {
    const TiXmlElement* theList = inNode != nullptr ? inNode->FirstChildElement(inListName) : nullptr;
    if (theList == nullptr)
        throw qvException(2049, "Missing <$y> child of XML element <$x>.", 'y', inListName, 'x', nodeName(inNode));
    for (const TiXmlElement* theItem = theList->FirstChildElement(); theItem != nullptr;
         theItem = theItem->NextSiblingElement()) {
        if (!qvStringUtils::equalString(theItem->Value(), inItemName, false))
            throw qvException(2049, "Unexpected child element <$y> of XML element <$x>.", 'y', theItem->Value(), 'x',
                              inListName);
        ioOut.push_back(getText(theItem, inMaxLength));
    }
}

std::vector<std::string> qvXMLUtil::getTextList(const TiXmlNode* inNode, const char* inListName,
                                                const char* inItemName, std::size_t inMaxLength) {
    std::vector<std::string> theResult;
    // A null node gives an empty list here, whereas readTextList would throw for it; a missing
    // list element under a real node still throws.
    if (inNode != nullptr) readTextList(inNode, inListName, inItemName, theResult, inMaxLength);
    return theResult;
}

// ---- Attributes and structure -----------------------------------------------------------------

const char* qvXMLUtil::getAttribute(const TiXmlElement* inElement, const char* inName, const char* inDefault) {
    const char* theValue = inElement != nullptr ? inElement->Attribute(inName) : nullptr;
    return theValue != nullptr ? theValue : inDefault;
}

// Clears outValue when the attribute is missing, unlike the getText overload with a bool result,
// which leaves its output alone.
bool qvXMLUtil::getAttribute(const TiXmlElement* inElement, const char* inName, std::string& outValue) {
    const char* theValue = getAttribute(inElement, inName, nullptr);
    if (theValue == nullptr) {
        outValue.clear();
        return false;
    }
    outValue = theValue;
    return true;
}

// TinyXML has already decoded a parsed value once, so this undoes a second layer of escaping:
// "&amp;lt;" in the source is "&lt;" in the tree and "<" here. The 1 selects UTF-8 for numeric
// references.
std::string qvXMLUtil::getDecodedAttribute(const TiXmlElement* inElement, const char* inName) {
    const char* theValue = getAttribute(inElement, inName, nullptr);
    return theValue != nullptr ? decodeEntities(theValue, 1) : std::string();
}

bool qvXMLUtil::getAttributeUInt32(const TiXmlElement* inElement, const char* inName, std::uint32_t& outValue) {
    const char* theValue = getAttribute(inElement, inName, nullptr);
    std::uint32_t theNumber = 0;
    if (theValue == nullptr || !qvStringUtils::strToUInt32(theValue, theNumber)) return false;
    outValue = theNumber;
    return true;
}

std::uint32_t qvXMLUtil::getAttributeUInt32(const TiXmlElement* inElement, const char* inName,
                                            const std::uint32_t& inDefault) {
    std::uint32_t theValue = inDefault;
    return getAttributeUInt32(inElement, inName, theValue) ? theValue : inDefault;
}

// A missing element counts as nil, so callers need no null test of their own.
bool qvXMLUtil::isNil(const TiXmlElement* inElement) { return inElement == nullptr || isNilElement(*inElement); }

std::vector<const TiXmlElement*> qvXMLUtil::getChildElements(const TiXmlNode* inNode, const char* inName) {
    std::vector<const TiXmlElement*> theResult;
    if (inNode == nullptr) return theResult;
    for (const TiXmlElement* e = inNode->FirstChildElement(inName); e != nullptr; e = e->NextSiblingElement(inName))
        theResult.push_back(e);
    return theResult;
}

// The first segment names a child of inNode, not inNode itself, and at each level the first child
// of that name is followed without backtracking. inNode must be an element; a document gives null.
const TiXmlElement* qvXMLUtil::findElement(const TiXmlNode* inNode, const std::string& inPath) {
    if (inPath.empty() || inPath[0] == '/') QV_ASSERT_TEXT("!inPath.empty() && inPath[0] != '/'");
    const TiXmlElement* theElement = inNode != nullptr ? inNode->ToElement() : nullptr;
    std::size_t thePos = 0;
    // For "a/b" thePos runs 0, 2, 4 and stops beyond the size of 3. With <= a trailing slash as in
    // "a/" gets one more pass once "a" is found, and its empty segment is caught below.
    while (theElement != nullptr && thePos <= inPath.size()) {
        std::size_t theEnd = inPath.find('/', thePos);
        if (theEnd == std::string::npos) theEnd = inPath.size();
        const std::string theSegment = inPath.substr(thePos, theEnd - thePos);
        if (theSegment.empty()) {
            QV_ASSERT_TEXT("!iter->empty()");
            return nullptr;
        }
        theElement = theElement->FirstChildElement(theSegment.c_str());
        thePos = theEnd + 1;
    }
    return theElement;
}

// The parent takes ownership of the new element and the element that of its text. A text node is
// added even for an empty or null text, so the element prints as <a></a> and not <a />, and
// getText finds a text in it.
TiXmlElement* qvXMLUtil::addTextElement(TiXmlNode* inParent, const char* inName, const char* inText) {
    if (inParent == nullptr) return nullptr;
    auto* theElement = static_cast<TiXmlElement*>(inParent->LinkEndChild(new TiXmlElement(inName)));
    theElement->LinkEndChild(new TiXmlText(inText != nullptr ? inText : ""));
    return theElement;
}

TiXmlText* qvXMLUtil::setText(TiXmlNode* inNode, const char* inText) {
    if (inNode == nullptr) {
        QV_ASSERT_TEXT("inNode");
        return nullptr;
    }
    const char* theText = inText != nullptr ? inText : "";
    TiXmlNode* theFirst = inNode->FirstChild();
    if (theFirst != nullptr && theFirst->ToText() != nullptr) {
        // Changes the existing node in place, so a CDATA section stays one and further children
        // are kept.
        theFirst->SetValue(theText);
        return theFirst->ToText();
    }
    return static_cast<TiXmlText*>(inNode->LinkEndChild(new TiXmlText(theText)));
}

std::string qvXMLUtil::joinNames(const ChoiceTable& inChoices) {
    std::string theResult;
    for (const auto& [theName, theElement] : inChoices) {
        if (!theResult.empty()) theResult += ", ";
        theResult += theName;
    }
    return theResult;
}

// Exactly one child of inParent may match the table. Names outside it are ignored and nil elements
// count as absent, so a nil <a> beside a <b> selects <b>. The choice is returned and also stored
// in its table entry; the other entries are not touched.
const TiXmlElement* qvXMLUtil::selectOneOf(const TiXmlElement* inParent, ChoiceTable& ioChoices) {
    if (inParent == nullptr) QV_ASSERT_TEXT("inParentElement");
    const TiXmlElement* theSelected = nullptr;
    if (inParent != nullptr) {
        for (const TiXmlElement* e = inParent->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            if (isNilElement(*e)) continue;
            auto theEntry = ioChoices.find(e->ValueStr());
            if (theEntry == ioChoices.end()) continue;
            // A second match is an error even when it repeats the same name. The first match is
            // already stored in the table by then.
            if (theSelected != nullptr)
                throw qv::ex::Exception<2049>(
                    fmt::format("Only one of the following elements can be specified: {}", joinNames(ioChoices)));
            theEntry->second = e;
            theSelected = e;
        }
    }
    if (theSelected == nullptr)
        throw qv::ex::Exception<2049>(
            fmt::format("One of the following elements must be specified: {}", joinNames(ioChoices)));
    return theSelected;
}
