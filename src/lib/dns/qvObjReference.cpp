/*
 * Translates between numeric object types, their three kinds of name, and the text forms of a
 * reference. One static table indexed by type number serves number-to-name calls directly;
 * name-to-number calls go through three case-insensitive maps built from its columns. Two readers
 * take text apart: parse handles paths and bare names itself and hands text starting with a brace
 * to parseBraced. normalize and toPath instead rewrite text between the path and braced forms,
 * using a lexer whose character classes they set first. The maps are the shared state here, and
 * they do not change once built.
 */
#include "dns/qvObjReference.h"

#include "foundation/qvIPv6.h"
#include "foundation/qvLog.h"
#include "foundation/qvStreamLexer.h"
#include "foundation/qvStringUtils.h"

#include <cstdio>
#include <map>

namespace {

// Type name, collection name, display name; indexed by the type number.
const char* const kObjectType[][3] = {
    {"Unknown", "unknown", "Unknown"},
    {"Suite", "Velmora", "Velmora"},
    {"DNSServer", "dnsServers", "DNS Server"},
    {"DHCPServer", "dhcpServers", "DHCP Server"},
    {"DNSZone", "dnsZones", "DNS Zone"},
    {"DNSView", "dnsViews", "DNS View"},
    {"Range", "ranges", "IP Range"},
    {"DHCPScope", "dhcpScopes", "DHCP Scope"},
    {"IPAddress", "ipamRecords", "IP Address"},
    {"DHCPReservation", "dhcpReservations", "DHCP Reservation"},
    {"DHCPAddressPool", "dhcpAddressPools", "DHCP Address Pool"},
    {"DHCPGroup", "dhcpGroups", "DHCP Group"},
    {"ADSite", "adSites", "AD Site"},
    {"DNSRecord", "dnsRecords", "DNS Record"},
    {"User", "users", "User"},
    {"Unused", "unused", "Unused"},
    {"Group", "groups", "Group"},
    {"DHCPExclusion", "dhcpExclusions", "DHCP Exclusion"},
    {"DHCPFailoverPeer", "dhcpFailoverPeers", "DHCP Failover Peer"},
    {"DHCPLease", "dhcpLeases", "DHCP Lease"},
    {"Device", "devices", "Device"},
    {"Interface", "interfaces", "Interface"},
    {"Folder", "folders", "Folder"},
    {"DHCPSuperscope", "dhcpSuperscopes", "DHCP Superscope"},
    {"ADSiteLink", "adSiteLinks", "AD Site Link"},
    {"Organization", "organizations", "Organization"},
    {"ADForest", "adForests", "AD Forest"},
    {"Appliance", "appliances", "Appliance"},
    {"ChangeRequest", "changeRequests", "Change Request"},
    {"CloudServiceAccount", "cloudServiceAccounts", "Cloud Service Account"},
    {"CloudNetwork", "cloudNetworks", "Cloud Network"},
    {"Role", "roles", "Role"},
    {"MultiDNSGroup", "multiDnsGroups", "Multi-DNS Zone Group"},
    {"ReportDefinition", "reportDefinitions", "Report Definition"},
    {"Report", "reports", "Report"},
    {"CloudService", "cloudServices", "Cloud Service"},
    {"CloudAccountSubscription", "cloudAccountSubscriptions", "Cloud Account Subscription"},
    {"Unused2", "unused2", "Unused 2"},
    {"Policy", "policies", "Policy"},
    {"Agent", "agents", "Agent"},
    {"Service", "services", "Service"},
    {"MultiDNSProfile", "multiDnsProfiles", "Multi-DNS profile"},
    {"ClientClass", "clientClasses", "Client Class"},
};
// Rows are found by position, so a new type needs its row at the index equal to its number and
// kLastType raised with it. This check catches a wrong row count, but not two rows in the wrong
// order.
static_assert(sizeof(kObjectType) / sizeof(kObjectType[0]) == qvObjReference::kLastType + 1);
// A second name of type 25 in every column.
const char* const kAlias[3] = {"AddressSpace", "addressSpaces", "Address Space"};
// The alias works in one direction: "AddressSpace" is found as 25, while 25 is written as
// "Organization".
constexpr std::uint32_t kAliasType = 25;

// Two names that differ just in case are equivalent under this order, so a find for "dnszones"
// reaches the entry "dnsZones".
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return qvStringUtils::compareString(a.c_str(), b.c_str(), false) < 0;
    }
};
using NameMap = std::map<std::string, std::uint32_t, NoCaseLess>;

