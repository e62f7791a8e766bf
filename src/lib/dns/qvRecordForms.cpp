/*
 * Turns one record into a line of zone-file text and converts records to and from an XML element.
 * The line writers end up in putRecordLine, which writes the columns up to the type and leaves the
 * data column to putRecordData; that one picks the quoting and name handling by the type's cached
 * TypeInfo. Text is gathered in a LineOut, which either fills a per-thread buffer and hands it to
 * a stream when it is destroyed, or appends directly to a caller's string. qualifyData applies the
 * same name rules to a stored data text in place, and the multi-line SOA form relies on it. The
 * XML half writes a record's fields as child elements and reads them back with defaults and length
 * limits.
 */
#include "dns/qvRecordForms.h"

#include "dns/qvRecordTypes.h"
#include "dns/qvResourceRecord.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvXMLUtil.h"
#include "foundation/qvXMLWriter.h"

#include <charconv>
#include <ostream>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <tinyxml.h>

namespace {

constexpr std::int32_t kA6Record = 38;
// The kFormat numbers are compared with what recordTypeFormat returns, so they have to stay equal
// to its numbering.
constexpr std::uint32_t kFormatText = 1;
constexpr std::uint32_t kFormatHINFO = 5;
constexpr std::uint32_t kFormatNSEC = 21;
constexpr std::uint32_t kFormatSVCB = 28;
constexpr std::uint32_t kFormatHTTPS = 29;
constexpr std::uint32_t kFormatCAA = 31;
// One past the last field that the bit mask of TypeInfo covers; originFieldOf returns it for
// formats without such a field.
constexpr std::uint32_t kNoField = 32;
// The object type of records in object references.
constexpr std::uint32_t kRecordObjectType = 13;
// The limits for name and TTL are handed to the XML reader, which throws beyond them; a comment
// that is too long is cut to its limit instead.
constexpr std::size_t kMaxXMLNameLength = 256;
constexpr std::size_t kMaxXMLTTLLength = 16;
constexpr std::size_t kMaxXMLCommentLength = 1024;

// What the line writer asks of a type, looked up once per type instead of once per field: a
// zone writer asks it for every record.
struct TypeInfo {
    std::string itsName;
    std::uint32_t itsFormat = kFormatUnknown;
    bool itsHasDomainNames = false;
    std::uint32_t itsNameFields = 0;  // bit i: field i holds a domain name (fields 0 to 31)
};

// Collects the answers of the type functions for one type. A type outside 1 to 65535 that has no
// name keeps an empty one.
TypeInfo makeTypeInfo(std::int32_t inType) {
    TypeInfo theInfo;
    theInfo.itsName = recordTypeName(inType);
    // A type without a name of ours is written by its number, which every zone reader takes.
    if (theInfo.itsName.empty() && inType > 0 && inType <= 0xFFFF)
        theInfo.itsName = "TYPE" + std::to_string(toWireRecordType(inType));
    theInfo.itsFormat = recordTypeFormat(inType);
    theInfo.itsHasDomainNames = hasDomainNameFields(inType);
    // A type whose only domain name is field 1 gets the mask 2 (binary 10), so a later test is a
    // shift instead of a call.
    for (std::uint32_t i = 0; i < 32; ++i)
        if (isDomainNameField(inType, i)) theInfo.itsNameFields |= 1u << i;
    return theInfo;
}

// Types 0 to 511 are answered from the table; others are worked out again on each call.
constexpr std::int32_t kCachedTypes = 512;

// The table is built by the first call, which the language makes safe between threads, and is only
// read afterwards. A reference to a table entry stays good, but one for a type outside the table
// points to a per-thread slot that the next such call on the same thread overwrites, so it must
// not be kept.
const TypeInfo& typeInfo(std::int32_t inType) {
    static const std::vector<TypeInfo> kInfo = [] {
        std::vector<TypeInfo> theTable;
        theTable.reserve(kCachedTypes);
        // The position in the table is the type number, so the entries have to be added in order
        // from 0 without gaps.
        for (std::int32_t t = 0; t < kCachedTypes; ++t) theTable.push_back(makeTypeInfo(t));
        return theTable;
    }();
    if (inType >= 0 && inType < kCachedTypes) return kInfo[static_cast<std::size_t>(inType)];
    thread_local TypeInfo theOther;
    theOther = makeTypeInfo(inType);
    return theOther;
}

// Shifting a 32-bit value by 32 or more is undefined, so fields from 32 on ask isDomainNameField
// directly.
bool isNameField(const TypeInfo& inInfo, std::int32_t inType, std::uint32_t inIndex) {
    return inIndex < 32 ? ((inInfo.itsNameFields >> inIndex) & 1u) != 0 : isDomainNameField(inType, inIndex);
}

// Gathers one line in a reused per-thread buffer and hands it to the stream's buffer in one
// piece when it goes; the caller has made the stream's sentry.
class LineOut {
public:
    // Stream-backed objects on one thread share the same buffer and this constructor clears it, so
    // only one may be alive at a time: a second would wipe the line of the first.
    explicit LineOut(std::ostream& ioStream) : itsStream(&ioStream), itsLine(scratch()) { itsLine.clear(); }
    // Appends straight to the caller's text: no stream, no copy of the line.
    explicit LineOut(std::string& ioText) : itsLine(ioText) {}
    ~LineOut() {
        try {
            flush();
        } catch (...) {
            // A stream buffer (or a stream set to throw) that fails here loses the line; nothing
            // may leave a destructor.
        }
    }
    LineOut(const LineOut&) = delete;
    LineOut& operator=(const LineOut&) = delete;

