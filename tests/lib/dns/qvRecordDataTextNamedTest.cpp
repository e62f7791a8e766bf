// Every record type the message reader has a row for, against the name server itself: a zone of
// sample records is served by named and read by zone transfer, and each record's data text is
// compared field by field with named's own presentation of that record (named-checkzone -D).
// Types named will not serve (MD and MF are obsolete to it; TSIG, WINS and WINS-R are no zone
// data) are left to the hand-made messages of the reader's own tests.

#include "dns/qvRecordCollection.h"
#include "dns/qvRecordTypes.h"
#include "dns/qvZoneTransferrer.h"
#include "support/qvNamedFixture.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

const std::string kOrigin = "oracle.test.";
// This value is long enough for named to write it in several blocks, which is why the expected
// text has to be joined again below.
const std::string kKey = "mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+KkxLbxILfDLUT0rAK9iUzy1L53eKGQ==";
const std::string kDigest = "2bb183af5f22588179a53b0a98631fad1a292118c1c14b4b2d38a5d8f44e0b4f";
// Used both as an owner label and as the next hashed owner in the NSEC3 samples.
const std::string kHash = "2t7b4g4vsa5smi47k61mv5bv1a22bojr";

// Names in the data lie outside the zone, where the transfer keeps them as received.
std::string sampleZone() {
    // The same text is served by named and given to named-checkzone, so both sides of the
    // comparison start from equal records. Several types have more than one sample to reach
    // different forms: zero runs at the start, middle and end of AAAA addresses, NSEC3 with and
    // without types, and SVCB with and without parameters.
    return "$TTL 300\n"
           "@ SOA ns.example. host.example. 2024010101 3600 600 86400 300\n"
           "@ NS ns.example.\n"
           "a A 192.0.2.1\n"
           "a A 10.255.0.0\n"
           "esc\\.aped\\032label\\\"q A 192.0.2.2\n"
           "cname CNAME target.example.\n"
           "mb MB mb.example.\n"
           "mg MG mg.example.\n"
           "mr MR mr.example.\n"
           "ptr PTR p\\.q\\;r.example.\n"
           "dname DNAME target.example.\n"
           "wks WKS 192.0.2.1 6 25 80\n"
           "wks WKS 192.0.2.2 17 53\n"
           "wks WKS 192.0.2.3 6 0 25 1023\n"
           "hinfo HINFO \"Intel x86\" \"q\\\"x\\\\y\"\n"
           "minfo MINFO rm.example. em.example.\n"
           "rp RP mbox.example. txt.example.\n"
           "mx MX 10 mail.example.\n"
           "mx MX 0 .\n"
           "txt TXT \"a b\" \"c\\\"d\" \"t\\009x\" \"back\\\\slash\" \"\" \"semi;colon\" \"\\255\"\n"
           "txt TXT \"single\"\n"
           "afsdb AFSDB 1 afs.example.\n"
           "x25 X25 311061700956\n"
           "isdn ISDN 150862028003217 004\n"
           "isdn ISDN 150862028003218\n"
           "rt RT 10 rt.example.\n"
           "kx KX 10 kx.example.\n"
           "px PX 10 map822.example. mapx400.example.\n"
           "aaaa AAAA 2001:db8::1\n"
           "aaaa AAAA 2001:db8:0:0:1:0:0:1\n"
           "aaaa AAAA ::1\n"
           "aaaa AAAA 1::\n"
           "aaaa AAAA ::\n"
           "aaaa AAAA 2001:db8:1:2:3:4:5:6\n"
           "loc LOC 42 21 54 N 71 06 18 W -24m 1m 10000m 10m\n"
           "loc LOC 33 52 S 151 12 45.5 E 58.25m 10m 100m 2m\n"
           "srv SRV 1 2 3 t.example.\n"
           "naptr NAPTR 100 10 \"u\" \"E2U+sip\" \"!^.*$!sip:x@example.com!\" .\n"
           "naptr NAPTR 10 20 \"\" \"\" \"\" replacement.example.\n"
           "cert CERT 1 12345 8 " + kKey + "\n"
           "cert CERT 65000 1 250 " + kKey + "\n"
           "ds DS 12345 8 2 " + kDigest + "\n"
           "cds CDS 1 13 2 " + kDigest + "\n"
           "dlv DLV 12345 8 2 " + kDigest + "\n"
           "sshfp SSHFP 1 1 0123456789abcdef0123456789abcdef01234567\n"
           "sshfp SSHFP 4 2 " + kDigest + "\n"
           "rrsig RRSIG SOA 13 2 300 20300101000000 20231201000000 12345 example. " + kKey + "\n"
           "rrsig RRSIG TYPE1234 8 3 86400 20300101000000 19700101000000 1 example. " + kKey + "\n"
           "nsec NSEC host.example. A NS SOA RRSIG NSEC TYPE1234 CAA\n"
           "dnskey DNSKEY 257 3 13 " + kKey + "\n"
           "cdnskey CDNSKEY 256 3 8 " + kKey + "\n"
           "dhcid DHCID AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA=\n" +
           kHash + " NSEC3 1 1 12 aabb " + kHash + " A RRSIG\n" +
           "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv NSEC3 1 0 0 - " + kHash + "\n"
           "nsec3param NSEC3PARAM 1 0 10 -\n"
           "nsec3param2 NSEC3PARAM 1 0 5 abcd\n"
           "tlsa TLSA 3 1 1 " + kDigest + "\n"
           "csync CSYNC 66 3 A NS AAAA\n"
           "csync2 CSYNC 1 0\n"
           "svcb SVCB 1 . mandatory=alpn,port alpn=h2,h3 no-default-alpn port=8443 ipv4hint=192.0.2.1,192.0.2.2 "
           "ech=AAAA ipv6hint=2001:db8::1,::1 dohpath=/q{?dns} key999=x\n"
           "svcb SVCB 0 alias.example.\n"
           "https HTTPS 1 svc.example. alpn=\"h2,a\\\\,b\" key65000\n"
           "spf SPF \"v=spf1 -all\"\n"
           "uri URI 10 1 \"https://example.com/\"\n"
           "caa CAA 0 issue \"ca.example.net; account=1\"\n"
           "caa CAA 128 tbs \"Unknown \\\"x\\\"\"\n"
           "null TYPE10 \\# 2 abcd\n"
           "gen TYPE1234 \\# 3 abcdef\n"
           "gen TYPE1235 \\# 0\n";
}

