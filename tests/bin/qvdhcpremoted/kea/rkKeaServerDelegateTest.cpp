// The Kea delegate against Debian's kea-dhcp4/kea-dhcp6 and kea-ctrl-agent, and against a
// scripted HTTP stand-in for the replies Kea itself never sends.
#include "kea/rkKeaServerDelegate.h"
#include "kea/rkKeaTestWorld.h"

#include "foundation/qvException.h"
#include "foundation/qvTextEncoding.h"
#include "http/qvHTTP.h"
#include "kea/rkKeaControl.h"
#include "runtime/qvPreferences.h"
#include "support/qvHTTPStandin.h"
#include "support/qvKeaFixture.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

using json = nlohmann::json;

constexpr const char* kUser = "kea-admin";
constexpr const char* kPassword = "Agent-pw-7Qx1";

using rkkeatest::outcome;

// One HTTP reply of the stand-in, on a connection of its own.
json reply(const std::string& inBody, int inStatus = 200, const std::string& inReason = "OK") {
    // The stand-in sends its text as Latin-1.
    const std::string theText = "HTTP/1.1 " + std::to_string(inStatus) + " " + inReason +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(qv::encoding::utf8ToLatin1(inBody, false).size()) + "\r\n\r\n" +
                                inBody;
    return json::array({{{"read", true}}, {{"send", theText}}, {{"close", true}}});
}

// Wraps the arguments in the shape that an agent uses for success: an array with one entry per
// service asked, here one, with result 0.
json answer(const json& inArguments) {
    return reply(json::array({{{"result", 0}, {"arguments", inArguments}}}).dump());
}

// Keeps a preferences object whose file lies in a temporary directory. The directory is declared
// first, so it is destroyed last. get() hands out a pointer that this object still owns, so the
// holder must outlive every delegate built on it.
class Preferences {
public:
    Preferences() : itsPreferences(false, true) { itsPreferences.setFileName(itsDir.file("preferences.cfg")); }
    // A refused value marks the test as failed but does not stop it. Returning the object allows
    // calls to be chained.
    Preferences& set(const std::string& inKey, const std::string& inValue) {
        EXPECT_TRUE(itsPreferences.setPreference(inKey, inValue));
        return *this;
    }
    qvPreferences* get() { return &itsPreferences; }

private:
    qvtest::TempDir itsDir;
    qvPreferences itsPreferences;
};

// The address stays unset and the name is a placeholder that tests may replace. The first two
// connection texts are the agent's user name and password. Leaving the user name empty matters,
// because detection then also tries the control socket.
rkServerInfo record(bool inLocal, bool inManageIPv6, const std::string& inUser = std::string(),
                    const std::string& inPassword = std::string()) {
    rkServerInfo theInfo;
    theInfo.itsName = "kea-test";
    theInfo.itsLocal = inLocal;
    theInfo.itsServerType = DHCPServerType::kea;
    theInfo.itsManageIPv6 = inManageIPv6;
    theInfo.itsConnectionTexts[0] = inUser;
    theInfo.itsConnectionTexts[1] = inPassword;
    return theInfo;
}

// Kea services of both families with an agent in front of them.
struct KeaSite {
    // Starts the DHCP servers and describes them to the agent, but leaves the agent down, so a
    // test can check the socket on its own. Failures use EXPECT because the fatal assertions
    // cannot be used in a constructor.
    explicit KeaSite(bool inWithSix = true, bool inAuthentication = false) : itsWithSix(inWithSix) {
        std::string theError;
        EXPECT_TRUE(itsFour.start(&theError)) << theError;
        itsAgent.addService(4, itsFour.socketPath());
        if (inWithSix) {
            EXPECT_TRUE(itsSix.start(&theError)) << theError;
            itsAgent.addService(6, itsSix.socketPath());
        }
        if (inAuthentication) itsAgent.addClient(kUser, kPassword);
    }
    // Reports the error here and also returns the result, so the caller can wrap it in ASSERT_TRUE
    // and leave the test at once.
    bool start() {
        std::string theError;
        const bool theStarted = itsAgent.start(&theError);
        EXPECT_TRUE(theStarted) << theError;
        return theStarted;
    }
    // Writes the current port and both socket paths on each call and returns the same object every
    // time. The DHCPv6 path is set even when that server was not started, which does no harm while
    // the record leaves IPv6 unmanaged.
    Preferences& preferences() {
        itsPreferences.set("keaControlAgentPort", std::to_string(itsAgent.port()))
            .set("keaControlChannelSocketName", itsFour.socketPath())
            .set("keaControlChannelSocketName6", itsSix.socketPath());
        return itsPreferences;
    }
    bool itsWithSix;
    qvtest::KeaServer itsFour{4};
    qvtest::KeaServer itsSix{6};
    qvtest::KeaAgent itsAgent;
    Preferences itsPreferences;
};

