#include "foundation/qvStringSplit.h"

#include "foundation/qvLog.h"
#include "foundation/qvStreamLexer.h"
#include "foundation/qvStringNumbers.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace qvStringUtils {

namespace {

// Calls inAdd with each field of the text split at every separator (no escapes, no limit).
template <typename Add>
void forEachField(std::string_view inText, char inSeparator, Add inAdd) {
    if (inText.empty()) return;
    std::size_t theStart = 0;
    for (;;) {
        const std::size_t thePos = inText.find(inSeparator, theStart);
        if (thePos == std::string_view::npos) {
            inAdd(inText.substr(theStart));
            return;
        }
        inAdd(inText.substr(theStart, thePos - theStart));
        theStart = thePos + 1;
    }
}

std::string_view trimBlanksAndTabs(std::string_view inText) {
    const std::size_t theFirst = inText.find_first_not_of(" \t");
    if (theFirst == std::string_view::npos) return {};
    return inText.substr(theFirst, inText.find_last_not_of(" \t") - theFirst + 1);
}

// Reads each field as a number in [inMin, inMax] and hands it to inAdd; false at the first
// field that is empty or not such a number.
template <typename Add>
bool readNumberFields(std::string_view inText, char inSeparator, bool inSigned, std::int64_t inMin,
                      std::int64_t inMax, Add inAdd) {
    bool theGood = true;
    forEachField(inText, inSeparator, [&](std::string_view inField) {
        if (!theGood) return;
        const std::string theField(trimBlanksAndTabs(inField));
        std::int64_t theValue = 0;
        if (inSigned) {
            theGood = !theField.empty() && strToInt64(theField, theValue);
        } else {
            std::uint64_t theUnsigned = 0;
            theGood = !theField.empty() && strToUInt64(theField, theUnsigned) &&
                      theUnsigned <= static_cast<std::uint64_t>(inMax);
            theValue = static_cast<std::int64_t>(theUnsigned);
        }
        theGood = theGood && theValue >= inMin && theValue <= inMax;
        if (theGood) inAdd(theValue);
    });
    return theGood;
}

template <typename Container, typename Append>
std::string join(const Container& inItems, std::string_view inSeparator, Append inAppend) {
    std::string theText;
    bool theFirst = true;
    for (const auto& theItem : inItems) {
        if (!theFirst) theText += inSeparator;
        theFirst = false;
        inAppend(theText, theItem);
    }
    return theText;
}

void appendString(std::string& ioText, const std::string& inItem) { ioText += inItem; }
template <typename N>
void appendNumber(std::string& ioText, N inItem) {
    ioText += std::to_string(inItem);
}

bool equalFolded(char a, char b) { return toLower(a) == toLower(b); }

// Position of the pattern in the text at or after inStart, A-Z and a-z equal; npos when none.
std::size_t findNoCase(std::string_view inText, std::string_view inPattern, std::size_t inStart) {
    if (inStart > inText.size()) return std::string_view::npos;
    const auto theHit = std::search(inText.begin() + static_cast<std::ptrdiff_t>(inStart), inText.end(),
                                    inPattern.begin(), inPattern.end(), equalFolded);
    return theHit == inText.end() ? std::string_view::npos : static_cast<std::size_t>(theHit - inText.begin());
}

// Replaces every CR, LF and CR LF pair with inLineEnd.
std::string replaceLineEnds(std::string_view inText, std::string_view inLineEnd) {
    std::string theText;
    theText.reserve(inText.size() + inText.size() / 16);
    for (std::size_t i = 0; i < inText.size(); ++i) {
        const char c = inText[i];
        if (c == '\r') {
            if (i + 1 < inText.size() && inText[i + 1] == '\n') ++i;
            theText += inLineEnd;
        } else if (c == '\n') {
            theText += inLineEnd;
        } else {
            theText += c;
        }
    }
    return theText;
}

// The line end of formats 1 to 4 (0 already taken as 1); null for any other.
const char* lineEndOf(int inFormat) {
    static constexpr const char* kLineEnds[] = {"\n", "\r\n", "\r", " "};
    return inFormat >= 1 && inFormat <= 4 ? kLineEnds[inFormat - 1] : nullptr;
}

int checkedLineEndFormat(int inFormat) {
    if (inFormat < 0 || inFormat > 4) QV_ASSERT_TEXT("inFormat > 0 && inFormat < 5");
    return inFormat == 0 ? 1 : inFormat;
}

}  // namespace

