// The registry in process: the factory, look-ups, registration and refresh, dispatch outside the
// locks, the client-class gate, the settings, inherited options and the scope-error check, with
// counting fake delegates given to the registry through its factory.
#include "ios/rkIOSServerDelegate4.h"
#include "rkFakeDelegate.h"
#include "rkMerakiServerDelegate.h"
#include "isc/rkISCDHCPServerDelegate4.h"
#include "cloud/AWSDelegate.h"
#include "cloud/AzureDelegate.h"

#include "aws/qvAwsSdk.h"
#include "dhcp/qvDHCPOption.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "runtime/qvPreferences.h"
#include "settings/uloSystemSettings.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"
#include "lib/server/qvDaemonTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace rktest;

namespace {

// Settings holding the given values as they stand, the way a SetSystemSettings payload brings them.
uloSystemSettings settingsWith(const std::vector<std::pair<std::string, std::string>>& inValues) {
    // Writes the count and then name and value pairs, and lets uloSystemSettings read them back.
    // The count has to equal the number of pairs written, as the reader relies on it to know where
    // the list ends.
    qvDynamicNetWriter theWriter;
    theWriter.writeUInt32(static_cast<std::uint32_t>(inValues.size()));
    for (const auto& [theName, theValue] : inValues) {
        theWriter.writeString(theName);
        theWriter.writeString(theValue);
    }
    // The reader is given the writer's buffer, so theWriter has to stay alive until readFromNet is
    // done.
    qvNetReader theReader(theWriter.data(), theWriter.length());
    uloSystemSettings theSettings;
    theSettings.readFromNet(theReader);
    return theSettings;
}

template <typename F>
qvException expectQv(F&& inCall) {
    try {
        inCall();
    } catch (const qvException& theException) {
        return theException;
    }
    ADD_FAILURE() << "no qvException";
    return qvException(0);
}

// Gives every test a registry whose delegates are fakes and whose scope-error thread is running.
// That thread is part of the setup because addServer fails with 261 without it, as
// DisabledHealthChecksStopEveryCounter shows.
class rkRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any server is added, since the registry makes a delegate during registration
        // and would otherwise make a real one.
        itsController.setDelegateFactory(itsFakes.factory());
        itsController.startScopeErrorCheck();
    }
    void TearDown() override { itsController.stopScopeErrorCheck(); }

    // Takes the record by value, because addServer writes the id into the record it is given. The
    // caller's record stays as it was and can be used for another registration.
    std::uint32_t add(rkServerInfo inInfo) {
        std::string theWarning;
        itsController.addServer(inInfo, theWarning);
        return inInfo.itsID;
    }
    // An unknown id throws from getDelegate; a null result would mean the registered delegate is
    // not a FakeDelegate.
    std::shared_ptr<FakeDelegate> fake(std::uint32_t inID) {
        return std::dynamic_pointer_cast<FakeDelegate>(itsController.getDelegate(inID));
    }

    // Members are destroyed in reverse order, so the controller goes first, while the fakes'
    // factory and the log capture it may still use are alive.
    qvtest::LogCapture itsLog;
    FakeFactory itsFakes;
    rkServerController itsController;
};

}  // namespace

TEST(rkDelegateFactory, TypeTable) {
    struct Case {
        std::uint32_t serverType;
        std::uint32_t cloudType;
        const char* kind;  // null: refused naming the server type
    };
    // The cloud type counts only when the server type is 0. Row {6, 3} pairs an unknown server
    // type with the cloud type that gives Azure in the first row, and it is still refused.
    const Case kCases[] = {
        {0, 3, "Azure"}, {0, 4, "AWS"},     {2, 0, "ISC"},   {3, 0, "IOS"},   {4, 0, "Kea"}, {5, 0, "Meraki"},
        {0, 0, nullptr}, {0, 1, nullptr}, {0, 2, nullptr}, {0, 5, nullptr}, {1, 0, nullptr}, {9, 0, nullptr},
        {6, 3, nullptr},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(std::to_string(theCase.serverType) + "/" + std::to_string(theCase.cloudType));
        rkServerInfo theInfo;
        theInfo.itsServerType = static_cast<DHCPServerType>(theCase.serverType);
        theInfo.itsCloudType = static_cast<qv::CloudType>(theCase.cloudType);
        // Connection text for the kinds that read JSON settings from it. The AWS row replaces it
        // further down with the fields that delegate needs.
        theInfo.itsConnectionTexts[3] = R"({"apiKey":"K-factory"})";
        if (!theCase.kind) {
            const qvException theError = expectQv([&] { rkServerController::createDelegate(theInfo); });
            EXPECT_EQ(theError.getCode(), 5376);
            // The message names the server type even when the cloud type is what did not fit: {0,
            // 5} gives "Unknown server type 0."
            EXPECT_TRUE(theError.equalText(
                ("Server controller not available. Unknown server type " + std::to_string(theCase.serverType) + ".")
                    .c_str()))
                << theError.what();
            continue;
        }
        // The Kea delegate looks for its server when it is made: a record naming none refuses.
        if (theCase.serverType == 4) {
            const qvException theError = expectQv([&] { rkServerController::createDelegate(theInfo); });
            // A different code from the 5376 above: the type is known here, and the refusal comes
            // from making the delegate.
            EXPECT_EQ(theError.getCode(), 522);
            continue;
        }
        // The AWS delegate reads its account's settings when it is made.
        if (theCase.cloudType == 4) theInfo.itsConnectionTexts[3] = R"({"accessKeyID":"AKID","secretAccessKey":"s"})";
        // Taken before the delegate exists, as making an AWS delegate adds one use of the SDK, and
        // the checks below compare with this value.
        const std::uint32_t theUsesBefore = awsSdkUseCount();
        rkServerController::DelegatePointer theDelegate = rkServerController::createDelegate(theInfo);
        ASSERT_TRUE(theDelegate);
        // Stays null if none of the casts below fits, so a delegate of an unexpected class fails
        // the test instead of passing under a wrong name.
        const char* theKind = nullptr;
        if (dynamic_cast<azure::AzureDelegate*>(theDelegate.get())) theKind = "Azure";
        if (dynamic_cast<aws::AWSDelegate*>(theDelegate.get())) theKind = "AWS";
        if (dynamic_cast<meraki::MerakiDelegate*>(theDelegate.get())) theKind = "Meraki";
        if (dynamic_cast<rkIOSServerDelegate4*>(theDelegate.get())) theKind = "IOS";
        // ISC and Kea share this class, so the cast alone cannot tell them apart and the
        // delegate's own type text is compared.
        if (auto* theISC = dynamic_cast<rkISCDHCPServerDelegate4*>(theDelegate.get())) theKind = theISC->serverTypeText();
        ASSERT_NE(theKind, nullptr);
        EXPECT_STREQ(theKind, theCase.kind);
        // Only the cloud kinds, which have server type 0, offer the network operations of
        // IPAMDelegate.
        EXPECT_EQ(dynamic_cast<IPAMDelegate*>(theDelegate.get()) != nullptr, theCase.serverType == 0);
        EXPECT_EQ(theDelegate->serverInfo().itsServerType, theInfo.itsServerType);
        if (dynamic_cast<aws::AWSDelegate*>(theDelegate.get())) {
            EXPECT_TRUE(isAwsSdkStarted());
            EXPECT_EQ(awsSdkUseCount(), theUsesBefore + 1);
            // theDelegate is the sole owner here, so the reset destroys the delegate, and its use
            // of the SDK must end with it.
            theDelegate.reset();
            EXPECT_EQ(awsSdkUseCount(), theUsesBefore);
        }
    }
}

