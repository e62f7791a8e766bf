// The frame's parts inside the test process: option parsing, the identity file and the "GUID"
// preference, secret masking, requested crash dumps and the worker thread.
#include "qvDaemonTestSupport.h"

#include "foundation/qvException.h"
#include "runtime/qvLogRecord.h"
#include "runtime/qvLogger.h"
#include "server/qvDumper.h"
#include "server/qvServer.h"
#include "server/qvWorkerThread.h"

#include <sys/resource.h>
#include <gtest/gtest.h>

#include <pwd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>

using namespace qvtest;

namespace {

constexpr const char* kDescription[] = {"Tollenby DNS Server Controller", "Tollenby DNS Server Controller",
                                        "dns_server_controller"};

// Opens the protected parts of the server to the tests, so that options and data paths can be
// tried without running a daemon.
class TestServer : public qvServer {
public:
    // The 200 is the connection limit that getMaxCurrentConnections returns while no preference
    // sets another.
    TestServer() : qvServer(kDescription, 1337, 200) {}
    using qvServer::createDataDirectories;
    using qvServer::parseOptions;
    // Stands in for the -d option. It has to come before createDataDirectories and before any
    // preference is read, since both work from this path.
    void setDataPath(const std::string& inPath) { itsDataPath = inPath; }
    const std::string& accountName() const { return itsAccountName; }
};

// Points the data root at a temporary directory for one test.
class DataRootGuard {
public:
    // The environment belongs to the whole process, and forked children inherit it. The destructor
    // removes the variable and does not bring back an earlier value, so two guards must not
    // overlap.
    explicit DataRootGuard(const std::string& inRoot) { ::setenv(qvServer::kDataRootVariable, inRoot.c_str(), 1); }
    ~DataRootGuard() { ::unsetenv(qvServer::kDataRootVariable); }
};

// Builds the list as the parser gets it, with no word marked as used. Parsing marks what it
// understands, and firstUnused then finds what is left over.
qvCommandOptions options(std::initializer_list<const char*> inWords) {
    qvCommandOptions theOptions;
    for (const char* theWord : inWords) theOptions.push_back(qvCommandOption{theWord, false});
    return theOptions;
}

// Keeps the payload of every record, from any thread.
class TextSink : public qvLogSink {
public:
    // Looks for the text inside each kept line. The lock is needed because the test calls this
    // while a worker thread may be logging.
    bool contains(const std::string& inText) {
        std::lock_guard<std::mutex> theLock(itsMutex);
        for (const std::string& theLine : itsLines)
            if (theLine.find(inText) != std::string::npos) return true;
        return false;
    }

protected:
    // The payload is a view that is valid only during this call, so its text is copied. The sink's
    // own mutex guards the list, because contains does not go through the logger's locking.
    void sink_it_(const spdlog::details::log_msg& inMessage) override {
        std::lock_guard<std::mutex> theLock(itsMutex);
        itsLines.emplace_back(inMessage.payload.data(), inMessage.payload.size());
    }
    void flush_() override {}

private:
    std::mutex itsMutex;
    std::vector<std::string> itsLines;
};

// Keeps a TextSink attached for one scope. Without the removal in the destructor the sink would go
// on collecting the records of later tests.
class SinkGuard {
public:
    SinkGuard() : itsSink(std::make_shared<TextSink>()) { addLogSink(itsSink, false); }
    ~SinkGuard() { removeLogSink(itsSink); }
    TextSink& sink() { return *itsSink; }

private:
    std::shared_ptr<TextSink> itsSink;
};

// ---- options --------------------------------------------------------------------------------

TEST(ServerOptions, ValuesAttachedOrSeparateAndThePlacesWhereParsingStops) {
    {
        TestServer theServer;
        // Port attached, address as a separate word. The last word begins like -d but must not be
        // taken as the data path "l3".
        qvCommandOptions theOptions = options({"-p4711", "-6", "-a", "::1", "-dl3"});
        EXPECT_TRUE(theServer.parseOptions(theOptions));
        EXPECT_EQ(theServer.getPort(), 4711);
        // -6 selects AF_INET6, which is 10 on Linux.
        EXPECT_EQ(theServer.getAddressFamily(), 10);
        EXPECT_EQ(theServer.getListenAddress().toString(true), "::1");
        EXPECT_TRUE(theServer.getDataPath().empty()) << "-dl3 is no data path";
        // Null means that no word was left over, so -dl3 was recognised too.
        EXPECT_EQ(qvOptions::firstUnused(theOptions), nullptr);
    }
    {
        TestServer theServer;
        // The upper-case -P is the same option as -p, here with its value in the next word.
        qvCommandOptions theOptions = options({"-P", "4712", "-d", "/tmp/x", "-ll", "35"});
        EXPECT_TRUE(theServer.parseOptions(theOptions));
        EXPECT_EQ(theServer.getPort(), 4712);
        EXPECT_EQ(theServer.getDataPath(), "/tmp/x");
        // The value 35 ends as level 3 and is no error. The level is global to the process and
        // stays set after this test.
        EXPECT_EQ(getLogLevel(), 3);
    }
    {
        // The process level stops at -v: -u stays for the unknown-option check.
        TestServer theServer;
        qvCommandOptions theOptions = options({"-v", "-u", "nobody"});
        EXPECT_FALSE(theServer.parseOptions(theOptions));
        ASSERT_NE(qvOptions::firstUnused(theOptions), nullptr);
        EXPECT_EQ(qvOptions::firstUnused(theOptions)->text, "-u");
        // False from parseOptions means that the program should end, not that it failed: -v ends
        // with 0, while the unknown account in the next test ends with 1.
        EXPECT_EQ(theServer.getExitCode(), 0);
    }
}

TEST(ServerOptions, UsersAndGroupsByNameOrNumberAreLookedUp) {
    const passwd* theNobody = ::getpwnam("nobody");
    ASSERT_NE(theNobody, nullptr);
    // Copied at once: getpwnam returns static storage, which the server's own account lookups may
    // overwrite.
    const uid_t theUid = theNobody->pw_uid;
    {
        TestServer theServer;
        // A name attached to its option and a number as a separate word, covering both spellings
        // for users and groups.
        qvCommandOptions theOptions = options({"-unobody", "-g", "0"});
        EXPECT_TRUE(theServer.parseOptions(theOptions));
        EXPECT_EQ(theServer.getUserId(), theUid);
        EXPECT_EQ(theServer.getGroupId(), 0u);
    }
    {
        TestServer theServer;
        qvCommandOptions theOptions = options({"-U", std::to_string(theUid).c_str()});
        EXPECT_TRUE(theServer.parseOptions(theOptions));
        // Given a number, the server finds the account's name as well.
        EXPECT_EQ(theServer.accountName(), "nobody");
    }
    {
        TestServer theServer;
        // The number fits an unsigned 32-bit user id, so it is refused for want of an account and
        // not for its size.
        qvCommandOptions theOptions = options({"-u", "4000000000"});
        EXPECT_FALSE(theServer.parseOptions(theOptions)) << "a number without an account is unknown";
        EXPECT_EQ(theServer.getExitCode(), 1);
    }
}

// ---- identity and the "GUID" preference --------------------------------------------------------

TEST(ServerIdentity, IsCreatedOnceAndSharedByDaemonsStartingTogether) {
    TempDir theDir;
    DataRootGuard theRoot(theDir.str());
    // Enough processes at once to make them meet while the file does not exist yet. Real processes
    // are needed, as daemons share nothing but the file.
    constexpr int kDaemons = 8;
    int thePipe[2];
    ASSERT_EQ(::pipe(thePipe), 0);
    std::vector<pid_t> theChildren;
    for (int i = 0; i < kDaemons; ++i) {
        const pid_t theChild = ::fork();
        // The child leaves through _exit, so that neither the TempDir's destructor nor the rest of
        // the test program runs a second time in it.
        if (theChild == 0) {
            ::close(thePipe[0]);
            TestServer theServer;
            // A line of 37 bytes in one write is far below PIPE_BUF, so the lines of different
            // children cannot mix in the pipe.
            const std::string theLine = theServer.loadServerGUID() + "\n";
            ::write(thePipe[1], theLine.data(), theLine.size());
            ::_exit(0);
        }
        theChildren.push_back(theChild);
    }
    ::close(thePipe[1]);
    // The parent has closed its own write end, so read returns 0 once the last child is gone. With
    // that end still open the loop would never finish.
    std::string theOutput;
    char theBuffer[512];
    ssize_t theRead;
    while ((theRead = ::read(thePipe[0], theBuffer, sizeof theBuffer)) > 0) theOutput.append(theBuffer, theRead);
    ::close(thePipe[0]);
    for (pid_t theChild : theChildren) ::waitpid(theChild, nullptr, 0);

    // The set holds the different identities and the counter all lines. Eight lines with one
    // identity give a count of 8 and a set of size 1; a child that failed to write would show in
    // the count.
    std::set<std::string> theIdentities;
    std::size_t theCount = 0;
    for (std::size_t theStart = 0, theEnd; (theEnd = theOutput.find('\n', theStart)) != std::string::npos;
         theStart = theEnd + 1, ++theCount)
        theIdentities.insert(theOutput.substr(theStart, theEnd - theStart));
    EXPECT_EQ(theCount, static_cast<std::size_t>(kDaemons));
    ASSERT_EQ(theIdentities.size(), 1u) << theOutput;
    const std::string theIdentity = *theIdentities.begin();
    // The text form of a UUID: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(theIdentity.size(), 36u);
    // The file holds the bare identity, with no newline after it.
    EXPECT_EQ(readFile(theDir.file("Velmora.uuid")), theIdentity);

    TestServer theServer;
    EXPECT_EQ(theServer.loadServerGUID(), theIdentity);
}

// An identity file linked into place, by a relative or an absolute link, gets the identity where
// it lies, as often as it is found empty: the link stays. Through a link that leads nowhere no
// identity is made, and the link stays too.
TEST(ServerIdentity, ALinkedFileGetsTheIdentityWhereItLies) {
    for (const bool theAbsolute : {false, true}) {
        SCOPED_TRACE(theAbsolute ? "absolute link" : "relative link");
        TempDir theDir;
        DataRootGuard theRoot(theDir.str());
        std::filesystem::create_directories(theDir.file("real"));
        const std::string theReal = theDir.file("real/identity");
        const std::string thePath = theDir.file("Velmora.uuid");
        // A relative link is resolved from the directory of the link, not from the working
        // directory, so this text leads to the same file.
        const std::string theLinkText = theAbsolute ? theReal : std::string("real/identity");
        // The target does not exist yet, so the link first leads nowhere.
        std::filesystem::create_symlink(theLinkText, thePath);
        {
            TestServer theServer;
            // An empty string is the answer when no identity could be made, and the target must
            // not be created through the link.
            EXPECT_EQ(theServer.loadServerGUID(), "");
            EXPECT_FALSE(std::filesystem::exists(theReal));
        }
        std::string theEarlier;
        for (int theTime = 0; theTime < 2; ++theTime) {
            SCOPED_TRACE(theTime);
            // Creates the target in the first round and empties it in the second. An empty file
            // counts as having no identity, so a new one is made, different from the earlier.
            writeFile(theReal, "");
            TestServer theServer;
            const std::string theIdentity = theServer.loadServerGUID();
            EXPECT_EQ(theIdentity.size(), 36u);
            EXPECT_NE(theIdentity, theEarlier);
            theEarlier = theIdentity;
            // Replacing the file by a rename onto the link's own path would turn the link into a
            // plain file; this and the next check would notice.
            EXPECT_TRUE(std::filesystem::is_symlink(thePath));
            EXPECT_EQ(std::filesystem::read_symlink(thePath).string(), theLinkText);
            EXPECT_EQ(readFile(theReal), theIdentity);
            EXPECT_EQ(fileMode(theReal), 0644u);
        }
        // Counts what lies beside the target: just the identity file itself may remain, with no
        // temporary file left from writing it.
        std::size_t theBesideReal = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(theDir.file("real"))) ++theBesideReal;
        EXPECT_EQ(theBesideReal, 1u);
    }
}

