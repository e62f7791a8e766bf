#pragma once
// TLS policies: one configured OpenSSL context each, built completely by the constructor and only
// read afterwards, so one policy serves any number of endpoints on any number of threads.
// qvTLSLocalPolicy is the client side (protocol floor, cipher lists, trust store, verification
// mode); qvTLSServerPolicy the server side (cipher list, certificate and private key).

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>

class qvTLSPolicy {
public:
    qvTLSPolicy();
    qvTLSPolicy(const qvTLSPolicy&) = delete;
    qvTLSPolicy& operator=(const qvTLSPolicy&) = delete;
    virtual ~qvTLSPolicy();

    // 0 strict, 1 permissive.
    virtual std::int32_t getVerifyMode() const = 0;
    virtual std::string getCAFile() const = 0;
    // A new SSL object on the context; the caller owns it.
    virtual SSL* newSSL() const;
    virtual std::shared_ptr<SSL_CTX> getContext() const;

protected:
    std::shared_ptr<SSL_CTX> itsContext;
};

class qvTLSLocalPolicy : public qvTLSPolicy {
public:
    static constexpr std::int32_t kVerifyStrict = 0;
    static constexpr std::int32_t kVerifyPermissive = 1;
    static constexpr std::int32_t TLSv1_2 = 2;

    // An empty CA file relies on the default trust store. Throws qvException (272, 516).
    qvTLSLocalPolicy(std::int32_t inVerifyMode, const std::string& inCAFile);
    ~qvTLSLocalPolicy() override;

    std::int32_t getVerifyMode() const override { return itsVerifyMode; }
    std::string getCAFile() const override { return itsCAFile; }

private:
    std::int32_t itsVerifyMode;
    std::string itsCAFile;
};

class qvTLSServerPolicy : public qvTLSPolicy {
public:
    static constexpr const char* kCipherList = "HIGH:!COMPLEMENTOFDEFAULT:!aNULL:!eNULL:!PSK:@STRENGTH";

    // Empty paths leave the context without certificate or key. Throws qvException (272, 516).
    qvTLSServerPolicy(const std::string& inCertificateFile, const std::string& inPrivateKeyFile);
    ~qvTLSServerPolicy() override;

    // Certificates presented to a server are always judged strictly.
    std::int32_t getVerifyMode() const override { return qvTLSLocalPolicy::kVerifyStrict; }
    // The certificate file, for callers that ask any policy for its file.
    std::string getCAFile() const override { return itsCertificateFile; }
    virtual std::string getPrivateKeyFile() const { return itsPrivateKeyFile; }
    std::int32_t getProtocolVersion() const { return itsProtocolVersion; }

private:
    std::int32_t itsProtocolVersion;
    std::string itsCertificateFile;
    std::string itsPrivateKeyFile;
    std::string itsCipherList;
};

// The process-wide client policy (strict, default trust store) of the https clients, made on
// first use and kept to the end of the process.
std::shared_ptr<qvTLSLocalPolicy> defaultTLSLocalPolicy();
