// The DNS wire engine without a server: query layout and signing, name decoding with
// compression, and the record texts of every data type, the wire messages made by dnspython
// where it can make them and by hand where they must be malformed.

#include "dns/qvDNSMessage.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvRecordDataText.h"
#include "dns/qvRecordDataWire.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvStringUtils.h"
#include "net/qvNetWriter.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kStandIn = std::string(QV_SOURCE_DIR) + "/tests/support/dns_standin.py";

// A message built byte by byte.
struct Wire {
    std::vector<std::uint8_t> b;
    Wire& u8(unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Wire& u16(unsigned v) { return u8(v >> 8).u8(v); }
    Wire& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Wire& bytes(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Plain labels, the root label included.
    Wire& name(const std::string& inDotted) {
        std::stringstream theStream(inDotted);
        std::string theLabel;
        while (std::getline(theStream, theLabel, '.'))
            if (!theLabel.empty()) u8(static_cast<unsigned>(theLabel.size())).bytes(theLabel);
        return u8(0);
    }
    Wire& pointer(unsigned inOffset) { return u16(0xC000 | inOffset); }
    // A reply header with one question "example.com. SOA".
    static Wire reply(unsigned inAnswers = 1, unsigned inAdditional = 0) {
        Wire w;
        w.u16(0x1234).u16(0x8400).u16(1).u16(inAnswers).u16(0).u16(inAdditional).name("example.com").u16(6).u16(1);
        return w;
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(b.size()); }
};

constexpr std::uint32_t kFirstRecord = 12 + 13 + 4;

struct Loaded {
    qvRecordCollection itsCollection;
    qvDNSNewParser itsParser{nullptr};
    qvDNSNewParser::ReadState itsState{&itsCollection, nullptr, false};
    Loaded(const Wire& inWire, std::uint32_t inOffset = kFirstRecord) {
        itsState.loadMessage(inWire.b.data(), inWire.size());
        itsState.itsOffset = static_cast<std::int32_t>(inOffset);
    }
};

qvErrorCode codeOf(const std::function<void()>& inAction) {
    try {
        inAction();
    } catch (const qvException& e) {
        return e.getCode();
    }
    return 0;
}

std::uint16_t at16(const qvDynamicNetWriter& w, std::uint32_t inOffset) {
    return static_cast<std::uint16_t>((w.data()[inOffset] << 8) | w.data()[inOffset + 1]);
}

std::string hexOf(const std::uint8_t* inData, std::uint32_t inLength) {
    std::string theText;
    qvStringUtils::appendHex(theText, inData, inLength, "", false);
    return theText;
}

// ---- Queries ------------------------------------------------------------------------------

TEST(DNSQuery, Layout) {
    qvDNSNewParser theParser(nullptr);
    {
        qvDynamicNetWriter w;
        qvEDNSInfo theEDNS;
        theParser.composeQuery(w, 0xBEEF, "example.com", kSOARecord, 0, nullptr, theEDNS);
        // Header, 13 bytes of name, type and class; nothing after the question.
        ASSERT_EQ(w.length(), 12u + 13u + 4u);
        EXPECT_EQ(at16(w, 0), 0xBEEF);
        EXPECT_EQ(at16(w, 2), 0);
        EXPECT_EQ(at16(w, 4), 1);
        EXPECT_EQ(at16(w, 10), 0);
        EXPECT_EQ(hexOf(w.data() + 12, 17), "076578616d706c6503636f6d0000060001");
    }
    {
        qvDynamicNetWriter w;
        qvEDNSInfo theEDNS;
        theParser.composeQuery(w, 1, ".", 2, 1, nullptr, theEDNS);
        ASSERT_EQ(w.length(), 12u + 1u + 4u);
        EXPECT_EQ(at16(w, 2), 0x0100);
        EXPECT_EQ(w.data()[12], 0);
    }
    {
        // IXFR: one authority SOA of 34 bytes whose owner points at the question name.
        qvDynamicNetWriter w;
        qvEDNSInfo theEDNS;
        qvResourceRecord theSOA;
        theSOA.setType(kSOARecord);
        theSOA.setData("ns.example.com.\thost.example.com.\t2024010101\t1\t2\t3\t4");
        theParser.composeQuery(w, 7, "example.com.", kIXFRRecord, 0, &theSOA, theEDNS);
        ASSERT_EQ(w.length(), 29u + 34u);
        EXPECT_EQ(at16(w, 8), 1);
        EXPECT_EQ(hexOf(w.data() + 29, 34), "c00c00060001000000000016000078a3f17500000000000000000000000000000000");
    }
}

TEST(DNSQuery, EDNSAndSignature) {
    qvDNSNewParser theParser(nullptr);
    theParser.setTSIGKey(qvTSigKey("Key.Example", "hmac-sha256", "0123456789abcdef0123456789abcdef"));
    qvDynamicNetWriter w;
    qvEDNSInfo theEDNS(4096, true);
    theEDNS.setUse(1);
    theEDNS.option(10) = "0a0B";
    theParser.composeQuery(w, 0x4242, "example.com", kAXFRRecord, 0, nullptr, theEDNS);
    // OPT, then TSIG last; the parser's option (1) sent DO 0 and cleared it in the caller's block.
    EXPECT_EQ(at16(w, 10), 2);
    EXPECT_FALSE(theEDNS.getDOBit());
    EXPECT_EQ(hexOf(w.data() + 29, 17), "0000291000000000000006000a00020a0b");
    // The record ends with the original id, error 0 and other length 0.
    EXPECT_EQ(hexOf(w.data() + w.length() - 6, 6), "424200000000");
    EXPECT_EQ(theParser.getRequestMAC().size(), 32u);

    qvDNSNewParser theKeeper(nullptr);
    theKeeper.setOption(0);
    qvDynamicNetWriter w2;
    qvEDNSInfo theDO(1232, true);
    theDO.setUse(1);
    theKeeper.composeQuery(w2, 1, "example.com", 6, 0, nullptr, theDO);
    EXPECT_TRUE(theDO.getDOBit());
    EXPECT_EQ(at16(w2, 29 + 7), 0x8000);

    qvDynamicNetWriter w3;
    qvEDNSInfo theBad;
    theBad.setUse(1);
    theBad.option(3) = "ZZ";
    try {
        theKeeper.composeQuery(w3, 1, "example.com", 6, 0, nullptr, theBad);
        FAIL() << "bad option accepted";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 261);
        EXPECT_STREQ(e.what(), "Invalid EDNS(0) option value.");
    }

    // The lookup of the algorithm is exact: upper case is no known algorithm.
    qvDNSNewParser theUpper(nullptr);
    theUpper.setTSIGKey(qvTSigKey("k", "HMAC-MD5", "secret"));
    qvDynamicNetWriter w4;
    qvEDNSInfo thePlain;
    EXPECT_EQ(codeOf([&] { theUpper.composeQuery(w4, 1, "example.com", 6, 0, nullptr, thePlain); }), 261);
}

TEST(DNSQuery, SignaturesVerifyWithDnspython) {
    // Each algorithm signs a query that an independent TSIG implementation accepts.
    std::string theScript = "import dns.message, dns.tsig, dns.name\n";
    const char* const kAlgorithms[] = {"hmac-md5", "hmac-sha1", "hmac-sha256", "hmac-sha384", "hmac-sha512"};
    const char* const kPython[] = {"HMAC_MD5", "HMAC_SHA1", "HMAC_SHA256", "HMAC_SHA384", "HMAC_SHA512"};
    for (int i = 0; i < 5; ++i) {
        qvDNSNewParser theParser(nullptr);
        theParser.setTSIGKey(qvTSigKey("transfer-key.", kAlgorithms[i], "a secret of some length"));
        qvDynamicNetWriter w;
        qvEDNSInfo theEDNS;
        theEDNS.setUse(1);
        theParser.composeQuery(w, static_cast<std::uint16_t>(100 + i), "example.com", kAXFRRecord, 0, nullptr, theEDNS);
        theScript += "k={dns.name.from_text('transfer-key.'): dns.tsig.Key('transfer-key.', b'a secret of some length', "
                     "dns.tsig." + std::string(kPython[i]) + ")}\n";
        theScript += "m=dns.message.from_wire(bytes.fromhex('" + hexOf(w.data(), w.length()) + "'), keyring=k)\n";
        theScript += "print('ok' if m.had_tsig else 'unsigned')\n";
    }
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("verify.py"), theScript);
    int theStatus = 0;
    const std::string theOutput =
        qvtest::runCommand(std::string(qvtest::systemPython()) + " " + theDir.file("verify.py") + " 2>&1", &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput;
    EXPECT_EQ(theOutput, "ok\nok\nok\nok\nok\n");
}

// ---- Names --------------------------------------------------------------------------------

TEST(DNSNames, CompressionAndLimits) {
    // example.com. at 12; "www" + pointer to 12 at 29.
    Wire w = Wire::reply();
    w.u8(3).bytes("www").pointer(12);
    {
        Loaded l(w);
        EXPECT_EQ(qvDNSNewParser::readName(l.itsState), "www.example.com.");
        EXPECT_EQ(l.itsState.itsOffset, 35);
    }
    {
        Loaded l(w, 12);
        EXPECT_EQ(qvDNSNewParser::readName(l.itsState), "example.com.");
    }
    struct Case {
        const char* itsWhat;
        Wire itsWire;
    };
    std::vector<Case> theBad;
    theBad.push_back({"pointer to itself", Wire::reply().pointer(kFirstRecord)});
    theBad.push_back({"pointer forward", Wire::reply().pointer(kFirstRecord + 2).u8(0)});
    theBad.push_back({"loop through a label", Wire::reply().u8(1).bytes("x").pointer(kFirstRecord)});
    theBad.push_back({"label length 100", Wire::reply().u8(100).bytes(std::string(100, 'x')).u8(0)});
    theBad.push_back({"label length 191", Wire::reply().u8(191).bytes(std::string(191, 'x')).u8(0)});
    theBad.push_back({"label past the end", Wire::reply().u8(10).bytes("abc")});
    Wire theLong = Wire::reply();
    for (int i = 0; i < 4; ++i) theLong.u8(63).bytes(std::string(63, 'a'));
    theLong.u8(0);
    theBad.push_back({"256 octets", theLong});
    for (const Case& c : theBad) {
        Loaded l(c.itsWire);
        EXPECT_EQ(codeOf([&] { qvDNSNewParser::readName(l.itsState); }), 2305) << c.itsWhat;
    }
    // 255 octets is still a name.
    Wire theMost = Wire::reply();
    for (int i = 0; i < 3; ++i) theMost.u8(63).bytes(std::string(63, 'a'));
    theMost.u8(61).bytes(std::string(61, 'b')).u8(0);
    Loaded l(theMost);
    EXPECT_EQ(qvDNSNewParser::readName(l.itsState).size(), 254u);
    // The root is ".".
    Loaded r(Wire::reply().u8(0));
    EXPECT_EQ(qvDNSNewParser::readName(r.itsState), ".");
}

// ---- Record texts -------------------------------------------------------------------------

struct Decoded {
    bool itsStored = false;
    qvResourceRecord itsRecord;
    qvEDNSInfo itsEDNS;
};

Decoded decode(const Wire& inWire, std::uint8_t inOption, std::int32_t inSection = kAnswerSection) {
    Loaded l(inWire);
    Decoded d;
    d.itsStored = l.itsParser.decodeRecord(l.itsState, inSection, inOption, d.itsEDNS, d.itsRecord);
    return d;
}

TEST(DNSRecordText, TypesMadeByDnspython) {
    struct Case {
        std::string itsLine;  // owner TTL type data, as dnspython reads it
        std::uint8_t itsOption;
        std::int32_t itsType;  // -1: not stored
        std::string itsText;   // empty: not compared
    };
    const std::string kKey = "mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+KkxLbxILfDLUT0rAK9iUzy1L53eKGQ==";
    const std::string kSig = "oJB1W6WNGv+ldvQ3WDG0MQkg5IEhjRip8WTrPYGv07h108dUKGMeDPKijVCHX3DDKdfb+v6oB9wfuh3DTJXUAfI/M0zmO/zz8bW0Rznl8O3tGNazPwQKkRN20XPXV6nwwfoXmJQbsLNrLfkGJ5D6fwFm8nN+6pBzeDQfsS3Ap3o=";
    const std::vector<Case> theCases = {
        {"e. 300 MX 10 mail.example.com.", 1, 15, "10\tmail.example.com."},
        {"e. 1 CAA 0 issue \"ca.example.net\"", 1, 105, "0\tissue\tca.example.net"},
        {"e. 1 DLV 12345 8 2 2bb183af5f22588179a53b0a98631fad1a292118c1c14b4b2d38a5d8f44e0b4f", 1, 104,
         "12345\t8\t2\t2BB183AF5F22588179A53B0A98631FAD1A292118C1C14B4B2D38A5D8F44E0B4F"},
        {"e. 1 CDS 1 13 2 2bb183af5f22588179a53b0a98631fad1a292118c1c14b4b2d38a5d8f44e0b4f", 1, 59,
         "1\t13\t2\t2BB183AF5F22588179A53B0A98631FAD1A292118C1C14B4B2D38A5D8F44E0B4F"},
        {"e. 1 TXT \"a b\" \"c\\\"d\" \"t\\009x\" \"back\\\\slash\"", 1, 16, "a b\tc\"d\tt\\009x\tback\\\\slash"},
        {"e. 1 HINFO \"Intel x86\" \"q\\\"x\"", 1, 13, "Intel x86\tq\\\"x"},
        {"e. 1 SRV 1 2 3 t.example.", 1, 33, "1\t2\t3\tt.example."},
        {"e. 1 NAPTR 100 10 \"u\" \"E2U+sip\" \"!^.*$!sip:x@example.com!\" .", 1, 35,
         "100\t10\tu\tE2U+sip\t!^.*$!sip:x@example.com!\t."},
        {"e. 1 SSHFP 1 1 0123456789abcdef0123456789abcdef01234567", 1, 44,
         "1\t1\t0123456789ABCDEF0123456789ABCDEF01234567"},
        {"e. 1 TLSA 3 1 1 2bb183af5f22588179a53b0a98631fad1a292118c1c14b4b2d38a5d8f44e0b4f", 1, 52,
         "3\t1\t1\t2BB183AF5F22588179A53B0A98631FAD1A292118C1C14B4B2D38A5D8F44E0B4F"},
        {("e. 1 DNSKEY 257 3 13 " + kKey), 1, 48, ""},
        {("e. 1 CDNSKEY 257 3 13 " + kKey), 1, 60, ""},
        {"e. 1 LOC 42 21 54 N 71 06 18 W -24m 1m 10000m 10m", 1, 29,
         "42 21 54.000 N\t71 06 18.000 W\t-24.00m\t1.00m\t10000.00m\t10.00m"},
        {"e. 1 LOC 0 0 0 S 0 0 0 E -0.5m", 1, 29, "0 00 00.000 N\t0 00 00.000 E\t-0.50m\t1.00m\t10000.00m\t10.00m"},
        {"e. 1 NSEC host.example. A NS SOA RRSIG NSEC", 0, 47, "host.example.\t A NS SOA RRSIG NSEC"},
        {"e. 1 NSEC host.example. A NS SOA RRSIG NSEC", 1, -1, ""},
        {"e. 1 NSEC3 1 1 12 aabb 2t7b4g4vsa5smi47k61mv5bv1a22bojr A RRSIG", 0, 50, "1\t1\t12\tAABB\t<HASH>\t A RRSIG"},
        {"e. 1 NSEC3 1 1 12 aabb 2t7b4g4vsa5smi47k61mv5bv1a22bojr A RRSIG", 1, -1, ""},
        {"e. 1 NSEC3PARAM 1 0 10 -", 1, 51, "1\t0\t10\t-"},
        {("e. 1 RRSIG A 13 2 300 20240101000000 20231201000000 12345 example. " + kSig), 1, -1, ""},
        {("e. 1 RRSIG SOA 13 2 300 20240101000000 20231201000000 12345 example. " + kSig), 1, 46,
         ("SOA\t13\t2\t300\t20240101000000\t20231201000000\t12345\texample.\t" + kSig)},
        {("e. 1 CERT 1 12345 8 " + kKey), 1, 37, ("1\t12345\t8\t" + kKey)},
        {"e. 1 DHCID AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA=", 1, 49,
         "AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA="},
        {"e. 1 CSYNC 66 3 A NS AAAA", 1, 62, "66\t3\tA\tNS\tAAAA"},
        {"e. 1 SVCB 1 . alpn=h2,h3 port=8443 ipv4hint=192.0.2.1,192.0.2.2 ipv6hint=2001:db8::1 key999=x", 1, 64,
         "1\t.\talpn=h2,h3\tport=8443\tipv4hint=192.0.2.1,192.0.2.2\tipv6hint=2001:db8::1\tkey999=x"},
        {"e. 1 HTTPS 0 svc.example.", 1, 65, "0\tsvc.example."},
        {"e. 1 URI 10 1 \"https://example.com/\"", 1, 256, "10\t1\t\"https://example.com/\""},
        {"e. 1 URI 10 1 \"https://example.com/a\\\"b\"", 1, 256, "10\t1\t\"https://example.com/a\\\"b\""},
        {"e. 1 TYPE1234 \\# 3 abcdef", 1, 1234, "\\# 3 ABCDEF"},
        {"e. 1 NULL \\# 2 abcd", 1, 10, "\\# 2 ABCD"},
        {"e. 1 TYPE65400 \\# 1 00", 1, -1, ""},
        {"e. 1 WKS 192.0.2.1 6 25 80", 1, 11, "192.0.2.1\ttcp\tsmtp http"},
        {"e. 1 WKS 192.0.2.1 6 0 25 1023", 1, 11, "192.0.2.1\ttcp\t0 smtp 1023"},
        {"e. 1 AAAA 2001:db8:0:0:1:0:0:1", 1, 28, "2001:db8::1:0:0:1"},
        {"e. 1 AAAA ::1", 1, 28, "::1"},
        {"e. 1 AAAA 1::", 1, 28, "1::0"},
        {"e. 1 AAAA 1:0:2::3", 1, 28, "1:0:2::3"},
        {"e. 1 AAAA 1:0:0:2::3", 1, 28, "1:0:0:2::3"},
        {"e. 1 AAAA ::", 1, 28, "::0"},
        {"e. 1 RP mbox.example. txt.example.", 1, 17, "mbox.example.\ttxt.example."},
        {"e. 1 AFSDB 1 afs.example.", 1, 18, "1\tafs.example."},
        {"e. 1 X25 311061700956", 1, 19, "311061700956"},
        {"e. 1 ISDN 150862028003217 004", 1, 20, "150862028003217\t004"},
        {"e. 1 ISDN 150862028003217", 1, 20, "150862028003217"},
        {"e. 1 SPF \"v=spf1 -all\"", 1, 99, "v=spf1 -all"},
        {"e. 1 DNAME target.example.", 1, 39, "target.example."},
    };
    std::string theInput;
    for (const Case& c : theCases) theInput += c.itsLine + "\n";
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("records.txt"), theInput);
    int theStatus = 0;
    const std::string theOutput = qvtest::runCommand(
        std::string(qvtest::systemPython()) + " " + kStandIn + " wire < " + theDir.file("records.txt"), &theStatus);
    ASSERT_EQ(theStatus, 0) << theOutput;
    std::istringstream theLines(theOutput);
    for (const Case& c : theCases) {
        std::string theHex;
        ASSERT_TRUE(std::getline(theLines, theHex)) << c.itsLine;
        Wire w;
        for (std::size_t i = 0; i + 1 < theHex.size(); i += 2) w.u8(std::stoul(theHex.substr(i, 2), nullptr, 16));
        Decoded d;
        try {
            d = decode(w, c.itsOption);
        } catch (const qvException& e) {
            ADD_FAILURE() << c.itsLine << ": " << e.getCode() << " " << e.what();
            continue;
        }
        if (c.itsType < 0) {
            EXPECT_FALSE(d.itsStored) << c.itsLine;
            continue;
        }
        ASSERT_TRUE(d.itsStored) << c.itsLine;
        EXPECT_EQ(d.itsRecord.type(), c.itsType) << c.itsLine;
        EXPECT_EQ(d.itsRecord.name(), "e.");
        if (!c.itsText.empty()) {
            EXPECT_EQ(d.itsRecord.data(), c.itsText) << c.itsLine;
        }
    }
}

