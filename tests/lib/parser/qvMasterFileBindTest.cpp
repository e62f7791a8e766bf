// Zone files that the name server's own checker accepts must read the same here: owners, types,
// TTLs and the records $GENERATE and $INCLUDE expand to, compared with what the compiler prints.

#include "dns/qvRecordCollection.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvMasterFileParser.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The $GENERATE forms can be worked out by hand: 1-5/2 steps by two and gives dn-1, dn-3 and dn-5,
// ${0,3,d} pads 10 to gen-010, and ${8,2,o} adds 8 before printing octal, so 1 becomes o11. $TTL
// 7200 is stated again after $INCLUDE because the included text sets 120; without it, the TTL of
// back would depend on which value holds after an include.
const char* kZoneFile = R"($TTL 3600
$ORIGIN example.test.
@ IN SOA ns1 hostmaster ( 2024010101 ; serial
        3h 15m 1w 300 )
        IN NS ns1
        IN NS ns2.example.net.
ns1     IN A 192.0.2.1
        IN AAAA 2001:DB8:0:0::1
www 300 IN A 192.0.2.10
    300 IN A 192.0.2.11
web  CNAME www
@    MX 10 mail
mail A 192.0.2.25
Mixed.Case A 192.0.2.26
txt  TXT "hello world" "second; string" ; two strings
     TXT ( "one"
           "two" )
spf  SPF "v=spf1 -all"
_sip._tcp SRV 0 5 5060 www
hinfo HINFO "PC" "Linux"
loc LOC 52 22 23.000 N 4 53 32.000 E -2.00m 0.00m 10000m 10m
rp RP admin.example.test. txt
afs AFSDB 1 www
caa CAA 0 issue "ca.example.net"
sshfp SSHFP 1 1 123456789abcdef67890123456789abcdef67890
_443._tcp TLSA 3 1 1 ( 0C72AC70B745AC19998811B131D662C9
   AC69DBDBE7CB23E5B514B56664C5D3D6 )
sub DS 12345 8 2 ( 49FD46E6C4B45C55D4AC69CBD3CD34AC1AFE51DE
    39EA9A3A67BCF2C5B9B0E3D4 )
naptr NAPTR 100 10 "u" "E2U+sip" "!^.*$!sip:info@example.test!" .
dname DNAME other.example.net.
uri URI 10 1 "https://www.example.test/"
dhcid DHCID ( AAIBY2/AuCccgoJbsaxcQc9TUapptP69l
              OjxfNuVAA2kjEA= )
svc HTTPS 1 . alpn=h2
svc2 SVCB 0 www
; a comment line, and a disabled record that the name server never sees
;old A 192.0.2.200
$ORIGIN rev.example.test.
$GENERATE 1-4 $ PTR host$.example.test.
$ORIGIN example.test.
$GENERATE 10-12 gen-${0,3,d} 60 A 198.51.100.$
$GENERATE 1-3 o${8,2,o} CNAME www
$GENERATE 10-11 x${0,0,x} AAAA 2001:db8::${0,4,X}
$GENERATE 1-2 ns-$ NS ns1
$GENERATE 1-5/2 dn-$ IN DNAME t$.example.net.
$TTL 7200
late A 192.0.2.99
$INCLUDE sub.inc incl
$TTL 7200
back A 192.0.2.100
)";

// $INCLUDE passes the relative origin incl, so inc1 here is inc1.incl.example.test. and @ is
// incl.example.test. itself, each with TTL 120.
const char* kIncludeFile = "$TTL 120\ninc1 IN A 192.0.2.50\ninc2 TXT \"from include\"\n@ MX 5 inc1\n";