// With the agent down, detection has to settle on the control socket. The test checks what is
// still known that way (hooks and commands) and what is not (the version, and passthrough of raw
// commands).
TEST(rkKeaServerDelegate, SocketOnly) {
    KeaSite theSite(false);
    Preferences& thePreferences = theSite.preferences();  // the agent is not started
    qvtest::LogCapture theLog;
    rkKeaServerDelegate theDelegate(record(true, false), thePreferences.get());
    EXPECT_EQ(theDelegate.transport(), kKeaTransportSocket);
    EXPECT_EQ(theDelegate.version().itsMajor, 0);
    EXPECT_EQ(theDelegate.version().itsMinor, 0);
    EXPECT_TRUE(theDelegate.hooks(4).leaseCommands);
    EXPECT_FALSE(theDelegate.hooks(4).subnetCommands);
    // 107 - 4 is 103, the number that the case table of the next test uses for the same command.
    EXPECT_TRUE(theDelegate.supportsCommand(107 - 4, 4));  // lease4-get-all
    EXPECT_TRUE(theLog->contains("Detected usable Control Channel: \"" + theSite.itsFour.socketPath() + "\"."));
    EXPECT_TRUE(theLog->contains("!kea_version.isUnknown()")) << theLog->all();
    EXPECT_EQ(theDelegate.serverInfo().itsServerSubType, 50u);

    // The version text over the socket is a string, not the agent's object.
    EXPECT_TRUE(theDelegate.sendCommand(17, 4, json()).is_string());
    ASSERT_TRUE(theDelegate.initialize());
    EXPECT_TRUE(theDelegate.getConfig(4).itsLoaded);
    EXPECT_TRUE(theDelegate.getConfig(4).familyObject().contains("subnet4"));
    // The passthrough is the agent's only.
    EXPECT_EQ(outcome([&] { theDelegate.sendKeaCommand(json{{"command", "config-get"}}); }),
              std::make_pair(523, std::string("No API endpoint available for this Kea server")));

    // Without debug messages the missing version is not reported.
    qvtest::LogCapture theQuiet(qvLevelToSeverity(5));
    // This delegate is built only so that its constructor runs the detection again while the
    // capture with the lower level is in place.
    rkKeaServerDelegate theSecond(record(true, false), thePreferences.get());
    EXPECT_FALSE(theQuiet->contains("!kea_version.isUnknown()"));
}

