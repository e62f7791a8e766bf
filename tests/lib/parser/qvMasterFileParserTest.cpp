/*
 * Feeds small zone texts to the master-file parser and compares what comes back, entry by entry,
 * with one-line descriptions of the expected entries. A text and a set of switches go to readAll,
 * which runs a fresh parser over the text until no entry is left and turns the records into
 * strings. Texts that must fail go through errorOf, which turns the exception into its message and
 * code. Where a test needs a whole zone, a null stream or a refused include, it builds the parser
 * itself. The tests share nothing but constants and helpers, so their order does not matter.
 */
#include "dns/qvRecordCollection.h"
#include "foundation/qvException.h"
#include "parser/qvMasterFileParser.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kOrigin = "example.com.";

// One line per entry: type name, owner, TTL, data with TABs shown as '|', and flags.
std::string describe(const qvResourceRecord& inRecord) {
    std::string theData = inRecord.data();
    for (char& c : theData)
        if (c == '\t') c = '|';
    std::string theText = std::string(recordTypeName(inRecord.type())) + " [" + inRecord.name() + "] [" +
                          inRecord.ttl() + "] [" + theData + "]";
    // The comment is added exactly as stored, so the result shows whether a blank followed the
    // semicolon: "; c" and ";x" stay distinct. The marks after it have a fixed order, disabled,
    // flag, age, which expected strings must follow.
    if (!inRecord.comment().empty()) theText += " ;" + inRecord.comment();
    if (!inRecord.isEnabled()) theText += " disabled";
    if (inRecord.flag()) theText += " flag";
    // An age of zero counts as none and leaves no mark.
    if (inRecord.aging()) theText += " age=" + std::to_string(inRecord.aging());
    return theText;
}

// Switches for one run of readAll. By default directives and comments become entries,
// commented-out records become disabled records and empty lines are dropped, so a test sets just
// the switches in which it differs.
struct Options {
    bool qualify = true;
    bool keepDirectives = true;
    bool keepEmptyLines = false;
    bool keepComments = true;
    bool parseDisabled = true;
    std::string working;
    std::string root;
};

// Reads the text to its end and returns the described entries in the order the parser gave them.
// An exception from the parser passes through and the entries collected so far are lost, so a
// failing text yields its error alone.
std::vector<std::string> readAll(const std::string& inText, const Options& inOptions = {}) {
    std::istringstream theStream(inText);
    qvMasterFileParser theParser(&theStream, "zone.db", kOrigin, inOptions.qualify, false);
    theParser.itsKeepDirectives = inOptions.keepDirectives;
    theParser.itsKeepEmptyLines = inOptions.keepEmptyLines;
    theParser.itsKeepComments = inOptions.keepComments;
    theParser.itsParseDisabledRecords = inOptions.parseDisabled;
    theParser.setWorkingDirectory(inOptions.working);
    theParser.setRootDirectory(inOptions.root);
    std::vector<std::string> theEntries;
    for (;;) {
        // A new record for each read: an owner or TTL that an entry inherits must then come from
        // the parser's own state and cannot be left over from the record before.
        qvResourceRecord theRecord;
        if (!theParser.readRecord(theRecord)) break;
        theEntries.push_back(describe(theRecord));
    }
    return theEntries;
}

// Runs the call and returns the message of the qvException it throws, or "no error" when it
// returns normally. outCode is written only on a throw, so a caller that reuses its variable still
// sees the earlier code after a call that did not fail. Exceptions of other types pass through.
std::string errorOf(const std::function<void()>& inCall, qvErrorCode* outCode = nullptr) {
    try {
        inCall();
    } catch (const qvException& e) {
        if (outCode) *outCode = e.getCode();
        return e.what();
    }
    return "no error";
}

using Lines = std::vector<std::string>;

