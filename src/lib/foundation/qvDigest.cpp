/*
 * Computes plain digests and keyed HMACs through OpenSSL's EVP calls, with the algorithm picked by
 * a small number that is looked up in one of two name tables. An object is ready for data as soon
 * as its constructor returns; the caller feeds it with update() in as many pieces as it likes and
 * then takes the result once with final(). Digest fetches its algorithm for each object, while
 * Hmac objects share one fetched HMAC implementation and differ in the digest named to it.
 * Failures of OpenSSL surface as exceptions.
 */
#include "foundation/qvDigest.h"

#include "foundation/qvEncoding.h"
#include "foundation/qvException.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <stdexcept>

namespace qv::crypto {

namespace {

struct AlgorithmName {
    int number;
    const char* name;
};

// The numbering callers use on the wire and in key records; the two families differ at 1.
constexpr AlgorithmName kDigestNames[] = {{Digest::kMD5, "MD5"}, {Digest::kSHA256, "SHA256"}};
constexpr AlgorithmName kHmacNames[] = {{Hmac::kMD5, "MD5"},       {Hmac::kSHA1, "SHA1"},
                                        {Hmac::kSHA256, "SHA256"}, {Hmac::kSHA384, "SHA384"},
                                        {Hmac::kSHA512, "SHA512"}};

// Returns null for a number that is not in the table, which both constructors turn into an
// exception. The table must be the one of the calling class: 1 finds SHA256 in kDigestNames but
// SHA1 in kHmacNames.
template <std::size_t N>
const char* findName(const AlgorithmName (&inTable)[N], int inNumber) {
    for (const auto& theEntry : inTable)
        if (theEntry.number == inNumber) return theEntry.name;
    return nullptr;
}

// Fetched once before main; every HMAC context is made from it.
class HmacAlgorithm {
public:
    // The fetch runs during static initialization, so a failure here ends the program before main.
    // For the same reason no static object of another source file may build an Hmac in its
    // constructor: the order between source files is not fixed.
    HmacAlgorithm() : itsMac(EVP_MAC_fetch(nullptr, "HMAC", nullptr)) {
        if (itsMac == nullptr) throw qv::ex::Exception<272>("Failed to allocate OpenSSL object");
    }
    ~HmacAlgorithm() { EVP_MAC_free(itsMac); }
    HmacAlgorithm(const HmacAlgorithm&) = delete;
    HmacAlgorithm& operator=(const HmacAlgorithm&) = delete;
    EVP_MAC* get() const { return itsMac; }

private:
    EVP_MAC* itsMac;
};

const HmacAlgorithm gHmacAlgorithm;

std::string digestHex(int inAlgorithm, const std::string& inText) {
    Digest theDigest(inAlgorithm);
    theDigest.update(inText.data(), inText.size());
    const std::vector<std::uint8_t> theBytes = theDigest.final();
    return hexEncode(theBytes.data(), theBytes.size());
}

}  // namespace

// A destructor does not run for an object whose constructor throws, so each failing step below
// frees what the earlier steps obtained. A new step that can fail must do the same.
Digest::Digest(int inAlgorithm) {
    itsContext = EVP_MD_CTX_new();
    if (itsContext == nullptr) throw qv::ex::Exception<272>("EVP_MD_CTX_new failed");
    const char* theName = findName(kDigestNames, inAlgorithm);
    if (theName == nullptr) {
        EVP_MD_CTX_free(itsContext);
        throw qv::ex::Exception<272>("Unsupported hash algorithm");
    }
    itsAlgorithm = EVP_MD_fetch(nullptr, theName, nullptr);
    if (itsAlgorithm == nullptr) {
        EVP_MD_CTX_free(itsContext);
        throw qv::ex::FormattedException(272, "EVP_MD_fetch failed for {}", theName);
    }
    if (EVP_DigestInit_ex(itsContext, itsAlgorithm, nullptr) != 1) {
        EVP_MD_free(itsAlgorithm);
        EVP_MD_CTX_free(itsContext);
        throw qv::ex::Exception<272>("EVP_DigestInit_ex failed");
    }
}

Digest::~Digest() {
    EVP_MD_free(itsAlgorithm);
    EVP_MD_CTX_free(itsContext);
}

void Digest::update(const void* inData, std::size_t inLength) {
    if (EVP_DigestUpdate(itsContext, inData, inLength) != 1) throw qv::ex::Exception<272>("EVP_DigestUpdate failed");
}

// Ends the digest: the context is not started again, so a second message needs a new object. The
// buffer is sized from the algorithm first, 16 bytes for MD5 and 32 for SHA-256, because OpenSSL
// writes into it without being told its length.
std::vector<std::uint8_t> Digest::final() {
    std::vector<std::uint8_t> theResult(static_cast<std::size_t>(EVP_MD_get_size(itsAlgorithm)));
    unsigned int theLength = 0;
    if (EVP_DigestFinal_ex(itsContext, theResult.data(), &theLength) != 1)
        throw qv::ex::Exception<272>("EVP_DigestFinal_ex failed");
    theResult.resize(theLength);
    return theResult;
}

std::size_t Digest::size() const { return static_cast<std::size_t>(EVP_MD_get_size(itsAlgorithm)); }

Hmac::Hmac(int inAlgorithm, const void* inKey, std::size_t inKeyLength) {
    const char* theName = findName(kHmacNames, inAlgorithm);
    if (theName == nullptr) throw qv::ex::Exception<272>("Unsupported HMAC algorithm");
    itsContext = EVP_MAC_CTX_new(gHmacAlgorithm.get());
    if (itsContext == nullptr) throw std::runtime_error("EVP_MAC_CTX_new failed");
    // The digest under the HMAC is passed by name as a parameter. Length 0 lets OpenSSL measure
    // the zero-terminated name itself, and the end entry is what stops its reading of the array.
    const OSSL_PARAM theParams[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(theName), 0),
        OSSL_PARAM_construct_end()};
    // OpenSSL refuses a null key pointer even for an empty key; an empty key is legal HMAC.
    static const unsigned char kNoKey = 0;
    const auto* theKey = inKeyLength == 0 ? &kNoKey : static_cast<const unsigned char*>(inKey);
    // The key is handed over here, before any data. On failure the context is freed by hand since
    // the destructor will not run.
    if (EVP_MAC_init(itsContext, theKey, inKeyLength, theParams) != 1) {
        EVP_MAC_CTX_free(itsContext);
        itsContext = nullptr;
        throw std::runtime_error("EVP_MAC_init failed");
    }
}

Hmac::~Hmac() { EVP_MAC_CTX_free(itsContext); }

void Hmac::update(const void* inData, std::size_t inLength) {
    if (EVP_MAC_update(itsContext, static_cast<const unsigned char*>(inData), inLength) != 1)
        throw qv::ex::Exception<272>("EVP_MAC_update failed");
}

std::vector<std::uint8_t> Hmac::final() {
    // The size is that of the chosen digest, for example 32 bytes for kSHA256, and is known
    // because the constructor has already initialized the context. Unlike the digest call, the
    // final call also receives the room available.
    std::vector<std::uint8_t> theResult(EVP_MAC_CTX_get_mac_size(itsContext));
    std::size_t theLength = 0;
    if (EVP_MAC_final(itsContext, theResult.data(), &theLength, theResult.size()) != 1)
        throw std::runtime_error("EVP_MAC_final failed");
    theResult.resize(theLength);
    return theResult;
}

std::size_t Hmac::size() const { return EVP_MAC_CTX_get_mac_size(itsContext); }

std::string md5Hex(const std::string& inText) { return digestHex(Digest::kMD5, inText); }

std::string sha256Hex(const std::string& inText) { return digestHex(Digest::kSHA256, inText); }

}  // namespace qv::crypto
