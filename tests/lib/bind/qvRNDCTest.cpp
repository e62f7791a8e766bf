// The control-channel client: message bytes, error texts, status lines, and exchanges with the
// real named (checked against rndc) and with a stand-in for replies named never sends.

#include "bind/qvRNDC.h"
#include "foundation/qvDigest.h"
#include "foundation/qvEncoding.h"
#include "support/qvLogCapture.h"
#include "support/qvNamedFixture.h"
#include "support/qvTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Used as raw bytes, not as base64 text; StandIn encodes a key's secret itself before passing it
// on.
const std::string kSecret = "0123456789abcdef0123456789abcdef";

qvTSigKey makeKey(const std::string& inAlgorithm, const std::string& inSecret = kSecret) {
    return qvTSigKey("k", inAlgorithm, inSecret);
}

// Reads four bytes with the highest first, so 00 00 01 02 gives 258. The cast to unsigned char
// keeps bytes from 0x80 up from being sign-extended. The caller has to make sure that four bytes
// follow inOffset.
std::uint32_t be32(const std::string& inBytes, std::size_t inOffset) {
    const auto* b = reinterpret_cast<const unsigned char*>(inBytes.data() + inOffset);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

std::string requestBytes(const qvTSigKey& inKey) {
    // Serial and times are fixed, so a given key yields the same bytes on every run and the tests
    // can check exact offsets. _data is added before _ctrl on purpose: the encoded body is
    // expected to start with _ctrl, which shows that sections are sorted and not kept in the order
    // of adding. An algorithm that is not supported makes this function throw.
    qvRNDCControlMessage theMessage(inKey);
    theMessage.addSection("_data");
    theMessage.addSection("_ctrl");
    theMessage.setValue("_ctrl", "_ser", "1");
    theMessage.setValue("_ctrl", "_tim", "1700000000");
    theMessage.setValue("_ctrl", "_exp", "1700000060");
    theMessage.setValue("_data", "type", "status");
    return theMessage.encodeMessage();
}

TEST(qvRNDCMessage, AuthTableFormsByAlgorithm) {
    // authLength counts the whole _auth section. Its first 11 bytes are the name with its length
    // byte (6), a type byte and a four-byte length. The MD5 form adds 5 + 1 + 4 + 22 = 32 and
    // gives 43; the other form holds an algorithm byte and 88 digest bytes, so 5 + 1 + 4 + 89 = 99
    // and gives 110. digestLength is the length of the base64 text: 32 bytes of SHA-256 become 44
    // characters.
    struct Case {
        const char* algorithm;
        std::size_t authLength;
        int algorithmByte;  // -1: MD5 form
        std::size_t digestLength;
    } const kCases[] = {
        {"hmac-md5", 43, -1, 22}, {"hmac-sha1", 110, 161, 28}, {"hmac-sha256", 110, 163, 44},
        {"hmac-sha384", 110, 164, 64}, {"hmac-sha512", 110, 165, 88},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.algorithm);
        const qvTSigKey theKey = makeKey(c.algorithm);
        const std::string theBytes = requestBytes(theKey);
        // The leading length does not count its own four bytes.
        EXPECT_EQ(be32(theBytes, 0), theBytes.size() - 4);
        EXPECT_EQ(be32(theBytes, 4), 1u);
        EXPECT_EQ(theBytes.substr(8, 6), std::string("\x05_auth", 6));
        // Offset 15 follows the name at 8 to 13 and the type byte at 14. The value counts only
        // what comes after it, hence the 11 bytes less.
        EXPECT_EQ(be32(theBytes, 15), c.authLength - 11);
        // The body begins after the length and version words and the _auth section: 8 + 43 = 51 or
        // 8 + 110 = 118.
        const std::size_t theBody = 8 + c.authLength;
        EXPECT_EQ(theBody, c.algorithmByte < 0 ? 51u : 118u);
        // The body starts with the first section in byte order.
        EXPECT_EQ(theBytes.substr(theBody, 7), std::string("\x05_ctrl\x02", 7));
        // The MAC covers the body alone, without the two leading words and the _auth section that
        // carries the MAC itself.
        const std::string theBodyBytes = theBytes.substr(theBody);
        std::unique_ptr<qv::crypto::Hmac> theHmac = theKey.createHmac();
        theHmac->update(theBodyBytes.data(), theBodyBytes.size());
        const std::vector<std::uint8_t> theMAC = theHmac->final();
        std::string theExpected = qv::crypto::base64Encode(theMAC.data(), theMAC.size());
        if (c.algorithmByte < 0) {
            // Sixteen MD5 bytes encode to 24 characters ending in two equals signs; the message
            // carries the 22 that remain.
            std::erase(theExpected, '=');
            EXPECT_EQ(theBytes.substr(19, 5), "\x04hmd5");
            EXPECT_EQ(theBytes.substr(29, 22), theExpected);
            EXPECT_EQ(theExpected.find('='), std::string::npos);
        } else {
            EXPECT_EQ(theBytes.substr(19, 5), "\x04hsha");
            // Byte 29 names the algorithm and the digest starts at 30. The field is always 88
            // characters wide, so a shorter digest is filled up with zero bytes: 44 of them for
            // SHA-256, none for SHA-512.
            EXPECT_EQ(static_cast<unsigned char>(theBytes[29]), c.algorithmByte);
            EXPECT_EQ(theExpected.size(), c.digestLength);
            EXPECT_EQ(theBytes.substr(30, c.digestLength), theExpected);
            EXPECT_EQ(theBytes.substr(30 + c.digestLength, 88 - c.digestLength), std::string(88 - c.digestLength, '\0'));
        }
        // A message reads back with its own key and not with another secret.
        qvRNDCControlMessage theSame(theKey);
        EXPECT_TRUE(theSame.decodeMessage(reinterpret_cast<const std::uint8_t*>(theBytes.data()), theBytes.size()));
        std::string theType;
        EXPECT_TRUE(theSame.getValue("_data", "type", theType));
        EXPECT_EQ(theType, "status");
        qvtest::LogCapture theLog;
        // The key has the same name and algorithm, so the secret alone causes the failure.
        qvRNDCControlMessage theOther(makeKey(c.algorithm, "another secret"));
        EXPECT_FALSE(theOther.decodeMessage(reinterpret_cast<const std::uint8_t*>(theBytes.data()), theBytes.size()));
        EXPECT_TRUE(theLog->contains("qvRNDCControlMessage: authentication failure"));
    }
}

