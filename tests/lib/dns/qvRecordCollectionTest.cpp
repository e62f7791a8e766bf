/*
 * Exercises qvRecordCollection through its public calls, with expected orders, counts and texts
 * worked out by hand or by a second, simpler method. Two orders recur: the collection order, which
 * insert positions and moves change, and the type order, where records of one type stand as they
 * were added. Names are held relative to the collection's domain, so tests add absolute names and
 * expect shortened ones. The tests of duplicate removal and batches compare large collections with
 * an expected list or with a twin filled one record at a time.
 */
#include "dns/qvRecordCollection.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The TTL comes last here so that it can default to empty; the record's constructor wants it
// before the type and the data.
qvResourceRecord rec(const std::string& inName, std::int32_t inType, const std::string& inData,
                     const std::string& inTTL = "") {
    return qvResourceRecord(nullptr, inName, inTTL, inType, inData);
}

// Lists the owner names in collection order, as stored: relative to the domain, with an empty
// string for the apex. Asking for any type in section 0 makes the index a plain position in the
// collection.
std::vector<std::string> names(const qvRecordCollection& inZone) {
    std::vector<std::string> theNames;
    for (std::uint32_t i = 0; i < inZone.recordCount(); ++i)
        theNames.push_back(inZone.getRecord(i, kAnyRecordType, 0)->name());
    return theNames;
}

// Every count is asked both before and after a change, so that an answer kept from the earlier
// question would show up as a stale number.
TEST(RecordCollection, CountCacheFollowsInsertsAndRemovals) {
    qvRecordCollection theZone("zone.test.");
    theZone.addRecord(rec("a", kARecord, "10.0.0.1"), kAnswerSection);
    theZone.addRecord(rec("b", kARecord, "10.0.0.2"), kAnswerSection);
    // Section 0 stands for all sections, so with any type the count has to equal the number of
    // records.
    EXPECT_EQ(theZone.countRecords(kAnyRecordType, 0), static_cast<std::int32_t>(theZone.recordCount()));
    // This zero is the answer that must be given up once the NS record enters the authority
    // section, which is section 2.
    EXPECT_EQ(theZone.countRecords(kAnyRecordType, 2), 0);  // asked before the addition
    EXPECT_EQ(theZone.countRecords(kARecord, 1), 2);
    // The returned pointer refers to the stored record, whose data has already been shortened from
    // ns1.zone.test. to ns1. It is used below to remove that same record.
    qvResourceRecord* theNS = theZone.addRecord(rec("", kNSRecord, "ns1.zone.test."), kAuthoritySection);
    EXPECT_EQ(theZone.countRecords(kAnyRecordType, 2), 1);
    EXPECT_EQ(theZone.countRecords(kNSRecord, 0), 1);
    EXPECT_EQ(theNS->data(), "ns1");
    theZone.removeRecord(theNS);
    EXPECT_EQ(theZone.countRecords(kAnyRecordType, 2), 0);
    EXPECT_EQ(theZone.countRecords(kNSRecord, 0), 0);
    // Index 0 among the A records is "a". Changing its type must move one from the A count to the
    // AAAA count: 2 and 0 become 1 and 1.
    qvResourceRecord* theA = theZone.getRecord(0, kARecord, 0);
    theZone.changeRecordType(theA, kAAAARecord);
    EXPECT_EQ(theZone.countRecords(kARecord, 1), 1);
    EXPECT_EQ(theZone.countRecords(kAAAARecord, 1), 1);
    // Clearing drops records and counts but keeps the domain, so the collection can be filled
    // again for the same zone.
    theZone.clear();
    EXPECT_EQ(theZone.countRecords(kARecord, 1), 0);
    EXPECT_EQ(theZone.getDomainName(), "zone.test.");
}

// The collection order becomes h5, x, h1, h2, h3, h4, while the A records in type order are h1 to
// h5. Lookups by type use the second order and lookups of any type in section 0 the first, so h5
// is found at index 4 in one and 0 in the other.
TEST(RecordCollection, IndexedLookupInTypeOrder) {
    qvRecordCollection theZone("zone.test.");
    theZone.addRecord(rec("x", kTXTRecord, "t"), kAnswerSection);
    for (int i = 1; i <= 4; ++i) theZone.addRecord(rec("h" + std::to_string(i), kARecord, "10.0.0.1"), kAnswerSection);
    // Inserted at the front of the collection order; still the fifth A record in type order.
    theZone.addRecord(rec("h5", kARecord, "10.0.0.5"), 0, kAnswerSection);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(theZone.getRecord(i, kARecord, 0)->name(), "h" + std::to_string(i + 1));
    // An index just past the last record of the type gives null, which lets callers loop until
    // null without counting first.
    EXPECT_EQ(theZone.getRecord(5, kARecord, 0), nullptr);
    EXPECT_EQ(theZone.getRecord(0, kAnyRecordType, 0)->name(), "h5");
    // Removing the last hit forgets it: the next index finds the right record.
    qvResourceRecord* theHit = theZone.getRecord(2, kARecord, 0);
    // This takes out h3, the record just looked up. A lookup that resumed from that remembered hit
    // would start from a record that is gone; h4 has to move down to index 2 and h5 to index 3.
    theZone.removeRecord(theHit);
    EXPECT_EQ(theZone.getRecord(2, kARecord, 0)->name(), "h4");
    EXPECT_EQ(theZone.getRecord(3, kARecord, 0)->name(), "h5");
    // firstOfType() counts in type order: four A records remain in front, so the TXT record is at
    // 4 although its place in the collection is 1. A type with no records gives the record count,
    // here 5, as an end position.
    EXPECT_EQ(theZone.firstOfType(kTXTRecord), 4u);
    EXPECT_EQ(theZone.firstOfType(kMXRecord), theZone.recordCount());
    EXPECT_EQ(theZone.indexOfRecord(theZone.getRecord(0, kTXTRecord, 0), 0), 1u);
}

