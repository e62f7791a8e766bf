// The DNS command pattern with the server commands: in process against the process's controller
// with test delegates, and through the real qvremoted and the independent protocol client.

#include "tyControllerTestSupport.h"

#include "commands/tyNResServerCommands.h"
#include "commands/tyNResZoneCommands.h"
#include "commands/tyNResZoneListCommands.h"
#include "dns/qvRecordTypes.h"
#include "dns/qvRecordWire.h"

#include "lib/server/qvDaemonTestSupport.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "settings/orvoDNSNetForms.h"
#include "support/qvClientRunner.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

using namespace qvtest;

namespace {

// The process's controller with test delegates under the cloud types these tests add.
struct ProcessController {
    // The member initializers below have run by the time this body does, so both pointers are set
    // when the creators take them. Types 6 and 7 share one journal and one behaviour, so a test
    // sees the calls of delegates of either type in the same place.
    ProcessController() {
        for (std::int32_t theType : {6, 7})
            tyServerController::instance().setDelegateCreator(theType, testDelegateCreator(itsJournal, itsBehaviour));
    }
    // The journal outlives the single test. A test that counts calls has to clear it after its own
    // set-up, or it also counts what addServer and earlier tests caused.
    std::shared_ptr<DelegateJournal> itsJournal = std::make_shared<DelegateJournal>();
    std::shared_ptr<DelegateBehaviour> itsBehaviour = std::make_shared<DelegateBehaviour>();
};

// The static is built on the first call, which registers the delegate creators once for the whole
// process. A test has to call this before it adds a server of type 6, or the controller has no
// creator for that type yet.
ProcessController& processController() {
    static ProcessController theController;
    return theController;
}

// Runs a command without a connection: the request's bytes are read straight from the writer that
// built them. The returned code is only the result. The reply stays in ioCommand.writer(), so the
// caller keeps the command alive while it reads the reply.
template <typename Command>
std::uint16_t run(Command& ioCommand, const qvDynamicNetWriter& inRequest) {
    qvNetReader theReader(inRequest.data(), inRequest.length());
    return ioCommand.execute(theReader);
}

// Sends a descriptor of type 6 and returns the id from the reply. The tests use a different
// account name each, because the controller lives as long as the process and a name used before
// gets its old id back.
std::uint32_t addServer(const std::string& inName) {
    qvDynamicNetWriter theRequest;
    theRequest << serverInfo(6, inName);
    tyNResAddDNSServer theCommand;
    EXPECT_EQ(run(theCommand, theRequest), 0);
    tyServerInfo theReply;
    qvNetReader theReader(theCommand.writer().data(), theCommand.writer().length());
    theReader >> theReply;
    // The reply must be the descriptor and nothing more; bytes left over would mean that writer
    // and reader disagree about its form.
    EXPECT_EQ(theReader.count(), theReader.size());
    return theReply.serverID;
}

}  // namespace

// Checks the command's identity, its log line and its reply. The reply is a full descriptor rather
// than a bare id: what the request set, such as the provider properties, has to come back
// unchanged beside the assigned id.
TEST(tyServerCommands, AddDNSServerRepliesWithTheCompletedDescriptor) {
    TestDaemon::get().setPreferences({});
    processController();
    qvDynamicNetWriter theRequest;
    tyServerInfo theInfo = serverInfo(6, "cmd-account");
    theInfo.providerProperties = "{\"k\":1}";
    theRequest << theInfo;
    tyNResAddDNSServer theCommand;
    EXPECT_EQ(theCommand.getType(), 0x4019);
    EXPECT_STREQ(theCommand.getTypeName(), "tyNOT_AddDNSServer");
    EXPECT_STREQ(theCommand.getName(), "AddDNSServer");
    LogCapture theLog;
    EXPECT_EQ(run(theCommand, theRequest), 0);
    // run() hands over only a reader and no connection, so no client name stands between the
    // brackets.
    EXPECT_TRUE(theLog->contains("AddDNSServer: Request from [].")) << theLog->all();
    tyServerInfo theReply;
    qvNetReader theReader(theCommand.writer().data(), theCommand.writer().length());
    theReader >> theReply;
    EXPECT_NE(theReply.serverID, 0xFFFFFFFFu);
    EXPECT_EQ(theReply.name, "cmd-account");
    EXPECT_EQ(theReply.providerProperties, "{\"k\":1}");
    EXPECT_EQ(theReply.queryAddress.toString(true), "127.0.0.1");

    // The same account again: the same id.
    EXPECT_EQ(addServer("cmd-account"), theReply.serverID);
}

