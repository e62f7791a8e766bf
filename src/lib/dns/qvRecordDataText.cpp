/*
 * Turns DNS records from their wire form into the text form that a qvResourceRecord holds, with
 * tabs between most data fields. readRecord calls decodeRecord, which reads the owner and the
 * fixed header, narrows the read state to the record's data and hands over to convertData. That
 * walks the row of kRows for the wire type and calls convertField once per field; a type without a
 * row gets the generic form. The readers share one ReadState, whose offset moves with each read
 * and must stand exactly at the end of the data when a record is done. OPT records and TSIG
 * records of the additional section are not stored but leave their content in the EDNS info and
 * the read state.
 */
#include "dns/qvRecordDataText.h"

#include "dns/qvDNSMessage.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvRecordFields.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvEncoding.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

// ---- Texts --------------------------------------------------------------------------------

namespace qvRecordDataText {

namespace {

// Always three digits, so a digit that follows in the text cannot be taken as part of the escape:
// byte 7 gives \007 and byte 200 gives \200.
void appendDecimalEscape(std::string& ioText, std::uint8_t inByte) {
    ioText += '\\';
    ioText += static_cast<char>('0' + inByte / 100);
    ioText += static_cast<char>('0' + (inByte / 10) % 10);
    ioText += static_cast<char>('0' + inByte % 10);
}

// Indexed by a half byte, so the order of the digits is their value.
constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// 0: as it is; 1: with a backslash; 2: as \DDD. Names are decoded for every record of a zone,
// so the choice is one look-up per byte.
struct LabelTable {
    // Indexed by the byte's value; holds one of the three kinds 0, 1 and 2.
    std::uint8_t itsKind[256];
    LabelTable() {
        // Blank, control bytes, DEL and everything from 0x80 on start as kind 2, so a blank in a
        // name is written as \032.
        for (int b = 0; b < 256; ++b) itsKind[b] = (b > 0x20 && b < 0x7F) ? 0 : 2;
        // Runs after the loop above, because these characters are printable and would otherwise
        // stay plain. The cast keeps the index from going negative where char is signed.
        for (const char c : std::string_view("\".;\\()@$")) itsKind[static_cast<unsigned char>(c)] = 1;
    }
};
// Filled during static initialisation and only read afterwards, so threads can share it without a
// lock. A static initialiser in another source file must not rely on it being filled yet.
const LabelTable kLabelTable;

// Appends one label without a dot before or after it; joining labels is up to the caller. A dot
// inside the label gets a backslash, so the label of the three bytes a.b becomes a\.b and is not
// mistaken for two labels.
void appendLabel(std::string& ioText, const std::uint8_t* inBytes, std::size_t inCount) {
    // Most labels need no escape at all, so the leading run of plain bytes is measured first and
    // appended in one piece; the loop below handles only what follows the first special byte.
    std::size_t thePlain = 0;
    while (thePlain < inCount && kLabelTable.itsKind[inBytes[thePlain]] == 0) ++thePlain;
    ioText.append(reinterpret_cast<const char*>(inBytes), thePlain);
    for (std::size_t i = thePlain; i < inCount; ++i) {
        const std::uint8_t b = inBytes[i];
        switch (kLabelTable.itsKind[b]) {
            case 0: ioText += static_cast<char>(b); break;
            case 1:
                ioText += '\\';
                ioText += static_cast<char>(b);
                break;
            default: appendDecimalEscape(ioText, b); break;
        }
    }
}

// Adds no quotes around the text. A blank stays a blank here, unlike in appendLabel. With
// inEscapeQuote false a quote is written bare while a backslash is still doubled, so the result is
// not ready to be put between quotes.
void appendCharString(std::string& ioText, const std::uint8_t* inBytes, std::size_t inCount, bool inEscapeQuote) {
    for (std::size_t i = 0; i < inCount; ++i) {
        const std::uint8_t b = inBytes[i];
        if (b >= 0x20 && b < 0x7F) {
            if (b == '\\' || (b == '"' && inEscapeQuote)) ioText += '\\';
            ioText += static_cast<char>(b);
        } else {
            appendDecimalEscape(ioText, b);
        }
    }
}

// Writes the longest run of zero groups as "::" and the other groups in lower-case hex without
// leading zeros. The groups 2001 db8 0 0 1 0 0 1 have two runs of equal length; the first is
// taken, which gives 2001:db8::1:0:0:1.
std::string ipv6Text(const std::uint8_t inBytes[16]) {
    std::uint16_t theGroups[8];
    for (int i = 0; i < 8; ++i) theGroups[i] = static_cast<std::uint16_t>((inBytes[2 * i] << 8) | inBytes[2 * i + 1]);
    int theBest = -1;
    // Starting at 1 means that a run must have at least two groups to count, so a single zero
    // group is written as 0.
    int theBestLength = 1;
    for (int i = 0; i < 8;) {
        if (theGroups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && theGroups[j] == 0) ++j;
        // Strictly greater, so that of two equally long runs the first one stays.
        if (j - i > theBestLength) {
            theBest = i;
            theBestLength = j - i;
        }
        // Continues behind the run just measured; its groups cannot start a longer one.
        i = j;
    }
    std::string theText;
    // Puts colons only between the groups of one call. The "::" supplies the separators on both
    // sides of the run, so an empty range before or after it adds nothing.
    const auto theAppend = [&theText](int inFrom, int inTo, const std::uint16_t* inGroups) {
        for (int i = inFrom; i < inTo; ++i) {
            if (i > inFrom) theText += ':';
            theText += fmt::format("{:x}", inGroups[i]);
        }
    };
    if (theBest < 0) {
        theAppend(0, 8, theGroups);
        return theText;
    }
    theAppend(0, theBest, theGroups);
    theText += "::";
    // A run that reaches the last group gets an explicit 0 behind it: all zeros give ::0 and
    // 2001:db8 followed by zeros gives 2001:db8::0.
    if (theBest + theBestLength == 8)
        theText += '0';
    else
        theAppend(theBest + theBestLength, 8, theGroups);
    return theText;
}

// The name is used only if the local id maps back to the very same wire code; otherwise the result
// is TYPE with the number. Without that round trip two different codes could be written under one
// name.
std::string typeMnemonic(std::uint16_t inWireType) {
    const std::int32_t theType = fromWireRecordType(inWireType);
    // A borrowed id has no name; a code from 65283 on shares its id with a borrowed one.
    if (hasWireType(theType) && toWireRecordType(theType) == inWireType) {
        // A type with a null or empty name falls through to the numbered form, so the result is
        // never empty.
        const char* theName = recordTypeName(theType);
        if (theName && *theName) return theName;
    }
    return fmt::format("TYPE{}", inWireType);
}

// The form for data of a type without a row: the three bytes 0A 0B 0C give \# 3 0A0B0C. The count
// comes first and is in bytes, not in hex digits.
std::string genericText(const std::uint8_t* inBytes, std::size_t inCount) {
    std::string theText = fmt::format("\\# {}", inCount);
    // Empty data is \# 0 with no blank behind it.
    if (inCount == 0) return theText;
    theText += ' ';
    theText.reserve(theText.size() + 2 * inCount);
    for (std::size_t i = 0; i < inCount; ++i) {
        theText += kHexDigits[inBytes[i] >> 4];
        theText += kHexDigits[inBytes[i] & 0x0F];
    }
    return theText;
}

}  // namespace qvRecordDataText

// ---- Field converters ---------------------------------------------------------------------

namespace {

using Parser = qvDNSNewParser;
using State = qvDNSNewParser::ReadState;

constexpr const char* kRecordErrorText =
    "Unexpected data received from \"$s\" while reading a record \"$r\" in a zone transfer for \"$z\".";
// Stands between the data fields of a record's text, so every converter that writes more than one
// column has to use it.
constexpr char kTab = kDataSeperator;

// What a field converter sees of the record: the read state, bounded to the record's data, the
// caller's DNSSEC-omission option, and the text being built.
struct Context {
    // The context holds references to the state and the text, so both must outlive it. itsEnd is
    // an offset in the message, like the state's offset, whereas itsLength is the size of the
    // record's data.
    State& itsState;
    std::uint32_t itsEnd;
    std::uint16_t itsLength;
    std::uint8_t itsOption;
    std::string& itsText;

