#include "isc/isc_lease_parser.h"

#include "foundation/qvException.h"
#include "net/qvCommandFields.h"
#include "net/qvNetWriter.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <map>
#include <fstream>
#include <cstdio>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <chrono>
#include <thread>

namespace {

std::map<std::string, rkLease> byAddress(const std::vector<rkLease>& inLeases) {
    std::map<std::string, rkLease> theMap;
    for (const rkLease& theLease : inLeases) theMap[theLease.itsIP.toIPv4().toString()] = theLease;
    return theMap;
}

std::vector<rkLease> allLeases(const std::string& inText) {
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("dhcpd.leases"), inText);
    std::vector<rkLease> theLeases;
    iscAppendAllLeases(theDir.file("dhcpd.leases"), theLeases);
    return theLeases;
}

// A TZ of the test's own for the epoch times; the old one comes back afterwards.
class ZoneScope {
public:
    explicit ZoneScope(const char* inZone) {
        if (const char* theOld = std::getenv("TZ")) itsOld = theOld, itsHad = true;
        ::setenv("TZ", inZone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (itsHad) ::setenv("TZ", itsOld.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string itsOld;
    bool itsHad = false;
};

constexpr const char* kTable = R"(# header comment
authoring-byte-order little-endian;
lease 10.0.0.1 {
  starts 4 2026/12/17 10:00:00;
  ends 4 2026/12/17 12:00:00;
  binding state active;
  next binding state free;
  hardware ethernet 52:54:00:aa:bb:01;
  client-hostname "one";
}
lease 10.0.0.2 {
  ends never;
  binding state active;
  hardware ethernet 52:54:00:aa:bb:02;
}
lease 10.0.0.2 {
  ends never;
  binding state free;
  hardware ethernet 52:54:00:aa:bb:02;
}
lease 10.0.0.3 {
  ends epoch 1797681356; # Sat Dec 19 11:55:56 2026
  binding state Active;
}
lease 10.0.0.4 {
  ends never;
  binding state reserved;
  set vakt-reserved = "true";
}
lease 10.0.0.5 {
  ends epoch 1797681356; # Sat Dec 19 11:55:56 2026
  binding state bootp;
  rewind binding state free;
}
lease 10.0.0.15{
  ends never;
  binding state active;
  hardware ethernet "52:54:00:aa:bb:15";
}
lease 10.0.0.6 {
  ends ;
  binding state active;
}
lease 10.0.0.7 {
  ends never;
  binding state active;
  hardware ethernet zz:zz;
}
lease 10.0.0.8 {
  ends never;
	binding state reserved;
}
lease 10.0.0.9 {
  ends never;
  binding state active;)";

TEST(ISCLeaseScanner, TableOfDeclarations) {
    const ZoneScope theZone("UTC");
    qvtest::LogCapture theCapture(9);
    const std::map<std::string, rkLease> theLeases = byAddress(allLeases(kTable));

    // .2: the later free declaration wins; .3 "Active" is no state; .4 drops itself; .6 has a
    // malformed "ends"; .9's state stands on a last line without a line feed.
    std::vector<std::string> theKeys;
    for (const auto& [theKey, theLease] : theLeases) theKeys.push_back(theKey);
    EXPECT_EQ(theKeys, (std::vector<std::string>{"10.0.0.1", "10.0.0.15", "10.0.0.5", "10.0.0.7", "10.0.0.8"}));

    const rkLease& theOne = theLeases.at("10.0.0.1");
    EXPECT_EQ(theOne.itsHostName, "one");
    EXPECT_EQ(theOne.itsExpires, "2026/12/17 12:00:00");
    EXPECT_EQ(theOne.itsState, "active");
    EXPECT_EQ(theOne.itsClientIdentifier.kind(), qvReservationIdentifier::kMAC);
    EXPECT_EQ(theOne.itsClientIdentifier.value(), "52:54:00:AA:BB:01");
    EXPECT_TRUE(theOne.itsText2.empty() && theOne.itsText4.empty() && !theOne.itsExtra.has_value());

    EXPECT_EQ(theLeases.at("10.0.0.5").itsExpires, "2026/12/19 11:55:56");
    EXPECT_EQ(theLeases.at("10.0.0.5").itsState, "bootp");
    EXPECT_EQ(theLeases.at("10.0.0.15").itsExpires, "never");
    EXPECT_EQ(theLeases.at("10.0.0.15").itsClientIdentifier.value(), "52:54:00:AA:BB:15");
    // No hardware line, and one that is no MAC address: the empty address, and the list stays.
    EXPECT_EQ(theLeases.at("10.0.0.8").itsClientIdentifier.value(), "00:00:00:00:00:00");
    EXPECT_EQ(theLeases.at("10.0.0.7").itsClientIdentifier.value(), "00:00:00:00:00:00");
    EXPECT_EQ(theLeases.at("10.0.0.8").itsState, "reserved");
    EXPECT_TRUE(theCapture.log().contains("Lease declaration of \"10.0.0.6\" skipped")) << theCapture.log().all();
}

// The reply's list written lease by lease is the list of the leases made first, byte for byte:
// the same leases in the same order, for a file with leases, an empty one and none at all.
TEST(ISCLeaseScanner, LeasesWrittenAsTheyAreMadeAreTheList) {
    const ZoneScope theZone("UTC");
    qvtest::TempDir theDir;
    for (const std::string theText : {std::string(kTable), std::string()}) {
        qvtest::writeFile(theDir.file("dhcpd.leases"), theText);
        std::vector<rkLease> theLeases;
        iscAppendAllLeases(theDir.file("dhcpd.leases"), theLeases);
        qvDynamicNetWriter theList;
        qvWriteList(theList, theLeases);
        qvDynamicNetWriter theWritten;
        iscWriteAllLeases(theDir.file("dhcpd.leases"), theWritten);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(theWritten.data()), theWritten.length()),
                  std::string(reinterpret_cast<const char*>(theList.data()), theList.length()));
        EXPECT_EQ(theList.length() > 4, !theLeases.empty());
    }
    qvDynamicNetWriter theMissing;
    EXPECT_THROW(iscWriteAllLeases(theDir.file("missing.leases"), theMissing), qvException);
    EXPECT_EQ(theMissing.length(), 0u);
}

TEST(ISCLeaseScanner, LastLineWithoutLineFeedIsNotRead) {
    EXPECT_TRUE(scan_lease_file(20, "lease 10.0.0.1 { }  ").empty());
    // Nor is a declaration that it ends in, but for its closing brace.
    const std::string theOpen = "lease 10.0.0.1 {\n  binding state active;";
    EXPECT_TRUE(scan_lease_file(theOpen.size(), theOpen.data()).empty());
    const std::string theClosed = "lease 10.0.0.1 {\n  binding state active;\n }\r";
    const isc_lease_map theMap = scan_lease_file(theClosed.size(), theClosed.data());
    ASSERT_EQ(theMap.size(), 1u);
    EXPECT_EQ(theMap.begin()->second.bindingState, "active");
    // An address that does not parse is kept under 0.0.0.0.
    const std::string theBad = "lease 10.0.0 {\n binding state active;\n}\n";
    const isc_lease_map theZero = scan_lease_file(theBad.size(), theBad.data());
    ASSERT_EQ(theZero.count(0), 1u);
}

// A map that outlives the one it was copied or moved from keeps its entries, and one moved from
// takes more.
TEST(ISCLeaseScanner, MapsThatOutliveTheirSource) {
    std::string theFile;
    for (int i = 1; i <= 300; ++i)
        theFile += "lease 10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + " {\n  binding state active;\n}\n";
    isc_lease_map theCopy;
    {
        isc_lease_map theMoved;
        {
            const isc_lease_map theMap = scan_lease_file(theFile.size(), theFile.data());
            theCopy = theMap;
            theMoved = isc_lease_map(theMap);
        }
        theCopy.insert_or_assign(0, isc_lease_entry{});
        ASSERT_EQ(theMoved.size(), 300u);
        EXPECT_EQ(theMoved.at(ntohl(qvIPAddress("10.0.1.44").get())).bindingState, "active");
        isc_lease_map theSwapped;
        theSwapped.swap(theMoved);
        EXPECT_EQ(theSwapped.size(), 300u);
        EXPECT_TRUE(theMoved.empty());
        const isc_lease_map theTaken(std::move(theSwapped));
        theSwapped.insert_or_assign(1, isc_lease_entry{});
        EXPECT_EQ(theTaken.size(), 300u);
    }
    ASSERT_EQ(theCopy.size(), 301u);
    EXPECT_EQ(theCopy.at(ntohl(qvIPAddress("10.0.1.44").get())).bindingState, "active");
}

TEST(ISCLeaseScanner, EpochTimes) {
    const ZoneScope theZone("Europe/Berlin");
    EXPECT_EQ(format_epoch_time("1797681356"), "2026/12/19 12:55:56");
    EXPECT_EQ(format_epoch_time("1797681356; # comment"), "2026/12/19 12:55:56");
    EXPECT_EQ(format_epoch_time("-3600"), "1970/01/01 00:00:00");
    for (const char* theText : {"0", "", "-", "abc", "99999999999999999999", "-0"})
        EXPECT_EQ(format_epoch_time(theText), theText) << theText;
    // Beyond what a year of tm holds: the text itself.
    EXPECT_EQ(format_epoch_time("9223372036854775807"), "9223372036854775807");
}

// What dhcpd keeps in its lease file besides leases, each between two leases: its statements
// and blocks are passed over whole, strings and comments with braces in them included.
constexpr const char* kBetweenLeases = R"(authoring-byte-order little-endian;
server-duid "\000\001\000\001{}#;\"";
lease 10.0.0.1 {
  binding state active;
  hardware ethernet 52:54:00:00:00:01;
  uid "\001RT{#";
  client-hostname "one}";
}
host omapi-made {
  dynamic;
  hardware ethernet 52:54:00:00:00:99;
  fixed-address 10.0.0.99;
}
lease 10.0.0.2 {
  binding state active;
  uid "\\";
  hardware ethernet 52:54:00:00:00:02;
}
failover peer "fo" state {
  my state normal at 6 2026/12/19 10:00:00;
  partner state normal at 6 2026/12/19 10:00:00;
  hardware ethernet 52:54:00:00:00:98;
}
lease 10.0.0.3{
  binding state active;
}
host deleted-one { dynamic; deleted; }
  hardware ethernet 52:54:00:00:00:97;
lease 10.0.0.4 {
  binding state active;
  set ddns-txt = "{not a block";
  hardware ethernet 52:54:00:00:00:04;
}
host nested {
  dynamic;
  hardware ethernet 52:54:00:00:00:96;
  option agent.circuit-id "x";
  lease 10.0.0.5 {
    binding state active;
  }
}
)";