TEST(MasterFileParser, OwnersTTLsAndClasses) {
    // TTL, class and aging token may stand in varying order before the type, and case does not
    // matter for "in". The first line has no owner or TTL to inherit, so both stay empty. The MX
    // line takes owner and 3600 from the line above it, and the line that opens with a TAB takes
    // www and 1h. TTLs keep their written form: 1h is not turned into seconds.
    EXPECT_EQ(readAll("  IN A 10.0.0.9\n"
                      "@ 3600 IN A 10.0.0.1\n"
                      "  IN [AGE:3612345] MX 10 mail\n"
                      "www 1h IN A 10.0.0.2\n"
                      "\tA 10.0.0.3\n"
                      "host [Aging:7] 30 in A 10.0.0.4\n"),
              // Without $TTL a record that states none takes the TTL last stated before it.
              (Lines{"A [] [] [10.0.0.9]", "A [example.com.] [3600] [10.0.0.1]",
                     "MX [example.com.] [3600] [10|mail.example.com.] age=3612345",
                     "A [www.example.com.] [1h] [10.0.0.2]", "A [www.example.com.] [1h] [10.0.0.3]",
                     "A [host.example.com.] [30] [10.0.0.4] age=7"}));
    // Without qualification names stay as written.
    Options theOptions;
    // Even with qualification off, "@" in the data is replaced by the origin, while host stays
    // relative.
    theOptions.qualify = false;
    EXPECT_EQ(readAll("www CNAME host\nmx MX 5 @\n", theOptions),
              (Lines{"CNAME [www] [] [host]", "MX [mx] [] [5|example.com.]"}));

    // A null message means that the code alone is compared.
    struct Case {
        const char* text;
        qvErrorCode code;
        const char* message;
    };
    // The SOA lines fail on three different things: x is no integer (1810), four numbers leave the
    // fifth value missing (1811) and a sixth leaves text where the line should end (1808). In the
    // generic form "2 0568" states two bytes and has two, yet fails, because the first byte, 05,
    // announces a string of five bytes and one follows. "3 0568" fails earlier, on the count.
    const Case theErrors[] = {
        {"a 1 2 A 1.2.3.4\n", 1825, "Error in file \"zone.db\" line 1. Incorrect resource record format."},
        {"a IN IN A 1.2.3.4\n", 1825, nullptr},
        {"a [X:1] A 1.2.3.4\n", 1825, nullptr},
        {"a [AGE:x1] A 1.2.3.4\n", 1825, nullptr},
        {"a CH A 1.2.3.4\n", 1829, "Error in file \"zone.db\" line 1. Unsupported class \"CH\"."},
        {"a HS A 1.2.3.4\n", 1829, nullptr},
        {"a 1x A 1.2.3.4\n", 1824, "Error in file \"zone.db\" line 1. Incorrect TTL format."},
        {"a IN BOGUS 1.2.3.4\n", 1826, "Error in file \"zone.db\" line 1. Unknown resource record type \"BOGUS\"."},
        {"$TTL abc\n", 1824, nullptr},
        {"$ORIGIN a. b.\n", 1808, "Error in file \"zone.db\" line 1. Expected end of line."},
        {"$FOO 1\n", 1795, "Error in file \"zone.db\" line 1. Unexpected token \"$FOO\"."},
        {"@ SOA ns host x 1 2 3 4\n", 1810, "Error in file \"zone.db\" line 1. Expected integer value."},
        {"@ SOA ns host 1 2 3 4\n", 1811, "Error in file \"zone.db\" line 1. Expected value."},
        {"@ SOA ns host 1 2 3 4 5 6\n", 1808, nullptr},
        // Character strings in the generic form must be whole: as many bytes as stated, in
        // hexadecimal pairs, each string within them, and at least one.
        {"t TXT \\# 3 0568\n", 1825, "Error in file \"zone.db\" line 1. Incorrect resource record format."},
        {"t TXT \\# 2 0568 65\n", 1825, nullptr},
        {"t TXT \\# 2 056\n", 1825, nullptr},
        {"t TXT \\# 2 05zz\n", 1825, nullptr},
        {"t TXT \\# 2 0568\n", 1825, nullptr},
        {"t TXT \\# 0\n", 1825, nullptr},
        {"t TXT \\# x 00\n", 1825, nullptr},
        {"t HINFO \\#\n", 1825, nullptr},
    };
    for (const auto& c : theErrors) {
        // Starts at zero for each case, so a text that is wrongly accepted shows as code 0 and not
        // as the code of the case before.
        qvErrorCode theCode = 0;
        const std::string theText = errorOf([&] { readAll(c.text); }, &theCode);
        EXPECT_EQ(theCode, c.code) << c.text << theText;
        if (c.message) {
            EXPECT_EQ(theText, c.message) << c.text;
        }
    }
    qvErrorCode theCode = 0;
    errorOf([&] { readAll("n NAPTR 100 10 \"u\" \"E2U+sip\" \"!x!\"\n"); }, &theCode);
    EXPECT_EQ(theCode, 4635);
    EXPECT_EQ(errorOf([&] { readAll("a A 1.2.3.4\nn NAPTR x 10 \"u\" \"s\" \"r\" .\n"); }),
              "Invalid NAPTR record in line 2.");
}