    // Bytes of the record's data not read yet. It depends on the current offset, so it has to be
    // asked after the fields in front have been read; at or past the end it is 0 rather than a
    // wrapped, huge number.
    std::uint32_t rest() const {
        const auto theOffset = static_cast<std::uint32_t>(itsState.itsOffset);
        return theOffset < itsEnd ? itsEnd - theOffset : 0;
    }
    void tab() { itsText += kTab; }
    void number(std::uint32_t inValue) { itsText += std::to_string(inValue); }
    void name() {
        // Read into a string of its own, so that the fields already in the text are out of
        // readName's reach.
        std::string theName;
        Parser::readName(itsState, theName);
        itsText += theName;
    }
    void ipv4() {
        std::uint8_t b[4];
        Parser::readBytes(itsState, b, 4);
        for (int i = 0; i < 4; ++i) {
            if (i) itsText += '.';
            number(b[i]);
        }
    }
    void string(bool inEscapeQuote = true) { itsText += Parser::readCharString(itsState, inEscapeQuote); }
};

using Field = qvRecordField;
using Keep = qvRecordKeep;
using Row = qvRecordFieldRow;

// These fields may write nothing, or several values, so each puts the tab in front of a value
// itself. If convertData wrote it as for the other fields, an absent value would leave a trailing
// tab and a present one would have two.
bool writesOwnTabs(Field inField) {
    return inField == Field::kOptionalString || inField == Field::kTabbedTypeList || inField == Field::kSvcParams ||
           inField == Field::kAddresses;
}

// ---- Fields that need more than a line ------------------------------------------------------

void convertServices(Context& c) {
    const std::uint8_t theProtocol = Parser::readUInt8(c.itsState);
    const char* theProtocolName = theProtocol == 6 ? "tcp" : "udp";
    c.itsText += theProtocolName;
    c.tab();
    // Asked after the protocol byte has been read, so the bitmap is everything that is left.
    const std::uint32_t theCount = c.rest();
    std::vector<std::uint8_t> theBitmap(theCount);
    Parser::readBytes(c.itsState, theBitmap.data(), theCount);
    bool theFirst = true;
    for (std::uint32_t i = 0; i < theCount; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            // The highest bit of a byte is the lowest port: the mask 0x40 in byte 3 is bit 1, and
            // 3 * 8 + 1 is port 25.
            if (!(theBitmap[i] & (0x80 >> bit))) continue;
            const int thePort = static_cast<int>(i * 8 + static_cast<std::uint32_t>(bit));
            // Transfers run on several threads at once: the reentrant lookup.
            servent theEntry{};
            servent* theResult = nullptr;
            // The name found points into this buffer, so it is copied into the text before this
            // pass of the loop ends.
            char theBuffer[1024];
            // A port the services database does not name is written as its number, which the
            // wire writer and named take back: leaving it out would lose it.
            const bool theNamed = ::getservbyport_r(htons(static_cast<std::uint16_t>(thePort)), theProtocolName,
                                                    &theEntry, theBuffer, sizeof theBuffer, &theResult) == 0 &&
                                  theResult && theResult->s_name;
            // The ports share one column: blanks go between them, while the tab stands only behind
            // the protocol.
            if (!theFirst) c.itsText += ' ';
            if (theNamed)
                c.itsText += theResult->s_name;
            else
                c.number(static_cast<std::uint32_t>(thePort));
            theFirst = false;
        }
    }
}

// The position is the key's number, so the order must not change and a new name can only go at the
// end, for the next number. The cases in convertSvcParams use the same numbers.
const char* const kSvcParamKeys[] = {"mandatory", "alpn", "no-default-alpn", "port", "ipv4hint", "ech", "ipv6hint",
                                     "dohpath", "ohttp"};
constexpr std::uint16_t kSvcParamKeyCount = sizeof(kSvcParamKeys) / sizeof(kSvcParamKeys[0]);

// A number past the table gives key and the number: 3 is port, 9 is key9.
std::string svcParamKeyName(std::uint16_t inKey) {
    return inKey < kSvcParamKeyCount ? std::string(kSvcParamKeys[inKey]) : fmt::format("key{}", inKey);
}

// A value byte in the escaped form of the presentation format; commas of list items get a
// backslash so that the list can be split again.
void appendSvcValue(std::string& ioText, const std::uint8_t* inBytes, std::size_t inCount, bool inListItem) {
    for (std::size_t i = 0; i < inCount; ++i) {
        const std::uint8_t b = inBytes[i];
        if (inListItem && b == ',') {
            // The literal stands for two backslashes and a comma. Undoing the character-string
            // escapes leaves one backslash before the comma, and that one tells the splitting of
            // the list that the comma belongs to the item.
            ioText += "\\\\,";
            continue;
        }
        // One byte per call, so that the commas of list items can be caught in between.
        qvRecordDataText::appendCharString(ioText, &b, 1, true);
    }
}

// A value of items of one size, each written by inItem, joined by commas; at least one item.
template <typename ItemText>
void appendSvcItems(std::string& ioText, const std::uint8_t* inValue, std::uint16_t inLength, std::uint16_t inSize,
                    ItemText inItem) {
    // An empty value or one with a part of an item left over is refused before anything is
    // written. The loop relies on it: i lands exactly on inLength, so the 16-bit counter ends
    // there without wrapping.
    if (inLength == 0 || inLength % inSize) throw qvException(kDNSErrUnexpectedData);
    ioText += '=';
    for (std::uint16_t i = 0; i < inLength; i = static_cast<std::uint16_t>(i + inSize)) {
        if (i) ioText += ',';
        inItem(inValue + i);
    }
}

// Writes each parameter as a tab, the key and, if it has one, "=" with the value, in the order of
// the wire. Key 3 with the two bytes 01 BB becomes port=443. A length that does not suit its key
// ends the whole record with an exception.
void convertSvcParams(Context& c) {
    std::vector<std::uint8_t> theValue;
    while (c.rest() > 0) {
        const std::uint16_t theKey = Parser::readUInt16(c.itsState);
        const std::uint16_t theLength = Parser::readUInt16(c.itsState);
        theValue.resize(theLength);
        Parser::readBytes(c.itsState, theValue.data(), theLength);
        c.tab();
        c.itsText += svcParamKeyName(theKey);
        // Taken only after the resize, which may move the vector's storage; the vector is reused
        // from one parameter to the next.
        const std::uint8_t* v = theValue.data();
        switch (theKey) {
            case 0:  // mandatory: a list of keys
                appendSvcItems(c.itsText, v, theLength, 2, [&c](const std::uint8_t* inItem) {
                    c.itsText += svcParamKeyName(static_cast<std::uint16_t>((inItem[0] << 8) | inItem[1]));
                });
                break;
            case 1:  // alpn: character-strings
                if (theLength == 0) throw qvException(kDNSErrUnexpectedData);
                c.itsText += '=';
                for (std::uint16_t i = 0; i < theLength;) {
                    const std::uint8_t theItem = v[i];
                    // An item needs at least one byte and must end within the value. For 02 68 32
                    // the check is 0 + 1 + 2 against a length of 3, which passes and writes h2; a
                    // first byte of 03 would throw.
                    if (theItem == 0 || i + 1u + theItem > theLength) throw qvException(kDNSErrUnexpectedData);
                    if (i) c.itsText += ',';
                    appendSvcValue(c.itsText, v + i + 1, theItem, true);
                    // Steps over the length byte and the item, to the next length byte or exactly
                    // to the end.
                    i = static_cast<std::uint16_t>(i + 1 + theItem);
                }
                break;
            case 2:  // no-default-alpn: no value
                if (theLength != 0) throw qvException(kDNSErrUnexpectedData);
                break;
            case 3:  // port
                if (theLength != 2) throw qvException(kDNSErrUnexpectedData);
                c.itsText += fmt::format("={}", (v[0] << 8) | v[1]);
                break;
            case 4:  // ipv4hint
                appendSvcItems(c.itsText, v, theLength, 4, [&c](const std::uint8_t* inItem) {
                    c.itsText += fmt::format("{}.{}.{}.{}", inItem[0], inItem[1], inItem[2], inItem[3]);
                });
                break;
            case 5:  // ech: base64
                c.itsText += '=';
                c.itsText += qv::crypto::base64Encode(v, theLength);
                break;
            case 6:  // ipv6hint
                appendSvcItems(c.itsText, v, theLength, 16,
                               [&c](const std::uint8_t* inItem) { c.itsText += qvRecordDataText::ipv6Text(inItem); });
                break;
            // Takes the named keys without a case of their own as well as the unnamed ones. Commas
            // are not treated as list separators here, and without a value the key stands alone,
            // with no equals sign.
            default:
                if (theLength == 0) break;
                c.itsText += '=';
                appendSvcValue(c.itsText, v, theLength, false);
                break;
        }
    }
}

// Reads twelve bytes: a flag word and two times. A flag that is not 0 with the times 2 and 900
// gives the columns LOCAL, L2 and C900; with a flag of 0 the LOCAL column is left out rather than
// kept empty, so the number of columns varies.
void convertWINSTimers(Context& c) {
    if (Parser::readUInt32(c.itsState) != 0) {
        c.itsText += "LOCAL";
        c.tab();
    }
    c.itsText += 'L';
    c.number(Parser::readUInt32(c.itsState));
    c.tab();
    c.itsText += 'C';
    c.number(Parser::readUInt32(c.itsState));
}

void convertAddresses(Context& c) {
    // The check below multiplies in 64 bits, since in 32 bits a count of 0x40000001 times 4 would
    // wrap to 4 and pass. A count smaller than the data leaves bytes unread, which decodeRecord
    // then refuses.
    const std::uint32_t theCount = Parser::readUInt32(c.itsState);
    // Bounded by the data that is left before anything is read.
    if (static_cast<std::uint64_t>(theCount) * 4 > c.rest()) throw qvException(kDNSErrUnexpectedData);
    for (std::uint32_t i = 0; i < theCount; ++i) {
        // In front of every address, the first included, as convertData writes no tab for this
        // field.
        c.tab();
        c.ipv4();
    }
}

// Reads one field at the state's offset and appends its text. The kinds that take everything up to
// the end of the data, such as kStrings, kHex or kBase64, can therefore only be the last field of
// a row.
void convertField(Field inField, Context& c) {
    State& s = c.itsState;
    switch (inField) {
        case Field::kEnd: break;
        case Field::kUInt8: c.number(Parser::readUInt8(s)); break;
        case Field::kUInt16: c.number(Parser::readUInt16(s)); break;
        case Field::kUInt32: c.number(Parser::readUInt32(s)); break;
        case Field::kIPv4: c.ipv4(); break;
        case Field::kIPv6: c.itsText += Parser::readIPv6Text(s); break;
        case Field::kName: c.name(); break;
        case Field::kString: c.string(); break;
        // Reads strings until the data is used up, with a tab between them, so the number of
        // strings can be told from the text. Quotes inside them stay without a backslash, unlike
        // in the other string fields.
        case Field::kStrings:
            for (bool theFirst = true; c.rest() > 0; theFirst = false) {
                if (!theFirst) c.tab();
                c.string(false);
            }
            break;
        // convertData has already written the tab, so a missing string leaves an empty last
        // column; with kOptionalString the column is missing altogether.
        case Field::kLastString:
            if (c.rest() > 0) c.string();
            break;
        case Field::kOptionalString:
            if (c.rest() > 0) {
                c.tab();
                c.string();
            }
            break;
        case Field::kText: c.itsText += Parser::readText(s, c.rest()); break;
        // Quotes inside the text are escaped by readText, so the closing quote is the first one
        // without a backslash.
        case Field::kQuotedText:
            c.itsText += '"';
            c.itsText += Parser::readText(s, c.rest());
            c.itsText += '"';
            break;
        case Field::kHex: c.itsText += Parser::readHex(s, c.rest()); break;
        case Field::kBase64: c.itsText += Parser::readBase64(s, c.rest()); break;
        case Field::kCoveredType: c.itsText += qvRecordDataText::typeMnemonic(Parser::readUInt16(s)); break;
        case Field::kTime: c.itsText += Parser::signatureTimeText(Parser::readUInt32(s)); break;
        // An empty salt is written as a minus sign, because an empty column could not be told from
        // a missing value.
        case Field::kSalt: {
            const std::uint8_t theLength = Parser::readUInt8(s);
            if (theLength == 0)
                c.itsText += '-';
            else
                c.itsText += Parser::readHex(s, theLength);
            break;
        }
        // Skips the length byte and as many bytes as it says, and writes a fixed mark in their
        // place. The record's original data cannot be rebuilt from this text.
        case Field::kHash:
            Parser::skipBytes(s, Parser::readUInt8(s));
            c.itsText += "<HASH>";
            break;
        case Field::kTypeList: Parser::readTypeBitmap(s, c.rest(), c.itsText, ' '); break;
        // The first tab comes from readTypeBitmap too, which sets the separator whenever the text
        // already holds something; an empty bitmap thus leaves no tab behind.
        case Field::kTabbedTypeList: Parser::readTypeBitmap(s, c.rest(), c.itsText, kTab); break;
        // The upper 16 bits of the 48-bit time are read only to step over them. The full value of
        // a reply's signature is taken by readReplyTSIG.
        case Field::kLongTime:
            Parser::readUInt16(s);
            c.number(Parser::readUInt32(s));
            break;
        // The length is a column of its own in front of the hex digits, so empty data is still
        // recognisable as 0 followed by an empty column.
        case Field::kSizedHex: {
            const std::uint16_t theLength = Parser::readUInt16(s);
            c.number(theLength);
            c.tab();
            c.itsText += Parser::readHex(s, theLength);
            break;
        }
        // Passes the length of the whole data, which fits only because the location is the single
        // field of its row.
        case Field::kLocation: c.itsText += Parser::locToText(s, c.itsLength); break;
        case Field::kServices: convertServices(c); break;
        case Field::kSvcParams: convertSvcParams(c); break;
        case Field::kWINSTimers: convertWINSTimers(c); break;
        case Field::kAddresses: convertAddresses(c); break;
    }
}

bool keeps(Keep inKeep, const Context& c) {
    // With the option at 0 nothing is left out. Otherwise NSEC and NSEC3 go, and of the signatures
    // only those over SOA and DNSKEY stay.
    if (!c.itsOption || inKeep == Keep::kAlways) return true;
    if (inKeep == Keep::kWithoutOption) return false;
    // Too short to hold the covered type: read on, so that the read fails as for any type.
    if (c.rest() < 2) return true;
    // Looks at the covered type without moving the offset, because convertField reads it again
    // when the record is kept. Data that begins with 00 30 is type 48, DNSKEY, and stays; 00 01 is
    // an A record's signature and goes.
    const std::uint8_t* theData = c.itsState.data() + c.itsState.itsOffset;
    const std::int32_t theCovered = fromWireRecordType(static_cast<std::uint16_t>((theData[0] << 8) | theData[1]));
    return theCovered == kSOARecord || theCovered == kDNSKEYRecord;
}

using F = Field;

// By wire type, ascending: looked up by binary search. Types without a row keep their data in
// the generic form.
constexpr Row kRows[] = {
    {1, Keep::kAlways, {F::kIPv4}},                                                  // A
    {2, Keep::kAlways, {F::kName}},                                                  // NS
    {3, Keep::kAlways, {F::kName}},                                                  // MD
    {4, Keep::kAlways, {F::kName}},                                                  // MF
    {5, Keep::kAlways, {F::kName}},                                                  // CNAME
    {6, Keep::kAlways, {F::kName, F::kName, F::kUInt32, F::kUInt32, F::kUInt32, F::kUInt32, F::kUInt32}},  // SOA
    {7, Keep::kAlways, {F::kName}},                                                  // MB
    {8, Keep::kAlways, {F::kName}},                                                  // MG
    {9, Keep::kAlways, {F::kName}},                                                  // MR
    {11, Keep::kAlways, {F::kIPv4, F::kServices}},                                   // WKS
    {12, Keep::kAlways, {F::kName}},                                                 // PTR
    {13, Keep::kAlways, {F::kString, F::kLastString}},                               // HINFO
    {14, Keep::kAlways, {F::kName, F::kName}},                                       // MINFO
    {15, Keep::kAlways, {F::kUInt16, F::kName}},                                     // MX
    {16, Keep::kAlways, {F::kStrings}},                                              // TXT
    {17, Keep::kAlways, {F::kName, F::kName}},                                       // RP
    {18, Keep::kAlways, {F::kUInt16, F::kName}},                                     // AFSDB
    {19, Keep::kAlways, {F::kString}},                                               // X25
    {20, Keep::kAlways, {F::kString, F::kOptionalString}},                           // ISDN
    {21, Keep::kAlways, {F::kUInt16, F::kName}},                                     // RT
    {28, Keep::kAlways, {F::kIPv6}},                                                 // AAAA
    {29, Keep::kAlways, {F::kLocation}},                                             // LOC
    {33, Keep::kAlways, {F::kUInt16, F::kUInt16, F::kUInt16, F::kName}},             // SRV
    {35, Keep::kAlways, {F::kUInt16, F::kUInt16, F::kString, F::kString, F::kString, F::kName}},  // NAPTR
    {36, Keep::kAlways, {F::kUInt16, F::kName}},                                     // KX
    {37, Keep::kAlways, {F::kUInt16, F::kUInt16, F::kUInt8, F::kBase64}},            // CERT
    {39, Keep::kAlways, {F::kName}},                                                 // DNAME
    {43, Keep::kAlways, {F::kUInt16, F::kUInt8, F::kUInt8, F::kHex}},                // DS
    {44, Keep::kAlways, {F::kUInt8, F::kUInt8, F::kHex}},                            // SSHFP
    {46, Keep::kSignatureOfKeys,                                                     // RRSIG
     {F::kCoveredType, F::kUInt8, F::kUInt8, F::kUInt32, F::kTime, F::kTime, F::kUInt16, F::kName, F::kBase64}},
    {47, Keep::kWithoutOption, {F::kName, F::kTypeList}},                            // NSEC
    {48, Keep::kAlways, {F::kUInt16, F::kUInt8, F::kUInt8, F::kBase64}},             // DNSKEY
    {49, Keep::kAlways, {F::kBase64}},                                               // DHCID
    {50, Keep::kWithoutOption, {F::kUInt8, F::kUInt8, F::kUInt16, F::kSalt, F::kHash, F::kTypeList}},  // NSEC3
    {51, Keep::kAlways, {F::kUInt8, F::kUInt8, F::kUInt16, F::kSalt}},               // NSEC3PARAM
    {52, Keep::kAlways, {F::kUInt8, F::kUInt8, F::kUInt8, F::kHex}},                 // TLSA
    {59, Keep::kAlways, {F::kUInt16, F::kUInt8, F::kUInt8, F::kHex}},                // CDS
    {60, Keep::kAlways, {F::kUInt16, F::kUInt8, F::kUInt8, F::kBase64}},             // CDNSKEY
    {62, Keep::kAlways, {F::kUInt32, F::kUInt16, F::kTabbedTypeList}},               // CSYNC
    {64, Keep::kAlways, {F::kUInt16, F::kName, F::kSvcParams}},                      // SVCB
    {65, Keep::kAlways, {F::kUInt16, F::kName, F::kSvcParams}},                      // HTTPS
    {99, Keep::kAlways, {F::kStrings}},                                              // SPF
    {250, Keep::kAlways,                                                             // TSIG
     {F::kName, F::kLongTime, F::kUInt16, F::kSizedHex, F::kUInt16, F::kUInt16, F::kSizedHex}},
    {256, Keep::kAlways, {F::kUInt16, F::kUInt16, F::kQuotedText}},                  // URI
    {257, Keep::kAlways, {F::kUInt8, F::kString, F::kText}},                         // CAA
    {32769, Keep::kAlways, {F::kUInt16, F::kUInt8, F::kUInt8, F::kHex}},             // DLV
    {65281, Keep::kAlways, {F::kWINSTimers, F::kAddresses}},                         // WINS
    {65282, Keep::kAlways, {F::kWINSTimers, F::kName}},                              // WINS-R
};


}  // namespace

