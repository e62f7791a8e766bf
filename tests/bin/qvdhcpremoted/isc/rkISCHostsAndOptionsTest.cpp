// Groups, reservations and option values of the ISC delegate in process, on files of the test's
// own: every write goes through the recording restart script, whose "-config" is Debian's
// dhcpd -t, and the files a test leaves are judged by dhcpd -t again.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "iscTestSupport.h"
#include "isc/rkISCTestWorld.h"
#include "support/qvDhcpdFixture.h"

#include "dhcp/qvReservationIdentifier.h"
#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

rkServerInfo iscInfo() {
    rkServerInfo theInfo;
    theInfo.itsServerType = DHCPServerType::iscDHCP;
    theInfo.itsAddress = qvIPv6(10, 77, 0, 1);
    return theInfo;
}

qvDHCPReservation reservation(const std::string& inName, const std::string& inIdentifier,
                              std::vector<const char*> inAddresses,
                              std::int32_t inKind = qvReservationIdentifier::kMAC) {
    qvDHCPReservation theReservation;
    theReservation.itsName = inName;
    theReservation.itsClientIdentifier = qvReservationIdentifier(inIdentifier, inKind, false);
    for (const char* theAddress : inAddresses) theReservation.itsAddresses.emplace_back(theAddress);
    return theReservation;
}

rkGroup group(const std::string& inName, const std::string& inParent = "", const char* inScope = nullptr) {
    rkGroup theGroup;
    theGroup.itsGroupName = inName;
    theGroup.itsParentGroupName = inParent;
    if (inScope) theGroup.itsScopeAddress = qvIPv6(inScope);
    return theGroup;
}

class ISCHosts : public isctest::DelegateWorld {
protected:
    void SetUp() override { setUpDelegate(iscInfo()); }
    void TearDown() override {
        if (!::testing::Test::HasFailure() && itsJudge) {
            const isctest::CheckResult theCheck = isctest::dhcpdCheck(itsMain);
            EXPECT_EQ(theCheck.itsStatus, 0) << theCheck.itsOutput << text();
        }
    }
    // Each write is a hand edit some seconds after the one before: file times count seconds.
    void conf(const std::string& inText) {
        qvtest::writeFile(itsMain, inText);
        itsClock += 2;
        const struct timespec theTimes[2] = {{itsClock, 0}, {itsClock, 0}};
        ::utimensat(AT_FDCWD, itsMain.c_str(), theTimes, 0);
    }
    std::string text() const { return qvtest::readFile(itsMain); }
    bool holds(const std::string& inPart) const { return text().find(inPart) != std::string::npos; }
    // A script whose configuration test always fails, or always passes without dhcpd.
    void scriptThatFails() { script("#!/bin/sh\n[ \"$1\" = -config ] && { echo refused; exit 1; }\nexit 0\n"); }
    void script(const std::string& inText) {
        qvtest::writeFile(itsDir.file("restartdhcp.sh"), inText);
        ::chmod(itsDir.file("restartdhcp.sh").c_str(), 0755);
    }
    void restoreScript() { qvtest::writeDhcpRestartScript(itsDir.str()); }
    void create(const qvDHCPReservation& inReservation, const char* inScope = "10.0.0.0", const std::string& inGroup = "") {
        rkScopeRef theScope;
        if (inScope) theScope.itsAddress = qvIPv6(inScope);
        std::string theText;
        itsDelegate->createReservation(theScope, inGroup, inReservation, theText);
        EXPECT_EQ(theText, "");
    }
    void save(const qvDHCPReservation& inNew, const qvDHCPReservation& inOld) {
        std::string theText;
        itsDelegate->saveReservation(rkScopeRef(), "", inNew, inOld, theText);
    }

    bool itsJudge = true;
};

// ---- groups ----------------------------------------------------------------------------------

