// The DNSSEC, timestamp-cache and Wardex commands and the registry rows, in process against the
// process's controller with test delegates.

#include "tyControllerTestSupport.h"

#include "bind/tyBIND9Delegate.h"
#include "commands/tyNResDNSSECCommands.h"
#include "commands/tyNResInitializeTimestampCache.h"
#include "commands/tyNResJsonCommand.h"
#include "commands/tyNResServerCommands.h"
#include "commands/tyNResWardexCommands.h"
#include "tyCommandRegistry.h"

#include "lib/server/qvDaemonTestSupport.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "server/qvBuiltinCommands.h"
#include "settings/orvoDNSNetForms.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace qvtest;

namespace {

// The process's controller with test delegates under types 6 and 7, and under type 2 a BIND 9
// delegate that can be registered although no configuration is served.
struct Families {
    // The journal and the behaviour are held by shared pointer because the creators registered in
    // families() receive them too. A test therefore reads what a delegate recorded, or changes how
    // it answers, without having hold of the delegate itself.
    std::shared_ptr<DelegateJournal> itsJournal = std::make_shared<DelegateJournal>();
    std::shared_ptr<DelegateBehaviour> itsBehaviour = std::make_shared<DelegateBehaviour>();
};

// Only initialize() is replaced, so other calls still run the code of ty::BIND9Delegate. That is
// what lets OnlyBIND9Servers see the real answer of a BIND 9 delegate that has no configuration.
class RegisteredBIND9 : public ty::BIND9Delegate {
public:
    using ty::BIND9Delegate::BIND9Delegate;
    bool initialize() override { return true; }
};

// Call this before addServer(), so that the creators under the three types are the ones wanted
// here when a server is added. The creators are set again on each call, while the journal and the
// behaviour stay the same objects.
Families& families() {
    // Being static, the one journal and behaviour serve all tests of this program. What a test
    // leaves in them is seen by the next one, so tests clear the journal before they compare it
    // and put changed behaviour back.
    static Families theFamilies;
    // Other suites of this program put their own creators under these types: ours again.
    for (std::int32_t theType : {6, 7})
        tyServerController::instance().setDelegateCreator(
            theType, testDelegateCreator(theFamilies.itsJournal, theFamilies.itsBehaviour));
    // This replaces the ordinary creator for type 2 in a controller that the whole process shares.
    // OnlyBIND9Servers restores the default at its end, and a test that calls families() replaces
    // it again.
    tyServerController::instance().setDelegateCreator(2, [](const tyServerInfo& inInfo) {
        return std::unique_ptr<tyServerDelegate>(std::make_unique<RegisteredBIND9>(inInfo));
    });
    return theFamilies;
}

// Feeds the written bytes straight to execute() and returns its code. Nothing is caught here, so a
// qvException from the command or a std::out_of_range from the reader reaches the calling test.
std::uint16_t run(qvThreadedNetResponse& ioCommand, const qvDynamicNetWriter& inRequest) {
    qvNetReader theReader(inRequest.data(), inRequest.length());
    return ioCommand.execute(theReader);
}

// The id is read from theInfo only after the controller has handled it. Tests put the returned id
// at the start of their requests, and the journal lines end with it.
std::uint32_t addServer(std::int32_t inType, const std::string& inName) {
    tyServerInfo theInfo = serverInfo(inType, inName);
    tyServerController::instance().addServer(theInfo);
    return theInfo.serverID;
}

// Two lower-case digits per byte, high half first: 0x1f gives "1f". A length of 0 gives an empty
// string, which is how the tables below express a reply without any bytes.
std::string hexOf(const std::uint8_t* inData, std::uint32_t inLength) {
    static const char kDigits[] = "0123456789abcdef";
    std::string theText;
    for (std::uint32_t i = 0; i < inLength; ++i) {
        theText += kDigits[inData[i] >> 4];
        theText += kDigits[inData[i] & 15];
    }
    return theText;
}

std::string replyHex(qvThreadedNetResponse& inCommand) {
    return hexOf(inCommand.writer().data(), inCommand.writer().length());
}

// The reply fields of a descriptor, a state and a validation as the wire tables give them,
// written out by hand.
const std::string kFreshDescriptor = std::string(32, '0') + "00" + "000005" + "00000080" + "00000000" + "0003f480" +
                                     "0003f480" + "000d2f00" + "00000000" + "00278d00" + "00000000";
// Two digits stand for one byte, so 70 zeros expect a reply of 35 zero bytes, and the 42 zeros
// below one of 21. A field added to the reply makes the comparison fail even if its value is zero.
const std::string kFreshState = std::string(70, '0');
const std::string kFreshValidation = std::string(42, '0');

// The values differ on purpose from those in kFreshDescriptor. A command that merely echoed its
// input would answer with the length 2048, 00000800 in hex, where the expected reply has no such
// field, and the comparison would fail.
tyZoneSigningKeyDescriptor someDescriptor() {
    tyZoneSigningKeyDescriptor theKey;
    theKey.itsKeyId = qvGUID(true);
    theKey.itsKeyStorageProvider = "provider";
    theKey.itsSigningAlgorithm = 8;
    theKey.itsKeyLength = 2048;
    theKey.itsRolloverPeriod = 1;
    return theKey;
}

}  // namespace

