/*
 * Secures a TCP stream with a short clear-text hello followed by AES-128-CFB in both directions.
 * The server sends its RSA public key as hex text, the client answers with a random secret
 * encrypted to that key, and both ends cut the same key and initial vector out of it. qvRSACryptor
 * holds the key texts and does the RSA work, and cryptors of one listener share a locked cache of
 * parsed keys. The endpoint runs serverHello or clientHello over the unbuffered base connection,
 * then startCipher turns on encryption if it was agreed and enlarges the buffer. From then on
 * netWrite and netRead pass the bytes through the ciphers, in stream order.
 */
#include "net/qvSecureTCPEndpoint.h"

#include "foundation/qvEncoding.h"
#include "foundation/qvLog.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr unsigned kPublicExponent = 17;
// Bounds one RSA block on both sides of the hello. encrypt turns away a key whose cipher text
// would be longer, and serverHello gives decrypt this much room for its output.
constexpr std::uint32_t kCipherBufferSize = 2048;
constexpr std::uint32_t kEstablishedBufferSize = 10240;

struct PkeyFree {
    void operator()(EVP_PKEY* inKey) const { EVP_PKEY_free(inKey); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* inContext) const { EVP_PKEY_CTX_free(inContext); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* inContext) const { EVP_CIPHER_CTX_free(inContext); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Two digits per byte, high half first: 0x3A becomes "3A". This is the form in which keys are
// stored and in which the public key crosses the wire.
std::string upperHex(const unsigned char* inData, std::size_t inLength) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string theText;
    theText.reserve(inLength * 2);
    for (std::size_t i = 0; i < inLength; ++i) {
        theText.push_back(kDigits[inData[i] >> 4]);
        theText.push_back(kDigits[inData[i] & 0x0F]);
    }
    return theText;
}

// Null when the bytes are not a public key, so callers test the result. The decoder moves the
// cursor it is given, hence a pointer apart from the string's own.
PkeyPtr parsePublicKey(const std::string& inText) {
    const std::string theDer = qv::crypto::hexDecode(inText);
    const auto* theCursor = reinterpret_cast<const unsigned char*>(theDer.data());
    return PkeyPtr(d2i_PUBKEY(nullptr, &theCursor, static_cast<long>(theDer.size())));
}

// Recognises the key's algorithm from the DER itself, so callers still have to check that it is
// RSA.
PkeyPtr parsePrivateKey(const std::string& inText) {
    const std::string theDer = qv::crypto::hexDecode(inText);
    const auto* theCursor = reinterpret_cast<const unsigned char*>(theDer.data());
    return PkeyPtr(d2i_AutoPrivateKey(nullptr, &theCursor, static_cast<long>(theDer.size())));
}

// OAEP with SHA-1 for the digest and MGF1 and an empty label: what the central server speaks.
bool setOaep(EVP_PKEY_CTX* inContext) {
    // The context must already be initialised for encryption or decryption, since the padding
    // belongs to the operation. Both peers need the same digests: with another one the secret does
    // not decrypt.
    return EVP_PKEY_CTX_set_rsa_padding(inContext, RSA_PKCS1_OAEP_PADDING) > 0 &&
           EVP_PKEY_CTX_set_rsa_oaep_md(inContext, EVP_sha1()) > 0 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(inContext, EVP_sha1()) > 0;
}

// AES-128-CFB, looked up once: a lookup by name for every session takes the library's shared
// locks. Kept for the life of the process, since the library may be shut down before static
// objects are destroyed.
const EVP_CIPHER* sessionCipher() {
    static const EVP_CIPHER* const theFetched = EVP_CIPHER_fetch(nullptr, "AES-128-CFB", nullptr);
    return theFetched ? theFetched : EVP_aes_128_cfb128();
}

// Feeds a CFB context any number of bytes; a partly used block carries over to the next call.
bool cfbUpdate(EVP_CIPHER_CTX* inContext, std::uint8_t* outData, const std::uint8_t* inData, std::uint32_t inLength) {
    while (inLength > 0) {
        // The library counts in int, so a longer input goes in pieces. CFB gives out as many bytes
        // as it takes in, which is why any other count is a failure. After a call with 20 bytes, 4
        // of the second 16-byte block are used, and the next call starts with its remaining 12.
        const int thePiece = static_cast<int>(std::min<std::uint32_t>(inLength, INT_MAX / 2));
        int theOut = 0;
        if (EVP_CipherUpdate(inContext, outData, &theOut, inData, thePiece) != 1 || theOut != thePiece) return false;
        outData += thePiece;
        inData += thePiece;
        inLength -= static_cast<std::uint32_t>(thePiece);
    }
    return true;
}

}  // namespace