TEST(ISCLeaseScanner, OnlyALeaseDeclarationsOwnLinesCount) {
    const std::map<std::string, rkLease> theLeases = byAddress(allLeases(kBetweenLeases));
    std::map<std::string, std::string> theHardware;
    for (const auto& [theAddress, theLease] : theLeases) theHardware[theAddress] = theLease.itsClientIdentifier.value();
    EXPECT_EQ(theHardware, (std::map<std::string, std::string>{{"10.0.0.1", "52:54:00:00:00:01"},
                                                               {"10.0.0.2", "52:54:00:00:00:02"},
                                                               {"10.0.0.3", "00:00:00:00:00:00"},
                                                               {"10.0.0.4", "52:54:00:00:00:04"}}));
    EXPECT_EQ(theLeases.at("10.0.0.1").itsHostName, "one}");
}

// Forms dhcpd does not write, read as the statements they are: a top-level statement ended on a
// later line, marks behind a declaration's braces, several statements and the closing brace on
// one line (of which the first is heard), a string that goes on on the next line, and a
// declaration that does not start its line.
constexpr const char* kUnusualLines = R"(server-duid
  00:01:00:01;
lease 10.0.0.1 { # opened
  binding state active;
  hardware ethernet 52:54:00:00:00:01;
} # closed
lease 10.0.0.2 {
  binding state active;
  hardware ethernet 52:54:00:00:00:02; client-hostname "two"; }