TEST(ServerIdentity, PreferenceGUIDIsStoredOnFirstUse) {
    TempDir theDir;
    TestServer theServer;
    // The path first, then the directories: the preference file is created below this path when
    // the GUID is stored.
    theServer.setDataPath(theDir.str());
    theServer.createDataDirectories();
    const std::string theGUID = theServer.getPreferenceGUID();
    EXPECT_EQ(theGUID.size(), 36u);
    // The second call must return the stored value and not make a new one.
    EXPECT_EQ(theServer.getPreferenceGUID(), theGUID);
    EXPECT_NE(readFile(theDir.file("preferences.cfg")).find(theGUID), std::string::npos);
    // The preference file can hold passwords, so nobody but its owner may read it; the identity
    // file above is 0644 instead.
    EXPECT_EQ(fileMode(theDir.file("preferences.cfg")), 0600u);
}

// ---- masking and accessors ------------------------------------------------------------------

TEST(ServerPreferences, SecretKeysAreRecognised) {
    // The match is on a part of the key and ignores case: passWORD2 is found despite its capitals
    // and the digit at its end.
    for (const char* theKey : {"Password", "FingerPrint", "RADIUSSharedSecret", "DatabasePassword", "AzureClientSecret",
                               "ApiToken", "SSHKeyFile", "passWORD2"})
        EXPECT_TRUE(qvServer::isSecretPreferenceKey(theKey)) << theKey;
    for (const char* theKey : {"LogLevel", "Arguments", "ServerName", "MaxCurrentConnections"})
        EXPECT_FALSE(qvServer::isSecretPreferenceKey(theKey)) << theKey;
}

