// Server, scope and superscope parameters: their property lists, the JSON form fed back, relay
// addresses and the advanced-options file, judged by the service where a document results.
#include "kea/rkKeaConfig.h"

#include "foundation/qvException.h"
#include "keaTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using keatest::json;

rkKeaConfig load(int inFamily, const char* inText) {
    rkKeaConfig theConfig(static_cast<std::uint8_t>(inFamily));
    theConfig.setConfig(json::parse(inText));
    return theConfig;
}

qvDHCPOptionValue flagged(const std::string& inID, const std::string& inValue) { return {inID, inValue, true}; }

std::string valueOf(const qvDHCPOptionValueList& inList, const std::string& inID) {
    for (const auto& theValue : inList)
        if (theValue.itsID == inID) return theValue.itsValue;
    return "<absent>";
}

// The text of the 772 the call throws; empty when it succeeds.
template <typename Call>
std::string failure772(Call&& inCall) {
    try {
        inCall();
    } catch (const qv::ex::Exception<772>& theError) {
        return theError.what();
    }
    return std::string();
}

TEST(rkKeaParametersTest, ServerPropertiesListDefaultsAndTheV6Suffix) {
    rkKeaConfig theV4 = load(4, R"({"Dhcp4": {"valid-lifetime": 4000, "server-tag": "a",
        "control-socket": {"socket-type": "unix", "socket-name": "/run/k.sock"}}})");
    const qvDHCPOptionValueList theList = theV4.getServerProperties();
    std::vector<std::string> theIDs;
    for (const auto& theValue : theList) {
        theIDs.push_back(theValue.itsID);
        EXPECT_FALSE(theValue.itsFlag);
    }
    EXPECT_EQ(theIDs, (std::vector<std::string>{"server-tag", "decline-probation-period", "control-socket-name",
                                                "valid-lifetime", "next-server", "echo-client-id", "match-client-id"}));
    EXPECT_EQ(valueOf(theList, "decline-probation-period"), "86400");
    EXPECT_EQ(valueOf(theList, "control-socket-name"), "/run/k.sock");
    EXPECT_EQ(valueOf(theList, "echo-client-id"), "1");

    rkKeaConfig theV6 = load(6, R"({"Dhcp6": {"valid-lifetime": 4000, "preferred-lifetime": 3000, "renew-timer": 900}})");
    const qvDHCPOptionValueList theList6 = theV6.getServerProperties();
    EXPECT_EQ(valueOf(theList6, "server-tag (v6)"), "");
    EXPECT_EQ(valueOf(theList6, "renew-timer (v6)"), "900");
    EXPECT_EQ(valueOf(theList6, "preferred-lifetime (v6)"), "3000");
    EXPECT_EQ(valueOf(theList6, "rebind-timer (v6)"), "<absent>");
    EXPECT_TRUE(theV6.setServerProperties({flagged("valid-lifetime (v6)", "4500")}));
    EXPECT_EQ(theV6.familyObject().at("valid-lifetime"), 4500);
}

