// Server, view and zone options of the BIND 9 delegate: the two forms of the DNS options document,
// and writes judged by the real named-checkconf and seen from other loopback sources by dig
// against the real named.

#include "tyBIND9TestWorld.h"

#include "bind/tyBIND9DNSOptions.h"
#include "bind/tyBIND9Delegate.h"

#include "../tyControllerTestSupport.h"
#include "tyPreferenceAccess.h"

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvClientRunner.h"
#include "support/qvLogCapture.h"
#include "support/qvNamedFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace qvtest;
using namespace bind9test;
using json = nlohmann::json;

namespace {

// Each write gets an old time of its own, apart from every other write's.
void writeDated(const std::string& inPath, const std::string& inText) {
    // Shared by all calls in the process: the first file is dated 1600000010, the next 1600000020.
    // The time is set after the text, since writing would put the current time back.
    static long theSeconds = 1600000000;
    writeFile(inPath, inText);
    theSeconds += 10;
    const timeval theTimes[2] = {{theSeconds, 0}, {theSeconds, 0}};
    ::utimes(inPath.c_str(), theTimes);
}

// An entry without a value gets no "value" member at all, as the predefined lists such as "any"
// need it. Other types rely on this as well: allow("acl") is the incomplete entry that must make a
// write fail.
json allow(const std::string& inType, const std::string& inValue = "") {
    json theEntry = {{"access", "allow"}, {"type", inType}};
    if (!inValue.empty()) theEntry["value"] = inValue;
    return theEntry;
}
// Built from allow, so the two differ in "access" alone.
json deny(const std::string& inType, const std::string& inValue = "") {
    json theEntry = allow(inType, inValue);
    theEntry["access"] = "deny";
    return theEntry;
}

// Not the opposite of answered: with no reply, or with another status such as SERVFAIL, both are
// false. A test that wants a refusal must ask for it here instead of negating the other.
bool refused(const NamedServer& inNamed, const std::string& inSource, const std::string& inQuery) {
    const std::string theOutput = inNamed.dig("-b " + inSource + " " + inQuery);
    return theOutput.find("status: REFUSED") != std::string::npos;
}
bool answered(const NamedServer& inNamed, const std::string& inSource, const std::string& inQuery) {
    const std::string theOutput = inNamed.dig("-b " + inSource + " " + inQuery);
    return theOutput.find("status: NOERROR") != std::string::npos;
}
// A transfer counts only with dig's closing size line and no failure message. No answer at all
// also gives false, so a false result is worth something only beside a transfer that works, from
// another source or at an earlier time.
bool transfers(const NamedServer& inNamed, const std::string& inSource, const std::string& inZone) {
    const std::string theOutput = inNamed.dig("-b " + inSource + " " + inZone + " AXFR");
    return theOutput.find("XFR size:") != std::string::npos && theOutput.find("Transfer failed") == std::string::npos;
}

// A zone of many records: named takes a while to write it out.
std::string largeZoneText(std::size_t inRecords) {
    std::string theText = kZoneText;
    theText.reserve(theText.size() + inRecords * 24);
    for (std::size_t i = 0; i < inRecords; ++i)
        theText += "h" + std::to_string(i) + " IN A 10." + std::to_string((i >> 16) & 255) + "." +
                   std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255) + "\n";
    return theText;
}

// Looks through the records of all types and returns the first with this name, exactly as the
// collection spells it ("www", not the full name). The record still belongs to the collection, so
// the pointer is of use only while that lives; the caller has to check for null.
const qvResourceRecord* findRecord(const qvRecordCollection& inRecords, const std::string& inName) {
    for (std::uint32_t i = 0; i < inRecords.recordCount(); ++i) {
        const qvResourceRecord* theRecord = inRecords.getRecord(i, kAnyRecordType, 0);
        if (theRecord->name() == inName) return theRecord;
    }
    return nullptr;
}

// Preferences and system settings belong to the process, not to a test: whatever a test sets there
// is put back in TearDown, or it would reach the next one. The data directory is new for each
// test, because the framework makes a fixture object for each.
class tyBIND9Options : public ::testing::Test {
protected:
    // Without this, starting a delegate could add localhost to the server's allow-transfer list
    // and rewrite the configuration, which would upset the comparisons of whole files. The
    // start-up test below turns it on again for itself.
    void SetUp() override { TestDaemon::get().setPreferences({{"adjustZTOnStartup", "no"}}); }
    void TearDown() override {
        TestDaemon::get().setPreferences({});
        tyServerController::instance().setSystemSettings(uloSystemSettings());
    }
    // For a configuration at its real path, with no root. Tests that lay out a root of their own
    // pass the three members themselves, leaving the first empty, and etc/named.conf below that
    // root is used.
    ty::BIND9Delegate::DaemonOptions plain(const std::string& inConfig) const {
        return {inConfig, std::string(), itsData.str()};
    }
    TempDir itsData;
};

}  // namespace

// ---- the two forms ---------------------------------------------------------------------------

TEST(tyBIND9DNSOptionsForms, ConvertBothWays) {
    struct Case {
        const char* what;
        json bind;  // as the model gives it
        json api;   // as the central server gets it
        json back;  // convertOptionsFromAPI(api); null: the same as bind
    };
    // The form of an element decides its type: a predefined name, a slash for a subnet, the word
    // key with its name unquoted, an address, and otherwise the name of an access list. A leading
    // "!" turns into "deny".
    const json theMixed = json::array({"any", "!10.1.0.0/16", "key \"xfer key\"", "10.2.3.4", "trusted"});
    // Where the third document is given, the way back does not restore the text: "0" becomes false
    // and then "no", "Primary-Only" ends as "master-only", and "primary" and "secondary" stay as
    // they are. Primaries come back as masters together with a null for primaries; the null
    // removes an existing primaries statement, so that the zone does not end up with both.
    const std::vector<Case> theCases = {
        {"the mixed list", {{"allow-query", theMixed}},
         {{"allowQuery", json::array({allow("any"), deny("subnet", "10.1.0.0/16"), allow("key", "xfer key"),
                                      allow("ipaddress", "10.2.3.4"), allow("acl", "trusted")})}},
         nullptr},
        {"the all-zero address is a name", {{"allow-transfer", json::array({"0.0.0.0"})}},
         {{"allowTransfer", json::array({allow("acl", "0.0.0.0")})}}, nullptr},
        {"a nested list", {{"allow-query", json::array({"any", json::array({"10.0.0.1"})})}},
         {{"allowQuery", "unparsable"}}, {{"allow-query", "unparsable"}}},
        {"a braced element stays text", {{"allow-query", json::array({"{ 10.0.0.1; }", "!{ 10.0.0.2; }"})}},
         {{"allowQuery", json::array({"{ 10.0.0.1; }", "!{ 10.0.0.2; }"})}}, nullptr},
        {"negated predefined, IPv6 and prefixes",
         {{"blackhole", json::array({"!None", "2001:db8::1", "2001:db8::/32", "10.1/16", "10.2.0.0/16"})}},
         {{"blackhole", json::array({deny("none"), allow("ipaddress", "2001:db8::1"), allow("subnet", "2001:db8::/32"),
                                     allow("subnet", "10.1/16"), allow("subnet", "10.2.0.0/16")})}},
         {{"blackhole", json::array({"!none", "2001:db8::1", "2001:db8::/32", "10.1/16", "10.2.0.0/16"})}}},
        {"notify master-only", {{"notify", "master-only"}}, {{"notify", "primaryOnly"}}, nullptr},
        {"notify primary-only", {{"notify", "Primary-Only"}}, {{"notify", "primaryOnly"}}, {{"notify", "master-only"}}},
        {"notify yes", {{"notify", "true"}}, {{"notify", "yes"}}, {{"notify", "yes"}}},
        {"recursion yes", {{"recursion", "yes"}}, {{"recursion", true}}, nullptr},
        {"recursion no", {{"recursion", "0"}}, {{"recursion", false}}, {{"recursion", "no"}}},
        {"recursion maybe", {{"recursion", "maybe"}}, {{"recursion", "maybe"}}, nullptr},
        {"masters", {{"masters", json::array({"192.0.2.1"})}}, {{"primaries", json::array({"192.0.2.1"})}},
         {{"masters", json::array({"192.0.2.1"})}, {"primaries", nullptr}}},
        {"type master", {{"type", "master"}}, {{"type", "primary"}}, {{"type", "primary"}}},
        {"type slave", {{"type", "slave"}}, {{"type", "secondary"}}, {{"type", "secondary"}}},
        {"key forms and numbers", {{"notify-source-v6", "::1"}, {"min-refresh-time", 300}},
         {{"notifySourceV6", "::1"}, {"minRefreshTime", 300}}, nullptr},
    };
    // The way back starts from the expected API form, not from the result of the first conversion,
    // so an error in one direction does not hide or cause one in the other.
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        EXPECT_EQ(ty::convertOptionsFromBIND(theCase.bind), theCase.api);
        EXPECT_EQ(ty::convertOptionsFromAPI(theCase.api), theCase.back.is_null() ? theCase.bind : theCase.back);
    }

    // A value that cannot be read is passed on unchanged, as the "recursion maybe" case shows; the
    // log is where it becomes visible.
    LogCapture theLog;
    ty::convertOptionsFromBIND({{"recursion", "maybe"}, {"notify", "sometimes"}});
    EXPECT_TRUE(theLog->contains("Unable to parse `recursion` value \"maybe\""));
    EXPECT_TRUE(theLog->contains("Unable to parse `notify` value \"sometimes\""));

    // Only the exact "allow" allows; an empty list adds nothing, null stays a removal; the zone
    // writer's own keys keep their names.
    const json theEntry = {{"access", "Allow"}, {"type", "ipaddress"}, {"value", "10.0.0.1"}};
    EXPECT_EQ(ty::convertOptionsFromAPI({{"allowQuery", json::array({theEntry})}}),
              json({{"allow-query", json::array({"!10.0.0.1"})}}));
    // The difference matters to the writes further down: a key that is gone from the result leaves
    // its statement alone, while a null takes the statement out.
    EXPECT_EQ(ty::convertOptionsFromAPI({{"allowQuery", json::array()}, {"allowTransfer", nullptr}}),
              json({{"allow-transfer", nullptr}}));
    // Other names are split at their capitals, as notifySourceV6 becomes notify-source-v6. These
    // have to be exempt, since they are looked up under exactly this spelling later.
    EXPECT_EQ(ty::convertOptionsFromAPI({{"rpz", true}, {"rpzActionOverride", "nxdomain"}, {"rpzCNAMEDomain", "x."},
                                         {"dynamic", false}}),
              json({{"rpz", true}, {"rpzActionOverride", "nxdomain"}, {"rpzCNAMEDomain", "x."}, {"dynamic", false}}));
}

