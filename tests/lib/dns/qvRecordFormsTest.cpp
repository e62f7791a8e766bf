/*
 * Checks how resource records become zone file lines and XML, and how XML becomes records again. A
 * table fixes the exact text of formatRecordLine, and named-checkzone then loads lines from the
 * same function, so they are also measured against a real zone reader. Further tests vary the
 * owner, TTL and class columns of the stream writers, provoke an SOA failure and call qualifyData
 * alone on text it edits in place. For XML, one record goes through a string writer and a tree
 * writer, and recordFromXML reads the tree back.
 */
#include "dns/qvRecordForms.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvXMLUtil.h"
#include "foundation/qvXMLWriter.h"

#include "support/qvNamedFixture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <sstream>

namespace {

// One call of formatRecordLine and the line it must give. The strings up to the comment are the
// record's parts as stored, before origin, quoting and separator are applied.
struct LineCase {
    const char* what;
    const char* name;
    // Empty means no TTL of its own. The column is then still written, but empty, so two
    // separators stand between owner and class.
    const char* ttl;
    std::int32_t type;
    // Fields are separated by TABs whatever the separator of the line; a space belongs to the
    // field, as in the HINFO value "Linux 6".
    std::string data;
    const char* comment;
    // 0 writes no [AGE:n] mark. The type is unsigned, and the row with 4000000000 would show a
    // negative number if the value passed through a signed 32-bit integer.
    std::uint32_t aging;
    bool enabled;
    // Empty leaves relative names as they are and writes an empty owner as @. Otherwise the origin
    // is added to the owner and to relative names in the data, so mail becomes mail.example.com.
    // while a name that ends in a dot stays.
    const char* origin;
    char separator;
    // Lines up the columns of an A record with spaces, even when the separator is a TAB, and
    // spreads an SOA over several lines in brackets.
    bool pretty;
    std::string line;
};

}  // namespace