TEST(rkKeaParametersTest, ServerPropertySetterCases) {
    struct Case {
        const char* document;
        qvDHCPOptionValue property;
        const char* error;   // empty: succeeds
        const char* result;  // the family object afterwards (when it succeeds)
    } const kCases[] = {
        {R"({})", flagged("echo-client-id", "maybe"), R"(The value "maybe" give for "echo-client-id" is not a valid boolean.)", ""},
        {R"({})", flagged("echo-client-id", "1"), "", R"({"echo-client-id": true})"},
        {R"({"echo-client-id": false})", flagged("echo-client-id", ""), "", R"({})"},
        {R"({})", flagged("control-socket-name", "/run/x.sock"), "",
         R"({"control-socket": {"socket-name": "/run/x.sock", "socket-type": "unix"}})"},
        {R"({"control-socket": {"socket-name": "/run/x.sock"}})", flagged("control-socket-name", " "), "", R"({})"},
        {R"({"control-socket": {"socket-type": "unix"}})", flagged("server-tag", "t"),
         R"(The "control-socket-name" property is mandatory, if "control-socket-type" is set.)", ""},
        {R"({})", flagged("colour", "red"), R"(Unknown Kea server property "colour" received.)", ""},
        {R"({})", flagged("renew-timer", "-5"), R"(The value "-5" given for "renew-timer" is not a valid integer.)", ""},
        {R"({})", flagged("next-server", "0.0.0.0"), R"(The value "0.0.0.0" given for "next-server" is not a valid IP address.)", ""},
        {R"({})", flagged("next-server", "192.0.2.9"), "", R"({"next-server": "192.0.2.9"})"},
        // Kea 2.2 refuses a lifetime outside its bounds: a new lifetime widens them...
        {R"({"valid-lifetime": 4000, "min-valid-lifetime": 4000, "max-valid-lifetime": 4000})",
         flagged("valid-lifetime", "7200"), "",
         R"({"valid-lifetime": 7200, "min-valid-lifetime": 4000, "max-valid-lifetime": 7200})"},
    };
    for (const Case& theCase : kCases) {
        rkKeaConfig theConfig(4);
        theConfig.setConfig(json{{"Dhcp4", json::parse(theCase.document)}});
        const json theBefore = theConfig.familyObject();
        const std::string theError = failure772([&] { theConfig.setServerProperties({theCase.property}); });
        EXPECT_EQ(theError, theCase.error) << theCase.property.itsID << "=" << theCase.property.itsValue;
        if (*theCase.error) continue;
        json theFamily = theConfig.familyObject();
        theFamily.erase("subnet4");
        theFamily.erase("user-context");
        EXPECT_EQ(theFamily, json::parse(theCase.result)) << theCase.property.itsID << "=" << theCase.property.itsValue;
    }
    // ...unless the request sets them itself.
    rkKeaConfig theConfig = load(4, R"({"Dhcp4": {"min-valid-lifetime": 4000, "max-valid-lifetime": 4000}})");
    theConfig.setServerProperties({flagged("valid-lifetime", "9000"), flagged("max-valid-lifetime", "9500")});
    EXPECT_EQ(theConfig.familyObject().at("max-valid-lifetime"), 9500);
    EXPECT_EQ(theConfig.familyObject().at("min-valid-lifetime"), 4000);

    // Unflagged entries of any key are not applied at all.
    EXPECT_FALSE(theConfig.setServerProperties({{"colour", "red", false}}));
}

TEST(rkKeaParametersTest, GlobalParametersMergeAndMakeTheControlSocket) {
    rkKeaConfig theConfig = load(4, R"({"Dhcp4": {"control-socket": {"socket-type": "unix", "socket-name": "/old", "extra": 1}}})");
    theConfig.setGlobalParameters(json::parse(R"({"control-socket-name": "/new", "control-socket-type": "unix",
        "renew-timer": 100, "valid-lifetime": 4294967295})"));
    const json& theFamily = theConfig.familyObject();
    EXPECT_EQ(theFamily.at("control-socket"), json::parse(R"({"socket-type": "unix", "socket-name": "/new"})"));
    EXPECT_FALSE(theFamily.contains("control-socket-name"));
    EXPECT_FALSE(theFamily.contains("control-socket-type"));
    EXPECT_FALSE(theFamily.contains("valid-lifetime"));  // the reader's "none" stays none
    EXPECT_EQ(theFamily.at("renew-timer"), 100);
    theConfig.setGlobalParameters(json::parse(R"({"next-server": "192.0.2.1"})"));
    theConfig.setGlobalParameters(json::parse(R"({"next-server": ""})"));  // Kea's 0.0.0.0, as the reader gives it
    EXPECT_FALSE(theConfig.familyObject().contains("next-server"));

    theConfig.setGlobalParameters(json::parse(R"({"control-socket-name": null})"));
    EXPECT_TRUE(theConfig.familyObject().contains("control-socket"));
    theConfig.setGlobalParameters(json::parse(R"({"control-socket": {}})"));
    EXPECT_FALSE(theConfig.familyObject().contains("control-socket"));

    EXPECT_NE(failure772([&] { theConfig.setGlobalParameters(json::parse(R"({"control-socket-type": "tcp"})")); }), "");
    try {
        theConfig.setGlobalParameters(json::array({1}));
        ADD_FAILURE();
    } catch (const qv::ex::Exception<1793>& theError) {
        EXPECT_NE(std::string(theError.what()).find("Error updating json options in configuration, "), std::string::npos);
    }
}

