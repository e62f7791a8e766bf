/*
 * Runs DNS record data, TAB-separated field by field, through the record syntax checks, and tests
 * $GENERATE expansion, key tags and comment text beside them. The literals write field borders as
 * '|', and tabs turns these into real TABs before a check sees them. Most tests compare with fixed
 * verdicts. LastFieldsAsNamedReadsThem also writes each record into a small zone and compares with
 * the exit status of named-checkzone, and KeyTagAgainstDnspython asks a Python script, so those
 * two need the external programs. The tests share only constant tables and helpers, so they can
 * run in any order.
 */
#include "dns/qvRecordForms.h"
#include "dns/qvRecordSyntax.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvEncoding.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Works on its own copy of the text and returns it. There is no escape for '|', so data that needs
// a real '|' must be joined on after the call.
std::string tabs(std::string inText) {
    for (char& c : inText)
        if (c == '|') c = '\t';
    return inText;
}

// One call of checkRecordSyntax with the verdict it must give. A new row needs no other code,
// since the loop in TablePerType passes each member straight on.
struct SyntaxCase {
    const char* name;
    // Kept as text so that unit forms can be tested: "1h" passes and "1x" fails. Empty means that
    // the record states no TTL, which type 300 refuses and type 302 requires.
    const char* ttl;
    std::int32_t type;
    const char* data;  // '|' stands for TAB
    // Passed as the last argument. It changes the verdict on CNAME targets: "*.target" and "." are
    // refused without it and accepted with it, while an empty target is refused even when it is
    // set.
    bool rpz;
    // Compared with the first half of the result only; the message in the second half is tested in
    // MessageAndBounds.
    bool valid;
};

