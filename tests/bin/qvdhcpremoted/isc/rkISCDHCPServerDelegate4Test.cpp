// The ISC DHCP delegate in process on files of the test's own: every write goes through the
// recording restart script, whose "-config" is Debian's dhcpd -t, and every file set a test
// leaves is judged by dhcpd -t again.

#include "isc/qvISCDHCPParser.h"
#include "isc/qvISCServerRestartThread.h"
#include "isc/rkISCDHCPServerDelegate4.h"
#include "iscTestSupport.h"
#include "isc/rkISCTestWorld.h"
#include "support/qvDhcpdFixture.h"
#include "support/qvNamedFixture.h"
#include "support/qvLogCapture.h"

#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kLeases = R"(lease 10.0.0.12 {
  starts 4 2026/12/17 10:00:00;
  ends 4 2026/12/31 10:00:00;
  binding state active;
  hardware ethernet 00:11:22:33:44:01;
}
lease 10.0.0.13 {
  starts 4 2026/12/17 10:00:00;
  ends 4 2026/12/31 10:00:00;
  binding state free;
  hardware ethernet 00:11:22:33:44:02;
}
lease 10.9.0.5 {
  starts 4 2026/12/17 10:00:00;
  ends 4 2026/12/31 10:00:00;
  binding state active;
  hardware ethernet 00:11:22:33:44:03;
}
)";

rkServerInfo iscInfo() {
    rkServerInfo theInfo;
    theInfo.itsServerType = DHCPServerType::iscDHCP;
    theInfo.itsAddress = qvIPv6(10, 77, 0, 1);
    return theInfo;
}

struct FileState {
    std::string itsText;
    struct timespec itsTime {};
};

class ISCDelegate : public isctest::DelegateWorld {
protected:
    void SetUp() override { setUpDelegate(iscInfo()); }
    void TearDown() override {
        // Whatever a test leaves behind is a configuration the server takes.
        if (!::testing::Test::HasFailure() && itsJudge) expectValid();
    }

    // Each write is a hand edit some seconds after the one before: file times count seconds.
    void conf(std::string inText, const std::string& inName = "dhcpd.conf") {
        for (std::size_t thePos; (thePos = inText.find("@DIR@")) != std::string::npos;)
            inText.replace(thePos, 5, itsDir.str());
        qvtest::writeFile(itsDir.file(inName), inText);
        itsClock += 2;
        const struct timespec theTimes[2] = {{itsClock, 0}, {itsClock, 0}};
        ::utimensat(AT_FDCWD, itsDir.file(inName).c_str(), theTimes, 0);
    }
    std::string text(const std::string& inName = "dhcpd.conf") const { return qvtest::readFile(itsDir.file(inName)); }
    FileState state(const std::string& inName) const {
        FileState theState{text(inName), {}};
        struct stat theInfo {};
        ::stat(itsDir.file(inName).c_str(), &theInfo);
        theState.itsTime = theInfo.st_mtim;
        return theState;
    }
    void expectValid() const {
        const isctest::CheckResult theCheck = isctest::dhcpdCheck(itsMain);
        EXPECT_EQ(theCheck.itsStatus, 0) << theCheck.itsOutput << text();
    }
    rkScope scope(const char* inFirst, const char* inLast, const std::string& inSuperscope = "", bool inEnabled = true) {
        rkScope theScope;
        theScope.itsAddress = qvIPv6(inFirst);
        theScope.itsLastAddress = qvIPv6(inLast);
        theScope.itsSuperscope = inSuperscope;
        theScope.itsEnabled = inEnabled ? 1 : 0;
        return theScope;
    }
    const rkScope* listed(const std::vector<rkScope>& inScopes, const char* inAddress) {
        for (const rkScope& theScope : inScopes)
            if (theScope.itsAddress == qvIPv6(inAddress)) return &theScope;
        return nullptr;
    }

    bool itsJudge = true;
};