// ---- Splitting at a character -------------------------------------------------------------

std::size_t strToStrVector(std::string_view inText, std::vector<std::string>& outList, char inSeparator,
                           bool inBackslashEscapes, std::int32_t inMaxSplits) {
    outList.clear();
    if (inMaxSplits == 0) {
        outList.emplace_back(inText);
        return 1;
    }
    if (inText.empty()) return 0;
    std::size_t theStart = 0;
    std::size_t theScan = 0;
    std::int32_t theSplits = 0;
    for (;;) {
        std::size_t thePos = inText.find(inSeparator, theScan);
        while (inBackslashEscapes && thePos != std::string_view::npos && thePos > 0 && inText[thePos - 1] == '\\')
            thePos = inText.find(inSeparator, thePos + 1);
        if (thePos == std::string_view::npos) {
            outList.emplace_back(inText.substr(theStart));
            break;
        }
        outList.emplace_back(inText.substr(theStart, thePos - theStart));
        if (inMaxSplits > 0 && ++theSplits == inMaxSplits) {
            outList.emplace_back(inText.substr(thePos + 1));
            break;
        }
        if (thePos + 1 == inText.size()) {
            outList.emplace_back();
            break;
        }
        theStart = theScan = thePos + 1;
    }
    return outList.size();
}

std::size_t splitString(std::string_view inText, std::vector<std::string>& outList, char inSeparator) {
    return strToStrVector(inText, outList, inSeparator, false, -1);
}

std::vector<std::string> splitString(std::string_view inText, char inSeparator) {
    std::vector<std::string> theList;
    strToStrVector(inText, theList, inSeparator, false, -1);
    return theList;
}

void strToStrList(std::string_view inText, std::list<std::string>& outList, char inSeparator) {
    outList.clear();
    forEachField(inText, inSeparator, [&](std::string_view inField) { outList.emplace_back(inField); });
}

void strToStrSet(std::string_view inText, std::set<std::string>& outSet, char inSeparator) {
    outSet.clear();
    forEachField(inText, inSeparator, [&](std::string_view inField) { outSet.emplace(inField); });
}

bool strToUIntSet(std::string_view inText, std::set<std::uint32_t>& outSet, char inSeparator) {
    outSet.clear();
    return readNumberFields(inText, inSeparator, false, 0, 0xFFFFFFFF,
                            [&](std::int64_t inValue) { outSet.insert(static_cast<std::uint32_t>(inValue)); });
}

bool strToIntVector(std::string_view inText, std::vector<std::int32_t>& outList, char inSeparator) {
    outList.clear();
    return readNumberFields(inText, inSeparator, true, INT32_MIN, INT32_MAX,
                            [&](std::int64_t inValue) { outList.push_back(static_cast<std::int32_t>(inValue)); });
}

bool strToUIntVector(std::string_view inText, std::vector<std::uint32_t>& outList, char inSeparator) {
    outList.clear();
    return readNumberFields(inText, inSeparator, false, 0, 0xFFFFFFFF,
                            [&](std::int64_t inValue) { outList.push_back(static_cast<std::uint32_t>(inValue)); });
}

// ---- Other splitting ----------------------------------------------------------------------

std::size_t splitByString(std::string_view inText, std::vector<std::string>& outList, std::string_view inSeparator) {
    outList.clear();
    std::size_t theStart = 0;
    if (!inSeparator.empty()) {
        std::size_t thePos;
        while ((thePos = inText.find(inSeparator, theStart)) != std::string_view::npos) {
            outList.emplace_back(inText.substr(theStart, thePos - theStart));
            theStart = thePos + inSeparator.size();
        }
    }
    outList.emplace_back(inText.substr(theStart));
    return outList.size();
}

std::vector<std::string> splitByString(std::string_view inText, std::string_view inSeparator) {
    std::vector<std::string> theList;
    splitByString(inText, theList, inSeparator);
    return theList;
}

std::vector<std::string> splitFixedLength(std::string_view inText, std::size_t inLength) {
    std::vector<std::string> thePieces;
    if (inText.empty() || inLength == 0) {
        thePieces.emplace_back(inText);
        return thePieces;
    }
    for (std::size_t i = 0; i < inText.size(); i += inLength) thePieces.emplace_back(inText.substr(i, inLength));
    return thePieces;
}

