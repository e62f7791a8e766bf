// Client classes and their bindings to subnets, pools and shared networks; user-defined option
// definitions carried through every level. Results are judged by the service.
#include "kea/rkKeaConfig.h"

#include "dhcp/qvDHCPOption.h"
#include "foundation/qvException.h"
#include "keaTestSupport.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

namespace {

using keatest::json;

constexpr const char* kDocument = R"J({"Dhcp4": {
    "client-classes": [{"name": "Gold", "test": "member('ALL')", "option-data": [{"name": "domain-name", "data": "g.example"}]},
                       {"name": "Silver"}],
    "subnet4": [{"subnet": "10.0.0.0/24", "id": 1, "client-class": "Gold",
                 "pools": [{"pool": "10.0.0.10-10.0.0.20", "client-class": "Gold"}, {"pool": "10.0.0.30-10.0.0.40"}]},
                {"subnet": "10.5.0.0/24", "id": 5, "client-class": "Silver",
                 "pools": [{"pool": "10.5.0.10-10.5.0.20", "client-class": "Gold"}, {"pool": "10.5.0.30-10.5.0.40", "client-class": "Nobody"}]}],
    "shared-networks": [{"name": "net", "client-class": "Gold",
                         "subnet4": [{"subnet": "10.1.0.0/24", "id": 2, "pools": [{"pool": "10.1.0.10-10.1.0.20", "client-class": "Gold"}]}]}],
    "user-context": {"disabledSubnet4": [{"subnet": "10.2.0.0/24", "id": 3, "client-class": "Gold"}]}}})J";

rkClientClass named(const char* inName, const char* inTest = "") {
    rkClientClass theClass;
    theClass.itsName = inName;
    theClass.itsTest = inTest;
    return theClass;
}

rkPool pool(const char* inFrom, const char* inTo) {
    rkPool thePool;
    thePool.itsFrom = qvIPv6(inFrom);
    thePool.itsTo = qvIPv6(inTo);
    return thePool;
}

bool accepted(const rkKeaConfig& inConfig) {
    std::string theOutput;
    const bool theAccepted = qvtest::KeaServer(inConfig.family()).check(inConfig.toJson(), &theOutput);
    EXPECT_TRUE(theAccepted) << theOutput;
    return theAccepted;
}

class rkKeaClientClassesTest : public ::testing::Test {
protected:
    void SetUp() override { itsConfig.setConfig(json::parse(kDocument)); }
    rkKeaConfig itsConfig{4};
};

TEST_F(rkKeaClientClassesTest, ListingCarriesAssignmentsAndLookupsSortAddresses) {
    const std::vector<rkClientClass> theClasses = itsConfig.getClientClasses();
    ASSERT_EQ(theClasses.size(), 2u);
    // Gold: subnet 10.0.0.0 and its pool, a pool of 10.5.0.0, the disabled subnet, the network's pool.
    ASSERT_EQ(theClasses[0].itsAssignments.size(), 5u);
    EXPECT_EQ(theClasses[0].itsAssignments[0].itsScopeAddress, qvIPv6("10.0.0.0"));
    EXPECT_FALSE(theClasses[0].itsAssignments[0].itsPool.itsFrom.isSet());
    EXPECT_EQ(theClasses[0].itsAssignments[1].itsPool.itsFrom, qvIPv6("10.0.0.10"));
    EXPECT_EQ(theClasses[0].itsAssignments[3].itsScopeAddress, qvIPv6("10.2.0.0"));
    EXPECT_EQ(theClasses[1].itsAssignments.size(), 1u);

    EXPECT_EQ(itsConfig.findClientClassAssignments("Gold"),
              (std::vector<qvIPv6>{qvIPv6("10.0.0.0"), qvIPv6("10.1.0.0"), qvIPv6("10.5.0.0")}));
    EXPECT_TRUE(rkKeaConfig(4).getClientClasses().empty());

    EXPECT_EQ(itsConfig.getClientClassBySuperscope("net"), "Gold");
    EXPECT_EQ(itsConfig.getClientClassByPool(pool("10.0.0.30", "10.0.0.40"), qvIPv6("10.0.0.0")), "");
    try {
        itsConfig.getClientClassBySuperscope("none");
        ADD_FAILURE();
    } catch (const qv::ex::Exception<261>& theError) {
        EXPECT_STREQ(theError.what(), "Superscope \"none\" doesn't exist.");
    }
    EXPECT_THROW(itsConfig.getClientClassByPool(pool("10.0.0.50", "10.0.0.60"), qvIPv6("10.0.0.0")), qv::ex::Exception<261>);
}