// One table over every data format: each type's accepted shape and its typical refusals.
const SyntaxCase kSyntaxCases[] = {
    {"", "", 1, "192.0.2.1", false, true},
    {"", "", 1, "0.0.0.0", false, false},
    {"", "", 1, "", false, false},
    {"", "", 1, "1.2.0.192.in-addr.arpa.", false, false},
    {"*.wild", "", 1, "192.0.2.1", false, true},
    {"*.wild", "", 2, "ns1", false, false},
    {"host", "1h", 1, "192.0.2.1", false, true},
    {"host", "1x", 1, "192.0.2.1", false, false},
    {"bad name", "", 1, "192.0.2.1", false, false},
    {"", "", 28, "2001:db8::1", false, true},
    {"", "", 28, "::ffff:0.0.0.0", false, false},
    {"", "", 2, "ns1.example.", false, true},
    {"", "", 12, "host.example.", false, true},
    {"", "", 39, "other.example.", false, true},
    {"a", "", 5, "*.target", false, false},
    {"a", "", 5, "*.target", true, true},
    {"a", "", 5, ".", false, false},
    {"a", "", 5, ".", true, true},
    {"a", "", 5, "", true, false},
    {"", "", 15, "10|mail", false, true},
    {"", "", 15, "10", false, false},
    {"", "", 15, "10|mail|x", false, false},
    {"", "", 15, "70000|mail", false, false},
    // The generic form of any type: its length must match its hexadecimal.
    {"", "", 15, "\\#|7|000a036d787800", false, true},
    {"", "", 15, "\\#|7|000a03|6d78 7800", false, true},
    {"", "", 15, "\\#|7|000a036d7878", false, false},
    {"", "", 15, "\\#|7|000a036d78780g", false, false},
    {"", "", 1, "\\# 4 C0000201", false, true},
    {"", "", 16, "\\#|6", false, true},
    {"", "", 2, "\\#|x|00", false, false},
    {"", "", 18, "1|afs.example.", false, true},
    {"", "", 17, "mbox.example.|.", false, true},
    {"", "", 13, "PC|Linux", false, true},
    {"", "", 13, "PC", false, false},
    {"", "", 6, "ns1.example.|host.example.|1|3600|600|86400|3600", false, true},
    {"", "", 6, "ns1.example.|host.example.|x|3600|600|86400|3600", false, false},
    {"", "", 6, "ns1.example.|host.example.|1|3600|600|86400", false, false},
    {"", "", 16, "hello|world", false, true},
    {"", "", 16, "line\nbreak", false, false},
    {"", "", 99, "v=spf1 -all", false, true},
    {"sip", "", 33, "0|5|5060|sip.example.", false, true},
    {"sip", "", 33, "0|5|5060|SIP", false, false},
    {"sip", "", 33, "0|5|70000|target", false, false},
    {"", "", 29, "52|22|23.000|N|4|22|39.000|E|10m", false, false},
    {"", "", 29, "52 22 23.000 N|4 22 39.000 E|10m", false, true},
    {"", "", 35, "100|10|U|E2U+sip|!^.*$!sip:info@example.com!|.", false, true},
    {"", "", 35, "100|10|U|E2U+sip|i^.*$isip:xi|.", false, false},
    {"", "", 35, "100|10|U|E2U+sip|1^.*$1x1|.", false, false},
    {"", "", 35, "100|10|U|E2U+sip|!^.*$!sip:x!|host.example.", false, false},
    {"", "", 35, "100|10|U|E2U+sip|!^(.*$!sip:x!|.", false, false},
    {"", "", 35, "100|10|S|SIP+D2U||_sip._udp.example.", false, true},
    {"", "", 11, "192.0.2.1|tcp|smtp", false, true},
    {"", "", 11, "192.0.2.1|7|smtp", false, false},
    {"", "", 11, "192.0.2.1|UDP|s", false, false},
    {"", "", 11, "192.0.2.1|17|", false, true},
    {"", "", 256, "10|1|\"https://www.example.com/path\"", false, true},
    {"", "", 256, "10|1|https://www.example.com/", false, true},
    {"", "", 256, "10|1|\"www.example.com\"", false, false},
    {"", "", 256, "10|1|https://x/a\\", false, false},
    {"", "", 48, "257|3|8|AwEAAQ==", false, true},
    {"", "", 48, "257|300|8|AwEAAQ==", false, false},
    {"", "", 43, "60485|5|1|2BB183AF5F22588179A53B0A98631FAD1A292118", false, true},
    {"", "", 104, "60485|5|3|2BB183AF", false, true},
    {"", "", 59, "70000|5|1|2BB183AF", false, false},
    {"", "", 60, "256|3|8|AwEAAQ==", false, true},
    {"", "", 47, "next.example.|A RRSIG", false, true},
    {"", "", 50, "1|0|10|AABBCCDD|XYZ|A", false, true},
    {"", "", 51, "1|0|10|-", false, true},
    {"", "", 51, "1|256|10|-", false, false},
    {"", "", 46, "A|8|2|3600|20300101000000|20200101000000|12345|example.|c2ln", false, true},
    {"", "", 46, "A|8|2|3600|20300101000000|20200101000000|12345|example.", false, false},
    {"", "", 44, "1|1|0123456789abcdef0123456789abcdef01234567", false, true},
    {"", "", 44, "1|1|0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", false, false},
    {"", "", 44, "5|0|abcd", false, false},
    {"", "", 52, "3|1|1|ABCDEF01 2345", false, true},
    {"", "", 52, "4|1|1|ABCDEF01", false, false},
    {"", "", 52, "3|1|1|ABCD\nEF01", false, false},
    {"", "", 52, "3|1|1|ABCD\rEF01", false, false},
    {"", "", 49, "AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA=", false, true},
    {"", "", 49, "not base64!", false, false},
    {"", "", 37, "1|12345|8|MIIB", false, true},
    {"", "", 37, "x|12345|8|MIIB", false, false},
    {"", "", 105, "0|issue|\"ca.example.net\"", false, true},
    {"", "", 105, "0|is-sue|ca.example.net", false, false},
    {"", "", 62, "66|3|A NS AAAA", false, true},
    {"", "", 64, "1|svc.example.", false, true},
    {"", "", 65, "1|.", false, false},
    {"", "", 401, "anything at all", false, true},
    {"", "", 65281, "x", false, true},
    {"", "3600", 300, "", false, true},
    {"owner", "3600", 300, "", false, false},
    {"", "", 300, "", false, false},
    {"", "", 302, "$GENERATE|1-10|host-$|A|192.0.2.$", false, true},
    {"", "3600", 302, "$GENERATE|1-10|host-$|A|192.0.2.$", false, false},
    {"", "", 0, "", false, true},
    {"", "", 0, "text", false, false},
    {"", "", 301, "", false, true},
    {"", "", 301, "file.db", false, false},
    {"", "", 7, "", false, true},
    {"", "", 7, "x", false, false},
    {"", "", 400, "", false, true},
};