NameMap buildNameMap(int inIndex) {
    NameMap result;
    for (std::uint32_t i = 0; i <= qvObjReference::kLastType; ++i) {
        // The placeholder types 15 and 37 cannot be found by name, though their numbers are still
        // accepted by typeNumberText.
        if (qvObjReference::isUnusedType(i)) continue;
        // The assignment below would let a later row silently take over an equal name, where equal
        // means equal without regard to case.
        QV_ASSERT(result.find(kObjectType[i][inIndex]) == result.end());
        result[kObjectType[i][inIndex]] = i;
    }
    result[kAlias[inIndex]] = kAliasType;
    return result;
}

// The first call builds all three maps, and C++ makes that initialization happen once even with
// several threads calling. The returned reference stays valid until the statics are destroyed at
// program exit. A column other than 1 or 2 gives the type names.
const NameMap& nameMap(int inColumn) {
    static const NameMap kTypeNames = buildNameMap(0);
    static const NameMap kCollectionNames = buildNameMap(1);
    static const NameMap kDisplayNames = buildNameMap(2);
    if (inColumn == 1) return kCollectionNames;
    if (inColumn == 2) return kDisplayNames;
    return kTypeNames;
}

// On a miss outType keeps the caller's value. The name "Unknown" is a hit, with type 0.
bool lookUp(int inColumn, const std::string& inName, std::uint32_t& outType) {
    const NameMap& theMap = nameMap(inColumn);
    const auto it = theMap.find(inName);
    if (it == theMap.end()) return false;
    outType = it->second;
    return true;
}

bool isDigits(const std::string& inText) { return qvStringUtils::isNumber(inText.c_str()); }

// Takes 0 to 42, so "42" is accepted and "43" refused. outType is written on success alone, which
// lets callers pass a field of a reference directly.
bool typeNumberText(const std::string& inText, std::uint32_t& outType) {
    std::uint32_t theValue = 0;
    if (!qvStringUtils::strToUInt32(inText, theValue) || theValue > qvObjReference::kLastType) return false;
    outType = theValue;
    return true;
}

}  // namespace

std::string qvObjReference::toString(const qvObjReference& inReference) {
    // Without this case the empty reference would print its kNoId as 4294967295.
    if (inReference.isEmpty()) return "{#0-#0}";
    char theBuffer[20];
    std::snprintf(theBuffer, sizeof theBuffer, "{#%u-#%u}", inReference.itsType, inReference.itsId);
    return theBuffer;
}

std::string qvObjReference::typeName(std::uint32_t inType) {
    // The bound is tested before the table is indexed. Type 15 is inside it and gives "Unused",
    // unlike displayName, which answers "Unknown" for it.
    return inType > kLastType ? "Unknown" : kObjectType[inType][0];
}

std::string qvObjReference::collectionName(std::uint32_t inType) {
    return inType > kLastType ? "unknown" : kObjectType[inType][1];
}

std::string qvObjReference::displayName(std::uint32_t inType, bool inPlural) {
    if (inType == 0 || isUnusedType(inType) || inType > kLastType) return "Unknown";
    std::string theName = kObjectType[inType][2];
    if (inPlural) {
        // The plural of type 8 is "IP Addresses"; type 1 keeps its name unchanged.
        if (inType == 8)
            theName += "es";
        else if (inType != 1)
            theName += "s";
    }
    return theName;
}

bool qvObjReference::typeFromTypeName(const std::string& inName, std::uint32_t& outType) {
    return lookUp(0, inName, outType);
}

bool qvObjReference::typeFromCollectionName(const std::string& inName, std::uint32_t& outType) {
    return lookUp(1, inName, outType);
}

bool qvObjReference::typeFromDisplayName(const std::string& inName, std::uint32_t& outType) {
    return lookUp(2, inName, outType);
}

std::uint32_t qvObjReference::typeNumber(const std::string& inTypeName) {
    std::uint32_t theType = 0;
    // Zero stands both for a name that is not found and for the name "Unknown"; a caller that must
    // tell them apart needs typeFromTypeName.
    return typeFromTypeName(inTypeName, theType) ? theType : 0;
}

// Goes through the type number, so the result has the table's spelling whatever the input's case:
// "addressspace" gives "organizations". The output is left alone on failure.
bool qvObjReference::collectionNameOf(const std::string& inTypeName, std::string& outCollectionName) {
    std::uint32_t theType = 0;
    if (!typeFromTypeName(inTypeName, theType)) return false;
    outCollectionName = collectionName(theType);
    return true;
}

bool qvObjReference::typeNameOf(const std::string& inCollectionName, std::string& outTypeName) {
    std::uint32_t theType = 0;
    if (!typeFromCollectionName(inCollectionName, theType)) return false;
    outTypeName = typeName(theType);
    return true;
}