std::vector<std::string> splitWords(std::string_view inText) {
    std::vector<std::string> theWords;
    std::size_t i = 0;
    while (i < inText.size()) {
        while (i < inText.size() && isWhiteSpace(inText[i])) ++i;
        const std::size_t theStart = i;
        while (i < inText.size() && !isWhiteSpace(inText[i])) ++i;
        if (i > theStart) theWords.emplace_back(inText.substr(theStart, i - theStart));
    }
    return theWords;
}

std::size_t tokenWords(std::string_view inText, std::vector<std::string>& ioList) {
    qvStreamLexer theLexer{std::string(inText)};
    theLexer.itsEscapes = false;
    while (theLexer.getNextToken() == tokenWord) {
        const char* theText = theLexer.getTokenText();
        ioList.emplace_back(theText, theLexer.tokenLength());
    }
    return ioList.size();
}

bool splitAtChar(std::string_view inText, std::string& outBefore, std::string& outAfter, char inSeparator,
                 bool inStrict, std::uint32_t inOccurrence) {
    std::size_t thePos = std::string_view::npos;
    std::uint32_t theCount = 0;
    for (std::size_t i = 0; i < inText.size(); ++i) {
        if (inText[i] != inSeparator) continue;
        if (theCount == inOccurrence) {
            thePos = i;
            break;
        }
        ++theCount;
    }
    if (thePos != std::string_view::npos) {
        outBefore.assign(inText.substr(0, thePos));
        outAfter.assign(inText.substr(thePos + 1));
        return !inStrict || (!outBefore.empty() && !outAfter.empty());
    }
    if (theCount == inOccurrence && !inStrict) {
        outBefore.assign(inText);
        outAfter.clear();
        return true;
    }
    return false;
}

std::string nthField(std::string_view inText, std::size_t inIndex, char inSeparator) {
    std::size_t theStart = 0;
    for (std::size_t i = 0; i < inIndex; ++i) {
        const std::size_t thePos = inText.find(inSeparator, theStart);
        if (thePos == std::string_view::npos) return {};
        theStart = thePos + 1;
    }
    const std::size_t theEnd = inText.find(inSeparator, theStart);
    return std::string(inText.substr(theStart, theEnd == std::string_view::npos ? std::string_view::npos : theEnd - theStart));
}

std::string textAfterChar(std::string_view inText, char inChar) {
    const std::size_t thePos = inText.find(inChar);
    if (thePos == std::string_view::npos) return {};
    if (thePos + 1 == inText.size() && thePos != 0) return std::string(1, inChar);
    return std::string(inText.substr(thePos + 1));
}

// ---- Joining ------------------------------------------------------------------------------

std::string strVectorToStr(const std::vector<std::string>& inList, char inSeparator) {
    return join(inList, std::string_view(&inSeparator, 1), appendString);
}
std::string strVectorToStr(const std::vector<std::string>& inList, std::string_view inSeparator) {
    return join(inList, inSeparator, appendString);
}
std::string strSetToStr(const std::set<std::string>& inSet, char inSeparator) {
    return join(inSet, std::string_view(&inSeparator, 1), appendString);
}
std::string strSetToStr(const std::set<std::string>& inSet, std::string_view inSeparator) {
    return join(inSet, inSeparator, appendString);
}
std::string strListToStr(const std::list<std::string>& inList, char inSeparator) {
    return join(inList, std::string_view(&inSeparator, 1), appendString);
}
std::string uintSetToStr(const std::set<std::uint32_t>& inSet, char inSeparator) {
    return join(inSet, std::string_view(&inSeparator, 1), appendNumber<std::uint32_t>);
}
std::string uintVectorToStr(const std::vector<std::uint32_t>& inList, char inSeparator) {
    return join(inList, std::string_view(&inSeparator, 1), appendNumber<std::uint32_t>);
}
std::string intVectorToStr(const std::vector<std::int32_t>& inList, char inSeparator) {
    return join(inList, std::string_view(&inSeparator, 1), appendNumber<std::int32_t>);
}

// ---- Lists of strings ---------------------------------------------------------------------

