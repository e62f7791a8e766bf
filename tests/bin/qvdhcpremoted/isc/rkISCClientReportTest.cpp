// Which reservations and leases one client holds: the ISC report over files of the test's own,
// and the default report composed from a delegate's own scope, reservation and lease lists.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "rkServerDelegate.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include "dhcp/qvReservationIdentifier.h"
#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kConf =
    "host top { hardware ethernet aa:bb:cc:dd:ee:ff; fixed-address 10.9.0.1; }\n"
    "subnet 10.0.0.0 netmask 255.255.255.0 {\n"
    "  group {\n"
    "    # Q&V Suite Group Name: Lab\n"
    "    host inner { hardware ethernet AA:BB:CC:DD:EE:FF; fixed-address 10.0.0.5; }\n"
    "  }\n"
    "  host other { hardware ethernet 00:00:00:00:00:01; fixed-address 10.0.0.6; }\n"
    "  host bare { fixed-address 10.0.0.7; }\n"
    "}\n"
    "group {\n"
    "  # Q&V Suite Group Name: Outer\n"
    "  subnet 10.1.0.0 netmask 255.255.255.0 {\n"
    "    host deep { hardware ethernet aa:bb:cc:dd:ee:ff; fixed-address 10.1.0.7; }\n"
    "  }\n"
    "}\n";

std::string lease(const char* inAddress, const char* inState, const char* inHardware) {
    std::string theText = std::string("lease ") + inAddress + " {\n  starts 6 2026/12/19 10:00:00;\n"
                          "  ends 6 2026/12/19 22:00:00;\n  binding state " + inState + ";\n";
    if (*inHardware) theText += std::string("  hardware ethernet ") + inHardware + ";\n";
    return theText + "}\n";
}

class ISCClientReport : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::writeFile(itsDir.file("dhcpd.conf"), kConf);
        qvtest::writeFile(itsDir.file("dhcpd.leases"),
                          lease("10.0.0.5", "active", "aa:bb:cc:dd:ee:ff") + lease("10.0.0.20", "Active", "aa:bb:cc:dd:ee:ff") +
                              lease("10.0.0.21", "free", "aa:bb:cc:dd:ee:ff") +
                              lease("10.0.0.22", "expired", "aa:bb:cc:dd:ee:ff") +
                              lease("10.200.0.1", "active", "aa:bb:cc:dd:ee:ff") +
                              lease("10.0.0.30", "active", "00:00:00:00:00:02") + lease("10.0.0.31", "active", ""));
        rkServerInfo theInfo;
        theInfo.itsServerType = DHCPServerType::iscDHCP;
        itsDelegate = std::make_unique<rkISCDHCPServerDelegate4>(theInfo);
        itsDelegate->itsConfigFileName = itsDir.file("dhcpd.conf");
        itsDelegate->itsLeaseFileName = itsDir.file("dhcpd.leases");
    }

    qvtest::TempDir itsDir;
    std::unique_ptr<rkISCDHCPServerDelegate4> itsDelegate;
};

TEST_F(ISCClientReport, HostsWithTheirScopeAndGroupAndTheLeasesTheyDoNotCover) {
    for (const char* theQuery : {"aa-bb-cc-dd-ee-ff", "AABB.CCDD.EEFF", "aabbccddeeff", "AA:BB:CC:DD:EE:FF"}) {
        SCOPED_TRACE(theQuery);
        std::vector<qvDHCPReservation> theHosts;
        std::vector<rkLeaseAddress> theLeases;
        itsDelegate->getIPFromClientIdentifierReport(theQuery, theHosts, theLeases);
        ASSERT_EQ(theHosts.size(), 3u);
        EXPECT_EQ(theHosts[0].itsName, "top");
        EXPECT_EQ(theHosts[0].itsLocalAddress, qvIPv6());
        EXPECT_EQ(theHosts[0].itsLocalText, "");
        EXPECT_EQ(theHosts[1].itsName, "inner");
        EXPECT_EQ(theHosts[1].itsLocalAddress, qvIPv6("10.0.0.0"));
        EXPECT_EQ(theHosts[1].itsLocalText, "Lab");
        // The group above the subnet is not the host's group.
        EXPECT_EQ(theHosts[2].itsName, "deep");
        EXPECT_EQ(theHosts[2].itsLocalAddress, qvIPv6("10.1.0.0"));
        EXPECT_EQ(theHosts[2].itsLocalText, "");
        ASSERT_EQ(theLeases.size(), 2u);
        EXPECT_EQ(theLeases[0].itsLease.itsIP, qvIPv6("10.0.0.20"));
        EXPECT_EQ(theLeases[0].itsAddress, qvIPv6("10.0.0.0"));
        EXPECT_EQ(theLeases[1].itsLease.itsIP, qvIPv6("10.200.0.1"));
        EXPECT_EQ(theLeases[1].itsAddress, qvIPv6());
    }
}

TEST_F(ISCClientReport, AnIdentifierThatIsNoMACMatchesNothing) {
    std::vector<qvDHCPReservation> theHosts;
    std::vector<rkLeaseAddress> theLeases;
    itsDelegate->getIPFromClientIdentifierReport("client-without-mac", theHosts, theLeases);
    EXPECT_TRUE(theHosts.empty());
    EXPECT_TRUE(theLeases.empty());
}

