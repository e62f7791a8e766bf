// The UPDATE messages as bytes, and as dnspython reads them back with the key: every RDATA form
// of the table, the TSIG record, and the refusals that keep a message from leaving.

#include "tyDynamicUpdater.h"

#include "dns/qvRecordTypes.h"
#include "foundation/qvEncoding.h"
#include "foundation/qvException.h"

#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qvtest;

namespace {

std::string hex(std::span<const std::uint8_t> inBytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string theText;
    for (const std::uint8_t b : inBytes) {
        theText += kDigits[b >> 4];
        theText += kDigits[b & 15];
    }
    return theText;
}

std::string hex(const tyDynamicUpdater& inUpdater) { return hex(inUpdater.request()); }

constexpr const char* kSecret = "0123456789abcdef";

// Reads each hex message with the key, prints the update section and whether the TSIG verified.
constexpr const char* kReader = R"(
import binascii, sys
import dns.message, dns.tsigkeyring, dns.update
ring = dns.tsigkeyring.from_text({'upd-key.': (sys.argv[1], sys.argv[2])})
for line in sys.stdin:
    msg = dns.message.from_wire(binascii.unhexlify(line.strip()), keyring=ring)
    for rrset in msg.update:
        for rr in rrset:
            print(rrset.name, rrset.ttl, dns.rdataclass.to_text(rrset.rdclass), dns.rdatatype.to_text(rrset.rdtype), rr.to_text())
    print('signed' if msg.had_tsig else 'unsigned')
)";

}  // namespace

TEST(tyDynamicUpdater, TheMessageBytes) {
    tyDynamicUpdater theUpdater;
    theUpdater.setZone("example.com.", 1);
    theUpdater.newMessage();
    ASSERT_TRUE(theUpdater.addPrerequisite("www", "0", kCNAMERecord, "", tyDynamicUpdater::kRRsetAbsent));
    ASSERT_TRUE(theUpdater.addUpdateRecord("www", "1h", kARecord, "192.0.2.1", true));
    EXPECT_EQ(hex(theUpdater),
              "0001280000010001000100000"
              "76578616d706c6503636f6d0000060001"  // zone at 12, ends at 29
              "03777777c00c000500fe000000000000"    // no CNAME at www
              "c01d0001000100000e100004c0000201");  // the update owner points at the prerequisite's

    // Next message: id 2; a delete has class NONE, TTL 0 and no prerequisite; the zone's own
    // name and the empty owner are the pointer alone.
    theUpdater.newMessage();
    ASSERT_TRUE(theUpdater.addUpdateRecord("www", "0", kARecord, "192.0.2.1", false));
    EXPECT_EQ(hex(theUpdater).substr(0, 24), "000228000001000000010000");
    EXPECT_EQ(hex(theUpdater).substr(58), "03777777c00c000100fe000000000004c0000201");
    for (const char* theOwner : {"example.com.", ""}) {
        theUpdater.newMessage();
        ASSERT_TRUE(theUpdater.addUpdateRecord(theOwner, "0", kNSRecord, "ns1.example.net.", true));
        EXPECT_EQ(hex(theUpdater).substr(58, 4), "c00c") << theOwner;
    }

    // Forms that have no text form to compare with: the WKS bitmap, an empty salt, a type the
    // old switch did not know (sent empty, which named refuses with the whole message).
    const struct {
        std::int32_t itsType;
        const char* itsData;
        const char* itsRData;
    } kForms[] = {
        {kWKSRecord, "192.0.2.1\tTCP\tsmtp domain", "c00002010600000040000004"},
        {kNSEC3PARAMRecord, "1\t0\t10\t-", "0100000a00"},
        {kNSEC3PARAMRecord, "1\t0\t10", "0100000a00"},
        {kDNSKEYRecord, "257\t3\t8\tAwEAAQ==", "0101030803010001"},
        {kARecord, "not-an-address", "00000000"},
    };
    for (const auto& theForm : kForms) {
        theUpdater.newMessage();
        ASSERT_TRUE(theUpdater.addUpdateRecord("", "0", theForm.itsType, theForm.itsData, true));
        EXPECT_EQ(hex(theUpdater).substr(58 + 24), theForm.itsRData) << theForm.itsData;
    }
}