// Each list has 42 names: 43 rows less the two unused ones, plus the alias. "Unknown" is among
// them.
std::vector<std::string> qvObjReference::typeNames(int inColumn) {
    std::vector<std::string> theNames;
    for (const auto& theEntry : nameMap(inColumn)) theNames.push_back(theEntry.first);
    return theNames;
}

void qvObjReference::makeReferences(std::uint32_t inType, const std::vector<std::uint32_t>& inIds,
                                    std::vector<qvObjReference>& outReferences) {
    // Earlier contents are dropped. The ids keep their order and duplicates, and the type is not
    // checked against the table.
    outReferences.clear();
    outReferences.reserve(inIds.size());
    for (const std::uint32_t theId : inIds) outReferences.emplace_back(inType, theId);
}

// Either part may be empty and then leaves its field as the caller set it: "{-www}" sets just the
// name, "{#4-}" just the type. Callers should therefore pass initialized outputs, as parse does.
bool qvObjReference::parseBraced(const std::string& inText, qvObjReference& ioReference, std::string& ioName) {
    if (inText.size() <= 2 || inText.front() != '{' || inText.back() != '}') return false;
    // The first dash separates the parts, so later ones stay in the name: "{DNSZone-my-zone}"
    // gives "my-zone".
    const std::size_t theDash = inText.find('-');
    if (theDash == std::string::npos) return false;
    const std::string theTypePart = inText.substr(1, theDash - 1);
    // For "{#4-#123}" the size is 9 and the dash is at 3, so 9 - 2 - 3 = 4 characters from
    // position 4 give "#123".
    const std::string theIdPart =
        theDash + 1 < inText.size() - 1 ? inText.substr(theDash + 1, inText.size() - 2 - theDash) : std::string();
    if (!theTypePart.empty()) {
        if (theTypePart.front() == '#') {
            if (!typeNumberText(theTypePart.substr(1), ioReference.itsType)) return false;
        } else if (!typeFromTypeName(theTypePart, ioReference.itsType)) {
            return false;
        }
    }
    if (!theIdPart.empty()) {
        if (theIdPart.front() == '#') {
            std::uint32_t theId = 0;
            if (!qvStringUtils::strToUInt32(theIdPart.substr(1), theId)) {
                // The type was already stored above, so it is taken back before failing.
                ioReference.itsType = 0;
                return false;
            }
            ioReference.itsId = theId;
        } else {
            // Digits without "#" are a name too: "{DNSZone-123}" gives the name "123" and leaves
            // the id alone.
            ioName = theIdPart;
        }
    }
    return true;
}

bool qvObjReference::parse(const std::string& inText, qvObjReference& outReference, std::string& outName) {
    // Resetting both outputs first keeps values from an earlier call out of the result, since
    // parseBraced may leave either untouched. Empty text then succeeds with the empty reference.
    outReference = qvObjReference();
    outName.clear();
    if (inText.empty()) return true;
    if (inText.front() == '{') return parseBraced(inText, outReference, outName);
    const std::size_t theSlash = inText.find('/');
    if (theSlash == std::string::npos) {
        outName = inText;
        return true;
    }
    const std::string theTypePart = inText.substr(0, theSlash);
    std::uint32_t theType = 0;
    if (!typeFromCollectionName(theTypePart, theType) && !typeNumberText(theTypePart, theType)) {
        // An unknown prefix is no error: the whole text, slash included, becomes the name. False
        // can come from parseBraced alone.
        outName = inText;
        return true;
    }
    outReference.itsType = theType;
    const std::string theIdPart = inText.substr(theSlash + 1);
    std::uint32_t theId = 0;
    if (qvStringUtils::strToUInt32(theIdPart, theId))
        outReference.itsId = theId;
    else
        outName = !theIdPart.empty() && theIdPart.front() == '~' ? theIdPart.substr(1) : theIdPart;
    return true;
}

qvObjReference qvObjReference::fromText(const std::string& inText) {
    qvObjReference theReference;
    std::string theName;
    // A name left over means the object is not identified by number, so the partly filled
    // reference is discarded. "{#4-}" leaves no name and comes back as type 4 with kNoId.
    if (parse(inText, theReference, theName) && theName.empty()) return theReference;
    return qvObjReference();
}

