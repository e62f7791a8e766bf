#include "net/qvCertificatePolicy.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "net/qvOpenSSL.h"
#include "net/qvTLSPolicy.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>

namespace {

constexpr const char* kErrorText = "Failed to verify certificate in $m: $e";

// The DER form of a certificate; false when it cannot be encoded (or there is none).
bool encode(X509* inCertificate, qvOpenSSL::MemoryBIO& outBio) {
    if (!inCertificate) return false;
    outBio.reset(BIO_new(BIO_s_mem()));
    return outBio && i2d_X509_bio(outBio.get(), inCertificate) == 1;
}

}  // namespace

CertPolicy::CertPolicy(std::shared_ptr<qvTLSPolicy> inTLSPolicy, std::uint8_t inLogLevel)
    : itsTLSPolicy(std::move(inTLSPolicy)), itsLogLevel(inLogLevel) {
    QV_ASSERT(itsTLSPolicy.get());
}

CertPolicy::~CertPolicy() = default;

void CertPolicy::prepare(SSL*) {}

qvErrorMessage CertPolicy::makeError(std::uint16_t inCode, const std::string& inReason) const {
    return qvErrorMessage(inCode, kErrorText, 'm', getModeName(), 'e', inReason);
}

qvErrorMessage CertPolicy::makeError(const std::string& inReason) const { return makeError(516, inReason); }

qvErrorMessage CertPolicy::makeError(const qvMessage& inReason) const { return makeError(inReason.text()); }

CertPolicy_Strict::CertPolicy_Strict(std::shared_ptr<qvTLSPolicy> inTLSPolicy)
    : CertPolicy_Strict(std::move(inTLSPolicy), 1) {}

CertPolicy_Strict::CertPolicy_Strict(std::shared_ptr<qvTLSPolicy> inTLSPolicy, std::uint8_t inLogLevel)
    : CertPolicy(std::move(inTLSPolicy), inLogLevel) {}

std::uint16_t CertPolicy_Strict::verify(SSL* inSSL, X509* inCertificate, const std::string& inHost) {
    std::string theReason;
    if (!inCertificate) {
        theReason = "No certificate from server.";
    } else if (const long theResult = inSSL ? SSL_get_verify_result(inSSL) : X509_V_ERR_UNSPECIFIED;
               theResult != X509_V_OK) {
        theReason = X509_verify_cert_error_string(theResult);
    } else if (qvOpenSSL::certificateMatchesHost(inCertificate, inHost)) {
        return 0;
    } else {
        theReason = "The certificate does not name the host \"" + inHost + "\".";
    }
    logWriteMessage(itsLogLevel, makeError(theReason));
    return 516;
}

CertPolicy_Permissive::CertPolicy_Permissive(std::shared_ptr<qvTLSPolicy> inTLSPolicy)
    : CertPolicy_Strict(std::move(inTLSPolicy), 5) {}

std::uint16_t CertPolicy_Permissive::verify(SSL* inSSL, X509* inCertificate, const std::string& inHost) {
    CertPolicy_Strict::verify(inSSL, inCertificate, inHost);
    return 0;
}

CertPolicy_SelfSigned::CertPolicy_SelfSigned(std::shared_ptr<qvTLSPolicy> inTLSPolicy,
                                             std::shared_ptr<X509> inPinnedCertificate)
    : CertPolicy_Strict(std::move(inTLSPolicy), 5), itsPinnedCertificate(std::move(inPinnedCertificate)) {}

CertPolicy_SelfSigned::~CertPolicy_SelfSigned() = default;

std::uint16_t CertPolicy_SelfSigned::verify(SSL* inSSL, X509* inCertificate, const std::string& inHost) {
    if (CertPolicy_Strict::verify(inSSL, inCertificate, inHost) == 0) return 0;

    qvOpenSSL::MemoryBIO thePresented;
    if (!encode(inCertificate, thePresented))
        throw qvException(makeError(516, "Failing to encode the presented certificate."));
    qvOpenSSL::MemoryBIO thePinned;
    if (!encode(itsPinnedCertificate.get(), thePinned))
        throw qvException(makeError(516, "Failing to encode the pinned certificate."));

    char* thePresentedData = nullptr;
    char* thePinnedData = nullptr;
    const long thePresentedLength = BIO_get_mem_data(thePresented.get(), &thePresentedData);
    const long thePinnedLength = BIO_get_mem_data(thePinned.get(), &thePinnedData);
    if (thePresentedLength == thePinnedLength &&
        std::memcmp(thePresentedData, thePinnedData, static_cast<std::size_t>(thePresentedLength)) == 0)
        return 0;

    logWriteMessage(1, makeError("The presented certificate did not match the pinned certificate."));
    return 516;
}
