// Data text to wire and back through the wire reader: every row of the type table goes round to
// the text it started from, the forms a zone file writes arrive at the reader's text, and data
// that cannot be written is refused with its reason rather than sent empty or changed.

#include "dns/qvDNSMessage.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvRecordDataWire.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "net/qvNetWriter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Base64 of a key, used whole in the key rows. The second test also cuts it after 40 characters
// and puts a space there, to show that a space inside base64 does not change the key.
const std::string kKey = "mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+KkxLbxILfDLUT0rAK9iUzy1L53eKGQ==";
// Upper case because the reader prints hexadecimal that way: the lower-case TLSA row further down
// has to come back as exactly this text.
const std::string kDigest = "2BB183AF5F22588179A53B0A98631FAD1A292118C1C14B4B2D38A5D8F44E0B4F";
const std::string kSig = "oJB1W6WNGv+ldvQ3WDG0MQkg5IEhjRip8WTrPYGv07h108dUKGMeDPKijVCHX3DDKdfb+v6oB9wfuh3DTJXUAfI/M0zmO/"
                         "zz8bW0Rznl8O3tGNazPwQKkRN20XPXV6nwwfoXmJQbsLNrLfkGJ5D6fwFm8nN+6pBzeDQfsS3Ap3o=";

// Turns data text into RDATA. The data writer does not encode domain names itself but calls back
// for them, and the callback uses the parser's own name encoder. An exception passes through to
// the caller, which refusal() relies on.
std::string wireOf(std::int32_t inType, const std::string& inData) {
    return qvRecordDataWire::recordDataWire(inType, inData, [](std::string& ioWire, std::string_view inName) {
        // A new writer for each name, so that data() and length() cover this name alone and
        // nothing from an earlier name in the same record is appended again.
        qvDynamicNetWriter theName;
        qvDNSNewParser::appendWireName(theName, inName);
        // The length is passed explicitly because a name in wire form ends with a zero byte, which
        // an append of a plain C string would leave out.
        ioWire.append(reinterpret_cast<const char*>(theName.data()), theName.length());
    });
}

// The data text the wire reader makes of the RDATA, as a record of a reply's answer section.
std::string readBack(std::int32_t inType, const std::string& inRData) {
    qvDynamicNetWriter theMessage;
    // The DNS header as six 16-bit words: id, flags for an authoritative reply, then the counts of
    // questions, answers, authority and additional records. Only the answer count is 1, to match
    // the single record that follows.
    for (const unsigned theWord : {0x1234u, 0x8400u, 0u, 1u, 0u, 0u}) theMessage.writeUInt16(static_cast<std::uint16_t>(theWord));
    // The owner name is the root, a single zero byte, so the record's fixed fields start right
    // after it: type, class 1 (IN), TTL 300 and the data length.
    theMessage.writeUInt8(0);
    theMessage.writeUInt16(toWireRecordType(inType));
    theMessage.writeUInt16(1);
    theMessage.writeUInt32(300);
    // The length field has 16 bits, so the data handed in must not exceed 65535 bytes. It has to
    // equal the number of bytes written next, as the reader finds the end of the record by it.
    theMessage.writeUInt16(static_cast<std::uint16_t>(inRData.size()));
    theMessage.writeBytes(inRData.data(), static_cast<std::uint32_t>(inRData.size()));
    qvRecordCollection theCollection;
    qvDNSNewParser theParser(nullptr);
    qvDNSNewParser::ReadState theState(&theCollection, nullptr, false);
    theState.loadMessage(theMessage.data(), theMessage.length());
    // Six words of two bytes make a 12-byte header, and with no question the answer record begins
    // directly behind it.
    theState.itsOffset = 12;
    qvEDNSInfo theEDNS;
    qvResourceRecord theRecord;
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. After a
    // failed decode the function still returns theRecord's data, so the caller's comparison is
    // reported as well.
    EXPECT_TRUE(theParser.decodeRecord(theState, kAnswerSection, 0, theEDNS, theRecord));
    EXPECT_EQ(theRecord.type(), inType);
    return theRecord.data();
}

// Gives a text in every case, so a caller can search it for a reason: the message for code 261,
// the bare number for another code, and a fixed text if nothing was thrown. An exception with code
// 5 would give "code 5", which contains none of the expected reasons.
std::string refusal(std::int32_t inType, const std::string& inData) {
    try {
        wireOf(inType, inData);
    } catch (const qvException& e) {
        return e.getCode() == 261 ? std::string(e.what()) : "code " + std::to_string(e.getCode());
    }
    return "not refused";
}

}  // namespace

