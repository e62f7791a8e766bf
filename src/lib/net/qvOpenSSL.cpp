/*
 * Wraps OpenSSL for TLS connections and certificate work: error texts, host name matching, the
 * search for a CA bundle, keys, certificates, signing requests and Base64. Functions that make an
 * object return it in an owning handle, while raw pointers passed in stay the caller's. Most
 * failed calls become a Failure, and OpenSSL's own reason waits in the thread's error queue until
 * logErrors or lastErrorText empties it. PEM text passes through memory BIOs, filled by
 * bioWithText for the readers and emptied by drain after the writers. A new request gets its key,
 * subject and extensions first and is signed last.
 */
#include "net/qvOpenSSL.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "runtime/qvLogger.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qvOpenSSL {

// X509_free and EVP_PKEY_free drop one reference, so an object that something else holds a
// reference to outlives the handle.
void FreeCertificate::operator()(X509* inObject) const noexcept { X509_free(inObject); }
void FreeRequest::operator()(X509_REQ* inObject) const noexcept { X509_REQ_free(inObject); }
void FreeKey::operator()(EVP_PKEY* inObject) const noexcept { EVP_PKEY_free(inObject); }
void FreeInteger::operator()(ASN1_INTEGER* inObject) const noexcept { ASN1_INTEGER_free(inObject); }
void FreeName::operator()(X509_NAME* inObject) const noexcept { X509_NAME_free(inObject); }
void FreeBIO::operator()(BIO* inObject) const noexcept { BIO_free(inObject); }

// Frees the whole chain from the top down. BIO_free, as FreeBIO uses it, would release the top BIO
// alone and leave those below it.
ConnectionBIO makeConnectionBIO(BIO* inTop) { return ConnectionBIO(inTop, [](BIO* inBio) { BIO_free_all(inBio); }); }

namespace {

using Failure = qv::ex::Exception<272>;

constexpr const char* kAllocateFailed = "Failed to allocate OpenSSL object";
constexpr const char* kBIOFailed = "Failed to allocate BIO";
constexpr const char* kPutsFailed = "Failed to write string into BIO";

MemoryBIO newMemoryBIO() {
    MemoryBIO theBio(BIO_new(BIO_s_mem()));
    if (!theBio) throw Failure(kBIOFailed);
    return theBio;
}

// Whatever the writer put into the BIO, as text.
std::string drain(BIO* inBio) {
    // The count of bytes written equals what is waiting only while nothing has been read from the
    // BIO, so drain is for a fresh BIO and works once. A failed read gives an empty text.
    std::string theText(BIO_number_written(inBio), '\0');
    const int theRead = theText.empty() ? 0 : BIO_read(inBio, theText.data(), static_cast<int>(theText.size()));
    theText.resize(theRead > 0 ? static_cast<std::size_t>(theRead) : 0);
    return theText;
}

// A memory BIO holding the text, for the PEM readers.
MemoryBIO bioWithText(std::string_view inText) {
    MemoryBIO theBio = newMemoryBIO();
    // BIO_puts needs a terminated string, which a string_view does not promise; hence the copy.
    // Text after an embedded NUL is not passed on.
    const std::string theText(inText);
    if (BIO_puts(theBio.get(), theText.c_str()) < 1) throw Failure(kPutsFailed);
    return theBio;
}

std::string textOfFirstNul(const char* inBuffer) { return std::string(inBuffer); }

}  // namespace

// ---- Error queue and TLS session ----------------------------------------------------------

void logErrors() noexcept {
    try {
        // ERR_get_error removes the oldest entry and returns 0 when none is left, so the loop logs
        // in order of occurrence and leaves the queue empty. From log level 5 on, the entries are
        // logged at 5 with the long text, otherwise at 4 with the short one.
        for (unsigned long theCode = ERR_get_error(); theCode != 0; theCode = ERR_get_error()) {
            const bool theVerbose = getLogLevel() >= 5;
            logText(theVerbose ? 5 : 4, fmt::format("SSL error: \"{}\".", errorText(theCode, theVerbose)));
        }
    } catch (...) {
        // Logging must never add a failure of its own; the queue is emptied all the same.
        ERR_clear_error();
    }
}