// A wire type without a row keeps its code, also where the code is an id of the system's own
// (DLV 104, CAA 105, the directives, empty lines, ALIAS, comments), and goes back out as it.
TEST(DNSRecordText, WireTypesWithoutARowKeepTheirCode) {
    for (const std::uint16_t theCode : {0, 104, 105, 260, 300, 301, 302, 400, 401, 32768, 65280}) {
        SCOPED_TRACE(theCode);
        Wire w = Wire::reply();
        w.name("t").u16(theCode).u16(1).u32(60).u16(2).u8(1).u8(2);
        const Decoded d = decode(w, 1);
        ASSERT_TRUE(d.itsStored);
        EXPECT_EQ(toWireRecordType(d.itsRecord.type()), theCode);
        EXPECT_STREQ(recordTypeName(d.itsRecord.type()), "");
        EXPECT_EQ(d.itsRecord.data(), "\\# 2 0102");
        EXPECT_TRUE(qvRecordDataWire::hasWireForm(d.itsRecord.type()));
        EXPECT_EQ(qvRecordDataWire::recordDataWire(d.itsRecord.type(), d.itsRecord.data(), nullptr), "\x01\x02");
        EXPECT_EQ(qvRecordDataText::typeMnemonic(theCode), "TYPE" + std::to_string(theCode));
    }
    // The ids keep their rows and names; codes from 65283 on are still not stored.
    EXPECT_EQ(qvRecordDataText::typeMnemonic(257), "CAA");
    EXPECT_EQ(qvRecordDataText::typeMnemonic(32769), "DLV");
    EXPECT_EQ(fromWireRecordType(257), kCAARecord);
    for (const std::int32_t theType : {kUnknownRecord, kControlTTL, kControlInclude, kControlGenerate, kEmptyLine,
                                       kALIASRecord})
        EXPECT_FALSE(qvRecordDataWire::hasWireForm(theType)) << theType;
    Wire w = Wire::reply();
    w.name("t").u16(65283).u16(1).u32(60).u16(0);
    EXPECT_FALSE(decode(w, 1).itsStored);
}