// Text in the reader's own form, to wire and back: the same text, for every type of the table.
TEST(qvRecordDataWire, EveryTypeOfTheTableGoesRound) {
    // Fields are separated by TABs, and the text must match the reader's output to the character.
    // The NSEC type list, for example, starts with a space after its TAB, and with no types the
    // TAB still stands. A type without a name in such a list is written as TYPE and its number.
    const struct {
        std::int32_t itsType;
        std::string itsText;
    } kRecords[] = {
        {kARecord, "192.0.2.1"},
        {kAAAARecord, "2001:db8::1:0:0:1"},
        {18, "1\tafs.example."},
        {kCAARecord, "128\ttbs\tsemi;colon \\\"quoted\\\" \\009tab"},
        {60, "257\t3\t13\t" + kKey},
        {59, "1\t13\t2\t" + kDigest},
        {37, "1\t12345\t8\t" + kKey},
        {kCNAMERecord, "target.example."},
        {62, "66\t3\tA\tNS\tAAAA\tTYPE1234"},
        {49, "AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA="},
        {kDLVRecord, "12345\t8\t2\t" + kDigest},
        {kDNAMERecord, "target.example."},
        {kDNSKEYRecord, "256\t3\t8\t" + kKey},
        {kDSRecord, "12345\t8\t2\t" + kDigest},
        {kHINFORecord, "Intel x86\tq\\\"x\\\\y"},
        {65, "1\tsvc.example.\talpn=h2\tech=AEn+DQBFKw=="},
        {kLOCRecord, "42 21 54.000 N\t71 06 18.000 W\t-24.00m\t1.00m\t10000.00m\t10.00m"},
        {kMXRecord, "10\tmail.example.com."},
        {kNAPTRRecord, "100\t10\tu\tE2U+sip\t!^.*$!sip:x@example.com!\t."},
        {kNSRecord, "ns.example."},
        {kNSECRecord, "host.example.\t A NS SOA RRSIG NSEC TYPE1234"},
        {kNSECRecord, "host.example.\t"},
        {kNSEC3PARAMRecord, "1\t0\t10\t-"},
        {kNSEC3PARAMRecord, "1\t1\t0\tAABBCC"},
        {kPTRRecord, "p\\.q\\;r.example."},
        {17, "mbox.example.\ttxt.example."},
        {kRRSIGRecord, "SOA\t13\t2\t300\t20240101000000\t20231201000000\t12345\texample.\t" + kSig},
        {kSOARecord, "ns.example.\thost.example.\t2024010101\t3600\t600\t86400\t300"},
        {kSPFRecord, "v=spf1 -all"},
        {kSRVRecord, "1\t2\t3\t."},
        {44, "1\t1\t0123456789ABCDEF0123456789ABCDEF01234567"},
        {64, "1\t.\tmandatory=alpn,port\talpn=h2,h\\\\,3\tno-default-alpn\tport=8443\tipv4hint=192.0.2.1,192.0.2.2\t"
             "ipv6hint=2001:db8::1\tdohpath=/q{?dns}\tkey999=x"},
        {64, "0\tsvc.example."},
        {kTLSARecord, "3\t1\t1\t" + kDigest},
        {kTXTRecord, "a b\t\"quoted\"\tt\\009x\tback\\\\slash"},
        {kTXTRecord, ""},
        {kURIRecord, "10\t1\t\"https://example.com/a\\\"b\""},
        {kWINSRecord, "LOCAL\tL2\tC900\t192.0.2.1\t192.0.2.2"},
        {kWINSRecord, "L1\tC2"},
        {kWINSRRecord, "L2\tC900\thost.example."},
        {kWKSRecord, "192.0.2.1\ttcp\tsmtp http"},
    };
    // The types that have no wire form, refused below; NSEC3, whose next hashed owner name the
    // reader does not keep, goes one way only (OtherFormsOfTheSameData).
    const std::set<std::int32_t> kNoWireForm = {kALIASRecord, kEmptyLine};
    // NSEC3 counts as covered from the start because its case is in the next test; without this
    // the table check below would report it.
    std::set<std::int32_t> theCovered = {kNSEC3Record};
    for (const auto& theRecord : kRecords) {
        // Adds the type and text to a failure, including one raised inside readBack(), which does
        // not know the row it serves.
        SCOPED_TRACE(recordTypeName(theRecord.itsType) + std::string(" ") + theRecord.itsText);
        theCovered.insert(theRecord.itsType);
        std::string theWire;
        // Fatal, since without wire data there is nothing to read back; a row that throws ends the
        // whole test, and the rows after it are not tried.
        ASSERT_NO_THROW(theWire = wireOf(theRecord.itsType, theRecord.itsText));
        EXPECT_EQ(readBack(theRecord.itsType, theWire), theRecord.itsText);
    }
    // Walks the library's own type table, not the rows above, so a type added there fails here
    // until it gets a row or is listed as having no wire form.
    std::size_t theCount = 0;
    const qvRecordTypeEntry* theTable = recordTypeTable(theCount);
    for (std::size_t i = 0; i < theCount; ++i) {
        const std::int32_t theType = theTable[i].itsType;
        if (kNoWireForm.count(theType)) {
            EXPECT_FALSE(qvRecordDataWire::hasWireForm(theType)) << theTable[i].itsName;
            // Even the generic form with zero bytes of data is refused for these types, so that
            // form is no way round the rule.
            EXPECT_NE(refusal(theType, "\\# 0").find("has no form that a name server takes"), std::string::npos)
                << theTable[i].itsName;
        } else {
            EXPECT_TRUE(theCovered.count(theType)) << theTable[i].itsName << " has no case";
        }
    }
}

