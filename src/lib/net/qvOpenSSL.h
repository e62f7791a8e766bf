#pragma once
// The direct uses of OpenSSL 3 that belong to no single TLS context or connection: the error
// queue, host-name matching, the host's CA bundle, and owning wrappers for certificates,
// requests, keys and names with their PEM, text and base64 forms.
//
// Every failing OpenSSL call raises qv::ex::Exception<272> with a fixed text. The functions keep
// no state; the error queue they drain is the calling thread's own.

#include <openssl/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Declared here so that users of the wrappers need not pull in the X509 headers.
typedef struct X509_req_st X509_REQ;
struct stack_st_X509_EXTENSION;

namespace qvOpenSSL {

// ---- Owners -------------------------------------------------------------------------------

struct FreeCertificate {
    void operator()(X509* inObject) const noexcept;
};
struct FreeRequest {
    void operator()(X509_REQ* inObject) const noexcept;
};
struct FreeKey {
    void operator()(EVP_PKEY* inObject) const noexcept;
};
struct FreeInteger {
    void operator()(ASN1_INTEGER* inObject) const noexcept;
};
struct FreeName {
    void operator()(X509_NAME* inObject) const noexcept;
};
struct FreeBIO {
    void operator()(BIO* inObject) const noexcept;
};

using Certificate = std::unique_ptr<X509, FreeCertificate>;
using CertificateRequest = std::unique_ptr<X509_REQ, FreeRequest>;
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Integer = std::unique_ptr<ASN1_INTEGER, FreeInteger>;
using Name = std::unique_ptr<X509_NAME, FreeName>;
using MemoryBIO = std::unique_ptr<BIO, FreeBIO>;

// The BIO chain of a connection, shared by the endpoint and the waits running on it; the last
// reference frees the whole chain (BIO_free_all).
using ConnectionBIO = std::shared_ptr<BIO>;
ConnectionBIO makeConnectionBIO(BIO* inTop);

// (field, value) pairs in the order of the name's entries, e.g. ("CN", host name).
using SubjectEntries = std::vector<std::pair<std::string, std::string>>;
using ExtensionList = stack_st_X509_EXTENSION;

// ---- Error queue and TLS session ----------------------------------------------------------

// Pops every queued error of the calling thread and logs it ("SSL error: \"...\".").
void logErrors() noexcept;
// Empty for code 0; verbose: the library's full line; else "[errno] reason" ("unknown" without one).
std::string errorText(unsigned long inCode, bool inVerbose);
// The short text of the most recent error; empties the queue. Empty when there is none.
std::string lastErrorText();
// The SSL object in the chain (not owned); 272 "The network endpoint is not ready for TLS" when
// the chain is empty or holds none.
SSL* getSSL(const ConnectionBIO& inChain);
// The library's description line of the current cipher; empty before a handshake.
std::string cipherDescription(const ConnectionBIO& inChain);

// ---- Certificate names and trust files ----------------------------------------------------

// Case-insensitive; a '*' in the left-most presented label stands for any (possibly empty) run
// of characters within the host's left-most label. Trailing dots never matter.
bool matchHostName(std::string_view inPresented, std::string_view inHost);
// The DNS subjectAltName entries decide when there are any; otherwise the last common name.
bool certificateMatchesHost(X509* inCertificate, std::string_view inHost);
// The places distributions keep their CA bundle, in the order they are searched.
const std::vector<std::string>& caBundleCandidates();
// The first candidate that is a non-empty file (links followed); nothing when none is.
std::optional<std::string> findCABundle();
std::optional<std::string> findCABundle(const std::vector<std::string>& inCandidates);

// ---- Object utilities ---------------------------------------------------------------------

// A 64-bit random serial number with its top bit set.
Integer randomSerial();
Key generateRSAKey(int inBits);
// A new request of version 0 (the only version X.509 requests have).
CertificateRequest newRequest();
void setRequestVersion(X509_REQ* inRequest, int inVersion);
void setRequestPublicKey(X509_REQ* inRequest, EVP_PKEY* inKey);
void setRequestSubject(X509_REQ* inRequest, const SubjectEntries& inEntries);
void signRequest(X509_REQ* inRequest, EVP_PKEY* inKey, const EVP_MD* inDigest);
Key requestPublicKey(X509_REQ* inRequest);
Key certificatePublicKey(X509* inCertificate);
void setCertificatePublicKey(X509* inCertificate, EVP_PKEY* inKey);
// Valid from now for the given number of seconds.
void setValidity(X509* inCertificate, long inSeconds);
void appendExtension(ExtensionList* ioList, int inNID, const std::string& inValue);
void addCertificateExtension(X509* inCertificate, X509* inIssuer, int inNID, const std::string& inValue);
void addRequestExtension(X509_REQ* inRequest, int inNID, const std::string& inValue);

CertificateRequest requestFromPEM(std::string_view inPEM);
Certificate certificateFromPEM(std::string_view inPEM);
Key privateKeyFromPEM(std::string_view inPEM);
std::string certificateToPEM(X509* inCertificate);
std::string certificateToText(X509* inCertificate);
std::string privateKeyToPEM(EVP_PKEY* inKey);
std::string privateKeyToPKCS8PEM(EVP_PKEY* inKey);
std::string stringToText(const ASN1_STRING* inString);
std::string nameToText(const X509_NAME* inName);

// One line without breaks; with inStripPadding no trailing '='.
std::string base64Encode(std::string_view inBytes, bool inStripPadding);
// Blanks and line breaks are ignored; the padding yields no bytes.
std::string base64Decode(std::string_view inText);
// Only ASCII letters, digits, '+', '/' and '=' remain.
std::string filterBase64(std::string_view inText);

}  // namespace qvOpenSSL