// Builds the result from the opening brace on, token by token: "dnsZones/123" becomes "{#4-#123}"
// and "123" becomes "{-#123}". Null or empty text gives an empty string, and text starting with a
// brace is returned as it is.
std::string qvObjReference::normalize(const char* inText) {
    if (!inText || !*inText) return std::string();
    qvStreamLexer theLexer(inText);
    theLexer.itsEscapes = false;
    theLexer.itsStripQuotes = false;
    for (const char c : {'~', '{', '/'})
        theLexer.itsCharClasses[static_cast<unsigned char>(c)] = qvCustomStreamLexer::kSingleChar;
    std::int32_t theToken = theLexer.getNextToken();
    if (theToken == '{') return inText;

    std::string theResult = "{";
    bool theTilde = false;
    if (theToken == '~') {
        // A leading tilde switches off the number and address tests below, so "~123" becomes
        // "{-123}", a name. A collection name is still recognized after it.
        theTilde = true;
        theToken = theLexer.getNextToken();
    }
    if (theToken == tokenWord) {
        const std::string theWord = theLexer.getTokenText();
        std::uint32_t theType = 0;
        qvIPv6 theAddress;
        if (typeFromCollectionName(theWord, theType)) {
            // The word counts as a collection just when a slash follows; "dnsZones" alone is a
            // plain name and ends as "{-dnsZones}".
            theToken = theLexer.getNextToken();
            if (theToken == '/')
                theResult += "#" + std::to_string(theType);
            else
                theResult += theWord;
        } else if (!theTilde && isDigits(theWord)) {
            theResult += "#" + theWord;
            theToken = theLexer.getNextToken();
        } else if (!theTilde && theAddress.setFromText(theWord.c_str())) {
            std::vector<std::string> theFields;
            qvStringUtils::strToStrVector(inText, theFields, '/', true, -1);
            qvIPv6 theFirst;
            if (!theFields.empty() && theFirst.setFromText(theFields[0].c_str()) &&
                (theFields.size() == 1 || (theFields.size() == 2 && isDigits(theFields[1]))))
                return std::string("{-") + inText + "}";
            theResult += theWord;
            theToken = theLexer.getNextToken();
        } else {
            theResult += theWord;
            theToken = theLexer.getNextToken();
        }
    }
    if (theToken == '/') {
        theResult += "-";
        // The first slash has separated type from id; a later one belongs to the name. The class
        // must change before the next token is read.
        theLexer.itsCharClasses[static_cast<unsigned char>('/')] = 0;
        theToken = theLexer.getNextToken();
        bool theWordTilde = false;
        if (theToken == '~') {
            theWordTilde = true;
            theToken = theLexer.getNextToken();
        }
        if (theToken == tokenWord) {
            const std::string theWord = theLexer.getTokenText();
            // The "#" makes parseBraced read an id. After a tilde it is left out, so
            // "dnsZones/~123" becomes "{#4-123}", whose second part is a name.
            if (!theWordTilde && isDigits(theWord)) theResult += "#";
            theResult += theWord;
            theLexer.getNextToken();
            theLexer.getNextToken();
        } else {
            theLexer.getNextToken();
        }
    } else if (theResult.size() > 1) {
        // Without a slash the text so far is the id part, so the dash goes in front of it: "{www"
        // becomes "{-www".
        theResult.insert(1, "-");
    }
    QV_ASSERT(theLexer.currToken() == tokenEndOfFile);
    theResult += "}";
    return theResult;
}

std::string qvObjReference::toPath(const std::string& inText) {
    if (inText.size() < 2 || inText.front() != '{' || inText.back() != '}') return inText;
    // The opening brace is cut off, while the closing one stays as the token that must end the
    // word.
    qvStreamLexer theLexer(inText.substr(1));
    theLexer.itsEscapes = false;
    theLexer.itsStripQuotes = false;
    // The dash is a token of its own, so a name containing one does not match: "{#4-my-zone}"
    // stops at the dash after "my" and is returned unchanged.
    for (const char c : {'#', '-', '}'})
        theLexer.itsCharClasses[static_cast<unsigned char>(c)] = qvCustomStreamLexer::kSingleChar;
    // A type given by name, as in "{DNSZone-#123}", is returned unchanged as well.
    if (theLexer.getNextToken() != '#') return inText;
    if (theLexer.getNextToken() != tokenWord) return inText;
    std::uint32_t theType = 0;
    if (!isDigits(theLexer.getTokenText()) || !typeNumberText(theLexer.getTokenText(), theType)) return inText;
    if (theLexer.getNextToken() != '-') return inText;
    std::int32_t theToken = theLexer.getNextToken();
    // The second "#" is optional, so a name is converted too: "{#4-www}" gives "dnsZones/www".
    if (theToken == '#') theToken = theLexer.getNextToken();
    if (theToken != tokenWord) return inText;
    const std::string theWord = theLexer.getTokenText();
    if (theLexer.getNextToken() != '}') return inText;
    if (theLexer.getNextToken() != tokenEndOfFile) return inText;
    return collectionName(theType) + "/" + theWord;
}
