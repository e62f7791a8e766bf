// The zone map of the delegate base: merging a freshly read zone list, the listings built from it,
// batch creation, slave expiry and the zone-error pass driven over scripted SOA answers.

#include "tyControllerTestSupport.h"

#include "lib/runtime/qvThreadTestSupport.h"
#include "support/qvLogCapture.h"

#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "runtime/qvEvent.h"
#include "runtime/qvThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace qvtest;

namespace {

tyZone zoneOf(const std::string& inName, std::uint8_t inType = 0, std::int32_t inUpdateMode = 0) {
    tyZone theZone;
    theZone.setZoneID(qvZoneIdentifier("", inName, "", ""));
    theZone.setZoneType(inType);
    theZone.setUpdateMode(inUpdateMode);
    return theZone;
}

// Record data fields are tab-separated; the tables write blanks.
qvResourceRecord soaRecord(std::string inData) {
    std::replace(inData.begin(), inData.end(), ' ', '\t');
    return qvResourceRecord(nullptr, "", "3600", kSOARecord, inData, "", 0, true);
}

qvZoneIdentifier idOf(const std::string& inName) { return qvZoneIdentifier("", inName, "", ""); }

// The SOA answers come from the test instead of a server.
class ScriptedDelegate : public TestDelegate {
public:
    ScriptedDelegate(const tyServerInfo& inInfo, std::shared_ptr<DelegateBehaviour> inBehaviour)
        : TestDelegate(inInfo, std::make_shared<DelegateJournal>(), std::move(inBehaviour)) {}

    struct Answer {
        qvErrorCode code = 0;
        std::string soa;  // empty: no SOA record in the answer
    };
    std::map<std::string, Answer> answers;
    std::vector<std::string> asked;
    std::function<void()> onQuery;

    bool querySOA(const tyZonePtr& inZone, qvResourceRecord& outSOA, qvErrorMessage* outError) override {
        asked.push_back(inZone->getZoneID().name());
        if (onQuery) onQuery();
        const Answer theAnswer = answers[inZone->getZoneID().name()];
        if (outError) *outError = qvErrorMessage(theAnswer.code, "query failed: " + std::to_string(theAnswer.code));
        if (theAnswer.soa.empty()) return false;
        outSOA = soaRecord(theAnswer.soa);
        return true;
    }
    std::size_t zoneCount() {
        std::shared_lock<std::shared_mutex> theLock(itsZonesLock);
        return itsZones.size();
    }
};

tyServerInfo localInfo() {
    tyServerInfo theInfo = serverInfo(2, "local", "127.0.0.1");
    theInfo.isLocal = 1;
    return theInfo;
}

std::vector<std::string> names(const std::vector<tyZone>& inZones) {
    std::vector<std::string> theNames;
    for (const tyZone& theZone : inZones) theNames.push_back(theZone.getZoneID().name());
    return theNames;
}

}  // namespace