TEST_F(ISCDelegate, TheAuthoritativeRuleAndTheScopeRecords) {
    conf("not authoritative;\n", "inner.conf");
    const std::string kBody = R"(
shared-network "Floor 1" {
	authoritative;
	subnet 10.1.0.0 netmask 255.255.255.0 {
		not authoritative;
	}
	subnet 10.2.0.0 netmask 255.255.255.0 {
		pool {
			not authoritative;
			range 10.2.0.10 10.2.0.20;
		}
	}
}
shared-network plain {
	subnet 10.3.0.0 netmask 255.255.255.0 {
		host h3 {
			not authoritative;
			hardware ethernet 00:11:22:33:44:55;
			fixed-address 10.3.0.9;
		}
	}
}
subnet 10.4.0.0 netmask 255.255.255.0 {
	include "@DIR@/inner.conf";
}
subnet 10.5.0.0 netmask 255.255.0.0 {
}
)";
    struct Case {
        const char* itsGlobal;
        std::uint32_t itsExpected[5];
    };
    const Case kCases[] = {{"", {0, 1, 0, 0, 0}}, {"authoritative;\n", {0, 1, 1, 0, 1}}, {"not authoritative;\n", {0, 1, 0, 0, 0}}};
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.itsGlobal);
        conf(std::string(theCase.itsGlobal) + kBody);
        const std::vector<rkScope> theScopes = itsDelegate->getScopeList();
        ASSERT_EQ(theScopes.size(), 5u);
        const char* kAddresses[] = {"10.1.0.0", "10.2.0.0", "10.3.0.0", "10.4.0.0", "10.5.0.0"};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(theScopes[i].itsAddress, qvIPv6(kAddresses[i]));
            EXPECT_EQ(theScopes[i].itsEnabled, theCase.itsExpected[i]) << kAddresses[i];
        }
        EXPECT_EQ(theScopes[0].itsSuperscope, "Floor 1");
        EXPECT_EQ(theScopes[2].itsSuperscope, "plain");
        EXPECT_EQ(theScopes[4].itsSuperscope, "");
        EXPECT_EQ(theScopes[4].itsLastAddress, qvIPv6("10.5.255.255"));
        EXPECT_EQ(theScopes[4].itsName, "[[qvMagic]]");
        EXPECT_EQ(theScopes[4].itsValue1, -1);
        EXPECT_EQ(theScopes[4].itsServerAddress, qvIPv6(10, 77, 0, 1));
        EXPECT_EQ(theScopes[1].itsAvailable, 11u);
        rkScope theRead;
        theRead.itsValue1 = 7;
        itsDelegate->getScope(qvIPv6("10.2.0.0"), theRead);
        EXPECT_EQ(theRead.itsValue1, 7) << "left as passed";
        EXPECT_EQ(theRead.itsEnabled, 1u);
        EXPECT_EQ(theRead.itsSuperscope, "Floor 1");
    }
    EXPECT_EQ(codeOf([&] { rkScope theScope; itsDelegate->getScope(qvIPv6("10.6.0.0"), theScope); }), 5380);
    EXPECT_EQ(configChecks(), 0u) << "reading writes nothing";
    // dhcpd itself refuses authority statements in pool and host blocks, which the rule passes over.
    itsJudge = false;
}

TEST_F(ISCDelegate, CountsDuplicatesAndSubnet6) {
    conf(R"(subnet 10.0.0.0 netmask 255.255.255.0 {
	range 10.0.0.10 10.0.0.19;
}
host fixed {
	hardware ethernet 00:11:22:33:44:66;
	fixed-address 10.0.0.14, 10.0.0.200;
}
subnet 10.0.0.0 netmask 255.255.255.0 {
}
)");
    qvtest::writeFile(itsDir.file("dhcpd.leases"), kLeases);
    qvtest::LogCapture theLog;
    const std::vector<rkScope> theScopes = itsDelegate->getScopeList();
    ASSERT_EQ(theScopes.size(), 1u);
    EXPECT_EQ(theScopes[0].itsAvailable, 8u);
    EXPECT_EQ(theScopes[0].itsUsed, 3u) << ".12 leased, .14 and .200 reserved";
    EXPECT_TRUE(theLog->contains("Ignoring duplicate subnet declaration for subnet 10.0.0.0"));
    rkScope theScope;
    itsDelegate->getScope(qvIPv6("10.0.0.0"), theScope);
    EXPECT_EQ(theScope.itsAvailable, 8u);
    // Without a lease file neither answers.
    ::unlink(itsDir.file("dhcpd.leases").c_str());
    EXPECT_EQ(codeOf([&] { itsDelegate->getScopeList(); }), 1538);
    EXPECT_EQ(codeOf([&] { itsDelegate->getScope(qvIPv6("10.0.0.0"), theScope); }), 1538);
    qvtest::writeFile(itsDir.file("dhcpd.leases"), "");
    // dhcpd refuses the duplicate: only this reading test keeps it.
    itsJudge = false;
}

