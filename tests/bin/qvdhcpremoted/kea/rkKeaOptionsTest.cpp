// The Kea delegate's option definitions, option values and configuration files against
// Debian's kea-dhcp4 over its control socket; every change is read back from Kea and the file it
// rewrote is checked with kea-dhcp4 -t.
#include "kea/rkKeaServerDelegate.h"
#include "kea/rkKeaTestWorld.h"

#include "dhcp/qvDHCPOption.h"
#include "foundation/qvException.h"
#include "lib/kea/keaTestSupport.h"
#include "runtime/qvPreferences.h"
#include "support/qvKeaFixture.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace {

using json = nlohmann::json;

using rkkeatest::address;
using rkkeatest::outcome;

// One kea-dhcp4 with a subnet (lifetime 3600, one pool) and a client class.
struct OptionSite {
    // inEdit changes the service's configuration before it starts.
    explicit OptionSite(const std::function<void(json&)>& inEdit = {}) : itsPreferences(false, true) {
        // The preferences are pointed at a file in this site's temporary directory before the
        // first preference is set.
        itsPreferences.setFileName(itsDir.file("preferences.cfg"));
        itsKea.service()["subnet4"] = json::parse(R"([{"id": 1, "subnet": "10.0.0.0/24", "valid-lifetime": 3600,
            "pools": [{"pool": "10.0.0.10 - 10.0.0.20"}]}])");
        // This class sits at index 0, so a class created later by a test is looked for at index 1
        // of "client-classes".
        itsKea.service()["client-classes"] = json::parse(R"([{"name": "c1", "test": "substring(option[60].hex,0,4) == 'MSFT'"}])");
        // A secret where Kea keeps it verbatim, to follow it through the file view.
        itsKea.service()["user-context"] = json::parse(R"({"store": {"password": "s3cret"}})");
        // The edit runs after the defaults are in place and before the start, so a callback can
        // index subnet4[0], append to "client-classes" or add hooks. An empty std::function
        // converts to false, which leaves the defaults as they are.
        if (inEdit) inEdit(itsKea.service());
        std::string theError;
        // The ASSERT_ macros return from the enclosing function and cannot be used in a
        // constructor. A failed start is therefore recorded with Kea's error text while the
        // construction goes on.
        EXPECT_TRUE(itsKea.start(&theError)) << theError;
        // The socket name has to be among the preferences before initialize() runs below, as it is
        // how the delegate is told which Kea to talk to.
        EXPECT_TRUE(itsPreferences.setPreference("keaControlChannelSocketName", itsKea.socketPath()));
        EXPECT_TRUE(itsPreferences.setPreference("keaControlAgentPort", std::to_string(qvtest::freePort())));
        rkServerInfo theInfo = rkkeatest::localKeaInfo("alpha");
        itsDelegate = std::make_unique<rkKeaServerDelegate>(theInfo, &itsPreferences);
        // The lambda captures this, and the delegate was given the address of itsPreferences, so a
        // site has to stay where it was built: moving one would leave both pointing at the old
        // object. The clock is set before initialize() so that stamps taken from then on come from
        // itsNow.
        itsDelegate->setClock([this] { return itsNow; });
        EXPECT_TRUE(itsDelegate->initialize());
    }
    // Asks the running Kea and not the delegate, so a comparison with an earlier result shows
    // whether a change really arrived there.
    json running() const { return keatest::runningService(itsKea); }
    // Checks the file Kea has on disk, as opposed to running(), which looks at the live service. A
    // failure is reported here with the checker's output, and the false result then fails the
    // caller's own expectation, which gives the place in the test.
    bool fileAccepted() const {
        std::string theOutput;
        // The file is read anew at each call. Text that is not JSON makes json::parse throw, which
        // fails the test as well.
        const bool theAccepted = itsKea.check(json::parse(qvtest::readFile(itsKea.configPath())), &theOutput);
        EXPECT_TRUE(theAccepted) << theOutput;
        return theAccepted;
    }
    // Names the default subnet by its address alone. Tests copy the result and fill in a pool, a
    // reservation, a group or a policy to reach a narrower level.
    rkOptionLocation scopeLocation() const {
        rkOptionLocation theLocation;
        theLocation.itsScopeRef.itsAddress = address("10.0.0.0");
        return theLocation;
    }

    // Members are destroyed in reverse order: the delegate goes first, while the clock value, Kea,
    // the preferences and the directory it was set up with still exist. Keep the directory first
    // and the delegate last.
    qvtest::TempDir itsDir;
    qvPreferences itsPreferences;
    qvtest::KeaServer itsKea{4};
    // This value does not advance by itself, so changes made within one test share one clock
    // second. The configuration file test relies on the hour being 10 and the second being 0.
    qvDateTime itsNow{qvDateTime::makeTime(1, 3, 2026, 10, 0, 0)};
    std::unique_ptr<rkKeaServerDelegate> itsDelegate;
};

// Counts instead of searching, so that one helper can show both that a definition is absent (0)
// and that it is listed without a duplicate (1).
std::size_t countID(const qvFieldDefList& inList, const std::string& inID) {
    return static_cast<std::size_t>(
        std::count_if(inList.begin(), inList.end(), [&](const qvFieldDef& inDef) { return inDef.itsID == inID; }));
}

// Returns a pointer into the caller's list, valid as long as that list is neither changed nor
// destroyed. It gives the first match by whole ID, so "::6" does not match "::6.1", and null when
// there is none; tests assert non-null before they read a value that may be missing.
const qvDHCPOptionValue* findValue(const qvDHCPOptionValueList& inValues, const std::string& inID) {
    for (const qvDHCPOptionValue& theValue : inValues)
        if (theValue.itsID == inID) return &theValue;
    return nullptr;
}

// Builds an integer definition whose option code is carried in the ID: "::222" becomes code 222 in
// Kea. The maximum of 300 leaves room for the value 7 that the test stores.
qvFieldDef customDefinition(const char* inID, const char* inName) {
    qvFieldDef theDefinition;
    theDefinition.itsID = inID;
    theDefinition.itsName = inName;
    theDefinition.itsType = qvFieldDef::type_int;
    theDefinition.itsMaximum = 300;
    return theDefinition;
}

