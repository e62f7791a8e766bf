// Subnets, pools, reservations and client classes as a running Kea reports them, and what the
// writers make of them as Kea accepts it.
#include "kea/rkKeaConfig.h"

#include "foundation/qvException.h"
#include "keaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using keatest::json;

json subnetFixture() {
    return json::parse(R"({
      "host-reservation-identifiers": ["hw-address", "duid", "circuit-id", "client-id", "flex-id"],
      "client-classes": [
        {"name": "HA_server1"},
        {"name": "voip", "test": "substring(option[60].hex,0,6) == 'Aastra'", "next-server": "192.0.2.5",
         "server-hostname": "tftp.example.org", "boot-file-name": "boot.cfg"},
        {"name": "plain", "next-server": "0.0.0.0"}
      ],
      "subnet4": [{
        "id": 7, "subnet": "192.0.2.0/24",
        "pools": [{"pool": "192.0.2.10 - 192.0.2.20"}, {"pool": "192.0.2.64/28", "client-class": "HA_server1"},
                  {"pool": "192.0.2.30-192.0.2.40", "client-class": "voip"}],
        "reservations": [
          {"hw-address": "1A:1B:1C:1D:1E:1F", "ip-address": "192.0.2.100", "hostname": "alpha"},
          {"duid": "01:02:03:04:05:06", "ip-address": "192.0.2.101"},
          {"client-id": "01:AA:BB:CC:DD:EE:FF", "ip-address": "192.0.2.102"},
          {"flex-id": "0a:0b:0c", "ip-address": "192.0.2.103"},
          {"hw-address": "2a:2b:2c:2d:2e:2f", "hostname": "noaddr"}
        ]
      }]
    })");
}

class rkKeaSubnetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        itsKea.service() = subnetFixture();
        std::string theError;
        ASSERT_TRUE(itsKea.start(&theError)) << theError;
        itsService = keatest::runningService(itsKea);
    }
    qvtest::KeaServer itsKea{4};
    json itsService;
};

TEST_F(rkKeaSubnetsTest, RunningSubnetReadsWithPoolsAndReservations) {
    const json& theSubnet = itsService.at("subnet4").at(0);
    rkKeaSubnetContents theContents;
    rkKeaConfig::readScopeWithContents(theSubnet, theContents);
    EXPECT_EQ(rkKeaConfig::readSubnetId(theSubnet), 7u);
    EXPECT_EQ(theContents.itsScope.itsAddress, qvIPv6("192.0.2.0"));
    EXPECT_EQ(theContents.itsScope.itsLastAddress, qvIPv6("192.0.2.255"));
    EXPECT_EQ(theContents.itsScope.itsEnabled, 1u);
    EXPECT_EQ(theContents.itsScope.itsName, "[[qvMagic]]");
    EXPECT_EQ(theContents.itsScope.itsDescription, "[[qvMagic]]");

    ASSERT_EQ(theContents.itsPools.size(), 3u);
    EXPECT_EQ(theContents.itsPools[0].itsFrom, qvIPv6("192.0.2.10"));
    EXPECT_EQ(theContents.itsPools[0].itsTo, qvIPv6("192.0.2.20"));
    EXPECT_EQ(theContents.itsPools[0].itsFailoverRole, "");
    // Kea lists pools in address order.
    EXPECT_EQ(theContents.itsPools[1].itsFrom, qvIPv6("192.0.2.30"));
    EXPECT_EQ(theContents.itsPools[1].itsFailoverRole, "");
    EXPECT_EQ(theContents.itsPools[1].itsText4, "voip");
    EXPECT_EQ(theContents.itsPools[2].itsFrom, qvIPv6("192.0.2.64"));
    EXPECT_EQ(theContents.itsPools[2].itsTo, qvIPv6("192.0.2.79"));
    EXPECT_EQ(theContents.itsPools[2].itsFailoverRole, "primary");
    EXPECT_EQ(theContents.itsPools[2].itsText4, "HA_server1");

    const auto& theReservations = theContents.itsReservations;
    ASSERT_EQ(theReservations.size(), 5u);
    const struct {
        std::int32_t kind;
        const char* address;
        const char* host;
    } kExpected[] = {
        {qvReservationIdentifier::kMAC, "192.0.2.100", "alpha"},
        {qvReservationIdentifier::kDUID, "192.0.2.101", ""},
        {qvReservationIdentifier::kClientID, "192.0.2.102", ""},
        {qvReservationIdentifier::kFlexID, "192.0.2.103", ""},
        {qvReservationIdentifier::kMAC, nullptr, "noaddr"},
    };
    // Kea reports its hosts in an order of its own.
    for (const auto& theWanted : kExpected) {
        SCOPED_TRACE(theWanted.host);
        const auto theFound = std::find_if(theReservations.begin(), theReservations.end(), [&](const qvDHCPReservation& r) {
            return r.itsClientIdentifier.kind() == theWanted.kind && r.itsDdnsHostName == theWanted.host &&
                   (theWanted.address ? r.itsAddresses == std::vector<qvIPv6>{qvIPv6(theWanted.address)}
                                      : r.itsAddresses.empty());
        });
        EXPECT_NE(theFound, theReservations.end());
    }
}