TEST(ServerPreferences, MaskingKeepsTheFileFormAndTheFile) {
    TempDir theDir;
    TestServer theServer;
    theServer.setDataPath(theDir.str());
    theServer.createDataDirectories();
    // The section form of the preference file, where the other tests write one element per line.
    // Masking must work on this form and return it as such.
    const std::string theIni = "LogLevel = 4\n[Database]\nPassword = db-secret\nHost = db.example\n";
    writeFile(theDir.file("preferences.cfg"), theIni);
    const std::string theText = theServer.maskedPreferenceText();
    // The section line and the harmless host must survive, while the password's value gives way to
    // asterisks.
    EXPECT_NE(theText.find("[Database]"), std::string::npos) << theText;
    EXPECT_NE(theText.find("*****"), std::string::npos) << theText;
    EXPECT_NE(theText.find("db.example"), std::string::npos) << theText;
    EXPECT_EQ(theText.find("db-secret"), std::string::npos) << theText;
    // Masking applies to the returned text; the file on disk keeps the real password.
    EXPECT_EQ(readFile(theDir.file("preferences.cfg")), theIni);
}

TEST(ServerPreferences, AccessorsFallBackToTheirDefaults) {
    TempDir theDir;
    TestServer theServer;
    theServer.setDataPath(theDir.str());
    theServer.createDataDirectories();
    // No preference file exists yet, so these answers are the built-in defaults.
    EXPECT_EQ(theServer.getMaxCurrentConnections(), 200u);
    EXPECT_TRUE(theServer.isCrashDumpEnabled());
    EXPECT_EQ(theServer.getCrashDumpDirectory(), theDir.str());
    EXPECT_TRUE(qvServer::isUpdatable()) << "not marked as a foreground run";
    // Written while the server lives: the accessors must pick up the new file without a restart.
    writeFile(theDir.file("preferences.cfg"),
              preferenceFile({{"MaxCurrentConnections", "0"}, {"CrashDumpEnabled", "no"}, {"CAFile", "/etc/ca.pem"}}));
    // A limit of 0 would admit nobody, so it is raised to 1.
    EXPECT_EQ(theServer.getMaxCurrentConnections(), 1u);
    EXPECT_FALSE(theServer.isCrashDumpEnabled());
    EXPECT_EQ(theServer.getCAFile(), "/etc/ca.pem");
}