// After the catalogue checks, one custom definition goes through its whole life: created as 222,
// given a value, moved to 224 and deleted. The steps build on one another, so their order matters.
TEST(rkKeaDelegateOptions, DefinitionsCatalogueAndCustomOnes) {
    OptionSite theSite;
    qvFieldDefList theFour;
    theSite.itsDelegate->getOptionsInfo(theFour, 4);
    // An assertion that stops the test, because the iterator found next is dereferenced without a
    // check against end().
    ASSERT_EQ(countID(theFour, "::51"), 1u);
    const auto the51 = std::find_if(theFour.begin(), theFour.end(), [](const qvFieldDef& d) { return d.itsID == "::51"; });
    EXPECT_EQ(the51->itsName, "Valid Lifetime");
    EXPECT_EQ(countID(theFour, "::82"), 1u);
    // These codes must be missing from the catalogue as whole IDs. Several are fields of the DHCP
    // exchange itself, such as 53 for the message type and 55 for the parameter request list.
    for (const char* theLeftOut : {"::1", "::12", "::50", "::53", "::55", "::58", "::59", "::61", "::91", "::92", "::160"})
        EXPECT_EQ(countID(theFour, theLeftOut), 0u) << theLeftOut;
    // The check above compares whole IDs and would miss sub-fields such as "::12.1". rfind with
    // position 0 can match at the very start alone, so it works as a prefix test: "::12.1" gives 0
    // and fails, while "::120" lacks the dot and passes.
    for (const qvFieldDef& theDefinition : theFour) {
        EXPECT_NE(theDefinition.itsID.rfind("::12.", 0), 0u) << theDefinition.itsID;
        EXPECT_NE(theDefinition.itsID.rfind("::61.", 0), 0u) << theDefinition.itsID;
    }
    ASSERT_EQ(countID(theFour, "::114"), 1u);
    const auto the114 = std::find_if(theFour.begin(), theFour.end(), [](const qvFieldDef& d) { return d.itsID == "::114"; });
    EXPECT_EQ(the114->itsDescription, "v4-captive-portal");
    EXPECT_EQ(the114->itsName, "Captive Portal");
    EXPECT_EQ(countID(theFour, "::3"), 1u);

    qvFieldDefList theSix;
    theSite.itsDelegate->getOptionsInfo(theSix, 6);
    // The DHCPv6 list is compared by length with the standard catalogue. It is taken before the
    // custom definition is created, and shows that the DHCPv4 omissions above do not shorten it.
    EXPECT_EQ(theSix.size(), qvDHCPOptionInfo::getStandardOptionsInfo(4, 6, nullptr, 0).size());

    // A custom definition reaches Kea and is listed last; the space it uses is offered.
    theSite.itsDelegate->createOptionInfo(customDefinition("::222", "site-code"), 4);
    // at() throws when the key is missing, so a definition that did not reach Kea fails the test
    // here and is not taken for an empty list.
    const json theDefs = theSite.running().at("option-def");
    ASSERT_EQ(theDefs.size(), 1u);
    EXPECT_EQ(theDefs[0].at("name"), "site-code");
    EXPECT_EQ(theDefs[0].at("code"), 222);
    EXPECT_TRUE(theSite.fileAccepted());
    theSite.itsDelegate->getOptionsInfo(theFour, 4);
    // Checking back() ties the test to the custom definition's place in the list as well as to its
    // presence.
    EXPECT_EQ(theFour.back().itsID, "::222");
    std::vector<rkDHCPClass> theSpaces, theUnused;
    theSite.itsDelegate->getVendorAndUserClasses(theSpaces, theUnused, 4);
    EXPECT_TRUE(std::any_of(theSpaces.begin(), theSpaces.end(),
                            [](const rkDHCPClass& c) { return c.itsText1 == "vendor-encapsulated-options-space"; }));

    // Refusals leave Kea as it was: a non-ASCII label before anything is read, a duplicate in
    // the cache, before any command.
    const json theBefore = theSite.running();
    // outcome() gives the error code and text of what was thrown, with code -1 when nothing was.
    // The two bytes after "Caf" are the UTF-8 form of one accented letter, and the message must
    // return them unchanged.
    EXPECT_EQ(outcome([&] { theSite.itsDelegate->createOptionInfo(customDefinition("::223", "Caf\xc3\xa9"), 4); }),
              std::make_pair(2049, std::string("Unable to add custom option \"Caf\xc3\xa9\": Custom option names can "
                                               "contain only ASCII characters.")));
    EXPECT_EQ(outcome([&] { theSite.itsDelegate->createOptionInfo(customDefinition("::222", "site-code"), 4); }).first,
              289);
    EXPECT_EQ(theSite.running(), theBefore);

    // A value of the custom option, then an update of its code reaching the value, then the
    // removal taking the value with it.
    rkOptionLocation theScope = theSite.scopeLocation();
    // The value is stored on the subnet, so the update and the removal that follow have something
    // outside "option-def" to reach.
    theSite.itsDelegate->setOptions(theScope, {{"::222", "7", true}});
    EXPECT_EQ(theSite.running().at("subnet4")[0].at("option-data")[0].at("code"), 222);
    // The code 224 is new to Kea, so the name "site-code" is what links this call to the stored
    // definition. If the update stopped at the definition, the subnet's value would still carry
    // 222 and point to no definition.
    theSite.itsDelegate->updateOptionInfo(customDefinition("::224", "site-code"), 4);
    EXPECT_EQ(theSite.running().at("subnet4")[0].at("option-data")[0].at("code"), 224);
    EXPECT_TRUE(theSite.fileAccepted());
    theSite.itsDelegate->deleteOptionInfo(customDefinition("::224", "site-code"), 4);
    const json theAfter = theSite.running();
    // Kea may drop the key or keep an empty array once the last entry is gone; both count as
    // removed. The same form is used for the subnet's values below.
    EXPECT_FALSE(theAfter.contains("option-def") && !theAfter.at("option-def").empty());
    const json& theSubnet = theAfter.at("subnet4")[0];
    EXPECT_FALSE(theSubnet.contains("option-data") && !theSubnet.at("option-data").empty());
    // Removing the definition a second time is refused with a code of its own, 288, distinct from
    // the 289 for a duplicate.
    EXPECT_EQ(outcome([&] { theSite.itsDelegate->deleteOptionInfo(customDefinition("::224", "site-code"), 4); }).first,
              288);
    EXPECT_TRUE(theSite.fileAccepted());
}

