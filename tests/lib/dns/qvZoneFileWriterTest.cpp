/*
 * Checks the zone file text that a record collection writes, and the comparisons and sorting that
 * order its records. Each writer test fills a collection, sets its public options, writes it to a
 * string stream and compares lines. Those options choose between a grouped form, a plain TAB form
 * and output prepared on worker threads, which must give the same bytes as output made in turn.
 * The final test leaves the writer aside and checks sort keys, data comparison and the resulting
 * order.
 */
#include "dns/qvRecordCollection.h"
#include "dns/qvRecordOrder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds a record outside any collection, so names are given in relative form here; the empty name
// is the zone itself, and an empty TTL means the record has none of its own.
qvResourceRecord rec(const std::string& inName, std::int32_t inType, const std::string& inData, bool inEnabled = true,
                     const std::string& inTTL = "") {
    return qvResourceRecord(nullptr, inName, inTTL, inType, inData, {}, 0, inEnabled);
}

const char* const kSOAData = "ns1\thostmaster\t1\t3600\t600\t86400\t3600";
const char* const kNAPTRData = "100\t10\tU\tE2U+sip\t!^.*$!sip:info@example.com!\t.";

// getline drops the line break, and the one at the end of the text adds no empty entry, so the
// size is the number of lines written.
std::vector<std::string> lines(const std::string& inText) {
    std::vector<std::string> theLines;
    std::istringstream theInput(inText);
    for (std::string theLine; std::getline(theInput, theLine);) theLines.push_back(theLine);
    return theLines;
}

// Expects the stream to stay good, so a test of refused output has to use its own stream.
std::string written(qvRecordCollection& ioZone, bool inTTLLine = false) {
    std::ostringstream theOut;
    ioZone.writeZoneFile(theOut, inTTLLine);
    EXPECT_TRUE(theOut.good());
    return theOut.str();
}

TEST(ZoneFileWriter, DefaultTTLLine) {
    qvRecordCollection theZone("zone.test.");
    // With no $TTL entry the writer falls back to 86400. Once one is added, its text is written as
    // entered, "1h" and not 3600.
    EXPECT_EQ(written(theZone, true), "$TTL 86400\n");
    qvResourceRecord theTTL;
    theTTL.setType(kControlTTL);
    theTTL.setTTL("1h");
    theZone.addRecord(theTTL, kAnswerSection);
    EXPECT_EQ(written(theZone, true), "$TTL 1h\n");
}

TEST(ZoneFileWriter, NAPTROwnerGroupWithNewZoneOptions) {
    qvRecordCollection theZone("zone.test.");
    theZone.itsUseTabs = false;
    theZone.itsAlwaysWriteTTL = false;
    theZone.itsGroupOwners = true;
    theZone.itsKeepDisabledOwners = true;
    theZone.addRecord(rec("", kSOARecord, kSOAData), kAnswerSection);
    theZone.addRecord(rec("sip", kNAPTRRecord, kNAPTRData), kAnswerSection);
    qvResourceRecord theSecond = rec("sip", kNAPTRRecord, kNAPTRData);
    theSecond.setDataField(0, "200");
    theSecond.setComment("second");
    theZone.addRecord(theSecond, kAnswerSection);
    theZone.addRecord(rec("host1", kARecord, "10.0.0.1"), kAnswerSection);
    const auto theLines = lines(written(theZone));
    ASSERT_EQ(theLines.size(), 5u);
    EXPECT_EQ(theLines[0].rfind("@ IN SOA", 0), 0u) << theLines[0];
    // The owner stands alone with an opening parenthesis, which lets the first record run on over
    // the line break until " )" closes it. The second record begins with a blank, which in a zone
    // file means the same owner as before.
    EXPECT_EQ(theLines[1], "sip (");
    EXPECT_EQ(theLines[2].rfind(" IN NAPTR 100 10", 0), 0u) << theLines[2];
    EXPECT_EQ(theLines[2].substr(theLines[2].size() - 2), " )");
    EXPECT_EQ(theLines[3].rfind(" IN NAPTR 200 10", 0), 0u) << theLines[3];
    EXPECT_EQ(theLines[3].substr(theLines[3].size() - 8), " ;second");
    EXPECT_EQ(theLines[4], "host1 IN A 10.0.0.1");
    // The comment moved behind the line only; the stored record keeps it.
    EXPECT_EQ(theZone.getRecord(1, kNAPTRRecord, 0)->comment(), "second");
}

