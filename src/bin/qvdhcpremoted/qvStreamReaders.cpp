#include "qvStreamReaders.h"

#include <cctype>
#include <istream>

namespace {

constexpr std::streamsize kLineSkipLimit = 1024;

bool sameLetter(int inA, int inB, bool inCaseSensitive) {
    if (inCaseSensitive) return inA == inB;
    return std::tolower(static_cast<unsigned char>(inA)) == std::tolower(static_cast<unsigned char>(inB));
}

bool isLineEnd(int inChar) { return inChar == '\r' || inChar == '\n'; }

}  // namespace

bool readLine(std::istream& ioStream, std::string& outLine, unsigned inMaxLength) {
    outLine.clear();
    for (;;) {
        if (outLine.size() >= inMaxLength) return true;
        const int theChar = ioStream.get();
        if (theChar == std::char_traits<char>::eof()) return false;
        if (isLineEnd(theChar)) {
            const int theNext = ioStream.peek();
            if (isLineEnd(theNext) && theNext != theChar) ioStream.get();
            return true;
        }
        outLine.push_back(static_cast<char>(theChar));
    }
}

bool matchText(std::istream& ioStream, const std::string& inText, bool inCaseSensitive) {
    for (char theExpected : inText) {
        const int theChar = ioStream.peek();
        if (theChar == std::char_traits<char>::eof() || !sameLetter(theChar, theExpected, inCaseSensitive)) return false;
        ioStream.get();
    }
    return ioStream.good();
}

bool skipToLineStartingWith(std::istream& ioStream, const std::string& inText) {
    for (;;) {
        ioStream >> std::ws;
        if (!ioStream.good()) return false;
        if (matchText(ioStream, inText, false)) return true;
        if (ioStream.fail()) return false;
        ioStream.clear(ioStream.rdstate() & ~std::ios::eofbit);
        ioStream.ignore(kLineSkipLimit, '\n');
        if (!ioStream.good()) return false;
    }
}

bool readNumberAfter(std::istream& ioStream, const std::string& inKey, char inDelimiter, int& outNumber, bool inHex) {
    if (!skipToLineStartingWith(ioStream, inKey)) return false;
    ioStream.ignore(kLineSkipLimit, inDelimiter);
    ioStream >> std::ws;
    if (inHex) ioStream >> std::hex;
    ioStream >> outNumber;
    ioStream >> std::dec;
    return ioStream.good();
}

bool readWordAfter(std::istream& ioStream, const std::string& inKey, char inDelimiter, std::string& outWord) {
    if (!skipToLineStartingWith(ioStream, inKey)) return false;
    ioStream.ignore(kLineSkipLimit, inDelimiter);
    ioStream >> std::ws >> outWord;
    return ioStream.good();
}

bool readToken(std::istream& ioStream, std::string& outToken) {
    outToken.clear();
    ioStream >> std::ws;
    bool theQuoted = false;
    for (;;) {
        const int theChar = ioStream.peek();
        if (theChar == std::char_traits<char>::eof()) return !theQuoted;
        if (!theQuoted && (theChar == ' ' || theChar == '\t')) return true;
        if (theChar == '"') theQuoted = !theQuoted;
        outToken.push_back(static_cast<char>(ioStream.get()));
    }
}