TEST(RecordSyntax, TablePerType) {
    for (const SyntaxCase& c : kSyntaxCases) {
        const std::string theData = tabs(c.data);
        // The fifth argument stays false for the whole table, which is why the row with an empty
        // address expects a refusal.
        const auto theResult = checkRecordSyntax(c.name, c.ttl, c.type, theData, false, c.rpz);
        // Prints c.data rather than theData, so a failing row shows its field borders as visible
        // '|'. EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(theResult.first, c.valid) << recordTypeName(c.type) << " " << c.name << " [" << c.data << "]";
    }
}

TEST(RecordSyntax, MessageAndBounds) {
    const auto theResult = checkRecordSyntax("www", "3600", 1, "0.0.0.0", false, false);
    EXPECT_FALSE(theResult.first);
    // The message holds the whole record joined by TABs. The class IN and the type name A are
    // added by the check, as the caller passes only the number 1.
    EXPECT_EQ(theResult.second, "Syntax error in record: \"www\t3600\tIN\tA\t0.0.0.0\"");
    // With the fifth argument true, the empty address that the table refuses is accepted.
    EXPECT_TRUE(checkRecordSyntax("", "", 1, "", true, false).first);
    // Long but legal fields are accepted: no pattern depth limits them.
    const std::string theServices = "smtp " + std::string(60000, 'x');
    // Only the short prefix goes through tabs; the long service list is appended as it is.
    EXPECT_TRUE(checkWKSData(tabs("192.0.2.1|tcp|") + theServices));
    const std::string theTarget = "\"https://example.com/" + std::string(60000, 'a') + "\"";
    EXPECT_TRUE(checkURIData(tabs("1|1|") + theTarget));
    // Quotes don't protect a line feed: it is refused inside a quoted target too.
    EXPECT_FALSE(checkURIData(tabs("1|1|") + "\"https://example.com/\nx\""));
    // Without a TAB this is a single field, so there is no priority, weight and target to find,
    // however long the text is.
    EXPECT_FALSE(checkURIData(std::string(70000, 'x')));
    // The NAPTR expression is one character string: at most 255 octets.
    const std::string theLong = "!" + std::string(300, 'a') + "!x!";
    // The expression has 1 + 300 + 3 = 304 octets. The other fields follow the form of an accepted
    // row in the table, which leaves the length as the reason for the refusal.
    EXPECT_FALSE(checkNAPTRData(tabs("1|1|U|E2U+sip|") + theLong + tabs("|.")));
}