TEST_F(rkKeaClientClassesTest, CreateUpdateRenameRemove) {
    itsConfig.createClientClass(named("gold"));  // names are case-sensitive
    EXPECT_EQ(itsConfig.getClientClassJson("gold"), json::parse(R"({"name": "gold"})"));
    try {
        itsConfig.createClientClass(named("gold"));
        ADD_FAILURE();
    } catch (const qv::ex::Exception<16555>& theError) {
        EXPECT_STREQ(theError.what(), "Client class \"gold\" already exists on the server.");
    }
    rkKeaConfig theEmpty(4);
    theEmpty.createClientClass(named("first", "member('ALL')"));
    EXPECT_EQ(theEmpty.familyObject().at("client-classes").size(), 1u);
    EXPECT_THROW(theEmpty.removeClientClass("Gold"), qv::ex::DHCPError);
    EXPECT_THROW(theEmpty.updateClientClass(named("Gold"), "Gold"), qv::ex::DHCPError);

    // An empty test is erased; members the record does not carry stay.
    itsConfig.updateClientClass(named("Gold"), "Gold");
    EXPECT_EQ(itsConfig.getClientClassJson("Gold"),
              json::parse(R"({"name": "Gold", "option-data": [{"name": "domain-name", "data": "g.example"}]})"));
    EXPECT_THROW(itsConfig.updateClientClass(named("Silver"), "Gold"), qv::ex::Exception<16555>);

    itsConfig.updateClientClass(named("Platinum"), "Gold");
    const std::string theText = itsConfig.toJson().dump();
    EXPECT_EQ(theText.find("\"Gold\""), std::string::npos) << theText;
    EXPECT_EQ(itsConfig.getClientClassBySuperscope("net"), "Platinum");
    EXPECT_EQ(itsConfig.getSubnetJson(qvIPv6("10.2.0.0")).at("client-class"), "Platinum");
    EXPECT_TRUE(accepted(itsConfig));

    itsConfig.removeClientClass("Platinum");
    EXPECT_EQ(itsConfig.toJson().dump().find("Platinum"), std::string::npos);
    EXPECT_EQ(itsConfig.getClientClassByScope(qvIPv6("10.5.0.0")), "Silver");
    EXPECT_TRUE(accepted(itsConfig));
}

TEST_F(rkKeaClientClassesTest, Assignments) {
    itsConfig.assignClientClassToScope(qvIPv6("10.0.0.0"), "");
    EXPECT_FALSE(itsConfig.getSubnetJson(qvIPv6("10.0.0.0")).contains("client-class"));
    itsConfig.assignClientClassToPool(pool("10.0.0.30", "10.0.0.40"), "", qvIPv6("10.0.0.0"));
    EXPECT_EQ(itsConfig.getSubnetJson(qvIPv6("10.0.0.0")).at("pools").at(1).at("client-class"), "");
    itsConfig.assignClientClassToSuperscope("net", "Silver");
    EXPECT_EQ(itsConfig.getClientClassBySuperscope("net"), "Silver");
    try {
        itsConfig.assignClientClassToPool(pool("10.0.0.50", "10.0.0.60"), "Gold", qvIPv6("10.0.0.0"));
        ADD_FAILURE();
    } catch (const qv::ex::Exception<261>& theError) {
        EXPECT_STREQ(theError.what(), "Unexpected failure to add client class \"Gold\" to address pool with start address "
                                      "10.0.0.50 and end address 10.0.0.60in the DHCP subnet \"10.0.0.0\".");
    }
    EXPECT_THROW(itsConfig.assignClientClassToSuperscope("none", "Gold"), qv::ex::Exception<261>);
}

// ---- Option definitions ------------------------------------------------------------------

qvFieldDef definition(const char* inID, const char* inName, std::uint32_t inType, std::int64_t inMaximum = 4294967295LL) {
    qvFieldDef theDefinition;
    theDefinition.itsID = inID;
    theDefinition.itsName = inName;
    theDefinition.itsType = inType;
    theDefinition.itsMaximum = inMaximum;
    return theDefinition;
}