TEST(qvRecordFormsTest, LineColumns) {
    // Some neighbouring rows differ on purpose. Empty TXT data gives a pair of quotes but empty
    // SPF data gives nothing, and a CAA with two fields writes no data at all. In TXT an escape
    // already present is kept and only a bare quote gets a backslash. A line end in a comment
    // becomes a space, or the rest would be read as a record. In both pretty A rows the part
    // before the class fills 22 characters, not counting the semicolon of a disabled record.
    const LineCase theCases[] = {
        {"disabled MX", "", "3600", kMXRecord, "10\tmail", "", 0, false, "", '\t', false, ";@\t3600\tIN\tMX\t10\tmail"},
        {"MX with origin", "", "3600", kMXRecord, "10\tmail", "", 0, false, "example.com.", '\t', false,
         ";example.com.\t3600\tIN\tMX\t10\tmail.example.com."},
        {"aging above 2^31", "www", "", kARecord, "10.0.0.1", "", 4000000000u, true, "", ' ', false,
         "www [AGE:4000000000]  IN A 10.0.0.1"},
        {"forced empty TTL", "www", "", kARecord, "10.0.0.1", "c", 0, true, "", '\t', false,
         "www\t\tIN\tA\t10.0.0.1\t;c"},
        {"TXT quotes and backslash", "t", "", kTXTRecord, "say \"hi\"\tends\\", "", 0, true, "", ' ', false,
         "t  IN TXT \"say \\\"hi\\\"\" \"ends\\\\\""},
        {"TXT escaped quote kept", "t", "", kTXTRecord, "a\\\"b\\\\\"c", "", 0, true, "", ' ', false,
         "t  IN TXT \"a\\\"b\\\\\\\"c\""},
        {"TXT empty", "t", "", kTXTRecord, "", "", 0, true, "", '\t', false, "t\t\tIN\tTXT\t\"\""},
        {"SPF empty", "t", "", kSPFRecord, "", "", 0, true, "", '\t', false, "t\t\tIN\tSPF\t"},
        {"HINFO", "h", "", kHINFORecord, "PC\tLinux 6", "", 0, true, "", ' ', false, "h  IN HINFO \"PC\" \"Linux 6\""},
        {"CAA", "@", "", kCAARecord, "0\tissue\tca.example.net", "", 0, true, "", ' ', false,
         "@  IN CAA 0 issue \"ca.example.net\""},
        {"CAA quoted", "", "", kCAARecord, "0\tissue\t\"ca\"", "", 0, true, "", ' ', false, "@  IN CAA 0 issue \"ca\""},
        {"CAA two fields", "", "", kCAARecord, "0\tissue", "", 0, true, "", ' ', false, "@  IN CAA "},
        {"NAPTR with origin", "n", "", kNAPTRRecord, "100\t10\tu\tE2U+sip\t!^.*$!sip:x@y!\t", "", 0, true, "example.com.",
         ' ', false, "n.example.com.  IN NAPTR 100 10 \"u\" \"E2U+sip\" \"!^.*$!sip:x@y!\" example.com."},
        {"NAPTR empty flags", "n", "", kNAPTRRecord, "1\t1\t\t\t\tx.", "", 0, true, "", ' ', false,
         "n  IN NAPTR 1 1 \"\" \"\" \"\" x."},
        {"SRV relative", "_sip._tcp", "300", kSRVRecord, "0\t5\t5060\tsip", "", 0, true, "", ' ', false,
         "_sip._tcp 300 IN SRV 0 5 5060 sip"},
        {"CNAME empty target", "a", "", kCNAMERecord, "", "", 0, true, "", ' ', false, "a  IN CNAME @"},
        // The collection holds the apex as an empty NSEC next name; a cloud zone's text the
        // origin as an empty service-binding target. Left out, the next field would take its place.
        {"NSEC to the apex", "z", "", kNSECRecord, "\tA RRSIG NSEC", "", 0, true, "", '\t', false,
         "z\t\tIN\tNSEC\t@\tA RRSIG NSEC"},
        {"NSEC to the apex with origin", "z", "", kNSECRecord, "\tA NSEC", "", 0, true, "example.com.", ' ', false,
         "z.example.com.  IN NSEC example.com. A NSEC"},
        {"NSEC", "y", "", kNSECRecord, "z\tA NSEC", "", 0, true, "", ' ', false, "y  IN NSEC z A NSEC"},
        {"SVCB at the origin", "s", "", 64, "1\t\talpn=h2", "", 0, true, "", ' ', false, "s  IN SVCB 1 @ alpn=h2"},
        {"HTTPS to the root", "h", "", 65, "1\t.", "", 0, true, "", ' ', false, "h  IN HTTPS 1 ."},
        {"comment entry", "", "", kUnknownRecord, "", " just a note", 0, true, "", ' ', false, "; just a note"},
        {"comment with a line end", "", "", kUnknownRecord, "", "x\nwww IN A 1.2.3.4", 0, true, "", ' ', false,
         ";x www IN A 1.2.3.4"},
        {"$TTL empty", "", "", kControlTTL, "", "", 0, true, "", ' ', false, "$TTL 86400"},
        {"$TTL", "", "1h", kControlTTL, "", "", 0, true, "", ' ', false, "$TTL 1h"},
        {"$INCLUDE", "", "", kControlInclude, "$INCLUDE sub.db", "inc", 0, true, "", ' ', false, "$INCLUDE sub.db ;inc"},
        {"empty line", "", "", kEmptyLine, "", "", 0, true, "", ' ', false, ""},
        {"unknown type", "x", "", 12345, "a\tb", "", 0, true, "", ' ', false, "x  IN TYPE12345 a b"},
        {"type without a name", "gen", "300", 7, "\\#\t3\tABCDEF", "", 0, true, "", ' ', false,
         "gen 300 IN TYPE7 \\# 3 ABCDEF"},
        {"URI", "_ftp._tcp", "", kURIRecord, "10\t1\tftp://ftp1.example.com/public", "", 0, true, "", '\t', false,
         "_ftp._tcp\t\tIN\tURI\t10\t1\t\"ftp://ftp1.example.com/public\""},
        {"URI quoted", "u", "", kURIRecord, "10\t1\t\"https://x/\"", "", 0, true, "", ' ', false,
         "u  IN URI 10 1 \"https://x/\""},
        {"comment with data", "x", "", kUnknownRecord, "d", "", 0, true, "", ' ', false, "x  IN N/A d"},
        {"pretty A", "www", "300", kARecord, "10.0.0.1", "note", 0, true, "", ' ', true,
         "www  300" + std::string(14, ' ') + " IN    A    10.0.0.1 ;note"},
        {"pretty A apex disabled aged", "", "", kARecord, "10.0.0.2", "", 7, false, "", '\t', true,
         ";@  [AGE:7]  " + std::string(10, ' ') + " IN    A    10.0.0.2"},
        {"SOA multi-line", "", "3600", kSOARecord, "ns1\thostmaster\t1\t3H\t1H\t1W\t1D", "", 0, true, "example.com.",
         '\t', true,
         "example.com.\t3600\tIN\tSOA\tns1.example.com.\thostmaster.example.com. (\n\t\t\t1\n\t\t\t3H\n\t\t\t1H"
         "\n\t\t\t1W\n\t\t\t1D)"},
        {"root origin", "www", "", kCNAMERecord, "host", "", 0, true, ".", ' ', false, "www.  IN CNAME host."},
    };
    for (const LineCase& c : theCases) {
        // The fixed true keeps the TTL column even when it is empty, which the expected lines with
        // two separators in a row depend on.
        EXPECT_EQ(formatRecordLine(c.name, c.ttl, c.type, c.data, c.comment, c.aging, c.enabled, c.origin, true,
                                   c.separator, c.pretty),
                  c.line)
            << c.what;
    }
}