// Every field of the keys, digests, signatures and certificates by its kind, judged by named: a
// record the check passes, written as the zone writer writes it, loads; one it refuses is one
// that named refuses, or reads as other data (the rest of a field after ";" is a comment).
TEST(RecordSyntax, LastFieldsAsNamedReadsThem) {
    // 64 hexadecimal digits are 32 bytes, the SHA-256 length that digest type 2 demands. Type 5
    // has no such fixed length in these rows, so "01 23" passes there.
    const std::string kDigest = "2bb183af5f22588179a53b0a98631fad1a292118c1c14b4b2d38a5d8f44e0b4f";
    // The first eight RRSIG fields. The closing '|' makes whatever a row appends the ninth field,
    // the signature.
    const std::string kSig = "A|8|2|300|20300101000000|20240101000000|12345|example.com.|";
    // Two verdicts hang on each value. kLoads: the check accepts and named exits with 0. kRefuses:
    // the check refuses and named fails. kMisreads: the check refuses although named exits with 0,
    // because the data named keeps is not the data that was given.
    enum Named { kLoads, kRefuses, kMisreads };
    const struct {
        std::int32_t itsType;
        // An owning string, not a char pointer, because some rows are built at run time from
        // kDigest and kSig.
        std::string itsData;  // '|' stands for TAB
        Named itsNamed;
    } kCases[] = {
        {48, "257|3|8|AwEAAQ==", kLoads},
        {48, "257|3|8|AwEA AQ==", kLoads},
        {48, "257|3|8|AwEA|AQ==", kLoads},
        {48, "257|3|8|Aw(EA", kRefuses},
        {48, "257|3|8|AwEA;AQ==", kMisreads},
        {48, "257|3|8|\"AwEAAQ==\"", kRefuses},
        {48, "257|3|8|AA==AA==", kRefuses},
        {48, "257|3|8|AAA", kRefuses},
        {48, "257|3|8", kRefuses},
        {60, "0|3|0|AA==", kLoads},
        {60, "256|3|8|AwEA)", kRefuses},
        {43, "1|8|2|" + kDigest, kLoads},
        {43, "1|8|2|2bb183af5f22588179a53b0a 98631fad1a292118c1c14b4b2d38a5d8f44e0b4f", kLoads},
        {43, "1|8|2|AB;CD", kRefuses},
        {43, "1|8|5|AB;CD", kMisreads},
        {43, "1|8|2|0123", kRefuses},
        {43, "1|8|1|0123", kRefuses},
        {43, "1|8|5|01 23", kLoads},
        {43, "1|8|5|012", kRefuses},
        {43, "1|8|5", kRefuses},
        {59, "0|0|0|00", kLoads},
        {59, "1|8|2|" + kDigest + "(", kRefuses},
        {104, "1|8|3|00", kLoads},
        {46, kSig + "AA==", kLoads},
        {46, kSig + "AAAA AA==", kLoads},
        {46, kSig + "AA==;x", kMisreads},
        {46, kSig + "AA==AA==", kRefuses},
        {46, "A|8|2|300|1893456000|20240101000000|12345|example.com.|AA==", kLoads},
        {46, "A|8|2|300|2030010100000|20240101000000|12345|example.com.|AA==", kRefuses},
        {46, "A|8|2|300|20230229000000|20240101000000|12345|example.com.|AA==", kRefuses},
        {46, "A|8|2|300|20240229000000|20240101000000|12345|example.com.|AA==", kLoads},
        {46, "A|8|2|300|20300101000000|20240101000000|65536|example.com.|AA==", kRefuses},
        {46, "A(|8|2|300|20300101000000|20240101000000|1|example.com.|AA==", kRefuses},
        {37, "1|12345|8|AA==", kLoads},
        {37, "1|12345|8|AA== AAAA", kRefuses},
        {37, "1|1|8", kRefuses},
        {37, "1|1|256|AA==", kRefuses},
        {37, "65536|1|8|AA==", kRefuses},
        {37, "1|1|8|AA\"==", kRefuses},
        {256, "10|1|https://www.example.net/", kLoads},
        {256, "10|1|\"https://www.example.net/a\\\"b\"", kLoads},
        {256, "10|1|\"https://www.example.net/a\"b\"", kRefuses},
        {256, "10|1|https://www.example.net/a\"b", kRefuses},
    };
    // The SOA, the NS record and the address of ns make the zone loadable by itself, so the exit
    // status depends on the one record appended to it. Names are relative to example.com, the
    // origin given on the command line.
    const std::string kHead = "$TTL 300\n@ SOA ns h 1 3600 600 86400 300\n@ NS ns\nns A 192.0.2.1\n";
    qvtest::TempDir theDir;
    const std::string thePath = theDir.file("z.db");
    for (const auto& c : kCases) {
        const std::string theData = tabs(c.itsData);
        // Owner, TTL and data are the same as in the check below, so both verdicts concern one
        // record. If the writer changed the data, the comparison with named would no longer say
        // anything about the check.
        const std::string theLine = formatRecordLine("r", "300", c.itsType, theData, "", 0, true, "", true, ' ', false);
        // Adds the row and its written line to every failure reported in this round of the loop.
        SCOPED_TRACE(std::string(recordTypeName(c.itsType)) + " [" + c.itsData + "] written as: " + theLine);
        EXPECT_EQ(checkRecordSyntax("r", "300", c.itsType, theData, false, false).first, c.itsNamed == kLoads);
        qvtest::writeFile(thePath, kHead + theLine + "\n");
        // Starts as a failure, so a status that is never filled in can't count as a loaded zone.
        int theStatus = -1;
        // -D with "-o -" prints the loaded zone to standard output, and 2>&1 joins the error
        // messages to it, so theOutput shows either how named read the record or why it refused
        // it.
        const std::string theOutput =
            qvtest::runCommand("named-checkzone -D -o - example.com '" + thePath + "' 2>&1", &theStatus);
        // kMisreads counts as success here; only the check above tells it from kLoads.
        EXPECT_EQ(theStatus == 0, c.itsNamed != kRefuses) << theOutput;
    }
}