TEST_F(rkKeaSubnetsTest, ClassesReadAndWrittenBackAsKeaAcceptsThem) {
    std::vector<rkClientClass> theClasses;
    rkKeaConfig::readClientClasses(itsService, theClasses);
    ASSERT_EQ(theClasses.size(), 3u);
    EXPECT_EQ(theClasses[1].itsName, "voip");
    EXPECT_EQ(theClasses[1].itsTest, "substring(option[60].hex,0,6) == 'Aastra'");
    EXPECT_EQ(theClasses[1].itsNextServer, qvIPv6("192.0.2.5"));
    EXPECT_EQ(theClasses[1].itsServerHostname, "tftp.example.org");
    EXPECT_EQ(theClasses[1].itsBootFileName, "boot.cfg");
    // Kea reports "0.0.0.0" for a class without a next server.
    EXPECT_FALSE(theClasses[2].itsNextServer.isSet());
    EXPECT_FALSE(theClasses[0].itsNextServer.isSet());

    // An update that clears the test and the boot fields removes them; "option-data" stays.
    json theService = itsService;
    json& theVoip = theService["client-classes"][1];
    theVoip["option-data"] = json::array({{{"name", "domain-name"}, {"data", "example.org"}}});
    rkClientClass theChanged = theClasses[1];
    theChanged.itsTest.clear();
    theChanged.itsBootFileName.clear();
    theChanged.itsNextServer = qvIPv6();
    rkKeaConfig::writeClientClass(theVoip, theChanged);
    EXPECT_FALSE(theVoip.contains("test"));
    EXPECT_FALSE(theVoip.contains("boot-file-name"));
    EXPECT_FALSE(theVoip.contains("next-server"));
    EXPECT_EQ(theVoip.at("server-hostname"), "tftp.example.org");
    EXPECT_TRUE(theVoip.contains("option-data"));

    // A new class with every member, and pools written with both roles.
    rkClientClass theNew;
    theNew.itsName = "pxe";
    theNew.itsTest = "option[93].hex == 0x0007";
    theNew.itsNextServer = qvIPv6("192.0.2.6");
    theNew.itsBootFileName = "pxelinux.0";
    json theEntry = json::object();
    rkKeaConfig::writeClientClass(theEntry, theNew);
    EXPECT_EQ(theEntry, json::parse(R"({"name": "pxe", "test": "option[93].hex == 0x0007",
                                        "next-server": "192.0.2.6", "boot-file-name": "pxelinux.0"})"));
    theService["client-classes"].push_back(theEntry);
    theService["client-classes"].push_back({{"name", "HA_server2"}});
    json& thePools = theService["subnet4"][0]["pools"];
    rkPool thePool;
    thePool.itsFrom = qvIPv6("192.0.2.200");
    thePool.itsTo = qvIPv6("192.0.2.210");
    thePool.itsFailoverRole = "secondary";
    json thePoolEntry = json::object();
    rkKeaConfig::writePool(thePoolEntry, thePool);
    EXPECT_EQ(thePoolEntry, json::parse(R"({"pool": "192.0.2.200 - 192.0.2.210", "client-class": "HA_server2"})"));
    thePools.push_back(thePoolEntry);

    std::string theOutput;
    EXPECT_TRUE(itsKea.check({{"Dhcp4", theService}}, &theOutput)) << theOutput;
    const json theReply = keatest::command(itsKea.socketPath(), "config-set", {{"Dhcp4", theService}});
    EXPECT_EQ(theReply.at("result"), 0) << theReply.dump();
    theClasses.clear();
    rkKeaConfig::readClientClasses(keatest::runningService(itsKea), theClasses);
    ASSERT_EQ(theClasses.size(), 5u);
    EXPECT_EQ(theClasses[1].itsTest, "");
    EXPECT_EQ(theClasses[1].itsBootFileName, "");
    EXPECT_EQ(theClasses[3].itsBootFileName, "pxelinux.0");
}

