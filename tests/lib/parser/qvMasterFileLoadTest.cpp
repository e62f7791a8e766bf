// Whole-file loading: a zone of the benchmark's shape survives load, write and load again record
// for record, errors keep their line numbers where a record or line lies across the edge of
// a block of the reader, and a read split into segments on worker threads gives what a read in
// one piece gives.

#include "dns/qvRecordCollection.h"
#include "foundation/qvException.h"
#include "parser/qvMasterFileParser.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The reader takes its input in blocks of this size.
constexpr std::size_t kBlock = 1 << 16;

std::vector<std::string> entriesOf(const qvRecordCollection& inZone) {
    std::vector<std::string> theEntries;
    for (std::uint32_t i = 0; i < inZone.recordCount(); ++i) {
        const qvResourceRecord* r = inZone.getRecord(i, kAnyRecordType, 0);
        // A comment met inside a multi-line record is read as a disabled entry and written as a
        // comment line of its own; only records carry their enabled state through a file.
        const char* theState = !isRecord(r->type()) ? "" : r->isEnabled() ? "on" : "off";
        theEntries.push_back(std::to_string(r->type()) + " [" + r->name() + "] [" + r->ttl() + "] [" + r->data() +
                             "] [" + r->comment() + "] " + theState);
    }
    return theEntries;
}

void load(const std::string& inPath, qvRecordCollection& ioZone) {
    std::ifstream theStream(inPath, std::ios::binary);
    qvMasterFileParser theParser(&theStream, inPath, "bench.test.", false, false);
    theParser.parse(ioZone, true);
}

TEST(MasterFileLoad, GeneratedZoneRoundTrip) {
    qvtest::TempDir theDir;
    const std::string theFirst = theDir.file("zone.db");
    const std::string theSecond = theDir.file("again.db");
    const std::string theCommand =
        std::string("/usr/bin/python3 ") + QV_SOURCE_DIR + "/bench/lib/parser/make_zone.py " + theFirst + " 3000";
    ASSERT_EQ(std::system(theCommand.c_str()), 0);

    qvRecordCollection theZone;
    load(theFirst, theZone);
    // Every line of the shape is met: multi-line TXT and SRV, CAA, comments and disabled records.
    bool theMultiString = false, theCAA = false, theDisabled = false, theComment = false, theSRV = false;
    for (std::uint32_t i = 0; i < theZone.recordCount(); ++i) {
        const qvResourceRecord* r = theZone.getRecord(i, kAnyRecordType, 0);
        theMultiString |= r->type() == kTXTRecord && r->data().find("\tthree") != std::string::npos;
        theCAA |= r->type() == kCAARecord;
        theSRV |= r->type() == kSRVRecord && r->comment().find("multi-line") != std::string::npos;
        theDisabled |= isRecord(r->type()) && !r->isEnabled();
        theComment |= r->type() == kUnknownRecord && !r->comment().empty();
    }
    EXPECT_TRUE(theMultiString && theCAA && theDisabled && theComment && theSRV)
        << theMultiString << theCAA << theDisabled << theComment << theSRV;
    EXPECT_GT(theZone.recordCount(), 2900u);

    {
        std::ofstream theOut(theSecond);
        theZone.writeZoneFile(theOut, true);
        ASSERT_TRUE(theOut.good());
    }
    qvRecordCollection theAgain;
    load(theSecond, theAgain);
    EXPECT_EQ(theAgain.getDefaultTTLRecord().data(), theZone.getDefaultTTLRecord().data());
    const auto theExpected = entriesOf(theZone);
    const auto theRead = entriesOf(theAgain);
    ASSERT_EQ(theRead.size(), theExpected.size());
    for (std::size_t i = 0; i < theRead.size(); ++i) EXPECT_EQ(theRead[i], theExpected[i]) << "entry " << i;
}

std::string errorOf(const std::string& inText) {
    std::istringstream theStream(inText);
    qvMasterFileParser theParser(&theStream, "zone.db", "bench.test.", false, false);
    qvRecordCollection theZone;
    try {
        theParser.parse(theZone, false);
    } catch (const qvException& e) {
        return e.what();
    }
    return "no error";
}