TEST(qvRNDCMessage, UnsupportedAlgorithmsFailBeforeSending) {
    // Names are matched with their case, so the uppercase spelling of a supported algorithm is
    // refused too, and the error repeats the name as it was given.
    for (const char* theAlgorithm : {"hmac-sha224", "HMAC-SHA256", "HMAC-MD5"}) {
        SCOPED_TRACE(theAlgorithm);
        try {
            requestBytes(makeKey(theAlgorithm));
            ADD_FAILURE() << "no exception";
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), 2310);
            EXPECT_EQ(std::string(theError.what()), std::string("Algorithm ") + theAlgorithm + " is not supported.");
        }
    }
    // The key refuses the algorithm by itself as well, without a message around it.
    EXPECT_THROW(makeKey("hmac-sha224").createHmac(), qvException);
    EXPECT_NE(makeKey("hmac-sha384").createHmac(), nullptr);
}

TEST(qvRNDCMessage, SectionAndKeyLimits) {
    qvRNDCControlMessage theMessage(makeKey("hmac-sha256"));
    // A name is stored behind a single length byte, so 255 characters is the longest that fits.
    // The limit holds for section names and for keys within a section.
    EXPECT_THROW(theMessage.addSection(std::string(256, 's')), qv::ex::Exception<2049>);
    theMessage.addSection(std::string(255, 's'));
    theMessage.addSection("_data");
    EXPECT_THROW(theMessage.setValue("_data", std::string(256, 'k'), "v"), qv::ex::Exception<2049>);
    theMessage.setValue("_data", "a", "first");
    // The second value for an existing key is ignored without an error, so the first one stays.
    theMessage.setValue("_data", "a", "second");
    std::string theValue = "unchanged";
    EXPECT_TRUE(theMessage.getValue("_data", "a", theValue));
    EXPECT_EQ(theValue, "first");
    // The marker text shows that a failed lookup, for a missing key or a missing section, leaves
    // the output argument untouched.
    theValue = "unchanged";
    EXPECT_FALSE(theMessage.getValue("_data", "b", theValue));
    EXPECT_FALSE(theMessage.getValue("_none", "a", theValue));
    EXPECT_EQ(theValue, "unchanged");
}

