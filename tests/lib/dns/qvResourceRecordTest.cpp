/*
 * Checks the DNS record model from the bottom up: the record type table, the helpers that work on
 * TAB-separated data text, single records, and the collection that stores and indexes them.
 * Records built with a null collection keep their names as given, while one built for a zone, or
 * added to one, has its names shortened against the zone's domain on the way in. The collection
 * tests then follow those records through insertion, lookup by type and section, removal and
 * replacement. Later tests cover properties, addresses and the texts that copies of a record
 * share.
 */
#include "dns/qvRecordCollection.h"
#include "dns/qvResourceRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The final dot makes the domain absolute, and expected values below compare against this exact
// text, for example as the result of qualifying an empty name.
const std::string kZone = "example.com.";

TEST(RecordTypes, TableLookups) {
    // Every name finds its own row, in any letter case: the table's order serves the binary search.
    for (const std::string& theName : getRecordTypeNames()) {
        const std::int32_t theType = recordTypeFromName(theName);
        EXPECT_NE(theType, 0) << theName;
        EXPECT_STREQ(recordTypeName(theType), theName.c_str());
        std::string theLower = theName;
        for (char& c : theLower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(recordTypeFromName(theLower), theType) << theLower;
    }
    // Pins the size of the name table, so a type added or removed has to be reflected here as
    // well.
    EXPECT_EQ(getRecordTypeNames().size(), 39u);
    EXPECT_EQ(recordTypeFromName("mx"), 15);
    EXPECT_EQ(recordTypeFromName("EmptyLine"), 400);
    // Control entries and comments have a display name but cannot be looked up by it, so 0 comes
    // back, which is also the number shown as "Comment". "AA" is a prefix of AAAA and "TXTX"
    // extends TXT: a search that compared only the shorter length would wrongly find a row.
    for (const char* theName : {"$TTL", "$INCLUDE", "$GENERATE", "Comment", "Any", "", "AA", "TXTX"})
        EXPECT_EQ(recordTypeFromName(theName), 0) << theName;
    EXPECT_STREQ(recordTypeName(0), "Comment");
    EXPECT_STREQ(recordTypeName(300), "$TTL");
    EXPECT_STREQ(recordTypeName(301), "$INCLUDE");
    EXPECT_STREQ(recordTypeName(302), "$GENERATE");
    // A number without a name yields an empty string rather than a null pointer, and still has a
    // format, so callers can print and parse it without a special case.
    EXPECT_STREQ(recordTypeName(7), "");
    EXPECT_EQ(recordTypeFormat(7), 35u);
    // Two types carry internal numbers that differ from those on the wire: 104 is sent as 32769
    // and 105 as 257. Others, such as 256 and 28, pass through unchanged. Both directions must
    // agree, or a record would change its type on a round trip.
    EXPECT_EQ(toWireRecordType(104), 32769);
    EXPECT_EQ(toWireRecordType(105), 257);
    EXPECT_EQ(toWireRecordType(256), 256);
    EXPECT_EQ(fromWireRecordType(257), 105);
    EXPECT_EQ(fromWireRecordType(32769), 104);
    EXPECT_EQ(fromWireRecordType(28), 28);
}

TEST(RecordTypes, DomainNameFields) {
    // The field index counts from 0, so MX has its preference in field 0 and its host name in
    // field 1. CNAME answers true even for field 3, which its data does not have.
    struct Case {
        const char* type;
        std::uint32_t field;
        bool name;
    };
    const Case theCases[] = {
        {"CNAME", 0, true}, {"CNAME", 3, true},  {"MX", 0, false},    {"MX", 1, true},     {"RP", 1, true},
        {"SOA", 1, true},   {"SOA", 2, false},   {"SRV", 3, true},    {"SRV", 2, false},   {"NAPTR", 5, true},
        {"NAPTR", 4, false}, {"RRSIG", 7, true}, {"NSEC", 0, true},   {"NSEC", 1, false},  {"A", 0, false},
        {"TXT", 0, false},  {"NSEC3", 0, false}, {"AFSDB", 1, true},
    };
    for (const auto& c : theCases)
        EXPECT_EQ(isDomainNameField(recordTypeFromName(c.type), c.field), c.name) << c.type << " " << c.field;
    // This query is not a summary of the per-field one: NSEC answers false here though its field 0
    // is a name above, and NSEC3 is the other way round. Neither function can stand in for the
    // other.
    EXPECT_TRUE(hasDomainNameFields(kNSEC3Record));
    EXPECT_FALSE(hasDomainNameFields(kNSECRecord));
    EXPECT_FALSE(hasDomainNameFields(12345));
}

TEST(ResourceRecord, DataFields) {
    // The number of fields is the number of TABs plus one, so empty data still has one empty
    // field. Reading past the last field gives empty text instead of failing.
    EXPECT_EQ(countDataFields(""), 1u);
    EXPECT_EQ(getDataFieldText("", 0), "");
    EXPECT_EQ(getDataFieldText("a\tb", 5), "");
    EXPECT_TRUE(isDataFieldEmpty("a\tb", 5));
    EXPECT_EQ(getDataFieldText("a\tb\tc", 1), "b");
    EXPECT_EQ(getDataFieldText("a\tb\tc", 2), "c");

    qvResourceRecord theRecord(nullptr, "x", "", kMXRecord, "a");
    // Writing field 2 of one-field data pads the gap: "a" becomes "a", an empty field, then "x".
    theRecord.setDataField(2, "x");
    EXPECT_EQ(theRecord.data(), "a\t\tx");
    theRecord.setDataField(1, "middle");
    EXPECT_EQ(theRecord.data(), "a\tmiddle\tx");
    // Clearing a field keeps its TAB, because removing it would shift every later field to a lower
    // index.
    theRecord.setDataField(0, "");
    EXPECT_EQ(theRecord.data(), "\tmiddle\tx");
    EXPECT_EQ(theRecord.countDataFields(), 3u);
}

TEST(ResourceRecord, RelativeToCollection) {
    qvRecordCollection theZone(kZone);
    // The zone's own name becomes the empty name, and the comparison ignores letter case. A name
    // without a final dot counts as relative already and is left alone, even when its text ends in
    // the domain.
    EXPECT_EQ(qvResourceRecord(&theZone, "EXAMPLE.com.", "", kARecord, "10.0.0.1").name(), "");
    EXPECT_EQ(qvResourceRecord(&theZone, "www.example.com", "", kARecord, "10.0.0.1").name(), "www.example.com");
    // The domain has to match at a label boundary: this name ends in the same characters, but no
    // dot stands before them, so it lies outside the zone.
    EXPECT_EQ(qvResourceRecord(&theZone, "wwwexample.com.", "", kARecord, "10.0.0.1").name(), "wwwexample.com.");
    EXPECT_EQ(qvResourceRecord(&theZone, "a.b.example.com.", "", kARecord, "1.2.3.4").name(), "a.b");
    // Only the fields that hold domain names are shortened. In the next case the host is the zone
    // itself, so its field ends up empty while the TAB before it stays.
    EXPECT_EQ(qvResourceRecord(&theZone, "m", "", kMXRecord, "10\tmail.example.com.").data(), "10\tmail");
    EXPECT_EQ(qvResourceRecord(&theZone, "m", "", kMXRecord, "10\texample.com.").data(), "10\t");
    EXPECT_EQ(qvResourceRecord(&theZone, "", "", kSOARecord,
                               "ns1.example.com.\thostmaster.example.com.\t1\t2\t3\t4\t5")
                  .data(),
              "ns1\thostmaster\t1\t2\t3\t4\t5");
    // NAPTR flags, services and regular expression lose their quotes; the replacement is relative.
    EXPECT_EQ(qvResourceRecord(&theZone, "n", "", kNAPTRRecord,
                               "100\t10\t\"u\"\t\"E2U+sip\"\t\"!^.*$!sip:x@example.com!\"\tsip.example.com.")
                  .data(),
              "100\t10\tu\tE2U+sip\t!^.*$!sip:x@example.com!\tsip");

    // With the root as domain an absolute name only loses its final dot.
    std::string theName = "www.example.com.";
    EXPECT_TRUE(relativizeName(".", theName));
    EXPECT_EQ(theName, "www.example.com");
    theName = ".";
    EXPECT_TRUE(relativizeName("", theName));
    EXPECT_EQ(theName, "");

    // Stored names are relative, and the absolute form is put together on request by appending the
    // collection's domain. The second argument of getDataField asks for that form.
    qvResourceRecord theRecord(&theZone, "www", "", kCNAMERecord, "host");
    EXPECT_EQ(theRecord.getQualifiedName(), "www.example.com.");
    EXPECT_EQ(theRecord.getDataField(0, true), "host.example.com.");
    EXPECT_EQ(theRecord.qualifyName(""), kZone);
    EXPECT_EQ(theRecord.qualifyName("abs.other."), "abs.other.");
    // The setters shorten names just as the constructor does, so a record cannot end up holding an
    // absolute name of its own zone after an edit.
    theRecord.setName("mail.EXAMPLE.COM.");
    EXPECT_EQ(theRecord.name(), "mail");
    theRecord.setData("target.example.com.");
    EXPECT_EQ(theRecord.data(), "target");
    EXPECT_EQ(getDataFieldAbsolute(theRecord, 0, kZone), "target.example.com.");

    // With the root as domain only one dot is appended; joining label, dot and domain blindly
    // would give two.
    qvRecordCollection theRoot(".");
    EXPECT_EQ(qvResourceRecord(&theRoot, "x", "", kARecord, "1.2.3.4").qualifyName("label"), "label.");
}

TEST(ResourceRecord, TTLAndNormalisation) {
    qvResourceRecord theRecord(nullptr, "x", "", kARecord, "1.2.3.4");
    // A TTL that is missing or cannot be read is -1, which keeps it apart from a real TTL of 0.
    EXPECT_EQ(theRecord.getTTLValue(), -1);
    // Units add up and may be in either case: "1h30m" is 3600 + 1800 = 5400, and "2d12h" is 172800
    // + 43200 = 216000. A bare number is in seconds.
    for (const auto& [theText, theValue] : std::vector<std::pair<const char*, int>>{
             {"1h30m", 5400}, {"300", 300}, {"abc", -1}, {"1W", 604800}, {"2d12h", 216000}}) {
        theRecord.setTTL(theText);
        EXPECT_EQ(theRecord.getTTLValue(), theValue) << theText;
    }
    theRecord.setTTL("1D");
    theRecord.normalize();
    EXPECT_EQ(theRecord.ttl(), "86400");

    // The second field looks like a duration on purpose. Normalising converts the four timer
    // fields at the end, 3H to 10800 for instance, and must leave the names and the serial
    // untouched.
    qvResourceRecord theSOA(nullptr, "", "", kSOARecord, "ns1.\t1H.host.\t2024\t3H\t1H\t1W\t1D");
    theSOA.normalize();
    EXPECT_EQ(theSOA.data(), "ns1.\t1H.host.\t2024\t10800\t3600\t604800\t86400");
}

TEST(ResourceRecord, TxtNormalisation) {
    // The constructor already splits TXT data, since one character string holds at most 255
    // octets: 600 becomes 255 + 255 + 90.
    const std::string theLong(600, 'x');
    qvResourceRecord theRecord(nullptr, "t", "", kTXTRecord, theLong);
    ASSERT_EQ(theRecord.countDataFields(), 3u);
    EXPECT_EQ(getDataFieldText(theRecord.data(), 0).size(), 255u);
    EXPECT_EQ(getDataFieldText(theRecord.data(), 1).size(), 255u);
    EXPECT_EQ(getDataFieldText(theRecord.data(), 2).size(), 90u);
    // An escaped TAB does not split; SPF is left alone.
    EXPECT_EQ(normalizeTxtData("a\\\tb\tc", 255), "a\\\tb\tc");
    // With a limit of 4, "abcdef" is cut after "abcd", and the empty string between the two TABs
    // survives as a field.
    EXPECT_EQ(normalizeTxtData("abcdef\t\tgh", 4), "abcd\tef\t\tgh");
    // An escaped backslash before a TAB does not escape the TAB: the strings split there.
    EXPECT_EQ(normalizeTxtData("ab\\\\\tcdef", 4), "ab\\\\\tcdef");
    EXPECT_EQ(qvResourceRecord(nullptr, "t", "", kSPFRecord, theLong).data(), theLong);
    // Strings are measured in the octets they stand for and never cut inside an escape.
    const std::string a253(253, 'a'), a254(254, 'a'), a255(255, 'a');
    struct Case {
        std::string data;
        std::string normalized;
    };
    // An escape counts as one octet however many characters it takes. The first row is 253 + 1 + 1
    // = 255 and stays whole; in the third, 254 + 1 fills the string and "x" moves to the next. The
    // fourth is full after 255 letters, so the cut falls before the backslash. The last row holds
    // two escaped backslashes, and just the first still fits.
    const Case kCases[] = {
        {a253 + "\\065b", a253 + "\\065b"},
        {a254 + "\\\"", a254 + "\\\""},
        {a254 + "\\\"x", a254 + "\\\"\tx"},
        {a255 + "\\065", a255 + "\t\\065"},
        {a254 + "\\065\\066", a254 + "\\065\t\\066"},
        {a254 + "\\\\\\\\", a254 + "\\\\\t\\\\"},
    };
    for (const Case& theCase : kCases) {
        EXPECT_EQ(normalizeTxtData(theCase.data, 255), theCase.normalized) << theCase.data;
        EXPECT_EQ(qvResourceRecord(nullptr, "t", "", kTXTRecord, theCase.data).data(), theCase.normalized);
    }
    std::string theEscapes;
    // This makes 400 characters but 100 octets, so a count by characters would split it and this
    // one must not.
    for (int i = 0; i < 100; ++i) theEscapes += "\\018";
    EXPECT_EQ(normalizeTxtData(theEscapes, 255), theEscapes);
}

TEST(ResourceRecord, EqualityAndOrder) {
    // A comment entry and an empty line compare equal when their comment text is the same,
    // although their types differ.
    const qvResourceRecord theComment(nullptr, "", "", kUnknownRecord, "", "note");
    const qvResourceRecord theEmpty(nullptr, "", "", kEmptyLine, "", "note");
    EXPECT_TRUE(qvResourceRecord::equal(theComment, theEmpty, false, false, false, false));

    // These two differ in the case of the name and in the TTL, nothing else. The last flag lets
    // the TTL differ, and the first makes letter case count. sameRecord overlooks both
    // differences.
    const qvResourceRecord a(nullptr, "www", "60", kARecord, "10.0.0.1");
    const qvResourceRecord b(nullptr, "WWW", "120", kARecord, "10.0.0.1");
    EXPECT_TRUE(a.equal(b, false, false, false, true));
    EXPECT_FALSE(a.equal(b, false, false, false, false));
    EXPECT_FALSE(a.equal(b, true, false, false, true));
    EXPECT_TRUE(a.sameRecord(b));

    // A strict weak order over names that differ only in case or by prefix.
    std::vector<qvResourceRecord> theRecords;
    for (const char* theName : {"a", "B", "A", "b", "ab", "_x", "Ab", "a"})
        theRecords.emplace_back(nullptr, theName, "", kARecord, "1.2.3.4");
    // A disabled twin of an enabled record, so that the order is also checked where just that
    // state differs.
    theRecords.emplace_back(nullptr, "a", "", kARecord, "1.2.3.4", "", 0, false);
    // Sorting with an order that breaks these rules is undefined behaviour, so every triple is
    // tried: nothing precedes itself, no pair precedes each other, and both "less" and
    // "equivalent" carry over from x, y and y, z to x, z. A new criterion in the operator must
    // still pass this loop.
    for (const auto& x : theRecords) {
        EXPECT_FALSE(x < x);
        for (const auto& y : theRecords) {
            if (x < y) {
                EXPECT_FALSE(y < x);
            }
            for (const auto& z : theRecords) {
                if (x < y && y < z) {
                    EXPECT_TRUE(x < z);
                }
                const bool xy = !(x < y) && !(y < x);
                const bool yz = !(y < z) && !(z < y);
                if (xy && yz) {
                    EXPECT_TRUE(!(x < z) && !(z < x));
                }
            }
        }
    }
    // Names are compared without regard to case; by byte value "B" (66) would come before "a"
    // (97). With equal names the type decides.
    EXPECT_TRUE(qvResourceRecord(nullptr, "a", "", kARecord, "1") < qvResourceRecord(nullptr, "B", "", kARecord, "1"));
    EXPECT_TRUE(qvResourceRecord(nullptr, "a", "", kARecord, "1") < qvResourceRecord(nullptr, "a", "", kNSRecord, "1"));
}

TEST(ResourceRecord, EqualRecordData) {
    // Name fields are completed with the zone before they are compared, so relative and absolute
    // spellings match from either side, and "@" stands for the zone itself. The last argument
    // makes letter case count.
    EXPECT_TRUE(equalRecordData(kZone, kCNAMERecord, "www", "www.example.com.", false));
    EXPECT_TRUE(equalRecordData(kZone, kCNAMERecord, "www.example.com.", "www", false));
    EXPECT_TRUE(equalRecordData(kZone, kCNAMERecord, "@", "example.com.", false));
    EXPECT_TRUE(equalRecordData(kZone, kMXRecord, "10\tmail", "10\tMAIL.example.com.", false));
    EXPECT_FALSE(equalRecordData(kZone, kMXRecord, "10\tmail", "10\tMAIL.example.com.", true));
    EXPECT_FALSE(equalRecordData(kZone, kCNAMERecord, "www", "web.example.com.", false));
    EXPECT_FALSE(equalRecordData(kZone, kARecord, "10.0.0.1", "10.0.0.2", false));
    // TXT data is plain text, so "www" is not completed and the two stay different.
    EXPECT_FALSE(equalRecordData(kZone, kTXTRecord, "www", "www.example.com.", false));
}

TEST(ResourceRecord, Hash) {
    // The fixed values reveal any change to the hash function. Letter case in the name does not
    // alter the result, and the last check shows that TTL and comment do not enter it.
    EXPECT_EQ(hashRecord("www", 1, "10.0.0.1"), 2119828051u);
    EXPECT_EQ(hashRecord("WWW", 1, "10.0.0.1"), 2119828051u);
    EXPECT_EQ(hashRecord("", 0, ""), 292984781u);
    EXPECT_EQ(qvResourceRecord(nullptr, "www", "60", kARecord, "10.0.0.1", "c").hash(), 2119828051u);
}

TEST(ResourceRecord, Queries) {
    // The star has to be the whole first label: "a*" does not qualify, and neither does a comment
    // entry named "*".
    EXPECT_TRUE(qvResourceRecord(nullptr, "*.x", "", kARecord, "1.2.3.4").isWildcard());
    EXPECT_TRUE(qvResourceRecord(nullptr, "*", "", kARecord, "1.2.3.4").isWildcard());
    EXPECT_FALSE(qvResourceRecord(nullptr, "*", "", kUnknownRecord, "").isWildcard());
    EXPECT_FALSE(qvResourceRecord(nullptr, "a*", "", kARecord, "1.2.3.4").isWildcard());
    const qvResourceRecord theA(nullptr, "Host", "", kARecord, "1.2.3.4");
    EXPECT_FALSE(theA.matchesOwner("host", false));
    EXPECT_TRUE(theA.matchesOwner("host", true));
    EXPECT_TRUE(qvResourceRecord(nullptr, "", "", kMXRecord, "1\tm").matchesOwner("other", false));
    EXPECT_TRUE(qvResourceRecord(nullptr, "", "", kEmptyLine, "").isEmpty(false));
    // A comment entry with text counts as empty only when the argument is true; an empty line does
    // so without it.
    EXPECT_FALSE(qvResourceRecord(nullptr, "", "", kUnknownRecord, "", "c").isEmpty(false));
    EXPECT_TRUE(qvResourceRecord(nullptr, "", "", kUnknownRecord, "", "c").isEmpty(true));
    EXPECT_TRUE(qvResourceRecord::isActiveDirectoryRecord(kSRVRecord, "_ldap._tcp"));
    EXPECT_TRUE(qvResourceRecord::isActiveDirectoryRecord(kARecord, "domaindnszones"));
    EXPECT_FALSE(qvResourceRecord::isActiveDirectoryRecord(kNSRecord, "x"));
    // DS belongs to the DNSSEC types but not to the generated ones, so the two sets must not be
    // merged.
    EXPECT_TRUE(qvResourceRecord(nullptr, "x", "", kRRSIGRecord, "").isGeneratedOrAliasType());
    EXPECT_FALSE(qvResourceRecord(nullptr, "x", "", kDSRecord, "").isGeneratedOrAliasType());
    EXPECT_TRUE(isDNSSECRecordType(kDSRecord));
}

TEST(RecordCollection, AddLookupCount) {
    qvRecordCollection theZone(kZone);
    // Position -1 appends. The record was built without a collection, so its absolute name is
    // shortened when it is added.
    theZone.addRecord(qvResourceRecord(nullptr, "a1.example.com.", "", kARecord, "10.0.0.1"), -1, kAnswerSection);
    theZone.addRecord(qvResourceRecord(nullptr, "mx", "", kMXRecord, "10\tmail.example.com."), -1, kAnswerSection);
    EXPECT_EQ(theZone.countRecords(kAnyRecordType, kAuthoritySection), 0);
    // Position 0 puts this record ahead of the earlier two, although it belongs to another
    // section. In queries, section 0 stands for all sections.
    theZone.addRecord(qvResourceRecord(nullptr, "a2", "", kARecord, "10.0.0.2"), 0, kAuthoritySection);
    EXPECT_EQ(theZone.countRecords(kAnyRecordType, kAuthoritySection), 1);
    EXPECT_EQ(theZone.countRecords(kARecord, 0), 2);
    EXPECT_EQ(theZone.countRecords(kAnyRecordType, 0), 3);
    EXPECT_EQ(theZone.recordCount(), 3u);
    // Collection order has a2 first; type order keeps the order of insertion.
    EXPECT_EQ(theZone.getRecord(0, kAnyRecordType, 0)->name(), "a2");
    EXPECT_EQ(theZone.getRecord(0, kARecord, 0)->name(), "a1");
    EXPECT_EQ(theZone.getRecord(1, kARecord, 0)->name(), "a2");
    EXPECT_EQ(theZone.getRecord(2, kARecord, 0), nullptr);
    EXPECT_EQ(theZone.getRecord(0, kMXRecord, 0)->data(), "10\tmail");
    EXPECT_EQ(theZone.getRecord(0, kARecord, kAuthoritySection)->name(), "a2");

    // A $TTL entry is not stored: it becomes the default TTL.
    qvResourceRecord theTTL(nullptr, "", "3600", kControlTTL, "");
    EXPECT_EQ(theZone.addRecord(theTTL, -1, kAnswerSection), nullptr);
    EXPECT_EQ(theZone.recordCount(), 3u);
    EXPECT_EQ(theZone.getDefaultTTLRecord().ttl(), "3600");

    // The lookup after removing the last hit must not use a stale position.
    qvResourceRecord* theHit = theZone.getRecord(0, kARecord, 0);
    theZone.removeRecord(theHit);
    EXPECT_EQ(theZone.getRecord(0, kARecord, 0)->name(), "a2");
    EXPECT_EQ(theZone.getRecord(1, kARecord, 0), nullptr);
    EXPECT_EQ(theZone.countRecords(kARecord, 0), 1);
}

TEST(RecordCollection, DuplicatesReplaceAndDomain) {
    // Without a domain the added names stay absolute, which leaves something for setDomainName to
    // shorten later.
    qvRecordCollection theZone;
    const auto add = [&](const char* theName, std::int32_t theType, const char* theData, bool theEnabled = true) {
        return theZone.addRecord(qvResourceRecord(nullptr, theName, "", theType, theData, "", 0, theEnabled), -1,
                                 kAnswerSection);
    };
    add("www.example.com.", kARecord, "10.0.0.1");
    add("", kUnknownRecord, "");
    add("WWW.example.com.", kARecord, "10.0.0.1");
    add("www.example.com.", kARecord, "10.0.0.1", false);
    add("", kUnknownRecord, "");
    add("x.example.com.", kCNAMERecord, "www.example.com.");
    add("x.example.com.", kCNAMERecord, "WWW.EXAMPLE.COM.");
    // Seven entries become five: the second enabled A record and the second CNAME go, as they
    // differ from earlier ones in letter case alone. The disabled A record is no duplicate of the
    // enabled one, and repeated comments are kept because they are layout.
    theZone.removeDuplicates();
    ASSERT_EQ(theZone.recordCount(), 5u);
    EXPECT_EQ(theZone.getRecord(2, kAnyRecordType, 0)->isEnabled(), false);
    EXPECT_EQ(theZone.countRecords(kUnknownRecord, 0), 2);

    // Passing true also rewrites the records already stored. The data "www" at index 4 shows that
    // the first CNAME was kept, not the upper-case one.
    theZone.setDomainName(kZone, true);
    EXPECT_EQ(theZone.getRecord(0, kAnyRecordType, 0)->name(), "www");
    EXPECT_EQ(theZone.getRecord(4, kAnyRecordType, 0)->data(), "www");

    qvResourceRecord theNew(nullptr, "mail.example.com.", "60", kMXRecord, "5\tmx.example.com.", "c", 0, false);
    // Index 1 held a comment, so the replacement changes the type at that position. The index by
    // type has to follow: the MX lookup finds the new entry and the number of comments drops from
    // 2 to 1.
    theZone.replaceRecord(1, theNew);
    const qvResourceRecord* theStored = theZone.getRecord(1, kAnyRecordType, 0);
    EXPECT_EQ(theStored->type(), kMXRecord);
    EXPECT_EQ(theStored->name(), "mail");
    EXPECT_EQ(theStored->data(), "5\tmx");
    EXPECT_EQ(theStored->ttl(), "60");
    EXPECT_FALSE(theStored->isEnabled());
    EXPECT_EQ(theZone.getRecord(0, kMXRecord, 0), theStored);
    EXPECT_EQ(theZone.countRecords(kUnknownRecord, 0), 1);
    EXPECT_EQ(theZone.indexOfRecord(theStored, 0), 1u);
    EXPECT_TRUE(theZone.containsRecord(theStored));
}

}  // namespace

