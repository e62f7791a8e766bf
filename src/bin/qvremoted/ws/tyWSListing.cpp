#include "ws/tyWSListing.h"

#include "foundation/qvJson.h"
#include "foundation/qvLog.h"

#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// Deeper elements are left to the whole reader, whose depth limit counts from the root.
constexpr int kMaxSplitDepth = 256;

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Where the member's array and its elements stand in the text.
struct Split {
    std::size_t open = 0;
    std::size_t close = 0;
    std::vector<Span> elements;
};

// Finds the pieces by the reader's own lexical rules (its white space, strings in either quote
// with backslash escapes) without judging them: the reader judges every piece afterwards, and
// the pieces put together are the text, so pieces it accepts make a text it accepts.
class Scanner {
public:
    Scanner(const char* inText, std::size_t inLength) : itsText(inText), itsEnd(inLength) {}

    std::optional<Split> split(const char* inMember) {
        const std::size_t theMemberLength = std::strlen(inMember);
        skipSpace();
        if (!at('{')) return std::nullopt;
        ++itsAt;
        for (;;) {
            skipSpace();
            if (!at('"')) return std::nullopt;
            const std::size_t theKey = itsAt + 1;
            if (!skipString()) return std::nullopt;
            const std::size_t theKeyLength = itsAt - 1 - theKey;
            skipSpace();
            if (!at(':')) return std::nullopt;
            ++itsAt;
            skipSpace();
            if (theKeyLength == theMemberLength && std::memcmp(itsText + theKey, inMember, theMemberLength) == 0)
                return at('[') ? splitArray() : std::nullopt;
            if (!skipValue()) return std::nullopt;
            skipSpace();
            if (!at(',')) return std::nullopt;
            ++itsAt;
        }
    }

private:
    bool at(char inChar) const { return itsAt < itsEnd && itsText[itsAt] == inChar; }
    static bool isSpace(char inChar) { return inChar == ' ' || inChar == '\t' || inChar == '\r' || inChar == '\n'; }
    static bool endsValue(char inChar) { return isSpace(inChar) || inChar == ',' || inChar == ']' || inChar == '}'; }
    void skipSpace() {
        while (itsAt < itsEnd && isSpace(itsText[itsAt])) ++itsAt;
    }
    bool skipString() {
        const char theQuote = itsText[itsAt++];
        while (itsAt < itsEnd) {
            const char theChar = itsText[itsAt++];
            if (theChar == '\\')
                ++itsAt;
            else if (theChar == theQuote)
                return true;
        }
        return false;
    }
    bool skipValue() {
        if (itsAt >= itsEnd) return false;
        const char theFirst = itsText[itsAt];
        if (theFirst == '"' || theFirst == '\'') return skipString();
        if (theFirst != '{' && theFirst != '[') {
            const std::size_t theStart = itsAt;
            while (itsAt < itsEnd && !endsValue(itsText[itsAt])) ++itsAt;
            return itsAt > theStart;
        }
        int theDepth = 0;
        while (itsAt < itsEnd) {
            const char theChar = itsText[itsAt];
            if (theChar == '"' || theChar == '\'') {
                if (!skipString()) return false;
                continue;
            }
            ++itsAt;
            if (theChar == '{' || theChar == '[') {
                if (++theDepth > kMaxSplitDepth) return false;
            } else if (theChar == '}' || theChar == ']') {
                if (--theDepth == 0) return true;
            }
        }
        return false;
    }
    std::optional<Split> splitArray() {
        Split theSplit;
        theSplit.open = itsAt++;
        skipSpace();
        if (at(']')) {
            theSplit.close = itsAt;
            return theSplit;
        }
        for (;;) {
            skipSpace();
            // An empty element, which the reader takes for null, is left to the reader.
            if (itsAt >= itsEnd || at(',') || at(']')) return std::nullopt;
            const std::size_t theStart = itsAt;
            if (!skipValue()) return std::nullopt;
            theSplit.elements.push_back({theStart, itsAt});
            skipSpace();
            if (at(']')) {
                theSplit.close = itsAt;
                return theSplit;
            }
            if (!at(',')) return std::nullopt;
            ++itsAt;
        }
    }

    const char* itsText;
    std::size_t itsEnd;
    std::size_t itsAt = 0;
};

Json::Value parsed(const char* inText, std::size_t inLength) {
    Json::Value theValue;
    qv::json::parse(std::string(inText, inLength), theValue);
    return theValue;
}

}  // namespace

namespace ty::ws {

void parseListing(const char* inText, std::size_t inLength, const char* inMember,
                  const std::function<void(Json::Value&)>& inRoot,
                  const std::function<void(const Json::Value&)>& inElement) {
    const std::optional<Split> theSplit = Scanner(inText, inLength).split(inMember);
    if (!theSplit) {
        Json::Value theWhole = parsed(inText, inLength);
        inRoot(theWhole);
        return;
    }
    Json::Value theRoot;
    try {
        std::string theRest(inText, theSplit->open + 1);
        theRest.append(inText + theSplit->close, inLength - theSplit->close);
        qv::json::parse(theRest, theRoot);
    } catch (const qv::ex::JsonParseError&) {
        // Throws with the report of the whole text.
        Json::Value theWhole = parsed(inText, inLength);
        inRoot(theWhole);
        return;
    }
    std::exception_ptr theFailure;
    const auto call = [&theFailure](const auto& inCallback, auto& ioValue) {
        if (theFailure) return;
        try {
            inCallback(ioValue);
        } catch (...) {
            theFailure = std::current_exception();
        }
    };
    call(inRoot, theRoot);
    for (std::size_t i = 0; i < theSplit->elements.size(); ++i) {
        const Span& theSpan = theSplit->elements[i];
        Json::Value theElement;
        try {
            qv::json::parse(std::string(inText + theSpan.begin, theSpan.end - theSpan.begin), theElement);
        } catch (const qv::ex::JsonParseError&) {
            // Throws with the report of the whole text; a whole text that reads is a fault of
            // the split, and its elements from here on come from the whole.
            const Json::Value theWhole = parsed(inText, inLength);
            QV_ASSERT_TEXT("the whole listing reads where one of its elements does not");
            const Json::Value& theArray = theWhole[inMember];
            for (Json::ArrayIndex j = static_cast<Json::ArrayIndex>(i); j < theArray.size(); ++j)
                call(inElement, theArray[j]);
            break;
        }
        call(inElement, theElement);
    }
    if (theFailure) std::rethrow_exception(theFailure);
}

}  // namespace ty::ws
