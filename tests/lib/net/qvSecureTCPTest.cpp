// The secure hello against an independent client (tests/support/qv_client.py) and between our
// own client and server endpoints.

#include "net/qvSecureTCPEndpoint.h"

#include "runtime/qvEvent.h"
#include "runtime/qvThread.h"
#include "support/qvClientRunner.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

// Asks the kernel which port it chose, since the listener starts on port 0. It reads the first
// listen socket as an IPv4 address, so it fits a listener set to kFamilyIPv4; at(0) throws when
// there is no socket.
std::uint16_t listeningPort(const qvIPEndpoint& inEndpoint) {
    sockaddr_in theAddress{};
    socklen_t theLength = sizeof theAddress;
    ::getsockname(inEndpoint.getListenSockets().at(0), reinterpret_cast<sockaddr*>(&theAddress), &theLength);
    // The kernel stores the port in network byte order: 8080 is the bytes 1F 90, which a
    // little-endian host would read as 36895 without ntohs.
    return ntohs(theAddress.sin_port);
}

// What the server thread saw, returned by value through the future, so the test thread reads it
// only after get() and needs no lock.
struct ServerSide {
    // Neither 0 nor 515, so an accept that fails and returns this struct untouched can't pass for
    // a good hello or for a refused one.
    std::uint16_t result = 0xFFFF;
    std::array<std::uint8_t, 4> options{};
    bool encrypted = false;
    bool compression = false;
    std::string echoed;
};

// The tests share one listener and one port. Each serveOne() or accept() takes one connection from
// it, so a test has to start as many accepts as it makes clients, or a leftover one would reach
// the next test.
class qvSecureTCPTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qvThread::registerMainThread();
        theListener = std::make_unique<qvSecureTCPEndpoint>(nullptr, 20000, true);
        theListener->setAddressFamily(qvSecureTCPEndpoint::kFamilyIPv4);
        // Port 0 lets the kernel pick a free one, so runs side by side don't collide. A failure
        // here returns at once and leaves thePort at 0.
        ASSERT_EQ(theListener->startListen(0, qvIPv6("127.0.0.1")), 0);
        thePort = listeningPort(*theListener);
    }
    static void TearDownTestSuite() { theListener.reset(); }

    // Accepts one connection without its hello, runs the server side and, when it succeeds, echoes
    // inEchoLength bytes.
    static std::future<ServerSide> serveOne(std::uint32_t inEchoLength) {
        // The async policy is needed: a deferred call would not accept before get(), while the
        // callers run the client to its end before that.
        return std::async(std::launch::async, [inEchoLength] {
            ServerSide theSide;
            std::unique_ptr<qvSecureTCPEndpoint> theConnection(theListener->acceptConnection());
            if (!theConnection) return theSide;
            EXPECT_TRUE(theConnection->isHelloPending());
            theSide.result = theConnection->handshakeAsServer();
            // Copied out even after a failed handshake, because the connection is destroyed when
            // this function returns.
            theSide.options = theConnection->getOptionBytes();
            theSide.encrypted = theConnection->isEncrypted();
            theSide.compression = theConnection->getCompression();
            // The echo follows only a good hello. It shows that data passes both ways under the
            // settings just agreed, not merely that the two sides report the same flags.
            if (theSide.result == 0 && inEchoLength > 0) {
                std::string theBytes(inEchoLength, '\0');
                if (theConnection->readExact(theBytes.data(), inEchoLength) == 0) {
                    theSide.echoed = theBytes;
                    theConnection->write(theBytes.data(), inEchoLength);
                    // The endpoint buffers what is written; without the flush the client could
                    // wait for an echo that has not left yet.
                    theConnection->flush();
                }
            }
            return theSide;
        });
    }

    // Static, as the suite set-up and the lambda in serveOne() run without a fixture object; the
    // lambda captures nothing but the length.
    static std::unique_ptr<qvSecureTCPEndpoint> theListener;
    static std::uint16_t thePort;
};

std::unique_ptr<qvSecureTCPEndpoint> qvSecureTCPTest::theListener;
std::uint16_t qvSecureTCPTest::thePort = 0;