TEST(MasterFileParser, TTLDirectives) {
    // The first $TTL becomes the default, and a record that relies on it keeps an empty TTL. After
    // a later $TTL the value is written into the records: b gets 60, and c gets 3600 although that
    // equals the default again. The TTL stated for d overrides both. The directives themselves
    // give no entries, even with directives kept.
    EXPECT_EQ(readAll("$TTL 3600\na A 1.1.1.1\n$TTL 60\nb A 2.2.2.2\n$TTL 3600\nc A 3.3.3.3\nd 5 A 4.4.4.4\n"),
              (Lines{"A [a.example.com.] [] [1.1.1.1]", "A [b.example.com.] [60] [2.2.2.2]",
                     "A [c.example.com.] [3600] [3.3.3.3]", "A [d.example.com.] [5] [4.4.4.4]"}));

    // Without $TTL the SOA minimum is the zone's default TTL.
    std::istringstream theStream("@ IN SOA ns1 host ( 1 2 3 4\n 300 ) ; soa\nwww A 1.2.3.4\n@ SOA ns2 h 2 2 3 4 5\n");
    // The SOA spans two lines through its parentheses, and its last number, 300, is the minimum
    // that must turn up as the zone's default TTL.
    qvMasterFileParser theParser(&theStream, "zone.db", kOrigin, true, false);
    qvRecordCollection theZone;
    theParser.parse(theZone, true);
    EXPECT_EQ(theZone.getDefaultTTLRecord().ttl(), "300");
    EXPECT_EQ(theZone.getDomainName(), kOrigin);
    // Checked with ASSERT because the lines below dereference records 0 and 1.
    ASSERT_EQ(theZone.recordCount(), 2u);
    // The second SOA is skipped; names are relative to the zone.
    EXPECT_EQ(describe(*theZone.getRecord(0, kAnyRecordType, 0)), "SOA [] [] [ns1|host|1|2|3|4|300] ; soa");
    EXPECT_EQ(describe(*theZone.getRecord(1, kAnyRecordType, 0)), "A [www] [] [1.2.3.4]");

    // A file without SOA: its records are read first, then the error names the end.
    std::istringstream theNoSOA("a A 1.2.3.4\nb A 1.2.3.5\n");
    qvMasterFileParser theSecond(&theNoSOA, "zone.db", kOrigin, true, false);
    qvRecordCollection theOther;
    qvErrorCode theCode = 0;
    // The failure comes after the records have been added, so the collection is left holding both
    // of them; a caller cannot take an exception from parse to mean an untouched zone.
    errorOf([&] { theSecond.parse(theOther, true); }, &theCode);
    EXPECT_EQ(theCode, 1831);
    EXPECT_EQ(theOther.recordCount(), 2u);
}

