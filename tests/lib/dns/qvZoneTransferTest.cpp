// Zone transfers and queries end to end: against Debian's named (AXFR, IXFR from journals, TSIG
// with hmac-sha256 and hmac-md5, results compared with dig's after parsing both), and against the
// Python stand-in for the replies named cannot be made to send.

#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvRecordDataText.h"
#include "dns/qvZoneTransferrer.h"
#include "support/qvNamedFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

namespace {

const std::string kStandIn = std::string(QV_SOURCE_DIR) + "/tests/support/dns_standin.py";
const qvIPv6 kLoopback("127.0.0.1");

// ---- Record lines for the oracle --------------------------------------------------------------

std::string quoted(const std::string& inText, bool inEscapeQuotes) {
    std::string theResult = "\"";
    for (const char c : inText) {
        if (c == '"' && inEscapeQuotes) theResult += '\\';
        theResult += c;
    }
    return theResult + "\"";
}

// A record in presentation form, names as stored (relative to the zone, which the oracle takes
// as origin).
std::string presentation(const qvResourceRecord& inRecord) {
    std::vector<std::string> theFields;
    std::stringstream theStream(inRecord.data());
    std::string theField;
    while (std::getline(theStream, theField, '\t')) theFields.push_back(theField);
    if (!inRecord.data().empty() && inRecord.data().back() == '\t') theFields.emplace_back();
    const std::int32_t theType = inRecord.type();
    std::string theData;
    for (std::size_t i = 0; i < theFields.size(); ++i) {
        std::string theText = theFields[i];
        const bool theString = theType == kTXTRecord || theType == kSPFRecord || theType == kHINFORecord ||
                               (theType == kNAPTRRecord && i >= 2 && i <= 4) ||
                               (theType == kCAARecord && i == 2);
        if (theString) theText = quoted(theText, theType == kTXTRecord || theType == kSPFRecord);
        if (i) theData += ' ';
        theData += theText;
    }
    return (inRecord.name().empty() ? std::string("@") : inRecord.name()) + " " + inRecord.ttl() + " IN " +
           qvRecordDataText::typeMnemonic(toWireRecordType(theType)) + " " + theData;
}

std::string collectionLines(const qvRecordCollection& inCollection) {
    std::string theLines;
    for (std::uint32_t i = 0; i < inCollection.recordCount(); ++i)
        theLines += presentation(*inCollection.getRecord(i, kAnyRecordType, 0)) + "\n";
    return theLines;
}

std::string changeLines(const qvRecordChangeList& inChanges) {
    std::string theLines;
    for (const auto& theEntry : inChanges) {
        if (theEntry.type == qvRecordChangeList::type_create)
            theLines += "create " + presentation(theEntry.after) + "\n";
        else
            theLines += "delete " + presentation(theEntry.before) + "\n";
    }
    return theLines;
}

// Runs the oracle on our lines and dig's output; empty when they agree, else its report.
std::string oracle(const std::string& inMode, const std::string& inOurs, const std::string& inDig,
                   const std::string& inZone) {
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("ours.txt"), inOurs);
    qvtest::writeFile(theDir.file("dig.txt"), inDig);
    int theStatus = 0;
    const std::string theOutput =
        qvtest::runCommand(std::string(qvtest::systemPython()) + " " + kStandIn + " " + inMode + " " +
                               theDir.file("ours.txt") + " " + theDir.file("dig.txt") + " " + inZone + " 2>&1",
                           &theStatus);
    return theStatus == 0 ? std::string() : theOutput;
}

qvTSigKey keyOf(const qvtest::NamedServer::Key& inKey) {
    return qvTSigKey(inKey.itsName, inKey.itsAlgorithm, inKey.secretBytes());
}

std::string digKey(const qvtest::NamedServer::Key& inKey) {
    return "-y " + inKey.itsAlgorithm + ":" + inKey.itsName + ":" + inKey.itsSecret;
}

// ---- The real named ---------------------------------------------------------------------------