TEST(ServerPreferences, ConnectionLimitsComeFromThePreferences) {
    TempDir theDir;
    TestServer theServer;
    theServer.setDataPath(theDir.str());
    theServer.createDataDirectories();
    const qvNetConnectionLimits theDefaults = theServer.getConnectionLimits();
    EXPECT_EQ(theDefaults.itsRequestBytesBeforeLogin, 16384u);
    EXPECT_EQ(theDefaults.itsRequestsBeforeLogin, 4u);
    // Room for a reply-sized request of a million records (48.5 MB).
    EXPECT_EQ(theDefaults.itsRequestBytes, 64u * 1024 * 1024);
    // 64 MiB are 67108864 bytes, which leaves room above the 48500000.
    EXPECT_GT(theDefaults.itsRequestBytes, 48500000u);
    EXPECT_EQ(theDefaults.itsConnectionBytes, 256u * 1024 * 1024);
    EXPECT_EQ(theDefaults.itsRequests, 1024u);
    // The reply to a GetZone of a million records (a writer of 84 MB) fits a connection's bound,
    // which stays below the process's.
    EXPECT_EQ(theDefaults.itsReplyBytes, 128u * 1024 * 1024);
    EXPECT_EQ(theDefaults.itsTotalReplyBytes, 512u * 1024 * 1024);
    // The connection's bound is set above the process's on purpose: 9000000 against 4000000. It
    // comes out as 2000000, half of the process's bound, so that one connection cannot use up
    // everything.
    writeFile(theDir.file("preferences.cfg"),
              preferenceFile({{"MaxConnectionReplySize", "9000000"}, {"MaxTotalReplySize", "4000000"}}));
    const qvNetConnectionLimits theReplies = theServer.getConnectionLimits();
    EXPECT_EQ(theReplies.itsTotalReplyBytes, 4000000u);
    EXPECT_EQ(theReplies.itsReplyBytes, 2000000u) << "a connection's bound is kept below the process's";
    writeFile(theDir.file("preferences.cfg"), preferenceFile({{"MaxRequestSizeBeforeLogin", "1000"},
                                                              {"MaxRequestsBeforeLogin", "0"},
                                                              {"MaxRequestSize", "4000000000"},
                                                              {"MaxConnectionRequestSize", "123456789"},
                                                              {"MaxRequestsPerConnection", "7"},
                                                              {"MaxConnectionReplySize", "1000000"}}));
    const qvNetConnectionLimits theLimits = theServer.getConnectionLimits();
    // This file no longer sets the total, so the default of 512 MiB applies again and 1000000
    // stays as given.
    EXPECT_EQ(theLimits.itsReplyBytes, 1000000u);
    EXPECT_EQ(theLimits.itsRequestBytesBeforeLogin, 1000u);
    EXPECT_EQ(theLimits.itsRequestsBeforeLogin, 1u) << "0 counts as 1";
    // Above the largest signed 32-bit number, 2147483647, so the value has to be read and kept in
    // a wider or unsigned type.
    EXPECT_EQ(theLimits.itsRequestBytes, 4000000000u);
    // Smaller than the single-request limit just set, and still taken as given: unlike the reply
    // bounds, these two are not adjusted to each other.
    EXPECT_EQ(theLimits.itsConnectionBytes, 123456789u);
    EXPECT_EQ(theLimits.itsRequests, 7u);
}

