// Azure record values, record sets and link lists, without a service.

#include "azure/AzureJson.h"

#include "dns/qvRecordCollection.h"
#include "dns/qvResourceRecord.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using namespace azure::json;
using qvtest::LogCapture;

constexpr std::uint32_t kALIAS = 401;

RecordSetKind kind(std::uint32_t inBase, bool inPrivate) {
    RecordSetKind theKind;
    theKind.baseType = inBase;
    theKind.isPrivate = inPrivate ? 1 : 0;
    return theKind;
}

qvResourceRecord record(const std::string& inName, std::int32_t inType, const std::string& inData,
                        const std::string& inTTL = "") {
    return qvResourceRecord(nullptr, inName, inTTL, inType, inData);
}

template <typename F>
std::pair<int, std::string> thrownBy(F&& inCall) {
    try {
        inCall();
    } catch (const qvException& e) {
        return {e.getCode(), e.what()};
    }
    return {-1, ""};
}

TEST(azureJsonRecordData, ValuesToText) {
    const std::string kIP = "/subscriptions/s/resourceGroups/g/providers/Microsoft.Network/publicIPAddresses/ip1";
    const std::string kSet = "/subscriptions/s/resourceGroups/g/providers/Microsoft.Network/dnszones/example.com/A/www";
    const std::string kProfile = "/subscriptions/s/resourceGroups/g/providers/Microsoft.Network/trafficManagerProfiles/tm";
    const std::string kOther = "/subscriptions/s/resourceGroups/g/providers/Microsoft.Cdn/endpointsX/e1";
    const json kSOA = {{"host", "ns1.example.net."}, {"email", "admin.example.net."}, {"serialNumber", 1},
                       {"refreshTime", 3600},        {"retryTime", 300},             {"expireTime", 2419200},
                       {"minimumTTL", 300}};
    struct Row {
        const char* what;
        std::uint32_t type;
        json value;
        bool isPrivate;
        std::optional<std::string> text;
        std::uint32_t base = 0;
    };
    const Row theRows[] = {
        {"A unchanged", 1, {{"ipv4Address", "10.0.0.1"}}, false, "10.0.0.1"},
        {"AAAA unchanged", 28, {{"ipv6Address", "2001:db8::1"}}, true, "2001:db8::1"},
        {"PTR gets no dot", 12, {{"ptrdname", "host.example.com"}}, false, "host.example.com"},
        {"A from an empty object", 1, json::object(), false, std::nullopt},
        {"NS made absolute", 2, {{"nsdname", "ns1.example.com"}}, false, "ns1.example.com."},
        {"NS already absolute", 2, {{"nsdname", "ns1.example.com."}}, false, "ns1.example.com."},
        {"NS without nsdname", 2, json::object(), false, std::nullopt},
        {"CNAME made absolute", 5, {{"cname", "www.example.com"}}, false, "www.example.com."},
        {"CNAME missing", 5, json::object(), false, ""},
        {"SOA public", 6, kSOA, false, "ns1.example.net.\tadmin.example.net.\t1\t3600\t300\t2419200\t300"},
        {"SOA private reads minimumTtl", 6, kSOA, true, "ns1.example.net.\tadmin.example.net.\t1\t3600\t300\t2419200\t"},
        {"MX", 15, {{"preference", 10}, {"exchange", "mail.example.com"}}, false, "10\tmail.example.com."},
        {"MX without preference", 15, {{"exchange", "mail.example.com"}}, false, std::nullopt},
        {"TXT leading empty string", 16, {{"value", {"", "a"}}}, false, "a"},
        {"TXT inner empty string", 16, {{"value", {"a", "", "b"}}}, false, "a\t\tb"},
        {"TXT two strings", 16, {{"value", {"a", "b"}}}, false, "a\tb"},
        {"TXT value not an array", 16, {{"value", "a"}}, false, std::nullopt},
        {"SRV", 33, {{"priority", 1}, {"weight", 2}, {"port", 5060}, {"target", "sip.example.com"}}, false,
         "1\t2\t5060\tsip.example.com."},
        {"CAA", 105, {{"flags", 0}, {"tag", "issue"}, {"value", "ca.example.net"}}, false, "0\tissue\tca.example.net"},
        {"ALIAS public IP", kALIAS, {{"id", kIP}}, false, "A\tPublic IP address: ip1\t" + kIP, 1},
        {"ALIAS record set", kALIAS, {{"id", kSet}}, false, "A\twww\t" + kSet, 1},
        {"ALIAS traffic manager", kALIAS, {{"id", kProfile}}, false, "AAAA\tTraffic manager profile: tm\t" + kProfile, 28},
        {"ALIAS other resource", kALIAS, {{"id", kOther}}, false, "A\tendpointsX: e1\t" + kOther, 1},
        {"ALIAS short id", kALIAS, {{"id", "a/b/c"}}, false, "A\t\ta/b/c", 1},
        {"unknown type", 99, {{"x", "y"}}, false, std::nullopt},
    };
    for (const Row& theRow : theRows) {
        const std::uint32_t theBase = theRow.base ? theRow.base : theRow.type;
        EXPECT_EQ(recordDataToText(theRow.type, theRow.value, kind(theBase, theRow.isPrivate)), theRow.text) << theRow.what;
    }
    // Values of the wrong shape are the JSON library's errors.
    EXPECT_THROW(recordDataToText(5, json::array(), kind(5, false)), json::type_error);
    EXPECT_THROW(recordDataToText(16, {{"value", {1}}}, kind(16, false)), json::type_error);
    EXPECT_THROW(recordDataToText(1, nullptr, kind(1, false)), json::exception);
}