TEST_F(rkRegistry, UnknownIdsAndSilentLookup) {
    // An operation forwarded to a server logs the unknown id and answers "Server not found.";
    // getDelegate below uses the same code with another text and logs nothing. The ids 77 and 78
    // differ so that the two log counts cannot mix.
    const qvException theForwarded = expectQv([&] { itsController.getScopeList(77); });
    EXPECT_EQ(theForwarded.getCode(), 288);
    EXPECT_TRUE(theForwarded.equalText("Server not found."));
    EXPECT_EQ(itsLog.log().count("Unable to find server with ID 77"), 1u);
    const qvException theSilent = expectQv([&] { itsController.getDelegate(78); });
    EXPECT_EQ(theSilent.getCode(), 288);
    EXPECT_TRUE(theSilent.equalText("Delegate not found."));
    EXPECT_EQ(itsLog.log().count("78"), 0u);
    // Neither failed look-up may reach a delegate.
    EXPECT_EQ(itsFakes.counters->calls, 0);
    // Removing an id that was never registered is accepted without an error.
    EXPECT_NO_THROW(itsController.removeServer(99));
}

TEST_F(rkRegistry, ClientClassGateAndTypeTest) {
    EXPECT_FALSE(itsController.hasServerOfType(DHCPServerType::iscDHCP));
    const std::uint32_t theKea = add(serverRecord(DHCPServerType::kea, "kea1", "192.0.2.4"));
    // A Kea server must not count as an ISC one, although both are served by the same delegate
    // class.
    EXPECT_FALSE(itsController.hasServerOfType(DHCPServerType::iscDHCP));
    const std::uint32_t theISC = add(serverRecord(DHCPServerType::iscDHCP, "isc1"));
    EXPECT_TRUE(itsController.hasServerOfType(DHCPServerType::iscDHCP));

    // The registry itself refuses by server type, before the delegate is asked. That is why the
    // call counter is still 0 after two refusals.
    const qvException theRefused = expectQv([&] { itsController.getClientClasses(theISC, 4); });
    EXPECT_EQ(theRefused.getCode(), 293);
    EXPECT_TRUE(theRefused.equalText("Client Classification is only supported on Kea servers"));
    rkClientClass theClass;
    EXPECT_EQ(expectQv([&] { itsController.createClientClass(theISC, theClass, {}, 4); }).getCode(), 293);
    EXPECT_EQ(itsFakes.counters->calls, 0);
    const std::vector<rkClientClass> theClasses = itsController.getClientClasses(theKea, 4);
    ASSERT_EQ(theClasses.size(), 1u);
    // The name comes from the fake, which shows that the Kea request was passed on and not
    // answered by the registry.
    EXPECT_EQ(theClasses.front().itsName, "from-delegate");
    EXPECT_EQ(itsFakes.counters->calls, 1);
}

TEST(rkHealthChecks, SwitchTable) {
    rkServerController theController;
    EXPECT_FALSE(theController.isHealthCheckDisabled());  // the registered default "0"
    // The setting is read as a number and any value but 0 disables the checks, so "7" does the
    // same as "1".
    const std::pair<const char*, bool> kCases[] = {{"0", false}, {"1", true}, {"7", true}, {"", true}};
    for (const auto& [theValue, theDisabled] : kCases) {
        theController.setSystemSettings(settingsWith({{"disableHealthChecks", theValue}}));
        EXPECT_EQ(theController.isHealthCheckDisabled(), theDisabled) << '"' << theValue << '"';
    }
    // Storing a value that is no number succeeds. The conversion happens on reading, so the
    // exception comes from isHealthCheckDisabled and not from setSystemSettings.
    theController.setSystemSettings(settingsWith({{"disableHealthChecks", "abc"}}));
    try {
        theController.isHealthCheckDisabled();
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& theError) {
        EXPECT_STREQ(theError.what(), "Trying to convert string to integer: abc");
    }
    rkServerInfo theInfo;
    theInfo.itsName = "kept";
    // The setting is still "abc" at this point, yet the probe does not throw: it answers false and
    // leaves the record it was given untouched.
    EXPECT_FALSE(theController.probeDHCPServer("x", qvIPv6("192.0.2.1"), theInfo));
    EXPECT_EQ(theInfo.itsName, "kept");
}

TEST_F(rkRegistry, BlockedDelegateStopsNoOtherServer) {
    auto theGate = std::make_shared<Gate>();
    FakeBehaviour theBlocking;
    theBlocking.blockScopeList = theGate;
    // A fake takes the behaviour that is set when it is made. The slow server therefore keeps the
    // gate after the behaviour is reset for the next one.
    itsFakes.behave(theBlocking);
    const std::uint32_t theSlow = add(serverRecord(DHCPServerType::kea, "slow", "192.0.2.5"));
    itsFakes.behave(FakeBehaviour());
    const std::uint32_t theQuick = add(serverRecord(DHCPServerType::kea, "quick", "192.0.2.6"));

    // The launch policy matters: a deferred call would not start until get(), and the wait for its
    // arrival at the gate would run out.
    auto theCall = std::async(std::launch::async, [&] { return itsController.getScopeList(theSlow).size(); });
    ASSERT_TRUE(theGate->waitArrived(5000));
    // Other servers, registration and removal go on while the call runs.
    EXPECT_EQ(itsController.getScopeList(theQuick).size(), 1u);
    const std::uint32_t theThird = add(serverRecord(DHCPServerType::kea, "third", "192.0.2.7"));
    // Ids are given in order, and this is the third registration.
    EXPECT_EQ(theThird, 3u);
    // Noted before the removal, so the two checks that follow can tell whether the slow fake has
    // been destroyed.
    const int theDestroyedBefore = itsFakes.counters->destroyed;
    itsController.removeServer(theSlow);
    // The id is gone for new callers at once, even though a call that started earlier is still
    // running on the delegate.
    EXPECT_EQ(expectQv([&] { itsController.getScopeList(theSlow); }).getCode(), 288);
    EXPECT_EQ(itsFakes.counters->destroyed, theDestroyedBefore);  // the running call still holds it
    theGate->open();
    // The call started before the removal still ends normally with its one scope.
    EXPECT_EQ(theCall.get(), 1u);
    // A scope-error pass that the third registration triggered may still hold its own copy.
    EXPECT_TRUE(qvtest::waitUntil([&] { return itsFakes.counters->destroyed == theDestroyedBefore + 1; }, 5000));
}

