#include "foundation/qvSecret.h"

#include "foundation/qvEncoding.h"
#include "foundation/qvException.h"
#include "foundation/qvStringUtils.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

// The key material is a build setting (CMake cache variables of the foundation library), so
// that no key lives in the source. Builds that read each other's stored values must agree on it.
#if !defined(QV_SECRET_KEY_TABLE_1) || !defined(QV_SECRET_KEY_TABLE_2) || !defined(QV_SECRET_LEGACY_IV) || \
    !defined(QV_SECRET_HASH_ITERATIONS)
#error "The stored-secret key material is a build setting: configure through CMake."
#endif

namespace qv::crypto {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kRandomFieldSize = 32;
constexpr std::string_view kHashPrefix = "$2$1$";
constexpr std::string_view kEnvelopePrefix = "$3$1$";

constexpr int hexDigitValue(char inChar) {
    if (inChar >= '0' && inChar <= '9') return inChar - '0';
    if (inChar >= 'a' && inChar <= 'f') return inChar - 'a' + 10;
    if (inChar >= 'A' && inChar <= 'F') return inChar - 'A' + 10;
    throw "the key material must be hexadecimal";
}

template <std::size_t N>
constexpr std::array<std::uint8_t, kKeySize> fromSetting(const char (&inHex)[N]) {
    static_assert(N == 2 * kKeySize + 1, "each key setting is 64 hexadecimal digits");
    std::array<std::uint8_t, kKeySize> theBytes{};
    for (std::size_t i = 0; i < kKeySize; ++i)
        theBytes[i] = static_cast<std::uint8_t>(hexDigitValue(inHex[2 * i]) * 16 + hexDigitValue(inHex[2 * i + 1]));
    return theBytes;
}

constexpr auto kKeyTable1 = fromSetting(QV_SECRET_KEY_TABLE_1);
constexpr auto kKeyTable2 = fromSetting(QV_SECRET_KEY_TABLE_2);
constexpr auto kLegacyInitVector = fromSetting(QV_SECRET_LEGACY_IV);
constexpr std::uint32_t kHashIterations = QV_SECRET_HASH_ITERATIONS;
static_assert(kHashIterations > 0 && kHashIterations <= 0x7FFFFFFF, "PBKDF2 iteration count out of range");

// Key material, plaintext copies and salts live in buffers that are wiped before release.
template <typename T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) {}
    T* allocate(std::size_t inCount) { return std::allocator<T>().allocate(inCount); }
    void deallocate(T* inPointer, std::size_t inCount) {
        OPENSSL_cleanse(inPointer, inCount * sizeof(T));
        std::allocator<T>().deallocate(inPointer, inCount);
    }
    template <typename U>
    bool operator==(const WipingAllocator<U>&) const {
        return true;
    }
};
using SecureBytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;

SecureBytes bytesOf(std::string_view inText) { return SecureBytes(inText.begin(), inText.end()); }

SecureBytes combinedKey(std::string_view inKeyText) {
    SecureBytes theKey(kKeySize);
    for (std::size_t i = 0; i < kKeySize; ++i) {
        theKey[i] = kKeyTable1[i] ^ kKeyTable2[i];
        if (i < inKeyText.size()) theKey[i] ^= static_cast<unsigned char>(inKeyText[i]);
    }
    return theKey;
}

SecureBytes randomBytes(std::size_t inCount) {
    SecureBytes theBytes(inCount);
    if (RAND_bytes(theBytes.data(), static_cast<int>(inCount)) != 1)
        throw qv::ex::Exception<272>("Unable to initialize crypting library. Random device not readable.");
    return theBytes;
}

// The secret followed by zero bytes up to max(9, 3 * ceil(n / 3)).
SecureBytes paddedPlaintext(std::string_view inSecret) {
    const std::size_t theLength = std::max<std::size_t>(9, (inSecret.size() + 2) / 3 * 3);
    SecureBytes thePadded(theLength, 0);
    std::memcpy(thePadded.data(), inSecret.data(), inSecret.size());
    return thePadded;
}