TEST(rkKeaParametersTest, ScopeAndSuperscopeProperties) {
    rkKeaConfig theConfig = load(4, R"({"Dhcp4": {"subnet4": [{"subnet": "10.0.0.0/24", "id": 1, "interface": "",
        "reservations-global": false, "valid-lifetime": 4000, "min-valid-lifetime": 4000, "max-valid-lifetime": 4000,
        "reservation-mode": "disabled", "relay": {"ip-addresses": ["10.0.0.1", 5, "10.0.0.2"]}}],
        "shared-networks": [{"name": "net", "valid-lifetime": 1800}]}})");
    const qvIPv6 theScope("10.0.0.0");
    qvDHCPOptionValueList theList;
    theConfig.getScopeProperties(theScope, theList);
    EXPECT_EQ(valueOf(theList, "interface"), "<absent>");
    EXPECT_EQ(valueOf(theList, "match-client-id"), "true");
    EXPECT_EQ(valueOf(theList, "reservations-global"), "false");
    EXPECT_EQ(valueOf(theList, "relay-ip-address"), "10.0.0.1, 10.0.0.2");
    EXPECT_EQ(valueOf(theList, "max-valid-lifetime"), "4000");

    struct Case {
        qvDHCPOptionValue property;
        const char* error;
        const char* member;  // the member afterwards; null: absent
        const char* value;
    } const kCases[] = {
        {flagged("reservation-mode", "out-of-pool"), "", "reservation-mode", R"("out-of-pool")"},
        {flagged("reservation-mode", "all"), "", "reservation-mode", R"("all")"},
        {flagged("reservation-mode", "some"),
         R"(The value "some" given for "reservation-mode" is not valid. It should be one of "all", "out-of-pool" or "disabled".)",
         nullptr, nullptr},
        {flagged("relay-ip-address", "10.0.0.1 , 10.0.0.2"), "", "relay", R"({"ip-addresses": ["10.0.0.1", "10.0.0.2"]})"},
        {flagged("relay-ip-address", "10.0.0.1,,10.0.0.2,"), "", "relay", R"({"ip-addresses": ["10.0.0.1", "10.0.0.2"]})"},
        {flagged("relay-ip-address", "10.0.0.300"),
         R"(The value "10.0.0.300" given for "relay-ip-address" is not a valid IP address.)", nullptr, nullptr},
        {flagged("relay-ip-address", ""), "", "relay", nullptr},
        {flagged("relay-ip-address", ",,"), "", "relay", nullptr},
        {flagged("interface", "eth1"), "", "interface", R"("eth1")"},
        {flagged("renew-timer", "5"), R"(The given scope property "renew-timer" is not supported.)", nullptr, nullptr},
        {flagged("match-client-id", "maybe"), R"(The value "maybe" given for "match-client-id" is not a valid boolean.)",
         nullptr, nullptr},
        {flagged("valid-lifetime", "7200"), "", "max-valid-lifetime", "7200"},
    };
    for (const Case& theCase : kCases) {
        rkKeaConfig theCopy = theConfig;
        const std::string theError = failure772([&] { theCopy.setScopeProperties({theCase.property}, theScope); });
        EXPECT_EQ(theError, theCase.error) << theCase.property.itsValue;
        if (!theCase.member) continue;
        const json theSubnet = theCopy.getSubnetJson(theScope);
        if (theCase.value)
            EXPECT_EQ(theSubnet.value(theCase.member, json()), json::parse(theCase.value)) << theCase.property.itsValue;
        else
            EXPECT_FALSE(theSubnet.contains(theCase.member)) << theCase.property.itsValue;
    }

    EXPECT_EQ(theConfig.getSharedNetworkProperties("net"), (qvDHCPOptionValueList{{"valid-lifetime", "1800", false}}));
    theConfig.setSharedNetworkProperties({flagged("interface", "eth0"), flagged("relay-ip-address", "192.0.2.1")}, "net");
    EXPECT_EQ(theConfig.findSharedNetwork("net")->dump(),
              R"({"name":"net","relay":{"ip-addresses":["192.0.2.1"]},"valid-lifetime":1800})");
    EXPECT_THROW(theConfig.getSharedNetworkProperties("none"), qv::ex::DHCPObjectNotFound);
}