TEST_F(ISCHosts, GroupsAreNamedOnceAndAttributedToTheirParents) {
    conf(R"(group {
  host a { hardware ethernet 00:11:22:33:44:01; }
}
group {
# Q&V Suite Group Name: Group 1
}
subnet 10.0.0.0 netmask 255.255.255.0 {
  group {
    group {
      host b { hardware ethernet 00:11:22:33:44:02; }
    }
  }
}
group {
  subnet 10.1.0.0 netmask 255.255.255.0 {
    group {
      option domain-name "lab.example";
      # Q&V Suite Group Name: not first
    }
  }
}
)");
    std::vector<rkGroup> theGroups;
    itsDelegate->getGroupList(theGroups);
    ASSERT_EQ(theGroups.size(), 6u);
    struct Row {
        const char* itsName;
        const char* itsScope;
        const char* itsParent;
    };
    // In document order; the counter skips "Group 1", and a naming comment that is not the
    // group's first statement does not name it.
    const Row kRows[] = {{"Group 2", "0.0.0.0", ""},        {"Group 1", "0.0.0.0", ""},
                         {"Group 3", "10.0.0.0", ""},       {"Group 4", "10.0.0.0", "Group 3"},
                         {"Group 5", "0.0.0.0", ""},        {"Group 6", "10.1.0.0", ""}};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(theGroups[i].itsGroupName, kRows[i].itsName);
        EXPECT_EQ(theGroups[i].itsScopeAddress, qvIPv6(kRows[i].itsScope));
        EXPECT_EQ(theGroups[i].itsParentGroupName, kRows[i].itsParent);
        EXPECT_EQ(theGroups[i].itsServerAddress, qvIPv6(10, 77, 0, 1));
        EXPECT_EQ(theGroups[i].itsGroupID, -1);
    }
    EXPECT_EQ(configChecks(), 1u);
    EXPECT_TRUE(holds("# Q&V Suite Group Name: Group 5"));
    // Everything named now: the next list writes nothing.
    theGroups.clear();
    itsDelegate->getGroupList(theGroups);
    EXPECT_EQ(theGroups.size(), 6u);
    EXPECT_EQ(configChecks(), 1u);
    // The hosts of one group's block, not those of groups inside it.
    EXPECT_EQ(itsDelegate->getGroupReservations("Group 3").size(), 0u);
    ASSERT_EQ(itsDelegate->getGroupReservations("Group 4").size(), 1u);
    EXPECT_EQ(itsDelegate->getGroupReservations("Group 4")[0].itsName, "b");
    EXPECT_EQ(codeOf([&] { itsDelegate->getGroupReservations("group 4"); }), 5379);
}

TEST_F(ISCHosts, AGroupInASubnet6IsNamedButNotListed) {
    // dhcpd -4 -t refuses subnet6; this one's test passes everything.
    script("#!/bin/sh\nexit 0\n");
    itsJudge = false;
    conf("subnet6 2001:db8::/64 {\n  group {\n  }\n}\n");
    std::vector<rkGroup> theGroups;
    itsDelegate->getGroupList(theGroups);
    EXPECT_TRUE(theGroups.empty());
    EXPECT_TRUE(holds("# Q&V Suite Group Name: Group 1"));
}

TEST_F(ISCHosts, CreateRenameAndTheirRefusals) {
    conf("group {\n# Q&V Suite Group Name: Lab\n}\nsubnet 10.0.0.0 netmask 255.255.255.0 {\n}\n");
    // The parent group wins over the address.
    itsDelegate->createGroup(group("Inner", "Lab", "10.0.0.0"));
    itsDelegate->createGroup(group("InScope", "", "10.0.0.0"));
    itsDelegate->createGroup(group("Top"));
    std::vector<rkGroup> theGroups;
    itsDelegate->getGroupList(theGroups);
    ASSERT_EQ(theGroups.size(), 4u);
    EXPECT_EQ(theGroups[1].itsGroupName, "Inner");
    EXPECT_EQ(theGroups[1].itsParentGroupName, "Lab");
    EXPECT_EQ(theGroups[2].itsScopeAddress, qvIPv6("10.0.0.0"));
    EXPECT_EQ(text().rfind("# Q&V Suite Group Name: Top"), text().rfind("group {") + 8);

    struct Case {
        std::function<void()> itsCall;
        int itsCode;
    };
    const Case kCases[] = {
        {[&] { itsDelegate->createGroup(group("Lab")); }, 5376},
        {[&] { itsDelegate->createGroup(group("X", "Nowhere")); }, 5376},
        {[&] { itsDelegate->createGroup(group("X", "", "10.9.0.0")); }, 5380},
        {[&] { itsDelegate->createGroup(group("Line\nbreak")); }, 2049},
        {[&] { itsDelegate->updateGroup(group("Lab"), group("Top")); }, 5376},
        {[&] { itsDelegate->updateGroup(group("New"), group("Missing")); }, 5379},
        {[&] { itsDelegate->updateGroup(group("Bad\rname"), group("Top")); }, 2049},
        // The same name touches nothing, even for a group that does not exist.
        {[&] { itsDelegate->updateGroup(group("Missing"), group("Missing")); }, 0},
    };
    const std::string theBefore = text();
    const std::size_t theChecks = configChecks();
    for (const Case& theCase : kCases) EXPECT_EQ(codeOf(theCase.itsCall), theCase.itsCode);
    EXPECT_EQ(text(), theBefore);
    EXPECT_EQ(configChecks(), theChecks);

    // Names compare exactly: "lab" is another name.
    itsDelegate->updateGroup(group("lab"), group("Top"));
    EXPECT_TRUE(holds("# Q&V Suite Group Name: lab\n"));
    EXPECT_FALSE(holds("Group Name: Top"));
}