// Both the socket and the agent are usable here, and the agent must be chosen. The steps build on
// one delegate: first its commands, then the configuration cache, and the stopping of servers
// last, because nothing after that could still get an answer.
TEST(rkKeaServerDelegate, AgentWinsAndCarriesCommands) {
    KeaSite theSite(true);
    ASSERT_TRUE(theSite.start());
    qvtest::LogCapture theLog;
    rkKeaServerDelegate theDelegate(record(true, true), theSite.preferences().get());
    const std::string theURL = "http://127.0.0.1:" + std::to_string(theSite.itsAgent.port());
    EXPECT_EQ(theDelegate.transport(), kKeaTransportAgent);
    EXPECT_TRUE(theLog->contains("Detected usable Control Channel"));
    EXPECT_TRUE(theLog->contains("Detected usable Control Agent: \"" + theURL + "\"."));
    EXPECT_EQ(theDelegate.version().itsMajor, 2);
    EXPECT_TRUE(theDelegate.hooks(4).leaseCommands);
    EXPECT_TRUE(theDelegate.hooks(6).leaseCommands);
    // No high availability is configured, yet the state holds one peer: the agent itself, under
    // the detected url.
    ASSERT_EQ(theDelegate.getHAState(6).getPeers().size(), 1u);
    EXPECT_EQ(theDelegate.getHAState(6).firstPeerUrl(), theURL);
    EXPECT_EQ(theDelegate.getHAState(4).firstPeerState(), 11);
    ASSERT_TRUE(theDelegate.initialize());
    EXPECT_TRUE(theDelegate.getConfig(6).familyObject().contains("subnet6"));

    // Kea's own answers through the table.
    const json kBadClass = {{"Dhcp4", {{"client-classes", json::array({{{"name", "x"}, {"test", "member("}}})},
                                       {"interfaces-config", {{"interfaces", json::array()}}}}}};
    // Each case gives a command number, a family and arguments, then the expected error code and
    // the start of its text. An empty prefix accepts any text.
    struct Case {
        std::int32_t command;
        int family;
        json arguments;
        int code;
        const char* prefix;
    };
    const Case kCases[] = {
        {6, 4, json(), 771, ""},      // config-hash-get, new after 2.2
        {200, 4, json(), 771, ""},    // subnet4-list without its hook
        {103, 4, json(), 5379, ""},   // lease4-get-all, no lease
        {4, 4, kBadClass, 5376, "Invalid classification expression: "},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.command);
        const auto theResult = outcome([&] { theDelegate.sendCommand(theCase.command, theCase.family, theCase.arguments); });
        EXPECT_EQ(theResult.first, theCase.code) << theResult.second;
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix. The next line checks that no "<wire>" position is left in the text.
        EXPECT_EQ(theResult.second.rfind(theCase.prefix, 0), 0u) << theResult.second;
        EXPECT_EQ(theResult.second.find(" at (<wire>"), std::string::npos);
        // The same command is sent again directly over the socket and must give the same code, so
        // callers need not know which transport was used.
        const auto theSocket =
            outcome([&] { theDelegate.sendCommandViaControlSocket(theCase.command, theCase.family, theCase.arguments); });
        EXPECT_EQ(theSocket.first, theCase.code) << theSocket.second;
    }

    // Passthrough: the service picks the family, modifying commands drop the cache.
    const json theSix = theDelegate.sendKeaCommand(json{{"command", "config-get"}, {"service", {"DHCP6"}}});
    EXPECT_TRUE(theSix.contains("Dhcp6")) << theSix.dump().substr(0, 200);
    // The service name is matched without regard to case, as "DHCP6" above shows, but only inside
    // an array. An empty array, a bare "dhcp6" string and an unknown name all fall back to DHCPv4.
    for (const json& theService : {json::array(), json("dhcp6"), json::array({"other"})}) {
        const json theFour = theDelegate.sendKeaCommand(json{{"command", "config-get"}, {"service", theService}});
        EXPECT_TRUE(theFour.contains("Dhcp4")) << theService.dump();
    }
    // The passthroughs so far only read, so the cache must still be loaded. This is the baseline
    // for the check after config-set.
    EXPECT_TRUE(theDelegate.getConfig(4).itsLoaded);
    EXPECT_EQ(outcome([&] { theDelegate.sendKeaCommand(json{{"command", "no-such-command"}}); }),
              std::make_pair(2049, std::string("Invalid REST Command")));
    json theRunning = theDelegate.sendKeaCommand(json{{"command", "config-get"}});
    // The hash is a value reported about the configuration, not a part of it, so it is taken out
    // before the rest is sent back. Erasing a missing key does nothing, so this also works with a
    // server that reports none.
    theRunning.erase("hash");
    // No service is named, so the change goes to DHCPv4. Only that family's cache is dropped, and
    // the DHCPv6 one stays loaded.
    theDelegate.sendKeaCommand(json{{"command", "config-set"}, {"arguments", theRunning}});
    EXPECT_FALSE(theDelegate.getConfig(4).itsLoaded);
    EXPECT_TRUE(theDelegate.getConfig(6).itsLoaded);

    // Later initialisations look for the agent again.
    EXPECT_TRUE(theDelegate.initialize());
    // A stopped service: the agent cannot forward.
    theSite.itsSix.stop();
    // The exception is caught here by its own type, since outcome would leave only a code and a
    // text.
    bool theForward = false;
    try {
        theDelegate.sendCommand(17, 6, json());
    } catch (const kea::control::ex::UnableToForward& theError) {
        theForward = true;
        EXPECT_EQ(std::string(theError.what()).rfind("unable to forward command to the dhcp6 service", 0), 0u)
            << theError.what();
    }
    EXPECT_TRUE(theForward);
    theSite.itsAgent.stop();
    qvtest::LogCapture theAfter;
    // The DHCPv4 server and its socket are still there, but a delegate that chose the agent does
    // not count them as a replacement. Initialisation returns false and logs the loss instead of
    // throwing.
    EXPECT_FALSE(theDelegate.initialize());
    EXPECT_EQ(theAfter->severityOf("Error re-establishing connection to Control Agent"), qvLevelToSeverity(0));
}

// Detection runs in the constructor, so a registration that cannot work shows up as an exception
// from it. The same site serves all the cases, with an agent that demands credentials and no
// DHCPv6 service behind it.
TEST(rkKeaServerDelegate, AuthenticationAndFailures) {
    KeaSite theSite(false, true);
    ASSERT_TRUE(theSite.start());
    {
        // A user name skips the socket: the agent must take it.
        qvtest::LogCapture theLog;
        rkKeaServerDelegate theDelegate(record(true, false, kUser, kPassword), theSite.preferences().get());
        EXPECT_EQ(theDelegate.transport(), kKeaTransportAgent);
        EXPECT_FALSE(theLog->contains("Detected usable Control Channel"));
        ASSERT_TRUE(theDelegate.initialize());
        for (const auto& theRecord : theLog->records()) {
            EXPECT_EQ(theRecord.text.find(kPassword), std::string::npos) << theRecord.text;
            // The authorization value starts with "Basic ", six characters, so substr(6) leaves
            // the bare encoded token. The log must hold neither that token nor the plain password,
            // since the token decodes back to it.
            EXPECT_EQ(theRecord.text.find(kea::control::basicAuthorization(kUser, kPassword).substr(6)),
                      std::string::npos)
                << theRecord.text;
        }
    }
    // A wrong password: 401 from the agent and nothing else to try.
    const auto theWrong =
        outcome([&] { rkKeaServerDelegate(record(true, false, kUser, "wrong"), theSite.preferences().get()); });
    EXPECT_EQ(theWrong, std::make_pair(772, std::string("Unable to connect to Kea Control Agent.")));
    const auto theRemote =
        outcome([&] { rkKeaServerDelegate(record(false, false, kUser, "wrong"), theSite.preferences().get()); });
    // The code is the same as for the local record, and only the text differs: the record's local
    // flag selects the wording.
    EXPECT_EQ(theRemote, std::make_pair(772, std::string("Unable to connect to Control Agent for Kea DHCP server in a "
                                                         "Velmora Agent-free setup.")));
    // DHCPv6 managed, but the agent has no socket for it.
    const auto theSix =
        outcome([&] { rkKeaServerDelegate(record(true, true, kUser, kPassword), theSite.preferences().get()); });
    // The credentials and DHCPv4 are fine here, but a managed family that does not answer refuses
    // the whole registration.
    EXPECT_EQ(theSix.first, 2049);
    EXPECT_EQ(theSix.second, "The Kea Control Agent is failing to communicate with its DHCPv6 service. Either fix the "
                             "configuration problem or exclude management of DHCPv6 for this service.");
}