TEST(rkKeaSubnets, ReservationCases) {
    struct Case {
        const char* entry;
        const char* error;  // the text of the error inside a list, or null
        std::int32_t kind;
        std::vector<const char*> addresses;
    };
    const Case kCases[] = {
        // The first identifier key in key order wins; a non-string value is passed over.
        {R"({"hw-address": 5, "duid": "01:02:03", "ip-address": "10.0.0.1"})", nullptr, qvReservationIdentifier::kDUID,
         {"10.0.0.1"}},
        {R"({"client-id": "01:02", "circuit-id": "aa", "flex-id": "bb", "duid": "0a:0b"})", nullptr,
         qvReservationIdentifier::kDUID, {}},
        {R"({"circuit-id": "aa", "flex-id": "bb"})", nullptr, qvReservationIdentifier::kCircuitID, {}},
        {R"({"hw-address": "00:11:22:33:44:55", "ip-address": "0.0.0.0"})", nullptr, qvReservationIdentifier::kMAC,
         {"0.0.0.0"}},
        {R"({"duid": "01:02", "ip-address": "10.0.0.1", "ip-addresses": ["2001:db8::1", "2001:db8::2"]})", nullptr,
         qvReservationIdentifier::kDUID, {"10.0.0.1", "2001:db8::1", "2001:db8::2"}},
        {R"({"duid": "01:02", "ip-address": "2001:db8::1"})",
         "Error parsing reservation from reservations, parsed ip-address is IPv6, should be IPv4.", 0, {}},
        {R"({"duid": "01:02", "ip-address": ["10.0.0.1"]})",
         "Error parsing reservation from reservations, ip-address is ill-defined.", 0, {}},
        {R"({"duid": "01:02", "ip-address": "not-an-address"})",
         "Error parsing reservation from reservations, ip-address is not valid.", 0, {}},
        {R"({"duid": "01:02", "hostname": 7})",
         "Error parsing reservation from reservations, parsed hostname is not string.", 0, {}},
        {R"({"ip-address": "10.0.0.1"})",
         "Error parsing reservation from reservations, unable to determine client identifier.", 0, {}},
        {R"({})", "Error parsing reservation from reservations, reservation json entry is empty or non-object.", 0, {}},
        {R"("text")", "Error parsing reservation from reservations, reservation json entry is empty or non-object.", 0,
         {}},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.entry);
        const json theSubnet = {{"reservations", json::array({json::parse(theCase.entry)})}};
        std::vector<qvDHCPReservation> theReservations;
        if (theCase.error) {
            try {
                rkKeaConfig::readReservations(theSubnet, theReservations);
                ADD_FAILURE() << "no error";
            } catch (const qvException& theError) {
                EXPECT_EQ(theError.getCode(), 261u);
                EXPECT_STREQ(theError.what(), theCase.error);
            }
            continue;
        }
        rkKeaConfig::readReservations(theSubnet, theReservations);
        ASSERT_EQ(theReservations.size(), 1u);
        EXPECT_EQ(theReservations[0].itsClientIdentifier.kind(), theCase.kind);
        ASSERT_EQ(theReservations[0].itsAddresses.size(), theCase.addresses.size());
        for (std::size_t i = 0; i < theCase.addresses.size(); ++i)
            EXPECT_EQ(theReservations[0].itsAddresses[i], qvIPv6(theCase.addresses[i]));
    }
    // A MAC text that is no MAC address is the identifier's own error, unchanged.
    std::vector<qvDHCPReservation> theReservations;
    EXPECT_THROW(rkKeaConfig::readReservations({{"reservations", {{{"hw-address", "zz"}}}}}, theReservations),
                 qv::ex::InvalidReservationIdentifier);
    rkKeaConfig::readReservations({{"reservations", json::array()}}, theReservations);
    rkKeaConfig::readReservations({{"reservations", "none"}}, theReservations);
    EXPECT_TRUE(theReservations.empty());
}

