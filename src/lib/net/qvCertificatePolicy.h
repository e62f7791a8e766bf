#pragma once
// Certificate policies: after the handshake of an outgoing TLS connection, the policy decides
// whether the server's certificate is acceptable. Strict refuses what does not verify for the
// host, permissive only logs it, and a pinned policy also accepts exactly one given certificate.
// Policies are immutable and may be shared by any number of endpoints and threads.

#include "foundation/qvMessage.h"

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>

class qvTLSPolicy;

class CertPolicy {
public:
    CertPolicy(std::shared_ptr<qvTLSPolicy> inTLSPolicy, std::uint8_t inLogLevel);
    CertPolicy(const CertPolicy&) = delete;
    CertPolicy& operator=(const CertPolicy&) = delete;
    virtual ~CertPolicy();

    // Called on a new SSL object before its connection is made.
    virtual void prepare(SSL* inSSL);
    // 0 accepted, 516 refused (after one log line). The certificate may be null.
    virtual std::uint16_t verify(SSL* inSSL, X509* inCertificate, const std::string& inHost) = 0;
    // "Failed to verify certificate in $m: $e" with this policy's mode name and the reason.
    virtual qvErrorMessage makeError(std::uint16_t inCode, const std::string& inReason) const;
    virtual qvErrorMessage makeError(const std::string& inReason) const;
    virtual qvErrorMessage makeError(const qvMessage& inReason) const;
    qvErrorMessage makeError(const char* inReason) const { return makeError(std::string(inReason ? inReason : "")); }
    virtual std::string getModeName() const = 0;

    const std::shared_ptr<qvTLSPolicy>& getTLSPolicy() const { return itsTLSPolicy; }
    std::uint8_t getLogLevel() const { return itsLogLevel; }

protected:
    std::shared_ptr<qvTLSPolicy> itsTLSPolicy;
    // The level of the lines that report a refused certificate.
    std::uint8_t itsLogLevel;
};

class CertPolicy_Strict : public CertPolicy {
public:
    static constexpr const char* kModeName = "strict mode";

    explicit CertPolicy_Strict(std::shared_ptr<qvTLSPolicy> inTLSPolicy);
    std::uint16_t verify(SSL* inSSL, X509* inCertificate, const std::string& inHost) override;
    std::string getModeName() const override { return kModeName; }

protected:
    CertPolicy_Strict(std::shared_ptr<qvTLSPolicy> inTLSPolicy, std::uint8_t inLogLevel);
};

class CertPolicy_Permissive : public CertPolicy_Strict {
public:
    static constexpr const char* kModeName = "permissive mode";

    explicit CertPolicy_Permissive(std::shared_ptr<qvTLSPolicy> inTLSPolicy);
    // Always 0; what the strict check found is only logged.
    std::uint16_t verify(SSL* inSSL, X509* inCertificate, const std::string& inHost) override;
    std::string getModeName() const override { return kModeName; }
};

class CertPolicy_SelfSigned : public CertPolicy_Strict {
public:
    static constexpr const char* kModeName = "pinned mode";

    CertPolicy_SelfSigned(std::shared_ptr<qvTLSPolicy> inTLSPolicy, std::shared_ptr<X509> inPinnedCertificate);
    ~CertPolicy_SelfSigned() override;
    // A certificate that verifies for the host, or one identical to the pinned one, is accepted.
    // Throws 516 when a certificate cannot be encoded (also when the server presented none).
    std::uint16_t verify(SSL* inSSL, X509* inCertificate, const std::string& inHost) override;
    std::string getModeName() const override { return kModeName; }

private:
    std::shared_ptr<X509> itsPinnedCertificate;
};