lease 10.0.0.3 {
  binding state active; uid "a
hardware ethernet 52:54:00:00:00:99; b";
  hardware ethernet 52:54:00:00:00:03;
  }  
lease 10.0.0.4 {
  binding state active;
  hardware ethernet 52:54:00:00:00:04; } lease 10.0.0.5 {
  binding state active;
  hardware ethernet 52:54:00:00:00:05;
}
)";

TEST(ISCLeaseScanner, UnusualLinesCountAsStatements) {
    const std::map<std::string, rkLease> theLeases = byAddress(allLeases(kUnusualLines));
    std::map<std::string, std::string> theHardware;
    for (const auto& [theAddress, theLease] : theLeases) theHardware[theAddress] = theLease.itsClientIdentifier.value();
    EXPECT_EQ(theHardware, (std::map<std::string, std::string>{{"10.0.0.1", "52:54:00:00:00:01"},
                                                               {"10.0.0.2", "52:54:00:00:00:02"},
                                                               {"10.0.0.3", "52:54:00:00:00:03"},
                                                               {"10.0.0.4", "52:54:00:00:00:04"}}));
}

// The states behind the scope counts, read from the file, then on from where the last read ended.
TEST(ISCLeaseStates, ReadOnlyWhatChangedAndOnlyWhatIsWhole) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.file("dhcpd.leases");
    const auto lease = [](const char* inAddress, const char* inState) {
        return std::string("lease ") + inAddress + " {\n  binding state " + inState + ";\n  uid \"}{\";\n}\n";
    };
    const auto addresses = [](const rkISCLeaseStates& inStates) {
        std::vector<std::string> theTexts;
        for (std::uint32_t theAddress : inStates.currentAddresses())
            theTexts.push_back(qvIPAddress(htonl(theAddress)).toString());
        return theTexts;
    };
    qvtest::writeFile(thePath, std::string(kBetweenLeases) + lease("10.0.0.9", "Bootp") + lease("10.0.0.1", "free") +
                                   lease("10.0.0.7", "reserved") + "lease 10.0.0.8 {\n  binding state active;\n");
    rkISCLeaseStates theStates;
    theStates.refresh(thePath);
    EXPECT_EQ(theStates.lastRead(), rkISCLeaseStates::Read::kWhole);
    // .1 freed later; .5 sits inside a host; .8 is still being written.
    EXPECT_EQ(addresses(theStates), (std::vector<std::string>{"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.7", "10.0.0.9"}));

    // dhcpd ends the declaration and appends more.
    std::ofstream(thePath, std::ios::app) << "}\n" << lease("10.0.0.2", "expired") << lease("10.0.0.1", "active");
    theStates.refresh(thePath);
    EXPECT_EQ(theStates.lastRead(), rkISCLeaseStates::Read::kOn);
    EXPECT_EQ(addresses(theStates), (std::vector<std::string>{"10.0.0.1", "10.0.0.3", "10.0.0.4", "10.0.0.7", "10.0.0.8",
                                                              "10.0.0.9"}));

    // Written over in place with a text that grew: the bytes before the last end differ.
    std::string theText = qvtest::readFile(thePath);
    theText.replace(theText.find("10.0.0.7"), 8, "10.0.0.6");
    std::ofstream(thePath, std::ios::in | std::ios::out) << theText << lease("10.0.0.20", "active");
    theStates.refresh(thePath);
    EXPECT_EQ(theStates.lastRead(), rkISCLeaseStates::Read::kWhole);
    EXPECT_EQ(addresses(theStates), (std::vector<std::string>{"10.0.0.1", "10.0.0.3", "10.0.0.4", "10.0.0.6", "10.0.0.8",
                                                              "10.0.0.9", "10.0.0.20"}));

    // A rewrite as dhcpd does it (a new file renamed over the old) is read whole.
    qvtest::writeFile(thePath + ".new", lease("10.0.0.30", "active"));
    ASSERT_EQ(std::rename((thePath + ".new").c_str(), thePath.c_str()), 0);
    theStates.refresh(thePath);
    EXPECT_EQ(theStates.lastRead(), rkISCLeaseStates::Read::kWhole);
    EXPECT_EQ(addresses(theStates), (std::vector<std::string>{"10.0.0.30"}));

    // Nothing changed since a read long enough ago: nothing is read.
    struct timespec theOld[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, thePath.c_str(), theOld, 0), 0);
    // The time put back is a status change of just now, which a write in the same tick of the
    // file clock could repeat: a read some time after it is the one nothing follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    theStates.refresh(thePath);
    theStates.refresh(thePath);
    EXPECT_EQ(theStates.lastRead(), rkISCLeaseStates::Read::kNothing);

    EXPECT_THROW(theStates.refresh(theDir.file("missing.leases")), qvException);
}