// Uses the reload and status commands to fix rules about malformed requests: too short is refused
// before anything happens, too long is carried out, and an unknown id ends in an exception with an
// empty reply.
TEST(tyServerCommands, TheCommandPattern) {
    TestDaemon::get().setPreferences({});
    ProcessController& theProcess = processController();
    const std::uint32_t theID = addServer("cmd-pattern");
    // addServer may have built a delegate and so written to the journal. Clearing here, after it,
    // makes the counts below those of the reload requests alone.
    theProcess.itsJournal->clear();

    // A request without its last field never reaches the delegate.
    {
        qvDynamicNetWriter theRequest;
        // Only the id is written. The bool that a reload request also carries is missing, so
        // reading it runs past the end and throws std::out_of_range.
        theRequest.writeUInt32(theID);
        tyNResServerReload theCommand;
        EXPECT_THROW(run(theCommand, theRequest), std::out_of_range);
        EXPECT_EQ(theProcess.itsJournal->countOperation("reloadServer"), 0u);
    }
    // Trailing bytes: executed, and reported while level 6 is logged.
    {
        qvDynamicNetWriter theRequest;
        theRequest.writeUInt32(theID);
        theRequest.writeBool(true);
        // The command needs the id and the bool. These four further bytes stay unread, so the
        // reader's count() ends below its size() and the check logged below does not hold.
        theRequest.writeUInt32(77);
        tyNResServerReload theCommand;
        LogCapture theLog;
        EXPECT_EQ(run(theCommand, theRequest), 0);
        EXPECT_EQ(theProcess.itsJournal->count("reloadServer@" + std::to_string(theID)), 1u);
        // The text looked for is the source text of the condition itself, so rewording that
        // condition in the command breaks this line although the behaviour stays the same.
        EXPECT_TRUE(theLog->contains("inReader.good() && (inReader.count() == inReader.size())")) << theLog->all();
        EXPECT_TRUE(theLog->contains("Reload server request from []."));
        EXPECT_TRUE(theLog->contains("Server reloaded by []."));
        EXPECT_EQ(theCommand.writer().length(), 0u);
    }
    // ... and not reported below level 6.
    {
        qvDynamicNetWriter theRequest;
        theRequest.writeUInt32(theID);
        theRequest.writeBool(true);
        theRequest.writeUInt32(77);
        tyNResServerReload theCommand;
        // The capture is limited to the severity of level 5. The same oversized request still
        // returns 0, but the report about the unread bytes must not appear.
        LogCapture theLog(qvLevelToSeverity(5));
        EXPECT_EQ(run(theCommand, theRequest), 0);
        EXPECT_FALSE(theLog->contains("Assertion failed"));
    }
    // An unknown server: 288 and nothing written.
    {
        qvDynamicNetWriter theRequest;
        theRequest.writeUInt32(999999);
        tyNResServerStat theCommand;
        // Caught by hand, because EXPECT_THROW would check only the type, and here the code and
        // the text matter too. Without the ADD_FAILURE a command that throws nothing would pass
        // unnoticed.
        try {
            run(theCommand, theRequest);
            ADD_FAILURE() << "no exception";
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), 288);
            EXPECT_STREQ(theError.what(), "Server not found.");
        }
        // An error must not leave half a reply behind, so the writer is still empty after the
        // exception.
        EXPECT_EQ(theCommand.writer().length(), 0u);
    }
}

// Takes one server through setting and reading its options, its status and a modification, and
// uses the journal to show which delegate calls these cause and in what order.
TEST(tyServerCommands, OptionsStatusAndModify) {
    TestDaemon::get().setPreferences({});
    ProcessController& theProcess = processController();
    const std::uint32_t theID = addServer("cmd-options");
    theProcess.itsJournal->clear();
    // Journal lines have the form operation@id, so for a server with id 4 the status call reads
    // "getServerStatus@4". The suffix keeps the comparison independent of how many servers earlier
    // tests added.
    const std::string theSuffix = "@" + std::to_string(theID);

    qvDynamicNetWriter theSet;
    theSet.writeUInt32(theID);
    theSet.writeBool(false);
    qvProperties theOptions;
    theOptions.setValue("recursion", "no");
    theSet.writeProperties(theOptions);
    tyNResSetServerOptions theSetCommand;
    LogCapture theLog;
    EXPECT_EQ(run(theSetCommand, theSet), 0);
    EXPECT_TRUE(theLog->contains("Set server options request from []."));
    EXPECT_TRUE(theLog->contains("Server options changed by []."));
    EXPECT_EQ(theSetCommand.writer().length(), 0u);

    // One request serves both the status and the options command, since both take just the id and
    // run() starts a new reader at the first byte each time.
    qvDynamicNetWriter theId;
    theId.writeUInt32(theID);
    tyNResServerStat theStat;
    EXPECT_EQ(run(theStat, theId), 0);
    tyNResGetServerOptions theGet;
    EXPECT_EQ(run(theGet, theId), 0);
    // An empty property list: a zero count.
    EXPECT_EQ(theGet.writer().length(), 4u);
    // Compares the whole journal and not only counts: exactly these three calls, in this order. A
    // further delegate call made by one of the three commands would fail here, even a harmless
    // one.
    EXPECT_EQ(theProcess.itsJournal->lines(),
              (std::vector<std::string>{"setServerOptions" + theSuffix, "getServerStatus" + theSuffix,
                                        "getServerOptions" + theSuffix}));

    qvDynamicNetWriter theModify;
    tyServerInfo theChanged = serverInfo(6, "cmd-options");
    // The name is the same, so the controller finds the existing server; the different provider
    // properties are what make it replace the delegate.
    theChanged.providerProperties = "{\"changed\":true}";
    theModify << theChanged;
    tyNResModifyDNSServer theModifyCommand;
    EXPECT_EQ(run(theModifyCommand, theModify), 0);
    EXPECT_EQ(theModifyCommand.writer().length(), 0u);
    // The journal was cleared after addServer, so the delegate's first construction is not in it.
    // The one construct line is the replacement, and it carries the same id as before.
    EXPECT_EQ(theProcess.itsJournal->count("construct" + theSuffix), 1u);
}