// Types our table names no text for and URI targets, as named's zone reader takes them.
TEST(qvRecordFormsTest, LinesNamedLoads) {
    // The least that loads as a zone: an SOA, an NS and an address for that name server. The $TTL
    // line also serves the URI record below, which is written without a TTL.
    std::string theZone = "$TTL 300\n@ IN SOA ns hostmaster 1 3600 600 86400 300\n@ IN NS ns\nns IN A 192.0.2.1\n";
    // named checks the generic data of the types it knows: each holds what its type holds.
    const std::pair<std::int32_t, const char*> theTypes[] = {
        {7, "1\t00"},       {8, "1\t00"},       {9, "1\t00"},          {10, "3\tABCDEF"},
        {14, "2\t0000"},    {19, "5\t0431323334"}, {20, "4\t03313233"},    {21, "3\t000A00"},
        {36, "3\t000A00"},  {1234, "3\tABCDEF"}, {65280, "0"}};
    for (const auto& [theType, theData] : theTypes) {
        // Guards the premise of the test: once a type gets a name in the table its line would no
        // longer take the TYPEn form, so the list must then be changed.
        ASSERT_EQ(std::string(recordTypeName(theType)), "") << theType;
        // For type 10 this gives "gen10 300 IN TYPE10 \# 3 ABCDEF": the TABs in the data become
        // the separator, and the count is the number of bytes, not of digits. The number in the
        // owner name lets the output be searched for each type.
        theZone += formatRecordLine("gen" + std::to_string(theType), "300", theType, std::string("\\#\t") + theData,
                                    "", 0, true, "", true, ' ', false) + "\n";
    }
    // The target is passed without quotes, so the quotes found in the output at the end must come
    // from the line writer.
    theZone += formatRecordLine("_http._tcp", "", kURIRecord, "10\t1\thttp://www.example.com/path", "", 0, true, "",
                                true, '\t', false) + "\n";
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("gen.db"), theZone);
    // Starts as a failure, so a run that sets no status cannot pass for success.
    int theStatus = -1;
    // Needs named-checkzone on the search path. The options -D and -o - print the loaded zone to
    // standard output, and 2>&1 puts its error messages in the same text, so a failure shows the
    // reason.
    const std::string theOutput =
        qvtest::runCommand("named-checkzone -D -o - gen.test. '" + theDir.file("gen.db") + "' 2>&1", &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput << theZone;
    for (const auto& [theType, theData] : theTypes) {
        // The printed zone has absolute names, so gen7 has to appear as gen7.gen.test.
        const std::string theName = "gen" + std::to_string(theType) + ".gen.test.";
        EXPECT_NE(theOutput.find(theName), std::string::npos) << theName << "\n" << theOutput;
    }
    EXPECT_NE(theOutput.find("URI\t10 1 \"http://www.example.com/path\""), std::string::npos) << theOutput;
}

