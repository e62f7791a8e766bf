#include "isc/qvISCLeasesParser.h"
#include "isc/isc_lease_parser.h"

#include "foundation/qvException.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::map<qvIPv6, rkLease> collect(const std::string& inPath, bool* outResult = nullptr) {
    qvISCLeasesParser4 theParser;
    EXPECT_TRUE(theParser.setInputFile(inPath));
    std::map<qvIPv6, rkLease> theLeases;
    const bool theResult = theParser.collectLeases(theLeases);
    if (outResult) *outResult = theResult;
    return theLeases;
}

const rkLease& at(const std::map<qvIPv6, rkLease>& inLeases, const char* inAddress) {
    static const rkLease kNone;
    auto theEntry = inLeases.find(qvIPv6(inAddress));
    return theEntry == inLeases.end() ? kNone : theEntry->second;
}

// What dhcpd 4.4 writes, hosts made over OMAPI and the local time format included.
constexpr const char* kWritten = R"(# The format of this file is documented in the dhcpd.leases(5) manual page.
# This lease file was written by isc-dhcp-4.4.3-P1

# authoring-byte-order entry is generated, DO NOT DELETE
authoring-byte-order little-endian;

server-duid "\000\001\000\0012\271*\363\376\3141W)\355";

failover peer "fo" state {
  my state recover at epoch 1797680756; # Sat Dec 19 11:45:56 2026
  partner state unknown-state at 6 2026/12/19 11:46:32;
  mclt 600;
}
subclass "vendor" "abc";
frobnicate the widget;
lease 10.77.0.100 {
  starts epoch 1797680756; # Sat Dec 19 11:45:56 2026
  ends epoch 1797681356; # Sat Dec 19 11:55:56 2026
  cltt epoch 1797680756; # Sat Dec 19 11:45:56 2026
  binding state active;
  next binding state free;
  rewind binding state free;
  hardware ethernet 2a:27:0e:55:60:d3;
  uid "\001*'\016U`\323";
  set remote-handle = %2;
  client-hostname "vm";
  on expiry { set x = "y"; on commit { log (info, "z"); } }
}
host h1 {
  dynamic;
  hardware ethernet 52:54:00:00:00:01;
  fixed-address 10.77.0.140;
}
group {
  host h2 { dynamic; deleted; }
}
lease 10.77.0.101 {
  starts 6 2026/12/19 10:00:00;
  ends never;
  binding state active;
  set vakt-reserved = "true";
}
lease 10.77.0.102 {
  starts 6 2026/12/19 10:00:00;
  ends 6 2026/12/19 12:00:00;
  binding state free;
  set ddns-fwd-name = "x.example";
}
lease 10.77.0.102 {
  starts 6 2026/12/19 10:00:00;
  ends 6 2026/12/19 13:00:00;
  binding state active;
}
)";

TEST(ISCLeasesParser, FileAsDhcpdWritesIt) {
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("dhcpd.leases"), kWritten);
    qvtest::LogCapture theCapture(9);
    bool theResult = false;
    const std::map<qvIPv6, rkLease> theLeases = collect(theDir.file("dhcpd.leases"), &theResult);
    EXPECT_TRUE(theResult);
    ASSERT_EQ(theLeases.size(), 2u);

    const rkLease& theFirst = at(theLeases, "10.77.0.100");
    EXPECT_EQ(theFirst.itsHostName, "vm");
    EXPECT_EQ(theFirst.itsState, "active");
    EXPECT_EQ(theFirst.itsExpires, "1797681356");
    EXPECT_EQ(theFirst.itsClientIdentifier.kind(), qvReservationIdentifier::kMAC);
    EXPECT_EQ(theFirst.itsClientIdentifier.value(), "2A:27:0E:55:60:D3");
    // The later declaration of .102 wins; a "set" of another variable is no reservation.
    EXPECT_EQ(at(theLeases, "10.77.0.102").itsState, "active");
    EXPECT_EQ(at(theLeases, "10.77.0.102").itsExpires, "2026/12/19 13:00:00");
    EXPECT_TRUE(at(theLeases, "10.77.0.102").itsClientIdentifier.value().empty());
    EXPECT_EQ(theLeases.count(qvIPv6("10.77.0.101")), 0u);
    // Hosts and groups are passed over, once in the log, and the leases after them still count.
    EXPECT_EQ(theCapture.log().count("contains declarations not currently supported"), 1u) << theCapture.log().all();
}

