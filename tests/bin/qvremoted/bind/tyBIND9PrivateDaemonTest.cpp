// The local BIND 9 server through the real qvremoted where the daemon needs port 53 or the
// system's own service script: the runner re-executes this binary inside private mount, pid and
// network namespaces, so the named on 127.0.0.1:53, /etc/bind, /etc/default/named and
// /run/named there are the test's alone. Also the daemon's -r through its command line.

#include "tyBIND9TestWorld.h"

#include "lib/server/qvDaemonTestSupport.h"
#include "runtime/qvExec.h"
#include "support/qvClientRunner.h"
#include "support/qvNamedFixture.h"
#include "support/qvTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

using namespace qvtest;
using namespace bind9test;
using json = nlohmann::json;

namespace {

// The list is compared with everything named-checkconf reports, so static and dynamic zones are
// both requested. The tests pass inReread as true once extra.conf has been changed behind the
// daemon's back.
json listing(int inServer, bool inReread) {
    return {{"serverID", inServer}, {"reread", inReread}, {"first", false}, {"static", true}, {"dynamic", true}};
}

// All names are relative, so one text serves any zone. The timers are refresh, retry, expire and
// minimum, which makes the default expire 86400 seconds, one day. The serial is 1, and the checks
// on transfer and restore look for that number.
std::string zoneText(const std::string& inTimers = "3600 600 86400 300") {
    return "$TTL 300\n@ IN SOA ns hostmaster 1 " + inTimers + "\n@ IN NS ns\nns IN A 127.0.0.1\n";
}

// The real qvremoted with its own data directory and port, driven by the protocol client.
class Daemon {
public:
    // Everything the daemon reads at startup has to exist before the process is created.
    // inArguments come after the common options, so a test adds its own -c or -r here.
    explicit Daemon(const std::vector<std::string>& inArguments,
                    const std::vector<std::pair<std::string, std::string>>& inPreferences = {}) {
        std::filesystem::create_directories(itsDir.file("data"));
        std::filesystem::create_directories(itsDir.file("root"));
        if (!inPreferences.empty()) writeFile(itsDir.file("data/preferences.cfg"), preferenceFile(inPreferences));
        // The same number goes into -p and into the log line awaited below, so the two must stay
        // in step.
        itsPort = freePort();
        std::vector<std::string> theArguments = {"-f", "-4", "-d", itsDir.file("data"), "-p", std::to_string(itsPort),
                                                 "-ll", "5"};
        theArguments.insert(theArguments.end(), inArguments.begin(), inArguments.end());
        itsProcess = std::make_unique<ChildProcess>(daemonBinary("qvremoted"), theArguments, itsDir.str(),
                                                    std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", itsDir.file("root")}});
        // The result is kept rather than asserted because GoogleTest's ASSERT macros return from
        // the function and cannot be used in a constructor. Each test asserts started() before its
        // first call.
        itsStarted = itsProcess->waitForErr("Listening started on port [" + std::to_string(itsPort) + "].");
    }
    bool started() const { return itsStarted; }
    std::string log() const { return itsProcess->err(); }
    // inSteps is an array of [name, fields] pairs, carried out in one client run. Without a
    // "steps" member in the client's result the test is marked failed and an empty array comes
    // back, so callers check the size before they index.
    json run(const json& inSteps) {
        // The counter gives each run its own file: steps-0.json, then steps-1.json, and so on.
        const std::string theFile = itsDir.file("steps-" + std::to_string(itsRuns++) + ".json");
        writeFile(theFile, inSteps.dump());
        const json theResult = runProtocolClient("dns", itsPort, "--steps @" + shellQuote(theFile));
        EXPECT_TRUE(theResult.contains("steps")) << theResult.dump();
        return theResult.value("steps", json::array());
    }
    // Wraps a single request as [[name, fields]] and unwraps its one result. Any other number of
    // results gives a null json.
    json call(const std::string& inName, const json& inFields) {
        const json theSteps = run(json::array({json::array({inName, inFields})}));
        return theSteps.size() == 1 ? theSteps[0] : json();
    }
    // The request carries serverID 0, and the ID to use afterwards is the one in the reply. A
    // refused request gives -1, which the callers' check for an ID above 0 turns into a stop.
    int addLocal() {
        const json theStep = call("AddDNSServer", {{"server", localServerJson()}});
        EXPECT_EQ(theStep["error"], 0) << theStep.dump() << log();
        return theStep["error"] == 0 ? theStep["reply"]["server"]["serverID"].get<int>() : -1;
    }

private:
    // Declared before itsProcess on purpose: members are destroyed in reverse order, so the
    // process object goes before the directory it works in.
    TempDir itsDir;
    std::uint16_t itsPort = 0;
    std::unique_ptr<ChildProcess> itsProcess;
    bool itsStarted = false;
    int itsRuns = 0;
};

// A set makes the comparison independent of the order of the reply. A step without a reply yields
// an empty set, which then differs from the expected names.
std::set<std::string> listedNames(const json& inStep) {
    std::set<std::string> theNames;
    if (inStep.contains("reply"))
        for (const json& theZone : inStep["reply"]["zones"]) theNames.insert(theZone["zoneID"]["name"].get<std::string>());
    return theNames;
}

// The zones named-checkconf -l lists, with their final dot.
std::set<std::string> checkconfNames(const std::string& inArguments) {
    std::set<std::string> theNames;
    // inArguments goes to the shell as it is, so callers quote their paths and may add options
    // such as -t. The exit status is not looked at; the callers compare the result with a literal
    // set, which a failed run would not match.
    std::istringstream theList(runCommand("/usr/bin/named-checkconf -l " + inArguments));
    // The first word of each line is the zone name, and getline drops the rest of the line. From
    // "a.test IN _default primary" only "a.test" is kept.
    for (std::string theName; theList >> theName;) {
        std::string theRest;
        std::getline(theList, theRest);
        // The daemon's names end in a dot, so "a.test" becomes "a.test." while a name that already
        // has the dot is unchanged.
        theNames.insert(theName.back() == '.' ? theName : theName + ".");
    }
    return theNames;
}

}  // namespace

TEST(tyBIND9PrivateDaemon, PrivateNamespaceSuites) {
    if (::geteuid() != 0) GTEST_SKIP() << "private mount, pid and network namespaces need root";
    ASSERT_TRUE(std::filesystem::exists("/etc/init.d/named"))
        << "Debian's bind9 init script is missing: scripts/install-deps installs bind9";
    expectPrivateSuitesPass("ip link set lo up", "tyBIND9PrivateDaemonChild.*", 2);
}

class tyBIND9PrivateDaemonChild : public ::testing::Test {
protected:
    // GoogleTest does not run a test body after a fatal failure in SetUp, so without
    // QV_BIND9_PRIVATE in the environment the bodies' mounts and their named on port 53 are not
    // reached.
    void SetUp() override {
        if (!inPrivateNamespaces()) GTEST_FAIL() << "runs only inside tyBIND9PrivateDaemon.PrivateNamespaceSuites";
    }
};

// named on 127.0.0.1:53 with a good zone, a zone whose file does not load, a zone of an included
// file under conf/ and a slave zone transferred from a second named.
TEST_F(tyBIND9PrivateDaemonChild, ZoneListErrorsTransfersAndBackupAgainstNamed) {
    // The transfer source has its own port, named in the masters clause below, which leaves 53 to
    // the server under test.
    NamedServer thePrimary;
    thePrimary.addZone({"s.test.", zoneText("3600 600 86400 300"), "any;", ""});
    std::string theWhy;
    ASSERT_TRUE(thePrimary.start(&theWhy)) << theWhy;

    NamedServer theNamed;
    theNamed.usePort(53);
    theNamed.usePidFile();
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    theNamed.addZone({"a.test.", zoneText(), "any;", ""});
    const TempDir& theDir = theNamed.dir();
    std::filesystem::create_directories(theDir.file("conf"));
    // The file lies under conf/, the directory that backup and restore are about, and its text is
    // kept to compare with the restored file.
    const std::string theExtra = theDir.file("conf/extra.conf");
    const std::string theExtraText = "zone \"c.test\" { type primary; file \"" + theDir.file("db.c.test") + "\"; };\n";
    writeFile(theExtra, theExtraText);
    writeFile(theDir.file("db.c.test"), zoneText());
    // The last line cannot be parsed as a record, so named refuses this zone and still serves the
    // others. The zone is therefore configured but not loaded.
    writeFile(theDir.file("db.bad.test"), "$TTL 300\n@ IN SOA ns hostmaster 1 3600 600 86400 300\nthis is no record\n");
    // named stores transferred zones in raw form by default; masterfile-format text makes it write
    // a readable zone file instead.
    theNamed.appendConfig("zone \"s.test\" { type slave; masters { 127.0.0.1 port " + std::to_string(thePrimary.port()) +
                          "; }; file \"" + theDir.file("db.s.test") + "\"; masterfile-format text; };\n" +
                          "zone \"bad.test\" { type primary; file \"" + theDir.file("db.bad.test") + "\"; };\n" +
                          "include \"" + theExtra + "\";\n");
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;
    const std::string theSlaveFile = theDir.file("db.s.test");
    // named answers with the transferred serial before it has dumped the zone to its file.
    for (int i = 0; i < 200 && (theNamed.serial("s.test.") == 0 || !std::filesystem::exists(theSlaveFile)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The loop gives up after 200 rounds of 100 ms, about 20 seconds, whether or not the transfer
    // came, so these two checks decide.
    ASSERT_EQ(theNamed.serial("s.test."), 1u) << "no transfer from the second named";
    ASSERT_TRUE(std::filesystem::exists(theSlaveFile));
    // The transfer as if it had happened three days ago: refresh and expiry are judged from the file.
    const std::time_t theTransfer = std::time(nullptr) - 3 * 86400;
    // This has to follow the dump, since writing the file would set a new time. The age becomes
    // 259200 seconds, beyond both the refresh of 3600 and the expire of 86400, so both slave
    // errors are due.
    runCommand("touch -m -d @" + std::to_string(theTransfer) + " " + shellQuote(theSlaveFile));

    // Started after the file's time was set back, so no pass of the zone check can see the fresh
    // time.
    Daemon theDaemon({"-c", theNamed.configPath()}, {{"CheckForZoneErrorsInterval", "10"}});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const int theID = theDaemon.addLocal();
    ASSERT_GT(theID, 0);

    const json theList = theDaemon.call("GetZoneList", listing(theID, false));
    ASSERT_EQ(theList["error"], 0) << theList.dump();
    const std::set<std::string> theOracle = checkconfNames(shellQuote(theNamed.configPath()));
    // Pinning the names keeps two empty lists from counting as agreement. "c.test." proves the
    // include was followed, and "bad.test." is listed although named could not load it.
    EXPECT_EQ(theOracle, (std::set<std::string>{"a.test.", "bad.test.", "c.test.", "s.test."}));
    EXPECT_EQ(listedNames(theList), theOracle) << theList.dump();

    // The pass runs every ten seconds; wait for a finished one.
    json theErrors;
    // Up to 600 rounds of 200 ms, two minutes of waiting, left early on an error or a finished
    // pass.
    for (int i = 0; i < 600; ++i) {
        theErrors = theDaemon.call("GetZoneErrors", {{"serverID", theID}});
        if (theErrors["error"] != 0 || theErrors["reply"]["finished"] == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(theErrors["error"], 0) << theErrors.dump();
    ASSERT_EQ(theErrors["reply"]["finished"], 1) << theErrors.dump() << theDaemon.log();
    // Zone name, then error code, then message. A code repeated for one zone keeps its last
    // message.
    std::map<std::string, std::map<int, std::string>> theByZone;
    for (const json& theError : theErrors["reply"]["errors"])
        theByZone[theError["zoneName"].get<std::string>()][theError["code"].get<int>()] = theError["message"];
    EXPECT_EQ(theByZone.count("a.test."), 0u) << theErrors.dump();
    EXPECT_EQ(theByZone.count("c.test."), 0u) << theErrors.dump();
    ASSERT_EQ(theByZone["bad.test."].count(4613), 1u) << theErrors.dump();
    // The reply carries "[servername]" literally, not the name "local" the server was added with.
    EXPECT_EQ(theByZone["bad.test."][4613], "Unable to load the zone \"bad.test.\" on server \"[servername]\".");
    ASSERT_EQ(theByZone["s.test."].count(4744), 1u) << theErrors.dump();
    EXPECT_EQ(theByZone["s.test."][4744], "The zone \"s.test.\" on server \"[servername]\" is not being updated from master.");
    ASSERT_EQ(theByZone["s.test."].count(4745), 1u) << theErrors.dump();
    // The expiry date is the file's time plus the SOA's expire of one day.
    char theDay[16] = {};
    // With the transfer three days ago and an expire of one day, the expected date lies two days
    // in the past.
    const std::time_t theExpiry = theTransfer + 86400;
    // Only the year is compared, so the test does not depend on how the daemon formats the date.
    std::strftime(theDay, sizeof theDay, "%Y", std::gmtime(&theExpiry));
    EXPECT_NE(theByZone["s.test."][4745].find("will expire on "), std::string::npos) << theByZone["s.test."][4745];
    EXPECT_NE(theByZone["s.test."][4745].find(theDay), std::string::npos) << theByZone["s.test."][4745];

    // Backup of the conf directory, a lost zone, then the restore: files and zones come back.
    const json theBackup = theDaemon.call("ConfigBackup", {{"serverID", theID}});
    ASSERT_EQ(theBackup["error"], 0) << theBackup.dump() << theDaemon.log();
    // A lone comment is still valid configuration, so the include in the main file keeps working
    // and just c.test disappears.
    writeFile(theExtra, "# emptied by hand\n");
    const json theLost = theDaemon.call("GetZoneList", listing(theID, true));
    ASSERT_EQ(theLost["error"], 0) << theLost.dump();
    EXPECT_EQ(listedNames(theLost).count("c.test."), 0u) << theLost.dump();
    // The backup object goes back exactly as ConfigBackup returned it.
    const json theRestore = theDaemon.call("ConfigRestore", {{"serverID", theID}, {"backup", theBackup["reply"]["backup"]}});
    ASSERT_EQ(theRestore["error"], 0) << theRestore.dump() << theDaemon.log();
    EXPECT_EQ(readFile(theExtra), theExtraText);
    int theCheck = -1;
    const std::string theCheckOutput = runCommand("/usr/bin/named-checkconf -z " + shellQuote(theNamed.configPath()) + " 2>&1", &theCheck);
    // With -z named-checkconf loads the primary zones, and bad.test still fails there, so the line
    // for c.test is what counts, not the exit status. Serial 1 is the one from zoneText.
    EXPECT_NE(theCheckOutput.find("zone c.test/IN: loaded serial 1"), std::string::npos) << theCheckOutput;
    const json theBack = theDaemon.call("GetZoneList", listing(theID, true));
    ASSERT_EQ(theBack["error"], 0) << theBack.dump();
    EXPECT_EQ(listedNames(theBack), theOracle) << theBack.dump();
}

// Debian's /etc/init.d/named starting and stopping a named of /etc/bind/named.conf, where
// /etc/bind, /etc/default/named and /run/named are the test's own mounts.
TEST_F(tyBIND9PrivateDaemonChild, ServiceStatusThroughTheSystemScript) {
    TempDir theDir;
    const std::string theEtc = theDir.file("etc-bind");
    const std::string theRun = theDir.file("run-named");
    const std::string theWork = theDir.file("work");
    for (const auto& thePath : {theEtc, theRun, theWork}) std::filesystem::create_directories(thePath);
    // rndc.key and named.conf both get this text: named accepts control commands only when they
    // are signed with the same secret.
    const std::string theKey =
        "key \"rndc-key\" { algorithm hmac-sha256; secret \"c2VjcmV0LWZvci1hLXByaXZhdGUtdGVzdC1uYW1lZA==\"; };\n";
    writeFile(theEtc + "/rndc.key", theKey);
    writeFile(theWork + "/db.svc.test", zoneText());
    // The paths are those seen after the mounts below: /run/named is theRun on disk. The zone file
    // is relative to the directory option, hence theWork/db.svc.test.
    writeFile(theEtc + "/named.conf",
              theKey + "controls { inet 127.0.0.1 port 953 allow { 127.0.0.1; } keys { \"rndc-key\"; }; };\n" +
                  "options { directory \"" + theWork + "\"; pid-file \"/run/named/named.pid\"; " +
                  "listen-on port 53 { 127.0.0.1; }; listen-on-v6 { none; }; recursion no; };\n" +
                  "zone \"svc.test\" { type primary; file \"db.svc.test\"; };\n");
    writeFile(theDir.file("default-named"), "RESOLVCONF=no\nOPTIONS=\"-c /etc/bind/named.conf\"\n");
    int theStatus = -1;
    // A bind mount needs an existing target, hence the mkdir for /run/named. The && chain stops at
    // the first failure, and the assertion on its status ends the test before a daemon could work
    // on the unmounted paths.
    const std::string theMounts = runCommand(
        "mount --bind " + shellQuote(theEtc) + " /etc/bind && mount --bind " + shellQuote(theDir.file("default-named")) +
            " /etc/default/named && mkdir -p /run/named && mount --bind " + shellQuote(theRun) + " /run/named 2>&1",
        &theStatus);
    ASSERT_EQ(theStatus, 0) << theMounts;

    Daemon theDaemon({"-c", "/etc/bind/named.conf"});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const int theID = theDaemon.addLocal();
    ASSERT_GT(theID, 0);
    // dig also exits with 0 when the answer is empty, so the SOA's "hostmaster" must appear as
    // well. One try of two seconds keeps the check short when named is stopped.
    const auto dig = [] {
        int theDig = -1;
        const std::string theAnswer = runCommand("dig +short +time=2 +tries=1 -p 53 @127.0.0.1 svc.test SOA 2>&1", &theDig);
        return theDig == 0 && theAnswer.find("hostmaster") != std::string::npos;
    };

    // The order matters: the first status is taken before the start, the second after it, and
    // ServerStat needs the running named. As the checks below show, status 2 means stopped and 1
    // running.
    const json theSteps = theDaemon.run(json::array({
        json::array({"GetServiceStatus", {{"serverID", theID}}}),
        json::array({"SetServiceStatus", {{"serverID", theID}, {"status", 1}}}),
        json::array({"GetServiceStatus", {{"serverID", theID}}}),
        json::array({"ServerStat", {{"serverID", theID}}}),
    }));
    ASSERT_EQ(theSteps.size(), 4u);
    EXPECT_EQ(theSteps[0]["error"], 0) << theSteps[0].dump();
    EXPECT_EQ(theSteps[0]["reply"]["status"], 2) << "stopped before the start";
    EXPECT_EQ(theSteps[1]["error"], 0) << theSteps[1].dump() << theDaemon.log();
    EXPECT_EQ(theSteps[2]["reply"]["status"], 1) << theSteps[2].dump();
    // A real query confirms the status from outside the daemon, here and again after the stop.
    EXPECT_TRUE(dig());
    EXPECT_EQ(theSteps[3]["error"], 0) << theSteps[3].dump();

    const json theStop = theDaemon.run(json::array({
        json::array({"SetServiceStatus", {{"serverID", theID}, {"status", 2}}}),
        json::array({"GetServiceStatus", {{"serverID", theID}}}),
    }));
    ASSERT_EQ(theStop.size(), 2u);
    EXPECT_EQ(theStop[0]["error"], 0) << theStop[0].dump() << theDaemon.log();
    EXPECT_EQ(theStop[1]["reply"]["status"], 2) << theStop[1].dump();
    EXPECT_FALSE(dig());
}

// -r on the daemon's command line: the configuration, its zones and the conf directory are read
// under the root, never from the machine's /etc.
TEST(tyBIND9PrivateDaemon, RootDirectoryFromTheCommandLine) {
    TempDir theRoot;
    std::filesystem::create_directories(theRoot.file("etc"));
    std::filesystem::create_directories(theRoot.file("var/named/conf"));
    // Paths inside the configuration are relative to the root: /var/named/conf/more.conf is
    // theRoot/var/named/conf/more.conf on disk. Leaving out the root at any step would lose
    // r2.test or the whole list.
    writeFile(theRoot.file("etc/named.conf"),
              "options { directory \"/var/named\"; pid-file \"/var/named/named.pid\"; };\n"
              "zone \"r1.test\" { type primary; file \"db.r1\"; };\n"
              "include \"/var/named/conf/more.conf\";\n");
    writeFile(theRoot.file("var/named/conf/more.conf"), "zone \"r2.test\" { type primary; file \"db.r2\"; };\n");
    writeFile(theRoot.file("var/named/db.r1"), zoneText());
    writeFile(theRoot.file("var/named/db.r2"), zoneText());

    // No -c is given, so the daemon has to find etc/named.conf under the root by itself.
    Daemon theDaemon({"-r", theRoot.str()});
    ASSERT_TRUE(theDaemon.started()) << theDaemon.log();
    const int theID = theDaemon.addLocal();
    ASSERT_GT(theID, 0);
    const json theList = theDaemon.call("GetZoneList", listing(theID, false));
    ASSERT_EQ(theList["error"], 0) << theList.dump();
    // -t makes named-checkconf change its root to the same directory, so it resolves the include
    // just as the daemon should.
    const std::set<std::string> theOracle = checkconfNames("-t " + shellQuote(theRoot.str()) + " /etc/named.conf");
    EXPECT_EQ(theOracle, (std::set<std::string>{"r1.test.", "r2.test."}));
    EXPECT_EQ(listedNames(theList), theOracle) << theList.dump();
    // The backup archives the conf directory under the root.
    const json theBackup = theDaemon.call("ConfigBackup", {{"serverID", theID}});
    ASSERT_EQ(theBackup["error"], 0) << theBackup.dump() << theDaemon.log();
    const std::string theArchive = theRoot.file("backup.tar");
    std::string theBytes;
    const std::string theHex = theBackup["reply"]["backup"]["contents"];
    // The archive arrives as hex text, two digits a byte: "636f" becomes the bytes 0x63 and 0x6f,
    // "co". The bound i + 1 < size keeps each pair complete and is also right for empty text.
    for (std::size_t i = 0; i + 1 < theHex.size(); i += 2) theBytes.push_back(static_cast<char>(std::stoi(theHex.substr(i, 2), nullptr, 16)));
    writeFile(theArchive, theBytes);
    const std::string theMembers = runCommand("tar -tf " + shellQuote(theArchive) + " 2>&1");
    // A substring search accepts the member with or without leading directories.
    EXPECT_NE(theMembers.find("conf/more.conf"), std::string::npos) << theMembers;
}