TEST(ZoneFileWriter, DisabledRecordsTakeThePlainPath) {
    qvRecordCollection theZone("zone.test.");
    theZone.itsKeepDisabledOwners = true;
    theZone.itsGroupOwners = true;
    theZone.addRecord(rec("", kSOARecord, kSOAData), kAnswerSection);
    theZone.addRecord(rec("host1", kARecord, "10.0.0.1", false), kAnswerSection);
    theZone.addRecord(rec("host1", kARecord, "10.0.0.2"), kAnswerSection);
    const auto theLines = lines(written(theZone));
    ASSERT_EQ(theLines.size(), 3u);
    EXPECT_EQ(theLines[1], ";host1\t\tIN\tA\t10.0.0.1");
    EXPECT_EQ(theLines[2], "host1\t\tIN\tA\t10.0.0.2");
}

TEST(ZoneFileWriter, SOAGoesFirstWhereverItIsStored) {
    qvRecordCollection theZone("zone.test.");
    qvResourceRecord theComment;
    theComment.setComment(" header");
    theZone.addRecord(theComment, kAnswerSection);
    theZone.addRecord(rec("host1", kARecord, "10.0.0.1"), kAnswerSection);
    // Stored last but written before the other records, because a zone file has to begin with its
    // SOA; the leading comment still stays above it.
    theZone.addRecord(rec("", kSOARecord, kSOAData), kAnswerSection);
    const auto theLines = lines(written(theZone));
    ASSERT_EQ(theLines.size(), 3u);
    EXPECT_EQ(theLines[0], "; header");
    EXPECT_EQ(theLines[1].rfind("@\t\tIN\tSOA", 0), 0u);
    EXPECT_EQ(theLines[2], "host1\t\tIN\tA\t10.0.0.1");
}

TEST(ZoneFileWriter, ControlBytesAreEscapedAndBrokenCommentsRefused) {
    qvRecordCollection theZone("zone.test.");
    theZone.addRecord(rec("", kSOARecord, kSOAData), kAnswerSection);
    // The zero byte is added as a character because a string literal would end there. The TAB
    // separates two strings and is not escaped, while the other control bytes become three decimal
    // digits, a line feed being \010.
    theZone.addRecord(rec("txt", kTXTRecord, std::string("a\nb\rc") + '\0' + "d\te"), kAnswerSection);
    // In a disabled record a raw line break would end the comment and turn the rest of the line
    // into active zone text, so the owner is escaped too.
    theZone.addRecord(rec("odd\nowner", kARecord, "10.0.0.1", false), kAnswerSection);
    const std::string theText = written(theZone);
    const auto theLines = lines(theText);
    ASSERT_EQ(theLines.size(), 3u);
    EXPECT_EQ(theLines[1], "txt\t\tIN\tTXT\t\"a\\010b\\013c\\000d\"\t\"e\"");
    EXPECT_EQ(theLines[2], ";odd\\010owner\t\tIN\tA\t10.0.0.1");
    EXPECT_EQ(theText.find('\r'), std::string::npos);

    qvResourceRecord theBad = rec("host", kARecord, "10.0.0.2", false);
    // A comment has no escape for a line break, and what follows it would be read as a directive.
    // The writer fails the stream and writes nothing at all, not even the valid records before it.
    theBad.setComment("note\n$INCLUDE /etc/passwd");
    theZone.addRecord(theBad, kAnswerSection);
    std::ostringstream theOut;
    theZone.writeZoneFile(theOut, false);
    EXPECT_TRUE(theOut.fail());
    EXPECT_EQ(theOut.str(), "");
}