bool removeDuplicates(std::vector<std::string>& ioList, bool inCaseSensitive) {
    // Equality without case is equality of the texts folded to lower case.
    std::unordered_set<std::string> theSeen;
    const auto theOldEnd = ioList.end();
    const auto theNewEnd = std::remove_if(ioList.begin(), ioList.end(), [&](const std::string& inItem) {
        return !theSeen.insert(inCaseSensitive ? inItem : toLower(inItem)).second;
    });
    ioList.erase(theNewEnd, ioList.end());
    return theNewEnd != theOldEnd;
}

void removeString(std::vector<std::string>& ioList, std::string_view inText, bool inErase) {
    if (inErase) {
        std::erase_if(ioList, [&](const std::string& inItem) { return inItem == inText; });
        return;
    }
    for (auto& theItem : ioList)
        if (theItem == inText) theItem.clear();
}

// ---- Replacing ----------------------------------------------------------------------------

std::string& replaceChar(std::string& ioText, char inOld, char inNew, std::int32_t inMaxCount) {
    std::int64_t theLeft = inMaxCount < 0 ? INT64_MAX : inMaxCount;
    for (std::size_t i = 0; i < ioText.size() && theLeft > 0; ++i) {
        if (ioText[i] != inOld) continue;
        ioText[i] = inNew;
        --theLeft;
    }
    return ioText;
}

std::string replaceString(std::string_view inText, std::string_view inSearch, std::string_view inReplacement,
                          bool inAll) {
    std::string theText(inText);
    if (inSearch.empty()) return theText;
    std::size_t thePos = 0;
    while ((thePos = theText.find(inSearch, thePos)) != std::string::npos) {
        theText.replace(thePos, inSearch.size(), inReplacement);
        thePos += inReplacement.size();
        if (!inAll) break;
    }
    return theText;
}

std::string& replaceParam(std::string& ioText, char inCode, std::string_view inValue) {
    if (ioText.empty()) return ioText;
    const char thePlaceholder[2] = {'$', inCode};
    std::size_t thePos = 0;
    while ((thePos = ioText.find(thePlaceholder, thePos, 2)) != std::string::npos) {
        ioText.replace(thePos, 2, inValue);
        thePos += inValue.size();
    }
    return ioText;
}

std::string replaceParam(std::string_view inText, char inCode, std::string_view inValue) {
    std::string theText(inText);
    replaceParam(theText, inCode, inValue);
    return theText;
}

std::string replaceMatch(std::string_view inText, std::string_view inPattern, std::string_view inReplacement,
                         MatchKind inKind, bool inAll) {
    if (!matches(inText, inPattern, inKind)) return std::string(inText);
    switch (inKind) {
        case matchPrefix: return std::string(inReplacement).append(inText.substr(inPattern.size()));
        case matchSuffix: return std::string(inText.substr(0, inText.size() - inPattern.size())).append(inReplacement);
        case matchContains: {
            std::string theText(inText);
            if (inText.empty() || inPattern.empty()) return theText;
            std::size_t thePos = 0;
            while ((thePos = findNoCase(theText, inPattern, thePos)) != std::string::npos) {
                theText.replace(thePos, inPattern.size(), inReplacement);
                thePos += inReplacement.size();
                if (!inAll) break;
            }
            return theText;
        }
        default: return std::string(inReplacement);
    }
}