std::string richZone() {
    std::string theZone =
        "$TTL 3600\n"
        "@ IN SOA ns.open.test. hostmaster.open.test. 1 3600 600 86400 300\n"
        "@ NS ns\n"
        "ns A 127.0.0.1\n"
        "www A 192.0.2.10\n"
        "www AAAA 2001:db8::10\n"
        "www6 AAAA 2001:db8:0:0:1:0:0:1\n"
        "mail 600 MX 10 mail.open.test.\n"
        "txt TXT \"hello world\" \"quote\\\"inside\" \"tab\\009here\" \"back\\\\slash\" \"\"\n"
        "long TXT \"" + std::string(255, 'x') + "\" \"second\"\n"
        "srv._tcp SRV 1 2 3 www\n"
        "naptr NAPTR 100 10 \"u\" \"E2U+sip\" \"!^.*$!sip:x@example.com!\" .\n"
        "caa CAA 0 issue \"ca.example.net\"\n"
        "sshfp SSHFP 1 1 0123456789abcdef0123456789abcdef01234567\n"
        "tlsa TLSA 3 1 1 2bb183af5f22588179a53b0a98631fad1a292118c1c14b4b2d38a5d8f44e0b4f\n"
        "ds DS 12345 13 2 2bb183af5f22588179a53b0a98631fad1a292118c1c14b4b2d38a5d8f44e0b4f\n"
        "loc LOC 42 21 54 N 71 06 18 W -24m 1m 10000m 10m\n"
        "hinfo HINFO \"Intel x86\" \"Linux\"\n"
        "rp RP mbox.open.test. txt.open.test.\n"
        "afsdb AFSDB 1 afs.open.test.\n"
        "cert CERT 1 12345 8 AQNRU3mG7TVTO2BkR47usntb102uFJtugbo6BSGvgqt4AQ==\n"
        "dhcid DHCID AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA=\n"
        "svcb SVCB 1 . alpn=h2,h3 port=8443 ipv4hint=192.0.2.1\n"
        "https HTTPS 1 . alpn=h2\n"
        "uri URI 10 1 \"https://example.com/\"\n"
        "csync CSYNC 66 3 A NS AAAA\n"
        "dname DNAME target.example.\n"
        "spf SPF \"v=spf1 -all\"\n"
        "ptr PTR www.open.test.\n"
        "a\\.b\\032c A 192.0.2.20\n"
        "generic TYPE1234 \\# 3 abcdef\n";
    // Enough records for the transfer to take many messages.
    for (int i = 0; i < 3000; ++i)
        theZone += "host" + std::to_string(i) + " A 10." + std::to_string(i / 250) + "." + std::to_string(i % 250) +
                   ".1\nhost" + std::to_string(i) + " TXT \"record number " + std::to_string(i) + "\"\n";
    return theZone;
}

class NamedTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        theServer = std::make_unique<qvtest::NamedServer>();
        theSHA = std::make_unique<qvtest::NamedServer::Key>(theServer->addKey("xfr-sha256", "hmac-sha256"));
        theMD5 = std::make_unique<qvtest::NamedServer::Key>(theServer->addKey("xfr-md5", "hmac-md5"));
        theUpdate = std::make_unique<qvtest::NamedServer::Key>(theServer->addKey("upd", "hmac-sha256"));
        theServer->addZone({"open.test.", richZone(), "any;", "key upd;"});
        theServer->addZone({"keyed.test.",
                            "$TTL 300\n@ SOA ns.keyed.test. h.keyed.test. 7 1 1 1 1\n@ NS ns\nns A 127.0.0.1\n",
                            "key xfr-sha256; key xfr-md5;", ""});
        std::string theError;
        if (!theServer->start(&theError)) theStartError = theError;
    }
    static void TearDownTestSuite() {
        theServer.reset();
    }
    // named is a required package: a server that does not start fails every test, with its log.
    void SetUp() override {
        if (!theStartError.empty()) GTEST_FAIL() << theStartError;
    }
    std::unique_ptr<qvZoneTransferrer> transferrer(std::int32_t inTimeout = 20000) const {
        return std::make_unique<qvZoneTransferrer>(kLoopback, theServer->port(), inTimeout);
    }

    static std::unique_ptr<qvtest::NamedServer> theServer;
    static std::unique_ptr<qvtest::NamedServer::Key> theSHA;
    static std::unique_ptr<qvtest::NamedServer::Key> theMD5;
    static std::unique_ptr<qvtest::NamedServer::Key> theUpdate;
    static std::string theStartError;
};
std::unique_ptr<qvtest::NamedServer> NamedTransfer::theServer;
std::unique_ptr<qvtest::NamedServer::Key> NamedTransfer::theSHA;
std::unique_ptr<qvtest::NamedServer::Key> NamedTransfer::theMD5;
std::unique_ptr<qvtest::NamedServer::Key> NamedTransfer::theUpdate;
std::string NamedTransfer::theStartError;

