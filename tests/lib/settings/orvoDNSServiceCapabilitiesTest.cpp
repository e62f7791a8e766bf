#include "settings/orvoDNSServiceCapabilities.h"

#include "dns/qvRecordTypes.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

namespace {

// The resulting answers as the service documentation tables them, kept as they stand.
const char* const kAnswers = R"(
| record type | Win2003 | Win2008 | Win2012 | Win2016-2022 | BIND9 | Azure | Route53 | NS1 | Akamai | Generic, GenericV2 |
|---|---|---|---|---|---|---|---|---|---|---|
| A, NS, CNAME, SOA, PTR, MX, TXT, AAAA, SRV | Y | Y | Y | Y | Y | Y | Y | Y | Y | Y |
| WKS, AFSDB, CERT | Y | Y | Y | Y | Y | - | - | - | - | Y |
| HINFO | Y | Y | Y | Y | Y | - | - | Y | - | Y |
| RP | Y | Y | Y | Y | Y | - | - | Y | Y | Y |
| LOC | - | - | - | - | Y | - | - | - | - | Y |
| NAPTR | - | Y | Y | Y | Y | - | Y | Y | Y | Y |
| DNAME | Y | Y | Y | Y | Y | - | - | Y | - | Y |
| DS, SSHFP, DHCID | Y | Y | Y | Y | Y | - | - | - | - | Y |
| RRSIG, NSEC, DNSKEY, NSEC3, NSEC3PARAM, DLV | - | - | Y | Y | Y | - | - | - | - | - |
| TLSA | - | - | - | Y | Y | - | - | - | Y | Y |
| SPF | Y | Y | Y | Y | Y | Y | Y | - | - | Y |
| CAA | - | - | - | Y | Y | Y | Y | Y | Y | Y |
| URI | - | - | - | - | Y | - | - | - | - | Y |
| ALIAS | - | - | - | - | - | Y | Y | - | - | Y |
| CDS, CDNSKEY, CSYNC, SVCB, HTTPS, WINS, WINSR | - | - | - | - | - | - | - | - | - | Y |
)";

// The service type codes each column stands for.
const std::vector<std::vector<std::int32_t>> kColumns = {
    {2}, {3}, {4}, {5, 6, 7}, {64}, {95, 96}, {112}, {128}, {160}, {176, 177},
};

std::vector<std::string> split(const std::string& inText, char inSeparator) {
    std::vector<std::string> theParts;
    std::stringstream theStream(inText);
    for (std::string thePart; std::getline(theStream, thePart, inSeparator);) {
        const auto theStart = thePart.find_first_not_of(' ');
        const auto theEnd = thePart.find_last_not_of(' ');
        theParts.push_back(theStart == std::string::npos ? "" : thePart.substr(theStart, theEnd - theStart + 1));
    }
    return theParts;
}

std::size_t reportsOf(const qvtest::CapturedLog& inLog) { return inLog.count("Offending command: \"false\""); }

}  // namespace

TEST(orvoDNSServiceCapabilitiesTest, ResultingAnswersOverEveryTypeAndService) {
    std::size_t theChecked = 0;
    for (const std::string& theLine : split(kAnswers, '\n')) {
        if (theLine.rfind("| ", 0) != 0 || theLine.rfind("| record type", 0) == 0) continue;
        std::vector<std::string> theCells = split(theLine.substr(1, theLine.size() - 2), '|');
        ASSERT_EQ(theCells.size(), 11u) << theLine;
        for (const std::string& theName : split(theCells[0], ',')) {
            const std::int32_t theType = recordTypeFromName(theName);
            ASSERT_NE(theType, 0) << theName;
            for (std::size_t c = 0; c < kColumns.size(); ++c)
                for (const std::int32_t theService : kColumns[c]) {
                    EXPECT_EQ(dnsServiceHasCapability(theType, theService, false), theCells[c + 1] == "Y")
                        << theName << " on " << theService;
                    ++theChecked;
                }
        }
    }
    EXPECT_EQ(theChecked, 38u * 14u);
}

