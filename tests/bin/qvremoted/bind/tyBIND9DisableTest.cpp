// Disabling and enabling zones of the BIND 9 delegate against the real named: what dig sees, the
// kept statement, the disabled-zones file and what a restarted delegate makes of it.

#include "tyBIND9TestWorld.h"

#include "bind/tyBIND9Delegate.h"

#include "../tyControllerTestSupport.h"
#include "tyPreferenceAccess.h"
#include "tyServerController.h"

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvLogCapture.h"
#include "support/qvNamedFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qvtest;
using namespace bind9test;

namespace {

// The slash is legal in a zone name but separates directories in a path, so the name of the kept
// statement's file cannot simply repeat the zone's name.
constexpr const char* kSlashZone = "0/25.2.0.192.in-addr.arpa.";

// The code tells whether named holds the zone: REFUSED while its statement is out of named.conf,
// NOERROR once it is back and loaded. Eight is the length of "status: "; without that label the
// full dig output is returned and shows up in the failed comparison.
std::string status(const NamedServer& inNamed, const std::string& inZone) {
    const std::string theOutput = inNamed.dig(inZone + " SOA");
    const std::size_t theAt = theOutput.find("status: ");
    return theAt == std::string::npos ? theOutput : theOutput.substr(theAt + 8, theOutput.find(',', theAt) - theAt - 8);
}

class tyBIND9Disable : public ::testing::Test {
protected:
    void SetUp() override {
        TestDaemon::get().setPreferences({{"adjustZTOnStartup", "no"}});
        itsNamed.enableControls(itsNamed.addKey("rndc-key", "hmac-sha256"));
        itsNamed.addZone({"a.test.", kZoneText, "", ""});
        itsNamed.addZone({"b.test.", kZoneText, "", ""});
        itsNamed.addZone({"c.test.", kZoneText, "127.0.0.2;", ""});
        itsNamed.addZone({"d.test.", kZoneText, " LocalHost ; 127.0.0.2;", ""});
        itsNamed.appendConfig("zone \"f.test.\" { type forward; forwarders { 127.0.0.9; }; };\n");
        // The slash zone's data goes into a file named without the slash, which would otherwise be
        // read as a directory.
        writeFile(itsNamed.dir().file("slash.zone"), kZoneText);
        itsNamed.appendConfig(std::string("zone \"") + kSlashZone + "\" {\n\ttype master;\n\tfile \"" +
                              itsNamed.dir().file("slash.zone") + "\";\n};\n");
        std::string theWhy;
        ASSERT_TRUE(itsNamed.start(&theWhy)) << theWhy;
    }
    // Preferences and system settings sit in objects shared by the whole process, so what a test
    // changed there is put back before the next one runs.
    void TearDown() override {
        TestDaemon::get().setPreferences({});
        tyServerController::instance().setSystemSettings(uloSystemSettings());
    }
    // Each call builds a new delegate over the same named.conf and the same data directory.
    // Dropping one and calling again is therefore a restart: what the new object knows can come
    // only from those files. A failed initialize() is reported with the log but the object is
    // still returned.
    std::unique_ptr<LocalBIND9> delegate() {
        auto theDelegate = std::make_unique<LocalBIND9>(
            ty::BIND9Delegate::DaemonOptions{itsNamed.configPath(), std::string(), itsData.str()});
        LogCapture theLog;
        EXPECT_TRUE(theDelegate->initialize()) << theLog->all();
        return theDelegate;
    }
    // Kept statements lie beside named.conf, while the list of disabled zones lies in the
    // delegate's own data directory. The tests damage the two separately.
    std::string keptDir() const { return itsNamed.dir().file("disabled_zones"); }
    std::string listFile() const { return itsData.file("disabled_zones.json"); }
    NamedServer itsNamed;
    TempDir itsData;
};

}  // namespace