    // Does nothing for a text target, whose characters are already in place, or for an empty line.
    // Writing to the stream buffer directly bypasses the stream's formatting and its error
    // handling, which is why a short write has to set badbit here.
    void flush() {
        if (itsStream == nullptr || itsLine.empty()) return;
        const auto theSize = static_cast<std::streamsize>(itsLine.size());
        if (itsStream->rdbuf()->sputn(itsLine.data(), theSize) != theSize) itsStream->setstate(std::ios::badbit);
        // Clearing keeps the destructor from writing the same characters again after an explicit
        // flush.
        itsLine.clear();
    }
    void put(std::string_view inText) { itsLine.append(inText); }
    void put(char inChar) { itsLine.push_back(inChar); }
    void putNumber(std::uint32_t inValue) {
        // The largest 32-bit value has 10 digits, so the conversion cannot run out of room and its
        // error code needs no check.
        char theDigits[16];
        const auto theEnd = std::to_chars(theDigits, theDigits + sizeof theDigits, inValue).ptr;
        put(std::string_view(theDigits, static_cast<std::size_t>(theEnd - theDigits)));
    }
    // A name made absolute against a domain; the root "." adds no second dot.
    void putQualified(std::string_view inName, std::string_view inDomain) {
        put(inName);
        if (inDomain.empty() || inDomain.front() != '.') put('.');
        put(inDomain);
    }
    // A comment cannot hold a line end: it would end the line and start another entry.
    void putComment(std::string_view inComment) {
        std::size_t theStart = 0;
        for (std::size_t i = 0; i < inComment.size(); ++i) {
            // Each line-end character becomes one blank, so CR LF turns into two. The stretches
            // between them are copied whole.
            if (inComment[i] != '\n' && inComment[i] != '\r') continue;
            put(inComment.substr(theStart, i - theStart));
            put(' ');
            theStart = i + 1;
        }
        put(inComment.substr(theStart));
    }

private:
    // The buffer keeps its capacity from line to line, so after the first few lines a thread
    // hardly allocates any more.
    static std::string& scratch() {
        thread_local std::string theLine;
        return theLine;
    }

