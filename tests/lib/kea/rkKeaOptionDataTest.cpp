// Option values written into and read from the six levels of a document, with the lifetime and
// relay pseudo-options of DHCPv4; the documents that result are judged by the service.
#include "kea/rkKeaConfig.h"

#include "dhcp/qvDHCPOption.h"
#include "foundation/qvException.h"
#include "keaTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using keatest::json;

constexpr const char* kDocument = R"({"Dhcp4": {"valid-lifetime": 3000,
    "subnet4": [{"subnet": "10.0.0.0/24", "id": 1, "valid-lifetime": 5000, "min-valid-lifetime": 4000, "max-valid-lifetime": 7200,
        "option-data": [{"code": 6, "space": "dhcp4", "data": "10.0.0.9"}, {"code": 6, "space": "DHCP4", "data": "10.0.0.8"},
                        {"code": 6, "space": "isc", "data": "78"}, {"name": "routers", "data": "10.0.0.1"},
                        {"name": "domain-name", "data": "a.example"}],
        "pools": [{"pool": "10.0.0.10-10.0.0.20"}],
        "reservations": [{"hw-address": "aa:bb:cc:dd:ee:01", "ip-address": "10.0.0.5"}]}],
    "client-classes": [{"name": "gold"}],
    "shared-networks": [{"name": "net", "valid-lifetime": 1800, "subnet4": [{"subnet": "10.1.0.0/24", "id": 2,
        "reservations": [{"hw-address": "aa:bb:cc:dd:ee:02", "ip-address": "10.1.0.5"}]}]}],
    "user-context": {"disabledSubnet4": [{"subnet": "10.2.0.0/24", "id": 3,
        "reservations": [{"hw-address": "aa:bb:cc:dd:ee:03", "ip-address": "10.2.0.5"}]}]}}})";

qvFieldDefList definitions() {
    qvFieldDefList theList;
    auto add = [&theList](const char* inID, std::uint32_t inType, const char* inName, const char* inKeaName = "") {
        qvFieldDef theDefinition;
        theDefinition.itsID = inID;
        theDefinition.itsType = inType;
        theDefinition.itsName = inName;
        theDefinition.itsDescription = inKeaName;
        theList.push_back(theDefinition);
    };
    add("::6", qvFieldDef::type_ipv4 | qvFieldDef::type_array, "DNS Servers", "domain-name-servers");
    add("::3", qvFieldDef::type_ipv4 | qvFieldDef::type_array, "routers");
    add("::15", qvFieldDef::type_str, "domain-name");
    add("::19", qvFieldDef::type_bool, "ip-forwarding");
    add("::43", qvFieldDef::type_hexstr, "vendor-encapsulated-options");
    add("vendor-encapsulated-options-space::1", qvFieldDef::type_str, "sub1");
    add("::51", qvFieldDef::type_int, "lease time");
    add("::82", qvFieldDef::type_ip, "relay");
    add("::250", qvFieldDef::type_str, "");  // no name: never written
    return theList;
}

qvDHCPReservation reservation(const char* inMac) {
    qvDHCPReservation theReservation;
    theReservation.itsClientIdentifier = qvReservationIdentifier::fromHardwareAddress(inMac);
    theReservation.itsName = inMac;
    return theReservation;
}

rkPool pool(const char* inFrom, const char* inTo) {
    rkPool thePool;
    thePool.itsFrom = qvIPv6(inFrom);
    thePool.itsTo = qvIPv6(inTo);
    return thePool;
}

class rkKeaOptionDataTest : public ::testing::Test {
protected:
    void SetUp() override { itsConfig.setConfig(json::parse(kDocument)); }
    void writeScope(const char* inScope, const qvDHCPOptionValueList& inValues) {
        itsConfig.writeOptionData(qvIPv6(inScope), {}, {}, "", "", inValues, itsDefinitions);
    }
    json scopeData(const char* inScope) { return itsConfig.getOptionData(qvIPv6(inScope), {}, {}, "", ""); }
    rkKeaConfig itsConfig{4};
    qvFieldDefList itsDefinitions = definitions();
};