TEST(azureJsonRecordData, RecordsToValues) {
    const std::string kZone = "example.com.";
    struct Row {
        std::int32_t type;
        const char* data;
        bool isPrivate;
        json value;
    };
    const Row theRows[] = {
        {1, "10.0.0.1", false, {{"ipv4Address", "10.0.0.1"}}},
        {28, "2001:db8::1", false, {{"ipv6Address", "2001:db8::1"}}},
        {12, "host", false, {{"ptrdname", "host"}}},
        {2, "ns1", false, {{"nsdname", "ns1.example.com."}}},
        {5, "@", false, {{"cname", "example.com."}}},
        {5, "other.example.net.", false, {{"cname", "other.example.net."}}},
        {15, "10\tmail", false, {{"preference", "10"}, {"exchange", "mail.example.com."}}},
        {16, "a\tb", false, {{"value", {"a", "b"}}}},
        {16, "", false, {{"value", {""}}}},
        {33, "1\t2\t5060\tsip", true, {{"priority", "1"}, {"weight", "2"}, {"port", "5060"}, {"target", "sip.example.com."}}},
        {105, "0\tissue\tca.example.net", false, {{"flags", "0"}, {"tag", "issue"}, {"value", "ca.example.net"}}},
        {6, "ns1.\tadmin.\t1\t2\t3\t4\t5", false,
         {{"host", "ns1."}, {"email", "admin."}, {"serialNumber", "1"}, {"refreshTime", "2"}, {"retryTime", "3"},
          {"expireTime", "4"}, {"minimumTTL", "5"}}},
        {6, "ns1.\tadmin.\t1\t2\t3\t4\t5", true,
         {{"host", "ns1."}, {"email", "admin."}, {"serialNumber", "1"}, {"refreshTime", "2"}, {"retryTime", "3"},
          {"expireTime", "4"}, {"minimumTtl", "5"}}},
        {401, "A\twww\t/x", false, nullptr},
    };
    for (const Row& theRow : theRows)
        EXPECT_EQ(recordToRecordData(kZone, record("n", theRow.type, theRow.data), theRow.isPrivate), theRow.value)
            << theRow.type << " " << theRow.data;

    const json theNumbers = {{"s", "300"}, {"f", 300.9}, {"b", true}, {"n", -1}, {"u", 4294967296ull}};
    EXPECT_EQ(getUIntText(theNumbers, "s"), "");
    EXPECT_EQ(getUIntText(theNumbers, "f"), "300");
    EXPECT_EQ(getUIntText(theNumbers, "b"), "1");
    EXPECT_EQ(getUIntText(theNumbers, "n"), "4294967295");
    EXPECT_EQ(getUIntText(theNumbers, "u"), "0");
    EXPECT_EQ(getUIntText(theNumbers, "missing"), "");
    EXPECT_EQ(getUIntText(json::array(), "s"), "");
    EXPECT_EQ(toAbsoluteName("@"), "");
    EXPECT_EQ(toAbsoluteName("a.b"), "a.b.");
}