// Filler lines up to inOffset bytes (each "fNNNNNN A 10.0.0.1\n" is 20 bytes), with the count of
// lines written.
std::string fillTo(std::size_t inOffset, std::uint32_t& outLines) {
    std::string theText;
    outLines = 0;
    while (theText.size() + 40 <= inOffset) {
        char theLine[32];
        std::snprintf(theLine, sizeof(theLine), "f%06u A 10.0.0.1\n", outLines);
        theText += theLine;
        ++outLines;
    }
    // One line that makes the rest up exactly.
    const std::size_t theRest = inOffset - theText.size();
    std::string theLast = "pad A 10.0.0.2 ;";
    theLast.append(theRest - theLast.size() - 1, 'x');
    theText += theLast + '\n';
    ++outLines;
    return theText;
}

TEST(MasterFileLoad, ErrorLinesAtBlockBoundaries) {
    struct Case {
        // Where the broken record's line starts, relative to the end of a block.
        long shift;
        // The record; its error is reported on the line of the offending token.
        const char* record;
        // Lines from the record's first line to the reported line.
        std::uint32_t lineOffset;
        const char* message;
    };
    const Case theCases[] = {
        {-5, "bad IN BOGUS 1.2.3.4\n", 0, "Unknown resource record type \"BOGUS\"."},
        {-1, "bad IN BOGUS 1.2.3.4\n", 0, "Unknown resource record type \"BOGUS\"."},
        {0, "bad IN BOGUS 1.2.3.4\n", 0, "Unknown resource record type \"BOGUS\"."},
        {1, "bad 1x A 1.2.3.4\n", 0, "Incorrect TTL format."},
        {-3, "bad TXT ( \"a\"\n \"b\" ) )\n", 1, "Unexpected token \")\"."},
        {-12, "bad SOA ( ns host\n 1 2 3\n x 5 )\n", 2, "Expected value."},
        {-2, "ok A 1.2.3.4\r\nbad IN BOGUS x\r\n", 1, "Unknown resource record type \"BOGUS\"."},
        // A line that ends after its owner is reported once the next line has been read.
        {-1, "bad\n", 1, "Unexpected token \"<eol>\"."},
    };
    for (const auto& c : theCases) {
        // The record at the end of the first block and of the third one.
        for (const long theBlocks : {1L, 3L}) {
            std::uint32_t theLines = 0;
            std::string theText =
                fillTo(static_cast<std::size_t>(theBlocks * static_cast<long>(kBlock) + c.shift), theLines);
            theText += c.record;
            theText += "after A 10.0.0.3\n";
            EXPECT_EQ(errorOf(theText), "Error in file \"zone.db\" line " +
                                            std::to_string(theLines + 1 + c.lineOffset) + ". " + c.message)
                << theBlocks << " " << c.shift << " " << c.record;
        }
    }
}

// What a whole-file read leaves: the entries, the collection's domain and default TTL, the
// parser's state and line, and the error if there was one.
struct WholeRead {
    std::vector<std::string> itsEntries;
    std::string itsSummary;
    std::uint32_t itsFromWorkers = 0;
};

WholeRead readWhole(const std::string& inText, std::size_t inSegmentBytes, bool inKeepDirectives,
                    const std::string& inDomain) {
    std::istringstream theStream(inText);
    qvMasterFileParser theParser(&theStream, "zone.db", "seg.test.", false, false);
    theParser.itsKeepEmptyLines = true;
    theParser.itsKeepDirectives = inKeepDirectives;
    theParser.itsSegmentBytes = inSegmentBytes;
    theParser.itsSegmentWorkers = 3;
    qvRecordCollection theZone;
    if (!inDomain.empty()) theZone.setDomainName(inDomain, false);
    WholeRead theRead;
    std::string theError = "none";
    try {
        theParser.parse(theZone, true);
    } catch (const std::exception& e) {
        theError = e.what();
    }
    theRead.itsEntries = entriesOf(theZone);
    theRead.itsSummary = "error [" + theError + "] domain [" + theZone.getDomainName() + "] ttl [" +
                         theZone.getDefaultTTLRecord().data() + "] origin [" + theParser.itsOrigin + "] default [" +
                         theParser.defaultTTL() + "] current [" + theParser.itsCurrentTTL + "] owner [" +
                         theParser.itsLastOwner + "] soa [" + theParser.itsSOAMinimum + "] line " +
                         std::to_string(theParser.getLineNumber());
    theRead.itsFromWorkers = theParser.segmentsFromWorkers();
    return theRead;
}