TEST(qvRecordFormsTest, OwnerAndTTLOptions) {
    std::ostringstream s;
    // Here an empty owner stays an empty column, where formatRecordLine writes @, and both the TTL
    // column and the class are left out.
    writeRecordLine(s, "", "", kARecord, "10.0.0.1", "", 0, true, true, false, "", false, '\t', false);
    EXPECT_EQ(s.str(), "\tA\t10.0.0.1");

    // Disabled by its last argument, so the lines below show which calls put a semicolon in front.
    qvResourceRecord r(nullptr, "mail", "60", kMXRecord, "10\tmx", "", 0, false);
    // With these flags the line has neither the semicolon nor the class, although the record is
    // disabled; the next call, with both flags reversed, has both.
    EXPECT_EQ(writeZoneFileLine(r, true, false, ' '), "mail 60 MX 10 mx");
    EXPECT_EQ(writeZoneFileLine(r, false, true, ' '), ";mail 60 IN MX 10 mx");
    std::ostringstream c;
    // Leaves the owner blank, which in a zone file means the owner of the record before, so such a
    // line is only right directly after a line for the same name.
    writeContinuationLine(c, r, ' ', false, true);
    EXPECT_EQ(c.str(), "; 60 IN MX 10 mx");
    // Set only now, because the calls above expect the spaces they ask for as separators.
    r.setPrettyFormat(true);
    std::ostringstream p;
    writeLine(p, r, ' ', false, true, false);  // pretty records always use TAB
    EXPECT_EQ(p.str(), ";mail\t60\tIN\tMX\t10\tmx");

    // Takes the same arguments as formatRecordLine except the aging value, so the enabled flag
    // follows the comment directly.
    EXPECT_EQ(formatRecordText("x", "", kARecord, "1.2.3.4", "", true, "", true, '\t', false), "x\t\tIN\tA\t1.2.3.4");
}

TEST(qvRecordFormsTest, FailuresOfTheLineWriter) {
    try {
        // The data has a space and no TAB, so it counts as one field and not two. The bracketed
        // layout needs the fields after the second to fill its lines.
        formatRecordLine("", "", kSOARecord, "ns1 hostmaster", "", 0, true, "", true, '\t', true);
        FAIL() << "no exception";
    } catch (const qvException& e) {
        // Both the number and the exact wording are fixed here, so a change to either has to be
        // made in this test too.
        EXPECT_EQ(e.getCode(), 1834);
        EXPECT_STREQ(e.what(), "SOA data must have more than two fields.");
    }
}

TEST(qvRecordFormsTest, QualifyData) {
    std::string d = "10\tmail";
    // The result goes with the edit: the calls that return true here change the text, and the two
    // that return false are given a name with nothing to add. For MX only the second field is a
    // name, so the 10 stays.
    EXPECT_TRUE(qualifyData("example.com.", kMXRecord, d));
    EXPECT_EQ(d, "10\tmail.example.com.");
    d = "a.\t\tserial";
    // With @ as origin an empty name field becomes @, since it would otherwise vanish between the
    // separators; a. is already absolute and is kept.
    EXPECT_TRUE(qualifyData("@", kSOARecord, d));
    EXPECT_EQ(d, "a.\t@\tserial");
    d = "x";
    EXPECT_FALSE(qualifyData("", kCNAMERecord, d));
    // A relative name is already correct under @, so there is nothing to change, just as with an
    // empty origin.
    EXPECT_FALSE(qualifyData("@", kCNAMERecord, d));
    d = "1\t2\t\"u\"\t\t'x'\tr";
    // The empty fourth field gets a pair of quotes to hold its place. Fields already in single or
    // double quotes are kept, and the relative name r stays because the origin is @.
    EXPECT_TRUE(qualifyData("@", kNAPTRRecord, d));
    EXPECT_EQ(d, "1\t2\t\"u\"\t\"\"\t'x'\tr");
}