// Each command is run up to three times: with a known server, with an unknown one, and with a
// request cut off before the command's own fields. The three runs show that the fields are read
// first, the request is logged next, and the server is looked up after that.
TEST(tyDNSSECCommands, AnswerWithFreshOutputs) {
    TestDaemon::get().setPreferences({});
    families();
    const std::uint32_t theID = addServer(6, "dnssec-account");

    struct Case {
        // A function rather than an object, because each run needs a command of its own: writer()
        // keeps the reply of the run before. The caller takes ownership of the returned pointer.
        std::function<qvThreadedNetResponse*()> make;
        // Appends what follows the server id, the context and the zone name in the request.
        // Commands without fields of their own leave the writer untouched.
        std::function<void(qvNetWriter&)> fields;
        // The complete reply as hex, compared for equality, so surplus bytes fail as well as wrong
        // ones.
        std::string reply;
        const char* requestLine;
        const char* completionLine;
    };
    const Case theCases[] = {
        {[] { return new tyNResSignZone; }, [](qvNetWriter&) {}, "", "Sign zone \"z.example.\" request from [].",
         "Zone \"z.example.\" signed by []."},
        {[] { return new tyNResUnsignZone; }, [](qvNetWriter&) {}, "", "Unsign zone \"z.example.\" request from [].",
         "Zone \"z.example.\" unsigned by []."},
        {[] { return new tyNResResignZone; }, [](qvNetWriter&) {}, "", "Resign zone \"z.example.\" request from [].",
         "Zone \"z.example.\" resigned by []."},
        {[] { return new tyNResCreateSigningKey; }, [](qvNetWriter& w) { w << someDescriptor(); }, kFreshDescriptor,
         "Creation of zone signing key descriptors for \"z.example.\" request from [].",
         "Creation of zone signing key descriptors for Zone \"z.example.\" by []."},
        {[] { return new tyNResDeleteSigningKey; }, [](qvNetWriter& w) { w.writeGUID(qvGUID(true)); },
         kFreshDescriptor, "Deletion of zone signing key descriptors for \"z.example.\" request from [].",
         "Deletion of zone signing key descriptors for Zone \"z.example.\" by []."},
        {[] { return new tyNResModifySigningKey; }, [](qvNetWriter& w) { w << someDescriptor(); }, kFreshDescriptor,
         "Modification of zone signing key descriptors for \"z.example.\" request from [].",
         "Modification of zone signing key descriptors for Zone \"z.example.\" by []."},
        {[] { return new tyNResGetSigningKeys; }, [](qvNetWriter&) {}, "00000000",
         "Enum zone signing key descriptors for \"z.example.\" request from [].",
         "Enum zone signing key descriptors for \"z.example.\" request from [], successful."},
        {[] { return new tyNResGetKeyStorageProviders; }, [](qvNetWriter&) {}, "00000000",
         "Enum key storage providers for \"z.example.\" request from [].",
         "Enum key storage providers for \"z.example.\" request from [], successful."},
        {[] { return new tyNResGetSigningKeyState; }, [](qvNetWriter& w) { w.writeGUID(qvGUID(true)); }, kFreshState,
         "Get zone signing key descriptor state for \"z.example.\" request from [].",
         "Get zone signing key descriptor state for \"z.example.\" request from [], successful."},
        {[] { return new tyNResSetSigningKeyState; },
         [](qvNetWriter& w) {
             // None of these values may come back: the expected reply is kFreshState, zeros
             // throughout. The output is thus shown to be a separate object and not the state that
             // was sent in.
             tyZoneSigningKeyState theState;
             theState.itsState = 7;
             theState.itsActiveKey = "active";
             theState.itsLastRolloverTime = qvDateTime(1700000000u);
             w << theState;
         },
         kFreshState, "Set zone signing key descriptor state for \"z.example.\" request from [].",
         "Zone signing key descriptor state for \"z.example.\" changed by []."},
        {[] { return new tyNResValidateSigningParameters; }, [](qvNetWriter&) {}, kFreshValidation,
         "Zone signing parameter validation for \"z.example.\" request from [].",
         "Zone signing parameter validation for \"z.example.\" request from [], successful."},
        {[] { return new tyNResRolloverSigningKey; }, [](qvNetWriter& w) { w.writeString("ksk-1"); }, "",
         "Rollover key \"ksk-1\" in zone \"z.example.\" request from [].",
         "Rollover key \"ksk-1\" in zone \"z.example.\" queued by []."},
        {[] { return new tyNResPokeSigningKey; }, [](qvNetWriter& w) { w.writeString("zsk-2"); }, "",
         "Poke rollover \"zsk-2\" in zone \"z.example.\" request from [].",
         "Poke rollover \"zsk-2\" in zone \"z.example.\" queued by []."},
        {[] { return new tyNResAssignKeymasterRole; }, [](qvNetWriter& w) { w.writeBool(true); }, "",
         "Assign keymaster role for \"z.example.\" request from [].",
         "Assign keymaster role for \"z.example.\" request from [], successful."},
    };
    for (const Case& theCase : theCases) {
        // Owned by the loop body, so the command is destroyed at the end of its case even when an
        // expectation has failed.
        std::unique_ptr<qvThreadedNetResponse> theCommand(theCase.make());
        SCOPED_TRACE(theCommand->getName());
        qvDynamicNetWriter theRequest;
        // The common head of these requests is the id in 4 bytes, then the two strings. A string
        // takes one byte more than its characters here, so "context" needs 8 and "z.example."
        // needs 11, 23 bytes together.
        theRequest.writeUInt32(theID);
        theRequest.writeString("context");
        theRequest.writeString("z.example.");
        theCase.fields(theRequest);
        {
            // The inner block ends this capture before the next one starts. Otherwise the
            // completion line of the successful run could not be told from one wrongly logged for
            // the unknown server.
            LogCapture theLog;
            EXPECT_EQ(run(*theCommand, theRequest), 0);
            EXPECT_EQ(replyHex(*theCommand), theCase.reply);
            EXPECT_TRUE(theLog->contains(theCase.requestLine)) << theLog->all();
            EXPECT_TRUE(theLog->contains(theCase.completionLine)) << theLog->all();
            // Guards against a run that returns 0 and the right bytes but trips an internal check
            // on the way, which would show in the log alone.
            EXPECT_FALSE(theLog->contains("Assertion failed")) << theLog->all();
        }
        // An unknown server: 288, nothing written, no completion line.
        qvDynamicNetWriter theUnknown;
        theUnknown.writeUInt32(999999);
        // Everything after the 4-byte id is copied from the good request, so the id is the sole
        // difference and the 288 can't stem from malformed fields.
        theUnknown.writeBytes(theRequest.data() + 4, theRequest.length() - 4);
        std::unique_ptr<qvThreadedNetResponse> theOther(theCase.make());
        LogCapture theLog;
        try {
            run(*theOther, theUnknown);
            // Reached when run() returns normally. It marks the test as failed but does not leave
            // it, so the checks on the writer and the log still report.
            ADD_FAILURE() << "no exception";
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), 288);
        }
        EXPECT_EQ(theOther->writer().length(), 0u);
        // The request line must be there although the server isn't found, which fixes the order:
        // log the request, then look up the server. The completion line belongs after the work and
        // must be missing.
        EXPECT_TRUE(theLog->contains(theCase.requestLine));
        EXPECT_FALSE(theLog->contains(theCase.completionLine));
        // A request without its own fields never reaches the controller.
        if (theRequest.length() > 4 + 8 + 11) {
            // Commands with no fields of their own have a request of exactly 23 bytes and don't
            // come here, since for them the cut would leave a complete request.
            qvDynamicNetWriter theShort;
            // Keeps the head of 23 bytes and drops the rest. The id in it is valid, so
            // std::out_of_range rather than a normal answer shows that the reader ran dry.
            theShort.writeBytes(theRequest.data(), 4 + 8 + 11);
            std::unique_ptr<qvThreadedNetResponse> theCut(theCase.make());
            EXPECT_THROW(run(*theCut, theShort), std::out_of_range);
        }
    }
}

