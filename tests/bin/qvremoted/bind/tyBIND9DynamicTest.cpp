// Record changes against a real named on port 53: dynamic zones by signed RFC 2136 updates, read
// back with dig, and a static zone through its zone file and a reload. Port 53 is the update's
// own port, so the suite runs inside a private network namespace: the test binary runs itself
// again under unshare for the suites named *Child.

#include "tyBIND9TestWorld.h"

#include "bind/tyBIND9Delegate.h"
#include "commands/tyNResZoneCommands.h"
#include "dns/qvZoneFileLine.h"
#include "foundation/qvStringUtils.h"
#include "settings/orvoDNSNetForms.h"
#include "tyDynamicUpdater.h"
#include "tyServerController.h"

#include "../tyControllerTestSupport.h"

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvLogCapture.h"
#include "support/qvNamedFixture.h"
#include "support/qvTestSupport.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/qvEncoding.h"

using namespace qvtest;
using namespace bind9test;

namespace {

// The presence of the variable decides, whatever its value. PrivateNetworkSuites sets it for the
// process it starts, and the child suites refuse to run without it, as they bind port 53.
bool inUpdateNetwork() { return std::getenv("QV_BIND9_UPDATE_NETWORK") != nullptr; }

constexpr const char* kZone =
    "$TTL 3600\n"
    "@\tIN\tSOA\tns1 hostmaster 10 3600 600 86400 300\n"
    "@\tIN\tNS\tns1\n"
    "ns1\tIN\tA\t192.0.2.1\n"
    "www\tIN\tA\t192.0.2.10\n";

class UpdateBIND9 : public LocalBIND9 {
public:
    explicit UpdateBIND9(DaemonOptions inOptions) : LocalBIND9(std::move(inOptions), info()) {}
    // The zone as the delegate holds it, with another update key name.
    tyZonePtr withKeyName(const std::string& inName, const std::string& inKey) const {
        // The zone is copied before the key name is changed, so the delegate's own entry keeps the
        // right key. The zone has to exist, since the pointer is followed without a test.
        tyZone theCopy = *zone(inName);
        theCopy.setAuxText1(inKey);
        return std::make_shared<const tyZone>(theCopy);
    }

private:
    static tyServerInfo info() {
        tyServerInfo theInfo = localInfo();
        theInfo.queryAddress = qvIPv6("127.0.0.1");
        return theInfo;
    }
};

// Builds a record as the delegate takes it: the owner relative to the zone and empty for the zone
// itself, the fields of the data separated by tabs. With no TTL given the choice is left to the
// delegate, and the comparison with nsupdate below shows it to be 86400.
qvResourceRecord record(const std::string& inName, std::int32_t inType, const std::string& inData,
                        const std::string& inTTL = "") {
    return qvResourceRecord(nullptr, inName, inTTL, inType, inData);
}

// dig +short with blanks dropped and letters folded: hex fields come back split and in upper case.
std::string served(const NamedServer& inNamed, const std::string& inName, const std::string& inType) {
    std::string theText = inNamed.dig("+short " + inName + " " + inType);
    std::string theFolded;
    // Line ends go as well, so a name without such a record gives an empty string and several
    // records would run together into one. The cast to unsigned char is needed because tolower()
    // is undefined for negative values.
    for (const char c : theText)
        if (c != ' ' && c != '\n') theFolded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return theFolded;
}

// A dynamic zone whose transfer takes many messages, of records of several forms.
std::string manyRecords() {
    // Gives 3000 A, 1000 TXT, 600 MX and 429 AAAA records on top of the four of kZone, 5033 in
    // all. Splitting the number by 250 keeps each part of an address in range: host 2999 gets
    // 10.0.11.249.
    std::string theText = kZone;
    for (int i = 0; i < 3000; ++i) {
        const std::string theName = "h" + std::to_string(i);
        theText += theName + "\tIN\tA\t10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + "\n";
        if (i % 3 == 0) theText += theName + "\tIN\tTXT\t\"text " + std::to_string(i) + "\" \"and more\"\n";
        if (i % 5 == 0) theText += theName + "\tIN\tMX\t10 mail" + std::to_string(i % 7) + "\n";
        if (i % 7 == 0) theText += theName + "\tIN\tAAAA\t2001:db8::" + std::to_string(i) + "\n";
    }
    return theText;
}

// Brings an expected value into the form that served() returns. Unlike served() it keeps line
// ends, so where both sides of a comparison go through this function, the expected text needs its
// final line end.
std::string folded(std::string inText) {
    inText.erase(std::remove(inText.begin(), inText.end(), ' '), inText.end());
    std::transform(inText.begin(), inText.end(), inText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return inText;
}

}  // namespace

TEST(tyBIND9Dynamic, PrivateNetworkSuites) {
    // Creating a network namespace takes root rights. Without them the test is skipped, and the
    // child suites are not started.
    if (::geteuid() != 0) GTEST_SKIP() << "a private network namespace needs root";
    // readlink() writes no terminating zero. The array is zeroed and one byte is held back from
    // the call, so the path is a proper string whatever its length.
    char theSelf[4096] = {};
    const ssize_t theLength = ::readlink("/proc/self/exe", theSelf, sizeof theSelf - 1);
    ASSERT_GT(theLength, 0);
    // The loopback of a new network namespace starts out down, so it is brought up before the
    // tests use 127.0.0.1. The filter matches the suites that have "Child" at the end of their
    // name and not this one, so the inner run does not start itself again. The time limit ends a
    // run that hangs.
    const std::string theCommand =
        "timeout 300 unshare -n sh -c 'ip link set lo up && exec env QV_BIND9_UPDATE_NETWORK=1 " +
        std::string(theSelf) + " --gtest_filter=tyBIND9Dynamic*Child.*' 2>&1";
    // Starts as a failure, so that a command whose status was not filled in does not look like a
    // success.
    int theStatus = -1;
    const std::string theOutput = runCommand(theCommand, &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput;
    // A skipped test does not change the exit status of a gtest program, so skips inside the child
    // are looked for in its output.
    EXPECT_EQ(theOutput.find("[  SKIPPED ]"), std::string::npos) << theOutput;
    EXPECT_NE(theOutput.find("[  PASSED  ]"), std::string::npos) << theOutput;
}

class tyBIND9DynamicChild : public ::testing::Test {
protected:
    void SetUp() override {
        // Fails instead of skipping, so a child suite started by hand does not look as if it had
        // tested something. A fatal failure in SetUp also keeps the test body from running.
        if (!inUpdateNetwork()) GTEST_FAIL() << "runs only inside tyBIND9Dynamic.PrivateNetworkSuites";
        TestDaemon::get().setPreferences({});
        itsNamed.usePort(53);
        itsKey = itsNamed.addKey("upd-key", "hmac-sha256");
        itsNamed.enableControls(itsNamed.addKey("rndc-key", "hmac-sha256"));
        // dyn.test. is the zone under change, and twin.test. starts out the same and receives the
        // reference changes from nsupdate. static.test. has no update right and so is changed
        // through its file. many.test. is large enough for a transfer in many messages. All four
        // admit transfers from anywhere, which is how the tests read them back.
        itsNamed.addZone({"dyn.test.", kZone, "any;", "key upd-key;"});
        itsNamed.addZone({"static.test.", kZone, "any;", ""});
        itsNamed.addZone({"twin.test.", kZone, "any;", "key upd-key;"});
        itsNamed.addZone({"many.test.", manyRecords(), "any;", "key upd-key;"});
        std::string theWhy;
        ASSERT_TRUE(itsNamed.start(&theWhy)) << theWhy;
        itsDelegate = std::make_unique<UpdateBIND9>(
            ty::BIND9Delegate::DaemonOptions{itsNamed.configPath(), std::string(), itsData.str()});
        ASSERT_TRUE(itsDelegate->initialize());
    }
    TempDir itsData;
    NamedServer itsNamed;
    NamedServer::Key itsKey;
    // Declared last and therefore destroyed first, while the named and the data directory it was
    // built on still exist.
    std::unique_ptr<UpdateBIND9> itsDelegate;
};

TEST_F(tyBIND9DynamicChild, SignedAddsDeletesAndModifies) {
    const tyZonePtr theZone = itsDelegate->zone("dyn.test.");
    ASSERT_TRUE(theZone);
    ASSERT_TRUE(theZone->getIsDynamic());
    // The update key is not set by the test: the delegate took its name from the zone's
    // allow-update list when it read named.conf. The updates below are signed with it.
    EXPECT_EQ(theZone->getAuxText1(), "upd-key");
    const std::string kHex40 = "0123456789abcdef0123456789abcdef01234567";
    const std::string kHex64 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    // Each row holds the data to add, what dig then shows, the data to change it to, and what dig
    // shows after that. The served text differs from the data where named fills in: ns1 becomes
    // ns1.dyn.test., and a LOC without sizes comes back with 1m 10000m 10m.
    const struct {
        std::int32_t itsType;
        const char* itsTypeName;
        std::string itsData, itsServed, itsNewData, itsNewServed;
    } kRecords[] = {
        {kARecord, "A", "192.0.2.50", "192.0.2.50", "192.0.2.51", "192.0.2.51"},
        {kAAAARecord, "AAAA", "2001:db8::5", "2001:db8::5", "2001:db8::6", "2001:db8::6"},
        {kMXRecord, "MX", "10\tns1", "10 ns1.dyn.test.", "20\tmail2.example.net.", "20 mail2.example.net."},
        {kTXTRecord, "TXT", "hello\tworld", "\"hello\" \"world\"", "changed", "\"changed\""},
        {kSRVRecord, "SRV", "0\t5\t5060\tns1", "0 5 5060 ns1.dyn.test.", "1\t5\t5061\tns1", "1 5 5061 ns1.dyn.test."},
        {kCAARecord, "CAA", "0\tissue\t\"ca.example.net\"", "0 issue \"ca.example.net\"", "128\tiodef\t\"mailto:a@b.c\"",
         "128 iodef \"mailto:a@b.c\""},
        {44, "SSHFP", "1\t1\t" + kHex40, "1 1 " + kHex40, "2\t1\t" + kHex40, "2 1 " + kHex40},
        {kTLSARecord, "TLSA", "3\t1\t1\t" + kHex64, "3 1 1 " + kHex64, "2\t0\t1\t" + kHex64, "2 0 1 " + kHex64},
        {kNAPTRRecord, "NAPTR", "100\t10\tu\tE2U+sip\t!^.*$!sip:info@example.com!\t.",
         "100 10 \"u\" \"E2U+sip\" \"!^.*$!sip:info@example.com!\" .", "200\t10\tu\tE2U+sip\t!^.*$!sip:x@example.com!\t.",
         "200 10 \"u\" \"E2U+sip\" \"!^.*$!sip:x@example.com!\" ."},
        {kLOCRecord, "LOC", "52 22 23.000 N\t4 53 32.000 E\t-2.00m", "52 22 23.000 N 4 53 32.000 E -2.00m 1m 10000m 10m",
         "10 0 0.000 S\t20 0 0.000 W\t5m\t2m", "10 0 0.000 S 20 0 0.000 W 5.00m 2m 10000m 10m"},
    };
    int i = 0;
    LogCapture theTableLog;
    for (const auto& theRecord : kRecords) {
        SCOPED_TRACE(theRecord.itsTypeName);
        // Every row gets an owner of its own, r0, r1 and so on, so that no row depends on what
        // another left behind.
        const std::string theOwner = "r" + std::to_string(i++);
        const std::string theName = theOwner + ".dyn.test.";
        ASSERT_EQ(codeOf([&] { itsDelegate->addDynamicRecord(theZone, record(theOwner, theRecord.itsType, theRecord.itsData)); }),
                  0) << theTableLog->all() << readFile(itsNamed.dir().file("named.log"));
        EXPECT_EQ(served(itsNamed, theName, theRecord.itsTypeName), folded(theRecord.itsServed));
        // Owner and type stay the same and the data changes. The comparison after it would show
        // both values run together if the old record had remained.
        ASSERT_EQ(codeOf([&] {
                      itsDelegate->modifyDynamicRecord(theZone, record(theOwner, theRecord.itsType, theRecord.itsData),
                                                       record(theOwner, theRecord.itsType, theRecord.itsNewData));
                  }),
                  0);
        EXPECT_EQ(served(itsNamed, theName, theRecord.itsTypeName), folded(theRecord.itsNewServed));
        ASSERT_EQ(codeOf([&] {
                      itsDelegate->deleteDynamicRecord(theZone, record(theOwner, theRecord.itsType, theRecord.itsNewData));
                  }),
                  0);
        // The record deleted is the changed one. An empty answer means that the change had left no
        // second record under the name.
        EXPECT_EQ(served(itsNamed, theName, theRecord.itsTypeName), "");
    }

    // A rename goes as a delete and an add.
    itsDelegate->modifyDynamicRecord(theZone, record("www", kARecord, "192.0.2.10"), record("web", kARecord, "192.0.2.10"));
    EXPECT_EQ(served(itsNamed, "www.dyn.test.", "A"), "");
    EXPECT_EQ(served(itsNamed, "web.dyn.test.", "A"), "192.0.2.10");

    // A CNAME where a name is in use is refused, and the record it was to replace stays.
    itsDelegate->addDynamicRecord(theZone, record("alias", kCNAMERecord, "web"));
    // web holds an A record since the rename above, and a CNAME may not share its name with other
    // data.
    EXPECT_EQ(codeOf([&] { itsDelegate->addDynamicRecord(theZone, record("web", kCNAMERecord, "elsewhere")); }), 4626);
    LogCapture theLog;
    // This is a rename onto an occupied name, so the add fails. The old record has to survive
    // that: a delete that took effect without its add would lose the alias.
    EXPECT_EQ(codeOf([&] {
                  itsDelegate->modifyDynamicRecord(theZone, record("alias", kCNAMERecord, "web"),
                                                   record("web", kCNAMERecord, "elsewhere"));
              }),
              4626);
    EXPECT_EQ(served(itsNamed, "alias.dyn.test.", "CNAME"), "web.dyn.test.");
    // The same owner: one message, and named takes the new target only in place of the old.
    itsDelegate->modifyDynamicRecord(theZone, record("alias", kCNAMERecord, "web"), record("alias", kCNAMERecord, "ns1"));
    // With a single CNAME allowed per name, the new target showing up means that the old one was
    // taken out in the same step.
    EXPECT_EQ(served(itsNamed, "alias.dyn.test.", "CNAME"), "ns1.dyn.test.");

    // Unsigned: named refuses. A key defined nowhere: nothing is sent.
    const auto theUnsigned = itsDelegate->withKeyName("dyn.test.", "");
    // The codes tell the cases apart: 4626 is an add that named refused, 4627 a delete that it
    // refused, 4640 a key name with no definition, and 4635 data that does not fit the type.
    EXPECT_EQ(codeOf([&] { itsDelegate->addDynamicRecord(theUnsigned, record("x", kARecord, "192.0.2.3")); }), 4626);
    // Error 5 is REFUSED in the DNS protocol, so the message reached named and was turned down
    // there.
    EXPECT_TRUE(theLog->contains("name server returned an error(5)")) << theLog->all();
    EXPECT_EQ(codeOf([&] { itsDelegate->deleteDynamicRecord(theUnsigned, record("web", kARecord, "192.0.2.10")); }), 4627);
    const auto theNoKey = itsDelegate->withKeyName("dyn.test.", "no-such-key");
    EXPECT_EQ(codeOf([&] { itsDelegate->addDynamicRecord(theNoKey, record("x", kARecord, "192.0.2.3")); }), 4640);
    EXPECT_EQ(codeOf([&] { itsDelegate->addDynamicRecord(theZone, record("bad", kARecord, "not an address")); }), 4635);
    EXPECT_EQ(served(itsNamed, "x.dyn.test.", "A"), "");

    // An SOA below the served serial: raised past it until named takes the rest of the record.
    const std::uint32_t theSerial = itsNamed.serial("dyn.test.");
    // The updates above have moved the serial on from the 10 in the zone file. Without that, the
    // old record given below would match the served one and the case of an outdated serial would
    // not be tested.
    ASSERT_GT(theSerial, 10u);
    const qvResourceRecord theSOA = record("", kSOARecord, "ns1\thostmaster\t10\t3600\t600\t86400\t300");
    // Both serials given, 10 and 5, lie below the served one, and a server ignores an SOA update
    // that does not raise the serial. So the new record has to go out with a higher one: with 45
    // served, the result is 46 along with the refresh of 7200.
    itsDelegate->modifyDynamicRecord(theZone, theSOA, record("", kSOARecord, "ns1\thostmaster\t5\t7200\t600\t86400\t300"));
    EXPECT_EQ(served(itsNamed, "dyn.test.", "SOA"),
              folded("ns1.dyn.test. hostmaster.dyn.test. " + std::to_string(theSerial + 1) + " 7200 600 86400 300"));
}

// The records of a zone as a set of "owner type data" lines, the zone's name replaced and the
// SOA left out (the two zones count their updates apart).
std::set<std::string> axfrLines(const NamedServer& inNamed, const std::string& inZone) {
    // A set, because the order of records within a transfer says nothing about the zone's content.
    std::set<std::string> theLines;
    std::istringstream theStream(inNamed.dig("+noall +answer axfr " + inZone));
    for (std::string theLine; std::getline(theStream, theLine);) {
        std::istringstream theFields(theLine);
        std::string theOwner, theTTL, theClass, theType, theWord, theData;
        theFields >> theOwner >> theTTL >> theClass >> theType;
        // The SOA comes twice in a transfer, first and last, and both go here. Blank lines leave
        // the type empty and are dropped too.
        if (theType == "SOA" || theType.empty()) continue;
        while (theFields >> theWord) theData += (theData.empty() ? "" : " ") + theWord;
        // The class is left out, and the data fields have been joined by single blanks, so dig's
        // column spacing does not count. The TTL is kept and takes part in the comparisons.
        const std::string theLine2 = theOwner + " " + theTTL + " " + theType + " " + theData;
        std::string theOut = theLine2;
        for (std::size_t theAt; (theAt = theOut.find(inZone)) != std::string::npos;) theOut.replace(theAt, inZone.size(), "Z.");
        theLines.insert(theOut);
    }
    return theLines;
}

TEST_F(tyBIND9DynamicChild, OneChangeListGivesWhatNsupdateGives) {
    qvRecordChangeList theChanges;
    // The number at the end is the position of the change in the list, and a failure is reported
    // under it.
    theChanges.addCreate(record("a1", kARecord, "192.0.2.21", "600"), -1, -1, 0);
    theChanges.addCreate(record("a1", kMXRecord, "5\tns1"), -1, -1, 1);
    theChanges.addCreate(record("t", kTXTRecord, "one\ttwo"), -1, -1, 2);
    theChanges.addCreate(record("c", kCNAMERecord, "a1"), -1, -1, 3);
    theChanges.addModify(record("www", kARecord, "192.0.2.10"), record("www", kARecord, "192.0.2.11", "120"), -1, -1);
    // Deletes the record that an earlier entry of this same list creates, so the changes have to
    // be carried out in the order given.
    theChanges.addDelete(record("t", kTXTRecord, "one\ttwo"), -1, 5);
    theChanges.addCreate(record("c", kARecord, "192.0.2.99"), -1, -1, 6);  // refused: c is a CNAME
    tyZoneModInfo theInfo;
    bool theReloadFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    itsDelegate->updateZone(qvZoneIdentifier("", "dyn.test."), theChanges, false, theInfo, theReloadFailed,
                            theFailures);
    // One refused change does not stop the list or undo the rest: the single failure carries index
    // 6, and the comparison below shows the others in place.
    ASSERT_EQ(theFailures.size(), 1u);
    EXPECT_EQ(theFailures[0].itsChangeIndex, 6u);
    EXPECT_EQ(theFailures[0].itsErrorCode, 4626);
    std::string theOutput;
    // The same changes for the twin zone, leaving out the one that is refused. The records created
    // above without a TTL are written here with 86400, the value they have to arrive with. The
    // change of www is a delete and an add in one message.
    ASSERT_TRUE(itsNamed.nsupdate("update add a1.twin.test. 600 A 192.0.2.21\nsend\n"
                                  "update add a1.twin.test. 86400 MX 5 ns1.twin.test.\nsend\n"
                                  "update add t.twin.test. 86400 TXT one two\nsend\n"
                                  "update add c.twin.test. 86400 CNAME a1.twin.test.\nsend\n"
                                  "update delete www.twin.test. A 192.0.2.10\nupdate add www.twin.test. 120 A 192.0.2.11\nsend\n"
                                  "update delete t.twin.test. TXT one two",
                                  itsKey, &theOutput))
        << theOutput;
    EXPECT_EQ(axfrLines(itsNamed, "dyn.test."), axfrLines(itsNamed, "twin.test."));
    // Two transfers that both failed would give two empty sets and compare as equal. Looking for
    // one known line rules that out.
    EXPECT_EQ(axfrLines(itsNamed, "dyn.test.").count("www.Z. 120 A 192.0.2.11"), 1u);
}

// Every type of the type table that has a wire form, added, changed and deleted on the dynamic
// zone through the delegate, against the same record added to the twin zone by nsupdate from its
// presentation form: named holds the same record in both. "Z." stands for the zone's name.
TEST_F(tyBIND9DynamicChild, EveryTypeOfTheTableAddedChangedAndDeleted) {
    // Each row goes through the same steps: added to dyn.test. by the delegate and to twin.test.
    // by nsupdate, compared, its TTL changed, then deleted. The twin's records stay, which does no
    // harm because each comparison looks at one owner and type.
    const tyZonePtr theZone = itsDelegate->zone("dyn.test.");
    ASSERT_TRUE(theZone);
    const std::string kKey = "mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+KkxLbxILfDLUT0rAK9iUzy1L53eKGQ==";
    const std::string kHex40 = "0123456789abcdef0123456789abcdef01234567";
    const std::string kHex64 = "2bb183af5f22588179a53b0a98631fad1a292118c1c14b4b2d38a5d8f44e0b4f";
    // itsData is the form the delegate takes, with tabs between fields, and itsPresentation the
    // form nsupdate reads. The quoting differs between them: a TXT string with blanks stands bare
    // in the first and in quotes in the second. An empty owner means the zone itself.
    const struct {
        std::int32_t itsType;
        std::string itsOwner, itsData, itsPresentation;
    } kRecords[] = {
        {kARecord, "r-a", "192.0.2.50", "192.0.2.50"},
        {kAAAARecord, "r-aaaa", "2001:db8::5", "2001:db8::5"},
        {18, "r-afsdb", "1\tns1", "1 ns1.Z."},
        {kCAARecord, "r-caa", "0\tissue\t\"ca.example.net; account=\\\"x\\\"\"", "0 issue \"ca.example.net; account=\\\"x\\\"\""},
        {60, "r-cdnskey", "257\t3\t13\t" + kKey, "257 3 13 " + kKey},
        {59, "r-cds", "1\t13\t2\t" + kHex64, "1 13 2 " + kHex64},
        {37, "r-cert", "1\t12345\t8\t" + kKey, "1 12345 8 " + kKey},
        {kCNAMERecord, "r-cname", "ns1", "ns1.Z."},
        {62, "r-csync", "66\t3\tA\tNS\tAAAA", "66 3 A NS AAAA"},
        {49, "r-dhcid", "AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA=", "AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA="},
        {kDLVRecord, "r-dlv", "12345\t13\t2\t" + kHex64, "12345 13 2 " + kHex64},
        {kDNAMERecord, "r-dname", "target.example.", "target.example."},
        {kNSRecord, "deleg", "ns.example.", "ns.example."},
        {kDSRecord, "sub", "12345\t13\t2\t" + kHex64, "12345 13 2 " + kHex64},
        {kHINFORecord, "r-hinfo", "Intel x86\tq\\\"x", "\"Intel x86\" \"q\\\"x\""},
        {65, "r-https", "1\tsvc.example.\talpn=h2,h3\tport=8443", "1 svc.example. alpn=h2,h3 port=8443"},
        {kLOCRecord, "r-loc", "52 22 23.000 N\t4 53 32.000 E\t-2.00m", "52 22 23.000 N 4 53 32.000 E -2.00m"},
        {kMXRecord, "r-mx", "10\tns1", "10 ns1.Z."},
        {kNAPTRRecord, "r-naptr", "100\t10\tu\tE2U+sip\t!^.*$!sip:info@example.com!\t.",
         "100 10 \"u\" \"E2U+sip\" \"!^.*$!sip:info@example.com!\" ."},
        // named takes no NSEC and no NSEC3 from any update, nsupdate's included.
        {kNSECRecord, "r-nsec", "host.example.\tA RRSIG NSEC", "host.example. A RRSIG NSEC"},
        {kNSEC3Record, "7t7b4g4vsa5smi47k61mv5bv1a22bojr", "1\t1\t12\taabb\t2t7b4g4vsa5smi47k61mv5bv1a22bojr\tA RRSIG",
         "1 1 12 aabb 2t7b4g4vsa5smi47k61mv5bv1a22bojr A RRSIG"},
        {kNSEC3PARAMRecord, "r-nsec3param", "1\t0\t10\tabcd", "1 0 10 abcd"},
        {kPTRRecord, "r-ptr", "ns1", "ns1.Z."},
        {17, "r-rp", "mbox.example.\ttxt.example.", "mbox.example. txt.example."},
        // An RRSIG only at the apex.
        {kRRSIGRecord, "", "A\t13\t2\t300\t20300101000000\t20240101000000\t12345\tZ.\t" + kKey,
         "A 13 2 300 20300101000000 20240101000000 12345 Z. " + kKey},
        {kSPFRecord, "r-spf", "v=spf1 -all", "\"v=spf1 -all\""},
        {kSRVRecord, "r-srv", "0\t5\t5060\tns1", "0 5 5060 ns1.Z."},
        {44, "r-sshfp", "1\t1\t" + kHex40, "1 1 " + kHex40},
        {64, "r-svcb", "1\tsvc.example.\tmandatory=alpn\talpn=h2\tipv4hint=192.0.2.1\tipv6hint=2001:db8::1\tkey999=x",
         "1 svc.example. mandatory=alpn alpn=h2 ipv4hint=192.0.2.1 ipv6hint=2001:db8::1 key999=x"},
        {kTLSARecord, "r-tlsa", "3\t1\t1\t" + kHex64, "3 1 1 " + kHex64},
        {kTXTRecord, "r-txt", "hello world\tback\\\\slash \"q\"", "\"hello world\" \"back\\\\slash \\\"q\\\"\""},
        {kURIRecord, "r-uri", "10\t1\t\"https://example.com/\"", "10 1 \"https://example.com/\""},
        {kWINSRecord, "r-wins", "L2\tC900\t192.0.2.1", "TYPE65281 \\# 20 00000000000000020000038400000001C0000201"},
        {kWINSRRecord, "r-winsr", "L2\tC900\thost.example.",
         "TYPE65282 \\# 26 00000000000000020000038404686f7374076578616d706c6500"},
        {kWKSRecord, "r-wks", "192.0.2.1\ttcp\tsmtp domain", "192.0.2.1 tcp smtp domain"},
        // Last: a DNSKEY makes the zone one that named signs, where NSEC, NSEC3 and RRSIG cannot
        // be changed by update.
        {kDNSKEYRecord, "r-dnskey", "256\t3\t13\t" + kKey, "256 3 13 " + kKey},
    };
    // SOA is changed only in place (SignedAddsDeletesAndModifies); ALIAS and EmptyLine have no
    // wire form and are refused below.
    const std::set<std::int32_t> kElsewhere = {kSOARecord, kALIASRecord, kEmptyLine};
    // Starts with the types that are handled outside the table and gains the type of every row. At
    // the end it is held against the program's own type table, so a type added there without a row
    // here makes the test fail.
    std::set<std::int32_t> theCovered(kElsewhere);
    const std::set<std::int32_t> kRefusedByNamed = {kNSECRecord, kNSEC3Record};
    // An empty owner gives the zone's name alone, without the dot that would otherwise stand in
    // front of it.
    const auto ownerIn = [](const std::string& inOwner, const std::string& inZoneName) {
        return inOwner.empty() ? inZoneName : inOwner + "." + inZoneName;
    };
    // Puts a real zone name in place of the mark: "10 ns1.Z." becomes "10 ns1.twin.test.". The
    // search is case-sensitive and the names put in have no capital Z, so the loop comes to an
    // end.
    const auto inZone = [](std::string inText, const std::string& inName) {
        for (std::size_t theAt; (theAt = inText.find("Z.")) != std::string::npos;) inText.replace(theAt, 2, inName);
        return inText;
    };
    // Finds the lines of one owner and type in the zone as transferred. The type may be served as
    // a name or, where named has none for it, as TYPE and the wire number, so both spellings are
    // accepted; WINS, for example, comes back as TYPE65281.
    const auto linesOf = [&](const std::string& inZoneName, const std::string& inOwner, std::int32_t inType) {
        std::vector<std::string> theLines;
        const std::string theType = recordTypeName(inType);
        for (const std::string& theLine : axfrLines(itsNamed, inZoneName)) {
            std::istringstream theFields(theLine);
            std::string theName, theTTL, theServedType;
            theFields >> theName >> theTTL >> theServedType;
            if (theName == ownerIn(inOwner, "Z.") &&
                (theServedType == theType || theServedType == "TYPE" + std::to_string(toWireRecordType(inType))))
                theLines.push_back(theLine);
        }
        return theLines;
    };
    // named keeps a DS only where the zone delegates.
    ASSERT_EQ(codeOf([&] { itsDelegate->addDynamicRecord(theZone, record("sub", kNSRecord, "ns.example.")); }), 0);
    // The twin needs the same delegation, or its DS record would not be kept and the comparison
    // for that row would fail.
    ASSERT_TRUE(itsNamed.nsupdate("update add sub.twin.test. 86400 NS ns.example.", itsKey));
    LogCapture theLog;
    for (const auto& theRecord : kRecords) {
        SCOPED_TRACE(recordTypeName(theRecord.itsType));
        theCovered.insert(theRecord.itsType);
        const std::string theData = inZone(theRecord.itsData, "dyn.test.");
        const bool theRefused = kRefusedByNamed.count(theRecord.itsType) != 0;
        // A log for this row alone: the refusal looked for below must come from this update and
        // not from an earlier one.
        LogCapture theRowLog;
        ASSERT_EQ(codeOf([&] {
                      itsDelegate->addDynamicRecord(theZone, record(theRecord.itsOwner, theRecord.itsType, theData, "600"));
                  }),
                  theRefused ? 4626 : 0)
            << theLog->all() << readFile(itsNamed.dir().file("named.log"));
        // named has no name for these two types. Their presentation text already begins with TYPE
        // and the number, so the type name must not be put in front of it again.
        const bool theUnknownToNamed = theRecord.itsType == kWINSRecord || theRecord.itsType == kWINSRRecord;
        std::string theOutput;
        // nsupdate has to fail for exactly the types that the delegate fails for. That makes the
        // refusal a property of named and not of the message the delegate built.
        EXPECT_EQ(itsNamed.nsupdate("update add " + ownerIn(theRecord.itsOwner, "twin.test.") + " 600 " +
                                        (theUnknownToNamed ? "" : std::string(recordTypeName(theRecord.itsType)) + " ") +
                                        inZone(theRecord.itsPresentation, "twin.test."),
                                    itsKey, &theOutput),
                  !theRefused)
            << theOutput;
        if (theRefused) {
            // REFUSED to both, so the message was read: a malformed one gets FORMERR.
            EXPECT_NE(theOutput.find("REFUSED"), std::string::npos) << theOutput;
            EXPECT_TRUE(theRowLog->contains("returned an error(5)")) << theRowLog->all();
            EXPECT_TRUE(linesOf("dyn.test.", theRecord.itsOwner, theRecord.itsType).empty());
            // A refused record is not in the zone, so there is nothing to change or delete.
            continue;
        }
        const auto theServed = linesOf("dyn.test.", theRecord.itsOwner, theRecord.itsType);
        // Asserted before the comparison because two empty lists would be equal. One line also
        // means that the add did not leave a duplicate.
        ASSERT_EQ(theServed.size(), 1u);
        EXPECT_EQ(theServed, linesOf("twin.test.", theRecord.itsOwner, theRecord.itsType));

        // Only the TTL changes, from 600 to 1200, while the data stays the same. A change that
        // compared just the data would find nothing to do, and the check below would still see
        // 600.
        ASSERT_EQ(codeOf([&] {
                      itsDelegate->modifyDynamicRecord(theZone, record(theRecord.itsOwner, theRecord.itsType, theData, "600"),
                                                       record(theRecord.itsOwner, theRecord.itsType, theData, "1200"));
                  }),
                  0)
            << theLog->all();
        const auto theChanged = linesOf("dyn.test.", theRecord.itsOwner, theRecord.itsType);
        ASSERT_EQ(theChanged.size(), 1u);
        EXPECT_NE(theChanged[0].find(" 1200 "), std::string::npos) << theChanged[0];

        // The delete names the record with its new TTL, as a caller would after the change.
        ASSERT_EQ(codeOf([&] {
                      itsDelegate->deleteDynamicRecord(theZone, record(theRecord.itsOwner, theRecord.itsType, theData, "1200"));
                  }),
                  0)
            << theLog->all();
        EXPECT_TRUE(linesOf("dyn.test.", theRecord.itsOwner, theRecord.itsType).empty());
    }
    // Goes through the whole type table and names each type that neither a row nor the list of
    // exceptions has covered.
    std::size_t theCount = 0;
    const qvRecordTypeEntry* theTable = recordTypeTable(theCount);
    for (std::size_t i = 0; i < theCount; ++i) EXPECT_TRUE(theCovered.count(theTable[i].itsType)) << theTable[i].itsName;

    // No wire form: refused with the reason before anything is sent; a change beside it stands.
    for (const std::int32_t theType : {kALIASRecord, kEmptyLine}) {
        LogCapture theRefusal;
        EXPECT_EQ(codeOf([&] { itsDelegate->addDynamicRecord(theZone, record("r-none", theType, "ns1")); }), 4626);
        EXPECT_TRUE(theRefusal->contains("has no form that a name server takes")) << theRefusal->all();
    }
    // The delegate has to be usable after a refusal: the next update goes through and is served.
    EXPECT_EQ(codeOf([&] { itsDelegate->addDynamicRecord(theZone, record("r-after", kARecord, "192.0.2.9")); }), 0);
    EXPECT_EQ(served(itsNamed, "r-after.dyn.test.", "A"), "192.0.2.9");
}

// Records named holds whose wire types have no row of ours, some with codes that our own ids
// take (DLV and CAA are 104 and 105, the directives 300 and 301), a WKS port without a service
// name and a URI: GetZone gives each as what it is, and the change list the central server
// sends deletes the first by their own wire types and changes the TTL of the others.
TEST_F(tyBIND9DynamicChild, RecordsAsTheTransferGivesThemGoBackAsThemselves) {
    // The data is in the generic notation for unknown types: a length in bytes, then that many
    // bytes in hex. "\# 6 000A01020304" is six bytes, and "\# 0" is a record with no data, which
    // must survive too.
    const struct {
        std::uint16_t itsWireType;
        std::string itsData;
    } kTypes[] = {
        {104, "\\# 10 00010102030405060708"}, {105, "\\# 6 000A01020304"}, {260, "\\# 2 0000"},
        {300, "\\# 1 01"}, {301, "\\# 0"}, {32768, "\\# 5 0001AABB00"},
    };
    // The records are put in by nsupdate, so named holds them without the delegate ever having
    // built them. Each owner is named after its wire type, w104 or w32768, which is how it is
    // found again.
    std::string theScript;
    for (const auto& t : kTypes)
        theScript += "update add w" + std::to_string(t.itsWireType) + ".dyn.test. 600 TYPE" +
                     std::to_string(t.itsWireType) + " " + t.itsData + "\n";
    theScript += "update add wks.dyn.test. 600 WKS 192.0.2.1 tcp 0 25 1023\n"
                 "update add uri.dyn.test. 600 URI 10 1 \"https://www.example.net/a\\\"b\"\n";
    std::string theOutput;
    ASSERT_TRUE(itsNamed.nsupdate(theScript, itsKey, &theOutput)) << theOutput;

    qvRecordCollection theRecords;
    tyZoneModInfo theInfo;
    itsDelegate->getZone(qvZoneIdentifier("", "dyn.test."), theRecords, false, theInfo, false);
    // Accepts an owner given relative to the zone or in full, without regard to case, and returns
    // null if there is none. The pointer leads into theRecords, so it is good only as long as that
    // collection exists and is not changed.
    const auto recordAt = [&theRecords](const std::string& inOwner) -> const qvResourceRecord* {
        for (std::uint32_t i = 0; i < theRecords.recordCount(); ++i) {
            const qvResourceRecord* theRecord = theRecords.getRecord(i, kAnyRecordType, 0);
            if (qvStringUtils::equalStringNoCase(theRecord->name(), inOwner) ||
                qvStringUtils::equalStringNoCase(theRecord->name(), inOwner + ".dyn.test."))
                return theRecord;
        }
        return nullptr;
    };
    qvRecordChangeList theChanges;
    for (const auto& t : kTypes) {
        SCOPED_TRACE(t.itsWireType);
        const qvResourceRecord* theRecord = recordAt("w" + std::to_string(t.itsWireType));
        ASSERT_TRUE(theRecord);
        // The program's own type id may differ from the number on the wire. What counts is that it
        // maps back to the same number: a wire type 104 taken for the program's own 104 would turn
        // into another type here.
        EXPECT_EQ(toWireRecordType(theRecord->type()), t.itsWireType);
        // An empty name means that the type was not mistaken for one from the table, and the data
        // is then expected in the generic notation as it was sent.
        EXPECT_STREQ(recordTypeName(theRecord->type()), "");
        EXPECT_EQ(theRecord->data(), t.itsData);
        // The text form has to carry TYPE and the number, since a zone line written without a
        // usable type name could not be read back.
        EXPECT_NE(qvZoneLine::formatRecordText(theRecord->name(), theRecord->ttl(), theRecord->type(), theRecord->data())
                      .find("TYPE" + std::to_string(t.itsWireType) + "\t"),
                  std::string::npos);
        // The list's size before the insertion serves as the index, so the deletes are numbered 0
        // to 5. A failure reported below can be traced to its type by it.
        theChanges.addDelete(*theRecord, -1, static_cast<std::int32_t>(theChanges.size()));
    }
    const qvResourceRecord* theWKS = recordAt("wks");
    ASSERT_TRUE(theWKS);
    // A port with a known service is shown by name and the others stay numbers: 25 turns into
    // smtp, while 0 and 1023 remain. The change below sends this text back, so it must be readable
    // both ways.
    EXPECT_EQ(theWKS->data(), "192.0.2.1\ttcp\t0 smtp 1023");
    const qvResourceRecord* theURI = recordAt("uri");
    ASSERT_TRUE(theURI);
    EXPECT_EQ(theURI->data(), "10\t1\t\"https://www.example.net/a\\\"b\"");
    for (const qvResourceRecord* theRecord : {theWKS, theURI}) {
        // A copy gets the new TTL, because the change needs the record in its old and its new
        // form.
        qvResourceRecord theLonger = *theRecord;
        theLonger.setTTL("1200");
        theChanges.addModify(*theRecord, theLonger, -1, -1);
    }
    bool theReloadFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    itsDelegate->updateZone(qvZoneIdentifier("", "dyn.test."), theChanges, false, theInfo, theReloadFailed,
                            theFailures);
    // Reports each failed change with its index, code and text, where a bare check for an empty
    // list would hide the reason.
    for (const tyFailedRecordChange& theFailure : theFailures)
        ADD_FAILURE() << theFailure.itsChangeIndex << ": " << theFailure.itsErrorCode << " " << theFailure.itsErrorText;

    const auto theServed = axfrLines(itsNamed, "dyn.test.");
    std::set<std::string> theRest;
    for (const std::string& theLine : theServed)
        if (theLine.rfind("w", 0) == 0 || theLine.rfind("uri", 0) == 0) theRest.insert(theLine);
    EXPECT_EQ(theRest, (std::set<std::string>{"uri.Z. 1200 URI 10 1 \"https://www.example.net/a\\\"b\"",
                                              "wks.Z. 1200 WKS 192.0.2.1 6 0 25 1023", "www.Z. 3600 A 192.0.2.10"}));
}

// Why named refused a change, or why it was not sent, is the failed change's text.
TEST_F(tyBIND9DynamicChild, RefusalsSayWhy) {
    // Three changes with three outcomes: the NSEC is sent and named refuses it, the NSEC3 fails
    // over its data, and the A record behind them goes through.
    qvRecordChangeList theChanges;
    theChanges.addCreate(record("n", kNSECRecord, "host.example.\tA RRSIG NSEC", "600"), -1, -1, 0);
    theChanges.addCreate(record("7t7b4g4vsa5smi47k61mv5bv1a22bojr", kNSEC3Record, "1\t1\t12\taabb\t<HASH>\tA RRSIG",
                                "600"),
                         -1, -1, 1);
    theChanges.addCreate(record("ok", kARecord, "192.0.2.7", "600"), -1, -1, 2);
    tyZoneModInfo theInfo;
    bool theReloadFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    itsDelegate->updateZone(qvZoneIdentifier("", "dyn.test."), theChanges, false, theInfo, theReloadFailed,
                            theFailures);
    ASSERT_EQ(theFailures.size(), 2u);
    EXPECT_EQ(theFailures[0].itsErrorCode, 4626);
    // The text gives named's answer both by name and by number, so that the user can tell a
    // refusal by the server from a fault in the record.
    EXPECT_NE(theFailures[0].itsErrorText.find("The name server answered REFUSED (5)"), std::string::npos)
        << theFailures[0].itsErrorText;
    EXPECT_EQ(theFailures[1].itsErrorCode, 4626);
    // The same code 4626 covers this case, so only the text tells it apart from a refusal by
    // named.
    EXPECT_NE(theFailures[1].itsErrorText.find("was not kept when it was read"), std::string::npos)
        << theFailures[1].itsErrorText;
    EXPECT_EQ(served(itsNamed, "ok.dyn.test.", "A"), "192.0.2.7");
}

// GetZone hands a dynamic zone's records on while named still sends the transfer: the reply is
// byte for byte the one made of the zone read whole.
TEST_F(tyBIND9DynamicChild, GetZoneOfADynamicZoneAsTheTransferComes) {
    // Copied into plain strings, which the creator below captures by value. It is stored in the
    // controller, an object that outlives this test, so it must not hold references to the
    // fixture's members.
    const std::string theOptions = itsNamed.configPath();
    const std::string theData = itsData.str();
    tyServerController::instance().setDelegateCreator(2, [theOptions, theData](const tyServerInfo& inInfo) {
        tyServerInfo theInfo = inInfo;
        theInfo.queryAddress = qvIPv6("127.0.0.1");
        return std::unique_ptr<tyServerDelegate>(
            std::make_unique<LocalBIND9>(ty::BIND9Delegate::DaemonOptions{theOptions, std::string(), theData}, theInfo));
    });
    tyServerInfo theServer = LocalBIND9::localInfo();
    theServer.name = "streamed";
    tyServerController::instance().addServer(theServer);

    // A transfer of many messages, a small dynamic zone, and a static one as the counterpart: all
    // three have to give the same reply as the zone read whole.
    for (const char* theName : {"many.test.", "dyn.test.", "static.test."}) {
        SCOPED_TRACE(theName);
        const qvZoneIdentifier theID("", theName);
        // The request is laid out by hand in the order the command reads it: server ID, zone
        // identifier, then two flags. A field written out of order would be taken for its
        // neighbour.
        qvDynamicNetWriter theRequest;
        theRequest.writeUInt32(theServer.serverID);
        theRequest << theID;
        theRequest.writeBool(false);
        theRequest.writeBool(true);
        tyNResGetZone theCommand;
        qvNetReader theReader(theRequest.data(), theRequest.length());
        LogCapture theLog;
        ASSERT_EQ(theCommand.execute(theReader), 0);
        EXPECT_FALSE(theLog->contains("records handed on")) << "the reply was made of the records as they came";

        // The reference: the same zone fetched as a complete collection and then written out in
        // the reply's order, first the zone's information and then the records.
        qvRecordCollection theWhole;
        tyZoneModInfo theInfo;
        tyServerController::instance().getZone(theServer.serverID, theID, theWhole, false, theInfo, false);
        qvDynamicNetWriter theExpected;
        theExpected << theInfo;
        theExpected << theWhole;
        // Built from pointer and length, because the data is binary and may contain zero bytes.
        const std::string theReply(reinterpret_cast<const char*>(theCommand.writer().data()), theCommand.writer().length());
        const std::string theWanted(reinterpret_cast<const char*>(theExpected.data()), theExpected.length());
        // Compares inside ASSERT_TRUE, so that a mismatch prints the two sizes and not the content
        // of two large binary buffers.
        ASSERT_TRUE(theReply == theWanted) << theReply.size() << " bytes against " << theWanted.size();
        if (std::string(theName) == "many.test.") {
            // The zone was loaded with 5033 records, so this shows that the reply was compared for
            // a full transfer and not for its first message. The transfer brings the SOA at both
            // ends, and one of them has to be dropped. The serial is still 10 because nothing has
            // changed this zone.
            EXPECT_GT(theWhole.recordCount(), 4000u);
            EXPECT_EQ(theWhole.countRecords(kSOARecord, 0), 1);
            EXPECT_EQ(theInfo.itsSerial, "10");
        }
    }
}

TEST_F(tyBIND9DynamicChild, AStaticZoneChangesInItsFile) {
    const qvZoneIdentifier theID("", "static.test.");
    // The zone has no allow-update list, which is what sends updateZone down the other way: it
    // edits the zone file and has named reload it.
    ASSERT_FALSE(itsDelegate->zone("static.test.")->getIsDynamic());
    qvRecordChangeList theChanges;
    theChanges.addCreate(record("new", kARecord, "192.0.2.77"), -1, -1, 0);
    theChanges.addDelete(record("www", kARecord, "192.0.2.10"), -1, 1);
    tyZoneModInfo theInfo;
    bool theReloadFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    itsDelegate->updateZone(theID, theChanges, false, theInfo, theReloadFailed, theFailures);
    EXPECT_TRUE(theFailures.empty());
    EXPECT_FALSE(theReloadFailed);
    EXPECT_EQ(served(itsNamed, "new.static.test.", "A"), "192.0.2.77");
    EXPECT_EQ(served(itsNamed, "www.static.test.", "A"), "");
    // Two changes in one list raise the serial once, from 10 to 11.
    EXPECT_EQ(itsNamed.serial("static.test."), 11u);
    std::string theOutput;
    int theStatus = -1;
    const std::string theFile = itsNamed.dir().file("db.static.test.zone");
    // named-checkzone reads the rewritten file on its own, so the result is judged by named's
    // rules and not just by what the running server happens to answer.
    theOutput = runCommand("named-checkzone static.test " + theFile + " 2>&1", &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput;

    // A change the zone refuses: reported, and the file stays as it was.
    const std::string theBefore = readFile(theFile);
    // The name "new" has held an A record since the first part, so a CNAME there breaks the zone.
    qvRecordChangeList theRefused;
    theRefused.addCreate(record("new", kCNAMERecord, "elsewhere"), -1, -1, 0);
    // The list of failures is used a second time, so it is emptied to make the count below belong
    // to this call.
    theFailures.clear();
    itsDelegate->updateZone(theID, theRefused, false, theInfo, theReloadFailed, theFailures);
    ASSERT_EQ(theFailures.size(), 1u);
    EXPECT_EQ(theFailures[0].itsErrorCode, 4632);
    // File and served serial both stay: a refused change must not use up a serial number.
    EXPECT_EQ(readFile(theFile), theBefore);
    EXPECT_EQ(itsNamed.serial("static.test."), 11u);
}

namespace {

// Answers UPDATE messages on 127.0.0.1:53 over TCP; the zone's first label picks the reply.
constexpr const char* kUpdateStandin = R"(
import base64, socket, struct, sys
import dns.message, dns.rcode, dns.tsigkeyring
ring = dns.tsigkeyring.from_text({'upd-key.': ('hmac-sha256', sys.argv[1])})
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', 53))
server.listen(8)
print('ready', flush=True)
def read(conn, n):
    data = b''
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data
while True:
    conn, _ = server.accept()
    try:
        length = struct.unpack('!H', read(conn, 2))[0]
        wire = read(conn, length)
        query = dns.message.from_wire(wire, keyring=ring)
        label = query.zone[0].name.labels[0].decode()
        response = dns.message.make_response(query)
        if label == 'unsignedreply':
            response.tsig = None
        out = bytearray(response.to_wire())
        if label == 'wrongid':
            out[0] ^= 0xFF
        elif label == 'qrclear':
            out[2] &= 0x7F
        elif label == 'badmac':
            out[-30] ^= 0x01
        elif label == 'short':
            out = out[:5]
        if label == 'beyond':
            conn.sendall(struct.pack('!H', len(out) + 40) + out)
        else:
            conn.sendall(struct.pack('!H', len(out)) + out)
    except Exception as e:
        print('standin:', repr(e), file=sys.stderr, flush=True)
    finally:
        conn.close()
)";

}  // namespace

// The label picks one defect at a time. wrongid changes the message ID, qrclear makes the reply
// look like a query, badmac flips a bit inside the signature, unsignedreply leaves the signature
// off, short cuts the message below the length of a DNS header, and beyond announces 40 bytes more
// than it sends before closing. The updater has to report each as a failure and none as a success
// or a hang.
TEST(tyBIND9DynamicStandinChild, BadRepliesAreFailures) {
    if (!inUpdateNetwork()) GTEST_FAIL() << "runs only inside tyBIND9Dynamic.PrivateNetworkSuites";
    TempDir theDir;
    writeFile(theDir.file("standin.py"), kUpdateStandin);
    // The updater's key takes these bytes as they are, while the script's keyring expects them in
    // base64. Both sides have to end up with the same key, or even the good reply would fail.
    const std::string theSecret = "0123456789abcdef0123456789abcdef";
    BackgroundProcess theStandin;
    ASSERT_TRUE(theStandin.start({"/usr/bin/python3", "-u", theDir.file("standin.py"),
                                  qv::crypto::base64Encode(theSecret)},
                                 theDir.file("standin.log")));
    // Waits up to 100 times 50 milliseconds, five seconds, for the script to report that it is
    // listening. An update sent earlier would find no server, and the failures expected below
    // would then prove nothing.
    for (int i = 0; i < 100 && readIfExists(theDir.file("standin.log")).find("ready") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(readIfExists(theDir.file("standin.log")).find("ready"), std::string::npos)
        << readIfExists(theDir.file("standin.log"));
    // Uses a new updater for each label, so that no state from a bad reply reaches the next case.
    // The message requires that www has no CNAME and then adds an A record for it.
    const auto send = [&](const std::string& inLabel) {
        tyDynamicUpdater theUpdater;
        theUpdater.setZone(inLabel + ".test.", 1);
        theUpdater.setTSIGKey(qvTSigKey("upd-key", "hmac-sha256", theSecret));
        theUpdater.newMessage();
        return theUpdater.addRecord("www", kCNAMERecord, "", tyDynamicUpdater::kRRsetAbsent, "www", "300", kARecord,
                                    "192.0.2.1");
    };
    LogCapture theLog;
    // The good case comes first, to show that key, address and script work. Only then does a
    // failure below point to the defect in the reply. The good case at the end shows that the
    // script is still answering.
    EXPECT_TRUE(send("good")) << theLog->all() << readIfExists(theDir.file("standin.log"));
    for (const char* theBad : {"wrongid", "qrclear", "badmac", "unsignedreply", "short", "beyond"})
        EXPECT_FALSE(send(theBad)) << theBad;
    EXPECT_TRUE(send("good"));
    // The script prints "standin:" when handling a message raised an exception. None may have
    // occurred, as a crash there would also end in a failed update and pass for the defect that
    // was meant.
    EXPECT_EQ(readIfExists(theDir.file("standin.log")).find("standin:"), std::string::npos)
        << readIfExists(theDir.file("standin.log"));
}

// One zone file loaded by two views, its records partly from an $INCLUDE: a change made through
// one view's zone is served by both after the reload. The internal view matches by key, the key
// its zones are queried with.
TEST(tyBIND9DynamicViewsChild, AStaticZoneSharedByTwoViewsChangesInBoth) {
    // The point at issue is the order of events: one file is edited once, but two zones load it,
    // so named has to be told to reload the zone in both views.
    if (!inUpdateNetwork()) GTEST_FAIL() << "runs only inside tyBIND9Dynamic.PrivateNetworkSuites";
    TestDaemon::get().setPreferences({});
    NamedServer theNamed;
    theNamed.usePort(53);
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    const NamedServer::Key theInternal = theNamed.addKey("internal", "hmac-sha256");
    const std::string theFile = theNamed.dir().file("db.shared");
    const std::string theHosts = theNamed.dir().file("db.hosts");
    // The main file is kZone cut off before its www line, and that record is moved to the included
    // file. www is served only as long as the $INCLUDE line survives the edit.
    writeFile(theFile, std::string(kZone).substr(0, std::string(kZone).find("www")) + "$INCLUDE " + theHosts + "\n");
    writeFile(theHosts, "www\tIN\tA\t192.0.2.10\n");
    const std::string theStatement = "  zone \"static.test\" { type primary; file \"" + theFile + "\"; };\n";
    // named uses the first view that matches a client, so the view bound to the key has to come
    // first; behind the one open to any client it would not be reached.
    theNamed.appendConfig("view \"internal\" {\n  match-clients { key internal; };\n" + theStatement +
                          "};\nview \"external\" {\n  match-clients { any; };\n" + theStatement + "};\n");
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    // Queries with this key reach the internal view and those without it the external one, so the
    // two can be asked from the same address.
    const std::string theSigned = "-y hmac-sha256:internal:" + theInternal.itsSecret + " ";
    // Returns the address alone, without dig's line end. No answer gives an empty string, which
    // the wait below takes as not yet loaded.
    const auto address = [&](bool inInternal, const std::string& inName) {
        std::string theText = theNamed.dig((inInternal ? theSigned : std::string()) + "+short " + inName + " A");
        theText.erase(std::remove(theText.begin(), theText.end(), '\n'), theText.end());
        return theText;
    };
    ASSERT_TRUE(waitUntil([&] { return address(true, "www.static.test.") == "192.0.2.10"; }, 20000))
        << readIfExists(theNamed.dir().file("named.log"));
    ASSERT_EQ(address(false, "www.static.test."), "192.0.2.10");

    TempDir theData;
    UpdateBIND9 theDelegate({theNamed.configPath(), std::string(), theData.str()});
    ASSERT_TRUE(theDelegate.initialize());
    // The delegate has to work out from the view's match-clients list which key gets a query into
    // that view. Without it, reading the zone back would silently be answered by the external
    // view.
    const std::optional<qvTSigKey> theKey = theDelegate.getZoneTransferKey(
        tyZone("internal", "static.test.", std::string(), zt_master, 1, std::string(), 0, std::string(),
               std::string(), std::string(), 0, 0, 0, 1, 0));
    ASSERT_TRUE(theKey);
    EXPECT_EQ(theKey->getName(), "internal");

    qvRecordChangeList theChanges;
    theChanges.addCreate(record("new", kARecord, "192.0.2.77"), -1, -1, 0);
    tyZoneModInfo theInfo;
    bool theReloadFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    LogCapture theLog;
    // The change names the internal view only. That the external one serves it too is up to the
    // reload.
    theDelegate.updateZone(qvZoneIdentifier("internal", "static.test."), theChanges, false, theInfo, theReloadFailed,
                           theFailures);
    EXPECT_TRUE(theFailures.empty());
    EXPECT_FALSE(theReloadFailed) << theLog->all();
    for (const bool theView : {true, false}) {
        SCOPED_TRACE(theView ? "internal" : "external");
        EXPECT_EQ(address(theView, "new.static.test."), "192.0.2.77");
        EXPECT_EQ(address(theView, "www.static.test."), "192.0.2.10");
        // The serial goes from 10 to 11 for both views: the file they share is raised once, not
        // once for each view. Both sides pass through folded(), which keeps line ends, hence the
        // one in the expected text.
        EXPECT_EQ(folded(theNamed.dig((theView ? theSigned : std::string()) + "+short static.test. SOA")),
                  folded("ns1.static.test. hostmaster.static.test. 11 3600 600 86400 300\n"));
    }
    const std::string theText = readFile(theFile);
    // The include has to stay a directive in the main file. Writing its records out in place would
    // give the same answers but leave db.hosts without effect on later edits.
    EXPECT_NE(theText.find("$INCLUDE " + theHosts), std::string::npos) << theText;
    EXPECT_EQ(readFile(theHosts), "www\tIN\tA\t192.0.2.10\n");
    int theStatus = -1;
    const std::string theCheck = runCommand("named-checkzone static.test " + theFile + " 2>&1", &theStatus);
    EXPECT_EQ(theStatus, 0) << theCheck;
}

namespace {

// Counts by moving one character past each match, so overlapping matches count too: "aa" occurs
// twice in "aaa". The parts searched for here do not overlap themselves.
std::size_t countOf(const std::string& inText, const std::string& inPart) {
    std::size_t theCount = 0;
    for (std::size_t theAt = inText.find(inPart); theAt != std::string::npos; theAt = inText.find(inPart, theAt + 1))
        ++theCount;
    return theCount;
}

}  // namespace

// The shared stand-in takes every update of notake.test. and keeps serving its old SOA; each
// update it receives shows on its output.
TEST(tyBIND9DynamicStandinChild, RefusedMessagesSendNothingAndTheSOALoopEnds) {
    // The test counts the updates the server receives, first to show that messages the updater
    // turns down do not go out, then to show that raising the SOA serial has a limit.
    if (!inUpdateNetwork()) GTEST_FAIL() << "runs only inside tyBIND9Dynamic.PrivateNetworkSuites";
    TestDaemon::get().setPreferences({});
    TempDir theDir;
    const std::string theConf = theDir.file("named.conf");
    writeFile(theDir.file("db.notake"), kZone);
    // Any client may update the zone, so no key is needed. The delegate reads this file only to
    // learn of the zone; the answers come from the Python server.
    writeFile(theConf, "options { directory \"" + theDir.str() + "\"; };\ncontrols { };\n"
                       "zone \"notake.test\" { type master; file \"db.notake\"; allow-update { any; }; };\n");
    const std::string theOutput = theDir.file("standin.out");
    BackgroundProcess theStandin;
    ASSERT_TRUE(theStandin.start({"/usr/bin/env", "DNS_STANDIN_PORT=53", systemPython(),
                                  std::string(QV_SOURCE_DIR) + "/tests/support/dns_standin.py", "serve"},
                                 theOutput));
    // The server prints its port as its first line, so output beginning with "53" means that it is
    // bound and can be asked.
    ASSERT_TRUE(waitUntil([&] { return readIfExists(theOutput).rfind("53\n", 0) == 0; }, 20000))
        << readIfExists(theOutput);
    const auto updates = [&] { return countOf(readIfExists(theOutput), "update notake.test.\n"); };

    // Messages the updater refuses to build: not even a connection carries anything.
    std::string theLong;
    // Twenty strings of 250 characters take 251 bytes each with their length byte, 5020 in all.
    // Every string is within the limit of 255, so it is the size of the message that is refused.
    for (int i = 0; i < 20; ++i) theLong += (i ? "\t" : "") + std::string(250, 'x');
    // Each row breaks one rule and is otherwise valid: the total size, the length of one string by
    // a single byte (256 against 255), and a TTL with a letter in it.
    const struct {
        const char* why;
        const char* ttl;
        std::int32_t type;
        std::string data;
    } theRefused[] = {
        {"over 4096 bytes", "300", kTXTRecord, theLong},
        {"a string over 255 bytes", "300", kTXTRecord, std::string(256, 'x')},
        {"a bad TTL", "12x", kARecord, "192.0.2.1"},
    };
    LogCapture theLog;
    for (const auto& theCase : theRefused) {
        SCOPED_TRACE(theCase.why);
        tyDynamicUpdater theUpdater;
        theUpdater.setZone("notake.test.", 1);
        theUpdater.newMessage();
        EXPECT_FALSE(theUpdater.addRecord(std::string(), tyDynamicUpdater::kNoPrerequisite, std::string(), 0, "big",
                                          theCase.ttl, theCase.type, theCase.data));
    }
    TempDir theData;
    UpdateBIND9 theDelegate({theConf, std::string(), theData.str()});
    ASSERT_TRUE(theDelegate.initialize());
    const tyZonePtr theZone = theDelegate.zone("notake.test.");
    ASSERT_TRUE(theZone && theZone->getIsDynamic());
    // A valid add through the delegate, which the count of exactly one afterwards relies on: it
    // shows that updates are counted at all, and that the three messages before it sent none.
    EXPECT_EQ(codeOf([&] { theDelegate.addDynamicRecord(theZone, record("ok", kARecord, "192.0.2.5")); }), 0)
        << theLog->all();
    EXPECT_EQ(updates(), 1u) << readIfExists(theOutput);
    EXPECT_EQ(readIfExists(theOutput).find("tcp:"), std::string::npos) << readIfExists(theOutput);

    // The served serial never moves: seventeen updates, then the modify gives up.
    EXPECT_EQ(codeOf([&] {
                  // The old and the new record carry serial 1, below the served 10. After each
                  // update the served serial is found unmoved and a higher one is tried. The
                  // modify ends with 0 all the same, so a server that never takes the serial does
                  // not turn into an error here.
                  theDelegate.modifyDynamicRecord(
                      theZone, record("", kSOARecord, "ns1\thostmaster\t1\t3600\t600\t86400\t300"),
                      record("", kSOARecord, "ns1\thostmaster\t1\t7200\t600\t86400\t300", "3600"));
              }),
              0)
        << theLog->all();
    // One update from the add and seventeen from the modify make 18. A change to the limit of the
    // loop has to be matched here.
    EXPECT_EQ(updates(), 18u) << readIfExists(theOutput);
}