// ---- reservations ----------------------------------------------------------------------------

const char* const kHosts = R"(subnet 10.0.0.0 netmask 255.255.255.0 {
  pool {
    range 10.0.0.10 10.0.0.20;
    range 10.0.0.30 10.0.0.30;
  }
  range dynamic-bootp 10.0.0.100 10.0.0.110;
  host h1 {
    hardware ethernet 00:11:22:33:44:01;
    fixed-address 10.0.0.5;
  }
}
subnet 10.1.0.0 netmask 255.255.255.0 {
}
host top {
  hardware ethernet 00:11:22:33:44:02;
  fixed-address 10.1.0.5;
}
)";

TEST_F(ISCHosts, ReservationChecks) {
    struct Case {
        const char* itsLabel;
        qvDHCPReservation itsReservation;
        const char* itsScope;
        int itsCode;
    };
    const Case kCases[] = {
        {"name clash", reservation("h1", "00:11:22:33:44:09", {"10.0.0.6"}), "10.0.0.0", 5385},
        {"names are case-sensitive", reservation("H1", "00:11:22:33:44:09", {"10.0.0.6"}), "10.0.0.0", 0},
        {"MAC in the same subnet", reservation("n", "00-11-22-33-44-01", {"10.0.0.7"}), "10.0.0.0", 2049},
        {"MAC of a host in another subnet", reservation("n", "00:11:22:33:44:01", {"10.1.0.7"}), "10.1.0.0", 0},
        {"the network address is not inside", reservation("n", "00:11:22:33:44:02", {"10.1.0.0"}), "10.1.0.0", 0},
        {"address of another host", reservation("n", "00:11:22:33:44:09", {"10.0.0.5"}), "10.0.0.0", 5385},
        {"not a host name", reservation("bad_name!", "00:11:22:33:44:09", {}), "10.0.0.0", 5376},
        {"client ID not hex bytes", reservation("n", "zz", {}, qvReservationIdentifier::kClientID), "10.0.0.0", 2049},
        {"client ID the formatter refuses", reservation("n", "01-aabb", {"10.0.0.15"}, qvReservationIdentifier::kClientID),
         "10.0.0.0", 293},
        {"no MAC", reservation("n", "00:11:22:33:44", {}), "10.0.0.0", 2049},
        {"unknown subnet", reservation("n", "00:11:22:33:44:09", {}), "10.9.0.0", 288},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.itsLabel);
        conf(kHosts);
        EXPECT_EQ(codeOf([&] { create(theCase.itsReservation, theCase.itsScope); }), theCase.itsCode);
        if (theCase.itsCode != 0) EXPECT_EQ(text(), kHosts);
    }
    // The refused client ID's carving never reaches a later write.
    create(reservation("later", "00:11:22:33:44:0a", {"10.1.0.9"}), "10.1.0.0");
    EXPECT_TRUE(holds("range 10.0.0.10 10.0.0.20;"));

    struct Text {
        qvDHCPReservation itsReservation;
        const char* itsRefused;
    };
    qvDHCPReservation theQuote = reservation("q", "00:11:22:33:44:0b", {});
    theQuote.itsDdnsHostName = "x\"; include \"/etc/passwd";
    qvDHCPReservation theBreak = reservation("b", "00:11:22:33:44:0c", {});
    theBreak.itsFilename = "boot\nfile";
    qvDHCPReservation theNext = reservation("s", "00:11:22:33:44:0d", {});
    theNext.itsNextServer = "10.0.0.1; include \"x\"";
    const std::string theBefore = text();
    for (const qvDHCPReservation& theRefused : {theQuote, theBreak, theNext}) {
        EXPECT_NE(codeOf([&] { create(theRefused); }), 0) << theRefused.itsName;
        EXPECT_EQ(text(), theBefore);
    }
}