TEST(MasterFileParser, DataForms) {
    // The types differ in how words become fields. TXT and HINFO strings lose their quotes, CAA
    // keeps them. The key of DNSKEY and the signature of RRSIG are joined without blanks across
    // lines, AwEAAb, cdef and gh== giving AwEAAbcdefgh==, while the type list of NSEC and the
    // services of WKS stay one field with blanks. LOC gathers four words for each coordinate.
    // Relative names in the data are completed, so sip becomes sip.example.com. with its dot, and
    // the lone dot of NAPTR stays.
    EXPECT_EQ(readAll("t TXT \"v=spf1 -all\" \"second \\\"q\\\" part\" ; c\n"
                      "c CAA 0 issue \"ca.example.net\"\n"
                      "h HINFO \"PC\" \"Linux\"\n"
                      "s SRV 0 5 5060 sip\n"
                      "k DNSKEY 257 3 8 ( AwEAAb\n   cdef\n   gh== )\n"
                      "r RRSIG A 8 3 300 20300101000000 20200101000000 1234 example.com. ( abc\n def )\n"
                      "n NSEC next.example.com. A NS SOA RRSIG\n"
                      "w WKS 10.0.0.1 TCP ftp smtp\n"
                      "l LOC 52 22 23.000 N 4 53 32.000 E -2.00m 0.00m 10000m 10m\n"
                      "p NAPTR 100 10 \"u\" \"E2U+sip\" \"!^.*$!sip:x@example.com!\" .\n"),
              (Lines{"TXT [t.example.com.] [] [v=spf1 -all|second \"q\" part] ; c",
                     "CAA [c.example.com.] [] [0|issue|\"ca.example.net\"]", "HINFO [h.example.com.] [] [PC|Linux]",
                     "SRV [s.example.com.] [] [0|5|5060|sip.example.com.]",
                     "DNSKEY [k.example.com.] [] [257|3|8|AwEAAbcdefgh==]",
                     "RRSIG [r.example.com.] [] [A|8|3|300|20300101000000|20200101000000|1234|example.com.|abcdef]",
                     "NSEC [n.example.com.] [] [next.example.com.|A NS SOA RRSIG]",
                     "WKS [w.example.com.] [] [10.0.0.1|TCP|ftp smtp]",
                     "LOC [l.example.com.] [] [52 22 23.000 N|4 53 32.000 E|-2.00m|0.00m|10000m|10m]",
                     "NAPTR [p.example.com.] [] [100|10|u|E2U+sip|!^.*$!sip:x@example.com!|.]"}));
}

// The lexer cuts plain words and plain lines itself and leaves the rest to the general reader;
// these inputs sit on the edges between the two and must read as they always did.
TEST(MasterFileParser, LineEndsQuotesEscapesAndNulsInWords) {
    const Lines kTwo{"A [a.example.com.] [] [10.0.0.1]", "A [b.example.com.] [] [10.0.0.2]"};
    Options theEmpty;
    // With empty lines kept, a two-character line end that was counted as two lines would show up
    // as an extra EmptyLine entry in the first cases.
    theEmpty.keepEmptyLines = true;
    const struct {
        std::string text;
        Lines entries;
    } kCases[] = {
        {"a A 10.0.0.1\r\nb A 10.0.0.2\r\n", kTwo},
        {"a A 10.0.0.1\n\rb A 10.0.0.2\n\r", kTwo},
        {"a A 10.0.0.1\rb A 10.0.0.2", kTwo},
        {"a A 10.0.0.1\n\n \t \nb A 10.0.0.2\n\n",
         {kTwo[0], "EmptyLine [] [] [] disabled", "EmptyLine [] [] [] disabled", kTwo[1]}},
        {"a\\065b TXT x\\\"y \"q r\"s\n", {"TXT [a\\065b.example.com.] [] [x\"y|\"q r\"s]"}},
        {"w TXT a\"b c\"d e\\ f\n", {"TXT [w.example.com.] [] [a\"b c\"d|e\\ f]"}},
        {std::string("n TXT ab\0cd ef\n", 15), {"TXT [n.example.com.] [] [ab|ef]"}},
        {"p TXT (one\n two) ; c\n  IN A 10.0.0.3\n",
         {"TXT [p.example.com.] [] [one|two] ; c", "A [p.example.com.] [] [10.0.0.3]"}},
        // Quoted texts that close on their line, and those that go on as a word or hold escapes.
        {"q TXT \"a b\" \"c;d\" \"(e)\" \"\";x\n", {"TXT [q.example.com.] [] [a b|c;d|(e)|] ;x"}},
        {"q TXT \"a\"b \"a\"\"b\" \"c\"(\"d\"\n)\"e\"", {"TXT [q.example.com.] [] [\"a\"b|a\"\"b|c|d|e]"}},
        {std::string("q TXT \"a\0b\" \"c\\\"d\" \"e\\\\\" \"f\\\\\\\"g\\\"\" h\\\"i\n", 41),
         {"TXT [q.example.com.] [] [\"a|c\"d|e\\\\|f\\\\\"g\"|h\"i]"}},
    };
    for (const auto& theCase : kCases) EXPECT_EQ(readAll(theCase.text, theEmpty), theCase.entries) << theCase.text;
    // Lines counted by either reader count alike.
    EXPECT_EQ(errorOf([] { readAll("a A 10.0.0.1\n\n  \nb IN BOGUS x\n"); }),
              "Error in file \"zone.db\" line 4. Unknown resource record type \"BOGUS\".");
    EXPECT_EQ(errorOf([] { readAll("a A 10.0.0.1\nb TXT \"open\nc A 10.0.0.2\n"); }),
              "Error in file \"zone.db\" line 3. Expected \"\"\" got \"\" .");
}

