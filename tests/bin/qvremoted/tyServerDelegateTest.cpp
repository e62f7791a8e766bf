// The delegate base: what its constructor completes, its refusals and do-nothing defaults, the
// split of renaming changes and the address texts; and the BIND 9 stand-in.

#include "tyControllerTestSupport.h"

#include "bind/tyBIND9Delegate.h"
#include "dns/qvDNSConstants.h"
#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qvtest;

namespace {

std::unique_ptr<TestDelegate> makeDelegate(const tyServerInfo& inInfo) {
    return std::make_unique<TestDelegate>(inInfo, std::make_shared<DelegateJournal>(),
                                          std::make_shared<DelegateBehaviour>());
}

tyServerInfo completed(const tyServerInfo& inInfo) {
    tyServerInfo theInfo;
    makeDelegate(inInfo)->getServerInfo(theInfo);
    return theInfo;
}

qvResourceRecord record(const std::string& inName, const std::string& inData) {
    return qvResourceRecord(nullptr, inName, "3600", 1, inData, "", 0, true);
}

}  // namespace

TEST(tyServerDelegate, ConstructorCompletesTheDescriptor) {
    TestDaemon::get().setPreferences({});
    tyServerInfo theInfo = serverInfo(6, "cloud");
    theInfo.expandControlStatements = 1;
    theInfo.providerProperties = "{\"a\":1}";
    const tyServerInfo theResult = completed(theInfo);
    EXPECT_EQ(theResult.queryAddress, kLoopbackAddress);
    EXPECT_EQ(theResult.queryAddress.toString(true), "127.0.0.1");
    // The host decides: without the preference the flag the central server sent is cleared.
    EXPECT_EQ(theResult.expandControlStatements, 0);
    EXPECT_EQ(theResult.providerProperties, "{\"a\":1}");
    EXPECT_EQ(theResult.name, "cloud");

    // A query address that is set stays, and so does a set second address.
    theInfo.queryAddress = qvIPv6("10.1.2.3");
    theInfo.auxAddress = qvIPv6("10.9.9.9");
    const tyServerInfo theKept = completed(theInfo);
    EXPECT_EQ(theKept.queryAddress, qvIPv6("10.1.2.3"));
    EXPECT_EQ(theKept.auxAddress, qvIPv6("10.9.9.9"));
}

TEST(tyServerDelegate, ExpandControlStatementsComesFromThePreference) {
    struct Case {
        const char* preference;  // null: no such entry
        std::uint8_t sent;
        std::uint8_t expected;
    };
    const Case theCases[] = {{"yes", 0, 1}, {"true", 0, 1}, {"1", 0, 1}, {"no", 1, 0}, {"0", 1, 0}, {nullptr, 1, 0}};
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.preference ? theCase.preference : "(none)");
        if (theCase.preference)
            TestDaemon::get().setPreferences({{"ExpandControlStatements", theCase.preference}});
        else
            TestDaemon::get().setPreferences({});
        tyServerInfo theInfo = serverInfo(5, "script");
        theInfo.expandControlStatements = theCase.sent;
        EXPECT_EQ(completed(theInfo).expandControlStatements, theCase.expected);
    }
    // A preference file that cannot be read counts as no preference.
    TestDaemon::get().writePreferenceText("<ExpandControlStatements value=\"yes\" />\n<Broken value=\"");
    tyServerInfo theInfo = serverInfo(5, "script");
    theInfo.expandControlStatements = 1;
    EXPECT_EQ(completed(theInfo).expandControlStatements, 0);
    TestDaemon::get().setPreferences({});
}