TEST_F(qvSecureTCPTest, HelloMatrixWithIndependentClient) {
    for (const bool theEncrypt : {true, false}) {
        for (const bool theCompress : {true, false}) {
            SCOPED_TRACE(testing::Message() << "encrypt " << theEncrypt << " compress " << theCompress);
            // The server side has to be waiting before the client runs, which blocks this thread.
            // 13 is the length of "hello-through"; another echo text needs another number here.
            auto theServer = serveOne(13);
            std::string theArgs = "--echo hello-through --wait 0.2";
            if (!theEncrypt) theArgs += " --no-encrypt";
            if (!theCompress) theArgs += " --no-compress";
            const auto theClient = qvtest::runProtocolClient("hello", thePort, theArgs);
            const ServerSide theSide = theServer.get();
            ASSERT_FALSE(theClient.contains("exception")) << theClient.dump();
            EXPECT_EQ(theSide.result, 0);
            // The server's fixed bytes, then what both wanted.
            const std::vector<int> theExpected = {1, 0, theEncrypt ? 1 : 0, theCompress ? 1 : 0};
            // With encryption wanted and compression not, the client must have received 1, 0, 1,
            // 0.
            EXPECT_EQ(theClient["options"].get<std::vector<int>>(), theExpected);
            // The server's own record has to agree with what the client read: byte 2 is
            // encryption, byte 3 compression.
            EXPECT_EQ(theSide.options[2], theEncrypt ? 1 : 0);
            EXPECT_EQ(theSide.options[3], theCompress ? 1 : 0);
            EXPECT_EQ(theSide.encrypted, theEncrypt);
            EXPECT_EQ(theSide.compression, theCompress);
            EXPECT_EQ(theSide.echoed, "hello-through");
            EXPECT_EQ(theClient["echo"], "hello-through");
            if (theEncrypt) {
                // A 2048-bit key with exponent 17: 292 bytes of SubjectPublicKeyInfo, as upper-case hex.
                EXPECT_EQ(theClient["key_length"], 584);
                // Two hex characters stand for each byte, so these 292 bytes make the 584
                // characters of the text above.
                EXPECT_EQ(theClient["key_der_length"], 292);
                EXPECT_EQ(theClient["key_bits"], 2048);
                EXPECT_EQ(theClient["exponent"], 17);
                EXPECT_EQ(theClient["key_upper_hex"], true);
            } else {
                // A plain hello carries no key, so the announced length is 0.
                EXPECT_EQ(theClient["key_length"], 0);
            }
        }
    }
}

TEST_F(qvSecureTCPTest, BrokenHellosAreRefusedWith515) {
    struct Case {
        const char* itsName;
        const char* itsArgs;
    };
    // Each case spoils one value of the hello. A change that accepts any of these lengths fails
    // here.
    const Case theCases[] = {
        {"wrong magic", "--magic QVSX"},
        {"second hello length 0", "--second-length 0"},
        {"second hello length 2049", "--second-length 2049"},
        {"secret of 63 bytes", "--secret-length 63"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.itsName);
        // With an echo length of 0 the server side ends after the hello and reads nothing more.
        auto theServer = serveOne(0);
        const auto theClient =
            qvtest::runProtocolClient("hello", thePort, std::string(theCase.itsArgs) + " --echo x --wait 2");
        EXPECT_EQ(theServer.get().result, qvNetEndpoint::kResultNotOpen);
        // The connection is closed; a wrong magic gets no reply at all.
        EXPECT_EQ(theClient.value("closed", false), true) << theClient.dump();
        // The case's name doubles as its key: renaming it in the table would silently skip this
        // check. The std::string makes this a comparison of text, not of pointers.
        if (std::string(theCase.itsName) == "wrong magic") {
            EXPECT_FALSE(theClient.contains("options"));
        }
    }
}

