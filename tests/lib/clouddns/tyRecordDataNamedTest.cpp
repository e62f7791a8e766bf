// The typed record data of every class against the name server itself: sample records, read
// from data texts as a zone's records hold them, are written by both serializers, the Route 53
// values as the data of zone lines and the data texts through the zone line writer. named must
// read the two zones as the same records; its canonical presentation must be the Route 53 value
// we wrote, and read back as a Route 53 value it must give the same data, field by field. Types
// Route 53 does not carry (WINS here) only go round through our own forms.

#include "aws/awsRoute53Types.h"
#include "clouddns/tyAwsRecordSerializer.h"
#include "clouddns/tyDnsRecord.h"
#include "clouddns/tyQVRecordSerializer.h"
#include "dns/qvRecordForms.h"
#include "dns/qvRecordTypes.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

const std::string kOrigin = "zone.test.";
const std::string kHex = "2BB183AF5F22588179A53B0A98631FAD1A292118C1C14B4B2D38A5D8F44E0B4F";

struct Sample {
    const char* owner;
    std::int32_t type;
    std::string text;  // the data text, names as the zone's records hold them
};

// Hex in upper case and service parameters in named's own order and quoting: the forms named
// writes back. Service binding targets are absolute, since a Route 53 value read back keeps
// them as written.
const std::vector<Sample>& samples() {
    static const std::vector<Sample> kSamples = {
        {"mx1", kMXRecord, "10\tmail"},
        {"mx2", kMXRecord, "20\tmail.example."},
        {"srv1", kSRVRecord, "0\t5\t5060\tsip"},
        {"srv2", kSRVRecord, "1\t2\t3\tt.example."},
        {"cname1", kCNAMERecord, "host"},
        {"cname2", kCNAMERecord, "host.example."},
        {"sub", kNSRecord, "ns.example."},
        {"naptr1", kNAPTRRecord, "100\t10\tu\tE2U+sip\t!^.*$!sip:x@example.com!\t."},
        {"naptr2", kNAPTRRecord, "10\t20\t\t\t\treplacement"},
        {"txt1", kTXTRecord, "v=spf1 include:_spf.example.com -all\tsecond string"},
        {"txt2", kTXTRecord, "say \"hi\"\tback\\\\slash\tt\\009x\tsemi;colon"},
        {"txt3", kTXTRecord, ""},
        {"spf", kSPFRecord, "v=spf1 -all"},
        {"caa1", kCAARecord, "0\tissue\tca.example.net"},
        {"caa2", kCAARecord, "128\ttbs\tca.example.net; account=1"},
        {"sub", kDSRecord, "12345\t8\t2\t" + kHex},
        {"sshfp1", 44, "1\t1\t0123456789ABCDEF0123456789ABCDEF01234567"},
        {"sshfp2", 44, "4\t2\t" + kHex},
        {"tlsa", kTLSARecord, "3\t1\t1\t" + kHex},
        {"svcb1", 64, "1\tsvc.example.\tmandatory=alpn\talpn=\"h2,h3\"\tport=8443"},
        {"svcb2", 64, "0\talias.example."},
        {"https", 65, "1\t.\talpn=\"h2\"\tipv4hint=192.0.2.1,192.0.2.2"},
        {"a", kARecord, "192.0.2.1"},
        {"aaaa", kAAAARecord, "2001:db8::1"},
        {"ptr", kPTRRecord, "host.example."},
    };
    return kSamples;
}

// The sample as typed data, through the factory the Route 53 delegate uses.
ty::DnsRecord typed(const Sample& inSample, const ty::DnsName& inOrigin) {
    qvResourceRecord theRecord;
    theRecord.setType(inSample.type);
    theRecord.setName(inSample.owner);
    theRecord.setTTL("300");
    theRecord.setData(inSample.text);
    return ty::makeDnsRecord(theRecord, inOrigin);
}

struct Presented {
    std::string owner;
    std::string type;
    std::string data;  // the words joined by one blank, hex blocks joined
};

// named's canonical form of a zone, record by record; the records at the apex are the zone's own.
std::map<std::string, Presented> canonical(const std::string& inZone) {
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("zone.db"), "$ORIGIN " + kOrigin + "\n$TTL 300\n" +
                                                  "@ SOA ns.example. host.example. 1 3600 600 86400 300\n" +
                                                  "@ NS ns.example.\n" + inZone);
    int theStatus = -1;
    const std::string theOutput =
        qvtest::runCommand("named-checkzone -q -D -o - " + kOrigin + " '" + theDir.file("zone.db") + "' 2>&1",
                           &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput << inZone;
    std::map<std::string, Presented> theRecords;
    std::istringstream theLines(theOutput);
    std::string theLine;
    while (std::getline(theLines, theLine)) {
        const Words theWords = qvtest::presentationWords(theLine);
        if (theWords.size() < 4 || theWords[0] == kOrigin) continue;
        Presented theRecord{theWords[0], theWords[3], {}};
        // named writes long hex data in blocks; a Route 53 value holds it in one piece.
        const std::map<std::string, std::size_t> kHexAfter = {{"DS", 3}, {"SSHFP", 2}, {"TLSA", 3}};
        const auto theHex = kHexAfter.find(theRecord.type);
        for (std::size_t i = 4; i < theWords.size(); ++i) {
            const bool theBlock = theHex != kHexAfter.end() && i > 4 + theHex->second;
            if (i > 4 && !theBlock) theRecord.data += ' ';
            theRecord.data += theWords[i];
        }
        theRecords[theRecord.owner + " " + theRecord.type] = theRecord;
    }
    return theRecords;
}