TEST(ServerPreferences, LogLevelFromThePreferencesIsAppliedWhenInRange) {
    TempDir theDir;
    TestServer theServer;
    theServer.setDataPath(theDir.str());
    theServer.createDataDirectories();
    // The log level is global to the process; it is put back at the end so that later tests find
    // it unchanged.
    const std::uint8_t theLevel = getLogLevel();
    writeFile(theDir.file("preferences.cfg"), preferenceFile({{"LogLevel", "2"}}));
    theServer.applyLogPreferences();
    EXPECT_EQ(getLogLevel(), 2);
    // Each rewrite gets a later time, so that the file is read again.
    auto theRewrite = [&](const std::string& inLevel, int inSecondsLater) {
        writeFile(theDir.file("preferences.cfg"), preferenceFile({{"LogLevel", inLevel}}));
        // Access and modification time, in whole seconds. The steps of 5 and 10 keep the times
        // rising even when all the writes fall within the same second.
        const timespec theLater[2] = {{::time(nullptr) + inSecondsLater, 0}, {::time(nullptr) + inSecondsLater, 0}};
        ::utimensat(AT_FDCWD, theDir.file("preferences.cfg").c_str(), theLater, 0);
        theServer.applyLogPreferences();
    };
    theRewrite("9", 5);
    // A level out of range is ignored, not clamped, so the 2 from before stays.
    EXPECT_EQ(getLogLevel(), 2) << "9 is out of range";
    theRewrite("4", 10);
    EXPECT_EQ(getLogLevel(), 4);
    setLogLevel(theLevel);
}

