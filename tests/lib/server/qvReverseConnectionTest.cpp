// Reverse connections against the central server's stand-in (tests/support/central_standin.py):
// the daemon connects out, announces itself and then serves the stand-in's requests over the
// same connection; when the stand-in drops the connection the daemon makes it again at once.

#include "support/qvLogCapture.h"
#include "support/qvCentralStandin.h"
#include "server/qvReverseConnection.h"

#include "qvDaemonTestSupport.h"

#include "foundation/qvLog.h"
#include "foundation/qvTimer.h"
#include "net/qvNResTestConnection.h"
#include "net/qvNetObjectHandler.h"
#include "net/qvNetReader.h"
#include "runtime/qvPreferences.h"
#include "runtime/qvThread.h"
#include "server/qvNResConnect.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {


using Standin = qvtest::CentralStandin;

// Login as the handler sees it, without the claim of the daemon's preferences.
class TestLogin : public qvNetResponse {
public:
    // The number under which kFactory registers makeLogin; the two have to agree.
    std::uint16_t getType() const override { return 1; }
    const char* getName() const override { return "Login"; }
    // Login is the request that ends the state in which others are refused, so it has to be let
    // through before anyone is logged in.
    bool requiresLogin() const override { return false; }
    // Takes the fields off the reader in the order they were sent: three strings, then two 32-bit
    // numbers. The first string alone is kept, as the user, but the rest must still be read to
    // move past them. Nothing is checked, so any user gets in.
    std::uint16_t readFromNet(qvNetReader& inReader) override {
        const std::string theUser = inReader.readString();
        inReader.readString();
        inReader.readString();
        inReader.readUInt32();
        inReader.readUInt32();
        // Login state is kept in the handler of the connection, not in this object. The result of
        // the cast is used directly, so this class works only under a qvNetObjectHandler.
        auto* theHandler = dynamic_cast<qvNetObjectHandler*>(getHandler());
        // From here on the same connection passes requests that need login; the second
        // TestConnection of the script depends on it.
        theHandler->setLoggedIn(true);
        theHandler->setClientInfo(theUser, "", 0);
        // The reply carries no data of its own, just the error code 0.
        itsWriter.clear();
        return 0;
    }
};

// The new object goes to the caller by plain pointer. The type argument is ignored because the
// function is registered for a single type.
qvNetResponse* makeLogin(std::uint16_t) { return new TestLogin; }

const qvResponseFactory kFactory = {{1, &makeLogin},
                                    {2, &qvNResConnect::create},
                                    {44, &qvNResTestConnection::create}};

// A preference file with the given entries.
class Preferences {
public:
    // The file is written before its name is handed over, so the preferences never look at a path
    // that is still missing.
    explicit Preferences(const std::string& inEntries) {
        qvtest::writeFile(itsDir.file("preferences.cfg"), inEntries);
        itsPreferences.setFileName(itsDir.file("preferences.cfg"));
    }
    qvPreferences& get() { return itsPreferences; }

private:
    // Declared before the preferences and therefore destroyed after them: the directory outlives
    // the object that reads from it.
    qvtest::TempDir itsDir;
    qvPreferences itsPreferences{false, false};
};

// One line in the form that preferenceFile writes. The value goes in as it stands, without
// escaping, so it must hold no quotes.
std::string reverseEntry(const std::string& inValue) {
    return "<ReverseConnections value=\"" + inValue + "\" />\n";
}

}  // namespace

// An entry is a host, an optional port after a colon, a bar and a name; commas separate entries. A
// bad entry is logged and dropped while its neighbours are kept.
TEST(qvReverseConnection, PreferenceTable) {
    struct Case {
        const char* text;
        std::vector<std::tuple<std::string, std::uint16_t, std::string>> entries;
        int formatErrors;
        int portErrors;
    };
    // Without a port an entry gets 1231, and brackets keep the colons of an IPv6 address apart
    // from the port. In the fifth case 99999 exceeds 65535 and x is no number, which makes two
    // port errors, and d remains. In the sixth, x|y|z has a bar too many and two entries are
    // empty, one between the commas and one after the last: three format errors, and q remains. A
    // wholly empty value is no error.
    const Case theCases[] = {
        {"host1|dns1", {{"host1", 1231, "dns1"}}, 0, 0},
        {"[fd00::1]:4444|dns2", {{"fd00::1", 4444, "dns2"}}, 0, 0},
        {"10.0.0.1:77|a,central.example.com|b", {{"10.0.0.1", 77, "a"}, {"central.example.com", 1231, "b"}}, 0, 0},
        {"a:1|n,b", {{"a", 1, "n"}}, 1, 0},
        {"a:99999|n,c:x|m,d|o", {{"d", 1231, "o"}}, 0, 2},
        {"x|y|z,,q|r,", {{"q", 1231, "r"}}, 3, 0},
        {"", {}, 0, 0},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.text);
        // A capture for each case, so that the counts below belong to this text alone.
        const qvtest::LogCapture theCapture;
        const std::vector<qvReverseConnectionThread::Entry> theEntries =
            qvReverseConnectionThread::parseEntries(theCase.text);
        // Fatal on a mismatch, because the loop indexes both lists by the same number.
        ASSERT_EQ(theEntries.size(), theCase.entries.size());
        for (std::size_t i = 0; i < theEntries.size(); ++i) {
            EXPECT_EQ(theEntries[i].host, std::get<0>(theCase.entries[i]));
            EXPECT_EQ(theEntries[i].port, std::get<1>(theCase.entries[i]));
            EXPECT_EQ(theEntries[i].name, std::get<2>(theCase.entries[i]));
            EXPECT_EQ(theEntries[i].handler, nullptr);
        }
        // After the quoted key this text goes on with a period and the next one with a comma, so
        // neither message is counted as the other.
        EXPECT_EQ(theCapture.log().count(
                      "Incorrect format of preference value \"ReverseConnections\". Will be ignored"),
                  theCase.formatErrors);
        EXPECT_EQ(theCapture.log().count("Incorrect format of preference value \"ReverseConnections\", invalid port "
                                         "number. Will be ignored"),
                  theCase.portErrors);
    }
}