TEST(DNSRecordText, TXTKeepsWireStrings) {
    // 255 wire octets that need escapes stay one string, counted as octets.
    std::string theString(255, '\t');
    Wire w = Wire::reply();
    w.name("t").u16(16).u16(1).u32(60).u16(256).u8(255).bytes(theString);
    const Decoded d = decode(w, 1);
    ASSERT_TRUE(d.itsStored);
    std::string theExpected;
    for (int i = 0; i < 255; ++i) theExpected += "\\009";
    EXPECT_EQ(d.itsRecord.data(), theExpected);
    EXPECT_EQ(d.itsRecord.ttl(), "60");
}

TEST(DNSRecordText, OwnerEscapes) {
    Wire w = Wire::reply();
    w.u8(7).bytes("a.b c\\d").u8(2).bytes("x;").u8(0).u16(1).u16(1).u32(1).u16(4).u32(0xC0000201);
    const Decoded d = decode(w, 1);
    ASSERT_TRUE(d.itsStored);
    EXPECT_EQ(d.itsRecord.name(), "a\\.b\\032c\\\\d.x\\;.");
    EXPECT_EQ(d.itsRecord.data(), "192.0.2.1");
}

TEST(DNSRecordText, HandMadeData) {
    struct Case {
        const char* itsWhat;
        Wire itsRecord;  // from the owner on
        std::int32_t itsType;
        const char* itsText;
    };
    const auto rec = [](unsigned inType, const Wire& inData) {
        Wire w;
        w.name("h").u16(inType).u16(inType == 250 ? 255 : 1).u32(60).u16(static_cast<unsigned>(inData.b.size()));
        w.b.insert(w.b.end(), inData.b.begin(), inData.b.end());
        return w;
    };
    const std::vector<Case> theCases = {
        {"HINFO with CPU only", rec(13, Wire().u8(3).bytes("cpu")), 13, "cpu\t"},
        {"WINS", rec(65281, Wire().u32(1).u32(2).u32(900).u32(1).u32(0xC0000201)), 65281, "LOCAL\tL2\tC900\t192.0.2.1"},
        {"WINS-R", rec(65282, Wire().u32(0).u32(5).u32(6).name("r.example")), 65282, "L5\tC6\tr.example."},
        {"TSIG in the answer", rec(250, Wire().name("hmac-sha256").u16(0).u32(1000).u16(300).u16(2).u16(0xABCD).u16(7).u16(0).u16(0)),
         250, "hmac-sha256.\t1000\t300\t2\tABCD\t7\t0\t0\t"},
        {"bitmap window 1", rec(47, Wire().name("n").u8(1).u8(1).u8(0x40)), 47, "n.\t CAA"},
        {"bitmap window 0", rec(47, Wire().name("n").u8(0).u8(1).u8(0x62)), 47, "n.\t A NS SOA"},
        {"bitmap window too long", rec(47, Wire().name("n").u8(0).u8(1).u8(0x40).u8(0).u8(9).u8(0x40)), 47, "n.\t A"},
        {"bitmap type without a name", rec(47, Wire().name("n").u8(0).u8(2).u8(0).u8(0x40)), 47, "n.\t TYPE9"},
        {"LOC altitude 0", rec(29, Wire().u8(0).u8(0x12).u8(0x16).u8(0x13).u32(0x80000000).u32(0x80000000).u32(10000000)),
         29, "0 00 00.000 N\t0 00 00.000 E\t0.00m\t1.00m\t10000.00m\t10.00m"},
    };
    for (const Case& c : theCases) {
        Wire w = Wire::reply();
        w.b.insert(w.b.end(), c.itsRecord.b.begin(), c.itsRecord.b.end());
        const Decoded d = decode(w, 0);
        ASSERT_TRUE(d.itsStored) << c.itsWhat;
        EXPECT_EQ(d.itsRecord.type(), c.itsType) << c.itsWhat;
        EXPECT_EQ(d.itsRecord.data(), c.itsText) << c.itsWhat;
    }
}

