#include "generic/tyScriptAnswerReader.h"

#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvXMLJson.h"

#include <tinyxml.h>

namespace {

// As deep as jsonToXml goes into a partner's JSON.
constexpr int kMaxDepth = 256;

bool isStructural(char inChar) {
    return inChar == '{' || inChar == '}' || inChar == '[' || inChar == ']' || inChar == ':' || inChar == ',';
}

bool isQuoted(std::string_view inText) {
    return inText.size() >= 2 && (inText[0] == '"' || inText[0] == '\'') && inText.back() == inText[0];
}

std::string unquote(std::string_view inText) {
    return std::string(isQuoted(inText) ? inText.substr(1, inText.size() - 2) : inText);
}

std::string decoded(std::string_view inText) {
    std::string theValue = unquote(inText);
    qvXMLUtil::unescapeJson(theValue);
    return theValue;
}

bool isSpecialKey(const std::string& inKey) { return inKey == "#text" || inKey == "#cdata" || inKey[0] == '@'; }

// The element of a word value: a string's text decoded, another word's as written, null none.
void setWord(TiXmlElement& ioElement, std::string_view inWord) {
    if (inWord == "null") return;
    ioElement.LinkEndChild(new TiXmlText(isQuoted(inWord) ? decoded(inWord) : std::string(inWord)));
}

}  // namespace

tyScriptAnswerReader::tyScriptAnswerReader(TiXmlDocument& outDocument) : itsDocument(outDocument) {
    itsFrames.reserve(kMaxDepth + 2);
}

tyScriptAnswerReader::tyScriptAnswerReader(TiXmlDocument& outDocument, ItemFunction inItems)
    : itsDocument(outDocument), itsItems(std::move(inItems)) {
    itsFrames.reserve(kMaxDepth + 2);
}

tyScriptAnswerReader::~tyScriptAnswerReader() = default;

void tyScriptAnswerReader::feed(const char* inData, std::size_t inSize) noexcept {
    if (itsEnded) return;
    try {
        for (std::size_t i = 0; i < inSize; ++i) {
            const char c = inData[i];
            if (c == '\0') {
                itsEnded = true;
                return;
            }
            if (itsScan == Scan::kQuoted) {
                // The run up to the next quote or backslash in one piece.
                std::size_t theEnd = i;
                while (theEnd < inSize && !itsEscape && inData[theEnd] != itsQuote && inData[theEnd] != '\\' &&
                       inData[theEnd] != '\0')
                    ++theEnd;
                if (theEnd > i) {
                    itsToken.append(inData + i, theEnd - i);
                    i = theEnd - 1;
                    continue;
                }
                itsToken += c;
                if (itsEscape) {
                    itsEscape = false;
                } else if (c == '\\') {
                    itsEscape = true;
                } else {  // the closing quote
                    itsScan = Scan::kNone;
                    token(Token::kWord, itsToken);
                    itsToken.clear();
                }
                continue;
            }
            const bool theBlank = qvStringUtils::isWhiteSpace(c);
            if (itsScan == Scan::kBare) {
                if (!theBlank && !isStructural(c)) {
                    itsToken += c;
                    continue;
                }
                itsScan = Scan::kNone;
                token(Token::kWord, itsToken);
                itsToken.clear();
            }
            if (theBlank) continue;
            if (isStructural(c)) {
                token(Token::kChar, std::string_view(&c, 1));
                continue;
            }
            itsToken.assign(1, c);
            itsQuote = c;
            itsEscape = false;
            itsScan = c == '"' || c == '\'' ? Scan::kQuoted : Scan::kBare;
        }
    } catch (...) {
        if (!itsOwnFailure) itsOwnFailure = std::current_exception();
        itsFailed = true;
        itsEnded = true;
    }
}

bool tyScriptAnswerReader::finish() {
    if (!itsOwnFailure) {
        try {
            if (itsScan == Scan::kQuoted) token(Token::kBad, itsToken);
            if (itsScan == Scan::kBare) token(Token::kWord, itsToken);
            itsScan = Scan::kNone;
            itsToken.clear();
            token(Token::kEnd, {});
        } catch (...) {
            itsOwnFailure = std::current_exception();
            itsFailed = true;
        }
    }
    itsFrames.clear();
    const bool theGood = !itsFailed && itsDone;
    if (!theGood) itsDocument.Clear();
    if (itsOwnFailure) std::rethrow_exception(itsOwnFailure);
    return theGood;
}