    std::ostream* itsStream = nullptr;
    std::string& itsLine;
};

// Calls inEach(index, field) for every TAB-separated field of the data.
template <typename F>
void forEachField(std::string_view inData, F&& inEach) {
    // Text with n separators gives n + 1 calls: empty data still gives one call with an empty
    // field 0, and a separator at the end gives a last empty field. The fields are views into the
    // data and live no longer than it does.
    std::uint32_t theIndex = 0;
    std::size_t theStart = 0;
    for (;;) {
        const std::size_t theEnd = inData.find(kDataSeperator, theStart);
        if (theEnd == std::string_view::npos) {
            inEach(theIndex, inData.substr(theStart));
            return;
        }
        inEach(theIndex++, inData.substr(theStart, theEnd - theStart));
        theStart = theEnd + 1;
    }
}

void putWithSeparator(LineOut& ioOut, std::string_view inData, char inSeparator) {
    // Stored data already has this separator between its fields, so it can go out in one piece.
    if (inSeparator == kDataSeperator) {
        ioOut.put(inData);
        return;
    }
    forEachField(inData, [&](std::uint32_t i, std::string_view f) {
        if (i > 0) ioOut.put(inSeparator);
        ioOut.put(f);
    });
}

// The name field that these formats write as stored although it may be empty: the NSEC next
// name, which the collection keeps relative and so empty at its domain, and a service binding's
// target, which a cloud zone's text leaves empty at its origin. An empty field would shift the
// fields behind it into its place; it stands for the origin.
std::uint32_t originFieldOf(std::uint32_t inFormat) {
    if (inFormat == kFormatNSEC) return 0;
    if (inFormat == kFormatSVCB || inFormat == kFormatHTTPS) return 1;
    return kNoField;
}

void putWithOriginField(LineOut& ioOut, std::string_view inData, std::uint32_t inField, std::string_view inOrigin,
                        char inSeparator) {
    forEachField(inData, [&](std::uint32_t i, std::string_view f) {
        if (i > 0) ioOut.put(inSeparator);
        // Without an origin, the service binding data "1", "", "alpn=h2" is written as 1 @
        // alpn=h2, so the parameter stays the third field. With an origin, that origin stands in
        // place of the "@".
        if (i == inField && f.empty())
            ioOut.put(inOrigin.empty() ? std::string_view("@") : inOrigin);
        else
            ioOut.put(f);
    });
}

// Used for the URI target and the CAA value. A value that is stored with its quotes must not get a
// second pair.
void putQuotedUnlessQuoted(LineOut& ioOut, std::string_view inValue) {
    if (qvStringUtils::isQuotedString(inValue)) {
        ioOut.put(inValue);
        return;
    }
    ioOut.put('"');
    ioOut.put(inValue);
    ioOut.put('"');
}

// Counting from 0, fields 2 to 4 are the flags, the services and the regular expression; the order
// and preference before them and the replacement name after them are no character strings.
bool isNAPTRQuotedField(std::int32_t inType, std::uint32_t inIndex) {
    return inType == kNAPTRRecord && inIndex >= 2 && inIndex <= 4;
}

// The data qualified field by field as qualifyData would make it, streamed.
void putQualifiedData(LineOut& ioOut, std::int32_t inType, const TypeInfo& inInfo, std::string_view inData,
                      std::string_view inDomain, char inSeparator) {
    // With the domain "example.com.", a name field "mail" becomes "mail.example.com.",
    // "mail.example.net." stays as it is, and an empty field becomes the domain itself. The domain
    // "@" means no origin: names stay relative and an empty one is written "@". The rules must
    // match those of qualifyData, which the multi-line SOA goes through instead.
    forEachField(inData, [&](std::uint32_t i, std::string_view f) {
        if (i > 0) ioOut.put(inSeparator);
        if (isNameField(inInfo, inType, i)) {
            // The test for empty has to come first, because back() on an empty view is undefined.
            if (f.empty())
                ioOut.put(inDomain);
            else if (f.back() == '.' || inDomain == "@")
                ioOut.put(f);
            else
                ioOut.putQualified(f, inDomain);
        } else if (isNAPTRQuotedField(inType, i) && !qvStringUtils::isQuotedString(f)) {
            ioOut.put('"');
            ioOut.put(f);
            ioOut.put('"');
        } else {
            ioOut.put(f);
        }
    });
}

// Character strings in double quotes, one per data field. A quote inside gets a backslash unless
// an odd run of backslashes already escapes it; an odd run before a closing quote gets one more
// backslash so that it cannot escape that quote. A TAB that such a run escapes is part of its
// string, as the zone file held it.
void putCharacterStrings(LineOut& ioOut, std::string_view inData, char inSeparator) {
    ioOut.put('"');
    // theRun counts the backslashes directly in front of the current character; theStart is where
    // the part not yet copied begins. An even run consists of complete escaped pairs, so what
    // follows it is not escaped.
    std::size_t theRun = 0;
    std::size_t theStart = 0;
    for (std::size_t i = 0; i < inData.size(); ++i) {
        const char c = inData[i];
        if (c == '\\') {
            ++theRun;
            continue;
        }
        if (c == kDataSeperator && theRun % 2 == 0) {
            ioOut.put(inData.substr(theStart, i - theStart));
            ioOut.put('"');
            ioOut.put(inSeparator);
            ioOut.put('"');
            theStart = i + 1;
        } else if (c == '"' && theRun % 2 == 0) {
            // The text a"b becomes a\"b, while a\"b has a run of one before the quote and passes
            // unchanged. With two backslashes before the quote the run is even, and the quote gets
            // a backslash of its own.
            ioOut.put(inData.substr(theStart, i - theStart));
            ioOut.put("\\\"");
            theStart = i + 1;
        }
        // Any character other than a backslash ends the run, whether or not it was escaped.
        theRun = 0;
    }
    ioOut.put(inData.substr(theStart));
    // A string that ends in a single backslash gets a second one, so the reader sees an escaped
    // backslash and then the closing quote.
    if (theRun % 2 == 1) ioOut.put('\\');
    ioOut.put('"');
}

// Works on a copy because qualifyData changes its text in place. The tokens are views into that
// copy, so it must not change once they are taken.
void putSOAMultiLine(LineOut& ioOut, std::string_view inData, std::string_view inDomain) {
    std::string theData(inData);
    // Qualifying has to come before the split: the split drops empty fields, so an empty name
    // would vanish and move the later fields forward, whereas here it has already become the
    // domain.
    qualifyData(inDomain, kSOARecord, theData);
    std::vector<std::string_view> theTokens;
    const std::string_view theView(theData);
    std::size_t i = 0;
    while (i < theView.size()) {
        while (i < theView.size() && qvStringUtils::isWhiteSpace(theView[i])) ++i;
        const std::size_t theStart = i;
        while (i < theView.size() && !qvStringUtils::isWhiteSpace(theView[i])) ++i;
        if (i > theStart) theTokens.push_back(theView.substr(theStart, i - theStart));
    }
    if (theTokens.size() < 3) throw qvException(1834, "SOA data must have more than two fields");
    // The first two tokens stay on the record's line; each later one gets its own line with three
    // TABs. For SOA data of seven fields that makes five lines inside the parentheses. This form
    // uses TAB whatever separator the caller chose.
    ioOut.put('\t');
    ioOut.put(theTokens[0]);
    ioOut.put('\t');
    ioOut.put(theTokens[1]);
    ioOut.put(" (");
    for (std::size_t t = 2; t < theTokens.size(); ++t) {
        ioOut.put("\n\t\t\t");
        ioOut.put(theTokens[t]);
    }
    ioOut.put(')');
}

void putRecordData(LineOut& ioOut, std::int32_t inType, std::string_view inData, std::string_view inOrigin,
                   char inSeparator, bool inPrettyFormat) {
    const TypeInfo& theInfo = typeInfo(inType);
    // Data in the generic form is a length and hex digits rather than names, so nothing in it may
    // be made absolute; it goes on to the branches below.
    if (theInfo.itsHasDomainNames && !isGenericData(inData)) {
        const std::string_view theDomain = inOrigin.empty() ? std::string_view("@") : inOrigin;
        // Must come before the separator is written, since the multi-line form begins with its own
        // TAB.
        if (inType == kSOARecord && inPrettyFormat) {
            putSOAMultiLine(ioOut, inData, theDomain);
            return;
        }
        ioOut.put(inSeparator);
        putQualifiedData(ioOut, inType, theInfo, inData, theDomain, inSeparator);
        return;
    }
    ioOut.put(inSeparator);
    const std::uint32_t theFormat = theInfo.itsFormat;
    if (theFormat == kFormatText || theFormat == kFormatHINFO) {
        // An empty TXT record is written as one empty quoted string; the other types of these two
        // formats get no text after the separator.
        if (!inData.empty())
            putCharacterStrings(ioOut, inData, inSeparator);
        else if (inType == kTXTRecord)
            ioOut.put("\"\"");
        return;
    }
    if (inType == kURIRecord) {
        // The target is one character string: unquoted, named refuses the record.
        const std::size_t theFirst = inData.find(kDataSeperator);
        // A search from npos + 1 would wrap round to 0 and find the wrong place, so the second
        // search runs only when the first found something.
        const std::size_t theSecond =
            theFirst == std::string_view::npos ? theFirst : inData.find(kDataSeperator, theFirst + 1);
        // Everything behind the second separator is the target. Data with fewer than three fields
        // is left to the general branches below.
        if (theSecond != std::string_view::npos) {
            putWithSeparator(ioOut, inData.substr(0, theSecond), inSeparator);
            ioOut.put(inSeparator);
            putQuotedUnlessQuoted(ioOut, inData.substr(theSecond + 1));
            return;
        }
    }
    if (theFormat == kFormatCAA) {
        const std::size_t theFirst = inData.find(kDataSeperator);
        const std::size_t theSecond =
            theFirst == std::string_view::npos ? theFirst : inData.find(kDataSeperator, theFirst + 1);
        if (theSecond == std::string_view::npos) {
            logText(0, "CAA record has incorrect number of fields");
            QV_ASSERT_TEXT("false");
            return;
        }
        // The flags and the tag go out plain and the value in quotes: the fields 0, issue and
        // ca.example.net give 0 issue "ca.example.net".
        ioOut.put(inData.substr(0, theFirst));
        ioOut.put(inSeparator);
        ioOut.put(inData.substr(theFirst + 1, theSecond - theFirst - 1));
        ioOut.put(inSeparator);
        putQuotedUnlessQuoted(ioOut, inData.substr(theSecond + 1));
        return;
    }
    // Takes the origin as the caller gave it, since putWithOriginField itself turns an empty one
    // into "@".
    if (const std::uint32_t theField = originFieldOf(theFormat); theField != kNoField) {
        putWithOriginField(ioOut, inData, theField, inOrigin, inSeparator);
        return;
    }
    putWithSeparator(ioOut, inData, inSeparator);
}

void putRecordLine(LineOut& ioOut, std::string_view inName, std::string_view inTTL, std::int32_t inType,
                   std::string_view inData, std::string_view inComment, std::uint32_t inAging, bool inEnabled,
                   bool inOmitOwner, bool inForceTTL, std::string_view inOrigin, bool inWriteClass,
                   char inSeparator, bool inPrettyFormat) {
    const char s = inSeparator;
    // An unknown type with no name, TTL or data is a line that consists of a comment alone; the
    // enabled flag plays no part in it.
    if (inType == kUnknownRecord && inName.empty() && inTTL.empty() && inData.empty()) {
        ioOut.put(';');
        ioOut.putComment(inComment);
        return;
    }
    if ((inType == kARecord || inType == kA6Record) && inPrettyFormat) {
        // The aligned form keeps the aging and writes "@" for the apex so that it reads back the same.
        fmt::memory_buffer theOwner;
        if (!inName.empty())
            fmt::format_to(std::back_inserter(theOwner), "{}", inName);
        else if (!inOmitOwner)
            theOwner.push_back('@');
        if (inAging != 0) fmt::format_to(std::back_inserter(theOwner), "  [AGE:{}]", inAging);
        fmt::format_to(std::back_inserter(theOwner), "  {}", inTTL);
        fmt::memory_buffer theLine;
        // Owner, aging and TTL are padded together to 22 columns: "www" with TTL "3600" makes 9
        // characters, so 13 blanks follow. Longer text is not cut and pushes the rest to the
        // right. The ';' of a disabled record stands outside the padding.
        fmt::format_to(std::back_inserter(theLine), "{}{: <22} IN    A    {}", inEnabled ? "" : ";",
                       std::string_view(theOwner.data(), theOwner.size()), inData);
        ioOut.put(std::string_view(theLine.data(), theLine.size()));
        if (!inComment.empty()) {
            ioOut.put(s);
            ioOut.put(';');
            ioOut.putComment(inComment);
        }
        return;
    }
    switch (inType) {
    case kControlTTL:
        ioOut.put("$TTL ");
        // A directive without a value gets 86400 seconds, which is one day.
        ioOut.put(inTTL.empty() ? std::string_view("86400") : inTTL);
        return;
    case kControlInclude:
    case kControlGenerate:
        // Only the data is written here, so it has to contain the directive's keyword as well.
        ioOut.put(inData);
        if (!inComment.empty()) {
            ioOut.put(s);
            ioOut.put(';');
            ioOut.putComment(inComment);
        }
        return;
    // Nothing is put out; the line end that makes it an empty line comes from the caller.
    case kEmptyLine: return;
    default: break;
    }

    // The ';' stands directly before the owner column and turns the whole entry into a comment for
    // other zone readers.
    if (!inEnabled) ioOut.put(';');
    if (!inOrigin.empty()) {
        if (inName.empty() || inName == "@")
            ioOut.put(inOrigin);
        else if (inName.back() == '.')
            ioOut.put(inName);
        else
            ioOut.putQualified(inName, inOrigin);
    } else if (!inName.empty()) {
        ioOut.put(inName);
    } else if (!inOmitOwner) {
        ioOut.put('@');
    }
    if (inAging != 0) {
        ioOut.put(s);
        ioOut.put("[AGE:");
        ioOut.putNumber(inAging);
        ioOut.put(']');
    }
    // A forced but empty TTL leaves two separators in a row, which keeps the later columns in
    // their places.
    if (inForceTTL || !inTTL.empty()) {
        ioOut.put(s);
        ioOut.put(inTTL);
    }
    if (inWriteClass) {
        ioOut.put(s);
        ioOut.put("IN");
    }
    ioOut.put(s);
    ioOut.put(inType == kUnknownRecord ? std::string_view("N/A") : std::string_view(typeInfo(inType).itsName));
    // The data writer puts the separator in front of the data itself, because the multi-line SOA
    // form needs a different one.
    putRecordData(ioOut, inType, inData, inOrigin, s, inPrettyFormat);
    if (!inComment.empty()) {
        ioOut.put(s);
        ioOut.put(';');
        ioOut.putComment(inComment);
    }
}

}  // namespace