TEST_F(rkKeaOptionDataTest, ValuesReplaceTheirEntriesAndKeepOthers) {
    const json theBefore = itsConfig.toJson();
    writeScope("10.0.0.0", {{"::6", "192.0.2.1,192.0.2.2", false}, {"::99", "x", true}, {"::250", "x", true}});
    EXPECT_EQ(itsConfig.toJson(), theBefore);  // unflagged or undefined: nothing, not even a removal

    writeScope("10.0.0.0", {{"::6", "192.0.2.1,192.0.2.2", true}, {"::3", "10.0.0.254", true}});
    EXPECT_EQ(scopeData("10.0.0.0"), json::parse(R"([{"code": 6, "space": "isc", "data": "78"},
        {"name": "domain-name", "data": "a.example"},
        {"name": "domain-name-servers", "code": 6, "csv-format": true, "data": "192.0.2.1,192.0.2.2"},
        {"name": "routers", "code": 3, "csv-format": true, "data": "10.0.0.254"}])"));

    // A subnet without "option-data" gets one.
    writeScope("10.1.0.0", {{"::15", "b.example", true}});
    EXPECT_EQ(scopeData("10.1.0.0"), json::parse(R"([{"name": "domain-name", "code": 15, "data": "b.example"}])"));

    // Booleans are words the service takes, or refused.
    writeScope("10.1.0.0", {{"::19", "yes", true}});
    EXPECT_EQ(scopeData("10.1.0.0").back().at("data"), "true");
    EXPECT_THROW(writeScope("10.1.0.0", {{"::19", "maybe", true}}), qv::ex::Exception<772>);

    std::string theOutput;
    EXPECT_TRUE(qvtest::KeaServer(4).check(itsConfig.toJson(), &theOutput)) << theOutput;
}

TEST_F(rkKeaOptionDataTest, VendorSubOptionsCarryOption43Once) {
    writeScope("10.1.0.0", {{"vendor-encapsulated-options-space::1", "a", true}});
    writeScope("10.1.0.0", {{"vendor-encapsulated-options-space::1", "b", true}});
    EXPECT_EQ(scopeData("10.1.0.0"), json::parse(R"([{"name": "vendor-encapsulated-options"},
        {"name": "sub1", "code": 1, "space": "vendor-encapsulated-options-space", "always-send": true, "data": "b"}])"));
    // With option 43 in the request the request's own entry stands for it.
    itsConfig.writeOptionData({}, {}, {}, "", "", {{"::43", "01:02", true}, {"vendor-encapsulated-options-space::1", "c", true}},
                              itsDefinitions);
    const json theServer = itsConfig.getOptionData({}, {}, {}, "", "");
    ASSERT_EQ(theServer.size(), 2u);
    EXPECT_EQ(theServer[0].at("code"), 43);
}

