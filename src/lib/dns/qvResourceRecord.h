#pragma once
// The DNS record value that every DNS part of the system passes around. Besides real records it
// stands for the other lines of a master file (comments, empty lines, directives), so that a zone
// file can be read, edited and written back line by line.
//
// The data is one text whose fields are separated by TAB (kDataSeperator). Inside a collection
// with a domain name, the owner name and the domain-name data fields are kept relative to that
// name (the apex is the empty text); qualifyName gives the absolute forms back.

#include "dns/qvRecordTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class qvIPv6;
class qvProperties;
class qvRecordCollection;

class qvResourceRecord {
public:
    // A free-standing, enabled Comment entry with empty texts.
    qvResourceRecord();
    // With a collection that has a domain name, the name and then the data are made relative to
    // it. TXT data is cut into strings of at most 255 characters.
    qvResourceRecord(qvRecordCollection* inCollection, std::string_view inName, std::string_view inTTL,
                     std::int32_t inType, std::string_view inData, std::string_view inComment = {},
                     std::uint32_t inAging = 0, bool inEnabled = true);
    qvResourceRecord(qvRecordCollection* inCollection, std::int32_t inRef, std::string_view inName,
                     std::string_view inTTL, std::int32_t inType, std::string_view inData,
                     std::string_view inComment = {}, std::uint32_t inAging = 0, bool inEnabled = true);
    // A copy is free-standing and not pretty-formatted; it is not made relative again.
    qvResourceRecord(const qvResourceRecord& inOther);
    qvResourceRecord(qvResourceRecord&& inOther) noexcept;
    // Takes every value but keeps the target's own collection and format flag.
    qvResourceRecord& operator=(const qvResourceRecord& inOther);
    qvResourceRecord& operator=(qvResourceRecord&& inOther) noexcept;
    ~qvResourceRecord();

    // ---- Fields ---------------------------------------------------------------------------
    bool flag() const { return itsFlag; }
    std::int32_t ref() const { return itsRef; }
    const std::string& name() const { return itsName; }
    std::int32_t type() const { return itsType; }
    const std::string& ttl() const { return itsTTL ? itsTTL->itsText : noText(); }
    const std::string& data() const { return itsData; }
    const std::string& comment() const { return itsNote ? itsNote->itsText : noText(); }
    std::uint32_t aging() const { return itsAging; }
    bool isEnabled() const { return itsEnabled; }
    qvRecordCollection* collection() const { return itsCollection; }
    bool prettyFormat() const { return itsPrettyFormat; }
    // Free properties; most records have none, so the list exists only once written to.
    const qvProperties& properties() const;
    qvProperties& properties();
    bool hasProperties() const;
    void setProperties(const qvProperties& inProperties);

    void setFlag(bool inFlag) { itsFlag = inFlag; }
    void setRef(std::int32_t inRef) { itsRef = inRef; }
    void setTTL(std::string_view inTTL);
    void setComment(std::string_view inComment);
    void setAging(std::uint32_t inAging) { itsAging = inAging; }
    void setEnabled(bool inEnabled) { itsEnabled = inEnabled; }
    void setPrettyFormat(bool inPretty) { itsPrettyFormat = inPretty; }
    // Attaching does not make anything relative; the collection does that when it adopts.
    void setCollection(qvRecordCollection* inCollection) { itsCollection = inCollection; }
    // Relative to the collection's domain name when the record has a collection.
    void setName(std::string_view inName);
    void setName(std::string&& inName);
    void setName(const char* inName) { setName(std::string_view(inName)); }
    void setName(const std::string& inName) { setName(std::string_view(inName)); }
    void setData(std::string_view inData);
    void setData(std::string&& inData);
    void setData(const char* inData) { setData(std::string_view(inData)); }
    void setData(const std::string& inData) { setData(std::string_view(inData)); }
    void setDataField(std::uint32_t inIndex, std::string_view inText);
    // The type of a record inside a collection must not change (reported, set all the same).
    void setType(std::int32_t inType);

    // ---- Data fields ----------------------------------------------------------------------
    static char dataSeparator() { return kDataSeperator; }
    std::uint32_t countDataFields() const;
    std::string getDataField(std::uint32_t inIndex, bool inQualify) const;

    // ---- Names against the collection's domain --------------------------------------------
    bool makeRelative(std::string& ioText) const;
    bool relativizeOwnData();
    std::string qualifyName(std::string_view inText) const;
    std::string getQualifiedName() const { return qualifyName(itsName); }

    // ---- TTL and normalisation ------------------------------------------------------------
    // Seconds, or -1 for an empty or unreadable TTL text.
    std::int32_t getTTLValue() const;
    // TTL and SOA timer texts with units become plain seconds.
    void normalize();

    // ---- Comparison and hashing -----------------------------------------------------------
    static bool equal(const qvResourceRecord& inFirst, const qvResourceRecord& inSecond, bool inCaseSensitive,
                      bool inIgnoreComment, bool inIgnoreEnabled, bool inIgnoreTTL);
    bool equal(const qvResourceRecord& inOther, bool inCaseSensitive, bool inIgnoreComment, bool inIgnoreEnabled,
               bool inIgnoreTTL) const {
        return equal(*this, inOther, inCaseSensitive, inIgnoreComment, inIgnoreEnabled, inIgnoreTTL);
    }
    // Type, name and data without regard to case, and the enabled flag.
    bool sameRecord(const qvResourceRecord& inOther) const { return equal(*this, inOther, false, true, false, true); }
    // A strict weak order: texts compare by their ASCII-lower-cased bytes.
    bool operator<(const qvResourceRecord& inOther) const;
    std::uint32_t hash() const;

