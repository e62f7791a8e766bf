// Pools, permits and failover relationships of the ISC DHCP delegate in process, on files of the
// test's own: every write goes through the recording restart script, whose "-config" is Debian's
// dhcpd -t, and every file the tests expect is compared as text and judged by dhcpd -t.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "iscTestSupport.h"
#include "isc/rkISCTestWorld.h"
#include "support/qvDhcpdFixture.h"

#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The name and address given here are what relationships read through the delegate show for this
// server's own side: the tests expect "isc-a" as the primary server of a declaration that says
// primary.
rkServerInfo iscInfo() {
    rkServerInfo theInfo;
    theInfo.itsServerType = DHCPServerType::iscDHCP;
    theInfo.itsName = "isc-a";
    theInfo.itsAddress = qvIPv6(10, 77, 0, 1);
    return theInfo;
}

// An empty peer name means a pool outside failover. A name alone declares nothing: createPool()
// refuses a name that dhcpd.conf doesn't declare unless a peer record comes with it.
rkPool pool(const char* inFrom, const char* inTo, const std::string& inPeer = "") {
    rkPool thePool;
    thePool.itsFrom = qvIPv6(inFrom);
    thePool.itsTo = qvIPv6(inTo);
    thePool.itsFailoverPeer = inPeer;
    return thePool;
}

// Ports, mclt and split are left as a default record has them. Written out, they must come to the
// 647, 847, 3600 and 128 that declaration() spells, so a change to those defaults has to be made
// there too.
rkFailoverPeer peer(const std::string& inName, bool inPrimary = true) {
    rkFailoverPeer thePeer;
    thePeer.itsName = inName;
    thePeer.itsPrimary = inPrimary;
    thePeer.itsAddress = "10.77.0.1";
    thePeer.itsPeerAddress = "10.77.0.2";
    return thePeer;
}

// Access comes first and the kind of permit second; both are plain integers, so the compiler won't
// notice a swap. The class name matters for class member permits and stays empty for the others.
rkPoolPermit permit(std::uint32_t inAccess, std::uint32_t inPermit, const std::string& inClass = "") {
    rkPoolPermit thePermit;
    thePermit.itsAccess = inAccess;
    thePermit.itsPermit = inPermit;
    thePermit.itsClassName = inClass;
    return thePermit;
}

// A declaration as the delegate writes it, at the top level.
std::string declaration(const std::string& inName, bool inPrimary = true) {
    std::string theText = "failover peer \"" + inName + "\" {\n\t" + (inPrimary ? "primary" : "secondary") +
                          ";\n\taddress 10.77.0.1;\n\tport 647;\n\tpeer address 10.77.0.2;\n\tpeer port 847;\n"
                          "\tmax-response-delay 30;\n\tmax-unacked-updates 10;\n";
    // dhcpd takes mclt and split from the primary alone, so the text for a secondary must not have
    // them.
    if (inPrimary) theText += "\tmclt 3600;\n\tsplit 128;\n";
    // No newline follows the closing brace: callers add their own, as the blank lines around a
    // declaration differ from test to test.
    return theText + "\tload balance max seconds 3;\n}";
}

// The first subnet holds a bare range and the second a pool block, the two forms in which
// dhcpd.conf can state a range. The conflict checks have to see both.
const char* const kTwoSubnets = R"(# two subnets
ddns-update-style none;

subnet 10.0.0.0 netmask 255.255.255.0 {
	range 10.0.0.10 10.0.0.20;
}
subnet 10.9.0.0 netmask 255.255.255.0 {
	pool {
		range 10.9.0.55 10.9.0.70;
	}
}
)";

// Fixture for the tests that need a dhcpd.conf. A test puts its text in place with conf(), calls
// the delegate directly or through the helpers, and compares text() with the whole file it
// expects. Refusals arrive as exceptions, which codeOf() turns into a number. configChecks()
// counts the runs of the restart script's check, so an unchanged count shows that a call stopped
// before writing.
class ISCPools : public isctest::DelegateWorld {
protected:
    void SetUp() override { setUpDelegate(iscInfo()); }
    void TearDown() override {
        // Whatever file a passing test leaves must be one dhcpd accepts. After a failure the file
        // may be in any state, so a second complaint would say nothing new.
        if (!::testing::Test::HasFailure()) expectValid();
    }