// Sends requests over a real connection to the daemon as it is built for use, which has none of
// the test delegates. All four requests are expected to fail, so the test is about how errors
// reach a client and how the daemon logs and stops.
TEST(tyServerCommands, ThroughTheRealDaemon) {
    TempDir theDir;
    const std::string theData = theDir.file("data");
    std::filesystem::create_directories(theData);
    std::filesystem::create_directories(theDir.file("root"));
    const std::uint16_t thePort = freePort();
    // A configuration file that does not exist: the local server cannot be served.
    ChildProcess theDaemon(daemonBinary("qvremoted"),
                           {"-f", "-4", "-d", theData, "-p", std::to_string(thePort), "-ll", "5", "-c",
                            theDir.file("named.conf")},
                           theDir.str(), {{"VELMORA_DATA_ROOT", theDir.file("root")}});
    // The client must not connect before the port is open, so the test waits for this log line.
    // ASSERT ends the test here, as the steps below would be pointless without a daemon.
    ASSERT_TRUE(theDaemon.waitForErr("Listening started on port [" + std::to_string(thePort) + "]."))
        << theDaemon.err();

    // Two lower-case digits for a byte, high half first: the byte 0x1f gives index 1 and then 15,
    // so "1f". The protocol client takes its payloads in this form.
    auto hex = [](const qvDynamicNetWriter& inWriter) {
        static const char kDigits[] = "0123456789abcdef";
        std::string theText;
        for (std::uint32_t i = 0; i < inWriter.length(); ++i) {
            theText += kDigits[inWriter.data()[i] >> 4];
            theText += kDigits[inWriter.data()[i] & 15];
        }
        return theText;
    };
    qvDynamicNetWriter theLocal;
    theLocal << serverInfo(2, "");
    qvDynamicNetWriter theGeneric;
    theGeneric << serverInfo(5, "script");
    qvDynamicNetWriter theUnknownServer;
    theUnknownServer.writeUInt32(999);
    // A step is the kind of call, the command's number and the payload in hex. The replies come
    // back in the same order, so the indices below depend on the order here.
    const nlohmann::json theSteps = nlohmann::json::array({
        {"call", 0x4019, hex(theLocal)},
        {"call", 0x4019, hex(theGeneric)},
        {"call", 0x4011, hex(theUnknownServer)},
        {"call", 0x4014, ""},
    });
    const nlohmann::json theResult = runProtocolClient("session", thePort, "--steps " + shellQuote(theSteps.dump()));
    ASSERT_TRUE(theResult.contains("steps")) << theResult.dump();
    const nlohmann::json& theReplies = theResult["steps"];
    // Checked with ASSERT because the lines below index up to 3 and would otherwise read past the
    // end of a shorter answer.
    ASSERT_EQ(theReplies.size(), 4u) << theResult.dump();
    EXPECT_EQ(theReplies[0]["error"], 4688);
    // This reply and the next share the code 4688, so only the text tells a local server that
    // cannot be served from a type without a controller.
    EXPECT_EQ(theReplies[0]["message"]["text"], tyServerController::kLocalNotAvailable);
    EXPECT_EQ(theReplies[1]["error"], 4688);
    EXPECT_EQ(theReplies[1]["message"]["text"], "Server controller of type $t not available.");
    // The text reaches the client with its placeholder $t unfilled, and the value travels beside
    // it as a string parameter: type 5 arrives as "5".
    EXPECT_EQ(theReplies[1]["message"]["params"]["t"], "5");
    EXPECT_EQ(theReplies[2]["error"], 288);
    EXPECT_EQ(theReplies[2]["message"]["text"], "Server not found.");
    EXPECT_NE(theReplies[3]["error"], 0);
    EXPECT_NE(theReplies[3]["message"].dump().find("is not supported"), std::string::npos) << theResult.dump();
    theDaemon.signal(SIGTERM);
    EXPECT_EQ(theDaemon.waitExit(20000), 0);
    // Read after the daemon has ended, so that its output is complete.
    const std::string theLog = theDaemon.err();
    // Both AddDNSServer requests and the ServerStat request were answered with errors, so this
    // line is written for failed commands as well.
    EXPECT_NE(theLog.find("AddDNSServer executed in"), std::string::npos) << theLog;
    EXPECT_NE(theLog.find("ServerStat executed in"), std::string::npos) << theLog;
}

namespace {

// Runs a command that is expected to fail and returns the exception, so that a caller can check
// code and text. An exception of another type passes through and fails the test. If nothing is
// thrown the failure is recorded, and the returned code 0 also misses the codes the callers
// expect.
template <typename Command>
qvException failure(const qvDynamicNetWriter& inRequest, Command& ioCommand) {
    try {
        run(ioCommand, inRequest);
    } catch (const qvException& theError) {
        return theError;
    }
    ADD_FAILURE() << "no qvException thrown";
    return qvException(0);
}

// A request that begins with the server id; the caller appends the rest.
std::unique_ptr<qvDynamicNetWriter> idRequest(std::uint32_t inID) {
    // Callers may write *idRequest(theID) directly in a call: the temporary pointer lives to the
    // end of that full expression, so the bytes stay valid while the command reads them.
    auto theRequest = std::make_unique<qvDynamicNetWriter>();
    theRequest->writeUInt32(inID);
    return theRequest;
}

}  // namespace