TEST_F(rkRegistry, RegistrationAndRefresh) {
    rkServerInfo theRecord = serverRecord(DHCPServerType::ciscoIOS, "router", "192.0.2.20");
    theRecord.itsConnectionTexts = {"admin", "secret-1", "enable-1", ""};
    const std::uint32_t theID = add(theRecord);
    EXPECT_EQ(theID, 1u);
    EXPECT_EQ(itsFakes.counters->initializeCalls, 1);
    // The same record again: the same delegate, no second initialize.
    auto theFirst = fake(theID);
    // An unchanged record is recognised and answered with the known id, so adding a server twice
    // costs no second connection.
    EXPECT_EQ(add(theRecord), theID);
    EXPECT_EQ(itsFakes.counters->initializeCalls, 1);
    EXPECT_EQ(fake(theID), theFirst);
    // A new password: a new delegate under the same id.
    theRecord.itsConnectionTexts[1] = "secret-2";
    // A copy is passed because addServer writes the id and the running state into it, and these
    // are what the next checks read.
    rkServerInfo theAnswer = theRecord;
    std::string theWarning;
    itsController.addServer(theAnswer, theWarning);
    EXPECT_EQ(theAnswer.itsID, theID);
    EXPECT_TRUE(theAnswer.itsRunning);
    EXPECT_EQ(itsFakes.counters->initializeCalls, 2);
    // theFirst still holds the old delegate here. That keeps its address taken, so the new one
    // cannot be placed there and the pointers are sure to differ.
    EXPECT_NE(fake(theID), theFirst);
    EXPECT_EQ(fake(theID)->serverInfo().itsConnectionTexts[1], "secret-2");
    EXPECT_EQ(itsLog.log().count("Credentials for known delegate \"router\" of type 3 with id: 1 changed"), 1u);
    theFirst.reset();
    // Passwords appear in no log line.
    for (const auto& theRecordLine : itsLog.log().records()) {
        // The common prefix covers the old and the new password, so neither may appear in any
        // message, the one about changed credentials included.
        EXPECT_EQ(theRecordLine.text.find("secret-"), std::string::npos) << theRecordLine.text;
        EXPECT_EQ(theRecordLine.text.find("enable-1"), std::string::npos) << theRecordLine.text;
    }
    // Two ISC servers of this host are one registration.
    const std::uint32_t theISC = add(serverRecord(DHCPServerType::iscDHCP, "isc-a"));
    // The name is not compared for ISC servers: "isc-b" gets the id of "isc-a", and the count
    // stays at 2 with the router.
    EXPECT_EQ(add(serverRecord(DHCPServerType::iscDHCP, "isc-b")), theISC);
    EXPECT_EQ(itsController.getServerCount(), 2u);
    // A remote server matches by address, then by name.
    const std::uint32_t theKea = add(serverRecord(DHCPServerType::kea, "kea-x", "198.51.100.9"));
    // The address matches, so the other name does not lead to a second registration.
    EXPECT_EQ(add(serverRecord(DHCPServerType::kea, "another-name", "198.51.100.9")), theKea);
    EXPECT_NE(add(serverRecord(DHCPServerType::meraki, "kea-x")), theKea);  // another type
    // Logged just once, as the second record with this address was matched to the known server and
    // not added.
    EXPECT_EQ(itsLog.log().count("Adding server \"kea-x\" with address \"198.51.100.9\" of type Kea (4)"), 1u);
}

TEST_F(rkRegistry, FailedRegistrationsChangeNothing) {
    struct Case {
        FakeBehaviour::Init init;
        const char* text;
    };
    // Both failures end in code 522, but the text tells them apart: an initialize that answers
    // false gives the general message, while a qvException has its own text put after a prefix.
    const Case kCases[] = {
        {FakeBehaviour::Init::fail,
         "DHCP Server Controller not available. The configuration files might be incorrect, missing or the server "
         "type is invalid."},
        {FakeBehaviour::Init::throwQv, "Failed to initialize service: device said no."},
    };
    for (const Case& theCase : kCases) {
        FakeBehaviour theBehaviour;
        theBehaviour.init = theCase.init;
        itsFakes.behave(theBehaviour);
        const qvException theError = expectQv([&] { add(serverRecord(DHCPServerType::kea, "k", "192.0.2.30")); });
        EXPECT_EQ(theError.getCode(), 522);
        EXPECT_TRUE(theError.equalText(theCase.text)) << theError.what();
        // A failed first registration must leave no entry behind, or the next attempt would be
        // taken for a refresh.
        EXPECT_EQ(itsController.getServerCount(), 0u);
    }
    itsFakes.behave(FakeBehaviour());
    // The id is 1, so the two failed attempts used up none.
    EXPECT_EQ(add(serverRecord(DHCPServerType::kea, "k", "192.0.2.30")), 1u);

    // A refresh that fails keeps the old delegate; its own exception passes unchanged.
    FakeBehaviour theThrowing;
    theThrowing.init = FakeBehaviour::Init::throwOther;
    itsFakes.behave(theThrowing);
    rkServerInfo theChanged = serverRecord(DHCPServerType::kea, "k", "192.0.2.30");
    // One changed field makes the record differ from the registered one, which is what causes a
    // refresh and so a new delegate to be initialized.
    theChanged.itsValue2 = 5;
    std::string theWarning;
    // An exception that is no qvException is not turned into code 522 here; it reaches the caller
    // with its own type.
    EXPECT_THROW(itsController.addServer(theChanged, theWarning), std::runtime_error);
    theThrowing.init = FakeBehaviour::Init::fail;
    itsFakes.behave(theThrowing);
    const qvException theRefresh = expectQv([&] { itsController.addServer(theChanged, theWarning); });
    EXPECT_EQ(theRefresh.getCode(), 522);
    EXPECT_NE(std::string(theRefresh.what()).find("is currently not available"), std::string::npos);
    // The registered delegate still carries the old record, where this value is 0. The new one is
    // put in place only after its initialize has succeeded.
    EXPECT_EQ(fake(1)->serverInfo().itsValue2, 0u);

    // Unknown type names end the call before anything changes.
    rkServerInfo theCloud = serverRecord(DHCPServerType::unknown, "c");
    // No cloud type 9 is known. The look-up of its name throws out_of_range, and this happens
    // before a delegate is registered.
    theCloud.itsCloudType = static_cast<qv::CloudType>(9);
    try {
        itsController.addServer(theCloud, theWarning);
        ADD_FAILURE();
    } catch (const std::out_of_range& theError) {
        EXPECT_STREQ(theError.what(), "Value (9) not found in map");
    }
    rkServerInfo theSub = serverRecord(DHCPServerType::kea, "s", "192.0.2.31");
    // The same holds for the subtype: 31 has no name, so the call ends with the number in the
    // message.
    theSub.itsServerSubType = 31;
    try {
        itsController.addServer(theSub, theWarning);
        ADD_FAILURE();
    } catch (const std::out_of_range& theError) {
        EXPECT_STREQ(theError.what(), "Value (31) not found in map");
    }
    // Just the server registered near the start is left, after two failed refreshes and two
    // records with unknown types.
    EXPECT_EQ(itsController.getServerCount(), 1u);
}