    // Each write is a hand edit some seconds after the one before: file times count seconds.
    void conf(const std::string& inText) {
        // Written directly and not through the delegate, so this adds nothing to configChecks(),
        // and a test may start from a file that dhcpd would refuse.
        qvtest::writeFile(itsMain, inText);
        itsClock += 2;
        // The times are set after the write, because writing stamps the file with the present
        // time. Two conf() calls within the same real second thus still differ by two seconds.
        const struct timespec theTimes[2] = {{itsClock, 0}, {itsClock, 0}};
        ::utimensat(AT_FDCWD, itsMain.c_str(), theTimes, 0);
    }
    std::string text() const { return qvtest::readFile(itsMain); }
    // Seconds and nanoseconds in one number, so that even a rewrite within the same second shows:
    // 5 s and 7 ns give 5000000007. This needs a 64-bit long.
    long mtime() const {
        struct stat theInfo {};
        ::stat(itsMain.c_str(), &theInfo);
        return static_cast<long>(theInfo.st_mtim.tv_sec) * 1000000000L + theInfo.st_mtim.tv_nsec;
    }
    // A non-zero status from dhcpd -t fails the test, with dhcpd's own words and the file printed.
    // The test goes on, so later expectations are still reported.
    void expectValid() const {
        const isctest::CheckResult theCheck = isctest::dhcpdCheck(itsMain);
        EXPECT_EQ(theCheck.itsStatus, 0) << theCheck.itsOutput << text();
    }
    // An exception from createPool() passes through to the caller's codeOf(), and the check on the
    // text is then not reached. On success the delegate must have nothing to say. The default peer
    // record stands for "no record given".
    void create(const char* inScope, const rkPool& inPool, const rkFailoverPeer& inPeer = rkFailoverPeer()) {
        std::string theText;
        itsDelegate->createPool(qvIPv6(inScope), inPool, theText, inPeer);
        EXPECT_EQ(theText, "");
    }
    // The new pool comes before the old one, as in updatePool(), but the last two arguments are in
    // the opposite order there: first the record, then the flag. Tests can so set the flag without
    // giving a record.
    void update(const char* inScope, const rkPool& inNew, const rkPool& inOld, bool inRemoveUnused = false,
                const rkFailoverPeer& inPeer = rkFailoverPeer()) {
        std::string theText;
        itsDelegate->updatePool(qvIPv6(inScope), inNew, inOld, theText, inPeer, inRemoveUnused);
    }
    // Only the address of the scope reference is filled in; the delegate finds the subnet by that
    // alone.
    std::vector<rkPool> pools(const char* inScope) {
        rkScopeRef theScope;
        theScope.itsAddress = qvIPv6(inScope);
        return itsDelegate->getPools(theScope);
    }

};

// The cases run in order on one file, and the third is accepted, so those after it meet a subnet
// that already has the new pool.
TEST_F(ISCPools, CreatePoolRefusalsChangeNothing) {
    conf(kTwoSubnets);
    struct Case {
        const char* itsScope;
        rkPool itsPool;
        // Zero stands for a call that throws nothing. Its text is empty, which find() meets at
        // position 0, so the message check then passes by itself.
        int itsCode;
        const char* itsText;
    };
    const Case kCases[] = {
        {"10.0.0.0", pool("10.0.0.10", "10.0.0.20"), 5384, "already exists on server"},
        {"10.0.0.0", pool("10.0.0.10", "10.0.0.12"), 5384, "conflicts with an existing address pool"},
        {"10.0.0.0", pool("10.0.0.50", "10.0.0.60"), 0, ""},
        // 10.9.0.55-70 is in the other subnet: a conflict all the same.
        {"10.9.0.0", pool("10.9.0.50", "10.9.0.60"), 5384, "conflicts with an existing address pool"},
        {"10.8.0.0", pool("10.8.0.10", "10.8.0.20"), 5380, "Scope with address \"10.8.0.0\" not found on server."},
        {"10.0.0.0", pool("10.0.0.100", "10.0.0.110", "P"), 5389, "Failover peer \"P\" not found."},
    };
    std::string theBefore = text();
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.itsText);
        std::string theMessage;
        EXPECT_EQ(codeOf([&] { create(theCase.itsScope, theCase.itsPool); }, &theMessage), theCase.itsCode);
        EXPECT_NE(theMessage.find(theCase.itsText), std::string::npos) << theMessage;
        if (theCase.itsCode != 0) EXPECT_EQ(text(), theBefore);
        // Moves the baseline on after the accepted case, so that the next refusal is compared with
        // the file as it now stands.
        theBefore = text();
    }
    EXPECT_EQ(text(), R"(# two subnets
ddns-update-style none;

subnet 10.0.0.0 netmask 255.255.255.0 {
	range 10.0.0.10 10.0.0.20;
	pool {
		range 10.0.0.50 10.0.0.60;
	}
}
subnet 10.9.0.0 netmask 255.255.255.0 {
	pool {
		range 10.9.0.55 10.9.0.70;
	}
}
)");
    // One check for six calls: the accepted pool was written, and the five refusals ended before
    // the restart script was asked.
    EXPECT_EQ(configChecks(), 1u);
    const std::vector<rkPool> thePools = pools("10.0.0.0");
    ASSERT_EQ(thePools.size(), 2u);
    // Ranges come back in file order, the bare one first and the new pool block second.
    EXPECT_EQ(thePools[1].itsFrom, qvIPv6("10.0.0.50"));
    EXPECT_EQ(thePools[1].itsFailoverPeer, "");
}

