// A zone read the way the DNS delegate loads it and written back by the collection's writer must
// hold, for the name server, the very records of the original: named-checkzone -D of the two
// files, both read at the zone's origin, must be the same.

#include "dns/qvRecordCollection.h"
#include "parser/qvMasterFileParser.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kZone = "example.test";
const std::string kSOA = "@ 7200 IN SOA ns1 hostmaster 1 3600 600 86400 300\n NS ns1\nns1 A 192.0.2.1\n";

struct Case {
    const char* what;
    // The zone file first, then the files it includes.
    std::vector<std::pair<std::string, std::string>> files;
    // $INCLUDE and $GENERATE carried out, as with the preference "ExpandControlStatements".
    bool expand;
    // Signed with dnssec-signzone before it is read.
    bool sign = false;
};

std::string canonical(const std::string& inDirectory, const std::string& inFile) {
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand(
        "cd '" + inDirectory + "' && named-checkzone -q -D -o - " + kZone + " '" + inFile + "' 2>&1", &theStatus);
    EXPECT_EQ(theStatus, 0) << inFile << ":\n" << theOutput << qvtest::readFileOrEmpty(inDirectory + "/" + inFile);
    return theOutput;
}

void sign(const qvtest::TempDir& inDir) {
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand(
        "cd '" + inDir.str() + "' && dnssec-keygen -q -K . -a ECDSAP256SHA256 -f KSK " + kZone +
            " >/dev/null && dnssec-signzone -q -K . -S -z -o " + kZone + " -f zone.db unsigned.db 2>&1",
        &theStatus);
    ASSERT_EQ(theStatus, 0) << theOutput;
}

void checkWriteBack(const Case& inCase) {
    SCOPED_TRACE(inCase.what);
    qvtest::TempDir theDir;
    for (const auto& [theName, theText] : inCase.files) qvtest::writeFile(theDir.file(theName), theText);
    std::string theZoneFile = inCase.files.front().first;
    if (inCase.sign) {
        ASSERT_EQ(theZoneFile, "unsigned.db");
        sign(theDir);
        theZoneFile = "zone.db";
    }
    const std::string theExpected = canonical(theDir.str(), theZoneFile);

    std::ifstream theStream(theDir.file(theZoneFile), std::ios::binary);
    qvMasterFileParser theParser(&theStream, theDir.file(theZoneFile), kZone + ".", false, false);
    theParser.itsKeepDirectives = !inCase.expand;
    theParser.itsKeepEmptyLines = true;
    theParser.setWorkingDirectory(theDir.str());
    qvRecordCollection theZone;
    theZone.setDomainName(kZone + ".", false);
    theParser.parse(theZone, true);

    // Beside the original, so that a kept $INCLUDE finds its file.
    const std::string theWritten = theDir.file("written.db");
    {
        std::ofstream theOut(theWritten);
        theZone.writeZoneFile(theOut, true);
        ASSERT_TRUE(theOut.good());
    }
    EXPECT_EQ(canonical(theDir.str(), "written.db"), theExpected) << qvtest::readFile(theWritten);
}

