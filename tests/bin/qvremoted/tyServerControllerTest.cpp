// The server controller with test delegates in its table: adding and modifying servers,
// forwarding, the configuration pass, IXFR logging, the zone-scope guard, start-up and
// shutdown, the zone-error pass and the AWS use count.

#include "tyControllerTestSupport.h"

#include "aws/qvAwsSdk.h"
#include "foundation/qvException.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qvtest;

namespace {

qvException catchException(const std::function<void()>& inCall) {
    try {
        inCall();
    } catch (const qvException& theError) {
        return theError;
    }
    ADD_FAILURE() << "no qvException thrown";
    return qvException(0);
}

// Settings as SetSystemSettings builds them: the defaults with the received pairs read in as
// they stand (the net form keeps even values a setter would refuse).
uloSystemSettings settingsWith(const std::string& inName, const std::string& inValue) {
    qvDynamicNetWriter theWriter;
    theWriter.writeUInt32(1);
    theWriter.writeString(inName);
    theWriter.writeString(inValue);
    uloSystemSettings theSettings;
    qvNetReader theReader(theWriter.data(), theWriter.length());
    theReader >> theSettings;
    return theSettings;
}

bool eventually(const std::function<bool()>& inCondition) {
    const auto theEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!inCondition()) {
        if (std::chrono::steady_clock::now() > theEnd) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST_F(ControllerTest, AddingTheSameServerAgainKeepsTheFirstDelegate) {
    struct Case {
        const char* name;
        tyServerInfo first;
        tyServerInfo second;
        bool same;
    };
    auto withGuid = [](tyServerInfo inInfo, std::uint32_t inFirstWord) {
        inInfo.guid.data1 = inFirstWord;
        return inInfo;
    };
    const Case theCases[] = {
        {"same type and name", serverInfo(6, "acct"), serverInfo(6, "acct"), true},
        {"name compared with case", serverInfo(6, "acct"), serverInfo(6, "Acct"), false},
        {"same type and address", serverInfo(6, "a", "192.0.2.7"), serverInfo(6, "b", "192.0.2.7"), true},
        {"both local", serverInfo(5, "script-a"), serverInfo(5, "script-b"), true},
        {"other type, same name", serverInfo(6, "acct"), serverInfo(7, "acct"), false},
        {"distinct GUIDs, same name", withGuid(serverInfo(6, "acct"), 1), withGuid(serverInfo(6, "acct"), 2), false},
        {"same GUID, other name", withGuid(serverInfo(6, "a"), 3), withGuid(serverInfo(6, "b"), 3), true},
        {"one GUID missing", withGuid(serverInfo(6, "acct"), 1), serverInfo(6, "acct"), true},
        {"distinct GUIDs of BIND 9", withGuid(serverInfo(2, ""), 1), withGuid(serverInfo(2, ""), 2), true},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        SetUp();
        tyServerInfo theFirst = theCase.first;
        itsController->addServer(theFirst);
        ASSERT_EQ(theFirst.serverID, 1u);
        tyServerInfo theSecond = theCase.second;
        theSecond.auxText1 = "sent again";
        itsController->addServer(theSecond);
        if (!theCase.same) {
            EXPECT_EQ(theSecond.serverID, 2u);
            EXPECT_EQ(itsJournal->count("updateServerInfo@1"), 0u);
            itsJournal->clear();
            continue;
        }
        EXPECT_EQ(theSecond.serverID, 1u);
        EXPECT_EQ(itsJournal->count("updateServerInfo@1"), 1u);
        EXPECT_EQ(itsJournal->count("initialize@1"), 1u);
        EXPECT_EQ(delegate(1)->lastUpdate().auxText1, "sent again");
        // The reply carries the stored descriptor, not the one sent.
        EXPECT_EQ(theSecond.name, theFirst.name);
        EXPECT_EQ(theSecond.auxText1, "");
        EXPECT_EQ(itsController->getDelegates().size(), 1u);
        itsJournal->clear();
    }
}

TEST_F(ControllerTest, AddServerCompletesTheDescriptor) {
    tyServerInfo theInfo = serverInfo(6, "acct");
    theInfo.providerProperties = "{\"tenant\":\"t\"}";
    itsController->addServer(theInfo);
    EXPECT_EQ(theInfo.serverID, 1u);
    EXPECT_EQ(theInfo.isLocal, 0);
    EXPECT_EQ(theInfo.queryAddress.toString(true), "127.0.0.1");
    EXPECT_EQ(theInfo.providerProperties, "{\"tenant\":\"t\"}");
    EXPECT_EQ(itsController->getNextServerID(), 2u);
}

TEST_F(ControllerTest, AFailedInitializeGivesTheIdBack) {
    struct Case {
        const char* name;
        std::int32_t type;
        int initializeResult;
        qvErrorCode code;
        const char* text;
    };
    const Case theCases[] = {
        {"BIND 9 answers false", 2, 0, 4688, tyServerController::kLocalNotAvailable},
        {"Azure answers false", 6, 0, 4688, "Server controller of type 6 not available."},
        {"Route 53 answers false", 7, 0, 4688, "Server controller of type 7 not available."},
        {"initialize throws", 6, -1, 4711, "initialize failed on purpose."},
        {"no delegate for the type", 9, 1, 4688, "Server controller of type 9 not available."},
        {"unknown type", 0, 1, 4688, "Server controller of type 0 not available."},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        SetUp();
        const std::uint32_t theUses = awsSdkUseCount();
        itsBehaviour->initializeResult = theCase.initializeResult;
        tyServerInfo theInfo = serverInfo(theCase.type, "first");
        const qvException theError = catchException([&] { itsController->addServer(theInfo); });
        EXPECT_EQ(theError.getCode(), theCase.code);
        EXPECT_STREQ(theError.what(), theCase.text);
        EXPECT_TRUE(itsController->getDelegates().empty());
        // A Route 53 delegate that could not start gave its use of the AWS layer back.
        EXPECT_EQ(awsSdkUseCount(), theUses);
        itsBehaviour->initializeResult = 1;
        tyServerInfo theNext = serverInfo(6, "next");
        itsController->addServer(theNext);
        EXPECT_EQ(theNext.serverID, 1u);
    }
}

TEST_F(ControllerTest, ANewDelegateTriggersTheZoneErrorCheck) {
    itsBehaviour->initializeResult = 0;  // no local server
    itsController->initialize();
    itsBehaviour->initializeResult = 1;
    ASSERT_EQ(itsController->getZoneErrorCheckInterval(), 300000u);
    tyServerInfo theInfo = serverInfo(6, "acct");
    itsController->addServer(theInfo);
    EXPECT_TRUE(eventually([&] { return itsJournal->count("checkForZoneErrors@1") == 1; }));
    // A server found again is no new delegate: no further check.
    tyServerInfo theAgain = serverInfo(6, "acct");
    itsController->addServer(theAgain);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(itsJournal->count("checkForZoneErrors@1"), 1u);
}

TEST_F(ControllerTest, ModifyServer) {
    tyServerInfo theCloud = serverInfo(6, "acct");
    theCloud.providerProperties = "{\"key\":\"one\"}";
    itsController->addServer(theCloud);
    tyServerInfo theScript = serverInfo(5, "script");
    itsController->addServer(theScript);
    ASSERT_EQ(theScript.serverID, 2u);
    const auto theOriginal = itsController->getDelegate(1);
    itsJournal->clear();

    // Not a cloud server: nothing happens.
    tyServerInfo theModifiedScript = serverInfo(5, "script");
    theModifiedScript.providerProperties = "{\"changed\":1}";
    itsController->modifyServer(theModifiedScript);
    EXPECT_TRUE(itsJournal->lines().empty());

    // Unchanged provider properties: only updateServerInfo, the stored copy stays.
    tyServerInfo theSame = serverInfo(6, "acct");
    theSame.providerProperties = "{\"key\":\"one\"}";
    theSame.auxText2 = "new text";
    itsController->modifyServer(theSame);
    EXPECT_EQ(itsJournal->lines(), std::vector<std::string>{"updateServerInfo@1"});
    EXPECT_EQ(itsController->getDelegate(1), theOriginal);
    tyServerInfo theStored;
    itsController->getServerInfo(1, theStored);
    EXPECT_EQ(theStored.auxText2, "");
    itsJournal->clear();

    // Changed ones replace the delegate under the same id, even when it cannot start.
    itsBehaviour->initializeResult = 0;
    tyServerInfo theChanged = serverInfo(6, "acct");
    theChanged.providerProperties = "{\"key\":\"two\"}";
    itsController->modifyServer(theChanged);
    EXPECT_EQ(theChanged.serverID, 1u);
    const auto theReplacement = itsController->getDelegate(1);
    EXPECT_NE(theReplacement, theOriginal);
    itsController->getServerInfo(1, theStored);
    EXPECT_EQ(theStored.providerProperties, "{\"key\":\"two\"}");
    EXPECT_EQ(itsJournal->count("initialize@1"), 1u);
    // The old delegate goes with its last holder.
    EXPECT_EQ(itsJournal->count("destroy@1"), 0u);
    const_cast<std::shared_ptr<tyServerDelegate>&>(theOriginal).reset();
    EXPECT_EQ(itsJournal->count("destroy@1"), 1u);
    itsBehaviour->initializeResult = 1;

    // No match: added as a new server.
    tyServerInfo theOther = serverInfo(6, "other");
    itsController->modifyServer(theOther);
    EXPECT_EQ(theOther.serverID, 3u);
    EXPECT_EQ(itsController->getDelegates().size(), 3u);
}

TEST_F(ControllerTest, RouteFiftyThreeDelegatesHoldOneUseOfTheAwsLayerEach) {
    const std::uint32_t theBase = awsSdkUseCount();
    tyServerInfo theFirst = serverInfo(7, "aws-a");
    theFirst.providerProperties = "{\"k\":1}";
    itsController->addServer(theFirst);
    tyServerInfo theSecond = serverInfo(7, "aws-b");
    itsController->addServer(theSecond);
    EXPECT_EQ(awsSdkUseCount(), theBase + 2);
    EXPECT_TRUE(isAwsSdkStarted());
    // Other types take none.
    tyServerInfo theAzure = serverInfo(6, "azure");
    itsController->addServer(theAzure);
    EXPECT_EQ(awsSdkUseCount(), theBase + 2);

    // A replacement takes its own use; the replaced delegate gives its use back when it goes.
    const auto theHeld = itsController->getDelegate(1);
    tyServerInfo theChanged = serverInfo(7, "aws-a");
    theChanged.providerProperties = "{\"k\":2}";
    itsController->modifyServer(theChanged);
    EXPECT_EQ(awsSdkUseCount(), theBase + 3);
    const_cast<std::shared_ptr<tyServerDelegate>&>(theHeld).reset();
    EXPECT_EQ(awsSdkUseCount(), theBase + 2);

    // Shutdown counts nothing down itself: the uses go with the delegates, once each, however
    // often it runs.
    const auto theStillHeld = itsController->getDelegate(2);
    itsController->stopZoneErrorCheck();
    EXPECT_EQ(awsSdkUseCount(), theBase + 1);
    itsController->stopZoneErrorCheck();
    EXPECT_EQ(awsSdkUseCount(), theBase + 1);
    const_cast<std::shared_ptr<tyServerDelegate>&>(theStillHeld).reset();
    EXPECT_EQ(awsSdkUseCount(), theBase);
    itsController.reset();
    EXPECT_EQ(awsSdkUseCount(), theBase);
}

TEST_F(ControllerTest, ForwardingFindsTheDelegateById) {
    tyServerInfo theInfo = serverInfo(6, "acct");
    itsController->addServer(theInfo);
    itsController->reloadServer(1, true);
    qvProperties theStatus;
    itsController->getServerStatus(1, theStatus);
    EXPECT_EQ(itsJournal->count("reloadServer@1"), 1u);
    EXPECT_EQ(itsJournal->count("getServerStatus@1"), 1u);
    // Base answers come through unchanged, errors too.
    EXPECT_EQ(itsController->getViews(1), std::set<std::string>{""});
    EXPECT_EQ(catchException([&] { itsController->createServerScope(1, "s"); }).getCode(), 2310);

    const qvException theMissing = catchException([&] { itsController->reloadServer(9, true); });
    EXPECT_EQ(theMissing.getCode(), 288);
    EXPECT_STREQ(theMissing.what(), "Server not found.");
    EXPECT_EQ(catchException([&] { itsController->getDelegate(0); }).getCode(), 288);
    EXPECT_EQ(catchException([&] { itsController->readConfiguration(9, nullptr); }).getCode(), 288);

    tyServerInfo theProbe = serverInfo(6, "kept");
    std::uint32_t theNumber = 5;
    EXPECT_FALSE(itsController->probeDNSServer("host", theProbe, theNumber));
    EXPECT_EQ(theNumber, 0xFFFFFFFFu);
    EXPECT_EQ(theProbe.name, "kept");
}

TEST_F(ControllerTest, ReadConfigurationOfAllServersCallsEveryOne) {
    for (const char* theName : {"a", "b", "c"}) {
        tyServerInfo theInfo = serverInfo(6, theName);
        itsController->addServer(theInfo);
    }
    itsBehaviour->readConfigurationFor = [](std::uint32_t inID) { return inID != 2; };
    EXPECT_FALSE(itsController->readConfiguration(tyServerController::kAllServers, nullptr));
    EXPECT_EQ(itsJournal->countOperation("readConfiguration"), 3u);
    EXPECT_EQ(itsJournal->count("readConfiguration@3"), 1u);
    itsJournal->clear();

    EXPECT_FALSE(itsController->readConfiguration(2, nullptr));
    EXPECT_TRUE(itsController->readConfiguration(3, nullptr));
    EXPECT_EQ(itsJournal->lines(), (std::vector<std::string>{"readConfiguration@2", "readConfiguration@3"}));
    itsBehaviour->readConfigurationFor = nullptr;
    EXPECT_TRUE(itsController->readConfiguration(tyServerController::kAllServers, nullptr));

    // With no servers at all there is nothing to fail.
    tyServerController theEmpty;
    EXPECT_TRUE(theEmpty.readConfiguration(tyServerController::kAllServers, nullptr));
}

TEST_F(ControllerTest, LogIXFRForZone) {
    struct Case {
        const char* preference;  // null: not set
        const char* zone;
        bool fullZone;
        bool logs;
    };
    const Case theCases[] = {
        {"Example.COM", "example.com.", false, true}, {"example.com.", "EXAMPLE.com.", false, true},
        {"Example.COM", "other.com.", false, false},  {"*", "other.com.", false, true},
        {"  * ", "other.com.", false, true},          {"", "example.com.", false, false},
        {nullptr, "example.com.", false, false},      {"*", "example.com.", true, false},
    };
    itsBehaviour->increment.addCreate(qvResourceRecord(nullptr, "www", "60", 1, "10.0.0.1"), 1, -1, 0);
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(std::string(theCase.preference ? theCase.preference : "(none)") + " " + theCase.zone);
        if (theCase.preference)
            TestDaemon::get().setPreferences({{"LogIXFRForZone", theCase.preference}});
        else
            TestDaemon::get().setPreferences({});
        tyServerController theController;
        theController.setDelegateCreator(2, testDelegateCreator(itsJournal, itsBehaviour));
        theController.initialize();
        itsBehaviour->answersFullZone = theCase.fullZone;
        LogCapture theLog;
        qvRecordChangeList theChanges;
        tyZoneModInfo theModInfo;
        bool theFull = false;
        theController.getZoneIncrement(1, qvZoneIdentifier("", theCase.zone, "", ""), qvResourceRecord(), theChanges,
                                       false, theModInfo, theFull, false);
        EXPECT_EQ(theFull, theCase.fullZone);
        EXPECT_EQ(theChanges.size(), 1u);
        const std::string theLine = std::string("Logging out IXFR for the zone \"") + theCase.zone + "\"";
        EXPECT_EQ(theLog->count(theLine), theCase.logs ? 1u : 0u) << theLog->all();
        EXPECT_EQ(theLog->contains("for the change list"), theCase.logs) << theLog->all();
    }
    TestDaemon::get().setPreferences({{"LogIXFRForZone", "  * "}});
    tyServerController theTrimmed;
    theTrimmed.setDelegateCreator(2, testDelegateCreator(itsJournal, itsBehaviour));
    theTrimmed.initialize();
    EXPECT_EQ(theTrimmed.getLogIXFRForZone(), "*");
}

TEST_F(ControllerTest, RemoveZoneScopeOnlyFromTheCacheZone) {
    tyServerInfo theInfo = serverInfo(6, "acct");
    itsController->addServer(theInfo);
    const char* kRefusal =
        "Erroneous attempt to remove zone scope \"s1'\" from \"$z\" was prevented because this is not a caching zone.";
    auto refusal = [&](const std::string& inZone) {
        std::string theText = kRefusal;
        theText.replace(theText.find("$z"), 2, inZone);
        return theText;
    };
    struct Case {
        const char* name;
        const char* zone;
        int rootZoneType;  // -1: no "." zone in the map
        bool absent;
        bool allowed;
    };
    const Case theCases[] = {
        {"no cache zone in the map", ".", -1, false, true},
        {"hint zone", ".", 2, false, true},
        {"absent master", ".", 0, true, true},
        {"master root zone", ".", 0, false, false},
        {"other zone name", "example.com.", -1, false, false},
        {"root without its dot written twice", "..", -1, false, false},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        if (theCase.rootZoneType >= 0) {
            tyZone theRoot("", ".", "", static_cast<std::uint8_t>(theCase.rootZoneType), 1, "", 0, "", "", "", 0, 0, 0,
                           1, 0);
            theRoot.setIsAbsent(theCase.absent);
            delegate(1)->publishZone(theRoot);
        }
        itsJournal->clear();
        if (theCase.allowed) {
            itsController->removeZoneScope(1, theCase.zone, "s1");
            EXPECT_EQ(itsJournal->count(std::string("removeZoneScope ") + theCase.zone + " s1@1"), 1u);
        } else {
            const qvException theError = catchException([&] { itsController->removeZoneScope(1, theCase.zone, "s1"); });
            EXPECT_EQ(theError.getCode(), 261);
            EXPECT_EQ(theError.what(), refusal(theCase.zone));
            EXPECT_EQ(itsJournal->countOperation("removeZoneScope " + std::string(theCase.zone) + " s1"), 0u);
        }
    }
    EXPECT_EQ(catchException([&] { itsController->removeZoneScope(7, ".", "s1"); }).getCode(), 288);
}

TEST_F(ControllerTest, InitializeReadsTheCheckInterval) {
    struct Case {
        const char* name;
        const char* preferenceText;  // null: no preference file at all
        std::uint32_t interval;
    };
    const Case theCases[] = {
        {"60 s", "<CheckForZoneErrorsInterval value=\"60\" />\n", 60000},
        {"missing", "<Other value=\"1\" />\n", 300000},
        {"not a number", "<CheckForZoneErrorsInterval value=\"soon\" />\n", 300000},
        {"zero", "<CheckForZoneErrorsInterval value=\"0\" />\n", 10000},
        {"past 32 bits", "<CheckForZoneErrorsInterval value=\"4294968\" />\n", 2147483647},
        {"largest", "<CheckForZoneErrorsInterval value=\"4294967295\" />\n", 2147483647},
        {"unreadable file", "<CheckForZoneErrorsInterval value=\"60\" />\n<Broken value=\"", 300000},
        {"no file", nullptr, 300000},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        if (theCase.preferenceText)
            TestDaemon::get().writePreferenceText(theCase.preferenceText);
        else
            TestDaemon::get().clearPreferenceFile();
        tyServerController theController;
        theController.setDelegateCreator(2, testDelegateCreator(itsJournal, itsBehaviour));
        theController.initialize();
        EXPECT_TRUE(theController.hasZoneErrorCheckThread());
        EXPECT_EQ(theController.getZoneErrorCheckInterval(), theCase.interval);
    }
    TestDaemon::get().setPreferences({});
}

TEST_F(ControllerTest, InitializeRegistersTheLocalServer) {
    itsController->initialize();
    const auto theLocal = itsController->getDelegates();
    ASSERT_EQ(theLocal.size(), 1u);
    tyServerInfo theInfo;
    itsController->getServerInfo(1, theInfo);
    EXPECT_EQ(theInfo.serverType, 2);
    EXPECT_EQ(theInfo.isLocal, 1);
    EXPECT_EQ(theInfo.address.toString(true), "127.0.0.1");
    EXPECT_TRUE(theInfo.guid.isNull());
    EXPECT_EQ(theInfo.name, "");
    tyServerInfo theNext = serverInfo(6, "acct");
    itsController->addServer(theNext);
    EXPECT_EQ(theNext.serverID, 2u);

    // A local server that cannot start is simply not there: the first added server gets id 1.
    tyServerController theOther;
    theOther.setDelegateCreator(2, testDelegateCreator(itsJournal, itsBehaviour));
    theOther.setDelegateCreator(6, testDelegateCreator(itsJournal, itsBehaviour));
    itsBehaviour->initializeResult = 0;
    theOther.initialize();
    itsBehaviour->initializeResult = 1;
    EXPECT_TRUE(theOther.getDelegates().empty());
    tyServerInfo theFirst = serverInfo(6, "acct");
    theOther.addServer(theFirst);
    EXPECT_EQ(theFirst.serverID, 1u);

    // The real table's BIND 9 delegate without a configuration to serve.
    TestDaemon::get().setPreferences({{"ConfigFile", "/nonexistent/qvtest/named.conf"}});
    tyServerController theReal;
    theReal.initialize();
    EXPECT_TRUE(theReal.getDelegates().empty());
    tyServerInfo theBind = serverInfo(2, "");
    const qvException theError = catchException([&] { theReal.addServer(theBind); });
    TestDaemon::get().setPreferences({});
    EXPECT_EQ(theError.getCode(), 4688);
    EXPECT_STREQ(theError.what(), tyServerController::kLocalNotAvailable);
}

TEST_F(ControllerTest, StopZoneErrorCheckTwiceIsHarmless) {
    itsController->initialize();
    tyServerInfo theInfo = serverInfo(6, "acct");
    itsController->addServer(theInfo);
    LogCapture theLog;
    itsController->stopZoneErrorCheck();
    EXPECT_FALSE(itsController->hasZoneErrorCheckThread());
    EXPECT_TRUE(itsController->getDelegates().empty());
    EXPECT_EQ(itsJournal->count("destroy@1"), 1u);
    EXPECT_EQ(itsJournal->count("destroy@2"), 1u);
    EXPECT_TRUE(theLog->contains("Zone error check is running. Attempting to stop it."));
    EXPECT_TRUE(theLog->contains("Stopping zone error thread took"));
    itsController->stopZoneErrorCheck();
    EXPECT_EQ(theLog->count("Zone error check is running. Attempting to stop it."), 1u);
    EXPECT_EQ(catchException([&] { itsController->getDelegate(1); }).getCode(), 288);
}

TEST_F(ControllerTest, HealthChecks) {
    for (const char* theName : {"a", "b", "c"}) {
        tyServerInfo theInfo = serverInfo(6, theName);
        itsController->addServer(theInfo);
    }
    constexpr const char* kDisabled = "Health check disabled. Not checking for zone errors.";
    struct Case {
        const char* value;
        bool checked;
    };
    for (const Case& theCase : {Case{"", false}, Case{"1", false}, Case{"7", false}, Case{"0", true}}) {
        SCOPED_TRACE(std::string("\"") + theCase.value + "\"");
        itsController->setSystemSettings(settingsWith("disableHealthChecks", theCase.value));
        EXPECT_EQ(itsController->isHealthCheckDisabled(), !theCase.checked);
        itsJournal->clear();
        LogCapture theLog;
        itsController->checkAllServersForZoneErrors();
        itsController->checkAllServersForZoneErrors();
        EXPECT_EQ(itsJournal->countOperation("checkForZoneErrors"), theCase.checked ? 6u : 0u);
        EXPECT_EQ(theLog->count(kDisabled), theCase.checked ? 0u : 2u);
    }

    // New settings stop a running pass at the next server.
    itsController->setSystemSettings(settingsWith("disableHealthChecks", "0"));
    itsBehaviour->duringZoneCheck = [&](std::uint32_t inID) {
        if (inID == 1) itsController->setSystemSettings(settingsWith("disableHealthChecks", "1"));
    };
    itsJournal->clear();
    LogCapture theLog;
    itsController->checkAllServersForZoneErrors();
    EXPECT_EQ(itsJournal->countOperation("checkForZoneErrors"), 1u);
    EXPECT_EQ(theLog->count(kDisabled), 1u);
    itsBehaviour->duringZoneCheck = nullptr;

    // A value that is no number ends the pass with the conversion's error.
    itsController->setSystemSettings(settingsWith("disableHealthChecks", "maybe"));
    try {
        itsController->checkAllServersForZoneErrors();
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& theError) {
        EXPECT_EQ(std::string(theError.what()).rfind("Trying to convert string to integer: ", 0), 0u);
    }
}

TEST_F(ControllerTest, SettingsAndPassesVisitEveryServerInIdOrder) {
    for (const char* theName : {"a", "b", "c"}) {
        tyServerInfo theInfo = serverInfo(6, theName);
        itsController->addServer(theInfo);
    }
    itsJournal->clear();
    const auto theBefore = itsController->getSystemSettings();
    itsController->setSystemSettings(settingsWith("disableHealthChecks", "1"));
    EXPECT_EQ(itsJournal->lines(), (std::vector<std::string>{"systemSettingsChanged@1", "systemSettingsChanged@2",
                                                             "systemSettingsChanged@3"}));
    // A copy replaces the object as a whole; holders of the old one keep it.
    EXPECT_NE(itsController->getSystemSettings(), theBefore);
    EXPECT_EQ(theBefore->getValue("disableHealthChecks"), "0");
    EXPECT_EQ(itsController->getSystemSettings()->getValue("disableHealthChecks"), "1");
    itsJournal->clear();
    itsController->purgeAllZoneContainers();
    EXPECT_EQ(itsJournal->lines(), (std::vector<std::string>{"purgeZoneContainers@1", "purgeZoneContainers@2",
                                                             "purgeZoneContainers@3"}));
}