TEST_F(ISCHosts, ReservedAddressesAreCarvedOutOfRanges) {
    struct Case {
        std::vector<const char*> itsAddresses;
        std::vector<const char*> itsPresent;
        std::vector<const char*> itsAbsent;
    };
    const Case kCases[] = {
        {{"10.0.0.15"}, {"range 10.0.0.10 10.0.0.14;\n\t\trange 10.0.0.30 10.0.0.30;\n\t\trange 10.0.0.16 10.0.0.20;"}, {}},
        {{"10.0.0.10"}, {"range 10.0.0.11 10.0.0.20;"}, {"10.0.0.10 "}},
        {{"10.0.0.20"}, {"range 10.0.0.10 10.0.0.19;"}, {}},
        {{"10.0.0.30"}, {"pool {\n\t\trange 10.0.0.10 10.0.0.20;\n\t}"}, {"10.0.0.30 10.0.0.30"}},
        {{"10.0.0.105"},
         {"pool {\n\t\trange dynamic-bootp 10.0.0.100 10.0.0.104;\n\t\trange dynamic-bootp 10.0.0.106 10.0.0.110;\n\t}"},
         {}},
        {{"10.0.0.12", "10.0.0.17"},
         {"range 10.0.0.10 10.0.0.11;", "range 10.0.0.13 10.0.0.16;", "range 10.0.0.18 10.0.0.20;"},
         {}},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.itsAddresses[0]);
        conf(kHosts);
        create(reservation("r", "00:11:22:33:44:0e", theCase.itsAddresses));
        for (const char* thePart : theCase.itsPresent) EXPECT_TRUE(holds(thePart)) << thePart << "\n" << text();
        for (const char* thePart : theCase.itsAbsent) EXPECT_FALSE(holds(thePart)) << thePart << "\n" << text();
        const isctest::CheckResult theCheck = isctest::dhcpdCheck(itsMain);
        EXPECT_EQ(theCheck.itsStatus, 0) << theCheck.itsOutput;
    }
}

TEST_F(ISCHosts, AFailedTestLeavesTheFilesAndNoCarvedRange) {
    conf(kHosts);
    scriptThatFails();
    EXPECT_EQ(codeOf([&] { create(reservation("r", "00:11:22:33:44:0e", {"10.0.0.30"})); }), 8193);
    EXPECT_EQ(text(), kHosts);
    restoreScript();
    create(reservation("later", "00:11:22:33:44:0a", {"10.1.0.9"}), "10.1.0.0");
    EXPECT_TRUE(holds("range 10.0.0.30 10.0.0.30;"));
}

