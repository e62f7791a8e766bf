// The lease history of the ISC delegate over a lease file of the test's own.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "support/qvTestSupport.h"

#include "dhcp/rkCommandTypes.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kLeases =
    "# The format of this file is documented in the dhcpd.leases(5) manual page.\n"
    "lease 10.0.0.10 {\n  starts 6 2026/12/19 10:00:00;\n  ends 6 2026/12/19 22:00:00;\n"
    "  binding state active;\n  next binding state free;\n  hardware ethernet 00:11:22:33:44:55;\n"
    "  client-hostname \"qvclient\";\n}\n"
    "lease 10.0.0.11 {\n  starts 5 2026/12/18 10:00:00;\n  ends never;\n  binding state ACTIVE;\n}\n"
    "lease 10.0.0.12 {\n  starts 1 2026/12/14 08:00:00;\n  ends 1 2026/12/14 09:00:00;\n"
    "  binding state free;\n  hardware ethernet 00:11:22:33:44:66;\n}\n"
    "lease 10.0.0.13 {\n  starts 2 2026/12/15 08:00:00;\n  ends 2 2026/12/15 09:30:00;\n  binding state expired;\n}\n"
    "lease 10.0.0.14 {\n  starts 3 2026/12/16 07:00:00;\n  ends never;\n  binding state bootp;\n}\n"
    "lease 10.0.0.15 {\n  starts 3 2026/12/16 07:00:00;\n  ends 3 2026/12/16 08:00:00;\n  binding state backup;\n}\n"
    "lease 10.0.0.16 {\n  starts 3 2026/12/16 07:00:00;\n  ends 3 2026/12/16 08:00:00;\n  binding state released;\n}\n";

qvDateTime at(const char* inText) { return qvDateTime(std::string(inText)); }

class ISCLeaseHistory : public ::testing::Test {
protected:
    void SetUp() override {
        rkServerInfo theInfo;
        theInfo.itsServerType = DHCPServerType::iscDHCP;
        itsDelegate = std::make_unique<rkISCDHCPServerDelegate4>(theInfo);
        itsDelegate->itsConfigFileName = itsDir.file("dhcpd.conf");
        itsDelegate->itsLeaseFileName = itsDir.file("dhcpd.leases");
        qvtest::writeFile(itsDir.file("dhcpd.conf"), "subnet 10.0.0.0 netmask 255.255.255.0 {\n}\n");
    }
    std::vector<rkLeaseHistoryEntry> history(const std::string& inFile, const qvDateTime& inSince) {
        qvtest::writeFile(itsDir.file("dhcpd.leases"), inFile);
        std::vector<rkLeaseHistoryEntry> theEntries;
        itsDelegate->getLeaseHistory(inSince, theEntries);
        return theEntries;
    }

    qvtest::TempDir itsDir;
    std::unique_ptr<rkISCDHCPServerDelegate4> itsDelegate;
};

TEST_F(ISCLeaseHistory, EachReportedStateWithItsTime) {
    ASSERT_NE(at("2026-12-19 10:00:00").getSeconds(), 0u);
    const std::vector<rkLeaseHistoryEntry> theEntries = history(kLeases, qvDateTime());
    struct Row {
        std::uint8_t itsKind;
        const char* itsTime;
        std::string itsDescription;
        const char* itsAddress;
        const char* itsHost;
        const char* itsHardware;
    };
    const std::vector<Row> theRows = {
        {10, "2026-12-19 10:00:00", "Expires: " + at("2026-12-19 22:00:00").toString(0, true, true, true), "10.0.0.10",
         "qvclient", "00:11:22:33:44:55"},
        {10, "2026-12-18 10:00:00", "", "10.0.0.11", "", ""},
        {12, "2026-12-14 09:00:00", "", "10.0.0.12", "", "00:11:22:33:44:66"},
        {17, "2026-12-15 09:30:00", "", "10.0.0.13", "", ""},
        {20, "2026-12-16 07:00:00", "", "10.0.0.14", "", ""},
    };
    ASSERT_EQ(theEntries.size(), theRows.size());
    for (std::size_t i = 0; i < theRows.size(); ++i) {
        SCOPED_TRACE(theRows[i].itsAddress);
        EXPECT_EQ(theEntries[i].itsKind, theRows[i].itsKind);
        EXPECT_EQ(theEntries[i].itsTime, at(theRows[i].itsTime));
        EXPECT_EQ(theEntries[i].itsDescription, theRows[i].itsDescription);
        EXPECT_EQ(theEntries[i].itsText2, theRows[i].itsAddress);
        EXPECT_EQ(theEntries[i].itsText3, theRows[i].itsHost);
        EXPECT_EQ(theEntries[i].itsText4, theRows[i].itsHardware);
    }
}

TEST_F(ISCLeaseHistory, TheSinceTimeBoundsTheEntries) {
    // The free lease's time is its end, after its start: a since between the two keeps it.
    const std::vector<rkLeaseHistoryEntry> theFromMonday = history(kLeases, at("2026-12-14 08:30:00"));
    ASSERT_EQ(theFromMonday.size(), 5u);
    const std::vector<rkLeaseHistoryEntry> theExact = history(kLeases, at("2026-12-19 10:00:00"));
    ASSERT_EQ(theExact.size(), 1u);
    EXPECT_EQ(theExact[0].itsText2, "10.0.0.10");
    EXPECT_TRUE(history(kLeases, at("2030-01-01 00:00:00")).empty());
}

TEST_F(ISCLeaseHistory, TimesInTheLocalDatabaseFormat) {
    const std::vector<rkLeaseHistoryEntry> theEntries =
        history("lease 10.0.0.40 {\n  starts epoch 1766138400; # Fri Dec 19 10:00:00 2025\n"
                "  ends epoch 1766181600; # Fri Dec 19 22:00:00 2025\n  binding state active;\n}\n",
                qvDateTime());
    ASSERT_EQ(theEntries.size(), 1u);
    EXPECT_EQ(theEntries[0].itsTime, qvDateTime(1766138400u));
    EXPECT_EQ(theEntries[0].itsDescription, "Expires: " + qvDateTime(1766181600u).toString(0, true, true, true));
}

TEST_F(ISCLeaseHistory, AFileCutInsideALeaseGivesTheEntriesBeforeIt) {
    const std::string theCut = std::string(kLeases) + "lease 10.0.0.20 {\n  starts 6 2026/12/19 11:00:00;\n  binding st";
    const std::vector<rkLeaseHistoryEntry> theEntries = history(theCut, qvDateTime());
    ASSERT_EQ(theEntries.size(), 5u);
    EXPECT_EQ(theEntries.back().itsText2, "10.0.0.14");
    const std::string theOpen = std::string(kLeases) + "lease 10.0.0.21 {\n  starts 6 2026/12/19 11:00:00;\n"
                                                       "  binding state active;\n";
    EXPECT_EQ(history(theOpen, qvDateTime()).size(), 5u);
}

TEST_F(ISCLeaseHistory, AMissingLeaseFileIs1538) {
    itsDelegate->itsLeaseFileName = itsDir.file("absent.leases");
    std::vector<rkLeaseHistoryEntry> theEntries;
    try {
        itsDelegate->getLeaseHistory(qvDateTime(), theEntries);
        FAIL() << "no error";
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 1538u);
        EXPECT_NE(std::string(theError.what()).find("absent.leases"), std::string::npos);
    }
}

}  // namespace
