// Route 53 values our serializer writes, stored by a Route 53 endpoint (moto_server on a free
// loopback port) and read back into typed data and system records. boto3 only carries the texts.

#include "aws/awsRoute53Types.h"
#include "clouddns/tyAwsRecordSerializer.h"
#include "clouddns/tyDnsRecord.h"
#include "clouddns/tyQVRecordSerializer.h"
#include "dns/qvRecordTypes.h"
#include "support/qvNamedFixture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Aws::Route53::Model::RRType;
using ty::DnsName;

std::string trimmed(std::string inText) {
    while (!inText.empty() && (inText.back() == '\n' || inText.back() == '\r')) inText.pop_back();
    return inText;
}

RRType rrTypeOf(const std::string& inName) {
    const std::int32_t theId = recordTypeFromName(inName);
    const auto theFound = kTypeToRRType.find(theId);
    return theFound == kTypeToRRType.end() ? RRType::NOT_SET : theFound->second;
}

TEST(tyRoute53Moto, ValuesSurviveTheEndpointBothWays) {
    const std::string theProgram = trimmed(qvtest::runCommand("command -v moto_server"));
    const std::string thePython = trimmed(qvtest::runCommand("command -v python3"));
    int theBoto = -1;
    qvtest::runCommand("python3 -c 'import boto3' 2>/dev/null", &theBoto);
    if (theProgram.empty() || theBoto != 0) GTEST_SKIP() << "moto_server or boto3 is not on this machine";

    qvtest::TempDir theDir;
    const std::uint16_t thePort = qvtest::findFreePort();
    qvtest::BackgroundProcess theServer;
    ASSERT_TRUE(theServer.start({theProgram, "-H", "127.0.0.1", "-p", std::to_string(thePort)},
                                theDir.file("moto.log")));
    const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!qvtest::acceptsTCP(thePort)) {
        ASSERT_TRUE(theServer.isRunning()) << qvtest::readFile(theDir.file("moto.log"));
        ASSERT_LT(std::chrono::steady_clock::now(), theDeadline) << "moto_server did not listen";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // System records as a zone's collection holds them: names relative, the apex empty.
    struct Source {
        const char* name;
        std::int32_t type;
        std::string data;
    };
    const std::string k300(300, 'z');
    const std::vector<Source> kRecords = {
        {"txt", kTXTRecord, "a \"quoted\" word\tback\\\\slash"},
        {"", kCAARecord, "0\tissue\tca.example.net"},
        {"", kCAARecord, "128\tiodef\tmailto:security@zone.example"},
        {"", kNAPTRRecord, "100\t10\tU\tE2U+sip\t!^.*$!sip:info@example.com!\t."},
        {"n2", kNAPTRRecord, "65535\t0\tS\tSIP+D2U\t\t_sip._udp"},
        {"n3", kNAPTRRecord, "1\t0\tS\tSIP+D2U\t\t_sip._udp.other."},
        {"svc", 64, "1\tsvc.zone.example.\talpn=h2,h3\tport=8443"},
        {"svc", 64, "0\ttarget.other."},
        {"", 65, "1\t.\talpn=h2\tipv4hint=192.0.2.1"},
        {"", kMXRecord, "10\tmail"},
        {"", kMXRecord, "20\tmail.other."},
        {"_sip._tcp", kSRVRecord, "0\t5\t5060\tsip"},
        {"www", kCNAMERecord, "host"},
        {"child", kNSRecord, "ns1.other."},
        {"child", kDSRecord, "12345\t8\t2\t2BB183AF5F22588179A53B0A98631FAD1A292118ABCD1234567890ABCDEF1234"},
        {"", 44, "4\t2\t123456789abcdef67890123456789abcdef67890123456789abcdef1234567"},
        {"_443._tcp", kTLSARecord, "3\t1\t1\t0123456789ABCDEF"},
        {"spf", kSPFRecord, "v=spf1 include:x -all"},
    };
    const DnsName theOrigin("zone.example.");
    std::vector<ty::DnsRecord> theSources;
    for (const Source& s : kRecords) {
        theSources.push_back(ty::makeDnsRecord(qvResourceRecord(nullptr, s.name, "300", s.type, s.data), theOrigin));
    }
    // A system record cuts TXT strings at 255 characters; typed data itself does not.
    theSources.emplace_back(DnsName("long"), ty::rdata::TXTData(std::vector<std::string>{k300, "short"}), 300);

    const ty::serializer::AwsRecordSerializer theAws(theOrigin);
    const auto ownerOf = [&](const ty::DnsRecord& inRecord) { return DnsName(inRecord.name).qualify(theOrigin).toString(); };
    std::map<std::pair<std::string, std::string>, nlohmann::json> theSets;
    for (const ty::DnsRecord& theRecord : theSources) {
        const std::string theOwner = ownerOf(theRecord);
        nlohmann::json& theSet = theSets[{theOwner, recordTypeName(theRecord.type)}];
        theSet["name"] = theOwner;
        theSet["type"] = recordTypeName(theRecord.type);
        theSet["ttl"] = 300;
        theSet["values"].push_back(theRecord.getRData()->serializeAws(theAws).GetValue());
    }
    EXPECT_EQ(theSets.at({"long.zone.example.", "TXT"})["values"][0], "\"" + k300 + "\" \"short\"");
    nlohmann::json theRequest = {{"zone", "zone.example."}, {"sets", nlohmann::json::array()}};
    for (const auto& [theKey, theSet] : theSets) theRequest["sets"].push_back(theSet);
    qvtest::writeFile(theDir.file("request.json"), theRequest.dump());

    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand(thePython + " " + QV_SOURCE_DIR +
                                                         "/tests/lib/clouddns/route53_roundtrip.py http://127.0.0.1:" +
                                                         std::to_string(thePort) + " < " + theDir.file("request.json"),
                                                     &theStatus);
    ASSERT_EQ(theStatus, 0) << theOutput;
    const nlohmann::json theListed = nlohmann::json::parse(theOutput);

    // Every source record comes back as the same typed data and, written on the origin, as the
    // same data text (names and numbers as the collection holds them).
    const ty::serializer::QVRecordSerializer theText(theOrigin);
    std::size_t theMatched = 0;
    for (const ty::DnsRecord& theSource : theSources) {
        const std::string theOwner = ownerOf(theSource);
        SCOPED_TRACE(theOwner + " " + recordTypeName(theSource.type) + " " +
                     theSource.getRData()->toString().substr(0, 40));
        bool theFound = false;
        for (const nlohmann::json& theSet : theListed["sets"]) {
            if (theSet["name"] != theOwner || theSet["type"] != recordTypeName(theSource.type)) continue;
            Aws::Route53::Model::ResourceRecordSet theAwsSet;
            theAwsSet.SetName(theSet["name"]);
            theAwsSet.SetType(rrTypeOf(theSet["type"]));
            theAwsSet.SetTTL(theSet["ttl"].get<std::int64_t>());
            for (const nlohmann::json& theValue : theSet["values"]) {
                const ty::DnsRecord theBack = ty::makeDnsRecordFromRoute53(
                    Aws::Route53::Model::ResourceRecord().WithValue(theValue.get<std::string>()), theAwsSet, theOrigin);
                EXPECT_EQ(theBack.type, theSource.type);
                EXPECT_EQ(theBack.getTTL(), 300);
                if (!theBack.getRData()->equals(*theSource.getRData())) continue;
                EXPECT_EQ(theBack.getRData()->serializeText(theText), theSource.getRData()->serializeText(theText));
                theFound = true;
            }
        }
        EXPECT_TRUE(theFound) << theOutput;
        theMatched += theFound ? 1 : 0;
    }
    EXPECT_EQ(theMatched, theSources.size());
    theServer.stop();
}

}  // namespace