// A record of type kControlTTL is taken as a setting and not stored: addRecord() returns null, the
// count stays 0 and the default TTL changes. Callers must therefore expect null from an addition
// that worked.
TEST(RecordCollection, ControlTTLReplacesTheDefault) {
    qvRecordCollection theZone;
    qvResourceRecord theTTL;
    theTTL.setType(kControlTTL);
    theTTL.setTTL("7200");
    EXPECT_EQ(theZone.addRecord(theTTL, kAnswerSection), nullptr);
    EXPECT_EQ(theZone.recordCount(), 0u);
    EXPECT_EQ(theZone.getDefaultTTLRecord().ttl(), "7200");
}

// The first half asks where a new apex record of a given type belongs; the second checks how
// moveRecord() counts its destination.
TEST(RecordCollection, ApexInsertPositionAndMoves) {
    qvRecordCollection theZone("zone.test.");
    theZone.addRecord(rec("zone.test.", kSOARecord, "ns1\thost\t1\t3600\t600\t86400\t3600"), kAnswerSection);
    theZone.addRecord(rec("", kNSRecord, "ns1"), kAnswerSection);
    theZone.addRecord(rec("", kNSRecord, "ns2"), kAnswerSection);
    theZone.addRecord(rec("", kMXRecord, "10\tmail"), kAnswerSection);
    theZone.addRecord(rec("host1", kARecord, "10.0.0.1"), kAnswerSection);
    // The zone holds SOA at 0, NS at 1 and 2, MX at 3 and host1 at 4. A new SOA goes to the front,
    // a new NS behind the last NS at 3, and a new MX behind the MX at 4.
    EXPECT_EQ(theZone.findApexInsertPosition("zone.test.", kSOARecord), 0);
    EXPECT_EQ(theZone.findApexInsertPosition("ZONE.test.", kNSRecord), 3);
    EXPECT_EQ(theZone.findApexInsertPosition("zone.test.", kMXRecord), 4);
    // An empty name means the apex as much as the full domain does, while an owner below the apex
    // has no such position and gives -1.
    EXPECT_EQ(theZone.findApexInsertPosition("", kMXRecord), 4);
    EXPECT_EQ(theZone.findApexInsertPosition("host1.zone.test.", kARecord), -1);

    qvRecordCollection theList;
    for (const char* theName : {"a", "b", "c", "d"}) theList.addRecord(rec(theName, kARecord, "10.0.0.1"), kAnswerSection);
    // The destination is an index in the order before the move, and the record lands in front of
    // what stood there: a goes before c, giving b, a, c, d.
    theList.moveRecord(0, 2);
    EXPECT_EQ(names(theList), (std::vector<std::string>{"b", "a", "c", "d"}));
    theList.moveRecord(0, 2);
    // Moving towards the front needs no such adjustment. The previous move restored a, b, c, d,
    // and d now takes index 1, giving a, d, b, c.
    theList.moveRecord(3, 1);
    EXPECT_EQ(names(theList), (std::vector<std::string>{"a", "d", "b", "c"}));
    // A destination equal to the record count is no valid place, even for an append: the call
    // leaves the order as it was.
    theList.moveRecord(0, 4);
    EXPECT_EQ(names(theList), (std::vector<std::string>{"a", "d", "b", "c"}));
}

