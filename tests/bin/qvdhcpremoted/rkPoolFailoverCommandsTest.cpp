// The pool, exclusion, permit and failover commands in process, on a recording delegate from the
// test's factory: which delegate operation each request reaches with which arguments, and what
// the commands decide themselves (create or update, undoing a half-done exclusion change, the
// optional family byte, the defaults of a delegate that reads no relationships).

#include "commands/rkNResCommands.h"
#include "rkCommandTestWorld.h"
#include "rkServerController.h"
#include "rkServerDelegate.h"

#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCommandTypes.h"
#include "dhcp/rkNetTypes.h"
#include "foundation/qvException.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One Journal is shared by the test and the delegate its factory makes. The delegate appends one
// line per operation, and the two failure fields tell it which exclusion calls to refuse. The test
// sets those fields between commands.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> calls;
    bool failDelete = false;
    int failCreates = 0;  // the next that many creations of an exclusion fail

    void add(const std::string& inCall) {
        std::lock_guard<std::mutex> theLock(mutex);
        calls.push_back(inCall);
    }
    // Hands over the lines so far and leaves the list empty, so an assertion sees just the calls
    // made since the take before it.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> theLock(mutex);
        return std::exchange(calls, {});
    }
};

std::string rangeText(const qvIPRange& inRange) { return inRange.first.toString(true) + "-" + inRange.last.toString(true); }

// Stands where a real server delegate would. Operations write their name and the arguments under
// test to the journal, and the exclusion ones write before they may throw, so refused attempts are
// recorded too. Whatever is not overridden here is answered by rkServerDelegate itself.
class PoolDelegate : public rkServerDelegate {
public:
    PoolDelegate(const rkServerInfo& inInfo, std::shared_ptr<Journal> inJournal)
        : rkServerDelegate(inInfo), itsJournal(std::move(inJournal)) {}
    bool initialize() override { return true; }

    void createPool(const qvIPv6& inScope, const rkPool& inPool, std::string& outText, const rkFailoverPeer& inPeer) override {
        itsJournal->add("createPool:" + inScope.toString(true) + ":" + inPool.itsFrom.toString(true) + ":" + inPeer.itsName);
        // The text differs from the one updatePool gives, so the reply alone tells which of the
        // two operations a save request chose.
        outText = "created";
    }
    void updatePool(const qvIPv6&, const rkPool& inNew, const rkPool& inOld, std::string& outText,
                    const rkFailoverPeer& inPeer, bool inRemoveUnused) override {
        itsJournal->add("updatePool:" + inNew.itsFrom.toString(true) + ":" + inOld.itsFrom.toString(true) + ":" +
                        inPeer.itsName + ":" + (inRemoveUnused ? "1" : "0"));
        outText = "updated";
    }
    void deletePool(const qvIPv6&, const rkPool& inPool, bool inRemoveUnused) override {
        itsJournal->add("deletePool:" + inPool.itsFrom.toString(true) + ":" + (inRemoveUnused ? "1" : "0"));
    }
    void createExcludeRange(const rkScopeRef&, const qvIPRange& inRange, std::string& outText) override {
        // This must stay outside the block below: add() takes the same mutex, which is not
        // recursive, so calling it under that lock would be undefined.
        itsJournal->add("createExcludeRange:" + rangeText(inRange));
        {
            std::lock_guard<std::mutex> theLock(itsJournal->mutex);
            if (itsJournal->failCreates > 0) {
                // Counts down under the lock and then throws. With failCreates at 1 the new
                // exclusion is refused and the next creation works; with 2 the attempt to put the
                // old one back is refused as well.
                --itsJournal->failCreates;
                throw qvException(5384, "exclusion refused");
            }
        }
        // Appends instead of assigning. After a removal that left "d" the text becomes "dc", which
        // shows the order of the two calls and that both were given the same text.
        outText += "c";
    }
    void deleteExcludeRange(const rkScopeRef&, const qvIPRange& inRange, std::string& outText) override {
        itsJournal->add("deleteExcludeRange:" + rangeText(inRange));
        // Thrown after the journal line but before the text changes, so a refused removal is
        // visible in the journal and leaves no "d".
        if (itsJournal->failDelete) throw qvException(5379, "no such exclusion");
        outText += "d";
    }
    void setPoolPermitList(const qvIPv6&, const rkPool&, const std::vector<rkPoolPermit>& inPermits) override {
        itsJournal->add("setPoolPermitList:" + std::to_string(inPermits.size()));
    }
    void removeFailoverRelationship(const std::string& inName, std::uint32_t inMode, std::uint8_t inFamily) override {
        itsJournal->add("removeFailoverRelationship:" + inName + ":" + std::to_string(inMode) + ":" +
                        std::to_string(inFamily));
    }
    void removeScopesFromFailoverRelationship(const std::string& inName, const std::vector<qvIPv6>& inScopes,
                                              std::uint32_t inMode) override {
        itsJournal->add("removeScopes:" + inName + ":" + std::to_string(inScopes.size()) + ":" + std::to_string(inMode));
    }
    void replicateAllFailoverRelationships() override { itsJournal->add("replicateAll"); }
    void replicateFailoverRelationship(const std::string& inName) override { itsJournal->add("replicate:" + inName); }
    void replicateFailoverForScope(const qvIPv6& inScope) override {
        itsJournal->add("replicateScope:" + inScope.toString(true));
    }
    void createFailoverRelationship(const rkFailoverRelationship& inRelationship) override {
        itsJournal->add("createFailoverRelationship:" + inRelationship.itsName + ":" +
                        std::to_string(inRelationship.itsSplitPercent));
    }

private:
    std::shared_ptr<Journal> itsJournal;
};