void tyScriptAnswerReader::token(Token inKind, std::string_view inText) {
    if (itsFailed) return;
    const bool theChar = inKind == Token::kChar;
    const auto isChar = [&](char inChar) { return theChar && inText[0] == inChar; };
    if (!itsStarted) {
        itsStarted = true;
        if (!isChar('{')) {
            itsFailed = true;
            return;
        }
        Frame theTop;
        theTop.itsMode = itsItems ? Mode::kTop : Mode::kBuild;
        theTop.itsNode = &itsDocument;
        theTop.itsIsDocument = true;
        itsFrames.push_back(std::move(theTop));
        return;
    }
    if (itsDone) {
        if (inKind != Token::kEnd) itsFailed = true;
        return;
    }
    Frame& theFrame = itsFrames.back();
    switch (theFrame.itsState) {
    case State::kFirstMember:
    case State::kMember:
        if (isChar('}')) {
            pop();
        } else if (theFrame.itsState == State::kMember && isChar(',')) {
        } else if (inKind == Token::kWord) {
            theFrame.itsKey = unquote(inText);
            if (theFrame.itsKey.empty()) itsFailed = true;
            theFrame.itsState = State::kColon;
        } else {
            itsFailed = true;
        }
        return;
    case State::kColon:
        if (!isChar(':')) {
            itsFailed = true;
            return;
        }
        theFrame.itsState = isSpecialKey(theFrame.itsKey) ? State::kSpecialValue : State::kValue;
        return;
    case State::kSpecialValue:
        if (inKind != Token::kWord || !isQuoted(inText)) {
            itsFailed = true;
            return;
        }
        theFrame.itsState = State::kMember;
        special(theFrame, inText);
        return;
    case State::kValue:
        theFrame.itsState = State::kMember;
        value(theFrame, inKind, inText);
        return;
    case State::kArrayNext:
        if (isChar(']')) {
            pop();
        } else if (isChar(',')) {
            theFrame.itsState = State::kArrayValue;
        } else {
            value(theFrame, inKind, inText);
        }
        return;
    case State::kArrayValue:
        theFrame.itsState = State::kArrayNext;
        value(theFrame, inKind, inText);
        return;
    }
}

void tyScriptAnswerReader::special(Frame& ioFrame, std::string_view inText) {
    const std::string& theKey = ioFrame.itsKey;
    if (theKey[0] == '@') {
        // "@" alone names no attribute, and the document takes none.
        if (ioFrame.itsIsDocument || theKey.size() == 1) {
            itsFailed = true;
            return;
        }
        if (ioFrame.itsMode == Mode::kBuild) ioFrame.itsNode->ToElement()->SetAttribute(theKey.substr(1), decoded(inText));
        return;
    }
    if (ioFrame.itsMode != Mode::kBuild) return;
    auto* theText = new TiXmlText(decoded(inText));
    theText->SetCDATA(theKey == "#cdata");
    ioFrame.itsNode->LinkEndChild(theText);
}

void tyScriptAnswerReader::value(Frame& ioFrame, Token inKind, std::string_view inText) {
    const bool theObject = inKind == Token::kChar && inText[0] == '{';
    const bool theArray = inKind == Token::kChar && inText[0] == '[';
    if (inKind != Token::kWord && !theObject && !theArray) {
        QV_ASSERT_TEXT("false");
        itsFailed = true;
        return;
    }
    const int theDepth = ioFrame.itsDepth + 1;
    if (inKind != Token::kWord && theDepth >= kMaxDepth) {
        itsFailed = true;
        return;
    }
    static const std::string kItemName = "item";
    const std::string& theName = ioFrame.itsArray ? kItemName : ioFrame.itsKey;

    // Where the value goes.
    Mode theMode = Mode::kCheck;
    TiXmlNode* theParent = nullptr;
    bool theItem = false;
    switch (ioFrame.itsMode) {
    case Mode::kBuild: theMode = Mode::kBuild, theParent = ioFrame.itsNode; break;
    case Mode::kCheck: break;
    case Mode::kTop:
        if (theName == "error" && !ioFrame.itsErrorSeen) {
            ioFrame.itsErrorSeen = true;
            theMode = Mode::kBuild;
            theParent = ioFrame.itsNode;
        } else if (theName == "result" && !ioFrame.itsResultSeen) {
            ioFrame.itsResultSeen = true;
            if (theObject) theMode = Mode::kResult;
        }
        break;
    case Mode::kResult:
        if (theName == "dnsRecords" && !ioFrame.itsRecordsSeen) {
            ioFrame.itsRecordsSeen = true;
            if (theObject || theArray) theMode = Mode::kItems;
        }
        break;
    case Mode::kItems:
        theMode = Mode::kBuild;
        theItem = true;
        break;
    }

    if (inKind == Token::kWord) {
        if (theMode != Mode::kBuild) return;
        if (theItem) {
            TiXmlElement theElement(theName);
            setWord(theElement, inText);
            deliver(theElement);
            return;
        }
        auto* theElement = static_cast<TiXmlElement*>(theParent->LinkEndChild(new TiXmlElement(theName)));
        setWord(*theElement, inText);
        return;
    }

    Frame theChild;
    theChild.itsArray = theArray;
    theChild.itsState = theArray ? State::kArrayNext : State::kFirstMember;
    theChild.itsMode = theMode;
    theChild.itsDepth = theDepth;
    if (theMode == Mode::kBuild) {
        if (theItem) {
            theChild.itsItem = std::make_unique<TiXmlElement>(theName);
            theChild.itsNode = theChild.itsItem.get();
        } else {
            theChild.itsNode = theParent->LinkEndChild(new TiXmlElement(theName));
        }
    }
    // Room for every frame was made at the start: the caller's reference stays good.
    itsFrames.push_back(std::move(theChild));
}

void tyScriptAnswerReader::pop() {
    std::unique_ptr<TiXmlElement> theItem = std::move(itsFrames.back().itsItem);
    itsFrames.pop_back();
    if (itsFrames.empty()) itsDone = true;
    if (theItem) deliver(*theItem);
}

void tyScriptAnswerReader::deliver(const TiXmlElement& inItem) {
    if (itsItemFailure) return;
    try {
        itsItems(inItem);
    } catch (...) {
        itsItemFailure = std::current_exception();
    }
}