TEST(rkKeaOptionDefinitionsTest, CreateListAndRefuse) {
    rkKeaConfig theConfig(4);
    EXPECT_TRUE(theConfig.getOptionDefinitions().itsVendorClasses.empty());
    theConfig.createOptionDefinition(definition("::200", "foo", qvFieldDef::type_int, 300));
    EXPECT_EQ(theConfig.familyObject().at("option-def"), json::parse(R"([{"name": "foo", "code": 200, "type": "uint16",
        "array": false, "record-types": "", "space": "dhcp4", "encapsulate": ""}])"));
    try {
        theConfig.createOptionDefinition(definition("::200", "foo", qvFieldDef::type_int, 300));
        ADD_FAILURE();
    } catch (const qv::ex::Exception<289>& theError) {
        EXPECT_STREQ(theError.what(), "Option definition \"foo\" already exists.");
    }
    theConfig.createOptionDefinition(definition("isc::200", "foo", qvFieldDef::type_str));  // another space: another option
    const rkKeaOptionDefinitions theRead = theConfig.getOptionDefinitions();
    ASSERT_EQ(theRead.itsDefinitions.size(), 2u);
    EXPECT_EQ(theRead.itsDefinitions[1].itsID, "isc::200");
    ASSERT_EQ(theRead.itsVendorClasses.size(), 2u);
    EXPECT_EQ(theRead.itsVendorClasses[1].itsName, "vendor-encapsulated-options-space");

    const json theBefore = theConfig.toJson();
    EXPECT_THROW(theConfig.updateOptionDefinition(definition("::201", "bar", qvFieldDef::type_str)), qv::ex::Exception<288>);
    EXPECT_THROW(theConfig.deleteOptionDefinition(definition("::201", "bar", qvFieldDef::type_str)), qv::ex::Exception<288>);
    EXPECT_EQ(theConfig.toJson(), theBefore);
}

// The option "foo" at every level, named and by code alone, beside isc's foo.
constexpr const char* kDefinitionsDocument = R"({"Dhcp4": {
    "option-def": [{"name": "foo", "code": 200, "type": "uint16", "array": false, "record-types": "", "space": "dhcp4", "encapsulate": ""},
                   {"name": "foo", "code": 200, "type": "string", "array": false, "record-types": "", "space": "isc", "encapsulate": ""}],
    "option-data": [{"name": "foo", "data": "1"}, {"code": 200, "data": "2"}, {"name": "foo", "space": "isc", "data": "x"}],
    "client-classes": [{"name": "c", "option-data": [{"name": "foo", "code": 200, "data": "3"}]}],
    "subnet4": [{"subnet": "10.0.0.0/24", "id": 1, "option-data": [{"code": 200, "space": "dhcp4", "data": "4"}],
                 "pools": [{"pool": "10.0.0.10-10.0.0.20", "option-data": [{"name": "foo", "data": "5"}]}],
                 "reservations": [{"hw-address": "aa:bb:cc:dd:ee:01", "ip-address": "10.0.0.5", "option-data": [{"name": "foo", "data": "6"}]}]}],
    "shared-networks": [{"name": "NAME", "option-data": [{"name": "foo", "data": "7"}],
                         "subnet4": [{"subnet": "10.1.0.0/24", "id": 2, "option-data": [{"name": "foo", "data": "8"}]}]}]}})";

std::string longName() { return std::string(300, 'n'); }

TEST(rkKeaOptionDefinitionsTest, CodeChangesAndDeletionsReachEveryLevel) {
    std::string theText = kDefinitionsDocument;
    theText.replace(theText.find("NAME"), 4, longName());
    rkKeaConfig theConfig(4);
    theConfig.setConfig(json::parse(theText));
    qvtest::LogCapture theLog(9);

    theConfig.updateOptionDefinition(definition("::201", "foo", qvFieldDef::type_int, 300));
    const std::string theDump = theConfig.toJson().dump();
    EXPECT_EQ(theDump.find("\"code\":200"), theDump.rfind("\"code\":200")) << theDump;  // only isc's definition keeps 200
    EXPECT_EQ(theConfig.familyObject().at("option-def").at(0).at("code"), 201);
    EXPECT_EQ(theConfig.familyObject().at("option-data").at(2).contains("code"), false);  // isc's foo untouched
    EXPECT_EQ(theConfig.findSharedNetwork(longName())->at("subnet4").at(0).at("option-data").at(0).at("code"), 201);
    EXPECT_TRUE(theLog->contains("is longer than 256 characters, which is unsupported!"));
    EXPECT_TRUE(accepted(theConfig));

    theConfig.deleteOptionDefinition(definition("::201", "foo", qvFieldDef::type_int, 300));
    json theAfter = theConfig.familyObject();
    EXPECT_EQ(theAfter.at("option-def").size(), 1u);
    EXPECT_EQ(theAfter.at("option-data"), json::parse(R"([{"name": "foo", "space": "isc", "data": "x"}])"));
    for (const json* theObject : {&theAfter["client-classes"][0], &theAfter["subnet4"][0], &theAfter["subnet4"][0]["pools"][0],
                                  &theAfter["subnet4"][0]["reservations"][0], &theAfter["shared-networks"][0]})
        EXPECT_TRUE(theObject->at("option-data").empty()) << theObject->dump();
    EXPECT_TRUE(accepted(theConfig));
}

}  // namespace