TEST_F(tyBIND9Disable, DisabledZonesSurviveRestartsAndComeBackByteForByte) {
    auto theDelegate = delegate();
    const std::string theConf = readFile(itsNamed.configPath());
    const std::size_t theAt = theConf.find("zone \"a.test.\"");
    ASSERT_NE(theAt, std::string::npos) << theConf;
    // The statement ends at the first closing brace standing at the start of a line; adding 4
    // takes in the line end before it, the brace, the semicolon and the line end after it. The
    // comparisons below thus cover the text to its last byte.
    const std::size_t theEnd = theConf.find("\n};\n", theAt) + 4;
    const std::string theStatement = theConf.substr(theAt, theEnd - theAt);
    ASSERT_EQ(status(itsNamed, "a.test."), "NOERROR");

    // What writes of the list killed half-way left goes with the next write, and only that.
    writeFile(listFile() + ".qvtmpK1lled", "{}\n");
    // The two names differ in what follows ".qvtmp": the first has six more characters and counts
    // as a leftover of a write, the second has none and must be left alone.
    writeFile(listFile() + ".qvtmp", "{}\n");

    theDelegate->enableZone("", "a.test.", false);
    EXPECT_EQ(status(itsNamed, "a.test."), "REFUSED");
    EXPECT_EQ(status(itsNamed, "b.test."), "NOERROR");
    EXPECT_FALSE(std::filesystem::exists(listFile() + ".qvtmpK1lled"));
    EXPECT_TRUE(std::filesystem::exists(listFile() + ".qvtmp"));
    EXPECT_EQ(readFile(keptDir() + "/a.test.opt"), theStatement);
    // Cutting the statement out is the whole change: the text before it and the text after it meet
    // with nothing added or lost.
    EXPECT_EQ(readFile(itsNamed.configPath()), theConf.substr(0, theAt) + theConf.substr(theEnd));
    ASSERT_TRUE(theDelegate->zone("a.test."));
    EXPECT_FALSE(theDelegate->zone("a.test.")->getEnabled());
    EXPECT_EQ(theDelegate->zone("a.test.")->getOptionFile(), keptDir() + "/a.test.opt");
    EXPECT_NE(readFile(listFile()).find("a.test."), std::string::npos);

    // The current state again: nothing is written, named is not told.
    const std::string theList = readFile(listFile());
    // With the list file removed, a write of any content would bring it back and be noticed, even
    // one that repeats the old text.
    const std::string theDisabledConf = readFile(itsNamed.configPath());
    std::filesystem::remove(listFile());
    const auto reconfigs = [&] { return namedLogCount(itsNamed, "command 'reconfig'"); };
    const std::size_t theReconfigs = reconfigs();
    // Guards the comparison that follows: if the search text never matched named's log, both
    // counts would be 0 and equal. The first disable must already have left a reconfig there.
    ASSERT_GT(theReconfigs, 0u);
    theDelegate->enableZone("", "a.test.", false);
    EXPECT_FALSE(std::filesystem::exists(listFile()));
    EXPECT_EQ(readFile(itsNamed.configPath()), theDisabledConf);
    EXPECT_EQ(reconfigs(), theReconfigs);
    // The list is put back because the restart further down has to read a.test. from it.
    writeFile(listFile(), theList);

    // "/" in the name becomes "-".
    theDelegate->enableZone("", kSlashZone, false);
    EXPECT_TRUE(std::filesystem::exists(keptDir() + "/0-25.2.0.192.in-addr.arpa.opt"));
    EXPECT_EQ(status(itsNamed, kSlashZone), "REFUSED");

    // A restarted delegate still knows both, disabled.
    theDelegate.reset();
    // The old delegate is destroyed before this one reads the files, so nothing in memory links
    // the two.
    theDelegate = delegate();
    ASSERT_TRUE(theDelegate->zone("a.test."));
    EXPECT_FALSE(theDelegate->zone("a.test.")->getEnabled());
    ASSERT_TRUE(theDelegate->zone(kSlashZone));
    EXPECT_EQ(theDelegate->zone(kSlashZone)->getOptionFile(), keptDir() + "/0-25.2.0.192.in-addr.arpa.opt");

    // Enabling puts the kept text back at the end of its file and removes the kept file.
    const std::string theBothDisabled = readFile(itsNamed.configPath());
    // The statement does not return to its old place but goes after all other text, which is why
    // the checks below compare a prefix and a suffix instead of the whole old file.
    theDelegate->enableZone("", "a.test.", true);
    EXPECT_EQ(status(itsNamed, "a.test."), "NOERROR");
    const std::string theBack = readFile(itsNamed.configPath());
    // The sizes are unsigned, so this must hold before the subtractions below, which would
    // otherwise wrap round to huge values. With 500 bytes before, a statement of 80 and 581 after,
    // 581 - 500 - 80 leaves the one line end.
    ASSERT_GE(theBack.size(), theBothDisabled.size() + theStatement.size());
    EXPECT_EQ(theBack.substr(0, theBothDisabled.size()), theBothDisabled);
    EXPECT_EQ(theBack.substr(theBack.size() - theStatement.size()), theStatement);
    // Between them only the line end that an append puts in.
    EXPECT_EQ(theBack.size() - theBothDisabled.size() - theStatement.size(), 1u) << theBack;
    EXPECT_FALSE(std::filesystem::exists(keptDir() + "/a.test.opt"));
    EXPECT_TRUE(theDelegate->zone("a.test.")->getEnabled());
    EXPECT_TRUE(theDelegate->zone("a.test.")->getOptionFile().empty());
    // The quotes are part of the search, so that the whole JSON string has to match and not the
    // tail of a longer zone name.
    EXPECT_EQ(readFile(listFile()).find("\"a.test.\""), std::string::npos) << readFile(listFile());

    // The last one enabled leaves an empty list, which the next start deletes.
    theDelegate->enableZone("", kSlashZone, true);
    EXPECT_EQ(status(itsNamed, kSlashZone), "NOERROR");
    EXPECT_NE(readFile(listFile()).find("\"zones\":[]"), std::string::npos) << readFile(listFile());
    theDelegate.reset();
    theDelegate = delegate();
    // An absent list and an empty one mean the same to a start, so the file with no zones in it is
    // cleared away.
    EXPECT_FALSE(std::filesystem::exists(listFile()));
    EXPECT_EQ(codeOf([&] { theDelegate->enableZone("", "nowhere.test.", false); }), 4609);
}