std::string errorText(unsigned long inCode, bool inVerbose) {
    if (inCode == 0) return std::string();
    if (inVerbose) {
        char theBuffer[300] = {};
        ERR_error_string_n(inCode, theBuffer, sizeof theBuffer);
        return textOfFirstNul(theBuffer);
    }
    const char* theReason = ERR_reason_error_string(inCode);
    // errno is the thread's value at this moment and no part of inCode, so it means something only
    // right after the call that failed.
    const int theErrno = errno;
    return fmt::format("[{}] {}", theErrno, theReason ? theReason : "unknown");
}

std::string lastErrorText() {
    // Reports the newest entry, then discards the whole queue, so that older entries are not taken
    // for the cause of a later failure. After logErrors there is nothing left to report.
    const unsigned long theCode = ERR_peek_last_error();
    if (theCode == 0) return std::string();
    std::string theText = errorText(theCode, false);
    while (ERR_get_error() != 0) {
    }
    return theText;
}

SSL* getSSL(const ConnectionBIO& inChain) {
    SSL* theSSL = nullptr;
    // Looks down the chain for its TLS BIO and leaves theSSL null when there is none. The SSL
    // returned still belongs to the chain: it must not be freed and is valid only as long as the
    // chain.
    if (inChain) BIO_get_ssl(inChain.get(), &theSSL);
    if (!theSSL) throw Failure("The network endpoint is not ready for TLS");
    return theSSL;
}

std::string cipherDescription(const ConnectionBIO& inChain) {
    SSL* theSSL = getSSL(inChain);
    const SSL_CIPHER* theCipher = SSL_get_current_cipher(theSSL);
    if (!theCipher) {
        QV_ASSERT_MSG(theCipher, "A TLS session has not been established.");
        return std::string();
    }
    char theBuffer[300] = {};
    SSL_CIPHER_description(theCipher, theBuffer, sizeof theBuffer);
    return textOfFirstNul(theBuffer);
}

// ---- Certificate names and trust files ----------------------------------------------------

namespace {

std::string absolute(std::string_view inName) { return qvStringUtils::absoluteName(inName, std::string_view()); }

bool sameName(std::string_view inFirst, std::string_view inSecond) {
    return qvStringUtils::equalString(absolute(inFirst), absolute(inSecond), false);
}

std::string_view firstLabel(std::string_view inName) {
    const std::size_t theDot = inName.find('.');
    return theDot == std::string_view::npos ? inName : inName.substr(0, theDot);
}

// After the first '.'; the whole name when it has none.
std::string_view afterFirstLabel(std::string_view inName) {
    const std::size_t theDot = inName.find('.');
    return theDot == std::string_view::npos ? inName : inName.substr(theDot + 1);
}

}  // namespace

bool matchHostName(std::string_view inPresented, std::string_view inHost) {
    const std::string_view thePresentedLabel = firstLabel(inPresented);
    const std::size_t theStar = thePresentedLabel.find('*');
    if (theStar == std::string_view::npos) return sameName(inPresented, inHost);

    const std::string_view thePrefix = thePresentedLabel.substr(0, theStar);
    const std::string_view thePostfix = thePresentedLabel.substr(theStar + 1);
    // A second '*' is compared literally.
    QV_ASSERT(thePrefix.size() + thePostfix.size() + 1 == thePresentedLabel.size() &&
              thePostfix.find('*') == std::string_view::npos);

    const std::string_view theHostLabel = firstLabel(inHost);
    if (!thePrefix.empty() && !qvStringUtils::startsWith(theHostLabel, thePrefix, false)) return false;
    if (!thePostfix.empty() && !qvStringUtils::endsWith(theHostLabel, thePostfix, false)) return false;
    // The prefix and the postfix may not overlap in the host's label ('f*f' is no match for 'f').
    if ((!thePrefix.empty() || !thePostfix.empty()) && theHostLabel.size() < thePrefix.size() + thePostfix.size())
        return false;
    // A presented name of a bare '*' has no dot, so it comes back whole and is compared literally
    // instead of matching any host.
    return sameName(afterFirstLabel(inPresented), afterFirstLabel(inHost));
}