TEST_F(ISCHosts, ListingSavingAndDeleting) {
    conf(kHosts + std::string("group {\n# Q&V Suite Group Name: G\n  host g1 { fixed-address 10.0.0.250; }\n}\n"));
    const std::vector<qvDHCPReservation> theTop = itsDelegate->getAllReservations();
    ASSERT_EQ(theTop.size(), 1u);
    EXPECT_EQ(theTop[0].itsName, "top");
    rkScopeRef theScope;
    theScope.itsAddress = qvIPv6("10.0.0.0");
    const std::vector<qvDHCPReservation> theInSubnet = itsDelegate->getReservations(theScope);
    ASSERT_EQ(theInSubnet.size(), 2u);
    EXPECT_EQ(theInSubnet[1].itsName, "g1");

    // A host into a group; saving never clashes with itself.
    create(reservation("ing", "00:11:22:33:44:0f", {}), nullptr, "G");
    EXPECT_EQ(itsDelegate->getGroupReservations("G").size(), 2u);
    save(reservation("h1", "00:11:22:33:44:01", {"10.0.0.5"}), reservation("h1", "", {}));
    // A MAC saved as a client ID replaces the hardware line; an empty list drops fixed-address.
    save(reservation("h1new", "01aabbcc", {}, qvReservationIdentifier::kClientID), reservation("h1", "", {}));
    EXPECT_TRUE(holds("host h1new {\n\t\toption dhcp-client-identifier 01:aa:bb:cc;\n\t}")) << text();
    EXPECT_FALSE(holds("00:11:22:33:44:01"));
    save(reservation("h1new", "00:11:22:33:44:01", {"10.0.0.15"}), reservation("h1new", "", {}));
    EXPECT_TRUE(holds("range 10.0.0.16 10.0.0.20;"));
    EXPECT_TRUE(holds("hardware ethernet 00:11:22:33:44:01;"));
    EXPECT_FALSE(holds("dhcp-client-identifier"));

    const std::string theBefore = text();
    EXPECT_EQ(codeOf([&] { save(reservation("x", "00:11:22:33:44:09", {}), reservation("gone", "", {})); }), 5382);
    EXPECT_EQ(codeOf([&] { save(reservation("top", "00:11:22:33:44:09", {}), reservation("h1new", "", {})); }), 5385);
    EXPECT_EQ(codeOf([&] { save(reservation("h1new", "", {}), reservation("h1new", "", {})); }), 2049);
    EXPECT_EQ(codeOf([&] { save(reservation("h1new", "00:11:22:33:44:02", {"10.1.0.6"}), reservation("h1new", "", {})); }),
              2049);
    EXPECT_EQ(codeOf([&] { save(reservation("h1new", "00:11:22:33:44:01", {"10.1.0.5"}), reservation("h1new", "", {})); }),
              5385);
    EXPECT_EQ(codeOf([&] { save(reservation("h1new", "01-aabb", {}, qvReservationIdentifier::kClientID),
                                reservation("h1new", "", {})); }),
              293);
    EXPECT_EQ(text(), theBefore);

    std::string theText;
    const std::size_t theChecks = configChecks();
    itsDelegate->deleteReservation(rkScopeRef(), "", reservation("nobody", "", {}), theText);
    EXPECT_EQ(configChecks(), theChecks);
    itsDelegate->deleteReservation(rkScopeRef(), "", reservation("h1new", "", {}), theText);
    EXPECT_FALSE(holds("h1new"));
}

// ---- option values ---------------------------------------------------------------------------

const char* const kOptions = R"(option domain-name-servers 10.0.0.1, 10.0.0.2;
option vendor-class-identifier "vc";
option ip-forwarding on;
option local-thing code 224 = text;
subnet 10.0.0.0 netmask 255.255.255.0 {
  range 10.0.0.100 10.0.0.110;
  pool {
    range 10.0.0.10 10.0.0.20;
    option routers 10.0.0.1;
  }
  default-lease-time 600;
}
subnet 10.1.0.0 netmask 255.255.255.0 {
  option domain-name-servers 10.1.0.1;
}
subnet 10.2.0.0 netmask 255.255.255.0 {
}
)";

rkOptionLocation global() { return rkOptionLocation(); }

rkOptionLocation inScope(const char* inAddress) {
    rkOptionLocation theLocation;
    theLocation.itsScopeRef.itsAddress = qvIPv6(inAddress);
    return theLocation;
}