    // ---- Queries --------------------------------------------------------------------------
    bool isEmpty(bool inIgnoreComment) const;
    bool isRecord() const { return ::isRecord(itsType); }
    bool isControlEntry() const { return ::isControlEntry(itsType); }
    bool isCommentOrEmptyLine() const { return ::isCommentOrEmptyLine(itsType); }
    bool isAddressRecord() const { return ::isAddressRecord(itsType); }
    // The A or AAAA address (IPv4 held mapped); the zero address for other types.
    qvIPv6 getAddress() const;
    bool isWildcard() const;
    bool matchesOwner(std::string_view inText, bool inIncludeAddresses) const;
    bool isGeneratedOrAliasType() const;
    static bool isActiveDirectoryRecord(std::int32_t inType, std::string_view inName);
    bool isActiveDirectoryRecord() const { return isActiveDirectoryRecord(itsType, itsName); }

private:
    // A text that records share: a zone's records carry a handful of TTL texts and many repeat
    // their comment, so each distinct text is held once. A node never changes while another
    // record holds it; a record that changes a shared one takes a copy first. The comment's node
    // also holds the record's properties, which most records never have.
    struct Node {
        std::atomic<std::uint32_t> itsRefs{1};
        std::string itsText;
        std::unique_ptr<qvProperties> itsProperties;
    };
    // The empty text an absent TTL or comment reads as; made on first use, so that records read
    // while other files' statics are being set up never see it unmade.
    static const std::string& noText() noexcept {
        static const std::string theText;
        return theText;
    }
    static void release(Node*& ioNode) noexcept;
    static Node* share(Node* inNode) noexcept;
    static Node* copyNote(Node* inNote);
    // The note node made this record's own, with properties or without.
    Node& ownNote();

    // Packed for size: a zone holds millions of these. The flags come last, so that the byte
    // behind them is free for a collection to keep its own mark of a stored record.
    std::string itsName;
    std::string itsData;
    Node* itsTTL = nullptr;
    Node* itsNote = nullptr;
    qvRecordCollection* itsCollection = nullptr;
    std::int32_t itsRef = -1;
    std::int32_t itsType = kUnknownRecord;
    std::uint32_t itsAging = 0;
    bool itsFlag = false;
    bool itsEnabled = true;
    bool itsPrettyFormat = false;
};

// ---- Data texts ---------------------------------------------------------------------------
// Field N lies between the N-th and the (N+1)-th TAB; a field beyond the last reads as "".
std::string_view getDataFieldText(std::string_view inData, std::uint32_t inIndex) noexcept;
bool isDataFieldEmpty(std::string_view inData, std::uint32_t inIndex) noexcept;
std::uint32_t countDataFields(std::string_view inData) noexcept;
// Data in the generic form "\#", length, hexadecimal: none of its fields is a name.
inline bool isGenericData(std::string_view inData) noexcept {
    return inData.size() >= 2 && inData[0] == '\\' && inData[1] == '#' &&
           (inData.size() == 2 || inData[2] == '\t' || inData[2] == ' ');
}
// The field, made absolute against the origin when it holds a domain name.
std::string getDataFieldAbsolute(const qvResourceRecord& inRecord, std::uint32_t inIndex, const std::string& inOrigin);

// ---- Names against a domain ---------------------------------------------------------------
// Cuts the domain (or "." when empty) off the end of the text at a label boundary; true when cut.
bool relativizeName(std::string_view inDomain, std::string& ioText);
bool relativizeDataField(std::string& ioData, std::string_view inDomain, std::uint32_t inIndex);
bool relativizeData(std::string_view inDomain, std::int32_t inType, std::string& ioData);
bool relativizeNameAndData(qvResourceRecord& ioRecord, std::string_view inDomain);

// ---- Normalisation, comparison, hashing -----------------------------------------------------
// The strings of TXT data (split at TABs not preceded by a backslash) cut into pieces of at most
// inMaximum octets, joined with TAB; a cut never falls inside an escape.
std::string normalizeTxtData(std::string_view inData, std::size_t inMaximum);
// How many characters of a character string's text, from inPos, stand for one octet: "\DDD"
// four, a backslash and any other character two (a backslash and TAB too: an escaped TAB is
// part of its string), anything else one.
inline std::size_t octetTextLength(std::string_view inText, std::size_t inPos) noexcept {
    if (inText[inPos] != '\\' || inPos + 1 == inText.size()) return 1;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (inPos + 3 < inText.size() && isDigit(inText[inPos + 1]) && isDigit(inText[inPos + 2]) &&
        isDigit(inText[inPos + 3]))
        return 4;
    return 2;
}
// Equal up to relative and absolute forms of their domain-name fields.
bool equalRecordData(std::string_view inOrigin, std::int32_t inType, std::string_view inData1,
                     std::string_view inData2, bool inCaseSensitive);
// 32-bit FNV-1a over the lower-cased name and data, then the type's two low bytes.
std::uint32_t hashRecord(std::string_view inName, std::int32_t inType, std::string_view inData) noexcept;