TEST_F(tyBIND9Disable, FailuresLeaveTheZoneEnabledAndServed) {
    auto theDelegate = delegate();
    const std::string theConf = readFile(itsNamed.configPath());

    // A check that rejects the change: reverted, nothing in the list, no kept file.
    TestDaemon::get().setPreferences({{"adjustZTOnStartup", "no"}, {"named-checkconf", "/bin/false"}});
    // This delegate is built while named-checkconf is set to a program that exits with failure, so
    // the check of the changed configuration rejects it. The first delegate stays alive beside it,
    // on the same files, for the steps after the preference is restored.
    auto theStrict = delegate();
    EXPECT_EQ(codeOf([&] { theStrict->enableZone("", "a.test.", false); }), 772);
    // The file is compared as a whole: reverting has to restore the statement at its old place,
    // not append it as a later enable would.
    EXPECT_EQ(readFile(itsNamed.configPath()), theConf);
    EXPECT_TRUE(theStrict->zone("a.test.")->getEnabled());
    EXPECT_FALSE(std::filesystem::exists(keptDir() + "/a.test.opt"));
    // Written with the zone before the commit, and without it again after the failure.
    EXPECT_EQ(readFile(listFile()).find("a.test."), std::string::npos) << readFile(listFile());
    // The name must be free, since the next step puts a directory there.
    std::filesystem::remove(listFile());
    TestDaemon::get().setPreferences({{"adjustZTOnStartup", "no"}});

    // A disabled-zones file that cannot be replaced: 4655 before named.conf changed.
    std::filesystem::create_directory(listFile());
    // A directory in the file's place makes the write fail for root too, which taking away
    // permission bits would not do. The list is written before named.conf is touched, so this
    // failure leaves nothing to revert.
    EXPECT_EQ(codeOf([&] { theDelegate->enableZone("", "a.test.", false); }), 4655);
    EXPECT_EQ(readFile(itsNamed.configPath()), theConf);
    EXPECT_TRUE(theDelegate->zone("a.test.")->getEnabled());
    EXPECT_EQ(status(itsNamed, "a.test."), "NOERROR");
    EXPECT_FALSE(std::filesystem::exists(keptDir() + "/a.test.opt"));
    // remove() takes a directory away only when it is empty, so this also fails if the refused
    // write left something inside.
    std::filesystem::remove(listFile());

    // A kept file that has gone: 1538, nothing changed.
    theDelegate->enableZone("", "b.test.", false);
    const std::string theDisabled = readFile(itsNamed.configPath());
    // The kept file is the one place that still has the statement's text. With it gone there is
    // nothing to put back, and the zone has to stay disabled in memory as well as on disk.
    std::filesystem::remove(keptDir() + "/b.test.opt");
    EXPECT_EQ(codeOf([&] { theDelegate->enableZone("", "b.test.", true); }), 1538);
    EXPECT_EQ(readFile(itsNamed.configPath()), theDisabled);
    EXPECT_FALSE(theDelegate->zone("b.test.")->getEnabled());

    // Enabling commits first: a list that cannot be written is 4655 with the zone served again.
    theDelegate->enableZone("", "a.test.", false);
    ASSERT_EQ(status(itsNamed, "a.test."), "REFUSED");
    std::filesystem::remove(listFile());
    // The order is the reverse of disabling, where the list comes first. In both orders a stop
    // between the two writes leaves the zone listed as disabled while named.conf still holds it,
    // and the next start settles that in favour of the configuration, so the zone's statement is
    // not lost either way.
    std::filesystem::create_directory(listFile());
    EXPECT_EQ(codeOf([&] { theDelegate->enableZone("", "a.test.", true); }), 4655);
    // The error reports the list alone. The change to named.conf is not taken back, and the zone
    // in memory agrees with what named serves.
    EXPECT_TRUE(theDelegate->zone("a.test.")->getEnabled());
    EXPECT_EQ(status(itsNamed, "a.test."), "NOERROR");
    std::filesystem::remove(listFile());
}