// A zone of the benchmark's generator: inCount entries of the shape.
std::string generatedZone(const qvtest::TempDir& inDir, int inCount, const std::string& inShape) {
    const std::string thePath = inDir.file(inShape + ".db");
    const std::string theCommand = std::string("/usr/bin/python3 ") + QV_SOURCE_DIR +
                                   "/bench/lib/parser/make_zone.py " + thePath + " " + std::to_string(inCount) + " " +
                                   inShape;
    if (std::system(theCommand.c_str()) != 0) return std::string();
    std::ifstream theFile(thePath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(theFile)), std::istreambuf_iterator<char>());
}

// The first entry where two reads differ, or "" when they hold the same entries.
std::string firstDifference(const std::vector<std::string>& inRead, const std::vector<std::string>& inExpected) {
    for (std::size_t i = 0; i < std::max(inRead.size(), inExpected.size()); ++i) {
        const std::string theRead = i < inRead.size() ? inRead[i] : "(none)";
        const std::string theExpected = i < inExpected.size() ? inExpected[i] : "(none)";
        if (theRead != theExpected) return "entry " + std::to_string(i) + ": " + theRead + " where " + theExpected;
    }
    return std::string();
}

TEST(MasterFileLoad, SegmentedReadsMatchReadsInOnePiece) {
    qvtest::TempDir theDir;
    const std::string theShape = generatedZone(theDir, 2000, "mixed");
    const std::string theDirectiveShape = generatedZone(theDir, 2000, "directives");
    const std::string theLongTxtShape = generatedZone(theDir, 130, "longtxt");
    ASSERT_FALSE(theShape.empty() || theDirectiveShape.empty() || theLongTxtShape.empty());

    // Lines that carry state to the next, lines that run on over several, and lines whose end
    // looks like a segment's without being one, met again and again between plain lines.
    const std::string theIncluded = theDir.file("included.db");
    {
        std::ofstream theOut(theIncluded);
        theOut << "$TTL 77\nin1 A 10.3.0.1\n  TXT \"in\"\nin2 CNAME in1\n";
    }
    std::string theMixed = "$TTL 1h\n$ORIGIN seg.test.\n@ IN SOA ns1 host ( 1 2 3 4\n5 ) ; soa\n  IN NS ns1\n";
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        for (int k = 0; k < 12; ++k) theMixed += "p" + n + "-" + std::to_string(k) + " A 10.2." + n + ".1\n";
        theMixed += "\n   \na" + n + " A 10.0.0.2\n  300 A 10.0.0.3 ; inherits a\n";
        theMixed += "mx" + n + " IN MX (\n10\nmail )\nmail" + n + " A 10.0.0.4\n";
        theMixed += "t" + n + " TXT \"runs\non\" \"x\"\nt2 TXT \"a\\\"b\"\n";
        theMixed += "; a comment\n;c" + n + " A 10.9.9.9\n; d TXT (\n;   \"one\" )\n";
        theMixed += "e" + n + " [AGE:3600] A 10.0.0.5\n@ A 10.0.0.6\nf TXT a\\\\\ng A 10.0.0.8\n";
        theMixed +=
            "$TTL " + std::to_string(300 + i) + "\nh A 10.0.0.9\n$ORIGIN sub" + n + ".seg.test.\ni A 10.0.0.10\n";
        theMixed += "j CNAME i\n$GENERATE 1-6 gen$ A 10.1.0.$\nk A 10.0.0.11\ndup A 10.0.0.12\ndup A 10.0.0.12\n";
        theMixed +=
            "q" + n + " A 10.0.0.15\n$INCLUDE " + theIncluded + " inc" + n + ".seg.test.\nr" + n + " A 10.0.0.16\n";
    }
    theMixed += "other IN SOA ns2 host 9 9 9 9 9\nl A 10.0.0.13\nlast A 10.0.0.14";
    const std::size_t theMiddle = theMixed.find("\np2-5") + 1;
    const std::string theReturns = theMixed.substr(0, theMiddle) + "\r\nm A 10.0.0.15\r\nn A 10.0.0.16\r\n";
    std::string theWindows;
    for (const char c : theMixed) theWindows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string theLoneReturns =
        theMixed.substr(0, theMiddle) + "m A 10.0.0.15\rn A 10.0.0.16\n\ro A 10.0.0.17\n" + theMixed.substr(theMiddle);
    // TTL changes every few lines: nearly every segment ends in another state than it began.
    std::string theChanges = theMixed.substr(0, theMiddle);
    for (int i = 0; i < 600; ++i)
        theChanges += "$TTL " + std::to_string(100 + i) + "\nc" + std::to_string(i) + " A 10.4.0.1\nd" +
                      std::to_string(i) + " A 10.4.0.2\n";
    // More than a segment may take without a line that names its owner.
    std::string theIndented = theMixed.substr(0, theMiddle);
    for (int i = 0; i < 75000; ++i) theIndented += "  IN A 10.5.0.1\n";
    theIndented += "z A 10.5.0.2\n";
    // An owner "@" of an entry without a type leaves the owner of the lines behind it as it was.
    std::string theApex = theMixed.substr(0, theMiddle);
    for (int i = 0; i < 300; ++i)
        theApex += "u" + std::to_string(i) + " A 10.6.0.1\n@ N/A\n  A 10.6.0.3\nv A 10.6.0.2\n";
    // Directives that a segment's start is guessed from, and lines that only look like them:
    // relative origins that chain, $TTL lines that keep the first TTL until one changes it, a
    // quoted text that runs on over lines beginning with "$", and the apex entry above.
    std::string theDirectives = theMixed.substr(0, theMiddle);
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        theDirectives += "u" + n + " A 10.6.0.1\nv" + n + " A 10.6.0.2\n";
        switch (i % 6) {
            case 0: theDirectives += "$ORIGIN seg.test.\n$ORIGIN r" + n + "\n"; break;
            case 1: theDirectives += "  $ORIGIN  r" + n + " ; relative\n"; break;
            case 2: theDirectives += i == 200 ? "$ttl 2h ; longer\n" : "$TTL 1h\n"; break;
            case 3: theDirectives += "w" + n + " TXT \"runs\n$ORIGIN evil.\n$TTL 9\n\" \"x\"\n"; break;
            case 4: theDirectives += "@ N/A\n  A 10.6.0.3\n"; break;
            default: theDirectives += "$TTL 1h\n$ORIGIN o" + n + ".seg.test.\n"; break;
        }
    }
    // Without $TTL every record that states no TTL takes the one stated last, until a $TTL.
    std::string theNoTTL = "$ORIGIN seg.test.\n@ 600 IN SOA ns1 host 1 2 3 4 5\n  IN NS ns1\n";
    for (int i = 0; i < 1200; ++i) {
        const std::string n = std::to_string(i);
        if (i == 800) theNoTTL += "$TTL 900\n";
        theNoTTL += "x" + n + " A 10.7.0.1\n";
        if (i % 7 == 0) theNoTTL += "y" + n + " " + std::to_string(10 + i) + " A 10.7.0.2\n  A 10.7.0.3\n";
    }
    struct Case {
        const char* itsName;
        std::string itsText;
        bool itsKeepDirectives;
        const char* itsDomain;
    };
    const Case theCases[] = {
        {"generated", theShape, true, ""},
        {"generated, qualified by the domain", theShape, true, "bench.test."},
        {"generated with directives every four entries", theDirectiveShape, true, ""},
        {"generated long TXT records", theLongTxtShape, true, "bench.test."},
        {"mixed", theMixed, true, ""},
        {"mixed, directives carried out", theMixed, false, "seg.test."},
        {"carriage returns", theReturns, true, ""},
        {"CR LF line ends", theWindows, true, ""},
        {"lone CR and LF CR line ends", theLoneReturns, true, ""},
        {"state changed in every segment", theChanges, true, ""},
        {"no owner lines for long", theIndented, true, ""},
        {"apex entries without a type", theApex, true, ""},
        {"directives and lines like them", theDirectives, true, ""},
        {"directives and lines like them, qualified by the domain", theDirectives, false, "seg.test."},
        {"error in a directive", theDirectives.substr(0, theDirectives.size() / 2) + "$TTL 1x\n" +
                                     theDirectives.substr(theDirectives.size() / 2), true, ""},
        {"no $TTL", theNoTTL, true, ""},
        {"no SOA", "a A 10.0.0.1\nb A 10.0.0.2\nc A 10.0.0.3\nd A 10.0.0.4\n", true, ""},
        {"error in the middle", theMixed.substr(0, theMiddle) + "bad IN BOGUS 1\n" + theMixed.substr(theMiddle), true,
         ""},
        {"error on the last line", theMixed + "\nbad 1x A 10.0.0.1\n", true, ""},
        {"open parenthesis at the end", theMixed + "\nz TXT ( \"a\"\nq\n", true, ""},
        {"open quote at the end", theMixed + "\nz TXT \"a\nq\n", true, ""},
    };
    std::uint32_t theSplitReads = 0;
    for (const Case& c : theCases) {
        const WholeRead theWhole = readWhole(c.itsText, 0, c.itsKeepDirectives, c.itsDomain);
        ASSERT_GT(theWhole.itsEntries.size(), 3u) << c.itsName << " " << theWhole.itsSummary;
        for (const std::size_t theBytes : {1, 2, 3, 5, 7, 11, 16, 25, 40, 64, 100, 160, 250, 400, 1000}) {
            const WholeRead theSplit = readWhole(c.itsText, theBytes, c.itsKeepDirectives, c.itsDomain);
            EXPECT_EQ(theSplit.itsSummary, theWhole.itsSummary) << c.itsName << ", segments of " << theBytes;
            EXPECT_EQ(firstDifference(theSplit.itsEntries, theWhole.itsEntries), "")
                << c.itsName << ", segments of " << theBytes;
            theSplitReads += theSplit.itsFromWorkers > 0 ? 1 : 0;
        }
    }
    // Most of these reads were split; a read that never splits would prove nothing.
    EXPECT_GT(theSplitReads, 200u);
}

// At the parser's own segment size every shape of zone is read on the workers, small zones and
// zones that change their origin and TTL every few lines among them, and gives what a read in
// one piece gives.
TEST(MasterFileLoad, EveryShapeIsReadInSegments) {
    qvtest::TempDir theDir;
    const struct {
        const char* itsShape;
        int itsCount;
    } theShapes[] = {{"mixed", 12000}, {"directives", 12000}, {"longtxt", 180}};
    for (const auto& theShape : theShapes) {
        const std::string theText = generatedZone(theDir, theShape.itsCount, theShape.itsShape);
        ASSERT_GT(theText.size(), 300000u) << theShape.itsShape;
        const WholeRead theWhole = readWhole(theText, 0, true, "");
        const WholeRead theSplit = readWhole(theText, qvMasterFileParser::kSegmentBytes, true, "");
        EXPECT_EQ(theSplit.itsSummary, theWhole.itsSummary) << theShape.itsShape;
        EXPECT_EQ(firstDifference(theSplit.itsEntries, theWhole.itsEntries), "") << theShape.itsShape;
        EXPECT_GE(theSplit.itsFromWorkers, 4u) << theShape.itsShape;
    }
}

}  // namespace
