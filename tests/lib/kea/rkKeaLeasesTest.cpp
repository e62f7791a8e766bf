// Leases written for "lease4-add" and "lease6-add", added to a running Kea and read back from
// what "lease4-get-all" and "lease6-get-all" answer.
#include "kea/rkKeaConfig.h"

#include "foundation/qvDateTime.h"
#include "foundation/qvException.h"
#include "keaTestSupport.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

namespace {

using keatest::json;

rkLease lease(const char* inAddress, const char* inHost, const char* inExpires, const qvReservationIdentifier& inId) {
    rkLease theLease;
    theLease.itsIP = qvIPv6(inAddress);
    theLease.itsHostName = inHost;
    theLease.itsExpires = inExpires;
    theLease.itsClientIdentifier = inId;
    return theLease;
}

const rkLease* findLease(const std::vector<rkLease>& inLeases, const char* inAddress) {
    for (const rkLease& theLease : inLeases)
        if (theLease.itsIP == qvIPv6(inAddress)) return &theLease;
    return nullptr;
}

TEST(rkKeaLeases, RoundTripThroughKea4) {
    qvtest::KeaServer theKea(4);
    theKea.service()["subnet4"] = {{{"id", 1}, {"subnet", "192.0.2.0/24"}, {"valid-lifetime", 3600}}};
    std::string theError;
    ASSERT_TRUE(theKea.start(&theError)) << theError;

    const qvReservationIdentifier theMAC("1a:1b:1c:1d:1e:1f", qvReservationIdentifier::kMAC, true);
    const rkLease theLeases[] = {
        lease("192.0.2.10", "alpha.example.org.", "11/14/2023 11:13:20 PM", theMAC),
        lease("192.0.2.11", "", "01/02/2024 12:05:00 AM",
              qvReservationIdentifier("2a:2b:2c:2d:2e:2f", qvReservationIdentifier::kMAC, true)),
    };
    for (const rkLease& theLease : theLeases) {
        json theArguments = json::object();
        rkKeaConfig::writeLease(theArguments, theLease);
        const json theReply = keatest::command(theKea.socketPath(), "lease4-add", theArguments);
        ASSERT_EQ(theReply.at("result"), 0) << theReply.dump() << " for " << theArguments.dump();
    }
    // What writeLease does not make: a MAC beside a client-id, and an infinite lifetime.
    for (const json& theRaw : {json::parse(R"({"ip-address": "192.0.2.12", "hw-address": "3a:3b:3c:3d:3e:3f",
                                              "client-id": "01:3a:3b:3c:3d:3e:3f"})"),
                               json::parse(R"({"ip-address": "192.0.2.13", "hw-address": "4a:4b:4c:4d:4e:4f",
                                              "valid-lft": 4294967295})")}) {
        const json theReply = keatest::command(theKea.socketPath(), "lease4-add", theRaw);
        ASSERT_EQ(theReply.at("result"), 0) << theReply.dump();
    }
    const json theReply = keatest::command(theKea.socketPath(), "lease4-get-all");
    ASSERT_EQ(theReply.at("result"), 0) << theReply.dump();
    std::vector<rkLease> theRead;
    rkKeaConfig::readLeases(theReply.at("arguments"), theRead);
    ASSERT_EQ(theRead.size(), 4u) << theReply.dump();

    const rkLease* theFirst = findLease(theRead, "192.0.2.10");
    ASSERT_TRUE(theFirst);
    EXPECT_EQ(theFirst->itsExpires, "11/14/2023 11:13:20 PM");
    EXPECT_EQ(theFirst->itsHostName, "alpha.example.org.");
    EXPECT_EQ(theFirst->itsClientIdentifier, theMAC);
    EXPECT_EQ(theFirst->itsText2, "");
    EXPECT_FALSE(theFirst->itsExtra.has_value());
    EXPECT_EQ(findLease(theRead, "192.0.2.11")->itsExpires, "01/02/2024 12:05:00 AM");
    EXPECT_EQ(findLease(theRead, "192.0.2.12")->itsClientIdentifier.kind(), qvReservationIdentifier::kMAC);
    // The infinite lifetime gives the largest expiry, whatever the last transaction time.
    EXPECT_EQ(findLease(theRead, "192.0.2.13")->itsExpires, qvDateTime(4294967295u).getDate().toString(3) + " " +
                                                              qvDateTime(4294967295u).getTime().toString(":", true, false));
}