TEST(rkKeaDelegateOptions, ValuesAtEveryLevelAndKeaRefusals) {
    // The default subnet has no reservations, so one is added before the start; its hardware
    // address is what the host location below uses to find it.
    OptionSite theSite([](json& ioService) {
        ioService["subnet4"][0]["reservations"] =
            json::parse(R"([{"hw-address": "aa:bb:cc:dd:ee:01", "ip-address": "10.0.0.50"}])");
    });
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    rkOptionLocation theScope = theSite.scopeLocation();

    // The scope's lifetime shows as "::51"; no relay addresses, no "::82".
    qvDHCPOptionValueList theValues = theDelegate.getOptions(theScope);
    // Stops the test when the value is missing, since the next line dereferences the pointer.
    ASSERT_NE(findValue(theValues, "::51"), nullptr);
    EXPECT_EQ(findValue(theValues, "::51")->itsValue, "3600");
    EXPECT_EQ(findValue(theValues, "::82"), nullptr);

    // One call mixes a real option with a pseudo option, and they go to different places: "::6"
    // becomes an entry of "option-data", while the text "4000" becomes the number 4000 in the
    // subnet's "valid-lifetime".
    theDelegate.setOptions(theScope, {{"::6", "10.0.0.53", true}, {"::51", "4000", true}});
    const json theSubnet = theSite.running().at("subnet4")[0];
    EXPECT_EQ(theSubnet.at("option-data")[0].at("data"), "10.0.0.53");
    EXPECT_EQ(theSubnet.at("valid-lifetime"), 4000);
    EXPECT_TRUE(theSite.fileAccepted());
    theValues = theDelegate.getOptions(theScope);
    // An address list comes back as its head and one value per element.
    ASSERT_NE(findValue(theValues, "::6.1"), nullptr);
    EXPECT_EQ(findValue(theValues, "::6.1")->itsValue, "10.0.0.53");

    // Server level, pool and class level: the pool and the class get no pseudo options.
    theDelegate.setOptions(rkOptionLocation(), {{"::15", "example.test", true}});
    EXPECT_EQ(theSite.running().at("option-data")[0].at("data"), "example.test");
    // A pool is addressed by its scope and both of its ends, so the location starts as a copy of
    // the scope's.
    rkOptionLocation thePool = theScope;
    thePool.itsPool.itsFrom = address("10.0.0.10");
    thePool.itsPool.itsTo = address("10.0.0.20");
    theDelegate.setOptions(thePool, {{"::3", "10.0.0.1", true}});
    EXPECT_EQ(theSite.running().at("subnet4")[0].at("pools")[0].at("option-data")[0].at("data"), "10.0.0.1");
    theValues = theDelegate.getOptions(thePool);
    EXPECT_NE(findValue(theValues, "::3"), nullptr);
    EXPECT_EQ(findValue(theValues, "::51"), nullptr);
    // A class location starts empty and not from the scope, because client classes stand beside
    // the subnets in Kea's configuration and not inside them.
    rkOptionLocation theClass;
    theClass.itsClientClass.itsName = "c1";
    theDelegate.setOptions(theClass, {{"::15", "class.test", true}});
    EXPECT_EQ(theSite.running().at("client-classes")[0].at("option-data")[0].at("data"), "class.test");
    theValues = theDelegate.getOptions(theClass);
    EXPECT_EQ(findValue(theValues, "::51"), nullptr);
    rkOptionLocation theHost = theScope;
    theHost.itsReservation.itsClientIdentifier =
        qvReservationIdentifier("aa:bb:cc:dd:ee:01", qvReservationIdentifier::kMAC, true);
    // Entry 0 of the reservation's "option-data" must be the address given for "::42", although
    // "::12" comes first in the list that is written.
    theDelegate.setOptions(theHost, {{"::12", "printer-1", true}, {"::42", "10.0.0.3", true}});
    EXPECT_EQ(theSite.running().at("subnet4")[0].at("reservations")[0].at("option-data")[0].at("data"), "10.0.0.3");
    theValues = theDelegate.getOptions(theHost);
    EXPECT_NE(findValue(theValues, "::42.1"), nullptr);
    EXPECT_EQ(findValue(theValues, "::51"), nullptr);
    EXPECT_EQ(findValue(theValues, "::82"), nullptr);
    EXPECT_TRUE(theSite.fileAccepted());

    // Groups and policies do not exist here.
    rkOptionLocation theGroup = theScope;
    theGroup.itsGroupName = "g";
    rkOptionLocation thePolicy = theScope;
    thePolicy.itsPolicyName = "p";
    // The class template deduction of std::pair turns both literals into const char*, so the two
    // pairs have one type in spite of texts of different length. The lambdas below capture a
    // structured binding, which needs C++20.
    for (const auto& [theLocation, theText] :
         {std::pair{theGroup, "Group not found."}, std::pair{thePolicy, "Policies are not supported on this server type."}}) {
        // Reading and writing must both refuse such a location, and with the same text. A write
        // that ignored the group or policy name would change the scope the location was copied
        // from.
        EXPECT_EQ(outcome([&] { theDelegate.getOptions(theLocation); }).second, theText);
        EXPECT_EQ(outcome([&] { theDelegate.setOptions(theLocation, {{"::6", "10.0.0.1", true}}); }).second, theText);
    }

    // Kea's own refusal comes back with its text and leaves Kea and the next change clean.
    const json theBefore = theSite.running();
    // The last part, 300, is over the 255 an address byte can hold. The delegate passes the value
    // on, and the text checked below is Kea's own parse error.
    const auto [theCode, theText] = outcome([&] { theDelegate.setOptions(theScope, {{"::6", "10.0.0.300", true}}); });
    EXPECT_NE(theCode, -1);
    EXPECT_NE(theText.find("Failed to convert string to address"), std::string::npos) << theText;
    EXPECT_EQ(theSite.running(), theBefore);
    // A record option missing a field: Kea's refusal, nothing changed.
    const auto [theRecordCode, theRecordText] =
        outcome([&] { theDelegate.setOptions(theScope, {{"::78", "", true}, {"::78.1", "true", true}}); });
    EXPECT_NE(theRecordCode, -1);
    EXPECT_NE(theRecordText.find("option data does not match option definition (space: dhcp4, code: 78)"),
              std::string::npos)
        << theRecordText;
    EXPECT_EQ(theSite.running(), theBefore);
    // A valid change made after the refusals shows what the delegate still holds. Had the refused
    // address stayed in its cache, it could travel to Kea with this write, so the whole option
    // list is searched for it.
    theDelegate.setOptions(theScope, {{"::42", "10.0.0.2", true}});
    const json theLater = theSite.running().at("subnet4")[0].at("option-data");
    EXPECT_EQ(theLater.dump().find("10.0.0.300"), std::string::npos) << theLater.dump();
    EXPECT_TRUE(theSite.fileAccepted());
}