TEST(MasterFileParser, CommentsAndDisabledRecords) {
    EXPECT_EQ(readAll("www A 10.0.0.1\n"
                      ";<!dis:old A 10.0.0.2>was retired\n"
                      "; <!dis:spaced A 10.0.0.3>\n"
                      ";IN A 10.0.0.4\n"
                      ";mail IN MX 10 mx\n"
                      "; this is prose about MX hosts\n"
                      ";a A not-an-address\n"),
              (Lines{"A [www.example.com.] [] [10.0.0.1]", "A [old.example.com.] [] [10.0.0.2] ;was retired disabled",
                     "Comment [] [] [] ; <!dis:spaced A 10.0.0.3>", "A [old.example.com.] [] [10.0.0.4] disabled",
                     "MX [mail.example.com.] [] [10|mx.example.com.] disabled",
                     "Comment [] [] [] ; this is prose about MX hosts", "Comment [] [] [] ;a A not-an-address"}));
    Options theOptions;
    // Dropping comments must not drop commented-out records, since those are entries of their own.
    theOptions.keepComments = false;
    EXPECT_EQ(readAll("; prose\n;x A 1.2.3.4\n", theOptions), (Lines{"A [x.example.com.] [] [1.2.3.4] disabled"}));

    // A comment inside the parentheses of a record comes first, disabled and flagged.
    EXPECT_EQ(readAll("www ( ; note\n  A 10.0.0.1 )\nftp TXT ( \"a\" ;y A 1.1.1.1\n  \"b\" )\n"),
              (Lines{"Comment [] [] [] ; note disabled flag", "A [www.example.com.] [] [10.0.0.1]",
                     "TXT [ftp.example.com.] [] [a|b]", "A [y.example.com.] [] [1.1.1.1] disabled flag"}));
    // A line that opens with "(" has no owner before it and inherits one.
    EXPECT_EQ(readAll("www A 10.0.0.1\n  ( A 10.0.0.2 )\n"),
              (Lines{"A [www.example.com.] [] [10.0.0.1]", "A [www.example.com.] [] [10.0.0.2]"}));
}