TEST_F(ISCHosts, OptionValuesOfABlock) {
    conf(kOptions);
    const qvDHCPOptionValueList theGlobal = itsDelegate->getOptions(global());
    const qvDHCPOptionValueList kExpected{{"::6", "", false},      {"::6.1", "10.0.0.1", false},
                                          {"::6.2", "10.0.0.2", false}, {"::60", "vc", false},
                                          {"::19", "1", false}};
    EXPECT_EQ(theGlobal, kExpected);
    const qvDHCPOptionValueList theScope = itsDelegate->getOptions(inScope("10.0.0.0"));
    ASSERT_EQ(theScope.size(), 1u);
    EXPECT_EQ(theScope[0], (qvDHCPOptionValue{"::51", "600", false}));
    // The bare range has no block of its own yet.
    rkOptionLocation theBare = inScope("10.0.0.0");
    theBare.itsPool.itsFrom = qvIPv6("10.0.0.100");
    theBare.itsPool.itsTo = qvIPv6("10.0.0.110");
    EXPECT_TRUE(itsDelegate->getOptions(theBare).empty());

    // ::60 is no header of ::6; the boolean keeps its style; an unflagged value adds nothing.
    itsDelegate->setOptions(global(), {{"::60", "6f74", false}, {"::19", "0", false}, {"::3", "10.0.0.9", false}});
    EXPECT_TRUE(holds("option domain-name-servers 10.0.0.1,10.0.0.2;")) << text();
    EXPECT_TRUE(holds("option vendor-class-identifier 6f:74;"));
    EXPECT_TRUE(holds("option ip-forwarding off;"));
    EXPECT_FALSE(holds("option routers 10.0.0.9"));
    // Elements rewrite the array; a flagged value makes a statement.
    itsDelegate->setOptions(global(), {{"::6", "", true}, {"::6.1", "10.0.0.3", true}, {"::6.2", "10.0.0.4", true},
                                       {"::3", "", true}, {"::3.1", "10.0.0.9", true}});
    EXPECT_TRUE(holds("option domain-name-servers 10.0.0.3,10.0.0.4;"));
    EXPECT_TRUE(holds("option routers 10.0.0.9;"));
    // A header alone removes the array; "::51" becomes lease-time statements only.
    itsDelegate->setOptions(global(), {{"::6", "", false}, {"::51", "1234", true}});
    EXPECT_FALSE(holds("domain-name-servers 10.0.0.3"));
    EXPECT_TRUE(holds("default-lease-time 1234;"));
    EXPECT_TRUE(holds("max-lease-time 1234;"));
    EXPECT_FALSE(holds("dhcp-lease-time"));
    // The declaration survives everything.
    EXPECT_TRUE(holds("option local-thing code 224 = text;"));
    // Options of a bare range make its pool block.
    itsDelegate->setOptions(theBare, {{"::3", "", true}, {"::3.1", "10.0.0.1", true}});
    EXPECT_TRUE(holds("pool {\n\t\trange 10.0.0.100 10.0.0.110;\n\t\toption routers 10.0.0.1;\n\t}")) << text();
    ASSERT_EQ(itsDelegate->getOptions(theBare).size(), 2u);
}

TEST_F(ISCHosts, RefusedOptionValuesLeaveTheFiles) {
    conf(kOptions);
    struct Case {
        const char* itsLabel;
        qvDHCPOptionValueList itsValues;
        int itsCode;
    };
    const Case kCases[] = {
        {"route without its second address", {{"::33", "", true}, {"::33.1", "10.0.0.1", true}}, 2049},
        {"route with a bad address", {{"::33", "", true}, {"::33.1", "10.0.0.1 1;x", true}}, 2049},
        {"text that ends its string", {{"::15", "x\"; include \"/etc/passwd", true}}, 256},
        {"address that ends the statement", {{"::3", "", true}, {"::3.1", "10.0.0.1; include x", true}}, 2049},
        {"number that is none", {{"::23", "64; include x", true}}, 2049},
        {"boolean that is none", {{"::19", "maybe", false}}, 2049},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.itsLabel);
        EXPECT_EQ(codeOf([&] { itsDelegate->setOptions(global(), theCase.itsValues); }), theCase.itsCode);
        EXPECT_EQ(text(), kOptions);
    }
    // A good pair is written as given.
    itsDelegate->setOptions(global(), {{"::33", "", true}, {"::33.1", "10.5.0.0 10.0.0.1", true}});
    EXPECT_TRUE(holds("option static-routes 10.5.0.0 10.0.0.1;"));

    struct Location {
        rkOptionLocation itsLocation;
        int itsCode;
    };
    std::vector<Location> theLocations(5);
    theLocations[0].itsLocation = inScope("10.0.0.0");
    theLocations[0].itsLocation.itsPool.itsFrom = qvIPv6("10.0.0.10");
    theLocations[0].itsLocation.itsPool.itsTo = qvIPv6("10.0.0.21");
    theLocations[0].itsCode = 5381;
    theLocations[1].itsLocation.itsReservation.itsName = "nobody";
    theLocations[1].itsCode = 5385;
    theLocations[2].itsLocation.itsGroupName = "none";
    theLocations[2].itsCode = 5379;
    theLocations[3].itsLocation = inScope("10.9.0.0");
    theLocations[3].itsCode = 5380;
    theLocations[4].itsLocation.itsSuperscopeName = "none";
    theLocations[4].itsCode = 5379;
    for (const Location& theLocation : theLocations) {
        EXPECT_EQ(codeOf([&] { itsDelegate->getOptions(theLocation.itsLocation); }), theLocation.itsCode);
        EXPECT_EQ(codeOf([&] { itsDelegate->setOptions(theLocation.itsLocation, {{"::3", "", true}}); }),
                  theLocation.itsCode);
    }
}