// The pool names a peer that the file doesn't declare, and the record passed along supplies the
// declaration. It has to stand above the pool that refers to it, outside any subnet or shared
// network.
TEST_F(ISCPools, APoolsPeerRecordDeclaresThePeerAboveTheFirstSubnet) {
    const std::string kHead = "ddns-update-style none;\n";
    const std::string kShared = "shared-network \"S\" {\n\tsubnet 10.5.0.0 netmask 255.255.255.0 {\n\t}\n}\n";
    const std::string kSubnet = "subnet 10.0.0.0 netmask 255.255.255.0 {\n}\n";
    // The bootp refusal is expected along with the peer reference, though the caller never asks
    // for it: dynamic bootp leases don't go together with failover, and a failover pool must deny
    // them.
    const std::string kPool = "\tpool {\n\t\trange 10.0.0.10 10.0.0.20;\n\t\tfailover peer \"P\";\n"
                              "\t\tdeny dynamic bootp clients;\n\t}\n";
    struct Case {
        const char* itsName;
        std::string itsBefore;
        const char* itsScope;
        std::string itsAfter;
    };
    const Case kCases[] = {
        // The two comments stay with the subnet; the shared network after it does not count.
        {"comments", kHead + "\n# the first subnet\n# of the building\n" + kSubnet + kShared, "10.0.0.0",
         kHead + "\n" + declaration("P") + "\n\n# the first subnet\n# of the building\n"
                 "subnet 10.0.0.0 netmask 255.255.255.0 {\n" + kPool + "}\n" + kShared},
        // A shared network first: its pools need the declaration above it.
        {"shared network first", kHead + kShared + kSubnet, "10.5.0.0",
         kHead + "\n" + declaration("P") + "\nshared-network \"S\" {\n\tsubnet 10.5.0.0 netmask 255.255.255.0 {\n"
                 "\t\tpool {\n\t\t\trange 10.5.0.10 10.5.0.20;\n\t\t\tfailover peer \"P\";\n"
                 "\t\t\tdeny dynamic bootp clients;\n\t\t}\n\t}\n}\n" + kSubnet},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.itsName);
        conf(theCase.itsBefore);
        const bool theShared = std::string(theCase.itsScope) == "10.5.0.0";
        create(theCase.itsScope, theShared ? pool("10.5.0.10", "10.5.0.20", "P") : pool("10.0.0.10", "10.0.0.20", "P"),
               peer("P"));
        EXPECT_EQ(text(), theCase.itsAfter);
        // Checked for each case, because the next conf() replaces the file before TearDown() could
        // see it.
        expectValid();
        std::vector<rkFailoverPeer> thePeers;
        itsDelegate->getFailoverPeers(thePeers);
        // Stops the test if the count is wrong, as the next line reads the first element.
        ASSERT_EQ(thePeers.size(), 1u);
        EXPECT_EQ(thePeers[0].itsPeerAddress, "10.77.0.2");
        EXPECT_EQ(pools(theCase.itsScope).at(0).itsFailoverPeer, "P");
    }
    // No subnet at all: the end of dhcpd.conf (dhcpd takes no declaration without pools, so the
    // tree is looked at unwritten).
    conf(kHead + "# the end\n");
    {
        // The parser tree is reached directly here, without a delegate call that writes the file,
        // so the test holds the config mutex itself for as long as it uses the tree.
        qvStMutex theLock(itsDelegate->getConfigMutex());
        itsDelegate->addFailoverPeerDeclaration(peer("P"));
        EXPECT_EQ(isctest::writeToString(itsDelegate->itsParserTree), kHead + "# the end\n\n" + declaration("P") + "\n");
        // Drops the changed tree while the lock is still held. The declaration without pools stays
        // out of the file, and TearDown() finds the text that conf() wrote.
        itsDelegate->clearConfig();
    }
}