// The row's fields, or null for a type without a row. The search needs kRows in ascending order
// without repeats. For 10 it stops at the row of 11, which is why the type found is compared once
// more. The row is static, so the pointer stays valid.
const qvRecordFieldRow* recordFieldRow(std::uint16_t inWireType) noexcept {
    const auto theEnd = std::end(kRows);
    const auto it = std::lower_bound(std::begin(kRows), theEnd, inWireType,
                                     [](const Row& r, std::uint16_t t) { return r.itsWireType < t; });
    return (it != theEnd && it->itsWireType == inWireType) ? it : nullptr;
}

namespace {

// The data text of one record; false for a record that is not to be stored.
bool convertData(std::uint16_t inWireType, Context& c) {
    // convertData must leave the offset at the end of the data on every path that returns, also
    // when the record is dropped, as decodeRecord takes any other position for an error.
    const Row* theRow = recordFieldRow(inWireType);
    if (!theRow) {
        const std::uint32_t theCount = c.rest();
        c.itsText += qvRecordDataText::genericText(c.itsState.data() + c.itsState.itsOffset, theCount);
        Parser::skipBytes(c.itsState, theCount);
        return true;
    }
    if (!keeps(theRow->itsKeep, c)) {
        // The data of a dropped record is stepped over without being checked.
        Parser::skipBytes(c.itsState, c.rest());
        return false;
    }
    // A row that uses all of its fields has no kEnd, so the size of the array is the second limit.
    for (std::size_t i = 0; i < std::size(theRow->itsFields) && theRow->itsFields[i] != Field::kEnd; ++i) {
        // The tab goes in front of each field but the first: an MX record with preference 10 gives
        // 10, a tab and the host name.
        if (i > 0 && !writesOwnTabs(theRow->itsFields[i])) c.tab();
        convertField(theRow->itsFields[i], c);
    }
    // Counted only after all fields were read, and in whichever section the record stands.
    // decodeRecord uses the count to recognise the closing SOA of a transfer.
    if (inWireType == kSOARecord) ++c.itsState.itsSOACount;
    return true;
}

// The fields of a TSIG record that the reply checks need, read again from its data.
void readReplyTSIG(State& ioState, std::uint32_t inRecordStart, std::uint32_t inDataStart, std::uint32_t inEnd) {
    // Goes over the record a second time, since the text made by convertData lacks the names in
    // wire form and the full time. It runs while the state is still bounded to the record's data.
    Parser::ReplyTSIG& theTSIG = ioState.itsReplyTSIG;
    // At this point the offset is behind the data. It is put back at the end, so that
    // decodeRecord's check of the position sees what convertData left.
    const std::int32_t theSaved = ioState.itsOffset;
    // The key's name is the owner of the record, so it is read from the start of the record and
    // not from its data.
    ioState.itsOffset = static_cast<std::int32_t>(inRecordStart);
    theTSIG.itsKeyWire = Parser::readWireName(ioState);
    ioState.itsOffset = static_cast<std::int32_t>(inDataStart);
    theTSIG.itsAlgorithmWire = Parser::readWireName(ioState);
    // Read in a statement of its own, because the order in which two reads within one expression
    // are evaluated is not fixed. A high part of 1 and a low part of 0 give 4294967296 seconds.
    const std::uint16_t theHigh = Parser::readUInt16(ioState);
    theTSIG.itsTimeSigned = (static_cast<std::uint64_t>(theHigh) << 32) | Parser::readUInt32(ioState);
    theTSIG.itsFudge = Parser::readUInt16(ioState);
    // The length read here sizes the buffer that the next line fills; the same goes for itsOther
    // below.
    theTSIG.itsMAC.resize(Parser::readUInt16(ioState));
    Parser::readBytes(ioState, theTSIG.itsMAC.data(), static_cast<std::uint32_t>(theTSIG.itsMAC.size()));
    theTSIG.itsOriginalID = Parser::readUInt16(ioState);
    theTSIG.itsError = Parser::readUInt16(ioState);
    theTSIG.itsOther.resize(Parser::readUInt16(ioState));
    Parser::readBytes(ioState, theTSIG.itsOther.data(), static_cast<std::uint32_t>(theTSIG.itsOther.size()));
    // Start and end are offsets in the message and enclose the whole record with its owner, not
    // just the data.
    theTSIG.itsStart = inRecordStart;
    theTSIG.itsEnd = inEnd;
    // Set only after all reads have succeeded, so an exception on the way does not mark a
    // half-filled signature as present.
    theTSIG.itsPresent = true;
    ioState.itsOffset = theSaved;
}

}  // namespace