TEST(DNSRecordText, Failures) {
    // An A record whose length says 5: the text names the owner.
    Wire theLength = Wire::reply();
    theLength.name("bad.example").u16(1).u16(1).u32(1).u16(5).u32(0xC0000201).u8(0);
    try {
        decode(theLength, 1);
        FAIL() << "bad RDLENGTH accepted";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 2305);
        EXPECT_EQ(e.errorMessage.getParam('r'), "bad.example.");
        EXPECT_NE(e.errorMessage.rawText().find("while reading a record \"$r\""), std::string::npos);
    }
    // A length past the end of the message.
    Wire thePast = Wire::reply();
    thePast.name("p").u16(1).u16(1).u32(1).u16(40).u32(0);
    EXPECT_EQ(codeOf([&] { decode(thePast, 1); }), 2305);
    // Class CH: 2305 without a text.
    Wire theClass = Wire::reply();
    theClass.name("c").u16(1).u16(3).u32(1).u16(4).u32(0);
    try {
        decode(theClass, 1);
        FAIL();
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 2305);
        EXPECT_TRUE(e.errorMessage.rawText().empty());
    }
    // LOC of another version or length.
    Wire theLOC = Wire::reply();
    theLOC.name("l").u16(29).u16(1).u32(1).u16(16).u8(1).bytes(std::string(15, '\0'));
    EXPECT_EQ(codeOf([&] { decode(theLOC, 1); }), 2305);
    // SVCB port of three bytes.
    Wire theSVCB = Wire::reply();
    theSVCB.name("s").u16(64).u16(1).u32(1).u16(10).u16(1).u8(0).u16(3).u16(3).bytes("abc");
    EXPECT_EQ(codeOf([&] { decode(theSVCB, 1); }), 2305);
}