TEST(tyZoneList, MergeNewZoneList) {
    LogCapture theLog(9);
    auto theBehaviour = std::make_shared<DelegateBehaviour>();
    ScriptedDelegate theDelegate(localInfo(), theBehaviour);
    tyZone theA = zoneOf("a.test."), theB = zoneOf("b.test."), theOff = zoneOf("off.test.");
    theOff.setEnabled(0);
    theDelegate.mergeNewZoneList({theA, theB, theOff}, false);
    EXPECT_EQ(theLog->count("Contains 0, add= 3, del= 0, mod= 0"), 1u);
    const tyZonePtr theOldA = theDelegate.lookupZone(idOf("a.test."));

    // An equal list counts nothing and keeps every descriptor.
    theDelegate.mergeNewZoneList({theA, theB, theOff}, true);
    EXPECT_EQ(theLog->count("Contains 3, add= 0, del= 0, mod= 0"), 1u);
    EXPECT_EQ(theDelegate.lookupZone(idOf("a.test.")), theOldA);

    // Provider properties are not compared; the dependants are.
    tyZone theProps = theA;
    theProps.getProviderProperties() = ProviderProperties(std::string("{\"x\":1}"));
    theDelegate.mergeNewZoneList({theProps}, false);
    EXPECT_EQ(theDelegate.lookupZone(idOf("a.test.")), theOldA);
    tyZone theDependants = theA;
    theDependants.getDependentZones().insert(idOf("b.test."));
    theDelegate.mergeNewZoneList({theDependants}, false);
    EXPECT_EQ(theLog->count("Contains 3, add= 0, del= 0, mod= 1"), 1u);
    EXPECT_EQ(theDelegate.lookupZone(idOf("a.test."))->getDependentZones().size(), 1u);

    // Empty with remove-missing: enabled zones go, the disabled one stays.
    theDelegate.mergeNewZoneList({}, false);
    EXPECT_EQ(theDelegate.zoneCount(), 3u);
    theDelegate.mergeNewZoneList({}, true);
    EXPECT_EQ(theLog->count("Contains 3, add= 0, del= 2, mod= 0"), 1u);
    EXPECT_EQ(theDelegate.zoneCount(), 1u);
    EXPECT_TRUE(theDelegate.lookupZone(idOf("off.test.")));

    // A zone created after the list time stays; one created before goes.
    tyZone theNew = zoneOf("new.test.");
    theNew.setCreatedTime(qvDateTime(2000000000u));
    tyZone theOld = zoneOf("old.test.");
    theOld.setCreatedTime(qvDateTime(1000000000u));
    theDelegate.mergeNewZoneList({theNew, theOld}, false);
    theDelegate.mergeNewZoneList({}, qvDateTime(1500000000u), true);
    EXPECT_TRUE(theDelegate.lookupZone(idOf("new.test.")));
    EXPECT_FALSE(theDelegate.lookupZone(idOf("old.test.")));

    // A returning absent zone is replaced and stays, even with remove-missing.
    tyZone theAbsent = zoneOf("gone.test.");
    theAbsent.setIsAbsent(1);
    theDelegate.publishZone(theAbsent);
    theDelegate.mergeNewZoneList({zoneOf("gone.test."), theNew}, true);
    ASSERT_TRUE(theDelegate.lookupZone(idOf("gone.test.")));
    EXPECT_FALSE(theDelegate.lookupZone(idOf("gone.test."))->getIsAbsent());
}

TEST(tyZoneList, ListingsAndFirstZone) {
    auto theBehaviour = std::make_shared<DelegateBehaviour>();
    ScriptedDelegate theDelegate(localInfo(), theBehaviour);
    tyZone theHints = zoneOf(".", zt_hint);
    theHints.setIsRootHints(1);
    tyZone theAbsent = zoneOf("absent.test.");
    theAbsent.setIsAbsent(1);
    tyZone theForward = zoneOf("fwd.test.", zt_forward);
    theDelegate.mergeNewZoneList({theHints, zoneOf("static.test."), zoneOf("dyn.test.", 0, 3), theAbsent, theForward},
                                 false);
    theDelegate.answers["dyn.test."] = {0, "ns1.dyn.test. h.dyn.test. 42 3600 600 86400 300"};

    std::vector<tyZone> theZones{zoneOf("untouched.test.")};
    theDelegate.getZones(theZones, false, false, false);
    EXPECT_EQ(names(theZones), std::vector<std::string>{"untouched.test."});

    theZones.clear();
    theDelegate.getZones(theZones, false, true, false);
    EXPECT_EQ(names(theZones), (std::vector<std::string>{"fwd.test.", "static.test."}));
    theZones.clear();
    theDelegate.getZones(theZones, false, false, true);
    ASSERT_EQ(names(theZones), std::vector<std::string>{"dyn.test."});
    EXPECT_EQ(theZones[0].getSerial(), "42");
    theZones.clear();
    theDelegate.getZones(theZones, false, true, true);
    EXPECT_EQ(theZones.size(), 3u);

    // Root hints and absent zones are never listed, yet the first zone is whatever comes first.
    tyZone theFirst;
    ASSERT_TRUE(theDelegate.getFirstZone(theFirst));
    EXPECT_EQ(theFirst.getZoneID().name(), ".");
    ScriptedDelegate theEmpty(localInfo(), theBehaviour);
    EXPECT_FALSE(theEmpty.getFirstZone(theFirst));

    // Zone info: the stored pair without the flag, the server's serial with it; absent → 4609.
    tyZone theStored = zoneOf("dyn.test.", 0, 3);
    theStored.setSerial("7");
    theDelegate.mergeNewZoneList({theStored}, false);
    tyZone theInfo;
    EXPECT_TRUE(theDelegate.getZoneInfo(idOf("dyn.test."), theInfo, false));
    EXPECT_EQ(theInfo.getSerial(), "7");
    EXPECT_TRUE(theDelegate.getZoneInfo(idOf("dyn.test."), theInfo, true));
    EXPECT_EQ(theInfo.getSerial(), "42");
    for (const char* theName : {"absent.test.", "nowhere.test."}) {
        try {
            theDelegate.getZoneInfo(idOf(theName), theInfo, true);
            ADD_FAILURE() << theName;
        } catch (const qvException& e) {
            EXPECT_EQ(e.getCode(), 4609) << theName;
        }
    }
}

