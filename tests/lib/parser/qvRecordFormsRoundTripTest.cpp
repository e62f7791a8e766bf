// Zone-file lines written by the record line writer must read back the same through our
// master-file parser, and a zone written with them must load in the name server with the same
// owners and types.

#include "dns/qvRecordForms.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvMasterFileParser.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Kept in lower case, because absolute() returns it unchanged while it lowers the other names.
const std::string kOrigin = "example.test.";

// One record to write and what to expect when it is read. The text members other than data are
// plain pointers, so whatever they point to must outlive the row.
struct Row {
    const char* what;
    const char* name;
    const char* ttl;
    std::int32_t type;
    // Fields are separated by TABs, whatever separator the line is written with.
    std::string data;
    const char* comment;
    std::uint32_t aging;
    bool enabled;
    bool pretty;
    bool inNamedZone;      // false where the name server reads the line differently on purpose
    const char* readData;  // the data the parser gives back, when it is not the data written
};

const std::vector<Row>& rows() {
    // Built once and shared by both tests that walk the rows. The age 4000000000 lies above
    // 2147483647 and so proves that ages are handled as unsigned 32-bit values. The empty CNAME
    // target stands for the apex and is read back as "@". An empty readData is a real expectation,
    // that no data comes back, whereas a null pointer means the data as written.
    static const std::vector<Row> kRows = {
        {"SOA multi-line", "", "3600", kSOARecord, "ns1\thostmaster\t2024010101\t10800\t3600\t604800\t86400", "", 0,
         true, true, true, nullptr},
        {"NS", "", "", kNSRecord, "ns1", "", 0, true, false, true, nullptr},
        {"A", "ns1", "300", kARecord, "192.0.2.1", "name server", 0, true, false, true, nullptr},
        {"disabled MX at the apex", "", "3600", kMXRecord, "10\tmail", "", 0, false, false, true, nullptr},
        {"MX", "", "", kMXRecord, "20\tmail.example.net.", "", 0, true, false, true, nullptr},
        {"aged disabled A", "old", "", kARecord, "192.0.2.9", "", 4000000000u, false, false, true, nullptr},
        // The name server refuses an aging token on an enabled line.
        {"aged A", "aged", "60", kARecord, "192.0.2.10", "", 7, true, false, false, nullptr},
        {"pretty A", "www", "300", kARecord, "192.0.2.11", "web", 0, true, true, true, nullptr},
        {"pretty apex A, aged and disabled", "", "", kARecord, "192.0.2.12", "", 5, false, true, true, nullptr},
        {"pretty A without TTL", "www2", "", kARecord, "192.0.2.13", "", 0, true, true, true, nullptr},
        {"AAAA", "v6", "", kAAAARecord, "2001:db8::1", "", 0, true, false, true, nullptr},
        {"TXT strings with quotes", "txt", "", kTXTRecord, "say \"hi\"\tsemi;colon", "two strings", 0, true, false,
         true, nullptr},
        // One backslash at the end of a string gets a second so that it cannot escape the quote.
        {"TXT ending in a backslash", "txt2", "", kTXTRecord, "end\\", "", 0, true, false, true, "end\\\\"},
        {"TXT empty", "txt3", "", kTXTRecord, "", "", 0, true, false, true, nullptr},
        {"SPF", "spf", "", kSPFRecord, "v=spf1 -all", "", 0, true, false, true, nullptr},
        {"HINFO", "hinfo", "", kHINFORecord, "PC\tLinux 6", "", 0, true, false, true, nullptr},
        // The parser keeps the quotes of the value, which the writer then leaves alone.
        {"CAA", "caa", "", kCAARecord, "0\tissue\tca.example.net", "", 0, true, false, true,
         "0\tissue\t\"ca.example.net\""},
        // Without three fields no data is written.
        {"CAA of two fields", "caa2", "", kCAARecord, "0\tissue", "", 0, true, false, false, ""},
        {"NAPTR", "naptr", "", kNAPTRRecord, "100\t10\tu\tE2U+sip\t!^.*$!sip:info@example.test!\t.", "", 0, true,
         false, true, nullptr},
        {"SRV", "_sip._tcp", "", kSRVRecord, "0\t5\t5060\tns1", "", 0, true, false, true, nullptr},
        {"CNAME to the apex", "apex", "", kCNAMERecord, "", "", 0, true, false, true, "@"},
        {"CNAME absolute", "web", "", kCNAMERecord, "www.example.test.", "", 0, true, false, true, nullptr},
        {"DNAME", "dname", "", kDNAMERecord, "other.example.net.", "", 0, true, false, true, nullptr},
        {"PTR", "ptr", "", kPTRRecord, "host", "", 0, true, false, true, nullptr},
        {"SSHFP", "sshfp", "", 44, "1\t1\t123456789abcdef67890123456789abcdef67890", "", 0, true, false, true, nullptr},
        {"TLSA", "_443._tcp", "", kTLSARecord, "3\t1\t1\t0C72AC70B745AC19998811B131D662C9", "", 0, true, false, true,
         nullptr},
        {"DS", "sub", "", kDSRecord, "12345\t8\t2\t49FD46E6C4B45C55D4AC69CBD3CD34AC1AFE51DE39EA9A3A67BCF2C5B9B0E3D4",
         "", 0, true, false, true, nullptr},
    };
    return kRows;
}