TEST(rkKeaLeases, RoundTripThroughKea6) {
    qvtest::KeaServer theKea(6);
    theKea.service()["subnet6"] = {{{"id", 1}, {"subnet", "2001:db8:1::/64"}, {"valid-lifetime", 3600}}};
    std::string theError;
    ASSERT_TRUE(theKea.start(&theError)) << theError;
    rkLease theLease = lease("2001:db8:1::20", "six.example.org", "01/02/2024 12:05:00 AM",
                             qvReservationIdentifier("00:01:00:01:aa:bb:cc:dd", 77));
    json theArguments = json::object();
    rkKeaConfig::writeLease(theArguments, theLease);
    EXPECT_EQ(theArguments.at("iaid"), 77);
    json theReply = keatest::command(theKea.socketPath(), "lease6-add", theArguments);
    ASSERT_EQ(theReply.at("result"), 0) << theReply.dump();
    theReply = keatest::command(theKea.socketPath(), "lease6-get-all");
    std::vector<rkLease> theRead;
    rkKeaConfig::readLeases(theReply.at("arguments"), theRead);
    ASSERT_EQ(theRead.size(), 1u) << theReply.dump();
    EXPECT_EQ(theRead[0].itsClientIdentifier.kind(), qvReservationIdentifier::kDUID);
    EXPECT_EQ(theRead[0].itsClientIdentifier.iaid(), 77u);
    EXPECT_EQ(theRead[0].itsExpires, "01/02/2024 12:05:00 AM");
    EXPECT_EQ(theRead[0].itsHostName, "six.example.org");
}