std::string lower(std::string inText) {
    for (char& c : inText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return inText;
}

// Expects inOrigin to end in a dot: ns1 with example.test. becomes ns1.example.test. The empty
// check has to come before back(), which is undefined on an empty string.
std::string absolute(const std::string& inName, const std::string& inOrigin) {
    if (inName.empty() || inName == "@") return inOrigin;
    if (inName.back() == '.') return inName;
    return inName + "." + inOrigin;
}

// Parsing and printing again gives both sides one spelling: 2001:DB8:0:0::1 becomes 2001:db8::1.
// Text that does not parse stays in the comparison, marked with "bad:", instead of being dropped.
std::string canonicalAddress(const std::string& inText) {
    in6_addr theAddress{};
    if (inet_pton(AF_INET6, inText.c_str(), &theAddress) != 1) return "bad:" + inText;
    char theBuffer[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, &theAddress, theBuffer, sizeof(theBuffer));
}

// Data compared for the types whose presentation both sides write alike; names absolute and
// lower-cased, strings without quotes, fields joined by "|". Empty for the other types.
std::string comparableData(const std::string& inType, const std::vector<std::string>& inFields,
                           const std::string& inOrigin) {
    std::vector<std::string> theFields = inFields;
    if (inType == "A") return theFields.empty() ? "" : theFields[0];
    if (inType == "AAAA") return theFields.empty() ? "" : canonicalAddress(theFields[0]);
    // Indexes of the fields that hold domain names, counted from 0: in SRV 0 5 5060 www the target
    // is field 3. TXT and SPF leave the set empty, so their strings keep their case.
    std::set<std::size_t> theNames;
    if (inType == "NS" || inType == "CNAME" || inType == "PTR" || inType == "DNAME") theNames = {0};
    else if (inType == "MX" || inType == "AFSDB") theNames = {1};
    else if (inType == "SRV") theNames = {3};
    else if (inType == "RP") theNames = {0, 1};
    else if (inType == "TXT" || inType == "SPF") {
        for (auto& f : theFields)
            if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
    } else {
        return "";
    }
    std::string theData;
    for (std::size_t i = 0; i < theFields.size(); ++i) {
        if (i) theData += '|';
        theData += theNames.count(i) ? lower(absolute(theFields[i], inOrigin)) : theFields[i];
    }
    return theData;
}

// The compiler's output: owner, TTL, class, type, then the data; quoted strings stay whole.
std::multiset<std::string> readCompiled(const std::string& inText) {
    // A multiset keeps repeated records, so a record read twice by one side is noticed, and its
    // sorted order is what std::set_difference needs later.
    std::multiset<std::string> theRecords;
    std::istringstream theLines(inText);
    std::string theLine;
    while (std::getline(theLines, theLine)) {
        std::vector<std::string> theWords;
        for (std::size_t i = 0; i < theLine.size();) {
            if (std::isspace(static_cast<unsigned char>(theLine[i]))) {
                ++i;
                continue;
            }
            std::size_t j = i;
            if (theLine[i] == '"') {
                j = theLine.find('"', i + 1);
                j = j == std::string::npos ? theLine.size() : j + 1;
            } else {
                while (j < theLine.size() && !std::isspace(static_cast<unsigned char>(theLine[j]))) ++j;
            }
            theWords.push_back(theLine.substr(i, j - i));
            i = j;
        }
        // Four words are owner, TTL, class and type, so this also guards the indexing and the
        // begin() + 4 below; a line of exactly four has empty data.
        if (theWords.size() < 4) continue;
        const std::vector<std::string> theData(theWords.begin() + 4, theWords.end());
        theRecords.insert(lower(theWords[0]) + " " + theWords[1] + " " + theWords[3] + " " +
                          comparableData(theWords[3], theData, "example.test."));
    }
    return theRecords;
}

// Builds its strings in the layout readCompiled uses, so a change to the layout on one side has to
// be made on the other.
std::multiset<std::string> readOurs(const qvRecordCollection& inZone) {
    std::int32_t theDefault = -1;
    qvStringUtils::strToTTL(inZone.getDefaultTTLRecord().ttl(), theDefault);
    std::multiset<std::string> theRecords;
    for (std::uint32_t i = 0; i < inZone.recordCount(); ++i) {
        const qvResourceRecord& theRecord = *inZone.getRecord(i, kAnyRecordType, 0);
        // Control entries, comments and disabled records such as ";old" have no counterpart in the
        // compiler's output and would show up as extra.
        if (!isRecord(theRecord.type()) || !theRecord.isEnabled()) continue;
        // One default serves the whole collection, while the zone moves from 3600 to 7200, so
        // records outside that default can match only if they carry a TTL of their own.
        const std::int32_t theTTL = theRecord.ttl().empty() ? theDefault : theRecord.getTTLValue();
        std::vector<std::string> theFields;
        for (std::uint32_t f = 0; f < theRecord.countDataFields(); ++f)
            theFields.push_back(getDataFieldAbsolute(theRecord, f, inZone.getDomainName()));
        const std::string theType = recordTypeName(theRecord.type());
        theRecords.insert(lower(theRecord.getQualifiedName()) + " " + std::to_string(theTTL) + " " + theType + " " +
                          comparableData(theType, theFields, inZone.getDomainName()));
    }
    return theRecords;
}

// Takes the records named-compilezone prints as the reference and compares them both ways with
// what the parser reads, then parses again to check directives kept as entries. Both BIND tools
// must be on the path.
TEST(MasterFileBind, ReadsWhatTheNameServerReads) {
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("zone.db"), kZoneFile);
    // Sits beside zone.db because $INCLUDE names it without a directory; for that reason the
    // commands change into theDir and the parser gets it as its working directory.
    qvtest::writeFile(theDir.file("sub.inc"), kIncludeFile);

    int theStatus = -1;
    const std::string theCheck =
        qvtest::runCommand("cd '" + theDir.str() + "' && named-checkzone -q example.test zone.db 2>&1", &theStatus);
    ASSERT_EQ(theStatus, 0) << theCheck;
    const std::string theCompiled = qvtest::runCommand(
        "cd '" + theDir.str() + "' && named-compilezone -q -i none -o - example.test zone.db 2>/dev/null", &theStatus);
    ASSERT_EQ(theStatus, 0);

    // The way the DNS delegate loads a zone, with the control statements carried out.
    std::ifstream theStream(theDir.file("zone.db"), std::ios::binary);
    qvMasterFileParser theParser(&theStream, theDir.file("zone.db"), "example.test.", false, false);
    theParser.itsKeepEmptyLines = true;
    theParser.itsKeepDirectives = false;
    theParser.setWorkingDirectory(theDir.str());
    qvRecordCollection theZone;
    theParser.parse(theZone, true);

    const auto theExpected = readCompiled(theCompiled);
    const auto theActual = readOurs(theZone);
    // Two empty sets would show no differences, so without this floor a run in which nothing was
    // read would pass.
    ASSERT_GT(theExpected.size(), 50u);
    std::vector<std::string> theMissing;
    std::vector<std::string> theExtra;
    std::set_difference(theExpected.begin(), theExpected.end(), theActual.begin(), theActual.end(),
                        std::back_inserter(theMissing));
    std::set_difference(theActual.begin(), theActual.end(), theExpected.begin(), theExpected.end(),
                        std::back_inserter(theExtra));
    EXPECT_TRUE(theMissing.empty()) << "missing: " << ::testing::PrintToString(theMissing);
    EXPECT_TRUE(theExtra.empty()) << "extra: " << ::testing::PrintToString(theExtra);

    // Kept as control entries, the directives stand where they were written.
    std::ifstream theAgain(theDir.file("zone.db"), std::ios::binary);
    qvMasterFileParser theKeeping(&theAgain, theDir.file("zone.db"), "example.test.", false, false);
    qvRecordCollection theKept;
    theKeeping.parse(theKept, true);
    // The six lines stay six entries; carried out, they would give 4 + 3 + 3 + 2 + 2 + 3 = 17
    // records.
    EXPECT_EQ(theKept.countRecords(kControlGenerate, 0), 6);
    EXPECT_EQ(theKept.countRecords(kControlInclude, 0), 1);
    EXPECT_EQ(theKept.countRecords(kUnknownRecord, 0), 1);
    ASSERT_NE(theKept.getRecord(0, kARecord, 0), nullptr);
    const qvResourceRecord* theDisabled = nullptr;
    for (std::uint32_t i = 0; i < theKept.recordCount(); ++i)
        if (!theKept.getRecord(i, kAnyRecordType, 0)->isEnabled()) theDisabled = theKept.getRecord(i, kAnyRecordType, 0);
    ASSERT_NE(theDisabled, nullptr);
    EXPECT_EQ(theDisabled->name(), "old");
    EXPECT_EQ(theDisabled->data(), "192.0.2.200");
}

}  // namespace