void writeRecordLine(std::ostream& ioStream, std::string_view inName, std::string_view inTTL, std::int32_t inType,
                     std::string_view inData, std::string_view inComment, std::uint32_t inAging, bool inEnabled,
                     bool inOmitOwner, bool inForceTTL, std::string_view inOrigin, bool inWriteClass,
                     char inSeparator, bool inPrettyFormat) {
    // The sentry must be declared before the LineOut. Objects are destroyed in reverse order, so
    // the line reaches the stream buffer while the sentry still exists, and a stream that flushes
    // after each output does so with the line in it.
    const std::ostream::sentry theSentry(ioStream);
    if (!theSentry || ioStream.rdbuf() == nullptr) return;
    LineOut theOut(ioStream);
    putRecordLine(theOut, inName, inTTL, inType, inData, inComment, inAging, inEnabled, inOmitOwner, inForceTTL,
                  inOrigin, inWriteClass, inSeparator, inPrettyFormat);
}

void appendRecordLine(std::string& ioText, std::string_view inName, std::string_view inTTL, std::int32_t inType,
                      std::string_view inData, std::string_view inComment, std::uint32_t inAging, bool inEnabled,
                      bool inOmitOwner, bool inForceTTL, std::string_view inOrigin, bool inWriteClass,
                      char inSeparator, bool inPrettyFormat) {
    // What the text already holds is kept. None of the views passed in may point into ioText,
    // because appending can move its characters.
    LineOut theOut(ioText);
    putRecordLine(theOut, inName, inTTL, inType, inData, inComment, inAging, inEnabled, inOmitOwner, inForceTTL,
                  inOrigin, inWriteClass, inSeparator, inPrettyFormat);
}