// A delegate on the real agent, whose agent-side client is then pointed at the stand-in.
TEST(rkKeaServerDelegate, ScriptedAgentReplies) {
    // The real site is needed only to get through the constructor. Afterwards
    // sendControlAgentCommand takes the url as an argument, so the same delegate can talk to
    // scripted replies.
    KeaSite theSite(false);
    ASSERT_TRUE(theSite.start());
    rkKeaServerDelegate theDelegate(record(true, false), theSite.preferences().get());
    // A code of -1 stands for a call that must succeed, and only then is result compared. For the
    // other codes, text is the expected message.
    struct Case {
        json connection;
        int code;
        std::string text;
        json result = json();
    };
    const std::string kMalformedAgent = "Received malformed Kea Control Agent response.";
    const std::string kMalformed = "Received malformed Kea Control Channel response.";
    // The outer shape must be an array with exactly one entry, and that entry's "result" must be
    // an integer, so true and 0.5 are refused. Nonzero results give 5376 with the server's text
    // unchanged: "{} {0} $s" would come out altered if it were used as a format. Statuses 201 and
    // 202 pass like 200, while 203 does not. In the last case 0xFC becomes "ü" and the control
    // byte 0x85 is dropped.
    const std::vector<Case> kCases = {
        {reply(R"({"result":0})"), 65535, kMalformedAgent},
        {reply(R"([{"result":0},{"result":0}])"), 65535, kMalformedAgent},
        {reply(R"([])"), 65535, kMalformedAgent},
        {reply(R"([{"result":true}])"), 65535, kMalformed},
        {reply(R"([{"result":0.5}])"), 65535, kMalformed},
        {reply(R"([{"result":4,"text":"four"}])"), 5376, "four"},
        {reply(R"([{"result":-1,"text":"{} {0} $s"}])"), 5376, "{} {0} $s"},
        {reply("<html>no</html>"), 1793, ""},
        {reply(R"([{"result":0}])", 201, "Created"), -1, "", json::object()},
        {reply(R"([{"result":0,"arguments":[]}])", 202, "Accepted"), -1, "", json::array()},
        // The reason phrase is the HTTP library's (empty for a status its table lacks).
        {reply(R"([{"result":0}])", 203, "Non-Authoritative Information"), 523,
         std::string("HTTP error: ") + httpStatusText(203)},
        // The bytes 0xFC and 0x85.
        {reply("[{\"result\":0,\"arguments\":{\"t\":\"\xC3\xBC\xC2\x85\"}}]"), -1, "", json{{"t", "\xC3\xBC"}}},
    };
    json theScript = json::array();
    for (const Case& theCase : kCases) theScript.push_back(theCase.connection);
    qvtest::HTTPStandin theStandin(theScript.dump());
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const Case& theCase = kCases[i];
        SCOPED_TRACE(i);
        json theResult;
        const auto theOutcome = outcome([&] {
            theResult = theDelegate.sendControlAgentCommand(theStandin.url(""), "", "secret", 17, 4, json());
        });
        EXPECT_EQ(theOutcome.first, theCase.code) << theOutcome.second;
        // The parse error goes on with details after the quote, so only its beginning is compared.
        if (theCase.code == 1793)
            EXPECT_EQ(theOutcome.second.rfind("Error parsing response from Kea control agent: \"", 0), 0u);
        else
            EXPECT_EQ(theOutcome.second, theCase.text);
        // After an exception theResult is still null, so it is compared only where success was
        // expected.
        if (theCase.code < 0) EXPECT_EQ(theResult, theCase.result);
    }
    const auto theRequests = theStandin.received();
    ASSERT_GE(theRequests.size(), 1u);
    bool theFound = false;
    theRequests[0].header("Authorization", &theFound);
    EXPECT_FALSE(theFound);  // a password without a user name sends nothing
    // Keys are serialised in alphabetical order, which makes the comparison of the whole body
    // stable. Null arguments leave the "arguments" key out altogether.
    EXPECT_EQ(theRequests[0].body, R"({"command":"version-get","service":["dhcp4"]})");

    // Credentials, Latin-1 out, and nothing sent for text Latin-1 cannot hold.
    qvtest::HTTPStandin theSecond(json::array({answer(json::object())}).dump());
    // The user "u" with an empty password becomes "u:", which encodes to "dTo=". The two UTF-8
    // bytes of "ü" go out as the single byte 0xFC.
    theDelegate.sendControlAgentCommand(theSecond.url(""), "u", "", 3, 4, json{{"name", "\xC3\xBC"}});
    EXPECT_EQ(outcome([&] {
                  theDelegate.sendControlAgentCommand(theSecond.url(""), "u", "", 3, 4, json{{"name", "\xE2\x82\xAC"}});
              }),
              std::make_pair(2049, std::string("Configuration contains one or more invalid characters.")));
    const auto theSent = theSecond.received();
    // One request, not two: the euro sign has no Latin-1 form, so the second call fails before
    // anything is sent.
    ASSERT_EQ(theSent.size(), 1u);
    EXPECT_EQ(theSent[0].header("Authorization"), "Basic dTo=");
    EXPECT_EQ(theSent[0].body, "{\"arguments\":{\"name\":\"\xFC\"},\"command\":\"config-set\",\"service\":[\"dhcp4\"]}");
    // No agent at all.
    const auto theNone = outcome([&] {
        // Nothing listens on a free port, so the connection is refused at once. That gives a
        // different code from the 258 of a peer that stays silent.
        theDelegate.sendControlAgentCommand("http://127.0.0.1:" + std::to_string(qvtest::freePort()), "", "", 17, 4,
                                            json());
    });
    EXPECT_EQ(theNone.first, 5376);
}