// Follows one private and one ordinary setting through set, get, sending back and clearing. The
// settings belong to the process's controller, so the steps build on each other and their order
// matters.
TEST(tyServerCommands, SystemSettings) {
    processController();
    const uloSystemSettings theDefaults;
    std::string thePrivate;
    // Takes the name of a private setting from the defaults instead of fixing one here; with
    // several, the last one in the order of values() remains.
    for (const auto& [theName, theValue] : theDefaults.values())
        if (theDefaults.isPrivate(theName)) thePrivate = theName;
    ASSERT_FALSE(thePrivate.empty());

    // A private value set earlier is never sent.
    qvDynamicNetWriter theSet;
    // The request is a count followed by that many pairs of name and value: 2, then four strings.
    theSet.writeUInt32(2);
    theSet.writeString(thePrivate);
    theSet.writeString("secret-value");
    theSet.writeString("disableHealthChecks");
    theSet.writeString("1");
    tyNResSetSystemSettings theSetCommand;
    EXPECT_EQ(run(theSetCommand, theSet), 0);
    // Inside the process the real value is kept. Only the reply below replaces it.
    EXPECT_EQ(tyServerController::instance().getSystemSettings()->getValue(thePrivate), "secret-value");

    tyNResGetSystemSettings theGet;
    EXPECT_EQ(run(theGet, qvDynamicNetWriter()), 0);
    qvNetReader theReader(theGet.writer().data(), theGet.writer().length());
    const std::uint32_t theCount = theReader.readUInt32();
    EXPECT_EQ(theCount, theDefaults.size());
    // Fixed beside the comparison with the defaults, which would follow a change by itself. Adding
    // or removing a setting changes what goes over the wire, and this number has to be changed
    // along with it.
    EXPECT_EQ(theCount, 107u);
    std::string thePrevious;
    std::map<std::string, std::string> theSent;
    for (std::uint32_t i = 0; i < theCount; ++i) {
        const std::string theName = theReader.readString();
        // Names must come in strictly rising order, so a duplicate fails as well. thePrevious
        // starts empty, so an empty first name would fail too.
        EXPECT_LT(thePrevious, theName);
        thePrevious = theName;
        theSent[theName] = theReader.readString();
    }
    EXPECT_EQ(theReader.count(), theReader.size());
    // The mask stands in for "secret-value", while the ordinary setting below is sent as it was
    // set.
    EXPECT_EQ(theSent.at(thePrivate), uloSystemSettings::kMask);
    EXPECT_EQ(theSent.at("disableHealthChecks"), "1");

    // Sending back what was received loses nothing; a setting not named goes back to its default.
    qvDynamicNetWriter theRoundTrip;
    theRoundTrip.writeUInt32(1);
    theRoundTrip.writeString(thePrivate);
    theRoundTrip.writeString(theSent.at(thePrivate));
    tyNResSetSystemSettings theBack;
    EXPECT_EQ(run(theBack, theRoundTrip), 0);
    const auto theNow = tyServerController::instance().getSystemSettings();
    // The mask sent back is taken as "unchanged" and not stored as the new value. Without that
    // rule a client that saves what it was shown would overwrite the secret with the mask.
    EXPECT_EQ(theNow->getValue(thePrivate), "secret-value");
    // This setting was "1" and is not named in the second request. A set request therefore
    // replaces the whole set and does not merge into it.
    EXPECT_EQ(theNow->getValue("disableHealthChecks"), theDefaults.getValue("disableHealthChecks"));
    EXPECT_EQ(theBack.writer().length(), 0u);

    // A cleared secret goes out empty: the mask would tell the central server it is still set.
    qvDynamicNetWriter theClear;
    theClear.writeUInt32(1);
    theClear.writeString(thePrivate);
    theClear.writeString("");
    tyNResSetSystemSettings theClearCommand;
    EXPECT_EQ(run(theClearCommand, theClear), 0);
    tyNResGetSystemSettings theGetCleared;
    EXPECT_EQ(run(theGetCleared, qvDynamicNetWriter()), 0);
    qvNetReader theClearedReader(theGetCleared.writer().data(), theGetCleared.writer().length());
    bool theSeen = false;
    // The count is read once, then a pair in each round. Both strings are read before the name is
    // compared, since skipping the value would make the next round take it for a name.
    for (std::uint32_t i = theClearedReader.readUInt32(); i > 0; --i) {
        const std::string theName = theClearedReader.readString();
        const std::string theValue = theClearedReader.readString();
        if (theName != thePrivate) continue;
        theSeen = true;
        EXPECT_EQ(theValue, "");
    }
    // Without this the test would also pass if the cleared setting were missing from the reply
    // altogether.
    EXPECT_TRUE(theSeen);
}

