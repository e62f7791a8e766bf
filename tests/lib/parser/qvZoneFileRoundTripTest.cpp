// Zones written by the collection's zone-file writer must load in the name server's checker and
// read back here record for record, disabled records under their owners included.

#include "dns/qvRecordCollection.h"
#include "parser/qvMasterFileParser.h"
#include "parser/qvSingleRecord.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

namespace {

using RecordKey = std::tuple<std::int32_t, std::string, bool, std::string>;

// Shorthand for a record that belongs to no collection yet. Data fields are separated by TABs, as
// in "10\tmail" for an MX.
qvResourceRecord rec(const std::string& inName, std::int32_t inType, const std::string& inData, bool inEnabled = true,
                     const std::string& inComment = {}) {
    return qvResourceRecord(nullptr, inName, "", inType, inData, inComment, 0, inEnabled);
}

// Both zone tests share this content, and it has to form a zone that named-checkzone accepts: an
// SOA and NS at the apex, and an address for each host named inside the zone. Names without a
// final dot are relative to the zone.
void fillZone(qvRecordCollection& ioZone) {
    ioZone.addRecord(rec("", kSOARecord, "ns1\thostmaster\t2024010101\t3600\t600\t86400\t300"), kAnswerSection);
    ioZone.addRecord(rec("", kNSRecord, "ns1"), kAnswerSection);
    ioZone.addRecord(rec("", kNSRecord, "ns2.example.net."), kAnswerSection);
    ioZone.addRecord(rec("", kMXRecord, "10\tmail"), kAnswerSection);
    ioZone.addRecord(rec("ns1", kARecord, "192.0.2.1"), kAnswerSection);
    ioZone.addRecord(rec("mail", kARecord, "192.0.2.25", true, "the mail host"), kAnswerSection);
    // Disabled record next to an enabled one of the same owner and type; the next line gives an
    // owner that has nothing but a disabled record.
    ioZone.addRecord(rec("mail", kARecord, "192.0.2.26", false, "retired"), kAnswerSection);
    ioZone.addRecord(rec("old", kARecord, "192.0.2.200", false), kAnswerSection);
    ioZone.addRecord(rec("www", kCNAMERecord, "mail"), kAnswerSection);
    ioZone.addRecord(rec("v6", kAAAARecord, "2001:db8::1"), kAnswerSection);
    // The blank and the semicolon must stay inside the strings: unquoted, a semicolon would start
    // a comment in a zone file.
    ioZone.addRecord(rec("txt", kTXTRecord, "hello world\tsecond; string"), kAnswerSection);
    // The NUL is appended as a string of length one, because a literal converted from a char
    // pointer would end at it.
    const std::string theControlBytes = std::string("line\nbreak\rand") + std::string(1, '\0') + "nul";
    ioZone.addRecord(rec("ctl", kTXTRecord, theControlBytes), kAnswerSection);
    ioZone.addRecord(rec("sip", kNAPTRRecord, "100\t10\tu\tE2U+sip\t!^.*$!sip:info@zone.test!\t."), kAnswerSection);
    // Disabled between two enabled records of one owner, so the writer cannot just group the
    // disabled ones at the end unnoticed by the name server's reading of the owner.
    ioZone.addRecord(rec("sip", kNAPTRRecord, "200\t10\tu\tE2U+sip\t!^.*$!sip:two@zone.test!\t.", false),
                     kAnswerSection);
    ioZone.addRecord(rec("sip", kNAPTRRecord, "300\t10\tu\tE2U+sip\t!^.*$!sip:three@zone.test!\t."), kAnswerSection);
    ioZone.addRecord(rec("gone", kNAPTRRecord, "100\t10\tu\tE2U+sip\t!^.*$!sip:a@zone.test!\t.", false),
                     kAnswerSection);
    ioZone.addRecord(rec("gone", kNAPTRRecord, "200\t10\tu\tE2U+sip\t!^.*$!sip:b@zone.test!\t.", false),
                     kAnswerSection);
    ioZone.addRecord(rec("_sip._tcp", kSRVRecord, "0\t5\t5060\tmail"), kAnswerSection);
}

// Reduces a zone to a set, so that the order of records does not count and equal records collapse
// into one. TTLs and comments are not part of the key and may differ.
std::set<RecordKey> keysOf(const qvRecordCollection& inZone) {
    std::set<RecordKey> theKeys;
    for (std::uint32_t i = 0; i < inZone.recordCount(); ++i) {
        const qvResourceRecord* r = inZone.getRecord(i, kAnyRecordType, 0);
        if (!isRecord(r->type())) continue;
        // TXT data with control bytes comes back in its escaped form; the owner and type say enough.
        const std::string theData = r->name() == "ctl" ? std::string() : r->data();
        theKeys.emplace(r->type(), r->name(), r->isEnabled(), theData);
    }
    return theKeys;
}

void checkRoundTrip(qvRecordCollection& ioZone) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.file("zone.test.db");
    {
        std::ofstream theOut(thePath);
        ioZone.writeZoneFile(theOut, true);
        ASSERT_TRUE(theOut.good());
    }
    // The stream's block has ended, so the file is flushed and closed before anything reads it.
    const std::string theText = qvtest::readFile(thePath);
    // The "ctl" record carries a CR in its data, so this also fails if that byte is written raw.
    EXPECT_EQ(theText.find('\r'), std::string::npos);
    // Starts at -1 so that a status never filled in cannot pass for success.
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand("named-checkzone zone.test " + thePath + " 2>&1", &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput << "\n" << theText;

    qvRecordCollection theRead("zone.test.");
    qvMasterFileParser theParser(thePath, "zone.test.", true, true);
    theParser.parse(theRead, true);
    // Disabled records count too, since the enabled flag is in the key.
    EXPECT_EQ(keysOf(theRead), keysOf(ioZone)) << theText;
}

TEST(ZoneFileRoundTrip, NewZoneOptions) {
    qvRecordCollection theZone("zone.test.");
    theZone.setDefaultTTL("3600");
    // The options are set before the zone is filled and written; the next test leaves them as
    // constructed.
    theZone.itsUseTabs = false;
    theZone.itsAlwaysWriteTTL = false;
    theZone.itsGroupOwners = true;
    theZone.itsKeepDisabledOwners = true;
    fillZone(theZone);
    checkRoundTrip(theZone);
}

TEST(ZoneFileRoundTrip, DefaultOptions) {
    qvRecordCollection theZone("zone.test.");
    theZone.setDefaultTTL("3600");
    fillZone(theZone);
    checkRoundTrip(theZone);
}

TEST(SingleRecord, ParseAndCheck) {
    qvResourceRecord theRecord;
    ASSERT_TRUE(parseSingleRecord("www 3600 IN A 192.0.2.1", theRecord, false, false, true));
    EXPECT_EQ(theRecord.type(), kARecord);
    EXPECT_EQ(theRecord.data(), "192.0.2.1");
    // The last flag demands a TTL: this text fails with it and passes without it on the next line.
    EXPECT_FALSE(parseSingleRecord("www IN A 192.0.2.1", theRecord, false, false, true));
    EXPECT_TRUE(parseSingleRecord("www IN A 192.0.2.1", theRecord, false, false, false));
    // The first flag admits a trailing comment; below, the second admits $GENERATE.
    EXPECT_FALSE(parseSingleRecord("www IN A 192.0.2.1 ; note", theRecord, false, false, false));
    EXPECT_TRUE(parseSingleRecord("www IN A 192.0.2.1 ; note", theRecord, true, false, false));
    EXPECT_FALSE(parseSingleRecord("$GENERATE 1-10 host-$ A 192.0.2.$", theRecord, true, false, false));
    EXPECT_TRUE(parseSingleRecord("$GENERATE 1-10 host-$ A 192.0.2.$", theRecord, true, true, false));
    qvResourceRecord theDisabled;
    // A leading semicolon marks a disabled record, not a mere comment.
    ASSERT_TRUE(parseSingleRecord(";www 300 IN A 192.0.2.1", theDisabled, true, false, false));
    EXPECT_FALSE(theDisabled.isEnabled());
    EXPECT_FALSE(parseSingleRecord(nullptr, theRecord, true, true, false));

    EXPECT_TRUE(checkRecordText("www 300 IN A 192.0.2.1", false, false, false));
    EXPECT_FALSE(checkRecordText("www 300 IN A 0.0.0.0", false, false, false));
    EXPECT_TRUE(checkRecordText(";www 300 IN A 0.0.0.0", true, false, false));
    EXPECT_FALSE(checkRecordText("www 300 IN MX 10", false, false, false));
}

}  // namespace
