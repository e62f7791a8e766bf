/*
 * Calls the data check of each record format directly, without the owner name, TTL and message
 * handling of a whole record, and tests name rules and the quoting of TXT strings. The large table
 * pairs a check with field text and a verdict; checks that need a further argument are wrapped in
 * lambdas, so one loop can call them all. Field borders are written as real TABs here. Nothing is
 * kept between tests.
 */
#include "dns/qvRecordText.h"
#include "dns/qvRecordTypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Repeats a unit of several characters, such as a four-character decimal escape, which the
// std::string fill constructor can't do. A count of 0 gives an empty string.
std::string repeat(const std::string& inText, std::size_t inCount) {
    std::string theText;
    for (std::size_t i = 0; i < inCount; ++i) theText += inText;
    return theText;
}

struct DataCase {
    const char* what;
    // std::function gives plain functions and lambdas with a bound argument the same type.
    std::function<bool(std::string_view)> check;
    // Owns its text, since many rows build it at run time; the string_view handed to the check
    // stays valid because the row outlives the call.
    std::string data;
    bool accepted;
};

}  // namespace

TEST(qvRecordTextTest, DataChecksByFormat) {
    // 40 hexadecimal digits are a SHA-1 digest of 20 bytes, 64 a SHA-256 digest of 32 bytes. The
    // lower and upper case letters show that both are accepted.
    const std::string k40(40, 'a'), k64(64, 'B');
    // The owner is fixed so that a target can be compared with it: the row with "_SIP._TCP" is
    // refused as the record's own name, without regard to case.
    const auto srv = [](std::string_view d) { return checkSRVData("_sip._tcp", d); };
    // Many rows come in pairs on either side of a limit. For TXT, 70 decimal escapes are 280
    // characters but only 70 octets. An escaped TAB is one octet and starts no new string: 254 + 1
    // + 1 = 256 is refused, 253 + 1 + 1 = 255 accepted. Two strings of 255 pass because the limit
    // holds for each string. The SOA serial 4294967296 is 2^32, one more than 32 bits hold. Empty
    // fields differ by place: MX takes an empty exchanger but no empty preference.
    const DataCase theCases[] = {
        {"TXT 255", checkTXTData, std::string(255, 'x'), true},
        {"TXT 256", checkTXTData, std::string(256, 'x'), false},
        {"TXT two strings", checkTXTData, std::string(255, 'x') + "\t" + std::string(255, 'y'), true},
        {"TXT line feed", checkTXTData, "a\nb", false},
        {"TXT carriage return", checkTXTData, "a\rb", false},
        {"TXT empty", checkTXTData, "", true},
        // Measured in octets: an escape is one, and a TAB an escape takes stays in its string.
        {"TXT 70 decimal escapes", checkTXTData, repeat("\\018", 70), true},
        {"TXT 255 decimal escapes", checkTXTData, repeat("\\255", 255), true},
        {"TXT 256 decimal escapes", checkTXTData, repeat("\\255", 256), false},
        {"TXT 255 escaped quotes", checkTXTData, repeat("\\\"", 255), true},
        {"TXT 256 octets with an escaped TAB", checkTXTData, std::string(254, 'x') + "\\\t" + "y", false},
        {"TXT escaped TAB in its string", checkTXTData, std::string(253, 'x') + "\\\t" + "y", true},
        {"TXT escaped line feed", checkTXTData, "a\\\nb", false},
        {"MX", checkMXData, "10\tmail", true},
        {"MX absolute", checkMXData, "10\tmail.example.com.", true},
        {"MX one field", checkMXData, "10", false},
        {"MX three fields", checkMXData, "10\tmail\tx", false},
        {"MX null target", checkMXData, "0\t.", false},
        {"MX big preference", checkMXData, "65536\tmail", false},
        {"MX empty preference", checkMXData, "\tmail", false},
        {"MX empty exchanger", checkMXData, "10\t", true},
        {"SRV", srv, "0\t5\t5060\tsip.example.com.", true},
        {"SRV root target", srv, "0\t0\t0\t.", true},
        {"SRV own owner", srv, "0\t5\t5060\t_SIP._TCP", false},
        {"SRV three fields", srv, "0\t5\t5060", false},
        {"SRV empty weight", srv, "0\t\t5060\tsip", false},
        {"SRV big port", srv, "0\t5\t65536\tsip", false},
        {"SSHFP sha1", checkSSHFPData, "1\t1\t" + k40, true},
        {"SSHFP sha256", checkSSHFPData, "4\t2\t" + k64, true},
        {"SSHFP type 1 with 64 digits", checkSSHFPData, "1\t1\t" + k64, false},
        {"SSHFP type 0 odd digits", checkSSHFPData, "1\t0\tabc", false},
        {"SSHFP type 0 even digits", checkSSHFPData, "1\t0\tabcd", true},
        {"SSHFP empty algorithm", checkSSHFPData, "\t1\t" + k40, true},
        {"SSHFP algorithm 5", checkSSHFPData, "5\t1\t" + k40, false},
        {"SSHFP type 3", checkSSHFPData, "1\t3\t" + k40, false},
        {"SSHFP not hex", checkSSHFPData, "1\t0\tzz", false},
        {"TLSA", checkTLSAData, "3\t1\t1\t0123abcd", true},
        {"TLSA spaced digits", checkTLSAData, "3\t1\t1\t01 23\nab", true},
        {"TLSA odd digits", checkTLSAData, "3\t1\t1\t012", false},
        {"TLSA usage 4", checkTLSAData, "4\t1\t1\t0123", false},
        {"TLSA selector 2", checkTLSAData, "3\t2\t1\t0123", false},
        {"TLSA matching 3", checkTLSAData, "3\t1\t3\t0123", false},
        {"TLSA blanks only", checkTLSAData, "3\t1\t1\t  ", false},
        {"TLSA non-hex", checkTLSAData, "3\t1\t1\t01g3", false},
        {"LOC three fields", checkLOCData, "52 22 23.000 N\t4 53 32.000 E\t-2.00m", true},
        {"LOC all fields", checkLOCData, "52 22 23.000 N\t4 53 32.000 E\t-2.00m\t0.00m\t10000m\t10m", true},
        {"LOC gap at field 4", checkLOCData, "52 22 23.000 N\t4 53 32.000 E\t-2.00m\t1m\t\t10m", false},
        {"LOC missing altitude", checkLOCData, "52 22 23.000 N\t4 53 32.000 E\t", false},
        {"LOC latitude above 90", checkLOCData, "91 N\t4 E\t0m", false},
        {"A", [](std::string_view d) { return checkAddressData(d, false); }, "10.0.0.1", true},
        {"A zero", [](std::string_view d) { return checkAddressData(d, false); }, "0.0.0.0", false},
        {"A text", [](std::string_view d) { return checkAddressData(d, false); }, "mail", false},
        {"A empty allowed", [](std::string_view d) { return checkAddressData(d, true); }, "", true},
        {"SOA", checkSOAData, "ns1\thostmaster\t2024010101\t3H\t1H\t1W\t1D", true},
        {"SOA six fields", checkSOAData, "ns1\thostmaster\t1\t3H\t1H\t1W", false},
        {"SOA bad serial", checkSOAData, "ns1\thostmaster\t4294967296\t3H\t1H\t1W\t1D", false},
        {"SOA bad timer", checkSOAData, "ns1\thostmaster\t1\t3X\t1H\t1W\t1D", false},
        {"HINFO", checkHINFOData, "PC\tLinux", true},
        {"HINFO one field", checkHINFOData, "PC", false},
        {"DS", checkDSData, "12345\t8\t5\tABCDEF", true},
        {"DS digest shorter than its type's", checkDSData, "12345\t8\t2\tABCDEF", false},
        {"DNSKEY algorithm 256", checkDNSKEYData, "257\t3\t256\tkey", false},
        {"RRSIG", checkRRSIGData, "A\t8\t2\t3600\t20250101000000\t20240101000000\t12345\texample.com.\tc2ln", true},
        {"RRSIG eight fields", checkRRSIGData, "A\t8\t2\t3600\t2025\t2024\t12345\texample.com.", false},
        {"DHCID", checkDHCIDData, "AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA=", true},
        {"DHCID bad length", checkDHCIDData, "AAIBY2/AuCc", false},
        {"NSEC3", checkNSEC3Data, "1\t0\t10\tAABB\tHASH\tA", true},
        {"NSEC3PARAM flags 256", checkNSEC3PARAMData, "1\t256\t10\t-", false},
        {"CSYNC", checkCSYNCData, "66\t3\tA NS AAAA", true},
        {"CSYNC no types", checkCSYNCData, "66\t3\t", false},
        {"SVCB", checkSVCBData, "1\tsvc.example.com.\talpn=h2", true},
        {"SVCB root target", checkSVCBData, "0\t.", false},
        {"SVCB empty target", checkSVCBData, "1\t", false},
        {"CERT", checkCERTData, "1\t1\t8\tMIIB", true},
        {"CERT negative key tag", checkCERTData, "1\t-1\t8\tMIIB", false},
        {"CERT no certificate", checkCERTData, "1\t2\t8\t", false},
        {"CAA", checkCAAData, "0\tissue\tca.example.net", true},
        {"CAA flags 256", checkCAAData, "256\tissue\tca", false},
        {"CAA tag with dash", checkCAAData, "0\tis-sue\tca", false},
        {"CAA no value", checkCAAData, "0\tissue\t", false},
        {"RP root", [](std::string_view d) { return checkRPData(17, d); }, ".\t.", true},
        {"RP one field", [](std::string_view d) { return checkRPData(17, d); }, "mbox", false},
    };
    // The label and data in the message identify the row, as every failure reports this same line.
    for (const DataCase& c : theCases) EXPECT_EQ(c.check(c.data), c.accepted) << c.what << ": " << c.data;
}