// Asks for configuration files by name. The delegate's list decides what can be read: a file that
// exists but is not matched in the list is refused with 1537, and one that is listed but cannot be
// delivered gives 1538.
TEST(tyServerCommands, ServerFiles) {
    TestDaemon::get().setPreferences({});
    ProcessController& theProcess = processController();
    const std::uint32_t theID = addServer("cmd-files");
    TempDir theDir;
    std::filesystem::create_directories(theDir.file("a"));
    std::filesystem::create_directories(theDir.file("b"));
    writeFile(theDir.file("a/named.conf"), "options { };\n");
    writeFile(theDir.file("b/named.conf"), "second\n");
    writeFile(theDir.file("a/empty.conf"), "");
    // The length is given explicitly, because a string built from the literal alone would end at
    // the NUL and hold only "a".
    writeFile(theDir.file("a/nul.conf"), std::string("a\0b", 3));
    theProcess.itsBehaviour->serverFiles = {theDir.file("a/named.conf"), theDir.file("b/named.conf"),
                                            theDir.file("a/empty.conf"), theDir.file("a/missing.conf"),
                                            theDir.file("a/nul.conf")};

    auto fileRequest = [&](const std::string& inName) {
        auto theRequest = idRequest(theID);
        theRequest->writeString(inName);
        return theRequest;
    };
    // Without a file list the base refuses.
    tyNResGetServerFile theRefused;
    // The paths are already set at this point, but the delegate does not offer them until
    // listsServerFiles is true, so this is the answer of a server type that lists no files.
    EXPECT_EQ(failure(*fileRequest("named.conf"), theRefused).getCode(), 293);

    theProcess.itsBehaviour->listsServerFiles = true;
    // With code 0 contents is compared and text is unused; with another code it is the other way
    // round, which is why the unused one is null.
    struct Case {
        const char* name;
        qvErrorCode code;
        const char* contents;
        const char* text;
    };
    // Kept in a variable of its own because the table below stores only the pointer from c_str(),
    // which has to stay valid during the loop.
    const std::string theDirectoryName = theDir.file("a/named.conf");
    const Case theCases[] = {
        {"named.conf", 0, "options { };\n", nullptr},  // the first of two equal names
        {"empty.conf", 0, "", nullptr},
        {theDirectoryName.c_str(), 1537, nullptr, "Given filename does not match any existing file on the server."},
        {"other.conf", 1537, nullptr, "Given filename does not match any existing file on the server."},
        {"missing.conf", 1538, nullptr, "Failed to read file \"missing.conf\". "},
        {"nul.conf", 1538, nullptr, "Failed to read file \"nul.conf\". The file holds a NUL byte"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        tyNResGetServerFile theCommand;
        if (theCase.code == 0) {
            EXPECT_EQ(run(theCommand, *fileRequest(theCase.name)), 0);
            qvNetReader theReader(theCommand.writer().data(), theCommand.writer().length());
            // An empty file is a success with an empty string, not an error.
            EXPECT_EQ(theReader.readString(), theCase.contents);
            continue;
        }
        const qvException theError = failure(*fileRequest(theCase.name), theCommand);
        EXPECT_EQ(theError.getCode(), theCase.code);
        // rfind with position 0 finds the text only at the very start, so this tests for a prefix.
        // What follows it, such as the reason a file could not be opened, may differ between
        // systems.
        EXPECT_EQ(std::string(theError.what()).rfind(theCase.text, 0), 0u) << theError.what();
        EXPECT_EQ(theCommand.writer().length(), 0u);
    }

    tyNResGetServerFileNames theNames;
    EXPECT_EQ(run(theNames, *idRequest(theID)), 0);
    qvNetReader theReader(theNames.writer().data(), theNames.writer().length());
    // The list gives the full paths, including the file that does not exist, while a file is
    // requested by its last part alone: "named.conf" is found, the full path is not.
    EXPECT_EQ(theReader.readUInt32(), 5u);
    EXPECT_EQ(theReader.readString(), theDir.file("a/named.conf"));
    // The behaviour is shared by the whole process, so the flag is put back for the tests that
    // follow.
    theProcess.itsBehaviour->listsServerFiles = false;
}

// Sends requests meant for BIND to a server of type 6. Some are refused by the command or
// controller and some by the delegate's base; the codes and texts show which one answered.
TEST(tyServerCommands, BINDOnlyPathsAndProperties) {
    TestDaemon::get().setPreferences({});
    processController();
    const std::uint32_t theID = addServer("cmd-bind-only");

    auto theNoZone = idRequest(theID);
    // False says that no zone follows, so the request is complete with the id and this bool.
    theNoZone->writeBool(false);
    tyNResGetDNSOptions theGet;
    qvException theError = failure(*theNoZone, theGet);
    EXPECT_EQ(theError.getCode(), 261);
    EXPECT_TRUE(theError.equalText("This request is only supported on BIND"));

    // A zone with a name goes to the delegate, whose base refuses.
    auto theWithZone = idRequest(theID);
    theWithZone->writeBool(true);
    *theWithZone << qvZoneIdentifier("", "example.com.", "", "");
    tyNResGetDNSOptions theZoneGet;
    theError = failure(*theWithZone, theZoneGet);
    EXPECT_EQ(theError.getCode(), 261);
    // The code is 261 as before, but the text differs, which shows that the request with a zone
    // took the other way and reached the delegate.
    EXPECT_TRUE(theError.equalText("This request is not supported by this service type"));

    // Setting has no bool in front of the zone: the identifier is always written here, and an
    // empty one means the options of the server itself.
    auto theServerLevel = idRequest(theID);
    *theServerLevel << qvZoneIdentifier();
    theServerLevel->writeString("{}");
    tyNResSetDNSOptions theSet;
    EXPECT_EQ(failure(*theServerLevel, theSet).getCode(), 261);

    tyNResGetAccessControlLists theLists;
    theError = failure(*idRequest(theID), theLists);
    EXPECT_EQ(theError.getCode(), 517);
    EXPECT_STREQ(theError.what(), "This request is currently only supported for BIND servers.");
    EXPECT_EQ(theLists.writer().length(), 0u);
    auto theKeysRequest = idRequest(theID);
    theKeysRequest->writeString("internal");
    tyNResGetTSIGKeys theKeys;
    EXPECT_EQ(failure(*theKeysRequest, theKeys).getCode(), 517);
    EXPECT_EQ(theKeys.writer().length(), 0u);

    // The base offers no property definitions and no values: two empty lists.
    tyNResGetServerPropertiesInfo theInfo;
    EXPECT_EQ(run(theInfo, *idRequest(theID)), 0);
    // Four bytes are a single zero count. An empty list is a valid answer here, unlike the
    // refusals above.
    EXPECT_EQ(theInfo.writer().length(), 4u);
    tyNResGetServerProperties theValues;
    EXPECT_EQ(run(theValues, *idRequest(theID)), 0);
    EXPECT_EQ(theValues.writer().length(), 4u);
}

// A server that answers an increment with the whole zone: full set, the count of the entries and
// their after-records only, without the default-TTL record.
TEST(tyServerCommands, GetZoneIncrementWithTheWholeZone) {
    TestDaemon::get().setPreferences({});
    ProcessController& theController = processController();
    const std::uint32_t theID = addServer("increment-account");
    // Set in the behaviour shared by the process and put back right after the command has run,
    // before the reply is checked.
    theController.itsBehaviour->answersFullZone = true;
    qvRecordChangeList theWhole;
    theWhole.addCreate(qvResourceRecord(nullptr, "", "", kSOARecord, "a.\tb.\t5\t1\t1\t1\t1", "", 0, true), -1, -1, 0);
    theWhole.addCreate(qvResourceRecord(nullptr, "www", "", kARecord, "192.0.2.1", "", 0, true), -1, -1, 1);
    theController.itsBehaviour->increment = theWhole;
    auto theRequest = idRequest(theID);
    *theRequest << qvZoneIdentifier("", "full.test", "", "");
    theRequest->writeBool(true);
    // The client's SOA record has serial 1 while the server's has 5, so the client is behind and
    // asks for the changes since then.
    writeResourceRecord(*theRequest, qvResourceRecord(nullptr, "", "", kSOARecord, "a.\tb.\t1\t1\t1\t1\t1", "", 0, true));
    tyNResGetZoneIncrement theCommand;
    EXPECT_EQ(run(theCommand, *theRequest), 0);
    theController.itsBehaviour->answersFullZone = false;
    theController.itsBehaviour->increment = qvRecordChangeList();
    qvNetReader theReader(theCommand.writer().data(), theCommand.writer().length());
    EXPECT_EQ(theReader.readUInt8(), 1);
    // Read only to move the reader past it; the record count comes directly after.
    tyZoneModInfo theInfo;
    theReader >> theInfo;
    // Two creates were put into the change list, the SOA record and www, so two records follow in
    // that order.
    EXPECT_EQ(theReader.readUInt32(), 2u);
    qvResourceRecord theFirst, theSecond;
    readResourceRecord(theReader, theFirst);
    readResourceRecord(theReader, theSecond);
    EXPECT_EQ(theFirst.type(), kSOARecord);
    EXPECT_EQ(theSecond.name(), "www");
    EXPECT_EQ(theReader.count(), theReader.size());
}

namespace {

// Turns pairs of digits back into bytes: "4f0a" gives 0x4f and 0x0a. A single digit left at the
// end is ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::string fromHex(const std::string& inText) {
    std::string theBytes;
    for (std::size_t i = 0; i + 1 < inText.size(); i += 2)
        theBytes += static_cast<char>(std::stoi(inText.substr(i, 2), nullptr, 16));
    return theBytes;
}

}  // namespace