// Lines made ahead on worker threads are the lines the writer makes in turn, for every path a
// record takes and across the chunks the workers take, under each set of writer options.
TEST(ZoneFileWriter, LinesMadeAheadAreTheLinesMadeInTurn) {
    qvRecordCollection theZone("zone.test.");
    for (int i = 0; i < 20000; ++i) {
        // Dividing by 3 gives neighbouring records the same number, so some of them share an owner
        // and the grouping options have something to group.
        const std::string n = std::to_string(i / 3);
        switch (i % 10) {
            case 0: theZone.addRecord(rec("h" + n, kARecord, "10.0.0.1"), kAnswerSection); break;
            case 1: theZone.addRecord(rec("h" + n, kARecord, "10.0.0.2", false), kAnswerSection); break;
            case 2: theZone.addRecord(rec("sip" + n, kNAPTRRecord, kNAPTRData), kAnswerSection); break;
            case 3: theZone.addRecord(rec("t" + n, kTXTRecord, "a\tb\rc"), kAnswerSection); break;
            case 4: {
                qvResourceRecord theComment;
                theComment.setComment(" comment " + n);
                // Now and then one that stands for a commented-out record.
                theComment.setFlag(i % 20 == 4);
                theZone.addRecord(theComment, kAnswerSection);
                break;
            }
            case 5: {
                qvResourceRecord theEmpty;
                theEmpty.setType(kEmptyLine);
                theZone.addRecord(theEmpty, kAnswerSection);
                break;
            }
            case 6: theZone.addRecord(rec("m" + n, kMXRecord, "10\tmail", true, "300"), kAnswerSection); break;
            default: theZone.addRecord(rec("h" + n, kAAAARecord, "2001:db8::1"), kAnswerSection); break;
        }
        // The SOA sits in the middle of the collection yet is written first, so the lines made
        // ahead must still match their records when one is taken out of turn.
        if (i == 7000) theZone.addRecord(rec("", kSOARecord, kSOAData), kAnswerSection);
    }
    struct Options {
        bool itsTabs, itsTTL, itsGroup, itsKeep, itsHosts;
    };
    for (const Options o : {Options{true, true, false, false, false}, Options{false, false, true, true, false},
                            Options{true, true, true, false, true}, Options{false, true, false, true, false}}) {
        theZone.itsUseTabs = o.itsTabs;
        theZone.itsAlwaysWriteTTL = o.itsTTL;
        theZone.itsGroupOwners = o.itsGroup;
        theZone.itsKeepDisabledOwners = o.itsKeep;
        theZone.itsHostsForm = o.itsHosts;
        // The highest value is a threshold no collection reaches, so the lines are made in turn; 0
        // makes them ahead whatever the size. The first result serves as the reference for the
        // second.
        theZone.itsLinesAheadFrom = static_cast<std::size_t>(-1);
        const std::string theInTurn = written(theZone, true);
        theZone.itsLinesAheadFrom = 0;
        EXPECT_EQ(written(theZone, true), theInTurn) << o.itsTabs << o.itsTTL << o.itsGroup << o.itsKeep << o.itsHosts;
    }

    // One owner's group over whole chunks: continuation lines take none of the lines made ahead,
    // so chunks are passed over while their threads may still make them.
    qvRecordCollection theGroup("zone.test.");
    theGroup.itsGroupOwners = true;
    theGroup.addRecord(rec("", kSOARecord, kSOAData), kAnswerSection);
    for (int i = 0; i < 30000; ++i)
        theGroup.addRecord(rec("same", kTXTRecord, "t" + std::to_string(i)), kAnswerSection);
    // After the long group this record needs an ordinary line again, which shows that the writer
    // finds its place after passing over whole chunks.
    theGroup.addRecord(rec("other", kARecord, "10.0.0.1"), kAnswerSection);
    theGroup.itsLinesAheadFrom = static_cast<std::size_t>(-1);
    const std::string theGroupInTurn = written(theGroup);
    theGroup.itsLinesAheadFrom = 0;
    EXPECT_EQ(written(theGroup), theGroupInTurn);
}

