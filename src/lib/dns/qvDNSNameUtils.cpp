/*
 * Checks, splits, compares and converts DNS names held as text, steps SOA serials and words
 * durations. isValidDomainName tests lengths and dots itself and leaves the rest of the grammar to
 * qvDNSStateMachine; isValidHostmaster calls it on ever shorter tails of a mailbox name. A final
 * dot stands for the root label, which labelsOf, countLabels and getLastLabels count as a label of
 * its own. The two in-place converters undo each other on well-formed names, so one buffer serves
 * both forms.
 */
#include "dns/qvDNSNameUtils.h"

#include "foundation/qvDate.h"
#include "foundation/qvLog.h"
#include "foundation/qvStateMachine.h"
#include "foundation/qvStringUtils.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Any set bit switches the flag on: 0x02 in byte 0 works like 0x01.
bool flagByte(std::uint32_t inFlags, int inByte) { return ((inFlags >> (8 * inByte)) & 0xFFu) != 0; }

// The labels of a name, the root label (an empty last piece) included.
std::vector<std::string_view> labelsOf(std::string_view inName) {
    // The pieces are views into the caller's text, which must outlive them. "a.bc." gives "a",
    // "bc" and an empty piece.
    std::vector<std::string_view> theLabels;
    if (inName.empty()) return theLabels;
    // Splitting "." at its dot would give two empty pieces, but the root is a single label.
    if (inName == ".") {
        theLabels.emplace_back();
        return theLabels;
    }
    std::size_t theStart = 0;
    for (;;) {
        const std::size_t theDot = inName.find('.', theStart);
        if (theDot == std::string_view::npos) {
            theLabels.push_back(inName.substr(theStart));
            return theLabels;
        }
        theLabels.push_back(inName.substr(theStart, theDot - theStart));
        theStart = theDot + 1;
    }
}

// A mailbox's local part: printable, neither a backslash nor "@".
bool isLocalPart(std::string_view inText) {
    if (inText.empty()) return false;
    for (const char c : inText)
        if (!qvStringUtils::isPrintable(c) || c == '\\' || c == '@') return false;
    return true;
}

}  // namespace

bool isValidDomainName(std::size_t inLength, const char* inText, std::uint32_t inFlags) noexcept {
    const bool theWildcard = flagByte(inFlags, 1);
    if (inLength == 0 || !inText) {
        // Without the empty flag the machine still has the last word on the empty text.
        if (flagByte(inFlags, 0)) return true;
        qvDNSStateMachine theMachine(theWildcard);
        return theMachine.process("", 0);
    }
    const std::string_view theText(inText, inLength);
    // Tested before the final-dot rule, so that the root name depends on its own flag alone,
    // although it ends in a dot too.
    if (theText == ".") return flagByte(inFlags, 2);
    if (!flagByte(inFlags, 3) && theText.back() == '.') return false;
    // Counts the characters since the last dot; the 64th in a row refuses the name. Empty labels,
    // as in "a..b", pass this loop and are left to the machine.
    std::size_t theLabel = 0;
    for (const char c : theText) {
        if (c == '.') {
            theLabel = 0;
        } else if (++theLabel > 63) {
            return false;
        }
    }
    qvDNSStateMachine theMachine(theWildcard);
    return theMachine.process(inText, inLength);
}

std::uint32_t nextSerial(std::uint32_t inCurSerial) {
    const qvDate theDate(1, false);
    // The parts are packed into decimal digits: 2024, 6 and 15 give 20240615.
    const std::uint32_t theToday = static_cast<std::uint32_t>(theDate.getYear()) * 10000u +
                                   static_cast<std::uint32_t>(theDate.getMonth()) * 100u + theDate.getDay();
    return nextSerial(inCurSerial, theToday);
}