// An edit early in the lease file (far before its last 4 KiB) is counted as a fresh delegate
// counts it: in place with the size and the time kept, and written over without the time kept.
TEST_F(ISCDelegate, ScopeCountsSeeAnEditAnywhereInTheLeaseFile) {
    conf("subnet 10.0.0.0 netmask 255.255.255.0 {\n\trange 10.0.0.10 10.0.0.250;\n}\n");
    const std::string theLeaseFile = itsDir.file("dhcpd.leases");
    std::string theLeases;
    for (int i = 10; i < 210; ++i)
        theLeases += "lease 10.0.0." + std::to_string(i) + " {\n  starts 4 2026/12/17 10:00:00;\n  binding state " +
                     (i < 15 ? "active" : "backup") + ";\n}\n";
    ASSERT_GT(theLeases.size(), 3u * 4096u);
    const struct timespec theOld[2] = {{itsClock - 100, 0}, {itsClock - 100, 0}};
    qvtest::writeFile(theLeaseFile, theLeases);
    ASSERT_EQ(::utimensat(AT_FDCWD, theLeaseFile.c_str(), theOld, 0), 0);
    const auto used = [](rkISCDHCPServerDelegate4& inDelegate) {
        const std::vector<rkScope> theScopes = inDelegate.getScopeList();
        return theScopes.size() == 1 ? std::make_pair(theScopes[0].itsUsed, theScopes[0].itsAvailable)
                                     : std::make_pair(~0u, ~0u);
    };
    const auto fresh = [&] {
        rkISCDHCPServerDelegate4 theFresh(iscInfo());
        theFresh.itsConfigFileName = itsMain;
        theFresh.itsLeaseFileName = theLeaseFile;
        return used(theFresh);
    };
    EXPECT_EQ(used(*itsDelegate).first, 5u);
    const struct {
        const char* itsOld;
        const char* itsNew;
        bool itsKeepTime;
    } kEdits[] = {
        {"lease 10.0.0.10 {\n  starts 4 2026/12/17 10:00:00;\n  binding state active",
         "lease 10.0.0.10 {\n  starts 4 2026/12/17 10:00:00;\n  binding state backup", true},
        {"lease 10.0.0.20 {\n  starts 4 2026/12/17 10:00:00;\n  binding state backup",
         "lease 10.0.0.20 {\n  starts 4 2026/12/17 10:00:00;\n  binding state active", false},
    };
    for (const auto& theEdit : kEdits) {
        theLeases.replace(theLeases.find(theEdit.itsOld), std::string(theEdit.itsOld).size(), theEdit.itsNew);
        std::ofstream(theLeaseFile, std::ios::in | std::ios::out | std::ios::binary) << theLeases;
        if (theEdit.itsKeepTime) ASSERT_EQ(::utimensat(AT_FDCWD, theLeaseFile.c_str(), theOld, 0), 0);
        EXPECT_EQ(used(*itsDelegate), fresh()) << theEdit.itsNew;
    }
    EXPECT_EQ(used(*itsDelegate).first, 5u);
}

TEST_F(ISCDelegate, Subnet6IsNeverAScope) {
    conf("subnet6 2001:db8::/64 {\n}\nsubnet 10.8.0.0 netmask 255.255.255.0 {\n}\n");
    const std::vector<rkScope> theScopes = itsDelegate->getScopeList();
    ASSERT_EQ(theScopes.size(), 1u);
    EXPECT_EQ(theScopes[0].itsAddress, qvIPv6("10.8.0.0"));
    EXPECT_EQ(codeOf([&] { itsDelegate->enableScopes({qvIPv6("2001:db8::")}, true); }), 5380);
    itsJudge = false;  // a DHCPv4 server refuses subnet6
}