void writeRecordData(std::ostream& ioStream, std::int32_t inType, std::string_view inData, std::string_view inOrigin,
                     char inSeparator, bool inPrettyFormat) {
    const std::ostream::sentry theSentry(ioStream);
    if (!theSentry || ioStream.rdbuf() == nullptr) return;
    LineOut theOut(ioStream);
    putRecordData(theOut, inType, inData, inOrigin, inSeparator, inPrettyFormat);
}

bool qualifyData(std::string_view inDomain, std::int32_t inType, std::string& ioData) {
    // An empty domain leaves the text untouched, so the NAPTR fields are not quoted either; a
    // caller that wants only the quoting passes "@".
    if (inDomain.empty() || isGenericData(ioData)) return false;
    bool isChanged = false;
    // The result is built apart from ioData because the fields are views into it; changing it
    // during the walk would invalidate them.
    std::string theResult;
    theResult.reserve(ioData.size() + inDomain.size() + 8);
    forEachField(ioData, [&](std::uint32_t i, std::string_view f) {
        if (i > 0) theResult += kDataSeperator;
        if (isDomainNameField(inType, i)) {
            if (f.empty()) {
                // Counts as a change even for the domain "@", since the empty field is now written
                // out as "@".
                theResult += inDomain;
                isChanged = true;
            } else if (f.back() == '.' || inDomain == "@") {
                theResult += f;
            } else {
                theResult += f;
                if (inDomain.front() != '.') theResult += '.';
                theResult += inDomain;
                isChanged = true;
            }
        } else if (isNAPTRQuotedField(inType, i)) {
            theResult += qvStringUtils::quoteString(f);
            isChanged = true;
        } else {
            theResult += f;
        }
    });
    // The old text ends up in theResult and is freed with it. When nothing was changed, the new
    // text equals the old one.
    ioData.swap(theResult);
    return isChanged;
}