// ---- Converters of the parser ---------------------------------------------------------------

std::string qvDNSNewParser::readIPv6Text(ReadState& ioState) {
    std::uint8_t theBytes[16];
    readBytes(ioState, theBytes, 16);
    return qvRecordDataText::ipv6Text(theBytes);
}

// Like the readers below, it checks the count before touching the data and moves the offset only
// once the text is made. The sum is formed in 64 bits so that a large count cannot wrap. While
// decodeRecord runs, itsLength is the end of the record's data, so the check stops there and not
// at the end of the message.
std::string qvDNSNewParser::readHex(ReadState& ioState, std::uint32_t inCount) {
    if (static_cast<std::uint64_t>(ioState.itsOffset) + inCount > ioState.itsLength)
        throw qvException(kDNSErrUnexpectedData);
    std::string theText;
    qvStringUtils::appendHex(theText, ioState.data() + ioState.itsOffset, inCount, "", true);
    ioState.itsOffset += static_cast<std::int32_t>(inCount);
    return theText;
}

// The bytes are encoded in one piece, so inCount has to cover the whole value; encoding it in
// parts could put padding in the middle.
std::string qvDNSNewParser::readBase64(ReadState& ioState, std::uint32_t inCount) {
    if (static_cast<std::uint64_t>(ioState.itsOffset) + inCount > ioState.itsLength)
        throw qvException(kDNSErrUnexpectedData);
    std::string theText = qv::crypto::base64Encode(ioState.data() + ioState.itsOffset, inCount);
    ioState.itsOffset += static_cast<std::int32_t>(inCount);
    return theText;
}