// Each step works on the file the step before left, so the old pool passed to update() must match
// the range as it stands by then.
TEST_F(ISCPools, UpdatePoolKeepsBootpAndMovesPoolsInAndOutOfFailover) {
    conf("subnet 10.0.0.0 netmask 255.255.255.0 {\n\trange dynamic-bootp 10.0.0.10 10.0.0.20;\n"
         "\trange 10.0.0.30;\n}\n");
    std::vector<rkPool> thePools = pools("10.0.0.0");
    ASSERT_EQ(thePools.size(), 2u);
    EXPECT_EQ(thePools[0].itsTo, qvIPv6("10.0.0.20"));
    EXPECT_EQ(thePools[1].itsFrom, thePools[1].itsTo) << "one address";
    // The own range does not overlap itself.
    update("10.0.0.0", pool("10.0.0.10", "10.0.0.25"), pool("10.0.0.10", "10.0.0.20"));
    // The pool record from pool() says nothing of bootp, so the dynamic-bootp keyword has to
    // survive from the statement being changed.
    EXPECT_NE(text().find("range dynamic-bootp 10.0.0.10 10.0.0.25;"), std::string::npos) << text();
    EXPECT_EQ(codeOf([&] { update("10.0.0.0", pool("10.0.0.25", "10.0.0.35"), pool("10.0.0.30", "10.0.0.30")); }), 5384);
    EXPECT_EQ(codeOf([&] { update("10.0.0.0", pool("10.0.0.40", "10.0.0.45"), pool("10.0.0.40", "10.0.0.41")); }), 5381);

    // A bare range that gains a peer becomes a pool block; its declaration comes from the record.
    update("10.0.0.0", pool("10.0.0.30", "10.0.0.30", "P"), pool("10.0.0.30", "10.0.0.30"), false, peer("P"));
    EXPECT_EQ(text(), "\n" + declaration("P") + "\nsubnet 10.0.0.0 netmask 255.255.255.0 {\n\trange dynamic-bootp 10.0.0.10 "
                                         "10.0.0.25;\n\tpool {\n\t\trange 10.0.0.30 10.0.0.30;\n\t\tfailover peer \"P\";\n"
                                         "\t\tdeny dynamic bootp clients;\n\t}\n}\n");
    expectValid();
    const std::string theWithPeer = text();
    const std::size_t theChecks = configChecks();

    // Without the flag the last reference stays; a declaration made in the same call goes with
    // the tree, so the next write does not carry it.
    std::string theMessage;
    // This pool is the only one that names P, so moving it to Q would leave P without pools. That
    // is refused with 5391 unless the flag allows P's declaration to go too.
    EXPECT_EQ(codeOf([&] { update("10.0.0.0", pool("10.0.0.30", "10.0.0.30", "Q"), pool("10.0.0.30", "10.0.0.30", "P"),
                                  false, peer("Q")); }, &theMessage),
              5391);
    EXPECT_EQ(theMessage, "Cannot remove last reference to failover peer \"P\".");
    EXPECT_EQ(text(), theWithPeer);
    EXPECT_EQ(configChecks(), theChecks) << "nothing was written";
    // A harmless change to the other range forces a write of the tree. Had Q's declaration from
    // the refused call remained there, it would show up in the file now.
    update("10.0.0.0", pool("10.0.0.10", "10.0.0.26"), pool("10.0.0.10", "10.0.0.25"));
    EXPECT_EQ(text().find("\"Q\""), std::string::npos) << text();

    // With it the peer goes; the bootp refusal stays in the pool.
    update("10.0.0.0", pool("10.0.0.30", "10.0.0.30"), pool("10.0.0.30", "10.0.0.30", "P"), true);
    // The block is not turned back into a bare range, since it still holds the bootp refusal. The
    // empty line that came with the declaration is gone as well.
    EXPECT_EQ(text(), "subnet 10.0.0.0 netmask 255.255.255.0 {\n\trange dynamic-bootp 10.0.0.10 10.0.0.26;\n\tpool {\n"
                      "\t\trange 10.0.0.30 10.0.0.30;\n\t\tdeny dynamic bootp clients;\n\t}\n}\n");
}

// The first block has two ranges and the second has one with a failover peer, so the steps cover a
// block that survives, one that goes, and one that takes its declaration along.
TEST_F(ISCPools, DeletePoolTakesTheBlockWithItsLastRange) {
    const std::string kBody = "subnet 10.0.0.0 netmask 255.255.255.0 {\n\tpool {\n\t\trange 10.0.0.10 10.0.0.20;\n"
                              "\t\trange 10.0.0.30 10.0.0.40;\n\t}\n\tpool {\n\t\trange 10.0.0.50 10.0.0.60;\n"
                              "\t\tfailover peer \"P\";\n\t\tdeny dynamic bootp clients;\n\t}\n}\n";
    conf(declaration("P") + "\n" + kBody);
    const std::size_t theChecks = configChecks();
    // Deleting a range that isn't there is no error, unlike updatePool(), which answers an unknown
    // old range with 5381.
    itsDelegate->deletePool(qvIPv6("10.0.0.0"), pool("10.0.0.70", "10.0.0.80"), false);
    EXPECT_EQ(configChecks(), theChecks) << "an unknown range writes nothing";
    itsDelegate->deletePool(qvIPv6("10.0.0.0"), pool("10.0.0.10", "10.0.0.20"), false);
    EXPECT_NE(text().find("\tpool {\n\t\trange 10.0.0.30 10.0.0.40;\n\t}\n"), std::string::npos) << text();
    itsDelegate->deletePool(qvIPv6("10.0.0.0"), pool("10.0.0.30", "10.0.0.40"), false);
    EXPECT_EQ(text().find("10.0.0.30"), std::string::npos);
    const std::string theBefore = text();
    // The same rule as in updatePool(): the last pool of P can't go while the flag is false, and
    // the refusal leaves both block and declaration in place.
    EXPECT_EQ(codeOf([&] { itsDelegate->deletePool(qvIPv6("10.0.0.0"), pool("10.0.0.50", "10.0.0.60", "P"), false); }),
              5391);
    EXPECT_EQ(text(), theBefore);
    itsDelegate->deletePool(qvIPv6("10.0.0.0"), pool("10.0.0.50", "10.0.0.60", "P"), true);
    // With the flag set, the pool block and P's declaration go in one call, leaving the subnet
    // empty.
    EXPECT_EQ(text(), "subnet 10.0.0.0 netmask 255.255.255.0 {\n}\n");
}