TEST(qvRNDCMessage, ShortAndTruncatedBytesNeverReadPastTheEnd) {
    const qvTSigKey theKey = makeKey("hmac-sha256");
    const std::string theBytes = requestBytes(theKey);
    qvtest::LogCapture theLog;
    // Every prefix of a valid message: none may decode, none may read beyond its length (the
    // copy is exactly that long, so a sanitizer run sees any overrun).
    for (std::size_t n = 0; n < theBytes.size(); ++n) {
        // For n = 0 the vector is empty and data() may be null, so the decoder also has to cope
        // with a null pointer of length zero. The longer prefixes still carry the full length in
        // their first word and so promise more bytes than there are.
        std::vector<std::uint8_t> thePrefix(theBytes.begin(), theBytes.begin() + static_cast<std::ptrdiff_t>(n));
        qvRNDCControlMessage theMessage(theKey);
        EXPECT_FALSE(theMessage.decodeMessage(thePrefix.data(), thePrefix.size())) << n;
    }
    EXPECT_TRUE(theLog->contains("qvRNDCControlMessage: incoming message too short"));
}

TEST(qvRNDCErrors, TextsOfTheError) {
    // The error and the detail text each get a closing period, but an error that already ends in a
    // period or question mark gets no second one. The detail is joined after a single space, so a
    // detail that starts with a space, as " (code 25)" does, leaves two in the message.
    EXPECT_EQ(std::string(qv::rndc::Error("reload", "E", "T (code 1)").what()), "rndc command reload failed: E. T (code 1).");
    EXPECT_EQ(std::string(qv::rndc::Error("null", "failure", " (code 25)").what()),
              "rndc command null failed: failure.  (code 25).");
    EXPECT_EQ(std::string(qv::rndc::Error("status", "bad.", "").what()), "rndc command status failed: bad.");
    EXPECT_EQ(std::string(qv::rndc::Error("status", "why?", "").what()), "rndc command status failed: why?");
    EXPECT_EQ(qv::rndc::Error("a", "b", "").getCode(), 65535);

    // The client has no key and nothing is expected to listen on port 1. A failed open answers
    // false, while a command on the closed client throws and does not try to connect again.
    qvRNDC theClient(std::nullopt);
    EXPECT_FALSE(theClient.open(qvIPv6("127.0.0.1"), 1, 1000));
    try {
        theClient.command("status");
        ADD_FAILURE();
    } catch (const qv::rndc::Error& theError) {
        EXPECT_EQ(std::string(theError.what()), "rndc command status failed: Connection is closed.");
    }
}

TEST(qvRNDCStatus, ParseStatusLines) {
    qvProperties theProperties;
    // A line is split at its first colon and both sides are trimmed, so "a: b: c" gives the name a
    // with the value "b: c", and the colon inside <id:> stays in the version. The line without a
    // colon is skipped, which leaves three entries from four lines.
    parseStatus("version: BIND 9.18.28-1~deb12u2-Debian (Extended Support Version) <id:>\n"
                "no colon on this line\n"
                "  number of zones :  103 (99 automatically created)  \n"
                "a: b: c\n",
                theProperties);
    EXPECT_EQ(theProperties.getCount(), 3);
    EXPECT_EQ(theProperties.getValue("version"), "BIND 9.18.28-1~deb12u2-Debian (Extended Support Version) <id:>");
    EXPECT_EQ(theProperties.getValue("number of zones"), "103 (99 automatically created)");
    EXPECT_EQ(theProperties.getValue("a"), "b: c");
    qvProperties theEmpty;
    parseStatus("", theEmpty);
    EXPECT_EQ(theEmpty.getCount(), 0);
}

// ---- The stand-in -----------------------------------------------------------------------------