TEST(rkKeaDelegateOptions, ConfigurationFilesReadAndWritten) {
    OptionSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    std::vector<orvoFileRecord> theFiles;
    theDelegate.getAdvancedServerOptions(theFiles);
    ASSERT_EQ(theFiles.size(), 1u);
    EXPECT_EQ(theFiles[0].itsName, "[kea-dhcp4]");
    // The stamp comes from the site's fixed clock, which stands at ten o'clock.
    EXPECT_EQ(theFiles[0].itsModTime.hour, 10);
    // The whole text is searched, not just the known place, so the stored password must not show
    // up anywhere in the view. The mask is then checked where the password was.
    EXPECT_EQ(theFiles[0].value.find("s3cret"), std::string::npos);
    const json theDocument = json::parse(theFiles[0].value);
    EXPECT_EQ(theDocument.at("Dhcp4").at("user-context").at("store").at("password"), "********");
    EXPECT_EQ(theDocument.at("Dhcp4").at("subnet4")[0].at("valid-lifetime"), 3600);

    // The record as it was read is the base, and the variants below differ from it or from
    // theChanged in a single respect, so that a refusal can be traced to one cause.
    const orvoFileRecord theRead = theFiles[0];
    orvoFileRecord theChanged = theRead;
    // The flag marks a record as changed. Its effect shows in theStaleUnchanged, which carries
    // edited text and an old stamp but is passed over because the flag is off.
    theChanged.itsFlag = true;
    json theEdited = theDocument;
    theEdited["Dhcp4"]["valid-lifetime"] = 4321;
    theChanged.value = theEdited.dump(1);
    orvoFileRecord theStale = theChanged;
    // The clock gave second 0, so 7 makes the stamp differ from the one the delegate handed out.
    theStale.itsModTime.second = 7;
    orvoFileRecord theStaleUnchanged = theStale;
    theStaleUnchanged.itsFlag = false;
    orvoFileRecord theBadJson = theChanged;
    theBadJson.value = "{\"Dhcp4\": ";
    orvoFileRecord theStrayMask = theChanged;
    json theStray = theEdited;
    // The mask is put at "other", a place where the running configuration has no password. There
    // is nothing to restore it from, and accepting it would store the asterisks as a password.
    theStray["Dhcp4"]["user-context"]["other"]["password"] = "********";
    theStrayMask.value = theStray.dump();
    orvoFileRecord theSix = theRead;
    theSix.itsName = "[kea-dhcp6]";

    const json theBefore = theSite.running();
    struct Row {
        std::vector<orvoFileRecord> files;
        int code;
    };
    // Each row is one call with its expected code, where -1 stands for a call that throws nothing.
    // The last row puts a good file ahead of a bad one, so a check made file by file while writing
    // would let the first change through.
    for (const Row& theRow : std::vector<Row>{{{theSix}, 1538},            // DHCPv6 not managed, even unchanged
                                              {{theStale}, 5393},          // Kea changed since it was read
                                              {{theBadJson}, 8193},        // not JSON
                                              {{theStrayMask}, 8193},      // a mask with no stored secret
                                              {{theStaleUnchanged}, -1},   // unchanged: no stamp check
                                              {{theChanged, theSix}, 1538}}) {  // checked before anything is written
        EXPECT_EQ(outcome([&] { theDelegate.setAdvancedServerOptions(theRow.files); }).first, theRow.code);
        // Compared after each row, the accepted one included: a skipped file must leave Kea as it
        // was too.
        EXPECT_EQ(theSite.running(), theBefore);
    }

    // This record was part of a refused row and is accepted now. Its stamp still holds because
    // none of the rows changed Kea.
    theDelegate.setAdvancedServerOptions({theChanged});
    EXPECT_EQ(theSite.running().at("valid-lifetime"), 4321);
    // The text sent contained the mask, so the real password must have been put back from the
    // stored configuration before the write.
    EXPECT_EQ(theSite.running().at("user-context").at("store").at("password"), "s3cret");
    EXPECT_TRUE(theSite.fileAccepted());
    theFiles.clear();
    theDelegate.getAdvancedServerOptions(theFiles);
    EXPECT_EQ(json::parse(theFiles[0].value).at("Dhcp4").at("valid-lifetime"), 4321);
}

// Another change in the same second as the read (the clock here stands still) gets a stamp of
// its own: the configuration file read before it is refused, and the other change stays.
TEST(rkKeaDelegateOptions, AFileReadInTheSecondOfAnotherChangeIsRefused) {
    OptionSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    std::vector<orvoFileRecord> theFiles;
    theDelegate.getAdvancedServerOptions(theFiles);
    ASSERT_EQ(theFiles.size(), 1u);
    // This change falls between the read and the write of the file. The file is written back as a
    // whole, so accepting the older text would drop this option.
    theDelegate.setOptions(theSite.scopeLocation(), {{"::42", "10.0.0.2", true}});
    theDelegate.getScopeList();  // a read in the same second fetches the change
    const orvoFileRecord theStale = rkkeatest::editedFile(theFiles[0], "valid-lifetime", 4321);
    const json theBefore = theSite.running();
    EXPECT_EQ(outcome([&] { theDelegate.setAdvancedServerOptions({theStale}); }).first, 5393);
    // Neither half of the attempt may show: the lifetime from the stale text is absent and the
    // option set in between is still there.
    EXPECT_EQ(theSite.running(), theBefore);
    EXPECT_NE(theBefore.at("subnet4")[0].at("option-data").dump().find("10.0.0.2"), std::string::npos);

    // Read again, still in the same second: a stamp of its own, and the edit made to it is taken.
    theFiles.clear();
    theDelegate.getAdvancedServerOptions(theFiles);
    // Date and second are equal because the clock stands still, yet the times as a whole must
    // differ. The comparison of stamps therefore has to look at more than the second, or the two
    // reads could not be told apart.
    EXPECT_EQ(theFiles[0].itsModDate, theStale.itsModDate);
    EXPECT_EQ(theFiles[0].itsModTime.second, theStale.itsModTime.second);
    EXPECT_NE(theFiles[0].itsModTime, theStale.itsModTime);
    // The same edit is accepted when made to the later text, and the option survives because that
    // text already contains it.
    theDelegate.setAdvancedServerOptions({rkkeatest::editedFile(theFiles[0], "valid-lifetime", 4321)});
    EXPECT_EQ(theSite.running().at("valid-lifetime"), 4321);
    EXPECT_NE(theSite.running().at("subnet4")[0].at("option-data").dump().find("10.0.0.2"), std::string::npos);
}

