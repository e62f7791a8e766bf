// The zone options, advanced options, cache, query logging and scope commands, in process against
// the process's controller with recording delegates.

#include "tyControllerTestSupport.h"

#include "commands/tyNResAdvancedOptionsCommands.h"
#include "commands/tyNResCacheScopeCommands.h"
#include "commands/tyNResZoneOptionsCommands.h"

#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvProperties.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "settings/orvoDNSNetForms.h"
#include "settings/orvoFileRecord.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

using namespace qvtest;

namespace {

// The fields of a request after the server id.
using Fields = std::function<void(qvNetWriter&)>;

// Whole reply, in hex, that tyNResGetAdvancedZoneOptions gives for the recording delegate. It is
// compared as one text, so a change in how the reply is encoded fails here as well as a change in
// its values.
const std::string kEmptyRecord = "0101076c" "0000000000" "00" "00000000" "00";

// Journal and behaviour are new for each test, because gtest builds a new fixture object each
// time, but the controller is the process-wide instance. The fixture removes no server when a test
// ends, so a test should rely on its own itsID and not on how many servers the controller holds.
class tyOptionScopeCommands : public ::testing::Test {
protected:
    // The creators must be registered before addServer, so that the type 6 server gets a delegate
    // tied to this test's journal and not one from a creator an earlier test registered.
    void SetUp() override {
        TestDaemon::get().setPreferences({});
        for (std::int32_t theType : {6, 7})
            tyServerController::instance().setDelegateCreator(theType, testDelegateCreator(itsJournal, itsBehaviour));
        tyServerInfo theInfo = serverInfo(6, "options-" + std::to_string(++theCount()));
        tyServerController::instance().addServer(theInfo);
        // Read after the add, so that an ID the controller writes into theInfo is the one the test
        // goes on using.
        itsID = theInfo.serverID;
    }
    // The counter must outlive the fixture object: as an ordinary member it would restart for each
    // test, and each server would be named "options-1".
    static int& theCount() {
        static int theValue = 0;
        return theValue;
    }

    // Runs the command on the server with the fields; the result code, the reply in hex.
    template <typename Command>
    std::pair<std::uint16_t, std::string> call(const Fields& inFields, std::uint32_t inID = 0) {
        // The request is the server ID followed by exactly what inFields writes. Nothing is
        // checked or completed here, so a test can leave fields out, cut them short or add surplus
        // ones.
        qvDynamicNetWriter theRequest;
        // 0 stands for the fixture's own server, so a request for ID 0 cannot be made through this
        // helper.
        theRequest.writeUInt32(inID ? inID : itsID);
        inFields(theRequest);
        Command theCommand;
        qvNetReader theReader(theRequest.data(), theRequest.length());
        const std::uint16_t theResult = theCommand.execute(theReader);
        // Two hex digits stand for one byte: "00" is a reply of one zero byte and "" a reply with
        // no body. What execute() throws passes through to the caller.
        return {theResult, hexOf(theCommand.writer())};
    }
    template <typename Command>
    qvErrorCode errorOf(const Fields& inFields, std::uint32_t inID = 0) {
        // Only a qvException is turned into a code. The std::out_of_range of a request that is too
        // short passes through, so such cases use EXPECT_THROW on call() instead.
        try {
            call<Command>(inFields, inID);
        } catch (const qvException& theError) {
            return theError.getCode();
        }
        // gtest's fatal assertions need a function returning void, so the failure is recorded and
        // 0 returned, which no caller expects.
        ADD_FAILURE() << "no qvException";
        return 0;
    }
    // For server 12, "getDNSScopes " becomes "getDNSScopes @12". The ID at the end ties the
    // expected line to this test's server.
    std::string line(const std::string& inOperation) const { return inOperation + "@" + std::to_string(itsID); }
    // Calls of the operation, whatever they were given.
    std::size_t calls(const std::string& inOperation) const {
        std::size_t theCount = 0;
        // The space added to the name makes this a match on the whole operation name, so a longer
        // name with the same beginning is not counted. An operation recorded with "@" directly
        // after its name is not counted either.
        for (const std::string& theLine : itsJournal->lines())
            if (theLine.rfind(inOperation + " ", 0) == 0) ++theCount;
        return theCount;
    }