TEST(RecordSyntax, IPv6Texts) {
    // "::" may replace a single group, as in "::1:2:3:4:5:6:7", and a dotted IPv4 tail takes the
    // place of two groups, so six groups may stand before it.
    for (const char* theText : {"::1", "1::", "2001:db8::1", "::ffff:192.0.2.1", "::192.0.2.1", "1:2:3:4:5:6:7:8",
                                "::", "::1:2:3:4:5:6:7", "1:2:3:4:5:6:192.0.2.1", "fe80::1:2"})
        EXPECT_TRUE(isValidIPv6Text(theText)) << theText;
    // The group count decides several of these: "1::2:3:4:5:6:7:8" already has eight groups,
    // leaving none for "::", and seven groups before an IPv4 tail would make nine. An all-zero
    // IPv4 tail is refused although "::" itself is accepted.
    for (const char* theText : {"", ":1", "1:::2", "1::2::3", "1:2:3:4:5:6:7:8:9", "12345::", "::ffff:0.0.0.0",
                                "1::2:3:4:5:6:7:8", "1.2.3.4", "g::1", "1:2:3:4:5:6:7:192.0.2.1", ":::"})
        EXPECT_FALSE(isValidIPv6Text(theText)) << theText;
}

TEST(RecordSyntax, Generate) {
    const auto check = [](const char* inData) { return checkGenerateSyntax(tabs(inData)); };
    EXPECT_TRUE(check("$GENERATE|1-10|host-$|A|192.0.2.$"));
    EXPECT_FALSE(check("$GENERATE|10|host-$|A|192.0.2.$"));
    EXPECT_FALSE(check("$GENERATE|1-10/x|host-$|A|192.0.2.$"));
    // A range may run downwards.
    EXPECT_TRUE(check("$GENERATE|10-1|host-$|A|192.0.2.$"));
    EXPECT_TRUE(check("$GENERATE|1-254|host-$|A|192.0.2.$"));
    EXPECT_FALSE(check("$GENERATE|1-300|host-$|A|192.0.2.$"));
    EXPECT_FALSE(check("$GENERATE|1-10|host-$|MX|mail"));
    // A step after '/' is allowed, and the TTL and class may stand in either order, as the next
    // line shows.
    EXPECT_TRUE(check("$GENERATE|1-10/2|host-$|3600|IN|CNAME|target-$"));
    EXPECT_TRUE(check("$GENERATE|1-10|host-$|IN|3600|PTR|target-$"));
    EXPECT_TRUE(check("$generate|1-10|host-$|AAAA|2001:db8::$"));
    // The type and the right-hand side are required.
    EXPECT_FALSE(check("$GENERATE|1-10|host-$"));

    // Takes a copy because substituteGenerateValue changes its argument in place. A false return
    // becomes "<fail>", so one comparison covers both outcomes and whatever text a failed call
    // leaves behind is ignored.
    const auto substitute = [](std::string inText, std::uint32_t inValue) {
        return substituteGenerateValue(inText, inValue) ? inText : std::string("<fail>");
    };
    EXPECT_EQ(substitute("h${0,3,d}", 1), "h001");
    // A doubled '$' stands for one literal '$', and the value 5 is not used.
    EXPECT_EQ(substitute("$$", 5), "$");
    EXPECT_EQ(substitute("a$", 7), "a7");
    // Mode n writes hexadecimal digits lowest first with dots between them: 26 is 0x1a, giving a,
    // 1 and two zeros of padding. The width of 4 counts the digits here, not the dots.
    EXPECT_EQ(substitute("${0,4,n}", 26), "a.1.0.0");
    // The offset is added before formatting: 5 + 10 = 15, which is f, padded to two digits.
    EXPECT_EQ(substitute("${10,2,x}", 5), "0f");
    // Refused forms follow: empty braces, a fourth field, an unknown mode letter and a missing
    // closing brace.
    EXPECT_EQ(substitute("${}", 1), "<fail>");
    EXPECT_EQ(substitute("${1,2,3,4}", 1), "<fail>");
    EXPECT_EQ(substitute("${0,0,q}", 1), "<fail>");
    EXPECT_EQ(substitute("${0", 1), "<fail>");
    // The arguments are offset, width, number base and value. Base 0 is decimal, 1 octal and 2
    // hexadecimal, so 10 + 5 = 15 padded to three digits gives "015".
    EXPECT_EQ(formatGenerateValue(10, 3, 0, 5), "015");
    // A width of 0 adds no padding.
    EXPECT_EQ(formatGenerateValue(0, 0, 2, 255), "ff");
    EXPECT_EQ(formatGenerateValue(0, 4, 1, 8), "0010");
}