std::string formatRecordLine(std::string_view inName, std::string_view inTTL, std::int32_t inType,
                             std::string_view inData, std::string_view inComment, std::uint32_t inAging,
                             bool inEnabled, std::string_view inOrigin, bool inWriteClass, char inSeparator,
                             bool inPrettyFormat) {
    std::ostringstream theStream;
    writeRecordLine(theStream, inName, inTTL, inType, inData, inComment, inAging, inEnabled, false, true, inOrigin,
                    inWriteClass, inSeparator, inPrettyFormat);
    // Calling str() on the moved stream lets the text be taken out of it instead of copied.
    return std::move(theStream).str();
}

std::string formatRecordText(std::string_view inName, std::string_view inTTL, std::int32_t inType,
                             std::string_view inData, std::string_view inComment, bool inEnabled,
                             std::string_view inOrigin, bool inWriteClass, char inSeparator, bool inPrettyFormat) {
    // An aging of 0 means that no [AGE:n] column is written.
    return formatRecordLine(inName, inTTL, inType, inData, inComment, 0, inEnabled, inOrigin, inWriteClass,
                            inSeparator, inPrettyFormat);
}

std::string writeZoneFileLine(const qvResourceRecord& inRecord, bool inForceEnabled, bool inWriteClass,
                              char inSeparator) {
    // No origin is passed, so relative names stay relative and an empty owner is written "@".
    return formatRecordLine(inRecord.name(), inRecord.ttl(), inRecord.type(), inRecord.data(), inRecord.comment(),
                            inRecord.aging(), inForceEnabled || inRecord.isEnabled(), std::string_view(),
                            inWriteClass, inSeparator, inRecord.prettyFormat());
}