class StandIn {
public:
    // Starts the Python process and returns once it accepts connections. Each entry of inModes
    // shapes one reply, in the order of the requests, and the first is used by the null command
    // that open() sends. Failures throw because ASSERT cannot be used in a constructor; the test
    // then fails with the exception's text.
    StandIn(const qvTSigKey& inKey, const std::vector<std::string>& inModes) : itsPort(qvtest::findFreePort()) {
        std::vector<std::string> theArguments{qvtest::systemPython(), std::string(QV_SOURCE_DIR) + "/tests/support/rndc_standin.py",
                                              std::to_string(itsPort), inKey.getAlgorithm(),
                                              qv::crypto::base64Encode(inKey.getSecret().data(), inKey.getSecret().size()),
                                              itsDir.file("requests.log")};
        theArguments.insert(theArguments.end(), inModes.begin(), inModes.end());
        if (!itsProcess.start(theArguments, itsDir.file("standin.out"))) throw std::runtime_error("stand-in did not start");
        // Tries up to 100 times with a pause of 50 ms, so about five seconds in all. Each try uses
        // a new socket, since one whose connect failed cannot be relied on for another attempt.
        // The probe sends no request, and the tests count on it neither using up a mode nor
        // appearing in the log.
        for (int i = 0; i < 100; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(itsPort);
            const bool theUp = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(s);
            if (theUp) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("stand-in does not listen");
    }
    std::uint16_t port() const { return itsPort; }
    // The requests as the stand-in saw them.
    std::vector<nlohmann::json> requests() const {
        // Each line of the log is one JSON object. A line that is only half written would make the
        // parser throw, so call this after the client has received its last reply.
        std::vector<nlohmann::json> theLines;
        std::ifstream theFile(itsDir.file("requests.log"));
        for (std::string theLine; std::getline(theFile, theLine);) theLines.push_back(nlohmann::json::parse(theLine));
        return theLines;
    }

private:
    // Declared before itsProcess and so destroyed after it: the directory with the process's
    // output and log outlives the process object.
    qvtest::TempDir itsDir;
    std::uint16_t itsPort;
    qvtest::BackgroundProcess itsProcess;
};

TEST(qvRNDCStandIn, CommandTextsAndNonces) {
    const qvTSigKey theKey = makeKey("hmac-sha256");
    // A mode shapes the reply to the request at the same position, and its effect on the nonce
    // shows one request later. The third, nonce-big, answers "reload example.com", which still
    // sends 777; the flush after it sends none. A reply with an unusable nonce clears the stored
    // one, while a reply without a nonce leaves it as it was, so thaw sends 777 after no-nonce.
    StandIn theStandIn(theKey, {"ok", "ok", "nonce-big", "ok", "nonce-letters", "ok", "no-nonce", "ok", "ok"});
    qvRNDC theClient(theKey);
    ASSERT_TRUE(theClient.open(qvIPv6("127.0.0.1"), theStandIn.port(), 10000));
    EXPECT_EQ(theClient.nonce(), 777u);
    theClient.reload("");                     // nonce 777
    theClient.reload("example.com.");         // nonce cleared by 4294967296 before it
    theClient.flush(".", "v", true);          // 777
    theClient.flush("a.b.", "v", true);       // cleared by letters
    theClient.flush("a.b.", "", false);       // 777
    theClient.freeze("z.", "");               // 777 kept: the reply before had none
    theClient.thaw("z.", "inner");
    EXPECT_TRUE(theClient.dumpCache());

    const std::vector<nlohmann::json> theRequests = theStandIn.requests();
    // The commands lose the trailing dot of a name. Flushing the root becomes a plain flush and
    // drops the view. For other names the last argument chooses between flushtree and flushname. A
    // view given to thaw is preceded by the class IN, and an empty view adds nothing.
    const std::vector<std::pair<std::string, nlohmann::json>> kExpected = {
        {"null", nullptr},          {"reload", "777"},        {"reload example.com", "777"},
        {"flush", nullptr},         {"flushtree a.b v", "777"}, {"flushname a.b", nullptr},
        {"freeze z", "777"},        {"thaw z IN inner", "777"}, {"dumpdb -cache", "777"},
    };
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(theRequests.size(), kExpected.size());
    for (std::size_t i = 0; i < kExpected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(theRequests[i]["auth"].get<bool>());
        EXPECT_EQ(theRequests[i]["type"], kExpected[i].first);
        EXPECT_EQ(theRequests[i]["nonce"], kExpected[i].second);
    }
    EXPECT_TRUE(theClient.close());
    EXPECT_FALSE(theClient.isOpen());
}

TEST(qvRNDCStandIn, RepliesThatFail) {
    // An empty log means that no log entry is checked for the case. Several faults give the same
    // message, "Failed to decode message.", so for the first three only the log tells which check
    // refused the reply.
    struct Case {
        const char* mode;
        const char* message;
        const char* log;
    } const kCases[] = {
        {"wrong-secret", "rndc command status failed: Failed to decode message.", "qvRNDCControlMessage: authentication failure"},
        {"version-2", "rndc command status failed: Failed to decode message.", "qvRNDCControlMessage: invalid protocol version"},
        {"overrun", "rndc command status failed: Failed to decode message.", "qvRNDC::decodeMessage: caught unexpected exception"},
        {"rpl-0", "rndc command status failed: Unexpected reply value received: 0.", "qvRNDC: replyvalue was \"0\" for \"status\""},
        {"no-rpl", "rndc command status failed: No reply value received.", "qvRNDC: got no reply for \"status\""},
        {"err-text", "rndc command status failed: failure. zone not found (code 1).", ""},
        {"err-result", "rndc command status failed: failure.  (code 25).", ""},
        {"err-only", "rndc command status failed: failure.", ""},
        {"huge", "rndc command status failed: Failed to decode message.", ""},
    };
    const qvTSigKey theKey = makeKey("hmac-md5");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        // Each case gets its own process. The ok serves the null exchange of open(), so the faulty
        // reply meets the status command on a connection that already works.
        StandIn theStandIn(theKey, {"ok", c.mode});
        qvRNDC theClient(theKey);
        ASSERT_TRUE(theClient.open(qvIPv6("127.0.0.1"), theStandIn.port(), 10000));
        // Starts after open(), so an entry found below stems from the command and not from the
        // connection setup.
        qvtest::LogCapture theLog;
        try {
            theClient.command("status");
            ADD_FAILURE() << "no exception";
        } catch (const qv::rndc::Error& theError) {
            EXPECT_EQ(std::string(theError.what()), c.message);
        }
        if (*c.log) {
            EXPECT_TRUE(theLog->contains(c.log)) << c.log;
        }
        // The bool forms log and answer false.
        EXPECT_FALSE(theClient.dumpCache());
    }
}