// Takes bytes without a length byte in front, so the caller has to know the count. Quotes are
// escaped but none are put around the text.
std::string qvDNSNewParser::readText(ReadState& ioState, std::uint32_t inCount) {
    if (static_cast<std::uint64_t>(ioState.itsOffset) + inCount > ioState.itsLength)
        throw qvException(kDNSErrUnexpectedData);
    std::string theText;
    qvRecordDataText::appendCharString(theText, ioState.data() + ioState.itsOffset, inCount, true);
    ioState.itsOffset += static_cast<std::int32_t>(inCount);
    return theText;
}

// The offset moves by the full count even when typeBitmapText stops early, so what it leaves
// unread does not shift the fields or records that follow.
void qvDNSNewParser::readTypeBitmap(ReadState& ioState, std::uint32_t inCount, std::string& ioText, char inSeparator) {
    if (static_cast<std::uint64_t>(ioState.itsOffset) + inCount > ioState.itsLength)
        throw qvException(kDNSErrUnexpectedData);
    typeBitmapText(ioState.data() + ioState.itsOffset, inCount, ioText, inSeparator);
    ioState.itsOffset += static_cast<std::int32_t>(inCount);
}

// Each window is its number, a byte count and that many bytes of bits, highest bit first. The
// bytes 00 01 62 are window 0 with bits 1, 2 and 6, which gives A NS SOA.
void qvDNSNewParser::typeBitmapText(const std::uint8_t* inBytes, std::uint32_t inCount, std::string& ioText,
                                    char inSeparator) {
    std::uint32_t i = 0;
    // Needs both the window's number and its length; a single byte left at the end is ignored.
    while (i + 2 <= inCount) {
        const std::uint32_t theWindow = inBytes[i];
        const std::uint32_t theLength = inBytes[i + 1];
        i += 2;
        // Compared with the bytes left rather than by adding to i. The types of the windows in
        // front stay in the text.
        if (theLength > inCount - i) {
            QV_ASSERT_TEXT("windowLength <= bytesLeft");
            return;
        }
        for (std::uint32_t k = 0; k < theLength; ++k) {
            const std::uint8_t theByte = inBytes[i + k];
            for (std::uint32_t bit = 0; bit < 8; ++bit) {
                if (!(theByte & (0x80u >> bit))) continue;
                // Looks at the whole text, not only at what this call added, so fields already
                // there get a separator before the first type.
                if (!ioText.empty()) ioText += inSeparator;
                // A window covers 256 types: in window 1, bit 1 of the first byte is 256 + 0 + 1 =
                // 257, CAA.
                ioText += qvRecordDataText::typeMnemonic(static_cast<std::uint16_t>(theWindow * 256 + 8 * k + bit));
            }
        }
        i += theLength;
    }
}