TEST(tyTimestampCacheCommand, FirstEntryWinsAndCountsAreBounded) {
    TestDaemon::get().setPreferences({});
    Families& theFamilies = families();
    // Not type 7: a Route 53 delegate holds a use of the AWS layer, which is gone before the
    // process's controller lets its delegates go at exit.
    const std::uint32_t theID = addServer(6, "timestamp-account");
    // Journal lines end in "@" and the server id. The id is known only at run time, so the suffix
    // is built here and added to the expected text.
    const std::string theSuffix = "@" + std::to_string(theID);
    // The announced count is a parameter of its own and isn't taken from the entries, so that the
    // last part of the test can send a count that doesn't match them.
    auto request = [&](std::uint32_t inCount, const std::vector<std::pair<std::string, std::uint32_t>>& inEntries) {
        auto theRequest = std::make_unique<qvDynamicNetWriter>();
        theRequest->writeUInt32(theID);
        theRequest->writeUInt32(inCount);
        for (const auto& [theName, theTime] : inEntries) {
            *theRequest << qvZoneIdentifier("", theName, "", "");
            theRequest->writeUInt32(theTime);
        }
        return theRequest;
    };
    struct Case {
        std::uint32_t count;
        std::vector<std::pair<std::string, std::uint32_t>> entries;
        // What the delegate is told to answer. It comes back as the single reply byte, 01 for true
        // and 00 for false, while the return code is 0 in both cases.
        bool takes;
        const char* line;
    };
    // In the second case b.example. comes with 5 and later with 20. The first value is kept, so
    // the delegate gets two entries from three, and they arrive in name order: a with 10, then b
    // with 5. The first case shows that an empty list is still passed to the delegate.
    const Case theCases[] = {
        {0, {}, false, "initializeTimestampCache"},
        {3, {{"b.example.", 5}, {"a.example.", 10}, {"b.example.", 20}}, true,
         "initializeTimestampCache a.example./=10 b.example./=5"},
    };
    for (const Case& theCase : theCases) {
        // Cleared for each case because the journal is compared as a whole: one request must cause
        // exactly one line.
        theFamilies.itsJournal->clear();
        // The delegate already exists at this point. The change reaches it through the shared
        // behaviour object, so no new server is needed for the second case.
        theFamilies.itsBehaviour->takesTimestamps = theCase.takes;
        tyNResInitializeTimestampCache theCommand;
        LogCapture theLog;
        EXPECT_EQ(run(theCommand, *request(theCase.count, theCase.entries)), 0);
        EXPECT_EQ(replyHex(theCommand), theCase.takes ? "01" : "00");
        EXPECT_EQ(theFamilies.itsJournal->lines(), std::vector<std::string>{theCase.line + theSuffix});
        EXPECT_TRUE(theLog->contains("InitializeTimestampCache: Request from [].")) << theLog->all();
    }
    theFamilies.itsBehaviour->takesTimestamps = false;
    // More entries announced than sent, and a count no payload could hold.
    theFamilies.itsJournal->clear();
    // With a count of 2 the first entry is read and the second runs past the end. The huge count
    // must fail in the same way: memory reserved for it up front could raise a different
    // exception, which EXPECT_THROW would not accept.
    for (std::uint32_t theCount : {2u, 0x7FFFFFFFu}) {
        tyNResInitializeTimestampCache theCommand;
        EXPECT_THROW(run(theCommand, *request(theCount, {{"a.example.", 1}})), std::out_of_range);
    }
    // The first entry of each request was complete, yet the delegate heard nothing. The list has
    // to be read to its end before it is passed on.
    EXPECT_TRUE(theFamilies.itsJournal->lines().empty());
}