// --- key pair ---------------------------------------------------------------------------------

// The decoded keys of a key pair, which the connections of a listener share: decoding a key and
// setting up an operation on it go through the library's shared stores, whose locks many
// connections in their hello at once contend for. Prepared decryption contexts are kept for the
// next hello, each used by one thread at a time.
struct qvRSACryptor::Keys {
    // Contexts handed back beyond this number are freed instead of kept.
    static constexpr std::size_t kMaxKeptDecryptors = 64;

    // Guards the fields below, which several cryptors may reach through one shared Keys.
    std::mutex itsMutex;
    // The text itsPrivate was parsed from. A cryptor whose own text differs parses again, so a
    // changed text needs no separate invalidation.
    std::string itsPrivateSource;
    PkeyPtr itsPrivate;
    // Idle contexts only, all made on the current itsPrivate. One in use is taken out of the list.
    std::vector<PkeyCtxPtr> itsDecryptors;
    std::string itsPublicSource;
    PkeyPtr itsPublic;
};

qvRSACryptor::qvRSACryptor() : itsKeys(std::make_shared<Keys>()) {}

qvRSACryptor::~qvRSACryptor() = default;

// Starts a fresh cache instead of emptying the old one, which other cryptors may still share.
void qvRSACryptor::setKeyTexts(const std::string& inPrivateKey, const std::string& inPublicKey) {
    itsPrivateKeyText = inPrivateKey;
    itsPublicKeyText = inPublicKey;
    itsKeys = std::make_shared<Keys>();
}

// The texts are copied along with the cache because each use compares the cryptor's own text with
// the cached source. With equal texts, the first decryption parses the key for all the sharers.
void qvRSACryptor::shareKeysOf(const qvRSACryptor& inOther) {
    itsPrivateKeyText = inOther.itsPrivateKeyText;
    itsPublicKeyText = inOther.itsPublicKeyText;
    itsKeySize = inOther.itsKeySize;
    itsKeys = inOther.itsKeys;
}

// Leaves the cache alone: encrypt sees that the source text differs and parses the new key then.
void qvRSACryptor::setPublicKeyText(const std::string& inPublicKey) { itsPublicKeyText = inPublicKey; }