bool certificateMatchesHost(X509* inCertificate, std::string_view inHost) {
    QV_ASSERT(inCertificate);
    if (!inCertificate) return false;

    // The names are a decoded copy that the caller must free; theOwner does so on every way out,
    // including an exception from stringToText.
    auto* theNames =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(inCertificate, NID_subject_alt_name, nullptr, nullptr));
    if (theNames) {
        const std::unique_ptr<GENERAL_NAMES, void (*)(GENERAL_NAMES*)> theOwner(
            theNames, [](GENERAL_NAMES* inNames) { GENERAL_NAMES_free(inNames); });
        bool theSawDNS = false;
        const int theCount = sk_GENERAL_NAME_num(theNames);
        for (int i = 0; i < theCount; ++i) {
            const GENERAL_NAME* theName = sk_GENERAL_NAME_value(theNames, i);
            // Entries of other kinds, such as IP addresses, do not count as DNS names: a
            // certificate that has only those still falls back to the common name.
            if (!theName || theName->type != GEN_DNS) continue;
            theSawDNS = true;
            if (matchHostName(stringToText(theName->d.dNSName), inHost)) return true;
        }
        // With DNS names present the common name is not a fallback.
        if (theSawDNS) return false;
    }

    X509_NAME* theSubject = X509_get_subject_name(inCertificate);
    if (!theSubject) return false;
    // Each search resumes after the entry found before, so the last common name wins: with CN=a
    // followed by CN=b, only b is compared with the host.
    int theLast = -1;
    for (int theIndex = X509_NAME_get_index_by_NID(theSubject, NID_commonName, -1); theIndex >= 0;
         theIndex = X509_NAME_get_index_by_NID(theSubject, NID_commonName, theIndex)) {
        theLast = theIndex;
    }
    if (theLast < 0) return false;
    const X509_NAME_ENTRY* theEntry = X509_NAME_get_entry(theSubject, theLast);
    return matchHostName(stringToText(X509_NAME_ENTRY_get_data(theEntry)), inHost);
}

// The order matters, because findCABundle returns the first usable file. The list is built on
// first use and the reference stays valid afterwards.
const std::vector<std::string>& caBundleCandidates() {
    static const std::vector<std::string> kCandidates{
        "/etc/ssl/certs/ca-certificates.crt",
        "/etc/pki/tls/certs/ca-bundle.crt",
        "/etc/ssl/ca-bundle.pem",
        "/etc/pki/tls/cacert.pem",
        "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
        "/etc/ssl/cert.pem",
    };
    return kCandidates;
}

std::optional<std::string> findCABundle() { return findCABundle(caBundleCandidates()); }

std::optional<std::string> findCABundle(const std::vector<std::string>& inCandidates) {
    namespace fs = std::filesystem;
    for (const std::string& theCandidate : inCandidates) {
        std::error_code theError;
        const fs::file_status theStatus = fs::status(theCandidate, theError);
        // A missing file or directory only means trying the next candidate. Other errors, such as
        // a refused permission, are thrown, so that a bundle that may exist is not passed over
        // silently.
        if (theError && theError != std::errc::no_such_file_or_directory && theError != std::errc::not_a_directory)
            throw fs::filesystem_error("Cannot examine the CA bundle", theCandidate, theError);
        // The callers hand the path to a loader that wants certificates: an empty file or a
        // directory at a bundle's place is no bundle.
        if (!fs::is_regular_file(theStatus)) continue;
        const std::uintmax_t theSize = fs::file_size(theCandidate, theError);
        if (!theError && theSize > 0) return theCandidate;
    }
    return std::nullopt;
}

// ---- Object utilities ---------------------------------------------------------------------

Integer randomSerial() {
    const std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> theNumber(BN_new(), BN_free);
    if (!theNumber) throw Failure(kAllocateFailed);
    // The top bit is forced to one, so the serial lies between 2^63 and 2^64 - 1: it is never zero
    // and has the same length each time.
    if (BN_rand(theNumber.get(), 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1)
        throw Failure("Failed to generate pseudo-random number");
    Integer theSerial(ASN1_INTEGER_new());
    if (!theSerial) throw Failure(kAllocateFailed);
    if (!BN_to_ASN1_INTEGER(theNumber.get(), theSerial.get())) throw Failure("Failed to convert bignum to asn1 integer");
    return theSerial;
}

Key generateRSAKey(int inBits) {
    Key theKey(EVP_PKEY_new());
    if (!theKey) throw Failure(kAllocateFailed);
    const std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> theContext(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr),
                                                                             EVP_PKEY_CTX_free);
    if (!theContext) throw Failure(kAllocateFailed);
    if (EVP_PKEY_keygen_init(theContext.get()) < 1) throw Failure("Unable to initialize key generation");
    if (EVP_PKEY_CTX_set_rsa_keygen_bits(theContext.get(), inBits) < 1) throw Failure("Failed to generate private key");
    // Starting from null makes EVP_PKEY_keygen allocate the key; reset then frees the empty one
    // made above. The key size has to be set between keygen_init and keygen.
    EVP_PKEY* theGenerated = nullptr;
    if (EVP_PKEY_keygen(theContext.get(), &theGenerated) < 1) throw Failure("Unable to generate private key");
    theKey.reset(theGenerated);
    return theKey;
}