TEST(qvReverseConnection, ConfiguredOnlyWithTheKey) {
    Preferences theWithout("<Other value=\"1\" />\n");
    EXPECT_FALSE(qvReverseConnectionThread::isConfigured(theWithout.get()));
    Preferences theWith(reverseEntry("central|dns1"));
    EXPECT_TRUE(qvReverseConnectionThread::isConfigured(theWith.get()));

    // Never started: the constructor alone parses the entries and registers the object as the
    // instance.
    qvReverseConnectionThread theThread(theWith.get(), kFactory);
    EXPECT_EQ(qvReverseConnectionThread::instance(), &theThread);
    ASSERT_EQ(theThread.getEntryCount(), 1u);
    EXPECT_EQ(theThread.getEntry(0).host, "central");
    EXPECT_EQ(theThread.getEntry(0).port, 1231);
}

TEST(qvReverseConnection, AnnouncesServesAndReconnects) {
    const qvtest::LogCapture theCapture;
    // Each connection: the announcement, then as client a request that needs login, Connect,
    // Login and the same request again; then the stand-in drops the connection.
    Standin theStandin("--connections 2 --lifetime 40 --script 'test type:2 login test' --linger 0.3");
    Preferences thePreferences(reverseEntry("127.0.0.1:" + std::to_string(theStandin.port()) + "|dns1"));
    const qvTimer theTimer(1);
    {
        qvReverseConnectionThread theThread(thePreferences.get(), kFactory);
        theThread.start();
        // The stand-in ends once both connections are over.
        theStandin.finish();
        theThread.stopAndJoin();
    }
    // Far below the 60 s between regular passes: the reconnection came from the close.
    EXPECT_LT(theTimer.elapsed(), 30000u);
    // Asked after the block has ended, since it is the destruction of the thread object that must
    // clear the instance.
    EXPECT_EQ(qvReverseConnectionThread::instance(), nullptr);

    EXPECT_EQ(theStandin.count("ANNOUNCE name=dns1 protocol=9504 version=25.2.0"), 2) << theStandin.all();
    // One refusal in each connection: the login made in the first does not carry over to the
    // second.
    EXPECT_EQ(theStandin.count("RESULT TestConnection error=770 text=Invalid authority for user \"\"."), 2)
        << theStandin.all();
    EXPECT_EQ(theStandin.count("RESULT Type2 error=0"), 2) << theStandin.all();
    EXPECT_EQ(theStandin.count("RESULT Login error=0"), 2) << theStandin.all();
    EXPECT_EQ(theStandin.count("RESULT TestConnection error=0 text= data=00000003616263"), 2) << theStandin.all();

    // A lower bound, because the thread may try once more between the second drop and the stop.
    EXPECT_GE(theCapture.log().count("Connecting to server \"127.0.0.1\":" + std::to_string(theStandin.port()) +
                                     ". as \"dns1\""),
              2);
    // The loss of the first connection must be noticed for a second to follow; the loss of the
    // second may coincide with the stop.
    EXPECT_GE(theCapture.log().count("Reverse connection lost to server \"127.0.0.1\". Will reconnect"), 1);
    // start is called once here, yet the line is expected at least twice, so it is no count of
    // thread starts.
    EXPECT_GE(theCapture.log().count("ReverseConnectionThread started"), 2);
}