TEST(rkKeaLeases, UnusableEntriesArePassedOver) {
    qvtest::LogCapture theLog;
    const json theArguments = json::parse(R"({"leases": [
        {"ip-address": "0.0.0.0", "hw-address": "00:11:22:33:44:55", "cltt": 1, "valid-lft": 10},
        {"hw-address": "00:11:22:33:44:55", "cltt": 1, "valid-lft": 10},
        {"ip-address": "10.0.0.1", "cltt": 1, "valid-lft": 10},
        {"ip-address": "10.0.0.2", "hw-address": "", "cltt": 1, "valid-lft": 10},
        {"ip-address": "10.0.0.3", "hw-address": "00:11:22:33:44:55", "cltt": 1, "valid-lft": 0},
        {"ip-address": "10.0.0.4", "hw-address": "00:11:22:33:44:55", "cltt": 1, "valid-lft": null},
        {"ip-address": "10.0.0.5", "hw-address": "00:11:22:33:44:55", "valid-lft": 10},
        {"ip-address": "2001:db8::1", "duid": "01:02:03", "cltt": 1, "valid-lft": 10},
        {"ip-address": "2001:db8::2", "hw-address": "00:11:22:33:44:66", "cltt": 1, "valid-lft": 10},
        {"ip-address": "10.0.0.6", "client-id": "01:AB:CD", "cltt": 1700000000, "valid-lft": 3600, "hostname": ""}
    ]})");
    std::vector<rkLease> theLeases;
    rkKeaConfig::readLeases(theArguments, theLeases);
    ASSERT_EQ(theLeases.size(), 2u);
    EXPECT_EQ(theLeases[0].itsIP, qvIPv6("2001:db8::2"));
    EXPECT_EQ(theLeases[0].itsClientIdentifier.kind(), qvReservationIdentifier::kMAC);
    EXPECT_EQ(theLeases[1].itsClientIdentifier.kind(), qvReservationIdentifier::kClientID);
    EXPECT_EQ(theLeases[1].itsExpires, "11/14/2023 11:13:20 PM");
    EXPECT_EQ(theLog->severityOf("Invalid IP address \"0.0.0.0\" found when parsing lease data from Kea."), 2);
    EXPECT_TRUE(theLog->contains("Invalid IP address \"<NN>\" found"));
    for (const char* theAddress : {"10.0.0.1", "10.0.0.2", "2001:db8::1"})
        EXPECT_TRUE(theLog->contains(std::string("No client identifier or hardware address found when parsing lease "
                                                 "data for IP address \"") + theAddress + "\" from Kea."))
            << theAddress << "\n" << theLog->all();
    EXPECT_FALSE(theLog->contains("10.0.0.3"));
    EXPECT_FALSE(theLog->contains("10.0.0.5"));

    // A numeric host name is a type error that ends the reading.
    EXPECT_THROW(rkKeaConfig::readLeases(json::parse(R"({"leases": [{"ip-address": "10.0.0.9",
                     "hw-address": "00:11:22:33:44:55", "cltt": 1, "valid-lft": 5, "hostname": 5}]})"), theLeases),
                 json::type_error);
    // So is a lifetime or time no 32-bit number holds, where a conversion would have no result.
    for (const char* theEntry : {R"("cltt": 1, "valid-lft": 4.001e+24)", R"("cltt": -1e300, "valid-lft": 5)",
                                 R"("cltt": 1, "valid-lft": -1)"})
        EXPECT_THROW(rkKeaConfig::readLeases(json::parse(std::string(R"({"leases": [{"ip-address": "10.0.0.9",
                         "hw-address": "00:11:22:33:44:55", )") + theEntry + "}]}"), theLeases),
                     json::out_of_range)
            << theEntry;
}

TEST(rkKeaLeases, WriterRefusals) {
    rkLease theLease = lease("10.0.0.1", "bad host", "", qvReservationIdentifier());
    json theArguments;
    try {
        rkKeaConfig::writeLease(theArguments, theLease);
        ADD_FAILURE();
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 5376u);
        EXPECT_STREQ(theError.what(), "invalid hostname.");
    }
    theLease.itsHostName = "";
    theLease.itsExpires = "sometime soon";
    try {
        rkKeaConfig::writeLease(theArguments, theLease);
        ADD_FAILURE();
    } catch (const qv::ex::DHCPError& theError) {
        EXPECT_STREQ(theError.what(), "Lease expiry ill-formatted, given: \"sometime soon\".");
    }
    theLease.itsExpires.clear();
    theLease.itsClientIdentifier = qvReservationIdentifier("01:AB:CD:EF", qvReservationIdentifier::kClientID, true);
    theArguments = json::object();
    rkKeaConfig::writeLease(theArguments, theLease);
    EXPECT_EQ(theArguments, json::parse(R"({"ip-address": "10.0.0.1", "client-id": "01abcdef"})"));
    theLease.itsClientIdentifier = qvReservationIdentifier("c1", qvReservationIdentifier::kCircuitID, true);
    theArguments = json::object();
    rkKeaConfig::writeLease(theArguments, theLease);
    EXPECT_EQ(theArguments.at("circuit-id"), "c1");

    EXPECT_FALSE(rkKeaConfig::readOptionalString({{"a", nullptr}}, "a"));
    EXPECT_FALSE(rkKeaConfig::readOptionalString({{"a", json::array()}}, "a"));
    EXPECT_EQ(rkKeaConfig::readOptionalString({{"a", ""}}, "a"), std::string());
    EXPECT_THROW(rkKeaConfig::readOptionalString({{"a", {1}}}, "a"), json::type_error);
}

}  // namespace