CertificateRequest newRequest() {
    CertificateRequest theRequest(X509_REQ_new());
    if (!theRequest) throw Failure(kAllocateFailed);
    // The field counts from zero: 0 means version 1 of the request format.
    setRequestVersion(theRequest.get(), 0);
    return theRequest;
}

void setRequestVersion(X509_REQ* inRequest, int inVersion) {
    if (X509_REQ_set_version(inRequest, inVersion) != 1) throw Failure("Failed to set X509 request version");
}

void setRequestPublicKey(X509_REQ* inRequest, EVP_PKEY* inKey) {
    if (X509_REQ_set_pubkey(inRequest, inKey) != 1) throw Failure("Failed to set X509 request public key");
}

void setRequestSubject(X509_REQ* inRequest, const SubjectEntries& inEntries) {
    Name theName(X509_NAME_new());
    if (!theName) throw Failure(kAllocateFailed);
    // Entries keep the caller's order: the first -1 takes each value up to its NUL, the second
    // appends at the end, and the 0 starts a new name component instead of joining the previous
    // one. An unknown field name fails here.
    for (const auto& [theField, theValue] : inEntries) {
        if (X509_NAME_add_entry_by_txt(theName.get(), theField.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(theValue.c_str()), -1, -1, 0) != 1)
            throw Failure("Failed to append entry to X509 name");
    }
    // The request stores a copy, so theName can be freed on return.
    if (X509_REQ_set_subject_name(inRequest, theName.get()) != 1) throw Failure("Failed to set X509 request subject name");
}

// The signature covers the subject, the key and the extensions, so a later change to any of them
// calls for signing again. The call returns the signature's size, hence the test for zero or less.
void signRequest(X509_REQ* inRequest, EVP_PKEY* inKey, const EVP_MD* inDigest) {
    if (X509_REQ_sign(inRequest, inKey, inDigest) <= 0) throw Failure("Failed to sign X509 request");
}

Key requestPublicKey(X509_REQ* inRequest) {
    Key theKey(X509_REQ_get_pubkey(inRequest));
    if (!theKey) throw Failure("Failed to retrieve public key from certificate request");
    return theKey;
}

// X509_get_pubkey hands out a reference of the caller's own, so the key stays usable after the
// certificate is freed.
Key certificatePublicKey(X509* inCertificate) {
    Key theKey(X509_get_pubkey(inCertificate));
    if (!theKey) throw Failure("Failed to retrieve public key from certificate");
    return theKey;
}

void setCertificatePublicKey(X509* inCertificate, EVP_PKEY* inKey) {
    if (X509_set_pubkey(inCertificate, inKey) != 1) throw Failure("Unable to set certificate public key");
}