// Makes an RSA pair and keeps it as hex texts: the private key as PKCS#8, the public one as
// SubjectPublicKeyInfo. The old texts and cache stay in place until both encodings have succeeded.
bool qvRSACryptor::generateKeys(std::uint32_t inBits) {
    itsKeySize = inBits;
    PkeyCtxPtr theContext(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    if (!theContext || EVP_PKEY_keygen_init(theContext.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(theContext.get(), static_cast<int>(inBits)) <= 0)
        return false;
    // The key generation context takes a copy of the exponent, so this number is still freed here.
    std::unique_ptr<BIGNUM, decltype(&BN_free)> theExponent(BN_new(), &BN_free);
    if (!theExponent || BN_set_word(theExponent.get(), kPublicExponent) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(theContext.get(), theExponent.get()) <= 0)
        return false;
    EVP_PKEY* theRawKey = nullptr;
    if (EVP_PKEY_generate(theContext.get(), &theRawKey) <= 0) return false;
    PkeyPtr theKey(theRawKey);

    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> theInfo(EVP_PKEY2PKCS8(theKey.get()),
                                                                                     &PKCS8_PRIV_KEY_INFO_free);
    if (!theInfo) return false;
    // A null pointer makes the encoder allocate the buffer, which the caller then has to free. The
    // public key below works the same way.
    unsigned char* thePrivateDer = nullptr;
    const int thePrivateLength = i2d_PKCS8_PRIV_KEY_INFO(theInfo.get(), &thePrivateDer);
    if (thePrivateLength <= 0) return false;
    std::string thePrivateText = upperHex(thePrivateDer, static_cast<std::size_t>(thePrivateLength));
    // Wiped before it is freed, because it holds the private key in the clear.
    OPENSSL_clear_free(thePrivateDer, static_cast<std::size_t>(thePrivateLength));

    unsigned char* thePublicDer = nullptr;
    const int thePublicLength = i2d_PUBKEY(theKey.get(), &thePublicDer);
    if (thePublicLength <= 0) return false;
    std::string thePublicText = upperHex(thePublicDer, static_cast<std::size_t>(thePublicLength));
    OPENSSL_free(thePublicDer);

    itsPrivateKeyText = std::move(thePrivateText);
    itsPublicKeyText = std::move(thePublicText);
    itsKeys = std::make_shared<Keys>();
    return true;
}

// Returns the cipher text's length, or 0 for any failure. outBuffer must have room for
// kCipherBufferSize bytes. The lock is held for the whole operation, so encryptions on a shared
// cache run one after another.
std::uint16_t qvRSACryptor::encrypt(const std::uint8_t* inPlain, std::uint32_t inLength, std::uint8_t* outBuffer) {
    std::lock_guard<std::mutex> theLock(itsKeys->itsMutex);
    if (itsKeys->itsPublicSource != itsPublicKeyText || !itsKeys->itsPublic) {
        itsKeys->itsPublic = parsePublicKey(itsPublicKeyText);
        itsKeys->itsPublicSource = itsPublicKeyText;
    }
    EVP_PKEY* theKey = itsKeys->itsPublic.get();
    // The parser accepts keys of other algorithms too, and the padding set below exists only for
    // RSA.
    if (!theKey || EVP_PKEY_get_base_id(theKey) != EVP_PKEY_RSA) return 0;
    PkeyCtxPtr theContext(EVP_PKEY_CTX_new(theKey, nullptr));
    if (!theContext || EVP_PKEY_encrypt_init(theContext.get()) <= 0 || !setOaep(theContext.get())) return 0;
    // The key is the peer's: its cipher text must fit the caller's buffer and the second hello.
    std::size_t theLength = static_cast<std::size_t>(EVP_PKEY_get_size(theKey));
    if (theLength == 0 || theLength > kCipherBufferSize) return 0;
    // The length goes in as the room available and comes back as the bytes written. The check
    // above keeps it at 2048 or less, so it fits the 16-bit result.
    if (EVP_PKEY_encrypt(theContext.get(), outBuffer, &theLength, inPlain, inLength) <= 0) return 0;
    return static_cast<std::uint16_t>(theLength);
}

// Returns the plain text's length, or 0 on failure. The lock is held only to fetch the key with a
// spare context and later to hand the context back. The RSA operation runs between the two, so
// hellos on several threads can decrypt at once. outBuffer needs room for as many bytes as the
// modulus has.
std::uint32_t qvRSACryptor::decrypt(const std::uint8_t* inCipher, std::uint32_t inLength, std::uint8_t* outBuffer) {
    // Both locked sections must work on the same cache, even if itsKeys is replaced in between.
    const std::shared_ptr<Keys> theKeys = itsKeys;
    PkeyCtxPtr theContext;
    EVP_PKEY* theKey = nullptr;
    {
        std::lock_guard<std::mutex> theLock(theKeys->itsMutex);
        if (theKeys->itsPrivateSource != itsPrivateKeyText || !theKeys->itsPrivate) {
            theKeys->itsPrivate = parsePrivateKey(itsPrivateKeyText);
            theKeys->itsPrivateSource = itsPrivateKeyText;
            // The kept contexts were made on the key just replaced and would decrypt with it.
            theKeys->itsDecryptors.clear();
        }
        theKey = theKeys->itsPrivate.get();
        if (!theKey || EVP_PKEY_get_base_id(theKey) != EVP_PKEY_RSA) return 0;
        // The key stays while any context made on it lives: each holds a reference.
        EVP_PKEY_up_ref(theKey);
        if (!theKeys->itsDecryptors.empty()) {
            theContext = std::move(theKeys->itsDecryptors.back());
            theKeys->itsDecryptors.pop_back();
        }
    }
    // Owns the reference taken under the lock and drops it on every return. Until then the key
    // outlives a replacement in the cache by another thread.
    const PkeyPtr theKeyReference(theKey);
    const std::size_t theModulus = static_cast<std::size_t>(EVP_PKEY_get_size(theKey));
    // An RSA cipher text is exactly as long as the modulus: 128 bytes for a 1024-bit key. Another
    // length cannot be valid.
    if (inLength != theModulus) return 0;
    if (!theContext) {
        theContext.reset(EVP_PKEY_CTX_new(theKey, nullptr));
        if (!theContext || EVP_PKEY_decrypt_init(theContext.get()) <= 0 || !setOaep(theContext.get())) return 0;
    }
    std::size_t theLength = theModulus;
    const bool theDecrypted = EVP_PKEY_decrypt(theContext.get(), outBuffer, &theLength, inCipher, inLength) > 0;
    {
        std::lock_guard<std::mutex> theLock(theKeys->itsMutex);
        // A context goes back only if its key is still the cached one. Comparing pointers is
        // enough, since the reference held here keeps the address from being reused for a new key.
        // A failed decryption does not stop the context from being kept.
        if (theKeys->itsPrivate.get() == theKey && theKeys->itsDecryptors.size() < Keys::kMaxKeptDecryptors)
            theKeys->itsDecryptors.push_back(std::move(theContext));
    }
    return theDecrypted ? static_cast<std::uint32_t>(theLength) : 0;
}

// --- endpoint ---------------------------------------------------------------------------------

struct qvSecureTCPEndpoint::Ciphers {
    // One context per direction. Each remembers its place in its stream, so bytes must pass
    // through in the order in which they travel.
    CipherCtxPtr itsEncryptor;
    CipherCtxPtr itsDecryptor;
};

qvSecureTCPEndpoint::qvSecureTCPEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout, bool inCompression)
    : qvTCPEndpoint(inStopEvent, inTimeout), itsCompressionWish(inCompression) {
    // Byte 2 offers encryption and byte 3 compression. The buffer stays at zero until startCipher.
    itsOptions = {1, 0, 1, static_cast<std::uint8_t>(inCompression ? 1 : 0)};
    setBufferSize(0);
}

qvSecureTCPEndpoint::~qvSecureTCPEndpoint() {
    // Pending bytes must leave through the encryptor while it still exists, never in the clear
    // from a base-class close.
    close();
    // A plain memset on an object about to die may be optimised away; this call is not. It comes
    // after close, which may still have to encrypt pending bytes.
    OPENSSL_cleanse(itsSecret.data(), itsSecret.size());
}

// Always wishes for compression. serverHello can only take a wish back, so for an endpoint made
// here the client's hello decides whether compression is used.
qvNetEndpoint* qvSecureTCPEndpoint::newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) {
    return new qvSecureTCPEndpoint(inStopEvent, inTimeout, true);
}