// AES-256 in CFB mode with 128-bit feedback; the output is as long as the input.
SecureBytes applyCipher(const SecureBytes& inInput, const SecureBytes& inKey, const unsigned char* inInitVector,
                        bool inEncrypt) {
    SecureBytes theOutput(inInput.size());
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> theContext(EVP_CIPHER_CTX_new(),
                                                                                   &EVP_CIPHER_CTX_free);
    int theLength = 0;
    int theFinal = 0;
    if (!theContext ||
        EVP_CipherInit_ex2(theContext.get(), EVP_aes_256_cfb128(), inKey.data(), inInitVector, inEncrypt ? 1 : 0,
                           nullptr) != 1 ||
        EVP_CipherUpdate(theContext.get(), theOutput.data(), &theLength, inInput.data(),
                         static_cast<int>(inInput.size())) != 1 ||
        EVP_CipherFinal_ex(theContext.get(), theOutput.data() + theLength, &theFinal) != 1)
        throw qv::ex::Exception<272>("Unable to initialize crypting library.");
    theOutput.resize(static_cast<std::size_t>(theLength + theFinal));
    return theOutput;
}

std::string textOf(const SecureBytes& inBytes) { return std::string(inBytes.begin(), inBytes.end()); }

std::string upperHex(const SecureBytes& inBytes) {
    std::string theText = hexEncode(inBytes.data(), inBytes.size());
    for (char& theChar : theText)
        if (theChar >= 'a' && theChar <= 'f') theChar = static_cast<char>(theChar - 'a' + 'A');
    return theText;
}

bool isHexText(const std::string& inText) {
    return inText.find('\0') == std::string::npos && qvStringUtils::isHexNumber(inText.c_str());
}

bool startsWithDollarAnd(const std::string& inText, char inSecond) {
    return inText.size() >= 3 && inText[0] == '$' && inText[1] == inSecond;
}

// Same length and same bytes, in time that does not depend on where they differ.
bool sameText(const std::string& inA, const std::string& inB) {
    return inA.size() == inB.size() && CRYPTO_memcmp(inA.data(), inB.data(), inA.size()) == 0;
}

std::string legacyEncrypt(const std::string& inSecret, const std::string& inKeyText) {
    return upperHex(applyCipher(paddedPlaintext(inSecret), combinedKey(inKeyText), kLegacyInitVector.data(), true));
}

std::string stripTrailingZeros(const SecureBytes& inBytes) {
    std::size_t theLength = inBytes.size();
    while (theLength > 0 && inBytes[theLength - 1] == 0) --theLength;
    return std::string(inBytes.begin(), inBytes.begin() + static_cast<std::ptrdiff_t>(theLength));
}

}  // namespace

int getEnvelopeVersion(const std::string& inStored) {
    if (inStored.size() < 3) return inStored.empty() ? 0 : (isHexText(inStored) ? 1 : 0);
    if (inStored[0] == '$') {
        if (inStored[1] == '2') return 2;
        if (inStored[1] == '3') return 3;
    }
    return isHexText(inStored) ? 1 : 0;
}

bool isDecryptable(const std::string& inStored) { return !startsWithDollarAnd(inStored, '2'); }

std::string buildKey(const std::string& inKeyText) { return textOf(combinedKey(inKeyText)); }

EnvelopeParts parseEnvelope(const std::string& inText) {
    EnvelopeParts theParts;
    if (inText.size() < 2 || inText[0] != '$') return theParts;
    const std::string theDecoded = base64Decode(inText.substr(inText.rfind('$')));
    if (theDecoded.empty()) return theParts;
    const auto theHeadLength = static_cast<signed char>(theDecoded[0]);
    if (theHeadLength < 0 || 1 + static_cast<std::size_t>(theHeadLength) > theDecoded.size()) return theParts;
    theParts.head = theDecoded.substr(1, static_cast<std::size_t>(theHeadLength));
    theParts.body = theDecoded.substr(1 + static_cast<std::size_t>(theHeadLength));
    theParts.valid = true;
    return theParts;
}

