#pragma once
// Message digests and keyed HMACs over OpenSSL's EVP interface. TSIG, the rndc channel and
// request signing use Hmac; configuration fingerprints use the one-call hex texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct evp_md_ctx_st;
struct evp_md_st;
struct evp_mac_ctx_st;

namespace qv::crypto {

// A running digest. Algorithm numbers: 0 MD5, 1 SHA-256.
class Digest {
public:
    static constexpr int kMD5 = 0;
    static constexpr int kSHA256 = 1;

    explicit Digest(int inAlgorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(const void* inData, std::size_t inLength);
    std::vector<std::uint8_t> final();
    std::size_t size() const;

private:
    evp_md_ctx_st* itsContext = nullptr;
    evp_md_st* itsAlgorithm = nullptr;
};

// A running HMAC. Algorithm numbers: 0 MD5, 1 SHA-1, 2 SHA-256, 3 SHA-384, 4 SHA-512 (note that
// 1 means SHA-1 here but SHA-256 for Digest).
class Hmac {
public:
    static constexpr int kMD5 = 0;
    static constexpr int kSHA1 = 1;
    static constexpr int kSHA256 = 2;
    static constexpr int kSHA384 = 3;
    static constexpr int kSHA512 = 4;

    Hmac(int inAlgorithm, const void* inKey, std::size_t inKeyLength);
    ~Hmac();
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    void update(const void* inData, std::size_t inLength);
    std::vector<std::uint8_t> final();
    std::size_t size() const;

private:
    evp_mac_ctx_st* itsContext = nullptr;
};

// The digest of the text's bytes as lower-case hexadecimal (32 and 64 digits).
std::string md5Hex(const std::string& inText);
std::string sha256Hex(const std::string& inText);

}  // namespace qv::crypto