// The pid kea-dhcp4 (or kea-dhcp6) wrote in its directory.
pid_t keaPid(const qvtest::KeaServer& inKea) {
    // Takes the first name that ends in ".pid" and returns -1 when there is none. stoi skips the
    // newline after the number but throws if the file holds no digits.
    for (const auto& theEntry : std::filesystem::directory_iterator(inKea.dir().path()))
        if (theEntry.path().filename().string().ends_with(".pid")) return std::stoi(qvtest::readFile(theEntry.path()));
    return -1;
}

// The steady clock does not jump when the system time is set, so the bounds below measure real
// waiting.
double secondsSince(std::chrono::steady_clock::time_point inStart) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inStart).count();
}

// Every request to an agent ends at its deadline, whatever the peer does: a listener that
// accepts and never answers, one that answers a byte at a time, and a real agent whose
// kea-dhcp4 has stopped (SIGSTOP) while a change is made. A registration on a silent port ends
// after one deadline: what did not answer over https is not asked again over http.
TEST(rkKeaServerDelegate, AgentRequestsEndAtTheirDeadline) {
    // The agent asks for no credentials here. The user name is given so that detection skips the
    // socket and the delegate depends on the agent.
    KeaSite theSite(false);
    ASSERT_TRUE(theSite.start());
    rkKeaServerDelegate theDelegate(record(true, false, kUser, kPassword), theSite.preferences().get());
    ASSERT_EQ(theDelegate.transport(), kKeaTransportAgent);
    ASSERT_TRUE(theDelegate.initialize());
    const std::string theDeadlineText = " within 10000 ms.";

    // One byte every 0.5 s for 60 rounds lasts 30 s, far beyond the 10 s deadline. A timeout
    // counted anew for each read would never fire, so only a deadline for the whole request can
    // pass this case.
    json theTrickle = json::array({{{"read", true}}, {{"send", "HTTP/1.1 200 OK\r\nX-Slow: "}}});
    for (int i = 0; i < 60; ++i) {
        theTrickle.push_back({{"send", "a"}});
        theTrickle.push_back({{"sleep", 0.5}});
    }
    // The two scripts are in the order of the loop below: the first connection reads and stays
    // silent, the second trickles.
    qvtest::HTTPStandin theStandin(json::array({json::array({{{"read", true}}}), theTrickle}).dump());
    for (const char* theCase : {"silent", "a byte at a time"}) {
        SCOPED_TRACE(theCase);
        const auto theStart = std::chrono::steady_clock::now();
        const auto [theCode, theText] =
            outcome([&] { theDelegate.sendControlAgentCommand(theStandin.url(""), "", "", 17, 4, json()); });
        EXPECT_EQ(theCode, 258);
        EXPECT_EQ(theText, "No answer from the Kea Control Agent at \"" + theStandin.url("") + "\"" + theDeadlineText);
        // The lower bound shows that the request really used its time, and the upper one that a
        // second attempt did not follow.
        EXPECT_GE(secondsSince(theStart), 9.5);
        EXPECT_LT(secondsSince(theStart), 13.0);
    }

    const pid_t theService = keaPid(theSite.itsFour);
    // This has to be fatal: a pid of -1 passed to kill would stop every process that the test may
    // signal, and 0 would stop its own process group.
    ASSERT_GT(theService, 0);
    // A stopped process keeps its socket open, so the agent gets no error to pass on and the
    // delegate has to run into its own deadline.
    ASSERT_EQ(::kill(theService, SIGSTOP), 0);
    // Wakes the server on every way out of the test. A stopped process does not act on SIGTERM
    // until it is continued, so the fixture could not shut it down normally. The explicit wake-up
    // further down makes this a second SIGCONT, which has no effect on a running process.
    struct Resume {
        pid_t itsPid;
        ~Resume() { ::kill(itsPid, SIGCONT); }
    } theResume{theService};
    rkScope theScope;
    theScope.itsAddress = qvIPv6(std::string("10.9.0.0"));
    theScope.itsLastAddress = qvIPv6(std::string("10.9.0.255"));
    theScope.itsEnabled = 1;
    const auto theStart = std::chrono::steady_clock::now();
    const auto [theCode, theText] = outcome([&] { theDelegate.createScope(theScope); });
    EXPECT_EQ(theCode, 258) << theText;
    EXPECT_TRUE(theText.ends_with(theDeadlineText)) << theText;
    // A limit of 13 s leaves room for one deadline of 10 s but not for two, so creating the scope
    // must give up at the first request that is not answered.
    EXPECT_LT(secondsSince(theStart), 13.0);
    ::kill(theService, SIGCONT);
    // A change that was never confirmed must not appear in the delegate's own list.
    EXPECT_EQ(theDelegate.getScopeList().size(), 0u);

    // More silent connections are scripted than one attempt needs. A repeat over http would find
    // another silent peer and take the total to about 20 s, past the limit below.
    qvtest::HTTPStandin theSilent(json::array({json::array(), json::array(), json::array()}).dump());
    Preferences thePreferences;
    thePreferences.set("keaControlAgentPort", std::to_string(theSilent.port()));
    const auto theRegistered = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome([&] { rkKeaServerDelegate theNone(record(true, false, kUser, kPassword), thePreferences.get()); }),
              std::make_pair(772, std::string("Unable to connect to Kea Control Agent.")));
    EXPECT_LT(secondsSince(theRegistered), 13.0);
}