TEST_F(rkRegistry, LookupsAnswerWhileInitializeBlocks) {
    const std::uint32_t theKnown = add(serverRecord(DHCPServerType::kea, "known", "192.0.2.40"));
    auto theGate = std::make_shared<Gate>();
    FakeBehaviour theBlocking;
    // The gate now holds initialize itself, so the registration stops in the middle while its
    // delegate is being set up.
    theBlocking.blockInitialize = theGate;
    itsFakes.behave(theBlocking);
    auto theAdd = std::async(std::launch::async, [&] { return add(serverRecord(DHCPServerType::kea, "new", "192.0.2.41")); });
    ASSERT_TRUE(theGate->waitArrived(5000));
    // This would hang if the registry kept its look-up lock while a delegate initializes, since
    // the gate opens only after both look-ups.
    EXPECT_EQ(itsController.getScopeList(theKnown).size(), 1u);
    EXPECT_TRUE(itsController.getDelegate(theKnown));
    theGate->open();
    // Waits for the registration, which ends normally once the gate is open and gets the next id.
    EXPECT_EQ(theAdd.get(), 2u);
}

TEST_F(rkRegistry, SettingsSwapAndMerakiNotices) {
    const std::uint32_t theMeraki = add(serverRecord(DHCPServerType::meraki, "m1"));
    add(serverRecord(DHCPServerType::kea, "k1", "192.0.2.50"));
    // Keeps the old settings object alive, so that it can be compared by address after the swap.
    const rkServerController::SettingsPointer thePrevious = itsController.getSystemSettings();
    itsController.setSystemSettings(settingsWith({{"disableHealthChecks", "0"}, {"webProxyServer", "p1"}}));
    EXPECT_EQ(itsFakes.counters->settingsChanges, 1);  // only the Meraki fake
    // Pointers are compared, not values: the delegate is handed the very object that was in force
    // before and the very one that readers now get.
    EXPECT_EQ(fake(theMeraki)->lastPrevious, thePrevious);
    EXPECT_EQ(fake(theMeraki)->lastNew, itsController.getSystemSettings());

    // Readers see the old or the new settings as a whole, never a mixture.
    const uloSystemSettings theA = settingsWith({{"webProxyServer", "a"}, {"webProxyUsername", "a"}});
    const uloSystemSettings theB = settingsWith({{"webProxyServer", "b"}, {"webProxyUsername", "b"}});
    itsController.setSystemSettings(theA);
    std::atomic<bool> theStop{false};
    std::atomic<int> theMixed{0};
    std::vector<std::thread> theReaders;
    for (int theIndex = 0; theIndex < 4; ++theIndex)
        theReaders.emplace_back([&] {
            while (!theStop) {
                // Takes one settings object and reads both values from it. Fetching the settings
                // anew for each value could give two different sets even when the swaps are sound.
                const auto theSettings = itsController.getSystemSettings();
                if (theSettings->getValue("webProxyServer") != theSettings->getValue("webProxyUsername")) ++theMixed;
            }
        });
    // Even rounds install theB and odd ones theA. As theA is in force at the start, every round
    // changes the values.
    for (int theRound = 0; theRound < 2000; ++theRound) itsController.setSystemSettings(theRound % 2 ? theA : theB);
    // Must come before the joins, because the readers loop until they see it.
    theStop = true;
    for (std::thread& theReader : theReaders) theReader.join();
    EXPECT_EQ(theMixed, 0);
}

TEST(rkDelegateDefaults, ReplacingNothingAnswersEmptyOrRefuses) {
    rkServerInfo theInfo = serverRecord(DHCPServerType::kea, "plain");
    // Set to false so that the true found after getServerInfo must have been set by the default
    // implementation and cannot be a copy of this value.
    theInfo.itsRunning = false;
    DefaultsDelegate theDelegate(theInfo);
    rkServerInfo theOut;
    theDelegate.getServerInfo(theOut);
    EXPECT_TRUE(theOut.itsRunning);
    EXPECT_EQ(theOut.itsName, "plain");
    // The getters from here on answer a zero, an empty list, false or no value, so callers can ask
    // any delegate without handling an exception.
    EXPECT_EQ(theDelegate.getServiceStatus(), 0);
    EXPECT_TRUE(theDelegate.getScopeList().empty());
    EXPECT_TRUE(theDelegate.getPools(rkScopeRef()).empty());
    EXPECT_TRUE(theDelegate.getReservations(rkScopeRef()).empty());
    EXPECT_TRUE(theDelegate.getExcludeRanges(rkScopeRef()).empty());
    EXPECT_TRUE(theDelegate.getOptions(rkOptionLocation()).empty());
    EXPECT_TRUE(theDelegate.getClientClasses(4).empty());
    EXPECT_FALSE(theDelegate.getPolicyEnforcement(qvIPv6()));
    EXPECT_FALSE(theDelegate.getLease(qvIPv6("10.0.0.1")).has_value());
    EXPECT_EQ(theDelegate.getClientClassByScope(rkScope()), "");
    EXPECT_EQ(theDelegate.getClientClassByPool(rkPool(), qvIPv6()), "");
    EXPECT_EQ(theDelegate.getClientClassBySuperscope("s", 4), "");
    // Outputs stay as passed.
    std::vector<rkFailoverRelationship> theRelationships(2);
    theDelegate.getFailoverRelationships(theRelationships);
    EXPECT_EQ(theRelationships.size(), 2u);
    // Unlike the lists around it this one is overwritten, so its three entries are gone
    // afterwards.
    qvFieldDefList theDefinitions(3);
    theDelegate.getOptionsInfo(theDefinitions, 6);
    EXPECT_TRUE(theDefinitions.empty());  // replaced by the delegate's own (empty) list
    std::vector<rkScopeError> theErrors{rkScopeError(qvIPv6("10.0.0.0"), 1, "kept")};
    theDelegate.getScopeErrors(theErrors);
    EXPECT_EQ(theErrors.size(), 1u);
    // No check has run, so the results are not valid, but there is no error to report either: the
    // error value is 0.
    EXPECT_FALSE(theDelegate.isScopeErrorCheckValid());
    EXPECT_EQ(theDelegate.getScopeErrorCheckError().getErrorValue(), 0);
}

