#include "foundation/qvXMLParse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// TinyXML steps past the end of its text in a few places (an unterminated comment, CDATA section
// or attribute value, a multi-byte character cut by the end): the text it parses carries this many
// NULs after its end, so that every such step lands on a NUL, where TinyXML stops.
constexpr std::size_t kEndPadding = 16;

// The length TinyXML gives a UTF-8 sequence by its lead byte; 1 for anything it takes as invalid.
int utf8Length(unsigned char inLead) {
    if (inLead >= 0xC2 && inLead <= 0xDF) return 2;
    if (inLead >= 0xE0 && inLead <= 0xEF) return 3;
    if (inLead >= 0xF0 && inLead <= 0xF4) return 4;
    return 1;
}

bool isSpace(unsigned char inChar) {
    return inChar == ' ' || (inChar >= '\t' && inChar <= '\r');
}
bool isAlpha(unsigned char inChar) {
    return inChar >= 127 || (inChar >= 'a' && inChar <= 'z') || (inChar >= 'A' && inChar <= 'Z');
}
bool isNameChar(unsigned char inChar) {
    return isAlpha(inChar) || (inChar >= '0' && inChar <= '9') || inChar == '_' || inChar == '-' || inChar == '.' ||
           inChar == ':';
}
unsigned char lower(unsigned char inChar) {
    return inChar >= 'A' && inChar <= 'Z' ? static_cast<unsigned char>(inChar - 'A' + 'a') : inChar;
}

// Follows TinyXML's reading of a text (TinyXML 2.6) step by step without building anything, as far
// as it takes to know how deep its elements nest: where each construct ends, including the quirks
// that let a character reference or a multi-byte character swallow a '<', and where TinyXML gives
// up. Reading on past a point where TinyXML stops only ever adds levels that are not there; ending
// a construct anywhere TinyXML does not could miss levels that are, so every end is TinyXML's.
class DepthScanner {
public:
    DepthScanner(const unsigned char* inText, TiXmlEncoding inEncoding)
        : p(inText), itsUtf8(inEncoding == TIXML_ENCODING_UTF8), itsKnown(inEncoding != TIXML_ENCODING_UNKNOWN) {}

    std::size_t run(std::size_t inLimit) {
        if (!*p) return 0;
        if (!itsKnown && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            itsUtf8 = true;
            itsKnown = true;
        }
        skipSpace();
        std::size_t theDepth = 0;
        std::size_t theDeepest = 0;
        while (*p) {
            if (theDepth == 0) {
                // Between the nodes of the document only nodes may come.
                if (*p != '<') break;
            } else if (*p != '<') {
                if (!readText("<")) break;
                --p;  // TinyXML leaves the '<' for what follows: a node or an end tag
                continue;
            } else if (p[1] == '/') {
                p += 2;
                if (!readName()) break;
                skipSpace();
                if (*p != '>') break;
                ++p;
                --theDepth;
                skipSpace();
                continue;
            }
            if (*p == '<') {
                // An element is a level from its '<' on, empty or not, whether TinyXML takes its
                // start tag or gives up on it.
                if (startsElement()) {
                    theDeepest = std::max(theDeepest, theDepth + 1);
                    if (theDeepest > inLimit) break;
                }
                bool theOpened = false;
                if (!readNode(theDepth == 0, theOpened)) break;
                if (theOpened) ++theDepth;
            }
            skipSpace();
        }
        return theDeepest;
    }

private:
    bool startsWith(const char* inTag, bool inIgnoreCase = false) const {
        for (std::size_t i = 0; inTag[i]; ++i) {
            const unsigned char theChar = p[i];
            const auto theTag = static_cast<unsigned char>(inTag[i]);
            if (!theChar || (inIgnoreCase ? lower(theChar) != lower(theTag) : theChar != theTag)) return false;
        }
        return true;
    }

    // At a '<': what TinyXML takes for an element.
    bool startsElement() const { return isAlpha(p[1]) || p[1] == '_'; }