// Runs one loose collection through naming, searching, extracting and removing. The later counts
// depend on the earlier steps, so the order of the blocks matters.
TEST(RecordCollection, SerialsOriginsAndSearches) {
    qvRecordCollection theZone("zone.test.");
    // Without an SOA there is no serial to raise, and the result is 0.
    EXPECT_EQ(theZone.incrementSerial(), 0u);
    theZone.addRecord(rec("", kSOARecord, "ns1\thost\t1234\t3600\t600\t86400\t3600"), kAnswerSection);
    EXPECT_EQ(theZone.incrementSerial(), 1235u);
    // Data fields are counted from 0 and parted by tabs, so the serial is field 2. Reading it back
    // shows that the new value was written into the record and not just returned.
    EXPECT_EQ(theZone.getRecord(0, kSOARecord, 0)->getDataField(2, false), "1235");

    // This collection starts without a domain, so the names stay absolute until setDomainName() is
    // called with true. That call cuts zone.test. off owners and data; host1.other.test. lies
    // outside and keeps its full form.
    qvRecordCollection theLoose;
    theLoose.addRecord(rec("host1.zone.test.", kARecord, "10.0.0.1"), kAnswerSection);
    theLoose.addRecord(rec("zone.test.", kNSRecord, "ns1.zone.test."), kAnswerSection);
    theLoose.addRecord(rec("host1.other.test.", kARecord, "10.0.0.2"), kAnswerSection);
    theLoose.setDomainName("zone.test.", true);
    EXPECT_EQ(names(theLoose), (std::vector<std::string>{"host1", "", "host1.other.test."}));
    // Owner and data are both matched without regard to case. The records are in section 1, so the
    // same question put to section 2 finds nothing.
    EXPECT_TRUE(theLoose.hasRecordNamed("HOST1", kARecord, 0));
    EXPECT_FALSE(theLoose.hasRecordNamed("host1", kARecord, 2));
    EXPECT_TRUE(theLoose.hasRecord("", kNSRecord, "NS1", 1));
    // The reference is a number the caller sets on a stored record and can search by; one that no
    // record carries gives null.
    theLoose.getRecord(0, kARecord, 0)->setRef(77);
    EXPECT_EQ(theLoose.findRecordByRef(77)->name(), "host1");
    EXPECT_EQ(theLoose.findRecordByRef(78), nullptr);
    // The search hands each record to the predicate along with a number and the caller's pointer.
    // This predicate needs neither, hence the null pointer in the call.
    const auto isNS = [](const qvResourceRecord& r, std::int32_t, void*) { return r.type() == kNSRecord; };
    EXPECT_EQ(theLoose.findRecordIf(isNS, nullptr)->data(), "ns1");

    // Extraction gives absolute owners; a name given absolute or relative finds the same.
    qvRecordCollection theTarget;
    // The owner is stored as host1 but the copy in the target is absolute, since the target has no
    // domain to complete a relative name.
    EXPECT_EQ(theLoose.extractRecords(&theTarget, "host1.zone.test.", kARecord, 0), 1u);
    EXPECT_EQ(theTarget.getRecord(0, kAnyRecordType, 0)->name(), "host1.zone.test.");
    // A null target just counts the matches. The name zone.test. matches the NS record, whose
    // stored owner is empty.
    EXPECT_EQ(theLoose.extractRecords(nullptr, "zone.test.", kAnyRecordType, 1), 1u);
    // A null name matches any owner. Both A records are counted, including the host1 record
    // extracted above, so extraction leaves the source as it was.
    EXPECT_EQ(theLoose.extractRecords(nullptr, nullptr, kARecord, 0), 2u);

    theLoose.removeRecordsByName("host1", kAnyRecordType);
    EXPECT_EQ(names(theLoose), (std::vector<std::string>{"", "host1.other.test."}));
    // A null name with a type removes records of that type whatever their owner. The last A record
    // goes and the NS record remains.
    theLoose.removeRecordsByName(nullptr, kARecord);
    EXPECT_EQ(theLoose.recordCount(), 1u);
}

// Compares three ways of copying. The copy constructor and assignment take over the source's
// domain, while copyRecordsFrom() keeps the target's own and has to rewrite the names to fit it.
TEST(RecordCollection, CopiesAcrossOrigins) {
    qvRecordCollection theZone("zone.test.");
    theZone.addRecord(rec("www.zone.test.", kCNAMERecord, "host.zone.test."), kAnswerSection);
    theZone.addRecord(rec("zone.test.", kMXRecord, "10\tmail.zone.test."), kAdditionalSection);
    theZone.addRecord(rec("txt.zone.test.", kTXTRecord, "some.zone.test."), kAnswerSection);

    qvRecordCollection theCopy(theZone);
    EXPECT_EQ(theCopy.recordCount(), 3u);
    EXPECT_EQ(theCopy.sectionAt(1), kAdditionalSection);
    EXPECT_FALSE(theCopy.itsGroupOwners);

    qvRecordCollection theParent("test.");
    theParent.copyRecordsFrom(theZone);
    EXPECT_EQ(theParent.getRecord(0, kAnyRecordType, 0)->name(), "www.zone");
    EXPECT_EQ(theParent.getRecord(0, kAnyRecordType, 0)->data(), "host.zone");
    EXPECT_EQ(theParent.getRecord(1, kAnyRecordType, 0)->name(), "zone");
    EXPECT_EQ(theParent.getRecord(1, kAnyRecordType, 0)->data(), "10\tmail.zone");
    // TXT data holds no names and is carried unchanged.
    EXPECT_EQ(theParent.getRecord(2, kAnyRecordType, 0)->data(), "some.zone.test.");

    qvRecordCollection theAssigned("other.");
    // itsGroupOwners belongs to the target and not to the records: assignment leaves it set, just
    // as the copy constructor above leaves it false.
    theAssigned.itsGroupOwners = true;
    theAssigned = theZone;
    EXPECT_EQ(theAssigned.getDomainName(), "zone.test.");
    EXPECT_TRUE(theAssigned.itsGroupOwners);
    EXPECT_EQ(names(theAssigned), names(theZone));
}