TEST(rkDelegateDefaults, RefusalTable) {
    DefaultsCloudDelegate theDelegate(serverRecord(DHCPServerType::unknown, "cloud"));
    const qvIPv6 theA("10.0.0.0");
    // Values the refused calls could change. They are passed as outputs below and compared at the
    // end, as a refusal must leave its outputs alone.
    std::string theText = "untouched";
    bool theFlag = true;
    rkClientClass theClass;
    theClass.itsName = "untouched";
    std::vector<rkScopeOptionsReportEntry> theReport(1);
    // One refused operation: the name shown when a check fails, the call itself and the code it
    // must throw.
    struct Case {
        const char* name;
        std::function<void()> call;
        int code;
    };
    // Changes that a delegate does not support answer 293, and so do some reads such as getLeases
    // and getAllReservations. The last two rows answer 517 instead.
    const std::vector<Case> kCases = {
        {"setServiceStatus", [&] { theDelegate.setServiceStatus(1); }, 293},
        {"setServerProperties", [&] { theDelegate.setServerProperties({}, theFlag); }, 293},
        {"setServerPropertiesFromJson", [&] { theDelegate.setServerPropertiesFromJson({}, theFlag); }, 293},
        {"setOptions", [&] { theDelegate.setOptions({}, {}); }, 293},
        {"setAdvancedServerOptions", [&] { theDelegate.setAdvancedServerOptions({}); }, 293},
        {"createFailoverRelationship", [&] { theDelegate.createFailoverRelationship({}); }, 293},
        {"updateFailoverRelationship", [&] { theDelegate.updateFailoverRelationship({}); }, 293},
        {"removeFailoverRelationship", [&] { theDelegate.removeFailoverRelationship("r", 0, 4); }, 293},
        {"addScopesToFailoverRelationship", [&] { theDelegate.addScopesToFailoverRelationship("r", {theA}); }, 293},
        {"removeScopesFromFailoverRelationship", [&] { theDelegate.removeScopesFromFailoverRelationship("r", {}, 0); }, 293},
        {"replicateAllFailoverRelationships", [&] { theDelegate.replicateAllFailoverRelationships(); }, 293},
        {"replicateFailoverRelationship", [&] { theDelegate.replicateFailoverRelationship("r"); }, 293},
        {"replicateFailoverForScope", [&] { theDelegate.replicateFailoverForScope(theA); }, 293},
        {"createScope", [&] { theDelegate.createScope({}); }, 293},
        {"updateScope", [&] { theDelegate.updateScope({}, {}, true, false); }, 293},
        {"enableScopes", [&] { theDelegate.enableScopes({theA}, true); }, 293},
        {"deleteScope", [&] { theDelegate.deleteScope({}); }, 293},
        {"setScopeProperties", [&] { theDelegate.setScopeProperties(theA, {}); }, 293},
        {"getScopeOptionsReport", [&] { theDelegate.getScopeOptionsReport(6, "a", "b", 0, "v", theReport); }, 293},
        {"createPool", [&] { theDelegate.createPool(theA, {}, theText, {}); }, 293},
        {"updatePool", [&] { theDelegate.updatePool(theA, {}, {}, theText, {}, true); }, 293},
        {"deletePool", [&] { theDelegate.deletePool(theA, {}, false); }, 293},
        {"getAllReservations", [&] { theDelegate.getAllReservations(); }, 293},
        {"createReservation", [&] { theDelegate.createReservation({}, "g", {}, theText); }, 293},
        {"saveReservation", [&] { theDelegate.saveReservation({}, "g", {}, {}, theText); }, 293},
        {"deleteReservation", [&] { theDelegate.deleteReservation({}, "g", {}, theText); }, 293},
        {"getLeases", [&] { theDelegate.getLeases({}); }, 293},
        {"createLeases", [&] { theDelegate.createLeases(theA, {}); }, 293},
        {"deleteLease", [&] { theDelegate.deleteLease(theA, theA); }, 293},
        {"setSingleOption", [&] { theDelegate.setSingleOption(1, theA, theA, {}, 0); }, 293},
        {"setPolicyEnforcement", [&] { theDelegate.setPolicyEnforcement(theA, true); }, 293},
        {"createPolicy", [&] { theDelegate.createPolicy(theA, {}); }, 293},
        {"updatePolicy", [&] { theDelegate.updatePolicy(theA, "p", {}); }, 293},
        {"deletePolicy", [&] { theDelegate.deletePolicy(theA, "p"); }, 293},
        {"createClientClass", [&] { theDelegate.createClientClass(theClass, {}, 4); }, 293},
        {"removeClientClass", [&] { theDelegate.removeClientClass(theClass, 4); }, 293},
        {"assignClientClassToScope", [&] { theDelegate.assignClientClassToScope({}, "c"); }, 293},
        {"assignClientClassToPool", [&] { theDelegate.assignClientClassToPool({}, "c", theA); }, 293},
        {"assignClientClassToSuperscope", [&] { theDelegate.assignClientClassToSuperscope("s", "c", 4); }, 293},
        {"updateClientClass", [&] { theDelegate.updateClientClass(theClass, "old", 4); }, 293},
        {"sendKeaCommand", [&] { theDelegate.sendKeaCommand({{"command", "list-commands"}}); }, 517},
        {"removeSuperscope", [&] { theDelegate.removeSuperscope("s"); }, 517},
    };
    // Guards the table itself: dropping a row by accident fails here instead of silently testing
    // less.
    ASSERT_EQ(kCases.size(), 42u);
    qvtest::LogCapture theLog;
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.name);
        const qvException theError = expectQv(theCase.call);
        EXPECT_EQ(theError.getCode(), theCase.code);
        // The default refusals carry a code and no text, so wording an error is left to the
        // caller.
        EXPECT_STREQ(theError.what(), "");
        EXPECT_TRUE(theError.errorMessage.equalText(""));
    }
    // A refusal is not logged either, so asking for something unsupported leaves no trace in the
    // log.
    EXPECT_TRUE(theLog.log().records().empty());
    EXPECT_EQ(theText, "untouched");
    EXPECT_TRUE(theFlag);
    EXPECT_EQ(theClass.itsName, "untouched");
    EXPECT_EQ(theReport.size(), 1u);

    // The network operations of the cloud base.
    IPAMDelegate& theCloud = theDelegate;
    const std::vector<std::pair<const char*, std::function<void()>>> kNetwork = {
        {"getNetworks", [&] { theCloud.getNetworks(); }},
        {"createNetwork", [&] { theCloud.createNetwork({}); }},
        {"deleteNetwork", [&] { theCloud.deleteNetwork({}); }},
        {"createSubnet", [&] { theCloud.createSubnet({}); }},
        {"getSubnets", [&] { theCloud.getSubnets(std::nullopt); }},
        {"deleteSubnet", [&] { theCloud.deleteSubnet({}); }},
        {"getClients", [&] { theCloud.getClients({}, true); }},
    };
    for (const auto& [theName, theCall] : kNetwork) {
        try {
            theCall();
            ADD_FAILURE() << theName;
        } catch (const NotSupported& theError) {
            EXPECT_EQ(theError.getCode(), 517) << theName;
            EXPECT_TRUE(theError.errorMessage.equalText("This action is not supported for a service of this type"))
                << theName;
        }
    }
}