// The values end up inside configuration text, so one that holds a quote, a line break or "};"
// could end its statement and begin another. Such an entry has to fail the whole conversion;
// leaving it out would change the meaning of the list without a word.
TEST(tyBIND9DNSOptionsForms, MalformedEntriesAreRefused) {
    struct Case {
        const char* what;
        json entry;
        // A missing or wrongly typed member surfaces as the exception of the JSON library, a
        // readable entry with an unacceptable type or value as an error code. Callers have to
        // expect both kinds.
        bool libraryError;  // the JSON library's own error, else 261
    };
    const std::vector<Case> theCases = {
        {"no access", {{"type", "any"}}, true},
        {"no type", {{"access", "allow"}}, true},
        {"no value", {{"access", "allow"}, {"type", "acl"}}, true},
        {"a number as access", {{"access", 1}, {"type", "any"}}, true},
        {"an unknown type", {{"access", "allow"}, {"type", "host"}, {"value", "x"}}, false},
        {"an address that is none", {{"access", "allow"}, {"type", "ipaddress"}, {"value", "10.0.0.1; }; controls {"}}, false},
        {"a prefix that is none", {{"access", "allow"}, {"type", "subnet"}, {"value", "10.0.0.1/40"}}, false},
        {"an acl name that closes the list", {{"access", "allow"}, {"type", "acl"}, {"value", "a; }; x {"}}, false},
        {"a key name with a quote", {{"access", "deny"}, {"type", "key"}, {"value", "k\" ; any"}}, false},
        {"a key name with a line break", {{"access", "deny"}, {"type", "key"}, {"value", "k\nx"}}, false},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        // The bad entry stands behind a good one, so it is also shown that a valid beginning of
        // the list does not lead to a partial result.
        const json theRequest = {{"allowQuery", json::array({allow("any"), theCase.entry})}};
        if (theCase.libraryError) {
            EXPECT_THROW(ty::convertOptionsFromAPI(theRequest), nlohmann::json::exception);
        } else {
            std::string theText;
            EXPECT_EQ(codeOf([&] { ty::convertOptionsFromAPI(theRequest); }, &theText), 261);
        }
    }
    std::string theText;
    EXPECT_EQ(codeOf([&] { ty::convertOptionsFromAPI({{"allowQuery", json::array({allow("host", "x")})}}); }, &theText),
              261);
    EXPECT_EQ(theText, "Unknown `AddressMatchElement` type host.");
    // A TAB is enough to need quotes, and a text that already has them does not get a second pair.
    EXPECT_EQ(ty::quoteIfNeeded("a\tb"), "\"a\tb\"");
    EXPECT_EQ(ty::quoteIfNeeded("\"a b\""), "\"a b\"");
    // Case does not matter, but the set of words is closed: "off" yields no value instead of
    // false, which is what lets the callers log it as unparsable.
    EXPECT_EQ(ty::parseYesNo("TRUE"), std::optional<bool>(true));
    EXPECT_EQ(ty::parseYesNo("off"), std::nullopt);
}

// ---- the server level ------------------------------------------------------------------------

TEST_F(tyBIND9Options, ServerLevelWritesAreSeenByNamed) {
    NamedServer theNamed;
    // The control channel has to be there before named starts: the delegate tells named about a
    // new configuration through it.
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    theNamed.addZone({"a.test.", kZoneText, "", ""});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    LocalBIND9 theDelegate(plain(theNamed.configPath()));
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    // The second source is answered before any write; the refusals below are only meaningful
    // against this.
    ASSERT_TRUE(answered(theNamed, "127.0.0.2", "a.test. SOA"));

    // What the fixture's own configuration says, in the API form. allowQuery is not among it, so
    // its presence in the next result comes from the write.
    const json theRead = theDelegate.getServerDNSOptions();
    EXPECT_EQ(theRead.value("recursion", json()), json(false)) << theRead.dump();
    EXPECT_EQ(theRead.value("notify", json()), json("no"));
    EXPECT_FALSE(theRead.contains("allowQuery"));

    // allowQueryOn is no server-level name: ignored.
    const json theBack = theDelegate.setServerDNSOptions(
        {{"allowQuery", json::array({allow("ipaddress", "127.0.0.1"), allow("key", "rndc-key")})},
         {"allowQueryOn", json::array({allow("any")})}});
    // The call returns the options as they are after the write, with the list in the order it was
    // sent.
    EXPECT_EQ(theBack.value("allowQuery", json()), json::array({allow("ipaddress", "127.0.0.1"), allow("key", "rndc-key")}));
    EXPECT_FALSE(theBack.contains("allowQueryOn"));
    EXPECT_EQ(readFile(theNamed.configPath()).find("allow-query-on"), std::string::npos);
    EXPECT_TRUE(refused(theNamed, "127.0.0.2", "a.test. SOA"));
    EXPECT_TRUE(answered(theNamed, "127.0.0.1", "a.test. SOA"));

    // Rejected by named-checkconf: 772, every byte as it was, named answers as before.
    const std::string theBefore = readFile(theNamed.configPath());
    std::string theText;
    EXPECT_EQ(codeOf([&] { theDelegate.setServerDNSOptions({{"allowQuery", json::array({allow("acl", "no-such-acl")})}}); },
                     &theText),
              772);
    // The message of named-checkconf is handed on in the error, so the user learns which name was
    // wrong.
    EXPECT_NE(theText.find("no-such-acl"), std::string::npos) << theText;
    EXPECT_EQ(readFile(theNamed.configPath()), theBefore);
    EXPECT_TRUE(refused(theNamed, "127.0.0.2", "a.test. SOA"));
    // A refused entry writes nothing either.
    EXPECT_EQ(codeOf([&] { theDelegate.setServerDNSOptions({{"allowQuery", json::array({allow("subnet", "x")})}}); }), 261);
    EXPECT_EQ(readFile(theNamed.configPath()), theBefore);

    // An empty list leaves the statement; null removes it, and the other source is answered.
    theDelegate.setServerDNSOptions({{"allowQuery", json::array()}});
    EXPECT_TRUE(refused(theNamed, "127.0.0.2", "a.test. SOA"));
    const json theRemoved = theDelegate.setServerDNSOptions({{"allowQuery", nullptr}});
    EXPECT_FALSE(theRemoved.contains("allowQuery"));
    EXPECT_TRUE(answered(theNamed, "127.0.0.2", "a.test. SOA"));
    // With a control channel configured, the delegate has no need to fall back on the signal.
    EXPECT_EQ(theLog->find("SIGHUP").size(), 0u);
}