TEST(ISCLeasesParser, TimesAndWithoutReceiver) {
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("a.leases"),
                      "lease 10.0.0.1 {\n starts 1 2026/12/14 08:00:00;\n ends never;\n binding state backup;\n}\n"
                      "subclass \"x\" 1:2:3;\n# trailing comment\n");
    std::map<qvIPv6, rkLease> theLeases = collect(theDir.file("a.leases"));
    EXPECT_EQ(at(theLeases, "10.0.0.1").itsExpires, "never");
    EXPECT_EQ(at(theLeases, "10.0.0.1").itsState, "backup");
    qvISCLeasesParser4 theParser(theDir.file("a.leases"));
    EXPECT_TRUE(theParser.parse(nullptr));
}

TEST(ISCLeasesParser, Errors) {
    struct Case {
        const char* itsText;
        qvErrorCode itsCode;
        const char* itsPiece;
    };
    const Case kCases[] = {
        {"lease 10.0.0.1\n binding state active;\n}\n", 1795, "Expected \"{\" got \"binding\""},
        {"{ }\n", 1795, "Unexpected token \"{\""},
        {"lease 10.0.0.1 {\n hardware ethernet { ;\n}\n", 1795, "Unexpected token \"{\""},
        {"failover host \"x\" state {\n}\n", 1795, "Expected \"peer\" got \"host\""},
        {"lease 10.0.0.1 {\n binding state active\n}\n", 1795, "line 3"},
        {"include \"@DIR@/missing.leases\";\n", 1538, "Error opening file \"@DIR@/missing.leases\"."},
        {"include \"@DIR@/self.leases\";\n", 1812, "Circular includes detected."},
    };
    for (const Case& theCase : kCases) {
        qvtest::TempDir theDir;
        auto theFill = [&](std::string inText) {
            for (std::size_t p = inText.find("@DIR@"); p != std::string::npos; p = inText.find("@DIR@"))
                inText.replace(p, 5, theDir.str());
            return inText;
        };
        qvtest::writeFile(theDir.file("self.leases"), theFill(theCase.itsText));
        try {
            collect(theDir.file("self.leases"));
            ADD_FAILURE() << "no error for " << theCase.itsText;
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), theCase.itsCode) << theCase.itsText << ": " << theError.what();
            EXPECT_NE(std::string(theError.what()).find(theFill(theCase.itsPiece)), std::string::npos)
                << theError.what();
        }
    }
}

TEST(ISCLeasesParser, IncludesAndAnUnfinishedDeclaration) {
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("inner.leases"), "lease 10.0.0.2 {\n binding state active;\n}\n");
    qvtest::writeFile(theDir.file("main.leases"), "include '" + theDir.file("inner.leases") +
                                                      "';\nlease 10.0.0.1 {\n binding state active;\n");
    std::map<qvIPv6, rkLease> theLeases;
    qvISCLeasesParser4 theParser(theDir.file("main.leases"));
    // The lease that the file ends in is left out, and the file is no error.
    EXPECT_TRUE(theParser.collectLeases(theLeases));
    EXPECT_EQ(theLeases.size(), 1u);
    EXPECT_EQ(theLeases.count(qvIPv6("10.0.0.2")), 1u);

    qvISCLeasesParser4 theRefusing(theDir.file("main.leases"));
    theRefusing.setIncludesRefused(true);
    try {
        theRefusing.parse(nullptr);
        FAIL() << "include read";
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 1828u);
    }
}