TEST_F(rkRegistry, InheritedOptionsWalk) {
    const std::uint32_t theID = add(serverRecord(DHCPServerType::kea, "opts", "192.0.2.60"));
    auto theFake = fake(theID);
    const qvIPv6 theScope("10.1.0.0");
    // Builds the location to start from. Parts that are not asked for keep their defaults and so
    // count as unset. The IP version is always 6 and has to be carried along, which is why every
    // description below ends in "v6".
    auto location = [&](bool inScope, const char* inGroup, const char* inPolicy, const char* inSuper, bool inPool,
                        bool inReservation) {
        rkOptionLocation theLocation;
        if (inScope) theLocation.itsScopeRef.itsAddress = theScope;
        theLocation.itsGroupName = inGroup;
        theLocation.itsPolicyName = inPolicy;
        theLocation.itsSuperscopeName = inSuper;
        if (inPool) theLocation.itsPool.itsFrom = qvIPv6("10.1.0.10");
        if (inReservation) theLocation.itsReservation.itsName = "host1";
        theLocation.itsIPVersion = 6;
        return theLocation;
    };
    struct Case {
        const char* what;
        rkOptionLocation location;
        // Per entry: the location asked ("scope group=lab v6"), whether the entry has the scope
        // address, its group and its superscope.
        std::vector<std::tuple<std::string, bool, std::string, std::string>> entries;
    };
    // The walk asks the levels above the given location, nearest first, and ends at the server,
    // written as plain "v6". A superscope is asked only when neither a group nor a policy is set.
    // "pool in a group" therefore asks the scope with group lab, then the scope alone, then the
    // server, and net1 is left out although it is given.
    const std::vector<Case> kCases = {
        {"pool", location(true, "", "", "net1", true, false),
         {{"scope v6", true, "", ""}, {"super=net1 v6", false, "", "net1"}, {"v6", false, "", ""}}},
        {"pool in a group", location(true, "lab", "", "net1", true, false),
         {{"scope group=lab v6", true, "lab", ""}, {"scope v6", true, "", ""}, {"v6", false, "", ""}}},
        {"pool with a policy", location(true, "", "pol", "net1", true, false),
         {{"scope policy=pol v6", true, "", ""}, {"scope v6", true, "", ""}, {"v6", false, "", ""}}},
        {"reservation", location(true, "", "", "net1", false, true),
         {{"scope v6", true, "", ""}, {"super=net1 v6", false, "", "net1"}, {"v6", false, "", ""}}},
        {"reservation in a group", location(true, "lab", "", "net1", false, true),
         {{"scope group=lab v6", true, "lab", ""}, {"scope v6", true, "", ""}, {"v6", false, "", ""}}},
        {"group", location(true, "lab", "", "", false, false), {{"scope v6", true, "", ""}, {"v6", false, "", ""}}},
        {"policy in a scope", location(true, "", "pol", "", false, false),
         {{"scope v6", true, "", ""}, {"v6", false, "", ""}}},
        {"policy without a scope", location(false, "", "pol", "", false, false), {{"v6", false, "", ""}}},
        {"scope", location(true, "", "", "net1", false, false),
         {{"super=net1 v6", false, "", "net1"}, {"v6", false, "", ""}}},
        {"scope without superscope", location(true, "", "", "", false, false), {{"v6", false, "", ""}}},
        {"superscope", location(false, "", "", "net1", false, false), {{"v6", false, "", ""}}},
        {"nothing", location(false, "", "", "", false, false), {}},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.what);
        // The fake keeps adding to this list, so without clearing it the locations of earlier
        // cases would be counted again.
        theFake->locations.clear();
        std::vector<rkInheritedOptionsQuery> theEntries;
        itsController.getInheritedOptions(theID, theCase.location, theEntries);
        // Sizes are asserted, not just expected, because the loop below uses one index for all
        // three lists.
        ASSERT_EQ(theEntries.size(), theCase.entries.size());
        ASSERT_EQ(theFake->locations.size(), theCase.entries.size());
        for (std::size_t theIndex = 0; theIndex < theEntries.size(); ++theIndex) {
            const auto& [theAsked, theHasScope, theGroup, theSuper] = theCase.entries[theIndex];
            EXPECT_EQ(FakeDelegate::describe(theFake->locations[theIndex]), theAsked);
            ASSERT_EQ(theEntries[theIndex].itsValues.size(), 1u);
            // The fake answers with a description of the location it was asked for, so this ties
            // the options in an entry to the query that produced them and would show entries in
            // the wrong order.
            EXPECT_EQ(theEntries[theIndex].itsValues.front().itsValue, theAsked);
            EXPECT_EQ(theEntries[theIndex].itsScopeAddress.isSet(), theHasScope);
            EXPECT_EQ(theEntries[theIndex].itsGroupName, theGroup);
            EXPECT_EQ(theEntries[theIndex].itsSuperscopeName, theSuper);
            // Pool and reservation belong to the starting location, not to a level above it, so no
            // entry may carry them.
            EXPECT_FALSE(theEntries[theIndex].itsPool.itsFrom.isSet());
            EXPECT_TRUE(theEntries[theIndex].itsReservation.itsName.empty());
        }
    }
    // An exception keeps the entries before it.
    FakeBehaviour theThrowing;
    theThrowing.throwInGetOptions = true;
    // The first request is answered and the second throws. The case used has three levels, so the
    // walk breaks off with one entry filled, and that entry stays with the caller.
    theThrowing.throwInGetOptionsAfter = 1;
    itsFakes.behave(theThrowing);
    const std::uint32_t theOther = add(serverRecord(DHCPServerType::kea, "opts2", "192.0.2.61"));
    std::vector<rkInheritedOptionsQuery> theEntries;
    EXPECT_EQ(expectQv([&] { itsController.getInheritedOptions(theOther, kCases[1].location, theEntries); }).getCode(),
              2049);
    EXPECT_EQ(theEntries.size(), 1u);
}