TEST(qvRecordFormsTest, XMLFormRoundTrip) {
    // The data holds <, & and quotes so that the string writer has to escape them; the aging value
    // and the disabled state are set so that both differ from their defaults.
    qvResourceRecord r(nullptr, 77, "www", "300", kTXTRecord, "a<b&\"c\"", "note", 12, false);
    qvXMLStringWriter s;
    // writeRecordXML adds only the child elements, so the caller has to open and close the element
    // around them.
    s.startElement("record");
    writeRecordXML(r, s);
    s.endElement();
    EXPECT_EQ(s.getText(),
              "<record>\n\t<ref>{#13-#77}</ref>\n\t<name>www</name>\n\t<type>TXT</type>\n\t<ttl>300</ttl>\n"
              "\t<data>a&lt;b&amp;&quot;c&quot;</data>\n\t<comment>note</comment>\n\t<enabled>0</enabled>\n"
              "\t<aging>12</aging>\n</record>");

    TiXmlDocument theDoc;
    // The same calls now fill a document tree, which is read back directly with no XML text in
    // between.
    qvXMLTinyWriter t(&theDoc);
    t.startElement("record");
    writeRecordXML(r, t);
    t.endElement();
    const qvResourceRecord back = recordFromXML(theDoc.RootElement());
    EXPECT_EQ(back.ref(), 77);
    EXPECT_TRUE(back.equal(r, true, false, false, false));
    EXPECT_EQ(back.aging(), 12u);

    TiXmlDocument theMinimal;
    // The x after the reference makes it unreadable, which gives -1 and not 5. An unknown type
    // name gives type 0, and a record without an enabled element counts as enabled.
    theMinimal.Parse("<r><ref>{#13-#5}x</ref><type>Nope</type><comment></comment></r>");
    const qvResourceRecord m = recordFromXML(theMinimal.RootElement());
    EXPECT_EQ(m.ref(), -1);
    EXPECT_EQ(m.type(), 0);
    EXPECT_TRUE(m.isEnabled());
    // A null element is accepted and gives a record of type 0.
    EXPECT_EQ(recordFromXML(nullptr).type(), 0);

    TiXmlDocument theLong;
    theLong.Parse(("<r><type>TXT</type><data>" + std::string(600, 'x') + "</data><comment>" +
                   std::string(2000, 'c') + "</comment></r>")
                      .c_str());
    const qvResourceRecord l = recordFromXML(theLong.RootElement());
    // 600 characters without a TAB are cut into strings of at most 255, the limit of one TXT
    // string: 255 + 255 + 90.
    EXPECT_EQ(l.data(), std::string(255, 'x') + "\t" + std::string(255, 'x') + "\t" + std::string(90, 'x'));
    // An overlong comment is cut to 1024 characters without an error.
    EXPECT_EQ(l.comment().size(), 1024u);

    TiXmlDocument theBad;
    // A name of 257 characters is refused with an exception and not shortened, as a cut name would
    // be a different name.
    theBad.Parse(("<r><name>" + std::string(257, 'n') + "</name></r>").c_str());
    EXPECT_THROW(recordFromXML(theBad.RootElement()), qvException);
    theBad.Parse("<r><enabled>yes</enabled></r>");
    EXPECT_THROW(recordFromXML(theBad.RootElement()), qvException);
}