std::string join(const Fields& inFields, std::size_t inFrom, const std::string& inSeparator) {
    // Joins the words from inFrom on. When there are none left the result is empty, which the
    // types without a value or a type list rely on.
    std::string theText;
    for (std::size_t i = inFrom; i < inFields.size(); ++i) theText += (i > inFrom ? inSeparator : "") + inFields[i];
    return theText;
}

// A quoted word loses its quotes; its escapes stay.
std::string unquoted(const std::string& inWord) {
    // The length is tested first because a lone quote is both the front and the back of its word
    // and would otherwise pass as a quoted one.
    return inWord.size() >= 2 && inWord.front() == '"' && inWord.back() == '"' ? inWord.substr(1, inWord.size() - 2)
                                                                              : inWord;
}

// TXT data keeps a double quote plain.
std::string plainQuotes(const std::string& inText) {
    std::string theText;
    for (std::size_t i = 0; i < inText.size(); ++i) {
        // A backslash is taken together with the character after it, so the second of two
        // backslashes cannot be mistaken for the start of a new escape. Thus c\"d becomes c"d,
        // while back\\slash and t\009x stay as they are.
        if (inText[i] == '\\' && i + 1 < inText.size()) {
            if (inText[i + 1] != '"') theText += '\\';
            theText += inText[++i];
        } else {
            theText += inText[i];
        }
    }
    return theText;
}

// Numbers first, then a hex or base64 value that named writes in blocks.
std::string withValue(const Fields& inWords, std::size_t inNumbers) {
    // For example, the words 12345 8 2 AB CD with three numbers give 12345, 8, 2 and ABCD, parted
    // by tabs. There must be at least inNumbers words, since the iterator is advanced without a
    // check.
    Fields theFields(inWords.begin(), inWords.begin() + static_cast<long>(inNumbers));
    theFields.push_back(join(inWords, inNumbers, ""));
    return join(theFields, 0, "\t");
}

std::string serviceName(int inPort, const char* inProtocol) {
    // The name comes from the services database of the machine running the test, and a port it
    // does not list is written as a number. getservbyport() wants the port in network byte order
    // and returns storage it may reuse, so the name is copied at once.
    servent* theEntry = ::getservbyport(htons(static_cast<std::uint16_t>(inPort)), inProtocol);
    return theEntry ? theEntry->s_name : std::to_string(inPort);
}