TEST(rkKeaDelegateOptions, ClientClassesCreatedChangedAssignedAndRemoved) {
    OptionSite theSite;
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    rkScope theScope;
    theScope.itsAddress = address("10.0.0.0");
    theScope.itsLastAddress = address("10.0.0.255");
    theScope.itsEnabled = 1;
    rkPool thePool;
    thePool.itsFrom = address("10.0.0.10");
    thePool.itsTo = address("10.0.0.20");

    rkClientClass theClass;
    theClass.itsName = "printers";
    theClass.itsTest = "option[60].text == 'printer'";
    theDelegate.createClientClass(theClass, {{"::15", "print.test", true}}, 4);
    EXPECT_TRUE(theClass.itsFailoverRole.empty());
    json theRunning = theSite.running();
    // Two classes are expected: the site's "c1" at index 0 and the new one behind it.
    ASSERT_EQ(theRunning.at("client-classes").size(), 2u);
    EXPECT_EQ(theRunning.at("client-classes")[1].at("name"), "printers");
    EXPECT_EQ(theRunning.at("client-classes")[1].at("option-data")[0].at("data"), "print.test");
    EXPECT_TRUE(theSite.fileAccepted());

    // Refused before anything reaches Kea: a taken name, a name Kea cannot take; a failing
    // option write leaves no class in the cache for the next change.
    const json theBefore = theSite.running();
    // The same name is used a second time. No options are passed, so the refusal can come from the
    // name alone.
    EXPECT_EQ(outcome([&] { theDelegate.createClientClass(theClass, {}, 4); }).first, 16555);
    rkClientClass theEuro = theClass;
    // These three bytes are the euro sign in UTF-8. The refusal has the code 2049 that a non-ASCII
    // option label gets in the definitions test.
    theEuro.itsName = "\xe2\x82\xac";
    EXPECT_EQ(outcome([&] { theDelegate.createClientClass(theEuro, {}, 4); }).first, 2049);
    rkClientClass theBadOptions = theClass;
    theBadOptions.itsName = "bad-options";
    // The name and the test expression are good here, so the failure comes from the option value.
    // The class must not be left behind without its options.
    EXPECT_NE(outcome([&] { theDelegate.createClientClass(theBadOptions, {{"::3", "not an address", true}}, 4); }).first,
              -1);
    EXPECT_EQ(theSite.running(), theBefore);
    // A test expression Kea cannot read comes back with its text.
    rkClientClass theBadTest = theClass;
    theBadTest.itsName = "bad-test";
    // The parenthesis is not closed and "and" has no right side, so the expression cannot be
    // parsed.
    theBadTest.itsTest = "member('a' and";
    const auto [theCode, theText] = outcome([&] { theDelegate.createClientClass(theBadTest, {}, 4); });
    EXPECT_NE(theCode, -1);
    EXPECT_NE(theText.find("Invalid classification expression: "), std::string::npos) << theText;
    // Kea's text ends before its pointer into the wire document.
    EXPECT_EQ(theText.find(" at (<wire>"), std::string::npos) << theText;
    EXPECT_EQ(theSite.running(), theBefore);

    // Assignments, read back by level; a missing superscope is passed over.
    theDelegate.assignClientClassToScope(theScope, "printers");
    // Pool and subnet get different classes, so a read that mixed up the two levels would return
    // the wrong name. The scope's address is passed along to say which subnet the pool belongs to.
    theDelegate.assignClientClassToPool(thePool, "c1", theScope.itsAddress);
    EXPECT_NO_THROW(theDelegate.assignClientClassToSuperscope("nowhere", "printers", 4));
    theRunning = theSite.running();
    EXPECT_EQ(theRunning.at("subnet4")[0].at("client-class"), "printers");
    EXPECT_EQ(theRunning.at("subnet4")[0].at("pools")[0].at("client-class"), "c1");
    EXPECT_EQ(theDelegate.getClientClassByScope(theScope), "printers");
    EXPECT_EQ(theDelegate.getClientClassByPool(thePool, theScope.itsAddress), "c1");
    EXPECT_TRUE(theSite.fileAccepted());

    // A rename reaches the subnet naming the class; then the removal takes every reference.
    rkClientClass theRenamed = theClass;
    theRenamed.itsName = "print-room";
    // The old name is passed separately because the class object already carries the new one. No
    // options are passed, and the check below on "print.test" shows that the stored ones survive
    // the rename.
    theDelegate.updateClientClass(theRenamed, "printers", 4);
    theRunning = theSite.running();
    EXPECT_EQ(theRunning.at("subnet4")[0].at("client-class"), "print-room");
    EXPECT_EQ(theRunning.at("client-classes")[1].at("option-data")[0].at("data"), "print.test");
    theDelegate.removeClientClass(theRenamed, 4);
    // With "print-room" gone, the first class still listed is "c1", the one the pool names.
    // Removing it covers the pool's reference as the call before covered the subnet's.
    theDelegate.removeClientClass(theSite.itsDelegate->getClientClasses(4).front(), 4);
    theRunning = theSite.running();
    EXPECT_TRUE(theRunning.value("client-classes", json::array()).empty()) << theRunning.dump();
    EXPECT_FALSE(theRunning.at("subnet4")[0].contains("client-class"));
    EXPECT_FALSE(theRunning.at("subnet4")[0].at("pools")[0].contains("client-class"));
    // Removing a class that is no longer there must be reported and not pass silently.
    EXPECT_NE(outcome([&] { theDelegate.removeClientClass(theRenamed, 4); }).first, -1);
    EXPECT_TRUE(theSite.fileAccepted());
}

// The HA hook's setup with this server ("alpha") and a partner whose agent nobody runs.
std::function<void(json&)> haSetup(const std::string& inMode, const std::string& inPartnerRole) {
    // Captures by copy, because the returned function is called after the parameters of haSetup()
    // are gone.
    return [=](json& ioService) {
        const std::string theHooks = qvtest::kKeaHooksDirectory;
        // The order matters to the tests: the lease commands are at index 0 and the HA hook at
        // index 1, where some tests go to edit the peers. Kea takes the heartbeat delay in
        // milliseconds, so 10000 is ten seconds.
        ioService["hooks-libraries"] = json::array(
            {{{"library", theHooks + "/libdhcp_lease_cmds.so"}},
             {{"library", theHooks + "/libdhcp_ha.so"},
              {"parameters",
               {{"high-availability",
                 json::array({{{"this-server-name", "alpha"},
                               {"mode", inMode},
                               {"heartbeat-delay", 10000},
                               {"peers", json::array({{{"name", "alpha"},
                                                       {"url", "http://127.0.0.1:" + std::to_string(qvtest::freePort()) + "/"},
                                                       {"role", "primary"}},
                                                      {{"name", "beta"},
                                                       {"url", "http://127.0.0.1:" + std::to_string(qvtest::freePort()) + "/"},
                                                       {"role", inPartnerRole}}})}}})}}}}});
    };
}