// What zone files and the central server write in other forms than the reader's arrives as the
// data the reader then shows.
TEST(qvRecordDataWire, OtherFormsOfTheSameData) {
    // itsText is what is written and itsRead what the reader shows. Times with units become
    // seconds (1h is 3600, 10m is 600), service parameters come out in key order whatever order
    // they had, and an odd NSEC3PARAM salt is filled up with a zero digit, ABC to ABC0. Generic
    // data is read by the type's own layout: 0101 03 0D gives 257, 3 and 13 for a DNSKEY.
    const struct {
        std::int32_t itsType;
        std::string itsText, itsRead;
    } kForms[] = {
        {kCAARecord, "0\tissue\t\"ca.example.net\"", "0\tissue\tca.example.net"},
        {kCAARecord, "0\tissue\t'ca.example.net'", "0\tissue\tca.example.net"},
        {kURIRecord, "10\t1\thttps://example.com/", "10\t1\t\"https://example.com/\""},
        {kHINFORecord, "\"Intel x86\"\t\"Linux\"", "Intel x86\tLinux"},
        {kSOARecord, "ns.example.\thost.example.\t7\t1h\t10m\t1d\t5m", "ns.example.\thost.example.\t7\t3600\t600\t86400\t300"},
        {kTLSARecord, "3\t1\t1\t2bb183af5f2258 8179a53b0a98631fad1a292118c1c14b4b2d38a5d8f44e0b4f", "3\t1\t1\t" + kDigest},
        {kDNSKEYRecord, "256\t3\t8\t" + kKey.substr(0, 40) + " " + kKey.substr(40), "256\t3\t8\t" + kKey},
        {kWKSRecord, "192.0.2.1\t6\t25 80", "192.0.2.1\ttcp\tsmtp http"},
        {kWKSRecord, "192.0.2.1\tUDP\tdomain", "192.0.2.1\tudp\tdomain"},
        {kRRSIGRecord, "A\t13\t2\t1h\t1704067200\t1701388800\t1\texample.\t" + kSig,
         "A\t13\t2\t3600\t20240101000000\t20231201000000\t1\texample.\t" + kSig},
        {kNSECRecord, "host.example.\tnsec a\tmx", "host.example.\t A MX NSEC"},
        {kNSEC3PARAMRecord, "1\t0\t10", "1\t0\t10\t-"},
        {kNSEC3PARAMRecord, "1\t0\t10\tABC", "1\t0\t10\tABC0"},
        // The reader does not keep the next hashed owner name.
        {kNSEC3Record, "1\t1\t12\taabb\t2t7b4g4vsa5smi47k61mv5bv1a22bojr\tA RRSIG", "1\t1\t12\tAABB\t<HASH>\t A RRSIG"},
        {64, "2\tsvc.example.\tport=\"53\"\talpn=\"h3,h2\"\tmandatory=port", "2\tsvc.example.\tmandatory=port\talpn=h3,h2\tport=53"},
        {kARecord, "\\# 4 C0000201", "192.0.2.1"},
        {kDNSKEYRecord, "\\#\t4\t0101 030D", "257\t3\t13\t"},
        {kTXTRecord, "\\# 6 0568656C6C6F", "hello"},
        // A TAB an escape takes is part of its string.
        {kTXTRecord, "a\\\tb\tc", "a\\009b\tc"},
    };
    for (const auto& theForm : kForms) {
        SCOPED_TRACE(recordTypeName(theForm.itsType) + std::string(" ") + theForm.itsText);
        std::string theWire;
        ASSERT_NO_THROW(theWire = wireOf(theForm.itsType, theForm.itsText));
        // Compared with itsRead, as the text that went in is not expected to return.
        EXPECT_EQ(readBack(theForm.itsType, theWire), theForm.itsRead);
    }
}