TEST(tyZoneList, AListingStopsAskingAServerThatDidNotAnswer) {
    auto theBehaviour = std::make_shared<DelegateBehaviour>();
    // A REFUSED answer is the zone's own trouble: the next zone is still asked.
    ScriptedDelegate theRemote(serverInfo(7, "remote", "192.0.2.9"), theBehaviour);
    theRemote.mergeNewZoneList({zoneOf("a.test."), zoneOf("b.test."), zoneOf("c.test."), zoneOf("d.test.")}, false);
    theRemote.answers["a.test."] = {2306, ""};
    theRemote.answers["b.test."] = {515, ""};
    theRemote.answers["c.test."] = {0, "ns1.c.test. h.c.test. 9 3600 600 86400 300"};
    std::vector<tyZone> theZones;
    theRemote.getZones(theZones, false, true, true);
    EXPECT_EQ(names(theZones), (std::vector<std::string>{"a.test.", "b.test.", "c.test.", "d.test."}));
    EXPECT_EQ(theRemote.asked, (std::vector<std::string>{"a.test.", "b.test."}));
    for (const tyZone& theZone : theZones) EXPECT_EQ(theZone.getSerial(), "") << theZone.getZoneID().name();
    // Each listing asks afresh.
    theRemote.answers["b.test."] = {0, "ns1.b.test. h.b.test. 5 3600 600 86400 300"};
    theZones.clear();
    theRemote.getZones(theZones, false, true, true);
    EXPECT_EQ(theRemote.asked.size(), 6u);
    EXPECT_EQ(theZones[2].getSerial(), "9");

    // On the local server the static zones still get their file times.
    TempDir theDir;
    writeFile(theDir.file("db.s"), "");
    ScriptedDelegate theLocal(localInfo(), theBehaviour);
    tyZone theStatic = zoneOf("s.test.");
    theStatic.setZoneFile(theDir.file("db.s"));
    theLocal.mergeNewZoneList({zoneOf("d1.test.", 0, 3), zoneOf("d2.test.", 0, 3), theStatic}, false);
    theLocal.answers["d1.test."] = {258, ""};
    theZones.clear();
    theLocal.getZones(theZones, false, true, true);
    EXPECT_EQ(theLocal.asked, std::vector<std::string>{"d1.test."});
    ASSERT_EQ(names(theZones), (std::vector<std::string>{"d1.test.", "d2.test.", "s.test."}));
    EXPECT_FALSE(theZones[2].getTimestamp().isEmpty());
}

TEST(tyZoneList, CreateZonesPassesOverOnlyTheReconfigureFailure) {
    auto theBehaviour = std::make_shared<DelegateBehaviour>();
    theBehaviour->scriptedCreateZone = true;
    theBehaviour->createZoneErrors = {0, 4692, 0, 1541, 0};
    ScriptedDelegate theDelegate(localInfo(), theBehaviour);
    std::vector<std::pair<tyZone, qvRecordCollection>> theBatch;
    for (const char* theName : {"a.test.", "b.test.", "c.test.", "d.test.", "e.test."})
        theBatch.emplace_back(zoneOf(theName), qvRecordCollection());
    try {
        theDelegate.createZones(theBatch);
        ADD_FAILURE() << "no error";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 1541);
    }
    for (const char* theName : {"a.test.", "b.test.", "c.test."}) EXPECT_TRUE(theDelegate.lookupZone(idOf(theName))) << theName;
    EXPECT_FALSE(theDelegate.lookupZone(idOf("e.test.")));

    theBehaviour->createZoneErrors = {4692};
    const std::vector<tyZone> theCreated = theDelegate.createZones({{zoneOf("f.test."), {}}, {zoneOf("g.test."), {}}});
    EXPECT_EQ(names(theCreated), (std::vector<std::string>{"f.test.", "g.test."}));
}