TEST(RecordOrder, DataComparisonAndSorting) {
    // The order of types is set up before the comparisons and sorts below are made.
    initRecordTypeSortOrder();
    EXPECT_TRUE(isRecordTypeSortOrderInited());
    // Numeric fields compare as numbers: as text, "10" would come before "9". The same holds for
    // the last part of an address, and for SRV the weights 5 and 10 decide before the targets are
    // looked at.
    EXPECT_LT(compareRecordData(rec("", kMXRecord, "9\tb"), rec("", kMXRecord, "10\ta")), 0);
    EXPECT_LT(compareRecordData(rec("", kARecord, "10.0.0.9"), rec("", kARecord, "10.0.0.10")), 0);
    EXPECT_EQ(compareRecordData(rec("", kNSRecord, "NS1.example."), rec("", kNSRecord, "ns1.example.")), 0);
    EXPECT_LT(compareRecordData(rec("", kSRVRecord, "0\t5\t80\tz"), rec("", kSRVRecord, "0\t10\t80\ta")), 0);
    // NS sorts before A although its type number is higher, so the order is not simply that of the
    // numbers.
    EXPECT_LT(compareRecordTypeOrder(rec("", kNSRecord, "x"), rec("", kARecord, "x")), 0);
    EXPECT_EQ(recordTypeSortKey(kDSRecord), 259);
    EXPECT_EQ(recordTypeSortKey(kEmptyLine), kEmptyLine);

    qvRecordCollection theZone("zone.test.");
    qvResourceRecord theComment;
    theComment.setComment("trailing");
    theZone.addRecord(theComment, kAnswerSection);
    theZone.addRecord(rec("b", kDSRecord, "1\t5\t1\tAB"), kAnswerSection);
    theZone.addRecord(rec("a", kARecord, "10.0.0.10"), kAnswerSection);
    theZone.addRecord(rec("b", kARecord, "10.0.0.9"), kAnswerSection);
    theZone.addRecord(rec("c", kNAPTRRecord, kNAPTRData), kAnswerSection);
    theZone.addRecord(rec("", kNSRecord, "ns1"), kAnswerSection);
    theZone.addRecord(rec("", kSOARecord, kSOAData), kAnswerSection);
    // Placed in the authority section to show that sections stay apart: it comes last below, even
    // after the comment, although its type sorts early.
    theZone.addRecord(rec("x", kARecord, "10.0.0.1"), kAuthoritySection);
    theZone.sortRecords(kSortByType, false);
    std::vector<std::string> theOrder;
    for (std::uint32_t i = 0; i < theZone.recordCount(); ++i) {
        const qvResourceRecord* r = theZone.getRecord(i, kAnyRecordType, 0);
        theOrder.push_back(std::string(recordTypeName(r->type())) + ":" + r->name());
    }
    EXPECT_EQ(theOrder, (std::vector<std::string>{"SOA:", "NS:", "A:b", "A:a", "NAPTR:c", "DS:b", "Comment:", "A:x"}));
    theZone.sortRecords(kSortByName, false);
    EXPECT_EQ(theZone.getRecord(0, kAnyRecordType, 0)->type(), kSOARecord);
    EXPECT_EQ(theZone.getRecord(1, kAnyRecordType, 0)->type(), kNSRecord);
    EXPECT_EQ(theZone.getRecord(2, kAnyRecordType, 0)->name(), "a");
    // The second argument reverses the order of the names, but the SOA keeps its place at the top.
    theZone.sortRecords(kSortByName, true);
    EXPECT_EQ(theZone.getRecord(0, kAnyRecordType, 0)->type(), kSOARecord);
    EXPECT_EQ(theZone.getRecord(1, kAnyRecordType, 0)->name(), "c");
    // Lookups in type order are unaffected by sorting.
    EXPECT_EQ(theZone.getRecord(0, kARecord, 0)->name(), "a");
}

}  // namespace