    std::shared_ptr<DelegateJournal> itsJournal = std::make_shared<DelegateJournal>();
    // Shared with the delegates, so a change made through this pointer during a test reaches a
    // delegate that already exists. The Scopes test depends on that when it switches makesScopes
    // on halfway.
    std::shared_ptr<DelegateBehaviour> itsBehaviour = std::make_shared<DelegateBehaviour>();
    std::uint32_t itsID = 0;
};

Fields zone(const std::string& inView, const std::string& inName, const Fields& inMore = [](qvNetWriter&) {}) {
    // Captured by copy, since the returned function runs after the argument strings, often
    // temporaries, are gone. inMore is copied too, but whatever it holds by reference must still
    // be alive when the request is built.
    return [=](qvNetWriter& ioWriter) {
        ioWriter.writeString(inView);
        ioWriter.writeString(inName);
        inMore(ioWriter);
    };
}

tyFileRecord fileRecord(const std::string& inName, const std::string& inContents) {
    tyFileRecord theRecord;
    theRecord.itsName = inName;
    theRecord.value = inContents;
    return theRecord;
}

}  // namespace

// Goes through get, set and adjust for one zone, checking the reply, the delegate call and the log
// of each, then the requests that must fail before the delegate is called.
TEST_F(tyOptionScopeCommands, ZoneOptions) {
    LogCapture theLog;
    EXPECT_EQ(call<tyNResGetZoneOptions>(zone("internal", "z.example.")),
              std::make_pair(std::uint16_t(0), std::string("00000000")));
    EXPECT_EQ(itsJournal->count(line("getZoneOptions internal:z.example.")), 1u);
    // A read is logged at level 4, the change requests below at level 3. The brackets are empty
    // because call() runs the command without a connection that could supply a client.
    EXPECT_EQ(theLog->severityOf("GetZoneOptions: Request for zone \"z.example.\" from []."), qvLevelToSeverity(4));

    qvProperties theOptions;
    theOptions.setValue("notify", "yes");
    theOptions.setValue("also-notify", "192.0.2.1");
    // Holds theOptions by reference: the properties are written when the command is called, not
    // here.
    const auto theSet = zone("", "z.example.", [&](qvNetWriter& w) {
        w.writeBool(true);
        w.writeProperties(theOptions);
    });
    EXPECT_EQ(call<tyNResSetZoneOptions>(theSet).second, "");
    // The empty view leaves nothing before the colon. The properties must arrive in the order they
    // were set, "notify" first, so sorting them by name on the way would fail this line.
    EXPECT_EQ(itsJournal->count(line("setZoneOptions :z.example. notify=yes,also-notify=192.0.2.1 flag")), 1u);
    for (const char* theLine : {"Set options for zone \"z.example.\" request from [].",
                                "Options for zone \"z.example.\" changed by []."})
        EXPECT_EQ(theLog->severityOf(theLine), qvLevelToSeverity(3)) << theLine;
    // The flag byte cannot be left out, though no delegate acts on it.
    const auto theWithoutFlag = zone("", "z.example.", [&](qvNetWriter& w) { w.writeProperties(theOptions); });
    // With the flag left out, the first byte of the properties is taken for it, the rest is read
    // one byte too late and the reader runs out of data.
    EXPECT_THROW(call<tyNResSetZoneOptions>(theWithoutFlag), std::out_of_range);
    EXPECT_EQ(calls("setZoneOptions"), 1u);

    // Adjusting: the completion line whatever changed, and no check of what follows the fields.
    const auto theAdjust = zone("", "z.example.", [](qvNetWriter& w) { w.writeUInt32(7); });
    // theAdjust leaves four bytes unread behind the zone name, and the command still succeeds with
    // a reply of one zero byte.
    EXPECT_EQ(call<tyNResAdjustZoneTransfer>(theAdjust).second, "00");
    EXPECT_EQ(itsJournal->count(line("adjustZoneTransfer :z.example.")), 1u);
    EXPECT_TRUE(theLog->contains("Zone transfer zone \"z.example.\" changed by [].")) << theLog->all();
    EXPECT_FALSE(theLog->contains("Assertion failed")) << theLog->all();

    // A missing zone name, an unknown server.
    EXPECT_THROW(call<tyNResGetZoneOptions>([](qvNetWriter& w) { w.writeString(""); }), std::out_of_range);
    // The request itself is well formed, so the code comes from the server ID alone.
    EXPECT_EQ(errorOf<tyNResAdjustZoneTransfer>(zone("", "z.example."), 999999), 288);
    EXPECT_EQ(theLog->count("Zone transfer zone \"z.example.\" changed by []."), 1u) << "not for a failed call";
}

