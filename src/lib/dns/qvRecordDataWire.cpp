/*
 * Turns the data text of a DNS record into the bytes that go on the wire. recordDataWire first
 * tries the generic "\#" form; otherwise it walks the field row of the record's type, and for each
 * kind in the row putField takes text from a FieldReader and appends bytes through a Writer. The
 * steps share the reader's cursor and the growing wire string, so the order of the row decides
 * both which text is read and where its bytes land. A fault found in the text leaves through
 * dataError as an exception, so no partial wire is returned. The location code at the end reports
 * a fault by returning false instead, which putField turns into that exception.
 */
#include "dns/qvRecordDataWire.h"

#include "dns/qvRecordFields.h"
#include "dns/qvRecordTypes.h"
#include "dns/qvResourceRecord.h"
#include "foundation/qvEncoding.h"
#include "foundation/qvException.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvMessage.h"
#include "foundation/qvStringUtils.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include <fmt/format.h>

namespace {

using Field = qvRecordField;

// Every fault of the text is the update's data error, as for the other fields of an update.
[[noreturn]] void dataError(const std::string& inText) { throw qvException(qvErr_internal, inText); }

// TAB counts as a blank here, so kinds that take rest() can split or skip across field borders, as
// the type list and the hexadecimal and base64 texts do.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The data text as fields with a cursor: a field kind takes one field, or all that are left.
class FieldReader {
public:
    // Notes where each field starts, so n TABs make n + 1 fields. Empty data still holds one empty
    // field, and a TAB at the end adds an empty last one. For "a", TAB, "b" the starts are 0 and
    // 2.
    explicit FieldReader(std::string_view inData) : itsData(inData) {
        for (std::size_t theStart = 0;;) {
            const std::size_t theTab = inData.find('\t', theStart);
            itsStarts.push_back(theStart);
            if (theTab == std::string_view::npos) break;
            theStart = theTab + 1;
        }
    }
    bool more() const { return itsNext < itsStarts.size(); }
    // Hands out a view into the data, without its TAB. The cursor moves before the end is worked
    // out, so itsStarts[itsNext] is already the following field and one less is the TAB between
    // them; the last field ends with the data.
    std::string_view next() {
        if (!more()) dataError("The record data has too few fields");
        const std::size_t theStart = itsStarts[itsNext++];
        const std::size_t theEnd = more() ? itsStarts[itsNext] - 1 : itsData.size();
        return itsData.substr(theStart, theEnd - theStart);
    }
    // Every field that is left, TABs included; empty when none is.
    std::string_view rest() {
        // An empty view can also mean a last field that is empty. That field counts as taken, so
        // more() is false after either case.
        if (!more()) return {};
        const std::string_view theRest = itsData.substr(itsStarts[itsNext]);
        itsNext = itsStarts.size();
        return theRest;
    }

private:
    // A view, not a copy: the text given to the constructor must outlive the reader and the views
    // it returns.
    std::string_view itsData;
    std::vector<std::size_t> itsStarts;
    std::size_t itsNext = 0;
};

// Appends to a wire string that the caller owns, numbers with the high byte first. The number
// methods keep just the low bits of what they get, so a range has to be checked before the call.
struct Writer {
    std::string& itsWire;
    const qvRecordDataWire::NameWriter& itsName;
    void byte(std::uint32_t inValue) { itsWire += static_cast<char>(inValue & 0xFF); }
    // byte() masks its argument, so no mask is needed here: 0x1234 gives 12 34.
    void u16(std::uint32_t inValue) {
        byte(inValue >> 8);
        byte(inValue);
    }
    void u32(std::uint32_t inValue) {
        u16(inValue >> 16);
        u16(inValue & 0xFFFF);
    }
    void bytes(std::string_view inBytes) { itsWire.append(inBytes); }
    // The length goes out as a single byte, so 255 is the most it can tell. A longer text is
    // refused before anything is written, since a cut length would shift all that follows; inWhat
    // names the text in the message.
    void lengthAndBytes(std::string_view inBytes, const char* inWhat) {
        if (inBytes.size() > 255) dataError(fmt::format("{} is longer than 255 bytes", inWhat));
        byte(static_cast<std::uint32_t>(inBytes.size()));
        bytes(inBytes);
    }
};

// ---- Texts of fields --------------------------------------------------------------------

// Decimal digits only, at most inMaximum.
std::uint64_t decimal(std::string_view inText, std::uint64_t inMaximum) {
    // Leaving the loop at the first value above the maximum also keeps the sum from overflowing,
    // however many digits follow. With a maximum of 255, "256" runs through 2, 25 and 256 and is
    // refused. Empty text leaves theAny false and is refused too.
    std::uint64_t theValue = 0;
    bool theAny = false;
    for (const char c : inText) {
        if (c < '0' || c > '9') {
            // Clears what earlier digits set, so "12x" fails instead of passing as 12.
            theAny = false;
            break;
        }
        theValue = theValue * 10 + static_cast<std::uint64_t>(c - '0');
        theAny = true;
        if (theValue > inMaximum) break;
    }
    if (!theAny || theValue > inMaximum) dataError(fmt::format("\"{}\" is not a number from 0 to {}", inText, inMaximum));
    return theValue;
}

// A 32-bit field also takes the duration forms of TTLs ("1h"), as zone files write the SOA
// timers and the original TTL of signatures.
std::uint32_t number32(std::string_view inText) {
    // Plain digits skip strToTTL, because its result is signed and could not hold the upper half
    // of the range. A text that it does not take, or that comes out negative, falls through to
    // decimal, which raises the error.
    std::int32_t theSeconds = 0;
    if (!inText.empty() && !std::all_of(inText.begin(), inText.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        qvStringUtils::strToTTL(inText, theSeconds) && theSeconds >= 0)
        return static_cast<std::uint32_t>(theSeconds);
    return static_cast<std::uint32_t>(decimal(inText, 0xFFFFFFFFu));
}

// The bytes a text stands for with the master-file escapes of record text: "\DDD" is one byte,
// a backslash before any other character that character.
std::string unescaped(std::string_view inText) {
    std::string theBytes;
    theBytes.reserve(inText.size());
    for (std::size_t i = 0; i < inText.size(); ++i) {
        // A backslash at the very end has nothing to escape and stands for itself; the test also
        // keeps the reads below inside the text.
        if (inText[i] != '\\' || i + 1 == inText.size()) {
            theBytes += inText[i];
            continue;
        }
        // Three digits are needed for a byte value: "\065" is the byte 65, while "\12x" drops just
        // the backslash and gives "12x".
        if (i + 3 < inText.size() && std::isdigit(static_cast<unsigned char>(inText[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(inText[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(inText[i + 3]))) {
            const int theValue = (inText[i + 1] - '0') * 100 + (inText[i + 2] - '0') * 10 + (inText[i + 3] - '0');
            if (theValue > 255) dataError(fmt::format("\"{}\" holds an escape above \\255", inText));
            theBytes += static_cast<char>(theValue);
            i += 3;
        } else {
            theBytes += inText[++i];
        }
    }
    return theBytes;
}

// Whether the text ends in a quote that no backslash escapes.
bool endsInPlainQuote(std::string_view inText, char inQuote) {
    if (inText.size() < 2 || inText.back() != inQuote) return false;
    // Counts the backslashes right before the last quote. An even run is made of escaped
    // backslashes and leaves the quote plain; an odd run has one left over that escapes the quote.
    std::size_t theRun = 0;
    while (theRun + 2 <= inText.size() && inText[inText.size() - 2 - theRun] == '\\') ++theRun;
    return theRun % 2 == 0;
}

// One pair of surrounding quotes removed, as a zone file may hold the text; the reader writes
// an inner quote with a backslash, so a text it wrote never loses a byte here.
std::string_view unquoted(std::string_view inText, bool inSingleToo) {
    // The size test comes first because front() needs a character, and because a lone quote cannot
    // be both the opening and the closing one.
    if (inText.size() >= 2 && (inText.front() == '"' || (inSingleToo && inText.front() == '\'')) &&
        endsInPlainQuote(inText, inText.front()))
        return inText.substr(1, inText.size() - 2);
    return inText;
}

// Blanks between digits are skipped, so the digits may come in groups. With inOddAllowed a last
// single digit becomes the high half of a byte: "ABC" is read as "ABC0" and gives AB C0. Text
// without digits gives no bytes.
std::string hexBytes(std::string_view inText, bool inOddAllowed) {
    std::string theDigits;
    for (const char c : inText) {
        if (isBlank(c)) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) dataError(fmt::format("\"{}\" is not hexadecimal", inText));
        theDigits += c;
    }
    if (theDigits.size() % 2) {
        if (!inOddAllowed) dataError(fmt::format("\"{}\" has an odd number of hexadecimal digits", inText));
        theDigits += '0';
    }
    return qv::crypto::hexDecode(theDigits);
}

// Checks the form before decoding: blanks are dropped, nothing but "=" may follow the first "=",
// at most two of them may stand there, and the total must be a multiple of four. "QQ==" passes and
// is one byte, "QQ=Q" and "QQ" are refused.
std::string base64Bytes(std::string_view inText) {
    std::string theText;
    std::size_t thePadding = 0;
    for (const char c : inText) {
        if (isBlank(c)) continue;
        const bool theLetter = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
        if ((!theLetter && c != '=') || (theLetter && thePadding)) dataError(fmt::format("\"{}\" is not base64", inText));
        if (c == '=') ++thePadding;
        theText += c;
    }
    if (theText.size() % 4 || thePadding > 2) dataError(fmt::format("\"{}\" is not base64", inText));
    return qv::crypto::base64Decode(theText);
}

// RFC 4648's base32 with the extended hex alphabet, without padding, as NSEC3 writes hashes.
std::string base32HexBytes(std::string_view inText) {
    std::string theBytes;
    // Works as a shift register: each character adds five bits at the low end, and theCount tells
    // how many of them are not yet written. Bits already written stay above those and drop off the
    // top in time, which does no harm because only the low ones are read.
    std::uint32_t theBits = 0;
    int theCount = 0;
    for (const char c : inText) {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        int theValue = -1;
        if (u >= '0' && u <= '9') theValue = u - '0';
        if (u >= 'A' && u <= 'V') theValue = u - 'A' + 10;
        if (theValue < 0) dataError(fmt::format("\"{}\" is not a hashed owner name in base32", inText));
        theBits = (theBits << 5) | static_cast<std::uint32_t>(theValue);
        theCount += 5;
        if (theCount >= 8) {
            theCount -= 8;
            theBytes += static_cast<char>((theBits >> theCount) & 0xFF);
        }
    }
    // What is left must be fewer than five bits, or the last character added nothing to a byte,
    // and those bits must be zero. "04" gives the byte 01 with two zero bits left; "05" leaves 01
    // and is refused, as is a single character.
    if (theCount >= 5 || (theBits & ((1u << theCount) - 1)) != 0)
        dataError(fmt::format("\"{}\" is not a hashed owner name in base32", inText));
    return theBytes;
}

// Text that does not read raises the data error when inStrict, and otherwise gives 0.0.0.0. The
// copy into a string is needed because inet_pton wants a terminated text and the view need not end
// with one.
std::array<std::uint8_t, 4> ipv4Bytes(std::string_view inText, bool inStrict) {
    std::array<std::uint8_t, 4> theAddress{};
    if (::inet_pton(AF_INET, std::string(inText).c_str(), theAddress.data()) != 1) {
        if (inStrict) dataError(fmt::format("\"{}\" is not an IPv4 address", inText));
        theAddress.fill(0);
    }
    return theAddress;
}

// A type by the name the reader writes (the type table's, or "TYPEnnn"), as a wire code.
std::uint16_t typeCode(std::string_view inName) {
    // More than four characters guarantees at least one digit after "TYPE". Names that merely
    // begin that way fail the digit test and go to the type table.
    if (inName.size() > 4 && qvStringUtils::equalStringNoCase(inName.substr(0, 4), "TYPE") &&
        std::all_of(inName.begin() + 4, inName.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return static_cast<std::uint16_t>(decimal(inName.substr(4), 65535));
    const std::int32_t theType = recordTypeFromName(inName);
    if (theType == kUnknownRecord) dataError(fmt::format("\"{}\" is not a record type", inName));
    return toWireRecordType(theType);
}

// Types separated by blanks or TABs as the bitmap of RFC 4034 section 4.1.2.
void putTypeList(Writer& w, std::string_view inText) {
    std::vector<std::uint16_t> theTypes;
    std::size_t i = 0;
    while (i < inText.size()) {
        while (i < inText.size() && isBlank(inText[i])) ++i;
        std::size_t theEnd = i;
        while (theEnd < inText.size() && !isBlank(inText[theEnd])) ++theEnd;
        if (theEnd > i) theTypes.push_back(typeCode(inText.substr(i, theEnd - i)));
        i = theEnd;
    }
    // The loop below relies on ascending order: it gathers neighbours with the same high byte into
    // one window, and takes the length from the last type it sees.
    std::sort(theTypes.begin(), theTypes.end());
    theTypes.erase(std::unique(theTypes.begin(), theTypes.end()), theTypes.end());
    // One window per round: its number is the high byte of the types, then come the length and
    // that many map bytes, with the highest bit first. Types 1, 15 and 257 give 00 02 40 01 and
    // then 01 01 40. An empty list writes nothing.
    for (std::size_t k = 0; k < theTypes.size();) {
        const std::uint32_t theWindow = theTypes[k] >> 8;
        std::uint8_t theMap[32] = {};
        std::uint32_t theLength = 0;
        for (; k < theTypes.size() && (theTypes[k] >> 8) == theWindow; ++k) {
            const std::uint32_t theLow = theTypes[k] & 0xFF;
            theMap[theLow / 8] = static_cast<std::uint8_t>(theMap[theLow / 8] | (0x80 >> (theLow % 8)));
            // Since the types ascend, the last one sets the length, and no zero bytes are sent at
            // the end of the map.
            theLength = theLow / 8 + 1;
        }
        w.byte(theWindow);
        w.byte(theLength);
        w.bytes(std::string_view(reinterpret_cast<const char*>(theMap), theLength));
    }
}

// A signature time: YYYYMMDDHHMMSS in UTC, or the seconds themselves (RFC 4034 section 3.2).
std::uint32_t signatureTime(std::string_view inText) {
    // The length alone decides the form: 14 characters are read as a date, any other count as
    // seconds.
    if (inText.size() != 14) return static_cast<std::uint32_t>(decimal(inText, 0xFFFFFFFFu));
    const auto part = [&](std::size_t inAt, std::size_t inCount) {
        return static_cast<int>(decimal(inText.substr(inAt, inCount), 9999));
    };
    std::tm theParts{};
    theParts.tm_year = part(0, 4) - 1900;
    theParts.tm_mon = part(4, 2) - 1;
    theParts.tm_mday = part(6, 2);
    theParts.tm_hour = part(8, 2);
    theParts.tm_min = part(10, 2);
    theParts.tm_sec = part(12, 2);
    // Kept aside because timegm rewrites theParts with the normalised date. Comparing them
    // afterwards shows whether something was carried: February 30 comes back as a day in March. A
    // second of 60 or more shows up as a changed minute.
    const int theYear = theParts.tm_year, theMonth = theParts.tm_mon, theDay = theParts.tm_mday;
    const std::time_t theTime = ::timegm(&theParts);
    // timegm carries a day 32 into the next month: such a date is no date.
    if (theTime < 0 || theTime > 0xFFFFFFFFLL || theParts.tm_year != theYear || theParts.tm_mon != theMonth ||
        theParts.tm_mday != theDay || theParts.tm_hour != part(8, 2) || theParts.tm_min != part(10, 2))
        dataError(fmt::format("\"{}\" is not a signature time", inText));
    return static_cast<std::uint32_t>(theTime);
}

// ---- WKS ----------------------------------------------------------------------------------

// The protocol and the bitmap of the services, each a name of the services database for the
// protocol or a port number.
void putServices(Writer& w, std::string_view inProtocol, std::string_view inServices) {
    const std::string theProtocol = qvStringUtils::toLower(std::string(inProtocol));
    const bool theTCP = theProtocol == "tcp" || theProtocol == "6";
    const char* const theProtocolName = theTCP ? "tcp" : "udp";
    w.byte(theTCP ? 6 : 17);
    // Grows to the byte of the highest port named, so it has no zero bytes at its end. Port 25 is
    // bit 1 of byte 3, and alone it gives 00 00 00 40. The order of the services and repeats make
    // no difference.
    std::vector<std::uint8_t> theBitmap;
    for (const std::string& theService : qvStringUtils::splitWords(std::string(inServices))) {
        unsigned thePort = 0;
        if (std::all_of(theService.begin(), theService.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            thePort = static_cast<unsigned>(decimal(theService, 65535));
        } else {
            const std::string theLower = qvStringUtils::toLower(theService);
            // The _r form puts the strings of the entry into theBuffer instead of static storage
            // shared by all callers. The names come from the services database of the machine this
            // runs on, so the same text may be refused on another one.
            servent theEntry{};
            servent* theFound = nullptr;
            char theBuffer[1024];
            if (::getservbyname_r(theLower.c_str(), theProtocolName, &theEntry, theBuffer, sizeof theBuffer,
                                  &theFound) != 0 ||
                !theFound)
                dataError(fmt::format("\"{}\" is no {} service of this system", theService, theProtocolName));
            // The database gives the port in network byte order; without ntohs the wrong bit would
            // be set on a little-endian machine.
            thePort = ntohs(static_cast<std::uint16_t>(theFound->s_port));
        }
        if (theBitmap.size() < thePort / 8 + 1) theBitmap.resize(thePort / 8 + 1, 0);
        theBitmap[thePort / 8] |= static_cast<std::uint8_t>(0x80 >> (thePort % 8));
    }
    w.bytes(std::string_view(reinterpret_cast<const char*>(theBitmap.data()), theBitmap.size()));
}

// ---- SVCB and HTTPS (RFC 9460) ------------------------------------------------------------

const char* const kSvcParamKeys[] = {"mandatory", "alpn", "no-default-alpn", "port", "ipv4hint", "ech", "ipv6hint",
                                     "dohpath", "ohttp"};

// The place of a name in kSvcParamKeys is its number on the wire, so that table must keep its
// order and may only grow at its end. "keyNNN" gives the number directly: "key3" and "port" are
// the same parameter.
std::uint16_t svcParamKey(std::string_view inName) {
    for (std::uint16_t k = 0; k < std::size(kSvcParamKeys); ++k)
        if (qvStringUtils::equalStringNoCase(inName, kSvcParamKeys[k])) return k;
    if (inName.size() > 3 && qvStringUtils::equalStringNoCase(inName.substr(0, 3), "key"))
        return static_cast<std::uint16_t>(decimal(inName.substr(3), 65535));
    dataError(fmt::format("\"{}\" is not a service parameter", inName));
}

// The items of a comma-separated value; "\\," (as the reader writes a comma inside an item)
// stays in its item, other escapes are those of record text.
std::vector<std::string> svcItems(std::string_view inValue) {
    // Starts with one item, so a value without a comma is a list of one. Empty text, two commas in
    // a row, or a comma at the end leave an empty item, which is refused below.
    std::vector<std::string> theItems(1);
    for (std::size_t i = 0; i < inValue.size(); ++i) {
        // Must be tested before the single escape, which would take the two backslashes as one and
        // then let the comma split the item.
        if (inValue.compare(i, 3, "\\\\,") == 0) {
            theItems.back() += ',';
            i += 2;
        } else if (inValue[i] == ',') {
            theItems.emplace_back();
        } else if (inValue[i] == '\\' && i + 1 < inValue.size()) {
            // Picks how much text to pass on, and unescaped decides what it means. A comma written
            // as "\044" is added to the item here and never seen as a separator.
            const std::size_t theLength = i + 3 < inValue.size() && std::isdigit(static_cast<unsigned char>(inValue[i + 1])) ? 4 : 2;
            theItems.back() += unescaped(inValue.substr(i, theLength));
            i += theLength - 1;
        } else {
            theItems.back() += inValue[i];
        }
    }
    for (const std::string& theItem : theItems)
        if (theItem.empty()) dataError(fmt::format("\"{}\" holds an empty item", inValue));
    return theItems;
}

// Makes the value alone; putSvcParams adds the key and the length. inHasValue tells "key" from
// "key=", which matters for a parameter that must stand without a value.
std::string svcValue(std::uint16_t inKey, std::string_view inValue, bool inHasValue) {
    std::string theWire;
    const auto put16 = [&theWire](std::uint32_t v) {
        theWire += static_cast<char>((v >> 8) & 0xFF);
        theWire += static_cast<char>(v & 0xFF);
    };
    // Indexes kSvcParamKeys with the key, so it may be called only in the cases of keys that have
    // a name there.
    const auto needValue = [&] {
        if (!inHasValue || inValue.empty()) dataError(fmt::format("The service parameter {} needs a value", kSvcParamKeys[inKey]));
    };
    switch (inKey) {
        case 0:
            needValue();
            for (const std::string& theItem : svcItems(inValue)) put16(svcParamKey(theItem));
            break;
        // Each protocol name has its own length byte in front: "h2,h3" becomes 02 68 32 02 68 33.
        case 1:
            needValue();
            for (const std::string& theItem : svcItems(inValue)) {
                if (theItem.size() > 255) dataError(fmt::format("\"{}\" is longer than 255 bytes", theItem));
                theWire += static_cast<char>(theItem.size());
                theWire += theItem;
            }
            break;
        case 2:
            if (inHasValue) dataError("The service parameter no-default-alpn takes no value");
            break;
        case 3: needValue(); put16(static_cast<std::uint32_t>(decimal(inValue, 65535))); break;
        case 4:
            needValue();
            // The addresses stand one after another without a count; the length of the parameter
            // tells how many there are.
            for (const std::string& theItem : svcItems(inValue)) {
                const auto theAddress = ipv4Bytes(theItem, true);
                theWire.append(reinterpret_cast<const char*>(theAddress.data()), 4);
            }
            break;
        case 5: needValue(); theWire = base64Bytes(inValue); break;
        case 6:
            needValue();
            for (const std::string& theItem : svcItems(inValue)) {
                std::uint8_t theAddress[16];
                if (::inet_pton(AF_INET6, theItem.c_str(), theAddress) != 1)
                    dataError(fmt::format("\"{}\" is not an IPv6 address", theItem));
                theWire.append(reinterpret_cast<const char*>(theAddress), 16);
            }
            break;
        // Named keys without a case above and keys given by number take their text as bytes. Here
        // "key" and "key=" both give an empty value.
        default: theWire = unescaped(inValue); break;
    }
    return theWire;
}

// Parameters "key" or "key=value", one per field, in the order of their keys on the wire.
void putSvcParams(Writer& w, std::string_view inText) {
    // The map does two jobs: walking it gives the keys in ascending order whatever order the text
    // has, and emplace shows a key given twice, even once by name and once by number.
    std::map<std::uint16_t, std::string> theParams;
    FieldReader theFields(inText);
    while (!inText.empty() && theFields.more()) {
        const std::string_view theParam = theFields.next();
        // An empty field, as from two TABs in a row, is passed over and not taken for a parameter
        // without a name.
        if (theParam.empty()) continue;
        const std::size_t theEquals = theParam.find('=');
        const std::uint16_t theKey = svcParamKey(theParam.substr(0, theEquals));
        const bool theHasValue = theEquals != std::string_view::npos;
        const std::string_view theValue = theHasValue ? unquoted(theParam.substr(theEquals + 1), false) : std::string_view();
        if (!theParams.emplace(theKey, svcValue(theKey, theValue, theHasValue)).second)
            dataError(fmt::format("The service parameter \"{}\" is given twice", theParam.substr(0, theEquals)));
    }
    for (const auto& [theKey, theValue] : theParams) {
        if (theValue.size() > 65535) dataError("A service parameter is longer than 65535 bytes");
        // Key, length, value: "port=443" goes out as 00 03 00 02 01 BB.
        w.u16(theKey);
        w.u16(static_cast<std::uint32_t>(theValue.size()));
        w.bytes(theValue);
    }
}

// ---- WINS ---------------------------------------------------------------------------------

void putWINSTimers(Writer& w, FieldReader& ioFields) {
    // The word LOCAL is optional and shifts the timers by one field. LOCAL, L2 and C900 in three
    // fields give the 32-bit numbers 1, 2 and 900; without LOCAL the first is 0.
    std::string_view theField = ioFields.next();
    const bool theLocal = qvStringUtils::equalStringNoCase(theField, "LOCAL");
    if (theLocal) theField = ioFields.next();
    const auto timer = [](std::string_view inField, char inLetter) {
        if (inField.empty() || std::toupper(static_cast<unsigned char>(inField[0])) != inLetter)
            dataError(fmt::format("\"{}\" is not a {}-timer of WINS data", inField, inLetter));
        return static_cast<std::uint32_t>(decimal(inField.substr(1), 0xFFFFFFFFu));
    };
    const std::uint32_t theLookup = timer(theField, 'L');
    const std::uint32_t theCache = timer(ioFields.next(), 'C');
    w.u32(theLocal ? 1 : 0);
    w.u32(theLookup);
    w.u32(theCache);
}

// ---- Fields -------------------------------------------------------------------------------

void putString(Writer& w, std::string_view inField) {
    // The quotes must come off before the escapes are resolved, since afterwards an escaped quote
    // could not be told from a plain one. Empty text gives the single byte 00.
    w.lengthAndBytes(unescaped(unquoted(inField, false)), "A character-string");
}

// Writes one kind of field and moves the cursor past the text it used. A kind that takes rest(),
// or loops until more() is false, leaves nothing behind, so in a row it can only be followed by
// kinds that accept missing text.
void putField(Field inField, FieldReader& f, Writer& w) {
    switch (inField) {
        case Field::kEnd: break;
        case Field::kUInt8: w.byte(static_cast<std::uint32_t>(decimal(f.next(), 255))); break;
        case Field::kUInt16: w.u16(static_cast<std::uint32_t>(decimal(f.next(), 65535))); break;
        case Field::kUInt32: w.u32(number32(f.next())); break;
        case Field::kIPv4: {
            // An address that does not read is sent as 0.0.0.0, as it always was: the syntax
            // check in front refuses it for the records it concerns.
            const auto theAddress = ipv4Bytes(f.next(), false);
            w.bytes(std::string_view(reinterpret_cast<const char*>(theAddress.data()), 4));
            break;
        }
        case Field::kIPv6: {
            const qvIPv6 theAddress{std::string(f.next())};
            w.bytes(std::string_view(reinterpret_cast<const char*>(theAddress.getAddress()), 16));
            break;
        }
        // The caller's function gets the whole wire so far, and must append to it and leave the
        // earlier bytes as they are.
        case Field::kName: w.itsName(w.itsWire, f.next()); break;
        case Field::kString: putString(w, f.next()); break;
        case Field::kStrings: {
            // TXT keeps its quotes plain: a quote at either end is part of the string. A TAB
            // that an escape takes is part of its string.
            const std::string_view theStrings = f.rest();
            std::size_t theStart = 0;
            // Steps over one octet's text at a time, so the TAB test never looks inside an escape;
            // this is why the split made by FieldReader is not used. The end of the text closes
            // the last string before the loop stops, so empty text still gives one empty string,
            // and "a", TAB, "b" gives 01 61 01 62.
            for (std::size_t i = 0;;) {
                if (i == theStrings.size() || theStrings[i] == '\t') {
                    w.lengthAndBytes(unescaped(theStrings.substr(theStart, i - theStart)), "A character-string");
                    if (i == theStrings.size()) break;
                    theStart = ++i;
                } else {
                    i += octetTextLength(theStrings, i);
                }
            }
            break;
        }
        // A missing field writes nothing at all, not even a zero length; a field that is there but
        // empty writes 00.
        case Field::kLastString:
        case Field::kOptionalString:
            if (f.more()) putString(w, f.next());
            break;
        // The bytes go out without a length in front, and single quotes around the text are
        // removed as well as double ones.
        case Field::kText:
        case Field::kQuotedText: w.bytes(unescaped(unquoted(f.rest(), true))); break;
        case Field::kHex: w.bytes(hexBytes(f.rest(), false)); break;
        case Field::kBase64: w.bytes(base64Bytes(f.rest())); break;
        case Field::kCoveredType: w.u16(typeCode(f.next())); break;
        case Field::kTime: w.u32(signatureTime(f.next())); break;
        case Field::kSalt: {
            // A salt that is missing, empty or "-" is none; an odd last digit is a high half.
            const std::string_view theSalt = f.more() ? f.next() : std::string_view();
            w.lengthAndBytes(theSalt.empty() || theSalt == "-" ? std::string() : hexBytes(theSalt, true), "The salt");
            break;
        }
        case Field::kHash: {
            const std::string_view theHash = f.next();
            if (theHash == "<HASH>")
                dataError("The next hashed owner name of this NSEC3 record was not kept when it was read, so the "
                          "record cannot be sent");
            w.lengthAndBytes(base32HexBytes(theHash), "The next hashed owner name");
            break;
        }
        case Field::kTypeList:
        case Field::kTabbedTypeList: putTypeList(w, f.rest()); break;
        case Field::kLongTime: {
            // The seconds have 48 bits on the wire: the upper 16 go first, then the lower 32, to
            // which the cast cuts the value. 4294967297 gives 00 01 00 00 00 01.
            const std::uint64_t theSeconds = decimal(f.next(), 0xFFFFFFFFFFFFull);
            w.u16(static_cast<std::uint32_t>(theSeconds >> 32));
            w.u32(static_cast<std::uint32_t>(theSeconds));
            break;
        }
        case Field::kSizedHex: {
            // The text gives the length and the digits as two fields, and they must agree. With
            // length 0 the digits may be empty or missing.
            const std::uint64_t theLength = decimal(f.next(), 65535);
            const std::string theBytes = f.more() ? hexBytes(f.next(), false) : std::string();
            if (theBytes.size() != theLength) dataError("The length of a hexadecimal field is not that of its bytes");
            w.u16(static_cast<std::uint32_t>(theLength));
            w.bytes(theBytes);
            break;
        }
        case Field::kLocation: {
            const std::string_view theText = f.rest();
            std::array<std::uint8_t, 16> theLOC{};
            if (!locTextToWire(theText, theLOC)) dataError(fmt::format("\"{}\" is not a location", theText));
            w.bytes(std::string_view(reinterpret_cast<const char*>(theLOC.data()), theLOC.size()));
            break;
        }
        case Field::kServices: {
            const std::string_view theProtocol = f.next();
            putServices(w, theProtocol, f.rest());
            break;
        }
        case Field::kSvcParams: putSvcParams(w, f.rest()); break;
        case Field::kWINSTimers: putWINSTimers(w, f); break;
        case Field::kAddresses: {
            // All addresses are read before any is written, because their count goes in front of
            // them.
            std::vector<std::array<std::uint8_t, 4>> theAddresses;
            while (f.more()) theAddresses.push_back(ipv4Bytes(f.next(), true));
            w.u32(static_cast<std::uint32_t>(theAddresses.size()));
            for (const auto& theAddress : theAddresses)
                w.bytes(std::string_view(reinterpret_cast<const char*>(theAddress.data()), 4));
            break;
        }
    }
}

// "\# length hex" of RFC 3597, fields separated by blanks or TABs; false for other data.
bool putGenericData(std::string_view inData, Writer& w) {
    std::size_t i = 0;
    while (i < inData.size() && isBlank(inData[i])) ++i;
    // The mark must stand alone: a blank or the end has to follow it, so data that merely begins
    // with "\#" is left to the field row. Nothing has been written when this returns false, so the
    // caller can go on with the same Writer.
    if (inData.compare(i, 2, "\\#") != 0 || (i + 2 < inData.size() && !isBlank(inData[i + 2]))) return false;
    i += 2;
    while (i < inData.size() && isBlank(inData[i])) ++i;
    std::size_t theEnd = i;
    while (theEnd < inData.size() && !isBlank(inData[theEnd])) ++theEnd;
    const std::uint64_t theLength = decimal(inData.substr(i, theEnd - i), 65535);
    // The digits may be split by blanks, as in "\# 4 0A00 0001". A missing length has already been
    // refused by decimal, which takes no empty text.
    const std::string theBytes = hexBytes(inData.substr(theEnd), false);
    if (theBytes.size() != theLength) dataError(fmt::format("\"{}\" does not hold the length it gives", inData));
    w.bytes(theBytes);
    return true;
}

}  // namespace

namespace qvRecordDataWire {

bool hasWireForm(std::int32_t inType) noexcept { return hasWireType(inType); }

// Needs a type that has a wire form and returns the data alone, without a length in front. inName
// is kept by reference in the Writer, for the time of this call.
std::string recordDataWire(std::int32_t inType, std::string_view inData, const NameWriter& inName) {
    const char* const theName = recordTypeName(inType);
    // For the messages only: a type without a name is shown by its number.
    const std::string theTypeText = theName && *theName ? std::string(theName) : fmt::format("{}", inType);
    if (!hasWireForm(inType))
        dataError(fmt::format("A record of type {} is the system's own and has no form that a name server takes",
                              theTypeText));
    std::string theWire;
    Writer w{theWire, inName};
    // Tried before the row is looked up, so a type without a row can still be sent in this form,
    // and a type with a row accepts it as well.
    if (putGenericData(inData, w)) return theWire;
    const qvRecordFieldRow* theRow = recordFieldRow(toWireRecordType(inType));
    if (!theRow)
        dataError(fmt::format("A record of type {} can be sent only with its data in the generic form "
                              "(\\# length hex)",
                              theTypeText));
    FieldReader theFields(inData);
    for (const Field theField : theRow->itsFields) {
        // A row may hold fewer kinds than its array has room for; kEnd marks where it stops.
        if (theField == Field::kEnd) break;
        putField(theField, theFields, w);
    }
    // Text that no kind took would otherwise be lost without a word. Too few fields show up
    // earlier, when next() finds none left.
    if (theFields.more()) dataError(fmt::format("The {} record data has more fields than its type has", theTypeText));
    // The length of record data has 16 bits in a DNS message. The generic form returned above
    // keeps to the same limit through its own length field.
    if (theWire.size() > 65535) dataError("The record data is longer than 65535 bytes");
    return theWire;
}

}  // namespace qvRecordDataWire

// ---- LOC (RFC 1876) ---------------------------------------------------------------------

namespace {

// Reads a decimal number as an integer scaled by 10 to the power inDecimals, which avoids the
// rounding of floating point: "12.5" with two decimals gives 1250. More decimals than that are
// refused, not rounded. outScaled is set only on success.
bool readDecimal(const std::string& inText, int inDecimals, std::int64_t& outScaled) {
    if (inText.empty()) return false;
    std::size_t i = 0;
    bool theNegative = false;
    if (inText[0] == '-' || inText[0] == '+') {
        theNegative = inText[0] == '-';
        i = 1;
    }
    std::int64_t theWhole = 0, theFraction = 0;
    int theDigits = 0;
    bool theAny = false;
    for (; i < inText.size() && std::isdigit(static_cast<unsigned char>(inText[i])); ++i, theAny = true) {
        theWhole = theWhole * 10 + (inText[i] - '0');
        // Keeps the products here and below far inside 64 bits, however long the digits run.
        if (theWhole > 100000000000LL) return false;
    }
    if (i < inText.size() && inText[i] == '.') {
        for (++i; i < inText.size() && std::isdigit(static_cast<unsigned char>(inText[i])); ++i, theAny = true) {
            if (theDigits == inDecimals) return false;
            theFraction = theFraction * 10 + (inText[i] - '0');
            ++theDigits;
        }
    }
    if (!theAny || i != inText.size()) return false;
    // Fills up missing decimals, so that the 5 of "12.5" counts as 50 hundredths.
    for (; theDigits < inDecimals; ++theDigits) theFraction *= 10;
    std::int64_t theScale = 1;
    for (int k = 0; k < inDecimals; ++k) theScale *= 10;
    // The sign is applied last, to the whole and the fraction together: "-1.25" gives -125, not
    // -75.
    outScaled = (theWhole * theScale + theFraction) * (theNegative ? -1 : 1);
    return true;
}

// Packs a size into one digit and a power of ten, one in each half of the byte. 1000000 gives 1
// and 6, so 0x16. Further digits are dropped: 250 becomes 0x22, which stands for 200. Zero gives
// 0x00.
std::uint8_t precisionByte(std::int64_t inCentimetres) {
    int theExponent = 0;
    std::int64_t thePower = 1;
    while (theExponent < 9 && thePower * 10 <= inCentimetres) {
        thePower *= 10;
        ++theExponent;
    }
    // Matters once the exponent has stopped at 9: a larger size would need more than one digit,
    // which would not fit in its four bits, so it is held at 9.
    const std::int64_t theMantissa = std::min<std::int64_t>(9, inCentimetres / thePower);
    return static_cast<std::uint8_t>((theMantissa << 4) | theExponent);
}

// Degrees [minutes [seconds]] and a hemisphere letter from the tokens at ioIndex.
bool readCoordinate(const std::vector<std::string>& inTokens, std::size_t& ioIndex, char& outHemisphere,
                    std::int64_t& outThousandths) {
    // Parts left out count as zero, so "42 N" is 42 degrees. "42 21 54 N" gives 151200000 +
    // 1260000 + 54000 = 152514000 thousandths of a second.
    std::int64_t theParts[3] = {0, 0, 0};
    int theCount = 0;
    while (ioIndex < inTokens.size() && theCount < 3) {
        const std::string& theToken = inTokens[ioIndex];
        if (theToken.size() == 1 && std::isalpha(static_cast<unsigned char>(theToken[0]))) break;
        std::int64_t theValue = 0;
        // Only the third part, the seconds, may have decimals, and it comes back in thousandths;
        // that is why its limit below is 60000 and not 60.
        if (!readDecimal(theToken, theCount == 2 ? 3 : 0, theValue) || theValue < 0) return false;
        theParts[theCount++] = theValue;
        ++ioIndex;
    }
    if (theCount == 0 || ioIndex >= inTokens.size() || inTokens[ioIndex].size() != 1) return false;
    outHemisphere = static_cast<char>(std::toupper(static_cast<unsigned char>(inTokens[ioIndex][0])));
    if (std::string("NSEW").find(outHemisphere) == std::string::npos) return false;
    // Steps past the letter, so the next call begins at the second coordinate, or the caller at
    // the altitude.
    ++ioIndex;
    if (theParts[1] >= 60 || theParts[2] >= 60000) return false;
    outThousandths = theParts[0] * 3600000 + theParts[1] * 60000 + theParts[2];
    return true;
}

// The unit is optional and comes off a copy of the token: "10m" and "10" both give 1000. A lone
// "m" leaves empty text, which readDecimal refuses.
bool readMetres(std::string inToken, std::int64_t& outCentimetres) {
    if (!inToken.empty() && (inToken.back() == 'm' || inToken.back() == 'M')) inToken.pop_back();
    return readDecimal(inToken, 2, outCentimetres);
}
}  // namespace

// Returns false for text that is not a location, and then leaves outWire untouched, since all
// checks come before the first write.
bool locTextToWire(std::string_view inText, std::array<std::uint8_t, 16>& outWire) {
    // Fields come TAB-separated (latitude, longitude, altitude, sizes), their parts by blanks.
    std::string theText(inText);
    std::replace(theText.begin(), theText.end(), '\t', ' ');
    const std::vector<std::string> theTokens = qvStringUtils::splitWords(theText);
    std::size_t i = 0;
    char theFirstSide = 0, theSecondSide = 0;
    std::int64_t theFirst = 0, theSecond = 0;
    if (!readCoordinate(theTokens, i, theFirstSide, theFirst) || !readCoordinate(theTokens, i, theSecondSide, theSecond))
        return false;
    const auto isLatitude = [](char c) { return c == 'N' || c == 'S'; };
    // One coordinate must be a latitude and the other a longitude. They may come in either order;
    // the swap below puts the latitude first, as the wire has it.
    if (isLatitude(theFirstSide) == isLatitude(theSecondSide)) return false;
    if (!isLatitude(theFirstSide)) {
        std::swap(theFirst, theSecond);
        std::swap(theFirstSide, theSecondSide);
    }
    // The limits include the poles and the 180th meridian themselves; a thousandth of a second
    // more is refused. This also keeps the sums in coordinate within 32 bits.
    if (theFirst > 90LL * 3600000 || theSecond > 180LL * 3600000) return false;
    std::int64_t theAltitude = 0;
    if (i >= theTokens.size() || !readMetres(theTokens[i++], theAltitude)) return false;
    // In centimetres: size 1 m, horizontal precision 10000 m and vertical precision 10 m, the
    // defaults of RFC 1876. The text may give none, some or all of them in this order, and those
    // it leaves out keep these values.
    std::int64_t thePrecision[3] = {100, 1000000, 1000};
    for (int k = 0; k < 3 && i < theTokens.size(); ++k)
        if (!readMetres(theTokens[i++], thePrecision[k]) || thePrecision[k] < 0) return false;
    // A token left over after the third size is a fault, not something to ignore.
    if (i != theTokens.size()) return false;
    // The wire counts altitude in centimetres from 100000 m below the reference surface, so depths
    // come out without a sign: -24 m is 9997600.
    const std::int64_t theAltitudeField = theAltitude + 10000000;
    if (theAltitudeField < 0 || theAltitudeField > 0xFFFFFFFFLL) return false;
    // The middle of the 32-bit range, 2 to the power 31, stands for the equator or the prime
    // meridian; north and east lie above it, south and west below. 152514000 north becomes
    // 2299997648.
    const auto coordinate = [](std::int64_t inValue, bool inPositive) {
        return static_cast<std::uint32_t>((1LL << 31) + (inPositive ? inValue : -inValue));
    };
    const std::uint32_t theWords[3] = {coordinate(theFirst, theFirstSide == 'N'),
                                       coordinate(theSecond, theSecondSide == 'E'),
                                       static_cast<std::uint32_t>(theAltitudeField)};
    // Byte 0 is the version, 1 to 3 are the sizes, and from 4 on come latitude, longitude and
    // altitude with four bytes each, high byte first.
    outWire[0] = 0;
    for (int k = 0; k < 3; ++k) outWire[1 + k] = precisionByte(thePrecision[k]);
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 4; ++b) outWire[4 + 4 * k + b] = static_cast<std::uint8_t>(theWords[k] >> (24 - 8 * b));
    return true;
}