TEST_F(tyBIND9Options, WithoutOptionsOrNamedTheServerLevel) {
    // Under a root of its own, so that no pid file of this machine is ever taken.
    TempDir theRoot;
    std::filesystem::create_directories(theRoot.file("etc"));
    const std::string theConf = theRoot.file("etc/named.conf");
    // No options statement and no named to reconfigure.
    const std::string theText = "controls { };\nzone \"a.test\" { type master; file \"/db.a\"; };\n";
    writeDated(theConf, theText);
    writeFile(theRoot.file("db.a"), kZoneText);
    // With only the root given, the delegate has to find etc/named.conf below it by itself.
    LocalBIND9 theDelegate({std::string(), theRoot.str(), itsData.str()});
    ASSERT_TRUE(theDelegate.initialize());
    EXPECT_EQ(theDelegate.getServerDNSOptions(), json::object());
    // Nothing is written, yet named is asked to reconfigure: it is not there.
    EXPECT_EQ(codeOf([&] { theDelegate.setServerDNSOptions({{"recursion", true}}); }), 4692);
    EXPECT_EQ(readFile(theConf), theText);

    // With an options statement the new text stays although named could not be told.
    const std::string theWithOptions = "options { directory \"/\"; pid-file \"/named.pid\"; };\n" + theText;
    writeDated(theConf, theWithOptions);
    EXPECT_EQ(codeOf([&] { theDelegate.setServerDNSOptions({{"recursion", false}, {"notify", "primaryOnly"}}); }), 4692);
    const std::string theAfter = readFile(theConf);
    EXPECT_NE(theAfter.find("recursion no;"), std::string::npos) << theAfter;
    // The central server's word is turned back into the older one, which is also how a reading of
    // the file finds it below as primaryOnly.
    EXPECT_NE(theAfter.find("notify master-only;"), std::string::npos) << theAfter;
    // named-checkconf prints nothing for a configuration it accepts, so empty output is the proof.
    // With -t the path is taken below the root.
    EXPECT_EQ(runCommand("/usr/bin/named-checkconf -t " + shellQuote(theRoot.str()) + " /etc/named.conf 2>&1"), "");
    const json theRead = theDelegate.getServerDNSOptions();
    EXPECT_EQ(theRead.value("recursion", json()), json(false));
    EXPECT_EQ(theRead.value("notify", json()), json("primaryOnly"));

    // The view level: a view that is not there.
    EXPECT_EQ(codeOf([&] { theDelegate.getViewDNSOptions("inside"); }), 276);
    // The same code as for a missing view: the configuration has a.test but no b.test.
    EXPECT_EQ(codeOf([&] { theDelegate.getDNSOptions(qvZoneID("", "b.test.")); }), 276);
}

TEST_F(tyBIND9Options, ViewAndZoneLevelsRead) {
    TempDir theRoot;
    std::filesystem::create_directories(theRoot.file("etc"));
    const std::string theConf = theRoot.file("etc/named.conf");
    // The two zones differ in the word for their servers, masters and primaries, because both have
    // to read the same in the API form. The upper case letter in the view's name is there for the
    // look-up in lower case below.
    writeDated(theConf,
               "options { directory \"/\"; pid-file \"/named.pid\"; };\ncontrols { };\n"
               "acl trusted { 10.9.0.0/16; };\n"
               "view \"Inside\" {\n"
               "  match-clients { trusted; };\n  recursion yes;\n  allow-query { any; };\n"
               "  zone \"s.test\" { type slave; file \"db.s\"; masters { 192.0.2.1; }; };\n"
               "  zone \"p.test\" { type slave; file \"db.p\"; primaries { 192.0.2.2; }; notify master-only; };\n"
               "};\n");
    LocalBIND9 theDelegate({std::string(), theRoot.str(), itsData.str()});
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    // Asked for as "inside" while the file says "Inside": view names are compared without regard
    // to case.
    const json theView = theDelegate.getViewDNSOptions("inside");
    // match-clients is no access list of the API form: its texts stay as they are.
    EXPECT_EQ(theView.value("matchClients", json()), json::array({"trusted"}));
    EXPECT_EQ(theView.value("recursion", json()), json(true));
    EXPECT_EQ(theView.value("allowQuery", json()), json::array({allow("any")}));

    // The masters statement is reported under the newer name only; with both keys present, a
    // document sent back would carry the list twice.
    const json theSlave = theDelegate.getDNSOptions(qvZoneID("Inside", "s.test."));
    EXPECT_EQ(theSlave.value("type", json()), json("secondary"));
    EXPECT_EQ(theSlave.value("primaries", json()), json::array({"192.0.2.1"}));
    EXPECT_FALSE(theSlave.contains("masters"));
    const json thePrimaries = theDelegate.getDNSOptions(qvZoneID("Inside", "p.test."));
    EXPECT_EQ(thePrimaries.value("primaries", json()), json::array({"192.0.2.2"}));
    EXPECT_EQ(thePrimaries.value("notify", json()), json("primaryOnly"));

    // The same document back: a primaries statement becomes an equal masters statement, and
    // "secondary" from the central server is written as it is. No named runs to be told.
    EXPECT_EQ(codeOf([&] { theDelegate.setDNSOptions(qvZoneID("Inside", "p.test."), thePrimaries); }), 4692);
    const std::string theText = readFile(theConf);
    EXPECT_EQ(theText.find("primaries"), std::string::npos) << theText;
    EXPECT_NE(theText.find("masters {"), std::string::npos) << theText;
    EXPECT_NE(theText.find("notify master-only;"), std::string::npos) << theText;
    EXPECT_NE(theText.find("type secondary;"), std::string::npos) << theText;
    // A round trip through the new text: the list that now stands under masters reads as the same
    // primaries as before.
    EXPECT_EQ(theDelegate.getDNSOptions(qvZoneID("Inside", "p.test.")).value("primaries", json()),
              json::array({"192.0.2.2"}));
    EXPECT_EQ(codeOf([&] { theDelegate.getViewDNSOptions("outside"); }), 276);
}

// ---- the zone level --------------------------------------------------------------------------