TEST_F(rkRegistry, ScopeErrorCheckCountsAndOutcomes) {
    FakeBehaviour theFinding;
    theFinding.entries = {rkScopeError(qvIPv6("10.2.0.0"), 7, "b1"), rkScopeError(qvIPv6("10.1.0.0"), 5, "a1"),
                          rkScopeError(qvIPv6("10.2.0.0"), 8, "b2")};
    itsFakes.behave(theFinding);
    const std::uint32_t theID = add(serverRecord(DHCPServerType::kea, "checked", "192.0.2.70"));
    auto theFake = fake(theID);
    // The registration's own trigger may still be on its way; call the delegate directly from here.
    ASSERT_TRUE(qvtest::waitUntil([&] { return theFake->getScopeErrorCheckCount() >= 1; }, 5000));
    // Calls are counted, but results do not become valid during the first eleven. How many the
    // thread has already made does not matter, since the loop fills up to 11 from wherever the
    // count stands.
    while (theFake->getScopeErrorCheckCount() < 11) {
        theFake->checkForScopeErrors();
        EXPECT_FALSE(itsController.isScopeErrorCheckValid(theID));
    }
    // The twelfth call is the first one that collects, and it makes the results valid.
    theFake->checkForScopeErrors();
    EXPECT_TRUE(itsController.isScopeErrorCheckValid(theID));
    // An entry that is there beforehand shows that the results are appended: one old entry and
    // three found ones make 4.
    std::vector<rkScopeError> theErrors{rkScopeError(qvIPv6("10.9.0.0"), 1, "front")};
    itsController.getScopeErrors(theID, theErrors);
    ASSERT_EQ(theErrors.size(), 4u);
    EXPECT_EQ(theErrors[0].itsText, "front");
    EXPECT_EQ(theErrors[1].itsText, "a1");  // scopes in address order, entries as stored
    EXPECT_EQ(theErrors[2].itsText, "b1");
    EXPECT_EQ(theErrors[3].itsText, "b2");
    EXPECT_EQ(itsLog.log().count("Check for scope errors finished successfully"), 1u);
}

TEST(rkScopeErrors, FailedChecksKeepResults) {
    qvtest::LogCapture theLog;
    auto theCounters = std::make_shared<FakeCounters>();
    FakeBehaviour theBehaviour;
    theBehaviour.entries = {rkScopeError(qvIPv6("10.1.0.0"), 5, "a1")};
    FakeDelegate theDelegate(serverRecord(DHCPServerType::kea, "d"), theCounters, theBehaviour);
    // Twelve calls are needed because the eleven before that just count.
    for (int theCall = 0; theCall < 12; ++theCall) theDelegate.checkForScopeErrors();
    ASSERT_TRUE(theDelegate.isScopeErrorCheckValid());
    // Each failure: the results stay, the flag drops; only a qvException sets the error.
    FakeDelegate* theSelf = &theDelegate;
    // Makes a second delegate that has the same entries but ends its collecting in the given way:
    // 1 answers false, 2 throws a qvException and 3 throws another exception.
    auto outcome = [&](int inCollect) {
        FakeBehaviour theNext = theBehaviour;
        theNext.collect = inCollect;
        auto theOther = std::make_unique<FakeDelegate>(serverRecord(DHCPServerType::kea, "d"), theCounters, theNext);
        return theOther;
    };
    (void)theSelf;
    {
        auto theFalse = outcome(1);
        for (int theCall = 0; theCall < 12; ++theCall) theFalse->checkForScopeErrors();
        EXPECT_FALSE(theFalse->isScopeErrorCheckValid());
        // A plain false makes the results invalid but leaves no error, so the two getters have to
        // be read together to see why there are no results.
        EXPECT_EQ(theFalse->getScopeErrorCheckError().getErrorValue(), 0);
    }
    {
        auto theQv = outcome(2);
        for (int theCall = 0; theCall < 12; ++theCall) theQv->checkForScopeErrors();
        EXPECT_FALSE(theQv->isScopeErrorCheckValid());
        // The qvException is caught inside the check. Its code is kept for a later caller, and the
        // abort is logged once.
        EXPECT_EQ(theQv->getScopeErrorCheckError().getErrorValue(), 5380);
        EXPECT_EQ(theLog.log().count("Aborting scope error checking due to an error"), 1u);
    }
    {
        auto theOther = outcome(3);
        // Stops one call short: the first eleven do not collect and so cannot throw, and the
        // exception is expected from the twelfth.
        for (int theCall = 0; theCall < 11; ++theCall) theOther->checkForScopeErrors();
        // An exception of another type is not swallowed; whoever calls the check has to handle it.
        EXPECT_THROW(theOther->checkForScopeErrors(), std::runtime_error);
        EXPECT_FALSE(theOther->isScopeErrorCheckValid());
    }
    std::vector<rkScopeError> theErrors;
    theDelegate.getScopeErrors(theErrors);
    EXPECT_EQ(theErrors.size(), 1u);
}