TEST_F(NamedTransfer, AXFRMatchesDig) {
    for (const qvtest::NamedServer::Key* theKey : std::vector<const qvtest::NamedServer::Key*>{nullptr, theSHA.get(), theMD5.get()}) {
        const auto theHolder = transferrer();
        qvZoneTransferrer& theTransferrer = *theHolder;
        if (theKey) theTransferrer.setTSIGKey(keyOf(*theKey));
        theTransferrer.setOption(1);
        qvRecordCollection theZone;
        qvEDNSInfo theEDNS;
        ASSERT_TRUE(theTransferrer.transferZone("open.test", theZone, theEDNS)) << theTransferrer.getLastError().text();
        EXPECT_TRUE(theTransferrer.getLastError().isEmpty());
        EXPECT_EQ(theZone.getDomainName(), "open.test.");
        // One SOA: the closing one frames the transfer.
        EXPECT_EQ(theZone.countRecords(kSOARecord, 0), 1);
        const std::string theDig =
            theServer->dig((theKey ? digKey(*theKey) : std::string()) + " +noall +answer AXFR open.test.");
        EXPECT_EQ(oracle("compare-axfr", collectionLines(theZone), theDig, "open.test."), "");
    }
}

TEST_F(NamedTransfer, KeysAndRefusals) {
    {
        // Only keyed transfers are allowed here.
        const auto theHolder = transferrer();
        qvZoneTransferrer& theTransferrer = *theHolder;
        qvRecordCollection theZone;
        qvEDNSInfo theEDNS;
        EXPECT_FALSE(theTransferrer.transferZone("keyed.test.", theZone, theEDNS));
        EXPECT_EQ(theTransferrer.getLastError().getErrorValue(), 2311);
        EXPECT_EQ(theTransferrer.getLastError().text(),
                  "The server \"127.0.0.1\" did not reply while performing a zone transfer for \"keyed.test.\".");
        EXPECT_TRUE(theZone.isEmpty());

        theTransferrer.setTSIGKey(keyOf(*theMD5));
        EXPECT_TRUE(theTransferrer.transferZone("keyed.test.", theZone, theEDNS))
            << theTransferrer.getLastError().text();
        EXPECT_EQ(theZone.recordCount(), 3u);
        EXPECT_TRUE(theTransferrer.getLastError().isEmpty());
    }
    struct Case {
        qvTSigKey itsKey;
        qvErrorCode itsCode;
    };
    const std::vector<Case> theCases = {
        {qvTSigKey("xfr-sha256", "hmac-sha256", "not the secret at all, really no"), 2320},
        {qvTSigKey("nobody-knows-me", "hmac-sha256", "whatever secret it may be"), 2321},
    };
    for (const Case& c : theCases) {
        const auto theHolder = transferrer();
        qvZoneTransferrer& theTransferrer = *theHolder;
        theTransferrer.setTSIGKey(c.itsKey);
        qvRecordCollection theZone;
        qvEDNSInfo theEDNS;
        EXPECT_FALSE(theTransferrer.transferZone("keyed.test.", theZone, theEDNS));
        EXPECT_EQ(theTransferrer.getLastError().getErrorValue(), c.itsCode) << theTransferrer.getLastError().text();
        EXPECT_NE(theTransferrer.getLastError().text().find("\"127.0.0.1\""), std::string::npos);
    }
}