void qvSecureTCPEndpoint::adoptListenerSettings(const qvSecureTCPEndpoint& inListener) {
    itsKeyPair.shareKeysOf(inListener.itsKeyPair);
    itsRequireEncryption = inListener.itsRequireEncryption;
}

// The key pair is made before listening so that accepted connections can share it. With no pair to
// share, each would generate its own in handshakeAsServer.
std::uint16_t qvSecureTCPEndpoint::startListen(std::uint16_t inPort, const qvIPv6& inAddress) {
    if (itsKeyPair.getPrivateKeyText().empty() && !itsKeyPair.generateKeys(kKeyBits)) return kResultCryptoFailed;
    return qvTCPEndpoint::startListen(inPort, inAddress);
}

// Returns a connection that has not said hello yet, and the caller owns it. handshakeAsServer must
// run before any data is exchanged, and can do so on another thread than the accepting one.
qvSecureTCPEndpoint* qvSecureTCPEndpoint::acceptConnection() {
    qvNetEndpoint* theAccepted = qvTCPEndpoint::accept();
    if (!theAccepted) return nullptr;
    auto* theSecure = dynamic_cast<qvSecureTCPEndpoint*>(theAccepted);
    if (!theSecure) {
        delete theAccepted;
        return nullptr;
    }
    theSecure->adoptListenerSettings(*this);
    theSecure->itsHelloPending = true;
    return theSecure;
}