TEST_F(ISCDelegate, CreateScopeWhereTheFilesSay) {
    const std::string kMain = "authoritative;\nsubnet 10.1.0.0 netmask 255.255.255.0 {\n}\n";
    conf(kMain);
    itsDelegate->createScope(scope("10.2.0.0", "10.2.255.255", "Lab"));
    const std::string theText = text();
    EXPECT_EQ(theText.substr(0, kMain.size()), kMain);
    EXPECT_NE(theText.find("shared-network \"Lab\" {\n\tsubnet 10.2.0.0 netmask 255.255.0.0 {\n\t\tauthoritative;\n\t}\n}"),
              std::string::npos)
        << theText;
    rkScope theRead;
    itsDelegate->getScope(qvIPv6("10.2.0.0"), theRead);
    EXPECT_EQ(theRead.itsLastAddress, qvIPv6("10.2.255.255"));
    EXPECT_EQ(theRead.itsSuperscope, "Lab");
    // A second one finds the superscope in any letter case.
    itsDelegate->createScope(scope("10.3.0.0", "10.3.0.255", "lab", false));
    EXPECT_EQ(itsDelegate->getScopeList()[2].itsSuperscope, "Lab");
    EXPECT_EQ(codeOf([&] { itsDelegate->createScope(scope("10.3.0.0", "10.3.0.255")); }), 5383);

    // Without a superscope: the file of the last subnet, after everything in it.
    conf("subnet 10.20.0.0 netmask 255.255.255.0 {\n}\nhost x {\n\thardware ethernet 00:11:22:33:44:77;\n}\n", "subnets.conf");
    conf("include \"@DIR@/subnets.conf\";\noption domain-name \"example.org\";\n");
    const FileState theMainBefore = state("dhcpd.conf");
    itsDelegate->createScope(scope("10.21.0.0", "10.21.0.255"));
    EXPECT_EQ(text("dhcpd.conf"), theMainBefore.itsText);
    EXPECT_NE(text("subnets.conf").find("host x {\n\thardware ethernet 00:11:22:33:44:77;\n}\n\nsubnet 10.21.0.0 netmask 255.255.255.0"), std::string::npos)
        << text("subnets.conf");
}

TEST_F(ISCDelegate, AFailedTestKeepsEveryFile) {
    conf("subnet 10.20.0.0 netmask 255.255.255.0 {\n}\n", "subnets.conf");
    conf("include \"@DIR@/subnets.conf\";\n");
    const FileState theMain = state("dhcpd.conf");
    const FileState theSubnets = state("subnets.conf");
    ::usleep(20000);
    std::string theText;
    // .5 to .200 is no subnet: the mask it makes has holes, which dhcpd refuses.
    EXPECT_EQ(codeOf([&] { itsDelegate->createScope(scope("10.20.1.5", "10.20.1.200")); }, &theText), 8193);
    EXPECT_NE(theText.find("dhcpd.conf failed dhcpd -t check."), std::string::npos) << theText;
    for (const auto& [theName, theBefore] : {std::pair{"dhcpd.conf", theMain}, std::pair{"subnets.conf", theSubnets}}) {
        const FileState theAfter = state(theName);
        EXPECT_EQ(theAfter.itsText, theBefore.itsText) << theName;
        EXPECT_EQ(theAfter.itsTime.tv_sec, theBefore.itsTime.tv_sec) << theName;
        EXPECT_EQ(theAfter.itsTime.tv_nsec, theBefore.itsTime.tv_nsec) << theName;
    }
    // The next call parses the restored files again; a hand edit of the include is seen.
    EXPECT_EQ(itsDelegate->getScopeList().size(), 1u);
    ::usleep(20000);
    conf("subnet 10.20.0.0 netmask 255.255.255.0 {\n}\nsubnet 10.22.0.0 netmask 255.255.255.0 {\n}\n", "subnets.conf");
    EXPECT_EQ(itsDelegate->getScopeList().size(), 2u);
}

TEST_F(ISCDelegate, AHandEditJustAfterAParseIsNotWrittenOver) {
    conf("subnet 10.1.0.0 netmask 255.255.255.0 {\n}\n");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string theNet = "10." + std::to_string(10 + 2 * i) + ".0.";
        itsDelegate->createScope(scope((theNet + "0").c_str(), (theNet + "255").c_str()));
        itsDelegate->getScopeList();
        // Within the same second as the parse, as an editor or a script would.
        std::ofstream(itsMain, std::ios::app) << "# hand edit " << i << "\n";
        const std::string theNext = "10." + std::to_string(11 + 2 * i) + ".0.";
        itsDelegate->createScope(scope((theNext + "0").c_str(), (theNext + "255").c_str()));
        EXPECT_NE(text().find("# hand edit " + std::to_string(i)), std::string::npos) << text();
    }
    EXPECT_EQ(itsDelegate->getScopeList().size(), 7u);
}