TEST_F(tyOptionScopeCommands, AdvancedOptions) {
    LogCapture theLog;
    EXPECT_EQ(call<tyNResGetAdvancedServerOptions>([](qvNetWriter&) {}).second, "00000000");
    EXPECT_EQ(call<tyNResGetAdvancedZoneOptions>(zone("", "z.example.")).second, kEmptyRecord);
    EXPECT_EQ(itsJournal->count(line("getAdvancedZoneOptions :z.example.")), 1u);
    EXPECT_TRUE(theLog->contains("GetAdvancedZoneOptions: Request for zone \"z.example.\" from []."));

    // A count of 0 is a valid request: the delegate is still called, with no records, and both log
    // lines are still written.
    EXPECT_EQ(call<tyNResSetAdvancedServerOptions>([](qvNetWriter& w) { w.writeUInt32(0); }).second, "");
    EXPECT_EQ(itsJournal->count(line("setAdvancedServerOptions 0")), 1u);
    for (const char* theLine : {"Set server options request from [].", "Server options changed by []."})
        EXPECT_EQ(theLog->severityOf(theLine), qvLevelToSeverity(3)) << theLine;
    call<tyNResSetAdvancedServerOptions>([](qvNetWriter& w) {
        w.writeUInt32(2);
        w << fileRecord("options.conf", "recursion no;");
        w << fileRecord("logging.conf", "");
    });
    // A record with empty contents is kept and passed on, shown as "logging.conf=" with nothing
    // after the sign.
    EXPECT_EQ(itsJournal->count(line("setAdvancedServerOptions 2 options.conf=recursion no; logging.conf=")), 1u);

    call<tyNResSetAdvancedZoneOptions>(zone("v", "z.example.", [](qvNetWriter& w) { w << fileRecord("z.conf", "x"); }));
    EXPECT_EQ(itsJournal->count(line("setAdvancedZoneOptions v:z.example. z.conf=x")), 1u);
    EXPECT_TRUE(theLog->contains("Set advanced options for zone \"z.example.\" request from []."));
    EXPECT_TRUE(theLog->contains("Advanced options for zone \"z.example.\" changed by []."));

    // Contents that run past the payload, or a count the payload cannot hold, never reach the
    // delegate.
    const auto thePast = [](std::uint32_t inCount) {
        return [inCount](qvNetWriter& w) {
            w.writeUInt32(inCount);
            // The record is encoded into a writer of its own first, so that its last six bytes can
            // be dropped while the lengths written inside it stay as they were.
            qvDynamicNetWriter theRecord;
            theRecord << fileRecord("f", "0123456789");
            w.writeBytes(theRecord.data(), theRecord.length() - 6);
        };
    };
    EXPECT_THROW(call<tyNResSetAdvancedServerOptions>(thePast(1)), std::out_of_range);
    // The huge count must fail by running out of payload. Reserving room for that many records up
    // front could end in std::bad_alloc or std::length_error, which this expectation does not
    // accept.
    EXPECT_THROW(call<tyNResSetAdvancedServerOptions>(thePast(0xFFFFFFFFu)), std::out_of_range);
    EXPECT_THROW(call<tyNResSetAdvancedZoneOptions>(zone("", "z.example.", [&](qvNetWriter& w) { thePast(1)(w); })),
                 std::out_of_range);
    // The two calls are the valid ones above, with no records and with two.
    EXPECT_EQ(calls("setAdvancedServerOptions"), 2u);
    EXPECT_EQ(calls("setAdvancedZoneOptions"), 1u);
}