// A file that dhcpd is still appending to, or that it left when it died mid-write: cut inside
// its last declaration at each kind of place. Both readers take the whole declarations before it
// and leave that one out until it is whole; a declaration whose brace is all that lacks the last
// line feed is whole. dhcpd -T takes every such file and says how many leases it kept: it drops
// a declaration cut inside a statement as corrupt, but keeps one cut between two statements with
// what it read so far (of which the hardware address, the host name or the binding state may
// still be missing), which these readers leave out as well.
TEST(ISCLeasesParser, AFileCutInsideItsLastDeclaration) {
    const std::string kWhole =
        "lease 10.0.0.11 {\n  starts 4 2026/12/17 10:00:00;\n  ends 3 2036/12/17 12:00:00;\n  binding state active;\n"
        "  hardware ethernet 52:54:00:00:00:11;\n  client-hostname \"one\";\n}\n"
        "lease 10.0.0.12 {\n  starts 4 2026/12/17 10:00:00;\n  ends 3 2036/12/17 12:00:00;\n  binding state active;\n"
        "  hardware ethernet 52:54:00:00:00:12;\n  client-hostname \"two\";\n}\n";
    const std::string kLast =
        "lease 10.0.0.13 {\n  starts 4 2026/12/17 10:00:00;\n  ends 3 2036/12/17 12:00:00;\n  binding state active;\n"
        "  hardware ethernet 52:54:00:00:00:13;\n  uid \"\\001RT\\000\";\n  client-hostname \"three\";\n"
        "  on expiry { set x = \"y\"; }\n}";
    struct Case {
        const char* itsCut;  // the last declaration up to the first occurrence of this text, itself included
        bool itsWhole;
        std::size_t itsKeptByDhcpd;  // leases that dhcpd -T writes back
    };
    const Case kCases[] = {
        {"lease ", false, 2},
        {"lease 10.0.", false, 2},
        {"lease 10.0.0.13 {", false, 2},
        {"10:00:00;\n", false, 2},
        {"  ends 3 2036/12/", false, 2},
        {"  binding state", false, 2},
        {"  hardware ethernet 52:54:00:00:00:13;\n", false, 3},
        {"uid \"\\", false, 3},
        {"\"thr", false, 2},
        {"on expiry { set x", false, 2},
        {"\"y\"; }\n", false, 3},
        {"\n}", true, 3},
    };
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("dhcpd.conf"),
                      "authoritative;\nsubnet 10.0.0.0 netmask 255.255.255.0 {\n\trange 10.0.0.10 10.0.0.200;\n}\n");
    for (const Case& theCase : kCases) {
        const std::size_t theAt = kLast.find(theCase.itsCut);
        ASSERT_NE(theAt, std::string::npos) << theCase.itsCut;
        const std::string theText = kWhole + kLast.substr(0, theAt + std::string(theCase.itsCut).size());
        SCOPED_TRACE(theText.substr(kWhole.size()));
        const std::string thePath = theDir.file("dhcpd.leases");
        qvtest::writeFile(thePath, theText);
        std::set<std::string> theExpected = {"10.0.0.11", "10.0.0.12"};
        if (theCase.itsWhole) theExpected.insert("10.0.0.13");

        qvtest::LogCapture theCapture(9);
        std::map<qvIPv6, rkLease> theLeases;
        qvISCLeasesParser4 theParser(thePath);
        bool theRead = false;
        try {
            theRead = theParser.collectLeases(theLeases);
        } catch (const qvException& theError) {
            ADD_FAILURE() << theError.what();
        }
        EXPECT_TRUE(theRead);
        std::set<std::string> theParsed;
        for (const auto& [theAddress, theLease] : theLeases) theParsed.insert(theAddress.toIPv4().toString());
        EXPECT_EQ(theParsed, theExpected);
        EXPECT_EQ(theCapture.log().contains("left out until it is whole"), !theCase.itsWhole) << theCapture.log().all();

        std::vector<rkLease> theListed;
        iscAppendAllLeases(thePath, theListed);
        std::set<std::string> theScanned;
        for (const rkLease& theLease : theListed) theScanned.insert(theLease.itsIP.toIPv4().toString());
        EXPECT_EQ(theScanned, theExpected);

        int theStatus = -1;
        const std::string theCheck = qvtest::runCommand("/usr/sbin/dhcpd -4 -T -cf '" + theDir.file("dhcpd.conf") +
                                                            "' -lf '" + thePath + "' 2>&1",
                                                        &theStatus);
        EXPECT_EQ(theStatus, 0) << theCheck;
        EXPECT_NE(theCheck.find("Lease file test successful"), std::string::npos) << theCheck;
        EXPECT_NE(theCheck.find("Wrote " + std::to_string(theCase.itsKeptByDhcpd) + " leases to leases file."),
                  std::string::npos)
            << theCheck;
    }

    // A declaration cut before another one is a fault of the file, not one being written.
    qvtest::writeFile(theDir.file("broken.leases"), kWhole + "lease 10.0.0.13 {\n  binding state\n" + kWhole);
    std::map<qvIPv6, rkLease> theLeases;
    qvISCLeasesParser4 theParser(theDir.file("broken.leases"));
    EXPECT_THROW(theParser.collectLeases(theLeases), qvException);
}

}  // namespace