struct Outcome {
    std::uint16_t code = 0;
    std::string text;
    std::string reply;
};

template <typename Command>
Outcome run(const qvNetWriter& inRequest) {
    Command theCommand;
    qvNetReader theReader(inRequest.data(), inRequest.length());
    Outcome theOutcome;
    try {
        theOutcome.code = theCommand.execute(theReader);
        // The message is read just for a non-zero code, so text stays empty after success.
        if (theOutcome.code != 0) theOutcome.text = theCommand.itsErrorMessage.text();
    } catch (const qvException& theError) {
        theOutcome.code = theError.getCode();
        theOutcome.text = theError.what();
    }
    // The bytes are copied because the writer belongs to theCommand, which ends with this
    // function. The length is passed along, so replies holding zero bytes are kept whole.
    theOutcome.reply.assign(reinterpret_cast<const char*>(theCommand.writer().data()), theCommand.writer().length());
    return theOutcome;
}

// Makes a pool of a single address, with both ends equal. The journal shows just the first
// address, so that is enough to tell pools apart.
rkPool pool(const char* inFrom) {
    rkPool thePool;
    thePool.itsFrom = qvIPv6(inFrom);
    thePool.itsTo = qvIPv6(inFrom);
    return thePool;
}

class PoolFailoverCommands : public rktest::CommandWorld {
protected:
    void SetUp() override {
        // The factory captures this copy of the shared pointer and not the fixture, so the journal
        // lives as long as the factory or a delegate needs it.
        auto theJournal = itsJournal;
        addServer("pools",
                  [theJournal](const rkServerInfo& inInfo) { return std::make_shared<PoolDelegate>(inInfo, theJournal); });
    }

    // Reads the reply as one network string, which is how the save commands return the text their
    // delegate filled.
    static std::string textOf(const Outcome& inOutcome) {
        qvNetReader theReader(inOutcome.reply.data(), static_cast<std::uint32_t>(inOutcome.reply.size()));
        return theReader.readString();
    }

    std::shared_ptr<Journal> itsJournal = std::make_shared<Journal>();
};