TEST(ISCLeaseScanner, RangeLeavesOutNetworkAndBroadcast) {
    qvtest::TempDir theDir;
    std::string theText;
    for (const char* theAddress : {"10.1.2.0", "10.1.2.1", "10.1.2.77", "10.1.2.254", "10.1.2.255", "10.1.3.5"})
        theText += std::string("lease ") + theAddress + " {\n  ends never;\n  binding state active;\n}\n";
    qvtest::writeFile(theDir.file("dhcpd.leases"), theText);
    std::vector<std::string> theFound;
    for (const rkLease& theLease :
         iscLeasesInRange(theDir.file("dhcpd.leases"), qvIPAddress("10.1.2.0"), qvIPAddress("10.1.2.255")))
        theFound.push_back(theLease.itsIP.toIPv4().toString());
    std::sort(theFound.begin(), theFound.end());
    EXPECT_EQ(theFound, (std::vector<std::string>{"10.1.2.1", "10.1.2.254", "10.1.2.77"}));
    // No last address: nothing.
    EXPECT_TRUE(iscLeasesInRange(theDir.file("dhcpd.leases"), qvIPAddress("10.1.2.0"), qvIPAddress()).empty());
}

TEST(ISCLeaseScanner, EmptyAndMissingFiles) {
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("empty.leases"), "");
    qvtest::LogCapture theCapture(9);
    std::vector<rkLease> theLeases(1);
    iscAppendAllLeases(theDir.file("empty.leases"), theLeases);
    EXPECT_EQ(theLeases.size(), 1u);
    EXPECT_EQ(theCapture.log().severityOf("Lease file is empty"), qvLevelToSeverity(4));
    try {
        iscAppendAllLeases(theDir.file("missing.leases"), theLeases);
        FAIL() << "no error";
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 1538u);
        EXPECT_NE(std::string(theError.what()).find("missing.leases"), std::string::npos);
    }
}

}  // namespace