// Year to second in UTC as fourteen digits: 0 gives 19700101000000 and 86400 gives 19700102000000.
// The seconds are taken as unsigned, which reaches into 2106.
std::string qvDNSNewParser::signatureTimeText(std::uint32_t inSeconds) {
    const std::time_t theTime = static_cast<std::time_t>(inSeconds);
    std::tm theParts{};
    ::gmtime_r(&theTime, &theParts);
    // The year of std::tm counts from 1900 and its month from 0, hence the two additions.
    return fmt::format("{:04d}{:02d}{:02d}{:02d}{:02d}{:02d}", theParts.tm_year + 1900, theParts.tm_mon + 1,
                       theParts.tm_mday, theParts.tm_hour, theParts.tm_min, theParts.tm_sec);
}

// The data has a fixed size of 16 bytes: four single bytes and three 32-bit numbers. Any other
// size or a version other than 0 throws.
std::string qvDNSNewParser::locToText(ReadState& ioState, std::uint16_t inLength) {
    if (inLength != 16) {
        QV_ASSERT_TEXT("inLength == 16");
        throw qvException(kDNSErrUnexpectedData);
    }
    const std::uint8_t theVersion = readUInt8(ioState);
    if (theVersion != 0) throw qvException(kDNSErrUnexpectedData);
    // Read into variables one statement at a time, because the wire has the precisions first while
    // the text puts them last.
    const std::uint8_t theSize = readUInt8(ioState);
    const std::uint8_t theHorizontal = readUInt8(ioState);
    const std::uint8_t theVertical = readUInt8(ioState);
    const std::uint32_t theLatitude = readUInt32(ioState);
    const std::uint32_t theLongitude = readUInt32(ioState);
    const std::uint32_t theAltitude = readUInt32(ioState);

    struct Angle {
        std::uint32_t degrees, minutes, seconds, milliseconds;
        char hemisphere;
    };
    const auto theAngle = [](std::uint32_t inValue, char inPositive, char inNegative) {
        // The wire value is thousandths of an arc second, offset by 2 to the power of 31 for the
        // equator or the prime meridian. 2147483648 + 5400000 gives 1 30 00.000 with the positive
        // letter. The signed 64-bit type holds every difference and lets the smallest one be
        // negated.
        std::int64_t v = static_cast<std::int64_t>(inValue) - (static_cast<std::int64_t>(1) << 31);
        Angle a{};
        a.hemisphere = v < 0 ? inNegative : inPositive;
        if (v < 0) v = -v;
        const auto u = static_cast<std::uint64_t>(v);
        a.degrees = static_cast<std::uint32_t>(u / 3600000);
        a.minutes = static_cast<std::uint32_t>((u / 60000) % 60);
        a.seconds = static_cast<std::uint32_t>((u / 1000) % 60);
        a.milliseconds = static_cast<std::uint32_t>(u % 1000);
        return a;
    };
    const auto thePrecision = [](std::uint8_t inByte) {
        // The high half byte is a digit and the low one the power of ten it is multiplied by, in
        // centimetres: 0x12 is 1 * 100, written as 1.00m. Both are brought below 10, so the
        // largest value is 9000000000, which needs 64 bits.
        std::uint64_t theValue = inByte >> 4;
        theValue %= 10;
        for (unsigned i = 0; i < (inByte & 0x0Fu) % 10; ++i) theValue *= 10;
        return theValue;
    };
    const Angle theLat = theAngle(theLatitude, 'N', 'S');
    const Angle theLon = theAngle(theLongitude, 'E', 'W');
    // Altitude is in centimetres from 100000 metres below the reference level, so 10000000 on the
    // wire is 0.00m.
    const std::int64_t theAlt = static_cast<std::int64_t>(theAltitude) - 10000000;
    // The sign is written separately, since dividing would lose it for small depths: -50 divided
    // by 100 is 0, yet the text must be -0.50m.
    const std::uint64_t theAbsAlt = static_cast<std::uint64_t>(theAlt < 0 ? -theAlt : theAlt);
    const std::uint64_t theSizeCm = thePrecision(theSize);
    const std::uint64_t theHorizontalCm = thePrecision(theHorizontal);
    const std::uint64_t theVerticalCm = thePrecision(theVertical);
    // Tabs separate the six columns latitude, longitude, altitude, size, horizontal and vertical
    // precision; the parts of an angle are separated by blanks within one column.
    return fmt::format("{:d} {:02d} {:02d}.{:03d} {:c}\t{:d} {:02d} {:02d}.{:03d} {:c}\t{}{:d}.{:02d}m\t{:d}.{:02d}m\t"
                       "{:d}.{:02d}m\t{:d}.{:02d}m",
                       theLat.degrees, theLat.minutes, theLat.seconds, theLat.milliseconds, theLat.hemisphere,
                       theLon.degrees, theLon.minutes, theLon.seconds, theLon.milliseconds, theLon.hemisphere,
                       theAlt < 0 ? "-" : "", theAbsAlt / 100, theAbsAlt % 100, theSizeCm / 100, theSizeCm % 100,
                       theHorizontalCm / 100, theHorizontalCm % 100, theVerticalCm / 100, theVerticalCm % 100);
}