#include "foundation/qvIPv6.h"
#include "foundation/qvProperties.h"

namespace {

TEST(ResourceRecord, PropertiesAndAddress) {
    qvResourceRecord theRecord(nullptr, "x", "", kAAAARecord, "2001:db8::1");
    EXPECT_FALSE(theRecord.hasProperties());
    theRecord.properties().setValue("owner", "ops");
    // A copy takes the properties along, and their keys are found in any letter case.
    const qvResourceRecord theCopy(theRecord);
    std::string theValue;
    EXPECT_TRUE(theCopy.properties().getValue("OWNER", theValue));
    EXPECT_EQ(theValue, "ops");
    EXPECT_EQ(theRecord.getAddress().toString(true), "2001:db8::1");
    // The address is read for A and AAAA records; a TXT record with the same text yields an unset
    // address.
    EXPECT_TRUE(qvResourceRecord(nullptr, "x", "", kARecord, "10.1.2.3").getAddress().isIPv4());
    EXPECT_FALSE(qvResourceRecord(nullptr, "x", "", kTXTRecord, "10.1.2.3").getAddress().isSet());
}

// TTLs, comments and properties are shared between records until one of them changes its own.
TEST(ResourceRecord, SharedTextsStayApart) {
    // Both records are given equal TTL and comment texts, so a change made through one that
    // reached a shared text would show up in the other.
    qvResourceRecord theFirst(nullptr, "a", "300", kARecord, "10.0.0.1", " note");
    qvResourceRecord theSecond(nullptr, "b", "300", kARecord, "10.0.0.2", " note");
    qvResourceRecord theCopy(theFirst);
    theCopy.setTTL("600");
    theCopy.setComment(" other");
    EXPECT_EQ(theFirst.ttl(), "300");
    EXPECT_EQ(theSecond.ttl(), "300");
    EXPECT_EQ(theFirst.comment(), " note");
    EXPECT_EQ(theCopy.comment(), " other");

    // A comment change keeps the properties; a copy's properties are its own.
    theFirst.properties().setValue("owner", "ops");
    // This reference is taken before the copy is made and written through afterwards. The copy
    // must still read "ops", so handing out a reference that can be written has to rule out later
    // sharing of that list.
    qvProperties& theList = theFirst.properties();
    qvResourceRecord theWithProperties(theFirst);
    theList.setValue("owner", "dev");
    theWithProperties.setComment(" changed");
    std::string theValue;
    ASSERT_TRUE(theWithProperties.properties().getValue("owner", theValue));
    EXPECT_EQ(theValue, "ops");
    EXPECT_EQ(theFirst.comment(), " note");
    EXPECT_FALSE(theSecond.hasProperties());
    // Clearing the comment must not discard the properties along with it.
    theFirst.setComment("");
    ASSERT_TRUE(theFirst.properties().getValue("owner", theValue));
    EXPECT_EQ(theValue, "dev");

    theSecond = theWithProperties;
    EXPECT_EQ(theSecond.comment(), " changed");
    EXPECT_TRUE(theSecond.hasProperties());
    qvResourceRecord theMoved(std::move(theSecond));
    EXPECT_EQ(theMoved.ttl(), "300");
    EXPECT_TRUE(theMoved.hasProperties());
}

}  // namespace