TEST(ZoneWriteBack, TheNameServerReadsTheOriginalRecords) {
    const std::string theSub = "x A 192.0.2.10\n@ MX 10 x\n$ORIGIN foo\ny CNAME x\n@ A 192.0.2.11\n";
    const std::string theAfterOrigin = "$ORIGIN b\nw A 192.0.2.20\n$INCLUDE sub.db\n$INCLUDE sub.db a\n"
                                       "$ORIGIN c.example.test.\n$INCLUDE sub.db d.example.test.\n$INCLUDE sub.db @\n";
    const std::string theNoTTL = "$GENERATE 1-2 g$ A 192.0.2.$\nh 99 A 192.0.2.7\n$GENERATE 3-4 g$ 77 A 192.0.2.$\n"
                                 "i A 192.0.2.8\n";
    const std::vector<Case> kCases = {
        // The NSEC of the last name points back at the apex, which the collection holds empty.
        {"a signed zone's NSEC chain",
         {{"unsigned.db", "$TTL 3600\n" + kSOA + "www A 192.0.2.2\nz TXT \"last\"\n"}},
         false,
         true},
        {"$INCLUDE with an origin, carried out",
         {{"zone.db", "$TTL 3600\n" + kSOA + "$INCLUDE sub.db a\nafter A 192.0.2.3\n"}, {"sub.db", theSub}},
         true},
        {"$INCLUDE after $ORIGIN, kept", {{"zone.db", "$TTL 3600\n" + kSOA + theAfterOrigin}, {"sub.db", theSub}}, false},
        {"$INCLUDE after $ORIGIN, carried out",
         {{"zone.db", "$TTL 3600\n" + kSOA + theAfterOrigin}, {"sub.db", theSub}},
         true},
        // Without $TTL a record takes the TTL last stated, also by a $GENERATE or an included file.
        {"no $TTL, kept", {{"zone.db", kSOA + "a 1 A 192.0.2.2\nb A 192.0.2.3\n" + theNoTTL}}, false},
        {"no $TTL, carried out",
         {{"zone.db", kSOA + "a 1 A 192.0.2.2\nb A 192.0.2.3\n$INCLUDE inc.db\nc A 192.0.2.4\n" + theNoTTL +
                          "$TTL 500\nj A 192.0.2.9\nk 5 A 192.0.2.10\nl A 192.0.2.11\n"},
          {"inc.db", "x A 192.0.2.100\ny 42 A 192.0.2.101\n"}},
         true},
        // A record stated before the SOA gives the SOA its TTL.
        {"no $TTL, a TTL before the SOA",
         {{"zone.db", "ns1 3 A 192.0.2.1\n@ IN SOA ns1 hostmaster 1 3600 600 86400 300\n NS ns1\nb A 192.0.2.3\n"}},
         false},
        // An SOA without TTL makes its minimum the default, as a $TTL would.
        {"no $TTL, the SOA minimum", {{"zone.db", "@ SOA ns1 h 1 2 3 4 300\n NS ns1\nns1 A 192.0.2.1\na 1 A 192.0.2.2\nb A 192.0.2.3\n"}},
         false},
        // An included file's $TTL holds on behind the $INCLUDE.
        {"$TTL of an included file",
         {{"zone.db", "$TTL 3600\n" + kSOA + "$INCLUDE inc.db\nb A 192.0.2.2\n"}, {"inc.db", "$TTL 5\nin A 10.0.0.1\n"}},
         true},
        {"service bindings after $ORIGIN",
         {{"zone.db", "$TTL 3600\n" + kSOA +
                          "$ORIGIN sub.example.test.\ns SVCB 1 target alpn=h2\nh HTTPS 1 . alpn=h2\n"
                          "t SVCB 0 other.example.net.\nr HTTPS 2 @ port=8443\n$ORIGIN example.test.\n"
                          "s2 SVCB 1 target alpn=h2\n"}},
         false},
        {"character strings in the generic form",
         {{"zone.db", "$TTL 3600\n" + kSOA +
                          "t TXT \\# 6 0568656C6C6F\nt2 TXT \\# 9 ( 0361225C\n 00 03093B7F )\n"
                          "spf SPF \\# 4 03763D31\nhi HINFO \\# 6 02504302 4F53\ngen A \\# 4 C0000201\n"
                          "q TXT \"\\#\" \"6\"\n"}},
         false},
        // The length and the hexadecimal are no names, whatever origin is in force.
        {"generic data of types with names after $ORIGIN",
         {{"zone.db", "$TTL 3600\n" + kSOA +
                          "$ORIGIN sub.example.test.\nm MX \\# 7 000a036d787800\nc CNAME \\# 5 036d787800\n"
                          "n NS \\# 5 036D787800\np PTR \\# ( 5 036d78\n 7800 )\ns SRV \\# 11 0000000500500378797a00\n"
                          "r RP \\# 2 0000\nx NSEC \\# 8 0378787800 000140\n"
                          "l LOC \\# 16 00121613 8B0D2C8C 7F7F8E6C 00989680 ; where it stands\n"
                          "$ORIGIN example.test.\nm2 MX \\# 7 000a036d787800\n"}},
         false},
        // An NSEC next name is signed as written: no name in record data changes its case.
        {"the case of names in record data",
         {{"zone.db", "$TTL 3600\n" + kSOA +
                          "printer NSEC terms.Example.test. A NSEC\nm MX 10 Mail.EXAMPLE.test.\n"
                          "c CNAME Www.example.TEST.\nr RP Admin.Example.test. Info.example.test.\n"
                          "s SRV 0 5 80 Host.Example.Test.\n"}},
         false},
        {"a TAB inside a string", {{"zone.db", "$TTL 3600\n" + kSOA + "t TXT \"a\\\tb\" \"c\\\\\"\n"}}, false},
    };
    for (const Case& theCase : kCases) checkWriteBack(theCase);
}

}  // namespace