// Comments inside parentheses of every kind, read with every setting that decides what they make.
TEST(MasterFileParser, CommentsInsideParentheses) {
    // The last piece with a NUL needs its length, 17, to keep what follows the NUL. A ")" inside a
    // comment closes nothing, so the record for a runs on past "prose )", and the commented-out d
    // line never gets its closing parenthesis and stays a comment under all three settings. The
    // blank before IN means no owner, so that record takes a, the owner of the record still being
    // read.
    const std::string theText =
        std::string("a TXT ( \"x\" ; key\n \"y\" ;<!dis:b A 10.0.0.1>gone\n \"z\" ; IN A 10.0.0.2\n") +
        "  ;c A 10.0.0.3 ; nested\n ; prose )\n ;\n" + std::string(" ; with \0 nul\n )\n", 17) +
        ";d TXT ( \"x\" ; inner )\ne TXT ( ;f A 10.0.0.4\n \"w\" )\n";
    Options theNoComments;
    theNoComments.keepComments = false;
    Options theNoDisabled;
    theNoDisabled.parseDisabled = false;
    // A null pointer stands for the default options. Without comments the prose goes and the
    // disabled records stay; without disabled records the same lines come back as comments, with
    // marker and text as written. In the default case the seven inner comments follow record a in
    // the order of the text.
    const struct {
        const Options* options;
        Lines entries;
    } kCases[] = {
        {nullptr,
         {"TXT [a.example.com.] [] [x|y|z]", "Comment [] [] [] ; key disabled flag",
          "A [b.example.com.] [] [10.0.0.1] ;gone disabled flag", "A [a.example.com.] [] [10.0.0.2] disabled flag",
          "A [c.example.com.] [] [10.0.0.3] ; nested disabled flag", "Comment [] [] [] ; prose ) disabled flag",
          "Comment [] [] [] disabled flag", "Comment [] [] [] ; with  disabled flag",
          "Comment [] [] [] ;d TXT ( \"x\" ; inner )", "TXT [e.example.com.] [] [w]",
          "A [f.example.com.] [] [10.0.0.4] disabled flag"}},
        {&theNoComments,
         {"TXT [a.example.com.] [] [x|y|z]", "A [b.example.com.] [] [10.0.0.1] ;gone disabled flag",
          "A [a.example.com.] [] [10.0.0.2] disabled flag",
          "A [c.example.com.] [] [10.0.0.3] ; nested disabled flag", "TXT [e.example.com.] [] [w]"}},
        {&theNoDisabled,
         {"TXT [a.example.com.] [] [x|y|z]", "Comment [] [] [] ; key disabled flag",
          "Comment [] [] [] ;<!dis:b A 10.0.0.1>gone disabled flag",
          "Comment [] [] [] ; IN A 10.0.0.2 disabled flag", "Comment [] [] [] ;c A 10.0.0.3 ; nested disabled flag",
          "Comment [] [] [] ; prose ) disabled flag", "Comment [] [] [] disabled flag",
          "Comment [] [] [] ; with  disabled flag", "Comment [] [] [] ;d TXT ( \"x\" ; inner )",
          "TXT [e.example.com.] [] [w]", "Comment [] [] [] ;f A 10.0.0.4 disabled flag"}},
    };
    for (const auto& theCase : kCases)
        EXPECT_EQ(readAll(theText, theCase.options ? *theCase.options : Options()), theCase.entries);
}

TEST(MasterFileParser, EmptyLinesAndMultiLineDisabledRecords) {
    Options theOptions;
    theOptions.keepEmptyLines = true;
    // The three line ends after the first record give two empty lines, because the first of them
    // ends the record itself. The one at the end of the text gives none.
    EXPECT_EQ(readAll("\na A 1.2.3.4\n\n\n; c\n\nb A 1.2.3.5\n\n", theOptions),
              (Lines{"EmptyLine [] [] [] disabled", "A [a.example.com.] [] [1.2.3.4]", "EmptyLine [] [] [] disabled",
                     "EmptyLine [] [] [] disabled", "Comment [] [] [] ; c", "EmptyLine [] [] [] disabled",
                     "A [b.example.com.] [] [1.2.3.5]"}));

    std::istringstream theStream("@ SOA ns h 1 2 3 4 5\n;web IN TXT (\n;   IN A 10.0.0.7 )\nz A 1.1.1.1\n");
    qvMasterFileParser theParser(&theStream, "zone.db", kOrigin, true, false);
    qvRecordCollection theZone;
    theParser.parse(theZone, true);
    // The two commented lines make one entry, so the zone holds three: the SOA, the disabled web
    // and z.
    ASSERT_EQ(theZone.recordCount(), 3u);
    EXPECT_EQ(describe(*theZone.getRecord(1, kAnyRecordType, 0)), "A [web] [] [10.0.0.7] disabled");

    // Comments are read by one reused trial reader: a commented-out record read last must not
    // leave it taking the next comment's line end for an empty line after another.
    EXPECT_EQ(readAll("a TXT ( \"x\" ; key\n \"y\" )\n;b A 10.1.2.3\n; prose\nc TXT ( \"x\" ; key\n \"y\" )\n"
                      "; more prose\n;d A 10.1.2.4\n",
                      theOptions),
              (Lines{"TXT [a.example.com.] [] [x|y]", "Comment [] [] [] ; key disabled flag",
                     "A [b.example.com.] [] [10.1.2.3] disabled", "Comment [] [] [] ; prose",
                     "TXT [c.example.com.] [] [x|y]", "Comment [] [] [] ; key disabled flag",
                     "Comment [] [] [] ; more prose", "A [d.example.com.] [] [10.1.2.4] disabled"}));
}