TEST(qvRecordTextTest, NameChecks) {
    // Of the four name types below, only CNAME refuses a wildcard target; the next three lines
    // accept one for NS, DNAME and PTR.
    EXPECT_FALSE(checkNameData(kCNAMERecord, "*.example.com."));
    EXPECT_TRUE(checkNameData(kNSRecord, "*.example.com."));
    EXPECT_TRUE(checkNameData(kDNAMERecord, "*.a"));
    EXPECT_TRUE(checkNameData(kPTRRecord, "*"));
    for (std::int32_t t : {kCNAMERecord, kNSRecord, kDNAMERecord, kPTRRecord}) {
        // Empty data passes this check for all four types, while the root name "." does not.
        EXPECT_TRUE(checkNameData(t, "")) << t;
        EXPECT_TRUE(checkNameData(t, "host.example.com.")) << t;
        EXPECT_FALSE(checkNameData(t, ".")) << t;
        EXPECT_FALSE(checkNameData(t, "a..b")) << t;
        EXPECT_FALSE(checkNameData(t, "bad name")) << t;
    }
    // Type 17 follows its own rule: it accepts the root name, as the "RP root" row above does for
    // both of its fields.
    EXPECT_TRUE(checkNameData(17, "."));
    EXPECT_TRUE(isValidRecordName("_ldap._tcp.dc/x-1", false, false, false, false));
    // A label holds at most 63 characters, so 64 fail here and 63 pass on the next line.
    EXPECT_FALSE(isValidRecordName(std::string(64, 'a'), false, false, false, false));
    // The last flag permits the closing dot: "a." is refused below, where it is off.
    EXPECT_TRUE(isValidRecordName(std::string(63, 'a') + ".", false, false, false, true));
    EXPECT_FALSE(isValidRecordName("a.", false, false, false, false));
    // An empty name is refused when the first flag is off, even with the other three on.
    EXPECT_FALSE(isValidRecordName("", false, true, true, true));
}

TEST(qvRecordTextTest, QuoteTxtStrings) {
    // The two kinds of border differ. A real TAB stays a TAB between quoted strings, while a
    // backslash followed by the letter t, as in one\ttwo, splits the text into strings separated
    // by a blank. Bare quotes gain a backslash.
    EXPECT_EQ(quoteTxtStrings("say \"hi\"\tone\\ttwo"), "\"say \\\"hi\\\"\"\t\"one\" \"two\"");
    // Empty input gives one empty string, not empty output.
    EXPECT_EQ(quoteTxtStrings(""), "\"\"");
    EXPECT_EQ(quoteTxtStrings("a\tb"), "\"a\"\t\"b\"");
    // A quote that is already escaped is not escaped again.
    EXPECT_EQ(quoteTxtStrings("pre\\\"quoted"), "\"pre\\\"quoted\"");
}