TEST_F(tyOptionScopeCommands, CacheAndQueryLogging) {
    LogCapture theLog;
    // The request carries view, number and name in this order, while the journal shows the number
    // last.
    const auto theFind = [](qvNetWriter& w) {
        w.writeString("internal");
        w.writeUInt32(7);
        w.writeString("www.example.com.");
    };
    EXPECT_EQ(call<tyNResGetDNSRecordsInCache>(theFind).second, "00000000");
    EXPECT_EQ(itsJournal->count(line("findEntriesInCache internal:www.example.com. 7")), 1u);

    struct Flush {
        std::string name;
        int flag;  // -1: no flag byte
        // Journal text without the server ID; empty when the command must refuse the name.
        std::string call;
    };
    // Names reach the delegate as given, with or without the final dot, and the empty name and "."
    // are accepted. A name with a space in it is refused. A missing flag and a flag of 0 give the
    // same call; only 1 adds "tree". The accepted texts must differ from each other, as each is
    // expected exactly once.
    const Flush theFlushes[] = {
        {"www.example.com.", -1, "flushEntryFromCache v:www.example.com."},
        {"example.com", 0, "flushEntryFromCache v:example.com"},
        {"example.com", 1, "flushEntryFromCache v:example.com tree"},
        {"_sip._tcp.example.com.", -1, "flushEntryFromCache v:_sip._tcp.example.com."},
        {"", -1, "flushEntryFromCache v:"},
        {".", 1, "flushEntryFromCache v:. tree"},
        {"exa mple.com", -1, ""},
        {"example.com IN internal", 1, ""},
    };
    for (const Flush& theFlush : theFlushes) {
        SCOPED_TRACE(theFlush.name);
        const Fields theFields = zone("v", theFlush.name, [&](qvNetWriter& w) {
            // Unlike the flag of tyNResSetZoneOptions, this one may be absent from the request.
            if (theFlush.flag >= 0) w.writeBool(theFlush.flag != 0);
        });
        const std::size_t theBefore = calls("flushEntryFromCache");
        if (theFlush.call.empty()) {
            EXPECT_EQ(errorOf<tyNResFlushEntryFromCache>(theFields), 2049);
            EXPECT_EQ(calls("flushEntryFromCache"), theBefore);
            continue;
        }
        EXPECT_EQ(call<tyNResFlushEntryFromCache>(theFields).second, "");
        EXPECT_EQ(itsJournal->count(line(theFlush.call)), 1u);
    }
    EXPECT_TRUE(theLog->contains("Flush entry from cache request from []."));
    EXPECT_TRUE(theLog->contains("Entry flushed from cache by []."));

    for (const bool theEnable : {false, true}) {
        EXPECT_EQ(call<tyNResEnableQueryLogging>([&](qvNetWriter& w) { w.writeBool(theEnable); }).second, "");
        const std::string theLine = std::string("Query logging [") + (theEnable ? "enabled" : "disabled") + "] by [].";
        EXPECT_EQ(theLog->severityOf(theLine), qvLevelToSeverity(3)) << theLog->all();
    }
    EXPECT_EQ(itsJournal->count(line("enableQueryLogging off")), 1u);
    EXPECT_EQ(itsJournal->count(line("enableQueryLogging on")), 1u);
}