TEST(rkKeaSubnets, PoolsScopesAndAddresses) {
    const struct {
        const char* entry;
        const char* from;
        const char* to;
        const char* error;
    } kPools[] = {
        {R"({"pool": "192.0.2.10 - 192.0.2.20"})", "192.0.2.10", "192.0.2.20", nullptr},
        {R"({"pool": "192.0.2.10-192.0.2.20"})", "192.0.2.10", "192.0.2.20", nullptr},
        {R"({"pool": "192.0.2.0/28"})", "192.0.2.0", "192.0.2.15", nullptr},
        {R"({"pool": "2001:db8::/64"})", "2001:db8::", "2001:db8::ffff:ffff:ffff:ffff", nullptr},
        {R"({"pool": 5})", nullptr, nullptr, "Error parsing pool from pools, pool is ill-defined."},
        {R"(["192.0.2.1"])", nullptr, nullptr, "Error parsing pool from pools, pool is ill-defined."},
        {R"({"pool": "garbage"})", nullptr, nullptr, "Error parsing pool from pools, addresses are ill-defined."},
        {R"({"client-class": "x"})", nullptr, nullptr, "Error parsing pool from pools, out of range:"},
    };
    for (const auto& theCase : kPools) {
        SCOPED_TRACE(theCase.entry);
        rkPool thePool;
        if (theCase.error) {
            try {
                rkKeaConfig::readPool(json::parse(theCase.entry), thePool);
                ADD_FAILURE() << "no error";
            } catch (const qv::ex::Exception<261>& theError) {
                EXPECT_EQ(std::string(theError.what()).rfind(theCase.error, 0), 0u) << theError.what();
            }
            continue;
        }
        rkKeaConfig::readPool(json::parse(theCase.entry), thePool);
        EXPECT_EQ(thePool.itsFrom, qvIPv6(theCase.from));
        EXPECT_EQ(thePool.itsTo, qvIPv6(theCase.to));
    }
    rkPool thePool;
    thePool.itsFrom = qvIPv6("192.0.2.1");
    thePool.itsTo = qvIPv6("192.0.2.9");
    json theEntry = {{"client-class", "kept"}};
    rkKeaConfig::writePool(theEntry, thePool);
    EXPECT_EQ(theEntry, json::parse(R"({"pool": "192.0.2.1 - 192.0.2.9", "client-class": "kept"})"));
    thePool.itsFailoverRole = "standby";
    try {
        rkKeaConfig::writePool(theEntry, thePool);
        ADD_FAILURE() << "standby written";
    } catch (const qv::ex::Exception<261>& theError) {
        EXPECT_STREQ(theError.what(), "Unsupported role: standby.");
    }

    rkScope theScope;
    rkKeaConfig::readScope({{"subnet", "2001:db8:1::/48"}, {"disabledScope", true}}, theScope);
    EXPECT_EQ(theScope.itsAddress, qvIPv6("2001:db8:1::"));
    EXPECT_EQ(theScope.itsEnabled, 0u);
    EXPECT_THROW(rkKeaConfig::readScope({{"subnet", "10.0.0.0/8"}, {"disabledScope", "yes"}}, theScope),
                 json::type_error);
    try {
        rkKeaConfig::readScope({{"id", 1}}, theScope);
        ADD_FAILURE();
    } catch (const qv::ex::Exception<261>& theError) {
        EXPECT_NE(std::string(theError.what()).find("Unable to parse subnet from json, error: "), std::string::npos);
        EXPECT_NE(std::string(theError.what()).find("key 'subnet' not found"), std::string::npos);
    }
    EXPECT_EQ(rkKeaConfig::readSubnetId({{"id", 12.7}}), 12u);
    EXPECT_THROW(rkKeaConfig::readSubnetId({{"id", 1e300}}), json::out_of_range);
    EXPECT_THROW(rkKeaConfig::readSubnetId({{"subnet", "10.0.0.0/8"}}), qv::ex::Exception<288>);
    EXPECT_THROW(rkKeaConfig::readSubnetId({{"id", "1"}}), json::type_error);

    qvIPv6 theAddress;
    EXPECT_TRUE(rkKeaConfig::readAddress("10.1.2.3", theAddress));
    EXPECT_FALSE(rkKeaConfig::readAddress("0.0.0.0", theAddress));
    EXPECT_TRUE(theAddress.isIPv4());
    EXPECT_THROW(rkKeaConfig::readAddress("::", theAddress), qv::ex::Exception<261>);
    EXPECT_THROW(rkKeaConfig::readAddress(json(1), theAddress), qv::ex::Exception<261>);
}

}  // namespace