namespace {

// Every member of the pushed value is in the fetched one (the service adds its defaults).
void expectContained(const json& inPushed, const json& inFetched, const std::string& inPath) {
    if (inPushed.is_object()) {
        ASSERT_TRUE(inFetched.is_object()) << inPath << ": " << inFetched.dump();
        for (const auto& [theKey, theValue] : inPushed.items()) {
            ASSERT_TRUE(inFetched.contains(theKey)) << inPath << "/" << theKey << " in " << inFetched.dump();
            expectContained(theValue, inFetched.at(theKey), inPath + "/" + theKey);
        }
    } else if (inPushed.is_array()) {
        ASSERT_TRUE(inFetched.is_array() && inFetched.size() == inPushed.size()) << inPath << ": " << inFetched.dump();
        for (std::size_t i = 0; i < inPushed.size(); ++i) expectContained(inPushed[i], inFetched[i], inPath + "/" + std::to_string(i));
    } else {
        EXPECT_EQ(inPushed, inFetched) << inPath;
    }
}

// Classes, definitions, option data and scope parameters edited on a running service's
// document: what config-set takes comes back from config-get.
TEST(rkKeaConfigurationRoundTrip, EditsComeBackFromTheService) {
    qvtest::KeaServer theKea(4);
    theKea.service()["subnet4"] = json::parse(R"([{"subnet": "192.0.2.0/24", "id": 1, "valid-lifetime": 4000,
        "pools": [{"pool": "192.0.2.10-192.0.2.20"}],
        "reservations": [{"hw-address": "aa:bb:cc:dd:ee:01", "ip-address": "192.0.2.5"}]}])");
    std::string theError;
    ASSERT_TRUE(theKea.start(&theError)) << theError;
    rkKeaConfig theConfig(4);
    theConfig.setConfig(json{{"Dhcp4", keatest::runningService(theKea)}});

    const qvIPv6 theScope("192.0.2.0");
    rkPool thePool = pool("192.0.2.10", "192.0.2.20");
    theConfig.createClientClass(named("voip", "substring(option[60].hex,0,4) == 'voip'"));
    theConfig.assignClientClassToPool(thePool, "voip", theScope);
    theConfig.createOptionDefinition(definition("::200", "foo", qvFieldDef::type_int, 300));
    qvFieldDefList theDefinitions = theConfig.getOptionDefinitions().itsDefinitions;
    qvFieldDef theServers = definition("::6", "DNS Servers", qvFieldDef::type_ipv4 | qvFieldDef::type_array);
    theServers.itsDescription = "domain-name-servers";
    theDefinitions.push_back(theServers);
    theConfig.writeOptionData(theScope, {}, {}, "", "", {{"::200", "12", true}, {"::6", "192.0.2.1,192.0.2.2", true}},
                              theDefinitions);
    theConfig.writeOptionData(theScope, {}, thePool, "", "", {{"::200", "13", true}}, theDefinitions);
    theConfig.writeOptionData({}, {}, {}, "voip", "", {{"::200", "14", true}}, theDefinitions);
    theConfig.setScopeProperties({{"relay-ip-address", "10.0.0.1, 10.0.0.2", true}, {"valid-lifetime", "9000", true}},
                                 theScope);
    theConfig.updateOptionDefinition(definition("::201", "foo", qvFieldDef::type_int, 300));

    const json thePushed = theConfig.toJson();
    const json theReply = keatest::command(theKea.socketPath(), "config-set", thePushed);
    ASSERT_EQ(theReply.at("result"), 0) << theReply.dump();
    const json theFetched = keatest::runningService(theKea);
    for (const char* theKey : {"client-classes", "option-def", "subnet4"})
        expectContained(thePushed.at("Dhcp4").at(theKey), theFetched.at(theKey), theKey);
}

}  // namespace