TEST_F(rkKeaOptionDataTest, LifetimesAndRelaysAtTheirLevels) {
    writeScope("10.0.0.0", {{"::6", "192.0.2.1", true}});  // the fixture's code-only entries, which the service refuses
    writeScope("10.0.0.0", {{"::51", "3600", true}});
    const json theSubnet = itsConfig.getSubnetJson(qvIPv6("10.0.0.0"));
    EXPECT_EQ(theSubnet.at("valid-lifetime"), 3600);
    EXPECT_EQ(theSubnet.at("min-valid-lifetime"), 3600);
    EXPECT_EQ(theSubnet.at("max-valid-lifetime"), 7200);
    EXPECT_FALSE(theSubnet.at("option-data").dump().find("lease") != std::string::npos);

    // Empty: the inherited lifetime (the network's, the server's, else 7200).
    writeScope("10.1.0.0", {{"::51", "", true}});
    EXPECT_EQ(itsConfig.getSubnetJson(qvIPv6("10.1.0.0")).at("valid-lifetime"), 1800);
    writeScope("10.0.0.0", {{"::51", "", true}});
    EXPECT_EQ(itsConfig.getSubnetJson(qvIPv6("10.0.0.0")).at("valid-lifetime"), 3000);
    itsConfig.writeOptionData({}, {}, {}, "", "", {{"::51", "", true}}, itsDefinitions);
    EXPECT_EQ(itsConfig.familyObject().at("valid-lifetime"), 7200);
    EXPECT_THROW(writeScope("10.0.0.0", {{"::51", "soon", true}}), std::invalid_argument);

    // Pools, reservations and classes keep no lifetime.
    const json theBefore = itsConfig.toJson();
    itsConfig.writeOptionData(qvIPv6("10.0.0.0"), {}, pool("10.0.0.10", "10.0.0.20"), "", "", {{"::51", "60", true}},
                              itsDefinitions);
    itsConfig.writeOptionData({}, {}, {}, "gold", "", {{"::51", "60", true}}, itsDefinitions);
    json theAfter = itsConfig.toJson();
    for (json* theObject : {&theAfter["Dhcp4"]["subnet4"][0]["pools"][0], &theAfter["Dhcp4"]["client-classes"][0]})
        theObject->erase("option-data");
    EXPECT_EQ(theAfter, theBefore);

    itsConfig.writeOptionData({}, {}, {}, "", "net", {{"::82", "192.0.2.7", true}}, itsDefinitions);
    EXPECT_EQ(itsConfig.findSharedNetwork("net")->at("relay"), json::parse(R"({"ip-addresses": ["192.0.2.7"]})"));
    EXPECT_THROW(writeScope("10.0.0.0", {{"::82", "10.0.0.300", true}}), qv::ex::Exception<772>);

    std::string theOutput;
    EXPECT_TRUE(qvtest::KeaServer(4).check(itsConfig.toJson(), &theOutput)) << theOutput;

    // DHCPv6 has no such pseudo-options: plain entries.
    rkKeaConfig theV6(6);
    theV6.setConfig(json::parse(R"({"Dhcp6": {}})"));
    theV6.writeOptionData({}, {}, {}, "", "", {{"::51", "3600", true}}, itsDefinitions);
    EXPECT_EQ(theV6.getOptionData({}, {}, {}, "", ""), json::parse(R"([{"name": "lease time", "code": 51, "data": "3600"}])"));
}

TEST_F(rkKeaOptionDataTest, LocationsAndTheirFailures) {
    EXPECT_TRUE(itsConfig.getOptionData({}, {}, {}, "gold", "").is_null());
    // Found through a shared network only when no active subnet holds it; disabled ones are not searched.
    itsConfig.writeOptionData({}, reservation("aa:bb:cc:dd:ee:02"), {}, "", "", {{"::15", "r.example", true}},
                              itsDefinitions);
    EXPECT_EQ(itsConfig.getOptionData(qvIPv6("10.1.0.0"), reservation("aa:bb:cc:dd:ee:02"), {}, "", "").size(), 1u);
    try {
        itsConfig.getOptionData({}, reservation("aa:bb:cc:dd:ee:03"), {}, "", "");
        ADD_FAILURE();
    } catch (const qv::ex::Exception<261>& theError) {
        EXPECT_STREQ(theError.what(), "A reservation with the name \"aa:bb:cc:dd:ee:03\" not found on server.");
    }
    try {
        itsConfig.getOptionData({}, {}, {}, "", "nowhere");
        ADD_FAILURE();
    } catch (const qv::ex::DHCPObjectNotFound& theError) {
        EXPECT_STREQ(theError.what(), "Superscope \"nowhere\" not found on server.");
    }
    try {
        itsConfig.getOptionData(qvIPv6("10.0.0.0"), {}, pool("10.0.0.30", "10.0.0.40"), "", "");
        ADD_FAILURE();
    } catch (const qv::ex::Exception<261>& theError) {
        EXPECT_STREQ(theError.what(), "Pool \"10.0.0.30\" - \"10.0.0.40\" not found.");
    }
    EXPECT_THROW(itsConfig.getOptionData({}, {}, {}, "silver", ""), qv::ex::DHCPError);
    EXPECT_THROW(itsConfig.getOptionData(qvIPv6("10.9.0.0"), {}, {}, "", ""), qv::ex::DHCPError);
}

}  // namespace