// A shorter "HTTPRequestTimeout" is the one deadline of an agent request, which ends in
// whatever step it is with the agent's own error: a reply never sent, a TLS handshake never
// answered, a connection never completed.
TEST(rkKeaServerDelegate, AgentRequestEndsAtTheShorterHTTPRequestTimeout) {
    KeaSite theSite(false);
    ASSERT_TRUE(theSite.start());
    rkKeaServerDelegate theDelegate(record(true, false), theSite.preferences().get());
    ASSERT_EQ(theDelegate.transport(), kKeaTransportAgent);
    // Set after the delegate exists, so its detection ran with the default limit. The delegate
    // holds the same preferences object, and the new value has to apply to the requests that
    // follow.
    theSite.itsPreferences.set("HTTPRequestTimeout", "1000");

    // The three peers hold up different steps. This one accepts and reads but never replies. The
    // next has its connection completed by the kernel but never answers the TLS greeting. The last
    // has a full queue, so even the connection stays pending.
    qvtest::HTTPStandin theSilentReply(json::array({json::array({{{"read", true}}})}).dump());
    qvtest::SilentListener theUnanswered;
    qvtest::SilentListener theFull;
    ASSERT_NE(theUnanswered.port(), 0);
    ASSERT_NE(theFull.port(), 0);
    ASSERT_TRUE(theFull.fillBacklog());
    const std::string kURLs[] = {
        theSilentReply.url(""),
        "https://127.0.0.1:" + std::to_string(theUnanswered.port()),
        "http://127.0.0.1:" + std::to_string(theFull.port()),
    };
    for (const std::string& theURL : kURLs) {
        SCOPED_TRACE(theURL);
        const auto theStart = std::chrono::steady_clock::now();
        const auto [theCode, theText] =
            outcome([&] { theDelegate.sendControlAgentCommand(theURL, "", "", 17, 4, json()); });
        EXPECT_EQ(theCode, 258);
        // The text names the shorter limit, 1000 ms, so the preference is what ended the request
        // and not the usual 10000 ms.
        EXPECT_EQ(theText, "No answer from the Kea Control Agent at \"" + theURL + "\" within 1000 ms.");
        EXPECT_GE(secondsSince(theStart), 0.95);
        EXPECT_LT(secondsSince(theStart), 4.0);
    }
}