TEST_F(ISCClientReport, OfTwoSubnetsOfOneAddressTheFirstHoldsTheLeases) {
    qvtest::writeFile(itsDir.file("dhcpd.conf"), "subnet 10.0.0.0 netmask 255.255.255.0 {\n}\n"
                                                 "subnet 10.0.0.0 netmask 255.255.0.0 {\n}\n");
    qvtest::writeFile(itsDir.file("dhcpd.leases"),
                      lease("10.0.0.20", "active", "aa:bb:cc:dd:ee:ff") + lease("10.0.5.1", "active", "aa:bb:cc:dd:ee:ff"));
    qvtest::LogCapture theLog;
    std::vector<qvDHCPReservation> theHosts;
    std::vector<rkLeaseAddress> theLeases;
    itsDelegate->getIPFromClientIdentifierReport("aa:bb:cc:dd:ee:ff", theHosts, theLeases);
    ASSERT_EQ(theLeases.size(), 2u);
    EXPECT_EQ(theLeases[0].itsAddress, qvIPv6("10.0.0.0"));
    EXPECT_EQ(theLeases[1].itsAddress, qvIPv6()) << "above the first subnet's last address";
    EXPECT_EQ(theLog->count("Offending command: \"theScopeMap.find(scopeIter->from) == theScopeMap.end()\""), 1u)
        << theLog->all();
}

TEST_F(ISCClientReport, AMissingLeaseFileIs1538) {
    itsDelegate->itsLeaseFileName = itsDir.file("absent.leases");
    std::vector<qvDHCPReservation> theHosts;
    std::vector<rkLeaseAddress> theLeases;
    try {
        itsDelegate->getIPFromClientIdentifierReport("aa:bb:cc:dd:ee:ff", theHosts, theLeases);
        FAIL() << "no error";
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 1538u);
    }
    EXPECT_TRUE(theHosts.empty());
}

// ---- the default report ------------------------------------------------------------------

class ListingDelegate : public rkServerDelegate {
public:
    ListingDelegate() : rkServerDelegate(rkServerInfo()) {}
    bool initialize() override { return true; }
    std::vector<rkScope> getScopeList() override {
        std::vector<rkScope> theScopes(2);
        theScopes[0].itsAddress = qvIPv6("10.0.0.0");
        theScopes[1].itsAddress = qvIPv6("10.1.0.0");
        return theScopes;
    }
    std::vector<qvDHCPReservation> getReservations(const rkScopeRef& inScope) override {
        if (inScope.itsAddress != qvIPv6("10.0.0.0")) return {};
        qvDHCPReservation theReservation;
        theReservation.itsName = "r";
        theReservation.itsClientIdentifier = qvReservationIdentifier("AA:BB:CC:DD:EE:FF", qvReservationIdentifier::kMAC, true);
        theReservation.itsAddresses.emplace_back("10.0.0.5");
        return {theReservation};
    }
    std::vector<rkLease> getLeases(const rkScopeRef& inScope) override {
        const std::string thePrefix = inScope.itsAddress == qvIPv6("10.0.0.0") ? "10.0.0." : "10.1.0.";
        std::vector<rkLease> theLeases(3);
        theLeases[0].itsIP = qvIPv6(thePrefix + "5");
        theLeases[1].itsIP = qvIPv6(thePrefix + "9");
        theLeases[2].itsIP = qvIPv6(thePrefix + "10");
        theLeases[0].itsClientIdentifier = qvReservationIdentifier::fromHardwareAddress("aa:bb:cc:dd:ee:ff");
        theLeases[1].itsClientIdentifier = qvReservationIdentifier::fromHardwareAddress("aabb.ccdd.eeff");
        theLeases[2].itsClientIdentifier = qvReservationIdentifier::fromHardwareAddress("00:00:00:00:00:01");
        return theLeases;
    }
};

TEST(DefaultClientReport, ReservationsFirstAndLeasesOnOtherAddresses) {
    ListingDelegate theDelegate;
    std::vector<qvDHCPReservation> theReservations;
    std::vector<rkLeaseAddress> theLeases;
    theDelegate.getIPFromClientIdentifierReport("aa-bb-cc-dd-ee-ff", theReservations, theLeases);
    ASSERT_EQ(theReservations.size(), 1u);
    EXPECT_EQ(theReservations[0].itsLocalAddress, qvIPv6("10.0.0.0"));
    ASSERT_EQ(theLeases.size(), 3u);
    EXPECT_EQ(theLeases[0].itsLease.itsIP, qvIPv6("10.0.0.9"));
    EXPECT_EQ(theLeases[0].itsAddress, qvIPv6("10.0.0.0"));
    // The reserved address is taken only in every scope: a lease on 10.1.0.5 is another address.
    EXPECT_EQ(theLeases[1].itsLease.itsIP, qvIPv6("10.1.0.5"));
    EXPECT_EQ(theLeases[2].itsLease.itsIP, qvIPv6("10.1.0.9"));
    EXPECT_EQ(theLeases[2].itsAddress, qvIPv6("10.1.0.0"));
}

TEST(DefaultClientReport, AnInvalidMACIsRefusedAndADelegateWithoutScopesHasNothing) {
    ListingDelegate theDelegate;
    std::vector<qvDHCPReservation> theReservations;
    std::vector<rkLeaseAddress> theLeases;
    EXPECT_THROW(theDelegate.getIPFromClientIdentifierReport("not a mac", theReservations, theLeases), qvException);
    EXPECT_TRUE(theReservations.empty());
    class Empty : public rkServerDelegate {
    public:
        Empty() : rkServerDelegate(rkServerInfo()) {}
        bool initialize() override { return true; }
    } theEmpty;
    theEmpty.getIPFromClientIdentifierReport("aa-bb-cc-dd-ee-ff", theReservations, theLeases);
    EXPECT_TRUE(theReservations.empty());
    EXPECT_TRUE(theLeases.empty());
}

}  // namespace