// A client whose hello fails is dropped and the next one awaited, so null means that the listener
// itself gave no connection. The hello runs on the calling thread and holds up further accepts
// meanwhile.
qvNetEndpoint* qvSecureTCPEndpoint::accept() {
    for (;;) {
        qvSecureTCPEndpoint* theConnection = acceptConnection();
        if (!theConnection) return nullptr;
        if (theConnection->handshakeAsServer() == kResultOK) return theConnection;
        delete theConnection;
    }
}

// Completes an accepted connection. The pending mark is cleared first, whatever the outcome, and a
// failure closes the connection but leaves deleting it to the caller.
std::uint16_t qvSecureTCPEndpoint::handshakeAsServer() {
    itsHelloPending = false;
    std::uint16_t theResult = kResultCryptoFailed;
    if (!itsKeyPair.getPrivateKeyText().empty() || itsKeyPair.generateKeys(kKeyBits))
        theResult = withHelloTimeout([this] { return serverHello(); });
    if (theResult != kResultOK) {
        logPrintf(5, "Secure hello with [%s] failed (%u).", itsRemoteAddress.toString(true),
                  static_cast<unsigned>(theResult));
        close();
    }
    return theResult;
}

std::uint16_t qvSecureTCPEndpoint::connect(const qvIPv6& inAddress, std::uint16_t inPort) {
    // A new connection starts from the wish, unbuffered and in the clear.
    itsOptions = {1, 0, 1, static_cast<std::uint8_t>(itsCompressionWish ? 1 : 0)};
    // On an endpoint used before, netWrite would otherwise send the new hello through the old
    // session's encryptor. The options are reset too, because the last clientHello overwrote them
    // with that server's choice.
    itsEncryptionOn = false;
    itsCiphers.reset();
    setBufferSize(0);
    std::uint16_t theResult = qvTCPEndpoint::connect(inAddress, inPort);
    if (theResult != kResultOK) return theResult;
    theResult = withHelloTimeout([this] { return clientHello(); });
    if (theResult != kResultOK) close();
    return theResult;
}

template <typename F>
std::uint16_t qvSecureTCPEndpoint::withHelloTimeout(F&& inHello) {
    // Runs the hello under its own time limit and then restores the connection's, whether the
    // hello succeeded or not.
    const std::int32_t theTimeout = itsTimeout;
    itsTimeout = kHelloTimeout;
    const std::uint16_t theResult = inHello();
    itsTimeout = theTimeout;
    return theResult;
}

std::uint16_t qvSecureTCPEndpoint::readHello(Hello& outHello) {
    std::uint8_t theBytes[kHelloSize];
    const std::uint16_t theResult = readExact(theBytes, kHelloSize);
    if (theResult != kResultOK) return theResult;
    // Wrong leading bytes mean that the peer speaks something else. That gets a result of its own,
    // while read errors are passed on as they are.
    if (!std::equal(kMagic.begin(), kMagic.end(), theBytes)) return kResultNotOpen;
    std::copy(theBytes, theBytes + 4, outHello.magic.begin());
    std::copy(theBytes + 4, theBytes + 8, outHello.options.begin());
    // High byte first: 0x01 and 0x40 give 320.
    outHello.length = static_cast<std::uint16_t>((theBytes[8] << 8) | theBytes[9]);
    return kResultOK;
}

// The mirror of readHello. It does not flush, so that a key or cipher text can follow first;
// callers flush before they wait for an answer.
std::uint16_t qvSecureTCPEndpoint::writeHello(const Hello& inHello) {
    std::uint8_t theBytes[kHelloSize];
    std::copy(inHello.magic.begin(), inHello.magic.end(), theBytes);
    std::copy(inHello.options.begin(), inHello.options.end(), theBytes + 4);
    theBytes[8] = static_cast<std::uint8_t>(inHello.length >> 8);
    theBytes[9] = static_cast<std::uint8_t>(inHello.length & 0xFF);
    return write(theBytes, kHelloSize);
}