namespace {

// Records what the feed steps ask of the feed's owner.
struct RecordingFeed {
    // The calls as text in the order they were made, so one comparison covers the order as well as
    // the arguments. The struct has no base class: the steps in tyWardex find these methods by
    // name and parameters, which must stay in line with what the steps call.
    std::vector<std::string> itsCalls;
    // Kept apart from the call lines, so those can be compared without the secret in them.
    std::string itsSecretSeen;
    // Stays 0 until writeWardexIncludeFile() is called.
    std::uint32_t itsKeyTime = 0;
    void writeWardexIncludeFile(const qvWardexKey& inKey, const qvDateTime& inKeyTime, const std::vector<qvIPv6>& inServers) {
        itsCalls.push_back("writeWardexIncludeFile " + inKey.name + " " + inKey.algorithm + " " +
                           std::to_string(inServers.size()));
        itsSecretSeen = inKey.secret.text();
        itsKeyTime = inKeyTime.getSeconds();
    }
    void clearWardexIncludeFile() { itsCalls.push_back("clearWardexIncludeFile"); }
    void addWardex(const std::string& inView, const qvWardexSettings& inSettings, const std::vector<qvIPv6>&) {
        std::string theLine = "addWardex " + inView;
        // Levels come out in ascending order because the set is sorted. With an empty set the line
        // ends after the view name, as in "addWardex internal".
        for (qvWardexLevel theLevel : inSettings.levels) theLine += " " + std::to_string(theLevel);
        itsCalls.push_back(theLine);
    }
    void updateWardexFeeds(const std::string& inView, const std::set<qvWardexLevel>& inOld, std::uint32_t inOldRefresh,
                           const qvWardexSettings& inSettings, const std::vector<qvIPv6>& inServers) {
        // Old and new levels are recorded by number only. An empty cnameDomain leaves two spaces
        // in a row, which the expected line in RequestsAndKeySteps has to repeat.
        itsCalls.push_back("updateWardexFeeds " + inView + " " + std::to_string(inOld.size()) + " " +
                           std::to_string(inOldRefresh) + " " + std::to_string(inSettings.levels.size()) + " " +
                           std::to_string(inSettings.action) + " " + inSettings.cnameDomain + " " +
                           std::to_string(inSettings.refreshSeconds) + " " + std::to_string(inServers.size()));
    }
    // Records how many distinct levels arrive, not which ones.
    void removeWardex(const std::string& inView, const std::set<qvWardexLevel>& inLevels) {
        itsCalls.push_back("removeWardex " + inView + " " + std::to_string(inLevels.size()));
    }
};

// A 32-bit count, then one byte per level. Duplicates and order go out as given, so a test can
// check that the receiving side sorts them and drops repeats.
void writeLevels(qvNetWriter& ioWriter, const std::vector<std::uint8_t>& inLevels) {
    ioWriter.writeUInt32(static_cast<std::uint32_t>(inLevels.size()));
    for (std::uint8_t theLevel : inLevels) ioWriter.writeUInt8(theLevel);
}

using Request = std::unique_ptr<qvDynamicNetWriter>;

// Writes the fields in the order in which tyWardex::readRequest() takes them for an AddRequest; a
// field moved here would be read as another one. The default secret is a fixed text that the tests
// can look for in results and in the log.
Request addRequest(std::uint32_t inID, const std::vector<std::uint8_t>& inLevels, bool inWithKey,
                   const std::string& inSecret = "c2CtohR1SKrtcH5hcJOygr==") {
    auto theRequest = std::make_unique<qvDynamicNetWriter>();
    theRequest->writeUInt32(inID);
    theRequest->writeString("internal");
    writeLevels(*theRequest, inLevels);
    theRequest->writeUInt8(3);
    theRequest->writeString("walled.example.");
    theRequest->writeUInt32(0);
    // The number of addresses that follow. It must be changed together with the two lines below.
    theRequest->writeUInt32(2);
    theRequest->writeIPAddress(qvIPv6("192.0.2.1"));
    theRequest->writeIPAddress(qvIPv6("2001:db8::1"));
    // The key fields come last and have no flag to announce them. Without them the request simply
    // ends after the addresses, and the reader then leaves the key time at 0 and the key name
    // empty.
    if (inWithKey) {
        theRequest->writeUInt32(1600000000);
        theRequest->writeString("wardex-key");
        theRequest->writeString("hmac-sha256");
        theRequest->writeString(inSecret);
    }
    return theRequest;
}

}  // namespace