TEST_F(ISCDelegate, SuperscopeNamesThatWouldEndTheString) {
    conf("subnet 10.1.0.0 netmask 255.255.255.0 {\n}\n");
    const FileState theBefore = state("dhcpd.conf");
    for (const std::string& theName : {std::string("a\"b"), std::string("line\nbreak"), std::string("\"x\" y \"z\"")}) {
        SCOPED_TRACE(theName);
        EXPECT_NE(codeOf([&] { itsDelegate->createScope(scope("10.2.0.0", "10.2.0.255", theName)); }), 0);
        rkScope theNew = scope("10.1.0.0", "10.1.0.255", theName);
        EXPECT_NE(codeOf([&] { itsDelegate->updateScope(theNew, scope("10.1.0.0", "10.1.0.255"), false, false); }), 0);
    }
    EXPECT_EQ(text(), theBefore.itsText);
    EXPECT_EQ(configChecks(), 0u);
}

TEST_F(ISCDelegate, MovesBetweenSuperscopes) {
    conf(R"(shared-network old {
	subnet 10.1.0.0 netmask 255.255.255.0 {
		range 10.1.0.10 10.1.0.20;
	}
}
shared-network keep {
	subnet 10.3.0.0 netmask 255.255.255.0 {
	}
}
)");
    // A change of letter case only writes nothing.
    itsDelegate->updateScope(scope("10.1.0.0", "10.1.0.255", "OLD"), scope("10.1.0.0", "10.1.0.255", "x"), false, false);
    EXPECT_EQ(configChecks(), 0u);
    // Moving the last subnet out drops the emptied shared network.
    itsDelegate->updateScope(scope("10.1.0.0", "10.1.0.255", "keep"), scope("10.1.0.0", "10.1.0.255", "old"), false, false);
    EXPECT_EQ(text().find("shared-network old"), std::string::npos) << text();
    EXPECT_NE(text().find("range 10.1.0.10 10.1.0.20;"), std::string::npos) << "the block moves whole";
    rkScope theRead;
    itsDelegate->getScope(qvIPv6("10.1.0.0"), theRead);
    EXPECT_EQ(theRead.itsSuperscope, "keep");
    // To no superscope: the end of the main file.
    itsDelegate->updateScope(scope("10.3.0.0", "10.3.0.255", ""), scope("10.3.0.0", "10.3.0.255", "keep"), false, false);
    EXPECT_EQ(itsDelegate->getScopeList().back().itsAddress, qvIPv6("10.3.0.0"));
    EXPECT_EQ(itsDelegate->getScopeList().back().itsSuperscope, "");
    // The enabled state goes through enableScopes.
    itsDelegate->updateScope(scope("10.3.0.0", "10.3.0.255", "", true), scope("10.3.0.0", "10.3.0.255", "", false), false,
                             false);
    itsDelegate->getScope(qvIPv6("10.3.0.0"), theRead);
    EXPECT_EQ(theRead.itsEnabled, 1u);
    EXPECT_EQ(codeOf([&] { itsDelegate->updateScope(scope("10.9.0.0", "10.9.0.255"), scope("10.9.0.0", "10.9.0.255"), false, false); }),
              5380);
}

TEST_F(ISCDelegate, EnablingAndDisabling) {
    conf(R"(authoritative;
subnet 10.1.0.0 netmask 255.255.255.0 {
	authoritative;
}
subnet 10.2.0.0 netmask 255.255.255.0 {
}
subnet 10.3.0.0 netmask 255.255.255.0 {
	not authoritative;
}
)");
    itsDelegate->enableScopes({qvIPv6("10.1.0.0")}, true);
    EXPECT_EQ(configChecks(), 0u) << "already authoritative";
    // An unknown address among them: looked up first, nothing changes, nothing is kept.
    EXPECT_EQ(codeOf([&] { itsDelegate->enableScopes({qvIPv6("10.3.0.0"), qvIPv6("10.9.0.0")}, true); }), 5380);
    itsDelegate->enableScopes({qvIPv6("10.1.0.0")}, true);
    EXPECT_EQ(configChecks(), 0u);
    EXPECT_NE(text().find("not authoritative"), std::string::npos);
    // Authoritative by inheritance only: the subnet gets a statement of its own.
    itsDelegate->enableScopes({qvIPv6("10.1.0.0"), qvIPv6("10.2.0.0")}, false);
    EXPECT_EQ(configChecks(), 1u);
    for (const rkScope& theScope : itsDelegate->getScopeList()) EXPECT_EQ(theScope.itsEnabled, 0u);
    itsDelegate->enableScopes({qvIPv6("10.3.0.0")}, true);
    EXPECT_EQ(listed(itsDelegate->getScopeList(), "10.3.0.0")->itsEnabled, 1u);
    EXPECT_EQ(codeOf([&] { itsDelegate->markScopeNotAuthoritative(qvIPv6("10.9.0.0")); }), 5380);
    itsDelegate->markScopeNotAuthoritative(qvIPv6("10.3.0.0"));
    EXPECT_EQ(listed(itsDelegate->getScopeList(), "10.3.0.0")->itsEnabled, 0u);
}

