#pragma once
// The TCP endpoint of the central server's connections. Each connection opens with a short hello
// in which both sides agree on encryption and compression. With encryption the server sends its
// RSA public key, the client answers with a random 64-byte connection secret under RSAES-OAEP
// (SHA-1), and from then on every byte in either direction passes through AES-128-CFB keyed from
// that secret. The endpoint itself never compresses: its owner reads the agreed flag.
//
// Hello record: "QVSL", four option bytes (1, 0, encryption, compression), the big-endian length
// of what follows (a key text or an encrypted secret). The hello runs unbuffered so that no byte
// after it is received before the cipher is in place.

#include "net/qvTCPEndpoint.h"

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The server's RSA key pair as upper-case hex texts of the DER forms: PKCS #8 PrivateKeyInfo and
// X.509 SubjectPublicKeyInfo. The texts are what endpoints copy and send; the parsed keys are
// cached beside them.
class qvRSACryptor {
public:
    qvRSACryptor();
    qvRSACryptor(const qvRSACryptor&) = delete;
    qvRSACryptor& operator=(const qvRSACryptor&) = delete;
    virtual ~qvRSACryptor();

    // Makes a new key pair with public exponent 17; false when anything fails.
    bool generateKeys(std::uint32_t inBits);
    // RSAES-OAEP with SHA-1 (MGF1 SHA-1, empty label) under the public key text: the ciphertext
    // length (the modulus length), or 0 when the plaintext is too long or anything fails.
    // outBuffer must hold 2048 bytes; a key whose modulus is longer gives 0.
    std::uint16_t encrypt(const std::uint8_t* inPlain, std::uint32_t inLength, std::uint8_t* outBuffer);
    // Under the private key text: the plaintext length, 0 when the decoding is invalid or the
    // ciphertext is not exactly the modulus length.
    std::uint32_t decrypt(const std::uint8_t* inCipher, std::uint32_t inLength, std::uint8_t* outBuffer);

    void setKeyTexts(const std::string& inPrivateKey, const std::string& inPublicKey);
    // The other's key texts, and the keys it made of them: the connections of one listener use
    // the listener's keys, decoded once, at the same time.
    void shareKeysOf(const qvRSACryptor& inOther);
    void setPublicKeyText(const std::string& inPublicKey);
    const std::string& getPrivateKeyText() const { return itsPrivateKeyText; }
    const std::string& getPublicKeyText() const { return itsPublicKeyText; }
    std::uint32_t getKeySize() const { return itsKeySize; }

private:
    struct Keys;

    std::string itsPrivateKeyText;
    std::string itsPublicKeyText;
    std::uint32_t itsKeySize = 0;
    std::shared_ptr<Keys> itsKeys;
};

class qvSecureTCPEndpoint : public qvTCPEndpoint {
public:
    static constexpr std::int32_t kFamilyBoth = 0;
    static constexpr std::int32_t kFamilyIPv4 = AF_INET;
    static constexpr std::int32_t kFamilyIPv6 = AF_INET6;
    static constexpr std::int32_t kHelloTimeout = 15000;
    static constexpr std::uint32_t kKeyBits = 2048;
    static constexpr std::uint32_t kSecretSize = 64;
    static constexpr std::uint32_t kHelloSize = 10;
    static constexpr std::uint32_t kMaxHelloLength = 2048;
    static constexpr std::uint16_t kResultCryptoFailed = 272;
    static constexpr std::array<std::uint8_t, 4> kMagic = {'Q', 'V', 'S', 'L'};

    struct Hello {
        std::array<std::uint8_t, 4> magic = kMagic;
        std::array<std::uint8_t, 4> options{};
        std::uint16_t length = 0;
    };

    // Offers option bytes 1, 0, 1 (encryption) and the compression wish.
    qvSecureTCPEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout, bool inCompression);
    ~qvSecureTCPEndpoint() override;

    // Connects, then runs the client side of the hello; closes the endpoint when it fails.
    std::uint16_t connect(const qvIPv6& inAddress, std::uint16_t inPort) override;
    // Makes the key pair at the first call (272 when that fails), then listens.
    std::uint16_t startListen(std::uint16_t inPort, const qvIPv6& inAddress) override;
    // Accepts connections until one completes the server side of the hello; null when the
    // listening wait ends.
    qvNetEndpoint* accept() override;
    // One accepted connection whose hello has not run yet: its owner runs it on its own thread
    // with handshakeAsServer, so that a slow client delays nobody else's accept. Null when the
    // listening wait ends or the accept failed.
    qvSecureTCPEndpoint* acceptConnection();
    // The server side of the hello on a connected endpoint; closes it when the hello fails.
    std::uint16_t handshakeAsServer() override;
    qvNetEndpoint* newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) override;
    std::uint16_t netWrite(const void* inData, std::uint32_t inLength) override;
    std::uint16_t netRead(void* outBuffer, std::uint32_t& ioLength) override;

    void setAddressFamily(std::int32_t inFamily) { setFamily(inFamily); }
    std::int32_t getAddressFamily() const { return getFamily(); }
    // A server that requires encryption refuses a hello that declines it; accepted endpoints
    // inherit the setting.
    void setRequireEncryption(bool inRequired) { itsRequireEncryption = inRequired; }
    bool getRequireEncryption() const { return itsRequireEncryption; }

    const std::array<std::uint8_t, 4>& getOptionBytes() const { return itsOptions; }
    bool isEncrypted() const { return itsEncryptionOn; }
    // The compression the hello settled (the wish until then).
    bool getCompression() const { return itsOptions[3] != 0; }
    bool isHelloPending() const { return itsHelloPending; }
    qvRSACryptor& getKeyPair() { return itsKeyPair; }

    // The 10-byte record; readHello gives 515 for a wrong magic.
    std::uint16_t readHello(Hello& outHello);
    std::uint16_t writeHello(const Hello& inHello);

private:
    struct Ciphers;

    std::uint16_t serverHello();
    std::uint16_t clientHello();
    // Runs a hello with the 15000 ms limit and restores the time-out afterwards.
    template <typename F>
    std::uint16_t withHelloTimeout(F&& inHello);
    void startCipher();
    // A connection the listener accepted: the key texts and the encryption rule of the listener.
    void adoptListenerSettings(const qvSecureTCPEndpoint& inListener);

    qvRSACryptor itsKeyPair;
    std::array<std::uint8_t, kSecretSize> itsSecret{};
    std::array<std::uint8_t, 4> itsOptions{};
    bool itsEncryptionOn = false;
    std::vector<std::uint8_t> itsScratch;
    std::unique_ptr<Ciphers> itsCiphers;
    bool itsCompressionWish;
    bool itsRequireEncryption = false;
    bool itsHelloPending = false;
};