// The detection on a TLS stand-in: https first, the certificate judged, http never after TLS.
TEST(rkKeaServerDelegate, HttpsDetectionAndHooks) {
    qvtest::TestPKI thePKI;
    const std::string kList4 = R"(["lease4-get-all","subnet4-list","class-list","version-get"])";
    const std::string kList6 = R"(["lease6-get-all","version-get"])";
    const json kVersion = {{"extended", "2.2.0\ntarball"}};
    auto standin = [&](const std::vector<json>& inConnections) {
        return std::make_unique<qvtest::HTTPStandin>(json(inConnections).dump(), thePKI.path("localhost.pem"),
                                                     thePKI.path("localhost.key"));
    };
    {
        // A certificate the trust store lacks: the detection stops at TLS for that candidate.
        auto theStandin = standin({answer(kVersion), answer(kVersion), answer(kVersion)});
        // No CA file is set here, so the test certificate is unknown and must be refused.
        Preferences thePreferences;
        thePreferences.set("keaControlAgentHost", "localhost").set("keaControlAgentPort", std::to_string(theStandin->port()));
        qvtest::LogCapture theLog;
        EXPECT_EQ(outcome([&] { rkKeaServerDelegate(record(true, false, "u", "p"), thePreferences.get()); }).first, 772);
        EXPECT_TRUE(theLog->contains("answers TLS; not trying http")) << theLog->all();
        // An empty head means that no HTTP request arrived on the connection: the handshake failed
        // before the credentials could be sent.
        for (const auto& theReceived : theStandin->received()) EXPECT_TRUE(theReceived.head.empty()) << theReceived.head;
    }
    {
        // Trusted through the preference; premium hooks off: only the lease flags.
        auto theStandin = standin({answer(kVersion), answer(kVersion), answer(kVersion), answer(json::parse(kList4)),
                                   answer(json::parse(kList6))});
        // The script follows the order of the requests: three version answers during detection,
        // then one command list for each family. A change in the number of requests would shift
        // the replies and break the checks below.
        Preferences thePreferences;
        thePreferences.set("keaControlAgentHost", "localhost")
            .set("keaControlAgentPort", std::to_string(theStandin->port()))
            .set("keaControlAgentCAFile", thePKI.caFile());
        qvtest::LogCapture theLog;
        rkKeaServerDelegate theDelegate(record(true, true, "u", "p"), thePreferences.get());
        EXPECT_EQ(theDelegate.getHAState(4).firstPeerUrl(), "https://localhost:" + std::to_string(theStandin->port()));
        EXPECT_EQ(theDelegate.version().itsMajor, 2);
        // Major and minor come from the first line of the extended text: "2.2.0\ntarball" gives 2
        // and 2.
        EXPECT_EQ(theDelegate.version().itsMinor, 2);
        // The DHCPv4 list also has subnet4-list and class-list, but without the premium preference
        // they are not turned into flags.
        EXPECT_EQ(theDelegate.hooks(4), (rkKeaHookSet{true, false, false, false}));
        EXPECT_EQ(theDelegate.hooks(6), (rkKeaHookSet{true, false, false, false}));
        // Leaving out the first letter lets one search catch both "Premium" and "premium".
        EXPECT_FALSE(theLog->contains("remium"));
    }
    {
        // Premium on, DHCPv4 only; the peer (the agent itself) lists what this server lists.
        auto theStandin = standin({answer(kVersion), answer(kVersion), answer(kVersion), answer(json::parse(kList4)),
                                   answer(json::parse(kList6)), answer(json::parse(kList4))});
        Preferences thePreferences;
        thePreferences.set("keaControlAgentHost", "localhost")
            .set("keaControlAgentPort", std::to_string(theStandin->port()))
            .set("keaControlAgentCAFile", thePKI.caFile())
            .set("UseKeaPremiumHooks", "1");
        qvtest::LogCapture theLog;
        rkKeaServerDelegate theDelegate(record(true, true, "u", "p"), thePreferences.get());
        // The same DHCPv4 list now sets the subnet and class flags as well. The third flag stays
        // off because nothing in the list stands for it.
        EXPECT_EQ(theDelegate.hooks(4), (rkKeaHookSet{true, true, false, true}));
        EXPECT_EQ(theDelegate.hooks(4).text(), "\"lease_cmds, subnet_cmds, class_cmds\"");
        EXPECT_EQ(rkKeaHookSet().text(), "\"\"");
        EXPECT_EQ(theLog->count("Premium Kea hook libraries only detected for for DHCPv4."), 1u) << theLog->all();
        EXPECT_EQ(theLog->severityOf("Premium Kea hook libraries only detected"), qvLevelToSeverity(1));
        EXPECT_FALSE(theLog->contains("Mismatch"));

        // With an HA state naming a second peer whose agent lists other commands. The own
        // agent answers the two lists, then its own turn in the peer loop.
        auto theOwnAgent =
            standin({answer(json::parse(kList4)), answer(json::parse(kList6)), answer(json::parse(kList4))});
        auto thePeerAgent = standin({answer(json::parse(R"(["lease4-get-all"])"))});
        rkKeaHAPeer theOwn = theDelegate.getHAState(4).getPeers()[0];
        theOwn.itsURL = "https://localhost:" + std::to_string(theOwnAgent->port());
        rkKeaHAPeer theOther = theOwn;
        theOther.itsName = "beta";
        theOther.itsURL = "https://localhost:" + std::to_string(thePeerAgent->port());
        theDelegate.getHAState(4).setPeers({theOwn, theOther});
        // DHCPv6 keeps only the own peer, so the one mismatch expected below can come only from
        // "beta" under DHCPv4.
        theDelegate.getHAState(6).setPeers({theOwn});
        qvtest::LogCapture theSecond;
        // Runs just the hook detection again, against the peers set above and with a capture that
        // holds nothing from the constructor.
        theDelegate.detectHooks();
        EXPECT_TRUE(theSecond->contains("Mismatch in installed Kea hooks \"lease_cmds, subnet_cmds, class_cmds\" "
                                        "(primary) vs. \"lease_cmds\" (peer), detected when examining: \"beta\" "
                                        "(DHCPv4)."))
            << theSecond->all();
        // The own agent is examined as a peer too, but it lists the same commands as before and
        // adds no mismatch.
        EXPECT_EQ(theSecond->count("Mismatch"), 1u);
    }
}

}  // namespace