// The size of the current serial tells its form, tried from small to large: a bare date, a date
// with one counter digit, a date with two. A serial that fits none of them, or is ahead of today,
// goes up by one, since a step back to today's date would make it smaller.
std::uint32_t nextSerial(std::uint32_t inCurSerial, std::uint32_t inToday) {
    const std::uint32_t theCur = inCurSerial;
    const std::uint32_t theToday100 = inToday * 100u;
    const std::uint32_t theToday10 = inToday * 10u;
    std::uint32_t theResult = 0;
    if (theCur == 0) {
        return theToday100 + 1;
    } else if (theCur >= 19700101u && theCur <= inToday) {
        // A bare date up to today gains two counter digits: 20240614 on 20240615 gives 2024061501.
        theResult = theToday100 + 1;
    } else if (theCur < 197001010u) {
        // Covers small counters, such as 42 giving 43, and also eight-digit values later than
        // today.
        return theCur + 1;
    } else if (theCur <= theToday10 + 9) {
        // One counter digit is kept as the form. On 20240615, 202406143 gives 202406151 and
        // 202406151 gives 202406152; 202406159 runs over into 202406160.
        theResult = theCur / 10 < inToday ? theToday10 + 1 : theCur + 1;
    } else if (theCur < 1970010100u) {
        return theCur + 1;
    } else if (theCur >= theToday100 + 99) {
        // Today's counter is used up or the serial lies ahead: 2024061599 gives 2024061600.
        theResult = theCur + 1;
    } else {
        // An older date jumps to today's first serial, 2024061407 giving 2024061501 on 20240615,
        // while one of today counts on, 2024061507 giving 2024061508.
        theResult = theCur / 100 < inToday ? theToday100 + 1 : theCur + 1;
    }
    const std::uint32_t returnValue = theResult;
    const std::uint32_t curSerial = theCur;
    // Only the wrap above 4294967295 can break this; the wrapped serial is still returned.
    QV_ASSERT(returnValue > curSerial);
    return theResult;
}

std::string toWireName(const std::string& inName) {
    std::string theWire;
    theWire.reserve(inName.size() + 1);
    // The dot put in front becomes the length byte of the first label, so every label has one
    // before it.
    theWire += '.';
    theWire += inName;
    unsigned theCount = 0;
    // Runs backwards because a length is known only once its label has been passed. ".a.bc" meets
    // "bc" first and writes 2 over its dot, then 1 over the front dot.
    for (std::size_t i = theWire.size(); i-- > 0;) {
        if (theWire[i] == '.') {
            theWire[i] = static_cast<char>(theCount);
            theCount = 0;
        } else {
            ++theCount;
        }
    }
    // A final dot has no characters behind it and becomes a zero byte; the cut there makes "a.bc"
    // and "a.bc." come out alike. An empty name gives an empty result.
    const std::size_t theZero = theWire.find('\0');
    if (theZero != std::string::npos) theWire.resize(theZero);
    return theWire;
}

bool isReverseZoneName(const std::string& inName) {
    // The dot that starts each suffix keeps the bare "in-addr.arpa." and "ip6.arpa." from
    // matching.
    return qvStringUtils::endsWith(inName, ".in-addr.arpa.", false) ||
           qvStringUtils::endsWith(inName, ".ip6.arpa.", false);
}

std::string removeBlanksAndParens(const std::string& inText) {
    std::string theResult;
    theResult.reserve(inText.size());
    for (const char c : inText) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes above 126 go as well, so a UTF-8 letter outside ASCII vanishes with all its bytes.
        // "a (b)" gives "ab".
        if (b >= 33 && b <= 126 && c != '(' && c != ')') theResult += c;
    }
    if (theResult.empty()) theResult = "name";
    return theResult;
}

char* durationToText(std::uint32_t inSeconds, char* outBuffer) {
    struct Unit {
        std::uint32_t itsSeconds;
        const char* itsOne;
        const char* itsMany;
    };
    static constexpr Unit kUnits[] = {
        {86400, "day", "days"}, {3600, "hour", "hours"}, {60, "minute", "minutes"}, {1, "second", "seconds"}};
    std::string theText;
    std::uint32_t theRest = inSeconds;
    // The units must run from large to small, as each takes its share and leaves the remainder to
    // the next. 3661 gives 0 days, then 1 hour, 1 minute and 1 second; units with a zero count are
    // left out.
    for (const Unit& theUnit : kUnits) {
        const std::uint32_t theCount = theRest / theUnit.itsSeconds;
        theRest %= theUnit.itsSeconds;
        if (theCount == 0) continue;
        char thePart[64];
        std::snprintf(thePart, sizeof thePart, "%u %s, ", theCount, theCount >= 2 ? theUnit.itsMany : theUnit.itsOne);
        theText += thePart;
    }
    // Drops the ", " behind the last part. Zero seconds yields no part at all, hence the size test
    // and the fixed text below.
    if (theText.size() >= 2) theText.resize(theText.size() - 2);
    if (theText.empty()) theText = "0 seconds";
    std::snprintf(outBuffer, 256, "%s", theText.c_str());
    return outBuffer;
}