TEST(DNSRecordText, OPTRecords) {
    const auto opt = [](const std::string& inOwner) {
        Wire w;
        if (inOwner == ".")
            w.u8(0);
        else
            w.name(inOwner);
        w.u16(41).u16(4096).u32(0x00008000).u16(12).u16(10).u16(2).u16(0xABCD).u16(10).u16(2).u16(0x0102);
        return w;
    };
    {
        Wire w = Wire::reply(0, 1);
        const Wire o = opt(".");
        w.b.insert(w.b.end(), o.b.begin(), o.b.end());
        const Decoded d = decode(w, 1, kAdditionalSection);
        EXPECT_FALSE(d.itsStored);
        EXPECT_EQ(d.itsEDNS.getUDPPayloadSize(), 4096);
        EXPECT_FALSE(d.itsEDNS.getDOBit());
        ASSERT_EQ(d.itsEDNS.options().count(10), 1u);
        EXPECT_EQ(d.itsEDNS.options().at(10), "ABCD0102");
    }
    for (const auto& [theOwner, theSection] : {std::pair<std::string, int>{".", kAnswerSection}, {"x", kAdditionalSection}}) {
        Wire w = Wire::reply(0, 1);
        const Wire o = opt(theOwner);
        w.b.insert(w.b.end(), o.b.begin(), o.b.end());
        const Decoded d = decode(w, 1, theSection);
        EXPECT_FALSE(d.itsStored);
        EXPECT_TRUE(d.itsEDNS.options().empty()) << theOwner << " " << theSection;
    }
}

TEST(DNSRecordText, TimesAndAddresses) {
    EXPECT_EQ(qvDNSNewParser::signatureTimeText(0), "19700101000000");
    EXPECT_EQ(qvDNSNewParser::signatureTimeText(1700000000), "20231114221320");
    EXPECT_EQ(qvDNSNewParser::signatureTimeText(4294967295u), "21060207062815");
    EXPECT_EQ(qvRecordDataText::typeMnemonic(257), "CAA");
    EXPECT_EQ(qvRecordDataText::typeMnemonic(32769), "DLV");
    EXPECT_EQ(qvRecordDataText::typeMnemonic(0), "TYPE0");
    EXPECT_EQ(qvRecordDataText::typeMnemonic(300), "TYPE300");
    EXPECT_EQ(qvRecordDataText::genericText(nullptr, 0), "\\# 0");
}

}  // namespace
