/*
 * Checks how $INCLUDE files are gathered for a set of zones. The tests write small files under a
 * temporary root, register zones through addZone, and then read two maps on the parser: one leads
 * from a file to the files it includes, the other from an included file to the zones that reach
 * it. One parser serves a whole test, so later addZone calls build on what earlier ones left.
 */
#include "foundation/qvException.h"
#include "parser/qvMasterFileIncludeParser.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// An unregistered path gives an empty list; find looks it up without throwing, as at() would.
std::vector<std::string> zonesOf(const qvMasterFileIncludeParser& inParser, const std::string& inPath) {
    std::vector<std::string> theZones;
    const auto it = inParser.itsZonesByInclude.find(inPath);
    if (it == inParser.itsZonesByInclude.end()) return theZones;
    for (const qvZoneID& theZone : it->second) theZones.push_back(theZone.name());
    return theZones;
}

class IncludeParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(itsDir.path() / "var/named/inc");
        // The working directory is given as seen from inside this root, so inc/one.db resolves to
        // itsDir plus /var/named/inc/one.db, the key that path() builds.
        itsParser.setRootDirectory(itsDir.str());
        itsParser.setWorkingDirectory("/var/named");
    }
    void write(const std::string& inName, const std::string& inText) {
        qvtest::writeFile(itsDir.file("var/named/" + inName), inText);
    }
    std::string path(const std::string& inName) const { return itsDir.str() + "/var/named/" + inName; }

    qvtest::TempDir itsDir;
    qvMasterFileIncludeParser itsParser;
};

TEST_F(IncludeParserTest, SharedFilesAreScannedOnce) {
    // Lower case, leading blanks, quotes and a trailing origin all have to be accepted for a.db to
    // yield its two includes.
    write("a.db", "$include inc/one.db\n  $INCLUDE \"inc/two.db\" origin.\n");
    // The absolute /var/named/inc/two.db has to give the same key as the relative name in a.db, or
    // two.db would not list both zones.
    write("b.db", "@ SOA ns h 1 2 3 4 5\n$Include /var/named/inc/two.db\nwww A 1.2.3.4 ; $INCLUDE inc/no.db\n");
    write("inc/one.db", "$INCLUDE inc/three.db\n");
    write("inc/two.db", "$INCLUDE inc/three.db\n");
    write("inc/three.db", "x A 1.2.3.4\n");
    itsParser.addZone(qvZoneID("", "a.test."), "a.db");
    itsParser.addZone(qvZoneID("", "b.test."), "b.db");
    EXPECT_EQ(itsParser.itsIncludeMap.size(), 5u);
    EXPECT_EQ(itsParser.itsIncludeMap.at(path("a.db")).size(), 2u);
    EXPECT_EQ(zonesOf(itsParser, path("inc/one.db")), (std::vector<std::string>{"a.test."}));
    EXPECT_EQ(zonesOf(itsParser, path("inc/two.db")), (std::vector<std::string>{"a.test.", "b.test."}));
    EXPECT_EQ(zonesOf(itsParser, path("inc/three.db")), (std::vector<std::string>{"a.test.", "b.test."}));
    // A zone's own file is not an include; a $INCLUDE after the first word is not one either.
    EXPECT_TRUE(zonesOf(itsParser, path("a.db")).empty());
    EXPECT_EQ(itsParser.itsZonesByInclude.count(path("inc/no.db")), 0u);
}

TEST_F(IncludeParserTest, CyclesAndPaths) {
    write("c.db", "$INCLUDE inc/x.db\n");
    write("inc/x.db", "$INCLUDE inc/y.db\n");
    // From /var/named two steps up reach the root and the other three change nothing, so this
    // names inc/x.db and closes the cycle.
    write("inc/y.db", "$INCLUDE ../../../../../var/named/inc/x.db\n");
    itsParser.addZone(qvZoneID("", "c.test."), "c.db");
    // The ".." climb stops at the root, the cycle at the files already registered.
    EXPECT_EQ(itsParser.itsIncludeMap.at(path("inc/y.db")), (std::set<std::string>{path("inc/x.db")}));
    EXPECT_EQ(zonesOf(itsParser, path("inc/x.db")), (std::vector<std::string>{"c.test."}));
    EXPECT_EQ(zonesOf(itsParser, path("inc/y.db")), (std::vector<std::string>{"c.test."}));

    write("d.db", "$INCLUDE inc/p.db\n");
    write("inc/p.db", "$INCLUDE inc/q.db\n");
    write("inc/q.db", "$INCLUDE inc/p.db\n");
    itsParser.addZone(qvZoneID("", "d.test."), "d.db");
    EXPECT_EQ(zonesOf(itsParser, path("inc/p.db")), (std::vector<std::string>{"d.test."}));
    EXPECT_EQ(zonesOf(itsParser, path("inc/q.db")), (std::vector<std::string>{"d.test."}));
}

TEST_F(IncludeParserTest, Errors) {
    write("e.db", "$INCLUDE inc/missing.db\n");
    try {
        itsParser.addZone(qvZoneID("", "e.test."), "e.db");
        FAIL() << "no error";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 1538);
        EXPECT_NE(std::string(e.what()).find("Unable to open include file \"" + path("inc/missing.db") + "\""),
                  std::string::npos)
            << e.what();
    }
    // What was gathered before the error stays; the zone was not registered.
    EXPECT_EQ(itsParser.itsIncludeMap.count(path("e.db")), 1u);
    EXPECT_TRUE(itsParser.itsZonesByInclude.empty());

    // The paths inc/F.db, inc/f.db and INC/F.db differ only in letter case; on a case-sensitive
    // file system they are three files, and following the chain is expected to end in code 1812.
    write("f.db", "$INCLUDE inc/F.db\n");
    write("inc/F.db", "$INCLUDE inc/f.db\n");
    write("inc/f.db", "$INCLUDE INC/F.db\n");
    std::filesystem::create_directories(itsDir.path() / "var/named/INC");
    write("INC/F.db", "\n");
    try {
        itsParser.addZone(qvZoneID("", "f.test."), "f.db");
        FAIL() << "no error";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 1812);
    }
    // A directive with no file name has its own code, apart from the 1538 of a file that cannot be
    // opened.
    write("g.db", "$INCLUDE\n");
    try {
        itsParser.addZone(qvZoneID("", "g.test."), "g.db");
        FAIL() << "no error";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 1795);
    }
}

}  // namespace