TEST_F(NamedTransfer, SingleQueries) {
    const std::uint32_t theSerial = theServer->serial("keyed.test.");
    for (bool theSigned : {false, true}) {
        const auto theHolder = transferrer();
        qvZoneTransferrer& theTransferrer = *theHolder;
        if (theSigned) theTransferrer.setTSIGKey(keyOf(*theSHA));
        qvRecordCollection theResult;
        ASSERT_TRUE(theTransferrer.query("keyed.test.", kSOARecord, 0, theResult)) << theTransferrer.getLastError().text();
        const qvResourceRecord* theSOA = theResult.getRecord(0, kSOARecord, kAnswerSection);
        ASSERT_NE(theSOA, nullptr);
        EXPECT_EQ(theSOA->getDataField(2, false), std::to_string(theSerial));
        EXPECT_EQ(theSOA->name(), "");
    }
    const auto theHolder = transferrer();
        qvZoneTransferrer& theTransferrer = *theHolder;
    qvRecordCollection theResult;
    ASSERT_TRUE(theTransferrer.query("open.test", kNSRecord, 0, theResult)) << theTransferrer.getLastError().text();
    ASSERT_EQ(theResult.countRecords(kNSRecord, kAnswerSection), 1);
    EXPECT_EQ(theResult.getRecord(0, kNSRecord, kAnswerSection)->data(), "ns");
    // Not served here: refused.
    EXPECT_FALSE(theTransferrer.query("elsewhere.test", kSOARecord, 0, theResult));
    EXPECT_EQ(theTransferrer.getLastError().getErrorValue(), 2311);
    EXPECT_TRUE(theResult.isEmpty());
}

TEST_F(NamedTransfer, IXFRMatchesDig) {
    const std::uint32_t theStart = theServer->serial("open.test.");
    // Two updates: two difference sequences in the journal.
    std::string theOutput;
    ASSERT_TRUE(theServer->nsupdate("zone open.test.\nupdate add new1.open.test. 300 A 192.0.2.101\n"
                                    "update delete www.open.test. AAAA\n"
                                    "update add t2.open.test. 300 TXT \"added \\\"q\\\"\"\n",
                                    *theUpdate, &theOutput))
        << theOutput;
    ASSERT_TRUE(theServer->nsupdate("zone open.test.\nupdate delete host5.open.test. A\n"
                                    "update add new2.open.test. 300 AAAA 2001:db8::99\n",
                                    *theUpdate, &theOutput))
        << theOutput;
    const std::uint32_t theNow = theServer->serial("open.test.");
    ASSERT_GT(theNow, theStart);

    qvResourceRecord theSOA;
    theSOA.setType(kSOARecord);
    theSOA.setData("ns.open.test.\thostmaster.open.test.\t" + std::to_string(theStart) + "\t3600\t600\t86400\t300");
    for (const qvtest::NamedServer::Key* theKey : std::vector<const qvtest::NamedServer::Key*>{nullptr, theSHA.get()}) {
        const auto theHolder = transferrer();
        qvZoneTransferrer& theTransferrer = *theHolder;
        if (theKey) theTransferrer.setTSIGKey(keyOf(*theKey));
        qvRecordChangeList theChanges;
        qvEDNSInfo theEDNS;
        ASSERT_TRUE(theTransferrer.transferIncrement("open.test.", theSOA, theChanges, 1, theEDNS))
            << theTransferrer.getLastError().text();
        ASSERT_GE(theChanges.size(), 2u);
        // Incremental: the second entry deletes the old SOA.
        EXPECT_EQ(theChanges.itsChangeList[1].type, qvRecordChangeList::type_delete);
        EXPECT_EQ(theChanges.itsChangeList[1].before.type(), kSOARecord);
        EXPECT_EQ(theChanges.itsChangeList[0].after.getDataField(2, false), std::to_string(theNow));
        const std::string theDig = theServer->dig((theKey ? digKey(*theKey) : std::string()) + " +noall +answer IXFR=" +
                                                  std::to_string(theStart) + " open.test.");
        EXPECT_EQ(oracle("compare-ixfr", changeLines(theChanges), theDig, "open.test."), "");
    }

    // Up to date: one entry.
    qvResourceRecord theCurrent(theSOA);
    theCurrent.setDataField(2, std::to_string(theNow));
    const auto theHolder = transferrer();
        qvZoneTransferrer& theTransferrer = *theHolder;
    qvRecordChangeList theChanges;
    qvEDNSInfo theEDNS;
    ASSERT_TRUE(theTransferrer.transferIncrement("open.test.", theCurrent, theChanges, 1, theEDNS))
        << theTransferrer.getLastError().text();
    EXPECT_EQ(theChanges.size(), 1u);

    // From before the journal: the whole zone, refused or taken.
    qvResourceRecord theAncient(theSOA);
    theAncient.setDataField(2, "0");
    EXPECT_FALSE(theTransferrer.transferIncrement("open.test.", theAncient, theChanges, 1, theEDNS));
    EXPECT_EQ(theTransferrer.getLastError().getErrorValue(), 2312);
    EXPECT_EQ(theChanges.size(), 0u);
    ASSERT_TRUE(theTransferrer.transferIncrement("open.test.", theAncient, theChanges, 0, theEDNS))
        << theTransferrer.getLastError().text();
    qvRecordCollection theZone;
    ASSERT_TRUE(theTransferrer.transferZone("open.test.", theZone, theEDNS));
    EXPECT_EQ(theChanges.size(), theZone.recordCount());
    EXPECT_EQ(theChanges.itsChangeList[1].type, qvRecordChangeList::type_create);
}