std::string mailAddressToHostmaster(const std::string& inAddress) {
    const std::size_t theAt = inAddress.find('@');
    if (theAt == std::string::npos) return inAddress;
    std::string theLocal;
    for (std::size_t i = 0; i < theAt; ++i) {
        // Escapes the dots of the local part, so that they are not read as label borders; a dot in
        // first place stays bare.
        if (inAddress[i] == '.' && i != 0) theLocal += '\\';
        theLocal += inAddress[i];
    }
    std::string theResult = theLocal + '.' + inAddress.substr(theAt + 1);
    if (theResult.back() != '.') theResult += '.';
    return theResult;
}

bool isValidHostmaster(const std::string& inName, bool inAllowHostmasterFormat, bool inRequireHostmasterFormat) {
    if (inRequireHostmasterFormat && !inAllowHostmasterFormat)
        QV_ASSERT_TEXT("!requireHostmasterFormat || allowHostmasterFormat");
    std::string theLocal;
    std::string theDomain;
    if (qvStringUtils::splitAtChar(inName, theLocal, theDomain, '@', true, 0)) {
        // An address with "@" is refused here even if well formed, as the caller insists on the
        // dotted form.
        if (inRequireHostmasterFormat) return false;
        return isLocalPart(theLocal) && isValidDomainName(theDomain, kDomainAllowFinalDot);
    }
    if (!inAllowHostmasterFormat) return false;
    std::string_view theRest(inName);
    // Looks for a split into local part and domain: as long as the rest is no valid domain, its
    // first label is checked as part of the mailbox and taken off. Each round removes at least the
    // dot, so the loop ends.
    for (;;) {
        if (isValidDomainName(theRest.size(), theRest.data(), kDomainAllowFinalDot)) return true;
        const std::size_t theDot = theRest.find('.');
        if (theDot == std::string_view::npos) return false;
        std::string_view theLabel = theRest.substr(0, theDot);
        // The backslash belongs to the escaped dot behind it: in "john\.doe.example.com." the
        // first label is checked as "john". A backslash elsewhere in the label still fails
        // isLocalPart.
        if (!theLabel.empty() && theLabel.back() == '\\') theLabel.remove_suffix(1);
        if (!isLocalPart(theLabel)) return false;
        theRest.remove_prefix(theDot + 1);
    }
}

// ---- Labels -----------------------------------------------------------------------------------

std::uint32_t countLabels(const char* inName, char inSeparator) {
    if (!inName || !*inName) return 0;
    // The loop below would count two labels for ".". Other names do count the root behind a final
    // dot: "a.bc." gives 3.
    if (inName[0] == '.' && inName[1] == '\0') return 1;
    std::uint32_t theCount = 1;
    for (const char* p = inName; *p; ++p)
        if (*p == inSeparator) ++theCount;
    return theCount;
}

char* getLabel(const char* inName, std::uint32_t inIndex, char* outBuffer, char inSeparator) {
    // An index past the last label leaves this empty text. The buffer must not overlap the name,
    // which this write would damage before it is read.
    outBuffer[0] = '\0';
    if (!inName) return outBuffer;
    const char* p = inName;
    for (std::uint32_t i = 0; i < inIndex; ++i) {
        p = std::strchr(p, inSeparator);
        if (!p) return outBuffer;
        ++p;
    }
    std::size_t theLength = 0;
    while (p[theLength] && p[theLength] != inSeparator) ++theLength;
    // Longer labels are cut to 63 characters, which with the NUL fill the 64 bytes.
    if (theLength > 63) theLength = 63;
    std::memcpy(outBuffer, p, theLength);
    outBuffer[theLength] = '\0';
    return outBuffer;
}

std::string getLastLabels(const std::string& inName, std::uint32_t inCount) {
    if (inCount == 0) return std::string();
    if (inCount == 1) return ".";
    std::size_t theEnd = inName.size();
    // The final dot is skipped in the search but stays in the result, since the cut runs to the
    // end of the name.
    if (theEnd > 0 && inName[theEnd - 1] == '.') --theEnd;
    // inCount - 1 real labels: the dot in front of the first of them ends the cut.
    std::uint32_t theNeeded = inCount - 1;
    std::size_t i = theEnd;
    while (i > 0) {
        --i;
        if (inName[i] == '.' && --theNeeded == 0) return inName.substr(i + 1);
    }
    return inName;
}