TEST(tyServerDelegate, BaseDefaults) {
    const auto theDelegate = makeDelegate(serverInfo(6, "cloud"));
    tyServerDelegate& theBase = *theDelegate;
    struct Refusal {
        const char* name;
        std::function<void()> call;
        qvErrorCode code;
        const char* text;
    };
    qvRecordCollection theRecords;
    tyZone theZone;
    qvProperties theOptions;
    const qvZoneIdentifier theID("", "example.com.", "", "");
    const Refusal theRefusals[] = {
        {"createServerScope", [&] { theBase.createServerScope("s"); }, 2310,
         "Creating server scopes is not implemented or not supported by this server type."},
        {"removeServerScope", [&] { theBase.removeServerScope("s"); }, 2310,
         "Removing server scopes is not implemented or not supported by this server type."},
        {"createZoneScope", [&] { theBase.createZoneScope("z.", "s", theRecords, theZone); }, 2310,
         "Creating zone scopes is not implemented or not supported by this server type."},
        {"removeZoneScope", [&] { theBase.tyServerDelegate::removeZoneScope("z.", "s"); }, 2310,
         "Removing zone scopes is not implemented or not supported by this server type."},
        {"getServerScopeOptions", [&] { theBase.getServerScopeOptions("s", theOptions); }, 2310,
         "Getting server scope options is not implemented or not supported by this server type."},
        {"setServerScopeOptions", [&] { theBase.setServerScopeOptions("s", theOptions); }, 2310,
         "Setting server scope options is not implemented or not supported by this server type."},
        {"getServerFileNames", [&] { theBase.getServerFileNames(true); }, 293,
         "Getting server files is not supported by this server type."},
        {"getDNSOptions", [&] { theBase.getDNSOptions(theID); }, 261,
         "This request is not supported by this service type"},
        {"setDNSOptions", [&] { theBase.setDNSOptions(theID, nlohmann::json::object()); }, 261,
         "This request is not supported by this service type"},
    };
    for (const Refusal& theRefusal : theRefusals) {
        SCOPED_TRACE(theRefusal.name);
        try {
            theRefusal.call();
            ADD_FAILURE() << "no exception";
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), theRefusal.code);
            EXPECT_TRUE(theError.equalText(theRefusal.text)) << theError.what();
        }
    }

    EXPECT_EQ(theBase.getViews(), std::set<std::string>{""});
    EXPECT_EQ(theBase.getServiceStatus(), 0);
    EXPECT_FALSE(theBase.initializeTimestampCache({{theID, qvDateTime(5u)}}));
    EXPECT_FALSE(theBase.hasZoneErrors());
    EXPECT_EQ(theBase.getZoneErrorCheckError().getErrorValue(), 0);
    qvDateTime theTime(7u);
    EXPECT_FALSE(theBase.getLastZoneTransferTime(theZone, theTime));
    EXPECT_EQ(theTime.getSeconds(), 7u);

    // Do-nothing defaults leave what the caller made as it was.
    tyZoneSigningKeyDescriptor theKey;
    theKey.itsKeyLength = 4096;
    theBase.signZone("ctx", "example.com.");
    theBase.createSigningKey("ctx", "example.com.", theKey, theKey);
    EXPECT_EQ(theKey.itsKeyLength, 4096u);
    std::vector<std::string> theScopes{"kept"};
    theBase.getDNSScopes("", theScopes);
    EXPECT_EQ(theScopes, std::vector<std::string>{"kept"});
    std::vector<tyZoneError> theErrors{tyZoneError("v", "z.", 1, "m")};
    theBase.getZoneErrors(theErrors);
    EXPECT_EQ(theErrors.size(), 1u);
    qvFieldDefList theDefinitions(2);
    theBase.getServerPropertiesInfo(theDefinitions);
    EXPECT_TRUE(theDefinitions.empty());

    // updateServerInfo keeps the stored descriptor.
    tyServerInfo theOther = serverInfo(6, "renamed");
    theBase.tyServerDelegate::updateServerInfo(theOther);
    tyServerInfo theStored;
    theBase.getServerInfo(theStored);
    EXPECT_EQ(theStored.name, "cloud");
}