TEST(azureJsonRecordSet, TypesAndKinds) {
    EXPECT_EQ(recordTypeFromResourceType("microsoft.network/DNSZONES/A"), 1u);
    EXPECT_EQ(recordTypeFromResourceType("Microsoft.Network/dnszones/a"), 0u);
    EXPECT_EQ(recordTypeFromResourceType("Microsoft.Network/privateDnsZones/TXT"), 16u);
    EXPECT_FALSE(isPrivateRecordSetType("x/dnszones/A"));
    EXPECT_TRUE(isPrivateRecordSetType("x/PRIVATEdnszones/A"));
    EXPECT_EQ(thrownBy([] { isPrivateRecordSetType("Microsoft.Network/A"); }).first, 293);
    EXPECT_EQ(thrownBy([] { RecordSetKind(1, 1); }).first, 293);
    EXPECT_EQ(RecordSetKind(28, 9).isPrivate, 1u);
    EXPECT_EQ(recordDataKey(true, 2), std::nullopt);
    EXPECT_EQ(recordDataKey(true, 105), std::nullopt);
    EXPECT_EQ(recordDataKey(false, 105), "caaRecords");
    EXPECT_EQ(recordDataKey(true, kALIAS), "targetResource");
}

TEST(azureJsonRecordSet, ParsedSets) {
    RecordSet theSet;
    parseRecordSet({{"name", "@"}, {"type", "microsoft.network/DNSZONES/A"}, {"properties", {{"TTL", 300.9}}}}, theSet);
    EXPECT_EQ(theSet.name, "");
    EXPECT_EQ(theSet.type, 1u);
    EXPECT_EQ(theSet.ttl, "300");
    EXPECT_FALSE(theSet.kind.isPrivate);

    parseRecordSet({{"name", "www"}, {"type", "Microsoft.Network/dnszones/A"}, {"properties", {{"TTL", "300"}}}}, theSet);
    EXPECT_EQ(theSet.ttl, "");

    parseRecordSet({{"name", "alias"}, {"type", "Microsoft.Network/dnszones/A"},
                    {"properties", {{"TTL", 60}, {"targetResource", {{"id", "/a/b/c"}}}}}},
                   theSet);
    EXPECT_EQ(theSet.type, kALIAS);
    EXPECT_EQ(theSet.kind.baseType, 1u);
    parseRecordSet({{"name", "alias"}, {"type", "Microsoft.Network/dnszones/A"},
                    {"properties", {{"TTL", 60}, {"targetResource", json::object()}}}},
                   theSet);
    EXPECT_EQ(theSet.type, 1u);
    qvRecordCollection theEmpty("example.com.");
    addRecordSetRecords(theEmpty, theSet);
    EXPECT_EQ(theEmpty.recordCount(), 0u);

    const auto theMissing = thrownBy([&] { parseRecordSet({{"name", "x"}, {"type", "Microsoft.Network/dnszones/A"}}, theSet); });
    EXPECT_EQ(theMissing.first, 65535);
    EXPECT_EQ(theMissing.second, "DNS record x is missing properties.");
    EXPECT_THROW(parseRecordSet(json::array(), theSet), json::type_error);
}