TEST_F(tyBIND9Disable, DeletingADisabledZoneLeavesNamedConfAlone) {
    auto theDelegate = delegate();
    theDelegate->enableZone("", "a.test.", false);
    // A second disabled zone shows that the deletion takes one entry out of the list and does not
    // clear it.
    theDelegate->enableZone("", "b.test.", false);
    const std::string theConf = readFile(itsNamed.configPath());
    theDelegate->deleteZone(qvZoneID("", "a.test."));
    // A disabled zone has no statement in named.conf, so deleting it touches the list and the kept
    // file and leaves the configuration as it is.
    EXPECT_EQ(readFile(itsNamed.configPath()), theConf);
    EXPECT_FALSE(theDelegate->zone("a.test."));
    EXPECT_EQ(readFile(listFile()).find("\"a.test.\""), std::string::npos);
    EXPECT_NE(readFile(listFile()).find("\"b.test.\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(keptDir() + "/a.test.opt"));
    theDelegate.reset();
    theDelegate = delegate();
    // A zone still listed, or read back from its kept file, would reappear here after the restart.
    EXPECT_FALSE(theDelegate->zone("a.test."));
    ASSERT_TRUE(theDelegate->zone("b.test."));
    EXPECT_FALSE(theDelegate->zone("b.test.")->getEnabled());

    // A zone listed as disabled that named.conf holds again keeps the configuration's entry.
    const std::string theKept = readFile(keptDir() + "/b.test.opt");
    // The statement is put back by hand while the list still calls b.test. disabled, so the two
    // sources contradict each other at the next start.
    writeFile(itsNamed.configPath(), readFile(itsNamed.configPath()) + theKept);
    theDelegate.reset();
    theDelegate = delegate();
    ASSERT_TRUE(theDelegate->zone("b.test."));
    EXPECT_TRUE(theDelegate->zone("b.test.")->getEnabled());
}

// A list linked into place is written where it lies and, left empty, stays at the next start:
// the link is never replaced by a file of the delegate's own.
TEST_F(tyBIND9Disable, ALinkedListStaysALink) {
    // The link's target lies outside the data directory, so a list written as a new file under the
    // link's name would leave the target unchanged and be noticed there.
    TempDir theElsewhere;
    const std::string theReal = theElsewhere.file("disabled.json");
    writeFile(theReal, "{\"zones\":[]}\n");
    std::filesystem::create_symlink(theReal, listFile());
    auto theDelegate = delegate();
    // A plain file with this same empty list would be deleted at the start. Behind a link it has
    // to stay, or the next write would create a file in the link's place.
    EXPECT_TRUE(std::filesystem::is_symlink(listFile()));
    theDelegate->enableZone("", "a.test.", false);
    EXPECT_TRUE(std::filesystem::is_symlink(listFile()));
    EXPECT_NE(readFile(theReal).find("\"a.test.\""), std::string::npos) << readFile(theReal);
    theDelegate->enableZone("", "a.test.", true);
    theDelegate.reset();
    theDelegate = delegate();
    EXPECT_TRUE(std::filesystem::is_symlink(listFile()));
    EXPECT_NE(readFile(theReal).find("\"zones\":[]"), std::string::npos) << readFile(theReal);
    ASSERT_TRUE(theDelegate->zone("a.test."));
    EXPECT_TRUE(theDelegate->zone("a.test.")->getEnabled());
}

TEST_F(tyBIND9Disable, TransferListsAdmitLocalhost) {
    auto theDelegate = delegate();
    // Asks for a full transfer from a fixed source address, since it is the address that named
    // compares with the list. dig prints "XFR size:" after a transfer that came through, so a
    // refused one gives false.
    const auto transfers = [&](const std::string& inZone) {
        const std::string theOutput = itsNamed.dig("-b 127.0.0.1 " + inZone + " AXFR");
        return theOutput.find("XFR size:") != std::string::npos;
    };
    ASSERT_FALSE(transfers("c.test."));
    // Switched off: nothing is read, not even the zone.
    tyServerController::instance().setSystemSettings(uloSystemSettings(std::map<std::string, std::string>{{"adjustZTBIND", "0"}}));
    // Starting from true shows that the call itself sets the flag to false. The zone name exists
    // nowhere and would raise 4609, as it does further down, if the call looked it up.
    bool theChanged = true;
    theDelegate->adjustZoneTransfer("", "nowhere.test.", theChanged);
    EXPECT_FALSE(theChanged);
    tyServerController::instance().setSystemSettings(uloSystemSettings());
    theChanged = true;

    struct Case {
        const char* zone;
        bool changed;
    };
    // c.test. lacks localhost and gains it. d.test. has it as " LocalHost ", so the comparison has
    // to ignore case and blanks. a.test. ends up with any and localhost. The slash zone has no
    // list in its statement and f.test. is a forward zone, and neither is given one.
    for (const Case& theCase : {Case{"c.test.", true}, Case{"d.test.", false}, Case{"a.test.", true},
                                Case{kSlashZone, false},
                                Case{"f.test.", false}}) {
        SCOPED_TRACE(theCase.zone);
        const std::string theBefore = readFile(itsNamed.configPath());
        theDelegate->adjustZoneTransfer("", theCase.zone, theChanged);
        EXPECT_EQ(theChanged, theCase.changed);
        // "Not changed" means the file is the same byte for byte, not merely that the list has the
        // same meaning.
        if (!theCase.changed) EXPECT_EQ(readFile(itsNamed.configPath()), theBefore);
    }
    qvProperties theOptions;
    theDelegate->getZoneOptions("", "c.test.", theOptions);
    // The entries come back joined by tabs, in file order, with the new one at the end.
    EXPECT_EQ(theOptions.getValue("allow-transfer"), "127.0.0.2\tlocalhost");
    EXPECT_TRUE(transfers("c.test."));
    theOptions.clear();
    theDelegate->getZoneOptions("", "a.test.", theOptions);
    EXPECT_EQ(theOptions.getValue("allow-transfer"), "any\tlocalhost");
    EXPECT_EQ(codeOf([&] { theDelegate->adjustZoneTransfer("", "nowhere.test.", theChanged); }), 4609);

    // named cannot be told (4692): the list is written all the same and reported adjusted.
    itsNamed.stop();
    // Starting from false makes the true below the work of this call and not a leftover of an
    // earlier one.
    theChanged = false;
    theDelegate->adjustZoneTransfer("", "b.test.", theChanged);
    EXPECT_TRUE(theChanged);
    theOptions.clear();
    theDelegate->getZoneOptions("", "b.test.", theOptions);
    EXPECT_EQ(theOptions.getValue("allow-transfer"), "any\tlocalhost");
}

TEST(tyBIND9DisableViews, OneNameInTwoViewsKeepsTwoStatements) {
    // Here no named runs at all. The check of named.conf is replaced by a program that succeeds,
    // so the outcome depends on the delegate's own handling of the files.
    TestDaemon::get().setPreferences({{"adjustZTOnStartup", "no"}, {"named-checkconf", "/bin/true"}});
    TempDir theDir;
    TempDir theData;
    writeFile(theDir.file("db.a"), kZoneText);
    const std::string theConf = theDir.file("named.conf");
    // The same zone name with the same text stands in both views, so that the kept files would
    // collide if they were named by zone alone. The empty controls block leaves no channel through
    // which a named could be told.
    writeFile(theConf, "options { directory \"" + theDir.str() + "\"; };\ncontrols { };\n"
                       "view \"one\" {\n\tzone \"a.test.\" {\n\t\ttype master;\n\t\tfile \"db.a\";\n\t};\n};\n"
                       "view \"two\" {\n\tzone \"a.test.\" {\n\t\ttype master;\n\t\tfile \"db.a\";\n\t};\n};\n");
    // Looks zones up by view, which this test needs because the name alone is ambiguous. The
    // options reach the base class through the virtual daemonOptions(), since itsOptions is not
    // yet built while the base constructor runs; info() is static for the same reason, as it is
    // called before any member exists.
    class Local : public ty::BIND9Delegate {
    public:
        Local(DaemonOptions inOptions) : BIND9Delegate(info()), itsOptions(std::move(inOptions)) {}
        tyZonePtr zone(const std::string& inView) const { return lookupZone(qvZoneID(inView, "a.test.")); }

    protected:
        DaemonOptions daemonOptions() const override { return itsOptions; }

    private:
        static tyServerInfo info() {
            tyServerInfo theInfo = serverInfo(2, "local");
            theInfo.isLocal = 1;
            return theInfo;
        }
        DaemonOptions itsOptions;
    } theDelegate({theConf, std::string(), theData.str()});
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    // No named to tell: 4692 after the change is made.
    EXPECT_EQ(codeOf([&] { theDelegate.enableZone("one", "a.test.", false); }), 4692);
    // The first disable counts although it ended in an error: its kept file exists by now, and
    // this second one has to avoid overwriting it.
    EXPECT_EQ(codeOf([&] { theDelegate.enableZone("two", "a.test.", false); }), 4692);
    const std::string theOne = theDelegate.zone("one")->getOptionFile();
    const std::string theTwo = theDelegate.zone("two")->getOptionFile();
    EXPECT_EQ(theOne, theDir.file("disabled_zones/a.test.opt"));
    // The first view gets the plain name; the second finds it taken and gets one that starts with
    // "a.test_". A search from the end limited to position 0 is a test for that prefix.
    EXPECT_NE(theTwo, theOne);
    EXPECT_EQ(theTwo.rfind(theDir.file("disabled_zones/a.test_"), 0), 0u) << theTwo;
    // The two texts are equal, so the content cannot tell which file belongs to which view: that
    // link exists only in each zone's option file path.
    EXPECT_EQ(readFile(theOne), readFile(theTwo));
    EXPECT_EQ(readFile(theConf).find("a.test."), std::string::npos) << readFile(theConf);
    // This test has no fixture to clean up after it, so it restores the preferences itself.
    TestDaemon::get().setPreferences({});
}