char* getLastLabels(const char* inName, char* outBuffer, std::uint32_t inCount) {
    // The tail is built in a string of its own, so inName and outBuffer may be the same. A count
    // of 1 writes "." even for an empty name, which takes two bytes.
    const std::string theTail = getLastLabels(std::string(inName ? inName : ""), inCount);
    std::memcpy(outBuffer, theTail.c_str(), theTail.size() + 1);
    return outBuffer;
}

std::uint32_t countCommonLabels(const char* inFirst, const char* inSecond) {
    const auto theFirst = labelsOf(inFirst ? inFirst : "");
    const auto theSecond = labelsOf(inSecond ? inSecond : "");
    std::uint32_t theCount = 0;
    auto a = theFirst.rbegin();
    auto b = theSecond.rbegin();
    for (; a != theFirst.rend() && b != theSecond.rend(); ++a, ++b) {
        if (!qvStringUtils::equalStringNoCase(*a, *b)) break;
        ++theCount;
    }
    return theCount;
}

void wireToDottedInPlace(char* ioBuffer) {
    if (static_cast<unsigned char>(ioBuffer[0]) == 0) {
        ioBuffer[0] = '.';
        ioBuffer[1] = '\0';
        return;
    }
    // Each label moves one byte to the front; its length byte's successor slot takes the dot.
    std::size_t thePos = 0;
    for (;;) {
        const auto theLength = static_cast<unsigned char>(ioBuffer[thePos]);
        if (theLength == 0) {
            ioBuffer[thePos] = '\0';
            return;
        }
        // The label slides over its own length byte, and the dot fills the byte freed behind it;
        // memmove is needed because the ranges overlap. The text thus never outruns the next
        // length byte.
        std::memmove(ioBuffer + thePos, ioBuffer + thePos + 1, theLength);
        ioBuffer[thePos + theLength] = '.';
        thePos += theLength + 1u;
    }
}

void dottedToWireInPlace(char* ioBuffer) {
    const std::size_t theLength = std::strlen(ioBuffer);
    if (theLength == 0 || (theLength == 1 && ioBuffer[0] == '.')) {
        ioBuffer[0] = '\0';
        return;
    }
    unsigned theCount = 0;
    // Shifts by one byte from the back, so that nothing is overwritten before it is read. In
    // "a.bc." the final dot puts 0 where the NUL stood, and the result 1a2bc0 takes the same six
    // bytes.
    for (std::size_t i = theLength; i-- > 0;) {
        const char c = ioBuffer[i];
        if (c == '.') {
            ioBuffer[i + 1] = static_cast<char>(theCount);
            theCount = 0;
        } else {
            ioBuffer[i + 1] = c;
            ++theCount;
        }
    }
    ioBuffer[0] = static_cast<char>(theCount);
}

bool sameName(const std::string& inFirst, const std::string& inSecond) {
    const auto absolute = [](const std::string& inName) {
        // A missing final dot is added, so "a.com" equals "a.com."; the empty name stays empty and
        // differs from ".".
        return (inName.empty() || inName.back() == '.') ? inName : inName + '.';
    };
    return qvStringUtils::equalStringNoCase(absolute(inFirst), absolute(inSecond));
}

bool sameNameWithOrigin(const char* inFirst, const char* inSecond, const char* inOrigin) {
    const std::string_view theFirst(inFirst ? inFirst : "");
    const std::string_view theSecond(inSecond ? inSecond : "");
    if (qvStringUtils::equalStringNoCase(theFirst, theSecond)) return true;
    if (!inOrigin) return false;
    const bool theFirstShorter = theFirst.size() < theSecond.size();
    const std::string_view theShort = theFirstShorter ? theFirst : theSecond;
    const std::string_view theLong = theFirstShorter ? theSecond : theFirst;
    // A name with a final dot is already absolute and takes no origin.
    if (theShort.empty() || theShort.back() == '.') return false;
    if (!qvStringUtils::equalStringNoCase(theLong.substr(0, theShort.size()), theShort)) return false;
    // The index is in range: two texts of equal length that differ have been turned away by the
    // prefix test.
    if (theLong[theShort.size()] != '.') return false;
    return qvStringUtils::equalStringNoCase(theLong.substr(theShort.size() + 1), inOrigin);
}