TEST(ServerPreferences, NothingIsUpdatableWithoutAServer) {
    // isUpdatable is static and asks for the living server. This holds because the servers of the
    // other tests are destroyed with their tests.
    EXPECT_FALSE(qvServer::isUpdatable());
}

// ---- requested dumps -------------------------------------------------------------------------

TEST(Dumper, RequestedDumpIsAPrivateFileInTheDumpDirectory) {
    TempDir theDir;
    qvDumperLinux theDumper;
    std::string thePath;
    // Before initialize there is no directory to write to, so both calls must report failure.
    EXPECT_FALSE(theDumper.writeDump()) << "not initialised";
    EXPECT_FALSE(theDumper.getDumpFilePath(thePath));

    theDumper.initialize(theDir.str(), false);
    EXPECT_TRUE(theDumper.isInitialized());
    ASSERT_TRUE(theDumper.writeDump());
    ASSERT_TRUE(theDumper.getDumpFilePath(thePath));
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(thePath.rfind(theDir.str() + "/crash-", 0), 0u) << thePath;
    // A report shows the inner state of the process, so its owner alone may read it.
    EXPECT_EQ(fileMode(thePath), 0600u);
    const std::string theReport = readFile(thePath);
    EXPECT_NE(theReport.find("Reason: request"), std::string::npos);
    EXPECT_NE(theReport.find("Memory map:\n"), std::string::npos);

    // A second dump directly after the first must not overwrite it, even when both are written
    // within the same second.
    ASSERT_TRUE(theDumper.writeDump());
    std::string theSecond;
    ASSERT_TRUE(theDumper.getDumpFilePath(theSecond));
    EXPECT_NE(theSecond, thePath) << "every report has a file of its own";
}

TEST(Dumper, DumpNowFollowsTheServersSwitch) {
    TempDir theDir;
    TestServer theServer;
    theServer.setDataPath(theDir.str());
    theServer.createDataDirectories();
    qvDumperLinux theDumper;
    // Without arguments the directory comes from the living server, so the server and its data
    // path have to exist before this call.
    theDumper.initialize();
    EXPECT_EQ(theDumper.getDumpDirectory(), theDir.str()) << "the data directory by default";
    EXPECT_TRUE(theDumper.dumpNow());
    writeFile(theDir.file("preferences.cfg"), preferenceFile({{"CrashDumpEnabled", "no"}}));
    // The switch is asked again for each dump. writeDump, in contrast, works without any server,
    // as the test above shows.
    EXPECT_FALSE(theDumper.dumpNow());
}