// Reads the client's wishes, answers with the agreed options and, if encrypted, the public key,
// then reads a second hello that announces the encrypted secret. Without encryption the exchange
// ends after the answer.
std::uint16_t qvSecureTCPEndpoint::serverHello() {
    Hello theClient;
    std::uint16_t theResult = readHello(theClient);
    if (theResult != kResultOK) return theResult;

    // A feature is agreed only when both sides want it.
    if (theClient.options[2] == 0) itsOptions[2] = 0;
    if (theClient.options[3] == 0) itsOptions[3] = 0;
    // For example, a client's {1, 0, 1, 0} against this side's {1, 0, 1, 1} leaves {1, 0, 1, 0}:
    // encrypted, not compressed.
    const bool theEncrypted = itsOptions[2] != 0;
    const std::string thePeer = itsRemoteAddress.toString(true);
    // Refused before any answer is written, so the client sees the connection close without a
    // hello, which clientHello reports as kResultNotOpen.
    if (!theEncrypted && itsRequireEncryption) {
        logPrintf(1, "Connection from [%s] refused: it declined encryption, which this server requires.", thePeer);
        return kResultNotOpen;
    }

    Hello theReply;
    theReply.magic = theClient.magic;
    theReply.options = itsOptions;
    const std::string& theKey = itsKeyPair.getPublicKeyText();
    // Counts the characters of the hex text, twice the size of the encoded key. Zero tells the
    // client that no key follows.
    theReply.length = theEncrypted ? static_cast<std::uint16_t>(theKey.size()) : 0;
    theResult = writeHello(theReply);
    if (theResult != kResultOK) return theResult;

    if (theEncrypted) {
        theResult = write(theKey.data(), static_cast<std::uint32_t>(theKey.size()));
        // The client cannot answer before it has the whole key, so nothing may be left waiting
        // here when the read starts.
        if (theResult == kResultOK) theResult = flush();
        if (theResult != kResultOK) return theResult;

        Hello theSecond;
        theResult = readHello(theSecond);
        if (theResult != kResultOK) return theResult;
        // The length comes from the peer and sizes the allocation below, so it is checked first.
        if (theSecond.length < 1 || theSecond.length > kMaxHelloLength) return kResultNotOpen;
        std::vector<std::uint8_t> theCipher(theSecond.length);
        theResult = readExact(theCipher.data(), theSecond.length);
        if (theResult != kResultOK) return theResult;
        std::vector<std::uint8_t> thePlain(kCipherBufferSize);
        const std::uint32_t theLength = itsKeyPair.decrypt(theCipher.data(), theSecond.length, thePlain.data());
        // Covers a failed decryption, which gives 0, as well as a secret of the wrong size. The
        // buffer is wiped either way, as it may hold part of a secret.
        if (theLength != kSecretSize) {
            OPENSSL_cleanse(thePlain.data(), thePlain.size());
            return kResultNotOpen;
        }
        std::copy(thePlain.begin(), thePlain.begin() + kSecretSize, itsSecret.begin());
        OPENSSL_cleanse(thePlain.data(), thePlain.size());
    } else {
        theResult = flush();
        if (theResult != kResultOK) return theResult;
        logPrintf(1, "Connection from [%s] runs without encryption.", thePeer);
    }
    startCipher();
    return kResultOK;
}

