// The zone records, the disabled-zones file with the move of its older file, and the path helpers.

#include "bind/tyNamedUtils.h"

#include "foundation/qvJson.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace qvtest;
namespace nu = ty::namedUtils;

namespace {

// inName comes without its final dot: the paths add one here, and the zone name gets its own, as
// the record text below shows. inType 0 is a master and 1 a slave in these tests.
tyZone zone(const std::string& inView, const std::string& inName, std::uint8_t inType, bool inEnabled,
            std::vector<qvIPv6> inMasters = {}) {
    tyZone theZone(inView, inName, "", inType, 1, "", 0, "/var/named/db." + inName + ".", "/var/named/opt." + inName + ".", "", 0,
                   0, 0, 1, 0);
    theZone.setEnabled(inEnabled ? 1 : 0);
    theZone.setMasters(inMasters);
    return theZone;
}

}  // namespace

TEST(tyNamedUtils, ZoneRecordsRoundTrip) {
    const tyZone theSlave = zone("inside", "b.test", 1, false, {qvIPv6("192.0.2.1"), qvIPv6("2001:db8::1")});
    const Json::Value theRecord = nu::zoneListRecord(theSlave);
    // The whole text is compared, so a renamed, added or dropped member fails here. The enabled
    // state is not part of the record, although this zone is disabled.
    EXPECT_EQ(qv::json::toText(theRecord, false),
              "{\"masters\":[\"192.0.2.1\",\"2001:db8::1\"],\"optionFile\":\"/var/named/opt.b.test.\",\"type\":1,"
              "\"viewName\":\"inside\",\"zoneFile\":\"/var/named/db.b.test.\",\"zoneName\":\"b.test.\"}");
    const tyZone theBack = nu::zoneFromListRecord(theRecord);
    EXPECT_EQ(theBack.getZoneID(), theSlave.getZoneID());
    EXPECT_EQ(theBack.getZoneType(), 1);
    // The record has no member for the update mode, so this 1 is supplied by the reader.
    EXPECT_EQ(theBack.getUpdateMode(), 1);
    EXPECT_EQ(theBack.getZoneFile(), theSlave.getZoneFile());
    EXPECT_EQ(theBack.getOptionFile(), theSlave.getOptionFile());
    EXPECT_EQ(theBack.getMasters(), theSlave.getMasters());

    // No masters: no member; a name without its dot gets one; no type reads as master.
    EXPECT_FALSE(nu::zoneListRecord(zone("", "a.test", 0, false)).isMember("masters"));
    // Only the name is given, so every other value checked below is the reader's default.
    const tyZone theBare = nu::zoneFromListRecord(qv::json::fromText("{\"zoneName\":\"c.test\"}"));
    EXPECT_EQ(theBare.getZoneID().name(), "c.test.");
    EXPECT_EQ(theBare.getZoneType(), 0);
    EXPECT_TRUE(theBare.getMasters().empty());
    // A member of the wrong kind is the JSON library's error.
    EXPECT_THROW(nu::zoneFromListRecord(qv::json::fromText("{\"zoneName\":[1]}")), std::exception);
}

TEST(tyNamedUtils, DisabledZonesFile) {
    TempDir theDir;
    const std::string thePath = theDir.file("disabled_zones.json");
    const std::vector<std::shared_ptr<const tyZone>> theZones = {
        std::make_shared<const tyZone>(zone("", "a.test", 0, true)),
        std::make_shared<const tyZone>(zone("", "b.test", 1, false, {qvIPv6("192.0.2.9")})),
    };
    // The enabled a.test is dropped on the way to the file, not by the reader: further down a
    // record marked as enabled is still returned.
    nu::writeZoneList(nu::disabledZonesToJson(theZones), thePath);
    const std::string theText = readFile(thePath);
    EXPECT_EQ(theText.back(), '\n');
    // The first newline is also the last character, so the file is a single line.
    EXPECT_EQ(theText.find('\n'), theText.size() - 1);
    const std::vector<tyZone> theRead = nu::readZoneList(thePath);
    ASSERT_EQ(theRead.size(), 1u);
    EXPECT_EQ(theRead[0].getZoneID().name(), "b.test.");
    EXPECT_EQ(theRead[0].getEnabled(), 0);

    // Whatever the file says, every zone read is disabled; no "zones" gives none; no JSON is 1793.
    writeFile(thePath, " { \"zones\" : [ {\"zoneName\":\"c.test.\", \"enabled\": 1} ] } ");
    ASSERT_EQ(nu::readZoneList(thePath).size(), 1u);
    EXPECT_EQ(nu::readZoneList(thePath)[0].getEnabled(), 0);
    writeFile(thePath, "{}");
    EXPECT_TRUE(nu::readZoneList(thePath).empty());
    // An empty file is an error, unlike the "{}" above, which is valid JSON and reads as no zones.
    for (const char* theBad : {"", "{\"zones\":["}) {
        writeFile(thePath, theBad);
        EXPECT_THROW(nu::readZoneList(thePath), qv::ex::JsonParseError) << theBad;
    }

    // An empty list still writes the "zones" member, so the file stays readable and old entries do
    // not linger.
    nu::writeZoneList({}, thePath);
    EXPECT_EQ(readFile(thePath), "{\"zones\":[]}\n");
}