// The key-tag rule of RFC 4034 Appendix B over the DNSKEY RDATA, written out on its own.
unsigned referenceKeyTag(const std::string& inRData) {
    // Adds up 16-bit words, high byte first: bytes at even positions are shifted up, those at odd
    // positions are added as they are. A last byte without a partner therefore counts as a high
    // byte.
    unsigned long ac = 0;
    for (std::size_t i = 0; i < inRData.size(); ++i) {
        const unsigned long theByte = static_cast<unsigned char>(inRData[i]);
        ac += (i & 1) ? theByte : theByte << 8;
    }
    // Folds the carry back in before the mask would drop it: a sum of 0x12345 becomes 0x12346 and
    // yields 0x2346.
    ac += (ac >> 16) & 0xFFFF;
    return ac & 0xFFFF;
}

TEST(RecordSyntax, KeyTag) {
    // The example key of RFC 4034 section 5.4 has the key tag 60485.
    const std::string theExample =
        "AQOeiiR0GOMYkDshWoSKz9XzfwJr1AYtsmx3TGkJaNXVbfi/2pHm822aJ5iI9BMzNXxeYCmZDRD99WYwYqUSdjMmmAphXdvxegXd/"
        "M5+X7OrzKBaMbCVdFLUUh6DhweJBjEVv5f2wwjM9XzcnOf+EPbtG9DMBmADjFDc2w/rljwvFw==";
    EXPECT_EQ(computeKeyTag(tabs("256|3|5|") + theExample), 60485);
    // The same key under algorithm 1 gives -1, the result for "no tag". Real tags lie between 0
    // and 65535, so -1 can't be mistaken for one.
    EXPECT_EQ(computeKeyTag(tabs("256|3|1|") + theExample), -1);
    // Flags must fit in 16 bits, and 70000 does not.
    EXPECT_EQ(computeKeyTag(tabs("70000|3|8|AwEAAQ==")), -1);

    // The fixed seed yields the same keys on each run, so a failure can be repeated.
    std::mt19937 theRandom(4034);
    for (int n = 0; n < 50; ++n) {
        // Lengths from 1 to 300 bring in odd and even RDATA, which end differently in the sum. No
        // key is empty.
        std::string theKey(static_cast<std::size_t>(1 + theRandom() % 300), '\0');
        for (char& c : theKey) c = static_cast<char>(theRandom() & 0xFF);
        // The binary form of the fields in theData: flags 257 are 01 01, protocol 3 is 03 and
        // algorithm 8 is 08. Change both together, or the reference sums a different key.
        const std::string theRData = std::string("\x01\x01\x03\x08", 4) + theKey;
        const std::string theData = tabs("257|3|8|") + qv::crypto::base64Encode(theKey);
        EXPECT_EQ(computeKeyTag(theData), static_cast<std::int32_t>(referenceKeyTag(theRData)));
    }
}