TEST(azureJsonRecordSet, ListsIntoRecords) {
    const json theList = {
        {{"name", "@"}, {"type", "Microsoft.Network/dnszones/SOA"},
         {"properties", {{"TTL", 3600}, {"SOARecord", {{"host", "ns1."}, {"email", "admin."}, {"serialNumber", 7}}}}}},
        {{"name", "www"}, {"type", "Microsoft.Network/dnszones/a"}, {"properties", {{"TTL", 1}}}},
        {{"name", "mail"}, {"type", "Microsoft.Network/dnszones/MX"},
         {"properties", {{"TTL", 300}, {"MXRecords", {{{"preference", 10}, {"exchange", "mx1"}}, {{"exchange", "mx2"}}}}}}},
        {{"name", "@"}, {"type", "Microsoft.Network/dnszones/SOA"},
         {"properties", {{"TTL", 3600}, {"SOARecord", {{"host", "ns2."}}}}}},
    };
    qvRecordCollection theRecords("example.com.");
    LogCapture theLog;
    parseRecordSets(theList, theRecords);
    EXPECT_TRUE(theLog->contains("Unable to parse record: \"Couldn't determine DNS record type for record: www")) << theLog->all();
    ASSERT_EQ(theRecords.recordCount(), 2u);
    const qvResourceRecord* const theSOA = theRecords.getRecord(0, 255, 0);
    EXPECT_EQ(theSOA->type(), 6);
    EXPECT_EQ(theSOA->data(), "ns1.\tadmin.\t7\t\t\t\t");
    const qvResourceRecord* const theMX = theRecords.getRecord(1, 255, 0);
    EXPECT_EQ(theMX->name(), "mail");
    EXPECT_EQ(theMX->ttl(), "300");
    EXPECT_EQ(theMX->data(), "10\tmx1.");

    // A private NS set has no value member: the whole read ends.
    const json thePrivateNS = {{{"name", "@"}, {"type", "Microsoft.Network/privateDnsZones/NS"}, {"properties", {{"ttl", 1}}}}};
    EXPECT_EQ(thrownBy([&] { parseRecordSets(thePrivateNS, theRecords); }).first, 288);

    RecordSetMap theMap;
    parseRecordSetMap(json::array({{{"name", "WWW"}, {"type", "Microsoft.Network/dnszones/A"}, {"properties", {{"TTL", 1}}}},
                                   {{"name", "www"}, {"type", "Microsoft.Network/dnszones/A"}, {"properties", {{"TTL", 2}}}},
                                   {{"name", "x"}, {"type", "Microsoft.Network/dnszones/a"}, {"properties", json::object()}}}),
                      theMap);
    ASSERT_EQ(theMap.size(), 1u);
    EXPECT_EQ(theMap.begin()->first, RecordSetKey("www", 1));
    EXPECT_EQ(theMap.begin()->second.ttl, "1");
}