TEST(tyNamedUtils, AFileThatCannotBeReplacedIs4655) {
    TempDir theDir;
    // A directory in the way cannot be renamed over; a missing directory takes no temporary file.
    std::filesystem::create_directories(theDir.file("in-the-way/inner"));
    for (const std::string& thePath : {theDir.file("in-the-way"), theDir.file("missing/disabled_zones.json")}) {
        SCOPED_TRACE(thePath);
        LogCapture theLog;
        std::string theText;
        // The exception is caught by hand because its text is checked as well as its code. Without
        // ADD_FAILURE a write that succeeded would show up only as an empty message.
        try {
            nu::writeZoneList({nu::zoneListRecord(zone("", "a.test", 0, false))}, thePath);
            ADD_FAILURE() << "written";
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), 4655);
            theText = theError.what();
        }
        // rfind with position 0 matches only at the start, so this is a prefix test; what follows
        // the prefix is left open, as it differs between the two causes.
        EXPECT_EQ(theText.rfind("Persisting disabled zones to file failed with error ", 0), 0u) << theText;
        EXPECT_TRUE(theLog->contains("Persisting disabled zones to file failed with error "));
    }
    EXPECT_TRUE(std::filesystem::is_directory(theDir.file("in-the-way/inner")));
    // Only in-the-way may be left in the directory: a temporary file not removed after the failed
    // rename, or a "missing" directory created on the way, would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(theDir.path()), {}), 1);
}

TEST(tyNamedUtils, LegacyFileMigration) {
    // A null pointer means that the file is not created at all, which differs from an empty file.
    // Code 0 stands for a migration that returned without an exception.
    struct Case {
        const char* name;
        const char* legacy;   // null: no older file
        const char* current;  // null: no new file
        qvErrorCode code;
        bool newExists;
        bool legacyExists;
        bool quarantined;
    };
    // The unreadable older file is no error for the caller: the code stays 0, the file is set
    // aside and no new file appears. In the last row both files are valid, so 261 comes from their
    // presence alone, and neither is removed.
    const Case theCases[] = {
        {"no older file", nullptr, nullptr, 0, false, false, false},
        {"good older file moves", "{\"zones\":[{\"zoneName\":\"a.test.\"}]}", nullptr, 0, true, false, false},
        {"bad older file is quarantined", "{oops", nullptr, 0, false, false, true},
        {"both present", "{\"zones\":[]}", "{\"zones\":[]}", 261, true, true, false},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        TempDir theDir;
        const std::string theNew = theDir.file("disabled_zones.json");
        const std::string theLegacy = theDir.file("disabled_zones.cfg");
        if (theCase.legacy) writeFile(theLegacy, theCase.legacy);
        if (theCase.current) writeFile(theNew, theCase.current);
        qvErrorCode theCode = 0;
        try {
            // The lock is taken before the migration and held in a local, so it covers the whole
            // call. The migration gets only the new path and finds the .cfg file beside it by
            // itself.
            auto theLock = nu::lockDisabledZonesFile();
            nu::migrateLegacyDisabledZones(theNew);
        } catch (const qvException& theError) {
            theCode = theError.getCode();
        }
        EXPECT_EQ(theCode, theCase.code);
        EXPECT_EQ(std::filesystem::exists(theNew), theCase.newExists);
        EXPECT_EQ(std::filesystem::exists(theLegacy), theCase.legacyExists);
        EXPECT_EQ(std::filesystem::exists(theDir.file("disabled_zones_legacy.cfg")), theCase.quarantined);
        // True only for the row whose older file moves. Its text has no final newline, while
        // writeZoneList adds one, so equality shows that the file was taken over as it was and not
        // written anew.
        if (theCase.legacy && theCase.newExists && !theCase.current) {
            EXPECT_EQ(readFile(theNew), theCase.legacy);
        }
    }
}

TEST(tyNamedUtils, Paths) {
    EXPECT_EQ(nu::legacyFileName("/d/disabled_zones.cfg"), "/d/disabled_zones_legacy.cfg");
    // The extension is looked for in the last path component only, so the dot in "d.x" does not
    // count. A name without one still gets the dot after "_legacy".
    EXPECT_EQ(nu::legacyFileName("/d.x/name"), "/d.x/name_legacy.");
    EXPECT_EQ(nu::relativePath("/etc/named/zones/db.a", "/etc/named"), "zones/db.a");
    // A path outside the base loses just its leading slash, so "/var/db.a" becomes "var/db.a" and
    // stays relative. A path above the base, as in the next check, gives an empty string.
    EXPECT_EQ(nu::relativePath("/var/db.a", "/etc/named"), "var/db.a");
    EXPECT_EQ(nu::relativePath("/etc/named", "/etc/named/zones"), "");
    std::string theName = "\"db.a\"";
    // The name is changed in place: its quotes are gone afterwards, as the next check shows. A
    // relative name is put under the third argument without the root in front, while the absolute
    // one below gets the root as a prefix.
    EXPECT_EQ(nu::resolveConfigPath(theName, "/root", "/var/named"), "/var/named/db.a");
    EXPECT_EQ(theName, "db.a");
    theName = "/etc/db.b";
    EXPECT_EQ(nu::resolveConfigPath(theName, "/root", "/var/named"), "/root/etc/db.b");
    EXPECT_EQ(nu::confZonesPath("/var/named"), "/var/named/conf/zones");
    // A trailing slash on the directory is not doubled.
    EXPECT_EQ(nu::confUserAfterPath("/var/named/"), "/var/named/conf/user_after");
}