void writeLine(std::ostream& ioStream, const qvResourceRecord& inRecord, char inSeparator, bool inForceTTL,
               bool inWriteClass, bool inOmitOwner) {
    writeRecordLine(ioStream, inRecord.name(), inRecord.ttl(), inRecord.type(), inRecord.data(), inRecord.comment(),
                    inRecord.aging(), inRecord.isEnabled(), inOmitOwner, inForceTTL, std::string_view(), inWriteClass,
                    inRecord.prettyFormat() ? kDataSeperator : inSeparator, inRecord.prettyFormat());
}

void writeContinuationLine(std::ostream& ioStream, const qvResourceRecord& inRecord, char inSeparator,
                           bool inForceTTL, bool inWriteClass) {
    // The empty name together with inOmitOwner makes an enabled record's line begin with the
    // separator, which zone readers take as "same owner as before". The line must therefore follow
    // one of the same owner.
    writeRecordLine(ioStream, std::string_view(), inRecord.ttl(), inRecord.type(), inRecord.data(),
                    inRecord.comment(), inRecord.aging(), inRecord.isEnabled(), true, inForceTTL, std::string_view(),
                    inWriteClass, inRecord.prettyFormat() ? kDataSeperator : inSeparator, inRecord.prettyFormat());
}

// ---- XML --------------------------------------------------------------------------------------