TEST_F(tyBIND9Options, ZoneOptionsChangeWhatNamedServes) {
    NamedServer theNamed;
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    const NamedServer::Key theKey = theNamed.addKey("upd", "hmac-sha256");
    theNamed.addZone({"a.test.", kZoneText, "", ""});
    // The last member is the content of allow-update, which makes d.test. the dynamic zone of this
    // test, while a.test. stays static.
    theNamed.addZone({"d.test.", kZoneText, "", "key upd;"});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    LocalBIND9 theDelegate(plain(theNamed.configPath()));
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    const qvZoneID theA("", "a.test.");
    ASSERT_TRUE(transfers(theNamed, "127.0.0.2", "a.test."));

    // allowTransfer through the DNS options: the other source can no longer transfer.
    const tyDNSOptionsResult theResult =
        theDelegate.setDNSOptions(theA, {{"allowTransfer", json::array({allow("ipaddress", "127.0.0.1")})}});
    EXPECT_EQ(theResult.itsOptions.value("allowTransfer", json()), json::array({allow("ipaddress", "127.0.0.1")}));
    EXPECT_EQ(theResult.itsOptions.value("type", json()), json("primary"));
    EXPECT_FALSE(transfers(theNamed, "127.0.0.2", "a.test."));
    // The other half of the check: the zone can still be transferred, so the failure above is due
    // to the list and not to a zone that went missing.
    EXPECT_TRUE(transfers(theNamed, "127.0.0.1", "a.test."));
    // A missing "value" fails before anything is written.
    const std::string theBefore = readFile(theNamed.configPath());
    // allow("acl") carries no value. It stands behind a valid entry, so a writer that worked entry
    // by entry would already have changed something.
    EXPECT_THROW(theDelegate.setDNSOptions(theA, {{"allowTransfer", json::array({allow("any"), allow("acl")})}}),
                 nlohmann::json::exception);
    EXPECT_EQ(readFile(theNamed.configPath()), theBefore);

    // The properties: lists split at TABs, "" removes, descriptive keys are no options.
    qvProperties theOptions;
    // The whole set is read, changed in a few keys and sent back, as a user's dialog does. It
    // therefore also carries keys that only describe the zone, and those must not turn into
    // statements.
    theDelegate.getZoneOptions("", "a.test.", theOptions);
    EXPECT_EQ(theOptions.getValue("allow-transfer"), "127.0.0.1");
    EXPECT_EQ(theOptions.getValue("zoneType"), "0");
    EXPECT_EQ(theOptions.getValue("serverType"), "2");
    EXPECT_EQ(theOptions.getValue("AdvancedOptions"), "1");
    EXPECT_FALSE(theOptions.hasKey("rpz"));
    // Without an update key of its own the zone offers the first key outside any view.
    EXPECT_EQ(theOptions.getValue("allow-update-key"), "key rndc-key");
    theOptions.setValue("allow-query", "127.0.0.1\t127.0.0.3");
    theOptions.setValue("allow-transfer", "");
    theDelegate.setZoneOptions("", "a.test.", theOptions, false);
    EXPECT_TRUE(refused(theNamed, "127.0.0.2", "a.test. SOA"));
    EXPECT_TRUE(answered(theNamed, "127.0.0.1", "a.test. SOA"));
    // Emptied before the next read, so that a key left from the first one cannot pass for a key of
    // the current statement.
    theOptions.clear();
    theDelegate.getZoneOptions("", "a.test.", theOptions);
    EXPECT_EQ(theOptions.getValue("allow-query"), "127.0.0.1\t127.0.0.3");
    EXPECT_FALSE(theOptions.hasKey("allow-transfer"));
    theOptions.setValue("allow-query", "");
    theDelegate.setZoneOptions("", "a.test.", theOptions, false);
    EXPECT_TRUE(answered(theNamed, "127.0.0.2", "a.test. SOA"));

    // The dynamic zone names its key; its journal goes into the zone file when it turns static.
    const qvZoneID theD("", "d.test.");
    theOptions.clear();
    theDelegate.getZoneOptions("", "d.test.", theOptions);
    EXPECT_EQ(theOptions.getValue("allow-update-key"), "key upd");
    ASSERT_TRUE(theNamed.nsupdate("zone d.test.\nupdate add www.d.test. 300 A 192.0.2.80", theKey));
    ASSERT_TRUE(answered(theNamed, "127.0.0.1", "www.d.test. A"));
    const std::string theZoneFile = theNamed.dir().file("db.d.test.zone");
    // named has so far kept the update in its journal. As the record is not in the file at this
    // point, finding it there later shows that the change to static put it there.
    ASSERT_EQ(readFile(theZoneFile).find("192.0.2.80"), std::string::npos);
    theOptions.setValue("allow-update", "");
    // Turning a zone static takes several steps in a fixed order: freeze it, wait until its file
    // holds the journal, write the configuration, reconfigure, thaw. Were the statement changed
    // first, named would no longer treat the zone as dynamic and the updates in the journal could
    // be lost.
    theDelegate.setZoneOptions("", "d.test.", theOptions, false);
    EXPECT_NE(readFile(theZoneFile).find("192.0.2.80"), std::string::npos) << readFile(theZoneFile);
    EXPECT_NE(runCommand("/usr/bin/named-checkzone d.test. " + shellQuote(theZoneFile) + " 2>&1").find("OK"),
              std::string::npos);
    EXPECT_NE(theNamed.dig("www.d.test. A +short").find("192.0.2.80"), std::string::npos);
    EXPECT_FALSE(theDelegate.zone("d.test.")->getIsDynamic());
    // Without an update list named turns the same key away that it accepted a moment ago.
    EXPECT_FALSE(theNamed.nsupdate("zone d.test.\nupdate add x.d.test. 300 A 192.0.2.81", theKey));

    // Static to dynamic: an old journal and log beside the file go before named sees the zone.
    writeFile(theZoneFile + ".jnl", "stale");
    writeFile(theZoneFile + ".log", "stale");
    theOptions.setValue("allow-update", "key upd");
    theDelegate.setZoneOptions("", "d.test.", theOptions, false);
    EXPECT_FALSE(std::filesystem::exists(theZoneFile + ".jnl"));
    EXPECT_FALSE(std::filesystem::exists(theZoneFile + ".log"));
    EXPECT_TRUE(theDelegate.zone("d.test.")->getIsDynamic());
    EXPECT_TRUE(theNamed.nsupdate("zone d.test.\nupdate add y.d.test. 300 A 192.0.2.82", theKey));
    EXPECT_NE(theNamed.dig("y.d.test. A +short").find("192.0.2.82"), std::string::npos);

    // The statement as text: a record read before another change is stale.
    tyFileRecord theRecord;
    theDelegate.getAdvancedZoneOptions("", "a.test.", theRecord);
    EXPECT_EQ(theRecord.value.rfind("zone \"a.test.\"", 0), 0u) << theRecord.value;
    // More than a second between the read and the next write, so that the two differ even in a
    // file time of whole seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    theDelegate.setDNSOptions(theA, {{"allowQuery", json::array({allow("ipaddress", "127.0.0.1")})}});
    const std::string theCurrent = readFile(theNamed.configPath());
    tyFileRecord theStale = theRecord;
    // A valid statement that lacks the allow-query just written. If it were accepted, the second
    // source would be answered again, so the refusal below shows that it did not get through.
    theStale.value = "zone \"a.test.\" { type primary; file \"" + theNamed.dir().file("db.a.test.zone") + "\"; };\n";
    std::string theText;
    EXPECT_EQ(codeOf([&] { theDelegate.setAdvancedZoneOptions("", "a.test.", theStale); }, &theText), 4642);
    EXPECT_EQ(theText, "The server contains a newer version of zone options for zone \"a.test.\".");
    EXPECT_EQ(readFile(theNamed.configPath()), theCurrent);
    EXPECT_TRUE(refused(theNamed, "127.0.0.2", "a.test. SOA"));
    // The same text is accepted once it travels in a freshly read record: what is judged is the
    // state the record was read from, not its content.
    theDelegate.getAdvancedZoneOptions("", "a.test.", theRecord);
    theRecord.value = theStale.value;
    theDelegate.setAdvancedZoneOptions("", "a.test.", theRecord);
    EXPECT_TRUE(answered(theNamed, "127.0.0.2", "a.test. SOA"));
    // The property calls report an unknown zone with a code of their own; the DNS options calls
    // above use 276 for it.
    EXPECT_EQ(codeOf([&] { theDelegate.getZoneOptions("", "none.test.", theOptions); }), 4609);
}

// named answers a freeze before it has written the journal into the zone file, the later the
// larger the zone; the zone, static from then on, is read from that file alone.
TEST_F(tyBIND9Options, ATurnToStaticAnswersOnceTheZoneFileHoldsTheJournal) {
    NamedServer theNamed;
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    const NamedServer::Key theKey = theNamed.addKey("upd", "hmac-sha256");
    // The 250000 records are what gives the test its point: with a small zone the file would be
    // complete before anyone could look, and an early return would go unnoticed.
    theNamed.addZone({"big.test.", largeZoneText(250000), "", "key upd;"});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    LocalBIND9 theDelegate(plain(theNamed.configPath()));
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    ASSERT_TRUE(theNamed.nsupdate("zone big.test.\nupdate add www.big.test. 300 A 192.0.2.80", theKey));
    // One update has raised the serial to 2. The same number is looked for in the file below,
    // which tells a complete write from the earlier text.
    ASSERT_EQ(theNamed.serial("big.test."), 2u);

    qvProperties theOptions;
    theDelegate.getZoneOptions("", "big.test.", theOptions);
    theOptions.setValue("allow-update", "");
    theDelegate.setZoneOptions("", "big.test.", theOptions, false);
    const std::string theFile = theNamed.dir().file("db.big.test.zone");
    // Read at once and without a retry: by the time the call returns, the file has to be complete.
    const std::string theText = readFile(theFile);
    EXPECT_NE(theText.find("192.0.2.80"), std::string::npos) << "the journal's record is not in the file yet";
    // Exactly one thaw, for the one freeze made on the way. named's log is the witness here, not
    // the delegate's own account.
    EXPECT_EQ(namedLogCount(theNamed, "received control channel command 'thaw big.test'"), 1u);
    EXPECT_FALSE(theDelegate.zone("big.test.")->getIsDynamic());
    // named-checkzone reads nothing but this file, so serial 2 proves the text complete and
    // loadable without the journal.
    const std::string theCheck = runCommand("/usr/bin/named-checkzone big.test. " + shellQuote(theFile) + " 2>&1");
    EXPECT_NE(theCheck.find("loaded serial 2"), std::string::npos) << theCheck;

    // What the central server reads next of the static zone: the file, with the record.
    qvRecordCollection theRecords;
    tyZoneModInfo theInfo;
    theDelegate.getZone(qvZoneID("", "big.test."), theRecords, false, theInfo, false);
    // The name is relative to the zone in the collection. The null check has to end the test,
    // since the record is read in the next line.
    const qvResourceRecord* theRecord = findRecord(theRecords, "www");
    ASSERT_NE(theRecord, nullptr);
    EXPECT_EQ(theRecord->data(), "192.0.2.80");
}