TEST_F(PoolFailoverCommands, SaveAddressPoolUpdatesWheneverTheOldFromIsSet) {
    rkFailoverPeer thePeer;
    thePeer.itsName = "P";
    // This old pool has no first address, but its last address and its peer are filled. It must
    // still count as no old pool, which shows that itsFrom alone decides between creating and
    // updating.
    rkPool theOld = pool("0.0.0.0");
    theOld.itsTo = qvIPv6("10.0.0.20");
    theOld.itsFailoverPeer = "filled";
    for (const rkPool& theOldPool : {theOld, pool("10.0.0.9")}) {
        auto theRequest = request();
        theRequest->writeIPAddress(qvIPv6("10.0.0.0"));
        *theRequest << pool("10.0.0.10") << theOldPool << thePeer;
        // The remove-unused byte. It comes back as the ":1" at the end of the updatePool line,
        // while createPool takes no such argument.
        theRequest->writeUInt8(1);
        const Outcome theOutcome = run<rkNResSaveAddressPool>(*theRequest);
        ASSERT_EQ(theOutcome.code, 0) << theOutcome.text;
        EXPECT_EQ(textOf(theOutcome), theOldPool.itsFrom.isSet() ? "updated" : "created");
    }
    auto theDelete = request();
    theDelete->writeIPAddress(qvIPv6("10.0.0.0"));
    *theDelete << pool("10.0.0.10");
    theDelete->writeUInt8(0);
    // Deleting has no text to return, so the reply holds no bytes at all.
    EXPECT_EQ(run<rkNResDeleteAddressPool>(*theDelete).reply.size(), 0u);
    EXPECT_EQ(itsJournal->take(), (std::vector<std::string>{"createPool:10.0.0.0:10.0.0.10:P",
                                                            "updatePool:10.0.0.10:10.0.0.9:P:1", "deletePool:10.0.0.10:0"}));
}

TEST_F(PoolFailoverCommands, SaveExcludeRangeNeverLosesTheOldExclusion) {
    auto exclusion = [&](const char* inOldFirst) {
        auto theRequest = request();
        rkScopeRef theScope;
        theScope.itsAddress = qvIPv6("10.0.0.0");
        theScope.itsLastAddress = qvIPv6("10.0.0.255");
        *theRequest << theScope;
        theRequest->writeIPAddress(qvIPv6("10.0.0.50"));
        theRequest->writeIPAddress(qvIPv6("10.0.0.60"));
        theRequest->writeIPAddress(qvIPv6(inOldFirst));
        theRequest->writeIPAddress(qvIPv6("10.0.0.45"));
        return run<rkNResSaveExcludeRange>(*theRequest);
    };
    Outcome theOutcome = exclusion("0.0.0.0");
    EXPECT_EQ(theOutcome.code, 0);
    EXPECT_EQ(textOf(theOutcome), "c");
    EXPECT_EQ(itsJournal->take(), std::vector<std::string>{"createExcludeRange:10.0.0.50-10.0.0.60"});

    // With an old range present the removal comes first and the creation second, hence "dc".
    EXPECT_EQ(textOf(exclusion("10.0.0.40")), "dc");
    // Drops the lines of the successful change, so the next check sees only the failing one.
    itsJournal->take();

    itsJournal->failDelete = true;
    EXPECT_EQ(exclusion("10.0.0.40").code, 5379);
    EXPECT_EQ(itsJournal->take(), std::vector<std::string>{"deleteExcludeRange:10.0.0.40-10.0.0.45"})
        << "nothing created after a failed removal";

    // The creation fails after the removal: the old exclusion is made again and the creation's
    // error answers; when that fails too it is logged.
    itsJournal->failDelete = false;
    // With 1, the new range is refused, the counter reaches 0 and the old range is made again.
    // With 2, both creations are refused. The caller gets the first error in both rounds, and the
    // journal is the same.
    for (int theFailures : {1, 2}) {
        // Declared inside the loop so each round has its own capture, and the line logged in the
        // second round cannot be mistaken for one of the first.
        qvtest::LogCapture theLog;
        itsJournal->failCreates = theFailures;
        theOutcome = exclusion("10.0.0.40");
        EXPECT_EQ(theOutcome.code, 5384);
        // The delegate threw this text without a full stop; the one that reaches the caller ends
        // with one.
        EXPECT_EQ(theOutcome.text, "exclusion refused.");
        EXPECT_EQ(itsJournal->take(),
                  (std::vector<std::string>{"deleteExcludeRange:10.0.0.40-10.0.0.45", "createExcludeRange:10.0.0.50-10.0.0.60",
                                            "createExcludeRange:10.0.0.40-10.0.0.45"}));
        EXPECT_EQ(theLog->contains("could not be restored"), theFailures == 2) << theLog->all();
    }
}