TEST(RecordSyntax, KeyTagAgainstDnspython) {
    const std::string theKey = "AwEAAagAIKlVZrpC6Ia7gEzahOR+9W29euxhJhVVLOyQbSEW0O8gcCjFFVQUTf6v58fLjwBd0YI0EzrAcQqBGCzh/"
                               "RStIoO8g0NfnfL2MTJRkxoXbfDaUeVPQuYEhg37NZWAJQ9VnMVDxP/VHL496M/QZxkjf5/Efucp2gaDX6RS6CXpoY68LsvPVjR0ZSwzz1apAzvN9dlzEheX7ICJBBtuA6G3LQpzW5hOA2hzCTMjJPJ8LbqF6dsV6DoBQzgul0sGIcGOYl7OyQdXfZ57relSQageu+ipAdTTJ25AsRTAoub8ONGcLmqrAmRLKBP1dfwhYB4N7knNnulqQxA+Uk1ihz0=";
    const int theTag = computeKeyTag(tabs("257|3|8|") + theKey);
    // The script stands in single quotes for the shell and the record in double quotes for Python.
    // Base64 text contains neither, so the key can be inserted unescaped.
    const std::string theScript = std::string(qvtest::systemPython()) +
                                  " -c 'import dns.rdata,dns.dnssec,sys; r=dns.rdata.from_text(\"IN\",\"DNSKEY\",\"257 3 8 " +
                                  theKey + "\"); print(dns.dnssec.key_id(r))'";
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand(theScript, &theStatus);
    // Must be an ASSERT: after a failed command theOutput may hold error text, on which std::stoi
    // would throw.
    ASSERT_EQ(theStatus, 0) << theOutput;
    EXPECT_EQ(theTag, std::stoi(theOutput));
}

TEST(RecordSyntax, WritableComments) {
    EXPECT_TRUE(isWritableComment("plain; text\twith tab"));
    EXPECT_FALSE(isWritableComment("line\nbreak"));
    EXPECT_FALSE(isWritableComment("carriage\rreturn"));
    // The explicit length of 8 keeps the NUL and the text after it; built from the literal alone,
    // the string would end at "nul".
    EXPECT_FALSE(isWritableComment(std::string("nul\0byte", 8)));
}

}  // namespace