// Valid from now on for inSeconds: 86400 gives one day. Both times are changed in place inside the
// certificate, so this belongs before signing.
void setValidity(X509* inCertificate, long inSeconds) {
    X509_gmtime_adj(X509_getm_notBefore(inCertificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(inCertificate), inSeconds);
}

void appendExtension(ExtensionList* ioList, int inNID, const std::string& inValue) {
    X509_EXTENSION* theExtension = X509V3_EXT_conf_nid(nullptr, nullptr, inNID, inValue.c_str());
    if (!theExtension) throw Failure(fmt::format("Failed to create extension with NID {}: {}", inNID, inValue));
    // A successful push passes ownership to the list; after a failed one the extension is still
    // ours and has to be freed before throwing.
    if (sk_X509_EXTENSION_push(ioList, theExtension) <= 0) {
        X509_EXTENSION_free(theExtension);
        throw Failure(fmt::format("Failed to create extension with NID {}: {}", inNID, inValue));
    }
}

void addCertificateExtension(X509* inCertificate, X509* inIssuer, int inNID, const std::string& inValue) {
    X509V3_CTX theContext;
    X509V3_set_ctx_nodb(&theContext);
    // The context lets values such as "hash" or "keyid" be worked out from the subject's and
    // issuer's keys, so the certificate needs its public key before such an extension is added.
    X509V3_set_ctx(&theContext, inIssuer, inCertificate, nullptr, nullptr, 0);
    X509_EXTENSION* theExtension = X509V3_EXT_conf_nid(nullptr, &theContext, inNID, inValue.c_str());
    if (!theExtension) throw Failure(fmt::format("Failed to create extension with NID {}: {}", inNID, inValue));
    const int theAdded = X509_add_ext(inCertificate, theExtension, -1);
    // X509_add_ext stores a copy, so ours is freed whatever the outcome, and before the throw
    // below.
    X509_EXTENSION_free(theExtension);
    if (theAdded != 1) throw Failure(fmt::format("Failed to add extension with NID {}: {}", inNID, inValue));
}

void addRequestExtension(X509_REQ* inRequest, int inNID, const std::string& inValue) {
    // Built once with a context first, so that a value the context would refuse stops here.
    X509V3_CTX theContext;
    X509V3_set_ctx_nodb(&theContext);
    X509V3_set_ctx(&theContext, nullptr, nullptr, inRequest, nullptr, 0);
    X509_EXTENSION* theChecked = X509V3_EXT_conf_nid(nullptr, &theContext, inNID, inValue.c_str());
    if (!theChecked) throw Failure(fmt::format("Failed to create extension with NID {}: {}", inNID, inValue));
    X509_EXTENSION_free(theChecked);

    const std::unique_ptr<STACK_OF(X509_EXTENSION), void (*)(STACK_OF(X509_EXTENSION)*)> theList(
        sk_X509_EXTENSION_new_null(),
        [](STACK_OF(X509_EXTENSION) * inList) { sk_X509_EXTENSION_pop_free(inList, X509_EXTENSION_free); });
    if (!theList) throw Failure(kAllocateFailed);
    appendExtension(theList.get(), inNID, inValue);
    // The list is encoded into the request, so theList still owns its extension and frees both on
    // return.
    if (X509_REQ_add_extensions(inRequest, theList.get()) != 1)
        throw Failure(fmt::format("Failed to add extension with NID {}: {}", inNID, inValue));
}

CertificateRequest requestFromPEM(std::string_view inPEM) {
    CertificateRequest theRequest = newRequest();
    MemoryBIO theBio = bioWithText(inPEM);
    X509_REQ* theParsed = PEM_read_bio_X509_REQ(theBio.get(), nullptr, nullptr, nullptr);
    if (!theParsed) throw Failure("Failed to parse PEM-formatted X509 request");
    // The parser was given no object to fill and made a new one; reset frees the empty request and
    // takes that over. The certificate and key readers work the same way.
    theRequest.reset(theParsed);
    return theRequest;
}

Certificate certificateFromPEM(std::string_view inPEM) {
    Certificate theCertificate(X509_new());
    if (!theCertificate) throw Failure(kAllocateFailed);
    MemoryBIO theBio = bioWithText(inPEM);
    X509* theParsed = PEM_read_bio_X509(theBio.get(), nullptr, nullptr, nullptr);
    if (!theParsed) throw Failure("Failed to parse PEM-formatted X509 certificate");
    theCertificate.reset(theParsed);
    return theCertificate;
}

Key privateKeyFromPEM(std::string_view inPEM) {
    Key theKey(EVP_PKEY_new());
    if (!theKey) throw Failure(kAllocateFailed);
    MemoryBIO theBio = bioWithText(inPEM);
    // No pass phrase is supplied: for an encrypted key, OpenSSL's default callback asks for one at
    // the terminal.
    EVP_PKEY* theParsed = PEM_read_bio_PrivateKey(theBio.get(), nullptr, nullptr, nullptr);
    if (!theParsed) throw Failure("Failed to parse PEM-formatted private key");
    theKey.reset(theParsed);
    return theKey;
}

std::string certificateToPEM(X509* inCertificate) {
    MemoryBIO theBio = newMemoryBIO();
    if (PEM_write_bio_X509(theBio.get(), inCertificate) != 1) throw Failure("Failed to write certificate to PEM");
    return drain(theBio.get());
}

std::string certificateToText(X509* inCertificate) {
    MemoryBIO theBio = newMemoryBIO();
    if (X509_print(theBio.get(), inCertificate) != 1) throw Failure("Failed to write certificate to text");
    return drain(theBio.get());
}

std::string privateKeyToPEM(EVP_PKEY* inKey) {
    MemoryBIO theBio = newMemoryBIO();
    // Without a cipher the key is written unencrypted, here and in privateKeyToPKCS8PEM, so the
    // text must be guarded like the key itself.
    if (PEM_write_bio_PrivateKey(theBio.get(), inKey, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw Failure("Failed to write pkey to PEM");
    return drain(theBio.get());
}

std::string privateKeyToPKCS8PEM(EVP_PKEY* inKey) {
    MemoryBIO theBio = newMemoryBIO();
    if (PEM_write_bio_PKCS8PrivateKey(theBio.get(), inKey, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw Failure("Failed to write pkey to PEM");
    return drain(theBio.get());
}

// The flags escape control characters, so a NUL inside a certificate's name comes out as the
// characters \00 and cannot cut the name short when matchHostName compares it.
std::string stringToText(const ASN1_STRING* inString) {
    MemoryBIO theBio = newMemoryBIO();
    ASN1_STRING_print_ex(theBio.get(), inString, XN_FLAG_ONELINE);
    return drain(theBio.get());
}

// Puts all entries on one line, in the style of "C = US, CN = host".
std::string nameToText(const X509_NAME* inName) {
    MemoryBIO theBio = newMemoryBIO();
    X509_NAME_print_ex(theBio.get(), inName, 0, XN_FLAG_ONELINE);
    return drain(theBio.get());
}

std::string base64Encode(std::string_view inBytes, bool inStripPadding) {
    // EVP_EncodeBlock works with int lengths, and 3 bytes become 4 characters; this bound keeps
    // the encoded length within an int.
    if (inBytes.size() > static_cast<std::size_t>(INT_MAX / 4 * 3)) throw Failure("Base64 encode failed");
    // Room for the NUL that the encoder adds: 5 bytes give 8 characters, so 9 are reserved and the
    // resize below drops the last.
    std::string theText(4 * ((inBytes.size() + 2) / 3) + 1, '\0');
    const int theLength = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(theText.data()),
                                          reinterpret_cast<const unsigned char*>(inBytes.data()),
                                          static_cast<int>(inBytes.size()));
    if (theLength < 0) throw Failure("Base64 encode failed");
    theText.resize(static_cast<std::size_t>(theLength));
    // Stripped text must be padded again before base64Decode, since the decoder refuses lengths
    // that are not a multiple of 4: "QQ==" decodes, "QQ" does not.
    if (inStripPadding) {
        while (!theText.empty() && theText.back() == '=') theText.pop_back();
    }
    return theText;
}

std::string base64Decode(std::string_view inText) {
    const std::string theFiltered = filterBase64(inText);
    if (theFiltered.size() > static_cast<std::size_t>(INT_MAX)) throw Failure("Base64 decode failed");
    std::string theBytes(theFiltered.size(), '\0');
    const int theLength = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(theBytes.data()),
                                          reinterpret_cast<const unsigned char*>(theFiltered.data()),
                                          static_cast<int>(theFiltered.size()));
    if (theLength < 0) throw Failure("Base64 decode failed");
    // The decoder turns each '=' of padding into a zero byte; exactly those go. Zero bytes that
    // end the data itself are data.
    std::size_t thePadding = 0;
    for (auto theChar = theFiltered.rbegin(); theChar != theFiltered.rend() && *theChar == '=' && thePadding < 2;
         ++theChar)
        ++thePadding;
    // For "QUI=" the decoder reports 3 bytes, 41 42 00; one '=' was counted, so 2 remain.
    std::size_t theSize = static_cast<std::size_t>(theLength);
    theSize = theSize >= thePadding ? theSize - thePadding : 0;
    theBytes.resize(theSize);
    return theBytes;
}

// Drops line breaks and other foreign characters without reporting them, so wrapped text decodes:
// "QU", a line break and "I=" become "QUI=". A caller that has to reject malformed input must
// check before this.
std::string filterBase64(std::string_view inText) {
    std::string theResult;
    theResult.reserve(inText.size());
    for (const char theChar : inText) {
        if (qvStringUtils::isBase64Char(theChar) || theChar == '=') theResult.push_back(theChar);
    }
    return theResult;
}

}  // namespace qvOpenSSL