TEST(tyZoneList, SlaveZoneExpiry) {
    struct Case {
        const char* soa;
        std::uint32_t agoSeconds;
        std::vector<std::uint16_t> kinds;
    };
    const Case kCases[] = {
        {"ns. h. 1 3600 600 604800 300", 7000, {4744}},
        {"ns. h. 1 3600 600 604800 300", 1000, {}},
        // expire 100000: grace 50000, so the warning starts 50000 s after the transfer
        {"ns. h. 1 100000 600 100000 300", 49000, {}},
        {"ns. h. 1 100000 600 100000 300", 51000, {4745}},
        // expire 172800: grace 86400 (half)
        {"ns. h. 1 200000 600 172800 300", 86000, {}},
        {"ns. h. 1 200000 600 172800 300", 86500, {4745}},
        // above 172800 the grace is capped at 86400 (half of 400000 would warn at 200000 s)
        {"ns. h. 1 400000 600 400000 300", 250000, {}},
        {"ns. h. 1 400000 600 400000 300", 320000, {4745}},
        {"ns. h. 1 400000 600 172801 300", 86000, {}},
        // expire not a number counts 0: any transfer in the past warns
        {"ns. h. 1 200000 600 never 300", 10, {4745}},
    };
    auto theBehaviour = std::make_shared<DelegateBehaviour>();
    ScriptedDelegate theDelegate(localInfo(), theBehaviour);
    const tyZone theZone = zoneOf("slave.test.", zt_slave, 1);
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(std::string(theCase.soa) + " ago " + std::to_string(theCase.agoSeconds));
        theBehaviour->lastTransfer = qvDateTime(qvDateTime(true, true).getSeconds() - theCase.agoSeconds);
        const qvResourceRecord theSOA = soaRecord(theCase.soa);
        std::vector<tyZoneError> theErrors;
        theDelegate.checkSlaveZoneExpiry(theZone, theSOA, theErrors);
        std::vector<std::uint16_t> theKinds;
        for (const tyZoneError& theError : theErrors) theKinds.push_back(theError.itsCode);
        EXPECT_EQ(theKinds, theCase.kinds);
        for (const tyZoneError& theError : theErrors) {
            EXPECT_EQ(theError.itsZoneName, "slave.test.");
            if (theError.itsCode == 4744)
                EXPECT_EQ(theError.itsMessage,
                          "The zone \"slave.test.\" on server \"[servername]\" is not being updated from master.");
            else
                EXPECT_EQ(theError.itsMessage.rfind("The zone \"slave.test.\" on server \"[servername]\" will expire on ", 0),
                          0u)
                    << theError.itsMessage;
        }
    }
    // Without a known last transfer nothing is checked.
    theBehaviour->lastTransfer = qvDateTime();
    std::vector<tyZoneError> theErrors;
    theDelegate.checkSlaveZoneExpiry(theZone, soaRecord("ns. h. 1 1 1 1 1"),
                                     theErrors);
    EXPECT_TRUE(theErrors.empty());
}