// Works on tyWardex directly, without a server or the controller: bytes are read into a request,
// the request is applied to a RecordingFeed, and the recorded calls are compared.
TEST(tyWardexCommands, RequestsAndKeySteps) {
    const std::string theSecret = "c2CtohR1SKrtcH5hcJOygr==";
    // Levels as a sorted set: one sent twice counts once.
    {
        const Request theBytes = addRequest(4, {2, 0, 2}, true);
        qvNetReader theReader(theBytes->data(), theBytes->length());
        tyWardex::AddRequest theRequest;
        tyWardex::readRequest(theReader, theRequest);
        // The reader must stand at the very end. Bytes left over would mean that writer and reader
        // disagree about the layout even if the fields checked below looked right.
        EXPECT_EQ(theReader.count(), theReader.size());
        EXPECT_EQ(theRequest.itsServerID, 4u);
        EXPECT_EQ(theRequest.itsView, "internal");
        EXPECT_EQ(theRequest.itsSettings.levels, (std::set<qvWardexLevel>{0, 2}));
        EXPECT_EQ(theRequest.itsSettings.action, 3);
        EXPECT_EQ(theRequest.itsSettings.cnameDomain, "walled.example.");
        // ASSERT instead of EXPECT, because the next line uses index 1 and must not run on a
        // shorter list.
        ASSERT_EQ(theRequest.itsFeedServers.size(), 2u);
        EXPECT_EQ(theRequest.itsFeedServers[1].toString(true), "2001:db8::1");
        EXPECT_EQ(theRequest.itsKeyTime.getSeconds(), 1600000000u);
        EXPECT_EQ(theRequest.itsKey.name, "wardex-key");
        EXPECT_EQ(theRequest.itsKey.secret.text(), theSecret);

        RecordingFeed theFeed;
        LogCapture theLog;
        tyWardex::add(theFeed, theRequest);
        // The include file with the key is written before the feeds are added, and the order
        // inside the vector checks it. The key time of the request is passed on unchanged when
        // there are levels.
        EXPECT_EQ(theFeed.itsCalls, (std::vector<std::string>{"writeWardexIncludeFile wardex-key hmac-sha256 2",
                                                              "addWardex internal 0 2"}));
        EXPECT_EQ(theFeed.itsKeyTime, 1600000000u);
        EXPECT_EQ(theFeed.itsSecretSeen, theSecret);
        EXPECT_FALSE(theLog->contains("license info missing"));
    }
    // A key without levels is stamped now, so the include file is rewritten.
    {
        const Request theBytes = addRequest(4, {}, true);
        qvNetReader theReader(theBytes->data(), theBytes->length());
        tyWardex::AddRequest theRequest;
        tyWardex::readRequest(theReader, theRequest);
        RecordingFeed theFeed;
        // The stamp is taken from the clock inside add(), so it is held between a reading before
        // and one after the call. An equality check could fail when the second changes in between.
        // The 1600000000 from the request would fall below the lower bound.
        const std::uint32_t theBefore = qvDateTime(true, false).getSeconds();
        tyWardex::add(theFeed, theRequest);
        EXPECT_GE(theFeed.itsKeyTime, theBefore);
        EXPECT_LE(theFeed.itsKeyTime, qvDateTime(true, false).getSeconds());
    }
    // No key: the license line at level 0; without levels the include file is emptied first.
    for (const bool theWithLevels : {true, false}) {
        const Request theBytes =
            addRequest(4, theWithLevels ? std::vector<std::uint8_t>{1} : std::vector<std::uint8_t>{}, false);
        qvNetReader theReader(theBytes->data(), theBytes->length());
        tyWardex::AddRequest theRequest;
        tyWardex::readRequest(theReader, theRequest);
        // A request that ends before the key is valid, and these two values are how add() can tell
        // that no key was sent.
        EXPECT_EQ(theRequest.itsKeyTime.getSeconds(), 0u);
        EXPECT_TRUE(theRequest.itsKey.name.empty());
        RecordingFeed theFeed;
        // Opened at the severity of level 0, the level at which the line is logged, so that the
        // capture takes it in.
        LogCapture theLog(qvLevelToSeverity(0));
        tyWardex::add(theFeed, theRequest);
        EXPECT_TRUE(theLog->contains(tyWardex::kLicenseMissing)) << theLog->all();
        // With levels but no key the include file is left alone. Without either it is cleared, and
        // addWardex() is still called with an empty set.
        const std::vector<std::string> theExpected =
            theWithLevels ? std::vector<std::string>{"addWardex internal 1"}
                          : std::vector<std::string>{"clearWardexIncludeFile", "addWardex internal"};
        EXPECT_EQ(theFeed.itsCalls, theExpected);
    }
    // ModifyWardex and RemoveWardex requests.
    {
        qvDynamicNetWriter theBytes;
        theBytes.writeUInt32(4);
        theBytes.writeString("v");
        // The old levels and the old refresh time come first, then the new settings in the same
        // order as in an add request, then the servers.
        writeLevels(theBytes, {0, 1});
        theBytes.writeUInt32(600);
        // Level 1 is sent twice, so three bytes become a set of two.
        writeLevels(theBytes, {1, 1, 4});
        theBytes.writeUInt8(4);
        theBytes.writeString("");
        theBytes.writeUInt32(900);
        theBytes.writeUInt32(1);
        theBytes.writeIPAddress(qvIPv6("192.0.2.9"));
        qvNetReader theReader(theBytes.data(), theBytes.length());
        tyWardex::ModifyRequest theRequest;
        tyWardex::readRequest(theReader, theRequest);
        EXPECT_EQ(theReader.count(), theReader.size());
        RecordingFeed theFeed;
        tyWardex::modify(theFeed, theRequest);
        // Read from the left: view v, 2 old levels, old refresh 600, 2 new levels, action 4, an
        // empty name between two spaces, new refresh 900, 1 server.
        EXPECT_EQ(theFeed.itsCalls, std::vector<std::string>{"updateWardexFeeds v 2 600 2 4  900 1"});

        qvDynamicNetWriter theRemove;
        theRemove.writeUInt32(4);
        theRemove.writeString("v");
        // Two bytes of the same level make a set of one, hence the 1 at the end of the expected
        // line.
        writeLevels(theRemove, {3, 3});
        qvNetReader theRemoveReader(theRemove.data(), theRemove.length());
        tyWardex::RemoveRequest theRemoveRequest;
        tyWardex::readRequest(theRemoveReader, theRemoveRequest);
        tyWardex::remove(theFeed, theRemoveRequest);
        // The feed still holds the call from modify(), so just the last entry is compared.
        EXPECT_EQ(theFeed.itsCalls.back(), "removeWardex v 1");
    }
    // A request cut inside a list fails in the reader.
    {
        const Request theFull = addRequest(4, {0, 1}, false);
        // The first length is 18: the id, "internal" in 9 bytes, the level count and one level,
        // although two are announced. The second drops the last 8 bytes, so the second of the two
        // announced addresses can't be read in full.
        for (const std::uint32_t theLength : {4u + 9u + 4u + 1u, theFull->length() - 8}) {
            qvNetReader theReader(theFull->data(), theLength);
            tyWardex::AddRequest theRequest;
            EXPECT_THROW(tyWardex::readRequest(theReader, theRequest), std::out_of_range) << theLength;
        }
    }
}

