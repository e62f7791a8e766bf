#include "foundation/qvXMLUtil.h"

#include <cstdint>

namespace {

struct NamedEntity {
    std::string_view name;  // between '&' and ';'
    char character;
};

constexpr NamedEntity kNamedEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
};

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

int digitValue(char inChar, int inBase) {
    if (inChar >= '0' && inChar <= '9') return inChar - '0';
    if (inBase == 16) {
        if (inChar >= 'a' && inChar <= 'f') return inChar - 'a' + 10;
        if (inChar >= 'A' && inChar <= 'F') return inChar - 'A' + 10;
    }
    return -1;
}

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
    if (inText.size() < 4 || inText[1] != '#') return 0;
    std::size_t i = 2;
    int theBase = 10;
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
        if (theCode > kMaxCodePoint) return 0;
    }
    if (i == theFirstDigit || i >= inText.size() || inText[i] != ';') return 0;
    outCode = theCode;
    return i + 1;
}

}  // namespace

std::string qvXMLUtil::decodeEntities(std::string_view inText, int inEncoding) {
    std::string theResult;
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
                if (inEncoding == 1)
                    appendUtf8(theResult, theCode);
                else
                    theResult += static_cast<char>(theCode & 0xFF);
            }
        }
        if (theLength == 0) {
            theResult += '&';
            theLength = 1;
        }
        i = theAmp + theLength;
    }
    return theResult;
}