TEST(qvRNDCStandIn, SplitAndLongRepliesDecode) {
    const qvTSigKey theKey = makeKey("hmac-sha512");
    // The split reply answers the null command inside open(), so the client must put the pieces
    // together before the open can succeed. The long reply goes to the first status and the ok to
    // the second.
    StandIn theStandIn(theKey, {"split", "long", "ok"});
    qvRNDC theClient(theKey);
    ASSERT_TRUE(theClient.open(qvIPv6("127.0.0.1"), theStandIn.port(), 10000));
    qvProperties theLong;
    ASSERT_TRUE(theClient.status(theLong));
    EXPECT_EQ(theLong.getCount(), 101);
    EXPECT_EQ(theLong.getValue("version"), "standin");
    qvProperties theShort;
    // The second reply parses to its own two entries, which shows that nothing of the long reply
    // was left unread on the connection.
    ASSERT_TRUE(theClient.status(theShort));
    EXPECT_EQ(theShort.getCount(), 2);
    EXPECT_EQ(theShort.getValue("number of zones"), "3 (0 automatic)");
}

// ---- The real named ---------------------------------------------------------------------------

qvtest::NamedServer::Zone dynamicZone() {
    // The serial starts at 1, and the steps of the test below count on it: the edit by hand raises
    // it to 6 and the update after that to 7. The key clause has to name the key k that the test
    // adds, or the updates would be refused.
    return {"dyn.test.", "$TTL 300\n@ SOA ns.dyn.test. h.dyn.test. 1 3600 600 86400 300\n@ NS ns\nns A 127.0.0.1\n", "any;",
            "key \"k\";"};
}

qvTSigKey keyOf(const qvtest::NamedServer::Key& inKey) {
    // secretBytes() supplies the raw secret, which is the form the client's key expects.
    return qvTSigKey(inKey.itsName, inKey.itsAlgorithm, inKey.secretBytes());
}

