#include "dns/qvRecordTypes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Alphabetical by name without regard to case: the name lookup is a binary search over it.
constexpr qvRecordTypeEntry kRecordTypes[] = {
    {1, 6, "A"},          {28, 11, "AAAA"},      {18, 3, "AFSDB"},    {401, 33, "ALIAS"},
    {105, 31, "CAA"},     {60, 26, "CDNSKEY"},   {59, 25, "CDS"},     {37, 30, "CERT"},
    {5, 2, "CNAME"},      {62, 27, "CSYNC"},     {49, 20, "DHCID"},   {104, 17, "DLV"},
    {39, 2, "DNAME"},     {48, 16, "DNSKEY"},    {43, 17, "DS"},      {400, 34, "EmptyLine"},
    {13, 5, "HINFO"},     {65, 29, "HTTPS"},     {29, 9, "LOC"},      {15, 3, "MX"},
    {35, 13, "NAPTR"},    {2, 2, "NS"},          {47, 21, "NSEC"},    {50, 23, "NSEC3"},
    {51, 22, "NSEC3PARAM"}, {12, 2, "PTR"},      {17, 4, "RP"},       {46, 19, "RRSIG"},
    {6, 8, "SOA"},        {99, 1, "SPF"},        {33, 10, "SRV"},     {44, 18, "SSHFP"},
    {64, 28, "SVCB"},     {52, 24, "TLSA"},      {16, 1, "TXT"},      {256, 32, "URI"},
    {65281, 14, "WINS"},  {65282, 15, "WINSR"},  {11, 12, "WKS"},
};
constexpr std::size_t kRecordTypeCount = sizeof(kRecordTypes) / sizeof(kRecordTypes[0]);
static_assert(kRecordTypeCount == 39);

constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Case-insensitive three-way comparison of a view with a table name.
int compareName(std::string_view inName, const char* inTableName) {
    std::size_t i = 0;
    for (; i < inName.size() && inTableName[i] != '\0'; ++i) {
        const char a = upper(inName[i]);
        const char b = upper(inTableName[i]);
        if (a != b) return static_cast<unsigned char>(a) < static_cast<unsigned char>(b) ? -1 : 1;
    }
    if (i < inName.size()) return 1;
    return inTableName[i] == '\0' ? 0 : -1;
}

// Rows sorted by id, the first row of an id first; the common ids below kDirectIds also by
// position, since a zone load asks for a type's format once for every data field it reads.
constexpr std::int32_t kDirectIds = 128;
struct IdIndex {
    std::array<const qvRecordTypeEntry*, kRecordTypeCount> itsRows{};
    std::array<const qvRecordTypeEntry*, kDirectIds> itsDirect{};
    IdIndex() {
        for (std::size_t i = 0; i < kRecordTypeCount; ++i) itsRows[i] = &kRecordTypes[i];
        std::stable_sort(itsRows.begin(), itsRows.end(),
                         [](const qvRecordTypeEntry* a, const qvRecordTypeEntry* b) { return a->itsType < b->itsType; });
        for (auto theRow = itsRows.rbegin(); theRow != itsRows.rend(); ++theRow)
            if ((*theRow)->itsType >= 0 && (*theRow)->itsType < kDirectIds) itsDirect[(*theRow)->itsType] = *theRow;
    }
};

// Built during static initialisation, before main, and only read afterwards.
const IdIndex kIdIndex;

const qvRecordTypeEntry* findById(std::int32_t inType) noexcept {
    if (inType >= 0 && inType < kDirectIds) return kIdIndex.itsDirect[inType];
    const auto& theRows = kIdIndex.itsRows;
    const auto it = std::lower_bound(theRows.begin(), theRows.end(), inType,
                                     [](const qvRecordTypeEntry* e, std::int32_t t) { return e->itsType < t; });
    return (it != theRows.end() && (*it)->itsType == inType) ? *it : nullptr;
}

}  // namespace

namespace {
std::int32_t searchTypeName(std::string_view inName) noexcept;

// The letters type names begin with, either case, and the longest name: most words that are no
// type name (the prose of comments, numbers) fail these at once.
struct NameBounds {
    std::array<bool, 256> itsFirst{};
    std::size_t itsLongest = 0;
};
constexpr NameBounds kNameBounds = [] {
    NameBounds theBounds;
    for (const qvRecordTypeEntry& theRow : kRecordTypes) {
        const char c = theRow.itsName[0];
        theBounds.itsFirst[static_cast<unsigned char>(upper(c))] = true;
        theBounds.itsFirst[static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)] = true;
        theBounds.itsLongest = std::max(theBounds.itsLongest, std::string_view(theRow.itsName).size());
    }
    return theBounds;
}();
}  // namespace

std::int32_t recordTypeFromName(std::string_view inName) noexcept {
    if (inName.empty() || inName.size() > kNameBounds.itsLongest ||
        !kNameBounds.itsFirst[static_cast<unsigned char>(inName[0])])
        return kUnknownRecord;
    // A zone names the same few types over and over, written the same way: the last name seen
    // in each of a few slots answers without the search.
    struct Recent {
        char itsName[12];
        std::uint8_t itsLength = 0xFF;
        std::int32_t itsType = 0;
    };
    thread_local Recent theRecent[16];
    const bool theShort = !inName.empty() && inName.size() <= sizeof(Recent::itsName);
    Recent* theSlot = nullptr;
    if (theShort) {
        theSlot = &theRecent[(inName.size() * 7 + static_cast<unsigned char>(upper(inName[0])) +
                              static_cast<unsigned char>(upper(inName.back()))) & 15];
        if (theSlot->itsLength == inName.size() && std::memcmp(theSlot->itsName, inName.data(), inName.size()) == 0)
            return theSlot->itsType;
    }
    const std::int32_t theType = searchTypeName(inName);
    if (theSlot) {
        std::memcpy(theSlot->itsName, inName.data(), inName.size());
        theSlot->itsLength = static_cast<std::uint8_t>(inName.size());
        theSlot->itsType = theType;
    }
    return theType;
}