// What keeps named from freezing the zone, or the file from showing what named serves, keeps the
// zone dynamic and its statement as it was; a zone frozen here is thawed again.
TEST_F(tyBIND9Options, ATurnToStaticThatTheFileCannotShowChangesNothing) {
    NamedServer theNamed;
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    const NamedServer::Key theKey = theNamed.addKey("upd", "hmac-sha256");
    theNamed.addZone({"d.test.", kZoneText, "", "key upd;"});
    // named keeps this zone in its raw form, which no reader of zone files here takes.
    const std::string theRaw = theNamed.dir().file("db.r.test.raw");
    writeFile(theNamed.dir().file("r.text"), kZoneText);
    // Converts the text into named's binary form ahead of the start. named can load and change
    // such a zone, but the delegate cannot find a serial in the file, which is just the case that
    // must run into the deadline.
    const std::string theCompiled = runCommand("/usr/bin/named-compilezone -F raw -o " + shellQuote(theRaw) +
                                               " r.test. " + shellQuote(theNamed.dir().file("r.text")) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(theRaw)) << theCompiled;
    theNamed.appendConfig("zone \"r.test.\" { type primary; file \"" + theRaw +
                          "\"; masterfile-format raw; allow-update { key upd; }; };\n");
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    // Waits up to 100 * 100 ms, ten seconds, for the zone to be served; a serial of 0 is taken as
    // not there yet.
    for (int i = 0; i < 100 && theNamed.serial("r.test.") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ImpatientBIND9 theDelegate(plain(theNamed.configPath()));
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    ASSERT_TRUE(theNamed.nsupdate("zone r.test.\nupdate add www.r.test. 300 A 192.0.2.80", theKey));
    // Taken after the start of the delegate and the update, so a later difference can only come
    // from the attempts to turn the zones static.
    const std::string theBefore = readFile(theNamed.configPath());
    // Reads the options anew for each attempt, empties allow-update alone and returns the error
    // code, with the message in outText. What is refused is thus the change to static itself and
    // not some other option.
    const auto turnStatic = [&](const std::string& inZone, std::string& outText) {
        qvProperties theOptions;
        theDelegate.getZoneOptions("", inZone, theOptions);
        theOptions.setValue("allow-update", "");
        return codeOf([&] { theDelegate.setZoneOptions("", inZone, theOptions, false); }, &outText);
    };

    // Frozen by someone else already: refused, and left to that someone to thaw.
    theNamed.rndc("freeze d.test");
    std::string theText;
    // named rejects a second freeze, and the delegate gives up with that. It must not thaw on the
    // way out, since the freeze is not its own and someone may be editing the file under it.
    EXPECT_EQ(turnStatic("d.test.", theText), 4693);
    EXPECT_EQ(theText.rfind("Unable to freeze the zone \"d.test.\". rndc command freeze d.test failed: ", 0), 0u)
        << theText;
    EXPECT_EQ(readFile(theNamed.configPath()), theBefore);
    EXPECT_NE(theNamed.rndc("zonestatus d.test").find("frozen: yes"), std::string::npos);
    EXPECT_EQ(namedLogCount(theNamed, "command 'thaw d.test'"), 0u);
    EXPECT_TRUE(theDelegate.zone("d.test.")->getIsDynamic());

    // A file that never shows named's serial: refused within the deadline, the zone thawed.
    const auto theStart = std::chrono::steady_clock::now();
    EXPECT_EQ(turnStatic("r.test.", theText), 4693);
    // Half the deadline on top leaves room for the commands before and after the wait, while a
    // wait that ignored the deadline would still be noticed.
    EXPECT_LT(std::chrono::steady_clock::now() - theStart, std::chrono::milliseconds(ImpatientBIND9::kDeadline * 3 / 2));
    // The message names both sides of the comparison: named serves serial 2, and no serial could
    // be read from the raw file.
    EXPECT_EQ(theText, "named has not written the changes of the zone \"r.test.\" into its zone file \"" + theRaw +
                           "\" in time (serial 2 served, none in the file): the zone stays dynamic.");
    EXPECT_EQ(readFile(theNamed.configPath()), theBefore);
    EXPECT_TRUE(theDelegate.zone("r.test.")->getIsDynamic());
    EXPECT_EQ(namedLogCount(theNamed, "command 'thaw r.test'"), 1u);
    // Updates to a frozen zone are refused, so this one shows that the thaw took effect and was
    // not merely sent.
    EXPECT_TRUE(theNamed.nsupdate("zone r.test.\nupdate add x.r.test. 300 A 192.0.2.81", theKey));
}

// named refuses the new configuration after the zone was frozen and its file awaited: the zone is
// thawed before the error goes back, and named, on its old configuration, takes updates again.
TEST_F(tyBIND9Options, ATurnToStaticThawsAlsoWhenReconfigFails) {
    // /bin/true stands in for named-checkconf and accepts everything, which lets a faulty
    // configuration get as far as named. The other preference is repeated because each call
    // replaces the whole set, the one from SetUp included.
    TestDaemon::get().setPreferences({{"adjustZTOnStartup", "no"}, {"named-checkconf", "/bin/true"}});
    NamedServer theNamed;
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    const NamedServer::Key theKey = theNamed.addKey("upd", "hmac-sha256");
    theNamed.addZone({"d.test.", kZoneText, "", "key upd;"});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    LocalBIND9 theDelegate(plain(theNamed.configPath()));
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    ASSERT_TRUE(theNamed.nsupdate("zone d.test.\nupdate add www.d.test. 300 A 192.0.2.80", theKey));
    qvProperties theOptions;
    theDelegate.getZoneOptions("", "d.test.", theOptions);
    theOptions.setValue("allow-update", "");
    // An access list named does not know: named-checkconf is not asked, named refuses it.
    theOptions.setValue("allow-query", "no-such-list");
    // The code is that of a failed reconfigure, not of the freeze: the zone was frozen and its
    // file complete before named saw the new text.
    EXPECT_EQ(codeOf([&] { theDelegate.setZoneOptions("", "d.test.", theOptions, false); }), 4692);
    // The new text stays in the file although named refused it. The running named knows nothing of
    // it and still has the update list in memory, which is why the update at the end succeeds.
    EXPECT_EQ(readFile(theNamed.configPath()).find("allow-update"), std::string::npos);
    EXPECT_NE(readFile(theNamed.dir().file("db.d.test.zone")).find("192.0.2.80"), std::string::npos);
    EXPECT_EQ(namedLogCount(theNamed, "command 'thaw d.test'"), 1u);
    EXPECT_TRUE(theNamed.nsupdate("zone d.test.\nupdate add x.d.test. 300 A 192.0.2.81", theKey));
}

TEST_F(tyBIND9Options, ATurnToStaticThatNamedDoesNotFreezeChangesNothing) {
    TempDir theRoot;
    std::filesystem::create_directories(theRoot.file("etc"));
    // The control channel refuses: nothing listens on its port.
    const std::string theConf = theRoot.file("etc/named.conf");
    // The port was free a moment ago and nothing is started on it, so the freeze command finds no
    // one to talk to. The two zones are dynamic by different statements, allow-update and
    // update-policy.
    writeDated(theConf, "options { directory \"/\"; pid-file \"/named.pid\"; };\n"
                        "key k { algorithm hmac-sha256; secret \"c2VjcmV0c2VjcmV0c2VjcmV0\"; };\n"
                        "controls { inet 127.0.0.1 port " + std::to_string(findFreePort()) +
                            " allow { 127.0.0.1; } keys { k; }; };\n"
                        "zone \"d.test\" { type master; file \"db.d\"; allow-update { key k; }; };\n"
                        "zone \"u.test\" { type master; file \"db.u\"; update-policy local; };\n");
    writeFile(theRoot.file("db.d"), kZoneText);
    writeFile(theRoot.file("db.u"), kZoneText);
    LocalBIND9 theDelegate({std::string(), theRoot.str(), itsData.str()});
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
    qvProperties theOptions;
    theDelegate.getZoneOptions("", "d.test.", theOptions);
    EXPECT_EQ(theOptions.getValue("allow-update-key"), "key k");
    // Without an allow-update of its own, the zone's update key.
    qvProperties thePolicy;
    theDelegate.getZoneOptions("", "u.test.", thePolicy);
    // update-policy local works with the key named local-ddns, which no key statement in this file
    // defines; it is offered before the configured key k.
    EXPECT_EQ(thePolicy.getValue("allow-update-key"), "key local-ddns");
    theOptions.setValue("allow-update", "");
    // Unfrozen, named would not write the journal into the file: the change is not made, and a
    // zone named never froze is not thawed.
    const std::string theBefore = readFile(theConf);
    std::string theText;
    EXPECT_EQ(codeOf([&] { theDelegate.setZoneOptions("", "d.test.", theOptions, false); }, &theText), 4693);
    EXPECT_EQ(theText.rfind("Unable to freeze the zone \"d.test.\". rndc command freeze d.test failed: ", 0), 0u)
        << theText;
    EXPECT_TRUE(theLog->contains("unable to freeze the zone")) << theLog->all();
    // The thaw belongs to a freeze that succeeded. An attempt here would leave a second,
    // misleading error in the log.
    EXPECT_FALSE(theLog->contains("unable to thaw the zone")) << theLog->all();
    EXPECT_EQ(readFile(theConf), theBefore);
    EXPECT_TRUE(theDelegate.zone("d.test.")->getIsDynamic());
}

TEST_F(tyBIND9Options, AdvancedServerOptionsAreTheFilesThemselves) {
    TempDir theRoot;
    const std::string theDir = theRoot.file("var/named");
    std::filesystem::create_directories(theRoot.file("etc"));
    std::filesystem::create_directories(theDir + "/conf");
    const std::string theConf = theRoot.file("etc/named.conf");
    // A main file outside the working directory, an include inside it and a root hints file: the
    // three kinds of file the records can stand for.
    const std::string theMain = "options { directory \"/var/named\"; pid-file \"/named.pid\"; };\ncontrols { };\n"
                                "include \"/var/named/conf/extra.conf\";\n"
                                "zone \".\" { type hint; file \"root.hints\"; };\n";
    const std::string theExtra = "zone \"a.test\" { type master; file \"db.a\"; };\n";
    const std::string theHints = ". 3600000 NS a.root-servers.net.\na.root-servers.net. 3600000 A 198.41.0.4\n";
    writeDated(theConf, theMain);
    writeDated(theDir + "/conf/extra.conf", theExtra);
    writeDated(theDir + "/root.hints", theHints);
    writeFile(theDir + "/db.a", kZoneText);
    LocalBIND9 theDelegate({std::string(), theRoot.str(), itsData.str()});
    LogCapture theLog;
    ASSERT_TRUE(theDelegate.initialize()) << theLog->all();

    std::vector<tyFileRecord> theFiles;
    theDelegate.getAdvancedServerOptions(theFiles);
    std::vector<std::string> theNames;
    for (const tyFileRecord& theFile : theFiles) theNames.push_back(theFile.itsName);
    // Names below the working directory are given relative to it, others in full. The zone file
    // db.a is not in the list. The positions are used as indices from here on: 1 is the include, 2
    // the hints.
    EXPECT_EQ(theNames, (std::vector<std::string>{"/etc/named.conf", "conf/extra.conf", "root.hints"}));
    ASSERT_EQ(theFiles.size(), 3u);
    EXPECT_EQ(theFiles[0].value, theMain);
    EXPECT_EQ(theFiles[2].value, theHints);

    // Nothing flagged: nothing written, no check, and named is still asked (it is not there).
    theFiles[1].value = "this would not parse";
    // The start may already have run checks, so the comparisons below count from here instead of
    // from zero.
    const std::size_t theChecks = theLog->count("Running named-checkconf");
    EXPECT_EQ(codeOf([&] { theDelegate.setAdvancedServerOptions(theFiles); }), 4692);
    // The text in the record is not even valid, yet it does no harm without the flag: the flag
    // alone decides what is written.
    EXPECT_EQ(readFile(theDir + "/conf/extra.conf"), theExtra);
    EXPECT_EQ(theLog->count("Running named-checkconf"), theChecks);

    // A flagged file is written and checked; a failing reconfigure keeps it.
    theFiles[1].value = theExtra + "zone \"b.test\" { type master; file \"db.a\"; };\n";
    theFiles[1].itsFlag = true;
    EXPECT_EQ(codeOf([&] { theDelegate.setAdvancedServerOptions(theFiles); }), 4692);
    EXPECT_EQ(readFile(theDir + "/conf/extra.conf"), theFiles[1].value);
    EXPECT_EQ(theLog->count("Running named-checkconf"), theChecks + 1);
    EXPECT_FALSE(theLog->contains("Root hints have been changed"));
    // Has to be asked before the hints are changed, since the log keeps everything and the later
    // check does carry this option.
    EXPECT_FALSE(theLog->contains(" -z "));
    EXPECT_EQ(readFile(theConf), theMain);

    // The same record again is stale now.
    EXPECT_EQ(codeOf([&] { theDelegate.setAdvancedServerOptions(theFiles); }), 1541);

    // A changed root hints file makes the check load the zones.
    theFiles.clear();
    theDelegate.getAdvancedServerOptions(theFiles);
    ASSERT_EQ(theFiles.size(), 3u);
    theFiles[2].value = theHints + "; changed\n";
    theFiles[2].itsFlag = true;
    EXPECT_EQ(codeOf([&] { theDelegate.setAdvancedServerOptions(theFiles); }), 4692);
    EXPECT_TRUE(theLog->contains("Root hints have been changed. Preforming longer validation of config"));
    bool theWithZones = false;
    // The log still holds the earlier checks without the option, so it is enough that one of the
    // lines has it.
    for (const auto& theRecord : theLog->find("Running named-checkconf"))
        theWithZones = theWithZones || theRecord.text.find(" -z ") != std::string::npos;
    EXPECT_TRUE(theWithZones) << theLog->all();
    EXPECT_EQ(readFile(theDir + "/root.hints"), theFiles[2].value);

    // A rejected text: 772 and every file as it was.
    theFiles.clear();
    theDelegate.getAdvancedServerOptions(theFiles);
    ASSERT_EQ(theFiles.size(), 3u);
    const std::string theGood = theFiles[1].value;
    // A master zone without a file is something named-checkconf turns down. The text is written
    // for the check and has to be taken back afterwards.
    theFiles[1].value = "zone \"c.test\" { type master; };\n";
    theFiles[1].itsFlag = true;
    EXPECT_EQ(codeOf([&] { theDelegate.setAdvancedServerOptions(theFiles); }), 772);
    EXPECT_EQ(readFile(theDir + "/conf/extra.conf"), theGood);

    // Names that lead out of the working directory write nothing.
    TempDir theOutside;
    writeFile(theOutside.file("target"), "outside\n");
    std::filesystem::create_symlink(theOutside.file("target"), theDir + "/conf/link.conf");
    // Three ways out of the directory: upwards by "..", through a symbolic link that lies inside
    // but points outside, and by an absolute path. The link shows that comparing the names alone
    // would not do.
    for (const char* theName : {"../../x", "conf/link.conf", "/etc/passwd"}) {
        SCOPED_TRACE(theName);
        tyFileRecord theRecord;
        theRecord.itsName = theName;
        theRecord.value = "zone \"evil.test\" { type master; file \"db.a\"; };\n";
        theRecord.itsFlag = true;
        theFiles.clear();
        // The good records are read anew in each round, so the added one is the only possible
        // reason for the refusal.
        theDelegate.getAdvancedServerOptions(theFiles);
        theFiles.push_back(theRecord);
        EXPECT_EQ(codeOf([&] { theDelegate.setAdvancedServerOptions(theFiles); }), 1538);
    }
    EXPECT_EQ(readFile(theOutside.file("target")), "outside\n");
    // From var/named, "../../x" would have led to this file right below the root.
    EXPECT_FALSE(std::filesystem::exists(theRoot.file("x")));
}

TEST_F(tyBIND9Options, AFileEditedInTheSecondItWasReadIsNotOverwritten) {
    TempDir theDir;
    const std::string theConf = theDir.file("named.conf");
    const std::string theExtra = theDir.file("extra.conf");
    // Both files are dated to the full second, which gives the edit below a known fraction to
    // differ from.
    writeDated(theConf, "options { directory \"" + theDir.str() + "\"; };\ninclude \"extra.conf\";\n");
    writeDated(theExtra, "acl trusted { 10.0.0.0/8; };\n");
    LocalBIND9 theDelegate(plain(theConf));
    ASSERT_TRUE(theDelegate.initialize());
    std::vector<tyFileRecord> theFiles;
    theDelegate.getAdvancedServerOptions(theFiles);
    ASSERT_EQ(theFiles.size(), 2u);

    // An administrator saves the file again within the second the central server read it in.
    struct stat theRead {};
    ASSERT_EQ(::stat(theExtra.c_str(), &theRead), 0);
    const std::string theHand = "acl trusted { 10.0.0.0/8; 192.0.2.0/24; };\n";
    writeFile(theExtra, theHand);
    // Stays in the same second and moves only the fraction, by half a second modulo one: 0.0
    // becomes 0.5, and 0.7 would become 0.2. A comparison of whole seconds would take the edited
    // file for the one that was read.
    const timespec theLater{theRead.st_mtim.tv_sec, (theRead.st_mtim.tv_nsec + 500000000) % 1000000000};
    const timespec theTimes[2] = {theLater, theLater};
    ASSERT_EQ(::utimensat(AT_FDCWD, theExtra.c_str(), theTimes, 0), 0);

    theFiles[1].value = "acl trusted { 10.0.0.0/8; };\nacl more { 10.9.0.0/16; };\n";
    theFiles[1].itsFlag = true;
    EXPECT_EQ(codeOf([&] { theDelegate.setAdvancedServerOptions(theFiles); }), 1541);
    EXPECT_EQ(readFile(theExtra), theHand);
}

namespace {

// Rewrites the file in place with text of the same size and puts its exact times back: what
// cp -p over it, rsync --inplace -t or an editor that restores the time leave.
void editKeepingTime(const std::string& inPath, const std::string& inText) {
    // The times have to be taken before the write, which changes them. A failed ASSERT leaves only
    // this helper, not the test that called it, but is still counted as a failure.
    struct stat theBefore {};
    ASSERT_EQ(::stat(inPath.c_str(), &theBefore), 0);
    // With another length the size alone would give the edit away, and the test would no longer
    // show what it is meant to.
    ASSERT_EQ(inText.size(), static_cast<std::size_t>(theBefore.st_size));
    // Opened without truncating or creating, so it stays the same file with the same inode;
    // replacing it by a new one would be easy to notice.
    const int theFd = ::open(inPath.c_str(), O_WRONLY);
    ASSERT_GE(theFd, 0);
    ASSERT_EQ(::write(theFd, inText.data(), inText.size()), static_cast<ssize_t>(inText.size()));
    ::close(theFd);
    // Put back to the nanosecond. What cannot be restored this way is the time of the last status
    // change, and a chmod moves that one too; it is therefore no proof of an edit by itself.
    const timespec theTimes[2] = {theBefore.st_atim, theBefore.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, inPath.c_str(), theTimes, 0), 0);
}

}  // namespace

