#include "dhcp/qvReservationIdentifier.h"

#include "foundation/qvStringAddress.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringSplit.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include <fmt/format.h>

namespace qv::ex {

InvalidReservationIdentifier::InvalidReservationIdentifier(const std::string& inText)
    : qvException(kErrorCode, inText) {}

InvalidReservationIdentifier::InvalidReservationIdentifier(const std::string& inDisplayText,
                                                           const std::string& inValue)
    : qvException(kErrorCode, fmt::format("The {}: \"{}\" is not valid.", inDisplayText, inValue)) {}

}  // namespace qv::ex

namespace {

struct KindRow {
    std::int32_t code;
    const char* keyword;
    const char* displayName;
};

// The generic row stands first: it answers for every code not listed.
constexpr std::array<KindRow, 6> kKinds{{
    {qvReservationIdentifier::kGeneric, "generic", "Generic client identifier"},
    {qvReservationIdentifier::kDUID, "duid", "DUID"},
    {qvReservationIdentifier::kClientID, "client-id", "Client-ID"},
    {qvReservationIdentifier::kMAC, "mac", "MAC address"},
    {qvReservationIdentifier::kCircuitID, "circuit-id", "Circuit-ID"},
    {qvReservationIdentifier::kFlexID, "flex-id", "Flex-ID"},
}};

// Kea names a hardware address both ways.
struct KeywordRow {
    const char* keyword;
    std::int32_t code;
};
constexpr std::array<KeywordRow, 6> kKeywords{{
    {"mac", qvReservationIdentifier::kMAC},
    {"hw-address", qvReservationIdentifier::kMAC},
    {"duid", qvReservationIdentifier::kDUID},
    {"client-id", qvReservationIdentifier::kClientID},
    {"circuit-id", qvReservationIdentifier::kCircuitID},
    {"flex-id", qvReservationIdentifier::kFlexID},
}};

const KindRow& kindRow(std::int32_t inKind) {
    for (const KindRow& theRow : kKinds)
        if (theRow.code == inKind) return theRow;
    return kKinds.front();
}

// The IAID word of a DUID text: an optional '+', leading decimal digits whose number fits 64
// bits, anything after them ignored; the IAID is that number's low 32 bits.
bool parseIAID(const std::string& inWord, std::uint32_t& outIAID) {
    std::size_t thePos = 0;
    if (thePos < inWord.size() && inWord[thePos] == '+') ++thePos;
    if (thePos >= inWord.size() || !std::isdigit(static_cast<unsigned char>(inWord[thePos]))) return false;
    std::uint64_t theValue = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (; thePos < inWord.size() && std::isdigit(static_cast<unsigned char>(inWord[thePos])); ++thePos) {
        const unsigned theDigit = static_cast<unsigned>(inWord[thePos] - '0');
        if (theValue > (kMax - theDigit) / 10) return false;
        theValue = theValue * 10 + theDigit;
    }
    outIAID = static_cast<std::uint32_t>(theValue);
    return true;
}

}  // namespace

qvReservationIdentifier::qvReservationIdentifier(std::string_view inText, std::int32_t inKind, bool inValidate)
    : itsKind(inKind) {
    if (inKind != kDUID) {
        itsValue = validateValue(inText, inKind, inValidate);
        return;
    }
    if (inValidate && inText.empty()) throw qv::ex::InvalidReservationIdentifier("Empty DUIDs are not allowed.");
    const std::vector<std::string> theWords = qvStringUtils::splitWords(inText);
    if (theWords.size() < 2) {
        itsValue = validateValue(inText, kDUID, inValidate);
        return;
    }
    std::string theDUID;
    for (std::size_t i = 0; i + 1 < theWords.size(); ++i) theDUID += theWords[i];
    itsValue = validateValue(theDUID, kDUID, inValidate);
    const std::string& theLast = theWords.back();
    std::uint32_t theIAID = 0;
    if (!theLast.empty() && theLast.front() != '-' && parseIAID(theLast, theIAID)) {
        itsIAID = theIAID;
        itsHasIAID = true;
    } else if (inValidate) {
        throw qv::ex::InvalidReservationIdentifier("The IAID is not valid.");
    }
}

qvReservationIdentifier::qvReservationIdentifier(const std::string& inDUID, std::uint32_t inIAID)
    : itsIAID(inIAID), itsHasIAID(true), itsKind(kDUID) {
    if (inDUID.empty()) throw qv::ex::InvalidReservationIdentifier("Empty DUIDs are not allowed.");
    itsValue = validateValue(inDUID, kDUID, true);
}