// The test build of the daemon: recording delegates under types 2, 6 and 7, driven only through
// the protocol client.
TEST(tyServerCommands, ThroughTheTestDaemon) {
    // Covers successful replies over a real connection, which the daemon without test delegates
    // cannot give. The delegates live in another process, so they are set up through a file and
    // observed through the log they leave.
    TempDir theDir;
    const std::string theData = theDir.file("data");
    std::filesystem::create_directories(theData);
    std::filesystem::create_directories(theDir.file("root"));
    std::filesystem::create_directories(theDir.file("etc"));
    writeFile(theDir.file("etc/named.conf"), "options { directory \"/var/named\"; };\n");
    // This file takes the place of DelegateBehaviour, which the test cannot reach in another
    // process. It is written before the daemon starts.
    writeFile(theData + "/test-delegate.json",
              nlohmann::json{{"serverFiles", {theDir.file("etc/named.conf")}}}.dump());
    const std::uint16_t thePort = freePort();
    ChildProcess theDaemon(std::string(QV_BINARY_DIR) + "/tests/bin/qvremoted_testd/qvremoted_testd",
                           {"-f", "-4", "-d", theData, "-p", std::to_string(thePort), "-ll", "5"}, theDir.str(),
                           {{"VELMORA_DATA_ROOT", theDir.file("root")}}, "qvremoted");
    ASSERT_TRUE(theDaemon.waitForErr("Listening started on port [" + std::to_string(thePort) + "]."))
        << theDaemon.err();

    qvDynamicNetWriter theLocal, theUnknownType, theCloud, theChangedCloud, theFile, theFileWithDirectory, theStat;
    theLocal << serverInfo(2, "");
    theUnknownType << serverInfo(99, "other");
    theCloud << serverInfo(6, "acct");
    tyServerInfo theChanged = serverInfo(6, "acct");
    theChanged.providerProperties = "{\"key\":\"new\"}";
    theChangedCloud << theChanged;
    // Id 1 is the local server, whose delegate lists the file named in test-delegate.json.
    theFile.writeUInt32(1);
    theFile.writeString("named.conf");
    theFileWithDirectory.writeUInt32(1);
    theFileWithDirectory.writeString(theDir.file("etc/named.conf"));
    theStat.writeUInt32(999);
    // The order carries meaning. The three calls of 0x4047 go through adding, no change and
    // replacement in turn, and the unknown type comes before them to show that a refused server
    // uses up no id: the account still gets 2.
    const nlohmann::json theSteps = nlohmann::json::array({
        {"call_full", 0x4019, hexOf(theLocal)},
        {"call_full", 0x4019, hexOf(theUnknownType)},
        {"call_full", 0x4047, hexOf(theCloud)},
        {"call_full", 0x4047, hexOf(theCloud)},
        {"call_full", 0x4047, hexOf(theChangedCloud)},
        {"call_full", 0x4059, hexOf(theFile)},
        {"call_full", 0x4059, hexOf(theFileWithDirectory)},
        {"call_full", 0x4011, hexOf(theStat)},
    });
    const nlohmann::json theResult = runProtocolClient("session", thePort, "--steps " + shellQuote(theSteps.dump()));
    ASSERT_TRUE(theResult.contains("steps")) << theResult.dump();
    const nlohmann::json& theReplies = theResult["steps"];
    ASSERT_EQ(theReplies.size(), 8u) << theResult.dump();

    // The local server registered at start-up is the one found again: id 1, completed.
    ASSERT_EQ(theReplies[0]["error"], 0) << theResult.dump();
    // Kept in a named string, since the reader below works on its bytes and the string has to
    // outlive it.
    const std::string theBytes = fromHex(theReplies[0]["data_hex"]);
    qvNetReader theReader(theBytes.data(), static_cast<std::uint32_t>(theBytes.size()));
    tyServerInfo theReply;
    theReader >> theReply;
    EXPECT_EQ(theReader.count(), theReader.size());
    EXPECT_EQ(theReply.serverID, 1u);
    EXPECT_EQ(theReply.isLocal, 1);
    EXPECT_EQ(theReply.serverType, 2);
    EXPECT_EQ(theReply.address.toString(true), "127.0.0.1");
    EXPECT_EQ(theReply.queryAddress.toString(true), "127.0.0.1");

    EXPECT_EQ(theReplies[1]["error"], 4688);
    EXPECT_EQ(theReplies[1]["message"]["params"]["t"], "99");
    // ModifyDNSServer: added (no match), then unchanged, then replaced; every reply empty.
    for (int i = 2; i <= 4; ++i) {
        EXPECT_EQ(theReplies[i]["error"], 0) << theResult.dump();
        EXPECT_EQ(theReplies[i]["size"], 0);
    }
    ASSERT_EQ(theReplies[5]["error"], 0) << theResult.dump();
    // On the wire a string ends with a NUL, so the raw reply is the file's text and one more byte.
    EXPECT_EQ(fromHex(theReplies[5]["data_hex"]), std::string("options { directory \"/var/named\"; };\n") + '\0');
    EXPECT_EQ(theReplies[6]["error"], 1537);
    EXPECT_EQ(theReplies[7]["error"], 288);

    theDaemon.signal(SIGTERM);
    EXPECT_EQ(theDaemon.waitExit(20000), 0) << theDaemon.err();
    // Read only after the daemon has exited, because the last destroy line is written during
    // shutdown.
    const std::vector<std::string> theCalls = [&] {
        std::vector<std::string> theLines;
        std::istringstream theStream(readIfExists(theData + "/delegate-calls.log"));
        for (std::string theLine; std::getline(theStream, theLine);) theLines.push_back(theLine);
        return theLines;
    }();
    auto count = [&](const std::string& inLine) { return std::count(theCalls.begin(), theCalls.end(), inLine); };
    EXPECT_EQ(count("initialize@1"), 1);
    EXPECT_EQ(count("updateServerInfo@1"), 1);
    EXPECT_EQ(count("construct@2"), 2);  // added, then replaced once
    // Of the three modifications only the second, with an identical descriptor, leads to this
    // call; the other two construct a delegate instead.
    EXPECT_EQ(count("updateServerInfo@2"), 1);
    EXPECT_EQ(count("destroy@2"), 2);    // the replaced one, then the last one at shutdown
    // One call for each of the two file requests. The refused one is counted too, since the list
    // has to be looked at before a name can be rejected.
    EXPECT_EQ(count("getServerFileNames paths@1"), 2);
}