TEST(ZoneTransferNetwork, NothingListening) {
    const std::uint16_t thePort = qvtest::findFreePort();
    qvZoneTransferrer theTransferrer(kLoopback, thePort, 2000);
    qvRecordCollection theZone;
    qvEDNSInfo theEDNS;
    EXPECT_FALSE(theTransferrer.transferZone("zone.test", theZone, theEDNS));
    EXPECT_EQ(theTransferrer.getLastError().getErrorValue(), 515);
    EXPECT_EQ(theTransferrer.getLastError().text(),
              "Unable to connect to the server \"127.0.0.1\" for doing a DNS Query.");
    // Over UDP the refusal comes back on the connected socket.
    EXPECT_FALSE(theTransferrer.query("zone.test", kSOARecord, 0, theZone));
    EXPECT_EQ(theTransferrer.getLastError().getErrorValue(), 515);
}

// ---- The stand-in -----------------------------------------------------------------------------

const std::string kStandInKeyName = "standin-key.";
const std::string kStandInSecret = "0123456789abcdef0123456789abcdef";

class StandInTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        theDir = std::make_unique<qvtest::TempDir>();
        theProcess = std::make_unique<qvtest::BackgroundProcess>();
        const std::string theOutput = theDir->file("standin.out");
        // base64 of the secret above
        if (!theProcess->start({qvtest::systemPython(), kStandIn, "serve", kStandInKeyName, "hmac-sha256",
                                "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY="},
                               theOutput)) {
            theStartOutput = "the stand-in could not be started";
            return;
        }
        for (int i = 0; i < 100 && thePort == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ifstream theFile(theOutput);
            unsigned thePortValue = 0;
            if (theFile >> thePortValue) thePort = static_cast<std::uint16_t>(thePortValue);
        }
        if (thePort == 0) {
            std::ifstream theFile(theOutput);
            theStartOutput.assign(std::istreambuf_iterator<char>(theFile), std::istreambuf_iterator<char>());
            if (theStartOutput.empty()) theStartOutput = "(no output)";
        }
    }
    static void TearDownTestSuite() {
        theProcess.reset();
        theDir.reset();
    }
    // The stand-in needs only Debian's python3-dnspython: one that does not start is a failure,
    // shown with what it wrote.
    void SetUp() override {
        if (thePort == 0) GTEST_FAIL() << "the stand-in did not start: " << theStartOutput;
    }
    static std::unique_ptr<qvZoneTransferrer> transferrer(bool inSigned, std::int32_t inTimeout = 5000) {
        auto theTransferrer = std::make_unique<qvZoneTransferrer>(kLoopback, thePort, inTimeout);
        if (inSigned) theTransferrer->setTSIGKey(qvTSigKey(kStandInKeyName, "hmac-sha256", kStandInSecret));
        return theTransferrer;
    }

    static std::unique_ptr<qvtest::TempDir> theDir;
    static std::unique_ptr<qvtest::BackgroundProcess> theProcess;
    static std::uint16_t thePort;
    static std::string theStartOutput;
};
std::unique_ptr<qvtest::TempDir> StandInTransfer::theDir;
std::unique_ptr<qvtest::BackgroundProcess> StandInTransfer::theProcess;
std::uint16_t StandInTransfer::thePort = 0;
std::string StandInTransfer::theStartOutput;