// Reads, compares and then changes the permits of a pool. A list that already matches must cause
// no write, and a change must leave the other statements where they are.
TEST_F(ISCPools, PermitListsAreMadeEqualWithTheFewestEdits) {
    conf("class \"phones\" {\n\tmatch hardware;\n}\nsubnet 10.0.0.0 netmask 255.255.255.0 {\n"
         "\trange 10.0.0.5 10.0.0.6;\n\tpool {\n\t\trange 10.0.0.10 10.0.0.20;\n\t\tallow known-clients;\n"
         "\t\tdeny members of \"phones\";\n\t\tallow authenticated clients;\n\t}\n}\n");
    std::vector<rkPoolPermit> thePermits;
    itsDelegate->getPoolPermitList(qvIPv6("10.0.0.0"), pool("10.0.0.5", "10.0.0.6"), thePermits);
    EXPECT_TRUE(thePermits.empty()) << "a bare range has none";
    itsDelegate->getPoolPermitList(qvIPv6("10.0.0.0"), pool("10.0.0.10", "10.0.0.20"), thePermits);
    // The pool has three allow or deny statements, but the list holds two: "allow authenticated
    // clients" is not reported as a permit. The comparison takes in the order as well.
    const std::vector<rkPoolPermit> kHeld = {permit(accessType_allow, permitType_knownClients),
                                             permit(accessType_deny, permitType_classMembers, "phones")};
    EXPECT_EQ(thePermits, kHeld);
    EXPECT_EQ(codeOf([&] { itsDelegate->getPoolPermitList(qvIPv6("10.0.0.0"), pool("10.0.0.7", "10.0.0.8"), thePermits); }),
              5381);

    const long theTime = mtime();
    itsDelegate->setPoolPermitList(qvIPv6("10.0.0.0"), pool("10.0.0.10", "10.0.0.20"), kHeld);
    // An empty list for a bare range must not wrap it in a pool block, as there is no permit to
    // hold.
    itsDelegate->setPoolPermitList(qvIPv6("10.0.0.0"), pool("10.0.0.5", "10.0.0.6"), {});
    EXPECT_EQ(mtime(), theTime) << "the same list writes nothing";
    EXPECT_EQ(configChecks(), 0u);

    const std::string theBefore = text();
    std::string theMessage;
    // Class names are compared with regard to case: "Phones" is not the declared "phones". The
    // check comes before any change, so the permits already held stay too.
    EXPECT_EQ(codeOf([&] { itsDelegate->setPoolPermitList(qvIPv6("10.0.0.0"), pool("10.0.0.10", "10.0.0.20"),
                                                          {permit(accessType_allow, permitType_classMembers, "Phones")}); },
                     &theMessage),
              5376);
    EXPECT_EQ(theMessage, "Class \"Phones\" not found.");
    EXPECT_EQ(text(), theBefore);

    // One fewer: exactly that statement goes; the statement that is no permit stays.
    itsDelegate->setPoolPermitList(qvIPv6("10.0.0.0"), pool("10.0.0.10", "10.0.0.20"), {kHeld[1]});
    EXPECT_EQ(text(), "class \"phones\" {\n\tmatch hardware;\n}\nsubnet 10.0.0.0 netmask 255.255.255.0 {\n"
                      "\trange 10.0.0.5 10.0.0.6;\n\tpool {\n\t\trange 10.0.0.10 10.0.0.20;\n"
                      "\t\tdeny members of \"phones\";\n\t\tallow authenticated clients;\n\t}\n}\n");
    // A bare range gains a pool block to hold its first permit.
    itsDelegate->setPoolPermitList(qvIPv6("10.0.0.0"), pool("10.0.0.5", "10.0.0.6"),
                                   {permit(accessType_deny, permitType_unknownClients),
                                    permit(accessType_unknown, permitType_allClients)});
    // Two permits were passed, yet the block has one: the entry with accessType_unknown writes no
    // statement. The text runs from the opening to the closing brace, so an extra line would make
    // the search fail.
    EXPECT_NE(text().find("\tpool {\n\t\trange 10.0.0.5 10.0.0.6;\n\t\tdeny unknown-clients;\n\t}\n"), std::string::npos)
        << text();
}