std::string writeEnvelope(const std::string& inPrefix, const std::string& inHead, const std::string& inBody) {
    SecureBytes thePayload;
    thePayload.reserve(1 + inHead.size() + inBody.size());
    thePayload.push_back(static_cast<unsigned char>(inHead.size() & 0xFF));
    thePayload.insert(thePayload.end(), inHead.begin(), inHead.end());
    thePayload.insert(thePayload.end(), inBody.begin(), inBody.end());
    return inPrefix + base64Encode(thePayload.data(), thePayload.size(), true);
}

std::string hashSecret(const std::string& inSecret, const std::string& inSalt) {
    SecureBytes theSalt = bytesOf(inSalt);
    const SecureBytes theSuffix = combinedKey({});
    theSalt.insert(theSalt.end(), theSuffix.begin(), theSuffix.end());
    SecureBytes theDerived(kKeySize);
    if (PKCS5_PBKDF2_HMAC(inSecret.data(), static_cast<int>(inSecret.size()), theSalt.data(),
                          static_cast<int>(theSalt.size()), static_cast<int>(kHashIterations), EVP_sha256(),
                          static_cast<int>(theDerived.size()), theDerived.data()) != 1)
        throw qv::ex::Exception<272>("Unable to initialize crypting library.");
    return writeEnvelope(std::string(kHashPrefix), inSalt, textOf(theDerived));
}

std::string hashSecret(const std::string& inSecret) { return hashSecret(inSecret, textOf(randomBytes(kRandomFieldSize))); }

std::string encrypt(const std::string& inSecret, const std::string& inKeyText, int /*inMode*/,
                    const std::string& inInitVector) {
    const SecureBytes theField = inInitVector.empty() ? randomBytes(kRandomFieldSize) : bytesOf(inInitVector);
    if (theField.size() < kBlockSize) return {};
    const SecureBytes theCipherText =
        applyCipher(paddedPlaintext(inSecret), combinedKey(inKeyText), theField.data(), true);
    return writeEnvelope(std::string(kEnvelopePrefix), textOf(theField), textOf(theCipherText));
}

std::string encryptText(const std::string& inSecret, const std::string& inKeyText) {
    return encrypt(inSecret, inKeyText, 3, std::string());
}

std::string decryptText(const std::string& inStored, const std::string& inKeyText) {
    if (inStored.empty()) return {};
    const int theVersion = getEnvelopeVersion(inStored);
    if (theVersion == 3) {
        const EnvelopeParts theParts = parseEnvelope(inStored);
        if (!theParts.valid || theParts.head.size() < kBlockSize) return {};
        const auto* theInitVector = reinterpret_cast<const unsigned char*>(theParts.head.data());
        return stripTrailingZeros(applyCipher(bytesOf(theParts.body), combinedKey(inKeyText), theInitVector, false));
    }
    if (theVersion == 1) {
        const SecureBytes theCipherText = bytesOf(hexDecode(inStored));
        return stripTrailingZeros(applyCipher(theCipherText, combinedKey(inKeyText), kLegacyInitVector.data(), false));
    }
    return {};
}

bool verifySecret(const std::string& inSecret, const std::string& inStored) {
    if (inStored.empty()) return false;
    if (startsWithDollarAnd(inStored, '2')) {
        const EnvelopeParts theParts = parseEnvelope(inStored);
        return theParts.valid && sameText(hashSecret(inSecret, theParts.head), inStored);
    }
    if (startsWithDollarAnd(inStored, '3')) {
        const EnvelopeParts theParts = parseEnvelope(inStored);
        if (!theParts.valid || theParts.head.size() < kBlockSize) return false;
        return sameText(encrypt(inSecret, std::string(), 3, theParts.head), inStored);
    }
    if (isHexText(inStored)) return sameText(legacyEncrypt(inSecret, std::string()), inStored);
    return false;
}

}  // namespace qv::crypto