TEST_F(StandInTransfer, AXFRReplies) {
    struct Case {
        const char* itsLabel;
        bool itsSigned;
        qvErrorCode itsCode;
        std::uint32_t itsRecords;  // when it succeeds
    };
    const std::vector<Case> theCases = {
        {"single", false, 0, 4},          {"split2", false, 0, 301},      {"axfrad", false, 0, 3},
        {"delegation", false, 0, 0},      {"empty", false, 2311, 0},      {"refused", false, 2311, 0},
        {"formerr", false, 2307, 0},      {"servfail", false, 2308, 0},   {"nxdomain", false, 2309, 0},
        {"notimp", false, 2310, 0},       {"notauth", false, 2305, 0},    {"rcode6", false, 2305, 0},
        {"badrdlength", false, 2305, 0},  {"ptrloop", false, 2305, 0},    {"ptrforward", false, 2305, 0},
        {"ptrself", false, 2305, 0},      {"label100", false, 2305, 0},   {"longname", false, 2305, 0},
        {"wrongidtcp", false, 2305, 0},   {"lenmismatch", false, 2305, 0},
        {"tsig-multi", true, 0, 71},      {"tsig-unsignedfinal", true, 2320, 0},
        {"tsig-wrongmac", true, 2320, 0}, {"tsig-badsig", true, 2320, 0}, {"tsig-badkey", true, 2321, 0},
        {"tsig-badtime", true, 2322, 0},
    };
    for (const Case& c : theCases) {
        const std::string theZone = std::string(c.itsLabel) + ".standin.";
        const auto theHolder = transferrer(c.itsSigned);
        qvZoneTransferrer& theTransferrer = *theHolder;
        qvRecordCollection theRecords;
        qvEDNSInfo theEDNS;
        const bool theResult = theTransferrer.transferZone(theZone, theRecords, theEDNS);
        const qvErrorMessage& theError = theTransferrer.getLastError();
        EXPECT_EQ(theResult, c.itsCode == 0) << c.itsLabel << ": " << theError.text();
        EXPECT_EQ(theError.getErrorValue(), c.itsCode) << c.itsLabel << ": " << theError.text();
        if (c.itsCode == 0) {
            EXPECT_EQ(theRecords.recordCount(), c.itsRecords) << c.itsLabel;
        } else {
            EXPECT_TRUE(theRecords.isEmpty()) << c.itsLabel;
            EXPECT_EQ(theError.getParam('z'), theZone) << c.itsLabel;
            EXPECT_EQ(theError.getParam('s'), "127.0.0.1") << c.itsLabel;
            EXPECT_FALSE(theError.text().empty()) << c.itsLabel;
        }
    }
    // The bad length is worded with the record.
    const auto theHolder = transferrer(false);
        qvZoneTransferrer& theTransferrer = *theHolder;
    qvRecordCollection theRecords;
    qvEDNSInfo theEDNS;
    EXPECT_FALSE(theTransferrer.transferZone("badrdlength.standin.", theRecords, theEDNS));
    EXPECT_EQ(theTransferrer.getLastError().text(),
              "Unexpected data received from \"127.0.0.1\" while reading a record \"bad.badrdlength.standin.\" in a "
              "zone transfer for \"badrdlength.standin.\".");
    // Success afterwards leaves no error behind.
    EXPECT_TRUE(theTransferrer.transferZone("single.standin.", theRecords, theEDNS));
    EXPECT_TRUE(theTransferrer.getLastError().isEmpty());
    EXPECT_EQ(theTransferrer.getLastError().getErrorValue(), 0);
}

TEST_F(StandInTransfer, Timeouts) {
    const auto theHolder = transferrer(false, 400);
        qvZoneTransferrer& theTransferrer = *theHolder;
    qvRecordCollection theRecords;
    qvEDNSInfo theEDNS;
    EXPECT_FALSE(theTransferrer.transferZone("silent.standin.", theRecords, theEDNS));
    EXPECT_EQ(theTransferrer.getLastError().getErrorValue(), 258);
    EXPECT_EQ(theTransferrer.getLastError().text(),
              "Timeout occurred while while performing a zone transfer for \"silent.standin.\" on server \"127.0.0.1\".");
    EXPECT_FALSE(theTransferrer.query("silent.standin.", kSOARecord, 0, theRecords));
    EXPECT_EQ(theTransferrer.getLastError().getErrorValue(), 258);
}