TEST_F(ISCDelegate, DeleteScopeTakesItsFixedAddresses) {
    conf(R"(shared-network net {
	subnet 10.0.0.0 netmask 255.255.255.0 {
	}
}
subnet 10.0.1.0 netmask 255.255.255.0 {
}
host both {
	hardware ethernet 00:11:22:33:44:01;
	fixed-address 10.0.0.5, 10.0.1.5;
}
host only {
	hardware ethernet 00:11:22:33:44:02;
	fixed-address 10.0.0.5;
}
host last {
	hardware ethernet 00:11:22:33:44:03;
	fixed-address 10.0.0.255;
}
host named {
	hardware ethernet 00:11:22:33:44:04;
	fixed-address 10.0.0.7, gateway.example.org;
}
)");
    itsDelegate->deleteScope(scope("10.0.0.0", "10.0.0.255"));
    const std::string theText = text();
    EXPECT_EQ(theText.find("shared-network"), std::string::npos) << theText;
    EXPECT_NE(theText.find("fixed-address 10.0.1.5;"), std::string::npos) << theText;
    EXPECT_EQ(theText.find("host only"), std::string::npos);
    EXPECT_EQ(theText.find("host last"), std::string::npos) << "the last address is inside";
    EXPECT_NE(theText.find("fixed-address 10.0.0.7,gateway.example.org;"), std::string::npos) << theText;
    const std::size_t theChecks = configChecks();
    itsDelegate->deleteScope(scope("10.0.0.0", "10.0.0.255"));
    EXPECT_EQ(configChecks(), theChecks) << "an unknown scope writes nothing";
}

TEST_F(ISCDelegate, ClassNamesAndSubclasses) {
    conf(R"(class "Ab" {
	match hardware;
}
subclass "ab" 1:00:11:22:33:44:55;
subclass "Ab" "two";
subclass "Ab" "two";
)", "classes.conf");
    conf("class \"quoted name\" {\n\tmatch hardware;\n}\ninclude \"@DIR@/classes.conf\";\n");
    std::vector<std::string> theNames;
    itsDelegate->getClassNames(theNames);
    EXPECT_EQ(theNames, (std::vector<std::string>{"quoted name", "Ab"}));
    std::vector<std::string> theValues;
    EXPECT_EQ(codeOf([&] { itsDelegate->getSubclasses("ab", theValues); }), 5376) << "the class check is exact";
    itsDelegate->getSubclasses("Ab", theValues);
    EXPECT_EQ(theValues, (std::vector<std::string>{"1:00:11:22:33:44:55", "two", "two"}));

    // The same values: nothing written.
    itsDelegate->setSubclasses("Ab", {"1:00:11:22:33:44:55", "two", "two"});
    EXPECT_EQ(configChecks(), 0u);
    // One copy of a value goes; new values at the end of the main file, colon-hex bare.
    const std::string theClassesBefore = text("classes.conf");
    itsDelegate->setSubclasses("Ab", {"two", "1:aa:bb:cc:dd:ee:ff", "plain text", "\"pre quoted\""});
    itsDelegate->getSubclasses("Ab", theValues);
    EXPECT_EQ(theValues, (std::vector<std::string>{"two", "1:aa:bb:cc:dd:ee:ff", "plain text", "pre quoted"}));
    const std::string theMain = text();
    EXPECT_NE(theMain.find("subclass \"Ab\" 1:aa:bb:cc:dd:ee:ff;"), std::string::npos) << theMain;
    EXPECT_NE(theMain.find("subclass \"Ab\" \"plain text\";"), std::string::npos) << theMain;
    EXPECT_NE(theMain.find("subclass \"Ab\" \"pre quoted\";"), std::string::npos) << theMain;

    // A value that would end the string or the line: refused, files untouched.
    const std::string theMainBefore = text();
    const std::size_t theChecks = configChecks();
    EXPECT_NE(codeOf([&] { itsDelegate->setSubclasses("Ab", {"x\" ; deny booting; \""}); }), 0);
    EXPECT_NE(codeOf([&] { itsDelegate->setSubclasses("Ab", {"two\nthree"}); }), 0);
    EXPECT_EQ(text(), theMainBefore);
    EXPECT_EQ(configChecks(), theChecks);
    // An empty list removes every two-word subclass of the class.
    itsDelegate->setSubclasses("Ab", {});
    itsDelegate->getSubclasses("Ab", theValues);
    EXPECT_TRUE(theValues.empty());
    EXPECT_EQ(text("classes.conf").find("subclass"), std::string::npos);
    (void)theClassesBefore;
}