// Writes a collection to its network form and reads it back, then reads a shortened buffer.
TEST(RecordCollection, NetForm) {
    qvRecordCollection theEmpty;
    theEmpty.setDefaultTTL("3600");
    qvDynamicNetWriter theWriter;
    theWriter << theEmpty;
    qvNetReader theReader(theWriter.data(), theWriter.length());
    // The default TTL travels as an entry of its own, counted in the leading number. A collection
    // without records but with a default TTL therefore starts with 1.
    EXPECT_EQ(theReader.readUInt32(), 1u);

    qvRecordCollection theZone("zone.test.");
    theZone.setDefaultTTL("600");
    // Each property gets a value unlike its default, so one that was not carried across could not
    // pass unnoticed.
    qvResourceRecord theRecord = rec("host", kARecord, "10.0.0.1", "300");
    theRecord.setComment("note");
    theRecord.setAging(12345);
    theRecord.setRef(9);
    theRecord.setEnabled(false);
    theZone.addRecord(theRecord, kAuthoritySection);
    qvDynamicNetWriter theZoneWriter;
    theZoneWriter << theZone;
    qvNetReader theZoneReader(theZoneWriter.data(), theZoneWriter.length());
    qvRecordCollection theRead;
    theZoneReader >> theRead;
    // The reader must stop exactly at the end, or whatever follows a collection in the same
    // message would be read from the wrong place.
    EXPECT_EQ(theZoneReader.remaining(), 0u);
    EXPECT_EQ(theRead.getDefaultTTLRecord().ttl(), "600");
    ASSERT_EQ(theRead.recordCount(), 1u);
    const qvResourceRecord* theCopy = theRead.getRecord(0, kAnyRecordType, 0);
    // The section is not part of the network form: the record was added to the authority section
    // and comes back in the answer section.
    EXPECT_EQ(theRead.sectionAt(0), kAnswerSection);
    EXPECT_EQ(theCopy->name(), "host");
    EXPECT_EQ(theCopy->ttl(), "300");
    EXPECT_EQ(theCopy->comment(), "note");
    EXPECT_EQ(theCopy->aging(), 12345u);
    EXPECT_EQ(theCopy->ref(), 9);
    EXPECT_FALSE(theCopy->isEnabled());

    // With the last three bytes cut off the reader must throw instead of giving back a shortened
    // collection as if it were whole.
    qvNetReader theShort(theZoneWriter.data(), theZoneWriter.length() - 3);
    qvRecordCollection theTruncated;
    EXPECT_THROW(theShort >> theTruncated, std::out_of_range);
}

// Five records go in and four stay. The second differs from the first just in letter case and TTL,
// and neither counts, so the first remains with its TTL of 300. A disabled record differs from its
// enabled twin, and comment lines are kept however often they repeat.
TEST(RecordCollection, RemoveDuplicatesKeepsTheFirst) {
    qvRecordCollection theZone("zone.test.");
    theZone.addRecord(rec("Host", kARecord, "10.0.0.1", "300"), kAnswerSection);
    theZone.addRecord(rec("host", kARecord, "10.0.0.1", "600"), kAnswerSection);
    qvResourceRecord theDisabled = rec("host", kARecord, "10.0.0.1");
    theDisabled.setEnabled(false);
    theZone.addRecord(theDisabled, kAnswerSection);
    qvResourceRecord theComment;
    theComment.setComment("same");
    theZone.addRecord(theComment, kAnswerSection);
    theZone.addRecord(theComment, kAnswerSection);
    theZone.removeDuplicates();
    ASSERT_EQ(theZone.recordCount(), 4u);
    EXPECT_EQ(theZone.getRecord(0, kAnyRecordType, 0)->ttl(), "300");
    EXPECT_FALSE(theZone.getRecord(1, kAnyRecordType, 0)->isEnabled());
}

// Names are the same without regard to case, as the name server compares them; letter case in
// character strings, base64 or hex is other data, and such records are both kept.
TEST(RecordCollection, RemoveDuplicatesComparesOnlyNamesWithoutCase) {
    // A pair of data texts of one type, and whether the two records should become one.
    struct Case {
        std::int32_t type;
        const char* first;
        const char* second;
        bool merged;
    };
    // Two RRSIG pairs separate the signer's name, where case is ignored, from the signature text,
    // where it counts. The last row is MX data in the generic form: it holds bytes and not a
    // readable name, so the rule for MX names does not apply.
    const Case kCases[] = {
        {kTXTRecord, "abc", "ABC", false},
        {kTXTRecord, "abc\tdef", "abc\tDEF", false},
        {kDNSKEYRecord, "257\t3\t13\tAwEAAb", "257\t3\t13\tAwEAAB", false},
        {kDSRecord, "1\t8\t2\tabcd", "1\t8\t2\tABCD", false},
        {kRRSIGRecord, "A\t13\t2\t300\t20300101000000\t20200101000000\t1\tother.test.\tAbC=",
         "A\t13\t2\t300\t20300101000000\t20200101000000\t1\tOTHER.test.\tAbC=", true},
        {kRRSIGRecord, "A\t13\t2\t300\t20300101000000\t20200101000000\t1\tzone.test.\tAbC=",
         "A\t13\t2\t300\t20300101000000\t20200101000000\t1\tzone.test.\tABC=", false},
        {kMXRecord, "10\tMail.Example.net.", "10\tmail.example.NET.", true},
        {kCNAMERecord, "Target", "target", true},
        {kSRVRecord, "0\t5\t80\tWWW", "0\t5\t80\twww", true},
        {kMXRecord, "\\#\t7\t000A036D787800", "\\#\t7\t000a036d787800", false},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.first);
        qvRecordCollection theZone("zone.test.");
        theZone.addRecord(rec("host", theCase.type, theCase.first, "300"), kAnswerSection);
        // The owners differ in case in every row, so the outcome depends on the data alone.
        theZone.addRecord(rec("HOST", theCase.type, theCase.second, "300"), kAnswerSection);
        theZone.removeDuplicates();
        EXPECT_EQ(theZone.recordCount(), theCase.merged ? 1u : 2u);
    }
}