// Follows the zone list from the delegate's reading to the replies, then the zone info and zone
// errors of the same server. Later blocks rely on the list that the first one had read.
TEST(tyServerCommands, ZoneListZoneInfoAndZoneErrors) {
    TestDaemon::get().setPreferences({});
    ProcessController& theProcess = processController();
    const std::uint32_t theID = addServer("zone-list");
    theProcess.itsBehaviour->zoneList = [] {
        tyZone theStatic, theHints;
        theStatic.setZoneID(qvZoneIdentifier("", "static.test.", "", ""));
        theStatic.setZoneType(zt_forward);
        theHints.setZoneID(qvZoneIdentifier("", ".", "", ""));
        theHints.setIsRootHints(1);
        return std::vector<tyZone>{theStatic, theHints};
    };
    struct Reply {
        std::vector<std::string> views;
        std::vector<tyZone> zones;
    };
    // Sends the four flags in wire order, with the second fixed to false, and decodes the whole
    // reply: a count with the view names, then a count with the zones.
    auto theList = [&](bool inReread, bool inSecond, bool inThird) {
        qvDynamicNetWriter theRequest;
        theRequest.writeUInt32(theID);
        theRequest.writeBool(inReread);
        theRequest.writeBool(false);
        theRequest.writeBool(inSecond);
        theRequest.writeBool(inThird);
        tyNResGetZoneList theCommand;
        EXPECT_EQ(run(theCommand, theRequest), 0);
        qvNetReader theReader(theCommand.writer().data(), theCommand.writer().length());
        Reply theReply;
        for (std::uint32_t i = theReader.readUInt32(); i > 0; --i) theReply.views.push_back(theReader.readString());
        for (std::uint32_t i = theReader.readUInt32(); i > 0; --i) {
            theReply.zones.emplace_back();
            theReader >> theReply.zones.back();
        }
        EXPECT_EQ(theReader.count(), theReader.size());
        return theReply;
    };
    Reply theReply = theList(true, true, true);
    EXPECT_EQ(theReply.views, std::vector<std::string>{""});
    // The delegate supplied two zones and one comes back: the root hints are left out. ASSERT is
    // needed before the first element is used.
    ASSERT_EQ(theReply.zones.size(), 1u);
    EXPECT_EQ(theReply.zones[0].getZoneID().name(), "static.test.");
    // With all flags off the views are still sent, but the zone list is empty.
    theReply = theList(false, false, false);
    EXPECT_EQ(theReply.views.size(), 1u);
    EXPECT_TRUE(theReply.zones.empty());

    // A failing re-read answers 1793 and no list.
    theProcess.itsBehaviour->readConfigurationFor = [&](std::uint32_t inID) { return inID != theID; };
    {
        qvDynamicNetWriter theRequest;
        theRequest.writeUInt32(theID);
        for (int i = 0; i < 4; ++i) theRequest.writeBool(true);
        tyNResGetZoneList theCommand;
        try {
            run(theCommand, theRequest);
            ADD_FAILURE() << "no error";
        } catch (const qvException& e) {
            // The message goes on after the id, so only its beginning is compared below.
            EXPECT_EQ(e.getCode(), 1793);
            EXPECT_EQ(std::string(e.what()).rfind("Error reading configuration for server with id: " + std::to_string(theID), 0),
                      0u)
                << e.what();
        }
        EXPECT_EQ(theCommand.writer().length(), 0u);
    }
    // The function refers to theID by reference and must not stay in the shared behaviour once
    // this test has returned.
    theProcess.itsBehaviour->readConfigurationFor = nullptr;
    // The delegate supplies no list from here on. The zone info below still finds static.test., so
    // it comes from the earlier reading, which the failed one did not discard.
    theProcess.itsBehaviour->zoneList = nullptr;

    // Zone info of a listed zone; of an unknown one 4609.
    {
        qvDynamicNetWriter theRequest;
        theRequest.writeUInt32(theID);
        theRequest << qvZoneIdentifier("", "static.test.", "", "");
        tyNResGetZoneInfo theCommand;
        EXPECT_EQ(run(theCommand, theRequest), 0);
        qvNetReader theReader(theCommand.writer().data(), theCommand.writer().length());
        tyZone theZone;
        theReader >> theZone;
        EXPECT_EQ(theZone.getZoneID().name(), "static.test.");
        EXPECT_EQ(theZone.getZoneType(), zt_forward);
    }
    {
        qvDynamicNetWriter theRequest;
        theRequest.writeUInt32(theID);
        // The zone was never in the list. The command has to answer with an error here rather than
        // with an empty zone.
        theRequest << qvZoneIdentifier("", "nowhere.test.", "", "");
        tyNResGetZoneInfo theCommand;
        try {
            run(theCommand, theRequest);
            ADD_FAILURE() << "no error";
        } catch (const qvException& e) {
            EXPECT_EQ(e.getCode(), 4609);
        }
    }

    // Before a first check: byte 0, count 0.
    {
        qvDynamicNetWriter theRequest;
        theRequest.writeUInt32(theID);
        // No check has run for this server, which is not an error: the command succeeds and says
        // so in its reply.
        tyNResGetZoneErrors theCommand;
        EXPECT_EQ(run(theCommand, theRequest), 0);
        qvNetReader theReader(theCommand.writer().data(), theCommand.writer().length());
        EXPECT_FALSE(theReader.readBool());
        EXPECT_EQ(theReader.readUInt32(), 0u);
        EXPECT_EQ(theReader.count(), theReader.size());
    }
}