// Every change gets a stamp of its own, also within one millisecond and when the clock steps
// back; the stamp's record form carries the milliseconds, and only the very stamp matches.
TEST(rkKeaParametersTest, ChangeStampsNeverRepeat) {
    const std::int64_t theSecond = std::int64_t{qvDateTime::makeTime(1, 3, 2026, 10, 0, 0)} * 1000;
    rkKeaConfig theConfig(4);
    EXPECT_TRUE(theConfig.changeTime().isEmpty());
    const std::vector<std::pair<std::int64_t, std::int64_t>> theRows = {
        {theSecond + 5, theSecond + 5},      // the clock
        {theSecond + 5, theSecond + 6},      // the same millisecond again
        {theSecond - 3000, theSecond + 7},   // the clock stepped back
        {theSecond + 999, theSecond + 999},  // the clock ahead again
    };
    for (const auto& [theNow, theStamp] : theRows) {
        theConfig.stampChange(theNow);
        EXPECT_EQ(theConfig.itsChangeStamp, theStamp) << theNow - theSecond;
    }
    EXPECT_EQ(theConfig.changeDate(), qvDate(1, 3, 2026));
    EXPECT_EQ(theConfig.changeTime(), qvTime(10, 0, 0, 999));
    EXPECT_TRUE(theConfig.isChangeStamp(qvDate(1, 3, 2026), qvTime(10, 0, 0, 999)));
    EXPECT_FALSE(theConfig.isChangeStamp(qvDate(1, 3, 2026), qvTime(10, 0, 0, 998)));
    EXPECT_FALSE(theConfig.isChangeStamp(qvDate(1, 3, 2026), qvTime(10, 0, 0)));
}

TEST(rkKeaParametersTest, AdvancedOptionsFileMasksPasswords) {
    rkKeaConfig theConfig = load(4, R"({"Dhcp4": {"hooks-libraries": [{"library": "x.so", "parameters":
        {"high-availability": [{"peers": [{"name": "s1", "basic-auth-password": "secret"}]}]}}], "server-tag": "é"}})");
    theConfig.itsChangeStamp = std::int64_t{qvDateTime::makeTime(7, 3, 2026, 13, 0, 0)} * 1000 + 250;
    const orvoFileRecord theRecord = theConfig.getAdvancedServerOptions();
    EXPECT_EQ(theRecord.itsName, "[kea-dhcp4]");
    EXPECT_EQ(theRecord.itsModDate, qvDate(7, 3, 2026));
    EXPECT_EQ(theRecord.itsModTime, qvTime(13, 0, 0, 250));
    EXPECT_FALSE(theRecord.itsFlag);
    EXPECT_EQ(theRecord.value.find("secret"), std::string::npos);
    EXPECT_NE(theRecord.value.find(R"("basic-auth-password": "********")"), std::string::npos);
    EXPECT_NE(theRecord.value.find("\n  \"Dhcp4\"") == std::string::npos ? theRecord.value.find("\n \"Dhcp4\"")
                                                                          : std::string::npos,
              std::string::npos);
    EXPECT_NE(theRecord.value.find("\"é\""), std::string::npos);
}

// The JSON form fed straight back: the service takes it and serves the same configuration.
TEST(rkKeaParametersTest, JsonFormRoundTripsThroughTheService) {
    for (const int theFamily : {4, 6}) {
        qvtest::KeaServer theKea(theFamily);
        theKea.service()["valid-lifetime"] = 4000;
        theKea.service()["renew-timer"] = 1000;
        std::string theError;
        ASSERT_TRUE(theKea.start(&theError)) << theError;
        json theBefore = keatest::runningService(theKea);
        rkKeaConfig theConfig(static_cast<std::uint8_t>(theFamily));
        theConfig.setConfig(json{{theFamily == 6 ? "Dhcp6" : "Dhcp4", theBefore}});
        // The loaded document's own place for disabled scopes is served back as well.
        theBefore["user-context"] = theConfig.familyObject().at("user-context");

        json theCut = json::object();
        const json theForm = theConfig.getServerPropertiesAsJson();
        for (const auto& [theKey, theValue] : theForm.items())
            theCut[theKey.substr(0, theKey.find(' '))] = theValue;
        theConfig.setGlobalParameters(theCut);
        std::string theOutput;
        ASSERT_TRUE(theKea.check(theConfig.toJson(), &theOutput)) << theOutput;
        const json theReply = keatest::command(theKea.socketPath(), "config-set", theConfig.toJson());
        ASSERT_EQ(theReply.at("result"), 0) << theReply.dump();
        EXPECT_EQ(keatest::runningService(theKea), theBefore) << theFamily;
    }
}