// A few long records fill a zone's worth of bytes: their duplicates are removed on several
// threads, some with no record of their own.
TEST(RecordCollection, RemoveDuplicatesOfFewLongRecords) {
    qvRecordCollection theZone("zone.test.");
    // Each text is 3 << 20, or 3145728, characters long, so seven records come to about 21 MiB.
    // The amount of data is thus large although the number of records is tiny.
    const std::string theLong(std::size_t{3} << 20, 'k');
    const char* const kNames[] = {"a", "b", "A", "c", "b", "a", "B"};
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        theZone.addRecord(rec(kNames[i], kTXTRecord, theLong + (i == 3 ? "x" : ""), std::to_string(i)), kAnswerSection);
    theZone.removeDuplicates();
    ASSERT_EQ(theZone.recordCount(), 3u);
    // The first of each name, and the one whose data differ.
    for (std::uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(theZone.getRecord(k, kAnyRecordType, 0)->ttl(), std::to_string(k == 2 ? 3 : k));
}

// A collection adopting a record cuts its domain off the name and the data exactly as the
// record's own cut does, for every type and for texts that end in the domain, in its last
// character only, in another case or nowhere near it.
TEST(RecordCollection, AdoptionCutsWhatTheRecordsOwnCutDoes) {
    const std::vector<std::string> theTexts = {
        "",
        "host",
        "host.zone.test.",
        "HOST.Zone.Test.",
        "zone.test.",
        "other.test.",
        "xzone.test.",
        "host.zone.test",
        "10\tmx.zone.test.",
        "a.zone.test.\tb.zone.test.\t1\t2\t3\t4\t5\tc.zone.test.",
        "\"q.zone.test.\"\t\"s\"\t\"t\"\t\"u\"\t\"v\"\tw.zone.test.",
    };
    std::vector<std::int32_t> theTypes;
    for (std::int32_t t = 0; t < kNumRecordTypes; ++t) theTypes.push_back(t);
    // These types are added by hand to the consecutive numbers above. kControlTTL is not among
    // them, since adding such a record gives null and there would be nothing stored to compare.
    theTypes.insert(theTypes.end(), {kControlInclude, kControlGenerate, kEmptyLine, kALIASRecord});
    // The root domain is the extreme case, a suffix of one character that every absolute name ends
    // in.
    for (const char* theDomain : {"zone.test.", "."}) {
        qvRecordCollection theZone(theDomain);
        for (const std::int32_t theType : theTypes) {
            for (const std::string& theText : theTexts) {
                // The owner is the text's first field.
                qvResourceRecord theExpected = rec(theText.substr(0, theText.find('\t')), theType, theText);
                // The record must be added before it is cut. The other way round the collection
                // would receive a shortened record and its own cut would go untested.
                const qvResourceRecord* theStored = theZone.addRecord(theExpected, kAnswerSection);
                relativizeNameAndData(theExpected, theDomain);
                ASSERT_NE(theStored, nullptr);
                EXPECT_EQ(theStored->name(), theExpected.name()) << theType << " " << theText << " in " << theDomain;
                EXPECT_EQ(theStored->data(), theExpected.data()) << theType << " " << theText << " in " << theDomain;
            }
        }
    }
}

// A zone-sized collection, whose duplicate removal works on several threads, keeps the first of
// equal records (type, owner and the names in the data case aside, the rest of the data as
// written, enabled flag) in collection order, with its own TTL and section, and both orders of
// what is left.
TEST(RecordCollection, RemoveDuplicatesOfAZone) {
    // The expected result is built by a plain set of text keys and compared with what
    // removeDuplicates() leaves. Each TTL holds the insert number, so it shows which of several
    // equal records was kept.
    constexpr std::int32_t kTypes[] = {kARecord, kTXTRecord, kMXRecord, kUnknownRecord, kCNAMERecord};
    const auto makeRecord = [&](std::uint32_t i) {
        // Records with the same j are equal but for case, TTL and section, unless the enabled
        // flag or the extra data character sets them apart.
        const std::uint32_t j = i % 30011;
        const std::int32_t theType = kTypes[j % 5];
        std::string theName = "h" + std::to_string(j % 20011);
        std::string theData = theType == kMXRecord ? "10\tmail" + std::to_string(j % 7) : "d" + std::to_string(j);
        if (i % 3 == 0) theName[0] = 'H';
        // Flipping bit 0x20 changes the case of the first d or m. In MX and CNAME data that is a
        // name, so the records remain equal; in A and TXT data it makes them different.
        if (i % 7 == 0) theData[theData.find_first_of("dm")] ^= 0x20;
        if (i % 17 == 0) theData += "x";
        qvResourceRecord theRecord = rec(theName, theType, theData, std::to_string(i));
        // One type in five becomes a bare comment line. These all have the same text and must
        // nevertheless all be kept.
        if (theType == kUnknownRecord) {
            theRecord = qvResourceRecord();
            theRecord.setComment("same comment");
        }
        theRecord.setEnabled(i % 13 != 0);
        return theRecord;
    };
    // Sections run from 1 to 3 and follow i, not j, so equal records often lie in different
    // sections. The survivor must keep its own.
    const auto sectionOf = [](std::uint32_t i) { return static_cast<std::int32_t>(1 + i % 3); };
    const auto lower = [](std::string inText) {
        for (char& c : inText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return inText;
    };
    constexpr std::uint32_t kCount = 150000;
    qvRecordCollection theZone("zone.test.");
    // The second round fills the same collection after clear(), which would show state left over
    // from the first removal.
    for (int theRound = 0; theRound < 2; ++theRound) {
        theZone.clear();
        std::set<std::string> theSeen;
        std::vector<std::uint32_t> theExpected;
        for (std::uint32_t i = 0; i < kCount; ++i) {
            const qvResourceRecord theRecord = makeRecord(i);
            // Position -1 appends, so the collection order is the order of i.
            theZone.addRecord(theRecord, -1, sectionOf(i));
            // Of the types used here, these two carry names in their data, so just their data is
            // lowered for the key. The enabled flag is part of the key; TTL and section are left
            // out.
            const bool theNames = theRecord.type() == kMXRecord || theRecord.type() == kCNAMERecord;
            const std::string theKey = std::to_string(theRecord.type()) + "|" + lower(theRecord.name()) + "|" +
                                       (theNames ? lower(theRecord.data()) : theRecord.data()) + "|" +
                                       (theRecord.isEnabled() ? "1" : "0");
            if (!theRecord.isRecord() || theSeen.insert(theKey).second) theExpected.push_back(i);
        }
        // Most of the zone repeats itself.
        ASSERT_LT(theExpected.size(), kCount * 3 / 5);
        theZone.removeDuplicates();
        ASSERT_EQ(theZone.recordCount(), theExpected.size());
        std::map<std::int32_t, std::vector<std::string>> theTypeOrder;
        for (std::uint32_t k = 0; k < theExpected.size(); ++k) {
            const std::uint32_t i = theExpected[k];
            const qvResourceRecord& theKept = *theZone.getRecord(k, kAnyRecordType, 0);
            const qvResourceRecord theRecord = makeRecord(i);
            ASSERT_EQ(theKept.ttl(), theRecord.ttl()) << k;
            EXPECT_EQ(theKept.name(), theRecord.name()) << k;
            EXPECT_EQ(theKept.data(), theRecord.data()) << k;
            EXPECT_EQ(theKept.isEnabled(), theRecord.isEnabled()) << k;
            EXPECT_EQ(theZone.sectionAt(k), sectionOf(i)) << k;
            // All records were appended, so going through the survivors in collection order also
            // gives the expected order within each type.
            theTypeOrder[theRecord.type()].push_back(theRecord.ttl());
        }
        for (const auto& [theType, theTTLs] : theTypeOrder) {
            ASSERT_EQ(theZone.countRecords(theType, 0), static_cast<std::int32_t>(theTTLs.size())) << theType;
            // Steps of 97 keep the check short and make each lookup jump ahead instead of moving
            // on to the next record.
            for (std::uint32_t k = 0; k < theTTLs.size(); k += 97)
                EXPECT_EQ(theZone.getRecord(k, theType, 0)->ttl(), theTTLs[k]) << theType << " " << k;
        }
    }
}

// Stored records never move, a freed place is used again without disturbing the type order,
// and a section outside 1 to 3 is kept as given.
TEST(RecordCollection, StorageKeepsPlacesOrdersAndSections) {
    // The first four are a1, a2, m, a3. Erasing a2 frees a place and a4 is then inserted at the
    // front, so the collection order starts a4, a1, m, a3.
    qvRecordCollection theZone("zone.test.");
    qvResourceRecord* theFirst = theZone.addRecord(rec("a1", kARecord, "10.0.0.1"), kAnswerSection);
    theZone.addRecord(rec("a2", kARecord, "10.0.0.2"), kAnswerSection);
    theZone.addRecord(rec("m", kMXRecord, "10\tmail"), kAnswerSection);
    theZone.addRecord(rec("a3", kARecord, "10.0.0.3"), kAnswerSection);
    theZone.eraseRecordAt(1);
    theZone.addRecord(rec("a4", kARecord, "10.0.0.4"), 0, kAnswerSection);
    for (int i = 0; i < 5000; ++i) theZone.addRecord(rec("t" + std::to_string(i), kTXTRecord, "x"), kAnswerSection);
    // The pointer was taken before 5000 more records came in, so it holds good only if growing the
    // collection leaves stored records where they are.
    EXPECT_EQ(theFirst->name(), "a1");
    EXPECT_TRUE(theZone.containsRecord(theFirst));
    std::vector<std::string> theTypeOrder;
    for (std::uint32_t i = 0; i < 3; ++i) theTypeOrder.push_back(theZone.getRecord(i, kARecord, 0)->name());
    // a4 may use the place a2 left, but it was added last and must come last among the A records.
    EXPECT_EQ(theTypeOrder, (std::vector<std::string>{"a1", "a3", "a4"}));
    EXPECT_EQ(theZone.getRecord(0, kAnyRecordType, 0)->name(), "a4");
    EXPECT_EQ(theZone.firstOfType(kMXRecord), 3u);
    // With a section given, a lookup of any type counts in type order: a1, a3, a4 and then m at 3.
    // With section 0 it counts in collection order, where index 3 would be a3.
    EXPECT_EQ(theZone.getRecord(3, kAnyRecordType, kAnswerSection)->name(), "m");

    // Section 7 lies outside the usual three and must still be counted, looked up and kept through
    // a change of type.
    qvResourceRecord* theOdd = theZone.addRecord(rec("odd", kARecord, "10.0.0.9"), 1, 7);
    EXPECT_EQ(theZone.sectionAt(1), 7);
    EXPECT_EQ(theZone.countRecords(kARecord, 7), 1);
    // The pointer is taken anew from the call, and the checks below use the returned one. Section
    // 7 and position 1 stay as they were.
    theOdd = theZone.changeRecordType(theOdd, kTXTRecord);
    EXPECT_EQ(theZone.sectionAt(1), 7);
    EXPECT_EQ(theZone.getRecord(0, kTXTRecord, 7), theOdd);
    EXPECT_EQ(theZone.indexOfRecord(theOdd, 0), 1u);
    theZone.removeRecordsByName("odd", kAnyRecordType);
    EXPECT_EQ(theZone.countRecords(kAnyRecordType, 7), 0);
    // Three A records, one MX and 5000 TXT records are left.
    EXPECT_EQ(theZone.recordCount(), 5004u);
    theZone.clear();
    EXPECT_TRUE(theZone.isEmpty());
    EXPECT_EQ(theZone.getRecord(0, kARecord, 0), nullptr);
}

// Records taken out leave the collection as clear() does, and go on another thread while the
// collection is filled again; a moved piece leaves nothing behind to destroy twice.
TEST(RecordCollection, RecordsTakenOutGoElsewhereWhileTheCollectionFillsAgain) {
    // The collection is filled, emptied by takeAll(), and filled again while another thread
    // destroys what was taken out. This works only if the removed records share nothing with the
    // collection they came from.
    qvRecordCollection theZone("zone.test.");
    const std::string theLong(40, 'x');  // held outside the record, so a second destruction shows
    for (int i = 0; i < 5000; ++i)
        theZone.addRecord(rec("h" + std::to_string(i) + theLong, i % 2 ? kARecord : kTXTRecord, theLong),
                          kAnswerSection);
    // This one goes to section 7, so the answer section still counts 2500 A records, one for each
    // odd i.
    theZone.addRecord(rec("odd" + theLong, kARecord, "10.0.0.9"), 1, 7);
    EXPECT_EQ(theZone.countRecords(kARecord, kAnswerSection), 2500);

    // Both kinds of count, the one for the usual sections and the one for section 7, have to drop
    // to zero, while the domain stays.
    qvRecordCollection::Removed theRemoved = theZone.takeAll();
    EXPECT_TRUE(theZone.isEmpty());
    EXPECT_EQ(theZone.countRecords(kARecord, kAnswerSection), 0);
    EXPECT_EQ(theZone.countRecords(kAnyRecordType, 7), 0);
    EXPECT_EQ(theZone.getRecord(0, kARecord, 0), nullptr);
    EXPECT_EQ(theZone.getDomainName(), "zone.test.");

    qvRecordCollection::Removed theMoved;
    theMoved = std::move(theRemoved);
    // The lambda is mutable because it assigns to its captured records. That assignment destroys
    // them on the new thread, while the loop below is adding.
    std::thread theDisposal([theRecords = std::move(theMoved)]() mutable { theRecords = {}; });
    for (int i = 0; i < 3000; ++i)
        theZone.addRecord(rec("n" + std::to_string(i) + ".zone.test.", kARecord, "10.0.0.1"), kAnswerSection);
    theDisposal.join();
    EXPECT_EQ(theZone.recordCount(), 3000u);
    EXPECT_EQ(theZone.countRecords(kARecord, kAnswerSection), 3000);
    // The names are still shortened, so the domain is in effect after takeAll() just as it is
    // after clear().
    EXPECT_EQ(theZone.getRecord(2999, kARecord, 0)->name(), "n2999");
    EXPECT_EQ(theZone.sectionAt(0), kAnswerSection);
}

// The collection as a text: both orders, sections, the default TTL and the counts.
std::string dump(const qvRecordCollection& inZone) {
    std::string theText = "ttl " + inZone.getDefaultTTLRecord().ttl() + "\n";
    for (std::uint32_t i = 0; i < inZone.recordCount(); ++i) {
        const qvResourceRecord* r = inZone.getRecord(i, kAnyRecordType, 0);
        theText += std::to_string(inZone.sectionAt(i)) + " " + std::to_string(r->type()) + " " + r->name() + " " +
                   r->data() + " " + r->ttl() + "\n";
    }
    for (const std::int32_t theType : {kARecord, kTXTRecord, kCNAMERecord, kMXRecord, kUnknownRecord}) {
        theText += "type " + std::to_string(theType) + ":";
        // The loop ends at the null that getRecord() gives past the last record of the type.
        for (std::uint32_t i = 0; const qvResourceRecord* r = inZone.getRecord(i, theType, 0); ++i)
            theText += " " + r->name();
        theText += " count " + std::to_string(inZone.countRecords(theType, kAnswerSection)) + "\n";
    }
    return theText;
}

// Records appended in batches, made on another thread, land as if added one by one: orders,
// relativised names and data, the default TTL a control record sets, and what later changes do.
TEST(RecordCollection, BatchesAppendAsRecordsAddedOneByOne) {
    // The same list goes into one collection record by record and into another through batches,
    // and the two dumps must match. The list mixes types, absolute and relative names, and comment
    // lines.
    std::vector<qvResourceRecord> theRecords;
    for (int i = 0; i < 2500; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
            case 0: theRecords.push_back(rec("a" + n + ".zone.test.", kARecord, "10.0.0.1")); break;
            case 1: theRecords.push_back(rec("t" + n, kTXTRecord, "text " + n, "300")); break;
            case 2: theRecords.push_back(rec("c" + n, kCNAMERecord, "a" + n + ".zone.test.")); break;
            case 3: theRecords.push_back(rec("m" + n, kMXRecord, "10\tmail.zone.test.")); break;
            default: {
                qvResourceRecord theComment;
                theComment.setComment("comment " + n);
                theRecords.push_back(theComment);
            }
        }
    }
    qvResourceRecord theTTL;
    theTTL.setType(kControlTTL);
    theTTL.setTTL("7200");
    // Position 1234 puts the TTL control record inside the first batch, so that batch must pass on
    // the default TTL without storing a record.
    theRecords.insert(theRecords.begin() + 1234, theTTL);
    theRecords.push_back(rec("a1.zone.test.", kARecord, "10.0.0.1"));

    qvRecordCollection theOneByOne("zone.test.");
    qvRecordCollection theBatched("zone.test.");
    for (const auto& r : theRecords) theOneByOne.addRecord(r, kAnswerSection);
    // Counted before the batches: the counts must be forgotten by the appends.
    EXPECT_EQ(theBatched.countRecords(kARecord, kAnswerSection), 0);
    // Single additions stand before and between the batches, so each batch has to continue an
    // order that is already there.
    theBatched.addRecord(theRecords[0], kAnswerSection);
    {
        qvRecordCollection::Batch theBatch(theBatched);
        // Expecting far more than come leaves a last block that is given back when closed.
        theBatch.expect(5000);
        // The batch is filled and closed on the worker, while the collection is changed only after
        // join(). The join also makes the worker's writes visible to this thread.
        std::thread theWorker([&]() {
            for (std::size_t i = 1; i < 2000; ++i) theBatch.add(qvResourceRecord(theRecords[i]));
            theBatch.close();
        });
        theWorker.join();
        theBatched.append(std::move(theBatch));
        // The batch is looked at after the move on purpose: appending must leave it empty, or its
        // records would have two owners.
        EXPECT_EQ(theBatch.size(), 0u);
    }
    theBatched.addRecord(theRecords[2000], kAnswerSection);
    {
        // Several batches, an empty one among them, appended together into vectors made for more.
        theBatched.expectRecords(9000);
        std::vector<qvRecordCollection::Batch> theBatches;
        for (const std::size_t theEnd : {std::size_t{2300}, std::size_t{2300}, theRecords.size()}) {
            // The three batches cover 2001 to 2299, nothing at all, and 2300 to the end. Record
            // 2000 was added singly just before.
            const std::size_t theBegin = theBatches.empty() ? 2001 : 2300;
            theBatches.emplace_back(theBatched);
            for (std::size_t i = theBegin; i < theEnd; ++i) theBatches.back().add(qvResourceRecord(theRecords[i]));
        }
        theBatched.append(theBatches);
        for (const auto& theBatch : theBatches) EXPECT_EQ(theBatch.size(), 0u);
        // A batch never appended goes with its records.
        qvRecordCollection::Batch theUnused(theBatched);
        theUnused.add(qvResourceRecord(theRecords[1]));
        qvRecordCollection theOther;
        // A batch belongs to the collection it was made for, and appending it to another one
        // throws std::logic_error.
        EXPECT_THROW(theOther.append(std::move(theUnused)), std::logic_error);
    }
    // The first CNAME comes from i = 2. Its data was a2.zone.test., so this shows that records
    // arriving by batch have their data shortened too.
    EXPECT_EQ(theBatched.getRecord(0, kCNAMERecord, 0)->data(), "a2");
    EXPECT_EQ(dump(theBatched), dump(theOneByOne));

    // Later changes see the appended records where they are.
    for (qvRecordCollection* theZone : {&theOneByOne, &theBatched}) {
        theZone->eraseRecordAt(700);
        theZone->addRecord(rec("late", kARecord, "10.0.0.9"), 3, kAnswerSection);
        theZone->changeRecordType(theZone->getRecord(5, kTXTRecord, 0), kARecord);
        theZone->removeDuplicates();
    }
    EXPECT_EQ(dump(theBatched), dump(theOneByOne));
    // A copy files its records in collection order, whoever stored them.
    const qvRecordCollection theCopy(theBatched);
    // The copy is compared with a copy and not with its source. The record "late" was inserted
    // near the front but is late in the source's type order, and copying files it by its position
    // instead.
    EXPECT_EQ(dump(theCopy), dump(qvRecordCollection(theOneByOne)));
}

}  // namespace