TEST(tyWardexCommands, SecretHolderWipes) {
    qvSecretText theSecret(std::string_view("a secret long enough to leave the inline buffer"));
    // Pointer and size are taken before the wipe so that the check looks at the very bytes that
    // held the secret. Reading them afterwards is valid only as long as wipe() overwrites the text
    // in place and keeps its memory.
    const char* theBytes = theSecret.text().data();
    const std::size_t theSize = theSecret.size();
    theSecret.wipe();
    EXPECT_EQ(std::string(theBytes, theSize), std::string(theSize, '\0'));
    // A text this short fits the inline buffer, where a move copies the characters instead of
    // handing over a pointer. The source must therefore be emptied as well, or a second copy of
    // the secret would remain. Looking at theMoved after the move is intended.
    qvSecretText theMoved(std::string_view("short"));
    qvSecretText theTarget = std::move(theMoved);
    EXPECT_EQ(theTarget.text(), "short");
    EXPECT_TRUE(theMoved.empty());
}

TEST(tyWardexCommands, OnlyBIND9Servers) {
    TestDaemon::get().setPreferences({});
    Families& theFamilies = families();
    const std::uint32_t theCloud = addServer(6, "wardex-cloud");
    const std::uint32_t theBind = addServer(2, "");
    // Cleared after the servers are added, so the check at the end of the test covers the Wardex
    // commands and not the set-up.
    theFamilies.itsJournal->clear();

    // Small but complete: each field is present, with empty lists and zeros. An incomplete request
    // would end in std::out_of_range and never reach the check of the server type.
    auto modifyRequest = [](std::uint32_t inID) {
        auto theRequest = std::make_unique<qvDynamicNetWriter>();
        theRequest->writeUInt32(inID);
        theRequest->writeString("v");
        writeLevels(*theRequest, {0});
        theRequest->writeUInt32(0);
        writeLevels(*theRequest, {});
        theRequest->writeUInt8(0);
        theRequest->writeString("");
        theRequest->writeUInt32(0);
        theRequest->writeUInt32(0);
        return theRequest;
    };
    auto removeRequest = [](std::uint32_t inID) {
        auto theRequest = std::make_unique<qvDynamicNetWriter>();
        theRequest->writeUInt32(inID);
        theRequest->writeString("v");
        writeLevels(*theRequest, {0});
        return theRequest;
    };
    auto idRequest = [](std::uint32_t inID) {
        auto theRequest = std::make_unique<qvDynamicNetWriter>();
        theRequest->writeUInt32(inID);
        return theRequest;
    };
    struct Case {
        std::function<qvThreadedNetResponse*()> make;
        std::function<Request(std::uint32_t)> request;
    };
    const Case theCases[] = {
        {[] { return new tyNResAddWardex; }, [](std::uint32_t inID) { return addRequest(inID, {0}, true); }},
        {[] { return new tyNResModifyWardex; }, modifyRequest},
        {[] { return new tyNResRemoveWardex; }, removeRequest},
        {[] { return new tyNResCleanupDisabledWardexZones; }, idRequest},
    };
    for (const Case& theCase : theCases) {
        struct Expected {
            std::uint32_t id;
            qvErrorCode code;
        };
        // The test delegate is refused; the BIND 9 delegate is reached (and answers, having no
        // configuration, that its model is not initialised); an unknown id is not found.
        for (const Expected& theExpected : {Expected{theCloud, 517}, Expected{theBind, 261}, Expected{999999, 288}}) {
            // A new command for each expectation, so an empty writer afterwards says something
            // about this run alone.
            std::unique_ptr<qvThreadedNetResponse> theCommand(theCase.make());
            SCOPED_TRACE(std::string(theCommand->getName()) + " " + std::to_string(theExpected.code));
            LogCapture theLog;
            try {
                // The request is a temporary that lives until the whole statement is done, so its
                // bytes stay valid while the command reads them.
                run(*theCommand, *theCase.request(theExpected.id));
                ADD_FAILURE() << "no exception";
            } catch (const qvException& theError) {
                EXPECT_EQ(theError.getCode(), theExpected.code);
                // The text is compared for the refusal alone; for the other two outcomes the code
                // is enough.
                if (theExpected.code == 517) {
                    EXPECT_STREQ(theError.what(), tyWardex::kOnlyBIND);
                }
            }
            EXPECT_EQ(theCommand->writer().length(), 0u);
            // Looks for the first characters of the secret that addRequest() sends. A failed
            // command must not leave the key in the log, not even as part of a longer line.
            EXPECT_FALSE(theLog->contains("c2VjcmV0")) << theLog->all();
        }
    }
    // The test delegate was asked nothing.
    EXPECT_TRUE(theFamilies.itsJournal->lines().empty());
    // Puts the default creator for type 2 back into the shared controller, so that BIND 9 servers
    // added later in this process don't get the delegate whose initialize() does nothing.
    for (const tyDelegateCreatorRow& theRow : defaultDelegateCreators())
        if (theRow.itsServerType == 2) tyServerController::instance().setDelegateCreator(2, theRow.itsCreator);
}