// Writes one row without a line end, which the callers add. Pretty rows are written with a TAB
// whatever separator is asked for, so they come out the same in both passes.
std::string line(const Row& inRow, char inSeparator) {
    std::ostringstream theStream;
    writeRecordLine(theStream, inRow.name, inRow.ttl, inRow.type, inRow.data, inRow.comment, inRow.aging,
                    inRow.enabled, false, false, std::string_view(), true, inRow.pretty ? '\t' : inSeparator,
                    inRow.pretty);
    return theStream.str();
}

// Brings a name to one form for comparing, since the apex may be empty, "@" or the full origin.
// ns1 becomes ns1.example.test. with its dot, and a name that already ends in a dot is just
// lowered. The test for an empty name has to come first, because back() must not be called on an
// empty string.
std::string absolute(std::string inName) {
    if (inName.empty() || inName == "@") return kOrigin;
    if (inName.back() == '.') return qvStringUtils::toLower(inName);
    return qvStringUtils::toLower(inName + "." + kOrigin);
}

}  // namespace

TEST(RecordFormsRoundTrip, EveryLineReadsBackFieldByField) {
    for (const char theSeparator : {'\t', ' '}) {
        for (const Row& r : rows()) {
            const std::string theLine = line(r, theSeparator);
            SCOPED_TRACE(std::string(r.what) + ": " + theLine);
            std::istringstream theInput(theLine + "\n");
            // Qualification is off, so that names and data come back as they stand in the line and
            // the writer's own output is compared.
            qvMasterFileParser theParser(&theInput, "line.db", kOrigin, false, true);
            qvResourceRecord theRecord;
            // Stops the whole test when nothing is read, as the checks below would compare an
            // unfilled record.
            ASSERT_TRUE(theParser.readRecord(theRecord));
            EXPECT_EQ(theRecord.type(), r.type);
            EXPECT_EQ(absolute(theRecord.name()), absolute(r.name));
            EXPECT_EQ(theRecord.ttl(), r.ttl);
            const std::string theExpectedData = r.readData != nullptr ? r.readData : r.data;
            // The data is compared through equalRecordData with the origin at hand and not as
            // plain strings. On failure it is printed twice, the second time with its TABs as
            // visible escapes.
            EXPECT_TRUE(equalRecordData(kOrigin, r.type, theRecord.data(), theExpectedData, true))
                << "read [" << theRecord.data() << "] expected [" << theExpectedData << "] " << ::testing::PrintToString(theRecord.data());
            EXPECT_EQ(theRecord.comment(), r.comment);
            EXPECT_EQ(theRecord.aging(), r.aging);
            EXPECT_EQ(theRecord.isEnabled(), r.enabled);
            // What was read, written again as a collection holds it (relative to the zone), reads
            // back the same.
            std::string theName = theRecord.name();
            // The name is changed in a copy, and theAgain below keeps a pointer into that copy, so
            // theName must not change or go away before the second line has been written.
            relativizeName(kOrigin, theName);
            std::string theData = theRecord.data();
            relativizeData(kOrigin, theRecord.type(), theData);
            const Row theAgain{r.what, theName.c_str(), theRecord.ttl().c_str(), theRecord.type(), theData,
                               theRecord.comment().c_str(), theRecord.aging(), theRecord.isEnabled(), r.pretty, true,
                               nullptr};
            std::istringstream theSecondInput(line(theAgain, theSeparator) + "\n");
            qvMasterFileParser theSecondParser(&theSecondInput, "line.db", kOrigin, false, true);
            qvResourceRecord theReread;
            ASSERT_TRUE(theSecondParser.readRecord(theReread));
            SCOPED_TRACE("written again: " + line(theAgain, theSeparator));
            // The second reading is compared with the first one and not with the row, because the
            // first may differ from what was written: the CAA value, for instance, has gained its
            // quotes.
            EXPECT_EQ(theReread.type(), theRecord.type());
            EXPECT_EQ(absolute(theReread.name()), absolute(theRecord.name()));
            EXPECT_EQ(theReread.ttl(), theRecord.ttl());
            EXPECT_TRUE(equalRecordData(kOrigin, r.type, theReread.data(), theRecord.data(), true));
            EXPECT_EQ(theReread.comment(), theRecord.comment());
            EXPECT_EQ(theReread.isEnabled(), theRecord.isEnabled());
            EXPECT_EQ(theReread.aging(), theRecord.aging());
            qvResourceRecord theNext;
            // Goes back to the first parser, whose input must now be used up. This also covers the
            // SOA, which is written over several lines and must still be one entry.
            EXPECT_FALSE(theParser.readRecord(theNext)) << "a second entry from one line";
        }
    }
}