// The default array covers a service without "client-classes", so the answer is false there
// instead of an exception.
bool hasClass(const json& inService, const std::string& inName) {
    for (const json& theClass : inService.value("client-classes", json::array()))
        if (theClass.value("name", "") == inName) return true;
    return false;
}

TEST(rkKeaDelegateOptions, HARelationshipsListedAndRemoved) {
    struct Row {
        const char* mode;
        const char* partnerRole;
        std::uint32_t listedMode;
        bool classesAdded;
    };
    // The listed mode is 1 for hot-standby and 0 for the other two, so it does not tell
    // passive-backup from load-balancing. In those two modes, listing the relationship also writes
    // the classes "HA_server1" and "HA_server2" to Kea.
    for (const Row& theRow : {Row{"passive-backup", "backup", 0, true}, Row{"load-balancing", "secondary", 0, true},
                              Row{"hot-standby", "standby", 1, false}}) {
        SCOPED_TRACE(theRow.mode);
        // Each row starts a Kea of its own, so classes written for one mode cannot be found by the
        // next.
        OptionSite theSite(haSetup(theRow.mode, theRow.partnerRole));
        std::vector<rkFailoverRelationship> theList;
        theSite.itsDelegate->getFailoverRelationships(theList);
        ASSERT_EQ(theList.size(), 1u);
        EXPECT_EQ(theList[0].itsMode, theRow.listedMode);
        EXPECT_EQ(theList[0].itsPrimaryServer, "alpha");
        EXPECT_EQ(theList[0].itsSecondaryServer, "beta");
        EXPECT_EQ(theList[0].itsPrimaryAddress, address("127.0.0.1"));
        EXPECT_EQ(theList[0].itsServerType, dhcpFailoverServerType_primaryServer);
        EXPECT_EQ(theList[0].itsExtraByte, 4);
        // Taken after the listing, since the listing itself is what adds the classes. Kea names
        // its HA classes after the servers, so the "HA_server1" looked for here does not come from
        // a server called "alpha".
        const json theRunning = theSite.running();
        EXPECT_EQ(hasClass(theRunning, "HA_server1"), theRow.classesAdded);
        EXPECT_EQ(hasClass(theRunning, "HA_server2"), theRow.classesAdded);
        EXPECT_TRUE(theSite.fileAccepted());
        // Listed again: the classes are there, nothing more is written.
        const json theBefore = theSite.running();
        // Cleared first, so the entry used for the removal below comes from the second listing.
        theList.clear();
        theSite.itsDelegate->getFailoverRelationships(theList);
        EXPECT_EQ(theSite.running(), theBefore);

        // The removal takes the HA hook and its classes; the lease commands stay.
        theSite.itsDelegate->removeFailoverRelationship(theList[0].itsName, 0, 4);
        const json theAfter = theSite.running();
        EXPECT_FALSE(hasClass(theAfter, "HA_server1"));
        EXPECT_EQ(theAfter.at("hooks-libraries").dump().find("libdhcp_ha"), std::string::npos) << theAfter.dump();
        EXPECT_NE(theAfter.at("hooks-libraries").dump().find("libdhcp_lease_cmds"), std::string::npos);
        EXPECT_TRUE(theSite.fileAccepted());
        rkServerInfo theInfo;
        theSite.itsDelegate->getServerInfo(theInfo);
        // The server's own summary must agree with the empty listing that follows.
        EXPECT_EQ(theInfo.itsValue1, 0u);
        theList.clear();
        theSite.itsDelegate->getFailoverRelationships(theList);
        EXPECT_TRUE(theList.empty());
    }
}

// The DHCPv4 levels that hold the lifetime and relay parameters show them as "::51" and "::82":
// the server, a superscope and a scope; written back, they land in those parameters.
TEST(rkKeaDelegateOptions, PseudoOptionsOfTheServerSuperscopesAndScopes) {
    // The superscope gets a lifetime of its own, 1800, different from the scope's 3600, so a value
    // read from the wrong level would show. Kea requires unique subnet IDs, hence 7 beside the
    // default 1.
    OptionSite theSite([](json& ioService) {
        ioService["shared-networks"] = json::parse(R"([{"name": "office", "valid-lifetime": 1800,
            "subnet4": [{"id": 7, "subnet": "10.7.0.0/24"}]}])");
    });
    rkKeaServerDelegate& theDelegate = *theSite.itsDelegate;
    rkOptionLocation theSuperscope;
    theSuperscope.itsSuperscopeName = "office";
    qvDHCPOptionValueList theValues = theDelegate.getOptions(theSuperscope);
    ASSERT_NE(findValue(theValues, "::51"), nullptr);
    EXPECT_EQ(findValue(theValues, "::51")->itsValue, "1800");
    theValues = theDelegate.getOptions(rkOptionLocation());
    ASSERT_NE(findValue(theValues, "::51"), nullptr);
    // The site sets no lifetime at the root, so the expected value is read from Kea instead of
    // writing Kea's default into the test.
    EXPECT_EQ(findValue(theValues, "::51")->itsValue, std::to_string(theSite.running().at("valid-lifetime").get<int>()));

    theDelegate.setOptions(theSuperscope, {{"::6", "10.7.0.53", true}, {"::51", "2400", true}});
    json theNetwork = theSite.running().at("shared-networks")[0];
    EXPECT_EQ(theNetwork.at("valid-lifetime"), 2400);
    EXPECT_EQ(theNetwork.at("option-data")[0].at("data"), "10.7.0.53");
    rkOptionLocation theScope = theSite.scopeLocation();
    // The relay address is given as a sub-value of an empty "::82" head and must end up as the
    // single element of the subnet's "relay" list, not as an entry of "option-data".
    theDelegate.setOptions(theScope, {{"::82", "", true}, {"::82.1", "10.0.0.254", true}});
    EXPECT_EQ(theSite.running().at("subnet4")[0].at("relay").at("ip-addresses"), json::array({"10.0.0.254"}));
    theValues = theDelegate.getOptions(theScope);
    ASSERT_NE(findValue(theValues, "::82"), nullptr);
    EXPECT_NE(findValue(theValues, "::82")->itsValue.find("10.0.0.254"), std::string::npos);
    // The list returned here is a temporary. It lives until the end of the full expression, long
    // enough for the pointer from findValue() to be read.
    EXPECT_EQ(findValue(theDelegate.getOptions(theSuperscope), "::51")->itsValue, "2400");
    EXPECT_TRUE(theSite.fileAccepted());
}