TEST(orvoDNSServiceCapabilitiesTest, ReportsAtLevelSixOnly) {
    struct Case {
        std::int32_t type;
        std::int32_t service;
        bool answer;
        std::size_t reports;
    } const kCases[] = {
        {256, 64, true, 1},     // URI on BIND9: the unknown-class report only
        {401, 95, true, 1},     // ALIAS on Azure
        {401, 112, true, 1},    // ALIAS on Route53
        {59, 64, false, 2},     // CDS on BIND9: both reports
        {39, 160, false, 1},    // DNAME on Akamai
        {39, 128, true, 0},     // DNAME on NS1
        {46, 176, false, 0},    // DNSSEC on Generic
        {1, 65, false, 1},      // the second BIND9 code is unknown
        {46, 65, false, 1},
        {105, 4, false, 0},     // CAA on Win2012
        {105, 5, true, 0},
        {35, 2, false, 0},
        {35, 3, true, 0},
        {29, 7, false, 0},
        {65281, 176, true, 1},  // WINS on Generic
    };
    for (const Case& c : kCases) {
        qvtest::LogCapture theLog(qvLevelToSeverity(6));
        EXPECT_EQ(dnsServiceHasCapability(c.type, c.service, false), c.answer) << c.type << " on " << c.service;
        EXPECT_EQ(reportsOf(theLog.log()), c.reports) << c.type << " on " << c.service << "\n" << theLog->all();
        qvtest::LogCapture theQuiet(qvLevelToSeverity(5));
        EXPECT_EQ(dnsServiceHasCapability(c.type, c.service, false), c.answer);
        EXPECT_EQ(reportsOf(theQuiet.log()), 0u);
    }
    for (const std::int32_t theType : {1, 46, 256, 401, 65282})
        EXPECT_FALSE(dnsServiceHasCapability(theType, 65, true));
    for (const std::int32_t theService : {0, 2, 64, 65, 999}) {
        EXPECT_TRUE(dnsServiceHasCapability(0, theService, true));
        EXPECT_FALSE(dnsServiceHasCapability(0, theService, false));
    }
}

TEST(orvoDNSServiceCapabilitiesTest, SupportedTypeSets) {
    std::set<std::int32_t> theTypes{999};
    supportedRecordTypes(96, theTypes);
    EXPECT_EQ(theTypes, (std::set<std::int32_t>{1, 2, 5, 6, 12, 15, 16, 28, 33, 99, 105}));
    supportedRecordTypes(177, theTypes);
    std::set<std::int32_t> theExpected;
    for (std::int32_t t = 1; t <= 257; ++t)
        if (t != 46 && t != 47 && t != 48 && t != 50 && t != 51 && t != 104) theExpected.insert(t);
    EXPECT_EQ(theTypes, theExpected);
    for (const std::int32_t theService : {95, 112, 177}) {
        supportedRecordTypes(theService, theTypes);
        EXPECT_FALSE(theTypes.count(401));
    }
    supportedRecordTypes(65, theTypes);
    EXPECT_TRUE(theTypes.empty());
}