// The records as read, then another writer's edit that keeps the size and the time, or a chmod:
// the edit is refused over (1541, the edit kept), the chmod changes nothing of the write.
TEST_F(tyBIND9Options, AdvancedOptionsNeverOverwriteAnEditThatPutsTheTimeBack) {
    // In both rounds size and modification time are unchanged while the status change time has
    // moved. The write has to tell the two apart by what is in the file: a changed text is
    // refused, changed permissions are not.
    for (const bool theEdit : {true, false}) {
        SCOPED_TRACE(theEdit ? "edited in place" : "chmod");
        TempDir theRoot;
        std::filesystem::create_directories(theRoot.file("etc"));
        const std::string theConf = theRoot.file("etc/named.conf");
        const std::string theLocal = theRoot.file("etc/named.conf.local");
        writeDated(theConf, "options { directory \"/etc\"; pid-file \"/named.pid\"; };\ncontrols { };\n"
                            "include \"/etc/named.conf.local\";\n");
        writeDated(theLocal, "acl trusted { 10.0.0.0/8; };\n");
        LocalBIND9 theDelegate({std::string(), theRoot.str(), itsData.str()});
        ASSERT_TRUE(theDelegate.initialize());
        std::vector<tyFileRecord> theFiles;
        theDelegate.getAdvancedServerOptions(theFiles);
        ASSERT_EQ(theFiles.size(), 2u);
        ASSERT_EQ(theFiles[1].itsName, "named.conf.local");

        // Differs from the text that was read in one digit, 11 for 10, and so keeps the length the
        // helper insists on.
        const std::string theHand = "acl trusted { 11.0.0.0/8; };\n";
        if (theEdit)
            editKeepingTime(theLocal, theHand);
        else
            ASSERT_EQ(::chmod(theLocal.c_str(), 0640), 0);
        theFiles[1].value = "acl trusted { 10.0.0.0/8; };\nacl more { 10.8.0.0/16; };\n";
        theFiles[1].itsFlag = true;
        EXPECT_EQ(codeOf([&] { theDelegate.setAdvancedServerOptions(theFiles); }), theEdit ? 1541 : 4692);
        // After the refusal the administrator's text is still there; after the chmod the new text
        // is, despite the error from the missing named.
        EXPECT_EQ(readFile(theLocal), theEdit ? theHand : theFiles[1].value);
        EXPECT_EQ(runCommand("/usr/bin/named-checkconf -t " + shellQuote(theRoot.str()) + " /etc/named.conf 2>&1"), "");
    }
}