TEST(ServerLimits, DescriptorLimitIsRaisedUpToTheHardLimit) {
    struct rlimit theSaved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &theSaved), 0);
    struct rlimit theLow = theSaved;
    theLow.rlim_cur = 512;
    // 2048 must lie within the hard limit for the checks below. The test is skipped before
    // anything is changed, so there is nothing to put back.
    if (theLow.rlim_max != RLIM_INFINITY && theLow.rlim_max < 2048) GTEST_SKIP() << "hard limit too low";
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &theLow), 0);
    // Starting from a soft limit of 512, the call returns the limit that is now in force.
    EXPECT_EQ(qvServer::raiseDescriptorLimit(2048), 2048u);
    EXPECT_EQ(qvServer::raiseDescriptorLimit(1000), 2048u) << "never lowered";
    // A request above the hard limit ends at the hard limit. With an infinite one there is nothing
    // above it, and adding 1 would wrap around to 0.
    if (theSaved.rlim_max != RLIM_INFINITY)
        EXPECT_EQ(qvServer::raiseDescriptorLimit(theSaved.rlim_max + 1), theSaved.rlim_max);
    // The hard limit was never changed, so the old soft limit can be restored without privileges.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &theSaved), 0);
}

// ---- the worker thread -----------------------------------------------------------------------

class CountingWorker : public qvWorkerThread {
public:
    CountingWorker(std::int32_t inDefault, std::uint32_t inMin, std::uint32_t inMax)
        : qvWorkerThread("Sync", nullptr, "", inDefault, inMin, inMax) {}
    // The thread must end before this part of the object is gone, because it calls the overridden
    // doWork and uses the counters here. A test that has already stopped the worker makes this a
    // second call, which has to do no harm.
    ~CountingWorker() override { stopAndJoin(0); }
    using qvWorkerThread::clampInterval;

    // Counts passes begun, failed ones included, whereas getWorkCount counts those completed.
    // Atomic, as are the switches below, because the worker and the test use them at the same
    // time.
    std::atomic<int> itsPasses{0};
    std::atomic<int> itsStandbyPasses{0};
    std::atomic<bool> itsThrow{false};
    std::atomic<bool> itsWaitForStop{false};
    std::atomic<int> itsSlowPass{0};  // the pass of that number takes 300 ms

protected:
    void doWork(std::int32_t&) override {
        // The count rises before the work, so a test can see that a pass is under way. The first
        // pass is number 1, so the default of 0 never makes a pass slow.
        if (++itsPasses == itsSlowPass) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Lasts up to 60 s unless the stop event ends it sooner.
        if (itsWaitForStop) qvThread::waitForEvent(60000, getStopEvent());
        if (itsThrow) throw qvException(1546, "Pass failed on purpose.");
    }
    void standbyWork(std::int32_t&) override { ++itsStandbyPasses; }
};

TEST(WorkerThread, IntervalsAreHeldWithinTheirBounds) {
    // Never started; the clamping is arithmetic on the bounds. With 60 and 3600 as limits, 10
    // becomes 60, 5000 becomes 3600 and 120 stays.
    CountingWorker theWorker(10, 60, 3600);
    EXPECT_EQ(theWorker.clampInterval(10), 60u);
    EXPECT_EQ(theWorker.clampInterval(5000), 3600u);
    EXPECT_EQ(theWorker.clampInterval(-1), 3600u) << "a negative interval is the maximum";
    EXPECT_EQ(theWorker.clampInterval(120), 120u);
}