namespace {

void writeField(qvXMLWriter& ioWriter, const char* inName, const std::string& inText) {
    ioWriter.startElement(inName);
    ioWriter.writeText(inText.c_str(), false);
    ioWriter.endElement();
}

// The id of an object reference "{#type-#id}"; -1 unless the text is exactly one reference.
std::int32_t referenceID(const std::string& inText) {
    std::string_view t(inText);
    // Reads digits from the front of t and removes them, so the next check sees what follows. A
    // missing digit, a sign or a number above 32 bits makes it fail.
    auto number = [&t](std::uint32_t& outValue) {
        const auto theResult = std::from_chars(t.data(), t.data() + t.size(), outValue);
        if (theResult.ec != std::errc() || theResult.ptr == t.data()) return false;
        t.remove_prefix(static_cast<std::size_t>(theResult.ptr - t.data()));
        return true;
    };
    std::uint32_t theType = 0, theID = 0;
    // "{#13-#42}" loses "{#", then 13, then "-#", then 42, and must leave exactly "}"; the result
    // is 42. Text before or after the reference gives -1.
    if (!t.starts_with("{#")) return -1;
    t.remove_prefix(2);
    if (!number(theType) || !t.starts_with("-#")) return -1;
    t.remove_prefix(2);
    if (!number(theID) || t != "}") return -1;
    // Ids are written as unsigned numbers, so the cast restores negative ones: -2 is written as
    // 4294967294 and comes back as -2.
    return static_cast<std::int32_t>(theID);
}

}  // namespace

void writeRecordXML(const qvResourceRecord& inRecord, qvXMLWriter& ioWriter) {
    // -1 marks a record without an id; it gets no ref element, and reading it back gives -1 again.
    if (inRecord.ref() != -1)
        writeField(ioWriter, "ref",
                   fmt::format("{{#{}-#{}}}", kRecordObjectType, static_cast<std::uint32_t>(inRecord.ref())));
    writeField(ioWriter, "name", inRecord.name());
    writeField(ioWriter, "type", recordTypeName(inRecord.type()));
    writeField(ioWriter, "ttl", inRecord.ttl());
    writeField(ioWriter, "data", inRecord.data());
    writeField(ioWriter, "comment", inRecord.comment());
    writeField(ioWriter, "enabled", inRecord.isEnabled() ? "1" : "0");
    // A missing element is read back as 0, so leaving it out loses nothing.
    if (inRecord.aging() != 0) writeField(ioWriter, "aging", std::to_string(inRecord.aging()));
}

qvResourceRecord recordFromXML(const TiXmlElement* inElement) {
    // A null element gives a null child for each name, the same as an element that lacks them.
    auto child = [inElement](const char* inName) {
        return inElement != nullptr ? inElement->FirstChildElement(inName) : nullptr;
    };
    std::string theRefText;
    // A ref that is missing or is not exactly one reference gives a record without an id instead
    // of an error.
    const std::int32_t theRef = qvXMLUtil::getText(child("ref"), theRefText, 0) ? referenceID(theRefText) : -1;
    const std::string theName = qvXMLUtil::getString(child("name"), "", kMaxXMLNameLength);
    const std::string theTTL = qvXMLUtil::getString(child("ttl"), "", kMaxXMLTTLLength);
    const std::string theType = qvXMLUtil::getString(child("type"), "Any", 0);
    const std::string theData = qvXMLUtil::getString(child("data"), "", 0);
    std::string theComment = qvXMLUtil::getString(child("comment"), "", 0);
    // Cuts by bytes, not by characters.
    if (theComment.size() > kMaxXMLCommentLength) theComment.resize(kMaxXMLCommentLength);
    const std::uint32_t theAging = qvXMLUtil::getInt(child("aging"), 0u);
    const bool isEnabled = qvXMLUtil::getBool(child("enabled"), true);
    // The constructor cuts TXT data into strings of at most 255 characters.
    return qvResourceRecord(nullptr, theRef, theName, theTTL, recordTypeFromName(theType), theData, theComment,
                            theAging, isEnabled);
}