namespace {

std::int32_t searchTypeName(std::string_view inName) noexcept {
    std::size_t theLow = 0;
    std::size_t theHigh = kRecordTypeCount;
    while (theLow < theHigh) {
        const std::size_t theMiddle = (theLow + theHigh) / 2;
        const int theOrder = compareName(inName, kRecordTypes[theMiddle].itsName);
        if (theOrder == 0) return kRecordTypes[theMiddle].itsType;
        if (theOrder < 0)
            theHigh = theMiddle;
        else
            theLow = theMiddle + 1;
    }
    return kUnknownRecord;
}

}  // namespace

const char* recordTypeName(std::int32_t inType) noexcept {
    if (const qvRecordTypeEntry* theRow = findById(inType)) return theRow->itsName;
    switch (inType) {
        case kUnknownRecord: return "Comment";
        case kControlTTL: return "$TTL";
        case kControlInclude: return "$INCLUDE";
        case kControlGenerate: return "$GENERATE";
        default: return "";
    }
}

std::uint32_t recordTypeFormat(std::int32_t inType) noexcept {
    const qvRecordTypeEntry* theRow = findById(inType);
    return theRow ? theRow->itsFormat : kFormatUnknown;
}

bool isDomainNameField(std::int32_t inType, std::uint32_t inIndex) noexcept {
    switch (recordTypeFormat(inType)) {
        case 2:
        case 4: return true;
        case 3: return inIndex != 0;
        case 8: return inIndex <= 1;
        case 10: return inIndex == 3;
        case 13: return inIndex == 5;
        case 19: return inIndex == 7;
        case 21: return inIndex == 0;
        default: return false;
    }
}

bool hasDomainNameFields(std::int32_t inType) noexcept {
    switch (recordTypeFormat(inType)) {
        case 2:
        case 3:
        case 4:
        case 8:
        case 10:
        case 13:
        case 19:
        case 22:
        case 23: return true;
        default: return false;
    }
}

namespace {

// Wire types without a row whose codes are ids of the system's own (comments, directives,
// empty lines, ALIAS) or of DLV and CAA. Each is kept under an id from kFirstBorrowedId on,
// where no wire type is stored under its own code, so that it stays that type and is sent back
// as it.
constexpr std::uint16_t kBorrowedWireTypes[] = {0, 104, 105, 300, 301, 302, 400, 401};
constexpr std::int32_t kFirstBorrowedId = 65283;
constexpr std::int32_t kBorrowedCount = static_cast<std::int32_t>(std::size(kBorrowedWireTypes));
// Every record of a transfer asks: one look-up by code.
constexpr std::uint16_t kBorrowedCodeEnd = 402;
constexpr auto kBorrowedIndex = [] {
    std::array<std::int8_t, kBorrowedCodeEnd> theIndex{};
    theIndex.fill(-1);
    for (std::int32_t i = 0; i < kBorrowedCount; ++i) theIndex[kBorrowedWireTypes[i]] = static_cast<std::int8_t>(i);
    return theIndex;
}();

}  // namespace

std::uint16_t toWireRecordType(std::int32_t inType) noexcept {
    if (inType == kDLVRecord) return 32769;
    if (inType == kCAARecord) return 257;
    if (inType >= kFirstBorrowedId && inType < kFirstBorrowedId + kBorrowedCount)
        return kBorrowedWireTypes[inType - kFirstBorrowedId];
    return static_cast<std::uint16_t>(inType & 0xFFFF);
}

std::int32_t fromWireRecordType(std::uint16_t inCode) noexcept {
    if (inCode == 32769) return kDLVRecord;
    if (inCode == 257) return kCAARecord;
    if (inCode < kBorrowedCodeEnd && kBorrowedIndex[inCode] >= 0) return kFirstBorrowedId + kBorrowedIndex[inCode];
    return inCode;
}

bool isStoredWireType(std::uint16_t inCode) noexcept { return inCode < kFirstBorrowedId; }

bool hasWireType(std::int32_t inType) noexcept {
    return inType > 0 && inType <= 0xFFFF && !isControlEntry(inType) && inType != kEmptyLine &&
           inType != kALIASRecord;
}

std::vector<std::string> getRecordTypeNames() {
    std::vector<std::string> theNames;
    theNames.reserve(kRecordTypeCount);
    for (const auto& theRow : kRecordTypes) theNames.emplace_back(theRow.itsName);
    return theNames;
}

const qvRecordTypeEntry* recordTypeTable(std::size_t& outCount) noexcept {
    outCount = kRecordTypeCount;
    return kRecordTypes;
}

bool isDNSSECRecordType(std::int32_t inType) noexcept {
    switch (inType) {
        case kDSRecord:
        case kRRSIGRecord:
        case kNSECRecord:
        case kDNSKEYRecord:
        case kNSEC3Record:
        case kNSEC3PARAMRecord:
        case kDLVRecord: return true;
        default: return false;
    }
}