TEST(qvReverseConnection, RefusalsAreLoggedAndTriedAgain) {
    const qvtest::LogCapture theCapture;
    Standin theStandin("--connections 1 --lifetime 20 --reject-announce");
    // The second entry names a port where nobody listens.
    Preferences thePreferences(reverseEntry("127.0.0.1:" + std::to_string(theStandin.port()) + "|dns1,127.0.0.1:1|x"));
    const std::string theUnreachable =
        "Received an error \"Unable to connect to the server \"127.0.0.1\".\" while connecting to the server "
        "\"127.0.0.1\"";
    {
        qvReverseConnectionThread theThread(thePreferences.get(), kFactory);
        theThread.start();
        theStandin.finish();
        const qvTimer theTimer(1);
        while (theCapture.log().count(theUnreachable) == 0 && theTimer.elapsed() < 10000)
            qvThread::waitForEvent(20, nullptr);
        // The entries belong to the running thread; they are read after the join, when nothing
        // changes them any more.
        theThread.stopAndJoin();
        EXPECT_EQ(theThread.getEntry(0).handler, nullptr);
        // A refusal does not lead to an immediate retry as a lost connection does: the next
        // attempt waits for a regular pass.
        EXPECT_EQ(theThread.getEntry(0).attempts, 1);
        EXPECT_EQ(theThread.getEntry(1).handler, nullptr);
    }
    EXPECT_EQ(theStandin.count("ANNOUNCE name=dns1"), 1) << theStandin.all();
    EXPECT_EQ(theCapture.log().count("Received an error \"Announcement refused by the stand-in.\" while connecting "
                                     "to the server \"127.0.0.1\""),
              1);
    EXPECT_EQ(theCapture.log().count(theUnreachable), 1);
}

// The daemon program itself: the thread exists only with the preference, serves the daemon's
// own registry and goes with the daemon's shutdown.
TEST(qvReverseConnection, DaemonConnectsOutOnlyWhenConfigured) {
    qvtest::TempDir theDir;
    const std::string theData = theDir.file("data");
    std::filesystem::create_directories(theData);
    const std::map<std::string, std::string> theEnvironment = {{"VELMORA_DATA_ROOT", theDir.file("root")}};
    std::filesystem::create_directories(theDir.file("root"));
    const std::string theBinary = qvtest::daemonBinary("qvremoted");
    {
        // First run, without a preference file. It uses the log level of the second run, where the
        // thread's message does appear, so its absence here means that no thread was started.
        const std::uint16_t thePort = qvtest::freePort();
        qvtest::ChildProcess theDaemon(theBinary, {"-f", "-d", theData, "-p", std::to_string(thePort), "-ll", "5"},
                                       theDir.str(), theEnvironment);
        // The signal is sent once startup is over, so that an ordinary shutdown is tested.
        ASSERT_TRUE(theDaemon.waitForErr("Listening started on port [" + std::to_string(thePort) + "]."))
            << theDaemon.err();
        theDaemon.signal(SIGTERM);
        EXPECT_EQ(theDaemon.waitExit(10000), 0);
        EXPECT_EQ(theDaemon.err().find("ReverseConnectionThread"), std::string::npos) << theDaemon.err();
    }

    Standin theStandin("--connections 1 --lifetime 30 --script 'test type:2'");
    // Written before the second start, because the daemon decides while starting whether to create
    // the thread.
    qvtest::writeFile(theData + "/preferences.cfg",
                      qvtest::preferenceFile({{"ReverseConnections",
                                               "127.0.0.1:" + std::to_string(theStandin.port()) + "|dns1"}}));
    const std::uint16_t thePort = qvtest::freePort();
    qvtest::ChildProcess theDaemon(theBinary, {"-f", "-d", theData, "-p", std::to_string(thePort), "-ll", "5"},
                                   theDir.str(), theEnvironment);
    ASSERT_TRUE(theDaemon.waitForErr("ReverseConnectionThread started", 15000)) << theDaemon.err();
    // The stand-in ends once its script has run and it has dropped the connection; the daemon
    // notices the loss at once.
    theStandin.finish();
    // Awaited before SIGTERM; otherwise the shutdown could come first and the loss would never be
    // logged.
    EXPECT_TRUE(theDaemon.waitForErr("Reverse connection lost to server \"127.0.0.1\". Will reconnect", 10000))
        << theDaemon.err();
    theDaemon.signal(SIGTERM);
    EXPECT_EQ(theDaemon.waitExit(15000), 0) << theDaemon.err();
    EXPECT_EQ(theStandin.count("ANNOUNCE name=dns1 protocol=9504 version=25.2.0"), 1) << theStandin.all();
    // The script has no login step, so the daemon's own registry must refuse this request just as
    // the test's factory does.
    EXPECT_EQ(theStandin.count("RESULT TestConnection error=770 text=Invalid authority for user \"\"."), 1)
        << theStandin.all();
    EXPECT_EQ(theStandin.count("RESULT Type2 error=0"), 1) << theStandin.all();
    EXPECT_EQ(theStandin.count("CLOSED 127.0.0.1"), 1) << theStandin.all();
}