// ---- Reading one record -------------------------------------------------------------------

bool qvDNSNewParser::decodeRecord(ReadState& ioState, std::int32_t inSection, std::uint8_t inOption,
                                  qvEDNSInfo& ioEDNS, qvResourceRecord& outRecord) {
    // decodeRecord returns true only with outRecord filled; false means that the record was read
    // correctly but is not to be stored. In both cases the offset is at the next record. The start
    // is noted before the owner is read, because the signature check needs the whole record.
    const auto theRecordStart = static_cast<std::uint32_t>(ioState.itsOffset);
    std::string theOwner;
    readName(ioState, theOwner);
    const std::uint16_t theWireType = readUInt16(ioState);
    const std::int32_t theType = fromWireRecordType(theWireType);
    const std::uint16_t theClass = readUInt16(ioState);
    // Class 1 is Internet. OPT and TSIG are exempt as they use the class field differently.
    if (theClass != 1 && theWireType != kTSIGRecord && theWireType != kOPTRecord)
        throw qvException(kDNSErrUnexpectedData);
    const std::uint32_t theTTL = readUInt32(ioState);
    const std::uint16_t theLength = readUInt16(ioState);
    const auto theDataStart = static_cast<std::uint32_t>(ioState.itsOffset);
    const std::uint32_t theDataEnd = theDataStart + theLength;
    // Supplies the owner for $r in the text; $s and $z are not filled in here. It refers to
    // theOwner, which must not be moved from while an error can still be raised.
    const auto theRecordError = [&theOwner]() {
        return qvException(kDNSErrUnexpectedData, kRecordErrorText, 'r', theOwner);
    };
    if (theDataEnd > ioState.itsLength) throw theRecordError();

    std::string theText;
    bool theStore = true;
    // The converters see the record's data as the end of the message, so none reads further.
    const std::uint32_t theMessageLength = ioState.itsLength;
    // Has to be undone on both ways out of the block below, or the records that follow would seem
    // to lie behind the end of the message.
    ioState.itsLength = theDataEnd;
    try {
        if (theWireType == kOPTRecord) {
            // In an OPT record the class field carries the sender's UDP payload size.
            qvEDNSInfo theBlock(theClass, false);
            while (static_cast<std::uint32_t>(ioState.itsOffset) < theDataEnd) {
                const std::uint16_t theCode = readUInt16(ioState);
                const std::uint16_t theOptionLength = readUInt16(ioState);
                // Kept as hex digits. A code that occurs more than once has its data joined in the
                // order of the wire.
                theBlock.option(theCode) += readHex(ioState, theOptionLength);
            }
            // Taken over only after all options were read, and only from the root name in the
            // additional section. Elsewhere an OPT record is read through and dropped.
            if (inSection == kAdditionalSection && theOwner == ".") ioEDNS = theBlock;
            theStore = false;
        } else {
            Context theContext{ioState, theDataEnd, theLength, inOption, theText};
            theStore = convertData(theWireType, theContext);
            if (theWireType == kTSIGRecord && inSection == kAdditionalSection) {
                // Runs after convertData, which has already shown that the fields fit the data.
                readReplyTSIG(ioState, theRecordStart, theDataStart, theDataEnd);
                // Starts from an empty record, so nothing of an earlier signature remains. Name
                // and text are copied, not moved, because the owner may still be needed for an
                // error below.
                ioState.itsTSIGRecord = qvResourceRecord();
                ioState.itsTSIGRecord.setType(kTSIGRecord);
                ioState.itsTSIGRecord.setName(theOwner);
                ioState.itsTSIGRecord.setTTL(std::to_string(theTTL));
                ioState.itsTSIGRecord.setData(theText);
                theStore = false;
            }
        }
    } catch (const qvException& inError) {
        ioState.itsLength = theMessageLength;
        // An error from the readers that carries no text is replaced by one that names the
        // record's owner. Any other is passed on unchanged.
        if (inError.getCode() == kDNSErrUnexpectedData && inError.errorMessage.rawText().empty()) throw theRecordError();
        throw;
    }
    ioState.itsLength = theMessageLength;
    // Catches data longer than its fields: an A record with a length of 5 has four bytes read and
    // ends one short.
    if (static_cast<std::uint32_t>(ioState.itsOffset) != theDataEnd) throw theRecordError();

    // Decided only after the position was checked, so a record that is not stored must still be
    // well formed in its length.
    if (!theStore || !isStoredWireType(theWireType)) return false;
    // A zone transfer ends by repeating the SOA it began with. convertData has already counted
    // this record, so 2 means the repeat.
    if (theType == kSOARecord && inSection == kAnswerSection && ioState.itsDropClosingSOA && ioState.itsSOACount == 2)
        return false;
    // Built field by field: the record constructor would cut TXT data by its presentation
    // length, while the strings read here already are the server's strings.
    outRecord = qvResourceRecord();
    outRecord.setType(theType);
    // No error that names the owner can follow any more, so the text can be moved out.
    outRecord.setName(std::move(theOwner));
    outRecord.setTTL(std::to_string(theTTL));
    outRecord.setData(std::move(theText));
    return true;
}

// Decodes one record and files it in the state's collection. decodeRecord never touches that
// collection, so it also serves callers that put the records elsewhere. A record that is not
// stored changes neither the collection nor the answer count, though the offset has moved past it.
void qvDNSNewParser::readRecord(ReadState& ioState, std::int32_t inSection, std::uint8_t inOption,
                                qvEDNSInfo& ioEDNS) {
    qvResourceRecord theRecord;
    if (!decodeRecord(ioState, inSection, inOption, ioEDNS, theRecord)) return;
    ioState.itsCollection->addRecord(std::move(theRecord), -1, inSection);
    // Reached only for records handed to the collection, so signatures left out by the option and
    // a dropped closing SOA do not count.
    if (inSection == kAnswerSection) ++ioState.itsAnswerRecords;
}