// The client side against a server whose hello lies: every case fails the connect, within the
// hello's time and without touching memory past what was announced and bounded.
TEST(qvSecureTCPClient, LyingServerHellosFailTheConnect) {
    // Builds the server's reply of ten bytes: four of magic, the fixed 1 and 0, the encryption and
    // compression flags, and the key length. The cases append the key text themselves.
    const auto hello = [](std::uint8_t inEncrypt, std::uint16_t inLength, const char* inMagic = "QVSL") {
        std::string theBytes(inMagic, 4);
        // The explicit length keeps the zero byte; built from the literal alone, the string would
        // end after the first byte.
        theBytes += std::string("\x01\x00", 2);
        theBytes += static_cast<char>(inEncrypt);
        theBytes += '\0';
        // High byte first: 2049 is 0x0801 and goes out as 08 01.
        theBytes += static_cast<char>(inLength >> 8);
        theBytes += static_cast<char>(inLength & 0xFF);
        return theBytes;
    };
    struct Case {
        const char* itsName;
        std::string itsReply;
    };
    // The last two cases end early: one announces 600 characters and sends 8, the other sends
    // nothing. There the client has to notice the end of the stream.
    const std::vector<Case> theCases = {
        {"wrong magic", hello(1, 4, "QVSX") + "ABCD"},
        {"key length 0", hello(1, 0)},
        {"key length 2049", hello(1, 2049) + std::string(2049, 'A')},
        {"key length 0xFFFF", hello(1, 0xFFFF) + std::string(3000, 'A')},
        {"key text that is no hex", hello(1, 10) + "not a key!"},
        {"hex that is no key", hello(1, 2048) + std::string(2048, 'F')},
        {"key shorter than announced", hello(1, 600) + "30820122"},
        {"nothing after the connect", std::string()},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.itsName);
        // A bare socket rather than our own endpoint, so the test decides every byte of the reply.
        // The port stays 0 in theAddress, which makes bind choose one.
        const int theListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in theAddress{};
        theAddress.sin_family = AF_INET;
        theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(theListener, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress), 0);
        ASSERT_EQ(::listen(theListener, 1), 0);
        // theAddress is filled anew with the port that bind chose; the connect below takes it from
        // there.
        socklen_t theLength = sizeof theAddress;
        ::getsockname(theListener, reinterpret_cast<sockaddr*>(&theAddress), &theLength);
        auto theServer = std::async(std::launch::async, [&] {
            const int theConnection = ::accept(theListener, nullptr, nullptr);
            char theHello[10];
            ::recv(theConnection, theHello, sizeof theHello, MSG_WAITALL);
            // After the reply, or after nothing for the empty one, the sending half is shut down.
            // The client then meets the end of the stream at once instead of running into its
            // time-out.
            if (!theCase.itsReply.empty()) ::send(theConnection, theCase.itsReply.data(), theCase.itsReply.size(), 0);
            ::shutdown(theConnection, SHUT_WR);
            char theSink[4096];
            // Reads on until the client hangs up. Closing with unread bytes could make the kernel
            // reset the connection and drop a reply the client has not read yet.
            while (::recv(theConnection, theSink, sizeof theSink, 0) > 0) {
            }
            ::close(theConnection);
        });
        qvSecureTCPEndpoint theClient(nullptr, 5000, true);
        // Any code but 0 will do, since the cases fail at different steps of the hello.
        EXPECT_NE(theClient.connect(qvIPv6("127.0.0.1"), ntohs(theAddress.sin_port)), 0);
        EXPECT_FALSE(theClient.isOpen());
        // theClient still exists here, so the server thread's reading ends only if the failed
        // connect itself gave up the connection.
        theServer.get();
        ::close(theListener);
    }
}

TEST_F(qvSecureTCPTest, RequiredEncryptionRefusesAPlainHello) {
    theListener->setRequireEncryption(true);
    auto theServer = serveOne(0);
    const auto theClient = qvtest::runProtocolClient("hello", thePort, "--no-encrypt --wait 2");
    // Only once the accept has returned: the accepting thread reads the rule.
    EXPECT_EQ(theServer.get().result, qvNetEndpoint::kResultNotOpen);
    // The listener is shared, so the rule is put back for the other tests. The check before it is
    // an EXPECT, because an ASSERT would return without getting here.
    theListener->setRequireEncryption(false);
    EXPECT_EQ(theClient.value("closed", false), true) << theClient.dump();
    EXPECT_FALSE(theClient.contains("options"));
}