TEST(tyServerDelegate, SplitRenamedRecordChanges) {
    EXPECT_EQ(splitRenamedRecordChanges(qvRecordChangeList()).size(), 0u);

    qvRecordChangeList theList;
    theList.addCreate(record("new", "10.0.0.1"), 4, 9, 0);
    qvRecordChangeList::Entry theDataOnly;
    theDataOnly.type = qvRecordChangeList::type_modify;
    theDataOnly.before = record("www", "10.0.0.1");
    theDataOnly.after = record("www", "10.0.0.2");
    theDataOnly.oldIndex = 1;
    theDataOnly.newIndex = 2;
    theDataOnly.ref = 7;
    theDataOnly.changeIndex = 1;
    theList.add(theDataOnly);
    qvRecordChangeList::Entry theRename = theDataOnly;
    theRename.after = record("web", "10.0.0.2");
    theRename.changeIndex = 2;
    theList.add(theRename);
    theList.addDelete(record("old", "10.0.0.3"), 5, 3);

    const qvRecordChangeList theResult = splitRenamedRecordChanges(theList);
    ASSERT_EQ(theResult.size(), 5u);
    std::vector<qvRecordChangeList::Entry> theEntries(theResult.begin(), theResult.end());
    EXPECT_EQ(theEntries[0].type, qvRecordChangeList::type_create);
    EXPECT_EQ(theEntries[1].type, qvRecordChangeList::type_modify);
    EXPECT_EQ(theEntries[1].after.name(), "www");
    // The rename: a delete of the old record, then a create of the new one, both reported under
    // the change's own index.
    EXPECT_EQ(theEntries[2].type, qvRecordChangeList::type_delete);
    EXPECT_EQ(theEntries[2].before.name(), "www");
    EXPECT_EQ(theEntries[2].oldIndex, 1);
    EXPECT_EQ(theEntries[2].ref, 7);
    EXPECT_EQ(theEntries[2].changeIndex, 2);
    EXPECT_EQ(theEntries[3].type, qvRecordChangeList::type_create);
    EXPECT_EQ(theEntries[3].after.name(), "web");
    EXPECT_EQ(theEntries[3].after.data(), "10.0.0.2");
    EXPECT_EQ(theEntries[3].newIndex, 2);
    EXPECT_EQ(theEntries[3].ref, 7);
    EXPECT_EQ(theEntries[3].changeIndex, 2);
    EXPECT_EQ(theEntries[4].type, qvRecordChangeList::type_delete);
    // The input is left as it was.
    EXPECT_EQ(theList.size(), 4u);

    // A data-only modify list comes back equal.
    qvRecordChangeList theDataList;
    theDataList.add(theDataOnly);
    const qvRecordChangeList theSame = splitRenamedRecordChanges(theDataList);
    ASSERT_EQ(theSame.size(), 1u);
    EXPECT_EQ(theSame.begin()->type, qvRecordChangeList::type_modify);
    EXPECT_EQ(theSame.begin()->before.data(), "10.0.0.1");
    EXPECT_EQ(theSame.begin()->after.data(), "10.0.0.2");
}

TEST(tyServerDelegate, AddressListToTexts) {
    EXPECT_TRUE(addressListToTexts({}).empty());
    EXPECT_EQ(addressListToTexts({qvIPv6("192.0.2.1"), qvIPv6("2001:db8:0:0:0:0:0:1"), qvIPv6("::1")}),
              (std::vector<std::string>{"192.0.2.1", "2001:db8::1", "::1"}));
}

TEST(tyServerDelegate, ABIND9DelegateWithoutItsConfigurationCannotBeServed) {
    TestDaemon::get().setPreferences({{"ConfigFile", "/nonexistent/qvtest/named.conf"}});
    tyServerInfo theInfo = serverInfo(2, "");
    theInfo.serverID = 1;
    theInfo.isLocal = 1;
    ty::BIND9Delegate theDelegate(theInfo);
    EXPECT_FALSE(theDelegate.initialize());
    tyServerInfo theCompleted;
    theDelegate.getServerInfo(theCompleted);
    EXPECT_EQ(theCompleted.productName, "BIND 9");
    EXPECT_EQ(theCompleted.serviceCode, 64);
    EXPECT_EQ(theCompleted.useTTLDirective, 1);
    TestDaemon::get().setPreferences({});
}