// A plain TEST, as relationshipFromPeer() is static and works from its arguments alone: no
// delegate, file or restart script is needed.
TEST(ISCFailover, RelationshipFromPeer) {
    struct Case {
        bool itsPrimary;
        std::uint16_t itsSplit;
        std::uint32_t itsStatus;
        std::uint32_t itsPercent, itsMode, itsState;
    };
    // The split counts in 256ths: 128 gives 50 percent, 0 gives 0 and 256 gives 100. Mode is 1 at
    // the two extremes, where one server takes the whole load, and 0 for a shared one. Of the
    // statuses, 1 becomes state 3 and 7 becomes 0, while 0, 2 and 5 become 4.
    const Case kCases[] = {{true, 128, 1, 50, 0, 3},  {true, 0, 2, 0, 1, 4},      {true, 256, 7, 100, 1, 0},
                           {false, 128, 0, 50, 0, 4}, {false, 128, 5, 50, 0, 4}};
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(std::to_string(theCase.itsSplit) + " " + std::to_string(theCase.itsStatus));
        rkFailoverPeer thePeer = peer("P", theCase.itsPrimary);
        thePeer.itsSplit = theCase.itsSplit;
        // The ports differ from each other and from the usual 647 and 847, so a mix-up of own and
        // peer port can't go unnoticed.
        thePeer.itsPort = 1647;
        thePeer.itsPeerPort = 1847;
        thePeer.itsMclt = 30;
        const rkFailoverRelationship theRelationship = rkISCDHCPServerDelegate4::relationshipFromPeer(
            thePeer, {qvIPv6("10.0.0.0")}, "isc-a", qvIPv6("10.77.0.1"), theCase.itsStatus);
        EXPECT_EQ(theRelationship.itsSplitPercent, theCase.itsPercent);
        EXPECT_EQ(theRelationship.itsMode, theCase.itsMode);
        EXPECT_EQ(theRelationship.itsState, theCase.itsState);
        EXPECT_EQ(theRelationship.itsMclt, 30u);
        EXPECT_EQ(theRelationship.itsScopes.size(), 1u);
        EXPECT_EQ(theRelationship.itsExtraByte, 4);
        EXPECT_EQ(theRelationship.itsLocalNumber, -1);
        // The peer record is seen from this server, while a relationship is laid out by primary
        // and secondary. This server's name, address and port 1647 go to the side of its role. The
        // partner is known just by the address text in the declaration, which becomes its server
        // name; its address field stays unset.
        if (theCase.itsPrimary) {
            EXPECT_EQ(theRelationship.itsServerType, 0u);
            EXPECT_EQ(theRelationship.itsPrimaryServer, "isc-a");
            EXPECT_EQ(theRelationship.itsPrimaryAddress, qvIPv6("10.77.0.1"));
            EXPECT_EQ(theRelationship.itsPrimaryPort, 1647);
            EXPECT_EQ(theRelationship.itsSecondaryServer, "10.77.0.2");
            EXPECT_FALSE(theRelationship.itsSecondaryAddress.isSet());
            EXPECT_EQ(theRelationship.itsSecondaryPort, 1847);
        } else {
            EXPECT_EQ(theRelationship.itsServerType, 1u);
            EXPECT_EQ(theRelationship.itsSecondaryServer, "isc-a");
            EXPECT_EQ(theRelationship.itsSecondaryAddress, qvIPv6("10.77.0.1"));
            EXPECT_EQ(theRelationship.itsSecondaryPort, 1647);
            EXPECT_EQ(theRelationship.itsPrimaryServer, "10.77.0.2");
            EXPECT_FALSE(theRelationship.itsPrimaryAddress.isSet());
            EXPECT_EQ(theRelationship.itsPrimaryPort, 1847);
        }
    }
}