TEST(tyJsonCommand, PoliciesFromTheDelegate) {
    TestDaemon::get().setPreferences({});
    Families& theFamilies = families();
    const std::uint32_t theID = addServer(6, "json-account");
    // Sends one JSON command to the server and returns the text of the reply. When the command
    // throws, neither the check for 0 nor the reading takes place, and the exception goes to the
    // caller, which the error cases below rely on.
    auto call = [&](const char* inName, const char* inText) {
        auto theCommand = std::make_unique<tyNResJsonCommand>();
        qvDynamicNetWriter theRequest;
        theRequest.writeUInt32(theID);
        theRequest.writeString(inName);
        theRequest.writeString(inText);
        EXPECT_EQ(run(*theCommand, theRequest), 0);
        qvNetReader theReader(theCommand->writer().data(), theCommand->writer().length());
        return theReader.readString();
    };
    auto thePolicy = std::make_shared<tyDNSPolicyContent>();
    thePolicy->itsName = "p";
    thePolicy->itsProcessingOrder = 2;
    // The stored form "EQ,all" is translated on the way out: the reply shows the operator as "is"
    // and the value as "ANY".
    thePolicy->itsCriteria.emplace_back(kCriteriaTypeQueryType, "EQ,all");
    theFamilies.itsBehaviour->policies = {thePolicy};
    // The policy type is sent in lower case and comes back as "RRL Exception List", so it is
    // matched without regard to case. The reply is compared as plain text, which makes the order
    // of the JSON keys part of the expectation.
    EXPECT_EQ(call("GetDNSPolicies", R"({"PolicyType":"rrl exception list"})"),
              R"({"DNSPolicies":[{"Action":"Deny","Condition":"And","Criteria":[{"Operator":"is","Type":"Query Type",)"
              R"("Values":["ANY"]}],"Enabled":false,"PolicyName":"p","ProcessingOrder":2}],"Level":"Server",)"
              R"("PolicyType":"RRL Exception List"})");
    // An empty entry in the delegate's list fails the command.
    theFamilies.itsBehaviour->policies = {thePolicy, nullptr};
    // The valid policy stands before the empty entry, so the test also shows that no shortened
    // list is returned: the whole command fails.
    try {
        call("GetDNSPolicies", R"({"PolicyType":"Recursion"})");
        ADD_FAILURE() << "no exception";
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 261);
        EXPECT_STREQ(theError.what(), "Null pointer check failed.");
    }
    // The behaviour is shared with other tests, and the null entry must not stay in it.
    theFamilies.itsBehaviour->policies.clear();
    // Server scope options on the base delegate: refused; an empty scope name is reported.
    LogCapture theLog;
    try {
        call("GetServerScopeOptions", R"({})");
        ADD_FAILURE() << "no exception";
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 2310);
    }
    // The missing scope name is logged with the text of the failed check but does not stop the
    // command. The code 2310 comes afterwards, as the refusal.
    EXPECT_TRUE(theLog->contains("!theServerScopeName.empty()")) << theLog->all();
    // A subnet request that is no array is refused rather than taken as an empty list.
    try {
        call("SetClientSubnetRecords", R"({"ClientSubnetName":"x"})");
        ADD_FAILURE() << "no exception";
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 2049);
    }
    // This is the line the journal would hold if the malformed request had been taken as zero
    // records. The server id in it belongs to this test alone, so the journal needn't be cleared
    // first.
    EXPECT_EQ(theFamilies.itsJournal->count("setClientSubnetRecords 0@" + std::to_string(theID)), 0u);
}