TEST_F(StandInTransfer, DatagramReplies) {
    struct Case {
        const char* itsLabel;
        bool itsSigned;
        qvErrorCode itsCode;
        const char* itsSerial;
    };
    const std::vector<Case> theCases = {
        {"plain", false, 0, "1"},
        // Datagrams of another id and of another question are passed over.
        {"wrongid", false, 0, "9"},
        {"tc", false, 2306, nullptr},
        {"udpad", false, 2305, nullptr},
        {"refused", false, 2311, nullptr},
        {"tsig-soa", true, 0, "4"},
    };
    for (const Case& c : theCases) {
        const auto theHolder = transferrer(c.itsSigned);
        qvZoneTransferrer& theTransferrer = *theHolder;
        qvRecordCollection theRecords;
        const bool theResult = theTransferrer.query(std::string(c.itsLabel) + ".standin.", kSOARecord, 0, theRecords);
        EXPECT_EQ(theResult, c.itsCode == 0) << c.itsLabel << ": " << theTransferrer.getLastError().text();
        EXPECT_EQ(theTransferrer.getLastError().getErrorValue(), c.itsCode) << c.itsLabel;
        if (c.itsSerial) {
            ASSERT_EQ(theRecords.countRecords(kSOARecord, kAnswerSection), 1) << c.itsLabel;
            EXPECT_EQ(theRecords.getRecord(0, kSOARecord, kAnswerSection)->getDataField(2, false), c.itsSerial);
        }
    }
}

TEST_F(StandInTransfer, IXFRReplies) {
    const char* const kIncrement[] = {"create SOA 3", "delete SOA 1", "delete A old1",  "create A new2",
                                      "delete A new2", "create A new3", "create A new4"};
    struct Case {
        const char* itsLabel;
        bool itsSigned;
        std::uint8_t itsFullRefused;
        qvErrorCode itsCode;
        std::vector<std::string> itsChanges;
    };
    const std::vector<std::string> theIncrement(std::begin(kIncrement), std::end(kIncrement));
    const std::vector<Case> theCases = {
        {"ixfr-uptodate", false, 1, 0, {"create SOA 1"}},
        {"ixfr-other", false, 1, 2305, {}},
        {"ixfr-full", false, 0, 0, {"create SOA 3", "create A x", "create A y"}},
        {"ixfr-full", false, 1, 2312, {}},
        {"ixfr-two", false, 1, 0, theIncrement},
        {"ixfr-split", false, 1, 0, theIncrement},
        {"ixfr-tsig", true, 1, 0, theIncrement},
    };
    for (const Case& c : theCases) {
        const std::string theZone = std::string(c.itsLabel) + ".standin.";
        qvResourceRecord theSOA;
        theSOA.setType(kSOARecord);
        theSOA.setData("ns." + theZone + "\thostmaster." + theZone + "\t1\t3600\t600\t86400\t300");
        const auto theHolder = transferrer(c.itsSigned);
        qvZoneTransferrer& theTransferrer = *theHolder;
        qvRecordChangeList theChanges;
        qvEDNSInfo theEDNS;
        const bool theResult = theTransferrer.transferIncrement(theZone, theSOA, theChanges, c.itsFullRefused, theEDNS);
        EXPECT_EQ(theResult, c.itsCode == 0) << c.itsLabel << ": " << theTransferrer.getLastError().text();
        EXPECT_EQ(theTransferrer.getLastError().getErrorValue(), c.itsCode) << c.itsLabel;
        std::vector<std::string> theSeen;
        for (const auto& theEntry : theChanges) {
            const bool theCreate = theEntry.type == qvRecordChangeList::type_create;
            const qvResourceRecord& theRecord = theCreate ? theEntry.after : theEntry.before;
            EXPECT_EQ(theEntry.oldIndex, -1);
            EXPECT_EQ(theEntry.newIndex, -1);
            EXPECT_EQ(theEntry.changeIndex, -1);
            theSeen.push_back(std::string(theCreate ? "create " : "delete ") + recordTypeName(theRecord.type()) + " " +
                              (theRecord.type() == kSOARecord ? theRecord.getDataField(2, false) : theRecord.name()));
        }
        EXPECT_EQ(theSeen, c.itsChanges) << c.itsLabel;
    }
}

}  // namespace