TEST(WorkerThread, StandbyThenActiveAtOnceThenRequestedPasses) {
    CountingWorker theWorker(3600, 60, 3600);
    // Not made active before the start, so the thread begins in standby.
    theWorker.start();
    EXPECT_TRUE(waitUntil([&] { return theWorker.getStandbyEvent()->isSet(); }, 5000));
    // Checked without waiting: the standby event may be set only after a standby pass has been
    // made.
    EXPECT_GE(theWorker.itsStandbyPasses.load(), 1);
    EXPECT_EQ(theWorker.itsPasses.load(), 0);

    // The long interval does not delay the switch.
    theWorker.setActive(true);
    EXPECT_TRUE(waitUntil([&] { return theWorker.getWorkCount() == 1; }, 5000));
    EXPECT_FALSE(theWorker.getStandbyEvent()->isSet());

    // With true the call waits for the requested pass, for at most 5 s here, so the count can be
    // checked on the next line.
    theWorker.requestWork(true, 5000);
    EXPECT_EQ(theWorker.getWorkCount(), 2);

    theWorker.setActive(false);
    // The event comes back when the thread has really gone into standby, not at the call of
    // setActive.
    EXPECT_TRUE(waitUntil([&] { return theWorker.getStandbyEvent()->isSet(); }, 5000));
    theWorker.stopAndJoin(0);
    EXPECT_EQ(theWorker.getThreadState(), qvThread::State::stopped);
}

TEST(WorkerThread, ARequestDuringAPassGetsAPassRightAfterIt) {
    CountingWorker theWorker(3600, 60, 3600);
    // The first pass takes 300 ms, which gives the test time to place its request while that pass
    // runs.
    theWorker.itsSlowPass = 1;
    // Made active before the start, so that the first thing the thread does is a working pass.
    theWorker.setActive(true);
    theWorker.start();
    // itsPasses shows the beginning of the pass; getWorkCount would rise only at its end, too late
    // for this test.
    EXPECT_TRUE(waitUntil([&] { return theWorker.itsPasses.load() == 1; }, 5000));
    theWorker.requestWork(false, -1);  // while the first pass still runs
    // The interval is an hour, so a second pass within 5 s can come from the request alone.
    EXPECT_TRUE(waitUntil([&] { return theWorker.getWorkCount() == 2; }, 5000))
        << "the request was lost with the end of the pass";
    theWorker.stopAndJoin(0);
}

TEST(WorkerThread, AFailedPassIsLoggedAndTheThreadGoesOn) {
    SinkGuard theSink;
    const std::uint8_t theLevel = getLogLevel();
    // Set explicitly, because earlier tests may have left another level and the expected record
    // has to reach the sink.
    setLogLevel(4);
    CountingWorker theWorker(3600, 60, 3600);
    theWorker.itsThrow = true;
    theWorker.setActive(true);
    theWorker.start();
    EXPECT_TRUE(waitUntil(
        [&] { return theSink.sink().contains("Error occurred in Sync thread: Pass failed on purpose."); }, 5000));
    EXPECT_EQ(theWorker.getWorkCount(), 0) << "a failed pass is not counted";
    // Cleared before the request, so that the requested pass already runs without the exception.
    theWorker.itsThrow = false;
    theWorker.requestWork(true, 5000);
    EXPECT_EQ(theWorker.getWorkCount(), 1);
    theWorker.stopAndJoin(0);
    // The exception must be caught around the single pass and not end the thread's loop.
    EXPECT_FALSE(theSink.sink().contains("thread quit unexpectedly"));
    setLogLevel(theLevel);
}

TEST(WorkerThread, StopEndsAPassThatWaitsOnItsStopEvent) {
    CountingWorker theWorker(3600, 60, 3600);
    theWorker.itsWaitForStop = true;
    theWorker.setActive(true);
    theWorker.start();
    // The stop has to meet a pass that is already running, so its beginning is awaited first.
    ASSERT_TRUE(waitUntil([&] { return theWorker.itsPasses.load() == 1; }, 5000));
    const auto theStart = std::chrono::steady_clock::now();
    theWorker.stopAndJoin(0);
    // The pass would wait for 60 s, so an end within 5 s shows that the stop woke it.
    EXPECT_LT(std::chrono::steady_clock::now() - theStart, std::chrono::seconds(5));
    // The woken pass is the last one; after the stop no further pass begins.
    EXPECT_EQ(theWorker.itsPasses.load(), 1);
}

}  // namespace