TEST_F(ISCPools, RelationshipsAreReadCreatedAndUpdated) {
    const std::string kSubnet = "subnet 10.0.0.0 netmask 255.255.255.0 {\n\tpool {\n\t\trange 10.0.0.10 10.0.0.20;\n"
                                "\t\tfailover peer \"fo1\";\n\t\tdeny dynamic bootp clients;\n\t}\n}\n";
    // The second subnet has no pool in failover, so it must not appear among the scopes of fo1.
    conf(declaration("fo1") + "\n" + kSubnet + "subnet 10.1.0.0 netmask 255.255.255.0 {\n}\n");
    std::vector<rkFailoverRelationship> theRelationships;
    itsDelegate->getFailoverRelationships(theRelationships);
    ASSERT_EQ(theRelationships.size(), 1u);
    EXPECT_EQ(theRelationships[0].itsScopes, std::set<qvIPv6>{qvIPv6("10.0.0.0")});
    EXPECT_EQ(theRelationships[0].itsState, 4u) << "no restart thread: not running";
    EXPECT_EQ(theRelationships[0].itsPrimaryServer, "isc-a");

    // The copy differs from the declared relationship in the case of its name alone. Creating
    // "Fo1" beside "fo1" is refused as a duplicate, whereas reading "FO1" finds nothing: lookups
    // go by the exact spelling.
    rkFailoverRelationship theNew = theRelationships[0];
    theNew.itsName = "Fo1";
    std::string theMessage;
    EXPECT_EQ(codeOf([&] { itsDelegate->createFailoverRelationship(theNew); }, &theMessage), 5390);
    EXPECT_EQ(theMessage, "Failover peer \"Fo1\" already exists.");
    rkFailoverRelationship theRead;
    EXPECT_EQ(codeOf([&] { itsDelegate->getFailoverRelationship("FO1", theRead); }, &theMessage), 5389);
    EXPECT_EQ(theMessage, "Failover peer \"FO1\" not found.");
    itsDelegate->getFailoverRelationship("fo1", theRead);
    EXPECT_EQ(theRead, theRelationships[0]);
    EXPECT_EQ(configChecks(), 0u);

    // What the declaration writes bare or quoted is checked before anything changes.
    const std::string theBefore = text();
    // Each entry spoils one field of a relationship that is otherwise taken from the file. A quote
    // would end the quoted name early, a semicolon would end the address statement and let another
    // follow, fe80::1 is no IPv4 address, and 200 percent is out of range.
    for (auto theSpoil : std::vector<std::function<void(rkFailoverRelationship&)>>{
             [](rkFailoverRelationship& r) { r.itsName = "a\" b"; },
             [](rkFailoverRelationship& r) { r.itsPrimaryServer = "10.77.0.1; split 7"; },
             [](rkFailoverRelationship& r) { r.itsSecondaryServer = "fe80::1"; },
             [](rkFailoverRelationship& r) { r.itsSplitPercent = 200; }}) {
        rkFailoverRelationship theBad = theRelationships[0];
        // A name not yet in use, so that the duplicate check can't be what refuses the call.
        theBad.itsName = "fo2";
        // Without the address, the server text is what remains to describe the primary's side.
        theBad.itsPrimaryAddress = qvIPv6();
        theSpoil(theBad);
        const int theCode = codeOf([&] { itsDelegate->createFailoverRelationship(theBad); }, &theMessage);
        EXPECT_TRUE(theCode == 2049 || theCode == 256) << theCode << " " << theMessage;
    }
    EXPECT_EQ(text(), theBefore);
    EXPECT_EQ(configChecks(), 0u);

    // dhcpd refuses a declaration that no pool names: the write is undone.
    theNew.itsName = "fo2";
    // The fields are in order this time, so the call gets as far as writing. The check run by the
    // restart script then fails, which gives 8193, and the old text is put back.
    EXPECT_EQ(codeOf([&] { itsDelegate->createFailoverRelationship(theNew); }, &theMessage), 8193);
    EXPECT_NE(theMessage.find("has no referring pools"), std::string::npos) << theMessage;
    EXPECT_EQ(text(), theBefore);

    theNew = theRelationships[0];
    theNew.itsMclt = 60;
    theNew.itsSplitPercent = 100;
    itsDelegate->updateFailoverRelationship(theNew);
    std::vector<rkFailoverPeer> thePeers;
    itsDelegate->getFailoverPeers(thePeers);
    ASSERT_EQ(thePeers.size(), 1u);
    EXPECT_EQ(thePeers[0].itsMclt, 60u);
    // The reverse of the reading direction: 100 percent is written as a split of 256.
    EXPECT_EQ(thePeers[0].itsSplit, 256);
    // Position 0 means the declaration is still the first thing in the file, above the pool that
    // refers to it.
    EXPECT_EQ(text().find("failover peer \"fo1\" {"), 0u) << "kept in place";
    theNew.itsName = "nope";
    // An update never creates: an undeclared name gives 5389.
    EXPECT_EQ(codeOf([&] { itsDelegate->updateFailoverRelationship(theNew); }), 5389);
}