TEST(RecordFormsRoundTrip, DirectivesCommentsAndEmptyLines) {
    // Four entries, each ended by a line end added here: a $TTL of 2h, a comment, an empty line
    // and an A record that states no TTL.
    const std::string theText = formatRecordLine("", "2h", kControlTTL, "", "", 0, true, "", true, '\t', false) + "\n" +
                                formatRecordLine("", "", kUnknownRecord, "", " a note", 0, true, "", true, '\t', false) +
                                "\n" + formatRecordLine("", "", kEmptyLine, "", "", 0, true, "", true, '\t', false) +
                                "\nx\t\tIN\tA\t192.0.2.1\n";
    std::istringstream theInput(theText);
    qvMasterFileParser theParser(&theInput, "zone.db", kOrigin, false, true);
    theParser.itsKeepEmptyLines = true;
    std::vector<std::int32_t> theTypes;
    std::string theComment;
    std::string theTTL;
    // The record is replaced by a blank one after each pass, so that a comment or TTL cannot carry
    // over into the next entry.
    for (qvResourceRecord r; theParser.readRecord(r); r = qvResourceRecord()) {
        theTypes.push_back(r.type());
        if (r.type() == kUnknownRecord) theComment = r.comment();
        if (r.type() == kARecord) theTTL = r.ttl();
    }
    // The blank in front of the text belongs to the comment and must survive both writing and
    // reading.
    EXPECT_EQ(theComment, " a note");
    EXPECT_EQ(theTTL, "");  // the $TTL default is the zone's, not copied into the record
    EXPECT_NE(std::find(theTypes.begin(), theTypes.end(), kARecord), theTypes.end());
    // The default is held by the parser in its written form, 2h, and not as 7200.
    EXPECT_EQ(theParser.defaultTTL(), "2h");
}

// The name server must load the written zone, and see the owners and types we wrote.
TEST(RecordFormsRoundTrip, TheNameServerLoadsTheWrittenZone) {
    for (const char theSeparator : {'\t', ' '}) {
        std::ostringstream theZone;
        // Many rows state no TTL, so the zone opens with a $TTL directive that gives them one
        // before the first record is read.
        writeRecordLine(theZone, "", "3600", kControlTTL, "", "", 0, true, false, false, "", false, theSeparator,
                        false);
        theZone << '\n';
        // A multiset, because the number of equal entries matters. The rows hold a disabled and an
        // enabled MX at the apex; should the name server load both, a plain set would hide the
        // extra one.
        std::multiset<std::string> theExpected;
        std::string thePreviousOwner;
        for (const Row& r : rows()) {
            if (!r.inNamedZone) continue;
            theZone << line(r, theSeparator) << '\n';
            // Disabled rows are written to the zone but not expected back: the name server has to
            // take them for comments.
            if (r.enabled) theExpected.insert(absolute(r.name) + " " + recordTypeName(r.type));
        }
        // A continuation line inherits the owner of the line before it.
        qvResourceRecord theContinued(nullptr, "last", "", kARecord, "192.0.2.50");
        writeLine(theZone, theContinued, theSeparator, false, true, false);
        theZone << '\n';
        // Its owner is empty, and the line must come directly after the one for last; a record
        // written between them would pass on its own owner instead.
        qvResourceRecord theSecond(nullptr, "", "", kTXTRecord, "continued");
        writeContinuationLine(theZone, theSecond, theSeparator, false, true);
        theZone << '\n';
        theExpected.insert(absolute("last") + " A");
        theExpected.insert(absolute("last") + " TXT");

        qvtest::TempDir theDir;
        qvtest::writeFile(theDir.file("zone.db"), theZone.str());
        // Starts at a value that is not success, so that a status that was not set cannot pass the
        // check below.
        int theStatus = -1;
        // Error output is merged into the result, so a failed check can show what the tool
        // complained about, followed by the zone text.
        const std::string theCheck = qvtest::runCommand(
            "cd '" + theDir.str() + "' && named-checkzone -q example.test zone.db 2>&1", &theStatus);
        ASSERT_EQ(theStatus, 0) << theCheck << "\n" << theZone.str();
        // The zone is printed again to standard output in the full style, with owner, TTL, class
        // and type on each record's line, which lets the loop below read it by words. Error output
        // is thrown away here, since a message among the records would be parsed as one. Integrity
        // checks are off because only owners and types matter.
        const std::string theCompiled = qvtest::runCommand(
            "cd '" + theDir.str() + "' && named-compilezone -q -i none -s full -o - example.test zone.db 2>/dev/null",
            &theStatus);
        ASSERT_EQ(theStatus, 0);
        std::multiset<std::string> theLoaded;
        std::istringstream theLines(theCompiled);
        for (std::string theLine; std::getline(theLines, theLine);) {
            std::istringstream theWords(theLine);
            std::string theOwner, theTTL, theClass, theType;
            // The first four words are enough; the data is not compared here. Lines with fewer
            // words are passed over. The owner is lowered to match what absolute() gives on the
            // expected side.
            if (theWords >> theOwner >> theTTL >> theClass >> theType)
                theLoaded.insert(qvStringUtils::toLower(theOwner) + " " + theType);
        }
        EXPECT_EQ(theLoaded, theExpected) << theZone.str();
    }
}