TEST_F(tyOptionScopeCommands, Scopes) {
    LogCapture theLog;
    EXPECT_EQ(call<tyNResGetDNSScopes>([](qvNetWriter& w) { w.writeString(""); }).second, "00000000");
    // The zone name is empty, so the expected line has a space directly before the "@".
    EXPECT_EQ(itsJournal->count(line("getDNSScopes ")), 1u);

    // Only the changes that do something bring their records along.
    qvRecordChangeList theIgnored;
    // The entry keeps its default type at first, although it has a record. theIgnored therefore
    // holds two changes that do nothing, and theMixed those two and one create, which the delegate
    // must see as 0 and 1 records.
    qvRecordChangeList::Entry theEntry;
    theEntry.after = qvResourceRecord(nullptr, "www", "3600", kARecord, "192.0.2.1", "", 0, true);
    theIgnored.add(theEntry);
    theIgnored.add(theEntry);
    qvRecordChangeList theMixed = theIgnored;
    theEntry.type = qvRecordChangeList::type_create;
    theMixed.add(theEntry);
    const auto theAdd = [](const std::string& inZone, const qvRecordChangeList& inChanges) {
        return [=](qvNetWriter& w) {
            w.writeString(inZone);
            w.writeString("scope1");
            w << inChanges;
        };
    };
    // makesScopes is not set yet, so the delegate refuses. A zone name leads to createZoneScope,
    // an empty one to createServerScope, and both refusals give 2310.
    EXPECT_EQ(errorOf<tyNResAddDNSScope>(theAdd("z.example.", theIgnored)), 2310);
    EXPECT_EQ(errorOf<tyNResAddDNSScope>(theAdd("", theIgnored)), 2310) << "the base makes no server scopes";
    EXPECT_FALSE(theLog->contains("DNS scope added by []."));

    itsBehaviour->makesScopes = true;
    EXPECT_EQ(call<tyNResAddDNSScope>(theAdd("", theMixed)).second, "00");
    EXPECT_EQ(itsJournal->count(line("createServerScope scope1")), 2u) << "the refused one and this";
    const std::string theZoneReply = call<tyNResAddDNSScope>(theAdd("z.example.", theIgnored)).second;
    // The first byte of the reply tells whether a zone follows: 0 alone for the server scope
    // above, 1 and the zone here. The expected bytes come from the same operator<<, so this checks
    // the zone's values, not its encoding.
    tyZone theExpected;
    theExpected.setZoneID(qvZoneIdentifier("", "z.example.", "", ""));
    theExpected.setZoneType(1);
    qvDynamicNetWriter theZone;
    theZone.writeUInt8(1);
    theZone << theExpected;
    EXPECT_EQ(theZoneReply, hexOf(theZone));
    call<tyNResAddDNSScope>(theAdd("z.example.", theMixed));
    // The two calls are the one refused before makesScopes was set and the successful one with
    // theIgnored.
    EXPECT_EQ(itsJournal->count(line("createZoneScope z.example. scope1 0")), 2u) << "only kind-0 changes: no record";
    EXPECT_EQ(itsJournal->count(line("createZoneScope z.example. scope1 1")), 1u);
    EXPECT_TRUE(theLog->contains("Add DNS scope request from []."));
    EXPECT_TRUE(theLog->contains("DNS scope added by []."));

    const auto theRemove = [](const std::string& inZone) {
        return [=](qvNetWriter& w) {
            w.writeString(inZone);
            w.writeString("scope1");
        };
    };
    // makesScopes is still on, but it covers creation only: removing is refused in both cases,
    // with a different code for a zone scope than for a server scope.
    EXPECT_EQ(errorOf<tyNResRemoveDNSScope>(theRemove("example.com")), 261);
    EXPECT_EQ(errorOf<tyNResRemoveDNSScope>(theRemove("")), 2310);
    EXPECT_FALSE(theLog->contains("DNS scope removed by []."));
    EXPECT_EQ(errorOf<tyNResGetDNSScopes>([](qvNetWriter& w) { w.writeString(""); }, 999999), 288);
}