TEST(tyCommandRegistry, RowsMakeTheirClasses) {
    // A factory of its own, filled by the same two functions, so the count and the lookups below
    // depend on nothing else registered in the process.
    qvResponseFactory theFactory;
    registerBuiltinCommands(theFactory);
    registerDNSCommands(theFactory);
    struct Row {
        std::uint16_t type;
        const char* typeName;
        bool threaded;
    };
    // The order of the rows has no meaning, because each is looked up by its type. A newly
    // registered command needs a row here, or the comparison of sizes fails.
    const Row theRows[] = {
        {0x001B, "qvNOT_GetMetadata", true},
        {0x0001, "qvNOT_Login", false},
        {0x0002, "qvNOT_Connect", false},
        {0x000E, "qvNOT_CrashDump", false},
        {0x002C, "qvNOT_TestConnection", true},
        {0x000F, "qvNOT_JsonCommand", true},
        {0x0039, "qvNOT_GetSystemSettings", true},
        {0x003A, "qvNOT_SetSystemSettings", true},
        {0x003B, "qvNOT_GetServerPropertiesInfo", true},
        {0x003C, "qvNOT_GetServerProperties", true},
        {0x4019, "tyNOT_AddDNSServer", true},
        {0x4047, "tyNOT_ModifyDNSServer", true},
        {0x4011, "tyNOT_ServerStat", true},
        {0x4012, "tyNOT_GetServerOptions", true},
        {0x4013, "tyNOT_SetServerOptions", true},
        {0x4016, "tyNOT_ServerReload", true},
        {0x4048, "tyNOT_InitializeTimestampCache", true},
        {0x4054, "tyNOT_GetDNSOptions", true},
        {0x4055, "tyNOT_SetDNSOptions", true},
        {0x4056, "tyNOT_GetAccessControlLists", true},
        {0x4057, "tyNOT_GetTSIGKeys", true},
        {0x4058, "tyNOT_GetServerFileNames", true},
        {0x4059, "tyNOT_GetServerFile", true},
        {0x402A, "tyNOT_SignZone", true},
        {0x402B, "tyNOT_UnsignZone", true},
        {0x402C, "tyNOT_ResignZone", true},
        {0x402D, "tyNOT_CreateSigningKey", true},
        {0x402E, "tyNOT_DeleteSigningKey", true},
        {0x402F, "tyNOT_ModifySigningKey", true},
        {0x4030, "tyNOT_GetSigningKeys", true},
        {0x4031, "tyNOT_GetKeyStorageProviders", true},
        {0x4032, "tyNOT_GetSigningKeyState", true},
        {0x4033, "tyNOT_SetSigningKeyState", true},
        {0x4034, "tyNOT_ValidateSigningParameters", true},
        {0x403F, "tyNOT_RolloverSigningKey", true},
        {0x4040, "tyNOT_PokeSigningKey", true},
        {0x4042, "tyNOT_AssignKeymasterRole", true},
        {0x4060, "tyNOT_AddWardex", true},
        {0x4061, "tyNOT_RemoveWardex", true},
        {0x4062, "tyNOT_ModifyWardex", true},
        {0x4063, "tyNOT_CleanupDisabledWardexZones", true},
        {0x401A, "tyNOT_GetZone", true},
        {0x401B, "tyNOT_GetZoneIncrement", true},
        {0x401C, "tyNOT_CreateZone", true},
        {0x4053, "tyNOT_CreateZones", true},
        {0x401D, "tyNOT_UpdateZone", true},
        {0x401E, "tyNOT_DeleteZone", true},
        {0x401F, "tyNOT_ReloadZone", true},
        {0x4020, "tyNOT_EnableZone", true},
        {0x403D, "tyNOT_SetRecordAging", true},
        {0x4017, "tyNOT_GetZoneList", true},
        {0x4018, "tyNOT_GetZoneInfo", true},
        {0x4043, "tyNOT_GetZoneErrors", true},
        {0x0037, "qvNOT_GetServiceStatus", true},
        {0x0038, "qvNOT_SetServiceStatus", true},
        {0x4041, "tyNOT_ProbeDNSServer", true},
        {0x4021, "tyNOT_GetZoneOptions", true},
        {0x4022, "tyNOT_SetZoneOptions", true},
        {0x4023, "tyNOT_AdjustZoneTransfer", true},
        {0x0034, "qvNOT_ConfigBackup", true},
        {0x0035, "qvNOT_ConfigRestore", true},
        {0x4026, "tyNOT_GetAdvancedServerOptions", true},
        {0x4027, "tyNOT_SetAdvancedServerOptions", true},
        {0x4028, "tyNOT_GetAdvancedZoneOptions", true},
        {0x4029, "tyNOT_SetAdvancedZoneOptions", true},
        {0x4035, "tyNOT_GetDNSRecordsInCache", true},
        {0x4036, "tyNOT_FlushEntryFromCache", true},
        {0x4039, "tyNOT_EnableQueryLogging", true},
        {0x4044, "tyNOT_GetDNSScopes", true},
        {0x4045, "tyNOT_AddDNSScope", true},
        {0x4046, "tyNOT_RemoveDNSScope", true},
    };
    // Every row of the families built so far; the zone families join as they are built.
    EXPECT_EQ(theFactory.size(), std::size(theRows));
    // Equal sizes together with a successful lookup of each distinct type mean that no command is
    // missing and none is registered beyond the table.
    for (const Row& theRow : theRows) {
        SCOPED_TRACE(theRow.typeName);
        const auto theFound = theFactory.find(theRow.type);
        // ASSERT, because the lines below use the iterator, which must not be the end of the map.
        ASSERT_NE(theFound, theFactory.end());
        // The creator gets the type as an argument and returns an object that the caller owns. Two
        // are made to show that a creator builds a new command each time and doesn't hand out a
        // shared one.
        std::unique_ptr<qvNetResponse> theFirst(theFound->second(theRow.type));
        std::unique_ptr<qvNetResponse> theSecond(theFound->second(theRow.type));
        ASSERT_TRUE(theFirst && theSecond);
        EXPECT_NE(theFirst.get(), theSecond.get());
        EXPECT_EQ(theFirst->getType(), theRow.type);
        EXPECT_STREQ(theFirst->getTypeName(), theRow.typeName);
        // Both prefixes, "qvNOT_" and "tyNOT_", have six characters, so skipping six leaves the
        // short name: "tyNOT_SignZone" gives "SignZone".
        EXPECT_STREQ(theFirst->getName(), theRow.typeName + 6);
        // The cast gives null for a class that doesn't derive from qvThreadedNetResponse. The
        // comparison thus checks both directions, including that commands such as qvNOT_Login are
        // not threaded.
        EXPECT_EQ(dynamic_cast<qvThreadedNetResponse*>(theFirst.get()) != nullptr, theRow.threaded);
    }
    // A number within the range of the DNS commands that has no row, so looking it up must find
    // nothing.
    EXPECT_EQ(theFactory.count(0x4014), 0u);
}