std::string locationText(const Fields& inWords) {
    // named: d m s.sss H d m s.sss H alt size hp vp, each length with its "m".
    const auto theAngle = [&](std::size_t i) {
        // Pads minutes to two digits and seconds to two digits with three decimals, so 33 52 0.000
        // S becomes 33 52 00.000 S. The latitude starts at word 0 and the longitude at word 4.
        char theText[40];
        std::snprintf(theText, sizeof theText, "%d %02d %06.3f %s", std::atoi(inWords[i].c_str()),
                      std::atoi(inWords[i + 1].c_str()), std::atof(inWords[i + 2].c_str()), inWords[i + 3].c_str());
        return std::string(theText);
    };
    Fields theFields = {theAngle(0), theAngle(4)};
    for (std::size_t i = 8; i < 12; ++i) {
        char theText[40];
        // atof() stops at the "m" that named writes, and the format puts it back after exactly two
        // decimals.
        std::snprintf(theText, sizeof theText, "%.2fm", std::atof(inWords[i].c_str()));
        theFields.emplace_back(theText);
    }
    return join(theFields, 0, "\t");
}

// The position in this array is the key's number, so the order must not change, and the limit of 9
// in serviceBinding() is the array's length.
const char* const kSvcKeys[] = {"mandatory", "alpn", "no-default-alpn", "port", "ipv4hint", "ech", "ipv6hint",
                                "dohpath", "ohttp"};

std::string serviceBinding(const Fields& inWords) {
    // The first two words, priority and target, are taken over as they are; the parameters start
    // at the third.
    Fields theFields = {inWords[0], inWords[1]};
    for (std::size_t i = 2; i < inWords.size(); ++i) {
        // A key without a value, such as no-default-alpn, has no equals sign. find() then gives
        // npos, substr() takes the whole word, and no "=" is added later.
        const std::size_t theEquals = inWords[i].find('=');
        std::string theKey = inWords[i].substr(0, theEquals);
        // named names only the keys it knows; the rest it writes as keyN.
        if (theKey.rfind("key", 0) == 0 && std::atoi(theKey.c_str() + 3) < 9) {
            theKey = kSvcKeys[std::atoi(theKey.c_str() + 3)];
        }
        if (theEquals != std::string::npos) theKey += "=" + unquoted(inWords[i].substr(theEquals + 1));
        theFields.push_back(theKey);
    }
    return join(theFields, 0, "\t");
}