TEST_F(ISCHosts, ScopeOptionsReport) {
    conf(kOptions);
    std::vector<rkScopeOptionsReportEntry> theEntries;
    // Routers set only in a pool of the first subnet counts for it.
    itsDelegate->getScopeOptionsReport(3, "Standard", "", 0, "10.0.0.1", theEntries);
    ASSERT_EQ(theEntries.size(), 1u);
    EXPECT_EQ(theEntries[0].itsScopeAddress, qvIPv6("10.0.0.0"));
    EXPECT_EQ(theEntries[0].itsScopeText, "10.0.0.0/24");
    EXPECT_EQ(theEntries[0].itsValueText, "10.0.0.1");
    EXPECT_FALSE(theEntries[0].itsFlag);
    theEntries.clear();
    itsDelegate->getScopeOptionsReport(3, "", "", 2, "", theEntries);
    ASSERT_EQ(theEntries.size(), 2u);
    EXPECT_EQ(theEntries[0].itsScopeAddress, qvIPv6("10.1.0.0"));
    // Name servers are set globally: nobody lacks them, and the inherited text is flagged.
    theEntries.clear();
    itsDelegate->getScopeOptionsReport(6, "", "", 2, "", theEntries);
    EXPECT_TRUE(theEntries.empty());
    itsDelegate->getScopeOptionsReport(6, "", "", 0, "10.0.0.2", theEntries);
    ASSERT_EQ(theEntries.size(), 2u);
    EXPECT_EQ(theEntries[0].itsValueText, "10.0.0.1,10.0.0.2");
    EXPECT_TRUE(theEntries[0].itsFlag);
    theEntries.clear();
    itsDelegate->getScopeOptionsReport(6, "", "", 1, "10.0.0.2", theEntries);
    ASSERT_EQ(theEntries.size(), 1u);
    EXPECT_EQ(theEntries[0].itsScopeAddress, qvIPv6("10.1.0.0"));
    EXPECT_EQ(theEntries[0].itsValueText, "10.1.0.1");

    // A host inside the subnet counts too; an option nobody defines lists every scope unflagged.
    conf("subnet 10.5.0.0 netmask 255.255.255.0 {\n  host h {\n    hardware ethernet 00:11:22:33:44:01;\n"
         "    option routers 10.5.0.1;\n  }\n}\n");
    theEntries.clear();
    itsDelegate->getScopeOptionsReport(3, "", "", 0, "10.5.0.1", theEntries);
    ASSERT_EQ(theEntries.size(), 1u);
    EXPECT_EQ(theEntries[0].itsValueText, "10.5.0.1");
    theEntries.clear();
    itsDelegate->getScopeOptionsReport(250, "", "", 0, "x", theEntries);
    ASSERT_EQ(theEntries.size(), 1u);
    EXPECT_EQ(theEntries[0].itsValueText, "");
    EXPECT_FALSE(theEntries[0].itsFlag);
}

}  // namespace

namespace {

// Every built-in definition defaults to the empty text: an empty value removes the statement,
// flagged or not, and adds none.
TEST_F(ISCHosts, ADefaultValueRemovesTheStatement) {
    conf(kOptions);
    itsDelegate->getOptions(global());
    for (const qvFieldDef& theDefinition : itsDelegate->getOptionDefinitions())
        if (theDefinition.itsID == "::60") EXPECT_EQ(theDefinition.itsDefaultValue, "");
    itsDelegate->setOptions(global(), {{"::60", "", true}, {"::15", "", true}});
    EXPECT_FALSE(holds("vendor-class-identifier")) << text();
    EXPECT_FALSE(holds("option domain-name ")) << text();
    EXPECT_TRUE(holds("option ip-forwarding on;"));
}

}  // namespace