// The client's half of the exchange in serverHello. It sends its wishes, takes the server's
// options as the outcome and, when a key follows, makes up the secret and returns it encrypted.
std::uint16_t qvSecureTCPEndpoint::clientHello() {
    Hello theHello;
    theHello.options = itsOptions;
    std::uint16_t theResult = writeHello(theHello);
    if (theResult == kResultOK) theResult = flush();
    if (theResult != kResultOK) return theResult;

    Hello theServer;
    theResult = readHello(theServer);
    // A server that closes without a hello refused us: it cannot be connected to.
    if (theResult == kResultBroken) return kResultNotOpen;
    if (theResult != kResultOK) return theResult;

    if (theServer.options[2] != 0) {
        if (theServer.length < 1 || theServer.length > kMaxHelloLength) return kResultNotOpen;
        std::string theKey(theServer.length, '\0');
        theResult = readExact(theKey.data(), theServer.length);
        if (theResult != kResultOK) return theResult;
        itsKeyPair.setPublicKeyText(theKey);

        // The secret is the client's alone to choose, and both the key and the initial vector come
        // from it. Anything but 1 means that the bytes are not random.
        if (RAND_bytes(itsSecret.data(), static_cast<int>(itsSecret.size())) != 1) return kResultNotOpen;
        std::vector<std::uint8_t> theCipher(kCipherBufferSize);
        const std::uint16_t theLength = itsKeyPair.encrypt(itsSecret.data(), kSecretSize, theCipher.data());
        if (theLength == 0) return kResultNotOpen;

        Hello theSecond;
        theSecond.magic = theServer.magic;
        theSecond.options = theServer.options;
        // Here the length counts raw cipher bytes, unlike the server's hello, where it counts hex
        // characters.
        theSecond.length = theLength;
        theResult = writeHello(theSecond);
        if (theResult == kResultOK) theResult = write(theCipher.data(), theLength);
        // These bytes must leave before startCipher. Any still pending would go through the
        // encryptor, and the server expects them in the clear.
        if (theResult == kResultOK) theResult = flush();
        if (theResult != kResultOK) return theResult;
    }
    itsOptions = theServer.options;
    startCipher();
    return kResultOK;
}

// The last step of either hello, taken once the clear bytes have been sent. It needs the agreed
// options and, for encryption, the full secret in place.
void qvSecureTCPEndpoint::startCipher() {
    itsEncryptionOn = false;
    itsCiphers.reset();
    if (itsOptions[2] != 0) {
        // Bytes 0-15 of the secret are the initial vector, bytes 32-47 the key.
        const std::uint8_t* theIV = itsSecret.data();
        const std::uint8_t* theKey = itsSecret.data() + 32;
        auto theCiphers = std::make_unique<Ciphers>();
        theCiphers->itsEncryptor.reset(EVP_CIPHER_CTX_new());
        theCiphers->itsDecryptor.reset(EVP_CIPHER_CTX_new());
        const EVP_CIPHER* theCipher = sessionCipher();
        if (theCiphers->itsEncryptor && theCiphers->itsDecryptor &&
            EVP_EncryptInit_ex(theCiphers->itsEncryptor.get(), theCipher, nullptr, theKey, theIV) == 1 &&
            EVP_DecryptInit_ex(theCiphers->itsDecryptor.get(), theCipher, nullptr, theKey, theIV) == 1) {
            // Published only when both contexts are ready. netWrite and netRead rely on this: they
            // use itsCiphers without a check whenever itsEncryptionOn is set.
            itsCiphers = std::move(theCiphers);
            itsEncryptionOn = true;
        }
    }
    setBufferSize(kEstablishedBufferSize);
}

std::uint16_t qvSecureTCPEndpoint::netWrite(const void* inData, std::uint32_t inLength) {
    if (!itsEncryptionOn) return qvTCPEndpoint::netWrite(inData, inLength);
    // The caller's data is const, so the cipher text goes to a scratch buffer that grows to the
    // largest write and is then reused. It and the encryptor serve one write at a time.
    if (itsScratch.size() < inLength) itsScratch.resize(inLength);
    if (!cfbUpdate(itsCiphers->itsEncryptor.get(), itsScratch.data(), static_cast<const std::uint8_t*>(inData),
                   inLength))
        return kResultBroken;
    return qvTCPEndpoint::netWrite(itsScratch.data(), inLength);
}

// On return ioLength is the number of bytes that arrived, and just those are decrypted, in place.
// A read may end anywhere within a cipher block, since the decryptor carries on from there next
// time.
std::uint16_t qvSecureTCPEndpoint::netRead(void* outBuffer, std::uint32_t& ioLength) {
    const std::uint16_t theResult = qvTCPEndpoint::netRead(outBuffer, ioLength);
    if (theResult != kResultOK || !itsEncryptionOn || ioLength == 0) return theResult;
    auto* theBytes = static_cast<std::uint8_t*>(outBuffer);
    if (!cfbUpdate(itsCiphers->itsDecryptor.get(), theBytes, theBytes, ioLength)) return kResultBroken;
    return kResultOK;
}