TEST(MasterFileParser, Generate) {
    Options theExpand;
    // Turning directives off as entries is what makes the parser carry them out: $GENERATE is
    // expanded in place and, in the next test, $INCLUDE is followed.
    theExpand.keepDirectives = false;
    EXPECT_EQ(readAll("$GENERATE 1-3 host-$ A 10.0.0.$\nafter A 1.1.1.1\n", theExpand),
              (Lines{"A [host-1.example.com.] [] [10.0.0.1]", "A [host-2.example.com.] [] [10.0.0.2]",
                     "A [host-3.example.com.] [] [10.0.0.3]", "A [after.example.com.] [] [1.1.1.1]"}));
    EXPECT_EQ(readAll("$GENERATE 1-3 host-$ A 10.0.0.$ ; gen\n"),
              (Lines{"$GENERATE [] [] [$GENERATE|1-3|host-$.example.com.|A|10.0.0.$] ; gen"}));
    EXPECT_EQ(readAll("$GENERATE 1-6/2 h$ 60 IN CNAME t${10,3,x}\n"),
              (Lines{"$GENERATE [] [] [$GENERATE|1-6/2|h$.example.com.|60|CNAME|t${10,3,x}.example.com.]"}));
    // The range 1-6/2 gives 1, 3 and 5. In ${10,3,x} the offset 10 is added and the sum printed in
    // hexadecimal, filled with zeros to three places: 1 + 10 = 11 gives 00b, and 5 + 10 = 15 gives
    // 00f.
    EXPECT_EQ(readAll("$GENERATE 1-6/2 h$ 60 IN CNAME t${10,3,x}\n", theExpand),
              (Lines{"CNAME [h1.example.com.] [60] [t00b.example.com.]", "CNAME [h3.example.com.] [60] [t00d.example.com.]",
                     "CNAME [h5.example.com.] [60] [t00f.example.com.]"}));
    // For 8 the parts are 10 in octal, 8 - 10 = -2 and a literal dollar from $$, which makes
    // a10--2-$ with the hyphens of the template between them.
    EXPECT_EQ(readAll("$GENERATE 8-9 a${0,2,o}-${-10}-$$ PTR b${0,0,X}\n", theExpand),
              (Lines{"PTR [a10--2-$.example.com.] [] [b8.example.com.]", "PTR [a11--1-$.example.com.] [] [b9.example.com.]"}));
    // Stepping does not overflow at the top of the 32-bit range.
    EXPECT_EQ(readAll("$GENERATE 2147483646-2147483647 x$ A 1.2.3.4\n", theExpand).size(), 2u);

    struct Case {
        const char* text;
        qvErrorCode code;
    };
    // 1812 answers text that cannot be read as a directive, such as a step of 0, an unknown format
    // letter or an open "${". 1813 answers values that are refused: a range that runs backwards, a
    // negative start, 20000001 records or an MX line. With nothing after the range the error is
    // 1795.
    const Case theErrors[] = {
        {"$GENERATE 5-1 x$ A 1.2.3.$\n", 1813},   {"$GENERATE 1-3 x$ MX 10 m$\n", 1813},
        {"$GENERATE 0-20000000 x$ A 1.2.3.4\n", 1813}, {"$GENERATE 5 x$ A 1.2.3.$\n", 1812},
        {"$GENERATE 1-5/0 x$ A 1.2.3.$\n", 1812}, {"$GENERATE 1-5x x$ A 1.2.3.$\n", 1812},
        {"$GENERATE 1-5 x${1,2,q} A 1.2.3.4\n", 1812}, {"$GENERATE 1-5 x${1 A 1.2.3.4\n", 1812},
        {"$GENERATE 1-5 x$ CNAME a\\\n", 1812}, {"$GENERATE -1-5 x$ A 1.2.3.4\n", 1813},
        {"$GENERATE 1-5\n", 1795},
    };
    for (const auto& c : theErrors) {
        qvErrorCode theCode = 0;
        const std::string theText = errorOf([&] { readAll(c.text, theExpand); }, &theCode);
        EXPECT_EQ(theCode, c.code) << c.text << theText;
    }
    qvMasterFileParser theParser(nullptr, "t.db", kOrigin, true, false);
    EXPECT_EQ(theParser.expandGenerateTemplate("a\\$b$$", 7), "a$b$");
    EXPECT_EQ(errorOf([&] { theParser.expandGenerateTemplate("a\\", 1); }), "Error in file \"t.db\" line 0. Incorrect format.");
    // Directives are kept in this call, which shows that the range is checked even when nothing is
    // expanded.
    EXPECT_EQ(errorOf([&] { readAll("$GENERATE 5-1 x$ A 1.2.3.$\n"); }),
              "Error in file \"zone.db\" line 1. Invalid range.");
}