TEST(qvRNDCNamed, EveryCommandWithEveryAlgorithm) {
    for (const char* theAlgorithm : {"hmac-md5", "hmac-sha1", "hmac-sha256", "hmac-sha512"}) {
        SCOPED_TRACE(theAlgorithm);
        qvtest::NamedServer theNamed;
        // Key, control channel and zone are set up before start(), so that named has them in its
        // configuration from the beginning.
        const qvtest::NamedServer::Key theKey = theNamed.addKey("k", theAlgorithm);
        theNamed.enableControls(theKey);
        theNamed.addZone(dynamicZone());
        std::string theError;
        ASSERT_TRUE(theNamed.start(&theError)) << theError;

        qvRNDC theClient(keyOf(theKey));
        ASSERT_TRUE(theClient.open(qvIPv6("127.0.0.1"), theNamed.controlPort(), 10000));
        // The null exchange in open() has already fetched a nonce from named.
        EXPECT_NE(theClient.nonce(), qvRNDC::qvNonceUnitialized);

        // status: the names and the lasting values are those rndc shows.
        qvProperties ours;
        ASSERT_TRUE(theClient.status(ours));
        int theStatus = 0;
        qvProperties theirs;
        // rndc asks the same server separately, so values such as counters may differ between the
        // two answers. Only the number of entries and the lasting values are compared.
        parseStatus(theNamed.rndc("status", &theStatus), theirs);
        ASSERT_EQ(theStatus, 0);
        EXPECT_EQ(ours.getCount(), theirs.getCount());
        for (const char* theName : {"version", "boot time", "last configured", "configuration file", "number of zones",
                                    "debug level", "server is up and running"})
            EXPECT_EQ(ours.getValue(theName), theirs.getValue(theName)) << theName;
        EXPECT_FALSE(ours.getValue("number of zones").empty());

        // A dynamic zone is edited by hand between freeze and thaw: frozen, it takes no update;
        // thawed, named serves the edited file and takes updates again.
        theClient.freeze("dyn.test.", "");
        EXPECT_FALSE(theNamed.nsupdate("zone dyn.test.\nupdate add a.dyn.test. 300 A 10.0.0.1", theKey));
        // The new text carries serial 6 in place of 1. The higher number makes the loaded edit
        // recognizable, and a server that still has the old zone reports another value.
        qvtest::writeFile(theNamed.dir().file("db.dyn.test.zone"),
                          "$TTL 300\n@ SOA ns.dyn.test. h.dyn.test. 6 3600 600 86400 300\n@ NS ns\nns A 127.0.0.1\n");
        theClient.thaw("dyn.test.", "");
        // The thaw can return before named has loaded the edited file, so the serial is polled for
        // up to 50 times 100 ms, about five seconds. The check after the loop decides the result.
        for (int i = 0; i < 50 && theNamed.serial("dyn.test.") != 6; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(theNamed.serial("dyn.test."), 6u);
        EXPECT_TRUE(theNamed.nsupdate("zone dyn.test.\nupdate add b.dyn.test. 300 A 10.0.0.2", theKey));
        // zonestatus: the zone as rndc shows it, with the serial the update gave it.
        qvProperties theZone;
        theClient.zoneStatus("dyn.test.", "", theZone);
        qvProperties theirZone;
        parseStatus(theNamed.rndc("zonestatus dyn.test"), theirZone);
        // The accepted update added one to the 6 of the edited file.
        EXPECT_EQ(theZone.getValue("serial"), "7");
        for (const char* theName : {"name", "serial", "dynamic", "frozen", "files"})
            EXPECT_EQ(theZone.getValue(theName), theirZone.getValue(theName)) << theName;

        EXPECT_NO_THROW(theClient.reload(""));
        EXPECT_NO_THROW(theClient.reconfig());
        EXPECT_NO_THROW(theClient.flush("", "", false));
        EXPECT_NO_THROW(theClient.flush("www.example.", "", false));
        EXPECT_NO_THROW(theClient.flush("example.", "", true));
        // Removes a dump that may already be there, so the file found below can only come from
        // this command. It may appear after the reply, hence the polling.
        std::filesystem::remove(theNamed.dir().file("named_dump.db"));
        EXPECT_TRUE(theClient.dumpCache());
        for (int i = 0; i < 50 && !std::filesystem::exists(theNamed.dir().file("named_dump.db")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(std::filesystem::exists(theNamed.dir().file("named_dump.db")));
        // A zone named does not have: named's own error text comes back.
        try {
            theClient.reload("missing.test.");
            ADD_FAILURE() << "no exception";
        } catch (const qv::rndc::Error& theError) {
            // Only the start of the message is compared, because the rest is named's own wording.
            // The command appears in it as it was sent, without the trailing dot of the zone.
            EXPECT_NE(std::string(theError.what()).find("rndc command reload missing.test failed: "), std::string::npos)
                << theError.what();
        }

        // The wrong secret: named drops the connection and the null exchange fails.
        std::string theWrong = theKey.secretBytes();
        // Flips a single bit, so the secret keeps its length and differs as little as possible.
        // The key name and algorithm still match, which leaves the secret as the only reason for
        // the refusal.
        theWrong[0] = static_cast<char>(theWrong[0] ^ 1);
        qvtest::LogCapture theLog;
        qvRNDC theStranger(qvTSigKey("k", theAlgorithm, theWrong));
        EXPECT_FALSE(theStranger.open(qvIPv6("127.0.0.1"), theNamed.controlPort(), 5000));
        EXPECT_TRUE(theLog->contains("rndc command failed: "));
    }
}

}  // namespace