    void skipSpace() {
        for (;;) {
            if (itsUtf8 && p[0] == 0xEF &&
                ((p[1] == 0xBB && p[2] == 0xBF) || (p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)))) {
                p += 3;
            } else if (*p && isSpace(*p)) {
                ++p;
            } else {
                return;
            }
        }
    }

    bool readName() {
        if (!(isAlpha(*p) || *p == '_')) return false;
        while (*p && isNameChar(*p)) ++p;
        return *p != 0;
    }

    // One character of a text or attribute value, its decoded byte (the first) into ioValue when
    // given; false where TinyXML fails on a character reference.
    bool readChar(std::string* ioValue) {
        const int theLength = itsUtf8 ? utf8Length(*p) : 1;
        if (theLength > 1) {
            // Copied up to a NUL, but stepped over in full.
            if (ioValue) ioValue->push_back(static_cast<char>(*p));
            p += theLength;
            return true;
        }
        if (*p != '&') {
            if (ioValue) ioValue->push_back(static_cast<char>(*p));
            ++p;
            return true;
        }
        if (p[1] == '#' && p[2]) {
            // The reference runs to the first ';' whatever lies between; only the digits after
            // the last 'x' (or '#') must be digits.
            const bool theHex = p[2] == 'x';
            if (theHex && !p[3]) return false;
            const auto* theEnd = reinterpret_cast<const unsigned char*>(
                std::strchr(reinterpret_cast<const char*>(p + (theHex ? 3 : 2)), ';'));
            if (!theEnd) return false;
            unsigned long theCode = 0;
            unsigned long theScale = 1;
            for (const unsigned char* q = theEnd - 1; *q != (theHex ? 'x' : '#'); --q) {
                int theDigit = -1;
                if (*q >= '0' && *q <= '9') theDigit = *q - '0';
                else if (theHex && *q >= 'a' && *q <= 'f') theDigit = *q - 'a' + 10;
                else if (theHex && *q >= 'A' && *q <= 'F') theDigit = *q - 'A' + 10;
                if (theDigit < 0) return false;
                theCode += theScale * static_cast<unsigned long>(theDigit);
                theScale *= theHex ? 16 : 10;
            }
            if (ioValue) ioValue->push_back(static_cast<char>(theCode));
            p = theEnd + 1;
            return true;
        }
        static constexpr std::pair<const char*, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& [theName, theChar] : kEntities) {
            if (startsWith(theName)) {
                if (ioValue) ioValue->push_back(theChar);
                p += std::strlen(theName);
                return true;
            }
        }
        // An '&' that begins no reference is dropped from the value.
        ++p;
        return true;
    }

    // Up to and past the end text (past the NUL too when it never comes, as TinyXML steps).
    bool readText(const char* inEnd, std::string* ioValue = nullptr) {
        while (*p && !startsWith(inEnd))
            if (!readChar(ioValue)) return false;
        p += std::strlen(inEnd);
        return true;
    }

    // name = value, the value quoted or not; false where TinyXML gives up on the attribute.
    bool readAttribute(std::string* ioValue) {
        skipSpace();
        if (!readName()) return false;
        skipSpace();
        if (*p != '=') return false;
        ++p;
        skipSpace();
        if (!*p) return false;
        if (*p == '\'' || *p == '"') {
            const char theQuote[] = {static_cast<char>(*p++), 0};
            return readText(theQuote, ioValue);
        }
        while (*p && !isSpace(*p) && *p != '/' && *p != '>') {
            if (*p == '\'' || *p == '"') return false;
            if (ioValue) ioValue->push_back(static_cast<char>(*p));
            ++p;
        }
        return true;
    }

    // "<?xml" and what TinyXML reads of it: three known attributes, anything else word by word.
    bool readDeclaration(std::string& outEncoding) {
        p += 5;
        while (*p) {
            if (*p == '>') {
                ++p;
                return true;
            }
            skipSpace();
            if (startsWith("version", true) || startsWith("standalone", true)) {
                if (!readAttribute(nullptr)) return false;
            } else if (startsWith("encoding", true)) {
                outEncoding.clear();
                if (!readAttribute(&outEncoding)) return false;
            } else {
                while (*p && *p != '>' && !isSpace(*p)) ++p;
            }
        }
        return false;
    }

    // The start tag of an element up to its '>' (outOpened) or "/>".
    bool readStartTag(bool& outOpened) {
        ++p;
        skipSpace();
        if (!readName()) return false;
        for (;;) {
            skipSpace();
            if (!*p) return false;
            if (*p == '/') {
                ++p;
                if (*p != '>') return false;
                ++p;
                return true;
            }
            if (*p == '>') {
                ++p;
                outOpened = true;
                return true;
            }
            if (!readAttribute(nullptr) || !*p) return false;
        }
    }

    bool readNode(bool inTopLevel, bool& outOpened) {
        if (startsWith("<?xml", true)) {
            std::string theEncoding;
            if (!readDeclaration(theEncoding)) return false;
            // The first declaration of the document settles an encoding not given.
            if (inTopLevel && !itsKnown) {
                itsKnown = true;
                const std::string_view theName = theEncoding.c_str();
                const auto theStarts = [&](std::string_view inPrefix) {
                    return theName.size() >= inPrefix.size() &&
                           std::equal(inPrefix.begin(), inPrefix.end(), theName.begin(), [](char a, char b) {
                               return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b));
                           });
                };
                itsUtf8 = theName.empty() || theStarts("utf-8") || theStarts("utf8");
            }
            return true;
        }
        if (startsWith("<!--")) {
            p += 4;
            return readRaw("-->");
        }
        if (startsWith("<![CDATA[")) {
            p += 9;
            return readRaw("]]>");
        }
        if (startsElement()) return readStartTag(outOpened);
        // Anything else is kept as it stands up to the next '>'.
        ++p;
        while (*p && *p != '>') ++p;
        if (*p == '>') ++p;
        return true;
    }

    // Byte by byte up to and past the end text.
    bool readRaw(const char* inEnd) {
        const auto* theEnd =
            reinterpret_cast<const unsigned char*>(std::strstr(reinterpret_cast<const char*>(p), inEnd));
        if (!theEnd) return false;
        p = theEnd + std::strlen(inEnd);
        return true;
    }

    const unsigned char* p;
    bool itsUtf8;
    bool itsKnown;
};

}  // namespace