namespace {

// The urls the detection asked, in order, from its failure lines.
std::vector<std::string> triedURLs(const qvtest::CapturedLog& inLog) {
    std::vector<std::string> theURLs;
    const std::string kStart = "Checking Kea Control Agent (DHCPv4) at \"";
    for (const auto& theRecord : inLog.find(kStart)) {
        const std::size_t theBegin = theRecord.text.find(kStart) + kStart.size();
        theURLs.push_back(theRecord.text.substr(theBegin, theRecord.text.find('"', theBegin) - theBegin));
    }
    return theURLs;
}

TEST(rkKeaServerDelegate, CandidateHosts) {
    const std::string thePort = std::to_string(qvtest::freePort());  // nothing listens there
    // A case gives the record's name and address, the optional host preference, and the hosts
    // expected in the order tried. skipped names a host that must be logged as passed over.
    struct Case {
        const char* name;
        const char* address;  // empty: unset
        const char* hostPreference;  // null: none
        std::vector<std::string> hosts;
        const char* skipped = nullptr;
    };
    const Case kCases[] = {
        // Address and name (its trailing dot gone), in byte order.
        {"localhost.", "127.0.0.1", nullptr, {"127.0.0.1", "localhost"}},
        {"127.0.0.9", "", nullptr, {"127.0.0.9"}},
        {"localhost", "", nullptr, {"localhost"}},
        // The preference replaces the derived host; the name is still tried.
        {"localhost", "127.0.0.1", "127.0.0.2", {"127.0.0.2", "localhost"}},
        {"localhost", "::1", nullptr, {"[::1]", "localhost"}},
        // A host that would reshape the url is passed over.
        {"localhost", "", "evil@127.0.0.1", {"localhost"}, "evil@127.0.0.1"},
        {"127.0.0.1/x", "127.0.0.1", nullptr, {"127.0.0.1"}, "127.0.0.1/x"},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.name);
        Preferences thePreferences;
        thePreferences.set("keaControlAgentPort", thePort);
        if (theCase.hostPreference) thePreferences.set("keaControlAgentHost", theCase.hostPreference);
        rkServerInfo theInfo = record(false, false);
        theInfo.itsName = theCase.name;
        if (*theCase.address) theInfo.itsAddress = qvIPv6(theCase.address);
        qvtest::LogCapture theLog;
        EXPECT_EQ(outcome([&] { rkKeaServerDelegate(theInfo, thePreferences.get()); }).first, 772);
        std::vector<std::string> theExpected;
        // Each host is asked over https and then over http before the next host's turn. A refused
        // connection, unlike a TLS answer or a silent peer, does not rule out http.
        for (const std::string& theHost : theCase.hosts) {
            theExpected.push_back("https://" + theHost + ":" + thePort);
            theExpected.push_back("http://" + theHost + ":" + thePort);
        }
        EXPECT_EQ(triedURLs(theLog.log()), theExpected) << theLog->all();
        if (theCase.skipped)
            EXPECT_TRUE(theLog->contains(std::string("Kea Control Agent host \"") + theCase.skipped + "\" would change"));
    }

    // An agent whose version-get answers an empty object is no agent.
    // A plain server answers the https attempt and the TLS probe with text, which ends both.
    const json kNoTLS = json::array({{{"send", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"}}, {{"close", true}}});
    // Three connections are scripted: the https attempt, the TLS probe, and the http request that
    // gets the empty object.
    qvtest::HTTPStandin theEmpty(json::array({kNoTLS, kNoTLS, answer(json::object())}).dump());
    Preferences thePreferences;
    thePreferences.set("keaControlAgentPort", std::to_string(theEmpty.port()));
    EXPECT_EQ(outcome([&] { rkKeaServerDelegate(record(true, false, "u", "p"), thePreferences.get()); }).first, 772);
    const auto theRequests = theEmpty.received();
    // Asserted because back() on an empty list is undefined.
    ASSERT_FALSE(theRequests.empty());
    // The last request is a complete version-get over http, so the candidate was reached and then
    // turned down for what it answered.
    EXPECT_EQ(theRequests.back().body, R"({"command":"version-get","service":["dhcp4"]})");
}

}  // namespace