// A byte moved from a comment before the options statement to one after it, size and time kept,
// or a chmod: the server-level write patches the file as it is now, never one byte off.
TEST_F(tyBIND9Options, ServerLevelWritesPatchTheFileAsItIsNow) {
    // Unlike the advanced options, which replace whole files and refuse a changed one, this write
    // alters one statement and can do so in the text it finds. Both rounds therefore end the same
    // way.
    for (const bool theEdit : {true, false}) {
        SCOPED_TRACE(theEdit ? "a byte moved" : "chmod");
        TempDir theRoot;
        std::filesystem::create_directories(theRoot.file("etc"));
        const std::string theConf = theRoot.file("etc/named.conf");
        const std::string theTail = "controls { };\nzone \"a.test\" { type master; file \"/db.a\"; };\n";
        // The options statement begins at offset 5 here, behind "# ab" and its line feed, and at
        // offset 4 in the edited text. The total length is the same, because the byte taken away
        // before the statement is added in the comment after it.
        writeDated(theConf, "# ab\noptions { directory \"/\"; pid-file \"/named.pid\"; };\n# c\n" + theTail);
        writeFile(theRoot.file("db.a"), kZoneText);
        LocalBIND9 theDelegate({std::string(), theRoot.str(), itsData.str()});
        ASSERT_TRUE(theDelegate.initialize());
        ASSERT_EQ(theDelegate.getServerDNSOptions().value("recursion", json()), json());

        const std::string theMoved = "# a\noptions { directory \"/\"; pid-file \"/named.pid\"; };\n# cb\n" + theTail;
        if (theEdit)
            editKeepingTime(theConf, theMoved);
        else
            ASSERT_EQ(::chmod(theConf.c_str(), 0640), 0);
        // The read above has given the delegate positions in the earlier text. Using them now
        // would put the new option one byte too far on.
        EXPECT_EQ(codeOf([&] { theDelegate.setServerDNSOptions({{"recursion", false}}); }), 4692);
        const std::string theAfter = readFile(theConf);
        // Both ends around the statement are checked: the beginning of the file and the place
        // where the statement closes must be those of the current text, with nothing lost or
        // doubled.
        EXPECT_EQ(theAfter.rfind(theEdit ? "# a\noptions {" : "# ab\noptions {", 0), 0u) << theAfter;
        EXPECT_NE(theAfter.find(theEdit ? "};\n# cb\ncontrols" : "};\n# c\ncontrols"), std::string::npos) << theAfter;
        EXPECT_NE(theAfter.find("recursion no;"), std::string::npos) << theAfter;
        EXPECT_EQ(runCommand("/usr/bin/named-checkconf -t " + shellQuote(theRoot.str()) + " /etc/named.conf 2>&1"), "");
        EXPECT_EQ(theDelegate.getServerDNSOptions().value("recursion", json()), json(false));
    }
}

TEST_F(tyBIND9Options, GeneratedConfigurationsListOnlyTheirConfFiles) {
    TempDir theDir;
    std::filesystem::create_directories(theDir.file("conf"));
    const std::string theConf = theDir.file("named.conf");
    // The comment in the first line marks the configuration as generated. With it, the main file
    // and other.conf are no longer offered for editing, although other.conf is included in the
    // same way as conf/zones.
    writeDated(theConf, "// This file was generated by Velmora\noptions { directory \"" + theDir.str() + "\"; };\n"
                        "include \"" + theDir.file("conf/zones") + "\";\ninclude \"" + theDir.file("other.conf") + "\";\n");
    writeDated(theDir.file("conf/zones"), "zone \"a.test\" { type master; file \"db.a\"; };\n");
    writeDated(theDir.file("other.conf"), "acl trusted { 10.0.0.0/8; };\n");
    writeFile(theDir.file("db.a"), kZoneText);
    LocalBIND9 theDelegate(plain(theConf));
    ASSERT_TRUE(theDelegate.initialize());
    std::vector<tyFileRecord> theFiles;
    theDelegate.getAdvancedServerOptions(theFiles);
    ASSERT_EQ(theFiles.size(), 1u);
    EXPECT_EQ(theFiles[0].itsName, "conf/zones");
}

TEST_F(tyBIND9Options, ServerOptionsFilesAccessListsAndKeys) {
    TempDir theDir;
    const std::string theConf = theDir.file("named.conf");
    // One file for many small cases: a channel whose directory does not exist, one that goes to
    // syslog, an access list with a space in its name, two zones that share a file, and keys at
    // the top level and in each view.
    writeDated(theConf,
               "options { directory \"" + theDir.str() + "\"; allow-query { any; 10.0.0.1; }; recursion no;\n"
               "  also-notify { 192.0.2.9 port 5300; }; forwarders { 192.0.2.7; }; };\n"
               "logging {\n"
               "  channel main { file \"main.log\" versions 3 size 20m; severity info; };\n"
               "  channel gone { file \"no/such/dir/gone.log\"; };\n"
               "  channel sys { syslog daemon; };\n"
               "  category default { main; sys; };\n};\n"
               "acl trusted { 10.0.0.0/8; };\nacl \"b list\" { 10.1.0.0/16; };\n"
               "key top { algorithm hmac-sha256; secret \"c2VjcmV0c2VjcmV0c2VjcmV0\"; };\n"
               "view \"internal\" {\n"
               "  key internal { algorithm hmac-sha256; secret \"c2VjcmV0c2VjcmV0c2VjcmV0\"; };\n"
               "  match-clients { key external-key; key internal; };\n"
               "  zone \"a.test\" { type master; file \"db.shared\"; };\n"
               "  zone \"b.test\" { type master; file \"db.shared\"; };\n"
               "};\n"
               "view \"external\" {\n"
               "  key external-key { algorithm hmac-sha256; secret \"c2VjcmV0c2VjcmV0c2VjcmV0\"; };\n"
               "  match-clients { any; };\n"
               "};\n");
    writeFile(theDir.file("db.shared"), kZoneText);
    // Two bytes that are no printable text, one of them not valid UTF-8, so that a conversion on
    // the way would show.
    const std::string theLog = std::string("first line\n") + '\x01' + "\xff\n";
    writeFile(theDir.file("main.log"), theLog);
    LocalBIND9 theDelegate(plain(theConf));
    LogCapture theCapture;
    ASSERT_TRUE(theDelegate.initialize()) << theCapture->all();

    qvProperties theOptions;
    theDelegate.getServerOptions(theOptions);
    EXPECT_EQ(theOptions.getValue("allow-query"), "any\t10.0.0.1");
    EXPECT_EQ(theOptions.getValue("recursion"), "no");
    // An address with its port is one element and keeps its inner spaces; only the elements
    // themselves are separated by TABs.
    EXPECT_EQ(theOptions.getValue("also-notify"), "192.0.2.9 port 5300");
    EXPECT_EQ(theOptions.getValue("channel:main"), "file \"main.log\" versions 3 size 20m\tseverity info");
    EXPECT_EQ(theOptions.getValue("channel:sys"), "syslog daemon");
    EXPECT_EQ(theOptions.getValue("category:default"), "main\tsys");
    EXPECT_EQ(theOptions.getValue("serverType"), "2");
    EXPECT_EQ(theOptions.getValue("AdvancedOptions"), "1");
    EXPECT_EQ(theOptions.getValue("AdvancedZoneOptions"), "1");
    EXPECT_TRUE(theOptions.hasKey("available-interfaces"));
    struct stat theStatus {};
    ASSERT_EQ(::stat(theConf.c_str(), &theStatus), 0);
    const std::int64_t theSeconds = theStatus.st_mtime;
    // The file time is split into a day and the milliseconds within it. 1600000010 seconds are
    // 18518 days and 44810 seconds, which gives modDate 7561 after taking off 10957, and modTime
    // 44810000.
    EXPECT_EQ(theOptions.getValue("modDate"), std::to_string(theSeconds / 86400 - 10957));
    EXPECT_EQ(theOptions.getValue("modTime"), std::to_string(theSeconds % 86400 * 1000));

    // The log file that opened, byte for byte; the one that did not is left out.
    EXPECT_EQ(theDelegate.getServerFileNames(false), (std::vector<std::string>{"main.log"}));
    // The argument selects full paths; without it the names are relative to the directory and can
    // be handed to getServerFile, as the next line does.
    EXPECT_EQ(theDelegate.getServerFileNames(true), (std::vector<std::string>{theDir.file("main.log")}));
    EXPECT_EQ(theDelegate.getServerFile("main.log"), theLog);

    EXPECT_EQ(theDelegate.getAccessControlListNames(), (std::set<std::string>{"b list", "trusted"}));
    // A view offers its own keys and those of the top level, but not those of another view. Its
    // name is again found regardless of case, and an empty name gives the top level alone.
    EXPECT_EQ(theDelegate.getTSIGKeyNames("Internal"), (std::set<std::string>{"internal", "top"}));
    EXPECT_EQ(theDelegate.getTSIGKeyNames("external"), (std::set<std::string>{"external-key", "top"}));
    EXPECT_EQ(theDelegate.getTSIGKeyNames(""), (std::set<std::string>{"top"}));

    // Zones sharing a file: the include zone shows its dependents and offers no statement text.
    qvProperties theInclude;
    // A zone file used by several zones appears as a zone of its own, named after the file and in
    // no view. The zones refer to it as their source, and it lists them in turn.
    theDelegate.getZoneOptions("", "db.shared.", theInclude);
    EXPECT_EQ(theInclude.getValue("AdvancedOptions"), "0");
    EXPECT_EQ(theInclude.getValue("zoneType"), "7");
    EXPECT_EQ(theInclude.getValue("file"), "db.shared");
    EXPECT_EQ(theInclude.getValue("dependentZones"),
              qvZoneID("internal", "a.test.").displayName() + "\t" + qvZoneID("internal", "b.test.").displayName());
    qvProperties theShared;
    theDelegate.getZoneOptions("internal", "a.test.", theShared);
    EXPECT_EQ(theShared.getValue("sourceZone"), qvZoneID("", "db.shared.").displayName());
    EXPECT_NE(theShared.getValue("sharedZoneFile").find("b.test."), std::string::npos);
    // The view's own key comes before the top-level one.
    EXPECT_EQ(theShared.getValue("allow-update-key"), "key internal");
    tyFileRecord theText;
    theDelegate.getAdvancedZoneOptions("", "db.shared.", theText);
    // There is no single statement in the configuration that would belong to this zone, so its
    // text is empty instead of an error.
    EXPECT_EQ(theText.value, "");
}