TEST(orvoDNSServiceCapabilitiesTest, ZoneTypes) {
    struct Case {
        std::uint8_t zone;
        std::int32_t service;
        bool first;
        bool second;
        bool answer;
    } const kCases[] = {
        {9, 95, false, false, false}, {9, 96, false, false, true},  {9, 112, false, false, true},
        {9, 64, false, false, false}, {0, 2, true, true, true},     {0, 2, true, false, false},
        {3, 2, true, true, false},    {3, 3, true, true, true},     {1, 3, true, true, false},
        {6, 5, false, false, false},  {7, 7, false, false, false},  {3, 4, false, false, true},
        {8, 177, false, false, true}, {8, 176, false, false, false}, {8, 64, false, false, false},
        {0, 128, false, false, true}, {0, 160, true, false, false}, {1, 95, false, false, false},
        {4, 64, false, true, true},   {4, 64, true, true, false},   {4, 176, false, false, true},
        {1, 177, false, false, true}, {2, 177, false, false, false}, {0, 177, true, false, false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(supportsZoneType(c.zone, c.service, c.first, c.second), c.answer)
            << int(c.zone) << " " << c.service << " " << c.first << c.second;
    qvtest::LogCapture theLog(qvLevelToSeverity(6));
    EXPECT_FALSE(supportsZoneType(0, 65, false, false));
    EXPECT_EQ(reportsOf(theLog.log()), 1u);
}

TEST(orvoDNSServiceCapabilitiesTest, ServerTypesAndFurtherQueries) {
    for (std::int32_t t = -1; t <= 300; ++t) {
        const bool theCloud = t == 6 || t == 7 || t == 8 || t == 10;
        EXPECT_EQ(isCloudServerType(t), theCloud) << t;
        EXPECT_EQ(isCloudNameServerType(t), theCloud) << t;
        EXPECT_EQ(isBIND9AzureOrRoute53ServerType(t), t == 2 || t == 6 || t == 7) << t;
        EXPECT_FALSE(isMicrosoftServerType(t));
        EXPECT_FALSE(isMicrosoftADServerType(t));
    }
    EXPECT_TRUE(orvoDNSServiceCapabilities::isDNSSECRecordType(104));
    EXPECT_TRUE(isDNSSECRecordType(43));  // the record table's own view
    EXPECT_FALSE(orvoDNSServiceCapabilities::isDNSSECRecordType(43));
    EXPECT_TRUE(supportsDNSSECRecords(4));
    EXPECT_FALSE(supportsDNSSECRecords(3));
    EXPECT_TRUE(isWindowsDNSService(7));
    EXPECT_FALSE(isWindowsDNSService(64));
    EXPECT_TRUE(isCloudDNSService(160));
    EXPECT_FALSE(isCloudDNSServiceType(177));
    EXPECT_TRUE(isNonCloudDNSService(176));
    EXPECT_FALSE(isNonCloudDNSServiceType(112));
    EXPECT_FALSE(isNonCloudDNSServiceForZoneType(8, 64));
    EXPECT_TRUE(isNonCloudDNSServiceForZoneType(0, 64));
    EXPECT_TRUE(isWin2008OrLaterOrBIND9(3));
    EXPECT_FALSE(isWin2008OrLaterOrBIND9Service(2));
    EXPECT_TRUE(isBIND9Service(64));
    EXPECT_TRUE(isWindowsOrBIND9Unless(2, false));
    EXPECT_FALSE(isWindowsOrBIND9Unless(64, true));
    EXPECT_FALSE(isWindowsOrBIND9Unless(95, false));
    EXPECT_TRUE(isWin2016OrLater(5));
    EXPECT_FALSE(isWin2016OrLater(4));
    EXPECT_TRUE(isWin2012OrLater(4));
    EXPECT_FALSE(isWin2012OrLater(64));
    EXPECT_FALSE(isNeverSupported(64));
    // An unknown service type: a report, and the fallback answer.
    qvtest::LogCapture theLog(qvLevelToSeverity(6));
    EXPECT_FALSE(supportsDNSSECRecords(65));
    EXPECT_FALSE(isWindowsDNSService(65));
    EXPECT_TRUE(isNonCloudDNSService(65));
    EXPECT_TRUE(isNonCloudDNSServiceForZoneType(0, 65));
    EXPECT_FALSE(isNonCloudDNSServiceForZoneType(8, 65));
    EXPECT_FALSE(orvoDNSServiceCapabilities::isDNSSECRecordType(59));
    EXPECT_EQ(reportsOf(theLog.log()), 6u);
}