namespace qvXMLUtil {

namespace {

std::string paddedText(std::string_view inText) {
    std::string theText(inText.substr(0, std::min(inText.find('\0'), inText.size())));
    theText.append(kEndPadding, '\0');
    return theText;
}

}  // namespace

std::size_t nestingDepth(std::string_view inText, TiXmlEncoding inEncoding, std::size_t inLimit) {
    const std::string theText = paddedText(inText);
    return DepthScanner(reinterpret_cast<const unsigned char*>(theText.data()), inEncoding).run(inLimit);
}

std::size_t elementDepth(const TiXmlNode& inRoot) {
    std::size_t theDeepest = 0;
    std::vector<std::pair<const TiXmlNode*, std::size_t>> thePending{{&inRoot, 0}};
    while (!thePending.empty()) {
        const auto [theNode, theDepth] = thePending.back();
        thePending.pop_back();
        for (const TiXmlNode* theChild = theNode->FirstChild(); theChild; theChild = theChild->NextSibling()) {
            if (!theChild->ToElement()) continue;
            theDeepest = std::max(theDeepest, theDepth + 1);
            thePending.emplace_back(theChild, theDepth + 1);
        }
    }
    return theDeepest;
}

bool parseDocument(std::string_view inText, TiXmlDocument& outDocument, TiXmlEncoding inEncoding) {
    const std::string theText = paddedText(inText);
    if (DepthScanner(reinterpret_cast<const unsigned char*>(theText.data()), inEncoding).run(kMaxXMLDepth) >
        kMaxXMLDepth) {
        outDocument.Clear();
        outDocument.ClearError();
        outDocument.SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, inEncoding);
        return false;
    }
    outDocument.Parse(theText.c_str(), nullptr, inEncoding);
    return !outDocument.Error();
}

}  // namespace qvXMLUtil