TEST_F(tyBIND9Options, StartUpAdmitsLocalhostToTheServerTransferList) {
    TempDir theDir;
    const std::string theConf = theDir.file("named.conf");
    const auto theConfig = [&](const std::string& inList) {
        return "options { directory \"" + theDir.str() + "\"; pid-file \"" + theDir.file("named.pid") +
               "\"; allow-transfer { " + inList + " }; };\ncontrols { };\n";
    };
    struct Case {
        const char* list;
        const char* written;  // null: unchanged
    };
    // In the second case localhost is recognised in spite of its capitals and the spaces around
    // it. Adding it again would put a duplicate into the list.
    const Case theCases[] = {
        {"10.0.0.1;", "allow-transfer { 10.0.0.1; localhost; };"},
        {" LocalHost ; 10.0.0.1;", nullptr},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.list);
        // Clears the "no" from SetUp, so that the adjustment runs. It has to be done in each
        // round, because the start itself stores the preference as "0" when it is through.
        TestDaemon::get().setPreferences({});
        writeDated(theConf, theConfig(theCase.list));
        const std::string theBefore = readFile(theConf);
        LocalBIND9 theDelegate(plain(theConf));
        LogCapture theLog;
        ASSERT_TRUE(theDelegate.initialize()) << theLog->all();
        if (theCase.written) {
            EXPECT_NE(readFile(theConf).find(theCase.written), std::string::npos) << readFile(theConf);
            // The reconfigure that follows finds no named: logged, the start goes on.
            EXPECT_TRUE(theLog->contains("Failed to adjust zone transfer during startup")) << theLog->all();
        } else {
            // Compared as a whole: a list that already admits localhost must not cause a rewrite,
            // not even one that only changes the layout.
            EXPECT_EQ(readFile(theConf), theBefore);
        }
        std::string theValue;
        readDaemonPreferences([&](const qvProperties& inPreferences) { theValue = inPreferences.getValue("adjustZTOnStartup"); });
        // Recorded in both cases, also where nothing had to be added and where named could not be
        // told.
        EXPECT_EQ(theValue, "0");
    }
    // Switched off: nothing is read or written.
    TestDaemon::get().setPreferences({{"adjustZTOnStartup", "no"}});
    writeDated(theConf, theConfig("10.0.0.1;"));
    const std::string theBefore = readFile(theConf);
    LocalBIND9 theDelegate(plain(theConf));
    ASSERT_TRUE(theDelegate.initialize());
    EXPECT_EQ(readFile(theConf), theBefore);
}

// The key a view matches clients with signs its zones' transfers and queries, and comes before
// the view's own keys as the default update key.
TEST_F(tyBIND9Options, TheViewsMatchKeyIsTheTransferAndDefaultUpdateKey) {
    TempDir theDir;
    const std::string theConf = theDir.file("named.conf");
    const auto key = [](const std::string& inName) {
        return "key \"" + inName + "\" { algorithm hmac-sha256; secret \"c2VjcmV0c2VjcmV0c2VjcmV0\"; };\n";
    };
    // Writes the zone file as well as returning the statement, one file for each view, so that the
    // zones do not count as sharing one.
    const auto zone = [&](const std::string& inView) {
        writeFile(theDir.file("db." + inView), kZoneText);
        return "  zone \"a.test\" { type master; file \"db." + inView + "\"; };\n";
    };
    // The access list reaches its key only behind a negated address; the search has to go on past
    // entries that are no keys.
    std::string theText = "options { directory \"" + theDir.str() + "\"; };\n" + key("top") +
                          "acl via { !10.0.0.1; key top; };\n";
    // The key of the other view is listed first on purpose: taking simply the first key in
    // match-clients would give the wrong one.
    theText += "view \"internal\" {\n  " + key("internal") + "  match-clients { key external-key; key internal; };\n" +
               zone("internal") + "};\n";
    // Here the key is two levels down, in an access list inside a nested list, and the view also
    // has a key of its own that must not win.
    theText += "view \"third\" {\n  " + key("own") + "  match-clients { 10.9.0.0/16; { via; }; };\n" + zone("third") +
               "};\n";
    theText += "view \"external\" {\n  " + key("external-key") + "  match-clients { any; };\n" + zone("external") +
               "};\n";
    writeDated(theConf, theText);
    LocalBIND9 theDelegate(plain(theConf));
    LogCapture theCapture;
    ASSERT_TRUE(theDelegate.initialize()) << theCapture->all();

    const struct {
        const char* view;
        const char* transferKey;  // "" for none
        const char* updateKey;
    } theCases[] = {
        {"internal", "internal", "key internal"},  // the key named like the view, not the first
        {"third", "top", "key top"},               // through a nested list and an acl, before "own"
        {"external", "", "key external-key"},      // no key selects the view: its own key
    };
    for (const auto& theCase : theCases) {
        SCOPED_TRACE(theCase.view);
        const tyZonePtr theZone = theDelegate.zone("a.test.", theCase.view);
        ASSERT_TRUE(theZone);
        const std::optional<qvTSigKey> theKey = theDelegate.getZoneTransferKey(*theZone);
        // No key is compared as an empty name, so that one table serves both outcomes.
        EXPECT_EQ(theKey ? theKey->getName() : std::string(), theCase.transferKey);
        qvProperties theOptions;
        theDelegate.getZoneOptions(theCase.view, "a.test.", theOptions);
        EXPECT_EQ(theOptions.getValue("allow-update-key"), theCase.updateKey);
    }
    // Without a view, or in a view the configuration does not have: no transfer key.
    tyZone theNowhere = *theDelegate.zone("a.test.", "internal");
    theNowhere.setZoneID(qvZoneID("nowhere", "a.test."));
    EXPECT_FALSE(theDelegate.getZoneTransferKey(theNowhere));
    theNowhere.setZoneID(qvZoneID("", "a.test."));
    EXPECT_FALSE(theDelegate.getZoneTransferKey(theNowhere));
}