TEST_F(ISCDelegate, ScopePropertiesFindTheirSubnet) {
    conf("subnet 10.1.0.0 netmask 255.255.255.0 {\n\tfilename \"boot.img\";\n}\n");
    qvDHCPOptionValueList theValues{{"stale", "", false}};
    itsDelegate->getScopeProperties(qvIPv6("10.1.0.0"), theValues);
    bool theFound = false;
    for (const auto& theValue : theValues) {
        EXPECT_NE(theValue.itsID, "stale");
        theFound |= theValue.itsID == "filename" && theValue.itsValue == "boot.img";
    }
    EXPECT_TRUE(theFound);
    EXPECT_EQ(codeOf([&] { itsDelegate->getScopeProperties(qvIPv6("10.2.0.0"), theValues); }), 5380);
    EXPECT_EQ(codeOf([&] { itsDelegate->setScopeProperties(qvIPv6("10.2.0.0"), {}); }), 5380);
}

TEST_F(ISCDelegate, LeasesOfTheServerAndOfAScope) {
    conf("subnet 10.0.0.0 netmask 255.255.255.0 {\n\trange 10.0.0.10 10.0.0.19;\n}\n");
    qvtest::writeFile(itsDir.file("dhcpd.leases"), kLeases);
    std::vector<rkLease> theAll;
    itsDelegate->getAllLeases(theAll, 4);
    ASSERT_EQ(theAll.size(), 2u) << "the free one is no current lease";
    std::vector<rkLease> theNone;
    itsDelegate->getAllLeases(theNone, 6);
    EXPECT_TRUE(theNone.empty());
    rkScopeRef theScope{qvIPv6("10.0.0.0"), qvIPv6("10.0.0.255"), ""};
    const std::vector<rkLease> theInScope = itsDelegate->getLeases(theScope);
    ASSERT_EQ(theInScope.size(), 1u);
    EXPECT_EQ(theInScope[0].itsIP, qvIPv6("10.0.0.12"));
    std::string theText;
    EXPECT_EQ(codeOf([&] { itsDelegate->getLeases(rkScopeRef{qvIPv6("10.9.0.0"), qvIPv6("10.9.0.255"), ""}); }, &theText),
              288);
    EXPECT_NE(theText.find("10.9.0.0"), std::string::npos) << theText;
    // Without an OMAPI key in the configuration no lease can be released.
    EXPECT_EQ(codeOf([&] { itsDelegate->deleteLease(qvIPv6("10.0.0.0"), qvIPv6("10.0.0.12")); }), 5387);
}

// ---- start-up --------------------------------------------------------------------------------

// Runs the call on a thread of its own inside the namespace of the process.
void inNamespace(pid_t inHolder, const std::function<void()>& inCall) {
    std::thread theThread([&] {
        const int theNamespace = ::open(("/proc/" + std::to_string(inHolder) + "/ns/net").c_str(), O_RDONLY);
        ASSERT_GE(theNamespace, 0);
        ASSERT_EQ(::setns(theNamespace, CLONE_NEWNET), 0);
        ::close(theNamespace);
        inCall();
    });
    theThread.join();
}