TEST(MasterFileParser, Includes) {
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("sub.db"), "$TTL 5\n@ SOA ns h 1 2 3 4 5\nin A 10.0.0.1\n");
    // Includes itself by name, for the check below that such a chain is stopped.
    qvtest::writeFile(theDir.file("self.db"), "x A 1.1.1.1\n$INCLUDE self.db\n");
    // As a control entry the directive is kept as written.
    EXPECT_EQ(readAll("$INCLUDE  \"sub.db\"   sub ; c\n"),
              (Lines{"$INCLUDE [] [] [$INCLUDE  \"sub.db\"   sub] ; c"}));

    Options theExpand;
    theExpand.keepDirectives = false;
    theExpand.working = theDir.str();
    // The included file's records follow in place, under its origin; its SOA stays inside, its
    // $TTL holds on behind it, as the name server reads it.
    EXPECT_EQ(readAll("a A 1.1.1.1\n$INCLUDE sub.db sub\nb A 2.2.2.2\n", theExpand),
              (Lines{"A [a.example.com.] [] [1.1.1.1]", "A [in.sub.example.com.] [5] [10.0.0.1]",
                     "A [b.example.com.] [5] [2.2.2.2]"}));
    // Inside a changed root a name can climb no higher than the root.
    Options theRooted = theExpand;
    theRooted.working = "/var/named";
    theRooted.root = theDir.str();
    // Two of the four steps up lead from /var/named to the root and the other two stay there, so
    // the file found is sub.db directly in the temporary directory. Without an origin in the
    // directive the current one holds, hence in.example.com. and not a name under sub.
    EXPECT_EQ(readAll("$INCLUDE ../../../../sub.db\n", theRooted), (Lines{"A [in.example.com.] [5] [10.0.0.1]"}));
    qvErrorCode theCode = 0;
    // The position in the message is that of the directive in the including file; the missing file
    // is named separately.
    const std::string theText = errorOf([&] { readAll("$INCLUDE missing.db\n", theExpand); }, &theCode);
    EXPECT_EQ(theCode, 1538);
    EXPECT_EQ(theText, "Error in file \"zone.db\" line 1. Unable to open include file \"missing.db\".");
    // A file that includes itself must end in an error instead of recursing without end. theCode
    // still holds 1538 from the call before, so 1812 can only come from this one.
    errorOf([&] { readAll("$INCLUDE self.db\n", theExpand); }, &theCode);
    EXPECT_EQ(theCode, 1812);

    std::istringstream theStream("$INCLUDE sub.db\n");
    // The last constructor argument is true here and false in the other parsers of these tests;
    // with it the $INCLUDE line raises 1828.
    qvMasterFileParser theRefusing(&theStream, "zone.db", kOrigin, true, true);
    qvResourceRecord theRecord;
    errorOf([&] { theRefusing.readRecord(theRecord); }, &theCode);
    EXPECT_EQ(theCode, 1828);
}

}  // namespace