// Numeric limits are tried from above: 70000 for 16 bits, 300 for 8 bits, 256 bytes in one TXT
// string and the escape \256. The first NSEC3 row is the reader's own output: its <HASH> stands
// where the next owner name was, so it cannot be written again. An odd digit count is an error for
// DS, unlike for the NSEC3PARAM salt above.
TEST(qvRecordDataWire, DataThatCannotBeWrittenIsRefused) {
    const struct {
        std::int32_t itsType;
        std::string itsText, itsReason;
    } kRefused[] = {
        {kALIASRecord, "target.example.", "has no form that a name server takes"},
        {kEmptyLine, "", "has no form that a name server takes"},
        {10, "anything", "only with its data in the generic form"},  // NULL: no row
        {kNSEC3Record, "1\t1\t12\tAABB\t<HASH>\t A RRSIG", "was not kept"},
        {kNSEC3Record, "1\t1\t12\tAABB\t2t7b4g4vsa5smi47k61mv5bv1a22boj!\tA", "not a hashed owner name"},
        {kMXRecord, "10", "too few fields"},
        {kMXRecord, "10\tmail.example.\textra", "more fields than its type has"},
        {kSOARecord, "ns.\thost.\t1\t2\t3\t4", "too few fields"},
        {kDSRecord, "70000\t8\t2\tAB", "\"70000\" is not a number from 0 to 65535"},
        {kDSRecord, "1\t300\t2\tAB", "\"300\" is not a number from 0 to 255"},
        {kDSRecord, "1\t8\t2\tABC", "odd number of hexadecimal digits"},
        {kDSRecord, "1\t8\t2\tXY", "not hexadecimal"},
        {kDNSKEYRecord, "257\t3\t13\tno!base64", "not base64"},
        {kTXTRecord, std::string(256, 'a'), "longer than 255 bytes"},
        {kTXTRecord, "bad \\256 escape", "escape above"},
        {kRRSIGRecord, "NOPE\t13\t2\t300\t20240101000000\t20231201000000\t1\texample.\tAA==", "not a record type"},
        {kRRSIGRecord, "A\t13\t2\t300\t20240231000000\t20231201000000\t1\texample.\tAA==", "not a signature time"},
        {64, "1\t.\tport=1\tport=2", "given twice"},
        {64, "1\t.\tnosuchkey=1", "not a service parameter"},
        {64, "1\t.\tipv4hint=192.0.2.300", "not an IPv4 address"},
        {64, "1\t.\talpn=h2,,h3", "empty item"},
        {64, "1\t.\tno-default-alpn=x", "takes no value"},
        {kARecord, "\\# 4 C00002", "does not hold the length it gives"},
        {kWKSRecord, "192.0.2.1\ttcp\tno-such-service", "no tcp service"},
        {kWINSRecord, "X1\tC2", "L-timer"},
        {kLOCRecord, "52 22 23.000 N\t-2.00m", "not a location"},
    };
    for (const auto& theCase : kRefused) {
        SCOPED_TRACE(recordTypeName(theCase.itsType) + std::string(" ") + theCase.itsText);
        // Looks for a part of the message, so the wording around the reason may change. The second
        // call runs only on failure and shows what came instead, and the remaining rows are still
        // tried.
        EXPECT_NE(refusal(theCase.itsType, theCase.itsText).find(theCase.itsReason), std::string::npos)
            << refusal(theCase.itsType, theCase.itsText);
    }
}