TEST(tyDynamicUpdater, RefusedBeforeAnythingIsSent) {
    tyDynamicUpdater theUpdater;
    theUpdater.setZone("example.com.", 1);
    theUpdater.newMessage();
    EXPECT_FALSE(theUpdater.addUpdateRecord("www", "ten", kARecord, "192.0.2.1", true));
    theUpdater.newMessage();
    EXPECT_FALSE(theUpdater.addPrerequisite("www", "x", kCNAMERecord, "", tyDynamicUpdater::kRRsetAbsent));
    const auto codeOf = [&](std::int32_t inType, const std::string& inData) -> qvErrorCode {
        theUpdater.newMessage();
        try {
            theUpdater.addUpdateRecord("www", "0", inType, inData, true);
        } catch (const qvException& e) {
            return e.getCode();
        }
        return 0;
    };
    EXPECT_EQ(codeOf(kTXTRecord, std::string(256, 'a')), 261);
    std::string theLong;
    for (int i = 0; i < 20; ++i) theLong += (i ? "\t" : "") + std::string(255, 'b');
    EXPECT_EQ(codeOf(kTXTRecord, theLong), 261);  // beyond 4096 bytes
    EXPECT_LE(theUpdater.request().size(), tyDynamicUpdater::kBufferSize);
    EXPECT_EQ(codeOf(kMXRecord, "ten\tmail"), 261);
    EXPECT_EQ(codeOf(kSRVRecord, "1\t2\t3"), 261);
    EXPECT_EQ(codeOf(kLOCRecord, "52 22 23.000 N -2.00m"), 261);
    theUpdater.newMessage();
    EXPECT_THROW(theUpdater.addPrerequisite("www", "0", kARecord, "", 6), qvException);
    // A key we cannot sign with: 2310 before any connection.
    theUpdater.setTSIGKey(qvTSigKey("k", "hmac-none", "secret"));
    theUpdater.newMessage();
    ASSERT_TRUE(theUpdater.addUpdateRecord("www", "0", kARecord, "192.0.2.1", true));
    try {
        theUpdater.signMessage();
        ADD_FAILURE() << "signed";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 2310u);
    }
}

// dnspython reads every message back with the key; the update sections are the records meant.
TEST(tyDynamicUpdater, DnspythonReadsTheSignedMessages) {
    const struct {
        std::int32_t itsType;
        const char* itsData;
        const char* itsText;
    } kRecords[] = {
        {kARecord, "192.0.2.1", "A 192.0.2.1"},
        {kAAAARecord, "2001:db8::1", "AAAA 2001:db8::1"},
        {kMXRecord, "10\tmail", "MX 10 mail.example.com."},
        {kTXTRecord, "hello world\tsecond", "TXT \"hello world\" \"second\""},
        {kSRVRecord, "1\t2\t5060\tsip.example.net.", "SRV 1 2 5060 sip.example.net."},
        {kCAARecord, "0\tissue\t\"ca.example.net\"", "CAA 0 issue \"ca.example.net\""},
        {44, "1\t1\t0123456789abcdef0123456789abcdef01234567", "SSHFP 1 1 0123456789abcdef0123456789abcdef01234567"},
        {kTLSARecord, "3\t1\t1\t00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
         "TLSA 3 1 1 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"},
        {kNAPTRRecord, "100\t10\tu\tE2U+sip\t!^.*$!sip:info@example.com!\t.",
         "NAPTR 100 10 \"u\" \"E2U+sip\" \"!^.*$!sip:info@example.com!\" ."},
        {kLOCRecord, "52 22 23.000 N 4 53 32.000 E -2.00m 0.00m 10000m 10m",
         "LOC 52 22 23.000 N 4 53 32.000 E -2.00m 0.00m 10000.00m 10.00m"},
        {kLOCRecord, "4 53 32 e\t52 22 23 n\t10", "LOC 52 22 23.000 N 4 53 32.000 E 10.00m"},
        {kSOARecord, "ns\thostmaster\t5\t3600\t600\t86400\t300",
         "SOA ns.example.com. hostmaster.example.com. 5 3600 600 86400 300"},
        {kDSRecord, "12345\t8\t2\t00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
         "DS 12345 8 2 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"},
        {kNSEC3PARAMRecord, "1\t0\t10\tabcd", "NSEC3PARAM 1 0 10 abcd"},
        {kCNAMERecord, "target", "CNAME target.example.com."},
        {kHINFORecord, "cpu\tos", "HINFO \"cpu\" \"os\""},
        {kURIRecord, "10\t1\thttps://example.com/", "URI 10 1 \"https://example.com/\""},
    };
    TempDir theDir;
    writeFile(theDir.file("reader.py"), kReader);
    for (const char* theAlgorithm : {"hmac-md5", "hmac-sha256"}) {
        SCOPED_TRACE(theAlgorithm);
        std::ostringstream theMessages, theExpected;
        tyDynamicUpdater theUpdater;
        theUpdater.setZone("example.com.", 1);
        theUpdater.setTSIGKey(qvTSigKey("upd-key", theAlgorithm, kSecret));
        for (const auto& theRecord : kRecords) {
            theUpdater.newMessage();
            ASSERT_TRUE(theUpdater.addUpdateRecord("www", "1h", theRecord.itsType, theRecord.itsData, true));
            theUpdater.signMessage();
            theMessages << hex(theUpdater) << "\n";
            theExpected << "www.example.com. 3600 IN " << theRecord.itsText << "\nsigned\n";
        }
        if (std::string(theAlgorithm) == "hmac-md5")
            EXPECT_NE(hex(theUpdater).find(hex(std::span(reinterpret_cast<const std::uint8_t*>("\x08hmac-md5\x07sig-alg"), 17))),
                      std::string::npos);
        writeFile(theDir.file("messages"), theMessages.str());
        const std::string theOutput =
            runCommand("/usr/bin/python3 " + theDir.file("reader.py") + " " +
                       (std::string(theAlgorithm) == "hmac-md5" ? "hmac-md5.sig-alg.reg.int." : theAlgorithm) + " " +
                       qv::crypto::base64Encode(std::string(kSecret)) + " < " + theDir.file("messages") + " 2>&1");
        EXPECT_EQ(theOutput, theExpected.str());
    }
}