// What a scope or a network lists is taken back unchanged: flagged as read, the document stays
// as it was (an inherited value stays inherited) and the service still takes it.
TEST(rkKeaParametersTest, PropertiesWrittenBackAsReadLeaveTheDocument) {
    struct Case {
        int family;
        const char* document;
        const char* scope;
        const char* matchClientId;  // what the scope lists; null: not listed
    } const kCases[] = {
        // Kea has no such member in a subnet6 map: neither listed nor written.
        {6, R"({"Dhcp6": {"subnet6": [{"subnet": "2001:db8::/64", "id": 1, "pools": [{"pool": "2001:db8::10-2001:db8::20"}]}]}})",
         "2001:db8::", nullptr},
        // Inherited from the global level, then from the shared network.
        {4, R"({"Dhcp4": {"match-client-id": false, "subnet4": [{"subnet": "10.0.0.0/24", "id": 1}]}})", "10.0.0.0", "false"},
        {4, R"({"Dhcp4": {"shared-networks": [{"name": "net", "match-client-id": false, "relay": {"ip-addresses": ["0.0.0.0"]},
             "subnet4": [{"subnet": "10.0.1.0/24", "id": 2}]}]}})", "10.0.1.0", "false"},
        // The subnet's own value over the network's; an unspecified next server as written.
        {4, R"({"Dhcp4": {"match-client-id": false, "shared-networks": [{"name": "net", "match-client-id": false,
             "subnet4": [{"subnet": "10.0.2.0/24", "id": 3, "match-client-id": true, "next-server": "0.0.0.0",
             "relay": {"ip-addresses": ["0.0.0.0"]}}]}]}})", "10.0.2.0", "true"},
    };
    for (const Case& theCase : kCases) {
        rkKeaConfig theConfig = load(theCase.family, theCase.document);
        const json theBefore = theConfig.toJson();
        const qvIPv6 theScope(theCase.scope);
        qvDHCPOptionValueList theList;
        theConfig.getScopeProperties(theScope, theList);
        EXPECT_EQ(valueOf(theList, "match-client-id"), theCase.matchClientId ? theCase.matchClientId : "<absent>")
            << theCase.document;
        for (auto& theValue : theList) theValue.itsFlag = true;
        theConfig.setScopeProperties(theList, theScope);
        if (const json* theNetworks = theConfig.sharedNetworks()) {
            for (const json& theNetwork : *theNetworks) {
                qvDHCPOptionValueList theNetworkList = theConfig.getSharedNetworkProperties(theNetwork.at("name"));
                for (auto& theValue : theNetworkList) theValue.itsFlag = true;
                theConfig.setSharedNetworkProperties(theNetworkList, theNetwork.at("name"));
            }
        }
        EXPECT_EQ(theConfig.toJson(), theBefore) << theCase.document;
        std::string theOutput;
        EXPECT_TRUE(qvtest::KeaServer(theCase.family).check(theConfig.toJson(), &theOutput)) << theOutput;
    }

    // A change away from the inherited value is the subnet's own; DHCPv4-only keys are refused
    // for a DHCPv6 subnet instead of making the service refuse the document.
    rkKeaConfig theV4 = load(4, kCases[1].document);
    theV4.setScopeProperties({flagged("match-client-id", "true")}, qvIPv6("10.0.0.0"));
    EXPECT_EQ(theV4.getSubnetJson(qvIPv6("10.0.0.0")).value("match-client-id", json()), json(true));
    rkKeaConfig theV6 = load(6, kCases[0].document);
    for (const char* theKey : {"match-client-id", "next-server"})
        EXPECT_EQ(failure772([&] { theV6.setScopeProperties({flagged(theKey, "1")}, qvIPv6("2001:db8::")); }),
                  fmt::format(R"(The given scope property "{}" is not supported.)", theKey));
}

// A subnet as Kea 2.2 serves it (both bounds written) takes a new lifetime.
TEST(rkKeaParametersTest, ScopeLifetimeOnAServedSubnetPassesTheCheck) {
    qvtest::KeaServer theKea(4);
    theKea.service()["subnet4"] = json::parse(R"([{"subnet": "192.0.2.0/24", "id": 1, "valid-lifetime": 4000}])");
    std::string theError;
    ASSERT_TRUE(theKea.start(&theError)) << theError;
    rkKeaConfig theConfig(4);
    theConfig.setConfig(json{{"Dhcp4", keatest::runningService(theKea)}});
    theConfig.setScopeProperties({flagged("valid-lifetime", "7200"), flagged("relay-ip-address", "10.0.0.1, 10.0.0.2,"),
                                  flagged("reservation-mode", "out-of-pool")},
                                 qvIPv6("192.0.2.0"));
    std::string theOutput;
    EXPECT_TRUE(theKea.check(theConfig.toJson(), &theOutput)) << theOutput << theConfig.toJson().dump();
    EXPECT_TRUE(theConfig.setServerProperties({flagged("valid-lifetime", "9000"), flagged("echo-client-id", "no"),
                                               flagged("control-socket-name", theKea.socketPath())}));
    EXPECT_TRUE(theKea.check(theConfig.toJson(), &theOutput)) << theOutput;
}

}  // namespace