qvReservationIdentifier qvReservationIdentifier::fromHardwareAddress(std::string_view inText) {
    qvReservationIdentifier theIdentifier;
    if (qvStringUtils::normalizeMACAddress(inText, theIdentifier.itsValue)) return theIdentifier;
    theIdentifier.itsKind = kGeneric;
    theIdentifier.itsValue = std::string(inText);
    return theIdentifier;
}

std::string qvReservationIdentifier::validateValue(std::string_view inText, std::int32_t inKind, bool inValidate) {
    if (inKind == kDUID) {
        if (inValidate && inText.size() > kMaxDUIDLength)
            throw qv::ex::InvalidReservationIdentifier("DUID must not exceed 512 bytes");
        return std::string(inText);
    }
    if (inKind == kMAC) {
        std::string theNormal;
        if (qvStringUtils::normalizeMACAddress(inText, theNormal)) return theNormal;
        if (inValidate)
            throw qv::ex::InvalidReservationIdentifier(std::string(typeDisplayName(kMAC)), std::string(inText));
    }
    return std::string(inText);
}

const char* qvReservationIdentifier::typeKeyword(std::int32_t inKind) { return kindRow(inKind).keyword; }

const char* qvReservationIdentifier::typeDisplayName(std::int32_t inKind) { return kindRow(inKind).displayName; }

std::int32_t qvReservationIdentifier::kindFromKeyword(std::string_view inKeyword) {
    for (const KeywordRow& theRow : kKeywords)
        if (inKeyword == theRow.keyword) return theRow.code;
    return kGeneric;
}

std::int32_t qvReservationIdentifier::knownKind(std::int32_t inKind) { return kindRow(inKind).code; }

std::string qvReservationIdentifier::toString() const {
    if (itsKind == kDUID && itsHasIAID) return fmt::format("{}\t{}", itsValue, itsIAID);
    return itsValue;
}

std::pair<std::string, std::string> qvReservationIdentifier::keywordAndText() const {
    return {typeKeyword(itsKind), toString()};
}

std::string qvReservationIdentifier::canonicalValue() const {
    const std::string theText = toString();
    if (itsKind == kMAC) return qvStringUtils::formatMACAddress(theText);
    if (itsKind == kClientID && qvStringUtils::isHexByteText(theText)) return qvStringUtils::stripMACSeparators(theText);
    return theText;
}

std::string qvReservationIdentifier::compactText() const { return qvStringUtils::stripMACSeparators(toString()); }

bool qvReservationIdentifier::containsValue(const std::string& inSearch) const {
    return qvStringUtils::contains(canonicalValue(), qvReservationIdentifier(inSearch, itsKind, false).canonicalValue(),
                                   false);
}

bool qvReservationIdentifier::startsWithValue(const std::string& inSearch) const {
    return qvStringUtils::startsWith(canonicalValue(),
                                     qvReservationIdentifier(inSearch, itsKind, false).canonicalValue(), false);
}

bool qvReservationIdentifier::endsWithValue(const std::string& inSearch) const {
    return qvStringUtils::endsWith(canonicalValue(), qvReservationIdentifier(inSearch, itsKind, false).canonicalValue(),
                                   false);
}

bool operator==(const qvReservationIdentifier& inFirst, const qvReservationIdentifier& inSecond) {
    return inFirst.itsKind == inSecond.itsKind &&
           qvStringUtils::equalMACAddress(inFirst.toString().c_str(), inSecond.toString().c_str());
}

bool operator<(const qvReservationIdentifier& inFirst, const qvReservationIdentifier& inSecond) {
    if (inFirst.itsKind != inSecond.itsKind) return inFirst.itsKind < inSecond.itsKind;
    return qvStringUtils::toLower(inFirst.toString()) < qvStringUtils::toLower(inSecond.toString());
}

qvNetWriter& operator<<(qvNetWriter& ioWriter, const qvReservationIdentifier& inIdentifier) {
    ioWriter.writeUInt8(static_cast<std::uint8_t>(inIdentifier.kind() & 0xFF));
    // The value as it stands unless an IAID has to follow it: no copy per record.
    if (inIdentifier.kind() == qvReservationIdentifier::kDUID && inIdentifier.hasIAID())
        ioWriter.writeString(inIdentifier.toString());
    else
        ioWriter.writeString(inIdentifier.value());
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, qvReservationIdentifier& outIdentifier) {
    const std::int32_t theKind = ioReader.readUInt8();
    outIdentifier = qvReservationIdentifier(std::string_view(ioReader.getConstString()), theKind, false);
    return ioReader;
}
