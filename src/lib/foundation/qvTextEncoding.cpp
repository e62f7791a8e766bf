#include "foundation/qvTextEncoding.h"

#include <array>

namespace qv::encoding {

namespace {

constexpr bool isContinuation(unsigned char inByte) { return (inByte & 0xC0) == 0x80; }

// The number of continuation bytes a lead byte calls for, or -1 for a byte that cannot start a
// sequence (a continuation byte or 0xF8..0xFF).
int continuationCount(unsigned char inByte) {
    if (inByte < 0x80) return 0;
    if (inByte < 0xC0) return -1;
    if (inByte < 0xE0) return 1;
    if (inByte < 0xF0) return 2;
    if (inByte < 0xF8) return 3;
    return -1;
}

// Windows-1252 at 0x80..0x9F; 0 marks the five positions the code page leaves unassigned.
constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void appendLatin1High(std::string& ioText, unsigned char inByte) {
    ioText.push_back(static_cast<char>(0xC0 | (inByte >> 6)));
    ioText.push_back(static_cast<char>(0x80 | (inByte & 0x3F)));
}

}  // namespace

std::string utf8Encode(std::uint32_t inCodePoint) {
    std::string theText;
    if (inCodePoint < 0x80) {
        theText.push_back(static_cast<char>(inCodePoint));
    } else if (inCodePoint < 0x800) {
        theText.push_back(static_cast<char>(0xC0 | (inCodePoint >> 6)));
        theText.push_back(static_cast<char>(0x80 | (inCodePoint & 0x3F)));
    } else if (inCodePoint <= 0xFFFF) {
        theText.push_back(static_cast<char>(0xE0 | (inCodePoint >> 12)));
        theText.push_back(static_cast<char>(0x80 | ((inCodePoint >> 6) & 0x3F)));
        theText.push_back(static_cast<char>(0x80 | (inCodePoint & 0x3F)));
    } else if (inCodePoint <= 0x10FFFF) {
        theText.push_back(static_cast<char>(0xF0 | (inCodePoint >> 18)));
        theText.push_back(static_cast<char>(0x80 | ((inCodePoint >> 12) & 0x3F)));
        theText.push_back(static_cast<char>(0x80 | ((inCodePoint >> 6) & 0x3F)));
        theText.push_back(static_cast<char>(0x80 | (inCodePoint & 0x3F)));
    }
    return theText;
}

std::string utf8Encode16(std::uint16_t inCodePoint) { return utf8Encode(inCodePoint); }

bool isAscii(std::size_t inSize, const char* inData) {
    for (std::size_t i = 0; i < inSize; ++i)
        if (static_cast<unsigned char>(inData[i]) >= 0x80) return false;
    return true;
}

bool isValidUtf8(std::size_t inSize, const char* inData) {
    const auto* theBytes = reinterpret_cast<const unsigned char*>(inData);
    std::size_t i = 0;
    while (i < inSize) {
        const unsigned char theLead = theBytes[i];
        const int theCount = continuationCount(theLead);
        if (theCount < 0) return false;
        for (int k = 1; k <= theCount; ++k) {
            if (i + k >= inSize) return true;
            const unsigned char theNext = theBytes[i + k];
            if (!isContinuation(theNext)) return false;
            // An encoded surrogate (U+D800..U+DFFF) is no character.
            if (k == 1 && theLead == 0xED && theNext > 0x9F) return false;
        }
        i += static_cast<std::size_t>(theCount) + 1;
    }
    return true;
}

bool hasControlChars(std::size_t inSize, const char* inData) {
    const auto* theBytes = reinterpret_cast<const unsigned char*>(inData);
    std::size_t i = 0;
    while (i < inSize) {
        const unsigned char theLead = theBytes[i];
        if (theLead < 0x20 || theLead == 0x7F) return true;
        const int theCount = continuationCount(theLead);
        if (theCount < 0) return false;
        for (int k = 1; k <= theCount; ++k) {
            if (i + k >= inSize) return false;
            if (!isContinuation(theBytes[i + k])) return false;
        }
        if (theLead == 0xC2 && theBytes[i + 1] <= 0x9F) return true;
        i += static_cast<std::size_t>(theCount) + 1;
    }
    return false;
}

std::size_t utf8CutPosition(std::size_t inSize, const char* inData, std::size_t inCount) {
    if (inCount >= inSize) return inSize;
    for (std::size_t i = inCount; i >= 1; --i)
        if (!isContinuation(static_cast<unsigned char>(inData[i]))) return i;
    return 0;
}

std::size_t utf8Length(const std::string& inText) {
    std::size_t theContinuations = 0;
    for (const char c : inText)
        if (isContinuation(static_cast<unsigned char>(c))) ++theContinuations;
    return inText.size() - theContinuations;
}

std::size_t utf8ToLatin1InPlace(char* ioData, std::size_t inSize, bool inStrict) {
    std::uint32_t theValue = 0;
    std::size_t theOut = 0;
    for (std::size_t i = 0; i < inSize; ++i) {
        const auto theByte = static_cast<unsigned char>(ioData[i]);
        const bool theSequenceEnds = i + 1 >= inSize || !isContinuation(static_cast<unsigned char>(ioData[i + 1]));
        if (!isContinuation(theByte)) {
            if (theByte < 0x80)
                theValue = theByte;
            else if (theByte < 0xE0)
                theValue = theByte & 0x1F;
            else if (theByte < 0xF0)
                theValue = theByte & 0x0F;
            else
                theValue = theByte & 0x07;
            // A lead byte without its continuation bytes leaves its payload bits.
            if (theSequenceEnds) ioData[theOut++] = static_cast<char>(theValue);
            continue;
        }
        theValue = (theValue << 6) | (theByte & 0x3F);
        if (!theSequenceEnds) continue;
        if (theValue < 256)
            ioData[theOut++] = static_cast<char>(theValue);
        else if (inStrict)
            throw qv::ex::InvalidEncoding();
    }
    return theOut;
}

std::string utf8ToLatin1(const std::string& inText, bool inStrict) {
    std::string theCopy = inText;
    theCopy.resize(utf8ToLatin1InPlace(theCopy.data(), theCopy.size(), inStrict));
    return theCopy;
}

bool canConvertToLatin1(const std::string& inText) noexcept {
    try {
        utf8ToLatin1(inText, true);
        return true;
    } catch (...) {
        return false;
    }
}

std::string latin1ToUtf8(const std::string& inText) {
    std::string theText;
    theText.reserve(inText.size() * 2);
    for (const char c : inText) {
        const auto theByte = static_cast<unsigned char>(c);
        if (theByte < 0x7F)
            theText.push_back(c);
        else if (theByte >= 0xA0)
            appendLatin1High(theText, theByte);
    }
    theText.shrink_to_fit();
    return theText;
}

std::string cp1252ToUtf8(const std::string& inText) {
    std::string theText;
    theText.reserve(inText.size() * 2);
    for (const char c : inText) {
        const auto theByte = static_cast<unsigned char>(c);
        if (theByte < 0x80) {
            theText.push_back(c);
        } else if (theByte >= 0xA0) {
            appendLatin1High(theText, theByte);
        } else if (const std::uint16_t theCodePoint = kCp1252High[theByte - 0x80]; theCodePoint != 0) {
            theText += utf8Encode(theCodePoint);
        }
    }
    return theText;
}

}  // namespace qv::encoding