std::size_t replaceInBlock(char* ioBlock, std::size_t inLength, std::size_t inMaxLength, const char* inFind,
                           std::size_t inFindLength, const char* inReplacement, std::size_t inReplacementLength,
                           bool inAll) {
    if (inLength > inMaxLength) QV_ASSERT_TEXT("blockSize <= maxBlockSize");
    if (!ioBlock || !inFind || !inReplacement) {
        QV_ASSERT_TEXT("blockPtr && findPtr && replacePtr");
        return inLength;
    }
    std::size_t theLength = inLength;
    if (inFindLength == 0 || inFindLength > theLength) return theLength;

    std::size_t i = 0;
    for (;;) {
        while (i + inFindLength <= theLength &&
               !std::equal(inFind, inFind + inFindLength, ioBlock + i, equalFolded))
            ++i;
        if (i + inFindLength > theLength) return theLength;

        // Every write below lands at a position no higher than inMaxLength, so the caller's
        // buffer of inMaxLength + 1 bytes is never overrun; what does not fit is lost.
        const std::size_t theTail = i + inFindLength;
        if (inReplacementLength > inFindLength) {
            const std::size_t theShift = inReplacementLength - inFindLength;
            for (std::size_t k = theLength + 1; k-- > theTail;)
                if (k + theShift <= inMaxLength) ioBlock[k + theShift] = ioBlock[k];
        } else if (inReplacementLength < inFindLength) {
            const std::size_t theShift = inFindLength - inReplacementLength;
            for (std::size_t k = theTail; k <= theLength; ++k)
                if (k - theShift <= inMaxLength) ioBlock[k - theShift] = ioBlock[k];
        }
        for (std::size_t j = 0; j < inReplacementLength && i + j < inMaxLength; ++j) ioBlock[i + j] = inReplacement[j];
        theLength = std::min(inMaxLength, theLength + inReplacementLength - inFindLength);

        i += inReplacementLength;
        if (!inAll || i > theLength || theLength - i < inFindLength) return theLength;
    }
}

char* replaceInBuffer(char* ioBuffer, const char* inFind, const char* inReplacement, bool inAll,
                      std::size_t inBufferSize) {
    if (!ioBuffer || inBufferSize == 0) return ioBuffer;
    const std::size_t theMaxLength = inBufferSize - 1;
    std::size_t theLength = strnlen(ioBuffer, inBufferSize);
    if (theLength > theMaxLength) {
        // No terminator inside the buffer: reading on would leave it.
        QV_ASSERT_TEXT("blockSize <= maxBlockSize");
        theLength = theMaxLength;
        ioBuffer[theLength] = '\0';
    }
    const std::size_t theNewLength =
        replaceInBlock(ioBuffer, theLength, theMaxLength, inFind, inFind ? std::strlen(inFind) : 0, inReplacement,
                       inReplacement ? std::strlen(inReplacement) : 0, inAll);
    ioBuffer[std::min(theNewLength, theMaxLength)] = '\0';
    return ioBuffer;
}

std::string convertLineEnds(std::string_view inText, int inFormat, bool inTerminate) {
    const int theFormat = checkedLineEndFormat(inFormat);
    const char* theLineEnd = lineEndOf(theFormat);
    if (!theLineEnd) {
        QV_ASSERT_TEXT("inFormat == 4");
        theLineEnd = " ";
    }
    std::string theText = replaceLineEnds(inText, theLineEnd);
    if (inTerminate && !endsWith(theText, theLineEnd, true)) theText += theLineEnd;
    return theText;
}

std::string& convertLineEnds(std::string& ioText, int inFormat, bool inTerminate) {
    const int theFormat = checkedLineEndFormat(inFormat);
    if (inTerminate && (ioText.empty() || (ioText.back() != '\r' && ioText.back() != '\n'))) ioText += '\r';
    // Each format's edits (a CR LF pair kept or merged, a lone CR or LF rewritten) come to
    // writing its line end for every CR, LF and CR LF pair.
    if (const char* theLineEnd = lineEndOf(theFormat)) ioText = replaceLineEnds(ioText, theLineEnd);
    return ioText;
}

// ---- Names and lengths --------------------------------------------------------------------

std::string absoluteName(std::string_view inName, std::string_view inOrigin) {
    if (inName.empty() || inName == "@") return std::string(inOrigin);
    if (inName.back() == '.') return std::string(inName);
    std::string theName(inName);
    theName += '.';
    theName += inOrigin;
    return theName;
}

std::string removeTrailingDot(std::string_view inName) {
    if (!inName.empty() && inName.back() == '.') inName.remove_suffix(1);
    return std::string(inName);
}

std::string removeFirstLabel(std::string_view inName) {
    const std::size_t theDot = inName.find('.');
    return theDot == std::string_view::npos ? std::string() : std::string(inName.substr(theDot + 1));
}

std::string truncate(std::string_view inText, std::size_t inMaxLength, std::string_view inSuffix) {
    if (inText.size() <= inMaxLength) return std::string(inText);
    if (inMaxLength < inSuffix.size() + 1) return {};
    return std::string(inText.substr(0, inMaxLength - inSuffix.size())).append(inSuffix);
}

}  // namespace qvStringUtils