TEST(tyZoneList, ZoneErrorPass) {
    LogCapture theLog(9);
    auto theBehaviour = std::make_shared<DelegateBehaviour>();
    theBehaviour->baseZoneCheck = true;
    ScriptedDelegate theDelegate(localInfo(), theBehaviour);
    EXPECT_FALSE(theDelegate.hasZoneErrors());

    // A server whose zones are all passed over completes with nothing found.
    tyZone theDisabled = zoneOf("disabled.test.");
    theDisabled.setEnabled(0);
    tyZone theAbsent = zoneOf("absent.test.");
    theAbsent.setIsAbsent(1);
    theDelegate.mergeNewZoneList({theDisabled, theAbsent, zoneOf("stub.test.", zt_stub), zoneOf("fwd.test.", zt_forward),
                                  zoneOf("ss.test.", zt_static_stub), zoneOf("inc.test.", zt_include), zoneOf(".", zt_hint)},
                                 false);
    theDelegate.checkForZoneErrors();
    EXPECT_TRUE(theDelegate.hasZoneErrors());
    EXPECT_TRUE(theDelegate.asked.empty());
    EXPECT_EQ(theLog->count("Check for zone errors finished successfully in 0 sec.  0 errors found"), 1u);

    // Errors ordered by identity; a code of the query's own becomes the kind.
    theDelegate.mergeNewZoneList({zoneOf("z.test."), zoneOf("a.test."), zoneOf("m.test."), zoneOf("ok.test.")}, true);
    theDelegate.answers["z.test."] = {2308, ""};
    theDelegate.answers["a.test."] = {0, ""};
    theDelegate.answers["m.test."] = {1025, ""};
    theDelegate.answers["ok.test."] = {0, "ns. h. 1 3600 600 86400 300"};
    theDelegate.checkForZoneErrors();
    std::vector<tyZoneError> theErrors;
    theDelegate.getZoneErrors(theErrors);
    ASSERT_EQ(theErrors.size(), 3u);
    EXPECT_EQ(theErrors[0].itsZoneName, "a.test.");
    EXPECT_EQ(theErrors[0].itsCode, 4746);
    EXPECT_EQ(theErrors[0].itsMessage, "Unable to do a SOA query for the zone \"a.test.\" on server \"[servername]\".");
    EXPECT_EQ(theErrors[1].itsCode, 1025);
    EXPECT_EQ(theErrors[1].itsMessage, qvErrorMessage(1025, "query failed: 1025").text());
    EXPECT_EQ(theErrors[2].itsZoneName, "z.test.");
    EXPECT_EQ(theErrors[2].itsCode, 4746);

    // An unreachable server ends the check: old results kept, the error recorded.
    theDelegate.answers["m.test."] = {515, ""};
    theDelegate.checkForZoneErrors();
    EXPECT_FALSE(theDelegate.hasZoneErrors());
    EXPECT_EQ(theDelegate.getZoneErrorCheckError().getErrorValue(), 515u);
    EXPECT_EQ(theLog->count("Aborting zone error checking due to an error"), 1u);
    theErrors.clear();
    theDelegate.getZoneErrors(theErrors);
    EXPECT_EQ(theErrors.size(), 3u);

    // Fixed zones disappear from the next complete result, and the check error is reset.
    theDelegate.answers["m.test."] = {0, "ns. h. 1 3600 600 86400 300"};
    theDelegate.answers["z.test."] = {0, "ns. h. 1 3600 600 86400 300"};
    theDelegate.checkForZoneErrors();
    EXPECT_TRUE(theDelegate.hasZoneErrors());
    EXPECT_EQ(theDelegate.getZoneErrorCheckError().getErrorValue(), 0u);
    theErrors.clear();
    theDelegate.getZoneErrors(theErrors);
    ASSERT_EQ(theErrors.size(), 1u);
    EXPECT_EQ(theErrors[0].itsZoneName, "a.test.");
}

TEST(tyZoneList, AStoppedZoneErrorPassKeepsThePreviousResult) {
    auto theBehaviour = std::make_shared<DelegateBehaviour>();
    theBehaviour->baseZoneCheck = true;
    auto theDelegate = std::make_shared<ScriptedDelegate>(localInfo(), theBehaviour);
    theDelegate->mergeNewZoneList({zoneOf("a.test."), zoneOf("b.test.")}, false);
    theDelegate->checkForZoneErrors();
    std::vector<tyZoneError> theErrors;
    theDelegate->getZoneErrors(theErrors);
    ASSERT_EQ(theErrors.size(), 2u);

    // The pass runs on a thread whose stop event is raised during the first query.
    theDelegate->answers["a.test."] = {0, "ns. h. 1 3600 600 86400 300"};
    qvEvent* theStop = nullptr;
    theDelegate->onQuery = [&] {
        if (theStop) theStop->set();
    };
    {
        FunctionThread theThread(
            [&](FunctionThread& inSelf) {
                theStop = inSelf.getStopEvent();
                theDelegate->checkForZoneErrors();
            },
            "CheckForZoneErrors");
        theThread.start();
        theThread.join();
    }
    EXPECT_EQ(theDelegate->asked.size(), 3u);  // two before, one query of the stopped pass
    EXPECT_FALSE(theDelegate->hasZoneErrors());
    theErrors.clear();
    theDelegate->getZoneErrors(theErrors);
    EXPECT_EQ(theErrors.size(), 2u);
}