TEST_F(qvSecureTCPTest, OwnClientAndServerAgreeAndExchangeEncryptedData) {
    for (const bool theCompress : {true, false}) {
        SCOPED_TRACE(theCompress);
        // The listener's accept runs the hello itself.
        auto theServer = std::async(std::launch::async, [] {
            return std::unique_ptr<qvNetEndpoint>(theListener->accept());
        });
        qvSecureTCPEndpoint theClient(nullptr, 5000, theCompress);
        // Both sides must work on the hello at the same time, which is why the accept runs on a
        // thread of its own.
        ASSERT_EQ(theClient.connect(qvIPv6("127.0.0.1"), thePort), 0);
        std::unique_ptr<qvNetEndpoint> theAccepted = theServer.get();
        ASSERT_TRUE(theAccepted);
        // accept() returns the base type; the encryption state and option bytes are read from the
        // derived one.
        auto* theServerSide = dynamic_cast<qvSecureTCPEndpoint*>(theAccepted.get());
        ASSERT_TRUE(theServerSide);
        EXPECT_TRUE(theClient.isEncrypted());
        EXPECT_TRUE(theServerSide->isEncrypted());
        EXPECT_EQ(theClient.getOptionBytes(), theServerSide->getOptionBytes());
        // The listener always offers compression, so the client's wish decides the outcome.
        EXPECT_EQ(theClient.getCompression(), theCompress);
        // The client's key pair holds the public key that came with the hello, which has to be the
        // listener's own.
        EXPECT_EQ(theClient.getKeyPair().getPublicKeyText(), theListener->getKeyPair().getPublicKeyText());

        // More than the buffers hold, in uneven pieces, both ways.
        std::string thePayload(50001, '\0');
        // The values run 7, 38, 69 and so on, wrapping at 256, and repeat only after 256 bytes, so
        // a lost or swapped byte shows up in the comparison.
        for (std::size_t i = 0; i < thePayload.size(); ++i) thePayload[i] = static_cast<char>(i * 31 + 7);
        // Failures come back as false, since an ASSERT can't be used in a function that returns a
        // value.
        auto theEcho = std::async(std::launch::async, [&] {
            std::string theBytes(thePayload.size(), '\0');
            if (theServerSide->readExact(theBytes.data(), static_cast<std::uint32_t>(theBytes.size())) != 0) return false;
            // Sends 7 bytes and then the other 49994, so the pieces don't line up with the
            // client's 1000 and 49001.
            if (theServerSide->write(theBytes.data(), 7) != 0) return false;
            if (theServerSide->write(theBytes.data() + 7, static_cast<std::uint32_t>(theBytes.size() - 7)) != 0)
                return false;
            return theServerSide->flush() == 0;
        });
        ASSERT_EQ(theClient.write(thePayload.data(), 1000), 0);
        ASSERT_EQ(theClient.write(thePayload.data() + 1000, static_cast<std::uint32_t>(thePayload.size() - 1000)), 0);
        // Without this the end of the payload could stay in the client's buffer while the echo
        // waits for it and the client waits for the echo.
        ASSERT_EQ(theClient.flush(), 0);
        std::string theBack(thePayload.size(), '\0');
        ASSERT_EQ(theClient.readExact(theBack.data(), static_cast<std::uint32_t>(theBack.size())), 0);
        EXPECT_TRUE(theEcho.get());
        EXPECT_EQ(theBack, thePayload);
    }
}

TEST(qvRSACryptor, OaepLimitsAndKeepsItsKeys) {
    qvRSACryptor theKeys;
    ASSERT_TRUE(theKeys.generateKeys(2048));
    EXPECT_EQ(theKeys.getKeySize(), 2048u);
    // One byte over the limit: a 2048-bit modulus has 256 bytes, and OAEP takes two SHA-1 hashes
    // of 20 bytes and 2 more, which leaves 214.
    std::vector<std::uint8_t> thePlain(215, 0x5A);
    std::vector<std::uint8_t> theCipher(2048);
    std::vector<std::uint8_t> theBack(2048);
    // 214 bytes is the most OAEP with SHA-1 carries under 2048 bits.
    EXPECT_EQ(theKeys.encrypt(thePlain.data(), 215, theCipher.data()), 0);
    // The cipher text is as long as the modulus, 256 bytes, however short the plain text is.
    ASSERT_EQ(theKeys.encrypt(thePlain.data(), 214, theCipher.data()), 256);
    EXPECT_EQ(theKeys.decrypt(theCipher.data(), 255, theBack.data()), 0u);
    ASSERT_EQ(theKeys.decrypt(theCipher.data(), 256, theBack.data()), 214u);
    EXPECT_TRUE(std::equal(thePlain.begin(), thePlain.begin() + 214, theBack.begin()));
    // One flipped bit must make the padding check fail, so decrypt reports 0 bytes instead of
    // returning altered data.
    theCipher[100] ^= 1;
    EXPECT_EQ(theKeys.decrypt(theCipher.data(), 256, theBack.data()), 0u);

    // A key text that does not parse encrypts nothing.
    qvRSACryptor theBroken;
    theBroken.setPublicKeyText("00FF");
    EXPECT_EQ(theBroken.encrypt(thePlain.data(), 64, theCipher.data()), 0);

    // A listener keeps the key pair it made on a second startListen.
    qvSecureTCPEndpoint theListener(nullptr, 1000, true);
    theListener.setAddressFamily(qvSecureTCPEndpoint::kFamilyIPv4);
    ASSERT_EQ(theListener.startListen(0, qvIPv6("127.0.0.1")), 0);
    const std::string theFirst = theListener.getKeyPair().getPublicKeyText();
    theListener.close();
    ASSERT_EQ(theListener.startListen(0, qvIPv6("127.0.0.1")), 0);
    EXPECT_EQ(theListener.getKeyPair().getPublicKeyText(), theFirst);
}

}  // namespace