Words fields(const std::string& inText) {
    Words theFields;
    std::string theField;
    std::istringstream theStream(inText);
    while (std::getline(theStream, theField, '\t')) theFields.push_back(theField);
    if (!inText.empty() && inText.back() == '\t') theFields.emplace_back();
    return theFields;
}

std::string keyOf(const Sample& inSample) {
    return inSample.owner + ("." + kOrigin) + " " + recordTypeName(inSample.type);
}

TEST(tyRecordDataNamed, BothFormsAreTheRecordsNamedReads) {
    const ty::DnsName theOrigin(kOrigin);
    const ty::serializer::QVRecordSerializer theTextWriter(theOrigin);
    const ty::serializer::AwsRecordSerializer theRoute53Writer(theOrigin);
    std::string theValueZone, theTextZone;
    std::map<std::string, std::string> theValues;
    for (const Sample& theSample : samples()) {
        const ty::DnsRecord theRecord = typed(theSample, theOrigin);
        const std::string theValue = theRecord.getRData()->serializeAws(theRoute53Writer).GetValue();
        theValues[keyOf(theSample)] = theValue;
        theValueZone += std::string(theSample.owner) + " 300 IN " + recordTypeName(theSample.type) + " " + theValue;
        theValueZone += "\n";
        theTextZone += formatRecordLine(theSample.owner, "300", theSample.type,
                                        theRecord.getRData()->serializeText(theTextWriter), "", 0, true, "", true, ' ',
                                        false) +
                       "\n";
    }
    const std::map<std::string, Presented> theNamed = canonical(theValueZone);
    ASSERT_EQ(theNamed.size(), samples().size());
    // The data texts, written as zone lines, are the same records.
    const std::map<std::string, Presented> theFromTexts = canonical(theTextZone);
    for (const auto& [theKey, theRecord] : theNamed) {
        SCOPED_TRACE(theKey);
        ASSERT_EQ(theFromTexts.count(theKey), 1u);
        EXPECT_EQ(theFromTexts.at(theKey).data, theRecord.data);
    }

    for (const Sample& theSample : samples()) {
        const std::string theKey = keyOf(theSample);
        SCOPED_TRACE(theKey + " [" + theSample.text + "]");
        ASSERT_EQ(theNamed.count(theKey), 1u);
        const Presented& thePresented = theNamed.at(theKey);
        // What we wrote is named's own canonical form.
        EXPECT_EQ(theValues[theKey], thePresented.data);
        // Read back as Route 53 sends it, the data is what we wrote, field by field.
        Aws::Route53::Model::ResourceRecord theValue;
        theValue.SetValue(thePresented.data);
        Aws::Route53::Model::ResourceRecordSet theSet;
        theSet.SetName(thePresented.owner);
        theSet.SetType(toRoute53RecordType(theSample.type));
        theSet.SetTTL(300);
        const ty::DnsRecord theBack = ty::makeDnsRecordFromRoute53(theValue, theSet, theOrigin);
        const ty::DnsRecord theOriginal = typed(theSample, theOrigin);
        EXPECT_EQ(fields(theBack.getRData()->serializeText(theTextWriter)),
                  fields(theOriginal.getRData()->serializeText(theTextWriter)));
        EXPECT_TRUE(theBack.getRData()->equals(*theOriginal.getRData()));
    }
}

TEST(tyRecordDataNamed, TypesOutsideRoute53GoRoundOurForms) {
    const ty::DnsName theOrigin(kOrigin);
    const ty::serializer::QVRecordSerializer theTextWriter(theOrigin);
    const ty::serializer::AwsRecordSerializer theRoute53Writer(theOrigin);
    for (const Sample& theSample : std::vector<Sample>{{"wins", kWINSRecord, "LOCAL\tL2\tC900\t192.0.2.1\t192.0.2.2"},
                                                       {"winsr", kWINSRRecord, "L5\tC6\tr.example."}}) {
        SCOPED_TRACE(theSample.text);
        const ty::DnsRecord theRecord = typed(theSample, theOrigin);
        EXPECT_EQ(theRecord.getRData()->serializeText(theTextWriter), theSample.text);
        const std::string theValue = theRecord.getRData()->serializeAws(theRoute53Writer).GetValue();
        EXPECT_TRUE(ty::rdata::AnyData::fromRoute53Value(theValue).equals(*theRecord.getRData()));
    }
}

}  // namespace