// Removing a hot-standby relationship takes the two HA classes too, though listing it never adds
// them; other classes stay.
TEST(rkKeaDelegateOptions, RemovingAHotStandbyRelationshipTakesTheHAClasses) {
    OptionSite theSite([](json& ioService) {
        // haSetup() returns a function, which is applied at once. The two classes are then
        // appended behind "c1", as the listing would not create them in this mode.
        haSetup("hot-standby", "standby")(ioService);
        ioService["client-classes"].push_back({{"name", "HA_server1"}, {"test", "member('HA_alpha')"}});
        ioService["client-classes"].push_back({{"name", "HA_server2"}, {"test", "member('HA_beta')"}});
    });
    std::vector<rkFailoverRelationship> theList;
    theSite.itsDelegate->getFailoverRelationships(theList);
    ASSERT_EQ(theList.size(), 1u);
    theSite.itsDelegate->removeFailoverRelationship(theList[0].itsName, 0, 4);
    const json theAfter = theSite.running();
    EXPECT_FALSE(hasClass(theAfter, "HA_server1"));
    EXPECT_FALSE(hasClass(theAfter, "HA_server2"));
    // The removal must go by name: a clearing of the whole class list would take "c1" as well.
    EXPECT_TRUE(hasClass(theAfter, "c1"));
    EXPECT_TRUE(theSite.fileAccepted());
}

// A passive-backup setup of the primary alone is one Kea runs, but no relationship: nothing is
// listed and nothing written.
TEST(rkKeaDelegateOptions, AOnePeerSetupListsNoRelationship) {
    OptionSite theSite([](json& ioService) {
        haSetup("passive-backup", "backup")(ioService);
        json& thePeers = ioService["hooks-libraries"][1]["parameters"]["high-availability"][0]["peers"];
        // Index 1 is "beta", the partner, which leaves "alpha" alone in the peer list.
        thePeers.erase(1);
    });
    const json theBefore = theSite.running();
    // The hook has to be in the running configuration first; without it, an empty listing would
    // prove nothing about a setup with one peer.
    ASSERT_NE(theBefore.at("hooks-libraries").dump().find("libdhcp_ha"), std::string::npos);
    std::vector<rkFailoverRelationship> theList;
    theSite.itsDelegate->getFailoverRelationships(theList);
    EXPECT_TRUE(theList.empty());
    EXPECT_EQ(theSite.running(), theBefore);
    rkServerInfo theInfo;
    theSite.itsDelegate->getServerInfo(theInfo);
    EXPECT_EQ(theInfo.itsValue1, 0u);
}

TEST(rkKeaDelegateOptions, HARelationshipWithAnUnreachablePeerIsNotWritten) {
    OptionSite theSite;
    const json theBefore = theSite.running();
    rkFailoverRelationship theRelationship;
    theRelationship.itsName = "pair";
    theRelationship.itsPrimaryServer = "alpha";
    theRelationship.itsSecondaryServer = "beta";
    // Both peers are on the local machine, and the site's agent port comes from freePort(), so no
    // agent is expected to answer there.
    theRelationship.itsPrimaryAddress = address("127.0.0.1");
    theRelationship.itsSecondaryAddress = address("127.0.0.1");
    const auto [theCode, theText] = outcome([&] { theSite.itsDelegate->createFailoverRelationship(theRelationship); });
    EXPECT_EQ(theCode, 261);
    EXPECT_EQ(theText.rfind("Unable to create failover relationship on peer \"alpha\", url: \"http://", 0), 0u) << theText;
    EXPECT_EQ(theSite.running(), theBefore);
    std::vector<rkFailoverRelationship> theList;
    theSite.itsDelegate->getFailoverRelationships(theList);
    EXPECT_TRUE(theList.empty());
    // A relationship that does not name this server is refused before any peer is asked.
    theRelationship.itsPrimaryServer = "gamma";
    EXPECT_EQ(outcome([&] { theSite.itsDelegate->createFailoverRelationship(theRelationship); }).first, 261);
    EXPECT_EQ(theSite.running(), theBefore);
}