// Both subnets have a pool that names S. dhcpd refuses a pool whose peer isn't declared as well as
// a declaration without pools, so references and declaration must leave the file in the same
// write.
TEST_F(ISCPools, RemovingRelationshipsDetachesTheirScopesFirst) {
    const std::string kBody =
        "subnet 10.0.0.0 netmask 255.255.255.0 {\n\tpool {\n\t\trange 10.0.0.10 10.0.0.20;\n"
        "\t\tfailover peer \"S\";\n\t\tdeny dynamic bootp clients;\n\t}\n}\n"
        "subnet 10.1.0.0 netmask 255.255.255.0 {\n\tpool {\n\t\trange 10.1.0.10 10.1.0.20;\n"
        "\t\tfailover peer \"S\";\n\t\tdeny dynamic bootp clients;\n\t}\n}\n";
    struct Case {
        std::uint32_t itsMode;
        const char* itsExpected;
    };
    // Mode 0 takes just the peer reference out of the pools, mode 1 also marks each subnet "not
    // authoritative", and mode 2 removes the subnets altogether.
    const Case kCases[] = {
        {0, "subnet 10.0.0.0 netmask 255.255.255.0 {\n\tpool {\n\t\trange 10.0.0.10 10.0.0.20;\n"
            "\t\tdeny dynamic bootp clients;\n\t}\n}\nsubnet 10.1.0.0 netmask 255.255.255.0 {\n\tpool {\n"
            "\t\trange 10.1.0.10 10.1.0.20;\n\t\tdeny dynamic bootp clients;\n\t}\n}\n"},
        {1, "subnet 10.0.0.0 netmask 255.255.255.0 {\n\tpool {\n\t\trange 10.0.0.10 10.0.0.20;\n"
            "\t\tdeny dynamic bootp clients;\n\t}\n\tnot authoritative;\n}\nsubnet 10.1.0.0 netmask 255.255.255.0 {\n"
            "\tpool {\n\t\trange 10.1.0.10 10.1.0.20;\n\t\tdeny dynamic bootp clients;\n\t}\n\tnot authoritative;\n}\n"},
        {2, ""},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.itsMode);
        conf("authoritative;\n" + declaration("S", false) + "\n" + kBody);
        itsDelegate->removeFailoverRelationship("S", theCase.itsMode, 4);
        // The global "authoritative" stays in all three modes; in mode 2 it is the one line left.
        EXPECT_EQ(text(), "authoritative;\n" + std::string(theCase.itsExpected));
        expectValid();
    }
    // A relationship that no pool names: listed without scopes, removed at once.
    conf(declaration("S", false) + "\n" + kBody + declaration("T") + "\n");
    std::vector<rkFailoverRelationship> theRelationships;
    itsDelegate->getFailoverRelationships(theRelationships);
    ASSERT_EQ(theRelationships.size(), 2u);
    EXPECT_EQ(theRelationships[0].itsScopes.size(), 2u);
    EXPECT_EQ(theRelationships[0].itsServerType, 1u);
    EXPECT_TRUE(theRelationships[1].itsScopes.empty());
    const std::size_t theChecks = configChecks();
    itsDelegate->removeFailoverRelationship("T", 2, 4);
    // With no scopes to detach, removal takes a single write. Although mode 2 is passed, the
    // subnets of S stay, since they don't belong to T.
    EXPECT_EQ(configChecks(), theChecks + 1);
    EXPECT_EQ(text(), declaration("S", false) + "\n" + kBody);
    // Scopes one by one: the declaration goes with its last pool.
    itsDelegate->removeScopesFromFailoverRelationship("S", {qvIPv6("10.1.0.0")}, 0);
    EXPECT_NE(text().find("failover peer \"S\" {"), std::string::npos);
    itsDelegate->removeScopesFromFailoverRelationship("S", {qvIPv6("10.0.0.0")}, 0);
    // Detaching the scopes singly with mode 0 ends in the same text as removing the whole
    // relationship with mode 0.
    EXPECT_EQ(text(), kCases[0].itsExpected);
    EXPECT_EQ(codeOf([&] { itsDelegate->removeFailoverRelationship("S", 0, 4); }), 5389);
}

TEST_F(ISCPools, IsPoolInFailOverAtTheRangeEnds) {
    conf(declaration("P") + "\nsubnet 10.0.0.0 netmask 255.255.255.0 {\n\trange 10.0.0.5 10.0.0.6;\n\tpool {\n"
                            "\t\trange 10.0.0.10 10.0.0.20;\n\t\tfailover peer \"P\";\n\t\tdeny dynamic bootp clients;\n\t}\n}\n");
    EXPECT_TRUE(itsDelegate->isPoolInFailOver(qvIPv6("10.0.0.0"), qvIPv6("10.0.0.10")));
    EXPECT_TRUE(itsDelegate->isPoolInFailOver(qvIPv6("10.0.0.0"), qvIPv6("10.0.0.20")));
    // An address in a bare range is inside a pool without a peer, so the answer is false and not
    // an error.
    EXPECT_FALSE(itsDelegate->isPoolInFailOver(qvIPv6("10.0.0.0"), qvIPv6("10.0.0.6")));
    std::string theMessage;
    EXPECT_EQ(codeOf([&] { itsDelegate->isPoolInFailOver(qvIPv6("10.0.0.0"), qvIPv6("10.0.0.21")); }, &theMessage), 8194);
    EXPECT_EQ(theMessage, "The lease at 10.0.0.21 is not inside an address pool.");
    // A missing subnet has a code of its own, 5380, apart from the 8194 for an address that no
    // range of an existing subnet covers.
    EXPECT_EQ(codeOf([&] { itsDelegate->isPoolInFailOver(qvIPv6("10.3.0.0"), qvIPv6("10.3.0.1")); }), 5380);
}

}  // namespace