TEST_F(rkRegistry, DisabledHealthChecksStopEveryCounter) {
    // Set before the servers are added, so that a check triggered by a registration is skipped as
    // well.
    itsController.setSystemSettings(settingsWith({{"disableHealthChecks", "1"}}));
    const std::uint32_t theFirst = add(serverRecord(DHCPServerType::kea, "h1", "192.0.2.80"));
    const std::uint32_t theSecond = add(serverRecord(DHCPServerType::kea, "h2", "192.0.2.81"));
    // Runs one round directly on this thread, so the counters can be read straight afterwards
    // without waiting.
    itsController.checkForScopeErrors();
    EXPECT_EQ(fake(theFirst)->getScopeErrorCheckCount(), 0u);
    EXPECT_EQ(fake(theSecond)->getScopeErrorCheckCount(), 0u);
    // At least one, not exactly one: the registrations may have triggered rounds on the background
    // thread that log the same line.
    EXPECT_GE(itsLog.log().count("Health check disabled. Not checking for scope errors."), 1u);

    // Thrown mid-tick: the first delegate's check turns the switch, the second is not checked.
    class Switching : public FakeDelegate {
    public:
        Switching(const rkServerInfo& inInfo, std::shared_ptr<FakeCounters> inCounters, rkServerController& inController)
            : FakeDelegate(inInfo, std::move(inCounters), FakeBehaviour()), itsController(inController) {}
        void checkForScopeErrors() override {
            // Counts the check first, so the first delegate shows 1 although it then turns the
            // checks off for those after it.
            FakeDelegate::checkForScopeErrors();
            // Changes the settings from inside a running round. If the round held a lock that this
            // call has to take, the test would hang here.
            itsController.setSystemSettings(settingsWith({{"disableHealthChecks", "1"}}));
        }

    private:
        rkServerController& itsController;
    };
    // A registry of its own, because the fixture's has its thread running and its rounds would
    // disturb the counts below.
    rkServerController theOwn;
    theOwn.setDelegateFactory([&](const rkServerInfo& inInfo) -> rkServerController::DelegatePointer {
        // The server's name picks the delegate. "switch" is registered first, so it has id 1 and
        // is checked before "later".
        if (inInfo.itsName == "switch") return std::make_shared<Switching>(inInfo, itsFakes.counters, theOwn);
        return std::make_shared<FakeDelegate>(inInfo, itsFakes.counters, FakeBehaviour());
    });
    // Its own thread is not started: registrations then fail after registering, so the
    // delegates are there for the direct tick below.
    std::string theWarning;
    rkServerInfo theSwitch = serverRecord(DHCPServerType::kea, "switch", "192.0.2.82");
    rkServerInfo theLater = serverRecord(DHCPServerType::kea, "later", "192.0.2.83");
    // Code 261 comes after the delegate has been registered. The call fails, yet the server is in
    // the registry, as the count of 2 confirms.
    EXPECT_EQ(expectQv([&] { theOwn.addServer(theSwitch, theWarning); }).getCode(), 261);
    EXPECT_EQ(expectQv([&] { theOwn.addServer(theLater, theWarning); }).getCode(), 261);
    ASSERT_EQ(theOwn.getServerCount(), 2u);
    theOwn.checkForScopeErrors();
    EXPECT_EQ(theOwn.getDelegate(1)->getScopeErrorCheckCount(), 1u);
    // The switch is looked at again before each delegate and not just once per round, so the
    // second one is never checked.
    EXPECT_EQ(theOwn.getDelegate(2)->getScopeErrorCheckCount(), 0u);
}

TEST(rkScopeErrors, IntervalFromPreferences) {
    qvtest::TempDir theDir;
    struct Case {
        const char* content;  // null: no file
        std::uint32_t interval;
    };
    // The file gives seconds and the result is in milliseconds: 60 becomes 60000. A file without
    // the entry and a file that does not exist both give the default of 300000, which is five
    // minutes.
    const Case kCases[] = {
        {"<CheckForScopeErrorsInterval value=\"60\" />\n", 60000},
        {"<Other value=\"1\" />\n", 300000},
        {nullptr, 300000},
    };
    int theIndex = 0;
    for (const Case& theCase : kCases) {
        // Every case gets its own file name, so the one without a file cannot find what an earlier
        // case wrote.
        const std::string thePath = theDir.file("p" + std::to_string(theIndex++) + ".cfg");
        if (theCase.content) qvtest::writeFile(thePath, theCase.content);
        qvPreferences thePreferences(false, false);
        thePreferences.setFileName(thePath);
        EXPECT_EQ(rkServerController::readScopeErrorInterval(&thePreferences), theCase.interval) << thePath;
    }
    // Without any preferences object the default applies too, so a caller need not check for null.
    EXPECT_EQ(rkServerController::readScopeErrorInterval(nullptr), 300000u);
}

TEST(rkScopeErrors, StopWaitsForARunningTickAndEmptiesTheMap) {
    qvtest::LogCapture theLog;
    rkServerController theController;
    auto theCounters = std::make_shared<FakeCounters>();
    auto theGate = std::make_shared<Gate>();
    class Slow : public FakeDelegate {
    public:
        Slow(const rkServerInfo& inInfo, std::shared_ptr<FakeCounters> inCounters, std::shared_ptr<Gate> inGate)
            : FakeDelegate(inInfo, std::move(inCounters), FakeBehaviour()), itsGate(std::move(inGate)) {}
        // Waits at the gate in place of a real check, which keeps the round running for as long as
        // the test wants.
        void checkForScopeErrors() override { itsGate->waitUntilOpen(); }

    private:
        std::shared_ptr<Gate> itsGate;
    };
    theController.setDelegateFactory([&](const rkServerInfo& inInfo) -> rkServerController::DelegatePointer {
        return std::make_shared<Slow>(inInfo, theCounters, theGate);
    });
    ASSERT_TRUE(theController.startScopeErrorCheck());
    // Starting twice is accepted and answers true again.
    EXPECT_TRUE(theController.startScopeErrorCheck());  // already running
    EXPECT_EQ(theController.getScopeErrorInterval(), 300000u);
    rkServerInfo theInfo = serverRecord(DHCPServerType::kea, "slow", "192.0.2.90");
    std::string theWarning;
    theController.addServer(theInfo, theWarning);  // triggers a tick, which blocks in the check
    ASSERT_TRUE(theGate->waitArrived(5000));
    // Runs on another thread because it cannot return yet: the round is blocked in the check, and
    // opening the gate is left to this thread.
    auto theStop = std::async(std::launch::async, [&] { theController.stopScopeErrorCheck(); });
    // Still waiting after 300 milliseconds means the stop does not leave the running round behind.
    // Returning earlier would let delegates be dropped while one is in use.
    EXPECT_EQ(theStop.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    theGate->open();
    // Also passes on an exception thrown by the stop, which would otherwise go unnoticed.
    theStop.get();
    EXPECT_FALSE(theController.isScopeErrorCheckRunning());
    EXPECT_EQ(theController.getServerCount(), 0u);
    // The registry held the last reference, as the test kept none, so emptying it destroys the
    // delegate before the stop returns.
    EXPECT_EQ(theCounters->destroyed, 1);
    EXPECT_EQ(theLog.log().count("Scope error check is running. Attempting to stop it."), 1u);
    EXPECT_EQ(theLog.log().count("Stopping scope error thread took"), 1u);
    // With the thread gone and the registry empty, a repeated stop returns normally, so shutting
    // down explicitly and again later is fine.
    theController.stopScopeErrorCheck();  // a second stop does nothing more
}