// Both documents of a server serving both families: written DHCPv4 first, each family refreshed
// after, and a "[kea-dhcp4]" text holding a Dhcp6 root goes to the DHCPv6 service.
TEST(rkKeaDelegateOptions, BothConfigurationFilesWrittenInNameOrder) {
    qvtest::TempDir theDir;
    qvtest::KeaServer theFour{4};
    qvtest::KeaServer theSix{6};
    theSix.service()["subnet6"] =
        json::parse(R"([{"id": 1, "subnet": "2001:db8:1::/64", "valid-lifetime": 3600}])");
    std::string theError;
    ASSERT_TRUE(theFour.start(&theError)) << theError;
    ASSERT_TRUE(theSix.start(&theError)) << theError;
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(theDir.file("preferences.cfg"));
    thePreferences.setPreference("keaControlChannelSocketName", theFour.socketPath());
    // Each family has its own socket preference, and both must be set before initialize().
    thePreferences.setPreference("keaControlChannelSocketName6", theSix.socketPath());
    thePreferences.setPreference("keaControlAgentPort", std::to_string(qvtest::freePort()));
    rkServerInfo theInfo = rkkeatest::localKeaInfo("alpha", true);
    rkKeaServerDelegate theDelegate(theInfo, &thePreferences);
    ASSERT_TRUE(theDelegate.initialize());
    std::vector<orvoFileRecord> theFiles;
    theDelegate.getAdvancedServerOptions(theFiles);
    ASSERT_EQ(theFiles.size(), 2u);
    EXPECT_EQ(theFiles[1].itsName, "[kea-dhcp6]");
    json theDocument4 = json::parse(theFiles[0].value);
    json theDocument6 = json::parse(theFiles[1].value);
    theDocument4["Dhcp4"]["valid-lifetime"] = 1111;
    theDocument6["Dhcp6"]["valid-lifetime"] = 2222;
    theFiles[0].value = theDocument4.dump();
    theFiles[1].value = theDocument6.dump();
    // Both records need the flag; a record without it would be passed over and its edit lost.
    theFiles[0].itsFlag = theFiles[1].itsFlag = true;
    {
        qvtest::LogCapture theLog;
        // The files are handed over in reverse, DHCPv6 first, so the order seen in the log cannot
        // simply be the order of the argument.
        theDelegate.setAdvancedServerOptions({theFiles[1], theFiles[0]});
        const std::string theLines = theLog->all();
        const auto theFirst = theLines.find("Updating configuration file [kea-dhcp4]");
        ASSERT_NE(theFirst, std::string::npos) << theLines;
        EXPECT_GT(theLines.find("Updating configuration file [kea-dhcp6]"), theFirst) << theLines;
    }
    EXPECT_EQ(keatest::runningService(theFour).at("valid-lifetime"), 1111);
    EXPECT_EQ(keatest::runningService(theSix).at("valid-lifetime"), 2222);
    // These two ask the delegate's own copy, unlike the two lines before, which ask Kea. Both
    // copies must already show the new values without a further read by the test.
    EXPECT_EQ(theDelegate.getConfig(4).familyObject().at("valid-lifetime"), 1111);
    EXPECT_EQ(theDelegate.getConfig(6).familyObject().at("valid-lifetime"), 2222);

    // A DHCPv6 text under the DHCPv4 name is written to the DHCPv6 service.
    theFiles.clear();
    // The files are read again because the write has changed both services, and records with the
    // earlier stamps would count as stale.
    theDelegate.getAdvancedServerOptions(theFiles);
    theDocument6 = json::parse(theFiles[1].value);
    theDocument6["Dhcp6"]["valid-lifetime"] = 3333;
    // The record keeps the name and stamp of the DHCPv4 file and takes the DHCPv6 text, so the
    // root key in the text is what decides where it goes.
    orvoFileRecord theCrossed = theFiles[0];
    theCrossed.value = theDocument6.dump();
    theCrossed.itsFlag = true;
    theDelegate.setAdvancedServerOptions({theCrossed});
    EXPECT_EQ(keatest::runningService(theSix).at("valid-lifetime"), 3333);
    // The DHCPv4 service keeps its 1111 from the first round, although the record carried its
    // name.
    EXPECT_EQ(keatest::runningService(theFour).at("valid-lifetime"), 1111);
    std::string theOutput;
    EXPECT_TRUE(theSix.check(json::parse(qvtest::readFile(theSix.configPath())), &theOutput)) << theOutput;

    // Kea refuses the second document: the first stays written, the second service is unchanged.
    theFiles.clear();
    theDelegate.getAdvancedServerOptions(theFiles);
    theDocument4 = json::parse(theFiles[0].value);
    theDocument6 = json::parse(theFiles[1].value);
    theDocument4["Dhcp4"]["valid-lifetime"] = 5555;
    // "zz" is not hexadecimal, so this is valid JSON with an invalid prefix: it passes the parser
    // and is turned down by Kea itself.
    theDocument6["Dhcp6"]["subnet6"][0]["subnet"] = "2001:db8:zz::/64";
    theFiles[0].value = theDocument4.dump();
    theFiles[1].value = theDocument6.dump();
    theFiles[0].itsFlag = theFiles[1].itsFlag = true;
    EXPECT_EQ(outcome([&] { theDelegate.setAdvancedServerOptions(theFiles); }).first, 5376);
    // The two writes are not one transaction. DHCPv4 goes first and keeps 5555 although the call
    // as a whole throws, so a caller that gets this error must not assume that nothing was
    // changed.
    EXPECT_EQ(keatest::runningService(theFour).at("valid-lifetime"), 5555);
    EXPECT_EQ(keatest::runningService(theSix).at("subnet6")[0].at("subnet"), "2001:db8:1::/64");

    // DHCPv6 options carry no pseudo options, though the subnet has its lifetime.
    rkOptionLocation theScope6;
    // The location has to state its family, since the other tests leave this field at its default
    // to reach DHCPv4.
    theScope6.itsIPVersion = 6;
    theScope6.itsScopeRef.itsAddress = address("2001:db8:1::");
    theDelegate.setOptions(theScope6, {{"::23", "2001:db8:1::53", true}});
    EXPECT_EQ(keatest::runningService(theSix).at("subnet6")[0].at("option-data")[0].at("data"), "2001:db8:1::53");
    const qvDHCPOptionValueList theValues6 = theDelegate.getOptions(theScope6);
    // Address lists come back in the same form as for DHCPv4: the first element of "::23" is
    // "::23.1".
    EXPECT_NE(findValue(theValues6, "::23.1"), nullptr);
    EXPECT_EQ(findValue(theValues6, "::51"), nullptr);
    EXPECT_EQ(findValue(theValues6, "::82"), nullptr);
    EXPECT_TRUE(theSix.check(json::parse(qvtest::readFile(theSix.configPath())), &theOutput)) << theOutput;
}

// Leaving a relationship this server is not the primary of: 1 disables its scopes, 2 removes them.
TEST(rkKeaDelegateOptions, LeavingAsTheNonPrimaryTreatsTheScopes) {
    // Both treatments run against a fresh Kea, since either of them takes the subnet out of the
    // running configuration.
    for (const std::uint32_t theTreatment : {1u, 2u}) {
        SCOPED_TRACE(theTreatment);
        OptionSite theSite([](json& ioService) {
            haSetup("hot-standby", "standby")(ioService);
            // This server is the standby.
            json& thePeers = ioService["hooks-libraries"][1]["parameters"]["high-availability"][0]["peers"];
            // The roles are swapped while the names stay, so "alpha" is the standby and "beta" the
            // primary. The listing must then name "beta" as the primary server.
            thePeers[0]["role"] = "standby";
            thePeers[1]["role"] = "primary";
        });
        std::vector<rkFailoverRelationship> theList;
        theSite.itsDelegate->getFailoverRelationships(theList);
        ASSERT_EQ(theList.size(), 1u);
        EXPECT_EQ(theList[0].itsServerType, dhcpFailoverServerType_secondaryServer);
        EXPECT_EQ(theList[0].itsPrimaryServer, "beta");
        theSite.itsDelegate->removeFailoverRelationship(theList[0].itsName, theTreatment, 4);
        const json theAfter = theSite.running();
        // Kea itself has no subnet left under either treatment. The difference shows in the
        // delegate's scope list: a disabled scope is still listed there with itsEnabled at 0,
        // while a removed one is gone.
        EXPECT_TRUE(theAfter.value("subnet4", json::array()).empty()) << theAfter.dump();
        const std::vector<rkScope> theScopes = theSite.itsDelegate->getScopeList();
        if (theTreatment == 1) {
            // Stops the test on a wrong count, because element 0 is read on the next line.
            ASSERT_EQ(theScopes.size(), 1u);
            EXPECT_EQ(theScopes[0].itsEnabled, 0u);
        } else {
            EXPECT_TRUE(theScopes.empty());
        }
        EXPECT_EQ(theAfter.at("hooks-libraries").dump().find("libdhcp_ha"), std::string::npos);
        EXPECT_TRUE(theSite.fileAccepted());
    }
}

}  // namespace
