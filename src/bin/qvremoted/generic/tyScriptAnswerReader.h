#pragma once
// The script's answer read as it arrives, piece by piece, with the grammar and the element trees
// of qvXMLUtil::jsonToXml (arrays as a wrapper with "item" children, no type attributes), so
// that an answer is accepted, refused and read exactly as when its whole text is converted at
// once. What it builds is chosen up front:
//   - everything, into the document (the small answers of most methods);
//   - only the members of "result"."dnsRecords", one element at a time, handed to a function and
//     dropped, and the first top-level "error" into the document; the rest is checked and left
//     out. A zone of many records then never exists as text or as one tree.
// The input ends at its first NUL byte, as a C string would.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

class tyScriptAnswerReader {
public:
    using ItemFunction = std::function<void(const TiXmlElement&)>;

    // Builds the whole answer into the document.
    explicit tyScriptAnswerReader(TiXmlDocument& outDocument);
    // Hands each member of "result"."dnsRecords" of the first "result" to the function; the
    // document receives the first top-level "error" only.
    tyScriptAnswerReader(TiXmlDocument& outDocument, ItemFunction inItems);
    ~tyScriptAnswerReader();
    tyScriptAnswerReader(const tyScriptAnswerReader&) = delete;
    tyScriptAnswerReader& operator=(const tyScriptAnswerReader&) = delete;

    // Never throws: an exception of the item function is kept (see itemFailure) and no further
    // item is handed over; the text is still read to its end.
    void feed(const char* inData, std::size_t inSize) noexcept;
    // The end of the text: true when it was one JSON object and nothing after it. On false the
    // document is cleared.
    bool finish();
    // The first exception the item function threw, or null.
    std::exception_ptr itemFailure() const { return itsItemFailure; }

private:
    enum class Token { kEnd, kWord, kChar, kBad };
    // What becomes of a value: built under a node, built as an item of its own, or only checked;
    // the three reading modes of the answer's outline route their members.
    enum class Mode { kBuild, kCheck, kTop, kResult, kItems };
    enum class State { kFirstMember, kMember, kColon, kSpecialValue, kValue, kArrayNext, kArrayValue };
    struct Frame {
        bool itsArray = false;
        State itsState = State::kFirstMember;
        Mode itsMode = Mode::kCheck;
        // The depth that jsonToXml gives the values of this object, or the items of this array.
        int itsDepth = 0;
        TiXmlNode* itsNode = nullptr;  // kBuild, kTop: where the members go
        bool itsIsDocument = false;
        // The root of an item being built, handed over when this frame ends.
        std::unique_ptr<TiXmlElement> itsItem;
        std::string itsKey;
        bool itsResultSeen = false;   // kTop
        bool itsErrorSeen = false;    // kTop
        bool itsRecordsSeen = false;  // kResult
    };

    void token(Token inKind, std::string_view inText);
    void special(Frame& ioFrame, std::string_view inText);
    // A value in the frame: an object's member under itsKey, or an array's item.
    void value(Frame& ioFrame, Token inKind, std::string_view inText);
    void pop();
    void deliver(const TiXmlElement& inItem);

    TiXmlDocument& itsDocument;
    ItemFunction itsItems;
    std::vector<Frame> itsFrames;
    bool itsStarted = false;
    bool itsDone = false;  // the outer object has ended: only the end may follow
    bool itsFailed = false;
    bool itsEnded = false;  // a NUL byte was met
    std::exception_ptr itsItemFailure;
    // An exception of the reader itself (memory), thrown again by finish.
    std::exception_ptr itsOwnFailure;

    // The token being read across pieces.
    enum class Scan { kNone, kQuoted, kBare };
    Scan itsScan = Scan::kNone;
    char itsQuote = 0;
    bool itsEscape = false;
    std::string itsToken;
};