// A type without a row of its own keeps the generic form: PX data (preference and two plain
// names) in wire form.
std::string genericPX(const Fields& inWords) {
    // For the sample, the preference takes 2 bytes, map822.example. 16 and mapx400.example. 17, so
    // the text starts with \# 35 000A06. Labels are split at each dot, so escaped dots in a name
    // would not work here.
    std::string theWire;
    const int thePreference = std::atoi(inWords[0].c_str());
    theWire += static_cast<char>(thePreference >> 8);
    theWire += static_cast<char>(thePreference & 0xFF);
    for (std::size_t i = 1; i < inWords.size(); ++i) {
        std::istringstream theLabels(inWords[i]);
        std::string theLabel;
        while (std::getline(theLabels, theLabel, '.')) theWire += static_cast<char>(theLabel.size()) + theLabel;
        // getline() yields no empty label after the final dot, so the zero byte that ends a name
        // is added by hand.
        theWire += '\0';
    }
    std::string theText = "\\# " + std::to_string(theWire.size()) + " ";
    static const char kDigits[] = "0123456789ABCDEF";
    for (const char c : theWire) {
        // Without the cast to unsigned char, a byte of 0x80 or more could be negative and index
        // outside the digits.
        theText += kDigits[static_cast<unsigned char>(c) >> 4];
        theText += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return theText;
}

// named's presentation of a record's data as the data text the reader must give for it.
std::string expectedText(const std::string& inType, const Fields& inWords) {
    // The number of words before the hex or base64 value. RRSIG has eight, from the covered type
    // to the signer's name, and DHCID consists of the value alone.
    static const std::map<std::string, std::size_t> kValueAfter = {
        {"DS", 3}, {"CDS", 3}, {"DLV", 3}, {"SSHFP", 2}, {"TLSA", 3}, {"DNSKEY", 3}, {"CDNSKEY", 3}, {"RRSIG", 8},
        {"DHCID", 0}};
    // named writes these two CERT fields as mnemonics, while the reader is expected to give
    // numbers.
    static const std::map<std::string, std::string> kCertNames = {{"PKIX", "1"}, {"RSASHA256", "8"}};
    // This has to be tested before any type, because data in the generic form does not have the
    // words that the branches below count on.
    if (!inWords.empty() && inWords[0] == "\\#") return join(inWords, 0, " ");
    if (inType == "PX") return genericPX(inWords);
    if (const auto theFound = kValueAfter.find(inType); theFound != kValueAfter.end())
        return withValue(inWords, theFound->second);
    if (inType == "TXT" || inType == "SPF") {
        Fields theStrings;
        for (const std::string& theWord : inWords) theStrings.push_back(plainQuotes(unquoted(theWord)));
        return join(theStrings, 0, "\t");
    }
    if (inType == "CERT") {
        Fields theFields(inWords.begin(), inWords.begin() + 3);
        // Just the first three words are translated, so a piece of the base64 value is never
        // looked up as a mnemonic.
        for (std::string& theField : theFields)
            if (kCertNames.count(theField)) theField = kCertNames.at(theField);
        theFields.push_back(join(inWords, 3, ""));
        return join(theFields, 0, "\t");
    }
    if (inType == "WKS") {
        // The samples use protocols 6 and 17, so anything other than 6 can be taken as udp. The
        // services are parted by spaces, unlike the other fields.
        const int theProtocol = std::atoi(inWords[1].c_str());
        const char* theName = theProtocol == 6 ? "tcp" : "udp";
        Fields theServices;
        for (std::size_t i = 2; i < inWords.size(); ++i) {
            theServices.push_back(serviceName(std::atoi(inWords[i].c_str()), theName));
        }
        return inWords[0] + "\t" + theName + "\t" + join(theServices, 0, " ");
    }
    // A run of zero groups at the end is written "::0".
    if (inType == "AAAA") return inWords[0].ends_with("::") ? inWords[0] + "0" : inWords[0];
    if (inType == "LOC") return locationText(inWords);
    // The type list follows the tab with a space in front of its first type, and without types the
    // field is empty.
    if (inType == "NSEC") return inWords[0] + "\t" + (inWords.size() > 1 ? " " + join(inWords, 1, " ") : "");
    // The first four words are kept, and the fifth, the next hashed owner, is expected as the
    // fixed text <HASH>. Types start at the sixth word; a record without them ends in a tab.
    if (inType == "NSEC3") {
        const std::string theTypes = inWords.size() > 5 ? " " + join(inWords, 5, " ") : "";
        return inWords[0] + "\t" + inWords[1] + "\t" + inWords[2] + "\t" + inWords[3] + "\t<HASH>\t" + theTypes;
    }
    if (inType == "SVCB" || inType == "HTTPS") return serviceBinding(inWords);
    // The URI target keeps its quotes, as zone files hold it.
    if (inType == "URI") return join(inWords, 0, "\t");
    // The remaining types need no more than tabs between their words and the quotes taken off, as
    // in HINFO, NAPTR and CAA.
    Fields theFields;
    for (const std::string& theWord : inWords) theFields.push_back(unquoted(theWord));
    return join(theFields, 0, "\t");
}

// One line of named's output, reduced to what the comparison needs; TTL and class are dropped.
struct Presented {
    std::string owner;
    std::string type;
    Fields words;
};

// named's canonical form of a zone file, record by record.
std::vector<Presented> canonical(const std::string& inPath) {
    // The status starts as a failure, and error output is merged into the text so that a failed
    // check shows why the sample zone was refused.
    int theStatus = -1;
    const std::string theOutput =
        qvtest::runCommand("named-checkzone -q -D -o - " + kOrigin + " '" + inPath + "' 2>&1", &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput;
    std::vector<Presented> theRecords;
    std::istringstream theLines(theOutput);
    std::string theLine;
    while (std::getline(theLines, theLine)) {
        if (theLine.empty() || theLine[0] == ';') continue;
        // The columns are owner, TTL, class, type and then data. at(3) is evaluated before begin()
        // + 4, so a line with fewer than four words throws instead of giving a range past the end.
        const Fields theWords = qvtest::presentationWords(theLine);
        theRecords.push_back({theWords.at(0), theWords.at(3), Fields(theWords.begin() + 4, theWords.end())});
    }
    return theRecords;
}

// The wire type of a name named writes; our type table names fewer types.
std::uint16_t wireType(const std::string& inName) {
    // These are given by number because recordTypeFromName() has no entry for them, while TYPE1234
    // and its like carry the number in the name itself.
    static const std::map<std::string, std::uint16_t> kOthers = {{"MB", 7},     {"MG", 8},   {"MR", 9},
                                                                 {"NULL", 10},  {"MINFO", 14}, {"X25", 19},
                                                                 {"ISDN", 20},  {"RT", 21},  {"PX", 26},
                                                                 {"KX", 36}};
    if (inName.rfind("TYPE", 0) == 0) return static_cast<std::uint16_t>(std::atoi(inName.c_str() + 4));
    if (const auto theFound = kOthers.find(inName); theFound != kOthers.end()) return theFound->second;
    const std::int32_t theType = recordTypeFromName(inName);
    EXPECT_NE(theType, 0) << inName;
    // The library's own type number is converted to the wire number, so that both sides of the
    // comparison use the same key.
    return toWireRecordType(theType);
}

std::string absoluteOwner(const std::string& inOwner) {
    // The reader's owners may be relative or empty while named writes them in full, so a becomes
    // a.oracle.test. and an empty owner becomes the origin.
    if (inOwner.empty() || inOwner == "@") return kOrigin;
    return inOwner.back() == '.' ? inOwner : inOwner + "." + kOrigin;
}

TEST(RecordDataTextNamed, EveryTypeReadsAsNamedPresentsIt) {
    qvtest::NamedServer theServer;
    theServer.addZone({kOrigin, sampleZone(), "any;", ""});
    std::string theError;
    ASSERT_TRUE(theServer.start(&theError)) << theError;
    qvZoneTransferrer theTransferrer(qvIPv6("127.0.0.1"), theServer.port(), 20000);
    // Nothing left out: the DNSSEC records are read like any other.
    theTransferrer.setOption(0);
    qvRecordCollection theZone;
    qvEDNSInfo theEDNS;
    ASSERT_TRUE(theTransferrer.transferZone(kOrigin, theZone, theEDNS)) << theTransferrer.getLastError().text();

    using Key = std::pair<std::string, std::uint16_t>;
    // Several samples share an owner and a type, and the two sides may list them in different
    // orders. A multiset ignores the order but still notices a record that is missing or doubled.
    std::map<Key, std::multiset<std::string>> theOurs;
    for (std::uint32_t i = 0; i < theZone.recordCount(); ++i) {
        const qvResourceRecord& theRecord = *theZone.getRecord(i, kAnyRecordType, 0);
        theOurs[{absoluteOwner(theRecord.name()), toWireRecordType(theRecord.type())}].insert(theRecord.data());
    }
    qvtest::TempDir theDir;
    // The origin line completes the relative owners of the sample text with the same domain under
    // which named serves them.
    qvtest::writeFile(theDir.file("sample.db"), "$ORIGIN " + kOrigin + "\n" + sampleZone());
    std::map<Key, std::multiset<std::string>> theExpected;
    std::set<std::string> theTypes;
    for (const Presented& theRecord : canonical(theDir.file("sample.db"))) {
        theExpected[{theRecord.owner, wireType(theRecord.type)}].insert(expectedText(theRecord.type, theRecord.words));
        theTypes.insert(theRecord.type);
    }
    for (const auto& [theKey, theTexts] : theExpected) {
        SCOPED_TRACE(theKey.first + " " + std::to_string(theKey.second));
        // Looking up a key that was not transferred creates an empty set, so a missing record
        // fails here with its owner and type in the trace.
        EXPECT_EQ(theOurs[theKey], theTexts);
    }
    // By now every expected key is present in theOurs, so a difference in size means that the
    // transfer gave an owner and type that named does not list.
    EXPECT_EQ(theOurs.size(), theExpected.size());
    // Every type with a row that named serves, and some without one.
    const std::set<std::string> kServed = {
        "A",     "NS",    "CNAME",    "SOA",  "MB",    "MG",     "MR",      "NULL",  "WKS",   "PTR",
        "HINFO", "MINFO", "MX",       "TXT",  "RP",    "AFSDB",  "X25",     "ISDN",  "RT",    "PX",
        "KX",    "AAAA",  "LOC",      "SRV",  "NAPTR", "CERT",   "DNAME",   "DS",    "SSHFP", "RRSIG",
        "NSEC",  "DNSKEY", "DHCID",   "NSEC3", "NSEC3PARAM", "TLSA", "CDS", "CDNSKEY", "CSYNC", "SVCB",
        "HTTPS", "SPF",   "URI",      "CAA",  "DLV",   "TYPE1234", "TYPE1235"};
    // The types come from named's own output. Should a sample be dropped from the zone text, this
    // fails, where the comparison above would still pass with one type fewer.
    EXPECT_EQ(theTypes, kServed);
}

}  // namespace
