/*
 * Builds one OpenSSL context for the client side or the server side, configured step by step in
 * the constructor and then handed out through newSSL and getContext. A step that OpenSSL refuses
 * becomes an exception, and the shared pointer then frees the half-built context. The client side
 * logs the OpenSSL errors before it rethrows and lets a permissive policy go on without its CA
 * file; the server side throws directly.
 */
#include "net/qvTLSPolicy.h"

#include "foundation/qvException.h"
#include "net/qvOpenSSL.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <system_error>

namespace {

// Applies to TLS 1.2. OpenSSL keeps the TLS 1.3 suites in a list of their own, hence the second
// constant and the second call.
constexpr const char* kClientCipherList = "ALL:!COMPLEMENTOFDEFAULT:!eNULL";
constexpr const char* kClientCipherSuites =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";

std::shared_ptr<SSL_CTX> newContext(const SSL_METHOD* inMethod) {
    SSL_CTX* theContext = SSL_CTX_new_ex(nullptr, nullptr, inMethod);
    if (!theContext) throw qv::ex::Exception<272>("Failed to create TLS context");
    return std::shared_ptr<SSL_CTX>(theContext, SSL_CTX_free);
}

[[noreturn]] void fail(qvErrorCode inCode, const char* inText) { throw qvException(qvErrorMessage(inCode, inText)); }

}  // namespace

qvTLSPolicy::qvTLSPolicy() = default;
qvTLSPolicy::~qvTLSPolicy() = default;

// Null without a context or when OpenSSL cannot create the object. The new object holds its own
// reference to the context, so it may outlive the policy.
SSL* qvTLSPolicy::newSSL() const { return itsContext ? SSL_new(itsContext.get()) : nullptr; }

std::shared_ptr<SSL_CTX> qvTLSPolicy::getContext() const { return itsContext; }

qvTLSLocalPolicy::qvTLSLocalPolicy(std::int32_t inVerifyMode, const std::string& inCAFile)
    : itsVerifyMode(inVerifyMode), itsCAFile(inCAFile) {
    try {
        itsContext = newContext(TLS_client_method());
        SSL_CTX* theContext = itsContext.get();
        if (SSL_CTX_set_min_proto_version(theContext, TLS1_2_VERSION) != 1) fail(516, "Failed to set protocol version.");
        if (SSL_CTX_set_default_verify_paths(theContext) != 1) fail(516, "Error loading trust store.");
        if (SSL_CTX_set_cipher_list(theContext, kClientCipherList) != 1) fail(516, "Failed to set cipher list.");
        if (SSL_CTX_set_ciphersuites(theContext, kClientCipherSuites) != 1) fail(516, "Failed to set cipher suites.");
        // A CA file adds to the default trust store loaded above; it does not replace it.
        if (itsCAFile.empty()) return;

        // The error_code overload keeps a bad path from throwing a filesystem_error, which the
        // handler below would not catch. A missing path counts as no directory and then fails in
        // the file load.
        std::error_code theError;
        const bool theDirectory = std::filesystem::is_directory(itsCAFile, theError);
        const int theLoaded = theDirectory ? SSL_CTX_load_verify_dir(theContext, itsCAFile.c_str())
                                           : SSL_CTX_load_verify_file(theContext, itsCAFile.c_str());
        if (theLoaded == 1) return;
        // A permissive client only logs what it sees, so a missing CA file must not stop it.
        if (itsVerifyMode == kVerifyPermissive) {
            qvOpenSSL::logErrors();
            return;
        }
        throw qv::ex::Exception<272>("Certificate Authority file \"$f\" could not be loaded.", 'f', itsCAFile);
    } catch (const qvException&) {
        qvOpenSSL::logErrors();
        throw;
    }
}

qvTLSLocalPolicy::~qvTLSLocalPolicy() = default;

qvTLSServerPolicy::qvTLSServerPolicy(const std::string& inCertificateFile, const std::string& inPrivateKeyFile)
    : itsProtocolVersion(qvTLSLocalPolicy::TLSv1_2),
      itsCertificateFile(inCertificateFile),
      itsPrivateKeyFile(inPrivateKeyFile),
      itsCipherList(kCipherList) {
    itsContext = newContext(TLS_server_method());
    SSL_CTX* theContext = itsContext.get();
    // The recorded floor is also the one the context enforces: a server must not accept the
    // protocol versions its clients refuse.
    if (SSL_CTX_set_min_proto_version(theContext, TLS1_2_VERSION) != 1) fail(516, "Failed to set protocol version.");
    if (SSL_CTX_set_cipher_list(theContext, itsCipherList.c_str()) != 1) fail(516, "Failed to set cipher list.");
    if (!itsCertificateFile.empty() &&
        SSL_CTX_use_certificate_file(theContext, itsCertificateFile.c_str(), SSL_FILETYPE_PEM) != 1)
        fail(516, "Failed to set certificate.");
    // The key comes after the certificate, because OpenSSL can compare the two only once the
    // certificate is in the context.
    if (!itsPrivateKeyFile.empty()) {
        if (SSL_CTX_use_PrivateKey_file(theContext, itsPrivateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            // The library compares a key with the certificate already while loading it; a key
            // that loads but belongs to another certificate is told apart by the reason.
            const int theReason = ERR_GET_REASON(ERR_peek_last_error());
            if (theReason == X509_R_KEY_VALUES_MISMATCH || theReason == X509_R_KEY_TYPE_MISMATCH)
                fail(516, "Private key does not match certificate.");
            fail(516, "Failed to set private key.");
        }
        // Also fails for a key given without a certificate, as there is nothing to match it with.
        if (SSL_CTX_check_private_key(theContext) == 0) fail(516, "Private key does not match certificate.");
    }
}

qvTLSServerPolicy::~qvTLSServerPolicy() = default;

std::shared_ptr<qvTLSLocalPolicy> defaultTLSLocalPolicy() {
    // Initialising a function static is thread-safe. If the constructor throws, nothing is kept
    // and the next call tries again.
    static const std::shared_ptr<qvTLSLocalPolicy> kPolicy =
        std::make_shared<qvTLSLocalPolicy>(qvTLSLocalPolicy::kVerifyStrict, std::string());
    return kPolicy;
}