TEST_F(PoolFailoverCommands, PermitsAndFailoverRequestsReachTheDelegate) {
    auto theSet = request();
    theSet->writeIPAddress(qvIPv6("10.0.0.0"));
    *theSet << pool("10.0.0.10");
    // A permit count of 0 with no entries after it. The delegate is still called, with an empty
    // list.
    theSet->writeUInt32(0);
    EXPECT_EQ(run<rkNResSetPoolPermitList>(*theSet).code, 0);
    auto theGet = request();
    theGet->writeIPAddress(qvIPv6("10.0.0.0"));
    *theGet << pool("10.0.0.10");
    EXPECT_EQ(run<rkNResGetPoolPermitList>(*theGet).reply, std::string(4, '\0')) << "a count of 0";

    // The first round leaves the family byte out and the delegate is given 4; the second sends 6
    // and the delegate is given 6. The 2 before it is the mode.
    for (bool theFamily : {false, true}) {
        auto theRemove = request();
        theRemove->writeString("fo1");
        theRemove->writeUInt32(2);
        if (theFamily) theRemove->writeUInt8(6);
        EXPECT_EQ(run<rkNResRemoveFailoverRelationship>(*theRemove).code, 0);
    }
    auto theScopes = request();
    theScopes->writeString("fo1");
    // The number of addresses that follow; the mode comes after them. In "removeScopes:fo1:2:1"
    // the 2 is therefore this count and the 1 is the mode.
    theScopes->writeUInt32(2);
    theScopes->writeIPAddress(qvIPv6("10.0.0.0"));
    theScopes->writeIPAddress(qvIPv6("10.1.0.0"));
    theScopes->writeUInt32(1);
    EXPECT_EQ(run<rkNResRemoveScopesFromFailoverRelationship>(*theScopes).code, 0);
    rkFailoverRelationship theRelationship;
    theRelationship.itsName = "fo2";
    // Comes back as the 40 in "fo2:40", so the split is seen to survive being written to the
    // request and read by the command.
    theRelationship.itsSplitPercent = 40;
    auto theCreate = request();
    *theCreate << theRelationship;
    EXPECT_EQ(run<rkNResCreateFailoverRelationship>(*theCreate).code, 0);
    EXPECT_EQ(itsJournal->take(), (std::vector<std::string>{"setPoolPermitList:0", "removeFailoverRelationship:fo1:2:4",
                                                            "removeFailoverRelationship:fo1:2:6", "removeScopes:fo1:2:1",
                                                            "createFailoverRelationship:fo2:40"}));

    // The scope address decides before the name.
    for (const auto& [theName, theScope] : std::vector<std::pair<std::string, std::string>>{
             {"fo1", "10.0.0.0"}, {"fo1", "0.0.0.0"}, {"", "0.0.0.0"}}) {
        // The first pair has both a name and a scope, and the scope wins. The second has only a
        // name, so that relationship is replicated. The third has neither, so all of them are.
        auto theReplicate = request();
        theReplicate->writeString(theName);
        theReplicate->writeIPAddress(qvIPv6(theScope.c_str()));
        EXPECT_EQ(run<rkNResReplicateFailover>(*theReplicate).code, 0);
    }
    EXPECT_EQ(itsJournal->take(), (std::vector<std::string>{"replicateScope:10.0.0.0", "replicate:fo1", "replicateAll"}));
    // No delegate adds scopes; one that reads no relationships answers the defaults.
    auto theAdd = request();
    theAdd->writeString("fo1");
    theAdd->writeUInt32(0);
    EXPECT_EQ(run<rkNResAddScopesToFailoverRelationship>(*theAdd).code, 293);
    auto theOne = request();
    theOne->writeString("fo1");
    const Outcome theRead = run<rkNResGetFailoverRelationship>(*theOne);
    ASSERT_EQ(theRead.code, 0);
    // The expected bytes come from writing a default-constructed relationship the same way, so the
    // test does not have to spell out the layout and follows it when fields are added.
    qvDynamicNetWriter theDefaults;
    theDefaults << rkFailoverRelationship();
    EXPECT_EQ(theRead.reply, std::string(reinterpret_cast<const char*>(theDefaults.data()), theDefaults.length()));
    const Outcome thePeers = run<rkNResGetFailoverPeers>(*request());
    // Four zero bytes are a count of 0: with no relationships read there are no peers to list.
    EXPECT_EQ(thePeers.reply, std::string(4, '\0'));
}

}  // namespace