TEST_F(ISCDelegate, InitializeChecksTheLeaseFile) {
    conf("subnet 10.1.0.0 netmask 255.255.255.0 {\n}\n");
    ::unlink(itsDir.file("dhcpd.leases").c_str());
    {
        qvtest::LogCapture theLog;
        EXPECT_FALSE(itsDelegate->initialize());
        EXPECT_TRUE(theLog->contains("Error opening file \"" + itsDir.file("dhcpd.leases") + "\"."));
    }
    qvtest::writeFile(itsDir.file("dhcpd.leases"), "lease 10.1.0.5 {\n  binding state active;\n  starts ; } }\n");
    {
        qvtest::LogCapture theLog;
        EXPECT_FALSE(itsDelegate->initialize());
        // The reader's own error names the file and the line.
        EXPECT_TRUE(theLog->contains("Error in file \"" + itsDir.file("dhcpd.leases") + "\" line 3.")) << theLog->all();
    }
    qvtest::writeFile(itsDir.file("dhcpd.leases"), kLeases);
    EXPECT_TRUE(itsDelegate->initialize());
    qvFieldDefList theDefinitions;
    itsDelegate->getServerPropertiesInfo(theDefinitions);
    EXPECT_EQ(theDefinitions.size(), 17u);
    itsDelegate->getScopePropertiesInfo(theDefinitions);
    EXPECT_EQ(theDefinitions.size(), 11u);
    EXPECT_EQ(itsDelegate->serverInfo().itsCloudType, static_cast<qv::CloudType>(30));
    // Option 160 has no dhcpd.conf form: left out of the definitions, its neighbours kept.
    itsDelegate->getOptionsInfo(theDefinitions, 4);
    bool the159 = false;
    for (const qvFieldDef& theDefinition : theDefinitions) {
        EXPECT_NE(theDefinition.itsID, "::160");
        the159 |= theDefinition.itsID == "::159" || theDefinition.itsID == "::161" || theDefinition.itsID == "::3";
    }
    EXPECT_TRUE(the159);
}

TEST_F(ISCDelegate, InitializeAddsTheFirstInterfacesSubnet) {
    qvtest::DhcpNamespace theNamespace(itsDir.str());
    std::string theReason;
    ASSERT_TRUE(theNamespace.start(theReason)) << theReason;
    conf("# nothing yet\n");
    qvISCServerRestartThread theThread(nullptr, qvISCServerRestartThread::Timing{});
    qvtest::LogCapture theLog;
    bool theResult = false;
    inNamespace(qvtest::readFile(itsDir.file("netns.pid")).empty() ? 0 : std::stoi(qvtest::readFile(itsDir.file("netns.pid"))),
                [&] { theResult = itsDelegate->initialize(); });
    EXPECT_TRUE(theResult);
    EXPECT_TRUE(theLog->contains("Automatically adding the subnet 10.77.0.0/24 \"qv0\"to ISC dhcp config")) << theLog->all();
    EXPECT_NE(text().find("subnet 10.77.0.0 netmask 255.255.255.0"), std::string::npos) << text();
    bool theStarted = false;
    for (const auto& theCall : qvtest::readDhcpScriptCalls(itsDir.str())) theStarted |= theCall.itsArgument == "start";
    EXPECT_TRUE(theStarted);
    theThread.checkStatus();
    EXPECT_EQ(itsDelegate->getServiceStatus(), 1) << qvtest::readFile(itsDir.file("dhcpd.log"));
    itsDelegate->setServiceStatus(2);
    theThread.checkStatus();
    EXPECT_EQ(itsDelegate->getServiceStatus(), 2);
    itsDelegate->setServiceStatus(0);
    itsDelegate->setServiceStatus(4);
}

TEST_F(ISCDelegate, InitializeWithOnlyLoopbackAddsNothing) {
    qvtest::BackgroundProcess theHolder;
    ASSERT_TRUE(theHolder.start({"/usr/bin/unshare", "--net", "/bin/sh", "-c", "ip link set lo up && exec sleep 600"},
                                itsDir.file("lo.log")));
    ASSERT_TRUE(qvtest::waitForOwnNetwork(theHolder.pid()));
    conf("# nothing yet\n");
    bool theResult = false;
    inNamespace(theHolder.pid(), [&] { theResult = itsDelegate->initialize(); });
    EXPECT_TRUE(theResult);
    EXPECT_EQ(text(), "# nothing yet\n");
    EXPECT_EQ(configChecks(), 0u);
    theHolder.stop();
}

TEST_F(ISCDelegate, ServiceControlWithoutRestartThread) {
    EXPECT_EQ(itsDelegate->getServiceStatus(), 2);
    EXPECT_EQ(codeOf([&] { itsDelegate->setServiceStatus(1); }), 5376);
    itsDelegate->setServiceStatus(0);
    rkServerInfo theInfo;
    itsDelegate->getServerInfo(theInfo);
    EXPECT_FALSE(theInfo.itsRunning);
    itsJudge = false;
}

}  // namespace