TEST(azureJsonRecordSet, Edits) {
    const std::string kZone = "example.com.";
    RecordSet theMX;
    theMX.type = 15;
    theMX.kind = RecordSetKind(15, 0);
    theMX.initFromRecord(record("", 15, "10\tmx1"));
    EXPECT_EQ(theMX.json["name"], "@");
    EXPECT_EQ(theMX.json["properties"]["TTL"], "3600");
    EXPECT_EQ(theMX.json["properties"]["MXRecords"], json::array());
    theMX.addRecord(record("", 15, "10\tmx1"), kZone);
    EXPECT_EQ(theMX.json["properties"]["MXRecords"], json::array({{{"preference", "10"}, {"exchange", "mx1.example.com."}}}));
    // As Azure lists them: numbers as numbers.
    theMX.setRecordData(json::array({{{"preference", 10}, {"exchange", "mx1.example.com."}},
                                     {{"preference", 20}, {"exchange", "mx2.example.com."}}}));
    theMX.isModified = false;

    theMX.removeRecord(record("", 15, "20\tMX2"), kZone);
    EXPECT_TRUE(theMX.isModified);
    EXPECT_FALSE(theMX.isEmpty);
    EXPECT_EQ(theMX.recordData().size(), 1u);
    theMX.removeRecord(record("", 15, "10\tmx1.example.com."), kZone);
    EXPECT_TRUE(theMX.isEmpty);
    EXPECT_EQ(theMX.recordData(), json::array());

    RecordSet theCNAME;
    theCNAME.type = 5;
    theCNAME.kind = RecordSetKind(5, 9);
    theCNAME.initFromRecord(record("www", 5, "target", "60"));
    EXPECT_EQ(theCNAME.json["properties"]["ttl"], "60");
    theCNAME.addRecord(record("www", 5, "target"), kZone);
    EXPECT_EQ(theCNAME.json["properties"]["cnameRecord"], json({{"cname", "target.example.com."}}));
    theCNAME.isModified = false;
    // Another target leaves the set alone; its own target empties it.
    theCNAME.removeRecord(record("www", 5, "elsewhere"), kZone);
    EXPECT_FALSE(theCNAME.isModified);
    EXPECT_FALSE(theCNAME.isEmpty);
    theCNAME.removeRecord(record("www", 5, "TARGET"), kZone);
    EXPECT_TRUE(theCNAME.isEmpty);

    RecordSet thePrivateNS;
    thePrivateNS.type = 2;
    thePrivateNS.kind = RecordSetKind(2, 9);
    thePrivateNS.initFromRecord(record("", 2, "ns1"));
    EXPECT_EQ(thrownBy([&] { thePrivateNS.addRecord(record("", 2, "ns1"), kZone); }).first, 288);
}

TEST(azureJsonLinks, ReportedAndRequested) {
    json theReply;
    linksToVNetsJson(nullptr, theReply);
    EXPECT_EQ(theReply, json({{"VNets", json::array()}}));
    const json theAzureLink = {{"name", "l1"},
                               {"id", "/zone/virtualNetworkLinks/l1"},
                               {"properties", {{"virtualNetwork", {{"id", "/vnet/1"}}}, {"registrationEnabled", true}}}};
    linksToVNetsJson(json::array({theAzureLink}), theReply);
    EXPECT_EQ(theReply.dump(), R"({"VNets":[{"id":"/vnet/1","linkname":"l1","registrationEnabled":true}]})");

    VirtualNetworkLinkMap theLinks;
    parseVirtualNetworkLinks(json::array({{{"id", "/vnet/2"}, {"linkname", "first"}, {"registrationEnabled", false}},
                                          {{"id", "/vnet/2"}, {"linkname", "second"}, {"registrationEnabled", true}},
                                          theAzureLink}),
                             theLinks);
    ASSERT_EQ(theLinks.size(), 2u);
    EXPECT_EQ(theLinks["/vnet/2"].linkName, "first");
    EXPECT_FALSE(theLinks["/vnet/2"].registrationEnabled);
    EXPECT_EQ(theLinks["/vnet/1"].linkName, "l1");
    EXPECT_TRUE(theLinks["/vnet/1"].registrationEnabled);

    VirtualNetworkLink theLink;
    const auto theString = thrownBy([&] {
        parseVirtualNetworkLink({{"id", "/vnet/3"}, {"linkname", "l"}, {"registrationEnabled", "true"}}, theLink);
    });
    EXPECT_EQ(theString.first, 65535);
    EXPECT_EQ(theString.second.rfind("Failed to read network associations from json "
                                     "\"{\"id\":\"/vnet/3\",\"linkname\":\"l\",\"registrationEnabled\":\"true\"}\": ",
                                     0),
              0u)
        << theString.second;
    EXPECT_NE(theString.second.find("type must be boolean, but is string"), std::string::npos) << theString.second;
    // "name" without "properties" is a request element, which needs "id" and "linkname".
    EXPECT_EQ(thrownBy([&] { parseVirtualNetworkLink({{"name", "x"}, {"id", "/v"}, {"registrationEnabled", true}}, theLink); }).first,
              65535);
}

}  // namespace
